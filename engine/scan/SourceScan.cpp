/*
 * Turns a card, a folder or a loose drop into a SourceCard. The card scan walks one root and then
 * adds volume facts and a camera name. The drop scan walks each dropped item, gives every file a
 * path relative to the drop, removes clutter and duplicates, and works out which empty folders to
 * recreate. Both feed their files to a Tally, sort it and copy it into the card. The caller can
 * stop either walk through keepGoing, and a stopped walk still yields a card from what was found
 * so far.
 */
#include "scan/SourceScan.h"

#include "foundation/FileClassifier.h"
#include "foundation/FileDate.h"
#include "foundation/FolderListing.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "foundation/VolumeFacts.h"
#include "recognition/CameraDetect.h"
#include "recognition/ExifReader.h"
#include "recognition/FFprobe.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <set>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace tolvane {
namespace {

constexpr double bytesPerGB = 1e9;


// Copies the facts that a scan needs. An empty format name leaves formatDescription unset, so the
// card's identity gets no blank entry.
std::optional<ScanVolume> systemVolume(const QString& path)
{
    auto facts = VolumeFactsReader::system().facts(path);
    if (!facts)
        return std::nullopt;
    ScanVolume volume;
    volume.volumePath = facts->mountPoint();
    volume.uuid = facts->uuid;
    volume.totalBytes = facts->totalBytes;
    if (!facts->formatName.isEmpty())
        volume.formatDescription = facts->formatName;
    volume.removable = facts->removable;
    return volume;
}

// Everything the scans count, shared by the card walk and the drop walk.
struct Tally {
    std::vector<WalkedFile> walked;
    std::vector<MediaClip> clips, imageClips, audioClips;
    QStringList imageURLs;
    qint64 imageCount = 0, audioCount = 0, otherCount = 0, srtCount = 0;
    qint64 imageBytes = 0, audioBytes = 0, otherBytes = 0;

    void add(const QString& path, const QString& rel, qint64 size)
    {
        const FileRole role = FileClassifier::classify(path);
        const bool media = role == FileRole::video || role == FileRole::image || role == FileRole::audio;
        // The raw size is kept here, so a walked file can carry -1 when its size could not be
        // read. The date is read for picture, video and sound files alone.
        walked.push_back(WalkedFile{rel, path, size, role, media ? readFileDate(path) : std::nullopt});
        // An unreadable size of -1 counts as nothing in the sums instead of lowering them.
        const qint64 counted = std::max<qint64>(size, 0);
        // A lambda, so that the clip with its id and date is built just for files that enter a
        // list. 250,000,000 bytes become 0.25 GB.
        const auto clip = [&] {
            return MediaClip{QUuid::createUuid(), PathText::lastComponent(path), double(counted) / bytesPerGB, path,
                             readFileDate(path)};
        };
        switch (role) {
        case FileRole::video:
            clips.push_back(clip());
            break;
        case FileRole::image:
            imageCount += 1;
            imageBytes += counted;
            // The cap limits the lists and not the counts: imageCount and imageBytes go on
            // growing. The images kept are the first in walking order, not the first by name.
            if (imageURLs.size() < SourceScan::listCap) {
                imageURLs.append(path);
                imageClips.push_back(clip());
            }
            break;
        case FileRole::audio:
            audioCount += 1;
            audioBytes += counted;
            // Sound counts among the other files as well, while its bytes go to audioBytes alone.
            otherCount += 1;
            if (qint64(audioClips.size()) < SourceScan::listCap)
                audioClips.push_back(clip());
            break;
        default:
            // A subtitle file is counted in srtCount and again as an other file.
            if (TextRules::lower(PathText::extension(path)) == QStringLiteral("srt"))
                srtCount += 1;
            otherCount += 1;
            otherBytes += counted;
            break;
        }
    }

