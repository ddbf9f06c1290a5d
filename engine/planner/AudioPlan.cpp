/*
 * Gives the audio files of a survey their destination paths: grouped tracks share a folder per
 * take, while loose sounds get a single file each. Takes and loose sounds are merged into one list
 * sorted by date, and an entry's position there, added to shotCount, is the index handed to the
 * namer. plannedAudioNames runs the same planner over clips, with an empty audio folder, and keeps
 * just the last component of each path, so both entry points name files by the same rules.
 */
#include "planner/OffloadPlanner.h"

#include "foundation/FileDate.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "naming/RenamerModel.h"
#include "recognition/AudioTakeGrouper.h"

#include <QFileInfo>

#include <algorithm>

namespace tolvane::OffloadPlanner {

namespace {

std::optional<QDateTime> modificationDate(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid())
        return std::nullopt;
    return modified;
}

struct Item {
    std::optional<QDateTime> when; // none: after every date
    QString key;
    // Points into the takes vector of audioPlan, which must stay alive and unchanged while items
    // are used. Null marks a loose sound, and then looseRel and looseURL are filled instead.
    const AudioTakeGrouper::Take* take = nullptr;
    QString looseRel;
    QString looseURL;
};

bool scalarLess(const QString& a, const QString& b)
{
    // NFC makes composed and decomposed spellings of one name compare equal. UCS-4 orders by code
    // point, where UTF-16 units would put surrogate pairs before U+E000 to U+FFFF.
    return TextRules::nfc(a).toUcs4() < TextRules::nfc(b).toUcs4();
}

bool itemLess(const Item& a, const Item& b)
{
    // Two missing dates count as equal and fall through to the key, which keeps this a valid
    // ordering for the sort.
    if (a.when != b.when) {
        if (!a.when)
            return false;
        if (!b.when)
            return true;
        return *a.when < *b.when;
    }
    return scalarLess(a.key, b.key);
}

QString baseOf(const QString& rel)
{
    return PathText::deletingExtension(PathText::lastComponent(rel));
}

// The six-digit stamp a recorder put in a take's name, unless the name the
// take gets already carries it.
QString takeTag(const QString& originalName, const QString& base)
{
    // Digits are gathered across separators: "REC_12-34-56" yields 123456 and the tag "_123456",
    // while "TAKE_12" has too few and yields no tag.
    QString digits;
    for (const QChar c : originalName) {
        if (c.isNumber())
            digits.append(c);
    }
    const QString lastSix = digits.right(6);
    if (lastSix.size() == 6 && !base.contains(lastSix))
        return u'_' + lastSix;
    return {};
}

} // namespace

