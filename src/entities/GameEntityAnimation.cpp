// GameEntity: its model, animations (played, queued, counted on the lockstep animation clock),
// the sound and particle events they let through, and the props animations attach to bones.

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/MathUtils.h"
#include "entities/VisionPoseDriver.h"
#include "framework/Constants.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventArgs.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/StringUtils.h"
#include "players/TeamShaderSet.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>

namespace TorvaneBase
{
// An unchanged ID returns at once, so a running animation goes on undisturbed. Any other ID, zero
// included, first lets go of the pose driver and puts the animation counters back to their unset
// values, so no timing from the old model carries over to the new one.
void GameEntity::SetModel(const unsigned int& iModelID)
{
    if (iModelID == m_iModelID)
        return;
    PoseManager::Instance().ReleaseEntity(this);
    m_iPreviousAnimationID = 0;
    // The largest 32-bit tick stands for "not started". With a length of 0 the finish is
    // 2147483647, which no 32-bit tick can exceed, so AnimationComplete answers false until
    // ResetAnimationCounter sets a real start.
    m_iAnimationStartTick = 2147483647;
    m_iAnimationTickLength = 0;
    m_iAnimationCompletions = 0;
    m_fAnimationStartTime = 0.0f;
    StopAnimationClock();
    m_iModelID = iModelID;
    if (iModelID == 0)
    {
        SetMesh(nullptr);
        return;
    }
    ApplyModelMesh();
}

// If the levels of detail cannot be applied, the current mesh stays as it is. SetModel has stored
// the new m_iModelID by then, so another call of SetModel with that ID returns early and does not
// try again.
void GameEntity::ApplyModelMesh()
{
    ModelManager& models = ModelManager::Instance();
    if (!models.ApplyLODs(this, m_iModelID))
        return;
    if (Player* pOwner = GetPlayer())
        ApplyTeamShaderSet(this, pOwner);
    // The level in use for the base render context: its mesh, loaded on first use.
    const int iLevel = std::max(0, GetLODComponent()->GetCurrentLevel());
    SetMesh(models.GetModel(m_iModelID, iLevel));
}

// A null or empty name becomes ID 0. The last flag is unnamed and ignored: playing by name asks
// for blending in every case.
bool GameEntity::PlayAnimation(const char* szName, bool bRandomStart, bool bShared, bool)
{
    const uint32_t iID = szName && *szName ? AnimationManager::sm_singleton.GetDefinitionID(szName) : 0;
    return PlayAnimation(iID, bRandomStart, bShared, true);
}

// Plays at once and makes this request the whole queue. False does not always mean failure: it
// also comes back when the animation is already at the front with a driver, and then the requests
// waiting behind it are kept.
bool GameEntity::PlayAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend)
{
    const AnimationRequest request{.m_iAnimationID = iAnimationID,
                                   .m_bRandomStart = bRandomStart,
                                   .m_bShared = bShared,
                                   .m_bBlend = bBlend,
                                   .m_fQueuedMarker = 0.0f};
    if (!PlayAnimation(request))
        return false;
    // Cleared only after the request has played, because PlayAnimation reads the old front to spot
    // a repeat and to record the previous ID. ID 0 leaves the queue empty, so the next
    // QueueAnimation plays immediately.
    m_AnimationQueue.clear();
    if (iAnimationID != 0)
        m_AnimationQueue.push_back(request);
    return true;
}

void GameEntity::QueueAnimation(unsigned int iAnimationID, bool bRandomStart, bool bShared, bool bBlend)
{
    GameFramework::CheckSimulationTick(
        "void __thiscall TorvaneBase::GameEntity::QueueAnimation(unsigned int,bool,bool,bool)");
    // The front of the queue is the animation being played, so an empty queue means there is
    // nothing to wait for. Otherwise the request stays at the back until OnAnimationComplete
    // reaches it.
    if (m_AnimationQueue.empty())
    {
        PlayAnimation(iAnimationID, bRandomStart, bShared, true);
        return;
    }
    const AnimationRequest request{.m_iAnimationID = iAnimationID,
                                   .m_bRandomStart = bRandomStart,
                                   .m_bShared = bShared,
                                   .m_bBlend = bBlend,
                                   .m_fQueuedMarker = 1.0f};
    m_AnimationQueue.push_back(request);
}

