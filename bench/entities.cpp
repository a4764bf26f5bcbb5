// Entity registry figures: making and freeing entities from a definition, and reading a cached
// group expression over many members (unchanged, and after one operand changed).

#include "entities/CompositeEntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <vector>

using namespace TorvaneBase;

namespace
{
// Every benchmark starts with SetUpRegistry and ends with TearDownRegistry, so each begins with an
// empty registry and the one definition. The first makes and removes a full set of entities per
// iteration. The other two share FillGroups, keep the entities alive throughout, and time looking
// up the expression, updating it and walking its members; they differ in whether an operand
// changes before each read.
constexpr int ENTITY_COUNT = 10000;

// The library's classes known to the engine and one plain definition, "Hut".
void SetUpRegistry()
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    // A second call returns here, so the definition is not added twice.
    if (GameEntityManager::sm_singleton.GetDefinition("Hut"))
        return;
    tinyxml2::XMLDocument doc;
    doc.Parse(R"(<hut name="Hut"><placement type="2"/></hut>)");
    VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
    spDefinition->LoadFromXML(doc.RootElement());
    spDefinition->GetGroups().insert("Hut");
    GameEntityManager::sm_singleton.AddDefinition(spDefinition);
}

// Entities are dropped before the definitions they came from, and the GUID manager is reset when
// no entity is left to hold an id.
void TearDownRegistry()
{
    Nimbral::EntityManager::Instance().Reset();
    GameEntityManager::sm_singleton.Clear();
    Nimbral::GUIDManager::Instance().Reset();
}

void BM_CreateAndRemoveEntities(benchmark::State& state)
{
    SetUpRegistry();
    Nimbral::ScopedSimulationTick tick;
    std::vector<GameEntity*> entities;
    // Reserved once, and clear() keeps the capacity, so the vector's own growth stays out of the
    // timing.
    entities.reserve(ENTITY_COUNT);
    for (auto _ : state)
    {
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            // A grid of 100 by 100 with 200 units between neighbours: entity 9,999 stands at
            // (19800, 19800).
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
                "Hut", VisVector_cl(static_cast<float>(i % 100) * 200.0f, static_cast<float>(i / 100) * 200.0f, 0.0f),
                VisVector_cl());
            pEntity->AddToWorld(nullptr);
            entities.push_back(pEntity);
        }
        for (GameEntity* pEntity : entities)
            GameEntityManager::sm_singleton.Remove(pEntity, true, 0, false);
        // Freeing is timed along with removal. The pointers in the vector must not be followed
        // after this, so it is cleared next.
        Vision::FreeRemovedEntities();
        entities.clear();
        // Each iteration then starts numbering from the same state.
        Nimbral::GUIDManager::Instance().Reset();
    }
    state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
    TearDownRegistry();
}
BENCHMARK(BM_CreateAndRemoveEntities)->Unit(benchmark::kMillisecond);

// 10,000 entities in A, every second one in B, every tenth in C; the expression A&B|C.
std::vector<GameEntity*> FillGroups()
{
    SetUpRegistry();
    // The scope ends when the function returns, so the expressions are read outside it.
    Nimbral::ScopedSimulationTick tick;
    std::vector<GameEntity*> entities;
    for (int i = 0; i < ENTITY_COUNT; ++i)
    {
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl());
        pEntity->AddToGroup("A");
        if (i % 2 == 0)
            pEntity->AddToGroup("B");
        // Multiples of ten are even, so C's 1,000 members are all in B too, and the expression
        // yields 5,000 entities.
        if (i % 10 == 0)
            pEntity->AddToGroup("C");
        entities.push_back(pEntity);
    }
    return entities;
}

void BM_CachedGroupExpression(benchmark::State& state)
{
    const std::vector<GameEntity*> entities = FillGroups();
    int64_t iSum = 0;
    for (auto _ : state)
    {
        EntityGroup* pGroup = GameEntityManager::sm_singleton.GetGroup("A&B|C");
        pGroup->Update();
        // Reading every member's id, with the sum kept by DoNotOptimize, stops the compiler from
        // dropping the walk.
        for (const auto& member : pGroup->GetMembers())
            iSum += static_cast<int64_t>(member->GetUniqueID());
    }
    benchmark::DoNotOptimize(iSum);
    state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
    TearDownRegistry();
}
BENCHMARK(BM_CachedGroupExpression)->Unit(benchmark::kMicrosecond);

void BM_GroupExpressionAfterOperandChange(benchmark::State& state)
{
    const std::vector<GameEntity*> entities = FillGroups();
    // The group is looked up once, so toggling does not include a search by name.
    EntityGroup* pC = GameEntityManager::sm_singleton.GetGroup("C");
    // Entity 1 is odd and starts in A alone, so the toggle changes the result: 5,001 members with
    // it in C and 5,000 without.
    GameEntity* pToggled = entities[1];
    int64_t iSum = 0;
    for (auto _ : state)
    {
        // One entity joins or leaves C: the composite rebuilds on the next read.
        if (pToggled->IsInGroup(pC))
            pToggled->RemoveFromGroup(pC);
        else
            pToggled->AddToGroup(pC);
        EntityGroup* pGroup = GameEntityManager::sm_singleton.GetGroup("A&B|C");
        pGroup->Update();
        for (const auto& member : pGroup->GetMembers())
            iSum += static_cast<int64_t>(member->GetUniqueID());
    }
    benchmark::DoNotOptimize(iSum);
    // The rate is per entity created, not per member of the expression.
    state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
    TearDownRegistry();
}
BENCHMARK(BM_GroupExpressionAfterOperandChange)->Unit(benchmark::kMicrosecond);
} // namespace
