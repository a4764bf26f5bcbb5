/*
 * Registers the renderer classes with the engine module, defines the global renderer and looks up
 * the calls its objects recorded.
 */
#include "vision/VisRenderer.h"

#include "vision/VisionEngine.h"

V_IMPLEMENT_DYNAMIC(VPostProcessingBaseComponent, IVObjectComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VPostProcessSSAO, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VDeferredShadingRimLight, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VPostProcessGlow, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VDeferredShadingDepthFog, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VPostProcessDepthOfField, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VPostProcessToneMapping, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VDeferredShadingLights, VPostProcessingBaseComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(VTimeOfDay, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(VDeferredRenderingSystem, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace Vision
{
VisRenderer_cl Renderer;
}

void VDeferredRenderingSystem::GetGBufferSize(int iIndex, int& iWidth, int& iHeight) const
{
    (void)iIndex;
    // The index is ignored: every buffer has the video mode's current size.
    iWidth = Vision::Video.GetWidth();
    iHeight = Vision::Video.GetHeight();
}

const VisRecordedState::Call* VisRecordedState::FindCall(const char* szName) const
{
    // Newest first: after SetFOV(90, 0) and SetFOV(60, 0) this finds the 60. A later Record can
    // invalidate the returned pointer.
    for (auto it = m_Calls.rbegin(); it != m_Calls.rend(); ++it)
        if (it->m_sName == szName)
            return &*it;
    return nullptr;
}

// The fresh object releases the node and time of day, drops the unowned shader provider and zeroes
// the device values the host had set.
void VisRenderer_cl::Reset()
{
    *this = VisRenderer_cl();
}
