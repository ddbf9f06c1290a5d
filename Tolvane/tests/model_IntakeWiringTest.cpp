// The intake hooked to the run road: a card folder scanned and seated, two
// drives seated, checked and judged, then GO reaching the run road.
#include "RunFakes.h"
#include "ScriptedDeck.h"
#include "app/run/RootView.h"
#include "proofs/PendingPaper.h"
#include "app/run/RunAnnouncements.h"
#include "app/words/RunPhrases.h"
#include "app/run/RunRecords.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "app/intake/IntakeWiring.h"
#include "app/intake/SeatedDriveReview.h"
#include "foundation/XXH64.h"

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Two scenarios run on the scripted deck: a card folder and two drives go through the intake until
// GO hands the engine a job, and a review recalls a card from papers already lying on seated
// drives. The slow work runs in the background and reports through the main queue, so each test
// pumps until the state it needs has come and the background is idle. The first test fills the
// seats through the intakes; the second sets them itself and builds only the review. In both,
// files must be on disk before the scan or review that reads them begins.
class IntakeDeckTest : public testdeck::ScriptedDeck {};

// ---- GO -----------------------------------------------------------------------

TEST_F(IntakeDeckTest, ACardScannedAndTwoDrivesJudgedThenGoReachesTheRunRoad)
{
    // The limits are handed over when DriveIntake is built, so they are set first. 1 << 20 asks
    // for 1,048,576 bytes, which with 0.02 seconds and no pause keeps the two speed tests brief.
    DriveIntake::Limits limits;
    limits.minimumBytes = 1 << 20;
    limits.seconds = 0.02;
    limits.pauseSeconds = 0;
    DriveIntake::Probes probes = DriveIntake::Probes::system();
    // The other probes stay the system's own. This one answers no for every path, so neither drive
    // folder can be taken for a camera card.
    probes.isCameraCard = [](const QString&) { return false; };
    IntakeWiring intake(*deck,
                        std::make_unique<CardIntake>(CardDeck{deck->seats, deck->go}, main, background,
                                                     notices, journal),
                        std::make_unique<DriveIntake>(IntakeDeck{deck->seats, deck->go}, main, background,
                                                      notices, journal, probes, limits));

    const QString cardRoot = root + QStringLiteral("/cards/A001");
    QDir().mkpath(cardRoot + QStringLiteral("/DCIM/100CANON"));
    for (int i = 1; i <= 2; ++i) {
        QFile f(cardRoot + QStringLiteral("/DCIM/100CANON/MVI_000%1.MP4").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000 * i, char('a' + i)));
    }
    intake.card().beginScan(true, {}, cardRoot);
    // Both conditions matter: the card must be seated before it is dereferenced below, and the
    // scan's work must be over before the drives come in.
    ASSERT_TRUE(pumpUntil([&] { return deck->card.has_value() && background.idle(); }));
    std::printf("[intake] seated card %s · %zu clips\n", qPrintable(deck->card->name), deck->card->clips.size());

    for (int slot = 1; slot <= 2; ++slot) {
        const QString path = root + QStringLiteral("/drives/D%1").arg(slot);
        QDir().mkpath(path);
        DestinationDrive d;
        d.name = QStringLiteral("D%1").arg(slot);
        d.path = path;
        d.volumeURL = path;
        // Slots count from 1 while deck->copies counts from 0, so slot 1 is read back as
        // copies[0]. The second drive is seated without waiting for the first, which gives
        // mostAtOnce something to prove.
        intake.drives().seatDestination(d, slot);
    }
    // An idle background does not by itself prove a drive was judged, so each copy must also be
    // present with its speed test over.
    ASSERT_TRUE(pumpUntil([&] {
        return background.idle() && deck->copies[0] && !deck->copies[0]->speedTesting && deck->copies[1]
            && !deck->copies[1]->speedTesting;
    }));
    for (int i = 0; i < 2; ++i) {
        const auto& c = *deck->copies[size_t(i)];
        std::printf("[intake] %s · verdict %s · %lld MB/s\n", qPrintable(c.name),
                    c.verdict && c.verdict->kase == DriveVerdict::Case::ok ? "ok" : "not ok", (long long)c.writeSpeedMBs);
        ASSERT_TRUE(c.verdict);
        EXPECT_EQ(c.verdict->kase, DriveVerdict::Case::ok);
    }
    EXPECT_EQ(intake.drives().mostAtOnce(), 1);
    EXPECT_EQ(deck->go.state(), GoState::armed);

    deck->goPressed();
    // The job need not have reached the engine when goPressed returns, hence the pumping before
    // front() is read.
    ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
    std::printf("[intake] GO · the run road took a job for %zu destinations\n", engine->jobs.front().destinations.size());
    EXPECT_EQ(engine->jobs.front().destinations.size(), 2u);
}

