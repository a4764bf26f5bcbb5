// Lockstep figures: the state hash peers exchange every turn frame, over 2,000 buildings.

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "network/NetworkPeerSync.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

using namespace TorvaneBase;

namespace
{
constexpr int ENTITY_COUNT = 2000;

void BM_SyncHash(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    tinyxml2::XMLDocument doc;
    doc.Parse(R"(<hut name="Hut"><placement type="2"/></hut>)");
    VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
    spDefinition->LoadFromXML(doc.RootElement());
    spDefinition->GetGroups().insert("Building");
    GameEntityManager::sm_singleton.AddDefinition(spDefinition);
    int iHashed = 0;
    {
        Nimbral::ScopedSimulationTick tick;
        for (int i = 0; i < ENTITY_COUNT; ++i)
        {
            GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
                "Hut",
                VisVector_cl(static_cast<float>(i % 50) * 200.0f, static_cast<float>(i / 50) * 200.0f, 0.0f),
                VisVector_cl());
            pEntity->AddToWorld(nullptr);
            // Plain definitions carry no lockstep transform; units and buildings of a game do.
            if (!pEntity->GetLockstep())
                pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
            pEntity->GetLockstep()->SetEnabled(true);
        }
    }
    for (auto _ : state)
    {
        const std::vector<GameEntity*> entities = NetworkPeerSync::GetSyncEntities(-1, -1);
        iHashed = static_cast<int>(entities.size());
        benchmark::DoNotOptimize(NetworkPeerSync::ComputeEntityHash(entities));
    }
    state.counters["entities"] = iHashed;
    state.counters["nonzero"] =
        NetworkPeerSync::ComputeEntityHash(NetworkPeerSync::GetSyncEntities(-1, -1)) != 0;
    state.SetItemsProcessed(state.iterations() * ENTITY_COUNT);
    Nimbral::EntityManager::Instance().Reset();
    GameEntityManager::sm_singleton.Clear();
    Nimbral::GUIDManager::Instance().Reset();
}
BENCHMARK(BM_SyncHash)->Unit(benchmark::kMicrosecond);
} // namespace
