// The deck's words say what is so, on the application's own composition:
// a drive pulled as its run's papers were made is named on the LCD until
// its papers are filed, by a deck opened again after it too, and gives way
// on the LCD to the next card's own plan; AUTO, dark for the source on the
// deck, says nothing of a pause; the card's plan promises UNWRAP only while
// UNWRAP is on; a card read too slowly to time shows no rate until one is
// known; a card whose copies were read back through a drive's software
// driver is a verified copy, never cleared.
#include "ClipMaking.h"
#include "DeckAppFixture.h"
#include "app/deck/HeaderBar.h"
#include "copy/LocalCopyEngine.h"
#include "devices/CardReadBench.h"
#include "look/SpineButton.h"
#include "proofs/PendingPaper.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QSet>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

// The real file system, with one drive served by a driver program whose
// device cannot be reached: every copy read back from it comes through the
// driver's software, as from an exFAT or NTFS drive read by an ordinary user.
class ServedByADriver final : public PosixFileSystem {
public:
    explicit ServedByADriver(QString drive) : drive_(std::move(drive)) {}
    int openRead(const QString& path, bool direct) override
    {
        const int fd = PosixFileSystem::openRead(path, direct);
        std::lock_guard hold(lock_);
        if (fd >= 0 && path.startsWith(drive_ + u'/'))
            served_.insert(fd);
        return fd;
    }
    int close(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            served_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }
    std::optional<DriverServed> servedByDriver(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            if (served_.count(fd))
                return DriverServed{};
        }
        return PosixFileSystem::servedByDriver(fd);
    }

private:
    QString drive_;
    std::mutex lock_;
    std::set<int> served_;
};

class DeckOwnWordsTest : public DeckAppTest {
protected:
    ui::MainDeck& deck() { return app->panels(); }
    const deck::HeaderBar& bar()
    {
        deck().refresh();
        return deck().headerPane()->bar();
    }
    QString strip() { return bar().stripText; }
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
    // The deck as it is drawn now, into the build's evidence folder.
    void sheet(const QString& name)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QString folder = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
        QDir().mkpath(folder);
        EXPECT_TRUE(app->window().grab().save(folder + u'/' + name));
    }
    // A001 run to two drives, VAULT pulled as the run reaches its verdict:
    // its papers are owed, under one record. `beforeGo` sets the deck up
    // once the card and drives are seated.
    PullableDrive runWithVaultPulledAtVerdict(const std::function<void()>& beforeGo = {})
    {
        build();
        PullableDrive vault = mountedDrive(QStringLiteral("VAULT"));
        seatCardAndDrives(makeCard(QStringLiteral("A001"), 4, 64 * 1024), makeDrive(QStringLiteral("SHUTTLE")),
                          vault.path);
        if (beforeGo)
            beforeGo();
        bool pulled = false;
        pullAtVerdict(vault, pulled);
        app->perform(AppCommand::go);
        EXPECT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));
        EXPECT_TRUE(pulled);
        EXPECT_EQ(owedRecords().size(), 1u) << journalWith(QStringLiteral("REPORT")).join(u'\n').toStdString();
        return vault;
    }
    // Two takes, each recorded as two chapters, as a GoPro names them.
    QString goProCard(const QString& name)
    {
        const QString folder = root + QStringLiteral("/cards/") + name + QStringLiteral("/DCIM/100GOPRO");
        QDir().mkpath(folder);
        for (const char* file : {"GX010001.MP4", "GX020001.MP4", "GX010002.MP4", "GX020002.MP4"})
            EXPECT_TRUE(testsupport::makeClip(folder + u'/' + QString::fromLatin1(file), 1));
        return root + QStringLiteral("/cards/") + name;
    }
};

