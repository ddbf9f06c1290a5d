/*
 * Recognises the papers a delivery leaves on a drive, receipts and MHL files, and turns their text
 * into rows of path, size, hash and date. papersIn finds them by name, and readPaper sends the
 * text to parseReceipt or mhlRows. parseReceipt accepts version 2 and up, takes each line apart
 * with matchReceiptLine and drops a line it cannot fully read. findPapers builds on these to
 * choose which papers need reading, leaving out an MHL file that repeats its folder's receipts.
 */
#include "papers/DrivePapers.h"

#include "foundation/FolderListing.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "papers/MHLEntryReader.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <dirent.h>

namespace tolvane::DrivePapers {

namespace {

const QString receiptEnding = QStringLiteral(" Receipt.txt");

const QString arrow = QStringLiteral(" → ");
const QString dot = QStringLiteral(" · ");
const QString sizeThenVerified = QStringLiteral(" B · ✓ verified");

// A line's "·" that follows p's; the search never goes past bound (the
// position of a "·" known to lie further on), so walking the candidates from
// the right reads every character of the line a bounded number of times.
qsizetype nextMiddleDot(QStringView line, qsizetype p, qsizetype bound)
{
    const qsizetype stop = bound < 0 ? line.size() : std::min(bound + 1, line.size());
    for (; p < stop; ++p) {
        if (line[p] == u'·')
            return p;
    }
    return -1;
}

// The path is normalised because one name can be spelled with composed or decomposed accents, and
// the control character keeps path and hash from running together. Size is not part of the key.
QString rowKey(const Row& row)
{
    return TextRules::nfc(row.relPath) + QChar(0x1F) + row.hash;
}

// A folder that cannot be listed counts as empty, so a delivery without "Reports" is no error for
// papersIn.
QStringList listNames(const QString& folder)
{
    return FolderListing::names(folder).value_or(QStringList());
}

// Lines are taken one at a time: a paper of nothing but line feeds must not
// become a list of millions of empty lines before its first one is looked at.
QString firstNonEmptyLine(const QString& text)
{
    for (const QStringView line : QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts))
        return line.toString();
    return {};
}

} // namespace

bool isReceiptName(const QString& name)
{
    return name.startsWith(QLatin1String("TP-")) && name.endsWith(receiptEnding);
}

bool isMHLName(const QString& name)
{
    return name.startsWith(QLatin1String("TP-")) && name.endsWith(QLatin1String(".mhl"));
}

bool isPaperName(const QString& name)
{
    return isReceiptName(name) || isMHLName(name);
}

// "Day1/Reports/TP-7 Receipt.txt" and "Day1/TP-7.mhl" both give "Day1", which lets findPapers set
// them against each other. A receipt outside "Reports" belongs to the folder it lies in.
QString deliveryFolder(const QString& paperPath)
{
    const QString parent = PathText::deletingLastComponent(paperPath);
    const QString name = PathText::lastComponent(paperPath);
    if ((name.endsWith(receiptEnding) || name.startsWith(QLatin1String("Tolvane Receipt")))
        && PathText::lastComponent(parent) == u"Reports")
        return PathText::deletingLastComponent(parent);
    return parent;
}

// "TP-7 Receipt.txt" and "TP-7.mhl" share the stem "TP-7"; another name comes back unchanged.
QString paperStem(const QString& paperPath)
{
    const QString name = PathText::lastComponent(paperPath);
    if (name.endsWith(receiptEnding))
        return name.left(name.size() - receiptEnding.size());
    if (name.endsWith(QLatin1String(".mhl")))
        return name.left(name.size() - 4);
    return name;
}

