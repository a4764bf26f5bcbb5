#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PhysicsManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "entities/VisionPoseDriver.h"
#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/Event.h"
#include "nimbral/EventArgs.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/PhysicsModule.h"
#include "nimbral/StreamManager.h"
#include "os/CRuntime.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "EntityTestSupport.h"

#include <cstring>

using namespace TorvaneBase;

namespace
{
// Sequence lengths: Idle 2.0 s (80 ticks), Walk 1.0 s, Attack 0.5 s, Wave a vertex sequence.
const char* const ANIMS =
    "tanim 1\nsequence Idle skeletal 2.0\nsequence Walk skeletal 1.0\n"
    "sequence Attack skeletal 0.5\nsequence Odd skeletal 0.3125\nsequence Wave vertex 0.5\n";

class AnimationFixture : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("models/unit.tmesh", "tmesh 1\nbone root -1\nbone hand_r 0\nsurface body\n");
        Write("models/flag.tmesh", "tmesh 1\nsurface cloth\n");
        Write("anims/unit.tanim", ANIMS);
        Write("physics/unit.tphys", "ragdoll\n");
        Write("definitions/models.xml", R"(<models name="units">
            <model name="peasant"><lod path="models/unit.tmesh"/><animation name="units.*"/></model>
            <model name="flag"><lod path="models/flag.tmesh"/><animation name="units.wave"/></model></models>)");
        Write("definitions/animations.xml", R"(<animations name="units">
            <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
            <animation name="walk" sequence="Walk" file="anims/unit.tanim">
              <event frame_time="0.25" args_type="SoundEventArgs" sound="step"/>
              <event frame_time="0.26" args_type="SoundEventArgs" sound="step2"/>
              <event frame_time="0.5" args_type="ParticleEventArgs" file="dust.fx" chance="1.5"/>
            </animation>
            <animation name="attack" sequence="Attack" file="anims/unit.tanim" noblend="true"/>
            <animation name="odd" sequence="Odd" file="anims/unit.tanim"/>
            <animation name="wave" sequence="Wave" file="anims/unit.tanim"/>
            <animation name="missing" sequence="NoSuchSequence" file="anims/unit.tanim"/></animations>)");
        Write("definitions/physics.xml", R"(<physics>
            <physics_object name="ragdoll_unit"><hkx path="physics/unit.tphys" ragdoll_hierarchy="TRUE"/></physics_object>
            <physics_object name="flag_cloth"><hkx path="physics/unit.tphys" model="units.flag"/></physics_object>
            <physics_object name="broken"><hkx path="physics/none.tphys"/></physics_object>
            <group name="Extra"><physics_object name="soft"><hkx path="physics/unit.tphys" model="nope"/></physics_object>
              <physics_object name="noted"><note text="hkx second"/><hkx path="physics/unit.tphys" ragdoll_hierarchy="true"/></physics_object></group>
            </physics>)");
        m_pAppPhysics = Nimbral::PhysicsModule::GetApplicationModule();
        Nimbral::PhysicsModule::SetApplicationModule(&m_Physics);
        ModelManager::Instance().JoinCallbacks();
        PoseManager::Instance().Init();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        ASSERT_TRUE(AnimationManager::sm_singleton.LoadDefinitions());
        ASSERT_TRUE(PhysicsManager::sm_instance.LoadDefinitions());
        Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
    }
    void TearDown() override
    {
        m_Entities.clear();
        PoseManager::Instance().DeInit();
        PhysicsManager::sm_instance.DestroyDefinitions();
        AnimationManager::sm_singleton.DeInit();
        ModelManager::Instance().DeInit();
        Nimbral::StreamManager::Instance().Reset();
        // The application's own module again, as the next test (or game) of this process finds it.
        Nimbral::PhysicsModule::SetApplicationModule(m_pAppPhysics);
        Nimbral::SimulationManager::Instance().Reset();
        EntityFixture::TearDown();
    }
    GameEntity* NewEntity(unsigned int iModel = 1)
    {
        m_Entities.push_back(new GameEntity());
        GameEntity* p = m_Entities.back();
        p->AddComponent(new Nimbral::EventHandlerComponent()); // as every initialised entity has
        p->AddComponent(new ShaderAssignmentComponent());
        p->SetModel(iModel);
        return p;
    }
    static uint32_t ID(const char* szName) { return AnimationManager::sm_singleton.GetDefinitionID(szName); }
    static void SetTick(uint32_t iTick) { Nimbral::SimulationManager::Instance().SetCurrentTick(iTick); }
    static void Frame(float fSeconds)
    {
        VisAnimControl_cl::AdvanceAll(fSeconds);
        Vision::Timer.AdvanceTime(fSeconds);
        Vision::Timer.Update();
    }
    // Simulation ticks, each with its frame, as the runner plays them.
    static void RunTicks(int32_t iTicks)
    {
        Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
        for (int32_t i = 0; i < iTicks; ++i)
        {
            simulation.SetCurrentTick(simulation.GetCurrentTick() + 1);
            GameEntity::UpdateAnimationClocks();
            Frame(0.025f);
        }
    }

    Nimbral::PhysicsModule m_Physics;
    Nimbral::PhysicsModule* m_pAppPhysics = nullptr;
    std::vector<VSmartPtr<GameEntity>> m_Entities;
};
} // namespace

TEST_F(AnimationFixture, CompletionComesOnTheExactTick)
{
    struct Case_s
    {
        const char* m_szAnimation;
        float m_fFraction;
        uint32_t m_iLastFalse; // the tick before completion (started on tick 100)
    } cases[] = {
        {"units.idle", 1.0f, 180},   // 80 ticks
        {"units.idle", 0.5f, 140},   // 40
        {"units.walk", 1.0f, 140},   // 40
        {"units.walk", 0.33f, 113},  // trunc(13.2)
        {"units.attack", 1.0f, 120}, // 20
        {"units.odd", 1.0f, 112},    // trunc(12.5)
        {"units.odd", 0.0f, 100},
    };
    for (const Case_s& c : cases)
    {
        GameEntity* p = NewEntity();
        ASSERT_TRUE(p->PlayAnimation(c.m_szAnimation, false, false, false)) << c.m_szAnimation;
        SetTick(100);
        p->ResetAnimationCounter();
        SetTick(c.m_iLastFalse);
        EXPECT_FALSE(p->AnimationComplete(c.m_fFraction)) << c.m_szAnimation << " " << c.m_fFraction;
        SetTick(c.m_iLastFalse + 1);
        EXPECT_TRUE(p->AnimationComplete(c.m_fFraction)) << c.m_szAnimation << " " << c.m_fFraction;
    }
}

TEST_F(AnimationFixture, UnsetStartNeverCompletesAndDoesNotOverflow)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation("units.idle", false, false, false));
    EXPECT_EQ(p->GetAnimationStartTick(), 2147483647);
    for (uint32_t iTick : {0u, 1000000u, 2147483647u, 4000000000u})
    {
        SetTick(iTick);
        EXPECT_FALSE(p->AnimationComplete(1.0f)) << iTick;
    }
    // Without a driver the length is 0: complete from the next tick on.
    GameEntity* pBare = NewEntity(0);
    SetTick(7);
    pBare->ResetAnimationCounter();
    EXPECT_EQ(pBare->GetAnimationTickLength(), 0);
    EXPECT_FALSE(pBare->AnimationComplete(1.0f));
    SetTick(8);
    EXPECT_TRUE(pBare->AnimationComplete(1.0f));
}