// A folder of clips is no camera card: AUTO's key is dark for it. A drive
// pulled as the run reaches its verdict misses its papers; the LCD names it
// until they are filed on its return, and never speaks of AUTO pausing.
TEST_F(DeckOwnWordsTest, ADriveThatMissedItsPapersIsNamedUntilTheyAreFiled)
{
    const PullableDrive vault = runWithVaultPulledAtVerdict([&] {
        // AUTO on once the deck is set: with it on, a mounted drive would be
        // loaded as the card.
        app->perform(AppCommand::autoAdvance);
        ASSERT_TRUE(road().autoOn());
        ASSERT_TRUE(road().seats.card && !road().seats.card->isCameraMedia) << "the source is a folder, not a camera card";
        EXPECT_FALSE(deck().key(QStringLiteral("AUTO"))->isEnabled()) << "AUTO is dark for a folder";
    });
    ASSERT_FALSE(HasFailure());
    // AUTO's look at the card, 6 s after the verdict, and every notice gone.
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("AUTO · chain ended")).isEmpty(); }))
        << journalWith(QStringLiteral("AUTO")).join(u'\n').toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get(); }));
    EXPECT_FALSE(noticesSeen.contains(QStringLiteral("AUTO PAUSED — CHECK THIS CARD")))
        << noticesSeen.join(u'|').toStdString();

    // The LCD says which drive is owed its papers, and keeps saying it.
    EXPECT_EQ(strip(), QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"));
    time.advance(60000);
    EXPECT_EQ(strip(), QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"));
    sheet(QStringLiteral("owed-papers-on-the-lcd.png"));

    // Back: its papers are filed and the LCD no longer speaks of them.
    reseat(vault);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !strip().contains(QStringLiteral("PAPERS OWED")); }, 10)) << strip().toStdString();
    sheet(QStringLiteral("owed-papers-filed.png"));
}

// A drive that comes back while a round of the owed-paper filing is still
// looking at the records is filed once that round ends: the round had
// already found it away, and the mount asks for one more.
TEST_F(DeckOwnWordsTest, ADriveBackWhileARoundLooksAtTheRecordsIsFiledWhenTheRoundEnds)
{
    const PullableDrive vault = runWithVaultPulledAtVerdict();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("PENDING TP-")).isEmpty() && poolIdle(); }));
    // A younger record, owed to a drive that stays away: each round looks at
    // VAULT's record first, then at this one, where the round is held.
    const QString other = root + QStringLiteral("/media/OTHER");
    PendingPaper younger;
    younger.data.reportNo = QStringLiteral("TP-250403-B-B001");
    younger.papersOwed = true;
    younger.created = owedRecords().front().created.addSecs(60);
    younger.vols = {OwedVolume{other, DriveCheck::SeatedVolume{other, QStringLiteral("/dev/sdz70"), QStringLiteral("0THE-R000")}}};
    ASSERT_TRUE(PendingStore(root + QStringLiteral("/owed")).save(younger));
    const auto letGo = qScopeGuard([&] { volumes.lateLooksGo(); });
    volumes.looksComeLateUnder(other);

    // A mount elsewhere starts a round; it finds VAULT away and waits at the
    // younger record.
    const qsizetype waited = journalWith(QStringLiteral("PENDING TP-250403-A-A001 · waiting")).size();
    mounts.set({MountTable::at(70, QStringLiteral("/srv/tolvane-test-elsewhere"), QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return journalWith(QStringLiteral("PENDING TP-250403-A-A001 · waiting")).size() > waited; }, 60));
    ASSERT_TRUE(journalWith(QStringLiteral("PENDING TP-250403-B-B001")).isEmpty()) << "the round is held at the younger record";

    // VAULT is back while that round still looks; then the round goes on.
    reseat(vault);
    spinFor(300);
    volumes.lateLooksGo();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("PENDING TP-250403-A-A001 · filed")).isEmpty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    ASSERT_EQ(owedRecords().size(), 1u);
    EXPECT_EQ(owedRecords().front().id, younger.id);
    EXPECT_TRUE(pumpUntil([&] { return road().owedDrives.names().empty(); }, 10));
}

// The papers a drive missed outlive the deck that owed them: a deck built
// again on the same owed folder names the drive from the record alone, with
// no card on it, and stops once the drive is back and its papers filed.
TEST_F(DeckOwnWordsTest, ADeckBuiltAgainNamesTheDriveStillOwedItsPapers)
{
    const PullableDrive vault = runWithVaultPulledAtVerdict();
    ASSERT_FALSE(HasFailure());

    // Closed, and opened again on the same support and owed folders.
    app.reset();
    QThreadPool::globalInstance()->waitForDone();
    build();
    ASSERT_FALSE(road().seats.card);
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"); }, 60))
        << strip().toStdString();
    sheet(QStringLiteral("owed-papers-after-a-restart.png"));

    // Back: filed, and the LCD waits for a card again.
    reseat(vault);
    ASSERT_TRUE(pumpUntil([&] { return owedRecords().empty() && poolIdle(); }))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("WAITING FOR CARD"); }, 10)) << strip().toStdString();
}

