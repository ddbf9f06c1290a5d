// The run road driven through the deck's model with the real planner, the
// real copy engine, the real papers and the real card history, on folders
// standing for a card and its drives. Time on the deck is virtual; the engine
// runs on its own threads in real time.
//
// TOLVANE_KEEP_RUN=1 keeps the folder of each run and prints where it is:
// the card, the delivered folders with their papers, support/ledger.sqlite
// and support/run-journal.log.
#include "SeatedDestination.h"
#include "RunFakes.h"
#include "ScriptedDeck.h"
#include "app/run/KdeConnectTextSender.h"
#include "app/run/RootView.h"
#include "app/run/RunPapers.h"
#include "proofs/OwedPaperFiling.h"
#include "proofs/PendingPaper.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "foundation/XXH64.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"
#include "records/RunLogger.h"

#include <QDir>
#include <QImage>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <iostream>
#include <random>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

QString xxh64Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    XXH64::Streaming h;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = f.read(block.data(), block.size())) > 0;)
        h.update(block.constData(), n);
    return XXH64::hex(h.digest());
}

QStringList filesUnder(const QString& folder, const QString& nameFilter = QStringLiteral("*"))
{
    QStringList out;
    QDirIterator it(folder, {nameFilter}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// The page count pdfinfo reads from a PDF; none without poppler.
std::optional<int> pdfPages(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty())
        return std::nullopt;
    QProcess info;
    info.start(tool, {path});
    if (!info.waitForFinished(20000))
        return 0;
    for (const QString& row : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (row.startsWith(QStringLiteral("Pages:")))
            return row.mid(6).trimmed().toInt();
    }
    return 0;
}

QString textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The copies' file system: a test may hold every file opened for writing
// after the first few until it lets them go, so a STOP always lands while
// the run still has files to copy, however fast the machine.
class HeldWrites final : public PosixFileSystem {
public:
    void holdAfter(int opens)
    {
        std::lock_guard guard(lock_);
        holdAfter_ = opens;
    }
    void release()
    {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        wake_.notify_all();
    }
    int openWrite(const QString& path, bool direct) override
    {
        gate();
        return PosixFileSystem::openWrite(path, direct);
    }
    int createExclusive(const QString& path) override
    {
        gate();
        return PosixFileSystem::createExclusive(path);
    }
    int openWriteNew(const QString& path, bool direct) override
    {
        gate();
        return PosixFileSystem::openWriteNew(path, direct);
    }

private:
    void gate()
    {
        std::unique_lock guard(lock_);
        if (holdAfter_ <= 0 || released_ || ++opened_ <= holdAfter_)
            return;
        wake_.wait(guard, [this] { return released_; });
    }
    std::mutex lock_;
    std::condition_variable wake_;
    int holdAfter_ = 0;
    int opened_ = 0;
    bool released_ = false;
};

class RunRoad : public ::testing::Test {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("TOLVANE_KEEP_RUN")) {
            kept.setAutoRemove(false);
            std::cout << "[run road] " << ::testing::UnitTest::GetInstance()->current_test_info()->name()
                      << " kept in " << kept.path().toStdString() << std::endl;
        }
        root = kept.path();
        SupportFolder::setPath(root + QStringLiteral("/support"));
        QDir().mkpath(root + QStringLiteral("/support"));
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        settings = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        settings->set(QStringLiteral("notifyOnFinish"), true);
        RenamerEnvironment env;
        env.defaults = settings.get();
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        renamer = RenamerModel::makeBlank(env);
        history = std::make_unique<fakes::CountingHistory>(*store);

        CopyEngineOptions options;
        options.defaults = settings.get();
        options.retryPauses = {std::chrono::microseconds(0), std::chrono::microseconds(1000),
                               std::chrono::microseconds(2000)};
        options.runRegistry = root + QStringLiteral("/claims");
        options.fileSystem = heldWrites;
        engine = LocalCopyEngine::create(options);
        text = std::make_unique<KdeConnectTextSender>(journal, KdeConnectTextSender::Setup{.harnessRun = true});
        // The filing of owed papers, with every drive taken as back: what it
        // files is counted, never written.
        OwedPaperFiling::Ports ports;
        ports.writeReports = [this](const ReportData&, const std::vector<SeatedDrive>& drives, bool, bool,
                                    const std::optional<ScreeningReport>&,
                                const std::map<QString, ReportPapers>&) {
            std::vector<QString> vols;
            for (const SeatedDrive& drive : drives)
                vols.push_back(drive.root());
            std::lock_guard guard(owedLock);
            owedFiled.push_back(vols);
            PaperOutcome out;
            out.filedOn.insert(vols.begin(), vols.end());
            return out;
        };
        ports.runCheck = [](const std::vector<ReportFile>&) { return ScreeningReport{}; };
        ports.recordFindings = [](const ScreeningReport&, const QString&) {};
        ports.isBack = [](const OwedVolume&) { return true; };
        ports.driveBack = [](const OwedVolume& v) { return SeatedDrive(v.path, DriveIdentity{1, 1}); };
        filing = std::make_unique<OwedPaperFiling>(owedPapers, ports);
        deck = std::make_unique<RootView>(testdeck::runServices(*this, background, filing.get()), *renamer, engine);
        deck->go.observe([this] {
            const QString word = deck->go.phaseWord();
            if (!word.isEmpty() && (words.isEmpty() || words.last() != word))
                words << word;
        });
    }

    void TearDown() override
    {
        heldWrites->release();
        deck.reset();
        background.joinAll();
        main.drain();
        TPLog::drain();
        // The reliability ledger writes on its own queue into this store.
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    // A camera card of `files` clips of `bytes` each, random content.
    void makeCard(int files, qint64 bytes, const QString& name = QStringLiteral("A001"))
    {
        cardRoot = root + QStringLiteral("/cards/") + name;
        SourceCard c;
        c.name = name;
        c.rootURL = cardRoot;
        c.cardID = QStringLiteral("CARD-") + name;
        c.isCameraMedia = true;
        std::mt19937_64 random(files * 7919 + bytes);
        for (int i = 1; i <= files; ++i) {
            const QString path = cardRoot + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QChar(u'0'));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray block(bytes, Qt::Uninitialized);
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                const quint64 x = random();
                memcpy(block.data() + k, &x, 8);
            }
            ASSERT_EQ(f.write(block), block.size());
            MediaClip clip;
            clip.name = QFileInfo(path).fileName();
            clip.sizeGB = double(bytes) / 1e9;
            clip.sourceURL = path;
            c.clips.push_back(clip);
        }
        deck->seats.card = c;
        deck->seats.mediaKey = c.cardID;
        deck->cardArmed();
    }

    QString seat(int slot, const QString& name)
    {
        const QString folder = root + QStringLiteral("/drives/") + name;
        QDir().mkpath(folder);
        DestinationDrive drive;
        drive.name = name;
        drive.path = folder;
        drive.volumeURL = folder;
        drive = fixtures::seatedDrive(drive);
        // The volume its seat reads beside the identity, as the intake
        // does, where the test has given the drive one.
        {
            std::lock_guard guard(volumes.seatedLock);
            if (const auto given = volumes.seated.find(folder); given != volumes.seated.end())
                drive.seatedOn = given->second;
        }
        deck->seats.copies[size_t(slot - 1)] = drive;
        return folder;
    }

    // Advances the deck's time in steps while the engine works, until the
    // condition holds or a real minute has passed.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            time.advance(20);
            main.drain();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // The background work of the run is done and its answers are in, and
    // the engine has ended its last run (runs pass its gate one at a time).
    void settle()
    {
        EventStream<CopyEvent> empty = engine->run(CopyJob{});
        while (auto event = empty.next()) {
            if (std::holds_alternative<CopyEvents::Finished>(*event))
                break;
        }
        ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
        main.drain();
        Ledger::queue().drain();
        TPLog::drain();
    }

    QTemporaryDir kept;
    QString root;
    QString cardRoot;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    QuietDriveReaders readers;
    NoRewrapStaging rewrap;
    NoClipCheck clipCheck;
    // The media probe has its own tests; here the random test clips would
    // only make ffprobe fail slowly.
    // Thumbnails and proof-sheet pictures likewise: a test that wants them
    // gets one small picture per file. duringPapers runs on the papers'
    // worker after the owed record is saved and before any paper is written.
    RunPapers printed{journal, [](const std::vector<MediaProbe::FileLine>&) { return std::map<QUuid, MediaInfo>{}; },
                      [this](const std::vector<ReportFile>& files, qint64 limit, int) {
                          if (duringPapers)
                              duringPapers();
                          std::map<QUuid, QByteArray> out;
                          if (!pictures)
                              return out;
                          for (qint64 i = 0; i < qint64(files.size()) && i < limit; ++i)
                              out.emplace(files[size_t(i)].id, tinyJpeg());
                          return out;
                      },
                      [](const ReportData&, int) { return std::make_optional(ProofSheet::Pictures{}); }};
    std::function<void()> duringPapers;
    bool pictures = false;
    static QByteArray tinyJpeg()
    {
        QImage image(16, 9, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return MediaPictures::jpegBytes(image);
    }
    std::mutex owedLock;
    std::vector<std::vector<QString>> owedFiled;
    std::vector<std::vector<QString>> filedOwed()
    {
        std::lock_guard guard(owedLock);
        return owedFiled;
    }
    std::unique_ptr<OwedPaperFiling> filing;
    QTemporaryDir owedFolder;
    PendingStore owedPapers{owedFolder.path()};
    fakes::FakeEject eject;
    fakes::ListSessionReport sessionReport{QStringLiteral("/reports")};
    NoRunSync sync;
    std::unique_ptr<KdeConnectTextSender> text;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RenamerModel> renamer;
    std::unique_ptr<fakes::CountingHistory> history;
    std::shared_ptr<HeldWrites> heldWrites = std::make_shared<HeldWrites>();
    std::shared_ptr<LocalCopyEngine> engine;
    std::unique_ptr<RootView> deck;
    QStringList words;
};

