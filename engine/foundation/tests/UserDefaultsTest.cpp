/*
 * Drives a typed key-value store that keeps its values in a JSON file, using real files in
 * temporary folders. The usual path is to set values through one store, let them reach the disk by
 * a flush or by the store's destruction, then open a second store on the same path and compare
 * what it reads. That middle step matters because writes are made on the store's own thread, so a
 * second reader opened too early can find an older file. Values are compared as text that carries
 * their type, which tells an integer from a double of equal value. Other cases follow observers,
 * damaged files, nesting limits, concurrent writers and a child process that exits right after a
 * change.
 */
#include "foundation/UserDefaults.h"
#include "CardFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using tolvane::fixtures::writeFile;

using namespace tolvane;

namespace {

// Type and value, all the way down: QVariant's own == holds 1 and 1.0 equal.
QString describe(const QVariant& value)
{
    // An invalid QVariant has no type name, so it falls to the default case and comes out as a
    // bare ":". That is why the "hash" entry below expects {k=:}.
    const QString type = QString::fromLatin1(value.metaType().name());
    switch (value.metaType().id()) {
    case QMetaType::QVariantList: {
        QStringList items;
        // Elements are described with their own types, so the list {1, 1.0} gives
        // [qlonglong:1,double:1] once the store has widened the int.
        for (const QVariant& item : value.toList())
            items << describe(item);
        return QStringLiteral("[%1]").arg(items.join(u','));
    }
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so equal maps give equal text whatever order they
        // were filled in. For the same reason "$$x" is listed before "$data" in the expected
        // strings: '$' sorts before 'd'.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + u'=' + describe(it.value());
        return QStringLiteral("{%1}").arg(items.join(u','));
    }
    // Hex keeps zero bytes and bytes outside ASCII visible and comparable in a failure message.
    case QMetaType::QByteArray:
        return type + u':' + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QDateTime:
        return type + u':' + value.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::Double: {
        // Seventeen significant digits tell any two different doubles apart, which is why 0.1
        // shows as 0.10000000000000001. Negative zero compares equal to zero, so only its sign bit
        // can reveal it.
        const double d = value.toDouble();
        return type + u':' + (d == 0 && std::signbit(d) ? QStringLiteral("-0") : QString::number(d, 'g', 17));
    }
    default:
        return type + u':' + value.toString();
    }
}

