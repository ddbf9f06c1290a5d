// What a person meets on the deck of the running application, built as the
// program builds it: the well's preview window, the card-type and role
// pickers, the Choose Source panel, the planned names in the well before a
// run, and the speed sightings kept in the card history.
#include "DeckAppFixture.h"
#include "app/intake/CardWords.h"
#include "look/SpineButton.h"
#include "ui/MainDeck.h"
#include "ui/PreviewWindow.h"
#include "ui/WellView.h"
#include "ui/intake/CardPickers.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckPlacesTest : public DeckAppTest {
protected:
    // A folder of three stills, each a picture the preview can read.
    QString makeStills(const QString& name)
    {
        const QString folder = root + QStringLiteral("/cards/") + name + QStringLiteral("/DCIM/100TEST");
        QDir().mkpath(folder);
        for (int i = 1; i <= 3; ++i) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 90, 200, 200));
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/IMG_%1.PNG").arg(i, 4, 10, QChar(u'0'))));
        }
        return root + QStringLiteral("/cards/") + name;
    }
    void seatSource(const QString& folder)
    {
        app->loadSource({folder});
        ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
        app->panels().refresh();
    }
    static void press(QWidget* to, int key)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(to, &up);
    }
    // The shown widget of that type, wherever it stands; none when none is.
    template <class T>
    static T* shown()
    {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
                return t;
        return nullptr;
    }
    template <class T>
    static T* shownIn(const QString& popover)
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == popover && top->isVisible())
                for (QWidget* w : top->findChildren<QWidget*>())
                    if (auto* t = dynamic_cast<T*>(w))
                        return t;
        return nullptr;
    }
    static ui::PickerRow* row(const std::vector<ui::PickerRow*>& rows, const QString& label)
    {
        for (ui::PickerRow* r : rows)
            if (r->text() == label)
                return r;
        return nullptr;
    }
};

TEST_F(DeckPlacesTest, SpaceOnAWellRowOpensItsPreviewTheArrowsStepAndSpaceCloses)
{
    build();
    seatSource(makeStills(QStringLiteral("B001")));
    ui::WellView* well = app->panels().well();
    ASSERT_EQ(well->listing().rows.size(), 3u);
    EXPECT_FALSE(shown<ui::PreviewWindow>());

    press(well, Qt::Key_Down); // the first row
    press(well, Qt::Key_Space);
    auto* preview = shown<ui::PreviewWindow>();
    ASSERT_TRUE(preview) << "Space on a selected row opens the preview window";
    EXPECT_TRUE(preview->isWindow());
    EXPECT_EQ(preview->shownFile(), *well->listing().rows[0].clip.sourceURL);

    // The arrows in the window step the well's selection, and the picture follows.
    press(preview, Qt::Key_Down);
    EXPECT_EQ(preview->shownFile(), *well->listing().rows[1].clip.sourceURL);
    EXPECT_TRUE(well->selection().selected().contains(well->listing().rows[1].clip.id));
    // So do the well's own arrows while it is open.
    press(well, Qt::Key_Down);
    EXPECT_EQ(preview->shownFile(), *well->listing().rows[2].clip.sourceURL);

    press(preview, Qt::Key_Space);
    EXPECT_FALSE(preview->isVisible());
    // Space in the well opens it again, and closes it.
    press(well, Qt::Key_Space);
    EXPECT_TRUE(preview->isVisible());
    press(well, Qt::Key_Space);
    EXPECT_FALSE(preview->isVisible());
}

