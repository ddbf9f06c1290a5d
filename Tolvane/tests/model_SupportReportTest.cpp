/*
 * Builds support reports from a throwaway desktop, support folder, drive and ledger, and reads
 * back the folder and zip that result. The fixture's sources() describes that machine; a test
 * seeds it with put(), putBody(), links or a pipe, calls SupportReport::build and compares what
 * arrived. Several tests plant things that must stay out, such as a private key reached through
 * links or record IDs that are really paths. The sender test runs the same build through
 * SupportReportSender with a recording desk in place of the mail program, file viewer and browser.
 */
#include "Fakes.h"
#include "app/shell/SupportReport.h"
#include "history/FileLedger.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;
using app::SupportReport;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Writes a file, making its parent folders first, and dates it daysOld days back. An ASSERT here
// ends just this helper, not the calling test, though the test is still marked as failed.
void put(const QString& path, const QByteArray& bytes, int daysOld = 0) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    f.close();
    // The time is set after the close, since writing would move it to now again. With daysOld 15
    // the file is dated 1,296,000 seconds back, one day past the 14-day limit for receipts.
    const qint64 t = QDateTime::currentSecsSinceEpoch() - qint64(daysOld) * 86400;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Takes seconds, where put() takes days, so that files made within the same moment get a definite
// order. It leaves the content alone, and on a link it would date the link itself.
void setAge(const QString& path, int secondsOld) {
    const qint64 t = QDateTime::currentSecsSinceEpoch() - secondsOld;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A file that can't be opened reads as "<missing>", so a check against "" proves that the file
// exists and is empty.
QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// Lists the folder's own files without going deeper. Hidden and System bring in dotfiles, pipes
// and broken links, so an unwanted one shows up. The order is by name, which the ElementsAre
// checks rely on.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Walks the whole tree without entering linked folders, and gives paths relative to root. The sort
// is needed because QDirIterator promises no order.
QStringList everyFileUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A small machine in a temporary folder. tmp is declared first and so destroyed last: the ledger
// closes its database before the folder is deleted. The secret lies outside the drive, so a report
// can contain it only by following a link.
struct ReportFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString desktop, support, drive, secret;
    std::unique_ptr<FileLedger> ledger;

    void SetUp() override {
        desktop = tmp.filePath("Desktop");
        support = tmp.filePath("support");
        drive = tmp.filePath("media/CARD_A");
        secret = tmp.filePath("home/.ssh/id_ed25519");
        QDir().mkpath(desktop);
        QDir().mkpath(support);
        QDir().mkpath(drive);
        put(secret, "PRIVATE KEY MATERIAL");
        ledger = std::make_unique<FileLedger>(tmp.filePath("ledger.sqlite"));
    }
    // Gives a new value with the current time on each call, so a test can change its copy freely.
    // The ledger is lent as a raw pointer and stays owned by the fixture.
    SupportReport::Sources sources() {
        SupportReport::Sources s;
        s.now = QDateTime::currentDateTimeUtc();
        s.desktop = desktop;
        s.supportFolder = support;
        s.ledger = ledger.get();
        s.volumes = {drive};
        s.version = "1.2";
        s.build = "77";
        s.osVersion = "Debian GNU/Linux 12";
        s.machine = "Workstation 5";
        return s;
    }
    // The minute puts the bodies in time order and has to stay within 0 to 59, or the QTime is
    // invalid.
    void putBody(const char* table, const QString& jobID, int minute, const QByteArray& body) {
        ASSERT_TRUE(ledger->putBody(table, jobID, QDateTime(QDate(2025, 5, 1), QTime(10, minute), Qt::UTC), body));
    }
};

} // namespace