    // The sort is stable, so clips of the same name from different folders keep their walking
    // order. imageURLs is left as walked, so after this its positions no longer match those of
    // imageClips.
    void sortClips()
    {
        const auto byName = [](const MediaClip& a, const MediaClip& b) { return TextRules::finderLess(a.name, b.name); };
        std::stable_sort(clips.begin(), clips.end(), byName);
        std::stable_sort(imageClips.begin(), imageClips.end(), byName);
    }

    // Leaves card.clips alone; both scans set it themselves.
    void fill(SourceCard& card) const
    {
        card.walked = walked;
        card.imageCount = imageCount;
        card.imageURLs = imageURLs;
        card.imageClips = imageClips;
        card.imageGB = double(imageBytes) / bytesPerGB;
        card.audioCount = audioCount;
        card.audioClips = audioClips;
        card.audioGB = double(audioBytes) / bytesPerGB;
        card.otherCount = otherCount;
        card.otherGB = double(otherBytes) / bytesPerGB;
        card.srtCount = srtCount;
    }
};

// Reports on the link itself and not on its target, which is how the walks recognise symbolic
// links and pass them over.
bool lstatOf(const QString& path, struct stat* st) { return ::lstat(PathText::native(path).constData(), st) == 0; }

QString resolvedPath(const QString& path) { return PathText::resolvingSymlinks(path); }

// The card walk: depth first in the folder's own order, symbolic links never
// followed, clutter folders not entered. Returns false when keepGoing stopped it.
// A partly filled environment still lists folders.
Result<QStringList> listFolder(const ScanEnvironment& env, const QString& folder)
{
    return env.listFolder ? env.listFolder(folder) : FolderListing::names(folder);
}

// Calls accept for each regular file with its full path, its path below the root and its size.
// relPrefix is empty at the root, so that relative paths do not begin with a slash.
bool walkCard(const QString& folder, const QString& relPrefix, const ScanEnvironment& env,
              const SourceScan::KeepGoing& keepGoing, const std::function<void(const QString&, const QString&, qint64)>& accept)
{
    auto names = listFolder(env, folder);
    if (!names)
        return true; // unreadable folders are passed over silently
    for (const QString& name : *names) {
        // Asked before each entry. A false return passes up through all levels of the recursion,
        // so no sibling folder is begun after a stop.
        if (keepGoing && !keepGoing())
            return false;
        if (SourceScan::isClutterComponent(name))
            continue;
        const QString path = PathText::appending(folder, name);
        const QString rel = relPrefix.isEmpty() ? name : relPrefix + QLatin1Char('/') + name;
        struct stat st {};
        // An entry can vanish between the listing and this call; it is passed over.
        if (!lstatOf(path, &st))
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (!walkCard(path, rel, env, keepGoing, accept))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            accept(path, rel, qint64(st.st_size));
        }
    }
    return true;
}

// Decimal units, rounded to whole numbers: 64,000,000,000 bytes on a card read "64 GB card",
// 512,000,000 read "512 MB card", and 2,000,000,000,000 on a drive read "2 TB drive".
QString capacityWord(qint64 totalBytes, bool card)
{
    const double gb = double(totalBytes) / bytesPerGB;
    const QString noun = card ? QStringLiteral("card") : QStringLiteral("drive");
    // A card under a gigabyte is told in megabytes, never as "0 GB".
    if (gb < 1)
        return QString::asprintf("%.0f MB ", gb * 1000) + noun;
    if (gb < 1000)
        return QString::asprintf("%.0f GB ", gb) + noun;
    return QString::asprintf("%.0f TB ", gb / 1000) + noun;
}

