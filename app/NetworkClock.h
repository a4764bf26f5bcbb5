#pragma once
// The runner's clock in a network game. Ticks run flat out, one frame a tick, while the lockstep
// lets them; while the simulation waits (paused, or held at the run-ahead limit for a slower or
// silent peer) the clock follows the wall, so the peers' time-outs count real seconds and a
// waiting machine does not spin. No frame runs more than one tick. The simulation is halted after the run's
// last tick, however many ticks a frame would run at a raised game speed. Players put out of the game are
// reported with their tick.

#include "vision/VisCallback.h"

#include <chrono>
#include <cstdint>
#include <set>

namespace Runner
{
class NetworkClock : public IVisCallbackHandler_cl
{
public:
    // iEndTick: the first tick that is not run.
    explicit NetworkClock(uint32_t iEndTick) : m_iEndTick(iEndTick) {}
    ~NetworkClock() override { Stop(); }

    void Start();
    void Stop();
    // The time to give the next frame.
    float FrameSeconds(bool bRealtime);

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // After every other handler of the tick.
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return INT64_MAX / 2; }

private:
    uint32_t m_iEndTick;
    bool m_bStarted = false;
    std::chrono::steady_clock::time_point m_LastFrame;
    std::set<uint32_t> m_OutPlayers;
};
} // namespace Runner
