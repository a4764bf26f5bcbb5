#include "players/PlayerManager.h"

namespace TorvaneBase
{
PlayerManager PlayerManager::sm_singleton;

Player* PlayerManager::CreatePlayer(const char* szName, VColorRef color)
{
    VSmartPtr<Player> spPlayer = new Player();
    spPlayer->SetID(GetCount() + 1);
    spPlayer->SetName(szName);
    spPlayer->SetColor(color);
    m_Players.push_back(spPlayer);
    return spPlayer;
}

Player* PlayerManager::GetPlayerByIndex(uint32_t iIndex) const
{
    return iIndex < m_Players.size() ? m_Players[iIndex].GetPtr() : nullptr;
}

Player* PlayerManager::GetPlayerFromID(uint32_t iID) const
{
    for (const VSmartPtr<Player>& spPlayer : m_Players)
        if (spPlayer->GetID() == iID)
            return spPlayer;
    return nullptr;
}

void PlayerManager::Reset()
{
    m_spLocalPlayer = nullptr;
    m_Players.clear();
}
} // namespace TorvaneBase
