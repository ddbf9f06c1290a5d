/*
 * Keeps use counts of role words per card kind in the settings and combines them with a built-in
 * table into ranked lists. Reading goes from load through wordsOf to ranked, and visible filters
 * that result; built-in words are merged in while ranking, so listing them writes nothing. A
 * change loads the whole store, edits one kind and saves it all, so load and save must agree on
 * the JSON shape: an object per kind that maps words to whole numbers.
 */
#include "app/intake/CardWords.h"

#include "foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tolvane::app::CardWords {

const QStringList& defaultWords(CardKind kind)
{
    static const std::map<CardKind, QStringList> table{
        {CardKind::camera,
         {"A CAM", "B CAM", "C CAM", "D CAM", "WIDE", "TIGHT", "GIMBAL", "SLIDER", "LOCKED OFF", "JIB", "HANDHELD",
          "INTERVIEW", "POV", "360", "UNDERWATER", "DASH"}},
        {CardKind::audio,
         {"LAV A", "LAV B", "LAV C", "LAV D", "BOOM", "GROOM", "BRIDE", "CLERGY", "SPEAKER", "PODIUM", "AMBIENT",
          "MULTIMIX", "DIRECT FEED", "DJ BOARD", "TOASTS", "VOWS", "ROOM TONE"}},
        {CardKind::multitrack, {"MIX", "ISO", "BOARD FEED", "SAFETY", "FOH", "MONITORS", "STEMS", "ROOM MICS"}},
        {CardKind::drone, {"AERIAL", "FPV", "ESTABLISHING", "ORBITS", "CHASE", "TOP DOWN", "MAPPING"}},
        {CardKind::photo,
         {"STILLS", "BTS", "MODEL", "LANDSCAPE", "BRIDE", "GROOM", "FAMILY", "READER", "PODIUM", "ORGAN"}},
    };
    // Lasting empty list for a kind without a row in the table, such as generic, because the
    // function returns a reference.
    static const QStringList none;
    const auto it = table.find(kind);
    return it == table.end() ? none : it->second;
}

Store load(const UserDefaults& settings)
{
    const auto bytes = settings.data(settingsKey);
    if (!bytes)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    Store store;
    const QJsonObject outer = doc.object();
    for (auto kind = outer.begin(); kind != outer.end(); ++kind) {
        if (!kind->isObject())
            return {};
        auto& words = store[kind.key()];
        const QJsonObject inner = kind->toObject();
        for (auto word = inner.begin(); word != inner.end(); ++word) {
            // Counts are whole numbers; anything else spoils the whole value.
            if (!word->isDouble())
                return {};
            const double count = word->toDouble();
            // The limit lies below 2^53, about 9.007e15, up to which a double holds every whole
            // number exactly, so the cast to qint64 loses nothing. A count of 2.5 fails the trunc
            // test.
            if (std::trunc(count) != count || std::abs(count) > 9.0e15)
                return {};
            words[word.key()] = qint64(count);
        }
    }
    return store;
}

void save(UserDefaults& settings, const Store& store)
{
    QJsonObject outer;
    for (const auto& [kind, words] : store) {
        QJsonObject inner;
        for (const auto& [word, count] : words)
            inner.insert(word, count);
        outer.insert(kind, inner);
    }
    settings.set(settingsKey, QJsonDocument(outer).toJson(QJsonDocument::Compact));
}

QString clean(const QString& text)
{
    // The Unicode option lets \s match spaces beyond ASCII, such as the no-break space. Skipping
    // empty parts trims the ends: "  b   cam " becomes "B CAM".
    return text.split(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
                      Qt::SkipEmptyParts)
        .join(u' ')
        .toUpper();
}

namespace {

std::map<QString, qint64> wordsOf(const Store& store, CardKind kind)
{
    const auto it = store.find(CardKinds::raw(kind));
    return it == store.end() ? std::map<QString, qint64>{} : it->second;
}

} // namespace

QStringList ranked(const UserDefaults& settings, CardKind kind)
{
    std::map<QString, qint64> words = wordsOf(load(settings), kind);
    const QStringList& table = defaultWords(kind);
    // try_emplace leaves stored counts alone: a built-in word without an entry gets 0, and one
    // hidden with -1 stays at -1.
    for (const QString& word : table)
        words.try_emplace(word, 0);
    std::vector<std::pair<QString, qint64>> pairs(words.begin(), words.end());
    const auto place = [&table](const QString& word) {
        const qsizetype at = table.indexOf(word);
        // A word outside the table gets the index past its end, so it follows the built-in words
        // with the same count.
        return at < 0 ? table.size() : at;
    };
    // Example for camera: with C CAM and the user's own CRANE at 2 and B CAM at -1, the order is C
    // CAM, CRANE, A CAM, D CAM and so on, with B CAM last.
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        const qsizetype pa = place(a.first), pb = place(b.first);
        if (pa != pb)
            return pa < pb;
        return a.first.toUcs4() < b.first.toUcs4();
    });
    QStringList out;
    for (const auto& pair : pairs)
        out << pair.first;
    return out;
}

QStringList visible(const UserDefaults& settings, CardKind kind)
{
    const std::map<QString, qint64> stored = wordsOf(load(settings), kind);
    QStringList out;
    for (const QString& word : ranked(settings, kind)) {
        const auto it = stored.find(word);
        // A word without an entry is a built-in one that was never chosen or hidden, so it is
        // shown.
        if (it == stored.end() || it->second >= 0)
            out << word;
    }
    return out;
}

void recordUse(UserDefaults& settings, const QString& word, CardKind kind)
{
    const QString cleaned = clean(word);
    if (cleaned.isEmpty())
        return;
    Store store = load(settings);
    // Both lookups create what is missing, so a first use gives 1. A hidden word goes from -1 to 0
    // and is listed again.
    qint64& count = store[CardKinds::raw(kind)][cleaned];
    count += 1;
    save(settings, store);
}

void remove(UserDefaults& settings, const QString& word, CardKind kind)
{
    Store store = load(settings);
    const QString key = CardKinds::raw(kind);
    // A built-in word must keep an entry, since ranked would bring it back at 0 if it were erased;
    // the -1 replaces its use count. The word is matched as given, without clean.
    if (defaultWords(kind).contains(word)) {
        store[key][word] = -1;
    } else if (const auto it = store.find(key); it != store.end()) {
        it->second.erase(word);
    }
    save(settings, store);
}

} // namespace tolvane::app::CardWords
