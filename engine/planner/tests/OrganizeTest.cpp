/*
 * Plans small made-up cards and checks the path each source file gets on a drive. The fixture
 * writes stub files under a temporary CARD folder, wraps them as survey entries and passes them to
 * organize with a naming model that produces names such as A001_ACME. plannedOf then reads the job
 * and strips the volume path, so expectations are relative to the drive. The audio fixture writes
 * real wave files instead, because take folder names carry the time from the wave header. The jobs
 * are inspected and not run, so no drive folder has to exist.
 */
#include "PlannerSupport.h"

#include "CardFixtures.h"
#include "naming/ShotNumbers.h"
#include "foundation/FileClassifier.h"
#include "planner/NamePreviews.h"

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::plannedOf;
using plannertest::utc;

class OrganizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal check, because every later path is built on this folder.
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("CARD"));
    }
    SurveyEntry entry(const QString& rel, std::optional<QDateTime> date = std::nullopt)
    {
        const QString url = root + u'/' + rel;
        // An existing file is left alone, so a wave written beforehand keeps its header. The size
        // in the entry is 3 either way.
        if (!QFileInfo::exists(url))
            plannertest::writeBytes(url, QByteArray(3, 'x'));
        return {url, rel, FileClassifier::classify(url), 3, date};
    }
    // Both drives of a two-drive test have lane 1 and differ in folder name; their outputs are
    // still told apart by destination id.
    EngineDestination drive(const QString& name) { return plannertest::destination(dir.filePath(name)); }
    // Shortens organize for the common case. By default it plans in organize mode with card
    // folders, no suffix, sidecars under Camera Data and images together. Empty folders and a
    // top-folder map cannot be passed this way, so tests that need them call organize directly.
    CopyJob plan(const std::vector<SurveyEntry>& entries, const std::vector<EngineDestination>& drives,
                 OffloadMode mode = OffloadMode::organize, bool cardFolders = true, const QString& suffix = {},
                 bool xmlBeside = false, ImageHandling images = ImageHandling::together)
    {
        return organize(entries, nullptr, false, drives, *model, mode, images, cardFolders, xmlBeside,
                        QStringLiteral("CARD"), suffix, {}, std::nullopt);
    }

    // Holds the card and the drive paths, and removes everything in it when the test ends.
    QTemporaryDir dir;
    QString root;
    // Built anew with the fixture for each test, so a client or rename switch set in one test does
    // not reach the next.
    plannertest::ModelHolder model;
};

TEST_F(OrganizeTest, CardFolderFollowsTheDriveName)
{
    const std::vector<SurveyEntry> entries{entry("CLIP/C0001.MP4")};
    struct Case {
        const char* drive;
        bool cardFolders;
        const char* expected;
    };
    // The scheme has no client token, so Globex must not show up in any expected path.
    model->setClient(QStringLiteral("Globex"));
    const Case cases[] = {
        // A drive named like the project: no card folder, no scheme words.
        {"ACME", true, "A · Video/A001_ACME.MP4"},
        {"a-c-m-e", true, "A · Video/A001_ACME.MP4"},
        // A drive whose name begins with the scheme (without its date).
        {"ACME day 2", true, "A · Video/A001_ACME.MP4"},
        // An unrelated drive: the card folder holds the scheme words.
        {"SHUTTLE", true, "ACME/A · Video/A001_ACME.MP4"},
        // No card folders and an unrelated drive: the role folders carry them.
        {"SHUTTLE", false, "A · Video · ACME/A001_ACME.MP4"},
    };
    // The drive name is compared without regard to case or hyphens, so a-c-m-e counts as ACME and
    // needs no card folder. The file name carries the project in every case; only the folders
    // change.
    for (const Case& c : cases) {
        const EngineDestination d = drive(QString::fromUtf8(c.drive));
        EXPECT_EQ(plannedOf(plan(entries, {d}, OffloadMode::organize, c.cardFolders), d, "CLIP/C0001.MP4"),
                  QString::fromUtf8(c.expected))
            << c.drive;
    }
    // Only the first drive's name counts.
    const EngineDestination first = drive(QStringLiteral("ACME"));
    const EngineDestination second = drive(QStringLiteral("OTHER"));
    // The layout is decided once and shared: the second drive gets no ACME folder although OTHER
    // does not match the project.
    const CopyJob job = plan(entries, {first, second});
    EXPECT_EQ(plannedOf(job, second, "CLIP/C0001.MP4"), QStringLiteral("A · Video/A001_ACME.MP4"));
}

