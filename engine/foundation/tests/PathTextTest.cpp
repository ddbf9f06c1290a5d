/*
 * Pins down how paths are split, joined and cleaned as text, and how a relative path is joined to
 * a root without leaving it. The PathText tests compare strings alone and need no files. The
 * SafeJoin tests build a real folder tree with symbolic links in SetUp, because the answer there
 * depends on where the links lead.
 */
#include "foundation/PathText.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace tolvane;

namespace {
// One path and the parts expected of it. The extension is held without its dot, and an empty
// string stands for no extension.
struct PathCase {
    const char* path;
    const char* last;
    const char* extension;
    const char* withoutExtension;
    const char* parent;
};
} // namespace

TEST(PathText, ComponentTable)
{
    // A trailing slash does not count, so "/a/b/c.mov/" splits just like "/a/b/c.mov". A dot makes
    // an extension only with text on both sides of it within the last component: ".hidden" and
    // "file." have none and come back whole, and the dot in "/a.b/file" belongs to the folder. The
    // root is its own last component and its own parent, while a bare name has an empty parent.
    const PathCase cases[] = {
        {"/a/b/c.mov", "c.mov", "mov", "/a/b/c", "/a/b"},
        {"/a/b/c.mov/", "c.mov", "mov", "/a/b/c", "/a/b"},
        {"/a/.hidden", ".hidden", "", "/a/.hidden", "/a"},
        {"/a/.hidden.txt", ".hidden.txt", "txt", "/a/.hidden", "/a"},
        {"/DCIM/Day.01", "Day.01", "01", "/DCIM/Day", "/DCIM"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", ""},
        {"/a/file.", "file.", "", "/a/file.", "/a"},
        {"/a.b/file", "file", "", "/a.b/file", "/a.b"},
        {"/a", "a", "", "/a", "/"},
        {"/", "/", "", "/", "/"},
        {"a/b", "b", "", "a/b", "a"},
        {"a", "a", "", "a", ""},
        {"", "", "", "", ""},
    };
    for (const PathCase& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(PathText::lastComponent(path), QString::fromUtf8(c.last)) << c.path;
        EXPECT_EQ(PathText::extension(path), QString::fromUtf8(c.extension)) << c.path;
        // The dot comes only with an extension: "mov" gives ".mov", but no extension gives an
        // empty string, not a lone dot.
        EXPECT_EQ(PathText::dottedExtension(path), *c.extension ? u'.' + QString::fromUtf8(c.extension) : QString())
            << c.path;
        EXPECT_EQ(PathText::deletingExtension(path), QString::fromUtf8(c.withoutExtension)) << c.path;
        EXPECT_EQ(PathText::deletingLastComponent(path), QString::fromUtf8(c.parent)) << c.path;
        // The views read the same text in place, and point into the path.
        const QStringView views[] = {PathText::extensionView(path), PathText::dottedExtensionView(path),
                                     PathText::deletingExtensionView(path)};
        EXPECT_EQ(views[0], PathText::extension(path)) << c.path;
        EXPECT_EQ(views[1], PathText::dottedExtension(path)) << c.path;
        EXPECT_EQ(views[2], PathText::deletingExtension(path)) << c.path;
        // The views own no text, so they hold only while path lives and is unchanged. An empty
        // view is let off the range check because it need not point anywhere.
        for (const QStringView view : views)
            EXPECT_TRUE(view.isEmpty() || (view.data() >= path.data() && view.data() + view.size() <= path.data() + path.size()))
                << c.path;
    }
}

TEST(PathText, AppendingAndStandardized)
{
    // Exactly one slash stands between the two parts, whichever of them brought it. An empty base
    // adds none, so a relative name stays relative.
    EXPECT_EQ(PathText::appending(QStringLiteral("/a"), QStringLiteral("b")), QStringLiteral("/a/b"));
    EXPECT_EQ(PathText::appending(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
    EXPECT_EQ(PathText::appending(QStringLiteral("/"), QStringLiteral("/b")), QStringLiteral("/b"));
    EXPECT_EQ(PathText::appending(QString(), QStringLiteral("b")), QStringLiteral("b"));

    // Each ".." cancels the component before it. In "a/../../b" the first removes "a" and the
    // second has nothing left to remove, so it stays and gives "../b". At the root it is dropped
    // instead, as in "/../a". A relative path that cancels out fully becomes ".", not an empty
    // string.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/../a", "/a"}, {"/a/..", "/"},
        {"a/../../b", "../b"},    {"./a/", "a"},         {"a/..", "."},   {"//", "/"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PathText::standardized(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(PathText, SafeComponents)
{
    EXPECT_TRUE(PathText::isSafeComponent(QStringLiteral("C0001.MP4")));
    // Only one or two dots have a special meaning to the file system; three are an ordinary name.
    EXPECT_TRUE(PathText::isSafeComponent(QStringLiteral("...")));
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("a") + QChar(u'\0')})
        EXPECT_FALSE(PathText::isSafeComponent(bad)) << bad.toStdString();
}

class SafeJoin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid() && outside.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("DCIM/100CANON")));
        link(outside.path(), QStringLiteral("escape"));
        link(QStringLiteral("DCIM"), QStringLiteral("inner"));
        // A relative link is followed from the folder that holds it, here DCIM. The first ".."
        // reaches root and the second the folder above it, where the other temporary folder lies
        // beside root.
        link(QStringLiteral("../../") + QFileInfo(outside.path()).fileName(), QStringLiteral("DCIM/up"));
        link(QStringLiteral("/nowhere/at/all"), QStringLiteral("dangling"));
    }
    // The target is stored as plain text and is not checked, so it may be relative or lead
    // nowhere; the name is taken below root. An ASSERT leaves only this helper, not the test.
    void link(const QString& target, const QString& name)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(root.path() + QLatin1Char('/') + name).constData()),
                  0);
    }
    QTemporaryDir root;
    QTemporaryDir outside;
};

