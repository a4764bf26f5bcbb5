#include "LobbySeats.h"

using namespace TorvaneBase;

// A joiner asks for the team that looked free when it joined, and the host may answer its own
// request after a quicker joiner's, so what they asked depends on timing. Stepping teams on until
// each is its seat's gives the same teams to the same command lines whoever reached the lobby
// first, and a game started from them is the same game.
bool SeatMembersByOrder(SteamClient& client, SteamLobby& lobby, std::map<uint64_t, int32_t>& cycled)
{
    const uint64_t iLobby = lobby.GetLobbyID();
    const int n = client.GetNumLobbyMembers(iLobby);
    bool bSettled = true;
    int32_t iSeat = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t member = client.GetLobbyMemberByIndex(iLobby, i);
        if (!lobby.IsSeated(member))
            continue;
        const int32_t iPlace = iSeat++;
        const auto record = lobby.GetMembers().find(member);
        const int32_t iTeam = record == lobby.GetMembers().end() ? 0 : record->second.m_iTeam;
        if (!*client.GetLobbyMemberData(iLobby, member, "Team") ||
            !*client.GetLobbyMemberData(iLobby, member, "Color") || iTeam == 0)
        {
            bSettled = false;
            continue;
        }
        if (iTeam == iPlace + 1)
            continue;
        bSettled = false;
        const auto [pending, bFirst] = cycled.try_emplace(member, iTeam);
        if (bFirst || pending->second != iTeam)
        {
            pending->second = iTeam;
            lobby.CycleTeam(static_cast<uint32_t>(member));
        }
    }
    return bSettled;
}
