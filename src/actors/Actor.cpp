/*
 * Runs a game unit on top of its base entity: its place in the world, turning, ground, gaits,
 * chores, tunnel and saved record. A move arrives in OnObject3DChanged, which tests the portals,
 * refreshes the shroud flag and marks the ground dirty; the next simulation tick turns the unit,
 * settles it on its ground, updates its flyer and decides whether it is shown. Chores run apart
 * from that, on the game update tick, after which the gait's speed becomes the unit's speed.
 * BaseInit must put the lockstep transform in place before the base entity starts, and DeInit
 * clears the chores before the base entity goes down.
 */
#include "actors/Actor.h"

#include "actors/ActorState.h"
#include "actors/ActorTicker.h"
#include "actors/ChoreStack.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "actors/ScriptChore.h"
#include "assets/AnimationManager.h"
#include "entities/FlyerComponent.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "entities/VisionPoseDriver.h"
#include "environment/DayManager.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "grid/ShroudLayer.h"
#include "navigation/Obstacle.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/PoseDriverComponent.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/TeamShaderSet.h"
#include "scenario/Portal.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Actor, GameEntity, &g_TorvaneModule)

namespace
{
constexpr const char* SIG_ON_INTERRUPTED =
    "void __thiscall TorvaneBase::Actor::OnInterrupted(bool,class TorvaneBase::ActorState *)";
// The message part of a log line is formatted into a buffer of this many characters.
constexpr size_t LOG_BUFFER_SIZE = 4096;

uint32_t CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

bool HasScriptFunction(VScriptInstance* pScript, const char* szName)
{
    return pScript && pScript->HasFunction(szName);
}

// The unit's script sees the entity as an object.
VisTypedEngineObject_cl* AsObject(VisTypedEngineObject_cl* pObject)
{
    // The conversion to the base class happens on the way in, so a script call gets the same kind
    // of pointer whichever class the caller holds.
    return pObject;
}

// Where a vertical ray (start, start + ray) first meets one of the entity's collision planes,
// each a box of the definition in the entity's frame, under the entity's lockstep transform.
// The entry point of the segment into the box counts; a start inside a box hits at the start.
bool TraceCollisionPlanes(const GameEntity& entity, const VisVector_cl& vStart, const VisVector_cl& vRay,
                          VisVector_cl& vHit)
{
    const GameEntityDefinition* definition = entity.GetDefinition();
    if (!definition)
        return false;
    const VisMatrix4x4_cl world = entity.GetLockstepMatrix();
    bool bHit = false;
    // Hits are compared by the fraction of the ray at which they lie, from 0 at its start to 1 at
    // its end, so this first value lets any hit through.
    float fBest = FLT_MAX;
    for (const GameEntityDefinition::BoxInfo& plane : definition->GetCollisionPlanes())
    {
        // The box's frame: the definition's rotation and position under the entity's transform.
        float rot[3][3];
        // The product of the entity's rotation and the box's own; its columns are the box's axes
        // as seen in the world.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
            {
                rot[r][c] = 0.0f;
                for (int k = 0; k < 3; ++k)
                    rot[r][c] += world.At(r, k) * plane.m_Rotation.m[3 * k + c];
            }
        const VisVector_cl origin =
            world.TransformPoint(VisVector_cl(plane.m_vPosition.x, plane.m_vPosition.y, plane.m_vPosition.z));
        // Into the box's frame: the rotation is orthonormal, so its transpose inverts it.
        float s[3], d[3];
        const float rel[3] = {vStart.x - origin.x, vStart.y - origin.y, vStart.z - origin.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            s[axis] = rot[0][axis] * rel[0] + rot[1][axis] * rel[1] + rot[2][axis] * rel[2];
            d[axis] = rot[0][axis] * vRay.x + rot[1][axis] * vRay.y + rot[2][axis] * vRay.z;
        }
        const float lo[3] = {plane.m_vMin.x, plane.m_vMin.y, plane.m_vMin.z};
        const float hi[3] = {plane.m_vMax.x, plane.m_vMax.y, plane.m_vMax.z};
        // The part of the ray inside the box, narrowed axis by axis; it is a miss once the entry
        // lies behind the exit. For a box from z 0 to 2, a start at z 10 and a ray of -20, the
        // faces are met at 0.5 and 0.4. Swapped, the entry is 0.4, and the hit is at 10 - 20 * 0.4
        // = 2, the top face.
        float tEnter = 0.0f, tLeave = 1.0f;
        bool bMiss = false;
        for (int axis = 0; axis < 3 && !bMiss; ++axis)
        {
            // A ray parallel to these two faces cannot cross them: it misses unless it starts
            // between them. The continue also keeps the division below from dividing by zero.
            if (d[axis] == 0.0f)
            {
                bMiss = s[axis] < lo[axis] || s[axis] > hi[axis];
                continue;
            }
            float t0 = (lo[axis] - s[axis]) / d[axis], t1 = (hi[axis] - s[axis]) / d[axis];
            if (t0 > t1)
                std::swap(t0, t1);
            tEnter = std::max(tEnter, t0);
            tLeave = std::min(tLeave, t1);
            bMiss = tEnter > tLeave;
        }
        // On equal entry points the plane listed first in the definition is kept. vHit is written
        // only for a hit, so it stays as the caller left it when the result is false.
        if (bMiss || tEnter >= fBest)
            continue;
        fBest = tEnter;
        vHit =
            VisVector_cl(vStart.x + vRay.x * tEnter, vStart.y + vRay.y * tEnter, vStart.z + vRay.z * tEnter);
        bHit = true;
    }
    return bHit;
}
} // namespace

Actor::Actor()
{
    // The ticker holds the unit from construction until the destructor, not just while the unit is
    // in the world.
    ActorTicker::Instance().Join(this);
}

