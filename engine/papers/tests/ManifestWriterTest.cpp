/*
 * Checks the manifests from both ends: what is planned, composed and written for each destination,
 * and what is read back from a drive afterwards. Most tests build a job over two temporary
 * folders, turn it into plans with makePlans, and hand those to compose, write, writeStopped or
 * standingStates. The search tests write manifests by hand, most of them through InterruptedDrive,
 * and ask findInterrupted which run on the drive was left unfinished. States travel in one hash
 * for both drives, keyed by stateKey from a file id and a destination id, so a plan has to pick
 * out the ones of its own drive.
 */
#include "JobFixture.h"
#include "PaperTestSupport.h"

#include "papers/ManifestPlans.h"
#include "papers/ManifestWriter.h"

#include <QTimeZone>

using namespace tolvane;
using namespace tolvane::ManifestWriter;
using papertest::readBytes;
using papertest::writeBytes;

namespace {

// A fixed moment for the plans' start, so that nothing derived from it changes with the clock.
const QDateTime go(QDate(2025, 3, 14), QTime(9, 0, 5), QTimeZone::utc());

// Path on the card and size in bytes. The three cover a large file, a name with ampersand, angle
// brackets, quotes and spaces, and an empty file whose accent is a separate combining character.
// Together they hold 1'250'004'096 bytes, which a test below expects to read as 1.3 GB.
std::vector<std::pair<QString, qint64>> cardFiles()
{
    return {{QStringLiteral("CLIP/C0001.MXF"), 1'250'000'000},
            {QStringLiteral("CLIP/R&D <1> \"x\".MXF"), 4096},
            {QStringLiteral("CLIP/Cafe\u0301.wav"), 0}};
}

} // namespace

TEST(ManifestWriter, ManifestNamesPadAndCommonFolder)
{
    // The name is either bare or followed by one space and digits.
    for (const char* yes : {"Tolvane Manifest.txt", "Tolvane Manifest 2.txt", "Tolvane Manifest 123.txt"})
        EXPECT_TRUE(isManifestName(QString::fromUtf8(yes))) << yes;
    // Case counts in the name and in the extension, and a second space or a missing number is
    // enough to refuse.
    for (const char* no : {"Tolvane Manifest .txt", "Tolvane Manifest x.txt", "Tolvane Manifest  2.txt",
                           "tolvane manifest.txt", "Tolvane Manifest.TXT", "Tolvane Manifest 2.TXT"})
        EXPECT_FALSE(isManifestName(QString::fromUtf8(no))) << no;

    // Labels are filled up to ten columns so the values line up: "Card" gets six spaces, "Copy to"
    // three. A label that already fills the ten gets two spaces, so it never runs into its value.
    EXPECT_EQ(pad(QStringLiteral("Card")).toStdString(), "Card      ");
    EXPECT_EQ(pad(QStringLiteral("Copy to")).toStdString(), "Copy to   ");
    EXPECT_EQ(pad(QStringLiteral("0123456789")).toStdString(), "0123456789  ");

    // No files means no common folder, and files that share only "/" have none either, so the
    // result must be tested before it is used.
    EXPECT_FALSE(commonFolder({}));
    EXPECT_FALSE(commonFolder({QStringLiteral("/a/x.mov"), QStringLiteral("/b/y.mov")}));
    EXPECT_EQ(*commonFolder({QStringLiteral("/Volumes/A/x.mov"), QStringLiteral("/Volumes/B/y.mov")}),
              QStringLiteral("/Volumes"));
    // A single file gives the folder it lies in, not its own path.
    EXPECT_EQ(*commonFolder({QStringLiteral("/media/A/Day 1/c.mov")}), QStringLiteral("/media/A/Day 1"));
    EXPECT_EQ(*commonFolder({QStringLiteral("/m/A/d/1/c.mov"), QStringLiteral("/m/A/d/2/e.mov")}), QStringLiteral("/m/A/d"));

    EXPECT_EQ(deliveredPath(QStringLiteral("/r/A001/x.mov"), QStringLiteral("/r")), QStringLiteral("A001/x.mov"));
    EXPECT_EQ(deliveredPath(QStringLiteral("/other/x.mov"), QStringLiteral("/r")), QStringLiteral("x.mov"));
    // "/rx" starts with the characters of "/r" but is not below it, so the match has to end at a
    // slash. A path outside the root falls back to the bare file name.
    EXPECT_EQ(deliveredPath(QStringLiteral("/rx/x.mov"), QStringLiteral("/r")), QStringLiteral("x.mov"));
}

TEST(ManifestWriter, ManifestTextIsExactAtGoAndWhileLive)
{
    // Stamps are written in local time; a fixed zone makes the text the same on every machine.
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    const auto plans = makePlans(fx.job, QStringLiteral("A001 · 0612"), QStringLiteral("Camera"), QString(),
                                 QStringLiteral("Night Shoot"), true, go);
    // One plan for each destination, drive A's first; the checks by index below rely on that
    // order.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].root, fx.rootA);
    // Nothing lies in the root yet, so the name without a number is free.
    EXPECT_EQ(plans[0].filename, QStringLiteral("Tolvane Manifest.txt"));

    // Paths differ per drive; fix them for the golden.
    Plan plan = plans[0];
    plan.root = QStringLiteral("/drive");
    papertest::expectGolden(QStringLiteral("manifest-go.golden"), compose(plan, {}));
    // The first composition had no states at all, this one has some, so the two goldens show the
    // same plan at the start and in mid run.
    QHash<QString, QString> states;
    states.insert(stateKey(fx.job.files[0].id, fx.destA().id), QStringLiteral("✓ verified"));
    states.insert(stateKey(fx.job.files[1].id, fx.destA().id), QStringLiteral("copying"));
    // The plan is drive A's, so this entry checks that a state kept for drive B does not show up
    // in A's text.
    states.insert(stateKey(fx.job.files[2].id, fx.destB().id), QStringLiteral("✓ verified")); // other drive
    papertest::expectGolden(QStringLiteral("manifest-live.golden"), compose(plan, states));
}

TEST(ManifestWriter, OneDestinationWithoutFilesGetsNoPlan)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    // With its output taken from each file, drive B has nothing to receive and must drop out of
    // the plans instead of getting an empty manifest.
    for (PlannedFile& f : fx.job.files)
        f.outputs.erase(fx.destB().id);
    fx.job.papersRoot.clear(); // the files' common folder serves
    const auto plans = makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), false, go);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].destinationID, fx.destA().id);
    // 1'250'000'000 + 4096 + 0 bytes is 1.25 decimal GB and is rounded up to 1.3; counted in
    // powers of 1024 it would come to 1.2.
    EXPECT_TRUE(plans[0].head.startsWith(QStringLiteral("Source    A001\nFiles     3 · 1.3 GB\n")));
    const QStringList written = write(plans, {});
    // All three files lie in CLIP, so with no papers' root set their common folder is CLIP below
    // rootA, and the manifest lands there and not in rootA itself.
    EXPECT_EQ(written, QStringList{fx.rootA + QStringLiteral("/CLIP/Tolvane Manifest.txt")});
}

