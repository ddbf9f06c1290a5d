/*
 * Builds one statistics row from a run's ledger entry and run record, and carries such rows to and
 * from JSON. makeRow starts the building: it copies plain counts and speeds across and sends
 * sizes, dates, health readings and causes through helpers that reduce them to coarser forms. On
 * the JSON side each toJson has a fromJson that reads the same keys, and nested records are
 * decoded by their own fromJson and unwrapped under the parent's key. Empty optionals are left out
 * of the JSON, while lists and counts are written even when empty or zero, because the decoders
 * require them.
 */
#include "records/OutboxRow.h"

#include "foundation/JsonRecord.h"

#include <QTimeZone>

#include <algorithm>
#include <set>

namespace tolvane {

using namespace JsonRecord;

namespace {

// An empty optional leaves the key out altogether. A set optional that holds an empty string still
// writes its key, so the two cases stay apart after a round trip.
void putText(Json& o, const char* key, const std::optional<QString>& value)
{
    if (value)
        o[key] = text(*value);
}

// The test is on the optional, not on the number, so a known 0 is written. It also serves
// std::optional<bool>, where a known false has to reach the row.
template <class T>
void putNumber(Json& o, const char* key, const std::optional<T>& value)
{
    if (value)
        o[key] = *value;
}

// The braces fill OutboxDevicePapers by position, and its four members share one type. Reordering
// them in the struct would still compile and would silently swap, say, vendor and model.
std::optional<OutboxDevicePapers> papersOf(const std::optional<DeviceObservation>& observation)
{
    if (!observation)
        return std::nullopt;
    return OutboxDevicePapers{observation->model, observation->vendor, observation->protocolName,
                              observation->revision};
}

// Only an absent member becomes an empty optional here. A member that is present goes through
// T::fromJson, and a failed decode is handed to unwrap with its key instead of passing for "not
// there".
template <class T>
std::optional<T> optionalRecord(const Json& object, const char* key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    return unwrap(T::fromJson(*value), key);
}

} // namespace

// ---- OutboxDevicePapers ---------------------------------------------------

nlohmann::json OutboxDevicePapers::toJson() const
{
    // nlohmann::json keeps object keys sorted, so the order of these calls has no effect on the
    // text written.
    Json o = Json::object();
    putText(o, "model", model);
    putText(o, "protocolName", protocolName);
    putText(o, "revision", revision);
    putText(o, "vendor", vendor);
    return o;
}

Result<OutboxDevicePapers> OutboxDevicePapers::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        // The result is not used; the call stands first so that the value as a whole is looked at
        // before its members are.
        objectValue(object, "device");
        return OutboxDevicePapers{optionalText(object, "model"), optionalText(object, "vendor"),
                                  optionalText(object, "protocolName"), optionalText(object, "revision")};
    });
}

// ---- OutboxSmartAttribute -------------------------------------------------

nlohmann::json OutboxSmartAttribute::toJson() const
{
    // Each inner pair starts with a string, which makes nlohmann::json read the outer braces as an
    // object and not as an array of arrays.
    return Json{{"id", id}, {"normalized", normalized}, {"raw", raw}, {"worst", worst}};
}

Result<OutboxSmartAttribute> OutboxSmartAttribute::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "attributes");
        // The values fill the struct by position: id, normalized, worst, raw. raw alone is read as
        // unsigned because it may use all 64 bits; 9223372036854775808, for example, does not fit
        // a qint64.
        return OutboxSmartAttribute{requiredInteger(object, "id"), requiredInteger(object, "normalized"),
                                    requiredInteger(object, "worst"), requiredUnsigned(object, "raw")};
    });
}

// ---- OutboxSmart ------------------------------------------------------------

