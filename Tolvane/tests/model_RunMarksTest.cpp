// The run's verified count and the well's marks are kept up to date as
// results land rather than read from every file at each refresh: at every
// step they must say exactly what a reading of every file says.
#include "RunFakes.h"
#include "app/run/RunSession.h"
#include "app/well/RunMarks.h"
#include "app/well/TakeRows.h"

#include <QDir>

#include <gtest/gtest.h>

#include <random>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// Every file read: the verified files not flagged.
qint64 countedWhole(const RunSession& run)
{
    qint64 n = 0;
    for (const QUuid& id : run.verifiedFileIDs.get())
        n += run.flaggedFileIDs.get().count(id) ? 0 : 1;
    return n;
}

struct Marks {
    QSet<QUuid> verified, flagged;
    QSet<QString> verifiedPaths, flaggedPaths;
    bool operator==(const Marks&) const = default;
};

// The panels' reading of every file: every clip at a file's path as the card
// spells it, verified and flagged apart; drop rows by tidied path.
Marks everyClipWhole(const RunSession& run, const SourceCard& card)
{
    Marks m;
    QSet<QString> verifiedAt, flaggedAt;
    for (const auto& [id, file] : run.fileByID.get()) {
        if (!file.sourceURL)
            continue;
        const bool flagged = run.flaggedFileIDs.get().count(id) > 0;
        const bool verified = run.verifiedFileIDs.get().count(id) > 0;
        if (verified)
            verifiedAt.insert(*file.sourceURL);
        if (flagged)
            flaggedAt.insert(*file.sourceURL);
        if (flagged)
            m.flaggedPaths.insert(QDir::cleanPath(*file.sourceURL));
        else if (verified)
            m.verifiedPaths.insert(QDir::cleanPath(*file.sourceURL));
    }
    for (const auto* list : {&card.clips, &card.imageClips, &card.audioClips})
        for (const MediaClip& clip : *list) {
            if (clip.sourceURL && verifiedAt.contains(*clip.sourceURL))
                m.verified.insert(clip.id);
            if (clip.sourceURL && flaggedAt.contains(*clip.sourceURL))
                m.flagged.insert(clip.id);
        }
    return m;
}

// The deck's reading of every file: the first clip at each tidied path.
Marks firstClipWhole(const RunSession& run, const SourceCard& card)
{
    QHash<QString, QUuid> clipAt;
    for (const auto* list : {&card.clips, &card.audioClips, &card.imageClips})
        for (const MediaClip& clip : *list)
            if (clip.sourceURL && !clipAt.contains(QDir::cleanPath(*clip.sourceURL)))
                clipAt.insert(QDir::cleanPath(*clip.sourceURL), clip.id);
    Marks m;
    for (const auto& [id, file] : run.fileByID.get()) {
        if (!file.sourceURL)
            continue;
        const QString path = QDir::cleanPath(*file.sourceURL);
        const auto clip = clipAt.constFind(path);
        if (run.flaggedFileIDs.get().count(id)) {
            m.flaggedPaths.insert(path);
            if (clip != clipAt.cend())
                m.flagged.insert(*clip);
        } else if (run.verifiedFileIDs.get().count(id)) {
            m.verifiedPaths.insert(path);
            if (clip != clipAt.cend())
                m.verified.insert(*clip);
        }
    }
    return m;
}

Marks shown(const well::RunMarks& marks)
{
    return {marks.verifiedClips(), marks.flaggedClips(), marks.verifiedPaths(), marks.flaggedPaths()};
}

// A card of stills and a clip, a job to two drives: two files share a clip's
// path (a still and its sidecar planned from one source), one path is spelled
// untidily, one file has no source path.
struct MarkedRun {
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run{time, held};
    SourceCard card;
    std::vector<QUuid> files;
    std::vector<QUuid> drives{QUuid::createUuid(), QUuid::createUuid()};

    MarkedRun()
    {
        CopyJob job;
        for (const QUuid& d : drives)
            job.destinations.emplace_back(d, DestinationRole{1}, QStringLiteral("SHUTTLE"), QStringLiteral("/media/x"),
                                          DriveIdentity{});
        auto plan = [&](std::optional<QString> path) {
            PlannedFile f;
            f.id = QUuid::createUuid();
            f.sourceURL = path;
            f.sizeBytes = 10;
            job.files.push_back(f);
            files.push_back(f.id);
        };
        for (int i = 0; i < 12; ++i) {
            const QString path = QStringLiteral("/card/DCIM/IMG_%1.JPG").arg(i);
            MediaClip clip;
            clip.sourceURL = path;
            clip.name = path.section(u'/', -1);
            (i == 0 ? card.clips : card.imageClips).push_back(clip);
            plan(i == 3 ? QStringLiteral("/card/DCIM/./IMG_3.JPG") : path);
        }
        plan(QStringLiteral("/card/DCIM/IMG_5.JPG")); // a second file at a clip's path
        plan(std::nullopt);
        // The same path listed twice on the card: only the first is the deck's.
        MediaClip again;
        again.sourceURL = QStringLiteral("/card/DCIM/IMG_7.JPG");
        card.audioClips.push_back(again);
        run.setJob(job);
    }

