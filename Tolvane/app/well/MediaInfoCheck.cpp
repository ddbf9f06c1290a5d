/*
 * Runs a check on the open file, refusing a second while one is running, and turns its report into
 * a line for the badge. runCheck moves the state to running and sends the work to the background;
 * the report comes back through the main queue to finished, which stores the verdict. serial_ ties
 * a report to its run: abandon raises it, so opening a file, stopping or starting again makes an
 * earlier report too late. The changed callback follows a change of state or note.
 */
#include "app/well/MediaInfoCheck.h"

#include "clipcheck/ScreeningFacts.h"
#include "foundation/FileClassifier.h"

#include <QFileInfo>

#include <cmath>

namespace tolvane::app::well {

namespace {

const QString dot = QStringLiteral(" \u00b7 ");

} // namespace

QString MediaInfoFacts::wordOf(CheckKind kind)
{
    return QString::fromUtf16(kind == CheckKind::qc ? ScreeningWords::quickWord : ScreeningWords::deepWord);
}

// The first test that fits gives the line: not openable, a fault, a note, then the outcome of the
// check itself. Only a fault sets the flag. A fault listed after a note still wins, because the
// whole list is searched for one first.
CheckLine MediaInfoFacts::checkLine(const ScreeningReport& report, CheckKind kind)
{
    const QString word = wordOf(kind);
    // A clip the check cannot open says so, whatever else was noted of it.
    if (report.notChecked && *report.notChecked >= 1 && report.checked == 0)
        return {QStringLiteral("NOT CHECKED") + dot + word + QStringLiteral(" CAN'T OPEN THIS FORMAT YET"), false};
    for (const ScreeningFinding& finding : report.findings)
        if (finding.isFault)
            return {word + dot + QStringLiteral("WON'T PLAY") + dot + finding.note.toUpper(), true};
    // A clip that plays is no fault: a note alone never turns the badge red.
    if (!report.findings.empty())
        return {word + dot + QStringLiteral("PLAYS, WITH A NOTE") + dot + report.findings.front().note.toUpper(), false};
    // A fault or note found before a stop has already been returned above; a stopped scan without
    // findings concludes nothing, and a decoded count that is missing or 0 reads as not checked.
    if (kind == CheckKind::scanwise) {
        if (report.stoppedAt)
            return {word + dot + QStringLiteral("STOPPED") + dot + QStringLiteral("NOTHING CONCLUDED"), false};
        if (!report.decoded || *report.decoded < 1)
            return {word + dot + QStringLiteral("NOT CHECKED"), false};
        return {word + dot + QStringLiteral("EVERY FRAME DECODED") + dot + QStringLiteral("NO ISSUES"), false};
    }
    if (report.checked < 1)
        return {word + dot + QStringLiteral("NOT CHECKED"), false};
    return {word + dot + QStringLiteral("OPENS AND ADDS UP") + dot + QStringLiteral("NO ISSUES"), false};
}

QString checkBadge(const CheckState& state, const QDateTime& now)
{
    if (const auto* running = std::get_if<CheckRunning>(&state)) {
        // A clock set back would make this negative, so it is held at 0; 75 seconds reads 1:15.
        const qint64 seconds = std::max<qint64>(0, running->started.msecsTo(now) / 1000);
        const QString phrase = running->kind == CheckKind::qc ? QStringLiteral("QC \u00b7 OPENING")
                                                              : QStringLiteral("SCANWISE \u00b7 DECODING");
        return phrase + dot + QString::number(seconds / 60) + u':'
            + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    if (const auto* done = std::get_if<CheckDone>(&state)) {
        // Under a second no time is shown, which also covers the 0 stored for a file that could
        // not be opened; 2.6 rounds to 3 S.
        if (done->seconds < 1)
            return done->line;
        return done->line + dot + QString::number(std::lround(done->seconds)) + QStringLiteral(" S");
    }
    return {};
}

MediaInfoCheck::MediaInfoCheck(Ports ports)
    : ports_(std::move(ports)), self_(std::make_shared<MediaInfoCheck*>(this))
{
}

MediaInfoCheck::~MediaInfoCheck() { abandon(); }

void MediaInfoCheck::abandon()
{
    // Raised even when no check runs. The stop request only asks the job to end; the serial is
    // what shuts out its report.
    ++serial_;
    if (stop_)
        stop_->request_stop();
    stop_.reset();
}

std::optional<CheckKind> MediaInfoCheck::runningKind() const
{
    if (const auto* running = std::get_if<CheckRunning>(&state_))
        return running->kind;
    return std::nullopt;
}

bool MediaInfoCheck::canQC() const
{
    if (file_.isEmpty())
        return false;
    const FileRole role = FileClassifier::classify(file_);
    return role == FileRole::video || role == FileRole::image || role == FileRole::audio;
}

bool MediaInfoCheck::canScanwise() const
{
    return !file_.isEmpty() && FileClassifier::classify(file_) == FileRole::video
        && ports_.clipCheck.canCheck(file_, FileRole::video);
}

void MediaInfoCheck::setState(CheckState state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    if (changed)
        changed();
}

double MediaInfoCheck::secondsSince(const QDateTime& started) const
{
    return std::max<qint64>(0, started.msecsTo(ports_.clock.now())) / 1000.0;
}

void MediaInfoCheck::open(const QString& path)
{
    abandon();
    // Compared before the fields are reset, so opening the same idle file again without a note
    // stays quiet. state_ is set directly to give one call of changed, not two.
    const bool differs = file_ != path || !note_.isEmpty() || !std::holds_alternative<CheckIdle>(state_);
    file_ = path;
    note_.clear();
    state_ = CheckIdle{};
    if (differs && changed)
        changed();
}

void MediaInfoCheck::runCheck(CheckKind kind)
{
    if (file_.isEmpty() || runningKind())
        return;
    if (runGoing()) {
        if (note_ != runGoingNote) {
            note_ = runGoingNote;
            if (changed)
                changed();
        }
        return;
    }
    const FileRole role = FileClassifier::classify(file_);
    if (!ports_.clipCheck.canCheck(file_, role)) {
        setState(CheckDone{kind, cannotOpenLine, false, 0});
        return;
    }
    // The file described as if it had been delivered where it lies.
    const QFileInfo info(file_);
    ReportFile line;
    line.original = info.fileName();
    line.savedAs = info.fileName();
    line.landedName = info.fileName();
    line.gb = info.exists() ? double(info.size()) / 1e9 : 0;
    line.ok = true;
    line.role = role;
    line.sourceURL = file_;
    line.landedURL = file_;

    abandon();
    // Read after abandon has raised it; with the value from before, finished would reject this
    // run's own report.
    const quint64 serial = serial_;
    std::stop_source stop;
    stop_ = stop;
    setState(CheckRunning{kind, ports_.clock.now()});
    std::weak_ptr<MediaInfoCheck*> weak = self_;
    // The job holds clipCheck and main by reference, so both must outlive it, even if this object
    // is gone by then.
    ports_.background.start([weak, serial, kind, line = std::move(line), token = stop.get_token(),
                             &check = ports_.clipCheck, &main = ports_.main] {
        ScreeningReport report;
        if (kind == CheckKind::scanwise)
            report = check.run(ClipCheckOrder{{line}, true, {}, {}, token});
        else
            report = check.openOnly({line});
        main.post([weak, serial, kind, report = std::move(report)] {
            if (auto owner = weak.lock())
                (*owner)->finished(serial, kind, report);
        });
    });
}

void MediaInfoCheck::finished(quint64 serial, CheckKind kind, const ScreeningReport& report)
{
    const auto* running = std::get_if<CheckRunning>(&state_);
    if (serial != serial_ || !running || running->kind != kind)
        return; // overtaken by another file, a stop or a newer check
    stop_.reset();
    const CheckLine verdict = MediaInfoFacts::checkLine(report, kind);
    // running points into state_, so the elapsed time is worked out before setState replaces it.
    setState(CheckDone{kind, verdict.line, verdict.fault, secondsSince(running->started)});
}

void MediaInfoCheck::stopCheck(const QString& line)
{
    const auto* running = std::get_if<CheckRunning>(&state_);
    if (!running)
        return;
    // Copied first because running points into state_, which setState overwrites. After abandon a
    // report still on its way is dropped, and the given line stands, never as a fault.
    const CheckKind kind = running->kind;
    const double seconds = secondsSince(running->started);
    abandon();
    setState(CheckDone{kind, line, false, seconds});
}

} // namespace tolvane::app::well
