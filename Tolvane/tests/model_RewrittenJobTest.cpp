// The copy job GO planned, rewritten after a rewrap pass: movies in place of
// their parts, the lineage in the papers, the census's exclusions, failed
// takes delivering their originals; and each movie landed on the other
// drives as soon as it is checked.

#include "Fakes.h"

#include "app/rewrap/MovieLanding.h"
#include "app/rewrap/RewrittenJob.h"
#include "app/rewrap/TakeOnEngine.h"
#include "app/run/RunRecords.h"

#include "copy/CopyOrigin.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/PathText.h"
#include "foundation/XXH64.h"
#include "history/FileLedger.h"

#include "SeatedDestination.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

const bool testPaths = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

QByteArray bytesOf(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + (i >> 8));
    return data;
}

void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString hashOf(const QByteArray& data)
{
    return XXH64::hex(XXH64::of(data.constData(), size_t(data.size())));
}

// A card and two drives, COPY 1 and COPY 2, and a GO job planning every card
// file onto both under "Card/<rel>".
struct Pass {
    QTemporaryDir dir;
    QString card;
    std::vector<EngineDestination> dests;
    std::vector<PlannedFile> files;
    RewrapPassPlan plan;
    RewrapPassBook book;

    Pass()
    {
        card = dir.path() + "/CARD";
        QDir().mkpath(card);
        for (int i = 0; i < 2; ++i) {
            const QString vol = dir.path() + "/COPY" + QString::number(i + 1);
            QDir().mkpath(vol);
            dests.push_back(fixtures::seatedDestination(DestinationRole{i + 1}, "Copy " + QString::number(i + 1), vol));
        }
        plan.copyOneID = dests[0].id;
        plan.sessionFolder = *dests[0].volumeURL + "/Tolvane Session/S";
    }

    const PlannedFile& addFile(const QString& rel, const QByteArray& data)
    {
        write(card + "/" + rel, data);
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        f.savedAs = PathText::lastComponent(rel);
        f.sizeBytes = data.size();
        f.sourceURL = card + "/" + rel;
        f.role = FileRole::video;
        for (const EngineDestination& d : dests)
            f.outputs[d.id] = *d.volumeURL + "/Card/" + rel;
        files.push_back(f);
        return files.back();
    }

    int addTake(const QString& name, const QStringList& rels)
    {
        LogicalClip take;
        take.name = name;
        for (const QString& rel : rels)
            take.parts << card + "/" + rel;
        plan.takes.push_back(take);
        return int(plan.takes.size()) - 1;
    }

    // The plan's lookup, as the staging builds it: by the card path with
    // its links resolved, the first file of a path winning.
    void finishPlan(std::optional<SourceCensus> census = std::nullopt)
    {
        plan.job = CopyJob(files, dests, false);
        plan.job.census = std::move(census);
        auto byPath = std::make_shared<std::map<QString, PlannedFile>>();
        for (const PlannedFile& f : files)
            byPath->emplace(RewrapPaths::resolved(*f.sourceURL), f);
        plan.plannedFileFor = [byPath](const QString& path) -> std::optional<PlannedFile> {
            const auto it = byPath->find(RewrapPaths::resolved(path));
            return it == byPath->end() ? std::nullopt : std::optional<PlannedFile>(it->second);
        };
    }

    // A checked take's movie where the take task leaves it.
    QString checked(int idx, const QString& movie, const QByteArray& data, const QString& check = "essence verified")
    {
        write(movie, data);
        book.outputs[idx] = movie;
        book.checks[idx] = check;
        book.outputHashes[idx] = hashOf(data);
        return movie;
    }

    const PlannedFile* fileWithID(const CopyJob& job, const QUuid& id) const
    {
        for (const PlannedFile& f : job.files)
            if (f.id == id)
                return &f;
        return nullptr;
    }
};

std::vector<EngineFileResult> runJob(const CopyJob& job)
{
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    EventStream<CopyEvent> events = LocalCopyEngine::create(o)->run(job);
    std::vector<EngineFileResult> results;
    while (auto e = events.next())
        if (const auto* done = std::get_if<CopyEvents::Finished>(&*e))
            results = done->result.files;
    return results;
}

