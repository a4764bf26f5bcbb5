// The flock's steering per frame (speed limits, neighbours, target), its script's "InitFlock",
// its record, and the members' saved pose while a flock flies them.

#include "EntityTestSupport.h"

#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "framework/GameFramework.h"
#include "nimbral/EntityManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "vision/VArchive.h"
#include "vision/VisionEngine.h"

#include <cmath>

using namespace TorvaneBase;

namespace
{
class FlockControllerTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        m_spFlock = new FlockController();
    }

    void TearDown() override
    {
        m_spFlock = nullptr;
        m_Members.clear();
        EntityFixture::TearDown();
    }

    GameEntity* Member(float x, float y, float fYaw = 0.0f)
    {
        VSmartPtr<GameEntity> spMember = new GameEntity();
        spMember->SetPosition(x, y, 0.0f);
        spMember->SetOrientation(fYaw, 0.0f, 0.0f);
        m_Members.push_back(spMember);
        m_spFlock->AddMember(spMember);
        return spMember;
    }

    VSmartPtr<FlockController> m_spFlock;
    std::vector<VSmartPtr<GameEntity>> m_Members;
};

float Distance(const VisVector_cl& a, const VisVector_cl& b)
{
    return (a - b).GetLength();
}
} // namespace

TEST_F(FlockControllerTest, StartsWithTheDocumentedSettings)
{
    EXPECT_TRUE(m_spFlock->GetMembers().empty());
    EXPECT_FALSE(m_spFlock->HasTarget());
    EXPECT_EQ(m_spFlock->GetMaxSpeed(), 300.0f);
    EXPECT_EQ(m_spFlock->GetMinSpeed(), 200.0f);
    EXPECT_EQ(m_spFlock->GetThirdSpeed(), 0.3f);
    EXPECT_EQ(m_spFlock->GetAlignmentWeight(), 600.0f);
    EXPECT_EQ(m_spFlock->GetSeparationWeight(), 400000.0f);
    EXPECT_EQ(m_spFlock->GetCohesionWeight(), 800.0f);
    EXPECT_EQ(m_spFlock->GetTargetWeight(), 800.0f);
    EXPECT_EQ(m_spFlock->GetTurnRate(), 0.01f);
}

// A lone member is pulled only by the target: the steering's length is the target weight, and
// the speed is 0.3 of it between the limits. (A steering of 500 gives 150 before the limits and
// so flies at the minimum, 200.)
TEST_F(FlockControllerTest, SpeedIsThreeTenthsOfTheSteeringWithinTheLimits)
{
    struct Case
    {
        float m_fSteering;
        float m_fSpeed;
    };
    for (const Case& c : {Case{100.0f, 200.0f}, Case{500.0f, 200.0f}, Case{666.6667f, 200.0f},
                          Case{800.0f, 240.0f}, Case{1000.0f, 300.0f}, Case{2000.0f, 300.0f}})
    {
        m_spFlock = new FlockController();
        m_Members.clear();
        GameEntity* pMember = Member(0.0f, 0.0f);
        m_spFlock->SetInfluences(0.0f, 0.0f, 0.0f, c.m_fSteering);
        m_spFlock->SetTarget(VisVector_cl(100000.0f, 0.0f, 0.0f));
        EXPECT_NEAR(m_spFlock->ComputeSteering(*pMember).GetLength(), c.m_fSteering, 1e-3f);
        m_spFlock->Update(0.5f);
        EXPECT_NEAR(Distance(pMember->GetPosition(), VisVector_cl()), c.m_fSpeed * 0.5f, 1e-3f)
            << "steering " << c.m_fSteering;
    }
}

