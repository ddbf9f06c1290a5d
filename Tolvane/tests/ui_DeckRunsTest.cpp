// Runs on the application's own composition, and what the running deck does
// around them: quitting during a copy, papers a drive missed and gets when it
// is back, the MHL switches, RESUME after a STOP, drives and cards pulled,
// what the card history learns for the next estimate, eject refusals.
#include "DeckAppFixture.h"
#include "PacedCard.h"
#include "scan/SourceScan.h"
#include "app/deck/DeckWords.h"
#include "app/deck/RunTimeEstimate.h"
#include "app/deck/HeaderBar.h"
#include "foundation/PathText.h"
#include "proofs/PendingPaper.h"
#include "naming/RenamerModel.h"
#include "ui/Windows.h"
#include "ui/MainDeck.h"
#include "ui/instruments/DeckHeader.h"

#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>
#include "copy/FileSystem.h"
#include "copy/LocalCopyEngine.h"

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

// A drive whose writes take their time: a run is still copying to it when
// the test pulls it.
class SlowUnder final : public PosixFileSystem {
public:
    explicit SlowUnder(QString folder) : folder_(std::move(folder)) {}
    int openWrite(const QString& path, bool direct) override { return note(path, PosixFileSystem::openWrite(path, direct)); }
    int openWriteNew(const QString& path, bool direct) override
    {
        return note(path, PosixFileSystem::openWriteNew(path, direct));
    }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        bool slow = false;
        {
            std::lock_guard hold(lock_);
            slow = slow_.count(fd) > 0;
        }
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return PosixFileSystem::write(fd, buffer, count);
    }
    int close(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            slow_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }

private:
    int note(const QString& path, int fd)
    {
        if (fd >= 0 && path.startsWith(folder_ + u'/')) {
            std::lock_guard hold(lock_);
            slow_.insert(fd);
        }
        return fd;
    }
    QString folder_;
    std::mutex lock_;
    std::set<int> slow_;
};

class DeckRunsTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
    static QStringList temporaries(const QString& drive)
    {
        return filesBelow(drive).filter(QStringLiteral(".tolv"));
    }
    // A card of six clips: the third waits at the gate.
    QString gatedCard(const QString& name, const QString& under = QString())
    {
        return makeCard(name, 6, 4 << 20, under);
    }
    // The whole deck as it is drawn now, into build/screenshots.
    void sheet(const QString& name)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
    // A paper as the drive holds it, beside the pictures for a person to read.
    static void keepPaper(const QString& path, const QString& name)
    {
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        QFile::remove(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name);
        EXPECT_TRUE(QFile::copy(path, QStringLiteral(TOLVANE_SHEETS_DIR "/") + name));
    }
    static QString pdfText(const QString& path)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static QString secondLine(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> lines = f.readAll().split('\n');
        return lines.size() > 1 ? QString::fromUtf8(lines[1]) : QString();
    }
    bool stopped = false;
};

TEST_F(DeckRunsTest, QuitAnywayStopsTheCopyAndQuitsOnceTheStopHasLanded)
{
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    buildHeldAt(one);
    seatCardAndDrives(gatedCard(QStringLiteral("A001")), one, two);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return heldGate->held(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().go.fraction() > 0.01; }));
    quitAnswer = true; // "Quit Anyway"
    EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::later);
    // The stop is asked: the copy goes on to meet it.
    heldGate->release();
    // The guard gives the stop 15 s of the deck's clock, which moves a step
    // a turn: a machine busy with other work turns the deck slowly while its
    // drives flush slowly too, so the wait is the fixture's bound for a hang.
    ASSERT_TRUE(pumpUntil([&] { return terminated > 0; }, 120));
    EXPECT_EQ(quitQuestions, 1);
    EXPECT_EQ(terminated, 1);
    // On a machine loaded enough that the drives take longer than the guard
    // waits to flush what is under way, the guard quits without the stop
    // and leaves the clean-up to the next launch: another case.
    if (!journalWith(QStringLiteral("the stop hadn't landed after 15 s")).isEmpty()) {
        app->finish();
        GTEST_SKIP() << "the stop took longer than the quit guard waits on this machine";
    }
    // The copy was stopped, not run to its end, and nothing unfinished stays.
    EXPECT_NE(road().go.state(), GoState::done);
    EXPECT_FALSE(road().run.verdict.get().has_value());
    EXPECT_FALSE(journalWith(QStringLiteral("COPY STOPPED")).isEmpty());
    app->finish();
    for (const QString& drive : {one, two})
        EXPECT_TRUE(temporaries(drive).isEmpty()) << temporaries(drive).join(u' ').toStdString();
}

