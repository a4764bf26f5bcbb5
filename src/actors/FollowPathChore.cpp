/*
 * Walks a unit along a ready path, one step for each run. A run advances the path, writes the new
 * lockstep position, turns the unit to the path's heading, and then decides whether the walk is
 * over. A wait entity, when set, replaces the path's end as the goal, and its removal from the
 * world ends the walk as done. Events and interruptions only set a result or replan the path; the
 * next run acts on it. The listener on the wait entity has to be taken off before the reference to
 * it is dropped, which ReleaseWaitEntity does in one place.
 */
#include "actors/FollowPathChore.h"

#include "actors/Actor.h"
#include "actors/ActorTicker.h"
#include "entities/MathUtils.h"
#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "network/SyncLog.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FollowPathChore, Chore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::FollowPathChore::Run(void)";
constexpr const char* SIG_ON_INTERRUPTED =
    "void __thiscall TorvaneBase::FollowPathChore::OnInterrupted(bool)";
// A tunnel node with this kind bit keeps the unit's heading.
constexpr uint8_t KIND_KEEP_HEADING = 0x20;

int EventID(const char* szName)
{
    return Nimbral::EventDefinitionManager::Instance().GetEventID(szName);
}

Nimbral::EventHandlerComponent* EventsOf(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<Nimbral::EventHandlerComponent>() : nullptr;
}
} // namespace

FollowPathChore::FollowPathChore() = default;

FollowPathChore::FollowPathChore(Path* pPath, float fTolerance) : m_fTolerance(fTolerance), m_spPath(pPath)
{
}

FollowPathChore::~FollowPathChore() = default;

// Does nothing harmful when no entity is set, so Detach and SetWaitEntity call it without asking.
void FollowPathChore::ReleaseWaitEntity()
{
    if (m_spWaitEntity)
        if (auto* mine = EventsOf(this))
            if (auto* theirs = EventsOf(m_spWaitEntity))
                theirs->RemoveEventListener(mine, GameFramework::s_iEventOnRemoveFromWorld);
    m_spWaitEntity = nullptr;
}

void FollowPathChore::Detach()
{
    if (Actor* actor = GetActor())
        actor->FlagToMove(false);
    m_spPath = nullptr;
    ReleaseWaitEntity();
    DetachBase();
}

void FollowPathChore::SetActor(Actor* pActor)
{
    Chore::SetActor(pActor);
    if (!pActor)
        return;
    pActor->FlagToMove(true);
    ListenToPath(pActor);
}

void FollowPathChore::ListenToPath(Actor* pActor)
{
    // It is the unit's handler that listens to the path, not the chore's, so tunnel events go to
    // the unit.
    if (auto* events = EventsOf(pActor); events && m_spPath)
        for (const char* name : {"OnEnterTunnel", "OnExitTunnel", "OnTunnelSegmentChanged"})
            events->ListenForEvent(m_spPath, EventID(name));
}

// Serialize brings back the references but registers no listeners, so they are made here.
// SetWaitEntity would not do, as it returns early for the entity already held.
void FollowPathChore::OnRestored()
{
    if (Actor* actor = GetActor())
        ListenToPath(actor);
    if (auto* mine = EventsOf(this); mine && m_spWaitEntity && EventsOf(m_spWaitEntity))
        mine->ListenForEvent(m_spWaitEntity, GameFramework::s_iEventOnRemoveFromWorld);
}

void FollowPathChore::SetWaitEntity(GameEntity* pEntity)
{
    if (pEntity == m_spWaitEntity.GetPtr())
        return;
    ReleaseWaitEntity();
    m_spWaitEntity = pEntity;
    // A null entity has no handler, so passing null simply releases the old one.
    if (auto* mine = EventsOf(this); mine && EventsOf(pEntity))
        mine->ListenForEvent(pEntity, GameFramework::s_iEventOnRemoveFromWorld);
}

