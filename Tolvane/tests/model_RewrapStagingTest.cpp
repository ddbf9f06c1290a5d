/*
 * Checks how a card's clips become an unwrap run: clips are grouped into takes, takes are matched
 * to the copy job's planned files, and begin either yields a Launch or falls back to a plain copy.
 * The later tests carry that Launch on: start weighs the free room on COPY 1 and opens a session
 * folder, plan lists the originals to stage there, and run copies them through an engine and
 * reports hashes by file id. Spanned takes are staged first, while one-part takes are read
 * straight from the card. Each test builds its own RewrapCard, whose sizes, 7740 bytes in all, are
 * the base of the expected figures.
 */
#include "SeatedDestination.h"
#include "Fakes.h"
#include "RewrapFixture.h"
#include "RunFakes.h"
#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapSession.h"
#include "app/rewrap/RewrapStaging.h"
#include "app/run/LaterServices.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/UserDefaults.h"
#include "rewrap/SpotCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace tolvane::app {
namespace {

using fakes::RewrapCard;
using namespace RewrapEntry;

// ---- the entrance ------------------------------------------------------------

TEST(RewrapEntryTest, ThePreCheckGroupsTheCardsClipsIntoTakesAndKeepsTheWantedOnes)
{
    RewrapCard c;
    SourceCard card = c.card;
    // Only the first five files are movies; the one at index 5 is the THM sidecar, which must not
    // become a clip. Five clips give three takes: two of two parts each and a single.
    for (int i = 0; i < 5; ++i) {
        MediaClip clip;
        clip.name = QFileInfo(c.files[size_t(i)].first).fileName();
        clip.sourceURL = c.root + u'/' + c.files[size_t(i)].first;
        card.clips.push_back(clip);
    }
    card.clips.push_back(MediaClip{}); // a clip without a file is left out
    const std::vector<LogicalClip> all = pendingTakes(card, [](const LogicalClip&) { return true; });
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].parts, c.takes[0].parts);
    EXPECT_EQ(all[1].parts, c.takes[1].parts);
    EXPECT_EQ(all[2].parts, c.takes[2].parts);
    // The filter is asked about whole takes after grouping, not about clips, so isSpanned is
    // already settled when it runs. The two pairs pass and the single drops out.
    const auto spannedOnly = pendingTakes(card, [](const LogicalClip& t) { return t.isSpanned(); });
    EXPECT_EQ(spannedOnly.size(), 2u);
    EXPECT_TRUE(pendingTakes(std::nullopt, [](const LogicalClip&) { return true; }).empty());
}

// The choice goes by lane number, not by position in the job. After the swap lane 1 sits last, so
// a lookup that took the front entry would return the wrong drive, and pop_back then removes lane
// 1 itself. With lane 2 alone the answer is empty rather than the next best drive.
TEST(RewrapEntryTest, CopyOneIsTheFirstDestinationOnLaneOne)
{
    RewrapCard c;
    CopyJob job = c.job;
    std::swap(job.destinations[0], job.destinations[1]); // lane 2 first
    ASSERT_TRUE(copyOne(job));
    EXPECT_EQ(copyOne(job)->id, c.drives[0].id);
    job.destinations.pop_back(); // lane 1 gone
    EXPECT_FALSE(copyOne(job));
}

