/*
 * Checks the logic behind a filled well without showing a window: which files a drop lists and
 * previews, what headers and captions say, and how clip facts are fetched off the deck's thread.
 * Small builders make clips and drop groups with predictable names, sizes and paths, and most
 * tests then run a table of cases against free functions. The stateful types, such as the sort
 * memo, the open items and the info request, are driven step by step, so the order of calls inside
 * those tests matters. The request tests use queues that the test itself empties, which makes the
 * moment an answer arrives explicit.
 */
#include "Fakes.h"
#include "RunFakes.h"
#include "app/well/DropList.h"
#include "app/well/Lockups.h"
#include "app/well/MediaInfoRequest.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::well;
using namespace tolvane::app::fakes;

namespace {
// Expected texts such as "1,234 FLAGGED" need the comma grouping of US English, whatever the
// machine is set to. The destructor puts back the system locale rather than the default that was
// in force before, so guards should not be nested.
struct LocaleGuard {
    LocaleGuard() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::system()); }
};

// An empty path leaves sourceURL unset, which is how these tests build a clip without a file; such
// a clip needs an explicit name, because the default name is the part of the path after the last
// slash.
MediaClip clipAt(const QString& path, const QString& name = {})
{
    MediaClip c;
    c.name = name.isEmpty() ? path.section(QLatin1Char('/'), -1) : name;
    if (!path.isEmpty())
        c.sourceURL = path;
    c.sizeGB = 1;
    return c;
}

// Builds a folder as it might be dropped, with paths that differ between the dropped place (/in/)
// and the resolved one (/real/), so a test notices when the wrong one is used for a lookup.
DropGroup groupOf(const QString& id, int files, bool loose = false)
{
    DropGroup g;
    g.id = id;
    g.isLoose = loose;
    for (int i = 0; i < files; ++i) {
        // Numbers run downwards, so three files arrive as C3, C2, C1 and a sort by name has
        // visible work to do.
        const QString inner = QStringLiteral("C%1.MOV").arg(files - i);
        // Sizes cycle through 1000, 2000 and 3000 bytes. Four files therefore total 1000 + 2000 +
        // 3000 + 1000 = 7000, the "7 KB" that the header test expects.
        g.files.push_back({QStringLiteral("/in/") + id + QLatin1Char('/') + inner,
                           QStringLiteral("/real/") + id + QLatin1Char('/') + inner, inner, qint64(1000 * (i % 3 + 1))});
    }
    return g;
}

// Reduces files to their inner names in list order, so a sorted result can be compared with a
// plain list.
QStringList inners(const std::vector<DropFile>& files)
{
    QStringList out;
    for (const auto& f : files)
        out << f.inner;
    return out;
}
} // namespace