TEST_F(ReportFixture, AnEmptyMachineGivesTheSectionsInTheirOrderAndAZipHoldingTheFolder) {
    const auto built = SupportReport::build(sources());
    ASSERT_TRUE(built);
    EXPECT_TRUE(QFileInfo(built->folder).fileName().startsWith("Tolvane Report "));
    EXPECT_FALSE(QFileInfo(built->folder).fileName().contains(':'));
    const QString text = read(built->folder + "/REPORT.txt");
    EXPECT_TRUE(text.startsWith("TOLVANE \u2014 SUPPORT REPORT \u00b7 "));
    EXPECT_TRUE(text.contains("   Tolvane 1.2 (build 77)\n   Debian GNU/Linux 12\n   Computer: Workstation 5\n"));
    EXPECT_TRUE(text.contains("   (no runs recorded yet)\n"));
    EXPECT_TRUE(text.contains("   (none found on mounted drives"));
    // Section 5 comes before section 4 in the report. indexOf gives -1 for a missing heading, so
    // s1 >= 0 with strictly rising positions also proves that all five are present.
    const qsizetype s1 = text.indexOf("1 \u00b7 VERSION"), s2 = text.indexOf("2 \u00b7 HARDWARE"),
                    s3 = text.indexOf("3 \u00b7 WHAT HAPPENED"), s5 = text.indexOf("5 \u00b7 REPEATABLE?"),
                    s4 = text.indexOf("4 \u00b7 RECEIPTS");
    EXPECT_TRUE(s1 >= 0 && s1 < s2 && s2 < s3 && s3 < s5 && s5 < s4) << text.toStdString();
    EXPECT_EQ(read(built->folder + "/last-runs.jsonl"), "");
    EXPECT_EQ(read(built->folder + "/run-journal-tail.log"), "");
    EXPECT_EQ(built->build, "77");
    EXPECT_TRUE(built->body.startsWith("Hi Orvex \u2014 here is my Tolvane report (build 77, Debian GNU/Linux 12)."));

    ASSERT_TRUE(QFileInfo(built->zip).isFile());
    const QString unzip = QStandardPaths::findExecutable("unzip");
    // The checks on the report folder have run by now; without unzip just the listing is left out,
    // and the test counts as skipped.
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed; the zip's listing is not checked";
    QProcess p;
    // -Z1 prints bare entry names, one to a line. The folder has an entry of its own ending in
    // "/", which sorts ahead of the files in it.
    p.start(unzip, {"-Z1", built->zip});
    ASSERT_TRUE(p.waitForFinished(10000));
    QStringList listed = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    listed.sort();
    const QString top = QFileInfo(built->folder).fileName();
    EXPECT_THAT(listed, ElementsAre(top + "/", top + "/REPORT.txt", top + "/last-runs.jsonl", top + "/run-journal-tail.log"));
}

TEST_F(ReportFixture, FiveNewestReliabilityLinesOldestFirstAndTheJournalTail) {
    // Jobs 1 to 8 are recorded at 10:01 to 10:08, so the five newest are 4 to 8. The report turns
    // them round to oldest first and ends without a newline.
    for (int i = 1; i <= 8; ++i)
        putBody("reliability_entries", QString("job-%1").arg(i), i, QByteArray("{\"n\":") + QByteArray::number(i) + "}");
    QByteArray journal;
    // Each line is followed by a blank one that must not count. The last 200 of 250 written lines
    // start at 51; counting blanks would give about half as many.
    for (int i = 1; i <= 250; ++i)
        journal += "line " + QByteArray::number(i) + "\n\n";
    put(support + "/run-journal.log", journal);

    const auto built = SupportReport::build(sources());
    ASSERT_TRUE(built);
    EXPECT_EQ(read(built->folder + "/last-runs.jsonl"), "{\"n\":4}\n{\"n\":5}\n{\"n\":6}\n{\"n\":7}\n{\"n\":8}");
    EXPECT_TRUE(read(built->folder + "/REPORT.txt").contains("   {\"n\":4}\n   {\"n\":5}\n"));
    const QStringList tail = read(built->folder + "/run-journal-tail.log").split('\n');
    ASSERT_EQ(tail.size(), 200);
    EXPECT_EQ(tail.first(), "line 51");
    EXPECT_EQ(tail.last(), "line 250");
}

