// Owed papers: the record and its store, and the filing when drives return,
// with the guards that keep papers from landing on the wrong disk or being
// lost: a drive is back only as the same mounted volume, a failed write keeps
// the record for the drives that lack their papers, a live run's record is
// left to its run, and a report number must be one this system makes.

#include "ProofsTestSupport.h"

#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"
#include "foundation/tests/VolumeFixture.h"
#include "foundation/VolumeFacts.h"
#include "proofs/OwedPaperFiling.h"
#include "papers/tests/JobFixture.h"
#include "papers/ManifestWriter.h"
#include "papers/PaperFile.h"
#include "CardFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <nlohmann/json.hpp>

using tolvane::fixtures::writeFile;

using namespace tolvane;

namespace {

// Most tests here follow one course: save a record, choose which drives are back and which accept
// papers, run fileNextOwed, then compare the attempted writes, the journal and what the store
// still holds. The store and journal are real files in a temporary folder, while the drives are
// mostly just names.
class OwedPapers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Set before anything is logged, so the journal that the tests read back is written under
        // the temporary folder and not in the user's own.
        SupportFolder::setPath(dir.filePath(QStringLiteral("support")));
        QDir().mkpath(SupportFolder::path());
        store = PendingStore(dir.filePath(QStringLiteral("Pending")));
    }
    void TearDown() override
    {
        // Drained before the path is put back: a line still waiting would otherwise be written to
        // the default folder.
        TPLog::drain();
        SupportFolder::setPath({});
    }

    // Mount and device are made from the name, and the UUID is given separately, because the name
    // alone does not identify a drive. None of these paths is created.
    static OwedVolume volume(const QString& name, const QString& uuid)
    {
        const QString mount = QStringLiteral("/media/crew/") + name;
        return OwedVolume{mount, DriveCheck::SeatedVolume{mount, QStringLiteral("/dev/sd-") + name, uuid}};
    }

    // Starts as a record that owes papers and no clip check; tests switch the two flags, or reset
    // them, to reach the other courses.
    PendingPaper record(const QString& reportNo, std::vector<OwedVolume> vols)
    {
        PendingPaper p;
        p.data.reportNo = reportNo;
        p.data.card = QStringLiteral("Card 3");
        p.vols = std::move(vols);
        p.papersOwed = true;
        p.qcOwed = false;
        return p;
    }

    // Returns the journal's text without what stands before the first blank on each line, so tests
    // can compare whole messages. A journal that cannot be opened gives an empty list.
    QStringList journalLines()
    {
        TPLog::drain();
        QFile f(TPLog::journalPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // A line with no blank, or one that starts with a blank, has no leading word to cut
            // and is skipped; that also covers the empty piece after the last newline.
            const qsizetype blank = line.indexOf(' ');
            if (blank > 0)
                lines << QString::fromUtf8(line.mid(blank + 1));
        }
        return lines;
    }

    // A writer that files on the drives listed in `accepts` only.
    OwedPaperFiling::Ports ports()
    {
        // The callbacks read the fixture's sets when they are called, so a test can change accepts
        // or back between two attempts and keep the same filing object.
        OwedPaperFiling::Ports p;
        p.writeReports = [this](const ReportData& data, const std::vector<SeatedDrive>& drives, bool, bool,
                                const std::optional<ScreeningReport>& check,
                                const std::map<QString, ReportPapers>&) {
            PaperOutcome out;
            for (const SeatedDrive& drive : drives) {
                const QString& v = drive.root();
                // The attempt is noted before the drive accepts or refuses, so writes lists
                // attempts, not papers that landed. What landed is told through filedOn alone.
                writes << data.reportNo + QStringLiteral(" → ") + v + (check ? QStringLiteral(" +check") : QString());
                if (accepts.contains(v)) {
                    out.filedOn.insert(v);
                    ++out.pdfs;
                }
            }
            return out;
        };
        p.runCheck = [this](const std::vector<ReportFile>&) {
            // The count lets tests show that a check is not repeated. The finding's key, k1, is
            // also used by the test of an interrupted read, where it meets a finding saved
            // earlier.
            ++checks;
            ScreeningReport r;
            r.checked = 10;
            r.findings.push_back(ScreeningFinding{QStringLiteral("C0001.MP4"), QStringLiteral("dropped frames"), true,
                                                  {}, QStringLiteral("k1")});
            return r;
        };
        p.fileClipReports = [this](const ReportData&, const ScreeningReport&, bool,
                                   const std::vector<SeatedDrive>& drives) {
            PaperOutcome out;
            for (const SeatedDrive& drive : drives) {
                const QString& v = drive.root();
                writes << QStringLiteral("clip report → ") + v;
                if (accepts.contains(v)) {
                    out.filedOn.insert(v);
                    ++out.pdfs;
                }
            }
            return out;
        };
        // This and driveBack answer from the same set, so the filing cannot be told that a drive
        // is back and then fail to get it. Both go by the owed path, including a run's folder if
        // the record has one.
        p.isBack = [this](const OwedVolume& v) { return back.contains(v.path); };
        // These drives are names only, never written: one that is back is
        // taken as the drive seated there.
        p.driveBack = [this](const OwedVolume& v) -> std::optional<SeatedDrive> {
            if (!back.contains(v.path))
                return std::nullopt;
            return SeatedDrive(v.path, DriveIdentity{1, 1});
        };
        return p;
    }

    QTemporaryDir dir;
    // A placeholder until SetUp puts the store in the temporary folder.
    PendingStore store{QStringLiteral("/nonexistent")};
    // Both sets hold owed paths, not drive names. Left empty, they mean that no drive takes papers
    // and that none has come back.
    QSet<QString> accepts;
    QSet<QString> back;
    QStringList writes;
    int checks = 0;
};

TEST_F(OwedPapers, RecordRoundTripsAndKeepsAbsentFieldsAbsent)
{
    PendingPaper p = record(QStringLiteral("TP-250305-A-Card 3"), {volume(QStringLiteral("SHUTTLE A"), QStringLiteral("AAAA-1111"))});
    // Unset is a third state beside true and false, and must survive saving: a record without the
    // flag is judged by its age, as the cutoff test near the end shows.
    p.papersOwed.reset();
    p.qcOwed.reset();
    p.vols[0].reportsOwed = ReportPapers{ReportPaper::pdf, ReportPaper::clipReport};
    p.sealFacts = ReportSeal::Facts{QStringLiteral("TP-250305-A-Card 3"), RunVerdict::safeToFormat,
                                    {{QStringLiteral("SHUTTLE A"), 1, 1, false}},
                                    {{QStringLiteral("A.MOV"), QStringLiteral("A001.MOV"), 3, QStringLiteral("0123456789abcdef"), true}}};
    p.done[QStringLiteral("k1")] = {ScreeningFinding{QStringLiteral("A.MOV"), QStringLiteral("late frame"), false, {}, {}}};
    ASSERT_TRUE(store.save(p));
    // The file is found by the record, so saving again must leave one file; a second would have
    // the same papers filed twice.
    ASSERT_TRUE(store.save(p)); // a second save replaces the first
    EXPECT_EQ(QDir(store.folder()).entryList(QDir::Files).size(), 1);

    QFile f(store.fileURL(p));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw JSON is read as well, because a load alone could not tell a field left out from one
    // written as null.
    const auto j = nlohmann::json::parse(f.readAll().toStdString());
    EXPECT_FALSE(j.contains("jobID"));
    EXPECT_FALSE(j.contains("papersOwed"));
    EXPECT_FALSE(j.contains("qcOwed"));
    // Drives are stored as file addresses, so the blank in the name becomes %20. A plain path in
    // this place would not be a file address.
    EXPECT_EQ(j["vols"][0], "file:///media/crew/SHUTTLE%20A");

    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, p.id);
    EXPECT_EQ(all[0].vols, p.vols);
    EXPECT_EQ(all[0].done, p.done);
    EXPECT_EQ(all[0].sealFacts, p.sealFacts);
    EXPECT_FALSE(all[0].papersOwed);
    // Compared in whole seconds, the precision a record keeps: the text form carries no fraction.
    EXPECT_EQ(all[0].created.toSecsSinceEpoch(), p.created.toSecsSinceEpoch());
}

