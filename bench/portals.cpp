// Portal tests in one tick: 2,000 units each take a step and test it against every one of 20
// portals, as a unit does whenever its position changes. Doors stand across the units' way, so
// some steps pass through one and the unit is put at its exit; the rest cost the plane test
// alone. Aim: well under a millisecond per tick.

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "scenario/Portal.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <vector>

using namespace TorvaneBase;

namespace
{
constexpr int UNIT_COUNT = 2000;
constexpr int PORTAL_COUNT = 20;
// The field the units walk over along x, and the step each takes per tick.
constexpr float FIELD_LENGTH = 20000.0f;
constexpr float STEP = 12.0f;

void BM_PortalTestsOneTick(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    tinyxml2::XMLDocument doc;
    doc.Parse(R"(<walker name="Walker"/>)");
    VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
    spDefinition->LoadFromXML(doc.RootElement());
    GameEntityManager::sm_singleton.AddDefinition(spDefinition);
    Nimbral::ScopedSimulationTick tick;

    // Doors 400 wide and 300 high across the x axis, one every 1000 units, each leading 200 on.
    std::vector<VSmartPtr<Portal>> portals;
    for (int i = 0; i < PORTAL_COUNT; ++i)
    {
        VSmartPtr<Portal> portal = new Portal();
        portal->SetPosition(VisVector_cl(500.0f + 1000.0f * static_cast<float>(i), 0.0f, 0.0f));
        portal->SetCorners(VisVector_cl(0, -200, 0), VisVector_cl(0, 200, 0), VisVector_cl(0, 200, 300),
                           VisVector_cl(0, -200, 300));
        portal->SetDestination(VisVector_cl(200.0f, 0.0f, 0.0f));
        portals.push_back(portal);
    }
    // Units spread over the field, a third of them on the doors' line.
    std::vector<GameEntity*> units;
    for (int i = 0; i < UNIT_COUNT; ++i)
    {
        const VisVector_cl at(static_cast<float>((i * 7919) % 20000), static_cast<float>((i % 3) * 600),
                              50.0f);
        GameEntity* unit = GameEntityManager::sm_singleton.Create("Walker", at, VisVector_cl());
        unit->AddToWorld(nullptr);
        units.push_back(unit);
    }
    int64_t iMoves = 0;
    for (auto _ : state)
    {
        for (GameEntity* unit : units)
        {
            const VisVector_cl previous = unit->GetPosition();
            VisVector_cl current = previous + VisVector_cl(STEP, 0.0f, 0.0f);
            if (current.x >= FIELD_LENGTH)
            {
                current.x -= FIELD_LENGTH;
                unit->SetPosition(current);
                continue;
            }
            unit->SetPosition(current);
            for (Portal* portal : Portal::GetPortals())
                portal->TestCrossing(unit, current, previous);
            iMoves += unit->GetPosition() != current;
        }
    }
    state.counters["moves/tick"] =
        benchmark::Counter(static_cast<double>(iMoves) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * UNIT_COUNT * PORTAL_COUNT);
    portals.clear();
    Nimbral::EntityManager::Instance().Reset();
    GameEntityManager::sm_singleton.Clear();
    Nimbral::GUIDManager::Instance().Reset();
}
BENCHMARK(BM_PortalTestsOneTick)->Unit(benchmark::kMicrosecond);
} // namespace
