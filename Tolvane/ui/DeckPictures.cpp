/*
 * Builds pages of real lanes, wells, lockups and monitors, posed in chosen states with made-up
 * cards and drives. The lanes, wells and speed-test dots run on one clock that stands still until
 * it is told to move, so each page steers its widgets by the order of its calls: hand over a
 * state, let the clock settle, hand over the next. The monitors use a second scheduler that has no
 * waiting at all. Each builder returns a page without a parent, which the caller owns along with
 * everything laid out in it.
 */
#include "ui/DeckPictures.h"

#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include "ui/DestinationMonitor.h"
#include "ui/LaneView.h"
#include "ui/Lockups.h"
#include "ui/SpeedTestDot.h"
#include "ui/WellView.h"

#include <QPainter>

#include <QDateTime>
#include <QTimeZone>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace tolvane::ui {

namespace {
// Pictures hold one moment: short waits (the slide's start) run when asked,
// longer ones never, so a flash or pulse stays lit in the picture.
class PictureTime final : public app::Scheduler, public app::Clock {
public:
    QDateTime now() const override { return now_; }
    // The token is the sole owner of the work, and the waiting list holds it weakly. A caller that
    // drops its token before the next settle() cancels the wait. Work asked for later than 120 ms
    // gets a token too but is not queued, so it does not run.
    Token after(int ms, std::function<void()> work) override
    {
        auto t = std::make_shared<std::function<void()>>(std::move(work));
        if (ms <= 120)
            waiting_.push_back(t);
        return t;
    }
    // Repeating work is kept alive by its token but is never run, so anything driven by a beat
    // stays where it started.
    Token every(int, std::function<void()> work) override { return std::make_shared<std::function<void()>>(std::move(work)); }
    // Runs the short waits, then moves the clock past every curve.
    void settle()
    {
        // The list is emptied before the work runs, because the work may ask for new waits. Those
        // land in the fresh list and stay there until the next settle(), instead of changing the
        // list being walked.
        auto due = std::move(waiting_);
        waiting_.clear();
        for (auto& w : due)
            if (auto f = w.lock())
                (*f)();
        // The clock moves after the work, so a curve started by that work has its start at the old
        // time and is ten seconds old when it is next drawn.
        now_ = now_.addSecs(10);
    }
private:
    // Time starts at a fixed moment and moves only through settle(), so the machine's own clock
    // has no part in a picture.
    QDateTime now_ = QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    std::vector<std::weak_ptr<std::function<void()>>> waiting_;
};

// One clock serves all pages. A settle() made for one page also runs the short waits still held by
// widgets of pages built earlier, and makes them ten seconds older.
PictureTime& pictureTime()
{
    static PictureTime t;
    return t;
}

// Every wait over at once: a monitor in a picture is already faded in.
class ImmediateTime final : public app::Scheduler {
public:
    Token after(int, std::function<void()> work) override
    {
        // The work runs inside the call, before the caller has a token to keep. The empty token
        // returned has nothing left to cancel.
        work();
        return {};
    }
    Token every(int, std::function<void()>) override { return {}; }
};

ImmediateTime& immediateTime()
{
    static ImmediateTime t;
    return t;
}

// Sizes are in GB, and the verdict starts as ok for a caller to replace. The UUID is made from the
// name, so two drives called SHUTTLE B count as the same volume.
DestinationDrive driveNamed(const QString& name, double total, double free)
{
    DestinationDrive d;
    d.name = name;
    d.path = QStringLiteral("/media/crew/") + name + QStringLiteral("/Shoot/Day 3");
    d.volumeURL = d.path;
    d.volumeUUID = QStringLiteral("3F2A-") + name;
    d.totalGB = total;
    d.freeGB = free;
    d.verdict = DriveVerdict::ok();
    return d;
}

SourceCard bigCard()
{
    SourceCard card;
    card.name = QStringLiteral("A014");
    // 2500 clips take the list well past its thousandth row, which the picture of the list's end
    // needs.
    for (int i = 0; i < 2500; ++i) {
        MediaClip c;
        c.name = QStringLiteral("A014C%1_260314_R2KF.MOV").arg(i + 1, 4, 10, QLatin1Char('0'));
        // Sizes spread from 0.4 to 2.875 GB without chance: clip 3 gives 111 % 100 = 11, so 0.4 +
        // 11 / 40 = 0.675 GB. The hundred remainders all come up before one repeats.
        c.sizeGB = 0.4 + (i * 37 % 100) / 40.0;
        c.sourceURL = QStringLiteral("/media/crew/A014/CLIPS/") + c.name;
        card.clips.push_back(c);
    }
    return card;
}
} // namespace

