/*
 * Turns a run's report data and the clip check's result into the rows and wording of a clip paper;
 * nothing is drawn here. makeDocument splits the findings into a table by key and a table by name,
 * then has row() look each media file up in them. The headline, footnote and banner mark are
 * worked out afterwards from the stored counts, rows and Scanwise line, so those must be filled in
 * first. chunkRows then cuts the finished rows into page-sized pieces for whoever lays them out.
 */
#include "proofs/ClipDocument.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/WholeNumber.h"
#include "papers/SizeText.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace tolvane {

namespace {

// Only exactly 1 drops the suffix: 1 gives "clip", while 0 and 2 give "clips". Capital texts pass
// "S".
QString plural(qint64 n, const char* s = "s")
{
    return n == 1 ? QString() : QString::fromLatin1(s);
}

// Judged by the opening words of the stored line, so rewording that line's start silently changes
// both the headline and the footnote.
bool everyFrame(const ClipDocument& doc)
{
    return doc.scanwiseLine && doc.scanwiseLine->startsWith(QStringLiteral("EVERY FRAME"));
}

const QString closing = QStringLiteral(
    "nothing on the card or the copy was written or changed. A note here never changes the Verification Report's verdict.");

// The 0x1F separator keeps the three names apart: without it "a" + "bc" and "ab" + "c" would give
// the same key. A finding's key must be built in the same order with the same separator to match.
QString fileKey(const ReportFile& f)
{
    return f.original + QChar(0x1F) + f.savedAs + QChar(0x1F) + f.landedName;
}

} // namespace

QString ClipDocument::headline() const
{
    // Tested before the flagged count, so a run with nothing checked never claims that its clips
    // play.
    if (checked == 0)
        return QStringLiteral("NOT CHECKED — QC could not open this card's format");
    // Noun and verb change in opposite ways: 1 gives "1 CLIP NEEDS ATTENTION", 2 gives "2 CLIPS
    // NEED ATTENTION".
    if (flagged > 0)
        return QStringLiteral("%1 CLIP%2 NEED%3 ATTENTION — listed in red below")
            .arg(flagged)
            .arg(plural(flagged, "S"))
            .arg(flagged == 1 ? QStringLiteral("S") : QString());
    // Rows with a note are left out, so this counts just the files the check passed over without
    // remark.
    const qint64 quiet = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.note && !r.opened; });
    QString text = QStringLiteral("EVERY CLIP QC OPENED PLAYS — %1 checked").arg(checked);
    if (everyFrame(*this))
        text += QStringLiteral(", every frame decoded");
    if (quiet > 0)
        text += QStringLiteral(" · %1 not checked").arg(quiet);
    return text;
}

QString ClipDocument::footnote() const
{
    if (checked == 0)
        return QStringLiteral("QC could not open this card's format; ") + closing;
    // "Every clip" is claimed only when no row is unopened; a single one switches the sentence to
    // the plain count.
    const bool someUnopened = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return !r.opened; });
    QString text = someUnopened
                       ? QStringLiteral("QC opened %1 clip%2 on the verified copy").arg(checked).arg(plural(checked))
                       : QStringLiteral("QC opened every clip on the verified copy");
    if (scanwiseLine)
        text += everyFrame(*this) ? QStringLiteral(" and Scanwise decoded every frame")
                                  : QStringLiteral(" (Scanwise's own result is stated above)");
    return text + QStringLiteral("; ") + closing;
}

QString ClipDocument::bannerMark() const
{
    if (flagged > 0)
        return QStringLiteral("Q");
    return checked >= 1 ? QStringLiteral("✓") : QStringLiteral("–");
}

