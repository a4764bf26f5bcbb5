// Estate figures: the outlines and triangles of 16 estates on a 256 x 256 estate layer with
// ragged borders, and one job-board tick over 500 available workers whose head request waits
// for a worker close enough (the whole set is scanned, nothing is changed).

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/SimulationManager.h"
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

void BM_JobBoardTick500Workers(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    tinyxml2::XMLDocument doc;
    doc.Parse(R"(<peasant name="Peasant"/>)");
    VSmartPtr<GameEntityDefinition> definition = new GenericEntityDefinition();
    definition->LoadFromXML(doc.RootElement());
    GameEntityManager::sm_singleton.AddDefinition(definition);
    Nimbral::ScopedSimulationTick tick;
    Nimbral::MTRandGenerator random("workers", 9);
    GameEntityBlackboard board;
    for (int i = 0; i < WORKERS; ++i)
    {
        const VisVector_cl position(random.GetRandomFloat(0.0f, 25600.0f),
                                    random.GetRandomFloat(0.0f, 25600.0f), 0.0f);
        GameEntity* worker = GameEntityManager::sm_singleton.Create("Peasant", position, VisVector_cl());
        worker->AddToWorld(nullptr);
        board.MakeAvailable(worker);
    }
    GameEntity* far =
        GameEntityManager::sm_singleton.Create("Peasant", VisVector_cl(-90000.0f, 0, 0), VisVector_cl());
    board.AddRequest("Peasant", 1, far);
    for (auto _ : state)
    {
        board.Update();
        benchmark::DoNotOptimize(board.GetRequests().size());
    }
}
} // namespace

BENCHMARK(BM_OutlinesOf16Estates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobBoardTick500Workers)->Unit(benchmark::kMicrosecond);