// GoogleTest builds a fresh fixture for each test, so every test starts with its own empty folder.
// Stores declared in a test body are destroyed before the fixture, and their last writes therefore
// still find the folder there.
class UserDefaultsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // folder path, which would turn file() into a path at the root of the disk.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The Tolvane subfolder is not made here: the store has to create it on its first write.
    QString file() const { return dir.path() + QStringLiteral("/Tolvane/defaults.json"); }
    QByteArray fileBytes(const QString& path) const
    {
        // A file that cannot be opened reads the same as an empty one. Callers therefore compare
        // with known, non-empty contents.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(UserDefaultsTest, TypesSurviveAReload)
{
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end: 4 escaped bytes, a space, "bytes" and a newline make 11.
    const QByteArray binary("\x00\xff\xfe\x80 bytes\n", 11);
    const QDateTime moment(QDate(2025, 3, 14), QTime(9, 26, 53, 250), Qt::UTC);
    struct Entry {
        const char* key;
        QVariant value;
        QString expected; // as it reads back, before and after the reload
    };
    // The values sit where a JSON round trip easily loses something. "huge" is 2^62 + 1, which a
    // double cannot hold and would round to ...904. Infinity has no JSON number. Bytes are stored
    // under a "$data" tag, so ordinary maps and keys that use "$data" or "$$x" themselves must not
    // be taken for tagged bytes. Some types change on purpose: an int reads back as qlonglong, a
    // string list as a plain list and a hash as a map.
    const std::vector<Entry> entries = {
        {"flag", true, QStringLiteral("bool:true")},
        {"one", 1, QStringLiteral("qlonglong:1")},
        {"oneDouble", 1.0, QStringLiteral("double:1")},
        {"tenth", 0.1, QStringLiteral("double:0.10000000000000001")},
        {"huge", qint64(1) << 62 | 1, QStringLiteral("qlonglong:4611686018427387905")},
        {"negative", qint64(-42), QStringLiteral("qlonglong:-42")},
        {"zeroDouble", -0.0, QStringLiteral("double:-0")},
        {"infinite", std::numeric_limits<double>::infinity(), QStringLiteral("double:inf")},
        {"text", QString::fromUtf8("\u00c9t\u00e9 \xF0\x9F\x93\xB7 \"q\""), QString::fromUtf8("QString:\u00c9t\u00e9 \xF0\x9F\x93\xB7 \"q\"")},
        {"empty", QString(""), QStringLiteral("QString:")},
        {"looksLikeNumber", QStringLiteral("1"), QStringLiteral("QString:1")},
        {"blob", binary, QStringLiteral("QByteArray:00fffe80206279746573") + QStringLiteral("0a")},
        {"emptyBlob", QByteArray(""), QStringLiteral("QByteArray:")},
        {"when", moment, QStringLiteral("QDateTime:2025-03-14T09:26:53.250Z")},
        {"names", QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("[QString:a,QString:b]")},
        {"nested",
         QVariantList{1, 1.0, QVariantList{true, QByteArray("x")},
                      QVariantMap{{QStringLiteral("$data"), QStringLiteral("not bytes")}, {QStringLiteral("$$x"), 2}}},
         QStringLiteral("[qlonglong:1,double:1,[bool:true,QByteArray:78],{$$x=qlonglong:2,$data=QString:not bytes}]")},
        {"$data", QVariantMap{{QStringLiteral("inner"), QVariantMap{{QString(), 2.5}}}},
         QStringLiteral("{inner={=double:2.5}}")},
        {"hash", QVariantHash{{QStringLiteral("k"), QVariant()}}, QStringLiteral("{k=:}")},
    };
    {
        // The inner scope ends the first store before the second one opens, which puts its pending
        // writes on disk. Reading inside the scope as well shows that types are normalised on set,
        // not just by the reload.
        UserDefaults defaults(file());
        for (const Entry& e : entries) {
            defaults.set(QString::fromUtf8(e.key), e.value);
            EXPECT_EQ(describe(defaults.value(QString::fromUtf8(e.key))), e.expected) << e.key;
        }
        EXPECT_FALSE(defaults.lastError().has_value());
    }
    UserDefaults reloaded(file());
    EXPECT_FALSE(reloaded.lastError().has_value());
    for (const Entry& e : entries)
        EXPECT_EQ(describe(reloaded.value(QString::fromUtf8(e.key))), e.expected) << e.key;

    // The file itself keeps integers and doubles apart for any other reader.
    const nlohmann::json json = nlohmann::json::parse(fileBytes(file()).toStdString());
    EXPECT_TRUE(json.at("one").is_number_integer());
    EXPECT_TRUE(json.at("oneDouble").is_number_float());
    // Bytes are kept as an object with the single tag "$data" holding base64 text; at() throws,
    // and so fails the test, if either level is absent.
    EXPECT_EQ(json.at("blob").at("$data"), QByteArray(binary).toBase64().toStdString());
}

TEST_F(UserDefaultsTest, TypedReadsNeverConvertAcrossKinds)
{
    UserDefaults defaults(file());
    defaults.set(QStringLiteral("int"), 3);
    defaults.set(QStringLiteral("double"), 3.0);
    defaults.set(QStringLiteral("bool"), false);
    defaults.set(QStringLiteral("string"), QStringLiteral("true"));
    defaults.set(QStringLiteral("data"), QByteArray("abc"));
    defaults.set(QStringLiteral("list"), QVariantList{1});
    defaults.set(QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 1}});

    EXPECT_EQ(defaults.integer(QStringLiteral("int")), 3);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("int")), 3.0); // an integer reads as a double
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("double")), 3.0);
    // 3.0 is a whole number, yet it is still refused as an integer: the stored kind decides, not
    // whether the value would fit.
    EXPECT_FALSE(defaults.integer(QStringLiteral("double")).has_value()); // never the reverse
    EXPECT_EQ(defaults.boolValue(QStringLiteral("bool")), false);
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("int")).has_value());
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("string")).has_value());
    EXPECT_FALSE(defaults.integer(QStringLiteral("bool")).has_value());
    EXPECT_EQ(defaults.string(QStringLiteral("string")), QStringLiteral("true"));
    EXPECT_FALSE(defaults.string(QStringLiteral("data")).has_value());
    EXPECT_EQ(defaults.data(QStringLiteral("data")), QByteArray("abc"));
    EXPECT_FALSE(defaults.data(QStringLiteral("string")).has_value());
    EXPECT_TRUE(defaults.array(QStringLiteral("list")).has_value());
    EXPECT_FALSE(defaults.array(QStringLiteral("map")).has_value());
    EXPECT_TRUE(defaults.dictionary(QStringLiteral("map")).has_value());
    EXPECT_FALSE(defaults.string(QStringLiteral("absent")).has_value());
    EXPECT_FALSE(defaults.value(QStringLiteral("absent")).isValid());

    // Replacing a value with one of another kind, and removing it.
    defaults.set(QStringLiteral("int"), 3.0);
    // The key now holds a double, so the integer that was there before must not be readable any
    // more.
    EXPECT_FALSE(defaults.integer(QStringLiteral("int")).has_value());
    // Setting an invalid QVariant removes the key, the same as remove() does.
    defaults.set(QStringLiteral("int"), QVariant());
    EXPECT_FALSE(defaults.contains(QStringLiteral("int")));
    defaults.remove(QStringLiteral("double"));
    // The removal has to be on disk before the temporary store on the next line reads the file,
    // where "double" could otherwise still be present.
    defaults.flush();
    EXPECT_FALSE(UserDefaults(file()).contains(QStringLiteral("double")));
}

