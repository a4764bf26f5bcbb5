// GameLib's selection, mouse records and resource ids, called from Lua on a few huts and
// soldiers of two players.

#include "../entities/EntityTestSupport.h"
#include "ScriptTestSupport.h"

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Soldier names both a definition and its group, whereas the hut is asked for by its group
// Building and reported under its name Hut. The count tables are therefore keyed by definition
// name, not by group.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
  <soldier name="Soldier" groups="Soldier"><scripting path="scripts/soldier.lua"/></soldier>
</definitions>)";

class SelectionScriptTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        // The order counts: files are written before the definitions are loaded, and definitions
        // are loaded before Add creates entities from them. Add also needs L, because it names
        // each entity as a Lua global.
        EntityFixture::SetUp();
        Write("scripts/soldier.lua", "function CanSelect(self) return 1 end\n");
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 6400.0f, 6400.0f);
        ASSERT_TRUE(LuaFuncs::Init());
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
        m_pPlayer = PlayerManager::sm_singleton.CreatePlayer("P", VColorRef());
        Estate* pEstate = EstateManager::sm_instance.CreateEstate();
        m_pPlayer->AddEstate(pEstate);
        m_pHut = Add("Hut", pEstate, "hut");
        m_pSoldier = Add("Soldier", pEstate, "soldier");
        // With no estate this soldier belongs to no player, which is the case where the player
        // filters differ.
        m_pLoose = Add("Soldier", nullptr, "loose");
        // Scripts get the id as a number; playerID + 1 then stands for someone other than the
        // owner.
        lua_pushinteger(L, static_cast<lua_Integer>(m_pPlayer->GetID()));
        lua_setglobal(L, "playerID");
    }
    void TearDown() override
    {
        // The selection goes first, while the entities it refers to still exist, then the estates
        // and the players.
        EntitySelectionManager::sm_instance.DeInit();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }
    GameEntity* Add(const char* szDefinition, Estate* pEstate, const char* szGlobal)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(3000, 3000, 0), VisVector_cl());
        pEntity->AddToWorld(pEstate);
        LUA_PushObjectProxy(L, pEntity);
        lua_setglobal(L, szGlobal);
        return pEntity;
    }
    std::string Run(const std::string& code)
    {
        // luaL_dostring keeps a chunk's return values on the stack, so the chunks passed here
        // return none. On an error the message is copied before the pop, since the pointer from
        // lua_tostring is good only while the value is on the stack.
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }

    Nimbral::ScopedSimulationTick m_Tick;
    lua_State* L = nullptr;
    Player* m_pPlayer = nullptr;
    GameEntity* m_pHut = nullptr;
    GameEntity* m_pSoldier = nullptr;
    GameEntity* m_pLoose = nullptr;
};