// Answers from role and extension alone; the file is not touched. For a path ending in "MXF" the
// answer follows ffmpegAvailable, for "MOV" it is yes either way, since the extension is
// lowercased first.
bool clipCheckCanOpen(const QString& path, FileRole role, bool ffmpegAvailable)
{
    if (role != FileRole::video && role != FileRole::audio)
        return true;
    static const QSet<QString> system{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                      QStringLiteral("qt"),  QStringLiteral("3gp"), QStringLiteral("wav"),
                                      QStringLiteral("bwf"), QStringLiteral("aif"), QStringLiteral("aiff"),
                                      QStringLiteral("caf"), QStringLiteral("m4a"), QStringLiteral("mp3"),
                                      QStringLiteral("aac")};
    static const QSet<QString> ffmpegOnly{QStringLiteral("mxf"), QStringLiteral("mts"),  QStringLiteral("m2ts"),
                                          QStringLiteral("m2t"), QStringLiteral("ts"),   QStringLiteral("mpg"),
                                          QStringLiteral("mpeg"), QStringLiteral("avi"), QStringLiteral("mkv")};
    const QString ext = PathText::extension(path).toLower();
    return system.contains(ext) || (ffmpegAvailable && ffmpegOnly.contains(ext));
}

namespace ClipReport {

// A finding without a key is filed under its name. Findings that share an entry keep the order
// they came in, which is the order their notes are joined in.
FindingTable findingsByKey(const std::vector<ScreeningFinding>& findings)
{
    FindingTable out;
    for (const ScreeningFinding& f : findings)
        out[f.key.value_or(f.name)].push_back(f);
    return out;
}

FindingTable findingsByName(const std::vector<ScreeningFinding>& findings)
{
    FindingTable out;
    for (const ScreeningFinding& f : findings)
        out[f.name].push_back(f);
    return out;
}

QString lengthText(double seconds)
{
    // Rounded before the hour test, so 3599.6 becomes 3600 and prints "1:00:00" rather than
    // "60:00".
    const qint64 s = WholeNumber::from(seconds);
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

// Gathers one file's line from three sources: media facts by id, findings by key or name, and the
// list of opened files. Whatever is unknown keeps a dash or a cautious status word.
ClipDocument::Row row(const ReportFile& file, const std::map<QUuid, MediaInfo>& facts, const FindingTable& byKey,
                      const FindingTable& byName, const ScreeningReport& screening, bool ffmpegAvailable)
{
    ClipDocument::Row r;
    const auto info = facts.find(file.id);
    r.length = QStringLiteral("—");
    r.codec = QStringLiteral("—");
    if (info != facts.end()) {
        const MediaInfo& m = info->second;
        if (m.durationSec)
            r.length = lengthText(*m.durationSec);
        // Each part is optional and the separator comes from the join, so a sound file with only a
        // codec prints that alone, without stray dots.
        QStringList parts;
        if (m.codec && !m.codec->isEmpty())
            parts << *m.codec;
        if (m.width && m.height)
            parts << QString::number(*m.width) + QStringLiteral("×") + QString::number(*m.height);
        if (m.fps)
            parts << MediaInfo::fpsLabel(*m.fps) + QStringLiteral(" fps");
        if (!parts.isEmpty())
            r.codec = parts.join(QStringLiteral(" · "));
    }

    const QString key = fileKey(file);
    const std::vector<ScreeningFinding>* findings = nullptr;
    // The first table entry found wins and the rest are not merged in. The exact key goes first
    // because names can repeat within a run; the delivered name is tried before the card's.
    for (const auto& [table, k] : {std::pair{&byKey, key}, std::pair{&byName, file.savedAs},
                                  std::pair{&byName, file.original}}) {
        const auto it = table->find(k);
        if (it != table->end()) {
            findings = &it->second;
            break;
        }
    }

    // Used only for its extension, and only when the check left no list of opened files.
    const QString address = file.landedURL.value_or(file.sourceURL.value_or(file.savedAs));
    bool attention = false;
    // A file whose copy was not verified gets its own status word, whatever the check says about
    // it.
    if (!file.ok) {
        r.word = QStringLiteral("not verified — not checked");
        attention = true;
    } else {
        bool opened;
        if (screening.opened) {
            const auto& list = *screening.opened;
            // The list may hold keys or bare names, so all three spellings are tried.
            const auto has = [&](const QString& s) { return std::find(list.begin(), list.end(), s) != list.end(); };
            opened = has(key) || has(file.savedAs) || has(file.original);
        } else {
            opened = clipCheckCanOpen(address, file.role, ffmpegAvailable);
        }
        if (!opened) {
            r.word = QStringLiteral("not checked (format)");
            attention = true;
        } else {
            r.word = screening.checked != 0 ? QStringLiteral("✓ plays") : QStringLiteral("not checked");
        }
    }
    // False for every row when the run checked nothing, even where the format could have been
    // opened.
    r.opened = !attention && screening.checked > 0;

    const QString folder = PathText::deletingLastComponent(file.original);
    r.name = folder.isEmpty() ? file.savedAs : folder + QStringLiteral("/") + file.savedAs;
    // Gigabytes here are decimal: 1.5 becomes 1,500,000,000 bytes.
    r.size = SizeText::text(WholeNumber::from(file.gb * 1e9));
    if (findings && !findings->empty()) {
        QStringList notes;
        for (const ScreeningFinding& f : *findings) {
            notes << f.note;
            // One fault among several notes marks the whole row as a fault.
            r.isFault = r.isFault || f.isFault;
        }
        r.note = notes.join(QStringLiteral(" · "));
    }
    return r;
}

ClipDocument makeDocument(const ReportData& data, const ScreeningReport& screening, bool decode,
                          const std::map<QUuid, MediaInfo>& facts, const QDateTime& checkedOn, const QTimeZone& zone,
                          bool ffmpegAvailable)
{
    ClipDocument doc;
    doc.serial = data.reportNo;
    doc.cardLine = data.reel.isEmpty() ? data.card : TextRules::upper(data.reel) + QStringLiteral(" · ") + data.card;
    QStringList job;
    // Empty values and the placeholders "—" and "Untitled" are dropped; with both parts gone the
    // job is empty and the paper omits its line.
    for (const QString& part : {data.project, data.client}) {
        if (!part.isEmpty() && part != u"—" && part != u"Untitled")
            job << part;
    }
    doc.job = job.join(QStringLiteral(" · "));
    doc.dateText = DateText::format(checkedOn, QStringLiteral("MMM d, yyyy · h:mm a"), zone);
    doc.qcLine = screening.summaryLine();
    if (decode)
        doc.scanwiseLine = screening.decodeLine();
    doc.checked = screening.checked;
    // Flagged counts clips while faults counts findings, so one clip with two faults adds 2 to the
    // latter.
    doc.flagged = qint64(screening.flaggedClips().size());
    doc.faults = std::count_if(screening.findings.begin(), screening.findings.end(),
                               [](const ScreeningFinding& f) { return f.isFault; });

    // Keyed findings are kept out of the name table, so they can't land on another file that
    // merely shares the name. Unkeyed ones have only the name and reach every row that matches it.
    std::vector<ScreeningFinding> keyed, unkeyed;
    for (const ScreeningFinding& f : screening.findings)
        (f.key ? keyed : unkeyed).push_back(f);
    const FindingTable byKey = findingsByKey(keyed);
    const FindingTable byName = findingsByName(unkeyed);
    for (const ReportFile& f : data.mediaFiles())
        doc.rows.push_back(row(f, facts, byKey, byName, screening, ffmpegAvailable));
    return doc;
}

std::vector<std::vector<ClipDocument::Row>> chunkRows(const std::vector<ClipDocument::Row>& rows, qint64 first,
                                                      qint64 later)
{
    std::vector<std::vector<ClipDocument::Row>> chunks;
    // With 100 rows and the default sizes the chunks hold 34, 52 and 14. A negative first size
    // counts as 0, which makes an empty first chunk.
    size_t at = std::min(rows.size(), size_t(std::max<qint64>(0, first)));
    chunks.emplace_back(rows.begin(), rows.begin() + qptrdiff(at));
    // At least one row per step, or the loop below would never end.
    const size_t step = size_t(std::max<qint64>(1, later));
    while (at < rows.size()) {
        const size_t end = std::min(rows.size(), at + step);
        chunks.emplace_back(rows.begin() + qptrdiff(at), rows.begin() + qptrdiff(end));
        at = end;
    }
    return chunks;
}

std::vector<QString> makerStampLines()
{
    return {QStringLiteral("ORVEX"), QStringLiteral("SOFTWARE"), QStringLiteral("LABS")};
}

} // namespace ClipReport

} // namespace tolvane
