// The drive's claim: a card delivered to two drives whose papers the engine's
// own writers left (receipt and MHL), the seated drives reviewed, the bytes
// read to prove the claim, and the claim killed or withdrawn when a delivered
// file changes. Paper lines naming anything but a plain file inside the
// delivery folder are never opened.
#include "SeatedDestination.h"
#include "ScriptedDeck.h"
#include "app/intake/DriveClaim.h"
#include "app/intake/SeatedDriveReview.h"

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "foundation/PathText.h"
#include "foundation/XXH64.h"
#include "papers/MHLRun.h"
#include "papers/MHLWriter.h"
#include "papers/Receipt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(PathText::deletingLastComponent(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString hashOf(const QByteArray& bytes)
{
    return XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
}

// A card of six clips with random bytes, delivered by hand to two drives'
// "Day 1/A001" folders, with the receipt and the MHL list the finish of a run
// writes, made by the engine's writers from the run's job and result.
class DriveClaimRoad : public testdeck::ScriptedDeck {
protected:
    void SetUp() override
    {
        ScriptedDeck::SetUp();
        cardRoot = root + QStringLiteral("/cards/A001");
        std::mt19937_64 random(2026);
        for (int i = 1; i <= 6; ++i) {
            QByteArray b(20000 + 3001 * i, Qt::Uninitialized);
            for (auto& c : b)
                c = char(random());
            const QString rel = QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0'));
            writeBytes(cardRoot + u'/' + rel, b);
            clips.push_back({rel, b});
        }
        driveA = seat(1, QStringLiteral("SHUTTLE A"));
        driveB = seat(2, QStringLiteral("RAID B"));
        deliver();
        SourceCard c;
        c.name = QStringLiteral("A001");
        c.rootURL = cardRoot;
        c.cardID = QStringLiteral("CARD-A001");
        for (const auto& [rel, bytes] : clips) {
            MediaClip clip;
            clip.name = PathText::lastComponent(rel);
            clip.sizeGB = double(bytes.size()) / 1e9;
            clip.sourceURL = cardRoot + u'/' + rel;
            c.clips.push_back(clip);
        }
        deck->seats.card = c;
        review = std::make_unique<SeatedDriveReview>(deck->seats, main, background, journal, time);
    }
    void TearDown() override
    {
        background.joinAll();
        main.drain();
        review.reset();
        ScriptedDeck::TearDown();
    }

    void deliver()
    {
        std::vector<PlannedFile> planned;
        const EngineDestination a = fixtures::seatedDestination(DestinationRole::copy1(), QStringLiteral("SHUTTLE A"), driveA);
        const EngineDestination b = fixtures::seatedDestination(DestinationRole::copy2(), QStringLiteral("RAID B"), driveB);
        folderA = driveA + QStringLiteral("/Day 1/A001");
        folderB = driveB + QStringLiteral("/Day 1/A001");
        JobResult result;
        for (const auto& [rel, bytes] : clips) {
            PlannedFile f;
            f.id = QUuid::createUuid();
            f.original = rel;
            f.savedAs = PathText::lastComponent(rel);
            f.sizeBytes = bytes.size();
            f.sourceURL = cardRoot + u'/' + rel;
            f.outputs[a.id] = folderA + u'/' + rel;
            f.outputs[b.id] = folderB + u'/' + rel;
            writeBytes(f.outputs[a.id], bytes);
            writeBytes(f.outputs[b.id], bytes);
            for (const auto& d : {a, b})
                result.files.push_back(EngineFileResult::make(f.id, d.id, FileStatus::verified, hashOf(bytes), QString(),
                                                              QString(), 1, NameProof::verified, QString(), false));
            planned.push_back(f);
        }
        result.destinations = {EngineDestinationResult::make(a.id, 6, 6, false, false),
                               EngineDestinationResult::make(b.id, 6, 6, false, false)};
        CopyJob job(planned, {a, b}, false);
        job.papersRoot[a.id] = folderA;
        job.papersRoot[b.id] = folderB;
        ManifestWriter::ReceiptFacts facts;
        facts.verdict = RunVerdict::safeToFormat;
        facts.copies = 2;
        facts.sourceName = QStringLiteral("A001");
        facts.cardKind = QStringLiteral("Camera");
        facts.reportName = QStringLiteral("TP-251213-A-A001");
        facts.finishedAt = QDateTime(QDate(2025, 12, 13), QTime(18, 0), QTimeZone::utc());
        ASSERT_EQ(ManifestWriter::writeReceipt(job, result, facts).size(), 2);
        for (const auto& [d, folder] : {std::pair{a, folderA}, std::pair{b, folderB}})
            ASSERT_TRUE(MHLWriter::write(fixtures::seatedAt(folder), folder, MHLWriter::runEntries(job, result, d, folder), facts.reportName,
                                         facts.finishedAt.addSecs(-600), facts.finishedAt));
    }