// Looks for a camera name in the clips' sidecar files and in the clips themselves. Sidecars are
// sought for the first 4 clips and at most 24 clips are added, so no more than 32 files are handed
// over however full the card is. The clips should already be sorted, since the first ones are
// taken.
std::optional<QString> cameraNameFromFiles(const std::vector<MediaClip>& clips, const ScanEnvironment& env)
{
    QStringList files;
    const auto existing = [](const QString& path) {
        struct stat st {};
        return lstatOf(path, &st) && S_ISREG(st.st_mode);
    };
    for (size_t i = 0; i < std::min<size_t>(4, clips.size()); ++i) {
        const QString url = clips[i].sourceURL.value_or(QString());
        const QString folder = PathText::deletingLastComponent(url);
        const QString stem = PathText::deletingExtension(PathText::lastComponent(url));
        // For /v/A/C0001.MP4 the two places tried are /v/A/C0001M01.XML and /v/CLIP/C0001.XML.
        // Only regular files that exist are added.
        const QString m01 = PathText::appending(folder, stem + QStringLiteral("M01.XML"));
        if (existing(m01))
            files.append(m01);
        const QString clipXml = PathText::appending(
            PathText::appending(PathText::deletingLastComponent(folder), QStringLiteral("CLIP")), stem + QStringLiteral(".XML"));
        if (existing(clipXml))
            files.append(clipXml);
    }
    for (size_t i = 0; i < std::min<size_t>(24, clips.size()); ++i)
        files.append(clips[i].sourceURL.value_or(QString()));
    if (!env.cameraIdentities)
        return std::nullopt;
    // The first identity with a model wins; one without a model is passed over.
    for (const CameraIdentity& identity : env.cameraIdentities(files))
        if (identity.model)
            return identity.displayName();
    return std::nullopt;
}

} // namespace

// Connects the format probe to the real readers: ffprobe for its JSON, and Exif for a still's
// make, model and serial number. A still without readable Exif gives no tags at all instead of
// empty ones.
FormatProbeTools standardProbeTools()
{
    FormatProbeTools tools;
    tools.probe = [](const QString& path) { return FFprobe::probeJSON(path); };
    tools.stillTags = [](const QString& path) -> std::optional<StillCameraTags> {
        auto facts = ExifReader::fromFile(path);
        if (!facts)
            return std::nullopt;
        return StillCameraTags{facts->make, facts->model, facts->bodySerialNumber};
    };
    return tools;
}

ScanEnvironment ScanEnvironment::standard()
{
    ScanEnvironment env;
    env.volume = systemVolume;
    env.cameraIdentities = [](const QStringList& files) {
        return FormatProbe::cameraIdentities(files, standardProbeTools());
    };
    env.listFolder = FolderListing::names;
    return env;
}

namespace SourceScan {

const QStringList& osClutterNames()
{
    static const QStringList names{
        QStringLiteral(".DS_Store"),        QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".fseventsd"),       QStringLiteral(".Trashes"),
        QStringLiteral(".TemporaryItems"),  QStringLiteral(".DocumentRevisions-V100"),
        QStringLiteral(".apdisk"),          QStringLiteral(".VolumeIcon.icns"),
        QStringLiteral(".com.apple.timemachine.donotpresent"), QStringLiteral(".PKInstallSandboxManager")};
    return names;
}

bool isClutterComponent(const QString& component)
{
    // The explicit view selects the other overload. Passing the QString itself would call this
    // function again without end.
    return isClutterComponent(QStringView(component));
}

bool isClutterComponent(QStringView component)
{
    // Every folder and file of a card is asked about, most of them names no
    // clutter starts with: those are told apart by their first character
    // alone, where the list was searched name by name for each.
    static const QString clutterStarts = [] {
        // The dot is put in by hand because the "._" test below depends on it, whatever names the
        // list holds.
        QString starts = QStringLiteral(".");
        for (const QString& name : osClutterNames())
            if (!name.isEmpty() && !starts.contains(name.front()))
                starts += name.front();
        return starts;
    }();
    // The empty test comes first because front() needs at least one character. "DCIM" ends here,
    // while ".hidden" goes on to the full comparison and is not found there.
    if (component.isEmpty() || !clutterStarts.contains(component.front()))
        return false;
    // "._IMG.MP4" is caught by its prefix. The listed names must match exactly, including their
    // case.
    return component.startsWith(u"._") || osClutterNames().contains(component);
}

