// The filing of a run's papers, one step at a time: each step is handed a
// filing as the steps before it would leave it, and what it leaves is read.
#include "RunFakes.h"
#include "app/run/FinishSteps.h"
#include "app/run/LaterServices.h"
#include "app/run/RunSession.h"
#include "foundation/DestinationRole.h"
#include "history/FileLedger.h"
#include "papers/ReportHeader.h"
#include "proofs/PendingPaper.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvane::app {
namespace {

using namespace fakes;

// Volumes whose physical device the test names.
class KeyedVolumes final : public VolumeFacts {
public:
    qint64 freeBytes(const QString&) const override { return 0; }
    std::optional<qint64> blockSize(const QString&) const override { return std::nullopt; }
    QString filesystemName(const QString&) const override { return {}; }
    // A path that isn't in the map gives nullopt, not an empty key, so an unreadable device stays
    // distinct from a known one. The last case of the drive count rests on this.
    std::optional<QString> deviceKey(const QString& path) const override
    {
        const auto key = keys.find(path);
        return key == keys.end() ? std::nullopt : std::make_optional(key->second);
    }
    std::optional<QString> volumeUUID(const QString&) const override { return std::nullopt; }
    // Volume path to device key. Two paths may hold the same key, which is how a test puts two
    // volumes on one physical device.
    std::map<QString, QString> keys;
};

// Member order matters here. The store, the ledger and the constructor body all read temp.path(),
// so temp is declared first, and history is built on ledger, so it follows it. Destruction runs in
// reverse, so the ledger and store are gone before the temporary folder is removed.
class FinishStep : public ::testing::Test {
protected:
    FinishStep()
    {
        // The loop counts from 1 for the folder names, while the helpers take a lane counted from
        // 0: lane 0 is DRIVE 1 with the copy1 role, lane 1 is DRIVE 2 with copy2.
        for (int i = 1; i <= 2; ++i) {
            const QString root = temp.path() + QStringLiteral("/DRIVE %1").arg(i);
            // The folder is made before its identity is taken, because the result of ofFolder is
            // dereferenced at once with no check.
            QDir().mkpath(root);
            drives.emplace_back(QUuid::createUuid(), i == 1 ? DestinationRole::copy1() : DestinationRole::copy2(),
                                QStringLiteral("DRIVE %1").arg(i), root, *DriveIdentity::ofFolder(root));
        }
    }

    // A finished run of two drives, as the finish hands it to its worker.
    Filing filing(std::vector<PlannedFile> files = {})
    {
        auto held = std::make_shared<FinishedRun>();
        held->job = std::make_shared<const CopyJob>(std::move(files), drives, false);
        FinishPapersInput in;
        in.held = held;
        in.verdict = RunVerdict::safeToFormat;
        // The finish time is fixed and in UTC, so the report number derived from it doesn't depend
        // on when or in which time zone the test runs. The start is set 60 seconds earlier, at
        // 09:59.
        in.finishedAt = QDateTime(QDate(2025, 4, 3), QTime(10, 0), Qt::UTC);
        in.reportNo = ReportHeader::reportNumber(QStringLiteral("A001"), QStringLiteral("A"), in.finishedAt);
        in.started = in.finishedAt.addSecs(-60);
        // These lists run in parallel, one entry per drive in the order of drives, so index 1 is
        // DRIVE 2 in each of them. The launch volume starts as nullopt, meaning the launch did not
        // read it; a test that needs one fills it in.
        for (const EngineDestination& d : drives) {
            in.vols.push_back(*d.volumeURL);
            in.after.vols.emplace_back(*d.volumeURL, d.seated);
            in.volsOf.push_back(d.id);
            in.volsAtLaunch.push_back(std::nullopt);
        }
        // Each filing gets a fresh ID, so two filings made in one test don't share an owed record.
        in.after.owedPaperID = QUuid::createUuid();
        in.after.reportingOn = true;
        // The filing borrows the fixture's members by plain pointer, so it must not outlive the
        // test. Whatever a step writes through them can be read straight from the fixture.
        in.main = &main;
        in.history = &history;
        in.printed = &printed;
        in.owed = &owed;
        in.journal = &journal;
        in.volumeFacts = &volumes;
        in.clipCheck = &clipCheck;
        // Both callbacks only collect what they are given, in order of arrival, so a test can tell
        // that nothing was reported from the list being empty.
        in.filed = [this](PapersFiled papers) { filed.push_back(std::move(papers)); };
        in.checkEnded = [this](const QUuid& id, bool papersStillOwed) { ended.emplace_back(id, papersStillOwed); };
        // The input is moved into the filing here, so everything after this line goes through f.in
        // and no longer through in.
        Filing f(std::move(in));
        // As the report step leaves it: the owed record's papers are named.
        f.deferred.reportNo = f.in.reportNo;
        f.owedRecord.data.reportNo = f.in.reportNo;
        return f;
    }
    // The drive leaves: its mount folder is the disk beneath.
    void pull(int lane) { volumes.pull(*drives[size_t(lane)].volumeURL); }
    // The same path string the drive was built with. Steps and assertions compare by this path, so
    // tests take it from here and don't build it again.
    QString root(int lane) const { return *drives[size_t(lane)].volumeURL; }

