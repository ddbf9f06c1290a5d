// The card history shared between two installs of the whole application,
// each with its own home, through one sync folder: a card offloaded on the
// first is greeted as copied when it is seated on the second.
#include "DeckAppFixture.h"

#include "app/sync/MemoraSync.h"
#include "app/settings/SettingsModel.h"
#include "app/base/Ports.h"
#include "foundation/TPLog.h"
#include "sync/RecordSeal.h"
#include "sync/SyncKeyStore.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <iostream>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

struct NoCrashReports final : CrashReporter {
    void start() override {}
    void close() override {}
    QString statusText() const override { return QStringLiteral("Crash reports are not in this build."); }
};

class DeckSyncTest : public DeckAppTest {
protected:
    QString shared() const { return root + QStringLiteral("/shared"); }

    // The application of the home below root/name.
    void buildHome(const QString& name, const std::function<void(ui::DeckApplication::Options&)>& adjust = {})
    {
        const QString home = root + QLatin1Char('/') + name;
        QDir().mkpath(home + QStringLiteral("/support"));
        SupportFolder::setPath(home + QStringLiteral("/support"));
        store = std::make_unique<FileLedger>(home + QStringLiteral("/support/ledger.sqlite"));
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        settings = std::make_unique<UserDefaults>(home + QStringLiteral("/defaults.json"));
        settings->set(QStringLiteral("hasSeenWelcome"), true);
        history = std::make_unique<fakes::CountingHistory>(*store);
        build([&](ui::DeckApplication::Options& o) {
            // The card folder stands for a card volume of its own, with the
            // volume's UUID: the run is stored as a session of that card.
            auto scan = o.cardProbes->scan;
            o.cardProbes->scan = [scan](const QString& r, const std::function<void(qint64)>& progress,
                                        const std::function<bool()>& keepGoing) {
                SourceCard card = scan(r, progress, keepGoing);
                card.cardID = QStringLiteral("6A0F3C2E-1B7D-4E55-9A10-00000000A001");
                return card;
            };
            o.syncKeys = std::make_shared<FileKeyStore>(home + QStringLiteral("/support/memora-sync-key"));
            if (adjust)
                adjust(o);
        });
    }

    MemoraSync& sync() { return app->sync(); }
    void settleSync()
    {
        for (int i = 0; i < 5; ++i) {
            sync().settle();
            spinFor(50);
        }
    }

    // Settings as a person opens it, over this home's settings and sync.
    std::unique_ptr<QWidget> openSettings()
    {
        odometer = std::make_unique<OdometerStore>(*settings);
        ui::SettingsServices services{*settings, *odometer, crash, {}};
        services.sync = &sync();
        return std::unique_ptr<QWidget>(ui::makeSettingsWindow(services));
    }
    std::unique_ptr<OdometerStore> odometer;
    NoCrashReports crash;

