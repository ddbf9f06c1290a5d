#pragma once

#include "copy/DeviceIO.h"
#include "papers/PatrolWorker.h"

#include <QElapsedTimer>

#include <optional>

namespace tolvane {

// One pass of re-hashing delivered files below a root, shared by the patrol
// and the proof. A path from a paper is joined only through the safe join, is
// looked at with lstat and must be a plain file; it is opened without
// following a link and without waiting on a pipe, and the opened file must be
// the one looked at. Anything else is refused and never read.
class PatrolPass {
public:
    PatrolPass(const QString& root, const QString& volumeUUID, int known, PatrolWorker::KeepGoing keepGoing,
               PatrolWorker::Progress progress);

    // What reading one file below the root gave.
    struct Read {
        enum class End { hashed, otherSize, missing, refused, unreadable, stopped, gone };
        End end = End::unreadable;
        qint64 size = 0;  // the size lstat saw
        quint64 xxh = 0;  // when hashed
        QString reason;   // when refused
    };
    // The one way a file below the root is read: the safe join, lstat (a
    // plain file only), then the device read. With an expected size, a file
    // of another size is not read at all. Records nothing.
    Read read(const QString& rel, std::optional<qint64> expectedSize = std::nullopt);

    enum class Step { next, stop };
    // Checks one file and records it, or ends the pass (stopped, or the drive
    // root gone) without recording it.
    Step take(const MHLLine& line);
    Step stop(bool gone = false);

    bool keepGoing() const { return !keepGoing_ || keepGoing_(); }
    qint64 bytesRead() const { return outcome_.bytesRead; }
    const PatrolOutcome& outcome() const { return outcome_; }
    PatrolOutcome finish() { return std::move(outcome_); }

private:
    bool rootAnswers() const;
    void record(const MHLLine& line, const QDateTime& at, qint64 size, PatrolCheck::Result result);
    Step refuse(const MHLLine& line, const QDateTime& at, const QString& reason);

    QString root_;
    QString volumeUUID_;
    PatrolWorker::KeepGoing keepGoing_;
    PatrolWorker::Progress progress_;
    bool rootKnown_ = false;
    quint64 rootDevice_ = 0;
    AlignedBuffer buffer_;
    PatrolOutcome outcome_;
};

} // namespace tolvane