    QTemporaryDir temp;
    std::vector<EngineDestination> drives;
    // Work posted to this queue waits until a test calls drain(), which lets a test look at the
    // state before and after delivery.
    ManualMainQueue main;
    RecordingJournal journal;
    MarkerReport printed;
    AdjustableVolumes volumes;
    NoClipCheck clipCheck;
    PendingStore owed{temp.path() + QStringLiteral("/Pending")};
    FileLedger ledger{temp.path() + QStringLiteral("/ledger.sqlite")};
    CountingHistory history{ledger};
    std::vector<PapersFiled> filed;
    std::vector<std::pair<QUuid, bool>> ended;
};

TEST_F(FinishStep, TheSealLeadsTheJournalAndReachesTheReceiptsAndThePapers)
{
    Filing f = filing();
    FinishSteps::sealRun(f);
    // An empty seal would let the prefix comparison below pass without proving anything, so the
    // test stops here if there is none.
    ASSERT_FALSE(f.seal.isEmpty());
    ASSERT_EQ(journal.lines.size(), 2);
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("SEAL ") + f.in.reportNo + QStringLiteral(" · ") + f.seal));
    // Zero media rows because filing() was called without files; two destinations because the
    // fixture has two drives.
    EXPECT_EQ(journal.lines[1], QStringLiteral("REPORT start · 0 media rows · 2 dest(s)"));
    EXPECT_EQ(f.in.facts.seal, f.seal);
    EXPECT_EQ(f.in.after.seal, f.seal);
}

TEST_F(FinishStep, TheCheckIsMadeOnlyWhenOneIsOwed)
{
    Filing none = filing();
    FinishSteps::prepareCheck(none);
    EXPECT_FALSE(none.in.check);

    Filing owedCheck = filing();
    // The check's facts and its stop source are both supplied, which is what sets this filing
    // apart from the one above.
    owedCheck.in.checkFacts.emplace();
    owedCheck.in.checkStop = std::make_shared<std::stop_source>();
    FinishSteps::prepareCheck(owedCheck);
    EXPECT_TRUE(owedCheck.in.check);
    // The facts are used up when the check is made: the optional is empty afterwards, so a later
    // step can't read them from here.
    EXPECT_FALSE(owedCheck.in.checkFacts);
}

TEST_F(FinishStep, TheReportCarriesTheRunsNumberAndSeal)
{
    Filing f = filing();
    // The seal is set by hand and sealRun is not called, so the report is compared with a known
    // value and this step is tested alone.
    f.seal = QStringLiteral("SEALED");
    FinishSteps::composeReport(f);
    EXPECT_EQ(f.report.reportNo, f.in.reportNo);
    EXPECT_EQ(f.report.seal, QStringLiteral("SEALED"));
}

