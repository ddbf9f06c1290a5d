/*
 * Covers the small helpers that stored records rest on: writing compact JSON, reading its fields
 * strictly, recognizing UUID text, replacing a file atomically and finding the host's name. The
 * tests are independent, and those that need files use a temporary directory. Much of the table
 * data is input that must be refused, since a lenient reader would turn a damaged record into a
 * plausible one.
 */
#include "foundation/AtomicFile.h"
#include "foundation/HostName.h"
#include "foundation/JsonRecord.h"
#include "foundation/UuidText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

using namespace tolvane;
using JsonRecord::Json;

TEST(JsonRecordTest, CompactSortedTextWithOptionalSlashEscapes)
{
    // The keys are given out of order on purpose; the expected text has them sorted at both
    // levels, so equal records give equal text.
    Json doc = {{"b", "x/y"}, {"a", {{"d", 1}, {"c", true}}}, {"list", Json::array({1.5, "/"})}};
    EXPECT_EQ(*JsonRecord::compact(doc, false), R"({"a":{"c":true,"d":1},"b":"x/y","list":[1.5,"/"]})");
    EXPECT_EQ(*JsonRecord::compact(doc, true), R"({"a":{"c":true,"d":1},"b":"x\/y","list":[1.5,"\/"]})");
    // JSON has no form for NaN. The whole document is refused, where a plain dump() would write
    // null and lose the number silently.
    doc["list"].push_back(std::nan(""));
    EXPECT_FALSE(JsonRecord::compact(doc, false));
    // The 750 milliseconds are cut off, not rounded: 9.750 seconds is written as 09.
    EXPECT_EQ(JsonRecord::date(QDateTime(QDate(2024, 5, 1), QTime(14, 3, 9, 750), QTimeZone::utc())), "2024-05-01T14:03:09Z");
}

TEST(JsonRecordTest, StrictReading)
{
    const Json doc = Json::parse(R"({"n":3,"w":3.0,"f":3.5,"t":"x","z":null,"big":18446744073709551615,"neg":-1,
                                     "d":"2024-05-01T14:03:09Z","df":"2024-05-01T14:03:09.5Z","do":"2024-05-01T14:03:09+00:00"})");
    // The reader's result is dropped; only whether decode() comes back with a value counts. A
    // failed read inside the callback makes it empty.
    const auto ok = [&](auto&& read) { return JsonRecord::decode([&] { read(); return true; }).has_value(); };
    EXPECT_TRUE(ok([&] { return JsonRecord::requiredInteger(doc, "n"); }));
    // 3.0 counts as an integer here, unlike in JsonNumber::integer, which refuses a number written
    // with a fraction.
    EXPECT_TRUE(ok([&] { return JsonRecord::requiredInteger(doc, "w"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredInteger(doc, "f"); }));
    // 18446744073709551615 is 2^64 - 1: too large for the signed reader but just within the
    // unsigned one.
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredInteger(doc, "big"); }));
    EXPECT_TRUE(ok([&] { return JsonRecord::requiredUnsigned(doc, "big"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredUnsigned(doc, "neg"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredText(doc, "n"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredText(doc, "z"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredText(doc, "missing"); }));
    EXPECT_TRUE(ok([&] { return JsonRecord::optionalText(doc, "z"); }));
    // Optional means that null is accepted, not that a wrong type is ignored: a number where text
    // belongs is still an error.
    EXPECT_FALSE(ok([&] { return JsonRecord::optionalText(doc, "n"); }));
    EXPECT_TRUE(ok([&] { return JsonRecord::requiredDate(doc, "d"); }));
    // One written form is accepted, whole seconds ending in Z. A fraction is refused, and so is
    // +00:00, though it names the same moment.
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredDate(doc, "df"); }));
    EXPECT_FALSE(ok([&] { return JsonRecord::requiredDate(doc, "do"); }));
    // The shape is right but the day does not exist; February 2024 ends on the 29th.
    EXPECT_FALSE(JsonRecord::parseDate(QStringLiteral("2024-02-30T10:00:00Z")));
    EXPECT_FALSE(JsonRecord::parse("{nope"));
}

TEST(UuidTextTest, OnlyTheThirtySixCharacterForm)
{
    for (const char* good : {"9B2E6C1A-0D3F-4E5A-8B7C-1D2E3F405162", "9b2e6c1a-0d3f-4e5a-8b7c-1d2e3f405162"})
        EXPECT_TRUE(isUuidText(QString::fromLatin1(good))) << good;
    // The last two rows probe the edges of the hex ranges: G follows F, and the slash comes just
    // before 0 in ASCII. Braces and a missing hyphen form are refused as well, although they are
    // common ways to write a UUID.
    for (const char* bad : {"", "../runs/x", "{9B2E6C1A-0D3F-4E5A-8B7C-1D2E3F405162}", "9B2E6C1A0D3F4E5A8B7C1D2E3F405162",
                            "9B2E6C1A-0D3F-4E5A-8B7C-1D2E3F40516G", "9B2E6C1A-0D3F-4E5A-8B7C-1D2E3F40516/"})
        EXPECT_FALSE(isUuidText(QString::fromLatin1(bad))) << bad;
}

TEST(AtomicFileTest, ModeFromTheFirstByteAndNoTemporaryLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/key.bin");
    // With the mask at 0 the mode on disk is the one the write asked for; a strict mask could hide
    // a wrong mode. The mask belongs to the whole process, so it is put back before any ASSERT can
    // leave the test.
    const mode_t mask = ::umask(0);
    const auto written = AtomicFile::write(path, "secret", 0600);
    ::umask(mask);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(AtomicFile::write(path, "again"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "again");
    // Hidden files are listed too, because a leftover temporary file may have a name that starts
    // with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"key.bin"});
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(AtomicFile::write(dir.path() + QStringLiteral("/missing/folder/x"), "x"));
}

TEST(HostNameTest, TheOwnersNameFirst)
{
    QTemporaryDir dir;
    const QString info = dir.path() + QStringLiteral("/machine-info");
    QFile f(info);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The wanted key is on the second line and its value is quoted, so the reader must search by
    // key and strip the quotes.
    f.write("CHASSIS=laptop\nPRETTY_HOSTNAME=\"Edit Bay 2\"\n");
    f.close();
    EXPECT_EQ(HostName::pretty(info), QStringLiteral("Edit Bay 2"));
    EXPECT_FALSE(HostName::pretty(dir.path() + QStringLiteral("/none")).isEmpty()); // the network name
}
