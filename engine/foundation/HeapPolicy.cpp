#include "foundation/HeapPolicy.h"

#include <malloc.h>

namespace tolvane::HeapPolicy {

void keepFreedMemoryForReuse()
{
    // Setting any of these turns off glibc's own threshold tuning, so all
    // three are set together. Blocks up to 32 MiB (a 100,000-file card's
    // tables) come from the heap and are reused; up to 256 MiB of free heap
    // stays with the process; each growth of the heap takes 16 MiB at once.
    (void)::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    (void)::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

} // namespace tolvane::HeapPolicy
