// The Layer, SpreadLayer and HeightLayer class tables, called from Lua on the terrain's own
// layers (one of each cell type) over a 16 x 16 map of 100-unit cells.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "grid/EntityLayer.h"
#include "grid/HeightLayer.h"
#include "grid/SpreadLayer.h"
#include "nimbral/LockstepTransformComponent.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"

#include <cstdint>
#include <string>

using namespace TorvaneBase;

namespace
{
// A 300 x 300 obstacle hull over a 240 x 240 footprint box, centred on the entity.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <block name="Block">
    <obstacle><points>
      <point x="-150" y="-150" z="0"/><point x="-150" y="150" z="0"/>
      <point x="150" y="150" z="0"/><point x="150" y="-150" z="0"/>
    </points></obstacle>
    <footprint><min x="-120" y="-120" z="0"/><max x="120" y="120" z="50"/></footprint>
  </block>
</definitions>)";

class LayerScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        ASSERT_TRUE(Location::SetSize(100.0f, 1600.0f));
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        TerrainManager& terrain = TerrainManager::sm_singleton;
        terrain.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(1600.0f, 1600.0f));
        terrain.CreateLayers();
        Global("estate", terrain.GetLayer(TerrainManager::LAYER_ESTATE));   // unsigned 8 bits
        Global("context", terrain.GetLayer(TerrainManager::LAYER_CONTEXT)); // unsigned 16 bits
        Global("debug", terrain.GetLayer(TerrainManager::LAYER_DEBUG));     // signed 16 bits
        Global("entities", terrain.GetLayer(TerrainManager::LAYER_ENTITY)); // 64 bits
        Global("spread", terrain.GetLayer(TerrainManager::LAYER_SPREAD));
        Global("height", terrain.GetLayer(TerrainManager::LAYER_HEIGHT));
    }
    void TearDown() override
    {
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        EntityFixture::TearDown();
    }

    // A block at (x, y), held in lockstep there.
    GameEntity* Place(float x, float y)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create("Block", VisVector_cl(x, y, 0), VisVector_cl());
        EXPECT_NE(pEntity, nullptr);
        if (!pEntity)
            return nullptr;
        auto* pLockstep = new Nimbral::LockstepTransformComponent();
        pEntity->AddComponent(pLockstep);
        pLockstep->SetPosition(VisVector_cl(x, y, 0), false, false);
        return pEntity;
    }
    int64_t Cell(TerrainManager::Layer_e eLayer, int16_t x, int16_t y) const
    {
        return TerrainManager::sm_singleton.GetLayer(eLayer)->Get(Location(x, y));
    }

    Nimbral::ScopedSimulationTick m_Tick;
};

