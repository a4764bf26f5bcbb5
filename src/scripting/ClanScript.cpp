// The class tables of clans, clusters and the clan command, and the estate's clan functions:
// unit-group scripts gather units into clans, read the clusters, and read the orders that the
// clan command hands them.

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "commands/ClanAction.h"
#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"

namespace TorvaneBase
{
namespace
{
// Bridges Lua to the native Clan, Cluster, ClanAction and Estate objects. A bound function takes
// its object from position 1, reads further arguments from position 2 on, calls the native side
// and returns how many values it left on the Lua stack. No state is kept here: what a script
// changes lives in the native objects. Arguments are read before anything is changed, so a call
// with a bad one ends in a Lua error and leaves the clan or order as it was. The entry tables at
// the end tie the script names to the functions.
constexpr const char* CLAN_MESSAGE = "Expected native object of type Clan*";
constexpr const char* CLUSTER_MESSAGE = "Expected native object of type Cluster*";
constexpr const char* CLAN_ACTION_MESSAGE = "Expected native object of type ClanAction*";
constexpr const char* ACTOR_MESSAGE = "Expected native object of type Actor*";
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";

// In a colon call such as clan:Add(actor) Lua passes the clan at position 1 and the actor at
// position 2, which is why the functions below count their own arguments from 2. CheckObject
// raises the error itself, so callers use the result without a null test.
Clan* SelfClan(lua_State* L)
{
    return Script::CheckObject<Clan>(L, 1, CLAN_MESSAGE);
}
Cluster* SelfCluster(lua_State* L)
{
    return Script::CheckObject<Cluster>(L, 1, CLUSTER_MESSAGE);
}
ClanAction* SelfClanAction(lua_State* L)
{
    return Script::CheckObject<ClanAction>(L, 1, CLAN_ACTION_MESSAGE);
}

int ClanAdd(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    Actor* pActor = Script::CheckObject<Actor>(L, 2, ACTOR_MESSAGE);
    pClan->Add(pActor);
    return 0;
}

int ClanRemove(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    Actor* pActor = Script::CheckObject<Actor>(L, 2, ACTOR_MESSAGE);
    pClan->Remove(pActor);
    return 0;
}

int ClanRemoveAll(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    Script::CheckObject<Actor>(L, 2, ACTOR_MESSAGE);
    pClan->RemoveAll();
    return 0;
}

int ClanCanIntegrate(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    Actor* pActor = Script::CheckObject<Actor>(L, 2, ACTOR_MESSAGE);
    // The distance may be left out: clan:CanIntegrate(actor) tests with Clan::JOIN_DISTANCE,
    // clan:CanIntegrate(actor, 500) with 500. The result is just an answer; a script that wants
    // the actor in the clan calls Add itself.
    const float fDistance = Script::OptFloat(L, 3, Clan::JOIN_DISTANCE);
    lua_pushboolean(L, pClan->CanIntegrate(pActor, fDistance) ? 1 : 0);
    return 1;
}

int ClanGetCount(lua_State* L)
{
    Script::PushInt(L, SelfClan(L)->GetActorCount());
    return 1;
}

int ClanGet(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    const int iIndex = Script::CheckInt(L, 2);
    // Clan::Get takes a signed index, so the script's integer goes in as it is and the range is
    // left to Clan::Get. GetCluster below differs because its index is unsigned.
    Script::PushObject(L, pClan->Get(iIndex));
    return 1;
}

int ClanIsMoving(lua_State* L)
{
    lua_pushboolean(L, SelfClan(L)->IsMoving() ? 1 : 0);
    return 1;
}

int ClanFlaggedToMove(lua_State* L)
{
    lua_pushboolean(L, SelfClan(L)->IsFlaggedToMove() ? 1 : 0);
    return 1;
}

int ClanGetEstate(lua_State* L)
{
    Script::PushObject(L, SelfClan(L)->GetEstate());
    return 1;
}

int ClanSetScriptUpdateFrequency(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    const int iTicks = Script::CheckInt(L, 2);
    pClan->SetScriptUpdateFrequency(static_cast<uint32_t>(iTicks));
    return 0;
}

int ClanGetClusterCount(lua_State* L)
{
    Script::PushInt(L, SelfClan(L)->GetClusterCount());
    return 1;
}

int ClanGetCluster(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    const int iIndex = Script::CheckInt(L, 2);
    // The sign is tested before the cast because GetCluster takes an unsigned index: -1 cast to
    // uint32_t would be 4294967295. A negative index pushes a null object instead and GetCluster
    // is not called.
    Script::PushObject(L, iIndex >= 0 ? pClan->GetCluster(static_cast<uint32_t>(iIndex)) : nullptr);
    return 1;
}

int ClanGetID(lua_State* L)
{
    Script::PushInt(L, SelfClan(L)->GetID());
    return 1;
}

int ClanGetActors(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    // An empty clan answers nil, not an empty table, so a script has to test the result before it
    // walks it.
    if (pClan->GetActorCount() == 0)
    {
        lua_pushnil(L);
        return 1;
    }
    // Filled in index order, so a clan of three gives Get(0), Get(1), Get(2). The vector is made
    // after the last argument check, so no argument error can leave the function while it holds
    // memory.
    std::vector<Actor*> actors;
    for (uint32_t i = 0; i < pClan->GetActorCount(); ++i)
        actors.push_back(pClan->Get(static_cast<int32_t>(i)));
    Script::PushObjectTable(L, actors, "trClan_GetActors");
    return 1;
}

// Answers with the clan that Split returns. The count and the script name are both checked first,
// so a missing name leaves the clan whole.
int ClanSplit(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    const int iCount = Script::CheckInt(L, 2);
    const char* szScript = Script::CheckString(L, 3);
    Script::PushObject(L, pClan->Split(static_cast<uint32_t>(iCount), szScript));
    return 1;
}

int ClanSetAutoDestroy(lua_State* L)
{
    Clan* pClan = SelfClan(L);
    // CheckBool makes the flag compulsory: a call without it is an error, not a short way to
    // switch the setting on.
    const bool bAutoDestroy = Script::CheckBool(L, 2);
    pClan->SetAutoDestroy(bAutoDestroy);
    return 0;
}

int ClanGetAutoDestroy(lua_State* L)
{
    lua_pushboolean(L, SelfClan(L)->GetAutoDestroy() ? 1 : 0);
    return 1;
}

int ClusterGetClan(lua_State* L)
{
    Script::PushObject(L, SelfCluster(L)->GetClan());
    return 1;
}

int ClusterGetCount(lua_State* L)
{
    Script::PushInt(L, SelfCluster(L)->GetMemberCount());
    return 1;
}

int ClusterGet(lua_State* L)
{
    Cluster* pCluster = SelfCluster(L);
    const int iIndex = Script::CheckInt(L, 2);
    // The same guard as in ClanGetCluster: GetMember takes an unsigned index, so a negative one
    // becomes a null object before the cast can turn it into a huge number.
    Script::PushObject(L, iIndex >= 0 ? pCluster->GetMember(static_cast<uint32_t>(iIndex)) : nullptr);
    return 1;
}

int ClusterIsMoving(lua_State* L)
{
    lua_pushboolean(L, SelfCluster(L)->IsMoving() ? 1 : 0);
    return 1;
}

int ClusterFlaggedToMove(lua_State* L)
{
    lua_pushboolean(L, SelfCluster(L)->IsFlaggedToMove() ? 1 : 0);
    return 1;
}

int ClusterContainsPoint(lua_State* L)
{
    Cluster* pCluster = SelfCluster(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    lua_pushboolean(L, pCluster->IsPointInside(vPoint) ? 1 : 0);
    return 1;
}

int ClanActionGetPosition(lua_State* L)
{
    LUA_CreateVector3(L, SelfClanAction(L)->GetPosition());
    return 1;
}

int ClanActionGetTarget(lua_State* L)
{
    // The order holds its target as a GUID, not as a pointer, so the entity is looked up afresh on
    // each call.
    Script::PushObject(L, Action::FindGameEntity(SelfClanAction(L)->GetTargetGUID()));
    return 1;
}

int ClanActionGetRotation(lua_State* L)
{
    Script::PushFloat(L, SelfClanAction(L)->GetRotation());
    return 1;
}

int ClanActionGetFormationID(lua_State* L)
{
    Script::PushInt(L, SelfClanAction(L)->GetFormationID());
    return 1;
}

int ClanActionGetStanceID(lua_State* L)
{
    Script::PushInt(L, SelfClanAction(L)->GetStanceID());
    return 1;
}

int ClanActionGetCommandID(lua_State* L)
{
    Script::PushInt(L, SelfClanAction(L)->GetCommandID());
    return 1;
}

int ClanActionAddActor(lua_State* L)
{
    ClanAction* pAction = SelfClanAction(L);
    Actor* pActor = Script::CheckObject<Actor>(L, 2, ACTOR_MESSAGE);
    pAction->AddActor(pActor);
    return 0;
}

int EstateCreateClan(lua_State* L)
{
    Estate* pEstate = Script::CheckObject<Estate>(L, 1, ESTATE_MESSAGE);
    const char* szScript = Script::CheckString(L, 2);
    // The result goes straight back to the script, which can go on to fill the clan with Add.
    Script::PushObject(L, pEstate->CreateClan(szScript));
    return 1;
}

int EstateDestroyClan(lua_State* L)
{
    Estate* pEstate = Script::CheckObject<Estate>(L, 1, ESTATE_MESSAGE);
    Clan* pClan = Script::CheckObject<Clan>(L, 2, CLAN_MESSAGE);
    // The clan may be gone once this returns, so pClan must not be used below it.
    pEstate->DestroyClan(pClan);
    return 0;
}

int EstateDestroyAllClans(lua_State* L)
{
    Script::CheckObject<Estate>(L, 1, ESTATE_MESSAGE)->DestroyAllClans();
    return 0;
}
} // namespace

// The null pair marks the end for code that walks a luaL_Reg array, so new rows go above it. A
// row's text is the name scripts call, and changing it breaks them even though the C++ still
// builds.
const luaL_Reg Clan_Entries[] = {
    {"Add", &ClanAdd},
    {"Remove", &ClanRemove},
    {"RemoveAll", &ClanRemoveAll},
    {"CanIntegrate", &ClanCanIntegrate},
    {"GetCount", &ClanGetCount},
    {"Get", &ClanGet},
    {"IsMoving", &ClanIsMoving},
    {"FlaggedToMove", &ClanFlaggedToMove},
    {"GetEstate", &ClanGetEstate},
    {"SetScriptUpdateFrequency", &ClanSetScriptUpdateFrequency},
    {"GetClusterCount", &ClanGetClusterCount},
    {"GetCluster", &ClanGetCluster},
    {"GetID", &ClanGetID},
    {"GetActors", &ClanGetActors},
    {"Split", &ClanSplit},
    {"SetAutoDestroy", &ClanSetAutoDestroy},
    {"GetAutoDestroy", &ClanGetAutoDestroy},
    {nullptr, nullptr},
};

const luaL_Reg Cluster_Entries[] = {
    {"GetClan", &ClusterGetClan},
    {"GetCount", &ClusterGetCount},
    {"Get", &ClusterGet},
    {"IsMoving", &ClusterIsMoving},
    {"FlaggedToMove", &ClusterFlaggedToMove},
    {"ContainsPoint", &ClusterContainsPoint},
    {nullptr, nullptr},
};

const luaL_Reg ClanAction_Entries[] = {
    {"GetPosition", &ClanActionGetPosition}, {"GetTarget", &ClanActionGetTarget},
    {"GetRotation", &ClanActionGetRotation}, {"GetFormationID", &ClanActionGetFormationID},
    {"GetStanceID", &ClanActionGetStanceID}, {"GetCommandID", &ClanActionGetCommandID},
    {"AddActor", &ClanActionAddActor},       {nullptr, nullptr},
};

// These rows belong to the Estate class, whose other rows stand in EstateScript.cpp and
// DynamicPropertyScript.cpp. Their functions therefore expect an Estate at position 1, not a Clan.
const luaL_Reg Estate_ClanEntries[] = {
    {"CreateClan", &EstateCreateClan},
    {"DestroyClan", &EstateDestroyClan},
    {"DestroyAllClans", &EstateDestroyAllClans},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