TEST_F(AnimationFixture, QueueAdvancesOnCompletionLoopsAndShufflesFromTheGameplayGenerator)
{
    const std::vector<uint32_t> all = {ID("units.idle"), ID("units.walk"), ID("units.attack"),
                                       ID("units.odd")};
    auto run = [&](uint32_t iSeed)
    {
        GameFramework::Instance().GetGameplayRNG().SetSeed(iSeed);
        OS::SRand(77);
        GameEntity* p = NewEntity();
        p->SetAnimationQueueLooping(true);
        p->SetAnimationQueueRandom(true);
        p->PlayAnimation(all[0], false, false, true);
        for (size_t i = 1; i < all.size(); ++i)
            p->QueueAnimation(all[i], false, false, true);
        std::vector<uint32_t> order;
        for (int i = 0; i < 12; ++i)
        {
            order.push_back(p->GetAnimationQueue().front().m_iAnimationID);
            EXPECT_EQ(p->GetAnimationDriver()->GetAnimationID(), order.back());
            // Only the order changes: the queue always holds the four requests.
            std::vector<uint32_t> held;
            for (const GameEntity::AnimationRequest& r : p->GetAnimationQueue())
                held.push_back(r.m_iAnimationID);
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, all);
            // Play whatever runs now for its length in ticks.
            RunTicks(p->GetAnimationPlayTickLength());
        }
        const int iNext = OS::Rand();
        OS::SRand(77);
        EXPECT_EQ(iNext, OS::Rand()) << "the C runtime's generator was used";
        PoseManager::Instance().ReleaseEntity(p);
        m_Entities.pop_back();
        return order;
    };
    const std::vector<uint32_t> a = run(1234);
    const std::vector<uint32_t> b = run(1234);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, run(99)) << "another seed, another order";
    EXPECT_EQ(a.front(), all[0]);
}

TEST_F(AnimationFixture, QueueWithoutLoopingStopsOnItsLastRequest)
{
    GameEntity* p = NewEntity();
    p->PlayAnimation(ID("units.attack"), false, false, true);
    p->QueueAnimation(ID("units.walk"), false, false, true);
    ASSERT_EQ(p->GetAnimationQueue().size(), 2u);
    EXPECT_FLOAT_EQ(p->GetAnimationQueue().back().m_fQueuedMarker, 1.0f);
    EXPECT_FLOAT_EQ(p->GetAnimationQueue().front().m_fQueuedMarker, 0.0f);
    // The attack lasts 20 ticks: the walk follows on the 20th, not before.
    RunTicks(19);
    EXPECT_EQ(p->GetAnimationQueue().size(), 2u);
    RunTicks(1);
    ASSERT_EQ(p->GetAnimationQueue().size(), 1u);
    EXPECT_EQ(p->GetAnimationDriver()->GetAnimationID(), ID("units.walk"));
    EXPECT_EQ(p->GetAnimationCompletions(), 0u); // the new animation's own count
    RunTicks(40);
    EXPECT_EQ(p->GetAnimationQueue().size(), 1u);
    EXPECT_EQ(p->GetAnimationCompletions(), 1u);
    Frame(0.01f);
    EXPECT_TRUE(p->GetAnimationDriver()->IsComplete());
    // Asking for the front again restarts only a complete animation, and reports false.
    EXPECT_FALSE(p->PlayAnimation(ID("units.walk"), false, false, true));
    EXPECT_FALSE(p->GetAnimationDriver()->IsComplete());
    EXPECT_FLOAT_EQ(p->GetAnimationDriver()->GetTime(), 0.0f);
}

TEST_F(AnimationFixture, PlayFailsWithoutMeshOrSequence)
{
    GameEntity* pBare = NewEntity(0);
    EXPECT_FALSE(pBare->PlayAnimation(ID("units.idle"), false, false, true));
    GameEntity* p = NewEntity();
    VisLogCapture log;
    EXPECT_FALSE(p->PlayAnimation(ID("units.missing"), false, false, true));
    EXPECT_TRUE(log.Contains(
        "PoseManager::GetSequenceFromName : Unable to find sequence for animation 'NoSuchSequence'"));
    EXPECT_EQ(p->GetAnimationDriver(), nullptr);
    EXPECT_TRUE(p->GetAnimationQueue().empty());
}

TEST_F(AnimationFixture, SoundAndParticleEventsAreRateLimited)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, false, true));
    p->GetAnimationDriver()->SetLooping(true);
    // Steps at 0.25 and 0.26 s fall in one 0.05 s window: the second is dropped. The particle
    // (chance 1.5, taken as 1) fires at 0.5 s.
    for (int i = 0; i < 40; ++i)
        Frame(0.025f);
    std::vector<std::string> what;
    for (const GameEntity::PresentationEvent_s& e : p->GetPresentationEvents())
        what.push_back(e.m_sWhat);
    const std::vector<std::string> expected = {"step", "dust.fx"};
    EXPECT_EQ(what, expected);
}

// Nothing takes the events in a headless game: a unit walking all game keeps only the latest.
TEST_F(AnimationFixture, OnlyTheLatestPresentationEventsAreKept)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, false, true));
    p->GetAnimationDriver()->SetLooping(true);
    float fLast = -1.0f;
    for (int i = 0; i < 8000 && fLast < 0.0f; ++i)
    {
        Frame(0.025f);
        if (p->GetPresentationEvents().size() == GameEntity::MAX_PRESENTATION_EVENTS)
            fLast = p->GetPresentationEvents().back().m_fTime;
    }
    ASSERT_GE(fLast, 0.0f) << "the walk made fewer events than the list keeps";
    for (int i = 0; i < 200; ++i)
        Frame(0.025f);
    const auto& events = p->GetPresentationEvents();
    EXPECT_EQ(events.size(), GameEntity::MAX_PRESENTATION_EVENTS);
    EXPECT_GT(events.back().m_fTime, fLast);
    EXPECT_GT(events.front().m_fTime, 0.0f);
}

