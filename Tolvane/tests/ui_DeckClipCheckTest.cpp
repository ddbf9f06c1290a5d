// The clip check after a run on the application's own composition. The one
// stand-in is the check's reading of the clips (an outside service: the
// FFmpeg programs on the drives), held open by the test so what the deck,
// the owed-paper record, the papers, STOP and the quit guard do while it
// runs can be seen. The real check reads camera clips in the last two
// cases, and in the whole-application case.
#include "DeckAppFixture.h"
#include "app/deck/DeckWords.h"
#include "clipcheck/Screening.h"
#include "clipcheck/ScreeningSchedule.h"
#include "foundation/ProcessRunner.h"
#include "proofs/PendingPaper.h"
#include "recognition/FFmpegTools.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/Windows.h"

#include "ClipMaking.h"

#include <QDialog>
#include <QImage>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>

namespace tolvane::app::testapp {
namespace {

// Reads nothing: answers the first clip at once, then waits for the test
// (or a stop) before it answers with one fault on that clip.
class HeldClipCheck final : public ClipCheck {
public:
    bool checks() const override { return true; }
    bool canCheck(const QString&, FileRole role) const override { return role == FileRole::video; }
    ScreeningReport run(const ClipCheckOrder& order) override
    {
        {
            std::lock_guard lock(m_);
            orders.push_back(order);
        }
        const QString first = order.files.empty() ? QString() : Screening::clipKey(order.files.front());
        if (order.onClip && !first.isEmpty())
            order.onClip(first, {});
        if (order.progress)
            order.progress(1, qint64(order.files.size()));
        running = true;
        while (!released && !order.stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running = false;
        ScreeningReport report;
        report.checked = qint64(order.files.size());
        if (order.deep) {
            report.decodeTargets = qint64(order.files.size());
            report.decoded = order.stop.stop_requested() ? 1 : report.decodeTargets;
            if (order.stop.stop_requested())
                report.stoppedAt = 1;
        }
        if (!order.files.empty()) {
            ScreeningFinding fault;
            fault.name = order.files.back().savedAs;
            fault.note = QStringLiteral("won't decode past 00:01 — the picture breaks there");
            fault.isFault = true;
            fault.key = Screening::clipKey(order.files.back());
            fault.sourceURL = order.files.back().sourceURL;
            report.findings.push_back(fault);
        }
        return report;
    }
    ScreeningReport openOnly(const std::vector<ReportFile>&) override { return {}; }
    ScanwiseActivity& activity() override { return activity_; }
    void stopAll() override { ++stops; }

    std::vector<ClipCheckOrder> ordersSoFar()
    {
        std::lock_guard lock(m_);
        return orders;
    }
    std::atomic<bool> released{false};
    std::atomic<bool> running{false};
    std::atomic<int> stops{0};

private:
    std::mutex m_;
    std::vector<ClipCheckOrder> orders;
    ScanwiseActivity activity_;
};

class DeckClipCheckTest : public DeckAppTest {
protected:
    void buildWithCheck(bool scanwise)
    {
        build([this](ui::DeckApplication::Options& o) { o.clipCheck = &check; });
        settings->set(QStringLiteral("scanwise"), scanwise);
        settings->set(QStringLiteral("reportMode"), QStringLiteral("html"));
    }
    // The check a person runs: the FFmpeg programs it finds read the copies.
    void buildWithTheRealCheck()
    {
        build();
        settings->set(QStringLiteral("scanwise"), true);
        settings->set(QStringLiteral("reportMode"), QStringLiteral("html"));
    }
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
    QString reportPage(const QString& drive)
    {
        for (const QString& rel : filesBelow(drive))
            if (rel.contains(QStringLiteral("Reports/")) && rel.endsWith(QStringLiteral(".html"))) {
                QFile page(drive + u'/' + rel);
                if (page.open(QIODevice::ReadOnly))
                    return QString::fromUtf8(page.readAll());
            }
        return {};
    }
    // The plain-text record filed beside the report page (the receipt is
    // another paper).
    QString textRecord(const QString& drive)
    {
        for (const QString& rel : filesBelow(drive))
            if (rel.contains(QStringLiteral("Reports/TP-")) && rel.endsWith(QStringLiteral(".txt"))
                && !rel.endsWith(QStringLiteral(" Receipt.txt"))) {
                QFile record(drive + u'/' + rel);
                if (record.open(QIODevice::ReadOnly))
                    return QString::fromUtf8(record.readAll());
            }
        return {};
    }
    HeldClipCheck check;
};

// Scanwise on with papers asked for: the check reads the delivered copies
// first, the deck shows its progress, the owed record keeps every finished
// clip (a quit loses none), and the papers wait and then carry the finding.
TEST_F(DeckClipCheckTest, ScanwiseChecksTheCopiesBeforeThePapersWhichCarryIt)
{
    buildWithCheck(true);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load(); }));
    const ClipCheckOrder order = check.ordersSoFar().front();
    EXPECT_TRUE(order.deep);
    ASSERT_EQ(order.files.size(), 3u);
    for (const ReportFile& file : order.files)
        EXPECT_TRUE(file.landedURL && file.landedURL->startsWith(one + u'/')) << "read from the drive, not the card";

