/*
 * Checks how clip paths and file counts turn into a card's headline, label, emblem and kind, and
 * when a folder counts as a camera card. The first two tests fill SourceCard values in memory,
 * pass them to CardProfile::build, and hand the profile together with the same card to
 * CardKinds::decide. Clip paths come from generated card trees on disk or are plain strings with
 * no file behind them. The last test writes small folder trees and gives CameraDetect a lambda
 * that answers whether the volume is removable, so nearly all its results are independent of the
 * machine.
 */
#include "recognition/CameraDetect.h"
#include "recognition/CardKind.h"
#include "recognition/CardProfile.h"

#include "CardFixtures.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// Photos and sound are given as bare counts, so a card can claim 240 photos without one file on
// disk. Fields not set here, such as srtCount and identity, are filled in by the tests that need
// them.
SourceCard cardOf(const QString& name, const QStringList& clipPaths, qint64 images, qint64 audio = 0)
{
    SourceCard card;
    card.name = name;
    for (const QString& p : clipPaths) {
        MediaClip clip;
        // Section -1 is the last part of the path: "/c/DCIM/100MEDIA/A.MP4" gives "A.MP4".
        clip.name = p.section(QLatin1Char('/'), -1);
        clip.sourceURL = p;
        card.clips.push_back(clip);
    }
    card.imageCount = images;
    card.audioCount = audio;
    return card;
}

QStringList videoBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, {"*.MP4", "*.MXF", "*.MTS", "*.mov"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order, so the sort gives the profile the same clip sequence on any
    // file system.
    files.sort();
    return files;
}

// Prints the line for a person and also records it as a test property, which puts it in the gtest
// report.
void show(const char* name, const CardProfile& p, CardKind kind)
{
    const std::string line = (p.actionHeadline + QStringLiteral("  [") + p.typeLabel + QStringLiteral(" / ")
                              + emblemWord(p.emblem) + QStringLiteral(" / ") + CardKinds::raw(kind) + QLatin1Char(']'))
                                 .toStdString();
    std::cout << name << ": " << line << "\n";
    ::testing::Test::RecordProperty(name, line);
}

} // namespace