Actor::~Actor()
{
    ActorTicker::Instance().Leave(this);
    // Covers a unit that is destroyed without DeInit. After a DeInit the callback pointer is
    // already null and this does nothing.
    ListenToShroud(false);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

bool Actor::BaseInit()
{
    // Units move on the lockstep transform: every machine agrees on where they are. The
    // component keeps no record of its own, so a restored unit takes its saved transform (every
    // move applies the lockstep values to it). It is in place before the entity's own start,
    // which puts a unit in the world into the quadtree by it.
    Nimbral::LockstepTransformComponent* lockstep = GetLockstepTransform();
    // Added only when missing, so a unit that already carries the component does not get a second
    // one.
    if (!lockstep)
    {
        lockstep = new Nimbral::LockstepTransformComponent();
        AddComponent(lockstep);
    }
    lockstep->SetPosition(GetPosition(), false, false);
    lockstep->SetOrientation(GetOrientation(), false, false);
    const bool result = GameEntity::BaseInit();
    if (IsRestored())
    {
        // The shroud flag is not part of the actor's record, so it is worked out anew, without
        // calling the script.
        ComputeShroudSilently();
        // Listening is not saved: the restored unit hears its tunnel again, and its chores
        // whatever they listened to.
        if (VSmartPtr<TunnelComponent> tunnel = m_spTunnel)
        {
            // SetTunnel returns at once when neither tunnel nor direction changes, so the member
            // is emptied first. The local smart pointer keeps the tunnel alive in between.
            m_spTunnel = nullptr;
            SetTunnel(m_bTunnelDirection, tunnel);
        }
        if (m_pChoreStack)
            for (uint32_t i = 0; i < m_pChoreStack->GetCount(); ++i)
                m_pChoreStack->GetChore(i)->OnRestored();
    }
    // A unit read from an archive has usually been given its stack by SerializeActorRecord, and
    // that one must be kept with its chores.
    if (!m_pChoreStack)
        m_pChoreStack = std::make_unique<ChoreStack>(this);
    if (Player* player = GetPlayer())
        ApplyTeamShaderSet(this, player);
    ListenToShroud(true);
    return result;
}

void Actor::DeInit()
{
    ListenToShroud(false);
    if (m_pChoreStack)
    {
        m_pChoreStack->SetAllowNewChores(true);
        // Cleared before the reset, because reset sets the member to null before it deletes the
        // stack: chores ended by Clear can still reach the stack through the unit.
        m_pChoreStack->Clear();
        m_pChoreStack.reset();
    }
    GameEntity::DeInit();
}

void Actor::ListenToShroud(bool bListen)
{
    // The old registration goes first, so repeated calls with true leave one registration, on the
    // present layer's callback. Without a shroud layer the unit ends up unregistered and the
    // pointer stays null.
    if (m_pShroudCallback)
    {
        m_pShroudCallback->DeregisterCallback(this);
        m_pShroudCallback = nullptr;
    }
    if (!bListen)
        return;
    if (ShroudLayer* layer = TerrainManager::sm_singleton.GetShroudLayer())
    {
        m_pShroudCallback = &layer->GetChangeCallback();
        m_pShroudCallback->RegisterCallback(this);
    }
}

void Actor::AddToWorld(Estate* pEstate)
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    VisVector_cl position = GetPosition();
    // std::clamp needs an upper bound that is not below the lower one, which the inner max ensures
    // on a small map. With a terrain from 0 to 10 and a margin of 8 the bounds would be 8 and 2;
    // they become 8 and 8.
    position.x = std::clamp(position.x, terrain.GetMin().x + WORLD_MARGIN,
                            std::max(terrain.GetMin().x + WORLD_MARGIN, terrain.GetMax().x - WORLD_MARGIN));
    position.y = std::clamp(position.y, terrain.GetMin().y + WORLD_MARGIN,
                            std::max(terrain.GetMin().y + WORLD_MARGIN, terrain.GetMax().y - WORLD_MARGIN));
    // Set before the base class takes the unit into the world, so that step already works with the
    // clamped position.
    SetPosition(position);
    GameEntity::AddToWorld(pEstate);
    ComputeShroudSilently();
    // Settles the unit at once instead of on its next simulation tick. The call does nothing
    // unless m_bGroundDirty is set.
    if (!Nimbral::Framework::InReducedMode())
        UpdateGroundEntity(GROUND_RAY_HEIGHT, GROUND_RAY_DEPTH, GROUND_SEARCH_RANGE);
}

void Actor::RemoveFromWorld()
{
    // A unit out of the world is no clan's: its clan hears "OnRemove" (and may end with it).
    if (m_pCluster)
    {
        // Holds a reference while the clan or cluster lets go of the unit, so the unit cannot be
        // destroyed in the middle of that call.
        VSmartPtr<Actor> self(this);
        if (Clan* clan = m_pCluster->GetClan())
            clan->Remove(this);
        else
            m_pCluster->Remove(this);
    }
    GameEntity::RemoveFromWorld();
}

bool Actor::CreatePathFindingShape()
{
    GameEntity::CreatePathFindingShape();
    if (!Nimbral::Framework::InReducedMode())
    {
        // A unit has at most one agent: calling this again replaces the obstacle with one at the
        // present lockstep position.
        DestroyAgent();
        const VisVector_cl position = GetLockstepPosition();
        m_pAgent = PathFindingManager::sm_singleton.PlaceActorObstacle(position.x, position.y);
        // Kept so that DestroyAgent can tell whether the mesh that owns the obstacle is still the
        // same one.
        m_iAgentGeneration = PathFindingManager::sm_singleton.GetAgentGeneration();
    }
    // The result tells whether there is an agent, whatever the base class returned. In reduced
    // mode no agent is made here.
    return m_pAgent != nullptr;
}

void Actor::DeletePathFindingShape()
{
    DestroyAgent();
    GameEntity::DeletePathFindingShape();
}

void Actor::DestroyAgent()
{
    if (!m_pAgent)
        return;
    // The mesh frees the obstacles left on it when it unloads (a world unloads its mesh before
    // its entities): an agent of a mesh that is gone has nothing left to destroy.
    if (m_pAgent->m_pObstacle && m_iAgentGeneration == PathFindingManager::sm_singleton.GetAgentGeneration())
        m_pAgent->m_pObstacle->Destroy();
    // The unit's own agent record is freed in either case; only the call to the obstacle depends
    // on the generation.
    m_pAgent.reset();
}

