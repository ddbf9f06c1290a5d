// Clipfolio's clip check on the real application: a clip damaged three
// quarters in is dropped on the window and SCANWISE decodes every frame of
// it, and the badge names where the picture breaks, in red; then a clean
// clip dropped in its place passes QC, in cyan. The checks are the real
// ones (the FFmpeg programs and libraries); a picture of the window is kept.
#include "ClipMaking.h"
#include "WindowTestSupport.h"
#include "look/SpineButton.h"
#include "ui/ClipfolioWindow.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// Pressed as a person presses it, in its middle.
void press(QWidget* key) { clickAt(key, QPointF(key->width() / 2.0, key->height() / 2.0)); }

TEST(ClipfolioCheck, ScanwiseNamesWhereTheDamagedClipBreaksAndQCPassesACleanOne)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    if (!testsupport::haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    DeckOnDisplay a;
    const QString clean = a.folder(QStringLiteral("clips")) + QStringLiteral("/C0001.MP4");
    const QString damaged = a.folder(QStringLiteral("clips")) + QStringLiteral("/C0003.MP4");
    ASSERT_TRUE(testsupport::makeClip(clean));
    ASSERT_TRUE(testsupport::damageMidFile(clean, damaged));
    a.start();
    ASSERT_TRUE(a.shown());

    a.app->openClipfolio();
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio);
    ASSERT_TRUE(shownOnScreen(*folio));
    look::SpineButton* qc = folio->key(QStringLiteral("QC"));
    look::SpineButton* scanwise = folio->key(QStringLiteral("SCANWISE"));
    look::SpineButton* stop = folio->key(ui::ClipfolioWindow::stopName);
    auto* badge = folio->findChild<QLabel*>(QStringLiteral("checkBadge"));
    ASSERT_TRUE(qc && scanwise && stop && badge);
    // Nothing shown: nothing to check.
    EXPECT_FALSE(qc->isEnabled());
    EXPECT_FALSE(scanwise->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    drop(folio, damaged);
    ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == damaged && scanwise->isEnabled(); }));
    press(scanwise);
    EXPECT_TRUE(stop->isEnabled()) << "STOP ends the running check";
    EXPECT_TRUE(folio->badgeText().startsWith(QStringLiteral("SCANWISE · DECODING · 0:0"))) << qPrintable(folio->badgeText());
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-check-running.png"))));
    ASSERT_TRUE(spinUntil([&] { return !stop->isEnabled(); }, 120)) << "the check never ended";
    // The verdict names where the picture breaks, as a fault.
    EXPECT_EQ(badge->toolTip(),
              QStringLiteral("SCANWISE · WON'T PLAY · WON'T DECODE PAST 00:01 — THE PICTURE BREAKS THERE"));
    EXPECT_TRUE(folio->badgeText().startsWith(badge->toolTip()));
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(225, 0, 15));
    settle(300);
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-check.png"))));

    // A run that starts while the check decodes ends it, and its late
    // report is dropped; while the knob runs nothing can be checked.
    press(scanwise);
    ASSERT_TRUE(stop->isEnabled());
    a.deck().go.setState(app::GoState::running);
    EXPECT_EQ(badge->toolTip(), QStringLiteral("STOPPED · A RUN STARTED · NOTHING CONCLUDED"));
    EXPECT_FALSE(qc->isEnabled());
    EXPECT_FALSE(scanwise->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    settle(1500);
    a.deck().go.setState(app::GoState::rest);
    EXPECT_EQ(badge->toolTip(), QStringLiteral("STOPPED · A RUN STARTED · NOTHING CONCLUDED"));
    EXPECT_TRUE(scanwise->isEnabled());

    // Another file opened: no verdict of the last one stays beside it.
    drop(folio, clean);
    ASSERT_TRUE(spinUntil([&] { return folio->fileShown() == clean && qc->isEnabled(); }));
    EXPECT_TRUE(folio->badgeText().isEmpty()) << qPrintable(folio->badgeText());
    press(qc);
    ASSERT_TRUE(spinUntil([&] { return !stop->isEnabled(); }, 120)) << "the check never ended";
    EXPECT_EQ(badge->toolTip(), QStringLiteral("QC · OPENS AND ADDS UP · NO ISSUES"));
    EXPECT_EQ(badge->palette().color(QPalette::WindowText), QColor(56, 182, 216));
    settle(300);
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-check-qc.png"))));
}

} // namespace