    // While it runs: no papers yet, the read and its progress on the deck,
    // the record owed with the first clip done.
    ASSERT_TRUE(pumpUntil([&] { return snapshot().scanwiseProgress.has_value(); }));
    EXPECT_EQ(snapshot().scanwiseProgress, (deck::Count{1, 3}));
    EXPECT_EQ(snapshot().scanwise.count, 1);
    EXPECT_TRUE(deck::runStatusLine(snapshot()).text.startsWith(QStringLiteral("SCANWISE · EVERY FRAME · 1 OF 3")))
        << qPrintable(deck::runStatusLine(snapshot()).text);
    EXPECT_TRUE(reportPage(one).isEmpty());
    EXPECT_FALSE(road().run.papersFiled.get());
    std::vector<PendingPaper> owed = owedRecords();
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_TRUE(owed[0].decode);
    EXPECT_EQ(owed[0].qcOwed, true);
    EXPECT_EQ(owed[0].done.size(), 1u);

    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && owedRecords().empty() && snapshot().scanwise.count == 0; }));
    ASSERT_TRUE(road().run.screening.get());
    EXPECT_EQ(road().run.screening.get()->findings.size(), 1u);
    EXPECT_FALSE(snapshot().scanwiseProgress.has_value());
    const QString page = reportPage(one);
    EXPECT_TRUE(page.contains(QStringLiteral("the picture breaks there"))) << qPrintable(page.left(400));
    const QStringList summary = journalWith(QStringLiteral("QC · "));
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].contains(QStringLiteral(" · Scanwise "))) << qPrintable(summary[0]);
    EXPECT_TRUE(summary[0].contains(QStringLiteral("won't decode past 00:01"))) << qPrintable(summary[0]);
    EXPECT_TRUE(journalWith(QStringLiteral("CLIP REPORT off")).isEmpty());
}

// Scanwise off: the papers are filed at once and say the check is still to
// come; the quick check follows and reaches the journal and the history.
TEST_F(DeckClipCheckTest, WithoutScanwiseThePapersComeFirstAndTheQuickCheckFollows)
{
    buildWithCheck(false);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load(); }));
    EXPECT_FALSE(check.ordersSoFar().front().deep);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get(); }));
    EXPECT_FALSE(reportPage(one).isEmpty());
    EXPECT_FALSE(reportPage(one).contains(QStringLiteral("the picture breaks there")));
    ASSERT_EQ(owedRecords().size(), 1u) << "the check is still owed";

    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && snapshot().scanwise.count == 0; }));
    const QStringList summary = journalWith(QStringLiteral("QC · "));
    ASSERT_EQ(summary.size(), 1);
    EXPECT_FALSE(summary[0].contains(QStringLiteral(" · Scanwise ")));
    EXPECT_EQ(journalWith(QStringLiteral("CLIP REPORT off")),
              QStringList{QStringLiteral("CLIP REPORT off — SCANWISE was not lit — the journal and the Memora carry "
                                         "QC's findings")});
}

