// The card side put together: a folder dropped on the deck is scanned,
// profiled, and its history checked with its kind against a real card
// history in a temporary folder.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/CardSideWiring.h"

#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;
using namespace std::chrono_literals;

namespace {

// Drives the wired card intake, profiler and history check over a folder of two small clips, with
// the ledger, support folder and settings all inside a temporary folder. The load starts on the
// intake, slow work goes to background threads, and results come back through a main queue that
// runs only when the test drains it. The test therefore alternates draining and sleeping until the
// card has settled, then reads the profile, the history and the journal lines. The ledger, card
// index and support folder are reached through process-wide statics, so they are pointed at the
// temporary folder first and detached at the end.
TEST(CardSide, ADroppedCardIsProfiledBeforeItsHistoryIsChecked)
{
    // Declared first so that it is destroyed last: the ledger and the settings below keep their
    // files in this folder.
    QTemporaryDir tmp;
    SupportFolder::setPath(tmp.path() + QStringLiteral("/support"));
    QDir().mkpath(tmp.path() + QStringLiteral("/support"));
    FileLedger store(tmp.path() + QStringLiteral("/support/ledger.sqlite"));
    Ledger::setStore(&store);
    CardIndex::setLedgerOverride(&store);
    CardIndex::setDirectoryOverride(tmp.path() + QStringLiteral("/legacy"));

    const QString root = tmp.path() + QStringLiteral("/B001");
    for (int i = 1; i <= 2; ++i) {
        const QString path = root + QStringLiteral("/DCIM/100MEDIA/DJI_000%1.MP4").arg(i);
        QDir().mkpath(PathText::deletingLastComponent(path));
        // The clips differ in size and content: 200001 bytes of 'b' and 200002 bytes of 'c'.
        ASSERT_TRUE(tolvane::fixtures::writeFile(path, QByteArray(200000 + i, char('a' + i))));
    }

    UserDefaults settings(tmp.path() + QStringLiteral("/defaults.json"));
    RenamerEnvironment env;
    env.defaults = &settings;
    RenamerModel renamer(env);
    DeckSeats seats;
    SeatedCard& card = seats.card; // as the deck holds it
    SeatedLanes& copies = seats.copies;
    GoKnob go;
    std::optional<QString> presetKind;
    QString presetWord;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;

    CardIntake intake(CardDeck{seats, go}, main, background, notices, journal);
    auto history = CardHistoryCheck::Services::system();
    QStringList kindsAsked;
    // The real function is kept before the member is replaced, so the wrapper can note the kind
    // and still give the true identity. The wrapper holds it and the list by reference, so both
    // must outlive the wiring.
    const auto identity = history.identity;
    history.identity = [&](const SourceCard& c, const QString& kind) {
        kindsAsked << kind;
        return identity(c, kind);
    };
    // No reading comes back, so the result does not hang on how fast this disk is.
    history.bench = [](const QStringList&, const std::function<bool()>&, const std::function<void(qint64)>&) {
        return std::optional<CardReadBench::Reading>{};
    };
    CardSideWiring side(intake, ProfileDeck{card, presetKind, presetWord, seats.unwrap},
                        CardSideWiring::Machine{main, background, notices, journal, settings, renamer}, history);

    // An AUDIO preset waits for the card; a drone card sets it aside.
    side.profile.chooseCardKind(CardKind::audio);
    intake.loadSource({root});
    // Gives up after 4000 turns of at least 2 ms, about 8 seconds or more. All three conditions
    // count: a seated card alone could still have its history work under way.
    for (int i = 0; i < 4000 && !(card && !side.history.insertReadBenching && background.idle()); ++i) {
        main.drain();
        std::this_thread::sleep_for(2ms);
    }
    // Joining before draining matters: whatever the workers posted last is in the queue by then
    // and runs before the checks.
    background.joinAll();
    main.drain();

    ASSERT_TRUE(card);
    EXPECT_EQ(side.profile.cardKind, CardKind::drone);
    EXPECT_EQ(renamer.cardKindWord(), QStringLiteral("Drone"));
    // Comparing the whole list also shows that the identity was asked once, and not a first time
    // with the preset's kind.
    EXPECT_EQ(kindsAsked, QStringList{QStringLiteral("Drone")}) << "the history is asked with the new card's kind";
    EXPECT_EQ(side.history.cardHistoryKey, QStringLiteral("COPIED"));
    EXPECT_FALSE(side.history.cardHistoryLine) << "nothing of this card was copied before";
    EXPECT_EQ(renamer.captureTag().isEmpty(), false);
    ASSERT_GE(journal.lines.size(), 3);
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("CARD TYPE · AUDIO · preset")));
    EXPECT_TRUE(journal.lines.filter(QStringLiteral("SCAN · 2 files")).size() == 1) << journal.lines.join('\n').toStdString();
    EXPECT_EQ(journal.lines.filter(QStringLiteral("CARD TYPE · preset AUDIO set aside — B001 holds 2 video · 0 audio · 0 stills")).size(), 1);
    EXPECT_EQ(journal.lines.filter(QStringLiteral("MEMORA footage · 2 files")).size(), 1);
    tolvane::testing::say(QStringLiteral("card side: ") + journal.lines.join(QStringLiteral(" | ")));

    // The threads must be done and the queue empty before the statics let go of the store, which
    // is a local of this test.
    background.joinAll();
    main.drain();
    CardIndex::setLedgerOverride(nullptr);
    CardIndex::setDirectoryOverride(std::nullopt);
    Ledger::setStore(nullptr);
    SupportFolder::setPath(QString());
}

} // namespace
