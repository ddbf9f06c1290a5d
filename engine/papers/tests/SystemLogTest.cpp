/*
 * Makes four kinds of paper fail to be written and checks that each failure reaches the system
 * log. The fixture puts a plain file where a drive folder should be and swaps the log's sink for
 * one that collects lines in memory. The test then runs the list, manifest and receipt writers
 * against a path below that file, checks what they return, and finally searches the collected
 * lines by their opening words. The sink has to be in place before the first writer runs, and is
 * taken out again in TearDown.
 */
#include "JobFixture.h"

#include "foundation/TPLog.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestWriter.h"
#include "papers/Receipt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolvane;

namespace {

struct LoggedLine {
    TPLog::Level level;
    QString category;
    QString message;
};

// The papers' system-log lines, caught before they reach syslog.
class PaperFailureLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A plain file where the papers' folder should be: no paper can be
        // written below it.
        QFile plain(dir.filePath(QStringLiteral("DRIVE")));
        // Opening for writing is what creates the file. The handle closes at the end of SetUp, but
        // the file stays until dir is destroyed, so DRIVE can't become a folder during the test.
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        blocked = dir.filePath(QStringLiteral("DRIVE/Day 1/A001"));
        // The sink holds a pointer to this fixture, so it must not outlive it; TearDown sets an
        // empty sink before the members are destroyed.
        TPLog::setSystemLogSink([this](TPLog::Level level, const QString& category, const QString& message) {
            std::lock_guard guard(lock);
            logged.push_back({level, category, message});
        });
    }
    void TearDown() override { TPLog::setSystemLogSink({}); }

    // Returns copies in the order they were logged, so the caller can check them without holding
    // the lock.
    std::vector<LoggedLine> linesStartingWith(const QString& head)
    {
        std::lock_guard guard(lock);
        std::vector<LoggedLine> out;
        for (const LoggedLine& line : logged)
            if (line.message.startsWith(head))
                out.push_back(line);
        return out;
    }

    QTemporaryDir dir;
    QString blocked;
    std::mutex lock;
    std::vector<LoggedLine> logged;
};

std::vector<MHLWriter::Entry> oneEntry()
{
    return {MHLWriter::Entry{QStringLiteral("A001/C0001.MXF"), 1, QStringLiteral("0123456789abcdef"), {},
                             HashKind::xxh64, {}}};
}

QDateTime when() { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc()); }

} // namespace

// A paper that could not be written is a failure someone must be able to find
// in the system log: it goes out at error level on the "run" category.
TEST_F(PaperFailureLog, WriteFailuresAreLoggedAtErrorLevel)
{
    EXPECT_FALSE(MHLWriter::write(fixtures::seatedAt(blocked), blocked, oneEntry(), QStringLiteral("TP-260301-A-A001"), when(), when()));
    EXPECT_FALSE(MHLWriter::writeASC(fixtures::seatedAt(blocked), blocked, oneEntry(), QStringLiteral("A001"), when()));

    ManifestWriter::Plan plan;
    plan.destinationID = papertest::fixedId(901);
    plan.root = blocked;
    plan.filename = ManifestWriter::manifestName();
    plan.head = QStringLiteral("head\n");
    plan.lines = {{papertest::fixedId(1), QStringLiteral("CLIP/C0001.MXF → C0001.MXF · 10 B")}};
    EXPECT_TRUE(ManifestWriter::write({plan}, {}).isEmpty());

    QTemporaryDir other;
    // The first drive is the blocked path and the second a real folder, so one job has a receipt
    // that must fail beside one with a usable root.
    auto fx = papertest::makeTwoDriveJob(dir.filePath(QStringLiteral("DRIVE")), other.path(),
                                         {{QStringLiteral("CLIP/C0001.MXF"), 10}});
    fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef"))};
    ManifestWriter::ReceiptFacts facts;
    facts.sourceName = QStringLiteral("A001");
    facts.reportName = QStringLiteral("TP-260301-A-A001");
    for (const QString& receipt : ManifestWriter::writeReceipt(fx.job, fx.result, facts))
        EXPECT_FALSE(receipt.startsWith(fx.rootA)) << receipt.toStdString();

    // The match is anchored at the start, so an "ASC mhl" line can't stand in for the plain "mhl"
    // one.
    for (const char* head : {"mhl write failed at ", "ASC mhl write failed at ", "manifest write failed at ",
                             "receipt write failed at "}) {
        const auto lines = linesStartingWith(QString::fromUtf8(head));
        ASSERT_FALSE(lines.empty()) << head;
        for (const LoggedLine& line : lines) {
            EXPECT_EQ(line.level, TPLog::Level::error) << line.message.toStdString();
            EXPECT_EQ(line.category, QStringLiteral("run")) << line.message.toStdString();
        }
    }
}
