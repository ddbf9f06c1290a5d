// A folder flush that fails is a failure someone must find in the system log.

#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/LocalCopyEngine.h"
#include "foundation/TPLog.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

// A drive whose folders cannot be opened for their flush.
class UnflushableFolders : public FaultFileSystem {
public:
    explicit UnflushableFolders(QString drive) : drive_(std::move(drive)) {}
    int openFolder(const QString& path) override
    {
        // Fails in the negative-errno form the other open calls use, before the base class records
        // the path or tracks a descriptor; paths outside the drive's prefix still open normally.
        if (path.startsWith(drive_))
            return -EIO;
        return FaultFileSystem::openFolder(path);
    }

private:
    QString drive_;
};

struct LoggedLine {
    TPLog::Level level;
    QString category;
    QString message;
};

} // namespace

TEST(FolderFlushLog, FailedFolderFlushIsLoggedAtErrorLevel)
{
    // Guards `logged`, since the sink may be called from whichever thread logs.
    std::mutex lock;
    std::vector<LoggedLine> logged;
    TPLog::setSystemLogSink([&](TPLog::Level level, const QString& category, const QString& message) {
        std::lock_guard guard(lock);
        logged.push_back({level, category, message});
    });
    Scene s(1);
    s.addFile("A.MOV", 5000, 1);
    auto fs = std::make_shared<UnflushableFolders>(*s.dests[0].volumeURL);
    auto engine = LocalCopyEngine::create(options(fs));
    auto stream = engine->run(s.job());
    const std::vector<CopyEvent> events = collect(stream);
    // The sink captures `lock` and `logged` by reference, so it must be replaced before these
    // locals go out of scope.
    TPLog::setSystemLogSink({});
    // The failed folder flushes must not keep the run from finishing, exactly once.
    EXPECT_EQ(countFinished(events), 1);

    std::lock_guard guard(lock);
    int flushLines = 0;
    for (const LoggedLine& line : logged) {
        if (!line.message.startsWith(QStringLiteral("directory flush failed at ")))
            continue;
        ++flushLines;
        EXPECT_EQ(line.level, TPLog::Level::error) << line.message.toStdString();
        EXPECT_EQ(line.category, QStringLiteral("run"));
    }
    // Without this check the test would pass when no flush line was logged, because the loop skips
    // every other message.
    EXPECT_GT(flushLines, 0);
}
