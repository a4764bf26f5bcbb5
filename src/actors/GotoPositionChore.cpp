/*
 * Turns a destination into a path and leaves the walking to a FollowPathChore pushed on the unit's
 * stack. Phase 0 either ends at once (already there, no agent, no path) or pushes that chore;
 * phase 1 runs when it is over and converts its result into this chore's own. Both chores hold the
 * same Path object, so generating it anew after an interruption changes the route of the walking
 * chore too.
 */
#include "actors/GotoPositionChore.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/FollowPathChore.h"
#include "framework/LibraryStartup.h"
#include "pathfinding/Path.h"

#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(GotoPositionChore, Chore, &g_TorvaneModule)

GotoPositionChore::GotoPositionChore() = default;

GotoPositionChore::GotoPositionChore(const VisVector_cl& vTarget, uint32_t iTag, bool bPlayIdleAtEnd,
                                     float fTolerance)
    : m_vTarget(vTarget), m_iTag(iTag), m_fTolerance(fTolerance), m_bPlayIdleAtEnd(bPlayIdleAtEnd)
{
}

// The target keeps its default here, so code that needs the destination has to tell the two forms
// apart by whether m_Points is empty.
GotoPositionChore::GotoPositionChore(const std::vector<VisVector_cl>& points) : m_Points(points)
{
}

GotoPositionChore::~GotoPositionChore() = default;

void GotoPositionChore::Detach()
{
    // The flag is cleared while the unit can still be reached, before DetachBase.
    if (Actor* actor = GetActor())
        actor->FlagToMove(false);
    m_spPath = nullptr;
    DetachBase();
}

void GotoPositionChore::SetActor(Actor* pActor)
{
    Chore::SetActor(pActor);
    if (pActor)
        pActor->FlagToMove(true);
}

int GotoPositionChore::Run()
{
    switch (GetPhase())
    {
    case 0:
        // A finished go-to chore restarted at the bottom of a stack starts over: its push then
        // moves it on to phase 2, where it only answers its result.
        if (GetResult() != RESULT_RUNNING)
        {
            SetResult(RESULT_RUNNING);
            SetPhase(1);
        }
        return RunStart();
    case 1:
    {
        int result = RESULT_DONE;
        // The walking chore is read back as the stack's last one. A negative result becomes
        // RESULT_FAILED and zero or above RESULT_DONE; with no unit, stack or last chore the
        // answer stays RESULT_DONE.
        if (Actor* actor = GetActor())
            if (ChoreStack* stack = actor->GetChoreStack(); stack && stack->GetLast())
            {
                stack->GetLast()->SetResultChecked(true);
                result = stack->GetLast()->GetResult() < 0 ? RESULT_FAILED : RESULT_DONE;
            }
        SetResult(result);
        if (m_bPlayIdleAtEnd)
            if (Actor* actor = GetActor())
                actor->PlayIdleAnimation();
        return result;
    }
    default:
        return GetResult();
    }
}

