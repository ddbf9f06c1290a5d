#include "foundation/JsonDepth.h"
#include "history/Ledger.h"

#include "LedgerTestSupport.h"

#include <QDir>
#include <QFile>

using namespace tolvane;

namespace {

class SpeedFingerprintTest : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        Ledger::forgetFingerprints();
    }
    void TearDown() override
    {
        Ledger::forgetFingerprints();
        LedgerFixture::TearDown();
    }
    QString file() const { return dir.path() + QStringLiteral("/ledger/speed-fingerprints.json"); }
    QByteArray bytes() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(SpeedFingerprintTest, LearnsIntoThreeKeysWithSmoothing)
{
    EXPECT_EQ(Ledger::speedKeys("copy.write", QStringLiteral("U"), "Camera"),
              (QStringList{"copy.write|U|camera", "copy.write|U|any", "copy.write|any|camera"}));
    EXPECT_EQ(Ledger::speedFingerprintsURL(), file());

    // Each step: an observation, then every key's speed and samples. The
    // second is 0.4 × 100 + 0.6 × 180: the new speed weighs 0.4.
    const struct {
        double mbs;
        double expected;
        qint64 samples;
    } steps[] = {{180, 180, 1}, {100, 148, 2}, {10000, 148, 2}, {1.0, 148, 2}};
    for (const auto& s : steps) {
        Ledger::learnSpeed("copy.write", QStringLiteral("U"), "Camera", s.mbs);
        for (const QString& key : Ledger::speedKeys("copy.write", QStringLiteral("U"), "Camera")) {
            const auto table = Ledger::fingerprints();
            ASSERT_TRUE(table.contains(key)) << key.toStdString();
            EXPECT_DOUBLE_EQ(table.at(key).mbs, s.expected) << key.toStdString();
            EXPECT_EQ(table.at(key).samples, s.samples) << key.toStdString();
        }
    }
    // Read back from the file by a fresh process's table.
    Ledger::forgetFingerprints();
    EXPECT_EQ(Ledger::knownSpeed("copy.write", QStringLiteral("U"), "camera"), (std::pair<double, qint64>{148, 2}));
    EXPECT_EQ(Ledger::knownSpeed("copy.write", QStringLiteral("OTHER"), "Camera"), (std::pair<double, qint64>{148, 2}));
    EXPECT_EQ(Ledger::knownSpeed("copy.verify", QStringLiteral("U"), "Camera"), std::nullopt);

    Ledger::learnSpeed("copy.write", std::nullopt, QString(), 100);
    EXPECT_EQ(Ledger::knownSpeed("copy.write", std::nullopt, QString()), (std::pair<double, qint64>{100, 3}));
    Ledger::learnSpeed("copy.write", QStringLiteral("V"), "Audio", 1.01);
    Ledger::learnSpeed("copy.write", QStringLiteral("V"), "Audio", 9999.9);
    EXPECT_EQ(Ledger::knownSpeed("copy.write", QStringLiteral("NEW"), "audio")->second, 2);
}

TEST_F(SpeedFingerprintTest, DamagedFileIsSetAsideAndAFileOutOfReachIsLeftAlone)
{
    QDir().mkpath(dir.path() + QStringLiteral("/ledger"));
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    EXPECT_TRUE(Ledger::fingerprints().empty());
    Ledger::forgetFingerprints();
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not json at all");
    }
    Ledger::learnSpeed("copy", QStringLiteral("U"), "sd", 90);
    const QStringList aside = QDir(dir.path() + QStringLiteral("/ledger")).entryList({"speed-fingerprints.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside.front().size(), QStringLiteral("speed-fingerprints.json.corrupt-").size() + 10);
    EXPECT_EQ(Ledger::knownSpeed("copy", QStringLiteral("U"), "sd"), (std::pair<double, qint64>{90, 1}));
    EXPECT_TRUE(journalLines().contains(QStringLiteral("LEDGER · speed fingerprints unreadable — set aside as %1, starting fresh").arg(aside.front())));

    // A name that exists but cannot be read as a file: nothing is learned and
    // nothing there is touched; the next call tries again.
    Ledger::forgetFingerprints();
    QFile::remove(file());
    ASSERT_TRUE(QDir().mkpath(file()));
    Ledger::learnSpeed("copy", QStringLiteral("U"), "sd", 90);
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_TRUE(QDir(file()).isEmpty());
    EXPECT_TRUE(journalLines().contains(
        QStringLiteral("LEDGER · speed fingerprints unreadable right now — this run's speed not saved, history kept")));
}

// A table nested deeper than any table, or larger than any, is damage: set
// aside like any other, and the table starts again.
TEST_F(SpeedFingerprintTest, ATableNestedDeeperOrLargerThanAnyIsSetAside)
{
    QDir().mkpath(dir.path() + QStringLiteral("/ledger"));
    const QByteArray good = R"({"copy|U|sd":{"mbs":90,"samples":1,"updated":1,"deep":)";
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "larger than any" : "nested deeper than any");
        Ledger::forgetFingerprints();
        for (const QString& old : QDir(dir.path() + QStringLiteral("/ledger")).entryList({"speed-fingerprints.json.corrupt-*"}))
            QFile::remove(dir.path() + QStringLiteral("/ledger/") + old);
        {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(large ? good + "1}}" : good + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}");
        }
        if (large)
            ASSERT_TRUE(QFile::resize(file(), JsonDepth::largestFile + 1));
        EXPECT_TRUE(Ledger::fingerprints().empty());
        EXPECT_EQ(QDir(dir.path() + QStringLiteral("/ledger")).entryList({"speed-fingerprints.json.corrupt-*"}).size(), 1);
    }
}

TEST(VolumeHelpersTest, NothingWithoutAPath)
{
    EXPECT_EQ(Ledger::filesystemName(std::nullopt), QString());
    EXPECT_EQ(Ledger::volumeUUID(std::nullopt), std::nullopt);
    EXPECT_FALSE(Ledger::filesystemName(QStringLiteral("/")).isEmpty());
}
