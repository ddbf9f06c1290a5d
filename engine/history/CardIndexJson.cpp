/*
 * Converts the card history between JSON text and the CardIndex types, for the import of the old
 * files and for the list columns of the ledger rows. The read helpers throw Malformed at the first
 * value that does not fit, and the public functions catch it, so callers get a plain empty answer
 * instead of an exception. Decoding is all or nothing: one bad entry discards the whole document.
 * The two writers build an array and share compact for its final text.
 */
#include "history/CardIndexJson.h"

#include "foundation/JsonDepth.h"
#include "history/MemoraJson.h"

#include <cmath>

namespace tolvane::CardIndexJson {

namespace {

using nlohmann::json;
using namespace MemoraJson;

std::optional<double> optionalReal(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // Whole numbers count too: 500 is read as 500.0. Only a value that is present and not a number
    // is an error.
    if (!it->is_number())
        throw Malformed{};
    return it->get<double>();
}

std::vector<QString> textList(const json& value)
{
    if (!value.is_array())
        throw Malformed{};
    std::vector<QString> out;
    for (const json& item : value) {
        if (!item.is_string())
            throw Malformed{};
        out.push_back(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

CardIndex::DriveSeen readDrive(const json& object)
{
    if (!object.is_object())
        throw Malformed{};
    // Filled by position, so the order must follow the fields of DriveSeen. The optional texts
    // share one type, and a swap of two would still compile.
    return {requiredText(object, "label"), MemoraJson::optionalText(object, "uuid"), optionalReal(object, "capacityGB"),
            MemoraJson::optionalText(object, "filesystem"), MemoraJson::optionalText(object, "kind")};
}

std::vector<CardIndex::DriveSeen> readDrives(const json& value)
{
    if (!value.is_array())
        throw Malformed{};
    std::vector<CardIndex::DriveSeen> out;
    for (const json& item : value)
        out.push_back(readDrive(item));
    return out;
}

CardIndex::Session readSession(const json& object)
{
    CardIndex::Session s;
    s.jobID = requiredText(object, "jobID");
    s.date = requiredDate(object, "date");
    s.destinations = textList(member(object, "destinations"));
    s.files = requiredInteger(object, "files");
    s.bytes = requiredInteger(object, "bytes");
    s.complete = requiredBool(object, "complete");
    s.client = MemoraJson::optionalText(object, "client");
    s.project = MemoraJson::optionalText(object, "project");
    // An absent or null list leaves drives unset, while [] sets it to an empty list; Session's
    // comparison tells the two apart.
    const auto drives = object.find("drives");
    if (drives != object.end() && !drives->is_null())
        s.drives = readDrives(*drives);
    s.machine = MemoraJson::optionalText(object, "machine");
    return s;
}

CardIndex::Card readCard(const json& object)
{
    CardIndex::Card card{requiredText(object, "label"), requiredText(object, "kind"), {}};
    const json& sessions = member(object, "sessions");
    if (!sessions.is_array())
        throw Malformed{};
    for (const json& s : sessions)
        card.sessions.push_back(readSession(s));
    return card;
}

CardIndex::OpenRun readOpenRun(const json& object)
{
    // Filled by position in the field order of OpenRun. The first three are all texts, so the
    // compiler would not notice jobID and mediaKey changing places.
    return {requiredText(object, "jobID"), requiredText(object, "mediaKey"), requiredText(object, "label"),
            requiredDate(object, "started"), textList(member(object, "destinations")), requiredInteger(object, "files")};
}

json parse(const QByteArray& bytes)
{
    return JsonDepth::parseWhole(bytes);
}

// The older builds' encoder wrote "/" as "\/". A "/" can only stand inside
// a string of the compact text, so replacing every one keeps the JSON valid.
QString compact(const json& value)
{
    try {
        QString text = QString::fromStdString(value.dump());
        text.replace(QLatin1Char('/'), QStringLiteral("\\/"));
        return text;
    } catch (const json::exception&) {
        // dump throws on text that is not valid UTF-8. Both callers pass an array, so an empty one
        // is still a value that the readers accept.
        return QStringLiteral("[]");
    }
}

} // namespace

// Absent means damaged, which makes the importer leave the file where it is; an empty map is a
// valid store without cards. Because a single bad session refuses the whole store, the importer
// never works from a partly decoded one.
std::optional<std::map<QString, CardIndex::Card>> decodeStore(const QByteArray& bytes)
{
    const json doc = parse(bytes);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    try {
        // The returned number is dropped: the call is there for its check of the field, and the
        // version's value selects nothing.
        requiredInteger(doc, "version");
        const json& cards = member(doc, "cards");
        if (!cards.is_object())
            return std::nullopt;
        std::map<QString, CardIndex::Card> out;
        for (const auto& [key, card] : cards.items())
            out.emplace(QString::fromStdString(key), readCard(card));
        return out;
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// The top level is the array itself, with no version or wrapping object as in the card store. An
// empty array is a valid answer of no runs.
std::optional<std::vector<CardIndex::OpenRun>> decodeOpenRuns(const QByteArray& bytes)
{
    const json doc = parse(bytes);
    if (doc.is_discarded() || !doc.is_array())
        return std::nullopt;
    try {
        std::vector<CardIndex::OpenRun> out;
        for (const json& run : doc)
            out.push_back(readOpenRun(run));
        return out;
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

QString destinationsText(const std::vector<QString>& destinations)
{
    json array = json::array();
    for (const QString& d : destinations)
        array.push_back(d.toStdString());
    return compact(array);
}

QString drivesText(const std::vector<CardIndex::DriveSeen>& drives)
{
    json array = json::array();
    for (const CardIndex::DriveSeen& d : drives) {
        json object = json::object();
        object["label"] = d.label.toStdString();
        if (d.uuid)
            object["uuid"] = d.uuid->toStdString();
        // JSON has no form for NaN or infinity, and dump would write null. Leaving the key out
        // reads back the same way, as an absent capacity.
        if (d.capacityGB && std::isfinite(*d.capacityGB))
            object["capacityGB"] = *d.capacityGB;
        if (d.filesystem)
            object["filesystem"] = d.filesystem->toStdString();
        if (d.kind)
            object["kind"] = d.kind->toStdString();
        array.push_back(std::move(object));
    }
    return compact(array);
}

// Damaged text and an empty list both give an empty vector, so a session with unreadable
// destinations can still be shown. The "\/" written by compact is a standard JSON escape and is
// read back as "/".
std::vector<QString> destinations(const QString& text)
{
    const json doc = parse(text.toUtf8());
    if (doc.is_discarded())
        return {};
    try {
        return textList(doc);
    } catch (const Malformed&) {
        return {};
    }
}

// Unlike destinations, this keeps damage apart from emptiness: "[]" gives a present, empty list,
// and unreadable text gives an absent one, which sessionOf puts into the session as unset drives.
std::optional<std::vector<CardIndex::DriveSeen>> drives(const QString& text)
{
    const json doc = parse(text.toUtf8());
    if (doc.is_discarded())
        return std::nullopt;
    try {
        return readDrives(doc);
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

} // namespace tolvane::CardIndexJson