// Two seated drives each hold nine of the card's ten files with papers: the
// review recalls the card from both, the verdict counts one new file.
TEST_F(IntakeDeckTest, TheReviewRecallsTheCardFromEverySeatedDrive)
{
    const QString cardRoot = root + QStringLiteral("/cards/A001");
    SourceCard c;
    c.name = QStringLiteral("A001");
    c.rootURL = cardRoot;
    QString entries;
    std::vector<std::pair<QString, QByteArray>> clips;
    for (int i = 0; i < 10; ++i) {
        // Sizes run from 700 to 817 bytes in steps of 13, so no two clips share one and pairing by
        // size cannot mix them up.
        QByteArray b(700 + 13 * i, char('k' + i));
        const QString rel = QStringLiteral("CLIP/C%1.MXF").arg(i);
        QDir().mkpath(cardRoot + QStringLiteral("/CLIP"));
        QFile f(cardRoot + u'/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        clips.push_back({rel, b});
    }
    for (int slot = 1; slot <= 2; ++slot) {
        const QString folder = seat(slot, QStringLiteral("D%1").arg(slot)) + QStringLiteral("/Job/A001");
        QString mhlText = QStringLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"1.1\">\n");
        // Only clips 0 to 8 are delivered. Both drives lack the same clip 9, so the verdict below
        // is one new file, not two.
        for (int i = 0; i < 9; ++i) {
            QDir().mkpath(folder + QStringLiteral("/CLIP"));
            QFile f(folder + u'/' + clips[i].first);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(clips[i].second);
            mhlText += QStringLiteral("<hash><file>") + clips[i].first + QStringLiteral("</file><size>")
                       + QString::number(clips[i].second.size()) + QStringLiteral("</size><xxhash64be>")
                       + XXH64::hex(XXH64::of(clips[i].second.constData(), size_t(clips[i].second.size())))
                       + QStringLiteral("</xxhash64be></hash>\n");
        }
        QFile m(folder + QStringLiteral("/TP-250612-A-A001.mhl"));
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write((mhlText + QStringLiteral("</hashlist>\n")).toUtf8());
    }
    deck->seats.card = c;
    SeatedDriveReview review(deck->seats, main, background, journal, time);
    review.start();
    // The flag is up as soon as start returns; otherwise the wait below could end before the
    // review had begun.
    EXPECT_TRUE(review.reviewing);
    ASSERT_TRUE(pumpUntil([&] { return !review.reviewing && background.idle(); }));
    ASSERT_TRUE(review.destRecall);
    EXPECT_EQ(review.destRecall->verdict(), (DestinationRecall::Verdict{DestinationRecall::Verdict::Kind::partial, 1}));
    EXPECT_FALSE(review.destRecall->allDrives);
    std::printf("[intake] recall · %d of %d paired · %d confirmed by hash · %d new\n", review.destRecall->contentMatched,
                review.destRecall->cardCount, review.destRecall->hashChecked, review.destRecall->verdict().newFiles);

    // A card swapped while the review runs: its result is not applied.
    review.start();
    // Only the id changes, while name and folder stay, so the id alone must mark the result as
    // belonging to another card.
    deck->seats.card.edit().id = QUuid::createUuid();
    ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
    // Draining lets a result still queued have its chance to be applied before the recall is
    // checked for being empty.
    main.drain();
    EXPECT_FALSE(review.destRecall);
}

} // namespace