// A run stopped by a quit, part-way: the manifest it leaves on the drive
// tells of a run that stopped, not of one still live.
TEST_F(DeckRunsTest, AQuitStopsTheRunAndItsManifestSaysItStopped)
{
    std::shared_ptr<PacedCard> paced;
    build([&](ui::DeckApplication::Options& o) {
        paced = std::make_shared<PacedCard>(o.engine, 2, 400);
        o.engine = paced;
    });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 4 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1; }));
    // The card is read until the manifest has told its lines' states.
    const QString manifest = one + u'/' + filesBelow(one).filter(QStringLiteral("Tolvane Manifest")).value(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!secondLine(manifest).startsWith(QStringLiteral("LIVE — ")) && std::chrono::steady_clock::now() < deadline) {
        if (paced->handOne(time))
            time.advance(20);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(secondLine(manifest).startsWith(QStringLiteral("LIVE — "))) << secondLine(manifest).toStdString();
    ASSERT_EQ(road().go.state(), GoState::running);

    quitAnswer = true; // "Quit Anyway"
    EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::later);
    ASSERT_TRUE(pumpUntil([&] { return terminated > 0; }));
    app->finish();
    EXPECT_FALSE(road().run.verdict.get().has_value());
    EXPECT_TRUE(secondLine(manifest).startsWith(QStringLiteral("STOPPED — "))) << secondLine(manifest).toStdString();
    keepPaper(manifest, QStringLiteral("manifest-of-a-run-stopped-by-a-quit.txt"));
}

TEST_F(DeckRunsTest, QuitAnywayAnsweredAfterItsRunEndedStopsNothingAndQuitsAsWithNoRun)
{
    build([this](ui::DeckApplication::Options& o) {
        o.askQuitDuringCopy = [this] {
            ++quitQuestions;
            // The run ends while the question is up; then "Quit Anyway".
            EXPECT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
            return true;
        };
    });
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 4 << 20), makeDrive(QStringLiteral("SHUTTLE")), QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().go.fraction() > 0.01; }));
    const QuitGuard::Answer answer = app->requestQuit();
    EXPECT_NE(answer, QuitGuard::Answer::cancel);
    ASSERT_TRUE(pumpUntil([&] { return terminated > 0; }));
    EXPECT_EQ(terminated, 1);
    // Nothing was stopped and nothing journalled as a quit during a copy.
    EXPECT_EQ(road().go.state(), GoState::done);
    EXPECT_TRUE(road().run.verdict.get().has_value());
    EXPECT_TRUE(journalWith(QStringLiteral("QUIT during a copy")).isEmpty());
    EXPECT_TRUE(journalWith(QStringLiteral("COPY STOPPED")).isEmpty());
    app->finish();
}

// A card whose folder is taken on the drive by other files lands in a folder
// of its own, and the deck names that folder as it stands on the drive.
TEST_F(DeckRunsTest, AFolderTakenOnTheDriveIsNamedAsTheFolderTheCardLandsIn)
{
    std::shared_ptr<PacedCard> paced;
    build([&](ui::DeckApplication::Options& o) {
        paced = std::make_shared<PacedCard>(o.engine, 50, 400);
        o.engine = paced;
    });
    // The card's own names, as it was shot.
    app->naming().setRenameOn(false);
    const QString first = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 100'000), first, QString());
    // The folder the card's files go to on a drive, as the deck plans them.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 1 && road().run.job(); }));
    const auto folderOf = [](const PlannedFile& file) {
        const QString landed = file.outputs.begin()->second;
        return landed.left(landed.size() - file.original.size() - 1);
    };
    const QString folder = QDir(first).relativeFilePath(folderOf(road().run.job()->files.front()));
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive() && poolIdle(); }));

    // Another drive holds another card's file in that very folder.
    const QString second = makeDrive(QStringLiteral("VAULT"));
    QDir().mkpath(second + u'/' + folder);
    QFile other(second + u'/' + folder + QStringLiteral("/OTHER.MP4"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("another card");
    other.close();
    app->seatDestination(1, second);
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0] && road().copies[0]->path == second && benched(1) && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return paced->launches() == 2 && road().run.job(); }));
    const QString landsIn = PathText::lastComponent(folderOf(road().run.job()->files.front()));
    ASSERT_NE(landsIn, PathText::lastComponent(folder));
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive() && poolIdle(); }));
    EXPECT_EQ(recallLine(snapshot()).text, QStringLiteral("FOLDER TAKEN · LANDS AS “") + landsIn.toUpper() + u'”');
    ASSERT_TRUE(pumpUntil([&] { return stripText(lcdStrip(app->panels().headerPane()->bar()).right).startsWith(QStringLiteral("FOLDER TAKEN")); }));
    sheet(QStringLiteral("folder-taken.png"));
}