TEST_F(UserDefaultsTest, UnsupportedValuesAreRefusedNotMangled)
{
    UserDefaults defaults(file());
    defaults.set(QStringLiteral("id"), 7);
    defaults.set(QStringLiteral("id"), QVariant::fromValue(QUuid::createUuid()));
    // A refused set leaves the earlier value in place: the 7 is neither replaced nor removed.
    EXPECT_EQ(defaults.integer(QStringLiteral("id")), 7);
    ASSERT_TRUE(defaults.lastError().has_value());
    // One unsupported value deep inside refuses the whole list. The valid 1 beside it is not
    // stored by itself.
    defaults.set(QStringLiteral("deep"), QVariantList{1, QVariantMap{{QStringLiteral("u"), QVariant::fromValue(QUuid())}}});
    EXPECT_FALSE(defaults.contains(QStringLiteral("deep")));
}

TEST_F(UserDefaultsTest, ObserversHearChangesAfterTheLockIsReleased)
{
    UserDefaults defaults(file());
    // What the callbacks capture is declared before the tokens, so it outlives the observations.
    QStringList heardKey, heardAny;
    QVariant seenInside;
    // The observation lasts as long as the returned token is held; resetting the token further
    // down ends it.
    auto keyToken = defaults.observe(QStringLiteral("speed"), [&](const QString& key) {
        heardKey << key;
        seenInside = defaults.value(key); // would deadlock if called under the store's lock
    });
    // An empty key observes changes to every key.
    auto anyToken = defaults.observe(QString(), [&](const QString& key) { heardAny << key; });

    defaults.set(QStringLiteral("speed"), 250);
    defaults.set(QStringLiteral("other"), true);
    defaults.set(QStringLiteral("speed"), 250);   // same value and type: no change
    defaults.set(QStringLiteral("speed"), 250.0); // same number, other type: a change
    defaults.remove(QStringLiteral("speed"));
    defaults.remove(QStringLiteral("never-set"));
    // Three of the four calls on "speed" count: the first 250, the change to 250.0 and the
    // removal. The repeated 250 is silent, and so is removing a key that was not set.
    EXPECT_EQ(heardKey, QStringList({QStringLiteral("speed"), QStringLiteral("speed"), QStringLiteral("speed")}));
    EXPECT_EQ(heardAny, QStringList({QStringLiteral("speed"), QStringLiteral("other"), QStringLiteral("speed"),
                                     QStringLiteral("speed")}));
    // The last change heard was the removal, and the callback runs after it has taken effect, so
    // the value it read is invalid.
    EXPECT_FALSE(seenInside.isValid());

    keyToken.reset();
    defaults.set(QStringLiteral("speed"), 1);
    // With its token gone the first observer stays at 3, while the other goes from 4 to 5.
    EXPECT_EQ(heardKey.size(), 3);
    EXPECT_EQ(heardAny.size(), 5);
}

