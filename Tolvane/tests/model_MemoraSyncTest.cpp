// Two installs of the application, each with its own home (settings, card
// history, support folder, key store), syncing through one shared folder.
#include "app/sync/MemoraSync.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UserDefaults.h"
#include "history/FileLedger.h"
#include "sync/RecordSeal.h"
#include "sync/SyncKeyStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tolvane;
using app::MemoraSync;

namespace {

QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

struct Home {
    QString root;
    QString installID;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<FileLedger> ledger;
    std::shared_ptr<SyncKeyStore> keys;
    std::unique_ptr<MemoraSync> sync;
    QStringList journal;

    void open()
    {
        sync = std::make_unique<MemoraSync>(MemoraSync::Services{
            defaults.get(), ledger.get(), root + QStringLiteral("/support"), installID, {}, keys,
            [this](const QString& line) { journal << line; }, [] { return at(1780000000); }, true, {}});
    }
    bool heard(const QString& line) const { return journal.contains(line); }
};

class TwoHomes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupportFolder::setPath(dir.path() + QStringLiteral("/journal"));
        QDir().mkpath(shared());
        a = home(QStringLiteral("a"), QStringLiteral("0A0A0A0A"));
        b = home(QStringLiteral("b"), QStringLiteral("0B0B0B0B"));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        TPLog::drain();
    }
    QString shared() const { return dir.path() + QStringLiteral("/shared"); }

    std::unique_ptr<Home> home(const QString& name, const QString& installID)
    {
        auto h = std::make_unique<Home>();
        h->root = dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(h->root + QStringLiteral("/support"));
        h->installID = installID;
        h->defaults = std::make_unique<UserDefaults>(h->root + QStringLiteral("/settings.json"));
        h->ledger = std::make_unique<FileLedger>(h->root + QStringLiteral("/support/ledger.sqlite"));
        h->keys = std::make_shared<FileKeyStore>(h->root + QStringLiteral("/support/memora-sync-key"));
        h->open();
        return h;
    }

    static void recordRun(Home& h, const QString& card)
    {
        MemoraRegister reg;
        reg.jobID = QStringLiteral("JOB-") + card;
        std::vector<FileLedger::FileRow> rows{{"C1.MOV", 10, "00000000000000aa", "verified", false, "SHUTTLE A", std::nullopt}};
        ASSERT_TRUE(h.ledger->recordSession(card, {"A001", "sd", at(1780000000), at(1780000600), "COPY VERIFIED", "7", "host"},
                                            rows, reg));
        ASSERT_TRUE(h.ledger->recordCardVisit(QStringLiteral("key-") + card, "A001", "sd",
                                              {reg.jobID, at(1780000600), 1, 10, true, {}, {}, "[\"SHUTTLE A\"]", {}, "host"}));
    }

    // The sender syncs what it has, then the receiver fetches it.
    static void sendAndFetch(Home& sender, Home& receiver)
    {
        sender.sync->syncNow();
        sender.sync->settle();
        receiver.sync->syncNow();
        receiver.sync->settle();
    }

    QTemporaryDir dir;
    std::unique_ptr<Home> a, b;
};

const QRegularExpression syncedWords(QStringLiteral("^Synced \u2713 ([1-9]|1[0-2]):[0-5][0-9] (AM|PM)$"));

} // namespace

