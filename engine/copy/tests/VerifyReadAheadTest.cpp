#include "FaultFileSystem.h"

#include "copy/VerifyReadAhead.h"
#include "foundation/XXH64.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace tolvane;
using tolvane::testing::FaultFileSystem;

namespace {

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

std::shared_future<FileFlush::Outcome> flushOutcome(bool ok)
{
    std::promise<FileFlush::Outcome> p;
    p.set_value({ok, true});
    return p.get_future().share();
}

} // namespace

TEST(VerifyReadAheadTest, ReadsEachCoveredCopyAfterItsFlushAndNeverOneWhoseFlushFailed)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QByteArray good(300000, 'g');
    const QString a = writeFile(dir.path() + "/a.tolv", good);
    const QString b = writeFile(dir.path() + "/b.tolv", "b");
    const QString c = writeFile(dir.path() + "/c-unflushed.tolv", "c");
    const QString d = writeFile(dir.path() + "/d-failing.tolv", QByteArray(5000, 'd'));
    fs.add({FaultFileSystem::Op::read, "d-failing", FaultFileSystem::Kind::error, EIO});

    std::vector<std::optional<VerifyReadAhead::Item>> items(6);
    items[0] = VerifyReadAhead::Item{a, QString(), {}, {}};
    // items[1] left to the verification itself (b).
    items[2] = VerifyReadAhead::Item{c, QString(), flushOutcome(false), {}};
    items[3] = VerifyReadAhead::Item{d, QString(), flushOutcome(true), {}};
    items[4] = VerifyReadAhead::Item{dir.path() + "/gone.tolv", QString(), {}, {}};
    items[5] = VerifyReadAhead::Item{a, QString(), flushOutcome(true), {}};

    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), 3, 2, {});
    EXPECT_FALSE(ahead.covers(1));
    EXPECT_FALSE(ahead.covers(6));

    const auto first = ahead.take(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->end, Publisher::ReadBack::End::complete);
    EXPECT_EQ(first->xxh, XXH64::of(good.constData(), size_t(good.size())));

    EXPECT_FALSE(ahead.take(2).has_value());
    EXPECT_EQ(fs.opens("c-unflushed"), 0);

    const auto failing = ahead.take(3);
    ASSERT_TRUE(failing.has_value());
    EXPECT_EQ(failing->end, Publisher::ReadBack::End::readError);
    EXPECT_EQ(failing->code, EIO);

    const auto gone = ahead.take(4);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->end, Publisher::ReadBack::End::cantOpen);

    const auto again = ahead.take(5);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->xxh, first->xxh);
    // Reading ahead removes nothing: that stays the verification's call.
    EXPECT_TRUE(QFile::exists(d));
}

TEST(VerifyReadAheadTest, AStopBeforeTheReadLeavesTheDecisionToTheVerification)
{
    QTemporaryDir dir;
    FaultFileSystem fs;
    const QString a = writeFile(dir.path() + "/a.tolv", "abc");
    std::vector<std::optional<VerifyReadAhead::Item>> items(3, VerifyReadAhead::Item{a, QString(), {}, {}});
    VerifyReadAhead ahead(fs, HashKind::xxh64, std::move(items), 2, 8, [] { return true; });
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(ahead.take(i).has_value());
    EXPECT_EQ(fs.opens("a.tolv"), 0);
}
