/*
 * Checks how the well lists a card's clips, selects among them, sizes its size column and opens
 * the preview. The listing tests fill one WellInputs, call listClips, change an input and call
 * again, so each result depends on the changes made above it. The selection, column and preview
 * tests instead drive one object through a sequence of user actions and compare its state after
 * each step. Clips come from small builders with regular names and sizes, so expected rows can be
 * worked out by hand.
 */
#include "Fakes.h"
#include "app/well/SizeColumn.h"
#include "app/well/WellListing.h"
#include "foundation/UserDefaults.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::well;

namespace {
// With withFile false the clip has a name and a size but no sourceURL, the case in which nothing
// can be previewed.
MediaClip clip(const QString& name, double gb, bool withFile = true)
{
    MediaClip c;
    c.name = name;
    c.sizeGB = gb;
    if (withFile)
        c.sourceURL = QStringLiteral("/media/crew/A001/") + name;
    return c;
}

SourceCard cardOf(int clips)
{
    SourceCard card;
    card.name = QStringLiteral("A001");
    // Names are padded to four digits (C0001.MOV, C0002.MOV), so the order of creation is also the
    // name order for the card sizes used here. Sizes cycle from 1 to 7 GB.
    for (int i = 0; i < clips; ++i)
        card.clips.push_back(clip(QStringLiteral("C%1.MOV").arg(i + 1, 4, 10, QLatin1Char('0')), 1.0 + i % 7));
    return card;
}

// The remainder lines expect US grouping, as in "1,001". Destruction returns to the system locale,
// not to an earlier default.
struct LocaleGuard {
    LocaleGuard() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::system()); }
};
} // namespace

TEST(WellListingTest, AHugeCardListsAThousandRowsAndSaysTheRest)
{
    LocaleGuard english;
    struct Row {
        int clips;
        bool allVerified;
        int listed;
        QString more;
    };
    // Up to 2000 clips are listed in full. One more cuts the list to 1000 rows, not to 2000, so
    // 2001 clips leave 1,001 for the closing line.
    const Row rows[] = {
        {2000, false, 2000, {}},
        {2001, false, 1000, QStringLiteral("+ 1,001 more clips — all loaded, just not listed")},
        {2500, false, 1000, QStringLiteral("+ 1,500 more clips — all loaded, just not listed")},
        {2500, true, 1000, QStringLiteral("+ 1,500 more clips — all copied + verified, just not listed")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.clips);
        const SourceCard card = cardOf(r.clips);
        WellInputs in;
        // The inputs hold a pointer to the card, so the card must outlive them, and later edits to
        // it show in the next listing.
        in.card = &card;
        if (r.allVerified)
            for (const auto& c : card.clips)
                in.verifiedIDs.insert(c.id);
        const ClipListing list = listClips(in);
        EXPECT_EQ(list.rows.size(), size_t(r.clips)) << "every row is loaded";
        EXPECT_EQ(list.listedCount, r.listed);
        EXPECT_EQ(list.moreLine, r.more);
        // The preview list covers the rows that are loaded but not listed, too.
        EXPECT_EQ(list.previewFiles.size(), r.clips);
    }
    // One row short of all verified still says loaded.
    const SourceCard card = cardOf(2500);
    WellInputs in;
    in.card = &card;
    // Starting at 1 leaves the first clip unverified, which alone is enough to change the wording
    // for the whole rest.
    for (size_t i = 1; i < card.clips.size(); ++i)
        in.verifiedIDs.insert(card.clips[i].id);
    EXPECT_TRUE(listClips(in).moreLine.endsWith(QStringLiteral("all loaded, just not listed")));
}

