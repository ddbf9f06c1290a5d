#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// Words for the top-level items of a drop that had to land under new names:
// one status line in capitals for the deck, one sentence per item for the
// run's papers. Pure functions of the renames (old name -> new name).
namespace tolvane::TopStepWords {

std::optional<QString> deckLine(const std::map<QString, QString>& renames);
QStringList paperLines(const std::map<QString, QString>& renames);

} // namespace tolvane::TopStepWords
