// The card's unknown-format check: which large files of no known role are
// suspects, which camera housekeeping is left alone, and the line that
// names what was found. ffprobe is a stand-in script that reports a video
// stream for ".r3x" files and an audio stream for ".aux" files.
#include "app/UnknownFormatSentry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

class UnknownFormatSentryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = dir.path() + QStringLiteral("/CARD");
        QDir().mkpath(card);
        probe = dir.path() + QStringLiteral("/ffprobe");
        QFile script(probe);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "for a; do f=$a; done\n"
                     "case \"$*\" in\n"
                     "*codec_type*) case \"$f\" in *.r3x) echo video;; *.aux) echo audio;; esac;;\n"
                     "*format_tags*) printf 'TAG:make=RED\\nTAG:model=KOMODO\\n';;\n"
                     "esac\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A sparse file of the size given, below the card.
    QString file(const QString& rel, qint64 size = UnknownFormatSentry::sizeThreshold)
    {
        const QString path = card + u'/' + rel;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    QTemporaryDir dir;
    QString card;
    QString probe;
};

TEST_F(UnknownFormatSentryTest, OnlyLargeFilesOfNoRoleInWhichVideoOrNothingIsFoundAreSuspects)
{
    struct Case {
        const char* rel;
        qint64 size;
        bool withProbe;
        bool suspect;
    };
    const Case cases[] = {
        {"CLIPS/A001.r3x", UnknownFormatSentry::sizeThreshold, true, true},       // video by ffprobe
        {"CLIPS/A002.r3x", UnknownFormatSentry::sizeThreshold - 1, true, false},  // one byte short
        {"CLIPS/A003.aux", UnknownFormatSentry::sizeThreshold, true, false},      // audio only
        {"CLIPS/A004.MP4", UnknownFormatSentry::sizeThreshold, true, false},      // a known video role
        {"CLIPS/A005.zzz", UnknownFormatSentry::sizeThreshold, true, true},       // nothing read at all
        {"CLIPS/._A006.r3x", UnknownFormatSentry::sizeThreshold, true, false},    // AppleDouble
        {".Trashes/A007.zzz", UnknownFormatSentry::sizeThreshold, true, false},
        {"UPDATE/DATA.BIN", UnknownFormatSentry::sizeThreshold, true, false},
        {"X/UPDATE/DATA.BIN", UnknownFormatSentry::sizeThreshold, true, true},    // one folder deeper
        {"FIRM.bin", UnknownFormatSentry::sizeThreshold, true, false},            // firmware at the root
        {"UTILITY/PACK.123", UnknownFormatSentry::sizeThreshold, true, false},
        {"DCIM/.THUMBNAILS/.THUMBDATA3", UnknownFormatSentry::sizeThreshold, true, false},
        {"ATOMNJV.fw", UnknownFormatSentry::sizeThreshold, true, false},           // a recorder's firmware
        {"ATOMNJV2.fw", UnknownFormatSentry::sizeThreshold, true, true},
        {"AVF_INFO/AVIN0001.zzz", UnknownFormatSentry::sizeThreshold, true, false},
        {"PRIVATE/MEIGROUP/X/FW/VSI001.img", UnknownFormatSentry::sizeThreshold, true, false},
        {"CLIPS/A008.r3x", UnknownFormatSentry::sizeThreshold, false, true},      // no ffprobe: no role is enough
        {"CLIPS/A009.aux", UnknownFormatSentry::sizeThreshold, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const QString path = file(QString::fromLatin1(c.rel), c.size);
        const auto found = UnknownFormatSentry::scan({path}, card, true,
                                                     c.withProbe ? std::optional(probe) : std::nullopt);
        EXPECT_EQ(found.has_value(), c.suspect);
        if (found) {
            ASSERT_EQ(found->candidates.size(), 1u);
            EXPECT_EQ(found->candidates.front().path, path);
            EXPECT_EQ(found->candidates.front().size, c.size);
        }
        QFile::remove(path);
    }
}

TEST_F(UnknownFormatSentryTest, TheLineNamesTheFilesTheirSizeAndTheMakerTheSmallestOneNames)
{
    const QString a = file(QStringLiteral("CLIPS/A001.r3x"), 30'000'000);
    const QString b = file(QStringLiteral("CLIPS/A002.r3x"), 40'000'000);
    const auto withProbe = UnknownFormatSentry::scan({a, b}, card, true, probe);
    ASSERT_TRUE(withProbe);
    EXPECT_EQ(withProbe->idLine, QStringLiteral("2 files · 70 MB · appears to be from: RED KOMODO (per the file's own metadata)"));
    const auto without = UnknownFormatSentry::scan({a}, card, true, std::nullopt);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->idLine, QStringLiteral("1 file · 30 MB · maker unknown — no readable camera metadata"));
    EXPECT_FALSE(UnknownFormatSentry::scan({a, b}, card, false, probe)) << "the check switched off finds nothing";
}

} // namespace
