// InputLib: the scripts bind controls to game inputs, create scripted inputs, read input map
// files, tune the framework's mouse handling, read the modifier keys, switch input and entity
// selection, and consume the latched cancel command. IntersectionLib: an oriented-box test
// against the entities of a class (a gatehouse preview against the walls, say).

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "input/InputUtils.h"
#include "input/ScriptedInput.h"
#include "nimbral/InputManager.h"
#include "nimbral/OrientedBoundingBox.h"
#include "scripting/GameFileName.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VisError.h"
#include "vision/VisObject3D.h"
#include "walls/Wall.h"

#include <vector>

namespace TorvaneBase
{
namespace
{
constexpr const char* STRING_S = "Expected const char *";

Nimbral::InputManager& Input()
{
    return Nimbral::InputManager::Instance();
}

int MapControl(lua_State* L)
{
    const char* szInput = nullptr;
    const char* szControl = nullptr;
    const bool bInput = LUA_GetValue(L, 1, szInput);
    const bool bControl = bInput && LUA_GetValue(L, 2, szControl);
    if (!bControl)
    {
        Vision::Error.SystemMessage("Lua: %s(%s, %s): Input Mapping Failed (Bad parameter(s)).", "MapControl",
                                    szInput ? szInput : "<NULL>", szControl ? szControl : "<NULL>");
        Script::ArgError(L, bInput ? 3 : 2, STRING_S);
    }
    const bool bMapped = InputUtils::MapControl(szControl, szInput);
    if (!bMapped)
        Vision::Error.SystemMessage("Lua: %s(%s, %s): Input Mapping Failed.", "MapControl", szInput,
                                    szControl);
    lua_pushboolean(L, bMapped);
    return 1;
}

// Every argument is optional and none is reported: a code that is not a string is missing.
int CreateScriptedInput(lua_State* L)
{
    const char* szPress = nullptr;
    const char* szRelease = nullptr;
    LUA_GetValue(L, 1, szPress);
    LUA_GetValue(L, 2, szRelease);
    const bool bControl = Script::OptBool(L, 3, false);
    const bool bAlt = Script::OptBool(L, 4, false);
    const bool bShift = Script::OptBool(L, 5, false);
    // With nothing to run there is no input to make: no scripted input id is spent on it.
    const char* szName =
        szPress || szRelease
            ? ScriptedInput::GetNextDedicatedScriptInputID(szPress, szRelease, bControl, bAlt, bShift)
            : nullptr;
    if (!szName)
    {
        Vision::Error.SystemMessage("Lua: %s(\"%s\", \"%s\"): Failed.", "CreateScriptedInput",
                                    szPress ? szPress : "<NULL>", szRelease ? szRelease : "<NULL>");
        lua_pushnil(L);
        return 1;
    }
    lua_pushstring(L, szName);
    return 1;
}

// The file system matches the name's Windows spelling without regard to case; a name that
// points outside the game's folders is not read.
int ReadInputMapXML(lua_State* L)
{
    const char* szPath = Script::CheckString(L, 1, STRING_S);
    const bool bRead = Script::IsGameFileName(szPath) && InputUtils::ReadInputMapXML(szPath);
    if (!bRead)
        Vision::Error.SystemMessage("Lua: %s(%s): Failed!", "ReadInputMapXML", szPath);
    lua_pushboolean(L, bRead);
    return 1;
}

int SetMouseViewScroll(lua_State* L)
{
    InputUtils::SetMouseViewScroll(Script::CheckBool(L, 1));
    return 0;
}

int GetMouseViewScroll(lua_State* L)
{
    lua_pushboolean(L, InputUtils::IsMouseViewScrollEnabled());
    return 1;
}

int SetMousePositionLocked(lua_State* L)
{
    Input().SetMousePositionLocked(Script::CheckBool(L, 1));
    return 0;
}

int GetMousePositionLocked(lua_State* L)
{
    lua_pushboolean(L, Input().IsMousePositionLocked());
    return 1;
}

int SetMouseDeadzonePixels(lua_State* L)
{
    Nimbral::InputManager::sm_fMouseDeadzoneEpsilon = Script::CheckFloat(L, 1);
    return 0;
}

int GetMouseDeadzonePixels(lua_State* L)
{
    Script::PushFloat(L, Nimbral::InputManager::sm_fMouseDeadzoneEpsilon);
    return 1;
}

int SetMouseDoubleClickSecs(lua_State* L)
{
    Nimbral::InputManager::sm_fMouseDoubleClickTimeoutSecs = Script::CheckFloat(L, 1);
    return 0;
}

int GetMouseDoubleClickSecs(lua_State* L)
{
    Script::PushFloat(L, Nimbral::InputManager::sm_fMouseDoubleClickTimeoutSecs);
    return 1;
}

template <int ID> int IsKeyPressed(lua_State* L)
{
    lua_pushboolean(L, Input().GetState(ID, true));
    return 1;
}

int GetInputEnabled(lua_State* L)
{
    lua_pushboolean(L, Input().IsInputEnabled());
    return 1;
}

int SetInputEnabled(lua_State* L)
{
    if (Script::CheckBool(L, 1))
        Input().EnableInput();
    else
        Input().DisableInput();
    return 0;
}

int GetEntitySelectionEnabled(lua_State* L)
{
    lua_pushboolean(L, EntitySelectionManager::sm_instance.IsEnabled());
    return 1;
}

// The routine of GameLib.EnableSelection.
int SetEntitySelectionEnabled(lua_State* L)
{
    EntitySelectionManager::sm_instance.SetEnabled(Script::CheckBool(L, 1));
    return 0;
}

int EnableScriptedInputModeUpdate(lua_State* L)
{
    InputUtils::EnableScriptedInputModeUpdate(Script::CheckBool(L, 1));
    return 0;
}

int GetLatchedCancelCommand(lua_State* L)
{
    lua_pushboolean(L, Input().GetLatchedCancelCommand());
    return 1;
}

int ClearLatchedCancelCommand(lua_State* L)
{
    (void)L;
    Input().ClearLatchedCancelCommand();
    return 0;
}

// An entity's oriented box: its own box turned and placed by its world matrix. A wall piece's
// box already stands in the world (its pieces are bent and cut along the wall), so it is taken
// as it is; an entity without a mesh takes its trace box, and one without either is the point
// where it stands.
Nimbral::OrientedBoundingBox EntityBox(const GameEntity* pEntity)
{
    VisBoundingBox_cl box;
    if (pEntity->IsOfType(Wall::GetClassTypeId()))
    {
        pEntity->GetWorldBoundingBox(box);
        return Nimbral::OrientedBoundingBox(box);
    }
    const bool bHasBox = pEntity->GetBoundingBox(box);
    if (!bHasBox && pEntity->HasCustomTraceBBox())
        box = pEntity->GetCustomTraceBBox();
    else if (!bHasBox)
    {
        const VisVector_cl& p = pEntity->GetPosition();
        return Nimbral::OrientedBoundingBox(VisBoundingBox_cl(p, p));
    }
    Nimbral::OrientedBoundingBox oriented(box);
    oriented *= pEntity->GetWorldMatrix();
    return oriented;
}

int OBBvsEntities(lua_State* L)
{
    VisBoundingBox_cl box;
    if (!LUA_GetValue(L, 1, box))
        Script::ArgError(L, 2, "Expected VisBoundingBox_cl");
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    const float fYaw = Script::CheckFloat(L, 3);
    const char* szClass = Script::CheckString(L, 4, STRING_S);

    VisMatrix4x4_cl placement = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(fYaw, 0.0f, 0.0f));
    placement.SetTranslation(vPosition);
    Nimbral::OrientedBoundingBox tested(box);
    tested *= placement;
    std::vector<GameEntity*> entities;
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntities(entities, szClass, test, GameEntityManager::ALL);
    bool bHit = false;
    for (const GameEntity* pEntity : entities)
        if (pEntity && tested.Intersects2D(EntityBox(pEntity)))
        {
            bHit = true;
            break;
        }
    lua_pushboolean(L, bHit);
    return 1;
}
} // namespace

