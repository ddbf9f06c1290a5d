/*
 * Exercises the card index on top of a ledger: visits, open runs, and the one-time import of the
 * old JSON files. The first card index operation with a usable key triggers the import, so the
 * tests write the old files first and then call any reader. Afterwards they look at three places:
 * what the index returns, what the database rows hold, and whether the file was moved aside or
 * left whole. The journal lines tell which outcome the import reported. Forgetting the import
 * stands in for a new launch.
 */
#include "LedgerTestSupport.h"

#include "history/CardIndex.h"
#include "history/CardIndexJson.h"

#include <QDir>
#include <QFile>

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

// Seconds between 1970 and 2001, the epoch of the old files' dates.
constexpr qint64 since2001 = 978307200;

// Gives each test its own folder for old files and points the card index at it and at the
// fixture's ledger. The overrides are static state shared by the whole process, so TearDown has to
// undo them or the next test would inherit them.
class CardIndexTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        // The base runs first because the folder path and the ledger used below come from it.
        LedgerFixture::SetUp();
        legacy = dir.path() + "/legacy";
        QDir().mkpath(legacy);
        CardIndex::setDirectoryOverride(legacy);
        CardIndex::setLedgerOverride(&ledger());
        // An import already noted by an earlier test would keep this one from looking at its
        // files.
        CardIndex::forgetImport();
    }
    void TearDown() override
    {
        CardIndex::forgetImport();
        // Cleared before the base tears down, so the index no longer points at this fixture's
        // ledger by then.
        CardIndex::setLedgerOverride(nullptr);
        CardIndex::setDirectoryOverride(std::nullopt);
        LedgerFixture::TearDown();
    }

    // The ASSERT leaves only this helper, not the calling test, which goes on after a failed open.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(legacy + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text keeps a missing file apart from an empty one, which would read back as no
    // bytes.
    QByteArray readBack(const QString& name)
    {
        QFile f(legacy + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList indexLines()
    {
        QStringList out;
        for (const QString& line : journalLines())
            if (line.startsWith("CARD INDEX"))
                out << line;
        return out;
    }
    qint64 count(const QString& sql)
    {
        // Opens the database by its path instead of asking the index, so the counts come from the
        // stored rows.
        SqlDatabase db = openRaw(dbPath());
        return intOf(db, sql);
    }

    // Two real cards and one of the test rig; J2 travels with an empty drive
    // list, J1 with none at all.
    static QByteArray cardIndexFile()
    {
        return R"({"version":1,"cards":{
          "cam:A":{"label":"A001","kind":"sd","sessions":[
            {"jobID":"J1","date":700000000.75,"destinations":["RAID/Day 1"],"files":3,"bytes":300,"complete":true,
             "client":"Acme","machine":"old mac"},
            {"jobID":"J2","date":700100000,"destinations":[],"files":1,"bytes":10,"complete":false,"drives":[]}]},
          "cam:B":{"label":"B001","kind":"cfexpress","sessions":[
            {"jobID":"J3","date":700200000,"destinations":["Shuttle"],"files":2,"bytes":20,"complete":true,
             "drives":[{"label":"Shuttle","uuid":"VOL-9","capacityGB":2000,"filesystem":"exfat"}]}]},
          "cam:TEST60-1":{"label":"T","kind":"sd","sessions":[
            {"jobID":"T1","date":1,"destinations":[],"files":1,"bytes":1,"complete":true}]}}})";
    }

    // The cards, without the store's own marker row of its one-time heal.
    static std::map<QString, CardIndex::Card> realCards()
    {
        auto cards = CardIndex::allCards();
        // Erasing a missing key does nothing, so this works whether or not the marker row exists
        // yet.
        cards.erase("tp:test60-healed");
        return cards;
    }

    QString legacy;
};

} // namespace

