#pragma once

#include <QString>

namespace tolvane {

// The short sentence a user reads for a system error code from opening,
// reading or writing a file. The copy engine recognises a full destination by
// the words "Disk full".
QString errnoWords(int code);

} // namespace tolvane
