/*
 * Walks a group of units as one body by pairing a leading path with a placement matrix and one
 * path per member. Setup creates the members and their chores; from then on Update runs a small
 * state machine that moves the leading path, lets the matrix follow it and has MemberPass step the
 * member paths towards slots seen through that matrix. GeneratePath gives a member its route,
 * straight if the line is clear and searched otherwise. Members are addressed by index, so a
 * removed one leaves an empty entry that the movement loops skip. Setup must come before the first
 * Update, since an order without members ends at once.
 */
#include "pathfinding/FormationMovementOrder.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/FormationMovementChore.h"
#include "entities/MathUtils.h"
#include "entities/TargetIndicatorComponent.h"
#include "framework/Constants.h"
#include "framework/LibraryStartup.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
// Typed as a plain engine object, as the formation is (see there).
V_IMPLEMENT_DYNCREATE(FormationMovementOrder, VTypedObject, &g_TorvaneModule)

namespace
{
// Speeds are scaled by this period, so a slower update tick covers the same ground in fewer,
// longer steps. A frequency that is not found counts as period 1.
float UpdatePeriod()
{
    const Nimbral::SimulationFrequency* frequency =
        Nimbral::SimulationManager::Instance().GetSimulationFrequency("GameUpdateTick");
    return float(frequency ? frequency->GetPeriod() : 1);
}

float Distance(const VisVector_cl& a, const VisVector_cl& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Agent index 0 stands in for a missing actor as well as for an actor without an agent.
int32_t AgentOf(const Actor* pActor)
{
    return pActor && pActor->GetAgent() ? pActor->GetAgent()->m_iAgentIndex : 0;
}
} // namespace

FormationMovementOrder::FormationMovementOrder()
    : m_spLeadingPath(new Path(0)), m_spOwnFormation(new Formation())
{
}

FormationMovementOrder::FormationMovementOrder(const VisVector_cl& vDestination, uint32_t iOwnerPlayerID,
                                               float fYaw, const VisVector_cl& vStartCentre,
                                               Formation* pSharedFormation)
    : m_spLeadingPath(new Path(iOwnerPlayerID)), m_fYaw(fYaw), m_vDestination(vDestination),
      m_iOwnerPlayerID(iOwnerPlayerID), m_spOwnFormation(new Formation()),
      m_spSharedFormation(pSharedFormation)
{
    // Only the translation is set here; the first update replaces the whole matrix before any slot
    // is looked up.
    m_Placement.SetTranslation(vStartCentre);
}

FormationMovementOrder::~FormationMovementOrder() = default;

void FormationMovementOrder::InitProfiling()
{
    Vision::Profiling.RegisterGroup("FormationMovementOrder",
                                    {"Advance (All)", "Initial Path Create / CanNavigate",
                                     "Form Up Path Create", "Moving Path Create",
                                     "Update Path Create and Advance"});
}

void FormationMovementOrder::SetSpeedFromGait(float fGaitSpeed)
{
    // With a period of 1 a gait speed of 4 gives 4 * 100 / 40 = 10 units per update, with a period
    // of 2 it gives 20. MemberPass repeats this conversion for members walking at their own speed,
    // so the two must change together.
    m_fSpeed = fGaitSpeed * 100.0f / 40.0f * UpdatePeriod();
}

void FormationMovementOrder::Setup(const FormationDefinition_s& definition, const std::vector<Actor*>& actors)
{
    // One slot per list entry, null entries included, so there are at least as many slots as units
    // to place.
    m_spOwnFormation->Setup(static_cast<uint32_t>(actors.size()), definition);
    // Holds a reference while the chores are handed a pointer to this order, so it cannot be
    // destroyed before the function is done.
    VSmartPtr<FormationMovementOrder> self(this);
    for (Actor* actor : actors)
    {
        Member_s member;
        member.m_spActor = actor;
        member.m_spPath = new Path(m_iOwnerPlayerID);
        m_Members.push_back(member);
    }
    m_iLiveMembers = static_cast<uint32_t>(actors.size());
    m_iCountCopy = m_iLiveMembers;
    // Each chore is given its member's index, which is why m_Members must not be reordered or
    // shortened afterwards.
    for (uint32_t i = 0; i < actors.size(); ++i)
        if (actors[i] && actors[i]->GetChoreStack())
            actors[i]->GetChoreStack()->Push(new FormationMovementChore(this, i), Chore::PHASE_KEEP,
                                             Chore::FLAG_INHERIT);
    // A speed set before Setup wins; otherwise the first unit's current gait sets the pace for the
    // whole group.
    if (m_fSpeed == 0.0f && !actors.empty() && actors[0])
        SetSpeedFromGait(actors[0]->GetGaitSpeed(actors[0]->GetGait()));
}

Path* FormationMovementOrder::GetMemberPath(uint32_t iMember) const
{
    return iMember < m_Members.size() ? m_Members[iMember].m_spPath.GetPtr() : nullptr;
}

bool FormationMovementOrder::RemoveMember(Actor* pActor, bool bKeepSlot)
{
    for (Member_s& member : m_Members)
        if (pActor && member.m_spActor.GetPtr() == pActor)
        {
            // The slot has to be freed before the entry is reset, because the reset clears m_iSlot
            // to 0. With bKeepSlot the place stays taken and nobody else is given it.
            if (!bKeepSlot)
                m_spOwnFormation->FreeSlot(member.m_iSlot);
            // The entry is blanked instead of erased, so the indices of the members behind it stay
            // valid.
            member = Member_s{};
            member.m_spPath = nullptr;
            if (m_iLiveMembers > 0)
                --m_iLiveMembers;
            return true;
        }
    return false;
}

// Picks the member nearest the mean position of the group. For members at x = 0, 100 and 260 the
// mean is 120 and the squared distances are 14400, 400 and 19600, so the second one is chosen.
Actor* FormationMovementOrder::GetCentralMember() const
{
    if (m_iLiveMembers == 0)
        return nullptr;
    VisVector_cl sum;
    for (const Member_s& member : m_Members)
        if (member.m_spActor)
            sum += member.m_spActor->GetLockstepPosition();
    const float n = float(m_iLiveMembers);
    const VisVector_cl centre(sum.x / n, sum.y / n, sum.z / n);
    Actor* best = nullptr;
    float fBest = 0.0f;
    for (const Member_s& member : m_Members)
    {
        if (!member.m_spActor)
            continue;
        const VisVector_cl p = member.m_spActor->GetLockstepPosition();
        const float d2 = (p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                         (p.z - centre.z) * (p.z - centre.z);
        // The strict comparison keeps the earlier member on a tie, so the result depends on
        // nothing but member order and positions.
        if (!best || d2 < fBest)
        {
            best = member.m_spActor;
            fBest = d2;
        }
    }
    return best;
}

// Members choose one after another, each from what the earlier ones left, so member order decides
// who gets a contested slot. m_Placement must already be where the grid is meant to be matched
// against the units.
void FormationMovementOrder::AssignSlots()
{
    for (Member_s& member : m_Members)
        if (member.m_spActor)
            member.m_iSlot =
                m_spOwnFormation->GetNearestFreeSlot(member.m_spActor->GetLockstepPosition(), m_Placement);
}

void FormationMovementOrder::UpdateMatrixFromPath()
{
    const VisVector_cl direction = m_spLeadingPath->GetHeading();
    // Turns the heading into degrees and adds a quarter turn: a heading of (1, 0) gives a yaw of
    // about 90, and (0, 1) about 180.
    const float yaw = FastAtan2(direction.y, direction.x) * 360.0f / (2.0f * Math::PI) + 90.0f;
    VisVector_cl position;
    m_spLeadingPath->GetPosition(position);
    // A height of FLT_MAX is no usable position, so the terrain height under the point takes its
    // place before it reaches the matrix.
    if (position.z == FLT_MAX)
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
    m_Placement = Formation::MakePlacement(yaw, position);
}

VisVector_cl FormationMovementOrder::SlotPosition(const Member_s& member, const VisMatrix4x4_cl& matrix) const
{
    return m_spOwnFormation->GetSlotPosition(member.m_iSlot, matrix, AgentOf(member.m_spActor));
}

// The leading path and the matrix move together here; advancing the path alone would leave members
// heading for slots of the old placement.
void FormationMovementOrder::Advance(float fDistance)
{
    m_spLeadingPath->Advance(fDistance);
    UpdateMatrixFromPath();
}

bool FormationMovementOrder::Update()
{
    if (m_Members.empty())
        return false;
    // A suspended order stays active, but neither the leading path nor the members move.
    if (m_bSuspended)
        return true;
    // Keeps the order alive to the end of the update even if a call made below drops the last
    // other reference to it.
    VSmartPtr<FormationMovementOrder> self(this);
    m_iCountCopy = m_iLiveMembers;
    switch (m_iState)
    {
    case STATE_NEW:
    {
        Actor* leader = GetCentralMember();
        if (!leader)
            return false;
        const VisVector_cl leaderPosition = leader->GetLockstepPosition();
        // Only x and y are compared, and exactly, so a leader already on the destination forms up
        // on the spot without a leading path.
        if (m_bInPlace || (leaderPosition.x == m_vDestination.x && leaderPosition.y == m_vDestination.y))
        {
            VisVector_cl sum;
            for (const Member_s& member : m_Members)
                if (member.m_spActor)
                    sum += member.m_spActor->GetLockstepPosition();
            const float n = float(m_iLiveMembers);
            // The group gathers round its own mean position, which replaces the ordered
            // destination and so moves the units as little as possible.
            m_vDestination = VisVector_cl(sum.x / n, sum.y / n, sum.z / n);
            m_Placement = Formation::MakePlacement(m_fYaw, m_vDestination);
            // From here on the shared formation is also the own one, so AssignSlots draws from the
            // same pool as the other groups holding it.
            if (m_spSharedFormation)
                m_spOwnFormation = m_spSharedFormation;
            AssignSlots();
        }
        else
        {
            if (!leader->CanNavigateTo(m_vDestination.x, m_vDestination.y, true))
                return false;
            m_spLeadingPath->Generate(AgentOf(leader), leaderPosition, m_vDestination,
                                      leader->GetTunnelConnection(), leader->IsIgnoringPathObstacles(), true);
            const float length = m_spLeadingPath->GetLength();
            // Written as a negation so that a NaN length is refused along with 0.
            if (!(length > 0.0f))
                return false;
            // Slots are handed out with the grid still at the start of the path, near where the
            // units stand. The advance below then moves the grid but not the assignment.
            UpdateMatrixFromPath();
            AssignSlots();
            // Lengths and their form-up distances: 800 gives 800, the whole path; 3000 gives 600,
            // raised to 1000; 10000 gives 2000; 20000 gives 4000, cut to 2500.
            float formUp = length;
            if (length >= FORM_UP_MIN)
                formUp = std::min(std::max(length / 5.0f, FORM_UP_MIN), FORM_UP_MAX);
            // If the form-up point would fall inside a tunnel, the grid stays at the start of the
            // path and the speed factors are left alone.
            if (!m_spLeadingPath->IsInTunnelAt(formUp))
            {
                Advance(formUp);
                std::vector<float> distances(m_Members.size(), 0.0f);
                // Negative means that no distance has been measured yet.
                float smallest = -1.0f;
                for (size_t i = 0; i < m_Members.size(); ++i)
                    if (m_Members[i].m_spActor)
                    {
                        distances[i] = Distance(m_Members[i].m_spActor->GetLockstepPosition(),
                                                SlotPosition(m_Members[i], m_Placement));
                        if (smallest < 0.0f || distances[i] < smallest)
                            smallest = distances[i];
                    }
                // Each factor is the member's distance relative to the shortest one, so that all
                // arrive at about the same time. Distances of 200, 300 and 900 give 1, 1.5 and
                // 4.5, the last capped at 2.
                for (size_t i = 0; i < m_Members.size(); ++i)
                {
                    if (!m_Members[i].m_spActor)
                        continue;
                    // A member already on its slot makes the smallest distance 0: then nobody
                    // needs to hurry and every factor stays 1.
                    const float factor = smallest > 0.0f ? distances[i] / smallest : 1.0f;
                    m_Members[i].m_fSpeedFactor = factor >= SPEED_FACTOR_CAP ? SPEED_FACTOR_CAP : factor;
                }
            }
        }
        for (uint32_t i = 0; i < m_Members.size(); ++i)
            if (m_Members[i].m_spActor)
                GeneratePath(SlotPosition(m_Members[i], m_Placement), -1, i);
        // A short path is used up by the form-up itself, so the next update can go on to the final
        // form-up. The length test keeps a leading path that was never generated, as in the
        // in-place case, from counting as finished.
        if (m_spLeadingPath->IsFinished() && m_spLeadingPath->GetLength() > 0.0f)
            m_iState = STATE_ADVANCING;
        else if (m_bKeepSlots)
        {
            // Members that keep their slots do not wait for each other; the leading path sets off
            // at once.
            Advance(m_fSpeed);
            m_iState = STATE_ADVANCING;
        }
        else
            m_iState = STATE_MOVING_TO_SLOTS;
        break;
    }
    case STATE_MOVING_TO_SLOTS:
    {
        bool bMoving = false;
        for (Member_s& member : m_Members)
        {
            if (!member.m_spActor)
                continue;
            // An interrupted member counts as still moving, so the group waits for it.
            if (member.m_bInterrupted || !member.m_spPath || !member.m_spPath->IsFinished())
                bMoving = true;
            else
                member.m_fSpeedFactor = 1.0f;
        }
        if (!bMoving)
        {
            // This state is used for both form-ups. With the leading path at its end, or none
            // generated, this was the last one and the order is done; otherwise the march begins.
            if (m_spLeadingPath->IsFinished() || !(m_spLeadingPath->GetLength() > 0.0f))
                return false;
            Advance(m_fSpeed);
            m_iState = STATE_ADVANCING;
        }
        break;
    }
    case STATE_ADVANCING:
    default:
    {
        Advance(m_fSpeed);
        Actor* central = GetCentralMember();
        // While the central member has a ground entity the final form-up is not started and the
        // state stays as it is.
        if (m_spLeadingPath->IsFinished() && central && !central->GetGroundEntity())
        {
            FormUpAtDestination();
            m_iState = STATE_MOVING_TO_SLOTS;
        }
        break;
    }
    }
    // Runs after the state step, so paths generated above are already walked in this same update
    // and keep the order active.
    const bool bActive = MemberPass();
    if (PathFindingManager::sm_singleton.GetDebug())
        m_spLeadingPath->GetEnginePath().DebugRender(VColorRef(255, 0, 255, 255), 2.0f);
    return bActive;
}

void FormationMovementOrder::FormUpAtDestination()
{
    // Uses the ordered yaw and destination, not m_Placement, whose rotation follows the last
    // heading of the leading path.
    const VisMatrix4x4_cl matrix = Formation::MakePlacement(m_fYaw, m_vDestination);
    for (uint32_t i = 0; i < m_Members.size(); ++i)
    {
        Member_s& member = m_Members[i];
        if (!member.m_spActor)
            continue;
        VisVector_cl point;
        if (m_bKeepSlots || !m_spSharedFormation)
            point = SlotPosition(member, matrix);
        else
        {
            // The shared slot is not stored in the member: m_iSlot goes on naming the slot in the
            // own formation.
            const uint32_t slot =
                m_spSharedFormation->GetNearestFreeSlot(member.m_spActor->GetLockstepPosition(), matrix);
            point = m_spSharedFormation->GetSlotPosition(slot, matrix, AgentOf(member.m_spActor));
            // A unit that shows where it was ordered to shows where it will stand. The marker is
            // this machine's alone and changes nothing the peers compare.
            if (TargetIndicatorComponent* pIndicator =
                    member.m_spActor->GetComponentOfType<TargetIndicatorComponent>())
                pIndicator->SetTarget(
                    VisVector_cl(point.x, point.y, TerrainManager::sm_singleton.GetHeightAtPosition(point)));
        }
        GeneratePath(point, -1, i);
    }
}

// Steps every walking member and answers whether the order still has work: true if a member is
// interrupted or was advanced, false once the leading path and all member paths are finished.
bool FormationMovementOrder::MemberPass()
{
    bool bActive = false;
    const bool bLeadFinished = m_spLeadingPath->IsFinished();
    for (uint32_t i = 0; i < m_Members.size(); ++i)
    {
        Member_s& member = m_Members[i];
        if (!member.m_spActor)
            continue;
        if (member.m_bInterrupted)
        {
            bActive = true;
            continue;
        }
        if (!member.m_spPath)
            continue;
        // A member that has used up its path gets a new one to where its slot is now, and so
        // follows the grid in legs for as long as the leading path runs.
        if (member.m_spPath->IsFinished() || !(member.m_spPath->GetLength() > 0.0f))
        {
            if (bLeadFinished)
                continue;
            const int32_t node = m_spLeadingPath->GetCurrentNode();
            const std::vector<Path::PathNode>& nodes = m_spLeadingPath->GetNodes();
            // Inside a tunnel there is no room for the grid, so members head for the anchor itself
            // and carry the connection id as their node.
            if (node >= 0 && size_t(node) < nodes.size() && nodes[size_t(node)].m_spTunnel)
                GeneratePath(m_Placement.GetTranslation(), nodes[size_t(node)].m_iConnectionId, i);
            else
                GeneratePath(SlotPosition(member, m_Placement), -1, i);
        }
        bActive = true;
        const float speed =
            m_bUseOrderSpeed ? m_fSpeed : member.m_spActor->GetSpeed() * 100.0f / 40.0f * UpdatePeriod();
        // The factor scales either speed: 1.5 on a speed of 10 advances the member by 15 in this
        // update.
        member.m_spPath->Advance(member.m_fSpeedFactor * speed);
    }
    return bActive;
}

void FormationMovementOrder::GeneratePath(const VisVector_cl& vTarget, int32_t iNode, uint32_t iMember)
{
    if (iMember >= m_Members.size())
        return;
    Member_s& member = m_Members[iMember];
    // Target and node are recorded before anything can return, so they describe the latest request
    // even when no path comes of it.
    member.m_vTarget = vTarget;
    member.m_iNode = iNode;
    Actor* actor = member.m_spActor;
    if (!actor)
    {
        Vision::Error.Warning("No actor in FormationMovementOrder::GeneratePath");
        return;
    }
    if (!member.m_spPath)
        member.m_spPath = new Path(m_iOwnerPlayerID);
    const VisVector_cl from = actor->GetLockstepPosition();
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    // With no node given and a clear line on the navigation mesh, a straight path saves the
    // search. Without an agent or a loaded mesh the line cannot be tested, so the search below is
    // used.
    if (iNode == -1 && actor->GetAgent() && finder.IsNavMeshLoaded())
    {
        VisVector_cl hit;
        const int32_t agent = AgentOf(actor);
        if (!finder.TestLineCollision(hit, agent, PathFindingManager::TruncateToInt32(from.x),
                                      PathFindingManager::TruncateToInt32(from.y),
                                      PathFindingManager::TruncateToInt32(vTarget.x),
                                      PathFindingManager::TruncateToInt32(vTarget.y)))
        {
            member.m_spPath->GenerateDirect(from, vTarget, actor->GetTunnelConnection(), -1);
            return;
        }
    }
    member.m_spPath->Generate(AgentOf(actor), from, vTarget, actor->GetTunnelConnection(),
                              actor->IsIgnoringPathObstacles(), true);
}

void FormationMovementOrder::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // Nothing has been assigned at this point, so a failed or too old record leaves the order
        // as it was constructed.
        if (ar.IsFailed() || version < 1)
            return;
        ar >> m_iID >> m_fSpeed;
        m_spLeadingPath = ar.ReadObject<Path>();
        // The leading path and the own formation are used without null checks elsewhere, so a
        // missing one is replaced. The shared formation may be null and is tested where it is
        // used.
        if (!m_spLeadingPath)
            m_spLeadingPath = new Path(0);
        for (float& f : m_Placement.m)
            ar >> f;
        ar >> m_fYaw >> m_vDestination >> m_iState >> m_iOwnerPlayerID >> m_bSuspended;
        m_spOwnFormation = ar.ReadObject<Formation>();
        if (!m_spOwnFormation)
            m_spOwnFormation = new Formation();
        m_spSharedFormation = ar.ReadObject<Formation>();
        const uint32_t count = ar.ReadCount(1);
        // Fresh entries supply the defaults for fields an older record lacks: factor 1 before
        // version 3, node -1 before version 4.
        m_Members.assign(count, Member_s{});
        for (Member_s& member : m_Members)
        {
            // Stops at the first failure instead of running through the rest of the count.
            if (ar.IsFailed())
                break;
            member.m_spActor = ar.ReadObject<Actor>();
            member.m_spPath = ar.ReadObject<Path>();
            ar >> member.m_iSlot >> member.m_bInterrupted;
            if (version >= 3)
                ar >> member.m_fSpeedFactor;
            if (version >= 4)
                ar >> member.m_vTarget >> member.m_iNode;
        }
        ar >> m_iLiveMembers >> m_iCountCopy >> m_bUseOrderSpeed >> m_bInPlace;
        if (version >= 2)
            ar >> m_bKeepSlots;
    }
    else
    {
        // Saving writes the newest layout in full. A new field needs a higher ARCHIVE_VERSION and
        // a version test at the same place in the loading branch, or the values after it are read
        // out of step.
        ar << ARCHIVE_VERSION << m_iID << m_fSpeed;
        ar.WriteObject(m_spLeadingPath.GetPtr());
        for (float f : m_Placement.m)
            ar << f;
        ar << m_fYaw << m_vDestination << m_iState << m_iOwnerPlayerID << m_bSuspended;
        ar.WriteObject(m_spOwnFormation.GetPtr());
        ar.WriteObject(m_spSharedFormation.GetPtr());
        ar.WriteCount(static_cast<uint32_t>(m_Members.size()));
        for (const Member_s& member : m_Members)
        {
            ar.WriteObject(member.m_spActor.GetPtr());
            ar.WriteObject(member.m_spPath.GetPtr());
            ar << member.m_iSlot << member.m_bInterrupted << member.m_fSpeedFactor << member.m_vTarget
               << member.m_iNode;
        }
        ar << m_iLiveMembers << m_iCountCopy << m_bUseOrderSpeed << m_bInPlace << m_bKeepSlots;
    }
}

VisVector_cl ComputeActorCentroid(const std::vector<Actor*>& actors)
{
    VisVector_cl sum;
    uint32_t count = 0;
    // Null entries are neither summed nor counted: units at x = 0 and 100 with a null between them
    // give 50.
    for (const Actor* actor : actors)
        if (actor)
        {
            sum += actor->GetLockstepPosition();
            ++count;
        }
    if (count == 0)
        return VisVector_cl();
    return VisVector_cl(sum.x / float(count), sum.y / float(count), sum.z / float(count));
}
} // namespace TorvaneBase