// Gets a driver for the request, restarts the play clock and brings the props into line with the
// definition. It reads the queue but never changes it; the callers do that afterwards.
bool GameEntity::PlayAnimation(const AnimationRequest& request)
{
    Trace("GameEntity::PlayAnimation (%d)", static_cast<int>(request.m_iAnimationID));
    if (!GetMesh())
        return false;
    if (!m_AnimationQueue.empty())
    {
        // A repeat of the front animation keeps its driver: a finished one is rewound together
        // with its props, a running one is left alone. If the driver has been released, the
        // request goes on below and asks for a new one.
        if (m_AnimationQueue.front().m_iAnimationID == request.m_iAnimationID && m_spAnimationDriver)
        {
            if (m_spAnimationDriver->IsComplete())
            {
                m_spAnimationDriver->Reset();
                ResetAnimationProps();
            }
            return false;
        }
        m_iPreviousAnimationID = m_AnimationQueue.front().m_iAnimationID;
    }
    VisionPoseDriver* pDriver = PoseManager::Instance().RequestPoseDriver(
        this, request.m_iAnimationID, request.m_bShared, request.m_bBlend, request.m_bRandomStart, false);
    if (!pDriver)
    {
        Log("WARNING", "GameEntity::PlayAnimation : Unable to create pose driver for Animation ID '%d'!",
            static_cast<int>(request.m_iAnimationID));
        Trace("GameEntity::PlayAnimation : Unable to create pose driver for Animation ID '%d'!",
              static_cast<int>(request.m_iAnimationID));
        return false;
    }
    m_fAnimationStartTime = pDriver->GetTime();
    m_iAnimationCompletions = 0;
    // The clock counts from this tick, whatever position the driver starts at, so a random start
    // does not shift the tick on which the cycle completes.
    StartAnimationClock(pDriver->GetLength());
    if (const AnimationDefinition* pDef =
            AnimationManager::sm_singleton.GetDefinition(request.m_iAnimationID))
        for (const std::unique_ptr<AnimationProp>& prop : pDef->m_Props)
            AttachAnimationProp(*prop);
    // Must follow the attach loop in the same tick. The loop stamps every prop it uses with the
    // current tick, and whatever lacks that stamp belongs to an earlier animation.
    DetachStaleAnimationProps();
    return true;
}

// Starts the count that AnimationComplete reads. It is separate from the play clock: PlayAnimation
// does not touch it, so a caller who wants to time a new animation has to call this after playing
// it.
void GameEntity::ResetAnimationCounter()
{
    GameFramework::CheckSimulationTick(
        "void __thiscall TorvaneBase::GameEntity::ResetAnimationCounter(void)");
    // Ticks are counted as 32-bit signed numbers, as the record stores them.
    m_iAnimationStartTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    // The length is cut down to whole ticks. At, say, 20 ticks per second, 1.26 seconds make 25.2
    // and count as 25.
    if (m_spAnimationDriver)
    {
        // The driver's speed is deliberately left out: every peer counts the written length.
        m_iAnimationTickLength =
            static_cast<int32_t>(m_spAnimationDriver->GetLength() * SIMULATION_TICKS_PER_SECOND);
        Trace("GameEntity::ResetAnimationCounter : Resetting animation counter. Tick length is: %d",
              m_iAnimationTickLength);
    }
    else
    {
        m_iAnimationTickLength = 0;
        Trace("GameEntity::ResetAnimationCounter : No animation playing!");
    }
}

