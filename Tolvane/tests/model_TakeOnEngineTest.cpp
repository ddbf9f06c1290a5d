// Takes rewrapped on the real rewrap engine: a GoPro-like take of two
// chapters staged on COPY 1 and a container take read from the card become
// one checked movie each, land on the other drive, and the rewritten job
// delivers them in place of their parts.

#include "Fakes.h"
#include "RunFakes.h"

#include "app/rewrap/RewrapTakePass.h"
#include "app/rewrap/RewrittenJob.h"
#include "app/rewrap/TakeOnEngine.h"

#include "copy/LocalCopyEngine.h"
#include "foundation/PathText.h"

#include "ClipMaking.h"
#include "SeatedDestination.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Initialised before the tests run, so paths that QStandardPaths hands out during them are its
// test locations, not the user's own.
const bool testPaths = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

// Options for the final delivery: verifying isn't pipelined with the copying, and diskKey answers
// nothing for any path, so the run doesn't depend on the disks of the test machine.
CopyEngineOptions engineOptions()
{
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    return o;
}

// Paths come back relative to root, which must have no trailing slash because one extra character
// is cut off. Hidden files are included so that a leftover temporary would show, and a folder that
// doesn't exist gives an empty list.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

// Collects the words and fractions the pass sends to the knob. The tests drain the main queue
// before they read it.
struct Knob {
    std::vector<QString> words;
    std::vector<double> ticks;
};

class TakeOnEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        // The stop is shared by the whole process, not held per test. One left over from another
        // test would end every take here with "stopped by user", so it is cleared before and
        // after.
        UnwrapEngine::resetStop();
        card = dir.path() + "/CARD";
        for (int i = 0; i < 2; ++i) {
            const QString vol = dir.path() + "/COPY" + QString::number(i + 1);
            QDir().mkpath(vol);
            dests.push_back(fixtures::seatedDestination(DestinationRole{i + 1}, "Copy " + QString::number(i + 1), vol));
        }
    }
    void TearDown() override { UnwrapEngine::resetStop(); }

    // Describes one card file as the copy job would see it, with an output under Card/ on each
    // destination. The file must already be on the card, because its size is read from disk; a
    // missing one would be planned with size 0.
    PlannedFile plan(const QString& rel)
    {
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        f.savedAs = PathText::lastComponent(rel);
        f.sizeBytes = QFileInfo(card + "/" + rel).size();
        f.sourceURL = card + "/" + rel;
        f.role = FileRole::video;
        for (const EngineDestination& d : dests)
            f.outputs[d.id] = *d.volumeURL + "/Card/" + rel;
        return f;
    }

    QTemporaryDir dir;
    QString card;
    std::vector<EngineDestination> dests;
};

} // namespace

