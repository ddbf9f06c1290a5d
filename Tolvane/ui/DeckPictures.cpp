#include "ui/DeckPictures.h"

#include "look/Glass.h"
#include "look/ShippedFonts.h"
#include "ui/LaneView.h"
#include "ui/WellView.h"

#include <QDateTime>
#include <QTimeZone>
#include <QGridLayout>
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
    Token after(int ms, std::function<void()> work) override
    {
        auto t = std::make_shared<std::function<void()>>(std::move(work));
        if (ms <= 120)
            waiting_.push_back(t);
        return t;
    }
    Token every(int, std::function<void()> work) override { return std::make_shared<std::function<void()>>(std::move(work)); }
    // Runs the short waits, then moves the clock past every curve.
    void settle()
    {
        auto due = std::move(waiting_);
        waiting_.clear();
        for (auto& w : due)
            if (auto f = w.lock())
                (*f)();
        now_ = now_.addSecs(10);
    }
private:
    QDateTime now_ = QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    std::vector<std::weak_ptr<std::function<void()>>> waiting_;
};

PictureTime& pictureTime()
{
    static PictureTime t;
    return t;
}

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
    for (int i = 0; i < 2500; ++i) {
        MediaClip c;
        c.name = QStringLiteral("A014C%1_260314_R2KF.MOV").arg(i + 1, 4, 10, QLatin1Char('0'));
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
        lane->setReduceMotion(true); // the fill stands still in a picture
        LaneCallbacks cb;
        cb.pickRecent = [](const QString&) {};
        lane->setCallbacks(cb);
        setup(*lane);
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
        in.drive = driveNamed(QStringLiteral("RAID 4"), 1000, 235);
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("COPYING"), 1, [&time](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.incomingGB = 212;
        lane.setInputs(in);
        time.settle();
        in.goState = GoState::running;
        in.isCopying = true;
        in.totalFiles = 40;
        in.written = 26;
        lane.setInputs(in);
    });
    add(QStringLiteral("DONE · CLEAN"), 2, [&time](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE B"), 2000, 1240);
        in.incomingGB = 212;
        lane.setInputs(in);
        time.settle();
        lane.setReduceMotion(false);
        in.goState = GoState::running;
        in.isCopying = true;
        in.totalFiles = 40;
        in.written = 40;
        lane.setInputs(in);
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
        in.drive = driveNamed(QStringLiteral("TRAVEL SSD"), 500, 96);
        in.incomingGB = 212;
        lane.setInputs(in);
    });
    add(QStringLiteral("PULLED · NOT MOUNTED"), 2, [](LaneView& lane) {
        LaneInputs in;
        in.drive = driveNamed(QStringLiteral("SHUTTLE C"), 2000, 1100);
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
    marks.verified.remove(card.clips[17].id);
    well->setMarks(marks);
    well->selection().plainClick(card.clips[31]);
    well->setMarks(marks);
    box->addWidget(well);
    // The end of the list: the summary line under the thousandth row.
    auto* tail = new WellView(defaults, pictureTime(), page);
    tail->setFixedSize(620, 200);
    tail->setSource(card);
    WellMarks none;
    tail->setMarks(none);
    tail->scrollToEnd();
    box->addWidget(tail);
    return page;
}

QWidget* makeWellEmpty(UserDefaults& defaults, const QString& dropLabel)
{
    auto* page = new look::AppBackground;
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(24, 24, 24, 24);
    auto* well = new WellView(defaults, pictureTime(), page);
    well->setFixedSize(620, 292);
    well->setDropLabel(dropLabel);
    box->addWidget(well);
    return page;
}

} // namespace tolvane::ui
