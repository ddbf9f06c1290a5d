/*
 * Checks how a card that returns is compared with the folder it was delivered to, and how the
 * result steers a copy job. Helpers lay out clips with fixed bytes and times, and the MHL files
 * and receipts that name them, in temporary folders. CloseOut::plan reads both sides and sorts the
 * card's items into identical, missing, new versions and refused; CloseOut::apply then turns such
 * plans, keyed by drive, into the outputs of a CopyJob. Because plan reads the disk, a fixture
 * must be complete before the call. The later tests cover dated names, own papers, change stamps,
 * byte comparison and the search for earlier delivery folders.
 */
#include "PaperTestSupport.h"

#include "foundation/PathText.h"
#include "foundation/XXH64.h"
#include "papers/CloseOut.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using papertest::writeBytes;

namespace {

// The middle dot is not ASCII. Tables below that spell this name in a plain char literal must pass
// it through QString::fromUtf8, or the path would no longer match this one.
const QString reel = QStringLiteral("A001 · 0612");
// 14:07 UTC on 12 June 2026, the time every fixture clip carries.
const QDateTime shot(QDate(2026, 6, 12), QTime(14, 7, 30), QTimeZone::utc());

// Hashes bytes held in memory, not a file, so a paper can be made to name a take that lies on
// neither the card nor the drive.
QString hashOf(const QByteArray& bytes)
{
    return XXH64::hex(XXH64::of(bytes.constData(), size_t(bytes.size())));
}

// Builds content that depends only on fill and size, so a test can make the same take again
// wherever it needs the bytes or their hash. Each 89th byte is shifted by its position: with fill
// '1' (49), byte 0 stays 49 and byte 89 becomes 623 + 49 = 672, which wraps to 160. Two different
// fills of one size differ at every position, so neither size nor a short prefix can pass for
// equality.
QByteArray take(char fill, int size = 6000)
{
    QByteArray b(size, fill);
    for (int i = 0; i < size; i += 89)
        b[i] = char(i * 7 + fill);
    return b;
}

// Returns void because ASSERT_EQ needs that. A failure leaves only this helper, and the calling
// test runs on with the failure recorded.
void setTime(const QString& path, const QDateTime& when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    // Access and modification time get the same value. Milliseconds are split into seconds and
    // nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    const struct timespec times[2] = {{time_t(ms / 1000), long(ms % 1000) * 1000000},
                                      {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    // AT_SYMLINK_NOFOLLOW stamps a link itself, so a path that is a link never changes the time of
    // the file it points to.
    ASSERT_EQ(::utimensat(AT_FDCWD, PathText::native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// The time is set after the bytes, since writing moves the modification time to now. By default
// all clips share one time, so a take that differs only in its bytes cannot be told apart by size
// and date.
void put(const QString& path, const QByteArray& bytes, const QDateTime& when = shot)
{
    writeBytes(path, bytes);
    setTime(path, when);
}

// The name goes in as it stands, without XML escaping, so callers must pass names free of & and <.
// The path is meant relative to the folder the MHL file lies in.
QString mhlEntry(const QString& file, qint64 size, const QString& hash)
{
    return QStringLiteral("<hash><file>") + file + QStringLiteral("</file><size>") + QString::number(size)
           + QStringLiteral("</size><xxhash64be>") + hash + QStringLiteral("</xxhash64be></hash>\n");
}

// Wraps entries that are already complete lines; an empty string gives a hash list with no
// entries.
QString mhl(const QString& entries)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<hashlist version=\"1.1\">\n") + entries
           + QStringLiteral("</hashlist>\n");
}

// The rounded size reads "6 KB" whatever size is passed; only the exact byte count after it
// follows the argument. The delivered path starts at the drive's root, so it includes the reel
// folder, unlike an MHL entry.
QString receiptLine(const QString& original, const QString& delivered, qint64 size, const QString& hash)
{
    return original + QStringLiteral(" → ") + delivered + QStringLiteral(" · 6 KB · ") + QString::number(size)
           + QStringLiteral(" B · ✓ verified · xxh64 ") + hash + u'\n';
}

// The header names card A001 whatever the lines say. Tests that need a receipt about another
// reel's folder therefore differ only in the delivered paths.
QString receipt(const QString& lines)
{
    return QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)\n✓ COMPLETE — x\n\nCard      A001\n"
                          "Finished  2026-06-12 15:26:53 GMT+1\n\nORIGINAL (on the card)  →  DELIVERED AS\n")
           + lines;
}

// A card that comes back to a drive it was delivered to. On the drive:
// C001 as delivered; C002 a different take of the same name, size and time;
// C003 not there; C004 a different take of the same size and time that no
// paper names; C005 named by the papers with the card's own hash, but its
// copy on the drive has since lost a byte (size and time kept).
struct Return {
    // Owns everything below it: card and drive are sibling folders in this one directory and go
    // away with the object. A fresh Return is therefore a clean start, and the tests that skip
    // build() begin with both sides empty.
    QTemporaryDir dir;
    QString card() const { return dir.path() + QStringLiteral("/card"); }
    QString drive() const { return dir.path() + QStringLiteral("/drive"); }
    QString folder() const { return drive() + u'/' + reel; }
    QString onCard(const QString& rel) const { return card() + u'/' + rel; }
    QString onDrive(const QString& rel) const { return folder() + u'/' + rel; }

