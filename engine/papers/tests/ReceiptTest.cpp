/*
 * Checks the receipt written for each drive at the end of a run, and the papers that go with it. A
 * job with two destinations is filled with engine results by hand, then composed into text or
 * written to disk, so no copying takes place. The tests follow one chain: plans give manifests,
 * receipts replace them, a verdict can be stamped anew, and the receipt can be read back as a
 * table of verified files. Job, results and facts are plain values that many tests change between
 * calls, so later checks in a test build on the earlier changes.
 */
#include "JobFixture.h"
#include "PaperTestSupport.h"

#include "papers/DrivePapers.h"
#include "papers/MHLRun.h"
#include "papers/ManifestPlans.h"
#include "papers/Receipt.h"

#include <QTimeZone>

using namespace tolvane;
using namespace tolvane::ManifestWriter;
using papertest::readBytes;
using papertest::writeBytes;

namespace {

// Both times are fixed in UTC, so what a receipt prints depends only on the zone the process is
// set to.
const QDateTime go(QDate(2025, 3, 14), QTime(9, 0, 5), QTimeZone::utc());
const QDateTime done(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc());

// The order matters, because the results are assigned by index. The second name has characters
// that its stored name replaces, the third spells é as e plus a combining accent, and the last
// file is left without any result on either drive.
std::vector<std::pair<QString, qint64>> cardFiles()
{
    return {{QStringLiteral("CLIP/C0001.MXF"), 1'250'000'000},
            {QStringLiteral("CLIP/R&D <1>.MXF"), 4096},
            {QStringLiteral("CLIP/Cafe\u0301.wav"), 2},
            {QStringLiteral("CLIP/C0004.MXF"), 10},
            {QStringLiteral("CLIP/C0005.MXF"), 10},
            {QStringLiteral("CLIP/C0006.MXF"), 10},
            {QStringLiteral("CLIP/C0007.MXF"), 10}};
}

// Every outcome a receipt line can carry, on drive A.
papertest::TwoDriveJob richRun(const QString& a, const QString& b)
{
    // The results refer to files and drives by the ids made here, so the job has to exist before
    // any result can be built.
    auto fx = papertest::makeTwoDriveJob(a, b, cardFiles());
    fx.job.deliveryHash = HashKind::md5;
    fx.job.doubleCheck = true;
    fx.job.cardFolderSuffix = QStringLiteral(" (2) ");
    fx.job.topSteps = {{QStringLiteral("CLIP"), QStringLiteral("CLIP 2")}};
    auto& f = fx.job.files;
    const QUuid A = fx.destA().id;
    const QUuid B = fx.destB().id;
    using R = EngineFileResult;
    // Three copies are verified and three are not, each of those for a different reason. The
    // second landed under another name, and the third has no delivery hash, so a receipt has to
    // cope with both.
    fx.result.files = {
        R::make(f[0].id, A, FileStatus::verified, QStringLiteral("0123456789abcdef"),
                QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), {}, 1, NameProof::verified, {}, false),
        R::make(f[1].id, A, FileStatus::verified, QStringLiteral("00000000000000aa"), QStringLiteral("aa"), {}, 1,
                NameProof::altered, QStringLiteral("R&D _1_.MXF"), false),
        R::make(f[2].id, A, FileStatus::verified, QStringLiteral("00000000000000bb"), QString(), {}, 1,
                NameProof::verified, {}, true),
        R::plain(f[3].id, A, FileStatus::flagged, QStringLiteral("Checksum mismatch"), 2),
        R::plain(f[4].id, A, FileStatus::skipped, QString(), 0),
        R::plain(f[5].id, A, FileStatus::didntFit, QStringLiteral("Disk full"), 1),
    };
    // Drive B gets just the first three files, and nothing at all for the others.
    for (size_t i = 0; i < 3; ++i)
        fx.result.files.push_back(papertest::verifiedResult(f[i], B, QStringLiteral("0123456789abcdef")));
    // The counts repeat what the list above holds: 3 verified of 7 files on each drive. They are
    // set by hand, so a change to the list needs a change here too.
    fx.result.destinations = {EngineDestinationResult::make(A, 3, 7, true, true),
                              EngineDestinationResult::make(B, 3, 7, false, false)};
    return fx;
}

ReceiptFacts richFacts(const papertest::TwoDriveJob& fx)
{
    ReceiptFacts facts;
    facts.verdict = RunVerdict::didNotVerify;
    facts.copies = 2;
    facts.sourceName = QStringLiteral("A001");
    facts.cardKind = QStringLiteral("Camera");
    facts.client = QStringLiteral("Orvex");
    facts.project = QStringLiteral("Night Shoot");
    facts.reportName = QStringLiteral("TP-250314-A-A001");
    facts.seal = QStringLiteral("7Q4-K2M");
    facts.finishedAt = done;
    // Only the first file on drive A has a time of its own, a minute before the end. The others
    // have to make do with the time the run finished.
    facts.verificationTimes.insert(EngineFileResult::key(fx.job.files[0].id, fx.destA().id), done.addSecs(-60));
    return facts;
}

} // namespace

