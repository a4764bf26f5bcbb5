/*
 * Carries a group order from the issuing machine to every peer, and previews it locally until it
 * runs. Units are held as GUIDs and looked up again at each use, so a unit that disappears in the
 * meantime is skipped. Execute fills the clan and then calls its script, while ShowLocalFeedback
 * only computes markers and places indicators, leaving the order itself unchanged. CanMerge and
 * Merge let two matching orders become one with both unit lists; Merge checks only the type, so
 * CanMerge has to be asked first.
 */
#include "commands/ClanAction.h"

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "commands/ActionFields.h"
#include "entities/TargetIndicatorComponent.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "pathfinding/Formation.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ClanAction, Action, &g_TorvaneModule)

namespace
{
// Differences below this in each coordinate make two order points one.
constexpr float SAME_POINT = 0.0001f;
} // namespace

// The unit list starts empty; the caller adds units with AddActor or AddActorGUID.
ClanAction::ClanAction(const VisVector_cl& vPosition, uint32_t iClanID, uint32_t iEstateID,
                       int64_t iTargetGUID, float fRotation, int32_t iFormationID, int32_t iStanceID,
                       int32_t iCommandID)
    : m_iClanID(iClanID), m_iEstateID(iEstateID), m_vPosition(vPosition), m_iTargetGUID(iTargetGUID),
      m_fRotation(fRotation), m_iFormationID(iFormationID), m_iStanceID(iStanceID), m_iCommandID(iCommandID)
{
}

void ClanAction::AddActor(const Actor* pActor)
{
    // A null actor is ignored, so the caller need not test for one.
    if (pActor)
        m_Actors.push_back(static_cast<int64_t>(pActor->GetUniqueID()));
}

void ClanAction::Execute()
{
    Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(m_iEstateID);
    if (!pEstate)
        return;
    // ID 0 makes a new clan on each execution; any other ID must name a clan the estate has, or
    // the order ends without effect.
    Clan* pClan = m_iClanID != 0 ? pEstate->GetClanByID(m_iClanID) : pEstate->CreateClan(USER_CLAN_SCRIPT);
    if (!pClan)
        return;
    // These two references hold the clan and this command until the function returns, even if a
    // script called on the way drops the last other reference to either.
    VSmartPtr<Clan> keep(pClan);
    VSmartPtr<ClanAction> self(this);
    // Stored before the script call, so the clan's ID is already available from the command when
    // OnAction runs.
    m_iExecutedClanID = pClan->GetID();
    for (int64_t iGUID : m_Actors)
    {
        GameEntity* pEntity = FindGameEntity(iGUID);
        Actor* pActor =
            pEntity && pEntity->IsOfType(Actor::GetClassTypeId()) ? static_cast<Actor*>(pEntity) : nullptr;
        // Units that are gone, are not actors or have no pathfinding agent are left out; the rest
        // of the order still goes ahead.
        if (!pActor || !pActor->GetAgent())
            continue;
        // Add skips a unit already in the clan and takes it out of its former clan first.
        pClan->Add(pActor);
    }
    // Called last, so the script finds the listed units already in the clan.
    pClan->CallDoFunction("OnAction", this);
}

