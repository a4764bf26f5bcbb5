// Entity query figures on a 256 x 256 map (51,200 units wide) holding 10,000 entities: the
// closest entity within 3,000 units through the quadtree, the evaluation of a cached condition,
// and one simulation tick of 2,000 scanner components.

#include "entities/Condition.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "entities/Scan.h"
#include "entities/ScannerComponent.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/MTRandGenerator.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <vector>

using namespace TorvaneBase;

namespace
{
constexpr int ENTITY_COUNT = 10000;
// Scanners sit on every fifth hut, so 2,000 of them reach index 1999 * 5 = 9995; SCANNER_COUNT * 5
// must not exceed ENTITY_COUNT.
constexpr int SCANNER_COUNT = 2000;
constexpr float WORLD_WIDTH = 51200.0f;

// 10,000 huts spread over the map by a fixed generator, each in the quadtree.
std::vector<GameEntity*>& World()
{
    // The lambda runs once, on the first call, and all benchmarks here share its huts. A benchmark
    // that changes them has to undo the change before it returns.
    static std::vector<GameEntity*> s_entities = []
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        tinyxml2::XMLDocument doc;
        doc.Parse(R"(<hut name="Hut"><placement type="2"/></hut>)");
        VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
        spDefinition->LoadFromXML(doc.RootElement());
        // The spatial query and the scan's group filter both ask for this name.
        spDefinition->GetGroups().insert("Hut");
        GameEntityManager::sm_singleton.AddDefinition(spDefinition);
        // The tree has to cover the whole map before the first hut is added to the world, as the
        // huts are expected to be in it.
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, WORLD_WIDTH, WORLD_WIDTH);
        Nimbral::ScopedSimulationTick tick;
        // A fixed seed gives the same placement on every run, which keeps the figures comparable.
        Nimbral::MTRandGenerator random("placement", 17);
        std::vector<GameEntity*> entities;
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            const VisVector_cl position(random.GetRandomFloat(0.0f, WORLD_WIDTH),
                                        random.GetRandomFloat(0.0f, WORLD_WIDTH), 0.0f);
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Hut", position, VisVector_cl());
            pEntity->AddToWorld(nullptr);
            entities.push_back(pEntity);
        }
        return entities;
    }();
    return s_entities;
}

void BM_ClosestWithin3000(benchmark::State& state)
{
    // Called only for its effect: the huts must exist before the first query.
    World();
    Nimbral::ScopedSimulationTick tick;
    // The query points are drawn before the timing starts, so the random generator costs the loop
    // nothing.
    Nimbral::MTRandGenerator random("points", 5);
    std::vector<VisVector_cl> points;
    for (int i = 0; i < 1024; ++i)
        points.emplace_back(random.GetRandomFloat(0.0f, WORLD_WIDTH),
                            random.GetRandomFloat(0.0f, WORLD_WIDTH), 0.0f);
    // Reused by every query: clear() keeps the capacity, so the vector need not grow inside the
    // timing. At this density about 108 huts lie within 3,000 units of a point far from the edges,
    // well under 512.
    std::vector<GameEntity*> out;
    out.reserve(512);
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        SpatialTestInfo info;
        // The mask wraps the index because 1024 is a power of two: query 1024 uses point 0 again.
        info.m_vPoint = points[i++ & 1023];
        info.SetMaxRange(3000.0f);
        GameEntityTest test;
        out.clear();
        GameEntity* pClosest = GameEntityManager::sm_singleton.GetEntitiesSpatial(out, "Hut", info, test,
                                                                                  GameEntityManager::CLOSEST);
        // Keeps the compiler from dropping the result as unused.
        benchmark::DoNotOptimize(pClosest);
        found += static_cast<int64_t>(out.size());
    }
    state.counters["found per query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ClosestWithin3000)->Unit(benchmark::kMicrosecond);

void BM_EvaluateCachedCondition(benchmark::State& state)
{
    GameEntity* pEntity = World()[0];
    // The condition is built from its text once and the property list fetched once, both outside
    // the loop, so only Evaluate is timed.
    VSmartPtr<Condition> spCondition = new Condition("(m_fHealth>50&&m_iEstateID<3||m_fMaxHealth==100)");
    const Nimbral::PropertyListComponent* pProperties = pEntity->GetPropertyList();
    for (auto _ : state)
        benchmark::DoNotOptimize(spCondition->Evaluate(pProperties));
}
BENCHMARK(BM_EvaluateCachedCondition)->Unit(benchmark::kNanosecond);

// Every fifth hut carries a scanner with one scan: huts within 1,500 units, entering and
// leaving, at the given frequency (10 ticks: a quarter second, as the sample game's spearmen;
// 0: every tick, the worst case).
void BM_ScannerTick(benchmark::State& state)
{
    std::vector<GameEntity*>& entities = World();
    const int32_t iFrequency = static_cast<int32_t>(state.range(0));
    for (int i = 0; i < SCANNER_COUNT; ++i)
    {
        // The library may call this function several times, and it runs for two frequencies on the
        // same huts, so old scans are removed first and each scanner holds exactly one.
        ScannerComponent* pScanner = entities[static_cast<size_t>(i) * 5]->GetScanner();
        VSmartPtr<Scan> spScan = new Scan("Neighbours");
        // At this density about 27 huts, the scanner's own included, lie within 1,500 units of a
        // hut far from the edges.
        spScan->SetMaxRange(1500.0f);
        spScan->SetTestTypes(static_cast<int32_t>(Scan::ON_ENTER | Scan::ON_EXIT));
        spScan->AddGroupFilter("Hut", GameEntityManager::ALL);
        pScanner->RemoveAllScans();
        pScanner->AddScan(spScan, iFrequency);
        pScanner->SetScansEnabled(true);
    }
    // The untimed warm-up below runs 22 ticks for frequency 10 and 2 ticks for frequency 0.
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    // Past the first phases, so every entry runs at its own rhythm.
    for (int i = 0; i < 2 * (iFrequency + 1); ++i)
        simulation.RunTick();
    for (auto _ : state)
        simulation.RunTick();
    // The huts outlive this function, so scans left on them would add their cost to whatever runs
    // ticks next.
    for (int i = 0; i < SCANNER_COUNT; ++i)
    {
        ScannerComponent* pScanner = entities[static_cast<size_t>(i) * 5]->GetScanner();
        pScanner->RemoveAllScans();
        pScanner->SetScansEnabled(false);
    }
}
BENCHMARK(BM_ScannerTick)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
