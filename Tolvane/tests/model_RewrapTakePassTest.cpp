// The takes of a rewrap pass: what each take's task is given, how many run
// at once, and how their verdicts are taken one by one.

#include "app/rewrap/RewrapStaging.h"
#include "Fakes.h"
#include "RunFakes.h"

#include "app/rewrap/RewrapTakePass.h"
#include "app/rewrap/TakeRewrap.h"

#include "foundation/PathText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Creates the parent folders and a one-byte file. The content stands for nothing: the sizes the
// tests reason about come from the plan, not from the disk.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A pass over takes on a card: each part planned onto COPY 1 and COPY 2
// under "Card/<rel>", each part of a spanned take staged in the session.
struct PassScene {
    QTemporaryDir dir;
    QString card;
    QUuid copyOne = QUuid::createUuid(), copyTwo = QUuid::createUuid();
    // Keyed by the card path as RewrapPaths::resolved gives it. Lookups resolve their path the
    // same way, so a temporary folder reached through a link still finds its parts.
    std::map<QString, PlannedFile> planned;
    RewrapPassPlan plan;

    PassScene()
    {
        card = dir.path() + "/CARD";
        plan.copyOneID = copyOne;
        plan.sessionFolder = dir.path() + "/COPY1/Tolvane Session/S";
        plan.knobBase = 0.3;
        // The lookup holds the table's address, not a copy. Parts added after construction are
        // found, and a part a test erases is gone for the next prepareTake. It also ties the plan
        // to this scene: a plan used after the scene is destroyed would read a dead map.
        auto table = &planned;
        plan.plannedFileFor = [table](const QString& path) -> std::optional<PlannedFile> {
            const auto it = table->find(RewrapPaths::resolved(path));
            return it == table->end() ? std::nullopt : std::optional<PlannedFile>(it->second);
        };
    }

    // A take of the given parts; `staged`: which parts have a verified staged copy.
    int addTake(const QString& name, const QStringList& rels, qint64 partSize = 100, QList<bool> staged = {})
    {
        LogicalClip take;
        take.name = name;
        for (int i = 0; i < rels.size(); ++i) {
            const QString path = card + "/" + rels[i];
            touch(path);
            take.parts << path;
            PlannedFile f;
            f.id = QUuid::createUuid();
            f.original = rels[i];
            f.savedAs = PathText::lastComponent(rels[i]);
            // Only the planned size follows partSize; the file on the card stays one byte long.
            // Byte-weighted progress can so be tested without large files.
            f.sizeBytes = partSize;
            f.sourceURL = path;
            f.outputs[copyOne] = dir.path() + "/COPY1/Card/" + rels[i];
            f.outputs[copyTwo] = dir.path() + "/COPY2/Card/" + rels[i];
            planned[RewrapPaths::resolved(path)] = f;
            // A take of one part gets no staged copy, whatever `staged` says. For the others an
            // empty list means every part is staged, and a list shorter than the parts leaves the
            // rest unstaged, because value() gives false past the end.
            if (rels.size() > 1 && (staged.isEmpty() || staged.value(i))) {
                const QString copy = plan.sessionFolder + "/originals/" + rels[i];
                touch(copy);
                const QUuid id = QUuid::createUuid();
                // A staged part takes three records: the path of its copy, its staged identifier,
                // and that identifier in stagedClean, which marks the copy as verified. A test can
                // drop the last one alone to get a copy that exists but did not verify.
                plan.stagedCopies[RewrapPaths::resolved(path)] = copy;
                plan.stagedPartIDs[RewrapPaths::resolved(path)] = id;
                plan.stagedClean.insert(id);
            }
        }
        plan.takes.push_back(take);
        // The index is the take's identity from here on: it names the folder under "rewrapped/",
        // comes back in the verdict and keys the maps of the book.
        return int(plan.takes.size()) - 1;
    }
};

// A rewrap the test lets finish take by take.
struct Gates {
    std::mutex m;
    std::condition_variable cv;
    // Released takes stay in the set, so a release that comes before its take waits is not lost:
    // the wait finds its condition already true.
    std::set<int> running, released;
    std::vector<int> started;
    size_t maxRunning = 0;

