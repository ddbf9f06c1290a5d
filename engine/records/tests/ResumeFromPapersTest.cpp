#include "SeatedDestination.h"
#include "records/ResumeFromPapers.h"

#include "RecordsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

using namespace tolvane;
using ManifestWriter::InterruptedOnDrive;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Drives A, B and AB as folders beside each other, a card of five clips and
// a fresh plan to A and B in a new folder ("Day 2"), while an interrupted
// run of the same card left its papers in "Day 1/A001" on A.
class ResumeTest : public tolvane::testing::RecordsFixture {
protected:
    void SetUp() override
    {
        RecordsFixture::SetUp();
        media = dir.path() + QStringLiteral("/media");
        for (const char* name : {"A", "B", "AB"})
            QDir().mkpath(media + QLatin1Char('/') + QLatin1String(name));
        for (int i = 1; i <= 5; ++i)
            card.insert(QStringLiteral("CLIP/C000%1.MXF").arg(i), 10 * i);
        a = destination("A", 1);
        b = destination("B", 2);
        job = plan({a, b});
    }

    EngineDestination destination(const QString& drive, qint64 lane)
    {
        return fixtures::seatedDestination(DestinationRole{lane}, drive, media + QLatin1Char('/') + drive);
    }

    CopyJob plan(const std::vector<EngineDestination>& destinations)
    {
        CopyJob j;
        j.destinations = destinations;
        j.cardFolderSuffix = QStringLiteral(" · 2");
        for (int i = 1; i <= 5; ++i) {
            PlannedFile f;
            f.id = QUuid::createUuid();
            f.original = QStringLiteral("CLIP/C000%1.MXF").arg(i);
            f.savedAs = QStringLiteral("C000%1.MXF").arg(i);
            f.sizeBytes = 10 * i;
            for (const EngineDestination& d : destinations)
                f.outputs[d.id] = *d.volumeURL + QStringLiteral("/Day 2/A001 · 2/") + f.original;
            j.files.push_back(f);
        }
        for (const EngineDestination& d : destinations)
            j.folders[d.id] = {*d.volumeURL + QStringLiteral("/Day 2/A001 · 2"), *d.volumeURL + QStringLiteral("/Day 2/A001 · 2/CLIP")};
        return j;
    }

    // The live manifest of the interrupted run under folder (relative to
    // the drive), naming the given clips; the first `delivered` of them are
    // verified and lie on the drive with the card's size.
    QString interrupted(const QString& drive, const QString& folder, int named, int delivered, qint64 sizeOffset = 0)
    {
        const QString root = media + QLatin1Char('/') + drive + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
        QString text = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\nLIVE — x\n\nCard      A001 · Camera\n\n"
                                      "ORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n");
        for (int i = 1; i <= named; ++i) {
            const QString clip = QStringLiteral("CLIP/C000%1.MXF").arg(i);
            text += clip + QStringLiteral(" → ") + clip + QStringLiteral(" · 1 KB · ")
                    + (i <= delivered ? QStringLiteral("✓ verified") : QStringLiteral("copying")) + QLatin1Char('\n');
            if (i <= delivered)
                writeBytes(root + QLatin1Char('/') + clip, QByteArray(10 * i + sizeOffset, 'x'));
        }
        const QString manifest = root + QStringLiteral("/Tolvane Manifest.txt");
        writeBytes(manifest, text.toUtf8());
        return manifest;
    }

    InterruptedOnDrive found(const QString& drive)
    {
        const auto papers = ManifestWriter::findInterrupted(media + QLatin1Char('/') + drive, card, QStringLiteral("A001"));
        EXPECT_TRUE(papers) << drive.toStdString();
        return papers.value_or(InterruptedOnDrive{});
    }

    QString lane(const QString& drive) const { return media + QLatin1Char('/') + drive; }

    QString media;
    QHash<QString, qint64> card;
    EngineDestination a = fixtures::seatedDestination(DestinationRole{1}, {}, {}); // seated in SetUp
    EngineDestination b = a;
    CopyJob job;
};

} // namespace

