#include "app/DeckState.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"
#include "look/SpineButton.h"
#include "ui/Windows.h"
#include <QAction>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace tolvane;

namespace {
struct NullServices final : app::UrlOpener, app::MailComposer, app::Updater, app::CrashReporter {
    bool open(const QUrl& url) override { opened << url; return true; }
    bool compose(const QString&, const QString&, const QString&, const QStringList&) override { return true; }
    void checkForUpdates() override {}
    void start() override {}
    void close() override {}
    QString statusText() const override { return "none"; }
    QList<QUrl> opened;
};
} // namespace

TEST(ShippedFontsTest, EveryNamedFaceShipsAndIsCachedPerKey) {
    EXPECT_EQ(look::registerShippedFonts(), 13);
    for (const char* face : {"Archivo-Thin", "Archivo-Light", "Archivo-Regular", "Archivo-Italic", "Archivo-Medium", "Archivo-SemiBold",
                             "Archivo-Bold", "ArchivoNarrow-Regular", "ArchivoNarrow-Medium", "ArchivoNarrow-SemiBold",
                             "IBMPlexMono-Regular", "IBMPlexMono-Medium", "IBMPlexMono-SemiBold"})
        EXPECT_TRUE(look::faceShipped(face)) << face;
    EXPECT_EQ(look::fontCacheKey("Archivo-Regular", 13, false), "Archivo-Regular|13.0|false");
    EXPECT_EQ(look::fontCacheKey("Archivo-Regular", 9.5, true), "Archivo-Regular|9.5|true");
    EXPECT_EQ(QFontInfo(look::bundledFont("IBMPlexMono-Regular", 13)).family(), "IBM Plex Mono");
    EXPECT_EQ(look::archivoFaceName(look::Weight::ultraLight), "Archivo-Thin");
    EXPECT_EQ(look::archivoFaceName(look::Weight::heavy), "Archivo-Bold");
    EXPECT_EQ(look::plexMonoFont(11, look::Weight::semibold), look::bundledFont("IBMPlexMono-Medium", 11));
}

TEST(PaletteTest, ReadableInkAndMix) {
    using namespace tolvane::look;
    EXPECT_EQ(readableInk(QColor::fromHsvF(40 / 360.0f, 1, 1)), Palette::readableYellow());
    EXPECT_EQ(readableInk(QColor(0, 0, 255)), Palette::readablePurple());
    EXPECT_EQ(readableInk(QColor::fromHsvF(0.5f, 0.1f, 0.5f)), QColor::fromHsvF(0.5f, 0.1f, 0.5f)); // near-grey kept
    const QColor red = readableInk(QColor(255, 0, 0));
    EXPECT_NEAR(red.greenF(), 0.34, 0.011); // pure red is desaturated until it reads
    const QColor half = mixColors(Palette::runPink(), Qt::white, 0.5);
    EXPECT_NEAR(half.greenF(), (146 / 255.0 + 1) / 2, 1e-3);
    EXPECT_EQ(mixColors(Qt::black, Qt::white, -1), QColor(Qt::black));
    EXPECT_EQ(mixColors(Qt::black, Qt::white, std::nan("")), QColor(Qt::black));
}

TEST(SpineButtonTest, LooksAndLabelInks) {
    using namespace tolvane::look;
    SpineButton key("go");
    EXPECT_EQ(key.look(), SpineButton::Look::glass);
    EXPECT_EQ(key.labelInk(), QColor(Palette::ink()));
    key.setOn(true);
    EXPECT_EQ(key.look(), SpineButton::Look::fill);
    EXPECT_EQ(key.labelInk(), Palette::slate());
    key.setLedIndicator(true);
    EXPECT_EQ(key.look(), SpineButton::Look::litGlass);
    key.setEnabled(false);
    EXPECT_EQ(key.look(), SpineButton::Look::glass);
    SpineButton clear("clear");
    clear.setBodyTint(Palette::ember());
    EXPECT_EQ(clear.labelInk(), Palette::ember());
}

TEST(WindowsTest, EveryWindowBuildsWithItsNameAndTheMenusFollowTheDeck) {
    NullServices s;
    app::DeckState state;
    ui::DeckWindow deck(state, {&s, &s, &s, &s});
    EXPECT_EQ(deck.objectName(), "deck");
    deck.show();
    auto* bar = qobject_cast<QMenuBar*>(deck.menuHost());
    ASSERT_NE(bar, nullptr);
    QAction* go = nullptr;
    for (QAction* menu : bar->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions())
                if (a->text() == "Go") go = a;
    ASSERT_NE(go, nullptr);
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(go->shortcut(), QKeySequence("Ctrl+G"));
    state.setHasCard(true);
    EXPECT_TRUE(go->isEnabled());
    state.setRunning(true);
    EXPECT_FALSE(go->isEnabled());

    std::unique_ptr<QWidget> about(ui::makeAboutWindow(s, [] {}));
    std::unique_ptr<QWidget> welcome(ui::makeWelcomeWindow(s, s));
    std::unique_ptr<QWidget> ack(ui::makeAcknowledgementsWindow());
    std::unique_ptr<QWidget> guide(ui::makeGuideWindow());
    EXPECT_EQ(about->objectName(), "qv-about");
    EXPECT_EQ(welcome->objectName(), "qv-welcome");
    EXPECT_EQ(ack->objectName(), "qv-acknowledgements");
    EXPECT_EQ(guide->objectName(), "qv-guide");
    for (QWidget* w : {about.get(), welcome.get(), ack.get(), guide.get()}) {
        w->show();
        EXPECT_FALSE(w->grab().isNull());
    }
    EXPECT_EQ(about->width(), 820);
    EXPECT_EQ(welcome->width(), 720);
    auto* feedback = welcome->findChild<QAbstractButton*>("FEEDBACK");
    ASSERT_NE(feedback, nullptr);
    feedback->click();
    EXPECT_EQ(s.opened.value(0).host(), "tolvane.app");
    EXPECT_TRUE(ui::versionLine().startsWith("Tolvane \u00b7 Version "));
}