// Reads the number in "(v2)" on the first non-empty line. A missing, malformed or overflowing
// number gives 0, which callers testing for less than 2 treat as an old paper.
int paperVersion(const QString& text)
{
    const QString line = firstNonEmptyLine(text);
    const qsizetype open = line.indexOf(QLatin1String("(v"));
    if (open < 0)
        return 0;
    const qsizetype close = line.indexOf(QChar(u')'), open + 2);
    if (close < 0)
        return 0;
    const QString number = line.mid(open + 2, close - open - 2);
    // toInt alone would also accept spaces around the number, so the characters are checked first:
    // one optional sign, then at least one digit.
    const qsizetype digits = number.startsWith(u'+') || number.startsWith(u'-') ? 1 : 0;
    if (number.size() == digits
        || !std::all_of(number.begin() + digits, number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int value = number.toInt(&ok);
    return ok ? value : 0;
}

// Papers in "Reports" come before those in the folder itself, each group sorted by name. Callers
// that keep the first or last of several depend on this steady order.
QStringList papersIn(const QString& folder)
{
    QStringList answer;
    for (const QString& place : {PathText::appending(folder, QStringLiteral("Reports")), folder}) {
        QStringList names = listNames(place);
        std::sort(names.begin(), names.end(), PaperFile::plainLess);
        for (const QString& name : names) {
            if (isPaperName(name))
                answer.append(PathText::appending(place, name));
        }
    }
    return answer;
}

std::optional<ReceiptLine> matchReceiptLine(QStringView line)
{
    // The line's shape, as a pattern: ^(.+?) → (.+) · [^·]+ · ([0-9]+) B · (✓ verified.*)$
    // The delivered path ends at the last " · " after which the rest of the
    // shape follows ("greedy"), and the original name at the first " → " that
    // leaves that path a character ("lazy"). Both are found in one pass each,
    // in time proportional to the line; no line feed is ever inside a line.
    qsizetype pathEnd = -1, digitsStart = 0, digitsEnd = 0;
    qsizetype laterDot = -1; // the "·" of the candidate tried just before (further right)
    // The e > 0 test ends the walk: lastIndexOf takes -1 as "from the last character", so a
    // separator at position 0 would start the search over without end.
    for (qsizetype e = line.lastIndexOf(dot); e >= 0; e = e > 0 ? line.lastIndexOf(dot, e - 1) : -1) {
        const qsizetype f = nextMiddleDot(line, e + dot.size(), laterDot);
        // The next candidate lies further left, so its following "·" can be no further right than
        // this one; that is the bound for the next search.
        laterDot = e + 1;
        // " · ", then at least one character that is no "·", then " · ".
        if (f < e + dot.size() + 2 || line[f - 1] != u' ' || f + 1 >= line.size() || line[f + 1] != u' ')
            continue;
        qsizetype g = f + 2;
        while (g < line.size() && line[g] >= u'0' && line[g] <= u'9')
            ++g;
        if (g == f + 2 || !line.mid(g).startsWith(sizeThenVerified))
            continue;
        pathEnd = e;
        digitsStart = f + 2;
        digitsEnd = g;
        break;
    }
    if (pathEnd < 0)
        return std::nullopt;
    // Searching from 1 guarantees the original name at least one character.
    const qsizetype a = line.indexOf(arrow, 1);
    if (a < 0 || a + arrow.size() + 1 > pathEnd)
        return std::nullopt;
    const qsizetype outcomeStart = digitsEnd + 5; // past " B · "
    // The four parts are views into the line, so the receipt's text must outlive them.
    return ReceiptLine{line.left(a), line.mid(a + arrow.size(), pathEnd - a - arrow.size()),
                       line.mid(digitsStart, digitsEnd - digitsStart), line.mid(outcomeStart)};
}

// No value means the paper could not be read; an empty list means it was read and gave no rows.
std::optional<std::vector<Row>> readPaper(const QString& paperPath)
{
    const auto text = PaperFile::readText(paperPath);
    if (!text)
        return std::nullopt;
    if (isReceiptName(PathText::lastComponent(paperPath)))
        return parseReceipt(*text);
    return mhlRows(*text);
}

std::vector<Row> parseReceipt(const QString& text)
{
    std::vector<Row> rows;
    if (paperVersion(text) < 2)
        return rows;
    const auto lines = QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts);

    // Found before any row is built, since it is the fallback date for rows wherever the line
    // stands. Only the first "Finished" line is tried, even if its date does not parse.
    std::optional<QDateTime> finished;
    for (const QStringView line : lines) {
        if (!line.startsWith(u"Finished"))
            continue;
        QString rest = line.mid(8).toString();
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
            rest.remove(0, 1);
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
            rest.chop(1);
        finished = DateText::parse(rest, QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"), QTimeZone::systemTimeZone());
        break;
    }

    for (const QStringView line : lines) {
        if (!line.contains(arrow))
            continue;
        const std::optional<ReceiptLine> m = matchReceiptLine(line);
        if (!m)
            continue;
        bool ok = false;
        const qint64 size = m->size.toLongLong(&ok);
        // A digit run too large for 64 bits fails here and costs the row, not the whole receipt.
        if (m->size.isEmpty() || !ok)
            continue;
        const QString outcome = m->outcome.toString();
        const qsizetype at = outcome.indexOf(QLatin1String("xxh64 "));
        if (at < 0)
            continue;
        qsizetype end = at + 6;
        while (end < outcome.size() && isxdigit(outcome.at(end).toLatin1()) && outcome.at(end).unicode() < 128)
            ++end;
        if (end == at + 6)
            continue;
        Row row;
        row.size = size;
        // Lower case, so that hashes written in either case compare equal as text.
        row.hash = outcome.mid(at + 6, end - at - 6).toLower();
        row.relPath = m->delivered.toString();

        const QString storedAs = QStringLiteral("stored as \"");
        // The name in quotes is the one on the drive and replaces the last piece: "A001/C1.MOV"
        // stored as "C1 2.MOV" gives "A001/C1 2.MOV". This has to come before the path check,
        // because the stored name could also lead out of the folder. Without a closing quote the
        // path stays.
        if (const qsizetype s = outcome.indexOf(storedAs); s >= 0) {
            const qsizetype nameStart = s + storedAs.size();
            const qsizetype q = outcome.indexOf(QChar(u'"'), nameStart);
            if (q >= 0) {
                const QString stored = outcome.mid(nameStart, q - nameStart);
                const QString folder = PathText::deletingLastComponent(row.relPath);
                row.relPath = folder.isEmpty() ? stored : folder + QStringLiteral("/") + stored;
            }
        }
        // Receipts are outside input like any paper: a path that would leave
        // the delivery folder gives no row at all.
        if (!PaperPath::isSafeRelative(row.relPath))
            continue;

        if (const qsizetype t = outcome.indexOf(QStringLiteral(" · at ")); t >= 0) {
            const qsizetype from = t + 6;
            qsizetype stop = from;
            while (stop < outcome.size() && !outcome.at(stop).isSpace())
                ++stop;
            row.hashDate = DateText::parseIso8601(outcome.mid(from, stop - from));
        }
        // If the receipt has no readable "Finished" date either, the row goes out without a date.
        if (!row.hashDate)
            row.hashDate = finished;
        row.original = m->original.toString();
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> mhlRows(const QString& text)
{
    std::vector<Row> rows;
    for (const PrintLearner::PaperEntry& e : PrintLearner::mhlEntries(text))
        rows.push_back(Row{e.rel, e.size, e.hash, std::nullopt, e.hashDate});
    return rows;
}

// Receipts go first whatever the order of candidates, because an MHL file can only be judged once
// its folder's receipt keys are complete. Several receipts of one folder pool their keys.
QStringList findPapers(const QStringList& candidates)
{
    QStringList receipts;
    QHash<QString, QSet<QString>> keysByFolder;
    for (const QString& path : candidates) {
        if (!isReceiptName(PathText::lastComponent(path)))
            continue;
        const auto text = PaperFile::readText(path);
        // An old or unreadable receipt is left out and adds no keys, so it cannot cause an MHL
        // file to be dropped.
        if (!text || text->isEmpty() || paperVersion(*text) < 2)
            continue;
        receipts.append(path);
        QSet<QString>& keys = keysByFolder[PathText::standardized(deliveryFolder(path))];
        for (const Row& row : parseReceipt(*text))
            keys.insert(rowKey(row));
    }
    QStringList mhls;
    for (const QString& path : candidates) {
        if (!isMHLName(PathText::lastComponent(path)))
            continue;
        const auto found = keysByFolder.constFind(PathText::standardized(deliveryFolder(path)));
        if (found == keysByFolder.constEnd()) {
            mhls.append(path);
            continue;
        }
        const auto rows = readPaper(path);
        // One row the receipts lack, by path or by hash, keeps the whole MHL file. An unreadable
        // or empty one is kept as well, as nothing shows it to be a repeat.
        if (!rows || rows->empty()
            || std::any_of(rows->begin(), rows->end(), [&](const Row& r) { return !found->contains(rowKey(r)); }))
            mhls.append(path);
    }
    return receipts + mhls;
}

} // namespace tolvane::DrivePapers