TEST_F(UserDefaultsTest, ReloadReadsAnotherWritersChanges)
{
    UserDefaults mine(file());
    mine.set(QStringLiteral("kept"), QStringLiteral("same"));
    mine.set(QStringLiteral("changed"), 1);
    mine.set(QStringLiteral("dropped"), true);
    // The second store must find these three values in the file, or its remove would have nothing
    // to drop.
    mine.flush();
    {
        // This store's end writes its changes out, so the reload below sees the finished file.
        UserDefaults theirs(file());
        theirs.set(QStringLiteral("changed"), 2);
        theirs.remove(QStringLiteral("dropped"));
        theirs.set(QStringLiteral("added"), QByteArray("x"));
    }
    QStringList heard;
    // Registered after the first three sets, so only what the reload changes is heard. "kept" has
    // the same value on both sides and must stay silent.
    auto token = mine.observe(QString(), [&](const QString& key) { heard << key; });
    mine.reload();
    // Sorting leaves the order of a reload's notifications open, while a key heard twice would
    // still fail the comparison.
    heard.sort();
    EXPECT_EQ(heard, QStringList({QStringLiteral("added"), QStringLiteral("changed"), QStringLiteral("dropped")}));
    EXPECT_EQ(mine.integer(QStringLiteral("changed")), 2);
    EXPECT_FALSE(mine.contains(QStringLiteral("dropped")));
    EXPECT_EQ(mine.data(QStringLiteral("added")), QByteArray("x"));
}

TEST_F(UserDefaultsTest, DamagedFilesAreKeptAsideNeverOverwritten)
{
    // Two of these texts hold a readable "speed" before the damage. The store must not pick it
    // out: a damaged file yields no values at all.
    const QByteArray damages[] = {
        QByteArray("{\"speed\": 12, "),                 // cut short
        QByteArray("[1, 2, 3]"),                        // not a dictionary
        QByteArray("{\"blob\": {\"$data\": \"@@@\"}}"), // bytes that are not base64
        QByteArray("{\"x\": {\"$unknown\": 1}}"),       // a tag no store writes
        QByteArray("\xff\xfe{}"),                       // not UTF-8
        // Nested 30,000 deep: every pass over such a value recurses, so it
        // must be refused while it is read, or the stack overflows at launch.
        QByteArray("{\"speed\": 12, \"x\": ") + QByteArray(30000, '[') + QByteArray(30000, ']') + "}",
        QByteArray("{\"x\": ") + QByteArray(30000, '[') + "1", // deep and cut short
    };
    for (const QByteArray& damage : damages) {
        // A folder for each damage keeps the numbering of the files set aside from running on
        // between rounds.
        QTemporaryDir folder;
        const QString path = folder.path() + QStringLiteral("/defaults.json");
        ASSERT_TRUE(writeFile(path, damage));
        // The first name for a damaged file is already taken, so the new one has to go to
        // ".2.damaged" and the older copy must keep its contents.
        ASSERT_TRUE(writeFile(path + QStringLiteral(".damaged"), "older damage"));
        {
            UserDefaults defaults(path);
            EXPECT_FALSE(defaults.contains(QStringLiteral("speed")));
            ASSERT_TRUE(defaults.lastError().has_value()) << damage.toStdString();
            EXPECT_TRUE(defaults.lastError()->message.contains(QStringLiteral("damaged")));
            // After the damage is set aside the store remains usable, and this value goes to the
            // original path when the scope ends.
            defaults.set(QStringLiteral("fresh"), 1);
        }
        EXPECT_EQ(fileBytes(path + QStringLiteral(".damaged")), QByteArray("older damage"));
        EXPECT_EQ(fileBytes(path + QStringLiteral(".2.damaged")), damage);
        EXPECT_EQ(UserDefaults(path).integer(QStringLiteral("fresh")), 1);
    }
}