TEST_F(AnimationFixture, ParticleEventsHonourTheirLevelLimitDistanceAndVisibility)
{
    GameEntity* p = NewEntity();
    ASSERT_NE(p->GetLODComponent(), nullptr);
    p->SetPosition(VisVector_cl(100.0f, 0.0f, 0.0f));
    VSmartPtr<Nimbral::Camera> spCamera = new Nimbral::Camera();
    struct Case_s
    {
        int m_iLODLimit;
        float m_fMaxDistance;
        int m_iLevel;
        bool m_bCamera;
        float m_fCameraX; // the entity stands at x 100
        bool m_bVisible;
        bool m_bExpected;
    };
    const Case_s cases[] = {
        {-1, -1.0f, 5, false, 0.0f, true, true},   // no limit, no distance test
        {-1, -1.0f, 0, false, 0.0f, false, false}, // hidden: never
        {1, -1.0f, 1, false, 0.0f, true, true},    // at the limit
        {1, -1.0f, 2, false, 0.0f, true, false},   // one level above
        {0, 1.0f, 0, true, 1000.0f, true, true},   // a limit set: the distance is not asked
        {-1, 50.0f, 3, true, 150.5f, true, false}, // 50.5 away
        {-1, 50.0f, 3, true, 149.5f, true, true},  // 49.5 away
        {-1, 50.0f, 3, true, 150.0f, true, false}, // exactly at the distance
        {-1, 50.0f, 3, false, 0.0f, true, false},  // no camera, nobody looks
        {-1, 0.0f, 0, true, 100.0f, true, false},  // 0: nothing is nearer than nothing
    };
    for (const Case_s& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.m_iLODLimit << " " << c.m_fMaxDistance << " " << c.m_iLevel << " " << c.m_fCameraX);
        Nimbral::ParticleEventArgs args;
        args.m_iLODLimit = c.m_iLODLimit;
        args.m_fMaxDistance = c.m_fMaxDistance;
        p->GetLODComponent()->SetCurrentLevel(c.m_iLevel);
        spCamera->SetPosition(VisVector_cl(c.m_fCameraX, 0.0f, 0.0f));
        GameFramework::Instance().SetMainCamera(c.m_bCamera ? spCamera.GetPtr() : nullptr);
        p->SetVisibleBitmask(c.m_bVisible ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(p->ParticleEventInSight(args), c.m_bExpected);
    }
    GameFramework::Instance().SetMainCamera(nullptr);
}

// What a driver's events reach: the entity listens for its animation's events one by one, each
// with the definition's own arguments, and for completion and change; nothing else the driver
// raises reaches it, and it stops hearing the driver once the driver is removed.
TEST_F(AnimationFixture, AnEntityHearsItsAnimationsEventsEachWithItsArguments)
{
    struct Heard
    {
        int m_iEventID;
        const Nimbral::EventArgs* m_pArgs;
    };
    class HearingEntity : public GameEntity
    {
    public:
        void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
        {
            if (iID == MESSAGE_EVENT)
            {
                const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
                m_Heard.push_back({pEvent->GetEventID(), pEvent->GetArgs()});
            }
            GameEntity::MessageFunction(iID, iParamA, iParamB);
        }
        std::vector<Heard> m_Heard;
    };
    VSmartPtr<HearingEntity> spEntity = new HearingEntity();
    spEntity->AddComponent(new Nimbral::EventHandlerComponent());
    spEntity->AddComponent(new ShaderAssignmentComponent());
    spEntity->SetModel(1);
    ASSERT_TRUE(spEntity->PlayAnimation(ID("units.walk"), false, false, true));
    VisionPoseDriver* pDriver = spEntity->GetAnimationDriver();
    ASSERT_NE(pDriver, nullptr);
    Nimbral::EventHandlerComponent* pHandler = pDriver->GetEventHandler();
    ASSERT_NE(pHandler, nullptr);
    const AnimationDefinition* pWalk = AnimationManager::sm_singleton.GetDefinition(ID("units.walk"));
    ASSERT_EQ(pWalk->m_Events.size(), 3u);
    EXPECT_EQ(pHandler->GetListenerCount(), 0);
    for (const int iEventID :
         {pWalk->m_Events[0]->m_iEventID, pWalk->m_Events[1]->m_iEventID, pWalk->m_Events[2]->m_iEventID,
          VisionPoseDriver::GetCompleteEventID(), VisionPoseDriver::GetChangedEventID()})
        EXPECT_EQ(pHandler->GetEventListenerCount(iEventID), 1) << iEventID;

    spEntity->m_Heard.clear();
    pHandler->RaiseEvent(Nimbral::EventDefinitionManager::Instance().GetEventID("OnFire"));
    EXPECT_TRUE(spEntity->m_Heard.empty());
    for (int i = 0; i < 12; ++i) // to 0.3 s: both steps
        Frame(0.025f);
    ASSERT_EQ(spEntity->m_Heard.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(spEntity->m_Heard[i].m_iEventID, pWalk->m_Events[i]->m_iEventID);
        EXPECT_EQ(spEntity->m_Heard[i].m_pArgs, pWalk->m_Events[i]->m_spArgs.GetPtr());
    }

    VSmartPtr<VisionPoseDriver> spKept = pDriver;
    ASSERT_TRUE(spEntity->RemoveComponent(pDriver));
    for (const int iEventID : {pWalk->m_Events[0]->m_iEventID, VisionPoseDriver::GetCompleteEventID()})
        EXPECT_EQ(pHandler->GetEventListenerCount(iEventID), 0) << iEventID;
    m_Entities.push_back(spEntity.GetPtr());
}

TEST_F(AnimationFixture, PoseDriverPlaybackTable)
{
    GameEntity* p = NewEntity();
    VDynamicMesh* pMesh = p->GetMesh();
    ASSERT_NE(pMesh, nullptr);
    VSmartPtr<VisionPoseDriver> spDriver =
        PoseManager::Instance().CreatePoseDriver(pMesh, ID("units.idle"), false, false);
    ASSERT_NE(spDriver, nullptr);
    spDriver->SetFrame(20);
    EXPECT_FLOAT_EQ(spDriver->GetTime(), 0.5f);
    spDriver->Drive(0.5f);
    EXPECT_EQ(spDriver->GetFrame(), 20u);
    EXPECT_FLOAT_EQ(spDriver->GetPosition(), 0.25f);
    EXPECT_FLOAT_EQ(spDriver->GetLength(), 2.0f);
    EXPECT_EQ(spDriver->FindJoint("hand_r"), 1);
    EXPECT_EQ(spDriver->GetBoneParent(1), 0);
    EXPECT_STREQ(spDriver->GetBoneNameFromIndex(5), "");

    // Completion only when not looping.
    spDriver->SetLooping(true);
    Frame(5.0f);
    EXPECT_FALSE(spDriver->IsComplete());
    spDriver->SetLooping(false);
    Frame(5.0f);
    EXPECT_TRUE(spDriver->IsComplete());
    // Looping a complete driver plays it again.
    spDriver->SetLooping(true);
    EXPECT_FALSE(spDriver->IsPaused());
    EXPECT_FALSE(spDriver->GetAnimControl()->IsPaused());

    // Reversed: speed negated, the completion event moved to 0, a reset starts at the end.
    spDriver->SetLooping(false);
    spDriver->SetReversed(true, false);
    const int iComplete = VisionPoseDriver::GetCompleteEventID();
    EXPECT_FLOAT_EQ(spDriver->GetSpeed(), -1.0f);
    EXPECT_TRUE(spDriver->GetAnimControl()->HasEvent(0.0f, iComplete));
    EXPECT_FALSE(spDriver->GetAnimControl()->HasEvent(2.0f, iComplete));
    spDriver->Reset();
    EXPECT_FLOAT_EQ(spDriver->GetPosition(), 1.0f);
    Frame(2.5f);
    EXPECT_TRUE(spDriver->IsComplete());
    EXPECT_FLOAT_EQ(spDriver->GetTime(), 0.0f);

    // Without a control: the neutral values.
    VSmartPtr<VisionPoseDriver> spEmpty = new VisionPoseDriver(pMesh, false);
    EXPECT_EQ(spEmpty->SetAnimation(ID("units.missing"), false), nullptr);
    spEmpty->Play();
    EXPECT_TRUE(spEmpty->IsPaused());
    EXPECT_FALSE(spEmpty->IsLooping());
    EXPECT_EQ(spEmpty->GetSpeed(), 0.0f);
    EXPECT_EQ(spEmpty->GetPosition(), 0.0f);
    EXPECT_TRUE(spEmpty->Drive(1.0f));
}

