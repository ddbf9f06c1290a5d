#include "recognition/FFmpegTools.h"
#include "recognition/FFprobe.h"

#include "CardFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    if (!fx::writeFile(path, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(FFprobeArguments, OnlyLocalFilesByAbsolutePath)
{
    const QStringList args = FFprobe::arguments(QStringLiteral("/card/CLIP/../CLIP/-i http:x.mov"));
    const qsizetype at = args.indexOf(QStringLiteral("-protocol_whitelist"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(args.at(at + 1), QStringLiteral("file"));
    EXPECT_EQ(args.last(), QStringLiteral("file:/card/CLIP/-i http:x.mov"));
    EXPECT_TRUE(FFprobe::arguments(QStringLiteral("rel.mov")).last().startsWith(QStringLiteral("file:/")));
}

TEST(FFmpegToolsLocate, BothProgramsAreNeeded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeScript(dir.filePath("ffmpeg"), "exit 0\n"));
    EXPECT_FALSE(FFmpegTools::locateIn(dir.path()));
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe.bin"), "exit 0\n"));
    EXPECT_FALSE(FFmpegTools::locateIn(dir.path()));
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe"), "exit 0\n"));
    EXPECT_EQ(FFmpegTools::locateIn(dir.path()),
              (FFmpegPrograms{dir.filePath("ffmpeg"), dir.filePath("ffprobe")}));
}

TEST(FFprobeRun, HungProbeIsKilledAtItsTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe"), "exec sleep 30\n"));
    FFprobeLimits limits;
    limits.timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("ffprobe"), dir.filePath("x.mov"), limits));

    FFprobeLimits stopped;
    stopped.shouldStop = [] { return true; };
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("ffprobe"), dir.filePath("x.mov"), stopped));
}

TEST(FFprobeRun, ParsesAnObjectOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeScript(dir.filePath("good"), "echo '{\"format\":{\"tags\":{\"Make\":\"ACME\"}}}'\n"));
    ASSERT_TRUE(writeScript(dir.filePath("array"), "echo '[1,2]'\n"));
    ASSERT_TRUE(writeScript(dir.filePath("fails"), "echo '{}'; exit 1\n"));
    auto good = FFprobe::probeJSON(dir.filePath("good"), dir.filePath("x.mov"));
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)["format"]["tags"]["Make"], "ACME");
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("array"), dir.filePath("x.mov")));
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("fails"), dir.filePath("x.mov")));
}
