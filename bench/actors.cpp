// Units at work: 1,000 units on a 51,200-unit map among 400 buildings, each with three chores
// (its bottom script chore, a go-to order and the path-following chore it pushed), walking long
// paths. The paths are found on the first tick, outside the measurement; each measured tick then
// runs every unit's chores (advance, place, turn), turning, ground snap and visibility.

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/GotoPositionChore.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

using namespace TorvaneBase;

namespace
{
// All state sits in process-wide managers: SetUp fills them from files it has just written, and
// gives the path finder, the terrain and the quad tree the same square bounds.
// BM_UnitsWalkingPaths then adds the buildings as obstacles, creates the units with their orders,
// and plays one tick before the timed loop, where one iteration is one tick. At the end the
// entities go first, then the quad tree and the path mesh.
constexpr int32_t MAP = 51200;
constexpr int UNITS = 1000;
constexpr int BUILDINGS = 400;

// Parent folders are made first because ofstream does not create them. The stream is a temporary,
// so the file is flushed and closed by the time the function returns.
void WriteFile(const std::filesystem::path& path, const char* szText)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << szText;
}

// The files are written before the data directory is set, and that before LoadDefinitions, which
// is given a path relative to it.
void SetUp()
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::filesystem::path dir = BenchFolder::Path() / "data";
    WriteFile(dir / "scripts/unit.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
    WriteFile(dir / "definitions/units.xml", R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/unit.lua"/></unit>
</definitions>)");
    Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    // The path finder outlives one run of the benchmark, so a repetition finds it initialised and
    // only loads a mesh again.
    if (!finder.IsInitialized())
        finder.Init();
    finder.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(float(MAP), float(MAP)));
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(float(MAP), float(MAP)));
    GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, float(MAP), float(MAP));
    Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
}

void BM_UnitsWalkingPaths(benchmark::State& state)
{
    SetUp();
    std::mt19937 rng(7);
    // With a building's half side of 200, corners stay between 1,800 and 49,400, inside the map.
    std::uniform_int_distribution<int32_t> pos(2000, MAP - 2000);
    for (int i = 0; i < BUILDINGS; ++i)
    {
        const int32_t x = pos(rng), y = pos(rng), h = 200;
        // A square 400 units wide, its corners in ring order: a centre of (2000, 2000) gives
        // (1800, 1800), (1800, 2200), (2200, 2200), (2200, 1800).
        const IntegerPoint2D square[] = {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
        PathFindingManager::sm_singleton.AddObstacle(square, 4);
    }
    std::vector<Actor*> units;
    {
        // The scope closes before RunTick is called below, so the set-up tick and a played tick do
        // not nest.
        Nimbral::ScopedSimulationTick tick;
        for (int i = 0; i < UNITS; ++i)
        {
            auto* actor = static_cast<Actor*>(GameEntityManager::sm_singleton.Create(
                "Walker", VisVector_cl(float(pos(rng)), float(pos(rng)), 0.0f), VisVector_cl()));
            actor->SetMesh(new VDynamicMesh());
            actor->AddGait(0, 4.0f, false, false, -1);
            actor->AddToWorld(nullptr);
            // Far enough to walk for the whole measurement.
            const VisVector_cl from = actor->GetLockstepPosition();
            // Each unit heads 15,000 units along x towards the other half, so the goal stays on
            // the map: 10,000 goes to 25,000 and 40,000 also to 25,000.
            const VisVector_cl to(from.x < MAP / 2 ? from.x + 15000.0f : from.x - 15000.0f, from.y, 0.0f);
            actor->GetChoreStack()->Push(new GotoPositionChore(to, 0, true, 0.0001f), Chore::PHASE_KEEP,
                                         Chore::DEFAULT_FLAGS);
            units.push_back(actor);
        }
    }
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    simulation.RunTick(); // the paths are found here
    int walking = 0;
    // Counted after the first tick, when the path-following chore has been pushed; a unit without
    // all three chores lowers the reported figure.
    for (const Actor* actor : units)
        walking += actor->GetChoreStack()->GetCount() == 3 ? 1 : 0;
    double worst = 0.0, total = 0.0;
    int ticks = 0;
    for (auto _ : state)
    {
        // Each tick is also timed by hand, because the library reports an average and the longest
        // tick would be lost in it.
        const auto start = std::chrono::steady_clock::now();
        simulation.RunTick();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        total += ms;
        ++ticks;
    }
    state.counters["walking_units"] = walking;
    state.counters["ms_per_tick"] = ticks ? total / ticks : 0.0;
    state.counters["worst_tick_ms"] = worst;
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().Reset();
    }
    GameEntityManager::sm_singleton.FreeQuadTree();
    PathFindingManager::sm_singleton.UnloadMesh();
}
// The fixed count keeps the library from calling the function again with growing iteration counts,
// which would repeat the whole set-up.
BENCHMARK(BM_UnitsWalkingPaths)->Iterations(400)->Unit(benchmark::kMillisecond);
} // namespace
