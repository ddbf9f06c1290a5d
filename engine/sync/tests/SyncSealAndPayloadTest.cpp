/*
 * Checks how sync items are packed for sending and how the key that seals records is made, written
 * down and kept. The payload tests build an item, usually with runItem, pass it through
 * MemoraPayload and compare what decode returns, while the local zstd helper makes bodies that
 * encoded itself would not produce. The key tests start from RecordSeal::newKey and follow the key
 * through sealing, its phrase form and a key store. Tests share no state, and a refusal is
 * expected as an empty optional rather than an exception.
 */
#include "sync/MemoraPayload.h"
#include "sync/RecordSeal.h"
#include "sync/SyncKeyStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

using namespace tolvane;

namespace {

// Builds a run with the given number of file rows. Devices, settings and one delivery are filled
// in as well, so the cap test can tell which of them survive when the rows are dropped.
MemoraSyncItem runItem(int files)
{
    MemoraSyncItem item;
    item.kind = MemoraSyncItem::Kind::run;
    item.uuid = QStringLiteral("6F1C2A34-0000-4000-8000-0000000000AA");
    MemoraSyncItem::RunFact r;
    r.cardUUID = QStringLiteral("CARD-1");
    r.label = QStringLiteral("A001");
    r.machine = QStringLiteral("m");
    for (int i = 0; i < files; ++i) {
        // Random-looking hashes, so the rows do not compress away.
        const QString hash = QString::number(quint64(i) * 0x9E3779B97F4A7C15ULL, 16).rightJustified(16, QLatin1Char('0'));
        r.rows.push_back({QString::number(i) + hash, QStringLiteral("CLIP/") + hash + QStringLiteral(".MOV"), i, hash,
                          std::nullopt, std::nullopt, QStringLiteral("verified"), false, QStringLiteral("RAID"), std::nullopt});
    }
    MemoraDevice dev;
    dev.role = QStringLiteral("source");
    dev.label = QStringLiteral("A001");
    r.devices = std::vector<MemoraDevice>{dev};
    r.settings = QStringLiteral("{\"clone\":true}");
    r.deliveries = std::vector<MemoraDelivery>{{"C1.MOV", std::nullopt, "RAID", "Day1/C1.MOV", 10, "00000000000000aa", "verified"}};
    item.run = r;
    return item;
}

QByteArray zstd(const QByteArray& plain)
{
    // ZSTD_compressBound is the worst-case size, so the output cannot run out of room; the resize
    // below then trims it to the bytes really written.
    QByteArray out(static_cast<qsizetype>(ZSTD_compressBound(static_cast<size_t>(plain.size()))), Qt::Uninitialized);
    const size_t n = ZSTD_compress(out.data(), static_cast<size_t>(out.size()), plain.constData(),
                                   static_cast<size_t>(plain.size()), 1);
    out.resize(static_cast<qsizetype>(n));
    return out;
}

} // namespace

