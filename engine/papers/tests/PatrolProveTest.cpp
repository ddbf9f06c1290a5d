/*
 * Exercises the re-checking of delivered files against the papers lying beside them, on small
 * drives built in temporary folders. Helpers write MHL lists and receipts as text, and the checks
 * run in two steps: the papers are first read into a table of relative path, size and hash, then
 * the files named there are compared with that table. The patrol tests add limits, stop signals
 * and an order by last check; the prove tests gather jobs per paper and merge them into one table.
 * Both end in the same outcome type, so the same helper reads their results.
 */
#include "PaperTestSupport.h"

#include "foundation/PathText.h"
#include "foundation/XXH64.h"
#include "papers/PatrolWorker.h"
#include "papers/ProveWorker.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using papertest::writeBytes;
using Check = PatrolCheck::Result;

namespace {

// The name holds a space and a character outside ASCII on purpose of use as a folder: it becomes
// the first part of each key when the walk starts at the drive's root.
const QString reel = QStringLiteral("A001 · 0612");

QString hashOf(const QByteArray& bytes)
{
    return XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
}

// The name goes into the XML unescaped, so callers must pass names without markup characters.
QString mhlEntry(const QString& file, qint64 size, const QString& hash)
{
    return QStringLiteral("<hash><file>") + file + QStringLiteral("</file><size>") + QString::number(size)
           + QStringLiteral("</size><xxhash64be>") + hash + QStringLiteral("</xxhash64be></hash>\n");
}

QString mhl(const QString& entries)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"1.1\">\n") + entries
           + QStringLiteral("</hashlist>\n");
}

// The rounded "1 KB" is the same for any size; the exact count before " B" is the one that varies.
// The original is the delivered name with CLIP/ in front, so "CLIP/A.MOV" gives "CLIP/CLIP/A.MOV →
// CLIP/A.MOV".
QString receiptLine(const QString& delivered, qint64 size, const QString& hash)
{
    return QStringLiteral("CLIP/") + delivered + QStringLiteral(" → ") + delivered + QStringLiteral(" · 1 KB · ")
           + QString::number(size) + QStringLiteral(" B · ✓ verified · xxh64 ") + hash + u'\n';
}

QString receipt(const QString& lines)
{
    return QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — x\n\nCard      A001\n"
                          "Finished  2025-03-14 10:26:53 GMT+1\n\nORIGINAL (on the card)  →  DELIVERED AS\n")
           + lines;
}

// The bytes depend on the two arguments alone, so a test can call this again to get the hash a
// file had at delivery. Every 97th byte breaks the run of equal ones: byte 97 becomes the low
// eight bits of 97 * 31 = 3007, which is 191.
QByteArray clip(char fill, int size)
{
    QByteArray b(size, fill);
    for (int i = 0; i < size; i += 97)
        b[i] = char(i * 31);
    return b;
}

// A drive with one delivery folder whose MHL paper names four clips. Then the
// drive is harmed: one byte of B changed, C deleted, D cut short, E added.
struct Drive {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString folder() const { return root() + u'/' + reel; }

    void deliver()
    {
        QString entries;
        for (const auto& [name, fill] : {std::pair{"A.MOV", 'a'}, {"B.MOV", 'b'}, {"C.MOV", 'c'}, {"D.MOV", 'd'}}) {
            // The fill character also sets the size, so the four files differ in length: 5097,
            // 5098, 5099 and 5100 bytes.
            const QByteArray bytes = clip(fill, 5000 + fill);
            writeBytes(folder() + QStringLiteral("/CLIP/") + QLatin1String(name), bytes);
            // The paper carries the hash in upper case, so a match later on shows that the case of
            // the digits does not count.
            entries += mhlEntry(QStringLiteral("CLIP/") + QLatin1String(name), bytes.size(), hashOf(bytes).toUpper());
        }
        writeBytes(folder() + QStringLiteral("/TP-250612-A001.mhl"), mhl(entries).toUtf8());
    }