TEST_F(RunRoad, ACardOffloadedToTwoFoldersIsVerifiedPaperedAndRecorded)
{
    makeCard(30, 64 * 1024);
    settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
    settings->set(QStringLiteral("textNotifyOn"), true);
    settings->set(QStringLiteral("textNotifyNumbers"), QStringLiteral("555 0100, ;"));
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    const QString two = seat(2, QStringLiteral("SHUTTLE 2"));

    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    EXPECT_EQ(words, (QStringList{"PLANNING", "READING", "COPYING CLIPS", "VERIFYING CLIPS", "FINISHING", "COMPLETE"}));
    EXPECT_EQ(deck->go.state(), GoState::done);
    ASSERT_TRUE(deck->run.verdict.get());
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::safeToFormat);
    EXPECT_EQ(deck->run.verifiedCount(), 30);

    // Every planned copy is on both drives, read back like the card.
    const CopyJob& job = *deck->run.job();
    ASSERT_EQ(job.files.size(), 30u);
    for (const PlannedFile& file : job.files) {
        for (const auto& [destination, output] : file.outputs)
            EXPECT_EQ(xxh64Of(output), xxh64Of(*file.sourceURL)) << output.toStdString();
    }
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/drives"), QStringLiteral("*.tolv")).isEmpty());

    // Papers on every drive: a receipt, and the MHL v1.1 list with the ASC
    // MHL generation beside it; the live manifests made way for the receipts.
    ASSERT_EQ(deck->run.receiptURLs.get().size(), 2u);
    ASSERT_EQ(deck->run.mhlURLs.get().size(), 4u);
    for (const QString& drive : {one, two}) {
        EXPECT_EQ(filesUnder(drive, QStringLiteral("*Receipt.txt")).size(), 1) << drive.toStdString();
        EXPECT_EQ(filesUnder(drive, QStringLiteral("TP-*.mhl")).size(), 1) << drive.toStdString();
        EXPECT_EQ(filesUnder(drive, QStringLiteral("0001_*.mhl")).size(), 1) << drive.toStdString();
        EXPECT_TRUE(filesUnder(drive, QStringLiteral("Tolvane Manifest*.txt")).isEmpty()) << drive.toStdString();
    }
    // One report number for every paper of the run.
    const QString receipt = QFileInfo(deck->run.receiptURLs.get().front()).fileName();
    const QString reportNo = receipt.left(receipt.indexOf(QStringLiteral(" Receipt")));
    EXPECT_TRUE(reportNo.startsWith(QStringLiteral("TP-")));
    for (const QString& mhl : deck->run.mhlURLs.get())
        if (!mhl.contains(QStringLiteral("/ascmhl/")))
            EXPECT_EQ(QFileInfo(mhl).completeBaseName(), reportNo);
    // The Verification Report on both drives, as PDF, HTML page and text
    // record under the same number; nothing is left owed.
    for (const QString& drive : {one, two}) {
        SCOPED_TRACE(drive.toStdString());
        const QStringList pdfs = filesUnder(drive, reportNo + QStringLiteral(".pdf"));
        ASSERT_EQ(pdfs.size(), 1);
        EXPECT_TRUE(pdfs.front().contains(QStringLiteral("/Reports/")));
        if (const auto pages = pdfPages(pdfs.front())) {
            EXPECT_GT(*pages, 0);
        }
        const QStringList pages = filesUnder(drive, reportNo + QStringLiteral(".html"));
        ASSERT_EQ(pages.size(), 1);
        EXPECT_TRUE(textOf(pages.front()).contains(QStringLiteral("SAFE TO FORMAT"), Qt::CaseInsensitive));
        const QStringList records = filesUnder(drive, reportNo + QStringLiteral(".txt"));
        ASSERT_EQ(records.size(), 1);
        const QString record = textOf(records.front());
        EXPECT_TRUE(record.contains(QStringLiteral("Report #  ") + reportNo)) << record.toStdString();
        EXPECT_EQ(QFileInfo(pdfs.front()).absolutePath(), QFileInfo(pages.front()).absolutePath());
    }
    EXPECT_EQ(journal.startingWith(QStringLiteral("REPORT pdf written · ")).size(), 2);
    EXPECT_EQ(journal.startingWith(QStringLiteral("REPORT done")).size(), 1);
    EXPECT_TRUE(owedPapers.loadAll().empty());
    // Every verified clip has its media row beside the run.
    ASSERT_EQ(history->mediaRows.size(), 1u);
    EXPECT_EQ(history->mediaRows.front().size(), 30u);
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA media · ")),
              QStringList{QStringLiteral("MEMORA media · ") + deck->runLogger().jobID()
                          + QStringLiteral(" · 30 of 30 files' facts recorded")});
    // Room, file system and device of the drives were read by workers only.
    EXPECT_EQ(volumes.readsOnDeck(), 0);
    EXPECT_TRUE(deck->run.onePhysicalDrive.get());
    const QStringList seals = journal.startingWith(QStringLiteral("SEAL ") + reportNo + QStringLiteral(" · "));
    ASSERT_EQ(seals.size(), 1);
    EXPECT_TRUE(seals.front().endsWith(QStringLiteral(" · v1 · CARD SAFE TO FORMAT")));
    const QStringList lines = journal.lines();
    EXPECT_LT(lines.indexOf(seals.front()), lines.indexOf(QStringLiteral("REPORT start · 30 media rows · 2 dest(s)")));

    // The card history: checkpoints while it ran, then the session, the
    // visit, the open run closed and the run record.
    const auto batches = history->batches();
    ASSERT_FALSE(batches.empty());
    qint64 checkpointed = 0;
    for (qint64 b : batches)
        checkpointed += b;
    EXPECT_LE(checkpointed, 30);
    // Each batch was in the store's checkpoint rows while the run went on.
    EXPECT_EQ(history->rowsKnown(), batches);
    const auto sessions = history->stored();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions.front().stored);
    EXPECT_EQ(sessions.front().verdict, QStringLiteral("SAFE TO FORMAT"));
    EXPECT_EQ(sessions.front().rows.size(), 30u);
    for (const FileLedger::FileRow& row : sessions.front().rows) {
        EXPECT_EQ(row.status, QStringLiteral("verified"));
        EXPECT_EQ(row.destNames, QStringLiteral("SHUTTLE 1 · SHUTTLE 2"));
    }
    std::vector<std::pair<QString, qint64>> pairs;
    for (const FileLedger::FileRow& row : sessions.front().rows)
        pairs.emplace_back(row.relPath, row.size);
    EXPECT_EQ(store->verifiedFiles(QStringLiteral("CARD-A001"), pairs), 30);
    EXPECT_GE(history->checkpointsCleared, 1);
    // Every verified copy's quick print went to the session.
    const auto printed = history->printedRows();
    ASSERT_EQ(printed.size(), 1u);
    for (const FileLedger::FileRow& row : printed.front()) {
        ASSERT_TRUE(row.quickPrint);
        EXPECT_TRUE(row.quickPrint->startsWith(QStringLiteral("qp2:")));
    }
    EXPECT_EQ(history->opened, 1);
    EXPECT_EQ(history->closed, 1);
    EXPECT_EQ(history->visits, 1);
    EXPECT_FALSE(store->latestOpenRun(QStringLiteral("CARD-A001")));
    EXPECT_TRUE(RunLogger::load(deck->runLogger().jobID()));
    EXPECT_TRUE(deck->copiedCardIDs.count(QStringLiteral("CARD-A001")));

    ASSERT_EQ(notifier.notes.size(), 1u);
    EXPECT_EQ(notifier.notes.front().title, QStringLiteral("Offload complete"));
    EXPECT_EQ(notifier.notes.front().body, QStringLiteral("30 files verified across 2 drives. Safe to format."));
    // The notice's report is the run's report: the first Verification Report filed.
    ASSERT_TRUE(deck->run.reportURL.get());
    EXPECT_TRUE(deck->run.reportURL.get()->endsWith(QStringLiteral(".pdf"))) << deck->run.reportURL.get()->toStdString();
    EXPECT_EQ(notifier.notes.front().reportPath, deck->run.reportURL.get());

    EXPECT_EQ(journal.startingWith(QStringLiteral("TEXT NOTIFY")),
              (QStringList{QStringLiteral("TEXT NOTIFY · ") + reportNo + QStringLiteral(" · sending"),
                           QStringLiteral("TEXT NOTIFY · withheld — harness run")}));

    // GO on the finished card.
    notices.posted.clear();
    deck->goPressed();
    EXPECT_EQ(notices.lines(), QStringList{"✓ ALREADY VERIFIED"});
}

} // namespace

