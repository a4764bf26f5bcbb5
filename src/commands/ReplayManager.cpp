/*
 * Loads, writes and ends recorded games, with the command manager's history list as the recording.
 * LoadReplay reads and checks a whole file into locals, then moves the simulation clock, fills the
 * history and execution lists and sets the playing flag; from then on the tick callback watches
 * for the end tick and halts the clock. Playback therefore stops by itself only after
 * JoinCallbacks has registered the manager. WriteReplay applies the same tick limits as LoadReplay
 * and writes the fields in the order in which they are read back.
 */
#include "commands/ReplayManager.h"

#include "commands/ActionList.h"
#include "commands/ActionManager.h"
#include "nimbral/FileEnvelope.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "os/ReplaceFile.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace TorvaneBase
{
ReplayManager ReplayManager::sm_instance;

namespace
{
// Used for both opening and wrapping, so the magic and version written are those that reading
// expects.
constexpr Nimbral::FileEnvelope REPLAY_FILE("TRPL", ReplayManager::FILE_VERSION);

// A replay file's bytes and its archive, once its envelope was found sound.
struct ReplayFile_s
{
    // Members are destroyed in reverse order, so the archive goes before the bytes it was opened
    // from. Keep the bytes declared first.
    std::vector<uint8_t> m_Bytes;
    Nimbral::FileEnvelope::Contents_s m_Contents;
    std::unique_ptr<VArchive> m_pArchive;
};

// Reads the file and checks its envelope; false with sError naming the file and the cause.
bool OpenReplayFile(const char* szPath, ReplayFile_s& file, std::string& sError)
{
    const std::string sPath = szPath ? szPath : "";
    int iErrno = 0;
    switch (Nimbral::FileEnvelope::ReadFile(sPath.c_str(), file.m_Bytes, iErrno))
    {
    case Nimbral::FileEnvelope::READ:
        break;
    case Nimbral::FileEnvelope::NOT_OPENED:
        sError = "Unable to open the replay '" + sPath + "' (" + std::strerror(iErrno) + ")";
        return false;
    case Nimbral::FileEnvelope::READ_ERROR:
        sError = "Unable to read the replay '" + sPath + "'";
        return false;
    }
    // The result is stored in the caller's struct as well, because LoadReplay needs the map
    // checksum after this function returns.
    const Nimbral::FileEnvelope::Contents_s& contents = file.m_Contents = REPLAY_FILE.Open(file.m_Bytes);
    switch (contents.m_eStatus)
    {
    case Nimbral::FileEnvelope::OPENED:
    case Nimbral::FileEnvelope::UNENVELOPED:
        file.m_pArchive = std::make_unique<VArchive>(contents.m_pArchive, contents.m_iArchiveSize);
        return true;
    case Nimbral::FileEnvelope::NOT_THIS_KIND:
        sError = "'" + sPath + "' is not a replay";
        return false;
    case Nimbral::FileEnvelope::CUT_SHORT:
        sError = "The replay '" + sPath + "' is cut short";
        return false;
    case Nimbral::FileEnvelope::VERSION_ZERO:
    case Nimbral::FileEnvelope::NEWER_VERSION:
        sError = "The replay '" + sPath + "' has a file version this game does not read (" +
                 std::to_string(contents.m_iVersion) + ")";
        return false;
    case Nimbral::FileEnvelope::DAMAGED:
        sError = "The replay '" + sPath + "' failed its checksum (the file is damaged)";
        return false;
    }
    return false;
}

// Why a recording from start to end tick with this history would not be played; "" when it would.
// Everything is bounded from the start, where the clock is moved: a recording is no longer than
// the longest game and none of its commands lies beyond that, whatever the file says (bounded
// from its last command instead, one command on tick 2^31 would carry the end tick there).
std::string CheckTicks(int32_t iStart, int32_t iEnd, const ActionList& history)
{
    // Tested first, because LoadReplay later casts the start tick to unsigned for the clock, where
    // -1 would become 4294967295.
    if (iStart < 0)
        return "its start tick " + std::to_string(iStart) + " is negative";
    // With the limit of 72000 ticks, a start at 1000 allows ticks up to 73000. The sum is 64-bit
    // because a start near 2147483647 would overflow int32_t. An end before the start is not
    // refused here; LoadReplay handles it as an empty recording.
    const int64_t iLast = int64_t(iStart) + ReplayManager::LONGEST_GAME_TICKS;
    const std::string sBound = "more than " + std::to_string(ReplayManager::LONGEST_GAME_TICKS) +
                               " ticks (the longest game) after its start tick " + std::to_string(iStart);
    if (iEnd > iLast)
        return "its end tick " + std::to_string(iEnd) + " lies " + sBound;
    // Each command is tested, not just the last, so the check does not depend on the list being
    // sorted by tick.
    for (size_t i = 0; i < history.GetCount(); ++i)
        if (history.GetAt(i)->GetExecuteTick() > iLast)
            return "its command on tick " + std::to_string(history.GetAt(i)->GetExecuteTick()) + " lies " +
                   sBound;
    return std::string();
}
} // namespace

void ReplayManager::JoinCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void ReplayManager::LeaveCallbacks()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    Reset();
}

