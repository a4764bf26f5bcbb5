#pragma once
// Every player of the game in creation order, and the local player. IDs are the list index
// + 1 as long as players are only removed all together.

#include "players/Player.h"
#include "vision/VRefCounter.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class PlayerManager
{
public:
    static PlayerManager sm_singleton;

    // A new player with ID (player count + 1), the name and the colour, appended to the list.
    Player* CreatePlayer(const char* szName, VColorRef color);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_Players.size()); }
    // Null for an index out of range.
    Player* GetPlayerByIndex(uint32_t iIndex) const;
    // Null when no player has the ID.
    Player* GetPlayerFromID(uint32_t iID) const;

    // Makes the player (or none) the local player.
    void SetLocalPlayer(Player* pPlayer) { m_spLocalPlayer = pPlayer; }
    Player* GetLocalPlayer() const { return m_spLocalPlayer; }

    // Destroys every player.
    void Reset();

private:
    VSmartPtr<Player> m_spLocalPlayer;
    std::vector<VSmartPtr<Player>> m_Players;
};
} // namespace TorvaneBase