TEST_F(TakeOnEngineTest, AChapteredTakeAndAContainerTakeAreDeliveredAsOneMovieEach)
{
    const QStringList chapters{"DCIM/100GOPRO/GX010001.MP4", "DCIM/100GOPRO/GX020001.MP4"};
    for (const QString& rel : chapters) {
        QDir().mkpath(QFileInfo(card + "/" + rel).path());
        ASSERT_TRUE(testsupport::makeClip(card + "/" + rel, 1)) << rel.toStdString();
    }
    ASSERT_TRUE(testsupport::makeClip(card + "/DCIM/100GOPRO/GOPR0002.MP4", 1));
    std::vector<PlannedFile> files;
    for (const QString& rel : chapters + QStringList{"DCIM/100GOPRO/GOPR0002.MP4"})
        files.push_back(plan(rel));

    RewrapPassPlan pass;
    pass.job = CopyJob(files, dests, false);
    pass.job.census = SourceCensus{3, 0, {}, {}, {}};
    // The map is held by a shared pointer that the lookup below copies, so it lives as long as the
    // plan does. Keys and queries both go through RewrapPaths::resolved; using it on one side only
    // would miss a file whose path is spelled differently or runs through a link.
    auto byPath = std::make_shared<std::map<QString, PlannedFile>>();
    for (const PlannedFile& f : files)
        byPath->emplace(RewrapPaths::resolved(*f.sourceURL), f);
    pass.plannedFileFor = [byPath](const QString& path) -> std::optional<PlannedFile> {
        const auto it = byPath->find(RewrapPaths::resolved(path));
        return it == byPath->end() ? std::nullopt : std::optional<PlannedFile>(it->second);
    };
    pass.copyOneID = dests[0].id;
    pass.sessionFolder = *dests[0].volumeURL + "/Tolvane Session/7A1B";
    pass.knobBase = 0.3;
    // The two takes follow different roads. This one has two parts and is rewrapped from staged
    // copies in the session folder; the container take has a single part, isn't staged, and is
    // read from the card.
    LogicalClip chaptered;
    chaptered.name = "GX010001";
    chaptered.format = SpanFormat::goPro;
    for (const QString& rel : chapters)
        chaptered.parts << card + "/" + rel;
    LogicalClip container;
    container.name = "GOPR0002";
    container.parts << card + "/DCIM/100GOPRO/GOPR0002.MP4";
    pass.takes = {chaptered, container};
    // The chapters as the staging leaves them on COPY 1, verified.
    for (const QString& rel : chapters) {
        // Staging is made up by hand: the copy is found by its resolved card path, and so is its
        // part ID, which in turn leads to the clean mark and the hash. All four entries are filled
        // for each chapter.
        const QString staged = pass.sessionFolder + "/originals/" + rel;
        QDir().mkpath(QFileInfo(staged).path());
        ASSERT_TRUE(QFile::copy(card + "/" + rel, staged));
        const QUuid id = QUuid::createUuid();
        pass.stagedCopies[RewrapPaths::resolved(card + "/" + rel)] = staged;
        pass.stagedPartIDs[RewrapPaths::resolved(card + "/" + rel)] = id;
        pass.stagedClean.insert(id);
        // Not a hash of the file: it is the first 32 bits of the ID, at most eight hex digits,
        // padded with zeros to the 16 characters of an XXH64.
        pass.stagedHashes[id] = QString::number(id.data1, 16).rightJustified(16, '0');
    }

    fakes::RecordingJournal journal;
    fakes::ManualMainQueue main;
    fakes::VirtualTime time;
    Knob knob;
    const RewrapPassBook book = rewrapPassOnEngine(
        pass, {journal, main, time, [&knob](const QString& w) { knob.words.push_back(w); },
               [&knob](double f) { knob.ticks.push_back(f); }, [] { return false; }});

    ASSERT_TRUE(book.failed.empty()) << journal.lines.join("\n").toStdString();
    ASSERT_EQ(book.outputs.size(), 2u);
    // The chaptered movie waits in the session folder under its take's index, while the
    // container's movie goes straight to its final place on COPY 1, with .mov for .MP4.
    EXPECT_EQ(book.outputs.at(0), pass.sessionFolder + "/rewrapped/0/GX010001.mov");
    EXPECT_EQ(book.outputs.at(1), *dests[0].volumeURL + "/Card/DCIM/100GOPRO/GOPR0002.mov");
    EXPECT_EQ(book.landed, (std::map<int, bool>{{0, true}, {1, true}}));
    EXPECT_EQ(book.outputHashes.at(0).size(), 16);
    // The numbers follow from where each movie lies. The chaptered one is still in the session, so
    // both drives are to come; the container's is already in COPY 1's Card folder, which leaves
    // one.
    EXPECT_TRUE(journal.lines.contains("REWRAP LANDED · GX010001.mov · 2 more drive(s)"))
        << journal.lines.join("\n").toStdString();
    EXPECT_TRUE(journal.lines.contains("REWRAP LANDED · GOPR0002.mov · 1 more drive(s)"));
    EXPECT_EQ(journal.lines.filter("REWRAP CHECKED · GX010001 → GX010001.mov · ").size(), 1);
    EXPECT_EQ(journal.lines.filter(QRegularExpression("^REWRAP CHECKED · GOPR0002 → GOPR0002.mov · .* · published on "
                                                      "COPY 1$"))
                  .size(),
              1);
    for (const auto& [cardPath, staged] : pass.stagedCopies)
        EXPECT_FALSE(QFileInfo::exists(staged)) << "staged originals go once their take is done";
    main.drain();
    // The knob is read after the drain. The last word counts both takes, and the last tick stays
    // short of a full 1.0.
    EXPECT_EQ(knob.words.back(), "REWRAPPING 2/2");
    EXPECT_DOUBLE_EQ(knob.ticks.back(), 0.92);

    // Turns the plan and the pass's book into the job that is really run. Three planned files
    // become two movies, so one chapter is left over; it must be listed as excluded, with the
    // movie that holds it, for the census to reconcile.
    const RewrittenJob rewritten = rewriteJob(pass, book);
    EXPECT_EQ(rewritten.journalLine, "REWRAP · 2/2 takes checked — the run delivers them to every drive");
    ASSERT_TRUE(rewritten.job.census);
    ASSERT_EQ(rewritten.job.census->excluded.size(), 1u);
    EXPECT_EQ(rewritten.job.census->excluded[0].reason, "reassembled into GX010001.mov");
    EXPECT_TRUE(rewritten.job.censusReconciles());
    // The rewrap is kept under the first chapter's file ID and names both chapters in order.
    EXPECT_EQ(rewritten.job.rewraps.at(files[0].id).originals, (std::vector<QString>{chapters[0], chapters[1]}));

    EventStream<CopyEvent> events = LocalCopyEngine::create(engineOptions())->run(rewritten.job);
    std::optional<JobResult> done;
    // Reads the stream to its end and keeps the result from the Finished event; if none came, done
    // stays empty and the next check fails.
    while (auto e = events.next())
        if (const auto* f = std::get_if<CopyEvents::Finished>(&*e))
            done = f->result;
    ASSERT_TRUE(done);
    // Both drives must hold exactly the two movies. A chapter or container delivered as well would
    // appear as an extra MP4.
    EXPECT_TRUE(done->isClean());
    for (const EngineDestination& d : dests)
        EXPECT_EQ(filesUnder(*d.volumeURL + "/Card"),
                  (QStringList{"DCIM/100GOPRO/GOPR0002.mov", "DCIM/100GOPRO/GX010001.mov"}))
            << d.name.toStdString();
}