const luaL_Reg InputLib_Entries[] = {
    {"MapControl", &MapControl},
    {"CreateScriptedInput", &CreateScriptedInput},
    {"ReadInputMapXML", &ReadInputMapXML},
    {"SetMouseViewScroll", &SetMouseViewScroll},
    {"GetMouseViewScroll", &GetMouseViewScroll},
    {"SetMousePositionLocked", &SetMousePositionLocked},
    {"GetMousePositionLocked", &GetMousePositionLocked},
    {"SetMouseDeadzonePixels", &SetMouseDeadzonePixels},
    {"GetMouseDeadzonePixels", &GetMouseDeadzonePixels},
    {"SetMouseDoubleClickSecs", &SetMouseDoubleClickSecs},
    {"GetMouseDoubleClickSecs", &GetMouseDoubleClickSecs},
    {"IsControlKeyPressed", &IsKeyPressed<Nimbral::InputManager::INPUT_CONTROL>},
    {"IsAltKeyPressed", &IsKeyPressed<Nimbral::InputManager::INPUT_ALT>},
    {"IsShiftKeyPressed", &IsKeyPressed<Nimbral::InputManager::INPUT_SHIFT>},
    {"GetInputEnabled", &GetInputEnabled},
    {"SetInputEnabled", &SetInputEnabled},
    {"GetEntitySelectionEnabled", &GetEntitySelectionEnabled},
    {"SetEntitySelectionEnabled", &SetEntitySelectionEnabled},
    {"EnableScriptedInputModeUpdate", &EnableScriptedInputModeUpdate},
    {"GetLatchedCancelCommand", &GetLatchedCancelCommand},
    {"ClearLatchedCancelCommand", &ClearLatchedCancelCommand},
    {nullptr, nullptr},
};

const luaL_Reg IntersectionLib_Entries[] = {
    {"OBBvsEntities", &OBBvsEntities},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
