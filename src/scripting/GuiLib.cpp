// GuiLib: the interface scripts' switches for the build modes, the saved-games list of the game
// menu, the minimap, the mouse cursors, the 3-D ground cursor and the engine's on-screen
// messages. The developer-menu group and the minimap's estate overlay have their own sources.

#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "input/InputUtils.h"
#include "input/ProjectedCursor.h"
#include "nimbral/GUIManager.h"
#include "placement/BuilderManager.h"
#include "scripting/GameFileName.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VCursor.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* STRING_S = "Expected const char *";
constexpr const char* GAME_MENU = "menus/game_menu";

ProjectedCursor& Cursor3D()
{
    return ProjectedCursor::sm_instance;
}

int SetBuilderMode(lua_State* L)
{
    BuilderManager::sm_singleton.SetMode(Script::CheckInt(L, 1));
    return 0;
}

int GetBuilderMode(lua_State* L)
{
    Script::PushInt(L, BuilderManager::sm_singleton.GetMode());
    return 1;
}

// The name reaches the menu as the call's argument, never as its format. A name that points
// outside the game's folders is not listed: loading it later would read whatever it names.
int AddSavedGameToGui(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    if (!Script::IsGameFileName(szName))
    {
        Vision::Error.Warning("Lua: GuiLib_AddSavedGameToGui: refused saved game name '%s'", szName);
        return 0;
    }
    if (Nimbral::ScaleformMovie* pMovie = Nimbral::GUIManager::Instance().GetMovie(GAME_MENU))
        pMovie->Invoke("AddSavedGame", "%s", szName);
    return 0;
}

int SetMiniMapActive(lua_State* L)
{
    const bool bActive = Script::CheckBool(L, 1);
    if (MiniMap* pMap = GameFramework::Instance().GetMiniMap())
        pMap->SetActive(bActive);
    return 0;
}

int SetMiniMapZoom(lua_State* L)
{
    const float fZoom = Script::CheckFloat(L, 1);
    if (MiniMap* pMap = GameFramework::Instance().GetMiniMap())
        pMap->SetZoom(fZoom);
    return 0;
}

// Nil while the framework has no minimap (before start-up, or with the minimap switched off).
int GetMiniMapZoom(lua_State* L)
{
    const MiniMap* pMap = GameFramework::Instance().GetMiniMap();
    if (!pMap)
        lua_pushnil(L);
    else
        Script::PushFloat(L, pMap->GetZoom());
    return 1;
}

int ShowMouseCursor(lua_State* L)
{
    InputUtils::SetMouseVisible(Script::CheckBool(L, 1));
    return 0;
}

int AddMouseCursor(lua_State* L)
{
    const char* szTexture = Script::CheckString(L, 1, STRING_S);
    const int iX = Script::OptInt(L, 2, 0);
    const int iY = Script::OptInt(L, 3, 0);
    const int iID = InputUtils::AddMouseCursor(szTexture);
    if (VTextureObject* pTexture = iID >= 0 ? InputUtils::GetMouseCursor(iID) : nullptr)
        VCursor::SetHotSpot(pTexture, static_cast<float>(iX), static_cast<float>(iY));
    Script::PushInt(L, iID);
    return 1;
}

int SetMouseCursorHotspot(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    const int iX = Script::CheckInt(L, 2);
    const int iY = Script::CheckInt(L, 3);
    VTextureObject* pTexture = InputUtils::GetMouseCursor(iID);
    if (pTexture)
        VCursor::SetHotSpot(pTexture, static_cast<float>(iX), static_cast<float>(iY));
    lua_pushboolean(L, pTexture != nullptr);
    return 1;
}

int SetMouseCursor(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    lua_pushboolean(L, InputUtils::SetMouseCursor(iID));
    return 1;
}

// The decal's texture is fixed; the name only asks for the decal to be made anew.
int Set3DCursor(lua_State* L)
{
    Script::CheckString(L, 1, STRING_S);
    if (Cursor3D().IsEnabled())
        Cursor3D().CreateWallmark();
    lua_pushboolean(L, true);
    return 1;
}

int Get3DCursor(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int Set3DCursorEnabled(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    Vision::Error.SystemMessage("Setting 3D Cursor: %s", bOn ? "ON" : "OFF");
    Cursor3D().SetEnabled(bOn);
    return 0;
}

int Get3DCursorEnabled(lua_State* L)
{
    lua_pushboolean(L, Cursor3D().IsEnabled());
    return 1;
}

int Set3DCursorLookat(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    const VisVector_cl vPoint = Script::CheckVector(L, 2);
    Vision::Error.SystemMessage("Setting 3D Cursor lookat point");
    // Switching it off keeps the old point for the next time it is switched on.
    Cursor3D().SetLookAt(bOn, bOn ? vPoint : Cursor3D().GetLookAt());
    return 0;
}

// The on flag is checked and otherwise unused, as the interface has always called it. A cursor
// that is off shows no decal, so a new colour is only stored for its next one.
int Set3DCursorHighlight(lua_State* L)
{
    Script::CheckBool(L, 1);
    VColorRef colour(255, 255, 255, 255);
    LUA_GetValue(L, 2, colour);
    if (colour == Cursor3D().GetColour())
        return 0;
    Cursor3D().SetColour(colour);
    if (Cursor3D().IsEnabled())
        Cursor3D().CreateWallmark();
    return 0;
}

int ShowOnscreenMessages(lua_State* L)
{
    Nimbral::GUIManager::Instance().SetOnscreenMessageDisplay(Script::CheckBool(L, 1));
    return 0;
}
} // namespace

// Shared with RenderLib's GetProjectedCursorPosition.
int GetProjectedCursorPosition(lua_State* L)
{
    LUA_CreateVector3(L, ProjectedCursor::sm_instance.GetPosition());
    return 1;
}

const luaL_Reg GuiLib_Entries[] = {
    {"SetBuilderMode", &SetBuilderMode},
    {"GetBuilderMode", &GetBuilderMode},
    {"AddSavedGameToGui", &AddSavedGameToGui},
    {"SetMiniMapActive", &SetMiniMapActive},
    {"SetMiniMapZoom", &SetMiniMapZoom},
    {"GetMiniMapZoom", &GetMiniMapZoom},
    {"ShowMouseCursor", &ShowMouseCursor},
    {"AddMouseCursor", &AddMouseCursor},
    {"SetMouseCursorHotspot", &SetMouseCursorHotspot},
    {"SetMouseCursor", &SetMouseCursor},
    {"Set3DCursor", &Set3DCursor},
    {"Get3DCursor", &Get3DCursor},
    {"Set3DCursorEnabled", &Set3DCursorEnabled},
    {"Get3DCursorEnabled", &Get3DCursorEnabled},
    {"Get3DCursorPosition", &GetProjectedCursorPosition},
    {"Set3DCursorLookat", &Set3DCursorLookat},
    {"Set3DCursorHighlight", &Set3DCursorHighlight},
    {"ShowOnscreenMessages", &ShowOnscreenMessages},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