const EngineFileResult* resultFor(const std::vector<EngineFileResult>& results, const QUuid& file, const QUuid& dest)
{
    for (const EngineFileResult& r : results)
        if (r.fileID == file && r.destinationID == dest)
            return &r;
    return nullptr;
}

} // namespace

TEST(RewrittenJobTest, ASpannedTakeBecomesOneMovieWithItsLineage)
{
    Pass p;
    const PlannedFile first = p.addFile("DCIM/100GOPRO/GX010001.MP4", bytesOf(3000, 1));
    const PlannedFile second = p.addFile("DCIM/100GOPRO/GX020001.MP4", bytesOf(2000, 2));
    const PlannedFile third = p.addFile("DCIM/100GOPRO/GX030001.MP4", bytesOf(1000, 3));
    const PlannedFile other = p.addFile("DCIM/100GOPRO/GOPR0002.JPG", bytesOf(500, 4));
    const int idx = p.addTake("GX010001", {"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/GX020001.MP4",
                                           "DCIM/100GOPRO/GX030001.MP4"});
    p.finishPlan(SourceCensus{7, 9000, {{"DCIM/.thumb", "system file — not part of the media", 10, ""}}, {"BAD.MP4"}, {}});
    // Two of the three staged originals verified with their hashes.
    for (const auto& [f, hash] : {std::pair{first, QString("aaaaaaaaaaaaaaaa")}, std::pair{second, QString("bbbbbbbbbbbbbbbb")}}) {
        const QUuid staged = QUuid::createUuid();
        p.plan.stagedPartIDs[RewrapPaths::resolved(*f.sourceURL)] = staged;
        p.plan.stagedHashes[staged] = hash;
    }
    const QString movie = p.checked(idx, p.plan.sessionFolder + "/rewrapped/0/GX010001.mov", bytesOf(5900, 9));

    const RewrittenJob out = rewriteJob(p.plan, p.book);
    const CopyJob& job = out.job;
    ASSERT_EQ(job.files.size(), 2u);
    EXPECT_EQ(job.files[0], other);
    const PlannedFile& mov = job.files[1];
    EXPECT_EQ(mov.id, first.id) << "the movie keeps its first part's planned identifier";
    EXPECT_EQ(mov.original, first.original);
    EXPECT_EQ(mov.savedAs, "GX010001.mov");
    EXPECT_EQ(mov.sizeBytes, 5900);
    EXPECT_EQ(mov.sourceURL, movie);
    EXPECT_EQ(mov.role, FileRole::video);
    for (const EngineDestination& d : p.dests)
        EXPECT_EQ(mov.outputs.at(d.id), *d.volumeURL + "/Card/DCIM/100GOPRO/GX010001.mov");
    EXPECT_TRUE(job.provenInPlace.empty()) << "a spanned take's movie lies in the session folder";

    ASSERT_EQ(job.rewraps.size(), 1u);
    const RewrapLineage& lineage = job.rewraps.at(mov.id);
    EXPECT_EQ(lineage.originals, (std::vector<QString>{first.original, second.original, third.original}));
    EXPECT_EQ(lineage.originalHashes, (std::vector<QString>{"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", ""}));
    EXPECT_EQ(lineage.originalSizes, (std::vector<qint64>{3000, 2000, 1000}));
    EXPECT_EQ(lineage.outputHash, hashOf(bytesOf(5900, 9)));
    EXPECT_EQ(lineage.check, "essence verified");

    ASSERT_TRUE(job.census);
    EXPECT_EQ(job.census->filesSeen, 7);
    EXPECT_EQ(job.census->bytesSeen, 9000);
    EXPECT_EQ(job.census->unreadable, std::vector<QString>{"BAD.MP4"});
    ASSERT_EQ(job.census->excluded.size(), 3u);
    EXPECT_EQ(job.census->excluded[0].rel, "DCIM/.thumb");
    EXPECT_EQ(job.census->excluded[1],
              (SourceCensus::Excluded{second.original, "reassembled into GX010001.mov", 2000, ""}));
    EXPECT_EQ(job.census->excluded[2],
              (SourceCensus::Excluded{third.original, "reassembled into GX010001.mov", 1000, ""}));
    EXPECT_TRUE(job.census->rewrapFailed.empty());
    EXPECT_EQ(out.journalLine, "REWRAP · 1/1 takes checked — the run delivers them to every drive");
    // Everything else of the GO job is carried over.
    EXPECT_EQ(job.destinations, p.dests);
}

