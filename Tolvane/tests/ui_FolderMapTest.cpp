// Make Map in the folder-map window, as a person uses it: names typed into
// its fields as long as the fields take them, and a link standing where one
// of the map's folders goes.
#include "app/base/DeckState.h"
#include "foundation/UserDefaults.h"
#include "ui/FolderMapWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane;

namespace {

class FolderMapTest : public ::testing::Test {
protected:
    // Text as the keyboard's input method hands it to a field, any script.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_TRUE(field);
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(field, &typed);
    }
    // The window on the chosen location, the names typed into its fields,
    // MAKE MAP pressed and its build waited for.
    QString make(const QString& client, const QString& project, bool nested)
    {
        ui::FolderMapWindow map(defaults, deck, {QString(), QString(), QStringLiteral("2026-03-04")},
                                [this] { return jobs.path(); });
        map.reveal = [](const QString&) {};
        if (!nested)
            map.setNested(false);
        type(map.findChild<QLineEdit*>(QStringLiteral("client")), client);
        type(map.findChild<QLineEdit*>(QStringLiteral("project")), project);
        QTest::mouseClick(map.findChild<QAbstractButton*>(QStringLiteral("makeMap")), Qt::LeftButton);
        map.waitForBuild();
        return map.note();
    }
    // Every folder below the location, by its path below it, links not followed.
    QStringList foldersBelow(const QString& folder) const
    {
        QStringList out;
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(folder).relativeFilePath(it.next());
        return out;
    }

    QTemporaryDir dir;
    QTemporaryDir jobs;
    UserDefaults defaults{dir.path() + QStringLiteral("/defaults.json")};
    app::DeckState deck;
};

// The fields take a name of any length; each folder name is cut to what a
// file system takes (255 bytes of UTF-8) at a whole character, and every
// folder of the map is made.
TEST_F(FolderMapTest, NamesAsLongAsTheFieldsTakeMakeEveryFolderOfTheMap)
{
    const QString cjk = QString(90, QChar(0x6F22));   // 270 bytes
    const QString accents = QString(120, QChar(0xE9)); // 240 bytes
    struct Case {
        const char* what;
        QString client;
        QString project;
        bool nested;
    };
    for (const Case& c : {Case{"CJK project, nested", QString(), cjk, true},
                          Case{"accented project, flat", QString(), accents, false},
                          Case{"accented client, CJK project", accents, cjk, true}}) {
        SCOPED_TRACE(c.what);
        QDir(jobs.path()).removeRecursively();
        QDir().mkpath(jobs.path());
        const QString note = make(c.client, c.project, c.nested);
        EXPECT_TRUE(note.startsWith(QStringLiteral("✓ "))) << note.toStdString();
        const QStringList folders = foldersBelow(jobs.path());
        // The Wedding template's 35 folders (and six section folders when
        // nested) below the project folder, and the client's folder.
        EXPECT_EQ(folders.size(), (c.nested ? 41 : 35) + 1 + (c.client.isEmpty() ? 0 : 1)) << folders.join(u'\n').toStdString();
        qsizetype longest = 0;
        for (const QString& path : folders)
            for (const QString& name : path.split(u'/')) {
                EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
                longest = std::max(longest, name.toUtf8().size());
            }
        // The names carry the long text up to what a name holds.
        EXPECT_GE(longest, 250);
        // The project gives way; the date that closes its folder's name stays whole.
        QString top = jobs.path();
        if (!c.client.isEmpty())
            top += u'/' + QDir(top).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        const QString projectFolder = QDir(top).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
        EXPECT_TRUE(projectFolder.startsWith(c.project.left(40))) << projectFolder.toStdString();
        EXPECT_TRUE(projectFolder.endsWith(QStringLiteral(" · 2026-03-04"))) << projectFolder.toStdString();
    }
}

// A link at the client's place: nothing is built through it, and the
// window says why.
TEST_F(FolderMapTest, ALinkWhereAFolderGoesIsRefusedAndNothingIsBuiltThroughIt)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), jobs.path() + QStringLiteral("/Acme")));
    const QString note = make(QStringLiteral("Acme"), QStringLiteral("Spring Gala"), true);
    EXPECT_EQ(note, QStringLiteral("✕ Acme is a link — nothing is built through a link"));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << foldersBelow(elsewhere.path()).join(u'\n').toStdString();
}

} // namespace