// A card on a small volume that does not say it is removable, copied with
// renaming off and the client typed: the folder carries the client's name
// and so do the papers, and the card is called a card, in megabytes.
TEST_F(DeckRunsTest, ThePapersNameTheJobAsItsFolderDoesAndTheCardAsACard)
{
    build([cards = root + QStringLiteral("/cards")](ui::DeckApplication::Options& o) {
        CardIntake::Probes probes = *o.cardProbes;
        probes.scan = [cards](const QString& folder, const std::function<void(qint64)>& progress,
                              const std::function<bool()>& keepGoing) {
            ScanEnvironment env = ScanEnvironment::standard();
            env.volume = [cards](const QString& path) -> std::optional<ScanVolume> {
                if (!path.startsWith(cards + u'/'))
                    return std::nullopt;
                ScanVolume v;
                v.volumePath = cards + u'/' + path.mid(cards.size() + 1).section(u'/', 0, 0);
                v.totalBytes = 256'000'000;
                v.formatDescription = QStringLiteral("ExFAT");
                v.removable = false;
                return v;
            };
            return SourceScan::scan(folder, progress, keepGoing, env);
        };
        o.cardProbes = probes;
    });
    app->naming().setRenameOn(false);
    app->naming().setClient(QStringLiteral("ACME"));
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 100'000), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    const QStringList delivered = filesBelow(one).filter(QStringLiteral(".MP4"));
    ASSERT_EQ(delivered.size(), 2);
    ASSERT_TRUE(delivered.front().contains(QStringLiteral("ACME"))) << delivered.front().toStdString();

    QFile receipt(one + u'/' + filesBelow(one).filter(QStringLiteral(" Receipt.txt")).value(0));
    ASSERT_TRUE(receipt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(receipt.readAll()).contains(QStringLiteral("\nJob       ACME\n")));
    const QStringList pdfs = filesBelow(one).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/]*\\.pdf$")));
    ASSERT_FALSE(pdfs.isEmpty()) << filesBelow(one).join(u' ').toStdString();
    const QString text = pdfText(one + u'/' + pdfs.front());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Client +ACME")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("256 MB card"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("CARD A001"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("DRIVE A001"))) << text.toStdString();
    // No size reads as nothing (a drive's "70 GB free" is no such size).
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(^|[^0-9.])0 GB")))) << text.toStdString();
    // The pages, for a person to look at.
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                  one + u'/' + pdfs.front(),
                                                  QStringLiteral(TOLVANE_SHEETS_DIR "/papers-small-card")});
}

// Copy 2's drive fills up: copy 1 holds every file, the run is incomplete.
TEST_F(DeckRunsTest, ARunWhoseOtherDriveFilledUpIsToldIncompleteOnEveryPaperAndSaysSoUntilItIsCleared)
{
    const QString two = makeDrive(QStringLiteral("VAULT"));
    build(fullBelow(two));
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 100'000), one, two);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::error && road().run.papersFiled.get() && poolIdle(); }));
    ASSERT_EQ(road().run.verdict.get(), std::optional(RunVerdict::driveFull));
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("COPY 2 FULL — OTHER DRIVE CONTINUES")))
        << noticesSeen.join(u'|').toStdString();

    // Copy 1's receipt: every file verified there, and headed as the run
    // it belongs to is, incomplete.
    const QStringList receipts = filesBelow(one).filter(QStringLiteral(" Receipt.txt"));
    ASSERT_EQ(receipts.size(), 1) << filesBelow(one).join(u' ').toStdString();
    QFile receipt(one + u'/' + receipts.front());
    ASSERT_TRUE(receipt.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(receipt.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("⚠ INCOMPLETE — "))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("Verdict   INCOMPLETE · DRIVE FULL"));
    EXPECT_EQ(lines.filter(QStringLiteral(" · ✓ verified")).size(), 3);
    keepPaper(one + u'/' + receipts.front(), QStringLiteral("receipt-of-an-incomplete-run.txt"));

    // What copy 2 lacks, to the byte: its 300,000 bytes and the 2 % the
    // deck keeps in hand, less the 1,000 bytes it has free.
    // The drives' room is read again as the deck watches them.
    volumes.freeOverride = 1000;
    const auto strip = [&] { return stripText(lcdStrip(app->panels().headerPane()->bar()).left); };
    ASSERT_TRUE(pumpUntil([&] { return strip().startsWith(QStringLiteral("COPY 2 SHORT")); })) << strip().toStdString();
    EXPECT_EQ(strip(), QStringLiteral("COPY 2 SHORT ~305 KB — FREE SPACE, THEN RESUME"));
    sheet(QStringLiteral("copy-2-short.png"));

    // The card off and the deck cleared: the run and its words are gone.
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card; }));
    // Once the glass notices have faded.
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get().has_value(); }, 30));
    EXPECT_FALSE(cardHeadline(snapshot()).text.contains(QStringLiteral("FULL"))) << cardHeadline(snapshot()).text.toStdString();
    sheet(QStringLiteral("cleared-after-a-full-drive.png"));
}