// What a drive that left is owed besides its papers travels with the record
// whole: the run's delivered trees as the finish found them, and the hash
// lists the drive missed.
TEST_F(OwedPapers, ARecordKeepsItsTreesAndTheHashListsADriveMissed)
{
    OwedVolume away = volume(QStringLiteral("VAULT"), QStringLiteral("BBBB-2222"));
    // The same id goes into the volume, its receipt and its tree below; it is what ties the three
    // together after loading.
    away.destination = QUuid::createUuid();
    MHLWriter::FolderLists lists;
    lists.folder = away.path + QStringLiteral("/Gala");
    lists.asked = {true, true};
    lists.started = QDateTime::fromSecsSinceEpoch(1'772'000'000, QTimeZone::utc());
    // One entry has an MD5 and a hashing time, the other has neither, so a round trip that filled
    // in or dropped optional values would show.
    lists.entries = {MHLWriter::Entry{QStringLiteral("CLIP/C0001.MP4"), 4096, QStringLiteral("0123456789abcdef"),
                                      QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), HashKind::md5, {}},
                     MHLWriter::Entry{QStringLiteral("CLIP/C0002.MP4"), 1, QStringLiteral("fedcba9876543210"), {},
                                      HashKind::md5, {}}};
    lists.entries[0].hashedAt = QDateTime::fromSecsSinceEpoch(1'772'000'050, QTimeZone::utc());
    away.lists = lists;
    // The receipt it was owed, a changed line among its own.
    ManifestWriter::DriveReceipt receipt;
    receipt.destination = *away.destination;
    receipt.root = lists.folder;
    receipt.reportName = QStringLiteral("TP-250305-A-Card 3");
    receipt.sourceName = QStringLiteral("Card 3");
    receipt.verdict = RunVerdict::safeToFormat;
    receipt.copies = 2;
    receipt.seal = QStringLiteral("K7Q2-M9XD");
    receipt.reading = {QStringLiteral("✓ Double Check: the card was read twice — both reads identical.")};
    receipt.finishedAt = QDateTime::fromSecsSinceEpoch(1'772'000'100, QTimeZone::utc());
    receipt.driveName = QStringLiteral("VAULT");
    receipt.verified = receipt.total = 2;
    receipt.notes = {QStringLiteral("a note")};
    receipt.lines = {{QStringLiteral("CLIP/C0001.MP4"), QStringLiteral("CLIP/C0001.MP4"), 4096,
                      QStringLiteral("✓ verified · xxh64 0123456789abcdef"), {}, true, false, false,
                      QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc())},
                     {QStringLiteral("CLIP/C0002.MP4"), QStringLiteral("CLIP/C0002.MP4"), 1, QStringLiteral("✓ verified"),
                      QStringLiteral(" · REWRAPPED"), true, true, false, std::nullopt}};
    // The index counts from zero, so this marks C0002. The record has to carry a line altered
    // after the receipt was made, not just lines as the run first wrote them.
    receipt.markChanged(1, QStringLiteral("changed since it was verified — modified at 2026-01-01T00:00:00Z"));
    receipt.filed = true;
    away.receipt = receipt;
    PendingPaper p = record(QStringLiteral("TP-250305-A-Card 3"), {away});
    CopyTree found;
    found.destination = QUuid::createUuid();
    found.name = QStringLiteral("SHUTTLE");
    found.volume = QStringLiteral("/media/crew/SHUTTLE");
    found.papersRoot = QStringLiteral("/media/crew/SHUTTLE/Gala");
    found.delivered = {QStringLiteral("CLIP/C0001.MP4")};
    found.found = TreeVerifyReport{1, {}, {}, false, {}};
    // Starts as a copy of the tree that was examined and then loses its findings: a drive that was
    // away has none, and that must not load as an empty result.
    CopyTree awayTree = found;
    awayTree.destination = *away.destination;
    awayTree.scoped = true;
    awayTree.plannedFolders = {QStringLiteral("/media/crew/VAULT/Gala/Sound")};
    awayTree.earlier = {QStringLiteral("A001.MOV")};
    awayTree.found.reset();
    p.trees = {found, awayTree};
    ASSERT_TRUE(store.save(p));
    const auto all = store.loadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].vols, p.vols);
    EXPECT_EQ(all[0].trees, p.trees);
    // The composed texts are compared too, since the printed receipt is what the returning drive
    // gets.
    EXPECT_EQ(ManifestWriter::composeReceipt(*all[0].vols[0].receipt), ManifestWriter::composeReceipt(receipt));
}

namespace {

// Real folders standing for two drives a run left owed: each gets the
// receipt the run made for it, and one of them has had a copy changed and
// another deleted while it was away.
struct ReturningDrives {
    QTemporaryDir a, b;
    papertest::TwoDriveJob fx;
    std::vector<ManifestWriter::DriveReceipt> receipts;
    // Keyed by file and destination together, as the same clip is verified separately on each
    // drive.
    QHash<QString, QDateTime> verifiedAt;
    QDateTime dated = QDateTime(QDate(2025, 6, 1), QTime(9, 0), QTimeZone::utc());

