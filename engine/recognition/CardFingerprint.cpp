/*
 * Turns a card fingerprint into JSON and back, and lays out JSON as indented text. Reading is
 * strict: small typed helpers throw a private marker on a missing key or wrong type, and fromJson
 * catches it and returns one error, so no half-filled fingerprint gets out. Writing leaves out
 * optional values that are unset, and reading takes their absence as unset, so the two must change
 * together. The text layout is a separate step that the capture bundle also uses for its manifest.
 */
#include "recognition/CardFingerprint.h"

#include "foundation/UuidText.h"

namespace tolvane {
namespace {

using json = nlohmann::json;

std::string s(const QString& t) { return t.toStdString(); }

// Carries no detail, because fromJson answers every throw with the same message.
struct Bad {};

// The returned reference points into o, so it lasts only as long as the document does.
const json& need(const json& o, const char* key)
{
    if (!o.is_object() || !o.contains(key))
        throw Bad{};
    return o.at(key);
}
QString str(const json& v)
{
    if (!v.is_string())
        throw Bad{};
    return QString::fromStdString(v.get<std::string>());
}
qint64 integer(const json& v)
{
    // 8.0 is stored as a float and is rejected here, even though its value is whole.
    if (!v.is_number_integer())
        throw Bad{};
    return v.get<qint64>();
}
bool boolean(const json& v)
{
    if (!v.is_boolean())
        throw Bad{};
    return v.get<bool>();
}
std::optional<QString> optStr(const json& o, const char* key)
{
    // An absent key means unset, but a key present with null is not a string and throws.
    if (!o.contains(key))
        return std::nullopt;
    return str(o.at(key));
}
QStringList strList(const json& v)
{
    if (!v.is_array())
        throw Bad{};
    QStringList list;
    for (const json& e : v)
        list << str(e);
    return list;
}
json list(const QStringList& l)
{
    json a = json::array();
    for (const QString& t : l)
        a.push_back(s(t));
    return a;
}

// Recurses with depth as the level of v's own brackets; its children are indented one level more.
// The caller has already written the indentation before v, so just the closing bracket gets pad.
// At depth 0, {"a":1} becomes three lines: an opening brace, two spaces with "a" : 1, and a
// closing brace.
void writePretty(const json& v, int depth, std::string& out)
{
    const std::string pad(size_t(depth) * 2, ' '), inner(size_t(depth + 1) * 2, ' ');
    if (v.is_object()) {
        if (v.empty()) {
            // An empty object is written as two braces with a blank line between them, not as {}.
            out += "{\n\n" + pad + "}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) { // nlohmann keeps keys sorted
            // The comma goes before each member but the first, so none trails the last.
            out += first ? "" : ",\n";
            first = false;
            out += inner + json(it.key()).dump() + " : ";
            writePretty(*it, depth + 1, out);
        }
        out += "\n" + pad + "}";
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[\n\n" + pad + "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < v.size(); ++i) {
            out += (i ? ",\n" : "") + inner;
            writePretty(v[i], depth + 1, out);
        }
        out += "\n" + pad + "]";
    } else {
        out += v.dump();
    }
}

} // namespace

CardFingerprint::Volume CardFingerprint::Volume::redacted() const
{
    // Works on a copy, so the caller's volume keeps its label; file system, size and cluster size
    // carry over.
    Volume v = *this;
    v.label = QStringLiteral("REDACTED");
    v.labelRedacted = true;
    return v;
}

json CardFingerprint::toJson() const
{
    json doc = json::object();
    doc["profileVersion"] = s(profileVersion);
    doc["appBuild"] = s(appBuild);
    doc["profileID"] = s(uuidText(profileID));
    doc["claimedCamera"] = s(claimedCamera);
    doc["notes"] = s(notes);
    // A reader with neither name is still written, as an empty object, so that it reads back as a
    // reader rather than as none.
    if (reader) {
        json r = json::object();
        if (reader->vendor) r["vendor"] = s(*reader->vendor);
        if (reader->model) r["model"] = s(*reader->model);
        doc["reader"] = r;
    }
    json v = {{"filesystem", s(volume.filesystem)}, {"sizeBucketGB", volume.sizeBucketGB},
              {"label", s(volume.label)}, {"labelRedacted", volume.labelRedacted}};
    if (volume.clusterBytes)
        v["clusterBytes"] = *volume.clusterBytes;
    doc["volume"] = v;
    json t = json::array();
    for (const Dir& d : tree)
        t.push_back({{"path", s(d.path)}, {"files", d.files}, {"flaggedNonFactory", d.flaggedNonFactory}});
    doc["tree"] = t;
    json c = json::array();
    for (const FileClass& f : classes) {
        json o = {{"dir", s(f.dir)}, {"ext", s(f.ext)}, {"count", f.count}, {"pattern", s(f.pattern)},
                  {"patternUniform", f.patternUniform}, {"stemLen", f.stemLen}, {"sequential", f.sequential},
                  {"bytesMin", f.bytesMin}, {"bytesMedian", f.bytesMedian}, {"bytesMax", f.bytesMax},
                  {"sidecars", list(f.sidecars)}, {"dates", s(f.dates)}};
        if (f.container) {
            json k = {{"kind", s(f.container->kind)}, {"compatible", list(f.container->compatible)}};
            if (f.container->major)
                k["major"] = s(*f.container->major);
            o["container"] = k;
        }
        c.push_back(o);
    }
    doc["classes"] = c;
    doc["truncated"] = truncated;
    return doc;
}

Result<CardFingerprint> CardFingerprint::fromJson(const json& doc)
{
    try {
        CardFingerprint f;
        f.profileVersion = str(need(doc, "profileVersion"));
        f.appBuild = str(need(doc, "appBuild"));
        f.profileID = QUuid::fromString(str(need(doc, "profileID")));
        // fromString returns a null id for malformed text, which would otherwise pass as a value.
        if (f.profileID.isNull())
            throw Bad{};
        f.claimedCamera = str(need(doc, "claimedCamera"));
        f.notes = str(need(doc, "notes"));
        if (doc.contains("reader")) {
            const json& r = doc.at("reader");
            // Needed because optStr looks for a key with contains, which is false for a
            // non-object: "reader": 5 would otherwise read as a reader with no names.
            if (!r.is_object())
                throw Bad{};
            f.reader = Reader{optStr(r, "vendor"), optStr(r, "model")};
        }
        const json& v = need(doc, "volume");
        f.volume.filesystem = str(need(v, "filesystem"));
        f.volume.sizeBucketGB = integer(need(v, "sizeBucketGB"));
        if (v.contains("clusterBytes"))
            f.volume.clusterBytes = integer(v.at("clusterBytes"));
        f.volume.label = str(need(v, "label"));
        f.volume.labelRedacted = boolean(need(v, "labelRedacted"));
        const json& t = need(doc, "tree");
        // Looping over a JSON null runs zero times, so without this test a null tree would pass
        // for an empty one.
        if (!t.is_array())
            throw Bad{};
        for (const json& d : t)
            f.tree.push_back({str(need(d, "path")), integer(need(d, "files")), boolean(need(d, "flaggedNonFactory"))});
        const json& c = need(doc, "classes");
        if (!c.is_array())
            throw Bad{};
        for (const json& o : c) {
            FileClass k;
            k.dir = str(need(o, "dir"));
            k.ext = str(need(o, "ext"));
            k.count = integer(need(o, "count"));
            k.pattern = str(need(o, "pattern"));
            k.patternUniform = boolean(need(o, "patternUniform"));
            k.stemLen = integer(need(o, "stemLen"));
            k.sequential = boolean(need(o, "sequential"));
            k.bytesMin = integer(need(o, "bytesMin"));
            k.bytesMedian = integer(need(o, "bytesMedian"));
            k.bytesMax = integer(need(o, "bytesMax"));
            k.sidecars = strList(need(o, "sidecars"));
            k.dates = str(need(o, "dates"));
            if (o.contains("container")) {
                const json& n = o.at("container");
                k.container = ContainerID{str(need(n, "kind")), optStr(n, "major"), strList(need(n, "compatible"))};
            }
            f.classes.push_back(k);
        }
        f.truncated = boolean(need(doc, "truncated"));
        return f;
    } catch (...) {
        return fail(QStringLiteral("The card fingerprint is damaged and cannot be read."));
    }
}

namespace CardJson {
QByteArray pretty(const json& value)
{
    std::string out;
    writePretty(value, 0, out);
    return QByteArray::fromStdString(out);
}
} // namespace CardJson

} // namespace tolvane
