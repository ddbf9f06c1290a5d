// Papers owed to a real drive that left as its run's papers were filed, on
// the application's own composition: two drives on loop devices, one
// unmounted at the verdict and mounted again at the same place. What the
// papers say of the delivered trees, read back the way a person reads them.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "PaperText.h"
#include "clipcheck/ScreeningSchedule.h"
#include "devices/DriveCheck.h"
#include "foundation/PathText.h"
#include "proofs/PendingPaper.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <random>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::LoopDrive;

namespace {

// xmllint's objections to a file against a schema; empty when it is valid.
QString schemaProblems(const QString& file, const QString& schema)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                                        schema, file});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

class DeckOwedPapersTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
    // A card of stills: the clip check opens each with the system's own
    // picture reader, no outside program.
    QString makeStillsCard(const QString& name, int count)
    {
        const QString card = root + QStringLiteral("/cards/") + name;
        const QString folder = card + QStringLiteral("/DCIM/100MEDIA");
        QDir().mkpath(folder);
        std::mt19937 random(count);
        for (int i = 1; i <= count; ++i) {
            QImage picture(96, 64, QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, random() | 0xff000000u);
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/A%1.JPG").arg(i, 3, 10, QChar(u'0')), "JPG", 95));
        }
        return card;
    }
    // The papers of a run on a drive, by their paths below it.
    QStringList papersOn(const QString& drive, const QString& ending)
    {
        return filesBelow(drive).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.") + ending + u'$'));
    }
};

// How a drive that left at its run's verdict comes back for its papers.
struct Return {
    const char* name;
    bool tableLate;  // the mount table still named it as its run's papers were filed
    bool elsewhere;  // mounted again at another folder, its own being taken
    bool oneDeleted; // one of its stills deleted while it was away
};

class DeckOwedPapersReturnTest : public DeckOwedPapersTest, public ::testing::WithParamInterface<Return> {};