TEST_F(ReportFixture, ARunRecordNamesAFileOnlyByAUuid) {
    // Bodies can come from other machines through card-history sync.
    const QString good = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // Each jobID tries another way to be a bad file name: climbing out, an absolute path, a
    // number, a body that isn't JSON, and a real UUID with a path behind it. The build has to
    // succeed in spite of them.
    putBody("run_records", "a", 1, "{\"jobID\":\"../../../.config/autostart/evil\"}");
    putBody("run_records", "b", 2, "{\"jobID\":\"" + good.toUtf8() + "\",\"n\":1}");
    putBody("run_records", "c", 3, "{\"jobID\":\"/tmp/abs\"}");
    putBody("run_records", "d", 4, "{\"jobID\":42}");
    putBody("run_records", "e", 5, "not json");
    putBody("run_records", "f", 6, "{\"jobID\":\"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0/../../x\"}");

    const QStringList before = everyFileUnder(tmp.path());
    const auto built = SupportReport::build(sources());
    ASSERT_TRUE(built);
    // Only the last three bodies are looked at; of them none is a UUID.
    EXPECT_THAT(namesIn(built->folder).filter("run-"), ElementsAre("run-journal-tail.log"));

    // The three newest bodies are now g, h and i, and only g has a UUID. It shares that UUID with
    // b, so "n":2 in the file shows that g's body was written.
    putBody("run_records", "g", 7, "{\"jobID\":\"" + good.toUtf8() + "\",\"n\":2}");
    putBody("run_records", "h", 8, "{\"jobID\":\"..\"}");
    putBody("run_records", "i", 9, "{\"jobID\":\"../run-x\"}");
    // The clock is moved on two seconds so that the second report has a time stamp of its own.
    const auto again = SupportReport::build([&] { auto s = sources(); s.now = s.now.addSecs(2); return s; }());
    ASSERT_TRUE(again);
    EXPECT_THAT(namesIn(again->folder).filter("run-"), ElementsAre("run-" + good + ".json", "run-journal-tail.log"));
    EXPECT_TRUE(read(again->folder + "/run-" + good + ".json").contains("\"n\":2"));

    // Nothing appeared anywhere but the two report folders and their zips.
    QStringList added;
    // The ledger is matched by prefix because SQLite may keep side files next to its database.
    for (const QString& f : everyFileUnder(tmp.path()))
        if (!before.contains(f) && !f.startsWith("Desktop/Tolvane Report ") && !f.startsWith("ledger.sqlite"))
            added << f;
    EXPECT_TRUE(added.isEmpty()) << added.join(", ").toStdString();
}

