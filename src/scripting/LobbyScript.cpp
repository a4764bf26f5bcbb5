// The class tables of the lobby and the lobby browser: the multiplayer screens ready up, kick,
// pick teams, colours and maps, chat, start and lock the lobby, and browse, search, sort and
// join the listed lobbies. Members are named by their 64-bit user IDs, which cross as decimal
// text: a script number (a float) could not hold them.

#include "network/SteamLobby.h"
#include "network/SteamLobbyBrowser.h"
#include "network/SteamManager.h"
#include "scenario/EstateMapInfo.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"

#include <cstring>
#include <string>

namespace TorvaneBase
{
namespace
{
constexpr const char* LOBBY_MESSAGE = "Expected native object of type SteamLobby*";
constexpr const char* BROWSER_MESSAGE = "Expected native object of type SteamLobbyBrowser*";
constexpr const char* STRING_MESSAGE = "Expected const char *";
constexpr const char* STEAM_ID_MESSAGE = "Expected a user ID as decimal text";

SteamLobby* SelfLobby(lua_State* L)
{
    return Script::CheckObject<SteamLobby>(L, 1, LOBBY_MESSAGE);
}

SteamLobbyBrowser* SelfBrowser(lua_State* L)
{
    return Script::CheckObject<SteamLobbyBrowser>(L, 1, BROWSER_MESSAGE);
}

// A user ID in decimal: digits only and within 64 bits. Anything else is a bad argument, never
// ID 0 or a number cut short, which would name another member. A script text may hold a zero
// byte, where the C string (all the parser sees) ends early: "123\0456" would name member 123.
uint64_t CheckSteamID(lua_State* L, int iPosition)
{
    const char* szText = Script::CheckString(L, iPosition, STRING_MESSAGE);
    size_t iLength = 0;
    lua_tolstring(L, iPosition, &iLength);
    const std::optional<uint64_t> id =
        std::strlen(szText) == iLength ? SteamManager::ParseLobbyID(szText) : std::nullopt;
    if (!id)
        Script::ArgError(L, iPosition + 1, STEAM_ID_MESSAGE);
    return *id;
}

int Nil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int LobbySetMap(lua_State* L)
{
    SelfLobby(L);
    return Nil(L);
}

int LobbySetReady(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const bool bReady = Script::CheckBool(L, 2);
    pLobby->SetReady(bReady);
    return Nil(L);
}

int LobbyKickPlayer(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const uint64_t iMember = CheckSteamID(L, 2);
    // The lobby finds members by the low half of the ID, their account (the game's player ID).
    pLobby->KickPlayer(static_cast<uint32_t>(iMember));
    return Nil(L);
}

int LobbyCycleTeam(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const uint64_t iMember = CheckSteamID(L, 2);
    pLobby->CycleTeam(static_cast<uint32_t>(iMember));
    return Nil(L);
}

int LobbySelectMap(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const char* szMap = Script::CheckString(L, 2, STRING_MESSAGE);
    pLobby->SelectMap(szMap);
    return Nil(L);
}

int LobbyChat(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const char* szText = Script::CheckString(L, 2, STRING_MESSAGE);
    pLobby->SendChatMessage(szText);
    return Nil(L);
}

int LobbyStartGame(lua_State* L)
{
    SelfLobby(L)->StartGame();
    return Nil(L);
}

int LobbyToggleGameLocked(lua_State* L)
{
    SelfLobby(L)->ToggleGameLocked();
    return Nil(L);
}

int LobbyRequestPlayerColor(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const int iColour = Script::CheckInt(L, 2);
    pLobby->RequestPlayerColor(iColour);
    return Nil(L);
}

int LobbySetGameOptionsString(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const char* szText = Script::CheckString(L, 2, STRING_MESSAGE);
    pLobby->SetGameOptionsString(szText);
    return Nil(L);
}

int LobbySetEstateAssignmentString(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const char* szText = Script::CheckString(L, 2, STRING_MESSAGE);
    pLobby->SetEstateAssignmentString(szText);
    return Nil(L);
}

int LobbyGetEstateMapInfo(lua_State* L)
{
    Script::PushObject(L, SelfLobby(L)->GetEstateMapInfo());
    return 1;
}

int LobbyIsLocalPlayerOwner(lua_State* L)
{
    lua_pushboolean(L, SelfLobby(L)->IsHost() ? 1 : 0);
    return 1;
}

int LobbyGetSlotForPlayerID(lua_State* L)
{
    SteamLobby* pLobby = SelfLobby(L);
    const uint64_t iID = CheckSteamID(L, 2);
    const uint64_t iMember = pLobby->GetMemberByPlayerID(static_cast<uint32_t>(iID));
    Script::PushInt(L, iMember ? pLobby->GetMemberIndex(iMember) : -1);
    return 1;
}

int BrowserRefresh(lua_State* L)
{
    SelfBrowser(L)->RequestLobbyList();
    return Nil(L);
}

int BrowserJoin(lua_State* L)
{
    SelfBrowser(L);
    const int iIndex = Script::CheckInt(L, 2);
    // The place is one of the manager's own list, whichever browser object the script holds.
    SteamManager::ms_instance.JoinLobby(iIndex);
    return Nil(L);
}

int BrowserSearchText(lua_State* L)
{
    SteamLobbyBrowser* pBrowser = SelfBrowser(L);
    const char* szText = Script::CheckString(L, 2, STRING_MESSAGE);
    pBrowser->SearchText(szText);
    return Nil(L);
}

int BrowserSetSortMethod(lua_State* L)
{
    SteamLobbyBrowser* pBrowser = SelfBrowser(L);
    const int iMethod = Script::CheckInt(L, 2);
    pBrowser->SetSortMethod(iMethod);
    return Nil(L);
}
} // namespace

const luaL_Reg SteamLobby_Entries[] = {
    {"SetMap", LobbySetMap},
    {"SetReady", LobbySetReady},
    {"KickPlayer", LobbyKickPlayer},
    {"CycleTeam", LobbyCycleTeam},
    {"SelectMap", LobbySelectMap},
    {"Chat", LobbyChat},
    {"StartGame", LobbyStartGame},
    {"ToggleGameLocked", LobbyToggleGameLocked},
    {"RequestPlayerColor", LobbyRequestPlayerColor},
    {"SetGameOptionsString", LobbySetGameOptionsString},
    {"SetEstateAssignmentString", LobbySetEstateAssignmentString},
    {"GetEstateMapInfo", LobbyGetEstateMapInfo},
    {"IsLocalPlayerOwner", LobbyIsLocalPlayerOwner},
    {"GetSlotForPlayerID", LobbyGetSlotForPlayerID},
    {nullptr, nullptr},
};

const luaL_Reg SteamLobbyBrowser_Entries[] = {
    {"Refresh", BrowserRefresh},
    {"Join", BrowserJoin},
    {"SearchText", BrowserSearchText},
    {"SetSortMethod", BrowserSetSortMethod},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
