/*
 * Judges a card's files against earlier copies in two passes and turns the outcome into short
 * texts. recall first gives kept files a verdict from size, quick print and name, and gathers the
 * matches in a confirm list. The second pass hashes some of those files whole, which can raise a
 * verdict to proven or turn it to contradicted. Both passes write to one Result whose counts are
 * worked out from its verdict map when asked, so speech and journalLine can also be given a
 * half-done one.
 */
#include "history/FootageRecall.h"

#include "foundation/FileClassifier.h"
#include "foundation/PathText.h"
#include "history/FootagePrint.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace tolvane::FootageRecall {
namespace {

using Kind = Verdict::Kind;

// Points into the list, or is null when it is empty, so the list must outlive the use of the
// answer. The strict comparison keeps the earlier entry when two copies ended at the same instant.
const Known* latestOf(const std::vector<Known>& list)
{
    const Known* best = nullptr;
    for (const Known& k : list)
        if (!best || k.ended > best->ended)
            best = &k;
    return best;
}

QString lastName(const QString& path) { return PathText::lastComponent(path).toLower(); }

// A file that a whole read may settle, with the earlier copies whose hashes it is compared to.
struct Pair {
    CardFile file;
    std::vector<Known> candidates;
};

// A file's verdict from the history's files of its size, by their quick
// prints and then by name; a match found is noted for the whole-file read.
Verdict printVerdict(const CardFile& file, const Inputs& in, std::vector<Pair>& confirm)
{
    std::vector<Known> sameSize;
    if (auto it = in.candidates.find(file.bytes); it != in.candidates.end())
        for (const Known& k : it->second)
            if (k.size == file.bytes)
                sameSize.push_back(k);
    Verdict verdict;
    // An empty file has no content to tell it from another, so it keeps the default newFile
    // verdict, as does a file of a size the history does not hold.
    if (file.bytes != 0 && !sameSize.empty()) {
        std::vector<Known> printed;
        // Prints are taken just for the versions the history holds at this size, as each costs a
        // read of the file: with qp1 entries alone, printQP2 is not called.
        QSet<QString> versions;
        for (const Known& k : sameSize)
            if (k.quickPrint) {
                printed.push_back(k);
                if (auto v = FootagePrint::printVersion(*k.quickPrint))
                    versions.insert(*v);
            }
        QSet<QString> prints;
        if (versions.contains(QStringLiteral("qp2")) && in.printQP2)
            if (auto p = in.printQP2(file.url))
                prints.insert(*p);
        if (versions.contains(QStringLiteral("qp1")) && in.printQP1)
            if (auto p = in.printQP1(file.url))
                prints.insert(*p);
        // The texts are compared with their prefix, so a qp1 print cannot match a qp2 entry even
        // when the digits are equal.
        std::vector<Known> matches;
        for (const Known& k : printed)
            if (prints.contains(*k.quickPrint))
                matches.push_back(k);
        if (!matches.empty()) {
            verdict = {Kind::identified, *latestOf(matches)};
            // All matches go along, not just the latest, because the whole hash may equal that of
            // an older copy.
            confirm.push_back({file, matches});
        } else {
            // The name counts just for entries without a print, since a stored print is the
            // stronger evidence, and just with a stored hash, without which a whole read could
            // settle nothing.
            std::vector<Known> named;
            for (const Known& k : sameSize)
                if (!k.quickPrint && !k.hash.isEmpty() && lastName(k.relPath) == lastName(file.rel))
                    named.push_back(k);
            if (!named.empty()) {
                verdict = {Kind::recorded, *latestOf(named)};
                confirm.push_back({file, named});
            }
        }
    }
    return verdict;
}

// The files to confirm by a whole read: the newest, oldest and middle clips
// first, then the smallest.
std::vector<const Pair*> confirmOrder(std::vector<Pair>& confirm)
{
    // Ascending by date, undated files in front, path as the tie-break. The back is therefore the
    // newest clip, and the front the oldest unless there are undated ones.
    std::stable_sort(confirm.begin(), confirm.end(), [](const Pair& a, const Pair& b) {
        const QDateTime da = a.file.date.value_or(QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2, Qt::UTC));
        const QDateTime db = b.file.date.value_or(QDateTime::fromMSecsSinceEpoch(LLONG_MIN / 2, Qt::UTC));
        if (a.file.date.has_value() != b.file.date.has_value())
            return !a.file.date.has_value();
        if (da != db)
            return da < db;
        return a.file.rel < b.file.rel;
    });
    // Holds pointers into confirm, so the caller must not add to or reorder that list while the
    // order is in use.
    std::vector<const Pair*> order;
    QSet<QString> taken;
    // Drops a path already taken, so the picks may overlap: with two files the middle index is 1,
    // the same entry as the back, and it is queued once.
    const auto take = [&](const Pair& p) {
        if (!taken.contains(p.file.rel)) {
            taken.insert(p.file.rel);
            order.push_back(&p);
        }
    };
    if (!confirm.empty()) {
        take(confirm.back());
        take(confirm.front());
        take(confirm[confirm.size() / 2]);
        std::vector<const Pair*> bySize;
        for (const Pair& p : confirm)
            bySize.push_back(&p);
        std::stable_sort(bySize.begin(), bySize.end(), [](const Pair* a, const Pair* b) { return a->file.bytes < b->file.bytes; });
        for (const Pair* p : bySize)
            take(*p);
    }
    return order;
}

} // namespace

