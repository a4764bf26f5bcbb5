// WallLib called from Lua: its argument checks, the footprint circle test with and without a
// wall under the building, the fit refused without a mesh, and the calls that need the wall
// tool when no world (so no wall builder) is loaded.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "placement/BuilderManager.h"
#include "walls/Wall.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

constinit VModule g_WallLibTestModule("WallLibTest", "tests", "wall library test classes", 1);

// A piece that falls to nothing at any break, keeping what each break was given.
class CrumblingWall : public Wall
{
    V_DECLARE_DYNCREATE(CrumblingWall)

public:
    void Break(const VisVector_cl& vPoint, float fForce, float fRadius) override
    {
        Wall::Break(vPoint, fForce, fRadius);
        m_Breaks.push_back({vPoint.x, vPoint.y, vPoint.z, fForce, fRadius});
        SetHealth(0.0f, true);
    }
    std::vector<std::vector<float>> m_Breaks;
};
V_IMPLEMENT_DYNCREATE(CrumblingWall, Wall, &g_WallLibTestModule)

namespace
{
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <gate name="Gate">
    <footprint><min x="-300" y="-100" z="0"/><max x="300" y="100" z="50"/></footprint>
  </gate>
</definitions>)";
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <piece name="Palisade" wall_height="300" wall_width="50"/>
</definitions>)";
// Its class is known only while the test's module is registered.
const char* const CRUMBLING = R"(<definitions type="WallDefinition" groups="Wall">
  <piece name="Crumbling" class="CrumblingWall" wall_height="300" wall_width="50"/>
</definitions>)";

class WallLibTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        Write("definitions/walls.xml", WALLS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        m_pGate = GameEntityManager::sm_singleton.Create("Gate", VisVector_cl(2000, 2000, 0), VisVector_cl());
        ASSERT_NE(m_pGate, nullptr);
        Global("gate", m_pGate);
    }
    void TearDown() override
    {
        BuilderManager::sm_singleton.Reset();
        WallManager::m_sInstance.Clear();
        EntityScriptFixture::TearDown();
    }
    // A registered wall line between two points.
    static WallLineData* Line(float x0, float y0, float x1, float y1)
    {
        WallManager& walls = WallManager::m_sInstance;
        WallPointData* a = walls.CreatePoint(WallVector_s(x0, y0, 0));
        WallPointData* b = walls.CreatePoint(WallVector_s(x1, y1, 0));
        walls.AddPoint(a);
        walls.AddPoint(b);
        WallLineData* pLine = walls.CreateLine(a, b);
        walls.AddLine(pLine);
        return pLine;
    }
    GameEntity* m_pGate = nullptr;
};

TEST_F(WallLibTest, BadArguments)
{
    EXPECT_EQ("", Run(R"(
        local entity = "Expected native object of type GameEntity *"
        expect_error(1, entity, WallLib.DoWallIntersection)
        expect_error(1, entity, WallLib.DoWallIntersection, 5)
        expect_error(1, entity, WallLib.IsEntityIntersectingWalls, "gate")
        expect_error(2, "Expected VisVector_cl", WallLib.BreakWallAtPoint, 5)
    )"));
}

TEST_F(WallLibTest, IntersectingWithAndWithoutAWallUnderTheBuilding)
{
    // The gate's circle: half its 600-unit width around (2000, 2000).
    EXPECT_EQ("", Run("eq(WallLib.IsEntityIntersectingWalls(gate), false, 'no wall')"));
    Line(2000, 2400, 2000, 2301); // ends 1 unit outside the circle
    EXPECT_EQ("", Run("eq(WallLib.IsEntityIntersectingWalls(gate), false, 'short of the circle')"));
    Line(1000, 2000, 1701, 2000); // ends 1 unit inside it
    EXPECT_EQ("", Run("eq(WallLib.IsEntityIntersectingWalls(gate), true, 'a wall across')"));
}

TEST_F(WallLibTest, WithoutAWorldTheWallToolCallsDoNothing)
{
    Line(1000, 2000, 3000, 2000);
    const size_t iLines = WallManager::m_sInstance.GetLines().size();
    EXPECT_EQ("", Run(R"(
        eq(WallLib.DoWallIntersection(gate), false, 'no wall builder')
        eq(WallLib.DoWallIntersection(gate, false), false, 'no wall builder, at the gate')
        eq(WallLib.CancelWallConstruction(), nil, 'cancel')
        eq(WallLib.ConfirmWallConstruction(), nil, 'confirm')
        eq(WallLib.BreakWallAtPoint(Vector3(0, 0, 0)), false, 'no wall to break')
    )"));
    EXPECT_EQ(iLines, WallManager::m_sInstance.GetLines().size());
    // With the builders of a world but a gate without a mesh: still nothing fitted.
    BuilderManager::sm_singleton.Init();
    EXPECT_EQ("", Run(R"(
        eq(WallLib.DoWallIntersection(gate), false, 'no mesh')
        WallLib.CancelWallConstruction()
    )"));
    EXPECT_EQ(iLines, WallManager::m_sInstance.GetLines().size());
}
// A piece is reported broken when a break leaves it without health: a crumbling piece in reach
// of the point (the radius argument is the reach), none out of it, and never a sound piece.
TEST_F(WallLibTest, BreakingAtAPointReportsAPieceInReachLeftWithoutHealth)
{
    Vision::GetTypeManager().RegisterModule(&g_WallLibTestModule);
    Write("definitions/crumbling.xml", CRUMBLING);
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/crumbling.xml");
    GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 12800.0f, 12800.0f);
    GameEntity* pSound = GameEntityManager::sm_singleton.Create("Palisade", VisVector_cl(6000, 6000, 0), VisVector_cl());
    GameEntity* pCrumbling =
        GameEntityManager::sm_singleton.Create("Crumbling", VisVector_cl(9000, 6000, 0), VisVector_cl());
    ASSERT_TRUE(pSound && pCrumbling && pCrumbling->IsOfType(CrumblingWall::GetClassTypeId()));
    {
        Nimbral::ScopedSimulationTick tick;
        pSound->AddToWorld(nullptr);
        pCrumbling->AddToWorld(nullptr);
    }
    Global("crumbling", pCrumbling);
    EXPECT_EQ("", Run(R"(
        eq(WallLib.BreakWallAtPoint(Vector3(6000, 6000, 0)), false, 'a sound piece')
        eq(WallLib.BreakWallAtPoint(Vector3(9000, 7500, 0)), false, 'out of the default reach')
        eq(WallLib.BreakWallAtPoint(Vector3(9000, 7500, 0), 5, 1000), false, 'out of a narrower one')
        eq(WallLib.BreakWallAtPoint(Vector3(9000, 6000, 0)), true, 'under the point')
        crumbling:SetHealth(100)
        eq(WallLib.BreakWallAtPoint(Vector3(9000, 7500, 0), 5, 2000), true, 'in a wider reach')
    )"));
    const std::vector<std::vector<float>> expected = {{9000, 6000, 0, 20000, 800}, {9000, 7500, 0, 5, 2000}};
    EXPECT_EQ(expected, static_cast<CrumblingWall*>(pCrumbling)->m_Breaks) << "only the pieces in reach, with the call's values";
    EXPECT_GT(pSound->GetHealth(), 0.0f) << "a break itself takes no health";
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().Reset();
    }
    Vision::GetTypeManager().UnregisterModule(&g_WallLibTestModule);
}
} // namespace
