// The Player and Team class tables: names and ids, owned estates, alliances and team membership.

#include "players/Estate.h"
#include "players/Player.h"
#include "players/Team.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Lets Lua scripts query and change players and teams. A call comes in with its object as argument
// 1, which SelfPlayer or SelfTeam turns into a native pointer; any further arguments are checked
// next, then the native method runs and its result is pushed. The number a binding returns tells
// Lua how many results it left on the stack. Membership can be changed from the player's side or
// the team's, and both routes end in the same two Team methods. Nothing is stored here between
// calls.
constexpr const char* PLAYER_MESSAGE = "Expected native object of type Player*";
constexpr const char* TEAM_MESSAGE = "Expected native object of type Team*";
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";

// The callers dereference this pointer without a null test, so they rely on CheckObject not coming
// back when argument 1 is no Player.
Player* SelfPlayer(lua_State* L)
{
    return Script::CheckObject<Player>(L, 1, PLAYER_MESSAGE);
}

Team* SelfTeam(lua_State* L)
{
    return Script::CheckObject<Team>(L, 1, TEAM_MESSAGE);
}

int PlayerGetName(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    // The name stays in a local so that its buffer outlives the push; lua_pushlstring makes its
    // own copy, and the explicit length keeps text with embedded zeros whole.
    const VString sName = pPlayer->GetName();
    lua_pushlstring(L, sName.data(), sName.size());
    return 1;
}

int PlayerGetID(lua_State* L)
{
    Script::PushInt(L, SelfPlayer(L)->GetID());
    return 1;
}

int PlayerGetPrimaryEstate(lua_State* L)
{
    Script::PushObject(L, SelfPlayer(L)->GetPrimaryEstate());
    return 1;
}

// Both objects are resolved before the estate list is touched, so a bad second argument changes
// nothing. Returning 0 gives the script no result.
int PlayerAddEstate(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    pPlayer->AddEstate(pEstate);
    return 0;
}

int PlayerRemoveEstate(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    pPlayer->RemoveEstate(pEstate);
    return 0;
}

int PlayerGetEstateCount(lua_State* L)
{
    Script::PushInt(L, SelfPlayer(L)->GetNumEstates());
    return 1;
}

int PlayerGetEstateByIndex(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    const int iIndex = Script::CheckInt(L, 2);
    // A negative index must not reach the cast: -1 would turn into 4294967295. It gives a null
    // estate instead, while 0 and above go on unchanged, with the upper end left to
    // GetEstateByIndex.
    Estate* pEstate = iIndex >= 0 ? pPlayer->GetEstateByIndex(static_cast<uint32_t>(iIndex)) : nullptr;
    Script::PushObject(L, pEstate);
    return 1;
}

int PlayerIsAlly(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Player* pOther = Script::CheckObject<Player>(L, 2, PLAYER_MESSAGE);
    lua_pushboolean(L, pPlayer->IsAlly(pOther));
    return 1;
}

int PlayerGetCamera(lua_State* L)
{
    Script::PushObject(L, SelfPlayer(L)->GetCamera());
    return 1;
}

int PlayerIsHumanControlled(lua_State* L)
{
    lua_pushboolean(L, SelfPlayer(L)->IsHumanControlled());
    return 1;
}

// The team is asked, not the player, so the answer comes from the same object that JoinTeam and
// LeaveTeam change.
int PlayerIsInTeam(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Team* pTeam = Script::CheckObject<Team>(L, 2, TEAM_MESSAGE);
    lua_pushboolean(L, pTeam->IsMember(pPlayer));
    return 1;
}

// Same operation as the team's AddMember with the two arguments swapped; the script gets that
// method's own result as a boolean.
int PlayerJoinTeam(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Team* pTeam = Script::CheckObject<Team>(L, 2, TEAM_MESSAGE);
    lua_pushboolean(L, pTeam->AddMember(pPlayer));
    return 1;
}

int PlayerLeaveTeam(lua_State* L)
{
    Player* pPlayer = SelfPlayer(L);
    Team* pTeam = Script::CheckObject<Team>(L, 2, TEAM_MESSAGE);
    lua_pushboolean(L, pTeam->RemoveMember(pPlayer));
    return 1;
}

int PlayerGetLordDefinition(lua_State* L)
{
    // A reference is enough here, as Lua has copied the characters by the time the push returns.
    const VString& sLord = SelfPlayer(L)->GetLordDefinition();
    lua_pushlstring(L, sLord.data(), sLord.size());
    return 1;
}

int TeamGetName(lua_State* L)
{
    const VString& sName = SelfTeam(L)->GetName();
    lua_pushlstring(L, sName.data(), sName.size());
    return 1;
}

int TeamAddMember(lua_State* L)
{
    Team* pTeam = SelfTeam(L);
    Player* pPlayer = Script::CheckObject<Player>(L, 2, PLAYER_MESSAGE);
    lua_pushboolean(L, pTeam->AddMember(pPlayer));
    return 1;
}

int TeamRemoveMember(lua_State* L)
{
    Team* pTeam = SelfTeam(L);
    Player* pPlayer = Script::CheckObject<Player>(L, 2, PLAYER_MESSAGE);
    lua_pushboolean(L, pTeam->RemoveMember(pPlayer));
    return 1;
}

int TeamGetMemberCount(lua_State* L)
{
    Script::PushInt(L, SelfTeam(L)->GetMemberCount());
    return 1;
}
} // namespace

// Player's dynamic-property entries come from Player_DynamicPropertyEntries.
const luaL_Reg Player_Entries[] = {
    {"GetName", &PlayerGetName},
    {"GetID", &PlayerGetID},
    {"GetPrimaryEstate", &PlayerGetPrimaryEstate},
    {"AddEstate", &PlayerAddEstate},
    {"RemoveEstate", &PlayerRemoveEstate},
    {"GetEstateCount", &PlayerGetEstateCount},
    {"GetEstateByIndex", &PlayerGetEstateByIndex},
    {"IsAlly", &PlayerIsAlly},
    {"GetCamera", &PlayerGetCamera},
    {"IsHumanControlled", &PlayerIsHumanControlled},
    {"IsInTeam", &PlayerIsInTeam},
    {"JoinTeam", &PlayerJoinTeam},
    {"LeaveTeam", &PlayerLeaveTeam},
    {"GetLordDefinition", &PlayerGetLordDefinition},
    {nullptr, nullptr},
};

// The pair of nulls ends the table: Lua's registration walks a luaL_Reg array until it meets a
// null name, so new rows go above it.
const luaL_Reg Team_Entries[] = {
    {"GetName", &TeamGetName},
    {"AddMember", &TeamAddMember},
    {"RemoveMember", &TeamRemoveMember},
    {"GetMemberCount", &TeamGetMemberCount},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