    void harm()
    {
        QFile b(folder() + QStringLiteral("/CLIP/B.MOV"));
        ASSERT_TRUE(b.open(QIODevice::ReadWrite));
        // Byte 1234 is not a multiple of 97 and so holds 'b'. Overwriting it keeps the length at
        // 5098, which leaves the hash as the one sign of the change.
        b.seek(1234);
        b.write("Z");
        b.close();
        ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/CLIP/C.MOV")));
        ASSERT_TRUE(QFile::resize(folder() + QStringLiteral("/CLIP/D.MOV"), 10));
        writeBytes(folder() + QStringLiteral("/CLIP/E.MOV"), clip('e', 700));
    }
};

// Keeps only path and verdict, sorted by path, so a comparison with it says nothing about the
// order of the checks. A path checked twice would show only its last verdict.
std::map<QString, Check> results(const PatrolOutcome& o)
{
    std::map<QString, Check> r;
    for (const PatrolCheck& c : o.checks)
        r[c.relPath] = c.result;
    return r;
}

// Stands in for the keep-going question where a test wants no interruption; a false answer stops
// the pass.
const auto always = [] { return true; };

} // namespace

TEST(PatrolWorker, KnownFilesAreKeyedBelowTheWalkedRoot)
{
    Drive d;
    d.deliver();
    const KnownTable table = PatrolWorker::knownFiles(d.root(), 4, 100);
    ASSERT_EQ(table.size(), 4u);
    // The paper itself says only "CLIP/A.MOV". The folder that holds the paper is put in front, so
    // equal names from two deliveries on a drive stay apart.
    const QString key = reel + QStringLiteral("/CLIP/A.MOV");
    ASSERT_TRUE(table.contains(key));
    EXPECT_EQ(table.at(key).relPath, key);
    EXPECT_EQ(table.at(key).size, 5000 + 'a');
}

TEST(PatrolWorker, FindsTheChangedTheMissingAndTheShortenedButNotTheAdded)
{
    Drive d;
    d.deliver();
    d.harm();
    const KnownTable table = PatrolWorker::knownFiles(d.root(), 4, 100);
    std::vector<std::pair<int, qint64>> told;
    // The cap of 1LL << 40 bytes and the 3600 seconds are far beyond what these files need, so no
    // limit can end this pass.
    const PatrolOutcome o = PatrolWorker::patrol(d.root(), QStringLiteral("VOL"), table, {}, 1LL << 40, always, 3600,
                                                 [&](int n, qint64 bytes) { told.emplace_back(n, bytes); });
    const QString c = reel + QStringLiteral("/CLIP/");
    EXPECT_EQ(results(o), (std::map<QString, Check>{{c + "A.MOV", Check::ok},
                                                     {c + "B.MOV", Check::changed},
                                                     {c + "C.MOV", Check::missing},
                                                     {c + "D.MOV", Check::changed}}));
    EXPECT_EQ(o.known, 4);
    EXPECT_FALSE(o.stopped);
    EXPECT_FALSE(o.sourceGone);
    EXPECT_TRUE(o.refused.empty());
    // A and B were hashed to the end; D's size alone decided it.
    EXPECT_EQ(o.bytesRead, (5000 + 'a') + (5000 + 'b'));
    EXPECT_EQ(o.checks[3].size, 10); // the size found on the drive
    EXPECT_EQ(o.checks[0].volumeUUID, QStringLiteral("VOL"));
    EXPECT_EQ(o.checks[0].expected, hashOf(clip('a', 5000 + 'a'))); // the papers reader lower-cases it
    // Progress is told once per file, the missing one and the one settled by its size included,
    // and the last call carries the final totals.
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told.back(), std::make_pair(4, o.bytesRead));
}

