#include "papers/PrintLearner.h"

#include "papers/MHLWriter.h"

#include "CardFixtures.h"
#include "foundation/XXH64.h"
#include "history/FileLedger.h"
#include "history/FootagePrint.h"
#include "history/MemoraRegister.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

QString hashOf(const QByteArray& bytes) { return XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size()))); }

std::optional<QString> wholeHash(const QString& path, const std::function<bool()>& keepGoing)
{
    if (keepGoing && !keepGoing())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return hashOf(f.readAll());
}

void touch(const QString& path, const QDateTime& when)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// A drive delivered to before prints existed teaches the history its prints:
// unchanged copies are learned and proven, a copy touched after its paper is
// "changed", a copy whose bytes differ from its paper has its print set aside,
// and a path climbing out of the delivery folder is never examined.
TEST(PrintLearning, DriveTeachesAndProvesPrints)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString drive = dir.filePath("SHUTTLE");
    const QString day = drive + "/DAY1";
    const QDateTime finished = QDateTime::currentDateTimeUtc().addSecs(-3600).addMSecs(-QDateTime::currentMSecsSinceEpoch() % 1000);
    std::vector<MHLWriter::Entry> entries;
    std::vector<FileLedger::FileRow> rows;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray bytes = QByteArray(200000 + i, char('a' + i));
        const QString rel = QStringLiteral("CLIP/C%1.MOV").arg(i);
        ASSERT_TRUE(fx::writeFile(day + "/" + rel, bytes));
        entries.push_back({rel, bytes.size(), hashOf(bytes), {}, HashKind::xxh64, {}});
        rows.push_back({rel, bytes.size(), hashOf(bytes), "verified", false, "SHUTTLE", std::nullopt});
    }
    // The MHL reader drops a line whose path climbs out of its folder.
    entries.push_back({"../escape.MOV", 5, "0000000000000005", {}, HashKind::xxh64, {}});
    const QString mhl = MHLWriter::composeV11(entries, MHLWriter::Creator{"u", "c", "1", "1"}, finished.addSecs(-60), finished,
                                              [&](const MHLWriter::Entry&) { return finished; });
    ASSERT_TRUE(fx::writeFile(day + "/TP-0001.mhl", mhl.toUtf8()));
    touch(day + "/CLIP/C1.MOV", finished.addSecs(100));
    touch(day + "/CLIP/C2.MOV", finished.addSecs(121));
    // Same size, other bytes, dated within the paper's tolerance.
    ASSERT_TRUE(fx::writeFile(day + "/CLIP/C3.MOV", QByteArray(200003, 'z')));
    touch(day + "/CLIP/C3.MOV", finished.addSecs(10));
    // A link off the drive is never walked.
    ASSERT_TRUE(fx::writeFile(dir.filePath("elsewhere/TP-0009.mhl"), mhl.toUtf8()));
    ASSERT_TRUE(fx::makeSymlink(dir.filePath("elsewhere"), drive + "/LINK"));

    FileLedger store(dir.filePath("ledger.sqlite"));
    const FileLedger::RunSummary summary{"A001", "sd", std::nullopt, finished, "COPY VERIFIED", "42", "mac"};
    ASSERT_TRUE(store.recordSession("CARD-A001", summary, rows, MemoraRegister{}));
    ASSERT_EQ(store.unprintedFileKeys().size(), 3u);

    EXPECT_EQ(PrintLearner::walkForPapers(drive, PrintLearner::paperDepth, {}), QStringList{day + "/TP-0001.mhl"});
    const auto print = [](const QString& p) { return FootagePrint::quickPrint(p, "qp2"); };
    const auto outcome = PrintLearner::learn(drive, "SHUTTLE", store, print, wholeHash, 120, {});
    const QString line = PrintLearner::summary(outcome, "SHUTTLE");
    std::cout << line.toStdString() << "\n";
    ::testing::Test::RecordProperty("learn", line.toStdString());
    EXPECT_EQ(line, QStringLiteral("MEMORA learn \u00B7 SHUTTLE \u00B7 1 papers \u00B7 3 entries \u00B7 3 wanted \u00B7 learned 2 \u00B7 "
                                   "proven 1 \u00B7 contradicted 1 \u00B7 left unproven 0 \u00B7 changed 1 \u00B7 missing 0"));
    EXPECT_EQ(store.unprintedFileKeys(), std::set<QString>{FileLedger::printKey(200002, rows[1].hash)});

    // Nothing wanted and nothing unproven: the drive is not touched.
    FileLedger empty(dir.filePath("empty.sqlite"));
    EXPECT_EQ(PrintLearner::learn(drive, "SHUTTLE", empty, print, wholeHash, 120, {}), PrintLearner::Outcome{});

    // GO during the walk.
    FileLedger again(dir.filePath("again.sqlite"));
    ASSERT_TRUE(again.recordSession("CARD-A001", summary, rows, MemoraRegister{}));
    const auto stopped = PrintLearner::learn(drive, "SHUTTLE", again, print, wholeHash, 120, [] { return false; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(PrintLearner::summary(stopped, "SHUTTLE").endsWith(QStringLiteral(" \u00B7 CANCELLED (GO)")));
}