// Leaves the clock alone: a halt set at the end of a replay is lifted by StopPlayback or by the
// next successful load.
void ReplayManager::Reset()
{
    m_bPlaying = false;
    m_sMapFilename.clear();
    m_iStartTick = 0;
    m_iEndTick = 0;
}

// The map name and ticks stay readable after this; Reset is what clears them.
void ReplayManager::StopPlayback()
{
    m_bPlaying = false;
    Nimbral::SimulationManager::Instance().SetHalted(false);
}

bool ReplayManager::LoadReplay(const char* szPath)
{
    const char* szName = szPath ? szPath : "";
    ReplayFile_s file;
    std::string sError;
    if (!OpenReplayFile(szName, file, sError))
    {
        Vision::Error.Warning("ReplayManager : %s; nothing is played", sError.c_str());
        return false;
    }
    const uint32_t iMapChecksum = Nimbral::GameManager::Instance().GetMapChecksum();
    const Nimbral::FileEnvelope::Contents_s& contents = file.m_Contents;
    // A file that carries no map checksum skips this test. One that does must match exactly, since
    // the same commands on a changed map would not reproduce the game.
    if (contents.m_bHasMapChecksum && contents.m_iMapChecksum != iMapChecksum)
    {
        Vision::Error.Warning(
            "ReplayManager : The replay '%s' was recorded on a different version of the map (map "
            "checksum %08x; the map loaded has %08x); nothing is played",
            szName, contents.m_iMapChecksum, iMapChecksum);
        return false;
    }
    // Everything is read before anything changes, so a damaged file leaves the game as it was.
    std::string sMap;
    int32_t iUnused = 0, iStart = 0, iEnd = 0, iVersion = 0;
    VArchive& ar = *file.m_pArchive;
    // The order is the file format and must stay in step with WriteReplay. The unused number still
    // has to be read to reach the start tick.
    ar >> sMap >> iUnused >> iStart >> iEnd >> iVersion;
    ActionList history;
    // With another list version the history stays empty, and the file can still be accepted if the
    // archive closes without failure.
    if (!ar.IsFailed() && iVersion == COMMAND_LIST_VERSION)
        history.Serialize(ar);
    if (ar.IsFailed() || !ar.Close())
    {
        Vision::Error.Warning(
            "ReplayManager::LoadReplay : Replay '%s' is damaged or ends early; nothing is played", szName);
        return false;
    }
    if (const std::string sTicks = CheckTicks(iStart, iEnd, history); !sTicks.empty())
    {
        Vision::Error.Warning("ReplayManager::LoadReplay : Replay '%s' is refused: %s; nothing is played",
                              szName, sTicks.c_str());
        return false;
    }

    // Nothing below this point can refuse the file, so a new check belongs above it.
    m_sMapFilename = sMap;
    m_iStartTick = iStart;
    m_iEndTick = iEnd;
    Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
    clock.MoveClock(static_cast<uint32_t>(iStart));
    clock.SetHalted(false);

    ActionManager& manager = ActionManager::Instance();
    // Both lists are emptied before they are filled, so commands left from the game before neither
    // run during playback nor end up in a later recording.
    manager.GetHistoryList().Clear();
    for (size_t i = 0; i < history.GetCount(); ++i)
        manager.GetHistoryList().Append(history.GetAt(i));
    manager.GetExecutionList().Clear();
    // The history is copied into the execution list as a whole, including any command whose tick
    // lies before the start tick.
    for (size_t i = 0; i < manager.GetHistoryList().GetCount(); ++i)
        manager.GetExecutionList().Append(manager.GetHistoryList().GetAt(i));
    m_bPlaying = true;
    // A recording that ends where it starts has nothing to run.
    if (iEnd <= iStart)
    {
        // With start and end both 500, waiting for the callback would let one tick run before the
        // halt, so the clock is stopped here. The load still counts as a success.
        m_bPlaying = false;
        clock.SetHalted(true);
    }
    return true;
}

