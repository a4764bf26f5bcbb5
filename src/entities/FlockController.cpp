/*
 * Steers the member entities once per frame and keeps their flock-steering counts in balance. The
 * frame-start callback, registered in BaseInit and dropped in DeInit, calls Update, which gathers
 * positions and headings, computes a steering vector per member and only then moves them.
 * AddMember and RemoveMember change an entity's count by one, and ReleaseMembers gives back what
 * is left. Members read from an archive are counted later, in OnDeserializationCallback, with
 * m_bMembersRead marking the time between.
 */
#include "entities/FlockController.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FlockController, GameEntity, &g_TorvaneModule)

FlockController::FlockController() = default;

FlockController::~FlockController()
{
    // Covers a controller destroyed without DeInit; after DeInit the flag is off and the member
    // list empty, so nothing is undone twice.
    if (m_bOnFrameStart)
        Vision::Callbacks.OnFrameStart.DeregisterCallback(this);
    ReleaseMembers();
}

bool FlockController::BaseInit()
{
    const bool bResult = GameEntity::BaseInit();
    if (!m_bOnFrameStart)
    {
        Vision::Callbacks.OnFrameStart.RegisterCallback(this);
        m_bOnFrameStart = true;
    }
    return bResult;
}

void FlockController::DeInit()
{
    if (m_bOnFrameStart)
    {
        Vision::Callbacks.OnFrameStart.DeregisterCallback(this);
        m_bOnFrameStart = false;
    }
    ReleaseMembers();
    GameEntity::DeInit();
}

void FlockController::ReleaseMembers()
{
    // Members just read from a record have not had their +1 yet, so they must not get the -1
    // either. The flag is reset only after the loop has used it.
    for (VSmartPtr<GameEntity>& spMember : m_Members)
        if (spMember && !m_bMembersRead)
            spMember->AddFlockSteering(-1);
    m_bMembersRead = false;
    m_Members.clear();
}

void FlockController::OnDeserializationCallback(const VSerializationContext& context)
{
    GameEntity::OnDeserializationCallback(context);
    if (!m_bMembersRead)
        return;
    m_bMembersRead = false;
    for (VSmartPtr<GameEntity>& spMember : m_Members)
        if (spMember)
            spMember->AddFlockSteering(+1);
}

void FlockController::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    GameEntity::OnHandleCallback(pData);
    if (pData && pData->m_pSender == &Vision::Callbacks.OnFrameStart)
        Update(Vision::Timer.GetTimeDifference());
}

void FlockController::AddMember(GameEntity* pEntity)
{
    if (!pEntity)
        return;
    m_Members.emplace_back(pEntity);
    pEntity->AddFlockSteering(+1);
}

void FlockController::RemoveMember(GameEntity* pEntity)
{
    auto it = std::find_if(m_Members.begin(), m_Members.end(),
                           [pEntity](const VSmartPtr<GameEntity>& spMember) { return spMember.GetPtr() == pEntity; });
    if (it == m_Members.end())
        return;
    // Holds a reference across the erase, which could otherwise drop the last one and destroy the
    // entity before its count is lowered.
    VSmartPtr<GameEntity> keep = *it;
    m_Members.erase(it);
    if (keep)
        keep->AddFlockSteering(-1);
}

void FlockController::SetTarget(const VisVector_cl& vTarget)
{
    m_vTarget = vTarget;
    m_bHasTarget = true;
}

void FlockController::SetInfluences(float fAlignment, float fSeparation, float fCohesion, float fTarget)
{
    m_fAlignmentWeight = fAlignment;
    m_fSeparationWeight = fSeparation;
    m_fCohesionWeight = fCohesion;
    m_fTargetWeight = fTarget;
}

void FlockController::SetSpeed(float fMinimum, float fMaximum, float fThird)
{
    m_fMinSpeed = fMinimum;
    m_fMaxSpeed = fMaximum;
    m_fThirdSpeed = fThird;
}

void FlockController::SetTurnSpeed(float fRate)
{
    m_fTurnRate = fRate;
}

VisVector_cl FlockController::GetHeading(const VisObject3D_cl& object)
{
    const VisMatrix4x4_cl& m = object.GetRotationMatrix();
    return {m.At(0, 0), m.At(1, 0), m.At(2, 0)};
}