TEST_F(AnimationFixture, MixerEasesAChangeOverTheBlendTime)
{
    GameEntity* p = NewEntity();
    VSmartPtr<VisionPoseDriver> spDriver =
        PoseManager::Instance().CreatePoseDriver(p->GetMesh(), ID("units.idle"), false, false);
    VisAnimNormalizeMixerNode_cl* pMixer = spDriver->GetMixer();
    Frame(0.5f); // the first input has eased in
    EXPECT_FALSE(spDriver->IsBlending());
    const int iFirst = spDriver->GetMixerInput();
    spDriver->SetAnimation(ID("units.walk"), false);
    const int iSecond = spDriver->GetMixerInput();
    EXPECT_TRUE(spDriver->IsBlending());
    const struct
    {
        float m_fStep;
        float m_fOld;
        float m_fNew;
    } steps[] = {{0.1f, 0.75f, 0.25f}, {0.1f, 0.5f, 0.5f}, {0.2f, 0.0f, 1.0f}};
    for (const auto& s : steps)
    {
        Frame(s.m_fStep);
        EXPECT_NEAR(pMixer->GetEaseValue(iFirst), s.m_fOld, 1e-5f);
        EXPECT_NEAR(pMixer->GetEaseValue(iSecond), s.m_fNew, 1e-5f);
    }
    EXPECT_FALSE(spDriver->IsBlending());
    EXPECT_EQ(pMixer->GetInputCount(), 1);

    // A second change within the blend eases the input still easing in out over 0.4 x its weight.
    spDriver->SetAnimation(ID("units.attack"), false);
    Frame(0.2f);
    const int iThird = spDriver->GetMixerInput();
    spDriver->SetAnimation(ID("units.idle"), false);
    float times[4];
    pMixer->GetEaseTimes(iThird, times);
    EXPECT_NEAR(times[1] - times[0], 0.4f * 0.5f, 1e-5f);
}

TEST_F(AnimationFixture, PoseDriverBonesRootMotionAndLevels)
{
    GameEntity* p = NewEntity();
    VSmartPtr<VisionPoseDriver> spDriver =
        PoseManager::Instance().CreatePoseDriver(p->GetMesh(), ID("units.idle"), false, false);
    ASSERT_NE(spDriver, nullptr);
    // No pose computed yet: identity for every bone, zero root motion, identity rotation.
    EXPECT_TRUE(spDriver->GetBoneTransform(1) == VisMatrix4x4_cl());
    EXPECT_FLOAT_EQ(spDriver->GetTranslationChange().GetLengthSquared(), 0.0f);
    EXPECT_TRUE(spDriver->GetRotationChange() == VisMatrix3x3_cl());

    VisMatrix4x4_cl hand;
    hand.SetTranslation(VisVector_cl(1.0f, 2.0f, 3.0f));
    hand.At(0, 1) = 0.5f;
    VisAnimFinalSkeletalResult_cl* pResult = spDriver->GetAnimConfig()->GetFinalResult();
    ASSERT_NE(pResult, nullptr);
    pResult->SetCurrentObjectSpaceResult({VisMatrix4x4_cl(), hand});
    EXPECT_TRUE(spDriver->GetBoneTransform(1, 1, 3) == hand); // space and level ignored
    EXPECT_FLOAT_EQ(spDriver->GetBonePosition(1).z, 3.0f);
    EXPECT_TRUE(spDriver->GetBoneTransform(2) == VisMatrix4x4_cl()); // first bone beyond the pose
    EXPECT_TRUE(spDriver->GetBoneTransform(-1) == VisMatrix4x4_cl());

    spDriver->GetAnimConfig()->SetOffsetDelta(VisVector_cl(0.0f, 4.0f, 0.0f));
    EXPECT_FLOAT_EQ(spDriver->GetTranslationChange().y, 4.0f);

    const float fTime = spDriver->GetTime();
    EXPECT_TRUE(spDriver->CachePose());
    EXPECT_TRUE(spDriver->AddLOD(1, p->GetMesh()->GetSkeleton()));
    EXPECT_TRUE(spDriver->SetLOD(1));
    EXPECT_EQ(spDriver->GetNumLODs(), 1);
    EXPECT_FLOAT_EQ(spDriver->GetTime(), fTime);
    EXPECT_TRUE(spDriver->GetBoneTransform(1) == hand);

    // A vertex animation has no final result: identity for any bone.
    GameEntity* pFlag = NewEntity(2);
    VSmartPtr<VisionPoseDriver> spVertex =
        PoseManager::Instance().CreatePoseDriver(pFlag->GetMesh(), ID("units.wave"), false, false);
    ASSERT_NE(spVertex, nullptr);
    EXPECT_EQ(spVertex->GetType(), VisionPoseDriver::ANIMTYPE_VERTEX);
    EXPECT_TRUE(spVertex->GetBoneTransform(0) == VisMatrix4x4_cl());
}

TEST_F(AnimationFixture, PoseDriverArchiveRoundTrip)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, false, true));
    VisionPoseDriver* pDriver = p->GetAnimationDriver();
    pDriver->SetLooping(true);
    pDriver->SetSpeed(0.5f);
    pDriver->Drive(0.75f);

    VArchive out;
    out.WriteObject(pDriver);
    VArchive in(out.GetBuffer());
    VSmartPtr<VisionPoseDriver> spRead = in.ReadObject<VisionPoseDriver>();
    ASSERT_FALSE(in.IsFailed());
    ASSERT_NE(spRead, nullptr);
    EXPECT_EQ(spRead->GetAnimationID(), ID("units.walk"));
    EXPECT_EQ(spRead->GetPreviousAnimationID(), pDriver->GetPreviousAnimationID());
    EXPECT_FLOAT_EQ(spRead->GetTime(), 0.75f);
    EXPECT_FLOAT_EQ(spRead->GetSpeed(), 0.5f);
    EXPECT_TRUE(spRead->IsLooping());
    EXPECT_EQ(spRead->IsPaused(), pDriver->IsPaused());
    EXPECT_EQ(spRead->GetUserCount(), 1);
    EXPECT_EQ(spRead->GetMesh()->GetFilename(), "models/unit.tmesh");
}

// A vertex-animation driver's record written by hand, with the inline vertex control that
// version 1 carried after the control's state.
std::vector<uint8_t> VertexDriverRecord(int32_t iVersion, bool bInlineControl, uint32_t iWaveID)
{
    VArchive ar;
    ar << int32_t(1) << uint32_t(0); // the component list: version 1, none
    ar << iVersion << false << false << false;
    ar << uint32_t(0) << iWaveID << std::string("units.wave");
    ar << int32_t(VisionPoseDriver::ANIMTYPE_VERTEX) << true;
    ar << 0.25f << 1.0f << true << false; // time, speed, looping, paused
    if (bInlineControl)
        ar << 9.0f << -3.0f << false << true;
    ar << false << int32_t(-1) << std::string("models/flag.tmesh");
    ar << false << false << false << false;
    ar.WriteCount(0);
    return ar.GetBuffer();
}

