/*
 * Exercises the run journal, a text file with one time-stamped line per entry, and the separate
 * system log. Entries are handed over by journal() and written later, so a test has to call
 * drain() before it looks at the file. The fixture points the process-wide support folder at a
 * temporary place and resets it afterwards. The last test runs a helper program instead, because
 * what happens to pending entries at exit can only be seen from outside the process.
 */
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// The support folder is global state, so tests using this fixture cannot run at the same time
// within one process.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The Tolvane folder is named but not created; making it is left to the first journal
        // entry.
        SupportFolder::setPath(dir.filePath("Tolvane"));
    }
    void TearDown() override
    {
        // Drain comes before the reset, so no entry of this test is still waiting when the folder
        // changes or when the temporary directory is deleted with the fixture.
        TPLog::drain();
        SupportFolder::setPath({});
    }
    // Returns the journal's lines without their line breaks. A missing file and an empty one both
    // give an empty list, so a test that cares about the difference must check for the file
    // itself.
    QStringList lines()
    {
        TPLog::drain();
        QFile f(TPLog::journalPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(f.readAll());
        // This is EXPECT because ASSERT returns without a value and does not compile in a function
        // that returns one.
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QLatin1Char('\n')));
        // Only the final line break goes; left in, it would make split() add an empty last item. A
        // blank line elsewhere still shows up.
        text.chop(1);
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }
    QTemporaryDir dir;
};

const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ "));

} // namespace

TEST_F(JournalTest, FirstEntryCreatesFolderAndFileWithOneLine)
{
    TPLog::journal(QStringLiteral("LEDGER · opened — “café”"));
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(stamp.match(got[0]).hasMatch()) << got[0].toStdString();
    // The stamp takes 20 characters, as in 2025-01-01T00:00:00Z, and a space follows, so the
    // message starts at index 21.
    EXPECT_EQ(got[0].mid(21), QStringLiteral("LEDGER · opened — “café”"));
    EXPECT_EQ(QFile(TPLog::journalPath()).permissions() & QFileDevice::WriteOther, 0);
}

TEST_F(JournalTest, EmptyMessageAndDeletedFile)
{
    TPLog::journal(QString());
    // The file must exist before it can be removed, which also proves that an empty message still
    // creates it. The next entry then has to make the file again, so the writer cannot keep
    // relying on one it opened earlier.
    TPLog::drain();
    ASSERT_TRUE(QFile::remove(TPLog::journalPath()));
    TPLog::journal(QStringLiteral("after"));
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("Z after")));
}

TEST_F(JournalTest, ControlCharactersCannotForgeLines)
{
    TPLog::journal(QStringLiteral("PUBLISH · A001\n2025-01-01T00:00:00Z RUN END · forged\r\x01.mov"));
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("PUBLISH · A001\\n2025-01-01T00:00:00Z RUN END · forged\\r\\u0001.mov")))
        << got[0].toStdString();
}

TEST_F(JournalTest, ManyThreadsGiveWellFormedLinesInEachThreadsOrder)
{
    // This gives 16,000 lines. The pattern below reads the thread number as a single digit, so
    // more than ten threads would no longer match.
    constexpr int threads = 8, perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                TPLog::journal(QStringLiteral("T%1 · %2").arg(t).arg(i));
        });
    // The threads have to finish before lines() drains, or entries could still be added after the
    // file was read.
    for (auto& w : workers)
        w.join();

    const QStringList got = lines();
    ASSERT_EQ(got.size(), threads * perThread);
    // Holds the next number expected from each thread, starting at 0. Threads may interleave
    // freely, but a lost, doubled or swapped entry breaks the count of its own thread.
    std::map<int, int> nextOf;
    const QRegularExpression entry(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ T(\\d) · (\\d+)$"));
    for (const QString& line : got) {
        const auto m = entry.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), nextOf[t]++);
    }
}

TEST_F(JournalTest, UnwritableFolderDropsEntriesSilently)
{
    // A plain file where the folder should be: nothing can be created inside.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SupportFolder::setPath(dir.filePath("blocked"));
    TPLog::journal(QStringLiteral("lost"));
    // Drain must return even though the entry can never be written; a writer that retried forever
    // would hang here.
    TPLog::drain();
    EXPECT_FALSE(QFile::exists(TPLog::journalPath()));
}

