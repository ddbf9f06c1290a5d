// The deck put together in one assembly, on the real scan, drive bench, copy
// engine, papers and card history, with folders standing for a card and its
// drives: what the window sees is read back through the assembly's snapshot.
#include "RunFakes.h"
#include "app/deck/DeckAssembly.h"
#include "app/deck/DeckWords.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;

namespace {

// Hands the path back unchanged, so a lookup never comes back empty and two different folders
// never share an identity, even though they lie on one real disk.
class Everywhere final : public DrivePresence {
public:
    std::optional<QString> identity(const QString& path) const override { return path; }
};

class DeckAssemblyTest : public ::testing::Test {
protected:
    // Builds from the bottom up: the support folder is pointed into the temporary directory before
    // the ledger opens there, the static stores are set next, and the assembly comes last because
    // it is handed references to what was made before it.
    void SetUp() override
    {
        root = dir.path();
        SupportFolder::setPath(root + QStringLiteral("/support"));
        QDir().mkpath(root + QStringLiteral("/support"));
        // The fixture owns this ledger; Ledger and CardIndex are given the bare pointer. TearDown
        // therefore has to clear both before the member is destroyed, or they would be left
        // pointing at a dead store.
        store = std::make_unique<FileLedger>(root + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        CardIndex::setDirectoryOverride(root + QStringLiteral("/legacy"));
        settings = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
        RenamerEnvironment env;
        env.defaults = settings.get();
        // Reads the virtual time at each call, so the renamer's clock moves with time.advance and
        // not with the real day.
        env.now = [this] { return time.now(); };
        env.zone = QTimeZone::utc();
        renamer = RenamerModel::makeBlank(env);
        history = std::make_unique<fakes::CountingHistory>(*store);

        CopyEngineOptions options;
        options.defaults = settings.get();
        options.runRegistry = root + QStringLiteral("/claims");

        DeckAssembly::Parts parts;
        // Every folder here lies on one volume: each stands for its own, and
        // none is a camera card.
        parts.cardProbes.cameraFamily = [](const QString&) { return QStringLiteral("DCIM card"); };
        parts.driveProbes.volumeOf = [](const QString& path) { return path; };
        parts.driveProbes.isCameraCard = [](const QString&) { return false; };
        // Smallest and largest are both 1 << 20, that is 1,048,576 bytes, so the limits leave one
        // size to choose, and the time limit of 0.05 s keeps a bench short.
        parts.driveLimits.minimumBytes = 1 << 20;
        parts.driveLimits.largestBytes = 1 << 20;
        parts.driveLimits.seconds = 0.05;
        // An empty reading stands for a card whose speed was not measured, so no test here depends
        // on how fast the real disk is.
        parts.history.bench = [](const QStringList&, const std::function<bool()>&, const std::function<void(qint64)>&) {
            return std::optional<CardReadBench::Reading>{};
        };
        // May run on a background thread, hence the lock around the list. It notes which volume
        // was asked about and returns a default reading, so the tests can count the looks.
        parts.healthReading = [this](const QString& volume) {
            std::lock_guard lock(readLock);
            healthRead << volume;
            return SmartReading{};
        };
        // One VirtualTime fills both of the first two places, so a single advance in pumpUntil
        // moves both. The braces pass references to fixture members, which must outlive the
        // assembly; parts is moved from and must not be used afterwards.
        built = DeckAssembly::assemble({time, time, journal, main, background, volumes, *history, notifier, *settings,
                                        eject, presence},
                                       *renamer, LocalCopyEngine::create(options), std::move(parts));
        deck().drives().reduceMotion = true;
    }

    // The order matters: the assembly goes before the root it works on, the threads are joined
    // before the main queue is drained of what they posted, and the log and ledger queues are
    // emptied while the store is still set. Only then are the static settings put back for the
    // next test.
    void TearDown() override
    {
        built.assembly.reset();
        built.root.reset();
        background.joinAll();
        main.drain();
        TPLog::drain();
        Ledger::queue().drain();
        CardIndex::setLedgerOverride(nullptr);
        CardIndex::setDirectoryOverride({});
        Ledger::setStore(nullptr);
        SupportFolder::setPath({});
    }

    DeckAssembly& deck() { return *built.assembly; }
    // The view belongs to the root and not to the assembly, so it stays valid after built.assembly
    // is reset, which the last test relies on.
    RootView& road() { return built.root->deck; }

    // A camera card folder of `files` clips with random content.
    QString makeCard(const QString& name, int files, qint64 bytes)
    {
        const QString card = root + QStringLiteral("/cards/") + name;
        // The seed comes from the arguments, so the same call gives the same bytes: 3 files of
        // 65,536 bytes seed with 3 * 7919 + 65536 = 89293. One generator runs on through the loop,
        // so the clips of a card differ from each other.
        std::mt19937_64 random(files * 7919 + bytes);
        for (int i = 1; i <= files; ++i) {
            const QString folder = card + QStringLiteral("/PRIVATE/M4ROOT/CLIP");
            QDir().mkpath(folder);
            // The number is padded with zeros to four digits, so the first clip is C0001.MP4.
            QFile f(folder + QStringLiteral("/C%1.MP4").arg(i, 4, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray block(bytes, Qt::Uninitialized);
            // Fills eight bytes at a time and stops before a partial word, so the size has to be a
            // multiple of 8. The sizes used here are: 65,536 bytes take 8,192 words and 4,096 take
            // 512.
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                const quint64 x = random();
                memcpy(block.data() + k, &x, 8);
            }
            f.write(block);
        }
        return card;
    }
    // 5,001 files, a byte each: one more than a camera card ever holds.
    QString makeWholeDrive()
    {
        const QString big = root + QStringLiteral("/backup");
        QDir().mkpath(big + QStringLiteral("/DCIM/100MEDIA"));
        // Counts from 0 to 5000 inclusive, F00000.DAT to F05000.DAT, which makes the 5,001 files.
        for (int i = 0; i < 5001; ++i) {
            QFile f(big + QStringLiteral("/DCIM/100MEDIA/F%1.DAT").arg(i, 5, 10, QChar(u'0')));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x", 1);
        }
        return big;
    }
    QString makeDrive(const QString& name)
    {
        const QString folder = root + QStringLiteral("/drives/") + name;
        QDir().mkpath(folder);
        return folder;
    }

    // Advances the deck's time while the background works, until the
    // condition holds or half a real minute has passed.
    bool pumpUntil(const std::function<bool()>& condition)
    {
        // The limit is taken from the real clock because the virtual one is moved by this loop
        // itself and would run out far too early on a slow machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each turn moves virtual time by 20 ms and runs what the threads have posted before
            // it looks, so the condition is judged on a state that is up to date. The real sleep
            // of 1 ms below lets the background threads work.
            time.advance(20);
            main.drain();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    DeckSnapshot snapshot() { return deck().snapshot(time.now()); }
    bool benched(int slot)
    {
        // Slots are numbered from 1 and the array from 0, so slot 2 is copies[1]. A drive counts
        // as benched when it has a verdict and its speed test has ended; an empty slot gives
        // false.
        const auto& drive = road().copies[size_t(slot - 1)];
        return drive && drive->verdict && !drive->speedTesting;
    }
    // Copies the list under the lock, so a test can sort or search it while a background thread
    // may still be adding to the original.
    QStringList healthReadings()
    {
        std::lock_guard lock(readLock);
        return healthRead;
    }

    // Members are destroyed in reverse order, so the directory, declared first, is removed after
    // the ledger and the settings that keep files in it.
    QTemporaryDir dir;
    QString root;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::AdjustableVolumes volumes;
    fakes::RecordingNotifier notifier;
    fakes::FakeEject eject;
    Everywhere presence;
    std::unique_ptr<FileLedger> store;
    std::unique_ptr<UserDefaults> settings;
    std::unique_ptr<RenamerModel> renamer;
    std::unique_ptr<fakes::CountingHistory> history;
    // Guards healthRead, which is written by the health reading and read by the test thread.
    std::mutex readLock;
    QStringList healthRead;
    AssembledDeck built;
};

TEST_F(DeckAssemblyTest, ACardAndTwoDrivesRunToTheVerdict)
{
    const QString card = makeCard(QStringLiteral("A001"), 3, 64 * 1024);
    EXPECT_EQ(cardHeadline(snapshot()).text, QStringLiteral("WAITING FOR CARD"));

    deck().loadSource({card});
    // Waits for the card and for the end of the scan, because the clip count below is wanted from
    // the finished scan.
    ASSERT_TRUE(pumpUntil([&] { return road().card && !snapshot().scanning; }));
    DeckSnapshot s = snapshot();
    ASSERT_TRUE(s.card);
    EXPECT_EQ(s.card->name, QStringLiteral("A001"));
    EXPECT_EQ(s.card->clipCount, 3);
    EXPECT_EQ(cardHeadline(s).text, QStringLiteral("DROP A DRIVE"));

    // One from the lane, one from the chooser.
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    deck().lanes().dropDriveOnLane(shuttle, 1);
    deck().seatDestination(DestinationDrive::at(vault), 2);
    // The verdicts alone are not enough: the health readings checked below are background work
    // too, so the wait also asks for an idle background.
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && background.idle(); }));
    s = snapshot();
    ASSERT_EQ(s.seatedCopies().size(), 2u);
    EXPECT_EQ(s.seatedCopies()[0].volumeURL, shuttle);
    EXPECT_EQ(s.seatedCopies()[1].volumeURL, vault);
    for (const auto& drive : s.seatedCopies())
        EXPECT_EQ(drive.verdict->kase, DriveVerdict::Case::ok) << drive.name.toStdString();
    EXPECT_EQ(s.goState, GoState::armed);
    // The card and each drive had their health looked at once.
    QStringList looked = healthReadings();
    // Background readings may finish in any order, so the list is sorted before it is compared.
    // Sorted paths put cards/A001 before drives/SHUTTLE and drives/VAULT.
    looked.sort();
    EXPECT_EQ(looked, (QStringList{card, shuttle, vault}));

