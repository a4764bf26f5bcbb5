// Estate figures: the outlines and triangles of 16 estates on a 256 x 256 estate layer with
// ragged borders; one job-board tick over an estate's 500 available workers whose head request
// waits for a worker close enough (the whole set is scanned, nothing is changed); and one tick
// that serves a request, turning the nearest of the 500 into the wanted unit (the worker is then
// listed again, so every iteration assigns from a board of the same size).

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/GameEntityBlackboard.h"
#include "scenario/EstateTriangleSet.h"
#include "scenario/EstateVectorOutline.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <algorithm>
#include <vector>

using namespace TorvaneBase;

namespace
{
constexpr int DIMENSION = 256;
constexpr int WORKERS = 500;

// A 4 x 4 patchwork of 64-cell estates whose borders wander by up to 6 cells.
std::vector<uint8_t> Layer()
{
    Nimbral::MTRandGenerator random("estates", 3);
    std::vector<int> wobbleX(DIMENSION), wobbleY(DIMENSION);
    for (int i = 0; i < DIMENSION; ++i)
    {
        wobbleX[i] = static_cast<int>(random.GetRandomFloat(-6.0f, 6.0f));
        wobbleY[i] = static_cast<int>(random.GetRandomFloat(-6.0f, 6.0f));
    }
    std::vector<uint8_t> cells(DIMENSION * DIMENSION);
    for (int y = 0; y < DIMENSION; ++y)
        for (int x = 0; x < DIMENSION; ++x)
        {
            const int cx = std::clamp((x + wobbleY[y]) / 64, 0, 3);
            const int cy = std::clamp((y + wobbleX[x]) / 64, 0, 3);
            cells[y * DIMENSION + x] = static_cast<uint8_t>(1 + cy * 4 + cx);
        }
    return cells;
}

void BM_OutlinesOf16Estates(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    const std::vector<uint8_t> cells = Layer();
    const auto cellValue = [&cells](int x, int y) -> int64_t { return cells[y * DIMENSION + x]; };
    size_t triangles = 0;
    for (auto _ : state)
    {
        for (int64_t id = 1; id <= 16; ++id)
        {
            const EstateVectorOutline outline(id, DIMENSION, cellValue);
            const EstateTriangleSet set(outline);
            triangles += set.GetTriangles().size();
        }
    }
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kAvgIterations);
}

// An estate with WORKERS peasants listed on its board, spread over a 128 x 128-cell map.
struct JobBoardGame
{
    JobBoardGame()
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        tinyxml2::XMLDocument doc;
        doc.Parse(
            R"(<definitions><peasant name="Peasant"/><soldier name="Soldier"/><hall name="Hall"/></definitions>)");
        for (tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        {
            VSmartPtr<GameEntityDefinition> definition = new GenericEntityDefinition();
            definition->LoadFromXML(e);
            GameEntityManager::sm_singleton.AddDefinition(definition);
        }
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        Nimbral::MTRandGenerator random("workers", 9);
        for (int i = 0; i < WORKERS; ++i)
        {
            const VisVector_cl position(random.GetRandomFloat(0.0f, 25600.0f),
                                        random.GetRandomFloat(0.0f, 25600.0f), 0.0f);
            m_Workers.push_back(Make("Peasant", position));
            Board().MakeAvailable(m_Workers.back());
        }
    }
    GameEntity* Make(const char* szDefinition, const VisVector_cl& position)
    {
        GameEntity* entity = GameEntityManager::sm_singleton.Create(szDefinition, position, VisVector_cl());
        entity->AddToWorld(m_pEstate);
        return entity;
    }
    GameEntityBlackboard& Board() { return m_pEstate->GetJobBoard(); }

    Nimbral::ScopedSimulationTick m_Tick;
    Estate* m_pEstate = nullptr;
    std::vector<GameEntity*> m_Workers;
};

void BM_JobBoardTick500Workers(benchmark::State& state)
{
    JobBoardGame game;
    GameEntity* far = game.Make("Hall", VisVector_cl(-90000.0f, 0, 0));
    game.Board().AddRequest("Peasant", 1, far);
    for (auto _ : state)
    {
        game.Board().Update();
        benchmark::DoNotOptimize(game.Board().GetRequests().size());
    }
}

void BM_JobBoardAssignment500Workers(benchmark::State& state)
{
    JobBoardGame game;
    // The hall stands on a worker each time, so which worker serves is known without a search
    // outside the timed tick.
    GameEntity* hall = game.Make("Hall", VisVector_cl(-90000.0f, 0, 0));
    size_t next = 0;
    int64_t assigned = 0;
    for (auto _ : state)
    {
        GameEntity* worker = game.m_Workers[next];
        next = (next + 1) % game.m_Workers.size();
        hall->SetPosition(worker->GetPosition());
        game.Board().AddRequest("Soldier", 1, hall);
        game.Board().Update();
        assigned += game.Board().GetRequests().empty() ? 1 : 0;
        game.Board().MakeAvailable(worker);
    }
    if (assigned != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("a request was not served");
}
} // namespace

BENCHMARK(BM_OutlinesOf16Estates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobBoardTick500Workers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JobBoardAssignment500Workers)->Unit(benchmark::kMicrosecond);
