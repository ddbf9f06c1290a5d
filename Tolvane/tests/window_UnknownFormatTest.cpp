// A card with footage in a format the application does not know, seated on
// the real deck: the format check finds it while the card is on the deck,
// the run's end shows the sheet, and its send action leaves the format
// sample's archive on the Desktop and hands the mail draft to xdg-email.
// Swapped: the card reader's volume facts (the folder reads as a removable
// card), and the desktop's xdg-user-dir and xdg-email, put first on PATH;
// each records what it was asked.
#include "WindowTestSupport.h"

#include "ClipMaking.h"
#include "app/intake/CardIntake.h"
#include "foundation/ZipFolder.h"
#include "scan/SourceScan.h"
#include "ui/DeckApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::windowtest;

namespace {

QString script(const QString& folder, const QString& name, const QByteArray& body)
{
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

class PathPrefix {
public:
    explicit PathPrefix(const QString& folder) : old_(qgetenv("PATH")) { qputenv("PATH", folder.toUtf8() + ':' + old_); }
    ~PathPrefix() { qputenv("PATH", old_); }

private:
    QByteArray old_;
};

// The application with the card seated, one drive, the run done and the
// sheet up. desktopScript is the body of the stand-in xdg-user-dir.
class UnknownFormatDeck {
public:
    bool ready = false;
    DeckOnDisplay a;
    QString root = a.base;
    QString desktop = root + QStringLiteral("/Desktop");
    QString argvFile = root + QStringLiteral("/xdg-email.argv");
    QString bin = root + QStringLiteral("/bin");
    QString unknown;
    const qint64 unknownBytes = 25'000'001;
    QWidget* shown = nullptr;
    std::unique_ptr<PathPrefix> path;

    void setUp(const QByteArray& desktopScript)
    {
        // The desktop's programs: the Desktop folder named, the mail draft's
        // arguments kept (NUL between them: the body holds line feeds), the
        // file manager's reveal kept from the real desktop.
        script(bin, QStringLiteral("xdg-user-dir"), desktopScript);
        script(bin, QStringLiteral("xdg-email"), "printf '%s\\0' \"$@\" > '" + argvFile.toUtf8() + "'\nexit 0\n");
        script(bin, QStringLiteral("xdg-open"), "exit 0\n");
        path = std::make_unique<PathPrefix>(bin);

        // The card: a clip the deck knows and the same kind of clip under an
        // extension nothing knows, past the size the check looks at.
        const QString card = root + QStringLiteral("/cards/A001");
        QDir().mkpath(card + QStringLiteral("/CLIPS"));
        ASSERT_TRUE(testsupport::makeClip(card + QStringLiteral("/CLIPS/A001C001.MP4"), 1));
        unknown = card + QStringLiteral("/CLIPS/A001C002.r3x");
        ASSERT_TRUE(testsupport::makeClip(unknown + QStringLiteral(".mp4"), 1));
        ASSERT_TRUE(QFile::rename(unknown + QStringLiteral(".mp4"), unknown));
        ASSERT_TRUE(QFile(unknown).resize(unknownBytes));
        const QString drive = root + QStringLiteral("/drives/SHUTTLE A");
        QDir().mkpath(drive);

        // The card reader says the folder is the root of a removable card.
        CardIntake::Probes probes = CardIntake::Probes::system();
        probes.scan = [](const QString& at, const std::function<void(qint64)>& progress,
                         const std::function<bool()>& keepGoing) {
            ScanEnvironment env = ScanEnvironment::standard();
            env.volume = [at](const QString&) {
                return std::optional<ScanVolume>(ScanVolume{at, QStringLiteral("A001-CARD"), qint64(64'000'000'000),
                                                            QStringLiteral("ExFAT"), true});
            };
            return SourceScan::scan(at, progress, keepGoing, env);
        };
        a.options.cardProbes = probes;
        // The card and the drive are folders on this machine's one disk: each
        // stands for a volume of its own.
        DriveIntake::Probes drives = DriveIntake::Probes::system();
        drives.volumeOf = [](const QString& folder) { return folder; };
        a.options.driveProbes = drives;
        a.options.driveLimits = quickDriveLimits();
        a.start();
        ASSERT_TRUE(a.shown());
        RootView& deck = a.deck();

        ASSERT_TRUE(a.seat(card, {drive}));
        ASSERT_TRUE(deck.card && deck.card->isCameraMedia);
        // The check ran away from the deck and its finding is kept while the card is on it.
        ASSERT_TRUE(spinUntil([&] { return deck.unknownFormatNote.has_value() && !deck.unknownSentryPending; }, 60));
        EXPECT_TRUE(deck.unknownFormatNote->startsWith(QStringLiteral("1 file · 25 MB · written by: Lavf")))
            << deck.unknownFormatNote->toStdString();
        EXPECT_EQ(shownTopLevel(QStringLiteral("qv-unknown-format")), nullptr) << "nothing is said before the run";

        a.app->perform(AppCommand::go);
        ASSERT_TRUE(spinUntil([&] { return deck.go.state() == GoState::done || deck.go.state() == GoState::error; }, 120));
        ASSERT_EQ(deck.go.state(), GoState::done);
        EXPECT_EQ(deck.run.verdict.get(), RunVerdict::formatNotRecognized);
        ASSERT_TRUE(spinUntil([&] { return (shown = shownTopLevel(QStringLiteral("qv-unknown-format"))) != nullptr; }, 30))
            << "the sheet shows on the deck when the run is done";
        auto* idLine = shown->findChild<QLabel*>(QStringLiteral("idLine"));
        ASSERT_TRUE(idLine);
        EXPECT_EQ(idLine->text(), *deck.unknownFormatNote);
        settle(600);
        ready = true;
    }
    void send()
    {
        auto* button = shown->findChild<QAbstractButton*>(QStringLiteral("send"));
        ASSERT_TRUE(button);
        button->click();
    }
};

TEST(UnknownFormat, TheSheetShowsOnTheDeckAndItsSendLeavesTheSampleAndAMailDraft)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to click the real window";
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg makes the card's clips";
    UnknownFormatDeck u;
    u.setUp("[ \"$1\" = DESKTOP ] && echo '" + u.desktop.toUtf8() + "'\n");
    ASSERT_TRUE(u.ready);
    RootView& deck = u.a.deck();
    const QString& desktop = u.desktop;
    const QString& argvFile = u.argvFile;
    const qint64 unknownBytes = u.unknownBytes;

    // The picture: the whole screen, the deck with its sheet.
    QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (picture.isNull())
        picture = u.shown->grab().toImage();
    EXPECT_TRUE(picture.save(sheet(QStringLiteral("unknown-format-sheet.png"))));

    // Send: the sample is packed away from the deck, then the draft goes out.
    u.send();
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(argvFile); }, 60)) << "no mail draft was asked for";
    const QStringList zips = QDir(desktop).entryList({QStringLiteral("Tolvane Format Report *.zip")}, QDir::Files);
    ASSERT_EQ(zips.size(), 1);
    const QString zip = desktop + u'/' + zips.front();
    EXPECT_EQ(QDir(desktop).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{}) << "the folder goes once the archive is proven";

    const auto listed = ZipFolder::list(zip);
    ASSERT_TRUE(listed);
    std::map<QString, qint64> inside;
    for (const auto& e : *listed)
        inside[e.name] = e.bytes;
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside.at(QStringLiteral("head_A001C002.r3x")), unknownBytes) << "a clip under 32 MB is sent whole, no tail";
    EXPECT_GT(inside.at(QStringLiteral("fingerprint.txt")), 100);

    QFile argvRead(argvFile);
    ASSERT_TRUE(argvRead.open(QIODevice::ReadOnly));
    QStringList argv;
    for (const QByteArray& part : argvRead.readAll().split('\0'))
        argv << QString::fromUtf8(part);
    if (!argv.isEmpty() && argv.last().isEmpty())
        argv.removeLast();
    const QString body = QStringLiteral("Hi Tolvane team,\n\nMy card had video in a format Tolvane didn't recognize:\n")
                       + *deck.unknownFormatNote
                       + QStringLiteral("\n\nThe format sample is attached (a byte-slice of one clip + technical fingerprint).");
    EXPECT_EQ(argv, QStringList({QStringLiteral("--subject"), QStringLiteral("Tolvane — unknown format report"),
                                 QStringLiteral("--body"), body, QStringLiteral("--attach"), zip,
                                 QStringLiteral("support@tolvane.app")}));
    std::printf("[unknown format] %s\n", qPrintable(zip));
}

} // namespace