namespace {

// The copies of media files on a drive (papers left aside).
QStringList deliveredMedia(const QString& drive)
{
    QStringList out;
    for (const QString& path : filesUnder(drive, QStringLiteral("*.MP4")))
        out << path;
    return out;
}

TEST_F(RunRoad, SoftStopLetsTheFileInHandEndAndKeepsEveryVerifiedCopyUnderItsName)
{
    makeCard(40, 2 << 20);
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    const QString two = seat(2, QStringLiteral("SHUTTLE 2"));
    heldWrites->holdAfter(10);
    deck->goPressed();
    // Copies are read back once the copying is done: the stop comes while
    // files are still being written.
    ASSERT_TRUE(pumpUntil([&] { return deck->run.copiedFileIDs.get().size() >= 3; }));
    const QUuid claim = deck->liveOwedPaperID();
    EXPECT_TRUE(filing->claimed(claim));
    deck->stopRun();
    heldWrites->release();
    EXPECT_EQ(deck->go.phaseWord(), QStringLiteral("STOPPING"));
    ASSERT_TRUE(pumpUntil([&] { return !deck->runTaskLive(); }));
    settle();
    // A stopped run files no papers, and lets go of its claim on their record.
    EXPECT_TRUE(deck->liveOwedPaperID().isNull());
    EXPECT_FALSE(filing->claimed(claim)) << "the stopped run still holds its papers' record";

    EXPECT_EQ(deck->go.state(), GoState::rest);
    EXPECT_TRUE(words.contains(QStringLiteral("STOPPING")));
    EXPECT_FALSE(words.contains(QStringLiteral("COMPLETE")));
    const qint64 verified = qint64(deck->run.verifiedFileIDs.get().size());
    EXPECT_LT(verified, 40) << "the stop came after the last file";
    std::cout << "[run road] soft stop: " << verified << " of 40 files verified on both drives" << std::endl;
    EXPECT_EQ(journal.startingWith(QStringLiteral("COPY STOPPED ")),
              QStringList{QStringLiteral("COPY STOPPED by user — %1/40 files were verified").arg(verified)});

    // What is on the drives is exactly what verified there, under its final
    // name and with the card's bytes; nothing half-written is left.
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/drives"), QStringLiteral("*.tolv")).isEmpty());
    const CopyJob& job = *deck->run.job();
    for (const EngineDestination& d : job.destinations) {
        QStringList expected;
        for (const EngineFileResult& r : deck->run.liveResults.get()) {
            if (r.destinationID != d.id || r.status != FileStatus::verified)
                continue;
            const PlannedFile& file = deck->run.fileByID.get().at(r.fileID);
            const QString output = file.outputs.at(d.id);
            EXPECT_EQ(xxh64Of(output), xxh64Of(*file.sourceURL)) << output.toStdString();
            expected << output;
        }
        expected.sort();
        EXPECT_EQ(deliveredMedia(*d.volumeURL), expected) << d.name.toStdString();
    }
    // A stopped run writes no papers; its live manifest stays to tell the
    // drive's story.
    for (const QString& drive : {one, two}) {
        EXPECT_TRUE(filesUnder(drive, QStringLiteral("*Receipt.txt")).isEmpty());
        EXPECT_EQ(filesUnder(drive, QStringLiteral("Tolvane Manifest*.txt")).size(), 1);
    }
    // The card history remembers the stopped run.
    const auto sessions = history->stored();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().verdict, QStringLiteral("STOPPED"));
    ASSERT_EQ(history->printedRows().size(), 1u);
    const QStringList ledger = journal.startingWith(QStringLiteral("LEDGER · stopped run "));
    ASSERT_EQ(ledger.size(), 1);
    EXPECT_TRUE(ledger.front().startsWith(QStringLiteral("LEDGER · stopped run remembered · A001 · %1 verified of ")
                                              .arg(verified)))
        << ledger.front().toStdString();
    EXPECT_TRUE(notifier.notes.empty());
}