TEST_F(OrganizeTest, SuffixLandsEverywhereButTheCardFolder)
{
    // One entry for each kind of place: a clip, the clip's sidecar, a file that belongs to no
    // clip, and a sound without a clip.
    const std::vector<SurveyEntry> entries{entry("CLIP/C0001.MP4"), entry("CLIP/C0001M01.XML"),
                                           entry("MISC/info.bin"), entry("A.WAV")};
    const EngineDestination d = drive(QStringLiteral("SHUTTLE"));
    const CopyJob job = plan(entries, {d}, OffloadMode::organize, true, QStringLiteral(" · 2"));
    EXPECT_EQ(plannedOf(job, d, "CLIP/C0001.MP4"), QStringLiteral("ACME/A · Video · 2/A001_ACME.MP4"));
    // The sidecar name is split into C0001 and M01. The clip's new name replaces the first part
    // and the ending is put back, which gives A001_ACMEM01.
    EXPECT_EQ(plannedOf(job, d, "CLIP/C0001M01.XML"), QStringLiteral("ACME/Camera Data/A · ACME · 2/A001_ACMEM01.XML"));
    // A file that belongs to no clip keeps its card path and name below the Camera Data folder.
    EXPECT_EQ(plannedOf(job, d, "MISC/info.bin"), QStringLiteral("ACME/Camera Data/A · ACME · 2/MISC/info.bin"));
    EXPECT_TRUE(plannedOf(job, d, "A.WAV").startsWith(QStringLiteral("ACME/A · Audio · 2/")));
    // The papers go into the card folder itself, given as an absolute path and without the suffix.
    EXPECT_EQ(job.papersRoot.at(d.id), *d.volumeURL + QStringLiteral("/ACME"));
    // Mirror has no role folders, so the suffix lands on the single letter folder above the card's
    // own tree.
    const CopyJob mirror = plan(entries, {d}, OffloadMode::mirror, true, QStringLiteral(" · 2"));
    EXPECT_EQ(plannedOf(mirror, d, "CLIP/C0001.MP4"), QStringLiteral("ACME/A · 2/CLIP/C0001.MP4"));
}

TEST_F(OrganizeTest, CompanionsFollowTheirClip)
{
    const std::vector<SurveyEntry> entries{entry("Clip/C0001.MXF"), entry("Clip/C0001M01.XML"),
                                           entry("Sub/C0001S03.MXF"), entry("Clip/C0001.WAV")};
    const EngineDestination d = drive(QStringLiteral("ACME"));
    const CopyJob apart = plan(entries, {d});
    EXPECT_EQ(plannedOf(apart, d, "Clip/C0001.MXF"), QStringLiteral("A · Video/A001_ACME.MXF"));
    EXPECT_EQ(plannedOf(apart, d, "Clip/C0001M01.XML"), QStringLiteral("Camera Data/A · ACME/A001_ACMEM01.XML"));
    // The proxy sits in another folder than its clip, yet it takes the clip's new name because
    // Sub/C0001S03 is matched to Clip/C0001 regardless of case. It stays in a SUB folder and keeps
    // its S03 ending.
    EXPECT_EQ(plannedOf(apart, d, "Sub/C0001S03.MXF"), QStringLiteral("A · Video/SUB/A001_ACMES03.MXF"));
    // A sound with the same base as a clip beside it goes with the video instead of into an Audio
    // folder.
    EXPECT_EQ(plannedOf(apart, d, "Clip/C0001.WAV"), QStringLiteral("A · Video/A001_ACME.WAV"));
    // The last argument puts XML sidecars next to their clip; names stay the same and only the
    // folder changes.
    const CopyJob beside = plan(entries, {d}, OffloadMode::organize, true, {}, true);
    EXPECT_EQ(plannedOf(beside, d, "Clip/C0001M01.XML"), QStringLiteral("A · Video/A001_ACMEM01.XML"));
}

// Files inside a .RDC folder, or in a reel folder whose name matches the reel in the file name,
// keep their whole relative path. That holds for the sound and metadata files too, which would
// otherwise be renamed or sent to other role folders.
TEST_F(OrganizeTest, CameraTreesStayWhole)
{
    const std::vector<SurveyEntry> entries{entry("RED/A001_C001.RDC/A001_C001_0101AB_001.R3D"),
                                           entry("RED/A001_C001.RDC/A001_C001_0101AB_001.WAV"),
                                           entry("RED/A001_C001.RDC/A001_C001_0101AB.RMD"),
                                           entry("A001R1AB/A001C003_200101_R1AB.mxf"),
                                           entry("A001R1AB/A001C003_200101_R1AB.xml")};
    const EngineDestination d = drive(QStringLiteral("ACME"));
    const CopyJob job = plan(entries, {d});
    for (const auto& e : entries)
        EXPECT_EQ(plannedOf(job, d, e.rel), QStringLiteral("A · Video/") + e.rel);
}

