#pragma once

#include <QString>

#include <vector>

namespace tolvane {

// One file line of a paper: path, size and xxHash64 as written.
struct MHLLine {
    QString relPath;
    qint64 size = 0;
    QString hash; // as written, not case-folded

    bool operator==(const MHLLine&) const = default;
};

namespace MHLReader {

// The usable hash entries of an MHL v1.1 text, in order. One forward scan:
// an entry runs from "<hash>" to its first "</hash>", so a damaged or huge
// paper costs time in proportion to its length and nothing more. Entries whose
// path would leave the paper's folder are left out.
std::vector<MHLLine> read(const QString& text);

} // namespace MHLReader

} // namespace tolvane