VisVector_cl FlockController::GetBackAxis(const VisObject3D_cl& object)
{
    const VisMatrix4x4_cl& m = object.GetRotationMatrix();
    return {m.At(0, 1), m.At(1, 1), m.At(2, 1)};
}

void FlockController::Update(float fTimeDelta)
{
    if (m_Members.empty())
    {
        if (!GameFramework::Instance().IsReducedMode())
            CallScriptFunction("InitFlock");
        // The script may have called AddMember by now; a flock left empty asks again next frame.
        if (m_Members.empty())
            return;
    }
    // Every member steers from where the others stood at the frame's start.
    GatherMembers();
    m_Steering.clear();
    for (size_t i = 0; i < m_Members.size(); ++i)
        m_Steering.push_back(m_Members[i] ? ComputeSteering(i) : VisVector_cl());
    for (size_t i = 0; i < m_Members.size() && i < m_Steering.size(); ++i)
    {
        GameEntity* pMember = m_Members[i];
        if (!pMember)
            continue;
        const VisVector_cl& vSteering = m_Steering[i];
        VisVector_cl vNew = vSteering;
        vNew.Normalize();
        const VisVector_cl vHeading = GetHeading(*pMember);
        const VisVector_cl vBack = GetBackAxis(*pMember);
        const VisVector_cl vDirection = vHeading * (1.0f - m_fTurnRate) + vNew * m_fTurnRate;
        // With the default limits a steering length of 800 gives 240, 400 gives 120 raised to 200,
        // and 2000 gives 600 cut to 300. The maximum is applied last and wins if the limits cross.
        float fSpeed = vSteering.GetLength() * STEERING_TO_SPEED;
        fSpeed = std::max(fSpeed, m_fMinSpeed);
        fSpeed = std::min(fSpeed, m_fMaxSpeed);
        // Uses the axis read before SetDirection, so the member flies the way it faced before this
        // frame's turn. At speed 240 a frame of 0.02 s moves it 4.8 units.
        pMember->SetPosition(pMember->GetPosition() - vBack * (fTimeDelta * fSpeed));
        pMember->SetDirection(vDirection);
    }
}

void FlockController::GatherMembers()
{
    m_Gathered.clear();
    m_vCentre = VisVector_cl();
    for (const VSmartPtr<GameEntity>& spMember : m_Members)
    {
        Gathered_s gathered;
        if (spMember)
        {
            gathered.m_vPosition = spMember->GetPosition();
            gathered.m_vLockstep = spMember->GetLockstepPosition();
            gathered.m_bShownAtLockstep = gathered.m_vLockstep == gathered.m_vPosition;
            const VisVector_cl vHeading = GetHeading(*spMember);
            gathered.m_vAlign = VisVector_cl(vHeading.x, vHeading.y, 0.0f);
            gathered.m_vAlign.Normalize();
            m_vCentre += gathered.m_vPosition;
        }
        m_Gathered.push_back(gathered);
    }
    if (!m_Members.empty())
        m_vCentre *= 1.0f / static_cast<float>(m_Members.size());
}

// Gathers the whole flock again on each call, so the result reflects current positions; Update
// goes by index instead and gathers once. An entity outside the flock gets a zero vector.
VisVector_cl FlockController::ComputeSteering(const GameEntity& member)
{
    GatherMembers();
    for (size_t i = 0; i < m_Members.size(); ++i)
        if (m_Members[i].GetPtr() == &member)
            return ComputeSteering(i);
    return VisVector_cl();
}