// Order by time gives IMG_0002 (10:00:05) shot 1 and IMG_0001 (10:00:09) shot 2, against their
// file numbers. IMG_0003 has no date and comes last as shot 3. The HEIC and MOV of IMG_0002 share
// shot 1 although they land in different role folders.
TEST_F(OrganizeTest, ShotsFollowCaptureTimeAndLivePhotosShareOne)
{
    const std::vector<SurveyEntry> entries{entry("DCIM/IMG_0002.HEIC", utc(2024, 1, 1, 10, 0, 5)),
                                           entry("DCIM/IMG_0002.MOV", utc(2024, 1, 1, 10, 0, 5)),
                                           entry("DCIM/IMG_0001.JPG", utc(2024, 1, 1, 10, 0, 9)),
                                           entry("DCIM/IMG_0003.MOV")};
    const EngineDestination d = drive(QStringLiteral("ACME"));
    const CopyJob job = plan(entries, {d});
    EXPECT_EQ(plannedOf(job, d, "DCIM/IMG_0002.HEIC"), QStringLiteral("A · Stills/A001_ACME.HEIC"));
    EXPECT_EQ(plannedOf(job, d, "DCIM/IMG_0002.MOV"), QStringLiteral("A · Video/A001_ACME.MOV"));
    EXPECT_EQ(plannedOf(job, d, "DCIM/IMG_0001.JPG"), QStringLiteral("A · Stills/A002_ACME.JPG"));
    EXPECT_EQ(plannedOf(job, d, "DCIM/IMG_0003.MOV"), QStringLiteral("A · Video/A003_ACME.MOV"));
}

TEST_F(OrganizeTest, MirrorTopFolderMapEmptyPlansAndMissingVolumes)
{
    const std::vector<SurveyEntry> entries{entry("DCIM/100/A.JPG")};
    const EngineDestination d = drive(QStringLiteral("ACME"));
    EngineDestination noVolume = drive(QStringLiteral("X"));
    // A destination without a volume is left out of the plan and does not make it fail.
    noVolume.volumeURL.reset();
    const CopyJob mapped = organize(entries, nullptr, true, {d, noVolume}, *model, OffloadMode::mirror,
                                    ImageHandling::together, false, false, QStringLiteral("drop"), {}, {"DCIM/200"},
                                    std::map<QString, QString>{{"DCIM", "D"}});
    // The map replaces the first path step only, so DCIM becomes D and the rest of the path is
    // kept.
    EXPECT_EQ(plannedOf(mapped, d, "DCIM/100/A.JPG"), QStringLiteral("D/100/A.JPG"));
    EXPECT_EQ(mapped.files.front().outputs.size(), 1u);
    // Folders to recreate go through the same map as files: DCIM/200 is planned as D/200, here as
    // an absolute path.
    EXPECT_EQ(mapped.folders.at(d.id), std::vector<QString>{*d.volumeURL + QStringLiteral("/D/200")});
    EXPECT_FALSE(mapped.papersRoot.contains(noVolume.id));

    // A plan without files still names a papers folder for each drive.
    const CopyJob empty = plan({}, {d, drive(QStringLiteral("B"))});
    EXPECT_TRUE(empty.files.empty());
    EXPECT_EQ(empty.papersRoot.size(), 2u);
}

TEST_F(OrganizeTest, NoComponentClimbsOutOfTheDrive)
{
    const std::vector<SurveyEntry> entries{entry("A.MOV")};
    const EngineDestination d = drive(QStringLiteral("SHUTTLE"));
    const CopyJob job = organize(entries, nullptr, true, {d}, *model, OffloadMode::mirror, ImageHandling::together,
                                 false, false, QStringLiteral(".."), {}, {}, std::nullopt);
    const QString out = job.files.front().outputs.at(d.id);
    // The prefix alone proves little, since a path such as SHUTTLE/../A.MOV also starts with the
    // volume. The check on the split parts closes that gap.
    EXPECT_TRUE(out.startsWith(*d.volumeURL + u'/'));
    EXPECT_FALSE(out.split(u'/').contains(QStringLiteral("..")));
}

class AudioPlanTest : public OrganizeTest {
protected:
    SurveyEntry wave(const QString& rel, const fixtures::WaveSpec& spec)
    {
        // The wave has to be written before entry() runs, or entry() would create a three-byte
        // stub in its place. A fatal check is not possible in a function that returns a value.
        EXPECT_TRUE(fixtures::makeWave(root + u'/' + rel, spec));
        return entry(rel);
    }
};

