// The source well as the application builds it: the empty well's word, glow,
// glint and compact lockup, the scan word while a source is walked, a drop of
// loose files and a folder listed as its items, and the card's read-speed
// glyph with its clicks in the run journal.
#include "DeckAppFixture.h"
#include "app/picons/PiconKey.h"
#include "app/well/DropList.h"
#include "app/well/Lockups.h"
#include "look/Glass.h"
#include "look/LaidDown.h"
#include "scan/SourceScan.h"
#include "ui/FirstClick.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"
#include "ui/ReadSpeedGlyph.h"
#include "ui/WellView.h"

#include <QImage>
#include <QMouseEvent>

#include <atomic>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckWellTest : public DeckAppTest {
protected:
    ui::WellView& well() { return *app->panels().well(); }

    void mouse(QWidget* w, QEvent::Type type, QPointF at)
    {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void click(QWidget* w, QPointF at)
    {
        mouse(w, QEvent::MouseButtonPress, at);
        mouse(w, QEvent::MouseButtonRelease, at);
    }
    QString tooltipOver(QWidget* w, QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        return w->toolTip();
    }
    void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(DeckWellTest, TheEmptyWellAsksANewUserForTheFirstCardAndQuietensOnceOneIsSeated)
{
    build();
    ASSERT_TRUE(pumpUntil([&] { return well().dropLabel() == QStringLiteral("SOURCE MEDIA"); }, 10))
        << well().dropLabel().toStdString();
    // A first launch with nothing copied yet: the glow pulses and the glint
    // sweeps the full lockup's title, both redrawn by themselves.
    EXPECT_TRUE(well().attention());
    ASSERT_TRUE(well().glowOpacity());
    ASSERT_TRUE(well().glintProgress());
    EXPECT_TRUE(well().animating());
    const double glowNow = *well().glowOpacity();
    time.advance(1800); // half a cycle later the glow has swung
    EXPECT_NE(*well().glowOpacity(), glowNow);
    EXPECT_TRUE(tooltipOver(&well(), QPointF(200, 100)).isEmpty()) << "the full lockup carries no tooltip";

    app->loadSource({makeCard(QStringLiteral("A001"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return !well().attention(); }, 10));
    EXPECT_FALSE(well().glowOpacity());
    EXPECT_FALSE(well().glintProgress());
    EXPECT_FALSE(well().animating());
}

// The glow pulses on every frame while the deck waits for a card and scans
// it: each frame lays the same picture of the stroke down, so a pulse costs
// no new picture of the whole well, and the glow still swings.
TEST_F(DeckWellTest, TheGlowsPulseMakesNoNewPictureAFrame)
{
    build();
    ASSERT_TRUE(pumpUntil([&] { return well().dropLabel() == QStringLiteral("SOURCE MEDIA"); }, 10));
    ASSERT_TRUE(well().glowOpacity());
    const auto frame = [&] {
        QImage img(well().size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        well().render(&img);
        return img;
    };
    const QImage first = frame(); // the well's faces, made once
    const int made = tolvane::look::LaidDown::picturesMade();
    const double glowFirst = *well().glowOpacity();
    QImage swung;
    for (int i = 0; i < 40; ++i) {
        time.advance(tolvane::look::AttentionGlow::frameMs);
        swung = frame();
    }
    EXPECT_NE(*well().glowOpacity(), glowFirst);
    EXPECT_NE(swung, first) << "the glow swung between the frames";
    EXPECT_EQ(tolvane::look::LaidDown::picturesMade(), made) << "a frame of the pulse made a picture";
}

// The deck tells a new card from the one drawn by a count of the card's
// changes: every way the card changes must move it, or the well keeps
// showing the card before.
TEST_F(DeckWellTest, EveryChangeOfTheSeatedCardReachesTheWell)
{
    build();
    auto shows = [&](const QString& name, size_t clips) {
        return pumpUntil(
            [&] {
                const auto& held = well().source();
                return held && road().card && held->name == name && held->clips.size() == clips
                       && *held == *road().card;
            },
            10);
    };
    auto seat = [&](const QString& folder) {
        app->loadSource({folder});
        return pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); });
    };

    ASSERT_TRUE(seat(makeCard(QStringLiteral("A001"), 2, 4096)));
    EXPECT_TRUE(shows(QStringLiteral("A001"), 2)) << "a card seated";

    // Another card in its place, by way of an empty deck.
    app->perform(AppCommand::clear);
    EXPECT_TRUE(pumpUntil([&] { return !road().card && !well().source(); }, 10)) << "the deck cleared";
    const QString b = makeCard(QStringLiteral("B002"), 3, 4096);
    ASSERT_TRUE(seat(b));
    EXPECT_TRUE(shows(QStringLiteral("B002"), 3)) << "another card seated";

    // The same card scanned again, a clip more on it.
    makeCard(QStringLiteral("B002"), 4, 4096);
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card; }, 10));
    ASSERT_TRUE(seat(b));
    EXPECT_TRUE(shows(QStringLiteral("B002"), 4)) << "the card scanned again";

    // The card changed where it lies on the deck.
    road().seats.card.edit().name = QStringLiteral("B002 RENAMED");
    EXPECT_TRUE(shows(QStringLiteral("B002 RENAMED"), 4)) << "the card edited in place";
}

