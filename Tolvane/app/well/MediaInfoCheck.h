#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "report/ClipCheckFacts.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

// The clip check of the one file Clipfolio shows: the light QC (does it open
// and add up) or Scanwise (decode every frame), run through the deck's own
// clip check away from the deck's thread and summed up in one all-capital
// line. Only the file that the check was started for gets its verdict: a
// check overtaken by another file, by STOP or by a newer check is dropped
// when it lands. Nothing is checked while a run is going, since the check
// would read a card or drive the copy needs.
namespace tolvane::app::well {

enum class CheckKind { qc, scanwise };

struct CheckLine {
    QString line;
    bool fault = false;
    bool operator==(const CheckLine&) const = default;
};

namespace MediaInfoFacts {
// "QC" or "SCANWISE".
QString wordOf(CheckKind kind);
// The verdict of a finished check as one line, and whether it reports a problem.
CheckLine checkLine(const ScreeningReport& report, CheckKind kind);
} // namespace MediaInfoFacts

// No check since the file was opened.
struct CheckIdle {
    bool operator==(const CheckIdle&) const = default;
};
struct CheckRunning {
    CheckKind kind = CheckKind::qc;
    QDateTime started;
    bool operator==(const CheckRunning&) const = default;
};
struct CheckDone {
    CheckKind kind = CheckKind::qc;
    QString line;
    bool fault = false;
    double seconds = 0;
    bool operator==(const CheckDone&) const = default;
};
using CheckState = std::variant<CheckIdle, CheckRunning, CheckDone>;

// What the window's badge reads for a state at a given time: nothing while
// idle, the running phrase with the minutes and seconds gone, or the line
// with its duration once it took a second or more.
QString checkBadge(const CheckState& state, const QDateTime& now);

class MediaInfoCheck {
public:
    struct Ports {
        const Clock& clock;
        MainQueue& main;
        Background& background;
        ClipCheck& clipCheck;
        // Whether the deck's knob is running.
        std::function<bool()> runGoing;
    };

    static inline const QString stoppedLine = QStringLiteral("STOPPED \u00b7 NOTHING CONCLUDED");
    static inline const QString runStartedLine = QStringLiteral("STOPPED \u00b7 A RUN STARTED \u00b7 NOTHING CONCLUDED");
    static inline const QString cannotOpenLine = QStringLiteral("NOT CHECKED \u00b7 THIS FORMAT CAN'T BE OPENED YET");
    static inline const QString runGoingNote =
        QStringLiteral("A run is going, so the clip check is waiting. Try again when it finishes.");

    explicit MediaInfoCheck(Ports ports);
    ~MediaInfoCheck();
    MediaInfoCheck(const MediaInfoCheck&) = delete;
    MediaInfoCheck& operator=(const MediaInfoCheck&) = delete;

    // The window shows a file (also the same one read again): a check under
    // way is asked to stop and its report will be dropped; no check yet.
    void open(const QString& path);
    // Starts a check of the shown file unless one runs, no file is shown or a
    // run is going (then the note says why).
    void runCheck(CheckKind kind);
    // Ends a running check with the line given; nothing otherwise.
    void stopCheck(const QString& line);

    const QString& file() const { return file_; }
    const CheckState& state() const { return state_; }
    // The last refusal; empty until one, emptied by open.
    const QString& note() const { return note_; }
    std::optional<CheckKind> runningKind() const;
    bool runGoing() const { return ports_.runGoing && ports_.runGoing(); }
    // A file is shown and it is a clip, a still or a sound.
    bool canQC() const;
    // A file is shown, it is a clip and the check can open its format.
    bool canScanwise() const;
    QDateTime now() const { return ports_.clock.now(); }

    // Told after every change of the state or the note.
    std::function<void()> changed;

private:
    void setState(CheckState state);
    void finished(quint64 serial, CheckKind kind, const ScreeningReport& report);
    double secondsSince(const QDateTime& started) const;
    void abandon();

    Ports ports_;
    QString file_;
    CheckState state_ = CheckIdle{};
    QString note_;
    // Which check may still land: every start, stop and open moves it on.
    quint64 serial_ = 0;
    std::optional<std::stop_source> stop_;
    std::shared_ptr<MediaInfoCheck*> self_;
};

} // namespace tolvane::app::well