// Needs a GatherMembers for the present member list, since it indexes m_Gathered and m_Members
// together.
VisVector_cl FlockController::ComputeSteering(size_t iMember)
{
    const float fCount = static_cast<float>(m_Members.size());
    const Gathered_s& self = m_Gathered[iMember];
    const VisVector_cl vPosition = self.m_vPosition;
    // Divided by the whole member count, this member included: a weight of 600 in a flock of 3
    // gives 200 per neighbour.
    const float fAlignment = m_fAlignmentWeight / fCount;
    const float fSeparation = m_fSeparationWeight / fCount;
    VisVector_cl vAlignment, vSeparation;
    for (size_t i = 0; i < m_Gathered.size(); ++i)
    {
        if (i == iMember || !m_Members[i])
            continue;
        const Gathered_s& other = m_Gathered[i];
        const VisVector_cl vApart = other.m_vLockstep - self.m_vLockstep;
        const float fDistanceSquared = vApart.GetLengthSquared();
        if (fDistanceSquared > NEIGHBOUR_DISTANCE * NEIGHBOUR_DISTANCE)
            continue;
        const float fDistance = std::sqrt(fDistanceSquared);
        vAlignment += other.m_vAlign * fAlignment;
        VisVector_cl vAway = vPosition - other.m_vPosition;
        // Shown where they stand in the simulation (the common case), the two are apart by the
        // distance already taken: the same length, without a second root.
        if (self.m_bShownAtLockstep && other.m_bShownAtLockstep && fDistance > 0.0f)
            vAway *= 1.0f / fDistance;
        else
            vAway.Normalize();
        // The push weakens with distance: the default weight in a flock of 4 gives a share of
        // 100000, so a neighbour at 500 pushes with about 200 and one at 100 with about 1000.
        vSeparation += vAway * (1.0f / (fDistance + SEPARATION_EPSILON)) * fSeparation;
    }
    VisVector_cl vCohesion = m_vCentre - vPosition;
    // Only the direction to the centre counts, not how far away it is.
    vCohesion.Normalize();
    vCohesion *= m_fCohesionWeight;

    VisVector_cl vSum = vAlignment + vSeparation + vCohesion;
    if (m_bHasTarget)
    {
        VisVector_cl vToTarget(m_vTarget.x - vPosition.x, m_vTarget.y - vPosition.y, 0.0f);
        // One member getting there ends the target for the whole flock: this member still feels
        // the pull now, those computed after it no longer do.
        if (vToTarget.x * vToTarget.x + vToTarget.y * vToTarget.y < TARGET_REACHED_SQUARED)
            m_bHasTarget = false;
        vToTarget.Normalize();
        vSum += vToTarget * m_fTargetWeight;
    }
    // A sum of (1, 0, 0) becomes (0, 1, 0). With the local x axis turned there, the local y axis
    // points along -x, and flying against it carries the member toward +x.
    return {-vSum.y, vSum.x, vSum.z};
}

void FlockController::Serialize(VArchive& ar)
{
    GameEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        if (ar.IsComparing())
        {
            // What follows the frames drawn stays out of the compared state (see the header).
            ar.WriteValues(m_vTarget.x, m_vTarget.y, m_vTarget.z);
        }
        else
        {
            ar << static_cast<int32_t>(m_Members.size());
            for (const VSmartPtr<GameEntity>& spMember : m_Members)
                ar.WriteObject(spMember.GetPtr());
            ar.WriteValues(m_bHasTarget, m_vTarget.x, m_vTarget.y, m_vTarget.z);
        }
        ar.WriteValues(m_fMinSpeed, m_fMaxSpeed, m_fThirdSpeed, m_fAlignmentWeight, m_fSeparationWeight,
                       m_fCohesionWeight, m_fTargetWeight, m_fTurnRate);
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion != ARCHIVE_VERSION)
        return;
    // A signed count on the wire; a negative one reads as beyond any record. Each reference
    // takes at least its one-byte tag.
    const uint32_t iCount = ar.ReadCount(1);
    if (ar.IsFailed())
        return;
    // Comes after the version and count checks, so a record rejected by them leaves the current
    // members in place.
    ReleaseMembers();
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
        m_Members.emplace_back(ar.ReadObject<GameEntity>());
    // Must follow ReleaseMembers, which clears the flag.
    m_bMembersRead = true;
    ar >> m_bHasTarget >> m_vTarget.x >> m_vTarget.y >> m_vTarget.z;
    ar >> m_fMinSpeed >> m_fMaxSpeed >> m_fThirdSpeed >> m_fAlignmentWeight >> m_fSeparationWeight >>
        m_fCohesionWeight >> m_fTargetWeight >> m_fTurnRate;
}
} // namespace TorvaneBase