    ReturningDrives()
    {
        fx = papertest::makeTwoDriveJob(a.path(), b.path(),
                                        {{QStringLiteral("C0001.MP4"), 100}, {QStringLiteral("C0002.MP4"), 200},
                                         {QStringLiteral("C0003.MP4"), 300}});
        for (const EngineDestination& d : fx.job.destinations) {
            fx.result.destinations.push_back(EngineDestinationResult::make(d.id, 3, 3, false, false));
            for (const PlannedFile& f : fx.job.files) {
                // The hash text is invented, with its last digit taken from the size: 100 bytes
                // end in 1, 200 in 2, 300 in 3. It does not match the bytes written, so a filing
                // that hashed the copies again would find none of them intact.
                fx.result.files.push_back(papertest::verifiedResult(f, d.id, QStringLiteral("0123456789abcde%1").arg(f.sizeBytes / 100)));
                // The size doubles as an offset in seconds, giving each clip its own verification
                // time: 100 bytes after 09:00:00 is 09:01:40, the time expected later in the
                // receipt and the hash list.
                verifiedAt.insert(EngineFileResult::key(f.id, d.id), dated.addSecs(f.sizeBytes));
                const QString copy = f.outputs.at(d.id);
                // The length must equal the planned size, or an untouched copy would already look
                // changed.
                EXPECT_TRUE(writeFile(copy, QByteArray(int(f.sizeBytes), 'x')));
            }
        }
        ManifestWriter::ReceiptFacts facts;
        facts.verdict = RunVerdict::safeToFormat;
        facts.copies = 2;
        facts.sourceName = QStringLiteral("Card 3");
        facts.reportName = QStringLiteral("TP-250305-Card 3");
        facts.seal = QStringLiteral("K7Q2-M9XD");
        facts.verificationTimes = verifiedAt;
        facts.finishedAt = dated.addSecs(600);
        // Both away as the receipts were written: none filed.
        receipts = ManifestWriter::fileRunReceipts(fx.job, fx.result, facts, [](const EngineDestination&) { return false; })
                       .receipts;
        for (ManifestWriter::DriveReceipt& r : receipts) {
            // The receipt's lines must hold the same time that the copies are stamped with below.
            // A difference would make an untouched copy read as changed.
            for (ManifestWriter::DriveReceipt::Line& line : r.lines)
                line.modified = dated;
            // The run's last rewrite of its live manifest stands there.
            QString manifest = QStringLiteral("Tolvane — OFFLOAD MANIFEST (v1)\nLIVE — this file rewrites as the run "
                                              "progresses; each line shows that file's state seconds ago.\n\n"
                                              "Card      Card 3\n\nORIGINAL (on the card)  →  DELIVERED AS  ·  SIZE\n");
            for (const ManifestWriter::DriveReceipt::Line& line : r.lines)
                manifest += line.original + QStringLiteral(" → ") + line.delivered + QStringLiteral(" · 1 KB · copying\n");
            EXPECT_TRUE(writeFile(r.root + QStringLiteral("/Tolvane Manifest.txt"), manifest.toUtf8()));
        }
        // Every copy dated as the run dated it (the card's own time).
        for (const PlannedFile& f : fx.job.files)
            for (const auto& [dest, copy] : f.outputs)
                stamp(copy, dated);
    }
    // Has to come after the last write to a copy, as writing moves the file's time to now. The
    // overwrite in the test relies on that same effect. ReadWrite opens without truncating, so the
    // contents stay.
    static void stamp(const QString& path, const QDateTime& when)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // One index picks the folder, the destination and the receipt, so the three lists must keep
    // the same order; otherwise a drive would be handed the other one's receipt.
    OwedVolume owed(size_t i) const
    {
        const QString path = i == 0 ? a.path() : b.path();
        OwedVolume v{path, DriveCheck::SeatedVolume{path, QStringLiteral("/dev/sd-") + QString::number(i), QStringLiteral("UUID-%1").arg(i)}};
        v.destination = fx.job.destinations[i].id;
        v.receipt = receipts[i];
        v.away = true;
        return v;
    }
};

} // namespace

