#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"

#include <QString>

// A short fingerprint of what one offload delivered: the report number, the
// verdict, each destination's counts and every file with its checksum. The
// same run always gives the same seal; one changed character gives another.
namespace tolvane::ReportSeal {

// The version of the seal's make-up, printed beside every seal ("· v1").
inline constexpr int version = 1;

// The lines the seal is made from, joined by line feeds.
QString canonicalText(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo);
// "XXXX-XXXX-XXXX": the first 48 bits of the SHA-256 of the canonical text.
QString seal(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo);

} // namespace tolvane::ReportSeal
