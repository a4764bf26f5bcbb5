// GameLib's formation and following functions: scripts register formation layouts, ask units
// to walk to a place in formation (the path finder gathers the requests of a tick into orders)
// and make follow-entity chores.

#include "actors/Actor.h"
#include "actors/FollowEntityChore.h"
#include "entities/GameEntity.h"
#include "pathfinding/PathFindingManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* ACTOR_MESSAGE = "Expected native object of type Actor*";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

int CreateFollowEntityChore(lua_State* L)
{
    GameEntity* pTarget = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const float fDistance = Script::OptFloat(L, 2, FollowEntityChore::DEFAULT_DISTANCE);
    const int iTag = Script::OptInt(L, 3, 0);
    LUA_PushObjectProxy(
        L, new FollowEntityChore(pTarget, fDistance, static_cast<uint32_t>(iTag < 0 ? 0 : iTag)), true);
    return 1;
}

int CreateGotoFormationPositionChore(lua_State* L)
{
    Actor* pActor = Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
    const VisVector_cl vDestination = Script::CheckVector(L, 2);
    const float fHeading = Script::CheckFloat(L, 3);
    const int iFormation = Script::OptInt(L, 4, 0);
    const bool bTogether = Script::OptBool(L, 5, false);
    const bool bSecond = Script::OptBool(L, 6, false);
    PathFindingManager::sm_singleton.RequestFormationPosition(
        pActor, vDestination, fHeading, static_cast<int16_t>(iFormation), bTogether, bSecond);
    return 0;
}

int RegisterFormation(lua_State* L)
{
    FormationDefinition_s definition;
    definition.m_fSpacing = Script::CheckFloat(L, 1);
    const int iColumns = Script::CheckInt(L, 2);
    definition.m_fJitterMin = Script::OptFloat(L, 3, 0.0f);
    definition.m_fJitterMax = Script::OptFloat(L, 4, 0.0f);
    definition.m_bFlag = Script::OptBool(L, 5, false);
    definition.m_iColumns = iColumns < 0 ? 0 : static_cast<uint32_t>(iColumns);
    // The path finder refuses a layout without columns and a table whose next id would wrap to
    // the default's 0, with its warning; the script gets nil rather than an id that names the
    // default formation.
    const uint16_t iID = PathFindingManager::sm_singleton.RegisterFormation(definition);
    if (iID == 0)
        lua_pushnil(L);
    else
        Script::PushInt(L, iID);
    return 1;
}
} // namespace

const luaL_Reg GameLib_FormationEntries[] = {
    {"CreateFollowEntityChore", &CreateFollowEntityChore},
    {"CreateGotoFormationPositionChore", &CreateGotoFormationPositionChore},
    {"RegisterFormation", &RegisterFormation},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
