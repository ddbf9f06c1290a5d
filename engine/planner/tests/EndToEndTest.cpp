/*
 * Builds media cards in a temporary directory, plans their offload with planRoot, runs each plan
 * through a LocalCopyEngine and compares what lands on the drives with the card by xxHash64. The
 * fixture supplies three destination volumes, plain folders inside that same directory, which stay
 * filled until a test empties them. Order matters, because a plan depends on what the drives
 * already hold: the tests empty or fill the drives first, then plan, run and check. The source
 * files must still exist at the check, which hashes them again.
 */
#include "PlannerSupport.h"

#include "CardFixtures.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/XXH64.h"

#include <QDirIterator>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::Card;
using plannertest::Mode;
using plannertest::modes;

// Runs while the binary's globals are initialised, ahead of the tests, so QStandardPaths answers
// with Qt's test locations instead of the user's own folders.
const bool testPaths = [] {
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

// xxHash64 of a whole file read through QFile, apart from the engine's own
// reading path.
std::optional<QString> hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    XXH64::Streaming hash;
    while (!f.atEnd()) {
        const QByteArray block = f.read(4 << 20);
        // An empty block with an error set is a failed read, not the end of the file. Giving up
        // here keeps the hash of a partly read file from passing as the hash of the whole.
        if (block.isEmpty() && f.error() != QFileDevice::NoError)
            return std::nullopt;
        hash.update(block.constData(), block.size());
    }
    return XXH64::hex(hash.digest());
}

// Each builder receives the card's root and a scratch directory. Only CLUTTER uses the second, for
// a folder that lies outside the card.
const Card cards[] = {
    {"XDCAM", [](const QString& root, const QString&) { return fixtures::buildXdcamCard(root, 3); }},
    {"STILLS", [](const QString& root, const QString&) { return fixtures::buildStillsCard(root, 3); }},
    {"SOUND", [](const QString& root, const QString&) { return fixtures::buildSoundCard(root); }},
    {"CLUTTER",
     [](const QString& root, const QString& scratch) { return fixtures::buildClutterCard(root, scratch + "/outside"); }},
};


// GoogleTest makes a new fixture for each test, so tests share no drives, settings or model.
// Within one test the drives keep their contents from run to run, which the second-pass checks
// rely on.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("engine.json")));
        for (int lane = 1; lane <= 3; ++lane) {
            const QString volume = dir.filePath(QStringLiteral("drives/SHUTTLE %1").arg(lane));
            QDir().mkpath(volume);
            drives.push_back(plannertest::destination(volume, lane));
        }
    }

    // Creates a new engine for every call and drains its events until the finished one, dropping
    // the rest. A copy reported as already present therefore can't come from the memory of an
    // earlier engine object.
    JobResult run(const CopyJob& job)
    {
        CopyEngineOptions options;
        options.pipelinedVerify = false;
        options.concurrentFanout = true;
        // A borrowed pointer: the fixture owns the settings and outlives the local engine.
        options.defaults = settings.get();
        // Pauses of 0, 1 and 2 milliseconds keep retries from slowing the suite.
        options.retryPauses = {std::chrono::microseconds(0), std::chrono::microseconds(1000),
                               std::chrono::microseconds(2000)};
        auto engine = LocalCopyEngine::create(options);
        auto stream = engine->run(job);
        while (auto event = stream.next()) {
            if (auto finished = std::get_if<CopyEvents::Finished>(&*event))
                return finished->result;
        }
        // ASSERT macros need a void function, so this records the failure and hands back a default
        // result.
        ADD_FAILURE() << "the run ended without its finished event";
        return {};
    }

    // Every planned copy is on every drive and hashes like the card.
    void expectDelivered(const CopyJob& job, const JobResult& result, bool alreadyPresent)
    {
        EXPECT_TRUE(result.isClean());
        const auto byKey = result.resultsByKey();
        for (const PlannedFile& file : job.files) {
            const auto source = hashOf(*file.sourceURL);
            // A failed ASSERT leaves only this helper. The calling test carries on, already marked
            // as failed.
            ASSERT_TRUE(source) << file.original.toStdString();
            for (const EngineDestination& drive : drives) {
                // Results are keyed by file and drive together, so one planned file needs three
                // entries here.
                const auto found = byKey.find(EngineFileResult::key(file.id, drive.id));
                ASSERT_NE(found, byKey.end()) << file.original.toStdString();
                EXPECT_EQ(found->second.status, FileStatus::verified) << found->second.reason.toStdString();
                EXPECT_EQ(found->second.alreadyPresent, alreadyPresent) << file.original.toStdString();
                EXPECT_EQ(found->second.hash, *source);
                // Reads the copy back from the drive, independently of the hash the engine
                // reported. An unreadable copy gives no value and so fails against the source
                // hash, which is known to be set.
                EXPECT_EQ(hashOf(file.outputs.at(drive.id)), source) << file.outputs.at(drive.id).toStdString();
            }
        }
    }

    // Declared first and so destroyed last: the settings file and the drives lie inside it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> settings;
    std::vector<EngineDestination> drives;
    plannertest::ModelHolder model;
    plannertest::JournalCapture journal;
};

