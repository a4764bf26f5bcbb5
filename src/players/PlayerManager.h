#pragma once
// Every player of the running game in creation order, and three special players: the local
// player (whose view and input this machine shows), the neutral player (everyone's ally; its
// primary estate takes the entities of removed estates) and the hostile player (nobody's ally).
// IDs count from 1 in creation order; an ID in use is never handed out again.

#include "players/Player.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class PlayerManager
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static PlayerManager sm_singleton;

    bool Init();
    void DeInit() { Reset(); }
    // Destroys every player and clears the three special slots.
    void Reset();

    // A new player with ID (player count + 1, or the next ID above it not in use).
    Player* CreatePlayer(const char* szName, VColorRef color);
    void DestroyPlayer(Player* pPlayer);

    void SetLocalPlayer(Player* pPlayer);
    Player* GetLocalPlayer() const { return m_spLocalPlayer; }
    // Take a player only while their slot is empty; the player becomes computer-controlled.
    void SetNeutralPlayer(Player* pPlayer);
    Player* GetNeutralPlayer() const { return m_spNeutralPlayer; }
    void SetHostilePlayer(Player* pPlayer);
    Player* GetHostilePlayer() const { return m_spHostilePlayer; }

    uint32_t GetCount() const { return static_cast<uint32_t>(m_Players.size()); }
    Player* GetPlayerByIndex(uint32_t iIndex) const;
    int GetPlayerIndex(const Player* pPlayer) const;
    Player* GetPlayerFromID(uint32_t iID) const;
    // A player picked with the C runtime generator (a console tool, not game state).
    Player* GetRandom() const;

    void OnSerialize(VArchive& ar);

private:
    VSmartPtr<Player> m_spLocalPlayer;
    VSmartPtr<Player> m_spNeutralPlayer;
    VSmartPtr<Player> m_spHostilePlayer;
    std::vector<VSmartPtr<Player>> m_Players;
    int m_iOnLocalPlayerChangedEvent = -1;
};
} // namespace TorvaneBase