TEST(RewrittenJobTest, FailedTakesKeepTheirPartsAndHoldTheCard)
{
    Pass p;
    p.addFile("A/C0001.MP4", bytesOf(100, 1));
    p.addFile("A/C0002.MP4", bytesOf(100, 2));
    p.addFile("A/C0003.MP4", bytesOf(100, 3));
    p.addTake("C0001", {"A/C0001.MP4", "A/C0002.MP4"});
    p.addTake("C0003", {"A/C0003.MP4"});
    p.finishPlan();
    p.book.failed = {1, 0};

    const RewrittenJob out = rewriteJob(p.plan, p.book);
    EXPECT_EQ(out.job.files, p.files);
    EXPECT_TRUE(out.job.rewraps.empty());
    EXPECT_TRUE(out.job.provenInPlace.empty());
    ASSERT_TRUE(out.job.census);
    EXPECT_EQ(out.job.census->rewrapFailed, (std::vector<QString>{"C0003", "C0001"}));
    // Without a GO census: the files plus the exclusions were seen.
    EXPECT_EQ(out.job.census->filesSeen, 3);
    EXPECT_EQ(out.job.census->bytesSeen, 0);
    EXPECT_EQ(out.journalLine, "REWRAP · 0/2 takes checked — the run delivers them to every drive · 2 deliver their "
                               "ORIGINAL instead, the card is held");
}

TEST(RewrittenJobTest, PartsDeliveredEarlierLeaveTheJobWithTheResumeNote)
{
    Pass p;
    const PlannedFile a = p.addFile("A/GX010007.MP4", bytesOf(400, 1));
    const PlannedFile b = p.addFile("A/GX020007.MP4", bytesOf(300, 2));
    const PlannedFile c = p.addFile("A/NOTES.TXT", bytesOf(20, 3));
    p.finishPlan();
    p.plan.bypassedParts = {a.id, b.id};
    p.plan.bypassedNotes = {{a.original, 400, "GX010007.mov"}, {b.original, 300, "GX010007.mov"}};

    const RewrittenJob out = rewriteJob(p.plan, p.book);
    EXPECT_EQ(out.job.files, std::vector<PlannedFile>{c});
    ASSERT_TRUE(out.job.census);
    EXPECT_EQ(out.job.census->excluded,
              (std::vector<SourceCensus::Excluded>{
                  {a.original, "already delivered as GX010007.mov — re-proven on every drive (resume)", 400, ""},
                  {b.original, "already delivered as GX010007.mov — re-proven on every drive (resume)", 300, ""}}));
    EXPECT_EQ(out.job.census->filesSeen, 3);
    EXPECT_TRUE(out.job.censusReconciles());
}