    // Settings drawn into the screenshots folder; the sync status it shows.
    QString settingsText(const QString& picture)
    {
        const std::unique_ptr<QWidget> w = openSettings();
        w->adjustSize();
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        w->grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + picture);
        // Only an administrator's forced switch says who set it.
        auto* managed = w->findChild<QLabel*>(QStringLiteral("syncManaged"));
        EXPECT_TRUE(managed && managed->isHidden() != sync().managed());
        auto* status = w->findChild<QPushButton*>(QStringLiteral("syncStatus"));
        return status ? status->text() : QString();
    }
    // The first computer: offloads card A001 to SHUTTLE A and sends its
    // records to the folder. Gives the key phrase it shows in Settings.
    QString offloadAndSend(const QString& folder, const QString& picture)
    {
        buildHome(QStringLiteral("first"));
        app->start();
        sync().chooseFolder(folder);
        sync().setEnabled(true);
        settleSync();
        EXPECT_TRUE(sync().running()) << sync().status().text().toStdString();
        const QString card = makeCard(QStringLiteral("A001"), 3, 256 * 1024);
        seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE A")), QString());
        app->perform(AppCommand::go);
        EXPECT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && poolIdle(); }));
        Ledger::queue().drain();
        sync().syncNow();
        settleSync();
        EXPECT_FALSE(journalWith(QStringLiteral("MEMORA SYNC \u00b7 sent ")).isEmpty());
        EXPECT_TRUE(syncedWords().match(settingsText(picture)).hasMatch()) << sync().status().text().toStdString();
        tell(QStringLiteral("first"));
        const QString phrase = sync().keyPhrase();
        EXPECT_FALSE(phrase.isEmpty());
        app.reset();
        Ledger::queue().drain();
        return phrase;
    }

    // The second computer: its own home, a folder in step with the first's
    // and the key phrase; once the records have come in, the same card is
    // greeted as copied.
    void receiveAndGreet(const QString& folder, const QString& phrase, const QString& picture)
    {
        buildHome(QStringLiteral("second"));
        app->start();
        sync().chooseFolder(folder);
        ASSERT_TRUE(sync().useKeyPhrase(phrase));
        sync().setEnabled(true);
        settleSync();
        // A folder kept in step by another program may still be filling:
        // sync now until the first computer's records have all come in.
        const QString arrived = QStringLiteral("MEMORA SYNC \u00b7 from your other computers: ");
        const auto allIn = [&] { return !journalWith(arrived).isEmpty() && syncedWords().match(sync().status().text()).hasMatch(); };
        for (int i = 0; i < 120 && !allIn(); ++i) {
            sync().syncNow();
            settleSync();
            if (!allIn())
                spinFor(500);
        }
        EXPECT_FALSE(journalWith(arrived).isEmpty())
            << journalWith(QStringLiteral("MEMORA SYNC")).join(u'\n').toStdString() << "\n"
            << filesBelow(folder).join(u'\n').toStdString();
        EXPECT_TRUE(syncedWords().match(settingsText(picture)).hasMatch()) << sync().status().text().toStdString();

        const QString card = makeCard(QStringLiteral("A001"), 3, 256 * 1024);
        app->loadSource({card});
        ASSERT_TRUE(pumpUntil([&] {
            const auto s = snapshot();
            return s.cardHistoryKey == QStringLiteral("COPIED") && s.cardHistoryLine
                   && s.cardHistoryLine->contains(QStringLiteral("SHUTTLE A"));
        }))
            << snapshot().cardHistoryLine.value_or(QStringLiteral("(no greeting)")).toStdString();
        std::cout << "greeting: " << snapshot().cardHistoryKey.toStdString() << " " << snapshot().cardHistoryLine->toStdString()
                  << std::endl;
        tell(QStringLiteral("second"));
        EXPECT_TRUE(snapshot().cardHistoryLine->contains(QStringLiteral(" \u2192 ")))
            << snapshot().cardHistoryLine->toStdString();
    }

    // The computer's sync lines and status, for whoever runs the test by hand.
    void tell(const QString& who)
    {
        for (const QString& line : journalWith(QStringLiteral("MEMORA SYNC")))
            std::cout << who.toStdString() << " journal: " << line.toStdString() << "\n";
        std::cout << who.toStdString() << " status: " << sync().status().text().toStdString() << std::endl;
    }

    static QRegularExpression syncedWords()
    {
        return QRegularExpression(QStringLiteral("^Synced \u2713 ([1-9]|1[0-2]):[0-5][0-9] (AM|PM)$"));
    }
};

} // namespace

TEST_F(DeckSyncTest, ACardOffloadedOnOneComputerIsGreetedAsCopiedOnTheOther)
{
    QDir().mkpath(shared());
    const QString phrase = offloadAndSend(shared(), QStringLiteral("settings-sync-first.png"));
    ASSERT_FALSE(phrase.isEmpty());
    receiveAndGreet(shared(), phrase, QStringLiteral("settings-sync-second.png"));
}

