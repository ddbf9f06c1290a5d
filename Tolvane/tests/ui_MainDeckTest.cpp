// The deck's panels over the root models, drawn offscreen: the knob shows the
// run, the notice line shows what the deck said, the keys hand their presses
// on, and Edit ▸ Undo takes back a CLEAR ALL.
#include "ui/QuietRecords.h"
#include "Fakes.h"
#include "RunFakes.h"
#include "app/compose/DeckRoot.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "look/SpineButton.h"
#include "ui/LaneView.h"
#include "ui/instruments/DeckHeader.h"
#include "ui/instruments/GoKnobFace.h"
#include "app/deck/KnobController.h"
#include "ui/MainDeck.h"
#include "ui/Windows.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMimeData>
#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Presses and releases the left button in the middle of the widget. The events go straight to that
// widget, whatever lies over it, and are fully handled before this returns. The widget must
// already have its size, since the point is worked out from it.
void click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The button that changed is the left one, but the set still held is empty, as Qt reports it
    // on a release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Keeps the event loop turning for at least this much real time. It is for timers that run on the
// real clock, which advancing the virtual time would not move; the last turn may overrun a little.
void spin(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One object plays the card ejector, the drive check, the copy engine and the quiet records. It
// never reports back: an eject drops its callback, and a copy gives a stream on which nothing is
// sent from here. Progress in these tests is therefore set by hand through tick().
struct QuietMachine final : ui::QuietRecords, CardEject, DrivePresence, CopyEngine {
    void eject(const QString&, std::function<void(EjectOutcome)>) override {}
    // Every drive is still where it was.
    std::optional<QString> identity(const QString& path) const override { return path; }
    EventStream<CopyEvent> run(CopyJob) override
    {
        return EventStream<CopyEvent>(std::make_shared<EventChannel<CopyEvent>>());
    }
    void cancel() override {}
};

// The window's outside services, reduced to stubs. Opening a link and composing a mail both claim
// success, so no failure path starts from them.
struct NoLinks final : UrlOpener, MailComposer, Updater, CrashReporter {
    bool open(const QUrl&) override { return true; }
    bool compose(const QString&, const QString&, const QString&, const QStringList&) override { return true; }
    void checkForUpdates() override {}
    void start() override {}
    void close() override {}
    QString statusText() const override { return {}; }
};

TEST(MainDeck, PanelsDrawTheModelsAndPassPressesOn)
{
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotifier notifier;
    QuietMachine machine;
    // The settings file lives in the temporary folder, so the test neither reads nor changes the
    // user's own.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    auto renamer = RenamerModel::makeBlank();
    // The shared pointer is built from an empty owner, so it points at the machine without ever
    // deleting it. The machine and the other fakes must outlive the root, which their place above
    // it ensures.
    DeckRoot root({time, time, journal, main, background, machine, machine, notifier, defaults, machine, machine},
                  *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine));

    DeckState state;
    NoLinks links;
    ui::DeckWindow window(state, {&links, &links, &links, &links, {}, &defaults, nullptr, {}});
    ui::MainDeck panels(root);
    // The callback is the road from the window's notices to the deck's notice line; the
    // showNotice() check below depends on it.
    window.hostPanels(panels.header(), panels.lower(),
                      [&root](const QString& line) { root.notices.post(line, Tone::amber(), 4.0); });
    window.setUndo(&root.undo);
    std::vector<AppCommand> passed;
    // Commands are only written down here. Nothing in this handler acts on them, so the test sets
    // the card and starts the run itself.
    QObject::connect(&panels, &ui::MainDeck::command, [&](AppCommand c) { passed.push_back(c); });
    // The held key only emits a request; this connection turns it into the deck's CLEAR ALL.
    QObject::connect(&panels, &ui::MainDeck::clearAllRequested, [&root] { root.clearKeyHeld(); });
    window.resize(1280, 760);
    window.show();
    // Lets the show and layout events through first, because click() aims by the widget's size.
    QApplication::processEvents();

    auto* knob = window.findChild<ui::GoKnobFace*>(QStringLiteral("goKnob"));
    auto* header = panels.headerPane();
    // Stops the test here if either widget is missing, since both are dereferenced next.
    ASSERT_TRUE(knob && header);
    EXPECT_TRUE(knob->isVisible());
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(knob->face().label, QStringLiteral("GO"));

    // A press on the knob is an intent; the deck's models decide.
    click(knob);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0], AppCommand::go);

    // Notices posted to the deck go to its notice line, which the window's
    // feed shows on the header's strip.
    window.showNotice(QStringLiteral("CARD NOT READABLE"));
    panels.refresh();
    EXPECT_EQ(root.notices.notice.get(), std::optional<QString>(QStringLiteral("CARD NOT READABLE")));

    // A run in progress: the knob shows how far, the knob's press is STOP.
    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = dir.filePath(QStringLiteral("A001"));
    // One blank clip is enough for the card not to be empty.
    card.clips = {MediaClip{}};
    root.deck.seats.card = card;
    DestinationDrive drive;
    drive.name = QStringLiteral("RAID");
    drive.path = dir.filePath(QStringLiteral("RAID"));
    root.deck.seats.copies[0] = drive;
    // The run is moved by hand: tick() sets the fraction done, and refresh() brings the knob's
    // face up to date before 0.42 is read back from it.
    root.deck.go.beginRun();
    root.deck.go.tick(0.42);
    panels.refresh();
    EXPECT_EQ(knob->face().state, GoState::running);
    EXPECT_DOUBLE_EQ(knob->face().progress, 0.42);
    // A press while running is still GO: the run road ignores it; STOP is the spine's.
    click(knob);
    EXPECT_EQ(passed.back(), AppCommand::go);
    QApplication::processEvents();
    // Grabbing the window makes every visible panel paint in the running state, even with no
    // screen.
    EXPECT_FALSE(window.grab().isNull());

    // Hold CLEAR: CLEAR ALL, then Edit ▸ Undo names it and takes it back.
    root.deck.go.reset();
    auto* clearKey = window.findChild<look::SpineButton*>(QStringLiteral("STOP / CLEAR"));
    ASSERT_TRUE(clearKey);
    // The key changes its mode with the run, so the face is brought up to date after the reset.
    // Only in CLEAR mode does it take a hold.
    panels.refresh();
    ASSERT_TRUE(clearKey->holds()) << "in CLEAR mode the key holds for CLEAR ALL";
    QTest::mousePress(clearKey, Qt::LeftButton);
    // This deck was given no clock for its keys, so the hold is waited out in real time. 600 ms
    // leaves room beyond the 0.45 s by which a key must have held.
    spin(600);
    QTest::mouseRelease(clearKey, Qt::LeftButton);
    EXPECT_FALSE(root.deck.card);
    QAction* undoItem = nullptr;
    // The item is found by the start of its text because the rest changes with what can be undone.
    // The search covers all the window's actions and keeps the last match.
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->text().startsWith(QStringLiteral("Undo")))
            undoItem = a;
    }
    ASSERT_TRUE(undoItem);
    EXPECT_EQ(undoItem->text(), QStringLiteral("Undo Clear All"));
    EXPECT_TRUE(undoItem->isEnabled());
    undoItem->trigger();
    // Work posted to the manual main queue runs only when it is drained, so this comes before the
    // card is looked at.
    main.drain();
    ASSERT_TRUE(root.deck.card);
    EXPECT_EQ(root.deck.card->name, QStringLiteral("A001"));
    // The one step has been taken back, so there is nothing left to undo.
    EXPECT_FALSE(undoItem->isEnabled());
}

} // namespace