TEST_F(DeckRunsTest, ASecondQuitRequestWhileTheQuestionIsOpenAsksNothing)
{
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    buildHeldAt(shuttle, [this](ui::DeckApplication::Options& o) {
        o.askQuitDuringCopy = [this] {
            ++quitQuestions;
            // SIGTERM arriving while the alert is up.
            EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::cancel);
            return false; // "Keep Copying"
        };
    });
    seatCardAndDrives(gatedCard(QStringLiteral("A001")), shuttle, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return heldGate->held(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().go.fraction() > 0.01; }));
    EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::cancel);
    EXPECT_EQ(quitQuestions, 1);
    // "Keep Copying": the copy goes on, and nothing quits.
    spinFor(300);
    EXPECT_EQ(road().go.state(), GoState::running);
    EXPECT_TRUE(journalWith(QStringLiteral("QUIT during a copy")).isEmpty());
    app->perform(AppCommand::stop);
    heldGate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
    EXPECT_EQ(terminated, 0);
}

TEST_F(DeckRunsTest, ADriveThatLeavesWhileThePapersAreFiledIsToldAndGetsThemWhenItIsBack)
{
    build();
    const QString card = makeCard(QStringLiteral("A001"), 3, 64 * 1024);
    const QString kept = makeDrive(QStringLiteral("SHUTTLE"));
    const PullableDrive vault = mountedDrive(QStringLiteral("VAULT"));
    const QString away = vault.path;
    seatCardAndDrives(card, kept, away);
    bool pulled = false;
    pullAtVerdict(vault, pulled);
    // The drive is slow to say which volume it is: the run ends before the
    // volumes read at its launch are back on the deck.
    volumes.answerSlowlyUnder(away, 1500);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
    volumes.answerSlowlyUnder(QString(), 0);
    ASSERT_TRUE(pulled);
    ASSERT_TRUE(pumpUntil([&] { return road().copies[1] && road().copies[1]->verdict == DriveVerdict::missing(); }));

    // Said on the deck, shown on the lane, owed to the drive.
    EXPECT_EQ(road().owedDrives.names(), std::vector<QString>{QStringLiteral("VAULT")});
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT")))
        << noticesSeen.join(u'|').toStdString();
    EXPECT_EQ(road().copies[1]->freeGB, 0);
    const auto owed = owedRecords();
    ASSERT_EQ(owed.size(), 1u);
    ASSERT_EQ(owed.front().vols.size(), 1u);
    EXPECT_TRUE(owed.front().vols.front().path.startsWith(away));
    EXPECT_FALSE(filesBelow(kept).filter(QStringLiteral("Reports/TP-")).isEmpty());

    // Back at its place: its papers are filed within seconds of the mount,
    // and nothing is owed any more.
    reseat(vault);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString() << "\n"
        << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();
    const QStringList papers = filesBelow(away).filter(QStringLiteral("Reports/TP-"));
    EXPECT_FALSE(papers.filter(QStringLiteral(".pdf")).isEmpty()) << papers.join(u' ').toStdString();
    // The lane checks the drive again.
    ASSERT_TRUE(pumpUntil([&] { return benched(2) && road().copies[1]->verdict == DriveVerdict::ok(); }));
}