// The drive the clip check reads first leaves at the verdict; the papers
// filed meanwhile on the other say nothing of its files, and its own, filed
// when it is back (wherever it is mounted), describe it as it is then.
TEST_P(DeckOwedPapersReturnTest, PapersOwedToADriveThatLeftDescribeItAsItIsWhenItIsBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const Return how = GetParam();
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    build();
    LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE"));
    LoopDrive vault(root + QStringLiteral("/media/VAULT"));
    if (!shuttle.ok || !vault.ok)
        GTEST_SKIP() << "no loop device here";
    mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4")),
                MountTable::at(61, vault.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeStillsCard(QStringLiteral("A001"), 3), shuttle.mountPoint, vault.mountPoint);

    // The drive the check would read first leaves as the run reaches its
    // verdict, before any paper.
    LoopDrive* away = nullptr;
    LoopDrive* stays = nullptr;
    bool pulled = false;
    road().run.verdict.observe([&] {
        if (away || !road().run.verdict.get())
            return;
        std::vector<ScreeningSchedule::Drive> drives;
        for (const auto& lane : road().copies) {
            if (!lane)
                continue;
            std::optional<bool> solid;
            if (lane->kind == DriveKind::ssd)
                solid = true;
            else if (lane->kind == DriveKind::hdd || lane->kind == DriveKind::sd)
                solid = false;
            drives.push_back(ScreeningSchedule::Drive(lane->id, solid, lane->writeSpeedMBs));
        }
        const bool shuttleFirst = ScreeningSchedule::readOrder(drives).front().id == road().copies[0]->id;
        away = shuttleFirst ? &shuttle : &vault;
        stays = shuttleFirst ? &vault : &shuttle;
        // A mount table read a moment before the drive left still names it.
        if (how.tableLate)
            if (const auto seen = DriveCheck::seatedVolume(away->mountPoint))
                volumes.setSeated(away->mountPoint, *seen);
        pulled = away->pull();
        mounts.set({MountTable::at(stays == &shuttle ? 60 : 61, stays->mountPoint, QStringLiteral("ext4"))});
    });
    // The table is read afresh by the time the first papers are filed.
    road().run.papersFiled.observe([&] {
        if (away && road().run.papersFiled.get())
            volumes.clearSeated(away->mountPoint);
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_TRUE(pulled);
    ASSERT_EQ(owedRecords().size(), 1u) << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();
    const QString reportNo = owedRecords().front().data.reportNo;

    // The drive that stayed got its papers while the other was away: none of
    // the other's files is called missing.
    const QStringList stayed = papersOn(stays->mountPoint, QStringLiteral("pdf"));
    ASSERT_EQ(stayed.size(), 1) << filesBelow(stays->mountPoint).join(u' ').toStdString();
    const QString stayedText = readPaper(stays->mountPoint + u'/' + stayed.front());
    ASSERT_FALSE(stayedText.isEmpty());
    EXPECT_FALSE(stayedText.contains(QStringLiteral("missing from the delivered tree"))) << stayedText.toStdString();
    EXPECT_FALSE(stayedText.contains(QStringLiteral("NEED ATTENTION"))) << stayedText.toStdString();
    // It says the other's papers are owed.
    EXPECT_TRUE(stayedText.contains(QStringLiteral("away — its papers are owed"))) << stayedText.toStdString();
    const QStringList record = papersOn(stays->mountPoint, QStringLiteral("txt"));
    ASSERT_EQ(record.size(), 1);
    const QStringList owedLine = readPaper(stays->mountPoint + u'/' + record.front()).split(u'\n').filter(QStringLiteral("its papers are owed"));
    ASSERT_EQ(owedLine.size(), 1);
    EXPECT_TRUE(owedLine.front().startsWith(QStringLiteral("Dest      ") + PathText::lastComponent(away->mountPoint)))
        << owedLine.front().toStdString();

    // Meanwhile one of its stills is deleted elsewhere.
    const QString place = away->mountPoint;
    QString deleted;
    if (how.oneDeleted) {
        ASSERT_TRUE(away->mountAt(root + QStringLiteral("/elsewhere")));
        const QStringList stills = filesBelow(away->mountPoint).filter(QRegularExpression(QStringLiteral("\\.JPG$")));
        ASSERT_EQ(stills.size(), 3) << filesBelow(away->mountPoint).join(u' ').toStdString();
        deleted = PathText::lastComponent(stills[1]);
        ASSERT_TRUE(QFile::remove(away->mountPoint + u'/' + stills[1]));
        ASSERT_TRUE(away->pull());
    }
    // Back: at its own folder, or at another when its own is taken.
    ASSERT_TRUE(away->mountAt(how.elsewhere ? place + QStringLiteral("1") : place));
    mounts.set({MountTable::at(62, shuttle.mountPoint, QStringLiteral("ext4")),
                MountTable::at(63, vault.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    // The journal names the drive found at its new folder, never the run's
    // folder on it.
    const QString driveName = PathText::lastComponent(place);
    EXPECT_EQ(journalWith(QStringLiteral(" is back at ")).join(u'\n').toStdString(),
              how.elsewhere ? (QStringLiteral("PENDING ") + reportNo + QStringLiteral(" · ") + driveName
                               + QStringLiteral(" is back at ") + away->mountPoint)
                                  .toStdString()
                            : std::string());

    // Its papers read its copies as they are now.
    const QStringList filed = papersOn(away->mountPoint, QStringLiteral("(pdf|txt)"));
    ASSERT_EQ(filed.size(), 2) << filesBelow(away->mountPoint).join(u' ').toStdString();
    for (const QString& paper : filed) {
        SCOPED_TRACE(paper.toStdString());
        const QString text = readPaper(away->mountPoint + u'/' + paper);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QStringLiteral("0 bytes"))) << text.toStdString();
        if (!how.oneDeleted) {
            EXPECT_FALSE(text.contains(QStringLiteral("MAY HAVE ISSUES"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("missing from the delivered tree"))) << text.toStdString();
            // The record names the check read from it.
            if (paper.endsWith(QStringLiteral(".txt")))
                EXPECT_TRUE(text.contains(QStringLiteral("QC        3 STILLS · NO ISSUES"))) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("missing from the delivered tree"))) << text.toStdString();
        }
        if (how.oneDeleted && paper.endsWith(QStringLiteral(".txt"))) {
            // The one deleted is missing there, and no other.
            const QStringList missing =
                text.split(u'\n').filter(QStringLiteral("missing from the delivered tree"));
            ASSERT_EQ(missing.size(), 1) << text.toStdString();
            EXPECT_TRUE(missing.front().contains(deleted)) << missing.front().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Returns, DeckOwedPapersReturnTest,
    ::testing::Values(Return{"AtItsPlace", false, false, false}, Return{"TableNamedItAsItLeft", true, false, false},
                      Return{"AtAnotherFolder", false, true, false}, Return{"WithAStillDeleted", false, false, true}),
    [](const ::testing::TestParamInfo<Return>& info) { return std::string(info.param.name); });

TEST_F(DeckOwedPapersTest, PapersFiledOnADriveThatCameBackDescribeItAsItIsAndBringItsHashLists)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    settings->set(QStringLiteral("pref.mhlManifest"), true);
    build();
    LoopDrive shuttle(root + QStringLiteral("/media/SHUTTLE"));
    LoopDrive vault(root + QStringLiteral("/media/VAULT"));
    if (!shuttle.ok || !vault.ok)
        GTEST_SKIP() << "no loop device here";
    const auto mounted = [&](bool vaultToo, int vaultID) {
        std::vector<MountEntry> rows{MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4"))};
        if (vaultToo)
            rows.push_back(MountTable::at(vaultID, vault.mountPoint, QStringLiteral("ext4")));
        mounts.set(rows);
    };
    mounted(true, 61);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 64 * 1024), shuttle.mountPoint, vault.mountPoint);

    // VAULT leaves as the run reaches its verdict, before any paper.
    bool pulled = false;
    road().run.verdict.observe([&] {
        if (pulled || !road().run.verdict.get())
            return;
        pulled = vault.pull();
        mounted(false, 0);
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_TRUE(pulled);
    ASSERT_EQ(owedRecords().size(), 1u) << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();

    // Mounted again at its place: its papers are filed.
    ASSERT_TRUE(vault.mount());
    mounted(true, 62);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();

    // Every paper on both drives: no clip called missing from a tree that
    // holds it, and every verified file counted where it belongs. SHUTTLE's
    // were filed while VAULT was away and speak of SHUTTLE alone; VAULT's
    // were filed once it was back and read both.
    const QStringList onShuttle = filesBelow(shuttle.mountPoint).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.(pdf|html|txt)$")));
    const QStringList onVault = filesBelow(vault.mountPoint).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.(pdf|html|txt)$")));
    ASSERT_EQ(onShuttle.size(), 3) << onShuttle.join(u' ').toStdString();
    ASSERT_EQ(onVault.size(), 3) << onVault.join(u' ').toStdString();
    for (const auto& [drive, papers, paths] : {std::tuple{shuttle.mountPoint, onShuttle, 6}, std::tuple{vault.mountPoint, onVault, 12}}) {
        for (const QString& paper : papers) {
            SCOPED_TRACE(paper.toStdString());
            const QString text = readPaper(drive + u'/' + paper);
            ASSERT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QStringLiteral("missing from the delivered tree")));
            EXPECT_FALSE(text.contains(QStringLiteral("NEED ATTENTION")));
            // Each drive's six copies counted verified.
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("6 ?/ ?6 verified"))));
            // The record counts the paths it read; the PDF and the page call
            // the structure proven.
            if (paper.endsWith(QStringLiteral(".txt")))
                EXPECT_TRUE(text.contains(QStringLiteral("Structure verified · %1 paths").arg(paths))) << text.toStdString();
            else
                EXPECT_TRUE(text.contains(QStringLiteral("bytes · names · structure"))) << text.toStdString();
        }
    }

    // The owed PDF beside the build, for a person to look at.
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    const QString sheet = QStringLiteral(TOLVANE_SHEETS_DIR "/owed-papers-returned-drive.pdf");
    QFile::remove(sheet);
    QFile::copy(vault.mountPoint + u'/' + onVault.filter(QStringLiteral(".pdf")).value(0), sheet);

    // VAULT got the hash lists it missed, as SHUTTLE got them at the finish:
    // the v1.1 list and an ASC MHL generation with its chain, each valid.
    const QString schemas = QStringLiteral(TOLVANE_ASCMHL_SCHEMAS);
    for (const QString& drive : {shuttle.mountPoint, vault.mountPoint}) {
        SCOPED_TRACE(drive.toStdString());
        const QStringList files = filesBelow(drive);
        EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^[^/]+/TP-[^/]*\\.mhl$"))).size(), 1) << files.join(u' ').toStdString();
        const QStringList generations = files.filter(QRegularExpression(QStringLiteral("/ascmhl/0001_[^/]*\\.mhl$")));
        const QStringList chains = files.filter(QStringLiteral("/ascmhl/ascmhl_chain.xml"));
        ASSERT_EQ(generations.size(), 1);
        ASSERT_EQ(chains.size(), 1);
        EXPECT_EQ(schemaProblems(drive + u'/' + generations.front(), schemas + QStringLiteral("/ASCMHL.xsd")).toStdString(), "");
        EXPECT_EQ(schemaProblems(drive + u'/' + chains.front(), schemas + QStringLiteral("/ASCMHLDirectory.xsd")).toStdString(), "");
    }
}

} // namespace