TEST(ManifestWriter, ForeignManifestsAreNeverOverwritten)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    const QString first = fx.rootA + QStringLiteral("/Tolvane Manifest.txt");
    // The file pair is the same as in this job but the card is B002. A shared pair alone must not
    // make the manifest ours, as many cards hold a CLIP/C0001.MXF.
    writeBytes(first, "Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      B002\n\nORIGINAL (on the card)  →  x\n"
                      "CLIP/C0001.MXF → CLIP/C0001.MXF · 1.3 GB\n");
    auto plans = makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), true, go);
    EXPECT_EQ(plans[0].filename, QStringLiteral("Tolvane Manifest 2.txt"));
    // A file that merely has the name of a manifest and cannot be parsed is just as foreign, so
    // number 2 is passed over as well and 3 is the next free one.
    writeBytes(fx.rootA + QStringLiteral("/Tolvane Manifest 2.txt"), "not a manifest at all");
    plans = makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), true, go);
    EXPECT_EQ(plans[0].filename, QStringLiteral("Tolvane Manifest 3.txt"));

    // The same card's own manifest sharing a pair is rewritten in place.
    ASSERT_EQ(write(plans, {}).size(), 2u);
    // The source is now called "A001 · Camera" where it was "A001" before. Only the part before
    // the separator tells the card, so both drives must come back to the names they already use
    // and not move on to 4 and 2.
    const auto again = makePlans(fx.job, QStringLiteral("A001 · Camera"), QString(), QString(), QString(), true, go);
    EXPECT_EQ(again[0].filename, QStringLiteral("Tolvane Manifest 3.txt"));
    EXPECT_EQ(again[1].filename, QStringLiteral("Tolvane Manifest.txt"));
    // The other card's manifest still has its text after the write.
    EXPECT_TRUE(readBytes(first).contains("B002"));
}