nlohmann::json OutboxSmart::toJson() const
{
    Json o = Json::object();
    // Started explicitly as an array: a default Json is null, so a reading without attributes
    // would be written as null instead of the empty list that fromJson requires.
    Json list = Json::array();
    for (const OutboxSmartAttribute& a : attributes)
        list.push_back(a.toJson());
    o["attributes"] = std::move(list);
    o["availability"] = text(availability);
    putNumber(o, "availableSparePct", availableSparePct);
    putText(o, "bus", bus);
    putNumber(o, "criticalWarning", criticalWarning);
    putText(o, "link", link);
    putNumber(o, "mediaErrors", mediaErrors);
    putNumber(o, "percentUsed", percentUsed);
    putNumber(o, "tempC", tempC);
    putNumber(o, "unsafeShutdowns", unsafeShutdowns);
    return o;
}

// Only availability and the attribute list are required. A reading that yielded no values
// therefore still decodes, from its availability word, perhaps a link, and an empty list.
Result<OutboxSmart> OutboxSmart::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "smart");
        OutboxSmart s;
        s.availability = requiredText(object, "availability");
        s.link = optionalText(object, "link");
        s.bus = optionalText(object, "bus");
        s.tempC = optionalInteger(object, "tempC");
        s.percentUsed = optionalInteger(object, "percentUsed");
        s.availableSparePct = optionalInteger(object, "availableSparePct");
        s.criticalWarning = optionalInteger(object, "criticalWarning");
        s.mediaErrors = optionalUnsigned(object, "mediaErrors");
        s.unsafeShutdowns = optionalUnsigned(object, "unsafeShutdowns");
        // Every element is unwrapped under the key of the list, so one attribute that fails to
        // decode is not simply skipped.
        for (const Json& a : requiredArray(object, "attributes"))
            s.attributes.push_back(unwrap(OutboxSmartAttribute::fromJson(a), "attributes"));
        return s;
    });
}

// ---- OutboxSource -----------------------------------------------------------

nlohmann::json OutboxSource::toJson() const
{
    Json o = Json::object();
    Json models = Json::array();
    // The list order is kept as it stands, and it counts when two sources are compared with ==.
    // makeRow fills the list sorted.
    for (const QString& m : cameraModels)
        models.push_back(text(m));
    o["cameraModels"] = std::move(models);
    putText(o, "capacityBucket", capacityBucket);
    o["cardHash"] = text(cardHash);
    o["cardKind"] = text(cardKind);
    if (device)
        o["device"] = device->toJson();
    if (smart)
        o["smart"] = smart->toJson();
    return o;
}

Result<OutboxSource> OutboxSource::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "source");
        OutboxSource s;
        s.cardHash = requiredText(object, "cardHash");
        s.cardKind = requiredText(object, "cardKind");
        s.device = optionalRecord<OutboxDevicePapers>(object, "device");
        s.capacityBucket = optionalText(object, "capacityBucket");
        // The array itself must be present, though it may be empty, as it is when no camera model
        // was known.
        for (const Json& m : requiredArray(object, "cameraModels"))
            s.cameraModels << textValue(m, "cameraModels");
        s.smart = optionalRecord<OutboxSmart>(object, "smart");
        return s;
    });
}

// ---- OutboxDestination ------------------------------------------------------

nlohmann::json OutboxDestination::toJson() const
{
    Json o = Json::object();
    putText(o, "capacityBucket", capacityBucket);
    if (device)
        o["device"] = device->toJson();
    o["flagged"] = flagged;
    // This has three states: true, false, and no key when the run record did not say. Writing
    // false for the unknown case would claim a finding nobody made.
    putNumber(o, "fullFlushSupported", fullFlushSupported);
    o["mbs"] = mbs;
    if (smart)
        o["smart"] = smart->toJson();
    o["verified"] = verified;
    return o;
}

Result<OutboxDestination> OutboxDestination::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "destinations");
        OutboxDestination d;
        d.device = optionalRecord<OutboxDevicePapers>(object, "device");
        d.capacityBucket = optionalText(object, "capacityBucket");
        d.fullFlushSupported = optionalBool(object, "fullFlushSupported");
        d.verified = requiredInteger(object, "verified");
        d.flagged = requiredInteger(object, "flagged");
        d.mbs = requiredDouble(object, "mbs");
        d.smart = optionalRecord<OutboxSmart>(object, "smart");
        return d;
    });
}

// ---- OutboxRow --------------------------------------------------------------

