// The droplet bundle: what the reader refuses and in which words, what it
// reads, and what the writer leaves on disk.
#include "Fakes.h"
#include "app/droplet/DropletFile.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;

namespace {

// A small droplet the reader accepts, with one drive and no cloud destination. It is kept as text
// so that a test can write it to disk byte for byte.
const char* oneDrive = R"({"formatVersion":1,"name":"Day","destinations":[{"name":"SHUTTLE","path":"/media/u/SHUTTLE/Jobs","volumeUUID":"AB-12"}]})";

// Gives "(read)" when parsing succeeds, so a droplet that should have been refused shows up as a
// plain text mismatch and error() is not called on a good result.
QString refusalOf(const QByteArray& json)
{
    const auto r = DropletFile::parse(json);
    return r ? QStringLiteral("(read)") : r.error().message();
}

// One refusal case: a label printed when the case fails, the droplet's text, and the full sentence
// expected back. The pointers refer to string literals, which live as long as the program, so the
// cases can be copied freely.
struct Refusal {
    const char* what;
    const char* json;
    const char* words;
};

// Holds no state of its own; it only ties the Refusal cases to the test below, which runs once for
// each.
class DropletRefusals : public ::testing::TestWithParam<Refusal> {};

// Compares whole sentences, read as UTF-8 because they hold dashes, middle dots and curly quotes.
// Several cases break two rules at once to pin which is told first: two cloud entries, one with a
// password, are refused for the key and not for the count, and an ftp entry under format 1 is
// refused for the format and not for its kind. A version of 2.0 counts as no version, since only a
// whole-number literal is taken.
TEST_P(DropletRefusals, SaysWhatIsWrongInTheSystemsWords)
{
    EXPECT_EQ(refusalOf(GetParam().json), QString::fromUtf8(GetParam().words)) << GetParam().what;
}

// Each case is the first check that fails; the order of the checks is part of
// what a person is told.
INSTANTIATE_TEST_SUITE_P(
    EveryRefusal, DropletRefusals,
    ::testing::Values(
        Refusal{"not JSON", "{nope", "This isn't an Tolvane droplet — its droplet.json isn't valid JSON."},
        Refusal{"bare scalar", "2", "This isn't an Tolvane droplet — its droplet.json isn't valid JSON."},
        Refusal{"array", "[1,2]", "This isn't an Tolvane droplet — its droplet.json isn't a record."},
        Refusal{"empty record", "{}",
                "This droplet has no format version — it can't be read safely. Make a new one from the deck."},
        Refusal{"version as text", R"({"formatVersion":"2","destinations":[{"path":"/a"}]})",
                "This droplet has no format version — it can't be read safely. Make a new one from the deck."},
        Refusal{"fractional version", R"({"formatVersion":2.0,"destinations":[{"path":"/a"}]})",
                "This droplet has no format version — it can't be read safely. Make a new one from the deck."},
        Refusal{"newer", R"({"formatVersion":3,"destinations":[]})",
                "This droplet was made by a newer Tolvane (format 3; this app reads format 2) — update Tolvane to use it."},
        Refusal{"cloud under format 1, even unusable",
                R"({"formatVersion":1,"destinations":[{"path":"/a"}],"remote":[{"kind":"ftp"}]})",
                "This droplet names a cloud destination but says it is format 1 — it can't be read safely. Make a new one "
                "from the deck."},
        Refusal{"secret before count",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"a"},{"password":"x"}]})",
                "This droplet carries a cloud key inside it · Tolvane never reads keys from a droplet — make a new one; "
                "each computer keeps its own keys."},
        Refusal{"empty token",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"a","endpoint":"https://s3.example.com","token":""}]})",
                "This droplet carries a cloud key inside it · Tolvane never reads keys from a droplet — make a new one; "
                "each computer keeps its own keys."},
        Refusal{"two buckets",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"a"},{"bucket":"b"}]})",
                "This droplet's cloud destination isn't one this Tolvane can use — it names 2 buckets; this Tolvane "
                "delivers to one."},
        Refusal{"kind",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"kind":"gcs","bucket":"a","endpoint":"https://x.y"}]})",
                "This droplet's cloud destination isn't one this Tolvane can use — kind “gcs”."},
        Refusal{"scheme",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"a","endpoint":"ftp://x.y"}]})",
                "This droplet's cloud address can't be used — the endpoint isn't a web address. Make a new one from the "
                "deck."},
        Refusal{"no host",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"a","endpoint":"https:///path"}]})",
                "This droplet's cloud address can't be used — the endpoint isn't a web address. Make a new one from the "
                "deck."},
        Refusal{"no bucket",
                R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"endpoint":"https://s3.example.com"}]})",
                "This droplet's cloud address can't be used — no bucket is named. Make a new one from the deck."},
        Refusal{"cloud only",
                R"({"formatVersion":2,"remote":[{"bucket":"a","endpoint":"https://s3.example.com"}]})",
                "This droplet delivers only to the cloud · Tolvane always makes a local copy too — make a new one from "
                "the deck with a drive seated."},
        Refusal{"no destination", R"({"formatVersion":1})",
                "This droplet names no destination · make a new one from the deck with a drive seated."},
        Refusal{"three destinations", R"({"formatVersion":1,"destinations":[{"path":"/a"},{"path":"/b"},{"path":"/c"}]})",
                "This droplet names 3 destinations · this Tolvane runs a droplet with one or two · make a new one from "
                "the deck."}));

