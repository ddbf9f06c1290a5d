/*
 * Decides whether the application may leave now, stays, or leaves later by itself.
 * shouldTerminate() settles a running copy first and clip checks second; each asks the user,
 * starts the stop and answers later. From then on pollCopyStop(), the cancel callback or the
 * deadline reaches replyOnce(), which calls terminate() a single time. The application's repeated
 * request then meets replied_ and gets now. ClipCheckQuestion supplies the words for the kind of
 * work under way.
 */
#include "app/shell/QuitGuard.h"

#include "proofs/ScanwiseActivity.h"

namespace tolvane::app {

QuitGuard::QuitGuard(Ports ports) : p_(std::move(ports)) {}

QuitGuard::Answer QuitGuard::shouldTerminate() {
    // The deferred answer has been given: this is the application leaving.
    if (replied_)
        return Answer::now;
    // The questions hold this call until they are answered, so a request arriving meanwhile
    // re-enters here; it is refused rather than given a second question.
    if (asking_)
        return Answer::cancel;
    if (p_.isCopying && p_.isCopying()) {
        if (poll_) // a quit is already waiting for its stop to land
            return Answer::later;
        asking_ = true;
        const bool quit = p_.askCopy();
        asking_ = false;
        if (!quit)
            return Answer::cancel;
        // The run may have ended while the question was open: then there is
        // no copy to stop, and nothing of the run to journal as cut short.
        // The quit goes on as one made with no copy running.
        if (p_.isCopying()) {
            if (p_.stopCopy)
                p_.stopCopy();
            p_.journal->line(
                QStringLiteral("QUIT during a copy \u2014 STOP first; Tolvane quits when the run has landed"));
            stopAsked_ = p_.clock->now();
            poll_ = p_.scheduler->every(pollMs, [this] { pollCopyStop(); });
            return Answer::later;
        }
    }
    // Counted now: a run that ended while its question was open may have
    // started its clip check.
    const ClipCheckQuestion question = p_.clipChecks ? p_.clipChecks() : ClipCheckQuestion{};
    const int checks = question.checks;
    if (checks >= 1) {
        // A set deadline_ means the user has already agreed and the checks are being cancelled, so
        // a repeated request neither asks nor cancels again.
        if (deadline_)
            return Answer::later;
        asking_ = true;
        const bool quit = p_.askClipChecks(question);
        asking_ = false;
        if (!quit)
            return Answer::cancel;
        // Armed before the cancel below: if the checks end within that call, replyOnce() finds
        // this timer and drops it. It also ends the wait when cancelClipChecks is empty or doesn't
        // call back.
        deadline_ = p_.scheduler->after(clipCheckLimitMs, [this] {
            if (replied_)
                return;
            p_.journal->line(QStringLiteral("QUIT \u00b7 the clip check hadn't stopped after 20 s \u2014 quitting anyway; owed papers file at the next launch"));
            replyOnce();
        });
        p_.journal->line(QStringLiteral("SCANWISE \u00b7 quit \u2014 stopped; filing ") + QString::number(checks) +
                         QStringLiteral(" report(s) where they stopped (not retried)"));
        if (p_.cancelClipChecks)
            p_.cancelClipChecks([this] { replyOnce(); });
        return Answer::later;
    }
    return Answer::now;
}

void QuitGuard::pollCopyStop() {
    if (replied_)
        return;
    // Called without testing the port, because the poll starts only after shouldTerminate() has
    // found it set.
    if (!p_.isCopying()) {
        replyOnce();
        return;
    }
    // The test is strict: a tick at exactly 15000 ms keeps waiting, and the next one, 250 ms on,
    // gives up.
    if (stopAsked_.msecsTo(p_.clock->now()) > copyStopLimitMs) {
        p_.journal->line(QStringLiteral("QUIT \u00b7 the stop hadn't landed after 15 s \u2014 quitting anyway"));
        // Its claim stays behind in the run registry: the next launch finds
        // it, records the run as unfinished and clears its unfinished copies.
        p_.journal->line(QStringLiteral("QUIT \u00b7 the run is cut off \u2014 its unfinished copies are cleared and the run "
                                        "recorded at the next launch"));
        replyOnce();
    }
}

void QuitGuard::replyOnce() {
    if (replied_)
        return;
    // Set before terminate(), because the application asks shouldTerminate() again on its way out
    // and must get now.
    replied_ = true;
    poll_.reset();
    deadline_.reset();
    p_.terminate();
}

void QuitGuard::willTerminate() {
    if (p_.stopCheckProcesses)
        p_.stopCheckProcesses();
    // Drained last, so that a line written while the processes are being stopped also reaches the
    // disk.
    p_.journal->drain();
}

QString QuitGuard::clipCheckText(int n) {
    return QString::number(n) + QStringLiteral(" card") + (n == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
           QStringLiteral(" still being checked frame by frame. The copies are verified \u2014 the receipts are already on the drive. ") +
           QStringLiteral("If you quit now, Scanwise stops and the reports say so. It won't restart next time.");
}

ClipCheckQuestion ClipCheckQuestion::of(const ScanwiseActivity& activity)
{
    ClipCheckQuestion q;
    q.checks = int(activity.count());
    // One deep check is enough for the Scanwise words, even beside quick reads; papers is what
    // remains when neither is found.
    if (activity.anyDeep())
        q.work = Work::scanwise;
    else if (!activity.liveReads().empty())
        q.work = Work::quickCheck;
    else
        q.work = Work::papers;
    return q;
}

QString ClipCheckQuestion::message() const
{
    switch (work) {
    case Work::scanwise: return QStringLiteral("Wait \u2014 Scanwise is still checking your clips");
    case Work::quickCheck: return QStringLiteral("Wait \u2014 QC is still opening your clips");
    case Work::papers: return QStringLiteral("Wait \u2014 the papers are still being filed");
    }
    // Reached only by a value outside the enum, as each case returns.
    return {};
}

QString ClipCheckQuestion::text() const
{
    const QString cards = QString::number(checks) + QStringLiteral(" card");
    const QString verified =
        QStringLiteral("The copies are verified \u2014 the receipts are already on the drive. ");
    switch (work) {
    case Work::scanwise: return QuitGuard::clipCheckText(checks);
    case Work::quickCheck:
        return cards + (checks == 1 ? QStringLiteral(" is") : QStringLiteral("s are"))
               + QStringLiteral(" still being checked \u2014 QC opens each clip once. ") + verified
               + QStringLiteral("If you quit now, QC stops where it is. It won't restart next time.");
    case Work::papers:
        // "Are" both times, since the subject is the papers: "The papers of 1 card are", "The
        // papers of 3 cards are".
        return QStringLiteral("The papers of ") + cards + (checks == 1 ? QStringLiteral(" are") : QStringLiteral("s are"))
               + QStringLiteral(" still being written to the drives. ") + verified
               + QStringLiteral("If you quit now, QC still to come is skipped, and a paper not yet written is filed "
                                "the next time Tolvane starts.");
    }
    return {};
}

QString ClipCheckQuestion::keepButton() const
{
    return work == Work::papers ? QStringLiteral("Keep Filing") : QStringLiteral("Keep Checking");
}

QString ClipCheckQuestion::quitButton() const
{
    return work == Work::papers ? QStringLiteral("Quit Anyway") : QStringLiteral("Stop and Quit");
}

} // namespace tolvane::app
