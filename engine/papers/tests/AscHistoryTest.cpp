#include "JobFixture.h"
#include "PaperTestSupport.h"

#include "foundation/XXH64.h"
#include "papers/MHLRun.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestPlans.h"
#include "papers/ManifestWriter.h"
#include "papers/Receipt.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

using namespace tolvane;
using namespace tolvane::MHLWriter;
using papertest::readBytes;
using papertest::writeBytes;

// An ASC MHL history as readers other than ours see it: what they skip, what
// they find recorded, and the chain that ties the generations together.

namespace {

const QDateTime first(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc());
const QDateTime later(QDate(2025, 3, 15), QTime(18, 0, 0), QTimeZone::utc());

Creator creator()
{
    return Creator{QStringLiteral("ana"), QStringLiteral("cart"), QStringLiteral("2.1"), QStringLiteral("412")};
}

Entry entry(const QString& path, const QString& xxh64, const QString& md5 = {})
{
    return Entry{path, 10, xxh64, md5, HashKind::md5, {}};
}

// The action of each hash element in a generation's text, keyed "path kind".
std::map<QString, QString> actions(const QString& text)
{
    std::map<QString, QString> out;
    QXmlStreamReader xml(text);
    QString path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"path")
            path = xml.readElementText();
        else if (xml.name() == u"xxh64" || xml.name() == u"md5")
            out[path + u' ' + xml.name().toString()] = xml.attributes().value(QStringLiteral("action")).toString();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

std::vector<int> sequences(const QString& history)
{
    const auto chain = parseChain(QString::fromUtf8(readBytes(history + QStringLiteral("/ascmhl_chain.xml"))));
    EXPECT_TRUE(chain.has_value());
    std::vector<int> out;
    for (const ChainLink& link : chain.value_or(std::vector<ChainLink>{}))
        out.push_back(link.sequence);
    return out;
}

} // namespace

// Every name the engine leaves beside footage is skipped by a gitignore-style
// reader, wherever that reader's walk began; footage never is. The engine's
// own matcher gives the same answers.
TEST(AscHistory, IgnorePatternsMatchOurPapersUnderGitignoreRules)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Reports/TP-250314-A-A001 Receipt.txt", true},
        {"Reports/TP-250314-A-A001 2 Receipt.txt", true},
        {"Reports/TP-250314-A-A001.pdf", true},
        {"Reports/Tolvane Receipt.txt", true},
        {"Reports/Tolvane Receipt 3.txt", true},
        {"Day 1/A001/Reports/TP-250314-A-A001 Receipt.txt", true},
        {"TP-250314-A-A001.mhl", true},
        {"TP-250314-A-A001 2.mhl", true},
        {"Tolvane Manifest.txt", true},
        {"Tolvane Manifest 3.txt", true},
        {"ascmhl/0001_A001_2025-03-14_092653.mhl", true},
        {"ascmhl/ascmhl_chain.xml", true},
        {".6F1C.paper.tmp", true},
        {"Reports/.6F1C.paper.tmp", true},
        {"CLIP/C0001.MXF.tolv", true},
        {"CLIP/.DS_Store", true},
        {"CLIP/C0001.MXF", false},
        {"CLIP/TP-001.MXF", false},
        {"TP-001.mov", false},
        {"Reports/notes.txt", false},
        {"CLIP/Reports.MXF", false},
        {"Tolvane Manifest.pdf", false},
    };
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QByteArray patterns;
    for (const QString& pattern : ascIgnorePatterns())
        patterns += pattern.toUtf8() + '\n';
    writeBytes(scratch.path() + QStringLiteral("/patterns"), patterns);

    // A reader pointed at the history's root, one pointed at the drive, one
    // handed bare relative paths.
    const QStringList roots = {QStringLiteral("/media/ana/SHUTTLE A/Day 1/A001/"), QStringLiteral("/mnt/x/"),
                               QString()};
    QByteArray paths;
    for (const QString& root : roots)
        for (const auto& [path, ignored] : cases)
            paths += (root + QString::fromUtf8(path)).toUtf8() + '\n';
    const auto answer = papertest::outsideAscCheck({QStringLiteral("match"), scratch.path() + QStringLiteral("/patterns")},
                                                   paths);
    ASSERT_TRUE(answer.clean) << answer.report.toStdString();
    const QStringList verdicts = answer.report.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(verdicts.size(), qsizetype(roots.size() * cases.size())) << answer.report.toStdString();
    for (qsizetype r = 0; r < roots.size(); ++r)
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_EQ(verdicts[r * qsizetype(cases.size()) + qsizetype(i)] == u"1", cases[i].second)
                << (roots[r] + QString::fromUtf8(cases[i].first)).toStdString();
    for (const auto& [path, ignored] : cases)
        EXPECT_EQ(isAscIgnored(QString::fromUtf8(path)), ignored) << path;
}

