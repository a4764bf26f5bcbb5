// TerrainLib called from Lua: before a world, then on a 25,600-unit world of 128 x 128 cells
// of 200 units whose heights rise 10 per cell along x and 1 along y.

#include "EntityScriptFixture.h"
#include "../terrain/TerrainWorld.h"
#include "ScriptTestSupport.h"

#include "grid/LogicLayer.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VWallmarkManager.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// The slopes differ per axis, so swapped coordinates show up: cell (12, 10) is 130 high, cell (10,
// 12) only 112.
float Ramp(int x, int y)
{
    return static_cast<float>(x * 10 + y);
}

// Adds a Lua vector check and world cleanup to the entity fixture. SetUp loads no world, because
// the first test needs its absence; every other test calls LoadWorld itself before it touches a
// layer.
class TerrainLibTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        // Compares a vector one component at a time, with the axis added to the label, so a
        // failure names the component. Being global, it stays available to every later chunk of
        // the test.
        ASSERT_EQ("", Run(R"(
            function vec(v, x, y, z, label)
                eq(v.x, x, label .. ".x") eq(v.y, y, label .. ".y") eq(v.z, z, label .. ".z")
            end
        )"));
        // The decal test counts wallmarks, so it has to start from none.
        VWallmarkManager::GlobalManager().Reset();
    }
    void TearDown() override
    {
        // The order follows a world being unloaded: the terrain manager is told first, while the
        // engine terrains still exist, and gets its last call once they are gone.
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.OnAfterGameUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
        VWallmarkManager::GlobalManager().Reset();
        EntityFixture::TearDown();
    }
    // Replaces the whole value of a cell instead of adding bits, so writing 0 clears it. The layer
    // is used without a null check, so a world must be loaded first.
    static void SetLogic(int16_t x, int16_t y, int64_t iBits)
    {
        TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_LOGIC)
            ->Set(Location(x, y), iBits, false, false);
    }

};