    // Runs on the pass's task for the take and blocks there until the test releases that index. A
    // take that starts and is never released keeps the pass from ending, so a test must release
    // every take it lets start.
    TakeVerdict rewrap(const TakeInputs& in, const std::function<void(double)>& progress)
    {
        {
            std::lock_guard guard(m);
            running.insert(in.idx);
            started.push_back(in.idx);
            maxRunning = std::max(maxRunning, running.size());
        }
        // Wakes waitStarted, whose count has just changed. The lock is given up first, and also
        // stays free while progress runs, so a progress callback cannot block the other takes or
        // the test.
        cv.notify_all();
        progress(0.5);
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return released.contains(in.idx); });
        // The take leaves the running set before its verdict is returned. The pass can start the
        // next take only after that, so maxRunning never counts a finished take together with its
        // successor.
        running.erase(in.idx);
        // The stem is read without a check: each take used here needs a planned first part, as
        // prepareTake gives no stem without one.
        return {in.idx, in.outDir + "/" + *in.movStem + ".mov", "checked", "", "00000000000000aa"};
    }
    void release(int idx)
    {
        {
            std::lock_guard guard(m);
            released.insert(idx);
        }
        cv.notify_all();
    }
    // Waits for at least n starts since the beginning, not for n takes running now. Takes that
    // have finished still count.
    void waitStarted(size_t n)
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started.size() >= n; });
    }
    std::vector<int> startedSoFar()
    {
        std::lock_guard guard(m);
        return started;
    }
};

// Both lists are filled by plain push_back without a lock. They are to be read after the pass has
// ended and the deck queue was drained.
struct Knob {
    std::vector<QString> words;
    std::vector<double> ticks;
};

// The ports refer to the caller's objects and copy none of them, so all five must outlive the
// pass. The braces fill the members by position; a test then sets the callbacks it needs by name.
// The width is two takes at once.
RewrapTakePass::Ports ports(fakes::RecordingJournal& journal, fakes::ManualMainQueue& main, fakes::VirtualTime& time,
                            Knob& knob, std::atomic<bool>& stopped)
{
    return RewrapTakePass::Ports{journal,
                                 main,
                                 time,
                                 [&knob](const QString& w) { knob.words.push_back(w); },
                                 [&knob](double f) { knob.ticks.push_back(f); },
                                 [] { return false; },
                                 [&stopped] { return stopped.load(); },
                                 {},
                                 {},
                                 {},
                                 2};
}

// A pass's ports over a recording journal, a deck queue drained by hand,
// virtual time and a knob that keeps what it was told, one take at a time.
struct PassRig {
    fakes::RecordingJournal journal;
    fakes::ManualMainQueue main;
    fakes::VirtualTime time;
    Knob knob;
    std::atomic<bool> stopped{false};
    // Must stay the last member: its initialiser binds references to the members above, which are
    // constructed in order of declaration. A copied rig would have ports that still point into the
    // first one.
    RewrapTakePass::Ports p = [this] {
        RewrapTakePass::Ports ports_ = ports(journal, main, time, knob, stopped);
        // With one take at a time the verdicts come in plan order, so the tests can compare
        // journal lines and landings as exact lists.
        ports_.width = 1;
        return ports_;
    }();
};

} // namespace