void ClanAction::ShowLocalFeedback()
{
    // The header's OnQueuedFrame override only forwards here, so the base's part must run before
    // any of the early returns below.
    Action::OnQueuedFrame();
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    if (!pLocal || GetIssuer() != pLocal)
        return;
    // 22 to 26 and 28 are previewed; 27 and everything outside that range are not.
    if (!(m_iCommandID >= 22 && m_iCommandID <= 26) && m_iCommandID != COMMAND_IN_PLACE)
        return;

    // A copy, because m_Actors is what Pack sends and Execute uses: the clan's present members
    // join the preview but must not join the order. The member loop ends at the first index for
    // which Get returns null.
    std::vector<int64_t> guids = m_Actors;
    if (m_iClanID != 0)
        if (Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(m_iEstateID))
            if (Clan* pClan = pEstate->GetClanByID(m_iClanID))
                for (int32_t i = 0; Actor* pActor = pClan->Get(i); ++i)
                    guids.push_back(static_cast<int64_t>(pActor->GetUniqueID()));

    FormationDefinition_s definition;
    // The definition is looked up by the low 16 bits alone: an ID of 0x10002 finds formation 2.
    const uint16_t iFormation = static_cast<uint16_t>(m_iFormationID & 0xFFFF);
    PathFindingManager::sm_singleton.GetFormationDefinition(iFormation, definition);
    // The preview is this machine's alone: its layout must not draw from the gameplay generator.
    definition.m_fJitterMin = 0.0f;
    definition.m_fJitterMax = 0.0f;
    VSmartPtr<Formation> spFormation(new Formation());
    spFormation->Setup(static_cast<uint32_t>(guids.size()), definition);

    auto actorOf = [](int64_t iGUID) -> Actor*
    {
        GameEntity* pEntity = FindGameEntity(iGUID);
        return pEntity && pEntity->IsOfType(Actor::GetClassTypeId()) ? static_cast<Actor*>(pEntity) : nullptr;
    };
    // The markers are laid out around the order's point, except for the in-place command, which
    // uses the mean of the units found. Units at (0, 0, 0) and (4, 2, 0) give the anchor (2, 1,
    // 0). If none is found, the order's point stays and nothing is divided by zero.
    VisVector_cl anchor = m_vPosition;
    if (m_iCommandID == COMMAND_IN_PLACE)
    {
        VisVector_cl sum;
        uint32_t count = 0;
        for (int64_t iGUID : guids)
            if (Actor* pActor = actorOf(iGUID))
            {
                sum += pActor->GetLockstepPosition();
                ++count;
            }
        if (count > 0)
            anchor = VisVector_cl(sum.x / float(count), sum.y / float(count), sum.z / float(count));
    }
    const VisMatrix4x4_cl matrix = Formation::MakePlacement(m_fRotation, anchor);
    // Markers from an earlier preview are dropped only here, so a call that returned above leaves
    // them in place.
    m_Markers.clear();
    for (int64_t iGUID : guids)
    {
        Actor* pActor = actorOf(iGUID);
        if (!pActor || !pActor->GetAgent())
            continue;
        // Slots are chosen unit by unit in list order, so the order of guids can affect who stands
        // where.
        const uint32_t iSlot = spFormation->GetNearestFreeSlot(pActor->GetLockstepPosition(), matrix);
        // The slot is pulled short of what blocks the unit's own agent on the way from the anchor.
        VisVector_cl point = spFormation->GetSlotPosition(iSlot, matrix, pActor->GetAgent()->m_iAgentIndex);
        // For commands 23 and 24, and for formation 1, the slot's position is discarded and each
        // unit's marker goes to the ordered point.
        if (m_iCommandID == COMMAND_TO_POINT_A || m_iCommandID == COMMAND_TO_POINT_B || m_iFormationID == 1)
            point = m_vPosition;
        // The height is taken after the point is final, so it fits both a slot and the order's own
        // point.
        point.z = GameFramework::Instance().GetHeightAtPosition(point);
        // Recorded before the indicator is set up, so GetMarkers lists the unit even if the
        // component cannot be added.
        m_Markers.push_back(Marker_s{iGUID, point});
        // The marker is this machine's alone: the component is not saved, and the marker entity
        // takes no id the peers count.
        VSmartPtr<TargetIndicatorComponent> spIndicator =
            pActor->GetComponentOfType<TargetIndicatorComponent>();
        // An indicator left by an earlier order is reused and moved, so repeated orders do not
        // pile up components on the unit.
        if (!spIndicator)
        {
            spIndicator = new TargetIndicatorComponent();
            if (!pActor->AddComponent(spIndicator))
                continue;
        }
        spIndicator->SetTarget(point);
    }
}