TEST_F(DeckWellTest, TheCardsPiconKeysAreWorkedOutBeforeItReachesTheDeck)
{
    // Each key resolves its file's links on the file system: for the first
    // hundreds of a card's files, a stall of the deck as the card is seated.
    build();
    const QString card = makeCard(QStringLiteral("K001"), 40, 1024);
    const int before = PiconKey::computedOnThisThread();
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_EQ(road().card->clips.size(), 40u);
    EXPECT_EQ(PiconKey::computedOnThisThread() - before, 0);
}

TEST_F(DeckWellTest, FromTheThirdCardCopiedTheLockupIsCompactAndAsksForNothing)
{
    settings->set(QStringLiteral("odo.cardsCopied"), qint64(3));
    build();
    ASSERT_TRUE(pumpUntil([&] { return well().dropLabel() == QStringLiteral("SOURCE MEDIA"); }, 10));
    EXPECT_FALSE(well().attention());
    EXPECT_FALSE(well().glintProgress());
    EXPECT_FALSE(well().animating());
    // The compact lockup keeps its words in the tooltip.
    EXPECT_EQ(tooltipOver(&well(), QPointF(200, 100)),
              QStringLiteral("Source Media — Click Or Drop A Card · Folder · Files"));
}

TEST_F(DeckWellTest, WhileASourceIsWalkedTheWellShowsTheScanWordWithItsCount)
{
    std::atomic<bool> release{false};
    build([&](ui::DeckApplication::Options& o) {
        auto probes = *o.cardProbes;
        probes.scan = [&release](const QString& root, const std::function<void(qint64)>& progress,
                                 const std::function<bool()>& keepGoing) {
            progress(42);
            while (!release.load() && keepGoing())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return SourceScan::scan(root, progress, keepGoing);
        };
        o.cardProbes = probes;
    });
    app->loadSource({makeCard(QStringLiteral("A002"), 2, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return well().dropLabel() == QStringLiteral("SCANNING 42"); }, 20))
        << well().dropLabel().toStdString();
    // The scan word replaces the lockup: no glint over it.
    EXPECT_FALSE(well().glintProgress());
    EXPECT_TRUE(well().toolTip().isEmpty());
    release = true;
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return well().clipsInListOrder().size() == 2; }, 10));
}

