// Clans, formations and siege searches on a 256 x 256-cell map (cells of 100 units, a flat
// walking mesh over it): the defender's castle, a ring of 320 wall pieces of radius 40 round the
// estate's root in the map's middle, and the attacker's 1,000 walkers in 20 clans of 50 north
// of it. Figures:
//   - ClanUpdates: one tick of the attacker's estates (its 20 clans and their clusters);
//   - FormationSetUp: 200 members asked to one place and the path finder's update that makes
//     their formation order (leading path, slots, placement);
//   - FormationMoving: one tick of that order with its 200 members walking;
//   - each siege search from the attacker's side of the castle on the full map.
// The wall-target flood starts 52 cells north of the castle, so it handles its full 10,002 cells
// before the wall; every walker answers "IsInRange" true and every wall offers a melee slot, so each search
// runs its whole course (the searches ending early at their first hit are the cheaper case).

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/Clan.h"
#include "actors/SiegeTargetSearch.h"
#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/ProximityLayer.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The ring's walls run from cell 88 to cell 168 on both axes (128 - 40 to 128 + 40). WALKERS must
// stay a multiple of CLANS, as the clan index is found by dividing by WALKERS / CLANS, here 50.
constexpr int MAP = 256;
constexpr int ROOT = 128;
constexpr int RING = 40;
constexpr int WALKERS = 1000;
constexpr int CLANS = 20;
constexpr int FORMATION = 200;

// What the benchmarks share once World() has filled it. The pointers are plain ones to objects
// made through the managers, and nothing here deletes them. The order of m_Walkers matters: the
// formation takes the first 200 and Besieger() picks one by index.
struct World_s
{
    Player* m_pAttacker = nullptr;
    Estate* m_pCastle = nullptr;
    Estate* m_pCamp = nullptr;
    std::vector<Actor*> m_Walkers;
    bool m_bReady = false;
};