TEST(TakeRewrapTest, EachTakeIsGivenItsSourcesAndItsFolder)
{
    PassScene s;
    const int spanned = s.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4", "DCIM/GX030001.MP4"});
    // The middle part has no staged copy: the sources shrink to the two that exist, and allStaged
    // is what tells that one is lacking.
    const int short1 = s.addTake("GX010002", {"DCIM/GX010002.MP4", "DCIM/GX020002.MP4", "DCIM/GX030002.MP4"}, 100,
                                 {true, false, true});
    const int container = s.addTake("C0001", {"CLIP/C0001.MP4"});

    const TakeInputs a = prepareTake(s.plan, spanned);
    EXPECT_TRUE(a.isSpanned);
    EXPECT_TRUE(a.allStaged);
    EXPECT_EQ(a.sources, (QStringList{s.plan.sessionFolder + "/originals/DCIM/GX010001.MP4",
                                      s.plan.sessionFolder + "/originals/DCIM/GX020001.MP4",
                                      s.plan.sessionFolder + "/originals/DCIM/GX030001.MP4"}));
    EXPECT_EQ(a.outDir, s.plan.sessionFolder + "/rewrapped/0");
    EXPECT_EQ(a.movStem, "GX010001");
    EXPECT_DOUBLE_EQ(a.knobBase, 0.3);

    const TakeInputs b = prepareTake(s.plan, short1);
    EXPECT_FALSE(b.allStaged);
    EXPECT_EQ(b.sources.size(), 2);
    EXPECT_EQ(b.outDir, s.plan.sessionFolder + "/rewrapped/1");

    // A staged copy that did not verify leaves its take not staged cleanly.
    s.plan.stagedClean.erase(s.plan.stagedPartIDs.at(RewrapPaths::resolved(s.plan.takes[0].parts[1])));
    // Take 0 passed this check above. Its copy is still on disk and still in stagedCopies; only
    // the verified mark was taken away.
    EXPECT_FALSE(prepareTake(s.plan, spanned).allStaged);

    const TakeInputs c = prepareTake(s.plan, container);
    EXPECT_FALSE(c.isSpanned);
    // True although nothing was staged: a take of one part has no staged copies to wait for.
    EXPECT_TRUE(c.allStaged);
    EXPECT_EQ(c.sources, s.plan.takes[2].parts) << "a container take is rewrapped from the card";
    EXPECT_EQ(c.outDir, s.dir.path() + "/COPY1/Card/CLIP") << "published in COPY 1's delivery folder";

    // Without a planned first part: no stem, and the session folder.
    s.planned.erase(RewrapPaths::resolved(s.plan.takes[2].parts[0]));
    const TakeInputs d = prepareTake(s.plan, container);
    EXPECT_FALSE(d.movStem);
    EXPECT_EQ(d.outDir, s.plan.sessionFolder + "/rewrapped/2");
}

TEST(TakeRewrapTest, TakesAtOnceFollowTheProcessorCount)
{
    // The pairs agree with a third of the processors, rounded down and held between 2 and 4: 8
    // gives 2, 9 and 11 give 3, 12 gives 4, and 64 stays at 4.
    const std::vector<std::pair<int, int>> table{{1, 2}, {4, 2}, {5, 2}, {6, 2}, {8, 2}, {9, 3}, {11, 3}, {12, 4}, {64, 4}};
    for (const auto& [cores, width] : table)
        EXPECT_EQ(RewrapStage::groupWidth(cores), width) << cores;
    // The machine running the test is not known, so only the bounds can be checked.
    EXPECT_GE(rewrapWidthHere(), 2);
    EXPECT_LE(rewrapWidthHere(), 4);
}

TEST(RewrapTakePassTest, NeverMoreTakesAtOnceThanTheWidthAndTheNextStartsWithEachVerdict)
{
    PassScene s;
    for (int i = 0; i < 6; ++i)
        s.addTake("T" + QString::number(i), {"CLIP/T" + QString::number(i) + ".MP4"});
    fakes::RecordingJournal journal;
    fakes::ManualMainQueue main;
    fakes::VirtualTime time;
    Knob knob;
    std::atomic<bool> stopped{false};
    Gates gates;
    auto p = ports(journal, main, time, knob, stopped);
    p.rewrap = [&gates](const TakeInputs& in, const std::function<void(double)>& progress) {
        return gates.rewrap(in, progress);
    };
    RewrapPassBook book;
    // run() returns only when the pass is over, so it needs its own thread while the test opens
    // the gates. The book is written there and may be read only after the join.
    std::thread pass([&] { book = RewrapTakePass(p).run(s.plan); });

    gates.waitStarted(2);
    std::vector<int> first = gates.startedSoFar(); // the two run side by side, in any order
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<int>{0, 1}));
    gates.release(1); // the second take's verdict comes first
    gates.waitStarted(3);
    EXPECT_EQ(gates.startedSoFar()[2], 2);
    // Each later verdict starts exactly one more take.
    const std::vector<std::pair<int, size_t>> steps{{0, 4}, {2, 5}, {3, 6}, {4, 6}, {5, 6}};
    // Releasing take 0 brings the starts to 4, take 2 to 5 and take 3 to 6. After takes 4 and 5
    // nothing is left to start, so those waits return at once. A start too many would not show
    // here, but in maxRunning.
    for (const auto& [take, startedAfter] : steps) {
        gates.release(take);
        gates.waitStarted(startedAfter);
    }
    pass.join();
    EXPECT_EQ(gates.maxRunning, 2u);
    EXPECT_EQ(gates.started.size(), 6u);
    EXPECT_EQ(book.outputs.size(), 6u);
    // What the pass tells the knob waits in the deck queue; before this call both lists may be
    // empty.
    main.drain();
    EXPECT_EQ(knob.words.back(), "REWRAPPING 6/6");
    EXPECT_DOUBLE_EQ(knob.ticks.back(), 0.92);
}