QWidget* makeLaneGallery()
{
    PictureTime& time = pictureTime();
    auto* page = new look::AppBackground;
    page->setObjectName(QStringLiteral("lanes"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(10);
    int at = 0;
    auto add = [&](const QString& title, qint64 number, auto setup) {
        auto* label = new QLabel(title);
        label->setFont(look::bundledFont(QStringLiteral("Archivo-Medium"), 11));
        label->setStyleSheet(QStringLiteral("color: #909090; letter-spacing: 1px;"));
        auto* lane = new LaneView(DestinationRole{number}, time, time, page);
        lane->setFixedSize(540, 112);
        // Set before setup runs, so a state that needs its motion can switch it on again, as both
        // DONE lanes do.
        lane->setReduceMotion(true); // the fill stands still in a picture
        LaneCallbacks cb;
        cb.pickRecent = [](const QString&) {};
        lane->setCallbacks(cb);
        setup(*lane);
        // Two lanes stand side by side, each under its title. The third lane has at = 2, so its
        // title goes to row 2 and the lane to row 3, both in column 0.
        grid->addWidget(label, (at / 2) * 2, at % 2);
        grid->addWidget(lane, (at / 2) * 2 + 1, at % 2);
        ++at;
    };
    using app::GoState;
    using app::lanes::LaneInputs;
    add(QStringLiteral("EMPTY"), 1, [](LaneView& lane) {
        lane.setRecentOffers({{QStringLiteral("SHUTTLE B"), QStringLiteral("/media/crew/SHUTTLE B"), true}});
    });
    add(QStringLiteral("SEATED · WAITING"), 2, [](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("SEATED · TIGHT"), 3, [](LaneView& lane) {
        LaneInputs in;
        // The copy fits but leaves little: 235 free less 212 incoming is 23 GB on a 1000 GB drive.
        in.drive = driveNamed(QStringLiteral("RAID 4"), 1000, 235);
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("COPYING"), 1, [&time](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.incomingGB = 212;
        lane.setInputs(in);
        // The drive is seated and its slide is over before the run begins. Without this step both
        // changes would fall on the same moment of the clock.
        time.settle();
        in.goState = GoState::running;
        in.isCopying = true;
        in.totalFiles = 40;
        // 26 of 40 files written puts the lane at 65 percent.
        in.written = 26;
        lane.setInputs(in);
    });
    add(QStringLiteral("DONE · CLEAN"), 2, [&time](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.incomingGB = 212;
        lane.setInputs(in);
        time.settle();
        // Motion comes back only after the seating has settled, and before the run, so the finish
        // is shown with its motion while the earlier slide is already past.
        lane.setReduceMotion(false);
        in.goState = GoState::running;
        in.isCopying = true;
        in.totalFiles = 40;
        in.written = 40;
        lane.setInputs(in);
        // The lane is walked from running to done with the same inputs, so it meets the end of a
        // run as a change and not as its first state.
        in.goState = GoState::done;
        in.isCopying = false;
        lane.setInputs(in);
    });
    add(QStringLiteral("DONE · FLAGGED"), 3, [&time](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("RAID 4"), 1000, 520);
        in.incomingGB = 212;
        lane.setInputs(in);
        time.settle();
        lane.setReduceMotion(false);
        in.goState = GoState::running;
        lane.setInputs(in);
        in.goState = GoState::done;
        in.hasFlagged = true;
        lane.setInputs(in);
    });
    add(QStringLiteral("FULL · NO ROOM"), 1, [](LaneView& lane) {
        LaneInputs in;
        // 96 GB free against 212 incoming is 116 GB short, while the verdict itself is still ok.
        // The lack of room shows from the numbers alone.
        in.drive = driveNamed(QStringLiteral("TRAVEL SSD"), 500, 96);
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("PULLED · NOT MOUNTED"), 2, [](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE C"), 2000, 1100);
        // The 1100 GB free would hold the 212 incoming, so it is the verdict alone that sets this
        // lane apart from a waiting one.
        in.drive->verdict = DriveVerdict::missing();
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("SPEED TEST"), 3, [](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.drive->speedTesting = true;
        in.liveTestMBs = 412;
        lane.setInputs(in);
    });
    add(QStringLiteral("DROP TARGET"), 1, [](LaneView& lane) { lane.setDropTargeted(true); });
    // Once for the slides and the staggered GO flashes, once more for the
    // flashes' own end.
    time.settle();
    // Waits asked for by work that the first call ran sit in the new list, and this call runs
    // them. The last lanes end up twenty seconds old.
    time.settle();
    return page;
}

QWidget* makeWellDuringRun(UserDefaults& defaults)
{
    auto* page = new look::AppBackground;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(24, 24, 24, 24);
    auto* well = new WellView(defaults, pictureTime(), page);
    well->setFixedSize(620, 292);
    const SourceCard card = bigCard();
    well->setSource(card);
    WellMarks marks;
    marks.activeHighlight = true;
    for (int i = 0; i < 36; ++i)
        marks.verified.insert(card.clips[size_t(i)].id);
    marks.flagged.insert(card.clips[17].id);
    // A clip stands in one set or the other. Of the 36 clips put in, 35 stay verified and the one
    // at index 17 is flagged.
    marks.verified.remove(card.clips[17].id);
    well->setMarks(marks);
    well->selection().plainClick(card.clips[31]);
    well->setMarks(marks);
    box->addWidget(well);
    // Later in the same run: the active row has moved hundreds of rows down
    // and the list followed it.
    auto* later = new WellView(defaults, pictureTime(), page);
    later->setFixedSize(620, 292);
    later->setSource(card);
    WellMarks more = marks;
    // The well first gets the early marks and then the later ones, so it sees the run move on and
    // has a step to follow.
    later->setMarks(more);
    // Adds 376 clips to the 35 verified before. With the flagged one, the first 412 clips are
    // finished and the next open one is at index 412.
    for (int i = 36; i < 412; ++i)
        more.verified.insert(card.clips[size_t(i)].id);
    pictureTime().settle(); // past the follow's quarter second
    later->setMarks(more);
    box->addWidget(later);
    // The end of the list: the summary line under the thousandth row.
    auto* tail = new WellView(defaults, pictureTime(), page);
    tail->setFixedSize(620, 200);
    tail->setSource(card);
    WellMarks none;
    tail->setMarks(none);
    // Scrolling comes after the source and the marks, since there are no rows to scroll through
    // before them.
    tail->scrollToEnd();
    box->addWidget(tail);
    return page;
}

namespace {
// A plain painted cell for pieces that are drawn rather than hosted.
class PaintedCell final : public QWidget {
public:
    // The paint function is kept as long as the cell and called at each repaint, long after the
    // page builder has returned. It must capture what it needs by value.
    PaintedCell(QSize size, std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent = nullptr)
        : QWidget(parent), paint_(std::move(paint))
    {
        setFixedSize(size);
    }
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The recessed face goes down first, since the piece is painted over it.
        look::Glass::recessFace(p, rect(), 8);
        paint_(p, rect());
    }
private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

// The label has no parent here; the layout it is added to gives it one.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(look::bundledFont(QStringLiteral("Archivo-Medium"), 11));
    label->setStyleSheet(QStringLiteral("color: #909090; letter-spacing: 1px;"));
    return label;
}
} // namespace

QWidget* makeWellDrops(UserDefaults& defaults)
{
    auto* page = new look::AppBackground;
    page->setObjectName(QStringLiteral("well-drops"));
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(24, 24, 24, 24);
    box->setSpacing(8);
    SourceCard card;
    card.name = QStringLiteral("DAY 3 DROP");
    card.shape = SourceShape::files;
    DropGroup folder;
    folder.id = QStringLiteral("A014_CLIPS");
    folder.folderCount = 2;
    for (int i = 0; i < 9; ++i) {
        MediaClip c;
        c.name = QStringLiteral("A014C%1_260314.MOV").arg(i + 1, 3, 10, QLatin1Char('0'));
        c.sizeGB = 1.2 + i * 0.37;
        c.sourceURL = QStringLiteral("/media/crew/DROP/A014_CLIPS/") + c.name;
        card.clips.push_back(c);
        // The drop's file takes its path from the clip, so the same file is known both as a clip
        // of the card and as a row of the drop. GB become decimal bytes: 1.2 GB is 1,200,000,000.
        folder.files.push_back({*c.sourceURL, *c.sourceURL, c.name, qint64(c.sizeGB * 1e9)});
    }
    DropGroup sound;
    sound.id = QStringLiteral("SOUND_ROLL_07");
    for (int i = 0; i < 14; ++i)
        sound.files.push_back({QStringLiteral("/media/crew/DROP/SOUND_ROLL_07/T%1.WAV").arg(i + 1), {},
                               QStringLiteral("T%1.WAV").arg(i + 1), 180'000'000});
    DropGroup loose;
    loose.id = DropGroups::looseID();
    loose.isLoose = true;
    for (const char* name : {"notes.txt", "LUT_day3.cube"})
        loose.files.push_back({QStringLiteral("/media/crew/DROP/") + QLatin1String(name), {}, QLatin1String(name), 4200});
    // The resolved path has to be filled in before the groups are gathered below, because the
    // vector takes copies and later changes to these would not reach it.
    for (auto& f : sound.files)
        f.resolved = f.path;
    for (auto& f : loose.files)
        f.resolved = f.path;
    const std::vector<DropGroup> groups{folder, sound, loose};

    WellMarks marks;
    marks.activeHighlight = true;
    // Marks go by path here, because the sound and loose files are no clips of the card and have
    // no clip id. Of the folder's nine files five are verified, the sixth is flagged and three are
    // still open; the sound roll has no marks.
    for (int i = 0; i < 5; ++i)
        marks.verifiedPaths.insert(folder.files[size_t(i)].resolved);
    marks.flaggedPaths.insert(folder.files[5].resolved);
    for (const auto& f : loose.files)
        marks.verifiedPaths.insert(f.resolved);

    box->addWidget(caption(QStringLiteral("DURING A RUN · ITEMS CLOSED · THE LOOSE FILES OPEN AND ALL VERIFIED")));
    auto* closed = new WellView(defaults, pictureTime(), page);
    closed->setFixedSize(620, 292);
    closed->setSource(card);
    closed->setDropGroups(groups);
    closed->setMarks(marks);
    closed->toggleItem(loose.id);
    box->addWidget(closed);

    box->addWidget(caption(QStringLiteral("DURING A RUN · ONE ITEM OPEN · A FLAGGED FILE · A SELECTED FILE")));
    auto* well = new WellView(defaults, pictureTime(), page);
    well->setFixedSize(620, 292);
    well->setSource(card);
    well->setDropGroups(groups);
    well->setMarks(marks);
    well->toggleItem(folder.id);
    well->selection().plainClick(card.clips[2]);
    well->setMarks(marks);
    box->addWidget(well);

    box->addWidget(caption(QStringLiteral("RENAMING ON · EVERY ITEM OPENS · RENAMED NAMES")));
    auto* renamed = new WellView(defaults, pictureTime(), page);
    renamed->setFixedSize(620, 292);
    renamed->setSource(card);
    renamed->setDropGroups(groups);
    app::well::DropNaming naming;
    naming.renameOn = true;
    // Only the card's nine clips get numbers, counted from 1. The sound and loose files have none.
    for (size_t i = 0; i < card.clips.size(); ++i)
        naming.shotNumbers.insert(card.clips[i].id, qint64(i + 1));
    // The name is made from the number alone, padded to four digits: 1 gives
    // NORTHSHORE_D03_A_0001.MOV.
    naming.clipFileName = [](const MediaClip&, qint64 n) {
        return QStringLiteral("NORTHSHORE_D03_A_%1.MOV").arg(n, 4, 10, QLatin1Char('0'));
    };
    renamed->setDropNaming(naming);
    renamed->setRenameOn(true);
    box->addWidget(renamed);
    return page;
}

QWidget* makeLanePieces([[maybe_unused]] UserDefaults& defaults)
{
    auto* page = new look::AppBackground;
    page->setObjectName(QStringLiteral("lane-pieces"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Each call takes two rows, captions above and pieces below, and moves the row on by two so
    // the next pair starts clear of it.
    auto pair = [&](const QString& left, QWidget* a, const QString& right, QWidget* b) {
        grid->addWidget(caption(left), row, 0);
        grid->addWidget(caption(right), row, 1);
        grid->addWidget(a, row + 1, 0);
        grid->addWidget(b, row + 1, 1);
        row += 2;
    };
    const QStringList nouns{QStringLiteral("CARD"), QStringLiteral("FOLDER"), QStringLiteral("FILES")};
    // The well's title caught half way through its glint.
    pair(QStringLiteral("WELL LOCKUP · FULL · GLINT MID-SWEEP"),
         new PaintedCell(QSize(540, 180), [nouns](QPainter& p, const QRectF& r) {
             paintDropLockup(p, r, {QStringLiteral("DROP A CARD"), nouns, false, 0.5});
         }),
         QStringLiteral("WELL LOCKUP · COMPACT (3 CARDS COPIED)"),
         new PaintedCell(QSize(540, 180), [nouns](QPainter& p, const QRectF& r) {
             // Compact is asked for outright by the flag, with no count behind it, and an empty
             // glint leaves the title without a sweep.
             paintDropLockup(p, r, {QStringLiteral("DROP A CARD"), nouns, true, std::nullopt});
         }));
    pair(QStringLiteral("BAY LOCKUP · FULL"),
         new PaintedCell(QSize(540, 112), [](QPainter& p, const QRectF& r) {
             paintBayLockup(p, r, {QStringLiteral("COPY 2"), QStringLiteral("CLICK OR DROP A DRIVE"), false});
         }),
         QStringLiteral("BAY LOCKUP · COMPACT"),
         new PaintedCell(QSize(540, 112), [](QPainter& p, const QRectF& r) {
             paintBayLockup(p, r, {QStringLiteral("COPY 2"), QStringLiteral("CLICK OR DROP A DRIVE"), true});
         }));

    // The speed-test dots: idle, and lit at the top of a pulse.
    auto* dots = new QWidget;
    auto* dotRow = new QHBoxLayout(dots);
    dotRow->setContentsMargins(0, 0, 0, 0);
    auto* idle = new SpeedTestDot(pictureTime(), dots);
    idle->setTesting(false);
    auto* testing = new SpeedTestDot(pictureTime(), dots);
    testing->setTesting(false);
    testing->setColor(QColor(0x38, 0xB6, 0xD8));
    // Testing is switched on last, so the dot has its colour when the test starts.
    testing->setTesting(true); // the picture holds the pulse's dim end
    dotRow->addWidget(idle);
    dotRow->addSpacing(60);
    dotRow->addWidget(testing);
    dotRow->addStretch(1);

    auto* empty = new LaneView(DestinationRole{1}, pictureTime(), pictureTime());
    empty->setFixedSize(540, 112);
    // Here the lane picks the compact lockup itself, from its count of seven copied cards, unlike
    // the painted cells above.
    empty->setCardsCopied(7);
    pair(QStringLiteral("SPEED TEST DOT · IDLE · TESTING"), dots, QStringLiteral("EMPTY LANE · COMPACT LOCKUP"), empty);

    // The destination monitor in its states.
    auto monitor = [&](app::lanes::MonitorInputs in, QImage thumb = {}) {
        auto* m = new DestinationMonitor(immediateTime());
        // Set before the inputs, so the first state is shown at once. A monitor given no thumbnail
        // gets a null image.
        m->setInstant(true);
        m->setFixedSize(300, 200);
        m->setInputs(in, thumb);
        return m;
    };
    QImage frame(320, 180, QImage::Format_RGB32);
    {
        // A new QImage holds undefined pixels, so the gradient must cover the whole frame. The
        // braces end the painter before the image is handed on.
        QPainter p(&frame);
        QLinearGradient sky(0, 0, 0, 180);
        sky.setColorAt(0, QColor(0x3A, 0x6E, 0x9E));
        sky.setColorAt(0.6, QColor(0xD9, 0x9A, 0x5B));
        // Two stops 0.01 apart make a hard horizon near row 109 of 180. The disc, centred at 104
        // with radius 18, is drawn last and lies across it.
        sky.setColorAt(0.61, QColor(0x2B, 0x2E, 0x26));
        sky.setColorAt(1, QColor(0x14, 0x15, 0x12));
        p.fillRect(frame.rect(), sky);
        p.setBrush(QColor(0xF4, 0xD2, 0x8C));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(220, 104), 18, 18);
    }
    auto* monitors = new QWidget;
    auto* monitorRow = new QHBoxLayout(monitors);
    monitorRow->setContentsMargins(0, 0, 0, 0);
    monitorRow->setSpacing(12);
    monitorRow->addWidget(monitor({.name = QStringLiteral("A014C003_260314.MOV"), .video = true, .sizeGB = 4.62,
                                   .tech = {QStringLiteral("4K 23.98"), QStringLiteral("ProRes 422 HQ")}},
                                  frame));
    monitorRow->addWidget(monitor({.name = QStringLiteral("A014C004_260314.MOV"), .video = true, .sizeGB = 3.1,
                                   .tech = {QStringLiteral("4K 23.98")}, .running = true}));
    monitorRow->addWidget(monitor({.name = QStringLiteral("B002C001.R3D"), .unavailable = true, .video = true,
                                   .sizeGB = 12.4, .running = true}));
    monitorRow->addWidget(monitor({.name = QStringLiteral("T07_SC12_TK3.WAV"), .audio = true,
                                   .recorder = QStringLiteral("Zoom F8n"), .sizeGB = 0.21,
                                   .tech = {QStringLiteral("48 kHz"), QStringLiteral("8 ch")}}));
    // The three pairs above have moved the row to 6, so this caption takes row 6 and the monitors
    // row 7, both across the two columns.
    grid->addWidget(caption(QStringLiteral("DESTINATION MONITOR · PICTURE · PREVIEW NOT READY (RUN) · NO CODEC · AUDIO")),
                    row, 0, 1, 2);
    grid->addWidget(monitors, row + 1, 0, 1, 2);
    return page;
}

QWidget* makeWellEmpty(UserDefaults& defaults, const QString& dropLabel)
{
    auto* page = new look::AppBackground;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(24, 24, 24, 24);
    auto* well = new WellView(defaults, pictureTime(), page);
    well->setFixedSize(620, 292);
    // The well gets no source, so it stays empty and shows the label passed in.
    well->setDropLabel(dropLabel);
    box->addWidget(well);
    return page;
}

} // namespace tolvane::ui