// One clutter component anywhere is enough: ".Trashes/501/a.mp4" is clutter although its file name
// is not.
bool isClutterPath(const QString& rel)
{
    const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(), [](const QString& part) { return isClutterComponent(part); });
}

// The order of the steps matters: the clips are sorted before the camera name is sought in the
// first of them, and the volume is compared with the root before the shape, identity and card id
// are chosen.
SourceCard scan(const QString& root, const Progress& progress, const KeepGoing& keepGoing, const ScanEnvironment& env)
{
    QElapsedTimer walkTimer;
    walkTimer.start();
    Tally tally;
    qint64 accepted = 0;
    walkCard(root, QString(), env, keepGoing, [&](const QString& path, const QString& rel, qint64 size) {
        accepted += 1;
        // Progress comes at every multiple of progressEvery, so the last files of a walk may go
        // unreported.
        if (accepted % progressEvery == 0 && progress)
            progress(accepted);
        tally.add(path, rel, size);
    });
    tally.sortClips();
    const double walkSeconds = double(walkTimer.nsecsElapsed()) / 1e9;

    // Volume facts.
    std::optional<ScanVolume> volume = env.volume ? env.volume(root) : std::nullopt;
    // Both paths are resolved, so a root reached through a symbolic link still matches its mount
    // point. A true value also means that volume is set, which the dereferences further down rely
    // on.
    const bool volumeRoot = volume && resolvedPath(volume->volumePath) == resolvedPath(root);
    std::optional<QString> provisionalID;
    // A folder inside a volume that is recognised as a camera's borrows that volume's uuid as its
    // card id, though it keeps the shape of a folder.
    if (!volumeRoot && volume && !volume->volumePath.isEmpty()) {
        if (CameraDetect::detect(volume->volumePath, false).label != CameraDetect::unknownLabel())
            provisionalID = volume->uuid;
    }

    // Camera.
    QElapsedTimer cameraTimer;
    cameraTimer.start();
    const CameraProfile profile = CameraDetect::detect(root, true);
    std::optional<QString> cameraName = profile.makeModel;
    // Looking into the files is the fallback, used when the folder structure gave no make and
    // model.
    if (!cameraName && !tally.clips.empty())
        cameraName = cameraNameFromFiles(tally.clips, env);
    const double cameraSeconds = double(cameraTimer.nsecsElapsed()) / 1e9;

    SourceCard card;
    card.name = TextRules::upper(PathText::lastComponent(root));
    card.clips = tally.clips;
    card.rootURL = root;
    card.seatedRoot = resolvedPath(root);
    card.shape = volumeRoot ? SourceShape::card : SourceShape::folder;
    tally.fill(card);

    const bool generic = !profile.isRecognized();
    // The most exact name available comes first: the camera's name, then the unknown label for an
    // unrecognised source, otherwise the profile's label.
    card.identity.append(cameraName ? *cameraName : generic ? CameraDetect::unknownLabel() : profile.label);
    if (!volumeRoot) {
        card.isCameraMedia = false;
    } else {
        // A volume that does not say whether it is removable counts as fixed.
        const bool removable = volume->removable.value_or(false);
        const bool foundMedia = !tally.clips.empty() || tally.imageCount > 0 || tally.audioCount > 0;
        // A recognised camera structure is enough by itself. An unrecognised volume must be
        // removable and also carry the DCIM label or hold some media: a stick with one photo
        // passes, a fixed disk with the same photo does not.
        card.isCameraMedia = !generic || (removable && (profile.label == CameraDetect::dcimCardLabel() || foundMedia));
        // The size is left out when unknown or zero. sourceWord() is asked after shape and
        // isCameraMedia have been filled in.
        if (volume->totalBytes && *volume->totalBytes >= 1)
            card.identity.append(capacityWord(*volume->totalBytes, card.sourceWord() == QStringLiteral("CARD")));
        if (volume->formatDescription)
            card.identity.append(*volume->formatDescription);
    }
    card.cardID = volumeRoot ? volume->uuid : provisionalID;
    card.cameraName = cameraName;
    // The walking time includes the sorting. The volume lookup between the two timers is in
    // neither figure.
    card.scanTiming = ScanTiming{walkSeconds, cameraSeconds};
    return card;
}

