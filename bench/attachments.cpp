// What a definition makes for its entities: 1,000 buildings, each with a light, a cone, a
// decoration point, a portal, a footprint and a collision plane, made from their definition.
// The figure is of ApplyDefinitionAttachments run again on live buildings (every list but the
// footprints appends), so the holders grow across iterations as they would on a re-application.

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/GenericEntityDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "terrain/DecorationManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <vector>

using namespace TorvaneBase;

namespace
{
// A definition is parsed from KEEP, registered, and used to create the buildings, all before
// timing starts. The timed loop then calls ApplyDefinitionAttachments on each building through
// plain pointers, which are used no more once the entity manager is reset. One tick scope spans
// creation, measurement and teardown.
constexpr int BUILDING_COUNT = 1000;

// The root's name attribute is the name Create is given below, so the two have to change together.
const char* const KEEP = R"(<keep name="Keep">
  <light name="lamp" type="Point" lens_flare="false"><position x="0" y="0" z="100"/>
    <rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/>
    <color a="255" r="200" g="100" b="50"/><projection angle="30" texture="p.dds"/>
    <corona enabled="true" texture="c.dds" scale="2" mode="Distance"/><shadows world="true" object="false"/>
    <attenuation radius="500" intensity="1.5" intensity_multiplier="2" texture="a.dds"/></light>
  <volumetriccone density="0.5" length="300" start_size="10" start_distance="5"><position x="0" y="0" z="50"/>
    <rotation m11="1" m12="0" m13="0" m21="0" m22="1" m23="0" m31="0" m32="0" m33="1"/><angle x="90" y="40"/></volumetriccone>
  <decorationpoint><position x="0" y="50" z="0"/><decoration_style name="banner" entity="Flag"/></decorationpoint>
  <portal><target x="9" y="9" z="0"/><points><point x="0" y="0" z="0"/><point x="1" y="0" z="0"/>
    <point x="1" y="1" z="0"/><point x="0" y="1" z="0"/></points></portal>
  <footprint><min x="-50" y="-50" z="0"/><max x="50" y="50" z="10"/></footprint>
  <collisionplane><min x="-5" y="-5" z="0"/><max x="5" y="5" z="1"/></collisionplane>
</keep>)";

void BM_ApplyDefinitionAttachments(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    // The document stays in scope while LoadFromXML walks its root element, which tinyxml2 owns.
    tinyxml2::XMLDocument doc;
    doc.Parse(KEEP);
    VSmartPtr<GameEntityDefinition> spDefinition = new GenericEntityDefinition();
    spDefinition->LoadFromXML(doc.RootElement());
    GameEntityManager::sm_singleton.AddDefinition(spDefinition);
    Nimbral::ScopedSimulationTick tick;
    std::vector<GameEntity*> buildings;
    // Buildings stand in rows of 40, 300 units apart: number 999 is in column 39 and row 24, at
    // (11700, 7200). Footprints are 100 units wide, so neighbours do not overlap.
    for (int i = 0; i < BUILDING_COUNT; ++i)
        buildings.push_back(GameEntityManager::sm_singleton.Create(
            "Keep",
            VisVector_cl(static_cast<float>(i % 40) * 300.0f, static_cast<float>(i / 40) * 300.0f, 0.0f),
            VisVector_cl()));
    for (auto _ : state)
        for (GameEntity* pBuilding : buildings)
            pBuilding->ApplyDefinitionAttachments();
    // Five iterations over 1,000 buildings count as 5,000 items, one per call.
    state.SetItemsProcessed(state.iterations() * BUILDING_COUNT);
    // Entities go before the definitions they were made from, then the decorations, and the GUID
    // manager is reset last.
    Nimbral::EntityManager::Instance().Reset();
    GameEntityManager::sm_singleton.Clear();
    DecorationManager::sm_singleton.DeInit();
    Nimbral::GUIDManager::Instance().Reset();
}
// The count is fixed because the lists grow with each pass: were the library to choose it, the
// mean would depend on how many passes it chose.
BENCHMARK(BM_ApplyDefinitionAttachments)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