qint64 Result::printed() const
{
    return std::count_if(files.begin(), files.end(), [](const auto& f) {
        return f.second.kind == Kind::identified || f.second.kind == Kind::proven;
    });
}
qint64 Result::confirmed() const
{
    return std::count_if(files.begin(), files.end(), [](const auto& f) { return f.second.kind == Kind::proven; });
}
// Falls as whole reads settle name matches. One that becomes proven moves over to printed(), so
// the sum of the two stays the same.
qint64 Result::recorded() const
{
    return std::count_if(files.begin(), files.end(), [](const auto& f) { return f.second.kind == Kind::recorded; });
}
std::vector<std::pair<QString, Known>> Result::contradictions() const
{
    std::vector<std::pair<QString, Known>> out;
    for (const auto& [rel, v] : files) // the map keeps card paths ascending
        if (v.kind == Kind::contradicted && v.known)
            out.emplace_back(rel, *v.known);
    return out;
}
// Contradicted files are left out, so latest() and runs() describe just the copies the card still
// agrees with.
std::vector<Known> Result::knowns() const
{
    std::vector<Known> out;
    for (const auto& [rel, v] : files)
        if ((v.kind == Kind::identified || v.kind == Kind::proven || v.kind == Kind::recorded) && v.known)
            out.push_back(*v.known);
    return out;
}
std::optional<Known> Result::latest() const
{
    const auto all = knowns();
    if (const Known* k = latestOf(all))
        return *k;
    return std::nullopt;
}
qint64 Result::runs() const
{
    QSet<QString> sessions;
    for (const Known& k : knowns())
        sessions.insert(k.session);
    return sessions.size();
}