TEST_F(SafeJoin, AcceptsPathsInside)
{
    // The target need not exist yet, and a link is accepted as long as it stays inside root.
    // "..hidden" merely begins with two dots and is a normal name.
    for (const QString& rel : {QStringLiteral("DCIM/100CANON/IMG_0001.CR3"), QStringLiteral("new/folder/file"),
                               QStringLiteral("inner/100CANON"), QStringLiteral("..hidden")}) {
        const Result<QString> joined = PathText::safeJoin(root.path(), rel);
        ASSERT_TRUE(joined.has_value()) << rel.toStdString() << ": " << joined.error().message.toStdString();
        // The path comes back as joined, not resolved: "inner" stays in it and is not replaced by
        // DCIM.
        EXPECT_EQ(*joined, root.path() + QLatin1Char('/') + rel);
    }
}

TEST_F(SafeJoin, RefusesEscapes)
{
    // The entries down to the NUL are refused for their text alone, even "./a" and "a//b", which
    // would stay inside once cleaned. The rest look harmless as text and are refused for where
    // their links lead; "inner/up" takes two links to get out, and "dangling" names a target that
    // does not exist.
    const QString refused[] = {
        QStringLiteral("/etc/passwd"),
        QStringLiteral("../x"),
        QStringLiteral("a/../../x"),
        QStringLiteral("./a"),
        QStringLiteral("a//b"),
        QStringLiteral("a/"),
        QString(),
        QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
        QStringLiteral("escape"),
        QStringLiteral("escape/file"),
        QStringLiteral("DCIM/up/file"),
        QStringLiteral("inner/up"),
        QStringLiteral("dangling"),
    };
    for (const QString& rel : refused) {
        const Result<QString> joined = PathText::safeJoin(root.path(), rel);
        EXPECT_FALSE(joined.has_value()) << rel.toStdString();
        if (!joined) {
            EXPECT_FALSE(joined.error().message.isEmpty());
        }
    }
}

TEST_F(SafeJoin, ResolvingSymlinks)
{
    // The expected text is made canonical because the temporary folder may itself be reached
    // through a link.
    const QString realOutside = QFileInfo(outside.path()).canonicalFilePath();
    EXPECT_EQ(PathText::resolvingSymlinks(root.path() + QStringLiteral("/escape/not/yet")),
              realOutside + QStringLiteral("/not/yet"));
    EXPECT_EQ(PathText::resolvingSymlinks(root.path() + QStringLiteral("/DCIM/up")), realOutside);
    // A link is followed even when its target is missing, and what remains of the path is added to
    // that target.
    EXPECT_EQ(PathText::resolvingSymlinks(root.path() + QStringLiteral("/dangling/x")), QStringLiteral("/nowhere/at/all/x"));
}

TEST(PathText, NativeRoundTrip)
{
    const QString name = QString::fromUtf8("/tmp/\u00c9t\u00e9 \xF0\x9F\x93\xB7.mov");
    // The accented letters stay single composed characters in UTF-8, and the last symbol, a
    // surrogate pair in QString, becomes one four-byte sequence.
    EXPECT_EQ(PathText::native(name), QByteArray("/tmp/\xC3\x89t\xC3\xA9 \xF0\x9F\x93\xB7.mov"));
    EXPECT_EQ(PathText::fromNative(PathText::native(name)), name);
}
