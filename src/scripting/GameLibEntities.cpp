// GameLib's entity searches: finding entities by GUID, index, group expression, position and
// condition, and counting them. Every search starts from the default test (dying entities and
// entities outside the world skipped) and reads the group, the search's shape and its filters
// from optional arguments, so a script names only what it narrows.

#include "entities/ConditionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "nimbral/EntityManager.h"
#include "players/EstateManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* DEFAULT_GROUP = "GameEntity";

const char* OptGroup(lua_State* L, int iPosition)
{
    return lua_type(L, iPosition) == LUA_TSTRING ? lua_tostring(L, iPosition) : DEFAULT_GROUP;
}

// The arguments of a search as plain values, read before anything with a destructor exists.
struct Search_s
{
    const char* m_szGroup = DEFAULT_GROUP;
    VisVector_cl m_vCentre;
    float m_fRange = 0.0f;
    int m_iReturnType = GameEntityManager::RANDOM;
    const char* m_szCondition = nullptr;
    int m_iDimension = SpatialTestInfo::TEST_2D;
    bool m_bBoxTest = false;
    GameEntity* m_pLineOfSightSource = nullptr;
    int m_iEstateID = -1;
    bool m_bAttackableOnly = false;
};

// Reads the search arguments from iFirst on; bWithReturnType and bWithSource say whether the
// return type and the line-of-sight source stand in the list (GetEntity) or not (GetEntities).
// Returns the position of the first excluded-entity argument.
int ReadSearch(lua_State* L, int iFirst, bool bWithReturnType, bool bWithSource, Search_s& search)
{
    int i = iFirst;
    search.m_szGroup = OptGroup(L, i++);
    LUA_GetValue(L, i++, search.m_vCentre);
    search.m_fRange = Script::OptFloat(L, i++, 0.0f);
    if (bWithReturnType)
        search.m_iReturnType = Script::OptInt(L, i++, GameEntityManager::RANDOM);
    if (lua_type(L, i) == LUA_TSTRING)
        search.m_szCondition = lua_tostring(L, i);
    ++i;
    search.m_iDimension = Script::OptInt(L, i++, SpatialTestInfo::TEST_2D);
    search.m_bBoxTest = Script::OptBool(L, i++, false);
    if (bWithSource)
        search.m_pLineOfSightSource = Script::OptObject<GameEntity>(L, i++);
    search.m_iEstateID = Script::OptInt(L, i++, -1);
    search.m_bAttackableOnly = Script::OptBool(L, i++, false);
    return i;
}

// The excluded entities: a run of native objects from iFirst on, or the objects of a table there.
void ReadExcluded(lua_State* L, int iFirst, std::vector<GameEntity*>& excluded)
{
    if (lua_type(L, iFirst) == LUA_TUSERDATA)
    {
        for (int i = iFirst; i <= lua_gettop(L); ++i)
        {
            GameEntity* pEntity = LUA_GetNativeObject<GameEntity>(L, i);
            if (!pEntity)
                break;
            excluded.push_back(pEntity);
        }
    }
    else if (lua_type(L, iFirst) == LUA_TTABLE)
    {
        lua_pushnil(L);
        while (lua_next(L, iFirst) != 0)
        {
            if (GameEntity* pEntity = LUA_GetNativeObject<GameEntity>(L, -1))
                excluded.push_back(pEntity);
            lua_pop(L, 1);
        }
    }
}

void BuildTest(lua_State* L, const Search_s& search, int iExcludedFirst, GameEntityTest& test)
{
    if (search.m_iEstateID >= 0)
        test.m_pRequiredEstate =
            EstateManager::sm_instance.GetEstateFromID(static_cast<uint32_t>(search.m_iEstateID));
    test.m_bAttackableOnly = search.m_bAttackableOnly;
    ReadExcluded(L, iExcludedFirst, test.m_ExcludedEntities);
    if (search.m_szCondition)
        test.m_spCondition = ConditionManager::sm_singleton.CreateCondition(search.m_szCondition);
}

