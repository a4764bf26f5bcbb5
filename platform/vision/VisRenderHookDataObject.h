#pragma once
// The data of the engine's render hook (Vision::Callbacks.OnRenderHook): which stage of the
// frame's rendering is running, so handlers draw at the stage they belong to.

#include "vision/VisCallback.h"

// The stage after the terrain and the opaque geometry, where overlays on the ground go.
constexpr int VRH_GROUND_OVERLAYS = 32;

class VisRenderHookDataObject_cl : public IVisCallbackDataObject_cl
{
public:
    VisRenderHookDataObject_cl(VisCallback_cl* pSender, int iEntryConst)
        : IVisCallbackDataObject_cl(pSender), m_iEntryConst(iEntryConst)
    {
    }
    int m_iEntryConst;
};
