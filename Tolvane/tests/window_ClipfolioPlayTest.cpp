// Clipfolio's keys on the real application: a generated MOV chosen through
// OPEN… plays in the preview, QC gives its verdict, STOP ends a check and the
// playback together, COPY reaches another program's paste, and a run that
// starts meanwhile ends the check and the playback and shuts QC, SCANWISE,
// PLAY and QUICK LOOK. A file the media backend cannot play says so and
// nothing else happens. Pictures of the window are kept.
#include "WindowTestSupport.h"
#include "app/base/Ports.h"
#include "foundation/ProcessRunner.h"
#include "look/SpineButton.h"
#include "recognition/FFmpegTools.h"
#include "ui/ClipfolioWindow.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMediaPlayer>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

void press(QWidget* key) { clickAt(key, QPointF(key->width() / 2.0, key->height() / 2.0)); }

// The desktop's opener, which would start another program: what it was
// asked to open is kept instead.
class KeptOpener final : public app::UrlOpener {
public:
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

bool makeMovie(const QString& path)
{
    ProcessRequest make;
    make.program = QStringLiteral("ffmpeg");
    make.arguments = {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-f", "lavfi",
                      "-i", "sine=frequency=440:duration=6", "-t", "6", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                      "-preset", "ultrafast", "-c:a", "aac", path};
    make.timeout = std::chrono::seconds(60);
    const auto made = ProcessRunner::run(make);
    return made && made->succeeded();
}


// What the screen shows of a window, as a person sees it.
bool shoot(QWidget& w, const QString& name)
{
    settle(300);
    QScreen* screen = w.screen();
    const QPixmap shot = screen ? screen->grabWindow(w.winId()) : w.grab();
    return (shot.isNull() ? w.grab() : shot).save(sheet(name));
}

// Both cases drive the real window and make their media with ffmpeg.
class ClipfolioPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!onDisplay())
            GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
        if (!FFmpegTools::locate())
            GTEST_SKIP() << "ffmpeg is not installed";
        // A machine without a sound device (a CI box) hears the clip through
        // GStreamer's stand-in sink; read when the media backend first starts.
        if (qEnvironmentVariableIsEmpty("GST_PLUGIN_FEATURE_RANK"))
            qputenv("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX");
    }
};

