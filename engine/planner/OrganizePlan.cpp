#include "planner/OffloadPlanner.h"

#include "foundation/FileClassifier.h"
#include "foundation/FileDate.h"
#include "foundation/PathText.h"
#include "foundation/UuidText.h"
#include "foundation/TextRules.h"
#include "naming/RenamerModel.h"
#include "naming/ShotNumbers.h"
#include "rewrap/SpanDetector.h"

#include <algorithm>
#include <utility>

namespace tolvane::OffloadPlanner {

namespace {

const QString videoWord = QStringLiteral("Video");
const QString audioWord = QStringLiteral("Audio");
const QString stillsWord = QStringLiteral("Stills");
const QString rawStillsWord = QStringLiteral("Stills-RAW");
const QString otherStillsWord = QStringLiteral("Stills-JPEG");
const QString cameraDataWord = QStringLiteral("Camera Data");
const QString proxyFolderWord = QStringLiteral("SUB/");

bool foldEqual(const QString& a, const QString& b)
{
    return TextRules::letterDigitFold(a) == TextRules::letterDigitFold(b);
}

QString dotted(QStringView extension)
{
    if (extension.isEmpty())
        return {};
    QString text;
    text.reserve(1 + extension.size());
    text += u'.';
    text += extension;
    return text;
}

bool isRawExtension(QStringView extension)
{
    return FileClassifier::rawImageExtensions().contains(TextRules::lower(extension.toString()));
}

MediaClip clipOf(const SurveyEntry& entry)
{
    // The id names a file only when its own name cannot: a card's names
    // always can, and a random id per file costs the processor's generator.
    const QString name = PathText::lastComponent(entry.url);
    MediaClip clip{PathText::isSafeComponent(name) ? QUuid() : QUuid::createUuid()};
    clip.name = name;
    clip.sizeGB = double(entry.size) / 1e9;
    clip.sourceURL = entry.url;
    // The walk read the date with the entry; a second look at the card per
    // file costs a stat each, which at 100,000 files is much of the plan.
    clip.date = entry.date ? entry.date : readFileDate(entry.url);
    return clip;
}

struct CardFolder {
    QString prefix;
    bool includeScheme = true;
};

CardFolder chooseCardFolder(const QString& driveName, const RenamerModel& renamer, const RenamerModel& folderNamer,
                            bool cardFolders, const QString& sourceName)
{
    const QString fullScheme = renamer.schemeFolderName({});
    const bool driveIsClient =
        !driveName.isEmpty() && !renamer.client().isEmpty() && foldEqual(driveName, renamer.client());
    const QString schemeNoDate = renamer.schemeFolderName({TokenKind::date});
    const bool beginsWithScheme = !schemeNoDate.isEmpty() && !driveName.isEmpty()
        && TextRules::letterDigitFold(driveName).startsWith(TextRules::letterDigitFold(schemeNoDate));
    const auto cardFolderName = [&]() {
        const QString name = safeRelativePath(folderNamer.cardFolderName(sourceName, driveIsClient));
        return name.isEmpty() ? QString() : name + u'/';
    };

    bool hasCardFolder = false;
    bool driveIsProject = false;
    if (driveName.isEmpty()) {
        hasCardFolder = cardFolders;
    } else if (!fullScheme.isEmpty() && foldEqual(fullScheme, driveName)) {
        driveIsProject = true;
    } else if (!renamer.project().isEmpty() && foldEqual(renamer.project(), driveName)) {
        driveIsProject = true;
    } else if (cardFolders && !beginsWithScheme) {
        hasCardFolder = true;
    } else {
        driveIsProject = cardFolders || beginsWithScheme;
    }
    CardFolder result;
    if (hasCardFolder)
        result.prefix = cardFolderName();
    result.includeScheme = result.prefix.isEmpty() && !driveIsProject;
    return result;
}

// A take the camera split into parts is numbered as one run of numbers, in
// playback order, from where its earliest part falls: another take shot
// between two chapters by the clock, or named between them when the clock
// ties, never takes a number inside it.
void keepTakesTogether(const std::vector<SurveyEntry>& entries, const std::vector<qsizetype>& recordOf,
                       std::vector<qint64>& numbers)
{
    QStringList candidates;
    QHash<QString, size_t> entryOfURL;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].role != FileRole::video || recordOf[i] < 0 || !SpanDetector::mayBeSpanned(entries[i].url))
            continue;
        candidates.append(entries[i].url);
        entryOfURL.insert(entries[i].url, i);
    }
    if (candidates.size() < 2)
        return;
    std::vector<std::vector<qint64>> takes; // each split take's numbers, in playback order
    for (const LogicalClip& take : SpanDetector::detect(candidates)) {
        if (!take.isSpanned())
            continue;
        std::vector<qint64> parts;
        for (const QString& part : take.parts) {
            const auto entry = entryOfURL.constFind(part);
            if (entry != entryOfURL.constEnd())
                parts.push_back(numbers[size_t(recordOf[*entry])]);
        }
        if (parts.size() > 1)
            takes.push_back(std::move(parts));
    }
    if (takes.empty() || numbers.empty())
        return;
    const qint64 count = *std::max_element(numbers.begin(), numbers.end()) + 1;
    std::vector<qsizetype> takeOf(size_t(count), -1);
    for (size_t t = 0; t < takes.size(); ++t)
        for (const qint64 number : takes[t])
            takeOf[size_t(number)] = qsizetype(t);
    std::vector<qint64> renumbered(size_t(count), -1);
    qint64 next = 0;
    for (qint64 number = 0; number < count; ++number) {
        if (renumbered[size_t(number)] >= 0)
            continue;
        const qsizetype take = takeOf[size_t(number)];
        if (take < 0) {
            renumbered[size_t(number)] = next++;
            continue;
        }
        for (const qint64 part : takes[size_t(take)])
            if (renumbered[size_t(part)] < 0)
                renumbered[size_t(part)] = next++;
    }
    for (qint64& number : numbers)
        number = renumbered[size_t(number)];
}

} // namespace