TEST(PatrolWorker, TheOldestCheckedGoFirstAndTheLimitsStopThePass)
{
    Drive d;
    d.deliver();
    const KnownTable table = PatrolWorker::knownFiles(d.root(), 4, 100);
    const QString c = reel + QStringLiteral("/CLIP/");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // C and D have no entry and so count as never checked. They go first, in path order, then B
    // from three days ago, then A from just now.
    const std::map<QString, QDateTime> last{{c + "A.MOV", now}, {c + "B.MOV", now.addDays(-3)}};
    EXPECT_EQ(PatrolWorker::checkOrder(table, last),
              (std::vector<QString>{c + "C.MOV", c + "D.MOV", c + "B.MOV", c + "A.MOV"}));

    const auto zeroBudget = PatrolWorker::patrol(d.root(), {}, table, last, 1LL << 40, always, 0, {});
    const auto zeroBytes = PatrolWorker::patrol(d.root(), {}, table, last, 0, always, 3600, {});
    // With no time or no bytes allowed, the pass ends before its first file but still reports how
    // many it knows. That is a stop, not a lost drive.
    for (const PatrolOutcome& o : {zeroBudget, zeroBytes}) {
        EXPECT_TRUE(o.checks.empty());
        EXPECT_EQ(o.known, 4);
        EXPECT_TRUE(o.stopped);
        EXPECT_FALSE(o.sourceGone);
    }
    // The byte cap is tested before each file, so the file that passes it is finished.
    const auto capped = PatrolWorker::patrol(d.root(), {}, table, last, 1, always, 3600, {});
    // C comes first in this order and is 5099 bytes long, so the cap of 1 is passed only after it
    // has been read in full.
    EXPECT_EQ(capped.checks.size(), 1u);
    EXPECT_TRUE(capped.stopped);

    // With nothing to check there is nothing to cut short: even zero limits leave the outcome at
    // its defaults, so it is not marked as stopped.
    const auto empty = PatrolWorker::patrol(d.root(), {}, {}, {}, 0, always, 0, {});
    EXPECT_EQ(empty, PatrolOutcome{});
}

TEST(PatrolWorker, AStopDuringHashingRecordsNothingForThatFile)
{
    Drive d;
    d.deliver();
    const KnownTable table = PatrolWorker::knownFiles(d.root(), 4, 100);
    int asked = 0;
    // Once before the first file, once before its first block, then no more.
    const auto o = PatrolWorker::patrol(d.root(), {}, table, {}, 1LL << 40, [&] { return ++asked <= 2; }, 3600, {});
    EXPECT_TRUE(o.checks.empty());
    EXPECT_TRUE(o.stopped);
    EXPECT_FALSE(o.sourceGone);
}

TEST(PatrolWorker, ADriveThatGoesAwayEndsThePassWithoutRecordingTheFile)
{
    Drive d;
    d.deliver();
    const KnownTable table = PatrolWorker::knownFiles(d.root(), 4, 100);
    // The first progress call deletes the whole root. The next file then cannot be found, but it
    // must not be called missing: that verdict is kept for a file that is gone while the drive is
    // still there.
    const auto o = PatrolWorker::patrol(d.root(), {}, table, {}, 1LL << 40, always, 3600,
                                        [&](int, qint64) { QDir(d.root()).removeRecursively(); });
    EXPECT_EQ(o.checks.size(), 1u);
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.sourceGone);
}