TEST_F(RunRoad, SecondStopIsHardAndLeavesNoTemporary)
{
    makeCard(40, 2 << 20);
    seat(1, QStringLiteral("SHUTTLE 1"));
    seat(3, QStringLiteral("SHUTTLE 3"));
    heldWrites->holdAfter(10);
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return !deck->run.copiedFileIDs.get().empty(); }));
    deck->stopRun();
    deck->stopRun();
    heldWrites->release();
    ASSERT_TRUE(pumpUntil([&] { return !deck->runTaskLive(); }));
    settle();

    EXPECT_EQ(deck->go.state(), GoState::rest);
    EXPECT_EQ(journal.startingWith(QStringLiteral("COPY STOPPED by user — ")).size(), 1);
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/drives"), QStringLiteral("*.tolv")).isEmpty());
    // Every copy that stands under a final name holds the card's bytes.
    const CopyJob& job = *deck->run.job();
    qint64 delivered = 0;
    for (const PlannedFile& file : job.files) {
        for (const auto& [destination, output] : file.outputs) {
            if (!QFile::exists(output))
                continue;
            ++delivered;
            EXPECT_EQ(xxh64Of(output), xxh64Of(*file.sourceURL)) << output.toStdString();
        }
    }
    EXPECT_LT(delivered, 80);
}

