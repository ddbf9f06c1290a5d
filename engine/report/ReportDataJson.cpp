/*
 * Turns the facts of a run into JSON text and back, so that a paper still owed can be made later
 * from the same facts. Writing starts in toJson, which builds one object and hands files and
 * destinations to their own encoders. Reading starts in fromJson, which parses the bytes and
 * passes the tree to decodeData and its line decoders. The two sides share nothing but the key
 * names and text forms, so a key must be added or renamed in both. Small readers turn a bad field
 * into a thrown Damage, which fromJson makes into an error result.
 */
#include "report/ReportData.h"

#include "report/JsonFields.h"
#include "foundation/JsonDepth.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace tolvane {

using namespace JsonFields;

namespace {

// The owed papers keep dates in UTC to the whole second: "2025-03-14T09:26:05Z".
std::string dateString(const QDateTime& date)
{
    // The Z is a quoted literal, not a computed zone, so the conversion to UTC must come first:
    // 10:26:05 at +01:00 would otherwise be stored as 10:26:05Z, an hour off. Milliseconds have no
    // place in the pattern and are dropped.
    return utf8(date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")));
}

// Takes the one form dateString writes; a text with an offset or fractional seconds gives none.
std::optional<QDateTime> parseDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits and separators, not the calendar: 2025-13-01T00:00:00Z matches it
    // and is refused here for its month.
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// Delivered and source files are held as absolute paths; stored as file URLs.
std::string urlString(const QString& path)
{
    return utf8(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

// Undoes urlString: a file URL comes back as a plain path, while a URL with another scheme is kept
// as URL text.
std::optional<QString> parseUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    // A bare path such as "/Volumes/A/clip.mov" parses as a relative URL, so the missing scheme is
    // what gives it away.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString();
}

// Guards each floating-point value on its way out, since JSON has no form for NaN or infinity. The
// exception leaves the encoders and is caught in toJson, which then returns an error instead of
// text.
json number(double value)
{
    if (!std::isfinite(value))
        throw std::domain_error("not finite");
    return value;
}

// The line's id is not written. A line read back has a new one, so anything keyed by the old id no
// longer finds its line.
json encodeFile(const ReportFile& f)
{
    json o = json::object();
    o["original"] = utf8(f.original);
    o["savedAs"] = utf8(f.savedAs);
    o["gb"] = number(f.gb);
    o["hash"] = utf8(f.hash);
    o["ok"] = f.ok;
    o["cause"] = utf8(f.cause);
    o["role"] = utf8(FileRoles::raw(f.role));
    o["format"] = utf8(f.format);
    // An unset path leaves its key out, and urlMember reads the missing key as none.
    if (f.sourceURL)
        o["sourceURL"] = urlString(*f.sourceURL);
    if (f.landedURL)
        o["landedURL"] = urlString(*f.landedURL);
    o["recreated"] = f.recreated;
    o["dup"] = f.dup;
    o["alreadyPresent"] = f.alreadyPresent;
    o["nameProof"] = utf8(NameProofs::raw(f.nameProof));
    o["landedName"] = utf8(f.landedName);
    o["groupKey"] = utf8(f.groupKey);
    // Written only when true; decodeFile takes a missing key as false, so the common line stays
    // without it.
    if (f.changedSince)
        o["changedSince"] = true;
    return o;
}

json encodeDestination(const ReportDestination& d)
{
    json o = json::object();
    o["name"] = utf8(d.name);
    o["spaceText"] = utf8(d.spaceText);
    o["verified"] = d.verified;
    o["total"] = d.total;
    o["isFull"] = d.isFull;
    o["volumePath"] = utf8(d.volumePath);
    o["deliveredPath"] = utf8(d.deliveredPath);
    o["capacityBytes"] = d.capacityBytes;
    o["freeBytes"] = d.freeBytes;
    o["shortfallNames"] = strings(d.shortfallNames);
    o["othersHold"] = d.othersHold;
    // Left out when unknown, so that "not known" and "0 bytes received" stay apart after reading.
    if (d.bytesReceived)
        o["bytesReceived"] = *d.bytesReceived;
    return o;
}

// These names are the stored form of the verdict, and decodeVerdict searches the same table.
// Changing a string makes papers already stored under the old one fail to read.
const char* verdictName(RunVerdict v)
{
    switch (v) {
    case RunVerdict::safeToFormat: return "safeToFormat";
    case RunVerdict::cardMayBeFailing: return "cardMayBeFailing";
    case RunVerdict::formatNotRecognized: return "formatNotRecognized";
    case RunVerdict::clipWontPlay: return "clipWontPlay";
    case RunVerdict::driveFull: return "driveFull";
    case RunVerdict::didNotVerify: return "didNotVerify";
    case RunVerdict::cardFailingIncomplete: return "cardFailingIncomplete";
    case RunVerdict::verifiedCopy: return "verifiedCopy";
    }
    // Reached by a value that matches no case; it is stored as not verified, so it cannot pass for
    // a good verdict.
    return "didNotVerify";
}

// Expects an object with exactly one key, the verdict's name, as in {"driveFull": {}}. The value
// under the key is not looked at.
std::optional<RunVerdict> decodeVerdict(const json& v)
{
    if (!v.is_object() || v.size() != 1)
        return std::nullopt;
    const std::string name = v.begin().key();
    // Relies on the enumerators being numbered from 0 without gaps and on verifiedCopy being the
    // last. A verdict added after it could be written but would not be found here.
    for (int i = 0; i <= int(RunVerdict::verifiedCopy); ++i)
        if (name == verdictName(RunVerdict(i)))
            return RunVerdict(i);
    return std::nullopt;
}

// Reading: any damage throws this, caught once at the top.
struct Damage {
    // The key at fault, or the group it belongs to; fromJson shows it in its message. A file line
    // without a hash reports "hash", one without gb reports "files".
    QString what;
};

// Both a failed read and a read that leaves no value are damage here; optText forgives the second.
QString requiredText(const json& o, const char* name)
{
    std::optional<QString> v;
    if (!readText(o, name, v) || !v)
        throw Damage{QString::fromLatin1(name)};
    return *v;
}

// Covers keys that may be absent: the fallback stands in for a missing value, but a failed read
// still throws.
QString optText(const json& o, const char* name, const QString& fallback = {})
{
    std::optional<QString> v;
    if (!readText(o, name, v))
        throw Damage{QString::fromLatin1(name)};
    return v.value_or(fallback);
}

// Returns none for an absent value instead of choosing a default, because callers differ:
// decodeFile insists on "ok" but takes a missing "dup" as false.
std::optional<bool> boolMember(const json& o, const char* name)
{
    std::optional<bool> v;
    if (!readBool(o, name, v))
        throw Damage{QString::fromLatin1(name)};
    return v;
}

std::optional<qint64> intMember(const json& o, const char* name)
{
    std::optional<qint64> v;
    if (!readInt(o, name, v))
        throw Damage{QString::fromLatin1(name)};
    return v;
}

std::optional<double> numberMember(const json& o, const char* name)
{
    std::optional<double> v;
    if (!readNumber(o, name, v))
        throw Damage{QString::fromLatin1(name)};
    return v;
}

// The required flag decides what absence means: damage for the two lists of a family split, an
// empty list for a destination's shortfall names.
std::vector<QString> stringsMember(const json& o, const char* name, bool required)
{
    std::optional<std::vector<QString>> v;
    if (!readStrings(o, name, v) || (required && !v))
        throw Damage{QString::fromLatin1(name)};
    return v.value_or(std::vector<QString>{});
}

// Absent gives none, but a value that is there and does not parse is damage, so a broken path is
// not mistaken for a file that never had one.
std::optional<QString> urlMember(const json& o, const char* name)
{
    const auto text = optText(o, name, QString());
    if (!member(o, name))
        return std::nullopt;
    const auto url = parseUrl(text);
    if (!url)
        throw Damage{QString::fromLatin1(name)};
    return url;
}

// Keeps a missing date apart from a malformed one: the first is none, the second ends the read.
std::optional<QDateTime> dateMember(const json& o, const char* name)
{
    if (!member(o, name))
        return std::nullopt;
    const auto date = parseDate(optText(o, name));
    if (!date)
        throw Damage{QString::fromLatin1(name)};
    return date;
}

// For a list that may be absent, the caller tests member first; called directly, as for "files",
// it makes the list compulsory.
const json& requiredArray(const json& o, const char* name)
{
    const json* v = member(o, name);
    if (!v || !v->is_array())
        throw Damage{QString::fromLatin1(name)};
    return *v;
}

// Name, delivered name, size, hash and ok must be present. The other keys may be missing and then
// leave the defaults of ReportFile, such as the video role and an unchecked name proof.
ReportFile decodeFile(const json& o)
{
    if (!o.is_object())
        throw Damage{QStringLiteral("files")};
    ReportFile f;
    f.original = requiredText(o, "original");
    f.savedAs = requiredText(o, "savedAs");
    const auto gb = numberMember(o, "gb");
    const auto ok = boolMember(o, "ok");
    // A missing ok is refused rather than taken as false, which would report a file as unverified
    // without any evidence.
    if (!gb || !ok)
        throw Damage{QStringLiteral("files")};
    f.gb = *gb;
    f.hash = requiredText(o, "hash");
    f.ok = *ok;
    f.cause = optText(o, "cause");
    if (member(o, "role")) {
        const auto role = FileRoles::fromRaw(optText(o, "role"));
        // A role that is present but unknown is damage; falling back to video would put the file
        // among the wrong lines.
        if (!role)
            throw Damage{QStringLiteral("role")};
        f.role = *role;
    }
    f.format = optText(o, "format");
    f.sourceURL = urlMember(o, "sourceURL");
    f.landedURL = urlMember(o, "landedURL");
    f.recreated = boolMember(o, "recreated").value_or(false);
    f.dup = boolMember(o, "dup").value_or(false);
    f.alreadyPresent = boolMember(o, "alreadyPresent").value_or(false);
    if (member(o, "nameProof")) {
        const auto proof = NameProofs::fromRaw(optText(o, "nameProof"));
        if (!proof)
            throw Damage{QStringLiteral("nameProof")};
        f.nameProof = *proof;
    }
    f.landedName = optText(o, "landedName");
    f.groupKey = optText(o, "groupKey");
    f.changedSince = boolMember(o, "changedSince").value_or(false);
    return f;
}

// Name, space text, both counts and the full flag are compulsory. Absent sizes become 0, while an
// absent bytesReceived stays none.
ReportDestination decodeDestination(const json& o)
{
    if (!o.is_object())
        throw Damage{QStringLiteral("destinations")};
    ReportDestination d;
    d.name = requiredText(o, "name");
    d.spaceText = requiredText(o, "spaceText");
    const auto verified = intMember(o, "verified");
    const auto total = intMember(o, "total");
    const auto full = boolMember(o, "isFull");
    if (!verified || !total || !full)
        throw Damage{QStringLiteral("destinations")};
    d.verified = *verified;
    d.total = *total;
    d.isFull = *full;
    d.volumePath = optText(o, "volumePath");
    d.deliveredPath = optText(o, "deliveredPath");
    d.capacityBytes = intMember(o, "capacityBytes").value_or(0);
    d.freeBytes = intMember(o, "freeBytes").value_or(0);
    d.shortfallNames = stringsMember(o, "shortfallNames", false);
    // The default is true, matching the field's own initial value, unlike the other flags read
    // here.
    d.othersHold = boolMember(o, "othersHold").value_or(true);
    d.bytesReceived = intMember(o, "bytesReceived");
    return d;
}

// Fills the facts key by key and stops at the first damage, so a partly filled object never
// reaches the caller. The order of the reads matters only for which damage gets reported.
ReportData decodeData(const json& o)
{
    if (!o.is_object())
        throw Damage{QStringLiteral("not an object")};
    ReportData d;
    d.client = requiredText(o, "client");
    d.project = requiredText(o, "project");
    d.card = requiredText(o, "card");
    d.cardType = optText(o, "cardType");
    d.dateText = requiredText(o, "dateText");
    d.reportNo = requiredText(o, "reportNo");
    for (const json& item : requiredArray(o, "destinations"))
        d.destinations.push_back(decodeDestination(item));
    for (const json& item : requiredArray(o, "files"))
        d.files.push_back(decodeFile(item));
    d.volumePath = requiredText(o, "volumePath");
    d.essenceVerify = boolMember(o, "essenceVerify").value_or(false);
    d.doubleChecked = boolMember(o, "doubleChecked").value_or(false);
    if (member(o, "deliveryHash")) {
        const auto kind = HashKinds::fromRaw(optText(o, "deliveryHash"));
        if (!kind)
            throw Damage{QStringLiteral("deliveryHash")};
        d.deliveryHash = *kind;
    }
    d.copiesCount = intMember(o, "copiesCount").value_or(0);
    d.physicalDriveCount = intMember(o, "physicalDriveCount").value_or(0);
    if (const json* census = member(o, "census")) {
        if (!census->is_object())
            throw Damage{QStringLiteral("census")};
        // SourceCensus reads bytes rather than a parsed tree, so its part is turned back into text
        // first.
        const std::string text = census->dump();
        auto read = SourceCensus::fromJson(QByteArray(text.data(), qsizetype(text.size())));
        if (!read)
            throw Damage{QStringLiteral("census")};
        d.census = std::move(*read);
    }
    d.censusReconciles = boolMember(o, "censusReconciles");
    if (member(o, "familySplits")) {
        for (const json& item : requiredArray(o, "familySplits")) {
            if (!item.is_object())
                throw Damage{QStringLiteral("familySplits")};
            // Filled by position: delivered, then missing, as FamilySplitRecord declares them.
            // Both are lists of text, so a swap would compile and silently exchange their meaning.
            d.familySplits.push_back({stringsMember(item, "delivered", true), stringsMember(item, "missing", true)});
        }
    }
    d.pickupAlready = intMember(o, "pickupAlready").value_or(0);
    d.pickupSessions = intMember(o, "pickupSessions").value_or(0);
    d.pickupLastSeen = dateMember(o, "pickupLastSeen");
    if (const json* tree = member(o, "treeVerify")) {
        d.treeVerify = ClipCheckJson::decodeTree(*tree);
        // Without this check a damaged tree check would look the same as a run that had none,
        // since both leave the optional empty. The screening below is treated alike.
        if (!d.treeVerify)
            throw Damage{QStringLiteral("treeVerify")};
    }
    if (const json* screening = member(o, "screening")) {
        d.screening = ClipCheckJson::decodeScreening(*screening);
        if (!d.screening)
            throw Damage{QStringLiteral("screening")};
    }
    d.seal = optText(o, "seal");
    d.qcDeferred = boolMember(o, "qcDeferred").value_or(false);
    d.reel = optText(o, "reel");
    if (member(o, "sidecarFindings")) {
        for (const json& item : requiredArray(o, "sidecarFindings")) {
            if (!item.is_object())
                throw Damage{QStringLiteral("sidecarFindings")};
            // Also filled by position, sidecar before references, with two texts that the compiler
            // cannot tell apart.
            d.sidecarFindings.push_back({requiredText(item, "sidecar"), requiredText(item, "references")});
        }
    }
    d.unknownFormatNote = optText(o, "unknownFormatNote");
    d.cardHealthNote = optText(o, "cardHealthNote");
    d.dupNote = optText(o, "dupNote");
    d.sourceGB = numberMember(o, "sourceGB").value_or(0);
    d.machine = optText(o, "machine");
    d.appVersion = optText(o, "appVersion");
    d.cardUUID = optText(o, "cardUUID");
    d.startedAt = dateMember(o, "startedAt");
    d.finishedAt = dateMember(o, "finishedAt");
    d.avgMBs = numberMember(o, "avgMBs").value_or(0);
    d.cardSpaceText = optText(o, "cardSpaceText");
    d.cameraName = optText(o, "cameraName");
    // An absent map stays empty, but a single count that cannot be read as an integer rejects the
    // whole read.
    if (const json* written = member(o, "bytesWritten")) {
        if (!written->is_object())
            throw Damage{QStringLiteral("bytesWritten")};
        for (auto it = written->begin(); it != written->end(); ++it) {
            const auto n = JsonNumber::integer(it.value());
            if (!n)
                throw Damage{QStringLiteral("bytesWritten")};
            // Here text is a function; the string of the same name in the census block is out of
            // scope by now. Widening that block would hide the function.
            d.bytesWritten[text(it.key())] = *n;
        }
    }
    d.namingPattern = optText(o, "namingPattern");
    // The stored verdict is taken as written and not worked out again from the lines. Without the
    // key it stays at didNotVerify, the field's initial value.
    if (const json* verdict = member(o, "verdict")) {
        const auto v = decodeVerdict(*verdict);
        if (!v)
            throw Damage{QStringLiteral("verdict")};
        d.verdict = *v;
    }
    d.sourceIsCard = boolMember(o, "sourceIsCard").value_or(true);
    d.sourceWord = optText(o, "sourceWord", QStringLiteral("CARD"));
    d.refusedTakesHolding = intMember(o, "refusedTakesHolding").value_or(0);
    return d;
}

} // namespace

// Thumbnails, media info and the names in papersOwedTo are not written; a reader gets them empty.
Result<QByteArray> ReportData::toJson() const
{
    json o = json::object();
    try {
        o["client"] = utf8(client);
        o["project"] = utf8(project);
        o["card"] = utf8(card);
        o["cardType"] = utf8(cardType);
        o["dateText"] = utf8(dateText);
        o["reportNo"] = utf8(reportNo);
        // Started as an explicit array so that no destinations gives [] and not null, which
        // requiredArray would reject. The lists below follow the same rule.
        json dests = json::array();
        for (const ReportDestination& d : destinations)
            dests.push_back(encodeDestination(d));
        o["destinations"] = std::move(dests);
        json list = json::array();
        for (const ReportFile& f : files)
            list.push_back(encodeFile(f));
        o["files"] = std::move(list);
        o["volumePath"] = utf8(volumePath);
        o["essenceVerify"] = essenceVerify;
        o["doubleChecked"] = doubleChecked;
        o["deliveryHash"] = utf8(HashKinds::raw(deliveryHash));
        o["copiesCount"] = copiesCount;
        o["physicalDriveCount"] = physicalDriveCount;
        // Parsed back from its own text so that it nests as an object; stored as a quoted string
        // it would fail the object check in decodeData.
        if (census)
            o["census"] = json::parse(census->toJson().toStdString());
        if (censusReconciles)
            o["censusReconciles"] = *censusReconciles;
        json splits = json::array();
        for (const FamilySplitRecord& s : familySplits)
            splits.push_back({{"delivered", strings(s.delivered)}, {"missing", strings(s.missing)}});
        o["familySplits"] = std::move(splits);
        o["pickupAlready"] = pickupAlready;
        o["pickupSessions"] = pickupSessions;
        if (pickupLastSeen)
            o["pickupLastSeen"] = dateString(*pickupLastSeen);
        if (treeVerify)
            o["treeVerify"] = ClipCheckJson::encode(*treeVerify);
        if (screening)
            o["screening"] = ClipCheckJson::encode(*screening);
        o["seal"] = utf8(seal);
        o["qcDeferred"] = qcDeferred;
        o["reel"] = utf8(reel);
        json sidecars = json::array();
        for (const SidecarRecord& s : sidecarFindings)
            sidecars.push_back({{"sidecar", utf8(s.sidecar)}, {"references", utf8(s.references)}});
        o["sidecarFindings"] = std::move(sidecars);
        o["unknownFormatNote"] = utf8(unknownFormatNote);
        o["cardHealthNote"] = utf8(cardHealthNote);
        o["dupNote"] = utf8(dupNote);
        o["sourceGB"] = number(sourceGB);
        o["machine"] = utf8(machine);
        o["appVersion"] = utf8(appVersion);
        o["cardUUID"] = utf8(cardUUID);
        if (startedAt)
            o["startedAt"] = dateString(*startedAt);
        if (finishedAt)
            o["finishedAt"] = dateString(*finishedAt);
        o["avgMBs"] = number(avgMBs);
        o["cardSpaceText"] = utf8(cardSpaceText);
        o["cameraName"] = utf8(cameraName);
        // An explicit object, so that an empty map is written as {} and still passes the object
        // check on reading.
        json written = json::object();
        for (const auto& [name, bytes] : bytesWritten)
            written[utf8(name)] = bytes;
        o["bytesWritten"] = std::move(written);
        o["namingPattern"] = utf8(namingPattern);
        // Makes the one-key object decodeVerdict looks for: driveFull becomes {"driveFull": {}}.
        o["verdict"] = json{{verdictName(verdict), json::object()}};
        o["sourceIsCard"] = sourceIsCard;
        o["sourceWord"] = utf8(sourceWord);
        o["refusedTakesHolding"] = refusedTakesHolding;
    } catch (const std::domain_error&) {
        // The half-built object is dropped here, so no partial facts are handed out.
        return fail(QStringLiteral("The report facts hold a size or speed that is not a number."));
    }
    const std::string text = o.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

Result<ReportData> ReportData::fromJson(const QByteArray& bytes)
{
    // Unparsable bytes come back as a discarded value, not an exception, so this must be tested
    // before decoding. JSON that parses but is not an object gets the other message, "damaged (not
    // an object)".
    const json root = JsonDepth::parseWhole(bytes);
    if (root.is_discarded())
        return fail(QStringLiteral("The report facts are not readable JSON."));
    try {
        return decodeData(root);
    } catch (const Damage& damage) {
        return fail(QStringLiteral("The report facts are damaged (%1).").arg(damage.what));
    }
}

} // namespace tolvane
