// A drive pulled before its papers are written: no paper may make the drive's
// own folder, or its folders, on the disk beneath the mount point.

#include "JobFixture.h"
#include "PaperTestSupport.h"

#include "papers/MHLWriter.h"
#include "papers/ManifestPlans.h"
#include "papers/PaperFile.h"
#include "papers/Receipt.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// One fixed UTC instant dates the manifests, the receipt and the history, so no result depends on
// when the tests run.
const QDateTime go(QDate(2025, 3, 14), QTime(9, 0, 5), QTimeZone::utc());

// Drive A is there; drive B's folder is gone, as udisks leaves it once the
// drive is pulled.
struct GoneDrive {
    // Members initialise in declaration order and the two paths below read these folders, so the
    // folders must stay declared first.
    QTemporaryDir a, b;
    QString driveA = a.path() + QStringLiteral("/DRIVE");
    QString driveB = b.path() + QStringLiteral("/DRIVE");
    papertest::TwoDriveJob fx;

    GoneDrive()
    {
        // Drive B's folder is not made, but its parent exists and is empty. That parent stands for
        // the disk beneath the mount point, where a stray folder would show up.
        QDir().mkpath(driveA);
        fx = papertest::makeTwoDriveJob(driveA, driveB, {{QStringLiteral("CLIP/C0001.MXF"), 4096}});
        const QString hash = QStringLiteral("0123456789abcdef");
        // Drive B gets no result, since nothing could be verified there.
        fx.result.files.push_back(papertest::verifiedResult(fx.job.files[0], fx.destA().id, hash));
    }
};

} // namespace

TEST(GoneDrive, PaperFoldersAreMadeOnlyBelowTheDrivesOwnFolder)
{
    GoneDrive g;
    EXPECT_TRUE(PaperFile::makeFolders(fixtures::seatedAt(g.driveA), g.driveA + QStringLiteral("/Day 1/Reports")));
    EXPECT_TRUE(QFileInfo(g.driveA + QStringLiteral("/Day 1/Reports")).isDir());
    // Asking for the drive's own folder succeeds when it is already there, so papers can sit at
    // the drive's top level.
    EXPECT_TRUE(PaperFile::makeFolders(fixtures::seatedAt(g.driveA), g.driveA));

    // The two refusals differ by code: ENOENT when the drive's own folder is missing, ENOTDIR when
    // the wanted path does not lie below that folder.
    const auto gone = PaperFile::makeFolders(fixtures::seatedAt(g.driveB), g.driveB + QStringLiteral("/Day 1"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ENOENT);
    const auto outside = PaperFile::makeFolders(fixtures::seatedAt(g.driveB), g.b.path() + QStringLiteral("/OTHER/x"));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().code, ENOTDIR);
    // Hidden names are listed too, so a leftover dot file or dot folder would also fail this.
    EXPECT_TRUE(QDir(g.b.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(GoneDrive, ManifestReceiptAndHistoryLeaveTheGoneDriveAlone)
{
    GoneDrive g;
    // Planning still gives one plan per drive. The gone drive drops out at writing, where the
    // returned list holds just the paths written.
    const auto plans = ManifestWriter::makePlans(g.fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), {}, {},
                                                 true, go);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(ManifestWriter::write(plans, {}),
              QStringList{g.fx.rootA + QStringLiteral("/Tolvane Manifest.txt")});

    ManifestWriter::ReceiptFacts facts;
    facts.sourceName = QStringLiteral("A001");
    facts.reportName = QStringLiteral("TP-250314-A-A001");
    facts.finishedAt = go;
    EXPECT_EQ(ManifestWriter::writeReceipt(g.fx.job, g.fx.result, facts),
              QStringList{g.fx.rootA + QStringLiteral("/Reports/TP-250314-A-A001 Receipt.txt")});

    // The list needs a usable entry: an empty one is refused anyway, and the check below would
    // then pass without testing the missing drive.
    const std::vector<MHLWriter::Entry> entries{MHLWriter::Entry{
        QStringLiteral("CLIP/C0001.MXF"), 4096, QStringLiteral("0123456789abcdef"), {}, HashKind::xxh64, {}}};
    const MHLWriter::Creator creator{QStringLiteral("Ana"), QStringLiteral("cart"), QStringLiteral("1.0"),
                                     QStringLiteral("7")};
    EXPECT_FALSE(MHLWriter::writeASC(fixtures::seatedAt(g.fx.rootB), g.fx.rootB, entries, QStringLiteral("A001"), go, creator));

    EXPECT_FALSE(QFileInfo::exists(g.driveB));
    EXPECT_TRUE(QDir(g.b.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