TEST(ManifestWriter, ParseReadsBackWhatWasWritten)
{
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    const auto plans = makePlans(fx.job, QStringLiteral("A001 · 0612"), QStringLiteral("Camera"), QString(), QString(),
                                 true, go);
    QHash<QString, QString> states;
    states.insert(stateKey(fx.job.files[0].id, fx.destA().id), QStringLiteral("✓ verified"));
    // The states hold dashes and spaces of their own, so reading a line back must not cut the
    // state at them.
    states.insert(stateKey(fx.job.files[1].id, fx.destA().id), QStringLiteral("⚠ not copied — Disk full"));
    states.insert(stateKey(fx.job.files[2].id, fx.destA().id), QStringLiteral("copied — verify pending"));
    const auto parsed = parse(compose(plans[0], states));
    ASSERT_TRUE(parsed);
    // What follows the " · " is dropped: "A001 · 0612" reads back as "A001", the same form that
    // cards are matched by.
    EXPECT_EQ(parsed->sourceName, QStringLiteral("A001"));
    ASSERT_EQ(parsed->entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The quotes, brackets and the combining accent must all survive the trip, since QString
        // compares code unit by code unit and does not treat composed and decomposed letters as
        // equal.
        EXPECT_EQ(parsed->entries[i].original, fx.job.files[i].original);
        EXPECT_EQ(parsed->entries[i].delivered, fx.job.files[i].original); // the card's layout under the root
    }
    // Of these three states only the first is a proof. A copy that still waits for its verify does
    // not count, although its state says "copied".
    EXPECT_TRUE(parsed->entries[0].verified);
    EXPECT_FALSE(parsed->entries[1].verified);
    EXPECT_FALSE(parsed->entries[2].verified);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(parsed->entries[i].state, states.value(stateKey(fx.job.files[i].id, fx.destA().id))) << i;
    // A receipt has a different title and is not taken for a manifest, and neither is an empty
    // text.
    EXPECT_FALSE(parse(QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n")));
    EXPECT_FALSE(parse(QString()));
}

namespace {

// A drive with an interrupted run: the manifest's last rewrite, the copies
// that had verified, and one that was still short when the power went.
struct InterruptedDrive {
    QTemporaryDir drive;
    // What the card holds, by path on the card, with the size in bytes. A delivered copy counts as
    // present only if its size equals the one given here.
    QHash<QString, qint64> card;
    // Full path of the manifest, so tests can compare it with what was found or rewrite it.
    QString manifest;

    InterruptedDrive()
    {
        // Four files only. The manifest below also names C0005 and C0006, which the card does not
        // have.
        card = {{QStringLiteral("CLIP/C0001.MXF"), 10}, {QStringLiteral("CLIP/C0002.MXF"), 20},
                {QStringLiteral("CLIP/C0003.MXF"), 30}, {QStringLiteral("CLIP/C0004.MXF"), 40}};
        const QString root = drive.path() + QStringLiteral("/Day 1/A001");
        manifest = root + QStringLiteral("/Tolvane Manifest.txt");
        // The lines differ in how far they can be believed: C0003 claims to be verified but its
        // copy is cut short, C0004 was never finished, and the last two would lead out of the
        // folder, one by ".." and one by an absolute path. The sizes in the text say 1 KB for each
        // and do not match the card's, so presence cannot be judged from them.
        writeBytes(manifest, QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\nLIVE — x\n\nCard      A001 · Camera\n\n"
                                            "ORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n"
                                            "CLIP/C0001.MXF → CLIP/C0001.MXF · 1 KB · ✓ verified\n"
                                            "CLIP/C0002.MXF → CLIP/C0002.MXF · 1 KB · ✓ verified\n"
                                            "CLIP/C0003.MXF → CLIP/C0003.MXF · 1 KB · ✓ verified\n"
                                            "CLIP/C0004.MXF → CLIP/C0004.MXF · 1 KB · copying\n"
                                            "CLIP/C0005.MXF → ../../escape · 1 KB · ✓ verified\n"
                                            "CLIP/C0006.MXF → /abs · 1 KB\n")
                                 .toUtf8());
        writeBytes(root + QStringLiteral("/CLIP/C0001.MXF"), QByteArray(10, 'a'));
        writeBytes(root + QStringLiteral("/CLIP/C0002.MXF"), QByteArray(20, 'b'));
        // 7 bytes where the card has 30. The line says verified, but the file on the drive
        // decides.
        writeBytes(root + QStringLiteral("/CLIP/C0003.MXF"), QByteArray(7, 'c')); // cut short
    }
};

} // namespace

TEST(ManifestWriter, FindsTheInterruptedRunWithItsDeliveredFiles)
{
    InterruptedDrive fx;
    // The manifest says "A001 · Camera" and the question "A001 · 0612"; they meet on "A001".
    const auto found = findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001 · 0612"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->manifest, fx.manifest);
    // C0001 and C0002 have their full size, 10 + 20 = 30 bytes. C0003 is too short and C0004 has
    // no file at all, so neither adds to the count or to the bytes.
    EXPECT_EQ(found->present, 2);
    EXPECT_EQ(found->presentBytes, 30);
    EXPECT_EQ(found->cardFiles, 4);
    EXPECT_EQ(found->folder(), fx.drive.path() + QStringLiteral("/Day 1/A001"));
    QMap<QString, QString> expected;
    // C0003 and C0004 stay in the map though their copies do not count: it tells where each card
    // file belongs, not what has arrived.
    for (int i = 1; i <= 4; ++i)
        expected.insert(QStringLiteral("CLIP/C000%1.MXF").arg(i), QStringLiteral("CLIP/C000%1.MXF").arg(i));
    EXPECT_EQ(found->delivered, expected); // the unsafe paths are left out

    // An empty card matches no run, even with no card name to narrow the search.
    EXPECT_FALSE(findInterrupted(fx.drive.path(), {}, std::nullopt));
    EXPECT_FALSE(findInterrupted(fx.drive.path(), fx.card, QStringLiteral("B002")));
    // Without a card name the files alone are enough to recognise the run.
    EXPECT_TRUE(findInterrupted(fx.drive.path(), fx.card, std::nullopt));
    // The manifest lies in Day 1/A001, and a depth of 1 ends the search at Day 1.
    EXPECT_FALSE(findInterrupted(fx.drive.path(), fx.card, std::nullopt, 1)); // two levels down
}

// The names a run's copies wear go on its live manifest, so the run is
// taken up under them again: read back, only what is sound is believed, as
// the line is plain text anyone can edit.
TEST(ManifestWriter, TheNamesLineTellsTheRunsNamesAndOnlySoundOnesAreReadBack)
{
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    // The client holds everything that could break the line: the separator, quotes and a
    // backslash. The empty project is told as well and must be written out as an empty pair of
    // quotes.
    const Naming told{QStringLiteral("B"), QDate(2025, 3, 13), QStringLiteral("North · wind \"co\" \\ ltd"), QString()};
    const auto plans = makePlans(fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), *told.client, QString(), true,
                                 go, told);
    ASSERT_EQ(plans.size(), 2u);
    // Inside the quotes a backslash goes before each quote and each backslash, so the client's own
    // " · " does not end its part of the line.
    EXPECT_TRUE(plans[0].head.contains(QStringLiteral(
        "\nNames     reel B · dated 2025-03-13 · client \"North · wind \\\"co\\\" \\\\ ltd\" · project \"\"\n")))
        << plans[0].head.toStdString();
    const auto parsed = parse(compose(plans[0], {}));
    ASSERT_TRUE(parsed);
    // The whole naming must come back equal, so the escapes are undone exactly once.
    EXPECT_EQ(parsed->naming, told);
    EXPECT_EQ(parsed->entries.size(), 3u);
    // A manifest of an earlier version tells none of them.
    EXPECT_EQ(parse(compose(makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), true, go)[0], {}))->naming,
              Naming{});

    // Each part of the line is judged by itself and may come in any order. A reel with a slash or
    // "..", a day that does not exist and a date without leading zeros are dropped; an unknown
    // part is passed over and the reel after it still counts. A quote that never closes takes the
    // rest of the line with it, so reel F is not read, and a client with a tab in it is refused.
    const struct {
        const char* line;
        Naming naming;
    } edited[] = {
        {"reel ../x · dated 2025-02-30", {}},
        {"reel B/C · dated 2025-3-1", {}},
        {"reel ABCD · dated yesterday", {}},
        {"reel C · dated 2025-03-12", {QStringLiteral("C"), QDate(2025, 3, 12), {}, {}}},
        {"project \"Night · Shoot\" · reel D", {QStringLiteral("D"), {}, {}, QStringLiteral("Night · Shoot")}},
        {"something else · reel E", {QStringLiteral("E"), {}, {}, {}}},
        {"client \"unended · reel F", {}},
        {"client \"tab\there\"", {}},
    };
    for (const auto& c : edited) {
        const QString text = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      A001\nNames     ")
                             + QString::fromUtf8(c.line)
                             + QStringLiteral("\n\nORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n");
        const auto read = parse(text);
        // A bad Names line costs only the names; the manifest itself must still parse.
        ASSERT_TRUE(read) << c.line;
        EXPECT_EQ(read->naming, c.naming) << c.line;
    }
}