// Mend: plain http would carry the key's name, signed requests and the
// footage in the clear, so it is taken only for this computer's own address.
TEST(DropletFile, PlainHttpEndpointOnlyForLoopback)
{
    // Places the endpoint inside an otherwise usable format 2 droplet, so the address alone
    // decides the outcome. The text goes in unescaped and must not contain quotes or backslashes.
    auto with = [](const char* endpoint) {
        return QByteArray(R"({"formatVersion":2,"destinations":[{"path":"/a"}],"remote":[{"bucket":"b","endpoint":")") +
               endpoint + R"("}]})";
    };
    // The three plain http forms are the IPv4 loopback address, its usual name and the bracketed
    // IPv6 form. The https entry shows that a distant host is fine once the connection is
    // encrypted.
    for (const char* fine : {"http://127.0.0.1:9000", "http://localhost:9000", "http://[::1]:9000",
                             "https://s3.example.com"}) {
        const auto r = DropletFile::parse(with(fine));
        // The message after << is evaluated only when the assertion fails, so error() isn't called
        // on a droplet that was read.
        ASSERT_TRUE(r) << fine << " " << r.error().message().toStdString();
        EXPECT_EQ(r->remote.size(), 1u);
    }
    for (const char* far : {"http://s3.example.com", "http://10.0.0.5:9000", "http://128.0.0.1"}) {
        const auto r = DropletFile::parse(with(far));
        ASSERT_FALSE(r) << far;
        EXPECT_EQ(r.error().kind, DropletError::Kind::cloudAddress) << far;
        // Only the opening words are compared, which leaves the reason after the dash free to
        // change.
        EXPECT_TRUE(r.error().message().startsWith(QStringLiteral("This droplet's cloud address can't be used — ")));
    }
}