// A delivered folder checked by an outside reader: nothing new, nothing
// changed, nothing missing, before and after the receipts are restamped and
// after a second run adds its own papers. The history at the papers root and
// the one at the drive's root are both checked.
TEST(AscHistory, OutsideVerificationOfADeliveredFolderStaysClean)
{
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    const std::vector<std::pair<QString, QByteArray>> card = {
        {QStringLiteral("CLIP/C0001.MXF"), QByteArray(70'000, 'x')},
        {QStringLiteral("CLIP/R&D <1>.wav"), QByteArrayLiteral("tone")},
        {QStringLiteral("CLIP/Sub/C0002.MXF"), QByteArrayLiteral("second clip")},
    };
    std::vector<std::pair<QString, qint64>> sizes;
    for (const auto& [path, bytes] : card)
        sizes.emplace_back(path, bytes.size());
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), sizes);
    fx.job.mhlManifest = true;
    fx.job.ascManifest = true;
    for (size_t i = 0; i < card.size(); ++i) {
        const QByteArray& bytes = card[i].second;
        const QString hash = XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
        for (const EngineDestination& d : fx.job.destinations) {
            writeBytes(fx.job.files[i].outputs.at(d.id), bytes);
            fx.result.files.push_back(papertest::verifiedResult(fx.job.files[i], d.id, hash));
        }
    }
    fx.result.destinations = {EngineDestinationResult::make(fx.destA().id, 3, 3, false, false),
                              EngineDestinationResult::make(fx.destB().id, 3, 3, false, false)};

    // Drive A keeps its history in the papers root; drive B, which has no
    // plan, at the root of the drive, two folders above its receipts.
    auto plans = ManifestWriter::makePlans(fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), {}, {}, true, first);
    ASSERT_EQ(plans.size(), 2u);
    ASSERT_EQ(ManifestWriter::write(plans, {}).size(), 2);
    plans.pop_back();
    ManifestWriter::ReceiptFacts facts;
    facts.sourceName = QStringLiteral("A001");
    facts.reportName = QStringLiteral("TP-250314-A-A001");
    facts.copies = 2;
    facts.finishedAt = first;
    const QStringList histories = {fx.rootA, b.path()};

    const auto expectClean = [&](const char* when) {
        for (const QString& root : histories) {
            const auto check = papertest::outsideAscCheck({QStringLiteral("verify"), root});
            EXPECT_TRUE(check.clean) << when << " at " << root.toStdString() << ":\n" << check.report.toStdString();
        }
    };

    const QStringList receipts = ManifestWriter::writeReceipt(fx.job, fx.result, facts);
    ASSERT_EQ(receipts.size(), 2);
    ASSERT_EQ(fileRunLists(fx.job, fx.result, plans, facts.reportName, first, {}, first).written.size(), 4);
    expectClean("after the run");

    ASSERT_EQ(ManifestWriter::restampVerdict(fx.job, receipts, RunVerdict::safeToFormat, 2).size(), 2);
    expectClean("after the restamp");

    // A second run over the same folder: its receipt, v1.1 list and next
    // generation join the first ones.
    const QStringList again = ManifestWriter::writeReceipt(fx.job, fx.result, facts);
    ASSERT_EQ(again.size(), 2);
    ASSERT_EQ(fileRunLists(fx.job, fx.result, plans, facts.reportName, later, {}, later).written.size(), 4);
    ASSERT_EQ(ManifestWriter::restampVerdict(fx.job, again, RunVerdict::safeToFormat, 2).size(), 2);
    expectClean("after a second run");

    // The check does see what it should: a changed clip and a stray file.
    writeBytes(fx.job.files[1].outputs.at(fx.destA().id), QByteArrayLiteral("TONE"));
    writeBytes(fx.rootA + QStringLiteral("/CLIP/stray.MXF"), QByteArrayLiteral("?"));
    const auto spoiled = papertest::outsideAscCheck({QStringLiteral("verify"), fx.rootA});
    EXPECT_FALSE(spoiled.clean);
    EXPECT_TRUE(spoiled.report.contains(QStringLiteral("changed CLIP/R&D <1>.wav"))) << spoiled.report.toStdString();
    EXPECT_TRUE(spoiled.report.contains(QStringLiteral("new CLIP/stray.MXF"))) << spoiled.report.toStdString();
}