TEST(Receipt, ReceiptTextIsExact)
{
    // Times are printed in local time, so the zone must be set before the text is composed or the
    // comparison would depend on the machine.
    papertest::useZone("UTC");
    QTemporaryDir a, b;
    auto fx = richRun(a.path(), b.path());
    // One delivered file stands for two originals. The second has an empty hash, which covers the
    // case of an original whose hash is not known.
    fx.job.rewraps[fx.job.files[0].id] = RewrapLineage{{QStringLiteral("/card/CLIP/C0001_a.MXF"),
                                                         QStringLiteral("/card/CLIP/C0001_b.MXF")},
                                                        {QStringLiteral("1111111111111111"), QString()},
                                                        {},
                                                        {},
                                                        QStringLiteral("frame-exact")};
    // The census has to be created before the failed takes can be put into it.
    fx.job.census = SourceCensus{};
    fx.job.census->rewrapFailed = {QStringLiteral("C0009"), QStringLiteral("C0010")};
    papertest::expectGolden(QStringLiteral("receipt.golden"),
                            composeReceipt(fx.job, fx.result, richFacts(fx), fx.destA(), fx.rootA));
}

TEST(Receipt, ADriveReadBackThroughItsDriverSaysSoInItsHeadline)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("C0001.MXF"), 5}});
    fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef")),
                       papertest::verifiedResult(fx.job.files[0], fx.destB().id, QStringLiteral("0123456789abcdef"))};
    // The two drives differ only in the trailing flags. Those of drive A bring the driver wording
    // into its receipt.
    fx.result.destinations = {EngineDestinationResult::make(fx.destA().id, 1, 1, false, true, true),
                              EngineDestinationResult::make(fx.destB().id, 1, 1, false, false, false)};
    ReceiptFacts facts;
    // The verdict is computed from the results here and not set by hand, since the point is that
    // one such drive lowers it for the whole run, even with two verified copies.
    facts.verdict = fx.result.verdict(false, true, false);
    ASSERT_EQ(facts.verdict, RunVerdict::verifiedCopy) << "never safe to format on copies read through a driver";
    facts.copies = 2;
    facts.sourceName = QStringLiteral("A001");
    facts.finishedAt = done;
    const QString head = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — every file below verified "
                                        "through the drive's software, not on the device itself.\nVerdict   COPY "
                                        "VERIFIED — CHECKED THROUGH THE DRIVE'S SOFTWARE\n");
    const QString note = QStringLiteral("\nNote      this drive is served by a software driver (FUSE) — copies were read "
                                        "back through the drive's software, not from the device itself\n");
    const QString onA = composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA);
    EXPECT_TRUE(onA.startsWith(head)) << onA.toStdString();
    EXPECT_TRUE(onA.contains(QStringLiteral("writes confirmed at the drive's word") + note)) << onA.toStdString();
    // A missing note would give position -1 and pass this comparison, so the check above that the
    // note is there has to stay.
    EXPECT_LT(onA.indexOf(note), onA.indexOf(QStringLiteral("ORIGINAL (on the card)")));
    // The other drive was read back from its device: its own line says so,
    // and the run's verdict says what the run was.
    const QString onB = composeReceipt(fx.job, fx.result, facts, fx.destB(), fx.rootB);
    EXPECT_TRUE(onB.startsWith(QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — every file below verified "
                                              "on this drive, byte for byte.\nVerdict   COPY VERIFIED — CHECKED "
                                              "THROUGH THE DRIVE'S SOFTWARE\n")))
        << onB.toStdString();
    // The note belongs to the drive and not to the run, so it must not spill over to the receipt
    // of the other drive.
    EXPECT_FALSE(onB.contains(QStringLiteral("FUSE")));
}