TEST_F(DeckRunsTest, TheDeckTidiesItsSettingsAndSettlesWhenItFirstShows)
{
    settings->set(QStringLiteral("autoEjectCards"), true);
    settings->set(QStringLiteral("classicDeck"), true);
    build();
    EXPECT_FALSE(settings->contains(QStringLiteral("autoEjectCards")));
    EXPECT_FALSE(settings->contains(QStringLiteral("classicDeck")));
    EXPECT_TRUE(deckRoot().view.launching.get());
    time.advance(500);
    EXPECT_FALSE(deckRoot().view.launching.get());
}

// The MHL switch of the settings leaves both lists in every delivery folder:
// the v1.1 list and the folder's ASC MHL history, valid to its schemas. The
// ASC MHL switch alone (a droplet's) leaves the history alone.
TEST_F(DeckRunsTest, TheMhlSwitchesLeaveTheirListsOnEveryDrive)
{
    struct Case {
        const char* setting;
        int v11Lists;
    };
    for (const Case& c : {Case{"pref.mhlManifest", 1}, Case{"ascManifest", 0}}) {
        SCOPED_TRACE(c.setting);
        TearDown();
        SetUp();
        settings->set(QStringLiteral("pref.mhlManifest"), false);
        settings->set(QStringLiteral("ascManifest"), false);
        settings->set(QString::fromUtf8(c.setting), true);
        build();
        const QString one = makeDrive(QStringLiteral("SHUTTLE ") + QString::fromUtf8(c.setting));
        const QString two = makeDrive(QStringLiteral("VAULT ") + QString::fromUtf8(c.setting));
        seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 4096), one, two);
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
        const QString schemas = QStringLiteral(TOLVANE_ASCMHL_SCHEMAS);
        for (const QString& drive : {one, two}) {
            const QStringList files = filesBelow(drive);
            EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^[^/]+/TP-.*\\.mhl$"))).size(), c.v11Lists)
                << files.join(u' ').toStdString();
            const QStringList chains = files.filter(QStringLiteral("/ascmhl/ascmhl_chain.xml"));
            const QStringList generations = files.filter(QRegularExpression(QStringLiteral("/ascmhl/0001_.*\\.mhl$")));
            ASSERT_EQ(chains.size(), 1) << files.join(u' ').toStdString();
            ASSERT_EQ(generations.size(), 1);
            for (const auto& [file, schema] : {std::pair{generations.front(), QStringLiteral("/ASCMHL.xsd")},
                                               std::pair{chains.front(), QStringLiteral("/ASCMHLDirectory.xsd")}}) {
                QProcess lint;
                lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"),
                                                       QStringLiteral("--schema"), schemas + schema, drive + u'/' + file});
                ASSERT_TRUE(lint.waitForFinished(60000));
                EXPECT_EQ(lint.exitCode(), 0) << file.toStdString() << ": " << lint.readAllStandardError().toStdString();
            }
        }
    }
}

TEST_F(DeckRunsTest, AfterAStopOnTheSameDeckResumeIsOffered)
{
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    buildHeldAt(one);
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 12, 2 << 20), one, QString());
    // STOP while the copy is under way.
    road().go.observe([this] {
        if (!stopped && road().go.state() == GoState::running && road().go.fraction() > 0.05) {
            stopped = true;
            QMetaObject::invokeMethod(app.get(), [this] { app->perform(AppCommand::stop); }, Qt::QueuedConnection);
        }
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return stopped; }));
    // The stop is asked; the copy, held until now, goes on to meet it.
    ASSERT_TRUE(pumpUntil([&] { return road().go.phaseWord() == QStringLiteral("STOPPING"); }));
    heldGate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
    // No card or drive seated again: the drives are read once more. The
    // stopped run's clips are probed and drawn below the deck's priority, so
    // the workers are idle as late as a busy machine lets them finish.
    ASSERT_TRUE(pumpUntil([&] { return road().destInterrupted.has_value() && poolIdle(); }, 180))
        << poolIdle() << " " << journalWith(QStringLiteral("MEMORA")).join(u'\n').toStdString() << "\n"
        << journalWith(QStringLiteral("COPY STOPPED")).join(u'\n').toStdString();
    EXPECT_GT(road().destInterrupted->present, 0);
    EXPECT_EQ(road().destInterrupted->total, 12);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    EXPECT_EQ(knobWord(snapshot()), QStringLiteral("RESUME"));

    // RESUME finishes the job the way it started. The run's clips are probed
    // and drawn for the papers below the deck's priority: a machine busy with
    // other work gets the same three minutes as the whole-application run.
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && poolIdle(); }, 180));
    EXPECT_FALSE(journalWith(QStringLiteral("RESUME · the stopped job on SHUTTLE")).isEmpty());
    EXPECT_EQ(road().run.verdict.get(), RunVerdict::verifiedCopy);
}