void Actor::SetDefinition(GameEntityDefinition* pDefinition)
{
    // Setting the same definition again must change nothing: going on would throw away the unit's
    // gaits and chores.
    if (pDefinition == GetDefinition())
        return;
    m_Gaits.clear();
    // Gait ids are positions in m_Gaits, so they go back to 0 together with the list. Until
    // AddGait fills it, 0 is out of range as well and PlayGaitRecord refuses it.
    m_iGait = m_iIdle = 0;
    m_fGaitSpeed = m_fSpeed = 0.0f;
    m_fGaitAcceleration = m_fReserved = 1.0f;
    if (m_pChoreStack)
        m_pChoreStack->Clear();
    GameEntity::SetDefinition(pDefinition);
    if (!pDefinition)
        return;
    if (m_pChoreStack)
    {
        // Inserted beneath the others, so a chore pushed while the base class changed the
        // definition stays on top of it.
        VSmartPtr<ScriptChore> bottom = new ScriptChore(0, Chore::PHASE_NOT_STARTED);
        m_pChoreStack->InsertAtBottom(bottom);
    }
    if (Player* player = GetPlayer())
        ApplyTeamShaderSet(this, player);
    VisBoundingBox_cl box;
    if (GetMesh() && GetMeshBoundingBox(box))
    {
        // The trace box gets a square footprint, centred on the unit and as wide as the mesh's
        // longer side. A mesh from -1 to 3 in x and -1 to 1 in y gives w = 4, so the box runs from
        // -2 to 2 on both axes; the heights are the mesh's own.
        const float w = std::max(box.m_vMax.x - box.m_vMin.x, box.m_vMax.y - box.m_vMin.y);
        SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-w / 2, -w / 2, box.m_vMin.z),
                                             VisVector_cl(w / 2, w / 2, box.m_vMax.z)));
    }
}

void Actor::SetEstate(Estate* pEstate)
{
    GameEntity::SetEstate(pEstate);
}

bool Actor::PlayAnimation(const AnimationRequest& request)
{
    // An animation counts as a gait when a gait record has its id, no matter who asked for it.
    const bool bGait =
        std::any_of(m_Gaits.begin(), m_Gaits.end(),
                    [&request](const Gait_s& gait)
                    { return static_cast<uint32_t>(gait.m_iAnimationID) == request.m_iAnimationID; });
    if (!bGait)
    {
        // An animation that is no gait stops the unit's speed. PlayGaitRecord sets m_fGaitSpeed
        // again once a gait's animation leads the queue.
        m_fGaitSpeed = 0.0f;
        m_fSpeed = 0.0f;
        m_bIdlePlaying = false;
    }
    return GameEntity::PlayAnimation(request);
}

bool Actor::AddComponent(IVObjectComponent* pComponent)
{
    const bool result = GameEntity::AddComponent(pComponent);
    // Kept so that the tick and GetSavedPose reach the flyer without a search through the
    // components.
    if (pComponent && pComponent->GetTypeId() == FlyerComponent::GetClassTypeId())
        m_spFlyer = static_cast<FlyerComponent*>(pComponent);
    return result;
}

bool Actor::RemoveComponent(IVObjectComponent* pComponent)
{
    // Kept until the entity has let it go: the flyer reference may be the last one.
    VSmartPtr<IVObjectComponent> keep = pComponent;
    const bool result = GameEntity::RemoveComponent(pComponent);
    if (pComponent && pComponent == m_spFlyer.GetPtr())
        m_spFlyer = nullptr;
    return result;
}

void Actor::GetSavedPose(VisVector_cl& vPosition, VisVector_cl& vOrientation) const
{
    // While the flyer is attached to this unit, the pose to save is the ground pose that the flyer
    // keeps. The owner test leaves out a flyer that is still referenced but not, or no longer,
    // attached here.
    if (m_spFlyer && m_spFlyer->GetOwner() == this)
    {
        vPosition = m_spFlyer->GetGroundPosition();
        vOrientation = m_spFlyer->GetGroundOrientation();
        return;
    }
    GameEntity::GetSavedPose(vPosition, vOrientation);
}

void Actor::FindFlyer()
{
    // Used after loading, as the actor's record holds no reference to the flyer. With several
    // flyers the first in the component list is taken.
    m_spFlyer = nullptr;
    for (const VSmartPtr<IVObjectComponent>& component : Components())
        if (component && component->GetTypeId() == FlyerComponent::GetClassTypeId())
        {
            m_spFlyer = static_cast<FlyerComponent*>(component.GetPtr());
            return;
        }
}

void Actor::OnObject3DChanged(int iFlags)
{
    GameEntity::OnObject3DChanged(iFlags);
    Nimbral::LockstepTransformComponent* lockstep = GetLockstep();
    // The old position has to be caught in the notice before the move; by the notice after it, the
    // lockstep transform already holds the new one.
    if ((iFlags & Nimbral::LockstepTransformComponent::CHANGED_POSITION_BEFORE) && lockstep)
        m_vPreviousPosition = lockstep->GetPosition();
    if (!(iFlags & Nimbral::LockstepTransformComponent::CHANGED_POSITION_AFTER))
        return;
    // A portal that moves the unit announces that move too: the portals are not tested again
    // inside it, and the next portal tests the step to the exit.
    if (lockstep && !m_bCrossingPortal)
    {
        m_bCrossingPortal = true;
        // A list of the loop's own, so it can go on when a crossing adds to the portals.
        const std::vector<Portal*> portals = Portal::GetPortals();
        // Both positions are read again for each portal. When one moves the unit, the nested
        // notice sets m_vPreviousPosition to the place the unit was moved from.
        for (Portal* portal : portals)
            portal->TestCrossing(this, lockstep->GetPosition(), m_vPreviousPosition);
        m_bCrossingPortal = false;
    }
    UpdateShroudState();
    m_bGroundDirty = true;
}

// ---------------------------------------------------------------------------------------------
// Ticks