TEST_F(AnimationFixture, PoseDriverRecordReadsVersionOneAndRefusesUnknownVersions)
{
    NewEntity(2); // loads the flag mesh
    const uint32_t iWave = ID("units.wave");
    ASSERT_NE(iWave, 0u);
    struct Case_s
    {
        int32_t m_iVersion;
        bool m_bInline;
        bool m_bRead;
    };
    const Case_s cases[] = {{1, true, true}, {2, false, true}, {0, false, false}, {3, false, false}};
    for (const Case_s& c : cases)
    {
        SCOPED_TRACE(c.m_iVersion);
        VArchive in(VertexDriverRecord(c.m_iVersion, c.m_bInline, iWave));
        VSmartPtr<VisionPoseDriver> spDriver = new VisionPoseDriver();
        spDriver->Serialize(in);
        EXPECT_EQ(in.IsFailed(), !c.m_bRead);
        if (!c.m_bRead)
            continue;
        EXPECT_EQ(spDriver->GetAnimationID(), iWave);
        EXPECT_EQ(spDriver->GetType(), VisionPoseDriver::ANIMTYPE_VERTEX);
        EXPECT_FLOAT_EQ(spDriver->GetTime(), 0.25f);
        EXPECT_FLOAT_EQ(spDriver->GetSpeed(), 1.0f);
        EXPECT_TRUE(spDriver->IsLooping());
        EXPECT_EQ(in.GetFailReason(), "");
    }
}

TEST_F(AnimationFixture, PoseManagerArchiveChecksCountsAndVersion)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, true, true));
    ASSERT_EQ(PoseManager::Instance().GetPool().size(), 5u);

    VArchive out;
    PoseManager::Instance().OnSerialize(out);
    VArchive in(out.GetBuffer());
    PoseManager::Instance().DeInit();
    PoseManager::Instance().OnSerialize(in);
    ASSERT_FALSE(in.IsFailed());
    ASSERT_EQ(PoseManager::Instance().GetPool().size(), 5u);
    EXPECT_EQ(PoseManager::Instance().GetPool()[0]->GetAnimationID(), ID("units.walk"));
    EXPECT_EQ(PoseManager::Instance().GetPool()[1], nullptr);

    struct Case_s
    {
        int32_t m_iVersion;
        uint32_t m_iPoolCount;
        bool m_bFails;
    } cases[] = {{0, 0xFFFFFFFFu, false},
                 {-3, 7, false},
                 {1, 0xFFFFFFFFu, true},
                 {1, 8, true},
                 {2, 8, true},
                 {3, 0, true}};
    for (const Case_s& c : cases)
    {
        VArchive bad;
        bad << c.m_iVersion;
        bad.WriteCount(c.m_iPoolCount);
        VArchive read(bad.GetBuffer());
        PoseManager::Instance().OnSerialize(read);
        EXPECT_EQ(read.IsFailed(), c.m_bFails) << c.m_iVersion << " " << c.m_iPoolCount;
        EXPECT_EQ(PoseManager::Instance().GetPool().size(), 5u) << "nothing restored";
    }

    // A version 1 record carries the hand-overs after the private drivers; it still reads. The
    // version 2 record stops after the private drivers.
    for (int32_t iVersion : {1, 2})
    {
        VArchive old;
        old << iVersion;
        old.WriteCount(0);
        old.WriteCount(0);
        old.WriteCount(1);
        old << int32_t{1};
        for (int i = 0; i < 3; ++i)
            old.WriteObject(nullptr);
        VArchive read(old.GetBuffer());
        PoseManager::Instance().OnSerialize(read);
        ASSERT_FALSE(read.IsFailed()) << iVersion;
        EXPECT_TRUE(PoseManager::Instance().GetPool().empty());
        EXPECT_EQ(PoseManager::Instance().GetHandOvers().size(), iVersion == 1 ? 1u : 0u);
    }
    PoseManager::Instance().ClearHandOvers();
}

TEST_F(AnimationFixture, PoolGrowsSharesUpToItsLimitAndTakesOver)
{
    PoseManager& poses = PoseManager::Instance();
    VisLogCapture log;
    std::vector<GameEntity*> walkers;
    for (int i = 0; i < 5; ++i)
    {
        walkers.push_back(NewEntity());
        ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    }
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
              std::vector<std::string>{"Shared animation pool resized to 5"});
    // While the pool had empty slots every request got a driver of its own.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(poses.GetPool()[i]->GetUserCount(), 1);
    // Full pool: the next 45 join the five drivers, up to 10 users each, fewest users first.
    for (int i = 0; i < 45; ++i)
    {
        walkers.push_back(NewEntity());
        ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    }
    EXPECT_EQ(poses.GetPool().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(poses.GetPool()[i]->GetUserCount(), 10);
    // The 51st finds no room: five drivers on one animation is not more than the takeover run,
    // so the pool grows.
    walkers.push_back(NewEntity());
    ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    EXPECT_TRUE(log.Contains("Shared animation pool resized to 10"));
    for (int i = 0; i < 4; ++i)
    {
        walkers.push_back(NewEntity());
        ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    }
    // Ten slots: six walk drivers (the new ones get a slot each) ... fill with idlers.
    size_t iWalkDrivers = 0;
    for (const VSmartPtr<VisionPoseDriver>& sp : poses.GetPool())
        iWalkDrivers += sp && sp->GetAnimationID() == ID("units.walk");
    EXPECT_EQ(iWalkDrivers, 10u);
    // A run of more than five drivers on walk: an idle request takes one over; its users move on.
    for (int i = 0; i < 40; ++i)
    {
        walkers.push_back(NewEntity());
        ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    }
    log.Clear();
    GameEntity* pIdler = NewEntity();
    ASSERT_TRUE(pIdler->PlayAnimation(ID("units.idle"), true, true, true));
    EXPECT_EQ(pIdler->GetAnimationDriver()->GetAnimationID(), ID("units.idle"));
    for (GameEntity* w : walkers)
        ASSERT_NE(w->GetAnimationDriver(), nullptr);
    EXPECT_TRUE(log.Contains("Shared animation pool resized to 15")) << "the moved users needed room";
}

TEST_F(AnimationFixture, VisibleEntityBlendsThroughAPrivateDriverAndIsHandedOver)
{
    PoseManager& poses = PoseManager::Instance();
    GameEntity* p = NewEntity();
    p->SetWasVisibleInLastFrames(true);
    ASSERT_TRUE(p->PlayAnimation(ID("units.idle"), false, true, true));
    VisionPoseDriver* pPoolIdle = p->GetAnimationDriver();
    ASSERT_TRUE(pPoolIdle->IsShared());
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, true, true));
    VisionPoseDriver* pBlending = p->GetAnimationDriver();
    EXPECT_FALSE(pBlending->IsShared());
    ASSERT_EQ(poses.GetHandOvers().size(), 1u);
    VisionPoseDriver* pTarget = poses.GetHandOvers()[0]->m_spTarget;
    EXPECT_EQ(pTarget->GetAnimationID(), ID("units.walk"));
    EXPECT_EQ(pBlending->GetAnimControl(), pTarget->GetAnimControl());
    poses.Update();
    EXPECT_EQ(p->GetAnimationDriver(), pBlending) << "still blending";
    Frame(0.41f);
    poses.Update();
    EXPECT_EQ(p->GetAnimationDriver(), pTarget);
    EXPECT_TRUE(poses.GetHandOvers().empty());
    EXPECT_TRUE(poses.GetPrivateDrivers().empty());

    // Not drawn recently: switched at once. A noblend animation never blends either.
    GameEntity* q = NewEntity();
    ASSERT_TRUE(q->PlayAnimation(ID("units.idle"), false, true, true));
    ASSERT_TRUE(q->PlayAnimation(ID("units.walk"), false, true, true));
    EXPECT_TRUE(q->GetAnimationDriver()->IsShared());
    q->SetWasVisibleInLastFrames(true);
    ASSERT_TRUE(q->PlayAnimation(ID("units.attack"), false, true, true));
    EXPECT_TRUE(q->GetAnimationDriver()->IsShared());
    EXPECT_TRUE(poses.GetHandOvers().empty());

    // A pending hand-over whose entity is gone is dropped by the next update.
    GameEntity* r = NewEntity();
    r->SetWasVisibleInLastFrames(true);
    ASSERT_TRUE(r->PlayAnimation(ID("units.idle"), false, true, true));
    ASSERT_TRUE(r->PlayAnimation(ID("units.walk"), false, true, true));
    ASSERT_EQ(poses.GetHandOvers().size(), 1u);
    r->RemoveComponent(r->GetAnimationDriver());
    m_Entities.pop_back();
    poses.Update();
    EXPECT_TRUE(poses.GetHandOvers().empty());
}