// Each drive is owed its papers on the volume it was on at launch; one
// the launch did not read is read now only while it is still there: a drive
// that has left would be given the disk beneath its mount point.
TEST_F(FinishStep, TheOwedRecordKnowsEachDriveByItsLaunchVolumeNeverByTheDiskBeneath)
{
    const DriveCheck::SeatedVolume volume{root(0), QStringLiteral("/dev/sdz1"), QStringLiteral("UUID-1")};
    Filing f = filing();
    // Only lane 0 gets a launch volume. Lane 1 keeps the nullopt from filing(), so the two drives
    // cover both branches: one known from launch, one unread and gone.
    f.in.volsAtLaunch[0] = volume;
    pull(1);
    f.away.insert(drives[1].id);
    FinishSteps::recordOwed(f);
    const std::vector<PendingPaper> saved = owed.loadAll();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].vols.size(), 2u);
    EXPECT_EQ(saved[0].vols[0].identity, volume);
    // A default SeatedVolume means no identity was recorded. Any other value here would tie the
    // owed papers to whatever lies beneath the empty mount point.
    EXPECT_EQ(saved[0].vols[1].identity, DriveCheck::SeatedVolume{});
}

TEST_F(FinishStep, ALiveManifestRewriteStopsBeforeThePapers)
{
    // The gate is shared by the whole process and other tests may have moved it, so the test
    // compares with the value read just before and not with a fixed number.
    const qint64 before = ManifestRewriteGate::shared().generation();
    Filing f = filing();
    FinishSteps::holdManifestRewrites(f);
    EXPECT_EQ(ManifestRewriteGate::shared().generation(), before + 1);
}

TEST_F(FinishStep, TheHashListsGoOnlyToTheDrivesStillThere)
{
    PlannedFile clip;
    clip.id = QUuid::createUuid();
    clip.original = QStringLiteral("A001.MOV");
    clip.savedAs = clip.original;
    // Matches the three bytes "abc" written to each copy below.
    clip.sizeBytes = 3;
    for (const EngineDestination& d : drives) {
        clip.outputs[d.id] = *d.volumeURL + QStringLiteral("/A001.MOV");
        QFile copy(clip.outputs[d.id]);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("abc");
    }
    auto held = std::make_shared<FinishedRun>();
    // The job is built non-const so that the manifest flag can be set; held then keeps it through
    // a pointer to const.
    auto job = std::make_shared<CopyJob>(std::vector<PlannedFile>{clip}, drives, false);
    job->mhlManifest = true;
    held->job = job;
    for (const EngineDestination& d : drives)
        held->result.files.push_back(EngineFileResult::make(clip.id, d.id, FileStatus::verified,
                                                            QStringLiteral("0123456789abcdef"), {}, {}, 1,
                                                            NameProof::unchecked, {}, false));
    // The drive is pulled but not put in f.away, so the step has to find out for itself that it
    // left. The check of f.away below proves that it did.
    pull(1);
    Filing f = filing({clip});
    // Replaces the run that filing() made, which has neither file results nor the manifest flag.
    f.in.held = held;
    f.in.atLaunch = {};
    FinishSteps::writeHashLists(f);
    EXPECT_EQ(f.away, std::set<QUuid>{drives[1].id});
    // The drive there holds its v1.1 list and ASC generation; the one away
    // is owed both, and nothing of it was written.
    ASSERT_EQ(f.written.size(), 2) << f.written.join(u' ').toStdString();
    // The slash closes the folder name, so a path in a folder whose name merely begins with DRIVE
    // 1 would not pass.
    for (const QString& list : f.written)
        EXPECT_TRUE(list.startsWith(root(0) + u'/')) << list.toStdString();
    ASSERT_EQ(f.listsOwed.size(), 1u);
    EXPECT_EQ(f.listsOwed.begin()->first, drives[1].id);
    EXPECT_EQ(f.listsOwed.begin()->second.asked, (MHLWriter::ListsAsked{true, true}));
    EXPECT_TRUE(journal.lines.contains(
        QStringLiteral("REPORT · DRIVE 2 is no longer the drive the run wrote to — nothing is filed there")));
}

TEST_F(FinishStep, ReceiptsAreWrittenOnlyOnTheDrivesStillThere)
{
    PlannedFile clip;
    clip.id = QUuid::createUuid();
    clip.original = QStringLiteral("A001.MOV");
    clip.savedAs = clip.original;
    for (const EngineDestination& d : drives)
        clip.outputs[d.id] = *d.volumeURL + QStringLiteral("/A001.MOV");
    Filing f = filing({clip});
    // The drive is marked away without being pulled, so its folder is still there and writable.
    // The single receipt therefore shows that the step goes by the away set.
    f.away.insert(drives[1].id);
    FinishSteps::writeReceipts(f);
    EXPECT_EQ(f.receipts.size(), 1);
    for (const QString& receipt : f.receipts)
        EXPECT_TRUE(receipt.startsWith(root(0))) << receipt.toStdString();
}

