/*
 * Checks the rules for when and from where clips are read, and the bookkeeping of child processes.
 * The ScreeningSchedule functions are tested as plain calculations on drives, volumes and speeds.
 * ScreeningGate and CheckProcesses hold state shared by the whole program, so those tests must
 * leave the gate open and the process list empty for the tests that follow.
 */
#include "clipcheck/ScreeningSchedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

using namespace tolvane;
using ScreeningSchedule::Drive;

TEST(ScreeningSchedule, ReadOrderPutsSolidFirstThenUnknownThenSpinning)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    // The kind of drive outweighs speed: the unknown drive at 50 comes before the spinning one at
    // 200. c and d are equal in both and keep the order they were given in.
    const auto order = ScreeningSchedule::readOrder(
        {Drive(a, false, 200), Drive(b, std::nullopt, 50), Drive(c, true, 100), Drive(d, true, 100)});
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].id, c);
    EXPECT_EQ(order[1].id, d);
    EXPECT_EQ(order[2].id, b);
    EXPECT_EQ(order[3].id, a);
}

TEST(ScreeningSchedule, MayReadTable)
{
    const std::set<QString> busy{QStringLiteral("COPY1")};
    const QString copy1 = QStringLiteral("COPY1"), other = QStringLiteral("OTHER");
    struct Case {
        std::optional<Drive> drive;
        std::optional<QString> volume;
        qint64 card;
        bool expected;
    };
    const QUuid id = QUuid::createUuid();
    // A volume that is not busy may be read whatever the drive. A busy one needs a known
    // solid-state drive at least twice as fast as the card: 400 against 200 passes and 399 does
    // not. An unknown volume or a card speed of 0 means no.
    const Case cases[] = {
        {Drive(id, true, 400), copy1, 200, true},  {Drive(id, true, 399), copy1, 200, false},
        {Drive(id, std::nullopt, 9000), copy1, 200, false}, {Drive(id, false, 9000), copy1, 200, false},
        {std::nullopt, other, 200, true},          {Drive(id, false, 1), other, 200, true},
        {Drive(id, true, 400), std::nullopt, 200, false}, {Drive(id, true, 400), copy1, 0, false},
        {std::nullopt, copy1, 200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreeningSchedule::mayRead(c.drive, c.volume, busy, c.card), c.expected)
            << (c.drive ? c.drive->mbs : -1) << " " << c.card;
}

TEST(ScreeningSchedule, SlowedCopyAndRemainingTime)
{
    // The limit is 85 percent of the usual speed, so with 200 the copy is slowed at 169 but not at
    // 170. A speed of 0 does not count as slowed.
    EXPECT_TRUE(ScreeningSchedule::isCopySlowed(169, 200));
    EXPECT_FALSE(ScreeningSchedule::isCopySlowed(170, 200));
    EXPECT_FALSE(ScreeningSchedule::isCopySlowed(0, 200));
    // One of four done in 30 seconds leaves three at 30 seconds each, 90 in all. With none done
    // there is no pace to go by, and with all done nothing remains.
    EXPECT_EQ(ScreeningSchedule::remainingSeconds(1, 4, 30), 90.0);
    EXPECT_EQ(ScreeningSchedule::remainingSeconds(0, 4, 30), std::nullopt);
    EXPECT_EQ(ScreeningSchedule::remainingSeconds(4, 4, 30), std::nullopt);
}

TEST(ScreeningGate, HoldsAndReleases)
{
    ScreeningGate::setHeld(true);
    EXPECT_TRUE(ScreeningGate::isHeld());
    ScreeningGate::setHeld(false);
    EXPECT_FALSE(ScreeningGate::isHeld());
}

// A process id of 0 or -1 is what a child that never started leaves behind;
// signalling it would reach this very test program (or everything).
TEST(CheckProcesses, RefusesChildrenThatNeverStarted)
{
    EXPECT_FALSE(CheckProcesses::registerProcess(0));
    EXPECT_FALSE(CheckProcesses::registerProcess(-1));
    EXPECT_TRUE(CheckProcesses::registered().empty());
    CheckProcesses::stopAll(); // we are still alive to see the next line
    SUCCEED();
}

TEST(CheckProcesses, StopAllWakesAPausedDecoderAndEndsIt)
{
    pid_t pid = 0;
    char sleepName[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    ::kill(pid, SIGSTOP);
    int status = 0;
    // WUNTRACED makes this return once the child has really stopped, so stopAll() is sure to meet
    // a paused process.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));

    ASSERT_TRUE(CheckProcesses::registerProcess(pid));
    CheckProcesses::stopAll();
    EXPECT_TRUE(CheckProcesses::registered().empty());

    // A stopped child that got only SIGTERM would never end; give it ample time.
    pid_t ended = 0;
    // Waits at most 200 times 50 ms, ten seconds, which is well below the child's own 30, so it
    // cannot pass by simply running out.
    for (int i = 0; i < 200 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the paused child was not ended";
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    // SIGTERM stays pending while a process is stopped, so ending by it shows that the child was
    // also woken, and not killed outright.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
