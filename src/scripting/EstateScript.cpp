// The Estate class table: its job board, tasks and occurrences. Arguments are read and checked
// before anything is changed.

#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

Estate* SelfEstate(lua_State* L)
{
    return Script::CheckObject<Estate>(L, 1, ESTATE_MESSAGE);
}

int EstateAddRequest(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const char* szDefinition = Script::CheckString(L, 3);
    const int iCount = Script::OptInt(L, 4, 1);
    pEstate->GetJobBoard().AddRequest(szDefinition, iCount, pRequester);
    return 0;
}

int EstateRemoveRequest(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const char* szDefinition = Script::CheckString(L, 3);
    const int iCount = Script::OptInt(L, 4, 1);
    lua_pushboolean(L, pEstate->GetJobBoard().RemoveRequest(szDefinition, iCount, pRequester));
    return 1;
}

int EstateClearOwnerRequests(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    lua_pushboolean(L, pEstate->GetJobBoard().ClearOwnerRequests(pRequester));
    return 1;
}

int EstateMakeAvailable(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const bool bAvailable = Script::OptBool(L, 3, true);
    if (bAvailable)
        pEstate->GetJobBoard().MakeAvailable(pEntity);
    else
        pEstate->GetJobBoard().MakeUnavailable(pEntity);
    return 0;
}
} // namespace

const luaL_Reg Estate_JobBoardEntries[] = {
    {"AddRequest", &EstateAddRequest},
    {"RemoveRequest", &EstateRemoveRequest},
    {"ClearOwnerRequests", &EstateClearOwnerRequests},
    {"MakeAvailable", &EstateMakeAvailable},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