TEST_F(ResumeTest, ThreeOfFiveDeliveredFinishInTheStoppedRunsFolders)
{
    interrupted("A", "Day 1/A001", 5, 3);
    const InterruptedOnDrive papers = found("A");
    EXPECT_EQ(papers.present, 3);
    EXPECT_FALSE(ResumeFromPapers::mismatch(job, papers));

    const auto rebuilt = ResumeFromPapers::rebuild(job, papers, lane("A"));
    EXPECT_FALSE(rebuilt.refusal);
    EXPECT_EQ(rebuilt.taken, 5);
    for (const PlannedFile& f : rebuilt.job.files) {
        EXPECT_EQ(f.outputs.at(a.id), lane("A") + QStringLiteral("/Day 1/A001/") + f.original);
        // B took no part in the stopped run; its files land at the same place.
        EXPECT_EQ(f.outputs.at(b.id), lane("B") + QStringLiteral("/Day 1/A001/") + f.original);
    }
    EXPECT_EQ(rebuilt.job.folders.at(a.id),
              (std::vector<QString>{lane("A") + QStringLiteral("/Day 1/A001"), lane("A") + QStringLiteral("/Day 1/A001/CLIP")}));
    EXPECT_EQ(rebuilt.job.folders.at(b.id),
              (std::vector<QString>{lane("B") + QStringLiteral("/Day 1/A001"), lane("B") + QStringLiteral("/Day 1/A001/CLIP")}));
    EXPECT_EQ(rebuilt.job.cardFolderSuffix, QString());
    EXPECT_EQ(rebuilt.job.destinations, job.destinations);
    EXPECT_EQ(ResumeFromPapers::journalLine(QStringLiteral("A"), rebuilt, papers.present),
              QStringLiteral("RESUME · the stopped job on A finishes the way it started — 5 of 5 files take the paths its "
                             "papers name (3 already proven there)"));
}

TEST_F(ResumeTest, AllFiveDelivered)
{
    interrupted("A", "Day 1/A001", 5, 5);
    const InterruptedOnDrive papers = found("A");
    EXPECT_EQ(papers.present, 5);
    const auto rebuilt = ResumeFromPapers::rebuild(job, papers, lane("A"));
    EXPECT_EQ(rebuilt.taken, 5);
    EXPECT_EQ(rebuilt.job.files[4].outputs.at(a.id), lane("A") + QStringLiteral("/Day 1/A001/CLIP/C0005.MXF"));
}

TEST_F(ResumeTest, PapersOfAnotherFileSetOrAnotherCardAreRefused)
{
    // The stopped run planned three clips; this card holds five.
    interrupted("A", "Day 1/A001", 3, 3);
    auto rebuilt = ResumeFromPapers::rebuild(job, found("A"), lane("A"));
    EXPECT_EQ(rebuilt.taken, 0);
    ASSERT_TRUE(rebuilt.refusal);
    EXPECT_EQ(rebuilt.job.files, job.files);
    EXPECT_EQ(rebuilt.job.folders, job.folders);
    EXPECT_EQ(rebuilt.job.cardFolderSuffix, job.cardFolderSuffix);

    // Same names, but the copies on the drive are another card's clips.
    QDir(media + QStringLiteral("/A/Day 1")).removeRecursively();
    interrupted("A", "Day 1/A001", 5, 2);
    QFile::resize(media + QStringLiteral("/A/Day 1/A001/CLIP/C0002.MXF"), 21);
    const InterruptedOnDrive papers = found("A");
    EXPECT_TRUE(ResumeFromPapers::mismatch(job, papers));
    rebuilt = ResumeFromPapers::rebuild(job, papers, lane("A"));
    EXPECT_EQ(rebuilt.taken, 0);
    const QStringList lines = journalLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("RESUME · A's papers are not this card's run: the papers on the drive list other "
                                       "files than this card holds (3 named, 5 on the card) — an ordinary run"));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("the copy of CLIP/C0002.MXF on the drive is not this card's file (21 bytes, "
                                                 "the card's is 20)")));
}

