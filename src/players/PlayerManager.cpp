#include "players/PlayerManager.h"

#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "nimbral/EventDefinitionManager.h"
#include "os/CRuntime.h"
#include "players/Estate.h"
#include "players/EstateManager.h"

#include <algorithm>

namespace TorvaneBase
{
PlayerManager PlayerManager::sm_singleton;

bool PlayerManager::Init()
{
    m_iOnLocalPlayerChangedEvent = Nimbral::EventDefinitionManager::Instance().GetEventID("OnLocalPlayerChanged");
    return true;
}

void PlayerManager::Reset()
{
    while (!m_Players.empty())
        DestroyPlayer(m_Players.front());
    m_spLocalPlayer = nullptr;
    m_spNeutralPlayer = nullptr;
    m_spHostilePlayer = nullptr;
}

Player* PlayerManager::CreatePlayer(const char* szName, VColorRef color)
{
    // Count + 1, as long as players leave only all together; after a single removal that ID may
    // still be in use, so move past IDs in use rather than hand one out twice.
    uint32_t id = GetCount() + 1;
    while (GetPlayerFromID(id))
        ++id;
    Player* player = new Player(id);
    player->SetName(szName);
    player->SetColor(color);
    m_Players.push_back(player);
    return player;
}

void PlayerManager::DestroyPlayer(Player* pPlayer)
{
    if (!pPlayer)
        return;
    VSmartPtr<Player> keep(pPlayer);
    if (m_spLocalPlayer.GetPtr() == pPlayer)
        m_spLocalPlayer = nullptr;
    if (m_spNeutralPlayer.GetPtr() == pPlayer)
        m_spNeutralPlayer = nullptr;
    if (m_spHostilePlayer.GetPtr() == pPlayer)
        m_spHostilePlayer = nullptr;
    auto it = std::find_if(m_Players.begin(), m_Players.end(),
                           [pPlayer](const VSmartPtr<Player>& p) { return p.GetPtr() == pPlayer; });
    if (it == m_Players.end())
        return;
    pPlayer->DeInit();
    m_Players.erase(std::find_if(m_Players.begin(), m_Players.end(),
                                 [pPlayer](const VSmartPtr<Player>& p) { return p.GetPtr() == pPlayer; }));
}

namespace
{
// The new local player's camera takes over the view the main camera had and becomes the main
// camera. The view is taken as it is shown (not where the main controller was still easing to)
// and set at once, so the picture does not jump; the player's controller keeps its own limits.
void HandOverCamera(GameFramework& framework, Player* pPlayer)
{
    Nimbral::Camera* camera = pPlayer->GetCamera();
    Nimbral::Camera* main = framework.GetMainCamera();
    if (!camera || !main)
        return;
    Nimbral::ScrollingCamController* own = pPlayer->GetCameraController();
    Nimbral::CameraController* mainController = main->GetController();
    if (camera->GetController() && mainController && own)
    {
        camera->SetPosition(main->GetPosition());
        if (auto* mainScrolling = dynamic_cast<Nimbral::ScrollingCamController*>(mainController))
        {
            own->SetOffset(mainScrolling->GetCurrentOffset(), true);
            own->SetYaw(mainScrolling->GetCurrentYaw(), true);
            own->SetPitch(mainScrolling->GetCurrentPitch(), true);
            own->SetZoom(mainScrolling->GetCurrentZoom(), true);
        }
        else
        {
            // A free-look view has a place and a direction but no zoom: the player's stays.
            own->SetOffset(mainController->GetPosition(), true);
            own->SetYaw(mainController->GetYaw(), true);
            own->SetPitch(mainController->GetPitch(), true);
        }
    }
    framework.SetMainCamera(camera);
}
} // namespace

void PlayerManager::SetLocalPlayer(Player* pPlayer)
{
    if (m_spLocalPlayer.GetPtr() == pPlayer)
        return;
    GameFramework& framework = GameFramework::Instance();
    if (pPlayer && !framework.IsReducedMode())
        HandOverCamera(framework, pPlayer);
    m_spLocalPlayer = pPlayer;
    framework.GetEventHandler().DoEvent(m_iOnLocalPlayerChangedEvent);
    // Units hidden from or shown to the new local player change at once, not at their next tick.
    const EstateManager& estates = EstateManager::sm_instance;
    for (uint32_t i = 0; i < estates.GetCount(); ++i)
        if (Estate* estate = estates.GetEstateByIndex(i))
            for (GameEntity* member : estate->GetMembers())
                member->UpdateVisibility();
}

void PlayerManager::SetNeutralPlayer(Player* pPlayer)
{
    if (!pPlayer || m_spNeutralPlayer)
        return;
    m_spNeutralPlayer = pPlayer;
    pPlayer->SetAIControlled(1);
}

void PlayerManager::SetHostilePlayer(Player* pPlayer)
{
    if (!pPlayer || m_spHostilePlayer)
        return;
    m_spHostilePlayer = pPlayer;
    pPlayer->SetAIControlled(1);
}

Player* PlayerManager::GetPlayerByIndex(uint32_t iIndex) const
{
    return iIndex < m_Players.size() ? m_Players[iIndex].GetPtr() : nullptr;
}

int PlayerManager::GetPlayerIndex(const Player* pPlayer) const
{
    for (size_t i = 0; i < m_Players.size(); ++i)
        if (m_Players[i].GetPtr() == pPlayer)
            return static_cast<int>(i);
    return -1;
}

Player* PlayerManager::GetPlayerFromID(uint32_t iID) const
{
    for (const VSmartPtr<Player>& player : m_Players)
        if (player->GetID() == iID)
            return player;
    return nullptr;
}

Player* PlayerManager::GetRandom() const
{
    if (m_Players.empty())
        return nullptr;
    return m_Players[static_cast<size_t>(OS::Rand()) % m_Players.size()];
}

void PlayerManager::OnSerialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        if (version < 1 || version > ARCHIVE_VERSION)
        {
            ar.Fail("player list record of an unknown version");
            return;
        }
        m_spLocalPlayer = ar.ReadObject<Player>();
        m_spNeutralPlayer = ar.ReadObject<Player>();
        m_spHostilePlayer = ar.ReadObject<Player>();
        uint16_t count = 0;
        ar >> count;
        m_Players.clear();
        for (uint16_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            Player* player = ar.ReadObject<Player>();
            if (!player)
            {
                ar.Fail("player list with a missing player");
                return;
            }
            m_Players.push_back(player);
        }
        // Estates are read before the players: an estate whose owner is not among them would
        // keep a player nothing else holds, freed once the load ends.
        for (uint32_t i = 0; i < EstateManager::sm_instance.GetCount() && !ar.IsFailed(); ++i)
        {
            const Player* owner = EstateManager::sm_instance.GetEstateByIndex(i)->GetPlayer();
            if (owner && std::none_of(m_Players.begin(), m_Players.end(),
                                      [owner](const VSmartPtr<Player>& player) { return player == owner; }))
                ar.Fail("estate owned by a player the player list does not hold");
        }
    }
    else
    {
        ar << ARCHIVE_VERSION;
        // Each machine has its own local player: compared states leave it out.
        ar.WriteObject(ar.IsComparing() ? nullptr : m_spLocalPlayer.GetPtr());
        ar.WriteObject(m_spNeutralPlayer);
        ar.WriteObject(m_spHostilePlayer);
        ar << static_cast<uint16_t>(m_Players.size());
        for (const VSmartPtr<Player>& player : m_Players)
            ar.WriteObject(player);
    }
}
} // namespace TorvaneBase