TEST(DropletFile, ReadsWhatItCanAndDefaultsTheRest)
{
    // Nearly every field here has the wrong type or an unknown value. Such a field falls back to
    // its default and the droplet is still read, unlike the faults in the refusal cases, which
    // stop it.
    const auto r = DropletFile::parse(
        R"({"formatVersion":-4,"sessionMode":"AUTO","unwrap":"true","report":7,"renamer":{},
            "remote":{"bucket":"x"},"createdAt":"2026-03-01T10:00:00.5Z","tier":3,
            "destinations":[{"name":"A","path":"/media/u/A"},{"name":7}]})");
    ASSERT_TRUE(r) << r.error().message().toStdString();
    // The version only has to be a whole number no newer than the app reads; a negative one passes
    // and is kept as it stands.
    EXPECT_EQ(r->formatVersion, -4);
    // The mode is matched by exact case, so AUTO is unknown and becomes single.
    EXPECT_EQ(r->sessionMode, DropletFile::SessionMode::single);
    EXPECT_FALSE(r->unwrap);
    EXPECT_EQ(r->report, DropletFile::Report{});
    EXPECT_FALSE(r->renamer);
    // A remote that is a record and not a list counts as no cloud destination, so none of the
    // cloud checks refuse it.
    EXPECT_TRUE(r->remote.empty());
    EXPECT_FALSE(r->createdAt) << "fractional seconds are not an internet date-time here";
    EXPECT_EQ(r->tier, QStringLiteral("pro"));
    // The second entry has a number for a name and no path, yet it stays in the list as an empty
    // destination. It therefore still counts towards the limit of two.
    ASSERT_EQ(r->destinations.size(), 2u);
    EXPECT_EQ(r->destinations[1], (DropletFile::Destination{}));

    // An empty list, or one with anything but records in it, is taken as no cloud destination.
    // Both therefore pass under format 1, where a list holding only records is refused.
    for (const char* odd : {R"([])", R"([{"bucket":"a"}, 3])"}) {
        const auto plain = DropletFile::parse(QByteArray(R"({"formatVersion":1,"destinations":[{"path":"/a"}],"remote":)") +
                                              odd + "}");
        ASSERT_TRUE(plain) << odd;
        EXPECT_TRUE(plain->remote.empty());
    }
    const auto renamer = DropletFile::parse(R"({"formatVersion":1,"destinations":[{"path":"/a"}],"renamer":{"z":1,"a":{"y":2,"b":3}}})");
    ASSERT_TRUE(renamer);
    // The naming is kept as JSON text, rewritten without spaces and with keys sorted at each
    // level: z before a comes back as a before z, and the inner y and b change places too.
    EXPECT_EQ(*renamer->renamer, QByteArray(R"({"a":{"b":3,"y":2},"z":1})"));
}

// Mend: a naming nested deeper than any naming leaves no naming; the same
// nesting under a key no droplet uses is read past.
TEST(DropletFile, ANamingNestedTooDeepLeavesNoNaming)
{
    // Brackets nested 200,000 deep and properly closed, so the text is valid JSON and depth is the
    // only thing unusual about it.
    const QByteArray nest = QByteArray(200'000, '[') + QByteArray(200'000, ']');
    // Leaves the outer record open. The first use closes the naming and the record with two
    // braces; the second closes its naming early and needs only one at the end.
    const QByteArray start = R"({"formatVersion":1,"destinations":[{"path":"/a"}],)";
    const auto deep = DropletFile::parse(start + R"("renamer":{"scheme":)" + nest + "}}");
    // The droplet as a whole is still read; only the naming is dropped.
    ASSERT_TRUE(deep);
    EXPECT_FALSE(deep->renamer);
    // Here the same nesting sits beside a good naming, which must come through untouched.
    const auto ignored = DropletFile::parse(start + R"("renamer":{"alpha":"B"},"extra":)" + nest + "}");
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->renamer, QByteArray(R"({"alpha":"B"})"));
}