    // The review and its drive read have ended and the deck holds their answer.
    void settleReview()
    {
        ASSERT_TRUE(pumpUntil([&] {
            return background.idle() && !review->reviewing && !review->destDeepProgress && main.drain() == 0;
        }));
    }

    QString cardRoot, driveA, driveB, folderA, folderB;
    std::vector<std::pair<QString, QByteArray>> clips;
    std::unique_ptr<SeatedDriveReview> review;
};

TEST_F(DriveClaimRoad, AProvenClaimDiesWhenADeliveredByteChangesAndIsWithdrawnWhenTheFileIsWrittenUnderTheWatch)
{
    // Both drives hold the card: the bytes prove it, the card pass over its
    // six files, then the delivered pass over the twelve copies.
    std::vector<std::optional<std::pair<int, int>>> progress;
    review->changed = [&] { progress.push_back(review->destDeepProgress); };
    review->start();
    EXPECT_TRUE(review->reviewing);
    settleReview();
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(0, 6)), progress.end());
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(0, 12)), progress.end());
    ASSERT_FALSE(progress.empty());
    EXPECT_FALSE(progress.back());
    review->changed = nullptr;
    ASSERT_TRUE(review->destRecall);
    EXPECT_EQ(review->destRecall->verdict().kind, DestinationRecall::Verdict::Kind::whole);
    EXPECT_EQ(review->destRecall->hashChecked, 6);
    EXPECT_TRUE(review->destRecall->driveRead);
    EXPECT_TRUE(review->watchingClaim());
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · DRIVE READ · ")),
              QStringList{QStringLiteral(
                  "MEMORA · DRIVE READ · 12 delivered files read whole on 2 drive(s) — all match their papers")});
    std::printf("[claim] proven: %d of %d card files, 12 delivered files read whole\n",
                review->destRecall->hashChecked, review->destRecall->cardCount);

    // One byte of one copy on drive B changes, size unchanged: the watch
    // sees the file was written since it was read and withdraws the claim.
    const QString changed = folderB + u'/' + clips[3].first;
    QByteArray bytes = readBytes(changed);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
    writeBytes(changed, bytes);
    ASSERT_TRUE(pumpUntil([&] { return !review->destRecall && background.idle(); }, 500));
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · the delivery changed")),
              QStringList{QStringLiteral("MEMORA · the delivery changed under the verdict — C0004.MP4 was written "
                                         "since its bytes were read; the drive's claim is withdrawn")});
    EXPECT_FALSE(review->watchingClaim());

    // The drives reviewed again (a slot change): the bytes now kill the claim.
    review->start();
    settleReview();
    ASSERT_TRUE(review->destRecall);
    EXPECT_TRUE(review->destRecall->hashMismatch);
    EXPECT_EQ(review->destRecall->hashChecked, 6);
    EXPECT_TRUE(review->destRecall->entries.empty());
    EXPECT_EQ(review->destRecall->verdict().kind, DestinationRecall::Verdict::Kind::none);
    EXPECT_FALSE(review->watchingClaim());
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · DRIVE READ · a delivered")),
              QStringList{DriveClaim::claimDiesLine()});
}

TEST_F(DriveClaimRoad, AWatchedFileThatGoesWithdrawsTheClaimOnceAndCancellingEndsTheWatch)
{
    review->start();
    settleReview();
    ASSERT_TRUE(review->watchingClaim());
    // Thirty seconds of a quiet delivery change nothing.
    time.advance(30000);
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    EXPECT_TRUE(review->destRecall);

    ASSERT_TRUE(QFile::rename(folderA + u'/' + clips[0].first, folderA + QStringLiteral("/moved.MP4")));
    ASSERT_TRUE(pumpUntil([&] { return !review->destRecall && background.idle(); }, 1000));
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · the delivery changed")),
              QStringList{QStringLiteral("MEMORA · the delivery changed under the verdict — C0001.MP4 is gone or "
                                         "resized; the drive's claim is withdrawn")});
    time.advance(120000);
    main.drain();
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · the delivery changed")).size(), 1);

    // A new proof, then CLEAR ALL's cancel: the watch ends without a word.
    ASSERT_TRUE(QFile::rename(folderA + QStringLiteral("/moved.MP4"), folderA + u'/' + clips[0].first));
    review->start();
    settleReview();
    ASSERT_TRUE(review->watchingClaim());
    review->cancel();
    QFile::remove(folderA + u'/' + clips[1].first);
    time.advance(60000);
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    EXPECT_EQ(journal.startingWith(QStringLiteral("MEMORA · the delivery changed")).size(), 1);
}