// Writes by cell type: a value above the type's largest is not written, a negative one is stored
// in two's complement, adding past the top leaves the cell and subtracting below 0 wraps.
TEST_F(LayerScriptTest, WritesFollowTheCellTypeOfEachLayer)
{
    struct Case
    {
        TerrainManager::Layer_e m_eLayer;
        const char* m_szCode; // run on cell (3, 4), which holds 0 before
        int64_t m_iStored;    // the cell's 64-bit value afterwards
        int m_iRead;          // what layer:Get answers
    };
    const Case cases[] = {
        {TerrainManager::LAYER_ESTATE, "estate:Set(c, 255)", 255, 255},
        {TerrainManager::LAYER_ESTATE, "estate:Set(c, 256)", 0, 0},
        {TerrainManager::LAYER_ESTATE, "estate:Set(c, -1)", 255, 255},
        {TerrainManager::LAYER_ESTATE, "estate:Set(c, 250) estate:Add(c, 5)", 255, 255},
        {TerrainManager::LAYER_ESTATE, "estate:Set(c, 250) estate:Add(c, 10)", 250, 250},
        {TerrainManager::LAYER_ESTATE, "estate:Subtract(c)", 255, 255},
        {TerrainManager::LAYER_ESTATE, "estate:Add(c) estate:Add(c)", 2, 2},
        {TerrainManager::LAYER_CONTEXT, "context:Set(c, 65535)", 65535, 65535},
        {TerrainManager::LAYER_CONTEXT, "context:Set(c, 65536)", 0, 0},
        {TerrainManager::LAYER_CONTEXT, "context:Set(c, -2)", 65534, 65534},
        {TerrainManager::LAYER_DEBUG, "debug:Set(c, 32767)", 32767, 32767},
        {TerrainManager::LAYER_DEBUG, "debug:Set(c, 32768)", 0, 0},
        {TerrainManager::LAYER_DEBUG, "debug:Set(c, -32768)", -32768, -32768},
        {TerrainManager::LAYER_DEBUG, "debug:Subtract(c, 3)", -3, -3},
        {TerrainManager::LAYER_ENTITY, "entities:Set(c, -1)", -1, -1},
        {TerrainManager::LAYER_ENTITY, "entities:Set(c, 7) entities:SetWithMask(c, 8, 12)", 11, 11},
        {TerrainManager::LAYER_ENTITY, "entities:Set(c, 3) entities:SetWithMask(c, 8)", 8, 8},
        {TerrainManager::LAYER_ENTITY, "entities:Flag(c, 6) entities:Unflag(c, 2)", 4, 4},
        {TerrainManager::LAYER_ENTITY, "entities:Set(c, 5) entities:Flag(c, -1, false)", -1, -1},
    };
    for (const Case& c : cases)
    {
        TerrainManager::sm_singleton.GetLayer(c.m_eLayer)->Set(Location(3, 4), 0, false, false);
        ASSERT_EQ("", Run(std::string("local c = Location(3, 4) ") + c.m_szCode)) << c.m_szCode;
        EXPECT_EQ(Cell(c.m_eLayer, 3, 4), c.m_iStored) << c.m_szCode;
        const char* szName = c.m_eLayer == TerrainManager::LAYER_ESTATE    ? "estate"
                             : c.m_eLayer == TerrainManager::LAYER_CONTEXT ? "context"
                             : c.m_eLayer == TerrainManager::LAYER_DEBUG   ? "debug"
                                                                           : "entities";
        EXPECT_EQ("", Run("eq(" + std::string(szName) + ":Get(Location(3, 4)), " + std::to_string(c.m_iRead) +
                          ", 'read')"))
            << c.m_szCode;
    }
}