// The same two computers in earnest, each in a process of its own with its
// own home, their folders kept in step by two Syncthing processes:
// scripts/sync-two-syncthing.sh runs the first, waits for Syncthing to carry
// its files, then runs the second. Skipped unless that script runs them.
TEST_F(DeckSyncTest, ThroughSyncthingTheFirstComputerOffloadsAndSends)
{
    const QString folder = qEnvironmentVariable("TOLVANE_SYNCTHING_A");
    const QString phraseFile = qEnvironmentVariable("TOLVANE_SYNCTHING_PHRASE");
    if (folder.isEmpty() || phraseFile.isEmpty())
        GTEST_SKIP() << "run by scripts/sync-two-syncthing.sh";
    const QString phrase = offloadAndSend(folder, QStringLiteral("settings-syncthing-first.png"));
    ASSERT_FALSE(phrase.isEmpty());
    // The phrase a person copies once from one computer to the other.
    QFile out(phraseFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(phrase.toUtf8());
}

TEST_F(DeckSyncTest, ThroughSyncthingTheSecondComputerGreetsTheCard)
{
    const QString folder = qEnvironmentVariable("TOLVANE_SYNCTHING_B");
    const QString phraseFile = qEnvironmentVariable("TOLVANE_SYNCTHING_PHRASE");
    if (folder.isEmpty() || phraseFile.isEmpty())
        GTEST_SKIP() << "run by scripts/sync-two-syncthing.sh";
    QFile in(phraseFile);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << phraseFile.toStdString();
    receiveAndGreet(folder, QString::fromUtf8(in.readAll()).trimmed(), QStringLiteral("settings-syncthing-second.png"));
}

// An administrator forces the switch for every user of the machine: the
// switch stands where it was put, whatever the person does, and Settings
// says who set it.
TEST_F(DeckSyncTest, AnAdministratorsForcedSwitchStandsWhereItWasPut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can write a file that speaks for the administrator";
    const QString managed = root + QStringLiteral("/etc/Tolvane/managed.json");
    QDir().mkpath(QFileInfo(managed).absolutePath());
    QFile file(managed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"memoraSyncEnabled\": true}\n");
    file.close();
    QDir().mkpath(shared());
    const QString home = root + QStringLiteral("/first");
    QDir().mkpath(home);
    {
        UserDefaults own(home + QStringLiteral("/defaults.json"));
        own.set(QStringLiteral("memoraSyncEnabled"), false); // the person's own choice
        own.set(MemoraSync::folderKey, shared());
    }
    buildHome(QStringLiteral("first"), [&](ui::DeckApplication::Options& o) { o.managedSettingsFile = managed; });
    settleSync();
    EXPECT_TRUE(sync().managed());
    EXPECT_TRUE(sync().enabled());
    EXPECT_TRUE(sync().running()) << sync().status().text().toStdString();

    sync().setEnabled(false);
    settleSync();
    EXPECT_TRUE(sync().running());
    EXPECT_EQ(settings->boolValue(QStringLiteral("memoraSyncEnabled")), false); // untouched either way
    EXPECT_TRUE(journalWith(QStringLiteral("MEMORA SYNC \u00b7 switched ")).isEmpty());

    const std::unique_ptr<QWidget> w = openSettings();
    auto* toggle = w->findChild<QAbstractButton*>(QStringLiteral("sync"));
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Set by your organisation."));
    auto* said = w->findChild<QLabel*>(QStringLiteral("syncManaged"));
    ASSERT_TRUE(said);
    EXPECT_FALSE(said->isHidden());
    EXPECT_EQ(said->text(), QStringLiteral("Set by your organisation."));
    toggle->setChecked(false); // even a change that reaches the switch is not taken
    settleSync();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(sync().running());
    w->adjustSize();
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    w->grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/settings-sync-managed.png"));
}

// "Key phrase…" in Settings on a computer with no keyring: a whole phrase is
// answered that sync needs a keyring, not that it was mistyped.
TEST_F(DeckSyncTest, WithoutAKeyringAWholeKeyPhraseIsAnsweredThatAKeyringIsNeeded)
{
    buildHome(QStringLiteral("first"), [](ui::DeckApplication::Options& o) { o.syncKeys = std::make_shared<NoKeyStore>(); });
    const std::unique_ptr<QWidget> w = openSettings();
    auto* key = w->findChild<QPushButton*>(QStringLiteral("syncKey"));
    ASSERT_TRUE(key);
    const std::pair<QString, QString> cases[] = {
        {RecordSeal::keyPhrase(RecordSeal::newKey()),
         QStringLiteral("This computer has no keyring to keep the key phrase in. Sync needs a desktop keyring (GNOME "
                        "Keyring or KWallet).")},
        {QStringLiteral("ABCDE-FGHJK"), QStringLiteral("That key phrase is not whole, or has a typo.")},
    };
    for (const auto& [phrase, answer] : cases) {
        // The person types the phrase into the question and reads the answer.
        QString answered;
        QTimer person;
        person.setInterval(20);
        QObject::connect(&person, &QTimer::timeout, [&] {
            if (auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                ask->setTextValue(phrase);
                ask->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                answered = box->text();
                box->accept();
            }
        });
        person.start();
        key->click();
        person.stop();
        EXPECT_EQ(answered, answer) << phrase.toStdString();
    }
    EXPECT_FALSE(sync().running());
}
