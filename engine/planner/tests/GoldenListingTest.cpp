#include "PlannerSupport.h"

#include "CardFixtures.h"
#include "foundation/PathText.h"

#include <QDirIterator>
#include <QTextStream>

#include <cstdlib>

// Golden listings: where every file of a handful of generated cards lands in
// each layout, as text a person can read and review. The expected listings
// live in tests/data/golden/. After an intended change of the layout, rewrite
// them with
//     TOLVANE_UPDATE_GOLDEN=1 TolvanePlannerTests --gtest_filter='GoldenListing*'
// and read the diff before committing it.
//
// Generated files carry the moment they were made as their creation date,
// which a test cannot set. So that shot numbers never depend on which second
// a file happened to be written in, every file gets one fixed modification
// time and the listing plans with that date.

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::Card;
using plannertest::Mode;
using plannertest::modes;

const QDateTime fixedTime = plannertest::utc(2024, 1, 5, 10, 0, 0);

const Card cards[] = {
    {"XDCAM", [](const QString& root, const QString&) { return fixtures::buildXdcamCard(root, 3); }},
    {"STILLS", [](const QString& root, const QString&) { return fixtures::buildStillsCard(root, 3); }},
    {"SOUND", [](const QString& root, const QString&) { return fixtures::buildSoundCard(root); }},
    {"ARRI", [](const QString& root, const QString&) { return fixtures::buildArriCard(root, 2); }},
    {"CLUTTER",
     [](const QString& root, const QString& scratch) { return fixtures::buildClutterCard(root, scratch + "/outside"); }},
};


void fixTimes(const QString& root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isFile())
            plannertest::setModified(path, fixedTime);
    }
}

QString listingOf(const QString& cardName, const Mode& mode, const QString& root, const EngineDestination& drive,
                  const RenamerModel& model)
{
    const bool mirror = mode.mode == OffloadMode::mirror;
    Survey surveyed = survey(root, true, mirror);
    for (SurveyEntry& entry : surveyed.entries)
        entry.date = fixedTime;
    const QStringList clones = mirror ? clonePlan(root, surveyed.entries, true) : QStringList();
    const CopyJob job = organize(surveyed.entries, nullptr, false, {drive}, model, mode.mode, mode.images, true, false,
                                 cardName, QString(), clones, std::nullopt);
    const QString volume = *drive.volumeURL + u'/';

    QString text;
    QTextStream out(&text);
    out << "# " << cardName << " · " << mode.name << " · drive " << PathText::lastComponent(*drive.volumeURL)
        << "\n";
    out << "# papers: " << job.papersRoot.at(drive.id).mid(volume.size()) << "\n";
    for (const PlannedFile& file : job.files)
        out << file.original << " -> " << file.outputs.at(drive.id).mid(volume.size()) << "\n";
    if (const auto folders = job.folders.find(drive.id); folders != job.folders.end()) {
        out << "# folders to create\n";
        for (const QString& folder : folders->second)
            out << folder.mid(volume.size()) << "\n";
    }
    if (!surveyed.census.excluded.empty()) {
        out << "# left out\n";
        for (const auto& excluded : surveyed.census.excluded)
            out << excluded.rel << " | " << excluded.reason << "\n";
    }
    out.flush();
    return text;
}

TEST(GoldenListing, GeneratedCardsInEveryLayout)
{
    if (!fixtures::haveMediaTools())
        GTEST_SKIP() << "ffmpeg and exiv2 are needed to build the cards";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    plannertest::ModelHolder model;
    const EngineDestination drive = plannertest::destination(dir.filePath(QStringLiteral("SHUTTLE")));
    const bool update = qEnvironmentVariableIsSet("TOLVANE_UPDATE_GOLDEN");
    const QString goldenDir = QStringLiteral(TOLVANE_TEST_DATA) + QStringLiteral("/golden");
    if (update)
        QDir().mkpath(goldenDir);

    for (const Card& card : cards) {
        const QString cardName = QString::fromUtf8(card.name);
        const QString root = dir.filePath(QStringLiteral("cards/") + cardName);
        ASSERT_TRUE(card.build(root, dir.path())) << card.name;
        fixTimes(root);
        for (const Mode& mode : modes) {
            const QString listing = listingOf(cardName, mode, root, drive, *model);
            const QString file = goldenDir + u'/' + cardName + u'-' + QString::fromUtf8(mode.name) + ".txt";
            if (update) {
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(listing.toUtf8());
                continue;
            }
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString() << " is missing";
            EXPECT_EQ(QString::fromUtf8(f.readAll()).toStdString(), listing.toStdString()) << file.toStdString();
        }
    }
}

} // namespace
} // namespace tolvane
