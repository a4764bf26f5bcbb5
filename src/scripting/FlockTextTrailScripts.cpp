// The small class tables of a flock (FlockController), a floating text (TextEntity) and an
// entity's ribbon trails (TrailComponent). Trails are numbered from 1 in the order of the
// component's trail list; a number outside it does nothing.

#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "entities/TextEntity.h"
#include "entities/TrailComponent.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Turns Lua calls into method calls on native flock, text and trail objects. A function checks the
// object at stack position 1, converts the remaining arguments, makes one call on the object and
// reports how many results it pushed. Where several methods share a signature, a template takes
// the method as a parameter, since a plain Lua C function has no other place to carry it. Nothing
// is stored here between calls, so the state lives in the native objects.
constexpr const char* FLOCK_MESSAGE = "Expected native object of type FlockController*";
constexpr const char* TEXT_MESSAGE = "Expected native object of type TextEntity*";
constexpr const char* TRAIL_MESSAGE = "Expected native object of type TrailComponent *";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";

FlockController* Flock(lua_State* L)
{
    return Script::CheckObject<FlockController>(L, 1, FLOCK_MESSAGE);
}

// flock:AddMember / flock:RemoveMember(entity)
template <void (FlockController::*CHANGE)(GameEntity*)> int FlockMember(lua_State* L)
{
    FlockController* pFlock = Flock(L);
    // The entity is checked before the member pointer is called, so adding and removing share the
    // same argument rules.
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    (pFlock->*CHANGE)(pEntity);
    return 0;
}

int FlockSetTarget(lua_State* L)
{
    FlockController* pFlock = Flock(L);
    const VisVector_cl vTarget = Script::CheckVector(L, 2);
    pFlock->SetTarget(vTarget);
    // The flock setters push an explicit nil and return 1, while AddMember and RemoveMember return
    // no value at all. A script can tell the two apart, for example by counting results with
    // select('#', ...).
    lua_pushnil(L);
    return 1;
}

int FlockSetInfluences(lua_State* L)
{
    FlockController* pFlock = Flock(L);
    // Each argument is read into its own local because C++ does not fix the order in which call
    // arguments are evaluated. Reading them in sequence makes the first bad one the first to be
    // checked, and the flock changes only after all four are read.
    const float fAlignment = Script::CheckFloat(L, 2);
    const float fSeparation = Script::CheckFloat(L, 3);
    const float fCohesion = Script::CheckFloat(L, 4);
    const float fTarget = Script::CheckFloat(L, 5);
    pFlock->SetInfluences(fAlignment, fSeparation, fCohesion, fTarget);
    lua_pushnil(L);
    return 1;
}

int FlockSetSpeed(lua_State* L)
{
    FlockController* pFlock = Flock(L);
    const float fMinimum = Script::CheckFloat(L, 2);
    const float fMaximum = Script::CheckFloat(L, 3);
    const float fThird = Script::CheckFloat(L, 4);
    // The three numbers go on in script order with no comparison here, so a minimum above the
    // maximum reaches SetSpeed as given.
    pFlock->SetSpeed(fMinimum, fMaximum, fThird);
    lua_pushnil(L);
    return 1;
}

int FlockSetTurnSpeed(lua_State* L)
{
    FlockController* pFlock = Flock(L);
    const float fRate = Script::CheckFloat(L, 2);
    pFlock->SetTurnSpeed(fRate);
    lua_pushnil(L);
    return 1;
}

int TextSetText(lua_State* L)
{
    TextEntity* pText = Script::CheckObject<TextEntity>(L, 1, TEXT_MESSAGE);
    pText->SetText(Script::CheckString(L, 2, "Expected const char *"));
    return 0;
}

TrailComponent* Trail(lua_State* L)
{
    return Script::CheckObject<TrailComponent>(L, 1, TRAIL_MESSAGE);
}

// The optional colour and texture after the trail's own arguments.
struct Look_s
{
    // The initial values are the defaults a script gets by leaving an argument out, so OptLook
    // needs no branches.
    VColorRef m_Colour = TrailComponent::DEFAULT_COLOUR;
    const char* m_szTexture = nullptr;
};
Look_s OptLook(lua_State* L, int iPosition)
{
    Look_s look;
    // The result of LUA_GetValue is ignored on purpose of the defaults: colour is read at
    // iPosition and texture at the next place. For AddTrail, with iPosition 6, these are arguments
    // 6 and 7.
    LUA_GetValue(L, iPosition, look.m_Colour);
    LUA_GetValue(L, iPosition + 1, look.m_szTexture);
    return look;
}

