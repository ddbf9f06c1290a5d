// The deck's glass as a person sees it, on the application's own
// composition: the notice line fading on the header's strip, the light over
// the header's face, the lane's attention pulse, its drive's icon and its
// path in ink, the focus ring of a recessed field, and the deck keys' symbols,
// press and hold. Pictures of each go beside the build.
#include "DeckAppFixture.h"
#include "app/deck/HeaderBar.h"
#include "look/Glass.h"
#include "look/Palette.h"
#include "look/SpineButton.h"
#include "ui/FirstClick.h"
#include "ui/LaneDriveIcon.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/renamer/JobWells.h"
#include "ui/renamer/RenamerView.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <algorithm>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckLook : public DeckAppTest {
protected:
    ui::instruments::DeckHeader& header() { return *app->panels().headerPane(); }
    // A picture of a widget as the deck's window shows it now, with all
    // that lies below it, also kept for a person to look at.
    QImage shot(QWidget* w, const QString& name = QString())
    {
        QApplication::processEvents();
        QWidget* window = w->window();
        const QImage image = window->grab(QRect(w->mapTo(window, QPoint(0, 0)), w->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        if (!name.isEmpty()) {
            QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
            image.save(QStringLiteral(TOLVANE_SHEETS_DIR "/") + name);
        }
        return image;
    }
    // Advances the deck's clock until the attention pulse stands at a phase
    // of its 3.6 s cycle.
    void toPhase(double phase)
    {
        const double now = look::AttentionGlow::secondsOf(time.now());
        const double at = std::fmod(now, 3.6) / 3.6;
        const double ahead = std::fmod(phase - at + 1.0, 1.0);
        time.advance(qint64(std::lround(ahead * 3600)));
        QApplication::processEvents();
    }
};

// How warm a part of a picture is: the amber of a notice over the strip's
// neutral greys.
double warmth(const QImage& image, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += std::max(0, c.red() - c.blue() - 12) * c.alphaF();
        }
    return sum;
}

int brightest(const QImage& image, const QRect& area)
{
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, qGray(image.pixel(x, y)));
    return most;
}

TEST_F(DeckLook, TheNoticeLineFadesInOnTheStripAndOutOverTheWordsThatComeBack)
{
    build();
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    const QRectF strip = ui::instruments::DeckHeader::stripRect(header().size());
    const QRect left = QRectF(strip.left(), strip.top(), strip.width() * 0.4, strip.height()).toAlignedRect();
    const double calm = warmth(shot(&header()), left);

    deckRoot().notices.post(QStringLiteral("CARD NOT READABLE"), Tone::amber(), 4.0);
    QApplication::processEvents();
    ASSERT_EQ(header().bar().stripText, QStringLiteral("CARD NOT READABLE"));
    EXPECT_TRUE(header().noticeFading());
    // As it goes up it is not there yet; half-way through its 0.2 s it is
    // half there; then all there.
    const double rising = warmth(shot(&header()), left) - calm;
    time.advance(100);
    const double half = warmth(shot(&header(), QStringLiteral("notice-fading-in.png")), left) - calm;
    time.advance(100);
    const double full = warmth(shot(&header(), QStringLiteral("notice-up.png")), left) - calm;
    ASSERT_GT(full, 1000) << "the notice shows in amber";
    EXPECT_LT(rising, 0.05 * full);
    EXPECT_GT(half, 0.3 * full);
    EXPECT_LT(half, 0.7 * full);

    // Taken down after its 4 s, it fades out over 0.4 s over the words that
    // come back.
    time.advance(3800);
    QApplication::processEvents();
    ASSERT_NE(header().bar().stripText, QStringLiteral("CARD NOT READABLE"));
    const double leaving = warmth(shot(&header()), left) - calm;
    time.advance(200);
    const double halfGone = warmth(shot(&header(), QStringLiteral("notice-fading-out.png")), left) - calm;
    time.advance(200);
    const double gone = warmth(shot(&header()), left) - calm;
    EXPECT_GT(leaving, 0.9 * full);
    // Half-way out, with the words that come back half-way in over it.
    EXPECT_GT(halfGone, 0.1 * full);
    EXPECT_LT(halfGone, 0.6 * full);
    EXPECT_LT(gone, 0.05 * full);
    QApplication::processEvents();
    EXPECT_FALSE(header().noticeFading()) << "nothing moves once the line is down";
}

