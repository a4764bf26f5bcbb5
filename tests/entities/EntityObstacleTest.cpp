// Entity footprints as path-finding obstacles: a building entering the world blocks units at
// once, its plain and combined footprints go where their kind says, and leaving the world takes
// them back on the path finder's schedule.

#include "EntityTestSupport.h"

#include "debug/DebugRenderer.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/Node.h"
#include "entities/NodeGroup.h"
#include "navigation/ObstacleSet.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/PathFindingManager.h"
#include "players/EstateManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// A plain 400 x 400 footprint, a combined 400 x 400 one, and a long thin hall turned with its
// entity. Footprints are written clockwise, as the definitions of the game are.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building">
    <obstacle>
      <points>
        <point x="-200" y="-200" z="0"/><point x="-200" y="200" z="0"/>
        <point x="200" y="200" z="0"/><point x="200" y="-200" z="0"/>
      </points>
    </obstacle>
  </hut>
  <tower name="Tower" groups="Building">
    <obstacle type="hollowcombined">
      <points>
        <point x="-200" y="-200" z="0"/><point x="-200" y="200" z="0"/>
        <point x="200" y="200" z="0"/><point x="200" y="-200" z="0"/>
      </points>
    </obstacle>
  </tower>
  <hall name="Hall" groups="Building">
    <obstacle>
      <points>
        <point x="-1000" y="-100" z="0"/><point x="-1000" y="100" z="0"/>
        <point x="1000" y="100" z="0"/><point x="1000" y="-100" z="0"/>
      </points>
    </obstacle>
  </hall>
  <post name="Post" groups="Building"/>
  <stairs name="Stairs" groups="Building"/>
</definitions>)";

class EntityObstacleTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        ASSERT_TRUE(Finder().Init());
        LoadMesh();
    }
    void TearDown() override
    {
        EntityFixture::TearDown();
        Finder().DeInit();
        Vision::Editor.SetInEditor(false, VisEditorManager_cl::EDITORMODE_NONE);
    }

    static PathFindingManager& Finder() { return PathFindingManager::sm_singleton; }
    static void LoadMesh() { Finder().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f)); }
    static DoubleBufferedObstacleSet& Set() { return *Finder().GetAgent(0)->m_pObstacleSet; }
    static int AllObstacles() { return Set().GetAllObstaclesSet()->Size(); }
    // Whether a unit walking from (x0, y0) to (x1, y1) runs into something.
    static bool Blocked(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        VisVector_cl hit;
        const int32_t agent = 0;
        return Finder().TestLineCollision(hit, agent, x0, y0, x1, y1);
    }
    static GameEntity* Place(const char* szDefinition, const VisVector_cl& vAt, float fYaw = 0.0f)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, vAt, VisVector_cl(fYaw, 0.0f, 0.0f));
        if (pEntity)
            pEntity->AddToWorld(nullptr);
        return pEntity;
    }
    // Runs the path finder's schedule over the ticks from..to.
    static void RunTicks(uint32_t iFrom, uint32_t iTo)
    {
        for (uint32_t i = iFrom; i <= iTo; ++i)
            Finder().Tick(i);
    }
};
} // namespace

TEST_F(EntityObstacleTest, AFootprintBlocksFromEntryUntilTheExchangeAfterItLeaves)
{
    Nimbral::ScopedSimulationTick tick;
    EXPECT_FALSE(Blocked(9000, 5000, 9000, 15000));
    GameEntity* pHut = Place("Hut", VisVector_cl(9000, 10000, 0));
    ASSERT_NE(pHut, nullptr);
    EXPECT_TRUE(pHut->HasPathFindingShape());
    EXPECT_EQ(AllObstacles(), 1);
    EXPECT_TRUE(Blocked(9000, 5000, 9000, 15000)) << "an addition blocks at once";
    EXPECT_FALSE(Blocked(9300, 5000, 9300, 15000)) << "200 beside the footprint plus the unit's 30 is free";

    // Made again, the footprint replaces the old one.
    EXPECT_TRUE(pHut->CreatePathFindingShape());
    EXPECT_EQ(AllObstacles(), 1);

    RunTicks(1, 400);
    pHut->RemoveFromWorld();
    EXPECT_TRUE(Finder().GetRemovalFlag());
    EXPECT_TRUE(Blocked(9000, 5000, 9000, 15000)) << "a removal waits for the exchange";
    RunTicks(401, 1000);
    EXPECT_FALSE(Blocked(9000, 5000, 9000, 15000));
    EXPECT_EQ(AllObstacles(), 0);
}