// The well's QC line sends a person to where the check's findings are: the
// report when the papers carry the check (Scanwise lit, papers on), else the
// journal and the Memora, as the journal's closing words say.
TEST_F(DeckClipCheckTest, TheWellsQcLinePointsToWhereTheFindingsAre)
{
    struct Case {
        const char* what;
        bool scanwise;
        bool papers;
        const char* line;
    };
    const Case cases[] = {
        {"Scanwise, papers on", true, true, "QC · 1 CLIP MAY HAVE ISSUES — SEE THE REPORT"},
        {"QC, papers on", false, true, "QC · 1 CLIP MAY HAVE ISSUES — SEE THE JOURNAL AND THE MEMORA"},
        {"Scanwise, papers off", true, false, "QC · 1 CLIP MAY HAVE ISSUES — SEE THE JOURNAL AND THE MEMORA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        check.released = true;
        buildWithCheck(c.scanwise);
        settings->set(QStringLiteral("reportingOn"), c.papers);
        const QString one = makeDrive(QStringLiteral("SHUTTLE"));
        seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 1 << 20), one, QString());
        const qsizetype closedBefore = journalWith(QStringLiteral("CLIP REPORT off")).size();
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().run.screening.get() && owedRecords().empty() && poolIdle(); }));
        const ui::WellView& well = *app->panels().well();
        ASSERT_TRUE(pumpUntil([&] { return well.listing().banner == QString::fromUtf8(c.line); }))
            << well.listing().banner.toStdString();
        EXPECT_EQ(journalWith(QStringLiteral("CLIP REPORT off")).size() - closedBefore, c.scanwise && c.papers ? 0 : 1);
    }
}

// Both drives pulled as the run reaches its verdict: no copy is left to
// read, and the journal says the clips were not checked, never that the
// check found no issues; the card history keeps no check of them either.
TEST_F(DeckClipCheckTest, WithEveryDriveAwayTheJournalSaysNothingWasChecked)
{
    buildWithTheRealCheck();
    settings->set(QStringLiteral("scanwise"), false);
    QStringList paths;
    std::vector<MountEntry> table;
    for (const auto& [name, id] : {std::pair{"SHUTTLE", 50}, std::pair{"VAULT", 52}}) {
        const QString path = root + QStringLiteral("/media/") + QString::fromLatin1(name);
        QDir().mkpath(path);
        volumes.setSeated(path, {path, QStringLiteral("/dev/sdz%1").arg(id), QStringLiteral("5E2A-77C%1").arg(id)});
        table.push_back(MountTable::at(id, path, QStringLiteral("exfat")));
        paths << path;
    }
    mounts.set(table);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 64 * 1024), paths[0], paths[1]);
    bool pulled = false;
    road().run.verdict.observe([&] {
        if (pulled || !road().run.verdict.get())
            return;
        pulled = true;
        for (const QString& path : paths) {
            EXPECT_TRUE(QDir().rename(path, path + QStringLiteral(".pulled")));
            volumes.clearSeated(path);
        }
        mounts.set({});
    });
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return pulled && road().run.screening.get() && poolIdle(); }));
    const QStringList said = journalWith(QStringLiteral("QC · "));
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_EQ(said.front(), QStringLiteral("QC · NOT CHECKED — NO COPY COULD BE READ · every drive that holds one is away"));
    EXPECT_TRUE(journalWith(QStringLiteral("NO ISSUES")).isEmpty());
    EXPECT_EQ(history->clipChecks.load(), 0);
}