// The light over the header's face: white added in the middle, falling off
// well before the header's ends.
TEST_F(DeckLook, TheHeadersFaceIsLitInTheMiddleAndFallsOffTowardsItsEnds)
{
    build();
    const QImage face = shot(&header(), QStringLiteral("header-face.png"));
    // Above the strip, where no words are; a few rows, for the grain.
    const auto grey = [&](double at) {
        double sum = 0;
        for (int y = 14; y < 26; ++y)
            for (int dx = -2; dx <= 2; ++dx)
                sum += qGray(face.pixel(int(face.width() * at) + dx, y));
        return sum / 60;
    };
    // Beside the knob laid over the middle the light is still there, less
    // of it further out, and none a little further on.
    const double end = (grey(0.1) + grey(0.9)) / 2;
    for (const auto& [at, mirror] : {std::pair{0.40, 0.60}, std::pair{0.36, 0.64}, std::pair{0.30, 0.70}})
        EXPECT_NEAR(grey(at), grey(mirror), 2) << at << ": the light is centred";
    EXPECT_GT(grey(0.40) - end, 7) << "lit beside the knob";
    EXPECT_LT(grey(0.40) - end, 255 * 0.106) << "less than at the middle";
    EXPECT_GT(grey(0.40), grey(0.36) + 2) << "falling off";
    EXPECT_GT(grey(0.36), end + 2);
    EXPECT_NEAR(grey(0.30), end, 2) << "and gone";
}

// The first lane asks for a drive with a green ring that pulses on the
// deck's clock, and both bays sit in the deck without a rim of their own.
TEST_F(DeckLook, AnEmptyLaneAsksForADriveWithAPulseAndHasNoRimOfItsOwn)
{
    build();
    ui::LaneView* lane = app->panels().lane(1);
    ui::LaneView* other = app->panels().lane(2);
    const auto ring = [&](const QImage& image) {
        // The ring's green on the lane's left edge, half-way down.
        const QColor c = image.pixelColor(0, image.height() / 2);
        return c.green() - c.red();
    };
    // The bay's own edge is the recess face's rim, the same at its top as at
    // its bottom.
    const QImage bay = shot(other);
    EXPECT_NEAR(qGray(bay.pixel(bay.width() / 2, 0)), qGray(bay.pixel(bay.width() / 2, bay.height() - 1)), 4);

    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return lane->glowPulsing(); }, 10)) << "an empty first lane asks for a drive";
    toPhase(0.02);
    const int faint = ring(shot(lane, QStringLiteral("lane-attention-faint.png")));
    toPhase(0.45);
    const int lit = ring(shot(lane, QStringLiteral("lane-attention-lit.png")));
    toPhase(0.93);
    const int rest = ring(shot(lane));
    EXPECT_GT(lit, faint + 60) << "the ring swells from 0.16 to 0.95";
    EXPECT_NEAR(rest, faint, 12) << "and rests at 0.16";
    EXPECT_LE(ring(shot(other)), 2) << "the second lane asks for nothing";
}

