#pragma once
// The rivers, moats and pitches of a map and the water types of "definitions/water.xml".
// So far the per-world lifecycle the framework drives; the water pieces arrive with their issue.

#include "vision/VisCallback.h"

namespace TorvaneBase
{
class WaterManager : public IVisCallbackHandler_cl
{
public:
    static WaterManager ms_instance;

    // Before a world loads / before it unloads.
    void Init() {}
    void DeInit() {}
    // Before a game unloads: drops the flow map (none yet).
    void RemoveFlowMap() {}

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }
};
} // namespace TorvaneBase