// Ends as cancelled, as timedOut when the print budget runs out, or as finished. A spent confirm
// budget still counts as finished, because by then the kept files have their verdicts and the
// whole reads are a sample. The progress callback never sees finished set, so the caller must take
// that from the returned value.
Result recall(const Inputs& in)
{
    const auto now = in.now ? in.now : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const auto keepGoing = [&] { return !in.keepGoing || in.keepGoing(); };
    const auto progress = [&](const Result& r) {
        if (in.progress)
            in.progress(r);
    };

    // Files dropped here are not in total, so they neither hold up complete() nor show as new.
    std::vector<CardFile> kept;
    for (const CardFile& f : in.files) {
        const FileRole role = FileClassifier::classify(f.url);
        if (role == FileRole::metadata || (in.skipSidecars && role == FileRole::sidecar))
            continue;
        kept.push_back(f);
    }
    Result result;
    result.total = qint64(kept.size());
    const double start = now();
    double lastProgress = start;
    std::vector<Pair> confirm;

    for (const CardFile& file : kept) {
        if (!keepGoing()) {
            result.cancelled = true;
            progress(result);
            return result;
        }
        // Tested between files, so a print already begun may overshoot the budget. Files not
        // reached get no entry, which leaves complete() false.
        if (now() - start > in.printBudget) {
            result.timedOut = true;
            progress(result);
            return result;
        }
        if (now() - lastProgress > 0.5) {
            progress(result);
            lastProgress = now();
        }
        const Verdict verdict = printVerdict(file, in, confirm);
        result.files[file.rel] = verdict;
    }
    // Sent whatever the half-second spacing says: the verdicts are all in, so the earlier copy can
    // be named while whole reads go on.
    progress(result);

    const std::vector<const Pair*> order = confirmOrder(confirm);
    const double confirmStart = now();
    const auto inBudget = [&] { return now() - confirmStart < in.confirmBudget; };
    const std::function<bool()> readTest = [&] { return keepGoing() && inBudget(); };
    qint64 identifiedReads = 0;
    for (const Pair* p : order) {
        if (!keepGoing()) {
            result.cancelled = true;
            return result;
        }
        if (!inBudget()) {
            result.finished = true;
            return result;
        }
        Verdict& verdict = result.files[p->file.rel];
        const bool identified = verdict.kind == Kind::identified;
        // The limit binds print matches alone. Skipping, not leaving the loop, lets name matches
        // further on still be read, as they have no print to support them.
        if (identified && identifiedReads >= in.confirmLimit)
            continue;
        std::optional<QString> hash = in.wholeHash ? in.wholeHash(p->file.url, readTest) : std::nullopt;
        // No hash can mean a stop, a spent budget or a failed read, so the tests are repeated to
        // tell them apart. After a failed read the verdict stays and nothing is counted.
        if (!hash) {
            if (!keepGoing()) {
                result.cancelled = true;
                return result;
            }
            if (!inBudget()) {
                result.finished = true;
                return result;
            }
            continue;
        }
        ++result.confirmReads;
        if (identified)
            ++identifiedReads;
        // One equal hash is enough for proven, even if others differ: with stored hashes a and b
        // and a file hashing to b, the verdict names the copy with b. Contradicted needs at least
        // one stored hash and none equal. With no stored hash the verdict stays.
        std::vector<Known> hashed, equal;
        for (const Known& k : p->candidates)
            if (!k.hash.isEmpty()) {
                hashed.push_back(k);
                if (k.hash == hash->toLower())
                    equal.push_back(k);
            }
        if (!equal.empty())
            verdict = {Kind::proven, *latestOf(equal)};
        else if (!hashed.empty())
            verdict = {Kind::contradicted, *latestOf(hashed)};
        progress(result);
    }
    result.finished = true;
    return result;
}

QString dayText(const QDateTime& date)
{
    // The C locale keeps month names English on any system. Local time matters near midnight, when
    // the UTC day can be the neighbouring one.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("MMM d"));
}

