#include "papers/DrivePapers.h"
#include "papers/MHLReader.h"
#include "papers/MHLWriter.h"

#include "foundation/PathText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

MHLWriter::Creator auditCreator()
{
    return MHLWriter::Creator{QStringLiteral("Ana"), QStringLiteral("cart"), QStringLiteral("1.0"), QStringLiteral("7")};
}

std::vector<MHLWriter::Entry> oneEntry()
{
    return {MHLWriter::Entry{QStringLiteral("A001/C0001.MXF"), 1, QStringLiteral("0123456789abcdef"), {},
                             HashKind::xxh64, {}}};
}

QDateTime auditDate()
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
}

} // namespace

// Many entry openings sharing one far close: each must not rescan every
// "</file>" of the block, or a crafted paper stalls the reader.
TEST(PaperAudit, MHLReaderStaysLinearOnOpeningsWithoutEntries)
{
    QString text;
    const QString piece = QStringLiteral("<hash><file>x</file>");
    text.reserve(piece.size() * 60000 + 64);
    for (int i = 0; i < 60000; ++i)
        text += piece;
    text += QStringLiteral("</hash><hash><file>ok</file><size>1</size><xxhash64be>1</xxhash64be></hash>");
    const auto lines = MHLReader::read(text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].relPath, QStringLiteral("ok"));
}

// A receipt line packed with arrows and separators must not make the line
// pattern backtrack across the whole paper.
TEST(PaperAudit, ReceiptParserStaysBoundedOnCraftedLines)
{
    QString line;
    while (line.size() < 8000)
        line += QStringLiteral("a → b · ");
    QString text = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v2)\n");
    for (int i = 0; i < 2000; ++i)
        text += line + QStringLiteral("\n");
    text += QStringLiteral("A001/C1.MXF → A001/C1.MXF · 1 B · 1 B · ✓ verified · xxh64 0123456789abcdef\n");
    const auto rows = DrivePapers::parseReceipt(text);
    EXPECT_EQ(rows.size(), 1u);
}