TEST_F(UserDefaultsTest, WhateverNestsDeepEnoughToBeStoredReadsBack)
{
    // Wraps the bytes in lists and maps by turns, starting with a list: nested(2) is {k: [core]}.
    // With the tagged object in the middle, nested(depth) is depth + 1 levels in the file.
    const auto nested = [](int depth) {
        QVariant value = QByteArray("core"); // stored as a tagged object: one level of its own
        for (int i = 0; i < depth; ++i)
            value = i % 2 ? QVariant(QVariantMap{{QStringLiteral("k"), value}}) : QVariant(QVariantList{value});
        return value;
    };
    // The deepest value the store takes, found by halving.
    UserDefaults defaults(file());
    // The search keeps "taken" at a depth that worked and "refused" at one that did not. The
    // starting 4096 is only assumed to be refused, which the ASSERT_LT after the loop confirms.
    // The first try is 2048, and twelve halvings bring the two next to each other.
    int taken = 0, refused = 4096;
    while (refused - taken > 1) {
        const int depth = (taken + refused) / 2;
        defaults.set(QStringLiteral("deep"), nested(depth));
        if (describe(defaults.value(QStringLiteral("deep"))) == describe(nested(depth)))
            taken = depth;
        else
            refused = depth;
        // A refused set leaves the old value standing, so the key is cleared to keep one round's
        // value out of the next.
        defaults.remove(QStringLiteral("deep"));
    }
    ASSERT_GT(taken, 8) << "settings nest a few levels at least";
    ASSERT_LT(refused, 4096) << "a value nested thousands deep is refused";
    // "refused" is now taken + 1, the shallowest value turned away, so the error must be about
    // nesting.
    defaults.set(QStringLiteral("deep"), nested(refused));
    EXPECT_FALSE(defaults.contains(QStringLiteral("deep")));
    ASSERT_TRUE(defaults.lastError().has_value());
    EXPECT_TRUE(defaults.lastError()->message.contains(QStringLiteral("nests")));

    defaults.set(QStringLiteral("deep"), nested(taken));
    defaults.flush();
    UserDefaults again(file());
    EXPECT_FALSE(again.lastError().has_value());
    // The deepest value accepted on set must also be accepted on load. If the reader's limit were
    // lower, a store could write a file that it later calls damaged.
    EXPECT_EQ(describe(again.value(QStringLiteral("deep"))), describe(nested(taken)));
}

TEST_F(UserDefaultsTest, DamageFoundOnReloadKeepsTheValuesInUse)
{
    UserDefaults defaults(file());
    defaults.set(QStringLiteral("speed"), 12);
    // Without this, the store's own pending write could land after the bad text and replace it.
    defaults.flush();
    ASSERT_TRUE(writeFile(file(), "not json at all"));
    defaults.reload();
    EXPECT_EQ(defaults.integer(QStringLiteral("speed")), 12);
    EXPECT_EQ(fileBytes(file() + QStringLiteral(".damaged")), QByteArray("not json at all"));
    // The values in use are back at the original path once reload() has returned, with no flush or
    // further change needed.
    EXPECT_EQ(UserDefaults(file()).integer(QStringLiteral("speed")), 12);
}