TEST(Receipt, CompleteOneCopyRunReadsCardVerified)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("C0001.MXF"), 5}});
    fx.job.doubleCheck = true;
    fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef"))};
    fx.result.destinations = {EngineDestinationResult::make(fx.destA().id, 1, 1, false, false)};
    ReceiptFacts facts;
    // The same verdict is worded by the number of copies: with one copy it reads CARD VERIFIED,
    // and only with two does it become CARD SAFE TO FORMAT.
    facts.verdict = RunVerdict::safeToFormat;
    facts.copies = 1;
    facts.sourceName = QStringLiteral("A001");
    facts.finishedAt = done;
    QString text = composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — every file below verified "
                                               "on this drive, byte for byte.\nVerdict   CARD VERIFIED\n✓ Double Check: "
                                               "the card was read twice — both reads identical.\n\n")));
    facts.copies = 2;
    EXPECT_TRUE(composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA)
                    .contains(QStringLiteral("\nVerdict   CARD SAFE TO FORMAT\n")));
    // A source that changed on re-read is never complete, and no Double Check claim is made.
    fx.result.sourceUnstable = true;
    facts.verdict = RunVerdict::cardMayBeFailing;
    text = composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA);
    EXPECT_TRUE(text.contains(QStringLiteral("⚠ INCOMPLETE — 1 of 1 verified on this drive. Flagged lines say why. "
                                             "KEEP THE CARD.\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("⚠ The card returned different bytes on re-read — it may be failing. "
                                             "KEEP THE CARD.\n")));
    // The job still asks for the double read. The claim is dropped because the two reads did not
    // agree, not because the option is off.
    EXPECT_FALSE(text.contains(QStringLiteral("Double Check")));
    // Drive B has no result: nothing verified there.
    EXPECT_TRUE(composeReceipt(fx.job, fx.result, facts, fx.destB(), fx.rootB)
                    .contains(QStringLiteral("\nDrive     RAID B — 0 of 1 verified\n")));
}