TEST(RewrapTakePassTest, VerdictsAreJournalledBookedAndLandedAndStagedOriginalsGo)
{
    PassScene s;
    const int spanned = s.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"}, 300);
    const int container = s.addTake("C0001", {"CLIP/C0001.MP4"}, 100);
    const int failing = s.addTake("GX010002", {"DCIM/GX010002.MP4", "DCIM/GX020002.MP4"}, 100);
    PassRig rig;
    auto& [journal, main, time, knob, stopped, p] = rig;
    p.rewrap = [&](const TakeInputs& in, const std::function<void(double)>& progress) -> TakeVerdict {
        progress(1.0);
        if (in.idx == failing)
            return TakeVerdict::failed(in.idx, "the movie's audio is shorter than the takes'");
        // Each hash is the take's index repeated sixteen times, so a hash booked under the wrong
        // take would show.
        return {in.idx, in.outDir + "/" + *in.movStem + ".mov", in.idx == spanned ? "checked" : "essence verified", "",
                QString::number(in.idx).repeated(16)};
    };
    std::vector<int> landedTakes;
    p.land = [&](const TakeVerdict& v) -> std::optional<Landing> {
        landedTakes.push_back(v.idx);
        return Landing{v.idx == spanned, {}};
    };
    const RewrapPassBook book = RewrapTakePass(p).run(s.plan);

    // The container's line alone names COPY 1, since its movie already lies in that drive's
    // delivery folder; the spanned movie is still in the session.
    EXPECT_EQ(journal.lines,
              (QStringList{"REWRAP CHECKED · GX010001 → GX010001.mov · checked",
                           "REWRAP CHECKED · C0001 → C0001.mov · essence verified · published on COPY 1",
                           "REWRAP FAIL · GX010002 · the movie's audio is shorter than the takes' — its ORIGINAL is "
                           "delivered instead"}));
    EXPECT_EQ(landedTakes, (std::vector<int>{spanned, container}));
    // The container's landing was answered as not clean and is booked as false. Its movie stays in
    // the outputs all the same, unlike a failed take.
    EXPECT_EQ(book.landed, (std::map<int, bool>{{spanned, true}, {container, false}}));
    EXPECT_EQ(book.failed, std::vector<int>{failing});
    EXPECT_EQ(book.outputs.at(container), s.dir.path() + "/COPY1/Card/CLIP/C0001.mov");
    EXPECT_EQ(book.outputHashes.at(spanned), "0000000000000000");
    // Staged originals of checked and failed takes alike are gone.
    for (const auto& [card, copy] : s.plan.stagedCopies)
        EXPECT_FALSE(QFileInfo::exists(copy)) << copy.toStdString();

    main.drain();
    // The failed take counts as well, otherwise the words would end at 2/3.
    EXPECT_EQ(knob.words, (std::vector<QString>{"REWRAPPING 1/3", "REWRAPPING 2/3", "REWRAPPING 3/3"}));
    // Take bytes 600, 100 and 200: the knob goes from 0.3 towards 0.92 by them.
    ASSERT_FALSE(knob.ticks.empty());
    // By those bytes the first take would end near 0.3 + 0.62 × 600/900 = 0.713 and the second
    // near 0.782. Only the end, the lower bound and that the knob never goes back are checked.
    EXPECT_DOUBLE_EQ(knob.ticks.back(), 0.92);
    for (size_t i = 1; i < knob.ticks.size(); ++i)
        EXPECT_GE(knob.ticks[i], knob.ticks[i - 1]);
    EXPECT_GE(knob.ticks.front(), 0.3);
}

