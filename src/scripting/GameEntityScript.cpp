// The GameEntity class table, part one: type and groups, life in the world, selection, grid cell,
// facing and the lockstep transform, owner, alliance and health. The methods answer on every
// entity's proxy, and through the parent chain on actors, walls, proxies and flocks too.
//
// Each entry names its entity message as its row does: with a blank before the star (ENTITY_S)
// or without (ENTITY). A proxy whose entity is gone reads as no object, so every entry fails on
// it as on a missing argument.

#include "scripting/GameEntityScript.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/MathUtils.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "scripting/LocationScript.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
using GameEntityScript::Self;
using GameEntityScript::SelfS;

// AddToWorld and SetEstate, the two entries that take an estate, both report a wrong argument with
// this text.
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";

// Without a definition this returns no value at all, not nil. Assigned to a variable that reads as
// nil, but passed straight on as a last argument it vanishes, so tostring(e:GetEntityType())
// raises an error.
int GetEntityType(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const GameEntityDefinition* pDefinition = pEntity->GetDefinition();
    if (!pDefinition)
        return 0;
    // Lua copies the bytes by length, so the string a script keeps does not depend on the
    // definition living on.
    lua_pushlstring(L, pDefinition->GetName().data(), pDefinition->GetName().size());
    return 1;
}

// Looks the name up and compares definition pointers, so no text is compared here. The null test
// matters: an unknown name and an entity without a definition both give null, and without the test
// they would count as a match.
int IsOfEntityType(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const char* szName = Script::CheckString(L, 2);
    const GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szName);
    lua_pushboolean(L, pDefinition && pDefinition == pEntity->GetDefinition());
    return 1;
}

// A group name the manager does not know answers false instead of raising an error, and the null
// group never reaches the entity.
int IsInGroup(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const char* szGroup = Script::CheckString(L, 2);
    EntityGroup* pGroup = GameEntityManager::sm_singleton.GetGroup(szGroup);
    lua_pushboolean(L, pGroup && pEntity->IsInGroup(pGroup));
    return 1;
}

int Destroy(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    // The same call as GameLib.RemoveEntity makes when its value is left out. Since the removal is
    // deferred, the rest of the calling script can still use the object.
    GameEntityManager::sm_singleton.Remove(pEntity, true, 0, false);
    return 0;
}

int IsInWorld(lua_State* L)
{
    lua_pushboolean(L, Self(L)->IsInWorld());
    return 1;
}

// The estate is required here, while GameLib.SpawnEntity takes an optional one and may pass null.
// Both arguments are read before the entity is touched, so a bad estate leaves it as it was.
int AddToWorld(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    pEntity->AddToWorld(pEstate);
    return 0;
}

int RemoveFromWorld(lua_State* L)
{
    SelfS(L)->RemoveFromWorld();
    return 0;
}

int CanDelete(lua_State* L)
{
    lua_pushboolean(L, SelfS(L)->CanDelete());
    return 1;
}

// Headless nothing is drawn: the entity counts as in the visible zone when the host says the
// renderer drew it in the last frames.
int IsWithinVisibleZone(lua_State* L)
{
    lua_pushboolean(L, Self(L)->WasVisibleInAnyLastFrame());
    return 1;
}

// Stands behind Warning, Error and Message. It reads no argument, not even the object, so it
// raises nothing whatever a script passes, and it writes nothing to a log.
int Nothing(lua_State*)
{
    return 0;
}

int GetGUID(lua_State* L)
{
    const uint64_t iGUID = Self(L)->GetUniqueID();
    // The low 32 bits as a signed integer: the form GameLib.GetEntityFromGUID takes back.
    Script::PushInt(L, static_cast<int32_t>(static_cast<uint32_t>(iGUID & 0xFFFFFFFFu)));
    return 1;
}

int SetScript(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const char* szPath = Script::CheckString(L, 2, "Expected const char *");
    pEntity->SetScript(szPath);
    return 0;
}

int SetDefinition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const char* szName = Script::CheckString(L, 2);
    pEntity->SetDefinition(GameEntityManager::sm_singleton.GetDefinition(szName));
    return 0;
}

int Select(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    // Left out, the flag is true, so a plain Select() asks the manager to clear first. A script
    // that gathers several entities has to pass false from the second one on.
    const bool bClearFirst = Script::OptBool(L, 2, true);
    EntitySelectionManager::sm_instance.SelectEntity(pEntity, bClearFirst, false);
    return 0;
}

int IsSelected(lua_State* L)
{
    lua_pushboolean(L, Self(L)->IsSelected());
    return 1;
}

int SetLocation(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const Script::Cell_s cell = Script::CheckLocation(L, 2);
    pEntity->SetLocation(cell.ToLocation());
    return 0;
}