bool ClanAction::Pack(PacketBuffer& buffer) const
{
    // Unpack reads the fields in exactly this order, with no tags to detect a mismatch; a change
    // here must be made there too.
    return ActionFields::PackRecord(*this, TYPE_ID, buffer, m_iClanID, m_iEstateID, m_vPosition, m_Actors,
                                    m_iTargetGUID, m_iFormationID, m_iStanceID, m_fRotation, m_iCommandID);
}

bool ClanAction::Unpack(PacketBuffer& buffer)
{
    uint32_t iClanID = 0, iEstateID = 0;
    VisVector_cl position;
    std::vector<int64_t> actors;
    // The record is read in three steps so that a bad unit list gets its own warning.
    if (!Action::Unpack(buffer) || !ActionFields::UnpackFields(buffer, iClanID, iEstateID, position))
        return false;
    // The peer's count is believed only as far as the bytes that follow can hold it.
    if (!ActionFields::UnpackField(buffer, actors))
    {
        Vision::Error.Warning("ClanAction::Unpack : A clan order claims more units than it carries; dropped");
        return false;
    }
    int64_t iTarget = 0;
    int32_t iFormation = 0, iStance = 0, iCommand = 0;
    float fRotation = 0.0f;
    if (!ActionFields::UnpackFields(buffer, iTarget, iFormation, iStance, fRotation, iCommand))
        return false;
    // Members are assigned only once every field has been read, so a record that breaks off leaves
    // this order's own fields untouched.
    m_iClanID = iClanID;
    m_iEstateID = iEstateID;
    m_vPosition = position;
    m_Actors = std::move(actors);
    m_iTargetGUID = iTarget;
    m_iFormationID = iFormation;
    m_iStanceID = iStance;
    m_fRotation = fRotation;
    m_iCommandID = iCommand;
    return true;
}

void ClanAction::Serialize(VArchive& ar)
{
    Action::Serialize(ar);
    // The archive puts the units before the position and keeps no stance.
    ActionFields::SerializeFields(ar, ARCHIVE_VERSION, ActionFields::Versions_e::ANY_ABOVE_ZERO, m_iClanID,
                                  m_iEstateID, m_Actors, m_vPosition, m_iTargetGUID, m_iFormationID,
                                  m_fRotation, m_iCommandID);
}

VString ClanAction::Describe() const
{
    return VString::Printf("Clan action at (%f, %f)", m_vPosition.x, m_vPosition.y);
}

// Formation, stance and rotation are not compared: orders that differ only in these can merge, and
// Merge keeps this order's values.
bool ClanAction::CanMerge(const Action* pOther) const
{
    if (!pOther || !pOther->IsOfType(ClanAction::GetClassTypeId()))
        return false;
    const auto* other = static_cast<const ClanAction*>(pOther);
    // Each axis is compared by itself: x values of 10.0 and 10.00005 count as the same, 10.0 and
    // 10.001 do not.
    return std::fabs(other->m_vPosition.x - m_vPosition.x) < SAME_POINT &&
           std::fabs(other->m_vPosition.y - m_vPosition.y) < SAME_POINT &&
           std::fabs(other->m_vPosition.z - m_vPosition.z) < SAME_POINT && other->m_iClanID == m_iClanID &&
           other->m_iEstateID == m_iEstateID && other->GetExecuteTick() == GetExecuteTick() &&
           other->m_iTargetGUID == m_iTargetGUID && other->m_iCommandID == m_iCommandID;
}

void ClanAction::Merge(Action* pOther)
{
    if (!pOther || !pOther->IsOfType(ClanAction::GetClassTypeId()))
        return;
    const auto* other = static_cast<const ClanAction*>(pOther);
    // The other order's units come first. Its [1, 2] with this order's [2, 3] gives [1, 2, 3], but
    // with [3, 1] it gives [1, 2, 3, 1]. The list order is part of what Execute works through, so
    // sorting it here would change the order in which units join.
    std::vector<int64_t> merged = other->m_Actors;
    merged.insert(merged.end(), m_Actors.begin(), m_Actors.end());
    // Only neighbours are folded: a unit named twice apart stays twice, as every peer has it.
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    m_Actors = std::move(merged);
}
} // namespace TorvaneBase