TEST_F(TwoHomes, ARunOnOneReachesTheOtherAfterSyncNowAndBothShowSynced)
{
    // Nothing chosen yet: the status asks for a folder.
    a->sync->launch();
    EXPECT_EQ(a->sync->status().text(), QStringLiteral("Local only"));
    a->sync->setEnabled(true);
    EXPECT_EQ(a->sync->status().text(), QStringLiteral("Choose a sync folder \u203a"));

    // The first computer makes the crew's key.
    a->sync->chooseFolder(shared());
    a->sync->settle();
    EXPECT_TRUE(a->sync->running());
    EXPECT_FALSE(a->sync->keyPhrase().isEmpty());
    EXPECT_TRUE(a->journal.join('\n').contains(QStringLiteral("a new sync key was made")));
    recordRun(*a, QStringLiteral("CARD-1"));
    a->sync->syncNow();
    a->sync->settle();
    EXPECT_TRUE(a->heard(QStringLiteral("MEMORA SYNC \u00b7 sync now (clicked)")));
    EXPECT_TRUE(a->heard(QStringLiteral("MEMORA SYNC \u00b7 sent 2 to the sync folder"))) << a->journal.join('\n').toStdString();
    EXPECT_TRUE(syncedWords.match(a->sync->status().text()).hasMatch()) << a->sync->status().text().toStdString();

    // The second must be given it before it reads or writes anything.
    b->sync->setEnabled(true);
    b->sync->chooseFolder(shared());
    b->sync->settle();
    EXPECT_FALSE(b->sync->running());
    EXPECT_EQ(b->sync->status().text(), QStringLiteral("Enter the key phrase \u203a"));
    EXPECT_FALSE(b->sync->useKeyPhrase(QStringLiteral("not a phrase")));
    ASSERT_TRUE(b->sync->useKeyPhrase(a->sync->keyPhrase()));
    b->sync->settle();
    EXPECT_TRUE(b->sync->running());
    b->sync->syncNow();
    b->sync->settle();
    EXPECT_TRUE(b->heard(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 2 new \u00b7 0 already here")))
        << b->journal.join('\n').toStdString();
    EXPECT_EQ(b->sync->receivedThisLaunch(), 2);
    const auto card = b->ledger->cardVisits(QStringLiteral("key-CARD-1"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->visits.size(), 1u);
    EXPECT_TRUE(syncedWords.match(b->sync->status().text()).hasMatch()) << b->sync->status().text().toStdString();
    // The key never lands in the settings file.
    QFile settings(b->root + QStringLiteral("/settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_FALSE(text.contains(a->sync->keyPhrase().toUtf8()));
    EXPECT_FALSE(text.contains(a->sync->keyPhrase().left(5).toUtf8()));
}

TEST_F(TwoHomes, TheStateFileSurvivesARestartAndAnotherFolderSwitchesSyncOff)
{
    a->sync->setEnabled(true);
    a->sync->chooseFolder(shared());
    a->sync->settle();
    b->defaults->set(MemoraSync::folderKey, shared());
    ASSERT_TRUE(b->sync->useKeyPhrase(a->sync->keyPhrase()));
    b->sync->setEnabled(true);
    b->sync->settle();
    recordRun(*a, QStringLiteral("CARD-1"));
    sendAndFetch(*a, *b);
    ASSERT_EQ(b->sync->receivedThisLaunch(), 2);
    const QString stateFile = b->sync->stateFilePath();
    EXPECT_TRUE(stateFile.endsWith(QStringLiteral("/memora-sync-state-1.json"))) << stateFile.toStdString(); // after the phrase
    ASSERT_TRUE(QFile::exists(stateFile));

    // B quits and launches again: it goes on from its kept state, so only
    // what is new arrives.
    b->sync.reset();
    recordRun(*a, QStringLiteral("CARD-2"));
    a->sync->syncNow();
    a->sync->settle();
    b->journal.clear();
    b->open();
    b->sync->launch();
    b->sync->settle();
    EXPECT_TRUE(b->heard(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 2 new \u00b7 0 already here")))
        << b->journal.join('\n').toStdString();

    // The folder now holds another zone: sync goes off, and the next start
    // uses a fresh state file.
    ASSERT_TRUE(QFile::remove(shared() + QStringLiteral("/Memora/zone.json")));
    b->sync->resume();
    b->sync->settle();
    EXPECT_FALSE(b->sync->running());
    EXPECT_FALSE(b->sync->enabled());
    EXPECT_EQ(b->sync->status().text(), QStringLiteral("Local only"));
    EXPECT_TRUE(b->heard(QStringLiteral("MEMORA SYNC \u00b7 the sync folder changed \u2014 sync switched OFF until you turn it "
                                        "on again")));
    EXPECT_TRUE(b->sync->stateFilePath().endsWith(QStringLiteral("/memora-sync-state-2.json")));
    EXPECT_TRUE(QFile::exists(stateFile));
}

TEST_F(TwoHomes, ABuildWithoutSyncSaysSoAndDoesNothing)
{
    Home& h = *a;
    h.sync = std::make_unique<MemoraSync>(MemoraSync::Services{h.defaults.get(), h.ledger.get(), h.root, h.installID, {},
                                                               h.keys, [&h](const QString& l) { h.journal << l; }, {}, false, {}});
    h.defaults->set(MemoraSync::enabledKey, true);
    h.sync->launch();
    h.sync->syncNow();
    h.sync->settle();
    EXPECT_EQ(h.sync->status().text(), QStringLiteral("Not in this build"));
    EXPECT_TRUE(h.journal.isEmpty());
}

TEST_F(TwoHomes, WithoutAKeyringSyncSaysSoAndKeepsNoKeyAnywhere)
{
    Home& h = *a;
    h.keys = std::make_shared<NoKeyStore>();
    h.open();
    h.sync->launch();
    h.sync->setEnabled(true);
    h.sync->chooseFolder(shared());
    h.sync->settle();
    EXPECT_FALSE(h.sync->running());
    EXPECT_EQ(h.sync->status().text(), QStringLiteral("No keyring \u00b7 sync needs one"));
    // A whole phrase is not called mistyped: the answer names what is missing.
    const auto whole = h.sync->useKeyPhrase(RecordSeal::keyPhrase(RecordSeal::newKey()));
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), QStringLiteral("This computer has no keyring to keep the key phrase in. Sync needs a desktop "
                                            "keyring (GNOME Keyring or KWallet)."));
    const auto mistyped = h.sync->useKeyPhrase(QStringLiteral("ABCDE-FGHJK"));
    ASSERT_FALSE(mistyped);
    EXPECT_EQ(mistyped.error(), QStringLiteral("That key phrase is not whole, or has a typo."));
    // No key was made to be kept anywhere else: not in a file of the home,
    // not in the shared folder.
    for (const QString& place : {h.root, shared()}) {
        QDirIterator it(place, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_FALSE(it.next().contains(QStringLiteral("key"))) << it.filePath().toStdString();
    }
}

// Two computers that turn sync on before anything was offloaded: the first
// makes the crew's key and the folder names it (by a fingerprint, never the
// key), so the second asks for its phrase instead of making a key of its own
// that nothing the first sends would open. One that already holds another
// key is told so.
TEST_F(TwoHomes, TheSecondComputerOnAnEmptyFolderAsksForTheKeyPhrase)
{
    a->sync->setEnabled(true);
    a->sync->chooseFolder(shared());
    a->sync->settle();
    ASSERT_TRUE(a->sync->running());
    bool asked = false;
    QObject::connect(b->sync.get(), &MemoraSync::keyWanted, [&] { asked = true; });
    b->sync->setEnabled(true);
    b->sync->chooseFolder(shared());
    b->sync->settle();
    EXPECT_FALSE(b->sync->running());
    EXPECT_EQ(b->sync->status().text(), QStringLiteral("Enter the key phrase \u203a"));
    EXPECT_TRUE(b->sync->keyPhrase().isEmpty());
    b->sync->syncNow(); // the click on the status asks for the phrase
    EXPECT_TRUE(asked);

    // A computer that holds a key of its own already.
    b->sync->setEnabled(false);
    ASSERT_TRUE(b->keys->store(RecordSeal::newKey()));
    b->sync->setEnabled(true);
    b->sync->settle();
    EXPECT_FALSE(b->sync->running());
    EXPECT_EQ(b->sync->status().text(), QStringLiteral("Not this folder's key \u203a"));
    EXPECT_TRUE(b->heard(QStringLiteral("MEMORA SYNC \u00b7 the sync folder's crew seals with another key than this "
                                        "computer's \u2014 enter the key phrase another computer shows")));

    // Given the first one's phrase, it syncs what the first one sends.
    ASSERT_TRUE(b->sync->useKeyPhrase(a->sync->keyPhrase()));
    b->sync->settle();
    ASSERT_TRUE(b->sync->running());
    recordRun(*a, QStringLiteral("CARD-1"));
    sendAndFetch(*a, *b);
    EXPECT_EQ(b->sync->receivedThisLaunch(), 2);
    EXPECT_TRUE(syncedWords.match(b->sync->status().text()).hasMatch()) << b->sync->status().text().toStdString();
}

// A's folder in the sync folder replaced by a link to a copy elsewhere: B
// reads nothing through it, and its status counts A instead of reading
// synced until A's folder is a folder again.
TEST_F(TwoHomes, AComputerWhoseFolderIsALinkIsSkippedAndCounted)
{
    a->sync->setEnabled(true);
    a->sync->chooseFolder(shared());
    a->sync->settle();
    b->defaults->set(MemoraSync::folderKey, shared());
    ASSERT_TRUE(b->sync->useKeyPhrase(a->sync->keyPhrase()));
    b->sync->setEnabled(true);
    b->sync->settle();
    recordRun(*a, QStringLiteral("CARD-1"));
    a->sync->syncNow();
    a->sync->settle();

    const QString aFolder = shared() + QStringLiteral("/Memora/0A0A0A0A");
    const QString copy = dir.path() + QStringLiteral("/copy-of-a");
    ASSERT_TRUE(QDir().rename(aFolder, copy));
    ASSERT_TRUE(QFile::link(copy, aFolder));
    b->sync->syncNow();
    b->sync->settle();
    EXPECT_EQ(b->sync->receivedThisLaunch(), 0);
    EXPECT_EQ(b->sync->status().text(), QStringLiteral("1 computer skipped \u00b7 see the journal"));
    EXPECT_TRUE(b->heard(QStringLiteral("MEMORA SYNC \u00b7 skipped another computer's records: its folder is a link \u00b7 "
                                        "0A0A0A0A")))
        << b->journal.join('\n').toStdString();

    ASSERT_TRUE(QFile::remove(aFolder));
    ASSERT_TRUE(QDir().rename(copy, aFolder));
    b->sync->syncNow();
    b->sync->settle();
    EXPECT_EQ(b->sync->receivedThisLaunch(), 2);
    EXPECT_TRUE(syncedWords.match(b->sync->status().text()).hasMatch()) << b->sync->status().text().toStdString();
}