// Gives the deepest candidates with no file beneath them. Creating those creates their parents as
// well, so the parents are left out.
QStringList emptyFolders(const QStringList& candidates, const QStringList& fileRels)
{
    QSet<QString> ancestors;
    for (const QString& rel : fileRels) {
        const QStringList parts = rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Starts below the full length to leave out the file itself: "Trip/A/b.mp4" marks "Trip/A"
        // and "Trip" as holding files.
        for (qsizetype k = parts.size() - 1; k >= 1; --k)
            ancestors.insert(parts.mid(0, k).join(QLatin1Char('/')));
    }
    std::set<QString> empty;
    for (const QString& c : candidates)
        if (!ancestors.contains(c))
            empty.insert(c);
    std::vector<QString> deepest;
    for (const QString& c : empty) {
        // The slash keeps "Trip/B2" from passing for a child of "Trip/B". With "Trip/B" and
        // "Trip/B/C" both empty, just "Trip/B/C" is kept.
        const QString below = c + QLatin1Char('/');
        if (std::none_of(empty.begin(), empty.end(), [&](const QString& o) { return o.startsWith(below); }))
            deepest.push_back(c);
    }
    // Folder paths to create go in plain code-point order of their NFC form.
    std::sort(deepest.begin(), deepest.end(), [](const QString& a, const QString& b) {
        // Compared as UCS-4 because QString orders by UTF-16 units, where a character above
        // U+FFFF, stored as surrogates, would come before U+FF01.
        return TextRules::nfc(a).toUcs4() < TextRules::nfc(b).toUcs4();
    });
    return QStringList(deepest.begin(), deepest.end());
}

namespace {

// The files dropped, less clutter and the files reached twice.
QStringList withoutClutterOrDuplicates(const QStringList& files, const QHash<QString, QString>& relByPath)
{
    QStringList sourceFiles;
    QSet<QString> seenResolved;
    for (const QString& path : files) {
        // The path within the drop is tested and not the full path, so clutter names above the
        // dropped item do not exclude it.
        if (isClutterPath(relByPath.value(path, PathText::lastComponent(path))))
            continue;
        // Two routes to one file resolve to the same path. The first one met is kept, under the
        // path by which it was dropped.
        const QString resolved = resolvedPath(path);
        if (seenResolved.contains(resolved))
            continue;
        seenResolved.insert(resolved);
        sourceFiles.append(path);
    }
    return sourceFiles;
}

// Empty folders: the deepest folders without files that can still be
// listed; one that cannot is journalled and its parent tried instead.
QStringList droppedEmptyFolders(const QStringList& priorEmptyFolders, const QHash<QString, QString>& folderByRel,
                                const QStringList& unreadable, const QStringList& fileRels, const ScanEnvironment& env)
{
    QSet<QString> candidates(priorEmptyFolders.begin(), priorEmptyFolders.end());
    for (auto it = folderByRel.constBegin(); it != folderByRel.constEnd(); ++it) {
        const QString& rel = it.key();
        // A folder whose contents could not be read is not known to be empty, so neither it nor
        // anything below it becomes a candidate.
        const bool underUnreadable = std::any_of(unreadable.begin(), unreadable.end(), [&](const QString& u) {
            return rel == u || rel.startsWith(u + QLatin1Char('/'));
        });
        if (!underUnreadable)
            candidates.insert(rel);
    }
    QStringList empty;
    // Each further round follows the removal of at least one candidate, so the loop ends. If
    // "Trip/B/C" cannot be listed it is removed, and "Trip/B" may then be the deepest empty folder
    // and is tried next.
    for (;;) {
        empty = emptyFolders(QStringList(candidates.begin(), candidates.end()), fileRels);
        bool allListed = true;
        for (const QString& rel : empty) {
            auto resolved = folderByRel.constFind(rel);
            // An empty folder known from before but not walked this time has no path to test and
            // is kept as it is.
            if (resolved == folderByRel.constEnd())
                continue;
            if (!listFolder(env, *resolved)) {
                TPLog::journal(QStringLiteral("DROP · unreadable folder — not recreated, its files never entered the plan · ")
                               + rel);
                candidates.remove(rel);
                allListed = false;
            }
        }
        if (allListed)
            break;
    }
    return empty;
}

} // namespace

