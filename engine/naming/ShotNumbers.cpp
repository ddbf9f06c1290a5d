/*
 * Clips and stills become shot keys with a path and a date, the keys become group numbers, and a
 * sort by whole second and then by path hands out numbers from 0. shotIndexes drives that whole
 * route for two lists of files, while callers that already hold tuples or groups enter further
 * down; all of them end in shotNumbersByGroup. Beside this stand the order of the clip list and a
 * text made of the naming settings. The shot indexes and the sorted list are kept in the model
 * under a key text that is built first, so a hit skips all the work.
 */
#include "naming/ShotNumbers.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"

#include <algorithm>

namespace tolvane::ShotNumbers {

namespace {

const QString dot = QStringLiteral("·");

// Rounds down, also before 1970: -1 ms gives -((1 + 999) / 1000) = -1 and -1001 ms gives -2, where
// plain division would give 0 and -1 and put both sides of 1970 in one second. A missing or
// invalid date gives no value, and the comparisons here put that last.
std::optional<qint64> wholeSeconds(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    const qint64 ms = date->toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QString idText(const MediaClip* clip)
{
    return clip ? uuidText(clip->id) : QString();
}

// Compares by code point after NFC, so composed and decomposed accents count as equal. Plain
// QString order goes by UTF-16 units and would put U+1F600, stored from 0xD83D on, before U+FF21.
// Digits have no number value here: "C10" comes before "C9".
bool scalarLess(const QString& a, const QString& b)
{
    return TextRules::nfc(a).toUcs4() < TextRules::nfc(b).toUcs4();
}

} // namespace

// shotNumbersByGroup applies the same rule to values worked out beforehand, so a change to one has
// to be made in the other.
bool shotOrder(const ShotTuple& a, const ShotTuple& b)
{
    const auto sa = wholeSeconds(a.date);
    const auto sb = wholeSeconds(b.date);
    // Two missing dates are equal here and go on to the paths. If just one is missing, the dated
    // shot wins whichever side it stands on.
    if (sa != sb) {
        if (!sa)
            return false;
        if (!sb)
            return true;
        return *sa < *sb;
    }
    return TextRules::finderLess(a.rel, b.rel);
}

std::vector<qint64> shotNumbersByTuple(const std::vector<ShotTuple>& tuples)
{
    // Each key numbered once, in the tuples' order; the shots then by group.
    QHash<QString, qsizetype> groupOfKey;
    groupOfKey.reserve(qsizetype(tuples.size()));
    std::vector<GroupedShot> shots;
    shots.reserve(tuples.size());
    for (const ShotTuple& tuple : tuples) {
        auto group = groupOfKey.constFind(tuple.key);
        // The size is read before the insert, so a new key takes the next free number: keys K, L,
        // K give groups 0, 1, 0.
        if (group == groupOfKey.constEnd())
            group = groupOfKey.insert(tuple.key, groupOfKey.size());
        // The path and date are borrowed from the tuples, which nothing changes before the
        // numbering returns.
        shots.push_back({*group, &tuple.rel, &tuple.date});
    }
    return shotNumbersByGroup(shots, groupOfKey.size());
}

// Every group must lie from 0 to groupCount - 1, as it is used as an index unchecked. Example:
// groups 0, 1, 0 at seconds 20, 10, 30 are visited in the order 1, 0, 2, so group 1 gets number 0,
// group 0 gets 1, and the result is 1, 0, 1.
std::vector<qint64> shotNumbersByGroup(const std::vector<GroupedShot>& shots, qsizetype groupCount)
{
    // shotOrder, with each shot's seconds and Finder key worked out once:
    // the sort compares n log n times, and collating two paths afresh was
    // most of the cost of numbering a 100,000-file card.
    struct Sortable {
        std::optional<qint64> seconds;
        TextRules::FinderKey rel;
        size_t index;
    };
    // Equal seconds, two missing ones included, give false both ways. The sorts need that of a
    // strict order, and the stable sort then leaves such shots as they came.
    const auto bySeconds = [](const std::optional<qint64>& a, const std::optional<qint64>& b) {
        if (a != b) {
            if (!a)
                return false;
            if (!b)
                return true;
            return *a < *b;
        }
        return false;
    };
    std::vector<size_t> order;
    order.reserve(shots.size());
    // A plan hands its shots over in the Finder order of their paths (the
    // survey's order): then the paths' order is the shots' own, a stable
    // sort by seconds keeps it, and no key is made.
    if (TextRules::inFinderOrder(shots.size(), [&](size_t i) -> const QString& { return *shots[i].rel; })) {
        std::vector<std::optional<qint64>> seconds;
        seconds.reserve(shots.size());
        for (size_t i = 0; i < shots.size(); ++i) {
            seconds.push_back(wholeSeconds(*shots[i].date));
            order.push_back(i);
        }
        // A card's files are mostly written in the order of their names,
        // so the seconds are often in order already: looked at once, they
        // need no sort of n log n steps.
        const auto earlier = [&](size_t a, size_t b) { return bySeconds(seconds[a], seconds[b]); };
        if (!std::is_sorted(order.begin(), order.end(), earlier))
            std::stable_sort(order.begin(), order.end(), earlier);
    } else {
        std::vector<Sortable> sorted;
        sorted.reserve(shots.size());
        for (size_t i = 0; i < shots.size(); ++i)
            sorted.push_back({wholeSeconds(*shots[i].date), TextRules::FinderKey(*shots[i].rel), i});
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Sortable& a, const Sortable& b) {
            if (a.seconds != b.seconds)
                return bySeconds(a.seconds, b.seconds);
            return a.rel < b.rel;
        });
        for (const Sortable& entry : sorted)
            order.push_back(entry.index);
    }
    // -1 marks a group without a number. Real numbers start at 0, so the sign alone tells the two
    // apart.
    std::vector<qint64> numberOfGroup(size_t(std::max<qsizetype>(groupCount, 0)), -1);
    std::vector<qint64> numbers(shots.size(), 0);
    qint64 next = 0;
    for (const size_t index : order) {
        // A reference, so the number given at a group's earliest shot is stored for its later
        // ones. The counter moves on only there, which leaves no gaps.
        qint64& number = numberOfGroup[size_t(shots[index].group)];
        if (number < 0)
            number = next++;
        numbers[index] = number;
    }
    return numbers;
}

