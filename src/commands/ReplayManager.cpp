#include "commands/ReplayManager.h"

#include "commands/ActionList.h"
#include "commands/ActionManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <memory>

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
    Reset();
}

void ReplayManager::Reset()
{
    m_bPlaying = false;
    m_sMapFilename.clear();
    m_iStartTick = 0;
    m_iEndTick = 0;
}

void ReplayManager::StopPlayback()
{
    m_bPlaying = false;
    Nimbral::SimulationManager::Instance().SetHalted(false);
}

bool ReplayManager::LoadReplay(const char* szPath)
{
    std::unique_ptr<VArchive> pArchive = VArchive::OpenFileForReading(szPath ? szPath : "");
    if (!pArchive)
    {
        Vision::Error.Warning("ReplayManager::LoadReplay : Unable to open replay '%s'", szPath ? szPath : "");
        return false;
    }
    // Everything is read before anything changes, so a damaged file leaves the game as it was.
    std::string sMap;
    int32_t iUnused = 0, iStart = 0, iEnd = 0, iVersion = 0;
    VArchive& ar = *pArchive;
    ar >> sMap >> iUnused >> iStart >> iEnd >> iVersion;
    ActionList history;
    if (!ar.IsFailed() && iVersion == COMMAND_LIST_VERSION)
        history.Serialize(ar);
    if (ar.IsFailed() || !ar.Close())
    {
        Vision::Error.Warning(
            "ReplayManager::LoadReplay : Replay '%s' is damaged or ends early; nothing is played", szPath);
        return false;
    }

    m_sMapFilename = sMap;
    m_iStartTick = iStart;
    m_iEndTick = iEnd;
    Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
    clock.MoveClock(static_cast<uint32_t>(iStart));
    clock.SetHalted(false);

    ActionManager& manager = ActionManager::Instance();
    manager.GetHistoryList().Clear();
    for (size_t i = 0; i < history.GetCount(); ++i)
        manager.GetHistoryList().Append(history.GetAt(i));
    manager.GetExecutionList().Clear();
    for (size_t i = 0; i < manager.GetHistoryList().GetCount(); ++i)
        manager.GetExecutionList().Append(manager.GetHistoryList().GetAt(i));
    m_bPlaying = true;
    // A recording that ends where it starts has nothing to run.
    if (iEnd <= iStart)
    {
        m_bPlaying = false;
        clock.SetHalted(true);
    }
    return true;
}

std::string ReplayManager::GetMapFilenameFromReplay(const char* szPath) const
{
    std::unique_ptr<VArchive> pArchive = VArchive::OpenFileForReading(szPath ? szPath : "");
    std::string sMap;
    if (pArchive)
        *pArchive >> sMap;
    if (!pArchive || pArchive->IsFailed())
    {
        Vision::Error.Warning("ReplayManager::GetMapFilenameFromReplay : Unable to read replay '%s'",
                              szPath ? szPath : "");
        return std::string();
    }
    return sMap;
}

bool ReplayManager::WriteReplay(const char* szPath, const char* szMapName, int32_t iStartTick,
                                int32_t iEndTick) const
{
    VArchive ar;
    ar << std::string(szMapName ? szMapName : "") << static_cast<int32_t>(0) << iStartTick << iEndTick
       << COMMAND_LIST_VERSION;
    ActionManager::Instance().GetHistoryList().Serialize(ar);
    return ar.SaveToFile(szPath ? szPath : "");
}

void ReplayManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick || !m_bPlaying)
        return;
    // The tick running now is the last before the end tick: once it is done the clock reads
    // the end tick and stands there.
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (static_cast<int64_t>(iTick) + 1 >= static_cast<int64_t>(m_iEndTick))
    {
        m_bPlaying = false;
        Nimbral::SimulationManager::Instance().SetHalted(true);
    }
}
} // namespace TorvaneBase