// Relative paths start with the name of the dropped folder, or are the bare file name for a single
// file. priorRels and priorEmptyFolders carry over the places given by an earlier drop. Clutter
// and duplicates are removed after the walk, and the tally, the file list and the empty folders
// all build on that reduced list.
SourceCard scanDrop(const QStringList& urls, const std::map<QString, QString>& priorRels,
                    const QStringList& priorEmptyFolders, const Progress& progress, const KeepGoing& keepGoing,
                    const ScanEnvironment& env)
{
    QStringList files;
    QHash<QString, QString> relByPath;
    QHash<QString, QString> topNameKeys;   // name key -> resolved folder path
    QHash<QString, QString> topNameOfPath; // resolved folder path -> top name
    QHash<QString, QString> folderByRel;   // relative folder path -> resolved path
    QStringList unreadable;
    bool stopped = false;

    const auto takeFile = [&](const QString& path, const QString& rel) {
        files.append(path);
        relByPath.insert(path, rel);
        // Counts files as they are met, before clutter files and duplicates are taken out, so the
        // figure can exceed the final number.
        if (files.size() % progressEvery == 0 && progress)
            progress(files.size());
    };

    // Walks one dropped folder below `folder` (path as dropped), whose
    // resolved path is `resolvedTop`.
    std::function<void(const QString&, const QString&, const QString&)> walkDrop =
        [&](const QString& folder, const QString& resolvedFolder, const QString& relFolder) {
            auto names = listFolder(env, folder);
            if (!names) {
                const QString name = PathText::lastComponent(folder);
                // Clutter folders further down are not entered, so this case concerns a clutter
                // folder that was itself dropped. It is journalled but does not count as
                // unreadable.
                if (isClutterComponent(name)) {
                    TPLog::journal(QStringLiteral("DROP · unreadable OS clutter — excluded by law, verdict untouched · ")
                                   + name + QStringLiteral(" · ") + names.error().message);
                } else {
                    unreadable.append(relFolder);
                    TPLog::journal(QStringLiteral("DROP · unreadable — its files are NOT in the plan · ") + relFolder
                                   + QStringLiteral(" · ") + names.error().message);
                }
                return;
            }
            for (const QString& name : *names) {
                // The flag remembers the stop while the recursion unwinds, and the loop over the
                // dropped items ends on it too.
                if (stopped || (keepGoing && !keepGoing())) {
                    stopped = true;
                    return;
                }
                const QString path = PathText::appending(folder, name);
                const QString rel = relFolder + QLatin1Char('/') + name;
                struct stat st {};
                // Unlike the card walk, a drop records an entry whose facts cannot be read, and
                // the card lists it in unreadableDrops.
                if (!lstatOf(path, &st)) {
                    unreadable.append(rel);
                    TPLog::journal(QStringLiteral("DROP · unreadable file — its metadata could not be read; NOT in the plan · ")
                                   + rel);
                    continue;
                }
                if (S_ISDIR(st.st_mode)) {
                    if (isClutterComponent(name))
                        continue; // clutter folders are never entered
                    // No link is followed below the top folder, so adding the name to the resolved
                    // parent is enough and nothing needs resolving again.
                    const QString resolved = PathText::appending(resolvedFolder, name);
                    // Entered before the walk, so that a folder in which no file is found is still
                    // known as a candidate for the empty folders.
                    folderByRel.insert(rel, resolved);
                    walkDrop(path, resolved, rel);
                    if (stopped)
                        return;
                } else if (S_ISREG(st.st_mode)) {
                    takeFile(path, rel);
                }
                // Symbolic links, FIFOs and devices are passed over.
            }
        };

    for (const QString& url : urls) {
        if (stopped || (keepGoing && !keepGoing()))
            break;
        struct stat st {};
        // Follows links, so a dropped link to a file or folder is taken, whereas links found
        // inside a folder are passed over.
        if (::stat(PathText::native(url).constData(), &st) != 0)
            continue; // gone: passed over without a word
        if (S_ISREG(st.st_mode)) {
            auto prior = priorRels.find(url);
            takeFile(url, prior != priorRels.end() ? prior->second : PathText::lastComponent(url));
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        const QString resolved = resolvedPath(url);
        // The same folder dropped twice, even through a link, resolves to one path and keeps its
        // first top name.
        QString top = topNameOfPath.value(resolved);
        if (top.isEmpty()) {
            const QString base = PathText::lastComponent(url);
            top = base;
            // Two different folders of the same name must not merge: after /A/DCIM has taken
            // "DCIM", /B/DCIM becomes "DCIM 2". The names are compared by their nameKey.
            for (int n = 2;; ++n) {
                auto owner = topNameKeys.constFind(TextRules::nameKey(top));
                if (owner == topNameKeys.constEnd() || *owner == resolved)
                    break;
                top = base + QLatin1Char(' ') + QString::number(n);
            }
            topNameKeys.insert(TextRules::nameKey(top), resolved);
            topNameOfPath.insert(resolved, top);
        }
        folderByRel.insert(top, resolved);
        walkDrop(url, resolved, top);
    }

    const QStringList sourceFiles = withoutClutterOrDuplicates(files, relByPath);

    Tally tally;
    for (const QString& path : sourceFiles) {
        struct stat st {};
        // A file that has vanished since the walk gets -1, which the tally keeps in the walked
        // entry and adds to the sums as 0.
        const qint64 size = ::stat(PathText::native(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
        tally.add(path, relByPath.value(path, PathText::lastComponent(path)), size);
    }
    tally.sortClips();

    SourceCard card;
    card.shape = SourceShape::files;
    card.isCameraMedia = false;
    card.clips = tally.clips;
    tally.fill(card);
    card.sourceFiles = sourceFiles;
    QStringList fileRels;
    for (const QString& path : sourceFiles) {
        card.sourceRels[path] = relByPath.value(path);
        fileRels.append(relByPath.value(path));
    }
    // The first file's parent folder names the card, so /V/Trip/a.mp4 gives "TRIP".
    card.name = sourceFiles.isEmpty()
        ? QStringLiteral("SELECTION")
        : TextRules::upper(PathText::lastComponent(PathText::deletingLastComponent(sourceFiles.first())));
    card.identity = {sourceFiles.size() == 1 ? QStringLiteral("1 file")
                                             : QString::number(sourceFiles.size()) + QStringLiteral(" files")};
    card.unreadableDrops = unreadable;

    card.emptyFolderRels = droppedEmptyFolders(priorEmptyFolders, folderByRel, unreadable, fileRels, env);

    if (!sourceFiles.isEmpty()) {
        const QString first = sourceFiles.first();
        auto rel = relByPath.constFind(first);
        if (rel != relByPath.constEnd()) {
            QString folder = first;
            // Climbs one level for each component of the relative path to reach the folder that
            // the drop came from. /V/X/Trip/DCIM/a.mp4 with "Trip/DCIM/a.mp4" climbs three levels
            // to /V/X and gives "X".
            for (qsizetype i = 0; i < rel->split(QLatin1Char('/'), Qt::SkipEmptyParts).size(); ++i)
                folder = PathText::deletingLastComponent(folder);
            card.dropParentName = PathText::lastComponent(folder);
        }
    }
    for (auto& walked : card.walked)
        walked.rel = relByPath.value(walked.url, PathText::lastComponent(walked.url));
    return card;
}

} // namespace SourceScan

} // namespace tolvane