// STOP after the run ends the check; the papers still file what it got
// through and say where it stopped.
TEST_F(DeckClipCheckTest, StopAfterTheRunEndsTheCheckAndThePapersSayWhereItStopped)
{
    buildWithCheck(true);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load(); }));
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && owedRecords().empty(); }));
    ASSERT_TRUE(road().run.screening.get());
    EXPECT_EQ(road().run.screening.get()->stoppedAt, 1);
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("SCANWISE STOPPED"))) << qPrintable(noticesSeen.join(u'|'));
    EXPECT_EQ(journalWith(QStringLiteral("SCANWISE · stopped by STOP")).size(), 1);
    EXPECT_FALSE(reportPage(one).isEmpty());
}

// A quit while a check runs asks first, stops the check, quits once it has
// ended, and ends every decoder child on the way out.
TEST_F(DeckClipCheckTest, QuitDuringACheckAsksStopsItAndQuitsWhenItHasEnded)
{
    buildWithCheck(true);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load(); }));
    quitAnswer = true; // "Stop and Quit"
    EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::later);
    EXPECT_EQ(checksAtQuit, 1);
    ASSERT_TRUE(pumpUntil([&] { return terminated > 0; }, 30));
    EXPECT_FALSE(check.running.load());
    app->willTerminate();
    EXPECT_EQ(check.stops.load(), 1);
}

// A new card copied to the drive an earlier card's check still reads: the
// copy holds the check (every decode pauses on the gate) for as long as it
// writes, and lets it go when it is done.
TEST_F(DeckClipCheckTest, ACopyToTheDriveACheckReadsHoldsTheCheckUntilItIsDone)
{
    buildWithCheck(true);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load(); }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done; }));
    EXPECT_FALSE(ScreeningGate::isHeld());

    bool heldWhileCopying = false;
    app->loadSource({makeCard(QStringLiteral("A002"), 3, 24 << 20)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == u"A002" && !cardRoad().scanning; }));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] {
        if (road().go.state() == GoState::running && ScreeningGate::isHeld())
            heldWhileCopying = true;
        return road().go.state() == GoState::done;
    }));
    EXPECT_TRUE(heldWhileCopying) << journalWith(QStringLiteral("SCANWISE")).join(u'\n').toStdString();
    EXPECT_FALSE(ScreeningGate::isHeld());
    EXPECT_FALSE(journalWith(QStringLiteral("SCANWISE waits for the copy")).isEmpty());
    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return snapshot().scanwise.count == 0 && owedRecords().empty(); }));
}

// A drive that missed its papers and comes back while the check still
// reads gets them once the check lets go of the run's record, without
// waiting for another mount.
TEST_F(DeckClipCheckTest, ADriveBackWhileTheCheckRunsGetsItsPapersWhenTheCheckEnds)
{
    buildWithCheck(false);
    const QString kept = makeDrive(QStringLiteral("SHUTTLE"));
    const PullableDrive vault = mountedDrive(QStringLiteral("VAULT"));
    const QString away = vault.path;
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 64 * 1024), kept, away);
    bool pulled = false;
    pullAtVerdict(vault, pulled);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load() && road().run.papersFiled.get(); }));
    ASSERT_EQ(road().owedDrives.names(), std::vector<QString>{QStringLiteral("VAULT")});

    // Back while the check still reads: the record is the run's own, so
    // nothing is filed yet.
    reseat(vault);
    spinFor(1500);
    EXPECT_TRUE(filesBelow(away).filter(QStringLiteral("Reports/TP-")).isEmpty());

    // The papers' pictures are drawn below the deck's priority: a machine
    // busy with other work files them as late as it leaves room to.
    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty(); }, 180))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    EXPECT_FALSE(filesBelow(away).filter(QStringLiteral("Reports/TP-")).isEmpty());
}