TEST_F(TakeOnEngineTest, ATakeWhoseOriginalsDidNotStageIsNeverRewrapped)
{
    LogicalClip take;
    take.name = "GX010003";
    take.parts = {card + "/GX010003.MP4", card + "/GX020003.MP4"};
    // Inputs that pass every staging check, so each case below can spoil one thing in a copy. The
    // staged files don't exist, which doesn't matter as long as the take is turned away before its
    // sources are opened.
    TakeInputs in;
    in.idx = 4;
    in.take = take;
    in.isSpanned = true;
    in.sources = {dir.path() + "/staged/GX010003.MP4", dir.path() + "/staged/GX020003.MP4"};
    in.movStem = "GX010003";
    in.outDir = dir.path() + "/out";

    struct Case {
        const char* what;
        std::function<void(TakeInputs&)> change;
    };
    const std::vector<Case> cases{
        {"a staged copy did not verify", [](TakeInputs& i) { i.allStaged = false; }},
        {"a part has no staged copy", [](TakeInputs& i) { i.sources.removeLast(); }},
        {"no movie name", [](TakeInputs& i) { i.movStem.reset(); }},
    };
    for (const Case& c : cases) {
        TakeInputs changed = in;
        c.change(changed);
        EXPECT_EQ(rewrapTake(changed, {}), TakeVerdict::failed(4, "its originals did not stage cleanly")) << c.what;
    }
    // The output folder was not made beforehand, so its absence shows that no case got as far as
    // writing.
    EXPECT_FALSE(QFileInfo::exists(in.outDir)) << "nothing was started";

    // The unspoiled inputs get past the staging checks, so here the stop itself is the reason
    // given, not the missing source files.
    UnwrapEngine::stopAll();
    EXPECT_EQ(rewrapTake(in, {}), TakeVerdict::failed(4, "stopped by user"));
}

TEST(TakeVerdictTest, TheEnginesAnswerBecomesTheTakesVerdict)
{
    QTemporaryDir dir;
    TakeInputs container;
    container.idx = 2;
    container.movStem = "C0001";
    container.outDir = dir.path();
    // Differs from the container take in isSpanned alone, so a different outcome below comes from
    // that flag.
    TakeInputs spanned = container;
    spanned.isSpanned = true;

    UnwrapResult good;
    good.output = dir.path() + "/C0001.mov";
    // Both checks have to hold for a movie to be accepted; the failed result further down has just
    // the first.
    good.essenceOK = good.structureOK = true;
    good.essenceMethod = "stream hashes";
    good.outputXXH64 = "0123456789abcdef";
    EXPECT_EQ(verdictFrom(container, good), (TakeVerdict{2, dir.path() + "/C0001.mov", "stream hashes", "",
                                                         "0123456789abcdef"}));
    // Without a named method the verdict still needs a word for its check and falls back to
    // "checked".
    good.essenceMethod.clear();
    EXPECT_EQ(verdictFrom(container, good).check, "checked");

    // A movie that failed its check: a container take's temporary does not
    // stay in COPY 1's folder; a spanned take's lies in the session.
    UnwrapResult bad;
    bad.output = dir.path() + "/C0001.tolv";
    bad.essenceOK = true;
    bad.cause = "the movie's structure does not check";
    // Opening for writing creates an empty file at the temporary's path; the unnamed QFile closes
    // it again at once.
    QFile(bad.output).open(QIODevice::WriteOnly);
    // The spanned take goes first because it leaves the file in place. The container verdict
    // deletes it, so the other order would leave nothing to check here.
    EXPECT_EQ(verdictFrom(spanned, bad), TakeVerdict::failed(2, "the movie's structure does not check"));
    EXPECT_TRUE(QFileInfo::exists(bad.output));
    EXPECT_EQ(verdictFrom(container, bad), TakeVerdict::failed(2, "the movie's structure does not check"));
    EXPECT_FALSE(QFileInfo::exists(bad.output));

    const std::expected<UnwrapResult, UnwrapError> failed =
        std::unexpected(UnwrapError{UnwrapError::Kind::ffmpegFailed, "frame= 10\n[mov] moov atom not found\n\n"});
    // The cause is the last line with text in it: the progress line before it and the blank lines
    // after it are passed over.
    EXPECT_EQ(verdictFrom(container, failed), TakeVerdict::failed(2, "[mov] moov atom not found"));
    EXPECT_EQ(causeOf(UnwrapError{UnwrapError::Kind::noOutput, ""}), "ffmpeg made no movie");
    EXPECT_EQ(causeOf(UnwrapError{UnwrapError::Kind::ffmpegFailed, "stopped by user"}), "stopped by user");
}