// Both drives were away when their run's papers and receipts were made, and
// come back together, one with a copy overwritten in place (same size) and
// another deleted. Each gets the receipt its run made for it, its live
// manifest goes, its clip check opens its own copies, and everything filed
// names the copies that no longer stand as verified: the receipt's lines and
// headline, the papers' lines and the drive's tally, and its hash lists,
// which date each hash by its verification, not by the filing.
TEST_F(OwedPapers, DrivesBackGetTheirReceiptsAndPapersThatReadTheirOwnCopiesAsTheyAre)
{
    ReturningDrives drives;
    const QString changed = drives.fx.rootB + QStringLiteral("/C0002.MP4");
    {
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Bytes 50 to 65 of 200 are replaced, so the size stays 200. The size gives nothing away;
        // the modification time does.
        f.seek(50);
        f.write(QByteArray(16, 'y'));
    }
    ASSERT_TRUE(QFile::remove(drives.fx.rootB + QStringLiteral("/C0003.MP4")));

    PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {drives.owed(0), drives.owed(1)});
    p.qcOwed = true;
    for (const PlannedFile& f : drives.fx.job.files) {
        ReportFile line;
        line.original = f.original;
        line.savedAs = f.savedAs;
        line.ok = true;
        line.role = FileRole::video;
        // The lines point at the first drive's copies for both drives. The check of the second
        // drive must therefore be redirected to its own files, which the paths gathered in opened
        // will show.
        line.landedURL = f.outputs.at(drives.fx.job.destinations[0].id);
        p.data.files.push_back(line);
    }
    for (const EngineDestination& d : drives.fx.job.destinations) {
        ReportDestination rd;
        rd.name = d.name;
        rd.verified = rd.total = 3;
        p.data.destinations.push_back(rd);
        CopyTree tree;
        tree.destination = d.id;
        tree.name = d.name;
        // Each tree gets the root on its own drive, while the delivered names stay relative and
        // are the same for both.
        tree.papersRoot = d.id == drives.fx.job.destinations[0].id ? drives.fx.rootA : drives.fx.rootB;
        tree.delivered = {QStringLiteral("C0001.MP4"), QStringLiteral("C0002.MP4"), QStringLiteral("C0003.MP4")};
        p.trees.push_back(tree);
    }
    MHLWriter::FolderLists lists;
    lists.folder = drives.fx.rootB;
    // Two times are given: the verification times by file, and 09:10:00 as the last argument. The
    // hash date expected at the end is 09:01:40, so the first must win.
    lists.entries = MHLWriter::runEntries(drives.fx.job, drives.fx.result, drives.fx.job.destinations[1], drives.fx.rootB,
                                          drives.verifiedAt, drives.dated.addSecs(600));
    lists.asked = {true, false};
    lists.started = drives.dated;
    p.vols[1].lists = lists;
    ASSERT_TRUE(store.save(p));

    OwedPaperFiling::Ports ports = this->ports();
    // Replaces the fixture's port, as these folders exist and are written to: the identity is read
    // from the folder itself, and a folder without one counts as not back.
    ports.driveBack = [](const OwedVolume& v) -> std::optional<SeatedDrive> {
        const auto identity = DriveIdentity::ofFolder(v.path);
        if (!identity)
            return std::nullopt;
        return SeatedDrive(v.path, *identity);
    };
    // One entry for each run of the check, holding the paths it was asked to open, so the drives
    // can be compared separately.
    std::vector<std::vector<QString>> opened;
    ports.runCheck = [&](const std::vector<ReportFile>& files) {
        std::vector<QString> read;
        for (const ReportFile& f : files)
            read.push_back(f.landedURL.value_or(QString()));
        opened.push_back(read);
        ScreeningReport r;
        r.checked = qint64(files.size());
        return r;
    };
    std::vector<ReportData> filedWith;
    ports.writeReports = [&](const ReportData& data, const std::vector<SeatedDrive>& on, bool, bool,
                             const std::optional<ScreeningReport>&,
                                const std::map<QString, ReportPapers>&) {
        PaperOutcome out;
        for (const SeatedDrive& d : on)
            out.filedOn.insert(d.root());
        // The data is copied as it stood at this call, so what is examined later is what the
        // papers would have printed.
        filedWith.push_back(data);
        return out;
    };
    back = {drives.a.path(), drives.b.path()};
    OwedPaperFiling filing(store, ports);
    filing.fileNextOwed();
    EXPECT_TRUE(store.loadAll().empty()) << journalLines().join(u'\n').toStdString();

    // The journal names each drive as the papers do, by the name its run
    // gave its copy, never by the folder it is mounted at.
    const QStringList pending = journalLines().filter(QStringLiteral("PENDING TP-250305-Card 3 · "));
    // Both receipts must be journalled under the destination's name; a temporary folder's name
    // here would mean nothing to the crew.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(pending.contains(QStringLiteral("PENDING TP-250305-Card 3 · receipt filed on ")
                                     + drives.fx.job.destinations[i].name
                                     + QStringLiteral(" · TP-250305-Card 3 Receipt.txt")))
            << pending.join(u'\n').toStdString();
    // The two are the overwritten C0002 and the deleted C0003.
    EXPECT_FALSE(pending.filter(QStringLiteral("PENDING TP-250305-Card 3 · ") + drives.fx.job.destinations[1].name
                                + QStringLiteral(" · 2 of its copies no longer as verified — "))
                     .isEmpty())
        << pending.join(u'\n').toStdString();
    for (size_t i = 0; i < 2; ++i)
        EXPECT_FALSE(journalLines()
                         .filter(QStringLiteral(" · resumed · ") + drives.fx.job.destinations[i].name)
                         .isEmpty())
            << journalLines().filter(QStringLiteral("QC · ")).join(u'\n').toStdString();

    // Each drive's receipt is the one its run made, its live manifest gone.
    for (size_t i = 0; i < 2; ++i) {
        const QString root = i == 0 ? drives.fx.rootA : drives.fx.rootB;
        SCOPED_TRACE(root.toStdString());
        // The receipt goes to the Reports folder under the run's root, named by the report number.
        const auto text = PaperFile::readText(root + QStringLiteral("/Reports/TP-250305-Card 3 Receipt.txt"));
        ASSERT_TRUE(text);
        EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Tolvane Manifest.txt")));
        EXPECT_TRUE(text->contains(QStringLiteral("Seal      K7Q2-M9XD · seal v1")));
        // Checked on both drives: C0001 was left alone on each, so its line keeps the hash and the
        // original verification time. Sizes under a kilobyte print as 1 KB, followed by the exact
        // count.
        EXPECT_TRUE(text->contains(QStringLiteral("C0001.MP4 → C0001.MP4 · 1 KB · 100 B · ✓ verified · xxh64 0123456789abcde1 · at 2025-06-01T09:01:40Z")))
            << text->toStdString();
        if (i == 0) {
            // Nothing changed on the first drive, so its receipt must equal the run's own text to
            // the letter, not merely agree in substance.
            EXPECT_EQ(*text, ManifestWriter::composeReceipt(drives.receipts[0]));
            EXPECT_TRUE(text->contains(QStringLiteral("Verdict   CARD SAFE TO FORMAT")));
            continue;
        }
        // Three copies less one changed and one missing leave 1 of 3, and the verdict can no
        // longer be the run's.
        EXPECT_TRUE(text->startsWith(QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n⚠ INCOMPLETE — 1 of 3 verified on this drive.")))
            << text->toStdString();
        EXPECT_TRUE(text->contains(QStringLiteral("Verdict   INCOMPLETE · DID NOT VERIFY")));
        EXPECT_TRUE(text->contains(QStringLiteral("Drive     RAID B — 1 of 3 verified")));
        // The comparison stops before the time, which is the moment this test overwrote the file
        // and so differs from run to run.
        EXPECT_TRUE(text->contains(QStringLiteral("C0002.MP4 → C0002.MP4 · 1 KB · 200 B · ⚠ changed since it was verified — modified at ")))
            << text->toStdString();
        EXPECT_TRUE(text->contains(QStringLiteral("C0003.MP4 → C0003.MP4 · 1 KB · 300 B · ⚠ missing since it was verified — no longer on this drive")));
    }

    // Each drive's check opened its own copies, and none that is gone.
    ASSERT_EQ(opened.size(), 2u);
    // All three of the first drive's copies are opened, in the order of the record's lines.
    EXPECT_EQ(opened[0], (std::vector<QString>{drives.fx.rootA + QStringLiteral("/C0001.MP4"), drives.fx.rootA + QStringLiteral("/C0002.MP4"),
                                               drives.fx.rootA + QStringLiteral("/C0003.MP4")}));
    // The changed C0002 is still opened, since it exists and can be checked for playing; the
    // missing C0003 is left out so the check does not report a file it could never open.
    EXPECT_EQ(opened[1], (std::vector<QString>{drives.fx.rootB + QStringLiteral("/C0001.MP4"), drives.fx.rootB + QStringLiteral("/C0002.MP4")}));

    // The papers name both copies and count them out of RAID B's tally.
    ASSERT_FALSE(filedWith.empty());
    // Holds for every set of papers written, the first drive's too: a line fails when any drive's
    // copy fails, and the cause names that drive. The tallies stay separate, so the first drive
    // keeps its 3.
    for (const ReportData& data : filedWith) {
        ASSERT_EQ(data.files.size(), 3u);
        EXPECT_TRUE(data.files[0].ok);
        EXPECT_FALSE(data.files[1].ok);
        EXPECT_TRUE(data.files[1].cause.startsWith(QStringLiteral("changed on RAID B since it was verified — modified at ")))
            << data.files[1].cause.toStdString();
        EXPECT_FALSE(data.files[2].ok);
        EXPECT_EQ(data.files[2].cause, QStringLiteral("missing from RAID B since it was verified"));
        EXPECT_EQ(data.destinations[0].verified, 3);
        EXPECT_EQ(data.destinations[1].verified, 1);
    }

    // RAID B's hash list names only the copy that still holds its hash,
    // dated when the run verified it.
    const QStringList mhls = QDir(drives.fx.rootB).entryList({QStringLiteral("*.mhl")}, QDir::Files);
    // The list is found by its extension because its file name is not settled by the test. One is
    // expected, for the one folder that was owed lists.
    ASSERT_EQ(mhls.size(), 1);
    const auto mhl = PaperFile::readText(drives.fx.rootB + u'/' + mhls.front());
    ASSERT_TRUE(mhl);
    EXPECT_TRUE(mhl->contains(QStringLiteral("<file>C0001.MP4</file>")));
    EXPECT_FALSE(mhl->contains(QStringLiteral("C0002.MP4")));
    EXPECT_FALSE(mhl->contains(QStringLiteral("C0003.MP4")));
    // This is C0001's verification, 100 s after 09:00:00. A list dated by the filing would claim
    // the hash was taken on the day the drive came back.
    EXPECT_TRUE(mhl->contains(QStringLiteral("<hashdate>2025-06-01T09:01:40Z</hashdate>"))) << mhl->toStdString();
}

// A record that cannot be read (damaged, nested deeper or larger than any
// record) is said once, set aside beside the others under a name no load
// reads, never filed and never deleted.
TEST_F(OwedPapers, DamagedRecordsAreSetAsideAndNeverFiled)
{
    const PendingPaper good = record(QStringLiteral("TP-250305-Card 3"), {});
    // Serves as the sound starting point for the damaged records below, each of which departs from
    // it in one way.
    const QByteArray json = *good.toJson();
    // The record's text with `data` holding a value nested `levels` deep:
    // made as text, as no JSON library could write it out again.
    const auto nestedData = [&](int levels) {
        // Needs at least one level: with zero, the inserted text would have a name and no value,
        // and the record would be rejected as bad JSON and not for its depth.
        QByteArray text = json;
        const QByteArray key = "\"data\":{";
        const qsizetype at = text.indexOf(key);
        EXPECT_GE(at, 0);
        text.insert(at + key.size(), "\"deep\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + ',');
        return text;
    };
    struct Case { const char* what; std::function<void(nlohmann::json&)> change; };
    // One change per case, so each rejection has one cause. An absent "done" is damage, unlike the
    // absent optional flags in the round trip. Dates must be in UTC and whole seconds. The report
    // number becomes part of file names, so one holding folders could lead a paper out of its
    // place.
    const std::vector<Case> cases{
        {"no done", [](nlohmann::json& j) { j.erase("done"); }},
        {"null done", [](nlohmann::json& j) { j["done"] = nullptr; }},
        {"fractional seconds", [](nlohmann::json& j) { j["created"] = "2026-03-04T17:05:09.250Z"; }},
        {"offset date", [](nlohmann::json& j) { j["created"] = "2026-03-04T17:05:09+01:00"; }},
        {"report number climbs out", [](nlohmann::json& j) { j["data"]["reportNo"] = "../../../etc/cron.d/x"; }},
        {"report number with a folder", [](nlohmann::json& j) { j["data"]["reportNo"] = "TP-250305-A/../../x"; }},
        {"report number not ours", [](nlohmann::json& j) { j["data"]["reportNo"] = "report"; }},
        {"drive not a file address", [](nlohmann::json& j) { j["vols"] = {"http://example.com/"}; }},
        {"identity missing its mount", [](nlohmann::json& j) { j["vols"] = {"file:///media/x"}; j["volumes"] = {nlohmann::json::object()}; }},
    };
    // Nothing has been saved through the store yet, so its folder must be made before files are
    // put there by hand.
    QDir().mkpath(store.folder());
    QStringList damaged;
    const auto write = [&](const QString& id, const QByteArray& bytes) {
        QFile f(store.folder() + u'/' + id + QStringLiteral(".json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        damaged << id + QStringLiteral(".json");
    };
    const auto newID = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    for (const Case& c : cases) {
        nlohmann::json j = nlohmann::json::parse(json.toStdString());
        const QString id = newID();
        // The id inside is made to match the file name, so that a mismatch between the two cannot
        // be the reason a case is refused.
        j["id"] = id.toStdString();
        c.change(j);
        write(id, QByteArray::fromStdString(j.dump()));
    }
    // Report facts nested 100,000 deep (200 KB), and a record larger than
    // any record; both otherwise whole.
    for (const int levels : {100000, 0}) {
        const QString id = newID();
        QByteArray text = levels > 0 ? nestedData(levels) : json;
        // The record is handled as text here, so its id is swapped by replacing the characters
        // rather than by parsing, which the deep nesting rules out.
        text.replace(uuidText(good.id).toUtf8(), id.toUtf8());
        write(id, text);
        // Growing the file pads it to one byte over the limit while the record at its start stays
        // whole, so the size is the point being tested.
        if (levels == 0)
            ASSERT_TRUE(QFile::resize(store.folder() + u'/' + id + QStringLiteral(".json"), PendingStore::largestRecord + 1));
    }
    // Names the store never reads.
    for (const char* name : {"X.JSON", "X.json.bak"}) {
        QFile f(store.folder() + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    EXPECT_TRUE(store.loadAll().empty());
    // The filing loads the store a second time. The single journal line per record, counted below,
    // shows that what was set aside is not met again.
    OwedPaperFiling filing(store, ports());
    filing.fileNextOwed();
    EXPECT_TRUE(writes.isEmpty());
    // Each said once, with where it went; every byte of each is still there.
    QStringList aside;
    for (const QString& name : damaged)
        aside << name + QStringLiteral(".damaged");
    aside << QStringLiteral("X.JSON") << QStringLiteral("X.json.bak");
    aside.sort();
    QStringList there = QDir(store.folder()).entryList(QDir::Files);
    there.sort();
    // Comparing the full listing catches a record that was deleted, one left under its old name,
    // and any extra file. Both lists are sorted, as the ids are random.
    EXPECT_EQ(there, aside);
    // Nine changed records, the deeply nested one and the oversized one make eleven lines.
    const QStringList said = journalLines().filter(QStringLiteral("PENDING unreadable · "));
    EXPECT_EQ(said.size(), damaged.size()) << said.join(u'\n').toStdString();
    for (const QString& name : damaged)
        EXPECT_EQ(said.filter(QStringLiteral("PENDING unreadable · ") + name + QStringLiteral(" — set aside as ") + name
                              + QStringLiteral(".damaged"))
                      .size(),
                  1)
            << name.toStdString() << "\n" << said.join(u'\n').toStdString();
    // The oversized record was written last, so it is the back of the list. Its full length shows
    // that it was renamed, not rewritten or cut.
    EXPECT_EQ(QFileInfo(store.folder() + u'/' + damaged.back() + QStringLiteral(".damaged")).size(),
              PendingStore::largestRecord + 1);
    // The counterpart to the refusals: a number with several parts, blanks and a middle dot is
    // still one of the system's own and must not be rejected.
    EXPECT_TRUE(PendingPaper::isReportNumber(QStringLiteral("TP-250305-B-A001 · Card 3")));
}

TEST_F(OwedPapers, FailedWriteKeepsTheRecordForTheDrivesThatLackTheirPapers)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    const OwedVolume b = volume(QStringLiteral("B"), QStringLiteral("BBBB-2222"));
    const PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {a, b});
    ASSERT_TRUE(store.save(p));
    back = {a.path, b.path};
    accepts = {a.path}; // B is full
    OwedPaperFiling filing(store, ports());
    filing.fileNextOwed();
    // A refusal on one drive does not stop the others: both are tried in the same attempt.
    EXPECT_EQ(writes, (QStringList{QStringLiteral("TP-250305-Card 3 → /media/crew/A"),
                                   QStringLiteral("TP-250305-Card 3 → /media/crew/B")}));
    auto left = store.loadAll();
    ASSERT_EQ(left.size(), 1u);
    // The first drive has its papers and leaves the record, so a later attempt cannot write to it
    // again.
    EXPECT_EQ(left[0].vols, std::vector<OwedVolume>{b});
    EXPECT_TRUE(journalLines().contains(QStringLiteral("PENDING TP-250305-Card 3 · not filed on B — kept for the drive's next mount")));

    // B comes back with room: only B is written, and the record goes.
    writes.clear();
    accepts = {b.path};
    // The same filing object is used again: a refusal must not leave the record barred from the
    // next attempt.
    filing.fileNextOwed();
    EXPECT_EQ(writes, QStringList{QStringLiteral("TP-250305-Card 3 → /media/crew/B")});
    EXPECT_TRUE(store.loadAll().empty());
    EXPECT_TRUE(journalLines().contains(QStringLiteral("PENDING TP-250305-Card 3 · filed (QC was off for this run)")));
}

// A drive is filed what it is still owed and only that: a paper that landed
// on it before is not written again, and one that does not land now stays
// owed (with the record written back) until it does.
TEST_F(OwedPapers, ADriveIsFiledOnlyThePapersItIsStillOwed)
{
    OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    a.reportsOwed = ReportPapers{ReportPaper::html, ReportPaper::text}; // its PDF landed before
    const OwedVolume b = volume(QStringLiteral("B"), QStringLiteral("BBBB-2222"));
    ASSERT_TRUE(store.save(record(QStringLiteral("TP-250305-Card 3"), {a, b})));
    back = {a.path, b.path};
    // Keeps what each call was told the drives are owed, in order. Its size also tells the writer
    // below which attempt it is in.
    std::vector<std::map<QString, ReportPapers>> asked;
    OwedPaperFiling::Ports ports = this->ports();
    ports.writeReports = [&](const ReportData&, const std::vector<SeatedDrive>& on, bool, bool,
                             const std::optional<ScreeningReport>&, const std::map<QString, ReportPapers>& owedOn) {
        asked.push_back(owedOn);
        PaperOutcome out;
        for (const SeatedDrive& d : on) {
            // B is full for its text record the first time.
            const bool refused = d.root() == b.path && asked.size() == 1;
            // The answer is given per paper: an empty set means nothing more is owed, while the
            // refusing drive keeps just its text record and not the whole set.
            out.stillOwed[d.root()] = refused ? ReportPapers{ReportPaper::text} : ReportPapers{};
            if (!refused)
                out.filedOn.insert(d.root());
        }
        return out;
    };
    OwedPaperFiling filing(store, ports);
    filing.fileNextOwed();
    ASSERT_EQ(asked.size(), 1u);
    // The second drive is missing from the map because its record lists no particular papers; a
    // drive left out of the map is one that is owed them all.
    EXPECT_EQ(asked[0], (std::map<QString, ReportPapers>{{a.path, *a.reportsOwed}}));
    auto left = store.loadAll();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].vols.size(), 1u);
    EXPECT_EQ(left[0].vols[0].path, b.path);
    EXPECT_EQ(left[0].vols[0].reportsOwed, std::optional(ReportPapers{ReportPaper::text}));

    filing.fileNextOwed();
    ASSERT_EQ(asked.size(), 2u);
    // The first drive is gone from the second request, and the other is asked for the text record
    // alone: the narrower debt was saved and loaded again.
    EXPECT_EQ(asked[1], (std::map<QString, ReportPapers>{{b.path, ReportPapers{ReportPaper::text}}}));
    EXPECT_TRUE(store.loadAll().empty());
}

// The journal and the deck name a drive by the copy its run put on it, else
// by the folder the drive is mounted at: never by the run's folder on it.
TEST_F(OwedPapers, DrivesAreNamedByTheirCopyOrTheirMountNeverByTheRunsFolder)
{
    OwedVolume named = volume(QStringLiteral("T6D2"), QStringLiteral("AAAA-1111"));
    // Only the path gets the run's folder; the mount recorded in the volume stays at the drive.
    // That difference is what lets the drive be named VAULT and not by the folder.
    named.path += QStringLiteral("/12-19-2026");
    named.destination = QUuid::createUuid();
    OwedVolume unnamed = volume(QStringLiteral("VAULT"), QStringLiteral("BBBB-2222"));
    unnamed.path += QStringLiteral("/12-19-2026");
    PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {named, unnamed});
    // The second drive has neither a destination nor a tree, so its name has to come from its
    // mount.
    CopyTree copy;
    copy.destination = *named.destination;
    copy.name = QStringLiteral("T6D2 COPY");
    p.trees = {copy};
    EXPECT_EQ(OwedPaperFiling::owedDriveNames(p), (std::vector<QString>{QStringLiteral("T6D2 COPY"), QStringLiteral("VAULT")}));
    ASSERT_TRUE(store.save(p));
    // Both are back but accept nothing, which brings out the journal line that lists them by name.
    back = {named.path, unnamed.path};
    OwedPaperFiling filing(store, ports());
    filing.fileNextOwed();
    EXPECT_TRUE(journalLines().contains(
        QStringLiteral("PENDING TP-250305-Card 3 · not filed on T6D2 COPY, VAULT — kept for the drive's next mount")))
        << journalLines().filter(QStringLiteral("PENDING")).join(u'\n').toStdString();
}

TEST_F(OwedPapers, LiveRunsRecordIsLeftToItsRun)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    const PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {a});
    ASSERT_TRUE(store.save(p));
    back = {a.path};
    accepts = {a.path};
    ScanwiseActivity activity;
    OwedPaperFiling filing(store, ports(), activity);

    // A record can be held in two ways, by a claim or by a task in the activity, and either is
    // enough to keep the filing away. The task is added before the claim is released, so there is
    // no moment at which the record stands free.
    filing.claim(p.id); // the run's finish is writing it now
    filing.fileNextOwed();
    activity.addTask(p.id, {}); // and its Scanwise read still saves it
    filing.release(p.id);
    filing.fileNextOwed();
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(store.loadAll().size(), 1u);

    // With the claim gone and the read ended, nothing holds the record any more, and the next
    // attempt files it in the ordinary way.
    activity.endRead(p.id);
    filing.fileNextOwed();
    EXPECT_EQ(writes.size(), 1);
    EXPECT_TRUE(store.loadAll().empty());
}