// A take the rewrap refused went out as its originals and every copy
// verified: the card is held, and the receipt says why rather than telling
// of files that did not verify. The word that keeps the source is the card's
// for a camera card and the originals' for a folder, in the first line and
// the verdict alike. A copy short on any drive keeps the words of an
// incomplete run.
TEST(Receipt, ATakeTheRewrapRefusedHoldsTheCardWithoutCallingTheCopyIncomplete)
{
    // The text in head is the full start of the receipt, headline and verdict line together,
    // because both must use the same word for what has to be kept.
    struct Case {
        const char* what;
        bool fromCard;
        std::vector<QString> refused;
        const char* head;
    };
    const std::vector<Case> cases{
        {"a camera card, one take", true, {QStringLiteral("GX010001")},
         "Tolvane — OFFLOAD RECEIPT (v3)\n⚠ KEEP — every file below verified on this drive, byte for byte, but a take "
         "went out as its originals. KEEP THE CARD.\nVerdict   KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED\n"},
        {"a folder, one take", false, {QStringLiteral("GX010001")},
         "Tolvane — OFFLOAD RECEIPT (v3)\n⚠ KEEP — every file below verified on this drive, byte for byte, but a take "
         "went out as its originals. KEEP THE ORIGINALS.\nVerdict   KEEP THE ORIGINALS — COPY VERIFIED, A TAKE NOT "
         "REWRAPPED\n"},
        {"a camera card, two takes", true, {QStringLiteral("GX010001"), QStringLiteral("GX010002")},
         "Tolvane — OFFLOAD RECEIPT (v3)\n⚠ KEEP — every file below verified on this drive, byte for byte, but 2 takes "
         "went out as their originals. KEEP THE CARD.\nVerdict   KEEP THE CARD — COPY VERIFIED, 2 TAKES NOT "
         "REWRAPPED\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir a, b;
        auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("C0001.MP4"), 5}});
        fx.result.files = {papertest::verifiedResult(fx.job.files[0], fx.destA().id, QStringLiteral("0123456789abcdef")),
                           papertest::verifiedResult(fx.job.files[0], fx.destB().id, QStringLiteral("0123456789abcdef"))};
        fx.result.destinations = {EngineDestinationResult::make(fx.destA().id, 1, 1, false, false),
                                  EngineDestinationResult::make(fx.destB().id, 1, 1, false, false)};
        // The files themselves are all verified on both drives. The refused takes alone hold the
        // card back.
        fx.result.clearanceWithheld = c.refused;
        ReceiptFacts facts;
        // The run's verdict is the one for a failed run. The receipt has to see from the results
        // that nothing failed and choose the milder wording.
        facts.verdict = RunVerdict::didNotVerify;
        facts.copies = 2;
        facts.sourceName = QStringLiteral("GOPRO");
        facts.finishedAt = done;
        facts.fromCard = c.fromCard;
        const QString held = composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA);
        EXPECT_TRUE(held.startsWith(QString::fromUtf8(c.head))) << c.what << "\n" << held.toStdString();
        EXPECT_FALSE(held.contains(QStringLiteral("DID NOT VERIFY"))) << c.what;
        // The search is case-sensitive and includes the full stop. So the lower-case "originals."
        // in the headline and the table heading "ORIGINAL (on the card)" do not count as the wrong
        // word.
        EXPECT_FALSE(held.contains(c.fromCard ? QStringLiteral("ORIGINALS.") : QStringLiteral("CARD."))) << c.what;

        // Only drive B's count falls short, and the receipt read here is that of drive A. The
        // verdict line speaks for the whole run, so it must change there as well.
        fx.result.destinations[1] = EngineDestinationResult::make(fx.destB().id, 0, 1, false, false);
        const QString short_ = composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA);
        EXPECT_TRUE(short_.contains(QStringLiteral("\nVerdict   INCOMPLETE · DID NOT VERIFY\n"))) << short_.toStdString();
    }
}

// The notes on renamed top folders come from the job itself, whoever writes
// the receipt and whatever facts it passes, one per folder in Finder order.
TEST(Receipt, NotesOnRenamedTopFoldersComeFromTheJob)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(), {{QStringLiteral("A10/C1.MXF"), 5},
                                                              {QStringLiteral("A2/C2.MXF"), 5}});
    // Compared as plain text, "A10" sorts before "A2". With the number read as a number, A2 comes
    // first, and that is the order asked for below.
    fx.job.topSteps = {{QStringLiteral("A10"), QStringLiteral("A10 2")}, {QStringLiteral("A2"), QStringLiteral("A2 3")}};
    for (const auto& f : fx.job.files)
        fx.result.files.push_back(papertest::verifiedResult(f, fx.destA().id, QStringLiteral("0123456789abcdef")));
    ReceiptFacts facts;
    facts.sourceName = QStringLiteral("Drop");
    facts.finishedAt = done;
    // No renamed folder is mentioned in the facts, so any note found in the receipts can only stem
    // from the job.
    const QStringList receipts = writeReceipt(fx.job, fx.result, facts);
    ASSERT_EQ(receipts.size(), 2);
    for (const QString& receipt : receipts) {
        const QString text = QString::fromUtf8(readBytes(receipt));
        const QString a2 = QStringLiteral("\nNote      a different “A2” is already there · this copy lands as “A2 3”; "
                                          "nothing inside it was renamed\n");
        const QString a10 = QStringLiteral("\nNote      a different “A10” is already there · this copy lands as "
                                           "“A10 2”; nothing inside it was renamed\n");
        EXPECT_TRUE(text.contains(a2)) << text.toStdString();
        EXPECT_TRUE(text.contains(a10)) << text.toStdString();
        // Both notes are known to be present at this point. Without that, a position of -1 for the
        // first one would pass unnoticed.
        EXPECT_LT(text.indexOf(a2), text.indexOf(a10));
    }
    // The counter-check: with the same facts and results but no renamed folders, the word must not
    // occur at all.
    fx.job.topSteps.clear();
    EXPECT_FALSE(composeReceipt(fx.job, fx.result, facts, fx.destA(), fx.rootA).contains(QStringLiteral("Note")));
}

