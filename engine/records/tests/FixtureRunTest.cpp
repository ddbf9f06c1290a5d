// A fake finished run driven through the run logger, end to end on real
// files: the card history's two tables (read back with the sqlite3 program),
// the run record's JSON, the run journal's lines and the statistics row.
//
// It prints all of it. To keep the folder for a look afterwards:
//     TOLVANE_FIXTURE_RUN_DIR=/tmp/run build/engine/records/TolvaneRecordsTests
//         --gtest_filter='FixtureRun.*'

#include "SeatedDestination.h"
#include "CardFixtures.h"

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "devices/SmartProbe.h"
#include "foundation/ProcessRunner.h"
#include "foundation/SourceCard.h"
#include "foundation/XXH64.h"
#include "history/LedgerBodyCodec.h"
#include "papers/HostInfo.h"
#include "records/LedgerRecording.h"
#include "records/RunLogger.h"

#include "RecordsTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <iostream>

using namespace tolvane;

namespace {

// The caller owns the temporary folder through the reference, so it lasts until the test returns
// and is then deleted. With the variable set, the pointer stays null and the folder remains on
// disk.
QString folderForTheRun(std::unique_ptr<QTemporaryDir>& temporary)
{
    const QString kept = qEnvironmentVariable("TOLVANE_FIXTURE_RUN_DIR");
    if (!kept.isEmpty()) {
        // The named folder is emptied first, so it must hold nothing worth keeping. Rows and
        // journal lines left by an earlier run would upset the exact checks below.
        QDir(kept).removeRecursively();
        QDir().mkpath(kept);
        return QDir(kept).absolutePath();
    }
    temporary = std::make_unique<QTemporaryDir>();
    return temporary->path();
}

// A missing program, a failed run and a timeout all come back as an empty string. The test
// therefore looks for the program itself before it checks the text.
QString sqlite(const QString& db, const QString& sql)
{
    const auto program = ProcessRunner::findOnPath(QStringLiteral("sqlite3"));
    if (!program)
        return {};
    ProcessRequest request;
    request.program = *program;
    request.arguments = {QStringLiteral("-readonly"), QStringLiteral("-header"), QStringLiteral("-separator"),
                         QStringLiteral(" | "), db, sql};
    request.timeout = std::chrono::seconds(20);
    const auto result = ProcessRunner::run(request);
    return result && result->succeeded() ? QString::fromUtf8(result->standardOutput).trimmed() : QString();
}

// Reads in blocks of 1 MiB, so the 120 MB clip takes about 115 reads and is never held in memory
// whole. A file that cannot be opened gives an empty string.
QString xxh64Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    XXH64::Streaming h;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = f.read(block.data(), block.size())) > 0;)
        h.update(block.constData(), n);
    return XXH64::hex(h.digest());
}

void print(const char* title, const QString& text)
{
    std::cout << "\n==== " << title << " ====\n" << text.toStdString() << "\n";
}

// A stand-in for the drive-health reader: an NVMe source reader, a USB
// bridge that blocks health commands.
SmartReading healthOf(const std::optional<QString>& name)
{
    if (!name)
        return SmartReading::absent();
    // The name comes from the observe port set up in the test: "nvme1n1p1" for the card lands
    // here, while "sdb1" falls through to the blocked reading.
    if (name->startsWith(u"nvme")) {
        SmartReading::Values v;
        v.bus = SmartReading::Bus::nvme;
        v.tempC = 41;
        v.percentUsed = 3;
        v.availableSparePct = 100;
        v.criticalWarning = 0;
        v.mediaErrors = 0;
        v.unsafeShutdowns = 7;
        v.rawPage = QByteArray(512, '\0');
        return SmartReading::reported(v, name, QStringLiteral("PCI-Express"));
    }
    return SmartReading::blocked(name, QStringLiteral("USB"));
}

} // namespace

