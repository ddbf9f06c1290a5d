/*
 * Turns the results of a clip check into the short lines a report prints, and carries clip-check,
 * tree and copy results to and from JSON. summaryLine takes its count from flaggedClips and shares
 * its wording for a stopped check with decodeLine. The encoders leave out optional values that are
 * not set, and the decoders accept their absence. A decoder returns a result only when the whole
 * object fits: one bad member or list item refuses all of it. A CopyTree nests its tree result
 * through the same functions that serve it alone.
 */
#include "report/ClipCheckFacts.h"

#include "report/JsonFields.h"

#include <QStringList>

#include <set>

namespace tolvane {

using namespace JsonFields;

namespace {


QString plural(qint64 n, const QString& word) { return n == 1 ? word : word + QStringLiteral("S"); }

} // namespace

namespace {

// "STOPPED AT 2 OF 5 CLIPS": how far a stopped check came, the same words
// in the open check's line and in the decode's.
QString stoppedWords(qint64 at, qint64 of)
{
    return QStringLiteral("STOPPED AT %1 OF %2 CLIPS").arg(at).arg(of);
}

} // namespace

QString ScreeningReport::summaryLine() const
{
    const qint64 n = qint64(flaggedClips().size());
    const qint64 unchecked = notChecked.value_or(0);
    // This answer comes before findings and stops are looked at: with nothing checked and 3 clips
    // unchecked it is "NOT CHECKED — 3 CLIPS IN A FORMAT QC CAN'T OPEN YET".
    if (checked == 0 && unchecked >= 1)
        return QStringLiteral("NOT CHECKED — %1 %2 IN A FORMAT QC CAN'T OPEN YET")
            .arg(unchecked)
            .arg(plural(unchecked, QStringLiteral("CLIP")));
    QString line;
    if (n > 0) {
        line = QStringLiteral("%1 MAY HAVE ISSUES").arg(n);
    } else {
        // Stills are opened too, but they are not clips.
        const qint64 clipCount = clips.value_or(checked);
        const qint64 stillCount = stills.value_or(0);
        QStringList counted;
        // Zero clips are named only when there are no stills either, so an empty check still gets
        // a line: 4 clips and 1 still give "4 CLIPS · 1 STILL", 3 stills alone "3 STILLS", nothing
        // at all "0 CLIPS".
        if (clipCount > 0 || stillCount == 0)
            counted << QStringLiteral("%1 %2").arg(clipCount).arg(plural(clipCount, QStringLiteral("CLIP")));
        if (stillCount > 0)
            counted << QStringLiteral("%1 %2").arg(stillCount).arg(plural(stillCount, QStringLiteral("STILL")));
        line = counted.join(QStringLiteral(" · "));
        if (!stoppedAt)
            line += QStringLiteral(" · NO ISSUES");
    }
    if (stoppedAt)
        line += QStringLiteral(" · ") + stoppedWords(*stoppedAt, decodeTargets);
    if (unchecked >= 1)
        line += QStringLiteral(" · %1 NOT CHECKED (FORMAT)").arg(unchecked);
    return line;
}

std::optional<QString> ScreeningReport::decodeLine() const
{
    if (!decoded)
        return std::nullopt;
    // An unset `decoded` gives no line at all; a set one with zero targets gets words of its own,
    // and must be caught here, since 0 of 0 would pass the equality below as every frame.
    if (decodeTargets == 0)
        return QStringLiteral("NOT CHECKED — NO CLIP SCANWISE COULD DECODE");
    // Tested before the totals are compared, so a stopped check cannot be reported as every frame
    // even if its counts agree.
    if (stoppedAt)
        return stoppedWords(*stoppedAt, decodeTargets);
    if (*decoded == decodeTargets)
        return QStringLiteral("EVERY FRAME · %1 %2").arg(*decoded).arg(plural(*decoded, QStringLiteral("CLIP")));
    return QStringLiteral("%1 OF %2 CLIPS DECODED").arg(*decoded).arg(decodeTargets);
}

std::vector<QString> ScreeningReport::flaggedClips() const
{
    std::vector<QString> out;
    std::set<QString> seenKeys;
    std::set<QString> seenNames;
    for (const ScreeningFinding& f : findings) {
        // A key tells apart two clips delivered under one name; findings without one fall back to
        // the name. insert().second is true just the first time, so three findings on one clip
        // yield one entry, in order of first appearance. The two sets are separate: a keyed and a
        // keyless finding of the same name count as two.
        const bool fresh = f.key ? seenKeys.insert(*f.key).second : seenNames.insert(f.name).second;
        if (fresh)
            out.push_back(f.name);
    }
    return out;
}

namespace ClipCheckJson {

json encode(const ScreeningReport& r)
{
    json o = json::object();
    o["checked"] = r.checked;
    o["skipped"] = r.skipped;
    if (r.notChecked)
        o["notChecked"] = *r.notChecked;
    // Starts as an array, not a default null, so a report with no findings writes an empty list
    // and passes the array test in decodeScreening.
    json list = json::array();
    for (const ScreeningFinding& f : r.findings) {
        json item = {{"name", utf8(f.name)}, {"note", utf8(f.note)}, {"isFault", f.isFault}};
        if (f.sourceURL)
            item["sourceURL"] = utf8(*f.sourceURL);
        if (f.key)
            item["key"] = utf8(*f.key);
        list.push_back(std::move(item));
    }
    o["findings"] = std::move(list);
    if (r.timed)
        o["timed"] = *r.timed;
    if (r.decoded)
        o["decoded"] = *r.decoded;
    o["decodeTargets"] = r.decodeTargets;
    o["lastClipsDecoded"] = r.lastClipsDecoded;
    if (r.stoppedAt)
        o["stoppedAt"] = *r.stoppedAt;
    if (r.opened)
        o["opened"] = strings(*r.opened);
    if (r.clips)
        o["clips"] = *r.clips;
    if (r.stills)
        o["stills"] = *r.stills;
    return o;
}

json encode(const TreeVerifyReport& r)
{
    json issues = json::array();
    for (const auto& i : r.pathIssues)
        issues.push_back({{"intended", utf8(i.intended)}, {"stored", utf8(i.stored)}});
    return {{"pathsChecked", r.pathsChecked},
            {"pathIssues", std::move(issues)},
            {"extras", strings(r.extras)},
            {"extrasScanSkipped", r.extrasScanSkipped},
            {"emptySourceFolders", strings(r.emptySourceFolders)}};
}

std::optional<ScreeningReport> decodeScreening(const json& v)
{
    if (!v.is_object())
        return std::nullopt;
    ScreeningReport r;
    std::optional<qint64> checked, skipped, targets, last;
    // The required counts go into local optionals first, the optional ones straight into the
    // report. A reader's false ends the decode here; a required value that simply stayed empty is
    // caught by the next test.
    if (!readInt(v, "checked", checked) || !readInt(v, "skipped", skipped) || !readInt(v, "decodeTargets", targets)
        || !readInt(v, "lastClipsDecoded", last) || !readInt(v, "notChecked", r.notChecked)
        || !readInt(v, "timed", r.timed) || !readInt(v, "decoded", r.decoded) || !readInt(v, "stoppedAt", r.stoppedAt)
        || !readStrings(v, "opened", r.opened) || !readInt(v, "clips", r.clips) || !readInt(v, "stills", r.stills))
        return std::nullopt;
    const json* findings = member(v, "findings");
    if (!checked || !skipped || !targets || !last || !findings || !findings->is_array())
        return std::nullopt;
    r.checked = *checked;
    r.skipped = *skipped;
    r.decodeTargets = *targets;
    r.lastClipsDecoded = *last;
    for (const json& item : *findings) {
        if (!item.is_object())
            return std::nullopt;
        std::optional<QString> name, note;
        std::optional<bool> fault;
        ScreeningFinding f;
        if (!readText(item, "name", name) || !readText(item, "note", note) || !readBool(item, "isFault", fault)
            || !readText(item, "sourceURL", f.sourceURL) || !readText(item, "key", f.key))
            return std::nullopt;
        // sourceURL and key may be empty; these three may not, and one item without them refuses
        // the whole report instead of dropping a finding.
        if (!name || !note || !fault)
            return std::nullopt;
        f.name = *name;
        f.note = *note;
        f.isFault = *fault;
        r.findings.push_back(std::move(f));
    }
    return r;
}

std::optional<TreeVerifyReport> decodeTree(const json& v)
{
    if (!v.is_object())
        return std::nullopt;
    std::optional<qint64> checked;
    std::optional<bool> skipped;
    std::optional<std::vector<QString>> extras, empties;
    if (!readInt(v, "pathsChecked", checked) || !readBool(v, "extrasScanSkipped", skipped)
        || !readStrings(v, "extras", extras) || !readStrings(v, "emptySourceFolders", empties))
        return std::nullopt;
    const json* issues = member(v, "pathIssues");
    // No member of the tree's form is optional: even an empty list has to be present.
    if (!checked || !skipped || !extras || !empties || !issues || !issues->is_array())
        return std::nullopt;
    TreeVerifyReport r;
    r.pathsChecked = *checked;
    r.extrasScanSkipped = *skipped;
    r.extras = std::move(*extras);
    r.emptySourceFolders = std::move(*empties);
    for (const json& item : *issues) {
        if (!item.is_object())
            return std::nullopt;
        std::optional<QString> intended, stored;
        // Presence is what counts here, not content, because an empty `stored` has a meaning of
        // its own.
        if (!readText(item, "intended", intended) || !readText(item, "stored", stored) || !intended || !stored)
            return std::nullopt;
        r.pathIssues.push_back({*intended, *stored});
    }
    return r;
}

json encode(const CopyTree& c)
{
    json o = {{"destination", utf8(c.destination.toString(QUuid::WithoutBraces))},
              {"name", utf8(c.name)},
              {"papersRoot", utf8(c.papersRoot)},
              {"scoped", c.scoped},
              {"plannedFolders", strings(c.plannedFolders)},
              {"delivered", strings(c.delivered)}};
    // Left out when empty; decodeCopyTree turns the absence back into an empty list, so the field
    // compares equal after the round trip.
    if (!c.earlier.empty())
        o["earlier"] = strings(c.earlier);
    if (c.volume)
        o["volume"] = utf8(*c.volume);
    if (c.found)
        o["found"] = encode(*c.found);
    return o;
}

std::optional<CopyTree> decodeCopyTree(const json& v)
{
    if (!v.is_object())
        return std::nullopt;
    std::optional<QString> destination, name, papersRoot;
    std::optional<bool> scoped;
    std::optional<std::vector<QString>> planned, delivered, earlier;
    CopyTree c;
    if (!readText(v, "destination", destination) || !readText(v, "name", name) || !readText(v, "papersRoot", papersRoot)
        || !readBool(v, "scoped", scoped) || !readStrings(v, "plannedFolders", planned)
        || !readStrings(v, "delivered", delivered) || !readStrings(v, "earlier", earlier)
        || !readText(v, "volume", c.volume))
        return std::nullopt;
    if (!destination || !name || !papersRoot || !scoped || !planned || !delivered)
        return std::nullopt;
    c.destination = QUuid::fromString(*destination);
    // QUuid::fromString gives a null id for text it cannot parse, so this test is what refuses a
    // broken destination.
    if (c.destination.isNull())
        return std::nullopt;
    c.name = *name;
    c.papersRoot = *papersRoot;
    c.scoped = *scoped;
    c.plannedFolders = std::move(*planned);
    c.delivered = std::move(*delivered);
    c.earlier = earlier.value_or(std::vector<QString>{});
    // A missing `found` leaves the field unset; one that is there has to decode, or the copy is
    // refused with it.
    if (const json* found = member(v, "found")) {
        c.found = decodeTree(*found);
        if (!c.found)
            return std::nullopt;
    }
    return c;
}

} // namespace ClipCheckJson

} // namespace tolvane
