// Two machines of one crew, each with its own card history, meeting through
// one shared folder (or the in-memory zone).
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "history/FileLedger.h"
#include "sync/FolderTransport.h"
#include "sync/MemoraPayload.h"
#include "sync/MemoraSyncDriver.h"
#include "MemoryTransport.h"
#include "sync/RecordSeal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tolvane;
using Kind = MemoraSyncItem::Kind;

namespace {

QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

struct Machine {
    QString installID;
    std::unique_ptr<FileLedger> ledger;
    std::unique_ptr<SyncTransport> transport;
    std::unique_ptr<MemoraSyncDriver> driver;
    QByteArray key;
    QStringList journal;
    std::vector<MemoraSyncStatus> statuses;
    qint64 received = 0;
    int accountChanges = 0;
    int keyMismatches = 0;
    std::optional<QByteArray> state;

    void startDriver(const QString& identity)
    {
        MemoraSyncDriver::Setup s;
        s.ledger = ledger.get();
        s.transport = transport.get();
        s.key = key;
        s.installID = installID;
        s.identity = identity;
        s.savedState = state;
        s.owner.setStatus = [this](const MemoraSyncStatus& st) { statuses.push_back(st); };
        s.owner.addReceived = [this](qint64 n) { received += n; };
        s.owner.accountChanged = [this] { ++accountChanges; };
        s.owner.keyMismatch = [this] { ++keyMismatches; };
        s.owner.saveState = [this](const QByteArray& b) { state = b; };
        s.journal = [this](const QString& line) { journal << line; };
        s.now = [] { return at(1780000000); };
        driver = std::make_unique<MemoraSyncDriver>(std::move(s));
        driver->start();
    }
    MemoraSyncStatus status() const { return statuses.empty() ? MemoraSyncStatus::off() : statuses.back(); }
};

class Crew : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupportFolder::setPath(dir.path() + QStringLiteral("/support"));
        QDir().mkpath(shared());
        key = RecordSeal::newKey();
    }
    void TearDown() override { TPLog::drain(); }

    QString shared() const { return dir.path() + QStringLiteral("/shared"); }

    std::unique_ptr<Machine> machine(const QString& name, const QString& installID)
    {
        auto m = std::make_unique<Machine>();
        m->installID = installID;
        QDir().mkpath(dir.path() + QLatin1Char('/') + name);
        m->ledger = std::make_unique<FileLedger>(dir.path() + QLatin1Char('/') + name + QStringLiteral("/ledger.sqlite"));
        m->transport = std::make_unique<FolderTransport>(shared(), installID);
        m->key = key;
        return m;
    }

    // A finished run of card A001 recorded on m, with its card visit.
    static void recordRun(Machine& m, const QString& card = QStringLiteral("CARD-1"))
    {
        MemoraRegister reg;
        reg.jobID = QStringLiteral("JOB-") + card;
        reg.deliveries = {{"C1.MOV", "VOL", "SHUTTLE A", "Day1/C1.MOV", 10, "00000000000000aa", "verified"}};
        std::vector<FileLedger::FileRow> rows{{"C1.MOV", 10, "00000000000000aa", "verified", false, "SHUTTLE A", std::nullopt}};
        ASSERT_TRUE(m.ledger->recordSession(card, {"A001", "sd", at(1780000000), at(1780000600), "COPY VERIFIED", "7",
                                                   QStringLiteral("edit-bay-7 \u00b7 4c4c4544003a3510804bb2c04f4d3132")},
                                            rows, reg));
        ASSERT_TRUE(m.ledger->recordCardVisit(QStringLiteral("key-") + card, "A001", "sd",
                                              {reg.jobID, at(1780000600), 1, 10, true, {}, {}, "[\"SHUTTLE A\"]", {},
                                               QStringLiteral("edit-bay-7 \u00b7 4c4c4544003a3510804bb2c04f4d3132")}));
    }

    // Records the runs of these cards on m (a run and a visit each) and
    // sends them.
    static void send(Machine& m, std::initializer_list<QString> cards = {QStringLiteral("CARD-1")})
    {
        for (const QString& card : cards)
            recordRun(m, card);
        m.driver->queueOutbox();
        m.driver->sendNow();
    }

    // A and B started on the shared folder's zone with the crew's key.
    struct TwoMachines {
        std::unique_ptr<Machine> a, b;
    };
    TwoMachines twoMachines()
    {
        TwoMachines m{machine("a", "0A0A0A0A"), machine("b", "0B0B0B0B")};
        const QString zone = *m.a->transport->identity();
        m.a->startDriver(zone);
        m.b->startDriver(zone);
        return m;
    }

    // What anyone who can write the folder can do to A's log.
    void appendToLog(const QByteArray& bytes) const
    {
        QFile log(shared() + QStringLiteral("/Memora/0A0A0A0A/log.jsonl"));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(bytes);
    }

    // Puts another body into a record file, its other fields as they were.
    static void rewriteBody(const QString& recordFile, const QByteArray& body)
    {
        QFile f(recordFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        nlohmann::json j = nlohmann::json::parse(f.readAll().toStdString());
        j["body"] = body.toBase64().toStdString();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(j.dump()));
    }

    QTemporaryDir dir;
    QByteArray key;
};

QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

// The name of the one run record in a records folder.
QString runRecordIn(const QString& records)
{
    for (const QString& f : filesUnder(records))
        if (f.startsWith(QStringLiteral("run.")))
            return f.chopped(4);
    return {};
}

} // namespace

TEST_F(Crew, ARunRecordedOnOneMachineReachesTheOtherAfterSyncNow)
{
    auto a = machine("a", "0A0A0A0A");
    auto b = machine("b", "0B0B0B0B");
    const auto zone = a->transport->identity();
    ASSERT_TRUE(zone);
    EXPECT_EQ(b->transport->identity(), zone);
    a->startDriver(*zone);
    b->startDriver(*zone);
    recordRun(*a);

    a->driver->queueOutbox();
    a->driver->sendNow();
    EXPECT_TRUE(a->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 sent 2 to the sync folder"))) << a->journal.join('\n').toStdString();
    EXPECT_TRUE(a->ledger->outboxBatch(10).empty());
    EXPECT_EQ(a->status(), MemoraSyncStatus::synced(at(1780000000)));

    b->driver->sendNow();
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 2 new \u00b7 0 already here")))
        << b->journal.join('\n').toStdString();
    EXPECT_EQ(b->received, 2);
    const auto card = b->ledger->cardVisits(QStringLiteral("key-CARD-1"));
    ASSERT_TRUE(card);
    ASSERT_EQ(card->visits.size(), 1u);
    EXPECT_EQ(card->visits[0].destsJSON, QStringLiteral("[\"SHUTTLE A\"]"));
    // The machine arrives as its install ID: no host name, no machine ID.
    EXPECT_EQ(card->visits[0].machine, QStringLiteral("0A0A0A0A"));
    EXPECT_EQ(b->ledger->verifiedDeliveries(QStringLiteral("CARD-1"), QStringLiteral("C1.MOV")).size(), 1u);
    // Arrivals are never sent back.
    EXPECT_TRUE(b->ledger->outboxBatch(10).empty());

    // Each machine wrote under its own install ID only, besides the zone file
    // and the key's fingerprint the first one made.
    for (const QString& f : filesUnder(shared()))
        EXPECT_TRUE(f == QStringLiteral("Memora/zone.json") || f == QStringLiteral("Memora/key.json")
                    || f.startsWith(QStringLiteral("Memora/0A0A0A0A/"))
                    || f.startsWith(QStringLiteral("Memora/0B0B0B0B/")))
            << f.toStdString();
    for (const QString& f : filesUnder(shared() + QStringLiteral("/Memora/0A0A0A0A"))) {
        QFile file(shared() + QStringLiteral("/Memora/0A0A0A0A/") + f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains("edit-bay-7")) << f.toStdString();
        EXPECT_FALSE(bytes.contains("SHUTTLE")) << "bodies are sealed: " << f.toStdString();
    }

    // A second sync brings nothing and says nothing.
    b->journal.clear();
    b->driver->sendNow();
    EXPECT_FALSE(b->journal.join('\n').contains(QStringLiteral("from your other computers")));
}

TEST_F(Crew, AForgedOrAlteredRecordIsRefusedAndNeverReachesTheHistory)
{
    auto [a, b] = twoMachines();
    send(*a);

    // Someone with write access to the folder alters A's run record...
    const QString runName = runRecordIn(shared() + QStringLiteral("/Memora/0A0A0A0A/records"));
    ASSERT_FALSE(runName.isEmpty());
    const QString runFile = shared() + QStringLiteral("/Memora/0A0A0A0A/records/") + runName + QStringLiteral(".rec");
    auto genuine = FolderTransport(shared(), QStringLiteral("0B0B0B0B")).fetch({runName});
    ASSERT_TRUE(genuine && (*genuine)[0]);
    SyncRecord altered = *(*genuine)[0];
    altered.body[40] = static_cast<char>(altered.body[40] ^ 0x20);
    // ... and writes a run of its own, well formed.
    MemoraSyncItem forged = *MemoraPayload::decode(*RecordSeal::open(key, runName, (*genuine)[0]->body));
    forged.uuid = QStringLiteral("FORGED00-0000-4000-8000-000000000000");
    forged.run->cardUUID = QStringLiteral("CARD-FORGED");
    const QString forgedName = MemoraSyncDriver::recordName(Kind::run, forged.uuid);
    FolderTransport intruder(shared(), QStringLiteral("EE0E0E0E"));
    ASSERT_TRUE(intruder.ensureZone());
    // The best a writer without the key can do: a body that is not sealed.
    const auto wrote = intruder.save({SyncRecord{forgedName, "MemoraItem", "run", 2, *MemoraPayload::encoded(forged)}});
    ASSERT_TRUE(wrote);
    rewriteBody(runFile, altered.body);

    b->driver->sendNow();
    const QString journal = b->journal.join('\n');
    EXPECT_TRUE(journal.contains(QStringLiteral("MEMORA SYNC \u00b7 refused a record that failed its seal check (altered, or "
                                                "sealed with another key) \u00b7 ")
                                 + runName))
        << journal.toStdString();
    EXPECT_TRUE(journal.contains(QStringLiteral("refused a record that failed its seal check (altered, or sealed with another "
                                                "key) \u00b7 ")
                                 + forgedName));
    EXPECT_TRUE(journal.contains(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 1 new \u00b7 0 already here \u00b7 2 not "
                                                "readable by this build")))
        << journal.toStdString();
    EXPECT_TRUE(b->ledger->verifiedDeliveries(QStringLiteral("CARD-1"), QStringLiteral("C1.MOV")).empty());
    EXPECT_TRUE(b->ledger->verifiedDeliveries(QStringLiteral("CARD-FORGED"), QStringLiteral("C1.MOV")).empty());
    // What did not open waits for a retry, and the status says so rather
    // than "synced".
    std::vector<QString> waiting = b->ledger->retryBatch(10);
    std::vector<QString> refused{forgedName, runName};
    std::sort(waiting.begin(), waiting.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(waiting, refused);
    EXPECT_EQ(b->status().text(), QStringLiteral("2 refused \u00b7 key phrase \u203a"));

    // The genuine record comes back: the retry lands it, and the forged one
    // is still not let in.
    rewriteBody(runFile, (*genuine)[0]->body);
    b->driver->fetchNow();
    EXPECT_EQ(b->ledger->verifiedDeliveries(QStringLiteral("CARD-1"), QStringLiteral("C1.MOV")).size(), 1u);
    EXPECT_TRUE(b->ledger->verifiedDeliveries(QStringLiteral("CARD-FORGED"), QStringLiteral("C1.MOV")).empty());
    EXPECT_EQ(b->ledger->retryBatch(10), std::vector<QString>{forgedName});
    EXPECT_EQ(b->status().text(), QStringLiteral("1 refused \u00b7 key phrase \u203a"));
}

// A record of A's whose file is gone, a name in A's log that no record
// answers and a half-written line (what anyone who can write the folder can
// add, key or no key) are passed over: what A sent after them still reaches
// B, and B's status says what did not arrive instead of "synced".
TEST_F(Crew, WhatCannotBeReadIsPassedOverAndTheStatusSaysWhatDidNotArrive)
{
    auto [a, b] = twoMachines();
    const QString records = shared() + QStringLiteral("/Memora/0A0A0A0A/records/");
    send(*a);
    const QString lost = runRecordIn(records.chopped(1)) + QStringLiteral(".rec");
    ASSERT_TRUE(QFile::rename(records + lost, dir.path() + QStringLiteral("/kept.rec")));
    appendToLog("{\"name\":\"run.NOT-THERE\"}\nhalf a line");
    send(*a, {QStringLiteral("CARD-2"), QStringLiteral("CARD-3")});

    for (int i = 0; i < 3; ++i)
        b->driver->sendNow();
    EXPECT_EQ(b->received, 5) << b->journal.join('\n').toStdString(); // CARD-1's visit, CARD-2 and CARD-3 whole
    EXPECT_EQ(b->ledger->verifiedDeliveries(QStringLiteral("CARD-3"), QStringLiteral("C1.MOV")).size(), 1u);
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 5 new \u00b7 0 already "
                                                   "here \u00b7 1 not readable by this build \u00b7 2 not readable in the "
                                                   "sync folder yet")))
        << b->journal.join('\n').toStdString();
    EXPECT_EQ(b->status().text(), QStringLiteral("2 missing \u00b7 will retry"));

    // The lost file comes back (a sync tool catching up): the next sync
    // lands it; the name no record answers is still owed.
    ASSERT_TRUE(QFile::rename(dir.path() + QStringLiteral("/kept.rec"), records + lost));
    b->journal.clear();
    b->driver->sendNow();
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 1 earlier arrival landed on retry")))
        << b->journal.join('\n').toStdString();
    EXPECT_EQ(b->ledger->verifiedDeliveries(QStringLiteral("CARD-1"), QStringLiteral("C1.MOV")).size(), 1u);
    EXPECT_EQ(b->status().text(), QStringLiteral("1 missing \u00b7 will retry"));
}