// Camera clips only ffmpeg reads, whole, overwritten 60 % in and cut in
// half, go to a drive with Scanwise on: the real check reads every one from
// the drive (the transport stream cut in half is called cut when it opens,
// the others are decoded), and the papers name each damaged clip and the
// place its picture breaks, within a second of its damage, while the whole
// ones carry no note.
TEST_F(DeckClipCheckTest, ThePapersNameWhereEachDamagedCameraClipBreaks)
{
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    using testsupport::ClipDamage;
    struct Clip {
        QString name;
        std::optional<ClipDamage> damage;
    };
    std::vector<Clip> clips;
    const QString card = root + QStringLiteral("/cards/A001");
    QDir().mkpath(card + QStringLiteral("/CLIPS"));
    for (const QString& extension : {QStringLiteral("MTS"), QStringLiteral("MXF")}) {
        const QString whole = root + QStringLiteral("/camera.") + extension.toLower();
        ASSERT_TRUE(testsupport::makeCameraClip(whole));
        for (const auto& [word, damage] : {std::pair{"WHOLE", std::optional<ClipDamage>{}},
                                           std::pair{"OVERWRITTEN", std::optional{ClipDamage::overwritten}},
                                           std::pair{"CUT", std::optional{ClipDamage::cutInHalf}}}) {
            const Clip clip{QString::fromLatin1(word) + u'.' + extension, damage};
            const QString onCard = card + QStringLiteral("/CLIPS/") + clip.name;
            ASSERT_TRUE(damage ? testsupport::damageCameraClip(whole, onCard, *damage) : QFile::copy(whole, onCard));
            clips.push_back(clip);
        }
    }
    buildWithTheRealCheck();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(card, one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && owedRecords().empty(); }));
    ASSERT_TRUE(road().run.screening.get());
    const ScreeningReport report = *road().run.screening.get();
    // The transport stream cut in half ends inside a packet: opening it
    // already says where it was cut, so it is not decoded.
    EXPECT_EQ(report.decoded, 5);
    const QString record = textRecord(one);
    ASSERT_FALSE(record.isEmpty());
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name.toStdString());
        std::vector<ScreeningFinding> own;
        for (const ScreeningFinding& f : report.findings)
            if (f.key && f.key->section(QChar(0x1F), 0, 0).endsWith(clip.name))
                own.push_back(f);
        if (!clip.damage) {
            EXPECT_TRUE(own.empty()) << own.front().note.toStdString();
            continue;
        }
        std::optional<int> breaks;
        for (const ScreeningFinding& f : own) {
            EXPECT_TRUE(record.contains(QStringLiteral("  Q ") + f.name + QStringLiteral(" · ") + f.note))
                << "not on the papers: " << f.note.toStdString();
            if (const auto at = testsupport::breakSecondsIn(f.note); at && f.isFault)
                breaks = at;
        }
        ASSERT_TRUE(breaks) << "the damaged clip plays";
        EXPECT_LE(std::abs(*breaks - testsupport::damagedAtSeconds(*clip.damage)), 1.0) << "breaks at " << *breaks;
    }
}

