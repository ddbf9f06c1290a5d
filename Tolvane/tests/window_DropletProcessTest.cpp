// The program opened for a droplet, as a desktop opens it: a droplet saved
// from the deck (File ▸ Save Droplet…) in a temporary folder, opened through
// the launcher saved beside it ("tolvane --droplet PATH %F") with a
// generated card dropped on it, on a real display. Its window shows, asks for the names the
// deck's naming needs, copies the card to two drives mounted for the test, shows the
// verdict, and closing the window ends the program with status 0. Keys and text go in
// through the window system (xdotool), as a person's do.
#include "LoopDrive.h"
#include "WindowTestSupport.h"
#include "app/droplet/DropletFile.h"
#include "foundation/UserDefaults.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <random>

#include <unistd.h>

#include <xcb/xcb.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// The command a desktop runs for a launcher's Exec line, with its files: the
// value's escapes undone, the line split at blanks outside double quotes,
// %F given the files and %% a "%".
QStringList launcherCommand(const QString& launcher, const QStringList& files)
{
    QFile f(launcher);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString exec;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            value += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        } else {
            value += exec[i];
        }
    }
    QStringList argv;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < value.size())
                current += value[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            if (any || !current.isEmpty())
                argv << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        argv << current;
    QStringList out;
    for (const QString& a : argv) {
        if (a == QStringLiteral("%F"))
            out << files;
        else
            out << QString(a).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    return out;
}

class DropletProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onDisplay())
            GTEST_SKIP() << "no display: run under xvfb-run to open the droplet's window";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount the droplet's drives";
        root = dir.path();
        for (const char* folder : {"/home/drives/ONE", "/home/drives/TWO", "/run", "/cfg/Tolvane", "/data"})
            QDir().mkpath(root + QLatin1String(folder));
        QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        UserDefaults settings(root + QStringLiteral("/cfg/Tolvane/defaults.json"));
        settings.set(QStringLiteral("hasSeenWelcome"), true);
        settings.set(QStringLiteral("crashAskAnswered"), true);
        settings.set(QStringLiteral("memora.installID"), QStringLiteral("DROPTEST"));
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }
    QString xdotool(const QStringList& args)
    {
        QProcess x;
        x.start(QStringLiteral("xdotool"), args);
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    }
    QString journal() const
    {
        QFile f(root + QStringLiteral("/data/Tolvane/run-journal.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitFor(const std::function<bool()>& condition, int seconds)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000) {
            if (condition())
                return true;
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(100);
        }
        return condition();
    }
    QRect windowGeometry()
    {
        QRect r;
        for (const QString& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                       .split(u'\n')) {
            const QString value = line.section(u'=', 1);
            if (line.startsWith(QStringLiteral("X=")))
                r.moveLeft(value.toInt());
            else if (line.startsWith(QStringLiteral("Y=")))
                r.moveTop(value.toInt());
            else if (line.startsWith(QStringLiteral("WIDTH=")))
                r.setWidth(value.toInt());
            else if (line.startsWith(QStringLiteral("HEIGHT=")))
                r.setHeight(value.toInt());
        }
        return r;
    }
    void picture(const QString& name)
    {
        const QRect r = windowGeometry();
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.copy(r).save(sheet(name)));
    }
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void closeWindow()
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        xcb_connection_t* c = x11->connection();
        auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
            free(r);
            return a;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.toULong());
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    }
    void click(int x, int y)
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

    QTemporaryDir dir;
    QString root;
    QProcess program;
    QString window;
};

