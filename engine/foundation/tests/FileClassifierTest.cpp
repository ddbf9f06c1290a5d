/*
 * Pins down how a path alone is turned into a file role and, for images, into a short kind label,
 * using literal tables of paths and expected results. No file is opened: the paths are text, so
 * card layouts can be tested without a card. The extension sets behind the classifier are checked
 * too, for size, lower case and overlap, because one extension in two sets would make a role
 * ambiguous. A last test compares the application's web addresses with fixed text.
 */
#include "foundation/AppLinks.h"
#include "foundation/FileClassifier.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The path is UTF-8 text and has to go through QString::fromUtf8, since some rows hold letters
// beyond ASCII.
struct RoleCase {
    const char* path;
    FileRole role;
};

TEST(FileClassifier, RolesFromExtensionAndFolderRules)
{
    // The rows come in near pairs that differ in one detail. A JPG turns from image to metadata
    // only with both folder names whole and adjacent, and with a slash before the first:
    // "/XDROOT/THMBNL/a.jpg" is metadata, "XDROOT/THMBNL/a001.jpg" an image. The folder does not
    // override other types, so an MP4 there stays video. A .bin is a sidecar under contents/proxy
    // and otherwise other. In "/card/Day.01/clip" the dot belongs to a folder, so the file has no
    // extension.
    const RoleCase cases[] = {
        {"/Volumes/CARD/XDROOT/THMBNL/A001C001_THMBNL.JPG", FileRole::metadata},
        {"/Volumes/CARD/DCIM/A001C001_THMBNL.JPG", FileRole::image},
        {"/media/card/private/xdroot/thmbnl/a001.jpg", FileRole::metadata},
        {"/media/Caf\u00e9/private/Xdroot/Thmbnl/a001.jpg", FileRole::metadata}, // beyond ASCII
        {"/media/Caf\u00e9/XDROOT/THMBNL-2/a001.jpg", FileRole::image},
        {"/card/PRIVATE/M4ROOT/THMBNL/C0001T01.JPG", FileRole::metadata},
        {"/card/PRIVATE/M4ROOT/THMBNL/C0001.MP4", FileRole::video},
        {"/card/PRIVATE/M4ROOT/THMBNL/C0001M01.XML", FileRole::sidecar},
        // The folder's name whole, at any place and in any case, and nothing
        // that only comes near it.
        {"/XDROOT/THMBNL/a.jpg", FileRole::metadata},
        {"//m4Root/tHmBnL//a.JPG", FileRole::metadata},
        {"/card/XDROOT/XDROOT/THMBNL/a.jpg", FileRole::metadata},
        {"/card/XDROOT/THMBNL-2/a001.jpg", FileRole::image},
        {"/card/XDROOT/THMBNLS/a001.jpg", FileRole::image},
        {"/card/XDROOTS/THMBNL/a001.jpg", FileRole::image},
        {"/card/AXDROOT/THMBNL/a001.jpg", FileRole::image},
        {"/card/M5ROOT/THMBNL/a001.jpg", FileRole::image},
        {"/card/XDROOT/THMBNL.jpg", FileRole::image},
        {"/card/XDROOT_THMBNL/a.jpg", FileRole::image},
        {"XDROOT/THMBNL/a001.jpg", FileRole::image},
        {"/card/Clip.RDC/Contents/Proxy/A001.bin", FileRole::sidecar},
        {"/card/x/contents/proxy/A001.BIN", FileRole::sidecar},
        {"/card/A001.bin", FileRole::other},
        {"/card/CONTENTS/PROXY.bin", FileRole::other},
        {"/card/A001.MXF", FileRole::video},
        {"/card/A001.mxf", FileRole::video},
        {"/card/A001.Mxf", FileRole::video},
        {"/card/PANO.insp", FileRole::video},
        {"/card/ZOOM0001.zax", FileRole::audio},
        {"/card/GIS0001.gis", FileRole::metadata},
        {"/card/A001.srt", FileRole::sidecar},
        {"/card/IMG_0001.CR3", FileRole::image},
        {"/card/IMG_0001.HEIC", FileRole::image},
        {"/card/README", FileRole::other},
        {"/card/archive.tar.gz", FileRole::other},
        {"/card/file.", FileRole::other},
        {"/card/Day.01/clip", FileRole::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileClassifier::classify(QString::fromUtf8(c.path)), c.role) << c.path;
}

TEST(FileClassifier, SetsHaveTheirSizesAndOnlyRawOverlapsImage)
{
    // The sizes are exact, so adding or removing an extension has to change the number here as
    // well.
    EXPECT_EQ(FileClassifier::videoExtensions().size(), 36);
    EXPECT_EQ(FileClassifier::rawImageExtensions().size(), 24);
    EXPECT_EQ(FileClassifier::imageExtensions().size(), 32);
    EXPECT_EQ(FileClassifier::audioExtensions().size(), 11);
    EXPECT_EQ(FileClassifier::sidecarExtensions().size(), 12);
    EXPECT_EQ(FileClassifier::metadataExtensions().size(), 17);
    EXPECT_TRUE(FileClassifier::imageExtensions().contains(FileClassifier::rawImageExtensions()));

    // The raw set is left out because it lies wholly inside the image set; listing it would count
    // its 24 entries twice and break the comparison of totals below.
    const QSet<QString>* sets[] = {&FileClassifier::videoExtensions(), &FileClassifier::imageExtensions(),
                                   &FileClassifier::audioExtensions(), &FileClassifier::sidecarExtensions(),
                                   &FileClassifier::metadataExtensions()};
    // The sizes add up to 36 + 32 + 11 + 12 + 17 = 108. The union reaches 108 only if no extension
    // stands in two sets; one shared entry would make it 107.
    qsizetype total = 0;
    QSet<QString> all;
    for (const auto* set : sets) {
        total += set->size();
        all.unite(*set);
        // Paths arrive in any case, as with .MXF and .Mxf above, while the sets hold the
        // lower-case form alone.
        for (const QString& ext : *set)
            EXPECT_EQ(ext, ext.toLower()) << ext.toStdString();
    }
    EXPECT_EQ(all.size(), total);

    // With 23 keys, each found in the set of 24, exactly one raw extension has no maker.
    EXPECT_EQ(FileClassifier::rawMakers().size(), 23);
    for (auto it = FileClassifier::rawMakers().cbegin(); it != FileClassifier::rawMakers().cend(); ++it)
        EXPECT_TRUE(FileClassifier::rawImageExtensions().contains(it.key())) << it.key().toStdString();
    EXPECT_FALSE(FileClassifier::rawMakers().contains(QStringLiteral("raw")));
}

TEST(FileClassifier, ImageKindWords)
{
    // A raw format with a known maker gives the maker's words and the extension in upper case, so
    // "cr3" ends in "CR3". Without a maker the label is generic, and other images are named by
    // format rather than by extension: hif reads HEIF, tif reads TIFF. A video or a name without
    // an extension gives no value, which differs from an empty label.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"/c/IMG_1.cr3", QStringLiteral("CANON RAW · CR3")},
        {"/c/IMG_1.DNG", QStringLiteral("ADOBE DNG · DNG")},
        {"/c/IMG_1.ori", QStringLiteral("OM SYSTEM RAW · ORI")},
        {"/c/IMG_1.3FR", QStringLiteral("HASSELBLAD RAW · 3FR")},
        {"/c/IMG_1.raw", QStringLiteral("RAW IMAGE")},
        {"/c/IMG_1.hif", QStringLiteral("HEIF IMAGE")},
        {"/c/IMG_1.JPEG", QStringLiteral("JPEG IMAGE")},
        {"/c/IMG_1.png", QStringLiteral("PNG IMAGE")},
        {"/c/IMG_1.tif", QStringLiteral("TIFF IMAGE")},
        {"/c/A001.mov", std::nullopt},
        {"/c/noextension", std::nullopt},
    };
    for (const auto& [path, word] : cases)
        EXPECT_EQ(FileClassifier::imageKindWord(QString::fromUtf8(path)), word) << path;
}

TEST(AppLinks, AddressesShareOneSite)
{
    EXPECT_EQ(AppLinks::website().toString(), QStringLiteral("https://tolvane.app"));
    EXPECT_EQ(AppLinks::privacy().toString(), QStringLiteral("https://tolvane.app/privacy"));
    EXPECT_EQ(AppLinks::support().toString(), QStringLiteral("https://tolvane.app/support"));
    EXPECT_TRUE(AppLinks::website().isValid());
    // Comparing hosts keeps the pages on one site even if the literal texts above are edited
    // separately.
    EXPECT_EQ(AppLinks::privacy().host(), AppLinks::website().host());
    // The constant is a plain C string, so STREQ is needed to compare its characters; EXPECT_EQ
    // would compare pointers.
    EXPECT_STREQ(AppLinks::supportEmail, "support@tolvane.app");
}

} // namespace