nlohmann::json OutboxRow::toJson() const
{
    Json o = Json::object();
    o["appBuild"] = text(appBuild);
    o["appVersion"] = text(appVersion);
    o["avgMBs"] = avgMBs;
    // An explicit object, so that a run without causes writes {} and not null, which
    // requiredObject in fromJson could not take as a table.
    Json causeTable = Json::object();
    for (const auto& [word, count] : causes)
        causeTable[word.toStdString()] = count;
    o["causes"] = std::move(causeTable);
    o["day"] = text(day);
    Json dests = Json::array();
    for (const OutboxDestination& d : destinations)
        dests.push_back(d.toJson());
    o["destinations"] = std::move(dests);
    o["durationSecs"] = durationSecs;
    o["fileCount"] = fileCount;
    o["flagged"] = flagged;
    o["gb"] = gb;
    o["ioErrors"] = ioErrors;
    o["macModel"] = text(macModel);
    o["macOS"] = text(macOS);
    o["peakMBs"] = peakMBs;
    o["readHealthTier"] = readHealthTier;
    o["retries"] = retries;
    o["runID"] = text(runID);
    // This is the row's own member, not the constant Outbox::schemaVersion. A row that was read
    // and is written again keeps the version it came with.
    o["schemaVersion"] = schemaVersion;
    o["skipped"] = skipped;
    if (source)
        o["source"] = source->toJson();
    Json curve = Json::array();
    for (const OutboxCurvePoint& p : speedCurve)
        curve.push_back(p.toJson());
    o["speedCurve"] = std::move(curve);
    o["verified"] = verified;
    return o;
}

Result<OutboxRow> OutboxRow::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "row");
        OutboxRow r;
        r.schemaVersion = requiredInteger(object, "schemaVersion");
        r.runID = requiredText(object, "runID");
        r.day = requiredText(object, "day");
        r.durationSecs = requiredDouble(object, "durationSecs");
        r.fileCount = requiredInteger(object, "fileCount");
        r.gb = requiredDouble(object, "gb");
        r.verified = requiredInteger(object, "verified");
        r.flagged = requiredInteger(object, "flagged");
        r.skipped = requiredInteger(object, "skipped");
        r.retries = requiredInteger(object, "retries");
        r.ioErrors = requiredInteger(object, "ioErrors");
        r.readHealthTier = requiredInteger(object, "readHealthTier");
        const Json& causeTable = requiredObject(object, "causes");
        // The explicit iterator is needed for it.key(); a plain range loop over a JSON object
        // gives only the values. The words are stored as read and do not pass through causeWord
        // again.
        for (auto it = causeTable.begin(); it != causeTable.end(); ++it)
            r.causes[QString::fromStdString(it.key())] = integerValue(it.value(), "causes");
        r.avgMBs = requiredDouble(object, "avgMBs");
        r.peakMBs = requiredDouble(object, "peakMBs");
        for (const Json& p : requiredArray(object, "speedCurve"))
            r.speedCurve.push_back(unwrap(OutboxCurvePoint::fromJson(p), "speedCurve"));
        r.appVersion = requiredText(object, "appVersion");
        r.appBuild = requiredText(object, "appBuild");
        r.macOS = requiredText(object, "macOS");
        r.macModel = requiredText(object, "macModel");
        // A row without a source still decodes, whereas the destinations list must be there even
        // if it is empty.
        r.source = optionalRecord<OutboxSource>(object, "source");
        for (const Json& d : requiredArray(object, "destinations"))
            r.destinations.push_back(unwrap(OutboxDestination::fromJson(d), "destinations"));
        return r;
    });
}

// ---- Making a row -----------------------------------------------------------