TEST_F(CardIndexTest, ImportsOldCardsOnceAndMovesTheFileAside)
{
    write("card-index.json", cardIndexFile());
    const auto cards = realCards();

    // The file holds three cards; the test rig's cam:TEST60-1 does not show up among the cards
    // read.
    ASSERT_EQ(cards.size(), 2u);
    const CardIndex::Card& a = cards.at("cam:A");
    EXPECT_EQ(a.label, "A001");
    ASSERT_EQ(a.sessions.size(), 2u);
    // The old date counts from 2001: 700000000.75 + 978307200 gives 1678307200.75, and the
    // fraction is dropped.
    CardIndex::Session j1{"J1", ledgerDate(700000000 + since2001), {"RAID/Day 1"}, 3, 300, true, "Acme",
                          std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(a.sessions[0], j1); // whole seconds; the old machine is not carried over
    EXPECT_EQ(a.sessions[1].drives, std::vector<CardIndex::DriveSeen>{});
    EXPECT_EQ(cards.at("cam:B").sessions[0].drives,
              (std::vector<CardIndex::DriveSeen>{{"Shuttle", "VOL-9", 2000.0, "exfat", std::nullopt}}));

    SqlDatabase db = openRaw(dbPath());
    // A visit without a drive list is stored as NULL and one with an empty list as [], so the
    // difference survives the import.
    EXPECT_EQ(textOf(db, "SELECT IFNULL(drives,'<none>') FROM card_sessions WHERE job_id='J1'"), "<none>");
    EXPECT_EQ(textOf(db, "SELECT drives FROM card_sessions WHERE job_id='J2'"), "[]");
    // The slash is stored escaped as \/, so any code comparing this column as text must write it
    // the same way.
    EXPECT_EQ(textOf(db, "SELECT dests FROM card_sessions WHERE job_id='J1'"), R"(["RAID\/Day 1"])");

    EXPECT_EQ(readBack("card-index.json"), "<missing>");
    EXPECT_EQ(readBack("card-index.migrated.json"), cardIndexFile());
    // The journal counts the cards in the file, test rig included, hence 3 and not 2.
    EXPECT_EQ(indexLines(), QStringList{"CARD INDEX · legacy JSON imported into the ledger (3 cards)"});
    // One row for each of J1, J2 and J3; the test rig's T1 queues nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox WHERE kind='visit'"), 3);
}

TEST_F(CardIndexTest, RetriedImportStoresEachVisitOnce)
{
    write("card-index.json", cardIndexFile());
    // A temporary trigger belongs to the connection that made it, so it has to be created through
    // the ledger itself. It refuses J2 alone.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON card_sessions WHEN NEW.job_id = 'J2'\n"
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    CardIndex::allCards();
    // J1 and J3 are kept although J2 failed: visits are stored one by one, and the file stays so
    // that the missing one can follow.
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_sessions"), 2);
    EXPECT_EQ(readBack("card-index.json"), cardIndexFile());
    EXPECT_TRUE(indexLines().contains("CARD INDEX · legacy import incomplete — the JSON stays; retrying next launch"));

    // Next launch: the whole file again, then moved aside. Two more launches
    // find the file back in place, as when it could not be moved (here a
    // migrated file is already there), and import it whole again.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "DROP TRIGGER temp.refuse"));
    for (int launch = 0; launch < 3; ++launch) {
        if (launch > 0)
            write("card-index.json", cardIndexFile());
        CardIndex::forgetImport();
        CardIndex::allCards();
        // Launch 0 moves the file to the migrated name. On launches 1 and 2 that name is taken, so
        // the old file stays and nothing is overwritten.
        EXPECT_EQ(readBack("card-index.json"), launch == 0 ? QByteArray("<missing>") : cardIndexFile()) << launch;
    }
    EXPECT_EQ(indexLines().count("CARD INDEX · legacy JSON imported into the ledger (3 cards)"), 3);
    // Three full imports after the partial one still leave three visits, and those already stored
    // are not queued for sync again.
    EXPECT_EQ(count("SELECT COUNT(*) FROM card_sessions"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_sync_outbox WHERE kind='visit'"), 3);
    EXPECT_EQ(CardIndex::card(QString("cam:A"))->sessions.size(), 2u);
}

TEST_F(CardIndexTest, DamagedOldFilesSpeakUpAndStayWhole)
{
    // Each pair damages both files in a different way. The card index lacks session fields, is cut
    // short, or is not UTF-8; the open runs are an object instead of a list, lack fields, or carry
    // a start of 1e300, far beyond any 64-bit count of seconds.
    const struct {
        const char* cardIndex;
        const char* openRuns;
    } cases[] = {
        {R"({"version":1,"cards":{"cam:A":{"label":"A","kind":"sd","sessions":[{"jobID":"J1"}]}}})", "{}"},
        {"{\"version\":1,\"cards\":{\"cam:A\":", "[{\"jobID\":\"J\"}]"},
        {"\xff\xfe garbage", "[{\"jobID\":\"J\",\"mediaKey\":\"k\",\"label\":\"L\",\"started\":1e300,\"destinations\":[],\"files\":1}]"},
    };
    for (const auto& c : cases) {
        write("card-index.json", c.cardIndex);
        write("open-runs.json", c.openRuns);
        CardIndex::forgetImport();
        // One bad session is enough to refuse the whole file, so not even the card's label comes
        // through.
        EXPECT_TRUE(realCards().empty()) << c.cardIndex;
        EXPECT_EQ(readBack("card-index.json"), QByteArray(c.cardIndex));
        EXPECT_EQ(readBack("open-runs.json"), QByteArray(c.openRuns));
        EXPECT_EQ(CardIndex::openRun(QString("k")), std::nullopt);
    }
    // One line per round and per file, so a damaged file is reported again on each launch.
    EXPECT_EQ(indexLines().count("CARD INDEX · legacy JSON damaged — nothing imported from it, the file stays"), 3);
    EXPECT_EQ(indexLines().count("CARD INDEX · legacy open runs damaged — nothing imported from them, the file stays"), 3);

    // The card index itself keeps working.
    CardIndex::recordVisit(QString("cam:Z"), "Z", "sd", "J9", ledgerDate(100), 1, 1, true, "", "", {}, {}, "");
    EXPECT_EQ(realCards().size(), 1u);
}

TEST_F(CardIndexTest, OldOpenRunsStartAtTheImport)
{
    write("open-runs.json", R"([{"jobID":"J1","mediaKey":"cam:A","label":"A001","started":5,"destinations":["RAID"],"files":7},
                                {"jobID":"T1","mediaKey":"cam:TEST60x","label":"T","started":5,"destinations":[],"files":1}])");
    // Going through whole seconds drops the fraction. Otherwise a run stored in the same second
    // could seem to start before this moment.
    const QDateTime before = ledgerDate(ledgerSeconds(QDateTime::currentDateTimeUtc()));
    const auto run = CardIndex::openRun(QString("cam:A"));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->jobID, "J1");
    EXPECT_EQ(run->mediaKey, "cam:A");
    EXPECT_EQ(run->destinations, std::vector<QString>{"RAID"});
    EXPECT_EQ(run->files, 7);
    // The file's own start of 5 is ignored; the imported run starts at the time of the import.
    EXPECT_GE(run->started, before);
    EXPECT_EQ(CardIndex::openRun(QString("cam:TEST60x")), std::nullopt);
    EXPECT_EQ(readBack("open-runs.json"), "<missing>");
    EXPECT_NE(readBack("open-runs.migrated.json"), "<missing>");
    // A successful import of open runs writes no card index line, unlike that of the cards.
    EXPECT_TRUE(indexLines().isEmpty());
}

TEST_F(CardIndexTest, VisitsAndOpenRunsOfTodaysRuns)
{
    CardIndex::recordVisit(QString("cam:A"), "A001", "sd", "J1", ledgerDate(1000), 4, 400, true, "", "", {"RAID"}, {}, "");
    CardIndex::recordVisit(QString("cam:A"), "A001", "sd", "J2", ledgerDate(2000), 1, 10, false, "Acme", "Film", {},
                           {{"RAID", std::nullopt, 4000.5, std::nullopt, "ssd"}}, "studio");
    const auto card = CardIndex::card(QString("cam:A"));
    ASSERT_TRUE(card);
    ASSERT_EQ(card->sessions.size(), 2u);
    // The empty texts given for J1 read back as absent, not as empty strings.
    EXPECT_EQ(card->sessions[0],
              (CardIndex::Session{"J1", ledgerDate(1000), {"RAID"}, 4, 400, true, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt}));
    EXPECT_EQ(card->sessions[1],
              (CardIndex::Session{"J2", ledgerDate(2000), {}, 1, 10, false, "Acme", "Film",
                                  std::vector<CardIndex::DriveSeen>{{"RAID", std::nullopt, 4000.5, std::nullopt, "ssd"}},
                                  "studio"}));

    CardIndex::markRunOpen("J3", QString("cam:A"), "A001", {"RAID"}, 5);
    // A card has at most one open run: J4 replaces J3 under the same key.
    CardIndex::markRunOpen("J4", QString("cam:A"), "A001", {"Shuttle"}, 6);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_open_runs"), 1);
    EXPECT_EQ(CardIndex::openRun(QString("cam:A"))->jobID, "J4");

    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE local_open_runs SET dests = 'not json'"));
    // An unreadable destination list costs only the destinations; the run itself is still found.
    EXPECT_EQ(CardIndex::openRun(QString("cam:A"))->destinations, std::vector<QString>{});
    CardIndex::clearOpenRun("J4", QString("cam:A"));
    EXPECT_EQ(CardIndex::openRun(QString("cam:A")), std::nullopt);
}

TEST_F(CardIndexTest, EmptyKeysDoNothingAndRunNoImport)
{
    write("card-index.json", cardIndexFile());
    // An absent and an empty key are treated alike, by the writing calls as well as the reading
    // ones.
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>("")}) {
        CardIndex::recordVisit(key, "A", "sd", "J", ledgerDate(1), 1, 1, true, "", "", {}, {}, "");
        CardIndex::markRunOpen("J", key, "A", {}, 1);
        EXPECT_EQ(CardIndex::openRun(key), std::nullopt);
        EXPECT_EQ(CardIndex::card(key), std::nullopt);
    }
    EXPECT_EQ(readBack("card-index.json"), cardIndexFile());
    // The key is checked before the ledger is touched, so not even the database file comes into
    // being.
    EXPECT_FALSE(QFile::exists(dbPath()));

    // Without old files the first operation looks once; a file that turns up
    // later waits for the next launch.
    QFile::remove(legacy + "/card-index.json");
    // This look finds no file and still counts as the import for this launch, which is why the
    // file written next is ignored.
    EXPECT_TRUE(realCards().empty());
    write("card-index.json", cardIndexFile());
    EXPECT_TRUE(realCards().empty());
    EXPECT_TRUE(indexLines().isEmpty());
}

TEST(CardIndexJson, TextsOfDestinationsAndDrives)
{
    EXPECT_EQ(CardIndexJson::destinationsText({"a/b", "c"}), R"(["a\/b","c"])");
    EXPECT_EQ(CardIndexJson::destinations(R"(["a\/b","c"])"), (std::vector<QString>{"a/b", "c"}));
    // An entry that is not a string gives an empty list.
    EXPECT_EQ(CardIndexJson::destinations("[1]"), std::vector<QString>{});
    // For drives, text that is not a list means absent, not an empty list.
    EXPECT_EQ(CardIndexJson::drives("{}"), std::nullopt);
    // The second drive has only a label, so its absent fields must survive the round trip too.
    const std::vector<CardIndex::DriveSeen> drives{{"R/1", "U", 1.5, "apfs", "ssd"}, {"S", {}, {}, {}, {}}};
    EXPECT_EQ(CardIndexJson::drives(CardIndexJson::drivesText(drives)), drives);
}
