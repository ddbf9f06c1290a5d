#pragma once

#include <QString>

// Duration and size texts widened so they line up in a right-aligned
// monospace table column.
namespace tolvane::TableAlign {

// "1:23" → " 1:23" plus nine blanks; "1:23 · 48f" → " 1:23 ·    48f".
QString duration(const QString& text);
// "64 GB" → "64.0 GB"; every other text unchanged.
QString size(const QString& text);

} // namespace tolvane::TableAlign
