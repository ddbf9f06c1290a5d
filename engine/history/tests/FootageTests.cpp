/*
 * Checks prints taken from windows of a file, the recall pass that turns prints, names and whole
 * hashes into verdicts, and the words and journal line built from them. Prints are compared with a
 * hash worked out here from the raw bytes. The rules test gives recall stub readers and a
 * hand-moved clock, so read order and time limits are repeatable. The last test records a session
 * in the ledger first, asks for candidates by file size, then runs recall with real prints and
 * hashes.
 */
#include "history/FootagePrint.h"
#include "history/FootageRecall.h"

#include "LedgerTestSupport.h"

#include "CardFixtures.h"
#include "foundation/XXH64.h"
#include "history/MemoraRegister.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

using namespace tolvane;
namespace fx = tolvane::fixtures;
using Kind = FootageRecall::Verdict::Kind;

namespace {

// Gives the same bytes for a given size on each run. The i / 7 term stretches the repeat from 256
// bytes to 1792. Since 65536 is not a multiple of 1792, windows starting at 0 and at 65536 hold
// different bytes, so a misplaced window shows up in the digest.
QByteArray pattern(qint64 size)
{
    QByteArray b(qsizetype(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[qsizetype(i)] = char((i * 131 + i / 7) & 0xFF);
    return b;
}

// The print worked out independently from the bytes.
QString expected(const QByteArray& bytes, const char* prefix, const std::vector<std::pair<qint64, qint64>>& windows)
{
    // The size goes in before the content, as eight bytes with the lowest first: 131072 is 0x20000
    // and becomes 00 00 02 00 00 00 00 00. For an empty file with no windows, these eight bytes
    // are the whole input.
    XXH64::Streaming h;
    const qint64 size = bytes.size();
    unsigned char sz[8];
    for (int i = 0; i < 8; ++i)
        sz[i] = static_cast<unsigned char>((quint64(size) >> (8 * i)) & 0xFF);
    h.update(sz, 8);
    for (const auto& [offset, length] : windows)
        h.update(bytes.constData() + offset, length);
    return QLatin1String(prefix) + XXH64::hex(h.digest());
}

// Returns nothing only when the file cannot be opened. An empty file that opens still gets a hash,
// that of zero bytes.
std::optional<QString> wholeHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    return XXH64::hex(XXH64::of(all.constData(), size_t(all.size())));
}

// Builds one stored copy as recall sees it. The defaults shape the expected words: CARD-B differs
// from the CARD-A passed to speech, which brings in FROM B-CAM, and the two drives become SHUTTLE
// A +1.
FootageRecall::Known known(const QString& rel, qint64 size, const QString& hash, std::optional<QString> print,
                           const QString& session, const QDateTime& ended, const QString& card = "CARD-B",
                           const QString& label = "B-CAM", const QString& drives = QStringLiteral("SHUTTLE A \u00B7 SHUTTLE B"))
{
    return {card, label, session, rel, size, hash, std::move(print), ended, drives};
}

} // namespace

TEST(FootagePrints, WindowsAtTheThresholds)
{
    QTemporaryDir dir;
    const qint64 w = FootagePrint::windowBytes;
    struct Case {
        qint64 size;
        const char* version;
        const char* prefix;
        std::vector<std::pair<qint64, qint64>> windows;
    };
    // qp1 reads up to 131072 bytes in one piece and qp2 up to 327680; one byte more switches to
    // separate windows. At 327681 bytes the last window starts at 327681 - 65536 = 262145, and the
    // inner ones at quarters of that, rounded down: 65536, 131072 and 196608. The unknown version
    // qp9 is printed as qp2.
    const std::vector<Case> cases{
        {0, "qp2", "qp2:", {}},
        {131072, "qp1", "qp1:", {{0, 131072}}},
        {131073, "qp1", "qp1:", {{0, w}, {65537, w}}},
        {327680, "qp2", "qp2:", {{0, 327680}}},
        {327681, "qp2", "qp2:", {{0, w}, {65536, w}, {131072, w}, {196608, w}, {262145, w}}},
        {1000, "qp9", "qp2:", {{0, 1000}}},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = pattern(c.size);
        const QString path = dir.filePath(QStringLiteral("f%1").arg(c.size));
        ASSERT_TRUE(fx::writeFile(path, bytes));
        EXPECT_EQ(FootagePrint::quickPrint(path, QLatin1String(c.version)), expected(bytes, c.prefix, c.windows))
            << c.size << " " << c.version;
    }
    // A small file has the same digits under both versions.
    const QString small = dir.filePath("f131072");
    EXPECT_EQ(FootagePrint::quickPrint(small, "qp1")->mid(4), FootagePrint::quickPrint(small, "qp2")->mid(4));
    // mid(4) drops the version and colon. This file is past both limits, so the versions hash
    // different windows.
    EXPECT_NE(FootagePrint::quickPrint(dir.filePath("f327681"), "qp1")->mid(4),
              FootagePrint::quickPrint(dir.filePath("f327681"), "qp2")->mid(4));
    EXPECT_FALSE(FootagePrint::quickPrint(dir.filePath("missing")));
    ASSERT_TRUE(fx::makeFifo(dir.filePath("fifo.mov")));
    EXPECT_FALSE(FootagePrint::quickPrint(dir.filePath("fifo.mov"))); // never waits on a FIFO
    EXPECT_EQ(FootagePrint::printVersion("qp2:0123456789abcdef"), QStringLiteral("qp2"));
    EXPECT_FALSE(FootagePrint::printVersion("qp3:0"));
    EXPECT_FALSE(FootagePrint::printVersion("qp2"));
}

// The rules of recall with fake prints, hashes and clock.
TEST(FootageRecalls, VerdictsOrderBudgetsAndWords)
{
    const QDateTime d1 = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC), d2 = d1.addDays(1), d3 = d1.addDays(2);
    FootageRecall::Inputs in;
    double clock = 0;
    in.now = [&] { return clock; };
    QStringList reads;
    // The stub print is the file name itself, so a candidate stored as qp2:C1.MOV matches C1.MOV.
    // The qp1 stub returns a value no candidate holds.
    in.printQP2 = [](const QString& url) { return std::optional<QString>("qp2:" + url.section('/', -1)); };
    in.printQP1 = [](const QString&) { return std::optional<QString>("qp1:never"); };
    in.wholeHash = [&](const QString& url, const std::function<bool()>&) {
        reads << url.section('/', -1);
        return std::optional<QString>(url.endsWith("C4.MOV") ? "ffff" : "h-" + url.section('/', -1).toLower());
    };
    // Four printed matches (three dated, one undated), one by name, one new, one metadata file.
    in.files = {{"CLIP/C1.MOV", "/card/CLIP/C1.MOV", 100, d1}, {"CLIP/C2.MOV", "/card/CLIP/C2.MOV", 100, d2},
                {"CLIP/C3.MOV", "/card/CLIP/C3.MOV", 100, d3}, {"CLIP/C4.MOV", "/card/CLIP/C4.MOV", 100, std::nullopt},
                {"CLIP/C5.MOV", "/card/CLIP/C5.MOV", 50, d1},  {"CLIP/C6.MOV", "/card/CLIP/C6.MOV", 70, d1},
                {"CLIP/C7.MOV", "/card/CLIP/C7.MOV", 0, d1},   {"XDROOT/THMBNL/C0001T01.JPG", "/card/XDROOT/THMBNL/C0001T01.JPG", 100, d1}};
    for (int i = 1; i <= 4; ++i)
        in.candidates[100].push_back(known(QStringLiteral("C%1.MOV").arg(i), 100, QStringLiteral("h-c%1.mov").arg(i),
                                           QStringLiteral("qp2:C%1.MOV").arg(i), i % 2 ? "S1" : "S2", d1.addDays(i)));
    // This copy has no print and sits in another folder, so only its size and file name point to
    // CLIP/C5.MOV.
    in.candidates[50].push_back(known("old/C5.MOV", 50, "h-c5.mov", std::nullopt, "S1", d2));
    // Size and name match here too, yet an empty file must come out as new.
    in.candidates[0].push_back(known("C7.MOV", 0, "x", std::nullopt, "S1", d2));
    // Five files have a candidate to confirm. By date they run C4 (undated), C1, C5, C2, C3, so
    // the newest is C3, the oldest C4 and the middle one C5; C1 and C2 follow. The mismatch on C4
    // does not stop the later reads.
    auto r = FootageRecall::recall(in);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.total, 7);
        // Newest, oldest (undated), middle, then the rest smallest first.
    EXPECT_EQ(reads, QStringList({"C3.MOV", "C4.MOV", "C5.MOV", "C1.MOV", "C2.MOV"}));
    EXPECT_EQ(r.files["CLIP/C1.MOV"].kind, Kind::proven);
    EXPECT_EQ(r.files["CLIP/C4.MOV"].kind, Kind::contradicted);
    EXPECT_EQ(r.files["CLIP/C5.MOV"].kind, Kind::proven);
    EXPECT_EQ(r.files["CLIP/C6.MOV"].kind, Kind::newFile);
    EXPECT_EQ(r.files["CLIP/C7.MOV"].kind, Kind::newFile);
    auto words = FootageRecall::speech(r, QStringLiteral("CARD-A"));
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (FootageRecall::Speech{"CHECK", "C4.MOV CHANGED SINCE ITS LAST COPY", true}));

    // Without the contradiction: the words the deck shows for a card seen before.
    in.wholeHash = [&](const QString& url, const std::function<bool()>&) {
        return std::optional<QString>("h-" + url.section('/', -1).toLower());
    };
    // Keeps C1 to C5, which now all match, so the words can say ALL 5. JUN 5 is the latest end
    // date among the matches, from C4, and 2 RUNS counts sessions S1 and S2.
    in.files.resize(5);
    r = FootageRecall::recall(in);
    words = FootageRecall::speech(r, QStringLiteral("CARD-A"));
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, (FootageRecall::Speech{"COPIED", QStringLiteral("JUN 5 \u2192 SHUTTLE A +1 \u00B7 FROM B-CAM \u00B7 2 RUNS \u00B7 ALL 5"), false}));
    const QString journal = FootageRecall::journalLine(r, words);
    std::cout << journal.toStdString() << "\n";
    ::testing::Test::RecordProperty("journal", journal.toStdString());
    EXPECT_EQ(journal, QStringLiteral("MEMORA footage \u00B7 5 files \u00B7 printed 5 \u00B7 confirmed 5 (5 whole reads) \u00B7 recorded 0 "
                                      "\u00B7 contradicted 0 \u00B7 runs 2 \u2192 COPIED JUN 5 \u2192 SHUTTLE A +1 \u00B7 FROM B-CAM "
                                      "\u00B7 2 RUNS \u00B7 ALL 5"));

    // At most 13 identified files are read whole.
    FootageRecall::Inputs many = in;
    many.files.clear();
    many.candidates.clear();
    int hashes = 0;
    many.wholeHash = [&](const QString&, const std::function<bool()>&) { ++hashes; return std::optional<QString>("x"); };
    for (int i = 0; i < 20; ++i) {
        const QString n = QStringLiteral("C%1.MOV").arg(i + 1);
        many.files.push_back({"CLIP/" + n, "/card/CLIP/" + n, 100, d1});
        many.candidates[100].push_back(known(n, 100, "", "qp2:" + n, "S1", d1));
    }
    EXPECT_EQ(FootageRecall::recall(many).confirmReads, 13);

    // The print budget: a clock that runs past 20 s times the pass out.
    many.printQP2 = [&](const QString& url) { clock += 15; return std::optional<QString>("qp2:" + url.section('/', -1)); };
    // Each print moves the clock on by 15 s. After the first it reads 15, still within budget;
    // after the second it reads 30, so no third print starts and two files have entries.
    const auto timedOut = FootageRecall::recall(many);
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_EQ(timedOut.files.size(), 2u);
    EXPECT_TRUE(FootageRecall::journalLine(timedOut, std::nullopt).endsWith(QStringLiteral(" \u00B7 TIMED OUT (prints) \u2192 SILENT")));

    // Reading in progress, in the user's number style.
    FootageRecall::Result progress;
    progress.total = 2000;
    for (int i = 0; i < 1500; ++i)
        progress.files[QString::number(i)] = {};
    // The default locale is shared by the whole process. US English supplies the comma in 1,500,
    // and the C locale is set afterwards so later tests do not inherit this one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FootageRecall::speech(progress, std::nullopt)->line, QStringLiteral("READING 1,500 OF 2,000 FILES"));
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(FootageRecall::journalLine(progress, std::nullopt).contains(QStringLiteral(" \u00B7 PARTIAL")));
    // A card of metadata only: nothing to say.
    FootageRecall::Inputs meta;
    meta.files = {{"a.xml", "/c/a.xml", 10, {}}};
    const auto empty = FootageRecall::recall(meta);
    EXPECT_TRUE(empty.finished);
    EXPECT_FALSE(FootageRecall::speech(empty, std::nullopt));
}