int FollowPathChore::Run()
{
    GameFramework::CheckSimulationTick(SIG_RUN);
    if (GetPhase() != 0)
        return GetResult();
    // A result set between runs, by MessageFunction or OnInterrupted, ends the walk here before
    // the unit takes another step.
    if (GetResult() != RESULT_RUNNING)
    {
        SetResult(RESULT_DONE);
        return RESULT_DONE;
    }
    SetResult(RESULT_RUNNING);
    Actor* actor = GetActor();
    // A walk needs a unit and a path with some length; the warning is logged only when there is a
    // unit to log it on.
    if (!actor || !m_spPath || m_spPath->GetLength() <= 0.0f)
    {
        const VisVector_cl start = m_spPath ? m_spPath->GetStart() : VisVector_cl();
        const VisVector_cl end = m_spPath ? m_spPath->GetEnd() : VisVector_cl();
        if (actor)
            actor->Log("WARNING", "FollowPathChore: Unable to path from (%f, %f) to (%f, %f)",
                       double(start.x), double(start.y), double(end.x), double(end.y));
        SetResult(RESULT_FAILED);
        return RESULT_FAILED;
    }
    const bool bTrace = SyncLog::IsTraceActive();
    // Speed becomes units per tick and is then multiplied by the update period: with a period of
    // 4, one run covers four ticks of movement.
    const float step = actor->GetSpeed() * UNITS_PER_METRE / TICKS_PER_SECOND * float(ActorTicker::UpdatePeriod());
    const bool bAdvanced = m_spPath->Advance(step);
    if (bTrace)
        SyncLog::Instance().Log(
            actor, "FollowPathChore: fStep=%f, bResult=%s, pathLength=%d, pathSize=%d, pathDistance=%f",
            double(step), bAdvanced ? "true" : "false", int(m_spPath->GetLength()), m_spPath->GetNodeCount(),
            double(m_spPath->GetTravelled()));
    if (PathFindingManager::sm_singleton.GetDebug())
        m_spPath->GetEnginePath().DebugRender(VColorRef(0, 255, 0, 255), 2.0f);
    Nimbral::LockstepTransformComponent* lockstep = actor->GetLockstep();
    // The failure is not returned at once. The end tests below still run, so a unit already within
    // tolerance finishes as done; otherwise the failed result is what gets returned.
    if (!bAdvanced)
        SetResult(RESULT_FAILED);
    else if (step > 0.0f && lockstep)
    {
        VisVector_cl position;
        m_spPath->GetPosition(position);
        // FLT_MAX stands for a position without a height of its own, so the unit keeps its present
        // one.
        if (position.z == FLT_MAX)
            position.z = lockstep->GetPosition().z;
        if (bTrace)
            SyncLog::Instance().Log(actor, "FollowPathChore updating position (%f, %f, %f)",
                                    double(position.x), double(position.y), double(position.z));
        // Announced, so the unit's cell, quadtree entry and ground follow the move.
        lockstep->SetPosition(position, true, true);
        // The kind bit counts only while the path is in a tunnel; elsewhere the unit always turns
        // with the path.
        const bool bKeepHeading =
            m_spPath->GetCurrentTunnel() && (m_spPath->GetCurrentNodeKind() & KIND_KEEP_HEADING);
        if (!bKeepHeading)
        {
            const VisVector_cl direction = m_spPath->GetHeading();
            if (bTrace)
                SyncLog::Instance().Log(actor, "FollowPathChore path direction (%f, %f)", double(direction.x),
                                        double(direction.y));
            // Radians to degrees, then a quarter turn: heading (1, 0) gives 90 and (0, 1) gives
            // 180.
            const float angle = FastAtan2(direction.y, direction.x) * 360.0f / (2.0f * Math::PI) + 90.0f;
            // Differences up to ANGLE_EPSILON leave the target angle as it is, so tiny wobbles in
            // the heading do not set it again.
            if (std::fabs(angle - actor->GetTargetAngle()) > ANGLE_EPSILON)
            {
                if (bTrace)
                    SyncLog::Instance().Log(actor, "FollowPathChore updating angle (%f)", double(angle));
                actor->SetTargetAngle(angle);
            }
        }
    }

    VisVector_cl end = m_spPath->GetEnd();
    // Read afresh in each run, so a moving entity is measured where it is now.
    if (m_spWaitEntity)
        end = m_spWaitEntity->GetLockstepPosition();
    // Taken after the move above, so the tolerance test judges the step just made.
    const VisVector_cl now = actor->GetLockstepPosition();
    const double dx = double(end.x) - double(now.x), dy = double(end.y) - double(now.y);
    const float distanceSquared = float(dx * dx + dy * dy);
    const uint32_t tick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    // Any one of three things ends the walk: the path is used up, the time budget has run out, or
    // the goal is within tolerance. A budget of 0 means no limit; with a budget of 50 and a phase
    // begun at tick 100, tick 150 still walks and tick 151 ends. Height plays no part in the
    // distance.
    const bool bDone = m_spPath->GetTravelled() == m_spPath->GetLength() ||
                       (m_iTimeBudget != 0 && GetPhaseStartTick() + m_iTimeBudget < tick) ||
                       distanceSquared <= m_fTolerance * m_fTolerance;
    if (bDone)
    {
        // Holding returns the current result in place of done, so a running chore stays active at
        // the end. It also returns before the stuck test, so waiting there never times out.
        if (m_bHoldAtEnd)
            return GetResult();
        SetResult(RESULT_DONE);
        return RESULT_DONE;
    }
    // The tick exactly STUCK_TICKS after the phase began still walks; the next one fails.
    if (GetPhaseStartTick() + STUCK_TICKS >= tick)
        return GetResult();
    Vision::Error.Warning("FollowPathChore timed out after 10000 ticks, assuming stuck!");
    SetResult(RESULT_FAILED);
    return RESULT_FAILED;
}

