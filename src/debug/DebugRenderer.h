#pragma once
// The developer's debug drawing on the engine's render hook (quadtree, collision planes,
// tunnels, obstacles), switched by the console and input toggles. So far the handler alone;
// the drawings arrive with the objects they show.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class DebugRenderer : public IVisCallbackHandler_cl
{
public:
    static DebugRenderer sm_instance;
    static DebugRenderer& Instance() { return sm_instance; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
