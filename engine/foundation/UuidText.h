#pragma once

#include <QString>
#include <QUuid>

namespace tolvane {

// The 36-character upper-case form every record and paper uses.
QString uuidText(const QUuid& id);
QString newUuidText();

} // namespace tolvane