TEST(Receipt, ReceiptsReplaceOnlyTheirOwnRunsManifest)
{
    QTemporaryDir a, b;
    auto fx = richRun(a.path(), b.path());
    const auto plans = makePlans(fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), {}, {}, true, go);
    // Manifests are written before the receipts, as there would otherwise be nothing to replace.
    ASSERT_EQ(write(plans, {}).size(), 2u);
    // Another card's manifest in the same folder stays.
    const QString foreign = fx.rootA + QStringLiteral("/Tolvane Manifest 7.txt");
    // Its name follows the same pattern but its Card line names another card, so removing files by
    // name pattern alone would delete it.
    writeBytes(foreign, "Tolvane — OFFLOAD MANIFEST (v1)\n\nCard      B002\n");

    ReceiptFacts facts = richFacts(fx);
    // Each drive has its own manifest name, looked up by the id of the destination.
    for (const Plan& plan : plans)
        facts.manifestNames[plan.destinationID] = plan.filename;
    const QStringList receipts = writeReceipt(fx.job, fx.result, facts);
    ASSERT_EQ(receipts.size(), 2);
    EXPECT_EQ(receipts[0], fx.rootA + QStringLiteral("/Reports/TP-250314-A-A001 Receipt.txt"));
    EXPECT_EQ(receipts[1], fx.rootB + QStringLiteral("/Reports/TP-250314-A-A001 Receipt.txt"));
    // The receipt takes the place of the manifest, so the manifest must be gone from both drives
    // once the receipts are written.
    EXPECT_FALSE(QFileInfo::exists(fx.rootA + QStringLiteral("/Tolvane Manifest.txt")));
    EXPECT_FALSE(QFileInfo::exists(fx.rootB + QStringLiteral("/Tolvane Manifest.txt")));
    EXPECT_TRUE(QFileInfo::exists(foreign));

    // A second run to the same drive: the next free names, the first receipt untouched.
    const QByteArray firstReceipt = readBytes(receipts[0]);
    const auto plans2 = makePlans(fx.job, QStringLiteral("A001"), QStringLiteral("Camera"), {}, {}, true, go);
    // The first manifest was removed together with its run, so the plain name is free again.
    EXPECT_EQ(plans2[0].filename, QStringLiteral("Tolvane Manifest.txt"));
    write(plans2, {});
    facts.manifestNames.clear(); // found by its run instead of by name
    const QStringList again = writeReceipt(fx.job, fx.result, facts);
    ASSERT_EQ(again.size(), 2);
    // With a report name the number goes between that name and the word Receipt. Without one, as
    // further down, it comes at the very end: "Tolvane Receipt 2.txt".
    EXPECT_EQ(again[0], fx.rootA + QStringLiteral("/Reports/TP-250314-A-A001 2 Receipt.txt"));
    EXPECT_EQ(readBytes(receipts[0]), firstReceipt);
    EXPECT_FALSE(QFileInfo::exists(fx.rootA + QStringLiteral("/Tolvane Manifest.txt")));
    EXPECT_TRUE(QFileInfo::exists(foreign));

    // Without a report number.
    facts.reportName.clear();
    const QStringList plain = writeReceipt(fx.job, fx.result, facts);
    EXPECT_EQ(plain[0], fx.rootA + QStringLiteral("/Reports/Tolvane Receipt.txt"));
    // The call is made again inside the check on purpose: the first plain receipt is already on
    // the drive, so this one has to take the next number.
    EXPECT_EQ(writeReceipt(fx.job, fx.result, facts)[0], fx.rootA + QStringLiteral("/Reports/Tolvane Receipt 2.txt"));
}

