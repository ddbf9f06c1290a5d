// The card history check of a seated card against a real card history in a
// temporary folder: a card copied before, a run that never finished, the
// naming date it left, stale results dropped; the capture-source word.
#include "../../engine/devices/tests/DevicesTestSupport.h"
#include "RunFakes.h"
#include "app/intake/CardHistoryCheck.h"

#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/UserDefaults.h"
#include "foundation/XXH64.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/FootagePrint.h"
#include "history/Ledger.h"
#include "naming/RenamerModel.h"
#include "scan/SourceScan.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// The bytes are fixed by index, size and seed, so a later call with the same size and seed
// rebuilds the same content. At index 0 with seed 1 the byte is 7, with seed 2 it is 14. The term
// i >> 9 adds one more every 512 bytes, so that the 256-byte cycle of i * 131 does not simply
// repeat through the whole file.
QByteArray pattern(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return bytes;
}

// The ledger, card index and support folder are reached through static setters, so SetUp points
// them at the temporary folder and TearDown has to put them back, or the next test would work on a
// deleted folder and a dead store.
class HistoryCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        SupportFolder::setPath(tmp.path() + QStringLiteral("/support"));
        // The folder is made before the ledger is opened, because the database file lies inside
        // it.
        QDir().mkpath(tmp.path() + QStringLiteral("/support"));
        FileLedger::setErrorLogObserver([](const QString& line) { tolvane::testing::say(QStringLiteral("ledger: ") + line); });
        store = std::make_unique<FileLedger>(tmp.path() + QStringLiteral("/support/ledger.sqlite"));
        // Ledger and CardIndex get a plain pointer. The fixture keeps the ownership, so both have
        // to let go of it before the store is destroyed.
        Ledger::setStore(store.get());
        CardIndex::setLedgerOverride(store.get());
        CardIndex::setDirectoryOverride(tmp.path() + QStringLiteral("/legacy"));
        RenamerEnvironment env;
        env.defaults = &settings;
        renamer = std::make_unique<RenamerModel>(env);
        // The naming date starts on June 5, a day other than the June 4 of the interrupted run, so
        // that a restored date can be told from an untouched one.
        renamer->setDate(QDateTime(QDate(2025, 6, 5), QTime(9, 0)));

        // A real card: three clips of the shoot.
        root = tmp.path() + QStringLiteral("/A001");
        // The clips get 301000, 302000 and 303000 bytes and seeds 1 to 3, so no two share a size
        // or content.
        for (int i = 1; i <= 3; ++i) {
            const QString path = root + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C000%1.MP4").arg(i);
            QDir().mkpath(PathText::deletingLastComponent(path));
            ASSERT_TRUE(tolvane::fixtures::writeFile(path, pattern(300000 + i * 1000, char(i))));
        }
    }
    void TearDown() override
    {
        // The threads are joined first because they may still post to the main queue. The drain
        // then runs those posts while the store is still set, and after that the statics are
        // cleared.
        background.joinAll();
        main.drain();
        FileLedger::setErrorLogObserver({});
        CardIndex::setLedgerOverride(nullptr);
        CardIndex::setDirectoryOverride(std::nullopt);
        Ledger::setStore(nullptr);
        SupportFolder::setPath(QString());
    }
    // The caller picks the background: real threads, or a held one whose tasks the test runs in
    // its own order. The check is kept in a vector of pointers, so the returned reference stays
    // valid when a second check is added.
    CardHistoryCheck& check(Background& where)
    {
        auto services = CardHistoryCheck::Services::system();
        // The card is read once, not for the six seconds a real card gets.
        services.bench = [](const QStringList& files, const std::function<bool()>& keepGoing,
                            const std::function<void(qint64)>& progress) {
            return CardReadBench::measure(files, 256LL << 20, 0, true, keepGoing, progress);
        };
        checks.push_back(std::make_unique<CardHistoryCheck>(card, *renamer, settings, main, where, notices, journal, services));
        return *checks.back();
    }
    void seatCard()
    {
        // The card ID is set by hand so that it equals the one under which a test records its
        // session.
        card = SourceScan::scan(root);
        card->cardID = QStringLiteral("CARD-A001");
    }
    // The identity comes from the same system services that check() starts from; check() replaces
    // just the bench. The keys filed here are therefore the ones the check looks up.
    LedgerMediaIdentity identity() const { return CardHistoryCheck::Services::system().identity(*card, QStringLiteral("Camera")); }

    // The folder is declared first because the settings path is built from it, and so that it is
    // removed after the other members are gone.
    QTemporaryDir tmp;
    QString root;
    std::unique_ptr<FileLedger> store;
    UserDefaults settings{tmp.path() + QStringLiteral("/defaults.json")};
    std::unique_ptr<RenamerModel> renamer;
    std::optional<SourceCard> card;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;
    // Declared last, so the checks are destroyed first, while the card, renamer, queues and
    // recorders they were given still exist.
    std::vector<std::unique_ptr<CardHistoryCheck>> checks;
};