TEST_F(ReportFixture, ReceiptsArePlainFilesFoundWithoutFollowingAnyLink) {
    struct Case {
        const char* path; // below the drive
        int daysOld;
        bool found;
    };
    const Case cases[] = {
        {"Reports/TP-250501-A001.txt", 0, true},
        {"a/b/c/TP-level4.txt", 0, true},       // four levels below the root
        {"a/b/c/d/TP-level5.txt", 0, false},    // five: not examined
        {"Reports/TP-old.txt", 15, false},      // older than 14 days
        {".hidden/TP-hidden.txt", 0, false},
        {"Reports/.TP-dot.txt", 0, false},
        {"Reports/XP-250501.txt", 0, false},
        {"Reports/TP-250501.pdf", 0, false},
    };
    // Rows differ in depth, age, hidden names, prefix or ending, and each file holds its own path,
    // so a copied receipt can be told from the others.
    for (const Case& c : cases)
        put(drive + "/" + c.path, "receipt " + QByteArray(c.path), c.daysOld);
    // A receipt that is a link to the user's key, a folder that is a link to
    // the user's home, and one that points back up the drive.
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(drive + "/Reports/TP-link.txt").constData()), 0);
    // Its name fits a receipt, so it would turn up if the linked Home folder were entered.
    put(tmp.filePath("home/TP-outside.txt"), "outside the drive");
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.filePath("home")).constData(), QFile::encodeName(drive + "/Home").constData()), 0);
    // This link leads back to the drive's root; a walk that followed it would meet the same
    // receipts again.
    ASSERT_EQ(::symlink("..", QFile::encodeName(drive + "/Reports/up").constData()), 0);
    // A pipe named like a receipt would hang a reader that opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive + "/Reports/TP-fifo.txt").constData(), 0600), 0);
    // Both receipts were just written, so their ages are set apart: 60 seconds must come before
    // 120, newest first.
    setAge(drive + "/Reports/TP-250501-A001.txt", 60);
    setAge(drive + "/a/b/c/TP-level4.txt", 120);

    const auto found = SupportReport::newestReceipts({drive}, QDateTime::currentDateTimeUtc(), 10);
    EXPECT_THAT(found, ElementsAre(drive + "/Reports/TP-250501-A001.txt", drive + "/a/b/c/TP-level4.txt"));
    // The limit is applied after sorting, so one receipt means the newest, not the first one met.
    EXPECT_THAT(SupportReport::newestReceipts({drive}, QDateTime::currentDateTimeUtc(), 1),
                ElementsAre(drive + "/Reports/TP-250501-A001.txt"));
    // A drive that isn't there gives an empty list, not a failure.
    EXPECT_TRUE(SupportReport::newestReceipts({tmp.filePath("nowhere")}, QDateTime::currentDateTimeUtc(), 3).empty());

    const auto built = SupportReport::build(sources());
    ASSERT_TRUE(built);
    // Receipts are copied in under their bare file names, without the folders they were found in.
    EXPECT_THAT(namesIn(built->folder).filter("TP-"), UnorderedElementsAre("TP-250501-A001.txt", "TP-level4.txt"));
    EXPECT_EQ(read(built->folder + "/TP-level4.txt"), "receipt a/b/c/TP-level4.txt");
    const QString text = read(built->folder + "/REPORT.txt");
    EXPECT_TRUE(text.contains("   " + drive + "/Reports/TP-250501-A001.txt\n"));
    for (const QString& f : everyFileUnder(built->folder))
        EXPECT_FALSE(read(built->folder + "/" + f).contains("PRIVATE KEY")) << f.toStdString();
    QFile zip(built->zip);
    ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
    EXPECT_FALSE(zip.readAll().contains("PRIVATE KEY"));
}

TEST_F(ReportFixture, RunFilesAreTheThreeNewestPlainFiles) {
    put(support + "/runs/old.json", "old");
    setAge(support + "/runs/old.json", 400);
    put(support + "/runs/a.json", "a");
    setAge(support + "/runs/a.json", 300);
    put(support + "/runs/b.json", "b");
    setAge(support + "/runs/b.json", 200);
    put(support + "/runs/c.json", "c");
    setAge(support + "/runs/c.json", 100);
    // The link is made last and keeps its fresh date, so if links counted it would be the newest
    // and push a.json out of the three.
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(support + "/runs/zz.json").constData()), 0);

    const auto built = SupportReport::build(sources());
    ASSERT_TRUE(built);
    // The pattern leaves out run-journal-tail.log, which also begins with "run-".
    EXPECT_THAT(namesIn(built->folder).filter(QRegularExpression("^run-.*\\.json$")), ElementsAre("run-a.json", "run-b.json", "run-c.json"));
    EXPECT_EQ(read(built->folder + "/run-c.json"), "c");
}