std::map<QString, qint64> shotNumbers(const std::vector<ShotTuple>& tuples)
{
    const std::vector<qint64> byTuple = shotNumbersByTuple(tuples);
    std::map<QString, qint64> numbers;
    // emplace keeps the first entry of a key; later tuples of that key carry the same number, so
    // nothing is lost.
    for (size_t i = 0; i < tuples.size(); ++i)
        numbers.emplace(tuples[i].key, byTuple[i]);
    return numbers;
}

// "/card/A001.MOV" and "/card/A001.JPG" both give "i:/card/a001". Without a source the folder is
// empty, and files then pair by base name alone.
QString pairingKey(const MediaClip& clip)
{
    const QString folder = clip.sourceURL ? PathText::deletingLastComponent(*clip.sourceURL) : QString();
    return QStringLiteral("i:") + TextRules::nameKey(folder + u'/' + PathText::deletingExtension(clip.name));
}

QString relativeClipPath(const MediaClip& clip, const std::optional<QString>& root)
{
    if (root && clip.sourceURL) {
        // The slash belongs to the prefix: with root "/card", "/card/A/x.MOV" gives "A/x.MOV",
        // while "/card2/x.MOV" does not match and gives the clip's name.
        const QString prefix = *root + u'/';
        if (clip.sourceURL->startsWith(prefix))
            return clip.sourceURL->mid(prefix.size());
    }
    return clip.name;
}

QString relativeClipPath(const MediaClip& clip, const std::optional<QString>& root,
                         const std::map<QString, QString>& sourceRels)
{
    if (clip.sourceURL && !sourceRels.empty()) {
        if (const auto found = sourceRels.find(*clip.sourceURL); found != sourceRels.end())
            return found->second;
    }
    return relativeClipPath(clip, root);
}

