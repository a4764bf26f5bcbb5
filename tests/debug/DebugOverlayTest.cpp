// The debug renderer's entity overlays: the collision planes (0x02), the quadtree with the
// selection and the probe under the mouse (0x08) and the clusters (0x20), each drawn only with
// its bit and only for entities in the world; nothing with the byte at 0.

#include "../entities/EntityTestSupport.h"
#include "../terrain/TerrainWorld.h"

#include "actors/Actor.h"
#include "actors/Cluster.h"
#include "debug/DebugRenderer.h"
#include "entities/EntitySelectionManager.h"
#include "entities/QuadTreeNode.h"
#include "nimbral/Camera.h"
#include "nimbral/InputManager.h"
#include "vision/VTerrainManager.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// The plane runs from -100 to 100 in x and from -50 to 50 in y, centred on the entity. The plane
// test expects exactly these half extents as its edges.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <floor name="Floor" groups="Building">
    <collisionplane><min x="-100" y="-50" z="0"/><max x="100" y="50" z="0"/></collisionplane>
  </floor>
</definitions>)";
const char* const ACTORS = R"(<definitions type="ActorDefinition">
  <unit name="Spearman"/>
</definitions>)";

// Gives each test a flat world with a quadtree and helpers that render one pass of the debug
// overlays and count what it drew. The renderer, the selection and the terrain are singletons, so
// TearDown has to reset each of them before the base fixture goes.
class DebugOverlayTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Vision::Error.SetEchoToStderr(false);
        Write("definitions/test.xml", DEFINITIONS);
        Write("definitions/actors.xml", ACTORS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/actors.xml");
        // The height is 0 everywhere, which makes the point where the mouse ray meets the ground
        // predictable for the probe.
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
        // The tree covers 0 to 25600 on both axes, so the entities of these tests, the furthest at
        // 20000, lie inside it.
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 25600.0f, 25600.0f);
        Vision::DebugRenderer.Clear();
    }
    void TearDown() override
    {
        DebugRenderer::Instance().SetFlags(0);
        // The selection is dropped while the entities and the world still exist; only then are the
        // terrains removed, between the terrain manager's own unload steps.
        EntitySelectionManager::Instance().DeSelectAllEntities();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
        EntityFixture::TearDown();
    }
    // Creates an entity at ground level. With bInWorld false it exists but is never added to the
    // world, which gives the plane test an entity that must not be drawn.
    GameEntity* Add(const char* szDefinition, float x, float y, bool bInWorld = true)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0), VisVector_cl());
        EXPECT_NE(pEntity, nullptr);
        if (pEntity && bInWorld)
            pEntity->AddToWorld(nullptr);
        return pEntity;
    }
    // Plays a single pass by calling the renderer's callback directly, with data that names the
    // render hook and the one stage the renderer draws at. Clearing first means that later counts
    // cover this pass alone.
    static void Render(uint8_t iFlags)
    {
        Vision::DebugRenderer.Clear();
        DebugRenderer::Instance().SetFlags(iFlags);
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, DebugRenderer::RENDER_HOOK_ENTRY);
        DebugRenderer::Instance().OnHandleCallback(&data);
    }
    // Adds up all seven kinds of shape, so 0 means nothing whatever was drawn and 1 rules out
    // extras of another kind.
    static size_t Drawn()
    {
        const VisDebugRenderer_cl& r = Vision::DebugRenderer;
        return r.GetLines().size() + r.GetPlanes().size() + r.GetBoxes().size() + r.GetCubes().size() +
               r.GetSpheres().size() + r.GetCylinders().size() + r.GetTriangles().size();
    }
    // Counts the node and everything below it, skipping absent children. A leaf gives 1, and a
    // node with two leaf children gives 3.
    static size_t CountNodes(const QuadTreeNode& node)
    {
        size_t count = 1;
        if (!node.IsLeaf())
            for (int i = 0; i < 4; ++i)
                if (node.GetChild(i))
                    count += CountNodes(*node.GetChild(i));
        return count;
    }
    // Tells the parts of the quadtree overlay apart by colour: white for the whole tree, blue for
    // the selection, red for what the probe finds. Each match adds 1, as the comparison converts
    // to 0 or 1.
    static size_t BoxesOfColour(VColorRef color)
    {
        size_t count = 0;
        for (const VisDebugRenderer_cl::Box_s& box : Vision::DebugRenderer.GetBoxes())
            count += box.m_Color == color;
        return count;
    }

    // A member of the fixture, so it is in place before SetUp and lasts until after TearDown.
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(DebugOverlayTest, CollisionPlanesOfTheEntitiesInTheWorld)
{
    Add("Floor", 1000, 2000);
    Add("Floor", 5000, 5000, false);
    Render(0);
    EXPECT_EQ(0u, Drawn());
    Render(DebugRenderer::DRAW_COLLISION_PLANES);
    // Two floors exist but only the one in the world gives a plane. ASSERT stops the test here,
    // because the next line reads the first element.
    ASSERT_EQ(1u, Vision::DebugRenderer.GetPlanes().size());
    const VisDebugRenderer_cl::Plane_s& plane = Vision::DebugRenderer.GetPlanes()[0];
    EXPECT_EQ(VisVector_cl(1000, 2000, 0), plane.m_vCentre);
    // The edges are half extents from the centre: 100 along x and 50 along y, not the full 200 and
    // 100.
    EXPECT_EQ(VisVector_cl(100, 0, 0), plane.m_vEdgeA);
    EXPECT_EQ(VisVector_cl(0, 50, 0), plane.m_vEdgeB);
    EXPECT_EQ(VColorRef(0, 0, 255, 127), plane.m_Color);
    EXPECT_EQ(2, plane.m_iTransparency);
    EXPECT_EQ(1u, Drawn());
    // Other bits do not draw planes.
    Render(DebugRenderer::DRAW_CLUSTERS | DebugRenderer::DRAW_TUNNELS);
    EXPECT_TRUE(Vision::DebugRenderer.GetPlanes().empty());
}