// Two machines play one game: one draws the units, the other looks elsewhere, so only the first
// blends them through private drivers and hands them over. Neither the save nor the state peers
// compare may tell the two apart, during the blend or after it.
TEST_F(AnimationFixture, WhatAMachineDrawsReachesNeitherTheSaveNorTheComparedState)
{
    auto record = [this](bool bComparing)
    {
        VArchive ar;
        ar.SetComparing(bComparing);
        PoseManager::Instance().OnSerialize(ar);
        for (const VSmartPtr<GameEntity>& sp : m_Entities)
            ar.WriteObject(sp.GetPtr());
        return ar.GetBuffer();
    };
    auto play = [&](bool bDrawn)
    {
        m_Entities.clear();
        PoseManager::Instance().DeInit();
        PoseManager::Instance().Init();
        GameFramework::Instance().GetGameplayRNG().SetSeed(5);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
        auto unit = [this](bool bVisible)
        {
            NewEntity()->SetUniqueIDInternal(m_Entities.size());
            m_Entities.back()->SetWasVisibleInLastFrames(bVisible);
            return m_Entities.back().GetPtr();
        };
        auto walk = [](GameEntity* p) { EXPECT_TRUE(p->PlayAnimation(ID("units.walk"), true, true, true)); };
        // The unit in view idles on a driver of its own while five others fill the pool walking;
        // then it walks too, joining the first pool driver, and later walkers join after it.
        GameEntity* pInView = unit(bDrawn);
        EXPECT_TRUE(pInView->PlayAnimation(ID("units.idle"), true, false, true));
        for (int i = 0; i < 5; ++i)
            walk(unit(false));
        RunTicks(4);
        walk(pInView);
        for (int i = 0; i < 5; ++i)
            walk(unit(false));
        EXPECT_EQ(PoseManager::Instance().GetHandOvers().size(), bDrawn ? 1u : 0u);
        EXPECT_EQ(PoseManager::Instance().GetPool().front()->GetUserCount(), 3);
        std::vector<std::vector<uint8_t>> records = {record(false), record(true)};
        for (int i = 0; i < 20; ++i)
        {
            RunTicks(1);
            PoseManager::Instance().Update();
        }
        EXPECT_TRUE(PoseManager::Instance().GetHandOvers().empty());
        records.push_back(record(false));
        records.push_back(record(true));
        return records;
    };
    const std::vector<std::vector<uint8_t>> drawn = play(true);
    const std::vector<std::vector<uint8_t>> elsewhere = play(false);
    const char* const names[] = {"save while blending", "compared while blending", "save after",
                                 "compared after"};
    for (size_t i = 0; i < drawn.size(); ++i)
        EXPECT_EQ(drawn[i], elsewhere[i]) << names[i];
}

TEST_F(AnimationFixture, RagdollLimitForceAndExactNames)
{
    PhysicsManager& physics = PhysicsManager::sm_instance;
    struct Case_s
    {
        const char* m_szName;
        uint32_t m_iID;
    } cases[] = {
        {"RAGDOLL_UNIT", 1}, {"ragdoll_unit", 0}, {"Extra.SOFT", 4}, {"EXTRA.SOFT", 0}, {nullptr, 0}};
    for (const Case_s& c : cases)
        EXPECT_EQ(physics.GetDefinitionID(c.m_szName), c.m_iID) << (c.m_szName ? c.m_szName : "null");
    EXPECT_TRUE(physics.GetDefinition(1)->m_bRagdollHierarchy);
    EXPECT_EQ(physics.GetDefinition(2)->m_iModelID, 2u);
    EXPECT_EQ(physics.GetDefinition(3)->m_spPhysicsObject, nullptr);
    EXPECT_EQ(physics.GetDefinition(4)->m_iModelID, 0u);

    // A file that failed to load can never be applied.
    EXPECT_EQ(physics.ApplyPhysicsDefinition(NewEntity(), physics.GetDefinition(3), true), nullptr);

    const PhysicsDefinition* pRagdoll = physics.GetDefinition(1);
    for (int i = 0; i < PhysicsManager::MAX_RAGDOLLS; ++i)
    {
        GameEntity* p = NewEntity();
        p->PlayAnimation(ID("units.idle"), false, true, true);
        Nimbral::PhysicsPoseDriverComponent* pDriver = physics.ApplyPhysicsDefinition(p, pRagdoll, false);
        ASSERT_NE(pDriver, nullptr) << i;
        EXPECT_EQ(p->GetPoseDriver(), pDriver);
        EXPECT_EQ(p->GetAnimationDriver(), nullptr);
        EXPECT_TRUE(pDriver->m_bInitialised);
        EXPECT_EQ(pDriver->m_iStartPoseBones, 2);
        EXPECT_EQ(pDriver->m_iPreviousPoseBones, 2);
    }
    EXPECT_EQ(physics.GetRagdollCount(), 20);
    GameEntity* p21 = NewEntity();
    EXPECT_EQ(physics.ApplyPhysicsDefinition(p21, pRagdoll, false), nullptr);
    EXPECT_EQ(p21->GetPoseDriver(), nullptr);
    EXPECT_NE(physics.ApplyPhysicsDefinition(p21, pRagdoll, true), nullptr);
    EXPECT_EQ(physics.GetRagdollCount(), 21);

    // Save record round trip; a version below 1 leaves the count as it was.
    VArchive out;
    physics.OnSerialize(out);
    physics.OnRagdollRemoved();
    VArchive in(out.GetBuffer());
    physics.OnSerialize(in);
    EXPECT_EQ(physics.GetRagdollCount(), 21);
    VArchive old;
    old << int32_t(0) << int32_t(3);
    VArchive inOld(old.GetBuffer());
    physics.OnSerialize(inOld);
    EXPECT_EQ(physics.GetRagdollCount(), 21);
}