TEST(RewrapTakePassTest, AfterAStopNoTakeStartsNothingLandsAndTheKnobStays)
{
    PassScene s;
    for (int i = 0; i < 4; ++i)
        s.addTake("T" + QString::number(i), {"CLIP/T" + QString::number(i) + ".MP4"});
    fakes::RecordingJournal journal;
    fakes::ManualMainQueue main;
    fakes::VirtualTime time;
    Knob knob;
    std::atomic<bool> stopped{false};
    Gates gates;
    auto p = ports(journal, main, time, knob, stopped);
    p.rewrap = [&gates](const TakeInputs& in, const std::function<void(double)>& progress) {
        return gates.rewrap(in, progress);
    };
    int landings = 0;
    p.land = [&](const TakeVerdict&) -> std::optional<Landing> {
        ++landings;
        return Landing{true, {}};
    };
    RewrapPassBook book;
    std::thread pass([&] { book = RewrapTakePass(p).run(s.plan); });
    gates.waitStarted(2);
    // Set before the releases, so both verdicts reach a stopped pass. The other way round a third
    // take could start, and as nobody releases it the join would hang.
    stopped = true;
    gates.release(0);
    gates.release(1);
    pass.join();

    EXPECT_EQ(gates.started.size(), 2u) << "no take starts after STOP";
    EXPECT_EQ(landings, 0);
    EXPECT_EQ(journal.lines.size(), 2) << "the takes that were running are still journalled";
    EXPECT_EQ(book.outputs.size(), 2u);
    EXPECT_TRUE(book.landed.empty());
    // The running takes report half their progress, perhaps before the stop. Draining after it
    // shows that even a report already queued no longer moves the knob.
    main.drain();
    EXPECT_TRUE(knob.words.empty());
    EXPECT_TRUE(knob.ticks.empty());
}

namespace {

// A checked movie whose name a drive already holds with other bytes is not
// delivered: its take is booked and journalled as failed for that reason
// and is never landed, stopped or not; the drives where a landing verified
// the movie are booked with it.
TEST(RewrapTakePassTest, AMovieWhoseNameADriveHoldsIsBookedAsFailedAndNeverLanded)
{
    PassScene s;
    const int held = s.addTake("GX010001", {"DCIM/GX010001.MP4", "DCIM/GX020001.MP4"});
    const int free = s.addTake("GX010002", {"DCIM/GX010002.MP4", "DCIM/GX020002.MP4"});
    PassRig rig;
    auto& [journal, main, time, knob, stopped, p] = rig;
    p.rewrap = [](const TakeInputs& in, const std::function<void(double)>&) -> TakeVerdict {
        return {in.idx, in.outDir + "/" + *in.movStem + ".mov", "checked", "", "00000000000000aa"};
    };
    // No value means the name is free; a text is the reason the movie cannot be delivered, and it
    // ends up in the journal's failure line.
    p.nameHeld = [&](const TakeVerdict& v) -> std::optional<QString> {
        return v.idx == held ? std::optional<QString>("COPY 2 already holds another GX010001.mov") : std::nullopt;
    };
    std::vector<int> landedTakes;
    p.land = [&](const TakeVerdict& v) -> std::optional<Landing> {
        landedTakes.push_back(v.idx);
        // Not clean, yet verified on one drive: the book must keep the two facts apart, false in
        // landed and COPY 1 in landedOn.
        return Landing{false, {s.copyOne}};
    };
    const RewrapPassBook book = RewrapTakePass(p).run(s.plan);

    EXPECT_EQ(book.failed, std::vector<int>{held});
    // The rewrap itself returned a good movie for this take, but it must not appear among the
    // outputs, since its originals are delivered instead.
    EXPECT_FALSE(book.outputs.contains(held));
    EXPECT_EQ(landedTakes, std::vector<int>{free});
    EXPECT_EQ(book.landed, (std::map<int, bool>{{free, false}}));
    EXPECT_EQ(book.landedOn, (std::map<int, std::set<QUuid>>{{free, {s.copyOne}}}));
    EXPECT_EQ(journal.lines.first(), "REWRAP FAIL · GX010001 · COPY 2 already holds another GX010001.mov — its ORIGINAL "
                                     "is delivered instead");
}

} // namespace