// True once the given fraction of the counted length has passed. With start 100, length 25 and
// fraction 0.5, the 12.5 ticks are cut to 12, the finish is 112 and the answer turns true on tick
// 113. With a length of 0 it is true from the tick after the reset.
bool GameEntity::AnimationComplete(float fFraction)
{
    GameFramework::CheckSimulationTick("bool __thiscall TorvaneBase::GameEntity::AnimationComplete(float)");
    // In 64 bits: the unset start (2147483647) plus a length would overflow 32 bits.
    const int64_t iFinish = static_cast<int64_t>(m_iAnimationStartTick) +
                            static_cast<int64_t>(static_cast<float>(m_iAnimationTickLength) * fFraction);
    const int64_t iNow = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    const bool bComplete = iNow > iFinish;
    Trace("GameEntity::AnimationComplete : started on %d, animation tick length %d (%f), finishes on tick "
          "%lld, "
          "currently %s",
          m_iAnimationStartTick, m_iAnimationTickLength, static_cast<double>(fFraction),
          static_cast<long long>(iFinish), bComplete ? "true" : "false");
    return bComplete;
}

namespace
{
// Entities whose animation clock runs; visited each tick, the due ones in GUID order.
std::vector<GameEntity*>& AnimationClocks()
{
    // Never destroyed: entities held by other process-wide objects leave it as they go at exit.
    static auto* s_pEntities = new std::vector<GameEntity*>();
    return *s_pEntities;
}
} // namespace

// The flag mirrors membership in the list and keeps an entity from being listed twice. A second
// entry would count the same completion twice in one tick, since a completion with nothing queued
// leaves the clock running.
void GameEntity::JoinAnimationClocks(GameEntity* pEntity)
{
    if (!pEntity->m_bOnAnimationClock)
    {
        pEntity->m_bOnAnimationClock = true;
        AnimationClocks().push_back(pEntity);
    }
}

// Sets the tick from which all later cycles are measured. A length that comes to less than one
// tick stops the clock instead, as such a cycle could not be counted.
void GameEntity::StartAnimationClock(float fSeconds)
{
    m_iAnimationPlayTick = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    m_iAnimationPlayTickLength = static_cast<int32_t>(fSeconds * SIMULATION_TICKS_PER_SECOND);
    if (m_iAnimationPlayTickLength > 0)
        JoinAnimationClocks(this);
    else
        StopAnimationClock();
}

// The list holds plain pointers, so an entity has to leave it before it is destroyed. Stopping a
// clock that is not running is harmless: the flag skips the search.
void GameEntity::StopAnimationClock()
{
    m_iAnimationPlayTick = 2147483647;
    m_iAnimationPlayTickLength = 0;
    if (m_bOnAnimationClock)
    {
        m_bOnAnimationClock = false;
        std::erase(AnimationClocks(), this);
    }
}

// Due on each whole multiple of the length after the start, but not on the start tick itself.
// Played on tick 100 with length 25, it is due on 125, 150 and so on. The length is tested first,
// which keeps the remainder from dividing by zero.
bool GameEntity::IsAnimationCycleDue(int64_t iNow) const
{
    const int64_t iPlayed = m_iAnimationPlayTick;
    return m_iAnimationPlayTickLength > 0 && iNow > iPlayed &&
           (iNow - iPlayed) % m_iAnimationPlayTickLength == 0;
}

void GameEntity::UpdateAnimationClocks()
{
    const int64_t iNow = static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick());
    // The due entities are gathered before any is told, because a completion can start or stop
    // clocks and so change the list being walked. The smart pointers keep them alive should an
    // earlier completion remove one.
    std::vector<VSmartPtr<GameEntity>> due;
    for (GameEntity* pEntity : AnimationClocks())
        if (pEntity->IsAnimationCycleDue(iNow))
            due.emplace_back(pEntity);
    if (due.empty())
        return;
    // The list is in the order in which clocks were started. Sorting by ID makes the order of
    // completions, and with it the order of draws from the gameplay generator, independent of that
    // history.
    std::sort(due.begin(), due.end(),
              [](const VSmartPtr<GameEntity>& a, const VSmartPtr<GameEntity>& b)
              { return static_cast<int64_t>(a->GetUniqueID()) < static_cast<int64_t>(b->GetUniqueID()); });
    // One completion may play, stop or remove another entity's animation: each is asked again.
    for (const VSmartPtr<GameEntity>& sp : due)
        if (sp->m_bOnAnimationClock && sp->IsAnimationCycleDue(iNow))
            sp->OnAnimationComplete();
}

