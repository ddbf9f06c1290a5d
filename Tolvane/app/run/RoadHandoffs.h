#pragma once

namespace tolvane::app {

// The run road's hand-offs: each place where one station of the road hands
// the run on to another, by name. The conductor (RootView) implements every
// one in a line, so the road's order reads here, station to station, and a
// station never holds another; what a station tells whoever listens goes
// through RoadSignals instead. Deck thread only.
class RoadHandoffs {
public:
    // ---- RunStop ------------------------------------------------------------
    // RunStop → RunPump: a hard stop is asked of the run going now.
    virtual void hardStopRun() = 0;
    // RunStop → AutoChain: STOP ends AUTO's chain and files its session
    // report; true when there was a chain to end.
    virtual bool endChainByStop() = 0;
    // RunStop → RewrapDetour: the rewrap pass under way ends at once; true
    // while a detour is still under way (it ends once its workers have).
    virtual bool stopRewrap() = 0;

protected:
    ~RoadHandoffs() = default;
};

} // namespace tolvane::app
