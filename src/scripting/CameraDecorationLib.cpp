// CameraLib (the main camera, the map's camera nodes, free look) and DecorationLib (the points
// where decorations stand).

#include "entities/DecorationPoint.h"
#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "scenario/CameraNodeManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "terrain/DecorationManager.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
// Lets Lua scripts steer the main camera and work with decoration points. Each function reads its
// arguments from the Lua stack, passes the work to a manager, the framework or the object it was
// given, and pushes its results, returning how many it pushed. Nothing is cached between calls:
// the main camera and its controller are looked up anew whenever they are needed. The two tables
// at the end tie the functions to the names scripts call.
constexpr const char* MOVE_LABEL = "MoveCameraToNode";
constexpr const char* POINT_MESSAGE = "Expected native object of type VisObject3D_cl*";

// The main camera's controller when it is a scrolling one.
Nimbral::ScrollingCamController* ScrollingController(const Nimbral::Camera* pCamera)
{
    // A null camera is accepted here and ends as a null controller, so callers may pass the main
    // camera on untested.
    Nimbral::CameraController* pController = pCamera ? pCamera->GetController() : nullptr;
    // The type test must come before the cast below, because static_cast checks nothing at run
    // time and another kind of controller would be misread.
    if (!pController || !pController->IsOfType(Nimbral::ScrollingCamController::GetClassTypeId()))
        return nullptr;
    return static_cast<Nimbral::ScrollingCamController*>(pController);
}

// CameraLib.MoveCameraToNode(name, at once = false)
int CameraMoveCameraToNode(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, "Expected const char *");
    const bool bAtOnce = Script::OptBool(L, 2, false);
    const Nimbral::ScrollingCameraNode* pNode = CameraNodeManager::sm_singleton.GetNodeByName(szName);
    const Nimbral::Camera* pCamera = GameFramework::Instance().GetMainCamera();
    Nimbral::ScrollingCamController* pController = ScrollingController(pCamera);
    bool bApplied = false;
    // The tests run from node to camera to controller, so only the first thing missing is logged.
    // A null controller can also mean a null camera, which is why the camera is tested before it.
    if (!pNode)
        Vision::Error.SystemMessage("%s: Error: Could not find a camera node named: '%s'", MOVE_LABEL,
                                    szName);
    else if (!pCamera)
        Vision::Error.SystemMessage("%s: Error: Could not get the main camera", MOVE_LABEL);
    else if (!pController)
        Vision::Error.SystemMessage(
            "%s: Error: Could not get main camera's controller (as a ScrollingCamController)", MOVE_LABEL);
    else
        bApplied = pController->ApplyNode(pNode, bAtOnce);
    // False after any of the logged failures; otherwise whatever ApplyNode reported.
    lua_pushboolean(L, bApplied);
    return 1;
}

int CameraGetMainCamera(lua_State* L)
{
    Script::PushObject(L, GameFramework::Instance().GetMainCamera());
    return 1;
}

int CameraSetConstraintsEnabled(lua_State* L)
{
    // Read before the camera is looked up, so a bad argument is reported even when there is no
    // scrolling camera to change.
    const bool bEnabled = Script::CheckBool(L, 1);
    if (Nimbral::ScrollingCamController* pController =
            ScrollingController(GameFramework::Instance().GetMainCamera()))
    {
        // One flag drives both settings: true turns the constraints on and locks the pitch, false
        // lifts both. Without a scrolling controller the call changes nothing.
        pController->SetConstraintsEnabled(bEnabled);
        pController->SetPitchLocked(bEnabled);
    }
    lua_pushnil(L);
    return 1;
}

int CameraHasStartupNode(lua_State* L)
{
    // Two values go back, the answer and then a nil, and the returned count must match the pushes.
    lua_pushboolean(L, CameraNodeManager::sm_singleton.HasStartupNode());
    lua_pushnil(L);
    return 2;
}