TEST_F(ClipfolioPlay, AMoviePlaysIsCheckedAndARunStartingStopsBoth)
{
    KeptOpener opener;
    DeckOnDisplay a;
    a.options.opener = &opener;
    const QString movie = a.folder(QStringLiteral("clips")) + QStringLiteral("/C0009.MOV");
    const QString broken = a.folder(QStringLiteral("clips")) + QStringLiteral("/C0010.MOV");
    ASSERT_TRUE(makeMovie(movie));
    {
        // A movie by its name only: no container the backend knows.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(256 * 1024, '\x5a'));
    }
    a.start();
    ASSERT_TRUE(a.shown());
    a.app->openClipfolio();
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio && shownOnScreen(*folio));
    auto key = [&](const QString& name) {
        look::SpineButton* k = folio->key(name);
        EXPECT_TRUE(k) << qPrintable(name);
        return k;
    };
    look::SpineButton* openKey = key(ui::ClipfolioWindow::openName);
    look::SpineButton* reveal = key(ui::ClipfolioWindow::revealName);
    look::SpineButton* copy = key(ui::ClipfolioWindow::copyName);
    look::SpineButton* quickLook = key(ui::ClipfolioWindow::quickLookName);
    look::SpineButton* qc = key(QStringLiteral("QC"));
    look::SpineButton* scanwise = key(QStringLiteral("SCANWISE"));
    look::SpineButton* play = key(ui::ClipfolioWindow::playName);
    look::SpineButton* stop = key(ui::ClipfolioWindow::stopName);
    ASSERT_TRUE(openKey && reveal && copy && quickLook && qc && scanwise && play && stop);
    auto* badge = folio->findChild<QLabel*>(QStringLiteral("checkBadge"));
    auto* caption = folio->findChild<QLabel*>(QStringLiteral("previewCaption"));
    ASSERT_TRUE(badge && caption);

    // Nothing shown: only OPEN… can act.
    EXPECT_TRUE(openKey->isEnabled());
    for (auto* k : {reveal, copy, quickLook, qc, scanwise, play, stop})
        EXPECT_FALSE(k->isEnabled()) << qPrintable(k->objectName());

    // OPEN… asks for one file.
    press(openKey);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = folio->findChild<QFileDialog*>(QStringLiteral("openDialog"))); }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // The file's path written where the dialog asks for a name, then Open.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(name && buttons && buttons->button(QDialogButtonBox::Open));
    name->setText(movie);
    ASSERT_TRUE(spinUntil([&] { return buttons->button(QDialogButtonBox::Open)->isEnabled(); }));
    buttons->button(QDialogButtonBox::Open)->click();
    ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == movie && folio->sections().size() >= 2; }, 60))
        << qPrintable(folio->fileShown()) << " " << folio->sections().size() << " " << dialog->isVisible();
    for (auto* k : {openKey, reveal, copy, quickLook, qc, scanwise, play})
        EXPECT_TRUE(k->isEnabled()) << qPrintable(k->objectName());
    EXPECT_FALSE(stop->isEnabled());

    EXPECT_TRUE(shoot(*folio, QStringLiteral("clipfolio-opened.png")));
    // PLAY: the clip plays in the preview, PLAY lit, STOP open.
    press(play);
    ASSERT_TRUE(folio->player());
    const bool played = spinUntil([&] { return !folio->player() || folio->framesShown() >= 10; }, 30);
    if (!folio->player() || !played)
        GTEST_SKIP() << "this machine's media backend plays nothing (" << qPrintable(caption->text()) << ")";
    EXPECT_EQ(folio->player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_GT(folio->player()->position(), 0);
    EXPECT_TRUE(play->isOn());
    EXPECT_TRUE(stop->isEnabled());
    // PLAY again: still the one player.
    QMediaPlayer* first = folio->player();
    press(play);
    EXPECT_EQ(folio->player(), first);
    EXPECT_TRUE(shoot(*folio, QStringLiteral("clipfolio-playing.png")));
    press(stop);
    EXPECT_FALSE(folio->player());
    EXPECT_FALSE(play->isOn());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(folio->badgeText().isEmpty()) << "no check ran: " << qPrintable(folio->badgeText());

    // QC of the file: its verdict.
    press(qc);
    ASSERT_TRUE(spinUntil([&] { return !stop->isEnabled(); }, 120)) << "the check never ended";
    EXPECT_EQ(badge->toolTip(), QStringLiteral("QC · OPENS AND ADDS UP · NO ISSUES"));

    // STOP while the clip plays and SCANWISE decodes ends both.
    press(play);
    press(scanwise);
    ASSERT_TRUE(folio->player());
    ASSERT_TRUE(scanwise->isEnabled() && stop->isEnabled());
    press(stop);
    EXPECT_FALSE(folio->player());
    EXPECT_EQ(badge->toolTip(), QStringLiteral("STOPPED · NOTHING CONCLUDED"));
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(56, 182, 216));
    EXPECT_FALSE(stop->isEnabled());

    // COPY: another program pastes every fact.
    press(copy);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("CLIPFOLIO — C0009.MOV\n\n["))) << qPrintable(text);
    EXPECT_EQ(text, folio->factsText());
    if (ProcessRunner::findOnPath(QStringLiteral("xclip")))
        EXPECT_EQ(pastedByAnotherProgram(), text);

    // QUICK LOOK hands the file to the desktop's viewer.
    press(quickLook);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened.front(), QUrl::fromLocalFile(movie));

    // A run starts while the clip plays and SCANWISE decodes: both end, and
    // nothing that reads the file can start until the run is over.
    press(play);
    press(scanwise);
    ASSERT_TRUE(folio->player());
    ASSERT_TRUE(spinUntil([&] { return folio->framesShown() >= 1; }, 30));
    a.deck().go.setState(app::GoState::running);
    EXPECT_FALSE(folio->player());
    EXPECT_EQ(badge->toolTip(), QStringLiteral("STOPPED · A RUN STARTED · NOTHING CONCLUDED"));
    for (auto* k : {qc, scanwise, play, quickLook, stop})
        EXPECT_FALSE(k->isEnabled()) << qPrintable(k->objectName());
    for (auto* k : {openKey, reveal, copy})
        EXPECT_TRUE(k->isEnabled()) << qPrintable(k->objectName());
    press(play);
    press(quickLook);
    EXPECT_FALSE(folio->player());
    EXPECT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(shoot(*folio, QStringLiteral("clipfolio-run-started.png")));
    a.deck().go.setState(app::GoState::rest);
    for (auto* k : {qc, scanwise, play, quickLook})
        EXPECT_TRUE(k->isEnabled()) << qPrintable(k->objectName());

    // Closing the window stops the playback; it comes back on the same file.
    press(play);
    ASSERT_TRUE(folio->player());
    folio->close();
    EXPECT_FALSE(folio->player());
    a.app->openClipfolio();
    EXPECT_EQ(folio->fileShown(), movie);

    // A file the backend cannot play: the preview says so and PLAY can be
    // pressed again; nothing else changes.
    drop(folio, broken);
    ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == broken && play->isEnabled(); }, 60));
    press(play);
    ASSERT_TRUE(spinUntil([&] { return !folio->player(); }, 30)) << "the broken file plays on";
    EXPECT_EQ(caption->text(), ui::ClipfolioWindow::noCodec);
    EXPECT_TRUE(caption->isVisible());
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(shoot(*folio, QStringLiteral("clipfolio-cannot-play.png")));
}

} // namespace