// A container take's movie is published straight into COPY 1's delivery
// folder. In the rewritten job it must never be both the source and a
// destination: COPY 1's output is marked delivered, proven by the movie's
// hash, and COPY 2 receives a copy. The card history then holds the movie
// under the name the earlier-delivery check asks for.
TEST(RewrittenJobTest, AContainerTakesMovieOnCopyOneIsProvenThereAndCopiedToTheOthers)
{
    Pass p;
    const PlannedFile part = p.addFile("PRIVATE/M4ROOT/CLIP/C0001.MXF", bytesOf(4000, 5));
    const int idx = p.addTake("C0001", {"PRIVATE/M4ROOT/CLIP/C0001.MXF"});
    p.finishPlan();
    const QByteArray movieBytes = bytesOf(3500, 6);
    const QString movie = p.checked(idx, *p.dests[0].volumeURL + "/Card/PRIVATE/M4ROOT/CLIP/C0001.mov", movieBytes);

    const RewrittenJob out = rewriteJob(p.plan, p.book);
    const PlannedFile* mov = p.fileWithID(out.job, part.id);
    ASSERT_NE(mov, nullptr);
    for (const auto& [dest, output] : mov->outputs) {
        const bool provenThere = out.job.provenInPlace.count(mov->id) && out.job.provenInPlace.at(mov->id).count(dest);
        EXPECT_TRUE(output != *mov->sourceURL || provenThere)
            << "an output that is the movie itself must be marked delivered, never copied onto";
    }
    EXPECT_EQ(out.job.provenInPlace, (std::map<QUuid, std::set<QUuid>>{{part.id, {p.plan.copyOneID}}}));
    // The rewrap made it there in this run: COPY 1's copy is this run's.
    EXPECT_EQ(out.job.landedBefore,
              (std::map<QUuid, std::map<QUuid, LandedBefore>>{
                  {part.id, {{p.plan.copyOneID, LandedBefore::byThisRunsRewrap}}}}));

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(movie).constData(), &before), 0);
    const std::vector<EngineFileResult> results = runJob(out.job);
    const EngineFileResult* one = resultFor(results, part.id, p.dests[0].id);
    const EngineFileResult* two = resultFor(results, part.id, p.dests[1].id);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->status, FileStatus::verified);
    EXPECT_TRUE(one->alreadyPresent);
    EXPECT_EQ(one->hash, hashOf(movieBytes)) << "proven by the movie's hash";
    EXPECT_EQ(two->status, FileStatus::verified);
    EXPECT_EQ(read(*p.dests[1].volumeURL + "/Card/PRIVATE/M4ROOT/CLIP/C0001.mov"), movieBytes);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(movie).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read(movie), movieBytes);
    EXPECT_EQ(QDir(*p.dests[0].volumeURL + "/Card/PRIVATE/M4ROOT/CLIP").entryList(QDir::Files | QDir::Hidden),
              QStringList{"C0001.mov"});

    // The card history records the movie where the next run's check looks.
    const auto rows = RunRecords::ledgerFileRows(out.job, results, QString(), "Copy 1 · Copy 2");
    QTemporaryDir dir;
    FileLedger ledger(dir.path() + "/ledger.sqlite");
    FileLedger::RunSummary summary;
    summary.label = "CARD";
    summary.ended = QDateTime::currentDateTimeUtc();
    summary.verdict = "SAFE TO FORMAT";
    ASSERT_TRUE(ledger.recordSession("CARD-ID", summary, rows, MemoraRegister{}));
    const auto found = ledger.lastVerifiedHash("CARD-ID", RewrapPaths::movieName(part));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, movieBytes.size());
    EXPECT_EQ(found->second, hashOf(movieBytes));
}

// Every file of the job belonged to takes an earlier attempt delivered:
// the job carries their movies, each from its copy on COPY 1, in place of
// the parts. The run reads each back on every drive, finds it there with
// the recorded hash and copies nothing; the papers list it with its
// lineage as any rewrapped take's.
TEST(RewrittenJobTest, MoviesAnEarlierAttemptDeliveredAreCarriedFromTheDrivesAsTheyAre)
{
    Pass p;
    const PlannedFile first = p.addFile("DCIM/GX010001.MP4", bytesOf(1000, 1));
    const PlannedFile second = p.addFile("DCIM/GX020001.MP4", bytesOf(1000, 2));
    const int idx = p.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"});
    p.finishPlan();
    const QByteArray movieBytes = bytesOf(1900, 7);
    for (const EngineDestination& d : p.dests)
        write(*d.volumeURL + "/Card/DCIM/GX010001.mov", movieBytes);
    const QString onOne = *p.dests[0].volumeURL + "/Card/DCIM/GX010001.mov";
    p.plan.keptMovies = {{p.plan.takes[size_t(idx)], onOne, hashOf(movieBytes)}};
    p.plan.takes.clear();

    const RewrittenJob out = rewriteJob(p.plan, p.book);
    ASSERT_EQ(out.job.files.size(), 1u);
    const PlannedFile& mov = out.job.files.front();
    EXPECT_EQ(mov.id, first.id);
    EXPECT_EQ(mov.savedAs, "GX010001.mov");
    EXPECT_EQ(mov.sourceURL, onOne);
    EXPECT_EQ(out.job.provenInPlace, (std::map<QUuid, std::set<QUuid>>{{first.id, {p.plan.copyOneID}}}));
    const RewrapLineage& lineage = out.job.rewraps.at(first.id);
    EXPECT_EQ(lineage.originals, (std::vector<QString>{"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"}));
    EXPECT_EQ(lineage.outputHash, hashOf(movieBytes));
    ASSERT_TRUE(out.job.census);
    // Its other chapter went into the movie in the earlier attempt, not in
    // this run.
    EXPECT_EQ(out.job.census->excluded,
              (std::vector<SourceCensus::Excluded>{
                  {second.original, "already delivered as GX010001.mov — re-proven on every drive (resume)", 1000,
                   QString()}}));
    // Both copies lie as an earlier run left them: none is this run's.
    EXPECT_TRUE(out.job.landedBefore.empty());

    const std::vector<EngineFileResult> results = runJob(out.job);
    for (const EngineDestination& d : p.dests) {
        const EngineFileResult* r = resultFor(results, first.id, d.id);
        ASSERT_TRUE(r) << d.name.toStdString();
        EXPECT_EQ(r->status, FileStatus::verified) << d.name.toStdString() << " " << r->reason.toStdString();
        EXPECT_TRUE(r->alreadyPresent) << d.name.toStdString();
        EXPECT_EQ(read(*d.volumeURL + "/Card/DCIM/GX010001.mov"), movieBytes);
        EXPECT_EQ(QDir(*d.volumeURL + "/Card/DCIM").entryList(QDir::Files | QDir::Hidden), QStringList{"GX010001.mov"});
    }
}