// Names in a log that no record ever answers wait in the retry table for
// ever; they must not keep a record that does come back from its turn.
TEST_F(Crew, NamesThatNeverLandDoNotHoldUpOneThatDoes)
{
    auto [a, b] = twoMachines();
    send(*a);
    const QString records = shared() + QStringLiteral("/Memora/0A0A0A0A/records");
    const QString first = runRecordIn(records);
    for (int i = 0; i < MemoraSyncDriver::retryBatch; ++i)
        appendToLog(QStringLiteral("{\"name\":\"run.NEVER-%1\"}\n").arg(i).toUtf8());
    send(*a, {QStringLiteral("CARD-2")});
    ASSERT_TRUE(QFile::remove(records + QLatin1Char('/') + first + QStringLiteral(".rec")));
    const QString late = runRecordIn(records) + QStringLiteral(".rec");
    ASSERT_TRUE(QFile::rename(records + QLatin1Char('/') + late, dir.path() + QStringLiteral("/late.rec")));

    b->driver->sendNow();
    EXPECT_EQ(b->received, 2); // the visits
    ASSERT_TRUE(QFile::rename(dir.path() + QStringLiteral("/late.rec"), records + QLatin1Char('/') + late));
    b->driver->sendNow();
    EXPECT_EQ(b->ledger->verifiedDeliveries(QStringLiteral("CARD-2"), QStringLiteral("C1.MOV")).size(), 1u);
    EXPECT_EQ(b->status().text(), QStringLiteral("51 missing \u00b7 will retry"));
}

