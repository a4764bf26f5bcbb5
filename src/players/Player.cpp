/*
 * Keeps one participant's links to its estates and teams in step with the other side of each link,
 * and answers questions of alliance, colour and death from them. Joining and leaving are
 * handshakes: the list here changes, the estate or team is told, and its call back into the player
 * must find the work done, so the order of steps matters. Estates are listed as raw pointers in
 * order of acquisition, with a smart pointer to the primary one only. Team-colour techniques are
 * cached per surface until the colour changes. Loading fills the same lists directly, without the
 * handshakes.
 */
#include "players/Player.h"

#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/PropertyListComponent.h"
#include "players/Estate.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamShaderSet.h"
#include "scenario/ScenarioManager.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Player, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// Shared by the constructor and the load callback. A loaded player that brought its own list skips
// this, so a property added here later would not reach it.
Nimbral::PropertyListComponent* AddPropertyList(VisTypedEngineObject_cl* pOwner)
{
    auto* properties = new Nimbral::PropertyListComponent();
    properties->AddProperty("m_bDead", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
    properties->SetFloat("m_bDead", 0.0f);
    pOwner->AddComponent(properties);
    return properties;
}
} // namespace

Player::Player() = default;

Player::Player(uint32_t iID) : m_iID(iID)
{
    m_spCamera = new Nimbral::Camera();
    // Needs the camera from the line above: the controller is attached only to a camera that
    // already exists.
    CreateCameraController();
    AddPropertyList(this);
}

Player::~Player() = default;

void Player::SetColor(VColorRef color)
{
    m_Color = color;
    // The old colour is written into the cached techniques' parameters, so they must go before the
    // members are coloured again.
    m_TeamColourTechniques.clear();
    for (Estate* pEstate : m_Estates)
        for (GameEntity* pEntity : pEstate->GetMembers())
            ApplyTeamShaderSet(pEntity, this);
}