// trail:SetEnabled(enabled, number = all trails)
int TrailSetEnabled(lua_State* L)
{
    TrailComponent* pTrails = Trail(L);
    const bool bEnabled = Script::CheckBool(L, 2);
    int iNumber = 0;
    // The success of the read decides between one trail and all, not the value of iNumber. An
    // explicit 0 therefore still goes to SetTrailEnabled and does not switch the whole component.
    if (LUA_GetValue(L, 3, iNumber))
        pTrails->SetTrailEnabled(iNumber, bEnabled);
    else
        pTrails->SetEnabled(bEnabled);
    return 0;
}

// trail:AddTrail(start, end, samples, duration, colour = opaque red, texture = none)
int TrailAddTrail(lua_State* L)
{
    TrailComponent* pTrails = Trail(L);
    const VisVector_cl vStart = Script::CheckVector(L, 2);
    const VisVector_cl vEnd = Script::CheckVector(L, 3);
    const int iSamples = Script::CheckInt(L, 4);
    const float fDuration = Script::CheckFloat(L, 5);
    const Look_s look = OptLook(L, 6);
    // What AddTrail returns goes back to the script, which can hold it for later calls that take a
    // trail number.
    Script::PushInt(L, pTrails->AddTrail(vStart, vEnd, iSamples, fDuration, look.m_Colour, look.m_szTexture));
    return 1;
}

int TrailAddTrailFromBoundingBox(lua_State* L)
{
    TrailComponent* pTrails = Trail(L);
    const int iSamples = Script::CheckInt(L, 2);
    const float fDuration = Script::CheckFloat(L, 3);
    // The look starts at 4 because this form has no start and end vectors; the component is left
    // to derive the trail's extent.
    const Look_s look = OptLook(L, 4);
    Script::PushInt(L,
                    pTrails->AddTrailFromBoundingBox(iSamples, fDuration, look.m_Colour, look.m_szTexture));
    return 1;
}

int TrailAddTrailFromBones(lua_State* L)
{
    TrailComponent* pTrails = Trail(L);
    const char* szPattern = Script::CheckString(L, 2);
    const int iSamples = Script::CheckInt(L, 3);
    const float fDuration = Script::CheckFloat(L, 4);
    const Look_s look = OptLook(L, 5);
    Script::PushInt(
        L, pTrails->AddTrailFromBones(szPattern, iSamples, fDuration, look.m_Colour, look.m_szTexture));
    return 1;
}

// trail:ResetTrail / trail:RemoveTrail(number)
template <void (TrailComponent::*CHANGE)(int)> int TrailNumbered(lua_State* L)
{
    TrailComponent* pTrails = Trail(L);
    const int iNumber = Script::CheckInt(L, 2);
    (pTrails->*CHANGE)(iNumber);
    return 0;
}

// Serves the methods that act on the whole component and take no number, so the object check is
// the only one made.
template <void (TrailComponent::*CHANGE)()> int TrailAll(lua_State* L)
{
    (Trail(L)->*CHANGE)();
    return 0;
}
} // namespace

const luaL_Reg FlockController_Entries[] = {
    {"AddMember", &FlockMember<&FlockController::AddMember>},
    {"RemoveMember", &FlockMember<&FlockController::RemoveMember>},
    {"SetTarget", &FlockSetTarget},
    {"SetInfluences", &FlockSetInfluences},
    {"SetSpeed", &FlockSetSpeed},
    {"SetTurnSpeed", &FlockSetTurnSpeed},
    {nullptr, nullptr},
};

const luaL_Reg TextEntity_Entries[] = {
    {"SetText", &TextSetText},
    {nullptr, nullptr},
};

// The strings are the method names scripts call, so renaming one breaks scripts without any
// compile error. The null pair ends the list and must stay last.
const luaL_Reg TrailComponent_Entries[] = {
    {"SetEnabled", &TrailSetEnabled},
    {"AddTrail", &TrailAddTrail},
    {"AddTrailFromBoundingBox", &TrailAddTrailFromBoundingBox},
    {"AddTrailFromBones", &TrailAddTrailFromBones},
    {"ResetTrail", &TrailNumbered<&TrailComponent::ResetTrail>},
    {"ResetTrails", &TrailAll<&TrailComponent::ResetTrails>},
    {"RemoveTrail", &TrailNumbered<&TrailComponent::RemoveTrail>},
    {"RemoveTrails", &TrailAll<&TrailComponent::RemoveTrails>},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