TEST_F(FinishStep, DrivesAreCountedByTheDevicesBehindTheCopies)
{
    struct Case {
        std::vector<QString> volumes;
        std::map<QString, QString> keys;
        qint64 count;
    };
    // No volumes count 0; two volumes on sda count 1; one on sda and one on sdb count 2. When /b
    // has no key the count is 0 and not 1, since one unknown device leaves the total unknown.
    const std::vector<Case> cases = {
        {{}, {}, 0},
        {{QStringLiteral("/a"), QStringLiteral("/b")}, {{QStringLiteral("/a"), QStringLiteral("sda")}, {QStringLiteral("/b"), QStringLiteral("sda")}}, 1},
        {{QStringLiteral("/a"), QStringLiteral("/b")}, {{QStringLiteral("/a"), QStringLiteral("sda")}, {QStringLiteral("/b"), QStringLiteral("sdb")}}, 2},
        {{QStringLiteral("/a"), QStringLiteral("/b")}, {{QStringLiteral("/a"), QStringLiteral("sda")}}, 0},
    };
    for (const Case& c : cases) {
        // Made before the filing that points to it, and anew for each case, so no keys carry over.
        KeyedVolumes keyed;
        keyed.keys = c.keys;
        Filing f = filing();
        f.in.volumeFacts = &keyed;
        f.in.copyVolumes = c.volumes;
        FinishSteps::countDrives(f);
        EXPECT_EQ(f.report.physicalDriveCount, c.count);
    }
}

TEST_F(FinishStep, TheTreesAreCheckedAndADriveAwayIsNotRead)
{
    pull(1);
    Filing f = filing();
    f.away.insert(drives[1].id);
    FinishSteps::checkTrees(f);
    EXPECT_TRUE(f.report.treeVerify);
    for (const CopyTree& copy : f.trees.copies) {
        // found stays empty for the drive away, which keeps "not read" apart from a tree that was
        // read and compared.
        if (copy.destination == drives[1].id)
            EXPECT_FALSE(copy.found);
    }
}

TEST_F(FinishStep, PapersFiledBeforeTheCheckSayItIsStillToCome)
{
    for (const bool checkOwed : {false, true}) {
        Filing f = filing();
        f.in.checkOwed = checkOwed;
        FinishSteps::completeFacts(f);
        EXPECT_EQ(f.deferred.qcDeferred, checkOwed);
    }
}

TEST_F(FinishStep, TheOwedRecordNamesEveryDriveAndTheOneAway)
{
    Filing f = filing();
    f.away.insert(drives[1].id);
    FinishSteps::recordOwed(f);
    const std::vector<PendingPaper> saved = owed.loadAll();
    // Asserted, not expected, because the lines below index into the list and would read past its
    // end.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, f.in.after.owedPaperID);
    EXPECT_TRUE(saved[0].papersOwed);
    ASSERT_EQ(saved[0].vols.size(), 2u);
    EXPECT_FALSE(saved[0].vols[0].away);
    EXPECT_TRUE(saved[0].vols[1].away);
    EXPECT_EQ(saved[0].vols[1].destination, drives[1].id);
}