// What the store still owes, as the deck says it after a restart: each
// record's drives by the names its run gave them, a record that owes no
// papers (only its clip check) and a live run's own record left out.
TEST_F(OwedPapers, StillOwedNamesTheDrivesAsTheirRunsNamedThem)
{
    struct Case {
        const char* what;
        std::vector<OwedVolume> vols;
        std::vector<CopyTree> trees;
        std::optional<bool> papersOwed;
        bool live;
        std::vector<QString> told; // empty: not told at all
    };
    const auto onCopy = [](OwedVolume v, const QUuid& destination) {
        v.destination = destination;
        return v;
    };
    const auto tree = [](const QUuid& destination, const QString& name) {
        CopyTree t;
        t.destination = destination;
        t.name = name;
        return t;
    };
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid();
    const OwedVolume vault = volume(QStringLiteral("VAULT"), QStringLiteral("AAAA-1111"));
    const OwedVolume shuttle = volume(QStringLiteral("SHUTTLE"), QStringLiteral("BBBB-2222"));
    // A name is taken from the tree whose destination matches the volume's, if it is not empty;
    // otherwise from the drive. In the third case the only tree belongs to another destination,
    // and the drive listed twice is told once.
    const std::vector<Case> cases = {
        {"named by the copy the run made there", {onCopy(vault, one)}, {tree(one, QStringLiteral("CAMERA A"))},
         true, false, {QStringLiteral("CAMERA A")}},
        {"a copy without a name: the drive's folder", {onCopy(vault, one)}, {tree(one, QString())}, true, false,
         {QStringLiteral("VAULT")}},
        {"no copy known: the drive's folder, each drive once",
         {vault, onCopy(shuttle, two), onCopy(shuttle, two)}, {tree(one, QStringLiteral("OTHER"))}, true, false,
         {QStringLiteral("VAULT"), QStringLiteral("SHUTTLE")}},
        {"only its clip check owed", {vault}, {}, false, false, {}},
        {"a live run's own", {vault}, {}, true, true, {}},
    };
    OwedPaperFiling filing(store, ports());
    std::vector<std::pair<const char*, OwedPaperFiling::StillOwed>> wanted;
    QDateTime created = QDateTime::currentDateTimeUtc().addDays(-1);
    for (const Case& c : cases) {
        PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), c.vols);
        p.trees = c.trees;
        p.papersOwed = c.papersOwed;
        // The results are compared by position, and records go by age, so each gets a creation
        // time a minute after the one before it. They start a day back to keep them all in the
        // past.
        p.created = created = created.addSecs(60);
        ASSERT_TRUE(store.save(p)) << c.what;
        if (c.live)
            filing.claim(p.id);
        // Naming the drives looks at the record alone and knows nothing of claims: the live run's
        // record still has names here. Leaving it out is stillOwed's part.
        EXPECT_EQ(OwedPaperFiling::owedDriveNames(p).empty(), !c.papersOwed.value_or(true)) << c.what;
        if (!c.told.empty())
            wanted.push_back({c.what, {p.id, c.told}});
    }
    const auto told = filing.stillOwed();
    ASSERT_EQ(told.size(), wanted.size());
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].record, wanted[i].second.record) << wanted[i].first;
        EXPECT_EQ(told[i].drives, wanted[i].second.drives) << wanted[i].first;
    }
    EXPECT_TRUE(writes.isEmpty()) << "telling files nothing";
}

