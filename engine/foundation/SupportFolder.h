#pragma once

#include <QString>

namespace tolvane::SupportFolder {

// The application's own folder for its files (journal, card history, owed
// papers …): $XDG_DATA_HOME/Tolvane, i.e. ~/.local/share/Tolvane. Not created
// here.
QString path();

// Tests and portable set-ups point it elsewhere. Empty restores the default.
void setPath(const QString& folder);

// path() + "/" + name, creating the folder when missing (failure ignored).
QString fileInside(const QString& name);

} // namespace tolvane::SupportFolder
