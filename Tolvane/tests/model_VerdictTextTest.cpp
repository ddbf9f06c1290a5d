// The verdict text: its words for each kind of run, and its way out through
// KDE Connect's program (a stand-in of the test's own on PATH, and the real
// one's options where it is installed).
#include "KdeConnectStandIn.h"
#include "app/run/KdeConnectTextSender.h"
#include "app/run/RunAnnouncements.h"
#include "app/settings/ReportPanel.h"
#include "foundation/ProcessRunner.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::RunAnnouncements;
using tolvane::app::testtexts::KdeConnectStandIn;

namespace {

// The sender journals from its own thread.
class LockedJournal final : public Journal {
public:
    void line(const QString& text) override
    {
        // Lines can arrive while the test's thread reads, so both sides take the same lock.
        std::lock_guard hold(lock_);
        lines_ << text;
    }
    void drain() override {}
    // Returns a copy made under the lock, so the caller can compare it while the sender goes on
    // writing.
    QStringList lines() const
    {
        std::lock_guard hold(lock_);
        return lines_;
    }

private:
    // Mutable because the const lines() has to lock it too.
    mutable std::mutex lock_;
    QStringList lines_;
};

// The run each case starts from: a card with all ten files verified onto one drive. A case changes
// only what it is about, so every other expected line stays the same.
PapersLine cardRun()
{
    PapersLine line;
    line.files = 10;
    line.verified = 10;
    line.verdict = RunVerdict::safeToFormat;
    line.sourceWord = QStringLiteral("CARD");
    line.cardLabel = QStringLiteral("A · A001");
    // Sizes are decimal: 1,500,000,000 bytes reads as 1.5 GB.
    line.bytes = 1'500'000'000;
    line.driveNames = {QStringLiteral("SHUTTLE 1")};
    // Set in the system's own zone, so 21:05 reads as 9:05 PM wherever the test runs.
    line.finishedAt = QDateTime(QDate(2025, 4, 3), QTime(21, 5), QTimeZone::systemTimeZone());
    return line;
}

} // namespace

