// GameLib's map markers and fireworks, the current map's name, the service's screenshot and
// log-on state, the version text, and the line-of-sight tests.

#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "grid/LineOfSightManager.h"
#include "nimbral/GameManager.h"
#include "scenario/FireworksManager.h"
#include "scenario/MapMarker.h"
#include "scenario/MapMarkerManager.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "steam/SteamAPI.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
// Lets Lua scripts drive map markers, fireworks, screenshots and the version text, and ask about
// the map name, the log-on state and lines of sight. Each function reads its arguments from the
// Lua stack through the Script helpers, hands them to a manager or engine service, and returns the
// number of results it pushed. No state is kept here: it belongs to the singletons that are
// called, so one script call sees what an earlier one left there. Scripts reach the functions by
// the names in the table at the end.
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity *";

// GameLib.GetMapMarkerFromID(id, create = false): position, (angle, 0, 0); nil without a marker.
int GameLibGetMapMarkerFromID(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    const bool bCreate = Script::OptBool(L, 2, false);
    const MapMarker* pMarker = MapMarkerManager::sm_singleton.GetMarker(iID, bCreate);
    // A miss gives one result and a hit gives two, so a script has to test the first value before
    // it uses the second.
    if (!pMarker)
    {
        lua_pushnil(L);
        return 1;
    }
    LUA_CreateVector3(L, pMarker->m_vPosition);
    // The angle is the first component. A script that writes it back passes that number alone,
    // since SetMapMarkerPosAndOri reads a float and not a vector.
    LUA_CreateVector3(L, VisVector_cl(pMarker->m_fOrientation, 0.0f, 0.0f));
    return 2;
}

// Moves an existing marker only: the lookup does not ask for a new one, so an unknown id changes
// nothing and the script is not told. The arguments are read before the lookup and are therefore
// checked in either case.
int GameLibSetMapMarkerPosAndOri(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    const VisVector_cl vPosition = Script::CheckVector(L, 2);
    const float fAngle = Script::CheckFloat(L, 3);
    if (MapMarker* pMarker = MapMarkerManager::sm_singleton.GetMarker(iID, false))
    {
        pMarker->m_vPosition = vPosition;
        pMarker->m_fOrientation = fAngle;
    }
    return 0;
}

// GameLib.SetMarkerVisible(id, definition index, seconds): 0 seconds or less shows it until hidden.
int GameLibSetMarkerVisible(lua_State* L)
{
    const int iID = Script::CheckInt(L, 1);
    const int iDefinition = Script::CheckInt(L, 2);
    const float fSeconds = Script::CheckFloat(L, 3);
    MapMarkerManager& markers = MapMarkerManager::sm_singleton;
    if (MapMarker* pMarker = markers.GetMarker(iID, false))
        markers.SetMarkerVisible(iDefinition, pMarker, fSeconds);
    return 0;
}

// Hiding goes straight to the marker, while showing goes through the manager, which also needs the
// definition and the time.
int GameLibSetMarkerInvisible(lua_State* L)
{
    if (MapMarker* pMarker = MapMarkerManager::sm_singleton.GetMarker(Script::CheckInt(L, 1), false))
        pMarker->Hide();
    return 0;
}

int GameLibResetFireworksProjectiles(lua_State* L)
{
    (void)L;
    FireworksManager::sm_singleton.ResetProjectiles();
    return 0;
}

// GameLib.AddProjectileToFireworks(name, rebuild = true)
int GameLibAddProjectileToFireworks(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1);
    const bool bRebuild = Script::OptBool(L, 2, true);
    FireworksManager::sm_singleton.AddProjectile(szName, bRebuild);
    return 0;
}

// GameLib.EnableFireworksExplosions(enabled = true): anything but false turns them on.
int GameLibEnableFireworksExplosions(lua_State* L)
{
    FireworksManager::sm_singleton.EnableExplosions(Script::OptBool(L, 1, true));
    return 0;
}

// One body serves StartFireworks and StopFireworks. The flag is a template argument because a Lua
// C function is a plain pointer and cannot carry a bound value.
template <bool RUNNING> int GameLibSetFireworksRunning(lua_State* L)
{
    (void)L;
    FireworksManager::sm_singleton.SetRunning(RUNNING);
    return 0;
}

int GameLibGetCurrentMapName(lua_State* L)
{
    Script::PushString(L, Nimbral::GameManager::Instance().GetCurrentMapName().AsChar());
    return 1;
}

int GameLibTriggerScreenshot(lua_State* L)
{
    (void)L;
    // The client is fetched anew on each call. Without one the script carries on, and only the log
    // shows that no screenshot was asked for.
    if (SteamClient* pClient = SteamAPI_GetClient())
        pClient->TriggerScreenshot();
    else
        Vision::Error.Warning("SteamScreenshots is not available");
    return 0;
}

int GameLibIsConnectedToSteam(lua_State* L)
{
    const SteamClient* pClient = SteamAPI_GetClient();
    // A missing client and one that is logged off both answer false.
    lua_pushboolean(L, pClient && pClient->BLoggedOn());
    return 1;
}

int GameLibShowVersion(lua_State* L)
{
    const bool bShow = Script::CheckBool(L, 1);
    GameFramework::Instance().EnableGameVersionTextOverlay(bShow);
    return 0;
}

// GameLib.TestLineOfSight(from, to): the straight-line test from the second to the first.
int GameLibTestLineOfSight(lua_State* L)
{
    const VisVector_cl vFrom = Script::CheckVector(L, 1);
    const VisVector_cl vTo = Script::CheckVector(L, 2);
    // For TestLineOfSight(A, B) the manager receives (B, A). Keep that order, as a test along a
    // line need not answer the same in both directions.
    lua_pushboolean(L, LineOfSightManager::Instance().TestStraightLine(vTo, vFrom));
    return 1;
}

// Keeps the script's order, viewer first and target second, unlike TestLineOfSight.
int GameLibTestLineOfSightToEntity(lua_State* L)
{
    GameEntity* pViewer = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    GameEntity* pTarget = Script::CheckObject<GameEntity>(L, 2, ENTITY_MESSAGE);
    lua_pushboolean(L, LineOfSightManager::Instance().TestLineOfSightToEntity(pViewer, pTarget));
    return 1;
}
} // namespace

// The null pair marks the end for the code that registers the table, so new entries go above it.
const luaL_Reg GameLib_ShowEntries[] = {
    {"GetMapMarkerFromID", &GameLibGetMapMarkerFromID},
    {"SetMapMarkerPosAndOri", &GameLibSetMapMarkerPosAndOri},
    {"SetMarkerVisible", &GameLibSetMarkerVisible},
    {"SetMarkerInvisible", &GameLibSetMarkerInvisible},
    {"ResetFireworksProjectiles", &GameLibResetFireworksProjectiles},
    {"AddProjectileToFireworks", &GameLibAddProjectileToFireworks},
    {"EnableFireworksExplosions", &GameLibEnableFireworksExplosions},
    {"StartFireworks", &GameLibSetFireworksRunning<true>},
    {"StopFireworks", &GameLibSetFireworksRunning<false>},
    {"GetCurrentMapName", &GameLibGetCurrentMapName},
    {"TriggerScreenshot", &GameLibTriggerScreenshot},
    {"IsConnectedToSteam", &GameLibIsConnectedToSteam},
    {"ShowVersion", &GameLibShowVersion},
    {"TestLineOfSight", &GameLibTestLineOfSight},
    {"TestLineOfSightToEntity", &GameLibTestLineOfSightToEntity},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
