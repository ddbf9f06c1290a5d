// Settings, the consent sheet, the report panel in its two places and the
// folder map, on a real display, as pictures to look at.
#include "WindowTestSupport.h"
#include "app/base/DeckState.h"
#include "app/settings/ReportPanel.h"
#include "look/SpineButton.h"
#include "ui/FolderMapWindow.h"
#include "ui/ReportPanelView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// Fixture for both tests. Building it launches nothing: a test that needs the running application
// calls launch() itself, while the folder map test works on the stored defaults alone.
class SettingsWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the bodies need no
        // display check of their own.
        if (!onDisplay())
            GTEST_SKIP() << "no display: run under xvfb-run to draw the windows";
        // Stored before any test body can call launch(), so the application finds the value
        // already set when it starts.
        defaults.set(QStringLiteral("crashAskAnswered"), true);
    }
    // A failed ASSERT here returns from launch() only; the calling test goes on to its next line.
    void launch()
    {
        deck.start();
        // The native handle can still be null early on, so it is tested before isExposed() on each
        // pass.
        ASSERT_TRUE(spinUntil([&] { return app->window().windowHandle() && app->window().windowHandle()->isExposed(); }));
    }
    // Triggers the menu action, then polls for the window. The wait's own result is dropped, so
    // callers must check the pointer: it is null when the last look found no such window.
    QWidget* openSettings()
    {
        // The match is on the exact text, which ends in the single ellipsis character and not in
        // three dots.
        for (QAction* a : app->window().findChildren<QAction*>())
            if (a->text() == QStringLiteral("Settings\u2026"))
                a->trigger();
        QWidget* w = nullptr;
        spinUntil([&] {
            w = shownTopLevel(QStringLiteral("qf-settings"));
            return w && w->windowHandle() && w->windowHandle()->isExposed();
        });
        return w;
    }
    DeckOnDisplay deck;
    // These two references bind to members of deck, so deck must stay declared above them. app
    // refers to the unique_ptr itself and therefore follows whatever deck.app holds later.
    UserDefaults& defaults = deck.defaults;
    std::unique_ptr<ui::DeckApplication>& app = deck.app;
};

TEST_F(SettingsWindows, SettingsOnAFreshInstallTheConsentSheetAndTheDeckPanel)
{
    launch();
    QWidget* s = openSettings();
    ASSERT_TRUE(s);
    settle(300);
    ASSERT_TRUE(s->grab().save(sheet(QStringLiteral("settings-fresh.png"))));

    QTest::mouseClick(s->findChild<QAbstractButton*>(QStringLiteral("shareAnon")), Qt::LeftButton);
    QDialog* consent = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        consent = s->findChild<QDialog*>(QStringLiteral("consentSheet"));
        return consent && consent->isVisible();
    }));
    settle(300);
    ASSERT_TRUE(consent->grab().save(sheet(QStringLiteral("consent-sheet.png"))));
    // Choosing does not end the dialog here: it is grabbed once more with the choice made, and
    // reject() then closes it.
    QTest::mouseClick(consent->findChild<QAbstractButton*>(QStringLiteral("consentShare")), Qt::LeftButton);
    settle(100);
    ASSERT_TRUE(consent->grab().save(sheet(QStringLiteral("consent-sheet-chosen.png"))));
    consent->reject();

    // The deck's report panel after a few presses: HTML with PDF, large picons, a sheet.
    ui::ReportPanelView* deckPanel = app->panels().reportPanel();
    ASSERT_TRUE(deckPanel);
    // The presses go straight to the model rather than through the keys, and refresh() follows
    // before the picture is taken.
    deckPanel->model().press(app::ReportPanel::Cell::html);
    deckPanel->model().press(app::ReportPanel::Cell::picons);
    deckPanel->model().press(app::ReportPanel::Cell::sheet);
    deckPanel->refresh();
    settle(300);
    ASSERT_TRUE(app->window().grab().save(sheet(QStringLiteral("report-panel-deck.png"))));
    QWidget* band = deckPanel->parentWidget();
    ASSERT_TRUE(band->grab().save(sheet(QStringLiteral("report-panel-deck-band.png"))));
    // The same choices in the Settings placement.
    ASSERT_TRUE(spinUntil([&] {
        // Looked up afresh on each pass. Only the HTML key is checked in code; the other two
        // choices show in the picture.
        auto* p = s->findChild<ui::ReportPanelView*>(QStringLiteral("reportKeysSettings"));
        return p && p->key(app::ReportPanel::Cell::html)->isOn();
    }));
    settle(200);
    ASSERT_TRUE(s->grab().save(sheet(QStringLiteral("report-panel-settings.png"))));
}

