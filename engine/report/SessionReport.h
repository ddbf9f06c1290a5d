#pragma once

#include "foundation/SeatedDrive.h"

#include "copy/RunVerdict.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tolvane {

struct ReportData;

// One finished card's line of a session, made when the card's papers are
// filed and kept for the rest of the session.
struct SessionRun {
    QString reportNo;
    QString card;
    QString who;        // "Cfexpress B · ARRI ALEXA 35": card type and camera, those present
    qint64 files = 0;
    qint64 verified = 0;
    double gb = 0;
    RunVerdict verdict = RunVerdict::didNotVerify;
    std::vector<QString> pdfs; // the card's PDF papers, absolute paths in filing order
    // The drives the papers were filed on, each with the identity it was
    // seated with: the Session Report beside them goes to those drives alone.
    std::vector<SeatedDrive> papersOn;
    std::optional<QDateTime> finishedAt;
    QString job;        // client · project, those that are real names
    qint64 drives = 0;
    std::vector<QString> driveNames;
    QString sourceWord;
    bool sourceIsCard = true;
    qint64 refusedTakes = 0; // the takes the rewrap refused, when they alone hold the card
    QString cardName;   // may be changed afterwards
    QString reel;       // may be changed afterwards

    bool operator==(const SessionRun&) const = default;

    static SessionRun fromReport(const ReportData& report, std::vector<QString> pdfs);

    // The card's label in messages: "R7 · A001", "A · A001", "A001".
    QString cardLabel() const;
};

// The cover of one folder's Session Report.
struct SessionDocument {
    struct Line {
        QString reportNo;
        QString card;
        QString who;
        QString filesText;   // "10 of 12"
        QString gbText;
        QString verdictWord; // "SAFE TO FORMAT", "CHECK FLAGGED FILES" …
        bool ok = false;

        bool operator==(const Line&) const = default;

        static Line fromRun(const SessionRun& run);
    };

    QString title;
    QString headline;
    bool allClear = false;
    std::vector<Line> lines;
    QString footer;
    QString fileName; // "TP-250314-SESSION.pdf"

    bool operator==(const SessionDocument&) const = default;

    // runs: the cards whose papers are here, in session order; notHere: the
    // session's other cards; date: the report's date, taken in zone.
    static SessionDocument make(const std::vector<SessionRun>& runs, qint64 notHere, const QDateTime& date,
                                const QTimeZone& zone = QTimeZone::systemTimeZone());
};

// One folder that holds papers of a session, and what its Session Report
// gathers there.
struct SessionFolder {
    QString folder;                // absolute path, no trailing slash
    std::vector<size_t> runs;      // positions in the session, each card once, in session order
    std::vector<QString> papers;   // the papers to append, in card then filing order
    qint64 notHere = 0;            // the session's cards with no paper in this folder

    bool operator==(const SessionFolder&) const = default;
};

namespace SessionPapers {

// The folders that hold a paper of the session, in order of first paper. A
// card with several papers in one folder is one card there, so it is listed
// once and no other card's absence is hidden by its extra papers.
std::vector<SessionFolder> folders(const std::vector<SessionRun>& session);

// The cover of one folder: its cards and how many of the session's are not here.
SessionDocument document(const std::vector<SessionRun>& session, const SessionFolder& folder, const QDateTime& date,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace SessionPapers

} // namespace tolvane
