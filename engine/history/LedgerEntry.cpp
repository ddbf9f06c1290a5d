/*
 * Converts a run's entry, with its medium, formats, speed curve and destinations, to JSON and
 * back. encode() builds the whole tree through the nested toJson methods and only then checks that
 * it can be written; decode() parses the bytes and hands the tree to fromJson, which calls the
 * nested fromJson methods. Each reader runs its steps inside JsonRecord::decode, and unwrap passes
 * a nested failure outwards, so one bad part rejects the whole entry. Writer and reader must agree
 * on key names and on which keys may be absent.
 */
#include "history/LedgerEntry.h"

#include "foundation/JsonRecord.h"

#include <limits>
#include <set>

namespace tolvane {

using namespace JsonRecord;

namespace {

// Absence and damage are kept apart: without a "smart" member the result is empty, but one that is
// present and does not decode fails the surrounding record instead of being dropped.
std::optional<SmartReading> optionalSmart(const Json& object)
{
    const Json* smart = presentMember(object, "smart");
    if (!smart)
        return std::nullopt;
    return unwrap(SmartReading::fromJson(*smart), "smart");
}

} // namespace

// ---- LedgerMediaIdentity ---------------------------------------------------

QStringList LedgerMediaIdentity::identityKeys() const
{
    QStringList keys;
    std::set<QString> seen;
    // The set only detects repeats; the list keeps the order of insertion, which a std::set alone
    // would replace with alphabetical order. A repeat is common, since the media key may itself be
    // the "vol:" key added next.
    const auto add = [&](const QString& key) {
        if (seen.insert(key).second)
            keys << key;
    };
    add(mediaKey);
    if (volumeUUID)
        add(QStringLiteral("vol:") + *volumeUUID);
    for (const CameraIdentity& camera : cameras) {
        if (!camera.bodyID)
            continue;
        // Body ID X1 on a 64000000000-byte medium gives "cam:X1:64000000000" and then "cam:X1:0",
        // so it can also match a run filed without a capacity. With no capacity here both keys are
        // "cam:X1:0", and add keeps one.
        add(QStringLiteral("cam:%1:%2").arg(*camera.bodyID).arg(capacityBytes.value_or(0)));
        add(QStringLiteral("cam:%1:0").arg(*camera.bodyID));
    }
    return keys;
}

nlohmann::json LedgerMediaIdentity::toJson() const
{
    Json object = Json::object();
    // Starts as an explicit array because a default Json is null: with no cameras, null would be
    // written in place of [], and requiredArray needs an array on the way back.
    Json list = Json::array();
    for (const CameraIdentity& camera : cameras)
        list.push_back(camera.toJson());
    object["cameras"] = std::move(list);
    if (capacityBytes)
        object["capacityBytes"] = *capacityBytes;
    object["cardKind"] = text(cardKind);
    if (filesystem)
        object["filesystem"] = text(*filesystem);
    object["firstSeen"] = date(firstSeen);
    object["mediaKey"] = text(mediaKey);
    object["mediaKeyTier"] = mediaKeyTier;
    if (readBenchMBs)
        object["readBenchMBs"] = *readBenchMBs;
    if (readBenchSustained)
        object["readBenchSustained"] = *readBenchSustained;
    if (smart)
        object["smart"] = smart->toJson();
    if (volumeName)
        object["volumeName"] = text(*volumeName);
    if (volumeUUID)
        object["volumeUUID"] = text(*volumeUUID);
    return object;
}

Result<LedgerMediaIdentity> LedgerMediaIdentity::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        // Called for its check alone, with the result dropped: a value that is not an object must
        // be rejected before its members are looked up.
        objectValue(object, "media");
        LedgerMediaIdentity m;
        m.cardKind = requiredText(object, "cardKind");
        m.volumeUUID = optionalText(object, "volumeUUID");
        m.volumeName = optionalText(object, "volumeName");
        m.capacityBytes = optionalInteger(object, "capacityBytes");
        m.filesystem = optionalText(object, "filesystem");
        for (const Json& camera : requiredArray(object, "cameras"))
            m.cameras.push_back(unwrap(CameraIdentity::fromJson(camera), "cameras"));
        m.mediaKey = requiredText(object, "mediaKey");
        m.mediaKeyTier = requiredInteger(object, "mediaKeyTier");
        m.firstSeen = requiredDate(object, "firstSeen");
        m.readBenchMBs = optionalDouble(object, "readBenchMBs");
        m.readBenchSustained = optionalBool(object, "readBenchSustained");
        m.smart = optionalSmart(object);
        return m;
    });
}

// ---- CurvePoint ----------------------------------------------------------

nlohmann::json CurvePoint::toJson() const
{
    // nlohmann turns a braced list of pairs that each begin with a string into an object, so this
    // is {"mbs": …, "t": …} and not an array of arrays.
    return Json{{"mbs", mbs}, {"t", t}};
}

Result<CurvePoint> CurvePoint::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "speedCurve");
        // The values fill the fields by position, t first and then mbs. Both are doubles, so
        // reordering the fields in the struct would swap them without a compile error.
        return CurvePoint{requiredDouble(object, "t"), requiredDouble(object, "mbs")};
    });
}

// ---- LedgerDestination -----------------------------------------------------

nlohmann::json LedgerDestination::toJson() const
{
    Json object = Json::object();
    object["benchMBs"] = benchMBs;
    object["filesystem"] = text(filesystem);
    object["gbWritten"] = gbWritten;
    object["kind"] = text(kind);
    object["realMBs"] = realMBs;
    // A drive without a reading gets no "smart" key at all, and optionalSmart turns that gap back
    // into an empty optional.
    if (smart)
        object["smart"] = smart->toJson();
    object["total"] = total;
    object["totalBytes"] = totalBytes;
    object["verified"] = verified;
    return object;
}