// A seated drive's lane shows the icon of the volume that holds it and its
// folder in ink, also when the folder is too long for the lane and is cut.
TEST_F(DeckLook, ASeatedLaneShowsItsDrivesIconAndItsFolderInInk)
{
    build();
    QString deep = root + QStringLiteral("/drives/SHUTTLE");
    for (int i = 0; i < 6; ++i)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
    QDir().mkpath(deep);
    app->seatDestination(1, deep);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ui::LaneView* lane = app->panels().lane(1);
    ASSERT_TRUE(pumpUntil([&] { return lane->inputs().drive.has_value(); }, 10));
    const QImage seated = shot(lane, QStringLiteral("lane-seated-icon.png"));

    // The cut path: ink, not the grey it is written in.
    const QRect path(116, 4, lane->width() - 116 - 44, 18);
    EXPECT_GE(brightest(seated, path), 0xE0) << "the path line is drawn in ink";

    // The drive's picture is its volume's icon, scaled into the 89-point box
    // 36 points in from the trailing end.
    const QIcon icon = ui::laneDriveIcon(*lane->inputs().drive);
    const QRect box(lane->width() - 36 - 89, (lane->height() - 89) / 2, 89, 89);
    // Between the path line above and the readout row below.
    const int firstRow = 24 - box.top(), lastRow = lane->height() - 30 - box.top();
    QImage alone(box.size(), QImage::Format_ARGB32);
    alone.fill(Qt::transparent);
    {
        QPainter p(&alone);
        icon.paint(&p, QRect(QPoint(0, 0), box.size()), Qt::AlignCenter);
    }
    int compared = 0, alike = 0;
    for (int y = std::max(firstRow, 0); y < std::min(lastRow, box.height()); y += 3)
        for (int x = 0; x < box.width(); x += 3) {
            const QColor want = alone.pixelColor(x, y);
            if (want.alpha() < 250)
                continue; // only where the icon covers the bay wholly
            const QColor got = seated.pixelColor(box.left() + x, box.top() + y);
            ++compared;
            alike += std::abs(got.red() - want.red()) <= 6 && std::abs(got.green() - want.green()) <= 6
                     && std::abs(got.blue() - want.blue()) <= 6;
        }
    ASSERT_GT(compared, 50) << "the icon covers part of its box";
    EXPECT_GT(alike, compared * 9 / 10) << "the lane shows the icon of its drive's volume";
}

// The icon is worked out once per drive path: the second ask is answered
// from memory, without the mount table.
TEST(LaneDriveIconTest, AnIconIsWorkedOutOncePerPath)
{
    QTemporaryDir fixture;
    QDir().mkpath(fixture.filePath(QStringLiteral("proc/self")));
    QFile table(fixture.filePath(QStringLiteral("proc/self/mountinfo")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("36 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                "40 36 179:1 / /media/crew/CARD rw - exfat /dev/mmcblk0p1 rw\n");
    table.close();
    const VolumeFactsReader reader(fixture.path());
    DestinationDrive drive;
    drive.path = QStringLiteral("/media/crew/CARD/Shoot");
    const QIcon first = ui::laneDriveIcon(drive, reader);
    ASSERT_TRUE(QFile::remove(table.fileName()));
    EXPECT_EQ(ui::laneDriveIcon(drive, reader).cacheKey(), first.cacheKey());
    EXPECT_FALSE(first.isNull());
}

TEST(LaneDriveIconTest, TheThemesNamesFollowTheKindOfVolume)
{
    BlockDeviceFacts sd;
    sd.sdCard = true;
    sd.transport = QStringLiteral("usb");
    BlockDeviceFacts usb;
    usb.transport = QStringLiteral("usb");
    BlockDeviceFacts nvme;
    nvme.transport = QStringLiteral("nvme");
    nvme.rotational = false;
    struct Case {
        const char* name;
        bool network;
        std::optional<BlockDeviceFacts> disk;
        QString first;
    } cases[] = {
        {"a memory card", false, sd, QStringLiteral("media-flash")},
        {"a USB disk", false, usb, QStringLiteral("drive-harddisk-usb")},
        {"a solid state disk", false, nvme, QStringLiteral("drive-harddisk-solidstate")},
        {"a network share", true, std::nullopt, QStringLiteral("folder-remote")},
        {"nothing known", false, std::nullopt, QStringLiteral("drive-harddisk")},
    };
    for (const Case& c : cases) {
        const QStringList names = ui::driveIconNames(c.network, c.disk);
        EXPECT_EQ(names.value(0), c.first) << c.name;
        EXPECT_EQ(names.last(), QStringLiteral("drive-harddisk")) << c.name;
    }
}

// The CLIENT well is a recessed surface: a grey ring shows round it while
// it is typed in.
TEST_F(DeckLook, TheClientWellShowsAGreyRingWhileItIsTypedIn)
{
    build();
    auto* well = app->window().findChild<ui::renamer::JobWell*>(QStringLiteral("clientWell"));
    ASSERT_TRUE(well);
    const auto edge = [&] { return shot(well).pixelColor(0, well->height() / 2); };
    const QColor calm = edge();
    app->window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
    // The deck takes the keyboard from any field for its first 0.7 s, so a
    // field is never being typed in as the deck comes up.
    QTest::qWait(800);
    well->edit()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(well->edit()->hasFocus());
    // The ring fades in over 0.12 s, to inkDim.
    QColor ringed;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        ringed = edge();
        return std::abs(ringed.red() - 0xA4) <= 12;
    })) << ringed.name().toStdString() << " (unfocused " << calm.name().toStdString() << ")";
    shot(well, QStringLiteral("client-well-focused.png"));
    well->edit()->clearFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(edge().red() - calm.red()) <= 2; })) << "the ring fades out again";
}