// A resumed pass: one take rewrapped now and landed on both drives, and
// one an earlier attempt left on COPY 1 that this run carried across to
// COPY 2. The job carries both movies in place of their parts, and finds
// every copy at its place; the ones this run's rewrap put there are its
// own, and so is the copy a stopped run left that this run takes up; only
// a copy an earlier, separate run left is an earlier run's.
TEST(RewrittenJobTest, TheCopiesThisRunsRewrapPutOnTheDrivesAreItsOwn)
{
    for (const bool stoppedRun : {false, true}) {
        SCOPED_TRACE(stoppedRun ? "left by the stopped run taken up" : "left by an earlier run");
        Pass p;
        const PlannedFile made = p.addFile("DCIM/GX010001.MP4", bytesOf(1000, 1));
        p.addFile("DCIM/GX020001.MP4", bytesOf(1000, 2));
        const PlannedFile kept = p.addFile("DCIM/GX010002.MP4", bytesOf(800, 3));
        const PlannedFile keptSecond = p.addFile("DCIM/GX020002.MP4", bytesOf(700, 4));
        const int now = p.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"});
        const int earlier = p.addTake("GX010002", {"DCIM/GX010002.MP4", "DCIM/GX020002.MP4"});
        p.finishPlan();
        // The earlier attempt's movie on both drives: COPY 2's just carried
        // across by this run.
        const QByteArray earlierBytes = bytesOf(1400, 5);
        for (const EngineDestination& d : p.dests)
            write(*d.volumeURL + "/Card/DCIM/GX010002.mov", earlierBytes);
        const QString onOne = *p.dests[0].volumeURL + "/Card/DCIM/GX010002.mov";
        p.plan.bypassedParts = {kept.id, keptSecond.id};
        p.plan.bypassedNotes = {{kept.original, 800, "GX010002.mov"}, {keptSecond.original, 700, "GX010002.mov"}};
        p.plan.keptMovies = {{p.plan.takes[size_t(earlier)], onOne, hashOf(earlierBytes), {p.dests[1].id}, stoppedRun}};
        p.plan.takes.erase(p.plan.takes.begin() + earlier);
        // This run's movie, landed from the session on both drives.
        const QByteArray nowBytes = bytesOf(1900, 6);
        p.checked(now, p.plan.sessionFolder + "/rewrapped/0/GX010001.mov", nowBytes);
        for (const EngineDestination& d : p.dests)
            write(*d.volumeURL + "/Card/DCIM/GX010001.mov", nowBytes);
        p.book.landed[now] = true;
        p.book.landedOn[now] = {p.dests[0].id, p.dests[1].id};

        const RewrittenJob out = rewriteJob(p.plan, p.book);
        ASSERT_EQ(out.job.files.size(), 2u);
        EXPECT_TRUE(p.fileWithID(out.job, made.id) && p.fileWithID(out.job, kept.id));
        EXPECT_EQ(out.job.rewraps.at(kept.id).originals, (std::vector<QString>{kept.original, keptSecond.original}));
        ASSERT_TRUE(out.job.census);
        // The carried movie stands for its first chapter; its second is told once.
        EXPECT_EQ(out.job.census->excluded,
                  (std::vector<SourceCensus::Excluded>{
                      {"DCIM/GX020001.MP4", "reassembled into GX010001.mov", 1000, QString()},
                      {keptSecond.original, "already delivered as GX010002.mov — re-proven on every drive (resume)", 700,
                       QString()}}));
        EXPECT_TRUE(out.job.censusReconciles());
        const auto rewrap = LandedBefore::byThisRunsRewrap;
        std::map<QUuid, LandedBefore> keptOn{{p.dests[1].id, rewrap}};
        if (stoppedRun)
            keptOn[p.dests[0].id] = LandedBefore::byStoppedRun;
        EXPECT_EQ(out.job.landedBefore, (std::map<QUuid, std::map<QUuid, LandedBefore>>{
                                            {made.id, {{p.dests[0].id, rewrap}, {p.dests[1].id, rewrap}}},
                                            {kept.id, keptOn}}));

        const std::vector<EngineFileResult> results = runJob(out.job);
        const auto origin = [&](const QUuid& file, const EngineDestination& d) {
            const EngineFileResult* r = resultFor(results, file, d.id);
            return r ? copyOrigin(out.job, *r) : CopyOrigin::unverified;
        };
        EXPECT_EQ(origin(made.id, p.dests[0]), CopyOrigin::landedByRewrap);
        EXPECT_EQ(origin(made.id, p.dests[1]), CopyOrigin::landedByRewrap);
        EXPECT_EQ(origin(kept.id, p.dests[0]),
                  stoppedRun ? CopyOrigin::landedByStoppedRun : CopyOrigin::leftByEarlierRun);
        EXPECT_EQ(origin(kept.id, p.dests[1]), CopyOrigin::landedByRewrap);
    }
}

