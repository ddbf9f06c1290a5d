#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tolvane::PrintLearner {

// One file entry of an MHL paper, as the print learner and the drive papers
// reader take it.
struct PaperEntry {
    QString rel;
    qint64 size = 0;
    QString hash; // lower case
    std::optional<QDateTime> hashDate;

    bool operator==(const PaperEntry&) const = default;
};

// The file entries of an MHL v1.1 text by plain text search, lenient towards
// other tools' files. Walks the text once; entries whose path would leave the
// paper's folder are dropped like any other unusable entry.
std::vector<PaperEntry> mhlEntries(const QString& text);

} // namespace tolvane::PrintLearner
