#pragma once

#include "copy/RunVerdict.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace tolvane {

// One finished card of a session, as the run control keeps it.
struct SessionRun {
    QString reportNo;
    QString card;
    QString who;
    qint64 files = 0;
    qint64 verified = 0;
    double gb = 0;
    RunVerdict verdict = RunVerdict::didNotVerify;
    std::vector<QString> pdfs; // the card's filed PDF papers, in filing order
    QDateTime finishedAt;
    QString job;
    qint64 drives = 0;
    std::vector<QString> driveNames;
    QString sourceWord = QStringLiteral("CARD");
    bool sourceIsCard = true;
    QString cardName;
    QString reel;
};

// The cover of a Session Report: every card of one folder with its counts
// and verdict.
struct SessionDocument {
    struct Line {
        QString reportNo;
        QString card;
        QString who;
        QString filesText;
        QString gbText;
        QString verdictWord;
        bool ok = false;

        static Line of(const SessionRun& run);
        bool operator==(const Line&) const = default;
    };

    QString title;
    QString headline;
    bool allClear = false;
    std::vector<Line> lines;
    QString footer;
    QString fileName;

    // notHere: the session's cards whose papers are not in this folder.
    static SessionDocument make(const std::vector<SessionRun>& runs, qint64 notHere, const QDateTime& date,
                                const QTimeZone& zone = QTimeZone::systemTimeZone());
};

} // namespace tolvane
