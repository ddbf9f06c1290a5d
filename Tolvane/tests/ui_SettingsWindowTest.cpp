// Settings as a person meets it on the program's own composition: opened from
// the menu, every control there, and a choice made in it changing what the
// next run leaves on the drives. Beside it: the deck's report panel, locked
// while the knob runs, and the consent sheet.
#include "DeckAppFixture.h"
#include "app/base/AppCommand.h"
#include "app/settings/ReportPanel.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/ReportPanelView.h"
#include "ui/Windows.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

// Delivers both events with sendEvent, which runs the handlers before it returns, so a check may
// follow directly. The events go to w itself, so w needs neither focus nor an active window.
void press(QWidget* w, int key, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}
// Each character travels as its own press and release with key code 0, so the receiver has to go
// by the event's text. "555 0100" becomes eight such pairs.
void type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        press(w, 0, QString(c));
}

class SettingsWindowTest : public DeckAppTest {
protected:
    // Goes through the real menu action, matched by its exact label with the single ellipsis
    // character. Returns null if no settings window exists afterwards or if it carries another
    // object name, so callers assert on the result before using it.
    QWidget* openSettings()
    {
        for (QAction* a : app->window().findChildren<QAction*>())
            if (a->text() == QStringLiteral("Settings\u2026")) {
                a->trigger();
                break;
            }
        QWidget* w = app->window().settingsWindow();
        return w && w->objectName() == QStringLiteral("qf-settings") ? w : nullptr;
    }
};

// Follows one choice from the settings window through the stored setting, the deck's own panel and
// a whole run to the files on the drive.
TEST_F(SettingsWindowTest, OpenedFromTheMenuItShowsEveryControlAndItsPapersRowChangesTheNextRun)
{
    build();
    QWidget* s = openSettings();
    ASSERT_TRUE(s);
    for (const char* name : {"chime", "notify", "onTop", "crash", "shareAnon", "syncSettings", "verify", "doubleCheck", "mhl",
                             "clean", "raw", "reportKeysSettings", "counters", "textNotifyNumbers"})
        EXPECT_TRUE(s->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    // A fresh install: no sharing, no milestone line.
    EXPECT_FALSE(s->findChild<QAbstractButton*>(QStringLiteral("shareAnon"))->isChecked());
    EXPECT_FALSE(s->findChild<QWidget*>(QStringLiteral("milestone")));

    // PDF was the only paper: pressing it in Settings files no report at all.
    auto* papers = s->findChild<ui::ReportPanelView*>(QStringLiteral("reportKeysSettings"));
    ASSERT_TRUE(papers);
    auto* pdf = papers->key(ReportPanel::Cell::pdf);
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->isOn());
    pdf->click();
    EXPECT_EQ(settings->boolValue(QStringLiteral("reportingOn")), false);
    EXPECT_FALSE(pdf->isOn());
    // The deck's own panel shows the same at its next drawing.
    ASSERT_TRUE(pumpUntil([&] { return !app->panels().reportPanel()->key(ReportPanel::Cell::pdf)->isOn(); }, 5));

    const QString card = makeCard(QStringLiteral("A001"), 2, 40000);
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(card, one, QString());
    // TEXT on with a recipient: the run's launch keeps the field among the recents.
    settings->set(QStringLiteral("textNotifyOn"), true);
    // The spaces around the number are deliberate: the recents list must hold "555 0100", trimmed
    // at both ends but with the inner space kept.
    settings->set(QStringLiteral("textNotifyNumbers"), QStringLiteral(" 555 0100 "));
    app->perform(AppCommand::go);
    // All three conditions matter. A run that is done may still have reports to file or pool work
    // to finish, and listing the drive too early would make the missing PDF prove nothing.
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }));
    const QStringList files = filesBelow(one);
    EXPECT_TRUE(files.filter(QStringLiteral(".pdf")).isEmpty()) << files.join(u' ').toStdString();
    // HTML is checked as well, because switching off the last paper must not bring in the other
    // one instead.
    EXPECT_TRUE(files.filter(QStringLiteral(".html")).isEmpty()) << files.join(u' ').toStdString();
    EXPECT_EQ(settings->array(QStringLiteral("recent.PHONE")), QVariantList{QStringLiteral("555 0100")});
    // The counters took the run; the window shows them without being opened again.
    ASSERT_TRUE(pumpUntil([&] {
        // The labels are looked up afresh on each poll, so the check holds even if the window
        // rebuilds them. isVisibleTo(s) asks whether a label would show along with s, which leaves
        // out hidden ones without needing s itself on screen.
        for (QLabel* l : s->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("1") && l->isVisibleTo(s))
                return true;
        return false;
    }, 5));
}

