/*
 * Turns the raw facts of one offload run into the ReportDocument that the papers read their words
 * from. build() first corrects the verdict on a private copy of the facts, then groups files into
 * families, families into items and items into folder blocks. From that copy and those folders it
 * derives the exception lines, the drive, card and run facts, and the two notes. The helpers share
 * no state beyond the ReportData passed to them, and a value that cannot be established stays a
 * Fact of an unknown kind, not a zero or a blank.
 */
#include "report/ReportDocument.h"

#include "foundation/TextRules.h"
#include "papers/RunVerdictWords.h"
#include "papers/SizeText.h"
#include "report/Graphemes.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <set>

namespace tolvane {

namespace {

// Decides which files can start a family; the other roles can join one in gatherFamilies but not
// found it.
bool isMediaRole(FileRole role)
{
    return role == FileRole::video || role == FileRole::image || role == FileRole::audio;
}

// Decimal gigabytes, cut to whole bytes: 1.5 gives 1,500,000,000. Files are converted one by one
// before they are summed, so card, item and format totals are built from the same per-file
// figures.
qint64 gbBytes(double gb) { return qint64(gb * 1e9); }

// True for an empty string as well. Only space and tab count as blank, so a text holding a line
// break is content.
bool onlyBlanks(const QString& text)
{
    for (QChar c : text)
        if (c != QChar(' ') && c != QChar('\t'))
            return false;
    return true;
}

QString lastComponent(const QString& path) { return path.section(QChar('/'), -1); }

// The file's delivered name is not the one it has on the card: the folders
// it was delivered into do not count, and neither does its extension (a take
// rewrapped into a movie of another container keeps its clip's name).
bool deliveredUnderNewName(const ReportFile& f)
{
    // Both names pass through the same reduction, and NFC makes a composed and a decomposed accent
    // compare equal. A dot at position 0 is not taken as the start of an extension, so ".index"
    // stays whole. The comparison keeps case: "a001" and "A001" are different names.
    const auto stem = [](QString name) {
        name = name.section(QStringLiteral(" · "), 0, 0); // "<clip> · 3 parts"
        if (const qsizetype dot = name.lastIndexOf(QChar('.')); dot > 0)
            name.truncate(dot);
        return TextRules::nfc(name);
    };
    return stem(lastComponent(f.savedAs)) != stem(lastComponent(f.original));
}

// "DCIM/100/A001.MP4" gives "DCIM/100"; a name without a slash has no folder and gives an empty
// string.
QString withoutLastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QChar('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Returned without its dot. The last component is taken first, so a dot in a folder name is not
// mistaken for an extension.
QString extensionOf(const QString& name)
{
    const QString last = lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QChar('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

// Keeps the folders. A dot counts only after the last slash: in "day.1/clip" the dot is at 3 and
// the slash at 5, so the name comes back whole. With neither present both are -1 and nothing is
// cut.
QString withoutExtension(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QChar('/'));
    const qsizetype dot = name.lastIndexOf(QChar('.'));
    return dot > slash ? name.left(dot) : name;
}

// Judges by the first UTF-16 unit, so a letter followed by combining marks still counts as a
// letter.
bool letterOrNumber(const QString& grapheme)
{
    return !grapheme.isEmpty() && (grapheme.at(0).isLetter() || grapheme.at(0).isNumber());
}

// The switch has no default, which lets a compiler warn when a source is added without a word; the
// empty return is for values outside the enum.
QString captureWord(CaptureSource source)
{
    switch (source) {
    case CaptureSource::exif: return QStringLiteral("EXIF");
    case CaptureSource::clipXML: return QStringLiteral("clip XML");
    case CaptureSource::container: return QStringLiteral("container");
    case CaptureSource::bext: return QStringLiteral("BWF");
    case CaptureSource::fileTime: return QStringLiteral("file time");
    }
    return {};
}

// A finding with a key must match on original path, delivered name and landed name together,
// joined by a control character that keeps the three fields apart. Without a key the delivered
// name alone decides, so one finding can match several files that share it.
bool findingMatchesFile(const ScreeningFinding& finding, const ReportFile& file)
{
    if (finding.key) {
        const QChar unit(0x1F);
        return *finding.key == file.original + unit + file.savedAs + unit + file.landedName;
    }
    return file.savedAs == finding.name;
}

// Capacity and free space become known together, and only for a positive capacity, so a drive that
// reported none prints as unknown instead of as 0 bytes. papersOwed is left at its default here;
// wentToOf sets it afterwards.
DriveFacts driveFacts(const ReportDestination& d, const ReportData& data)
{
    DriveFacts f;
    f.id = d.id;
    f.name = d.name;
    f.volumePath = d.volumePath;
    f.spaceText = d.spaceText;
    if (d.capacityBytes > 0) {
        f.capacityBytes = Fact<qint64>::of(d.capacityBytes);
        f.freeBytes = Fact<qint64>::of(d.freeBytes);
    }
    // The destination's own count wins. The tally by drive name is the fallback, and with neither
    // the fact stays not available.
    if (d.bytesReceived)
        f.bytesReceived = Fact<qint64>::of(*d.bytesReceived);
    else if (const auto it = data.bytesWritten.find(d.name); it != data.bytesWritten.end())
        f.bytesReceived = Fact<qint64>::of(it->second);
    f.verified = d.verified;
    f.total = d.total;
    f.isFull = d.isFull;
    f.deliveredPath = d.deliveredPath;
    f.shortfallNames = d.shortfallNames;
    f.othersHold = d.othersHold;
    return f;
}

// Needs the finished folder blocks, which it uses only to count folders. Derived facts such as the
// span, runtime and dominant format are set only when their conditions hold; otherwise they keep
// the "not available" they start with.
void fillCardFacts(CardFacts& c, const ReportData& data, const std::vector<ReportFolder>& folders,
                   const QTimeZone& machineZone)
{
    c.label = data.card;
    c.kind = data.cardType;
    c.volumePath = data.volumePath;
    c.sourceWord = data.sourceWord;
    c.sourceIsCard = data.sourceIsCard;
    c.camera = Facts::ifAvailable(data.cameraName);
    c.identityLine = Facts::ifAvailable(data.cardSpaceText);
    c.cardUUID = Facts::ifAvailable(data.cardUUID);
    const std::vector<ReportFile> media = data.mediaFiles();
    c.fileCount = qint64(data.files.size());
    c.mediaCount = qint64(media.size());
    c.supportingCount = c.fileCount - c.mediaCount;
    for (const ReportFile& f : data.files)
        c.bytes += gbBytes(f.gb);
    // Items without a folder share a block whose path is empty; that block is not a folder to
    // count.
    for (const ReportFolder& folder : folders)
        c.folderCount += folder.path.isEmpty() ? 0 : 1;

    // These pointers lead into data.mediaInfo, not into the local media list, so they stay good as
    // long as data does. Media without a record are absent here, which matters for the majority
    // test further down.
    std::vector<const MediaInfo*> infos;
    for (const ReportFile& f : media)
        if (const auto it = data.mediaInfo.find(f.id); it != data.mediaInfo.end())
            infos.push_back(&it->second);

    // Capture span.
    std::optional<QDateTime> earliest, latest;
    // Distinct zones by id. A record adds its zone even when it has no capture date.
    std::set<QString> zones;
    for (const MediaInfo* info : infos) {
        if (info->captureTZ && info->captureTZ->isValid())
            zones.insert(QString::fromUtf8(info->captureTZ->id()));
        if (!info->captureDate)
            continue;
        if (!earliest || *info->captureDate < *earliest)
            earliest = info->captureDate;
        if (!latest || *info->captureDate > *latest)
            latest = info->captureDate;
    }
    // A single moment is no span, so equal ends leave the fact unknown. Both ends are shown in one
    // zone: the recorded one if the clips agree on exactly one, otherwise the machine's. The C
    // locale keeps the figures independent of the user's regional settings.
    if (earliest && latest && *earliest < *latest) {
        QTimeZone zone = machineZone;
        if (zones.size() == 1) {
            const QTimeZone recorded(zones.begin()->toUtf8());
            if (recorded.isValid())
                zone = recorded;
        }
        const QLocale posix = QLocale::c();
        c.span = TextFact::of(posix.toString(earliest->toTimeZone(zone), QStringLiteral("HH:mm")) + QStringLiteral(" → ")
                              + posix.toString(latest->toTimeZone(zone), QStringLiteral("HH:mm")));
    }

    // Running time of sound and picture.
    double seconds = 0;
    qint64 timed = 0;
    // One sound or picture file without a known length withholds the whole runtime, since a
    // partial sum would read as the full one. Stills are skipped and do not count against it.
    bool every = true;
    for (const ReportFile& f : media) {
        if (f.role != FileRole::video && f.role != FileRole::audio)
            continue;
        ++timed;
        const auto it = data.mediaInfo.find(f.id);
        if (it == data.mediaInfo.end() || !it->second.durationSec) {
            every = false;
            break;
        }
        seconds += *it->second.durationSec;
    }
    if (timed > 0 && every)
        c.runtime = TextFact::of(ReportDerivations::runtimeText(qint64(std::llround(seconds))));

    // Where the capture times came from; ties follow the sources' fixed order.
    if (!data.mediaInfo.empty() && !media.empty()) {
        // The map is ordered by the enum, and the stable sort below keeps that order between equal
        // counts.
        std::map<CaptureSource, qint64> tally;
        qint64 fallbacks = 0;
        for (const ReportFile& f : media) {
            const auto it = data.mediaInfo.find(f.id);
            // A file with no record, or with a record that names no source, counts as a fallback.
            // Twelve EXIF files and three such files read "12 by EXIF · 3 by file time".
            if (it != data.mediaInfo.end() && it->second.captureSource)
                ++tally[*it->second.captureSource];
            else
                ++fallbacks;
        }
        std::vector<std::pair<CaptureSource, qint64>> sorted(tally.begin(), tally.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& [source, count] : sorted)
            parts << QStringLiteral("%1 by %2").arg(count).arg(captureWord(source));
        if (fallbacks > 0)
            parts << QStringLiteral("%1 by file time").arg(fallbacks);
        c.captureSources = TextFact::of(parts.join(QStringLiteral(" · ")));
        c.captureFallbacks = fallbacks;
    }

    // Dominant technical summary: a strict majority of the media files.
    std::map<QString, qint64> summaries;
    for (const MediaInfo* info : infos)
        if (const auto s = info->techSummary(); s && !s->isEmpty())
            ++summaries[*s];
    const QString* best = nullptr;
    qint64 bestCount = 0;
    for (const auto& [text, count] : summaries) // text order breaks ties
        if (count > bestCount) {
            best = &text;
            bestCount = count;
        }
    // Measured against all media files, including those without a record. Of 10 files, 5 sharing a
    // summary fail (10 > 10 is false) and 6 pass (12 > 10).
    if (best && bestCount * 2 > c.mediaCount)
        c.dominantFormat = TextFact::of(*best);

    // Formats by total size; equal sizes by count, then by the word.
    std::map<QString, FormatTally> formats;
    for (const ReportFile& f : media) {
        // A file without a format word is left out of the tallies but still counts in mediaCount,
        // so the format counts can add up to less.
        if (f.format.isEmpty())
            continue;
        FormatTally& t = formats[f.format];
        t.ext = f.format;
        ++t.count;
        t.bytes += gbBytes(f.gb);
    }
    for (const auto& [ext, t] : formats)
        c.formats.push_back(t);
    // The list arrives in the map's word order. The sort must be stable, or that last tie-break
    // would be lost and equal formats could change places.
    std::stable_sort(c.formats.begin(), c.formats.end(), [](const FormatTally& a, const FormatTally& b) {
        if (a.bytes != b.bytes)
            return a.bytes > b.bytes;
        return a.count > b.count;
    });
}

} // namespace

namespace Facts {

// The two differ only in which unknown they give: a blank the user left, or a fact the system
// could not establish.
TextFact ifProvided(const QString& text) { return onlyBlanks(text) ? TextFact::notProvided() : TextFact::of(text); }
TextFact ifAvailable(const QString& text) { return onlyBlanks(text) ? TextFact::notAvailable() : TextFact::of(text); }

} // namespace Facts

namespace ReportDerivations {

// The first name is kept whole, folders included, and the others shrink to their extension:
// "A003.MP4" and "A003.THM" give "A003.MP4 + .THM". The caller must therefore put the lead file
// first.
QString joinFamilyNames(const std::vector<QString>& names)
{
    if (names.empty())
        return {};
    QStringList parts{names.front()};
    for (size_t i = 1; i < names.size(); ++i)
        parts << QStringLiteral(".") + extensionOf(names[i]).toUpper();
    return parts.join(QStringLiteral(" + "));
}

TextFact deliveredRangeText(const std::vector<ReportItem>& items)
{
    // One item has no range to run over.
    if (items.size() < 2)
        return TextFact::notAvailable();
    // The range runs from the lowest delivered name to the highest, in the
    // Finder's order (numbers by their value): the items keep their family
    // order, and a take the camera split keeps its chapters' numbers
    // together, so the last item need not bear the highest number. Each
    // item is named by its lead file's stem: a clip delivered with its
    // sidecars ("A003.MP4 + .THM") and a movie delivered alone ("A001.mov")
    // are numbered alike.
    const auto stem = [](const ReportItem& item) {
        return withoutExtension(item.files.empty() ? item.delivered : item.files.front().savedAs);
    };
    QString a = stem(items.front());
    QString b = a;
    for (const ReportItem& item : items) {
        const QString name = stem(item);
        if (TextRules::finderLess(name, a))
            a = name;
        if (TextRules::finderLess(b, name))
            b = name;
    }
    // Items that all share one stem leave nothing to tell apart.
    if (a == b)
        return TextFact::notAvailable();
    // The aim is to print only the part that differs. For "Smith_0001" and "Smith_0045" the common
    // start is "Smith_00", so p is 8; backing over the digits brings it to 6, and the result is
    // "0001–0045". Comparing by grapheme keeps an accent from being parted from its letter.
    const QStringList ga = Graphemes::split(a);
    const QStringList gb = Graphemes::split(b);
    const qsizetype shorter = std::min(ga.size(), gb.size());
    qsizetype p = 0;
    while (p < shorter && ga[p] == gb[p])
        ++p;
    qsizetype s = 0;
    // The bound keeps the common start and end from overlapping. For "A1" and "A11" p is already
    // 2, so s must stay 0; otherwise p + s would exceed the shorter name and the length given to
    // mid() would go negative.
    while (s < shorter - p && ga[ga.size() - 1 - s] == gb[gb.size() - 1 - s])
        ++s;
    // Steps back to the nearest separator, so that a number or word is not cut in the middle.
    while (p > 0 && letterOrNumber(ga[p - 1]))
        --p;
    // The same at the other end: "001A" and "045A" share the "A", but it is given back and the
    // range reads "001A–045A". A shared "_A" stays cut, because its first grapheme is a separator.
    while (s > 0 && letterOrNumber(ga[ga.size() - s]))
        --s;
    const QString c = ga.mid(p, ga.size() - p - s).join(QString());
    const QString d = gb.mid(p, gb.size() - p - s).join(QString());
    // One name can be the start of the other: "Roll-" and "Roll-5" leave nothing on the first
    // side, and a range with one end is not printed.
    if (c.isEmpty() || d.isEmpty())
        return TextFact::notAvailable();
    return TextFact::of(c + QStringLiteral("–") + d);
}

// Under an hour it shows minutes and seconds, from an hour on it drops the seconds: 3599 gives
// "59m 59s", 3600 gives "1h 0m", 3725 gives "1h 2m".
QString runtimeText(qint64 s)
{
    if (s < 3600)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s / 60) % 60);
}

} // namespace ReportDerivations

// The pair is a label and its value. A dominant summary takes the place of the list; without one
// all formats are listed, as in "12 × MP4 · 3 × WAV", and with no formats there is no line.
std::optional<std::pair<QString, QString>> CardFacts::formatsLine() const
{
    if (const auto d = dominantFormat.knownValue())
        return std::pair{QStringLiteral("Mostly"), *d};
    if (formats.empty())
        return std::nullopt;
    QStringList parts;
    for (const FormatTally& t : formats)
        parts << QStringLiteral("%1 × %2").arg(t.count).arg(t.ext);
    return std::pair{QStringLiteral("Formats"), parts.join(QStringLiteral(" · "))};
}

// Complements formatsLine(): it speaks only when that line shows the dominant summary, because
// otherwise the formats are already listed there. It starts at 1 to leave out the largest format
// by bytes.
std::optional<QString> CardFacts::moreFormatsLine() const
{
    if (!dominantFormat.isKnown() || formats.size() < 2)
        return std::nullopt;
    QStringList parts;
    for (size_t i = 1; i < formats.size(); ++i)
        parts << QStringLiteral("%1 × %2").arg(formats[i].count).arg(formats[i].ext);
    return parts.join(QStringLiteral(" · "));
}

QString CardFacts::sourcePlace() const
{
    return sourceIsCard ? QStringLiteral("on the card") : QStringLiteral("at the source");
}
QString CardFacts::sourcePlaceCaps() const { return sourcePlace().toUpper(); }
// Indexing s[0] relies on sourcePlace() returning a non-empty phrase in both cases.
QString CardFacts::sourcePlaceSentence() const
{
    QString s = sourcePlace();
    s[0] = s[0].toUpper();
    return s;
}
QString CardFacts::sourceFilesPhrase() const
{
    return sourceIsCard ? QStringLiteral("this card's files") : QStringLiteral("these files");
}
QString CardFacts::keepAdvice() const
{
    const QString keep = RunVerdictWords::keepWord(sourceIsCard).toLower();
    return keep.left(1).toUpper() + keep.mid(1);
}
// Keeps the first letter as given and lowers the rest: "CARD" becomes "Card".
QString CardFacts::sourceTitle() const
{
    if (sourceWord.isEmpty())
        return {};
    return sourceWord.left(1) + sourceWord.mid(1).toLower();
}

// A capacity of 1000 with 250 free gives 0.75. Missing, negative or contradictory figures, such as
// more free than there is capacity, give no fraction, so a result lies between 0 and 1.
std::optional<double> DriveFacts::usedFraction() const
{
    const auto cap = capacityBytes.knownValue();
    const auto free = freeBytes.knownValue();
    if (!cap || *cap <= 0 || !free || *free < 0 || *free > *cap)
        return std::nullopt;
    return double(*cap - *free) / double(*cap);
}

// The stored value is a position in the vector given here, so it is meaningful only for that same
// vector in the same order. When two files share a delivered name, the later one replaces the
// earlier.
ReportFileNames::ReportFileNames(const std::vector<ReportFile>& files)
{
    byName_.reserve(qsizetype(files.size()));
    for (size_t i = 0; i < files.size(); ++i)
        byName_.insert(TextRules::nfc(files[i].savedAs), i);
}

std::optional<size_t> ReportFileNames::find(const QString& path) const
{
    // Normalised the same way as the stored names, so a decomposed accent in the path still
    // matches. The longest tail is tried first: "Vol/Day1/A001.mov", then "Day1/A001.mov", then
    // "A001.mov".
    QString tail = TextRules::nfc(path);
    for (;;) {
        if (const auto hit = byName_.constFind(tail); hit != byName_.constEnd())
            return *hit;
        const qsizetype slash = tail.indexOf(u'/');
        if (slash < 0)
            return std::nullopt;
        tail = tail.mid(slash + 1);
    }
}

// Only a clear verdict can be changed, and only downwards; one that already withholds clearance
// passes through as it is. The reasons are tried in order: a failing card, then a full drive, then
// the general failure.
RunVerdict ReportDocument::supportedVerdict(const ReportData& data)
{
    if (!letsCardGo(data.verdict) || data.allVerified())
        return data.verdict;
    // A clear verdict beside a line that did not verify: the lines win.
    if (!data.cardHealthNote.isEmpty())
        return RunVerdict::cardFailingIncomplete;
    return data.firstFullDestination() ? RunVerdict::driveFull : RunVerdict::didNotVerify;
}

namespace {

// Media files by group key; supporting files join their family, or stand
// apart in `supporting`.
std::vector<std::vector<ReportFile>> gatherFamilies(const ReportData& data, std::vector<ReportFile>& supporting)
{
    // Two passes, media first, so the front of a family is a media file even if its sidecar comes
    // earlier in data.files. itemOf depends on that for its lead.
    std::vector<std::vector<ReportFile>> families;
    std::map<QString, size_t> familyOfKey;
    for (const ReportFile& f : data.files) {
        if (!isMediaRole(f.role))
            continue;
        if (!f.groupKey.isEmpty()) {
            if (const auto it = familyOfKey.find(f.groupKey); it != familyOfKey.end()) {
                families[it->second].push_back(f);
                continue;
            }
            // The index is noted before the family is pushed, so size() is the place it is about
            // to take. A media file without a key skips this and always forms a family of its own.
            familyOfKey[f.groupKey] = families.size();
        }
        families.push_back({f});
    }
    for (const ReportFile& f : data.files) {
        if (isMediaRole(f.role))
            continue;
        // A key that no media file carries finds no family, and the file stands among the
        // supporting ones.
        if (!f.groupKey.isEmpty())
            if (const auto it = familyOfKey.find(f.groupKey); it != familyOfKey.end()) {
                families[it->second].push_back(f);
                continue;
            }
        supporting.push_back(f);
    }
    return families;
}

// One family as the line it is printed on: its lead file names the folder,
// the hash and the role, and every member counts towards the flags.
ReportItem itemOf(const std::vector<ReportFile>& family, const ReportData& data)
{
    // Families are created with a file in them, so front() is valid here.
    const ReportFile& lead = family.front();
    ReportItem item;
    item.id = lead.id;
    // A landed file gives just the name of the folder it lies in, while the fallback gives the
    // whole folder path from the card.
    item.folder = lead.landedURL ? lastComponent(withoutLastComponent(*lead.landedURL))
                                 : withoutLastComponent(lead.original);
    std::vector<QString> onCard, delivered;
    // These three start true because they are and-ed over the members: one failed member fails the
    // item, and it is a duplicate only if all members are. recreated is or-ed instead, so one
    // member is enough.
    item.ok = item.alreadyPresent = item.dup = true;
    for (const ReportFile& f : family) {
        onCard.push_back(lastComponent(f.original));
        delivered.push_back(f.savedAs);
        item.bytes += gbBytes(f.gb);
        item.ok = item.ok && f.ok;
        item.alreadyPresent = item.alreadyPresent && f.alreadyPresent;
        item.recreated = item.recreated || f.recreated;
        item.dup = item.dup && f.dup;
    }
    item.onCard = ReportDerivations::joinFamilyNames(onCard);
    item.delivered = ReportDerivations::joinFamilyNames(delivered);
    item.files = family;
    item.role = lead.role;
    item.hash = lead.hash;
    for (const ReportFile& f : family) {
        const auto it = data.mediaInfo.find(f.id);
        if (it == data.mediaInfo.end())
            continue;
        // The papers give a clip's length with its frame count.
        if (const auto d = it->second.durationWithFrames())
            item.duration = TextFact::of(*d);
        if (const auto t = it->second.techSummary())
            item.technical = TextFact::of(*t);
        // The first member with a media record supplies both duration and summary. Later members
        // are not asked, even if that record lacks one of the two.
        break;
    }
    if (data.screening) {
        QStringList notes;
        // The outer loop runs over the findings, so one that matches several members adds its note
        // once.
        for (const ScreeningFinding& finding : data.screening->findings)
            if (std::any_of(family.begin(), family.end(),
                            [&](const ReportFile& f) { return findingMatchesFile(finding, f); }))
                notes << finding.note;
        if (!notes.isEmpty())
            item.qcNote = notes.join(QStringLiteral(" · "));
    }
    return item;
}

// The items, gathered into folder blocks in order of first appearance.
std::vector<ReportFolder> foldersOf(const std::vector<std::vector<ReportFile>>& families, const ReportData& data)
{
    std::vector<ReportFolder> folders;
    std::map<QString, size_t> folderOfPath;
    for (const std::vector<ReportFile>& family : families) {
        ReportItem item = itemOf(family, data);
        // Blocks are remembered by index, not by pointer, because the vector moves its elements as
        // it grows. The path is copied into the map and the block before the item is moved away.
        auto [it, fresh] = folderOfPath.try_emplace(item.folder, folders.size());
        if (fresh) {
            ReportFolder folder;
            folder.path = item.folder;
            folders.push_back(std::move(folder));
        }
        folders[it->second].items.push_back(std::move(item));
    }
    // Folder totals and the range of delivered names.
    for (ReportFolder& folder : folders) {
        for (const ReportItem& item : folder.items) {
            folder.bytes += item.bytes;
            // Counts items, not files: a clip and its sidecar that both failed are one flag.
            folder.flagged += item.ok ? 0 : 1;
        }
        // A range is given only for names the run made by a pattern, and only when no item in the
        // folder is flagged.
        if (!data.namingPattern.isEmpty() && folder.flagged == 0)
            folder.deliveredRange = ReportDerivations::deliveredRangeText(folder.items);
    }
    return folders;
}

// Every line that needs a person's eye, file lines first, then the card's
// census, the families split apart, the sidecars and the delivered tree.
// One copy is one line: a copy named missing since it was verified is not
// named again as missing from the delivered tree.
std::vector<ReportException> exceptionsOf(const ReportData& data)
{
    std::vector<ReportException> exceptions;
    using K = ReportException::Kind;
    const ReportFileNames names(data.files);
    // Holds only files with a didNotVerify line, so that a later finding about the same copy can
    // be joined to it.
    std::map<size_t, size_t> lineOfFile; // file line -> its exception
    for (size_t i = 0; i < data.files.size(); ++i) {
        const ReportFile& f = data.files[i];
        // A file gets at most one line from this chain, the gravest first: an unverified duplicate
        // is listed as unverified.
        if (!f.ok) {
            lineOfFile.emplace(i, exceptions.size());
            exceptions.push_back({K::didNotVerify, f.savedAs, f.cause});
        }
        else if (f.nameProof == NameProof::altered)
            exceptions.push_back({K::nameAltered, f.savedAs, f.landedName});
        else if (f.dup)
            exceptions.push_back({K::duplicate, f.savedAs, {}});
    }
    // Sets files seen against files accounted for, the latter being those listed plus those
    // excluded: 120 seen with 100 listed and 18 excluded reads 120 against 118.
    if (data.censusReconciles && !*data.censusReconciles && data.census)
        exceptions.push_back({K::censusMismatch, {}, {}, data.census->filesSeen,
                              qint64(data.files.size()) + qint64(data.census->excluded.size())});
    if (data.census) {
        for (const QString& folder : data.census->unreadable)
            exceptions.push_back({K::notRead, folder, {}});
        for (const QString& take : data.census->rewrapFailed)
            exceptions.push_back({K::notRewrapped, take, {}});
    }
    for (const FamilySplitRecord& split : data.familySplits) {
        QStringList missing;
        for (const QString& m : split.missing)
            missing << m;
        exceptions.push_back({K::familySplit, split.delivered.empty() ? QString() : split.delivered.front(),
                              missing.join(QStringLiteral(", "))});
    }
    for (const SidecarRecord& s : data.sidecarFindings)
        exceptions.push_back({K::sidecarMismatch, s.sidecar, s.references});
    if (data.treeVerify) {
        for (const auto& issue : data.treeVerify->pathIssues) {
            // A copy that went since it was verified is already a line of its
            // own: the tree's word joins it.
            const auto named = issue.stored.isEmpty() ? names.find(issue.intended) : std::nullopt;
            if (const auto line = named ? lineOfFile.find(*named) : lineOfFile.end();
                line != lineOfFile.end() && data.files[*named].changedSince) {
                // The reference is used before anything more is pushed; growing the vector would
                // leave it dangling.
                ReportException& own = exceptions[line->second];
                const ReportException tree{K::pathAltered, issue.intended, issue.stored};
                own.b = own.b.isEmpty() ? tree.detail() : own.b + QStringLiteral(" · ") + tree.detail();
                continue;
            }
            exceptions.push_back({K::pathAltered, issue.intended, issue.stored});
        }
        for (const QString& extra : data.treeVerify->extras)
            exceptions.push_back({K::unexpectedFile, extra, {}});
        // One line with a count stands for all the empty folders.
        if (!data.treeVerify->emptySourceFolders.empty())
            exceptions.push_back({K::emptyFolders, {}, {}, qint64(data.treeVerify->emptySourceFolders.size())});
    }
    return exceptions;
}

// WHERE IT WENT: each drive, and whether its papers are still owed.
std::vector<DriveFacts> wentToOf(const ReportData& data)
{
    std::vector<DriveFacts> wentTo;
    for (const ReportDestination& d : data.destinations) {
        wentTo.push_back(driveFacts(d, data));
        // Matched by drive name, so names in papersOwedTo must be spelt as on the destination.
        wentTo.back().papersOwed =
            std::find(data.papersOwedTo.begin(), data.papersOwedTo.end(), d.name) != data.papersOwedTo.end();
    }
    return wentTo;
}

// WHAT HAPPENED: the run's times and its tally of files and names.
void fillRunFacts(RunFacts& r, const ReportData& data)
{
    if (data.startedAt)
        r.started = Fact<QDateTime>::of(*data.startedAt);
    if (data.finishedAt)
        r.finished = Fact<QDateTime>::of(*data.finishedAt);
    if (const auto d = data.durationText())
        r.durationText = TextFact::of(*d);
    // A speed of zero means none was measured and stays "not available".
    if (data.avgMBs > 0)
        r.avgMBs = Fact<double>::of(data.avgMBs);
    for (const ReportFile& f : data.files) {
        ++r.total;
        if (f.ok)
            ++r.verified;
        else
            ++r.mismatches;
        // What the run did stays told of a copy changed on its drive since.
        if (!f.verifiedByRun())
            continue;
        // These counters follow verifiedByRun() and not f.ok, so a file counted as a mismatch
        // above can still be counted as copied, and their sum need not equal verified.
        ++(f.alreadyPresent ? r.filesAlreadyPresent : r.filesCopied);
        if (f.nameProof == NameProof::altered)
            ++r.namesAltered;
        if (f.nameProof == NameProof::unchecked)
            ++r.namesUnchecked;
        // An altered name counts even when its stem is unchanged, so namesChanged is at least
        // namesAltered.
        if (f.nameProof == NameProof::altered || deliveredUnderNewName(f))
            ++r.namesChanged;
    }
    r.doubleChecked = data.doubleChecked;
    r.essenceVerify = data.essenceVerify;
}

// The facts the papers print as the run gave them.
void fillRecordFacts(ReportDocument& doc, const ReportData& data)
{
    doc.reportNo = data.reportNo;
    doc.dateText = data.dateText;
    doc.machine = data.machine;
    doc.seal = data.seal;
    doc.appVersion = data.appVersion;
    // build() passes its corrected copy, so this is the supported verdict and not necessarily the
    // one the run reported.
    doc.verdict = data.verdict;
    doc.refusedTakes = data.refusedTakesHolding;
    doc.hashKind = data.deliveryHash;
    doc.mhlFiled = data.mhlFiled;
    doc.copiesCount = data.copiesCount;
    doc.physicalDriveCount = data.physicalDriveCount;
    doc.driveCount = qint64(data.destinations.size());
    // The dash here and "Untitled" below are placeholders for an empty field, so they are reported
    // as not provided instead of being printed as names.
    doc.client = data.client == QStringLiteral("—") ? TextFact::notProvided() : Facts::ifProvided(data.client);
    doc.project = data.project == QStringLiteral("Untitled") ? TextFact::notProvided() : Facts::ifProvided(data.project);
    doc.namingPattern = Facts::ifAvailable(data.namingPattern);
    doc.flatFiles = data.files;
    doc.treeVerify = data.treeVerify;
    doc.screening = data.screening;
    doc.qcDeferred = data.qcDeferred;
    doc.sourceCensus = data.census;
    doc.pickupAlready = data.pickupAlready;
    doc.pickupSessions = data.pickupSessions;
    doc.pickupLastSeen = data.pickupLastSeen;
    doc.unknownFormatNote = data.unknownFormatNote;
    doc.cardHealthNote = data.cardHealthNote;
    doc.dupNote = data.dupNote;
    doc.sourceGB = data.sourceGB;
    doc.thumbs = data.thumbs;
}

} // namespace

ReportDocument ReportDocument::build(const ReportData& source, const QTimeZone& zone)
{
    // Works on a copy so the verdict can be replaced without touching the caller's facts.
    // Everything after takes data, not source; reading source again could bring back a clearance
    // the lines do not support.
    ReportData data = source;
    data.verdict = supportedVerdict(source);

    ReportDocument doc;
    // Also fills doc.supportingFiles through the reference. The families feed the folders, and the
    // folders must exist before fillCardFacts counts them.
    const std::vector<std::vector<ReportFile>> families = gatherFamilies(data, doc.supportingFiles);
    doc.folders = foldersOf(families, data);
    doc.exceptions = exceptionsOf(data);
    doc.wentTo = wentToOf(data);
    fillCardFacts(doc.cameIn, data, doc.folders, zone);
    fillRunFacts(doc.happened, data);
    fillRecordFacts(doc, data);
    doc.verdictNote = makeVerdictNote(data);
    doc.sizeNote = makeSizeNote(data);
    return doc;
}

// The first case that applies gives the whole note, so the order is a ranking: clear, failing
// card, full drive, stated causes, unrecognised format, failures without a cause, refused takes,
// and last a general sentence. It trusts data.verdict as given, so a direct caller should pass a
// supported one.
QString ReportDocument::makeVerdictNote(const ReportData& data)
{
    if (letsCardGo(data.verdict)) {
        if (data.essenceVerify)
            return QStringLiteral("Every clip verified by essence — every encoded frame matches the source.");
        if (!data.namingPattern.isEmpty())
            return QStringLiteral("Every clip verified byte-for-byte · every original name recorded beside its new one.");
        return QStringLiteral("Every clip verified byte-for-byte on every destination.");
    }
    if (!data.cardHealthNote.isEmpty())
        return data.cardHealthNote
            + QStringLiteral(" Every copy matched the card on the first read, but a second read differed — don't format "
                             "the card. Copy again to fresh media and check the footage.");
    if (const auto full = data.firstFullDestination()) {
        const qsizetype count = qsizetype(data.destinations.size());
        QString lead;
        // With a single destination there is no other drive to speak of, and the lead stays empty.
        // Two drives give "The other destination holds", three "The other destinations hold".
        if (count >= 2) {
            if (full->othersHold)
                lead = QStringLiteral("The other destination") + (count == 2 ? QStringLiteral(" holds") : QStringLiteral("s hold"))
                    + QStringLiteral(" every missed file, verified. ");
            else
                lead = QStringLiteral("Check the other destination") + (count >= 3 ? QStringLiteral("s") : QString())
                    + QStringLiteral(" — not every missed file is verified elsewhere. ");
        }
        const qint64 missed = std::max<qint64>(0, full->total - full->verified);
        // The arg() calls bind to the last literal only, so a percent sign in the drive's name is
        // not taken as a placeholder. The name is cut at its first space: "Shuttle 2" with 37 of
        // 40 verified reads "Shuttle ran out of room — 3 clips did not fit".
        return lead + full->name.section(QChar(' '), 0, 0) + QStringLiteral(" ran out of room — %1 clip%2 did not fit. Make room, then re-run.")
                                                              .arg(missed)
                                                              .arg(full->total - full->verified == 1 ? QString() : QStringLiteral("s"));
    }
    const QString lower = RunVerdictWords::keepWord(data.sourceIsCard).toLower();
    const QString capital = lower.left(1).toUpper() + lower.mid(1);
    // The set drops repeated causes and puts them in text order, so the sentence does not depend
    // on the order of the files.
    std::set<QString> causes;
    bool anyFailed = false;
    for (const ReportFile& f : data.files) {
        if (f.ok)
            continue;
        anyFailed = true;
        if (!f.cause.isEmpty())
            causes.insert(f.cause);
    }
    if (!causes.empty()) {
        QStringList list(causes.begin(), causes.end());
        return list.join(QStringLiteral(" · ")) + QStringLiteral(" — ") + lower + QStringLiteral("; re-run or copy as-is.");
    }
    if (data.verdict == RunVerdict::formatNotRecognized)
        return QStringLiteral("Every file was copied byte-for-byte and verified — but this format isn't in Tolvane's "
                              "library, so it can't confirm it found everything. Open the copies in your editing app; ")
            + lower + QStringLiteral(" until your edit is safe.");
    // Reached when files failed but none gave a cause.
    if (anyFailed)
        return QStringLiteral("Some files did not verify. ") + capital + QStringLiteral("; re-run or copy as-is.");
    if (data.verdict == RunVerdict::didNotVerify && data.refusedTakesHolding > 0)
        return QStringLiteral("Every file verified, but ")
            + RunVerdictWords::takesAsOriginals(data.refusedTakesHolding).toLower()
            + QStringLiteral(" — see the lines below. ") + capital + QStringLiteral(".");
    return QStringLiteral("The clearance is withheld — see the flagged lines below. ") + capital + QStringLiteral(".");
}

QString ReportDocument::makeSizeNote(const ReportData& data)
{
    const double total = data.totalGB();
    // The note explains a shortfall, so it needs a clear verdict on an essence run and a total
    // under 98% of the source: for a 64 GB source the limit is 62.72, so 60 gets the note and 63
    // does not. The negated comparisons also turn away a NaN, which would slip past their plain
    // opposites.
    if (!data.essenceVerify || !letsCardGo(data.verdict) || !(data.sourceGB > 1) || !(total > 0.5)
        || !(total < data.sourceGB * 0.98))
        return {};
    return QStringLiteral("These files total ") + SizeText::text(total) + QStringLiteral(" from a ")
        + SizeText::text(data.sourceGB)
        + QStringLiteral(" card — smaller because the camera's packaging was removed, not because anything was left behind.");
}

} // namespace tolvane