Location Cell(int x, int y)
{
    return Location(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// The centre of a cell: cell 128 gives 128 * 100 + 50 = 12850.
VisVector_cl Mid(int x, int y)
{
    return VisVector_cl(static_cast<float>(x * 100 + 50), static_cast<float>(y * 100 + 50), 0.0f);
}

void Write(const std::string& sName, const std::string& sText)
{
    const std::filesystem::path path = BenchFolder::Path() / sName;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << sText;
}

// Builds the map on the first call and returns the same one afterwards, so all benchmarks of the
// file work on one world and see what earlier ones left in it. The script and definition files are
// written first, then the managers load them, then the grid, players, walls and walkers are made,
// each step using the ones before.
World_s& World()
{
    static World_s world;
    if (world.m_bReady)
        return world;
    world.m_bReady = true;
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    // The script answers (12850, 12850, 0), the centre of cell (128, 128), which is also the
    // centre of the wall ring. Both come from ROOT, so they move together.
    Write("scripts/estate/estate.lua", "function GetRootPosition(self) return Vector3(" +
                                           std::to_string(ROOT * 100 + 50) + ", " +
                                           std::to_string(ROOT * 100 + 50) + ", 0) end\n");
    // Answers true to "IsInRange" alone; for any other name the function returns nothing.
    Write("scripts/walker.lua",
          "function DoChore(self, chore, id, phase) return 0 end\n"
          "function DoFunction(self, name) if name == 'IsInRange' then return true end end\n");
    Write("scripts/wall.lua", "function DoFunction(self, name)\n"
                              "  if name == 'IsAttackable' or name == 'GetMeleeSlot' then return 1 end\n"
                              "end\n");
    Write("scripts/clan.lua", "function OnUpdate(self) end\n");
    Write("definitions/units.xml", R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit></definitions>)");
    Write("definitions/walls.xml", R"(<definitions type="GenericEntityDefinition">
  <wall name="Wall" groups="Wall"><scripting path="scripts/wall.lua"/></wall></definitions>)");
    Write("models/unit.tmesh", "tmesh 1\nbone root -1\nsurface body\n");
    Write("anims/unit.tanim", "tanim 1\nsequence Idle skeletal 2.0\nsequence Walk skeletal 1.0\n");
    Write("definitions/models.xml", R"(<models name="units">
        <model name="soldier"><lod path="models/unit.tmesh"/><animation name="units.*"/></model></models>)");
    Write("definitions/animations.xml", R"(<animations name="units">
        <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="walk" sequence="Walk" file="anims/unit.tanim"/></animations>)");
    // Has to come before the loads below, which name their files relative to this folder.
    Nimbral::FileManager::Instance().SetDataDirectory(BenchFolder::Path().string());
    LuaFuncs::Init();
    ModelManager::Instance().JoinCallbacks();
    PoseManager::Instance().Init();
    ModelManager::Instance().LoadDefinitions();
    AnimationManager::sm_singleton.LoadDefinitions();
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");

    // 256 cells of 100 units make 25,600. The grid, the terrain bounds and the walking mesh all
    // take this one extent, so that they cover the same square.
    const float fExtent = 100.0f * MAP;
    Location::SetSize(100.0f, fExtent);
    TerrainManager::sm_singleton.CreateLayers();
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(fExtent, fExtent));
    PathFindingManager::sm_singleton.Init();
    PathFindingManager::sm_singleton.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(fExtent, fExtent));
    Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);

    Player* defender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef());
    world.m_pAttacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef());
    world.m_pCastle = EstateManager::sm_instance.CreateEstate();
    world.m_pCamp = EstateManager::sm_instance.CreateEstate();
    defender->AddEstate(world.m_pCastle);
    world.m_pAttacker->AddEstate(world.m_pCamp);

    // Held until the function returns, so the layer writes and the creation of walls and walkers
    // all happen inside a tick.
    Nimbral::ScopedSimulationTick tick;
    TerrainManager& terrain = TerrainManager::sm_singleton;
    for (int y = 0; y < MAP; ++y)
        for (int x = 0; x < MAP; ++x)
        {
            // Far from any channel (six steps or more) everywhere: firing positions need that.
            terrain.GetChannelLayer()->Set(Cell(x, y), 6, false, true);
            // Rows below 172 (128 + 40 + 4) are the castle's, the rest the camp's. The castle's
            // land thus reaches three rows past its northern wall at row 168, and the walkers,
            // from row 176 on, start on their own.
            terrain.GetEstateLayer()->Set(
                Cell(x, y), y < ROOT + RING + 4 ? world.m_pCastle->GetID() : world.m_pCamp->GetID(), false,
                true);
        }
    for (int y = ROOT - RING; y <= ROOT + RING; ++y)
        for (int x = ROOT - RING; x <= ROOT + RING; ++x)
        {
            // Keeps the cells whose larger axis distance from the root is exactly 40, a square
            // outline: (88, 100) has distances 40 and 28 and gets a wall, (100, 100) has 28 and 28
            // and does not. That leaves 81 * 81 - 79 * 79 = 320 cells.
            if (std::max(std::abs(x - ROOT), std::abs(y - ROOT)) != RING)
                continue;
            GameEntity* wall = GameEntityManager::sm_singleton.Create("Wall", Mid(x, y), VisVector_cl());
            wall->AddToWorld(world.m_pCastle);
            // Enters the wall in the grid by hand, under the same cell as its position, so that a
            // lookup by cell leads to the entity.
            terrain.GetEntityLayer()->Set(Cell(x, y), static_cast<int64_t>(wall->GetUniqueID()), false, true);
            terrain.GetContextLayer()->Set(Cell(x, y), 0x1, false, true);
        }
    // Made once the whole ring stands and is entered in the layers.
    world.m_pCastle->CreateProximityLayer();

    std::vector<Clan*> clans;
    for (int i = 0; i < CLANS; ++i)
        clans.push_back(world.m_pCamp->CreateClan("scripts/clan.lua"));
    // Looked up by name, so the animation definitions must be loaded by now.
    const int32_t walk = static_cast<int32_t>(AnimationManager::sm_singleton.GetDefinitionID("units.walk"));
    for (int i = 0; i < WALKERS; ++i)
    {
        // 50 rows of 20 north of the castle, 3 cells apart: each clan a block of 50.
        const int x = 98 + (i % 20) * 3;
        // Columns run from 98 to 155 and rows from 176 to 225. Walker 210 has 210 % 20 = 10 and
        // 210 / 20 = 10, hence cell (128, 186).
        const int y = 176 + (i / 20) * 1;
        // The cast is unchecked and holds because "Walker" comes from a definitions file of type
        // ActorDefinition.
        auto* actor =
            static_cast<Actor*>(GameEntityManager::sm_singleton.Create("Walker", Mid(x, y), VisVector_cl()));
        actor->SetModel(ModelManager::Instance().GetDefinitionID("units.soldier"));
        actor->AddGait(walk, 4.0f, false, false, -1);
        // Index 0 is the gait added on the line before, the only one a walker is given here.
        actor->SetGait(0, true);
        actor->AddToWorld(world.m_pCamp);
        actor->SetStatic(false);
        world.m_Walkers.push_back(actor);
        // Walkers 0 to 49 go to clan 0, 50 to 99 to clan 1, and so on up to clan 19.
        clans[static_cast<size_t>(i / (WALKERS / CLANS))]->Add(actor);
    }
    return world;
}