namespace
{
// The name of the engine technique that overlays a colour on the diffuse pass.
constexpr const char* TEAM_COLOUR_TECHNIQUE = "InitialPass_Diff_Color_Overlay";
// A gloss of exactly 0 gives the shader a power of zero; the smallest step above it looks the same.
constexpr float SMALLEST_GLOSS = 0.0001f;

// A colour packed as 0xAARRGGBB, the engine's packing.
uint32_t Pack(VColorRef color)
{
    // Red 255, green 128, blue 0, alpha 255 gives 0xFFFF8000. Channel at offset 8 then takes 0x80
    // = 128 and returns 128 / 255, about 0.502.
    return (uint32_t(color.a) << 24) | (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | uint32_t(color.b);
}

// The channel at the bit offset of a packed colour, from 0 to 1.
double Channel(uint32_t iPacked, int iShift)
{
    return static_cast<double>((iPacked >> iShift) & 0xFF) / 255.0;
}
} // namespace

VString Player::MakeTeamColourParameters(const VisSurface_cl& surface, VColorRef color)
{
    const std::array<float, 4>& p = surface.m_MaterialParams;
    const float fGloss = p[1] == 0.0f ? SMALLEST_GLOSS : p[1];
    // Unpacked below with the same offsets as Pack's: 16 red, 8 green, 0 blue. Neither colour's
    // alpha is used; the text has a fixed 1.0 in its place.
    const uint32_t iAmbient = surface.m_iAmbientColor;
    const uint32_t iColor = Pack(color);
    char szText[512];
    std::snprintf(szText, sizeof(szText),
                  "MaterialParams=%.4f,%.4f,%.4f,%.4f; MaterialAmbient=%.4f,%.4f,%.4f,1.0; "
                  "fAlphaTestThreshold=%.3f,0.0,0.0,0.0; vOverlayColor=%.4f,%.4f,%.4f,1.0",
                  p[0], fGloss, p[2], p[3], Channel(iAmbient, 16), Channel(iAmbient, 8), Channel(iAmbient, 0),
                  surface.GetAlphaTestThreshold(), Channel(iColor, 16), Channel(iColor, 8), Channel(iColor, 0));
    return VString(szText);
}

VCompiledTechnique* Player::GetTeamColourTechnique(VisSurface_cl* pSurface)
{
    if (!pSurface)
        return nullptr;
    auto it = m_TeamColourTechniques.find(pSurface);
    if (it != m_TeamColourTechniques.end())
        return it->second;
    const VString sParameters = MakeTeamColourParameters(*pSurface, m_Color);
    VSmartPtr<VCompiledTechnique> spTechnique =
        VisShaders_cl::CreateTechnique(TEAM_COLOUR_TECHNIQUE, sParameters.AsChar(), nullptr, 2, nullptr);
    // The map's reference keeps the technique alive once the local one is gone. A null result is
    // stored too, so a failed creation is not tried again, nor a surface's changed material read,
    // until SetColor empties the cache.
    m_TeamColourTechniques[pSurface] = spTechnique;
    return spTechnique;
}

Team* Player::GetTeamByIndex(uint32_t iIndex) const
{
    return m_Teams.GetByIndex(iIndex);
}

bool Player::IsInTeam(const Team* pTeam) const
{
    return m_Teams.Contains(pTeam);
}

bool Player::AddTeam(Team* pTeam)
{
    if (!pTeam)
        return false;
    if (IsInTeam(pTeam))
        return true;
    // Joining from this side goes through the team, which comes back here to confirm.
    if (!pTeam->AddMember(this))
        return false;
    // The team's call back may have added the link already; appending without this check would
    // list the team twice.
    if (!IsInTeam(pTeam))
        m_Teams.Append(pTeam);
    return true;
}

bool Player::RemoveTeam(Team* pTeam)
{
    // Taken out before the team is told, so a call back from RemoveMember finds nothing to take
    // and ends there. The two smart pointers keep team and player alive while each drops its hold
    // on the other.
    VSmartPtr<Team> keep = m_Teams.Take(pTeam);
    if (!keep)
        return false;
    VSmartPtr<Player> self(this);
    pTeam->RemoveMember(this);
    return true;
}

Estate* Player::GetEstateByIndex(uint32_t iIndex) const
{
    return iIndex < m_Estates.size() ? m_Estates[iIndex] : nullptr;
}

bool Player::OwnsEstate(uint32_t iEstateID) const
{
    // Ownership goes by estate ID, not by object.
    return std::any_of(m_Estates.begin(), m_Estates.end(), [iEstateID](const Estate* e) { return e->GetID() == iEstateID; });
}

void Player::AddEstate(Estate* pEstate)
{
    if (!pEstate || pEstate->GetPlayer() == this || OwnsEstate(pEstate->GetID()))
        return;
    // The first estate acquired becomes primary; later ones leave the choice alone.
    if (m_Estates.empty() || !m_spPrimaryEstate)
        m_spPrimaryEstate = pEstate;
    // Listed before SetPlayer, so that the estate already counts as owned if that call leads back
    // here.
    m_Estates.push_back(pEstate);
    pEstate->SetPlayer(this);
    ApplyTeamColour(false, pEstate);
}

void Player::RemoveEstate(Estate* pEstate)
{
    if (!pEstate || !OwnsEstate(pEstate->GetID()))
        return;
    // The ID matched, but only this very object is removed; another estate with the same ID is
    // left listed.
    auto it = std::find(m_Estates.begin(), m_Estates.end(), pEstate);
    if (it == m_Estates.end())
        return;
    // The list holds no reference and the primary link may be released below, so this keeps the
    // estate alive to the end.
    VSmartPtr<Estate> keep(pEstate);
    // Erased first: SetPlayer(nullptr) leads back into this method, which then finds the estate no
    // longer owned and returns.
    m_Estates.erase(it);
    pEstate->SetPlayer(nullptr);
    // With A (primary), B and C listed, removing A makes B primary; removing C leaves A. The last
    // removal leaves none.
    if (m_spPrimaryEstate.GetPtr() == pEstate)
        m_spPrimaryEstate = m_Estates.empty() ? nullptr : m_Estates.front();
    ApplyTeamColour(true, pEstate);
}

void Player::ApplyTeamColour(bool bRemoving, Estate* pEstate)
{
    // The members' player property follows the owner. Team colours are shader sets on the
    // members' models, which come with the models.
    if (bRemoving)
        return;
    for (GameEntity* entity : pEstate->GetMembers())
        if (Nimbral::PropertyListComponent* properties = entity->GetComponentOfType<Nimbral::PropertyListComponent>())
            properties->SetFloat("m_iPlayerID", static_cast<float>(m_iID));
}

void Player::SetPrimaryEstate(Estate* pEstate)
{
    if (pEstate && !OwnsEstate(pEstate->GetID()))
        return;
    m_spPrimaryEstate = pEstate;
    // Null means "back to the default": while any estate is owned, the oldest one becomes primary.
    if (!m_spPrimaryEstate && !m_Estates.empty())
        m_spPrimaryEstate = m_Estates.front();
}

void Player::GetHostileEstates(std::vector<Estate*>& estates) const
{
    const PlayerManager& players = PlayerManager::sm_singleton;
    for (uint32_t i = 0; i < players.GetCount(); ++i)
    {
        const Player* other = players.GetPlayerByIndex(i);
        // Asked from this player's side, so the neutral player's estates never appear, while the
        // hostile player's do unless this is that player.
        if (other == this || IsAlly(other))
            continue;
        estates.insert(estates.end(), other->m_Estates.begin(), other->m_Estates.end());
    }
}

bool Player::IsAlly(const Player* pOther) const
{
    if (!pOther)
        return false;
    if (pOther == this)
        return true;
    const PlayerManager& players = PlayerManager::sm_singleton;
    // The order decides: the tests for self, neutral and hostile come before the teams, so sharing
    // a team with the hostile player does not make it an ally.
    if (pOther == players.GetNeutralPlayer())
        return true;
    if (pOther == players.GetHostilePlayer())
        return false;
    return m_Teams.AnyOf([pOther](const Team* pTeam) { return pTeam->IsMember(pOther); });
}

void Player::Eliminate()
{
    // The estates lose their entities but stay owned by this player.
    for (size_t i = 0; i < m_Estates.size(); ++i)
        m_Estates[i]->DeleteAllEntities();
    // Set before the event, so whoever hears it already finds IsDead true.
    if (auto* properties = GetComponentOfType<Nimbral::PropertyListComponent>())
        properties->SetFloat("m_bDead", 1.0f);
    // The scenario listens only for as long as the event takes, so it hears each lord's death
    // once; whoever else listens on the framework hears it too.
    VSmartPtr<VisTypedEngineObject_cl> scenario = ScenarioManager::sm_singleton.GetScenario();
    // Without a scenario the event is not sent at all. With one, the smart pointer holds it while
    // the handlers run.
    if (!scenario)
        return;
    Nimbral::EventListeners& events = GameFramework::Instance().GetEventHandler();
    const int lordDied = Nimbral::EventDefinitionManager::Instance().GetEventID("OnLordDied");
    auto* listener = scenario->GetComponentOfType<Nimbral::EventHandlerComponent>();
    events.AddEventListener(listener, lordDied);
    events.DoEvent(lordDied);
    events.RemoveEventListener(listener, lordDied);
}

bool Player::IsDead() const
{
    const auto* properties = GetComponentOfType<Nimbral::PropertyListComponent>();
    // A player without a property list counts as alive.
    return properties && properties->GetFloat("m_bDead") != 0.0f;
}

void Player::UpdateEstates()
{
    // The list may change while estates run their scripts: re-read its length every step.
    for (size_t i = 0; i < m_Estates.size(); ++i)
    {
        // Holds the estate through both calls, even if its scripts make the player give it up.
        VSmartPtr<Estate> estate = m_Estates[i];
        estate->Update();
        estate->UpdateClans();
    }
}

void Player::DeInit()
{
    // An estate or team may hold the last reference to this player; without this one it could be
    // freed in mid-loop.
    VSmartPtr<Player> self(this);
    while (!m_Estates.empty())
    {
        Estate* estate = m_Estates.front();
        estate->SetPlayer(nullptr);
        // SetPlayer takes the estate out of the list through RemoveEstate; make sure it went.
        if (!m_Estates.empty() && m_Estates.front() == estate)
            m_Estates.erase(m_Estates.begin());
    }
    // RemoveEstate may have chosen a new primary on each pass, so this is cleared only after the
    // loop.
    m_spPrimaryEstate = nullptr;
    while (!m_Teams.IsEmpty())
    {
        Team* team = m_Teams.GetFirst();
        // A team that does not know this player as a member never calls back, so its link is
        // dropped by hand; otherwise the loop would not end.
        if (!team->RemoveMember(this) && m_Teams.GetFirst() == team)
            m_Teams.DropFirst();
    }
    m_spCamera = nullptr;
    m_spCameraController = nullptr;
}

// Reading and writing must keep the same field order. Version 1 has the cameras and no lord
// definition, version 2 has both, version 3 only the lord definition. Writing uses version 3.
void Player::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed())
            return;
        if (version < 1 || version > ARCHIVE_VERSION)
        {
            ar.Fail("player record of an unknown version");
            return;
        }
        int32_t id = 0;
        ar >> id >> m_sName >> m_Color;
        m_iID = static_cast<uint32_t>(id);
        m_spPrimaryEstate = ar.ReadObject<Estate>();
        uint16_t estates = 0;
        ar >> estates;
        for (uint16_t i = 0; i < estates && !ar.IsFailed(); ++i)
        {
            Estate* estate = ar.ReadObject<Estate>();
            if (!estate)
            {
                ar.Fail("player with a missing estate");
                return;
            }
            // Appended without AddEstate: the saved order and primary estate stand, and SetPlayer
            // is not called.
            m_Estates.push_back(estate);
        }
        if (!m_Teams.Read(ar, "player with a missing team"))
            return;
        if (version < 3)
        {
            // Older records hold the cameras at this point; they must be read even so, or the
            // fields after them would be read from the wrong place.
            m_spCamera = ar.ReadObject<Nimbral::Camera>();
            m_spCameraController = ar.ReadObject<Nimbral::ScrollingCamController>();
        }
        ar >> m_iAIControlled;
        if (version >= 2)
            ar >> m_sLordDefinition;
        // Where a camera looks is this machine's own; a loaded player gets a fresh one, and
        // becoming the local player hands it the view on screen.
        if (!m_spCamera)
        {
            m_spCamera = new Nimbral::Camera();
            CreateCameraController();
        }
    }
    else
    {
        ar << ARCHIVE_VERSION << static_cast<int32_t>(m_iID) << m_sName << m_Color;
        ar.WriteObject(m_spPrimaryEstate);
        ar << static_cast<uint16_t>(m_Estates.size());
        for (Estate* estate : m_Estates)
            ar.WriteObject(estate);
        m_Teams.Write(ar);
        // The cameras stay out: each machine's view is its own, and a save or a compared state
        // must be the same whoever looked where.
        ar << m_iAIControlled << m_sLordDefinition;
    }
}

void Player::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // A list that came with the record is kept, and with it "m_bDead": a player eliminated before
    // the save stays dead.
    if (!GetComponentOfType<Nimbral::PropertyListComponent>())
        AddPropertyList(this);
}

// Drops what a broken load had linked so far, on this side only: no estate or team is called,
// unlike in DeInit.
void Player::OnDeserializationFailed()
{
    m_Teams.Clear();
    m_Estates.clear();
    m_spPrimaryEstate = nullptr;
    m_spCamera = nullptr;
    m_spCameraController = nullptr;
}

VArchive& operator>>(VArchive& ar, Player*& pPlayer)
{
    pPlayer = ar.ReadObject<Player>();
    return ar;
}
} // namespace TorvaneBase