// Paths are compared by the file they lead to, so the card's root and a link to it are one key.
// The twin therefore collides with files[0], and the lookup made through the link must still
// return the id of files[0], the earlier entry. A path that no planned file has gives null.
TEST(RewrapEntryTest, PartsReachedThroughALinkFindTheirPlannedFileAndTheFirstOfAPathWins)
{
    RewrapCard c;
    const QString link = c.temp.path() + QStringLiteral("/cardlink");
    ASSERT_EQ(::symlink(QFile::encodeName(c.root).constData(), QFile::encodeName(link).constData()), 0);
    CopyJob job = c.job;
    PlannedFile twin = job.files[0];
    twin.id = QUuid::createUuid();
    twin.sourceURL = link + QStringLiteral("/DCIM/100GOPRO/GX010001.MP4"); // same file, later in the job
    job.files.push_back(twin);
    const PlannedLookup plan(job);
    const PlannedFile* found = plan.fileFor(link + QStringLiteral("/DCIM/100GOPRO/GX010001.MP4"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, c.planned(0).id);
    EXPECT_EQ(plan.fileFor(c.root + QStringLiteral("/DCIM/nothing.MP4")), nullptr);
}

// A take matches only when each of its parts is planned. Dropping index 3 removes the second half
// of take two, and its first half at index 2 doesn't save it: a movie joined from half a take
// would be incomplete. Takes one and three keep their order.
TEST(RewrapEntryTest, ATakeWithAPartThePlanLeftOutIsNotMatchedAndContainerTakesAre)
{
    RewrapCard c;
    CopyJob job = c.job;
    job.files.erase(job.files.begin() + 3); // GX020002 excluded by the plan
    const PlannedLookup plan(job);
    const std::vector<LogicalClip> matched = matchTakes(c.takes, plan);
    ASSERT_EQ(matched.size(), 2u);
    EXPECT_EQ(matched[0].name, u"GX010001");
    EXPECT_EQ(matched[1].name, u"GX010003"); // a one-part take
}

// A candidate needs an output on every drive, since its finals hold one path per destination.
// Removing a single drive's output for GX010003 thus drops that take entirely instead of giving it
// a shorter list. The part ids, relative paths and sizes run in parallel, in part order, and idx
// is the take's position in the list passed in.
TEST(RewrapEntryTest, CandidatesNameTheMovieAndItsFinalOnEveryDrive)
{
    RewrapCard c;
    const PlannedLookup plan(c.job);
    CopyJob job = c.job;
    job.files[4].outputs.erase(c.drives[1].id); // GX010003 has no output on TWO
    const PlannedLookup partial(job);
    const std::vector<Candidate> found = candidates(c.takes, job, partial);
    ASSERT_EQ(found.size(), 2u); // the third take gets none
    const Candidate& first = found[0];
    EXPECT_EQ(first.idx, 0);
    EXPECT_EQ(first.movName, u"GX010001.mov");
    EXPECT_EQ(first.finals, QStringList({c.drive1 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010001.mov"),
                                         c.drive2 + QStringLiteral("/CARD/DCIM/100GOPRO/GX010001.mov")}));
    EXPECT_EQ(first.partIDs, (std::vector<QUuid>{c.planned(0).id, c.planned(1).id}));
    EXPECT_EQ(first.partRels, QStringList({c.files[0].first, c.files[1].first}));
    EXPECT_EQ(first.partSizes, (std::vector<qint64>{3000, 2000}));
    EXPECT_EQ(found[1].idx, 1);
}

// Each row spoils one condition on a fresh copy of the job, so failures can't add up. A missing
// lane 1, a lane 1 without a volume and a missing tool share the same words, while an empty plan
// has its own, because there the run could start but has no take to work on.
TEST(RewrapEntryTest, TheLaunchFallsBackToAPlainCopyWithItsWords)
{
    RewrapCard c;
    const std::optional<SourceCard> card = c.card;
    struct Row {
        const char* what;
        std::function<void(CopyJob&)> change;
        bool tool;
        QString words;
    };
    const std::vector<Row> rows{
        {"no lane 1", [](CopyJob& j) { j.destinations.erase(j.destinations.begin()); }, true, couldntStartWords},
        {"COPY 1 without volume", [](CopyJob& j) { j.destinations[0].volumeURL.reset(); }, true, couldntStartWords},
        {"tool missing", [](CopyJob&) {}, false, couldntStartWords},
        {"nothing planned", [](CopyJob& j) { j.files.clear(); }, true, noTakesWords},
    };
    for (const Row& row : rows) {
        CopyJob job = c.job;
        row.change(job);
        const auto decided = begin(c.takes, job, card, row.tool);
        ASSERT_TRUE(std::holds_alternative<CopyAsIs>(decided)) << row.what;
        EXPECT_EQ(std::get<CopyAsIs>(decided).words, row.words) << row.what;
    }
    const auto go = begin(c.takes, c.job, card, true);
    ASSERT_TRUE(std::holds_alternative<Launch>(go));
    const Launch& launch = std::get<Launch>(go);
    EXPECT_EQ(launch.copyOne.id, c.drives[0].id);
    EXPECT_EQ(launch.cardWord, u"CARD-UUID-1");
    EXPECT_EQ(launch.cardRootPath, c.root);
    EXPECT_EQ(launch.takes.size(), 3u);
    EXPECT_EQ(launch.candidates.size(), 3u);
    // Without a seated card nothing can be found delivered earlier.
    const Launch cardless = std::get<Launch>(begin(c.takes, c.job, std::nullopt, true));
    EXPECT_EQ(cardless.cardWord, u"");
    EXPECT_FALSE(cardless.cardRootPath);
}

// ---- figures -------------------------------------------------------------------

TEST(RewrapStagingFiguresTest, MarginRoomAndRefusalWords)
{
    // The margin is an eighth of the spanned bytes, but at least 512 MB. The two meet at
    // 4096000000 / 8 = 512000000, which is why the rows sit on both sides of that size; 8192000000
    // gives 1024000000.
    const std::vector<std::pair<qint64, qint64>> margins{
        {0, 512000000}, {4095999999, 512000000}, {4096000000, 512000000}, {8192000000, 1024000000}};
    for (const auto& [spanned, expected] : margins)
        EXPECT_EQ(RewrapStage::margin(spanned), expected) << spanned;
    // Every take bypassed: what the job still writes to COPY 1, plus the margin.
    EXPECT_EQ(RewrapStage::roomNeeded({0, 0, 9000, 4000}), 5000 + 512000000);
    // Spanned bytes count on top of the job because the staged originals lie on COPY 1 beside the
    // job's own files. The margin here is 5000000000 / 8 = 625000000.
    EXPECT_EQ(RewrapStage::roomNeeded({5000000000, 6000000000, 7000000000, 0}),
              5000000000 + 7000000000 + 625000000);
    EXPECT_FALSE(RewrapStage::roomRefusal(1000, 1000)); // exactly enough proceeds
    // The shortfall is 1260000000 bytes, shown in decimal gigabytes to one place, so 1.26 becomes
    // 1.3.
    EXPECT_EQ(RewrapStage::roomRefusal(3260000000, 2000000000), u"COPY 1 NEEDS 1.3 GB MORE FOR UNWRAP");
}

// Spanned is the two pairs, 7000 bytes; takes adds the 700-byte single; the COPY 1 figure also
// counts the 40-byte sidecar, which belongs to no take. The bypassed figure comes from the notes
// passed in, here one of 77 bytes.
TEST(RewrapStagingFiguresTest, BytesComeFromThePlan)
{
    RewrapCard c;
    const PlannedLookup plan(c.job);
    const RewrapStage::Bytes b =
        RewrapStage::bytes(c.takes, plan, c.job, c.drives[0].id, {{QStringLiteral("x"), 77, QStringLiteral("m")}});
    EXPECT_EQ(b.spanned, 3000 + 2000 + 1500 + 500);
    EXPECT_EQ(b.takes, b.spanned + 700);
    EXPECT_EQ(b.copyOneJob, 3000 + 2000 + 1500 + 500 + 700 + 40);
    EXPECT_EQ(b.bypassed, 77);
}

TEST(RewrapStagingFiguresTest, EstimateAndGroupWidth)
{
    // A card read at 50 MB/s counts as 80 MB/s; only container takes: T / r.
    EXPECT_DOUBLE_EQ(RewrapStage::estimateSeconds({0, 800000000, 0, 0}, 50.0), 10.0);
    // Without a measured card speed 120 MB/s is assumed: 1200000000 / 120000000 = 10 seconds.
    EXPECT_DOUBLE_EQ(RewrapStage::estimateSeconds({0, 1200000000, 0, 0}, std::nullopt), 10.0);
    // Spanned bytes are counted twice, once at 150 MB/s (4 s) and once at 200 MB/s (3 s), whatever
    // the card's speed. The card's rate applies only to the bytes of takes that aren't spanned,
    // and here there are none.
    EXPECT_DOUBLE_EQ(RewrapStage::estimateSeconds({600000000, 600000000, 0, 0}, 200.0), 4.0 + 3.0);
    // The widths follow cores / 3 in whole numbers, held between 2 and 4: 11 cores give 3, 12 give
    // 4, and 96 still give 4.
    const std::vector<std::pair<int, int>> widths{{1, 2}, {5, 2}, {6, 2}, {9, 3}, {11, 3}, {12, 4}, {96, 4}};
    for (const auto& [cores, width] : widths)
        EXPECT_EQ(RewrapStage::groupWidth(cores), width) << cores;
}

// ---- the staging plan ------------------------------------------------------------

struct StagingBench {
    // The card stands first so that it is destroyed last: members go in reverse order, and the
    // session must let go of its folder before the card's temporary directory is removed.
    RewrapCard c;
    fakes::RecordingJournal journal;
    std::unique_ptr<RewrapSession> session;
    StagingBench()
    {
        session = RewrapSession::open(fixtures::seatedAt(c.drive1));
        EXPECT_TRUE(session);
    }
};

// Files go in by take, parts before sidecars, and a path already listed isn't added again. Take
// one brings two parts and three sidecars, take two only its two parts because the shared XML is
// already in: 5 + 2 = 7. Files under the card root keep their relative path below originals, while
// the one outside it is reduced to its bare name.
TEST(RewrapStagingPlanTest, SpannedTakesAreStagedOnceEachAndContainerTakesNever)
{
    StagingBench b;
    RewrapCard& c = b.c;
    const PlannedLookup plan(c.job);
    // A sidecar the planner left out, inside the card, shared by both
    // spanned takes; and one outside the card root.
    const QString shared = c.root + QStringLiteral("/MISC/GOPRO.XML");
    const QString outside = c.temp.path() + QStringLiteral("/elsewhere/NOTE.TXT");
    fakes::writeBytes(shared, 11, 'x');
    fakes::writeBytes(outside, 13, 'y');
    const auto sidecars = [&](const LogicalClip& take) {
        QStringList list{shared};
        if (take.name == u"GX010001")
            list << c.root + QStringLiteral("/DCIM/100GOPRO/GX010001.THM") << outside;
        return list;
    };
    const RewrapStage::Plan p = RewrapStage::plan(c.takes, plan, c.root, c.drives[0], *b.session, sidecars);
    QStringList rels;
    for (const PlannedFile& f : p.job.files)
        rels << f.original;
    EXPECT_EQ(rels, QStringList({c.files[0].first, c.files[1].first, QStringLiteral("MISC/GOPRO.XML"),
                                 c.files[5].first, QStringLiteral("NOTE.TXT"), c.files[2].first, c.files[3].first}));
    ASSERT_EQ(p.job.destinations.size(), 1u);
    EXPECT_EQ(p.job.destinations[0].id, c.drives[0].id);
    EXPECT_FALSE(p.job.doubleCheck);
    const PlannedFile& xml = p.job.files[2];
    EXPECT_EQ(xml.sizeBytes, 11); // not planned: its size on disk
    EXPECT_EQ(xml.savedAs, u"GOPRO.XML");
    EXPECT_EQ(xml.outputs.at(c.drives[0].id), b.session->folder() + QStringLiteral("/originals/MISC/GOPRO.XML"));
    EXPECT_EQ(p.job.files[0].sizeBytes, 3000); // planned: the plan's size
    EXPECT_EQ(p.job.files[0].role, FileRole::video);
    EXPECT_EQ(p.stagedCopies.size(), 7u);
    // The key is the part's path on the card and the value its id in the staging job. That id
    // links a take's part to the hashes a finished run reports, which are kept by id as well.
    EXPECT_EQ(p.stagedPartIDs.at(c.root + u'/' + c.files[0].first), p.job.files[0].id);
    EXPECT_EQ(p.spannedTakes, 2);
    EXPECT_EQ(p.containerTakes, 1);
    EXPECT_DOUBLE_EQ(p.knobBase(), 0.3);
    EXPECT_EQ(p.phaseWord(), u"STAGING ORIGINALS");
    EXPECT_EQ(RewrapStage::journalLine(p, 7000000000),
              u"REWRAP · 1 container take(s) direct from the card · staging 2 spanned take(s) (7.0 GB) to COPY 1");

    // The sidecar callback would still name the shared XML for this take, yet nothing is staged:
    // sidecars follow only spanned takes. With no files to copy, staging takes no share of the
    // knob, so its base is 0 and the phase word skips straight to rewrapping.
    const std::vector<LogicalClip> single{c.takes[2]};
    const RewrapStage::Plan none = RewrapStage::plan(single, plan, c.root, c.drives[0], *b.session, sidecars);
    EXPECT_TRUE(none.job.files.empty());
    EXPECT_DOUBLE_EQ(none.knobBase(), 0.0);
    EXPECT_EQ(none.phaseWord(), u"REWRAPPING");
    EXPECT_EQ(RewrapStage::journalLine(none, 0), u"REWRAP · 1 container take(s) direct from the card");
}

TEST(RewrapStagingRunTest, TheStagingCopyVerifiesOnCopyOneAndTicksTheKnobAtMostEveryTenthOfASecond)
{
    StagingBench b;
    RewrapCard& c = b.c;
    const PlannedLookup plan(c.job);
    const RewrapStage::Plan p = RewrapStage::plan(c.takes, plan, c.root, c.drives[0], *b.session,
                                                  [](const LogicalClip&) { return QStringList(); });
    // Settings and run claims are kept in the test's own temporary folder, so the run neither
    // reads nor leaves state elsewhere.
    UserDefaults defaults(c.temp.path() + QStringLiteral("/defaults.json"));
    CopyEngineOptions options;
    options.defaults = &defaults;
    options.runRegistry = c.temp.path() + QStringLiteral("/claims");
    options.progressStep = 512; // many progress events from small files
    const auto engine = LocalCopyEngine::create(options);
    // A clock that moves 40 ms per look. The first look sets the mark (a
    // second back); of the progress events after it, the first and then one
    // in three reach the knob (at 0, 120, 240 … ms after the first).
    auto t = std::chrono::steady_clock::time_point{};
    int looks = 0;
    const auto now = [&] {
        ++looks;
        return t += std::chrono::milliseconds(40);
    };
    std::vector<double> ticks;
    const RewrapStage::Outcome out = RewrapStage::run(*engine, p, [&](double k) { ticks.push_back(k); }, now);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.clean.size(), p.job.files.size());
    for (const PlannedFile& f : p.job.files) {
        const QString copy = f.outputs.at(c.drives[0].id);
        ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
        // The hash from the staging run must equal one taken afresh from the source on the card,
        // which ties the staged copy to the original and not merely to itself.
        EXPECT_EQ(out.hashes.at(f.id), SpotCheck::hashText(*f.sourceURL, {}).value_or(QString()));
    }
    // At least one progress event must have come after the mark was set, or the count below would
    // hold trivially with zero ticks.
    ASSERT_GT(looks, 1);
    // This is (looks - 1) / 3 rounded up. With 5 looks there are 4 progress events, the first and
    // fourth pass, and (4 + 2) / 3 = 2. Two looks apart is only 80 ms, too soon for the tenth of a
    // second; three make 120.
    EXPECT_EQ(int(ticks.size()), (looks - 1 + 2) / 3);
    for (double k : ticks) {
        // Staging owns the first 0.3 of the knob, the same value knobBase gives, so later work can
        // carry on from there without the knob moving back.
        EXPECT_GE(k, 0.0);
        EXPECT_LE(k, 0.3);
    }
    // Nothing staged on the other drive.
    EXPECT_FALSE(QDir(c.drive2 + u'/' + RewrapSession::parentName).exists());
}