TEST(DropletFile, LocationsThatHoldNoDroplet)
{
    QTemporaryDir dir;
    const auto nothing = DropletFile::read(dir.path() + QStringLiteral("/Gone.tolvanedroplet"));
    ASSERT_FALSE(nothing);
    // The message gives the last part of the path only, not the folder it was looked for in.
    EXPECT_EQ(nothing.error().message(), QStringLiteral("This isn't an Tolvane droplet — nothing is at Gone.tolvanedroplet."));
    // A folder that exists but holds no droplet.json gets different words from a path where
    // nothing exists.
    QDir().mkpath(dir.path() + QStringLiteral("/Empty.tolvanedroplet"));
    const auto empty = DropletFile::read(dir.path() + QStringLiteral("/Empty.tolvanedroplet"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), QStringLiteral("This isn't an Tolvane droplet — it has no droplet.json inside."));
    // A plain JSON file of any name reads like a bundle's droplet.json.
    QFile plain(dir.path() + QStringLiteral("/whatever.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write(oneDrive);
    // Closing flushes the text to disk before read opens the file by its name.
    plain.close();
    const auto read = DropletFile::read(plain.fileName());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, QStringLiteral("Day"));
}

// A droplet with most fields filled, shared by the writer tests, which change a copy where they
// need to. It names no cloud destination; tests of that add one themselves.
DropletFile sample()
{
    DropletFile d;
    // The ampersand and the long dash check that a name survives being written and read as UTF-8
    // text.
    d.name = QStringLiteral("Smith & Co — Day 2");
    d.createdBy = QStringLiteral("Tolvane 1.4");
    // Whole seconds in UTC, because that is all the written form carries; milliseconds would be
    // lost and the round trip would no longer compare equal.
    d.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 5), Qt::UTC);
    d.sessionMode = DropletFile::SessionMode::autoAdvance;
    d.destinations = {{QStringLiteral("SHUTTLE"), QStringLiteral("/media/u/SHUTTLE/Jobs"), QStringLiteral("1234-ABCD")},
                      {QStringLiteral("RAID"), QStringLiteral("/home/u/Footage"), QString()}};
    d.unwrap = true;
    d.report = {QStringLiteral("html"), QStringLiteral("off"), true, true};
    // Already compact and in key order, the form the reader hands back. The same naming with its
    // keys in another order would come back as different bytes and fail the comparison.
    d.renamer = QByteArray(R"({"alpha":"A","client":"Smith"})");
    d.madeOn = QStringLiteral("3F9A01C2");
    return d;
}

