#include "grid/LineOfSightManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"

namespace TorvaneBase
{
LineOfSightManager LineOfSightManager::sm_instance;

void LineOfSightManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
}

void LineOfSightManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
}

void LineOfSightManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
    {
        const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
        if (iTick % TRIM_PERIOD == 0 && m_Cache.size() > TRIM_THRESHOLD)
            TrimCache(iTick);
    }
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        Clear();
    }
    // Game loaded: the manager follows the height layer's changes once the terrain holds one.
}

void LineOfSightManager::TrimCache(uint32_t iCurrentTick)
{
    for (auto it = m_Cache.begin(); it != m_Cache.end() && m_Cache.size() > TRIM_THRESHOLD;)
    {
        if (it->second.m_iTick + MAX_AGE < iCurrentTick)
            it = m_Cache.erase(it);
        else
            ++it;
    }
}
} // namespace TorvaneBase