QString shotGroupKey(const SurveyEntry& video, const QSet<QString>& imageBases)
{
    const QString base = lowerBase(video.rel);
    return imageBases.contains(base) ? QStringLiteral("i:") + base : QStringLiteral("v:") + video.rel;
}

namespace {

// ---- the plan's folders ----------------------------------------------------------------

// Where a plan's files go below each drive: the card's folder, the role
// folders and the mirror's folder.
struct PlanFolders {
    const RenamerModel& renamer;
    const QString& cardFolderSuffix;
    QString prefix;
    bool includeScheme = true;
    QString mirrorFolder;
    QString videoFolder;
    QString cameraDataFolder;
    // One title per role word for the whole plan: a title can hold the
    // scheme's date, and the planner asks for one with every still.
    QHash<QString, QString> roleFolders;

    PlanFolders(const std::vector<EngineDestination>& destinations, const RenamerModel* folderModel,
                bool useSourceName, const RenamerModel& renamer, bool cardFolders, const QString& sourceName,
                const QString& cardFolderSuffix)
        : renamer(renamer),
          cardFolderSuffix(cardFolderSuffix)
    {
        const QString driveName = !destinations.empty() && destinations.front().volumeURL
            ? PathText::lastComponent(*destinations.front().volumeURL)
            : QString();
        const CardFolder card =
            chooseCardFolder(driveName, renamer, folderModel ? *folderModel : renamer, cardFolders, sourceName);
        prefix = card.prefix;
        includeScheme = card.includeScheme;
        mirrorFolder = (useSourceName && !sourceName.isEmpty() ? sourceName : renamer.cardFolderTitle(false))
            + cardFolderSuffix;
        videoFolder = roleFolder(videoWord);
        cameraDataFolder = prefix + cameraDataWord + u'/' + renamer.cardFolderTitle(true) + cardFolderSuffix + u'/';
    }

    QString roleFolder(const QString& word)
    {
        auto folder = roleFolders.constFind(word);
        if (folder == roleFolders.constEnd())
            folder = roleFolders.insert(word, prefix + renamer.roleFolderTitle(word, includeScheme) + cardFolderSuffix + u'/');
        return *folder;
    }
};

// ---- organize preparation --------------------------------------------------------------

// What the organize mode works out for the card before any file is placed:
// each entry's group, shot number and planned name, the trees kept whole,
// the stills' folders and the audio's plan.
struct OrganizeTables {
    const std::vector<SurveyEntry>& entries;
    // Each entry's lowerBase, worked out once: the steps ask for it several
    // times per file, and on a big card the normalising and the strings it
    // makes were a large part of the plan.
    std::vector<QString>& bases;