TEST(ManifestWriter, AStampTellsTheDayItWasWrittenOn)
{
    // The zone may be missing, but date and time must both be real and nothing may follow the
    // zone. Hour 25 spoils the stamp although its date is good, and "UTC and more" is refused as a
    // whole.
    const struct {
        const char* stamp;
        std::optional<QDate> day;
    } cases[] = {
        {"2025-03-14 09:00:05 UTC", QDate(2025, 3, 14)},
        {"2025-03-14 23:59:59 GMT+1", QDate(2025, 3, 14)},
        {"2025-03-14 09:00:05", QDate(2025, 3, 14)},
        {"2025-02-30 09:00:05 UTC", std::nullopt},
        {"2025-03-14 25:00:00 UTC", std::nullopt},
        {"2025-03-14 09:00:05 UTC and more", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stampDay(QString::fromUtf8(c.stamp)), c.day) << c.stamp;
    // What localStamp writes must be a form that stampDay reads.
    EXPECT_EQ(stampDay(localStamp(go)), go.date());
}

// A stopped run's manifest hands its names and the moment its job began to
// whoever takes it up; an edited stamp is no moment.
TEST(ManifestWriter, TheInterruptedRunCarriesItsNamesAndItsStart)
{
    // One real stamp and one that was edited into something else; all other text is the same, so
    // any difference comes from the stamp.
    for (const char* started : {"2025-03-14 09:00:05 UTC", "some day"}) {
        SCOPED_TRACE(started);
        QTemporaryDir drive;
        const QString root = drive.path() + QStringLiteral("/Day 1");
        writeBytes(root + QStringLiteral("/Tolvane Manifest.txt"),
                   (QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\nSTOPPED — x\n\nCard      A001\n"
                                   "Names     reel B · dated 2025-03-13\nStarted   ")
                    + QString::fromUtf8(started)
                    + QStringLiteral("\n\nORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n"
                                     "CLIP/C0001.MXF → B001.MXF · 1 KB · ✓ verified\n"))
                       .toUtf8());
        // The copy goes by another name than on the card. It lies beside the manifest, where the
        // delivered path B001.MXF leads, and has the 10 bytes the card gives for CLIP/C0001.MXF.
        writeBytes(root + QStringLiteral("/B001.MXF"), QByteArray(10, 'a'));
        const auto found = findInterrupted(drive.path(), {{QStringLiteral("CLIP/C0001.MXF"), 10}}, QStringLiteral("A001"));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->naming, (Naming{QStringLiteral("B"), QDate(2025, 3, 13), {}, {}}));
        // A readable stamp is handed on as the text it was. "some day" gives an empty start, while
        // the run and its names are found all the same.
        EXPECT_EQ(found->started, QString::fromUtf8(started).startsWith(u'2') ? QString::fromUtf8(started) : QString());
    }
}

