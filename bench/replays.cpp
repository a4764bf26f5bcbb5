// The cost of the player's commands on the tick and of replays: one simulation tick executing
// a build command of 1,000 farms on the bundled map (charged through the builder script,
// created, added to the world), and the playback of a recorded 24,000-tick game with commands
// from two lords, verified by its state hash, reported as ticks of game per second.
#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/ReplayManager.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "entities/GameEntityManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VSceneFile.h"
#include "vision/VisionEngine.h"

#include "BenchGame.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace
{
using namespace TorvaneBase;

constexpr int BUILD_ITEMS = 1000;
constexpr uint32_t REPLAY_TICKS = 24000;

// A new game on the bundled map with two lords and their estates.
bool NewGame()
{
    // The order of creation matters to the callers: they look up Lord as player 1 with estate 0
    // and Rival as player 2 with estate 1. Players and estates are made after the world is loaded
    // and before the manager starts the game.
    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    if (!BenchGame::Start() || !manager.LoadWorld("castle"))
        return false;
    Player* lord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
    Player* rival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef(255, 0, 0));
    lord->AddEstate(EstateManager::sm_instance.CreateEstate());
    rival->AddEstate(EstateManager::sm_instance.CreateEstate());
    return manager.NewGame();
}

void Grant(uint32_t iPlayer)
{
    // The grant runs straight through the script and is not queued as an action. A playback
    // therefore has to repeat it before the replay starts, with the same amounts.
    Nimbral::ScriptTools::RunLuaScript("scripts/interface/cb_builder_manager.lua", "GrantResources", false,
                                       "iii", static_cast<int>(iPlayer), 1000000, 1000000);
}

uint32_t StateHash()
{
    // The whole save is written to memory and its bytes are summed up, so two games agree when
    // they would write the same save.
    VArchive state;
    Nimbral::GameManager::Instance().WriteSaveGame(state);
    return VSceneFile::Checksum(state.GetBuffer().data(), state.GetBuffer().size());
}

// Frames of one tick each, as the runner plays, until the clock reads the tick or halts.
void PlayTo(uint32_t iTick)
{
    // Each frame moves the timer on by exactly one tick, so the game plays as fast as the machine
    // allows. The loop also ends when the clock halts or the framework stops running, so callers
    // can't take it that the tick was reached.
    Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
    while (clock.GetCurrentTick() < iTick && !clock.IsHalted())
    {
        Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
        if (!GameFramework::Instance().Run())
            break;
    }
}

void BM_BuildItemsInOneTick(benchmark::State& state)
{
    if (!NewGame())
    {
        state.SkipWithError("no game");
        return;
    }
    Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
    size_t iBuilt = 0;
    for (auto _ : state)
    {
        // Everything but the tick itself is prepared with the timing paused: the grant, the action
        // with its 1,000 items, and the clock.
        state.PauseTiming();
        Grant(1);
        // The players are made anew with every game.
        Player* pLord = PlayerManager::sm_singleton.GetPlayerFromID(1);
        GameEntityDefinition* pFarm = GameEntityManager::sm_singleton.GetDefinition("Farm");
        BuildAction* pAction = new BuildAction();
        pAction->SetEstate(pLord->GetPrimaryEstate());
        for (int i = 0; i < BUILD_ITEMS; ++i)
        {
            // A grid of 30 columns, 400 units apart: item 31 stands at (700, 700) and the last,
            // 999, at (3900, 13500).
            const VisVector_cl position(300.0f + 400.0f * static_cast<float>(i % 30),
                                        300.0f + 400.0f * static_cast<float>(i / 30), 0.0f);
            pAction->AddItem(
                new BuildAction::Data(i, pFarm, position, VisVector_cl(), nullptr, nullptr, nullptr));
        }
        pAction->SetIssuer(pLord);
        // The action is added while its tick is still one ahead, then the clock is set to that
        // tick by hand. The action is thus due when the manager runs, without a full simulation
        // tick around it.
        const uint32_t iTick = clock.GetCurrentTick() + 1;
        pAction->SetExecuteTick(static_cast<int32_t>(iTick));
        ActionManager::Instance().AddAction(pAction);
        clock.SetCurrentTick(iTick);
        // Only the difference in the count matters, as the game may hold other entities already.
        const size_t iBefore = static_cast<size_t>(Nimbral::EntityManager::Instance().GetEntityCount());
        state.ResumeTiming();

        {
            // The inner block ends the tick's scope before the timing is paused, so leaving it is
            // timed too.
            Nimbral::ScopedSimulationTick tick;
            ActionManager::Instance().RunSimulationTick();
        }

        state.PauseTiming();
        iBuilt = static_cast<size_t>(Nimbral::EntityManager::Instance().GetEntityCount()) - iBefore;
        // The executed action is dropped and a new game started, so the next iteration builds on
        // ground without the last one's farms.
        ActionManager::Instance().ClearLists();
        NewGame();
        state.ResumeTiming();
    }
    // A tick that built fewer farms would look faster than it is, so the run is reported as an
    // error instead.
    if (iBuilt != BUILD_ITEMS)
        state.SkipWithError(("not every item was built: " + std::to_string(iBuilt)).c_str());
    state.counters["built"] = static_cast<double>(iBuilt);
    state.SetItemsProcessed(state.iterations() * BUILD_ITEMS);
}
// With a fixed count the library does not search for one of its own, which would repeat the
// untimed new games as well.
BENCHMARK(BM_BuildItemsInOneTick)->Unit(benchmark::kMillisecond)->Iterations(5);