    void land(size_t file, size_t drive, bool ok)
    {
        const EngineFileResult r = EngineFileResult::plain(files[file], drives[drive],
                                                           ok ? FileStatus::verified : FileStatus::flagged,
                                                           ok ? QString() : QStringLiteral("Checksum mismatch"), 1);
        run.recordResult(r);
        run.applyFileResult(r);
    }
};

} // namespace

TEST(RunMarks, VerifiedCountAndMarksFollowEveryResultAsIfEveryFileWereRead)
{
    MarkedRun r;
    // What an observer of the verified set reads while it is being told.
    std::vector<std::pair<qint64, qint64>> toldCounts;
    r.run.verifiedFileIDs.observe([&] { toldCounts.emplace_back(r.run.verifiedCount(), countedWhole(r.run)); });

    well::RunMarks everyClip(well::RunMarks::ClipRule::everyClipAtPath);
    well::RunMarks firstClip(well::RunMarks::ClipRule::firstClipAtPath);
    std::mt19937 dice(39);
    std::vector<std::pair<size_t, size_t>> landings;
    for (size_t f = 0; f < r.files.size(); ++f)
        for (size_t d = 0; d < r.drives.size(); ++d)
            landings.emplace_back(f, d);
    std::shuffle(landings.begin(), landings.end(), dice);
    // A few files flagged on one drive, some of them after both drives
    // verified them (a later read-back that failed).
    for (size_t f : {1u, 5u, 9u})
        landings.emplace_back(f, 0);
    int step = 0;
    for (const auto& [file, drive] : landings) {
        const bool ok = step < int(r.files.size() * r.drives.size()) ? !(file == 2 && drive == 1) : false;
        r.land(file, drive, ok);
        ++step;
        SCOPED_TRACE(step);
        EXPECT_EQ(r.run.verifiedCount(), countedWhole(r.run));
        everyClip.update(r.run, r.card, false);
        firstClip.update(r.run, r.card, false);
        EXPECT_TRUE(shown(everyClip) == everyClipWhole(r.run, r.card));
        EXPECT_TRUE(shown(firstClip) == firstClipWhole(r.run, r.card));
    }
    // Twelve clip files and the second file at a clip's path: three flagged
    // after landing, one that never verified on the second drive.
    EXPECT_EQ(r.run.verifiedCount(), 14 - 4);
    // IMG_5 holds a flagged file and a verified one: it is both.
    EXPECT_EQ(shown(firstClip).verifiedPaths.size(), 12 - 3);
    EXPECT_TRUE(shown(firstClip).flaggedPaths.contains(QStringLiteral("/card/DCIM/IMG_5.JPG")));
    for (const auto& [live, whole] : toldCounts)
        EXPECT_EQ(live, whole);

    // The sets replaced from outside the results: read whole once, then
    // followed again.
    r.run.flaggedFileIDs.set({});
    EXPECT_EQ(r.run.verifiedCount(), 13);
    everyClip.update(r.run, r.card, false);
    EXPECT_TRUE(shown(everyClip) == everyClipWhole(r.run, r.card));
    r.run.startOver(RunSession::Scope::launch);
    EXPECT_EQ(r.run.verifiedCount(), 0);
    firstClip.update(r.run, r.card, false);
    EXPECT_TRUE(shown(firstClip) == Marks{});
    r.land(4, 0, true);
    r.land(4, 1, true);
    EXPECT_EQ(r.run.verifiedCount(), 1);
    firstClip.update(r.run, r.card, false);
    EXPECT_TRUE(shown(firstClip) == firstClipWhole(r.run, r.card));
    EXPECT_EQ(shown(firstClip).verified.size(), 1);
}

TEST(RunMarks, AnotherCardOrPlanIsReadWhole)
{
    MarkedRun r;
    well::RunMarks marks(well::RunMarks::ClipRule::firstClipAtPath);
    r.land(0, 0, true);
    r.land(0, 1, true);
    EXPECT_TRUE(marks.update(r.run, r.card, false));
    EXPECT_EQ(marks.verifiedClips().size(), 1);
    EXPECT_FALSE(marks.update(r.run, r.card, false)); // nothing landed: nothing moves

    // Another card with the same paths: its own clips carry the marks.
    SourceCard other = r.card;
    other.id = QUuid::createUuid();
    for (MediaClip& clip : other.clips)
        clip.id = QUuid::createUuid();
    EXPECT_TRUE(marks.update(r.run, other, false));
    EXPECT_TRUE(shown(marks) == firstClipWhole(r.run, other));

    // A new plan of the same card: its files are not the ones verified.
    CopyJob replanned = *r.run.job();
    for (PlannedFile& file : replanned.files)
        file.id = QUuid::createUuid();
    r.run.setJob(replanned);
    EXPECT_TRUE(marks.update(r.run, other, false));
    EXPECT_TRUE(shown(marks) == Marks{});
}