int CameraApplyStartupNode(lua_State* L)
{
    // The camera is the script's own argument, not necessarily the main one.
    Nimbral::Camera* pCamera =
        Script::CheckObject<Nimbral::Camera>(L, 1, "Expected native object of type Nimbral::Camera*");
    lua_pushboolean(L, CameraNodeManager::sm_singleton.ApplyStartupNode(pCamera));
    lua_pushnil(L);
    return 2;
}

int CameraSetFreelookMode(lua_State* L)
{
    GameFramework::Instance().SetFreelookMode(Script::CheckBool(L, 1));
    return 0;
}

int CameraGetFreelookMode(lua_State* L)
{
    lua_pushboolean(L, GameFramework::Instance().IsFreelookMode());
    lua_pushnil(L);
    return 2;
}

// DecorationLib.ShowDecorationPoints(show, style = none)
int DecorationShowDecorationPoints(lua_State* L)
{
    const bool bShow = Script::CheckBool(L, 1);
    // Stays null when the script gives no style, and the manager receives that null. Note that the
    // manager takes the style first, the reverse of the script's order.
    const char* szStyle = nullptr;
    LUA_GetValue(L, 2, szStyle);
    DecorationManager::sm_singleton.ShowDecorationPoints(szStyle, bShow);
    lua_pushnil(L);
    return 1;
}

// DecorationLib.SnapToDecorationPoint(position, radius, style)
int DecorationSnapToDecorationPoint(lua_State* L)
{
    const VisVector_cl vPosition = Script::CheckVector(L, 1);
    const float fRadius = Script::CheckFloat(L, 2);
    const char* szStyle = Script::CheckString(L, 3, "Expected const char *");
    Script::PushObject(L, DecorationManager::sm_singleton.SnapToDecorationPoint(vPosition, fRadius, szStyle));
    return 1;
}

// A point argument must be a decoration point, not just any 3-D object.
DecorationPoint* CheckPoint(lua_State* L)
{
    return Script::CheckObject<DecorationPoint>(L, 1, POINT_MESSAGE);
}

int DecorationOccupyPoint(lua_State* L)
{
    DecorationPoint* pPoint = CheckPoint(L);
    // Both objects are checked before the point is touched, so a bad occupant leaves it unchanged.
    GameEntity* pOccupant =
        Script::CheckObject<GameEntity>(L, 2, "Expected native object of type GameEntity *");
    pPoint->OccupyPoint(pOccupant);
    lua_pushnil(L);
    return 1;
}

int DecorationGetDecorationDefinition(lua_State* L)
{
    DecorationPoint* pPoint = CheckPoint(L);
    const char* szKey = Script::CheckString(L, 2);
    // A key without a definition gives the script nil rather than a string, so one value is
    // returned either way.
    if (const char* szDefinition = pPoint->GetDecorationDefinition(szKey))
        Script::PushString(L, szDefinition);
    else
        lua_pushnil(L);
    return 1;
}
} // namespace

// The row with two null pointers marks the end of the table for Lua's registration and must stay
// last.
const luaL_Reg CameraLib_Entries[] = {
    {"MoveCameraToNode", &CameraMoveCameraToNode},
    {"GetMainCamera", &CameraGetMainCamera},
    {"SetConstraintsEnabled", &CameraSetConstraintsEnabled},
    {"HasStartupNode", &CameraHasStartupNode},
    {"ApplyStartupNode", &CameraApplyStartupNode},
    {"SetFreelookMode", &CameraSetFreelookMode},
    {"GetFreelookMode", &CameraGetFreelookMode},
    {nullptr, nullptr},
};

const luaL_Reg DecorationLib_Entries[] = {
    {"ShowDecorationPoints", &DecorationShowDecorationPoints},
    {"SnapToDecorationPoint", &DecorationSnapToDecorationPoint},
    {"OccupyPoint", &DecorationOccupyPoint},
    {"GetDecorationDefinition", &DecorationGetDecorationDefinition},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
