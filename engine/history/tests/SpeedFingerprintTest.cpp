#include "foundation/KeptFile.h"
#include "history/Ledger.h"

#include "LedgerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    // A plain file that exists but cannot be read now (here a link to one
    // whose first byte gives an I/O error): nothing is learned and nothing
    // there is touched; the next call tries again.
    Ledger::forgetFingerprints();
    QFile::remove(file());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), file()));
    Ledger::learnSpeed("copy", QStringLiteral("U"), "sd", 90);
    EXPECT_EQ(QFileInfo(file()).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    EXPECT_TRUE(journalLines().contains(
        QStringLiteral("LEDGER · speed fingerprints unreadable right now — this run's speed not saved, history kept")));

    // A folder in its place is no table: set aside as any kept file is, and
    // the table starts again.
    Ledger::forgetFingerprints();
    QFile::remove(file());
    ASSERT_TRUE(QDir().mkpath(file()));
    Ledger::learnSpeed("copy", QStringLiteral("U"), "sd", 90);
    EXPECT_TRUE(QFileInfo(file() + QStringLiteral(".damaged")).isDir());
    EXPECT_EQ(Ledger::knownSpeed("copy", QStringLiteral("U"), "sd"), (std::pair<double, qint64>{90, 1}));
    EXPECT_TRUE(journalLines().contains(QStringLiteral("LEDGER · speed fingerprints unreadable · speed-fingerprints.json — "
                                                       "set aside as speed-fingerprints.json.damaged · a folder stands in "
                                                       "its place")));
}

// A table nested deeper than any table, or larger than any, is damage: set
// aside, and the table starts again. One that does not decode goes aside as
// a corrupt table; one larger than any is never read, and goes aside as any
// kept file larger than its kind.
TEST_F(SpeedFingerprintTest, ATableNestedDeeperOrLargerThanAnyIsSetAside)
{
    QDir().mkpath(dir.path() + QStringLiteral("/ledger"));
    const QByteArray good = R"({"copy|U|sd":{"mbs":90,"samples":1,"updated":1,"deep":)";
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "larger than any" : "nested deeper than any");
        Ledger::forgetFingerprints();
        for (const QString& old : QDir(dir.path() + QStringLiteral("/ledger")).entryList({"speed-fingerprints.json.*"}))
            QFile::remove(dir.path() + QStringLiteral("/ledger/") + old);
        {
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(large ? good + "1}}" : good + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}");
        }
        if (large)
            ASSERT_TRUE(QFile::resize(file(), KeptFile::largestFile + 1));
        EXPECT_TRUE(Ledger::fingerprints().empty());
        EXPECT_EQ(QDir(dir.path() + QStringLiteral("/ledger")).entryList({"speed-fingerprints.json.corrupt-*"}).size(),
                  large ? 0 : 1);
        EXPECT_EQ(QFileInfo(file() + QStringLiteral(".damaged")).size(), large ? KeptFile::largestFile + 1 : 0);
    }
}

TEST(VolumeHelpersTest, NothingWithoutAPath)
{
    EXPECT_EQ(Ledger::filesystemName(std::nullopt), QString());
    EXPECT_EQ(Ledger::volumeUUID(std::nullopt), std::nullopt);
    EXPECT_FALSE(Ledger::filesystemName(QStringLiteral("/")).isEmpty());
}
