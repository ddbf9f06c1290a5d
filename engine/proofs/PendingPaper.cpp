/*
 * Turns an owed-paper record into JSON and back, and keeps each record as a file of its own in one
 * folder. PendingPaper::toJson builds the object from small encoders, one for each nested part,
 * and fromJson runs the matching decoders and refuses the whole record at the first damaged
 * member. The two sides are tied only by key names and array positions, so an encoder and its
 * decoder have to change together. PendingStore holds no records in memory: save, remove and
 * loadAll go to the disk on each call, and the record's id decides its file name. A file whose
 * content is refused is set aside by loadAll, and the other records still load.
 */
#include "proofs/PendingPaper.h"

#include "papers/ReportHeader.h"

#include "foundation/JsonDepth.h"
#include "foundation/KeptFile.h"
#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <unistd.h>

namespace tolvane {

using json = nlohmann::json;

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Throws when the value is not a string, since the JSON library's get checks the type. Every
// caller here tests is_string first, and a new caller has to do the same.
QString text(const json& v)
{
    return QString::fromStdString(v.get<std::string>());
}

// The moment is turned to UTC before it is written, so the closing Z is true whatever zone it came
// in. Fractions of a second are dropped: 10:00:00.750 is written as 10:00:00, so a date read back
// may be slightly earlier than the one saved.
QString dateText(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Accepts only the form dateText writes. The pattern settles the shape and the parse settles the
// calendar: 2024-02-30T10:00:00Z passes the pattern and is then turned down as no valid date.
std::optional<QDateTime> strictDate(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(value).hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    if (!moment.isValid())
        return std::nullopt;
    // The quoted Z in the format is plain text to Qt, so the parsed moment is in local time.
    // Setting the zone keeps the clock digits and changes only what they mean: 10:00 stays 10:00,
    // now in UTC. A conversion with toUTC would shift the hour on a machine in another zone.
    moment.setTimeZone(QTimeZone::utc());
    return moment;
}

// Findings travel in the clip check's own coded form.
json encodeFindings(const std::vector<ScreeningFinding>& findings)
{
    // The clip check's coder works on whole reports, so the findings ride in an otherwise
    // untouched one and only the "findings" member is kept. decodeFindings wraps them again the
    // same way.
    ScreeningReport carrier;
    carrier.findings = findings;
    return ClipCheckJson::encode(carrier)["findings"];
}

std::optional<std::vector<ScreeningFinding>> decodeFindings(const json& list)
{
    if (!list.is_array())
        return std::nullopt;
    // The counts are zeros put in to complete the report for the decoder; they say nothing about
    // the clips and are dropped with the carrier. Only the findings go back to the caller.
    json carrier = {{"checked", 0}, {"skipped", 0}, {"decodeTargets", 0}, {"lastClipsDecoded", 0},
                    {"findings", list}};
    const auto report = ClipCheckJson::decodeScreening(carrier);
    if (!report)
        return std::nullopt;
    return report->findings;
}

// The hash lists a drive is still owed, in the record's own form.
json encodeLists(const MHLWriter::FolderLists& lists)
{
    json entries = json::array();
    for (const MHLWriter::Entry& e : lists.entries) {
        json entry = {{"path", utf8(e.relativePath)},
                      {"size", e.sizeBytes},
                      {"xxh64", utf8(e.hashHex)},
                      {"kind", utf8(HashKinds::raw(e.deliveryKind))}};
        // Left out when empty. decodeLists leaves the field as it is when the key is missing, so
        // an entry without this hash comes back without one.
        if (!e.deliveryHex.isEmpty())
            entry["delivery"] = utf8(e.deliveryHex);
        // In these entries "verified" is the moment of hashing, not a flag. In a receipt the same
        // key holds a count.
        if (e.hashedAt)
            entry["verified"] = utf8(dateText(*e.hashedAt));
        entries.push_back(std::move(entry));
    }
    return {{"folder", utf8(lists.folder)},
            {"v11", lists.asked.v11},
            {"asc", lists.asked.asc},
            {"started", utf8(dateText(lists.started))},
            {"entries", std::move(entries)}};
}

// A member of an object with the type asked for; none otherwise.
std::optional<QString> textMember(const json& from, const char* key)
{
    const auto it = from.find(key);
    if (it == from.end() || !it->is_string())
        return std::nullopt;
    return text(*it);
}

// Takes only a JSON true or false; a number 1 or the text "true" gives none. The outer optional
// says whether the flag was there, the inner bool what it was, so a caller has to test the first
// before it uses the second.
std::optional<bool> flagMember(const json& from, const char* key)
{
    const auto it = from.find(key);
    if (it == from.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// All or nothing: one bad entry refuses the lists of the drive, and fromJson then refuses the
// record. A shortened list is never handed on as if it were complete.
std::optional<MHLWriter::FolderLists> decodeLists(const json& o)
{
    if (!o.is_object())
        return std::nullopt;
    const auto textOf = textMember;
    const auto flagOf = [&](const char* key) { return flagMember(o, key); };
    const auto folder = textOf(o, "folder");
    const auto v11 = flagOf("v11");
    const auto asc = flagOf("asc");
    const auto started = textOf(o, "started");
    const auto moment = started ? strictDate(*started) : std::nullopt;
    const auto entries = o.find("entries");
    // Every optional is tested here before any is dereferenced below. The folder has to be
    // absolute, so a relative path is refused rather than resolved against the working folder.
    if (!folder || !folder->startsWith(u'/') || !v11 || !asc || !moment || entries == o.end() || !entries->is_array())
        return std::nullopt;
    MHLWriter::FolderLists lists;
    lists.folder = *folder;
    lists.asked = {*v11, *asc};
    lists.started = *moment;
    for (const json& e : *entries) {
        if (!e.is_object())
            return std::nullopt;
        const auto path = textOf(e, "path");
        const auto hash = textOf(e, "xxh64");
        const auto kind = textOf(e, "kind");
        // A kind that HashKinds does not know refuses the entry, as a missing one does, instead of
        // falling back to some default kind.
        const auto known = kind ? HashKinds::fromRaw(*kind) : std::nullopt;
        const auto size = e.find("size");
        if (!path || !hash || !known || size == e.end() || !size->is_number_integer())
            return std::nullopt;
        MHLWriter::Entry entry;
        entry.relativePath = *path;
        entry.sizeBytes = size->get<qint64>();
        entry.hashHex = *hash;
        entry.deliveryKind = *known;
        // Absent is fine, but present with a wrong type is damage. An explicit null is damage here
        // too, unlike the members read through required, where null counts as missing.
        if (e.contains("delivery")) {
            const auto hex = textOf(e, "delivery");
            if (!hex)
                return std::nullopt;
            entry.deliveryHex = *hex;
        }
        if (e.contains("verified")) {
            const auto when = textOf(e, "verified");
            // A text of the wrong form and a value that is no text both end as an empty hashedAt,
            // so the one test below catches either.
            entry.hashedAt = when ? strictDate(*when) : std::nullopt;
            if (!entry.hashedAt)
                return std::nullopt;
        }
        lists.entries.push_back(std::move(entry));
    }
    return lists;
}

// A drive's owed receipt, in the record's own form: each line an array of
// its original, delivered path, size, outcome, note, marks (1 verified, 2
// already here, 4 changed) and the modification time its copy was given
// (null when unknown).
json encodeReceipt(const ManifestWriter::DriveReceipt& r)
{
    json lines = json::array();
    for (const ManifestWriter::DriveReceipt::Line& l : r.lines) {
        // The three flags are packed as bits of one number: a line that is verified and changed
        // gives 1 + 4 = 5. decodeReceipt takes them apart with the same masks: 5 & 1 and 5 & 4 are
        // set, 5 & 2 is not.
        const int marks = (l.verified ? 1 : 0) | (l.alreadyPresent ? 2 : 0) | (l.changed ? 4 : 0);
        // The position is the only name these values have. A value added, dropped or moved here
        // needs the same change in the length test and the indexes of decodeReceipt, and records
        // already on disk keep the old order.
        lines.push_back(json::array({utf8(l.original), utf8(l.delivered), l.sizeBytes, utf8(l.outcome), utf8(l.note), marks,
                                     l.modified ? json(utf8(dateText(*l.modified))) : json(nullptr)}));
    }
    const auto texts = [](const QStringList& list) {
        json out = json::array();
        for (const QString& t : list)
            out.push_back(utf8(t));
        return out;
    };
    // Two keys are easily confused: "runThroughDriver" carries checkedThroughDriver, while
    // "throughDriver" carries the field of that name. Swapping them would still decode, since both
    // are flags.
    return {{"destination", utf8(uuidText(r.destination))},
            {"root", utf8(r.root)},
            {"reportName", utf8(r.reportName)},
            {"manifest", utf8(r.manifestName)},
            {"source", utf8(r.sourceName)},
            {"cardKind", utf8(r.cardKind)},
            {"client", utf8(r.client)},
            {"project", utf8(r.project)},
            {"fromCard", r.fromCard},
            {"verdict", int(r.verdict)},
            {"copies", r.copies},
            {"runThroughDriver", r.checkedThroughDriver},
            {"refusedTakes", r.refusedTakes},
            {"sourceUnstable", r.sourceUnstable},
            {"seal", utf8(r.seal)},
            {"reading", texts(r.reading)},
            {"finished", utf8(dateText(r.finishedAt))},
            {"drive", utf8(r.driveName)},
            {"verified", r.verified},
            {"total", r.total},
            {"throughDriver", r.throughDriver},
            {"notes", texts(r.notes)},
            {"filed", r.filed},
            {"lines", std::move(lines)}};
}

// Reads every member into an optional first, tests them all in one condition, and only then fills
// the receipt. Each key written by encodeReceipt is required, so a key added there would make
// receipts already on disk unreadable unless it is treated as optional here.
std::optional<ManifestWriter::DriveReceipt> decodeReceipt(const json& o)
{
    if (!o.is_object())
        return std::nullopt;
    const auto textOf = [&](const char* key) { return textMember(o, key); };
    const auto flagOf = [&](const char* key) { return flagMember(o, key); };
    // Only whole numbers pass; 3.0 is a floating value to the JSON library and gives none. The
    // sign is not looked at, so a caller that needs a range tests it itself, as is done for the
    // verdict.
    const auto countOf = [&](const char* key) -> std::optional<qint64> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<qint64>();
    };
    // One element that is not a string voids the list, so a list with a gap is not taken for the
    // full one. An empty array is a valid, empty list.
    const auto textsOf = [&](const char* key) -> std::optional<QStringList> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_array())
            return std::nullopt;
        QStringList out;
        for (const json& t : *it) {
            if (!t.is_string())
                return std::nullopt;
            out << text(t);
        }
        return out;
    };
    ManifestWriter::DriveReceipt r;
    const auto destination = textOf("destination");
    const auto root = textOf("root");
    const auto reportName = textOf("reportName");
    const auto manifest = textOf("manifest");
    const auto source = textOf("source");
    const auto cardKind = textOf("cardKind");
    const auto client = textOf("client");
    const auto project = textOf("project");
    const auto seal = textOf("seal");
    const auto finished = textOf("finished");
    const auto drive = textOf("drive");
    const auto fromCard = flagOf("fromCard");
    const auto runThroughDriver = flagOf("runThroughDriver");
    const auto sourceUnstable = flagOf("sourceUnstable");
    const auto throughDriver = flagOf("throughDriver");
    const auto filed = flagOf("filed");
    const auto verdict = countOf("verdict");
    const auto copies = countOf("copies");
    const auto refusedTakes = countOf("refusedTakes");
    const auto verified = countOf("verified");
    const auto total = countOf("total");
    const auto reading = textsOf("reading");
    const auto notes = textsOf("notes");
    const auto moment = finished ? strictDate(*finished) : std::nullopt;
    const auto lines = o.find("lines");
    // The verdict is held between 0 and verifiedCopy while it is still a plain number, because the
    // cast to the enum below accepts whatever it is given. A verdict added after verifiedCopy
    // would need this bound, and the one in decodeSealFacts, moved.
    if (!destination || !isUuidText(*destination) || !root || !root->startsWith(u'/') || !reportName || !manifest
        || !source || !cardKind || !client || !project || !seal || !moment || !drive || !fromCard || !runThroughDriver
        || !sourceUnstable || !throughDriver || !filed || !verdict || *verdict < 0
        || *verdict > int(RunVerdict::verifiedCopy) || !copies || !refusedTakes || !verified || !total || !reading
        || !notes || lines == o.end() || !lines->is_array())
        return std::nullopt;
    r.destination = QUuid::fromString(*destination);
    r.root = *root;
    r.reportName = *reportName;
    r.manifestName = *manifest;
    r.sourceName = *source;
    r.cardKind = *cardKind;
    r.client = *client;
    r.project = *project;
    r.fromCard = *fromCard;
    r.verdict = RunVerdict(*verdict);
    r.copies = *copies;
    r.checkedThroughDriver = *runThroughDriver;
    r.refusedTakes = *refusedTakes;
    r.sourceUnstable = *sourceUnstable;
    r.seal = *seal;
    r.reading = *reading;
    r.finishedAt = *moment;
    r.driveName = *drive;
    r.verified = *verified;
    r.total = *total;
    r.throughDriver = *throughDriver;
    r.notes = *notes;
    r.filed = *filed;
    for (const json& l : *lines) {
        // The length is tested before any index is used, and each type before its value is taken.
        // The || chain stops at the first failure, so a short array is never indexed past its end.
        if (!l.is_array() || l.size() != 7 || !l[0].is_string() || !l[1].is_string() || !l[2].is_number_integer()
            || !l[3].is_string() || !l[4].is_string() || !l[5].is_number_integer() || !(l[6].is_null() || l[6].is_string()))
            return std::nullopt;
        ManifestWriter::DriveReceipt::Line line;
        line.original = text(l[0]);
        line.delivered = text(l[1]);
        line.sizeBytes = l[2].get<qint64>();
        line.outcome = text(l[3]);
        line.note = text(l[4]);
        const qint64 marks = l[5].get<qint64>();
        line.verified = marks & 1;
        line.alreadyPresent = marks & 2;
        line.changed = marks & 4;
        // A null leaves the time unset, which is how an unknown one was written. A string that is
        // no strict date is damage, not an unknown time, and refuses the receipt.
        if (l[6].is_string()) {
            line.modified = strictDate(text(l[6]));
            if (!line.modified)
                return std::nullopt;
        }
        r.lines.push_back(std::move(line));
    }
    return r;
}

// The seal's facts in the record's own form: destinations as [name,
// verified, total, full], files as [original, delivered name, size,
// checksum, every copy verified].
json encodeSealFacts(const ReportSeal::Facts& facts)
{
    json destinations = json::array();
    for (const ReportSeal::Facts::Destination& d : facts.destinations)
        destinations.push_back(json::array({utf8(d.name), d.verified, d.total, d.full}));
    json files = json::array();
    for (const ReportSeal::Facts::File& f : facts.files)
        files.push_back(json::array({utf8(f.original), utf8(f.savedAs), f.sizeBytes, utf8(f.checksum), f.allVerified}));
    return {{"reportNo", utf8(facts.reportNo)},
            {"verdict", int(facts.verdict)},
            {"destinations", std::move(destinations)},
            {"files", std::move(files)}};
}

// Follows the receipt's rule: wrong length or type in a single row refuses all the facts, and
// fromJson then refuses the record rather than dropping the facts.
std::optional<ReportSeal::Facts> decodeSealFacts(const json& o)
{
    if (!o.is_object())
        return std::nullopt;
    const auto reportNo = textMember(o, "reportNo");
    const auto verdict = o.find("verdict");
    const auto destinations = o.find("destinations");
    const auto files = o.find("files");
    // The range is tested on the 64-bit value, before the narrowing to int below. Otherwise
    // 4294967296 could narrow to 0 and pass for a real verdict.
    if (!reportNo || verdict == o.end() || !verdict->is_number_integer() || verdict->get<qint64>() < 0
        || verdict->get<qint64>() > int(RunVerdict::verifiedCopy) || destinations == o.end()
        || !destinations->is_array() || files == o.end() || !files->is_array())
        return std::nullopt;
    ReportSeal::Facts facts;
    facts.reportNo = *reportNo;
    facts.verdict = RunVerdict(verdict->get<int>());
    for (const json& d : *destinations) {
        if (!d.is_array() || d.size() != 4 || !d[0].is_string() || !d[1].is_number_integer()
            || !d[2].is_number_integer() || !d[3].is_boolean())
            return std::nullopt;
        facts.destinations.push_back({text(d[0]), d[1].get<qint64>(), d[2].get<qint64>(), d[3].get<bool>()});
    }
    for (const json& f : *files) {
        if (!f.is_array() || f.size() != 5 || !f[0].is_string() || !f[1].is_string() || !f[2].is_number_integer()
            || !f[3].is_string() || !f[4].is_boolean())
            return std::nullopt;
        facts.files.push_back({text(f[0]), text(f[1]), f[2].get<qint64>(), text(f[3]), f[4].get<bool>()});
    }
    return facts;
}

Error unreadable(const QString& why)
{
    return Error{QStringLiteral("The owed paper could not be read — ") + why};
}

// A member that must be there (null counts as missing).
const json* required(const json& o, const char* key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

// The name comes from the id alone, so a record rewritten with fewer drives keeps its file.
// loadAll relies on this when it compares the name on disk with the name the content would give.
QString PendingPaper::fileName() const
{
    return uuidText(id) + QStringLiteral(".json");
}

bool PendingPaper::isReportNumber(const QString& text)
{
    return ReportHeader::isReportNumber(text);
}

// Fails only with the report facts' own error, passed on unchanged. Optional parts are left out
// when unset, and fromJson leaves their fields at the default when the key is missing.
Result<QByteArray> PendingPaper::toJson() const
{
    const auto facts = data.toJson();
    if (!facts)
        return std::unexpected(facts.error());
    json o = json::object();
    o["id"] = utf8(uuidText(id));
    o["created"] = utf8(dateText(created));
    // Parsed back from its text so that the facts sit in the record as an object. Stored as a
    // string they would fail fromJson, which asks for an object.
    o["data"] = json::parse(facts->toStdString());
    // Two arrays that run side by side: entry i of "volumes" belongs to entry i of "vols". Both
    // are filled in one pass, and fromJson refuses a record in which their lengths differ.
    json volList = json::array();
    json identities = json::array();
    for (const OwedVolume& v : vols) {
        volList.push_back(utf8(QUrl::fromLocalFile(v.path).toString(QUrl::FullyEncoded)));
        json identity = {{"mountPoint", utf8(v.identity.mountPoint)}, {"source", utf8(v.identity.source)}};
        if (v.identity.uuid)
            identity["uuid"] = utf8(*v.identity.uuid);
        if (v.destination)
            identity["destination"] = utf8(v.destination->toString(QUuid::WithoutBraces));
        if (v.lists)
            identity["lists"] = encodeLists(*v.lists);
        if (v.away)
            identity["away"] = true;
        if (v.receipt)
            identity["receipt"] = encodeReceipt(*v.receipt);
        // A set value with no names still writes an empty array, so in the file it stays distinct
        // from a drive for which nothing was recorded, which has no key at all.
        if (v.reportsOwed) {
            json owedPapers = json::array();
            for (const QString& name : v.reportsOwed->names())
                owedPapers.push_back(utf8(name));
            identity["reportsOwed"] = std::move(owedPapers);
        }
        identities.push_back(std::move(identity));
    }
    o["vols"] = std::move(volList);
    o["volumes"] = std::move(identities);
    o["enabled"] = enabled;
    o["safeCopy"] = safeCopy;
    o["decode"] = decode;
    json doneObject = json::object();
    for (const auto& [key, findings] : done)
        doneObject[utf8(key)] = encodeFindings(findings);
    o["done"] = std::move(doneObject);
    if (jobID)
        o["jobID"] = utf8(*jobID);
    // Three states are kept: true, false and not recorded. False has to be written out, because a
    // record without this key is judged by its creation date instead.
    if (papersOwed)
        o["papersOwed"] = *papersOwed;
    if (qcOwed)
        o["qcOwed"] = *qcOwed;
    if (checkKept)
        o["checkKept"] = true;
    if (!trees.empty()) {
        json list = json::array();
        for (const CopyTree& tree : trees)
            list.push_back(ClipCheckJson::encode(tree));
        o["trees"] = std::move(list);
    }
    if (sealFacts)
        o["sealFacts"] = encodeSealFacts(*sealFacts);
    return QByteArray::fromStdString(o.dump());
}

Result<PendingPaper> PendingPaper::fromJson(const QByteArray& bytes)
{
    // Taken whole or not at all: a record nested deeper than any record is
    // damage, and every later pass over it (the report facts are written
    // out again to be read) would recurse once for each level.
    const json o = JsonDepth::parseWhole(bytes);
    // A failed parse shows as a discarded value, so this test has to come before any member is
    // looked up.
    if (o.is_discarded() || !o.is_object())
        return std::unexpected(unreadable(QStringLiteral("not a JSON object no deeper than a record")));
    PendingPaper p;

    const json* id = required(o, "id");
    if (!id || !id->is_string() || !isUuidText(text(*id)))
        return std::unexpected(unreadable(QStringLiteral("no identifier")));
    p.id = QUuid::fromString(text(*id));

    const json* created = required(o, "created");
    const auto moment = created && created->is_string() ? strictDate(text(*created)) : std::nullopt;
    if (!moment)
        return std::unexpected(unreadable(QStringLiteral("no creation date in whole seconds")));
    p.created = *moment;

    const json* data = required(o, "data");
    if (!data || !data->is_object())
        return std::unexpected(unreadable(QStringLiteral("no report facts")));
    // ReportData reads bytes, so its part of the record is written out again for it. Its own error
    // goes up as it is, without the prefix that unreadable adds.
    auto facts = ReportData::fromJson(QByteArray::fromStdString(data->dump()));
    if (!facts)
        return std::unexpected(facts.error());
    p.data = std::move(*facts);
    if (!isReportNumber(p.data.reportNo))
        return std::unexpected(unreadable(QStringLiteral("its report number is not one this system makes")));

    const json* vols = required(o, "vols");
    if (!vols || !vols->is_array())
        return std::unexpected(unreadable(QStringLiteral("no drive list")));
    // May be missing altogether: the drives are then loaded by path alone, with an empty identity.
    // When present it has to match the drives one for one, since the loop below pairs them by
    // index.
    const json* identities = required(o, "volumes");
    if (identities && (!identities->is_array() || identities->size() != vols->size()))
        return std::unexpected(unreadable(QStringLiteral("the drive identities do not match the drives")));
    for (size_t i = 0; i < vols->size(); ++i) {
        const json& v = (*vols)[i];
        if (!v.is_string())
            return std::unexpected(unreadable(QStringLiteral("a drive that is not a file address")));
        // Strict mode turns down a malformed address instead of repairing it, so a damaged drive
        // entry cannot become a different path. isLocalFile then refuses addresses of any other
        // scheme.
        const QUrl url(text(v), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile())
            return std::unexpected(unreadable(QStringLiteral("a drive that is not a file address")));
        OwedVolume owed;
        owed.path = PathText::standardized(url.toLocalFile());
        if (!owed.path.startsWith(u'/'))
            return std::unexpected(unreadable(QStringLiteral("a drive that is not an absolute path")));
        // Without a recorded identity the drive can never be recognised, so
        // the papers wait rather than land on whatever sits at that path.
        if (identities) {
            const json& idj = (*identities)[i];
            const json* mount = idj.is_object() ? required(idj, "mountPoint") : nullptr;
            const json* source = idj.is_object() ? required(idj, "source") : nullptr;
            if (!mount || !mount->is_string() || !source || !source->is_string())
                return std::unexpected(unreadable(QStringLiteral("a drive identity without its mount")));
            owed.identity.mountPoint = text(*mount);
            owed.identity.source = text(*source);
            // A missing UUID is allowed and leaves the field unset; one that is there but is no
            // string is damage. The mount test above has already shown idj to be an object.
            if (const json* u = required(idj, "uuid")) {
                if (!u->is_string())
                    return std::unexpected(unreadable(QStringLiteral("a drive identity with a damaged UUID")));
                owed.identity.uuid = text(*u);
            }
            if (const json* d = required(idj, "destination")) {
                // A wrong type and unreadable text both come out as the null UUID, so one test
                // refuses both, along with a null UUID that was really stored.
                const QUuid destination = d->is_string() ? QUuid::fromString(text(*d)) : QUuid();
                if (destination.isNull())
                    return std::unexpected(unreadable(QStringLiteral("a drive identity with a damaged destination")));
                owed.destination = destination;
            }
            if (const json* l = required(idj, "lists")) {
                owed.lists = decodeLists(*l);
                if (!owed.lists)
                    return std::unexpected(unreadable(QStringLiteral("damaged hash lists")));
            }
            if (const json* r = required(idj, "receipt")) {
                owed.receipt = decodeReceipt(*r);
                if (!owed.receipt)
                    return std::unexpected(unreadable(QStringLiteral("a damaged receipt")));
            }
            if (const json* r = required(idj, "reportsOwed")) {
                // Holds a value only while every element has proved to be a string. No array, a
                // wrong element and a name set that fromNames turns down all end as an empty
                // reportsOwed and share one refusal.
                std::optional<QStringList> names;
                if (r->is_array()) {
                    names.emplace();
                    for (const json& n : *r) {
                        if (!n.is_string()) {
                            names.reset();
                            break;
                        }
                        names->append(text(n));
                    }
                }
                owed.reportsOwed = names ? ReportPapers::fromNames(*names) : std::nullopt;
                if (!owed.reportsOwed)
                    return std::unexpected(unreadable(QStringLiteral("a damaged list of papers owed")));
            }
            if (const json* a = required(idj, "away")) {
                if (!a->is_boolean())
                    return std::unexpected(unreadable(QStringLiteral("a drive identity with a damaged away mark")));
                owed.away = a->get<bool>();
            }
        }
        p.vols.push_back(std::move(owed));
    }

    // The result says whether the switch was there as a true or false, not which way it stands;
    // that goes to out, which is untouched on failure. A stored false therefore returns true.
    const auto flag = [&](const char* key, bool& out) {
        const json* v = required(o, key);
        if (!v || !v->is_boolean())
            return false;
        out = v->get<bool>();
        return true;
    };
    if (!flag("enabled", p.enabled) || !flag("safeCopy", p.safeCopy) || !flag("decode", p.decode))
        return std::unexpected(unreadable(QStringLiteral("a switch is missing")));

    // Required even when nothing was decoded: toJson then writes an empty object, so a missing one
    // means damage.
    const json* done = required(o, "done");
    if (!done || !done->is_object())
        return std::unexpected(unreadable(QStringLiteral("no list of decoded clips")));
    for (auto it = done->begin(); it != done->end(); ++it) {
        auto findings = decodeFindings(it.value());
        if (!findings)
            return std::unexpected(unreadable(QStringLiteral("damaged findings")));
        p.done[QString::fromStdString(it.key())] = std::move(*findings);
    }

    if (const json* job = required(o, "jobID")) {
        if (!job->is_string())
            return std::unexpected(unreadable(QStringLiteral("a damaged job identifier")));
        p.jobID = text(*job);
    }
    // Both fields are optional flags, filled through a pointer to the member. When a key is
    // missing the field stays unset, which is not the same as false.
    for (auto [key, field] : {std::pair{"papersOwed", &p.papersOwed}, std::pair{"qcOwed", &p.qcOwed}}) {
        if (const json* v = required(o, key)) {
            if (!v->is_boolean())
                return std::unexpected(unreadable(QStringLiteral("a damaged switch")));
            *field = v->get<bool>();
        }
    }
    if (const json* kept = required(o, "checkKept")) {
        if (!kept->is_boolean())
            return std::unexpected(unreadable(QStringLiteral("a damaged switch")));
        p.checkKept = kept->get<bool>();
    }
    if (const json* trees = required(o, "trees")) {
        if (!trees->is_array())
            return std::unexpected(unreadable(QStringLiteral("damaged delivered trees")));
        for (const json& t : *trees) {
            auto tree = ClipCheckJson::decodeCopyTree(t);
            if (!tree)
                return std::unexpected(unreadable(QStringLiteral("damaged delivered trees")));
            p.trees.push_back(std::move(*tree));
        }
    }
    if (const json* facts = required(o, "sealFacts")) {
        p.sealFacts = decodeSealFacts(*facts);
        if (!p.sealFacts)
            return std::unexpected(unreadable(QStringLiteral("damaged seal facts")));
    }
    return p;
}

// An empty folder selects the Pending folder below the support folder. Nothing is created here:
// save makes the folder, and loadAll takes a missing one as no records.
PendingStore::PendingStore(QString folder)
    : folder_(folder.isEmpty() ? SupportFolder::path() + QStringLiteral("/Pending") : std::move(folder))
{
}

// Gives a plain path, not a file address. It is worked out from the record's id, so save and
// remove reach the same file even when the rest of the record has changed.
QString PendingStore::fileURL(const PendingPaper& paper) const
{
    return folder_ + u'/' + paper.fileName();
}

bool PendingStore::save(const PendingPaper& paper) const
{
    // Always returns false, so each step can journal its reason and leave in one statement. The
    // journal line carries the report number, as the caller gets only the bool.
    const auto failed = [&](const QString& why) {
        TPLog::journal(QStringLiteral("PENDING save FAILED · ") + paper.data.reportNo + QStringLiteral(" · ") + why);
        return false;
    };
    if (!QDir().mkpath(folder_))
        return failed(QStringLiteral("couldn't make the folder ") + folder_);
    const auto bytes = paper.toJson();
    if (!bytes)
        return failed(bytes.error().message);
    const auto written = KeptFile::write(fileURL(paper), *bytes, 0600);
    if (!written)
        return failed(written.error().message);
    return true;
}

// Needs only the record's id to find the file. The outcome is not reported, so a file that is
// already gone changes nothing, and one that could not be removed is read again by the next
// loadAll.
void PendingStore::remove(const PendingPaper& paper) const
{
    ::unlink(PathText::native(fileURL(paper)).constData());
}

// Returns the records oldest first. One bad file does not stop the load: it is passed over or set
// aside, and the rest are still read.
std::vector<PendingPaper> PendingStore::loadAll() const
{
    std::vector<PendingPaper> out;
    QDir dir(folder_);
    if (!dir.exists())
        return out;
    // A record that cannot be read is set aside beside the others, out of
    // every later load, and said once; it is never deleted.
    const KeptFile::Kind kind{QStringLiteral("PENDING"), QStringLiteral("record")};
    // Sorted by name so that the order before the date sort is fixed. Hidden and system entries
    // are listed too, and the suffix test below then drops every name that does not end in
    // lower-case .json.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".json"), Qt::CaseSensitive))
            continue;
        const QString path = dir.filePath(name);
        const KeptFile::Read read = KeptFile::read(path, kind, largestRecord);
        // Without bytes there is nothing to judge, so the file is passed over here. Only content
        // that was read and then refused is set aside below.
        if (!read.bytes)
            continue;
        auto paper = PendingPaper::fromJson(*read.bytes);
        if (!paper) {
            KeptFile::setAside(path, kind, paper.error().message);
            continue;
        }
        // A record under another record's name would be deleted in its place.
        if (paper->fileName() != name) {
            KeptFile::setAside(path, kind, QString());
            continue;
        }
        out.push_back(std::move(*paper));
    }
    // Dates are kept in whole seconds, so two records can tie: 10:00:00.200 and 10:00:00.900 both
    // load as 10:00:00. The stable sort leaves such a pair in name order, the same on every load.
    std::stable_sort(out.begin(), out.end(),
                     [](const PendingPaper& a, const PendingPaper& b) { return a.created < b.created; });
    return out;
}

} // namespace tolvane