TEST_F(RunRoad, APulledDriveFailsItsFilesWhileTheOtherDriveGetsItsPapers)
{
    makeCard(40, 1 << 20);
    // Each drive is its own volume when it is seated.
    const QString one = root + QStringLiteral("/drives/SHUTTLE 1");
    const QString two = root + QStringLiteral("/drives/SHUTTLE 2");
    const DriveCheck::SeatedVolume shuttle2{two, QStringLiteral("/dev/sdz1"), QStringLiteral("5E1F-0A2B")};
    volumes.setSeated(one, {one, QStringLiteral("/dev/sdy1"), QStringLiteral("5E1F-0A2A")});
    volumes.setSeated(two, shuttle2);
    ASSERT_EQ(seat(1, QStringLiteral("SHUTTLE 1")), one);
    ASSERT_EQ(seat(2, QStringLiteral("SHUTTLE 2")), two);
    const QUuid pulled = deck->copies[1]->id;
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.laneWritten.get().count(pulled) > 0; }));
    // Pulled: the folder goes, whatever the engine was making in it, and
    // its path now lies on the system disk.
    for (int attempt = 0; attempt < 200 && QFileInfo::exists(two); ++attempt)
        QDir(two).removeRecursively();
    ASSERT_FALSE(QFileInfo::exists(two));
    volumes.setSeated(two, {QStringLiteral("/"), QStringLiteral("/dev/nvme0n1p2"), QStringLiteral("ROOT-UUID")});
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    EXPECT_EQ(deck->go.state(), GoState::error);
    ASSERT_TRUE(deck->run.verdict.get());
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::didNotVerify);
    EXPECT_FALSE(QFileInfo::exists(two)) << "a pulled drive's folder is never made again";
    EXPECT_EQ(filesUnder(one, QStringLiteral("*Receipt.txt")).size(), 1);
    EXPECT_EQ(deck->run.receiptURLs.get().size(), 1u);
    EXPECT_EQ(deliveredMedia(one).size(), 40);
    const auto sessions = history->stored();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().verdict, QStringLiteral("CHECK FLAGGED FILES"));
    EXPECT_FALSE(deck->run.failureCause(true).isEmpty());
    // A failed run is announced at once, before its papers.
    ASSERT_EQ(notifier.notes.size(), 1u);
    EXPECT_EQ(notifier.notes.front().title, QStringLiteral("Offload finished — check flagged files"));
    EXPECT_TRUE(notifier.notes.front().body.endsWith(QStringLiteral("). Review the report before formatting.")))
        << notifier.notes.front().body.toStdString();
    EXPECT_FALSE(notifier.notes.front().reportPath);
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/drives"), QStringLiteral("*.tolv")).isEmpty());

    // The drive that is still here has its report; the pulled one keeps
    // its papers owed, and only it.
    EXPECT_EQ(filesUnder(one, QStringLiteral("TP-*.pdf")).size(), 1);
    // Nothing is attempted where it went: the folder at its path lies on
    // another disk now.
    EXPECT_TRUE(journal.startingWith(QStringLiteral("REPORT pdf FAILED · ")).isEmpty());
    EXPECT_EQ(journal.startingWith(QStringLiteral("REPORT · SHUTTLE 2 is no longer the drive")).size(), 1);
    const std::vector<PendingPaper> owed = owedPapers.loadAll();
    ASSERT_EQ(owed.size(), 1u);
    ASSERT_EQ(owed.front().vols.size(), 1u);
    EXPECT_TRUE(owed.front().vols.front().path.startsWith(two)) << owed.front().vols.front().path.toStdString();
    EXPECT_EQ(owed.front().papersOwed, true);
    EXPECT_EQ(owed.front().data.reportNo, QFileInfo(filesUnder(one, QStringLiteral("TP-*.pdf")).value(0)).completeBaseName());
    // Its papers wait for the drive that was pulled, not for the system
    // disk that holds its path now.
    EXPECT_EQ(owed.front().vols.front().identity, shuttle2);
    // So does the run's register: the pulled drive is listed by the volume
    // it was, its copies within it.
    ASSERT_EQ(history->registers.size(), 1u);
    const std::vector<MemoraDevice>& devices = history->registers.front().devices;
    const auto pulledDevice = std::find_if(devices.begin(), devices.end(),
                                           [](const MemoraDevice& d) { return d.label == u"SHUTTLE 2"; });
    ASSERT_NE(pulledDevice, devices.end());
    EXPECT_EQ(pulledDevice->volumeUUID, shuttle2.uuid);
    EXPECT_FALSE(pulledDevice->filesystem);
    for (const MemoraDelivery& d : history->registers.front().deliveries)
        EXPECT_FALSE(d.deliveredPath.startsWith(u'/')) << d.deliveredPath.toStdString();
    // The finished run no longer holds the record: the filing takes it up
    // once the drive is back.
    EXPECT_TRUE(deck->liveOwedPaperID().isNull());
    filing->fileNextOwed();
    ASSERT_EQ(filedOwed().size(), 1u);
    EXPECT_EQ(filedOwed().front(), std::vector<QString>{owed.front().vols.front().path});
}

// A drive that fills mid-run, on a small memory file system of its own.
TEST_F(RunRoad, AFullDriveIsNamedByItsOwnLaneAndTheOtherDriveContinues)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    makeCard(12, 1 << 20);
    seat(1, QStringLiteral("SHUTTLE 1"));
    const QString small = root + QStringLiteral("/drives/SMALL");
    QDir().mkpath(small);
    if (::mount("tolvane-test", QFile::encodeName(small).constData(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{small};
    seat(3, QStringLiteral("SMALL")); // the small drive, once it is there
    // GO's room test would refuse the run; this drive reports no reading.
    volumes.hideFree = true;
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    EXPECT_TRUE(notices.lines().contains(QStringLiteral("COPY 3 FULL — OTHER DRIVE CONTINUES")))
        << notices.lines().join(u'\n').toStdString();
    EXPECT_EQ(deck->run.standingNotice.get(), QStringLiteral("COPY 3 FULL — OTHER DRIVE CONTINUES"));
    ASSERT_TRUE(deck->run.verdict.get());
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::driveFull);
    EXPECT_EQ(deck->go.state(), GoState::error);
    EXPECT_EQ(deliveredMedia(root + QStringLiteral("/drives/SHUTTLE 1")).size(), 12);
    EXPECT_TRUE(filesUnder(root + QStringLiteral("/drives"), QStringLiteral("*.tolv")).isEmpty());
}

TEST_F(RunRoad, ANewRunStartsWithNoneOfThePreviousRunsResults)
{
    makeCard(6, 64 * 1024, QStringLiteral("A001"));
    seat(1, QStringLiteral("SHUTTLE 1"));
    seat(2, QStringLiteral("SHUTTLE 2"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();
    ASSERT_EQ(deck->run.liveResults.get().size(), 12u);

    // The next card, without clearing the deck first.
    makeCard(4, 64 * 1024, QStringLiteral("A002"));
    deck->go.arm();
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->runTaskLive(); }));
    EXPECT_TRUE(deck->run.liveResults.get().empty());
    EXPECT_TRUE(deck->run.verifiedDrives.get().empty());
    EXPECT_TRUE(deck->run.checkpointPending.get().empty());
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();
    EXPECT_EQ(deck->run.liveResults.get().size(), 8u);
    std::set<QUuid> planned;
    for (const PlannedFile& file : deck->run.job()->files)
        planned.insert(file.id);
    for (const EngineFileResult& r : deck->run.liveResults.get())
        EXPECT_TRUE(planned.count(r.fileID));
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::safeToFormat);
}