TEST(WellListingTest, ActiveRowBannerAndGroups)
{
    SourceCard card = cardOf(4);
    WellInputs in;
    in.card = &card;
    in.activeHighlight = true;
    in.verifiedIDs = {card.clips[0].id};
    in.flaggedIDs = {card.clips[1].id};
    in.reportFiled = true;
    auto list = listClips(in);
    // Row 0 is verified and row 1 is flagged, so the first row with neither mark, row 2, is the
    // active one.
    EXPECT_EQ(list.activeIndex, 2);
    EXPECT_EQ(list.banner, QStringLiteral("1 FLAGGED — DETAILS IN THE SAVED REPORT"));
    // No report filed yet (or ever, for a stopped run): nothing to send the user to.
    in.reportFiled = false;
    EXPECT_EQ(listClips(in).banner, QStringLiteral("1 FLAGGED"));
    in.reportFiled = true;
    EXPECT_FALSE(list.groupHeaders) << "only video: no headers";
    in.qcLine = QStringLiteral("CLIP CHECK · 2 NOTES");
    EXPECT_FALSE(listClips(in).bannerIsClipCheck) << "flagged rows win over the clip check";
    // Clearing the flags lets the clip check text take over the banner; the report stays filed and
    // no longer matters.
    in.flaggedIDs.clear();
    list = listClips(in);
    EXPECT_TRUE(list.bannerIsClipCheck);
    EXPECT_EQ(list.banner, *in.qcLine);
    in.activeHighlight = false;
    EXPECT_FALSE(listClips(in).activeIndex);
    in.activeHighlight = true;
    for (const auto& c : card.clips)
        in.verifiedIDs.insert(c.id);
    EXPECT_FALSE(listClips(in).activeIndex) << "all done: no active row";

    // Photos are assigned before audio, but the groups still come out as video, audio, photos.
    // Seven rows (4 + 1 + 2) carry three headers, one at the start of each group.
    card.imageClips = {clip("P1.JPG", 0.01), clip("P2.JPG", 0.01)};
    card.audioClips = {clip("S1.WAV", 0.1)};
    list = listClips(in);
    ASSERT_EQ(list.rows.size(), 7u);
    EXPECT_TRUE(list.groupHeaders);
    QStringList headers;
    for (const auto& r : list.rows)
        if (r.groupHeader)
            headers << r.group;
    EXPECT_EQ(headers, (QStringList{"VIDEO", "AUDIO", "PHOTOS"}));
}

TEST(WellListingTest, SortingAndItsMemoryPerSource)
{
    SourceCard card;
    // The names mix case and digit counts on purpose: C1, c2, C10 is the expected order, so case
    // is ignored and numbers compare by value. Plain text order would put C10 ahead of c2.
    card.clips = {clip("C10.MOV", 3), clip("c2.MOV", 1), clip("C1.MOV", 2)};
    card.audioClips = {clip("Z.WAV", 9), clip("A.WAV", 0.5)};
    ClipSorter sorter;
    WellInputs in;
    in.card = &card;
    in.sorter = &sorter;
    // Lists afresh on each call, so it sees whatever the sorter and the inputs hold at that
    // moment.
    auto names = [&] {
        QStringList n;
        for (const auto& r : listClips(in).rows)
            n << r.clip.name;
        return n;
    };
    EXPECT_EQ(names(), (QStringList{"C1.MOV", "c2.MOV", "C10.MOV", "Z.WAV", "A.WAV"})) << "audio never sorted";
    sorter.sortBy(SortKey::size);
    EXPECT_EQ(names(), (QStringList{"c2.MOV", "C1.MOV", "C10.MOV", "Z.WAV", "A.WAV"}));
    // The same key again reverses the direction; choosing a different key, as with name below,
    // starts ascending again.
    sorter.sortBy(SortKey::size);
    EXPECT_FALSE(sorter.ascending());
    EXPECT_EQ(names(), (QStringList{"C10.MOV", "C1.MOV", "c2.MOV", "Z.WAV", "A.WAV"}));
    sorter.sortBy(SortKey::name);
    EXPECT_TRUE(sorter.ascending());
    EXPECT_EQ(names().first(), QStringLiteral("C1.MOV"));

    // Another drop of a folder with the same count and the same first and
    // last files must still list its own files, not the remembered order.
    SourceCard second = card;
    second.id = QUuid::createUuid();
    second.clips = {card.clips[0], clip("NEW.MOV", 1), card.clips[2]};
    in.card = &second;
    EXPECT_TRUE(names().contains(QStringLiteral("NEW.MOV"))) << "the memory is keyed by the source too";

    std::vector<MediaClip> takes = {clip("T2", 1), clip("T1", 1)};
    // Takes replace the video rows and skip the sorter, which is still set to name; audio follows
    // them as before.
    in.takeRows = &takes;
    EXPECT_EQ(names(), (QStringList{"T2", "T1", "Z.WAV", "A.WAV"})) << "takes are listed as they stand";
}

