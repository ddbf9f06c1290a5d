// A drive that hangs at GO, for real: tolvane-hangfs (tests/support) seated
// as the second copy and hung right before GO is pressed. Like a USB drive
// that stopped answering, it still answers stat, statfs and lookups from
// memory, so the start gets as far as the live manifests, whose writes never
// come back. The deck must keep turning, STOP must call the start off, and
// once the drive answers again nothing of that start may be left on it.
// Needs root and FUSE; skipped cleanly without them.
#include "DeckAppFixture.h"
#include "HangableDrive.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::fixtures::HangableDrive;
using namespace std::chrono_literals;

namespace {

class HungDriveAtGoTest : public DeckAppTest {
protected:
    static QStringList manifestsBelow(const QString& folder)
    {
        return filesBelow(folder).filter(QStringLiteral("Manifest"));
    }
};

// Lets the drive go after a while from a thread of its own, should the deck
// be stuck on it: the test then ends, and the deck's stillness shows.
class LetGoLater {
public:
    LetGoLater(HangableDrive& drive, std::chrono::seconds after)
        : thread_([this, &drive, after] {
            const auto until = std::chrono::steady_clock::now() + after;
            while (!done_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            drive.release();
        })
    {
    }
    ~LetGoLater()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace

TEST_F(HungDriveAtGoTest, TheDeckKeepsTurningStopCallsTheStartOffAndNoManifestIsLeft)
{
    if (const QString why = HangableDrive::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    build();
    HangableDrive vault(root + QStringLiteral("/drives/VAULT"));
    ASSERT_TRUE(vault.mounted()) << vault.failure().toStdString();
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 1 << 20), shuttle, vault.mountPoint());

    // The longest the deck's thread went without turning, from GO on. The
    // drive holds for ten seconds, so a deck that waited on it would stand
    // still far longer than a loaded machine's slowest turn.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });

    ASSERT_TRUE(vault.hang());
    LetGoLater letGo(vault, 10s);
    tick.start();
    last = clock.elapsed();
    app->perform(AppCommand::go);
    const bool reached = pumpUntil([&] { return vault.heldCalls() > 0; }, 30);
    spinFor(1000); // the drive still holds the start
    EXPECT_LT(longestGap, 4000) << "the deck stood still for " << longestGap << " ms while the drive hung";
    ASSERT_TRUE(reached) << "the start never reached the drive, or the deck waited on it until it was let go";
    EXPECT_GT(vault.heldCalls(), 0);

    app->perform(AppCommand::stop);
    EXPECT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running; }, 5)) << "STOP did not call the start off";
    EXPECT_LT(longestGap, 4000) << "the deck stood still for " << longestGap << " ms while the drive hung";
    EXPECT_GT(vault.heldCalls(), 0) << "the drive let go before STOP was tested";

    // Answering again, the drive takes what was held; none of it stays.
    ASSERT_TRUE(vault.release());
    EXPECT_TRUE(pumpUntil([&] {
        return vault.heldCalls() == 0 && poolIdle() && manifestsBelow(vault.backing()).isEmpty()
            && manifestsBelow(shuttle).isEmpty();
    }, 20)) << "left behind: " << (manifestsBelow(vault.backing()) + manifestsBelow(shuttle)).join(u' ').toStdString();
    EXPECT_TRUE(road().run.manifestURLs.get().empty());
    EXPECT_NE(road().go.state(), GoState::running);
    tick.stop();
}