// Two single-part takes go through the pass, and the first one's own progress report triggers the
// stop. That makes the stop fall in the middle of a running take without any timing in the test.
TEST_F(TakeOnEngineTest, AStopDuringATakeEndsItAndStartsNoOther)
{
    std::vector<PlannedFile> files;
    RewrapPassPlan pass;
    for (const QString& name : {QStringLiteral("C0001"), QStringLiteral("C0002")}) {
        const QString rel = "CLIP/" + name + ".MP4";
        QDir().mkpath(card + "/CLIP");
        ASSERT_TRUE(testsupport::makeClip(card + "/" + rel, 4));
        files.push_back(plan(rel));
        LogicalClip take;
        take.name = name;
        take.parts << card + "/" + rel;
        pass.takes.push_back(take);
    }
    pass.job = CopyJob(files, dests, false);
    auto byPath = std::make_shared<std::map<QString, PlannedFile>>();
    for (const PlannedFile& f : files)
        byPath->emplace(RewrapPaths::resolved(*f.sourceURL), f);
    pass.plannedFileFor = [byPath](const QString& path) -> std::optional<PlannedFile> {
        const auto it = byPath->find(RewrapPaths::resolved(path));
        return it == byPath->end() ? std::nullopt : std::optional<PlannedFile>(it->second);
    };
    pass.copyOneID = dests[0].id;
    pass.sessionFolder = *dests[0].volumeURL + "/Tolvane Session/7A1C";

    fakes::RecordingJournal journal;
    fakes::ManualMainQueue main;
    fakes::VirtualTime time;
    Knob knob;
    std::vector<int> started;
    int landings = 0;
    // STOP is pressed as soon as the first take reports progress.
    RewrapTakePass takes({journal, main, time, [&knob](const QString& w) { knob.words.push_back(w); },
                          [&knob](double f) { knob.ticks.push_back(f); }, [] { return false; },
                          [] { return UnwrapEngine::isStopped(); },
                          [&started](const TakeInputs& in, const std::function<void(double)>& progress) {
                              // Wraps the real rewrap to note which takes begin. The progress is
                              // passed on first and the stop set afterwards, so the pass does hear
                              // of the progress before the take ends.
                              started.push_back(in.idx);
                              return rewrapTake(in, [&progress](const QString&, double f) {
                                  progress(f);
                                  UnwrapEngine::stopAll();
                              });
                          },
                          [&landings](const TakeVerdict&) -> std::optional<Landing> {
                              ++landings;
                              return Landing{true, {}};
                          },
                          {},
                          1});
    const RewrapPassBook book = takes.run(pass);

    // Index 0 alone: the pass sees the stop and leaves C0002 unstarted. That take gets no journal
    // line either, which is why one line is expected below.
    EXPECT_EQ(started, std::vector<int>{0});
    // A take that failed isn't landed, so the callback that would report success is not reached.
    EXPECT_EQ(landings, 0);
    EXPECT_TRUE(book.landed.empty());
    ASSERT_EQ(journal.lines.size(), 1) << journal.lines.join("\n").toStdString();
    EXPECT_EQ(journal.lines[0], "REWRAP FAIL · C0001 · stopped by user — its ORIGINAL is delivered instead");
    EXPECT_EQ(filesUnder(*dests[0].volumeURL + "/Card/CLIP"), QStringList{})
        << "no movie and no unfinished temporary stays in COPY 1's folder";
    // Runs whatever is still queued for the knob. Neither a word nor a tick may come through once
    // the stop has been set.
    main.drain();
    EXPECT_TRUE(knob.words.empty());
    EXPECT_TRUE(knob.ticks.empty());
}