// The takes' rows while UNWRAP rewraps a card of one take in two chapters
// and one single take: the chaptered take stands on its first chapter's
// clip, marked and named by its movie (planned under that chapter, read from
// where it was made); a take the rewrap refused keeps its chapters' rows; a
// card's clip no take holds keeps its row; nothing without UNWRAP or a
// rewrap, nor for another card's takes.
TEST(TakeRows, EachTakeIsOneRowMarkedAndNamedByItsMovie)
{
    fakes::VirtualTime time;
    fakes::HeldBackground held;
    RunSession run{time, held};
    SourceCard card(QStringLiteral("GOPRO"), {}, SourceShape::card);
    card.rootURL = QStringLiteral("/card");
    for (const char* name : {"GX010001.MP4", "GX020001.MP4", "GX010002.MP4", "GX010009.MP4"}) {
        MediaClip clip;
        clip.name = QString::fromLatin1(name);
        clip.sourceURL = QStringLiteral("/card/DCIM/100GOPRO/") + clip.name;
        card.clips.push_back(clip);
    }
    well::JoinedTakes joined;
    joined.cardID = card.id;
    for (const char* name : {"GX010001 · 2 parts joined", "GX010002"}) {
        MediaClip take;
        take.name = QString::fromUtf8(name);
        joined.takes.push_back(take);
    }
    joined.parts = {{*card.clips[0].sourceURL, *card.clips[1].sourceURL}, {*card.clips[2].sourceURL}};

    // Before GO: one row per take, the clip no take holds after them.
    well::TakeRows rows = well::takeRows(joined, card, run, true, {});
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.rows[0].name, QStringLiteral("GX010001 · 2 parts joined"));
    EXPECT_EQ(rows.rows[0].id, card.clips[0].id);
    EXPECT_EQ(rows.rows[1].id, card.clips[2].id);
    EXPECT_EQ(rows.rows[2], card.clips[3]);
    EXPECT_TRUE(well::takeRows(joined, card, run, false, {}).rows.empty());
    well::JoinedTakes other = joined;
    other.cardID = QUuid::createUuid();
    EXPECT_TRUE(well::takeRows(other, card, run, true, {}).rows.empty());

    // The rewritten job: the movie under the first chapter's plan, the single
    // take as it is.
    const QUuid drive = QUuid::createUuid();
    CopyJob job;
    job.destinations.emplace_back(drive, DestinationRole{1}, QStringLiteral("SHUTTLE"), QStringLiteral("/media/x"),
                                  DriveIdentity{});
    PlannedFile movie;
    movie.id = QUuid::createUuid();
    movie.original = QStringLiteral("DCIM/100GOPRO/GX010001.MP4");
    movie.savedAs = QStringLiteral("A001.mov");
    movie.sourceURL = QStringLiteral("/media/x/.rewrap/A001.mov");
    PlannedFile single;
    single.id = QUuid::createUuid();
    single.original = QStringLiteral("DCIM/100GOPRO/GX010002.MP4");
    single.savedAs = QStringLiteral("A003.MP4");
    single.sourceURL = card.clips[2].sourceURL;
    job.files = {movie, single};
    job.rewraps[movie.id] = RewrapLineage{};
    run.setJob(job);
    const auto land = [&](const QUuid& file, FileStatus status) {
        const EngineFileResult r = EngineFileResult::plain(file, drive, status, QString(), 1);
        run.recordResult(r);
        run.applyFileResult(r);
    };
    // UNWRAP switched off after the run: the rewrapped takes are still rows.
    rows = well::takeRows(joined, card, run, false, {});
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.names.value(card.clips[0].id), QStringLiteral("A001.mov"));
    EXPECT_EQ(rows.movies, QSet<QUuid>{movie.id});
    EXPECT_TRUE(rows.verified.isEmpty());
    land(movie.id, FileStatus::verified);
    EXPECT_EQ(well::takeRows(joined, card, run, true, {}).verified, QSet<QUuid>{card.clips[0].id});
    land(movie.id, FileStatus::flagged);
    rows = well::takeRows(joined, card, run, true, {});
    EXPECT_EQ(rows.flagged, QSet<QUuid>{card.clips[0].id});
    EXPECT_TRUE(rows.verified.isEmpty());

    // The chaptered take refused: its chapters' rows, as they went out.
    rows = well::takeRows(joined, card, run, true, {card.clips[0].id, card.clips[1].id});
    ASSERT_EQ(rows.rows.size(), 4u);
    EXPECT_EQ(rows.rows[0], card.clips[0]);
    EXPECT_EQ(rows.rows[1], card.clips[1]);
    EXPECT_EQ(rows.rows[2].name, QStringLiteral("GX010002"));
}