TEST(DropletFile, WriterRoundTripsWithSortedKeys)
{
    const DropletFile d = sample();
    // The written version is worked out from the contents, not copied from the formatVersion
    // field; this sample needs only format 1.
    EXPECT_EQ(d.writtenFormatVersion(), 1);
    const auto bytes = d.encode();
    ASSERT_TRUE(bytes);
    auto back = DropletFile::parse(*bytes);
    ASSERT_TRUE(back) << back.error().message().toStdString();
    // The reader took the version from the text, while the sample still holds its starting value,
    // so the two are aligned before the whole records are compared.
    back->formatVersion = d.formatVersion;
    EXPECT_EQ(*back, d);
    // Keys sorted at every level, in the order they appear in the text.
    const QString text = QString::fromUtf8(*bytes);
    QStringList order;
    for (const char* key : {"\"createdAt\"", "\"createdBy\"", "\"destinations\"", "\"formatVersion\"", "\"madeOn\"",
                            "\"name\"", "\"renamer\"", "\"report\"", "\"sessionMode\"", "\"tier\"", "\"unwrap\""})
        order << key;
    qsizetype last = -1;
    for (const QString& key : order) {
        // Looking for a line break and exactly two spaces finds top-level keys only, so the "name"
        // inside a destination, which is indented further, can't be mistaken for the droplet's
        // own. A missing key gives -1 and fails the check, even for the first key, because last
        // starts at -1.
        const qsizetype at = text.indexOf(u'\n' + QStringLiteral("  ") + key);
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    // These keys sit inside the report record, where the same sorting has to hold.
    EXPECT_LT(text.indexOf(QStringLiteral("\"ascMHL\"")), text.indexOf(QStringLiteral("\"mhl\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"mhl\"")), text.indexOf(QStringLiteral("\"mode\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"createdAt\": \"2026-03-01T10:00:05Z\"")));
}

TEST(DropletFile, WriterFormatsAndRefusals)
{
    DropletFile d = sample();
    // With no creation time of its own, the droplet takes the time passed to encode.
    d.createdAt.reset();
    d.renamer.reset();
    d.destinations = {{QStringLiteral("X"), QString(), QString()}};
    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const auto bytes = d.encode(now);
    ASSERT_TRUE(bytes);
    const auto doc = nlohmann::json::parse(bytes->toStdString());
    // With the changes made above the droplet is written as format 2, where the unchanged sample
    // was format 1.
    EXPECT_EQ(doc.at("formatVersion"), 2);
    EXPECT_EQ(doc.at("createdAt"), "2026-05-06T07:08:09Z");
    // A missing naming is written as an empty record, which the reader takes as no naming. An
    // empty cloud list, in contrast, leaves its key out altogether.
    EXPECT_EQ(doc.at("renamer"), nlohmann::json::object());
    EXPECT_FALSE(doc.contains("remote"));

    DropletFile two = sample();
    // Two default-made cloud entries are enough, as their number is refused before anything in
    // them matters.
    two.remote = {DropletRemote{}, DropletRemote{}};
    ASSERT_FALSE(two.encode());
    EXPECT_EQ(two.encode().error().message(),
              QStringLiteral("This droplet's cloud destination isn't one this Tolvane can use — 2 buckets; this Tolvane "
                             "delivers to one."));
    // Both cloud entries are still there, so this droplet breaks two rules, and having no local
    // drive is reported ahead of having two buckets.
    two.destinations.clear();
    EXPECT_EQ(two.encode().error().kind, DropletError::Kind::cloudOnly);
    DropletFile none = sample();
    none.destinations.clear();
    // With neither a drive nor a cloud entry the error is about the number of destinations, here
    // zero, and not about being cloud only.
    EXPECT_EQ(none.encode().error(), DropletError::destinationCount(0));
}

// Mend: writing a droplet replaces only an earlier droplet bundle; a folder
// of anything else under that name is left exactly as it was.
TEST(DropletFile, WriterReplacesOnlyAnEarlierDroplet)
{
    QTemporaryDir dir;
    const QString bundle = dir.path() + QStringLiteral("/Day.tolvanedroplet");
    const DropletFile d = sample();
    // The first bundle is written with an icon and the second without one, so an icon left over
    // from the first would show.
    ASSERT_TRUE(d.writeBundle(bundle, QByteArray("\x89PNG icon")));
    // A file the writer did not make, placed inside the bundle to show whether a later write
    // merges or replaces.
    QFile stray(bundle + QStringLiteral("/old-notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    DropletFile second = d;
    second.name = QStringLiteral("Day two");
    ASSERT_TRUE(second.writeBundle(bundle));
    // Only droplet.json remains: the icon and the notes are both gone, so the bundle is replaced
    // as a whole. An earlier droplet is recognised even with an extra file in it.
    EXPECT_EQ(QDir(bundle).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("droplet.json")});
    EXPECT_EQ(DropletFile::read(bundle)->name, QStringLiteral("Day two"));
    // Hidden entries are listed too, so a temporary folder or backup left beside the bundle would
    // be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Day.tolvanedroplet")});

    // This folder has the droplet suffix but no droplet.json, so the suffix alone must not be
    // enough to allow replacing it.
    const QString footage = dir.path() + QStringLiteral("/Footage.tolvanedroplet");
    QDir().mkpath(footage);
    QFile clip(footage + QStringLiteral("/A001.mov"));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write("frames");
    clip.close();
    const auto refused = d.writeBundle(footage);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              QStringLiteral("The droplet could not be saved — something that isn't a droplet is already at "
                             "Footage.tolvanedroplet."));
    // The clip is still in place and nothing was added beside it, so the refusal came before the
    // folder was touched.
    EXPECT_EQ(QDir(footage).entryList(QDir::Files), QStringList{QStringLiteral("A001.mov")});

    // An ordinary file under a droplet's name is refused in the same way; its contents are read
    // back afterwards to show that they were kept.
    QFile file(dir.path() + QStringLiteral("/Plain.tolvanedroplet"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    EXPECT_FALSE(d.writeBundle(file.fileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

} // namespace