TEST(SupportReportTest, TailLinesTable) {
    QTemporaryDir tmp;
    struct Case {
        QByteArray content;
        int count;
        QStringList lines;
    };
    // Blank lines are dropped before counting, a carriage return before the newline goes too, and
    // a line with multi-byte UTF-8 letters comes back whole.
    const Case cases[] = {
        {"", 5, {}},
        {"a\nb\nc", 2, {"b", "c"}},
        {"a\n\n\nb\n\n", 5, {"a", "b"}},
        {"a\r\nb\r\n", 5, {"a", "b"}},
        {"x\n\xc3\xa9t\xc3\xa9\n", 1, {QString::fromUtf8("\xc3\xa9t\xc3\xa9")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = tmp.filePath(QString::number(n++));
        put(path, c.content);
        EXPECT_EQ(SupportReport::tailLines(path, c.count), c.lines) << c.content.toStdString();
    }
    EXPECT_TRUE(SupportReport::tailLines(tmp.filePath("missing"), 5).isEmpty());
}

namespace {
// Plays the mail program, file viewer and link opener at once and notes what each was asked. With
// mailWorks false, compose still records the draft but reports failure, which is what sends
// draftMail to its fallback.
struct RecordingDesk final : app::MailComposer, app::FileRevealer, app::UrlOpener {
    bool compose(const QString& to, const QString& subject, const QString& body, const QStringList& attachments) override {
        // Just the first eight characters of the body are kept, enough for the greeting;
        // attachments are joined into one string.
        mails << QStringList{to, subject, body.left(8), attachments.join('|')};
        return mailWorks;
    }
    bool reveal(const QString& path) override { revealed << path; return true; }
    bool open(const QUrl& url) override { opened << url.toString(QUrl::FullyEncoded); return true; }
    bool mailWorks = true;
    QList<QStringList> mails;
    QStringList revealed, opened;
};
} // namespace

TEST_F(ReportFixture, OneReportAtATimeThenTheMailDraftWithTheZip) {
    RecordingDesk desk;
    std::function<void()> pendingDone;
    int builds = 0;
    // The work runs at once but its completion is held back in pendingDone, which keeps the sender
    // busy for as long as the test wants.
    app::SupportReportSender sender({[&](std::function<void()> work, std::function<void()> done) {
                                         work();
                                         pendingDone = std::move(done);
                                     },
                                     [&] { ++builds; return sources(); }, &desk, &desk, &desk});
    EXPECT_TRUE(sender.send());
    EXPECT_TRUE(sender.busy());
    EXPECT_FALSE(sender.send()); // ignored while the first builds
    // The refused send didn't even gather its sources; the count goes up in that callback.
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(desk.mails.isEmpty());
    pendingDone();
    EXPECT_FALSE(sender.busy());
    ASSERT_EQ(desk.mails.size(), 1);
    EXPECT_EQ(desk.mails[0][0], "support@tolvane.app");
    EXPECT_EQ(desk.mails[0][1], "Tolvane report \u00b7 build 77");
    EXPECT_EQ(desk.mails[0][2], "Hi Orvex");
    EXPECT_TRUE(desk.mails[0][3].endsWith(".zip"));
    EXPECT_TRUE(desk.revealed.isEmpty());

    // Without a mail program: the attachment is shown and a plain mail link opens.
    desk.mailWorks = false;
    const auto built = SupportReport::build([&] { auto s = sources(); s.now = s.now.addSecs(5); return s; }());
    ASSERT_TRUE(built);
    // With the zip gone the draft has to attach the report folder instead, and that same path is
    // the one revealed.
    QFile::remove(built->zip);
    SupportReport::draftMail(*built, desk, desk, desk);
    EXPECT_EQ(desk.mails.last()[3], built->folder); // no zip: the folder goes
    EXPECT_THAT(desk.revealed, ElementsAre(built->folder));
    // The plain link has a fixed subject without the build number; its space appears as %20
    // because the desk records the URL fully encoded.
    EXPECT_THAT(desk.opened, ElementsAre("mailto:support@tolvane.app?subject=Tolvane%20report"));
}

TEST(SupportReportTest, NoReportWhenItsFolderCannotBeMade) {
    QTemporaryDir tmp;
    // A plain file sits where the Desktop folder should be, so no folder can be made below it.
    put(tmp.filePath("Desktop"), "a file where the Desktop should be");
    SupportReport::Sources s;
    s.now = QDateTime::currentDateTimeUtc();
    s.desktop = tmp.filePath("Desktop");
    EXPECT_FALSE(SupportReport::build(s));
    // The stamp puts hyphens where the time would have colons, which keeps colons out of the
    // report folder's name.
    EXPECT_EQ(SupportReport::stamp(QDateTime(QDate(2025, 1, 31), QTime(10, 20, 30), Qt::UTC)), "2025-01-31T10-20-30Z");
}
