#pragma once
// The small map the placement tests share: 128 x 128 cells of 200 units over a heightfield
// terrain, the entity quadtree, three players (the local lord, an ally and a rival) and their
// estates painted on the estate layer, one impassable cell and two steps in the ground.
//
//   estate 0  unowned (every cell not painted)
//   estate 1  the lord's primary: cells x 10..59, y 10..79
//   estate 2  the rival's:         cells x 60..79, y 10..79
//   estate 3  the lord's second:   cells x 10..59, y 80..99
//   impassable cells (20, 20) and (70, 20)
//   ground rows y 40..49: 0 west of x = 6000, 100 from there on; rows y 60..69: 0 and 100.5
//
// Definitions: "Hut" and "Market" (footprint 300 x 300 around the origin), "Long" (700 x 300),
// "Fence" (placed continuously: placement type 1), "Plank" (no footprint), "Porch" (a 200 x 200
// footprint 600 ahead of its origin), "Soldier"
// (a unit that can be attacked: no footprint, a 60-unit selection box) and "Deer" (a unit that
// cannot).

#include "actors/Actor.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "grid/ContextLayer.h"
#include "grid/EstateLayer.h"
#include "nimbral/LockstepTransformComponent.h"
#include "placement/BaseBuilder.h"
#include "placement/BuilderManager.h"
#include "placement/PlacementFeedback.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VTerrainManager.h"

#include "../entities/EntityTestSupport.h"
#include "../terrain/TerrainWorld.h"

#include <string>

namespace PlacementTest
{
using namespace TorvaneBase;

inline const char* const BUILDINGS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building">
    <footprint><min x="-150" y="-150" z="0"/><max x="150" y="150" z="50"/></footprint>
  </hut>
  <long name="Long" groups="Building">
    <footprint><min x="-350" y="-150" z="0"/><max x="350" y="150" z="50"/></footprint>
  </long>
  <market name="Market" groups="Building">
    <footprint><min x="-150" y="-150" z="0"/><max x="150" y="150" z="50"/></footprint>
  </market>
  <fence name="Fence" groups="Building"><placement type="1"/>
    <footprint><min x="-50" y="-50" z="0"/><max x="50" y="50" z="50"/></footprint>
  </fence>
  <plank name="Plank"/>
  <porch name="Porch" groups="Building">
    <footprint><position x="600" y="0" z="0"/><min x="-100" y="-100" z="0"/><max x="100" y="100" z="50"/></footprint>
  </porch>
  <yard name="Yard" groups="Building">
    <footprint><min x="-400" y="-400" z="0"/><max x="400" y="400" z="50"/></footprint>
  </yard>
</definitions>)";

inline const char* const UNITS = R"(<definitions type="ActorDefinition">
  <unit name="Soldier" groups="Actor"><scripting path="scripts/soldier.lua"/>
    <selectionboundingbox><min x="-30" y="-30" z="0"/><max x="30" y="30" z="100"/></selectionboundingbox>
  </unit>
  <unit name="Deer" groups="Actor"><scripting path="scripts/deer.lua"/>
    <selectionboundingbox><min x="-30" y="-30" z="0"/><max x="30" y="30" z="100"/></selectionboundingbox>
  </unit>
</definitions>)";

inline float Ground(int x, int y)
{
    if (y >= 40 && y < 50)
        return x >= 30 ? 100.0f : 0.0f;
    if (y >= 60 && y < 70)
        return x >= 30 ? 100.5f : 0.0f;
    return 0.0f;
}

// The world position of a cell's centre.
inline float Centre(int iCell)
{
    return 200.0f * static_cast<float>(iCell) + 100.0f;
}

