#pragma once
// Owns the wall graph of a game: its points and lines by id, the renderables that show them
// and the lines queued for destruction on the next tick. So far the handler the framework
// joins and the calls it makes; the graph arrives with the walls issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class WallManager : public IVisCallbackHandler_cl
{
public:
    static WallManager m_sInstance;

    // Joins the engine's per-frame callback, the framework's game-unloaded callback and the
    // framework's simulation-tick callback (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    // Empties the wall graph (empty so far).
    void Clear() {}
    void UpdatePerimeterNodes() {}

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