// An empty plan must return before the engine is touched, and the stub fails the test if run is
// called. The outcome is then unfinished with no clean files, so a caller can't read finished as
// "nothing went wrong" without first checking that something was staged.
TEST(RewrapStagingRunTest, AnEmptyStagingRunsNothing)
{
    StagingBench b;
    RewrapStage::Plan empty;
    empty.job = CopyJob({}, {b.c.drives[0]}, false);
    struct NoEngine final : CopyEngine {
        EventStream<CopyEvent> run(CopyJob) override
        {
            ADD_FAILURE() << "no copy may run";
            return {};
        }
        void cancel() override {}
    } engine;
    const RewrapStage::Outcome out = RewrapStage::run(engine, empty, {});
    EXPECT_FALSE(out.finished);
    EXPECT_TRUE(out.clean.empty());
}

// ---- the start: room, sweep, session ----------------------------------------------

TEST(RewrapStagingStartTest, ATinyCopyOneIsRefusedWithTheShortfallAndNothingIsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    RewrapCard c;
    const QString tiny = c.temp.path() + QStringLiteral("/drives/TINY");
    QDir().mkpath(tiny);
    if (::mount("tolvane-test", QFile::encodeName(tiny).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Declared after the card, so it unmounts before the card's temporary directory is deleted,
    // also when an assertion leaves the test early.
    struct Unmount {
        QString path;
        ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
    } unmount{tiny};
    CopyJob job = c.job;
    // The destination keeps its id while its volume changes, because planned outputs are looked up
    // by destination id; a new id would take the job's 7740 bytes out of the COPY 1 figure.
    job.destinations[0] = fixtures::seatedDestination(job.destinations[0].id, DestinationRole{1},
                                                      QStringLiteral("TINY"), tiny);
    const auto launch = std::get<Launch>(begin(c.takes, job, c.card, true));
    MachineVolumeFacts volumes;
    const qint64 free = volumes.freeBytes(tiny);
    ASSERT_GT(free, 0);
    fakes::RecordingJournal journal;
    const std::vector<RewrapStage::BypassNote> none;
    const RewrapStage::StartInputs in{launch.takes, none, job, launch, std::nullopt, {}};
    const auto started = RewrapStage::start(in, volumes, journal);
    ASSERT_TRUE(std::holds_alternative<RewrapStage::Refused>(started));
    // The sum is 512014740 bytes. A 1 MB volume covers hardly any of it, so the shortfall rounds
    // to 0.5 GB whatever the file system keeps for itself.
    const qint64 needed = 7740 + 7000 + 512000000; // job bytes on COPY 1 + spanned + margin
    char words[80];
    std::snprintf(words, sizeof words, "COPY 1 NEEDS %.1f GB MORE FOR UNWRAP", double(needed - free) / 1e9);
    EXPECT_EQ(std::get<RewrapStage::Refused>(started).words, QString::fromLatin1(words));
    EXPECT_TRUE(std::get<RewrapStage::Refused>(started).words.contains(QRegularExpression(
        QStringLiteral("^COPY 1 NEEDS 0\\.5 GB MORE FOR UNWRAP$"))));
    EXPECT_TRUE(QDir(tiny).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(journal.lines.isEmpty());
}

TEST(RewrapStagingStartTest, WithRoomAFreshSessionFolderIsMadeOnCopyOneAndThePlanJournalled)
{
    RewrapCard c;
    const auto launch = std::get<Launch>(begin(c.takes, c.job, c.card, true));
    fakes::AdjustableVolumes volumes;
    // The room test is inclusive: exactly this many free bytes start the run, and the last lines
    // take one byte away to show the refusal.
    volumes.freeOverride = qint64(7740 + 7000 + 512000000); // exactly enough
    fakes::RecordingJournal journal;
    const std::vector<RewrapStage::BypassNote> none;
    const RewrapStage::StartInputs in{launch.takes, none, c.job, launch, 100.0, [](const LogicalClip&) {
                                          return QStringList();
                                      }};
    auto started = RewrapStage::start(in, volumes, journal);
    ASSERT_TRUE(std::holds_alternative<RewrapStage::Started>(started));
    RewrapStage::Started& s = std::get<RewrapStage::Started>(started);
    ASSERT_TRUE(s.session);
    const QString parent = c.drive1 + u'/' + RewrapSession::parentName;
    EXPECT_EQ(QFileInfo(s.session->folder()).path(), parent);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QFileInfo(s.session->folder()).fileName())
                    .hasMatch());
    EXPECT_TRUE(QFileInfo(s.session->folder()).isDir());
    EXPECT_EQ(s.staging.job.files.size(), 4u);
    EXPECT_EQ(s.figures.spanned, 7000);
    // The single's 700 bytes go at the given card speed of 100 MB/s, while the 7000 spanned bytes
    // are charged at the fixed 150 and 200 MB/s.
    EXPECT_DOUBLE_EQ(s.etaSeconds, 7000 / 150e6 + 7000 / 200e6 + 700 / 100e6);
    // 7000 bytes round to 0.0 GB. This being the sole line also shows that start journals no sweep
    // when no ended session was left on the drive.
    EXPECT_EQ(journal.lines, QStringList({QStringLiteral("REWRAP · 1 container take(s) direct from the card · "
                                                         "staging 2 spanned take(s) (0.0 GB) to COPY 1")}));
    volumes.freeOverride = qint64(7740 + 7000 + 512000000 - 1); // one byte short
    EXPECT_TRUE(std::holds_alternative<RewrapStage::Refused>(RewrapStage::start(in, volumes, journal)));
}

} // namespace
} // namespace tolvane::app