int GetLocation(lua_State* L)
{
    LocationScript::Push(L, Self(L)->GetLocation());
    return 1;
}

int SetFacing(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    pEntity->SetFacing(vPoint);
    return 0;
}

int SetTargetFacing(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    pEntity->SetTargetFacing(vPoint);
    return 0;
}

int SetAngle(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const float fYaw = Script::CheckFloat(L, 2);
    // The whole orientation is read, changed in x and written back, so the other two angles
    // survive. SetAngle(90) on an orientation of (30, 5, 0) stores (90, 5, 0).
    VisVector_cl vOrientation = pEntity->GetOrientation();
    vOrientation.x = fYaw;
    pEntity->SetOrientation(vOrientation);
    return 0;
}

// Reads the same x component that SetAngle writes.
int GetAngle(lua_State* L)
{
    Script::PushFloat(L, Self(L)->GetOrientation().x);
    return 1;
}

// Hands the angle to the entity's own target and leaves the orientation alone here. GetTargetAngle
// asks for that target, so it can differ from GetAngle.
int SetTargetAngle(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    const float fYaw = Script::CheckFloat(L, 2);
    pEntity->SetTargetAngle(fYaw);
    return 0;
}

int GetTargetAngle(lua_State* L)
{
    Script::PushFloat(L, Self(L)->GetTargetAngle());
    return 1;
}

int GetLockstepPosition(lua_State* L)
{
    LUA_CreateVector3(L, SelfS(L)->GetLockstepPosition());
    return 1;
}

// Three cases: no component gives the entity's own orientation, a disabled one is first brought up
// to date from the entity, and an enabled one answers with what it holds. In the disabled case
// this getter therefore writes to the component.
int GetLockstepOrientation(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep();
    if (!pLockstep)
    {
        LUA_CreateVector3(L, pEntity->GetOrientation());
        return 1;
    }
    // A disabled component may hold an old orientation, so the entity's is copied in before the
    // read below. An enabled one must not be overwritten, as its value is the one wanted.
    if (!pLockstep->IsEnabled())
        pLockstep->SetOrientation(pEntity->GetOrientation(), false, false);
    LUA_CreateVector3(L, pLockstep->GetOrientation());
    return 1;
}

int SetLockstepPosition(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    // Both flags go to the component as they are. Left out, they are false and true, in that
    // order.
    const bool bFlagA = Script::OptBool(L, 3, false);
    const bool bFlagB = Script::OptBool(L, 4, true);
    if (Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep())
        pLockstep->SetPosition(vPosition, bFlagA, bFlagB);
    // The nil comes back with or without a component, so a script cannot tell from the result
    // whether a position was set.
    lua_pushnil(L);
    return 1;
}

// The flag is checked before the component is looked up, so a bad argument is reported even on an
// entity that has no component. With a good flag such an entity is left unchanged.
int SetLockstepEnabled(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    if (Nimbral::LockstepTransformComponent* pLockstep = pEntity->GetLockstep())
        pLockstep->SetEnabled(bEnabled);
    return 0;
}

// Works from the lockstep matrix, as TransformWorldPointToLocalSpace does. Keep both on the same
// matrix, or a point taken one way and back would not return to its place.
int TransformLocalPointToWorldSpace(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    LUA_CreateVector3(L, pEntity->GetLockstepMatrix().TransformPoint(vPoint));
    return 1;
}

int TransformWorldPointToLocalSpace(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    LUA_CreateVector3(L, InverseTransformPoint(pEntity->GetLockstepMatrix(), vPoint));
    return 1;
}

int SetStatic(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const bool bStatic = Script::CheckBool(L, 2);
    pEntity->SetStatic(bStatic);
    return 0;
}

int IsStatic(lua_State* L)
{
    lua_pushboolean(L, SelfS(L)->IsStatic());
    return 1;
}

int GetPlayer(lua_State* L)
{
    Script::PushObject(L, Self(L)->GetPlayer());
    return 1;
}

int IsOwnedBySamePlayer(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    // Reads the second argument, but a wrong one is still reported as argument 1.
    GameEntity* pOther = Self(L, 2);
    const Player* pPlayer = pEntity->GetPlayer();
    // Two entities without an owner do not count as owned by the same player: the first test stops
    // null from matching null.
    lua_pushboolean(L, pPlayer && pPlayer == pOther->GetPlayer());
    return 1;
}

// The question goes to the owner of the object, and an object without an owner answers false. The
// other entity's owner is passed on even when null, so that case is decided in Player::IsAlly.
int IsAlly(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    GameEntity* pOther = Self(L, 2);
    const Player* pPlayer = pEntity->GetPlayer();
    lua_pushboolean(L, pPlayer && pPlayer->IsAlly(pOther->GetPlayer()));
    return 1;
}