    QStringList status;
    // Takes a fresh snapshot whenever the knob reports a change and drops a word equal to the one
    // before it, so status holds the run's sequence of words without repeats.
    road().go.observe([&] {
        const QString word = statusWord(deck().snapshot(time.now()));
        if (status.isEmpty() || status.last() != word)
            status << word;
    });
    ASSERT_TRUE(deck().perform(AppCommand::go));
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && background.idle(); }));
    s = snapshot();
    // A folder of clips without a camera's own structure: every file read
    // back from both drives, a verified copy.
    EXPECT_EQ(s.verdict, RunVerdict::verifiedCopy);
    EXPECT_TRUE(s.runSafe());
    EXPECT_EQ(verdictMark(s), VerdictMark::proof);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.last(), QStringLiteral("VERIFIED")) << status.join(u',').toStdString();
    // Looks just for a folder on each drive, so the test does not depend on the name the renamer
    // gives it.
    for (const QString& drive : {shuttle, vault})
        EXPECT_TRUE(QDir(drive).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() > 0) << drive.toStdString();
}

TEST_F(DeckAssemblyTest, AWholeDriveWaitsForAnyway)
{
    const QString big = makeWholeDrive();
    int told = 0;
    deck().changed = [&] { ++told; };

    deck().loadSource({big});
    ASSERT_TRUE(pumpUntil([&] { return built.root->view.showDriveWarning.get() && !deck().card().scanning; }));
    EXPECT_FALSE(road().card);
    EXPECT_EQ(built.root->view.driveWarningURL, big);
    // A dropped folder's message gives a bound, while the mounted drive in a later test is told
    // with its exact count, 5,001.
    EXPECT_TRUE(built.root->wholeDrive.message().startsWith(QStringLiteral("More than 5,000 files")));
    EXPECT_GT(told, 0);

    deck().wholeDriveAnyway();
    EXPECT_FALSE(built.root->view.showDriveWarning.get());
    // The card is not there at once after the answer: this road has to be pumped again until a
    // scan has ended, unlike the mounted drive below, whose walk is already held.
    ASSERT_TRUE(pumpUntil([&] { return road().card.has_value() && !deck().card().scanning; }));
    EXPECT_EQ(road().card->rootURL, big);
    // Adds up all three kinds, so the check holds however the .DAT files are sorted, and shows
    // that nothing was cut off at 5,000.
    EXPECT_EQ(road().card->otherCount + road().card->imageCount + road().card->clipCount(), 5001);
    EXPECT_FALSE(built.root->view.showDriveWarning.get());
    EXPECT_FALSE(deck().card().showDriveWarning);
}

