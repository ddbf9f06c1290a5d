/*
 * Turns a history item into JSON bytes and back, through one encode and decode pair for each fact
 * type. toJson() writes the common keys and then the facts that are set; fromJson() parses,
 * decodes the facts and checks that the item holds the one its kind names. The decoders return
 * complete values or throw Malformed, and only fromJson() catches it, so damage at any depth
 * rejects the whole item. Both halves of a pair must use the same key names and agree on which
 * keys may be absent.
 */
#include "history/MemoraSyncItem.h"

#include "foundation/JsonDepth.h"
#include "history/MemoraJson.h"
#include "history/PatrolCheckJson.h"

namespace tolvane {

using nlohmann::json;
using namespace MemoraJson;

// These words are stored in the JSON and looked up again by kindFromWord(), so changing one makes
// items already written unreadable. A value outside the enum gives a null string.
QString MemoraSyncItem::word(Kind kind)
{
    switch (kind) {
    case Kind::run: return QStringLiteral("run");
    case Kind::visit: return QStringLiteral("visit");
    case Kind::sighting: return QStringLiteral("sighting");
    case Kind::check: return QStringLiteral("check");
    case Kind::patrol: return QStringLiteral("patrol");
    case Kind::print: return QStringLiteral("print");
    }
    return QString();
}

// Searches through word() itself, so the two directions cannot drift apart. A new kind must also
// be added to allKinds, or its items could be written but not read back. The comparison is exact:
// "Run" gives none.
std::optional<MemoraSyncItem::Kind> MemoraSyncItem::kindFromWord(const QString& word)
{
    for (Kind k : allKinds)
        if (MemoraSyncItem::word(k) == word)
            return k;
    return std::nullopt;
}

namespace {

// Only nullopt drops the key. An empty string is still written as "", so the reader can tell the
// two apart.
void putText(json& j, const char* key, const std::optional<QString>& value)
{
    if (value)
        j[key] = text(*value);
}

// Zero is written like any other number; only nullopt leaves the key out.
void putInteger(json& j, const char* key, const std::optional<qint64>& value)
{
    if (value)
        j[key] = *value;
}

json encodeDelivery(const MemoraDelivery& d)
{
    json j = json::object();
    j["relPath"] = text(d.relPath);
    putText(j, "destVolumeUUID", d.destVolumeUUID);
    j["destName"] = text(d.destName);
    j["deliveredPath"] = text(d.deliveredPath);
    j["size"] = d.size;
    j["hash"] = text(d.hash);
    j["status"] = text(d.status);
    return j;
}

// The first missing or mistyped key throws, so no half-filled delivery gets out. Only
// destVolumeUUID may be absent or null.
MemoraDelivery decodeDelivery(const json& j)
{
    MemoraDelivery d;
    d.relPath = requiredText(j, "relPath");
    d.destVolumeUUID = optionalText(j, "destVolumeUUID");
    d.destName = requiredText(j, "destName");
    d.deliveredPath = requiredText(j, "deliveredPath");
    d.size = requiredInteger(j, "size");
    d.hash = requiredText(j, "hash");
    d.status = requiredText(j, "status");
    return d;
}

json encodeDevice(const MemoraDevice& d)
{
    json j = json::object();
    j["role"] = text(d.role);
    putText(j, "volumeUUID", d.volumeUUID);
    j["label"] = text(d.label);
    putText(j, "hardwareSerial", d.hardwareSerial);
    putText(j, "model", d.model);
    putText(j, "vendor", d.vendor);
    putText(j, "connection", d.connection);
    putInteger(j, "capacityBytes", d.capacityBytes);
    putText(j, "filesystem", d.filesystem);
    if (d.formatDate)
        j["formatDate"] = date(*d.formatDate);
    return j;
}

// Only role and label must be present. For the other fields a missing key and null both give
// nullopt, but a wrong type, such as a number under "model", still throws and costs the whole
// item.
MemoraDevice decodeDevice(const json& j)
{
    MemoraDevice d;
    d.role = requiredText(j, "role");
    d.volumeUUID = optionalText(j, "volumeUUID");
    d.label = requiredText(j, "label");
    d.hardwareSerial = optionalText(j, "hardwareSerial");
    d.model = optionalText(j, "model");
    d.vendor = optionalText(j, "vendor");
    d.connection = optionalText(j, "connection");
    d.capacityBytes = optionalInteger(j, "capacityBytes");
    d.filesystem = optionalText(j, "filesystem");
    d.formatDate = optionalDate(j, "formatDate");
    return d;
}

json encodeFileTime(const MemoraFileTime& t)
{
    json j = json::object();
    j["relPath"] = text(t.relPath);
    // Capture times go through date() and keep their milliseconds as a fraction, unlike the plain
    // integer times of the run and visit facts.
    j["captureAt"] = date(t.captureAt);
    putText(j, "captureTZ", t.captureTZ);
    j["captureSource"] = text(t.captureSource);
    return j;
}

MemoraFileTime decodeFileTime(const json& j)
{
    MemoraFileTime t;
    t.relPath = requiredText(j, "relPath");
    t.captureAt = requiredDate(j, "captureAt");
    t.captureTZ = optionalText(j, "captureTZ");
    t.captureSource = requiredText(j, "captureSource");
    return t;
}

// Keeps the order of the list. Starting from an explicit array makes an empty list come out as []
// and not as null, which decodeList() would refuse.
template <class T, class F>
json encodeList(const std::vector<T>& list, F encode)
{
    json a = json::array();
    for (const T& v : list)
        a.push_back(encode(v));
    return a;
}

// The element type follows from what the decoder returns, so one template serves all the list
// fields. An exception from one element abandons the whole list; bad entries are not skipped.
template <class F>
auto decodeList(const json& a, F decode) -> std::vector<decltype(decode(a))>
{
    // Without this test the loop would also accept an object, visiting its values, or a bare
    // number, visiting it once as if it were an element.
    if (!a.is_array())
        throw Malformed{};
    std::vector<decltype(decode(a))> out;
    out.reserve(a.size());
    for (const json& v : a)
        out.push_back(decode(v));
    return out;
}

// Keeps "not recorded" apart from "recorded as empty": a missing key or null gives nullopt, while
// [] gives an empty vector. A value of any other type throws in decodeList(). On a non-object
// find() simply reports nothing, so the caller must already have established that j is an object,
// as decodeRun() does with its first requiredText().
template <class F>
auto optionalList(const json& j, const char* key, F decode) -> std::optional<std::vector<decltype(decode(j))>>
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return decodeList(*it, decode);
}

json encodeFileFact(const MemoraSyncItem::FileFact& f)
{
    json j = json::object();
    j["uuid"] = text(f.uuid);
    j["relPath"] = text(f.relPath);
    j["size"] = f.size;
    j["hash"] = text(f.hash);
    // The algorithm and its version are independent optionals here; either can be written without
    // the other.
    putText(j, "hashAlgorithm", f.hashAlgorithm);
    putInteger(j, "hashVersion", f.hashVersion);
    j["status"] = text(f.status);
    j["already"] = f.already;
    j["destNames"] = text(f.destNames);
    putText(j, "quickPrint", f.quickPrint);
    return j;
}

MemoraSyncItem::FileFact decodeFileFact(const json& j)
{
    MemoraSyncItem::FileFact f;
    f.uuid = requiredText(j, "uuid");
    f.relPath = requiredText(j, "relPath");
    f.size = requiredInteger(j, "size");
    f.hash = requiredText(j, "hash");
    f.hashAlgorithm = optionalText(j, "hashAlgorithm");
    f.hashVersion = optionalInteger(j, "hashVersion");
    f.status = requiredText(j, "status");
    f.already = requiredBool(j, "already");
    f.destNames = requiredText(j, "destNames");
    f.quickPrint = optionalText(j, "quickPrint");
    return f;
}

json encodeRun(const MemoraSyncItem::RunFact& r)
{
    json j = json::object();
    j["cardUUID"] = text(r.cardUUID);
    j["label"] = text(r.label);
    j["cardKind"] = text(r.cardKind);
    // Start and end are stored as the plain integers they are held in, not converted by date().
    j["started"] = r.started;
    j["ended"] = r.ended;
    j["verdict"] = text(r.verdict);
    j["files"] = r.files;
    j["bytes"] = r.bytes;
    j["appBuild"] = text(r.appBuild);
    j["machine"] = text(r.machine);
    // The rows are written even when empty, because decodeRun() fetches the key with member() and
    // rejects a run without it.
    j["rows"] = encodeList(r.rows, encodeFileFact);
    // The flag has three states: an explicit false is written, and only an unset flag leaves the
    // key out.
    if (r.truncated)
        j["truncated"] = *r.truncated;
    putText(j, "jobID", r.jobID);
    putText(j, "settings", r.settings);
    // These three lists are tested for presence, not for content, so an empty list that was set is
    // written as [] and reads back equal to the original.
    if (r.deliveries)
        j["deliveries"] = encodeList(*r.deliveries, encodeDelivery);
    if (r.devices)
        j["devices"] = encodeList(*r.devices, encodeDevice);
    if (r.fileTimes)
        j["fileTimes"] = encodeList(*r.fileTimes, encodeFileTime);
    return j;
}

// Keys that may be absent go through the optional readers; making another one required would
// reject items that lack it. One damaged file row or device loses the whole run, not just that
// entry.
MemoraSyncItem::RunFact decodeRun(const json& j)
{
    MemoraSyncItem::RunFact r;
    r.cardUUID = requiredText(j, "cardUUID");
    r.label = requiredText(j, "label");
    r.cardKind = requiredText(j, "cardKind");
    r.started = requiredInteger(j, "started");
    r.ended = requiredInteger(j, "ended");
    r.verdict = requiredText(j, "verdict");
    r.files = requiredInteger(j, "files");
    r.bytes = requiredInteger(j, "bytes");
    r.appBuild = requiredText(j, "appBuild");
    r.machine = requiredText(j, "machine");
    r.rows = decodeList(member(j, "rows"), decodeFileFact);
    r.truncated = optionalBool(j, "truncated");
    r.jobID = optionalText(j, "jobID");
    r.settings = optionalText(j, "settings");
    r.deliveries = optionalList(j, "deliveries", decodeDelivery);
    r.devices = optionalList(j, "devices", decodeDevice);
    r.fileTimes = optionalList(j, "fileTimes", decodeFileTime);
    return r;
}

json encodeVisit(const MemoraSyncItem::VisitFact& v)
{
    json j = json::object();
    j["cardKey"] = text(v.cardKey);
    j["label"] = text(v.label);
    j["cardKind"] = text(v.cardKind);
    j["jobID"] = text(v.jobID);
    // Despite its key, this is a plain integer and does not use the 2001-based form that date()
    // produces.
    j["date"] = v.date;
    j["files"] = v.files;
    j["bytes"] = v.bytes;
    j["complete"] = v.complete;
    putText(j, "client", v.client);
    putText(j, "project", v.project);
    j["dests"] = text(v.dests);
    putText(j, "drives", v.drives);
    putText(j, "machine", v.machine);
    return j;
}

// Here machine may be absent, whereas the run, sighting and patrol decoders insist on it.
MemoraSyncItem::VisitFact decodeVisit(const json& j)
{
    MemoraSyncItem::VisitFact v;
    v.cardKey = requiredText(j, "cardKey");
    v.label = requiredText(j, "label");
    v.cardKind = requiredText(j, "cardKind");
    v.jobID = requiredText(j, "jobID");
    v.date = requiredInteger(j, "date");
    v.files = requiredInteger(j, "files");
    v.bytes = requiredInteger(j, "bytes");
    v.complete = requiredBool(j, "complete");
    v.client = optionalText(j, "client");
    v.project = optionalText(j, "project");
    v.dests = requiredText(j, "dests");
    v.drives = optionalText(j, "drives");
    v.machine = optionalText(j, "machine");
    return v;
}

json encodeSighting(const MemoraSyncItem::SightingFact& s)
{
    json j = json::object();
    j["at"] = s.at;
    j["kind"] = text(s.kind);
    j["key"] = text(s.key);
    j["label"] = text(s.label);
    j["mbs"] = s.mbs;
    j["machine"] = text(s.machine);
    return j;
}

// All six keys are required; an empty string passes, a null does not.
MemoraSyncItem::SightingFact decodeSighting(const json& j)
{
    MemoraSyncItem::SightingFact s;
    s.at = requiredInteger(j, "at");
    s.kind = requiredText(j, "kind");
    s.key = requiredText(j, "key");
    s.label = requiredText(j, "label");
    s.mbs = requiredInteger(j, "mbs");
    s.machine = requiredText(j, "machine");
    return s;
}

json encodeClip(const MemoraSyncItem::ClipCheck& c)
{
    json j = json::object();
    j["name"] = text(c.name);
    j["isFault"] = c.isFault;
    j["note"] = text(c.note);
    return j;
}

MemoraSyncItem::ClipCheck decodeClip(const json& j)
{
    MemoraSyncItem::ClipCheck c;
    c.name = requiredText(j, "name");
    c.isFault = requiredBool(j, "isFault");
    c.note = requiredText(j, "note");
    return c;
}

json encodeCheck(const MemoraSyncItem::CheckFact& c)
{
    json j = json::object();
    j["sessionUUID"] = text(c.sessionUUID);
    j["at"] = c.at;
    j["checked"] = c.checked;
    j["skipped"] = c.skipped;
    // Absence says that no count was recorded, which a written 0 would hide.
    putInteger(j, "decoded", c.decoded);
    j["faults"] = c.faults;
    j["clips"] = encodeList(c.clips, encodeClip);
    return j;
}

// A check without clips must still carry "clips": []; a missing or null list throws.
MemoraSyncItem::CheckFact decodeCheck(const json& j)
{
    MemoraSyncItem::CheckFact c;
    c.sessionUUID = requiredText(j, "sessionUUID");
    c.at = requiredInteger(j, "at");
    c.checked = requiredInteger(j, "checked");
    c.skipped = requiredInteger(j, "skipped");
    c.decoded = optionalInteger(j, "decoded");
    c.faults = requiredInteger(j, "faults");
    c.clips = decodeList(member(j, "clips"), decodeClip);
    return c;
}

json encodePatrol(const MemoraSyncItem::PatrolFact& p)
{
    json j = json::object();
    j["volumeUUID"] = text(p.volumeUUID);
    j["driveName"] = text(p.driveName);
    j["at"] = p.at;
    j["known"] = p.known;
    // Each entry has the same object form that PatrolCheck::toJson() writes, including its
    // 2001-based date, while the patrol's own "at" above is a plain integer.
    j["checks"] = encodeList(p.checks, PatrolCheckJson::encode);
    j["machine"] = text(p.machine);
    return j;
}

MemoraSyncItem::PatrolFact decodePatrol(const json& j)
{
    MemoraSyncItem::PatrolFact p;
    p.volumeUUID = requiredText(j, "volumeUUID");
    p.driveName = requiredText(j, "driveName");
    p.at = requiredInteger(j, "at");
    p.known = requiredInteger(j, "known");
    // The patrol check decoder throws the same Malformed, also for an unknown result word, so one
    // such entry rejects the patrol and with it the item.
    p.checks = decodeList(member(j, "checks"), PatrolCheckJson::decode);
    p.machine = requiredText(j, "machine");
    return p;
}

json encodePrint(const MemoraSyncItem::PrintFact& p)
{
    json j = json::object();
    j["size"] = p.size;
    j["hash"] = text(p.hash);
    j["quickPrint"] = text(p.quickPrint);
    return j;
}

MemoraSyncItem::PrintFact decodePrint(const json& j)
{
    MemoraSyncItem::PrintFact p;
    p.size = requiredInteger(j, "size");
    p.hash = requiredText(j, "hash");
    p.quickPrint = requiredText(j, "quickPrint");
    return p;
}

// T appears only in the return type and cannot be deduced, so callers must name it. A missing key
// or null gives nullopt; a fact that is there but damaged throws and is not treated as absent. As
// in optionalList(), j must already be known to be an object.
template <class T, class F>
std::optional<T> optionalFact(const json& j, const char* key, F decode)
{
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return decode(*it);
}

} // namespace