// An owed-paper record the deck cannot read, its report facts nested
// 100,000 deep, stops no launch: the deck starts, says the record was set
// aside and where, and owes no drive anything; every byte of it is kept.
TEST_F(DeckOwnWordsTest, ADeckStartsPastAnOwedRecordItCannotRead)
{
    PendingPaper record;
    record.data.reportNo = QStringLiteral("TP-250403-A-A001");
    record.papersOwed = true;
    record.vols = {OwedVolume{root + QStringLiteral("/media/VAULT"),
                              DriveCheck::SeatedVolume{root + QStringLiteral("/media/VAULT"), QStringLiteral("/dev/sdz50"),
                                                       QStringLiteral("5E2A-77C1")}}};
    QByteArray text = *record.toJson();
    const QByteArray key = "\"data\":{";
    ASSERT_GE(text.indexOf(key), 0);
    text.insert(text.indexOf(key) + key.size(), "\"deep\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + ',');
    const QString owed = root + QStringLiteral("/owed");
    ASSERT_TRUE(QDir().mkpath(owed));
    const QString name = record.fileName();
    {
        QFile file(owed + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }

    build();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("PENDING unreadable · ")).isEmpty() && poolIdle(); }, 60))
        << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
    const QStringList said = journalWith(QStringLiteral("PENDING unreadable · "));
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.front().startsWith(QStringLiteral("PENDING unreadable · ") + name + QStringLiteral(" — set aside as ")
                                        + name + QStringLiteral(".damaged · ")))
        << said.front().toStdString();
    QFile aside(owed + u'/' + name + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), text);
    EXPECT_FALSE(QFileInfo::exists(owed + u'/' + name));
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("WAITING FOR CARD"); }, 10)) << strip().toStdString();
    EXPECT_TRUE(road().owedDrives.names().empty());

    // Opened again, it reads nothing more of the record and says nothing more.
    app.reset();
    QThreadPool::globalInstance()->waitForDone();
    build();
    ASSERT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("WAITING FOR CARD") && poolIdle(); }, 60));
    app.reset();
    EXPECT_EQ(journalWith(QStringLiteral("PENDING unreadable · ")).size(), 1);
}

// A record owed to a hundred thousand drives, each its own: the deck
// starts, owes each of them its papers, names each once, and reads the
// record in one pass however many drives it names.
TEST_F(DeckOwnWordsTest, ARecordOwedToManyDrivesNamesEachOnce)
{
    constexpr int drives = 100000;
    PendingPaper record;
    record.data.reportNo = QStringLiteral("TP-250403-A-A001");
    record.papersOwed = true;
    record.vols.reserve(drives);
    for (int i = 0; i < drives; ++i) {
        const QString mount = QStringLiteral("/media/crew/D%1").arg(i, 6, 10, QChar(u'0'));
        record.vols.push_back(OwedVolume{mount + QStringLiteral("/12-19-2026"),
                                         DriveCheck::SeatedVolume{mount, QStringLiteral("/dev/sdz%1").arg(i),
                                                                  QStringLiteral("UUID-%1").arg(i)}});
    }
    ASSERT_TRUE(PendingStore(root + QStringLiteral("/owed")).save(record));

    build();
    ASSERT_TRUE(pumpUntil([&] { return road().owedDrives.names().size() == size_t(drives); }, 120))
        << road().owedDrives.names().size();
    const std::vector<QString> names = road().owedDrives.names();
    EXPECT_EQ(names.front(), QStringLiteral("D000000"));
    EXPECT_EQ(names.back(), QStringLiteral("D099999"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), qsizetype(drives));
    EXPECT_TRUE(pumpUntil([&] { return strip().startsWith(QStringLiteral("PAPERS OWED TO D000000 · D000001")); }, 10))
        << strip().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("PENDING TP-250403-A-A001 · waiting")).isEmpty(); }, 60));
    EXPECT_EQ(owedRecords().size(), 1u);
}