TEST_F(RunRoad, TheEndOfAnEarlierRunsStreamNeverStopsTheRunThatReplacedIt)
{
    makeCard(20, 1 << 20);
    seat(1, QStringLiteral("SHUTTLE 1"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->runTaskLive(); }));
    // A second launch while the first stream is still open: the first run
    // is cancelled and its stream ends, for a run that is over.
    CopyJob again = *deck->run.job();
    deck->launchJob(again, engine);
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();
    EXPECT_TRUE(journal.startingWith(QStringLiteral("COPY STOPPED")).isEmpty());
    EXPECT_EQ(deck->go.state(), GoState::done);
    EXPECT_EQ(deck->go.phaseWord(), QStringLiteral("COMPLETE"));
}

TEST_F(RunRoad, APlanWhoseCopyLeavesItsDriveIsRefusedBeforeAnythingIsWritten)
{
    makeCard(2, 1024);
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    const QString outside = root + QStringLiteral("/drives/elsewhere");
    CopyJob job;
    const EngineDestination d = fixtures::seatedDestination(deck->copies[0]->id, DestinationRole{1},
                                                            QStringLiteral("SHUTTLE 1"), one);
    job.destinations = {d};
    PlannedFile file;
    file.id = QUuid::createUuid();
    file.original = QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4");
    file.savedAs = file.original;
    file.sourceURL = cardRoot + u'/' + file.original;
    file.sizeBytes = 1024;
    file.outputs[d.id] = one + QStringLiteral("/../elsewhere/C0001.MP4");
    job.files = {file};
    deck->launchJob(job, engine);
    main.drain();

    EXPECT_FALSE(deck->runTaskLive());
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(journal.startingWith(QStringLiteral("GO refused · ")),
              QStringList{QStringLiteral("GO refused · a planned copy lies outside its destination SHUTTLE 1 · ")
                          + one + QStringLiteral("/../elsewhere/C0001.MP4")});
    EXPECT_EQ(deck->go.state(), GoState::armed);
}

} // namespace

namespace {

TEST_F(RunRoad, DroppedFilesTakeTheDirectRoadAndGiveAVerifiedCopy)
{
    makeCard(3, 32 * 1024);
    // The same files, dropped loose instead of seated as a card.
    SourceCard drop;
    drop.name = QStringLiteral("CLIP");
    drop.shape = SourceShape::files;
    drop.isCameraMedia = false;
    drop.sourceFiles = QStringList();
    for (const QString& path : filesUnder(cardRoot)) {
        drop.sourceFiles->append(path);
        drop.sourceRels[path] = QStringLiteral("CLIP/") + QFileInfo(path).fileName();
    }
    deck->seats.card = drop;
    deck->seats.mediaKey.reset();
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    EXPECT_EQ(words, (QStringList{"READING", "COPYING FILES", "VERIFYING FILES", "FINISHING", "COMPLETE"}));
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::verifiedCopy);
    EXPECT_EQ(deliveredMedia(one).size(), 3);
    EXPECT_EQ(filesUnder(one, QStringLiteral("*Receipt.txt")).size(), 1);
    // No card identity: nothing in the card history but the run record.
    EXPECT_TRUE(history->stored().empty());
    EXPECT_TRUE(RunLogger::load(deck->runLogger().jobID()));
    ASSERT_EQ(notifier.notes.size(), 1u);
    EXPECT_EQ(notifier.notes.front().title, QStringLiteral("Offload complete"));
    EXPECT_EQ(notifier.notes.front().body, QStringLiteral("3 files verified across 1 drive."));
}

} // namespace