// Counts the cycle and moves the queue on by one. With fewer than two requests there is nothing to
// move to, so the current animation keeps its clock and goes on being counted. A successful change
// sets the count back to 0.
void GameEntity::OnAnimationComplete()
{
    ++m_iAnimationCompletions;
    if (m_AnimationQueue.size() < 2)
        return;
    if (m_bAnimationQueueRandom)
    {
        // The requests after the front, shuffled from the gameplay generator only.
        std::vector<AnimationRequest> rest(std::next(m_AnimationQueue.begin()), m_AnimationQueue.end());
        // The number of draws depends only on the queue's size: three waiting requests take two
        // draws, with arguments 2 and 3. Skipping or adding a draw would shift every later
        // gameplay random number.
        for (size_t k = 1; k < rest.size(); ++k)
            std::swap(rest[k], rest[static_cast<size_t>(GameplayRandomIndex(static_cast<int>(k) + 1))]);
        std::copy(rest.begin(), rest.end(), std::next(m_AnimationQueue.begin()));
    }
    const AnimationRequest next = *std::next(m_AnimationQueue.begin());
    // Played while the old animation is still at the front, so that it is recorded as the previous
    // one. If both are the same animation, the clock is not restarted, and its next multiple ends
    // the second run.
    PlayAnimation(next);
    // When looping, the finished request goes to the back before it leaves the front: A, B, C
    // becomes A, B, C, A and then B, C, A.
    if (m_bAnimationQueueLooping)
        m_AnimationQueue.push_back(m_AnimationQueue.front());
    m_AnimationQueue.pop_front();
}

// Swaps pose drivers as the entity goes on and off screen. The play clock and the queue are left
// untouched, so completions fall on the same ticks whether or not anyone sees the entity.
void GameEntity::FollowVisibilityWithPoseDriver()
{
    PoseManager& poses = PoseManager::Instance();
    if (!WasVisibleInAnyLastFrame())
    {
        // Off screen a shared driver serves others better.
        if (m_spAnimationDriver && m_spAnimationDriver->IsShared())
            poses.ReleaseEntity(this);
        return;
    }
    if (m_spAnimationDriver)
    {
        // The state is read before the request, as the request may replace m_spAnimationDriver. It
        // is then written to the unshared driver so that the animation carries on from where it
        // was.
        const bool bPaused = m_spAnimationDriver->IsPaused();
        const bool bLooping = m_spAnimationDriver->IsLooping();
        const float fSpeed = m_spAnimationDriver->GetSpeed();
        const float fPosition = m_spAnimationDriver->GetPosition();
        VisionPoseDriver* pDriver =
            poses.RequestPoseDriver(this, m_spAnimationDriver->GetAnimationID(), false, true, true, false);
        if (!pDriver)
            return;
        if (bPaused)
            pDriver->Pause();
        pDriver->SetLooping(bLooping);
        pDriver->SetSpeed(fSpeed);
        pDriver->SetPosition(fPosition);
        return;
    }
    // Without a driver, the front of the queue still tells what should be playing, so its request
    // is made again with its own shared and random start flags.
    if (!m_AnimationQueue.empty())
    {
        const AnimationRequest& front = m_AnimationQueue.front();
        poses.RequestPoseDriver(this, front.m_iAnimationID, front.m_bShared, true, front.m_bRandomStart,
                                false);
    }
}