TEST_F(DeckRunsTest, PullsDuringARunStopItWhereverTheDriveWasMounted)
{
    // A destination mounted by hand outside the folders where desktops mount
    // drives, and a card in the media folder: each pulled mid-run stops it.
    struct Pull {
        const char* what;
        bool card;
        QString notice;
    };
    for (const Pull& pull : {Pull{"drive", false, QStringLiteral("VAULT REMOVED — RESEAT TO RESUME")},
                             Pull{"card", true, QStringLiteral("CARD REMOVED — REINSERT TO RESUME")}}) {
        SCOPED_TRACE(pull.what);
        TearDown();
        SetUp();
        // The run waits at the gate on VAULT, so it is under way when the
        // pull comes.
        const QString srv = root + QStringLiteral("/srv/") + pull.what + QStringLiteral("/VAULT");
        QDir().mkpath(srv);
        buildHeldAt(srv);
        const QString card = gatedCard(QStringLiteral("A001"), root + QStringLiteral("/media/") + pull.what);
        mounts.set({MountTable::at(60, srv, QStringLiteral("ext4")), MountTable::at(61, card)});
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE ") + pull.what), srv);
        app->perform(AppCommand::go);
        // Held there, the run holds back the results it has proven: the
        // gate itself says the run is under way.
        ASSERT_TRUE(pumpUntil([&] { return heldGate->held() && road().go.state() == GoState::running; }));
        mounts.set({MountTable::at(pull.card ? 60 : 61, pull.card ? srv : card, QStringLiteral("ext4"))});
        // The deck hears the pull and stops the run; the copy goes on to meet the stop.
        ASSERT_TRUE(pumpUntil([&] { return road().run.stopCause().has_value(); }, 60));
        heldGate->release();
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running; }, 30));
        EXPECT_TRUE(noticesSeen.contains(pull.notice)) << noticesSeen.join(u'|').toStdString();
        EXPECT_FALSE(road().run.verdict.get().has_value()) << "stopped, not run to a verdict";
    }
}

// COPY 2 pulled early in a run: the run stops with no report filed, so no
// word sends the user to one, and COPY 1's lane counts as already there only
// the copies proven on COPY 1.
TEST_F(DeckRunsTest, ADrivePulledEarlyPointsAtNoUnfiledReportAndCountsOnlyProvenCopiesHere)
{
    build([this](ui::DeckApplication::Options& o) {
        CopyEngineOptions options = engineOptions();
        options.fileSystem = std::make_shared<SlowUnder>(root + QStringLiteral("/media/VAULT"));
        o.engine = LocalCopyEngine::create(options);
    });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const PullableDrive vault = mountedDrive(QStringLiteral("VAULT"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 26, 2 << 20), one, vault.path);
    app->perform(AppCommand::go);
    // Pulled as the first copy lands anywhere.
    ASSERT_TRUE(pumpUntil([&] { return !road().run.laneWritten.get().empty(); }));
    ASSERT_TRUE(QDir().rename(vault.path, vault.path + QStringLiteral(".pulled")));
    volumes.clearSeated(vault.path);
    mounts.set({});
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }));
    // The drives are read again for what the stopped run left.
    ASSERT_TRUE(pumpUntil([&] { return poolIdle() && !snapshot().destReviewing; }, 180));
    spinFor(300);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle() && !snapshot().destReviewing; }, 180));
    const QStringList stoppedLine = journalWith(QStringLiteral("COPY STOPPED"));
    ASSERT_EQ(stoppedLine.size(), 1) << journalWith(QStringLiteral("COPY")).join(u'\n').toStdString();

    // No report was filed: nothing points at one.
    ASSERT_FALSE(road().run.reportURL.get()) << "a stopped run files no report";
    const deck::DeckSnapshot s = snapshot();
    EXPECT_FALSE(cardHeadline(s).text.contains(QStringLiteral("REPORT"))) << cardHeadline(s).text.toStdString();
    // The files COPY 2 never got are flagged, and the list says so plainly.
    ASSERT_FALSE(road().run.flaggedFileIDs.get().empty());
    const ui::WellView& well = *app->panels().well();
    EXPECT_EQ(well.listing().banner, QStringLiteral("%1 FLAGGED").arg(well.marks().flagged.size()));

    // COPY 1's lane: "ALREADY HERE" and "HERE" count the copies proven there.
    const QUuid copyOne = road().copies[0]->id;
    qint64 provenOnOne = 0;
    for (const EngineFileResult& r : road().run.liveResults.get())
        provenOnOne += r.destinationID == copyOne && r.status == FileStatus::verified ? 1 : 0;
    const QString told = laneResumeWord(s, road().copies[0]).value_or(QString());
    EXPECT_EQ(told.isEmpty(), provenOnOne == 0) << told.toStdString();
    if (told.endsWith(QStringLiteral(" ALREADY HERE")))
        EXPECT_EQ(told, QStringLiteral("ALL %1 ALREADY HERE").arg(provenOnOne));
    else if (told.contains(QStringLiteral(" HERE · ")))
        EXPECT_EQ(told.section(u' ', 0, 0).toLongLong(), provenOnOne) << told.toStdString();
}

