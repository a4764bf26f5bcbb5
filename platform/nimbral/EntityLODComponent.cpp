/*
 * Stores the levels in the order they are added and derives the switch distances from them.
 */
#include "nimbral/EntityLODComponent.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(EntityLODComponent, IVObjectComponent, &g_VisionEngineModule)

float EntityLODComponent::m_fGlobalDistanceScaling = 1.0f;

VDynamicMesh* EntityLODComponent::Level_s::GetMesh() const
{
    return m_spResource ? static_cast<VDynamicMesh*>(m_spResource->GetResourceObject()) : nullptr;
}

void EntityLODComponent::Reset()
{
    m_Levels.clear();
    m_SwitchDistances.clear();
    m_iCurrentLevel = 0;
    m_fVisibilityDistance = -1.0f;
}

void EntityLODComponent::AddLODLevel(StreamResource* pResource, float fDistance, float fUnscaledDistance)
{
    m_Levels.push_back(Level_s{pResource, fDistance, fUnscaledDistance});
    // The first level needs no switch: levels added at 0, 50 and 120 give switch distances 50 and
    // 120.
    if (m_Levels.size() > 1)
        m_SwitchDistances.push_back(fDistance);
}
} // namespace Nimbral
