// Where a run puts the folder bank's folders and the card on a drive, and
// that making them never leaves the drive.
#include "app/words/FolderBankWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Builds the planned folders from a count for each template name, followed by any custom names.
// The result is what bankDelivery expects as its first argument.
std::vector<FolderTemplates::BankEntry> plan(const FolderTemplates::Counts& counts, bool nested = false,
                                             QStringList custom = {})
{
    return FolderTemplates::bankFolders({counts, custom}, nested, std::nullopt);
}

TEST(FolderBankDelivery, TheCardLandsInTheFolderOfItsKind)
{
    // The letter picks among several camera folders: with three cameras, B lands in Camera B. A
    // single camera folder has no letter in its name, so C still lands in Camera. Drone folders
    // are numbered instead, which is why letter A gives Drone 01.
    struct Case {
        FolderTemplates::Counts counts;
        bool nested;
        CardKind kind;
        QString letter;
        QString landing;
    };
    const std::vector<Case> cases{
        {{{"Camera", 3}}, false, CardKind::camera, "B", "Job/Camera B"},
        {{{"Camera", 2}}, false, CardKind::camera, "Q", "Job/Camera A"}, // no third camera: the first
        {{{"Camera", 1}}, false, CardKind::camera, "C", "Job/Camera"},
        {{{"Camera", 2}, {"Drone", 2}}, true, CardKind::drone, "A", "Job/Camera/Drone 01"},
        {{{"Audio_Recorder", 1}}, false, CardKind::audio, "A", "Job/Audio Recorder"},
        {{{"Multitrack_Audio", 1}}, false, CardKind::multitrack, "A", "Job/Multitrack Audio"},
        {{{"Camera", 2}}, false, CardKind::photo, "A", "Job"},    // no folder of its kind: the base
        {{{"Drone", 1}}, false, CardKind::camera, "A", "Job"},
    };
    for (const Case& c : cases) {
        // The base is passed with its closing slash, but a landing has none: a photo card with no
        // folder of its kind gives "Job".
        const BankDelivery d = bankDelivery(plan(c.counts, c.nested), QStringLiteral("Job/"), c.kind, c.letter);
        EXPECT_EQ(d.landing, c.landing) << c.landing.toStdString();
    }
    // With an empty base the names carry no prefix. The custom folder is planned too but does not
    // draw the card away from the folder of its kind.
    const BankDelivery top = bankDelivery(plan({{"Drone", 1}}, false, {"Notes"}), QString(), CardKind::drone, "A");
    EXPECT_EQ(top.folders, QStringList({"Drone", "Notes"}));
    EXPECT_EQ(top.landing, "Drone");
}

TEST(FolderBankDelivery, NothingIsPlannedOrMadeOutsideTheDrive)
{
    // A base that climbs is no base: the folders go to the drive's top.
    const BankDelivery d = bankDelivery(plan({{"Drone", 1}}), QStringLiteral("../Other/"), CardKind::generic, "A");
    EXPECT_EQ(d.folders, QStringList({"Drone"}));
    // With no folder for a generic card the landing falls back to the base. The base was refused,
    // so it is empty, meaning the top of the drive.
    EXPECT_TRUE(d.landing.isEmpty());

    QTemporaryDir dir;
    const QString drive = dir.path() + QStringLiteral("/drive");
    const QString outside = dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(drive));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The path "Job/Drone" looks harmless as text and leaves the drive only through this link, so
    // the text alone cannot reveal it.
    ASSERT_TRUE(QFile::link(outside, drive + QStringLiteral("/Job")));
    QFile plain(drive + QStringLiteral("/Plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    const QStringList failed =
        makeBankFolders(drive, {"Job/Drone", "../Escape", "/abs", "Plain/Drone", "Day 1/Camera A", "Day 1/Camera A"});
    // Four entries fail: the one through the link, the climbing one, the absolute one and the one
    // below a plain file. The repeated "Day 1/Camera A" is no failure, and the refusals before it
    // do not keep it from being made.
    EXPECT_EQ(failed.size(), 4) << failed.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(outside).isEmpty()) << "never made through a link";
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/Escape")));
    EXPECT_TRUE(QFileInfo(drive + QStringLiteral("/Day 1/Camera A")).isDir());
}

} // namespace