// Registers the definition's events on the current driver with this entity as the receiver. With
// no driver it does nothing; with no definition the animation plays on without events.
void GameEntity::OnAnimationChanged()
{
    if (!m_spAnimationDriver)
        return;
    const AnimationDefinition* pDef =
        AnimationManager::sm_singleton.GetDefinition(m_spAnimationDriver->GetAnimationID());
    if (!pDef)
    {
        Log("WARNING", "GameEntity::MessageFunction : Unable to find animation definition for newly attached "
                       "animation!");
        return;
    }
    for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
        m_spAnimationDriver->AddAnimationEvent(this, *pEvent);
}

namespace
{
// Whether a particle effect shows is presentation: it draws from a generator of its own, 0 to
// 32767 like the C runtime's, so that neither the gameplay generator nor the C runtime's numbers
// (which scripts and game rules read inside the tick) depend on which effects happened to play.
int PresentationRand()
{
    // One sequence for the whole process, the same in each run: the first step gives 1103527590,
    // whose upper bits yield 16838. The unsigned type makes the overflow wrap in a defined way.
    static uint32_t s_iState = 1;
    s_iState = s_iState * 1103515245u + 12345u;
    return static_cast<int>((s_iState >> 16) & 0x7FFFu);
}
} // namespace

bool GameEntity::ParticleEventInSight(const Nimbral::ParticleEventArgs& args)
{
    if (!IsVisible())
        return false;
    // A level-of-detail limit, when set, rules alone; only without one does the distance count.
    if (args.m_iLODLimit >= 0)
    {
        const Nimbral::EntityLODComponent* pLOD = GetLODComponent();
        return pLOD && pLOD->GetCurrentLevel() <= args.m_iLODLimit;
    }
    // A negative distance means no limit. Otherwise squares are compared to spare the root: a
    // limit of 1000 is tested against 1000000, and an effect exactly at the limit is not shown.
    if (args.m_fMaxDistance < 0.0f)
        return true;
    // Without a camera nobody looks, so no distance is near enough.
    const Nimbral::Camera* pCamera = GameFramework::Instance().GetMainCamera();
    if (!pCamera)
        return false;
    return (pCamera->GetPosition() - GetPosition()).GetLengthSquared() <
           args.m_fMaxDistance * args.m_fMaxDistance;
}

// Keeps the list bounded by dropping the oldest event when it is full, so events that nobody
// collects cannot pile up.
void GameEntity::AddPresentationEvent(PresentationEvent_s event)
{
    if (m_PresentationEvents.size() >= MAX_PRESENTATION_EVENTS)
        m_PresentationEvents.erase(m_PresentationEvents.begin());
    m_PresentationEvents.push_back(std::move(event));
}

// Looks for the first event with this ID that carries sound or particle arguments; others are
// passed over. True means that such an event was found, not that it was added: the interval, the
// chance or the view may still hold it back.
bool GameEntity::HandlePresentationEvent(int iEventID)
{
    const AnimationDefinition* pDef =
        m_spAnimationDriver
            ? AnimationManager::sm_singleton.GetDefinition(m_spAnimationDriver->GetAnimationID())
            : nullptr;
    if (!pDef)
        return false;
    for (const std::unique_ptr<AnimationEvent>& pEvent : pDef->m_Events)
    {
        if (pEvent->m_iEventID != iEventID || !pEvent->m_spArgs)
            continue;
        const float fNow = static_cast<float>(Vision::Timer.GetTime());
        if (auto* pSound = dynamic_cast<Nimbral::SoundEventArgs*>(pEvent->m_spArgs.GetPtr()))
        {
            // Sounds and particles keep separate times per entity, so a sound does not delay an
            // effect. An event exactly one interval after the last is still dropped.
            if (fNow - m_fLastSoundEventTime > PRESENTATION_EVENT_INTERVAL)
            {
                m_fLastSoundEventTime = fNow;
                AddPresentationEvent({true, pSound->m_sSound, fNow, {}});
            }
            return true;
        }
        if (auto* pParticle = dynamic_cast<Nimbral::ParticleEventArgs*>(pEvent->m_spArgs.GetPtr()))
        {
            if (fNow - m_fLastParticleEventTime > PRESENTATION_EVENT_INTERVAL)
            {
                // Set before chance and sight are tested, so an effect that fails either one still
                // holds back the next for a full interval.
                m_fLastParticleEventTime = fNow;
                float fChance = pParticle->m_fChance;
                // A chance outside the range above 0 up to 1 counts as certain; the negated form
                // catches NaN as well. With 0.25, draws from 0 to 8191 pass, which is a quarter of
                // the 32768 possible values.
                if (!(fChance > 0.0f && fChance <= 1.0f))
                    fChance = 1.0f;
                const float r = static_cast<float>(PresentationRand()) / 32767.0f;
                if (!(fChance < r) && ParticleEventInSight(*pParticle) && !pParticle->m_sFile.empty())
                    AddPresentationEvent({false, pParticle->m_sFile, fNow, pParticle->m_sBone});
            }
            return true;
        }
    }
    return false;
}