TEST_F(DriveClaimRoad, ADriveWithoutPapersOfTheCardMeansNoDriveReadAndACardSwapStoresNothing)
{
    QDir(folderB + QStringLiteral("/Reports")).removeRecursively();
    for (const QString& mhl : QDir(folderB).entryList({QStringLiteral("*.mhl")}))
        QFile::remove(folderB + u'/' + mhl);
    std::vector<std::optional<std::pair<int, int>>> progress;
    review->changed = [&] { progress.push_back(review->destDeepProgress); };
    review->start();
    settleReview();
    ASSERT_TRUE(review->destRecall);
    EXPECT_FALSE(review->destRecall->allDrives);
    EXPECT_FALSE(review->destRecall->driveRead);
    EXPECT_FALSE(review->watchingClaim());
    EXPECT_TRUE(journal.startingWith(QStringLiteral("MEMORA · DRIVE READ")).isEmpty());
    for (const auto& p : progress)
        EXPECT_FALSE(p) << "no drive read, no progress";

    // Papers back on B; the card swapped while the bytes are read: the
    // review's answer is not stored.
    deliver();
    review->start();
    deck->seats.card.edit().id = QUuid::createUuid();
    settleReview();
    EXPECT_FALSE(review->destRecall);
    EXPECT_FALSE(review->watchingClaim());
}

TEST_F(DriveClaimRoad, TheDrivesAreLeftAloneWhileTheCardsInsertionBenchReadsIt)
{
    bool benching = true;
    review->insertReadBenching = [&] { return benching; };
    review->insertFingerprints = [&] {
        return std::map<QString, QString>{{cardRoot + u'/' + clips[0].first, hashOf(clips[0].second)}};
    };
    const int started = background.started();
    review->start();
    EXPECT_TRUE(review->reviewing);
    time.advance(2000);
    main.drain();
    EXPECT_EQ(background.started(), started) << "no drive is touched while the bench runs";
    benching = false;
    time.advance(250);
    EXPECT_EQ(background.started(), started + 1);
    settleReview();
    ASSERT_TRUE(review->destRecall);
    EXPECT_TRUE(review->destRecall->driveRead);

    // Cancelled while waiting: the review ends without touching a drive.
    benching = true;
    review->start();
    const int before = background.started();
    review->cancel();
    time.advance(1000);
    EXPECT_EQ(background.started(), before);
    EXPECT_FALSE(review->reviewing);
}

TEST_F(DriveClaimRoad, ACardFileNotOnTheSecondDrivesPaperKillsTheClaimSilentlyAtThatFile)
{
    review->start();
    settleReview();
    ASSERT_TRUE(review->destRecall);
    // The recalls as the review kept them, the second paper short of the
    // third card file's hash: the card pass stops there, with no journal line.
    DestinationRecall::Inputs in;
    in.cardToken = QStringLiteral("A001");
    in.cardRoot = cardRoot;
    for (const auto& [rel, bytes] : clips)
        in.cardFiles.push_back({rel, bytes.size()});
    in.flag = ScanFlag::make();
    std::vector<DestinationRecall> kept;
    for (const QString& d : {driveA, driveB}) {
        in.drive = d;
        auto r = DestinationRecall::read(in);
        ASSERT_TRUE(r);
        kept.push_back(*r);
    }
    ASSERT_TRUE(DriveClaim::entryTest(kept, 2, *in.flag));
    EXPECT_FALSE(DriveClaim::entryTest(kept, 3, *in.flag)) << "a drive that gave no recall";
    kept[1].paperHashes.remove(hashOf(clips[2].second));
    const auto files = SeatedDriveReview::cardFileList(cardRoot);
    const auto read = DriveClaim::read(cardRoot, files, kept, in.flag, {});
    EXPECT_EQ(read.outcome, DriveClaim::Outcome::killed);
    EXPECT_EQ(read.confirmed, 2);
    EXPECT_TRUE(read.journal.isEmpty());
    const auto dead = DriveClaim::killed(kept[0], read.confirmed);
    EXPECT_EQ(dead.hashChecked, 2);
    EXPECT_TRUE(dead.entries.empty());

    // An upper-case paper hash still matches the lower-case hash read.
    kept[1].paperHashes.insert(hashOf(clips[2].second));
    for (auto& r : kept)
        for (auto& e : r.entries)
            e.hash = e.hash.toUpper();
    EXPECT_EQ(DriveClaim::read(cardRoot, files, kept, in.flag, {}).outcome, DriveClaim::Outcome::made);

    // A cancelled flag ends the read with no outcome and no line.
    auto stopped = ScanFlag::make();
    stopped->cancel();
    const auto none = DriveClaim::read(cardRoot, files, kept, stopped, {});
    EXPECT_EQ(none.outcome, DriveClaim::Outcome::none);
    EXPECT_TRUE(none.journal.isEmpty());
}

