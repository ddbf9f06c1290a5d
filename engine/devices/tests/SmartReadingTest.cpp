#include "devices/SmartReading.h"

#include <gtest/gtest.h>

using namespace tolvane;
using Values = SmartReading::Values;
using Attribute = SmartReading::Attribute;
using Tier = SmartReading::Values::SectorHealth::Tier;

namespace {

Values nvme(std::optional<qint64> used)
{
    Values v;
    v.bus = SmartReading::Bus::nvme;
    v.percentUsed = used;
    return v;
}

Values sata(std::optional<bool> solid, std::vector<Attribute> attributes)
{
    Values v;
    v.bus = SmartReading::Bus::sata;
    v.solidState = solid;
    v.attributes = std::move(attributes);
    return v;
}

Attribute attr(qint64 id, quint64 raw, qint64 normalized = 100, qint64 worst = 100)
{
    return Attribute{id, normalized, worst, raw};
}

} // namespace

TEST(SmartReadingTest, LifeLeftOfNvmeAndSataDrives)
{
    struct Case {
        Values values;
        std::optional<qint64> life;
    } cases[] = {
        {nvme(0), 100},
        {nvme(37), 63},
        {nvme(100), 0},
        {nvme(150), 0},
        {nvme(std::nullopt), std::nullopt},
        {sata(true, {attr(202, 0, 80), attr(231, 0, 253)}), 80}, // 231 above 100 is no percentage
        {sata(true, {attr(177, 0, 95)}), 95},
        {sata(true, {attr(231, 0, 100)}), 100},
        {sata(true, {attr(9, 4000)}), std::nullopt},
        {sata(false, {attr(231, 0, 50)}), std::nullopt},
        {sata(std::nullopt, {attr(231, 0, 50)}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.values.lifePercent(), c.life);
}

TEST(SmartReadingTest, SectorHealthOfHardDisksOnly)
{
    EXPECT_FALSE(nvme(3).sectorHealth());
    EXPECT_FALSE(sata(true, {attr(5, 9)}).sectorHealth());
    EXPECT_FALSE(sata(false, {attr(9, 4000)}).sectorHealth()); // hours alone say nothing

    struct Case {
        std::vector<Attribute> attributes;
        Tier tier;
    } cases[] = {
        {{attr(5, 0)}, Tier::clean},
        {{attr(197, 2)}, Tier::worn},
        {{attr(5, 0), attr(187, 1), attr(197, 0)}, Tier::critical},
    };
    for (const Case& c : cases) {
        const auto health = sata(false, c.attributes).sectorHealth();
        ASSERT_TRUE(health);
        EXPECT_EQ(health->tier(), c.tier);
    }
    const auto bad = sata(std::nullopt, {attr(5, 8), attr(197, 2)}).sectorHealth();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->badSectors(), 10u);
}

TEST(SmartReadingTest, JsonRoundTripsAndReadsOlderOrOddForms)
{
    Values v = sata(false, {attr(5, 8, 100, 99), attr(197, 2, 100, 100)});
    v.rawPage = QByteArray(362, '\x01');
    const SmartReading hdd = SmartReading::reported(v, QStringLiteral("sdb1"), QStringLiteral("USB"));
    EXPECT_EQ(hdd.medium, SmartReading::Medium::rotational);
    const auto back = SmartReading::fromJson(hdd.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, hdd);
    EXPECT_FALSE(hdd.toJson().contains("reason"));

    const SmartReading sd = SmartReading::unsupported(QStringLiteral("SD cards contain no SMART data"), QStringLiteral("mmcblk0p1"),
                                                      std::nullopt, SmartReading::Medium::memoryCard);
    EXPECT_EQ(sd.toJson().dump(),
              R"({"device":"mmcblk0p1","medium":"card","reason":"SD cards contain no SMART data","state":"unsupported"})");

    const struct {
        const char* json;
        SmartReading::Availability availability;
        const char* reason;
        bool hasValues;
        bool hasMedium;
    } reads[] = {
        {R"({"state":"blocked","values":{"bus":"sata","attributes":[]}})", SmartReading::Availability::blockedByBridge, "", false, false},
        {R"({"state":"unsupported"})", SmartReading::Availability::notSupported, "unstated", false, false},
        {R"({"state":"sleeping","medium":"tape"})", SmartReading::Availability::absent, "", false, false},
        {R"({"state":"reported","medium":"ssd","values":{"bus":"nvme","attributes":[],"tempC":41}})",
         SmartReading::Availability::reported, "", true, true},
    };
    for (const auto& r : reads) {
        const auto reading = SmartReading::fromJson(nlohmann::json::parse(r.json));
        ASSERT_TRUE(reading) << r.json;
        EXPECT_EQ(reading->availability, r.availability) << r.json;
        EXPECT_EQ(reading->reason, QString::fromUtf8(r.reason)) << r.json;
        EXPECT_EQ(reading->measured.has_value(), r.hasValues) << r.json;
        EXPECT_EQ(reading->medium.has_value(), r.hasMedium) << r.json;
    }
    for (const char* bad : {R"({"device":"sda"})", R"({"state":"blocked","values":{"bus":"sata"}})",
                            R"({"state":"reported","values":{"bus":"usb","attributes":[]}})",
                            R"({"state":"reported","values":{"bus":"sata","attributes":[{"id":5,"raw":1}]}})"})
        EXPECT_FALSE(SmartReading::fromJson(nlohmann::json::parse(bad))) << bad;
}

TEST(SmartReadingTest, JournalLines)
{
    EXPECT_EQ(SmartReading::absent().journalLine(QString(), QStringLiteral("src")),
              "SMART1 job=- role=src dev=- avail=absent link=- bus=- temp=- used=- spare=- warn=- mediaerr=- "
              "unsafeshut=- attr5=- attr187=- attr197=- attr198=- attrs=- page=- why=- medium=-");

    const SmartReading image = SmartReading::unsupported(QStringLiteral("not a physical device (Virtual Interface)"),
                                                         QStringLiteral("loop0"), QStringLiteral("Virtual Interface"));
    EXPECT_EQ(image.journalLine(QStringLiteral("J1"), QStringLiteral("dest")),
              "SMART1 job=J1 role=dest dev=loop0 avail=unsupported link=Virtual_Interface bus=- temp=- used=- spare=- "
              "warn=- mediaerr=- unsafeshut=- attr5=- attr187=- attr197=- attr198=- attrs=- page=- "
              "why=not_a_physical_device_(Virtual_Interface) medium=-");

    Values n = nvme(3);
    n.tempC = 38;
    n.availableSparePct = 100;
    n.criticalWarning = 0;
    n.mediaErrors = 0;
    n.unsafeShutdowns = 12;
    n.rawPage = QByteArray(512, '\0');
    EXPECT_EQ(SmartReading::reported(n, QStringLiteral("nvme0n1p2"), QStringLiteral("PCI-Express"))
                  .journalLine(QStringLiteral("J2"), QStringLiteral("src")),
              "SMART1 job=J2 role=src dev=nvme0n1p2 avail=reported link=PCI-Express bus=nvme temp=38 used=3 spare=100 "
              "warn=0 mediaerr=0 unsafeshut=12 attr5=- attr187=- attr197=- attr198=- attrs=- page=512 why=- medium=ssd");

    Values s = sata(false, {attr(5, 8, 100, 99), attr(197, 2, 100, 100)});
    s.rawPage = QByteArray(362, '\0');
    EXPECT_EQ(SmartReading::reported(s, QStringLiteral("sda"), QStringLiteral("SATA")).journalLine(QStringLiteral("J3"), QStringLiteral("dest")),
              "SMART1 job=J3 role=dest dev=sda avail=reported link=SATA bus=sata temp=- used=- spare=- warn=- mediaerr=- "
              "unsafeshut=- attr5=8/100 attr187=- attr197=2/100 attr198=- attrs=5:8/100/99;197:2/100/100 page=362 why=- "
              "medium=hdd");
}
