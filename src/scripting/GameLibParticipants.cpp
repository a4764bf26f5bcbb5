// GameLib's teams, players and estates: look-ups over the team, player and estate managers,
// handed to scripts as proxies. Ids and indices are read as script integers; a negative one
// names nothing.

#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
// Answers Lua calls about teams, players and estates: a function reads its arguments from the Lua
// stack, asks a manager singleton or a player, and pushes the answer. The int it returns tells Lua
// how many of the pushed values are results. Nothing is kept here between calls. The table at the
// end ties script names to functions, and this text is shared by the functions that demand a
// player as their first argument.
constexpr const char* PLAYER_MESSAGE = "Expected native object of type Player*";

// A script index or id as the managers' unsigned one; a negative value becomes one past any list.
uint32_t Unsigned(int iValue)
{
    // Negative values fold into one number: -1 and -5 both give 4294967295, where a bare cast
    // would turn -5 into 4294967291.
    return iValue < 0 ? UINT32_MAX : static_cast<uint32_t>(iValue);
}

// GameLib.CreateTeam(name = "")
int GameLibCreateTeam(lua_State* L)
{
    // The default is set before the read, so a call without a name still hands VString a valid
    // pointer.
    const char* szName = "";
    LUA_GetValue(L, 1, szName);
    Script::PushObject(L, TeamManager::sm_singleton.CreateTeam(VString(szName)));
    return 1;
}

int GameLibGetTeamByName(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    Script::PushObject(L, TeamManager::sm_singleton.GetTeamByName(VString(szName)));
    return 1;
}

int GameLibGetPlayerFromID(lua_State* L)
{
    Script::PushObject(L, PlayerManager::sm_singleton.GetPlayerFromID(Unsigned(Script::CheckInt(L, 1))));
    return 1;
}

int GameLibGetPlayerByIndex(lua_State* L)
{
    Script::PushObject(L, PlayerManager::sm_singleton.GetPlayerByIndex(Unsigned(Script::CheckInt(L, 1))));
    return 1;
}

int GameLibGetPlayerCount(lua_State* L)
{
    Script::PushInt(L, PlayerManager::sm_singleton.GetCount());
    return 1;
}

int GameLibGetLocalPlayer(lua_State* L)
{
    Script::PushObject(L, PlayerManager::sm_singleton.GetLocalPlayer());
    return 1;
}

int GameLibSetLocalPlayer(lua_State* L)
{
    // The argument has to pass as a Player before the manager's local player is changed. The
    // setter returns 0, so the script gets no value back.
    PlayerManager::sm_singleton.SetLocalPlayer(Script::CheckObject<Player>(L, 1, PLAYER_MESSAGE));
    return 0;
}

int GameLibGetNeutralPlayer(lua_State* L)
{
    Script::PushObject(L, PlayerManager::sm_singleton.GetNeutralPlayer());
    return 1;
}

int GameLibGetHostilePlayer(lua_State* L)
{
    Script::PushObject(L, PlayerManager::sm_singleton.GetHostilePlayer());
    return 1;
}

int GameLibGetEstateFromID(lua_State* L)
{
    Script::PushObject(L, EstateManager::sm_instance.GetEstateFromID(Unsigned(Script::CheckInt(L, 1))));
    return 1;
}

// Estate indices start at 0, as the loop in GameLibGetEstates shows, so with three estates 0 to 2
// are valid, unlike Lua's own lists, which start at 1.
int GameLibGetEstateByIndex(lua_State* L)
{
    Script::PushObject(L, EstateManager::sm_instance.GetEstateByIndex(Unsigned(Script::CheckInt(L, 1))));
    return 1;
}

int GameLibGetEstates(lua_State* L)
{
    const EstateManager& estates = EstateManager::sm_instance;
    std::vector<Estate*> list;
    list.reserve(estates.GetCount());
    for (uint32_t i = 0; i < estates.GetCount(); ++i)
        list.push_back(estates.GetEstateByIndex(i));
    // The result count comes from PushObjectResults and is not a fixed 1, so it is passed on
    // unchanged for Lua to take the right number of values.
    return Script::PushObjectResults(L, list);
}

int GameLibGetEstatesOfPlayer(lua_State* L)
{
    Player* pPlayer = Script::CheckObject<Player>(L, 1, PLAYER_MESSAGE);
    return Script::PushObjectResults(L, pPlayer->GetEstates());
}

int GameLibGetEstatesHostileToPlayer(lua_State* L)
{
    Player* pPlayer = Script::CheckObject<Player>(L, 1, PLAYER_MESSAGE);
    std::vector<Estate*> hostile;
    pPlayer->GetHostileEstates(hostile);
    return Script::PushObjectResults(L, hostile);
}

int GameLibGetLocalPrimaryEstate(lua_State* L)
{
    Script::PushObject(L, EstateManager::sm_instance.GetLocalPrimaryEstate());
    return 1;
}

int GameLibGetNeutralPrimaryEstate(lua_State* L)
{
    Script::PushObject(L, EstateManager::sm_instance.GetNeutralPrimaryEstate());
    return 1;
}

int GameLibGetHostilePrimaryEstate(lua_State* L)
{
    Script::PushObject(L, EstateManager::sm_instance.GetHostilePrimaryEstate());
    return 1;
}
} // namespace

// The pair of nulls marks the end for Lua's registration, so new entries belong above it. The
// strings are the names scripts call; renaming one breaks the scripts that use it.
const luaL_Reg GameLib_ParticipantEntries[] = {
    {"CreateTeam", &GameLibCreateTeam},
    {"GetTeamByName", &GameLibGetTeamByName},
    {"GetPlayerFromID", &GameLibGetPlayerFromID},
    {"GetPlayerByIndex", &GameLibGetPlayerByIndex},
    {"GetPlayerCount", &GameLibGetPlayerCount},
    {"GetLocalPlayer", &GameLibGetLocalPlayer},
    {"SetLocalPlayer", &GameLibSetLocalPlayer},
    {"GetNeutralPlayer", &GameLibGetNeutralPlayer},
    {"GetHostilePlayer", &GameLibGetHostilePlayer},
    {"GetEstateFromID", &GameLibGetEstateFromID},
    {"GetEstateByIndex", &GameLibGetEstateByIndex},
    {"GetEstates", &GameLibGetEstates},
    {"GetEstatesOfPlayer", &GameLibGetEstatesOfPlayer},
    {"GetEstatesHostileToPlayer", &GameLibGetEstatesHostileToPlayer},
    {"GetLocalPrimaryEstate", &GameLibGetLocalPrimaryEstate},
    {"GetNeutralPrimaryEstate", &GameLibGetNeutralPrimaryEstate},
    {"GetHostilePrimaryEstate", &GameLibGetHostilePrimaryEstate},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