void BuildSpatial(const Search_s& search, SpatialTestInfo& info)
{
    info.m_vPoint = search.m_vCentre;
    info.m_iDimension = search.m_iDimension;
    info.m_bTestBoundingBox = search.m_bBoxTest;
    info.SetMaxRange(search.m_fRange);
    info.m_pLineOfSightSource = search.m_pLineOfSightSource;
    info.m_bTestLineOfSight = search.m_pLineOfSightSource != nullptr;
}

int GetEntityFromGUID(lua_State* L)
{
    const int iGUID = Script::CheckInt(L, 1);
    // Widened with its sign: only GUIDs that fit a signed 32-bit integer are found this way.
    const uint64_t iWide = static_cast<uint64_t>(static_cast<int64_t>(iGUID));
    Script::PushObject(L, Nimbral::EntityManager::Instance().SearchEntityByGUID(iWide));
    return 1;
}

int GetEntityIndex(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, "Expected native object of type GameEntity*");
    const char* szGroup = OptGroup(L, 2);
    GameEntityTest test;
    Script::PushInt(L, GameEntityManager::sm_singleton.GetEntityIndex(pEntity, szGroup, test));
    return 1;
}

int GetEntityCount(lua_State* L)
{
    const char* szGroup = OptGroup(L, 1);
    GameEntityTest test;
    std::vector<GameEntity*> entities;
    GameEntityManager::sm_singleton.GetEntities(entities, szGroup, test, GameEntityManager::ALL);
    Script::PushInt(L, static_cast<int64_t>(entities.size()));
    return 1;
}

int GetEntity(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        const int iIndex = Script::CheckInt(L, 1);
        const char* szGroup = OptGroup(L, 2);
        GameEntityTest test;
        GameEntity* pEntity =
            iIndex < 0
                ? nullptr
                : GameEntityManager::sm_singleton.GetEntity(static_cast<unsigned>(iIndex), szGroup, test);
        Script::PushObject(L, pEntity);
        return 1;
    }
    Search_s search;
    const int iExcludedFirst = ReadSearch(L, 1, true, true, search);
    GameEntityTest test;
    BuildTest(L, search, iExcludedFirst, test);
    const auto eType = static_cast<GameEntityManager::ReturnType_e>(search.m_iReturnType);
    GameEntity* pEntity = nullptr;
    if (search.m_fRange > 0.0f)
    {
        SpatialTestInfo info;
        BuildSpatial(search, info);
        pEntity = GameEntityManager::sm_singleton.GetEntitySpatial(search.m_szGroup, info, test, eType);
    }
    else
    {
        pEntity = GameEntityManager::sm_singleton.GetEntity(search.m_szGroup, test, eType);
    }
    Script::PushObject(L, pEntity);
    return 1;
}

int GetEntities(lua_State* L)
{
    Search_s search;
    const int iExcludedFirst = ReadSearch(L, 1, false, false, search);
    GameEntityTest test;
    BuildTest(L, search, iExcludedFirst, test);
    std::vector<GameEntity*> entities;
    if (search.m_fRange > 0.0f)
    {
        SpatialTestInfo info;
        BuildSpatial(search, info);
        GameEntityManager::sm_singleton.GetEntitiesSpatial(entities, search.m_szGroup, info, test,
                                                           GameEntityManager::ALL);
    }
    else
    {
        GameEntityManager::sm_singleton.GetEntities(entities, search.m_szGroup, test, GameEntityManager::ALL);
    }
    Script::PushObjectTable(L, entities, "GetEntities");
    return 1;
}
} // namespace

extern const luaL_Reg GameLib_EntitySearchEntries[] = {
    {"GetEntityFromGUID", GetEntityFromGUID},
    {"GetEntityIndex", GetEntityIndex},
    {"GetEntityCount", GetEntityCount},
    {"GetEntity", GetEntity},
    {"GetEntities", GetEntities},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
