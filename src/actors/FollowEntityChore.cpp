/*
 * Chases an entity in legs, each planned towards where the target stands at that moment. In phase
 * 0 a run plans and shortens a path and pushes a FollowPathChore to walk it; in phase 1 it judges
 * that walk, then either ends or returns to phase 0 for another leg. The target's removal event
 * only clears the reference, and the next run turns that into a finished chore. The path object is
 * shared with the walking chore and is generated anew for each leg.
 */
#include "actors/FollowEntityChore.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/FollowPathChore.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "network/SyncLog.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"
#include "pathfinding/Path.h"
#include "players/Estate.h"
#include "players/Player.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FollowEntityChore, Chore, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_RUN = "int __thiscall TorvaneBase::FollowEntityChore::Run(void)";
constexpr const char* SIG_MESSAGE =
    "void __thiscall TorvaneBase::FollowEntityChore::MessageFunction(int,int,int)";

// Gives null for a null object as well as for one without a handler, so callers need a single
// test.
Nimbral::EventHandlerComponent* EventsOf(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<Nimbral::EventHandlerComponent>() : nullptr;
}

// Height is left out, so a target directly above or below the unit is at distance zero.
float SquaredDistance2D(const VisVector_cl& a, const VisVector_cl& b)
{
    const double dx = double(a.x) - double(b.x);
    const double dy = double(a.y) - double(b.y);
    return float(dx * dx + dy * dy);
}
} // namespace

FollowEntityChore::FollowEntityChore() = default;

FollowEntityChore::FollowEntityChore(GameEntity* pTarget, float fFollowDistance, uint32_t iTag)
    : m_spTarget(pTarget), m_iTag(iTag), m_fFollowDistance(fFollowDistance)
{
}

FollowEntityChore::~FollowEntityChore() = default;

void FollowEntityChore::Attach()
{
    Chore::Attach();
    // Listening needs a handler on both sides; without one, the removal goes unheard.
    if (auto* mine = EventsOf(this); mine && m_spTarget && EventsOf(m_spTarget))
        mine->ListenForEvent(m_spTarget, GameFramework::s_iEventOnRemoveFromWorld);
}

void FollowEntityChore::Detach()
{
    if (Actor* actor = GetActor())
        actor->FlagToMove(false);
    // The target's handler is reached through m_spTarget, so the listener has to come off before
    // the reference is cleared.
    if (auto* mine = EventsOf(this); mine && m_spTarget)
        if (auto* theirs = EventsOf(m_spTarget))
            theirs->RemoveEventListener(mine, GameFramework::s_iEventOnRemoveFromWorld);
    m_spTarget = nullptr;
    m_spPath = nullptr;
    DetachBase();
}

void FollowEntityChore::SetActor(Actor* pActor)
{
    Chore::SetActor(pActor);
    if (!pActor)
        return;
    pActor->FlagToMove(true);
    m_spPath = new Path(static_cast<uint32_t>(pActor->GetOwnerPlayerID()));
}

float FollowEntityChore::ShorteningFor(float fLength, float fFollowDistance, float& fSecondCut)
{
    fSecondCut = 0.0f;
    // With a follow distance of 100, a path of 1000 is cut by 500 and then 100, leaving 400 to
    // walk; one of 600 is cut by 200, also leaving 400; one of 250 is not cut. The first test
    // wins: above a follow distance of 300, any length that would pass the second test has already
    // passed this one.
    if (fLength > 800.0f - fFollowDistance)
    {
        fSecondCut = fFollowDistance;
        return fLength / 2.0f;
    }
    if (fLength >= 200.0f + fFollowDistance)
        return 100.0f + fFollowDistance;
    return 0.0f;
}

int FollowEntityChore::End(int iResult)
{
    SetResult(iResult);
    // A running result leaves the animation alone; any final one stops the unit's gait.
    if (iResult != RESULT_RUNNING)
        if (Actor* actor = GetActor())
            actor->PlayIdleAnimation();
    return iResult;
}