TEST_F(EndToEnd, EveryCardEveryModeCopiesVerifiesAndComesBackPresent)
{
    if (!fixtures::haveMediaTools())
        GTEST_SKIP() << "ffmpeg and exiv2 are needed to build the cards";
    for (const Card& card : cards) {
        const QString root = dir.filePath(QStringLiteral("cards/%1").arg(QString::fromUtf8(card.name)));
        ASSERT_TRUE(card.build(root, dir.path())) << card.name;
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(card.name) + " " + mode.name);
            for (const EngineDestination& drive : drives) {
                // Copies left by the previous mode or card would spoil the expectation that
                // nothing is present yet and that the card folder needs no number.
                QDir(*drive.volumeURL).removeRecursively();
                QDir().mkpath(*drive.volumeURL);
            }
            const CopyJob job = planRoot(root, drives, *model, mode.mode, mode.images, true, true);
            ASSERT_FALSE(job.files.empty());
            ASSERT_TRUE(job.census);
            EXPECT_TRUE(job.censusReconciles());
            EXPECT_EQ(job.cardFolderSuffix, QString());
            expectDelivered(job, run(job), false);

            // The same card again: nothing moves, every copy is already there.
            const CopyJob again = planRoot(root, drives, *model, mode.mode, mode.images, true, true);
            // The drives now hold this very card, and it must be recognised as the same one: a
            // number here would send a second full set of copies to a new folder.
            EXPECT_EQ(again.cardFolderSuffix, QString());
            // Guards the indexing below, which walks both file lists in step.
            ASSERT_EQ(again.files.size(), job.files.size());
            for (size_t i = 0; i < job.files.size(); ++i)
                EXPECT_EQ(again.files[i].outputs, job.files[i].outputs);
            expectDelivered(again, run(again), true);
        }
    }
}

TEST_F(EndToEnd, ADriveHoldingAnotherCardGetsTheNumberedCardFolder)
{
    if (!fixtures::haveMediaTools())
        GTEST_SKIP() << "ffmpeg and exiv2 are needed to build the cards";
    // Two cards of one camera model: same names, same sizes, other clips.
    const QString first = dir.filePath(QStringLiteral("cards/first/CARD"));
    // Both roots end in CARD, so the folder name can't tell the two cards apart.
    const QString second = dir.filePath(QStringLiteral("cards/second/CARD"));
    ASSERT_TRUE(fixtures::buildXdcamCard(first, 2));
    ASSERT_TRUE(fixtures::buildXdcamCard(second, 2));
    // The second card was shot a day later.
    QDirIterator it(second, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ASSERT_TRUE(plannertest::setModified(path, QFileInfo(path).lastModified().addDays(1)));
    }

    for (const OffloadMode mode : {OffloadMode::mirror, OffloadMode::organize}) {
        for (const EngineDestination& drive : drives) {
            QDir(*drive.volumeURL).removeRecursively();
            QDir().mkpath(*drive.volumeURL);
        }
        const CopyJob firstJob = planRoot(first, drives, *model, mode, ImageHandling::together, true, true);
        expectDelivered(firstJob, run(firstJob), false);

        // Has to be planned after the first run, since the number comes from finding the first
        // card on the drives.
        const CopyJob secondJob = planRoot(second, drives, *model, mode, ImageHandling::together, true, true);
        EXPECT_EQ(secondJob.cardFolderSuffix, QStringLiteral(" · 2"));
        expectDelivered(secondJob, run(secondJob), false);
        // The first card's copies are untouched.
        for (const PlannedFile& file : firstJob.files) {
            for (const EngineDestination& drive : drives)
                EXPECT_EQ(hashOf(file.outputs.at(drive.id)), hashOf(*file.sourceURL));
        }
    }
}

// A card of a few GB: set TOLVANE_OFFLOAD_TEST_BYTES (for example 3000000000)
// to run it; by default a smaller card keeps the suite quick.
TEST_F(EndToEnd, LargeCardToThreeDrives)
{
    qint64 total = 96LL << 20;
    // Text that isn't a number converts to 0 and is raised to the minimum of 1 MiB. With
    // 3000000000, each of the four clips gets 750000000 bytes.
    if (const char* wanted = std::getenv("TOLVANE_OFFLOAD_TEST_BYTES"))
        total = std::max<qint64>(QByteArray(wanted).toLongLong(), 1 << 20);
    const QString root = dir.filePath(QStringLiteral("cards/BIG"));
    const qint64 clips = 4;
    for (qint64 i = 0; i < clips; ++i) {
        QFile f(root + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i + 1, 4, 10, QChar(u'0')));
        QDir().mkpath(QFileInfo(f).absolutePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(8 << 20, '\0');
        // A different non-zero seed per clip gives each its own contents, the same on every run.
        // Zero would never leave zero under the shifts and XORs below.
        quint64 x = 0x9E3779B97F4A7C15ULL * quint64(i + 1);
        for (qint64 written = 0; written < total / clips;) {
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                memcpy(block.data() + k, &x, 8);
            }
            // Trims the last block to the clip's size. The default 96 MiB makes 24 MiB per clip,
            // exactly three blocks; a clip of 750000000 bytes takes 89 full blocks and one of
            // 3413888 bytes.
            const qint64 n = std::min<qint64>(block.size(), total / clips - written);
            ASSERT_EQ(f.write(block.constData(), n), n);
            written += n;
        }
    }
    const CopyJob job = planRoot(root, drives, *model, OffloadMode::organize, ImageHandling::together, true, true);
    ASSERT_EQ(qint64(job.files.size()), clips);
    expectDelivered(job, run(job), false);
}

} // namespace
} // namespace tolvane