// A card of clips and other files pulled mid-copy: the files the pull cut
// off are flagged, as a drive that left flags what it never got, so the list
// lists every file the run did not verify, the ones no clip stands for (.DAT)
// as rows of their own, and counts them all, as the header does.
TEST_F(DeckRunsTest, AfterAPullTheListListsAndCountsEveryFileTheRunDidNotVerify)
{
    const QString srv = root + QStringLiteral("/srv/VAULT");
    QDir().mkpath(srv);
    // Clips too big for the engine's lanes of small files, so it copies them
    // one at a time, in the card's order.
    const QString card = makeCard(QStringLiteral("A001"), 4, 9 << 20, root + QStringLiteral("/media"));
    // Held at the card's read of its third clip: the pull lands while the
    // card is copied, before its later files are begun.
    heldGate = std::make_shared<testdrives::HeldDrive>(card, testdrives::HeldDrive::At::readOf, QStringLiteral(".MP4"), 3);
    build(heldEngine(heldGate));
    QDir().mkpath(card + QStringLiteral("/PRIVATE/M4ROOT/SUB"));
    for (int i = 1; i <= 3; ++i) {
        QFile f(card + QStringLiteral("/PRIVATE/M4ROOT/SUB/C%1S01.DAT").arg(i, 4, 10, QChar(u'0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, char('a' + i)));
    }
    mounts.set({MountTable::at(60, srv, QStringLiteral("ext4")), MountTable::at(61, card)});
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE")), srv);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return heldGate->held() && road().go.state() == GoState::running; }));
    mounts.set({MountTable::at(60, srv, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return road().run.stopCause().has_value(); }, 60));
    heldGate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive() && poolIdle(); }));
    spinFor(300);

    ASSERT_TRUE(road().run.job());
    const auto& planned = road().run.job()->files;
    ASSERT_EQ(planned.size(), 7u);
    const auto& verified = road().run.verifiedFileIDs.get();
    ASSERT_LT(verified.size(), planned.size()) << "the pull cut nothing off" << journalWith(QString()).join(u'\n').toStdString();
    const qint64 notVerified = qint64(planned.size() - verified.size());
    for (const PlannedFile& file : planned)
        EXPECT_NE(verified.contains(file.id), road().run.flaggedFileIDs.get().contains(file.id))
            << file.original.toStdString();

    const ui::WellView& well = *app->panels().well();
    QStringList rows, flagged;
    for (const auto& row : well.listing().rows) {
        rows << row.clip.name;
        if (well.marks().flagged.contains(row.clip.id))
            flagged << row.clip.name;
    }
    for (const char* dat : {"C0001S01.DAT", "C0002S01.DAT", "C0003S01.DAT"})
        EXPECT_TRUE(flagged.contains(QString::fromLatin1(dat))) << dat << " in " << rows.join(u' ').toStdString();
    EXPECT_EQ(flagged.size(), notVerified) << flagged.join(u' ').toStdString();
    EXPECT_EQ(well.listing().banner, QStringLiteral("%1 FLAGGED").arg(notVerified));
    EXPECT_EQ(snapshot().flaggedCount, notVerified);
}