// The lock has to hold at two levels, the key's mouse handling and the model behind it, while the
// recipient field stays outside it.
TEST_F(SettingsWindowTest, TheDeckPanelIsLockedWhileTheKnobRunsButTheFieldStaysUsable)
{
    build();
    ui::ReportPanelView* panel = app->panels().reportPanel();
    ASSERT_TRUE(panel);
    panel->setLocked(true);
    auto* html = panel->key(ReportPanel::Cell::html);
    EXPECT_TRUE(html->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Calls the model directly, past the widget, so the mouse attribute can't be what stops this
    // press. No reportMode key may appear in the settings.
    panel->model().press(ReportPanel::Cell::html);
    EXPECT_FALSE(settings->contains(QStringLiteral("reportMode")));
    type(panel->recipientsField(), QStringLiteral("555 0100"));
    // Read straight after the last character, with no Return and no change of focus: typing alone
    // has to store the number.
    EXPECT_EQ(settings->string(QStringLiteral("textNotifyNumbers")), QStringLiteral("555 0100"));
    panel->setLocked(false);
    html->click();
    // PDF is already on in a fresh install, so adding HTML gives "both" and not HTML alone. It
    // also shows that the press refused under the lock was not kept for later.
    EXPECT_EQ(settings->string(QStringLiteral("reportMode")), QStringLiteral("both"));
}

// Traces the consent from the switch to the sheet and back: the switch alone can withdraw it but
// can't give it.
TEST_F(SettingsWindowTest, ConsentIsGivenOnlyOnTheSheetAndWithdrawnByTheSwitchWithItsMoment)
{
    build();
    QWidget* s = openSettings();
    ASSERT_TRUE(s);
    auto* share = s->findChild<QAbstractButton*>(QStringLiteral("shareAnon"));
    share->click();
    EXPECT_FALSE(share->isChecked()) << "not on before the sheet is agreed";
    auto* sheet = s->findChild<QDialog*>(QStringLiteral("consentSheet"));
    ASSERT_TRUE(sheet);
    auto* agree = sheet->findChild<QAbstractButton*>(QStringLiteral("consentAgree"));
    EXPECT_FALSE(agree->isEnabled());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("consentStatement"))->text(),
              QStringLiteral("Nothing is shared. Click the right side to choose to share it."));
    // Return often triggers a dialog's default button. Here it must not count as agreement, so the
    // setting has to stay absent, not merely false.
    press(sheet, Qt::Key_Return);
    EXPECT_FALSE(settings->contains(QStringLiteral("shareAnonymousData")));
    sheet->findChild<QAbstractButton*>(QStringLiteral("consentShare"))->click();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("consentState"))->text(), QStringLiteral("SHARING"));
    // click() does nothing on a disabled button, so this step works only because choosing the
    // sharing side has enabled the button.
    agree->click();
    QApplication::processEvents();
    EXPECT_EQ(settings->boolValue(QStringLiteral("shareAnonymousData")), true);
    EXPECT_EQ(settings->integer(QStringLiteral("consent.policyVersion")), 2);
    EXPECT_EQ(settings->date(QStringLiteral("consent.agreedAt")).has_value(), true);
    EXPECT_TRUE(share->isChecked());

    share->click(); // off: withdrawn, and when
    EXPECT_EQ(settings->boolValue(QStringLiteral("shareAnonymousData")), false);
    EXPECT_TRUE(settings->date(QStringLiteral("consent.withdrawnAt")).has_value());
}

TEST(ConsentSheetTest, EscapeWritesNothingAndAnAlreadySharingSheetOpensChosen)
{
    // Declared before both sheets because their callbacks hold a reference to it.
    int agreed = 0;
    std::unique_ptr<QDialog> sheet(ui::makeConsentSheet([&] { ++agreed; }, false));
    sheet->show();
    press(sheet.get(), Qt::Key_Escape);
    // The sheet is read after it closes and is still owned by the unique_ptr, so closing may hide
    // it but must not delete it.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(agreed, 0);
    // With true as the second argument the sheet starts on SHARING and can be agreed to at once,
    // with no press on the sharing side first.
    std::unique_ptr<QDialog> again(ui::makeConsentSheet([&] { ++agreed; }, true));
    EXPECT_TRUE(again->findChild<QAbstractButton*>(QStringLiteral("consentAgree"))->isEnabled());
    EXPECT_EQ(again->findChild<QLabel*>(QStringLiteral("consentState"))->text(), QStringLiteral("SHARING"));
}

} // namespace