Result<LedgerDestination> LedgerDestination::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "destinations");
        LedgerDestination d;
        d.kind = requiredText(object, "kind");
        d.filesystem = requiredText(object, "filesystem");
        d.totalBytes = requiredInteger(object, "totalBytes");
        d.benchMBs = requiredInteger(object, "benchMBs");
        d.realMBs = requiredDouble(object, "realMBs");
        d.verified = requiredInteger(object, "verified");
        d.total = requiredInteger(object, "total");
        d.gbWritten = requiredDouble(object, "gbWritten");
        d.smart = optionalSmart(object);
        return d;
    });
}

// ---- LedgerEntry -----------------------------------------------------------

nlohmann::json LedgerEntry::toJson() const
{
    Json object = Json::object();
    object["avgMBs"] = avgMBs;
    // Set to an object up front so that a run without causes writes {} and not null, which
    // requiredObject could not accept when the entry is read.
    Json causeTable = Json::object();
    for (const auto& [cause, count] : causes)
        causeTable[cause.toStdString()] = count;
    object["causes"] = std::move(causeTable);
    Json dests = Json::array();
    for (const LedgerDestination& d : destinations)
        dests.push_back(d.toJson());
    object["destinations"] = std::move(dests);
    object["durationSecs"] = durationSecs;
    object["fileCount"] = fileCount;
    object["flagged"] = flagged;
    Json formatList = Json::array();
    for (const FormatProfile& f : formats) {
        // A profile whose numbers JSON cannot hold makes the entry unwritable;
        // its stand-in fails the finiteness check of encode().
        const Result<Json> coded = f.toJson();
        // toJson has no way to report an error itself, so the failure travels inside the tree. A
        // format with a NaN fps puts NaN in this array, compact() then yields nothing, encode()
        // returns an error and Ledger::append stores nothing. Code that calls toJson directly gets
        // the tree with the NaN in it.
        formatList.push_back(coded ? *coded : Json(std::numeric_limits<double>::quiet_NaN()));
    }
    object["formats"] = std::move(formatList);
    object["gbRead"] = gbRead;
    object["ioErrors"] = ioErrors;
    object["jobID"] = text(jobID);
    object["machine"] = text(machine);
    object["media"] = media.toJson();
    object["peakMBs"] = peakMBs;
    object["readHealthTier"] = readHealthTier;
    object["schemaVersion"] = schemaVersion;
    object["skipped"] = skipped;
    Json curve = Json::array();
    for (const CurvePoint& p : speedCurve)
        curve.push_back(p.toJson());
    object["speedCurve"] = std::move(curve);
    object["started"] = date(started);
    object["totalRetries"] = totalRetries;
    if (verb)
        object["verb"] = text(*verb);
    object["verified"] = verified;
    return object;
}

Result<QByteArray> LedgerEntry::encode() const
{
    // This is the point where numbers are checked for the whole tree, including avgMBs, the curve
    // points and the destinations, which their own toJson methods copy in unchecked.
    const std::optional<QByteArray> bytes = compact(toJson(), false);
    if (!bytes)
        return std::unexpected(notFinite());
    return *bytes;
}

Result<LedgerEntry> LedgerEntry::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "entry");
        LedgerEntry e;
        // The version is carried along but selects nothing: every entry goes through the same
        // steps. A key added later therefore has to be read as optional, like verb below. If it
        // were required, entries stored before it would fail to decode, and Ledger::entries leaves
        // such entries out without a message.
        e.schemaVersion = requiredInteger(object, "schemaVersion");
        e.jobID = requiredText(object, "jobID");
        e.started = requiredDate(object, "started");
        e.durationSecs = requiredDouble(object, "durationSecs");
        e.machine = requiredText(object, "machine");
        e.media = unwrap(LedgerMediaIdentity::fromJson(requiredObject(object, "media")), "media");
        for (const Json& f : requiredArray(object, "formats"))
            e.formats.push_back(unwrap(FormatProfile::fromJson(f), "formats"));
        for (const Json& p : requiredArray(object, "speedCurve"))
            e.speedCurve.push_back(unwrap(CurvePoint::fromJson(p), "speedCurve"));
        e.fileCount = requiredInteger(object, "fileCount");
        e.gbRead = requiredDouble(object, "gbRead");
        e.verified = requiredInteger(object, "verified");
        e.flagged = requiredInteger(object, "flagged");
        e.skipped = requiredInteger(object, "skipped");
        e.totalRetries = requiredInteger(object, "totalRetries");
        e.ioErrors = requiredInteger(object, "ioErrors");
        e.readHealthTier = requiredInteger(object, "readHealthTier");
        const Json& causeTable = requiredObject(object, "causes");
        // Cause names are data and not a fixed set, so any key is taken over, and only its count
        // is checked. An empty object leaves the map empty.
        for (auto it = causeTable.begin(); it != causeTable.end(); ++it)
            e.causes[QString::fromStdString(it.key())] = integerValue(it.value(), "causes");
        e.avgMBs = requiredDouble(object, "avgMBs");
        e.peakMBs = requiredDouble(object, "peakMBs");
        for (const Json& d : requiredArray(object, "destinations"))
            e.destinations.push_back(unwrap(LedgerDestination::fromJson(d), "destinations"));
        e.verb = optionalText(object, "verb");
        return e;
    });
}

Result<LedgerEntry> LedgerEntry::decode(const QByteArray& bytes)
{
    // Two kinds of failure meet here: bytes that are not JSON get this general message, while
    // valid JSON of the wrong shape returns the error from fromJson.
    const std::optional<Json> doc = parse(bytes);
    if (!doc)
        return fail(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    return fromJson(*doc);
}

} // namespace tolvane