// A name the readers skip is never sealed into a generation: recorded, it
// would read as missing, and a paper rewritten later as changed.
TEST(AscHistory, NamesReadersSkipAreNeverRecorded)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    const std::vector<Entry> entries = {entry(QStringLiteral("Reports/TP-250101-A-A001 Receipt.txt"), QStringLiteral("1111111111111111")),
                                        entry(QStringLiteral("CLIP/C0001.MXF"), QStringLiteral("2222222222222222")),
                                        entry(QStringLiteral("TP-250101-A-A001.mhl"), QStringLiteral("3333333333333333"))};
    const auto path = writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A001"), first, creator());
    ASSERT_TRUE(path);
    const QString text = QString::fromUtf8(readBytes(*path));
    EXPECT_FALSE(text.contains(QStringLiteral("Receipt.txt")));
    EXPECT_FALSE(text.contains(QStringLiteral("A001.mhl")));
    EXPECT_EQ(text.count(QStringLiteral("<hash>")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("CLIP/C0001.MXF")));
}

// A later generation states each hash against what the history already
// holds: read back and matched is "verified", not matched is "failed", and
// only a hash the history has never held is "original".
TEST(AscHistory, LaterGenerationsVerifyWhatTheHistoryHolds)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    const QString same = QStringLiteral("0123456789abcdef");
    const QString md5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    const auto firstPath = writeASC(fixtures::seatedAt(drive.path()), drive.path(),
                                    {entry(QStringLiteral("A/kept.MXF"), same, md5), entry(QStringLiteral("A/changed.MXF"), same),
                                     entry(QStringLiteral("A/plain.MXF"), same)},
                                    QStringLiteral("A001"), first, creator());
    ASSERT_TRUE(firstPath);
    EXPECT_EQ(actions(QString::fromUtf8(readBytes(*firstPath))),
              (std::map<QString, QString>{{"A/kept.MXF xxh64", "original"},
                                          {"A/kept.MXF md5", "original"},
                                          {"A/changed.MXF xxh64", "original"},
                                          {"A/plain.MXF xxh64", "original"}}));

    // Another tool's generation, in capitals, records one more file.
    const QString foreign = drive.path() + QStringLiteral("/ascmhl/0002_other_2025-03-15_120000.mhl");
    writeBytes(foreign, QByteArrayLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">"
                                          "<creatorinfo/><processinfo/><hashes><hash><path size=\"1\">B/their.MXF</path>"
                                          "<xxh64 action=\"original\">00000000000000AB</xxh64></hash></hashes></hashlist>\n"));

    const auto secondPath = writeASC(fixtures::seatedAt(drive.path()), drive.path(),
                                     {entry(QStringLiteral("A/kept.MXF"), same, md5),
                                      entry(QStringLiteral("A/changed.MXF"), QStringLiteral("fedcba9876543210")),
                                      entry(QStringLiteral("A/plain.MXF"), same, md5),
                                      entry(QStringLiteral("B/their.MXF"), QStringLiteral("00000000000000ab")),
                                      entry(QStringLiteral("C/new.MXF"), same)},
                                     QStringLiteral("A001"), later, creator());
    ASSERT_TRUE(secondPath);
    EXPECT_EQ(QFileInfo(*secondPath).fileName(), QStringLiteral("0003_A001_2025-03-15_180000.mhl"));
    EXPECT_EQ(actions(QString::fromUtf8(readBytes(*secondPath))),
              (std::map<QString, QString>{{"A/kept.MXF xxh64", "verified"},
                                          {"A/kept.MXF md5", "verified"},
                                          {"A/changed.MXF xxh64", "failed"},
                                          {"A/plain.MXF xxh64", "verified"},
                                          {"A/plain.MXF md5", "original"},
                                          {"B/their.MXF xxh64", "verified"},
                                          {"C/new.MXF xxh64", "original"}}));
    EXPECT_EQ(papertest::schemaProblems(*secondPath, papertest::ascSchema()).toStdString(), "");

    // A damaged generation hides nothing else the history holds.
    writeBytes(drive.path() + QStringLiteral("/ascmhl/0004_broken.mhl"), QByteArrayLiteral("<hashlist><hashes><hash>"));
    const RecordedHashes recorded = recordedHashes(drive.path());
    EXPECT_EQ(recorded.at(QStringLiteral("A/changed.MXF")).xxh64, same); // the first value recorded stays the one
    EXPECT_EQ(recorded.at(QStringLiteral("B/their.MXF")).xxh64, QStringLiteral("00000000000000ab"));
    EXPECT_EQ(recorded.size(), 5u);
}

