// Replay files, played as the scripts' "LoadReplay" plays one: the bundled castle map loaded as
// a game of two lords (so commands can name them), the replay read from a file. A refused
// replay leaves the clock, the command lists and the replay state as they were; an accepted one
// writes back (WriteReplay of the history it loaded) to a file that loads again and writes the
// same bytes. Reading the map name alone agrees with what loading found.

#include "FuzzSupport.h"

#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "commands/ReplayManager.h"
#include "commands/TauntAction.h"
#include "nimbral/SimulationManager.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace TorvaneBase;

namespace
{
constexpr const char* TARGET = "replay";

struct State_s
{
    bool m_bPlaying = false;
    std::string m_sMap;
    int32_t m_iStart = 0;
    int32_t m_iEnd = 0;
    uint32_t m_iTick = 0;
    bool m_bHalted = false;
    std::vector<const Action*> m_History;
    std::vector<const Action*> m_Execution;

    static std::vector<const Action*> Of(const ActionList& list)
    {
        std::vector<const Action*> actions;
        for (size_t i = 0; i < list.GetCount(); ++i)
            actions.push_back(list.GetAt(i));
        return actions;
    }
    static State_s Now()
    {
        const ReplayManager& replays = ReplayManager::Instance();
        ActionManager& commands = ActionManager::Instance();
        const Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
        return State_s{replays.IsPlaying(),           replays.GetMapFilename(),       replays.GetStartTick(),
                       replays.GetEndTick(),          clock.GetCurrentTick(),         clock.IsHalted(),
                       Of(commands.GetHistoryList()), Of(commands.GetExecutionList())};
    }
    bool operator==(const State_s&) const = default;
};

std::vector<uint8_t> FileBytes(const std::string& sPath)
{
    std::ifstream in(sPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The game as a replay finds it: a command already waiting, the clock somewhere mid-game.
void SetScene()
{
    ReplayManager::Instance().StopPlayback();
    ReplayManager::Instance().Reset();
    ActionManager& commands = ActionManager::Instance();
    commands.ClearLists();
    VSmartPtr<TauntAction> spWaiting = new TauntAction(3);
    spWaiting->SetExecuteTick(800);
    commands.GetHistoryList().Append(spWaiting);
    commands.GetExecutionList().Append(spWaiting);
    Nimbral::SimulationManager::Instance().MoveClock(777);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledMatch(TARGET);
    Action::RegisterBuiltInTypes();
    const std::filesystem::path folder = FuzzSupport::ScratchFolder();
    const std::string input = (folder / "input.replay").string();
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pData), std::streamsize(iSize));
    }
    SetScene();
    ReplayManager& replays = ReplayManager::Instance();
    const State_s before = State_s::Now();
    const std::string sNameAlone = replays.GetMapFilenameFromReplay(input.c_str());
    FUZZ_CHECK(TARGET, State_s::Now() == before);
    if (!replays.LoadReplay(input.c_str()))
    {
        FUZZ_CHECK(TARGET, State_s::Now() == before);
        return 0;
    }
    FUZZ_CHECK(TARGET, replays.GetMapFilename() == sNameAlone);
    FUZZ_CHECK(TARGET, Nimbral::SimulationManager::Instance().GetCurrentTick() ==
                           static_cast<uint32_t>(replays.GetStartTick()));
    // What was read writes back; that file loads to the same history and writes the same bytes.
    const State_s loaded = State_s::Now();
    const std::string once = (folder / "once.replay").string();
    const std::string twice = (folder / "twice.replay").string();
    FUZZ_CHECK(TARGET,
               replays.WriteReplay(once.c_str(), loaded.m_sMap.c_str(), loaded.m_iStart, loaded.m_iEnd));
    FUZZ_CHECK(TARGET, replays.LoadReplay(once.c_str()));
    const State_s again = State_s::Now();
    // The writer takes the name as a C string: a name read with a zero byte in it ends there.
    FUZZ_CHECK(TARGET, again.m_sMap == std::string(loaded.m_sMap.c_str()) &&
                           again.m_iStart == loaded.m_iStart && again.m_iEnd == loaded.m_iEnd &&
                           again.m_bPlaying == loaded.m_bPlaying);
    FUZZ_CHECK(TARGET, again.m_History.size() == loaded.m_History.size());
    FUZZ_CHECK(TARGET,
               replays.WriteReplay(twice.c_str(), again.m_sMap.c_str(), again.m_iStart, again.m_iEnd));
    FuzzSupport::ExpectSameBytes(TARGET, "loaded replay written again", FileBytes(once), FileBytes(twice));
    return 0;
}