// Runs in four stages: point the process-wide settings at the run's folder, build a card with its
// job and results by hand, drive the logger through a simulated copy, then read back what was
// stored. The settings have to be in place before the logger starts and are taken down at the end.
TEST(FixtureRun, AFinishedRunLeavesItsRecordsRowsAndJournalLines)
{
    std::unique_ptr<QTemporaryDir> temporary;
    const QString root = folderForTheRun(temporary);
    const QString support = root + QStringLiteral("/support");
    // The outbox and the speed fingerprints are looked for under this folder's ledger directory
    // further down.
    SupportFolder::setPath(support);
    QDir().mkpath(support);
    FileLedger store(support + QStringLiteral("/ledger.sqlite"));
    // The ledger gets the address of a local object, so it has to be cleared again before the test
    // returns. The same goes for the defaults handed to the outbox.
    Ledger::setStore(&store);
    Ledger::forgetFingerprints();
    UserDefaults defaults(root + QStringLiteral("/defaults.json"));
    // Consent is what makes the journal say consent=on wrote=yes and puts a row in the outbox.
    defaults.set(QStringLiteral("shareAnonymousData"), true);
    Outbox::setDefaults(&defaults);
    HostInfo::setInfoDictionary({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.4")},
                                 {QStringLiteral("CFBundleVersion"), QStringLiteral("412")}});

    // The card: two clips of one camera, a still and a sound file.
    const QString cardRoot = root + QStringLiteral("/cards/A001");
    // Without the media tools the clips and the still are filler bytes with no camera tags. The
    // test still runs, but skips the camera and format checks.
    const bool media = fixtures::haveMediaTools();
    fixtures::MovieSpec spec;
    // The camera_id comes back twice in the stored entry: as the camera's bodyID and inside the
    // media key cam:A12:0.
    spec.tags = {{QStringLiteral("manufacturer"), QStringLiteral("Blackmagic Design")},
                 {QStringLiteral("camera_type"), QStringLiteral("URSA Mini Pro 12K")},
                 {QStringLiteral("camera_id"), QStringLiteral("A12")}};
    const QStringList rels{QStringLiteral("CLIPS/A001_C001.mov"), QStringLiteral("CLIPS/A001_C002.mov"),
                           QStringLiteral("STILLS/frame.jpg"), QStringLiteral("SOUND/take1.wav"),
                           QStringLiteral("RAW/A001_C003.bin")};
    for (const QString& rel : rels) {
        const QString path = cardRoot + QLatin1Char('/') + rel;
        if (rel.endsWith(u".mov"))
            ASSERT_TRUE(media ? fixtures::makeMovie(path, spec) : fixtures::writeFile(path, QByteArray(4096, 'm')));
        else if (rel.endsWith(u".bin")) {
            // A large clip that takes no room: 120 MB of a sparse file.
            ASSERT_TRUE(fixtures::writeFile(path, QByteArray()));
            ASSERT_TRUE(QFile::resize(path, 120000000));
        } else if (rel.endsWith(u".jpg"))
            ASSERT_TRUE(media ? fixtures::makeStill(path) : fixtures::writeFile(path, QByteArray(2048, 'j')));
        else
            ASSERT_TRUE(fixtures::makeWave(path));
    }
    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = cardRoot;
    card.shape = SourceShape::folder;
    card.isCameraMedia = true;
    card.cameraName = QStringLiteral("URSA Mini Pro 12K");
    card.identity = {QStringLiteral("folder A001")};

    // Two destination drives as folders; lane 2 is seated but not used.
    std::vector<EngineDestination> destinations;
    // A lane number counts from 1 and its index from 0: SHUTTLE on lane 1 fills index 0 and RAID
    // on lane 3 fills index 2, which leaves index 1 for the unused drive.
    std::vector<std::optional<DestinationDrive>> lanes(3);
    for (const auto& [name, lane] : {std::pair{QStringLiteral("SHUTTLE"), 1}, std::pair{QStringLiteral("RAID"), 3}}) {
        const QString volume = root + QStringLiteral("/drives/") + name;
        QDir().mkpath(volume);
        destinations.push_back(fixtures::seatedDestination(DestinationRole{lane}, name, volume));
        DestinationDrive drive = DestinationDrive::at(volume);
        drive.name = name;
        drive.writeSpeedMBs = lane == 1 ? 940 : 610;
        drive.kind = lane == 1 ? DriveKind::ssd : DriveKind::hdd;
        lanes[size_t(lane - 1)] = drive;
    }
    lanes[1] = DestinationDrive::at(root);

    CopyJob job;
    job.destinations = destinations;
    JobResult result;
    for (const QString& rel : rels) {
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        // Takes the part after the last slash, so "CLIPS/A001_C001.mov" is saved as
        // "A001_C001.mov".
        f.savedAs = rel.section(u'/', -1);
        f.sizeBytes = QFileInfo(cardRoot + QLatin1Char('/') + rel).size();
        f.sourceURL = cardRoot + QLatin1Char('/') + rel;
        f.role = rel.endsWith(u".mov")   ? FileRole::video
                 : rel.endsWith(u".jpg") ? FileRole::image
                 : rel.endsWith(u".wav") ? FileRole::audio
                                         : FileRole::other;
        // The test copies nothing itself. It hashes the source once per file and gives both
        // destinations that same hash, as a verified copy would have.
        const QString hash = xxh64Of(*f.sourceURL);
        for (const EngineDestination& d : destinations) {
            f.outputs[d.id] = *d.volumeURL + QStringLiteral("/A001/") + rel;
            EngineFileResult r = EngineFileResult::plain(f.id, d.id, FileStatus::verified, QString(), 1);
            r.hash = hash;
            // The second clip needed a second read on the RAID.
            if (d.name == u"RAID" && rel.contains(u"C002"))
                r.attempts = 2;
            // Five files on two destinations make ten results. Nine have one attempt and one has
            // two.
            result.files.push_back(r);
        }
        job.files.push_back(f);
    }
    for (const EngineDestination& d : destinations)
        result.destinations.push_back(EngineDestinationResult::make(d.id, qint64(rels.size()), qint64(rels.size()), false, false));

    // The run logger with this machine's facts, a clock it can move, and
    // stand-in health readings for two devices.
    RunLogger::Instant now = std::chrono::steady_clock::now();
    RunLogger::Ports ports = RunLogger::Ports::standard();
    // The clock is captured by reference, so moving now in the loop below moves the logger's time
    // without any waiting.
    ports.monotonic = [&now] { return now; };
    ports.observe = [&](const QString& path) -> std::optional<DeviceObservation> {
        DeviceObservation o;
        // Card paths lie under cards/A001 and drive paths under drives/, so the prefix tells
        // source from destination.
        const bool source = path.startsWith(cardRoot);
        o.model = source ? QStringLiteral("CFast 2.0 Reader") : QStringLiteral("Portable SSD");
        o.vendor = source ? QStringLiteral("Blackmagic") : QStringLiteral("Samsung");
        o.protocolName = source ? QStringLiteral("PCI-Express") : QStringLiteral("USB");
        o.isInternal = false;
        o.bsdName = source ? QStringLiteral("nvme1n1p1") : QStringLiteral("sdb1");
        if (path.endsWith(u"RAID"))
            return std::nullopt; // a drive the system cannot describe
        return o;
    };
    LedgerRecording::Tools tools = LedgerRecording::Tools::standard();
    // Only the health reader is replaced; the other tools stay standard, so the camera facts are
    // read from the files made above.
    tools.smart = healthOf;
    ports.ledger = [&](const RunRecord& record, const SourceCard* source, const std::vector<CurvePoint>& curve) {
        LedgerRecording::record(Ledger::shared(), record, source, curve, tools);
    };
    RunLogger logger(ports);
    logger.start(job);
    // Steps 0 to 40 make 41 progress calls, from 0 through 0.025 and so on to 1. The clock moves
    // after each call, so step 40 is seen at 40 seconds and finish() at 41.
    for (int step = 0; step <= 40; ++step) {
        logger.progress(step / 40.0);
        now += std::chrono::seconds(1);
    }
    // The 512.5 is the source's read benchmark and must come back unchanged in the entry's media
    // facts.
    logger.finish(job, result, &card, QStringLiteral("cfast"), lanes, 512.5, true);
    const QString jobID = logger.jobID();
    // Both queues are emptied before anything is read back. The ledger's goes first, so that lines
    // logged by its work are in the journal too.
    Ledger::queue().drain();
    TPLog::drain();

    // The run record as stored, and as a file beside the support folder.
    const auto body = store.body(QStringLiteral("run_records"), jobID);
    ASSERT_TRUE(body);
    const QString runFile = root + QStringLiteral("/run-record-") + jobID + QStringLiteral(".json");
    {
        QFile f(runFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The newline goes only into the file for people; the decoding below uses the stored bytes
        // as they are.
        f.write(*body + "\n");
    }
    const auto record = RunRecord::decode(*body);
    ASSERT_TRUE(record);
    // Files are counted once however many destinations they went to: 5, not the 10 results.
    EXPECT_EQ(record->verified, 5);
    // Only attempts after the first count. The second clip on the RAID had two attempts, which
    // gives 1 for the whole run.
    EXPECT_EQ(record->totalRetries, 1);
    EXPECT_EQ(record->readHealth->note, QStringLiteral("1 retry during copy."));
    EXPECT_EQ(record->destinations[0].device->bsdName, QStringLiteral("sdb1"));
    // The observe port returned nothing for the RAID, and the record keeps that as an absent
    // device, not an empty one.
    EXPECT_FALSE(record->destinations[1].device);

    const auto entryBody = store.body(QStringLiteral("reliability_entries"), jobID);
    ASSERT_TRUE(entryBody);
    const auto entry = LedgerEntry::decode(*entryBody);
    ASSERT_TRUE(entry);
    // Three lanes were handed to finish(), but only the two destinations of the job are recorded.
    EXPECT_EQ(entry->destinations.size(), 2u);
    // The three readings cover each path through healthOf(): "sdb1" is blocked, the RAID has no
    // device name and is absent, and the card's "nvme1n1p1" is reported.
    EXPECT_EQ(entry->destinations[0].smart->availability, SmartReading::Availability::blockedByBridge());
    EXPECT_EQ(entry->destinations[1].smart, SmartReading::absent());
    EXPECT_EQ(entry->media.smart->availability, SmartReading::Availability::reported());
    EXPECT_EQ(entry->media.readBenchMBs, 512.5);
    // Compared with the logger's own curve, so the check covers storage and not particular speeds.
    EXPECT_EQ(entry->speedCurve, logger.curve());
    if (media) {
        ASSERT_FALSE(entry->media.cameras.empty());
        EXPECT_EQ(entry->media.cameras[0].bodyID, QStringLiteral("A12"));
        EXPECT_EQ(entry->media.mediaKey, QStringLiteral("cam:A12:0"));
        EXPECT_FALSE(entry->formats.empty());
    }

    // The journal: one SMART line per destination, then the source, the
    // read-health finding and the statistics row, in that order.
    QFile journal(TPLog::journalPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QString journalText = QString::fromUtf8(journal.readAll()).trimmed();
    QStringList tags;
    // Keeps the second and fourth words of a line and drops the job between them: in "OUTBOX1
    // job=… consent=on" the pair is "OUTBOX1 consent=on". The word before the tag is dropped as
    // well.
    for (const QString& line : journalText.split(u'\n'))
        tags << line.section(u' ', 1, 1) + u' ' + line.section(u' ', 3, 3);
    // The single retry is enough for tier=1.
    EXPECT_EQ(tags, (QStringList{"SMART1 role=dest", "SMART1 role=dest", "SMART1 role=src", "READHEALTH1 tier=1",
                                 "OUTBOX1 consent=on"}))
        << journalText.toStdString();
    // Looks for a part of the text because the line goes on after mark=0 with the size of the
    // outbox.
    EXPECT_TRUE(journalText.contains(QStringLiteral("OUTBOX1 job=%1 consent=on wrote=yes why=- rows=1 mark=0").arg(jobID)));

    // Both tables, read with the sqlite3 program.
    const QString db = store.path();
    // The body's length is selected instead of the body, which is printed on its own below.
    const QString runRows = sqlite(db, QStringLiteral("SELECT job_id, started, length(body) AS stored_bytes FROM run_records"));
    const QString entryRows =
        sqlite(db, QStringLiteral("SELECT job_id, started, length(body) AS stored_bytes FROM reliability_entries"));
    if (ProcessRunner::findOnPath(QStringLiteral("sqlite3"))) {
        // The expected text joins the first two columns with the separator given to sqlite3, and
        // the start time is stored in whole seconds since 1970.
        EXPECT_TRUE(runRows.contains(jobID + QStringLiteral(" | ") + QString::number(record->started.toSecsSinceEpoch())));
        EXPECT_TRUE(entryRows.contains(jobID + QStringLiteral(" | ") + QString::number(record->started.toSecsSinceEpoch())));
    } else if (qEnvironmentVariable("CI") == u"true") {
        // Only a run with CI=true fails over the missing program; elsewhere the two row checks are
        // passed over. The failure does not end the test, so the remaining output is still
        // printed.
        ADD_FAILURE() << "the sqlite3 program is missing (scripts/install-deps installs it)";
    }

    QFile outbox(support + QStringLiteral("/ledger/outbox.jsonl"));
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    const QString outboxText = QString::fromUtf8(outbox.readAll()).trimmed();
    // A001 is the card's name and also part of the clip names and output paths, so this one search
    // shows that none of them reached the statistics row.
    EXPECT_FALSE(outboxText.contains(QStringLiteral("A001")));

    print("folder", root);
    print("run file (the run_records body)", runFile + QStringLiteral("\n") + QString::fromUtf8(*body));
    print("run_records (sqlite3)", runRows);
    print("reliability_entries (sqlite3)", entryRows);
    print("reliability entry (its body)", QString::fromUtf8(*entryBody));
    print("run journal", journalText);
    print("statistics row (outbox.jsonl)", outboxText);
    EXPECT_TRUE(QFile::exists(support + QStringLiteral("/ledger/speed-fingerprints.json")));
    // The lambda is called on the spot; an unreadable file prints as "(none)".
    print("speed fingerprints", [&] {
        QFile f(support + QStringLiteral("/ledger/speed-fingerprints.json"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(none)");
    }());

    // The outbox and the ledger still point at locals of this test, so both are detached before
    // those go out of scope. The fingerprints and host facts are cleared so that later tests in
    // the process do not inherit them.
    Outbox::setDefaults(nullptr);
    Ledger::setStore(nullptr);
    Ledger::forgetFingerprints();
    HostInfo::setInfoDictionary({});
}
