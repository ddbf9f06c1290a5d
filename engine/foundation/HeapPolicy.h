#pragma once

// How this process's heap hands memory back to the system.
namespace tolvane::HeapPolicy {

// Keeps freed heap for the next allocations instead of returning it to the
// system at every free. Planning a big card builds and drops hundreds of
// megabytes of small strings and tables; by default the heap gives that back
// at once and the next plan (a rescan, GO) faults every page in afresh, a cost
// that grows faster than the card. Call once, first thing in main().
void keepFreedMemoryForReuse();

} // namespace tolvane::HeapPolicy