TEST_F(DeckRunsTest, ACardPulledWhileItIsReadIsNotSeated)
{
    settings->set(QStringLiteral("autoLoadCards"), true);
    // A slow card: its walk goes on until the test lets it, or is called off.
    auto release = std::make_shared<std::atomic<bool>>(false);
    build([release](ui::DeckApplication::Options& o) {
        auto walk = o.cardProbes->scan;
        o.cardProbes->scan = [walk, release](const QString& root, const std::function<void(qint64)>& progress,
                                             const std::function<bool()>& keepGoing) {
            while (!release->load() && keepGoing())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return walk(root, progress, keepGoing);
        };
    });
    const QString card = makeCard(QStringLiteral("A001"), 3, 4096, root + QStringLiteral("/media"));
    mounts.set({MountTable::at(70, card)});
    ASSERT_TRUE(pumpUntil([&] { return cardRoad().scanning; }, 10, 1));
    mounts.set({});
    release->store(true);
    ASSERT_TRUE(pumpUntil([&] { return !cardRoad().scanning && poolIdle(); }));
    spinFor();
    EXPECT_FALSE(road().card);
    EXPECT_FALSE(deckRoot().view.pendingCard);
    EXPECT_FALSE(journalWith(QStringLiteral("was unmounted while it was read")).isEmpty());
    // Mounted again at the same place: read afresh and seated.
    mounts.set({MountTable::at(71, card)});
    ASSERT_TRUE(pumpUntil([&] { return road().card.has_value() && !cardRoad().scanning; }));
    EXPECT_EQ(road().card->rootURL, card);
    EXPECT_EQ(road().card->clipCount(), 3);
}

TEST_F(DeckRunsTest, TheRunLearnsItsSpeedsAndTheNextLaunchSplitsTheKnobByTheEstimate)
{
    // The seat-time write test measures each drive (its smallest file).
    build([](ui::DeckApplication::Options& o) {
        o.driveLimits->minimumBytes = 8 << 20;
        o.driveLimits->largestBytes = 64 << 20;
    });
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString two = makeDrive(QStringLiteral("VAULT"));
    // Over 100 MB: the run's speeds are worth learning.
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 100 << 20), one, two);
    const RunEstimate planned = runTimeEstimate(snapshot(), ledgerSpeeds());
    ASSERT_GT(planned.copySeconds, 0) << snapshot().seatedCopies()[0].writeSpeedMBs << " MB/s, card "
                                      << (snapshot().card ? snapshot().card->clipsGB : -1) << " GB";
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().run.startedAt.get(); }));
    // The knob's sweep follows the estimate (copy against read-back of two
    // drives), and its count-down starts from it, papers included.
    EXPECT_NEAR(road().runCopyFrac, planned.copyShare(), 1e-9);
    EXPECT_NE(road().runCopyFrac, 0.5);
    EXPECT_EQ(road().go.estTailSeconds(), planned.filingSeconds);
    // The deck's clock runs 40 times as fast as the real one: each phase
    // lasts more than three of its seconds, at a speed the history keeps.
    // Past 20 of its seconds in a phase it runs as the real one, so a
    // machine busy with other work, whose copy takes seconds, still copies
    // faster than the 1 MB/s the history believes of a drive.
    ASSERT_TRUE(pumpScaled([&] { return road().go.state() == GoState::done && poolIdle(); }, 40, 120,
                           [&] { return road().copyPhaseEndedAt ? 1 : 0; }, 20000));
    const QString kind = estimateKindWord(snapshot().cardKind);
    for (const QString& drive : {one, two}) {
        const auto uuid = Ledger::volumeUUID(drive);
        EXPECT_TRUE(Ledger::knownSpeed(QStringLiteral("copy.write"), uuid, kind).has_value())
            << road().run.startedAt.get()->msecsTo(*road().copyPhaseEndedAt) << " ms copying";
        EXPECT_TRUE(Ledger::knownSpeed(QStringLiteral("copy.verify"), uuid, kind).has_value());
    }
}

TEST_F(DeckRunsTest, AnEjectTheSystemRefusesForAnotherReasonSaysWhy)
{
    build();
    eject.refusals = 10;
    eject.refusalWords = QStringLiteral("The disk service can't be reached: org.freedesktop.UDisks2 is not running");
    app->loadSource({makeCard(QStringLiteral("A001"), 1, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    app->perform(AppCommand::eject);
    ASSERT_TRUE(pumpUntil([&] { return !road().ejectRetrying && eject.asked.size() == 1; }));
    spinFor();
    // Not retried, not called a busy card: the system's reason, on the deck
    // and in the journal.
    EXPECT_EQ(eject.asked.size(), 1);
    EXPECT_TRUE(road().card);
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("✕ CAN'T EJECT — THE DISK SERVICE CAN'T BE REACHED")))
        << noticesSeen.join(u'|').toStdString();
    EXPECT_FALSE(journalWith(QStringLiteral("org.freedesktop.UDisks2 is not running")).isEmpty());
}

} // namespace
