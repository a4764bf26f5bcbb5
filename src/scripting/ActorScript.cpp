// The Actor, Chore and ScriptChore class tables: unit scripts drive their unit's chore stack,
// gaits and movement flag, and a chore's own script code moves between phases, times its steps
// and waits for events.

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "actors/InterruptChore.h"
#include "actors/ScriptChore.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include <algorithm>

namespace TorvaneBase
{
namespace
{
constexpr const char* ACTOR_MESSAGE = "Expected native object of type Actor *";
// The rows that name the class without the blank.
constexpr const char* ACTOR_MESSAGE_TIGHT = "Expected native object of type Actor*";
constexpr const char* CHORE_MESSAGE = "Expected native object of type Chore *";
constexpr const char* CHORE_OR_ID_MESSAGE = "Expected native object of type Chore*";
constexpr const char* SCRIPT_CHORE_MESSAGE = "Expected native object of type ScriptChore *";
constexpr const char* SOURCE_MESSAGE = "Expected native object of type VisTypedEngineObject_cl*";

// The gait speed below which a unit counts as standing.
constexpr float MOVING_THRESHOLD = 0.0001f;

Actor* Self(lua_State* L)
{
    return Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE);
}
Chore* SelfChore(lua_State* L)
{
    return Script::CheckObject<Chore>(L, 1, CHORE_MESSAGE);
}

// Chore flags are unsigned 32-bit masks, and the inherit bit alone (0x80000000) lies beyond a
// signed int: a number from 2^31 up to 2^32 is taken as the mask it writes, anything else as an
// int (so -2147483648 is the inherit bit too).
uint32_t OptFlags(lua_State* L, int iPosition, uint32_t iDefault)
{
    float fValue = 0.0f;
    if (!LUA_GetValue(L, iPosition, fValue))
        return iDefault;
    if (fValue >= 2147483648.0f && fValue < 4294967296.0f)
        return static_cast<uint32_t>(fValue);
    int iValue = 0;
    LUA_GetValue(L, iPosition, iValue);
    return static_cast<uint32_t>(iValue);
}

// A chore or a chore id: the integer test comes first, so a number always makes a new script
// chore. Null with the id set for a number.
struct ChoreOrID_s
{
    Chore* m_pChore = nullptr;
    int m_iID = 0;
};
ChoreOrID_s CheckChoreOrID(lua_State* L, int iPosition)
{
    ChoreOrID_s choreOrID;
    if (LUA_GetValue(L, iPosition, choreOrID.m_iID))
        return choreOrID;
    choreOrID.m_pChore = LUA_GetNativeObject<Chore>(L, iPosition);
    if (!choreOrID.m_pChore)
        Script::ArgError(L, 1, CHORE_OR_ID_MESSAGE);
    return choreOrID;
}

bool StackHolds(const ChoreStack* pStack, const Chore* pChore)
{
    if (!pStack)
        return false;
    for (uint32_t i = 0; i < pStack->GetCount(); ++i)
        if (pStack->GetChore(i) == pChore)
            return true;
    return false;
}

// A chore already on this unit's stack, or bound to a unit whose stack holds it, would be owned
// twice by a second push (the stack rebinds it without asking): such a push is refused with a
// warning, both stacks as they were. A linked chore is meant to stay on its own unit's stack
// too, so only this stack counts for it.
bool RefuseHeldChore(const char* szRow, const ChoreStack* pStack, const Chore* pChore, bool bLinked)
{
    bool bHeld = StackHolds(pStack, pChore);
    if (!bHeld && !bLinked)
        if (const Actor* pOwner = pChore->GetActor())
            bHeld = StackHolds(pOwner->GetChoreStack(), pChore);
    if (bHeld)
        Vision::Error.Warning("Actor:%s : The chore is already on a chore stack; it is not pushed again.",
                              szRow);
    return bHeld;
}

int StickToGround(lua_State* L)
{
    Actor* pActor = Self(L);
    const bool bStick = Script::CheckBool(L, 2);
    pActor->SetOffGround(!bStick);
    return 0;
}

int PrintStackTrace(lua_State* L)
{
    if (const ChoreStack* pStack = Self(L)->GetChoreStack())
        pStack->PrintStackTrace();
    return 0;
}

int IsInterrupted(lua_State* L)
{
    const ChoreStack* pStack = Self(L)->GetChoreStack();
    lua_pushboolean(L, pStack && pStack->IsInterrupted());
    return 1;
}

int CanInterrupt(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    const int iMask = Script::CheckInt(L, 2);
    lua_pushboolean(L, pStack && pStack->CanInterrupt(static_cast<uint32_t>(iMask)));
    return 1;
}

int PushInterrupt(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    const ChoreOrID_s choreOrID = CheckChoreOrID(L, 2);
    const uint32_t iFlags = OptFlags(L, 3, Chore::DEFAULT_FLAGS);
    if (!pStack)
        return 0;
    if (choreOrID.m_pChore && RefuseHeldChore("PushInterrupt", pStack, choreOrID.m_pChore, false))
        return 0;
    // Held here: a stack that refuses the push does not take it, and a new chore would be lost.
    VSmartPtr<Chore> spChore =
        choreOrID.m_pChore ? choreOrID.m_pChore : new ScriptChore(choreOrID.m_iID, Chore::PHASE_NOT_STARTED);
    pStack->Interrupt(spChore, iFlags);
    return 0;
}

int PushChore(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    const ChoreOrID_s choreOrID = CheckChoreOrID(L, 2);
    const int iPhaseBelow = Script::OptInt(L, 3, Chore::PHASE_NEXT);
    const uint32_t iFlags = OptFlags(L, 4, Chore::DEFAULT_FLAGS);
    if (!pStack)
        return 0;
    if (choreOrID.m_pChore && RefuseHeldChore("PushChore", pStack, choreOrID.m_pChore, false))
        return 0;
    VSmartPtr<Chore> spChore =
        choreOrID.m_pChore ? choreOrID.m_pChore : new ScriptChore(choreOrID.m_iID, Chore::PHASE_NOT_STARTED);
    pStack->Push(spChore, iPhaseBelow, iFlags);
    return 0;
}

int PushLinkedChore(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    Chore* pChore = Script::CheckObject<Chore>(L, 2, CHORE_MESSAGE);
    const int iPhaseBelow = Script::OptInt(L, 3, Chore::PHASE_NEXT);
    const uint32_t iFlags = OptFlags(L, 4, Chore::DEFAULT_FLAGS);
    if (!pStack || RefuseHeldChore("PushLinkedChore", pStack, pChore, true))
        return 0;
    pStack->PushLinkedChore(pChore, iPhaseBelow, iFlags);
    return 0;
}

int GetCurrentChore(lua_State* L)
{
    const ChoreStack* pStack = Self(L)->GetChoreStack();
    Script::PushObject(L, pStack ? pStack->GetTop() : nullptr);
    return 1;
}

// The stack's last chore, marked checked; null without a stack or a last chore.
Chore* CheckLastChore(Actor* pActor)
{
    const ChoreStack* pStack = pActor->GetChoreStack();
    Chore* pLast = pStack ? pStack->GetLast() : nullptr;
    if (pLast)
        pLast->SetResultChecked(true);
    return pLast;
}

int LastChoreFailed(lua_State* L)
{
    const Chore* pLast = CheckLastChore(Self(L));
    lua_pushboolean(L, pLast && pLast->GetResult() < 0);
    return 1;
}

int LastChoreResult(lua_State* L)
{
    const Chore* pLast = CheckLastChore(Self(L));
    Script::PushInt(L, pLast ? pLast->GetResult() : Chore::RESULT_FAILED);
    return 1;
}

int GetChoreCount(lua_State* L)
{
    const ChoreStack* pStack = Self(L)->GetChoreStack();
    Script::PushInt(L, pStack ? pStack->GetCount() : 0);
    return 1;
}

int ClearChores(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    if (!pStack)
        return 0;
    pStack->Clear();
    VSmartPtr<Chore> spBottom = new ScriptChore(0, Chore::PHASE_NOT_STARTED);
    pStack->Push(spBottom, Chore::PHASE_NEXT, Chore::DEFAULT_FLAGS);
    return 0;
}

int PopChore(lua_State* L)
{
    if (ChoreStack* pStack = Self(L)->GetChoreStack())
        pStack->Pop();
    return 0;
}

int PopLastInterrupt(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    // The marker goes without its run, so the unit keeps the gait it has now.
    if (pStack && pStack->PopToType(InterruptChore::GetClassTypeId()))
        pStack->Pop();
    return 0;
}

int PopToChore(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    const Chore* pChore = Script::CheckObject<Chore>(L, 2, CHORE_MESSAGE);
    if (pStack)
        pStack->PopToChore(pChore);
    return 0;
}

int PopToType(lua_State* L)
{
    ChoreStack* pStack = Self(L)->GetChoreStack();
    const char* szType = Script::CheckString(L, 2);
    const VType* pType = Vision::GetTypeManager().GetType(szType);
    lua_pushboolean(L, pStack && pType && pStack->PopToType(pType));
    return 1;
}

int SetIgnoringPathObstacles(lua_State* L)
{
    Actor* pActor = Self(L);
    pActor->SetIgnoringPathObstacles(Script::OptBool(L, 2, true));
    return 0;
}

int IsIgnoringPathObstacles(lua_State* L)
{
    lua_pushboolean(L, Self(L)->IsIgnoringPathObstacles());
    return 1;
}

int CanNavigateTo(lua_State* L)
{
    Actor* pActor = Self(L);
    const VisVector_cl vTarget = Script::CheckVector(L, 2);
    const bool bSnapEnd = Script::OptBool(L, 3, false);
    lua_pushboolean(L, pActor->CanNavigateTo(vTarget.x, vTarget.y, bSnapEnd));
    return 1;
}

int TestCollisionTo(lua_State* L)
{
    Actor* pActor = Self(L);
    const VisVector_cl vTarget = Script::CheckVector(L, 2);
    VisVector_cl vHit(0.0f, 0.0f, 0.0f);
    lua_pushboolean(L, pActor->TestCollisionTo(vTarget, vHit));
    LUA_CreateVector3(L, vHit);
    return 2;
}

int AddGait(lua_State* L)
{
    Actor* pActor = Self(L);
    const int iAnimation = Script::CheckInt(L, 2);
    const float fSpeed = Script::OptFloat(L, 3, 0.0f);
    const bool bFirstRequest = Script::OptBool(L, 4, true);
    const bool bReversed = Script::OptBool(L, 5, false);
    const int iIndex = Script::OptInt(L, 6, -1);
    // An index beyond 16 bits names no gait: it stays beyond the table rather than wrapping into it.
    const auto iIndex16 = static_cast<int16_t>(std::clamp(iIndex, -1, 0x7FFF));
    Script::PushInt(L, pActor->AddGait(iAnimation, fSpeed, bFirstRequest, bReversed, iIndex16));
    return 1;
}

// A gait id as the unit's 16-bit ids: negative or too large ids stay outside the table.
uint16_t GaitID(int iID)
{
    return static_cast<uint16_t>(std::clamp(iID, 0, 0xFFFF) == iID ? iID : 0xFFFF);
}

int SetGait(lua_State* L)
{
    Actor* pActor = Self(L);
    const int iID = Script::CheckInt(L, 2);
    const bool bPlay = Script::OptBool(L, 3, false);
    pActor->SetGait(GaitID(iID), bPlay);
    return 0;
}

int GetGait(lua_State* L)
{
    Script::PushInt(L, Self(L)->GetGait());
    return 1;
}

int SetIdle(lua_State* L)
{
    Actor* pActor = Self(L);
    const int iID = Script::CheckInt(L, 2);
    const bool bPlay = Script::OptBool(L, 3, false);
    pActor->SetIdle(GaitID(iID), bPlay);
    if (bPlay)
        pActor->ResetAnimationCounter();
    return 0;
}

int GetIdle(lua_State* L)
{
    Script::PushInt(L, Self(L)->GetIdle());
    return 1;
}

int SetGaitAcceleration(lua_State* L)
{
    Actor* pActor = Self(L);
    pActor->SetGaitAcceleration(Script::CheckFloat(L, 2));
    return 0;
}

int GetGaitSpeed(lua_State* L)
{
    Actor* pActor = Self(L);
    const int iID = Script::OptInt(L, 2, -1);
    Script::PushFloat(L, iID < 0 ? pActor->GetSpeed() : pActor->GetGaitSpeed(GaitID(iID)));
    return 1;
}

int IsMoving(lua_State* L)
{
    lua_pushboolean(L, Self(L)->IsMoving(MOVING_THRESHOLD));
    return 1;
}

int FlaggedToMove(lua_State* L)
{
    lua_pushboolean(L, Self(L)->FlaggedToMove());
    return 1;
}

int FlagToMove(lua_State* L)
{
    Actor* pActor = Self(L);
    pActor->FlagToMove(Script::CheckBool(L, 2));
    lua_pushnil(L);
    return 1;
}

int IsIdle(lua_State* L)
{
    lua_pushboolean(L, Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE_TIGHT)->IsIdle());
    return 1;
}

