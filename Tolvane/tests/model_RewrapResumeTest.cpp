#include "Fakes.h"
#include "RewrapFixture.h"
#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapResume.h"
#include "app/run/LaterServices.h"
#include "app/run/RunRecords.h"
#include "history/FileLedger.h"
#include "foundation/XXH64.h"
#include "records/RunVerdicts.h"
#include "rewrap/SpotCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane::app {
namespace {

using fakes::RewrapCard;
using namespace RewrapEntry;
using namespace RewrapResume;

// The card history as a table the test fills.
struct History {
    std::map<std::pair<QString, QString>, Delivered> rows;
    DeliveredLookup lookup() const
    {
        return [this](const QString& card, const QString& rel) -> std::optional<Delivered> {
            const auto found = rows.find({card, rel});
            if (found == rows.end())
                return std::nullopt;
            return found->second;
        };
    }
};

// A movie on each final path, the same bytes everywhere.
Delivered deliver(const Candidate& c, qint64 size, char seed)
{
    for (const QString& final : c.finals)
        fakes::writeBytes(final, size, seed);
    return {size, SpotCheck::hashText(c.finals.first(), {}).value_or(QString())};
}

struct ResumeBench {
    RewrapCard c;
    PlannedLookup plan{c.job};
    std::vector<LogicalClip> takes = matchTakes(c.takes, plan);
    std::vector<Candidate> found = candidates(takes, c.job, plan);
    History history;
    fakes::RecordingJournal journal;
};

TEST(RewrapResumeTest, ATakeDeliveredIntactOnBothDrivesIsBypassedWithItsNotes)
{
    ResumeBench b;
    const Candidate& first = b.found[0];
    b.history.rows[{QStringLiteral("CARD-UUID-1"), QStringLiteral("GX010001.mov")}] = deliver(first, 4000, 'm');
    const EarlierDelivery d = checkEarlierDelivery(b.found, QStringLiteral("CARD-UUID-1"), b.takes, b.c.job,
                                                   b.history.lookup(), b.journal);
    EXPECT_FALSE(d.cancelled);
    EXPECT_EQ(d.bypassedTakes, std::set<int>{0});
    EXPECT_EQ(d.bypassedParts, (std::set<QUuid>{b.c.planned(0).id, b.c.planned(1).id}));
    ASSERT_EQ(d.notes.size(), 2u);
    EXPECT_EQ(d.notes[0], (RewrapStage::BypassNote{b.c.files[0].first, 3000, QStringLiteral("GX010001.mov")}));
    EXPECT_EQ(d.notes[1], (RewrapStage::BypassNote{b.c.files[1].first, 2000, QStringLiteral("GX010001.mov")}));
    ASSERT_EQ(d.remaining.size(), 2u);
    EXPECT_EQ(d.remaining[0].name, u"GX010002");
    EXPECT_EQ(b.journal.lines, QStringList{QStringLiteral(
                                   "REWRAP RESUME · GX010001.mov already delivered — re-proven on 2 drive(s), bypassed")});
    const SourceCensus::Excluded line = resumeExclusion(d.notes[1]);
    EXPECT_EQ(line, (SourceCensus::Excluded{b.c.files[1].first,
                                            QStringLiteral("already delivered as GX010001.mov — re-proven on every "
                                                           "drive (resume)"),
                                            2000, QString()}));
}

TEST(RewrapResumeTest, AnyDoubtAboutACopyMeansTheTakeIsRewrappedAgain)
{
    struct Row {
        const char* what;
        std::function<void(ResumeBench&, const Candidate&)> spoil;
        QString cardWord = QStringLiteral("CARD-UUID-1");
    };
    const std::vector<Row> rows{
        {"one copy a byte short",
         [](ResumeBench&, const Candidate& c) { QFile(c.finals[1]).resize(3999); }},
        {"one copy missing", [](ResumeBench&, const Candidate& c) { QFile::remove(c.finals[0]); }},
        {"one copy of the same size but other bytes",
         [](ResumeBench&, const Candidate& c) { fakes::writeBytes(c.finals[1], 4000, 'z'); }},
        {"the history has no hash",
         [](ResumeBench& b, const Candidate&) {
             b.history.rows.begin()->second.hash.clear();
         }},
        {"the card has no identity word", [](ResumeBench&, const Candidate&) {}, QString()},
    };
    for (const Row& row : rows) {
        ResumeBench b;
        const Candidate& first = b.found[0];
        b.history.rows[{QStringLiteral("CARD-UUID-1"), QStringLiteral("GX010001.mov")}] = deliver(first, 4000, 'm');
        row.spoil(b, first);
        const EarlierDelivery d =
            checkEarlierDelivery(b.found, row.cardWord, b.takes, b.c.job, b.history.lookup(), b.journal);
        EXPECT_TRUE(d.bypassedTakes.empty()) << row.what;
        EXPECT_TRUE(d.notes.empty()) << row.what;
        EXPECT_EQ(d.remaining.size(), 3u) << row.what;
        EXPECT_TRUE(b.journal.lines.isEmpty()) << row.what;
    }
}

// A job whose every file belongs to re-proven takes is not emptied, and
// none of those takes is rewrapped (that would make other bytes than the
// drives hold under the same names): the job carries their movies, each
// from its copy on the first drive, in place of their parts.
TEST(RewrapResumeTest, AJobWhoseEveryFileWouldBeBypassedCarriesTheReprovenMovies)
{
    ResumeBench b;
    // The job holds only the three takes' parts.
    CopyJob job = b.c.job;
    job.files.pop_back(); // the THM
    std::vector<KeptMovie> kept;
    for (const Candidate& c : b.found) {
        const Delivered movie = deliver(c, 100 + c.idx, char('m' + c.idx));
        b.history.rows[{QStringLiteral("CARD-UUID-1"), c.movName}] = movie;
        kept.push_back({b.takes[size_t(c.idx)], c.finals.first(), movie.hash});
    }
    const EarlierDelivery d =
        checkEarlierDelivery(b.found, QStringLiteral("CARD-UUID-1"), b.takes, job, b.history.lookup(), b.journal);
    EXPECT_TRUE(d.bypassedParts.empty());
    EXPECT_TRUE(d.notes.empty());
    EXPECT_TRUE(d.remaining.empty());
    EXPECT_EQ(d.kept, kept);
    EXPECT_EQ(b.journal.lines.size(), 3);
}

TEST(RewrapResumeTest, ACancelledCheckEndsTheDetour)
{
    ResumeBench b;
    const EarlierDelivery d = checkEarlierDelivery(b.found, QStringLiteral("CARD-UUID-1"), b.takes, b.c.job,
                                                   b.history.lookup(), b.journal, [] { return true; });
    EXPECT_TRUE(d.cancelled);
    EXPECT_TRUE(d.remaining.empty());
}

// A movie the first attempt left on one drive only is copied from there to
// the other and the take bypassed, never rewrapped: a rewrap would make
// other bytes under the same name. A landing that fails, or another file
// under the movie's name on a drive, leaves the take to the rewrap (which
// refuses that name, RewrittenJobTest).
TEST(RewrapResumeTest, AMovieOnOneDriveOnlyIsCopiedFromThereAndBypassed)
{
    struct Row {
        const char* what;
        std::function<void(const Candidate&)> onTwo; // what the second drive holds
        bool landingVerifies;
        bool landed;
        bool bypassed;
    };
    const std::vector<Row> rows{
        {"nothing", [](const Candidate& c) { QFile::remove(c.finals[1]); }, true, true, true},
        {"nothing, and the copy does not verify", [](const Candidate& c) { QFile::remove(c.finals[1]); }, false, true,
         false},
        {"other bytes", [](const Candidate& c) { fakes::writeBytes(c.finals[1], 4000, 'z'); }, true, false, false},
    };
    for (const Row& row : rows) {
        ResumeBench b;
        const Candidate& first = b.found[0];
        const Delivered movie = deliver(first, 4000, 'm');
        b.history.rows[{QStringLiteral("CARD-UUID-1"), QStringLiteral("GX010001.mov")}] = movie;
        row.onTwo(first);
        using Landings = std::vector<std::pair<int, std::vector<int>>>;
        Landings landings;
        const LandCopies land = [&](const Candidate& c, int from, const std::vector<int>& to, const Delivered& recorded) {
            EXPECT_EQ(recorded, movie) << row.what;
            landings.emplace_back(from, to);
            if (row.landingVerifies)
                for (int i : to)
                    QFile::copy(c.finals[from], c.finals[i]);
            return row.landingVerifies;
        };
        const EarlierDelivery d = checkEarlierDelivery(b.found, QStringLiteral("CARD-UUID-1"), b.takes, b.c.job,
                                                       b.history.lookup(), b.journal, {}, land);
        EXPECT_EQ(landings, (row.landed ? Landings{{0, {1}}} : Landings{})) << row.what;
        EXPECT_EQ(d.bypassedTakes, row.bypassed ? std::set<int>{0} : std::set<int>{}) << row.what;
        // The job carries a bypassed take's movie, told as carried to the
        // drive this run copied it to.
        ASSERT_EQ(d.kept.size(), row.bypassed ? 1u : 0u) << row.what;
        if (row.bypassed)
            EXPECT_EQ(d.kept.front().landedOn, std::set<QUuid>{b.c.drives[1].id}) << row.what;
        EXPECT_EQ(b.journal.lines,
                  row.bypassed ? QStringList{QStringLiteral("REWRAP RESUME · GX010001.mov already delivered — "
                                                            "re-proven on 2 drive(s), bypassed")}
                               : QStringList{})
            << row.what;
    }
}

// A folder lies on no volume of its own: the card history knows its movies
// by its clips. The same files give the same word, wherever the folder is;
// a clip touched or gone gives another (or none), so a movie made of other
// footage is never taken for this folder's. A card keeps its own word.
TEST(RewrapResumeTest, AFolderIsKnownByItsClips)
{
    RewrapCard c;
    SourceFiles folder{QString(), c.root, {}};
    for (const auto& [rel, size] : c.files)
        if (rel.endsWith(QStringLiteral(".MP4")))
            folder.clips << c.root + u'/' + rel;
    SourceFiles card = folder;
    card.cardWord = QStringLiteral("CARD-UUID-1");
    EXPECT_EQ(sourceWord(card), u"CARD-UUID-1");
    const QString word = sourceWord(folder);
    EXPECT_TRUE(word.startsWith(QStringLiteral("FOLDER-"))) << word.toStdString();
    EXPECT_EQ(word.size(), 7 + 16);
    EXPECT_EQ(sourceWord(folder), word);
    EXPECT_EQ(sourceWord(SourceFiles{QString(), c.root, {}}), QString());

    // Moved elsewhere (its files keep their times): the same folder.
    const QString moved = c.temp.path() + QStringLiteral("/elsewhere/CARD");
    QDir().mkpath(QFileInfo(moved).path());
    ASSERT_TRUE(QDir().rename(c.root, moved));
    SourceFiles there{QString(), moved, {}};
    for (const QString& clip : folder.clips)
        there.clips << QString(clip).replace(c.root, moved);
    EXPECT_EQ(sourceWord(there), word);

    // A clip written again, or gone.
    QFile clip(there.clips[3]);
    ASSERT_TRUE(clip.open(QIODevice::ReadWrite));
    ASSERT_TRUE(clip.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    clip.close();
    const QString touched = sourceWord(there);
    EXPECT_TRUE(touched.startsWith(QStringLiteral("FOLDER-")));
    EXPECT_NE(touched, word);
    ASSERT_TRUE(QFile::remove(there.clips[4]));
    EXPECT_EQ(sourceWord(there), QString());
}

// Each clip's fields are kept apart whatever its name holds: a clip whose
// name carries a tab and a line feed cannot make its folder read as another
// folder of two clips. A folder of ordinary names keeps the word an earlier
// version gave it, which the stop records of its runs carry.
TEST(RewrapResumeTest, NoNameMakesTwoFoldersShareAWord)
{
    QTemporaryDir temp;
    const auto clip = [](const QString& path, qint64 size, timespec time) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'c'));
        f.close();
        const timespec times[2] = {time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    const QString two = temp.path() + QStringLiteral("/TWO"), one = temp.path() + QStringLiteral("/ONE");
    clip(two + QStringLiteral("/x.MP4"), 1, {1700000000, 123456789});
    clip(two + QStringLiteral("/y.MP4"), 2, {1700000100, 5});
    // Its name is the first folder's two clips as a plain fold would run them together.
    const QString runTogether = one + QStringLiteral("/x.MP4\t1\t1700000000.123456789\ny.MP4");
    clip(runTogether, 2, {1700000100, 5});
    const SourceFiles twoClips{QString(), two, {two + QStringLiteral("/x.MP4"), two + QStringLiteral("/y.MP4")}};
    const SourceFiles oneClip{QString(), one, {runTogether}};
    EXPECT_TRUE(sourceWord(oneClip).startsWith(QStringLiteral("FOLDER-")));
    EXPECT_NE(sourceWord(oneClip), sourceWord(twoClips));

    XXH64::Streaming earlier;
    for (const QByteArray& line : {QByteArray("x.MP4\t1\t1700000000.123456789\n"), QByteArray("y.MP4\t2\t1700000100.5\n")})
        earlier.update(line.constData(), line.size());
    EXPECT_EQ(sourceWord(twoClips), QStringLiteral("FOLDER-") + XXH64::hex(earlier.digest()));
}

// ---- the stop record -----------------------------------------------------------------

// A landing that verified on some drives only (the other pulled): the
// movie is recorded for the drives that hold it, a container take's for
// COPY 1 as well, where it was published.
TEST(RewrapResumeTest, AMovieLandedOnSomeDrivesIsRecordedForThem)
{
    ResumeBench b;
    const QString movie0 = b.c.temp.path() + QStringLiteral("/session/rewrapped/0/GX010001.mov");
    const QString movie2 = b.c.drive1 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010003.mov");
    fakes::writeBytes(movie0, 900, 'a');
    fakes::writeBytes(movie2, 700, 'c');
    RewrapResume::StopInputs in{b.takes, b.plan, b.c.job, b.c.drives[0].id};
    in.outputs = {{0, movie0}, {2, movie2}};
    in.outputHashes = {{0, QStringLiteral("00000000000000a0")}, {2, QStringLiteral("00000000000000c2")}};
    in.landed = {{0, false}, {2, false}};
    in.landedOn = {{0, {b.c.drives[1].id}}, {2, {b.c.drives[1].id}}};
    const StopRecord record = stopRecord(in);
    ASSERT_EQ(record.job.files.size(), 2u);
    std::map<QString, std::vector<QUuid>> drives;
    for (const EngineFileResult& r : record.results)
        for (const PlannedFile& f : record.job.files)
            if (f.id == r.fileID)
                drives[f.savedAs].push_back(r.destinationID);
    EXPECT_EQ(drives[QStringLiteral("GX010001.mov")], std::vector<QUuid>{b.c.drives[1].id});
    EXPECT_EQ(drives[QStringLiteral("GX010003.mov")], (std::vector<QUuid>{b.c.drives[0].id, b.c.drives[1].id}));
}

TEST(RewrapResumeTest, TheStopRecordHoldsTheMoviesThatLieOnDrives)
{
    ResumeBench b;
    const QString session = b.c.temp.path() + QStringLiteral("/session");
    // Take 0 (spanned) landed cleanly; take 1 (spanned) checked, not landed;
    // take 2 (container) checked on COPY 1, not landed.
    const QString movie0 = session + QStringLiteral("/rewrapped/0/GX010001.mov");
    const QString movie1 = session + QStringLiteral("/rewrapped/1/GX010002.mov");
    const QString movie2 = b.c.drive1 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010003.mov");
    fakes::writeBytes(movie0, 900, 'a');
    fakes::writeBytes(movie1, 800, 'b');
    fakes::writeBytes(movie2, 700, 'c');
    const QUuid staged0 = QUuid::createUuid();
    RewrapResume::StopInputs in{b.takes, b.plan, b.c.job, b.c.drives[0].id};
    in.outputs = {{0, movie0}, {1, movie1}, {2, movie2}};
    in.outputHashes = {{0, QStringLiteral("00000000000000a0")}, {1, QStringLiteral("00000000000000b1")},
                       {2, QStringLiteral("00000000000000c2")}};
    in.checks = {{0, QStringLiteral("essence-hash")}};
    in.landed = {{0, true}, {1, false}};
    in.stagedPartIDs = {{b.c.root + u'/' + b.c.files[0].first, staged0}};
    in.stagedHashes = {{staged0, QStringLiteral("1111111111111111")}};
    const StopRecord record = stopRecord(in);

    ASSERT_EQ(record.job.files.size(), 2u);
    EXPECT_EQ(stopLine(record),
              u"REWRAP STOPPED while staging/rewrapping — 2 rewrap(s) already on the drives, recorded");
    const PlannedFile& landed = record.job.files[0];
    EXPECT_EQ(landed.original, b.c.files[0].first);
    EXPECT_EQ(landed.savedAs, u"GX010001.mov");
    EXPECT_EQ(landed.sizeBytes, 900);
    EXPECT_EQ(landed.sourceURL, b.c.planned(0).sourceURL);
    EXPECT_EQ(landed.outputs.at(b.c.drives[1].id), b.c.drive2 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010001.mov"));
    const RewrapLineage& lineage = record.job.rewraps.at(landed.id);
    EXPECT_EQ(lineage.originals, (std::vector<QString>{b.c.files[0].first, b.c.files[1].first}));
    EXPECT_EQ(lineage.originalHashes, (std::vector<QString>{QStringLiteral("1111111111111111"), QString()}));
    EXPECT_EQ(lineage.originalSizes, (std::vector<qint64>{3000, 2000}));
    EXPECT_EQ(lineage.outputHash, u"00000000000000a0");
    EXPECT_EQ(lineage.check, u"essence-hash");
    const PlannedFile& container = record.job.files[1];
    EXPECT_EQ(container.savedAs, u"GX010003.mov");
    EXPECT_EQ(record.job.rewraps.at(container.id).check, u"checked");

    std::map<QUuid, std::vector<QUuid>> drives;
    for (const EngineFileResult& r : record.results) {
        EXPECT_EQ(r.status, FileStatus::verified);
        EXPECT_EQ(r.attempts, 1);
        EXPECT_FALSE(r.alreadyPresent);
        EXPECT_EQ(r.nameProof, NameProof::unchecked);
        drives[r.fileID].push_back(r.destinationID);
    }
    EXPECT_EQ(drives[landed.id], (std::vector<QUuid>{b.c.drives[0].id, b.c.drives[1].id}));
    EXPECT_EQ(drives[container.id], std::vector<QUuid>{b.c.drives[0].id}); // COPY 1 only

    // A checked take without a hash is not recorded; nothing on drives: 0.
    in.outputHashes[0].clear();
    in.outputs.erase(2);
    const StopRecord empty = stopRecord(in);
    EXPECT_TRUE(empty.job.files.empty());
    EXPECT_TRUE(empty.results.empty());
    EXPECT_EQ(stopLine(empty), u"REWRAP STOPPED while staging/rewrapping — 0 rewrap(s) already on the drives, recorded");
}

TEST(RewrapResumeTest, VerifiedCopiesNameEveryVerifiedOutputUnderTheNameItLandedAs)
{
    RewrapCard c;
    const PlannedFile& a = c.planned(0);
    const PlannedFile& b = c.planned(1);
    const std::vector<EngineFileResult> results{
        EngineFileResult::make(a.id, c.drives[0].id, FileStatus::verified, "h", "", "", 1, NameProof::verified, "", false),
        EngineFileResult::make(a.id, c.drives[1].id, FileStatus::verified, "h", "", "", 1, NameProof::verified,
                               "GX010001 2.MP4", false),
        EngineFileResult::make(b.id, c.drives[0].id, FileStatus::flagged, "", "", "bad", 3, NameProof::unchecked, "", false),
    };
    EXPECT_EQ(verifiedCopies(c.job, results),
              QStringList({a.outputs.at(c.drives[0].id), c.drive2 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010001 2.MP4")}));
}

// ---- a second run of the same card, through the card history ----------------------------

struct LedgerBench : ResumeBench {
    FileLedger ledger{c.temp.path() + QStringLiteral("/ledger.sqlite")};
    QString names = QStringLiteral("ONE · TWO");

    // Stores a run's rows as the finish of a run (or of a stopped run) does.
    void remember(const CopyJob& job, const std::vector<EngineFileResult>& results,
                  const QString& verdict = QStringLiteral("verified"))
    {
        const auto rows = RunRecords::ledgerFileRows(job, results, QString(), names);
        FileLedger::RunSummary summary;
        summary.label = QStringLiteral("GOPRO");
        summary.ended = QDateTime::currentDateTimeUtc();
        summary.verdict = verdict;
        ASSERT_TRUE(ledger.recordSession(QStringLiteral("CARD-UUID-1"), summary, rows, MemoraRegister{}));
    }
    EarlierDelivery secondRun(bool throughThePort = false)
    {
        LedgerRunHistory port(ledger);
        const DeliveredLookup lookup = throughThePort ? historyLookup(port) : ledgerLookup(ledger);
        // The card is seated again: the same plan, the same takes.
        const PlannedLookup again(c.job);
        const auto takesAgain = matchTakes(c.takes, again);
        return checkEarlierDelivery(candidates(takesAgain, c.job, again), QStringLiteral("CARD-UUID-1"), takesAgain,
                                    c.job, lookup, journal);
    }
};

TEST(RewrapResumeTest, ASecondRunAfterACompletedRunBypassesItsDeliveredTakes)
{
    LedgerBench b;
    // The finished run delivered GX010001's movie to both drives, in place
    // of its parts, with its lineage.
    const Candidate& first = b.found[0];
    const Delivered movie = deliver(first, 4000, 'm');
    PlannedFile file = b.c.planned(0);
    file.savedAs = QStringLiteral("GX010001.mov");
    file.sizeBytes = movie.size;
    file.outputs = {{b.c.drives[0].id, first.finals[0]}, {b.c.drives[1].id, first.finals[1]}};
    CopyJob done = b.c.job.replacingFiles({file});
    done.rewraps[file.id] = RewrapLineage{{b.c.files[0].first, b.c.files[1].first}, {}, movie.hash, {3000, 2000}, "checked"};
    std::vector<EngineFileResult> results;
    for (const EngineDestination& d : b.c.drives)
        results.push_back(EngineFileResult::make(file.id, d.id, FileStatus::verified, movie.hash, QString(), QString(),
                                                 1, NameProof::verified, QString(), false));
    b.remember(done, results);

    const EarlierDelivery d = b.secondRun();
    EXPECT_EQ(d.bypassedTakes, std::set<int>{0});
    EXPECT_EQ(d.remaining.size(), 2u);
    EXPECT_EQ(b.secondRun(true).bypassedTakes, std::set<int>{0}); // the same through the run road's port
    // The job carries the movie the finished run left: that run's copies,
    // not this one's.
    for (const bool port : {false, true}) {
        const EarlierDelivery again = b.secondRun(port);
        ASSERT_EQ(again.kept.size(), 1u);
        EXPECT_FALSE(again.kept.front().byStoppedRun);
        EXPECT_TRUE(again.kept.front().landedOn.empty());
    }
}

TEST(RewrapResumeTest, ASecondRunAfterAStoppedRunBypassesTheTakesThatLanded)
{
    LedgerBench b;
    // STOP came after GX010001 was checked and landed on both drives.
    const Candidate& first = b.found[0];
    const Delivered movie = deliver(first, 4000, 'm');
    RewrapResume::StopInputs in{b.takes, b.plan, b.c.job, b.c.drives[0].id};
    in.outputs = {{0, b.c.temp.path() + QStringLiteral("/session/rewrapped/0/GX010001.mov")}};
    fakes::writeBytes(in.outputs[0], 4000, 'm');
    in.outputHashes = {{0, movie.hash}};
    in.landed = {{0, true}};
    const StopRecord record = stopRecord(in);
    ASSERT_EQ(record.job.files.size(), 1u);
    b.remember(record.job, record.results, StoppedRun::verdictWord);

    const EarlierDelivery d = b.secondRun();
    EXPECT_EQ(d.bypassedTakes, std::set<int>{0});
    EXPECT_EQ(b.journal.lines, QStringList{QStringLiteral(
                                   "REWRAP RESUME · GX010001.mov already delivered — re-proven on 2 drive(s), bypassed")});
    // The job carries the movie the stopped run left, which this run takes
    // up: its copies are this run's.
    for (const bool port : {false, true}) {
        const EarlierDelivery again = b.secondRun(port);
        ASSERT_EQ(again.kept.size(), 1u);
        EXPECT_TRUE(again.kept.front().byStoppedRun);
    }
}

} // namespace
} // namespace tolvane::app
