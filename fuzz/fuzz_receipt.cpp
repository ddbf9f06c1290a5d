// Receipts found on a drive ("TP-… Receipt.txt"): the format version, the
// file lines, and the line matcher against the pattern that defines it.

#include "FuzzSupport.h"

#include "papers/DrivePapers.h"
#include "papers/PaperPath.h"

#include <QRegularExpression>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    DrivePapers::paperVersion(text);
    for (const DrivePapers::Row& row : DrivePapers::parseReceipt(text)) {
        if (!PaperPath::isSafeRelative(row.relPath))
            fuzz::broken("a receipt row leaves its delivery folder", row.relPath);
        if (row.hash.isEmpty() || row.hash != row.hash.toLower())
            fuzz::broken("a receipt row's hash is empty or not lower case", row.hash);
    }

    // The matcher must split every line exactly as the pattern does. The
    // pattern backtracks, so only lines short enough for it are compared.
    static const QRegularExpression pattern(QStringLiteral("^(.+?) → (.+) · [^·]+ · ([0-9]+) B · (✓ verified.*)$"));
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.size() > 2000)
            continue;
        const QRegularExpressionMatch expected = pattern.match(line);
        const auto got = DrivePapers::matchReceiptLine(line);
        if (got.has_value() != expected.hasMatch())
            fuzz::broken("the receipt line matcher disagrees with its pattern on whether a line matches",
                         line.toString());
        if (got
            && (got->original != expected.capturedView(1) || got->delivered != expected.capturedView(2)
                || got->size != expected.capturedView(3) || got->outcome != expected.capturedView(4)))
            fuzz::broken("the receipt line matcher splits a line differently from its pattern", line.toString());
    }
    return 0;
}