void Actor::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The update tick's callback is looked up only where it could match. Missing data, a missing
    // sender or a simulation tick give null, which HandleCallback takes as no update tick. Since
    // it is a parameter there, a caller with many units can look it up once for all of them.
    const VisCallback_cl* sender = pData ? pData->m_pSender : nullptr;
    HandleCallback(pData, sender && sender != &Nimbral::FrameworkCallbacks::OnSimulationTick
                              ? ActorTicker::GameUpdateTickCallback()
                              : nullptr);
}

void Actor::HandleCallback(IVisCallbackDataObject_cl* pData, const VisCallback_cl* pUpdateTick)
{
    VisCallback_cl* sender = pData ? pData->m_pSender : nullptr;
    // The simulation tick is handled here alone and not passed to the base class. Other callbacks
    // go to the base class first, and on the update tick the chores run after that.
    if (sender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        OnSimulationTick(pData);
    else
    {
        GameEntity::OnHandleCallback(pData);
        if (sender && sender == pUpdateTick)
            OnGameUpdateTick();
    }
    // Compared after the handling above, against the registration as it is by then.
    if (sender && sender == m_pShroudCallback)
        UpdateShroudState();
}

void Actor::OnSimulationTick(IVisCallbackDataObject_cl* pData)
{
    (void)pData;
    if (Nimbral::LockstepTransformComponent* lockstep = GetLockstep())
    {
        const VisVector_cl orientation = lockstep->GetOrientation();
        const float yaw = orientation.x;
        float diff = GetTargetAngle() - yaw;
        if (diff <= -TURN_THRESHOLD || diff >= TURN_THRESHOLD)
        {
            // Brings the difference into the range above -180 up to 180, so the unit turns the
            // short way round: a yaw of 350 and a target of 10 give -340, which becomes 20.
            while (diff > 180.0f)
                diff -= 360.0f;
            while (diff <= -180.0f)
                diff += 360.0f;
            VisVector_cl turned = orientation;
            // Turns by a share of what is left, so the turn slows down towards the target and ends
            // within TURN_THRESHOLD. With a share of 0.25, a difference of 20 would give a turn of
            // 5 now and 3.75 on the next tick.
            turned.x = yaw + diff * TURN_FRACTION;
            // The presented orientation follows the lockstep one here: the entity must keep its
            // target angle rather than take the turned yaw as a new one.
            const bool bWas = lockstep->GetSecondStateFlag();
            lockstep->SetSecondStateFlag(true);
            lockstep->SetOrientation(turned, false, true);
            lockstep->SetSecondStateFlag(bWas);
        }
    }
    const uint32_t length = static_cast<uint32_t>(GetAnimationTickLength());
    // True whenever whole animation lengths have passed since the start: a start at tick 100 and a
    // length of 30 match ticks 100, 130 and 160. The length must be tested first, because a
    // remainder by 0 is undefined. The unsigned difference stays right when the tick counter
    // wraps.
    if (GetAnimationTickLength() > 0 &&
        (CurrentTick() - static_cast<uint32_t>(GetAnimationStartTick())) % length == 0)
        if (auto* events = GetComponentOfType<Nimbral::EventHandlerComponent>())
            events->RaiseEvent(GameFramework::s_iEventOnAnimCompleteTick);
    // Comes after the turn and before the flyer, which is thus updated with this tick's ground
    // already settled.
    UpdateGroundEntity(GROUND_RAY_HEIGHT, GROUND_RAY_DEPTH, GROUND_SEARCH_RANGE);
    if (m_spFlyer)
        m_spFlyer->Update(Nimbral::SimulationManager::TICK_SECONDS);
    UpdateVisibility();
}

void Actor::PrefetchForTick(PrefetchStage_e eStage, bool bChores) const
{
    const auto fetch = [](const void* p, size_t iBytes)
    {
        // Steps through the block 64 bytes at a time and then adds its last byte, since an
        // unaligned block can reach one cache line further. With lines of 64 bytes, 100 bytes from
        // offset 60 give steps at 60 and 124, in the first two lines, while the last byte, at 159,
        // lies in a third.
        const char* pBytes = static_cast<const char*>(p);
        for (size_t i = 0; i < iBytes; i += 64)
            __builtin_prefetch(pBytes + i);
        __builtin_prefetch(pBytes + iBytes - 1);
    };
    // Each stage follows pointers that the stages before it have fetched, so they pay off when run
    // in this order with other units' work in between. Prefetching changes no state: a stage left
    // out costs time, not correctness.
    switch (eStage)
    {
    case PREFETCH_OBJECT:
        PrefetchMoveState(sizeof(Actor));
        break;
    case PREFETCH_LINKS:
        if (const Nimbral::LockstepTransformComponent* pLockstep = GetLockstep())
            fetch(pLockstep, sizeof(Nimbral::LockstepTransformComponent));
        if (bChores && m_pChoreStack)
            fetch(m_pChoreStack.get(), sizeof(ChoreStack));
        break;
    case PREFETCH_SLOT:
        if (bChores && m_pChoreStack)
            if (const VSmartPtr<Chore>* pSlot = m_pChoreStack->GetTopSlot())
                __builtin_prefetch(pSlot);
        break;
    case PREFETCH_CHORE:
        if (bChores && m_pChoreStack)
            if (const Chore* pTop = m_pChoreStack->GetTop())
            {
                // Its header (type, count) and the members of the chore classes, which follow
                // the engine object's own.
                __builtin_prefetch(pTop);
                fetch(reinterpret_cast<const char*>(pTop) + sizeof(VisTypedEngineObject_cl), Chore::HOT_BYTES);
            }
        break;
    case PREFETCH_CHORE_LINKS:
    case PREFETCH_CHORE_DATA:
        if (bChores && m_pChoreStack)
            if (const Chore* pTop = m_pChoreStack->GetTop())
                pTop->PrefetchForRun(eStage == PREFETCH_CHORE_LINKS ? 0 : 1);
        break;
    }
}

void Actor::OnGameUpdateTick()
{
    // A dying unit's chores stand still, and so do those of a unit in reduced mode.
    if (!Nimbral::Framework::InReducedMode() && m_pChoreStack && !IsDying())
        m_pChoreStack->Update();
    // Taken over after the chores, so a gait that a chore started in this update already counts.
    m_fSpeed = m_fGaitSpeed;
}

bool Actor::IsNight()
{
    return DayManager::ms_instance.IsNight();
}

void Actor::ComputeShroudSilently()
{
    const Location& cell = GetLocation();
    // Without a valid cell or a shroud layer the flag keeps its old value.
    if (!cell.IsValidMapLocation())
        return;
    if (ShroudLayer* layer = TerrainManager::sm_singleton.GetShroudLayer())
        m_bShroudFlag = layer->Get(cell) != 0;
}

void Actor::UpdateShroudState()
{
    // By day the flag is left as it is, so the first check at night may compare with an old value
    // and report the difference then.
    if (!IsNight())
        return;
    const Location& cell = GetLocation();
    ShroudLayer* layer = TerrainManager::sm_singleton.GetShroudLayer();
    if (!layer || !cell.IsValidMapLocation())
        return;
    const bool bShrouded = layer->Get(cell) != 0;
    if (bShrouded == m_bShroudFlag)
        return;
    // Stored before the script is called: if the script moves the unit, the nested check compares
    // with the new value and does not report the same change twice.
    m_bShroudFlag = bShrouded;
    if (VScriptInstance* script = GetScriptInstance(); HasScriptFunction(script, "Actor.OnShroudChanged"))
        script->CallFunction("Actor.OnShroudChanged", "*");
}

void Actor::UpdateGroundEntity(float fHeight, float fDepth, float fRange)
{
    // A unit that has not moved since it was last settled needs no search. While it is off the
    // ground, as in a tunnel, the dirty mark stays set, so the unit is settled on the first tick
    // after it comes out.
    if (!m_bGroundDirty || m_bOffGround)
        return;
    const VisVector_cl position = GetLockstepPosition();
    // The ray starts above the unit's feet, so a surface it is about to step up to is found as
    // well. At z 100, a height of 50 and a depth of 200 cover everything from 150 down to -100.
    const VisVector_cl start(position.x, position.y, position.z + fHeight);
    const VisVector_cl ray(0.0f, 0.0f, -(fHeight + fDepth));

    std::vector<GameEntity*> candidates;
    // This search only gathers entities near enough in the plane that have collision planes; the
    // ray below decides which of them lies under the unit.
    SpatialTestInfo info;
    info.m_vPoint = position;
    info.m_iDimension = SpatialTestInfo::TEST_2D;
    info.m_bTestBoundingBox = true;
    info.SetMaxRange(fRange);
    GameEntityTest test;
    test.m_bExcludeDying = true;
    test.m_bInWorldOnly = true;
    test.m_bCollisionPlanesOnly = true;
    GameEntityManager::sm_singleton.GetEntitiesSpatial(candidates, "GameEntity", info, test,
                                                       GameEntityManager::ALL);

    const float terrainHeight = TerrainManager::sm_singleton.GetHeightAtPosition(position);
    GameEntity* ground = nullptr;
    VisVector_cl groundHit;
    float best = FLT_MAX;
    for (GameEntity* candidate : candidates)
    {
        VisVector_cl hit;
        // A unit cannot be its own ground, and a plane below the terrain's surface cannot carry
        // it. A hit exactly at terrain height still counts.
        if (candidate == this || !TorvaneBase::TraceCollisionPlanes(*candidate, start, ray, hit) || hit.z < terrainHeight)
            continue;
        // The ray is vertical, so dx and dy are 0 and the nearest hit is the highest surface.
        const float dx = hit.x - start.x, dy = hit.y - start.y, dz = hit.z - start.z;
        const float distance = dx * dx + dy * dy + dz * dz;
        // On equal distances the later candidate wins.
        if (distance <= best)
        {
            best = distance;
            ground = candidate;
            groundHit = hit;
        }
    }
    // The script hears only of a change. A null ground stands for bare terrain and is reported
    // too, when the unit steps down from an entity.
    if (ground != m_wpGroundEntity.Get())
    {
        if (VScriptInstance* script = GetScriptInstance();
            HasScriptFunction(script, "Actor.OnGroundEntityChanged"))
            script->CallFunction("Actor.OnGroundEntityChanged", "*o", AsObject(ground));
        m_wpGroundEntity = ground;
    }
    if (Nimbral::LockstepTransformComponent* lockstep = GetLockstep())
    {
        const VisVector_cl snapped = ground ? groundHit : VisVector_cl(position.x, position.y, terrainHeight);
        // Without announcing the change: the snap itself must not mark the ground dirty again.
        lockstep->SetPosition(snapped, false, true);
    }
    m_bGroundDirty = false;
}

void Actor::UpdateVisibility()
{
    Player* owner = GetPlayer();
    if (!owner)
        return;
    // The local player's own units are shown at all times, and by day so is any unit that has an
    // owner. A unit without an owner has already left above, with its visibility as it was.
    if (owner == PlayerManager::sm_singleton.GetLocalPlayer() || !IsNight())
    {
        SetFadeVisibility(true);
        return;
    }
    // A script without the function leaves the unit hidden: the call is then silently not made.
    // Asked of every unit of another lord on every night tick: found through a kept name.
    static const VScriptFunctionName IS_VISIBLE_TO_PLAYER("Actor.IsVisibleToPlayer");
    int visible = 0;
    if (VScriptInstance* script = GetScriptInstance())
        script->CallFunction(IS_VISIBLE_TO_PLAYER, "*o>i",
                             AsObject(PlayerManager::sm_singleton.GetLocalPlayer()), &visible);
    SetFadeVisibility(visible != 0);
}

// ---------------------------------------------------------------------------------------------
// Script, log, gaits and movement

VString Actor::ResolveChoreName(int iChoreID)
{
    VScriptInstance* script = GetScriptInstance();
    // Without a script the number itself serves as the name. With one, the name is what the script
    // returns, and it stays empty if the script returns none.
    if (!script)
        return VString::Printf("%d", iChoreID);
    std::string name;
    script->CallFunction("Actor.ResolveChoreName", "*i>s", iChoreID, &name);
    return VString::Printf("%s", name.c_str());
}

void Actor::Log(const char* szLevel, const char* szFormat, ...)
{
    // vsnprintf cuts a long message to 4095 characters and ends it with a zero. The empty string
    // set first is what a null format logs.
    char message[LOG_BUFFER_SIZE];
    message[0] = '\0';
    if (szFormat)
    {
        va_list args;
        va_start(args, szFormat);
        std::vsnprintf(message, sizeof(message), szFormat, args);
        va_end(args);
    }
    // The parts add up to a line such as "[ACTOR WARNING] (120)(Guard UID:7) Patrol[3:1] : Invalid
    // gait id: 9": level, tick, definition, id, chore with its id and phase, message. The
    // definition's name and the chore are left out when there are none.
    std::string line =
        std::string("[ACTOR ") + (szLevel ? szLevel : "") + "] (" + std::to_string(CurrentTick()) + ")(";
    if (GameEntityDefinition* definition = GetDefinition())
        line += definition->GetName() + " ";
    line += "UID:" + std::to_string(GetUniqueID()) + ") ";
    Chore* top = m_pChoreStack ? m_pChoreStack->GetTop() : nullptr;
    if (top && top->IsOfType(ScriptChore::GetClassTypeId()))
    {
        const auto* chore = static_cast<const ScriptChore*>(top);
        line += std::string(ResolveChoreName(chore->GetChoreID()).AsChar()) + "[" +
                std::to_string(static_cast<uint32_t>(chore->GetChoreID())) + ":" +
                std::to_string(chore->GetPhase()) + "] ";
    }
    line += ": ";
    line += message;
    // Passed as an argument and not as the format, so a percent sign in the message is printed as
    // it stands.
    Vision::Error.SystemMessage("%s", line.c_str());
}

int16_t Actor::AddGait(int32_t iAnimationID, float fSpeed, bool bFirstRequest, bool bReversed, int16_t iIndex)
{
    Gait_s* gait = nullptr;
    // A negative index appends a gait, an existing one overwrites that gait but leaves its id. Ids
    // therefore stay equal to positions: the first gait gets 0, the next 1. An index past the end
    // is logged and answered with -1.
    if (iIndex < 0)
    {
        m_Gaits.push_back(Gait_s{static_cast<uint16_t>(m_Gaits.size())});
        gait = &m_Gaits.back();
    }
    else if (static_cast<size_t>(iIndex) < m_Gaits.size())
        gait = &m_Gaits[static_cast<size_t>(iIndex)];
    else
    {
        Log("WARNING", "Invalid gait id: %d", iIndex);
        return -1;
    }
    gait->m_fSpeed = fSpeed;
    gait->m_iAnimationID = iAnimationID;
    gait->m_bFirstRequest = bFirstRequest;
    gait->m_bReversed = bReversed;
    return static_cast<int16_t>(gait->m_iID);
}

int16_t Actor::AddGait(const char* szAnimation, float fSpeed, bool bFirstRequest, bool bReversed,
                       int16_t iIndex)
{
    const int32_t id =
        szAnimation ? static_cast<int32_t>(AnimationManager::sm_singleton.GetDefinitionID(szAnimation)) : 0;
    return AddGait(id, fSpeed, bFirstRequest, bReversed, iIndex);
}

void Actor::SetGait(uint16_t iID, bool bPlay)
{
    if (iID >= m_Gaits.size())
    {
        Log("WARNING", "Invalid gait id: %d", iID);
        return;
    }
    // Without bPlay only the choice changes, and the running animation and m_fSpeed go on as
    // before; OnInterrupted relies on this when it puts a gait back. With bPlay the new speed
    // counts at once, not from the next game update tick.
    m_iGait = iID;
    if (bPlay)
    {
        PlayGaitAnimation();
        m_fSpeed = m_fGaitSpeed;
        ResetAnimationCounter();
    }
}

void Actor::SetIdle(uint16_t iID, bool bPlay)
{
    if (iID >= m_Gaits.size())
        return;
    m_iIdle = iID;
    if (bPlay)
        PlayIdleAnimation();
    // Taken over even when nothing was played, unlike in SetGait.
    m_fSpeed = m_fGaitSpeed;
}

// Plays one gait's animation and takes over its speed once that animation leads the queue. It
// returns false without a mesh, for an unknown id, or when another animation is in front.
// PlayGaitAnimation and PlayIdleAnimation both come through here and differ in the id they pass,
// the idle flag they set and the name they give the script.
bool Actor::PlayGaitRecord(uint16_t iIndex)
{
    if (!GetMesh())
        return false;
    if (iIndex >= m_Gaits.size())
    {
        Log("WARNING", "Invalid gait id: %d", iIndex);
        return false;
    }
    const Gait_s& gait = m_Gaits[iIndex];
    const auto iAnimationID = static_cast<uint32_t>(gait.m_iAnimationID);
    // The id form sets the queue; the gait holds only when its animation leads it. A reversed
    // gait takes a driver of its own: turning a pool driver round would turn round every
    // entity that shares it.
    GameEntity::PlayAnimation(iAnimationID, gait.m_bFirstRequest, !gait.m_bReversed, true);
    const auto& queue = GetAnimationQueue();
    if (queue.empty() || queue.front().m_iAnimationID != iAnimationID)
        return false;
    m_fGaitSpeed = gait.m_fSpeed;
    // A reversed gait plays its animation backwards, where it is now; a driver of the unit's
    // own that a reversed gait turned round plays forward again for a forward gait.
    if (VisionPoseDriver* pDriver = GetAnimationDriver())
        if (gait.m_bReversed || !pDriver->IsShared())
            pDriver->SetReversed(gait.m_bReversed, false);
    return true;
}

bool Actor::PlayGaitAnimation()
{
    if (!PlayGaitRecord(m_iGait))
        return false;
    // Reached only when the gait's animation leads the queue, so neither the flag nor the script
    // is told of a gait that failed to start.
    m_bIdlePlaying = false;
    if (VScriptInstance* script = GetScriptInstance(); HasScriptFunction(script, "DoFunction"))
        script->CallFunction("DoFunction", "*s", "OnPlayGaitAnimation");
    return true;
}

bool Actor::PlayIdleAnimation()
{
    if (!PlayGaitRecord(m_iIdle))
        return false;
    m_bIdlePlaying = true;
    if (VScriptInstance* script = GetScriptInstance(); HasScriptFunction(script, "DoFunction"))
        script->CallFunction("DoFunction", "*s", "OnPlayIdleAnimation");
    return true;
}

int32_t Actor::GetGaitAnimation(uint16_t iID)
{
    if (iID >= m_Gaits.size())
    {
        Log("WARNING", "Invalid gait id: %d", iID);
        return 0;
    }
    return m_Gaits[iID].m_iAnimationID;
}

float Actor::GetGaitSpeed(uint16_t iID)
{
    if (iID >= m_Gaits.size())
    {
        Log("WARNING", "Invalid gait id: %d", iID);
        return 0.0f;
    }
    return m_Gaits[iID].m_fSpeed;
}

void Actor::FlagToMove(bool bMove)
{
    // Each true must be matched by one false. A false too many is logged and dropped, because the
    // 8-bit count would wrap from 0 to 255.
    if (m_iMovementRefCount == 0 && !bMove)
    {
        Log("ERROR", "Movement ref count is already 0!");
        return;
    }
    m_iMovementRefCount = static_cast<uint8_t>(bMove ? m_iMovementRefCount + 1 : m_iMovementRefCount - 1);
    // The script hears only the first request and the last release: of the calls true, true,
    // false, false, it is told of the first and the fourth.
    const bool bReport = bMove ? m_iMovementRefCount == 1 : m_iMovementRefCount == 0;
    if (!bReport)
        return;
    if (VScriptInstance* script = GetScriptInstance(); HasScriptFunction(script, "DoFunction"))
        script->CallFunction("DoFunction", "*sb", "OnMoving", bMove);
}

void Actor::OnInterrupted(bool bStoring, ActorState* pState)
{
    GameFramework::CheckSimulationTick(SIG_ON_INTERRUPTED);
    if (!pState)
        return;
    if (bStoring)
    {
        // The state remembers the gait's id and whether its animation was leading the queue. On
        // resuming, only the id is put back, without playing it.
        pState->SetGait(m_iGait);
        const Gait_s* gait = GetGaitRecord(m_iGait);
        const auto& queue = GetAnimationQueue();
        pState->SetWasPlayingGait(gait && GetPoseDriver() && !queue.empty() &&
                                  queue.front().m_iAnimationID ==
                                      static_cast<uint32_t>(gait->m_iAnimationID));
    }
    else
        SetGait(pState->GetGait(), false);
    // Called last, so on storing the script gets a state that is filled in, and on resuming it
    // finds the gait id already restored.
    if (VScriptInstance* script = GetScriptInstance())
        script->CallFunction("Actor.OnInterrupted", "*ob", AsObject(pState), bStoring);
}

// ---------------------------------------------------------------------------------------------
// Navigation and tunnels

int32_t Actor::GetOwnerPlayerID() const
{
    const Player* player = GetPlayer();
    return player ? static_cast<int32_t>(player->GetID()) : 0;
}

bool Actor::CanNavigateTo(float fX, float fY, bool bSnapEnd)
{
    if (!m_pAgent || IsStatic())
        return false;
    // Reachability by the path finder's regions and tunnels comes with them; until then a
    // target is reachable when a path to it can be found.
    const VisVector_cl position = GetLockstepPosition();
    // Both positions are cut to whole numbers: 12.2 and 12.9 both give 12, so such a target counts
    // as reached and no path is generated.
    if (int32_t(position.x) == int32_t(fX) && int32_t(position.y) == int32_t(fY))
        return true;
    // Made only to answer this question; the smart pointer lets go of it on return.
    VSmartPtr<Path> path = new Path(static_cast<uint32_t>(GetOwnerPlayerID()));
    return path->Generate(m_pAgent->m_iAgentIndex, position, VisVector_cl(fX, fY, 0.0f),
                          GetTunnelConnection(), m_bIgnoringPathObstacles, bSnapEnd);
}

bool Actor::CanNavigateTo(const Location& cell)
{
    const VisVector_cl target = cell.GetMidPosition();
    return CanNavigateTo(target.x, target.y, false);
}

bool Actor::TestCollisionTo(const VisVector_cl& vTarget, VisVector_cl& vHit)
{
    if (!m_pAgent)
        return false;
    const VisVector_cl position = GetPosition();
    // The line is tested between whole-number coordinates, so the fractions of both ends are cut
    // off.
    return PathFindingManager::sm_singleton.TestLineCollision(vHit, m_pAgent->m_iAgentIndex,
                                                              int32_t(position.x), int32_t(position.y),
                                                              int32_t(vTarget.x), int32_t(vTarget.y));
}

void Actor::SetTunnel(bool bDirection, TunnelComponent* pTunnel)
{
    if (pTunnel == m_spTunnel.GetPtr() && bDirection == m_bTunnelDirection)
        return;
    m_bTunnelDirection = bDirection;
    // Same tunnel, other direction: the listener is already in place and only the direction had to
    // change.
    if (pTunnel == m_spTunnel.GetPtr())
        return;
    const int iOnDisabled = Nimbral::EventDefinitionManager::Instance().GetEventID("OnDisabled");
    auto* events = GetComponentOfType<Nimbral::EventHandlerComponent>();
    // Has to happen before m_spTunnel is replaced, as the old tunnel's event handler is reached
    // through it.
    if (m_spTunnel && events)
        if (auto* source = m_spTunnel->GetEventHandler())
            source->RemoveEventListener(events, iOnDisabled);
    m_spTunnel = pTunnel;
    // This brings "OnDisabled" to MessageFunction, which takes the unit out when its tunnel is
    // disabled.
    if (m_spTunnel && events)
        events->ListenForEvent(m_spTunnel, iOnDisabled);
}

int32_t Actor::GetTunnelConnection() const
{
    if (!m_spTunnel)
        return -1;
    const int32_t id = m_spTunnel->GetConnectionId();
    // The sign carries the direction: connection 7 is 7 forwards and -7 backwards.
    return m_bTunnelDirection ? id : -id;
}

void Actor::LeaveTunnel()
{
    SetTunnel(true, nullptr);
}

void Actor::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == MESSAGE_EVENT && iParamA)
    {
        auto* event = reinterpret_cast<Nimbral::Event*>(iParamA);
        const VString& name = event->GetName();
        if (name == "OnDisabled")
        {
            // Only the tunnel the unit is in: it was let go and carries the unit out.
            if (m_spTunnel && event->GetSender() == m_spTunnel.GetPtr())
            {
                // LeaveTunnel drops the unit's reference, so this one keeps the tunnel alive until
                // the unit is out. NotifyExit comes first because LeaveTunnel sets the direction
                // back to true.
                VSmartPtr<TunnelComponent> tunnel = m_spTunnel;
                tunnel->NotifyExit(this, m_bTunnelDirection);
                LeaveTunnel();
                m_bOffGround = false;
            }
            // "OnDisabled" from any other sender ends here too and does not reach the base class.
            return;
        }
        if (name == "OnEnterTunnel" || name == "OnExitTunnel" || name == "OnTunnelSegmentChanged")
        {
            // Gives null for an event without arguments or with arguments of another kind; the
            // event is then dropped.
            const auto* args = dynamic_cast<const TunnelEventArgs*>(event->GetArgs());
            TunnelComponent* tunnel = args ? args->m_spTunnel.GetPtr() : nullptr;
            if (!tunnel)
                return;
            if (name == "OnEnterTunnel")
            {
                SetTunnel(args->m_bForward, tunnel);
                tunnel->NotifyEnter(this, args->m_bForward);
                // Holds back UpdateGroundEntity, which would otherwise snap the unit to the
                // surface while it is in the tunnel. Leaving clears it again.
                m_bOffGround = true;
            }
            else if (name == "OnExitTunnel")
            {
                tunnel->NotifyExit(this, args->m_bForward);
                LeaveTunnel();
                m_bOffGround = false;
            }
            else
                Nimbral::ScriptTools::RunLuaScript(tunnel->GetOwnerScript(), "OnTunnelSegmentChanged",
                                                   "*oobi", tunnel, this, args->m_bForward, args->m_iSegment);
            return;
        }
    }
    GameEntity::MessageFunction(iID, iParamA, iParamB);
}