TEST(Receipt, DrivePapersReadTheReceiptBack)
{
    // A zone other than UTC makes the round trip count: the printed end of the run is 10:26:53,
    // and only the zone name beside it leads back to 09:26:53 UTC. The setting holds for the whole
    // process, so a test that depends on printed times has to set its own.
    papertest::useZone("Europe/Berlin");
    QTemporaryDir a, b;
    auto fx = richRun(a.path(), b.path());
    const QStringList receipts = writeReceipt(fx.job, fx.result, richFacts(fx));
    ASSERT_EQ(receipts.size(), 2);
    const auto rows = DrivePapers::readPaper(receipts[0]);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u); // only verified lines
    const auto& r = *rows;
    EXPECT_EQ(r[0].relPath, QStringLiteral("CLIP/C0001.MXF"));
    EXPECT_EQ(r[0].size, 1'250'000'000);
    EXPECT_EQ(r[0].hash, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(r[0].original, QStringLiteral("CLIP/C0001.MXF"));
    // Both dates are optional values, so they are checked before they are read below.
    ASSERT_TRUE(r[0].hashDate && r[2].hashDate);
    // Compared in seconds since the epoch, so the zone in which the date was read back makes no
    // difference.
    EXPECT_EQ(r[0].hashDate->toSecsSinceEpoch(), done.addSecs(-60).toSecsSinceEpoch()); // its own " · at " time
    // The stored name is the one that leads to the file on the drive, so it becomes the path. The
    // name on the card is kept apart as the original.
    EXPECT_EQ(r[1].relPath, QStringLiteral("CLIP/R&D _1_.MXF")); // stored as
    EXPECT_EQ(r[1].original, QStringLiteral("CLIP/R&D <1>.MXF"));
    EXPECT_EQ(r[2].relPath, QStringLiteral("CLIP/Cafe\u0301.wav"));
    // The receipt's Finished line, read back through its zone name.
    EXPECT_EQ(r[2].hashDate->toSecsSinceEpoch(), done.toSecsSinceEpoch());
    // The receipt lies in Reports, but its paths count from the folder above, and that is the one
    // returned.
    EXPECT_EQ(DrivePapers::deliveryFolder(receipts[0]), fx.rootA);
}

TEST(Receipt, RestampKeepsOneCopyHonest)
{
    QTemporaryDir a, b;
    auto fx = richRun(a.path(), b.path());
    const QStringList receipts = writeReceipt(fx.job, fx.result, richFacts(fx));
    // The receipts start out with a failed verdict, so the first stamp changes both of them. The
    // calls build on each other: the return value lists only the files that were rewritten, and
    // the second call finds nothing to change.
    EXPECT_EQ(restampVerdict(fx.job, receipts, RunVerdict::safeToFormat, 1), receipts);
    EXPECT_TRUE(readBytes(receipts[0]).contains("\nVerdict   CARD VERIFIED\n"));
    EXPECT_TRUE(restampVerdict(fx.job, receipts, RunVerdict::safeToFormat, 1).isEmpty()); // unchanged: not rewritten
    // The verdict is the same as before. The number of copies alone changes the wording, and that
    // is enough for both files to be written again.
    EXPECT_EQ(restampVerdict(fx.job, receipts, RunVerdict::safeToFormat, 2).size(), 2);
    EXPECT_TRUE(readBytes(receipts[1]).contains("\nVerdict   CARD SAFE TO FORMAT\n"));
}

// A copy the job found at its place is told by who put it there: this
// run's rewrap, or the stopped run it takes up, make it this run's copy;
// only one an earlier run left is "already here", and counted so.
TEST(Receipt, OnlyACopyAnEarlierRunLeftIsAlreadyHere)
{
    QTemporaryDir a, b;
    auto fx = papertest::makeTwoDriveJob(a.path(), b.path(),
                                         {{QStringLiteral("A.mov"), 10}, {QStringLiteral("B.mov"), 10},
                                          {QStringLiteral("C.mov"), 10}, {QStringLiteral("D.mov"), 10}});
    const auto& f = fx.job.files;
    const QUuid A = fx.destA().id;
    // The record is kept by file and then by drive. The third entry is filed under drive B, so on
    // drive A it must not count, and that copy stays "already here".
    fx.job.landedBefore[f[0].id][A] = LandedBefore::byThisRunsRewrap;
    fx.job.landedBefore[f[1].id][A] = LandedBefore::byStoppedRun;
    fx.job.landedBefore[f[2].id][fx.destB().id] = LandedBefore::byThisRunsRewrap; // another drive's
    for (size_t i = 0; i < f.size(); ++i) {
        EngineFileResult r = papertest::verifiedResult(f[i], A, QStringLiteral("000000000000000") + QString::number(i));
        // The engine marks three of the four as found in place. The receipt may pass this on only
        // where the job has no other account of how the copy got there.
        r.alreadyPresent = i < 3;
        fx.result.files.push_back(r);
    }
    fx.result.destinations = {EngineDestinationResult::make(A, 4, 4, false, false)};
    const DriveReceipt receipt = driveReceipt(fx.job, fx.result, ReceiptFacts{}, fx.destA(), fx.rootA);
    ASSERT_EQ(receipt.lines.size(), 4u);
    EXPECT_EQ(receipt.lines[0].outcome, "✓ verified · landed by this run's rewrap, read back · xxh64 0000000000000000");
    EXPECT_EQ(receipt.lines[1].outcome,
              "✓ verified · landed by the stopped run this one takes up, read back · xxh64 0000000000000001");
    EXPECT_EQ(receipt.lines[2].outcome, "✓ verified · already here (not written) · xxh64 0000000000000002");
    EXPECT_EQ(receipt.lines[3].outcome, "✓ verified · xxh64 0000000000000003");
    std::vector<bool> present;
    for (const DriveReceipt::Line& line : receipt.lines)
        present.push_back(line.alreadyPresent);
    EXPECT_EQ(present, (std::vector<bool>{false, false, true, false}));
    // Two of the copies found in place count for this run, along with the one it wrote: 3, with 1
    // left over.
    EXPECT_TRUE(composeReceipt(receipt).contains("Copied    3 this run · 1 already here\n")) << composeReceipt(receipt).toStdString();
}

TEST(Receipt, RewrapNotesNameEveryOriginal)
{
    // One source reads as REWRAPPED, several as REASSEMBLED. Only the file names are printed,
    // without their folders.
    RewrapLineage one{{QStringLiteral("/s/A.MXF")}, {QStringLiteral("00000000000000aa")}, {}, {}, QStringLiteral("bytes")};
    EXPECT_EQ(rewrapNote(one).toStdString(), " · REWRAPPED · CHECKED (bytes) from A.MXF xxh64 00000000000000aa");
    // Paths and hashes are paired by position, and the expected note ends with the shorter list.
    // An empty hash leaves just the name, so "bb" stands after B.MXF and not after A.MXF.
    RewrapLineage two{{QStringLiteral("/s/A.MXF"), QStringLiteral("/s/B.MXF"), QStringLiteral("/s/C.MXF")},
                      {QString(), QStringLiteral("bb")},
                      {},
                      {},
                      QStringLiteral("frames")};
    EXPECT_EQ(rewrapNote(two).toStdString(), " · REASSEMBLED · CHECKED (frames) from A.MXF + B.MXF xxh64 bb");
}

TEST(MHLRun, EntriesOfADestinationAreItsVerifiedCopiesInsideTheFolder)
{
    QTemporaryDir a, b;
    auto fx = richRun(a.path(), b.path());
    fx.job.mhlManifest = true;
    fx.job.ascManifest = true;
    // One copy landed outside the delivery folder: it cannot be named from there.
    fx.job.files[2].outputs[fx.destA().id] = a.path() + QStringLiteral("/elsewhere/Cafe\u0301.wav");
    const auto entries = MHLWriter::runEntries(fx.job, fx.result, fx.destA(), fx.rootA);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].relativePath, QStringLiteral("CLIP/C0001.MXF"));
    EXPECT_EQ(entries[0].deliveryKind, HashKind::md5);
    EXPECT_EQ(entries[0].deliveryHex, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    // The path comes from the name the copy was stored under. The name on the card would point to
    // a file that is not on the drive.
    EXPECT_EQ(entries[1].relativePath, QStringLiteral("CLIP/R&D _1_.MXF")); // where it really landed

    const auto plans = makePlans(fx.job, QStringLiteral("A001"), {}, {}, {}, true, go);
    ASSERT_EQ(write(plans, {}).size(), 2u); // the delivery folders exist, as after any run
    const QStringList written = MHLWriter::fileRunLists(fx.job, fx.result, plans, QStringLiteral("TP-250314-A-A001"), go, {}, go).written;
    // Two drives with two lists each. The first in the result is the v1.1 list of drive A, and the
    // next checks rely on that position.
    ASSERT_EQ(written.size(), 4) << written.join(u'\n').toStdString(); // v1.1 and one ASC generation on each drive
    EXPECT_EQ(written[0], fx.rootA + QStringLiteral("/TP-250314-A-A001.mhl"));
    const QString text = QString::fromUtf8(readBytes(written[0]));
    EXPECT_LT(text.indexOf(QStringLiteral("<md5>")), text.indexOf(QStringLiteral("<xxhash64be>")));
    for (const QString& path : written) {
        // Only the lists in the ascmhl folder follow this schema. The v1.1 list has another format
        // and would fail it.
        if (path.contains(QStringLiteral("/ascmhl/"))) {
            EXPECT_EQ(papertest::schemaProblems(path, papertest::ascSchema()).toStdString(), "");
        }
    }

    // The ASC MHL switch alone writes the next generation and no v1.1 list.
    fx.job.mhlManifest = false;
    // The same folders are used again for each call, so the lists of the earlier calls are already
    // there. The report name changes each time, which keeps the v1.1 names apart.
    const QStringList ascOnly = MHLWriter::fileRunLists(fx.job, fx.result, plans, QStringLiteral("TP-y"), go, {}, go).written;
    ASSERT_EQ(ascOnly.size(), 2) << ascOnly.join(u'\n').toStdString();
    for (const QString& path : ascOnly)
        EXPECT_TRUE(path.contains(QStringLiteral("/ascmhl/"))) << path.toStdString();
    fx.job.ascManifest = false;
    // With both switches off nothing is written, even though the plans and the verified copies are
    // still the same.
    EXPECT_TRUE(MHLWriter::fileRunLists(fx.job, fx.result, plans, QStringLiteral("TP-x"), go, {}, go).written.isEmpty());
    // The v1.1 switch alone brings the folder's next ASC MHL generation too.
    fx.job.mhlManifest = true;
    const QStringList both = MHLWriter::fileRunLists(fx.job, fx.result, plans, QStringLiteral("TP-z"), go, {}, go).written;
    ASSERT_EQ(both.size(), 4) << both.join(u'\n').toStdString();
    // Of the 4 files, 2 are ASC MHL lists, one on each drive, although that switch is still off at
    // this point.
    EXPECT_EQ(both.filter(QStringLiteral("/ascmhl/")).size(), 2);
}
