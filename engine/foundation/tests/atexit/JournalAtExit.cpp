// A program that journals as much as it can and leaves while the journal's
// writer still has most of it to write, the way the application leaves at
// quit while a worker still journals. Built with the address checker, so a
// writer that reads an object the exit has already destroyed ends it with a
// report instead of passing unseen.
//
//   tolvane-journal-at-exit exit  FOLDER COUNT   journal COUNT entries, return from main
//   tolvane-journal-at-exit close FOLDER COUNT   the same, close the journal first, then
//                                                journal one entry more
#include "foundation/SupportFolder.h"
#include "foundation/JournalLifetime.h"
#include "foundation/TPLog.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <thread>

using namespace tolvane;

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "exit") != 0 && std::strcmp(argv[1], "close") != 0)) {
        std::fprintf(stderr, "usage: tolvane-journal-at-exit exit|close FOLDER COUNT\n");
        return 2;
    }
    const bool close = std::strcmp(argv[1], "close") == 0;
    SupportFolder::setPath(QString::fromLocal8Bit(argv[2]));
    const int count = QString::fromLatin1(argv[3]).toInt();
    std::thread worker([count] {
        for (int i = 0; i < count; ++i)
            TPLog::journal(QStringLiteral("ENTRY \u00b7 %1").arg(i));
    });
    worker.join();
    if (close) {
        TPLog::close();
        // Whatever the support folder says now, the journal that was closed
        // is the one the late entry goes to.
        SupportFolder::setPath(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/elsewhere"));
        TPLog::journal(QStringLiteral("AFTER CLOSE"));
    }
    return 0;
}
