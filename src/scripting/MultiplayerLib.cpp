// MultiplayerLib: the multiplayer screens host, leave and reach the lobby and the lobby browser,
// open the invitation dialog and end a network game; game scripts check that they run inside a
// simulation tick and write their own lines into the desync trace.

#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "steam/SteamClient.h"
#include "vision/VScriptLua.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
namespace
{
constexpr const char* STRING_MESSAGE = "Expected const char *";
constexpr const char* ENTITY_MESSAGE = "Expected native object of type GameEntity *";

int CreateLobby(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, STRING_MESSAGE);
    const char* szPassword = Script::CheckString(L, 2, STRING_MESSAGE);
    const char* szMap = Script::CheckString(L, 3, STRING_MESSAGE);
    SteamManager::ms_instance.CreateLobby(szName, szPassword, szMap);
    lua_pushnil(L);
    return 1;
}

int LeaveLobby(lua_State* L)
{
    // The lobby may be the caller's own handler's: it goes at the start of the next frame.
    Vision::Error.SystemMessage("SteamManager::LeaveLobby called");
    SteamManager::ms_instance.RequestLeaveLobby();
    lua_pushnil(L);
    return 1;
}

int GetLobby(lua_State* L)
{
    Script::PushObject(L, SteamManager::ms_instance.GetLobby());
    return 1;
}

int GetLobbyBrowser(lua_State* L)
{
    Script::PushObject(L, SteamManager::ms_instance.GetLobbyBrowser());
    return 1;
}

int ShowInviteFriendsOverlay(lua_State*)
{
    if (SteamClient* pClient = SteamManager::ms_instance.GetClient())
        pClient->ActivateGameOverlay("LobbyInvite");
    return 0;
}

// The script's text is the argument of "%s", never the format: a percent sign in it is text.
int SyncLogEntity(lua_State* L)
{
    GameEntity* pEntity = Script::CheckObject<GameEntity>(L, 1, ENTITY_MESSAGE);
    const char* szText = Script::CheckString(L, 2, STRING_MESSAGE);
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().Log(pEntity, "%s", szText);
    return 0;
}

int SyncLogGlobal(lua_State* L)
{
    const char* szText = Script::CheckString(L, 1, STRING_MESSAGE);
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("%s", szText);
    return 0;
}

int SyncCheck(lua_State*)
{
    GameFramework::CheckSimulationTick("int __cdecl MultiplayerLib_SyncCheck(struct lua_State *)");
    return 0;
}

int Disconnect(lua_State*)
{
    if (NetworkPeer* pPeer = SteamManager::ms_instance.GetNetworkPeer())
        pPeer->LeaveGame();
    return 0;
}
} // namespace

const luaL_Reg MultiplayerLib_Entries[] = {
    {"CreateLobby", CreateLobby},
    {"LeaveLobby", LeaveLobby},
    {"GetLobby", GetLobby},
    {"GetLobbyBrowser", GetLobbyBrowser},
    {"ShowInviteFriendsOverlay", ShowInviteFriendsOverlay},
    {"SyncLog", SyncLogEntity},
    {"SyncLogGlobal", SyncLogGlobal},
    {"SyncCheck", SyncCheck},
    {"Disconnect", Disconnect},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
