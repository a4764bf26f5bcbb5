// Tunnels of entity definitions: a gatehouse whose passage is restricted to its owner lets the
// owner's side through a wall and keeps the other side out, and follows the gatehouse to a new owner.

#include "EntityTestSupport.h"

#include "debug/DebugRenderer.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/IntegerPoint2D.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// Hears every event of the object it listens to, by name.
class EventNames : public VisTypedEngineObject_cl
{
public:
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            m_Names.push_back(reinterpret_cast<const Nimbral::Event*>(iParamA)->GetName());
    }
    std::vector<std::string> m_Names;
};

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <gatehouse name="Gatehouse" groups="Castle, Gate">
    <tunnel name="passage" penalty="10" enabled="true" restricted_to_player="true">
      <point1 x="0" y="-300" z="0"/><point2 x="0" y="300" z="0"/>
    </tunnel>
  </gatehouse>
</definitions>)";

class EntityTunnelTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        PathFindingManager& finder = PathFindingManager::sm_singleton;
        ASSERT_TRUE(finder.Init());
        finder.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        // A curtain wall along y = 10000 with the gatehouse standing in it.
        const IntegerPoint2D wall[] = {{-500, 9900}, {-500, 10100}, {20500, 10100}, {20500, 9900}};
        ASSERT_NE(finder.AddObstacle(wall, 4), nullptr);
        for (const char* szName : {"Defender", "Attacker"})
            PlayerManager::sm_singleton.CreatePlayer(szName, VColorRef());
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
    }
    static bool PathAcross(uint32_t iPlayer)
    {
        VSmartPtr<Path> spPath = PathFindingManager::sm_singleton.CreatePath(iPlayer);
        return spPath->Generate(0, VisVector_cl(10000, 5000, 0), VisVector_cl(10000, 15000, 0), -1, false,
                                false);
    }
};
} // namespace

TEST_F(EntityTunnelTest, GatehousePassageServesItsOwnersSide)
{
    Nimbral::ScopedSimulationTick tick;
    Estate* pDefenders = EstateManager::sm_instance.CreateEstate();
    PlayerManager::sm_singleton.GetPlayerFromID(1)->AddEstate(pDefenders);
    GameEntity* pGate =
        GameEntityManager::sm_singleton.Create("Gatehouse", VisVector_cl(10000, 10000, 0), VisVector_cl());
    ASSERT_NE(pGate, nullptr);
    pGate->AddToWorld(pDefenders);
    TunnelComponent* pPassage = pGate->GetTunnelComponentByName("passage");
    ASSERT_NE(pPassage, nullptr);
    EXPECT_EQ(pGate->GetTunnelComponentByName("passag"), nullptr);
    EXPECT_TRUE(pPassage->IsEnabled());
    EXPECT_TRUE(pPassage->IsRestricted());
    EXPECT_EQ(pPassage->GetPath(true).GetPathNode(0)->m_vPosition, VisVector_cl(10000, 9700, 0));

    // The defender goes through the gate; the attacker finds no way.
    EXPECT_TRUE(PathAcross(1));
    EXPECT_FALSE(PathAcross(2));
    VSmartPtr<Path> spPath = PathFindingManager::sm_singleton.CreatePath(1);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(10000, 5000, 0), VisVector_cl(10000, 15000, 0), -1, false, false));
    EXPECT_EQ(spPath->GetNodes()[1].m_spTunnel.GetPtr(), pPassage);

    // The gatehouse changes hands: the passage now serves the new owner.
    Estate* pAttackers = EstateManager::sm_instance.CreateEstate();
    PlayerManager::sm_singleton.GetPlayerFromID(2)->AddEstate(pAttackers);
    VSmartPtr<EventNames> spEvents = new EventNames();
    pPassage->GetEventHandler()->AddListener(spEvents);
    pGate->SetEstate(pAttackers);
    EXPECT_EQ(spEvents->m_Names, (std::vector<std::string>{"OnDisabled", "OnEnabled"}));
    EXPECT_EQ(pPassage->GetOwnerPlayerID(), 2u);
    EXPECT_TRUE(PathAcross(2));
    EXPECT_FALSE(PathAcross(1));

    // Closed, then gone with the gatehouse.
    pGate->SetTunnelsEnabled(false);
    EXPECT_FALSE(PathAcross(2));
    pGate->SetTunnelsEnabled(true);
    pGate->RemoveFromWorld();
    EXPECT_EQ(pGate->GetTunnelComponentByName("passage"), nullptr);
    EXPECT_EQ(PathFindingManager::sm_singleton.GetTunnelCount(), 0);
}

// The tunnel overlay: each tunnel of each entity in the world draws itself, at the overlays'
// render-hook entry, while its bit is set.
TEST_F(EntityTunnelTest, TunnelOverlayDrawsTheTunnelsOfEntitiesInTheWorld)
{
    Nimbral::ScopedSimulationTick tick;
    GameEntity* pGate =
        GameEntityManager::sm_singleton.Create("Gatehouse", VisVector_cl(10000, 10000, 0), VisVector_cl());
    ASSERT_NE(pGate, nullptr);
    DebugRenderer& renderer = DebugRenderer::Instance();
    const auto Lines = [&](int iEntry)
    {
        Vision::DebugRenderer.Clear();
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iEntry);
        renderer.OnHandleCallback(&data);
        return Vision::DebugRenderer.GetLines().size();
    };
    EXPECT_EQ(renderer.GetFlags(), 0);
    renderer.SetFlags(DebugRenderer::DRAW_TUNNELS);
    EXPECT_EQ(Lines(DebugRenderer::RENDER_HOOK_ENTRY), 0u); // not in the world yet

    pGate->AddToWorld(nullptr);
    const size_t iLines = Lines(DebugRenderer::RENDER_HOOK_ENTRY);
    ASSERT_GT(iLines, 0u);
    EXPECT_EQ(Vision::DebugRenderer.GetLines().front().m_vStart, VisVector_cl(10000, 9700, 0));
    EXPECT_EQ(Lines(VRH_GROUND_OVERLAYS), 0u);
    // The other overlays draw nothing of a tunnel (the obstacle overlay draws the gate's footprint).
    renderer.SetFlags(uint8_t(0xFF & ~(DebugRenderer::DRAW_TUNNELS | DebugRenderer::DRAW_OBSTACLES)));
    EXPECT_EQ(Lines(DebugRenderer::RENDER_HOOK_ENTRY), 0u);
    renderer.SetFlags(0);
    pGate->RemoveFromWorld();
}
