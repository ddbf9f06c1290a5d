/*
 * Boils a run down to a short code. The job and its results are first gathered into facts, the
 * facts are written out as lines of text in a fixed order, and the SHA-256 of that text is cut to
 * twelve hex digits. The overloads that take a job go through the same facts, so both routes
 * agree. Field order, separators and sorting are all part of the hashed text, and changing one
 * changes the seals of runs already sealed.
 */
#include "report/ReportSeal.h"

#include "papers/RunVerdictWords.h"
#include "report/ReportData.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace tolvane::ReportSeal {

namespace {

// Marks the seal as this program's own; version 1 of the canonical text.
const QString marker = QStringLiteral("TOLVANE-SEAL-V");

} // namespace

// Destinations and files follow the job, not the results, so one without a result still appears: a
// destination as 0 of 0 and not full, a file with no checksum and not verified.
Facts Facts::ofRun(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo)
{
    Facts facts;
    facts.reportNo = reportNo;
    facts.verdict = verdict;
    for (const EngineDestination& d : job.destinations) {
        const auto it = std::find_if(result.destinations.begin(), result.destinations.end(),
                                     [&](const EngineDestinationResult& r) { return r.destinationID == d.id; });
        if (it == result.destinations.end())
            facts.destinations.push_back({d.name, 0, 0, false});
        else
            facts.destinations.push_back({d.name, it->verified, it->total, it->isFull});
    }
    // Each file's first verified checksum and whether every copy of it
    // verified, found in one pass over the results: a card of 20,000 files
    // on two drives is sealed at the deck's finish.
    struct Copies {
        // Points into `result.files`, which stays put for the whole call; the text is copied only
        // when the fact is made.
        const QString* checksum = nullptr;
        bool all = true;
    };
    QHash<QUuid, Copies> copiesOf;
    copiesOf.reserve(qsizetype(job.files.size()));
    for (const EngineFileResult& r : result.files) {
        // The first result for a file creates its entry with `all` true, and one copy that isn't
        // verified turns it false for good. Verified on one drive and failed on the other gives
        // that one checksum and `all` false.
        Copies& c = copiesOf[r.fileID];
        if (r.status == FileStatus::verified) {
            if (!c.checksum)
                c.checksum = &r.hash;
        } else {
            c.all = false;
        }
    }
    facts.files.reserve(job.files.size());
    for (const PlannedFile& f : job.files) {
        const auto it = copiesOf.constFind(f.id);
        const bool any = it != copiesOf.cend();
        facts.files.push_back({f.original, f.savedAs, f.sizeBytes, any && it->checksum ? *it->checksum : QString(),
                               any && it->all});
    }
    return facts;
}

// Names are gathered in a set, so a repeated one counts once: 10 verified and the names a, a, b
// leave 8. The count stops at zero, and the checksums and the verdict are left as they were.
void Facts::copiesChanged(const QString& destination, const std::vector<QString>& originals)
{
    const QSet<QString> changed(originals.begin(), originals.end());
    for (Destination& d : destinations)
        if (d.name == destination)
            d.verified = std::max<qint64>(0, d.verified - qint64(changed.size()));
    for (File& f : files)
        if (changed.contains(f.original))
            f.allVerified = false;
}

QString canonicalText(const Facts& facts)
{
    QStringList lines;
    // The version digit is written out here, apart from `version` in the header, so the two have
    // to move together.
    lines << marker + QStringLiteral("1") << facts.reportNo << RunVerdictWords::headline(facts.verdict);
    // A full drive with 118 of 120 gives "D|name|118|120|1". The name is joined on and not passed
    // through arg(), so a "%1" inside it is kept as text.
    for (const Facts::Destination& d : facts.destinations)
        lines << QStringLiteral("D|") + d.name + QStringLiteral("|%1|%2|%3").arg(d.verified).arg(d.total).arg(d.full ? 1 : 0);
    // Canonical (NFC) code-point order, so the seal never depends on the
    // locale; each name's key is made once, not at every comparison.
    std::vector<std::pair<QList<uint>, const Facts::File*>> sorted;
    // The normalized key serves only the sorting; the line itself carries the name as saved. Files
    // with equal keys keep the job's order through the stable sort.
    sorted.reserve(facts.files.size());
    for (const Facts::File& f : facts.files)
        sorted.emplace_back(f.savedAs.normalized(QString::NormalizationForm_C).toUcs4(), &f);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lines.reserve(lines.size() + qsizetype(sorted.size()));
    for (const auto& [key, f] : sorted)
        lines << QStringLiteral("F|") + f->original + QStringLiteral("|") + f->savedAs
                + QStringLiteral("|%1|").arg(f->sizeBytes) + f->checksum
                + (f->allVerified ? QStringLiteral("|1") : QStringLiteral("|0"));
    return lines.join(QChar('\n'));
}

QString canonicalText(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo)
{
    return canonicalText(Facts::ofRun(job, result, verdict, reportNo));
}

QString seal(const Facts& facts)
{
    const QByteArray digest = QCryptographicHash::hash(canonicalText(facts).toUtf8(), QCryptographicHash::Sha256);
    // Twelve hex digits of four bits each, so "0123456789AB" is printed as "0123-4567-89AB".
    const QString hex = QString::fromLatin1(digest.toHex()).toUpper().left(12);
    return hex.mid(0, 4) + QChar('-') + hex.mid(4, 4) + QChar('-') + hex.mid(8, 4);
}

QString seal(const CopyJob& job, const JobResult& result, RunVerdict verdict, const QString& reportNo)
{
    return seal(Facts::ofRun(job, result, verdict, reportNo));
}

} // namespace tolvane::ReportSeal