TEST(WellSelectionTest, ClicksShiftRangesAndKeys)
{
    const SourceCard card = cardOf(6);
    WellInputs in;
    in.card = &card;
    const auto rows = listClips(in).rows;
    // Each callback writes into its own record, so the test can check not just the selection but
    // also how often and with what it was reported.
    std::vector<int> counts;
    std::vector<std::optional<QString>> hovers;
    int focus = 0;
    WellSelection sel({[&](int n) { counts.push_back(n); },
                       [&](const std::optional<MediaClip>& c) { hovers.push_back(c ? std::optional(c->name) : std::nullopt); },
                       [&] { ++focus; }});
    // Turns row numbers into the set of clip ids at those rows, which keeps the expectations
    // short.
    auto ids = [&](std::initializer_list<int> at) {
        QSet<QUuid> s;
        for (int i : at)
            s.insert(rows[size_t(i)].clip.id);
        return s;
    };

    sel.shiftClick(rows[2].clip, rows); // nothing to start from: a plain click
    EXPECT_EQ(sel.selected(), ids({2}));
    // The range runs from the anchor, row 2, to the clicked row. The next shift click replaces
    // this range instead of adding to it.
    sel.shiftClick(rows[4].clip, rows);
    EXPECT_EQ(sel.selected(), ids({2, 3, 4}));
    sel.shiftClick(rows[0].clip, rows); // the anchor stays: the far end moves
    EXPECT_EQ(sel.selected(), ids({0, 1, 2}));
    EXPECT_EQ(sel.anchor(), rows[2].clip.id);
    // Unlike a shift click, this adds or removes one row and leaves the others alone.
    sel.commandClick(rows[5].clip);
    EXPECT_EQ(sel.selected(), ids({0, 1, 2, 5}));
    sel.commandClick(rows[1].clip);
    EXPECT_EQ(sel.selected(), ids({0, 2, 5}));
    EXPECT_EQ(sel.anchor(), rows[1].clip.id) << "the anchor moves even to a removed row";
    // One report per click so far: {2} is 1, rows 2 to 4 are 3, rows 0 to 2 are 3, adding row 5
    // makes 4, and removing row 1 makes 3.
    EXPECT_EQ(counts, (std::vector<int>{1, 3, 3, 4, 3}));
    EXPECT_EQ(hovers.size(), 1u) << "only the plain click names a hovered clip";

    sel.doubleClick(rows[2].clip);
    EXPECT_EQ(sel.selected(), ids({0, 2, 5})) << "a double click inside the selection keeps it";
    EXPECT_EQ(sel.quickLookToggle(), 1);
    // The first click replaces the three selected rows with row 3 alone, which sets up the second.
    sel.plainClick(rows[3].clip);
    sel.plainClick(rows[3].clip); // the only selected row again: deselects
    EXPECT_TRUE(sel.selected().isEmpty());
    EXPECT_EQ(counts.back(), 0);
    EXPECT_EQ(hovers.back(), std::nullopt);
    EXPECT_FALSE(sel.spaceKey({QStringLiteral("/x")})) << "nothing selected: the key passes on";

    // With nothing selected a step down lands on the first row. Stepping up from there stays put
    // and still returns true, so the key counts as handled.
    EXPECT_TRUE(sel.step(+1, rows));
    EXPECT_EQ(sel.selected(), ids({0}));
    EXPECT_TRUE(sel.step(-1, rows));
    EXPECT_EQ(sel.selected(), ids({0}));
    sel.plainClick(rows[5].clip);
    EXPECT_TRUE(sel.step(+1, rows));
    EXPECT_EQ(sel.selected(), ids({5})) << "held at the last row";
    EXPECT_TRUE(sel.spaceKey({QStringLiteral("/x")}));
    // A row is selected, but there is no file to preview; below, stepping fails only because there
    // are no rows.
    EXPECT_FALSE(sel.spaceKey({}));
    EXPECT_FALSE(sel.step(+1, {}));

    MediaClip noFile = clip("NOFILE", 1, false);
    // Earlier steps may have moved the counter, so the comparison is with its value just before
    // the click.
    const int before = sel.quickLookToggle();
    sel.doubleClick(noFile);
    EXPECT_EQ(sel.quickLookToggle(), before) << "no file, no preview";
}

TEST(WellListingTest, PreviewListFollowsTheSelection)
{
    SourceCard card = cardOf(5);
    // Leaves rows 0, 2, 3 and 4 with a file, so clip 3 sits at place 2 of the preview list.
    card.clips[1].sourceURL.reset();
    WellInputs in;
    in.card = &card;
    auto list = listClips(in);
    EXPECT_EQ(list.previewFiles.size(), 4);
    in.selectedIDs = {card.clips[3].id};
    list = listClips(in);
    EXPECT_EQ(list.previewIndex, 2) << "its place among the rows that have a file";
    in.selectedIDs = {card.clips[1].id};
    // A selected clip without a file has no place in the list, and the index falls back to 0.
    EXPECT_EQ(listClips(in).previewIndex, 0);
    in.selectedIDs = {card.clips[4].id, card.clips[0].id};
    list = listClips(in);
    // Clip 4 is named first in the selection, yet the list keeps row order.
    EXPECT_EQ(list.previewFiles, (QStringList{*card.clips[0].sourceURL, *card.clips[4].sourceURL}));
    EXPECT_EQ(list.previewIndex, 0);
}