TEST_F(FinishStep, ADriveAwayKeepsItsReceiptWithTheCardsTimeOnlyForTheCopiesTheRunWrote)
{
    // A copy the run wrote wears its card file's time; one that was already on
    // the drive wears whatever it wore, so it is never held to the card's.
    const QString card = temp.path() + QStringLiteral("/CARD");
    QDir().mkpath(card);
    std::vector<PlannedFile> files;
    for (const char* name : {"A001.MOV", "A002.MOV"}) {
        PlannedFile clip;
        clip.id = QUuid::createUuid();
        clip.original = QString::fromLatin1(name);
        clip.savedAs = clip.original;
        clip.sourceURL = card + QStringLiteral("/") + clip.original;
        clip.sizeBytes = 3;
        QFile source(*clip.sourceURL);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("abc");
        for (const EngineDestination& d : drives)
            clip.outputs[d.id] = *d.volumeURL + QStringLiteral("/") + clip.original;
        files.push_back(clip);
    }
    auto held = std::make_shared<FinishedRun>();
    held->job = std::make_shared<const CopyJob>(files, drives, false);
    // The last argument is true for A002.MOV alone and marks its copy as already present on the
    // drive; A001.MOV counts as written by the run.
    for (const PlannedFile& file : files)
        for (const EngineDestination& d : drives)
            held->result.files.push_back(EngineFileResult::make(
                file.id, d.id, FileStatus::verified, QStringLiteral("0123456789abcdef"), {}, {}, 1,
                NameProof::unchecked, {}, file.original == u"A002.MOV"));
    Filing f = filing(files);
    f.in.held = held;
    f.away.insert(drives[1].id);
    FinishSteps::writeReceipts(f);
    FinishSteps::recordOwed(f);
    const std::vector<PendingPaper> saved = owed.loadAll();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].vols.size(), 2u);
    // The receipt is optional and is dereferenced on the next line, so the test stops here if the
    // drive away has none.
    ASSERT_TRUE(saved[0].vols[1].receipt);
    const auto& lines = saved[0].vols[1].receipt->lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].modified);
    EXPECT_TRUE(lines[1].alreadyPresent);
    EXPECT_FALSE(lines[1].modified);
}

TEST_F(FinishStep, WithoutTheCheckFirstThePapersCarryNoScreening)
{
    Filing f = filing();
    f.in.checkFirst = false;
    FinishSteps::checkBeforePapers(f);
    EXPECT_FALSE(f.forPapers.screening);
    EXPECT_FALSE(f.forPapers.decodedEveryFrame);
}

TEST_F(FinishStep, TheTreeOfADriveThatLeftIsForgottenAndItsVolumeMarkedAway)
{
    pull(1);
    Filing f = filing();
    f.in.atLaunch = {};
    f.report.treeVerify = TreeVerifyReport{};
    // Both drives start alike, with a found tree and a volume not marked away, so any difference
    // afterwards is the step's doing. f.away is left empty: the step learns of the departure from
    // the volumes.
    for (int lane = 0; lane < 2; ++lane) {
        CopyTree tree;
        tree.destination = drives[size_t(lane)].id;
        tree.found = TreeVerifyReport{};
        f.owedRecord.trees.push_back(tree);
        OwedVolume vol;
        vol.path = root(lane);
        vol.destination = drives[size_t(lane)].id;
        f.owedRecord.vols.push_back(vol);
    }
    FinishSteps::forgetTreesOfDrivesAway(f);
    EXPECT_TRUE(f.owedRecord.trees[0].found);
    EXPECT_FALSE(f.owedRecord.trees[1].found);
    EXPECT_FALSE(f.owedRecord.vols[0].away);
    EXPECT_TRUE(f.owedRecord.vols[1].away);
}

TEST_F(FinishStep, ThePapersGoToTheDrivesThereAndNameTheOnesAway)
{
    Filing f = filing();
    f.away.insert(drives[1].id);
    FinishSteps::writePapers(f);
    ASSERT_EQ(f.forPapers.vols.size(), 1u);
    EXPECT_EQ(f.forPapers.vols[0].root(), root(0));
    // Drives still owed are named by their label, not by path or ID.
    EXPECT_EQ(f.forPapers.owedTo, std::vector<QString>{QStringLiteral("DRIVE 2")});
    EXPECT_EQ(f.in.line.pdfs, QStringList{QStringLiteral("/printed/.pdf")});
}