TEST_F(DebugOverlayTest, TheQuadTreeTheSelectionAndTheProbe)
{
    GameEntity* pSelected = Add("Floor", 20000, 20000);
    GameEntity* pNear = Add("Floor", 3000, 3700);
    // Counted only after both floors are in, so the numbers describe the tree that gets drawn.
    const size_t iNodes = CountNodes(*GameEntityManager::sm_singleton.GetQuadTreeRoot());
    EntitySelectionManager::Instance().SelectEntity(pSelected, true, false);
    // An entity keeps the tree node that holds it as its entry. Both are checked before the casts
    // below, which count the nodes from there down: that many boxes are expected in the entity's
    // colour.
    ASSERT_NE(nullptr, pSelected->GetQuadTreeEntry());
    ASSERT_NE(nullptr, pNear->GetQuadTreeEntry());
    const size_t iSelectedNodes =
        CountNodes(*static_cast<const QuadTreeNode*>(pSelected->GetQuadTreeEntry()));
    const size_t iNearNodes = CountNodes(*static_cast<const QuadTreeNode*>(pNear->GetQuadTreeEntry()));

    // No terrain has been shown yet: no probe.
    Render(DebugRenderer::DRAW_QUADTREE);
    EXPECT_EQ(iNodes, BoxesOfColour(VColorRef(255, 255, 255, 255)));
    EXPECT_EQ(iSelectedNodes, BoxesOfColour(VColorRef(0, 0, 255, 255)));
    EXPECT_EQ(0u, BoxesOfColour(VColorRef(255, 0, 0, 255)));
    EXPECT_TRUE(Vision::DebugRenderer.GetCubes().empty());
    // The first box drawn starts at the tree's corner (0, 0) and reaches far below the ground.
    EXPECT_EQ(VisVector_cl(0, 0, -100000), Vision::DebugRenderer.GetBoxes()[0].m_vMin);

    // The ray from screen point (3000, 3000) meets the flat ground at (3000, 13000 - 10000):
    // the cube is centred there and the floor 700 away shows its nodes in red.
    Nimbral::Camera camera;
    camera.SetActive(true);
    // This makes the probe possible: the same flags drew no cube before the terrain had been shown
    // through an active camera.
    TerrainManager::sm_singleton.UpdateVisibleSectors(&camera);
    Nimbral::InputManager::Instance().SetMousePosition(3000.0f, 3000.0f);
    Render(DebugRenderer::DRAW_QUADTREE);
    ASSERT_EQ(1u, Vision::DebugRenderer.GetCubes().size());
    const VisDebugRenderer_cl::Box_s& cube = Vision::DebugRenderer.GetCubes()[0];
    EXPECT_EQ(VColorRef(0, 255, 255, 255), cube.m_Color);
    // The cube reaches 750 to each side of the probed point, so here from 2250 to 3750.
    EXPECT_NEAR(3000.0f - 750.0f, cube.m_vMin.x, 0.5f);
    EXPECT_NEAR(3000.0f + 750.0f, cube.m_vMax.y, 0.5f);
    EXPECT_EQ(iNearNodes, BoxesOfColour(VColorRef(255, 0, 0, 255)));
    // Beyond 1500 units nothing is red.
    Nimbral::InputManager::Instance().SetMousePosition(3000.0f, 2000.0f);
    Render(DebugRenderer::DRAW_QUADTREE);
    EXPECT_EQ(0u, BoxesOfColour(VColorRef(255, 0, 0, 255)));
    Render(0);
    EXPECT_EQ(0u, Drawn());
}

TEST_F(DebugOverlayTest, TheClusterOfEachActorInTheWorld)
{
    Actor* pActor = static_cast<Actor*>(Add("Spearman", 1000, 1000));
    // The cast above is unchecked, so the type is confirmed here before the pointer is used as an
    // actor.
    ASSERT_TRUE(pActor && pActor->IsOfType(Actor::GetClassTypeId()));
    // A floor is no actor, so it must add no sphere to the one expected below.
    Add("Floor", 2000, 2000);
    Render(DebugRenderer::DRAW_CLUSTERS);
    EXPECT_EQ(0u, Drawn()) << "no cluster yet";
    // The cast gives the null pointer the type Clan*, so the cluster is made without a clan.
    VSmartPtr<Cluster> spCluster = new Cluster(static_cast<Clan*>(nullptr));
    ASSERT_TRUE(spCluster->Add(pActor));
    Render(DebugRenderer::DRAW_CLUSTERS);
    ASSERT_EQ(1u, Vision::DebugRenderer.GetSpheres().size());
    EXPECT_EQ(1u, Drawn());
    Render(DebugRenderer::DRAW_COLLISION_PLANES);
    EXPECT_TRUE(Vision::DebugRenderer.GetSpheres().empty());
    // Takes the actor out while it and the cluster both still exist, ahead of the clean-up in
    // TearDown.
    spCluster->RemoveAll();
}