// The session is recorded from the files as they lie on the card, with their true hash and quick
// print, so the first check must recognise the three of them. One file is then altered and the
// same check started again.
TEST_F(HistoryCheck, ACardCopiedBeforeIsSeenWithItsDayAndDrive)
{
    seatCard();
    std::vector<FileLedger::FileRow> rows;
    for (const WalkedFile& f : card->walked) {
        QFile file(f.url);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        rows.push_back({f.rel, f.size, XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size()))), "verified", false,
                        "SHUTTLE A", FootagePrint::quickPrint(f.url)});
    }
    ASSERT_EQ(rows.size(), 3u);
    const FileLedger::RunSummary summary{"A001", "Camera", std::nullopt, QDateTime(QDate(2025, 6, 3), QTime(18, 0), Qt::UTC),
                                         "COPY VERIFIED", "1", "host"};
    ASSERT_TRUE(store->recordSession("CARD-A001", summary, rows, MemoraRegister{}));

    auto& c = check(background);
    std::vector<qint64> speeds;
    c.showSpeedNote = [&](qint64 mbs, const QString& who, bool, const QString& key) {
        EXPECT_EQ(who, QStringLiteral("CARD"));
        EXPECT_EQ(key, QStringLiteral("CARD:CARD-A001"));
        speeds.push_back(mbs);
    };
    c.start(QStringLiteral("Camera"));
    // The flag is set inside start() itself and falls when the result is delivered through the
    // main queue, which nobody has drained yet at this point.
    EXPECT_TRUE(c.insertReadBenching);
    background.joinAll();
    main.drain();
    EXPECT_FALSE(c.insertReadBenching);
    EXPECT_EQ(c.cardHistoryKey, QStringLiteral("COPIED"));
    ASSERT_TRUE(c.cardHistoryLine);
    EXPECT_TRUE(c.cardHistoryLine->endsWith(QStringLiteral("→ SHUTTLE A · ALL 3"))) << c.cardHistoryLine->toStdString();
    EXPECT_TRUE(c.cardHistoryLine->startsWith(QStringLiteral("JUN 3"))) << c.cardHistoryLine->toStdString();
    EXPECT_FALSE(c.cardHistoryAlarm);
    ASSERT_TRUE(c.cardIdentity);
    ASSERT_EQ(journal.lines.size(), 1);
    tolvane::testing::say(QStringLiteral("history: ") + journal.lines[0]);
    EXPECT_TRUE(journal.lines[0].startsWith(QStringLiteral("MEMORA footage · 3 files")));
    EXPECT_TRUE(journal.lines[0].endsWith(QStringLiteral(" · key=") + c.cardIdentity->mediaKey));

    // A file changed since: its print no longer matches, it counts as new.
    const QString changed = card->walked[0].url;
    // The file is rebuilt at its old size with the byte at index 100 altered; the XOR with 0x55
    // cannot leave it as it was. Since the size stays the same, comparing sizes alone would miss
    // the change.
    QByteArray bytes = pattern(card->walked[0].size, 1);
    bytes[100] = char(bytes[100] ^ 0x55);
    ASSERT_TRUE(tolvane::fixtures::writeFile(changed, bytes));
    journal.lines.clear();
    c.start(QStringLiteral("Camera"));
    background.joinAll();
    main.drain();
    EXPECT_EQ(c.cardHistoryKey, QStringLiteral("COPIED"));
    EXPECT_FALSE(c.cardHistoryAlarm);
    // Of three files one no longer matches, which gives 2 OF 3 and 1 NEW. The card still counts as
    // COPIED and raises no alarm.
    EXPECT_EQ(c.cardHistoryLine, QStringLiteral("JUN 3 → SHUTTLE A · 2 OF 3 · 1 NEW"));
}