    // Each distinct lowerBase numbered once for the card, so the tables that
    // a file reads by its own base are vectors read by that number: hashing
    // the same text again at every step was much of a big card's plan. Keyed
    // by the bases themselves, which outlive it: a copy of each as a key was
    // a count to raise for every file and to lower again, at random, when
    // the plan was done.
    QHash<QStringView, qsizetype> groupOfBase;
    std::vector<qsizetype> groupOf;
    QHash<QString, SuffixSplit> proxyOf; // rel -> (main clip's lowerBase, ending)
    // Each entry's shot number, by its position: a clip's by its rel, a
    // still's by its lowerBase (one rel, one base: one number).
    std::vector<qint64> shotOf;
    QSet<QString> treeBases;
    QSet<QString> treeFolders;
    QSet<QString> treeRels;
    QHash<QString, QString> videoNames; // lowerBase -> planned name without extension
    std::vector<std::optional<QString>> imageNames; // base's number -> planned name without extension
    QHash<QString, QString> videoExtension; // rel -> extension of its planned name
    std::vector<const QString*> stillFolder;        // base's number -> folder word
    AudioPlan audio;

    // Sizes of the card's tables, and which bases a clip or a still has.
    qsizetype videoCount = 0;
    qsizetype imageCount = 0;
    qsizetype baseCount = 0;
    std::vector<char> videoBases;
    std::vector<char> imageBases;

    OrganizeTables(const std::vector<SurveyEntry>& entries, std::vector<QString>& bases)
        : entries(entries),
          bases(bases),
          shotOf(entries.size(), 0)
    {
    }

    size_t indexOf(const SurveyEntry& entry) const { return size_t(&entry - entries.data()); }
    const QString& baseOf(const SurveyEntry& entry) const { return bases[indexOf(entry)]; }
    size_t groupOfEntry(const SurveyEntry& entry) const { return size_t(groupOf[indexOf(entry)]); }

    void prepare(const RenamerModel& renamer, const RenamerModel::FileNamer& namer, ImageHandling imageHandling,
                 PlanFolders& folders)
    {
        numberBases();
        findProxies();
        const qint64 shotCount = numberShots();
        findTrees();
        nameFiles(namer);
        if (imageHandling == ImageHandling::separate)
            sortStills();
        audio = audioPlan(entries, renamer, folders.roleFolder(audioWord), videoNames, shotCount);
    }

    void numberBases()
    {
        // Tables sized once for the card: growing them file by file rehashes
        // every key again at each doubling.
        for (const SurveyEntry& entry : entries) {
            videoCount += entry.role == FileRole::video ? 1 : 0;
            imageCount += entry.role == FileRole::image ? 1 : 0;
        }
        groupOfBase.reserve(qsizetype(entries.size()));
        groupOf.reserve(entries.size());
        for (const QString& base : bases) {
            auto group = groupOfBase.constFind(QStringView(base));
            if (group == groupOfBase.constEnd())
                group = groupOfBase.insert(QStringView(base), groupOfBase.size());
            groupOf.push_back(*group);
        }
        baseCount = groupOfBase.size();
        videoBases.assign(size_t(baseCount), 0);
        imageBases.assign(size_t(baseCount), 0);
        imageNames.resize(size_t(baseCount));
        videoNames.reserve(videoCount);
        videoExtension.reserve(videoCount);
        for (const SurveyEntry& entry : entries) {
            if (entry.role == FileRole::video)
                videoBases[groupOfEntry(entry)] = 1;
            else if (entry.role == FileRole::image)
                imageBases[groupOfEntry(entry)] = 1;
        }
    }

    // A clip's proxy follows the clip it stands for.
    void findProxies()
    {
        for (const SurveyEntry& entry : entries) {
            if (entry.role != FileRole::video)
                continue;
            if (const auto proxy = subProxyKey(entry.rel)) {
                const QString clipKey = lowerBase(proxy->stem);
                const auto clip = groupOfBase.constFind(QStringView(clipKey));
                if (clip != groupOfBase.constEnd() && videoBases[size_t(*clip)])
                    proxyOf.insert(entry.rel, {clipKey, proxy->suffix});
            }
        }
    }