namespace {

TEST(MainDeck, TheWholeDriveQuestionIsAskedAndItsAnswerGoesBack)
{
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotifier notifier;
    QuietMachine machine;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    auto renamer = RenamerModel::makeBlank();
    int applied = 0;
    // The third hook in the last group counts how often a card is applied. The count must still be
    // exactly one after the question is answered.
    DeckRoot root({time, time, journal, main, background, machine, machine, notifier, defaults, machine, machine},
                  *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine),
                  {{}, {}, [&applied] { ++applied; }, {}});
    // A plain widget is enough here; the question is looked up among its children, so the deck's
    // full window is not needed.
    QWidget host;
    ui::MainDeck panels(root);
    auto* col = new QVBoxLayout(&host);
    col->addWidget(panels.header());
    col->addWidget(panels.lower());
    host.show();

    SourceCard big;
    big.name = QStringLiteral("BIGDRIVE");
    // A card with no clips and 6000 other files is what makes the deck ask.
    big.otherCount = 6000;
    // A true result means the finished scan is being held back for an answer and not seated yet.
    ASSERT_TRUE(root.wholeDrive.holdFinishedScan(big));
    // The dialog is looked for only after the event loop has had a turn to put it up.
    QApplication::processEvents();
    auto* alert = host.findChild<QDialog*>(QStringLiteral("qv-whole-drive"));
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->findChild<QLabel*>(QStringLiteral("informative"))->text().contains(QStringLiteral("whole drive")));
    // The button's object name is its caption, so rewording it breaks this lookup.
    alert->findChild<QAbstractButton*>(QStringLiteral("Copy + Verify Anyway"))->click();
    QApplication::processEvents();
    ASSERT_TRUE(root.deck.card);
    EXPECT_EQ(root.deck.card->name, QStringLiteral("BIGDRIVE"));
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(root.view.showDriveWarning.get());
}

} // namespace

