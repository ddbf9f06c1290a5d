#pragma once

#include "report/ClipCheckFacts.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

// The clip-check report itself (fields, JSON form, summary and decode lines)
// lives with the report facts, which the papers store; what only the check,
// the deck and the journal need of it is here.
namespace tolvane {

namespace ScreeningWords {
inline constexpr const char16_t* quickWord = u"QC";
inline constexpr const char16_t* deepWord = u"SCANWISE";
inline constexpr const char16_t* quickLabel = u"QC";
inline constexpr const char16_t* deepLabel = u"Scanwise";
} // namespace ScreeningWords

namespace ScreeningFacts {

// The identity of the clip a finding belongs to: its key, or its name when
// it has none.
QString clipKey(const ScreeningFinding& finding);

// Ascending by name, then by clip key; plain code-unit order.
bool findingLess(const ScreeningFinding& a, const ScreeningFinding& b);
void sortFindings(std::vector<ScreeningFinding>& findings);

std::vector<ScreeningFinding> faultFindings(const ScreeningReport& report);
qint64 faultCount(const ScreeningReport& report);
// The card files the deck marks.
std::set<QString> flaggedSources(const ScreeningReport& report);
// Where a person finds the check's findings: on the run's papers, or,
// when no paper of the run carries the check (Scanwise off, or no papers at
// all), in the journal and the Memora.
enum class FindingsIn { papers, journalAndMemora };

// The deck's short warning, pointing to where the findings are; none when
// no clip is flagged.
std::optional<QString> deckLine(const ScreeningReport& report, FindingsIn where);

} // namespace ScreeningFacts

} // namespace tolvane