void GameEntity::ClearAnimationProps()
{
    // The list is moved out first, so that anything called back during the removal finds it empty
    // instead of changing it while it is walked.
    std::vector<std::unique_ptr<AnimationPropEntry>> props = std::move(m_AnimationProps);
    m_AnimationProps.clear();
    // Every prop entity goes, attached or not: a prop detached when an animation stopped naming
    // it is still an entity of the world, and nothing else would ever remove it.
    for (const std::unique_ptr<AnimationPropEntry>& entry : props)
    {
        if (!entry->m_spProp)
            continue;
        if (entry->m_bAttached)
            Detach(entry->m_spProp);
        if (GameEntity* pProp = AsGameEntity(entry->m_spProp))
            GameEntityManager::sm_singleton.Remove(pProp, true, 0, false);
    }
}

// Gives null for a null object and for any other type, so callers need only one test. The type
// check has to come before the static cast.
GameEntity* GameEntity::AsGameEntity(VisTypedEngineObject_cl* pObject)
{
    return pObject && pObject->IsOfType(GameEntity::GetClassTypeId()) ? static_cast<GameEntity*>(pObject)
                                                                      : nullptr;
}

GameEntity* GameEntity::AttachProp(const char* szModel, const char* szBone)
{
    const uint32_t iModelID = szModel ? ModelManager::Instance().GetDefinitionID(szModel) : 0;
    return iModelID ? AttachProp(iModelID, szBone) : nullptr;
}

GameEntity* GameEntity::AttachProp(unsigned int iModelID, const char* szBone)
{
    GameEntity* pProp = AsGameEntity(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl(0.0f, 0.0f, 0.0f)));
    if (!pProp)
        return nullptr;
    pProp->SetStatic(false);
    pProp->SetModel(iModelID);
    // SetModel has applied the shaders of the prop's own owner, if it has one. The prop should
    // wear the colours of the entity that holds it, so that owner is used here.
    if (Player* pOwner = GetPlayer())
        ApplyTeamShaderSet(pProp, pOwner);
    Attach(pProp, ANIMATION_PROP_LABEL, szBone);
    return pProp;
}