// Chooses one message by weight: changed files first, then the earlier copy once all files are
// judged, then the reading progress. None means nothing to show, as for a card of new files.
std::optional<Speech> speech(const Result& result, const std::optional<QString>& currentCard,
                             const std::function<QString(const QDateTime&)>& dateText)
{
    const auto contradictions = result.contradictions();
    if (!contradictions.empty()) {
        QString line = PathText::lastComponent(contradictions.front().first).toUpper();
        if (contradictions.size() >= 2)
            line += QStringLiteral(" +") + QString::number(contradictions.size() - 1);
        return Speech{QStringLiteral("CHECK"), line + QStringLiteral(" CHANGED SINCE ITS LAST COPY"), true};
    }
    if (result.complete()) {
        const auto latest = result.latest();
        if (!latest)
            return std::nullopt;
        const bool otherCard = currentCard && !currentCard->isEmpty() && *currentCard != latest->cardUUID
            && !latest->cardLabel.isEmpty();
        QString day = dateText(latest->ended).toUpper();
        if (otherCard)
            day = day.section(QStringLiteral("\u00B7"), 0, 0).trimmed();
        QString line = day;
        QStringList drives;
        // An empty destNames splits into one empty string, which is dropped so that no bare arrow
        // appears. Three drives A, B and C give "→ A +2".
        for (const QString& d : latest->destNames.split(QStringLiteral(" \u00B7 ")))
            if (!d.isEmpty())
                drives << d;
        if (!drives.isEmpty()) {
            line += QStringLiteral(" \u2192 ") + drives.first().toUpper();
            if (drives.size() >= 2)
                line += QStringLiteral(" +") + QString::number(drives.size() - 1);
        }
        if (otherCard)
            line += QStringLiteral(" \u00B7 FROM ") + latest->cardLabel.toUpper();
        if (result.runs() > 1)
            line += QStringLiteral(" \u00B7 %1 RUNS").arg(result.runs());
        // Contradicted files cannot occur here, as they returned above, so the rest of total is
        // new: 5 matched of 8 gives "5 OF 8 · 3 NEW".
        const qint64 matched = result.printed() + result.recorded();
        if (matched == result.total)
            line += QStringLiteral(" \u00B7 ALL %1").arg(result.total);
        else
            line += QStringLiteral(" \u00B7 %1 OF %2 \u00B7 %3 NEW").arg(matched).arg(result.total).arg(result.total - matched);
        if (result.recorded() > 0)
            line += QStringLiteral(" \u00B7 %1 NOT FINGERPRINTED").arg(result.recorded());
        // CHECKING holds while whole reads run. Afterwards a single file matched by name alone is
        // enough for RECORDED.
        QString key = QStringLiteral("CHECKING");
        if (result.finished || result.cancelled)
            key = result.recorded() > 0 ? QStringLiteral("RECORDED") : QStringLiteral("COPIED");
        return Speech{key, line, false};
    }
    if (!result.finished && !result.cancelled && !result.timedOut && result.total > 0) {
        const QLocale locale;
        return Speech{QStringLiteral("CHECKING"),
                      QStringLiteral("READING %1 OF %2 FILES").arg(locale.toString(qint64(result.files.size())),
                                                                  locale.toString(result.total)),
                      false};
    }
    return std::nullopt;
}

QString journalLine(const Result& result, const std::optional<Speech>& speech)
{
    QString line = QStringLiteral("MEMORA footage \u00B7 %1 files \u00B7 printed %2 \u00B7 confirmed %3 (%4 whole reads) \u00B7 "
                                  "recorded %5 \u00B7 contradicted %6 \u00B7 runs %7")
                       .arg(result.total)
                       .arg(result.printed())
                       .arg(result.confirmed())
                       .arg(result.confirmReads)
                       .arg(result.recorded())
                       .arg(qint64(result.contradictions().size()))
                       .arg(result.runs());
    // A finished result adds no word here; PARTIAL marks one taken before the end, such as from
    // the progress callback.
    if (result.timedOut)
        line += QStringLiteral(" \u00B7 TIMED OUT (prints)");
    else if (result.cancelled)
        line += QStringLiteral(" \u00B7 CANCELLED");
    else if (!result.finished)
        line += QStringLiteral(" \u00B7 PARTIAL");
    line += QStringLiteral(" \u2192 ") + (speech ? speech->key + QLatin1Char(' ') + speech->line : QStringLiteral("SILENT"));
    return line;
}

} // namespace tolvane::FootageRecall