class MapFixture : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/soldier.lua",
              "function DoChore() return 0 end\n"
              "function DoFunction(self, what) if what == 'IsAttackable' then return 1 end return 0 end\n");
        Write("scripts/deer.lua", "function DoChore() return 0 end\n"
                                  "function DoFunction(self, what) return 0 end\n");
        Write("definitions/buildings.xml", BUILDINGS);
        Write("definitions/units.xml", UNITS);
        GameEntityManager& entities = GameEntityManager::sm_singleton;
        entities.LoadDefinitions("definitions/buildings.xml");
        entities.LoadDefinitions("definitions/units.xml");
        ASSERT_TRUE(TerrainTest::LoadWorld(Ground));
        entities.OnAfterWorldLoaded();

        PlayerManager& players = PlayerManager::sm_singleton;
        m_pLord = players.CreatePlayer("Lord", VColorRef(0, 0, 255));
        m_pAlly = players.CreatePlayer("Ally", VColorRef(0, 255, 0));
        m_pRival = players.CreatePlayer("Rival", VColorRef(255, 0, 0));
        players.SetLocalPlayer(m_pLord);
        Team* pTeam = TeamManager::sm_singleton.CreateTeam("Friends");
        pTeam->AddMember(m_pLord);
        pTeam->AddMember(m_pAlly);

        EstateManager& estates = EstateManager::sm_instance;
        m_pUnowned = estates.CreateEstate();
        m_pPrimary = estates.CreateEstate();
        m_pRivalEstate = estates.CreateEstate();
        m_pSecond = estates.CreateEstate();
        m_pAllyEstate = estates.CreateEstate();
        m_pLord->AddEstate(m_pPrimary);
        m_pLord->AddEstate(m_pSecond);
        m_pLord->SetPrimaryEstate(m_pPrimary);
        m_pRival->AddEstate(m_pRivalEstate);
        m_pAlly->AddEstate(m_pAllyEstate);
        Paint(10, 10, 59, 79, m_pPrimary);
        Paint(60, 10, 79, 79, m_pRivalEstate);
        Paint(10, 80, 59, 99, m_pSecond);
        ContextLayer* pContext = TerrainManager::sm_singleton.GetContextLayer();
        pContext->Set(Location(20, 20), 0x8000, false, false);
        pContext->Set(Location(70, 20), 0x8000, false, false);
        BaseBuilder::ResetStatics();
        PlacementFeedback::Clear();
    }

    void TearDown() override
    {
        BaseBuilder::ResetStatics();
        BuilderManager::SetBuilderLocked(false);
        EntityFixture::TearDown();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().SetTerrain(nullptr);
        EstateManager::sm_instance.Reset();
        TeamManager::sm_singleton.DestroyAllTeams();
        PlayerManager::sm_singleton.Reset();
    }

    static void Paint(int x0, int y0, int x1, int y1, Estate* pEstate)
    {
        EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                pLayer->Set(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), pEstate->GetID(),
                            false, false);
    }

    // An entity held in lockstep at the centre of cell (x, y); in the world (and its estate)
    // when bInWorld.
    GameEntity* Make(const char* szDefinition, float x, float y, bool bInWorld, Estate* pEstate = nullptr,
                     float fYaw = 0.0f)
    {
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0.0f),
                                                                     VisVector_cl(fYaw, 0.0f, 0.0f));
        EXPECT_NE(pEntity, nullptr) << szDefinition;
        if (!pEntity)
            return nullptr;
        auto* pLockstep = new Nimbral::LockstepTransformComponent();
        pEntity->AddComponent(pLockstep);
        pLockstep->SetPosition(VisVector_cl(x, y, 0.0f), false, false);
        pLockstep->SetOrientation(VisVector_cl(fYaw, 0.0f, 0.0f), false, false);
        if (bInWorld)
            pEntity->AddToWorld(pEstate);
        return pEntity;
    }
    GameEntity* MakeAtCell(const char* szDefinition, int x, int y, bool bInWorld, Estate* pEstate = nullptr)
    {
        return Make(szDefinition, Centre(x), Centre(y), bInWorld, pEstate);
    }

    Nimbral::ScopedSimulationTick m_Tick;
    Player* m_pLord = nullptr;
    Player* m_pAlly = nullptr;
    Player* m_pRival = nullptr;
    Estate* m_pUnowned = nullptr;
    Estate* m_pPrimary = nullptr;
    Estate* m_pRivalEstate = nullptr;
    Estate* m_pSecond = nullptr;
    Estate* m_pAllyEstate = nullptr;
};
} // namespace PlacementTest