    // Every clip and still numbered as a shot; the count of shots.
    qint64 numberShots()
    {
        // shotGroupKey as a number: a still's group ("i:" + its lowerBase) is
        // its base's number; a clip paired with a still shares it, any other
        // clip ("v:" + its rel) has a number of its own after the bases'.
        QHash<QString, qsizetype> groupOfClipRel;
        const auto shotGroupOf = [&](const SurveyEntry& video, bool adding) -> std::optional<qsizetype> {
            const size_t base = groupOfEntry(video);
            if (imageBases[base])
                return qsizetype(base);
            auto group = groupOfClipRel.constFind(video.rel);
            if (group == groupOfClipRel.constEnd()) {
                if (!adding)
                    return std::nullopt;
                group = groupOfClipRel.insert(video.rel, baseCount + groupOfClipRel.size());
            }
            return *group;
        };

        std::vector<ShotNumbers::GroupedShot> records;
        std::vector<qsizetype> recordOf(entries.size(), -1);
        records.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const SurveyEntry& entry = entries[i];
            if (entry.role == FileRole::image) {
                recordOf[i] = qsizetype(records.size());
                records.push_back({qsizetype(groupOfEntry(entry)), &entry.rel, &entry.date});
            } else if (entry.role == FileRole::video && !proxyOf.contains(entry.rel)) {
                recordOf[i] = qsizetype(records.size());
                records.push_back({*shotGroupOf(entry, true), &entry.rel, &entry.date});
            }
        }
        const qsizetype shotGroupCount = baseCount + groupOfClipRel.size();
        std::vector<qint64> recordNumbers = ShotNumbers::shotNumbersByGroup(records, shotGroupCount);
        keepTakesTogether(entries, recordOf, recordNumbers);
        const qint64 shotCount =
            recordNumbers.empty() ? 0 : *std::max_element(recordNumbers.begin(), recordNumbers.end()) + 1;
        // A proxy has no record of its own: its number is its group's, when
        // the group has one. Only proxies ask, so the table waits for one.
        std::vector<qint64> numberOfGroup;
        const auto numberOf = [&](std::optional<qsizetype> group) -> qint64 {
            if (numberOfGroup.empty()) {
                numberOfGroup.assign(size_t(shotGroupCount) + 1, 0);
                for (size_t r = 0; r < records.size(); ++r)
                    numberOfGroup[size_t(records[r].group)] = recordNumbers[r];
            }
            return group ? numberOfGroup[size_t(*group)] : 0;
        };
        // A file's own record carries its group, so its number is the
        // record's.
        for (size_t i = 0; i < entries.size(); ++i)
            if (recordOf[i] >= 0)
                shotOf[i] = recordNumbers[size_t(recordOf[i])];
        for (const SurveyEntry& entry : entries)
            if (entry.role == FileRole::video && recordOf[indexOf(entry)] < 0)
                shotOf[indexOf(entry)] = numberOf(shotGroupOf(entry, false));
        return shotCount;
    }

    // The clips whose folders are kept whole, as a camera wrote them.
    void findTrees()
    {
        for (const SurveyEntry& entry : entries) {
            if (entry.role != FileRole::video)
                continue;
            const QString extension = TextRules::lower(PathText::extension(entry.rel));
            const auto reel = arriReelFolder(entry.rel);
            if (treeVideoExtensions().contains(extension) || reel) {
                treeRels.insert(entry.rel);
                treeBases.insert(baseOf(entry));
                treeFolders.insert(PathText::deletingLastComponent(entry.rel));
                if (reel)
                    treeFolders.insert(*reel);
            }
        }
    }