namespace {

TEST_F(RunRoad, AutoChainsThreeCardsAndFilesOneSessionReport)
{
    settings->set(QStringLiteral("autoLoadCards"), true);
    seat(1, QStringLiteral("SHUTTLE 1"));
    seat(2, QStringLiteral("SHUTTLE 2"));
    QStringList reports;
    for (const QString& name : {QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003")}) {
        SCOPED_TRACE(name.toStdString());
        makeCard(4, 32 * 1024, name); // seated and armed, as the intake leaves it
        if (name == u"A001")
            deck->goPressed(); // the first card starts the chain
        ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get() && deck->run.job()
                                           && deck->run.job()->files.front().sourceURL->contains(name); }));
        ASSERT_EQ(*deck->run.verdict.get(), RunVerdict::safeToFormat);
        reports << QFileInfo(deck->run.receiptURLs.get().front()).fileName();
        // 6 s after done the chain ejects the card and readies the deck.
        ASSERT_TRUE(pumpUntil([&] { return !deck->card; }));
        EXPECT_EQ(deck->go.state(), GoState::rest);
        EXPECT_TRUE(deck->autoChain);
    }
    settle();
    EXPECT_EQ(reports, (QStringList{"TP-250403-A-A001 Receipt.txt", "TP-250403-B-A002 Receipt.txt",
                                    "TP-250403-C-A003 Receipt.txt"}));
    EXPECT_EQ(eject.asked.size(), 3);
    EXPECT_EQ(journal.startingWith(QStringLiteral("AUTO · next card started by the chain — ")),
              (QStringList{"AUTO · next card started by the chain — A002 as reel B",
                           "AUTO · next card started by the chain — A003 as reel C"}));
    EXPECT_EQ(journal.startingWith(QStringLiteral("AUTO · 100% verified — ejecting ")).size(), 3);
    EXPECT_EQ(journal.startingWith(QStringLiteral("EJECT · ")).size(), 3);
    EXPECT_EQ(deck->sessionCards, 3);

    // STOP with nothing running ends the chain and files the session.
    notices.posted.clear();
    deck->stopRun();
    EXPECT_FALSE(deck->autoChain);
    settle();
    ASSERT_EQ(sessionReport.filed.size(), 1u);
    ASSERT_EQ(sessionReport.filed.front().size(), 3u);
    EXPECT_EQ(notices.lines(), (QStringList{"AUTO STOPPED", "SESSION REPORT FILED · 3 CARDS"}));
    // Each card brings its own report PDFs, which the printed Session
    // Report gathers behind its cover on each drive.
    for (const SessionRun& card : sessionReport.filed.front()) {
        ASSERT_EQ(card.pdfs.size(), 2u) << card.reportNo.toStdString();
        for (const QString& pdf : card.pdfs)
            EXPECT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    }
    PrintedSessionReport printedSession([this] { return time.now(); });
    const auto session = printedSession.file(sessionReport.filed.front());
    ASSERT_TRUE(session);
    EXPECT_TRUE(QFileInfo(*session).fileName().endsWith(QStringLiteral("-SESSION.pdf"))) << session->toStdString();
    if (const auto pages = pdfPages(*session)) {
        EXPECT_GT(*pages, 3);
    }
    EXPECT_EQ(journal.startingWith(QStringLiteral("AUTO · chain ended by STOP")).size(), 1);
}

TEST_F(RunRoad, AutoKeepsTheCardWhenItsEjectIsRefusedSixTimes)
{
    settings->set(QStringLiteral("autoLoadCards"), true);
    seat(1, QStringLiteral("SHUTTLE 1"));
    eject.refusals = 6;
    makeCard(2, 16 * 1024);
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    ASSERT_TRUE(pumpUntil([&] { return eject.asked.size() == 6 && !deck->ejectRetrying; }));
    settle();
    // The card stays on the deck with its verdict: the deck is cleared for
    // the next card only after an eject that worked.
    ASSERT_TRUE(deck->card);
    EXPECT_EQ(deck->go.state(), GoState::done);
    EXPECT_EQ(journal.startingWith(QStringLiteral("EJECT · attempt ")).size(), 6);
    const QStringList gaveUp = journal.startingWith(QStringLiteral("EJECT · gave up after 6 attempts"));
    ASSERT_EQ(gaveUp.size(), 1);
    // The last refusal may come while the papers are still being written (a
    // loaded machine files them later): the deck then says to retry in a
    // moment rather than to close other applications.
    const bool papersPending = gaveUp.front().endsWith(QStringLiteral(" — the papers were still being written"));
    EXPECT_TRUE(notices.lines().contains(papersPending ? QStringLiteral("CARD IN USE — RETRY IN A MOMENT")
                                                       : QStringLiteral("CARD STILL IN USE — CLOSE OTHER APPS AND RETRY")))
        << notices.lines().join(u'|').toStdString();
}

} // namespace

namespace {

TEST_F(RunRoad, AStoppedJobFoundOnItsDriveFinishesTheWayItStarted)
{
    renamer->setRenameOn(true);
    makeCard(40, 2 << 20);
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    heldWrites->holdAfter(10);
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.copiedFileIDs.get().size() >= 3; }));
    deck->stopRun();
    heldWrites->release();
    ASSERT_TRUE(pumpUntil([&] { return !deck->runTaskLive(); }));
    settle();
    const qint64 verified = qint64(deck->run.verifiedFileIDs.get().size());
    ASSERT_LT(verified, 40);
    const CopyJob stoppedJob = *deck->run.job();

    // The drive comes back with the card: its live manifest tells what is
    // already there, as the card intake reads it.
    QHash<QString, qint64> cardFiles;
    for (const PlannedFile& file : stoppedJob.files)
        cardFiles.insert(file.original, file.sizeBytes);
    const auto papers = ManifestWriter::findInterrupted(one, cardFiles, QStringLiteral("A001"));
    ASSERT_TRUE(papers);
    EXPECT_EQ(papers->present, verified);
    deck->seats.destInterrupted =
        RootView::StoppedJobSeen{papers->present, 40, QStringLiteral("SHUTTLE 1"), one, *papers};
    deck->cardArmed();
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    EXPECT_EQ(journal.startingWith(QStringLiteral("RESUME · ")),
              QStringList{QStringLiteral("RESUME · the stopped job on SHUTTLE 1 finishes the way it started — 40 of 40 "
                                         "files take the paths its papers name (%1 already proven there)")
                              .arg(verified)});
    EXPECT_EQ(*deck->run.verdict.get(), RunVerdict::safeToFormat);
    // Every copy is where the first run put it or planned it, once.
    EXPECT_EQ(deliveredMedia(one).size(), 40);
    for (const PlannedFile& file : deck->run.job()->files)
        EXPECT_EQ(xxh64Of(file.outputs.begin()->second), xxh64Of(*file.sourceURL));
    qint64 alreadyThere = 0;
    for (const EngineFileResult& r : deck->run.result.get()->files)
        alreadyThere += r.alreadyPresent ? 1 : 0;
    EXPECT_EQ(alreadyThere, verified);
}