    // Lays out the five cases described above. Tests add to or overwrite this layout afterwards,
    // so it has to run before their own changes.
    void build()
    {
        // The same character is the digit in the name and the fill, so A001C003.MOV on the card
        // holds take('3'). Expectations can rebuild any card file's bytes from its name.
        for (char c : {'1', '2', '3', '4', '5'})
            put(onCard(QStringLiteral("CLIP/A001C00%1.MOV").arg(c)), take(c));

        // C003 is left out here on purpose of the layout: it is the one card file with nothing at
        // its place on the drive.
        put(onDrive(QStringLiteral("CLIP/A001C001.MOV")), take('1'));
        put(onDrive(QStringLiteral("CLIP/A001C002.MOV")), take('x'));
        put(onDrive(QStringLiteral("CLIP/A001C004.MOV")), take('y'));
        // One flipped bit stands for the damage. Byte 100 is not a multiple of 89, so it holds the
        // plain fill '5' (0x35) and becomes 0x75, while size and time stay as they were.
        QByteArray rotted = take('5');
        rotted[100] = char(rotted[100] ^ 0x40);
        put(onDrive(QStringLiteral("CLIP/A001C005.MOV")), rotted);

        // The receipt lies in the drive's Reports folder and names the files
        // with the reel folder in front; the MHL file lies in the reel folder.
        writeBytes(drive() + QStringLiteral("/Reports/TP-260612-A-A001 Receipt.txt"),
                   receipt(receiptLine(QStringLiteral("CLIP/A001C001.MOV"), reel + QStringLiteral("/CLIP/A001C001.MOV"),
                                       6000, hashOf(take('1')))
                           + receiptLine(QStringLiteral("CLIP/A001C002.MOV"),
                                         reel + QStringLiteral("/CLIP/A001C002.MOV"), 6000, hashOf(take('x'))))
                       .toUtf8());
        // The hash is the card's own, written in upper case. Card and paper agree about C005, so
        // only reading the copy on the drive can show that it has changed.
        writeBytes(onDrive(QStringLiteral("TP-260612-A-A001.mhl")),
                   mhl(mhlEntry(QStringLiteral("CLIP/A001C005.MOV"), 6000, hashOf(take('5')).toUpper())).toUtf8());
    }
};

// Keeps the card paths and drops the dated names, for tests where only the choice of files
// matters. The order is kept, as ElementsAre checks it.
std::vector<QString> rels(const std::vector<CloseOut::NewVersion>& versions)
{
    std::vector<QString> out;
    for (const auto& v : versions)
        out.push_back(v.rel);
    return out;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

} // namespace

TEST(CloseOutPlan, OnlyTheSameBytesCountAsDelivered)
{
    Return r;
    r.build();
    // The time zone is passed in so that the dated names come out the same on any machine: the
    // clips' 14:07:30 UTC reads 14.07, with the seconds dropped. The empty function means nobody
    // asks the plan to stop.
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());

    EXPECT_THAT(p.identical, ElementsAre(QStringLiteral("CLIP/A001C001.MOV")));
    EXPECT_THAT(p.missing, ElementsAre(QStringLiteral("CLIP/A001C003.MOV")));
    // Same name, size and time, other bytes: a new version beside the old
    // copy, whether the papers tell (C002), nothing does (C004) or the copy
    // on the drive no longer holds what its papers say (C005).
    EXPECT_THAT(p.versions,
                ElementsAre(CloseOut::NewVersion{QStringLiteral("CLIP/A001C002.MOV"),
                                                 QStringLiteral("CLIP/A001C002 (2026-06-12 14.07).MOV")},
                            CloseOut::NewVersion{QStringLiteral("CLIP/A001C004.MOV"),
                                                 QStringLiteral("CLIP/A001C004 (2026-06-12 14.07).MOV")},
                            CloseOut::NewVersion{QStringLiteral("CLIP/A001C005.MOV"),
                                                 QStringLiteral("CLIP/A001C005 (2026-06-12 14.07).MOV")}));
    // The missing C003 and the three new versions C002, C004 and C005 make 24000 bytes; the
    // identical C001 adds nothing.
    EXPECT_EQ(p.bytesToCopy, 4 * 6000);
    EXPECT_THAT(p.extras, IsEmpty());
    EXPECT_THAT(p.unresolved, IsEmpty());
    EXPECT_THAT(p.refused, IsEmpty());
    EXPECT_FALSE(p.stopped);
}