int GetClan(lua_State* L)
{
    const Cluster* pCluster = Self(L)->GetCluster();
    Script::PushObject(L, pCluster ? pCluster->GetClan() : nullptr);
    return 1;
}

int GetCluster(lua_State* L)
{
    Script::PushObject(L, Self(L)->GetCluster());
    return 1;
}

int GetGroundEntity(lua_State* L)
{
    Script::PushObject(L, Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE_TIGHT)->GetGroundEntity());
    return 1;
}

int IsInTunnel(lua_State* L)
{
    lua_pushboolean(L, Script::CheckObject<Actor>(L, 1, ACTOR_MESSAGE_TIGHT)->GetTunnel() != nullptr);
    return 1;
}

// Chore

int SetPhase(lua_State* L)
{
    Chore* pChore = SelfChore(L);
    const int iPhase = Script::CheckInt(L, 2);
    if (iPhase >= Chore::PHASE_NEXT)
        pChore->SetPhase(iPhase);
    return 0;
}

int GetPhase(lua_State* L)
{
    Script::PushInt(L, SelfChore(L)->GetPhase());
    return 1;
}

int NextPhase(lua_State* L)
{
    SelfChore(L)->SetPhase(Chore::PHASE_NEXT);
    return 0;
}

int DoAfter(lua_State* L)
{
    const Chore* pChore = SelfChore(L);
    lua_pushboolean(L, pChore->DoAfter(static_cast<uint32_t>(Script::CheckInt(L, 2))));
    return 1;
}

