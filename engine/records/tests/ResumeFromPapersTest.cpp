#include "SeatedDestination.h"
#include "records/ResumeFromPapers.h"

#include "RecordsTestSupport.h"
#include "naming/RenamerModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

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

namespace {

// The stopped run's live manifest as this system writes it: its names, the
// moment its job began, and each clip delivered renamed as "B00n.MXF" in
// "Day 1/B" on A.
QString writtenAsStopped(const QString& drive, const QString& folder, const QString& started)
{
    const QString root = drive + QLatin1Char('/') + folder;
    QString text = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\nSTOPPED — x\n\nCard      A001 · Camera\n"
                                  "Names     reel B · dated 2025-03-13 · client \"Northwind\" · project \"Harbor\"\n"
                                  "Started   ")
                   + started + QStringLiteral("\n\nORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n");
    for (int i = 1; i <= 5; ++i) {
        text += QStringLiteral("CLIP/C000%1.MXF → B/B00%1.MXF · 1 KB · ✓ verified\n").arg(i);
        writeBytes(root + QStringLiteral("/B/B00%1.MXF").arg(i), QByteArray(10 * i, 'x'));
    }
    writeBytes(root + QStringLiteral("/Tolvane Manifest.txt"), text.toUtf8());
    return root;
}

} // namespace

// A job taken up whole files its papers where the stopped run's are, on
// every drive, names each file as its copy is named, and keeps the moment
// the stopped job began; taken up in part (a path the papers name is not
// followed) it keeps the fresh plan's papers folder and its own start.
TEST_F(ResumeTest, AJobTakenUpWholeKeepsTheStoppedRunsPapersFolderNamesAndStart)
{
    const QString stamp = QStringLiteral("2025-03-14 09:00:05 UTC");
    writtenAsStopped(lane("A"), QStringLiteral("Day 1"), stamp);
    job.papersRoot[a.id] = lane("A") + QStringLiteral("/Day 2");
    job.papersRoot[b.id] = lane("B") + QStringLiteral("/Day 2");
    const InterruptedOnDrive papers = found("A");
    EXPECT_EQ(papers.naming, (ManifestWriter::Naming{QStringLiteral("B"), QDate(2025, 3, 13), QStringLiteral("Northwind"),
                                                     QStringLiteral("Harbor")}));
    const auto rebuilt = ResumeFromPapers::rebuild(job, papers, lane("A"));
    ASSERT_EQ(rebuilt.taken, 5);
    EXPECT_EQ(rebuilt.job.papersRoot.at(a.id), lane("A") + QStringLiteral("/Day 1"));
    EXPECT_EQ(rebuilt.job.papersRoot.at(b.id), lane("B") + QStringLiteral("/Day 1"));
    EXPECT_EQ(rebuilt.job.startedStamp, stamp);
    for (size_t i = 0; i < rebuilt.job.files.size(); ++i) {
        const PlannedFile& f = rebuilt.job.files[i];
        EXPECT_EQ(f.savedAs, QStringLiteral("B00%1.MXF").arg(i + 1));
        EXPECT_EQ(f.outputs.at(b.id), lane("B") + QStringLiteral("/Day 1/B/") + f.savedAs);
    }

    // One path the papers name leads off the folder: that file is planned
    // afresh, so the job is not the stopped one whole.
    InterruptedOnDrive partly = papers;
    partly.delivered[QStringLiteral("CLIP/C0005.MXF")] = QStringLiteral("../B005.MXF");
    const auto part = ResumeFromPapers::rebuild(job, partly, lane("A"));
    ASSERT_EQ(part.taken, 4);
    EXPECT_EQ(part.job.papersRoot, job.papersRoot);
    EXPECT_EQ(part.job.startedStamp, QString());
    EXPECT_EQ(part.job.files[0].savedAs, QStringLiteral("B001.MXF"));
    EXPECT_EQ(part.job.files[4].savedAs, job.files[4].savedAs);

    // An edited stamp is no moment: the job is numbered by its own finish.
    writtenAsStopped(lane("A"), QStringLiteral("Day 1"), QStringLiteral("the day before"));
    EXPECT_EQ(ResumeFromPapers::rebuild(job, found("A"), lane("A")).job.startedStamp, QString());
}

// The well shows the names the papers keep only for the card they describe,
// and the deck's naming takes up exactly what the papers tell.
TEST_F(ResumeTest, TheNamesThePapersKeepAndTheNamingThatTakesThemUp)
{
    writtenAsStopped(lane("A"), QStringLiteral("Day 1"), QStringLiteral("2025-03-14 09:00:05 UTC"));
    const InterruptedOnDrive papers = found("A");
    QStringList files;
    for (const PlannedFile& f : job.files)
        files << f.original;
    const QHash<QString, QString> kept = ResumeFromPapers::keptNames(papers, files);
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(kept.value(QStringLiteral("CLIP/C0003.MXF")), QStringLiteral("B003.MXF"));
    // A card that holds another file set is not the run the papers tell of.
    EXPECT_TRUE(ResumeFromPapers::keptNames(papers, files.mid(0, 4)).isEmpty());
    EXPECT_TRUE(ResumeFromPapers::keptNames(papers, files + QStringList{QStringLiteral("CLIP/C0006.MXF")}).isEmpty());

    RenamerEnvironment env;
    env.defaults = defaults.get();
    env.zone = QTimeZone::utc();
    RenamerModel naming(env);
    naming.setAlpha(QStringLiteral("A"));
    naming.setNamingDay(QDate(2025, 3, 14));
    naming.setClient(QStringLiteral("Northwind"));
    naming.setProject(QStringLiteral("Another Day"));
    const ManifestWriter::Naming taken = ResumeFromPapers::takeUpNames(naming, papers.naming);
    EXPECT_EQ(taken, (ManifestWriter::Naming{QStringLiteral("B"), QDate(2025, 3, 13), {}, QStringLiteral("Harbor")}));
    EXPECT_EQ(naming.alpha(), QStringLiteral("B"));
    EXPECT_EQ(naming.namingDay(), QDate(2025, 3, 13));
    EXPECT_EQ(naming.project(), QStringLiteral("Harbor"));
    EXPECT_EQ(ResumeFromPapers::takeUpNames(naming, papers.naming), ManifestWriter::Naming{});
    // What the papers do not tell stays as the naming has it.
    EXPECT_EQ(ResumeFromPapers::takeUpNames(naming, ManifestWriter::Naming{QStringLiteral("c"), {}, {}, {}}),
              (ManifestWriter::Naming{QStringLiteral("c"), {}, {}, {}}));
    EXPECT_EQ(naming.namingDay(), QDate(2025, 3, 13));
    EXPECT_EQ(naming.client(), QStringLiteral("Northwind"));
}
