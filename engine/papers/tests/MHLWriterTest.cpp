/*
 * Checks the two kinds of hash list that MHLWriter makes: the v1.1 list and the ASC history with
 * its chain file. The compose functions turn entries, creator and times into text, which is held
 * against golden files, while write and writeASC put such text under a free name on the drive and
 * give back its path, or nothing when there are no entries. Written files are then read back
 * through the readers or checked against a schema. Fixed times and a fixed creator keep the golden
 * text stable.
 */
#include "PaperTestSupport.h"
#include "SeatedDestination.h"

#include "papers/DrivePapers.h"
#include "papers/MHLEntryReader.h"
#include "papers/MHLReader.h"
#include "papers/MHLWriter.h"

#include <QDateTime>
#include <QTimeZone>

#include <utime.h>

using namespace tolvane;
using namespace tolvane::MHLWriter;
using papertest::readBytes;
using papertest::writeBytes;

namespace {

// Start and finish differ, so a date taken from the wrong one shows up in the text.
const QDateTime started(QDate(2025, 3, 14), QTime(9, 0, 0), QTimeZone::utc());
const QDateTime finished(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc());

// User and host hold an ampersand and angle brackets to prove that creator fields are escaped like
// file names.
Creator fixedCreator()
{
    return Creator{QStringLiteral("ana & bo"), QStringLiteral("Edit <Bay>"), QStringLiteral("2.1"), QStringLiteral("412")};
}

std::vector<Entry> sampleEntries()
{
    // The names cover what tends to break: markup characters and quotes, an accented letter both
    // as one character and as letter plus combining mark, and a literal "&lt;" that must come back
    // as those four characters. One file is empty, since size 0 is a valid size. Golden files and
    // counts of three depend on this list, so a change here means changing them too.
    return {
        Entry{QStringLiteral("A001/C0001.MXF"), 1'250'000'000, QStringLiteral("0123456789abcdef"),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"), HashKind::md5, {}},
        Entry{QStringLiteral("A001/R&D <take> \"1\".wav"), 4096, QStringLiteral("fedcba9876543210"), QString(),
              HashKind::md5, {}},
        Entry{QStringLiteral("A001/Caf\u00e9 e\u0301 &lt;.mov"), 0, QStringLiteral("00000000000000ff"), QString(),
              HashKind::md5, {}},
    };
}

// Stands in for the lookup of a file's modification time, so composing needs no files on disk.
QDateTime fixedModified(const Entry&)
{
    return QDateTime(QDate(2025, 3, 13), QTime(18, 5, 1), QTimeZone::utc());
}

// Sets access and modification time alike. A failed assertion leaves just this helper, and the
// calling test runs on.
void touch(const QString& path, qint64 seconds)
{
    struct utimbuf times {seconds, seconds};
    ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);
}

} // namespace