TEST_F(FlockControllerTest, AMemberFliesAlongItsFrontAndTurnsTowardTheSteering)
{
    GameEntity* pMember = Member(0.0f, 0.0f, 0.0f);
    m_spFlock->SetTarget(VisVector_cl(100000.0f, 0.0f, 0.0f));
    m_spFlock->SetTurnSpeed(1.0f);
    // Yaw 0 faces -y: the first frame flies that way at the minimum speed (steering 800 x 0.3 =
    // 240 here) while the heading turns wholly to the new direction.
    m_spFlock->Update(1.0f);
    EXPECT_NEAR(pMember->GetPosition().x, 0.0f, 1e-3f);
    EXPECT_NEAR(pMember->GetPosition().y, -240.0f, 1e-3f);
    // Now it faces the target (+x, yaw 90) and flies at it.
    EXPECT_NEAR(pMember->GetOrientation().x, 90.0f, 1e-3f);
    m_spFlock->Update(1.0f);
    EXPECT_NEAR(pMember->GetPosition().x, 240.0f, 1e-2f);
    EXPECT_NEAR(pMember->GetPosition().y, -240.0f, 1e-2f);
}

TEST_F(FlockControllerTest, TheHeadingBlendsByTheTurnRate)
{
    GameEntity* pMember = Member(0.0f, 0.0f, 0.0f);
    m_spFlock->SetTarget(VisVector_cl(100000.0f, 0.0f, 0.0f));
    // Heading (1, 0, 0) and new direction (0, 1, 0): a quarter of the way is atan(0.25 / 0.75).
    m_spFlock->SetTurnSpeed(0.25f);
    m_spFlock->Update(0.1f);
    EXPECT_NEAR(pMember->GetOrientation().x, std::atan2(0.25f, 0.75f) * 180.0f / 3.14159265f, 1e-3f);
}

TEST_F(FlockControllerTest, ALoneMemberWithoutTargetIsNotSteeredButStillFlies)
{
    GameEntity* pMember = Member(10.0f, 20.0f, 90.0f);
    EXPECT_EQ(m_spFlock->ComputeSteering(*pMember), VisVector_cl());
    m_spFlock->Update(1.0f);
    EXPECT_NEAR(pMember->GetPosition().x, 210.0f, 1e-3f) << "the minimum speed along its front (+x)";
    EXPECT_NEAR(pMember->GetPosition().y, 20.0f, 1e-3f);
    EXPECT_NEAR(pMember->GetOrientation().x, 90.0f, 1e-3f);
}

// Two members 100 apart: each aligns with the other's heading, is pushed away by 1 / distance
// and pulled toward the centre; the sum is turned a quarter turn.
TEST_F(FlockControllerTest, NeighboursAlignSeparateAndCohere)
{
    GameEntity* pA = Member(0.0f, 0.0f, 0.0f);
    Member(100.0f, 0.0f, 90.0f);
    m_spFlock->SetInfluences(10.0f, 1000.0f, 5.0f, 0.0f);
    // Alignment: the other's heading (0, 1) x 10 / 2. Separation: (-1, 0) x (1 / 100.0001) x
    // 1000 / 2. Cohesion: (1, 0) x 5.
    const float fSeparation = (1.0f / (100.0f + 0.0001f)) * (1000.0f / 2.0f);
    const VisVector_cl vSum(-fSeparation + 5.0f, 5.0f, 0.0f);
    const VisVector_cl vSteering = m_spFlock->ComputeSteering(*pA);
    EXPECT_NEAR(vSteering.x, -vSum.y, 1e-4f);
    EXPECT_NEAR(vSteering.y, vSum.x, 1e-4f);
    EXPECT_NEAR(vSteering.z, 0.0f, 1e-6f);
}

