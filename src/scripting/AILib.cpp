// AILib: the attacking AI's siege-target searches for the estate and unit scripts. The searches
// stamp the spread layer and FindAttackPoint draws from the gameplay generator, so scripts call
// them inside simulation ticks (their unit and estate updates).

#include "actors/Actor.h"
#include "actors/SiegeTargetSearch.h"
#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "scripting/LocationScript.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* ACTOR_MESSAGE = "Expected native object of type Actor*";
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";

// The third argument is read for the scripts that pass it; it changes nothing.
int FindWallTarget(lua_State* L)
{
    const Script::Cell_s start = Script::CheckLocation(L, 1);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    (void)Script::OptBool(L, 3, false);
    // Scripts get a location here, not an object, and pass no actor: the search starts from a
    // cell.
    LocationScript::Push(L, SiegeTargetSearch::FindWallTarget(start.ToLocation(), pEstate));
    return 1;
}

// Takes the actor first, where FindWallTarget takes a start cell, and returns an object rather
// than a location.
int FindStaticWallTarget(lua_State* L)
{
    Actor* pActor = Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    Script::PushObject(L, SiegeTargetSearch::FindStaticWallTarget(pActor, pEstate));
    return 1;
}

int FindMeleeWallTarget(lua_State* L)
{
    Actor* pActor = Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    // The reference cell comes last in the script's call, and the search receives the arguments in
    // the same order.
    const Script::Cell_s reference = Script::CheckLocation(L, 3);
    Script::PushObject(L, SiegeTargetSearch::FindMeleeWallTarget(pActor, pEstate, reference.ToLocation()));
    return 1;
}

// Two results: the firing position, then the target as given.
int FindAttackPoint(lua_State* L)
{
    // Scripts pass target, origin, estate, actor. The estate comes before the actor here, the
    // reverse of the static and melee wall searches, so calls can't be copied from one to the
    // other.
    const Script::Cell_s target = Script::CheckLocation(L, 1);
    const Script::Cell_s origin = Script::CheckLocation(L, 2);
    Estate* pEstate = Script::CheckObject<Estate>(L, 3, ESTATE_MESSAGE);
    Actor* pActor = Script::CheckObject<Actor>(L, 4, ACTOR_MESSAGE);
    // Must be pushed before the target, since Lua hands results back in push order: "local p, t =
    // FindAttackPoint(...)" puts the firing position in p and the target in t.
    LocationScript::Push(
        L, SiegeTargetSearch::FindAttackPoint(target.ToLocation(), origin.ToLocation(), pEstate, pActor));
    LocationScript::Push(L, target.ToLocation());
    return 2;
}

// Shares its argument types with FindAttackPoint, but the target is the second cell here and the
// first one there.
int FindInitialLadderLocation(lua_State* L)
{
    const Script::Cell_s centre = Script::CheckLocation(L, 1);
    const Script::Cell_s target = Script::CheckLocation(L, 2);
    Estate* pEstate = Script::CheckObject<Estate>(L, 3, ESTATE_MESSAGE);
    Actor* pActor = Script::CheckObject<Actor>(L, 4, ACTOR_MESSAGE);
    LocationScript::Push(L, SiegeTargetSearch::FindInitialLadderLocation(
                                centre.ToLocation(), target.ToLocation(), pEstate, pActor));
    return 1;
}

// All nine arguments are read by position, so adding one in the middle shifts the rest and breaks
// existing script calls. The estate comes last, after the four cells and two flags.
int StartAttackingCastle(lua_State* L)
{
    Actor* pActor = Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
    const int iMode = Script::CheckInt(L, 2);
    const Script::Cell_s a = Script::CheckLocation(L, 3);
    const Script::Cell_s b = Script::CheckLocation(L, 4);
    const Script::Cell_s c = Script::CheckLocation(L, 5);
    const Script::Cell_s d = Script::CheckLocation(L, 6);
    const bool bUseBuildings = Script::CheckBool(L, 7);
    const bool bUseA = Script::CheckBool(L, 8);
    Estate* pEstate = Script::CheckObject<Estate>(L, 9, ESTATE_MESSAGE);
    // The mode is read as a signed int and passed on unsigned, so a script's -1 would arrive as
    // 4294967295.
    LocationScript::Push(L, SiegeTargetSearch::StartAttackingCastle(
                                pActor, static_cast<uint32_t>(iMode), a.ToLocation(), b.ToLocation(),
                                c.ToLocation(), d.ToLocation(), bUseBuildings, bUseA, pEstate));
    return 1;
}
} // namespace

// The strings are the names scripts call, so renaming one breaks them. The null pair marks the end
// of the list, and new entries must go before it.
const luaL_Reg AILib_Entries[] = {
    {"FindWallTarget", &FindWallTarget},
    {"FindStaticWallTarget", &FindStaticWallTarget},
    {"FindMeleeWallTarget", &FindMeleeWallTarget},
    {"FindAttackPoint", &FindAttackPoint},
    {"FindInitialLadderLocation", &FindInitialLadderLocation},
    {"StartAttackingCastle", &StartAttackingCastle},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