// A word typed into the renamer waits in its tray on the plain key body: the
// glass panel face with a hairline, the deck's ground showing through it.
TEST_F(DeckLook, AWaitingWordStandsOnTheKeyPlate)
{
    build();
    auto* field = app->window().findChild<QLineEdit*>(QStringLiteral("customWord"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("PICKUP"));
    QTest::keyClick(field, Qt::Key_Return);
    QWidget* chip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chip = app->window().findChild<QWidget*>(QStringLiteral("pending 0"))); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chip->isVisible(); }));
    shot(app->panels().renamerView(), QStringLiteral("renamer-waiting-word.png"));
    const QImage onPlate = shot(chip);
    chip->hide();
    QImage expected = shot(chip);
    chip->show();
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(chip->rect()).adjusted(1, 1, -1, -1);
        look::keyPlate(p, r, 8);
        look::Glass::insideStroke(p, r, 8, 1, QColor(look::Palette::hair()));
    }
    // Left of the word, where only the face is; a face blended once as a
    // picture may land a few shades off where its fill and rim overlap.
    int worst = 0;
    for (int y = 6; y < chip->height() - 6; ++y)
        for (int x = 3; x < 8; ++x) {
            const QColor a = onPlate.pixelColor(x, y), b = expected.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        }
    EXPECT_LE(worst, 6);
}

// The deck's keys carry their symbols before their titles; a key too narrow
// for both shows its title alone.
TEST_F(DeckLook, TheDeckKeysCarryTheirSymbols)
{
    build();
    look::SpineButton* eject = app->panels().key(QStringLiteral("EJECT"));
    ASSERT_TRUE(eject);
    EXPECT_EQ(eject->symbol(), QStringLiteral("eject.fill"));
    ASSERT_TRUE(eject->symbolShown());
    const QImage key = shot(eject, QStringLiteral("key-eject.png"));
    // Symbol, 7 points and title are centred together: the 12-point symbol
    // stands where the title alone would begin, a little to the left.
    const QFontMetricsF fm(look::SpineButton::labelFont());
    const double titleAlone = eject->width() / 2.0 - fm.horizontalAdvance(QStringLiteral("EJECT")) / 2;
    const QRect glyph(int(titleAlone) - 10, 0, 13, eject->height());
    int inked = 0, top = eject->height(), bottom = 0;
    for (int y = glyph.top(); y <= glyph.bottom(); ++y)
        for (int x = glyph.left(); x <= glyph.right(); ++x)
            if (qGray(key.pixel(x, y)) > 0xA0) {
                ++inked;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(inked, 40) << "a filled symbol in the label's ink";
    EXPECT_GE(bottom - top, 9) << "about 12 points tall";

    look::SpineButton narrow(QStringLiteral("MULTITRACK"));
    narrow.setSymbol(QStringLiteral("camera"));
    narrow.setFixedWidth(96);
    EXPECT_FALSE(narrow.symbolShown()) << "too narrow: the title alone";
}

// A key turned on does not snap to its lit face: the old face fades out
// under the new one over 0.15 s.
TEST_F(DeckLook, AKeyTurnedOnFadesToItsLitFace)
{
    build();
    look::SpineButton* autoKey = app->panels().key(QStringLiteral("AUTO"));
    ASSERT_TRUE(autoKey && autoKey->isEnabled() && !autoKey->isOn());
    // The lit rim's green, a point in from the key's edge.
    const auto rim = [&] {
        const QColor c = shot(autoKey).pixelColor(2, autoKey->height() / 2);
        return c.green() - c.red();
    };
    const int off = rim();
    QTest::mouseClick(autoKey, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoKey->isOn(); }, 2000)) << "AUTO is switched on";
    const int turning = rim();
    int lit = turning;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        lit = rim();
        return lit > off + 20;
    })) << "the lit face comes in";
    shot(autoKey, QStringLiteral("key-auto-on.png"));
    EXPECT_LT(turning - off, (lit - off) / 2) << "at first the key still shows most of its old face";
}

