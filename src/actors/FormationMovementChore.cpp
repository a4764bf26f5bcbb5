/*
 * Steps one unit along its own path within a shared order, one position per run. The path is not
 * advanced here: Run reads its current position, hands it to the unit's lockstep transform and
 * takes the heading from the difference to the position the previous run stored. Phase 0 lifts the
 * order's suspension and phase 1 does the moving. The order, asked by member index, supplies the
 * path, the leading path and the final yaw; without an order the unit is not moved.
 */
#include "actors/FormationMovementChore.h"

#include "actors/Actor.h"
#include "entities/MathUtils.h"
#include "entities/TargetIndicatorComponent.h"
#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "network/SyncLog.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/FormationMovementOrder.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FormationMovementChore, Chore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::FormationMovementChore::Run(void)";
constexpr const char* SIG_ON_INTERRUPTED =
    "void __thiscall TorvaneBase::FormationMovementChore::OnInterrupted(bool)";
// A tunnel node with this kind bit keeps the unit's heading.
constexpr uint8_t KIND_KEEP_HEADING = 0x20;

// A missing path counts as walked, so a unit without one can still finish. The negated comparison
// also takes in a length of zero or NaN. With length 12, travelled 11.5 gives false and 12 gives
// true; the match is exact.
bool Walked(const Path* pPath)
{
    return !pPath || pPath->GetTravelled() == pPath->GetLength() || !(pPath->GetLength() > 0.0f);
}
} // namespace

FormationMovementChore::FormationMovementChore() : Chore(PHASE_NOT_STARTED)
{
}

FormationMovementChore::FormationMovementChore(FormationMovementOrder* pOrder, uint32_t iMemberIndex)
    : Chore(PHASE_NOT_STARTED), m_spOrder(pOrder), m_iMemberIndex(iMemberIndex)
{
}

FormationMovementChore::~FormationMovementChore() = default;

void FormationMovementChore::Detach()
{
    // The unit is needed to leave the order, so this comes before the order reference is dropped
    // and before DetachBase.
    if (Actor* actor = GetActor())
    {
        actor->FlagToMove(false);
        if (m_spOrder)
            m_spOrder->RemoveMember(actor, false);
    }
    m_spOrder = nullptr;
    DetachBase();
}

void FormationMovementChore::SetActor(Actor* pActor)
{
    Chore::SetActor(pActor);
    if (!pActor)
        return;
    pActor->FlagToMove(true);
    Path* path = m_spOrder ? m_spOrder->GetMemberPath(m_iMemberIndex) : nullptr;
    if (auto* events = pActor->GetComponentOfType<Nimbral::EventHandlerComponent>(); events && path)
        for (const char* name : {"OnEnterTunnel", "OnExitTunnel", "OnTunnelSegmentChanged"})
            events->ListenForEvent(path, Nimbral::EventDefinitionManager::Instance().GetEventID(name));
}

