#pragma once
// Plays a recorded game back from its command history. Every change of the shared game state
// entered as a command on a known tick, so the same map, the clock moved to the tick at which
// the recording began and the recorded commands queued reproduce the game; the clock halts at
// the recording's end tick.
//
// Replay file: an engine archive in the envelope a saved game has too (Nimbral::FileEnvelope):
// magic "TRPL", version FILE_VERSION (1), the checksum of the map file the recording was made
// on (0: a world without a map file). The archive:
//   string  map file name the recording was made on
//   int32   unused (written 0)
//   int32   start tick: the clock is moved here (0 or more)
//   int32   end tick: the clock halts when it reads this tick (the ticks before it have run);
//           at most LONGEST_GAME_TICKS after the start tick
//   int32   command-list version (1; any other leaves the history empty)
//   the command history in ActionList's archive form; no command's tick lies more than
//           LONGEST_GAME_TICKS after the start tick
// A file that starts with the archive's own header ("TVAR") predates the envelope: it is read as
// it stands, unchecked. A damaged envelope, a replay made on another version of the loaded map
// and an end tick or a command beyond its bound are refused with the file named.
// The library reads these files for the scripts' "LoadReplay", and writes them for a host that
// records (WriteReplay), from the command manager's history list.

#include "vision/VisCallback.h"

#include <cstdint>
#include <string>

namespace TorvaneBase
{
class ReplayManager : public IVisCallbackHandler_cl
{
public:
    static ReplayManager sm_instance;
    static ReplayManager& Instance() { return sm_instance; }

    static constexpr int32_t COMMAND_LIST_VERSION = 1;
    static constexpr uint32_t FILE_VERSION = 1;
    // The longest game the runner plays without a tick count: half an hour of game time. A
    // recording ends, and its commands lie, at most this long after its start; a longer one is
    // refused, so a damaged or hostile file cannot hold the clock for up to 2^31 ticks.
    static constexpr int32_t LONGEST_GAME_TICKS = 30 * 60 * 40;

    // Joins / leaves the framework's simulation-tick callback (key 0).
    void JoinCallbacks();
    void LeaveCallbacks();

    // Starts playback: the map name and ticks taken, the clock moved to the start tick, the
    // history and execution lists refilled from the file. A file that cannot be opened, or ends
    // early or is damaged anywhere, changes nothing (a warning, false).
    bool LoadReplay(const char* szPath);
    // The map file name a replay was recorded on; "" (with a warning) when the file cannot be
    // read. Changes nothing else.
    std::string GetMapFilenameFromReplay(const char* szPath) const;
    // Writes the command manager's history as a replay of the map from start to end tick, with
    // the loaded map's checksum. False, with a warning, when the file cannot be written or the
    // replay would be refused (a negative start, an end or a command beyond its bound).
    bool WriteReplay(const char* szPath, const char* szMapName, int32_t iStartTick, int32_t iEndTick) const;

    bool IsPlaying() const { return m_bPlaying; }
    const std::string& GetMapFilename() const { return m_sMapFilename; }
    int32_t GetStartTick() const { return m_iStartTick; }
    int32_t GetEndTick() const { return m_iEndTick; }
    // Back to not playing, no map, ticks 0.
    void Reset();
    // Ends playback and lets the clock run again (a replay that reached its end halted it);
    // called when the game unloads, so the next game's clock starts.
    void StopPlayback();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    bool m_bPlaying = false;
    std::string m_sMapFilename;
    int32_t m_iStartTick = 0;
    int32_t m_iEndTick = 0;
};
} // namespace TorvaneBase
