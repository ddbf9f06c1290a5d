// Recall of a card from the papers an earlier delivery left on a drive.
#include "app/intake/DestinationRecall.h"

#include "foundation/PathText.h"
#include "foundation/XXH64.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(PathText::deletingLastComponent(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString hashOf(const QByteArray& bytes)
{
    return XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
}

QString mhlEntry(const QString& file, qint64 size, const QString& hash)
{
    return QStringLiteral("<hash><file>") + file + QStringLiteral("</file><size>") + QString::number(size)
           + QStringLiteral("</size><xxhash64be>") + hash + QStringLiteral("</xxhash64be></hash>\n");
}

QString mhl(const QString& entries)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"1.1\">\n") + entries
           + QStringLiteral("</hashlist>\n");
}

// A card of ten clips of distinct sizes, and a drive to deliver them to.
class Recall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        card = tmp.path() + QStringLiteral("/CARD");
        drive = tmp.path() + QStringLiteral("/DRIVE");
        QDir().mkpath(drive);
        for (int i = 0; i < 10; ++i) {
            QByteArray b(1000 + i * 37, char('a' + i));
            b[0] = char(i);
            const QString rel = QStringLiteral("DCIM/C%1.MP4").arg(i, 4, 10, QLatin1Char('0'));
            writeBytes(card + u'/' + rel, b);
            clips.push_back({rel, b});
        }
    }

    // Delivers the first `count` clips into folder (below the drive) with an
    // MHL named for card A001 and any extra lines.
    void deliver(const QString& folder, int count, const QString& extra = {})
    {
        QString entries;
        for (int i = 0; i < count; ++i) {
            writeBytes(drive + u'/' + folder + u'/' + clips[i].first, clips[i].second);
            entries += mhlEntry(clips[i].first, clips[i].second.size(), hashOf(clips[i].second).toUpper());
        }
        writeBytes(drive + u'/' + folder + QStringLiteral("/TP-250612-A-A001.mhl"), mhl(entries + extra).toUtf8());
    }

    DestinationRecall::Inputs inputs() const
    {
        DestinationRecall::Inputs in;
        in.drive = drive;
        in.cardToken = QStringLiteral("A001");
        in.cardRoot = card;
        for (const auto& [rel, bytes] : clips)
            in.cardFiles.push_back({rel, bytes.size()});
        in.flag = ScanFlag::make();
        return in;
    }

    QTemporaryDir tmp;
    QString card, drive;
    std::vector<std::pair<QString, QByteArray>> clips;
};

TEST_F(Recall, FindsAPaperAtDepthFiveButNotAtDepthSix)
{
    deliver(QStringLiteral("d1/d2/d3/d4"), 10);
    const auto found = DestinationRecall::read(inputs());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dateToken, QStringLiteral("250612"));
    EXPECT_EQ(found->total, 10);
    EXPECT_EQ(found->missing, 0);
    EXPECT_EQ(found->contentMatched, 10);
    EXPECT_EQ(found->hashChecked, 8); // hashing confirms at most eight
    EXPECT_FALSE(found->hashMismatch);

    QDir(drive).removeRecursively();
    deliver(QStringLiteral("d1/d2/d3/d4/d5"), 10);
    EXPECT_FALSE(DestinationRecall::read(inputs()));
}

TEST_F(Recall, NineOfTenPairedIsPartialEightIsNone)
{
    struct Case {
        int delivered;
        DestinationRecall::Verdict want;
        bool hashed;
    };
    for (const Case c : {Case{9, {DestinationRecall::Verdict::Kind::partial, 1}, true},
                         Case{8, {DestinationRecall::Verdict::Kind::none, 0}, false}}) {
        SCOPED_TRACE(c.delivered);
        QDir(drive).removeRecursively();
        deliver(QStringLiteral("Shoot"), c.delivered);
        const auto r = DestinationRecall::read(inputs());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->contentMatched, c.delivered);
        EXPECT_EQ(r->hashChecked > 0, c.hashed);
        EXPECT_EQ(r->verdict(), c.want);
    }
}

TEST_F(Recall, AChangedCardFileIsAMismatchAndTheVerdictNone)
{
    deliver(QStringLiteral("Shoot"), 10);
    QByteArray changed = clips[0].second; // the smallest file is sampled first
    changed[5] = char(changed[5] ^ 1);
    writeBytes(card + u'/' + clips[0].first, changed);
    const auto r = DestinationRecall::read(inputs());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->hashMismatch);
    EXPECT_EQ(r->hashChecked, 0);
    EXPECT_EQ(r->verdict(), DestinationRecall::Verdict{});
}

// Paths from a paper are joined only safely and looked at with lstat: a
// device, a pipe, a link or a climb out of the delivery folder is counted as
// missing and never opened (opening the pipe would hang this test).
TEST_F(Recall, HostilePaperLinesAreNeverOpened)
{
    QDir().mkpath(drive + QStringLiteral("/Shoot"));
    const QString fifo = drive + QStringLiteral("/Shoot/pipe.MP4");
    ASSERT_EQ(::mkfifo(PathText::native(fifo).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathText::native(drive + QStringLiteral("/Shoot/zero.MP4")).constData()), 0);
    writeBytes(tmp.path() + QStringLiteral("/outside.MP4"), clips[0].second);
    const QString bad = mhlEntry(QStringLiteral("/dev/zero"), 1000, "ab") + mhlEntry(QStringLiteral("pipe.MP4"), 0, "ab")
                        + mhlEntry(QStringLiteral("zero.MP4"), 1000, "ab")
                        + mhlEntry(QStringLiteral("../../outside.MP4"), clips[0].second.size(), "ab")
                        + mhlEntry(QStringLiteral("./DCIM/C0000.MP4"), clips[0].second.size(), "ab");
    deliver(QStringLiteral("Shoot"), 10, bad);
    const auto r = DestinationRecall::read(inputs());
    ASSERT_TRUE(r);
    // The paper reader may already drop the absolute and climbing lines; every
    // line that reaches the recall beyond the ten clips must be refused.
    EXPECT_GE(r->total, 12);
    EXPECT_EQ(r->missing, r->total - 10);
    EXPECT_EQ(r->entries.size(), 10u);
    for (const auto& e : r->entries)
        EXPECT_TRUE(e.path.startsWith(drive + QStringLiteral("/Shoot/DCIM/"))) << qPrintable(e.path);
    EXPECT_EQ(r->refusedLines.size(), r->missing);
    EXPECT_EQ(r->verdict(), DestinationRecall::Verdict{});
}

TEST(RecallRules, SizePairingIsAMultisetAndAllProvenNeedsEveryDrive)
{
    EXPECT_EQ(DestinationRecall::sizeMatchCount({5, 5, 7}, {5, 7, 7}), 2);
    EXPECT_EQ(DestinationRecall::sizeMatchCount({}, {1}), 0);
    DestinationRecall r;
    r.cardCount = r.contentMatched = r.hashChecked = 3;
    r.paperHashes = {QStringLiteral("00")};
    EXPECT_TRUE(DestinationRecall::allProven({r, r}, 2));
    EXPECT_FALSE(DestinationRecall::allProven({r}, 2));
    EXPECT_EQ(r.verdict(), DestinationRecall::Verdict{}); // from papers alone, never whole
    r.driveRead = true;
    EXPECT_EQ(r.verdict().kind, DestinationRecall::Verdict::Kind::whole);
}

} // namespace
