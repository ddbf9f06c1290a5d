/*
 * Exercises SmartProbe at two depths: byte buffers and canned answers go straight into its parsing
 * and classifying functions, while whole reads run against a made-up sysfs tree and a shell script
 * in place of smartctl. A whole read needs a fixed order: build the tree, open a VolumeFactsReader
 * on its root, write the script, then hand both to SmartProbe::read through Options. The script
 * leaves its arguments or process id in a temporary directory, which is how a test learns
 * afterwards whether it ran and how it ended. The last test drops both substitutes and reads the
 * block devices of the host.
 */
#include "devices/SmartProbe.h"
#include "foundation/VolumeFacts.h"

#include "DevicesTestSupport.h"
#include "foundation/tests/VolumeFixture.h"
#include "CardFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using tolvane::fixtures::writeFile;

using namespace tolvane;
using tolvane::testing::say;
using tolvane::testing::VolumeFixture;

namespace {

using Values = SmartReading::Values;
using Case = SmartReading::Availability::Case;

// Loads one captured document from the test data directory that is compiled in as a string. A
// missing file fails the test with its name but does not stop it: the function then returns an
// empty document. ASSERT_TRUE could not be used here, since it needs a function returning void.
QByteArray recorded(const char* name)
{
    QFile file(QStringLiteral(TOLVANE_TEST_DATA "/smartctl/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A machine with one disk of each kind the probe tells apart.
void buildDisks(const VolumeFixture& m)
{
    // The root mount names its device by number, so 259:2 here has to stay equal to the number
    // given to nvme0n1p2 below.
    m.mountinfo({QStringLiteral("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw")});
    const QString nvme = QStringLiteral("/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1");
    // The last argument is what sysfs says about spinning: false, true, or nullopt when it says
    // nothing.
    m.disk(nvme, QStringLiteral("259:0"), false);
    m.partition(nvme, QStringLiteral("nvme0n1p2"), QStringLiteral("259:2"));
    const QString hdd = QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    m.disk(hdd, QStringLiteral("8:0"), true);
    m.partition(hdd, QStringLiteral("sda1"), QStringLiteral("8:1"));
    // An SSD whose controller says nothing about spinning: identify data decides.
    const QString ssd = QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb");
    m.disk(ssd, QStringLiteral("8:16"), std::nullopt);
    // sdc and sdd sit on the same kind of USB path and both claim to spin; they differ in the
    // extra flag given to sdd. With the same smartctl answer, the recorded-document test expects
    // sdc to be a blocked bridge of unknown medium and sdd to be a memory card.
    const QString usb = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host3/target3:0:0/3:0:0:0/block/sdc");
    m.disk(usb, QStringLiteral("8:32"), true);
    const QString reader = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host4/target4:0:0/4:0:0:0/block/sdd");
    m.disk(reader, QStringLiteral("8:48"), true, true);
    const QString sdReader = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host5/target5:0:0/5:0:0:0/block/sde");
    m.disk(sdReader, QStringLiteral("8:64"), true, true);
    // The udev entry is found by device number, so 8:64 must match the disk above. It is what sets
    // sde apart from sdd: sde is judged an SD card without starting smartctl, while sdd is asked
    // first.
    m.udev(QStringLiteral("8:64"), {QStringLiteral("ID_BUS=usb"), QStringLiteral("ID_DRIVE_FLASH_SD=1")});
    const QString mmc = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0");
    m.disk(mmc, QStringLiteral("179:0"), false);
    m.write(mmc + QStringLiteral("/device/type"), "SD\n");
    m.disk(QStringLiteral("/sys/devices/virtual/block/loop0"), QStringLiteral("7:0"), false);
    // The path has a SCSI host directly below the PCI device, with neither an ata nor a usb step.
    // The same refusal that means a blocking bridge for sdc therefore has to come out as a missing
    // interface for sdf.
    const QString sas = QStringLiteral("/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/host6/target6:0:0/6:0:0:0/block/sdf");
    m.disk(sas, QStringLiteral("8:80"), true);
}

// A stand-in for smartctl that records its arguments and answers with a
// document; or one that never answers.
class StandIn {
public:
    StandIn() { EXPECT_TRUE(dir_.isValid()); }

    // The document goes into its own file and is printed with cat, so its quotes and percent signs
    // need no shell escaping. Both this method and hanging() write the same script path, so the
    // later call replaces the earlier one.
    QString answering(const QByteArray& document, int status)
    {
        EXPECT_TRUE(writeFile(dir_.filePath(QStringLiteral("answer.json")), document));
        // printf repeats its format for each argument, giving one argument per line. The file is
        // overwritten on every run, so it shows the latest call only. The first arg() fills %1 and
        // %2 together and the second fills %3 with the exit status; %s is left alone because it
        // has no digit.
        return script(QStringLiteral("printf '%s\\n' \"$@\" > '%1'\ncat '%2'\nexit %3\n")
                          .arg(argumentsPath(), dir_.filePath(QStringLiteral("answer.json")))
                          .arg(status));
    }

    QString hanging()
    {
        // exec turns the shell into sleep under the same process id, so the id just written is the
        // one of the process that hangs. Without exec, sleep would be a child that could outlive a
        // killed shell. 600 seconds lies far beyond the timeout under test.
        return script(QStringLiteral("echo $$ > '%1'\nexec sleep 600\n").arg(dir_.filePath(QStringLiteral("pid"))));
    }

    // An empty list means the script was not started, because the file appears only when it runs.
    // SkipEmptyParts drops the empty piece after the final newline.
    QStringList arguments() const
    {
        QFile file(argumentsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Gives 0 until the hanging script has written its id, so callers must check for that before
    // using it as a process id.
    qint64 pid() const
    {
        QFile file(dir_.filePath(QStringLiteral("pid")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

private:
    QString argumentsPath() const { return dir_.filePath(QStringLiteral("arguments")); }

    // The interpreter line and the execute permission are both needed for the probe to start this
    // file as a program.
    QString script(const QString& body)
    {
        const QString path = dir_.filePath(QStringLiteral("smartctl"));
        EXPECT_TRUE(writeFile(path, "#!/bin/sh\n" + body.toUtf8()));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }

    // Removed together with the StandIn, script and records included, so the object has to outlive
    // the read and the questions asked after it.
    QTemporaryDir dir_;
};

TEST(SmartProbe, NVMeHealthPage)
{
    QByteArray page(512, '\0');
    page[0] = 0x04;                         // reliability degraded
    // The low byte comes first: 0x3B + 0x01 * 256 = 315, and 315 - 273 gives the 42 degrees
    // expected below.
    page[1] = char(0x3B), page[2] = 0x01;   // 315 K
    page[3] = 97;
    page[5] = 12;
    page[144] = 0x29;                       // 41 unsafe shutdowns
    // Same byte order: 0x02 + 0x01 * 256 = 258. The counter is 16 bytes wide, so byte 168 starts
    // its upper eight.
    page[160] = 0x02, page[161] = 0x01;     // 258 media errors
    page[168] = 0x7F;                       // high half of the counter: not read
    const auto v = SmartProbe::parseNVMeHealthPage(page);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->bus, SmartReading::Bus::nvme);
    EXPECT_EQ(v->criticalWarning, 4);
    EXPECT_EQ(v->tempC, 42);
    EXPECT_EQ(v->availableSparePct, 97);
    EXPECT_EQ(v->percentUsed, 12);
    EXPECT_EQ(v->unsafeShutdowns, 41u);
    EXPECT_EQ(v->mediaErrors, 258u);
    EXPECT_TRUE(v->attributes.empty());
    EXPECT_EQ(v->solidState, std::nullopt);
    EXPECT_EQ(v->rawPage, page);
    // Life left is what remains of the rated wear: 100 - 12 = 88.
    EXPECT_EQ(v->lifePercent(), 88);

    page[1] = page[2] = 0;
    EXPECT_EQ(SmartProbe::parseNVMeHealthPage(page)->tempC, std::nullopt) << "a temperature of 0 K is none";
    // One byte short of a full page gives no reading at all, not a partial one.
    EXPECT_FALSE(SmartProbe::parseNVMeHealthPage(page.left(511)));
}

// The table starts at offset 2 and holds 30 slots of 12 bytes, so it ends at 2 + 30 * 12 = 362.
// Both size checks below rest on that number.
TEST(SmartProbe, ATASmartData)
{
    QByteArray data(512, '\0');
    // Writes one slot: id at 0, current value at 3, worst at 4, six raw bytes from 5, lowest
    // first. For example 33620 is 0x8354 and is stored as 0x54, 0x83, then zeros. Bytes 1 and 2
    // stay zero.
    const auto slot = [&data](int index, int id, int value, int worst, quint64 raw) {
        const int at = 2 + index * 12;
        data[at] = char(id);
        data[at + 3] = char(value);
        data[at + 4] = char(worst);
        for (int i = 0; i < 6; ++i)
            data[at + 5 + i] = char((raw >> (8 * i)) & 0xFF);
        // Nonzero on purpose: a parser that took seven raw bytes would pick up 0xEE in bits 48 to
        // 55 and miss the expected raw values.
        data[at + 11] = char(0xEE); // reserved
    };
    // The ids are deliberately out of order, and the results must come back sorted as 5, 9, 194,
    // 197. The empty slot 2 must be skipped without ending the walk, and slot 29 checks that the
    // last one is reached.
    slot(0, 197, 100, 100, 2);
    slot(1, 5, 99, 98, 0x0000AABBCCDDEEFFULL);
    slot(3, 9, 62, 62, 33620); // slot 2 empty
    slot(29, 194, 118, 105, 37);
    data[400] = 0x55; // past the attribute table: not part of the reading
    const auto v = SmartProbe::parseATAData(data, false);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->attributes.size(), 4u);
    // All six raw bytes are above 0x7F, so they are negative where char is signed. Widening them
    // without going through an unsigned type would spoil the value.
    EXPECT_EQ(v->attributes[0], (SmartReading::Attribute{5, 99, 98, 0xAABBCCDDEEFFULL}));
    EXPECT_EQ(v->attributes[1].id, 9);
    EXPECT_EQ(v->attributes[2].id, 194);
    EXPECT_EQ(v->attributes[3], (SmartReading::Attribute{197, 100, 100, 2}));
    EXPECT_EQ(v->rawPage->size(), 362);
    EXPECT_EQ(v->solidState, false);
    // Attribute 194 is present with raw 37, yet the ATA parser leaves the temperature field unset;
    // the number stays in the attribute list.
    EXPECT_FALSE(v->tempC);
    EXPECT_FALSE(SmartProbe::parseATAData(data.left(361), std::nullopt));

    // The word 1 means a drive that does not rotate, and 0x0401 to 0xFFFE are speeds, tested here
    // at both ends. The neighbours 0x0400 and 0xFFFF, like 0, say nothing, so the answer is
    // unknown and not false.
    const std::pair<quint16, std::optional<bool>> rates[] = {
        {1, true}, {7200, false}, {0x0401, false}, {0xFFFE, false}, {0, std::nullopt}, {0x0400, std::nullopt}, {0xFFFF, std::nullopt}};
    for (const auto& [word, solid] : rates)
        EXPECT_EQ(SmartProbe::solidStateFromRotationRate(word), solid) << word;
}

// Every recorded document through the whole probe: the fixture machine's
// sysfs, a stand-in smartctl that answers with the document, the argument
// vector it was started with.
TEST(SmartProbe, RecordedSmartctlDocuments)
{
    VolumeFixture m;
    buildDisks(m);
    // Options holds only a pointer to this reader, so it must live through all the reads below.
    const VolumeFactsReader reader(m.root());

    // device is the name asked for and disk the whole disk that smartctl must be given: asking for
    // nvme0n1p2 has to query nvme0n1. status is the exit code of the script, and check looks at
    // what differs from row to row.
    struct Row {
        const char* device;
        const char* document;
        int status;
        const char* disk;
        Case availability;
        std::optional<SmartReading::Medium> medium;
        std::function<void(const SmartReading&)> check;
    };
    // usb-bridge.json serves three disks and must give three verdicts: sdc is blocked, sdd is a
    // memory card and sdf has no interface. The verdict therefore depends on the sysfs chain as
    // well as on the answer. sda comes twice, to show that its medium is still known when
    // permission is refused.
    const Row rows[] = {
        {"nvme0n1p2", "nvme.json", 0, "nvme0n1", Case::reported, SmartReading::Medium::solidState,
         [](const SmartReading& r) {
             const auto v = r.reportedValues();
             ASSERT_TRUE(v);
             EXPECT_EQ(v->bus, SmartReading::Bus::nvme);
             EXPECT_EQ(v->tempC, 38);
             EXPECT_EQ(v->percentUsed, 3);
             EXPECT_EQ(v->availableSparePct, 100);
             EXPECT_EQ(v->criticalWarning, 0);
             EXPECT_EQ(v->unsafeShutdowns, 41u);
             EXPECT_EQ(v->mediaErrors, 0u);
             EXPECT_EQ(v->lifePercent(), 97);
             EXPECT_EQ(r.link, QStringLiteral("PCI-Express"));
         }},
        {"sda1", "sata-hdd.json", 0, "sda", Case::reported, SmartReading::Medium::rotational,
         [](const SmartReading& r) {
             const auto v = r.reportedValues();
             ASSERT_TRUE(v);
             EXPECT_EQ(v->bus, SmartReading::Bus::sata);
             EXPECT_EQ(v->attributes.size(), 16u);
             EXPECT_EQ(v->attribute(5)->raw, 8u);
             // The raw field is 48 bits wide and this number already fits, so the mask changes
             // nothing. Its low byte alone is 37; the whole number must survive.
             EXPECT_EQ(v->attribute(194)->raw, 197569380389ULL & 0xFFFFFFFFFFFFULL);
             EXPECT_EQ(v->solidState, false);
             const auto health = v->sectorHealth();
             ASSERT_TRUE(health);
             EXPECT_EQ(health->tier(), SmartReading::Values::SectorHealth::Tier::worn);
             // Attribute 5 supplies 8 of these 10, so the other sector counters are added to it.
             EXPECT_EQ(health->badSectors(), 10u);
             EXPECT_EQ(health->powerOnHours, 33620u);
             EXPECT_FALSE(v->lifePercent());
         }},
        {"sdb", "sata-ssd.json", 0, "sdb", Case::reported, SmartReading::Medium::solidState,
         [](const SmartReading& r) {
             const auto v = r.reportedValues();
             ASSERT_TRUE(v);
             // In the JSON a rate of 0 means solid state, while the raw identify word 0 means not
             // reported. The two sources need different rules.
             EXPECT_EQ(v->solidState, true) << "rotation_rate 0 is a solid-state drive";
             EXPECT_EQ(v->lifePercent(), 97);
             EXPECT_FALSE(v->sectorHealth());
         }},
        {"sdc", "usb-bridge.json", 1, "sdc", Case::blockedByBridge, std::nullopt,
         [](const SmartReading& r) { EXPECT_EQ(r.link, QStringLiteral("USB")); }},
        {"sdd", "usb-bridge.json", 1, "sdd", Case::notSupported, SmartReading::Medium::memoryCard,
         [](const SmartReading& r) { EXPECT_EQ(r.availability.reason, SmartReading::memoryCardReason()); }},
        {"sda", "permission-denied.json", 2, "sda", Case::notSupported, SmartReading::Medium::rotational,
         [](const SmartReading& r) { EXPECT_EQ(r.availability.reason, SmartProbe::noPermissionReason()); }},
        {"sdf", "usb-bridge.json", 1, "sdf", Case::notSupported, SmartReading::Medium::rotational,
         [](const SmartReading& r) { EXPECT_EQ(r.availability.reason, SmartProbe::noInterfaceReason()); }},
    };
    for (const Row& row : rows) {
        // A new script directory for each row, so arguments left by an earlier row cannot satisfy
        // this one.
        StandIn smartctl;
        SmartProbe::Options options;
        options.reader = &reader;
        options.smartctl = smartctl.answering(recorded(row.document), row.status);
        // Set explicitly so that the permission row gives the same reason when the tests
        // themselves run as root.
        options.privileged = false;
        const SmartReading r = SmartProbe::read(QString::fromLatin1(row.device), options);
        say(QStringLiteral("%1 ← %2: %3").arg(QString::fromLatin1(row.device), QString::fromLatin1(row.document),
                                                r.journalLine(QStringLiteral("J-REC"), QStringLiteral("dest"))));
        EXPECT_EQ(r.availability.kase, row.availability) << row.device;
        EXPECT_EQ(r.medium, row.medium) << row.device;
        EXPECT_EQ(r.device, QString::fromLatin1(row.device));
        EXPECT_EQ(smartctl.arguments(), SmartProbe::smartctlArguments(QString::fromLatin1(row.disk))) << row.device;
        EXPECT_EQ(smartctl.arguments().last(), QStringLiteral("/dev/") + QString::fromLatin1(row.disk));
        row.check(r);
    }
}

// Chains that cannot hold health data are answered from sysfs alone; names
// that are not one block device never reach smartctl.
TEST(SmartProbe, ChainsJudgedWithoutAsking)
{
    VolumeFixture m;
    buildDisks(m);
    const VolumeFactsReader reader(m.root());
    StandIn smartctl;
    SmartProbe::Options options;
    options.reader = &reader;
    // A complete NVMe answer, so a chain wrongly passed on would leave an argument list behind.
    options.smartctl = smartctl.answering(recorded("nvme.json"), 0);

    const auto sd = SmartProbe::read(QStringLiteral("mmcblk0"), options);
    EXPECT_EQ(sd.availability, SmartReading::Availability::notSupported(QStringLiteral("SD cards contain no SMART data")));
    EXPECT_EQ(sd.medium, SmartReading::Medium::memoryCard);
    EXPECT_EQ(sd.link, QStringLiteral("Secure Digital"));

    const auto sdInReader = SmartProbe::read(QStringLiteral("sde"), options);
    EXPECT_EQ(sdInReader.availability.reason, SmartProbe::sdCardReason());
    EXPECT_EQ(sdInReader.link, QStringLiteral("USB"));

    const auto loop = SmartProbe::read(QStringLiteral("loop0"), options);
    EXPECT_EQ(loop.availability.reason, QStringLiteral("not a physical device (Virtual Interface)"));
    EXPECT_EQ(loop.medium, std::nullopt);
    EXPECT_TRUE(loop.journalLine(QStringLiteral("J"), QStringLiteral("src")).contains(u"why=not_a_physical_device_(Virtual_Interface)"));
    EXPECT_TRUE(smartctl.arguments().isEmpty()) << "nothing started for chains without health data";

    // A missing name and an empty name are the same case: absent, with no device recorded.
    EXPECT_EQ(SmartProbe::read(std::nullopt, options), SmartReading::absent(std::nullopt, std::nullopt));
    EXPECT_EQ(SmartProbe::read(QString(), options), SmartReading::absent(std::nullopt, std::nullopt));
    // sdz is well formed but not in the fixture. The others contain path steps: joined to a
    // directory, sda/../sdb would land on sdb. Each comes back absent under the name as given.
    for (const char* name : {"sdz", "../sda", "sda/../sdb", "..", "."}) {
        const auto r = SmartProbe::read(QString::fromLatin1(name), options);
        EXPECT_EQ(r, SmartReading::absent(QString::fromLatin1(name), std::nullopt)) << name;
    }
    EXPECT_TRUE(smartctl.arguments().isEmpty());
}

// Calls classify directly, so outcomes such as a missing program need no process. The medium comes
// from the chain and must stay rotational whatever the answer says.
TEST(SmartProbe, AnswersThatAreNotReadings)
{
    SmartProbe::DeviceChain chain;
    chain.device = QStringLiteral("sda");
    chain.wholeDisk = chain.device;
    chain.link = QStringLiteral("SATA");
    chain.mediumIsSolid = false;
    using Outcome = SmartProbe::SmartctlAnswer::Outcome;
    // An exit code of -1 fills the place where no answer came. Status 2 appears with two different
    // reasons, so the message text has to decide. The STANDBY text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string; hence the json delimiter.
    const std::pair<SmartProbe::SmartctlAnswer, QString> answers[] = {
        {{Outcome::timedOut, -1, {}}, SmartProbe::timedOutReason()},
        {{Outcome::notInstalled, -1, {}}, SmartProbe::notInstalledReason()},
        {{Outcome::stopped, -1, {}}, SmartProbe::stoppedReason()},
        {{Outcome::answered, 2, R"json({"smartctl":{"messages":[{"string":"Device is in STANDBY mode, exit(2)"}],"exit_status":2}})json"}, SmartProbe::asleepReason()},
        {{Outcome::answered, 2, R"({"smartctl":{"messages":[{"string":"Smartctl open device: /dev/sda failed: Operation not permitted"}]}})"}, SmartProbe::noPermissionReason()},
        {{Outcome::answered, 0, "this is not JSON"}, SmartProbe::noInterfaceReason()},
        {{Outcome::answered, 1, R"({"smartctl":{"messages":[{"string":"/dev/vda: Unable to detect device type"}]}})"}, SmartProbe::noInterfaceReason()},
    };
    for (const auto& [answer, reason] : answers) {
        const auto r = SmartProbe::classify(chain, answer, false);
        EXPECT_EQ(r.availability, SmartReading::Availability::notSupported(reason)) << answer.output.constData();
        EXPECT_EQ(r.medium, SmartReading::Medium::rotational);
    }
    // As root the same words mean the device itself refused the command.
    const SmartProbe::SmartctlAnswer refused{Outcome::answered, 2,
                                             R"({"smartctl":{"messages":[{"string":"Smartctl open device: /dev/sda [SAT] failed: Operation not permitted"}]}})"};
    EXPECT_EQ(SmartProbe::classify(chain, refused, true).availability.reason, SmartProbe::noInterfaceReason());
}

TEST(SmartProbe, AStandInThatNeverAnswersIsKilledAtTheTimeOut)
{
    VolumeFixture m;
    buildDisks(m);
    const VolumeFactsReader reader(m.root());
    StandIn smartctl;
    SmartProbe::Options options;
    options.reader = &reader;
    options.smartctl = smartctl.hanging();
    // Short enough for a quick test, but the shell must have written its process id by then, or
    // the check on pid() fails.
    options.timeout = std::chrono::milliseconds(300);
    QElapsedTimer timer;
    timer.start();
    const auto r = SmartProbe::read(QStringLiteral("sda"), options);
    say(QStringLiteral("hung smartctl: ") + r.journalLine(QStringLiteral("J-HANG"), QStringLiteral("dest")));
    EXPECT_EQ(r.availability.reason, SmartProbe::timedOutReason());
    // Generous for a slow machine, yet far below the 600 seconds of the sleep, so waiting for the
    // script to finish would fail here.
    EXPECT_LT(timer.elapsed(), 10000);
    // Must stop the test on 0, because kill with process id 0 addresses the caller's own process
    // group.
    ASSERT_GT(smartctl.pid(), 0);
    // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
    // has waited for still exists, so this also requires the probe to have collected it.
    EXPECT_NE(::kill(pid_t(smartctl.pid()), 0), 0) << "the stand-in is gone";
}

// This machine's own disks, with the real smartctl: every reading ends in one
// of the reading's cases, never a failure; loop devices and RAM disks are not
// physical devices.
TEST(SmartProbe, LiveSmokeOnThisMachine)
{
    // QDir::System adds entries that are neither plain files nor directories, such as broken
    // links.
    const QStringList names = QDir(QStringLiteral("/sys/class/block")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (names.isEmpty())
        GTEST_SKIP() << "no block devices visible";
    // Neither reader nor smartctl is set, so the probe falls back to its defaults.
    SmartProbe::Options options;
    options.timeout = std::chrono::seconds(20);
    int asked = 0;
    for (const QString& name : names) {
        // Stops after 24 devices, to keep the test bounded on hosts with many loop devices or
        // partitions.
        if (asked++ >= 24)
            break;
        const auto r = SmartProbe::read(name, options);
        say(QStringLiteral("live ") + r.journalLine(QStringLiteral("LIVE"), QStringLiteral("probe")));
        EXPECT_EQ(r.device, name);
        // Entries in the class directory are links; the resolved path shows where the device
        // really hangs. This gives the test its own judgement of what is virtual, whatever the
        // device is called.
        const QString target = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
        if (target.contains(u"/devices/virtual/block/")) {
            EXPECT_EQ(r.availability.reason, QStringLiteral("not a physical device (Virtual Interface)")) << name.toStdString();
            EXPECT_EQ(r.medium, std::nullopt);
        }
        if (r.availability.kase == Case::reported) {
            EXPECT_TRUE(r.measured);
        }
    }
}

} // namespace