int FollowEntityChore::Run()
{
    GameFramework::CheckSimulationTick(SIG_RUN);
    SetResult(RESULT_RUNNING);
    Actor* actor = GetActor();
    const bool bTrace = SyncLog::IsTraceActive();
    // MessageFunction clears the target when it leaves the world. That counts as done, not failed,
    // so whoever reads the result sees a normal end.
    if (!m_spTarget)
    {
        SetResult(RESULT_DONE);
        if (actor)
        {
            if (bTrace)
                SyncLog::Instance().Log(
                    actor, "FollowEntityChore::Run : target no longer exists, returning from chore!");
            actor->PlayIdleAnimation();
        }
        return RESULT_DONE;
    }
    // Without a unit there is nothing to move, so the chore just stays running.
    if (!actor)
        return RESULT_RUNNING;
    const VisVector_cl target = m_spTarget->GetLockstepPosition();
    const VisVector_cl position = actor->GetLockstepPosition();
    const float fReach = m_fFollowDistance * m_fFollowDistance;
    if (GetPhase() == 0)
    {
        // Already close enough, so no path is made and the animation is not touched. At a follow
        // distance of 100, a unit 60 off in x and 80 in y is exactly on the limit (10000) and
        // counts as there.
        if (fReach >= SquaredDistance2D(position, target))
        {
            SetResult(RESULT_DONE);
            return RESULT_DONE;
        }
        // Generate needs the agent's index, so this has to come before planning.
        if (!actor->GetAgent())
        {
            SetResult(RESULT_FAILED);
            return RESULT_FAILED;
        }
        // SetActor normally supplies the path; this covers a chore that has none, and later legs
        // reuse the same object.
        if (!m_spPath)
            m_spPath = new Path(static_cast<uint32_t>(actor->GetOwnerPlayerID()));
        m_spPath->Generate(actor->GetAgent()->m_iAgentIndex, position, target, actor->GetTunnelConnection(),
                           actor->IsIgnoringPathObstacles(), true);
        const float length = m_spPath->GetLength();
        // Written as a negated comparison so that a length that is not a number fails too.
        if (!(length > 0.0f))
        {
            actor->Log("WARNING", "FollowEntityChore: Unable to path from (%f, %f, %f) to (%f, %f, %f)",
                       double(position.x), double(position.y), double(position.z), double(target.x),
                       double(target.y), double(target.z));
            return End(RESULT_FAILED);
        }
        float second = 0.0f;
        const float first = ShorteningFor(length, m_fFollowDistance, second);
        if (first > 0.0f)
            m_spPath->ShortenByDistance(first);
        if (second > 0.0f)
            m_spPath->ShortenByDistance(second);
        // The walker gets the same path object and follow distance, and with the wait entity set
        // below it measures to the target's current position, not to the end of the shortened
        // path.
        VSmartPtr<FollowPathChore> follow = new FollowPathChore(m_spPath, m_fFollowDistance);
        actor->GetChoreStack()->Push(follow, PHASE_NEXT, FLAG_INHERIT);
        follow->SetWaitEntity(m_spTarget);
        actor->PlayGaitAnimation();
        return RESULT_RUNNING;
    }
    // Phases other than 0 and 1 do no work and report running.
    if (GetPhase() != 1)
        return End(RESULT_RUNNING);
    const float distance = SquaredDistance2D(position, target);
    if (bTrace)
    {
        SyncLog::Instance().Log(actor, "FollowEntityChore::Run : Target position: %f,%f,%f", double(target.x),
                                double(target.y), double(target.z));
        SyncLog::Instance().Log(
            actor, "FollowEntityChore::Run : Vector to target: %f,%f,%f, distance to target squared: %f",
            double(position.x - target.x), double(position.y - target.y), 0.0, double(distance));
    }
    if (Chore* last = actor->GetChoreStack()->GetLast())
    {
        // Marks the walk's result as looked at. Only a negative one ends the chase; otherwise the
        // distance below decides, since a walk can finish well short of the target.
        last->SetResultChecked(true);
        if (last->GetResult() < 0)
        {
            if (bTrace)
                SyncLog::Instance().Log(actor, "FollowEntityChore::Run : failed to get to target");
            return End(RESULT_FAILED);
        }
    }
    if (fReach >= distance)
    {
        if (bTrace)
            SyncLog::Instance().Log(actor, "FollowEntityChore::Run : reached target");
        return End(RESULT_DONE);
    }
    if (bTrace)
        SyncLog::Instance().Log(actor,
                                "FollowEntityChore::Run : have reached target point, but target entity must "
                                "have moved since we set off!");
    // Reached even when the target stood still, because long paths are cut. On a straight line of
    // 1000 with distance 100, the first leg covers 400, the second plans 600 and covers 400, and
    // the third walks the last 200 uncut until the tolerance stops it.
    SetPhase(0);
    return RESULT_RUNNING;
}

void FollowEntityChore::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    GameFramework::CheckSimulationTick(SIG_MESSAGE);
    if (iID == MESSAGE_EVENT && iParamA)
    {
        auto* event = reinterpret_cast<Nimbral::Event*>(iParamA);
        if (event->GetEventID() == GameFramework::s_iEventOnRemoveFromWorld)
        {
            if (GetActor() && SyncLog::IsTraceActive())
                SyncLog::Instance().Log(GetActor(), "FollowEntityChore::MessageFunction : uiEventID is %d",
                                        event->GetEventID());
            VisTypedEngineObject_cl* sender = event->GetSender();
            // Uses the event's sender, not m_spTarget, so the listener also comes off when the
            // target is already cleared.
            if (auto* mine = EventsOf(this))
                if (auto* theirs = EventsOf(sender))
                    theirs->RemoveEventListener(mine, GameFramework::s_iEventOnRemoveFromWorld);
            // A removal of the target, or one arriving with no target left, stops here. One from
            // another entity goes on to the base class.
            if (!m_spTarget || sender == m_spTarget.GetPtr())
            {
                // No result is set here; the next Run sees the missing target and ends the chore.
                m_spTarget = nullptr;
                return;
            }
        }
    }
    Chore::MessageFunction(iID, iParamA, iParamB);
}

void FollowEntityChore::Describe(VString& sText) const
{
    if (!m_spPath)
    {
        sText = VString::Printf("FollowEntityChore(NULL Path), phase: %d, res: %d", GetPhase(), GetResult());
        return;
    }
    const VisVector_cl end = m_spPath->GetEnd();
    sText = VString::Printf("FollowEntityChore(%f, %f), phase: %d, res: %d", double(end.x), double(end.y),
                            GetPhase(), GetResult());
}

void FollowEntityChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        m_spTarget = ar.ReadObject<GameEntity>();
        ar >> m_fFollowDistance >> m_iReserved >> m_iTag;
        m_spPath = ar.ReadObject<Path>();
    }
    else
    {
        // The order has to match the loading branch exactly, the reserved value included, or the
        // later fields would be read from the wrong place.
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spTarget.GetPtr());
        ar << m_fFollowDistance << m_iReserved << m_iTag;
        ar.WriteObject(m_spPath.GetPtr());
    }
}
} // namespace TorvaneBase
