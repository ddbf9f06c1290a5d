#pragma once

namespace tolvane::app {

class DeckRoot;

// The scenes the program's pictures show, staged on a deck of the real
// models the way a run would leave them, so the windows draw them as they
// draw any deck and never write a model themselves.
namespace ShowcaseDeck {

// A run under way: a card of six clips going to two drives, the knob
// sweeping its copy, a notice on the line.
void stageRun(DeckRoot& root);

} // namespace ShowcaseDeck

} // namespace tolvane::app