TEST_F(ResumeTest, ALaneThatOnlySharesAPrefixIsAnotherDrive)
{
    interrupted("AB", "Day 1/A001", 5, 3);
    const InterruptedOnDrive papers = found("AB");
    for (const QString& where : {lane("A"), lane("AB"), media})
        EXPECT_EQ(ResumeFromPapers::rebuild(job, papers, where).taken, 0) << where.toStdString();
    EXPECT_TRUE(journalLines().isEmpty());

    CopyJob rewrapping = job;
    rewrapping.rewraps[job.files[0].id] = RewrapLineage{};
    EXPECT_EQ(ResumeFromPapers::rebuild(rewrapping, found("AB"), lane("AB")).taken, 0);
    EXPECT_EQ(ResumeFromPapers::rebuild(job, InterruptedOnDrive{}, lane("A")).taken, 0);
}

TEST_F(ResumeTest, PapersAtTheDrivesRootGiveEveryDriveItsRoot)
{
    interrupted("A", QString(), 5, 1);
    const auto rebuilt = ResumeFromPapers::rebuild(job, found("A"), lane("A"));
    EXPECT_EQ(rebuilt.taken, 5);
    EXPECT_EQ(rebuilt.job.files[0].outputs.at(b.id), lane("B") + QStringLiteral("/CLIP/C0001.MXF"));
    EXPECT_EQ(rebuilt.job.folders.at(b.id), (std::vector<QString>{lane("B"), lane("B") + QStringLiteral("/CLIP")}));
}

TEST_F(ResumeTest, TwoDestinationsOnOneVolumeNeverShareAFolder)
{
    const EngineDestination a2 = destination("A", 3);
    CopyJob twoOnA = plan({a, a2, b});
    // The fresh plan keeps the two copies on A apart.
    for (PlannedFile& f : twoOnA.files)
        f.outputs[a2.id] = lane("A") + QStringLiteral("/Backup/A001/") + f.original;
    interrupted("A", "Day 1/A001", 5, 3);
    const auto rebuilt = ResumeFromPapers::rebuild(twoOnA, found("A"), lane("A"));
    EXPECT_EQ(rebuilt.taken, 5);
    for (size_t i = 0; i < rebuilt.job.files.size(); ++i) {
        const PlannedFile& f = rebuilt.job.files[i];
        EXPECT_EQ(f.outputs.at(a.id), lane("A") + QStringLiteral("/Day 1/A001/") + f.original);
        EXPECT_EQ(f.outputs.at(a2.id), twoOnA.files[i].outputs.at(a2.id));
        EXPECT_NE(f.outputs.at(a.id), f.outputs.at(a2.id));
    }
    EXPECT_EQ(rebuilt.job.folders.at(a2.id), twoOnA.folders.at(a2.id));
    EXPECT_TRUE(journalLines().contains(QStringLiteral(
        "RESUME · A shares its volume with A — its copy goes to its own planned folder, not the stopped job's")));
}

TEST_F(ResumeTest, NoLinkLeadsARetargetedCopyOffItsDrive)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(lane("B") + QStringLiteral("/Day 1")).constData()), 0);
    interrupted("A", "Day 1/A001", 5, 3);
    const auto rebuilt = ResumeFromPapers::rebuild(job, found("A"), lane("A"));
    EXPECT_EQ(rebuilt.taken, 0);
    ASSERT_TRUE(rebuilt.refusal);
    EXPECT_TRUE(rebuilt.refusal->contains(QStringLiteral("leads through a link outside its folder")));
    EXPECT_EQ(rebuilt.job.files, job.files);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // A link that stays on its drive is only another way to a folder there.
    ::unlink(QFile::encodeName(lane("B") + QStringLiteral("/Day 1")).constData());
    QDir().mkpath(lane("B") + QStringLiteral("/Elsewhere on B"));
    ASSERT_EQ(::symlink("Elsewhere on B", QFile::encodeName(lane("B") + QStringLiteral("/Day 1")).constData()), 0);
    EXPECT_EQ(ResumeFromPapers::rebuild(job, found("A"), lane("A")).taken, 5);
}

TEST(ResumeFromPapersPaths, SafeDeliveredPaths)
{
    const struct {
        const char* path;
        bool safe;
    } cases[] = {{"CLIP/C0001.MXF", true}, {"a//b", true},  {"", false},      {"/abs", false},
                 {"../escape", false},     {"a/./b", false}, {"a/..", false}, {"//", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ResumeFromPapers::isSafeDeliveredPath(QString::fromUtf8(c.path)), c.safe) << c.path;
}
