// The card history shared between two installs of the whole application,
// each with its own home, through one sync folder: a card offloaded on the
// first is greeted as copied when it is seated on the second.
#include "DeckAppFixture.h"

#include "app/MemoraSync.h"
#include "app/SettingsModel.h"
#include "app/Ports.h"
#include "foundation/TPLog.h"
#include "sync/SyncKeyStore.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>

#include <iostream>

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
    void buildHome(const QString& name)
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

    // Settings as a person opens it, drawn into the screenshots folder.
    QString settingsText(const QString& picture)
    {
        OdometerStore odometer(*settings);
        NoCrashReports crash;
        ui::SettingsServices services{*settings, odometer, crash, {}};
        services.sync = &sync();
        std::unique_ptr<QWidget> w(ui::makeSettingsWindow(services));
        w->adjustSize();
        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
        w->grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + picture);
        auto* status = w->findChild<QPushButton*>(QStringLiteral("syncStatus"));
        return status ? status->text() : QString();
    }
};

const QRegularExpression syncedWords(QStringLiteral("^Synced \u2713 ([1-9]|1[0-2]):[0-5][0-9] (AM|PM)$"));

} // namespace

TEST_F(DeckSyncTest, ACardOffloadedOnOneComputerIsGreetedAsCopiedOnTheOther)
{
    QDir().mkpath(shared());
    // The first computer offloads the card and syncs.
    buildHome(QStringLiteral("first"));
    app->start();
    sync().chooseFolder(shared());
    sync().setEnabled(true);
    settleSync();
    ASSERT_TRUE(sync().running()) << sync().status().text().toStdString();
    const QString card = makeCard(QStringLiteral("A001"), 3, 256 * 1024);
    seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE A")), QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && poolIdle(); }));
    Ledger::queue().drain();
    sync().syncNow();
    settleSync();
    EXPECT_FALSE(journalWith(QStringLiteral("MEMORA SYNC \u00b7 sent ")).isEmpty());
    EXPECT_TRUE(syncedWords.match(settingsText(QStringLiteral("settings-sync-first.png"))).hasMatch())
        << sync().status().text().toStdString();
    const QString phrase = sync().keyPhrase();
    ASSERT_FALSE(phrase.isEmpty());
    app.reset();
    Ledger::queue().drain();

    // The second computer, its own home, the same folder and the key phrase.
    buildHome(QStringLiteral("second"));
    app->start();
    sync().chooseFolder(shared());
    ASSERT_TRUE(sync().useKeyPhrase(phrase));
    sync().setEnabled(true);
    settleSync();
    sync().syncNow();
    settleSync();
    EXPECT_FALSE(journalWith(QStringLiteral("MEMORA SYNC \u00b7 from your other Macs: ")).isEmpty())
        << journalWith(QStringLiteral("MEMORA SYNC")).join(u'\n').toStdString() << "\n"
        << filesBelow(shared()).join(u'\n').toStdString();
    EXPECT_TRUE(syncedWords.match(settingsText(QStringLiteral("settings-sync-second.png"))).hasMatch())
        << sync().status().text().toStdString();

    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] {
        const auto s = snapshot();
        return s.cardHistoryKey == QStringLiteral("COPIED") && s.cardHistoryLine
               && s.cardHistoryLine->contains(QStringLiteral("SHUTTLE A"));
    }))
        << snapshot().cardHistoryLine.value_or(QStringLiteral("(no greeting)")).toStdString();
    std::cerr << "greeting: " << snapshot().cardHistoryLine->toStdString() << "\n";
    EXPECT_TRUE(snapshot().cardHistoryLine->contains(QStringLiteral(" \u2192 "))) << snapshot().cardHistoryLine->toStdString();
}