TEST(RewrittenJobTest, LandingCopiesTheMovieToTheDrivesThatLackIt)
{
    Pass p;
    p.addFile("DCIM/GX010001.MP4", bytesOf(1000, 1));
    p.addFile("DCIM/GX020001.MP4", bytesOf(1000, 2));
    p.addFile("DCIM/C0005.MP4", bytesOf(1000, 3));
    const int spanned = p.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"});
    const int container = p.addTake("C0005", {"DCIM/C0005.MP4"});
    p.finishPlan();
    const QByteArray spannedBytes = bytesOf(1900, 7), containerBytes = bytesOf(900, 8);
    const QString spannedMovie = p.checked(spanned, p.plan.sessionFolder + "/rewrapped/0/GX010001.mov", spannedBytes);
    const QString containerMovie = p.checked(container, *p.dests[0].volumeURL + "/Card/DCIM/C0005.mov", containerBytes);

    fakes::RecordingJournal journal;
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    bool stopped = false;
    MovieLanding landing{[o] { return LocalCopyEngine::create(o); }, journal, [&stopped] { return stopped; }};
    const auto clean = [](const std::optional<Landing>& l) { return l ? std::optional(l->clean) : std::nullopt; };

    EXPECT_EQ(clean(landing.land(p.plan, {spanned, spannedMovie, "checked", "", p.book.outputHashes[spanned]})), true);
    for (const EngineDestination& d : p.dests)
        EXPECT_EQ(read(*d.volumeURL + "/Card/DCIM/GX010001.mov"), spannedBytes);
    EXPECT_EQ(clean(landing.land(p.plan, {container, containerMovie, "checked", "", p.book.outputHashes[container]})), true);
    EXPECT_EQ(read(*p.dests[1].volumeURL + "/Card/DCIM/C0005.mov"), containerBytes);
    EXPECT_EQ(journal.lines, (QStringList{"REWRAP LANDED · GX010001.mov · 2 more drive(s)",
                                          "REWRAP LANDED · C0005.mov · 1 more drive(s)"}));

    // A movie whose bytes are no longer those the rewrap checked is not
    // landed clean.
    write(spannedMovie, bytesOf(1900, 9));
    QFile::remove(*p.dests[1].volumeURL + "/Card/DCIM/GX010001.mov");
    QFile::remove(*p.dests[0].volumeURL + "/Card/DCIM/GX010001.mov");
    EXPECT_EQ(clean(landing.land(p.plan, {spanned, spannedMovie, "checked", "", p.book.outputHashes[spanned]})), false);
    EXPECT_EQ(journal.lines.last(),
              "REWRAP LANDED · GX010001.mov · 2 more drive(s) · ⚠ not clean — the final pass will say why");

    // Stopped: nothing is landed and nothing said.
    stopped = true;
    EXPECT_EQ(clean(landing.land(p.plan, {container, containerMovie, "checked", "", p.book.outputHashes[container]})),
              std::nullopt);
    EXPECT_EQ(journal.lines.size(), 3);
}