    // Each clip's planned name, and each still group's, named by its first
    // file.
    void nameFiles(const RenamerModel::FileNamer& namer)
    {
        NameRegister videoRegister;
        NameRegister stillRegister;
        videoRegister.taken.reserve(videoCount);
        stillRegister.taken.reserve(imageCount);
        std::vector<const SurveyEntry*> namingStills;
        std::vector<bool> groupAsked(imageNames.size(), false);
        for (const SurveyEntry& entry : entries) {
            const QString& base = baseOf(entry);
            if (entry.role == FileRole::video) {
                if (treeRels.contains(entry.rel) || treeBases.contains(base) || proxyOf.contains(entry.rel))
                    continue;
                const QString name = namer.clipFileName(clipOf(entry), shotOf[indexOf(entry)]);
                videoNames.insert(base, uniqueName(PathText::deletingExtension(name), videoRegister));
                videoExtension.insert(entry.rel, PathText::extension(name));
            } else if (entry.role == FileRole::image && !groupAsked[groupOfEntry(entry)]) {
                groupAsked[groupOfEntry(entry)] = true;
                namingStills.push_back(&entry);
            }
        }
        // Each name is made two stills ahead and its slot in the register
        // read while the next one is made.
        const auto stillName = [&](size_t k) {
            if (k >= namingStills.size())
                return QString();
            const SurveyEntry& entry = *namingStills[k];
            return PathText::deletingExtension(namer.clipFileName(clipOf(entry), shotOf[indexOf(entry)]));
        };
        QString name = stillName(0);
        QString nextName = stillName(1);
        for (size_t k = 0; k < namingStills.size(); ++k) {
            imageNames[groupOfEntry(*namingStills[k])] = uniqueName(name, stillRegister);
            name = std::exchange(nextName, QString());
            if (k + 1 < namingStills.size())
                stillRegister.taken.prefetch(name);
            nextName = stillName(k + 2);
        }
    }

    // With stills apart, a group holding a raw file goes to the raw folder.
    void sortStills()
    {
        stillFolder.assign(size_t(baseCount), nullptr);
        for (const SurveyEntry& entry : entries) {
            if (entry.role != FileRole::image)
                continue;
            const QString*& word = stillFolder[groupOfEntry(entry)];
            if (isRawExtension(PathText::extensionView(entry.rel)))
                word = &rawStillsWord;
            else if (!word)
                word = &otherStillsWord;
        }
    }
};

// ---- placement -----------------------------------------------------------------------

// Where each file lands below the drive's root, by its role and what the
// preparation worked out.
struct Placement {
    PlanFolders& folders;
    const OrganizeTables& t;
    const RenamerModel::FileNamer& namer;
    OffloadMode mode;
    ImageHandling imageHandling;
    bool xmlBesideClips;
    const std::optional<std::map<QString, QString>>& topFolderMap;

    QString companionFolder() const { return xmlBesideClips ? folders.videoFolder : folders.cameraDataFolder; }

    QString place(const SurveyEntry& entry)
    {
        if (mode == OffloadMode::mirror) {
            if (topFolderMap)
                return folders.prefix + renameTopFolder(entry.rel, *topFolderMap);
            return folders.prefix + folders.mirrorFolder + u'/' + entry.rel;
        }
        switch (entry.role) {
        case FileRole::video: return video(entry);
        case FileRole::image: return image(entry);
        case FileRole::audio: return audio(entry);
        case FileRole::sidecar: return sidecar(entry);
        case FileRole::metadata: {
            if (const auto path = followTree(entry))
                return *path;
            return folders.cameraDataFolder + entry.rel;
        }
        case FileRole::other: {
            if (const auto path = followTree(entry))
                return *path;
            if (const auto path = followNamed(entry))
                return *path;
            return folders.cameraDataFolder + entry.rel;
        }
        }
        return folders.cameraDataFolder + entry.rel;
    }

    // Sidecar and other-file rules 3 and 4: follow the renamed clip or still.
    std::optional<QString> followNamed(const SurveyEntry& entry)
    {
        const QStringView extension = PathText::extensionView(entry.url);
        if (const auto name = t.videoNames.constFind(t.baseOf(entry)); name != t.videoNames.constEnd())
            return companionFolder() + *name + dotted(extension);
        const size_t group = t.groupOfEntry(entry);
        if (const auto& name = t.imageNames[group]) {
            const QString* word = t.stillFolder.empty() ? nullptr : t.stillFolder[group];
            return folders.roleFolder(word ? *word : stillsWord) + *name + dotted(extension);
        }
        return std::nullopt;
    }