void BM_ClanUpdates(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    // Starts from the current tick, so a repeated run goes on counting instead of returning to
    // ticks already used.
    uint32_t iTick = simulation.GetCurrentTick();
    for (auto _ : state)
    {
        // Each iteration moves to a new tick before opening the scope, so that no two updates fall
        // on the same tick number.
        simulation.SetCurrentTick(++iTick);
        Nimbral::ScopedSimulationTick tick;
        world.m_pAttacker->UpdateEstates();
    }
    // Counted after the loop, outside the timing, to show how many clusters the updates had to
    // deal with.
    uint32_t clusters = 0;
    for (uint32_t i = 0; i < world.m_pCamp->GetClanCount(); ++i)
        clusters += world.m_pCamp->GetClanByIndex(i)->GetClusterCount();
    state.counters["clusters"] = clusters;
}
BENCHMARK(BM_ClanUpdates)->Unit(benchmark::kMillisecond);

// The first 200 walkers asked to a point west of the castle, then the update that makes their
// order; the order is dropped before the next round.
void AskFormation(World_s& world)
{
    // All 200 name the same target, cell (40, 128), which lies 48 cells west of the western wall.
    // The requests only ask; the order is made by the path finder's next Update(), which the
    // callers run inside a tick.
    for (int i = 0; i < FORMATION; ++i)
        PathFindingManager::sm_singleton.RequestFormationPosition(world.m_Walkers[static_cast<size_t>(i)],
                                                                  Mid(40, 128), 180.0f, 0, false, false);
}

// Resets the path finder first, then clears the chore stacks of the same 200 walkers, so the next
// request starts without an order or chores from the last. It does not put the walkers back where
// they stood before.
void DropFormation(World_s& world)
{
    Nimbral::ScopedSimulationTick tick;
    PathFindingManager::sm_singleton.Reset();
    for (int i = 0; i < FORMATION; ++i)
        world.m_Walkers[static_cast<size_t>(i)]->GetChoreStack()->Clear();
}

