/*
 * Drives CopyActivity with a hand-set clock and fakes that record what it asks for, so its
 * decisions can be checked without a copy or a drive. A test sets the destinations and the card's
 * speed, describes a side read, then calls setCopying, and the answer shows up in FakeReads, the
 * inhibitor and the journal. The fixture's objects are new for each test, but inside one test the
 * state carries on from step to step.
 */
#include "Fakes.h"
#include "app/shell/CopyActivity.h"
#include <gtest/gtest.h>

using namespace tolvane::app;

namespace {
struct FakeReads final : SideReaderHost {
    std::vector<SideRead> live;
    std::optional<SideRead> shown;
    bool wait = false, logged = false, held = false, isDeep = true;
    std::vector<SideRead> liveReads() const override { return live; }
    std::optional<SideRead> readOnShow() const override { return shown; }
    int count() const override { return int(live.size()); }
    bool waiting() const override { return wait; }
    bool decisionLogged() const override { return logged; }
    void setDecisionLogged(bool l) override { logged = l; }
    bool deep() const override { return isDeep; }
    void applyWaiting(bool w) override { wait = w; }
    void setHeld(bool h) override { held = h; }
};

class CopyActivityTest : public ::testing::Test {
protected:
    fakes::VirtualTime time;
    fakes::RecordingJournal journal;
    fakes::FakeInhibitor inhibitor;
    FakeReads reads;
    // Declared last because it is handed the four members above, which must be built before it and
    // outlive it.
    CopyActivity activity{time, journal, inhibitor, &reads};
    void read(const QString& volume, std::optional<bool> ssd, qint64 mbs) {
        SideRead r{volume, ReadDrive{ssd, mbs}, "SSD-A"};
        reads.live = {r};
        reads.shown = r;
    }
};
} // namespace

TEST_F(CopyActivityTest, CopyingHoldsOneSleepInhibitionUntilItEnds) {
    activity.setCopying(true);
    activity.setCopying(true);
    EXPECT_EQ(inhibitor.holds, 1);
    EXPECT_EQ(inhibitor.reason, "Copying and verifying media");
    activity.setCopying(false);
    EXPECT_EQ(inhibitor.releases, 1);
    EXPECT_FALSE(activity.holdingSleep());
}

TEST_F(CopyActivityTest, SideReadDecisionByDriveAndSpeed) {
    // Only reads from a drive in this list can be made to wait for speed or drive type when
    // copying starts.
    activity.setCopyDests({"/media/SSD"});
    struct Case { QString volume; std::optional<bool> ssd; qint64 drive, card; bool waits; };
    // A solid-state drive needs at least twice the card's speed: 2 × 200 = 400 passes at 400 MB/s,
    // while 2 × 201 = 402 does not. An unknown drive type or a card speed of 0 waits, however fast
    // the drive is.
    const Case cases[] = {
        {"/media/OTHER", false, 10, 500, false}, // not written by the copy
        {"/media/SSD", true, 400, 200, false},
        {"/media/SSD", true, 400, 201, true},
        {"/media/SSD", false, 1000, 100, true}, // spinning
        {"/media/SSD", std::nullopt, 1000, 100, true},
        {"/media/SSD", true, 1000, 0, true},
    };
    for (const Case& c : cases) {
        activity.setCardMBs(c.card);
        read(c.volume, c.ssd, c.drive);
        activity.setCopying(true);
        EXPECT_EQ(reads.wait, c.waits) << c.volume.toStdString() << " " << c.card;
        EXPECT_EQ(reads.held, c.waits);
        activity.setCopying(false);
        EXPECT_FALSE(reads.wait);
    }
}

TEST_F(CopyActivityTest, WaitReasonsAndOneJournalLinePerDecision) {
    activity.setCopyDests({"/media/SSD"});
    activity.setCardMBs(201);
    read("/media/SSD", true, 400);
    activity.setCopying(true);
    EXPECT_EQ(journal.lines.value(0), "SCANWISE waits for the copy \u00b7 SSD-A (400 MB/s) is under 2\u00d7 the card's 201 MB/s");
    activity.updateSideReader();
    EXPECT_EQ(journal.lines.size(), 1);
    // Zero means unknown and needs its own case, since 400 is not under 2 × 0.
    activity.setCardMBs(0);
    EXPECT_EQ(activity.waitReason(), "the card's speed isn't known");
    read("/media/SSD", false, 400);
    EXPECT_EQ(activity.waitReason(), "SSD-A is a spinning drive the copy is writing");
}

TEST_F(CopyActivityTest, ThreeSlowSamplesAfterFourSecondsStandTheReadsDown) {
    activity.setCopyDests({"/media/SSD"});
    activity.setCardMBs(100);
    read("/media/OTHER", true, 1000);
    activity.setCopying(true);
    ASSERT_FALSE(reads.wait);
    activity.noteCopySpeed(84); // within the first 4 s: never counts
    activity.noteCopySpeed(84);
    activity.noteCopySpeed(84);
    EXPECT_FALSE(activity.guardTripped());
    time.advance(4001);
    // With the card at 100, 84 counts as slow and 85 does not. The 85 starts the count again, so
    // the last 84 here is the first of three.
    for (qint64 s : {84, 84, 85, 84})
        activity.noteCopySpeed(s);
    EXPECT_FALSE(activity.guardTripped());
    activity.noteCopySpeed(84);
    activity.noteCopySpeed(84);
    EXPECT_TRUE(activity.guardTripped());
    EXPECT_TRUE(reads.wait);
    EXPECT_TRUE(journal.lines.contains("SCANWISE stands down \u00b7 the copy fell to 84 MB/s (card 100) while both ran"));
    activity.setCopying(false);
    EXPECT_FALSE(activity.guardTripped());
}