TEST_F(DeckAssemblyTest, MenuCommandsReachTheIntake)
{
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    deck().lanes().seatRecentDestination(shuttle, 1);
    deck().lanes().seatRecentDestination(vault, 2);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2) && background.idle(); }));
    int panels = 0;
    std::vector<int> chosen;
    deck().openSourcePanel = [&] { ++panels; };
    deck().openDestinationPanel = [&](int slot) { chosen.push_back(slot); };

    // While the knob runs, the source, destination and clear commands are
    // refused with one notice and change nothing; the speed test says nothing.
    road().go.beginRun();
    for (const AppCommand command : {AppCommand::chooseSource, AppCommand::chooseDest1, AppCommand::clearDest1,
                                     AppCommand::clearDests, AppCommand::testSpeeds}) {
        SCOPED_TRACE(AppCommands::rawValue(command).toStdString());
        // True means the command was answered, not that it was carried out: it is returned for the
        // refused ones as well.
        EXPECT_TRUE(deck().perform(command));
    }
    EXPECT_EQ(panels, 0);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(snapshot().seatedCopies().size(), 2u);
    EXPECT_EQ(built.root->notices.notice.get(), QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"));

    // Ends the pretended run, after which the same commands take effect.
    road().go.reset();
    EXPECT_TRUE(deck().perform(AppCommand::chooseSource));
    EXPECT_TRUE(deck().perform(AppCommand::chooseDest2));
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(chosen, std::vector<int>{2});
    // Test All Speeds is left to the root, which answers it.
    EXPECT_TRUE(deck().perform(AppCommand::testSpeeds));
    EXPECT_TRUE(deck().perform(AppCommand::clearDest1));
    EXPECT_FALSE(road().copies[0]);
    EXPECT_TRUE(road().copies[1]);
    EXPECT_TRUE(deck().perform(AppCommand::clearDests));
    EXPECT_TRUE(snapshot().seatedCopies().empty());
    // A drive seated again is looked at again.
    deck().lanes().seatRecentDestination(shuttle, 3);
    ASSERT_TRUE(pumpUntil([&] { return benched(3) && background.idle(); }));
    // Two looks for SHUTTLE: one when it was seated in slot 1 and one when it came back in slot 3
    // after being cleared.
    EXPECT_EQ(healthReadings().count(shuttle), 2);
}

