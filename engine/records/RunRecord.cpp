/*
 * Carries a finished run to JSON and back, and grades how well the card was read. The make
 * functions build destination and file lines, ReadHealth::assess works out a tier from the file
 * lines, and RunRecord::toJson nests them all in one object that encode() turns into bytes.
 * Reading runs the other way, from decode() through RunRecord::fromJson into the nested fromJson
 * functions. Both directions must use the same keys. An optional value that is unset is left out
 * of the JSON, not written as null.
 */
#include "records/RunRecord.h"

#include "foundation/JsonRecord.h"

namespace tolvane {

using namespace JsonRecord;

namespace {

std::optional<DeviceObservation> optionalDevice(const Json& object, const char* key)
{
    // Only an absent member gives none. One that is present but does not read as a device goes
    // through unwrap as a failure of the record around it, so damage is not mistaken for a volume
    // without facts.
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    return unwrap(DeviceObservation::fromJson(*value), key);
}

} // namespace

// ---- DestRecord -------------------------------------------------------------

DestRecord DestRecord::make(QString name, QString kind, QString filesystem, qint64 totalBytes, qint64 freeBytes,
                            qint64 writeSpeedMBs, qint64 verified, qint64 total, bool isFull, bool fullFlushUnsupported,
                            std::optional<DeviceObservation> device)
{
    DestRecord d;
    d.name = std::move(name);
    d.kind = std::move(kind);
    d.filesystem = std::move(filesystem);
    d.totalBytes = totalBytes;
    d.freeBytes = freeBytes;
    d.writeSpeedMBs = writeSpeedMBs;
    d.verified = verified;
    d.total = total;
    d.isFull = isFull;
    // Set only when true, so the record of a drive without this trouble has no such key. Readers
    // should treat none as "not reported", since make() never stores false.
    if (fullFlushUnsupported)
        d.fullFlushUnsupported = true;
    d.device = std::move(device);
    return d;
}

nlohmann::json DestRecord::toJson() const
{
    // nlohmann::json keeps object keys sorted, so the order of these assignments does not affect
    // the bytes written.
    Json o = Json::object();
    if (device)
        o["device"] = device->toJson();
    o["filesystem"] = text(filesystem);
    o["freeBytes"] = freeBytes;
    if (fullFlushUnsupported)
        o["fullFlushUnsupported"] = *fullFlushUnsupported;
    o["isFull"] = isFull;
    o["kind"] = text(kind);
    o["name"] = text(name);
    o["total"] = total;
    o["totalBytes"] = totalBytes;
    o["verified"] = verified;
    o["writeSpeedMBs"] = writeSpeedMBs;
    return o;
}

Result<DestRecord> DestRecord::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        // Called for its check alone, ahead of the field reads, so that a value of another shape
        // is refused as a whole under the name "destinations".
        objectValue(object, "destinations");
        DestRecord d;
        d.name = requiredText(object, "name");
        d.kind = requiredText(object, "kind");
        d.filesystem = requiredText(object, "filesystem");
        d.totalBytes = requiredInteger(object, "totalBytes");
        d.freeBytes = requiredInteger(object, "freeBytes");
        d.writeSpeedMBs = requiredInteger(object, "writeSpeedMBs");
        d.verified = requiredInteger(object, "verified");
        d.total = requiredInteger(object, "total");
        d.isFull = requiredBool(object, "isFull");
        // This member and the device may be missing, matching the two that toJson() writes on a
        // condition; the fields above must be there.
        d.fullFlushUnsupported = optionalBool(object, "fullFlushUnsupported");
        d.device = optionalDevice(object, "device");
        return d;
    });
}

// ---- FileRecord -------------------------------------------------------------

FileRecord FileRecord::make(QString name, std::optional<QString> original, qint64 sizeBytes, QString role,
                            QString destination, QString status, qint64 attempts, QString cause, QString hash)
{
    FileRecord f;
    f.name = std::move(name);
    f.original = std::move(original);
    f.sizeBytes = sizeBytes;
    f.role = std::move(role);
    f.destination = std::move(destination);
    f.status = std::move(status);
    f.attempts = attempts;
    f.cause = std::move(cause);
    f.hash = std::move(hash);
    // The algorithm and its version are named only beside an actual hash. A file line with an
    // empty hash leaves both unset, so it claims no checksum.
    if (!f.hash.isEmpty()) {
        f.hashAlgorithm = QStringLiteral("xxh64");
        f.hashVersion = 1;
    }
    return f;
}

nlohmann::json FileRecord::toJson() const
{
    Json o = Json::object();
    o["attempts"] = attempts;
    o["cause"] = text(cause);
    o["destination"] = text(destination);
    // Written even when empty, because fromJson() requires the key.
    o["hash"] = text(hash);
    if (hashAlgorithm)
        o["hashAlgorithm"] = text(*hashAlgorithm);
    if (hashVersion)
        o["hashVersion"] = *hashVersion;
    o["name"] = text(name);
    if (original)
        o["original"] = text(*original);
    o["role"] = text(role);
    o["sizeBytes"] = sizeBytes;
    o["status"] = text(status);
    return o;
}

