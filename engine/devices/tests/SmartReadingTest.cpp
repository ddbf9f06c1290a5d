/*
 * Checks SmartReading as a plain value, with no device or process involved. Two small builders
 * make NVMe and SATA values, and tables of cases feed them to the rules for life left and sector
 * health. The remaining tests cover the choice of medium, the way to JSON text and back, and the
 * exact wording of the journal line. The tests share no state and can run in any order.
 */
#include "devices/SmartReading.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using Values = SmartReading::Values;
using Attribute = SmartReading::Attribute;
using Tier = Values::SectorHealth::Tier;

// Only the bus and the wear are filled in; the rest stays unset, so a result can come from nothing
// else.
Values nvme(std::optional<qint64> used)
{
    Values v;
    v.bus = SmartReading::Bus::nvme;
    v.percentUsed = used;
    return v;
}

// solid has three states: true, false, and nullopt for a drive whose medium is unknown. The rules
// below treat unknown differently from false.
Values sata(std::optional<bool> solid, std::vector<Attribute> attributes)
{
    Values v;
    v.bus = SmartReading::Bus::sata;
    v.solidState = solid;
    v.attributes = std::move(attributes);
    return v;
}

// For NVMe, life left is 100 minus the wear, held at 0: a drive at 150 gives 0 and not -50. For
// SATA it is the normalized value of a wear attribute, and only when the drive is known to be
// solid state.
TEST(SmartReading, LifeLeft)
{
    struct Case {
        const char* what;
        Values values;
        std::optional<qint64> life;
    };
    // In the case with both 231 and 202, the 253 is no percentage, so 231 is passed over and 202
    // gives 80. A 231 of exactly 100 still counts. With no usable wear attribute the answer is
    // unset, which must not be confused with 0.
    const Case cases[] = {
        {"nvme unused", nvme(0), 100},
        {"nvme 37 used", nvme(37), 63},
        {"nvme worn out", nvme(100), 0},
        {"nvme past its rating", nvme(150), 0},
        {"nvme silent", nvme(std::nullopt), std::nullopt},
        {"ssd 231 before 202", sata(true, {{202, 80, 80, 0}, {231, 253, 253, 0}}), 80},
        {"ssd 177 alone", sata(true, {{177, 95, 95, 0}}), 95},
        {"ssd 231 at 100", sata(true, {{231, 100, 100, 0}}), 100},
        {"ssd none of the wear ids", sata(true, {{5, 100, 100, 0}, {9, 99, 99, 1234}}), std::nullopt},
        {"spinning disk with 231", sata(false, {{231, 90, 90, 0}}), std::nullopt},
        {"unknown medium with 231", sata(std::nullopt, {{231, 90, 90, 0}}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.values.lifePercent(), c.life) << c.what;
}

TEST(SmartReading, SectorHealthOfSpinningDisks)
{
    EXPECT_FALSE(nvme(3).sectorHealth());
    EXPECT_FALSE(sata(true, {{5, 100, 100, 9}}).sectorHealth()) << "solid state has no sector health";
    EXPECT_FALSE(sata(false, {{9, 90, 90, 20000}}).sectorHealth()) << "power-on hours alone";

    struct Case {
        std::vector<Attribute> attributes;
        Tier tier;
    };
    // One sector counter is enough for a verdict. Raw counts in 5 or 197 make a disk worn, while a
    // single count in 187 makes it critical even with the other two at zero. The last row shows
    // that a 187 of zero does not raise the tier.
    const Case cases[] = {
        {{{5, 100, 100, 0}}, Tier::clean},
        {{{197, 100, 100, 2}}, Tier::worn},
        {{{5, 100, 100, 0}, {187, 99, 99, 1}, {197, 100, 100, 0}}, Tier::critical},
        {{{5, 90, 90, 8}, {187, 100, 100, 0}}, Tier::worn},
    };
    for (const Case& c : cases) {
        // The medium is unknown here and sector health is still given; only a known solid-state
        // drive is excluded. Life left is stricter and needs a known solid-state drive.
        const auto health = sata(std::nullopt, c.attributes).sectorHealth();
        ASSERT_TRUE(health);
        EXPECT_EQ(health->tier(), c.tier) << tierWord(c.tier).toStdString();
    }

    const auto health = sata(false, {{5, 90, 90, 8}, {9, 80, 80, 31000}, {197, 100, 100, 2}}).sectorHealth();
    ASSERT_TRUE(health);
    // 8 from attribute 5 plus 2 from attribute 197; the 31000 of attribute 9 are hours and stay
    // out of the sum.
    EXPECT_EQ(health->badSectors(), 10u);
    EXPECT_EQ(health->powerOnHours, 31000u);
    // A counter the disk does not report stays unset, so it can be told from a reported zero.
    EXPECT_EQ(health->offlineUncorrectable, std::nullopt);
}

// Without an explicit medium, reported() derives one: NVMe is solid state, SATA follows
// solidState, and unknown stays unset.
TEST(SmartReading, ConstructorsChooseTheMedium)
{
    EXPECT_EQ(SmartReading::reported(nvme(1), QStringLiteral("nvme0n1"), std::nullopt).medium, SmartReading::Medium::solidState);
    EXPECT_EQ(SmartReading::reported(sata(false, {}), QStringLiteral("sda"), std::nullopt).medium, SmartReading::Medium::rotational);
    EXPECT_EQ(SmartReading::reported(sata(std::nullopt, {}), QStringLiteral("sda"), std::nullopt).medium, std::nullopt);
    // A medium passed in wins over the values, which alone would have said solid state.
    EXPECT_EQ(SmartReading::reported(sata(true, {}), QStringLiteral("sda"), std::nullopt, SmartReading::Medium::memoryCard).medium,
              SmartReading::Medium::memoryCard);
    const auto absent = SmartReading::absent(QStringLiteral("sdq"), std::nullopt);
    EXPECT_EQ(absent.availability.word(), QStringLiteral("absent"));
    EXPECT_FALSE(absent.reportedValues());
    EXPECT_EQ(SmartReading::unsupported(QStringLiteral("a"), {}, {}), SmartReading::unsupported(QStringLiteral("a"), {}, {}));
    // The reason is part of equality, so two readings that differ only in it are different.
    EXPECT_NE(SmartReading::unsupported(QStringLiteral("a"), {}, {}), SmartReading::unsupported(QStringLiteral("b"), {}, {}));
}

TEST(SmartReading, JsonRoundTrips)
{
    // The last raw value needs more than 32 bits, so a narrower number type on the way to JSON or
    // back would lose its top.
    Values ata = sata(false, {{5, 100, 100, 0}, {9, 62, 62, 33620}, {194, 253, 253, 0x2E002D0018ULL}});
    ata.rawPage = QByteArray(362, '\x11');
    Values flash = nvme(3);
    flash.tempC = 38;
    flash.availableSparePct = 100;
    flash.criticalWarning = 0;
    flash.mediaErrors = 0;
    flash.unsafeShutdowns = 41;
    const SmartReading readings[] = {
        SmartReading::reported(ata, QStringLiteral("sda"), QStringLiteral("SATA")),
        SmartReading::reported(flash, QStringLiteral("nvme0n1"), QStringLiteral("PCI-Express")),
        SmartReading::unsupported(SmartReading::memoryCardReason(), QStringLiteral("sdb"), QStringLiteral("USB"), SmartReading::Medium::memoryCard),
        SmartReading::blocked(QStringLiteral("sdc"), QStringLiteral("USB")),
        SmartReading::absent(std::nullopt, std::nullopt),
    };
    for (const SmartReading& r : readings) {
        // Goes through text and a fresh parse, not just the JSON object, so the stored form itself
        // is tested.
        const std::string text = r.toJson().dump();
        const auto back = SmartReading::fromJson(nlohmann::json::parse(text));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, r) << text;
    }
    // Sorted keys; the NVMe reading always writes its empty attribute list.
    EXPECT_EQ(readings[1].toJson().dump(),
              R"({"device":"nvme0n1","link":"PCI-Express","medium":"ssd","state":"reported","values":{"attributes":[],"availableSparePct":100,"bus":"nvme","criticalWarning":0,"mediaErrors":0,"percentUsed":3,"tempC":38,"unsafeShutdowns":41}})");
    // Unset fields are left out and not written as null.
    EXPECT_EQ(readings[3].toJson().dump(), R"({"device":"sdc","link":"USB","state":"blocked"})");
    EXPECT_TRUE(readings[2].toJson().contains("reason"));
    EXPECT_FALSE(readings[0].toJson().contains("reason"));
}

TEST(SmartReading, ReadingJsonBack)
{
    struct Case {
        const char* json;
        bool readable;
        std::function<void(const SmartReading&)> check;
    };
    // Unknown words are tolerated and broken structure is not. An unknown state, or Reported with
    // a capital, becomes absent while the device name is kept, and an unknown medium is dropped. A
    // missing state, an unknown bus, an attribute without raw, a negative counter or a value of
    // the wrong type rejects the whole reading.
    const Case cases[] = {
        {R"({"state":"blocked","values":{"bus":"sata","attributes":[]}})", true,
         [](const SmartReading& r) {
             EXPECT_EQ(r.availability.kase, SmartReading::Availability::Case::blockedByBridge);
             // The values were well formed, but a blocked reading must not carry any.
             EXPECT_FALSE(r.measured);
         }},
        {R"({"state":"unsupported"})", true,
         [](const SmartReading& r) { EXPECT_EQ(r.availability.reason, QStringLiteral("unstated")); }},
        {R"({"state":"hibernating","device":"sda"})", true,
         [](const SmartReading& r) {
             EXPECT_EQ(r.availability.kase, SmartReading::Availability::Case::absent);
             EXPECT_EQ(r.device, QStringLiteral("sda"));
         }},
        {R"({"state":"Reported","values":{"bus":"nvme","attributes":[]}})", true,
         [](const SmartReading& r) { EXPECT_EQ(r.availability.kase, SmartReading::Availability::Case::absent); }},
        {R"({"state":"absent","medium":"floppy","link":null})", true,
         [](const SmartReading& r) {
             EXPECT_EQ(r.medium, std::nullopt);
             EXPECT_EQ(r.link, std::nullopt);
         }},
        {R"({"device":"sda"})", false, {}},
        {R"({"state":"reported","values":{"bus":"nvme"}})", false, {}},
        {R"({"state":"blocked","values":{"bus":"sata"}})", false, {}}, // decoded even where it would be dropped
        {R"({"state":"reported","values":{"bus":"scsi","attributes":[]}})", false, {}},
        {R"({"state":"reported","values":{"bus":"sata","attributes":[{"id":5,"normalized":100,"worst":100}]}})", false, {}},
        {R"({"state":"reported","values":{"bus":"sata","attributes":[],"mediaErrors":-1}})", false, {}},
        {R"({"state":"reported","values":{"bus":"sata","attributes":[],"tempC":"hot"}})", false, {}},
        {R"({"state":"reported","values":{"bus":"sata","attributes":[],"rawPage":"not base64!"}})", false, {}},
        {R"({"state":7})", false, {}},
    };
    for (const Case& c : cases) {
        const auto r = SmartReading::fromJson(nlohmann::json::parse(c.json));
        EXPECT_EQ(bool(r), c.readable) << c.json;
        // Rows that must be rejected have an empty check, and calling an empty std::function would
        // throw.
        if (r && c.check)
            c.check(*r);
    }
}

// These lines are compared as whole strings, so field names, order and spacing are all fixed.
// Missing values, an empty job among them, are written as a dash, which keeps the fields in place.
TEST(SmartReading, JournalLines)
{
    EXPECT_EQ(SmartReading::absent(std::nullopt, std::nullopt).journalLine(QString(), QStringLiteral("src")),
              QStringLiteral("SMART1 job=- role=src dev=- avail=absent link=- bus=- temp=- used=- spare=- warn=- mediaerr=- "
                             "unsafeshut=- attr5=- attr187=- attr197=- attr198=- attrs=- page=- why=- medium=-"));

    // Spaces inside a value become underscores, because a space separates the fields; parentheses
    // stay.
    const auto image = SmartReading::unsupported(QStringLiteral("not a physical device (Disk Image Interface)"),
                                                 QStringLiteral("loop3"), QStringLiteral("Disk Image Interface"));
    EXPECT_EQ(image.journalLine(QStringLiteral("J1"), QStringLiteral("dest")),
              QStringLiteral("SMART1 job=J1 role=dest dev=loop3 avail=unsupported link=Disk_Image_Interface bus=- temp=- "
                             "used=- spare=- warn=- mediaerr=- unsafeshut=- attr5=- attr187=- attr197=- attr198=- attrs=- "
                             "page=- why=not_a_physical_device_(Disk_Image_Interface) medium=-"));

    // attr5 is raw/normalized and attrs is id:raw/normalized/worst, so attribute 9 becomes
    // 9:33620/62/61. Its normalized and worst values differ on purpose, so swapping them would
    // show.
    Values disk = sata(false, {{5, 100, 100, 8}, {9, 62, 61, 33620}, {197, 100, 100, 2}});
    // Only the length of the page reaches the line, as page=362, not its bytes.
    disk.rawPage = QByteArray(362, '\0');
    EXPECT_EQ(SmartReading::reported(disk, QStringLiteral("sda"), QStringLiteral("SATA")).journalLine(QStringLiteral("J2"), QStringLiteral("dest")),
              QStringLiteral("SMART1 job=J2 role=dest dev=sda avail=reported link=SATA bus=sata temp=- used=- spare=- warn=- "
                             "mediaerr=- unsafeshut=- attr5=8/100 attr187=- attr197=2/100 attr198=- "
                             "attrs=5:8/100/100;9:33620/62/61;197:2/100/100 page=362 why=- medium=hdd"));
}

} // namespace
