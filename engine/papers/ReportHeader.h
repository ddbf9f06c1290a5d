#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

// The header texts every paper of an offload carries: the report number that
// names the papers, the date text, the machine line and the version line.
// The report model forwards to these.
namespace tolvane::ReportHeader {

// "TP-" + yyMMdd (in the zone) + ("-" + upper-cased letter) + "-" + the card
// text with "/", ":" and control characters made "-", the card text cut so
// the whole number fits reportNumberMaxBytes (a paper's file name adds its
// suffix to it, and a file name holds 255 bytes).
QString reportNumber(const QString& cardText, const QString& cardLetter, const QDateTime& date,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
inline constexpr qsizetype reportNumberMaxBytes = 239;
// The moment whose day numbers a run's papers: its finish, or, for a job
// taken up from a stopped run's papers, the day its "Started" stamp tells
// (ManifestWriter::localStamp's form; empty for none) at noon in the zone. A
// day after the finish is no day that job began on.
QDateTime numberedOn(const QString& startedStamp, const QDateTime& finishedAt,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());
// Whether a text is a report number of the form reportNumber makes: the one
// rule the papers and the owed-paper records both read it by.
bool isReportNumber(const QString& text);

// "2025-03-14 at 9:26 AM" for the given moment (the current one by default).
QString dateText(const QDateTime& moment, const QTimeZone& zone = QTimeZone::systemTimeZone());
QString currentDateText();

// Host name · hardware UUID, whichever is known.
QString machineLine(const QString& hostName, const QString& hardwareId);
QString machineName();

// "v" + version + " · b" + build; "1.0" and "?" stand for missing entries.
QString appVersionText();

// The firmware's machine UUID in upper case ("" when unknown).
QString hardwareUuid();

} // namespace tolvane::ReportHeader