// Reuses a prop entity of the same model where it can and creates one otherwise, then stamps the
// entry with this tick.
bool GameEntity::AttachAnimationProp(const AnimationProp& prop)
{
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    AnimationPropEntry* pEntry = nullptr;
    // An entry stamped this tick is already taken. If a definition names one model for two joints,
    // the second prop therefore gets an entity of its own instead of pulling the first off its
    // joint.
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (entry->m_iLastUsedTick != iTick && entry->m_iModelID == prop.m_iModelID)
        {
            pEntry = entry.get();
            break;
        }
    if (pEntry)
    {
        // Same model but another joint: the entity is taken off the old bone and attached again
        // below. Bone names are compared without regard to case.
        if (!Nimbral::StringUtils::EqualsNoCase(pEntry->m_sBone.c_str(), prop.m_sJoint.c_str()))
        {
            Detach(pEntry->m_spProp);
            pEntry->m_sBone = prop.m_sJoint;
            pEntry->m_bAttached = false;
        }
        if (!pEntry->m_bAttached)
            Attach(pEntry->m_spProp, ANIMATION_PROP_LABEL, pEntry->m_sBone.c_str());
    }
    else
    {
        GameEntity* pNew = AttachProp(prop.m_iModelID, prop.m_sJoint.c_str());
        if (!pNew)
        {
            Vision::Error.Warning(
                "Unable to attach animation prop with model id '%d' to joint '%s'; Skipping...",
                static_cast<int>(prop.m_iModelID), prop.m_sJoint.c_str());
            return false;
        }
        auto entry = std::make_unique<AnimationPropEntry>();
        entry->m_spProp = pNew;
        entry->m_sBone = prop.m_sJoint;
        entry->m_iModelID = prop.m_iModelID;
        // Stored already: a new prop starts its animation once the model's mesh is there.
        entry->m_iAnimationID = prop.m_iAnimationID;
        // The pointer stays valid after the move into the vector, because only the owning pointer
        // moves and the entry itself stays in place.
        pEntry = entry.get();
        m_AnimationProps.push_back(std::move(entry));
        if (prop.m_iAnimationID != 0 && pNew->PlayAnimation(prop.m_iAnimationID, false, false, true))
            if (VisionPoseDriver* pDriver = pNew->GetAnimationDriver())
                pDriver->SetLooping(true);
    }
    GameEntity* pPropEntity = AsGameEntity(pEntry->m_spProp);
    // Undoes the hiding done by DetachAnimationProp, without which a reused prop would stay
    // invisible.
    if (pPropEntity)
        pPropEntity->SetVisibleBitmask(0xFFFFFFFFu);
    // A prop that keeps its animation is not restarted. ID 0 means the prop has none, so its
    // driver is released and the old movement does not go on.
    if (pEntry->m_iAnimationID != prop.m_iAnimationID)
    {
        pEntry->m_iAnimationID = prop.m_iAnimationID;
        if (pPropEntity && prop.m_iAnimationID != 0)
        {
            if (pPropEntity->PlayAnimation(prop.m_iAnimationID, false, false, true))
                if (VisionPoseDriver* pDriver = pPropEntity->GetAnimationDriver())
                    pDriver->SetLooping(true);
        }
        else if (pPropEntity)
            PoseManager::Instance().ReleaseEntity(pPropEntity);
    }
    pEntry->m_bAttached = true;
    pEntry->m_iLastUsedTick = iTick;
    return true;
}

// Detached entries stay in the list with their entities, ready for AttachAnimationProp to use
// again when a later animation names the same model.
void GameEntity::DetachStaleAnimationProps()
{
    const uint32_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (entry->m_bAttached && entry->m_iLastUsedTick != iTick)
        {
            Detach(entry->m_spProp);
            entry->m_bAttached = false;
        }
}

// Rewinds the attached props along with the animation that carries them, so that both start over
// together. Detached ones are left alone.
void GameEntity::ResetAnimationProps()
{
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
        if (GameEntity* pProp = entry->m_bAttached ? AsGameEntity(entry->m_spProp) : nullptr)
            if (VisionPoseDriver* pDriver = pProp->GetAnimationDriver())
                pDriver->Reset();
}

// Updates the record of a prop and hides the entity; it does not cut the link itself. Setting the
// animation ID to 0 makes a later reuse see a difference and start the prop's animation again.
void GameEntity::DetachAnimationProp(VisTypedEngineObject_cl* pObject)
{
    for (const std::unique_ptr<AnimationPropEntry>& entry : m_AnimationProps)
    {
        if (entry->m_spProp.GetPtr() != pObject)
            continue;
        entry->m_bAttached = false;
        entry->m_iAnimationID = 0;
        if (GameEntity* pProp = AsGameEntity(pObject))
        {
            PoseManager::Instance().ReleaseEntity(pProp);
            pProp->SetVisibleBitmask(0);
        }
    }
}
} // namespace TorvaneBase