TEST_F(DeckWellTest, ADropOfLooseFilesAndAFolderIsListedAsItsItems)
{
    build();
    const QString drop = root + QStringLiteral("/desk");
    write(drop + QStringLiteral("/one.mov"), QByteArray(3000, 'a'));
    write(drop + QStringLiteral("/two.mov"), QByteArray(5000, 'b'));
    for (int i = 1; i <= 3; ++i)
        write(drop + QStringLiteral("/ROLL02/C%1.MP4").arg(i), QByteArray(1000 * i, char('c' + i)));
    app->loadSource({drop + QStringLiteral("/one.mov"), drop + QStringLiteral("/two.mov"), drop + QStringLiteral("/ROLL02")});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_EQ(road().card->shape, SourceShape::files);
    ASSERT_TRUE(pumpUntil([&] { return well().showsDropList(); }, 10)) << "a drop is listed as its items, not as clips";

    // One item for the folder, one that gathers the loose files; while
    // renaming is on every item opens by itself.
    auto fileRows = [&] {
        int n = 0;
        for (const auto& row : well().dropRows())
            n += row.kind == well::DropRow::Kind::file ? 1 : 0;
        return n;
    };
    QStringList titles, seconds;
    int folderRow = -1;
    for (int i = 0; i < int(well().dropRows().size()); ++i)
        if (const auto head = well().dropHeader(i)) {
            titles << head->title;
            seconds << head->second;
            if (head->title == QStringLiteral("ROLL02"))
                folderRow = i;
        }
    titles.sort();
    seconds.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("2 loose files"), QStringLiteral("ROLL02")}));
    EXPECT_EQ(seconds, (QStringList{QStringLiteral("3 files"), QStringLiteral("one.mov · two.mov")}));
    const bool renaming = snapshot().renameOn;
    EXPECT_EQ(fileRows(), renaming ? 5 : 0);

    // A click on the folder's header opens or closes its three files.
    ASSERT_GE(folderRow, 0);
    click(&well(), well().dropRowRect(folderRow).center());
    EXPECT_EQ(fileRows(), renaming ? 2 : 3);
}

// The well's marks of a run: a card's clips by their id, a drop's rows by
// their file's path (the two kinds of source read different marks).
TEST_F(DeckWellTest, ARunMarksACardsClipsAndADropsFilesInTheWell)
{
    build();
    auto copyToADrive = [&](const QString& drive) {
        app->seatDestination(1, makeDrive(drive));
        ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::armed; }));
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done; }, 120));
    };

    app->loadSource({makeCard(QStringLiteral("A001"), 3, 4096)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    copyToADrive(QStringLiteral("ONE"));
    QSet<QUuid> clips;
    for (const MediaClip& clip : road().card->clips)
        clips.insert(clip.id);
    ASSERT_EQ(clips.size(), 3);
    EXPECT_TRUE(pumpUntil([&] { return well().marks().verified == clips; })) << "every clip of the card verified";

    // The run's papers draw its clips below the deck's priority: the workers
    // are idle as late as a machine busy with other work lets them finish.
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }, 180));
    const QString drop = root + QStringLiteral("/desk");
    write(drop + QStringLiteral("/one.mov"), QByteArray(3000, 'a'));
    write(drop + QStringLiteral("/two.mov"), QByteArray(5000, 'b'));
    app->loadSource({drop + QStringLiteral("/one.mov"), drop + QStringLiteral("/two.mov")});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    ASSERT_EQ(road().card->shape, SourceShape::files);
    copyToADrive(QStringLiteral("TWO"));
    EXPECT_TRUE(pumpUntil([&] { return well().marks().verifiedPaths.size() == 2; }))
        << "every dropped file verified by its path";
}

