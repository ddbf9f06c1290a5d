#include "foundation/KeptFile.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::fixtures;

namespace {

const KeptFile::Kind kind{QStringLiteral("TEST"), QStringLiteral("record")};

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A kept file is taken only as a plain file no larger than its bound, read
// through a link. Whatever else stands at its name (a pipe, a folder, a link
// that never reaches a file, a file past its bound) is refused without being
// waited on, set aside as "<name>.damaged" and said; nothing there is no
// refusal at all.
TEST(KeptFile, IsTakenOnlyAsAPlainFileWithinItsBoundAndAnythingElseIsSetAside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString elsewhere = dir.filePath(QStringLiteral("dotfiles/record.json"));
    ASSERT_TRUE(writeFile(elsewhere, "{\"a\":1}"));
    ASSERT_TRUE(makeFifo(dir.filePath(QStringLiteral("dotfiles/pipe"))));
    struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        qint64 largest;
        std::optional<QByteArray> taken;
        QString refused; // empty: nothing refused
    } cases[] = {
        {"a plain file at its bound", [](const QString& p) { return writeFile(p, "{\"a\":1}"); }, 7,
         QByteArray("{\"a\":1}"), {}},
        {"a plain file past its bound", [](const QString& p) { return writeFile(p, "{\"a\":1}"); }, 6, std::nullopt,
         QStringLiteral("larger than any record")},
        {"a link to a plain file", [&](const QString& p) { return makeSymlink(elsewhere, p); }, 1 << 20,
         QByteArray("{\"a\":1}"), {}},
        {"a pipe", [](const QString& p) { return makeFifo(p); }, 1 << 20, std::nullopt,
         QStringLiteral("a pipe stands in its place")},
        {"a link to a pipe", [&](const QString& p) { return makeSymlink(dir.filePath(QStringLiteral("dotfiles/pipe")), p); },
         1 << 20, std::nullopt, QStringLiteral("a pipe stands in its place")},
        {"a device", [](const QString& p) { return makeSymlink(QStringLiteral("/dev/zero"), p); }, 1 << 20,
         std::nullopt, QStringLiteral("a device stands in its place")},
        {"a folder", [](const QString& p) { return makeFolder(p); }, 1 << 20, std::nullopt,
         QStringLiteral("a folder stands in its place")},
        {"a link to itself", [](const QString& p) { return makeSymlink(p, p); }, 1 << 20, std::nullopt,
         QStringLiteral("its link never reaches a file")},
        {"nothing", [](const QString&) { return true; }, 1 << 20, std::nullopt, {}},
        {"a link to nothing yet", [&](const QString& p) { return makeSymlink(dir.filePath(QStringLiteral("none")), p); },
         1 << 20, std::nullopt, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("kept-%1.json").arg(++n));
        ASSERT_TRUE(c.make(path));
        QStringList said;
        const KeptFile::Read read =
            KeptFile::read(path, kind, c.largest, [&](const QString& line) { said << line; });
        EXPECT_EQ(read.bytes, c.taken);
        EXPECT_EQ(read.refused, c.refused);
        EXPECT_FALSE(read.leftInPlace);
        const QString name = QFileInfo(path).fileName();
        if (c.refused.isEmpty()) {
            EXPECT_FALSE(read.aside);
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
            continue;
        }
        EXPECT_EQ(read.aside, path + QStringLiteral(".damaged"));
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path + QStringLiteral(".damaged")).exists()
                    || QFileInfo(path + QStringLiteral(".damaged")).isSymLink());
        EXPECT_EQ(said, QStringList{QStringLiteral("TEST unreadable · ") + name + QStringLiteral(" — set aside as ") + name
                                    + QStringLiteral(".damaged · ") + c.refused});
    }
    // What a link led to is never moved or touched.
    EXPECT_EQ(bytesOf(elsewhere), QByteArray("{\"a\":1}"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dotfiles/pipe"))).exists());
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/zero")).exists());
}

// A plain file that cannot be read now is left where it is, said, and
// marked so the caller writes nothing over it.
TEST(KeptFile, APlainFileThatCannotBeReadNowIsLeftInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.json"));
    // Its first byte gives an I/O error, whoever reads it.
    ASSERT_TRUE(makeSymlink(QStringLiteral("/proc/self/mem"), path));
    QStringList said;
    const KeptFile::Read read = KeptFile::read(path, kind, 1 << 20, [&](const QString& line) { said << line; });
    EXPECT_FALSE(read.bytes);
    EXPECT_TRUE(read.leftInPlace);
    EXPECT_FALSE(read.aside);
    EXPECT_TRUE(read.refused.startsWith(QStringLiteral("it cannot be read: "))) << read.refused.toStdString();
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("TEST unreadable · kept.json — left in place · it cannot be read: ")));
}

// A write lands where the kept file's links lead, replacing that file
// atomically and keeping every link on the way; a link to nothing yet makes
// the file it names.
TEST(KeptFile, AWriteReplacesWhatItsLinkLeadsToAndKeepsTheLink)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("dotfiles/kept.json"));
    ASSERT_TRUE(writeFile(target, "old"));
    const QString hop = dir.filePath(QStringLiteral("hop.json"));
    ASSERT_TRUE(makeSymlink(QStringLiteral("dotfiles/kept.json"), hop)); // relative, read from its folder
    const QString path = dir.filePath(QStringLiteral("config/kept.json"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(makeSymlink(hop, path));
    EXPECT_EQ(KeptFile::target(path), target);
    const ino_t before = inodeOf(target);
    ASSERT_TRUE(KeptFile::write(path, "new"));
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), hop);
    EXPECT_TRUE(QFileInfo(hop).isSymLink());
    EXPECT_EQ(bytesOf(target), QByteArray("new"));
    EXPECT_NE(inodeOf(target), before); // replaced whole, never written in place
    EXPECT_EQ(KeptFile::read(path, kind).bytes, QByteArray("new"));

    const QString dangling = dir.filePath(QStringLiteral("config/later.json"));
    ASSERT_TRUE(makeSymlink(dir.filePath(QStringLiteral("dotfiles/later.json")), dangling));
    ASSERT_TRUE(KeptFile::write(dangling, "made"));
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("dotfiles/later.json"))), QByteArray("made"));

    const QString loop = dir.filePath(QStringLiteral("config/loop.json"));
    ASSERT_TRUE(makeSymlink(loop, loop));
    EXPECT_FALSE(KeptFile::write(loop, "never"));
    EXPECT_TRUE(QFileInfo(loop).isSymLink());
}