TEST(RecordSeal, OpensOnlyWithTheKeyTheNameAndTheBytesItWasSealedWith)
{
    const QByteArray key = RecordSeal::newKey();
    ASSERT_EQ(key.size(), RecordSeal::keyBytes);
    const QByteArray sealed = RecordSeal::seal(key, QStringLiteral("run.A"), QByteArray("body"));
    ASSERT_FALSE(sealed.isEmpty());
    EXPECT_EQ(RecordSeal::open(key, QStringLiteral("run.A"), sealed), QByteArray("body"));
    EXPECT_FALSE(sealed.contains("body"));

    QByteArray altered = sealed;
    // Writing through operator[] detaches the shared buffer, so sealed keeps its bytes for the
    // other cases. The XOR flips only the lowest bit of the third byte from the end.
    altered[altered.size() - 3] = static_cast<char>(altered[altered.size() - 3] ^ 1);
    // Each case spoils one input and leaves the other two as they were when sealing, so a failure
    // points at the check that let it through. The what text names the case in the output.
    struct Case {
        const char* what;
        QByteArray key;
        QString name;
        QByteArray bytes;
    } cases[] = {
        {"another key", RecordSeal::newKey(), QStringLiteral("run.A"), sealed},
        {"another name", key, QStringLiteral("run.B"), sealed},
        {"one bit changed", key, QStringLiteral("run.A"), altered},
        {"cut short", key, QStringLiteral("run.A"), sealed.left(20)},
        {"no key", QByteArray(), QStringLiteral("run.A"), sealed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordSeal::open(c.key, c.name, c.bytes), std::nullopt) << c.what;
}

TEST(RecordSeal, KeyPhraseReadsBackForgivingCaseAndBlanksButNotATypo)
{
    const QByteArray key = RecordSeal::newKey();
    const QString phrase = RecordSeal::keyPhrase(key);
    // 55 letters in eleven groups need ten separators, 65 characters in all.
    EXPECT_EQ(phrase.size(), 55 + 10); // eleven groups of five
    EXPECT_EQ(RecordSeal::keyFromPhrase(phrase), key);
    EXPECT_EQ(RecordSeal::keyFromPhrase(QStringLiteral("  ") + phrase.toLower().replace(QLatin1Char('-'), QLatin1Char(' '))), key);
    QString typo = phrase;
    // Picks a letter that surely differs from the first one: A becomes B, anything else becomes A.
    // A fixed replacement would sometimes leave the phrase unchanged, as the key is new on each
    // run.
    typo[0] = typo[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_EQ(RecordSeal::keyFromPhrase(typo), std::nullopt);
    EXPECT_EQ(RecordSeal::keyFromPhrase(phrase.left(30)), std::nullopt);
    // One letter too many is refused too, not cut off and ignored.
    EXPECT_EQ(RecordSeal::keyFromPhrase(phrase + QStringLiteral("U")), std::nullopt);
}

TEST(SyncKeyStore, TheFileStoreKeepsThePhraseForItsOwnerOnly)
{
    QTemporaryDir dir;
    FileKeyStore store(dir.path() + QStringLiteral("/memora-sync-key"));
    EXPECT_EQ(store.load(), std::nullopt);
    const QByteArray key = RecordSeal::newKey();
    ASSERT_TRUE(store.store(key));
    EXPECT_EQ(store.load(), key);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + QStringLiteral("/memora-sync-key")).constData(), &st), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    store.forget();
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST(SyncKeyStore, WithoutAKeyringTheProgramsStoreRefusesToKeepTheKey)
{
    if (SecretServiceKeyStore::available())
        GTEST_SKIP() << "a keyring answers here";
    const std::unique_ptr<SyncKeyStore> store = SyncKeyStore::standard();
    EXPECT_FALSE(store->store(RecordSeal::newKey()));
    EXPECT_FALSE(store->load());
}

TEST(MemoraPayload, ARunOverTheCapTravelsWithoutItsFileListAnyOtherItemNotAtAll)
{
    const MemoraSyncItem small = runItem(3);
    const auto whole = MemoraPayload::encoded(small);
    ASSERT_TRUE(whole);
    EXPECT_EQ(MemoraPayload::decode(*whole), small);

    const MemoraSyncItem big = runItem(60000);
    // Guards the premise: if the rows compressed below the cap, nothing would be cut and the
    // checks after this would test the wrong path.
    ASSERT_GT(MemoraPayload::compressedJSON(big)->size(), MemoraPayload::cap);
    const auto cut = MemoraPayload::encoded(big);
    ASSERT_TRUE(cut);
    const auto back = MemoraPayload::decode(*cut);
    ASSERT_TRUE(back && back->run);
    EXPECT_TRUE(back->run->rows.empty());
    EXPECT_EQ(back->run->truncated, true);
    // Deliveries go along with the rows and come back as absent, not as an empty list; devices and
    // settings stay whole.
    EXPECT_EQ(back->run->deliveries, std::nullopt);
    EXPECT_EQ(back->run->devices, big.run->devices);
    EXPECT_EQ(back->run->settings, big.run->settings);

    MemoraSyncItem visit;
    visit.kind = MemoraSyncItem::Kind::visit;
    visit.uuid = QStringLiteral("V");
    visit.visit = MemoraSyncItem::VisitFact{};
    visit.visit->dests = QString(3000000, QLatin1Char('x'));
    // A xorshift generator with a fixed seed, which must not be zero or it would yield zeros
    // forever. Letters drawn from 26 carry about 4.7 bits each, so 3,000,000 of them compress to
    // roughly 1.76 MB at best. A cap raised above that needs a longer string here.
    quint64 x = 88172645463325252ULL;
    for (qsizetype i = 0; i < visit.visit->dests.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        visit.visit->dests[i] = QChar(char16_t(u'a' + x % 26));
    }
    EXPECT_EQ(MemoraPayload::encoded(visit), std::nullopt);
}

TEST(MemoraPayload, PlainJsonIsTakenAndAFormatAboveTwoIsNot)
{
    MemoraSyncItem item = runItem(1);
    EXPECT_EQ(MemoraPayload::decode(item.toJson()), item);
    item.format = 3;
    EXPECT_EQ(MemoraPayload::decode(zstd(item.toJson())), std::nullopt);
    // An item marked with an older format is still sent, but encoded stamps it as 2 on the way
    // out.
    item.format = 1;
    const auto sent = MemoraPayload::decode(*MemoraPayload::encoded(item));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->format, 2);
}