// A run that finished on a drive away when its receipts were written (or
// pulled just after) may leave its live manifest beside the receipt it got
// later: the run is over, and the manifest never reads as a stopped one. A
// receipt of an earlier run, or of another card, does not end this one.
TEST(ManifestWriter, AManifestBesideItsRunsReceiptIsNoStoppedRun)
{
    struct Case {
        const char* what;
        QString card;
        // Compared with the manifest's start at 10:00:00: 10:20 can end that run, 09:59 belongs to
        // one before it.
        QString finished;
        bool sharesAFile;
        // Whether the receipt must end the run, so that the search finds nothing.
        bool finishedRun;
    };
    // The first receipt meets all three conditions: same card, finished after the start, a file in
    // common. Each of the others breaks just one of them, so a row that fails points to the
    // condition that was lost.
    const std::vector<Case> cases = {
        {"its own run's receipt", QStringLiteral("A001 · Camera"), QStringLiteral("2026-03-04 10:20:00 CET"), true, true},
        {"the receipt of a run before it", QStringLiteral("A001"), QStringLiteral("2026-03-04 09:59:00 CET"), true, false},
        {"another card's receipt", QStringLiteral("B002"), QStringLiteral("2026-03-04 10:20:00 CET"), true, false},
        {"a receipt of other files", QStringLiteral("A001"), QStringLiteral("2026-03-04 10:20:00 CET"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterruptedDrive fx;
        QString text = QString::fromUtf8(readBytes(fx.manifest));
        // The fixture's manifest has no start. Without this line there would be nothing to hold
        // the receipt's finish against.
        text.replace(QStringLiteral("Card      A001 · Camera\n"),
                     QStringLiteral("Card      A001 · Camera\nStarted   2026-03-04 10:00:00 CET\n"));
        writeBytes(fx.manifest, text.toUtf8());
        // The run is found before the receipt exists, so if it is gone afterwards the receipt is
        // the cause.
        ASSERT_TRUE(findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001")));
        const QString clip = c.sharesAFile ? QStringLiteral("CLIP/C0001.MXF") : QStringLiteral("CLIP/C0009.MXF");
        // The receipt lies in Reports below the manifest's folder, not right beside the manifest.
        writeBytes(fx.drive.path() + QStringLiteral("/Day 1/A001/Reports/TP-260304-A001 Receipt.txt"),
                   (QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — every file below verified on this "
                                   "drive, byte for byte.\nVerdict   CARD SAFE TO FORMAT\n\nCard      ")
                    + c.card + QStringLiteral("\nFinished  ") + c.finished
                    + QStringLiteral("\n\nORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE  ·  OUTCOME\n") + clip
                    + QStringLiteral(" → ") + clip + QStringLiteral(" · 1 KB · 10 B · ✓ verified · xxh64 0123456789abcdef\n"))
                       .toUtf8());
        EXPECT_EQ(!findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001")).has_value(), c.finishedRun);
    }
    // A run whose papers are still owed to the drive is told by its record.
    InterruptedDrive fx;
    // This drive is fresh and holds no receipt. The callback's true for the manifest's path is
    // enough to leave the run out.
    EXPECT_FALSE(findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001"), 4, 40,
                                 [&](const QString& manifest) { return manifest == fx.manifest; }));
}

TEST(ManifestWriter, TheManifestWithMorePresentFilesWins)
{
    InterruptedDrive fx;
    // A second run of the same card, with its copies right beside the manifest instead of in CLIP.
    const QString other = fx.drive.path() + QStringLiteral("/Day 0/Tolvane Manifest 2.txt");
    writeBytes(other, "Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      A001\n\nORIGINAL (on the card)  →  x\n"
                      "CLIP/C0001.MXF → C0001.MXF · 1 KB · ✓ verified\n"
                      "CLIP/C0002.MXF → C0002.MXF · 1 KB · ✓ verified\n"
                      "CLIP/C0004.MXF → C0004.MXF · 1 KB · ✓ verified\n");
    writeBytes(fx.drive.path() + QStringLiteral("/Day 0/C0001.MXF"), QByteArray(10, 'a'));
    // The card map holds sizes and no contents, so 20 bytes of any value make this copy present.
    writeBytes(fx.drive.path() + QStringLiteral("/Day 0/C0002.MXF"), QByteArray(20, 'a'));
    auto found = findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->manifest, fx.manifest); // 2 and 2: the first found stays
    // With C0004 at its 40 bytes this manifest has three files present against the fixture's two.
    writeBytes(fx.drive.path() + QStringLiteral("/Day 0/C0004.MXF"), QByteArray(40, 'a'));
    found = findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->manifest, other);
    EXPECT_EQ(found->present, 3);
}