TEST_F(OwedPapers, MissingDriveWaitsAndOlderRecordsGoFirst)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    const OwedVolume gone = volume(QStringLiteral("GONE"), QStringLiteral("CCCC-3333"));
    PendingPaper older = record(QStringLiteral("TP-250304-Card 1"), {a});
    older.created = QDateTime::currentDateTimeUtc().addSecs(-60);
    PendingPaper younger = record(QStringLiteral("TP-250305-Card 2"), {a});
    PendingPaper waiting = record(QStringLiteral("TP-250305-Card 9"), {a, gone});
    // This makes the waiting record the oldest of the three, 70 s back against 60. Being first in
    // line must not let it hold up the two whose drives are here.
    waiting.created = older.created.addSecs(-10);
    // Saved youngest first, so the order of filing has to come from the creation times and not
    // from the order of saving.
    for (const auto* p : {&younger, &older, &waiting})
        ASSERT_TRUE(store.save(*p));
    back = {a.path};
    accepts = {a.path};
    OwedPaperFiling filing(store, ports());
    filing.fileNextOwed();
    // The waiting record lists the first drive too, yet nothing of it is written there: a record
    // waits until all of its drives are back.
    EXPECT_EQ(writes, (QStringList{QStringLiteral("TP-250304-Card 1 → /media/crew/A"),
                                   QStringLiteral("TP-250305-Card 2 → /media/crew/A")}));
    const auto left = store.loadAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, waiting.id);
    EXPECT_TRUE(journalLines().contains(QStringLiteral("PENDING TP-250305-Card 9 · waiting for its drive(s)")));
}