// A pressed key is drawn at 97 % and 0.14 darker, its label too.
TEST_F(DeckLook, APressedKeySinksAndDarkensLabelAndAll)
{
    build();
    look::SpineButton* type = app->panels().key(QStringLiteral("CARD TYPE"));
    ASSERT_TRUE(type && type->isEnabled());
    const QImage up = shot(type);
    QTest::mousePress(type, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return type->pressDepth() >= 1; }));
    const QImage down = shot(type, QStringLiteral("key-pressed.png"));
    const QRect label(type->width() / 4, 10, type->width() / 2, type->height() - 20);
    EXPECT_LE(brightest(down, label), brightest(up, label) - 30) << "the label darkens with the key";
    // The key's rim, a point in from its edge, draws in by 3 %.
    const int y = type->height() / 2;
    EXPECT_GT(std::abs(qGray(down.pixel(1, y)) - qGray(up.pixel(1, y))), 4) << "the key's edge draws in";
    QTest::mouseRelease(type, Qt::LeftButton, {}, QPoint(-20, -20)); // let go away from it: no click
    EXPECT_TRUE(QTest::qWaitFor([&] { return type->pressDepth() <= 0; }));
}

// CLEAR held: at 0.45 s on the deck's own clock CLEAR ALL clears the
// drives, and the release does nothing more; a short press clears the card.
TEST_F(DeckLook, HoldingClearIsClearAllOnTheDecksClockAndAShortPressClearsTheCard)
{
    build();
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    app->panels().refresh();
    look::SpineButton* clear = app->panels().key(QStringLiteral("STOP / CLEAR"));
    ASSERT_TRUE(clear && clear->holds()) << "in CLEAR mode the key holds";

    int clears = 0;
    QObject::connect(&app->panels(), &ui::MainDeck::command, [&](AppCommand c) { clears += c == AppCommand::clear; });

    QTest::mousePress(clear, Qt::LeftButton);
    time.advance(449);
    EXPECT_TRUE(road().copies[0]) << "not yet held";
    time.advance(1);
    QApplication::processEvents();
    EXPECT_FALSE(road().copies[0]) << "held: CLEAR ALL";
    QTest::mouseRelease(clear, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(clears, 0) << "the release after a hold does nothing";

    app->loadSource({makeCard(QStringLiteral("A002"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    app->panels().refresh();
    QTest::mousePress(clear, Qt::LeftButton);
    time.advance(300);
    QTest::mouseRelease(clear, Qt::LeftButton);
    EXPECT_EQ(clears, 1) << "a short press is the key's own action";
    EXPECT_TRUE(pumpUntil([&] { return !road().card; }, 5)) << "which clears the card";
}

} // namespace