TEST_F(TerrainLibTest, BeforeAWorldTheLayersAreNilAndTheAreaEmpty)
{
    // The getters are called by name in a loop, and the name doubles as the label of a failure.
    // Both extents are zero here, so not even the origin is inside, while a cell with no layer to
    // flag it counts as walkable.
    ASSERT_EQ("", Run(R"(
        for _, name in ipairs({"GetLogicLayer", "GetContextLayer", "GetEstateLayer", "GetSpreadLayer",
                               "GetEntityLayer", "GetHeightLayer", "GetChannelLayer", "GetTempLayer",
                               "GetDebugLayer", "GetShroudLayer", "GetOccupancyLayer"}) do
            eq(TerrainLib[name](), nil, name)
        end
        vec(TerrainLib.GetMinExtent(), 0, 0, 0, "min")
        vec(TerrainLib.GetMaxExtent(), 0, 0, 0, "max")
        eq(TerrainLib.IsPositionInsidePlayingArea(Vector3(0, 0, 0)), false, "nothing is inside")
        eq(TerrainLib.IsLocationWalkable(Location(3, 3)), true, "no logic layer, nothing flagged")
        eq(TerrainLib.IsPositionUnderWater(Vector3(0, 0, 0)), false, "no water")
    )"));
}

TEST_F(TerrainLibTest, LayersComeAsTheirOwnClasses)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // GetNextID and StampEntityHeight show that the spread and height layers arrive as their own
    // classes and not as a plain layer. StampEntityHeight is only looked up, never called.
    ASSERT_EQ("", Run(R"(
        local logic = TerrainLib.GetLogicLayer()
        logic:Set(Location(2, 2), 5)
        eq(logic:Get(Location(2, 2)), 5, "a Layer entry")
        eq(TerrainLib.GetSpreadLayer():GetNextID(), 1, "the spread layer's own entry")
        eq(type(TerrainLib.GetHeightLayer().StampEntityHeight), "function", "the height layer's own entry")
        for _, name in ipairs({"GetContextLayer", "GetEstateLayer", "GetEntityLayer", "GetChannelLayer",
                               "GetTempLayer", "GetDebugLayer", "GetShroudLayer", "GetOccupancyLayer"}) do
            eq(type(TerrainLib[name]().Get), "function", name)
        end
    )"));
    // The script's write is read back natively, which shows that Lua holds the real layer and not
    // a copy.
    EXPECT_EQ(TerrainManager::sm_singleton.GetLogicLayer()->Get(Location(2, 2)), 5);
}

TEST_F(TerrainLibTest, ThePlayingAreaItsEdgesAndClamping)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // The extent is 128 cells of 200 units, 25600. The lower bound is inside and the upper one is
    // not, yet clamping can return 25600 itself. Clamped and edge points come back with z 0,
    // whatever height went in. For (9000, 25000) the distances to the edges are 9000, 16600, 25000
    // and 600, so the top edge wins; a point beyond two edges goes to their corner.
    ASSERT_EQ("", Run(R"(
        vec(TerrainLib.GetMinExtent(), 0, 0, 0, "min")
        vec(TerrainLib.GetMaxExtent(), 25600, 25600, 0, "max")
        vec(TerrainLib.GetPosition(), 0, 0, 0, "origin")
        eq(TerrainLib.IsPositionInsidePlayingArea(Vector3(0, 0, 0)), true, "min corner")
        eq(TerrainLib.IsPositionInsidePlayingArea(Vector3(25600, 25600, 0)), false, "max corner")
        eq(TerrainLib.IsPositionInsidePlayingArea(Vector3(25599, 100, 0)), true, "just inside")
        eq(TerrainLib.IsPositionInsidePlayingArea(Vector3(-1, 100, 0)), false, "just outside")
        vec(TerrainLib.ClampPositionWithinPlayingArea(Vector3(300, 400, 500)), 300, 400, 0, "inside")
        vec(TerrainLib.ClampPositionWithinPlayingArea(Vector3(-5, 30000, 7)), 0, 25600, 0, "outside")
        vec(TerrainLib.FindNearestPointOnEdge(Vector3(100, 9000, 50)), 0, 9000, 0, "left edge")
        vec(TerrainLib.FindNearestPointOnEdge(Vector3(9000, 25000, 0)), 9000, 25600, 0, "top edge")
        vec(TerrainLib.FindNearestPointOnEdge(Vector3(30000, -400, 0)), 25600, 0, 0, "past a corner")
        -- The centre is as near to all four: the first edge, min x, wins.
        vec(TerrainLib.FindNearestPointOnEdge(Vector3(12800, 12800, 0)), 0, 12800, 0, "tie")
        expect_error(2, "Expected VisVector_cl", TerrainLib.FindNearestPointOnEdge, 5)
        expect_error(2, "Expected VisVector_cl", TerrainLib.ClampPositionWithinPlayingArea)
        expect_error(2, "Expected VisVector_cl", TerrainLib.IsPositionInsidePlayingArea, "x")
    )"));
}

TEST_F(TerrainLibTest, HeightsAndHeightEdits)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    VEditableTerrain* engine = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    // The script's answer is compared with the native one, so the test does not depend on how
    // heights between samples are worked out.
    const float fNative = TerrainManager::sm_singleton.GetHeightAtPosition(VisVector_cl(1000, 600, 0));
    ASSERT_EQ("", Run("eq(TerrainLib.GetHeightAtPoint(Vector3(1000, 600, 0)), " + std::to_string(fNative) +
                      ", 'height')"));
    // Relative mode levels the area to one height: 205 and 215 average 210, and adding 1 gives 211
    // for both cells, where raising each by 1 would give 206 and 216. The rectangle runs from the
    // first cell up to, but not including, the second.
    ASSERT_EQ("", Run(R"(
        eq(TerrainLib.SetHeightInArea(Location(10, 10), Location(12, 11), 77, false), true, "absolute")
        -- Relative: the average of cells 20..21 x 5 (205 and 215) plus 1.
        eq(TerrainLib.SetHeightInArea(Location(20, 5), Location(22, 6), 1, true), true, "relative")
        -- A second cell past the map edits the rectangle clipped to it.
        eq(TerrainLib.SetHeightInArea(Location(126, 126), Location(400, 400), 9, false), true, "clipped")
        expect_error(2, "Expected Location", TerrainLib.SetHeightInArea, 1, Location(1, 1), 1, true)
        expect_error(3, "Expected Location", TerrainLib.SetHeightInArea, Location(1, 1), nil, 1, true)
        expect_error(4, "Expected float", TerrainLib.SetHeightInArea, Location(1, 1), Location(2, 2), "h", true)
        expect_error(5, "Expected bool", TerrainLib.SetHeightInArea, Location(1, 1), Location(2, 2), 1)
    )"));
    EXPECT_FLOAT_EQ(engine->GetHeightSample(10, 10), 77.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(11, 10), 77.0f);
    // Cell 12 keeps its ramp height of 130.
    EXPECT_FLOAT_EQ(engine->GetHeightSample(12, 10), Ramp(12, 10)) << "the second cell is exclusive";
    EXPECT_FLOAT_EQ(engine->GetHeightSample(20, 5), 211.0f);
    EXPECT_FLOAT_EQ(engine->GetHeightSample(21, 5), 211.0f);
    // The last cell of the map, 1397 high on the ramp, proves that the clipped rectangle still
    // reaches the border.
    EXPECT_FLOAT_EQ(engine->GetHeightSample(127, 127), 9.0f);
}

TEST_F(TerrainLibTest, WalkableCellsAndWater)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // The cells lie side by side in row 1, so each kind can be asked for both by location and by
    // position.
    SetLogic(1, 1, 16);       // river
    SetLogic(2, 1, 128);      // moat
    SetLogic(3, 1, 64);       // deciduous forest
    // The value is 272, so the water test must look at the single bit and not compare the whole
    // value.
    SetLogic(4, 1, 16 | 256); // river with another bit
    // A position falls in the cell given by dividing by 200 and rounding down: (500, 399) is cell
    // (2, 1). Walking and water are separate questions: a river is water but walkable, a moat is
    // water and blocks, a forest blocks without being water.
    ASSERT_EQ("", Run(R"(
        eq(TerrainLib.IsLocationWalkable(Location(1, 1)), true, "river")
        eq(TerrainLib.IsLocationWalkable(Location(2, 1)), false, "moat")
        eq(TerrainLib.IsLocationWalkable(Location(3, 1)), false, "forest")
        eq(TerrainLib.IsLocationWalkable(Location(5, 1)), true, "plain")
        eq(TerrainLib.IsPositionUnderWater(Vector3(300, 300, 0)), true, "river")
        eq(TerrainLib.IsPositionUnderWater(Vector3(500, 399, 0)), true, "moat")
        eq(TerrainLib.IsPositionUnderWater(Vector3(700, 300, 0)), false, "forest")
        eq(TerrainLib.IsPositionUnderWater(Vector3(900, 300, 0)), true, "river among other bits")
        eq(TerrainLib.IsPositionUnderWater(Vector3(1100, 300, 0)), false, "plain")
        expect_error(2, "Expected Location", TerrainLib.IsLocationWalkable, "a")
        expect_error(2, "Expected VisVector_cl", TerrainLib.IsPositionUnderWater, Location(1, 1))
    )"));
}

TEST_F(TerrainLibTest, TheNearestWalkableCellInRingOrder)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // Cell (10, 10) and its first ring blocked except (11, 11) and (9, 11); the ring starts at
    // (9, 9) and runs along +x, then +y, then -x: (11, 11) comes before (9, 11).
    for (int16_t x = 9; x <= 11; ++x)
        for (int16_t y = 9; y <= 11; ++y)
            SetLogic(x, y, 128);
    // Overwriting 128 with 0 opens these two cells again.
    SetLogic(11, 11, 0);
    SetLogic(9, 11, 0);
    // The result is the cell's lower corner, not its centre: cell (20, 3) gives (4000, 600). From
    // (10, 10), the answer (2200, 2200) is cell (11, 11); had (9, 11) come first, it would be
    // (1800, 2200). Radius 0 looks at the start cell alone, and a failed search gives the zero
    // vector.
    ASSERT_EQ("", Run(R"(
        vec(TerrainLib.FindNearestWalkableLocation(Location(20, 3), 0), 4000, 600, 0, "the cell itself")
        vec(TerrainLib.FindNearestWalkableLocation(Location(10, 10), 1), 2200, 2200, 0, "first in the ring")
        vec(TerrainLib.FindNearestWalkableLocation(Location(10, 10), 0), 0, 0, 0, "none within the radius")
        expect_error(3, "Expected int", TerrainLib.FindNearestWalkableLocation, Location(1, 1))
    )"));
}

TEST_F(TerrainLibTest, DecalsAndWallmarks)
{
    ASSERT_TRUE(TerrainTest::LoadWorld(Ramp));
    // PlaceDecal adds to the terrain manager's decals and PlaceVisionDecal to the wallmark
    // manager. The first mark leaves out the last two arguments to show their defaults, and the
    // second passes both. The refused calls run in the same chunk, so the counts below also show
    // that they added nothing.
    ASSERT_EQ("", Run(R"(
        eq(TerrainLib.PlaceDecal(Vector3(1000, 1000, 0), Vector3(300, 300, 0), "textures/scorch.dds"), nil, "decal")
        eq(TerrainLib.PlaceVisionDecal(Vector3(1000, 600, 0), Vector3(0, 1, 0), 90, "textures/blood.dds"), nil, "mark")
        TerrainLib.PlaceVisionDecal(Vector3(2000, 600, 0), Vector3(0, 1, 0), 0, "textures/blood.dds", 8, 2.5)
        expect_error(3, "Expected VisVector_cl", TerrainLib.PlaceDecal, Vector3(0, 0, 0), 1, "t")
        expect_error(4, "Expected const char *", TerrainLib.PlaceDecal, Vector3(0, 0, 0), Vector3(1, 1, 1))
        expect_error(3, "Expected VisVector_cl", TerrainLib.PlaceVisionDecal, Vector3(0, 0, 0), nil, 1, "t")
        expect_error(4, "Expected float", TerrainLib.PlaceVisionDecal, Vector3(0, 0, 0), Vector3(0, 0, 0), "a", "t")
        expect_error(5, "Expected const char *", TerrainLib.PlaceVisionDecal, Vector3(0, 0, 0), Vector3(0, 0, 0), 1)
        expect_error(1, "Expected native object of type GameEntity*", TerrainLib.PlaceDetailTexture, nil, 1, "a", "b")
    )"));
    EXPECT_EQ(TerrainManager::sm_singleton.GetDecals().size(), 1u);
    const auto& marks = VWallmarkManager::GlobalManager().GetWallmarks();
    // Fatal on failure, because the checks below index both marks.
    ASSERT_EQ(marks.size(), 2u);
    const float fGround = TerrainManager::sm_singleton.GetHeightAtPosition(VisVector_cl(1000, 600, 0));
    // The script passed z 0; the mark is set from the terrain height at that point, one unit above
    // it.
    EXPECT_FLOAT_EQ(marks[0].m_vPosition.z, fGround + 1.0f);
    EXPECT_EQ(marks[0].m_iTransparency, 2);
    EXPECT_EQ(marks[0].m_Colour, VColorRef(255, 255, 255, 255));
    // Size 3 and lifetime 1 are the defaults, against the 8 and 2.5 given for the second mark.
    EXPECT_FLOAT_EQ(marks[0].m_fSize, 3.0f);
    EXPECT_FLOAT_EQ(marks[0].m_fLifetime, 1.0f);
    EXPECT_FLOAT_EQ(marks[1].m_fSize, 8.0f);
    EXPECT_FLOAT_EQ(marks[1].m_fLifetime, 2.5f);
    // The mark lies on the ground: its third column is the terrain's normal, and at 90 degrees
    // its first column turns toward +y.
    const VisVector_cl normal = TerrainManager::sm_singleton.GetNormalAtPosition(marks[0].m_vPosition);
    // At takes the row first, so fixing the second index at 2 reads the third column.
    const VisVector_cl up(marks[0].m_Orientation.At(0, 2), marks[0].m_Orientation.At(1, 2),
                          marks[0].m_Orientation.At(2, 2));
    // The normal is scaled to length 1 first, so the difference vanishes only if both point the
    // same way.
    EXPECT_NEAR((up - normal * (1.0f / normal.GetLength())).GetLength(), 0.0f, 1e-5f);
    EXPECT_NEAR(marks[0].m_Orientation.At(0, 0), 0.0f, 1e-3f);
    EXPECT_GT(marks[0].m_Orientation.At(1, 0), 0.9f);
    // At 0 degrees the first column points toward +x. The ground rises 10 per 200 units there,
    // which tilts the column slightly, so the check asks for more than 0.9 and not for exactly 1.
    EXPECT_GT(marks[1].m_Orientation.At(0, 0), 0.9f);
}
} // namespace
