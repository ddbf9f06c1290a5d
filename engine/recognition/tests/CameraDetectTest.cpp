/*
 * Builds small card folders in a temporary directory and checks which camera label detection gives
 * each of them. The fixture turns a list of relative paths into a folder tree and runs detection
 * on it with the second argument false, which leaves make and model unread. Other tests call the
 * name helpers directly, or pass true and compare the make and model found in generated stills.
 * The stills test is skipped when the media tools are absent.
 */
#include "recognition/CameraDetect.h"

#include "CardFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// GoogleTest builds a new fixture for each test, so card names need to differ only within one
// test.
class CameraCards : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a usable folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // A fresh card root holding the given relative paths ("x/" is a folder).
    QString card(const QString& name, const QStringList& entries)
    {
        const QString root = dir.filePath(name);
        fx::makeFolder(root);
        for (const QString& e : entries) {
            // The trailing slash alone picks folder or file. Nested entries such as
            // "CONTENTS/CLIPS001/C001.MXF" rely on writeFile creating the parent folders, since
            // just the root is made above.
            if (e.endsWith(QLatin1Char('/')))
                fx::makeFolder(root + QLatin1Char('/') + e);
            else
                fx::writeFile(root + QLatin1Char('/') + e);
        }
        return root;
    }
    QString label(const QString& name, const QStringList& entries)
    {
        return CameraDetect::detect(card(name, entries), false).label;
    }
    QTemporaryDir dir;
};

} // namespace

// Several cards match two rules, so the order decides: an RDM folder beats DCIM, and XDROOT beats
// BPAV. Others pin what is not enough: PRIVATE without AVCHD, CLIP without VIDEO, or a reel folder
// holding just a .TXT. The raw search has a depth limit: A001.CRM under CLIPS001/a/b is found, but
// one folder deeper the card falls back to "Canon Cinema".
TEST_F(CameraCards, FamilyRulesInOrder)
{
    EXPECT_EQ(label("r1", {"A001_0101XY.RDM/", "DCIM/"}), QStringLiteral("RED"));
    EXPECT_EQ(label("r2", {"rdm/"}), QStringLiteral("RED"));
    EXPECT_EQ(label("x", {"XDROOT/", "BPAV/"}), QStringLiteral("Sony XDCAM"));
    EXPECT_EQ(label("ex", {"BPAV/"}), QStringLiteral("Sony XDCAM EX"));
    EXPECT_EQ(label("avchd", {"PRIVATE/AVCHD/"}), QStringLiteral("AVCHD camcorder"));
    EXPECT_EQ(label("priv", {"PRIVATE/", "DCIM/"}), QStringLiteral("DCIM card"));
    EXPECT_EQ(label("c", {"CONTENTS/CLIPS001/C001.MXF"}), QStringLiteral("Canon Cinema"));
    EXPECT_EQ(label("craw", {"CONTENTS/CLIPS001/a/b/A001.CRM"}), QStringLiteral("Canon Cinema RAW"));
    EXPECT_EQ(label("cdeep", {"CONTENTS/CLIPS001/a/b/c/A001.CRM"}), QStringLiteral("Canon Cinema"));
    EXPECT_EQ(label("p2", {"CLIP/", "VIDEO/"}), QStringLiteral("Panasonic P2"));
    EXPECT_EQ(label("p2no", {"CLIP/"}), QStringLiteral("Unknown"));
    EXPECT_EQ(label("arri", {"A001R1AB/A001C003_200101_R1AB.MXF"}), QStringLiteral("ARRI"));
    EXPECT_EQ(label("arri2", {"A001R1AB/A001C003"}), QStringLiteral("ARRI"));
    EXPECT_EQ(label("arri3", {"A001R1AB/A001C003.TXT"}), QStringLiteral("Unknown"));
    EXPECT_EQ(label("dji", {"DCIM/", "MISC/thm/"}), QStringLiteral("DJI"));
    EXPECT_EQ(label("dji2", {"DCIM/100MEDIA/DJI_0001.JPG"}), QStringLiteral("DJI"));
    EXPECT_EQ(label("empty", {}), QStringLiteral("Unknown"));
    // A missing root gives the same "Unknown" profile as an empty card, even with metadata reading
    // switched on.
    EXPECT_EQ(CameraDetect::detect(dir.filePath("missing"), true), (CameraProfile{QStringLiteral("Unknown"), std::nullopt}));
}

