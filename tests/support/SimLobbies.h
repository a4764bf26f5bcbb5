#pragma once
// Lobbies made and joined straight on the in-process network's service, by clients with no lobby
// code behind them, for tests that want a lobby (or a stranger in one) as the service sees it.

#include "steam/SimNetwork.h"
#include "steam/SteamCallbacks.h"

namespace SimLobbies
{
// A public lobby of eight made by the client; 0 when it was refused.
inline CSteamID Host(SimNetwork& net, SteamClient* pHost)
{
    CSteamID lobby = 0;
    CCallResult<LobbyCreated_t> created;
    created.Set(pHost, pHost->CreateLobby(k_ELobbyTypePublic, 8),
                [&](LobbyCreated_t* p, bool) { lobby = p->m_ulSteamIDLobby; });
    net.Settle();
    return lobby;
}

// The client enters the lobby, whatever the service answers.
inline void Join(SimNetwork& net, SteamClient* pMember, CSteamID lobby)
{
    CCallResult<LobbyEnter_t> entered;
    entered.Set(pMember, pMember->JoinLobby(lobby), [](LobbyEnter_t*, bool) {});
    net.Settle();
}
} // namespace SimLobbies