// Paper lines reaching the delivered pass that name anything but a plain file
// inside the delivery folder: each is refused before it is opened and kills
// the claim. A read of /dev/zero would never end, and the FIFO has a writer
// waiting that would be let through by any open.
TEST_F(DriveClaimRoad, HostileDeliveredLinesAreRefusedBeforeAnyOpen)
{
    DestinationRecall::Inputs in;
    in.cardToken = QStringLiteral("A001");
    in.cardRoot = cardRoot;
    for (const auto& [rel, bytes] : clips)
        in.cardFiles.push_back({rel, bytes.size()});
    in.flag = ScanFlag::make();
    in.drive = driveA;
    const auto good = DestinationRecall::read(in);
    ASSERT_TRUE(good);
    const auto files = SeatedDriveReview::cardFileList(cardRoot);

    const QString outside = root + QStringLiteral("/outside");
    writeBytes(outside + QStringLiteral("/C0001.MP4"), clips[0].second);
    const QString pipe = folderA + QStringLiteral("/pipe.MP4");
    ASSERT_EQ(::mkfifo(PathText::native(pipe).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathText::native(folderA + QStringLiteral("/zero.MP4")).constData()), 0);
    ASSERT_EQ(::symlink(PathText::native(outside + QStringLiteral("/C0001.MP4")).constData(),
                        PathText::native(folderA + QStringLiteral("/twin.MP4")).constData()),
              0);
    ASSERT_EQ(::symlink(PathText::native(outside).constData(), PathText::native(folderA + QStringLiteral("/away")).constData()),
              0);
    QDir().mkpath(folderA + QStringLiteral("/folder.MP4"));

    const qint64 size0 = clips[0].second.size();
    const QString hash0 = hashOf(clips[0].second);
    struct Case {
        const char* rel;
        qint64 size;
        const char* why; // a word of the refusal
    };
    const Case cases[] = {
        {"/dev/zero", size0, "absolute"},
        {"../../../outside/C0001.MP4", size0, "“.”"},
        {"./PRIVATE/M4ROOT/CLIP/C0001.MP4", size0, "“.”"},
        {"PRIVATE//M4ROOT/CLIP/C0001.MP4", size0, "empty"},
        {"pipe.MP4", 0, "pipe"},
        {"zero.MP4", 9, "link"},
        {"twin.MP4", size0, "link"},
        {"away/C0001.MP4", size0, "outside"},
        {"folder.MP4", 4096, "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        // A writer waiting on the pipe: its open returns only if someone
        // opens the pipe for reading.
        std::atomic<bool> opened{false};
        std::thread writer;
        if (QString::fromUtf8(c.rel) == u"pipe.MP4") {
            writer = std::thread([&] {
                const int fd = ::open(PathText::native(pipe).constData(), O_WRONLY);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
            });
        }
        DestinationRecall hostile = *good;
        DestinationRecall::DriveEntry e;
        e.folder = folderA;
        e.rel = QString::fromUtf8(c.rel);
        e.path = folderA + u'/' + e.rel;
        e.size = c.size;
        e.hash = hash0;
        hostile.entries.push_back(e);
        const auto read = DriveClaim::read(cardRoot, files, {hostile}, in.flag, {});
        EXPECT_EQ(read.outcome, DriveClaim::Outcome::killed);
        EXPECT_EQ(read.entriesRead, 6) << "every good line is read before the hostile one";
        EXPECT_EQ(read.journal, QStringList{DriveClaim::claimDiesLine()});
        EXPECT_TRUE(read.refusal.contains(QString::fromUtf8(c.why))) << qPrintable(read.refusal);
        if (writer.joinable()) {
            // Let the writer go by opening the pipe here, then check that
            // nobody else had.
            EXPECT_FALSE(opened.load());
            const int fd = ::open(PathText::native(pipe).constData(), O_RDONLY | O_NONBLOCK);
            writer.join();
            if (fd >= 0)
                ::close(fd);
        }
    }
}

} // namespace