TEST_F(DeckPlacesTest, TheTypeAndRoleKeysOpenTheirPickersAndAPickClosesThem)
{
    build();
    // A menu that holds the deck in its own loop is shut, so the case ends.
    QTimer::singleShot(2000, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
    });
    app->panels().key(QStringLiteral("CARD TYPE"))->click();
    auto* types = shownIn<ui::CardTypePicker>(QStringLiteral("cardTypePicker"));
    ASSERT_TRUE(types) << "the CARD TYPE key opens the card type list";
    ASSERT_TRUE(row(types->rows(), QStringLiteral("AUDIO")));
    row(types->rows(), QStringLiteral("AUDIO"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(shownIn<ui::CardTypePicker>(QStringLiteral("cardTypePicker"))) << "a pick closes the list";
    EXPECT_EQ(deckRoot().view.presetKind, QStringLiteral("AUDIO")) << "preset for the next card";
    app->panels().refresh();
    EXPECT_EQ(app->panels().key(QStringLiteral("CARD TYPE"))->text(), QStringLiteral("AUDIO"));

    // The role list of the shown kind; a typed word is picked and joins the kind's words.
    app->panels().key(QStringLiteral("ROLE"))->click();
    auto* roles = shownIn<ui::CardLabelPicker>(QStringLiteral("rolePicker"));
    ASSERT_TRUE(roles) << "the ROLE key opens the role-word list of the shown kind";
    EXPECT_TRUE(roles->rows().front()->text().endsWith(QStringLiteral("AUDIO")));
    roles->field()->setText(QStringLiteral("  lav   priest "));
    emit roles->field()->returnPressed();
    QApplication::processEvents();
    EXPECT_FALSE(shownIn<ui::CardLabelPicker>(QStringLiteral("rolePicker")));
    EXPECT_EQ(deckRoot().view.presetWord, QStringLiteral("LAV PRIEST"));
    EXPECT_TRUE(CardWords::ranked(*settings, CardKind::audio).contains(QStringLiteral("LAV PRIEST")));
}

TEST_F(DeckPlacesTest, ChooseSourceTakesAFolderSelectedInThePanel)
{
    build();
    const QString card = makeCard(QStringLiteral("C001"), 2, 4096);
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->objectName(), QStringLiteral("qv-choose-source"));
        EXPECT_EQ(panel->windowTitle(), CardIntake::sourcePanelTitle);
        panel->setDirectory(QFileInfo(card).absolutePath());
        panel->selectFile(QStringLiteral("C001"));
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        answered = true;
    });
    // A panel that will not take the folder is sent away, so the case ends.
    QTimer::singleShot(3000, [] {
        if (auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            panel->reject();
    });
    app->perform(AppCommand::chooseSource);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }, 10))
        << "Open takes the selected folder as the source";
    EXPECT_EQ(road().card->name, QStringLiteral("C001"));
}

TEST_F(DeckPlacesTest, BeforeARunTheWellShowsTheNameEachClipWillBeDeliveredUnder)
{
    build();
    auto* rename = app->panels().lower()->findChild<QAbstractButton*>(QStringLiteral("renameOn"));
    ASSERT_TRUE(rename);
    if (!rename->isChecked())
        rename->click();
    seatSource(makeCard(QStringLiteral("A001"), 3, 4096));
    ui::WellView* well = app->panels().well();
    ASSERT_TRUE(pumpUntil([&] { return well->marks().plannedNames.size() == 3; }, 10))
        << "the card is walked and every clip gets its planned name";
    for (const MediaClip& clip : road().card->clips) {
        const QString planned = well->marks().plannedNames.value(clip.id);
        EXPECT_TRUE(planned.endsWith(QStringLiteral(".MP4"))) << planned.toStdString();
        EXPECT_NE(planned, clip.name);
        EXPECT_FALSE(planned.contains(u'/'));
    }
    // Renaming off: the original names.
    rename->click();
    ASSERT_TRUE(pumpUntil([&] { return well->marks().plannedNames.isEmpty(); }, 10));
}

TEST_F(DeckPlacesTest, ADriveSeatedAgainIsComparedWithItsLastSighting)
{
    // The smallest test file a write test makes: it measures, briefly.
    build([](ui::DeckApplication::Options& o) { o.driveLimits->largestBytes = 64LL << 20; });
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    auto seat = [&] {
        app->seatDestination(1, shuttle);
        ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    };
    seat();
    const QString key = DriveIntake::speedKey(*road().copies[0]);
    ASSERT_TRUE(pumpUntil([&] { return store->sightings(key).size() == 1 && poolIdle(); }, 10))
        << "the write test's result is kept as a sighting";
    EXPECT_EQ(store->sightings(key).front().kind, QStringLiteral("DRIVE"));
    EXPECT_TRUE(journalWith(QStringLiteral("SIGHTING · ")).isEmpty()) << "a first sighting compares with nothing";

    app->perform(AppCommand::clearDest1);
    ASSERT_FALSE(road().copies[0]);
    seat();
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("SIGHTING · ")).isEmpty(); }, 10));
    const QStringList lines = journalWith(QStringLiteral("SIGHTING · "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("SIGHTING · DRIVE · "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" · SEEN 2× · LAST "))) << lines[0].toStdString();
    EXPECT_EQ(store->sightings(key).size(), 2u);
}

} // namespace