// The recorded game: every 100 ticks a lord builds a farm, trades, chats or taunts.
bool RecordGame(const std::string& sPath, uint32_t& iHash)
{
    if (!NewGame())
        return false;
    Grant(1);
    Grant(2);
    Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
    const uint32_t iStart = clock.GetCurrentTick();
    // All commands are queued before the first tick is played. The last is i = 239, due 23,900
    // ticks after the start, so the final 100 ticks bring no new command.
    for (uint32_t i = 1; i * 100 < REPLAY_TICKS; ++i)
    {
        // Odd steps belong to player 2 and even ones to player 1. Step 1 is a farm for Rival, 2 a
        // trade for Lord, 3 a chat by Rival, 4 a farm for Lord, and 7 a taunt by Rival.
        const uint32_t iIssuer = 1 + i % 2;
        Action* pAction = nullptr;
        switch (i % 4)
        {
        case 0:
        case 1:
        {
            // The column repeats after 120 steps and the row after 7, so no two farms get the same
            // position: step 1 gives (497, 9050) and step 121 gives (497, 9100).
            const VisVector_cl position(400.0f + 97.0f * static_cast<float>(i % 120),
                                        9000.0f + 50.0f * (i % 7), 0.0f);
            // Estate IDs run one behind player IDs, from the order in which NewGame creates them.
            pAction = new BuildAction(EstateManager::sm_instance.GetEstateFromID(iIssuer - 1), i,
                                      GameEntityManager::sm_singleton.GetDefinition("Farm"), position,
                                      VisVector_cl(), nullptr, nullptr, nullptr);
            break;
        }
        case 2:
            pAction = new TradeAction(static_cast<int32_t>(iIssuer - 1), 1, 5, false, true);
            break;
        default:
            // The cast gives both branches a common type; pointers to two different action classes
            // would not convert to each other.
            pAction = i % 8 == 3 ? static_cast<Action*>(new ChatAction("onward", false)) : new TauntAction(2);
            break;
        }
        pAction->SetIssuer(PlayerManager::sm_singleton.GetPlayerFromID(iIssuer));
        pAction->SetExecuteTick(static_cast<int32_t>(iStart + i * 100));
        ActionManager::Instance().AddAction(pAction);
    }
    PlayTo(iStart + REPLAY_TICKS);
    // Taken at the tick where play stopped, which is also the end tick written to the replay.
    iHash = StateHash();
    return ReplayManager::Instance().WriteReplay(sPath.c_str(), "castle", static_cast<int32_t>(iStart),
                                                 static_cast<int32_t>(clock.GetCurrentTick()));
}

void BM_ReplayVerified(benchmark::State& state)
{
    const std::string sPath = (BenchFolder::Path() / "game.replay").string();
    uint32_t iRecorded = 0;
    if (!RecordGame(sPath, iRecorded))
    {
        state.SkipWithError("the game could not be recorded");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        // Commands left from the recording or the previous playback must go, or they would run
        // beside those of the replay.
        ActionManager::Instance().ClearLists();
        if (!NewGame())
        {
            state.SkipWithError("no game");
            return;
        }
        // The same grants as in the recording, since the hash can only match if both games start
        // with the same resources.
        Grant(1);
        Grant(2);
        state.ResumeTiming();
        if (!ReplayManager::Instance().LoadReplay(sPath.c_str()))
        {
            state.SkipWithError("the replay could not be loaded");
            return;
        }
        // This target lies far past the recorded 24,000 ticks; the playback is expected to end
        // earlier, by the clock halting.
        PlayTo(REPLAY_TICKS * 2);
        // The hash is computed inside the timing, as is the loading of the replay, so both count
        // towards the ticks per second.
        if (StateHash() != iRecorded)
        {
            state.SkipWithError("the replay ended with another state hash");
            return;
        }
        // PlayTo returns at once while the clock is halted, so the halt is lifted before the next
        // iteration.
        Nimbral::SimulationManager::Instance().SetHalted(false);
    }
    // The library divides this total by the measured time: three playbacks in 2 seconds would give
    // 72,000 / 2 = 36,000 ticks per second.
    state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(REPLAY_TICKS) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayVerified)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
