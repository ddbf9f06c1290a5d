// Saving and restoring the renamer's record in the settings store.

#include "naming/RenamerModel.h"

#include "foundation/JsonDepth.h"
#include "foundation/JsonNumber.h"
#include "foundation/TextRules.h"
#include "foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tolvane {

using nlohmann::json;

namespace {

// Instants are stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceEpochSeconds = 978307200;
// Far beyond any naming date, still well inside what QDateTime holds.
constexpr double largestStoredSeconds = 1e13;

// Milliseconds since 1970 become seconds since 2001, fraction kept: one and a half seconds past
// the 2001 reference is 978307201500 ms, which gives 978307201.5 - 978307200 = 1.5. The time zone
// is not part of the stored number.
double storedSeconds(const QDateTime& moment)
{
    return double(moment.toMSecsSinceEpoch()) / 1000.0 - double(referenceEpochSeconds);
}

QDateTime fromStoredSeconds(double seconds)
{
    // Clamping comes before the conversion to qint64, because casting a double outside the
    // integer's range is undefined. At the limit the product is about 1e16 ms, far under the
    // qint64 maximum of about 9.2e18.
    seconds = std::clamp(seconds, -largestStoredSeconds, largestStoredSeconds);
    // Rounded because the cast below cuts toward zero, and a product that lands a hair under a
    // whole millisecond would lose one.
    const double ms = std::round((seconds + double(referenceEpochSeconds)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

Error damaged(const char* key, const char* what)
{
    return Error{QStringLiteral("The saved naming record is damaged at \"%1\": %2.")
                     .arg(QLatin1String(key), QLatin1String(what))};
}

// The pointer leads into the given object, so it holds only while that object lives unchanged. A
// member that is present but null counts as found; the type checks of the callers then turn it
// down.
Result<const json*> required(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::unexpected(damaged(key, "missing"));
    return &*it;
}

// A whole number that fits in 64 bits; 14.0 counts, 14.5 and 2^63 do not.
Result<qint64> integerAt(const json& object, const char* key)
{
    auto value = required(object, key);
    if (!value)
        return std::unexpected(value.error());
    const json& v = **value;
    if (const auto whole = JsonNumber::wholeNumber(v))
        return *whole;
    // Reached only after wholeNumber gave nothing, so these tests just choose the message: an
    // integer here was too large, a float such as 14.5 had a fraction or lay out of range, and the
    // text "14" is not a number at all.
    if (v.is_number_integer())
        return std::unexpected(damaged(key, "number out of range"));
    if (v.is_number_float())
        return std::unexpected(damaged(key, "not a whole number"));
    return std::unexpected(damaged(key, "not a number"));
}

Result<QString> textAt(const json& object, const char* key)
{
    auto value = required(object, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(damaged(key, "not a text"));
    return QString::fromStdString((*value)->get<std::string>());
}

Result<bool> boolAt(const json& object, const char* key)
{
    auto value = required(object, key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_boolean())
        return std::unexpected(damaged(key, "not a truth value"));
    return (*value)->get<bool>();
}

// Missing and null both read as none.
Result<std::optional<QDateTime>> instantAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QDateTime>();
    if (!it->is_number())
        return std::unexpected(damaged(key, "not a number"));
    // A number too far out is not damage: 1e20 is pulled in to the limit by fromStoredSeconds.
    return std::optional<QDateTime>(fromStoredSeconds(it->get<double>()));
}

Result<std::optional<QString>> optionalTextAt(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>();
    if (!it->is_string())
        return std::unexpected(damaged(key, "not a text"));
    // An empty text is a value here, distinct from none.
    return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
}

} // namespace

// Writes the members that decode reads, so a new field needs a line in both. The pills go into an
// array in sentence order, which is the order the name is built in.
QByteArray RenamerModel::Snapshot::encode() const
{
    json items = json::array();
    for (const SchemeItem& item : scheme)
        items.push_back(item.toJson());

    json out = json::object();
    out["scheme"] = std::move(items);
    out["renameOn"] = renameOn;
    out["startNumber"] = std::int64_t(startNumber);
    out["pad"] = std::int64_t(pad);
    out["alpha"] = utf8(alpha);
    out["client"] = utf8(client);
    out["project"] = utf8(project);
    out["dateFormatIndex"] = std::int64_t(dateFormatIndex);
    // None and invalid are both left out, and instantAt reads a missing member as none. An invalid
    // moment has no meaningful number to store.
    if (date && date->isValid())
        out["date"] = storedSeconds(*date);
    if (dateSavedOn && dateSavedOn->isValid())
        out["dateSavedOn"] = storedSeconds(*dateSavedOn);
    if (reelUsed)
        out["reelUsed"] = utf8(*reelUsed);
    // Replace, not throw, on text that is not valid UTF-16 (a lone surrogate).
    const std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// All or nothing: the first damaged member fails the record, and the caller never gets a
// half-filled snapshot. Only presence and type are checked. A dateFormatIndex of 9 passes here,
// and formattedDate clamps it to 3 when it is used.
Result<RenamerModel::Snapshot> RenamerModel::Snapshot::decode(const QByteArray& bytes)
{
    const json root = JsonDepth::parseWhole(bytes);
    if (root.is_discarded())
        return fail(QStringLiteral("The saved naming record is not valid JSON."));
    if (!root.is_object())
        return fail(QStringLiteral("The saved naming record is not a JSON object."));

    Snapshot s;
    auto schemeValue = required(root, "scheme");
    if (!schemeValue)
        return std::unexpected(schemeValue.error());
    if (!(*schemeValue)->is_array())
        return std::unexpected(damaged("scheme", "not a list"));
    // One damaged pill fails the whole record; skipping it would silently change the names.
    for (const json& element : **schemeValue) {
        auto item = SchemeItem::fromJson(element);
        if (!item)
            return std::unexpected(item.error());
        s.scheme.push_back(std::move(*item));
    }

    // Each member is read first and checked after, so with several damaged ones the error names
    // the first in the order of the checks below. None of the results may be dereferenced before
    // its check.
    auto renameOn = boolAt(root, "renameOn");
    auto startNumber = integerAt(root, "startNumber");
    auto pad = integerAt(root, "pad");
    auto alpha = textAt(root, "alpha");
    auto client = textAt(root, "client");
    auto project = textAt(root, "project");
    auto dateFormatIndex = integerAt(root, "dateFormatIndex");
    auto date = instantAt(root, "date");
    auto dateSavedOn = instantAt(root, "dateSavedOn");
    auto reelUsed = optionalTextAt(root, "reelUsed");
    if (!renameOn)
        return std::unexpected(renameOn.error());
    if (!startNumber)
        return std::unexpected(startNumber.error());
    if (!pad)
        return std::unexpected(pad.error());
    if (!alpha)
        return std::unexpected(alpha.error());
    if (!client)
        return std::unexpected(client.error());
    if (!project)
        return std::unexpected(project.error());
    if (!dateFormatIndex)
        return std::unexpected(dateFormatIndex.error());
    if (!date)
        return std::unexpected(date.error());
    if (!dateSavedOn)
        return std::unexpected(dateSavedOn.error());
    if (!reelUsed)
        return std::unexpected(reelUsed.error());

    s.renameOn = *renameOn;
    s.startNumber = *startNumber;
    s.pad = *pad;
    s.alpha = *alpha;
    s.client = *client;
    s.project = *project;
    s.dateFormatIndex = *dateFormatIndex;
    s.date = *date;
    s.dateSavedOn = *dateSavedOn;
    s.reelUsed = *reelUsed;
    return s;
}

// Writes the whole record under m_instanceKey, the key storedSnapshot reads.
void RenamerModel::save()
{
    // Until m_ready is set nothing is written, so a model still being set up cannot replace the
    // stored record with its unfinished state.
    if (!m_ready)
        return;
    Snapshot s;
    s.scheme = m_scheme;
    s.renameOn = m_renameOn;
    s.startNumber = m_startNumber;
    s.pad = m_pad;
    s.alpha = m_alpha;
    s.client = m_client;
    s.project = m_project;
    s.dateFormatIndex = m_dateFormatIndex;
    s.date = m_date;
    // The stamp is the moment of this save, not of the choice of the date. restoreMain compares it
    // with the current day to decide whether the date still holds.
    s.dateSavedOn = now();
    s.reelUsed = m_reelUsed;
    defaults().set(m_instanceKey, s.encode());
}

std::optional<RenamerModel::Snapshot> RenamerModel::storedSnapshot() const
{
    // An entry of another type (not data) counts as none.
    const auto bytes = defaults().data(m_instanceKey);
    if (!bytes)
        return std::nullopt;
    auto decoded = Snapshot::decode(*bytes);
    // The decoding error is dropped here, so to both restore methods a damaged record looks the
    // same as none.
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

namespace {

// A custom pill without any text is a leftover of an unfinished edit; an
// empty text is the user's own and stays.
std::vector<SchemeItem> withoutTextlessCustoms(std::vector<SchemeItem> scheme)
{
    std::erase_if(scheme, [](const SchemeItem& item) {
        return item.isToken(TokenKind::custom) && !item.customText;
    });
    return scheme;
}

} // namespace

// Applies the record as stored, then overrides what depends on the time and on the last run:
// letter, counter and date. With no readable record only renaming is switched on, and the other
// fields keep the values they have.
void RenamerModel::restoreMain()
{
    const auto record = storedSnapshot();
    if (!record) {
        setRenameOn(true);
        return;
    }
    setScheme(record->scheme);
    setRenameOn(record->renameOn);
    setStartNumber(record->startNumber);
    setPad(record->pad);
    setAlpha(record->alpha);
    setClient(record->client);
    setProject(record->project);
    setDateFormatIndex(record->dateFormatIndex);

    // A letter a finished run used moves on to the next card; the naming date
    // lasts the calendar day it was saved on.
    const QDateTime moment = now();
    // Compared in NFC, so a letter typed as one code point equals the same letter built from a
    // base and a combining mark. With reelUsed "A" and alpha "A" the letter moves on and the
    // counter restarts at 1; with reelUsed "A" and alpha "B" both stay as stored.
    const bool letterUsed = record->reelUsed && TextRules::nfc(*record->reelUsed) == TextRules::nfc(record->alpha);
    const QTimeZone here = zone();
    // Both moments are turned into the same zone before their days are compared. Saved at 23:50
    // and restored at 00:10 are two days, so the date becomes the present moment. A record without
    // dateSavedOn never counts as today's.
    const bool fromToday = record->dateSavedOn
        && record->dateSavedOn->toTimeZone(here).date() == moment.toTimeZone(here).date();

    setAlpha(letterUsed ? nextCardLetter(record->alpha) : record->alpha);
    setStartNumber(letterUsed ? 1 : record->startNumber);
    setDate(fromToday ? record->date.value_or(moment) : moment);

    setScheme(addMissingTokens(withoutTextlessCustoms(m_scheme), TokenKinds::all()));
}

// Takes over only the scheme, the switch, the letter and the date format; client, project, counter
// and date are left as they are. Without a readable record nothing changes.
void RenamerModel::restoreKeyed()
{
    const auto record = storedSnapshot();
    if (!record)
        return;
    setScheme(record->scheme);
    setRenameOn(record->renameOn);
    setAlpha(record->alpha);
    setDateFormatIndex(record->dateFormatIndex);

    std::vector<SchemeItem> scheme = m_scheme;
    // Separators have no token and stay, as do custom pills, whatever m_allowedKinds holds. With
    // counter and date allowed, a stored client, "-", counter becomes "-", counter, and then date
    // is added switched off. The name builders trim the leading "-".
    std::erase_if(scheme, [this](const SchemeItem& item) {
        const auto token = item.token();
        return token && *token != TokenKind::custom && !m_allowedKinds.contains(*token);
    });
    setScheme(addMissingTokens(std::move(scheme), m_allowedKinds));
}

// Lets a scheme saved without some token still offer it. The existing pills keep their order and
// state, and the new ones go to the end in allCases order.
std::vector<SchemeItem> RenamerModel::addMissingTokens(std::vector<SchemeItem> scheme,
                                                       const std::set<TokenKind>& allowed)
{
    std::set<TokenKind> held;
    for (const SchemeItem& item : scheme) {
        if (const auto token = item.token())
            held.insert(*token);
    }
    for (TokenKind token : TokenKinds::allCases()) {
        // Custom is never added, since such a pill is nothing without a text of its own.
        if (held.contains(token) || token == TokenKind::custom || !allowed.contains(token))
            continue;
        // Added switched off, so the names the scheme gives do not change.
        scheme.push_back(SchemeItem::makeToken(token, false));
    }
    return scheme;
}

} // namespace tolvane