// Camera transport streams cut 70 % and 90 % in, each ending inside a
// packet (188 bytes, or 192 with a time code), every frame of which still
// decodes: with Scanwise off and on, the real check calls each one cut at the
// time it reaches, the well marks its row and its QC line counts it, the
// journal (and with Scanwise the papers) name it; the whole ones are clean.
TEST_F(DeckClipCheckTest, ATransportStreamCutInsideAPacketIsCalledCutByQcAndScanwise)
{
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Clip {
        QString name;
        qint64 packet;
        std::optional<double> cutAt;
    };
    const std::vector<Clip> clips{{QStringLiteral("WHOLE.MTS"), 188, std::nullopt},
                                  {QStringLiteral("CUT70.MTS"), 188, 0.7},
                                  {QStringLiteral("CUT90.MTS"), 188, 0.9},
                                  {QStringLiteral("WHOLE.M2TS"), 192, std::nullopt},
                                  {QStringLiteral("CUT70.M2TS"), 192, 0.7}};
    QDir().mkpath(root + QStringLiteral("/made"));
    const QString mts = root + QStringLiteral("/made/camera.mts"), m2ts = root + QStringLiteral("/made/camera.m2ts");
    ASSERT_TRUE(testsupport::makeTransportClip(mts));
    ASSERT_TRUE(testsupport::makeTransportClip(m2ts));
    for (const bool scanwise : {false, true}) {
        SCOPED_TRACE(scanwise ? "Scanwise" : "QC");
        TearDown();
        SetUp();
        const QString card = root + (scanwise ? QStringLiteral("/cards/B001") : QStringLiteral("/cards/A001"));
        QDir().mkpath(card + QStringLiteral("/CLIPS"));
        for (const Clip& clip : clips) {
            const QString whole = clip.packet == 192 ? m2ts : mts;
            const QString onCard = card + QStringLiteral("/CLIPS/") + clip.name;
            ASSERT_TRUE(clip.cutAt ? testsupport::cutInsideAPacket(whole, onCard, *clip.cutAt, clip.packet, 37)
                                   : QFile::copy(whole, onCard));
            ASSERT_EQ(QFileInfo(onCard).size() % clip.packet != 0, clip.cutAt.has_value());
        }
        buildWithTheRealCheck();
        settings->set(QStringLiteral("scanwise"), scanwise);
        const QString one = makeDrive(scanwise ? QStringLiteral("SHUTTLE_B") : QStringLiteral("SHUTTLE_A"));
        seatCardAndDrives(card, one, QString());
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().run.screening.get() && owedRecords().empty() && poolIdle(); }));
        const ScreeningReport report = *road().run.screening.get();
        EXPECT_EQ(report.summaryLine(), QStringLiteral("3 MAY HAVE ISSUES"));

        const QString line = QStringLiteral("QC · 3 CLIPS MAY HAVE ISSUES — SEE ")
            + (scanwise ? QStringLiteral("THE REPORT") : QStringLiteral("THE JOURNAL AND THE MEMORA"));
        const ui::WellView& well = *app->panels().well();
        ASSERT_TRUE(pumpUntil([&] { return well.listing().banner == line; })) << well.listing().banner.toStdString();
        // The journal runs on across both rounds: this round's line is its last.
        const QStringList summary = journalWith(QStringLiteral("QC · 3 MAY HAVE ISSUES"));
        ASSERT_EQ(summary.size(), scanwise ? 2 : 1) << journalWith(QStringLiteral("QC · ")).join(u'\n').toStdString();
        EXPECT_EQ(summary.back().contains(QStringLiteral(" · Scanwise ")), scanwise);
        const QString record = textRecord(one);
        for (const Clip& clip : clips) {
            SCOPED_TRACE(clip.name.toStdString());
            const MediaClip* row = nullptr;
            for (const MediaClip& c : road().card->clips)
                if (c.name == clip.name)
                    row = &c;
            ASSERT_TRUE(row);
            EXPECT_EQ(well.marks().clipCheck.contains(row->id), clip.cutAt.has_value());
            std::optional<ScreeningFinding> own;
            for (const ScreeningFinding& f : report.findings)
                if (f.key && f.key->section(QChar(0x1F), 0, 0).endsWith(clip.name))
                    own = f;
            if (!clip.cutAt) {
                EXPECT_FALSE(own) << own->note.toStdString();
                continue;
            }
            ASSERT_TRUE(own);
            EXPECT_TRUE(own->isFault);
            EXPECT_TRUE(own->note.startsWith(QStringLiteral("cut short at "))) << own->note.toStdString();
            const auto at = testsupport::breakSecondsIn(own->note);
            ASSERT_TRUE(at) << own->note.toStdString();
            EXPECT_LE(std::abs(*at - *clip.cutAt * testsupport::cameraClipSeconds), 1.0) << own->note.toStdString();
            EXPECT_TRUE(summary.back().contains(clip.name) && summary.back().contains(own->note))
                << summary.back().toStdString();
            EXPECT_EQ(record.contains(QStringLiteral("  Q ") + own->name + QStringLiteral(" · ") + own->note), scanwise)
                << record.left(1500).toStdString();
        }
    }
}