// Whatever the chain held when it was read comes back out as valid XML, so
// the chain can be updated again and read by anyone.
TEST(AscHistory, ChainValuesAreWrittenEscaped)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    const QString history = drive.path() + QStringLiteral("/ascmhl");
    writeBytes(history + QStringLiteral("/0001_A & B_2025-03-14_092653.mhl"), QByteArrayLiteral("x"));
    writeBytes(history + QStringLiteral("/ascmhl_chain.xml"),
               QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
                                 "  <hashlist sequencenr=\"1\">\n"
                                 "    <path>0001_A &amp; B_2025-03-14_092653.mhl</path>\n"
                                 "    <c4>c4Q&amp;&lt;R&gt;</c4>\n"
                                 "  </hashlist>\n"
                                 "</ascmhldirectory>\n"));
    const std::vector<Entry> entries = {entry(QStringLiteral("CLIP/C0001.MXF"), QStringLiteral("0123456789abcdef"))};
    ASSERT_TRUE(writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A & B"), first, creator()));
    const QString chainPath = history + QStringLiteral("/ascmhl_chain.xml");
    EXPECT_TRUE(readBytes(chainPath).contains("<c4>c4Q&amp;&lt;R&gt;</c4>")) << readBytes(chainPath).toStdString();
    EXPECT_EQ(papertest::schemaProblems(chainPath, papertest::chainSchema()).toStdString(), "");
    // And it is updated again, the odd value kept as it was.
    ASSERT_TRUE(writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A & B"), later, creator()));
    const auto chain = parseChain(QString::fromUtf8(readBytes(chainPath)));
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 3u);
    EXPECT_EQ((*chain)[0].c4, QStringLiteral("c4Q&<R>"));
    EXPECT_EQ((*chain)[2].sequence, 3);
    EXPECT_EQ(papertest::schemaProblems(chainPath, papertest::chainSchema()).toStdString(), "");
}

// A generation the chain names but whose file is gone still holds its
// number: the next one never repeats it, and the chain lists each number once.
TEST(AscHistory, NumbersTheChainNamesAreNeverReused)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    const QString history = drive.path() + QStringLiteral("/ascmhl");
    const std::vector<Entry> entries = {entry(QStringLiteral("CLIP/C0001.MXF"), QStringLiteral("0123456789abcdef"))};
    ASSERT_TRUE(writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A001"), first, creator()));
    const auto second = writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A001"), first.addSecs(60), creator());
    const auto third = writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A001"), first.addSecs(120), creator());
    ASSERT_TRUE(second && third);
    ASSERT_TRUE(QFile::remove(*third)); // lost by hand; the chain still names 3
    ASSERT_EQ(sequences(history), (std::vector<int>{1, 2, 3}));

    const auto next = writeASC(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("A001"), later, creator());
    ASSERT_TRUE(next);
    EXPECT_EQ(QFileInfo(*next).fileName(), QStringLiteral("0004_A001_2025-03-15_180000.mhl"));
    EXPECT_EQ(sequences(history), (std::vector<int>{1, 2, 3, 4}));

    // A chain whose numbers run ahead of its file names counts by both.
    QTemporaryDir other;
    const QString otherHistory = other.path() + QStringLiteral("/ascmhl");
    writeBytes(otherHistory + QStringLiteral("/ascmhl_chain.xml"),
               QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
                                 "  <hashlist sequencenr=\"7\"><path>0002_gone.mhl</path><c4>c4x</c4></hashlist>\n"
                                 "  <hashlist sequencenr=\"3\"><path>0009_gone.mhl</path><c4>c4y</c4></hashlist>\n"
                                 "</ascmhldirectory>\n"));
    const auto tenth = writeASC(fixtures::seatedAt(other.path()), other.path(), entries, QStringLiteral("A001"), later, creator());
    ASSERT_TRUE(tenth);
    EXPECT_EQ(QFileInfo(*tenth).fileName(), QStringLiteral("0010_A001_2025-03-15_180000.mhl"));
}
