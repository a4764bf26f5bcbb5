#include "placement/BuilderManager.h"

#include "placement/BaseBuilder.h"

namespace TorvaneBase
{
BuilderManager BuilderManager::sm_singleton;

bool BuilderManager::DeInit()
{
    if (m_pCurrentBuilder)
    {
        m_eMode = MODE_NONE;
        m_pCurrentBuilder->Stop();
        m_pCurrentBuilder = nullptr;
    }
    OnBuilderChanged.TriggerCallbacks();
    return true;
}

void BuilderManager::StopBuilding()
{
    if (m_pCurrentBuilder)
    {
        m_eMode = MODE_NONE;
        m_pCurrentBuilder->Stop();
        m_pCurrentBuilder = nullptr;
    }
    OnBuilderChanged.TriggerCallbacks();
}

void BuilderManager::SetMode(int iMode)
{
    // Only the four modes exist; anything else would leave the interface script guessing.
    if (iMode < MODE_NONE || iMode > MODE_REPAIRING)
        return;
    m_eMode = static_cast<BuilderModes_e>(iMode);
}
} // namespace TorvaneBase