TEST_F(OwedPapers, ClipReportsAfterAnInterruptedScanwiseRead)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {a});
    // With the papers already filed and the check owed, the course goes through the separate clip
    // reports and not through writeReports.
    p.papersOwed = false;
    p.qcOwed = true;
    p.decode = true;
    // The first finding repeats what the fixture's check reports under k1; the second is known
    // from the saved read alone. Two keys make the two clips that the journal counts as decoded.
    p.done[QStringLiteral("k1")] = {ScreeningFinding{QStringLiteral("C0001.MP4"), QStringLiteral("dropped frames"), true, {}, QStringLiteral("k1")}};
    p.done[QStringLiteral("k2")] = {ScreeningFinding{QStringLiteral("C0002.MP4"), QStringLiteral("late"), false, {}, QStringLiteral("k2")}};
    ASSERT_TRUE(store.save(p));
    back = {a.path};
    accepts = {a.path};
    OwedPaperFiling filing(store, ports());
    filing.fileNextOwed();
    // Opening the clips is done afresh, once. The decoding that was cut short is not taken up
    // again; the report goes out with what was saved of it.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(writes, QStringList{QStringLiteral("clip report → /media/crew/A")});
    const QStringList lines = journalLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("PENDING TP-250305-Card 3 · resuming — 2 clip(s) already decoded")));
    EXPECT_TRUE(lines.contains(QStringLiteral("PENDING TP-250305-Card 3 · filed · 1 Clip Report(s) · Scanwise stopped by a quit — not retried")));
    EXPECT_TRUE(store.loadAll().empty());
}

TEST_F(OwedPapers, CheckIsNotRunAgainForADriveThatMissedItsPapers)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    PendingPaper p = record(QStringLiteral("TP-250305-Card 3"), {a});
    p.qcOwed = true;
    p.decode = true; // papers with the Clip Check inside
    ASSERT_TRUE(store.save(p));
    back = {a.path};
    OwedPaperFiling filing(store, ports());
    // No drive accepts yet, so the check has run and its result would be lost if the record were
    // not saved with it.
    filing.fileNextOwed(); // A refuses
    ASSERT_EQ(store.loadAll().size(), 1u);
    EXPECT_TRUE(store.loadAll()[0].checkKept);
    accepts = {a.path};
    filing.fileNextOwed();
    // Still one after two attempts. Both writes carry the check, so the second used the kept
    // result: repeating it would cost a full pass over the clips and could give the two attempts
    // different findings.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(writes, (QStringList{QStringLiteral("TP-250305-Card 3 → /media/crew/A +check"),
                                   QStringLiteral("TP-250305-Card 3 → /media/crew/A +check")}));
    EXPECT_TRUE(store.loadAll().empty());
}

TEST(OwedMerge, DoneFindingsJoinTheOpenCheck)
{
    ScreeningReport r;
    r.checked = 10;
    r.findings = {ScreeningFinding{QStringLiteral("A"), QStringLiteral("late"), false, {}, QStringLiteral("ka")}};
    std::map<QString, std::vector<ScreeningFinding>> done;
    // Equal to the finding already in the report, so it must not appear twice when the two are
    // merged.
    done[QStringLiteral("ka")] = {ScreeningFinding{QStringLiteral("A"), QStringLiteral("late"), false, {}, QStringLiteral("ka")}};
    // Two identical findings within one clip are two occurrences. Doubles are judged against the
    // open check's findings, not among the saved ones, so both must stay.
    done[QStringLiteral("kb")] = {ScreeningFinding{QStringLiteral("B"), QStringLiteral("x"), true, {}, {}},
                                  ScreeningFinding{QStringLiteral("B"), QStringLiteral("x"), true, {}, {}}};
    // A clip decoded without findings. It adds nothing to the list but counts as decoded, which is
    // why the total is 3 and not 2.
    done[QStringLiteral("kc")] = {};
    OwedPaperFiling::mergeDone(r, done);
    EXPECT_EQ(r.findings.size(), 3u); // A not doubled, both B kept
    EXPECT_EQ(r.decoded, 3);
    EXPECT_EQ(r.stoppedAt, 3);
    // No split into clips and stills is given here, so all 10 checked files count as targets.
    EXPECT_EQ(r.decodeTargets, 10);
    ScreeningReport none;
    OwedPaperFiling::mergeDone(none, done);
    // Nothing was checked in this report, yet three clips were decoded. The targets are raised to
    // 3, or the report would say 3 of 0.
    EXPECT_EQ(none.decodeTargets, 3);
    // Stills are opened but never decoded: only the clips are targets.
    ScreeningReport mixed;
    mixed.checked = 205;
    mixed.clips = 5;
    mixed.stills = 200;
    OwedPaperFiling::mergeDone(mixed, done);
    // Of the 205 files checked, 200 are stills. Counting them would make a finished read look as
    // if it had stopped at 3 of 205.
    EXPECT_EQ(mixed.decodeTargets, 5);
}

