#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"

#include <QString>

#include <vector>

// A short fingerprint of what one offload delivered: the report number, the
// verdict, each destination's counts and every file with its checksum. The
// same run always gives the same seal; one changed character gives another.
namespace tolvane::ReportSeal {

// The version of the seal's make-up, printed beside every seal ("· v1").
inline constexpr int version = 1;

// What a seal is made of, as a paper says it. A run's finish takes them from
// its job and results; a paper filed later for a drive whose copies changed
// since says other counts and another verdict, and its seal is made from
// those, so that a seal always stands for what its paper says.
struct Facts {
    struct Destination {
        QString name;
        qint64 verified = 0;
        qint64 total = 0;
        bool full = false;
        bool operator==(const Destination&) const = default;
    };
    struct File {
        QString original;
        QString savedAs;
        qint64 sizeBytes = 0;
        QString checksum; // the first verified copy's xxHash64; empty when none verified
        bool allVerified = false;
        bool operator==(const File&) const = default;
    };
    QString reportNo;
    RunVerdict verdict = RunVerdict::didNotVerify;
    std::vector<Destination> destinations; // in the job's order
    std::vector<File> files;               // in the job's order

    bool operator==(const Facts&) const = default;

    static Facts ofRun(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo);

    // The copies of these card files on the named destination no longer
    // stand as verified: its count drops by each, and no file of them has
    // every copy verified.
    void copiesChanged(const QString& destination, const std::vector<QString>& originals);
};

// The lines the seal is made from, joined by line feeds.
QString canonicalText(const Facts& facts);
QString canonicalText(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo);
// "XXXX-XXXX-XXXX": the first 48 bits of the SHA-256 of the canonical text.
QString seal(const Facts& facts);
QString seal(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo);

} // namespace tolvane::ReportSeal