TEST(VerdictText, TheMessageSaysTheRunLineByLine)
{
    // Differs from the finish time in both day and hour, so the last case can tell which of the
    // two was printed.
    const QDateTime sendTime(QDate(2025, 4, 4), QTime(7, 30), QTimeZone::systemTimeZone());
    struct Case {
        const char* what;
        std::function<void(PapersLine&)> change;
        QStringList lines;
    };
    const QString head = QStringLiteral("TOLVANE · MEDIA VERIFICATION");
    const QString at = QStringLiteral("Apr 3, 2025 · 9:05 PM");
    const QString receipt = QStringLiteral("Receipt: Reports folder on every drive");
    // Each list is the whole message in order, so a line too many fails as surely as a missing
    // one. The same safeToFormat verdict reads CARD VERIFIED with one drive and SAFE TO FORMAT
    // with two.
    const std::vector<Case> cases{
        {"every file verified on one drive", [](PapersLine&) {},
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: CARD VERIFIED ✓", receipt}},
        {"every file verified on two drives",
         [](PapersLine& l) { l.driveNames << QStringLiteral("SHUTTLE 2"); },
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drives: SHUTTLE 1 · SHUTTLE 2",
          "Verdict: SAFE TO FORMAT ✓", receipt}},
        {"two drives counted, none named",
         [](PapersLine& l) {
             // Without names the count stands in for them, both on the Drives line and in choosing
             // the two-drive verdict.
             l.driveNames.clear();
             l.drives = 2;
         },
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drives: 2", "Verdict: SAFE TO FORMAT ✓",
          receipt}},
        {"one file did not verify",
         [](PapersLine& l) {
             // The flagged number is files less verified: 12 - 11 gives 1 file, in the singular.
             l.files = 12;
             l.verified = 11;
             l.verdict = RunVerdict::didNotVerify;
         },
         {head, at, "Card: A · A001", "Files: 11 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Flagged: 1 file did not verify", "Verdict: KEEP THE CARD — review the report", receipt}},
        {"three files did not verify, a folder's",
         [](PapersLine& l) {
             l.files = 12;
             l.verified = 9;
             l.verdict = RunVerdict::didNotVerify;
             // Two separate settings: sourceIsCard chooses between KEEP THE CARD and KEEP THE
             // ORIGINALS, while sourceWord becomes the label in front of the source's name.
             l.sourceIsCard = false;
             l.sourceWord = QStringLiteral("FOLDER");
             l.cardLabel = QStringLiteral("DAY 2");
         },
         {head, at, "Folder: DAY 2", "Files: 9 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Flagged: 3 files did not verify", "Verdict: KEEP THE ORIGINALS — review the report", receipt}},
        {"a folder in a format no check recognised",
         [](PapersLine& l) {
             // All ten files verified, so no Flagged line appears, yet the verdict still tells the
             // reader to keep the source.
             l.verdict = RunVerdict::formatNotRecognized;
             l.sourceIsCard = false;
             l.sourceWord = QStringLiteral("FOLDER");
             l.cardLabel = QStringLiteral("DAY 2");
         },
         {head, at, "Folder: DAY 2", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: VERIFIED — KEEP THE ORIGINALS for now", receipt}},
        // Every file verified, and only a take the rewrap refused holds the
        // source: the verdict says so, not that files did not verify.
        {"a take the rewrap refused, a card's",
         [](PapersLine& l) {
             // The same verdict value as for files that did not verify. Files and verified are
             // both still 10, so nothing is flagged and the refused take supplies the wording.
             l.verdict = RunVerdict::didNotVerify;
             l.refusedTakes = 1;
         },
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED", receipt}},
        {"two takes the rewrap refused, a folder's",
         [](PapersLine& l) {
             l.verdict = RunVerdict::didNotVerify;
             // One refused take reads A TAKE, two read 2 TAKES.
             l.refusedTakes = 2;
             l.sourceIsCard = false;
             l.sourceWord = QStringLiteral("FOLDER");
             l.cardLabel = QStringLiteral("DAY 2");
         },
         {head, at, "Folder: DAY 2", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: KEEP THE ORIGINALS — COPY VERIFIED, 2 TAKES NOT REWRAPPED", receipt}},
        {"a copy verified",
         [](PapersLine& l) { l.verdict = RunVerdict::verifiedCopy; },
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: COPY VERIFIED ✓", receipt}},
        {"more verified than counted is nothing flagged",
         [](PapersLine& l) { l.files = 8; },
         {head, at, "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: CARD VERIFIED ✓", receipt}},
        {"a job, a printed report and a two-word source",
         [](PapersLine& l) {
             // The job goes between the heading and the time, and a printed report turns the
             // Receipt line into Full report.
             l.job = QStringLiteral("ACME · Day 2");
             l.pdfs = {QStringLiteral("/drive/Reports/TP-1.pdf")};
             // Each word gets its own capital: MEMORY CARD becomes Memory Card.
             l.sourceWord = QStringLiteral("MEMORY CARD");
         },
         {head, "ACME · Day 2", at, "Memory Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: CARD VERIFIED ✓", "Full report: Reports folder on every drive"}},
        {"no finish time: the time it is sent",
         [](PapersLine& l) { l.finishedAt = {}; },
         {head, "Apr 4, 2025 · 7:30 AM", "Card: A · A001", "Files: 10 verified", "Size: 1.5 GB", "Drive: SHUTTLE 1",
          "Verdict: CARD VERIFIED ✓", receipt}},
    };
    for (const Case& c : cases) {
        // A fresh run for each case, so no change carries over to the next.
        PapersLine line = cardRun();
        c.change(line);
        // Splitting at line breaks also rules out a trailing one, which would add an empty last
        // entry.
        EXPECT_EQ(messageBody(line, sendTime).split(u'\n'), c.lines) << c.what;
    }
}

TEST(VerdictText, EachNumberGoesThroughThePairedPhoneInOrderAndAnAddressIsSkipped)
{
    KdeConnectStandIn phone({});
    // Declared before the sender and so destroyed after it, since the sender's thread writes here.
    LockedJournal journal;
    KdeConnectTextSender sender(journal, {});
    // Quotes, a backslash and a line break reach the phone as they are.
    const QString message = QStringLiteral("TOLVANE · \"A001\" \\ done\nVerdict: CARD VERIFIED ✓");
    sender.send({QStringLiteral("555 0100"), QStringLiteral("crew@example.com"), QStringLiteral("+44 7700 900123")},
                message);
    // The sending goes on in another thread, so the calls and the journal can be compared only
    // once it has drained. An assertion, because going on after a timeout would compare a
    // half-finished batch.
    ASSERT_TRUE(sender.drainFor(std::chrono::seconds(60)));

    // One listing serves the whole batch, then each number gets its own call. The e-mail address
    // leads to no call at all, only a journal line.
    EXPECT_EQ(phone.recorded(), (QList<QStringList>{KdeConnectStandIn::listCall(),
                                                     KdeConnectStandIn::textCall(message, QStringLiteral("555 0100")),
                                                     KdeConnectStandIn::textCall(message, QStringLiteral("+44 7700 900123"))}));
    EXPECT_EQ(journal.lines(),
              (QStringList{"TEXT NOTIFY · paired phone through KDE Connect: Crew Phone (phone1) reachable",
                           "TEXT NOTIFY sent → 555 0100",
                           "TEXT NOTIFY skipped → crew@example.com · an e-mail address cannot be texted through KDE "
                           "Connect",
                           "TEXT NOTIFY sent → +44 7700 900123"}));
    EXPECT_EQ(sender.unavailable(), std::nullopt);
    EXPECT_EQ(phone.settingsOpened(), 0);
}

TEST(VerdictText, ARefusedAndAnUnansweredNumberAreJournalledAndTheNextStillGoes)
{
    KdeConnectStandIn::Behaviour b;
    b.refusedEnding = QStringLiteral("0199");
    b.hangingEnding = QStringLiteral("0666");
    KdeConnectStandIn phone(b);
    LockedJournal journal;
    // The hanging number is given up on after the sender's wait; the others
    // answer well within it however slowly a loaded machine starts the
    // stand-in (a shell script) for each call.
    KdeConnectTextSender sender(journal, {.harnessRun = false, .timeout = std::chrono::seconds(5)});
    // The two failing numbers come first, so the last one is sent only if neither a refusal nor a
    // timeout ends the batch.
    sender.send({QStringLiteral("555 0199"), QStringLiteral("555 0666"), QStringLiteral("555 0100")},
                QStringLiteral("verdict"));
    ASSERT_TRUE(sender.drainFor(std::chrono::seconds(60)));

    // One listing and three texts: the attempt that never answers is recorded as well.
    EXPECT_EQ(phone.recorded().size(), 4);
    EXPECT_EQ(journal.lines(),
              (QStringList{"TEXT NOTIFY · paired phone through KDE Connect: Crew Phone (phone1) reachable",
                           "TEXT NOTIFY failed → 555 0199 · Couldn't reach the phone (1)",
                           "TEXT NOTIFY failed → 555 0666 · no answer within 5 s (0)",
                           "TEXT NOTIFY sent → 555 0100"}));
}

TEST(VerdictText, WithNoPhoneInReachEveryNumberFailsAndKdeConnectSettingsOpenOnce)
{
    KdeConnectStandIn::Behaviour b;
    // An empty phone leaves the listing with nothing reachable, while the program itself is still
    // there.
    b.phone.clear();
    KdeConnectStandIn phone(b);
    LockedJournal journal;
    KdeConnectTextSender sender(journal, {});
    const QStringList three{QStringLiteral("555 0100"), QStringLiteral("555 0101"), QStringLiteral("555 0102")};
    sender.send(three, QStringLiteral("verdict"));
    // The second batch shows what is repeated and what is not: the phone is looked for again, but
    // the settings are not opened again.
    sender.send(three, QStringLiteral("verdict"));
    ASSERT_TRUE(sender.drainFor(std::chrono::seconds(60)));

    const QStringList failed{"TEXT NOTIFY failed → 555 0100 · no paired phone reachable (0)",
                             "TEXT NOTIFY failed → 555 0101 · no paired phone reachable (0)",
                             "TEXT NOTIFY failed → 555 0102 · no paired phone reachable (0)"};
    const QString none = QStringLiteral("TEXT NOTIFY · paired phone through KDE Connect: none reachable");
    // The first batch gives five lines: none reachable, the first failure, the settings notice,
    // then the other two failures. The second gives four, the same without the notice. The notice
    // follows the first failure, hence the split of the list.
    EXPECT_EQ(journal.lines(),
              QStringList{none} + failed.mid(0, 1)
                  + QStringList{"TEXT NOTIFY · no phone paired — opening KDE Connect's settings (pair a phone there and "
                                "keep it on the same network)"}
                  + failed.mid(1) + QStringList{none} + failed);
    // Only the listings ran: no text was tried without a phone.
    EXPECT_EQ(phone.recorded(), (QList<QStringList>{KdeConnectStandIn::listCall(), KdeConnectStandIn::listCall()}));
    // The settings program runs on its own; it was started once.
    for (int i = 0; i < 3000 && phone.settingsOpened() == 0; ++i)
        QThread::msleep(10);
    // The wait above lasts at most 3000 times 10 ms, about 30 seconds, and ends as soon as a start
    // is seen. Draining the sender does not wait for the settings program.
    EXPECT_EQ(phone.settingsOpened(), 1);
}

TEST(VerdictText, WithoutKdeConnectTheSwitchAndTheJournalSaySo)
{
    KdeConnectStandIn::Behaviour b;
    b.installed = false;
    KdeConnectStandIn nothing(b);
    LockedJournal journal;
    KdeConnectTextSender sender(journal, {});
    sender.send({QStringLiteral("555 0100"), QStringLiteral("555 0199")}, QStringLiteral("verdict"));
    ASSERT_TRUE(sender.drainFor(std::chrono::seconds(60)));
    // A missing program is reported once for the whole batch with the number of recipients, not
    // once for each number.
    EXPECT_EQ(journal.lines(), QStringList{"TEXT NOTIFY · not sent — KDE Connect is not installed (Debian package "
                                           "kdeconnect); 2 recipient(s) not texted"});

    // The report panel has the words for the place where TEXT › is switched on.
    QTemporaryDir tmp;
    UserDefaults defaults(tmp.filePath(QStringLiteral("defaults.json")));
    ReportPanel panel(defaults, journal, sender);
    // Asserted, because the next line reads the value and an empty optional must not be
    // dereferenced.
    ASSERT_TRUE(panel.textUnavailable());
    EXPECT_TRUE(panel.textUnavailable()->startsWith(QStringLiteral("KDE Connect is not installed")));
}

TEST(VerdictText, AHarnessRunSendsNothing)
{
    KdeConnectStandIn phone({});
    LockedJournal journal;
    KdeConnectTextSender sender(journal, {.harnessRun = true});
    sender.send({QStringLiteral("555 0100")}, QStringLiteral("verdict"));
    ASSERT_TRUE(sender.drainFor(std::chrono::seconds(60)));
    // A single line replaces the whole exchange. The empty record below shows that not even the
    // phone listing was run.
    EXPECT_EQ(journal.lines(), QStringList{"TEXT NOTIFY · withheld — harness run"});
    EXPECT_TRUE(phone.recorded().isEmpty());
}

// KDE Connect's own program takes every option the sender gives it, and
// ships the settings program opened when no phone is paired.
TEST(VerdictText, TheInstalledKdeConnectTakesTheOptionsUsed)
{
    const auto cli = ProcessRunner::findOnPath(QString::fromLatin1(KdeConnectTextSender::program));
    if (!cli)
        GTEST_SKIP() << "KDE Connect is not installed (bash scripts/install-deps --texting)";
    ProcessRequest request;
    request.program = *cli;
    // Asking for help lists the options without listing phones or sending a text.
    request.arguments = {QStringLiteral("--help")};
    request.timeout = std::chrono::seconds(60);
    const auto help = ProcessRunner::run(request);
    // Checks first that there is a result at all, then that the program ended well; its output is
    // read only after both.
    ASSERT_TRUE(help && help->succeeded());
    const QString text = QString::fromUtf8(help->standardOutput);
    QStringList used = KdeConnectTextSender::listArguments()
        + KdeConnectTextSender::smsArguments(QStringLiteral("id"), QStringLiteral("message"), QStringLiteral("number"));
    // The placeholder id, message and number contain no dashes, so this leaves just the option
    // names.
    used = used.filter(QStringLiteral("--"));
    // A fixed count keeps the loop below from passing on an empty or shortened list. Adding or
    // dropping an option in the sender means changing this number.
    ASSERT_EQ(used.size(), 5);
    // An option counts only as a whole word, between white space or the text's start and a comma,
    // white space or the text's end. A longer option that merely begins with the same letters does
    // not satisfy it.
    for (const QString& option : used)
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)") + QRegularExpression::escape(option)
                                                     + QStringLiteral("(,|\\s|$)"))))
            << option.toStdString() << "\n" << text.toStdString();
    // Only looked up, not started, so the test opens no window.
    EXPECT_TRUE(ProcessRunner::findOnPath(QString::fromLatin1(KdeConnectTextSender::settingsProgram)));
}
