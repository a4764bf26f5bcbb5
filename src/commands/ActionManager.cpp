#include "commands/ActionManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
ActionManager ActionManager::sm_instance;

void ActionManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
}

void ActionManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
}

void ActionManager::ClearLists()
{
    m_HistoryList.Clear();
    m_ExecutionList.Clear();
    m_OutgoingList.Clear();
}
} // namespace TorvaneBase
