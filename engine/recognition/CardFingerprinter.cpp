/*
 * Builds a card's fingerprint from one walk. The walk counts files per folder and sorts regular
 * files into groups by folder and extension; afterwards each group becomes one class with its
 * naming pattern, sizes, dates, sidecars and container type. Sidecars come from comparing groups
 * with one another, so they are worked out only after the walk. Apart from the first bytes of one
 * file per group, it uses just names, sizes and times of files. A volume label not recognised as a
 * factory one is replaced before it reaches the result.
 */
#include "recognition/CardFingerprinter.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/VolumeFacts.h"
#include "recognition/CardWalk.h"
#include "recognition/ContainerSniff.h"
#include "recognition/FilePattern.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sys/statfs.h>
#include <unistd.h>

namespace tolvane::CardFingerprinter {
namespace {

struct Entry {
    QString stem;
    qint64 size = 0;
    QDateTime mtime;
    QString path;
};

const QChar classSeparator(0x0001);

std::optional<CardFingerprint::ContainerID> sniff(const QString& path)
{
    const int fd = CardWalk::openRegular(path);
    if (fd < 0)
        return std::nullopt;
    QByteArray head(qsizetype(ContainerSniff::headBytes), Qt::Uninitialized);
    ssize_t n;
    do
        n = ::pread(fd, head.data(), size_t(head.size()), 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    // Zero means an empty file, which has no container to name; a file shorter than headBytes is
    // still identified from what it has.
    if (n <= 0)
        return std::nullopt;
    head.truncate(qsizetype(n));
    return ContainerSniff::identify(head);
}

QString datesOf(const std::vector<Entry>& entries)
{
    // Needs at least one entry; groups gain their keys together with a push_back, so none is
    // empty.
    QDateTime first = entries.front().mtime, last = entries.front().mtime;
    for (const Entry& e : entries) {
        first = std::min(first, e.mtime);
        last = std::max(last, e.mtime);
    }
    // Whole days elapsed in the machine's calendar: 18:00 to 17:00 the next
    // day is the same day, 18:00 to 19:00 the next day is one.
    const QDateTime a = first.toLocalTime(), b = last.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    if (days > 0 && b.time() < a.time())
        --days;
    // Both end days count: day 1 at 10:00 to day 3 at 12:00 is two days elapsed and gives
    // "spans:3".
    return days == 0 ? QStringLiteral("sameDay") : QStringLiteral("spans:") + QString::number(days + 1);
}

} // namespace

const QStringList& factoryLabels()
{
    static const QStringList labels{"EOS_DIGITAL", "PMHOME", "LUMIX", "GOPRO", "UNTITLED", "NO NAME", "NONAME", "SDCARD"};
    return labels;
}

bool isFactoryLabel(const QString& label)
{
    qsizetype a = 0, b = label.size();
    const auto space = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (a < b && space(label[a])) ++a;
    while (b > a && space(label[b - 1])) --b;
    const QString t = TextRules::upper(label.mid(a, b - a));
    // A blank label counts as factory, since it reveals nothing. The space in the prefix test
    // keeps longer words that merely begin the same from matching.
    return t.isEmpty() || factoryLabels().contains(t) || t == QLatin1String("NIKON") || t.startsWith(QLatin1String("NIKON "));
}

VolumeInput volumeOf(const QString& root)
{
    VolumeInput input;
    if (auto facts = VolumeFactsReader::system().facts(root)) {
        if (!facts->formatName.isEmpty())
            input.formatDescription = facts->formatName;
        input.totalBytes = facts->totalBytes;
        input.name = facts->volumeName();
    }
    struct statfs st {};
    if (::statfs(PathText::native(root).constData(), &st) == 0)
        input.clusterBytes = qint64(st.f_bsize);
    return input;
}

qint64 sizeBucketGB(std::optional<qint64> totalBytes)
{
    // Picks the nearest size in units of 10^9 bytes. An unknown size counts as 0 and gives 8. At
    // 24 GB both 16 and 32 are 8 away, and the strict comparison keeps 16.
    const double gb = double(totalBytes.value_or(0)) / 1e9;
    qint64 best = 8;
    double bestDiff = std::fabs(gb - 8);
    for (qint64 b : {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192}) {
        const double d = std::fabs(gb - double(b));
        if (d < bestDiff) {
            best = b;
            bestDiff = d;
        }
    }
    return best;
}

CardFingerprint::Volume volume(const VolumeInput& input)
{
    CardFingerprint::Volume v;
    v.filesystem = input.formatDescription.value_or(QStringLiteral("unknown"));
    v.sizeBucketGB = sizeBucketGB(input.totalBytes);
    v.clusterBytes = input.clusterBytes;
    v.label = input.name.value_or(QString());
    v.labelRedacted = false;
    // A missing name becomes an empty label, which passes as factory, so it is not marked
    // redacted.
    return isFactoryLabel(v.label) ? v : v.redacted();
}

bool isNonFactoryPath(const QString& path)
{
    // "DCIM/100ABC" passes, while "My Clips" is flagged for its space and "A.B" for its dot. The
    // root path has no parts and is never flagged.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.contains(QLatin1Char(' ')) || FilePattern::characterCount(part) > 16)
            return true;
        for (QChar c : part)
            if (!c.isLetter() && !c.isNumber() && !c.isMark() && c != QLatin1Char('_') && c != QLatin1Char('-')
                && !c.isSurrogate())
                return true;
    }
    return false;
}

CardFingerprint fingerprint(const QString& root, const QString& claimedCamera, const QString& notes,
                            const QString& appBuild, const std::optional<CardFingerprint::Reader>& reader,
                            const std::optional<VolumeInput>& volumeFacts, qint64 entryLimit)
{
    CardFingerprint fp;
    fp.appBuild = appBuild;
    fp.claimedCamera = claimedCamera;
    fp.notes = notes;
    fp.reader = reader;
    fp.volume = volume(volumeFacts ? *volumeFacts : volumeOf(root));

    std::map<QString, qint64> dirCounts;
    std::map<QString, std::vector<Entry>> groups;
    bool incomplete = false, limitHit = false;
    qint64 seen = 0;
    CardWalk::walk(
        root,
        [&](const CardWalk::Item& item) {
            // Items of every kind count. With a limit of 3 the fourth item stops the walk, so a
            // card of exactly 3 items doesn't set limitHit.
            if (++seen > entryLimit) {
                limitHit = true;
                return false;
            }
            if (item.kind == CardWalk::Kind::folder) {
                dirCounts.try_emplace(item.rel, 0);
                return true;
            }
            if (item.kind != CardWalk::Kind::regular)
                return true; // links, FIFOs and devices are no footage and are never opened
            const QString parent = item.rel.contains(QLatin1Char('/')) ? item.rel.section(QLatin1Char('/'), 0, -2) : QString();
            ++dirCounts[parent];
            const QString name = PathText::lastComponent(item.rel);
            const QString ext = TextRules::upper(PathText::extension(name));
            groups[TextRules::nfc(parent) + classSeparator + ext].push_back(
                {PathText::deletingExtension(name), item.size, item.modified, item.path});
            return true;
        },
        incomplete);

    for (const auto& [path, count] : dirCounts)
        fp.tree.push_back({path, count, isNonFactoryPath(path)});

    // Filled for all groups first, because the next loop compares each group with the others.
    std::map<QString, std::set<QString>> stemSets;
    for (const auto& [key, entries] : groups)
        for (const Entry& e : entries)
            stemSets[key].insert(e.stem);

    for (const auto& [key, entries] : groups) {
        CardFingerprint::FileClass c;
        c.dir = key.section(classSeparator, 0, 0);
        c.ext = key.section(classSeparator, 1);
        c.count = qint64(entries.size());
        QStringList stems;
        std::vector<qint64> sizes;
        for (const Entry& e : entries) {
            stems << e.stem;
            sizes.push_back(e.size);
            c.stemLen = std::max(c.stemLen, FilePattern::characterCount(e.stem));
        }
        std::tie(c.pattern, c.patternUniform) = FilePattern::dominant(stems);
        c.sequential = FilePattern::isSequential(stems);
        std::sort(sizes.begin(), sizes.end());
        c.bytesMin = sizes.front();
        // For an even count this is the upper middle: 10, 20, 30, 40 gives 30.
        c.bytesMedian = sizes[sizes.size() / 2];
        c.bytesMax = sizes.back();
        const std::set<QString>& mine = stemSets[key];
        for (const auto& [otherKey, otherStems] : stemSets) {
            if (otherKey == key || otherKey.section(classSeparator, 0, 0) != c.dir)
                continue;
            qint64 shared = 0;
            for (const QString& s : otherStems)
                shared += mine.contains(s) ? 1 : 0;
            // The share is measured against this class, so the relation can run one way: with 10
            // MP4 stems and 5 matching XML stems, XML lists MP4 (5 of 5), but MP4 doesn't list XML
            // (5 is under 8).
            if (double(shared) >= 0.8 * double(mine.size()))
                c.sidecars << otherKey.section(classSeparator, 1);
        }
        c.sidecars.sort();
        c.dates = datesOf(entries);
        // The first file walked stands for the whole group; if it can't be read, container stays
        // unset.
        c.container = sniff(entries.front().path);
        fp.classes.push_back(c);
    }
    fp.truncated = incomplete || limitHit;
    return fp;
}

} // namespace tolvane::CardFingerprinter