TEST(PatrolWorker, TheWalkFindsPapersWhereTheyBelong)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    const QByteArray bytes = clip('x', 100);
    const QString line = receiptLine(QStringLiteral("X.MOV"), 100, hashOf(bytes));
    writeBytes(r + QStringLiteral("/one/Reports/TP-1 Receipt.txt"), receipt(line).toUtf8());
    // The clips named in these papers do not exist, since the walk reads papers only. A receipt
    // counts inside a Reports folder, and its lines are relative to that folder's parent, which
    // gives "one/X.MOV".
    writeBytes(r + QStringLiteral("/two/TP-2 Receipt.txt"), receipt(line).toUtf8()); // outside Reports
    writeBytes(r + QStringLiteral("/three/deep/TP-3.mhl"), mhl(mhlEntry(QStringLiteral("X.MOV"), 100, "aa")).toUtf8());
    writeBytes(r + QStringLiteral("/four/Tolvane-4.mhl"), mhl(mhlEntry(QStringLiteral("X.MOV"), 100, "aa")).toUtf8());
    writeBytes(r + QStringLiteral("/.hidden/TP-5.mhl"), mhl(mhlEntry(QStringLiteral("X.MOV"), 100, "aa")).toUtf8());
    // If the link were followed, the paper below it would appear a second time as
    // "linked/deep/X.MOV".
    ASSERT_EQ(::symlink(PathText::native(r + QStringLiteral("/three")).constData(),
                        PathText::native(r + QStringLiteral("/linked")).constData()),
              0);

    const auto keys = [](const KnownTable& t) {
        std::vector<QString> k;
        for (const auto& [path, line] : t)
            k.push_back(path);
        return k;
    };
    EXPECT_EQ(keys(PatrolWorker::knownFiles(r, 4, 100)),
              (std::vector<QString>{QStringLiteral("one/X.MOV"), QStringLiteral("three/deep/X.MOV")}));
    // Both papers that count lie two folders down, so a depth of 1 reaches neither. In the next
    // check the limit on papers is 0, which also gives an empty table.
    EXPECT_EQ(keys(PatrolWorker::knownFiles(r, 1, 100)), std::vector<QString>{});
    EXPECT_EQ(keys(PatrolWorker::knownFiles(r, 4, 0)), std::vector<QString>{});
    // The key joins delivery folder and serial with the control character 0x1F, and the word
    // Receipt is dropped from the name.
    EXPECT_EQ(PatrolWorker::paperKey(r + QStringLiteral("/one/Reports/TP-1 Receipt.txt")),
              r + QStringLiteral("/one") + QChar(0x1F) + QStringLiteral("TP-1"));
}

TEST(PatrolWorker, TheNewestPaperSpeaksForAFileNamedTwice)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    const QByteArray bytes = clip('x', 100);
    writeBytes(r + QStringLiteral("/TP-old.mhl"), mhl(mhlEntry(QStringLiteral("X.MOV"), 100, "00000000000000aa")).toUtf8());
    writeBytes(r + QStringLiteral("/TP-new.mhl"), mhl(mhlEntry(QStringLiteral("X.MOV"), 100, hashOf(bytes))).toUtf8());
    writeBytes(r + QStringLiteral("/X.MOV"), bytes);
    // The modification time decides, not the name: 1000 seconds after the epoch makes TP-new.mhl
    // the older paper. TP-old.mhl wins with a hash that does not fit the file, so the content on
    // the drive plays no part in the choice.
    const struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, PathText::native(r + QStringLiteral("/TP-new.mhl")).constData(), times, 0), 0);
    EXPECT_EQ(PatrolWorker::knownFiles(r, 2, 10).at(QStringLiteral("X.MOV")).hash, QStringLiteral("00000000000000aa"));
}