    std::optional<QString> followTree(const SurveyEntry& entry) const
    {
        const QString parent = PathText::deletingLastComponent(entry.rel);
        if (t.treeFolders.contains(parent))
            return folders.videoFolder + entry.rel;
        if (const auto folder = t.audio.dirFolder.find(parent); folder != t.audio.dirFolder.end())
            return folder->second + PathText::lastComponent(entry.url);
        return std::nullopt;
    }

    QString video(const SurveyEntry& entry) const
    {
        const QStringView extension = PathText::extensionView(entry.url);
        const QString& base = t.baseOf(entry);
        const QString& videoFolder = folders.videoFolder;
        if (const auto proxy = t.proxyOf.constFind(entry.rel); proxy != t.proxyOf.constEnd()) {
            if (const auto name = t.videoNames.constFind(proxy->stem); name != t.videoNames.constEnd())
                return videoFolder + proxyFolderWord + *name + proxy->suffix + dotted(extension);
        }
        if (t.treeRels.contains(entry.rel) || t.treeBases.contains(base))
            return videoFolder + entry.rel;
        if (const auto name = t.videoNames.constFind(base); name != t.videoNames.constEnd()) {
            const auto planned = t.videoExtension.constFind(entry.rel);
            return videoFolder + *name
                + dotted(planned == t.videoExtension.constEnd() ? extension : QStringView(*planned));
        }
        const QString name = namer.clipFileName(clipOf(entry), t.shotOf[t.indexOf(entry)]);
        return videoFolder + PathText::deletingExtension(name) + dotted(PathText::extension(name));
    }

    QString image(const SurveyEntry& entry)
    {
        // The name cut out of the path only where a rule needs it whole: a
        // still takes its extension alone, read from the path in place and
        // appended from there.
        const QStringView extension = PathText::extensionView(entry.url);
        const QString word = imageHandling == ImageHandling::together ? stillsWord
            : isRawExtension(extension)                              ? rawStillsWord
                                                                     : otherStillsWord;
        const auto& name = t.imageNames[t.groupOfEntry(entry)];
        // Joined in one string: every still of a card comes this way.
        const QString folder = folders.roleFolder(word);
        const QString stem = name ? *name : PathText::deletingExtension(PathText::lastComponent(entry.url));
        QString path;
        path.reserve(folder.size() + stem.size() + 1 + extension.size());
        path += folder;
        path += stem;
        if (!extension.isEmpty()) {
            path += u'.';
            path += extension;
        }
        return path;
    }

    QString audio(const SurveyEntry& entry)
    {
        const QString& base = t.baseOf(entry);
        if (t.treeBases.contains(base))
            return folders.videoFolder + entry.rel;
        if (const auto track = t.audio.trackDest.find(entry.rel); track != t.audio.trackDest.end())
            return track->second;
        if (const auto name = t.videoNames.constFind(base); name != t.videoNames.constEnd())
            return folders.videoFolder + *name + dotted(PathText::extensionView(entry.url));
        if (const auto loose = t.audio.looseDest.find(entry.rel); loose != t.audio.looseDest.end())
            return loose->second;
        return folders.roleFolder(audioWord) + PathText::lastComponent(entry.url);
    }

    QString sidecar(const SurveyEntry& entry)
    {
        if (const auto path = followTree(entry))
            return *path;
        if (const auto path = followNamed(entry))
            return *path;
        if (const auto split = metadataSuffixSplit(entry.rel)) {
            if (const auto name = t.videoNames.constFind(lowerBase(split->stem)); name != t.videoNames.constEnd())
                return companionFolder() + *name + split->suffix + dotted(PathText::extensionView(entry.url));
        }
        return folders.cameraDataFolder + entry.rel;
    }
};