int DoAt(lua_State* L)
{
    const Chore* pChore = SelfChore(L);
    lua_pushboolean(L, pChore->DoAt(static_cast<uint32_t>(Script::CheckInt(L, 2))));
    return 1;
}

int DoEvery(lua_State* L)
{
    const Chore* pChore = SelfChore(L);
    lua_pushboolean(L, pChore->DoEvery(static_cast<uint32_t>(Script::CheckInt(L, 2))));
    return 1;
}

int Pause(lua_State* L)
{
    SelfChore(L)->SetPaused(true);
    return 0;
}

int UnPause(lua_State* L)
{
    SelfChore(L)->SetPaused(false);
    return 0;
}

int SetPaused(lua_State* L)
{
    Chore* pChore = SelfChore(L);
    pChore->SetPaused(Script::CheckBool(L, 2));
    return 0;
}

int SetCanResume(lua_State* L)
{
    Chore* pChore = SelfChore(L);
    pChore->SetCanResume(Script::CheckBool(L, 2));
    return 0;
}

int CanResume(lua_State* L)
{
    lua_pushboolean(L, SelfChore(L)->CanResume());
    return 1;
}

int Restart(lua_State* L)
{
    SelfChore(L)->Restart();
    return 0;
}

int CheckResult(lua_State* L)
{
    SelfChore(L)->SetResultChecked(true);
    return 0;
}