TEST_F(SelectionScriptTest, BadArgumentsAndInitialValues)
{
    // Plain values are reported one past their place in the call: GetRandBasedOnCoordinates("1",
    // 0) names #2 and (1, nil) names #3, while the object given to DeSelectEntity keeps #1.
    // Messages are compared literally, so "const char *" and "const char*" are different texts.
    // Further down, the select count tells a call that returns nothing from one that returns nil.
    EXPECT_EQ("", Run(R"lua(
        local cases = {
            {2, "Expected const char *", GameLib.SelectEntityType, 1},
            {2, "Expected const char *", GameLib.DeSelectEntityType, nil},
            {2, "Expected const char *", GameLib.DeSelectEntitiesNotOfType, {}},
            {1, "Expected native object of type GameEntity*", GameLib.DeSelectEntity, "hut"},
            {2, "Expected bool", GameLib.EnableSelection, 1},
            {2, "Expected int", GameLib.GetPlayerEntityTypeCountTable, "1", {"Building"}},
            {2, "Expected bool", GameLib.SetWireframe, nil},
            {2, "Expected const char*", GameLib.GetModelID, 3},
            {2, "Expected int", GameLib.GetModelBoundingBox, "1"},
            {2, "Expected const char*", GameLib.GetAnimationID, nil},
            {2, "Expected int", GameLib.GetAnimationNameFromID, nil},
            {2, "Expected const char*", GameLib.GetPhysicsID, 1},
            {2, "Expected const char*", GameLib.GetEventID, nil},
            {2, "Expected int", GameLib.GetRandBasedOnCoordinates, "1", 0},
            {3, "Expected int", GameLib.GetRandBasedOnCoordinates, 1, nil},
        }
        for _, c in ipairs(cases) do expect_error(c[1], c[2], c[3], c[4], c[5]) end
        -- Before the manager records anything.
        eq(GameLib.GetSelectedEntityCount(), 0, "nothing selected")
        eq(GameLib.GetSelectedEntity(), nil, "no first")
        eq(GameLib.WasEntitySelectedThisFrame(), false, "flag off")
        local chosen, angle = GameLib.GetEntityRotationAngle()
        eq(chosen, false, "no direction") eq(angle, 0, "angle 0")
        local p = GameLib.GetMouseDownWorldPosition()
        eq(p.x + p.y + p.z, 0, "zero position")
        eq(GameLib.GetMouseDownEntity(), nil, "no entity")
        eq(GameLib.GetMouseDownWallSideClicked(), false, "no wall side")
        eq(select("#", GameLib.GetEntityUnderMouse()), 0, "nothing under the mouse")
        eq(GameLib.GetModelID("nothing"), 0, "no model")
        eq(GameLib.GetAnimationID("nothing"), 0, "no animation")
        eq(GameLib.GetAnimationNameFromID(0), nil, "no name for 0")
        eq(select("#", GameLib.GetAnimationNameFromID(0)), 1, "nil alone")
        eq(GameLib.GetPhysicsID("nothing"), 0, "no physics")
        eq(GameLib.GetEventID("OnSomething"), GameLib.GetEventID("OnSomething"), "one id per name")
        local box, extra = GameLib.GetModelBoundingBox(0)
        eq(extra, nil, "a nil after the box")
        eq(select("#", GameLib.GetModelBoundingBox(0)), 2, "box and nil")
    )lua"));
}

TEST_F(SelectionScriptTest, SelectionByTypeAndPlayer)
{
    auto& selection = EntitySelectionManager::sm_instance;
    // The order of these calls fixes the indices: hut 0, soldier 1, loose 2, so index 3 is
    // outside.
    selection.SelectEntity(m_pHut, false, false);
    selection.SelectEntity(m_pSoldier, false, false);
    selection.SelectEntity(m_pLoose, false, false);
    // The player filters treat the soldier without an estate differently:
    // GetSelectedEntitiesOfType with playerID leaves it out, while GetSelectedEntityTypes with
    // playerID + 1 counts it. Each step works on the selection the one above left: dropping the
    // hut takes 3 to 2, removing both soldiers gives 0, and selecting by type brings back 2.
    EXPECT_EQ("", Run(R"lua(
        eq(GameLib.GetSelectedEntityCount(), 3, "three")
        eq(GameLib.GetSelectedEntity(), hut, "first")
        eq(GameLib.GetSelectedEntity(3), nil, "index equal to the count")
        eq(GameLib.GetSelectedEntity(-1), nil, "negative")
        eq(#GameLib.GetSelectedEntitiesOfType("Soldier"), 2, "any player")
        local mine = GameLib.GetSelectedEntitiesOfType("Soldier", playerID)
        eq(#mine, 1, "the player's soldier only") eq(mine[1], soldier, "which one")
        eq(GameLib.GetSelectedEntitiesOfType("Nothing"), nil, "none")
        eq(GameLib.GetSelectedEntitiesOfType(nil), nil, "no group")
        local types = GameLib.GetSelectedEntityTypes(playerID + 1)
        eq(types.Soldier, 1, "the estate-less soldier still counts") eq(types.Hut, nil, "another player's hut")
        eq(GameLib.GetSelectedEntityTypes().Soldier, 2, "both soldiers")
        GameLib.DeSelectEntitiesNotOfType("Soldier", false)
        eq(GameLib.GetSelectedEntityCount(), 2, "the hut left")
        GameLib.DeSelectEntityType("Soldier", false, playerID + 1)
        eq(GameLib.GetSelectedEntity(), soldier, "the player's soldier stays")
        GameLib.DeSelectEntity(soldier)
        GameLib.DeSelectEntity(loose)
        eq(GameLib.GetSelectedEntityCount(), 0, "empty")
        GameLib.SelectEntityType("Soldier", false)
        eq(GameLib.GetSelectedEntityCount(), 2, "selected by type")
        GameLib.DeSelectAllEntities()
        eq(GameLib.GetSelectedEntityCount(), 0, "all deselected")
        GameLib.EnableSelection(false)
        GameLib.SetWireframe(true, "Soldier")
    )lua"));
    // The script's last two calls are judged from the C++ side. The hut shows that the wireframe
    // was limited to the named type.
    EXPECT_FALSE(selection.IsEnabled());
    EXPECT_TRUE(m_pSoldier->GetWireframe());
    EXPECT_FALSE(m_pHut->GetWireframe());
}

TEST_F(SelectionScriptTest, PlayerEntityTypeCountsAndTheirMessages)
{
    // Each string in the table is counted separately, so naming Building twice reports the one hut
    // as 2. Soldier stays at 1 because the loose one is not the player's. A refused or fruitless
    // call returns no value, and 5 is refused even though Lua can convert numbers to strings.
    VisLogCapture log;
    EXPECT_EQ("", Run(R"lua(
        local twice = GameLib.GetPlayerEntityTypeCountTable(playerID, {"Building", "Building", "Soldier"})
        eq(twice.Hut, 2, "counted under each string") eq(twice.Soldier, 1, "the player's soldier")
        eq(select("#", GameLib.GetPlayerEntityTypeCountTable(playerID, "Building")), 0, "no table")
        eq(select("#", GameLib.GetPlayerEntityTypeCountTable(playerID, {"Building", 5})), 0, "a number in it")
        eq(select("#", GameLib.GetPlayerEntityTypeCountTable(playerID, {"Building", {}})), 0, "a table in it")
        eq(select("#", GameLib.GetPlayerEntityTypeCountTable(99, {"Building"})), 0, "no such player")
        eq(select("#", GameLib.GetPlayerEntityTypeCountTable(playerID, {"Nothing"})), 0, "nothing found")
    )lua"));
    const std::string sLabel = "GameLib_GetPlayerEntityTypeCountTable";
    // The match is exact, down to the two spaces before Aborting. A bad table is logged as an
    // error, an unknown player as a warning.
    EXPECT_TRUE(log.Contains("Error: Lua: " + sLabel +
                             ": 2nd argument must be a table of entity type(s) such as "
                             "{\"Building\", \"Soldier\"}  Aborting."));
    EXPECT_TRUE(
        log.Contains("Error: Lua: " + sLabel +
                     ": Found a non-string entry in the table passed as the 2nd argument!  Aborting."));
    EXPECT_TRUE(log.Contains("Warning: Lua: " + sLabel + ": Could not find a player with id=99, aborting."));
    EXPECT_TRUE(log.Contains("Lua: " + sLabel + ": No matching entities found for playerID=" +
                             std::to_string(m_pPlayer->GetID()) + "."));
}

TEST_F(SelectionScriptTest, CoordinateHashWrapsInUnsignedArithmetic)
{
    struct Case
    {
        int32_t x, y, expected;
    };
    // The values follow (xHigh - 28567 * xLow) * 65536 + 18000 * yLow + yHigh modulo 2^32, each
    // coordinate being cut into unsigned 16-bit halves. So x = 1 gives -28567 * 65536 =
    // -1872166912, and y = 65536 has halves 1 and 0, giving 1. For -1 both halves are 65535; a
    // sign-extending shift of y would add -1 instead.
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, -1872166912},
        {0, 1, 18000},
        {0, 65536, 1},
        {65535, 65535, static_cast<int32_t>(((0u - 28567u * 65535u) << 16) + 18000u * 65535u)},
        {-1, -1, static_cast<int32_t>(((65535u - 28567u * 65535u) << 16) + 18000u * 65535u + 65535u)},
        {INT32_MIN, INT32_MAX, static_cast<int32_t>((32768u << 16) + 18000u * 65535u + 32767u)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, RandBasedOnCoordinates(c.x, c.y)) << c.x << ", " << c.y;
    // Lua must see the result as signed: the same bits read as unsigned would be 2422800384.
    EXPECT_EQ("", Run(R"lua(
        eq(GameLib.GetRandBasedOnCoordinates(1, 0), -1872166912, "one")
        eq(GameLib.GetRandBasedOnCoordinates(0, 1), 18000, "y")
    )lua"));
}
} // namespace