// The physics file is read from the "hkx" child wherever it stands among the object's children.
TEST_F(AnimationFixture, TheHkxChildIsReadWhereverItStands)
{
    const PhysicsDefinition* pNoted =
        PhysicsManager::sm_instance.GetDefinition(PhysicsManager::sm_instance.GetDefinitionID("Extra.NOTED"));
    ASSERT_NE(pNoted, nullptr);
    EXPECT_NE(pNoted->m_spPhysicsObject, nullptr);
    EXPECT_TRUE(pNoted->m_bRagdollHierarchy);
}

// An entity in ragdoll state gives its ragdoll back when it is de-initialised; one that is not
// leaves the count alone.
TEST_F(AnimationFixture, ADeInitialisedRagdollLeavesTheCount)
{
    PhysicsManager& physics = PhysicsManager::sm_instance;
    VArchive record;
    record << int32_t(1) << int32_t(3);
    VArchive in(record.GetBuffer());
    physics.OnSerialize(in);
    ASSERT_EQ(physics.GetRagdollCount(), 3);
    GameEntity* pRagdoll = NewEntity();
    GameEntity* pStanding = NewEntity();
    pRagdoll->SetInRagdoll(true);
    pStanding->DeInit();
    EXPECT_EQ(physics.GetRagdollCount(), 3);
    pRagdoll->DeInit();
    EXPECT_EQ(physics.GetRagdollCount(), 2);
}

TEST_F(AnimationFixture, RefusedRagdollsKeepTheirAnimationAndDoNotCount)
{
    PhysicsManager& physics = PhysicsManager::sm_instance;
    // No mesh, then a mesh without a skeleton (the flag model): warned, nothing handed over.
    struct Case_s
    {
        unsigned int m_iModel;
        uint32_t m_iPhysics;
        const char* m_szWarning;
    } cases[] = {{0, 1, "Actor::SetToRagdoll: Actor has no model; Aborting."},
                 {2, 1, "Actor::SetToRagdoll: Actor has no skeleton; Aborting."},
                 {1, 2, "Actor::SetToRagdoll: Actor has no skeleton; Aborting."}};
    for (const Case_s& c : cases)
    {
        GameEntity* p = NewEntity(c.m_iModel);
        if (c.m_iModel == 2)
        {
            ASSERT_TRUE(p->PlayAnimation(ID("units.wave"), false, false, true));
        }
        VisionPoseDriver* pBefore = p->GetAnimationDriver();
        VisLogCapture log;
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(physics.ApplyPhysicsDefinition(p, physics.GetDefinition(c.m_iPhysics), false), nullptr);
        EXPECT_TRUE(log.Contains(c.m_szWarning)) << c.m_iModel;
        EXPECT_EQ(physics.GetRagdollCount(), 0);
        EXPECT_EQ(p->GetPhysicsPoseDriver(), nullptr);
        if (c.m_iPhysics == 1)
        {
            EXPECT_EQ(p->GetAnimationDriver(), pBefore);
        }
    }
    // After all those refusals a good ragdoll still works.
    EXPECT_NE(physics.ApplyPhysicsDefinition(NewEntity(), physics.GetDefinition(1), false), nullptr);
}

TEST_F(AnimationFixture, EntityRecordResolvesAnimationAndModelNamesAgainstTheCurrentLists)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.idle"), false, false, true));
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, false, true));
    p->QueueAnimation(ID("units.attack"), true, false, false);
    p->SetAnimationQueueRandom(true);
    SetTick(33);
    p->ResetAnimationCounter();
    VArchive out;
    out.WriteObject(p);

    // The lists change between saving and loading: one model and one animation more, first.
    AnimationManager::sm_singleton.DeInit();
    ModelManager::Instance().DeInit();
    Write("definitions/models.xml",
          R"(<models name="units"><model name="cart"><lod path="models/flag.tmesh"/></model>
        <model name="peasant"><lod path="models/unit.tmesh"/><animation name="units.*"/></model></models>)");
    Write("definitions/animations.xml", R"(<animations name="units">
        <animation name="cheer" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="walk" sequence="Walk" file="anims/unit.tanim"/>
        <animation name="attack" sequence="Attack" file="anims/unit.tanim"/></animations>)");
    ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
    ASSERT_TRUE(AnimationManager::sm_singleton.LoadDefinitions());

    VArchive in(out.GetBuffer());
    VSmartPtr<GameEntity> spLoaded = in.ReadObject<GameEntity>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spLoaded, nullptr);
    EXPECT_EQ(spLoaded->GetModelID(), 2u);
    EXPECT_EQ(spLoaded->GetPreviousAnimationID(), 2u); // IDLE
    ASSERT_EQ(spLoaded->GetAnimationQueue().size(), 2u);
    const GameEntity::AnimationRequest& front = spLoaded->GetAnimationQueue().front();
    const GameEntity::AnimationRequest& back = spLoaded->GetAnimationQueue().back();
    EXPECT_EQ(front.m_iAnimationID, 3u); // WALK
    EXPECT_FLOAT_EQ(front.m_fQueuedMarker, 0.0f);
    EXPECT_EQ(back.m_iAnimationID, 4u); // ATTACK
    EXPECT_TRUE(back.m_bRandomStart);
    EXPECT_FALSE(back.m_bShared);
    EXPECT_FALSE(back.m_bBlend);
    EXPECT_TRUE(spLoaded->IsAnimationQueueRandom());
    EXPECT_EQ(spLoaded->GetAnimationStartTick(), 33);
    EXPECT_EQ(spLoaded->GetAnimationTickLength(), 40);
}

TEST_F(AnimationFixture, VisibilityGivesSharedDriversBackAndTakesThemAgain)
{
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, true, true));
    ASSERT_TRUE(p->GetAnimationDriver()->IsShared());
    // Not drawn lately: the shared driver goes back to the pool, the queue stays.
    p->MessageFunction(GameEntity::MESSAGE_SHADER_CHANGED, 0, 0);
    EXPECT_EQ(p->GetAnimationDriver(), nullptr);
    EXPECT_EQ(p->GetAnimationQueue().size(), 1u);
    // Drawn again: a driver for the queue's front.
    p->SetWasVisibleInLastFrames(true);
    p->MessageFunction(GameEntity::MESSAGE_SHADER_CHANGED, 0, 0);
    ASSERT_NE(p->GetAnimationDriver(), nullptr);
    EXPECT_EQ(p->GetAnimationDriver()->GetAnimationID(), ID("units.walk"));

    // A private driver off screen is kept.
    GameEntity* q = NewEntity();
    ASSERT_TRUE(q->PlayAnimation(ID("units.idle"), false, false, true));
    VisionPoseDriver* pPrivate = q->GetAnimationDriver();
    q->MessageFunction(GameEntity::MESSAGE_SHADER_CHANGED, 0, 0);
    EXPECT_EQ(q->GetAnimationDriver(), pPrivate);
}