TEST_F(DeckAssemblyTest, AMountedWholeDriveIsHeldUntilAnswered)
{
    const QString big = makeWholeDrive();
    settings->set(QStringLiteral("autoLoadCards"), true);
    // Cancel, then the window's own alert button, then the assembly's.
    enum class Answer { cancel, alertAnyway, anyway };
    // The three answers share one deck, so each pass must leave it without a card for the next.
    // Cancel does so by itself; after the other two the clear command below takes the card away.
    for (const Answer answer : {Answer::cancel, Answer::alertAnyway, Answer::anyway}) {
        SCOPED_TRACE(int(answer));
        deck().cardMounted(big);
        ASSERT_TRUE(pumpUntil([&] { return built.root->view.showDriveWarning.get() && !deck().card().scanning; }));
        EXPECT_FALSE(road().card);
        // The alert holds the walk; the card road keeps no second copy.
        ASSERT_TRUE(built.root->view.pendingCard);
        EXPECT_FALSE(deck().card().pendingCard);
        EXPECT_TRUE(built.root->wholeDrive.message().startsWith(QStringLiteral("5,001 files found")));
        switch (answer) {
        case Answer::cancel: deck().wholeDriveCancel(); break;
        case Answer::alertAnyway: built.root->wholeDrive.copyAnyway(); break;
        case Answer::anyway: deck().wholeDriveAnyway(); break;
        }
        // One drain is enough to bring the card in, with no pumping, because the walk held in
        // pendingCard is used and the drive is not walked again.
        main.drain();
        EXPECT_FALSE(built.root->view.showDriveWarning.get());
        EXPECT_FALSE(built.root->view.pendingCard);
        ASSERT_EQ(road().card.has_value(), answer != Answer::cancel);
        if (road().card) {
            EXPECT_EQ(road().card->rootURL, big);
            ASSERT_TRUE(pumpUntil([&] { return background.idle(); }));
            EXPECT_TRUE(healthReadings().contains(big));
            EXPECT_TRUE(deck().perform(AppCommand::clear));
            EXPECT_FALSE(road().card);
        }
    }
}