// Each entry planned as a file with its output on every drive.
std::vector<PlannedFile> plannedFiles(const std::vector<SurveyEntry>& entries, std::vector<QString>& bases,
                                      const std::vector<EngineDestination>& destinations, Placement& placement)
{
    NameRegister pathRegister;
    pathRegister.taken.reserve(qsizetype(entries.size()));
    std::vector<PlannedFile> files;
    files.reserve(entries.size());
    const auto plannedPath = [&](const SurveyEntry& entry) {
        QString path = safeRelativePath(placement.place(entry));
        if (path.isEmpty())
            path = safeRelativePath(PathText::lastComponent(entry.url));
        return path;
    };
    // Each file's path is worked out a file ahead, and its slot in the
    // register read while this file's entry is made.
    QString nextPath = entries.empty() ? QString() : plannedPath(entries.front());
    for (const SurveyEntry& entry : entries) {
        const QString path = uniquePath(std::exchange(nextPath, QString()), pathRegister);
        if (&entry + 1 != entries.data() + entries.size()) {
            nextPath = plannedPath(*(&entry + 1));
            pathRegister.taken.prefetch(nextPath);
        }

        PlannedFile file;
        file.id = newUuid();
        file.original = entry.rel;
        file.savedAs = PathText::lastComponent(path);
        file.sizeBytes = entry.size;
        file.sourceURL = entry.url;
        for (const EngineDestination& destination : destinations) {
            if (destination.volumeURL)
                file.outputs[destination.id] = PathText::appending(*destination.volumeURL, path);
        }
        file.role = entry.role;
        // Handed over rather than shared: no later file asks for this one's
        // base, and a shared copy left the plan's list of bases to let go
        // of each again at its end, at random in memory on a big card.
        file.groupKey = std::move(bases[size_t(&entry - entries.data())]);
        files.push_back(std::move(file));
    }
    return files;
}

// A mirrored card's folders, made on each drive even when empty.
void addCloneFolders(CopyJob& job, const std::vector<EngineDestination>& destinations, const PlanFolders& folders,
                     const QStringList& cloneFolders, const std::optional<std::map<QString, QString>>& topFolderMap)
{
    for (const EngineDestination& destination : destinations) {
        if (!destination.volumeURL)
            continue;
        std::vector<QString>& made = job.folders[destination.id];
        for (const QString& folder : cloneFolders) {
            const QString rel = topFolderMap ? folders.prefix + renameTopFolder(folder, *topFolderMap)
                                             : folders.prefix + folders.mirrorFolder + u'/' + folder;
            made.push_back(PathText::appending(*destination.volumeURL, safeRelativePath(rel)));
        }
    }
}

// The papers go in the card's folder on each drive, or at its root.
void addPapersRoots(CopyJob& job, const std::vector<EngineDestination>& destinations, const QString& prefix)
{
    QString papers = prefix;
    while (papers.startsWith(u'/'))
        papers.remove(0, 1);
    while (papers.endsWith(u'/'))
        papers.chop(1);
    for (const EngineDestination& destination : destinations) {
        if (destination.volumeURL)
            job.papersRoot[destination.id] =
                papers.isEmpty() ? *destination.volumeURL : PathText::appending(*destination.volumeURL, papers);
    }
}

} // namespace

CopyJob organize(const std::vector<SurveyEntry>& entries, const RenamerModel* folderModel, bool useSourceName,
                 const std::vector<EngineDestination>& destinations, const RenamerModel& renamer,
                 OffloadMode mode, ImageHandling imageHandling, bool cardFolders, bool xmlBesideClips,
                 const QString& sourceName, const QString& cardFolderSuffix, const QStringList& cloneFolders,
                 const std::optional<std::map<QString, QString>>& topFolderMap)
{
    PlanFolders folders(destinations, folderModel, useSourceName, renamer, cardFolders, sourceName, cardFolderSuffix);
    const RenamerModel::FileNamer namer(renamer);

    std::vector<QString> bases;
    bases.reserve(entries.size());
    for (const SurveyEntry& entry : entries)
        bases.push_back(lowerBase(entry.rel));
    OrganizeTables tables(entries, bases);
    if (mode == OffloadMode::organize)
        tables.prepare(renamer, namer, imageHandling, folders);

    Placement placement{folders, tables, namer, mode, imageHandling, xmlBesideClips, topFolderMap};
    CopyJob job(plannedFiles(entries, bases, destinations, placement), destinations, false);
    if (mode == OffloadMode::mirror && !cloneFolders.isEmpty())
        addCloneFolders(job, destinations, folders, cloneFolders, topFolderMap);
    addPapersRoots(job, destinations, folders.prefix);
    return job;
}

} // namespace tolvane::OffloadPlanner
