// Clipfolio on the real application: a generated MOV dropped on the window
// shows its cards with the preview still beside them; COPY puts every fact
// on the clipboard (read back with xclip, as another program would).
#include "WindowTestSupport.h"
#include "foundation/ProcessRunner.h"
#include "look/SpineButton.h"
#include "recognition/FFmpegTools.h"
#include "ui/ClipfolioWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// The halves are taken as doubles, so a key 25 wide is clicked at 12.5 and not at 12.
void press(QWidget* key) { clickAt(key, QPointF(key->width() / 2.0, key->height() / 2.0)); }

TEST(ClipfolioPreview, AMovieShowsItsStillAndCopiesItsFacts)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    DeckOnDisplay a;
    // The file's name comes back in the copied text, in its heading and its Name line, so the
    // checks below change with it.
    const QString movie = a.folder(QStringLiteral("clips")) + QStringLiteral("/C0007.MOV");
    ProcessRequest make;
    make.program = QStringLiteral("ffmpeg");
    // The bar pattern has no end of its own, so -t 3 is what stops it: 3 s at 25 frames a second
    // make 75 frames. The tone gives the movie a sound stream beside its picture.
    make.arguments = {"-v", "error", "-y", "-f", "lavfi", "-i", "smptehdbars=size=1280x720:rate=25", "-f", "lavfi",
                      "-i", "sine=duration=3", "-t", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                      "ultrafast", "-c:a", "aac", movie};
    make.timeout = std::chrono::seconds(60);
    const auto made = ProcessRunner::run(make);
    // Tests that there is a result before asking it for success; without the movie nothing below
    // could hold.
    ASSERT_TRUE(made && made->succeeded());
    a.start();
    ASSERT_TRUE(a.shown());
    a.app->openClipfolio();
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio && shownOnScreen(*folio));
    look::SpineButton* copy = folio->key(ui::ClipfolioWindow::copyName);
    look::SpineButton* reveal = folio->key(ui::ClipfolioWindow::revealName);
    ASSERT_TRUE(copy && reveal);
    // With no file dropped yet both keys must be off; the same two are checked again once the
    // facts and the still are in.
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(reveal->isEnabled());

    drop(folio, movie);
    ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == movie && folio->sections().size() >= 2; }, 60));
    // Waited for apart from the facts, so a failure tells which of the two never came.
    ASSERT_TRUE(spinUntil([&] { return folio->previewShown(); }, 60)) << "no preview still";
    EXPECT_EQ(folio->findChild<QLabel*>(QStringLiteral("previewCaption"))->text(), QStringLiteral("PREVIEW"));
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(reveal->isEnabled());

    // Note and clipboard are read straight after the click with no wait, so the copy must be done
    // when the click returns.
    press(copy);
    EXPECT_EQ(folio->noteText(), ui::ClipfolioWindow::copiedNote);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("CLIPFOLIO — C0007.MOV\n\n[FILE]\nName: C0007.MOV\n"))) << qPrintable(text);
    // The line breaks on both sides make this match a heading on a line of its own, wherever it
    // stands.
    EXPECT_TRUE(text.contains(QStringLiteral("\n[VIDEO]\n"))) << qPrintable(text);
    EXPECT_EQ(text, folio->factsText());
    // Another program reads what COPY put there.
    if (ProcessRunner::findOnPath(QStringLiteral("xclip")))
        EXPECT_EQ(pastedByAnotherProgram(), text);
    settle(300);
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-preview.png"))));
}

} // namespace