namespace Outbox {

// Sizes are divided by 1e9, but the bounds are powers of two, so a drive sold as 500 GB gives
// about 500 and lands in "256-512GB". A nominal 2 TB drive gives about 2000, below 2048, and is
// "1-2TB".
std::optional<QString> capacityBucket(const std::optional<qint64>& bytes)
{
    if (!bytes || *bytes <= 0)
        return std::nullopt;
    const double gb = double(*bytes) / 1e9;
    static const std::pair<double, const char*> bounds[] = {
        {32, "<32GB"},        {64, "32-64GB"}, {128, "64-128GB"}, {256, "128-256GB"},
        {512, "256-512GB"},   {1024, "512GB-1TB"}, {2048, "1-2TB"},  {4096, "2-4TB"},
        {8192, "4-8TB"},      {16384, "8-16TB"},
    };
    // The first bound above the size wins, so the table must stay in ascending order. Upper bounds
    // are exclusive: exactly 64e9 bytes gives 64, which is not below 64, and goes on to
    // "64-128GB".
    for (const auto& [below, label] : bounds)
        if (gb < below)
            return QString::fromLatin1(label);
    return QStringLiteral("16TB+");
}

// No reading gives no summary, but a reading without reported values still gives one, holding its
// availability and link only. That keeps "not readable" apart from "no reading taken".
std::optional<OutboxSmart> smartSummary(const std::optional<SmartReading>& reading)
{
    if (!reading)
        return std::nullopt;
    OutboxSmart s;
    // The reason of an unsupported reading is words for people, never sent.
    s.availability = reading->availability.word();
    s.link = reading->link;
    if (const std::optional<SmartReading::Values> v = reading->reportedValues()) {
        s.bus = busWord(v->bus);
        s.tempC = v->tempC;
        s.percentUsed = v->percentUsed;
        s.availableSparePct = v->availableSparePct;
        s.criticalWarning = v->criticalWarning;
        s.mediaErrors = v->mediaErrors;
        s.unsafeShutdowns = v->unsafeShutdowns;
        for (const SmartReading::Attribute& a : v->attributes)
            s.attributes.push_back({a.id, a.normalized, a.worst, a.raw});
    }
    return s;
}

// The moment is moved to UTC before the date is taken, since the local day can differ: 23:30 on 28
// February at UTC-5 becomes "2026-03-01". Month and day are padded to two digits and the year to
// four. An invalid moment gives "0000-00-00".
QString dayString(const QDateTime& moment)
{
    const QDate day = moment.toTimeZone(QTimeZone::utc()).date();
    return QStringLiteral("%1-%2-%3")
        .arg(day.isValid() ? day.year() : 0, 4, 10, QLatin1Char('0'))
        .arg(day.isValid() ? day.month() : 0, 2, 10, QLatin1Char('0'))
        .arg(day.isValid() ? day.day() : 0, 2, 10, QLatin1Char('0'));
}

std::vector<OutboxDestination> projectDestinations(const std::vector<LedgerDestination>& ledger,
                                                   const std::vector<DestRecord>& record)
{
    std::vector<OutboxDestination> out;
    // Pairs are made by index alone, so both lists must hold the destinations in the same order.
    // If one is longer its tail is dropped: three ledger entries and two records give two results.
    const size_t n = std::min(ledger.size(), record.size());
    for (size_t i = 0; i < n; ++i) {
        const LedgerDestination& l = ledger[i];
        const DestRecord& r = record[i];
        OutboxDestination d;
        d.device = papersOf(r.device);
        d.capacityBucket = capacityBucket(l.totalBytes);
        // The record states that full flush is unsupported and the row that it is supported, hence
        // the negation. An unset value stays unset.
        if (r.fullFlushUnsupported)
            d.fullFlushSupported = !*r.fullFlushUnsupported;
        d.verified = l.verified;
        // Counts every file not verified, whatever the reason: 120 in total with 118 verified
        // gives 2. The clamp keeps the count at 0 should verified ever exceed total.
        d.flagged = std::max<qint64>(0, l.total - l.verified);
        d.mbs = l.realMBs;
        d.smart = smartSummary(l.smart);
        out.push_back(std::move(d));
    }
    return out;
}

// Table order decides when a sentence holds several markers: "Write failed: Disk full" becomes
// "disk-full" because that rule comes before "Write failed". A new broad marker therefore belongs
// below the narrower ones.
QString causeWord(const QString& cause)
{
    // Tried in order; the first whose marker the sentence holds names it.
    // Markers are the fixed parts of the engine's sentences, never the
    // names those sentences may carry.
    static const std::pair<const char*, const char*> rules[] = {
        {"disconnected", "disconnected"},
        {"I/O error", "io-error"},
        {"different bytes on re-read", "source-unstable"},
        {"Double Check", "double-check"},
        {"changed while copying", "source-changed"},
        {"Disk full", "disk-full"},
        {"quota exceeded", "disk-full"},
        {"read-only", "read-only"},
        {"Permission denied", "permission"},
        {"not found", "not-found"},
        {"too large", "too-large"},
        {"name too long", "name-too-long"},
        {"stopped responding", "not-responding"},
        {"rejected the request", "rejected"},
        {"didn't match", "mismatch"},
        {"read back", "read-back"},
        {"flush failed", "flush-failed"},
        {"already there", "name-taken"},
        {"Already written this run", "name-taken"},
        {"destination folder", "folder"},
        {"Bad destination path", "folder"},
        {"own source", "own-source"},
        {"finalize", "finalize"},
        {"publish record", "rewrap"},
        {"reported a problem", "drive-error"},
        {"Write failed", "write-failed"},
        {"Copy failed", "copy-failed"},
        {"unresponsive drive", "not-responding"},
    };
    // Looks only at the start of the sentence and respects case. "The drive stopped responding"
    // thus passes on to the table and becomes "not-responding".
    if (cause.startsWith(QLatin1String("Stopped")))
        return QStringLiteral("stopped");
    for (const auto& [marker, word] : rules)
        if (cause.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return QString::fromLatin1(word);
    return QStringLiteral("other");
}

// Different sentences can share a word, so counts are added and not assigned: 3 under "Disk full"
// and 2 under "quota exceeded" give 5 under "disk-full". The sum over all causes stays the same.
std::map<QString, qint64> causeWords(const std::map<QString, qint64>& causes)
{
    std::map<QString, qint64> out;
    for (const auto& [cause, count] : causes)
        out[causeWord(cause)] += count;
    return out;
}

// The entry and the record must belong to the same run; they are not compared here. cardHash is
// stored as passed, so it has to be the finished hash already.
OutboxRow makeRow(const LedgerEntry& entry, const RunRecord& record, const QString& cardHash)
{
    OutboxRow row;
    // On the right is the constant of namespace Outbox, the version this code writes.
    row.schemaVersion = schemaVersion;
    row.runID = entry.jobID;
    row.day = dayString(entry.started);
    row.durationSecs = entry.durationSecs;
    row.fileCount = entry.fileCount;
    row.gb = entry.gbRead;
    row.verified = entry.verified;
    row.flagged = entry.flagged;
    row.skipped = entry.skipped;
    row.retries = entry.totalRetries;
    row.ioErrors = entry.ioErrors;
    row.readHealthTier = entry.readHealthTier;
    row.causes = causeWords(entry.causes);
    row.avgMBs = entry.avgMBs;
    row.peakMBs = entry.peakMBs;
    for (const CurvePoint& p : entry.speedCurve)
        row.speedCurve.push_back({p.t, p.mbs});
    row.appVersion = record.appVersion;
    row.appBuild = record.appBuild;
    row.macOS = record.osVersion;
    row.macModel = record.macModel;

    OutboxSource source;
    source.cardHash = cardHash;
    source.cardKind = entry.media.cardKind;
    source.device = papersOf(record.sourceDevice);
    source.capacityBucket = capacityBucket(entry.media.capacityBytes);
    // The set removes repeats and sorts, so the order in which cameras were found leaves no trace:
    // models B, A, B give A, B. Cameras with no model or an empty one add nothing.
    std::set<QString> models;
    for (const CameraIdentity& camera : entry.media.cameras)
        if (camera.model && !camera.model->isEmpty())
            models.insert(*camera.model);
    for (const QString& m : models)
        source.cameraModels << m;
    source.smart = smartSummary(entry.media.smart);
    // A row made here has a source in every case, even when its device, capacity and health are
    // all unknown.
    row.source = std::move(source);

    row.destinations = projectDestinations(entry.destinations, record.destinations);
    return row;
}

} // namespace Outbox

} // namespace tolvane