TEST_F(DeckAssemblyTest, ClearAndClearAllTakeTheCardTypePreset)
{
    const QString head = QStringLiteral("CARD TYPE · preset");
    // CLEAR: the preset goes, said once.
    built.root->view.presetKind = QStringLiteral("AUDIO");
    built.root->view.presetWord = QStringLiteral("BOOM");
    EXPECT_TRUE(deck().perform(AppCommand::clear));
    EXPECT_FALSE(built.root->view.presetKind);
    // The journal keeps its lines for the whole test, so the later checks count on from this one:
    // one line here, two after CLEAR ALL.
    EXPECT_EQ(journal.startingWith(head), QStringList{QStringLiteral("CARD TYPE · preset AUDIO · ROLE BOOM cleared by CLEAR")});

    // CLEAR ALL from the key: the preset, the drives, one line of it.
    deck().lanes().seatRecentDestination(makeDrive(QStringLiteral("SHUTTLE")), 1);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && background.idle(); }));
    built.root->view.presetKind = QStringLiteral("DRONE");
    // With no preset word the journal line has no ROLE part, as the expected text below shows.
    built.root->view.presetWord.clear();
    deck().clearKeyHeld();
    EXPECT_FALSE(built.root->view.presetKind);
    EXPECT_TRUE(snapshot().seatedCopies().empty());
    EXPECT_EQ(journal.startingWith(head).size(), 2);
    EXPECT_EQ(journal.startingWith(head).last(), QStringLiteral("CARD TYPE · preset DRONE cleared by CLEAR ALL"));

    // File ▸ Clear All refuses during a run and keeps the preset.
    built.root->view.presetKind = QStringLiteral("PHOTO");
    road().go.beginRun();
    EXPECT_TRUE(deck().perform(AppCommand::newSession));
    EXPECT_EQ(built.root->view.presetKind, QStringLiteral("PHOTO"));
    road().go.reset();
    EXPECT_TRUE(deck().perform(AppCommand::newSession));
    EXPECT_FALSE(built.root->view.presetKind);
    EXPECT_EQ(journal.startingWith(head).last(), QStringLiteral("CARD TYPE · preset PHOTO cleared by CLEAR ALL"));
}

TEST_F(DeckAssemblyTest, AroundAnIntakeAlreadyHookedToTheRoot)
{
    // Another owner's card road: the assembly adds its card side, health
    // check and alert to it instead of a second road of its own.
    built.assembly.reset();
    // The first assembly is gone by now but its root is kept. Of the two locals, around is
    // declared after shared and so is destroyed before it, as it must be since it uses the shared
    // wiring.
    IntakeWiring shared(road(), main, background, built.root->notices, journal);
    DeckAssembly::Parts parts;
    parts.history.bench = [](const QStringList&, const std::function<bool()>&, const std::function<void(qint64)>&) {
        return std::optional<CardReadBench::Reading>{};
    };
    parts.healthReading = [this](const QString& volume) {
        std::lock_guard lock(readLock);
        healthRead << volume;
        return SmartReading{};
    };
    DeckAssembly around(*built.root, shared,
                        {time, time, journal, main, background, volumes, *history, notifier, *settings, eject, presence},
                        *renamer, std::move(parts));
    // Compares addresses, because an equal copy of the card road would not do: the card has to
    // land in the one the other owner sees.
    EXPECT_EQ(&around.card(), &shared.card());
    const QString card = makeCard(QStringLiteral("B002"), 2, 4096);
    around.loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !shared.card().scanning && background.idle(); }));
    EXPECT_EQ(around.snapshot(time.now()).card->name, QStringLiteral("B002"));
    EXPECT_TRUE(healthReadings().contains(card));
}

} // namespace
