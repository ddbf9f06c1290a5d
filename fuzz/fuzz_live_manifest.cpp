// The live manifest of an interrupted run ("Tolvane Manifest.txt"), read back
// to find which run it belongs to and what it delivered.

#include "FuzzSupport.h"

#include "papers/ManifestWriter.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = ManifestWriter::parse(fuzz::textOf(data, size));
    if (parsed) {
        for (const auto& entry : parsed->entries) {
            if (entry.original.contains(u'\n') || entry.delivered.contains(u'\n'))
                fuzz::broken("a manifest entry runs across lines", entry.original + u'|' + entry.delivered);
        }
    }
    return 0;
}