TEST_F(DropletProcess, RunsAGeneratedCardToTheVerdictAndQuitsWithStatusZero)
{
    // A droplet's drives are drives: file systems of their own, mounted.
    testdrives::LoopDrive driveOne(root + QStringLiteral("/home/drives/ONE"));
    testdrives::LoopDrive driveTwo(root + QStringLiteral("/home/drives/TWO"));
    ASSERT_TRUE(driveOne.ok && driveTwo.ok) << "no loop device here";
    const QString one = driveOne.mountPoint;
    const QString two = driveTwo.mountPoint;
    // On the deck: two drives seated, then File ▸ Save Droplet….
    const QString bundle = root + QStringLiteral("/home/Morning Cards.tolvanedroplet");
    const QString launcher = root + QStringLiteral("/home/Morning Cards.desktop");
    {
        DeckOnDisplay deck(root + QStringLiteral("/deck"));
        deck.defaults.set(QStringLiteral("memora.installID"), QStringLiteral("DROPTEST"));
        deck.options.driveLimits = quickDriveLimits();
        deck.options.chooseDropletPlace = [&] { return std::optional(root + QStringLiteral("/home/Morning Cards")); };
        deck.options.dropletProgram = QStringLiteral(TOLVANE_PROGRAM);
        deck.start();
        ASSERT_TRUE(deck.shown());
        drop(deck.app->panels().lane(1), one);
        drop(deck.app->panels().lane(2), two);
        ASSERT_TRUE(spinUntil([&] {
            for (int i = 0; i < 2; ++i)
                if (const auto& c = deck.deck().copies[size_t(i)]; !c || !c->verdict || c->speedTesting)
                    return false;
            return true;
        }, 60));
        QAction* save = deck.app->window().findChild<QAction*>(QStringLiteral("saveDroplet"));
        ASSERT_TRUE(save);
        save->trigger();
        ASSERT_TRUE(QFileInfo(launcher).isExecutable());
        ASSERT_TRUE(QFileInfo(bundle + QStringLiteral("/droplet.json")).isFile());
    }
    const QString card = root + QStringLiteral("/home/cards/A001");
    QDir().mkpath(card + QStringLiteral("/DCIM/100CANON"));
    std::mt19937_64 random(7);
    for (int i = 1; i <= 3; ++i) {
        QFile f(card + QStringLiteral("/DCIM/100CANON/IMG_%1.JPG").arg(i, 4, 10, QChar(u'0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(1 << 16, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random());
        f.write(bytes);
    }

    auto storedSettings = [&] {
        QFile f(root + QStringLiteral("/cfg/Tolvane/defaults.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray settingsBefore = storedSettings();
    ASSERT_FALSE(settingsBefore.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/cfg"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("USER"), QStringLiteral("droplettest%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The launcher, opened as a desktop opens it with the card dropped on it.
    const QStringList argv = launcherCommand(launcher, {card});
    ASSERT_GE(argv.size(), 3);
    EXPECT_EQ(argv.front(), QStringLiteral(TOLVANE_PROGRAM));
    program.start(argv.front(), argv.mid(1));
    ASSERT_TRUE(program.waitForStarted(10000));

    ASSERT_TRUE(waitFor([&] {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Tolvane Droplet$")})
                     .section(u'\n', 0, 0);
        return !window.isEmpty();
    }, 30));
    // A program started afresh on a machine busy with other tests takes
    // its time to read its droplet and take the card: the window tests'
    // three minutes.
    ASSERT_TRUE(waitFor([&] { return journal().contains(QStringLiteral("DROPLET source · A001")); }, 180)) << journal().toStdString();
    picture(QStringLiteral("droplet-process-reading.png"));
    // The drives are measured, then the card is read: the names are asked.
    ASSERT_TRUE(waitFor([&] { return windowGeometry().height() == 568; }, 120)) << windowGeometry().height();
    QThread::msleep(300);
    for (int y : {381 + 16 + 12, 381 + 46 + 16 + 12}) {
        click(160, y);
        xdotool({QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("Northern")});
    }
    QThread::sleep(1);
    picture(QStringLiteral("droplet-process-confirm.png"));
    // START, as long as the card is still being read the key stays dim.
    ASSERT_TRUE(waitFor([&] {
        if (!journal().contains(QStringLiteral("DROPLET run ·")))
            click(22 + 66, 568 - 100 + 18);
        return journal().contains(QStringLiteral("DROPLET run ·"));
    }, 180)) << journal().toStdString();
    ASSERT_TRUE(waitFor([&] { return journal().contains(QStringLiteral("DROPLET finished · finished(")); }, 300))
        << journal().toStdString();
    EXPECT_TRUE(journal().contains(QStringLiteral("DROPLET finished · finished(\"COPY VERIFIED\")")) ||
                journal().contains(QStringLiteral("DROPLET finished · finished(\"SAFE TO FORMAT\")")))
        << journal().toStdString();
    for (const QString& drive : {one, two}) {
        QStringList copies;
        QDirIterator it(drive, {QStringLiteral("*.JPG")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            copies << it.next();
        EXPECT_EQ(copies.size(), 3) << drive.toStdString();
    }
    QThread::sleep(1);
    picture(QStringLiteral("droplet-process-verdict.png"));

    // A second droplet while this one runs only says why it cannot run.
    QProcess second;
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(TOLVANE_PROGRAM), {QStringLiteral("--droplet"), bundle});
    ASSERT_TRUE(second.waitForStarted(10000));
    const QString refusal = QStringLiteral("DROPLET stop · Tolvane is already open on this computer · quit it, then open the "
                                           "droplet again — a droplet never runs on top of your deck.");
    ASSERT_TRUE(waitFor([&] { return journal().contains(refusal); }, 30)) << journal().toStdString();
    const QString first = window;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& w :
             xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Tolvane Droplet$")}).split(u'\n'))
            if (!w.isEmpty() && w != first)
                window = w;
        return window != first;
    }, 30));
    QThread::sleep(1);
    picture(QStringLiteral("droplet-process-second.png"));
    // QUIT ends it.
    click(22 + 133 + 10 + 66, 476 - 100 + 18);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    window = first;
    EXPECT_EQ(program.state(), QProcess::Running);

    // Closing the window ends the program, the deck behind it with it.
    closeWindow();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // The droplet's report choices and naming lasted only as long as its process.
    EXPECT_EQ(storedSettings(), settingsBefore);
}

} // namespace
