#pragma once
#include "naming/RenamerModel.h"

#include <QString>

// A droplet's free text (its naming's client, project, separators and custom
// words, and the names typed in its window) may come from someone else's
// file: it passes through the naming scheme's name rules before it reaches
// the deck, so no "/", NUL, ".." or over-long name ever reaches a path.
namespace tolvane::app::DropletNameRules {

inline constexpr qint64 nameBytes = 120;
inline constexpr qint64 separatorBytes = 8;

// A client or project name.
QString freeName(const QString& text);
// A separator pill's text: no "/", "\", NUL or "..", a few bytes at most.
QString separator(const QString& text);
// A custom word pill's text.
QString customWord(const QString& text);
RenamerModel::Snapshot cleaned(RenamerModel::Snapshot snapshot);

} // namespace tolvane::app::DropletNameRules