Result<FileRecord> FileRecord::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "files");
        FileRecord f;
        f.name = requiredText(object, "name");
        f.original = optionalText(object, "original");
        f.sizeBytes = requiredInteger(object, "sizeBytes");
        f.role = requiredText(object, "role");
        f.destination = requiredText(object, "destination");
        f.status = requiredText(object, "status");
        f.attempts = requiredInteger(object, "attempts");
        f.cause = requiredText(object, "cause");
        f.hash = requiredText(object, "hash");
        // Taken as stored and not derived again as make() does: a line holding a hash but no
        // algorithm comes back with that gap.
        f.hashAlgorithm = optionalText(object, "hashAlgorithm");
        f.hashVersion = optionalInteger(object, "hashVersion");
        return f;
    });
}

// ---- ReadHealth -------------------------------------------------------------

ReadHealth ReadHealth::assess(const std::vector<FileRecord>& files, qint64 retries)
{
    ReadHealth h;
    h.retries = retries;
    // The lines are per file and destination, so one card file that meets an I/O error on two
    // drives adds 2 to ioErrors, and its retries are seen once per drive as well.
    for (const FileRecord& f : files) {
        if (f.attempts > 1)
            ++h.filesWithRetries;
        // Matched by wording, with case told apart. The reason text has to contain exactly these
        // words, so rewording it where it is made would quietly lower the tier.
        if (f.cause.contains(QLatin1String("I/O error")))
            ++h.ioErrors;
        if (f.cause.contains(QLatin1String("disconnected")))
            h.readerDropped = true;
    }
    // A lost reader outranks the counts: the tier is 2 even with no I/O error and no retry. The
    // counts gathered above still go into the record.
    if (h.readerDropped) {
        h.tier = 2;
        h.note = QStringLiteral("Drive/reader disconnected during copy.");
        return h;
    }
    const qint64 e = h.ioErrors;
    const qint64 r = retries;
    // Errors decide before retries. Three or more give tier 2 whatever the retries; 2 errors with
    // 1 retry give tier 1 and the note "2 I/O error(s), 1 retry."; 4 retries without an error give
    // tier 1 and "4 retries during copy."
    if (e >= 3) {
        h.tier = 2;
        h.note = QStringLiteral("%1 I/O errors on this card during copy.").arg(e);
    } else if (e >= 1) {
        h.tier = 1;
        h.note = QStringLiteral("%1 I/O error(s), %2 %3.").arg(e).arg(r).arg(r == 1 ? QStringLiteral("retry") : QStringLiteral("retries"));
    } else if (r >= 1) {
        h.tier = 1;
        h.note = QStringLiteral("%1 %2 during copy.").arg(r).arg(r == 1 ? QStringLiteral("retry") : QStringLiteral("retries"));
    } else {
        h.tier = 0;
        h.note = QStringLiteral("No read issues.");
    }
    return h;
}

nlohmann::json ReadHealth::toJson() const
{
    return Json{{"filesWithRetries", filesWithRetries}, {"ioErrors", ioErrors}, {"note", text(note)},
                {"readerDropped", readerDropped},       {"retries", retries},   {"tier", tier}};
}

Result<ReadHealth> ReadHealth::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        objectValue(object, "readHealth");
        ReadHealth h;
        h.retries = requiredInteger(object, "retries");
        h.filesWithRetries = requiredInteger(object, "filesWithRetries");
        h.ioErrors = requiredInteger(object, "ioErrors");
        h.readerDropped = requiredBool(object, "readerDropped");
        // The stored tier and note are kept as they are, not assessed anew, so a change to the
        // thresholds in assess() leaves earlier records with their old grade.
        h.tier = requiredInteger(object, "tier");
        h.note = requiredText(object, "note");
        return h;
    });
}

// ---- RunRecord --------------------------------------------------------------

