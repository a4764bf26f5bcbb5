// ActionLib: scripts make the player's commands and hand them to the command manager
// ("Broadcast"), which runs them on their tick on every machine. Each factory checks every
// argument before it makes anything and returns the new command, held for the script until it
// is broadcast or dropped. Also the command class tables and the replay and builder-lock
// functions of GameLib.

#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/ClanAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/PostJobAction.h"
#include "commands/RepairAction.h"
#include "commands/ReplayManager.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"

#include <string>

namespace TorvaneBase
{
namespace
{
// The rows spell their texts two ways; each entry uses its own row's.
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity *";
constexpr const char* OWNER_MESSAGE = "Expected native object of type GameEntity*";
constexpr const char* ESTATE_MESSAGE = "Expected native object of type Estate *";
constexpr const char* TARGET_MESSAGE = "Expected VisTypedEngineObject_cl*";
constexpr const char* STRING_MESSAGE = "Expected const char *";

// The new command to the script, held for it until broadcast or forgotten.
int PushCommand(lua_State* L, Action* pAction)
{
    LUA_PushObjectProxy(L, pAction, true);
    return 1;
}

int64_t GUIDOf(const GameEntity* pEntity)
{
    return static_cast<int64_t>(pEntity->GetUniqueID());
}

// An optional text: none for anything that is not a string (or a number), without a report.
const char* OptString(lua_State* L, int iPosition)
{
    const char* szValue = nullptr;
    LUA_GetValue(L, iPosition, szValue);
    return szValue;
}

// A definition name that matches none still makes a command: its one item has no definition,
// and execution passes over such an item.
int CreateBuildAction(lua_State* L)
{
    const char* szDefinition = Script::CheckString(L, 1, STRING_MESSAGE);
    Estate* pEstate = Script::CheckObject<Estate>(L, 2, ESTATE_MESSAGE);
    const VisVector_cl vPosition = Script::CheckVector(L, 3);
    const VisVector_cl vOrientation = Script::CheckVector(L, 4);
    const char* szCallback = OptString(L, 5);
    const char* szArgument = OptString(L, 6);
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szDefinition);
    const int64_t iGUID = BuildAction::GenerateGUID();
    if (iGUID < 0)
    {
        lua_pushnil(L);
        return 1;
    }
    return PushCommand(L, new BuildAction(pEstate, iGUID, pDefinition, vPosition, vOrientation, nullptr,
                                          szCallback, szArgument));
}

int CreateTradeAction(lua_State* L)
{
    const int iEstateID = Script::CheckInt(L, 1);
    const int iResource = Script::CheckInt(L, 2);
    const int iAmount = Script::CheckInt(L, 3);
    const bool bScriptFlag = Script::CheckBool(L, 4);
    const bool bBuying = Script::CheckBool(L, 5);
    return PushCommand(L, new TradeAction(iEstateID, iResource, iAmount, bScriptFlag, bBuying));
}

int CreateEntityAction(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const int iCommandID = Script::CheckInt(L, 2);
    return PushCommand(L, new EntityAction(GUIDOf(pEntity), iCommandID));
}

int CreateClanAction(lua_State* L)
{
    const int iClanID = Script::CheckInt(L, 1);
    const int iEstateID = Script::CheckInt(L, 2);
    const VisVector_cl vPosition = Script::CheckVector(L, 3);
    const float fRotation = Script::OptFloat(L, 4, 0.0f);
    const int iFormationID = Script::OptInt(L, 5, 0);
    const int iStanceID = Script::OptInt(L, 6, 0);
    GameEntity* pTarget = Script::OptObject<GameEntity>(L, 7);
    const int iCommandID = Script::OptInt(L, 8, 0);
    return PushCommand(L, new ClanAction(vPosition, static_cast<uint32_t>(iClanID),
                                         static_cast<uint32_t>(iEstateID), pTarget ? GUIDOf(pTarget) : 0,
                                         fRotation, iFormationID, iStanceID, iCommandID));
}

int CreateDeleteAction(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    return PushCommand(L, new DeleteAction(GUIDOf(pEntity)));
}

int CreateRepairAction(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    return PushCommand(L, new RepairAction(GUIDOf(pEntity)));
}

int CreateScriptParameterAction(lua_State* L)
{
    // The target is taken as a value (any native object), so a bad one is its position plus one.
    VisTypedEngineObject_cl* pTarget = nullptr;
    if (!LUA_GetValue(L, 1, pTarget) || !pTarget)
        Script::ArgError(L, 2, TARGET_MESSAGE);
    const char* szName = Script::CheckString(L, 2, STRING_MESSAGE);
    const float fValue = Script::CheckFloat(L, 3);
    return PushCommand(L, new ScriptParameterAction(pTarget, szName, fValue));
}

int CreatePostJobAction(lua_State* L)
{
    GameEntity* pOwner = Script::CheckObject<GameEntity>(L, 1, OWNER_MESSAGE);
    const char* szDefinition = Script::CheckString(L, 2, STRING_MESSAGE);
    const int iCount = Script::CheckInt(L, 3);
    return PushCommand(L, new PostJobAction(pOwner, szDefinition, iCount));
}

int CreateChatAction(lua_State* L)
{
    const char* szText = Script::CheckString(L, 1, STRING_MESSAGE);
    const bool bAlliesOnly = Script::OptBool(L, 2, false);
    return PushCommand(L, new ChatAction(szText, bAlliesOnly));
}

int CreateTauntAction(lua_State* L)
{
    // Read before the command is allocated: a failed check unwinds past this function.
    const int iTauntID = Script::CheckInt(L, 1);
    return PushCommand(L, new TauntAction(iTauntID));
}

int Broadcast(lua_State* L)
{
    Action* pAction = Script::CheckObject<Action>(L, 1, "Expected native object of type Action *");
    ActionManager::Instance().AddAction(pAction);
    lua_pushnil(L);
    return 1;
}

int ActionGetPlayer(lua_State* L)
{
    Action* pAction = Script::CheckObject<Action>(L, 1, "Expected native object of type Action*");
    Script::PushObject(L, pAction->GetIssuer());
    return 1;
}

int EntityActionGetCommandID(lua_State* L)
{
    EntityAction* pAction =
        Script::CheckObject<EntityAction>(L, 1, "Expected native object of type EntityAction*");
    Script::PushInt(L, pAction->GetCommandID());
    return 1;
}

int EntityActionGetEntity(lua_State* L)
{
    EntityAction* pAction =
        Script::CheckObject<EntityAction>(L, 1, "Expected native object of type EntityAction*");
    Script::PushObject(L, pAction->GetEntity());
    return 1;
}

int LoadReplay(lua_State* L)
{
    const char* szPath = Script::CheckString(L, 1);
    lua_pushboolean(L, ReplayManager::Instance().LoadReplay(szPath) ? 1 : 0);
    return 1;
}

int GetMapFilenameFromReplay(lua_State* L)
{
    const char* szPath = Script::CheckString(L, 1);
    const std::string sMap = ReplayManager::Instance().GetMapFilenameFromReplay(szPath);
    Script::PushString(L, sMap.c_str());
    return 1;
}

int SetBuilderLocked(lua_State* L)
{
    BuilderManager::SetBuilderLocked(Script::CheckBool(L, 1));
    return 0;
}
} // namespace