// The headline, label, emblem and kind of each generated card, as the deck shows them.
TEST(CardHeadlines, GeneratedCards)
{
    ASSERT_TRUE(fx::haveMediaTools());
    QTemporaryDir dir;
    ASSERT_TRUE(fx::buildSonyXdcamCard(dir.filePath("xdcam"), 3, 0));
    ASSERT_TRUE(fx::buildGoProCard(dir.filePath("gopro")));
    ASSERT_TRUE(fx::buildAvchdCard(dir.filePath("avchd"), true));
    ASSERT_TRUE(fx::buildCanonXfCard(dir.filePath("xf")));
    // The headline is compared as UTF-8 because it holds a middle dot and an arrow; the label is
    // plain ASCII.
    struct Case {
        const char* name;
        QStringList clips;
        qint64 images;
        qint64 audio;
        const char* headline;
        const char* label;
        CardProfile::Emblem emblem;
        CardKind kind;
    };
    // Nothing is written at this path, so the one-clip and mixed cases must come out right from
    // names and counts alone.
    const QString plain = dir.filePath("plain/CLIP/A001.mov");
    // Photos stand after the arrow when the clips are unwrapped (12 on the XDCAM card) and before
    // it when everything is copied (5 on the mixed card). The sound and empty rows share headline,
    // label and emblem and differ in kind alone.
    const std::vector<Case> cases{
        {"xdcam+stills", videoBelow(dir.filePath("xdcam")), 12, 0,
         "SONY XDCAM \u00B7 3 CLIPS \u2192 UNWRAP + 12 PHOTOS", "SONY XDCAM", CardProfile::Emblem::cinema, CardKind::camera},
        {"gopro", videoBelow(dir.filePath("gopro")), 0, 0,
         "GOPRO \u00B7 3 CLIPS \u2192 UNWRAP", "GOPRO", CardProfile::Emblem::gopro, CardKind::camera},
        {"avchd", videoBelow(dir.filePath("avchd")), 0, 0,
         "AVCHD CAMCORDER \u00B7 2 CLIPS \u2192 UNWRAP", "AVCHD CAMCORDER", CardProfile::Emblem::avchd, CardKind::camera},
        {"canon-xf", videoBelow(dir.filePath("xf")), 0, 0,
         "CINEMA MXF \u00B7 2 CLIPS \u2192 UNWRAP", "CINEMA MXF", CardProfile::Emblem::cinema, CardKind::camera},
        {"one-clip", {plain}, 0, 0, "VIDEO CARD \u00B7 1 CLIP \u2192 COPY", "VIDEO CARD", CardProfile::Emblem::video, CardKind::camera},
        {"mixed", {plain, plain + "2"}, 5, 0, "MIXED CARD \u00B7 2 CLIPS + 5 PHOTOS \u2192 COPY", "MIXED CARD",
         CardProfile::Emblem::mixed, CardKind::camera},
        {"photos", {}, 240, 0, "PHOTO CARD \u00B7 240 PHOTOS \u2192 COPY", "PHOTO CARD", CardProfile::Emblem::photo, CardKind::photo},
        {"sound", {}, 0, 4, "EMPTY CARD", "EMPTY CARD", CardProfile::Emblem::empty, CardKind::audio},
        {"empty", {}, 0, 0, "EMPTY CARD", "EMPTY CARD", CardProfile::Emblem::empty, CardKind::generic},
    };
    for (const Case& c : cases) {
        const SourceCard card = cardOf(QStringLiteral("CARD"), c.clips, c.images, c.audio);
        const CardProfile p = CardProfile::build(card);
        // The kind needs the card as well as the profile: four sound files leave the profile
        // empty, and the card's audioCount is what sets audio apart from generic.
        const CardKind kind = CardKinds::decide(p, card);
        show(c.name, p, kind);
        EXPECT_EQ(p.actionHeadline, QString::fromUtf8(c.headline)) << c.name;
        EXPECT_EQ(p.typeLabel, QLatin1String(c.label)) << c.name;
        EXPECT_EQ(p.emblem, c.emblem) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        // videoCount is held to the number of files passed in, whereas the headline may count
        // several files of a spanned take as one clip.
        EXPECT_EQ(p.videoCount, c.clips.size()) << c.name;
    }
    // Spanned takes count as takes, plain clips as clips; AVCHD outranks GoPro.
    const QStringList both = videoBelow(dir.filePath("avchd")) + videoBelow(dir.filePath("gopro"));
    EXPECT_EQ(CardProfile::build(cardOf("X", both, 0)).typeLabel, QStringLiteral("AVCHD CAMCORDER"));
    // Clips without a location take no part in the takes.
    SourceCard blind = cardOf("X", {}, 0);
    // The two added clips have neither name nor path. They still count as 2 CLIPS, but with no
    // takes there is nothing to unwrap, so the headline ends in COPY.
    blind.clips.resize(2);
    const CardProfile bp = CardProfile::build(blind);
    EXPECT_TRUE(bp.logicalClips.empty());
    EXPECT_FALSE(bp.hasWrappableVideo);
    EXPECT_EQ(bp.actionHeadline, QStringLiteral("VIDEO CARD \u00B7 2 CLIPS \u2192 COPY"));
}

TEST(CardKinds, DroneOsmoAndWords)
{
    const auto kindOf = [](SourceCard card) { return CardKinds::decide(CardProfile::build(card), card); };
    // The mixed case shows that the name is matched without regard to case. The path itself
    // carries no drone word.
    SourceCard dji = cardOf("Mavic dJi 3", {"/c/DCIM/100MEDIA/A.MP4"}, 0);
    EXPECT_EQ(kindOf(dji), CardKind::drone);
    SourceCard srt = cardOf("X", {"/c/A.MP4"}, 0);
    // One SRT file beside a clip is enough for a drone, even when neither name nor path hints at
    // it.
    srt.srtCount = 1;
    EXPECT_EQ(kindOf(srt), CardKind::drone);
    SourceCard osmo = cardOf("X", {"/c/DJI_0001.MP4"}, 0);
    // OSMO in the identity outranks both the DJI_ file name and the three SRT files, which would
    // otherwise point to a drone.
    osmo.identity = {"OSMO Pocket"};
    osmo.srtCount = 3;
    EXPECT_EQ(kindOf(osmo), CardKind::camera);
    // The name alone decides nothing: without a clip the card stays generic.
    EXPECT_EQ(kindOf(cardOf("DJI", {}, 0)), CardKind::generic);

    // Raw words are matched with their exact case, and "Card" is the word for generic.
    EXPECT_EQ(CardKinds::fromRaw("Camera"), CardKind::camera);
    EXPECT_EQ(CardKinds::fromRaw("camera"), std::nullopt);
    EXPECT_EQ(CardKinds::fromRaw("Card"), CardKind::generic);
    EXPECT_EQ(CardKinds::roleWord(CardKind::multitrack), QStringLiteral("Audio"));
    EXPECT_EQ(CardKinds::roleWord(CardKind::generic), std::nullopt);
    EXPECT_EQ(CardKinds::symbolName(CardKind::drone), QStringLiteral("paperplane.fill"));
    EXPECT_EQ(CardKinds::all().size(), 6u);

    // A missing or unknown setting falls back to together, and lower-case "separate" counts as
    // unknown. "KEEP NAMES SPLIT" is accepted as a setting but is no raw word.
    EXPECT_EQ(ImageHandlings::fromSetting(std::nullopt), ImageHandling::together);
    EXPECT_EQ(ImageHandlings::fromSetting(QStringLiteral("separate")), ImageHandling::together);
    EXPECT_EQ(ImageHandlings::fromSetting(QStringLiteral("SEPARATE")), ImageHandling::separate);
    EXPECT_EQ(ImageHandlings::fromSetting(QStringLiteral("KEEP NAMES SPLIT")), ImageHandling::separate);
    EXPECT_EQ(ImageHandlings::fromRaw("KEEP NAMES SPLIT"), std::nullopt);
}