TEST(MHLWriter, V11TextIsExact)
{
    const QString text = composeV11(sampleEntries(), fixedCreator(), started, finished, fixedModified);
    papertest::expectGolden(QStringLiteral("mhl-v11.golden"), text);
    // Every hashdate is the finish; both dates end in Z; one empty line after each entry.
    EXPECT_EQ(text.count(QStringLiteral("<hashdate>2025-03-14T09:26:53Z</hashdate>")), 3);
    // One match for each of the three sample entries.
    EXPECT_EQ(text.count(QStringLiteral("  </hash>\n\n")), 3);
    EXPECT_TRUE(text.endsWith(QStringLiteral("</hashlist>\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("<name>ana &amp; bo</name>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<hostname>Edit &lt;Bay&gt;</hostname>")));
}

TEST(MHLWriter, DeliveryHashElementsFollowTheKind)
{
    Entry md5{QStringLiteral("a.mov"), 10, QStringLiteral("0123456789abcdef"), QStringLiteral("ab"), HashKind::md5, {}};
    // The v1.1 list leaves a SHA-256 delivery hash out, so this odd value must not turn up
    // anywhere in its text. The xxhash64be element remains as the entry's one hash.
    Entry sha{QStringLiteral("a.mov"), 10, QStringLiteral("0123456789abcdef"), QStringLiteral("5a256deadbeef"), HashKind::sha256, {}};
    Entry xx{QStringLiteral("a.mov"), 10, QStringLiteral("0123456789abcdef"), QString(), HashKind::xxh64, {}};

    const QString withMd5 = composeV11({md5}, fixedCreator(), started, finished, fixedModified);
    EXPECT_LT(withMd5.indexOf(QStringLiteral("<md5>ab</md5>")), withMd5.indexOf(QStringLiteral("<xxhash64be>")));
    const QString withSha = composeV11({sha}, fixedCreator(), started, finished, fixedModified);
    EXPECT_FALSE(withSha.contains(QStringLiteral("5a256deadbeef")));
    EXPECT_EQ(withSha.count(QStringLiteral("<xxhash64be>")), 1);
    const QString plain = composeV11({xx}, fixedCreator(), started, finished, fixedModified);
    // With xxh64 as the delivery kind there is still a single element, not one for the copy and
    // another for the delivery.
    EXPECT_EQ(plain.count(QStringLiteral("<xxhash64be>")), 1);

    // The ASC form names the element xxh64 and carries the date as an attribute, with the
    // delivery's md5 in front of it.
    const QString ascMd5 = composeASC({md5}, fixedCreator(), finished);
    EXPECT_LT(ascMd5.indexOf(QStringLiteral("<md5 action=\"original\" hashdate=\"2025-03-14T09:26:53Z\">ab</md5>")),
              ascMd5.indexOf(QStringLiteral("<xxh64 action=\"original\" hashdate=\"2025-03-14T09:26:53Z\">")));
    // Here the delivery hash is filled in and equals the entry's own hash, and the v1.1 element
    // name must still not slip into the ASC text.
    Entry xxDelivery = xx;
    xxDelivery.deliveryHex = QStringLiteral("0123456789abcdef");
    EXPECT_FALSE(composeASC({xxDelivery, sha}, fixedCreator(), finished).contains(QStringLiteral("xxhash64be")));
}

TEST(MHLWriter, WritesUnderFreeNamesAndAlwaysRecordsAModificationTime)
{
    QTemporaryDir drive;
    const QString root = drive.path();
    writeBytes(root + QStringLiteral("/A001/C0001.MXF"), "x");
    // The copy and the card file get different times, so the text shows which file each date was
    // read from.
    touch(root + QStringLiteral("/A001/C0001.MXF"), 1'600'000'000);
    writeBytes(root + QStringLiteral("/card/C0002.MXF"), "y");
    touch(root + QStringLiteral("/card/C0002.MXF"), 1'500'000'000);

    std::vector<Entry> entries = {
        Entry{QStringLiteral("A001/C0001.MXF"), 1, QStringLiteral("0123456789abcdef"), {}, HashKind::xxh64, {}},
        // The card file is readable: its time is the one recorded.
        Entry{QStringLiteral("A001/C0002.MXF"), 1, QStringLiteral("0123456789abcdee"), {}, HashKind::xxh64,
              root + QStringLiteral("/card/C0002.MXF")},
        // Neither card nor copy: the element is still there.
        Entry{QStringLiteral("A001/GONE.MXF"), 1, QStringLiteral("0123456789abcded"), {}, HashKind::xxh64, {}},
    };
    // Without entries no paper is written, and the drive still holds just the two files made
    // above.
    EXPECT_FALSE(write(fixtures::seatedAt(root), root, {}, QStringLiteral("TP-250314-A-A001"), started, finished, fixedCreator()));
    EXPECT_EQ(papertest::allNames(root).size(), 2);

    const auto first = write(fixtures::seatedAt(root), root, entries, QStringLiteral("TP-250314-A-A001"), started, finished, fixedCreator());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, root + QStringLiteral("/TP-250314-A-A001.mhl"));
    // The same report name again gets " 2" before the extension, so the first paper is not
    // overwritten.
    const auto second = write(fixtures::seatedAt(root), root, entries, QStringLiteral("TP-250314-A-A001"), started, finished, fixedCreator());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, root + QStringLiteral("/TP-250314-A-A001 2.mhl"));

    const QString text = QString::fromUtf8(readBytes(*first));
    // All three entries carry the element, including the one whose file is gone.
    EXPECT_EQ(text.count(QStringLiteral("<lastmodificationdate>")), 3);
    // 1,600,000,000 seconds, the time of the copy on the drive, used because that entry names no
    // card file.
    EXPECT_TRUE(text.contains(QStringLiteral("<lastmodificationdate>2020-09-13T12:26:40Z</lastmodificationdate>")));
    // 1,500,000,000 seconds, the time of the card file. The copy C0002.MXF was never made on the
    // drive, so the date can come from nowhere else.
    EXPECT_TRUE(text.contains(QStringLiteral("<lastmodificationdate>2017-07-14T02:40:00Z</lastmodificationdate>")));
    // With no file to ask, the finish time takes the place of the modification time.
    EXPECT_TRUE(text.contains(QStringLiteral("<lastmodificationdate>2025-03-14T09:26:53Z</lastmodificationdate>")));
    EXPECT_FALSE(text.startsWith(QStringLiteral("\ufeff")));
    EXPECT_FALSE(text.contains(QChar(u'\r')));
}

TEST(MHLWriter, NamesXmlCannotCarryAreLeftOutNotWrittenBroken)
{
    QTemporaryDir drive;
    // XML 1.0 has no way to carry the bell character, not even as a numeric entity, and one such
    // name would make the whole paper unreadable to a strict parser. The entry is dropped and the
    // other one is still written.
    std::vector<Entry> entries = {
        Entry{QStringLiteral("bell\u0007.wav"), 1, QStringLiteral("0123456789abcdef"), {}, HashKind::xxh64, {}},
        Entry{QStringLiteral("ok.wav"), 1, QStringLiteral("0123456789abcdee"), {}, HashKind::xxh64, {}},
    };
    const auto path = write(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("TP-1"), started, finished, fixedCreator());
    ASSERT_TRUE(path);
    const auto rows = MHLReader::read(QString::fromUtf8(readBytes(*path)));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].relPath, QStringLiteral("ok.wav"));
    EXPECT_FALSE(isXmlText(QStringLiteral("a\u0001")));
    // Half of a surrogate pair is no character by itself. The clapper sign below is stored as a
    // full pair and passes, as does a tab.
    EXPECT_FALSE(isXmlText(QString(QChar(0xD800))));
    EXPECT_TRUE(isXmlText(QStringLiteral("tab\tok \U0001F3AC")));
}

TEST(MHLWriter, RoundTripsAwkwardNamesThroughEveryReader)
{
    QTemporaryDir drive;
    const std::vector<Entry> entries = sampleEntries();
    // None of the sample files exist on this drive. That does not stop the writer, which lists
    // what it is given.
    const auto path = write(fixtures::seatedAt(drive.path()), drive.path(), entries, QStringLiteral("TP-250314-A001"), started, finished, fixedCreator());
    ASSERT_TRUE(path);
    const QString text = QString::fromUtf8(readBytes(*path));

    const auto lines = MHLReader::read(text);
    const auto learned = PrintLearner::mhlEntries(text);
    // This reader opens the file by its path, while the other two are handed the text already
    // loaded.
    const auto rows = DrivePapers::readPaper(*path);
    ASSERT_TRUE(rows);
    ASSERT_EQ(lines.size(), entries.size());
    ASSERT_EQ(learned.size(), entries.size());
    ASSERT_EQ(rows->size(), entries.size());
    // Entries are compared by position, so the writer and all three readers must keep the order
    // they were given.
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(lines[i].relPath, entries[i].relativePath); // byte for byte: NFD stays NFD
        EXPECT_EQ(lines[i].size, entries[i].sizeBytes);
        EXPECT_EQ(lines[i].hash, entries[i].hashHex);
        EXPECT_EQ(learned[i].rel, entries[i].relativePath);
        // The hash date read back is the finish, not the start that was also passed to write.
        EXPECT_EQ(learned[i].hashDate, finished);
        EXPECT_EQ((*rows)[i].relPath, entries[i].relativePath);
        EXPECT_FALSE((*rows)[i].original.has_value());
    }
}