TEST(WellListingTest, FacesAndTheFollowThrottle)
{
    // The text must begin with SCANNING in capitals; other case or a leading space gives the
    // lockup.
    EXPECT_EQ(wellFace(false, QStringLiteral("SCANNING A001…")), WellFace::scanning);
    EXPECT_EQ(wellFace(false, QStringLiteral("Scanning")), WellFace::lockup);
    EXPECT_EQ(wellFace(false, QStringLiteral(" SCANNING")), WellFace::lockup);
    // A seated source outranks the scanning text. The drop groups then need the next two flags
    // true and the last one false.
    EXPECT_EQ(wellFace(true, QStringLiteral("SCANNING")), WellFace::clipList);
    EXPECT_EQ(wellFace(true, {}, true, true, false), WellFace::dropGroups);
    EXPECT_EQ(wellFace(true, {}, true, true, true), WellFace::clipList);
    EXPECT_EQ(wellFace(true, {}, true, false, false), WellFace::clipList);

    fakes::VirtualTime time;
    ActiveRowFollow follow(time);
    EXPECT_FALSE(follow.shouldFollow(true));
    EXPECT_TRUE(follow.shouldFollow(false));
    time.advance(200);
    EXPECT_FALSE(follow.shouldFollow(false)) << "too soon: dropped, not deferred";
    // This makes 260 since the last accepted follow. The refused call at 200 did not restart the
    // wait, or only 60 would have passed here.
    time.advance(60);
    EXPECT_TRUE(follow.shouldFollow(false));
}

TEST(SizeColumnTest, DragsClampsAndPersists)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("d.json");
    {
        // The inner block ends the first settings object before a second one opens the same file,
        // which stands in for a restart.
        UserDefaults d(file);
        SizeColumn size(d);
        EXPECT_EQ(size.width(), 62);
        size.dragged(-10);
        // Dragging left widens the column: 62 + 30 = 92. The first move of 10 is not added,
        // because each value is measured from the start of the drag.
        size.dragged(-30); // the translation from where the drag began
        EXPECT_EQ(size.width(), 92);
        size.dragEnded();
        // The new drag starts from 92; 92 + 200 = 292 is held at the upper limit of 200.
        size.dragged(-200);
        EXPECT_EQ(size.width(), 200);
        size.dragEnded();
        // No dragEnded follows, so this move is not stored and the next block still finds 200.
        size.dragged(-20);
    }
    {
        UserDefaults d(file);
        SizeColumn size(d);
        EXPECT_EQ(size.width(), 200) << "kept across launches";
        // 200 - 500 would be negative, so the width stops at its lower limit, which equals the
        // default.
        size.dragged(500);
        EXPECT_EQ(size.width(), 62);
        size.dragEnded();
        d.set(SizeColumn::key, 900.0);
        EXPECT_EQ(size.width(), 200) << "shown clamped";
        EXPECT_EQ(d.doubleValue(SizeColumn::key), 900.0) << "not rewritten until the user drags";
        // Unlike the clamped display above, a reset does write to the settings.
        size.reset();
        EXPECT_EQ(d.doubleValue(SizeColumn::key), 62.0);
    }
}

#include "app/well/PreviewBridge.h"

TEST(PreviewBridgeTest, TheToggleOpensAndClosesAndANewBridgeWaits)
{
    using A = PreviewBridge::Action;
    // The bridge remembers the last counter value it saw and acts on a change, so it starts from
    // the current one.
    PreviewBridge bridge(3); // made while the counter already stood at 3
    const QStringList files{"/c/A.JPG", "/c/B.JPG"};
    struct Step {
        QStringList files;
        int index, toggle;
        bool open;
        A action;
        std::optional<int> shown;
    };
    // The steps share one bridge and must stay in this order. With the counter at 3, value 4 opens
    // and 5 closes, since the panel is open by then. Index 5 in a list of two is held at 1. Value
    // 6 arrives with no files and is consumed, so the same 6 with files does nothing.
    const Step steps[] = {
        {files, 0, 3, false, A::none, 0},   // creation never opens
        {files, 1, 4, false, A::open, 1},
        {files, 5, 4, true, A::none, 1},    // held to the list
        {files, 0, 5, true, A::close, 0},
        {{}, 0, 6, false, A::none, std::nullopt}, // used up without effect
        {files, 0, 6, false, A::none, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.toggle);
        EXPECT_EQ(bridge.update(s.files, s.index, s.toggle, s.open), s.action);
        EXPECT_EQ(bridge.shownIndex(), s.shown);
    }
    // Down and up move by one file; a key without a step gives an empty answer, not 0.
    EXPECT_EQ(previewStepForKey(Qt::Key_Down), 1);
    EXPECT_EQ(previewStepForKey(Qt::Key_Up), -1);
    EXPECT_EQ(previewStepForKey(Qt::Key_Left), std::nullopt);
}
