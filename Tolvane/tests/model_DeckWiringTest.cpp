// The deck's models wired to each other with no window on them: the lanes
// and the knob, the whole-drive alert and the card road.
#include "ScriptedDeck.h"
#include "app/compose/DeckWiring.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

class HeldPresence final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override
    {
        return QDir(path).exists() ? std::optional<QString>(QStringLiteral("same")) : std::nullopt;
    }
};

class DeckWiringTest : public testdeck::ScriptedDeck {
protected:
    std::unique_ptr<DeckWiring> wire()
    {
        DeckRoot::Machine machine{time, time, journal, main, background, volumes, *history, notifier, *settings, eject,
                                  presence, owedFolder.path()};
        return std::make_unique<DeckWiring>(machine, *renamer, engine, *store, nullptr, DeckWiring::Probes{},
                                            [this] { ++changes; });
    }
    HeldPresence presence;
    int changes = 0;
};

TEST_F(DeckWiringTest, WithTheLastDriveClearedFromItsLaneTheKnobHasNothingToArmFor)
{
    auto w = wire();
    DestinationDrive drive;
    drive.name = QStringLiteral("SHUTTLE");
    drive.path = root + QStringLiteral("/drives/SHUTTLE");
    QDir().mkpath(drive.path);
    drive.volumeURL = drive.path;
    w->root.deck.seats.copies[0] = fixtures::seatedDrive(drive);
    w->root.deck.go.arm();
    ASSERT_EQ(w->root.deck.go.state(), GoState::armed);
    changes = 0;

    w->lanes->clearLaneByHand(0);

    EXPECT_FALSE(w->root.deck.copies[0]);
    EXPECT_EQ(w->root.deck.go.state(), GoState::rest);
    EXPECT_GE(changes, 1) << "the deck is told";
}

TEST_F(DeckWiringTest, CopyAnywayWalksTheWholeDriveAgainOnTheCardRoad)
{
    auto w = wire();
    const QString folder = root + QStringLiteral("/WHOLE");
    QDir().mkpath(folder + QStringLiteral("/DCIM"));
    QFile clip(folder + QStringLiteral("/DCIM/MVI_0001.MP4"));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(QByteArray(4096, 'v'));
    clip.close();
    changes = 0;

    // The card road's walk stopped at the whole-drive count: the alert names
    // the folder and the deck is told.
    w->intake->card().wholeDriveWarned(folder, WholeDriveAlert::runningLimit);
    EXPECT_EQ(w->root.view.driveWarningURL, std::optional(folder));
    EXPECT_TRUE(w->root.view.showDriveWarning.get());
    EXPECT_GE(changes, 1);

    // Copy + Verify Anyway: the card road walks the folder again, unguarded,
    // and seats it.
    w->root.wholeDrive.copyAnyway();
    ASSERT_TRUE(pumpUntil([&] { return w->root.deck.card.has_value() && !w->intake->card().scanning; }));
    EXPECT_EQ(w->root.deck.card->rootURL, std::optional(folder));
}

} // namespace