// A paper that names C001 with other bytes than the card's, wherever a
// delivery's papers lie: the card's take is copied again even though the
// drive's copy equals it, since the papers no longer vouch for that copy.
TEST(CloseOutPlan, APaperThatDisagreesWithTheCardOutweighsAnEqualCopy)
{
    // MHL lines are relative to the folder holding the MHL file, which is why the one inside CLIP
    // names a bare A001C001.MOV. Receipt lines are relative to the drive, so they carry the whole
    // delivery folder, "Camera Data" included.
    const struct {
        const char* where;
        const char* folder; // below the drive
        const char* paper;  // below the drive
        const char* line;   // C001's path as the paper writes it
    } cases[] = {
        {"MHL in the folder", "A001 · 0612", "A001 · 0612/TP-260612-A-A001.mhl", "CLIP/A001C001.MOV"},
        {"MHL below the folder", "A001 · 0612", "A001 · 0612/CLIP/TP-260612-A-A001.mhl", "A001C001.MOV"},
        {"receipt above the folder", "A001 · 0612", "Reports/TP-260612-B-A001 Receipt.txt",
         "A001 · 0612/CLIP/A001C001.MOV"},
        {"receipt above Camera Data", "Camera Data/A001 · 0612", "Reports/TP-260612-B-A001 Receipt.txt",
         "Camera Data/A001 · 0612/CLIP/A001C001.MOV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A new fixture for each case keeps one case's paper from deciding the next. build() is
        // not called, so C001 is the only clip on either side.
        Return r;
        const QString folder = r.drive() + u'/' + QString::fromUtf8(c.folder);
        put(r.onCard(QStringLiteral("CLIP/A001C001.MOV")), take('1'));
        put(folder + QStringLiteral("/CLIP/A001C001.MOV"), take('1'));
        // Planned once before the paper exists: C001 counts as identical here, so the different
        // answer below can come only from the paper.
        EXPECT_THAT(CloseOut::plan(r.card(), folder, {}, QTimeZone::utc()).identical,
                    ElementsAre(QStringLiteral("CLIP/A001C001.MOV")));

        const QString paper = r.drive() + u'/' + QString::fromUtf8(c.paper);
        const QString line = QString::fromUtf8(c.line);
        // The 'q' take is on neither side, so the paper contradicts the card's file and the
        // drive's copy alike.
        if (paper.endsWith(QLatin1String(".mhl")))
            writeBytes(paper, mhl(mhlEntry(line, 6000, hashOf(take('q')))).toUtf8());
        else
            writeBytes(paper, receipt(receiptLine(QStringLiteral("CLIP/A001C001.MOV"), line, 6000, hashOf(take('q'))))
                                  .toUtf8());
        const CloseOut::Plan p = CloseOut::plan(r.card(), folder, {}, QTimeZone::utc());
        EXPECT_THAT(rels(p.versions), ElementsAre(QStringLiteral("CLIP/A001C001.MOV")));
        EXPECT_THAT(p.identical, IsEmpty());
    }
}

// The same visible name is spelled with U+00E9 on the card and with e plus U+0301 on the drive.
// QString compares code units, so a plain comparison would report the card's file as missing and
// the drive's as an extra.
TEST(CloseOutPlan, ANameInItsOtherUnicodeFormIsTheSameItem)
{
    Return r;
    const QString composed = QStringLiteral("CLIP/Caf\u00e9.MOV");
    const QString decomposed = QStringLiteral("CLIP/Cafe\u0301.MOV");
    put(r.onCard(composed), take('c'));
    put(r.onDrive(decomposed), take('c'));
    CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    // The result carries the card's spelling, not the drive's.
    EXPECT_THAT(p.identical, ElementsAre(composed));
    EXPECT_THAT(p.missing, IsEmpty());
    EXPECT_THAT(p.extras, IsEmpty());

    // With other bytes in place the item becomes a version. Its rel keeps the card's composed
    // spelling, while the dated name uses the decomposed form that the copy on the drive has.
    put(r.onDrive(decomposed), take('d'));
    p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    EXPECT_THAT(p.versions, ElementsAre(CloseOut::NewVersion{
                                composed, QStringLiteral("CLIP/Cafe\u0301 (2026-06-12 14.07).MOV")}));
}

TEST(CloseOutPlan, AStoppedPlanSaysSo)
{
    Return r;
    r.build();
    int asked = 0;
    // The function answers whether to go on: true on the first call, false from the second. The
    // stop thus falls early in the work, and what was not fully compared must not be listed as
    // identical.
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), [&] { return ++asked < 2; }, QTimeZone::utc());
    EXPECT_TRUE(p.stopped);
    EXPECT_THAT(p.identical, IsEmpty()); // C001's drive copy was never read to its end
}

// A dated name is used only when it is free. If it already holds the card's bytes the item counts
// as delivered; if it holds anything else, the number after the date goes up.
TEST(CloseOutPlan, DatedNamesAlreadyTakenAreSkippedOrRecognised)
{
    Return r;
    r.build();
    // C002's first dated name holds other bytes, so the second is used; C004's
    // first dated name already holds the card's take, left by an earlier close-out.
    put(r.onDrive(QStringLiteral("CLIP/A001C002 (2026-06-12 14.07).MOV")), take('z'));
    // C004's undated copy still holds other bytes. Finding the card's take under the dated name is
    // enough to move it to identical, so running a close-out again does not pile up copies.
    put(r.onDrive(QStringLiteral("CLIP/A001C004 (2026-06-12 14.07).MOV")), take('4'));
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    EXPECT_THAT(p.versions,
                ElementsAre(CloseOut::NewVersion{QStringLiteral("CLIP/A001C002.MOV"),
                                                 QStringLiteral("CLIP/A001C002 (2026-06-12 14.07) 2.MOV")},
                            CloseOut::NewVersion{QStringLiteral("CLIP/A001C005.MOV"),
                                                 QStringLiteral("CLIP/A001C005 (2026-06-12 14.07).MOV")}));
    EXPECT_THAT(p.identical, ElementsAre(QStringLiteral("CLIP/A001C001.MOV"), QStringLiteral("CLIP/A001C004.MOV")));
    EXPECT_THAT(p.extras, IsEmpty()); // dated versions are not extras
}