// While a paper is owed, the next card on the deck is given its own plan on
// the LCD; the glass names the owed drive as the card comes.
TEST_F(DeckOwnWordsTest, ACardSeatedWhileAPaperIsOwedShowsItsPlan)
{
    const PullableDrive vault = runWithVaultPulledAtVerdict();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get(); }));
    ASSERT_EQ(strip(), QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"));
    // The card leaves: with none on the deck the owed drive is still named.
    app->perform(AppCommand::clear);
    ASSERT_FALSE(road().seats.card);
    EXPECT_EQ(strip(), QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT"));

    noticesSeen.clear();
    app->loadSource({makeCard(QStringLiteral("A002"), 3, 64 * 1024)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && road().card->name == u"A002" && !cardRoad().scanning; }));
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("PAPERS OWED TO VAULT — REMOUNT IT")))
        << noticesSeen.join(u'|').toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get() && poolIdle(); }));
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("VIDEO CARD · 3 CLIPS → COPY"); }, 10))
        << strip().toStdString();
    EXPECT_EQ(road().owedDrives.names(), std::vector<QString>{QStringLiteral("VAULT")});
    sheet(QStringLiteral("owed-papers-and-the-next-cards-plan.png"));
}

// A card of chaptered takes: the LCD promises UNWRAP only while UNWRAP is
// on, and otherwise says the files are copied.
TEST_F(DeckOwnWordsTest, TheCardsPlanFollowsTheUnwrapKey)
{
    build();
    seatCardAndDrives(goProCard(QStringLiteral("GOPRO_A")), makeDrive(QStringLiteral("SHUTTLE")), QString());
    ASSERT_TRUE(snapshot().cardWrappableVideo);
    ASSERT_FALSE(road().seats.unwrap.on());
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get(); }));
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("GOPRO · 4 CLIPS → COPY"); }, 10)) << strip().toStdString();
    sheet(QStringLiteral("gopro-unwrap-off.png"));

    deck().key(QStringLiteral("UNWRAP"))->click();
    ASSERT_TRUE(road().seats.unwrap.on());
    ASSERT_TRUE(pumpUntil([&] { return !deckRoot().notices.notice.get(); }));
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("GOPRO · 2 CLIPS → UNWRAP"); }, 10)) << strip().toStdString();
    sheet(QStringLiteral("gopro-unwrap-on.png"));

    deck().key(QStringLiteral("UNWRAP"))->click();
    ASSERT_FALSE(road().seats.unwrap.on());
    EXPECT_TRUE(pumpUntil([&] { return strip() == QStringLiteral("GOPRO · 4 CLIPS → COPY"); }, 10)) << strip().toStdString();
}

// A card that has given up less than a megabyte a second when its check
// reports: the header shows no rate while none is known, and the card's
// measured rate once the check has timed it.
TEST_F(DeckOwnWordsTest, ASlowCardShowsNoRateUntilOneIsKnown)
{
    // Shared with the bench's thread, which may outlive this body when an
    // assertion ends it early.
    const auto reported = std::make_shared<std::atomic<bool>>(false);
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const auto release = qScopeGuard([released] { *released = true; });
    build([reported, released](ui::DeckApplication::Options& o) {
        o.historyCheck->bench = [reported, released](const QStringList&, const std::function<bool()>& keepGoing,
                                                     const std::function<void(qint64)>& progress) {
            // The card's read bench on a card that has given 0.6 MB/s so far.
            progress(0);
            *reported = true;
            while (!*released && keepGoing())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            CardReadBench::Reading reading;
            reading.mbs = 25;
            reading.bytes = 150'000'000;
            reading.seconds = 6;
            reading.sustained = true;
            return std::optional<CardReadBench::Reading>(reading);
        };
    });
    app->loadSource({makeCard(QStringLiteral("A001"), 3, 64 * 1024)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && reported->load(); }));
    ASSERT_TRUE(pumpUntil([&] { return snapshot().insertReadBenching; }));
    for (int i = 0; i < 20; ++i) {
        spinFor(50);
        const auto line = bar().speedLine;
        EXPECT_FALSE(line.has_value()) << line->toStdString();
        if (line)
            break;
    }
    sheet(QStringLiteral("slow-card-checking.png"));
    *released = true;
    ASSERT_TRUE(pumpUntil([&] { return !snapshot().insertReadBenching; }));
    EXPECT_TRUE(pumpUntil([&] { return bar().speedLine == QStringLiteral("CARD · 25 MB/s"); }, 10))
        << bar().speedLine.value_or(QStringLiteral("(none)")).toStdString();
    sheet(QStringLiteral("slow-card-timed.png"));
}