// Lines of papers are outside input: whatever they name, only plain files
// inside the delivery folder are ever opened.
TEST(PatrolWorker, HostilePathsAreReportedAndNeverRead)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/drive");
    const QString outside = dir.path() + QStringLiteral("/secret.bin");
    const QByteArray secret = clip('s', 64);
    writeBytes(outside, secret);
    // The file inside and the one outside hold the same 64 bytes. A path that was followed would
    // therefore pass as ok, and a refusal cannot be mistaken for a mismatch.
    writeBytes(root + QStringLiteral("/in.bin"), secret);
    const auto link = [&](const QString& target, const QString& name) {
        ASSERT_EQ(::symlink(PathText::native(target).constData(), PathText::native(root + u'/' + name).constData()), 0);
    };
    link(outside, QStringLiteral("out-link"));
    link(QStringLiteral("/dev/zero"), QStringLiteral("zero"));
    link(QStringLiteral("in.bin"), QStringLiteral("in-link"));
    link(dir.path(), QStringLiteral("up"));
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(PathText::native(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    QDir().mkpath(root + QStringLiteral("/sub"));

    const QString h = hashOf(secret);
    const std::vector<QString> hostile = {
        QStringLiteral("/dev/zero"),       QStringLiteral("../secret.bin"),  QStringLiteral("./in.bin"),
        QStringLiteral("sub/../in.bin"),   QStringLiteral("sub//in.bin"),    QStringLiteral("out-link"),
        QStringLiteral("zero"),            QStringLiteral("in-link"),        QStringLiteral("up/secret.bin"),
        QStringLiteral("pipe"),            QStringLiteral("sub"),            QString(outside),
    };
    KnownTable table;
    // The table is filled by hand, without the papers reader, so that the prover itself has to
    // turn these paths down.
    for (const QString& rel : hostile)
        table[rel] = MHLLine{rel, 64, h};
    table[QStringLiteral("in.bin")] = MHLLine{QStringLiteral("in.bin"), 64, h.toUpper()}; // case does not matter

    const auto o = ProveWorker::prove(root, {}, table, always, {});
    ASSERT_EQ(o.checks.size(), hostile.size() + 1);
    for (const PatrolCheck& c : o.checks) {
        if (c.relPath == u"in.bin") {
            EXPECT_EQ(c.result, Check::ok);
            continue;
        }
        EXPECT_EQ(c.result, Check::unreadable) << c.relPath.toStdString();
        // Each refused path needs a stated reason as well as its verdict, so that the outcome can
        // tell a refusal from an ordinary read error.
        EXPECT_TRUE(std::any_of(o.refused.begin(), o.refused.end(), [&](const PatrolRefusal& r) {
            return r.relPath == c.relPath && !r.reason.isEmpty();
        })) << c.relPath.toStdString();
    }
    EXPECT_EQ(o.refused.size(), hostile.size());
    EXPECT_EQ(o.bytesRead, 64); // only in.bin was read
    EXPECT_FALSE(o.stopped);
}

TEST(PatrolWorker, APaperNamingAPipeOrALinkOutGetsItReportedNotRead)
{
    Drive d;
    d.deliver();
    ASSERT_EQ(::mkfifo(PathText::native(d.folder() + QStringLiteral("/CLIP/P.MOV")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathText::native(d.folder() + QStringLiteral("/CLIP/Z.MOV")).constData()), 0);
    // P's line gives size 0 and the hash of no bytes, so the pipe has to be refused for what it is
    // and not for a wrong size.
    writeBytes(d.folder() + QStringLiteral("/TP-250613-A001.mhl"),
               mhl(mhlEntry(QStringLiteral("CLIP/P.MOV"), 0, hashOf({})) + mhlEntry(QStringLiteral("CLIP/Z.MOV"), 4096, "ab")
                   + mhlEntry(QStringLiteral("/dev/zero"), 4096, "ab") + mhlEntry(QStringLiteral("../../x"), 1, "ab"))
                   .toUtf8());
    const auto o = PatrolWorker::patrol(d.root(), {}, PatrolWorker::knownFiles(d.root(), 4, 100), {}, 1LL << 40, always,
                                        3600, {});
    const QString c = reel + QStringLiteral("/CLIP/");
    EXPECT_EQ(results(o).at(c + "P.MOV"), Check::unreadable);
    EXPECT_EQ(results(o).at(c + "Z.MOV"), Check::unreadable);
    EXPECT_EQ(o.refused.size(), 2u);
    // Four delivered clips plus P and Z make 6. The other two lines are dropped when the paper is
    // read, which is why they are not among the refused either.
    EXPECT_EQ(o.checks.size(), 6u); // the absolute and escaping lines never become files to check
}

TEST(ProveWorker, ProvesADeliveredFolderAgainstItsPapers)
{
    Drive d;
    d.deliver();
    // The same delivery also has a receipt that names A with a wrong hash;
    // the MHL file of the same stem sorts after it and is the one kept.
    writeBytes(d.folder() + QStringLiteral("/Reports/TP-250612-A001 Receipt.txt"),
               receipt(receiptLine(QStringLiteral("CLIP/A.MOV"), 5000 + 'a', QStringLiteral("00000000000000aa"))
                       + receiptLine(QStringLiteral("CLIP/X.MOV"), 5000 + 'a', hashOf(clip('a', 5000 + 'a'))))
                   .toUtf8());
    d.harm();

    const auto fromFolder = ProveWorker::jobs(d.folder(), std::nullopt, 4, 100);
    // One job per paper: the receipt comes first, the MHL list second. Without a volume the folder
    // part is empty and paths count from the delivery folder.
    ASSERT_EQ(fromFolder.size(), 2u);
    EXPECT_EQ(fromFolder[0].serial, QStringLiteral("TP-250612-A001"));
    EXPECT_EQ(fromFolder[0].folderRel, QString());
    EXPECT_TRUE(fromFolder[1].files.contains(QStringLiteral("CLIP/A.MOV")));

    const auto fromVolume = ProveWorker::jobs(d.folder(), d.root(), 4, 100);
    ASSERT_EQ(fromVolume.size(), 2u);
    EXPECT_EQ(fromVolume[0].folderRel, reel);
    // Later jobs overwrite earlier ones for the same path, so the order of the jobs matters: A
    // keeps the hash from the MHL list. The receipt adds only X, which makes 5 files.
    const KnownTable merged = ProveWorker::mergedFiles(fromVolume);
    const QString c = reel + QStringLiteral("/CLIP/");
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged.at(c + "A.MOV").hash, hashOf(clip('a', 5000 + 'a')));

    const auto o = ProveWorker::prove(d.root(), QStringLiteral("VOL"), merged, always, {});
    // X was named by the receipt but never delivered, so it is missing like the deleted C. Had the
    // receipt's hash for A been kept, A would read as changed.
    EXPECT_EQ(results(o), (std::map<QString, Check>{{c + "A.MOV", Check::ok},
                                                     {c + "B.MOV", Check::changed},
                                                     {c + "C.MOV", Check::missing},
                                                     {c + "D.MOV", Check::changed},
                                                     {c + "X.MOV", Check::missing}}));
    EXPECT_EQ(o.known, 5);
    EXPECT_FALSE(o.stopped);

    // Relative to the walked folder, the same table proves from the folder itself.
    const auto local = ProveWorker::prove(d.folder(), {}, ProveWorker::mergedFiles(fromFolder), always, {});
    EXPECT_EQ(results(local).at(QStringLiteral("CLIP/A.MOV")), Check::ok);
    EXPECT_EQ(ProveJob{}.totalBytes(), 0);
    // The sum comes from the paper and not from the drive: 20394 bytes, although C is deleted and
    // D cut to 10.
    EXPECT_EQ(fromVolume[1].totalBytes(), 4 * 5000 + 'a' + 'b' + 'c' + 'd');
}

TEST(ProveWorker, PapersWithoutFileLinesGiveNoJobs)
{
    QTemporaryDir dir;
    writeBytes(dir.path() + QStringLiteral("/TP-1.mhl"), mhl({}).toUtf8());
    writeBytes(dir.path() + QStringLiteral("/Reports/TP-1 Receipt.txt"), receipt({}).toUtf8());
    EXPECT_TRUE(ProveWorker::jobs(dir.path(), std::nullopt, 4, 100).empty());
    EXPECT_EQ(ProveWorker::prove(dir.path(), {}, {}, always, {}), PatrolOutcome{});
}