TEST_F(FinishStep, TheOwedRecordKeepsOnlyTheDrivesThatMissedAPaper)
{
    struct Case {
        std::set<QString> filedOn;
        std::vector<QString> owedTo;
        size_t recordsLeft;
    };
    // filedOn holds volume roots. With both roots filed nothing is owed and the stored record
    // goes; with only DRIVE 1 filed, DRIVE 2 stays owed and one record remains.
    const std::vector<Case> cases = {
        {{root(0), root(1)}, {}, 0},
        {{root(0)}, {QStringLiteral("DRIVE 2")}, 1},
    };
    for (const Case& c : cases) {
        Filing f = filing();
        for (int lane = 0; lane < 2; ++lane) {
            OwedVolume vol;
            vol.path = root(lane);
            vol.destination = drives[size_t(lane)].id;
            f.owedRecord.vols.push_back(vol);
        }
        // The record is saved under the run's owed paper ID before the step runs, so there is a
        // stored record for it to remove or keep.
        f.owedRecord.id = f.in.after.owedPaperID;
        (void)owed.save(f.owedRecord);
        f.papers.filedOn = c.filedOn;
        FinishSteps::settleOwedRecord(f);
        EXPECT_EQ(f.owedTo, c.owedTo);
        EXPECT_EQ(f.stillOwed.size(), c.owedTo.size());
        EXPECT_EQ(owed.loadAll().size(), c.recordsLeft);
        // The store lasts for the whole test, so what one case leaves is removed before the next
        // one counts records.
        for (const PendingPaper& left : owed.loadAll())
            owed.remove(left);
    }
}

TEST_F(FinishStep, TheMediaFactsAreRecordedForARunTheHistoryKnows)
{
    Filing unknown = filing();
    FinishSteps::recordMedia(unknown);
    EXPECT_TRUE(history.mediaRows.empty());

    Filing known = filing();
    known.in.after.jobID = QStringLiteral("JOB-1");
    FinishSteps::recordMedia(known);
    // One recording is made even though the run has no files, which is why the journal reads 0 of
    // 0.
    EXPECT_EQ(history.mediaRows.size(), 1u);
    EXPECT_TRUE(journal.lines.contains(QStringLiteral("MEMORA media · JOB-1 · 0 of 0 files' facts recorded")));
}

TEST_F(FinishStep, TheSessionIsRecordedForACardWithAnIdentity)
{
    Filing anonymous = filing();
    anonymous.forPapers.vols = {SeatedDrive(root(0), drives[0].seated)};
    FinishSteps::recordSession(anonymous);
    // Without a card ID nothing reaches the history, yet the step still fills in where the papers
    // lie and hands the report on, as the next two lines show.
    EXPECT_TRUE(history.stored().empty());
    EXPECT_EQ(anonymous.sessionRun.papersOn, anonymous.forPapers.vols);
    EXPECT_TRUE(anonymous.in.after.report);

    Filing card = filing();
    card.in.cardID = QStringLiteral("CARD-1");
    card.in.after.jobID = QStringLiteral("JOB-1");
    FinishSteps::recordSession(card);
    EXPECT_EQ(history.stored().size(), 1u);
}

TEST_F(FinishStep, TheDeckHearsWhatWasFiledOnItsOwnThread)
{
    Filing f = filing();
    f.owedTo = {QStringLiteral("DRIVE 2")};
    f.mhls = {QStringLiteral("/a.mhl")};
    f.checkFollows = true;
    FinishSteps::postFiled(f);
    // Nothing may arrive before the queue is drained; a direct call from the step would already
    // have filled the list.
    EXPECT_TRUE(filed.empty());
    main.drain();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].owedTo, f.owedTo);
    EXPECT_EQ(filed[0].mhls, f.mhls);
    EXPECT_EQ(filed[0].owedPaperID, f.in.after.owedPaperID);
    EXPECT_TRUE(filed[0].checkFollows);
}

TEST_F(FinishStep, NoCheckRunsAfterThePapersUnlessOneFollows)
{
    Filing f = filing();
    f.checkFollows = false;
    FinishSteps::checkAfterPapers(f);
    // An empty journal is the sign that the step returned without starting a check.
    EXPECT_TRUE(journal.lines.isEmpty());
}

TEST_F(FinishStep, TheCheckEndsOnTheDeckSayingWhetherPapersAreStillOwed)
{
    // checkOwed is left as filing() leaves it, so no end is reported even after the queue is
    // drained.
    Filing none = filing();
    FinishSteps::endCheck(none);
    main.drain();
    EXPECT_TRUE(ended.empty());

    Filing f = filing();
    f.in.checkOwed = true;
    // One default entry is enough: the callback gets only a yes or no on whether papers are still
    // owed, not which ones.
    f.stillOwed.resize(1);
    FinishSteps::endCheck(f);
    main.drain();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], std::make_pair(f.in.after.owedPaperID, true));
}

} // namespace
} // namespace tolvane::app