void FollowPathChore::OnInterrupted(bool bInterrupted)
{
    GameFramework::CheckSimulationTick(SIG_ON_INTERRUPTED);
    // Nothing is done when the flag is true; the steps below apply to the call with false.
    if (bInterrupted || !m_spPath || m_spPath->GetLength() <= 0.0f)
        return;
    if (!CanResume())
    {
        SetResult(RESULT_DONE);
        return;
    }
    // With a wait entity the old path may aim at a place it has left, so the walk ends as done. A
    // FollowEntityChore above it then measures the distance again and plans a new leg if needed.
    if (m_spWaitEntity)
    {
        ReleaseWaitEntity();
        SetResult(RESULT_DONE);
        return;
    }
    // Plans again from where the unit stands now to the same end, since it may no longer be on the
    // old path. Without an agent the old path is kept.
    if (Actor* actor = GetActor(); actor && actor->GetAgent())
        m_spPath->Generate(actor->GetAgent()->m_iAgentIndex, actor->GetLockstepPosition(), m_spPath->GetEnd(),
                           actor->GetTunnelConnection(), actor->IsIgnoringPathObstacles(), true);
}

void FollowPathChore::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == MESSAGE_EVENT && iParamA && m_spWaitEntity)
    {
        auto* event = reinterpret_cast<Nimbral::Event*>(iParamA);
        // The sender is compared because only the wait entity's removal ends this walk; other
        // events go to the base class.
        if (event->GetEventID() == GameFramework::s_iEventOnRemoveFromWorld &&
            event->GetSender() == m_spWaitEntity.GetPtr())
        {
            // Done, not failed, so a FollowEntityChore that pushed this walk does not take the
            // loss of the target for a failed path. The event stops here.
            SetResult(RESULT_DONE);
            ReleaseWaitEntity();
            return;
        }
    }
    Chore::MessageFunction(iID, iParamA, iParamB);
}

void FollowPathChore::PrefetchForRun(int iStage) const
{
    if (const Path* pPath = m_spPath.GetPtr())
        pPath->PrefetchForStep(iStage);
}

void FollowPathChore::Describe(VString& sText) const
{
    if (!m_spPath)
    {
        sText = VString::Printf("FollowPathChore(NULL Path), phase: %d, res: %d", GetPhase(), GetResult());
        return;
    }
    const VisVector_cl end = m_spPath->GetEnd();
    sText = VString::Printf("FollowPathChore(%d, %d), phase: %d, res: %d", int(end.x), int(end.y), GetPhase(),
                            GetResult());
}

void FollowPathChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // A record without a valid version is read no further, and the fields keep their values.
        if (version <= 0)
            return;
        ar >> m_iReserved >> m_iTimeBudget >> m_bHoldAtEnd;
        m_spPath = ar.ReadObject<Path>();
        ar >> m_fTolerance;
        // Version 1 records carry one more flag at this point. It is read and discarded so that
        // whatever follows in the archive stays aligned.
        if (version == 1)
        {
            bool dropped = false;
            ar >> dropped;
        }
        // Older records have no wait entity, so such a walk aims at the path's end. The reference
        // is assigned directly here; OnRestored adds the listener.
        if (version >= 3)
            m_spWaitEntity = ar.ReadObject<GameEntity>();
    }
    else
    {
        ar << ARCHIVE_VERSION << m_iReserved << m_iTimeBudget << m_bHoldAtEnd;
        ar.WriteObject(m_spPath);
        ar << m_fTolerance;
        ar.WriteObject(m_spWaitEntity);
    }
}
} // namespace TorvaneBase
