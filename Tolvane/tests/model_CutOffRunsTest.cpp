/*
 * Runs the launch clean-up on real files in a temporary folder and checks what is left on disk,
 * what is counted and what is journalled. A claim file in the registry names the folders a run
 * wrote to, and cleanUpAtLaunch follows it to the unfinished copies there. A folder that a live
 * run also claims is left alone. The claims have to be in place before the clean-up is called.
 */
#include "Fakes.h"
#include "app/shell/CutOffRuns.h"
#include "copy/FileSystem.h"
#include "copy/RunClaims.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using app::CutOffRuns;

namespace {
// A failed ASSERT here returns from put alone, and the calling test goes on. The file closes as
// put returns, so its bytes are written out before the clean-up looks.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Hidden and system entries are listed too, so a leftover of either kind would fail the
// comparison. Sorting makes the order fixed.
QStringList namesIn(const QString& folder) {
    QStringList n = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    n.sort();
    return n;
}
} // namespace

// The quit cut a run off: its claim is still in the registry, unlocked. The
// next launch records it and clears its unfinished copies, and nothing else.
TEST(CutOffRunsTest, TheNextLaunchRecordsTheRunAndClearsOnlyItsUnfinishedCopies) {
    QTemporaryDir tmp;
    const QString registry = tmp.filePath("runs");
    ASSERT_EQ(::mkdir(QFile::encodeName(registry).constData(), 0700), 0);
    const QString cut = tmp.filePath("DRIVE_1/Card_A/DCIM");
    const QString busy = tmp.filePath("DRIVE_2/Card_B");
    put(cut + "/A001.MP4", "verified copy");
    put(cut + "/A002.MP4.tolv", "half a copy");
    put(cut + "/A003.MP4.tolv", "another");
    put(tmp.filePath("elsewhere/keep.tolv"), "not the run's");
    // The link and the folder below carry the temporary suffix but are not regular files. Both
    // must stay, and so must the file the link points to.
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.filePath("elsewhere/keep.tolv")).constData(),
                        QFile::encodeName(cut + "/LINK.MP4.tolv").constData()), 0);
    QDir().mkpath(cut + "/FOLDER.tolv");
    put(busy + "/B001.MP4.tolv", "a live run's copy in progress");
    // A live run (it started before the launch looked; a run that starts
    // clears ended claims itself), then what the cut-off run left.
    auto live = RunClaims::claim(registry, {busy});
    ASSERT_TRUE(live);
    // Written by hand, so no running process holds it. Each path ends in a NUL, and busy is named
    // here as well as in the live claim, which puts the two claims in conflict over that folder.
    put(registry + "/00000000-0000-4000-8000-00000000000A.claim", (cut + QChar(u'\0') + busy + QChar(u'\0')).toUtf8());

    PosixFileSystem fs;
    app::fakes::RecordingJournal journal;
    const auto outcome = CutOffRuns::cleanUpAtLaunch(registry, fs, journal);
    EXPECT_EQ(outcome.runs, 1);
    EXPECT_EQ(outcome.temporaries, 2);
    // "half a copy" is 11 bytes and "another" is 7, which gives the 18 bytes in the journal line.
    EXPECT_EQ(outcome.bytes, 11 + 7);
    EXPECT_EQ(namesIn(cut), QStringList({"A001.MP4", "FOLDER.tolv", "LINK.MP4.tolv"}));
    EXPECT_EQ(namesIn(busy), QStringList({"B001.MP4.tolv"})); // a live run writes there
    EXPECT_TRUE(QFile::exists(tmp.filePath("elsewhere/keep.tolv")));
    ASSERT_EQ(journal.lines.size(), 2);
    EXPECT_TRUE(journal.lines[0].startsWith("LAUNCH \u00b7 a run cut off when Tolvane last stopped"));
    EXPECT_TRUE(journal.lines[0].contains(cut));
    EXPECT_EQ(journal.lines[1], "COPY \u00b7 2 temporaries that ended runs left were removed from " + cut +
                                    " (18 bytes): A002.MP4.tolv, A003.MP4.tolv");
    EXPECT_EQ(CutOffRuns::deckLine(outcome), "LAST RUN WAS CUT OFF \u00b7 UNFINISHED COPIES CLEARED \u00b7 PRESS GO TO CARRY ON");

    // Recorded once: the next launch finds nothing more.
    app::fakes::RecordingJournal again;
    // The live claim is still in scope, so a count of 0 also shows that it isn't taken for a
    // cut-off run.
    const auto second = CutOffRuns::cleanUpAtLaunch(registry, fs, again);
    EXPECT_EQ(second.runs, 0);
    EXPECT_TRUE(again.lines.isEmpty());
    EXPECT_FALSE(CutOffRuns::deckLine(second));
}

// One temporary left: the journal line speaks of it in the singular.
TEST(CutOffRunsTest, OneTemporaryClearedIsToldInTheSingular) {
    QTemporaryDir tmp;
    const QString registry = tmp.filePath("runs");
    ASSERT_EQ(::mkdir(QFile::encodeName(registry).constData(), 0700), 0);
    const QString cut = tmp.filePath("DRIVE_1/Card_A/DCIM");
    put(cut + "/A001.MP4", "verified copy");
    put(cut + "/A002.MP4.tolv", "half a copy");
    // One folder this time, still closed by its NUL.
    put(registry + "/00000000-0000-4000-8000-00000000000B.claim", (cut + QChar(u'\0')).toUtf8());

    PosixFileSystem fs;
    app::fakes::RecordingJournal journal;
    const auto outcome = CutOffRuns::cleanUpAtLaunch(registry, fs, journal);
    EXPECT_EQ(outcome.temporaries, 1);
    EXPECT_EQ(namesIn(cut), QStringList({"A001.MP4"}));
    ASSERT_EQ(journal.lines.size(), 2);
    EXPECT_EQ(journal.lines[1], "COPY \u00b7 1 temporary that an ended run left was removed from " + cut +
                                    " (11 bytes): A002.MP4.tolv");
}
