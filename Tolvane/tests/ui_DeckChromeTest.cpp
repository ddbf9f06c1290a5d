// The deck's chrome on the application's own composition: the odometer and
// its milestone fanfare after a run, the floating arc reached from the
// knob's ring, the unknown-format sheet after a run whose card held footage
// of an unknown format, and the clip-check reads that wait or run beside a
// copy.
#include "DeckAppFixture.h"
#include "app/shell/ArcMirror.h"
#include "app/deck/KnobController.h"
#include "proofs/ScanwiseActivity.h"
#include "proofs/PendingPaper.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"
#include "ui/ArcPanel.h"
#include "ui/MainDeck.h"
#include "ui/instruments/GoKnobFace.h"
#include "ui/Windows.h"

#include <QDialog>
#include <QTimeZone>
#include <QLabel>
#include <QMouseEvent>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

class DeckChromeTest : public DeckAppTest {
protected:
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("qv-unknown-format"))
                delete w;
        DeckAppTest::TearDown();
    }
    // A card run to its verdict on one drive.
    void runToVerdict(const QString& card)
    {
        seatCardAndDrives(card, makeDrive(QStringLiteral("SHUTTLE")), QString());
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done || road().go.state() == GoState::error; }));
    }
    QWidget* fanfare()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app->window().findChild<QWidget*>(QStringLiteral("milestoneFanfare"));
    }
    static QDialog* unknownSheet()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("qv-unknown-format") && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }
    static void mouse(QWidget* w, QEvent::Type type, QPointF at)
    {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(DeckChromeTest, TheHundredthCardCountsOnTheOdometerAndIsCelebratedOverTheDeck)
{
    struct Case {
        qint64 before;
        bool celebrated;
    };
    for (const Case c : {Case{99, true}, Case{100, false}}) {
        SCOPED_TRACE(c.before);
        settings->set(QStringLiteral("odo.cardsCopied"), c.before);
        settings->set(QStringLiteral("odo.filesVerified"), qint64(0));
        build();
        runToVerdict(makeCard(QStringLiteral("A%1").arg(c.before), 2, 32 * 1024));
        ASSERT_EQ(road().go.state(), GoState::done);
        // Every card the verdict lets go is counted, with its files.
        EXPECT_EQ(settings->integer(QStringLiteral("odo.cardsCopied")).value_or(0), c.before + 1);
        EXPECT_EQ(settings->integer(QStringLiteral("odo.filesVerified")).value_or(0), 2);
        EXPECT_EQ(fanfare() != nullptr, c.celebrated);
        if (c.celebrated) {
            ASSERT_TRUE(fanfare());
            EXPECT_TRUE(fanfare()->isVisible());
            EXPECT_TRUE(fanfare()->testAttribute(Qt::WA_TransparentForMouseEvents));
            // One lap, the words, the fade: gone by itself within 4 s of the deck's time.
            ASSERT_TRUE(pumpUntil([&] { return fanfare() == nullptr; }, 20));
        }
        app.reset();
    }
}

TEST_F(DeckChromeTest, AHoldOnTheKnobsRingFloatsTheArcWhichPressesGoAndBringsTheDeckBack)
{
    // The run waits at the gate: it is certainly under way when the hold on
    // the arc lands, however quickly this machine copies.
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    buildHeldAt(shuttle);
    const auto& gate = heldGate;
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 4 << 20), shuttle, QString());
    ui::DeckWindow& window = app->window();
    EXPECT_EQ(window.arcPanel(), nullptr);
    // The upper half of the knob's ring, pressed on the deck's knob and held half a second.
    KnobController* knob = app->panels().knob();
    QWidget* face = app->panels().knobFace();
    ASSERT_TRUE(knob && face);
    const double side = std::min(face->width(), face->height());
    const QPointF ring((face->width() - side) / 2 + side / 2, (face->height() - side) / 2 + side * 30 / 228.8);
    mouse(face, QEvent::MouseButtonPress, ring);
    ASSERT_TRUE(pumpUntil([&] { return window.sizer().size() == DeckSizer::Size::arc; }, 5));
    mouse(face, QEvent::MouseButtonRelease, ring);
    ui::ArcPanel* arc = window.arcPanel();
    ASSERT_TRUE(arc);
    EXPECT_TRUE(arc->isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(road().go.state(), GoState::armed) << "the release of the hold presses nothing";
    // The arc shows the deck's own knob.
    EXPECT_EQ(ArcMirror::shared().face().state, GoState::armed);
    EXPECT_EQ(ArcMirror::shared().face().label, knob->face().label);

    // A click on the arc's centre disc presses GO.
    const QPointF centre(arc->width() / 2.0, arc->height() / 2.0);
    mouse(arc, QEvent::MouseButtonPress, centre);
    mouse(arc, QEvent::MouseButtonRelease, centre);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running; }, 10));
    EXPECT_EQ(ArcMirror::shared().face().state, GoState::running);
    // A STOP while the run still plans only takes the knob back to armed: the
    // hold waits for the copy itself, which a busy machine can keep planning
    // for longer than a hold lasts.
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }, 120)) << "the run never reached the third clip";
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().go.fraction() > 0.01; }, 60));
    // Held 0.8 s while the copy goes: STOP. The engine, let go once the
    // stop is asked, ends the run.
    mouse(arc, QEvent::MouseButtonPress, centre);
    ASSERT_TRUE(pumpUntil([&] { return road().go.phaseWord() == QStringLiteral("STOPPING"); }, 20));
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running; }, 20));
    mouse(arc, QEvent::MouseButtonRelease, centre);
    ASSERT_TRUE(pumpUntil([&] { return !road().runTaskLive(); }));
    EXPECT_FALSE(journalWith(QStringLiteral("COPY STOPPED")).isEmpty());
    EXPECT_NE(road().go.state(), GoState::done);

    // The mark above the centre, while the pointer is over the panel, brings the deck back.
    ArcMirror::shared().setHovering(true);
    const QPointF mark = centre - QPointF(0, FloatingArc::markLift);
    mouse(arc, QEvent::MouseButtonPress, mark);
    mouse(arc, QEvent::MouseButtonRelease, mark);
    EXPECT_EQ(window.sizer().size(), DeckSizer::Size::full);
    EXPECT_FALSE(arc->isVisible());
    EXPECT_TRUE(window.isVisible());
    ArcMirror::shared().setHovering(false);
}

