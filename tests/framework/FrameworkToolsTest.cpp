// The framework's spatial tools and its profiler elements: the height at a position from the
// collision planes of nearby buildings or else the terrain, the pick under the mouse, and the
// elements registered with their parents.

#include "../entities/EntityTestSupport.h"
#include "../terrain/TerrainWorld.h"

#include "entities/GameEntity.h"
#include "nimbral/Camera.h"
#include "nimbral/InputManager.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// A floor 200 wide at the entity's height, in the group "Building"; a "Prop" has one too but
// is no building.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <floor name="Floor" groups="Building">
    <collisionplane><min x="-100" y="-100" z="0"/><max x="100" y="100" z="0"/></collisionplane>
  </floor>
  <prop name="Prop">
    <collisionplane><min x="-100" y="-100" z="0"/><max x="100" y="100" z="0"/></collisionplane>
  </prop>
</definitions>)";

constexpr float TERRAIN_HEIGHT = 50.0f;

class FrameworkToolsTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 25600.0f, 25600.0f);
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return TERRAIN_HEIGHT; }));
        Nimbral::InputManager::Instance().SetMousePosition(0.0f, 0.0f);
    }
    void TearDown() override
    {
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
        EntityFixture::TearDown();
    }
    GameEntity* Add(const char* szDefinition, float x, float y, float z)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, z), VisVector_cl());
        EXPECT_NE(pEntity, nullptr);
        pEntity->AddToWorld(nullptr);
        return pEntity;
    }
    static GameFramework& Game() { return GameFramework::Instance(); }

    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(FrameworkToolsTest, TheHeightIsTheNearestBuildingPlaneElseTheTerrain)
{
    GameEntity* pLow = Add("Floor", 1000, 1000, 300);
    GameEntity* pHigh = Add("Floor", 1000, 1000, 600);
    Add("Prop", 3000, 3000, 900);
    // Far from any building, and under a plane that is no building's: the terrain.
    EXPECT_EQ(TERRAIN_HEIGHT, Game().GetHeightAtPosition(VisVector_cl(9000, 9000, 0)));
    EXPECT_EQ(TERRAIN_HEIGHT, Game().GetHeightAtPosition(VisVector_cl(3000, 3000, 0)));
    // Under both floors the one nearer the point wins; the planes end 100 from the centre.
    EXPECT_EQ(300.0f, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 0)));
    EXPECT_EQ(300.0f, Game().GetHeightAtPosition(VisVector_cl(1100, 1000, 0)));
    EXPECT_EQ(TERRAIN_HEIGHT, Game().GetHeightAtPosition(VisVector_cl(1101, 1000, 0)));
    // Only planes from the point up are met: between the floors the upper one, on a floor that
    // floor, above both the terrain.
    EXPECT_EQ(600.0f, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 400)));
    EXPECT_EQ(600.0f, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 600)));
    EXPECT_EQ(TERRAIN_HEIGHT, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 601)));
    // Ignored buildings are passed over.
    const std::vector<GameEntity*> ignoreLow = {pLow};
    EXPECT_EQ(600.0f, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 0), &ignoreLow));
    const std::vector<GameEntity*> ignoreBoth = {pLow, pHigh};
    EXPECT_EQ(TERRAIN_HEIGHT, Game().GetHeightAtPosition(VisVector_cl(1020, 1000, 0), &ignoreBoth));
}

// The headless view's ray from the screen point (x, y) runs from (x, y + 10000, 10000) down at
// 45 degrees, so it meets height h at (x, y + h).
TEST_F(FrameworkToolsTest, TheMousePicksTheBuildingPlaneNearestTheCamera)
{
    Add("Floor", 1000, 1000, 300);
    GameEntity* pHigh = Add("Floor", 1000, 1300, 600);
    Nimbral::InputManager::Instance().SetMousePosition(1000.0f, 700.0f);
    IntersectionResult_s result = Game().TraceLineFromMouse(true);
    ASSERT_TRUE(result.m_bHit);
    EXPECT_EQ(pHigh, result.m_pEntity);
    EXPECT_NEAR(1300.0f, result.m_vPosition.y, 0.01f);
    EXPECT_NEAR(600.0f, result.m_vPosition.z, 0.01f);
    EXPECT_EQ(VisVector_cl(0, 0, 1), result.m_vNormal);
    // Without building picking: the terrain, once a camera has shown its sectors.
    result = Game().TraceLineFromMouse(false);
    EXPECT_EQ(nullptr, result.m_pEntity);
    EXPECT_FALSE(result.m_bHit);
    Nimbral::Camera camera;
    camera.SetActive(true);
    TerrainManager::sm_singleton.UpdateVisibleSectors(&camera);
    result = Game().TraceLineFromMouse(false);
    EXPECT_TRUE(result.m_bHit);
    EXPECT_EQ(nullptr, result.m_pEntity);
    EXPECT_NEAR(750.0f, result.m_vPosition.y, 0.5f);
    EXPECT_NEAR(TERRAIN_HEIGHT, result.m_vPosition.z, 0.01f);
    EXPECT_NEAR(1.0f, result.m_vNormal.z, 1e-4f);
    // No building plane under the ray: the terrain too.
    Nimbral::InputManager::Instance().SetMousePosition(4000.0f, 700.0f);
    result = Game().TraceLineFromMouse(true);
    EXPECT_TRUE(result.m_bHit);
    EXPECT_EQ(nullptr, result.m_pEntity);
    EXPECT_NEAR(4000.0f, result.m_vPosition.x, 0.5f);
}

TEST_F(FrameworkToolsTest, ProfilingElementsHangUnderTheirParents)
{
    Vision::Profiling.m_Elements.clear();
    Game().InitProfiling();
    auto parentName = [](int iParent) -> std::string
    {
        if (iParent == 297 || iParent == 0)
            return std::to_string(iParent);
        for (const VisProfiling_cl::Element_s& element : Vision::Profiling.GetElements())
            if (element.m_iID == iParent)
                return element.m_sName;
        return "?";
    };
    std::vector<std::string> tree;
    for (const VisProfiling_cl::Element_s& element : Vision::Profiling.GetElements())
        tree.push_back(parentName(element.m_iParent) + "/" + element.m_sName);
    const std::vector<std::string> expected = {
        "0/GameEntityManager",
        "GameEntityManager/GetGroup",
        "GameEntityManager/GetEntities",
        "GameEntityManager/Entity Search",
        "Entity Search/Entity Search Refinement",
        "297/Minimap Update",
        "GameEntityManager/Game Entity test",
        "GameEntityManager/Spatial Test Info test",
        "0/GameEntity",
        "GameEntity/IsInGroup",
        "0/Actor",
        "Actor/UpdateHeight",
        "0/ChoreStack",
        "ChoreStack/Update",
        "0/Scans",
        "Scans/ScannerComponent::Update",
        "0/Line Of Sight",
        "Line Of Sight/TestStraightLine",
        "Line Of Sight/Update",
        "297/Handle Input",
        "297/Message System",
    };
    EXPECT_EQ(expected, tree);
    EXPECT_NE(0, Game().GetProfilingElementID("Handle Input"));
    EXPECT_NE(Game().GetProfilingElementID("Handle Input"), Game().GetProfilingElementID("Message System"));
    EXPECT_EQ(0, Game().GetProfilingElementID("Nothing"));
}