// A destination is refused when it is a camera card.
TEST(CameraCardTest, RemovableMediaAndCaps)
{
    QTemporaryDir dir;
    // The three possible answers to whether a volume is removable: no, yes, and not known.
    const auto fixed = [](const QString&) -> std::optional<bool> { return false; };
    const auto removable = [](const QString&) -> std::optional<bool> { return true; };
    const auto unknown = [](const QString&) -> std::optional<bool> { return std::nullopt; };
    const auto card = [&](const char* name, const QStringList& files) {
        const QString root = dir.filePath(QLatin1String(name));
        fx::makeFolder(root);
        for (const QString& f : files)
            fx::writeFile(root + QLatin1Char('/') + f);
        return root;
    };
    const QString xd = card("xd", {"XDROOT/x"});
    EXPECT_TRUE(CameraDetect::isCameraCard(xd, std::nullopt, fixed));
    const QString dcim = card("dcim", {"DCIM/100CANON/IMG_0001.JPG"});
    // A DCIM folder alone is too common to refuse a fixed disk. An unknown volume is treated like
    // a fixed one, while XDROOT above decides on any volume.
    EXPECT_FALSE(CameraDetect::isCameraCard(dcim, std::nullopt, fixed));
    EXPECT_TRUE(CameraDetect::isCameraCard(dcim, std::nullopt, removable));
    EXPECT_FALSE(CameraDetect::isCameraCard(dcim, std::nullopt, unknown));
    const QString movie = card("movie", {"clip.mov"});
    EXPECT_TRUE(CameraDetect::isCameraCard(movie, std::nullopt, removable));
    EXPECT_FALSE(CameraDetect::isCameraCard(card("notes", {"notes.txt", "a.xml"}), std::nullopt, removable));
    // The clip lies two folders down, out of reach of the media look; one folder down, as in "few"
    // below, is found.
    EXPECT_FALSE(CameraDetect::isCameraCard(card("deep", {"a/b/clip.mov"}), std::nullopt, removable));
    EXPECT_TRUE(CameraDetect::isCameraCard(card("m4", {"PRIVATE/M4ROOT/CLIP/C0001.MP4"}), std::nullopt, removable));
    // 200 empty folders before the one with the media file: the cap ends the look.
    const QString many = card("many", {"zz/clip.mov"});
    // Padding to three digits gives a000 to a199, so in name order zz comes 201st.
    for (int i = 0; i < 200; ++i)
        fx::makeFolder(many + QStringLiteral("/a%1").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_FALSE(CameraDetect::hasMediaFiles(many));
    EXPECT_TRUE(CameraDetect::hasMediaFiles(card("few", {"zz/clip.mov", "a/x.txt"})));
    // ARRI counts with both flags false. "DCIM card" needs the first flag, and the second one does
    // not replace it.
    EXPECT_TRUE(CameraDetect::judgeCameraCard(QStringLiteral("ARRI"), false, false));
    EXPECT_TRUE(CameraDetect::judgeCameraCard(QStringLiteral("DCIM card"), true, false));
    EXPECT_FALSE(CameraDetect::judgeCameraCard(QStringLiteral("Unknown"), true, false));
    EXPECT_FALSE(CameraDetect::judgeCameraCard(QStringLiteral("DCIM card"), false, true));
    // A temporary folder of this machine is no removable volume.
    EXPECT_FALSE(CameraDetect::isCameraCard(dcim));
}
