// GameLib's chore factories: scripts make the chores their units run and push them through the
// Actor table. A chore made here is the script's until a stack takes it too; dropped by both,
// it goes at the next frame step.

#include "actors/Actor.h"
#include "actors/GotoPositionChore.h"
#include "actors/ScriptChore.h"
#include "entities/GameEntity.h"
#include "grid/Location.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"
#include "vision/VisError.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

// Tags are non-negative: a negative one is raised to 0.
uint32_t OptTag(lua_State* L, int iPosition)
{
    const int iTag = Script::OptInt(L, iPosition, 0);
    return iTag < 0 ? 0u : static_cast<uint32_t>(iTag);
}

int PushChore(lua_State* L, Chore* pChore)
{
    LUA_PushObjectProxy(L, pChore, true);
    return 1;
}

int CreateScriptChore(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    const int iPhase = Script::OptInt(L, 2, Chore::PHASE_NOT_STARTED);
    return PushChore(L, new ScriptChore(iID, iPhase));
}

int CreateGotoPositionChore(lua_State* L)
{
    const VisVector_cl vTarget = Script::CheckVector(L, 1);
    const uint32_t iTag = OptTag(L, 2);
    const bool bIdleAtEnd = Script::OptBool(L, 3, true);
    const float fTolerance = Script::OptFloat(L, 4, GotoPositionChore::DEFAULT_TOLERANCE);
    return PushChore(L, new GotoPositionChore(vTarget, iTag, bIdleAtEnd, fTolerance));
}

// The cell's corner at height 0, not its centre: scripts that want the centre add half a cell.
int CreateGotoLocationChore(lua_State* L)
{
    const Script::Cell_s cell = Script::CheckLocation(L, 1);
    const uint32_t iTag = OptTag(L, 2);
    const bool bIdleAtEnd = Script::OptBool(L, 3, true);
    const float fTolerance = Script::OptFloat(L, 4, GotoPositionChore::DEFAULT_TOLERANCE);
    const VisVector_cl vTarget(cell.x * Location::SIZE, cell.y * Location::SIZE, 0.0f);
    return PushChore(L, new GotoPositionChore(vTarget, iTag, bIdleAtEnd, fTolerance));
}

int CreateGotoNodeChore(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const char* szNode = Script::CheckString(L, 2);
    const char* szGroup = "";
    LUA_GetValue(L, 3, szGroup);
    const uint32_t iTag = OptTag(L, 4);
    const bool bIdleAtEnd = Script::OptBool(L, 5, true);
    VisVector_cl vTarget;
    if (!pEntity->GetNodePosition(szGroup, szNode, vTarget, GameEntity::NODE_SPACE_WORLD))
    {
        Vision::Error.Warning("GameLib:CreateGotoNodeChore : Unable to find node '%s'; aborting.", szNode);
        lua_pushnil(L);
        return 1;
    }
    return PushChore(L,
                     new GotoPositionChore(vTarget, iTag, bIdleAtEnd, GotoPositionChore::DEFAULT_TOLERANCE));
}

// The points are the arguments up to the first that is not a vector; none gives no values.
int CreateFollowPointsChore(lua_State* L)
{
    std::vector<VisVector_cl> points;
    VisVector_cl vPoint;
    for (int i = 1; i <= lua_gettop(L) && LUA_GetValue(L, i, vPoint); ++i)
        points.push_back(vPoint);
    if (points.empty())
        return 0;
    return PushChore(L, new GotoPositionChore(points));
}
} // namespace

const luaL_Reg GameLib_ChoreEntries[] = {
    {"CreateScriptChore", &CreateScriptChore},
    {"CreateGotoPositionChore", &CreateGotoPositionChore},
    {"CreateGotoLocationChore", &CreateGotoLocationChore},
    {"CreateGotoNodeChore", &CreateGotoNodeChore},
    {"CreateFollowPointsChore", &CreateFollowPointsChore},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
