#include "report/ReportSeal.h"

#include "papers/RunVerdictWords.h"
#include "report/ReportData.h"

#include <QCryptographicHash>
#include <QHash>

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
    // Each file's first verified checksum and whether every copy of it
    // verified, found in one pass over the results: a card of 20,000 files
    // on two drives is sealed at the deck's finish.
    struct Copies {
        const QString* checksum = nullptr;
        bool all = true;
    };
    QHash<QUuid, Copies> copiesOf;
    copiesOf.reserve(qsizetype(job.files.size()));
    for (const EngineFileResult& r : result.files) {
        Copies& c = copiesOf[r.fileID];
        if (r.status == FileStatus::verified) {
            if (!c.checksum)
                c.checksum = &r.hash;
        } else {
            c.all = false;
        }
    }
    // Canonical (NFC) code-point order, so the seal never depends on the
    // locale; each name's key is made once, not at every comparison.
    std::vector<std::pair<QList<uint>, const PlannedFile*>> sorted;
    sorted.reserve(job.files.size());
    for (const PlannedFile& f : job.files)
        sorted.emplace_back(f.savedAs.normalized(QString::NormalizationForm_C).toUcs4(), &f);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lines.reserve(lines.size() + qsizetype(sorted.size()));
    for (const auto& [key, f] : sorted) {
        const auto it = copiesOf.constFind(f->id);
        const bool any = it != copiesOf.cend();
        const QString checksum = any && it->checksum ? *it->checksum : QString();
        const bool all = any && it->all;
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