// Which keys a file's kind opens: a still can be checked by QC but neither
// decoded frame by frame nor played; a sound is checked by QC and plays.
TEST_F(ClipfolioPlay, AStillIsOnlyCheckedAndASoundPlays)
{
    DeckOnDisplay a;
    const QString folder = a.folder(QStringLiteral("media"));
    struct Case {
        QString name;
        QStringList make;
        bool qc, scanwise, play;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("IMG_0001.JPG"), {"-f", "lavfi", "-i", "testsrc2=size=320x180", "-frames:v", "1"}, true, false, false},
        {QStringLiteral("ZOOM0001.WAV"), {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:a", "pcm_s16le"}, true,
         false, true},
    };
    a.start();
    ASSERT_TRUE(a.shown());
    a.app->openClipfolio();
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio && shownOnScreen(*folio));
    look::SpineButton* qc = folio->key(QStringLiteral("QC"));
    look::SpineButton* scanwise = folio->key(QStringLiteral("SCANWISE"));
    look::SpineButton* play = folio->key(ui::ClipfolioWindow::playName);
    ASSERT_TRUE(qc && scanwise && play);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = folder + u'/' + c.name;
        ProcessRequest make;
        make.program = QStringLiteral("ffmpeg");
        make.arguments = QStringList{"-v", "error", "-y"} + c.make + QStringList{path};
        make.timeout = std::chrono::seconds(60);
        const auto made = ProcessRunner::run(make);
        ASSERT_TRUE(made && made->succeeded());
        drop(folio, path);
        ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == path && qc->isEnabled(); }, 60));
        EXPECT_EQ(scanwise->isEnabled(), c.scanwise);
        EXPECT_EQ(play->isEnabled(), c.play);
        press(play);
        EXPECT_EQ(folio->player() != nullptr, c.play);
        if (c.play) {
            // The sound plays on: its position moves.
            EXPECT_TRUE(spinUntil([&] { return !folio->player() || folio->player()->position() > 200; }, 30));
            EXPECT_TRUE(folio->player()) << "the backend refused a plain WAV";
        }
    }
}
