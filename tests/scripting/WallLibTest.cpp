// WallLib called from Lua: its argument checks, the footprint circle test with and without a
// wall under the building, the fit refused without a mesh, and the calls that need the wall
// tool when no world (so no wall builder) is loaded.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "placement/BuilderManager.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include <string>

using namespace TorvaneBase;

namespace
{
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <gate name="Gate">
    <footprint><min x="-300" y="-100" z="0"/><max x="300" y="100" z="50"/></footprint>
  </gate>
</definitions>)";

class WallLibTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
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
} // namespace
