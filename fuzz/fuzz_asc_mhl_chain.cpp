// The ASC MHL chain file ("ascmhl_chain.xml") of a delivered folder, read
// before a new generation is added to it. What it reads must write back to a
// chain that reads the same.

#include "FuzzSupport.h"

#include "papers/MHLWriter.h"

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    const auto links = MHLWriter::parseChain(text);
    MHLWriter::isXmlText(text);
    if (!links)
        return 0;
    const QString again = MHLWriter::composeChain(*links);
    const auto reread = MHLWriter::parseChain(again);
    if (!reread)
        fuzz::broken("a chain written from what was read does not read back", again);
    if (*reread != *links)
        fuzz::broken("a chain written from what was read reads back different", again);
    return 0;
}