int FormationMovementChore::Run()
{
    GameFramework::CheckSimulationTick(SIG_RUN);
    SetResult(RESULT_RUNNING);
    Actor* actor = GetActor();
    if (!actor || !m_spOrder)
        return GetResult();
    // Keeps this chore alive to the end of the run, even if a call below, such as RemoveMember,
    // drops the other references to it.
    VSmartPtr<FormationMovementChore> self(this);
    if (GetPhase() == 0)
    {
        m_spOrder->SetSuspended(false);
        actor->PlayGaitAnimation();
        SetPhase(PHASE_NEXT);
        return RESULT_RUNNING;
    }
    if (GetPhase() != 1)
        return GetResult();
    if (m_spOrder->IsSuspended())
    {
        Vision::Error.Warning(
            "FormationMovementChore::Run : Order is suspended in Phase 1!  Something has gone "
            "very wrong.  Returning to phase 0.");
        // Phase 0 lifts the suspension, so the next run clears it and the one after that moves the
        // unit again.
        SetPhase(0);
        return RESULT_RUNNING;
    }
    Path* path = m_spOrder->GetMemberPath(m_iMemberIndex);
    if (path && PathFindingManager::sm_singleton.GetDebug())
        path->GetEnginePath().DebugRender(VColorRef(0, 255, 0, 255), 2.0f);
    VisVector_cl position;
    Nimbral::LockstepTransformComponent* lockstep = actor->GetLockstep();
    if (!path || !path->GetPosition(position))
    {
        actor->PlayIdleAnimation();
        position = VisVector_cl();
    }
    else
    {
        actor->PlayGaitAnimation();
        // FLT_MAX in z means the path gives no height; the unit keeps its own, which also keeps
        // the huge value out of the heading calculation.
        if (position.z == FLT_MAX)
            position.z = actor->GetLockstepPosition().z;
        if (SyncLog::IsTraceActive())
            SyncLog::Instance().Log(actor, "FormationMovementChore updating position (%f, %f, %f)",
                                    double(position.x), double(position.y), double(position.z));
        // Always announced, so the unit's cell, quadtree entry and ground follow the move: a
        // silent move leaves them where the unit was, and a loaded game, which places every unit
        // afresh, would then part from the game played straight on.
        if (lockstep)
            lockstep->SetPosition(position, true, true);
        const bool bKeepHeading =
            path->GetCurrentTunnel() && (path->GetCurrentNodeKind() & KIND_KEEP_HEADING);
        // The first moving run has no earlier position to compare with, so the heading is left
        // alone until the second.
        if (!bKeepHeading && m_bHasPreviousPosition)
        {
            VisVector_cl delta = position - m_vPreviousPosition;
            const float length2 = delta.x * delta.x + delta.y * delta.y + delta.z * delta.z;
            // A unit that stood still keeps its heading, and the division below is spared a zero
            // length.
            if (length2 > 0.0f)
            {
                const float length = std::sqrt(length2);
                delta = delta * (1.0f / length);
                // Radians to degrees plus a quarter turn: motion along +x gives about 0 + 90 = 90,
                // along +y about 90 + 90 = 180.
                actor->SetTargetAngle(FastAtan2(delta.y, delta.x) * 360.0f / (2.0f * Math::PI) + 90.0f);
            }
        }
    }
    m_vPreviousPosition = position;
    m_bHasPreviousPosition = true;
    if (!Walked(path))
        return RESULT_RUNNING;
    if (!Walked(m_spOrder->GetLeadingPath()))
        return RESULT_RUNNING;
    // The flag tells the order that the unit arrived; Detach passes false instead. The order
    // reference stays set because the yaw is still read below.
    m_spOrder->RemoveMember(actor, true);
    actor->PlayIdleAnimation();
    // Arrived: the marker of where the unit was to stand goes out of sight (selecting the unit
    // shows it again).
    if (TargetIndicatorComponent* pIndicator = actor->GetComponentOfType<TargetIndicatorComponent>())
        pIndicator->SetMarkerVisible(false);
    // A yaw of FLT_MAX means no final facing is asked for, so the target angle of the last move
    // stands.
    if (m_spOrder->GetYaw() != FLT_MAX)
        actor->SetTargetAngle(m_spOrder->GetYaw());
    SetResult(RESULT_DONE);
    return RESULT_DONE;
}

void FormationMovementChore::OnInterrupted(bool bInterrupted)
{
    GameFramework::CheckSimulationTick(SIG_ON_INTERRUPTED);
    if (!m_spOrder)
        return;
    FormationMovementOrder::Member_s* member = m_spOrder->GetMember(m_iMemberIndex);
    // Repeated calls with the same state stop here, so one interruption does not reset or generate
    // the path twice.
    if (!member || member->m_bInterrupted == bInterrupted)
        return;
    member->m_bInterrupted = bInterrupted;
    if (bInterrupted)
    {
        if (member->m_spPath)
            member->m_spPath->Reset(false);
    }
    else
        m_spOrder->GeneratePath(member->m_vTarget, member->m_iNode, m_iMemberIndex);
}

void FormationMovementChore::Describe(VString& sText) const
{
    sText = VString::Printf("FormationMovementChore(), phase: %d, res: %d", GetPhase(), GetResult());
}

void FormationMovementChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (ar.IsFailed() || version <= 0)
            return;
        m_spOrder = ar.ReadObject<FormationMovementOrder>();
        ar >> m_iMemberIndex >> m_bHasPreviousPosition;
        // The flag decides whether a vector follows in the record, so loading and saving must test
        // it at the same point. Restoring the vector lets the first run after loading work out a
        // heading at once.
        if (m_bHasPreviousPosition)
            ar >> m_vPreviousPosition;
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spOrder.GetPtr());
        ar << m_iMemberIndex << m_bHasPreviousPosition;
        if (m_bHasPreviousPosition)
            ar << m_vPreviousPosition;
    }
}
} // namespace TorvaneBase