TEST_F(DeckWellTest, EveryClickOnTheCardsReadSpeedGlyphIsJournalled)
{
    std::atomic<bool> benchHeld{false}, releaseBench{false};
    build([&](ui::DeckApplication::Options& o) {
        // The read of the card when it is seated, held until the test lets it go.
        auto check = *o.historyCheck;
        check.bench = [&](const QStringList&, const std::function<bool()>& keepGoing, const std::function<void(qint64)>&) {
            benchHeld = true;
            while (!releaseBench.load() && keepGoing())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return std::optional<CardReadBench::Reading>{};
        };
        o.historyCheck = check;
    });
    ui::ReadSpeedGlyph* glyph = well().readGlyph();
    EXPECT_FALSE(glyph->isVisibleTo(&well())) << "no glyph without a card";
    app->loadSource({makeCard(QStringLiteral("A003"), 2, 256 * 1024)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    ASSERT_TRUE(glyph->isVisibleTo(&well()));
    EXPECT_EQ(glyph->geometry(), QRect(well().width() - 6 - 32, well().height() - 4 - 32, 32, 32));

    // The seat-time read cannot be stopped: the click is written down and does nothing.
    ASSERT_TRUE(pumpUntil([&] { return benchHeld.load() && glyph->state().testing; }, 20));
    EXPECT_FALSE(glyph->state().stoppable);
    click(glyph, QPointF(16, 16));
    EXPECT_EQ(journalWith(QStringLiteral("SPEED glyph click")), QStringList{QStringLiteral("SPEED glyph click · busy")});
    EXPECT_TRUE(journalWith(QStringLiteral("card re-tested on demand")).isEmpty());
    releaseBench = true;
    ASSERT_TRUE(pumpUntil([&] { return !glyph->state().testing && poolIdle(); }, 20));

    // A press released away from the glyph runs nothing and writes nothing.
    mouse(glyph, QEvent::MouseButtonPress, QPointF(16, 16));
    mouse(glyph, QEvent::MouseButtonRelease, QPointF(60, 16));
    EXPECT_EQ(journalWith(QStringLiteral("SPEED glyph click")).size(), 1);

    // At rest a click measures the card again; a click while that runs stops it.
    click(glyph, QPointF(16, 16));
    ASSERT_TRUE(pumpUntil([&] { return glyph->state().testing; }, 10));
    EXPECT_TRUE(glyph->state().stoppable);
    click(glyph, QPointF(16, 16));
    ASSERT_TRUE(pumpUntil([&] { return !glyph->state().testing && poolIdle(); }, 20));
    EXPECT_EQ(journalWith(QStringLiteral("SPEED glyph click")),
              (QStringList{QStringLiteral("SPEED glyph click · busy"), QStringLiteral("SPEED glyph click · test"),
                           QStringLiteral("SPEED glyph click · stop")}));
    EXPECT_EQ(journalWith(QStringLiteral("card re-tested on demand")).size(), 1);
}

TEST_F(DeckWellTest, ALaneSpeedGlyphClickIsJournalledToo)
{
    build();
    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ui::LaneView* lane = app->panels().lane(1);
    // The lane shows the finished seat-time test before the glyph is clicked.
    ASSERT_TRUE(pumpUntil([&] { return lane->inputs().drive && !lane->inputs().drive->speedTesting; }, 10));
    // The glyph is a control of its own in the lane's corner.
    const QPointF glyph(lane->width() - 6 - 16, lane->height() - 4 - 16);
    QWidget* control = lane->childAt(glyph.toPoint());
    ASSERT_TRUE(control);
    // It catches the first click into a window that was not active, too.
    EXPECT_TRUE(qobject_cast<ui::FirstClick*>(control));
    // A press let go away from it runs nothing and writes nothing.
    mouse(control, QEvent::MouseButtonPress, QPointF(16, 16));
    mouse(control, QEvent::MouseButtonRelease, QPointF(-60, 16));
    EXPECT_TRUE(journalWith(QStringLiteral("SPEED glyph click")).isEmpty());
    click(control, control->mapFrom(lane, glyph));
    EXPECT_EQ(journalWith(QStringLiteral("SPEED glyph click")), QStringList{QStringLiteral("SPEED glyph click · test")});
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
}

} // namespace