// A card of stills and clips, Scanwise stopped before it decoded a clip:
// the papers and the journal count the clips and the stills apart and say
// where the check stopped, never that it found no issues.
TEST_F(DeckClipCheckTest, AStoppedCheckOfStillsAndClipsSaysWhereItStopped)
{
    const auto ffmpeg = ProcessRunner::findOnPath(QStringLiteral("ffmpeg"));
    const auto ffprobe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!ffmpeg || !ffprobe)
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString card = root + QStringLiteral("/cards/A001");
    QDir().mkpath(card + QStringLiteral("/DCIM/100MEDIA"));
    QDir().mkpath(card + QStringLiteral("/CLIPS"));
    std::mt19937 noise(7);
    for (int i = 1; i <= 12; ++i) {
        // Noise, so each still is a picture of its own and not a stub.
        QImage still(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x)
                still.setPixel(x, y, noise());
        ASSERT_TRUE(still.save(card + QStringLiteral("/DCIM/100MEDIA/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')), "JPG"));
    }
    const QString clip = root + QStringLiteral("/camera.mts");
    ASSERT_TRUE(testsupport::makeCameraClip(clip));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(QFile::copy(clip, card + QStringLiteral("/CLIPS/C%1.MTS").arg(i, 4, 10, QChar(u'0'))));
    // The decoder (an outside program) reads until it is stopped; every
    // other use of the FFmpeg programs gets the real ones.
    QTemporaryDir tools;
    const auto program = [&](const char* name, const QByteArray& body) {
        QFile f(tools.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    program("ffprobe", "exec '" + ffprobe->toUtf8() + "' \"$@\"\n");
    program("ffmpeg", "case \"$*\" in *framecrc*) exec sleep 600;; esac\nexec '" + ffmpeg->toUtf8() + "' \"$@\"\n");
    const QByteArray before = qgetenv(FFmpegTools::overrideVariable);
    qputenv(FFmpegTools::overrideVariable, QFile::encodeName(tools.path()));
    const auto restore = qScopeGuard([&] {
        if (before.isEmpty())
            qunsetenv(FFmpegTools::overrideVariable);
        else
            qputenv(FFmpegTools::overrideVariable, before);
    });

    buildWithTheRealCheck();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(card, one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return CheckProcesses::registered().size() == 2; })) << "the decodes never started";
    app->perform(AppCommand::stop);
    ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && owedRecords().empty(); }));
    EXPECT_TRUE(CheckProcesses::registered().empty());
    ASSERT_TRUE(road().run.screening.get());
    const ScreeningReport report = *road().run.screening.get();
    EXPECT_EQ(report.clips, 3);
    EXPECT_EQ(report.stills, 12);
    EXPECT_EQ(report.stoppedAt, 0);

    const QString where = QStringLiteral("3 CLIPS · 12 STILLS · STOPPED AT 0 OF 3 CLIPS");
    const QString record = textRecord(one);
    EXPECT_TRUE(record.contains(QStringLiteral("QC        ") + where + u'\n')) << qPrintable(record.left(1200));
    EXPECT_TRUE(record.contains(QStringLiteral("Scanwise  STOPPED AT 0 OF 3 CLIPS\n")));
    EXPECT_FALSE(record.contains(QStringLiteral("NO ISSUES")));
    const QStringList summary = journalWith(QStringLiteral("QC · "));
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].startsWith(QStringLiteral("QC · ") + where + QStringLiteral(" · "))) << qPrintable(summary[0]);
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("SCANWISE STOPPED"))) << qPrintable(noticesSeen.join(u'|'));
}

// The quit question names the work under way: QC opening each clip once
// while Scanwise is off, Scanwise decoding every frame while it is on. The
// journal's line of the check names the flagged clip by its path on the
// card, and by the name it was delivered under (RENAME is on).
struct QuitWhile {
    const char* name;
    bool scanwise;
    const char* message;
};