// Completions come on the ticks: every run of the animation's length in ticks since it was
// played, whatever the frames did; the clock travels with the entity's record.
TEST_F(AnimationFixture, CompletionsAreCountedOnTheTicksAndTheClockIsSaved)
{
    SetTick(10);
    GameEntity* p = NewEntity();
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), true, false, true)); // 40 ticks
    EXPECT_EQ(p->GetAnimationPlayTick(), 10);
    EXPECT_EQ(p->GetAnimationPlayTickLength(), 40);
    Frame(5.0f); // frames alone pass the driver's end many times: no completion
    EXPECT_EQ(p->GetAnimationCompletions(), 0u);
    RunTicks(39); // to tick 49
    EXPECT_EQ(p->GetAnimationCompletions(), 0u);
    RunTicks(1); // tick 50
    EXPECT_EQ(p->GetAnimationCompletions(), 1u);
    RunTicks(10); // tick 60

    VArchive out;
    out.WriteObject(p);
    VArchive in(out.GetBuffer());
    VSmartPtr<GameEntity> spLoaded = in.ReadObject<GameEntity>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spLoaded, nullptr);
    EXPECT_EQ(spLoaded->GetAnimationPlayTick(), 10);
    EXPECT_EQ(spLoaded->GetAnimationPlayTickLength(), 40);
    EXPECT_EQ(spLoaded->GetAnimationCompletions(), 1u);
    RunTicks(29); // tick 89
    EXPECT_EQ(spLoaded->GetAnimationCompletions(), 1u);
    RunTicks(1); // tick 90: the original and the loaded copy alike
    EXPECT_EQ(spLoaded->GetAnimationCompletions(), 2u);
    EXPECT_EQ(p->GetAnimationCompletions(), 2u);

    // A new model stops the clock.
    p->SetModel(2u);
    EXPECT_EQ(p->GetAnimationPlayTickLength(), 0);
    RunTicks(40);
    EXPECT_EQ(p->GetAnimationCompletions(), 0u);
}

// A pool driver shared by several entities is written once; each entity takes it back as its
// animation driver, the users in their saved order, the first of them its owner, and the
// driver's time where it was.
TEST_F(AnimationFixture, SharedDriversComeBackToEveryUserInOrder)
{
    std::vector<GameEntity*> walkers;
    for (int i = 0; i < 7; ++i)
    {
        walkers.push_back(NewEntity());
        ASSERT_TRUE(walkers.back()->PlayAnimation(ID("units.walk"), true, true, true));
    }
    VisionPoseDriver* pShared = walkers[5]->GetAnimationDriver();
    ASSERT_EQ(pShared, walkers[0]->GetAnimationDriver()) << "the sixth joins the first, fewest users first";
    pShared->Drive(0.3f);
    VArchive out;
    // The pool's own record first, as in a saved game, then the entities in reverse order.
    PoseManager::Instance().OnSerialize(out);
    for (size_t i = walkers.size(); i-- > 0;)
        out.WriteObject(walkers[i]);

    VArchive in(out.GetBuffer());
    PoseManager::Instance().OnSerialize(in);
    std::vector<VSmartPtr<GameEntity>> loaded(walkers.size());
    for (size_t i = walkers.size(); i-- > 0;)
        loaded[i] = in.ReadObject<GameEntity>();
    ASSERT_TRUE(in.Close());
    VisionPoseDriver* pRead = loaded[0]->GetAnimationDriver();
    ASSERT_NE(pRead, nullptr);
    EXPECT_EQ(pRead, loaded[5]->GetAnimationDriver());
    EXPECT_EQ(pRead, PoseManager::Instance().GetPool()[0].GetPtr());
    ASSERT_EQ(pRead->GetUserCount(), 2);
    EXPECT_EQ(pRead->GetUser(0), loaded[0].GetPtr());
    EXPECT_EQ(pRead->GetUser(1), loaded[5].GetPtr());
    EXPECT_EQ(pRead->GetOwner(), loaded[0].GetPtr());
    EXPECT_FLOAT_EQ(pRead->GetTime(), 0.3f);
    EXPECT_EQ(loaded[5]->GetPoseDriver(), pRead);
    ASSERT_NE(pRead->GetEventHandler(), nullptr);
    for (size_t i = 0; i < loaded.size(); ++i)
        ASSERT_NE(loaded[i]->GetAnimationDriver(), nullptr) << i;
    for (GameEntity* p : walkers)
        PoseManager::Instance().ReleaseEntity(p);
}

// The props an animation names: made on first need (playing their own animation, looping),
// reused by model id and moved to another joint, detached when an animation that does not name
// them starts, and gone with the entity's props.
TEST_F(AnimationFixture, AnimationPropsAreMadeReusedMovedAndDetached)
{
    AnimationManager::sm_singleton.DeInit();
    Write("definitions/animations.xml", R"(<animations name="units">
        <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="walk" sequence="Walk" file="anims/unit.tanim">
          <prop model="units.flag" joint="hand_r" animation="units.wave"/></animation>
        <animation name="attack" sequence="Attack" file="anims/unit.tanim">
          <prop model="units.flag" joint="ROOT"/></animation>
        <animation name="wave" sequence="Wave" file="anims/unit.tanim"/></animations>)");
    ASSERT_TRUE(AnimationManager::sm_singleton.LoadDefinitions());
    auto attachedBones = [](GameEntity* p)
    {
        std::vector<std::string> bones;
        for (const Nimbral::HeavyEntity::Attachment_s& a : p->GetAttachments())
            if (a.m_sLabel == GameEntity::ANIMATION_PROP_LABEL)
                bones.push_back(a.m_sBone);
        return bones;
    };
    GameEntity* p = NewEntity();
    SetTick(5);
    ASSERT_TRUE(p->PlayAnimation(ID("units.walk"), false, false, true));
    ASSERT_EQ(p->GetAnimationProps().size(), 1u);
    const GameEntity::AnimationPropEntry& entry = *p->GetAnimationProps().front();
    auto* pProp = static_cast<GameEntity*>(entry.m_spProp.GetPtr());
    ASSERT_NE(pProp, nullptr);
    EXPECT_EQ(pProp->GetModelID(), 2u);
    EXPECT_TRUE(entry.m_bAttached);
    EXPECT_EQ(entry.m_iLastUsedTick, 5u);
    EXPECT_EQ(entry.m_iAnimationID, ID("units.wave"));
    ASSERT_NE(pProp->GetAnimationDriver(), nullptr);
    EXPECT_EQ(pProp->GetAnimationDriver()->GetAnimationID(), ID("units.wave"));
    EXPECT_TRUE(pProp->GetAnimationDriver()->IsLooping());
    EXPECT_EQ(attachedBones(p), std::vector<std::string>{"hand_r"});

    // Another joint (the case of a name does not count, "ROOT" is not "hand_r"), no animation.
    SetTick(6);
    ASSERT_TRUE(p->PlayAnimation(ID("units.attack"), false, false, true));
    ASSERT_EQ(p->GetAnimationProps().size(), 1u) << "reused by model id";
    EXPECT_EQ(p->GetAnimationProps().front()->m_spProp.GetPtr(), pProp);
    EXPECT_EQ(attachedBones(p), std::vector<std::string>{"ROOT"});
    EXPECT_EQ(entry.m_iAnimationID, 0u);
    EXPECT_EQ(pProp->GetAnimationDriver(), nullptr);

    // An animation without props detaches it.
    SetTick(7);
    ASSERT_TRUE(p->PlayAnimation(ID("units.idle"), false, false, true));
    EXPECT_FALSE(entry.m_bAttached);
    EXPECT_TRUE(attachedBones(p).empty());

    // Clearing removes the prop entity from the world although it is no longer attached.
    VWeakPtr<GameEntity> wpProp = pProp;
    p->ClearAnimationProps();
    EXPECT_TRUE(p->GetAnimationProps().empty());
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_FALSE(wpProp.IsValid());
}
