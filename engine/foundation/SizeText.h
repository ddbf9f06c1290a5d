#pragma once

#include <QString>
#include <QStringView>

#include <array>

// Sizes in the one short wording every paper and readout shares: decimal
// units (1 KB = 1000 bytes), whole KB and MB, GB and TB with one decimal
// when it matters. Never depends on the user's locale.
namespace tolvane::SizeText {

QString text(qint64 bytes);
// The same words written into buffer, for a caller that only appends them
// (a manifest line per file): the view lives as long as buffer.
using Buffer = std::array<char16_t, 40>;
QStringView text(qint64 bytes, Buffer& buffer);
// Gigabytes rounded to whole bytes (halves away from zero), then worded.
QString text(double gigabytes);
// "12.5 OF 64.0 GB": used of total, both in gigabytes.
QString usage(double usedGB, double totalGB);

} // namespace tolvane::SizeText