// The two sides are filtered differently. On the drive, hidden files, unfinished copies and the
// delivery's own papers are not reported as extras; on the card, a hidden file or an old receipt
// is still content that has to be delivered.
TEST(CloseOutPlan, ExtrasAndOwnPapers)
{
    Return r;
    r.build();
    put(r.onDrive(QStringLiteral("CLIP/A001C099.MOV")), take('9'));
    put(r.onDrive(QStringLiteral("NOTES 2026-06-12.txt")), "n"); // a date in another form is no dated version
    put(r.onDrive(QStringLiteral(".hidden")), "h");
    put(r.onDrive(QStringLiteral("Tolvane Manifest.txt")), "m");
    put(r.onDrive(QStringLiteral("Tolvane Manifest 2.txt")), "m"); // a numbered live manifest is an ordinary item
    put(r.onDrive(QStringLiteral("CLIP/A001C010.MOV.tolv")), "t");
    put(r.onDrive(QStringLiteral("ascmhl/0001.mhl")), "a");
    put(r.onDrive(QStringLiteral("X.MHL")), "a");
    // The card's own papers (a delivered folder offloaded again) are items.
    put(r.onCard(QStringLiteral("Reports/TP-250101-OLD Receipt.txt")), "old receipt");
    // Clutter is dropped on the card as well, so .DS_Store appears in no list, whereas .sidecar is
    // expected among the missing.
    put(r.onCard(QStringLiteral(".DS_Store")), "clutter");
    put(r.onCard(QStringLiteral(".sidecar")), "a hidden file a mirror copies");
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    EXPECT_THAT(p.extras, ElementsAre(QStringLiteral("CLIP/A001C099.MOV"), QStringLiteral("NOTES 2026-06-12.txt"),
                                      QStringLiteral("Tolvane Manifest 2.txt")));
    // ElementsAre also fixes the order, which here runs by path: the dot sorts before C, and C
    // before R.
    EXPECT_THAT(p.missing, ElementsAre(QStringLiteral(".sidecar"), QStringLiteral("CLIP/A001C003.MOV"),
                                       QStringLiteral("Reports/TP-250101-OLD Receipt.txt")));
}

// A delivery folder that does not exist is not an error: all five clips are missing, 30000 bytes
// in total. The receipt on the same drive names C001 and C002 under another folder, and that must
// not count for this one.
TEST(CloseOutPlan, AFolderThatIsNotThereLacksEverything)
{
    Return r;
    r.build();
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.drive() + QStringLiteral("/A001 · 0999"), {}, QTimeZone::utc());
    EXPECT_EQ(p.missing.size(), 5u);
    EXPECT_EQ(p.bytesToCopy, 5 * 6000);
    EXPECT_THAT(p.extras, IsEmpty());
}

// A bundle is reported under its own path and never file by file, because a mix of old and new
// parts would belong to neither state.
TEST(CloseOutPlan, ABundleIsOneItemAndChangesAsAWhole)
{
    Return r;
    const QString lib = QStringLiteral("Edit.fcpbundle");
    put(r.onCard(lib + QStringLiteral("/a/one.plist")), "one");
    put(r.onCard(lib + QStringLiteral("/b/two.db")), take('b', 300));
    put(r.onDrive(lib + QStringLiteral("/a/one.plist")), "one");
    put(r.onDrive(lib + QStringLiteral("/b/two.db")), take('c', 300)); // same size and time, other bytes
    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    ASSERT_EQ(p.versions.size(), 1u);
    EXPECT_EQ(p.versions[0], (CloseOut::NewVersion{lib, QStringLiteral("Edit (2026-06-12 14.07).fcpbundle")}));
    // The whole bundle is copied again, 3 bytes of one.plist and 300 of two.db, although one.plist
    // is unchanged.
    EXPECT_EQ(p.bytesToCopy, 303);

    // Putting the card's bytes back makes every part equal again, and only then is the bundle
    // identical.
    put(r.onDrive(lib + QStringLiteral("/b/two.db")), take('b', 300));
    EXPECT_THAT(CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc()).identical, ElementsAre(lib));
}

