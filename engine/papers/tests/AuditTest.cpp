#include "JobFixture.h"

#include "papers/DrivePapers.h"
#include "papers/ManifestPlans.h"
#include "papers/Receipt.h"
#include "papers/MHLReader.h"
#include "papers/MHLWriter.h"

#include "foundation/PathText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>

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

// Whatever stands at the chain's name and is not a plain file we can read is
// someone else's: the generation is written, the odd entry is left alone.
TEST(PaperAudit, ChainNameHeldBySomethingElseIsNotReplaced)
{
    QTemporaryDir drive;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(drive.isValid() && elsewhere.isValid());
    const QString history = drive.path() + QStringLiteral("/ascmhl");
    ASSERT_TRUE(QDir().mkpath(history));
    const QString target = elsewhere.path() + QStringLiteral("/theirs.xml");
    QFile theirs(target);
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("their chain");
    theirs.close();
    const QString chain = history + QStringLiteral("/ascmhl_chain.xml");
    ASSERT_EQ(::symlink(PathText::native(target).constData(), PathText::native(chain).constData()), 0);

    const auto written = MHLWriter::writeASC(fixtures::seatedAt(drive.path()), drive.path(), oneEntry(), QStringLiteral("A001"), auditDate(), auditCreator());
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::lstat(PathText::native(chain).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("their chain"));
}

// A folder name at the file system's length limit, or holding characters XML
// cannot carry, still gets its generation and a chain that names it validly.
TEST(PaperAudit, GenerationNameFitsOneFileNameAndXml)
{
    const QString longName(250, QChar(u'a'));
    const QString odd = QStringLiteral("Reel") + QChar(0xFFFF) + QStringLiteral("1");
    for (const QString& folderName : {longName, QString(120, QChar(0x00E9)), odd}) {
        const QString name = MHLWriter::generationName(12, folderName, auditDate());
        EXPECT_LE(name.toUtf8().size(), 255) << name.size();
        EXPECT_TRUE(MHLWriter::isXmlText(name));
        EXPECT_TRUE(name.startsWith(QStringLiteral("0012_")));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".mhl")));
    }
    QTemporaryDir drive;
    ASSERT_TRUE(drive.isValid());
    EXPECT_TRUE(MHLWriter::writeASC(fixtures::seatedAt(drive.path()), drive.path(), oneEntry(), longName, auditDate(), auditCreator()));
}

// The receipt removes the manifest under the name its run chose only while
// that file is still this run's: another card's manifest there stays.
TEST(PaperAudit, ReceiptKeepsAnotherRunsManifestUnderItsChosenName)
{
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("CLIP/C0001.MXF"), 10}});
    fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef"))};
    fx.result.destinations = {EngineDestinationResult::make(fx.destA().id, 1, 1, true, true)};
    ASSERT_TRUE(QDir().mkpath(fx.rootA));
    const QString foreign = fx.rootA + QStringLiteral("/Tolvane Manifest.txt");
    const QByteArray theirs = QByteArrayLiteral("Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      B002\n\n"
                                                "ORIGINAL (on the card)  →  DELIVERED AS\n"
                                                "CLIP/C9.MXF  →  CLIP/C9.MXF\n");
    QFile file(foreign);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(theirs);
    file.close();

    ManifestWriter::ReceiptFacts facts;
    facts.sourceName = QStringLiteral("A001");
    facts.reportName = QStringLiteral("TP-260301-A-A001");
    facts.manifestNames[fx.destA().id] = QStringLiteral("Tolvane Manifest.txt");
    const QStringList receipts = ManifestWriter::writeReceipt(fx.job, fx.result, facts);
    ASSERT_FALSE(receipts.isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), theirs);
}