void BM_FormationSetUp(benchmark::State& state)
{
    World_s& world = World();
    for (auto _ : state)
    {
        // The asking is part of the measured time; only the clean-up further down is not.
        AskFormation(world);
        {
            // The inner block ends this tick before DropFormation() opens its own.
            Nimbral::ScopedSimulationTick tick;
            PathFindingManager::sm_singleton.Update();
        }
        // Keeps the clean-up out of the figure. The orders are counted before the drop, since the
        // path finder's reset would leave none to count.
        state.PauseTiming();
        state.counters["orders"] =
            static_cast<double>(PathFindingManager::sm_singleton.GetActiveOrders().size());
        DropFormation(world);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FormationSetUp)->Unit(benchmark::kMillisecond);

void BM_FormationMoving(benchmark::State& state)
{
    World_s& world = World();
    // The order is made once, before the loop, so that set-up costs stay out of the figure and the
    // iterations follow the same order along its way.
    AskFormation(world);
    {
        Nimbral::ScopedSimulationTick tick;
        PathFindingManager::sm_singleton.Update();
    }
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    for (auto _ : state)
    {
        // The simulation runs its tick first, and the path finder is then given the tick number as
        // it stands after that.
        simulation.RunTick();
        Nimbral::ScopedSimulationTick tick;
        PathFindingManager::sm_singleton.Tick(simulation.GetCurrentTick());
    }
    state.counters["orders"] = static_cast<double>(PathFindingManager::sm_singleton.GetActiveOrders().size());
    DropFormation(world);
}
BENCHMARK(BM_FormationMoving)->Unit(benchmark::kMillisecond);

// A walker of the clans that stay, 18 cells north of the castle's northern wall, at its middle.
Actor* Besieger(World_s& world)
{
    // Walker 210 stands at cell (128, 186), 18 rows from the wall at row 168. It belongs to clan 4
    // (210 / 50), while the formation uses walkers 0 to 199, clans 0 to 3, so the formation
    // benchmarks never give it an order. An index below 200 would lose that.
    return world.m_Walkers[210];
}

// Like the searches below, it repeats one query with fixed arguments and keeps the last result.
// The counter is 1 if that result is a cell on the map, which tells a search that succeeded from
// one that gave up.
void BM_FindWallTarget(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    Location found;
    for (auto _ : state)
        found = SiegeTargetSearch::FindWallTarget(Cell(ROOT, 220), world.m_pCastle);
    state.counters["found"] = found.IsValidMapLocation() ? 1 : 0;
}
BENCHMARK(BM_FindWallTarget)->Unit(benchmark::kMillisecond);

void BM_FindMeleeWallTarget(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    GameEntity* found = nullptr;
    // Names the wall cell (128, 168), the middle of the northern side, straight south of the
    // besieger.
    for (auto _ : state)
        found =
            SiegeTargetSearch::FindMeleeWallTarget(Besieger(world), world.m_pCastle, Cell(ROOT, ROOT + RING));
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_FindMeleeWallTarget)->Unit(benchmark::kMillisecond);

void BM_FindStaticWallTarget(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    GameEntity* found = nullptr;
    // Takes no cell, only the besieger and the castle.
    for (auto _ : state)
        found = SiegeTargetSearch::FindStaticWallTarget(Besieger(world), world.m_pCastle);
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_FindStaticWallTarget)->Unit(benchmark::kMillisecond);

void BM_FindAttackPoint(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    Location found;
    // The two cells are the middle of the northern wall, (128, 168), and a point 32 rows north of
    // it, among the walkers' rows.
    for (auto _ : state)
        found = SiegeTargetSearch::FindAttackPoint(Cell(ROOT, ROOT + RING), Cell(ROOT, 200), world.m_pCastle,
                                                   Besieger(world));
    state.counters["found"] = found.IsValidMapLocation() ? 1 : 0;
}
BENCHMARK(BM_FindAttackPoint)->Unit(benchmark::kMillisecond);

void BM_FindInitialLadderLocation(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    Location found;
    // The first cell, (128, 178), is 10 rows north of the wall cell and so on the camp's land,
    // which begins at row 172.
    for (auto _ : state)
        found = SiegeTargetSearch::FindInitialLadderLocation(
            Cell(ROOT, ROOT + RING + 10), Cell(ROOT, ROOT + RING), world.m_pCastle, Besieger(world));
    state.counters["found"] = found.IsValidMapLocation() ? 1 : 0;
}
BENCHMARK(BM_FindInitialLadderLocation)->Unit(benchmark::kMillisecond);

void BM_StartAttackingCastle(benchmark::State& state)
{
    World_s& world = World();
    Nimbral::ScopedSimulationTick tick;
    Location found;
    // Cell (128, 230) lies north of the walkers' last row, 225, and (128, 176) is 8 rows from the
    // wall, level with their first row. The other two locations are passed as INVALID, so the call
    // gets no cell for them.
    for (auto _ : state)
        found = SiegeTargetSearch::StartAttackingCastle(Besieger(world), 0, Location::INVALID,
                                                        Cell(ROOT, 230), Cell(ROOT, ROOT + RING + 8),
                                                        Location::INVALID, false, false, world.m_pCastle);
    state.counters["found"] = found.IsValidMapLocation() ? 1 : 0;
}
BENCHMARK(BM_StartAttackingCastle)->Unit(benchmark::kMillisecond);
} // namespace