// Paper lines and drive entries made to steer a reader out of the folder or
// onto something that is not a delivered file: none is ever read, and none
// makes a card take count as delivered.
TEST(CloseOutPlan, HostilePaperLinesAndDriveEntriesNeverCountAsDelivered)
{
    Return r;
    // Has to come before the links and the pipe: symlink and mkfifo create no parent folders, and
    // build() is what makes CLIP on the drive.
    r.build();
    // A separate temporary directory, so its files lie outside both the drive and the card.
    QTemporaryDir outside;
    const QByteArray linked = take('L');
    put(outside.path() + QStringLiteral("/L.MOV"), linked);
    put(outside.path() + QStringLiteral("/in/D.MOV"), take('D'));

    put(r.onCard(QStringLiteral("CLIP/L.MOV")), linked);
    put(r.onCard(QStringLiteral("CLIP/P.MOV")), take('P'));
    put(r.onCard(QStringLiteral("CLIP/Z.MOV")), take('Z'));
    put(r.onCard(QStringLiteral("OUT/D.MOV")), take('D'));
    // On the drive: a link to a file outside with the card's very bytes, a
    // pipe, a link to /dev/zero, and a folder that is a link out of the drive.
    ASSERT_EQ(::symlink(PathText::native(outside.path() + QStringLiteral("/L.MOV")).constData(),
                        PathText::native(r.onDrive(QStringLiteral("CLIP/L.MOV"))).constData()),
              0);
    // Opening a pipe for reading waits for a writer, and /dev/zero never ends. If the plan opened
    // either one, this test would hang rather than fail.
    ASSERT_EQ(::mkfifo(PathText::native(r.onDrive(QStringLiteral("CLIP/P.MOV"))).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathText::native(r.onDrive(QStringLiteral("CLIP/Z.MOV"))).constData()), 0);
    ASSERT_EQ(::symlink(PathText::native(outside.path() + QStringLiteral("/in")).constData(),
                        PathText::native(r.onDrive(QStringLiteral("OUT"))).constData()),
              0);
    // Papers that vouch for all of them, and lines that point out of the folder.
    QString entries;
    // These entries carry the true hash of each card take, so the papers agree with the card in
    // full. What stands at the name on the drive must still decide.
    for (const auto& [name, fill] : {std::pair{"CLIP/L.MOV", 'L'}, {"CLIP/P.MOV", 'P'}, {"CLIP/Z.MOV", 'Z'},
                                     {"OUT/D.MOV", 'D'}})
        entries += mhlEntry(QLatin1String(name), 6000, hashOf(take(fill)));
    // An absolute path, two with "..", one with "." and one with a doubled slash, all with the
    // hash of C003. Some would lead to C003's own place once tidied up, yet C003 must stay
    // missing.
    for (const char* hostile : {"/dev/zero", "../card/CLIP/A001C003.MOV", "CLIP/./A001C003.MOV",
                                "CLIP/../CLIP/A001C003.MOV", "CLIP//A001C003.MOV"})
        entries += mhlEntry(QLatin1String(hostile), 6000, hashOf(take('3')));
    writeBytes(r.onDrive(QStringLiteral("TP-260612-B-A001.mhl")), mhl(entries).toUtf8());
    writeBytes(r.drive() + QStringLiteral("/Reports/TP-260612-C-A001 Receipt.txt"),
               receipt(receiptLine(QStringLiteral("CLIP/A001C003.MOV"), QStringLiteral("../elsewhere/A001C003.MOV"),
                                   6000, hashOf(take('3')))
                       + receiptLine(QStringLiteral("CLIP/A001C003.MOV"), QStringLiteral("/etc/A001C003.MOV"), 6000,
                                     hashOf(take('3'))))
                   .toUtf8());

    const CloseOut::Plan p = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    EXPECT_THAT(p.identical, ElementsAre(QStringLiteral("CLIP/A001C001.MOV")));
    EXPECT_THAT(p.missing, ElementsAre(QStringLiteral("CLIP/A001C003.MOV")));
    // L, P and Z become versions: their names are taken by something that is not a plain file, so
    // the card's take goes beside it.
    EXPECT_THAT(rels(p.versions),
                ElementsAre(QStringLiteral("CLIP/A001C002.MOV"), QStringLiteral("CLIP/A001C004.MOV"),
                            QStringLiteral("CLIP/A001C005.MOV"), QStringLiteral("CLIP/L.MOV"),
                            QStringLiteral("CLIP/P.MOV"), QStringLiteral("CLIP/Z.MOV")));
    // OUT itself leads off the drive, so no name below it, dated or not, would land in the
    // delivery folder. The file is refused instead of being listed as missing or as a version.
    ASSERT_EQ(p.refused.size(), 1u);
    EXPECT_EQ(p.refused[0].rel, QStringLiteral("OUT/D.MOV"));
    EXPECT_THAT(p.refused[0].reason.toStdString(), ::testing::HasSubstr("link outside"));
    // The drive's entries were left as they were.
    struct stat st {};
    // lstat looks at the entry itself, so this proves that the pipe is still there and was not
    // replaced by a file.
    ASSERT_EQ(::lstat(PathText::native(r.onDrive(QStringLiteral("CLIP/P.MOV"))).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(CloseOutApply, AimsOnlyAtFreePlacesInsideEachDeliveryFolder)
{
    Return r;
    r.build();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    std::vector<PlannedFile> files;
    for (char c : {'1', '2', '3', '4', '5'}) {
        const QString rel = QStringLiteral("CLIP/A001C00%1.MOV").arg(c);
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = rel;
        f.savedAs = PathText::lastComponent(rel);
        f.sizeBytes = 6000;
        f.sourceURL = r.onCard(rel);
        // The planned outputs point to places that must not survive: apply has to replace them
        // with paths in the delivery folders.
        f.outputs = {{a, QStringLiteral("/planned/a/") + rel}, {b, QStringLiteral("/planned/b/") + rel}};
        files.push_back(f);
    }
    // Its source is not below the card folder, so it has no path relative to the card and no plan
    // can speak for it.
    PlannedFile stray;
    stray.id = QUuid::createUuid();
    stray.sourceURL = QStringLiteral("/elsewhere/X.MOV");
    stray.outputs = {{a, QStringLiteral("/planned/a/X.MOV")}};
    files.push_back(stray);
    // A copy of C003's entry whose single output goes to a drive without a plan. Once that drive
    // is dropped, nothing is left for it to do.
    PlannedFile onlyGone = files[2];
    onlyGone.id = QUuid::createUuid();
    onlyGone.outputs = {{gone, QStringLiteral("/planned/gone/X.MOV")}};
    files.push_back(onlyGone);

    CopyJob job(files, {EngineDestination{a, DestinationRole::copy1(), QStringLiteral("A"), std::nullopt, DriveIdentity{}},
                        EngineDestination{b, DestinationRole::copy1(), QStringLiteral("B"), std::nullopt, DriveIdentity{}},
                        EngineDestination{gone, DestinationRole::copy1(), QStringLiteral("C"), std::nullopt, DriveIdentity{}}},
                true);
    job.mhlManifest = true;
    job.deliveryHash = HashKind::md5;
    job.cardFolderSuffix = QStringLiteral(" 2");
    job.topSteps = {{QStringLiteral("X"), QStringLiteral("Y")}};

    const CloseOut::Plan planA = CloseOut::plan(r.card(), r.folder(), {}, QTimeZone::utc());
    CloseOut::Plan planB; // the second drive lacks everything
    // A missing entry may be a folder: "CLIP" covers all five clips below it, and each keeps its
    // path under that folder.
    planB.missing = {QStringLiteral("CLIP")};
    const QString folderB = QStringLiteral("/drive-b/") + reel;
    const CopyJob out = CloseOut::apply({{a, planA}, {b, planB}}, {{a, r.folder()}, {b, folderB}}, job, r.card());

    ASSERT_EQ(out.destinations.size(), 2u);
    EXPECT_EQ(out.destinations[0].id, a);
    EXPECT_EQ(out.destinations[1].id, b);
    EXPECT_TRUE(out.doubleCheck);
    EXPECT_TRUE(out.mhlManifest);
    EXPECT_EQ(out.deliveryHash, HashKind::md5);
    EXPECT_EQ(out.cardFolderSuffix, QStringLiteral(" 2"));
    // The job's other settings checked here carry over, but topSteps comes back empty.
    EXPECT_TRUE(out.topSteps.empty());

    std::map<QString, std::map<QUuid, QString>> aimed;
    for (const PlannedFile& f : out.files)
        aimed[f.original] = f.outputs;
    // Drive a gets nothing for the identical C001, the dated name for C002 and the plain name for
    // the missing C003. Drive b takes all of them under their plain names.
    const auto at = [&](const QString& rel) { return r.folder() + u'/' + rel; };
    const auto atB = [&](const QString& rel) { return folderB + u'/' + rel; };
    EXPECT_EQ(aimed.size(), 5u); // the stray and the gone drive's file are not in the job
    EXPECT_EQ(aimed[QStringLiteral("CLIP/A001C001.MOV")],
              (std::map<QUuid, QString>{{b, atB(QStringLiteral("CLIP/A001C001.MOV"))}}));
    EXPECT_EQ(aimed[QStringLiteral("CLIP/A001C002.MOV")],
              (std::map<QUuid, QString>{{a, at(QStringLiteral("CLIP/A001C002 (2026-06-12 14.07).MOV"))},
                                        {b, atB(QStringLiteral("CLIP/A001C002.MOV"))}}));
    EXPECT_EQ(aimed[QStringLiteral("CLIP/A001C003.MOV")],
              (std::map<QUuid, QString>{{a, at(QStringLiteral("CLIP/A001C003.MOV"))},
                                        {b, atB(QStringLiteral("CLIP/A001C003.MOV"))}}));
    // Counted apart from the map, since the gone drive's file shares C003's original and would
    // hide behind the same key.
    EXPECT_EQ(out.files.size(), 5u);

    // A plan that was stopped aims nowhere: its drive leaves the job.
    CloseOut::Plan stopped = planA;
    // The lists in this plan are the full ones from planA, so the flag alone must keep the drive
    // out; a stopped plan's lists may be incomplete.
    stopped.stopped = true;
    const CopyJob partial = CloseOut::apply({{a, stopped}, {b, planB}}, {{a, r.folder()}, {b, folderB}}, job, r.card());
    ASSERT_EQ(partial.destinations.size(), 1u);
    EXPECT_EQ(partial.destinations[0].id, b);
    for (const PlannedFile& f : partial.files)
        EXPECT_FALSE(f.outputs.contains(a));
}

// The version names the bundle, while the job lists a file within it. Only the leading bundle part
// of the path is swapped, and the rest, b/two.db, stays as it was. The test creates none of these
// paths, so the answer comes from the plan and the path text.
TEST(CloseOutApply, FilesInsideABundleLandUnderItsDatedName)
{
    const QUuid a = QUuid::createUuid();
    PlannedFile f;
    f.id = QUuid::createUuid();
    f.original = QStringLiteral("Edit.fcpbundle/b/two.db");
    f.sourceURL = QStringLiteral("/card/Edit.fcpbundle/b/two.db");
    f.outputs = {{a, QStringLiteral("/x/two.db")}};
    CopyJob job({f}, {EngineDestination{a, DestinationRole::copy1(), QStringLiteral("A"), std::nullopt, DriveIdentity{}}}, false);
    CloseOut::Plan p;
    p.versions = {{QStringLiteral("Edit.fcpbundle"), QStringLiteral("Edit (2026-06-12 14.07).fcpbundle")}};
    const CopyJob out = CloseOut::apply({{a, p}}, {{a, QStringLiteral("/d/R")}}, job, QStringLiteral("/card"));
    ASSERT_EQ(out.files.size(), 1u);
    EXPECT_EQ(out.files[0].outputs.at(a), QStringLiteral("/d/R/Edit (2026-06-12 14.07).fcpbundle/b/two.db"));
}

TEST(CloseOutNames, DatedNames)
{
    // The date goes before the last extension, so "a.b.c" keeps "a.b" together. A leading dot
    // starts no extension, and the number is written only from 2 upwards.
    const struct {
        const char* rel;
        int n;
        const char* dated;
    } cases[] = {
        {"CLIP/A001C003.MOV", 1, "CLIP/A001C003 (2026-06-12 14.07).MOV"},
        {"CLIP/A001C003.MOV", 3, "CLIP/A001C003 (2026-06-12 14.07) 3.MOV"},
        {"README", 1, "README (2026-06-12 14.07)"},
        {"a.b.c", 2, "a.b (2026-06-12 14.07) 2.c"},
        {".hidden", 1, ".hidden (2026-06-12 14.07)"},
    };
    for (const auto& c : cases) {
        const QString dated = CloseOut::datedName(QString::fromUtf8(c.rel), shot, c.n, QTimeZone::utc());
        EXPECT_EQ(dated, QString::fromUtf8(c.dated)) << c.rel;
        // isDatedName is given the last path component, without the folders, and must recognise
        // whatever datedName produces.
        EXPECT_TRUE(CloseOut::isDatedName(PathText::lastComponent(dated))) << c.dated;
    }
    // The date is written in the zone passed in: 14:07 UTC in June is 16:07 in Berlin, which is on
    // summer time.
    EXPECT_EQ(CloseOut::datedName(QStringLiteral("A.MOV"), shot, 1, QTimeZone(QByteArrayLiteral("Europe/Berlin"))),
              QStringLiteral("A (2026-06-12 16.07).MOV"));
    // A date alone is not enough, and neither is a time with a colon; the form in brackets with a
    // dot must match exactly.
    EXPECT_FALSE(CloseOut::isDatedName(QStringLiteral("NOTES 2026-06-12.txt")));
    EXPECT_FALSE(CloseOut::isDatedName(QStringLiteral("A (2026-06-12 14:07).MOV")));
}

TEST(CloseOutNames, OwnPapers)
{
    // Folder names match as a whole, so Reportsx is not Reports, while receipts and MHL files
    // count in any folder and .MHL in capitals too. A numbered receipt is an own paper, but a
    // numbered manifest is not.
    const std::pair<const char*, bool> cases[] = {
        {"Reports/TP-1 Receipt.txt", true}, {"ascmhl/0001.mhl", true},  {"CLIP/.DS_Store", true},
        {".Trashes/x", true},               {"X.MOV.tolv", true},       {"Tolvane Manifest.txt", true},
        {"Tolvane Map.json", true},         {"x/TP-1 Receipt.txt", true}, {"Tolvane Receipt 2.txt", true},
        {"x/TP-1.MHL", true},               {"Tolvane Manifest 2.txt", false}, {"CLIP/A.MOV", false},
        {"Reportsx/a", false},
    };
    for (const auto& [rel, own] : cases)
        EXPECT_EQ(CloseOut::isOwnPaper(QString::fromUtf8(rel)), own) << rel;
}

TEST(CloseOutStamps, ChangedSinceSeesTouchedAndDeletedFilesOnly)
{
    QTemporaryDir d;
    const QString f = d.path();
    put(f + QStringLiteral("/a.MOV"), "aaaa");
    put(f + QStringLiteral("/b.MOV"), "bbbb");
    put(f + QStringLiteral("/c.MOV"), "cccc");
    put(f + QStringLiteral("/d.MOV"), "dddd");
    put(f + QStringLiteral("/Reports/TP-1 Receipt.txt"), "r");
    // Taken before the changes, as the snapshot to compare against. The receipt in Reports is left
    // out, so four files remain.
    const auto before = CloseOut::stamps(f);
    EXPECT_EQ(before.size(), 4u);
    setTime(f + QStringLiteral("/a.MOV"), shot.addSecs(2));
    // One second of difference is tolerated, two are not, so b is absent from the result and a is
    // in it.
    setTime(f + QStringLiteral("/b.MOV"), shot.addSecs(1));
    ASSERT_TRUE(QFile::remove(f + QStringLiteral("/c.MOV")));
    // put sets the old time again, so only the size, 5 bytes instead of 4, gives this change away.
    put(f + QStringLiteral("/d.MOV"), "ddddd");
    EXPECT_THAT(CloseOut::changedSince(before, f),
                ElementsAre(QStringLiteral("a.MOV"), QStringLiteral("c.MOV"), QStringLiteral("d.MOV")));
    EXPECT_TRUE(CloseOut::stamps(f + QStringLiteral("/none")).empty());
}

// Files 1 and 2 share size and time but not bytes; files 1 and 3 share bytes but lie an hour
// apart. File 4 does not exist, and a file that cannot be read is never the same.
TEST(CloseOutCompare, SameContentReadsBytesNotDates)
{
    QTemporaryDir d;
    put(d.path() + QStringLiteral("/1/A.MOV"), take('a'));
    put(d.path() + QStringLiteral("/2/A.MOV"), take('b'));
    put(d.path() + QStringLiteral("/3/A.MOV"), take('a'), shot.addSecs(3600));
    EXPECT_FALSE(CloseOut::sameContent(d.path() + QStringLiteral("/1/A.MOV"), d.path() + QStringLiteral("/2/A.MOV"), false));
    EXPECT_TRUE(CloseOut::sameContent(d.path() + QStringLiteral("/1/A.MOV"), d.path() + QStringLiteral("/3/A.MOV"), false));
    EXPECT_FALSE(CloseOut::sameContent(d.path() + QStringLiteral("/1/A.MOV"), d.path() + QStringLiteral("/4/A.MOV"), false));
}

// The delivery folder of each drive, found from the drive's papers: a new plan
// names the reel folder "A001 · 0615", the earlier delivery lies in
// "A001 · 0612" on drive one and in "Camera Data/A001 · 0612" on drive two.
TEST(CloseOutFolders, EachDrivesEarlierDeliveryIsFoundFromItsPapers)
{
    QTemporaryDir dir;
    const qint64 big = 2000000;
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid(), bare = QUuid::createUuid(),
                other = QUuid::createUuid(), linked = QUuid::createUuid();
    // Five drives, one for each outcome. "bare" gets neither a paper nor a folder, so there is
    // nothing to find on it.
    const std::map<QUuid, QString> roots = {{one, dir.path() + QStringLiteral("/one")},
                                            {two, dir.path() + QStringLiteral("/two")},
                                            {bare, dir.path() + QStringLiteral("/bare")},
                                            {other, dir.path() + QStringLiteral("/other")},
                                            {linked, dir.path() + QStringLiteral("/linked")}};
    const auto paper = [&](const QUuid& d, const QString& folder) {
        writeBytes(roots.at(d) + QStringLiteral("/Reports/TP-260612-A-A001 Receipt.txt"),
                   receipt(receiptLine(QStringLiteral("CLIP/A001C001.MOV"), folder + QStringLiteral("/CLIP/A001C001.MOV"),
                                       big, QStringLiteral("00000000000000aa")))
                       .toUtf8());
    };
    paper(one, reel);
    QDir().mkpath(roots.at(one) + u'/' + reel);
    paper(two, QStringLiteral("Camera Data/") + reel);
    QDir().mkpath(roots.at(two) + QStringLiteral("/Camera Data/") + reel);
    // This receipt still has card A001 in its header and the same clip in its line. Only the
    // folder name speaks against it, so a match on the header would pick the wrong folder.
    paper(other, QStringLiteral("A002 · 0612")); // another reel's folder
    QDir().mkpath(roots.at(other) + QStringLiteral("/A002 · 0612"));
    paper(linked, reel); // the named folder is a link out of the drive
    QDir().mkpath(roots.at(linked));
    // The link points to a directory that exists, so a plain check for existence would accept it.
    ASSERT_EQ(::symlink(PathText::native(dir.path()).constData(),
                        PathText::native(roots.at(linked) + u'/' + reel).constData()),
              0);

    PlannedFile f;
    f.id = QUuid::createUuid();
    f.original = QStringLiteral("CLIP/A001C001.MOV");
    f.sizeBytes = big;
    std::vector<EngineDestination> destinations;
    // No clip is written to any of the drives. The folder has to be found from the receipt's line,
    // whose name and size agree with this planned file.
    for (const auto& [id, root] : roots) {
        const bool room = id == two;
        f.outputs[id] = root + (room ? QStringLiteral("/Camera Data") : QString())
                        + QStringLiteral("/A001 · 0615/CLIP/A001C001.MOV");
        destinations.push_back(EngineDestination{id, DestinationRole::copy1(), QStringLiteral("D"), std::nullopt, DriveIdentity{}});
    }
    const CopyJob job({f}, destinations, false);
    // Drives without an earlier delivery are left out of the map instead of getting an empty path,
    // so only two of the five appear.
    EXPECT_EQ(CloseOut::deliveryFolders(job, QStringLiteral("A001")),
              (std::map<QUuid, QString>{{one, roots.at(one) + u'/' + reel},
                                        {two, roots.at(two) + QStringLiteral("/Camera Data/") + reel}}));
    // Without a reel name there is nothing to match folders against, and no drive may be given one
    // by chance.
    EXPECT_TRUE(CloseOut::deliveryFolders(job, QString()).empty());
}