TEST(ManifestWriter, TheSearchNeverFollowsLinksOffTheDrive)
{
    InterruptedDrive fx;
    QTemporaryDir elsewhere;
    // Exactly the 40 bytes the card gives for C0004, so size alone would let this file count. Only
    // the link on the way to it speaks against it.
    writeBytes(elsewhere.path() + QStringLiteral("/secret/C0004.MXF"), QByteArray(40, 's'));
    writeBytes(elsewhere.path() + QStringLiteral("/Tolvane Manifest.txt"),
               "Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      A001\n\nORIGINAL (on the card)  →  x\n"
               "CLIP/C0001.MXF → secret/C0004.MXF · 1 KB · ✓ verified\n");
    const QString root = fx.drive.path() + QStringLiteral("/Day 1/A001");
    // The link lies inside the run's own folder, where the search does look. If it could not be
    // made, the checks below would pass without testing anything, hence the ASSERT.
    ASSERT_EQ(::symlink(elsewhere.path().toLocal8Bit().constData(), (root + QStringLiteral("/link")).toLocal8Bit().constData()), 0);
    // A manifest whose delivered path runs through that link does not count it.
    writeBytes(fx.drive.path() + QStringLiteral("/Tolvane Manifest 9.txt"),
               "Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      A001\n\nORIGINAL (on the card)  →  x\n"
               "CLIP/C0004.MXF → Day 1/A001/link/secret/C0004.MXF · 1 KB · ✓ verified\n");
    const auto found = findInterrupted(fx.drive.path(), fx.card, QStringLiteral("A001"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->manifest, fx.manifest);
    EXPECT_EQ(found->present, 2);
}

// A line names a copy by its path below the papers' root, however the root
// is spelled; a copy elsewhere, or the root itself, by its own name.
TEST(ManifestWriter, DeliveredPathTable)
{
    struct Case {
        const char* finalPath;
        const char* root;
        const char* delivered;
    };
    // Extra slashes at the end of the root make no difference. Below the root the folders are
    // kept, as in CLIP/C0001.MXF; outside it they are dropped, so OTHER/CLIP/C0001.MXF gives only
    // C0001.MXF. An empty root has nothing below it and gives the bare name.
    const Case cases[] = {
        {"/media/A/ACME/C0001.MXF", "/media/A/ACME", "C0001.MXF"},
        {"/media/A/ACME/CLIP/C0001.MXF", "/media/A/ACME//", "CLIP/C0001.MXF"},
        {"/media/A/ACME2/C0001.MXF", "/media/A/ACME", "C0001.MXF"},        // a sibling that shares the start
        {"/media/A/OTHER/CLIP/C0001.MXF", "/media/A/ACME", "C0001.MXF"},
        {"/media/A/ACME/", "/media/A/ACME", "ACME"},                        // nothing below the root
        {"/media/A/ACME", "/media/A/ACME", "ACME"},
        {"/C0001.MXF", "/", "C0001.MXF"},                                   // "/" keeps its one slash
        {"//C0001.MXF", "/", "C0001.MXF"},
        {"/C0001.MXF", "", "C0001.MXF"},
        {"/media/a/acme/C0001.MXF", "/media/A/ACME", "C0001.MXF"},         // case counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(deliveredPath(QString::fromUtf8(c.finalPath), QString::fromUtf8(c.root)), QString::fromUtf8(c.delivered))
            << c.finalPath << " below " << c.root;
}

// A stopped job taken up again plans the same lines: what its manifest last
// told of each file stands for the new run's plans, whatever the state, a
// proof only while its copy is on the drive.
TEST(ManifestWriter, StandingStatesCarryWhatTheSameJobsManifestLastTold)
{
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), cardFiles());
    const auto plans = makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), true, go);
    EXPECT_TRUE(standingStates(plans).isEmpty()); // nothing stands yet
    QHash<QString, QString> states;
    // The checksum after the state has to be carried along with it, not just the word "verified".
    states.insert(stateKey(fx.job.files[0].id, fx.destA().id), QStringLiteral("✓ verified · xxh64 0123456789abcdef"));
    states.insert(stateKey(fx.job.files[1].id, fx.destA().id), QStringLiteral("✓ verified"));
    states.insert(stateKey(fx.job.files[2].id, fx.destA().id), QStringLiteral("⚠ Stopped"));
    states.insert(stateKey(fx.job.files[0].id, fx.destB().id), QStringLiteral("copying"));
    // Leaves one manifest on each drive with the states above; these are what the second set of
    // plans must find.
    ASSERT_EQ(writeStopped(plans, states).size(), 2u);
    // The first file's copy stands on drive A; the second's is gone.
    writeBytes(fx.job.files[0].outputs.at(fx.destA().id), "copy");

    const auto again = makePlans(fx.job, QStringLiteral("A001"), QString(), QString(), QString(), true, go.addSecs(60));
    // The later start must not lead to a new name, or the new plans would not be standing on the
    // manifest just written.
    ASSERT_EQ(again[0].filename, plans[0].filename);
    // The second file is missing here because it was called verified and has no copy. "Stopped"
    // and "copying" claim no proof, so they are carried without one, and files that had no state
    // get no entry.
    QHash<QString, QString> expected;
    expected.insert(stateKey(fx.job.files[0].id, fx.destA().id), QStringLiteral("✓ verified · xxh64 0123456789abcdef"));
    expected.insert(stateKey(fx.job.files[2].id, fx.destA().id), QStringLiteral("⚠ Stopped"));
    expected.insert(stateKey(fx.job.files[0].id, fx.destB().id), QStringLiteral("copying"));
    EXPECT_EQ(standingStates(again), expected);
}