const luaL_Reg ActionLib_Entries[] = {
    {"CreateScriptParameterAction", &CreateScriptParameterAction},
    {"CreatePostJobAction", &CreatePostJobAction},
    {"CreateChatAction", &CreateChatAction},
    {"CreateBuildAction", &CreateBuildAction},
    {"CreateClanAction", &CreateClanAction},
    {"CreateEntityAction", &CreateEntityAction},
    {"CreateTradeAction", &CreateTradeAction},
    {"CreateDeleteAction", &CreateDeleteAction},
    {"CreateRepairAction", &CreateRepairAction},
    {"CreateTauntAction", &CreateTauntAction},
    {"Broadcast", &Broadcast},
    {nullptr, nullptr},
};

const luaL_Reg GameLib_ReplayEntries[] = {
    {"LoadReplay", &LoadReplay},
    {"GetMapFilenameFromReplay", &GetMapFilenameFromReplay},
    {"SetBuilderLocked", &SetBuilderLocked},
    {nullptr, nullptr},
};

const luaL_Reg Action_Entries[] = {
    {"GetPlayer", &ActionGetPlayer},
    {nullptr, nullptr},
};

const luaL_Reg EntityAction_Entries[] = {
    {"GetCommandID", &EntityActionGetCommandID},
    {"GetEntity", &EntityActionGetEntity},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
