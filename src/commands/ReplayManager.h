#pragma once
// Plays back a recorded command history from its start tick. So far the handler the framework
// joins to the simulation tick; recording and playback arrive with the replay issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class ReplayManager : public IVisCallbackHandler_cl
{
public:
    static ReplayManager sm_instance;
    static ReplayManager& Instance() { return sm_instance; }

    // Joins / leaves the framework's simulation-tick callback (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    bool IsPlaying() const { return false; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