class DeckClipCheckQuestionTest : public DeckClipCheckTest, public ::testing::WithParamInterface<QuitWhile> {};

TEST_P(DeckClipCheckQuestionTest, TheQuitQuestionNamesTheCheckThatRunsAndTheJournalNamesRealPaths)
{
    const QuitWhile how = GetParam();
    buildWithCheck(how.scanwise);
    ASSERT_TRUE(app->naming().renameOn());
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 3, 3 << 20), one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load() && check.activity().liveReads().size() == 1; }));
    quitAnswer = false; // "Keep Checking"
    EXPECT_EQ(app->requestQuit(), QuitGuard::Answer::cancel);
    ASSERT_TRUE(questionAtQuit);
    EXPECT_EQ(questionAtQuit->checks, 1);
    EXPECT_EQ(questionAtQuit->message(), QString::fromUtf8(how.message));
    EXPECT_EQ(questionAtQuit->text().contains(QStringLiteral("frame by frame")), how.scanwise)
        << questionAtQuit->text().toStdString();
    {
        std::unique_ptr<QDialog> alert(ui::makeQuitDuringClipChecksAlert(*questionAtQuit, &app->window()));
        alert->show();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString folder = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
        QDir().mkpath(folder);
        EXPECT_TRUE(alert->grab().save(folder + QStringLiteral("/quit-question-") + QString::fromLatin1(how.name)
                                       + QStringLiteral(".png")));
    }

    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && snapshot().scanwise.count == 0; }));
    const ReportFile flagged = check.ordersSoFar().front().files.back();
    ASSERT_NE(flagged.savedAs, flagged.original.section(u'/', -1)) << "RENAME gave the clip another name";
    const QStringList summary = journalWith(QStringLiteral("QC · "));
    ASSERT_EQ(summary.size(), 1);
    EXPECT_TRUE(summary[0].contains(flagged.original + QStringLiteral(" → ") + flagged.savedAs
                                    + QStringLiteral(": won't decode past 00:01")))
        << qPrintable(summary[0]);
    EXPECT_FALSE(summary[0].contains(flagged.original.section(u'/', 0, -2) + u'/' + flagged.savedAs))
        << qPrintable(summary[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DeckClipCheckQuestionTest,
    ::testing::Values(QuitWhile{"QuickCheck", false, "Wait — QC is still opening your clips"},
                      QuitWhile{"Scanwise", true, "Wait — Scanwise is still checking your clips"}),
    [](const ::testing::TestParamInfo<QuitWhile>& info) { return std::string(info.param.name); });

// A card cleared while its check still ran, and seated again: the well
// shows the card afresh, with no mark or QC line of the run that was
// cleared, until a run of its own.
TEST_F(DeckClipCheckTest, ACardClearedAndSeatedAgainShowsNoMarksOfTheClearedRun)
{
    buildWithCheck(false);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    const QString card = makeCard(QStringLiteral("A001"), 3, 3 << 20);
    seatCardAndDrives(card, one, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return check.running.load() && road().run.papersFiled.get(); }));
    ui::WellView* well = app->panels().well();
    ASSERT_TRUE(pumpUntil([&] { return well->marks().verified.size() == 3; })) << well->marks().verified.size();

    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card; }));
    check.released = true;
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && snapshot().scanwise.count == 0 && poolIdle(); }));

    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    spinFor(300);
    EXPECT_TRUE(well->marks().verified.isEmpty()) << well->marks().verified.size();
    EXPECT_TRUE(well->marks().clipCheck.isEmpty());
    EXPECT_FALSE(well->marks().clipCheckLine) << well->marks().clipCheckLine->toStdString();
    const QString folder = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
    QDir().mkpath(folder);
    EXPECT_TRUE(app->window().grab().save(folder + QStringLiteral("/card-seated-again-after-clear.png")));
}

} // namespace
} // namespace tolvane::app::testapp