// A camera card run to two drives with AUTO on. Proven on both drives'
// devices it is safe to format and AUTO ejects it. Read back from VAULT only
// through its driver's software, it is a verified copy: the knob is done, the
// header's badge and the notice say COPY VERIFIED through the drive's
// software, the clip check follows, and AUTO leaves the card where it is.
TEST_F(DeckOwnWordsTest, ACardCheckedOnlyThroughADriversSoftwareIsAVerifiedCopyAndStays)
{
    for (const bool throughDriver : {false, true}) {
        SCOPED_TRACE(throughDriver ? "through VAULT's driver" : "on both devices");
        const QString vault = makeDrive(throughDriver ? QStringLiteral("VAULT-D") : QStringLiteral("VAULT"));
        const auto engine = [&](ui::DeckApplication::Options& o) {
            cardsOnTheirOwnVolumes(true)(o);
            if (!throughDriver)
                return;
            CopyEngineOptions options = engineOptions();
            options.fileSystem = std::make_shared<ServedByADriver>(vault);
            o.engine = LocalCopyEngine::create(options);
        };
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
        notifier.notes.clear();
        eject.asked.clear();
        const qsizetype journalled = journalWith(QString()).size();
        settings->set(QStringLiteral("notifyOnFinish"), true);
        build(engine);
        const QString card = makeCard(throughDriver ? QStringLiteral("B001") : QStringLiteral("A001"), 3, 64 * 1024);
        seatCardAndDrives(card, makeDrive(throughDriver ? QStringLiteral("SHUTTLE-D") : QStringLiteral("SHUTTLE")), vault);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(road().seats.card && road().seats.card->isCameraMedia);
        if (!road().autoOn())
            app->perform(AppCommand::autoAdvance);
        ASSERT_TRUE(road().autoOn());
        // The header once the knob has come to done, long before AUTO looks
        // at the card (six seconds of the deck's clock later).
        std::optional<deck::StatusColumn> status;
        std::optional<RunVerdict> verdict;
        bool done = false;
        road().go.observe([&] {
            if (done || road().go.state() != GoState::done)
                return;
            done = true;
            QTimer::singleShot(0, app.get(), [&] {
                status = deck::statusColumn(bar(), time.now());
                verdict = road().run.verdict.get();
            });
        });
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().run.papersFiled.get() && poolIdle(); }));

        ASSERT_TRUE(road().run.result.get());
        EXPECT_EQ(road().run.result.get()->checkedThroughDriver(), throughDriver);
        EXPECT_EQ(road().run.result.get()->clearsCard(), !throughDriver);
        ASSERT_TRUE(status) << "the knob never came to done";
        EXPECT_EQ(verdict, throughDriver ? RunVerdict::verifiedCopy : RunVerdict::safeToFormat);
        EXPECT_EQ(status->kind, deck::StatusColumn::Kind::badge);
        if (throughDriver) {
            EXPECT_EQ(status->word, QStringLiteral("VERIFIED"));
            EXPECT_EQ(status->under, QStringLiteral("THROUGH THE DRIVE'S SOFTWARE"));
        }
        // The check follows a run delivered clean, whichever way it was proven.
        const auto said = [&](const QString& part) { return !journalWith(QString()).mid(journalled).filter(part).isEmpty(); };
        EXPECT_TRUE(pumpUntil([&] { return said(QStringLiteral("QC · ")) && poolIdle(); }))
            << journalWith(QString()).mid(journalled).join(u'\n').toStdString();
        ASSERT_TRUE(pumpUntil([&] { return !notifier.notes.empty(); }));
        EXPECT_TRUE(notifier.notes.back().body.startsWith(QStringLiteral("3 files verified across 2 drives.")))
            << notifier.notes.back().body.toStdString();

        // AUTO's look at the card, 6 s after the verdict.
        const QString word = throughDriver ? QStringLiteral("AUTO · chain ended — the run did not clear the card")
                                           : QStringLiteral("AUTO · 100% verified — ejecting ");
        ASSERT_TRUE(pumpUntil([&] { return said(word); })) << journalWith(QStringLiteral("AUTO")).join(u'\n').toStdString();
        EXPECT_EQ(eject.asked.isEmpty(), throughDriver) << eject.asked.join(u' ').toStdString();
        if (throughDriver)
            sheet(QStringLiteral("verified-through-the-drivers-software.png"));
    }
}

} // namespace