nlohmann::json RunRecord::toJson() const
{
    // The keys written without a condition are exactly those fromJson() requires. Putting one of
    // them under a condition would make records that cannot be read back.
    Json o = Json::object();
    o["appBuild"] = text(appBuild);
    o["appVersion"] = text(appVersion);
    o["avgMBs"] = avgMBs;
    if (cameraMedia)
        o["cameraMedia"] = *cameraMedia;
    o["cameraModel"] = text(cameraModel);
    if (cardKind)
        o["cardKind"] = text(*cardKind);
    Json causeTable = Json::object();
    // Each cause text becomes a key of its own in UTF-8, with its count as the value: two files
    // failing alike give one entry of 2.
    for (const auto& [cause, count] : causes)
        causeTable[cause.toStdString()] = count;
    o["causes"] = std::move(causeTable);
    Json dests = Json::array();
    for (const DestRecord& d : destinations)
        dests.push_back(d.toJson());
    o["destinations"] = std::move(dests);
    o["durationSec"] = durationSec;
    o["ended"] = date(ended);
    o["fileCount"] = fileCount;
    Json lines = Json::array();
    for (const FileRecord& f : files)
        lines.push_back(f.toJson());
    o["files"] = std::move(lines);
    o["flagged"] = flagged;
    o["jobID"] = text(jobID);
    o["macModel"] = text(macModel);
    o["osVersion"] = text(osVersion);
    o["peakMBs"] = peakMBs;
    // The sustained flag goes out only together with the figure it qualifies; set on its own, it
    // would be lost here.
    if (readBenchMBs) {
        o["readBenchMBs"] = *readBenchMBs;
        if (readBenchSustained)
            o["readBenchSustained"] = *readBenchSustained;
    }
    if (readHealth)
        o["readHealth"] = readHealth->toJson();
    o["skipped"] = skipped;
    if (sourceDevice)
        o["sourceDevice"] = sourceDevice->toJson();
    Json identity = Json::array();
    for (const QString& word : sourceIdentity)
        identity.push_back(text(word));
    o["sourceIdentity"] = std::move(identity);
    o["sourceName"] = text(sourceName);
    if (sourceWord)
        o["sourceWord"] = text(*sourceWord);
    o["started"] = date(started);
    o["totalBytes"] = totalBytes;
    o["totalRetries"] = totalRetries;
    o["verified"] = verified;
    return o;
}

Result<QByteArray> RunRecord::encode() const
{
    // When compact() gives no bytes, the caller gets the error for a number that is not finite.
    // RunLogger::save then stores nothing.
    const std::optional<QByteArray> bytes = compact(toJson(), true);
    if (!bytes)
        return std::unexpected(notFinite());
    return *bytes;
}

Result<RunRecord> RunRecord::fromJson(const nlohmann::json& object)
{
    return JsonRecord::decode([&] {
        // A new field should be read as optional: requiring a key that stored records lack would
        // refuse each of them, and RunLogger::load could no longer return them from the store.
        objectValue(object, "record");
        RunRecord r;
        r.jobID = requiredText(object, "jobID");
        r.started = requiredDate(object, "started");
        r.ended = requiredDate(object, "ended");
        r.durationSec = requiredDouble(object, "durationSec");
        r.appVersion = requiredText(object, "appVersion");
        r.appBuild = requiredText(object, "appBuild");
        r.osVersion = requiredText(object, "osVersion");
        r.macModel = requiredText(object, "macModel");
        r.sourceName = requiredText(object, "sourceName");
        r.cameraModel = requiredText(object, "cameraModel");
        r.cardKind = optionalText(object, "cardKind");
        // The lists keep their stored order. A single entry that does not read fails the whole
        // record, so a run never comes back with some of its lines silently dropped.
        for (const Json& word : requiredArray(object, "sourceIdentity"))
            r.sourceIdentity << textValue(word, "sourceIdentity");
        for (const Json& d : requiredArray(object, "destinations"))
            r.destinations.push_back(unwrap(DestRecord::fromJson(d), "destinations"));
        r.fileCount = requiredInteger(object, "fileCount");
        r.totalBytes = requiredInteger(object, "totalBytes");
        r.verified = requiredInteger(object, "verified");
        r.flagged = requiredInteger(object, "flagged");
        r.skipped = requiredInteger(object, "skipped");
        r.avgMBs = requiredDouble(object, "avgMBs");
        r.peakMBs = requiredDouble(object, "peakMBs");
        r.totalRetries = requiredInteger(object, "totalRetries");
        const Json& causeTable = requiredObject(object, "causes");
        // Walks the table by iterator because the cause text is the key itself; fromStdString
        // undoes the UTF-8 step of toJson().
        for (auto it = causeTable.begin(); it != causeTable.end(); ++it)
            r.causes[QString::fromStdString(it.key())] = integerValue(it.value(), "causes");
        for (const Json& f : requiredArray(object, "files"))
            r.files.push_back(unwrap(FileRecord::fromJson(f), "files"));
        // A record without an assessment stays without one, but an assessment that is present has
        // to read in full.
        if (const Json* health = presentMember(object, "readHealth"))
            r.readHealth = unwrap(ReadHealth::fromJson(*health), "readHealth");
        r.readBenchMBs = optionalDouble(object, "readBenchMBs");
        r.readBenchSustained = optionalBool(object, "readBenchSustained");
        r.sourceDevice = optionalDevice(object, "sourceDevice");
        r.sourceWord = optionalText(object, "sourceWord");
        r.cameraMedia = optionalBool(object, "cameraMedia");
        return r;
    });
}

Result<RunRecord> RunRecord::decode(const QByteArray& bytes)
{
    // Two failures stay apart: bytes that are not JSON get this message, while JSON with a missing
    // or mistyped field gets the error from fromJson(). RunLogger::load passes store bodies and
    // both kinds of old file through here.
    const std::optional<Json> doc = parse(bytes);
    if (!doc)
        return fail(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    return fromJson(*doc);
}

} // namespace tolvane