TEST_F(AudioPlanTest, TakesGetFoldersAndTrackEndings)
{
    fixtures::WaveSpec take;
    take.originationTime = "10:15:00";
    fixtures::WaveSpec other;
    other.originationTime = "11:20:30";
    other.dataBytes = 200;
    const std::vector<SurveyEntry> entries{
        wave("SOUND/X.WAV", take), wave("SOUND/x_D.WAV", take), wave("MULTI/a.WAV", other),
        wave("MULTI/b.WAV", other), wave("MULTI/c.WAV", other),
    };
    // The last argument counts the shots already used, so 12 makes the first take shot 13. X.WAV
    // and x_D.WAV form take T01 as main and safety track, and the folder ends in 101500 from
    // 10:15:00. The three MULTI files form T02 as shot 14, with c.WAV as the third track.
    const AudioPlan p = audioPlan(entries, *model, QStringLiteral("AUD/"), {}, 12);
    EXPECT_EQ(p.trackDest.at("SOUND/X.WAV"), QStringLiteral("AUD/A013_ACME_T01_101500/A013_ACME_T01_MAIN.WAV"));
    EXPECT_EQ(p.trackDest.at("SOUND/x_D.WAV"), QStringLiteral("AUD/A013_ACME_T01_101500/A013_ACME_T01_SAFETY.WAV"));
    EXPECT_EQ(p.trackDest.at("MULTI/c.WAV"), QStringLiteral("AUD/A014_ACME_T02_112030/A014_ACME_T02_TR3.WAV"));
    EXPECT_TRUE(p.looseDest.empty());
}

TEST_F(AudioPlanTest, LooseFilesAndClipSounds)
{
    fixtures::WaveSpec spec;
    const std::vector<SurveyEntry> entries{wave("LOOSE.WAV", spec), wave("CLIP/C0001.WAV", spec)};
    // The key has to come from lowerBase, so that the clip's sound is recognised whatever its case
    // and extension.
    QHash<QString, QString> videoNames{{lowerBase(QStringLiteral("CLIP/C0001.WAV")), QStringLiteral("A001_ACME")}};
    const AudioPlan p = audioPlan(entries, *model, QStringLiteral("AUD/"), videoNames, 3);
    // Three shots are used, so the loose file becomes A004. The clip's sound is missing from both
    // maps because its name comes from the video.
    EXPECT_EQ(p.looseDest, (std::map<QString, QString>{{"LOOSE.WAV", "AUD/A004_ACME.WAV"}}));
    EXPECT_TRUE(p.trackDest.empty());
    EXPECT_EQ(audioPlan({}, *model, QStringLiteral("AUD/"), {}, 0), AudioPlan{});

    MediaClip clip;
    clip.name = QStringLiteral("LOOSE.WAV");
    clip.sourceURL = root + QStringLiteral("/LOOSE.WAV");
    // With renaming off there is nothing to preview, so the result is empty. Once it is on, a
    // start of 0 gives shot 1.
    EXPECT_TRUE(plannedAudioNames({clip}, root, *model, 0).isEmpty());
    model->setRenameOn(true);
    EXPECT_EQ(plannedAudioNames({clip}, root, *model, 0).value(clip.id), QStringLiteral("A001_ACME.WAV"));
    EXPECT_EQ(NamePreviews::audioPreviewNames(*model, {clip}, root, 0).value(clip.id),
              QStringLiteral("A001_ACME.WAV"));
    // Asking for the preview also fills the cache kept in the model.
    ASSERT_TRUE(model->audioPrevCache);
}

TEST_F(OrganizeTest, PlannedPreviewNamesAreTheRenamedNames)
{
    // The dates fix the order, which makes C0002 shot 2 and its preview A002_ACME.
    const std::vector<SurveyEntry> entries{entry("CLIP/C0001.MP4", utc(2024, 1, 1)),
                                           entry("CLIP/C0002.MP4", utc(2024, 1, 2))};
    MediaClip inside;
    inside.name = QStringLiteral("C0002.MP4");
    inside.sourceURL = root + QStringLiteral("/CLIP/C0002.MP4");
    // This clip lies outside the card root and matches no entry, so it must be absent from the
    // result and not merely have an empty name.
    MediaClip outside;
    outside.name = QStringLiteral("C0009.MP4");
    outside.sourceURL = dir.filePath(QStringLiteral("elsewhere/C0009.MP4"));
    const auto names = NamePreviews::plannedPreviewNames(*model, {inside, outside}, entries, root,
                                                         ImageHandling::together, false, QStringLiteral("CARD"));
    EXPECT_EQ(names.value(inside.id), QStringLiteral("A002_ACME.MP4"));
    EXPECT_FALSE(names.contains(outside.id));
    // Fatal, because the next line reads through the cache.
    ASSERT_TRUE(model->plannedPrevCache);
    EXPECT_EQ(model->plannedPrevCache->map, names);
}

} // namespace
} // namespace tolvane
