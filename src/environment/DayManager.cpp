#include "environment/DayManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
DayManager DayManager::ms_instance;

void DayManager::Init(bool bDateFlows)
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    m_bDateFlows = bDateFlows;
    m_bStarted = true;
}

void DayManager::DeInit()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    m_bStarted = false;
}

float DayManager::GetTimeOfDayFraction(int iTimeOfDay)
{
    return iTimeOfDay >= 0 && iTimeOfDay < TIME_OF_DAY_COUNT ? TIME_OF_DAY_TABLE[iTimeOfDay] : 0.0f;
}

int64_t DayManager::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Vision::Callbacks.OnAfterSceneLoaded ? 1000 : 0;
}
} // namespace TorvaneBase