int WaitForEvent(lua_State* L)
{
    Chore* pChore = SelfChore(L);
    VisTypedEngineObject_cl* pSource = Script::CheckObject<VisTypedEngineObject_cl>(L, 2, SOURCE_MESSAGE);
    const int iEvent = Script::CheckInt(L, 3);
    const int iNextPhase = Script::OptInt(L, 4, Chore::PHASE_NEXT);
    pChore->WaitForEvent(pSource, static_cast<uint32_t>(iEvent), iNextPhase);
    return 0;
}

// The chore id reaches scripts as an argument of "DoChore"; the row only checks its object.
int GetID(lua_State* L)
{
    Script::CheckObject<ScriptChore>(L, 1, SCRIPT_CHORE_MESSAGE);
    return 0;
}
} // namespace

const luaL_Reg Actor_Entries[] = {
    {"StickToGround", &StickToGround},
    {"PrintStackTrace", &PrintStackTrace},
    {"IsInterrupted", &IsInterrupted},
    {"CanInterrupt", &CanInterrupt},
    {"PushInterrupt", &PushInterrupt},
    {"PushChore", &PushChore},
    {"PushLinkedChore", &PushLinkedChore},
    {"GetCurrentChore", &GetCurrentChore},
    {"LastChoreFailed", &LastChoreFailed},
    {"LastChoreResult", &LastChoreResult},
    {"GetChoreCount", &GetChoreCount},
    {"ClearChores", &ClearChores},
    {"PopChore", &PopChore},
    {"PopLastInterrupt", &PopLastInterrupt},
    {"PopToChore", &PopToChore},
    {"PopToType", &PopToType},
    {"SetIgnoringPathObstacles", &SetIgnoringPathObstacles},
    {"IsIgnoringPathObstacles", &IsIgnoringPathObstacles},
    {"CanNavigateTo", &CanNavigateTo},
    {"TestCollisionTo", &TestCollisionTo},
    {"AddGait", &AddGait},
    {"SetGait", &SetGait},
    {"GetGait", &GetGait},
    {"SetIdle", &SetIdle},
    {"GetIdle", &GetIdle},
    {"SetGaitAcceleration", &SetGaitAcceleration},
    {"GetGaitSpeed", &GetGaitSpeed},
    {"IsMoving", &IsMoving},
    {"FlaggedToMove", &FlaggedToMove},
    {"FlagToMove", &FlagToMove},
    {"IsIdle", &IsIdle},
    {"GetClan", &GetClan},
    {"GetCluster", &GetCluster},
    {"GetGroundEntity", &GetGroundEntity},
    {"IsInTunnel", &IsInTunnel},
    {nullptr, nullptr},
};

const luaL_Reg Chore_Entries[] = {
    {"SetPhase", &SetPhase},
    {"GetPhase", &GetPhase},
    {"NextPhase", &NextPhase},
    {"DoAfter", &DoAfter},
    {"DoAt", &DoAt},
    {"DoEvery", &DoEvery},
    {"Pause", &Pause},
    {"UnPause", &UnPause},
    {"SetPaused", &SetPaused},
    {"SetCanResume", &SetCanResume},
    {"CanResume", &CanResume},
    {"Restart", &Restart},
    {"CheckResult", &CheckResult},
    {"WaitForEvent", &WaitForEvent},
    {nullptr, nullptr},
};

const luaL_Reg ScriptChore_Entries[] = {
    {"GetID", &GetID},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
