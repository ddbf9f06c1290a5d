// tolvane-slates: reads the clapper slate at the head of every clip under a
// folder and writes slates.json.
//
//   tolvane-slates FOLDER [OUTPUT-FOLDER]
//
// slates.json goes into OUTPUT-FOLDER (FOLDER when none is named); the
// summary line is printed when the run ends. Ctrl-C stops the run after the
// clip at hand, and what was read so far is still written.

#include "clipcheck/SlateReader.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <stop_token>
#include <thread>

using namespace tolvane;

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: tolvane-slates FOLDER [OUTPUT-FOLDER]\n", stderr);
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString output = argc == 3 ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : root;
    if (!QFileInfo(root).isDir()) {
        std::fprintf(stderr, "tolvane-slates: %s is not a folder\n", argv[1]);
        return 2;
    }
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "tolvane-slates: cannot make %s\n", argv[2]);
        return 2;
    }

    // An interrupt becomes a stop of the run, so the grab at hand is ended
    // and its working folder removed before the program leaves.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::stop_source stop;
    std::jthread watcher([&stop, interrupts](std::stop_token done) {
        const timespec tick{0, 200'000'000};
        while (!done.stop_requested()) {
            if (sigtimedwait(&interrupts, nullptr, &tick) > 0) {
                stop.request_stop();
                return;
            }
        }
    });

    const auto reads = SlateReader::run(root, output, SlateReader::Caps{}, {}, stop.get_token());
    watcher.request_stop();
    const QString line = SlateReader::summaryLine(reads);
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    return stop.stop_requested() ? 130 : 0;
}