TEST_F(CameraCards, CapsCountEntries)
{
    // The CRM file after 300 other entries is not seen.
    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("CONTENTS/CLIPS001/F%1.MXF").arg(i));
    const QString root = card("late", many);
    fx::writeFile(root + "/CRM/Z.CRM");
    EXPECT_FALSE(CameraDetect::hasCinemaRawFiles(root));

    // DJI_ only inside the ninth DCIM entry is not seen.
    QStringList dcim;
    for (int i = 1; i <= 9; ++i)
        dcim.append(QStringLiteral("DCIM/%1MEDIA/").arg(100 + i));
    const QString nine = card("nine", dcim);
    // Put the DJI file in whichever entry the file system lists ninth.
    QStringList order = QDir(nine + "/DCIM").entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    ASSERT_EQ(order.size(), 9);
    // Writing inside an existing folder adds no entry to DCIM itself, so the order read above
    // still holds. The eight other folders stay empty, which leaves the plain DCIM label.
    fx::writeFile(nine + "/DCIM/" + order.last() + "/DJI_0001.JPG");
    EXPECT_EQ(CameraDetect::detect(nine, false).label, QStringLiteral("DCIM card"));
}

// A reel name is matched whole and in either case. "A001C001" has C where R belongs, "A01R1AB" is
// one digit short, and "A001R1AB1" has one character too many.
TEST(CameraDetectNames, ArriReelNames)
{
    for (const char* yes : {"A001R1AB", "b012r3zz"})
        EXPECT_TRUE(CameraDetect::isArriReelName(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"A001C001", "A01R1AB", "A001R1AB1", ""})
        EXPECT_FALSE(CameraDetect::isArriReelName(QString::fromLatin1(no))) << no;
}

TEST(CameraDetectNames, MakeAndModelJoin)
{
    const auto join = [](const char* make, const char* model) {
        return CameraDetect::joinMakeModel(QString::fromUtf8(make), QString::fromUtf8(model));
    };
    EXPECT_EQ(join("ACME", "ACME X1"), QStringLiteral("ACME X1"));
    // The full make is not a prefix of the model here, so the shared first word is enough to keep
    // ACME from appearing twice.
    EXPECT_EQ(join("ACME CORPORATION", "ACME X1"), QStringLiteral("ACME X1"));
    EXPECT_EQ(join("ACME", "X1"), QStringLiteral("ACME X1"));
    EXPECT_EQ(join("ACME", ""), QStringLiteral("ACME"));
    EXPECT_EQ(join("", "X1"), QStringLiteral("X1"));
    // Two blank parts give no value at all, not an empty string.
    EXPECT_FALSE(join("  ", " "));
}

TEST_F(CameraCards, MakeModelFromStills)
{
    if (!fx::haveMediaTools())
        GTEST_SKIP() << "ffmpeg and exiv2 are needed";
    const QString agree = dir.filePath("agree");
    ASSERT_TRUE(fx::buildStillsCard(agree, 2, QStringLiteral("Canon"), QStringLiteral("Canon EOS R5")));
    auto profile = CameraDetect::detect(agree, true);
    EXPECT_EQ(profile.label, QStringLiteral("DCIM card"));
    // The generic DCIM label does not count as recognized, even though the stills supply a make
    // and model.
    EXPECT_FALSE(profile.isRecognized());
    EXPECT_EQ(profile.makeModel, QStringLiteral("Canon EOS R5"));
    EXPECT_FALSE(CameraDetect::detect(agree, false).makeModel);

    const QString disagree = dir.filePath("disagree");
    // The two stills share a make and differ in model, X1 against X2. The card as a whole then has
    // no answer, while each image can still be read by itself.
    fx::StillSpec one{QStringLiteral("ACME"), QStringLiteral("X1"), {}, {}, {}, {}, {}, {}};
    fx::StillSpec two{QStringLiteral("ACME"), QStringLiteral("X2"), {}, {}, {}, {}, {}, {}};
    ASSERT_TRUE(fx::makeStill(disagree + "/DCIM/A.JPG", one));
    ASSERT_TRUE(fx::makeStill(disagree + "/DCIM/B.JPG", two));
    EXPECT_FALSE(CameraDetect::cardMakeModel(disagree));
    EXPECT_EQ(CameraDetect::imageMakeModel(disagree + "/DCIM/A.JPG"), QStringLiteral("ACME X1"));
}

TEST_F(CameraCards, LinksInsideTheCardAreNotListed)
{
    // A DCIM folder whose first entry links to a folder of drone files
    // elsewhere: the link is not followed, so the card stays a plain DCIM card.
    fx::writeFile(dir.filePath("elsewhere/DJI_0001.JPG"));
    const QString root = card("linked", {"DCIM/"});
    // If the link were followed, DJI_0001.JPG would turn the label into "DJI", as in the dji2 case
    // above.
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("elsewhere"), root + "/DCIM/100MEDIA"));
    EXPECT_EQ(CameraDetect::detect(root, false).label, QStringLiteral("DCIM card"));
    // The root itself may be reached through a link.
    ASSERT_TRUE(fx::makeSymlink(root, dir.filePath("rootlink")));
    EXPECT_EQ(CameraDetect::detect(dir.filePath("rootlink"), false).label, QStringLiteral("DCIM card"));
}
