// MHL v1.1 hash lists found on a drive: the MHL reader, the entry reader the
// drive papers and the print learner use, and the drive papers' rows.

#include "FuzzSupport.h"

#include "papers/DrivePapers.h"
#include "papers/MHLEntryReader.h"
#include "papers/MHLReader.h"
#include "papers/PaperPath.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);

    for (const MHLLine& line : MHLReader::read(text)) {
        if (!PaperPath::isSafeRelative(line.relPath))
            fuzz::broken("MHLReader gave a path that leaves the paper's folder", line.relPath);
        if (line.size < 0 || line.hash.isEmpty())
            fuzz::broken("MHLReader gave an entry without a size or a hash", line.relPath);
    }

    const auto entries = PrintLearner::mhlEntries(text);
    for (const PrintLearner::PaperEntry& entry : entries) {
        if (!PaperPath::isSafeRelative(entry.rel))
            fuzz::broken("mhlEntries gave a path that leaves the paper's folder", entry.rel);
        if (entry.hash.isEmpty() || entry.hash != entry.hash.toLower())
            fuzz::broken("mhlEntries gave a hash that is empty or not lower case", entry.hash);
    }
    if (DrivePapers::mhlRows(text).size() != entries.size())
        fuzz::broken("the drive papers' rows differ from the entries they are made of");
    return 0;
}