TEST_F(DeckChromeTest, AFindingOfTheFormatCheckWithholdsSafeToFormatAndIsExplainedWhenTheRunIsDone)
{
    QStringList checked;
    build([&](ui::DeckApplication::Options& o) {
        o.unknownFormats = [&checked](const QStringList& files, const std::optional<QString>&) {
            checked = files;
            UnknownFormatFinding f;
            f.idLine = QStringLiteral("1 file · 64 KB · maker unknown — no readable camera metadata");
            f.candidates.push_back({files.value(0), 65536});
            return std::optional(f);
        };
    });
    const QString card = makeCard(QStringLiteral("A001"), 2, 64 * 1024);
    app->loadSource({card});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    // A camera card seated: its files go to the format check.
    road().seats.card.edit().isCameraMedia = true;
    cardRoad().cardSeated.tell();
    ASSERT_TRUE(pumpUntil([&] { return road().unknownFormatNote.has_value() && poolIdle(); }));
    EXPECT_EQ(checked.size(), 2);
    EXPECT_EQ(unknownSheet(), nullptr) << "nothing is said before the run";

    app->seatDestination(1, makeDrive(QStringLiteral("SHUTTLE")));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && road().go.state() == GoState::armed; }));
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done || road().go.state() == GoState::error; }));
    ASSERT_EQ(road().go.state(), GoState::done);
    EXPECT_EQ(road().run.verdict.get(), RunVerdict::formatNotRecognized);

    QDialog* sheet = unknownSheet();
    ASSERT_TRUE(sheet) << "the sheet shows when the run is done";
    auto* idLine = sheet->findChild<QLabel*>(QStringLiteral("idLine"));
    ASSERT_TRUE(idLine);
    EXPECT_EQ(idLine->text(), QStringLiteral("1 file · 64 KB · maker unknown — no readable camera metadata"));
    // Return is "Continue": the sheet goes and does not come back by itself.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sheet, &enter);
    ASSERT_TRUE(pumpUntil([&] { return unknownSheet() == nullptr; }, 5));
    spinFor(200);
    EXPECT_EQ(unknownSheet(), nullptr);
}