// A filing pass that runs while a finishing run writes its papers leaves the
// run's record alone; it is the run's own until the finish is done with it.
TEST_F(RunRoad, AFilingPassNeverFilesThePapersOfALiveRun)
{
    makeCard(6, 64 * 1024);
    seat(1, QStringLiteral("SHUTTLE 1"));
    seat(2, QStringLiteral("SHUTTLE 2"));
    std::promise<void> papersMayGo;
    std::shared_future<void> gate = papersMayGo.get_future().share();
    std::atomic<bool> writing{false};
    duringPapers = [&] {
        writing = true;
        gate.wait();
    };
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return writing.load(); }));
    // The record stands for the papers being written, under the run's claim.
    const std::vector<PendingPaper> owed = owedPapers.loadAll();
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed.front().id, deck->liveOwedPaperID());
    filing->fileNextOwed();
    EXPECT_TRUE(filedOwed().empty()) << "the papers of a live run were filed a second time";
    EXPECT_TRUE(journal.startingWith(QStringLiteral("PENDING ")).isEmpty());

    papersMayGo.set_value();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();
    EXPECT_TRUE(owedPapers.loadAll().empty());
    EXPECT_TRUE(deck->liveOwedPaperID().isNull());
    filing->fileNextOwed();
    EXPECT_TRUE(filedOwed().empty());
}

// The finish completes the papers' facts and files every paper the
// preferences ask for on every drive: the Verification Report with its
// thumbnails, the Digital Proof Sheet, and the sidecar that names another
// clip on the paper.
TEST_F(RunRoad, EveryPaperOfTheFinishIsOnEveryDrive)
{
    makeCard(4, 64 * 1024);
    // Clip 1's XML sidecar describes clip 2.
    {
        QFile xml(cardRoot + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001M01.XML"));
        ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
        xml.write("<?xml version=\"1.0\"?><NonRealTimeMeta><TargetMaterial umidRef=\"C0002.MP4\"/></NonRealTimeMeta>");
    }
    settings->set(QStringLiteral("tearSheetMode"), QStringLiteral("small"));
    settings->set(QStringLiteral("reportPiconMode"), QStringLiteral("large"));
    pictures = true;
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    const QString two = seat(2, QStringLiteral("SHUTTLE 2"));
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();
    ASSERT_EQ(*deck->run.verdict.get(), RunVerdict::safeToFormat);

    const QString receipt = QFileInfo(deck->run.receiptURLs.get().front()).fileName();
    const QString reportNo = receipt.left(receipt.indexOf(QStringLiteral(" Receipt")));
    for (const QString& drive : {one, two}) {
        SCOPED_TRACE(drive.toStdString());
        EXPECT_EQ(filesUnder(drive, reportNo + QStringLiteral(".pdf")).size(), 1);
        EXPECT_EQ(filesUnder(drive, QStringLiteral("Digital Proof Sheet ") + reportNo + QStringLiteral("*.pdf")).size(), 1);
        EXPECT_EQ(filesUnder(drive, QStringLiteral("*Receipt.txt")).size(), 1);
    }
    EXPECT_EQ(journal.startingWith(QStringLiteral("SIDECAR mismatch × 1 — on the paper")).size(), 1);
    EXPECT_EQ(journal.startingWith(QStringLiteral("REPORT thumbs ready · 4 · ")).size(), 1);
    EXPECT_EQ(journal.startingWith(QStringLiteral("TEAR SHEET written · Digital Proof Sheet ")).size(), 2);
    EXPECT_TRUE(owedPapers.loadAll().empty());
}

// The run's register in the card history: one delivery per file and drive
// with its path inside the drive's volume, and the settings of the run.
TEST_F(RunRoad, TheRunsRegisterTellsWhereEveryCopyLanded)
{
    makeCard(3, 64 * 1024);
    const QString one = seat(1, QStringLiteral("SHUTTLE 1"));
    const QString two = seat(2, QStringLiteral("SHUTTLE 2"));
    volumes.setSeated(one, {one, QStringLiteral("/dev/sdy1"), QStringLiteral("5E1F-0A2A")});
    deck->seats.copies[0].edit([&](DestinationDrive& drive) { drive.volumeUUID = QStringLiteral("5E1F-0A2A"); });
    deck->goPressed();
    ASSERT_TRUE(pumpUntil([&] { return deck->run.papersFiled.get(); }));
    settle();

    ASSERT_EQ(history->stored().size(), 1u);
    ASSERT_EQ(history->registers.size(), 1u);
    const MemoraRegister& reg = history->registers.front();
    EXPECT_EQ(reg.jobID, deck->runLogger().jobID());
    EXPECT_EQ(reg.settingsJSON, QStringLiteral("{\"clone\":true,\"deliveryHash\":\"xxHash64\",\"doubleRead\":%1,"
                                               "\"imageHandling\":\"\",\"naming\":\"\",\"rename\":false,"
                                               "\"reportMode\":\"pdf\",\"reports\":true,\"safeCopy\":false,"
                                               "\"scanwise\":false}")
                                    .arg(deck->run.job()->doubleCheck ? "true" : "false"));
    ASSERT_EQ(reg.deliveries.size(), 6u);
    for (const MemoraDelivery& d : reg.deliveries) {
        SCOPED_TRACE(d.deliveredPath.toStdString());
        EXPECT_EQ(d.status, QStringLiteral("verified"));
        EXPECT_EQ(d.hash.size(), 16);
        if (d.destName == u"SHUTTLE 1") {
            // Within its own volume, which is the drive's folder here.
            EXPECT_FALSE(d.deliveredPath.startsWith(u'/'));
            EXPECT_TRUE(QFileInfo::exists(one + u'/' + d.deliveredPath));
            EXPECT_EQ(d.destVolumeUUID, QStringLiteral("5E1F-0A2A"));
        } else {
            // Within the machine's own mount that holds the folder.
            EXPECT_FALSE(d.destVolumeUUID);
            const auto mount = volumes.real.seatedVolume(two);
            ASSERT_TRUE(mount);
            EXPECT_TRUE(QFileInfo::exists(QDir(mount->mountPoint).filePath(d.deliveredPath)));
        }
    }
    ASSERT_GE(reg.devices.size(), 3u);
    EXPECT_EQ(reg.devices.front().role, QStringLiteral("source"));
    EXPECT_EQ(reg.devices[1].role, QStringLiteral("destination"));
    EXPECT_EQ(reg.devices[1].label, QStringLiteral("SHUTTLE 1"));
}

} // namespace
