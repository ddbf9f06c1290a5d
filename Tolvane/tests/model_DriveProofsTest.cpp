// The patrol and prove controllers over the real patrol and prove workers,
// on a drive folder whose papers name five delivered clips; the report
// preferences; and the papers' Clip Report where no PDF carries the check.
#include "SeatedDestination.h"
#include "RunFakes.h"
#include "app/run/PatrolController.h"
#include "app/run/ProveController.h"
#include "app/run/RunPapers.h"
#include "foundation/UserDefaults.h"
#include "foundation/XXH64.h"
#include "papers/MHLWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Builds a temporary drive that holds five clips and the MHL papers naming them, then lets a test
// run a controller against it. Time moves only when it is advanced and the main queue runs only
// when it is drained, while the checking goes on in the background, so a started pass makes its
// results visible through pumpUntil. The papers are written once in SetUp; a clip altered
// afterwards therefore disagrees with them.
class DriveProofs : public ::testing::Test {
protected:
    void SetUp() override
    {
        drive = dir.path() + QStringLiteral("/SHUTTLE 1");
        std::vector<MHLWriter::Entry> entries;
        for (int i = 1; i <= 5; ++i) {
            // The number is padded to four digits, so i = 1 gives A001/CLIP/C0001.MP4 and i = 5
            // gives C0005.MP4. changeOneByte and the patrol's expected problem line rely on this
            // form.
            const QString rel = QStringLiteral("A001/CLIP/C%1.MP4").arg(i, 4, 10, QChar(u'0'));
            QDir().mkpath(QFileInfo(drive + u'/' + rel).absolutePath());
            // The sizes run from 40001 to 40005 bytes. The buffer may start uninitialized because
            // the loop below fills it to its end.
            QByteArray bytes(40000 + i, Qt::Uninitialized);
            // The pattern repeats exactly from run to run but differs by clip: the first byte is 7
            // for clip 1 and 14 for clip 2, so each clip gets its own contents to hash.
            for (qsizetype k = 0; k < bytes.size(); ++k)
                bytes[k] = char((k * 31 + i * 7) & 0xff);
            QFile f(drive + u'/' + rel);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            MHLWriter::Entry e;
            e.relativePath = rel;
            e.sizeBytes = bytes.size();
            // The hash is taken from the bytes in memory, not read back from the drive, so the
            // papers state what the clip was meant to hold.
            e.hashHex = XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
            entries.push_back(e);
        }
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // Written after the loop, when each clip's QFile has gone out of scope and so been flushed
        // and closed.
        ASSERT_TRUE(MHLWriter::write(fixtures::seatedAt(drive), drive, entries, QStringLiteral("TP-250403-A-A001"), at, at));
        shuttle.name = QStringLiteral("SHUTTLE 1");
        shuttle.path = drive;
        shuttle.volumeURL = drive;
        // The patrol test passes this same text as its key; the prove tests hand over the whole
        // drive record instead.
        shuttle.volumeUUID = QStringLiteral("5E1F-0A2A");
    }
    // One byte of the third clip changes on the drive, its size kept.
    void changeOneByte()
    {
        QFile f(drive + QStringLiteral("/A001/CLIP/C0003.MP4"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Offset 20000 lies well inside the clip's 40003 bytes, so the change touches neither end
        // nor the length.
        ASSERT_TRUE(f.seek(20000));
        char c = 0;
        ASSERT_EQ(f.read(&c, 1), 1);
        // Reading moved the position on to 20001; without seeking back the write would land on the
        // next byte.
        ASSERT_TRUE(f.seek(20000));
        // Flipping the lowest bit is sure to give another value: here 245 becomes 244. A second
        // call would flip it back and restore the clip.
        c = char(c ^ 0x01);
        ASSERT_EQ(f.write(&c, 1), 1);
    }
    // Drives a pass to its end: each turn moves virtual time on by 20, runs what was posted to the
    // main queue and tests the condition. The limit of 20 seconds is measured on the real clock,
    // because the background work takes real time. A false result means the limit passed first.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            time.advance(20);
            main.drain();
            // Both parts must hold, so a condition that is simply true turns this into a wait for
            // the background to finish. The extra drain then runs anything posted between the
            // first drain and the moment the background fell idle.
            if (condition() && background.idle()) {
                main.drain();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the
    // background and both queues. Controllers are locals of the test body and go before any of
    // these.
    QTemporaryDir dir;
    QString drive;
    DestinationDrive shuttle;
    fakes::VirtualTime time;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
};

TEST_F(DriveProofs, AProvePassFindsTheOneChangedByteAndSaysSoOnTheLane)
{
    ProveController prove(time, main, background);
    ASSERT_TRUE(prove.start(shuttle, drive));
    // Checked before any pumping: start itself marks the pass as running.
    EXPECT_TRUE(prove.isProving());
    ASSERT_TRUE(pumpUntil([&] { return !prove.isProving(); }));
    ASSERT_TRUE(prove.verdict.get());
    EXPECT_EQ(prove.verdict.get()->text, QStringLiteral("PROVED · 5 FILES MATCH THEIR PAPERS"));
    EXPECT_EQ(prove.verdict.get()->tone, ProveController::Tone::good);
    EXPECT_EQ(prove.laneWord(shuttle), QStringLiteral("PROVED · 5 FILES"));

    changeOneByte();
    // The same controller runs again on the same drive, so the first verdict has to give way to
    // the new one. The papers still hold the old hash for C0003, which makes it one of five.
    ASSERT_TRUE(prove.start(shuttle, drive));
    ASSERT_TRUE(pumpUntil([&] { return !prove.isProving(); }));
    ASSERT_TRUE(prove.verdict.get());
    EXPECT_EQ(prove.verdict.get()->text, QStringLiteral("1 OF 5 CHANGED ON SHUTTLE 1"));
    EXPECT_EQ(prove.verdict.get()->tone, ProveController::Tone::evidence);
    EXPECT_EQ(prove.laneWord(shuttle), QStringLiteral("1 OF 5 CHANGED"));
    // Once the pass has ended the lane keeps its word, but there is no progress left to show.
    EXPECT_FALSE(prove.progressLine());
}

TEST_F(DriveProofs, AStoppedPassOwesItsVerdictAndAnAbandonedOneNone)
{
    ProveController prove(time, main, background);
    ASSERT_TRUE(prove.start(shuttle, drive));
    prove.stop(false);
    // Stopping ends the pass at once, while its verdict arrives later through the queue;
    // verdictOwed covers the time between. That is why the next wait watches verdictOwed and not
    // isProving, which is already false.
    EXPECT_FALSE(prove.isProving());
    EXPECT_TRUE(prove.verdictOwed.get());
    ASSERT_TRUE(pumpUntil([&] { return !prove.verdictOwed.get(); }));
    ASSERT_TRUE(prove.verdict.get());
    // Only the opening is compared, since how far the pass got before the stop depends on thread
    // timing.
    EXPECT_TRUE(prove.verdict.get()->text.startsWith(QStringLiteral("PROVE STOPPED · ")))
        << prove.verdict.get()->text.toStdString();

    // GO abandons: nothing is owed and no verdict comes.
    prove.clearVerdict();
    ASSERT_TRUE(prove.start(shuttle, drive));
    prove.stop(true);
    EXPECT_FALSE(prove.verdictOwed.get());
    // Waits for the background to fall idle and drains the queue, so a late result would have
    // shown up before the verdict is found empty.
    ASSERT_TRUE(pumpUntil([] { return true; }));
    EXPECT_FALSE(prove.verdict.get());

    // The drive leaves its slot: the pass stops and its verdict names it.
    ASSERT_TRUE(prove.start(shuttle, drive));
    prove.driveLeft();
    // Read before pumping: driveLeft records the name straight away, ahead of the verdict that
    // uses it.
    EXPECT_EQ(prove.leftDrive.get(), QStringLiteral("SHUTTLE 1"));
    ASSERT_TRUE(pumpUntil([&] { return !prove.verdictOwed.get(); }));
    ASSERT_TRUE(prove.verdict.get());
    EXPECT_TRUE(prove.verdict.get()->text.startsWith(QStringLiteral("SHUTTLE 1 LEFT · ")));
}

TEST_F(DriveProofs, APatrolNamesTheChangedFileAndForgetsADriveThatLeft)
{
    changeOneByte();
    PatrolController patrol(time, main, background);
    // An empty volume identifier is refused, as a patrol's results are filed under it.
    EXPECT_FALSE(patrol.start(QString(), drive));
    ASSERT_TRUE(patrol.start(QStringLiteral("5E1F-0A2A"), drive));
    EXPECT_EQ(patrol.running.get(), QStringLiteral("5E1F-0A2A"));
    ASSERT_TRUE(pumpUntil([&] { return !patrol.running.get(); }));
    EXPECT_EQ(patrol.word(QStringLiteral("5E1F-0A2A")), QStringLiteral("1 OF 5 CHANGED"));
    EXPECT_EQ(patrol.problems.get().at(QStringLiteral("5E1F-0A2A")),
              QStringList{QStringLiteral("A001/CLIP/C0003.MP4 · changed")});
    // A copy of the record, and at() throws if the patrol left none. The figures match the word
    // above: five known, five checked, one changed.
    const auto standing = patrol.standing.get().at(QStringLiteral("5E1F-0A2A"));
    EXPECT_EQ(standing.checked, 5);
    EXPECT_EQ(standing.known, 5);
    EXPECT_EQ(standing.changed, 1);

    // The drive leaves: never patrolled, never shown; its standing stays.
    patrol.forgetDrive(QStringLiteral("5E1F-0A2A"));
    EXPECT_FALSE(patrol.word(QStringLiteral("5E1F-0A2A")));
    EXPECT_FALSE(patrol.problems.get().count(QStringLiteral("5E1F-0A2A")));
    EXPECT_TRUE(patrol.standing.get().count(QStringLiteral("5E1F-0A2A")));

    // Cancelling a running patrol leaves no standing from the part-read.
    ASSERT_TRUE(patrol.start(QStringLiteral("5E1F-0A2A"), drive));
    patrol.cancel();
    // The second cancel finds nothing running and must change nothing.
    patrol.cancel();
    EXPECT_FALSE(patrol.running.get());
    ASSERT_TRUE(pumpUntil([] { return true; }));
    // Holds for both patrols: the finished one was forgotten above, and the cancelled one must not
    // file its part-read as done.
    EXPECT_FALSE(patrol.done.get().count(QStringLiteral("5E1F-0A2A")));
}

TEST(ProveWords, TimeLeftLaneWordsAndTheProgressLine)
{
    // Times round up: 4000 seconds is 1.11 hours and reads 1.2 H, while 40000 seconds is 11.1
    // hours and reads 12 H, with no decimal. Very short times, zero included, share the words A
    // MINUTE.
    const std::vector<std::pair<double, QString>> eta = {
        {30, QStringLiteral("A MINUTE")}, {50, QStringLiteral("1 MIN")}, {4000, QStringLiteral("1.2 H")},
        {40000, QStringLiteral("12 H")}, {0, QStringLiteral("A MINUTE")}};
    for (const auto& [seconds, words] : eta)
        EXPECT_EQ(ProveController::etaWords(seconds), words) << seconds;

    fakes::VirtualTime time;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    ProveController prove(time, main, background);
    // The checks on b below need the two default-made drives to have different ids, since lane
    // words are looked up by id.
    DestinationDrive a, b;
    EXPECT_FALSE(prove.laneWord(a));
    EXPECT_FALSE(prove.progressLine());
    // With no pass running there is nothing to stop, so no verdict becomes owed.
    prove.stop(false);
    EXPECT_FALSE(prove.verdictOwed.get());

    struct Case {
        ProveController::LaneCount count;
        qint64 bad;
        bool running;
        std::optional<QString> word;
    };
    // PROVED needs a full count above zero and nothing bad; 0 of 0 proves nothing and still waits.
    // The same 3 of 5 reads as waiting or proving depending on whether the drive is the running
    // one.
    const std::vector<Case> cases = {
        {{5, 5}, 0, false, QStringLiteral("PROVED · 5 FILES")},
        {{1, 1}, 0, false, QStringLiteral("PROVED · 1 FILE")},
        {{5, 5}, 2, false, QStringLiteral("2 OF 5 CHANGED")},
        {{3, 5}, 0, false, QStringLiteral("WAITING TO PROVE")},
        {{0, 0}, 0, false, QStringLiteral("WAITING TO PROVE")},
        {{3, 5}, 0, true, QStringLiteral("PROVING · 3 OF 5")},
    };
    for (const Case& c : cases) {
        // The state is set directly, so every wording can be checked without reading a drive.
        prove.laneProgress.set({{a.id, c.count}});
        prove.laneBad.set({{a.id, c.bad}});
        prove.runningDriveID.set(c.running ? std::make_optional(a.id) : std::nullopt);
        EXPECT_EQ(prove.laneWord(a), c.word);
        EXPECT_FALSE(prove.laneWord(b));
    }

    prove.runningDriveID.set(a.id);
    // With no bytes read yet the line ends in the total size, 1.2 TB, and gives no time left.
    prove.progress.set(ProveController::Progress{12, 340, 0, qint64(1200000000000)});
    EXPECT_EQ(prove.progressLine(), QStringLiteral("PROVING · 12 OF 340 · 1.2 TB"));
    // At the edge of 50 MB the assumed speed still counts; past it, the
    // measured rate.
    prove.assumedMBs.set(100);
    // The total is written as bytes done plus rate times seconds: 5,000,000,000 bytes remain,
    // which at 100 MB/s is 50 seconds, or 1 MIN. The LL suffix keeps the product from overflowing
    // int.
    prove.progress.set(ProveController::Progress{12, 340, 50000000, 50000000 + 100000000LL * 50});
    EXPECT_TRUE(prove.progressLine()->endsWith(QStringLiteral(" · 1 MIN LEFT"))) << prove.progressLine()->toStdString();
    prove.startedAt.set(time.now());
    time.advance(1000);
    // One second after the start, 50,000,001 bytes are done, so the remainder takes 4000 seconds
    // and reads 1.2 H. The assumed 100 MB/s would give about 2000 seconds, so the words show which
    // speed was used.
    prove.progress.set(ProveController::Progress{12, 340, 50000001, 50000001 + 50000001LL * 4000});
    EXPECT_TRUE(prove.progressLine()->endsWith(QStringLiteral(" · 1.2 H LEFT"))) << prove.progressLine()->toStdString();
}

TEST(ReportPreferences, OnlyABooleanCounts)
{
    QTemporaryDir dir;
    UserDefaults settings(dir.path() + QStringLiteral("/defaults.json"));
    // With nothing stored, the sign-off line is on and the other two are off.
    EXPECT_TRUE(signOffLinePreference(settings));
    EXPECT_FALSE(mhlManifestPreference(settings));
    EXPECT_FALSE(xmlBesideClipsPreference(settings));
    // Each text argues against its default, yet neither moves it: a value that isn't a boolean
    // counts as unset.
    settings.set(QStringLiteral("signOffLine"), QStringLiteral("no"));
    settings.set(QStringLiteral("pref.mhlManifest"), QStringLiteral("yes"));
    EXPECT_TRUE(signOffLinePreference(settings));
    EXPECT_FALSE(mhlManifestPreference(settings));
    settings.set(QStringLiteral("signOffLine"), false);
    settings.set(QStringLiteral("pref.xmlBesideClips"), true);
    EXPECT_FALSE(signOffLinePreference(settings));
    EXPECT_TRUE(xmlBesideClipsPreference(settings));
}

// The filter is a wildcard on the file name and the search goes into subfolders. The order of the
// results is not fixed, so callers look only at how many there are.
QStringList filesUnder(const QString& folder, const QString& filter)
{
    QStringList out;
    QDirIterator it(folder, {filter}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// With the clip check's results and the HTML report mode no PDF carries the
// check, so each drive gets the Clip Report alone; with the PDF it goes
// inside it and no Clip Report is filed alone.
TEST(RunPapersFiling, TheClipReportGoesAloneWhereNoPdfCarriesTheCheck)
{
    QTemporaryDir dir;
    fakes::TeeJournal journal;
    // Both helpers return empty maps, so the papers have to be drawn without media details or
    // thumbnails.
    RunPapers papers(
        journal, [](const std::vector<MediaProbe::FileLine>&) { return std::map<QUuid, MediaInfo>{}; },
        [](const std::vector<ReportFile>&, qint64, int) { return std::map<QUuid, QByteArray>{}; });
    ReportData data;
    data.reportNo = QStringLiteral("TP-250403-A-A001");
    ScreeningReport check;
    check.checked = 3;
    AfterRunFacts facts;
    facts.reportMode = ReportMode::html;
    facts.screening = check;
    const QString a = dir.path() + QStringLiteral("/SHUTTLE 1");
    const QString b = dir.path() + QStringLiteral("/SHUTTLE 2");
    QDir().mkpath(a);
    QDir().mkpath(b);
    facts.vols = {fixtures::seatedAt(a), fixtures::seatedAt(b)};
    const PapersWritten written = papers.write(data, facts);
    for (const QString& drive : {a, b}) {
        EXPECT_EQ(filesUnder(drive, QStringLiteral("*Clip Report*.pdf")).size(), 1) << drive.toStdString();
        EXPECT_EQ(filesUnder(drive, QStringLiteral("TP-250403-A-A001.html")).size(), 1) << drive.toStdString();
    }
    // One line names both drives; it isn't repeated for each.
    EXPECT_EQ(journal.startingWith(QStringLiteral("CLIP REPORT written alone (no PDF here) · SHUTTLE 1 · SHUTTLE 2")).size(),
              1);
    EXPECT_EQ(written.filedOn, (std::set<QString>{a, b}));
    EXPECT_TRUE(written.pdfs.empty());

    // The same two drives still hold the files of the first call, so this part looks at the
    // returned result and the journal instead of counting files.
    facts.reportMode = ReportMode::pdf;
    const PapersWritten withPdf = papers.write(data, facts);
    EXPECT_EQ(withPdf.pdfs.size(), 2u);
    EXPECT_EQ(journal.startingWith(QStringLiteral("REPORT pdf written · TP-250403-A-A001")).size(), 2);
    EXPECT_TRUE(journal.startingWith(QStringLiteral("REPORT pdf written · "))
                    .front()
                    .endsWith(QStringLiteral(" · with the Clip Check")));
    // Still the single line from the HTML run; the PDF run added none.
    EXPECT_EQ(journal.startingWith(QStringLiteral("CLIP REPORT written alone")).size(), 1);

    // Safe copy: only the Clip Report, on every drive; no thumbnails are
    // asked for and no Verification Report is drawn.
    QTemporaryDir safe;
    // A fresh folder, so that nothing filed earlier can be counted here.
    const QString c = safe.path() + QStringLiteral("/SHUTTLE 3");
    QDir().mkpath(c);
    facts.vols = {fixtures::seatedAt(c)};
    facts.safeCopy = true;
    facts.reportMode = ReportMode::both;
    const PapersWritten safeWritten = papers.write(data, facts);
    EXPECT_TRUE(safeWritten.pdfs.empty());
    EXPECT_FALSE(safeWritten.first);
    EXPECT_EQ(filesUnder(c, QStringLiteral("*Clip Report*.pdf")).size(), 1);
    // The wildcard covers every extension, so neither the PDF nor the HTML report was filed
    // although the mode asks for both.
    EXPECT_TRUE(filesUnder(c, QStringLiteral("TP-250403-A-A001.*")).isEmpty());
    EXPECT_EQ(safeWritten.filedOn, std::set<QString>{c});

    // Reports off: one line and nothing more.
    facts.reportingOn = false;
    // Marks the journal's length, so that mid(before) holds only what the next call adds. safeCopy
    // is still set, which shows that switching reports off overrides it.
    const qsizetype before = journal.lines().size();
    EXPECT_TRUE(papers.write(data, facts).pdfs.empty());
    EXPECT_EQ(journal.lines().mid(before),
              QStringList{QStringLiteral("REPORT off — the receipt on each drive carries the evidence")});
}

} // namespace