// The system log ranks each line: the plain forms are info, the error forms
// error, each on its own category; none of it reaches the journal file.
TEST_F(JournalTest, SystemLogLinesCarryTheirLevelAndCategory)
{
    struct Line {
        TPLog::Level level;
        QString category;
        QString message;
        // The defaulted comparison lets the two vectors be compared whole, which checks order and
        // count along with the content.
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> got;
    // The sink holds a reference to the local vector, so it must be taken off again before this
    // test returns.
    TPLog::setSystemLogSink([&](TPLog::Level level, const QString& category, const QString& message) {
        got.push_back({level, category, message});
    });
    TPLog::run(QStringLiteral("a"));
    TPLog::runError(QStringLiteral("b"));
    TPLog::engine(QStringLiteral("c"));
    TPLog::engineError(QStringLiteral("d"));
    TPLog::setSystemLogSink({});
    const std::vector<Line> want{{TPLog::Level::info, QStringLiteral("run"), QStringLiteral("a")},
                                 {TPLog::Level::error, QStringLiteral("run"), QStringLiteral("b")},
                                 {TPLog::Level::info, QStringLiteral("engine"), QStringLiteral("c")},
                                 {TPLog::Level::error, QStringLiteral("engine"), QStringLiteral("d")}};
    EXPECT_EQ(got, want);
    // No journal() call was made, so the file should not exist and lines() gives an empty list.
    EXPECT_TRUE(lines().isEmpty());
}

// A program that leaves while the journal's writer still has most of its
// entries to write (the application quitting while a worker journals): every
// entry reaches the file before the exit takes the program's objects away,
// and the writer reads nothing the exit destroyed; a closed journal takes a
// late entry at once, in the journal it was closed on. The program runs under
// the address checker, which reports any read of a destroyed object.
TEST(JournalAtExit, EveryEntryIsWrittenAndNothingDestroyedIsReadAsTheProgramLeaves)
{
    constexpr int entries = 20000;
    for (const char* how : {"exit", "close"}) {
        SCOPED_TRACE(how);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With abort_on_error a finding ends the helper by a signal, which QProcess reports as a
        // crash and not as a normal exit. Leak checking is off, so memory still held at exit does
        // not count as a failure.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("abort_on_error=1:detect_leaks=0"));
        probe.setProcessEnvironment(env);
        // The program's path is a macro set at build time. Its arguments are the way to leave, the
        // support folder and the number of entries.
        probe.start(QStringLiteral(TOLVANE_JOURNAL_AT_EXIT),
                    {QString::fromLatin1(how), dir.filePath(QStringLiteral("Tolvane")), QString::number(entries)});
        ASSERT_TRUE(probe.waitForFinished(300000));
        const QString report = QString::fromLocal8Bit(probe.readAllStandardError());
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << report.toStdString();
        EXPECT_EQ(probe.exitCode(), 0) << report.toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("AddressSanitizer"))) << report.toStdString();
        QFile journal(dir.filePath(QStringLiteral("Tolvane/run-journal.log")));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = journal.readAll().split('\n');
        // Splitting after the final line break adds one empty item: 20,000 entries give 20,001
        // items for "exit" and 20,002 for "close", which has one late entry more.
        const bool closed = std::string(how) == "close";
        // Every entry, in order, and the final line break.
        ASSERT_EQ(lines.size(), entries + (closed ? 1 : 0) + 1);
        // ASSERT stops at the first wrong line and so avoids thousands of repeated failures.
        for (int i = 0; i < entries; ++i)
            ASSERT_TRUE(lines[i].endsWith(QStringLiteral(" ENTRY \u00b7 %1").arg(i).toUtf8())) << lines[i].toStdString();
        // Counting from 0, the late entry stands at index 20,000, right after the last numbered
        // one. The other folder must hold no journal, since the entry belongs where the journal
        // was closed.
        if (closed) {
            EXPECT_TRUE(lines[entries].endsWith(" AFTER CLOSE")) << lines[entries].toStdString();
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Tolvane/elsewhere/run-journal.log"))));
        }
    }
}