// How far each log was read comes back from the kept state; a mark that
// makes no sense (a damaged or hand-edited state file) reads the log from
// the start rather than nothing, for ever.
TEST_F(Crew, ALogMarkThatMakesNoSenseReadsTheLogFromTheStart)
{
    FolderTransport a(shared(), QStringLiteral("0A0A0A0A"));
    ASSERT_TRUE(a.save({SyncRecord{"run.X1", "MemoraItem", "run", 2, "sealed"}}));
    const qint64 logSize = QFileInfo(shared() + QStringLiteral("/Memora/0A0A0A0A/log.jsonl")).size();
    FolderTransport b(shared(), QStringLiteral("0B0B0B0B"));
    for (const char* mark : {"-9223372036854775808", "-1", "18446744073709551615", "1000000"}) {
        const auto changes = b.fetchChanges(QByteArray("{\"0A0A0A0A\":") + mark + "}");
        ASSERT_TRUE(changes) << mark;
        EXPECT_EQ(changes->modified.size(), 1u) << mark;
        EXPECT_EQ(nlohmann::json::parse(changes->token.toStdString())["0A0A0A0A"], logSize) << mark;
    }
}

// A line of another computer's log is refused by its length before a byte of
// it is parsed, whether its line feed has come or not: one byte past the
// longest line this transport writes is passed over even when it names a
// record that is there, and the next fetch starts after it. A line of the
// longest length is read; not yet ended, it waits.
TEST_F(Crew, ALogLineLongerThanAnyWrittenIsRefusedByItsLength)
{
    FolderTransport a(shared(), QStringLiteral("0A0A0A0A"));
    ASSERT_TRUE(a.save({SyncRecord{"run.X1", "MemoraItem", "run", 2, "sealed"}}));
    const QString log = shared() + QStringLiteral("/Memora/0A0A0A0A/log.jsonl");
    const qint64 longest = FolderTransport::longestLogLine;
    // The record's line, padded inside its object to `length` bytes.
    const auto line = [](qint64 length) {
        const QByteArray head = R"({"name":"run.X1")";
        return head + QByteArray(length - head.size() - 1, ' ') + '}';
    };
    const struct {
        const char* what;
        QByteArray text;
        size_t arrived;
        qint64 unreadable;
        bool readPast;
    } cases[] = {
        {"the longest line, ended", line(longest) + '\n', 1, 0, true},
        {"one byte longer, ended", line(longest + 1) + '\n', 0, 1, true},
        {"one byte longer, not yet ended", line(longest + 1), 0, 1, true},
        {"the longest line, not yet ended", line(longest), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        f.close();
        FolderTransport b(shared(), QStringLiteral("0B0B0B0B"));
        const auto changes = b.fetchChanges({});
        ASSERT_TRUE(changes);
        EXPECT_EQ(changes->modified.size(), c.arrived);
        EXPECT_EQ(changes->unreadable, c.unreadable);
        EXPECT_EQ(nlohmann::json::parse(changes->token.toStdString())["0A0A0A0A"], c.readPast ? c.text.size() : 0);
    }
}

// Two computers that each made a key before either saw the other's: the key
// the folder names stands, and the other computer neither sends nor reads
// until it is given that key's phrase.
TEST_F(Crew, AMachineWhoseKeyIsNotTheFoldersNeitherSendsNorReads)
{
    auto a = machine("a", "0A0A0A0A");
    auto b = machine("b", "0B0B0B0B");
    b->key = RecordSeal::newKey();
    const QString zone = *a->transport->identity();
    a->startDriver(zone);
    send(*a);
    recordRun(*b, QStringLiteral("CARD-2"));
    b->startDriver(zone);
    b->driver->sendNow();
    EXPECT_GE(b->keyMismatches, 1);
    EXPECT_EQ(b->received, 0);
    EXPECT_EQ(b->ledger->outboxBatch(10).size(), 2u);
    EXPECT_TRUE(filesUnder(shared() + QStringLiteral("/Memora/0B0B0B0B")).isEmpty());
    for (const MemoraSyncStatus& st : b->statuses)
        EXPECT_NE(st.kind, MemoraSyncStatus::Kind::synced) << st.text().toStdString();
    // The folder names the key by a fingerprint, never the key.
    QFile named(shared() + QStringLiteral("/Memora/key.json"));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    const QByteArray text = named.readAll();
    EXPECT_TRUE(text.contains(RecordSeal::keyID(key).toUtf8()));
    for (const QByteArray& form : {key.toHex(), key.toBase64(), RecordSeal::keyPhrase(key).toUtf8()})
        EXPECT_FALSE(text.contains(form));
}

// Links planted in the folder are refused, never followed: records another
// machine's folder links to outside are not read, and this machine does not
// write through a link.
TEST_F(Crew, LinksInTheFolderAreNeverFollowed)
{
    auto [a, b] = twoMachines();
    send(*a);
    const QString aRecords = shared() + QStringLiteral("/Memora/0A0A0A0A/records");
    const QString outsideA = dir.path() + QStringLiteral("/outside-a");
    ASSERT_TRUE(QDir().rename(aRecords, outsideA));
    ASSERT_TRUE(QFile::link(outsideA, aRecords));
    b->driver->sendNow();
    EXPECT_EQ(b->received, 0);
    EXPECT_EQ(b->status().text(), QStringLiteral("2 missing \u00b7 will retry"));

    const QString bRecords = shared() + QStringLiteral("/Memora/0B0B0B0B/records");
    const QString outsideB = dir.path() + QStringLiteral("/outside-b");
    ASSERT_TRUE(QDir().mkpath(outsideB));
    ASSERT_TRUE(QDir(bRecords).removeRecursively());
    ASSERT_TRUE(QFile::link(outsideB, bRecords));
    send(*b, {QStringLiteral("CARD-2")});
    EXPECT_TRUE(filesUnder(outsideB).isEmpty()) << filesUnder(outsideB).join(' ').toStdString();
    EXPECT_EQ(b->ledger->outboxBatch(10).size(), 2u);
    EXPECT_EQ(b->status(), MemoraSyncStatus::unavailable(QStringLiteral("Not reachable \u00b7 will retry")));
}

// Another computer's folder, or its log, replaced by a link (or by
// something that is no folder) is not read; the status counts that computer
// instead of reading synced, and the journal says which and why. Once its
// place is readable again, its records arrive and the status reads synced.
TEST_F(Crew, AComputerWhoseFolderIsALinkIsCountedNotSynced)
{
    auto a = machine("a", "0A0A0A0A");
    const QString zone = *a->transport->identity();
    a->startDriver(zone);
    send(*a);
    const QString aFolder = shared() + QStringLiteral("/Memora/0A0A0A0A");
    const QString aLog = aFolder + QStringLiteral("/log.jsonl");
    const QString outside = dir.path() + QStringLiteral("/outside");
    struct Case {
        const char* what;
        std::function<bool()> plant;
        std::function<bool()> restore;
        QString why;
    };
    const std::vector<Case> cases{
        {"folder is a link", [&] { return QDir().rename(aFolder, outside) && QFile::link(outside, aFolder); },
         [&] { return QFile::remove(aFolder) && QDir().rename(outside, aFolder); }, QStringLiteral("its folder is a link")},
        {"log is a link", [&] { return QFile::rename(aLog, outside) && QFile::link(outside, aLog); },
         [&] { return QFile::remove(aLog) && QFile::rename(outside, aLog); }, QStringLiteral("its log is a link")},
        {"folder is a file",
         [&] {
             QFile file(aFolder);
             return QDir().rename(aFolder, outside) && file.open(QIODevice::WriteOnly);
         },
         [&] { return QFile::remove(aFolder) && QDir().rename(outside, aFolder); },
         QStringLiteral("what stands in its folder's place is no folder")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = machine(QStringLiteral("b%1").arg(++n), QStringLiteral("0B0B0B0%1").arg(n));
        ASSERT_TRUE(c.plant());
        b->startDriver(zone);
        b->driver->sendNow();
        EXPECT_EQ(b->received, 0);
        EXPECT_EQ(b->status(), MemoraSyncStatus::passedOver(1));
        EXPECT_EQ(b->status().text(), QStringLiteral("1 computer skipped \u00b7 see the journal"));
        const QString skipped =
            QStringLiteral("MEMORA SYNC \u00b7 skipped another computer's records: ") + c.why + QStringLiteral(" \u00b7 0A0A0A0A");
        EXPECT_EQ(b->journal.count(skipped), 1) << b->journal.join('\n').toStdString();
        // Named once, not at every sync, while it lasts.
        b->driver->sendNow();
        EXPECT_EQ(b->journal.count(skipped), 1);
        EXPECT_EQ(b->status().text(), QStringLiteral("1 computer skipped \u00b7 see the journal"));

        ASSERT_TRUE(c.restore());
        b->driver->sendNow();
        EXPECT_EQ(b->received, 2);
        EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 another computer's records are read again \u00b7 0A0A0A0A")))
            << b->journal.join('\n').toStdString();
        EXPECT_EQ(b->status(), MemoraSyncStatus::synced(at(1780000000)));
    }
}

TEST_F(Crew, TheStateSurvivesARestartAndAFailedSaveStaysQueued)
{
    auto a = machine("a", "0A0A0A0A");
    auto b = machine("b", "0B0B0B0B");
    const QString zone = *a->transport->identity();
    a->startDriver(zone);
    b->startDriver(zone);
    recordRun(*a);
    a->driver->queueOutbox();
    a->driver->sendNow();
    b->driver->sendNow();
    ASSERT_EQ(b->received, 2);
    const QByteArray token = *b->state;

    // B restarts with its kept state: what it read is not read again.
    b->driver->stop();
    recordRun(*a, QStringLiteral("CARD-2"));
    a->driver->queueOutbox();
    a->driver->sendNow();
    b->journal.clear();
    b->startDriver(zone);
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 2 new \u00b7 0 already here")))
        << b->journal.join('\n').toStdString();
    EXPECT_NE(*b->state, token);

    // Without it the whole folder is read again, and all of it is known.
    b->driver->stop();
    b->state.reset();
    b->journal.clear();
    b->startDriver(zone);
    EXPECT_FALSE(b->journal.join('\n').contains(QStringLiteral("from your other computers")));

    // A's folder goes away: the save waits in the kept state and the outbox.
    a->driver->stop();
    recordRun(*a, QStringLiteral("CARD-3"));
    a->transport = std::make_unique<FolderTransport>(dir.path() + QStringLiteral("/gone"), a->installID);
    a->startDriver(zone);
    EXPECT_EQ(a->status(), MemoraSyncStatus::unavailable(QStringLiteral("Offline \u00b7 will catch up")));
    EXPECT_EQ(a->driver->pendingSaves().size(), 2u);
    a->driver->stop();
    a->transport = std::make_unique<FolderTransport>(shared(), a->installID);
    a->journal.clear();
    a->startDriver(zone);
    EXPECT_TRUE(a->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 sent 2 to the sync folder"))) << a->journal.join('\n').toStdString();
}

TEST_F(Crew, AnotherZoneIsAnAccountChange)
{
    auto a = machine("a", "0A0A0A0A");
    const QString zone = *a->transport->identity();
    a->startDriver(zone);
    ASSERT_TRUE(QFile::remove(shared() + QStringLiteral("/Memora/zone.json")));
    a->driver->fetchNow();
    EXPECT_EQ(a->accountChanges, 1);
}

// ---- the driver's tables, on the in-memory zone ------------------------------

namespace {

class Driver : public Crew {
protected:
    std::unique_ptr<Machine> memoryMachine(const QString& name, const QString& installID)
    {
        auto m = machine(name, installID);
        m->transport = std::make_unique<MemoryTransport>(zone, installID);
        return m;
    }
    std::shared_ptr<MemoryZone> zone = std::make_shared<MemoryZone>();
};

} // namespace

TEST(MemoraSyncDriverWords, FailureWordsByCode)
{
    const std::pair<int, const char*> table[] = {
        {3, "Offline \u00b7 will catch up"},
        {4, "Offline \u00b7 will catch up"},
        {6, "Sync folder busy \u00b7 will retry"},
        {7, "Sync folder busy \u00b7 will retry"},
        {23, "Sync folder busy \u00b7 will retry"},
        {9, "Choose a sync folder \u203a"},
        {25, "Sync folder full \u00b7 local only"},
        {27, "A run too large to sync \u00b7 see the journal"},
        {14, "Not reachable \u00b7 will retry"},
        {1, "Not reachable \u00b7 will retry"},
    };
    for (const auto& [code, word] : table)
        EXPECT_EQ(MemoraSyncDriver::failureWordFor(code), QString::fromUtf8(word)) << code;
}

TEST(MemoraSyncDriverWords, RecordNamesOfPrintsAndTheirReading)
{
    const QString name = MemoraSyncDriver::recordName(Kind::print, QStringLiteral("1048576\u00b7abcdef0123456789"));
    EXPECT_EQ(name, QStringLiteral("print.1048576~abcdef0123456789"));
    EXPECT_TRUE(FolderTransport::isRecordName(name));
    const auto back = MemoraSyncDriver::readRecordName(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second, QStringLiteral("1048576\u00b7abcdef0123456789"));
    EXPECT_EQ(MemoraSyncDriver::readRecordName(QStringLiteral("movie.X")), std::nullopt);
    EXPECT_EQ(MemoraSyncDriver::readRecordName(QStringLiteral("run.")), std::nullopt);
    for (const char* bad : {"run./etc/passwd", "run...", "run.a/b", "../run.A", "run.A\nB"})
        EXPECT_FALSE(FolderTransport::isRecordName(QString::fromUtf8(bad))) << bad;
}

TEST_F(Driver, FailedSavesAreReadByTheirCode)
{
    auto a = memoryMachine("a", "0A0A0A0A");
    recordRun(*a); // a run and a visit: two entries
    zone->zoneMade = true;

    // 14: already there, the entry goes. 25: stays, and says so.
    zone->failSaves = {14, 25};
    a->startDriver(zone->zone);
    EXPECT_EQ(a->ledger->outboxBatch(10).size(), 1u);
    EXPECT_EQ(a->status(), MemoraSyncStatus::unavailable(QStringLiteral("Sync folder full \u00b7 local only")));
    EXPECT_TRUE(a->driver->pendingSaves().empty());

    // 28: the zone is made again and the save queued again at once.
    zone->failSaves = {28};
    a->driver->queueOutbox();
    a->driver->sendPending();
    EXPECT_EQ(a->driver->pendingSaves().size(), 1u);
    // 25 then 7 in one answer: the first one's word.
    a->driver->stop();
    recordRun(*a, QStringLiteral("CARD-2"));
    zone->failSaves = {25, 7, 7};
    a->startDriver(zone->zone);
    EXPECT_EQ(a->status(), MemoraSyncStatus::unavailable(QStringLiteral("Sync folder full \u00b7 local only")));
    // A clean send clears the word.
    a->driver->queueOutbox();
    a->driver->sendNow();
    EXPECT_EQ(a->status(), MemoraSyncStatus::synced(at(1780000000)));
    EXPECT_TRUE(a->ledger->outboxBatch(10).empty());
}

TEST_F(Driver, QueueingTwiceAddsOnceAndAnUnreadableEntryStaysInTheOutbox)
{
    auto a = memoryMachine("a", "0A0A0A0A");
    recordRun(*a);
    zone->failFetch = 4;
    zone->failSaves = {4, 4};
    a->startDriver(zone->zone);
    a->driver->queueOutbox();
    a->driver->queueOutbox();
    EXPECT_EQ(a->driver->pendingSaves().size(), 2u);
    // An entry whose rows are gone cannot be built: dropped from the pending
    // saves, kept in the outbox.
    a->driver->stop();
    auto b = memoryMachine("b", "0B0B0B0B");
    b->ledger = std::move(a->ledger);
    ASSERT_TRUE(b->ledger->recordSighting(QStringLiteral("k"), 90, at(1), QStringLiteral("card"), QStringLiteral("A"),
                                          QStringLiteral("m")));
    const auto entries = b->ledger->outboxBatch(10);
    ASSERT_EQ(entries.size(), 3u);
    b->startDriver(zone->zone);
    EXPECT_EQ(b->ledger->outboxBatch(10).size(), 0u);
}

TEST_F(Driver, ArrivalsAreCountedAndWhatCannotBeUsedWaitsForARetry)
{
    auto a = memoryMachine("a", "0A0A0A0A");
    auto b = memoryMachine("b", "0B0B0B0B");
    zone->zoneMade = true;
    a->startDriver(zone->zone);
    b->startDriver(zone->zone);
    recordRun(*a);
    recordRun(*a, QStringLiteral("CARD-2"));
    recordRun(*b, QStringLiteral("CARD-3")); // B knows its own
    a->driver->queueOutbox();
    a->driver->sendNow();
    // A record of another type, and a body of a newer format, both sealed.
    const QString newer = MemoraSyncDriver::recordName(Kind::sighting, QStringLiteral("NEWER"));
    MemoraSyncItem n;
    n.kind = Kind::sighting;
    n.uuid = QStringLiteral("NEWER");
    n.format = 3;
    n.sighting = MemoraSyncItem::SightingFact{1, "card", "k2", "B001", 90, "0C0C0C0C"};
    {
        std::lock_guard g(zone->lock);
        zone->records.emplace(QStringLiteral("run.OTHER"), SyncRecord{"run.OTHER", "Album", "run", 2, {}});
        zone->log.emplace_back("0C0C0C0C", "run.OTHER");
        zone->records.emplace(newer, SyncRecord{newer, "MemoraItem", "sighting", 3, RecordSeal::seal(key, newer, n.toJson())});
        zone->log.emplace_back("0C0C0C0C", newer);
    }
    b->driver->sendNow();
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 from your other computers: 4 new \u00b7 0 already here \u00b7 "
                                                   "2 not readable by this build")))
        << b->journal.join('\n').toStdString();
    EXPECT_EQ(b->received, 4);
    EXPECT_EQ(b->ledger->retryBatch(10), std::vector<QString>{newer});

    // The newer record is replaced by one this build reads: the retry lands it.
    n.format = 2;
    {
        std::lock_guard g(zone->lock);
        zone->records[newer].body = RecordSeal::seal(key, newer, n.toJson());
    }
    b->journal.clear();
    b->driver->fetchNow();
    EXPECT_TRUE(b->journal.contains(QStringLiteral("MEMORA SYNC \u00b7 1 earlier arrival landed on retry")))
        << b->journal.join('\n').toStdString();
    EXPECT_TRUE(b->ledger->retryBatch(10).empty());
}

TEST_F(Driver, NothingHappensAfterStop)
{
    auto a = memoryMachine("a", "0A0A0A0A");
    zone->zoneMade = true;
    a->startDriver(zone->zone);
    a->driver->stop();
    recordRun(*a);
    a->statuses.clear();
    a->journal.clear();
    a->driver->queueOutbox();
    a->driver->sendNow();
    a->driver->fetchNow();
    EXPECT_TRUE(a->statuses.empty());
    EXPECT_TRUE(a->journal.isEmpty());
    EXPECT_EQ(a->ledger->outboxBatch(10).size(), 2u);
}