TEST_F(FlockControllerTest, NeighboursBeyondTheRangeDoNotAlignOrSeparate)
{
    GameEntity* pA = Member(0.0f, 0.0f, 0.0f);
    // Exactly at the range still counts; a little beyond does not.
    GameEntity* pB = Member(10000.0f, 0.0f, 90.0f);
    m_spFlock->SetInfluences(10.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(m_spFlock->ComputeSteering(*pA).x, -5.0f, 1e-4f);
    pB->SetPosition(10001.0f, 0.0f, 0.0f);
    EXPECT_EQ(m_spFlock->ComputeSteering(*pA), VisVector_cl());
}

TEST_F(FlockControllerTest, NeighbourDistancesAreMeasuredBetweenLockstepPositions)
{
    GameEntity* pA = Member(0.0f, 0.0f, 0.0f);
    GameEntity* pB = Member(20000.0f, 0.0f, 90.0f);
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pB->AddComponent(pLockstep);
    pLockstep->SetPosition(VisVector_cl(50.0f, 0.0f, 0.0f), false, false);
    m_spFlock->SetInfluences(10.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(m_spFlock->ComputeSteering(*pA).x, -5.0f, 1e-4f) << "near by lockstep, far as shown";
}

// Three members; the target lies within a unit of the second: the flag clears on the frame the
// second is steered, yet that member and those before it still feel the pull.
TEST_F(FlockControllerTest, ATargetWithinAUnitIsReachedAndStillPullsThatFrame)
{
    Member(-500.0f, 0.0f);
    GameEntity* pB = Member(0.0f, 0.0f);
    Member(500.0f, 0.0f);
    m_spFlock->SetInfluences(0.0f, 0.0f, 0.0f, 1000.0f);
    m_spFlock->SetTarget(VisVector_cl(0.5f, 0.5f, 300.0f));
    const VisVector_cl vSteering = m_spFlock->ComputeSteering(*pB);
    EXPECT_FALSE(m_spFlock->HasTarget());
    EXPECT_NEAR(vSteering.GetLength(), 1000.0f, 1e-2f) << "height is not counted";

    m_spFlock->SetTarget(VisVector_cl(1.0f, 0.0f, 0.0f));
    m_spFlock->ComputeSteering(*pB);
    EXPECT_TRUE(m_spFlock->HasTarget()) << "exactly one unit away is not reached";

    // In a frame every member is steered before any moves: the second reaches it.
    m_spFlock->SetTarget(VisVector_cl(0.0f, 0.9f, 0.0f));
    m_spFlock->Update(0.01f);
    EXPECT_FALSE(m_spFlock->HasTarget());
}

TEST_F(FlockControllerTest, RemoveMemberTakesOutTheFirstOccurrenceOnly)
{
    GameEntity* pA = Member(0.0f, 0.0f);
    m_spFlock->AddMember(pA);
    GameEntity* pB = Member(10.0f, 0.0f);
    m_spFlock->RemoveMember(pA);
    ASSERT_EQ(m_spFlock->GetMembers().size(), 2u);
    EXPECT_EQ(m_spFlock->GetMembers()[0].GetPtr(), pA);
    EXPECT_EQ(m_spFlock->GetMembers()[1].GetPtr(), pB);
    EXPECT_TRUE(pA->IsFlockSteered());
    m_spFlock->RemoveMember(pA);
    EXPECT_FALSE(pA->IsFlockSteered());
    m_spFlock->RemoveMember(pA);
    EXPECT_EQ(m_spFlock->GetMembers().size(), 1u);
}

// The flight is this machine's: a member's saved pose stays where the flock took it.
TEST_F(FlockControllerTest, AFlownMemberSavesThePoseItHadWhenTheFlockTookIt)
{
    GameEntity* pMember = Member(30.0f, 40.0f, 90.0f);
    m_spFlock->Update(1.0f);
    ASSERT_NE(pMember->GetPosition(), VisVector_cl(30.0f, 40.0f, 0.0f));
    VisVector_cl vPosition, vOrientation;
    pMember->GetSavedPose(vPosition, vOrientation);
    EXPECT_EQ(vPosition, VisVector_cl(30.0f, 40.0f, 0.0f));
    EXPECT_EQ(vOrientation, VisVector_cl(90.0f, 0.0f, 0.0f));

    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pMember->AddComponent(pLockstep);
    pLockstep->SetPosition(VisVector_cl(7.0f, 8.0f, 9.0f), false, false);
    pMember->GetSavedPose(vPosition, vOrientation);
    EXPECT_EQ(vPosition, VisVector_cl(7.0f, 8.0f, 9.0f)) << "a lockstep transform's pose is the shared one";

    m_spFlock->RemoveMember(pMember);
    pLockstep->SetEnabled(false);
    pMember->GetSavedPose(vPosition, vOrientation);
    EXPECT_EQ(vPosition, pMember->GetPosition()) << "out of the flock, the entity saves where it is";
}

TEST_F(FlockControllerTest, TheFrameStartMovesTheFlockByTheFrameTime)
{
    Nimbral::ScopedSimulationTick tick;
    VSmartPtr<FlockController> spFlock =
        static_cast<FlockController*>(Nimbral::EntityManager::Instance().CreateEntity("FlockController", VisVector_cl()));
    ASSERT_TRUE(spFlock);
    VSmartPtr<GameEntity> spMember = new GameEntity();
    spMember->SetOrientation(90.0f, 0.0f, 0.0f);
    spFlock->AddMember(spMember);
    Vision::Timer.AdvanceTime(0.5f);
    Vision::Timer.Update();
    Vision::Callbacks.OnFrameStart.TriggerCallbacks();
    EXPECT_NEAR(spMember->GetPosition().x, 100.0f, 1e-3f);
    Vision::Timer.Reset();

    // Taken out of the game, the flock lets its members go and no longer moves them.
    spFlock->DeInit();
    EXPECT_TRUE(spFlock->GetMembers().empty());
    EXPECT_FALSE(spMember->IsFlockSteered());
    spFlock->AddMember(spMember);
    Vision::Callbacks.OnFrameStart.TriggerCallbacks();
    EXPECT_NEAR(spMember->GetPosition().x, 100.0f, 1e-3f);
    spFlock->RemoveMember(spMember);
}

TEST_F(FlockControllerTest, AnEmptyFlockAsksItsScriptForMembersButNotInTheReducedMode)
{
    Write("scripts/flock.lua", R"(function InitFlock(self) Record("InitFlock") end)");
    ASSERT_TRUE(m_spFlock->SetScript("scripts/flock.lua"));
    m_spFlock->Update(0.1f);
    m_spFlock->Update(0.1f);
    EXPECT_EQ(EntityTest::Recorded(), (std::vector<std::string>{"InitFlock", "InitFlock"}));

    EntityTest::Recorded().clear();
    GameFramework::Instance().SetReducedMode(true);
    m_spFlock->Update(0.1f);
    GameFramework::Instance().SetReducedMode(false);
    EXPECT_TRUE(EntityTest::Recorded().empty());

    Member(0.0f, 0.0f);
    m_spFlock->Update(0.1f);
    EXPECT_TRUE(EntityTest::Recorded().empty()) << "a flock with members does not ask";
}

TEST_F(FlockControllerTest, RecordRoundTripsMembersTargetAndSettings)
{
    GameEntity* pA = Member(1.0f, 2.0f);
    Member(3.0f, 4.0f);
    m_spFlock->SetTarget(VisVector_cl(5.0f, 6.0f, 7.0f));
    m_spFlock->SetSpeed(11.0f, 22.0f, 0.5f);
    m_spFlock->SetInfluences(1.0f, 2.0f, 3.0f, 4.0f);
    m_spFlock->SetTurnSpeed(0.2f);
    VArchive out;
    out.WriteObject(m_spFlock.GetPtr());
    const std::vector<uint8_t> bytes = out.GetBuffer();

    VSmartPtr<FlockController> spLoaded;
    {
        VArchive in(bytes);
        spLoaded = in.ReadObject<FlockController>();
        ASSERT_TRUE(in.Close());
    }
    ASSERT_TRUE(spLoaded);
    ASSERT_EQ(spLoaded->GetMembers().size(), 2u);
    EXPECT_EQ(spLoaded->GetMembers()[0]->GetPosition(), pA->GetPosition());
    EXPECT_TRUE(spLoaded->GetMembers()[0]->IsFlockSteered());
    EXPECT_TRUE(spLoaded->HasTarget());
    EXPECT_EQ(spLoaded->GetTarget(), VisVector_cl(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(spLoaded->GetMinSpeed(), 11.0f);
    EXPECT_EQ(spLoaded->GetMaxSpeed(), 22.0f);
    EXPECT_EQ(spLoaded->GetThirdSpeed(), 0.5f);
    EXPECT_EQ(spLoaded->GetAlignmentWeight(), 1.0f);
    EXPECT_EQ(spLoaded->GetSeparationWeight(), 2.0f);
    EXPECT_EQ(spLoaded->GetCohesionWeight(), 3.0f);
    EXPECT_EQ(spLoaded->GetTargetWeight(), 4.0f);
    EXPECT_EQ(spLoaded->GetTurnRate(), 0.2f);

    VArchive again;
    again.WriteObject(spLoaded.GetPtr());
    EXPECT_EQ(again.GetBuffer(), bytes);
}

// A flock's frames differ between machines: its compared state leaves them out.
TEST_F(FlockControllerTest, TheComparedStateDoesNotFollowTheFlight)
{
    Member(1.0f, 2.0f);
    Member(300.0f, 4.0f);
    m_spFlock->SetTarget(VisVector_cl(0.0f, 0.0f, 0.0f));
    // Compared states are taken once the script filled the flock.
    auto compared = [this] {
        VArchive ar;
        ar.SetComparing(true);
        ar.WriteObject(m_spFlock.GetPtr());
        for (const VSmartPtr<GameEntity>& spMember : m_Members)
            ar.WriteObject(spMember.GetPtr());
        return ar.GetBuffer();
    };
    const std::vector<uint8_t> before = compared();
    for (int i = 0; i < 20; ++i)
        m_spFlock->Update(0.1f);
    ASSERT_NE(m_Members[0]->GetPosition(), VisVector_cl(1.0f, 2.0f, 0.0f));
    m_spFlock->SetTarget(VisVector_cl(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(compared(), before);
}

TEST_F(FlockControllerTest, AnotherVersionIsReadNoFurtherAndAHugeCountFails)
{
    Member(1.0f, 2.0f);
    VArchive out;
    out.WriteObject(m_spFlock.GetPtr());
    std::vector<uint8_t> bytes = out.GetBuffer();
    // The flock's part follows the entity's: find the version 1 followed by the count 1.
    const uint8_t pattern[] = {1, 0, 0, 0, 1, 0, 0, 0};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    ASSERT_NE(it, bytes.end());
    const size_t at = static_cast<size_t>(it - bytes.begin());
    ASSERT_EQ(std::search(it + 1, bytes.end(), std::begin(pattern), std::end(pattern)), bytes.end());
    {
        std::vector<uint8_t> huge = bytes;
        huge[at + 4] = 0xFF;
        huge[at + 5] = 0xFF;
        VArchive in(huge);
        in.ReadObject<FlockController>();
        EXPECT_TRUE(in.IsFailed());
    }
    {
        std::vector<uint8_t> other(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        for (uint8_t b : {2, 0, 0, 0})
            other.push_back(b);
        VArchive in(other);
        VSmartPtr<FlockController> spLoaded = in.ReadObject<FlockController>();
        EXPECT_FALSE(in.IsFailed());
        ASSERT_TRUE(spLoaded);
        EXPECT_TRUE(spLoaded->GetMembers().empty());
        EXPECT_EQ(spLoaded->GetMaxSpeed(), 300.0f);
    }
}