TEST_F(HistoryCheck, ARunThatNeverFinishedIsInterruptedAndBringsBackItsNamingDate)
{
    seatCard();
    const LedgerMediaIdentity id = identity();
    ASSERT_FALSE(id.identityKeys().isEmpty());
    // Filed under the second key: the first key without a run is passed over.
    const QString key = id.identityKeys().size() > 1 ? id.identityKeys()[1] : id.identityKeys()[0];
    CardIndex::markRunOpen(QStringLiteral("JOB-1"), key, QStringLiteral("A001"),
                           {QStringLiteral("Shuttle Drive With A Very Long Name")}, 3);
    const auto open = CardIndex::openRun(key);
    ASSERT_TRUE(open);
    const QDateTime day = QDateTime(QDate(2025, 6, 4), QTime(21, 30));
    // The saved date hangs on the same identity key as the open run, so the check can find it once
    // it has found the run.
    settings.set(QStringLiteral("resume.namingDate.") + key, day);

    auto& c = check(background);
    c.start(QStringLiteral("Camera"));
    background.joinAll();
    main.drain();
    EXPECT_EQ(c.cardHistoryKey, QStringLiteral("INTERRUPTED"));
    // The run's start is read back from the index, since the test did not choose it. The history
    // line uses the C locale, while the notice further down is written in the default locale.
    const QString time = QLocale::c().toString(open->started.toLocalTime(), QStringLiteral("MMM d · h:mm AP")).toUpper();
    ASSERT_TRUE(c.cardHistoryLine);
    EXPECT_TRUE(c.cardHistoryLine->startsWith(time + QStringLiteral(" → SHUTTLE"))) << c.cardHistoryLine->toStdString();
    // The long drive name is cut so that the line, ellipsis included, comes to exactly 40
    // characters.
    EXPECT_EQ(c.cardHistoryLine->size(), 40);
    EXPECT_TRUE(c.cardHistoryLine->endsWith(QStringLiteral("…")));
    EXPECT_TRUE(journal.lines.isEmpty()) << "an interrupted run reads no footage";
    // The naming date of the stopped run comes back, once.
    EXPECT_EQ(renamer->date().toLocalTime().date(), QDate(2025, 6, 4));
    EXPECT_EQ(notices.lines(),
              QStringList{QStringLiteral("NAMING DATE ") + QLocale().toString(day, QStringLiteral("MMM d")).toUpper()});

    // Same day again: no notice, nothing changes.
    notices.posted.clear();
    // The renamer already stands on June 4, so there is no date to bring back.
    c.start(QStringLiteral("Camera"));
    background.joinAll();
    main.drain();
    EXPECT_TRUE(notices.posted.empty());
}

// The held background stores the tasks instead of running them, which lets the test finish the
// newer check before the older one and swap the card in between.
TEST_F(HistoryCheck, OnlyTheNewestCheckOfTheCardOnTheDeckLands)
{
    seatCard();
    fakes::HeldBackground held;
    auto& c = check(held);
    c.start(QStringLiteral("Camera"));
    c.start(QStringLiteral("Camera")); // the deck refreshed with the same card
    ASSERT_EQ(held.tasks.size(), 2u);
    held.tasks[1]();
    main.drain();
    const auto newest = c.cardHistoryLine;
    const int lines = int(journal.lines.size());
    // The older task finds that a newer check has started, so its result leaves the history line
    // alone.
    held.tasks[0](); // the older check ends last
    main.drain();
    EXPECT_EQ(c.cardHistoryLine, newest);
    EXPECT_EQ(journal.lines.size(), lines + 1) << "the older check still journals its own recall";

    // Another card seated while the check runs: nothing of the old card lands.
    c.start(QStringLiteral("Camera"));
    ASSERT_EQ(held.tasks.size(), 3u);
    const QUuid old = card->id;
    // A new id is enough to make this another card for the check, which compares the card it
    // started with against the one on the deck when its result arrives.
    card->id = QUuid::createUuid();
    // Both fields get values that a landing result would overwrite: it would lower the flag and
    // replace the key.
    c.insertReadBenching = true;
    c.cardHistoryKey = QStringLiteral("SENTINEL");
    held.tasks[2]();
    main.drain();
    EXPECT_TRUE(c.insertReadBenching);
    EXPECT_EQ(c.cardHistoryKey, QStringLiteral("SENTINEL"));
    EXPECT_NE(card->id, old);

    // No card: the fields are reset and nothing starts.
    card.reset();
    c.start(QString());
    EXPECT_EQ(held.tasks.size(), 3u);
    // COPIED is also the value the key falls back to when no card is seated, so it says nothing
    // about a history by itself.
    EXPECT_EQ(c.cardHistoryKey, QStringLiteral("COPIED"));
    EXPECT_FALSE(c.insertReadBenching);
}