TEST_F(UserDefaultsTest, WritesLeaveNoTemporariesAndCreateTheFolder)
{
    UserDefaults defaults(file());
    EXPECT_FALSE(QFile::exists(file())); // nothing written before the first change
    for (int i = 0; i < 20; ++i)
        defaults.set(QStringLiteral("n"), i);
    defaults.flush();
    // Hidden and system entries are listed too, so a temporary file with a leading dot would show
    // up.
    const QStringList entries =
        QDir(QFileInfo(file()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries, QStringList{QStringLiteral("defaults.json")});
    EXPECT_EQ(UserDefaults(file()).integer(QStringLiteral("n")), 19);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    UserDefaults defaults(file());
    // Atomic because four threads make changes at once and their notifications can overlap.
    std::atomic<int> heard{0};
    auto token = defaults.observe(QString(), [&](const QString&) { ++heard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            // The 25 keys carry the thread's number, as in "t3.24", so no two threads set the same
            // one. Multiples of 1.5 this small are exact doubles, which makes the equality check
            // below valid.
            for (int i = 0; i < 25; ++i)
                defaults.set(QStringLiteral("t%1.%2").arg(t).arg(i), i * 1.5);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each of the 4 × 25 sets is a change to a new key. The count is complete when the threads
    // have joined, before any flush.
    EXPECT_EQ(heard.load(), 100);
    defaults.flush();
    UserDefaults reread(file());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.doubleValue(QStringLiteral("t%1.%2").arg(t).arg(i)), i * 1.5);
    }
}

TEST_F(UserDefaultsTest, StandardStoreCanBePointedElsewhere)
{
    const QString first = dir.path() + QStringLiteral("/first.json");
    const QString second = dir.path() + QStringLiteral("/second.json");
    // Pointed into the test's folder before this test touches the standard store, so that it does
    // not write to the user's own settings.
    UserDefaults::setStandardPath(first);
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(standard.filePath(), first);
    standard.set(QStringLiteral("where"), QStringLiteral("first"));

    UserDefaults::setStandardPath(second);
    // The store is moved in place: references taken earlier stay valid and follow the new path.
    EXPECT_EQ(&UserDefaults::standard(), &standard);
    EXPECT_EQ(standard.filePath(), second);
    EXPECT_FALSE(standard.contains(QStringLiteral("where")));
    // Values do not travel with the store, and nothing was flushed here, so changing the path must
    // itself have written the pending change to the old file.
    EXPECT_EQ(UserDefaults(first).string(QStringLiteral("where")), QStringLiteral("first"));

    // Without an override it lives in the user's config folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
    // An empty path drops the override. XDG_CONFIG_HOME was set just before, so the default
    // location also falls inside the test's folder.
    UserDefaults::setStandardPath(QString());
    EXPECT_EQ(standard.filePath(), dir.path() + QStringLiteral("/config/Tolvane/defaults.json"));
    UserDefaults::setStandardPath(first);
}

TEST_F(UserDefaultsTest, SeveralKeysAreWrittenTogetherAndHeardOneByOne)
{
    UserDefaults defaults(file());
    defaults.set(QStringLiteral("same"), 3);
    defaults.set(QStringLiteral("gone"), true);
    defaults.set(QStringLiteral("kept"), 9);
    // Puts "gone" on disk before the combined set, which the "none" state checked in the observer
    // depends on.
    defaults.flush();
    QStringList heard;
    QList<bool> fileHeldAllOrNone;
    auto token = defaults.observe(QString(), [&](const QString& key) {
        heard << key;
        // The set lands in one write: whenever the file is read, it holds
        // every key of the set or none of them.
        const UserDefaults reread(file());
        const bool all = reread.integer(QStringLiteral("a")) == 1 && reread.integer(QStringLiteral("b")) == 2
                         && !reread.contains(QStringLiteral("gone"));
        // "gone" tells the states apart together with the new keys: before the write it is there
        // without a and b, afterwards a and b are there without it.
        const bool none = !reread.contains(QStringLiteral("a")) && !reread.contains(QStringLiteral("b"))
                          && reread.contains(QStringLiteral("gone"));
        fileHeldAllOrNone << (all || none);
    });
    defaults.set({{QStringLiteral("b"), 2},
                  {QStringLiteral("same"), 3}, // no change: not heard
                  {QStringLiteral("kept"), QVariant::fromValue(QUuid::createUuid())}, // refused: left as it was
                  {QStringLiteral("gone"), QVariant()},
                  {QStringLiteral("a"), 1}});
    // Keys are heard in the order given, not sorted: b, gone, a. The unchanged and the refused key
    // are passed over without stopping the rest.
    EXPECT_EQ(heard, QStringList({QStringLiteral("b"), QStringLiteral("gone"), QStringLiteral("a")}));
    EXPECT_EQ(fileHeldAllOrNone, QList<bool>({true, true, true}));
    EXPECT_EQ(defaults.integer(QStringLiteral("kept")), 9);
    EXPECT_TRUE(defaults.lastError().has_value());
    const UserDefaults reread(file());
    // Both values were flushed before the combined set, so these two checks hold whether or not
    // that set has reached the disk yet.
    EXPECT_EQ(reread.integer(QStringLiteral("kept")), 9);
    EXPECT_EQ(reread.integer(QStringLiteral("same")), 3);

    // Nothing changed: nothing heard.
    heard.clear();
    defaults.set({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    EXPECT_TRUE(heard.isEmpty());
}

// Changes are written by the store's own thread, so the thread that makes
// them (the deck's) never waits for the disk. Whatever it makes, in whatever
// burst, reads back at once, is heard at once, and the file ends in the last
// state; a store destroyed, or a process ending, right after a change still
// leaves it on disk.
TEST_F(UserDefaultsTest, WritesLandOffTheCallersThreadAndEndInTheLastState)
{
    {
        UserDefaults defaults(file());
        std::vector<qint64> heard;
        // The dereference relies on "n" holding an integer whenever it changes, which is so
        // throughout this scope. "text" changes in the same sets but is not observed, so each
        // round adds exactly one entry.
        auto token = defaults.observe(QStringLiteral("n"), [&](const QString& key) {
            heard.push_back(*defaults.integer(key));
        });
        for (qint64 i = 0; i < 200; ++i) {
            defaults.set({{QStringLiteral("n"), i}, {QStringLiteral("text"), QStringLiteral("at %1").arg(i)}});
            ASSERT_EQ(defaults.integer(QStringLiteral("n")), i);
            ASSERT_EQ(heard.size(), size_t(i + 1)); // heard at once, not when the disk is done
        }
        defaults.remove(QStringLiteral("text"));
        defaults.flush();
        const UserDefaults reread(file());
        EXPECT_EQ(reread.integer(QStringLiteral("n")), 199);
        EXPECT_FALSE(reread.contains(QStringLiteral("text")));

        // A burst ended by the store's end, with no flush of its own.
        for (qint64 i = 200; i < 300; ++i)
            defaults.set(QStringLiteral("n"), i);
    }
    // No flush came before the scope closed, so the destructor must have waited for the last
    // value, 299, to be written.
    EXPECT_EQ(UserDefaults(file()).integer(QStringLiteral("n")), 299);

    // The process-wide store is never destroyed: a fresh process changes it
    // and quits at once, and the file must hold the change.
    const QString standardFile = dir.path() + QStringLiteral("/standard.json");
    // The file lies in the parent's folder, so it is still there to read after the child has
    // ended.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVANE_QUITTING_STORE"), standardFile);
    child.setProcessEnvironment(environment);
    // On Linux this path names the running executable, so the child is this same test program,
    // limited to one test.
    child.start(QFile::decodeName(QByteArray("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=UserDefaultsTest.QuittingRightAfterAChange")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A skipped test also exits with 0, so this alone does not show that the child did its part.
    // The 49 read from the file does.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(UserDefaults(standardFile).integer(QStringLiteral("quit")), 49);
}

// The child's half of the test above: changes the process-wide store and
// ends the process straight away, as an application quitting does.
TEST_F(UserDefaultsTest, QuittingRightAfterAChange)
{
    // The variable is set just for the child; in an ordinary run of the whole program this test
    // skips itself.
    const QByteArray where = qgetenv("TOLVANE_QUITTING_STORE");
    if (where.isEmpty())
        GTEST_SKIP() << "run by WritesLandOffTheCallersThreadAndEndInTheLastState";
    UserDefaults::setStandardPath(QFile::decodeName(where));
    for (qint64 i = 0; i < 50; ++i)
        UserDefaults::standard().set(QStringLiteral("quit"), i);
    // Leaves without returning to the test runner and without a flush. std::exit still runs exit
    // handlers and static destructors but does not destroy local objects, so the last value, 49,
    // has to be written during that shutdown at the latest.
    std::exit(0);
}
