// A rewrapped movie published straight into a drive's delivery folder is, in
// the job that delivers it, both the source and that drive's output. Marked
// as proven in place, that output is read back against the movie's recorded
// hash and never written; the other drives get a copy as usual.

#include "CopyFixtures.h"

#include "copy/JobRun.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::testing;

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

const EngineFileResult* resultFor(const std::vector<EngineFileResult>& results, const QUuid& file, const QUuid& dest)
{
    for (const EngineFileResult& r : results)
        if (r.fileID == file && r.destinationID == dest)
            return &r;
    return nullptr;
}

// Two drives; on drive 1 a movie already at its delivery path, planned as
// its own source there and onto drive 2, with the hash its rewrap recorded.
struct MovieScene {
    Scene s{2};
    QByteArray movie = randomBytes(300000, 7);
    PlannedFile file;

    MovieScene()
    {
        s.addFile("CLIPS/B.MOV", 1000, 3); // an ordinary card file beside it
        file.id = QUuid::createUuid();
        file.original = QStringLiteral("CLIPS/A.MP4");
        file.savedAs = QStringLiteral("A.mov");
        file.sizeBytes = movie.size();
        file.role = FileRole::video;
        for (const EngineDestination& d : s.dests)
            file.outputs[d.id] = *d.volumeURL + QStringLiteral("/Card/CLIPS/A.mov");
        file.sourceURL = file.outputs[s.dests[0].id];
        writeFile(*file.sourceURL, movie);
    }

    CopyJob job(const QString& recordedHash, bool marked) const
    {
        std::vector<PlannedFile> files = s.files;
        files.push_back(file);
        CopyJob job(files, s.dests, false);
        job.rewraps[file.id] = RewrapLineage{{QStringLiteral("CLIPS/A.MP4")}, {QString()}, recordedHash, {1}, "checked"};
        if (marked)
            job.provenInPlace[file.id] = {s.dests[0].id};
        return job;
    }
    QString hash() const { return XXH64::hex(XXH64::of(movie.constData(), size_t(movie.size()))); }
};

JobResult runWhole(const CopyJob& job)
{
    auto stream = LocalCopyEngine::create(options())->run(job);
    const auto events = collect(stream);
    const JobResult* done = finishedOf(events);
    return done ? *done : JobResult{};
}

std::vector<EngineFileResult> run(const CopyJob& job)
{
    return runWhole(job).files;
}

} // namespace

TEST(ProvenInPlaceTest, TheMovieIsProvenWhereItLiesAndCopiedToTheOtherDrive)
{
    MovieScene m;
    const ino_t before = inodeOf(*m.file.sourceURL);
    const JobResult whole = runWhole(m.job(m.hash(), true));
    EXPECT_TRUE(whole.isClean()) << "every drive holds every planned file, the movie on drive 1 included";
    const auto& results = whole.files;

    const EngineFileResult* one = resultFor(results, m.file.id, m.s.dests[0].id);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->status, FileStatus::verified);
    EXPECT_TRUE(one->alreadyPresent);
    EXPECT_EQ(one->hash, m.hash());
    const EngineFileResult* two = resultFor(results, m.file.id, m.s.dests[1].id);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->status, FileStatus::verified);
    EXPECT_FALSE(two->alreadyPresent);
    EXPECT_EQ(readFile(m.file.outputs.at(m.s.dests[1].id)), m.movie);

    // The movie on drive 1 is the very file it was, and alone in its folder
    // beside the card file.
    EXPECT_EQ(inodeOf(*m.file.sourceURL), before);
    EXPECT_EQ(readFile(*m.file.sourceURL), m.movie);
    EXPECT_EQ(QDir(*m.s.dests[0].volumeURL + "/Card/CLIPS").entryList(QDir::Files | QDir::Hidden),
              QStringList({"A.mov", "B.MOV"}));
    EXPECT_TRUE(temporariesUnder(m.s.dir.path()).isEmpty());
}

TEST(ProvenInPlaceTest, AMovieThatNoLongerMatchesItsRecordIsFlaggedAndNeverWritten)
{
    MovieScene m;
    QByteArray changed = m.movie;
    changed[1000] = char(changed[1000] ^ 0x5A);
    writeFile(*m.file.sourceURL, changed);
    const auto results = run(m.job(m.hash(), true));

    for (const EngineDestination& d : m.s.dests) {
        const EngineFileResult* r = resultFor(results, m.file.id, d.id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->status, FileStatus::flagged);
        EXPECT_EQ(r->reason, RunWords::rewrapMismatch);
    }
    EXPECT_EQ(readFile(*m.file.sourceURL), changed);
    EXPECT_FALSE(QFileInfo::exists(m.file.outputs.at(m.s.dests[1].id)));
    // The card file beside it is delivered as usual.
    EXPECT_EQ(resultFor(results, m.s.files[0].id, m.s.dests[0].id)->status, FileStatus::verified);
}

TEST(ProvenInPlaceTest, WithoutARecordedHashOnlyTheMovieOnItsOwnDriveIsLeftUnproven)
{
    // Unmarked, a file that is its own output without a recorded hash makes
    // the engine refuse the whole run; marked, only that one output cannot
    // be proven, and every other copy is made.
    MovieScene m;
    const auto refused = run(m.job(QString(), false));
    ASSERT_FALSE(refused.empty());
    for (const EngineFileResult& r : refused)
        EXPECT_EQ(r.reason, RunWords::ownSource);

    const auto results = run(m.job(QString(), true));
    EXPECT_EQ(resultFor(results, m.file.id, m.s.dests[0].id)->status, FileStatus::flagged);
    EXPECT_EQ(resultFor(results, m.file.id, m.s.dests[1].id)->status, FileStatus::verified);
    for (const EngineDestination& d : m.s.dests)
        EXPECT_EQ(resultFor(results, m.s.files[0].id, d.id)->status, FileStatus::verified);
    EXPECT_EQ(readFile(*m.file.sourceURL), m.movie);
}
