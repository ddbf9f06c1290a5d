#pragma once

#include "report/SessionDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tolvane {

namespace SessionReport {

// The cover's lines split into pages: at most 22 lines a page, and fewer
// when long verdicts wrap, so no line ever runs off its page.
std::vector<std::vector<SessionDocument::Line>> coverPages(const SessionDocument& doc);

// The cover pages of one folder's report as an in-memory PDF; none when it
// cannot be drawn.
std::optional<QByteArray> renderCover(const SessionDocument& doc);

} // namespace SessionReport

// One Session Report in every folder that holds a paper of one of the runs:
// the cover listing the distinct cards whose papers lie there, then those
// papers' pages. Written through the same temporary file and page check as
// every paper, under a free name. The files written, in folder order; empty
// exactly when nothing was written.
std::vector<QString> writeSessionReport(const std::vector<SessionRun>& runs,
                                        const QDateTime& now = QDateTime::currentDateTimeUtc(),
                                        const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace tolvane
