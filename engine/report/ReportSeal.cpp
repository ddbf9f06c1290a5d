#include "report/ReportSeal.h"

#include "papers/RunVerdictWords.h"
#include "report/ReportData.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tolvane::ReportSeal {

namespace {

// Marks the seal as this program's own; version 1 of the canonical text.
const QString marker = QStringLiteral("TOLVANE-SEAL-V");

} // namespace

QString canonicalText(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo)
{
    QStringList lines;
    lines << marker + QStringLiteral("1") << reportNo << RunVerdictWords::headline(verdict);
    for (const EngineDestination& d : job.destinations) {
        const auto it = std::find_if(result.destinations.begin(), result.destinations.end(),
                                     [&](const EngineDestinationResult& r) { return r.destinationID == d.id; });
        if (it == result.destinations.end())
            lines << QStringLiteral("D|%1|0|0|0").arg(d.name);
        else
            lines << QStringLiteral("D|") + d.name + QStringLiteral("|%1|%2|%3").arg(it->verified).arg(it->total).arg(it->isFull ? 1 : 0);
    }
    const auto groups = groupResultsByFile(result.files);
    std::vector<const PlannedFile*> sorted;
    for (const PlannedFile& f : job.files)
        sorted.push_back(&f);
    // Canonical (NFC) code-point order, so the seal never depends on the locale.
    std::stable_sort(sorted.begin(), sorted.end(), [](const PlannedFile* a, const PlannedFile* b) {
        return a->savedAs.normalized(QString::NormalizationForm_C).toUcs4() < b->savedAs.normalized(QString::NormalizationForm_C).toUcs4();
    });
    for (const PlannedFile* f : sorted) {
        const auto it = groups.find(f->id);
        QString checksum;
        bool all = false;
        if (it != groups.end() && !it->second.empty()) {
            all = std::all_of(it->second.begin(), it->second.end(),
                              [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
            for (const EngineFileResult& r : it->second)
                if (r.status == FileStatus::verified) {
                    checksum = r.hash;
                    break;
                }
        }
        lines << QStringLiteral("F|") + f->original + QStringLiteral("|") + f->savedAs
                + QStringLiteral("|%1|").arg(f->sizeBytes) + checksum + (all ? QStringLiteral("|1") : QStringLiteral("|0"));
    }
    return lines.join(QChar('\n'));
}

QString seal(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo)
{
    const QByteArray digest =
        QCryptographicHash::hash(canonicalText(job, result, verdict, reportNo).toUtf8(), QCryptographicHash::Sha256);
    const QString hex = QString::fromLatin1(digest.toHex()).toUpper().left(12);
    return hex.mid(0, 4) + QChar('-') + hex.mid(4, 4) + QChar('-') + hex.mid(8, 4);
}

} // namespace tolvane::ReportSeal