TEST_F(DeckChromeTest, AClipCheckReadOfADriveTheCopyWritesWaitsForTheCopyAndOneElsewhereRunsBesideIt)
{
    // The run waits at the gate until the reads have been asked for: it is
    // certainly under way on the drive meanwhile, however quickly this
    // machine copies.
    const QString drive = makeDrive(QStringLiteral("SHUTTLE"));
    buildHeldAt(drive);
    const auto& gate = heldGate;
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 4 << 20), drive, QString());
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return gate->held(); }, 120)) << "the run never reached the third clip";
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running && road().go.fraction() > 0.02; }));

    ScanwiseActivity& reads = ScanwiseActivity::shared();
    const QUuid elsewhere = QUuid::createUuid();
    reads.addTask(elsewhere, {});
    reads.startRead(elsewhere, {root + QStringLiteral("/archive"), std::nullopt, QStringLiteral("ARCHIVE"),
                                QStringLiteral("A001"), false}, 2);
    EXPECT_FALSE(reads.waiting());
    EXPECT_EQ(journalWith(QStringLiteral("QC runs beside the copy")).size(), 1);
    reads.endRead(elsewhere);

    // The drive the copy writes (its volume as the machine mounts it), of
    // unknown type: the read waits.
    const auto mount = VolumeFactsReader::system().mountFor(drive);
    ASSERT_TRUE(mount);
    const QUuid onCopy = QUuid::createUuid();
    reads.addTask(onCopy, {});
    reads.startRead(onCopy, {PathText::standardized(mount->mountPoint), std::nullopt, QStringLiteral("SHUTTLE"), QStringLiteral("A001"),
                             false}, 2);
    // The copy's volumes are looked up on a worker once it has begun (its
    // drives' folders stand for them until then): the read waits as soon as
    // the lookup is back, however long a busy machine takes to run it.
    EXPECT_TRUE(pumpUntil([&] { return reads.waiting() || road().go.state() != GoState::running; }) && reads.waiting());
    EXPECT_EQ(journalWith(QStringLiteral("QC waits for the copy · SHUTTLE's type is unknown and the copy is writing it")).size(), 1)
        << journalWith(QStringLiteral("QC ")).join(u'\n').toStdString();
    // The copy ends: the read runs.
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running; }));
    EXPECT_FALSE(reads.waiting());
    reads.endRead(onCopy);
    // The run's papers draw its clips below the deck's priority: the workers
    // are idle as late as a machine busy with other work lets them finish.
    ASSERT_TRUE(pumpUntil([&] { return !road().runTaskLive() && poolIdle(); }, 180));
}

TEST_F(DeckChromeTest, AnOldOwedRecordThatNeverSaidOwesItsPapersWhenMadeBeforeTheCutoff)
{
    // A record of an earlier build that did not say whether papers were
    // owed: one made a second before the cutoff owes them, one made at the
    // cutoff does not. The drive is back when the deck first shows.
    const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(1792800000, Qt::UTC);
    struct Case {
        QDateTime created;
        bool filed;
    };
    int n = 0;
    for (const Case c : {Case{cutoff.addSecs(-1), true}, Case{cutoff, false}}) {
        SCOPED_TRACE(c.created.toString(Qt::ISODate).toStdString());
        const QString drive = root + QStringLiteral("/media/VAULT%1").arg(++n);
        QDir().mkpath(drive);
        const DriveCheck::SeatedVolume vault{drive, QStringLiteral("/dev/sdz6%1").arg(n), QStringLiteral("5E2A-77C%1").arg(n)};
        volumes.setSeated(drive, vault);
        PendingPaper record;
        record.created = c.created;
        record.data.reportNo = QStringLiteral("TP-261020-A-A00%1").arg(n);
        record.vols.push_back({drive, vault});
        record.qcOwed = false;
        ASSERT_FALSE(record.papersOwed.has_value());
        PendingStore owed(root + QStringLiteral("/owed"));
        ASSERT_TRUE(owed.save(record));

        build();
        ASSERT_TRUE(pumpUntil([&] { return owed.loadAll().empty() && poolIdle(); }, 30))
            << journalWith(QStringLiteral("PENDING")).join(u'\n').toStdString();
        const QStringList papers = filesBelow(drive).filter(QStringLiteral("Reports/TP-261020"));
        EXPECT_EQ(!papers.filter(QStringLiteral(".pdf")).isEmpty(), c.filed) << papers.join(u' ').toStdString();
        app.reset();
    }
}

} // namespace
