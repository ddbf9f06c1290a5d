// The renamer as a person works it: pills dragged along the sentence and off
// it, tray chips dropped in (and plain text refused), the steppers, the grey
// of renaming off, the date key's calendar; then the renamer on the deck of
// the running application, whose well follows the sentence.
#include "DeckAppFixture.h"
#include "app/base/QtPorts.h"
#include "app/renamer/PillPayload.h"
#include "app/renamer/FolderBank.h"
#include "app/base/Recents.h"
#include "app/renamer/JobRecents.h"
#include "app/renamer/RenamerEditor.h"
#include "look/LaidDown.h"
#include "look/SpineButton.h"
#include "naming/RenamerModel.h"
#include "ui/MainDeck.h"
#include "ui/WellView.h"
#include "ui/renamer/JobWells.h"
#include "ui/renamer/NamingDateKey.h"
#include "ui/renamer/PillStrip.h"
#include "ui/renamer/RenamerParts.h"
#include "ui/renamer/RenamerView.h"
#include "PoolHeld.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMimeData>
#include <QTest>
#include <QTemporaryDir>


#include <gtest/gtest.h>

using namespace tolvane;
namespace Recents = tolvane::app::Recents;
using namespace tolvane::ui::renamer;

namespace {

class RenamerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        RenamerEnvironment env;
        env.defaults = defaults.get();
        model = std::make_unique<RenamerModel>(env);
        model->setRenameOn(true);
        model->setDateFormatIndex(0);
        model->setScheme({SchemeItem::makeToken(TokenKind::client, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                          SchemeItem::makeToken(TokenKind::date, true), SchemeItem::makeToken(TokenKind::counter, true)});
        host = std::make_unique<QWidget>();
        host->resize(1240, 200);
        view = new RenamerView({*model, *defaults, scheduler, [] { return QDateTime::currentDateTime(); }}, false,
                               host.get());
        view->setGeometry(12, 30, 1216, 140);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QApplication::processEvents();
    }
    QStringList words() const
    {
        QStringList out;
        for (const SchemeItem& item : model->scheme())
            out << model->pillLabel(item);
        return out;
    }
    PillStrip* strip() const { return view->strip(); }
    QPoint inWindow(QWidget* w, QPointF p) const { return w->mapTo(host.get(), p.toPoint()); }
    QPointF centreOf(int i) const { return strip()->frameOf(model->scheme()[size_t(i)].id()).center(); }
    // A drag of the pill at index i through the window, a step at a time.
    void dragPill(int i, QPointF by, int restMs = 120)
    {
        QWindow* w = host->windowHandle();
        const QPointF from = centreOf(i);
        QTest::mousePress(w, Qt::LeftButton, {}, inWindow(strip(), from));
        const int steps = 8;
        for (int s = 1; s <= steps; ++s) {
            QTest::mouseMove(w, inWindow(strip(), from + by * s / steps));
            QTest::qWait(15);
        }
        // A slow release: the pointer rests before letting go.
        QTest::qWait(restMs);
        QTest::mouseRelease(w, Qt::LeftButton, {}, inWindow(strip(), from + by));
        QTest::qWait(400);
    }
    void click(QWidget* target, QPointF at)
    {
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, inWindow(target, at));
        QApplication::processEvents();
    }
    // A drop from elsewhere at x in the strip.
    bool drop(QMimeData* data, double x)
    {
        const QPointF at(x, strip()->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(strip(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(strip(), &dropped);
        QTest::qWait(30);
        return dropped.isAccepted();
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<RenamerModel> model;
    app::QtScheduler scheduler;
    std::unique_ptr<QWidget> host;
    RenamerView* view = nullptr;
};

} // namespace

TEST_F(RenamerViewTest, DraggingAPillAlongTheSentenceMovesIt)
{
    ASSERT_EQ(words(), (QStringList{"Client", "_", "MM-DD-YYYY", "Counter"}));
    // Client dragged past the date's middle lands before the counter.
    const double by = centreOf(3).x() - centreOf(0).x() - 10;
    dragPill(0, {by, 0});
    EXPECT_EQ(words(), (QStringList{"_", "MM-DD-YYYY", "Client", "Counter"}));
    EXPECT_EQ(view->editor().draggingID(), std::nullopt) << "the pill has landed";
    EXPECT_EQ(view->editor().dropGap(), std::nullopt);
}

TEST_F(RenamerViewTest, DraggingAPillOffTheRowRemovesIt)
{
    dragPill(2, {0, -100});
    EXPECT_EQ(words(), (QStringList{"Client", "_", "Counter"}));
    // 80 up and a slow release brings it back.
    dragPill(0, {0, 80});
    EXPECT_EQ(words(), (QStringList{"Client", "_", "Counter"}));
}

TEST_F(RenamerViewTest, ReleasingAPillOnItsOwnGapChangesNothing)
{
    const std::vector<QUuid> before{model->scheme()[0].id(), model->scheme()[1].id(), model->scheme()[2].id(),
                                    model->scheme()[3].id()};
    dragPill(2, {12, 0});
    dragPill(2, {-12, 0});
    std::vector<QUuid> after;
    for (const SchemeItem& item : model->scheme())
        after.push_back(item.id());
    EXPECT_EQ(after, before);
    // Less than 6 points is a click: the date pill steps to its next format.
    const QString dateBefore = words()[2];
    click(strip(), centreOf(2));
    EXPECT_NE(words()[2], dateBefore);
}

TEST_F(RenamerViewTest, TrayChipsDropInAndPlainTextIsRefused)
{
    auto data = app::renamer::PillPayload::makeMimeData(QStringLiteral("SEP:-"));
    EXPECT_TRUE(drop(data.get(), centreOf(0).x() - 20));
    EXPECT_EQ(words(), (QStringList{"-", "Client", "_", "MM-DD-YYYY", "Counter"}));

    QMimeData plain;
    plain.setText(QStringLiteral(R"({"text":"SEP:_"})"));
    EXPECT_FALSE(drop(&plain, 10));
    EXPECT_EQ(view->editor().dropGap(), std::nullopt) << "no gap for what the row does not take";
    EXPECT_EQ(words().size(), 5);

    // A typed word waits in the tray, then drops in and leaves the tray.
    QLineEdit* field = view->customField()->edit();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("  DAY2 "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(view->editor().pendingCustoms(), QStringList{"DAY2"});
    EXPECT_TRUE(field->text().isEmpty());
    auto custom = app::renamer::PillPayload::makeMimeData(QStringLiteral("CUSTOM:DAY2"));
    EXPECT_TRUE(drop(custom.get(), 1000));
    EXPECT_EQ(words().last(), QStringLiteral("DAY2"));
    EXPECT_TRUE(view->editor().pendingCustoms().isEmpty());
}

TEST_F(RenamerViewTest, SteppersAndTheGreyOfRenamingOff)
{
    model->setStartNumber(1);
    model->setPad(3);
    model->setAlpha(QStringLiteral("Z"));
    MatrixStepper* start = view->stepper(0);
    MatrixStepper* reel = view->stepper(2);
    EXPECT_EQ(start->size(), QSize(128, 42));
    click(start, {120, 21});
    EXPECT_EQ(start->value(), QStringLiteral("#002"));
    click(reel, {120, 21});
    EXPECT_EQ(reel->value(), QStringLiteral("REEL Z"));
    click(reel, {8, 21});
    EXPECT_EQ(reel->value(), QStringLiteral("REEL Y"));

    // Renaming off: the strip and the steppers ignore the pointer; the key still works.
    click(view->renameKey(), {64, 21});
    EXPECT_FALSE(model->renameOn());
    // The grey comes in over a short fade in real time: the test waits for
    // its end, however slowly a busy machine turns the fade.
    QTest::qWaitFor([&] { return view->saturation() == 0.0; }, 10000);
    EXPECT_DOUBLE_EQ(view->saturation(), 0.0);
    click(start, {120, 21});
    EXPECT_EQ(model->startNumber(), 2) << "a grey stepper takes no press";
    const auto before = words();
    click(strip(), centreOf(0));
    EXPECT_EQ(words(), before);
    click(view->renameKey(), {64, 21});
    EXPECT_TRUE(model->renameOn());
    EXPECT_TRUE(view->renameKey()->isChecked());

    // A source that is not camera media greys REEL alone.
    view->setSourceIsCard(false);
    click(reel, {120, 21});
    EXPECT_EQ(model->alpha(), QStringLiteral("Y"));
    click(start, {120, 21});
    EXPECT_EQ(model->startNumber(), 3);

    // While the knob runs, nothing of the renamer takes a press.
    view->setRunning(true);
    click(start, {120, 21});
    click(view->renameKey(), {64, 21});
    EXPECT_EQ(model->startNumber(), 3);
    EXPECT_TRUE(model->renameOn());
    view->setRunning(false);
    click(start, {120, 21});
    EXPECT_EQ(model->startNumber(), 4);
}

TEST_F(RenamerViewTest, TheDateKeyOpensTheCalendarAndAPickClosesIt)
{
    model->setDate(QDateTime(QDate(2026, 8, 20), QTime(10, 0)));
    NamingDateKey* key = view->dateKey();
    EXPECT_EQ(key->key()->text(), QStringLiteral("08-20-2026"));
    key->key()->click();
    ASSERT_TRUE(key->showDate());
    GlassCalendar* cal = key->calendar();
    ASSERT_TRUE(cal);
    const auto days = cal->calendar().days();
    int cell = -1;
    for (int i = 0; i < int(days.size()); ++i)
        if (days[size_t(i)] == QDate(2026, 8, 3))
            cell = i;
    ASSERT_GE(cell, 0);
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->dayRect(cell).center().toPoint());
    QApplication::processEvents();
    EXPECT_EQ(model->date(), QDate(2026, 8, 3).startOfDay());
    EXPECT_FALSE(key->showDate());
    EXPECT_EQ(key->key()->text(), QStringLiteral("08-03-2026"));
    // A date set elsewhere shows without a press.
    model->setDate(QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    EXPECT_EQ(key->key()->text(), QStringLiteral("01-01-2026"));
}

TEST_F(RenamerViewTest, WellsWriteTheModelAndOfferTheirRecents)
{
    app::Recents::remember(*defaults, QStringLiteral("CLIENT"), QStringLiteral("Acme"));
    JobWell* client = view->wells()->client();
    client->refreshRecents();
    EXPECT_TRUE(view->wells()->project()->recentsButton()->isHidden()) << "no recents, no chevron";
    EXPECT_FALSE(client->recentsButton()->isHidden());
    QMenu* menu = client->recentsButton()->menu();
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    EXPECT_EQ(model->client(), QStringLiteral("Acme"));
    QTest::keyClicks(view->wells()->project()->edit(), QStringLiteral("Tide"));
    EXPECT_EQ(model->project(), QStringLiteral("Tide"));
    // The client pill is on and the client blank: the well warns.
    model->setClient(QStringLiteral("   "));
    EXPECT_TRUE(client->property("waiting").toBool());
    EXPECT_TRUE(client->toolTip().startsWith(QStringLiteral("A Client pill is in the name")));
}

// ---- on the deck ---------------------------------------------------------------------------------

namespace {
class DeckRenamerTest : public app::testapp::DeckAppTest {};
} // namespace

TEST_F(DeckRenamerTest, TheRenamerStandsOnTheDeckAndTheWellFollowsTheSentence)
{
    build();
    ui::MainDeck& panels = app->panels();
    RenamerView* renamer = panels.renamerView();
    ASSERT_TRUE(renamer);
    EXPECT_EQ(renamer->width(), 1216);
    auto* rename = panels.lower()->findChild<QAbstractButton*>(QStringLiteral("renameOn"));
    ASSERT_EQ(rename, renamer->renameKey());
    if (!rename->isChecked())
        rename->click();
    RenamerModel& naming = renamer->editor().model();
    naming.setScheme({SchemeItem::makeToken(TokenKind::client, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                      SchemeItem::makeToken(TokenKind::orig, true)});
    naming.setClient(QStringLiteral("ACME"));
    const QString card = makeCard(QStringLiteral("A001"), 2, 4096);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    ui::WellView* well = panels.well();
    ASSERT_TRUE(pumpUntil([&] { return well->marks().plannedNames.size() == 2; }, 10));
    for (const QString& name : well->marks().plannedNames)
        EXPECT_TRUE(name.startsWith(QStringLiteral("ACME_"))) << name.toStdString();
    // The client pill moved to the end: the planned names follow.
    renamer->editor().perform(naming.scheme()[0].id().toString(QUuid::WithoutBraces), 3);
    ASSERT_TRUE(pumpUntil([&] {
        for (const QString& name : well->marks().plannedNames)
            if (name.startsWith(QStringLiteral("ACME")))
                return false;
        return well->marks().plannedNames.size() == 2;
    }, 10));
}

TEST_F(DeckRenamerTest, TheDeckKeepsTheFolderBankAndTheFolderNamingModel)
{
    settings->set(QStringLiteral("folderBank"), QByteArray(R"({"armed":["Audio","Camera","Audio"],"custom":["Dailies"]})"));
    build();
    app::renamer::FolderBank& bank = app->folderBank();
    EXPECT_EQ(bank.counts(), (QMap<QString, qint64>{{"Audio", 1}, {"Camera", 1}}));
    EXPECT_EQ(bank.custom(), QStringList{"Dailies"});
    bank.setCounts({{"Audio", 0}, {"Stills", 2}});
    EXPECT_TRUE(app::renamer::FolderBank::decode(settings->data(QStringLiteral("folderBank")).value())->counts.has_value());
    EXPECT_EQ(app->folderNaming().instanceKey(), QStringLiteral("folderMatrix_v1"));
    EXPECT_EQ(app->folderNaming().allowedKinds(), RenamerModel::folderAllowedKinds());
}

// GO greys the renamer while the copy keeps every core, and Qt's pool, busy:
// the whole sentence is drawn again, and Qt slices a face drawn under its
// rounded clip across that pool and waits. The pills are laid down from
// pictures made before, by the deck's thread alone, and look as they did.
TEST_F(DeckRenamerTest, GoRedrawsTheSentenceWithoutWaitingOnQtsPool)
{
    build();
    RenamerView* renamer = app->panels().renamerView();
    ASSERT_TRUE(renamer);
    PillStrip* strip = renamer->strip();
    RenamerModel& naming = renamer->editor().model();
    naming.setRenameOn(true);
    naming.setScheme({SchemeItem::makeToken(TokenKind::client, true), SchemeItem::makeSeparator(QStringLiteral("_")),
                      SchemeItem::makeToken(TokenKind::capdate, true), SchemeItem::makeSeparator(QStringLiteral("-")),
                      SchemeItem::makeToken(TokenKind::cam, false), SchemeItem::makeToken(TokenKind::counter, true)});
    // The pills come to rest on their springs.
    QTest::qWait(200);
    ASSERT_GE(strip->width(), 600);
    const QImage before = strip->grab().toImage();
    const int made = look::LaidDown::picturesMade();

    std::vector<QImage> during;
    const bool alone = test::paintsWithoutQtsPool([&] {
        renamer->setRunning(true);
        for (int i = 0; i < 3; ++i)
            during.push_back(strip->grab().toImage());
    });
    renamer->setRunning(false);

    EXPECT_TRUE(alone) << "a pill waited for Qt's pool";
    EXPECT_EQ(look::LaidDown::picturesMade(), made) << "every pill is laid down from the picture made before";
    for (const QImage& image : during)
        EXPECT_TRUE(image == before) << "the pills look as they did";
}

// A pill laid down from its picture over a clear ground is the pill drawn
// there, pixel for pixel, in every state, at whole and part-pixel places;
// and a picture stands only for the face it was made of: every face is laid
// down after all the others were.
TEST(RenamerFacesTest, APillFromItsPictureIsThePillDrawn)
{
    struct Face {
        const char* name;
        std::function<void(QPainter&, const QRectF&, bool laid)> draw;
    };
    const auto token = [](TokenFace f, double saturation) {
        return [f, saturation](QPainter& p, const QRectF& r, bool laid) {
            if (laid)
                layTokenFace(p, r, f, saturation);
            else
                paintTokenFace(p, r, f, saturation);
        };
    };
    const auto separator = [](QString text, bool on, double saturation) {
        return [text, on, saturation](QPainter& p, const QRectF& r, bool laid) {
            if (laid)
                laySeparatorFace(p, r, text, on, saturation);
            else
                paintSeparatorFace(p, r, text, on, saturation);
        };
    };
    const TokenFace lit{QStringLiteral("Client"), true};
    TokenFace dark = lit;
    dark.lit = false;
    TokenFace off = dark;
    off.renameOn = false;
    TokenFace wanting = dark;
    wanting.label = QStringLiteral("Camera");
    wanting.cameraWanting = true;
    TokenFace tagged = lit;
    tagged.label = QStringLiteral("Capture date");
    tagged.tag = QStringLiteral("EXIF");
    TokenFace caution = tagged;
    caution.tagCaution = true;
    TokenFace otherLabel = lit;
    otherLabel.label = QStringLiteral("Project");
    const Face faces[] = {
        {"lit", token(lit, 1)},
        {"lit half grey", token(lit, 0.5)},
        {"lit grey", token(lit, 0)},
        {"dark", token(dark, 1)},
        {"renaming off", token(off, 1)},
        {"camera wanting", token(wanting, 1)},
        {"tagged", token(tagged, 1)},
        {"tag in caution", token(caution, 1)},
        {"another label", token(otherLabel, 1)},
        {"separator", separator(QStringLiteral("_"), true, 1)},
        {"separator grey", separator(QStringLiteral("_"), true, 0.3)},
        {"separator off", separator(QStringLiteral("_"), false, 1)},
        {"another separator", separator(QStringLiteral("-"), true, 1)},
    };
    const QRectF places[] = {QRectF(6, 8, 120, 42), QRectF(17.5, 8, 120, 42), QRectF(9.25, 3.75, 96, 42)};
    const auto drawn = [](const Face& f, const QRectF& r, bool laid) {
        QImage img(160, 60, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        f.draw(p, r, laid);
        p.end();
        return img;
    };
    for (const QRectF& r : places)
        for (const Face& f : faces)
            (void)drawn(f, r, true);
    for (const QRectF& r : places)
        for (const Face& f : faces) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()));
            EXPECT_TRUE(drawn(f, r, true) == drawn(f, r, false));
        }
}