AudioPlan audioPlan(const std::vector<SurveyEntry>& entries, const RenamerModel& renamer,
                    const QString& audioFolder, const QHash<QString, QString>& videoNames, qint64 shotCount)
{
    std::vector<AudioTakeGrouper::SoundFile> sounds;
    QHash<QString, QString> urlOf;
    for (const SurveyEntry& entry : entries) {
        if (entry.role != FileRole::audio)
            continue;
        sounds.push_back({entry.rel, entry.url});
        urlOf.insert(entry.rel, entry.url);
    }
    AudioPlan plan;
    if (sounds.empty())
        return plan;

    const std::vector<AudioTakeGrouper::Take> takes = AudioTakeGrouper::takes(sounds);
    QSet<QString> claimed;
    for (const auto& take : takes) {
        for (const QString& rel : take.trackRels)
            claimed.insert(rel);
    }

    std::vector<Item> items;
    for (const auto& take : takes) {
        Item item;
        item.take = &take;
        item.when = take.recordedAt;
        // A take without a recorded date borrows the modification date of its first track; if that
        // fails too, it sorts last.
        if (!item.when && !take.trackRels.isEmpty()) {
            if (const auto url = urlOf.constFind(take.trackRels.constFirst()); url != urlOf.constEnd())
                item.when = modificationDate(*url);
        }
        item.key = take.trackRels.isEmpty() ? QString() : take.trackRels.constFirst();
        items.push_back(std::move(item));
    }
    for (const auto& sound : sounds) {
        // A sound already in a take, or whose lowerBase is a key of videoNames, gets no loose
        // entry.
        if (claimed.contains(sound.rel) || videoNames.contains(lowerBase(sound.rel)))
            continue;
        Item item;
        item.looseRel = sound.rel;
        item.looseURL = sound.path;
        item.when = AudioTakeGrouper::originationDate(sound.path);
        if (!item.when)
            item.when = modificationDate(sound.path);
        item.key = sound.rel;
        items.push_back(std::move(item));
    }
    // Takes were pushed first, so the stable sort keeps them ahead of loose sounds with equal date
    // and key.
    std::stable_sort(items.begin(), items.end(), itemLess);

    const RenamerModel::FileNamer namer(renamer);
    NameRegister takeNames;
    qint64 takeNumber = 0;
    for (qsizetype position = 0; position < qsizetype(items.size()); ++position) {
        const Item& item = items[size_t(position)];
        // Loose sounds use up an index but no take number: with shotCount 10 and the order loose,
        // take, take, the indexes are 10, 11, 12 and the takes are T01 and T02.
        const qint64 index = shotCount + position;
        if (!item.take) {
            MediaClip clip;
            clip.name = PathText::lastComponent(item.looseURL);
            clip.sourceURL = item.looseURL;
            clip.date = readFileDate(item.looseURL);
            plan.looseDest[item.looseRel] = audioFolder + namer.clipFileName(clip, index);
            continue;
        }
        const AudioTakeGrouper::Take& take = *item.take;
        ++takeNumber;
        MediaClip clip;
        clip.name = take.originalName + QStringLiteral(".wav");
        if (!take.trackRels.isEmpty()) {
            if (const auto url = urlOf.constFind(take.trackRels.constFirst()); url != urlOf.constEnd()) {
                clip.sourceURL = *url;
                clip.date = readFileDate(*url);
            }
        }
        // The namer is given a file name, so its extension is cut off before the base is made
        // unique among the takes of this plan.
        const QString base =
            uniqueName(PathText::deletingExtension(namer.clipFileName(clip, index)), takeNames);
        const QString tn = QStringLiteral("T%1").arg(takeNumber, 2, 10, QChar(u'0'));
        const QString folder = audioFolder + base + u'_' + tn + takeTag(take.originalName, base) + u'/';

        QStringList endings;
        const qsizetype trackCount = take.trackRels.size();
        // A pair differing only by a "_d" suffix, ignoring case, is named by role: "a.wav" and
        // "a_d.wav" become _MAIN and _SAFETY, in whichever order the tracks come.
        if (trackCount == 2) {
            const QString first = TextRules::lower(baseOf(take.trackRels.at(0)));
            const QString second = TextRules::lower(baseOf(take.trackRels.at(1)));
            if (second == first + QStringLiteral("_d"))
                endings = {QStringLiteral("_MAIN"), QStringLiteral("_SAFETY")};
            else if (first == second + QStringLiteral("_d"))
                endings = {QStringLiteral("_SAFETY"), QStringLiteral("_MAIN")};
        }
        // Other takes number their tracks from 1. Either way there is one ending per track, which
        // the lookup by k below relies on.
        if (endings.isEmpty()) {
            for (qsizetype k = 1; k <= trackCount; ++k)
                endings.append(QStringLiteral("_TR") + QString::number(k));
        }
        for (qsizetype k = 0; k < trackCount; ++k) {
            const QString& rel = take.trackRels.at(k);
            const QString extension = PathText::extension(rel);
            // With audioFolder "Audio/", base "Scene" and tag "_123456", the first track goes to
            // "Audio/Scene_T01_123456/Scene_T01_TR1.wav". The folder is joined as it stands, so it
            // must bring its own slash.
            plan.trackDest[rel] = folder + base + u'_' + tn + endings.at(k)
                + (extension.isEmpty() ? QString() : u'.' + extension);
        }
        if (take.claimsDir)
            plan.dirFolder[take.originalDir] = folder;
    }
    return plan;
}

QHash<QUuid, QString> plannedAudioNames(const std::vector<MediaClip>& clips, const std::optional<QString>& root,
                                        const RenamerModel& renamer, qint64 shotCount)
{
    QHash<QUuid, QString> names;
    if (!renamer.renameOn())
        return names;
    std::vector<SurveyEntry> entries;
    QHash<QString, QUuid> clipOf;
    for (const MediaClip& clip : clips) {
        if (!clip.sourceURL)
            continue;
        const QString& url = *clip.sourceURL;
        QString rel = PathText::lastComponent(url);
        // The added slash keeps root "/card" from matching "/card2/a.wav"; "/card/x/a.wav" becomes
        // "x/a.wav".
        if (root && url.startsWith(*root + u'/'))
            rel = url.mid(root->size() + 1);
        entries.push_back({url, rel, FileRole::audio, 0, readFileDate(url)});
        clipOf.insert(rel, clip.id);
    }
    const AudioPlan plan = audioPlan(entries, renamer, QString(), {}, shotCount);
    std::map<QString, QString> merged = plan.looseDest;
    for (const auto& [rel, dest] : plan.trackDest)
        merged[rel] = dest;
    for (const auto& [rel, dest] : merged) {
        if (const auto id = clipOf.constFind(rel); id != clipOf.constEnd())
            names.insert(*id, PathText::lastComponent(dest));
    }
    return names;
}

} // namespace tolvane::OffloadPlanner
