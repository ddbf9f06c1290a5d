#include "papers/DrivePapers.h"

#include "foundation/FolderListing.h"

#include "foundation/DateText.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "papers/MHLEntryReader.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <dirent.h>

namespace tolvane::DrivePapers {

namespace {

const QString receiptEnding = QStringLiteral(" Receipt.txt");

// A receipt line is a path, its sizes and its outcome: far shorter than this.
// Longer lines are not receipt lines and never reach the pattern, which keeps
// the cost of a malformed paper bounded.
constexpr qsizetype longestLine = 8192;

const QRegularExpression& linePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(.+?) → (.+) · [^·]+ · ([0-9]+) B · (✓ verified.*)$"));
    return pattern;
}

QString rowKey(const Row& row)
{
    return TextRules::nfc(row.relPath) + QChar(0x1F) + row.hash;
}

QStringList listNames(const QString& folder)
{
    return FolderListing::names(folder).value_or(QStringList());
}

QString firstNonEmptyLine(const QString& text)
{
    for (const QStringView line : QStringView(text).split(QChar(u'\n'))) {
        if (!line.isEmpty())
            return line.toString();
    }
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

QString deliveryFolder(const QString& paperPath)
{
    const QString parent = PathText::deletingLastComponent(paperPath);
    const QString name = PathText::lastComponent(paperPath);
    if ((name.endsWith(receiptEnding) || name.startsWith(QLatin1String("Tolvane Receipt")))
        && PathText::lastComponent(parent) == u"Reports")
        return PathText::deletingLastComponent(parent);
    return parent;
}

QString paperStem(const QString& paperPath)
{
    const QString name = PathText::lastComponent(paperPath);
    if (name.endsWith(receiptEnding))
        return name.left(name.size() - receiptEnding.size());
    if (name.endsWith(QLatin1String(".mhl")))
        return name.left(name.size() - 4);
    return name;
}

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
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(number).hasMatch())
        return 0;
    bool ok = false;
    const int value = number.toInt(&ok);
    return ok ? value : 0;
}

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
    if (paperVersion(text) < 2 || !linePattern().isValid())
        return rows;
    const QList<QStringView> lines = QStringView(text).split(QChar(u'\n'), Qt::SkipEmptyParts);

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
        if (line.size() > longestLine || !line.contains(u" → "))
            continue;
        const QRegularExpressionMatch m = linePattern().match(line.toString());
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qint64 size = m.capturedView(3).toLongLong(&ok);
        if (m.capturedView(3).isEmpty() || !ok)
            continue;
        const QString outcome = m.captured(4);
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
        row.hash = outcome.mid(at + 6, end - at - 6).toLower();
        row.relPath = m.captured(2);

        const QString storedAs = QStringLiteral("stored as \"");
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
        if (!row.hashDate)
            row.hashDate = finished;
        row.original = m.captured(1);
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

QStringList findPapers(const QStringList& candidates)
{
    QStringList receipts;
    QHash<QString, QSet<QString>> keysByFolder;
    for (const QString& path : candidates) {
        if (!isReceiptName(PathText::lastComponent(path)))
            continue;
        const auto text = PaperFile::readText(path);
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
        if (!rows || rows->empty()
            || std::any_of(rows->begin(), rows->end(), [&](const Row& r) { return !found->contains(rowKey(r)); }))
            mhls.append(path);
    }
    return receipts + mhls;
}

} // namespace tolvane::DrivePapers
