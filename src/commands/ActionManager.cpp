#include "commands/ActionManager.h"

#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallChanges.h"

#include <vector>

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

void ActionManager::AddAction(Action* pAction)
{
    if (!pAction)
    {
        Vision::Error.Warning("ActionManager::AddAction : No action given");
        return;
    }
    // Holds the command while the lists decide; if none keeps it, it dies with this reference.
    const VSmartPtr<Action> spAction = pAction;
    // A script may hand the same command over twice; it was one decision and runs once.
    if (pAction->IsSubmitted())
    {
        Vision::Error.Warning("ActionManager::AddAction : Command already submitted, not queued again (%s)",
                              pAction->GetDebugText().AsChar());
        return;
    }
    pAction->SetSubmitted();
    if (SteamManager::ms_instance.IsNetworkGameActive())
    {
        m_OutgoingList.Add(pAction);
        return;
    }
    m_ExecutionList.Add(pAction);
    m_HistoryList.Add(pAction);
}

void ActionManager::QueueScheduledAction(Action* pAction)
{
    if (!pAction)
    {
        Vision::Error.Warning("ActionManager::QueueScheduledAction : No action given");
        return;
    }
    const VSmartPtr<Action> spAction = pAction;
    const int64_t iTick = static_cast<int64_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    if (pAction->IsSubmitted() || pAction->GetExecuteTick() < iTick)
    {
        Vision::Error.Warning(
            "ActionManager::QueueScheduledAction : Command submitted or past its tick, not queued (%s)",
            pAction->GetDebugText().AsChar());
        return;
    }
    pAction->SetSubmitted();
    m_ExecutionList.Add(pAction);
    m_HistoryList.Add(pAction);
}

void ActionManager::ClearLists()
{
    m_HistoryList.Clear();
    m_ExecutionList.Clear();
    m_OutgoingList.Clear();
}

void ActionManager::RunFrame()
{
    // By index with the length read each step: a command may submit another one here.
    for (size_t i = 0; i < m_ExecutionList.GetCount(); ++i)
    {
        const VSmartPtr<Action> spAction = m_ExecutionList.GetAt(i);
        if (spAction && !spAction->IsQueuedFrameDone())
            spAction->OnQueuedFrame();
    }
}

void ActionManager::RunSimulationTick()
{
    const int32_t iTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    if (m_ExecutionList.IsEmpty())
        return;
    m_ExecutionList.SortByIssuerDescending();

    std::vector<Action*> marked;
    std::vector<VSmartPtr<Action>> keepAlive; // the marked commands live until they are removed
    // The length is read again before each step: commands submitted during the walk (stamped
    // for a later tick) are visited too.
    for (size_t i = 0; i < m_ExecutionList.GetCount(); ++i)
    {
        VSmartPtr<Action> spAction = m_ExecutionList.GetAt(i);
        if (!spAction)
            continue;
        const int32_t iExecuteTick = spAction->GetExecuteTick();
        if (iExecuteTick > iTick)
            continue;
        if (iExecuteTick < iTick)
        {
            Vision::Error.Warning("ActionManager has an action from a previous tick (%d)! Current tick is %d",
                                  iExecuteTick, iTick);
        }
        else
        {
            if (SyncLog::IsTraceActive())
                SyncLog::Instance().LogGlobal("Executing action: %s", spAction->GetDebugText().AsChar());
            spAction->Execute();
        }
        marked.push_back(spAction);
        keepAlive.push_back(std::move(spAction));
    }
    m_ExecutionList.RemoveAll(marked);
}

void ActionManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        // Left out when states are compared: in a network game each machine queues a command
        // when its copy arrives, some ticks before its tick and not on the same tick everywhere,
        // and the drawing machine's builder has drawn names the others have not. What a
        // waiting command does is compared from its tick on.
        if (ar.IsComparing())
            return;
        m_ExecutionList.Serialize(ar);
        ar << WallChanges::sm_iBuilderPointCounter << WallChanges::sm_iBuilderLineCounter;
        return;
    }
    m_ExecutionList.Clear();
    m_ExecutionList.Serialize(ar);
    int64_t iPoints = 0;
    int64_t iLines = 0;
    ar >> iPoints >> iLines;
    if (ar.IsFailed())
        return;
    WallChanges::sm_iBuilderPointCounter = iPoints;
    WallChanges::sm_iBuilderLineCounter = iLines;
}

void ActionManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        RunSimulationTick();
    else if (pData->m_pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        RunFrame();
}
} // namespace TorvaneBase
