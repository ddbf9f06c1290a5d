/*
 * Checks when an administrator's settings file may force a switch, and what a forced switch then
 * says. The first test runs one table: every case gets a new folder and a well-formed starting
 * file, applies a single change, and only then reads the path, so the outcome can be laid to that
 * change. The second builds settings straight from values, with no file, and looks only at how a
 * value becomes on, off or not forced.
 */
#include "foundation/ManagedSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// The administrator's file, and what a person could do to it or in its place.
struct Case {
    const char* name;
    QByteArray text;
    // Runs after the file is written, closed and given its mode, so each case departs from the
    // same starting state. The absent case relies on this order too, since it removes a file that
    // must first exist.
    std::function<void(const QString& file, const QString& folder)> spoil;
    bool forced;
    const char* why; // part of the journal's reason; empty when none is due
};

} // namespace

TEST(ManagedSettings, OnlyAFileNoOneButRootCanChangeForcesASwitch)
{
    // New files belong to the effective user, so without root even the first case would hold a
    // file with the wrong owner, and the chown below would be refused.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a file that speaks for the administrator";
    const auto none = [](const QString&, const QString&) {};
    const std::vector<Case> cases = {
        {"root's own file", "{\"memoraSyncEnabled\": true}", none, true, ""},
        {"written by others", "{\"memoraSyncEnabled\": true}",
         [](const QString& f, const QString&) { chmod(QFile::encodeName(f).constData(), 0666); }, false,
         "could be changed by others"},
        {"owned by a user", "{\"memoraSyncEnabled\": true}",
         [](const QString& f, const QString&) { EXPECT_EQ(chown(QFile::encodeName(f).constData(), 65534, 65534), 0); },
         false, "could be changed by others"},
        {"in a folder others may write", "{\"memoraSyncEnabled\": true}",
         [](const QString&, const QString& d) { chmod(QFile::encodeName(d).constData(), 0777); }, false,
         "could be changed by others"},
        {"a link in its place", "{\"memoraSyncEnabled\": true}",
         [](const QString& f, const QString& d) {
             // The link leads to the very same file, still root's and with its mode unchanged.
             // Only the link itself can therefore be the cause of the refusal, and the reason
             // expected is a failed read, not a wrong owner or mode.
             QFile::rename(f, d + QStringLiteral("/elsewhere.json"));
             QFile::link(d + QStringLiteral("/elsewhere.json"), f);
         },
         false, "could not be read"},
        {"not JSON", "memoraSyncEnabled=true", none, false, "is not a JSON object"},
        {"absent", QByteArray(), [](const QString& f, const QString&) { QFile::remove(f); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString folder = tmp.filePath(QStringLiteral("Tolvane"));
        QDir().mkpath(folder);
        // The mode is set outright because mkpath lets the umask decide it, and a folder that
        // others may write is itself a ground for refusal.
        chmod(QFile::encodeName(folder).constData(), 0755);
        const QString path = folder + QStringLiteral("/managed.json");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        chmod(QFile::encodeName(path).constData(), 0644);
        c.spoil(path, folder);
        const ManagedSettings m = ManagedSettings::read(path);
        EXPECT_EQ(m.isForced(QStringLiteral("memoraSyncEnabled")), c.forced);
        // A switch that is not forced gives nullopt, never false, because false means forced off.
        EXPECT_EQ(m.forcedSwitch(QStringLiteral("memoraSyncEnabled")), c.forced ? std::optional<bool>(true) : std::nullopt);
        // An empty reason expects ignored() to be empty as well: an absent file is an ordinary
        // state, while a file that was refused has to say why.
        if (*c.why)
            EXPECT_TRUE(m.ignored() && m.ignored()->contains(QString::fromLatin1(c.why)))
                << m.ignored().value_or(QStringLiteral("(no reason)")).toStdString();
        else
            EXPECT_FALSE(m.ignored());
    }
}

TEST(ManagedSettings, AForcedSwitchIsOnOnlyWhenSetToTrue)
{
    const QString key = QStringLiteral("memoraSyncEnabled");
    EXPECT_EQ(ManagedSettings::of({{key, true}}).forcedSwitch(key), true);
    // Set to false is still forced. The caller gets false here, and nullopt only when the key is
    // missing, as in the last check.
    EXPECT_EQ(ManagedSettings::of({{key, false}}).forcedSwitch(key), false);
    // A value that is not a Boolean still forces the switch: off.
    EXPECT_EQ(ManagedSettings::of({{key, QStringLiteral("true")}}).forcedSwitch(key), false);
    EXPECT_EQ(ManagedSettings::of({}).forcedSwitch(key), std::nullopt);
}