TEST(MemoraPayload, ABodyThatUnpacksBeyondTheLimitIsRefusedBeforeParsing)
{
    // A valid item behind 70 MiB of blanks: a few kilobytes on the wire.
    const QByteArray json = runItem(1).toJson();
    // Blanks before a JSON value are legal, so a parser would accept this body; only the limit on
    // the unpacked size can refuse it.
    QByteArray padded(70LL * 1024 * 1024, ' ');
    padded += json;
    const QByteArray bomb = zstd(padded);
    ASSERT_LT(bomb.size(), 100 * 1024);
    EXPECT_EQ(MemoraPayload::decode(bomb), std::nullopt);
    // The same item with a little padding is an ordinary body.
    EXPECT_TRUE(MemoraPayload::decode(zstd(QByteArray(1000, ' ') + json)));
    // The limit is inclusive: 1000 bytes fail against 999 and pass against 1000.
    EXPECT_EQ(MemoraPayload::unpack(zstd(QByteArray(1000, 'x')), 999), std::nullopt);
    EXPECT_EQ(MemoraPayload::unpack(zstd(QByteArray(1000, 'x')), 1000), QByteArray(1000, 'x'));
}

TEST(MemoraPayload, NeitherTheHostNameNorTheMachineIdLeavesTheMachine)
{
    const QString host = QStringLiteral("edit-bay-7");
    const QString machineID = QStringLiteral("4c4c4544003a3510804bb2c04f4d3132");
    const QString line = host + QStringLiteral(" \u00b7 ") + machineID;
    const QString installID = QStringLiteral("3F9A01C2");

    MemoraSyncItem run = runItem(1);
    run.run->machine = line;
    MemoraSyncItem visit;
    visit.kind = MemoraSyncItem::Kind::visit;
    visit.uuid = QStringLiteral("V1");
    visit.visit = MemoraSyncItem::VisitFact{};
    visit.visit->machine = line;
    MemoraSyncItem sighting;
    sighting.kind = MemoraSyncItem::Kind::sighting;
    sighting.uuid = QStringLiteral("S1");
    // The four items carry the machine in different shapes: host with machine ID, host with
    // install ID, and the bare host in the patrol. All must come out as the install ID alone.
    sighting.sighting = MemoraSyncItem::SightingFact{0, "card", "key", "A001", 90, host + QStringLiteral(" \u00b7 ") + installID};
    MemoraSyncItem patrol;
    patrol.kind = MemoraSyncItem::Kind::patrol;
    patrol.uuid = QStringLiteral("P1");
    patrol.patrol = MemoraSyncItem::PatrolFact{"VOL", "RAID", 0, 0, {}, host};

    for (const MemoraSyncItem& item : {run, visit, sighting, patrol}) {
        const MemoraSyncItem stamped = MemoraPayload::stampedForSend(item, installID);
        const QByteArray json = stamped.toJson();
        EXPECT_FALSE(json.contains(host.toUtf8())) << json.constData();
        EXPECT_FALSE(json.contains(machineID.toUtf8())) << json.constData();
        // Matches the raw text, so it relies on toJson writing compact JSON with no blank after
        // the colon.
        EXPECT_TRUE(json.contains("\"machine\":\"3F9A01C2\"")) << json.constData();
    }
    // An install ID another machine's record carried stays that machine's.
    MemoraSyncItem other = sighting;
    // The part after the separator matters: the 32-digit machine ID above is replaced by
    // installID, while 0BADF00D is kept and only the host before it is dropped.
    other.sighting->machine = QStringLiteral("cart-2 \u00b7 0BADF00D");
    EXPECT_EQ(MemoraPayload::stampedForSend(other, installID).sighting->machine, QStringLiteral("0BADF00D"));
}