namespace {

// One name, one set of bytes on every drive: a movie is not delivered under
// a name a drive already holds with other bytes (a movie an earlier attempt
// made of the same take: a rewrap never makes the same bytes twice), and a
// container take, whose movie is published straight into COPY 1's folder,
// is not rewrapped while another drive holds its name and COPY 1 does not.
// The same bytes, or nothing, are no hindrance; a landing tells on which
// drives the movie verified.
TEST(RewrittenJobTest, AMovieIsNeverDeliveredUnderANameADriveHoldsWithOtherBytes)
{
    Pass p;
    p.addFile("DCIM/GX010001.MP4", bytesOf(1000, 1));
    p.addFile("DCIM/GX020001.MP4", bytesOf(1000, 2));
    const PlannedFile& container = p.addFile("DCIM/C0005.MP4", bytesOf(1000, 3));
    const int spanned = p.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"});
    const int single = p.addTake("C0005", {"DCIM/C0005.MP4"});
    p.finishPlan();
    const QByteArray made = bytesOf(1900, 7);
    const QString movie = p.checked(spanned, p.plan.sessionFolder + "/rewrapped/0/GX010001.mov", made);
    const TakeVerdict verdict{spanned, movie, "checked", "", hashOf(made)};
    const QString onTwo = *p.dests[1].volumeURL + "/Card/DCIM/GX010001.mov";

    EXPECT_EQ(heldUnderItsName(p.plan, verdict), std::nullopt) << "no drive holds the name";
    write(onTwo, made);
    EXPECT_EQ(heldUnderItsName(p.plan, verdict), std::nullopt) << "the same bytes";
    write(onTwo, bytesOf(1900, 8));
    EXPECT_EQ(heldUnderItsName(p.plan, verdict), std::optional<QString>("Copy 2 already holds another GX010001.mov"));

    // The container take's movie would be published on COPY 1.
    const QString twoContainer = *p.dests[1].volumeURL + "/Card/DCIM/C0005.mov";
    EXPECT_EQ(heldBeforeItsRewrap(p.plan, container), std::nullopt);
    write(twoContainer, bytesOf(900, 4));
    EXPECT_EQ(heldBeforeItsRewrap(p.plan, container), std::optional<QString>("Copy 2 already holds another C0005.mov"));
    EXPECT_EQ(prepareTake(p.plan, single).nameHeld, std::optional<QString>("Copy 2 already holds another C0005.mov"));
    EXPECT_EQ(rewrapTake(prepareTake(p.plan, single), {}).cause, "Copy 2 already holds another C0005.mov");
    // COPY 1 holds the name too: the rewrap's own publish judges it.
    write(*p.dests[0].volumeURL + "/Card/DCIM/C0005.mov", bytesOf(900, 4));
    EXPECT_EQ(heldBeforeItsRewrap(p.plan, container), std::nullopt);

    // The landing says where the movie verified.
    QFile::remove(onTwo);
    fakes::RecordingJournal journal;
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    const MovieLanding landing{[o] { return LocalCopyEngine::create(o); }, journal, [] { return false; }};
    const std::optional<Landing> landed = landing.land(p.plan, verdict);
    ASSERT_TRUE(landed);
    EXPECT_EQ(*landed, (Landing{true, {p.dests[0].id, p.dests[1].id}}));
}

} // namespace
