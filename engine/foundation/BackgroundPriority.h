#pragma once

// Bulk work that a person does not wait on from moment to moment (the
// papers' thumbnails, the media facts) runs many threads and child programs
// at once. On a busy machine they would take the processor from the deck's
// thread, and the deck would stutter while the papers are filed; at a lower
// priority they take only what the deck leaves.
namespace tolvane::BackgroundPriority {

// How far below the deck such work runs (the nice steps added).
inline constexpr int steps = 10;

// Lowers the calling thread, and every program it starts from now on, by
// `steps` (at most to the lowest priority there is). Only for a thread of
// its own that ends with its work: a thread cannot raise itself back.
void lowerThisThread();

} // namespace tolvane::BackgroundPriority