// The archive cannot be made (something already stands at its name): the
// folder of the sample stays on the Desktop, no mail draft is asked for, and
// the deck says so.
TEST(UnknownFormat, ASampleThatCannotBeZippedStaysAsAFolderAndNoMailIsOffered)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to click the real window";
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg makes the card's clips";
    UnknownFormatDeck u;
    // The stand-in puts a folder where each archive of the next seconds would go.
    u.setUp("d='" + u.desktop.toUtf8() + "'\nnow=$(date +%s)\nfor i in 0 1 2 3 4 5; do\n"
            "  mkdir -p \"$d/Tolvane Format Report $(date -u -d @$((now + i)) +%Y-%m-%dT%H-%M-%SZ).zip/in the way\"\n"
            "done\n[ \"$1\" = DESKTOP ] && echo \"$d\"\n");
    ASSERT_TRUE(u.ready);
    // The observer lives as long as the deck, which may still show a line
    // while it closes: it holds what it writes to.
    auto seen = std::make_shared<QStringList>();
    QStringList& notices = *seen;
    app::DeckRoot* deckRoot = &u.a.app->root();
    deckRoot->notices.notice.observe([seen, deckRoot] {
        if (const auto& line = deckRoot->notices.notice.get())
            *seen << *line;
    });
    u.send();
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("SAMPLE NOT ZIPPED — FOLDER KEPT ON THE DESKTOP")); }, 60))
        << notices.join(u'|').toStdString();
    const QStringList folders = QDir(u.desktop).entryList({QStringLiteral("Tolvane Format Report *Z")}, QDir::Dirs);
    ASSERT_EQ(folders.size(), 1);
    const QString kept = u.desktop + u'/' + folders.front();
    EXPECT_EQ(QFileInfo(kept + QStringLiteral("/head_A001C002.r3x")).size(), u.unknownBytes);
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/fingerprint.txt")));
    settle(500);
    EXPECT_FALSE(QFileInfo::exists(u.argvFile)) << "no mail draft without a proven archive";
}
