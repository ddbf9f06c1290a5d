#include "app/shell/QuitGuard.h"

namespace tolvane::app {

QuitGuard::QuitGuard(Ports ports) : p_(std::move(ports)) {}

QuitGuard::Answer QuitGuard::shouldTerminate() {
    // The deferred answer has been given: this is the application leaving.
    if (replied_)
        return Answer::now;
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
    const int checks = p_.clipChecks ? p_.clipChecks() : 0;
    if (checks >= 1) {
        if (deadline_)
            return Answer::later;
        asking_ = true;
        const bool quit = p_.askClipChecks(checks);
        asking_ = false;
        if (!quit)
            return Answer::cancel;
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
    if (!p_.isCopying()) {
        replyOnce();
        return;
    }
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
    replied_ = true;
    poll_.reset();
    deadline_.reset();
    p_.terminate();
}

void QuitGuard::willTerminate() {
    if (p_.stopCheckProcesses)
        p_.stopCheckProcesses();
    p_.journal->drain();
}

QString QuitGuard::clipCheckText(int n) {
    return QString::number(n) + QStringLiteral(" card") + (n == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) +
           QStringLiteral(" still being checked frame by frame. The copies are verified \u2014 the receipts are already on the drive. ") +
           QStringLiteral("If you quit now, Scanwise stops and the reports say so. It won't restart next time.");
}

} // namespace tolvane::app