// A building moved in lockstep takes its footprint along: the new place blocks at once, the old
// one until the exchange after the move.
TEST_F(EntityObstacleTest, ALockstepMoveTakesTheFootprintAlong)
{
    Nimbral::ScopedSimulationTick tick;
    Estate* pEstate = EstateManager::sm_instance.CreateEstate();
    GameEntity* pHut =
        GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(9000, 10000, 0), VisVector_cl());
    ASSERT_NE(pHut, nullptr);
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pHut->AddComponent(pLockstep);
    pHut->AddToWorld(pEstate);
    RunTicks(1, 400);
    pLockstep->SetPosition(VisVector_cl(5000, 10000, 0), true, true);
    EXPECT_TRUE(Blocked(5000, 5000, 5000, 15000));
    EXPECT_TRUE(Blocked(9000, 5000, 9000, 15000));
    RunTicks(401, 1000);
    EXPECT_FALSE(Blocked(9000, 5000, 9000, 15000));
    EXPECT_TRUE(Blocked(5000, 5000, 5000, 15000));
    EXPECT_EQ(AllObstacles(), 1);
    pHut->RemoveFromWorld();
    EstateManager::sm_instance.Reset();
}

TEST_F(EntityObstacleTest, KindsAndTurnsOfFootprints)
{
    Nimbral::ScopedSimulationTick tick;
    // Combined footprints become the combinator's pieces: a 400 x 400 square is 4 of them.
    GameEntity* pTower = Place("Tower", VisVector_cl(5000, 10000, 0));
    ASSERT_NE(pTower, nullptr);
    EXPECT_EQ(AllObstacles(), 4);
    EXPECT_TRUE(Blocked(5000, 5000, 5000, 15000));

    // A hall turned a quarter lies across x = 15000 instead of along y = 10000.
    GameEntity* pHall = Place("Hall", VisVector_cl(15000, 10000, 0), 90.0f);
    ASSERT_NE(pHall, nullptr);
    EXPECT_TRUE(Blocked(14000, 10900, 16000, 10900));
    EXPECT_FALSE(Blocked(14000, 9700, 14000, 10300)) << "its unturned end would stand here";

    // No footprint: nothing to block, and still a shape.
    const int iBefore = AllObstacles();
    GameEntity* pPost = Place("Post", VisVector_cl(3000, 3000, 0));
    ASSERT_NE(pPost, nullptr);
    EXPECT_TRUE(pPost->HasPathFindingShape());
    EXPECT_EQ(AllObstacles(), iBefore);

    pTower->RemoveFromWorld();
    RunTicks(1, 1000);
    EXPECT_FALSE(Blocked(5000, 5000, 5000, 15000));
}

// Stairs stand on their model's box: its long sides block, its two ends are separate pieces that
// queries walk over, so units climb on and off at either end.
TEST_F(EntityObstacleTest, StairsBlockAlongTheirSidesOnly)
{
    Nimbral::ScopedSimulationTick tick;
    GameEntity* pStairs =
        GameEntityManager::sm_singleton.Create("Stairs", VisVector_cl(9000, 10000, 0), VisVector_cl());
    ASSERT_NE(pStairs, nullptr);
    VSmartPtr<VDynamicMesh> spMesh = new VDynamicMesh();
    spMesh->SetPositions({{-150, -400, 0}, {150, 400, 300}});
    pStairs->SetMesh(spMesh);
    pStairs->AddToWorld(nullptr);
    EXPECT_TRUE(pStairs->HasPathFindingShape());
    EXPECT_EQ(Set().GetFlaggedSet()->Size(), 2);
    EXPECT_FALSE(Blocked(9000, 9000, 9000, 11000)) << "up the stairs from end to end";
    EXPECT_TRUE(Blocked(8000, 10000, 10000, 10000)) << "across them";
}