TEST_F(SettingsWindows, TheFolderMapMakesItsTreeAndMarker)
{
    QTemporaryDir jobs;
    app::DeckState state;
    // Declared after jobs and state, so the window is destroyed before the temporary folder and
    // the state it was given.
    ui::FolderMapWindow map(defaults, state, {QStringLiteral("Acme"), QStringLiteral("Spring Gala"), QStringLiteral("2025-06-01")},
                            [&] { return jobs.path(); });
    QStringList revealed;
    // Replaces the reveal action with a recorder, so the test can compare the exact paths asked
    // for.
    map.reveal = [&](const QString& f) { revealed << f; };
    map.show();
    ASSERT_TRUE(shownOnScreen(map));
    settle(300);
    ASSERT_TRUE(map.grab().save(sheet(QStringLiteral("folder-map.png"))));
    QTest::mouseClick(map.findChild<QAbstractButton*>(QStringLiteral("makeMap")), Qt::LeftButton);
    // The note, the marker file and the preview lines are read only after this wait, since they
    // depend on the finished build.
    map.waitForBuild();
    EXPECT_TRUE(map.note().startsWith(QStringLiteral("✓ "))) << map.note().toStdString();
    // The client is one folder and the project and date share the next: Acme, then "Spring Gala ·
    // 2025-06-01".
    const QString root = jobs.path() + QStringLiteral("/Acme/Spring Gala · 2025-06-01");
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/.tolvanemap.json")));
    EXPECT_EQ(revealed, QStringList{root});
    EXPECT_EQ(defaults.string(ui::FolderMapWindow::locationKey), jobs.path());
    for (const auto& line : map.previewLines())
        EXPECT_TRUE(line.built) << line.name.toStdString();
    settle(300);
    ASSERT_TRUE(map.grab().save(sheet(QStringLiteral("folder-map-built.png"))));
    // A second build over the same tree: nothing is left to create, and the note opens with "·"
    // instead of "✓".
    map.makeMap();
    map.waitForBuild();
    EXPECT_EQ(map.note(), QStringLiteral("· every folder was already there"));

    // An offload starting locks the window; Make Map waits.
    state.setRunning(true);
    // No waitForBuild() here: the refusal must already be in the note when makeMap() returns.
    map.makeMap();
    EXPECT_EQ(map.note(), QStringLiteral("✕ OFFLOAD RUNNING — FOLDER MAP WAITS"));
    settle(200);
    ASSERT_TRUE(map.grab().save(sheet(QStringLiteral("folder-map-locked.png"))));

    // CLEAR blanks the names, every count and the note; the preset, the
    // structure and the location stay.
    state.setRunning(false);
    auto* clearKey = map.findChild<QAbstractButton*>(QStringLiteral("clear"));
    QTest::mouseClick(clearKey, Qt::LeftButton, {}, clearKey->rect().center());
    EXPECT_TRUE(map.choices().client.isEmpty());
    EXPECT_TRUE(map.choices().counts.empty());
    EXPECT_TRUE(map.note().isEmpty());
    EXPECT_EQ(map.choices().presetIx, 0);
    EXPECT_EQ(map.destination(), jobs.path());
    // With the names and counts gone one line remains: the empty project name reads "Untitled
    // Project", while the date given at construction is kept.
    ASSERT_EQ(map.previewLines().size(), 1u);
    EXPECT_EQ(map.previewLines()[0].name, QStringLiteral("Untitled Project · 2025-06-01"));
}

} // namespace
