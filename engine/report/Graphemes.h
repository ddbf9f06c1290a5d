#pragma once

#include <QString>
#include <QStringList>

// Texts measured and cut the way a reader sees them: by user-perceived
// characters, so an accented letter or a flag is never split in two.
namespace tolvane::Graphemes {

QStringList split(const QString& text);
qsizetype count(const QString& text);
// Exactly `width` characters: padded with blanks, or cut to width − 1 and "…".
QString cell(const QString& text, qsizetype width);

} // namespace tolvane::Graphemes