// A file that appears under the manifest's chosen name after the choice was
// made is someone else's: the live manifest never replaces it.
TEST(PaperAudit, LiveManifestNeverReplacesAFileThatAppearedUnderItsName)
{
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("CLIP/C0001.MXF"), 10}});
    const auto plans = ManifestWriter::makePlans(fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), {}, {}, true,
                                                 auditDate());
    ASSERT_EQ(plans.size(), 2u);
    ASSERT_TRUE(QDir().mkpath(plans[0].root));
    const QString taken = plans[0].root + QStringLiteral("/") + plans[0].filename;
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("someone else's notes");
    file.close();

    const QStringList written = ManifestWriter::write(plans, {});
    EXPECT_FALSE(written.contains(taken));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("someone else's notes"));
    file.close();
    // The other drive's manifest is written, and rewritten in place.
    const QString own = plans[1].root + QStringLiteral("/") + plans[1].filename;
    EXPECT_TRUE(written.contains(own));
    EXPECT_TRUE(ManifestWriter::write(plans, {}).contains(own));
}

// A history or Reports folder that is a link would carry our papers off the
// drive: nothing is written through it.
TEST(PaperAudit, PapersAreNotWrittenThroughALinkedFolder)
{
    QTemporaryDir drive, elsewhere, b;
    ASSERT_TRUE(drive.isValid() && elsewhere.isValid() && b.isValid());
    ASSERT_EQ(::symlink(PathText::native(elsewhere.path()).constData(),
                        PathText::native(drive.path() + QStringLiteral("/ascmhl")).constData()),
              0);
    EXPECT_FALSE(MHLWriter::writeASC(fixtures::seatedAt(drive.path()), drive.path(), oneEntry(), QStringLiteral("A001"), auditDate(), auditCreator()));
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());

    auto fx = papertest::makeTwoDriveJob(drive.path(), b.path(), {{QStringLiteral("CLIP/C0001.MXF"), 10}});
    fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef"))};
    ASSERT_TRUE(QDir().mkpath(fx.rootA));
    ASSERT_EQ(::symlink(PathText::native(elsewhere.path()).constData(),
                        PathText::native(fx.rootA + QStringLiteral("/Reports")).constData()),
              0);
    ManifestWriter::ReceiptFacts facts;
    facts.sourceName = QStringLiteral("A001");
    facts.reportName = QStringLiteral("TP-260301-A-A001");
    for (const QString& receipt : ManifestWriter::writeReceipt(fx.job, fx.result, facts))
        EXPECT_FALSE(receipt.startsWith(fx.rootA)) << receipt.toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

// A carriage return in a name must survive any XML reader, ours included.
TEST(PaperAudit, CarriageReturnInANameRoundTrips)
{
    const QString name = QStringLiteral("A001/take\r1 &#13;.wav");
    std::vector<MHLWriter::Entry> entries = {
        MHLWriter::Entry{name, 3, QStringLiteral("0123456789abcdef"), {}, HashKind::xxh64, {}}};
    const QString v11 = MHLWriter::composeV11(entries, auditCreator(), auditDate(), auditDate(), {});
    const QString asc = MHLWriter::composeASC(entries, auditCreator(), auditDate());
    for (const auto& [text, element] : {std::pair{v11, QStringLiteral("file")}, std::pair{asc, QStringLiteral("path")}}) {
        QXmlStreamReader xml(text);
        QString read;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == element)
                read = xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(read, name);
    }
    const auto lines = MHLReader::read(v11);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].relPath, name);
    const auto rows = DrivePapers::mhlRows(v11);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].relPath, name);
}

// A generation numbered at the top of the range, put there by hand, must not
// make the next number wrap into a negative one.
TEST(PaperAudit, GenerationNumberNeverWraps)
{
    QTemporaryDir drive;
    ASSERT_TRUE(drive.isValid());
    ASSERT_TRUE(QDir().mkpath(drive.path() + QStringLiteral("/ascmhl")));
    QFile top(drive.path() + QStringLiteral("/ascmhl/2147483647_x.mhl"));
    ASSERT_TRUE(top.open(QIODevice::WriteOnly));
    top.close();
    const auto written = MHLWriter::writeASC(fixtures::seatedAt(drive.path()), drive.path(), oneEntry(), QStringLiteral("A001"), auditDate(), auditCreator());
    if (written) {
        EXPECT_FALSE(PathText::lastComponent(*written).startsWith(QChar(u'-'))) << written->toStdString();
    }
    for (const QString& name : QDir(drive.path() + QStringLiteral("/ascmhl")).entryList(QDir::Files))
        EXPECT_FALSE(name.startsWith(QChar(u'-'))) << name.toStdString();
}