// A C4 id is "c4" followed by a SHA-512 digest in base 58. The 64 bytes need up to 88 digits,
// which gives the fixed length of 90, and empty input has an id as well.
TEST(MHLWriter, C4IdsMatchThePublishedVectors)
{
    EXPECT_EQ(c4Id(QByteArray()).toStdString(),
              "c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQstpDuni4Hirj75GEmTc1sFT");
    EXPECT_EQ(c4Id(QByteArray("foo")).toStdString(),
              "c45xZeXwMSpqXjpDumcHMA6mhoAmGHkUo7r9WmN2UgSEQzj9KjgseaQdkEJ11fGb5S1WEENcV3q8RFWwEeVpC7Fjk2");
    EXPECT_EQ(c4Id(QByteArray("bar")).size(), 90);
}

TEST(MHLWriter, AscGenerationTextIsExactAndValid)
{
    // The zone is set before composing, so any local time in the text matches the golden file on
    // every machine.
    papertest::useZone("UTC");
    std::vector<Entry> entries = sampleEntries();
    // Gives one entry a SHA-256 delivery hash, so the golden text and the schema check cover that
    // kind next to md5.
    entries[1].deliveryKind = HashKind::sha256;
    entries[1].deliveryHex = QStringLiteral("aa");
    const QString text = composeASC(entries, fixedCreator(), finished);
    papertest::expectGolden(QStringLiteral("ascmhl-generation.golden"), text);
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/g.mhl");
    writeBytes(file, text.toUtf8());
    // Comparing with empty text, rather than testing for emptiness, makes a failure print the
    // schema's complaints.
    EXPECT_EQ(papertest::schemaProblems(file, papertest::ascSchema()).toStdString(), "");
}