// A time of 17 characters plus the three of the arrow leaves 20 for the destination, so the long
// name keeps 19 and gets an ellipsis. In the last row the time has 37 and the arrow already fills
// the 40; the destination still keeps three letters and the ellipsis, so that line is 44 long.
TEST(HistoryWords, InterruptedLinesKeepWithinFortyCharacters)
{
    const struct {
        const char* time;
        const char* dest;
        const char* line;
    } cases[] = {
        {"Jun 4 · 9:30 PM", "Shuttle", "JUN 4 · 9:30 PM → SHUTTLE"},
        {"Jun 4 · 9:30 PM", "—", "JUN 4 · 9:30 PM → —"},
        {"Jun 14 · 11:30 PM", "Shuttle Drive With A Long Name", "JUN 14 · 11:30 PM → SHUTTLE DRIVE WITH …"},
        {"A TIME TEXT OF MORE THAN THIRTY-THREE", "Shuttle", "A TIME TEXT OF MORE THAN THIRTY-THREE → SHU…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CardHistoryCheck::interruptedRunLine(QString::fromUtf8(c.time), QString::fromUtf8(c.dest)),
                  QString::fromUtf8(c.line));
    EXPECT_EQ(CardHistoryCheck::interruptedRunLine(QStringLiteral("Jun 14 · 11:30 PM"),
                                                   QStringLiteral("Shuttle Drive With A Long Name")).size(), 40);
}

// The sample takes at most eight clips, eight stills and four sound files, and the most frequent
// answer becomes the tag. No answer at all and the answer FILE both show FILE; the caution mark
// tells them apart.
TEST(CaptureTag, TheMostCommonSourceOfTheSampleIsShown)
{
    QTemporaryDir tmp;
    UserDefaults settings(tmp.path() + QStringLiteral("/defaults.json"));
    RenamerEnvironment env;
    env.defaults = &settings;
    RenamerModel renamer(env);
    std::optional<SourceCard> card;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotices notices;
    fakes::RecordingJournal journal;
    std::map<QString, QString> sources; // file -> source word
    QStringList asked;
    std::mutex askedLock;
    auto services = CardHistoryCheck::Services::system();
    // Called from background threads, so the lock guards the list of asked paths. The map is
    // changed just between runs, after the threads were joined. An empty result means that the
    // file tells no source.
    services.captureSource = [&](const QString& path) -> std::optional<QString> {
        std::lock_guard guard(askedLock);
        asked << path;
        const auto it = sources.find(path);
        return it == sources.end() ? std::nullopt : std::optional<QString>(it->second);
    };
    CardHistoryCheck c(card, renamer, settings, main, background, notices, journal, services);

    SourceCard shoot;
    const auto add = [](std::vector<MediaClip>& list, const QString& name) {
        MediaClip m;
        m.name = name;
        m.sourceURL = QStringLiteral("/card/") + name;
        list.push_back(m);
    };
    // The lists of 30, 10 and 6 are longer than the sample takes of each kind, so the 20 questions
    // counted below prove the three limits.
    for (int i = 0; i < 30; ++i)
        add(shoot.clips, QStringLiteral("C%1.MP4").arg(i));
    for (int i = 0; i < 10; ++i)
        add(shoot.imageClips, QStringLiteral("S%1.JPG").arg(i));
    for (int i = 0; i < 6; ++i)
        add(shoot.audioClips, QStringLiteral("A%1.WAV").arg(i));
    // The card is set after the check was built, which works because the check looks at this
    // variable and not at a copy of it.
    card = shoot;

    const auto run = [&] {
        asked.clear();
        c.refreshCaptureTag();
        background.joinAll();
        main.drain();
    };
    // Nothing tells a capture time: FILE with the caution mark.
    run();
    EXPECT_EQ(asked.size(), 8 + 8 + 4);
    EXPECT_EQ(renamer.captureTag(), QStringLiteral("FILE"));
    EXPECT_TRUE(renamer.captureTagCaution());

    // 5 EXIF, 5 XML and 4 BWF: one of the tied two, never the third.
    for (int i = 0; i < 5; ++i) {
        // The numbered files start at 0 and so fall inside the sample: 14 of the 20 asked give an
        // answer, and the six silent ones neither win nor bring the caution mark.
        sources[QStringLiteral("/card/S%1.JPG").arg(i)] = QStringLiteral("EXIF");
        sources[QStringLiteral("/card/C%1.MP4").arg(i)] = QStringLiteral("XML");
    }
    for (int i = 0; i < 4; ++i)
        sources[QStringLiteral("/card/A%1.WAV").arg(i)] = QStringLiteral("BWF");
    run();
    EXPECT_TRUE(renamer.captureTag() == QStringLiteral("EXIF") || renamer.captureTag() == QStringLiteral("XML"));
    EXPECT_FALSE(renamer.captureTagCaution());

    // File times only: FILE without the caution mark.
    sources.clear();
    // One answer is enough, even if the other 19 files stay silent.
    sources[QStringLiteral("/card/C0.MP4")] = QStringLiteral("FILE");
    run();
    EXPECT_EQ(renamer.captureTag(), QStringLiteral("FILE"));
    EXPECT_FALSE(renamer.captureTagCaution());

    // No card: the word is cleared.
    card.reset();
    run();
    EXPECT_TRUE(renamer.captureTag().isEmpty());
    EXPECT_TRUE(asked.isEmpty());
}

} // namespace
