/*
 * Holds two lists of words and keeps them in step with one JSON value in the user defaults. The
 * constructor reads that value through decode; each setter replaces its whole list, writes both
 * lists back through encode, and then signals if something changed.
 */
#include "app/renamer/FolderBank.h"

#include "foundation/JsonDepth.h"
#include "foundation/UserDefaults.h"
#include "naming/FolderTemplates.h"

#include <nlohmann/json.hpp>

namespace tolvane::app::renamer {

namespace {

// One element that is not a string refuses the whole array, so a damaged list is not taken in
// part.
std::optional<QStringList> stringsOf(const nlohmann::json& json)
{
    if (!json.is_array())
        return std::nullopt;
    QStringList list;
    for (const auto& v : json) {
        if (!v.is_string())
            return std::nullopt;
        list << QString::fromStdString(v.get<std::string>());
    }
    return list;
}

} // namespace

FolderBank::FolderBank(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
{
    // While this is set, save() does nothing, so loading cannot write back what it is reading.
    loading_ = true;
    // A missing or unreadable value leaves both lists empty.
    if (const auto bytes = defaults_.data(key)) {
        if (const auto snap = decode(*bytes)) {
            if (snap->counts) {
                counts_ = *snap->counts;
            } else {
                for (const QString& word : snap->armed)
                    counts_.insert(word, 1);
            }
            custom_ = snap->custom;
        }
    }
    loading_ = false;
}

void FolderBank::setCounts(QMap<QString, qint64> counts)
{
    // Compared before the move, as the old value is gone afterwards. Saving happens even when
    // nothing differs, and before the signal, so a listener finds the new value already handed to
    // the defaults.
    const bool differs = counts != counts_;
    counts_ = std::move(counts);
    save();
    if (differs)
        emit changed();
}

void FolderBank::setCustom(QStringList custom)
{
    const bool differs = custom != custom_;
    custom_ = std::move(custom);
    save();
    if (differs)
        emit changed();
}

bool FolderBank::holdsWords() const
{
    if (!custom_.isEmpty())
        return true;
    for (const qint64 n : counts_)
        if (n >= 1)
            return true;
    return false;
}

std::optional<FolderBank::Snap> FolderBank::decode(const QByteArray& bytes)
{
    const auto json = JsonDepth::parseWhole(bytes);
    // The contains checks must come first: operator[] on a const json object requires the key to
    // exist.
    if (json.is_discarded() || !json.is_object() || !json.contains("armed") || !json.contains("custom"))
        return std::nullopt;
    Snap snap;
    const auto armed = stringsOf(json["armed"]);
    const auto custom = stringsOf(json["custom"]);
    if (!armed || !custom)
        return std::nullopt;
    snap.armed = *armed;
    snap.custom = *custom;
    // A null "counts" is treated like a missing one, leaving snap.counts empty so the constructor
    // falls back to "armed".
    if (const auto counts = json.find("counts"); counts != json.end() && !counts->is_null()) {
        if (!counts->is_object())
            return std::nullopt;
        QMap<QString, qint64> map;
        for (const auto& [word, n] : counts->items()) {
            // One bad count refuses the whole snapshot; 2.0 is refused as well, since JSON parsing
            // makes it a float.
            if (!n.is_number_integer())
                return std::nullopt;
            map.insert(QString::fromStdString(word), FolderTemplates::heldCount(n.get<qint64>()));
        }
        snap.counts = map;
    }
    return snap;
}

QByteArray FolderBank::encode(const QMap<QString, qint64>& counts, const QStringList& custom)
{
    // Made as an array and an object explicitly, because a default json value is null: an empty
    // bank would then store null for "armed", which decode refuses. Counts of A 2 and B 0 give
    // "armed" ["A"] and "counts" {"A":2,"B":0}.
    nlohmann::json armed = nlohmann::json::array();
    nlohmann::json all = nlohmann::json::object();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > 0)
            armed.push_back(it.key().toStdString());
        all[it.key().toStdString()] = it.value();
    }
    nlohmann::json words = nlohmann::json::array();
    for (const QString& w : custom)
        words.push_back(w.toStdString());
    const nlohmann::json snap{{"armed", armed}, {"custom", words}, {"counts", all}};
    return QByteArray::fromStdString(snap.dump());
}

void FolderBank::save()
{
    if (loading_)
        return;
    defaults_.set(key, encode(counts_, custom_));
}

} // namespace tolvane::app::renamer