std::string Actor::GetDebugString() const
{
    std::string text = GameEntity::GetDebugString();
    char buffer[64];
    // The number shown is m_fSpeed, the speed in effect, which can differ from m_fGaitSpeed until
    // the next game update tick.
    std::snprintf(buffer, sizeof(buffer), "Gait speed: %f\n", static_cast<double>(m_fSpeed));
    text += buffer;
    if (Chore* top = m_pChoreStack ? m_pChoreStack->GetTop() : nullptr)
    {
        VString description;
        top->Describe(description);
        text += std::string(description.AsChar()) + "\n";
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Archive

void Actor::Serialize(VArchive& ar)
{
    GameEntity::Serialize(ar);
    SerializeActorRecord(ar);
}

void Actor::SerializeActorRecord(VArchive& ar)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // The layout of a newer record is unknown, so there is no telling where it ends: the whole
        // archive is marked as failed rather than read on from a wrong place.
        if (version > ARCHIVE_VERSION)
        {
            Vision::Error.Warning(
                "Actor::Serialize : Unit %llu has a record of version %d, newer than %d; it is "
                "not read",
                static_cast<unsigned long long>(GetUniqueID()), version, ARCHIVE_VERSION);
            ar.Fail("actor record of an unknown version");
            return;
        }
        // A version below 1 is taken to have no fields after the number.
        if (version < 1)
            return;
        ar >> m_iGait >> m_iIdle >> m_fSpeed >> m_fGaitSpeed >> m_fGaitAcceleration >> m_fReserved;
        // The loaded chores go into a fresh stack, which BaseInit later finds and keeps.
        m_pChoreStack = std::make_unique<ChoreStack>(this);
        m_pChoreStack->Serialize(ar);
        ar >> m_iMovementRefCount >> m_bIgnoringPathObstacles;
        m_pCluster = ar.ReadObject<Cluster>();
        ar >> m_bGroundDirty >> m_bOffGround;
        m_wpGroundEntity = ar.ReadObject<GameEntity>();
        // Records up to version 3 hold one more number at this place. It is not used, but it must
        // be read to stay in step with what follows.
        if (version <= 3)
        {
            int32_t dropped = 0;
            ar >> dropped;
        }
        // Version 3 records have both the dropped number and this flag; older ones leave the flag
        // as it is.
        if (version >= 3)
            ar >> m_bIdlePlaying;
        if (version >= 4)
        {
            m_spTunnel = ar.ReadObject<TunnelComponent>();
            ar >> m_bTunnelDirection;
        }
        FindFlyer();
    }
    else
    {
        // Written in the newest layout, which must match what the loading branch reads for
        // ARCHIVE_VERSION. A new field needs a higher version and a test for it in that branch.
        ar << ARCHIVE_VERSION << m_iGait << m_iIdle << m_fSpeed << m_fGaitSpeed << m_fGaitAcceleration
           << m_fReserved;
        // The loading branch reads a stack from each record it accepts, so a unit without one
        // writes a temporary empty stack.
        if (m_pChoreStack)
            m_pChoreStack->Serialize(ar);
        else
            ChoreStack(this).Serialize(ar);
        ar << m_iMovementRefCount << m_bIgnoringPathObstacles;
        ar.WriteObject(m_pCluster);
        ar << m_bGroundDirty << m_bOffGround;
        ar.WriteObject(m_wpGroundEntity.Get());
        ar << m_bIdlePlaying;
        ar.WriteObject(m_spTunnel.GetPtr());
        ar << m_bTunnelDirection;
    }
}

void Actor::OnDeserializationCallback(const VSerializationContext& context)
{
    GameEntity::OnDeserializationCallback(context);
}
} // namespace TorvaneBase