int GetEstate(lua_State* L)
{
    Script::PushObject(L, Self(L)->GetEstate());
    return 1;
}

// The change is made from the estate's side, by adding the entity to it. The estate argument is
// required, so this entry cannot be used to leave an estate without joining another.
int SetEstate(lua_State* L)
{
    GameEntity* pEntity = Self(L);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    pEstate->AddEntity(pEntity);
    lua_pushnil(L);
    return 1;
}

int ModifyHealth(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const float fDelta = Script::CheckFloat(L, 2);
    // The sign of the number is passed on unchanged, and the result is whatever the entity
    // reports.
    lua_pushboolean(L, pEntity->ModifyHealth(fDelta));
    return 1;
}

int SetHealth(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const float fHealth = Script::CheckFloat(L, 2);
    // The second argument is fixed, so scripts have no way to set it.
    pEntity->SetHealth(fHealth, false);
    return 0;
}

int GetHealth(lua_State* L)
{
    Script::PushFloat(L, SelfS(L)->GetHealth());
    return 1;
}

int SetMaxHealth(lua_State* L)
{
    GameEntity* pEntity = SelfS(L);
    const float fMax = Script::CheckFloat(L, 2);
    // Left out, the reference is -1, and the entity decides what that means.
    const float fReference = Script::OptFloat(L, 3, -1.0f);
    pEntity->SetMaxHealth(fMax, fReference);
    return 0;
}

int GetMaxHealth(lua_State* L)
{
    Script::PushFloat(L, SelfS(L)->GetMaxHealth());
    return 1;
}
} // namespace

namespace GameEntityScript
{
// Differs from SelfS in the message alone. Changing which of the two an entry uses changes the
// error text its scripts see, not which objects it accepts.
GameEntity* Self(lua_State* L, int iPosition)
{
    return Script::CheckObject<GameEntity>(L, iPosition, ENTITY);
}

GameEntity* SelfS(lua_State* L, int iPosition)
{
    return Script::CheckObject<GameEntity>(L, iPosition, ENTITY_S);
}

// The entity is argument 1 in both uses: the object in a method call, the plain argument in the
// GameLib call. That is why one body serves both.
int DeSelect(lua_State* L)
{
    EntitySelectionManager::sm_instance.DeSelectEntity(Self(L));
    return 0;
}
} // namespace GameEntityScript

// The strings are the names scripts call, so renaming one breaks the scripts that use it. The null
// pair ends the list, and new entries must go before it.
const luaL_Reg GameEntity_Entries[] = {
    {"GetEntityType", &GetEntityType},
    {"IsOfEntityType", &IsOfEntityType},
    {"IsInGroup", &IsInGroup},
    {"Destroy", &Destroy},
    {"IsInWorld", &IsInWorld},
    {"AddToWorld", &AddToWorld},
    {"RemoveFromWorld", &RemoveFromWorld},
    {"CanDelete", &CanDelete},
    {"IsWithinVisibleZone", &IsWithinVisibleZone},
    {"Warning", &Nothing},
    {"Error", &Nothing},
    {"Message", &Nothing},
    {"GetGUID", &GetGUID},
    {"SetScript", &SetScript},
    {"SetDefinition", &SetDefinition},
    {"Select", &Select},
    {"DeSelect", &GameEntityScript::DeSelect},
    {"IsSelected", &IsSelected},
    {"SetLocation", &SetLocation},
    {"GetLocation", &GetLocation},
    {"SetFacing", &SetFacing},
    {"SetTargetFacing", &SetTargetFacing},
    {"SetAngle", &SetAngle},
    {"GetAngle", &GetAngle},
    {"SetTargetAngle", &SetTargetAngle},
    {"GetTargetAngle", &GetTargetAngle},
    {"GetLockstepPosition", &GetLockstepPosition},
    {"GetLockstepOrientation", &GetLockstepOrientation},
    {"SetLockstepPosition", &SetLockstepPosition},
    {"SetLockstepEnabled", &SetLockstepEnabled},
    {"TransformLocalPointToWorldSpace", &TransformLocalPointToWorldSpace},
    {"TransformWorldPointToLocalSpace", &TransformWorldPointToLocalSpace},
    {"SetStatic", &SetStatic},
    {"IsStatic", &IsStatic},
    {"GetPlayer", &GetPlayer},
    {"IsOwnedBySamePlayer", &IsOwnedBySamePlayer},
    {"IsAlly", &IsAlly},
    {"GetEstate", &GetEstate},
    {"SetEstate", &SetEstate},
    {"ModifyHealth", &ModifyHealth},
    {"SetHealth", &SetHealth},
    {"GetHealth", &GetHealth},
    {"SetMaxHealth", &SetMaxHealth},
    {"GetMaxHealth", &GetMaxHealth},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