// Writes every fact that is set, whatever the kind says, and does not check that the matching one
// is among them. An item of kind run without a run fact is therefore written, but fromJson()
// refuses it.
QByteArray MemoraSyncItem::toJson() const
{
    json j = json::object();
    j["format"] = format;
    j["kind"] = text(word(kind));
    j["uuid"] = text(uuid);
    if (run)
        j["run"] = encodeRun(*run);
    if (visit)
        j["visit"] = encodeVisit(*visit);
    if (sighting)
        j["sighting"] = encodeSighting(*sighting);
    if (check)
        j["check"] = encodeCheck(*check);
    if (patrol)
        j["patrol"] = encodePatrol(*patrol);
    if (print)
        j["print"] = encodePrint(*print);
    // nlohmann's object keeps its keys sorted, and dump() without an indent
    // writes no white space between tokens.
    return QByteArray::fromStdString(j.dump());
}

std::optional<MemoraSyncItem> MemoraSyncItem::fromJson(const QByteArray& bytes)
{
    const json j = JsonDepth::parseWhole(bytes);
    // A failed parse shows up here as a discarded value, not as an exception. The object test
    // matters too, since a bare array or number is valid JSON.
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    try {
        MemoraSyncItem item;
        item.format = requiredInteger(j, "format");
        // An unknown word ends the reading before any fact is decoded.
        const auto kind = kindFromWord(requiredText(j, "kind"));
        if (!kind)
            return std::nullopt;
        item.kind = *kind;
        item.uuid = requiredText(j, "uuid");
        // All six facts are decoded whatever the kind, so a damaged visit inside a run item
        // rejects that item as well. An intact extra fact is kept.
        item.run = optionalFact<RunFact>(j, "run", decodeRun);
        item.visit = optionalFact<VisitFact>(j, "visit", decodeVisit);
        item.sighting = optionalFact<SightingFact>(j, "sighting", decodeSighting);
        item.check = optionalFact<CheckFact>(j, "check", decodeCheck);
        item.patrol = optionalFact<PatrolFact>(j, "patrol", decodePatrol);
        item.print = optionalFact<PrintFact>(j, "print", decodePrint);
        // Only the upper end of the format is tested: 1 and 2 pass, 3 is refused even if all its
        // keys can be read.
        if (item.format > 2 || item.uuid.isEmpty())
            return std::nullopt;
        // The kind and the facts are separate keys and may disagree: kind "visit" with only a
        // "run" object decodes without error, but leaves this false. A new kind needs its own case
        // here, or its items are always refused.
        bool carries = false;
        switch (item.kind) {
        case Kind::run: carries = item.run.has_value(); break;
        case Kind::visit: carries = item.visit.has_value(); break;
        case Kind::sighting: carries = item.sighting.has_value(); break;
        case Kind::check: carries = item.check.has_value(); break;
        case Kind::patrol: carries = item.patrol.has_value(); break;
        case Kind::print: carries = item.print.has_value(); break;
        }
        if (!carries)
            return std::nullopt;
        return item;
    } catch (const Malformed&) {
        // Malformed is a bare struct outside the exception hierarchy, so the handler below would
        // not catch it.
        return std::nullopt;
    } catch (const json::exception&) {
        // Errors thrown by the JSON library itself also become "none" and do not reach the caller.
        return std::nullopt;
    }
}

} // namespace tolvane
