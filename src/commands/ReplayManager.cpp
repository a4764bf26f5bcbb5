#include "commands/ReplayManager.h"

#include "nimbral/FrameworkCallbacks.h"

namespace TorvaneBase
{
ReplayManager ReplayManager::sm_instance;

void ReplayManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void ReplayManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}
} // namespace TorvaneBase