std::string ReplayManager::GetMapFilenameFromReplay(const char* szPath) const
{
    ReplayFile_s file;
    std::string sError;
    if (!OpenReplayFile(szPath, file, sError))
    {
        Vision::Error.Warning("ReplayManager : %s", sError.c_str());
        return std::string();
    }
    // The name is the archive's first field, so nothing after it is read. Neither the map checksum
    // nor the ticks are checked, which lets this work whatever map is loaded.
    std::string sMap;
    *file.m_pArchive >> sMap;
    if (file.m_pArchive->IsFailed())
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
    const char* szName = szPath ? szPath : "";
    const ActionList& history = ActionManager::Instance().GetHistoryList();
    // Checked before anything is built or written, so a refused recording leaves an existing file
    // at that path untouched.
    if (const std::string sTicks = CheckTicks(iStartTick, iEndTick, history); !sTicks.empty())
    {
        Vision::Error.Warning("ReplayManager::WriteReplay : The replay '%s' is not written: %s", szName,
                              sTicks.c_str());
        return false;
    }
    VArchive ar;
    // Same order as the reads in LoadReplay. The literal 0 is cast to fix its width at the four
    // bytes the reader takes for the unused field.
    ar << std::string(szMapName ? szMapName : "") << static_cast<int32_t>(0) << iStartTick << iEndTick
       << COMMAND_LIST_VERSION;
    ActionManager::Instance().GetHistoryList().Serialize(ar);
    const std::vector<uint8_t> bytes =
        REPLAY_FILE.Wrap(ar.GetData(), ar.GetSize(), Nimbral::GameManager::Instance().GetMapChecksum());
    std::string sError;
    if (!OS::ReplaceFile(szName, bytes.data(), bytes.size(), sError))
    {
        Vision::Error.Warning("ReplayManager::WriteReplay : Unable to write '%s' (%s)", szName,
                              sError.c_str());
        return false;
    }
    return true;
}

void ReplayManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The playing flag keeps the end tick of a finished or reset replay from halting an ordinary
    // game.
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick || !m_bPlaying)
        return;
    // The tick running now is the last before the end tick: once it is done the clock reads
    // the end tick and stands there.
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // With an end tick of 100 this halts during tick 99. Both sides are widened because in 32-bit
    // unsigned arithmetic the addition could wrap to 0 and a negative end tick would compare as a
    // huge one.
    if (static_cast<int64_t>(iTick) + 1 >= static_cast<int64_t>(m_iEndTick))
    {
        m_bPlaying = false;
        Nimbral::SimulationManager::Instance().SetHalted(true);
    }
}
} // namespace TorvaneBase
