// The Estate class table: its job board, tasks and occurrences. Arguments are read and checked
// before anything is changed.

#include "entities/GameEntity.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/EstateTask.h"
#include "players/Occurrence.h"
#include "players/Player.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"

namespace TorvaneBase
{
namespace
{
// Gives scripts an estate's identity, owner, job board, tasks and occurrences. SelfEstate and
// BoardEstate fetch the estate from position 1 and differ in the error text alone; the function
// then reads its other arguments and makes the native call. Tasks and occurrences come back as
// objects with small tables of their own, through which a script pauses, starts or stops them and
// finds its way back to the estate. The estate's rows are split over two tables here, job board
// apart from the rest.
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate*";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity*";
constexpr const char* TASK_MESSAGE = "Expected native object of type EstateTask*";
constexpr const char* OCCURRENCE_MESSAGE = "Expected native object of type Occurrence*";
// The job-board entries and DeleteAllEntities spell the estate with a blank before the star, as
// RemoveOccurrence and SetPaused do their objects.
constexpr const char* BOARD_ESTATE_MESSAGE = "Expected native object of type Estate *";
constexpr const char* REMOVED_OCCURRENCE_MESSAGE = "Expected native object of type Occurrence *";
constexpr const char* PAUSED_TASK_MESSAGE = "Expected native object of type EstateTask *";
constexpr const char* PLAYER_MESSAGE = "Expected native object of type Player*";

Estate* SelfEstate(lua_State* L)
{
    return Script::CheckObject<Estate>(L, 1, ESTATE_MESSAGE);
}

// Used by the rows of Estate_JobBoardEntries, while the functions of Estate_Entries use
// SelfEstate. A function moved between them should keep its helper if its error text is to stay
// the same.
Estate* BoardEstate(lua_State* L)
{
    return Script::CheckObject<Estate>(L, 1, BOARD_ESTATE_MESSAGE);
}

int EstateAddRequest(lua_State* L)
{
    Estate* pEstate = BoardEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const char* szDefinition = Script::CheckString(L, 3);
    // The count is 1 when left out. With the estate at position 1, estate:AddRequest(entity, name)
    // asks for one and estate:AddRequest(entity, name, 3) for three.
    const int iCount = Script::OptInt(L, 4, 1);
    // The native call takes its arguments in another order than the script: the requester comes
    // second in Lua and last here.
    pEstate->GetJobBoard().AddRequest(szDefinition, iCount, pRequester);
    return 0;
}

int EstateRemoveRequest(lua_State* L)
{
    Estate* pEstate = BoardEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    const char* szDefinition = Script::CheckString(L, 3);
    // The same default as in AddRequest, so a request added without a count is matched by a
    // removal without one. To drop a requester's entries without counting, scripts have
    // ClearOwnerRequests.
    const int iCount = Script::OptInt(L, 4, 1);
    pEstate->GetJobBoard().RemoveRequest(szDefinition, iCount, pRequester);
    return 0;
}

int EstateClearOwnerRequests(lua_State* L)
{
    Estate* pEstate = BoardEstate(L);
    GameEntity* pRequester = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    pEstate->GetJobBoard().ClearOwnerRequests(pRequester);
    return 0;
}

int EstateMakeAvailable(lua_State* L)
{
    Estate* pEstate = BoardEstate(L);
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    // One script function covers two native calls. Left out or true, the flag offers the entity to
    // the job board; false withdraws it.
    const bool bAvailable = Script::OptBool(L, 3, true);
    if (bAvailable)
        pEstate->GetJobBoard().MakeAvailable(pEntity);
    else
        pEstate->GetJobBoard().MakeUnavailable(pEntity);
    return 0;
}
int EstateGetID(lua_State* L)
{
    Script::PushInt(L, SelfEstate(L)->GetID());
    return 1;
}

int EstateGetName(lua_State* L)
{
    // The pointer is good until the end of this statement even if GetName returns a temporary
    // string. Do not store it in a variable and push it later.
    Script::PushString(L, SelfEstate(L)->GetName().c_str());
    return 1;
}

int EstateGetPlayer(lua_State* L)
{
    Script::PushObject(L, SelfEstate(L)->GetPlayer());
    return 1;
}

// estate:IsAlly(other): false also when this estate has no player.
int EstateIsAlly(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    Estate* pOther = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    const Player* pPlayer = pEstate->GetPlayer();
    // The question is put to this estate's player about the other's, so the answer follows
    // Player::IsAlly in that direction. The null test must stay first, as && then skips the call
    // for an estate without a player.
    lua_pushboolean(L, pPlayer && pPlayer->IsAlly(pOther->GetPlayer()));
    return 1;
}

int EstateSetPlayer(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    // A player object is required, so scripts change the owner with this call and do not use it to
    // leave the estate without one.
    Player* pPlayer = Script::CheckObject<Player>(L, 2, PLAYER_MESSAGE);
    pEstate->SetPlayer(pPlayer);
    return 0;
}

int EstateDeleteAllEntities(lua_State* L)
{
    BoardEstate(L)->DeleteAllEntities();
    return 0;
}

int EstateAddTask(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const char* szScript = Script::CheckString(L, 2);
    Script::PushObject(L, pEstate->AddTask(szScript));
    return 1;
}

// The name comes before the script, so a script moving from AddTask to this call has to put the
// name in front. GetTaskByName finds the task again by that name.
int EstateAddNamedTask(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const char* szName = Script::CheckString(L, 2);
    const char* szScript = Script::CheckString(L, 3);
    Script::PushObject(L, pEstate->AddNamedTask(szName, szScript));
    return 1;
}

int EstateGetTaskByName(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const char* szName = Script::CheckString(L, 2);
    Script::PushObject(L, pEstate->GetTaskByName(szName));
    return 1;
}

int EstateCreateOccurrence(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const char* szScript = Script::CheckString(L, 2, "Expected const char *");
    // The class ID is read as a float here, but GetOccurrenceByClassID takes an integer. Whole
    // numbers are exact in a float up to 16777216, so IDs within that range are the same on both
    // sides.
    const float fClassID = Script::CheckFloat(L, 3);
    const float fLifetime = Script::CheckFloat(L, 4);
    const float fPopularity = Script::CheckFloat(L, 5);
    // Reached after the four arguments have been checked, so a bad popularity, the last of them,
    // does not leave an occurrence behind.
    Script::PushObject(L, pEstate->CreateOccurrence(szScript, fClassID, fLifetime, fPopularity));
    return 1;
}

int EstateGetOccurrenceCount(lua_State* L)
{
    Script::PushInt(L, SelfEstate(L)->GetOccurrenceCount());
    return 1;
}

int EstateGetOccurrenceByIndex(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const int iIndex = Script::CheckInt(L, 2);
    // The index is unsigned on the native side, so a negative one must be caught before the cast:
    // -1 would turn into 4294967295. It pushes a null object and the estate is not asked.
    Script::PushObject(L,
                       iIndex >= 0 ? pEstate->GetOccurrenceByIndex(static_cast<uint32_t>(iIndex)) : nullptr);
    return 1;
}

int EstateGetOccurrenceByClassID(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    const int iClassID = Script::CheckInt(L, 2);
    // The ID goes in signed and without a test, unlike the index above: it is a key to look for,
    // not a place in a list.
    Script::PushObject(L, pEstate->GetOccurrenceByClassID(iClassID));
    return 1;
}

int EstateRemoveOccurrence(lua_State* L)
{
    Estate* pEstate = SelfEstate(L);
    Occurrence* pOccurrence = Script::CheckObject<Occurrence>(L, 2, REMOVED_OCCURRENCE_MESSAGE);
    // The occurrence may not outlive this call, so pOccurrence must not be used after it.
    pEstate->RemoveOccurrence(pOccurrence);
    return 0;
}

int EstateRemoveAllOccurrences(lua_State* L)
{
    SelfEstate(L)->RemoveAllOccurrences();
    return 0;
}

// The way back from a task to its estate, so a task's script needs no estate handed to it.
// OccurrenceGetEstate does the same for occurrences.
int TaskGetEstate(lua_State* L)
{
    Script::PushObject(L, Script::CheckObject<EstateTask>(L, 1, TASK_MESSAGE)->GetEstate());
    return 1;
}

int TaskSetPaused(lua_State* L)
{
    EstateTask* pTask = Script::CheckObject<EstateTask>(L, 1, PAUSED_TASK_MESSAGE);
    // The flag is compulsory and sets the state outright. There is no toggle, so pausing twice and
    // resuming once leaves the task with false as the last value set.
    const bool bPaused = Script::CheckBool(L, 2);
    pTask->SetPaused(bPaused);
    return 0;
}

int OccurrenceStart(lua_State* L)
{
    Script::CheckObject<Occurrence>(L, 1, OCCURRENCE_MESSAGE)->Start();
    return 0;
}

int OccurrenceStop(lua_State* L)
{
    Script::CheckObject<Occurrence>(L, 1, OCCURRENCE_MESSAGE)->Stop();
    return 0;
}

int OccurrenceGetEstate(lua_State* L)
{
    Script::PushObject(L, Script::CheckObject<Occurrence>(L, 1, OCCURRENCE_MESSAGE)->GetEstate());
    return 1;
}
} // namespace

const luaL_Reg Estate_Entries[] = {
    {"GetID", &EstateGetID},
    {"GetName", &EstateGetName},
    {"IsAlly", &EstateIsAlly},
    {"GetPlayer", &EstateGetPlayer},
    {"SetPlayer", &EstateSetPlayer},
    {"AddTask", &EstateAddTask},
    {"AddNamedTask", &EstateAddNamedTask},
    {"GetTaskByName", &EstateGetTaskByName},
    {"CreateOccurrence", &EstateCreateOccurrence},
    {"GetOccurrenceCount", &EstateGetOccurrenceCount},
    {"GetOccurrenceByIndex", &EstateGetOccurrenceByIndex},
    {"GetOccurrenceByClassID", &EstateGetOccurrenceByClassID},
    {"RemoveOccurrence", &EstateRemoveOccurrence},
    {"RemoveAllOccurrences", &EstateRemoveAllOccurrences},
    {nullptr, nullptr},
};

const luaL_Reg EstateTask_Entries[] = {
    {"GetEstate", &TaskGetEstate},
    {"SetPaused", &TaskSetPaused},
    {nullptr, nullptr},
};

const luaL_Reg Occurrence_Entries[] = {
    {"Start", &OccurrenceStart},
    {"Stop", &OccurrenceStop},
    {"GetEstate", &OccurrenceGetEstate},
    {nullptr, nullptr},
};

// DeleteAllEntities sits here although it acts on the estate itself and not on its board; it
// shares BoardEstate with the rows above it.
const luaL_Reg Estate_JobBoardEntries[] = {
    {"AddRequest", &EstateAddRequest},
    {"RemoveRequest", &EstateRemoveRequest},
    {"ClearOwnerRequests", &EstateClearOwnerRequests},
    {"MakeAvailable", &EstateMakeAvailable},
    {"DeleteAllEntities", &EstateDeleteAllEntities},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