TEST(DropListTest, PathMapPreviewListAndIndex)
{
    SourceCard card;
    card.clips = {clipAt(QStringLiteral("/d/A.MOV")), clipAt(QStringLiteral("/d/B.MOV"))};
    // The first sound clip reuses the path of the first video clip, and the second has no file at
    // all. The shared path must still appear twice in the file list, while the clip without a file
    // must not appear.
    card.audioClips = {clipAt(QStringLiteral("/d/A.MOV"), QStringLiteral("shared path")), clipAt({}, QStringLiteral("nofile.wav"))};
    card.imageClips = {clipAt(QStringLiteral("/d/P.JPG"))};
    struct Row {
        const char* what;
        QSet<QUuid> selected;
        QStringList preview;
        int index;
    };
    // Video, then sound, then stills: this order fixes the indexes below, with the still at place
    // 3.
    const QStringList all{QStringLiteral("/d/A.MOV"), QStringLiteral("/d/B.MOV"), QStringLiteral("/d/A.MOV"),
                          QStringLiteral("/d/P.JPG")};
    // A single selected clip keeps the whole list and moves only the index, falling back to 0 if
    // it has no file. Two selected clips narrow the list to themselves, in card order, since a set
    // has no order of its own: B.MOV comes before P.JPG although the still is written first.
    const Row rows[] = {
        {"nothing selected", {}, all, 0},
        {"the still", {card.imageClips[0].id}, all, 3},
        {"one without a file", {card.audioClips[1].id}, all, 0},
        {"two with files", {card.imageClips[0].id, card.clips[1].id}, {QStringLiteral("/d/B.MOV"), QStringLiteral("/d/P.JPG")}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const DropListData d = dropListData(card, r.selected);
        EXPECT_EQ(d.previewFiles, r.preview);
        EXPECT_EQ(d.previewIndex, r.index);
        EXPECT_EQ(d.allFiles, all);
        // A shared path leads to the clip listed first (video before sound).
        EXPECT_EQ(d.clipByPath.value(QStringLiteral("/d/A.MOV")).id, card.clips[0].id);
    }
}

TEST(DropListTest, NewNameForPathTable)
{
    const MediaClip a = clipAt(QStringLiteral("/d/A.MOV")), b = clipAt(QStringLiteral("/d/B.WAV")),
                    c = clipAt(QStringLiteral("/d/C.MOV")), d = clipAt(QStringLiteral("/d/D.MOV"));
    // Keyed by path because the function is asked about paths; the clip found here supplies the id
    // for the name lookups.
    QHash<QString, MediaClip> byPath;
    for (const auto& x : {a, b, c, d})
        byPath.insert(*x.sourceURL, x);
    DropNaming naming;
    naming.renameOn = true;
    // Clip a gets both a planned and a preview name to prove which takes precedence. Clip b has
    // just a preview name, c just a shot number, and d nothing, so the table reaches each fallback
    // in turn.
    naming.plannedNames.insert(a.id, QStringLiteral("DAY3_A_0001.MOV"));
    naming.previewNames.insert(a.id, QStringLiteral("never, the plan wins"));
    naming.previewNames.insert(b.id, QStringLiteral("DAY3_S_0002.WAV"));
    naming.shotNumbers.insert(c.id, 7);
    // Called when a clip has a shot number but no ready name: clip c with number 7 becomes
    // "SHOT7_" + "C.MOV".
    naming.clipFileName = [](const MediaClip& clip, qint64 n) { return QStringLiteral("SHOT%1_").arg(n) + clip.name; };
    struct Row {
        QString path;
        std::optional<QString> name;
    };
    const Row rows[] = {
        {QStringLiteral("/d/A.MOV"), QStringLiteral("DAY3_A_0001.MOV")},
        {QStringLiteral("/d/B.WAV"), QStringLiteral("DAY3_S_0002.WAV")},
        {QStringLiteral("/d/C.MOV"), QStringLiteral("SHOT7_C.MOV")},
        {QStringLiteral("/d/D.MOV"), std::nullopt},        // no number, no name
        {QStringLiteral("/d/elsewhere.MOV"), std::nullopt}, // no clip
    };
    for (const auto& r : rows)
        EXPECT_EQ(newNameForPath(r.path, byPath, naming), r.name) << r.path.toStdString();
    // The switch overrides the names: clip a still has its planned name, yet the answer is empty
    // while renaming is off.
    naming.renameOn = false;
    EXPECT_EQ(newNameForPath(QStringLiteral("/d/A.MOV"), byPath, naming), std::nullopt);
    naming.renameOn = true;
    // Names are stored by clip id, so without a path entry there is no id to look up, even though
    // the plan still holds a name for a.
    EXPECT_EQ(newNameForPath(QStringLiteral("/d/A.MOV"), {}, naming), std::nullopt);
}

TEST(DropListTest, SortMemoIsKeyedByTheSourceAndBounded)
{
    ClipSorter sorter;
    DropSortMemo memo;
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    // One group is reused for several sorts, so a changed result comes from the sorter or the key
    // and not from the input.
    const DropGroup dcim = groupOf(QStringLiteral("DCIM"), 3);
    // Without a sorter the files stay as dropped and nothing is remembered.
    EXPECT_EQ(inners(memo.sortedGroupFiles(first, dcim, nullptr)), (QStringList{"C3.MOV", "C2.MOV", "C1.MOV"}));
    EXPECT_EQ(memo.size(), 0u);
    EXPECT_EQ(inners(memo.sortedGroupFiles(first, dcim, &sorter)), (QStringList{"C1.MOV", "C2.MOV", "C3.MOV"}));
    // The first call switches from name to size, ascending; the second call on the same key flips
    // the direction.
    sorter.sortBy(SortKey::size);
    sorter.sortBy(SortKey::size); // largest first; equal sizes keep their order
    // The sizes are C3 = 1000, C2 = 2000 and C1 = 3000, so largest first gives C1, C2, C3.
    EXPECT_EQ(inners(memo.sortedGroupFiles(first, dcim, &sorter)), (QStringList{"C1.MOV", "C2.MOV", "C3.MOV"}));
    // The tail holds group id, sort key, ascending flag and file count. Only the end is compared
    // because the source id is random on each run.
    EXPECT_TRUE(DropSortMemo::key(first, dcim, SortKey::size, false).endsWith(QStringLiteral("|DCIM|size|false|3")));

    // Another drop of a folder with the same name and count: its own files,
    // never the previous drop's.
    DropGroup other = groupOf(QStringLiteral("DCIM"), 3);
    // Just the inner names change; id and file count stay equal to the first group's, so the
    // source id is what tells the two keys apart.
    for (auto& f : other.files)
        f.inner = QStringLiteral("X_") + f.inner;
    sorter.sortBy(SortKey::name);
    EXPECT_EQ(inners(memo.sortedGroupFiles(second, other, &sorter)), (QStringList{"X_C1.MOV", "X_C2.MOV", "X_C3.MOV"}));

    // Full: the next miss empties the memo and leaves one entry.
    for (int i = 0; i < 4 * DropSortMemo::maxEntries && memo.size() <= size_t(DropSortMemo::maxEntries); ++i)
        memo.sortedGroupFiles(QUuid::createUuid(), dcim, &sorter);
    // A miss still adds an entry while the memo holds exactly maxEntries, so its peak is one above
    // that number. The loop's own limit of 4 * maxEntries ends the test even if the memo never
    // reaches this size.
    EXPECT_EQ(memo.size(), size_t(DropSortMemo::maxEntries) + 1);
    // A fresh source id cannot be in the memo, so this call is a sure miss: the memo is cleared
    // first and then stores this one result.
    memo.sortedGroupFiles(QUuid::createUuid(), dcim, &sorter);
    EXPECT_EQ(memo.size(), 1u);
}

TEST(DropListTest, HeaderWordsTable)
{
    LocaleGuard english;
    const DropGroup g = groupOf(QStringLiteral("CLIP"), 4);
    // Verified and flagged marks are matched by resolved path, not by the path that was dropped.
    const QString r0 = g.files[0].resolved, r1 = g.files[1].resolved, r2 = g.files[2].resolved, r3 = g.files[3].resolved;
    struct Row {
        const char* what;
        QSet<QString> verified, flagged;
        bool active;
        QString second, flaggedPart;
        HeaderInk titleInk;
    };
    // With r3 in both sets it counts as flagged, leaving 3 of 4 verified. Marks that belong to
    // other items do not start the count: outside a run the header then stays at "4 files",
    // whereas an active run shows "0 of 4 verified" straight away.
    const Row rows[] = {
        {"before a run", {}, {}, false, QStringLiteral("4 files"), {}, HeaderInk::secondary},
        {"a run started", {}, {}, true, QStringLiteral("0 of 4 verified"), {}, HeaderInk::secondary},
        {"part way", {r0, r1}, {}, true, QStringLiteral("2 of 4 verified"), {}, HeaderInk::secondary},
        {"flagged wins over verified", {r0, r1, r2, r3}, {r3}, false, QStringLiteral("3 of 4 verified"),
         QStringLiteral(" · 1 flagged"), HeaderInk::secondary},
        {"all verified", {r0, r1, r2, r3}, {}, false, QStringLiteral("all verified"), {}, HeaderInk::verifiedGreen},
        {"marks of other items only", {QStringLiteral("/real/else")}, {}, false, QStringLiteral("4 files"), {},
         HeaderInk::secondary},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const ItemHeader h = itemHeader(g, false, r.verified, r.flagged, r.active);
        EXPECT_EQ(h.second, r.second);
        EXPECT_EQ(h.flaggedPart, r.flaggedPart);
        EXPECT_EQ(h.titleInk, r.titleInk);
        EXPECT_EQ(h.title, QStringLiteral("CLIP"));
        EXPECT_EQ(h.size, QStringLiteral("7 KB"));
    }
    // The loose group has no folder name to show, so its title is a count of its files. The second
    // argument says whether the item is open, and the help text follows it.
    const DropGroup loose = groupOf(DropGroups::looseID(), 1, true);
    EXPECT_EQ(itemHeader(loose, true, {}, {}, false).title, QStringLiteral("1 loose file"));
    EXPECT_EQ(itemHeader(loose, true, {}, {}, false).help, QStringLiteral("Click to close"));
    DropGroup empty;
    empty.id = QStringLiteral("EMPTY");
    // A run is active here, yet an item without files reads "empty folder" instead of "0 of 0
    // verified".
    const ItemHeader e = itemHeader(empty, false, {}, {}, true);
    EXPECT_EQ(e.second, QStringLiteral("empty folder"));
    EXPECT_EQ(e.size, QStringLiteral("0 KB"));
    EXPECT_EQ(e.help, QStringLiteral("Click to list this item's files"));
    // The count is grouped by locale, and the pointer to the report appears only when the second
    // argument is true.
    EXPECT_EQ(flaggedDropBanner(1234, true), QStringLiteral("1,234 FLAGGED — DETAILS IN THE SAVED REPORT"));
    EXPECT_EQ(flaggedDropBanner(1234, false), QStringLiteral("1,234 FLAGGED"));
}

TEST(DropListTest, RowsCapAtAThousandAndOpenItemsFollowRenaming)
{
    LocaleGuard english;
    struct Row {
        int files;
        size_t fileRows;
        QString more;
    };
    // The limit is 1000 file rows. At exactly 1000 there is no closing line; 1001 leaves 1 over,
    // and 3500 leaves 3500 - 1000 = 2500, written with a comma.
    for (const Row& r : {Row{1000, 1000, {}}, Row{1001, 1000, QStringLiteral("+ 1 more files — all loaded, just not listed")},
                         Row{3500, 1000, QStringLiteral("+ 2,500 more files — all loaded, just not listed")}}) {
        SCOPED_TRACE(r.files);
        OpenItems open;
        // The item is opened before the rows are built, so that its files are listed.
        open.toggle(QStringLiteral("BIG"));
        DropSortMemo memo;
        const auto rows = dropRows(QUuid::createUuid(), {groupOf(QStringLiteral("BIG"), r.files)}, open, memo, nullptr);
        const auto files = std::count_if(rows.begin(), rows.end(), [](const DropRow& x) { return x.kind == DropRow::Kind::file; });
        EXPECT_EQ(size_t(files), r.fileRows);
        // The remainder line must be the last row. When the last row is something else the
        // comparison uses an empty string, which is what the first case expects.
        EXPECT_EQ(rows.back().kind == DropRow::Kind::more ? rows.back().moreLine : QString(), r.more);
    }

    OpenItems open;
    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    // The flag tells whether renaming is on. A new source with renaming off starts with its items
    // closed.
    open.sourceChanged(ab, false);
    EXPECT_TRUE(open.open().isEmpty());
    open.toggle(QStringLiteral("A"));
    EXPECT_TRUE(open.isOpen(QStringLiteral("A")));
    open.toggle(QStringLiteral("A"));
    EXPECT_FALSE(open.isOpen(QStringLiteral("A")));
    open.renamingSwitched(ab, true);
    EXPECT_EQ(open.open(), (QSet<QString>{"A", "B"}));
    // Closed by hand, then another folder dropped: renaming reopens it.
    open.toggle(QStringLiteral("B"));
    // B was closed by hand and C is new; with renaming on, a change of items opens them all.
    open.itemsChanged({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, true);
    EXPECT_EQ(open.open(), (QSet<QString>{"A", "B", "C"}));
    // Switching renaming off closes C as well, although the list passed in names only A and B.
    open.renamingSwitched(ab, false);
    EXPECT_TRUE(open.open().isEmpty());
    open.sourceChanged(ab, true);
    EXPECT_EQ(open.open(), (QSet<QString>{"A", "B"}));
}

TEST(LockupsTest, FormsWordsAndGlint)
{
    // The compact form begins at 3. An absent count is treated like a small one, not as an error.
    EXPECT_FALSE(lockupCompact(std::nullopt));
    EXPECT_FALSE(lockupCompact(2));
    EXPECT_TRUE(lockupCompact(3));
    const QStringList nouns{QStringLiteral("CARD"), QStringLiteral("FOLDER"), QStringLiteral("FILES")};
    EXPECT_EQ(dropCaption(nouns), QStringLiteral("CLICK OR DROP A CARD · FOLDER · FILES"));
    EXPECT_EQ(dropLockupHelp(QStringLiteral("DROP A CARD"), nouns),
              QStringLiteral("Drop A Card — Click Or Drop A Card · Folder · Files"));
    EXPECT_EQ(dropLockupLabel(QStringLiteral("DROP A CARD"), nouns),
              QStringLiteral("DROP A CARD — CARD, FOLDER, FILES, or click to choose"));
    struct Word {
        QString word, last;
    };
    // A trailing space is ignored, so "COPY 2 " still ends in "2". Text without any word comes
    // back unchanged, blanks included.
    for (const Word& w : {Word{"COPY 2", "2"}, Word{"COPY 2 ", "2"}, Word{"BAY", "BAY"}, Word{"", ""}, Word{"   ", "   "}})
        EXPECT_EQ(bayLastWord(w.word), w.last) << w.word.toStdString();
    EXPECT_EQ(bayLockupHelp(QStringLiteral("COPY 2")), QStringLiteral("Copy 2 — click or drop a drive"));

    // offsetOfW is the band's left edge as a fraction of the lockup's width.
    struct Glinted {
        double phase, offsetOfW;
    };
    // The band rests at -0.65 of the width until phase 0.24, crosses, and rests at 1.15 from 0.64
    // on. Halfway, at 0.44, it stands at -0.65 + 0.5 * 1.8 = 0.25, so x is 50 for a width of 200.
    for (const Glinted& g : {Glinted{0.1, -0.65}, Glinted{0.24, -0.65}, Glinted{0.44, 0.25}, Glinted{0.64, 1.15}, Glinted{0.9, 1.15}})
        EXPECT_NEAR(Glint::band(200, Glint::progress(g.phase)).x, g.offsetOfW * 200, 1e-9) << g.phase;
    // The band's width is not a fixed share of the lockup: 40 of 100, but 70 of 200.
    EXPECT_DOUBLE_EQ(Glint::band(100, 0).width, 40);
    EXPECT_DOUBLE_EQ(Glint::band(200, 0).width, 70);
    // The phase repeats every 3.6, so a thousand whole turns drop out and 0.9 / 3.6 = 0.25
    // remains.
    EXPECT_NEAR(Glint::phase(3.6 * 1000 + 0.9), 0.25, 1e-9);
}

TEST(MediaInfoRequestTest, FirstSelectedClipOffTheDeckThreadAndStaleAnswersDropped)
{
    // Both queues hold their work until the test runs it. They and the recording vectors are
    // declared before the request, so they outlive it and its callbacks.
    ManualMainQueue main;
    HeldBackground background;
    std::vector<MediaInfoAnswer> answers;
    QStringList probed;
    std::vector<MediaInfoRequest::ShouldStop> stops;
    MediaInfoRequest request(main, background,
                             [&](const QString& path, const MediaInfoRequest::ShouldStop& stop) {
                                 probed << path;
                                 // Keeping each stop check lets the test ask later whether that
                                 // particular probe has been told to give up.
                                 stops.push_back(stop);
                                 return std::vector<InfoSection>{{QStringLiteral("FILE"), {}},
                                                                 {QStringLiteral("VIDEO"), {{"Codec", "PRORES"}}}};
                             },
                             [&](const MediaInfoAnswer& a) { answers.push_back(a); });
    const MediaClip noFile = clipAt({}, QStringLiteral("A.MOV")), b = clipAt(QStringLiteral("/card/B.MOV")),
                    c = clipAt(QStringLiteral("/card/C.MOV"));
    // The order of this list, not the selection set, decides which selected clip counts as first.
    const std::vector<MediaClip> list{noFile, b, c};

    struct Row {
        const char* what;
        QSet<QUuid> selected;
        bool asked;
    };
    // In the second case noFile comes first in the list, so the request is refused; it does not
    // move on to c, which does have a file.
    for (const Row& r : {Row{"nothing selected", {}, false}, Row{"first selected has no file", {noFile.id, c.id}, false}}) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(request.request(list, r.selected, false), r.asked);
        EXPECT_TRUE(background.tasks.empty());
    }
    // During a run nothing is read; the window says why.
    EXPECT_TRUE(request.request(list, {c.id}, true));
    EXPECT_TRUE(background.tasks.empty());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].note, MediaInfoRequest::runningNote);
    answers.clear();

    // Two requests in a row: the first one's answer is stale.
    EXPECT_TRUE(request.request(list, {c.id, b.id}, false));
    EXPECT_TRUE(request.busy());
    ASSERT_EQ(background.tasks.size(), 1u);
    background.tasks[0](); // read, its answer not yet back on the deck's thread
    EXPECT_FALSE(stops[0]());
    // The answer for B is already waiting on the main queue at this point, so stopping the probe
    // alone would not be enough; the stale answer has to be dropped on delivery too.
    EXPECT_TRUE(request.request(list, {c.id}, false));
    EXPECT_TRUE(stops[0]()) << "the older probe is told to stop";
    ASSERT_EQ(background.tasks.size(), 2u);
    EXPECT_TRUE(answers.empty()); // nothing is read on the deck's thread
    background.tasks[1]();
    EXPECT_EQ(probed, (QStringList{"/card/B.MOV", "/card/C.MOV"}));
    EXPECT_FALSE(stops[1]());
    // Both answers are now due, and only the one for the latest request gets through.
    main.drain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].path, QStringLiteral("/card/C.MOV"));
    ASSERT_EQ(answers[0].sections.size(), 2u);
    EXPECT_EQ(answers[0].sections[1].rows.at(0).second, QStringLiteral("PRORES"));
    EXPECT_TRUE(answers[0].note.isEmpty());
    EXPECT_FALSE(request.busy());

    // A cancel drops the answer under way.
    answers.clear();
    request.request(list, {b.id}, false);
    request.cancel();
    // This task was queued before the cancel. It checks for the stop before probing, which is why
    // the list of probed paths stays at two.
    background.tasks[2]();
    main.drain();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(probed.size(), 2) << "a probe stopped before it starts never runs";
}

TEST(MediaInfoRequestTest, AFileWithoutMediaFactsKeepsItsOwnAndSaysSo)
{
    ManualMainQueue main;
    // Real threads and the real probe this time, in place of the held queue and the recording
    // lambda.
    ThreadBackground background;
    std::vector<MediaInfoAnswer> answers;
    MediaInfoRequest request(main, background, MediaInfoRequest::clipfolioFacts(),
                             [&](const MediaInfoAnswer& a) { answers.push_back(a); });
    request.load(QStringLiteral("/no/such/file.txt"), false);
    // Joining comes before draining: otherwise the queue could be emptied before the worker has
    // posted its answer.
    background.joinAll();
    main.drain();
    ASSERT_EQ(answers.size(), 1u);
    // The path does not exist, yet an answer still comes, with the FILE section alone and a note
    // in place of the media facts.
    ASSERT_EQ(answers[0].sections.size(), 1u);
    EXPECT_EQ(answers[0].sections[0].title, QStringLiteral("FILE"));
    EXPECT_EQ(answers[0].note, MediaInfoRequest::unreadableNote);
}