TEST_F(LayerScriptTest, TestsAnswerAnyBitsAllBitsAndTheNeighbourhood)
{
    ASSERT_EQ("", Run(R"(
        local c = Location(3, 4)
        estate:Set(c, 2)
        eq(estate:IsFlagged(c, 6), true, "IsFlagged: any bit")
        eq(estate:Or(c, 6), true, "Or")
        eq(estate:And(c, 6), false, "And: all bits")
        eq(estate:And(c, 2), true, "And of the cell's own bits")
        eq(estate:IsFlagged(c, 4), false, "IsFlagged without a shared bit")
        -- A 5 x 5 square around (8, 8) carries bit 1; its centre is surrounded, its rim is an edge.
        for x = 6, 10 do for y = 6, 10 do estate:Flag(Location(x, y), 1) end end
        eq(estate:IsSurroundedByFlag(Location(8, 8), 1), true, "centre surrounded")
        eq(estate:IsEdgeOfFlag(Location(8, 8), 1), false, "centre no edge")
        eq(estate:IsSurroundedByFlag(Location(7, 8), 1), false, "near the rim")
        eq(estate:IsEdgeOfFlag(Location(6, 8), 1), true, "rim is an edge")
        eq(estate:IsEdgeOfFlag(Location(5, 8), 1), false, "outside is no edge")
    )"));
}

// A cell off the map, negative or past the last row, reads as nil and is never written.
TEST_F(LayerScriptTest, CellsOffTheMapReadNilAndAreNotWritten)
{
    for (const char* szCell : {"Location(-1, 0)", "Location(0, -1)", "Location(16, 0)", "Location(0, 16)"})
    {
        const std::string sCell = szCell;
        ASSERT_EQ("", Run("local c = " + sCell + R"(
            for _, name in ipairs({"IsFlagged", "IsSurroundedByFlag", "IsEdgeOfFlag", "And", "Or"}) do
                eq(entities[name](entities, c, 1), nil, name)
            end
            eq(entities:Get(c), nil, "Get")
            entities:Set(c, 9) entities:Flag(c, 9) entities:Unflag(c, 9) entities:Add(c, 9)
            entities:Subtract(c, 9) entities:SetWithMask(c, 9)
        )")) << szCell;
    }
    // The last cell of the map is on it.
    ASSERT_EQ("",
              Run("entities:Set(Location(15, 15), 9) eq(entities:Get(Location(15, 15)), 9, 'last cell')"));
    EXPECT_EQ(TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_ENTITY)->GetPendingChanges().size(),
              1u);
}

TEST_F(LayerScriptTest, BadArgumentsAreReportedWithTheirNumbers)
{
    Global("block", Place(800, 800));
    ASSERT_EQ("", Run(R"(
        local c = Location(1, 1)
        expect_error(1, "Expected native object of type Layer*", Layer.Get, nil, c)
        expect_error(1, "Expected native object of type Layer*", Layer.Get, block, c)
        expect_error(3, "Expected Location", estate.Get, estate, 5)
        expect_error(4, "Expected int", estate.IsFlagged, estate, c)
        expect_error(4, "Expected int", estate.Set, estate, c, "x")
        expect_error(4, "Expected int", estate.SetWithMask, estate, c)
        expect_error(1, "Expected native object of type GameEntity*", estate.SetFromMesh, estate, c, 1)
        expect_error(4, "Expected int", estate.UpdateFromObstacles, estate, block)
        expect_error(5, "Expected int", estate.UpdateFromFootprints, estate, block, 1)
        expect_error(1, "Expected native object of type SpreadLayer*", SpreadLayer.GetNextID, estate)
        expect_error(1, "Expected native object of type HeightLayer*", HeightLayer.StampEntityHeight, estate, block, true)
        expect_error(4, "Expected bool", height.StampEntityHeight, height, block)
        -- The spread and height layers answer the Layer entries too.
        spread:Set(c, 4) eq(spread:Get(c), 4, "spread:Get")
        eq(type(height.Get), "function", "height:Get")
    )"));
}

// The entity-shape writers widen their value without sign: -1 written over the footprints of a
// 64-bit layer sets the low 32 bits only, while Set sets all 64.
TEST_F(LayerScriptTest, EntityShapesWriteTheirCells)
{
    Global("block", Place(800, 800));
    ASSERT_EQ("", Run(R"(
        entities:UpdateFromFootprints(block, -1, GameLib.LayerUpdateType.SET)
        entities:Set(Location(0, 0), -1)
        context:UpdateFromObstacles(block, 3, GameLib.LayerUpdateType.FLAG)
        context:UpdateFromFootprints(block, 4, GameLib.LayerUpdateType.FLAG, 0.5)
        eq(estate:GetPercentageOfAreaCoveredByEntity(block, 1), 0, "nothing flagged yet")
        estate:UpdateFromFootprints(block, 1, GameLib.LayerUpdateType.SET)
    )"));
    // Footprint box 680..920: the cells whose centres lie inside are 7 and 8 on both axes.
    EXPECT_EQ(Cell(TerrainManager::LAYER_ENTITY, 7, 7), int64_t{0xFFFFFFFF});
    EXPECT_EQ(Cell(TerrainManager::LAYER_ENTITY, 8, 8), int64_t{0xFFFFFFFF});
    EXPECT_EQ(Cell(TerrainManager::LAYER_ENTITY, 6, 7), 0);
    EXPECT_EQ(Cell(TerrainManager::LAYER_ENTITY, 0, 0), -1);
    // The obstacle hull 650..950 meets cells 6 to 9; the half-size footprint box (740..860) holds
    // the centres of cells 7 and 8 only.
    EXPECT_EQ(Cell(TerrainManager::LAYER_CONTEXT, 6, 6), 3);
    EXPECT_EQ(Cell(TerrainManager::LAYER_CONTEXT, 7, 8), 7);
    EXPECT_EQ(Cell(TerrainManager::LAYER_CONTEXT, 9, 9), 3);
    EXPECT_EQ(Cell(TerrainManager::LAYER_CONTEXT, 10, 9), 0);

    // The mesh writers: a flat square of half size 150 around the block's origin.
    VSmartPtr<VDynamicMesh> spMesh = new VDynamicMesh();
    spMesh->SetPositions({VisVector_cl(-150, -150, 0), VisVector_cl(150, -150, 0), VisVector_cl(150, 150, 0),
                          VisVector_cl(-150, 150, 0), VisVector_cl(0, 0, 40)});
    lua_getglobal(L, "block");
    GameEntity* pBlock = LUA_GetNativeObject<GameEntity>(L, -1);
    lua_pop(L, 1);
    pBlock->SetMesh(spMesh);
    ASSERT_EQ(
        "", Run("debug:SetFromMesh(block, 12) debug:FlagFromMesh(block, 1) debug:UnflagFromMesh(block, 4)"));
    EXPECT_EQ(Cell(TerrainManager::LAYER_DEBUG, 6, 6), 9);
    EXPECT_EQ(Cell(TerrainManager::LAYER_DEBUG, 9, 9), 9);
    EXPECT_EQ(Cell(TerrainManager::LAYER_DEBUG, 5, 5), 0);
    // With a mesh the block has a box: it meets cells 6 to 9, of which 7 and 8 carry the bit.
    ASSERT_EQ("", Run("eq(estate:GetPercentageOfAreaCoveredByEntity(block, 1), 0.25, 'share')"));
}

TEST_F(LayerScriptTest, SpreadIdsCountUpAndStartAgainAfterTheLast)
{
    auto* pSpread =
        static_cast<SpreadLayer*>(TerrainManager::sm_singleton.GetLayer(TerrainManager::LAYER_SPREAD));
    pSpread->Set(Location(2, 2), 7, false, false);
    ASSERT_EQ("", Run(R"(
        eq(spread:GetNextID(), 1, "first")
        eq(spread:GetNextID(), 2, "second")
        for i = 3, 65535 do spread:GetNextID() end
        eq(spread:GetNextID(), 1, "after the last")
    )"));
    EXPECT_EQ(pSpread->Get(Location(2, 2)), 0); // the wrap wipes the stamps
}

// Stamping sets bit 0x80 in the cells the entity layer gives the block (and its height band in
// those wholly inside its hull); un-stamping restores them.
TEST_F(LayerScriptTest, HeightStampsMarkTheCellsOfTheEntity)
{
    GameEntity* pBlock = Place(800, 800);
    Global("block", pBlock);
    TerrainManager& terrain = TerrainManager::sm_singleton;
    terrain.GetEntityLayer()->UpdateFromObstacles(pBlock, static_cast<int64_t>(pBlock->GetUniqueID()),
                                                  LayerUpdateType::SET);
    const int64_t before = Cell(TerrainManager::LAYER_HEIGHT, 7, 7);
    ASSERT_EQ("", Run("height:StampEntityHeight(block, true)"));
    EXPECT_EQ(Cell(TerrainManager::LAYER_HEIGHT, 7, 7) & 0x80, 0x80);
    EXPECT_EQ(Cell(TerrainManager::LAYER_HEIGHT, 6, 6) & 0x80, 0x80) << "a cell the hull only partly covers";
    EXPECT_EQ(Cell(TerrainManager::LAYER_HEIGHT, 5, 5) & 0x80, 0)
        << "a cell the entity layer does not give it";
    ASSERT_EQ("", Run("height:StampEntityHeight(block, false)"));
    EXPECT_EQ(Cell(TerrainManager::LAYER_HEIGHT, 7, 7), before);
}
} // namespace
