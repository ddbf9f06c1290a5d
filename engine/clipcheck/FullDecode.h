#pragma once

#include "clipcheck/OpenCheck.h"
#include "clipcheck/Screening.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <stop_token>
#include <vector>

// The full decode: every video frame of one delivered clip is decoded, and
// the place where the picture breaks is reported. Everyday formats are
// decoded in this process with the FFmpeg libraries; formats only FFmpeg
// opens go to an `ffmpeg` child, which the hold gate pauses and a stop or
// its time-out kills.
namespace tolvane::Screening {

// None: not checked (stopped, or a clip the decoder could not open at all:
// the open check owns that finding). Empty: every frame decoded. Otherwise
// exactly one fault finding, key left empty for the run.
using DecodeResult = std::optional<std::vector<ScreeningFinding>>;

// The `ffmpeg` program and how a decode with it runs. All are needed to run
// one, so none has a default: ffprobe first reads how long the container
// says the video runs, so that a clip whose frames end early (cut short, its
// tail lost) is broken even when every frame it still holds decodes; the
// time-out keeps a clip that makes ffmpeg hang from holding the check for
// ever; the thread count bounds how much of the machine one decode takes
// from a running copy (0: ffmpeg chooses).
struct DecodeTool {
    QString program;
    ProbeTool probe;
    std::chrono::milliseconds timeout;
    int threads;
    DecodeTool(QString program, ProbeTool probe, std::chrono::milliseconds timeout, int threads)
        : program(std::move(program)), probe(std::move(probe)), timeout(timeout), threads(threads)
    {
    }
};

// Chooses the decoder by extension: engine formats go to `ffmpeg` when it is
// given, everything else is decoded in this process on `threads` threads
// (0: the decoder chooses).
DecodeResult fullDecode(const QString& name, const QString& path, const std::optional<DecodeTool>& ffmpeg,
                        const std::optional<QString>& source, int threads, std::stop_token stop = {});

// Decodes the first video stream in this process on `threads` threads (0:
// the decoder chooses; a camera clip decoded on one thread takes several
// times as long as it plays), looking at the stop and the hold gate at every
// frame, so a copy that needs the drive has it within a frame. Several
// threads answer only for a clip they find clean to the length its
// container states; anything else is decoded again on one thread, where
// every error the decoder reports, and every picture it patches over, lands
// where its frame lies: the picture breaks at the last whole frame before
// it, unless no frame has come out yet (a clip that starts part way into a
// group of pictures). So a clip gets the same answer at any thread count.
DecodeResult decodeInProcess(const QString& name, const QString& path, const std::optional<QString>& source,
                             int threads, std::stop_token stop = {});

// The `ffmpeg` command line of one decode: software decode of the first
// video stream, stopping at the first error, with one line for every frame
// decoded (its time stamps in the stream's own time base) on standard
// output, written as each frame is, and every log line tagged with its
// level. The frames are handed on as they are, never copied out, so the
// lines cost next to nothing. Numbers are written the same in every locale.
QStringList decodeArguments(const QString& path, int threads);

// Decodes with the `ffmpeg` child, its frame list and its log read from one
// pipe. A decode on several threads answers only for a clip it finds clean:
// no error reported, a zero exit status, and frames that reach the length
// the container states for the video, give or take a frame and a half.
// Anything else is decoded again on one thread, where the clip breaks at
// the end of the last frame listed before the first error reported after a
// frame (those before it are a clip's start without the references its
// first pictures name); without one, where its last frame ends when ffmpeg
// fails, or when the frames fall short of the stated length (a clip cut
// short). So a clip gets the same answer at any thread count.
DecodeResult decodeWithFFmpeg(const QString& name, const QString& path, const DecodeTool& tool,
                              const std::optional<QString>& source, std::stop_token stop = {});

// The finding of a decode that did not end within its time-out.
QString decodeTimeoutNote(std::chrono::milliseconds timeout);

} // namespace tolvane::Screening