// A card copied before is recognised from its content, through the card
// history's stored copies and real prints.
class FootageFromHistory : public LedgerFixture {};

TEST_F(FootageFromHistory, ACardSeenBeforeIsRecalled)
{
    const QString card = dir.filePath("card");
    QStringList rels{"CLIP/C0001.MP4", "CLIP/C0002.MP4", "CLIP/C0003.MP4"};
    std::vector<FileLedger::FileRow> rows;
    std::vector<FootageRecall::CardFile> files;
    for (int i = 0; i < rels.size(); ++i) {
        const QString path = card + "/" + rels[i];
        ASSERT_TRUE(fx::writeFile(path, pattern(400000 + i * 1000)));
        const qint64 size = 400000 + i * 1000;
        // The third row is stored without a print, which leaves its name and size as the way to
        // find it.
        rows.push_back({rels[i], size, *wholeHash(path), "verified", false, "SHUTTLE A",
                        i == 2 ? std::nullopt : FootagePrint::quickPrint(path)});
        files.push_back({rels[i], path, size, QDateTime::currentDateTimeUtc()});
    }
    const FileLedger::RunSummary summary{"A001", "sd", std::nullopt, QDateTime(QDate(2024, 6, 3), QTime(18, 0), Qt::UTC),
                                         "COPY VERIFIED", "42", "mac"};
    ASSERT_TRUE(ledger().recordSession("CARD-A001", summary, rows, MemoraRegister{}));

    FootageRecall::Inputs in;
    in.files = files;
    std::vector<qint64> sizes;
    for (const auto& f : files)
        sizes.push_back(f.bytes);
    // The lookup must follow recordSession, as it can return only copies already stored. It takes
    // sizes alone; names, prints and hashes are compared later, in recall.
    in.candidates = ledger().footageCandidates(sizes);
    in.printQP2 = [](const QString& p) { return FootagePrint::quickPrint(p, "qp2"); };
    in.printQP1 = [](const QString& p) { return FootagePrint::quickPrint(p, "qp1"); };
    in.wholeHash = [](const QString& p, const std::function<bool()>&) { return wholeHash(p); };
    const auto result = FootageRecall::recall(in);
    const auto words = FootageRecall::speech(result, QStringLiteral("CARD-A001"));
    const QString line = FootageRecall::journalLine(result, words);
    std::cout << line.toStdString() << "\n";
    ::testing::Test::RecordProperty("recall", line.toStdString());
    EXPECT_EQ(result.confirmed(), 3);
    EXPECT_EQ(result.files.at("CLIP/C0003.MP4").kind, Kind::proven); // matched by name, proven by its hash
    ASSERT_TRUE(words);
    EXPECT_EQ(words->key, QStringLiteral("COPIED"));
    // One drive and one session give neither +1 nor a run count, and the copy was made from this
    // same card, so no FROM part appears. The start of the line is not compared.
    EXPECT_TRUE(words->line.endsWith(QStringLiteral("\u2192 SHUTTLE A \u00B7 ALL 3"))) << words->line.toStdString();
}