TEST(OwedVolumes, BackOnlyAsTheSameMountedVolume)
{
    tolvane::testing::VolumeFixture m;
    // The root is device 259:2; the drive is 8:17, mounted below it. That number links the mount
    // to its partition and to the udev record holding the UUID, so it must be the same in all
    // three.
    m.mountinfo({QStringLiteral("22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw"),
                 QStringLiteral("40 22 8:17 / /media/crew/SHUTTLE rw,relatime shared:9 - exfat /dev/sdb1 rw")});
    m.disk(QStringLiteral("/sys/devices/usb1/block/sdb"), QStringLiteral("8:16"), false, true);
    m.partition(QStringLiteral("/sys/devices/usb1/block/sdb"), QStringLiteral("sdb1"), QStringLiteral("8:17"));
    m.udev(QStringLiteral("8:17"), {QStringLiteral("ID_FS_UUID=AAAA-1111"), QStringLiteral("ID_FS_TYPE=exfat")});
    const VolumeFactsReader reader(m.root());

    const auto owed = [](const QString& path, const QString& mount, std::optional<QString> uuid) {
        return OwedVolume{path, DriveCheck::SeatedVolume{mount, QStringLiteral("/dev/sdb1"), uuid}};
    };
    struct Case { const char* what; OwedVolume v; bool back; };
    // A drive counts as back when the recorded mount is in the table, the UUID there matches the
    // recorded one, and the owed path lies at or under that mount. Letter case in the UUID does
    // not matter. Without a recorded UUID the answer is no: a wrong no delays the papers, a wrong
    // yes puts them on a stranger's disk.
    const std::vector<Case> cases{
        {"same drive", owed(QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("AAAA-1111")), true},
        {"a folder on it", owed(QStringLiteral("/media/crew/SHUTTLE/Day 1"), QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("aaaa-1111")), true},
        {"another drive by the same name", owed(QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("BBBB-2222")), false},
        {"left-behind folder, drive gone", owed(QStringLiteral("/media/crew/OTHER"), QStringLiteral("/media/crew/OTHER"), QStringLiteral("AAAA-1111")), false},
        {"never identified", OwedVolume{QStringLiteral("/media/crew/SHUTTLE"), {}}, false},
        {"recorded without a UUID", owed(QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("/media/crew/SHUTTLE"), std::nullopt), false},
        {"path outside its mount", owed(QStringLiteral("/etc"), QStringLiteral("/media/crew/SHUTTLE"), QStringLiteral("AAAA-1111")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OwedPaperFiling::isBackOn(c.v, reader), c.back) << c.what;
}

} // namespace

namespace {

TEST_F(OwedPapers, EarlierVersionsRecordsOwePapersOnlyBeforeTheCutoff)
{
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    back = {a.path};
    accepts = {a.path};
    struct Case { QDateTime created; int writesExpected; };
    const QDateTime cutoff = OwedPaperFiling::papersOwedCutoff();
    EXPECT_EQ(cutoff, QDateTime(QDate(2026, 10, 24), QTime(0, 0), QTimeZone::utc()));
    // The cutoff itself is excluded: one second before it a record without the flag still owes its
    // papers, at the exact moment it owes none.
    for (const Case& c : {Case{cutoff.addSecs(-1), 1}, Case{cutoff, 0}}) {
        writes.clear();
        PendingPaper p = record(QStringLiteral("TP-261023-Card 3"), {a});
        p.papersOwed.reset();
        p.created = c.created;
        ASSERT_TRUE(store.save(p));
        OwedPaperFiling filing(store, ports());
        filing.fileNextOwed();
        EXPECT_EQ(writes.size(), c.writesExpected) << c.created.toString(Qt::ISODate).toStdString();
        // True of both cases. The record that owes nothing is removed without a write, so it does
        // not come up again at each attempt.
        EXPECT_TRUE(store.loadAll().empty());
    }
}

} // namespace

// The card watcher of the devices module starts an attempt at every mount.
#include "devices/CardWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe takes the place of the system's mount table: its read end is what the watcher waits on,
// and a byte written to the other end announces a change. Non-blocking reads matter, since
// emptying the pipe must end when it is empty and not wait for more.
struct FakeTable {
    FakeTable() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~FakeTable()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void mount(const QString& point)
    {
        MountEntry e;
        // Counts up from 40 with the rows, so each mount gets an id of its own and a second one
        // would not be taken for the first.
        e.mountID = 40 + qint64(rows.size());
        e.parentID = 1;
        e.mountPoint = point;
        e.fsType = QStringLiteral("exfat");
        e.source = QStringLiteral("/dev/sdb1");
        rows.push_back(e);
        // The row is added before the byte is sent: once woken, the watcher reads the table, and
        // it must find the new mount there.
        EXPECT_EQ(::write(fds[1], "x", 1), 1);
    }
    int fds[2] = {-1, -1};
    std::vector<MountEntry> rows;
};

// Holds a reference to the table and closes nothing, so the table has to outlive the watcher that
// owns this source. The test declares it first for that reason.
class FakeSource : public MountTableSource {
public:
    explicit FakeSource(FakeTable& t) : table_(t) {}
    int descriptor() const override { return table_.fds[0]; }
    // Reads until the pipe is empty. A byte left behind would keep the descriptor readable and
    // wake the watcher again for a change it has already handled.
    void acknowledge() override
    {
        char buffer[64];
        while (::read(table_.fds[0], buffer, sizeof buffer) > 0) {
        }
    }
    // Hands out a copy of the rows, so a list the watcher keeps for comparison does not change
    // when another mount is added.
    std::optional<std::vector<MountEntry>> read() override { return table_.rows; }

private:
    FakeTable& table_;
};

TEST_F(OwedPapers, MountOfTheDriveFilesItsPapers)
{
    // The watcher's signals arrive through Qt's event loop, which needs an application object
    // first.
    prooftest::ensureGui();
    const OwedVolume a = volume(QStringLiteral("A"), QStringLiteral("AAAA-1111"));
    ASSERT_TRUE(store.save(record(QStringLiteral("TP-250305-Card 3"), {a})));
    accepts = {a.path};
    FakeTable table;
    CardWatcher watcher([&]() -> std::unique_ptr<MountTableSource> { return std::make_unique<FakeSource>(table); });
    ASSERT_TRUE(watcher.start());
    OwedPaperFiling filing(store, ports());
    // Watching begins with an attempt of its own, for drives that were mounted before the program
    // started. Here it finds none, so the later write must come from the mount.
    filing.startWatching(watcher); // the launch attempt: the drive is not back
    EXPECT_TRUE(writes.isEmpty());
    // Set before the mount is announced, as the attempt it starts asks at once whether the drive
    // is back.
    back = {a.path};
    table.mount(a.path);
    QElapsedTimer t;
    t.start();
    // The notice is delivered only while events are processed. The loop ends with the first write,
    // and the 5 s limit turns a missed notice into a failed comparison, not a test that hangs.
    while (writes.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(writes, QStringList{QStringLiteral("TP-250305-Card 3 → /media/crew/A")});
    EXPECT_TRUE(store.loadAll().empty());
}

} // namespace
