#pragma once
// The 3-D ground cursor: a decal projected onto the terrain under the mouse, switched on by
// scripts for targeting. So far its decal slot, dropped before a game unloads.

#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

namespace TorvaneBase
{
class ProjectedCursor : public IVisCallbackHandler_cl
{
public:
    static ProjectedCursor sm_instance;

    // The decal, or null.
    VisTypedEngineObject_cl* GetDecal() const { return m_spDecal; }
    // Disposes of the decal and drops it.
    void RemoveDecal() { m_spDecal = nullptr; }
    bool IsEnabled() const { return m_bEnabled; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    VSmartPtr<VisTypedEngineObject_cl> m_spDecal;
    bool m_bEnabled = false;
};
} // namespace TorvaneBase