namespace {

// The deck laid out in its two sizes: every place present, in its measured
// frame, none over another; pictures of both go to the deck sheets.
struct LaidOutDeck {
    // The order of these members matters. Each is built from those above it: the defaults need the
    // folder, the root needs the fakes, and the panels need the root. They are destroyed the other
    // way round, so nothing is left pointing at a member that has gone.
    QTemporaryDir dir;
    fakes::VirtualTime time;
    fakes::TeeJournal journal;
    fakes::ManualMainQueue main;
    fakes::ThreadBackground background;
    fakes::RecordingNotifier notifier;
    QuietMachine machine;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<RenamerModel> renamer = RenamerModel::makeBlank();
    DeckRoot root{{time, time, journal, main, background, machine, machine, notifier, defaults, machine, machine},
                  *renamer, std::shared_ptr<CopyEngine>(std::shared_ptr<CopyEngine>{}, &machine)};
    DeckState state;
    NoLinks links;
    ui::DeckWindow window{state, {&links, &links, &links, &links, {}, &defaults, nullptr, {}}};
    // Unlike the first test, the panels are also given the virtual clock, the defaults and the
    // renamer.
    ui::MainDeck panels{root, {time, time, defaults, renamer.get()}};
    LaidOutDeck()
    {
        window.hostPanels(panels.header(), panels.lower(),
                          [this](const QString& line) { root.notices.post(line, Tone::amber(), 4.0); }, panels.mini());
        // A width of 1264 leaves 48 beside the 1216 that the instrument row is expected to take.
        window.resize(1264, 780);
        window.show();
        QApplication::processEvents();
    }
    // Gives the frame of a named widget in the window's coordinates, so widgets with different
    // parents can be compared. A widget that is missing or hidden, itself or through a parent,
    // gives an empty rectangle. The tests use isValid() on it both to demand a place and to check
    // that it is gone.
    QRect frameOf(const QString& name)
    {
        auto* w = window.findChild<QWidget*>(name);
        if (!w || !w->isVisible())
            return {};
        return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    }
};

QString sheetPath(const QString& name)
{
    // mkpath also succeeds when the folder is already there, so each picture can ask for it again.
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    return QStringLiteral(TOLVANE_SHEETS_DIR "/") + name;
}

TEST(DeckLayout, TheFullDeckHasEveryPlaceInItsFrameAndNoneOverlap)
{
    LaidOutDeck d;
    // A card with clips and two drives, so the picture shows the deck in use.
    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = d.dir.filePath(QStringLiteral("A001"));
    // Six clips, C0001.MP4 to C0006.MP4, growing from 0.8 to 4.8 GB, so the rows in the picture
    // differ.
    for (int i = 1; i <= 6; ++i) {
        MediaClip clip;
        clip.name = QStringLiteral("C000%1.MP4").arg(i);
        clip.sizeGB = 0.8 * i;
        clip.sourceURL = *card.rootURL + QStringLiteral("/CLIP/") + clip.name;
        card.clips.push_back(clip);
    }
    d.root.deck.seats.card = card;
    DestinationDrive raid;
    raid.name = QStringLiteral("RAID");
    raid.path = d.dir.filePath(QStringLiteral("RAID"));
    raid.volumeURL = raid.path;
    raid.totalGB = 8000;
    raid.freeGB = 5200;
    d.root.deck.seats.copies[0] = raid;
    d.panels.refresh();
    QApplication::processEvents();

    struct Place {
        const char* name;
        QSize size;
    };
    // An empty size is invalid in Qt, which marks the two lower panels as free in size: they must
    // be present and inside the window, nothing more. The fixed widths add up, 604 + 8 + 604 =
    // 1216.
    const std::vector<Place> places{{"instrumentRow", {1216, 292}}, {"cardColumn", {604, 292}},
                                    {"sourceWell", {604, 292}},    {"laneColumn", {604, 292}},
                                    {"fullSpine", {1216, 42}},      {"renamerPanel", {}},
                                    {"reportPanel", {}}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        const QRect r = d.frameOf(QString::fromLatin1(p.name));
        ASSERT_TRUE(r.isValid());
        if (p.size.isValid()) {
            EXPECT_EQ(r.size(), p.size);
        }
        EXPECT_TRUE(d.window.rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
    const QRect cardCol = d.frameOf(QStringLiteral("cardColumn"));
    const QRect laneCol = d.frameOf(QStringLiteral("laneColumn"));
    const QRect row = d.frameOf(QStringLiteral("instrumentRow"));
    const QRect spine = d.frameOf(QStringLiteral("fullSpine"));
    const QRect naming = d.frameOf(QStringLiteral("renamerPanel"));
    const QRect papers = d.frameOf(QStringLiteral("reportPanel"));
    const QRect header = d.frameOf(QStringLiteral("deckHeader"));
    // Two columns 8 apart, the spine 16 under them, the panels 16 under it, in order.
    EXPECT_EQ(laneCol.left() - cardCol.right() - 1, 8);
    EXPECT_EQ(cardCol.top(), laneCol.top());
    // QRect's bottom() and right() are the last pixel inside, hence the extra 1. A row 292 tall
    // from 0 has its bottom at 291, and a spine at 308 gives 308 - 291 - 1 = 16.
    EXPECT_EQ(spine.top() - row.bottom() - 1, 16);
    EXPECT_EQ(spine.left(), row.left());
    EXPECT_EQ(naming.top() - spine.bottom() - 1, 16);
    // The report panel starts on the very next pixel, with no gap.
    EXPECT_EQ(papers.top(), naming.bottom() + 1);
    // The two columns are left out because they lie inside the instrument row and would count as
    // overlapping it.
    const std::vector<QRect> stacked{header, row, spine, naming, papers};
    for (size_t i = 0; i < stacked.size(); ++i)
        for (size_t j = i + 1; j < stacked.size(); ++j)
            EXPECT_FALSE(stacked[i].intersects(stacked[j])) << i << " over " << j;

    // Nine slots of 128, 8 apart: the keys stand in slots 1-3, 5 and 7-9.
    const std::vector<std::pair<QString, int>> keys{{QStringLiteral("EJECT"), 0},  {QStringLiteral("CARD TYPE"), 1},
                                                    {QStringLiteral("ROLE"), 2},   {QStringLiteral("AUTO"), 4},
                                                    {QStringLiteral("SCANWISE"), 6}, {QStringLiteral("UNWRAP"), 7},
                                                    {QStringLiteral("STOP / CLEAR"), 8}};
    // Slots are counted from 0 here, and 128 + 8 makes each step 136. STOP / CLEAR in slot 8
    // starts at 1088 and ends at 1216, flush with the spine's end; slots 3 and 5 stay empty.
    for (const auto& [name, slot] : keys) {
        SCOPED_TRACE(qPrintable(name));
        const QRect k = d.frameOf(name);
        ASSERT_TRUE(k.isValid());
        EXPECT_EQ(k.size(), QSize(128, 42));
        EXPECT_EQ(k.left() - spine.left(), slot * 136);
        EXPECT_EQ(k.top(), spine.top());
    }
    // Two lanes stand in the column, the third a scroll away.
    EXPECT_EQ(d.panels.lane(1)->height(), 142);
    // geometry() is relative to the parent, so this holds only while the lanes share one. Two of
    // them fill the column: 142 + 8 + 142 = 292.
    EXPECT_EQ(d.panels.lane(2)->geometry().top() - d.panels.lane(1)->geometry().bottom() - 1, 8);
    EXPECT_FALSE(d.frameOf(QStringLiteral("miniDeck")).isValid());

    // The keys wear the deck's state: a camera card at rest.
    EXPECT_TRUE(d.panels.key(QStringLiteral("EJECT"))->isEnabled());
    EXPECT_FALSE(d.panels.key(QStringLiteral("UNWRAP"))->isEnabled());
    EXPECT_EQ(d.panels.key(QStringLiteral("STOP / CLEAR"))->accessibleName(), QStringLiteral("Clear"));
    // Taken before the run starts, so the picture shows the deck at rest.
    ASSERT_TRUE(d.window.grab().save(sheetPath(QStringLiteral("deck-full.png"))));

    // Running: STOP mode, EJECT and the card keys off, the menus told.
    d.root.deck.go.beginRun();
    d.root.deck.go.tick(0.3);
    d.panels.refresh();
    EXPECT_EQ(d.panels.key(QStringLiteral("STOP / CLEAR"))->accessibleName(), QStringLiteral("Stop"));
    EXPECT_FALSE(d.panels.key(QStringLiteral("EJECT"))->isEnabled());
    EXPECT_FALSE(d.panels.key(QStringLiteral("CARD TYPE"))->isEnabled());
    EXPECT_TRUE(d.panels.key(QStringLiteral("AUTO"))->isEnabled());
    // This reads the shared state, not the fixture's own that the window was given.
    EXPECT_TRUE(DeckState::shared().stopLive());
    // The shared state outlives this test, so the run is ended and the flag seen to drop before
    // leaving.
    d.root.deck.go.reset();
    d.panels.refresh();
    EXPECT_FALSE(DeckState::shared().stopLive());
}

TEST(DeckLayout, TheMiniDeckKeepsEjectAndStopClearAtTheEnds)
{
    LaidOutDeck d;
    // Switching size hides one set of panels and shows the other. The hidden set then has no valid
    // frame.
    d.window.sizer().setSize(DeckSizer::Size::mini);
    QApplication::processEvents();
    EXPECT_FALSE(d.frameOf(QStringLiteral("instrumentRow")).isValid());
    EXPECT_FALSE(d.frameOf(QStringLiteral("fullSpine")).isValid());
    const QRect band = d.frameOf(QStringLiteral("miniDeck"));
    const QRect spine = d.frameOf(QStringLiteral("miniSpine"));
    ASSERT_TRUE(band.isValid() && spine.isValid());
    EXPECT_EQ(band.height(), 66);
    EXPECT_EQ(spine.size(), QSize(1216, 42));
    // 24 above the 42 of the spine makes the whole 66, so the spine stands on the band's lower
    // edge.
    EXPECT_EQ(spine.top() - band.top(), 24);
    const QRect eject = d.frameOf(QStringLiteral("mini EJECT"));
    const QRect stop = d.frameOf(QStringLiteral("mini STOP / CLEAR"));
    EXPECT_EQ(eject.left(), spine.left());
    // Both edges are last pixels inside, so they compare directly with no correction.
    EXPECT_EQ(stop.right(), spine.right());
    EXPECT_FALSE(eject.intersects(stop));
    EXPECT_FALSE(d.frameOf(QStringLiteral("deckHeader")).intersects(band));
    EXPECT_TRUE(d.window.rect().contains(band));
    ASSERT_TRUE(d.window.grab().save(sheetPath(QStringLiteral("deck-mini.png"))));

    // The mini STOP / CLEAR works as the full one: a press is CLEAR of the card.
    SourceCard card;
    card.name = QStringLiteral("A002");
    d.root.deck.seats.card = card;
    d.panels.refresh();
    std::vector<AppCommand> passed;
    QObject::connect(&d.panels, &ui::MainDeck::command, [&](AppCommand c) { passed.push_back(c); });
    // The release follows the press at once, so this is a short press and gives CLEAR, not the
    // CLEAR ALL of a hold.
    click(d.panels.key(QStringLiteral("mini STOP / CLEAR")));
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0], AppCommand::clear);

    // Going back must restore the full deck, not just hide the mini one.
    d.window.sizer().setSize(DeckSizer::Size::full);
    QApplication::processEvents();
    EXPECT_TRUE(d.frameOf(QStringLiteral("instrumentRow")).isValid());
    EXPECT_FALSE(d.frameOf(QStringLiteral("miniDeck")).isValid());
}

// A folder dropped on the well and on a lane reaches the intents as paths;
// while a run goes, the drop only says so.
TEST(DeckLayout, DropsOnTheWellAndTheLanesReachTheIntents)
{
    LaidOutDeck d;
    QStringList sources;
    std::vector<std::pair<int, QString>> seated;
    // The intents here only note what they are given, so the test sees exactly what a drop passes
    // on and nothing is loaded or seated.
    ui::DeckIntents intents;
    intents.loadSource = [&](const QStringList& paths) { sources = paths; };
    intents.seatDestination = [&](int slot, const QString& folder) { seated.emplace_back(slot, folder); };
    d.panels.setIntents(intents);
    const QString card = d.dir.filePath(QStringLiteral("CARD"));
    const QString drive = d.dir.filePath(QStringLiteral("DRIVE"));
    // The folders are really made, so the dropped links point at something that exists.
    QDir().mkpath(card);
    QDir().mkpath(drive);
    // Acts out a drop by sending the drag enter and then the drop straight to the widget. Neither
    // event owns the mime data; it can live on the stack because both are handled before the
    // function returns.
    auto drop = [](QWidget* target, const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    };
    drop(d.panels.well(), card);
    EXPECT_EQ(sources, QStringList{card});
    drop(d.panels.lane(2), drive);
    // The lane's result is read only after a turn of the event loop, while the well's was checked
    // straight after its drop.
    QApplication::processEvents();
    ASSERT_EQ(seated.size(), 1u);
    EXPECT_EQ(seated[0], std::make_pair(2, drive));

    d.root.deck.go.beginRun();
    // Emptied so that the path from the first drop cannot be taken for a new one.
    sources.clear();
    drop(d.panels.well(), card);
    EXPECT_TRUE(sources.isEmpty());
    // The refused drop must leave its reason on the notice line. With no notice at all, the empty
    // fallback fails the comparison without reading an empty optional.
    EXPECT_EQ(d.root.notices.notice.get().value_or(QString()), QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN"));
}

} // namespace