TEST_F(EntityObstacleTest, NoObstaclesWhereTheyCannotOrNeedNotBe)
{
    Nimbral::ScopedSimulationTick tick;
    GameEntity* pHut =
        GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(9000, 10000, 0), VisVector_cl());
    ASSERT_NE(pHut, nullptr);

    pHut->SetStatic(false);
    EXPECT_FALSE(pHut->CreatePathFindingShape()) << "units block nothing";
    pHut->SetStatic(true);

    GameFramework::Instance().SetReducedMode(true);
    EXPECT_FALSE(pHut->CreatePathFindingShape());
    GameFramework::Instance().SetReducedMode(false);

    Vision::Editor.SetInEditor(true, 2);
    EXPECT_TRUE(pHut->CreatePathFindingShape()) << "the editor's preview places without blocking";
    Vision::Editor.SetInEditor(false, VisEditorManager_cl::EDITORMODE_NONE);
    EXPECT_EQ(AllObstacles(), 0);

    Finder().UnloadMesh();
    EXPECT_FALSE(pHut->CreatePathFindingShape());
}

TEST_F(EntityObstacleTest, ObstaclesOfAnUnloadedMeshAreNotTouchedAgain)
{
    Nimbral::ScopedSimulationTick tick;
    GameEntity* pHut = Place("Hut", VisVector_cl(9000, 10000, 0));
    ASSERT_NE(pHut, nullptr);
    // The world's mesh goes first, then its entities; a new mesh starts empty.
    LoadMesh();
    EXPECT_EQ(AllObstacles(), 0);
    pHut->RemoveFromWorld();
    EXPECT_FALSE(Finder().GetRemovalFlag()) << "nothing of the old mesh was removed";
    EXPECT_EQ(Set().GetPendingRemovalSet()->Size(), 0);
}

// The obstacle overlay of the debug renderer draws the footprints, then each perimeter node with
// a sphere and a stick along its x axis.
TEST_F(EntityObstacleTest, TheObstacleOverlayDrawsThePerimeterNodes)
{
    Nimbral::ScopedSimulationTick tick;
    VSmartPtr<NodeGroup> spPerimeter = new NodeGroup("Perimeter");
    const float turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    spPerimeter->AddNode(new Node("WN_PERIMETER_1", VisVector_cl(0, 300, 0), turned));
    spPerimeter->AddNode(new Node("WN_PERIMETER_2", VisVector_cl(0, -300, 0), turned));
    GameEntityManager::sm_singleton.GetDefinition("Hut")->AddNodeGroup(spPerimeter);
    GameEntity* pHut = Place("Hut", VisVector_cl(9000, 10000, 0));
    ASSERT_NE(pHut, nullptr);
    const int iNodes = pHut->GetNumNodesInGroup("Perimeter");
    EXPECT_EQ(iNodes, 2);

    Vision::DebugRenderer.Clear();
    DebugRenderer::Instance().SetFlags(DebugRenderer::DRAW_OBSTACLES);
    VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, DebugRenderer::RENDER_HOOK_ENTRY);
    DebugRenderer::Instance().OnHandleCallback(&data);
    DebugRenderer::Instance().SetFlags(0);
    EXPECT_EQ(Vision::DebugRenderer.GetLines().size(), 4u) << "the hut's footprint";
    ASSERT_EQ(Vision::DebugRenderer.GetSpheres().size(), size_t(iNodes));
    ASSERT_EQ(Vision::DebugRenderer.GetCylinders().size(), size_t(iNodes));
    VisVector_cl vFirst;
    ASSERT_TRUE(pHut->GetNodePosition("Perimeter", 0, vFirst, 2));
    EXPECT_EQ(Vision::DebugRenderer.GetSpheres()[0].m_vCentre, vFirst);
    EXPECT_EQ(Vision::DebugRenderer.GetSpheres()[0].m_fRadius, 15.0f);
    EXPECT_EQ(Vision::DebugRenderer.GetCylinders()[0].m_fRadius, 3.0f);
    EXPECT_FLOAT_EQ(Vision::DebugRenderer.GetCylinders()[0].m_vAxis.GetLength(), 50.0f);
}