int GotoPositionChore::RunStart()
{
    Actor* actor = GetActor();
    if (!actor)
    {
        SetResult(RESULT_FAILED);
        return RESULT_FAILED;
    }
    const VisVector_cl position = actor->GetLockstepPosition();
    // Only the single-target form has a target of its own: a point list keeps (0, 0, 0), which
    // is no place to have arrived at.
    if (m_Points.empty())
    {
        // Height is ignored, and squares are compared to avoid a root.
        const double dx = double(position.x) - double(m_vTarget.x),
                     dy = double(position.y) - double(m_vTarget.y);
        const bool bWithin = float(dx * dx + dy * dy) <= m_fTolerance * m_fTolerance;
        // Sharing a whole world unit also counts as arrived, whatever the tolerance: (10.2, 5.9)
        // and (10.9, 5.1) both truncate to (10, 5), though they lie about 1.06 apart.
        const bool bSameUnit = std::trunc(position.x) == std::trunc(m_vTarget.x) &&
                               std::trunc(position.y) == std::trunc(m_vTarget.y);
        if (bWithin || bSameUnit)
        {
            SetResult(RESULT_DONE);
            return RESULT_DONE;
        }
    }
    ActorAgent_s* agent = actor->GetAgent();
    if (!agent)
    {
        SetResult(RESULT_FAILED);
        return RESULT_FAILED;
    }
    m_spPath = new Path(static_cast<uint32_t>(actor->GetOwnerPlayerID()));
    if (m_Points.empty())
        m_spPath->Generate(agent->m_iAgentIndex, position, m_vTarget, actor->GetTunnelConnection(),
                           actor->IsIgnoringPathObstacles(), true);
    else
    {
        std::vector<float> waypoints;
        // Packs the points as x, y pairs with fractions and height dropped: (12.7, -3.2) becomes
        // 12, -3. The count passed below is in points, not floats, so three points give six floats
        // and a count of 3.
        for (const VisVector_cl& point : m_Points)
        {
            waypoints.push_back(std::trunc(point.x));
            waypoints.push_back(std::trunc(point.y));
        }
        m_spPath->Generate(agent->m_iAgentIndex, waypoints.data(), int(m_Points.size()),
                           actor->GetTunnelConnection(), actor->IsIgnoringPathObstacles());
    }
    // The length is the only sign of success used here: zero or less means no path was found.
    if (m_spPath->GetLength() > 0.0f)
    {
        if (m_spPath->GetLength() <= SHORTEST_WALK)
            SetResult(RESULT_DONE);
        else
        {
            VSmartPtr<FollowPathChore> follow = new FollowPathChore(m_spPath, m_fTolerance);
            // PHASE_NEXT moves this chore on, so its next run collects the result instead of
            // starting another path. The result stays RESULT_RUNNING meanwhile.
            actor->GetChoreStack()->Push(follow, PHASE_NEXT, DEFAULT_FLAGS);
            // Both chores must agree on resuming, or one would go on after an interruption that
            // ended the other.
            follow->SetCanResume(CanResume());
            actor->PlayGaitAnimation();
        }
    }
    else
    {
        actor->Log("WARNING", "GotoPositionChore: Unable to path from (%f, %f, %f) to (%f, %f, %f)",
                   double(position.x), double(position.y), double(position.z), double(m_vTarget.x),
                   double(m_vTarget.y), double(m_vTarget.z));
        SetResult(RESULT_FAILED);
    }
    return GetResult();
}

void GotoPositionChore::OnInterrupted(bool bInterrupted)
{
    if (bInterrupted || !m_spPath || m_spPath->GetLength() <= 0.0f)
        return;
    if (!CanResume())
    {
        SetResult(RESULT_DONE);
        return;
    }
    // Starts from where the unit stands now and heads for the path's own end, not m_vTarget, which
    // a point list never sets.
    if (Actor* actor = GetActor(); actor && actor->GetAgent())
        m_spPath->Generate(actor->GetAgent()->m_iAgentIndex, actor->GetLockstepPosition(), m_spPath->GetEnd(),
                           actor->GetTunnelConnection(), actor->IsIgnoringPathObstacles(), true);
}

void GotoPositionChore::Describe(VString& sText) const
{
    sText = VString::Printf("GotoPositionChore(%f, %f), phase: %d, res: %d", double(m_vTarget.x),
                            double(m_vTarget.y), GetPhase(), GetResult());
}

void GotoPositionChore::Serialize(VArchive& ar)
{
    Chore::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0)
            return;
        // The fourth component is read only to keep the stream in step with what saving writes;
        // its value is dropped.
        float w = 1.0f;
        ar >> m_vTarget >> w >> m_iPointIndex >> m_iTag >> m_fTolerance;
        m_spPath = ar.ReadObject<Path>();
    }
    else
    {
        // The target in the engine's four-component vector form (w 1).
        ar << ARCHIVE_VERSION << m_vTarget << 1.0f << m_iPointIndex << m_iTag << m_fTolerance;
        ar.WriteObject(m_spPath);
    }
}
} // namespace TorvaneBase
