#pragma once
#include "app/base/Ports.h"
#include <QString>
#include <optional>

namespace tolvane {
class FileSystem;
}

namespace tolvane::app {

// A copy that was still running when the application quit (the stop had not
// landed in time) leaves its claim in the run registry and its unfinished
// copies under their temporary names. The next launch records the run as
// unfinished in the journal, clears those copies from the folders it wrote
// into (only where no live run writes now) and tells the deck. Every copy
// that was verified keeps its final name and stays.
class CutOffRuns {
public:
    struct Outcome {
        int runs = 0;
        qint64 temporaries = 0;
        qint64 bytes = 0;
    };
    static Outcome cleanUpAtLaunch(const QString& registry, FileSystem& fs, Journal& journal);
    // The deck's line for an outcome; none when no run was cut off.
    static std::optional<QString> deckLine(const Outcome& outcome);
};

} // namespace tolvane::app
