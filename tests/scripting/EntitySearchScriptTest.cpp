// GameLib's entity searches, called from Lua on a small world of huts and trees.

#include "EntityScriptFixture.h"

#include "entities/ConditionManager.h"
#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"

using namespace TorvaneBase;

namespace
{
// Places three huts and a tree along the x axis, publishes them as Lua globals and runs GameLib's
// counting, index, GUID and range searches on them from script chunks. The XML supplies the two
// definitions and the groups Building and Nature that the searches filter by. SetUp loads it and
// builds the quad tree before it creates entities, and the estate has to exist before the third
// hut can join it. Distances from the origin decide the expected answers, so moving one entity can
// change several cases at once.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
  <tree name="Tree" groups="Nature"/>
</definitions>)";

class EntitySearchScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);

        m_pEstate = EstateManager::sm_instance.CreateEstate();
        // Huts at x = 1000, 2000, 3000 (the last in the estate), a tree at 1500.
        m_pHuts[0] = Add("Hut", 1000.0f, nullptr);
        m_pHuts[1] = Add("Hut", 2000.0f, nullptr);
        m_pHuts[2] = Add("Hut", 3000.0f, m_pEstate);
        m_pTree = Add("Tree", 1500.0f, nullptr);
        for (int i = 0; i < 3; ++i)
            Global("hut" + std::to_string(i), m_pHuts[i]);
        Global("tree", m_pTree);
        // The searches take the required estate as an ID, not as an object, so the script gets a
        // number here.
        lua_pushinteger(L, static_cast<lua_Integer>(m_pEstate->GetID()));
        lua_setglobal(L, "estateID");
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        // The script fixture has no TearDown of its own, so this goes to the entity fixture, after
        // the estates and players are reset.
        EntityFixture::TearDown();
    }

    // Creates the entity at y = z = 0 and puts it into the world at once; a null estate leaves it
    // without an owner, as for the tree and the first two huts.
    GameEntity* Add(const char* szDefinition, float x, Estate* pEstate)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, 0.0f, 0.0f), VisVector_cl());
        pEntity->AddToWorld(pEstate);
        return pEntity;
    }
    // Hides the base fixture's function of the same name inside this class, and takes a
    // std::string so that names such as hut0 can be put together in a loop.
    void Global(const std::string& sName, GameEntity* pEntity)
    {
        LUA_PushObjectProxy(L, pEntity);
        lua_setglobal(L, sName.c_str());
    }

    // Being a member, the tick is open before SetUp runs and closes after TearDown, so entities
    // are created, searched and removed inside it.
    Nimbral::ScopedSimulationTick m_Tick;
    Estate* m_pEstate = nullptr;
    GameEntity* m_pHuts[3] = {};
    GameEntity* m_pTree = nullptr;
};

TEST_F(EntitySearchScriptTest, CountsIndicesAndGUIDs)
{
    // The ID is known only at run time, so it is handed over as a global instead of being written
    // into the chunk.
    lua_pushinteger(L, static_cast<lua_Integer>(m_pHuts[1]->GetUniqueID()));
    lua_setglobal(L, "guid1");
    EXPECT_EQ("", Run(R"lua(
        eq(GameLib.GetEntityCount(), 4, "all")
        eq(GameLib.GetEntityCount("Building"), 3, "buildings")
        eq(GameLib.GetEntityCount("Nature"), 1, "nature")
        eq(GameLib.GetEntityFromGUID(guid1), hut1, "by guid")
        eq(GameLib.GetEntityFromGUID(-5), nil, "unknown guid")
        local first = GameLib.GetEntity(0, "Building")
        eq(GameLib.GetEntityIndex(first, "Building"), 0, "index of the first")
        eq(GameLib.GetEntityIndex(tree, "Building"), -1, "not a member")
        eq(GameLib.GetEntity(2, "Building") ~= nil, true, "last index")
        eq(GameLib.GetEntity(3, "Building"), nil, "past the end")
        eq(GameLib.GetEntity(-1, "Building"), nil, "negative index")
        expect_error(1, "Expected native object of type GameEntity*", GameLib.GetEntityIndex, "hut")
        expect_error(2, "Expected int", GameLib.GetEntityFromGUID, "7")
    )lua"));
}

// From the origin the huts lie at 1000, 2000 and 3000. A range of 2500 drops hut2 and makes hut1
// the furthest, and 1600 takes in hut0 and the tree at 1500. Estate -1 sets no limit: with it the
// search finds hut1, which has no estate, and also hut2, which has one.
TEST_F(EntitySearchScriptTest, SpatialSearchesTakeRangeReturnTypeEstateAndExclusions)
{
    EXPECT_EQ("", Run(R"lua(
        local centre = Vector3(0, 0, 0)
        local CLOSEST, FURTHEST = GameLib.SearchReturnTypes.CLOSEST, GameLib.SearchReturnTypes.FURTHEST
        eq(GameLib.GetEntity("Building", centre, 5000, CLOSEST), hut0, "closest")
        eq(GameLib.GetEntity("Building", centre, 5000, FURTHEST), hut2, "furthest")
        eq(GameLib.GetEntity("Building", centre, 2500, FURTHEST), hut1, "range cuts the furthest")
        eq(GameLib.GetEntity("Building", centre, 5000, CLOSEST, nil, 0, false, nil, estateID), hut2,
           "required estate")
        -- Excluded entities: a run of objects from argument 11, or a table there.
        eq(GameLib.GetEntity("Building", centre, 5000, CLOSEST, nil, 0, false, nil, -1, false, hut0), hut1,
           "one excluded")
        eq(GameLib.GetEntity("Building", centre, 5000, CLOSEST, nil, 0, false, nil, -1, false, hut0, hut1),
           hut2, "a run excluded")
        eq(GameLib.GetEntity("Building", centre, 5000, CLOSEST, nil, 0, false, nil, -1, false, {hut0, hut1}),
           hut2, "a table excluded")
        local near = GameLib.GetEntities("GameEntity", centre, 1600)
        eq(#near, 2, "two within 1600")
        eq(GameLib.GetEntities("Building", centre, 500), nil, "none in range gives nil")
        eq(#GameLib.GetEntities("Building", centre, 5000, nil, 0, false, -1, false, {hut1}), 2,
           "GetEntities excludes from argument 9")
    )lua"));
}

TEST_F(EntitySearchScriptTest, ConditionsNarrowPlainAndSpatialSearches)
{
    // With health 30, 90 and 100 the condition m_fHealth<95 keeps the first two huts. The furthest
    // match is therefore hut1 at 2000, although hut2 at 3000 is also in range.
    m_pHuts[0]->SetMaxHealth(100.0f, 100.0f);
    m_pHuts[0]->SetHealth(30.0f, false);
    m_pHuts[1]->SetMaxHealth(100.0f, 100.0f);
    m_pHuts[1]->SetHealth(90.0f, false);
    m_pHuts[2]->SetMaxHealth(100.0f, 100.0f);
    m_pHuts[2]->SetHealth(100.0f, false);
    EXPECT_EQ("", Run(R"lua(
        local centre = Vector3(0, 0, 0)
        local wounded = GameLib.GetEntities("Building", nil, 0, "(m_fHealth<95)")
        eq(#wounded, 2, "plain search with a condition")
        eq(GameLib.GetEntity("Building", centre, 5000, GameLib.SearchReturnTypes.FURTHEST, "(m_fHealth<95)"), hut1,
           "spatial search with a condition")
    )lua"));
}
} // namespace