TEST(MHLWriter, AscHistoryIsAValidChainOfGenerations)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    // The ampersand ends up in the generation's file name and so in the chain's path, which must
    // be escaped there and come back whole from parseChain.
    const QString folder = drive.path() + QStringLiteral("/A001 & B");
    // Needed before writing, because papers are refused when the folder they are seated at is
    // missing.
    QDir().mkpath(folder); // the delivered folder, which holds the copies
    std::vector<Entry> entries = sampleEntries();
    // An empty list must not even leave an ascmhl folder behind, as that would look like a history
    // with no generations.
    EXPECT_FALSE(writeASC(fixtures::seatedAt(folder), folder, {}, QStringLiteral("A001"), finished, fixedCreator()));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/ascmhl")));

    const auto first = writeASC(fixtures::seatedAt(folder), folder, entries, QStringLiteral("A001 & B"), finished, fixedCreator());
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("0001_A001 & B_2025-03-14_092653.mhl"));
    // Same folder name and second again: the next generation, never the same file.
    const auto second = writeASC(fixtures::seatedAt(folder), folder, entries, QStringLiteral("A001 & B"), finished, fixedCreator());
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("0002_A001 & B_2025-03-14_092653.mhl"));

    const QString chainPath = folder + QStringLiteral("/ascmhl/ascmhl_chain.xml");
    // Read after the second write, so this is the chain as it stands with both generations in it.
    const QString chainText = QString::fromUtf8(readBytes(chainPath));
    const auto chain = parseChain(chainText);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->size(), 2u);
    EXPECT_EQ((*chain)[0].sequence, 1);
    EXPECT_EQ((*chain)[0].path, QFileInfo(*first).fileName());
    // The chain records the C4 id of each generation's file as it lies on disk. A generation
    // changed after it was written would no longer match its line.
    EXPECT_EQ((*chain)[0].c4, *c4IdOfFile(*first));
    EXPECT_EQ((*chain)[1].sequence, 2);
    EXPECT_EQ((*chain)[1].c4, *c4IdOfFile(*second));

    for (const QString& generation : {*first, *second})
        EXPECT_EQ(papertest::schemaProblems(generation, papertest::ascSchema()).toStdString(), "");
    EXPECT_EQ(papertest::schemaProblems(chainPath, papertest::chainSchema()).toStdString(), "");
}

TEST(MHLWriter, AscGenerationNumbersCountWhatIsThere)
{
    papertest::useZone("UTC");
    QTemporaryDir drive;
    // Four files end in .mhl once the one below is added, so the next generation is 5. Were
    // notes.txt counted as well, it would be 6.
    const QString history = drive.path() + QStringLiteral("/ascmhl");
    for (const char* name : {"a.mhl", "b.mhl", "c.mhl", "notes.txt"})
        writeBytes(history + QStringLiteral("/") + QString::fromLatin1(name), "x");
    // The name generation 4 would take already exists.
    writeBytes(history + QStringLiteral("/0004_Reel_2025-03-14_092653.mhl"), "x");
    const auto path = writeASC(fixtures::seatedAt(drive.path()), drive.path(), sampleEntries(), QStringLiteral("Reel"), finished, fixedCreator());
    ASSERT_TRUE(path);
    EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("0005_Reel_2025-03-14_092653.mhl"));
    const auto chain = parseChain(QString::fromUtf8(readBytes(history + QStringLiteral("/ascmhl_chain.xml"))));
    ASSERT_TRUE(chain);
    // The generation already there joins the chain, then ours.
    ASSERT_EQ(chain->size(), 2u);
    // The chain starts at 4: a, b and c have no generation number in their names and do not join
    // it.
    EXPECT_EQ((*chain)[0].sequence, 4);
    EXPECT_EQ((*chain)[1].sequence, 5);

    // Numbers are padded to four digits but not cut, so 12345 keeps all five. Slash and colon turn
    // into hyphens, since a slash would otherwise split the name into folders.
    EXPECT_EQ(generationName(12345, QStringLiteral("a/b:c"), finished).toStdString(),
              "12345_a-b-c_2025-03-14_092653.mhl");
}
