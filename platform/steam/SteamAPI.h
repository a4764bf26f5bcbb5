#pragma once
// The process-wide entry to the peer-to-peer and lobby service. The host program names the hub
// to connect to (and the user's display name) before SteamAPI_Init; with no hub named, the
// service is unavailable and SteamAPI_Init fails, as on a machine without the service. Tests
// hand in a client of the in-process network instead.

#include "steam/SteamCallbacks.h"
#include "steam/PlayerIdentity.h"
#include "steam/SteamClient.h"

#include <string>

// The hub "HOST:PORT" and the user name SteamAPI_Init will use.
void SteamAPI_SetServiceAddress(const std::string& sHost, uint16_t iPort, const std::string& sName);
// The player's key file (PlayerIdentity), read or made at SteamAPI_Init; with none named, each
// start is a fresh identity of that process alone.
void SteamAPI_SetIdentityFile(const std::string& sPath);
// The identity SteamAPI_Init proves to the hub: false, with the cause naming the file, when the
// key file cannot be read or made or is damaged.
bool SteamAPI_LoadIdentity(PlayerIdentity& identity, std::string& sError);
// Parses "HOST:PORT" (port 1..65535); false for anything else.
bool SteamAPI_ParseAddress(const std::string& sText, std::string& sHost, uint16_t& iPort);
// Tests: SteamAPI_Init will use this client (not owned) instead of connecting to a hub.
void SteamAPI_UseClient(SteamClient* pClient);

bool SteamAPI_Init();
void SteamAPI_RunCallbacks();
void SteamAPI_Shutdown();
// The client of the running service, or null.
SteamClient* SteamAPI_GetClient();