QHash<QUuid, qint64> shotIndexes(RenamerModel& model, const std::vector<MediaClip>& clips,
                                 const std::vector<MediaClip>& stills, const std::optional<QString>& root,
                                 const std::map<QString, QString>& sourceRels)
{
    // Made from counts, two end ids and the root, so a hit needs no walk over the lists.
    const QString key = QStringLiteral("shot") + dot + QString::number(clips.size()) + dot
        + QString::number(stills.size()) + dot + idText(clips.empty() ? nullptr : &clips.front()) + dot
        + idText(stills.empty() ? nullptr : &stills.back()) + dot + root.value_or(QString()) + dot
        + QString::number(sourceRels.size());
    if (model.shotIdxCache && model.shotIdxCache->key == key)
        return model.shotIdxCache->map;

    // Collected before the clips are keyed, because a clip's key depends on whether some still has
    // the same pairing key.
    QSet<QString> stillKeys;
    for (const MediaClip& still : stills)
        stillKeys.insert(pairingKey(still));

    std::vector<ShotTuple> tuples;
    std::vector<std::pair<QUuid, QString>> keyOf;
    tuples.reserve(clips.size() + stills.size());
    for (const MediaClip& clip : clips) {
        const QString rel = relativeClipPath(clip, root, sourceRels);
        const QString pairing = pairingKey(clip);
        // Only a clip with a matching still takes the pairing key. Without one, A.MOV and A.MP4 in
        // one folder stay two shots, each keyed by its relative path. The prefixes "i:" and "v:"
        // keep the two kinds of key from ever meeting.
        const QString shotKey = stillKeys.contains(pairing) ? pairing : QStringLiteral("v:") + rel;
        tuples.push_back({shotKey, rel, clip.date});
        keyOf.emplace_back(clip.id, shotKey);
    }
    for (const MediaClip& still : stills) {
        // Stills use the pairing key even without a clip, so two stills of one base name in one
        // folder share a number.
        const QString shotKey = pairingKey(still);
        tuples.push_back({shotKey, relativeClipPath(still, root, sourceRels), still.date});
        keyOf.emplace_back(still.id, shotKey);
    }
    const auto numbers = shotNumbers(tuples);
    QHash<QUuid, qint64> result;
    // at() finds every key, since each one in keyOf also went into a tuple.
    for (const auto& [id, shotKey] : keyOf)
        result.insert(id, numbers.at(shotKey));
    model.shotIdxCache = RenamerModel::ShotIndexCache{key, result};
    return result;
}

QString namingFingerprint(const RenamerModel& model)
{
    QStringList scheme;
    // An item reads like "t:alpha1", "s:_0" or "t:custom1c:Day 2": kind, word, on or off, own
    // text. Items stay in scheme order, so moving a pill changes the text too.
    for (const SchemeItem& item : model.scheme()) {
        QString text = item.token() ? QStringLiteral("t:") + TokenKinds::raw(*item.token())
                                    : QStringLiteral("s:") + item.separatorText().value_or(QString());
        text += item.isOn ? QStringLiteral("1") : QStringLiteral("0");
        if (item.customText)
            text += QStringLiteral("c:") + *item.customText;
        scheme.append(text);
    }
    const QDateTime date = model.date();
    const QStringList parts{
        model.renameOn() ? QStringLiteral("true") : QStringLiteral("false"),
        QString::number(model.startNumber()),
        QString::number(model.pad()),
        model.alpha(),
        // Items are joined by a character no pill text can hold.
        scheme.join(QChar(u'\x1f')),
        model.client(),
        model.project(),
        QString::number(model.dateFormatIndex()),
        date.isValid() ? QString::number(date.toSecsSinceEpoch()) : QString(),
    };
    return parts.join(dot);
}

// Equal clips keep the order they came in, in both directions: descending swaps the two sides of
// the comparison instead of reversing the sorted list.
std::vector<MediaClip> sortedClips(RenamerModel& model, const std::vector<MediaClip>& clips)
{
    const RenamerModel::SortKey sortKey = model.sortKey();
    const bool ascending = model.sortAscending();
    const QString key = QString::number(clips.size()) + dot + idText(clips.empty() ? nullptr : &clips.front())
        + dot + idText(clips.empty() ? nullptr : &clips.back()) + dot
        + (sortKey == RenamerModel::SortKey::name ? QStringLiteral("name") : QStringLiteral("size")) + dot
        + (ascending ? QStringLiteral("true") : QStringLiteral("false"));
    if (const auto& cache = model.sortCache(); cache && cache->key == key)
        return cache->clips;

    std::vector<MediaClip> sorted = clips;
    if (sortKey == RenamerModel::SortKey::name) {
        std::stable_sort(sorted.begin(), sorted.end(), [&](const MediaClip& a, const MediaClip& b) {
            return ascending ? scalarLess(a.name, b.name) : scalarLess(b.name, a.name);
        });
    } else {
        std::stable_sort(sorted.begin(), sorted.end(), [&](const MediaClip& a, const MediaClip& b) {
            return ascending ? a.sizeGB < b.sizeGB : a.sizeGB > b.sizeGB;
        });
    }
    model.setSortCache(RenamerModel::SortCache{key, sorted});
    return sorted;
}

void sortBy(RenamerModel& model, RenamerModel::SortKey key)
{
    // No cache is cleared here. Key and direction are part of the text sortedClips looks up, so
    // the next call sees the change by itself.
    if (model.sortKey() == key) {
        model.setSortAscending(!model.sortAscending());
        return;
    }
    model.setSortKey(key);
    model.setSortAscending(true);
}

} // namespace tolvane::ShotNumbers
