// Ambient flyers: targets above the terrain, the switch to circling, the way circling leans,
// the bank's limits, and the reduced mode and ownerless cases.

#include "entities/FlyerComponent.h"

#include "framework/GameFramework.h"
#include "os/CRuntime.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisObject3D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace TorvaneBase;

namespace
{
constexpr float DT = 0.025f;

class FlyerComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Twice as wide as deep: each axis of a target has its own extent.
        TerrainManager::sm_singleton.SetBounds(VVertex2f(1000.0f, 2000.0f), VVertex2f(21000.0f, 12000.0f));
        GameFramework::Instance().GetLocalRNG().SetSeed(7);
        m_spBird = new VisObject3D_cl();
        m_spFlyer = new FlyerComponent();
        m_spBird->AddComponent(m_spFlyer);
    }
    void TearDown() override
    {
        GameFramework::Instance().SetReducedMode(false);
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(0.0f, 0.0f));
    }

    // The bird at (0, 0, 1000) facing yaw 0 (that is toward -y), circling a target r to its east.
    void CircleAt(float fDistance)
    {
        m_spFlyer->SetTarget(VisVector_cl(0.0f, 0.0f, 1000.0f));
        m_spBird->SetPosition(VisVector_cl(0.0f, 0.0f, 1000.0f));
        m_spFlyer->Update(DT);
        ASSERT_EQ(m_spFlyer->GetFlyerState(), FlyerComponent::STATE_CIRCLING);
        m_spBird->SetPosition(VisVector_cl(0.0f, 0.0f, 1000.0f));
        m_spBird->SetOrientation(VisVector_cl(0.0f, 0.0f, 0.0f));
        m_spFlyer->SetTarget(VisVector_cl(fDistance, 0.0f, 1000.0f));
    }

    VSmartPtr<VisObject3D_cl> m_spBird;
    VSmartPtr<FlyerComponent> m_spFlyer;
};
} // namespace

TEST_F(FlyerComponentTest, TargetsLieHighAboveTheTerrainAcrossItsWidthAndDepth)
{
    EXPECT_GE(m_spFlyer->GetSpeed(), 750.0f);
    EXPECT_LE(m_spFlyer->GetSpeed(), 1000.0f);
    bool bNearTheFarEdge = false;
    for (int i = 0; i < 200; ++i)
    {
        m_spFlyer->PickTarget();
        const VisVector_cl t = m_spFlyer->GetTarget();
        EXPECT_GE(t.x, 1000.0f);
        EXPECT_LE(t.x, 21000.0f);
        EXPECT_GE(t.y, 2000.0f);
        EXPECT_LE(t.y, 12000.0f) << "y is drawn over the y extent";
        bNearTheFarEdge |= t.y > 11000.0f;
        const float above = t.z - TerrainManager::sm_singleton.GetHeightAtPosition(t);
        EXPECT_GE(above, 500.0f);
        EXPECT_LE(above, 1500.0f);
    }
    EXPECT_TRUE(bNearTheFarEdge) << "the whole depth is used";
}

// Close enough, the flyer starts circling for five seconds but this step still flies; the step
// that ends the circling picks a new target and still circles the old one.
TEST_F(FlyerComponentTest, CirclingStartsWithinReachAndEndsAfterFiveSeconds)
{
    m_spBird->SetPosition(VisVector_cl(5000.0f, 5000.0f, 3000.0f));
    m_spFlyer->SetTarget(VisVector_cl(5000.0f, 5000.0f, 0.0f)); // 3000 straight below
    m_spFlyer->Update(DT);
    EXPECT_EQ(m_spFlyer->GetFlyerState(), FlyerComponent::STATE_CIRCLING);
    EXPECT_FLOAT_EQ(m_spFlyer->GetWaitTime(), 5.0f);
    EXPECT_FLOAT_EQ(m_spBird->GetPosition().z, 3000.0f - 100.0f * DT) << "sinks at 100 per second";
    const VisVector_cl old = m_spFlyer->GetTarget();

    int steps = 0;
    while (m_spFlyer->GetFlyerState() == FlyerComponent::STATE_CIRCLING && steps < 1000)
    {
        m_spFlyer->Update(DT);
        ++steps;
    }
    EXPECT_NEAR(steps, 201, 1) << "five seconds of 0.025 each, then the step below zero";
    EXPECT_NE(m_spFlyer->GetTarget(), old);

    // Just outside reach it keeps flying.
    m_spFlyer->SetTarget(m_spBird->GetPosition() + VisVector_cl(3001.0f, 0.0f, 0.0f));
    m_spFlyer->Update(DT);
    EXPECT_EQ(m_spFlyer->GetFlyerState(), FlyerComponent::STATE_FLYING);
}

// Circling leans in inside 1500, follows the plain tangent from 1500 to 3000 and leans out from
// 3000 on; at the centre it keeps its heading. The bank follows the turn's side.
TEST_F(FlyerComponentTest, CirclingLeansByDistance)
{
    struct Case
    {
        float m_fDistance;
        int m_iTurn; // sign of the change of yaw
    };
    for (const Case& c : {Case{5.0f, 0}, Case{1000.0f, 1}, Case{1499.0f, 1}, Case{1500.0f, 0},
                          Case{2999.0f, 0}, Case{3000.0f, -1}, Case{4000.0f, -1}})
    {
        SCOPED_TRACE(c.m_fDistance);
        CircleAt(c.m_fDistance);
        m_spFlyer->Update(DT);
        const float yaw = m_spBird->GetOrientation().x;
        if (c.m_iTurn == 0)
            EXPECT_NEAR(yaw, 0.0f, 1e-3f);
        else
        {
            EXPECT_EQ(yaw > 0.0f ? 1 : -1, c.m_iTurn);
            EXPECT_EQ(m_spBird->GetOrientation().y > 0.0f ? 1 : -1, c.m_iTurn);
        }
        EXPECT_NEAR((m_spBird->GetPosition() - VisVector_cl(0.0f, 0.0f, 1000.0f)).GetLength(), 600.0f * DT,
                    1e-3f);
    }
}

TEST_F(FlyerComponentTest, TheBankStaysWithinItsLimitAndRate)
{
    m_spBird->SetPosition(VisVector_cl(5000.0f, 5000.0f, 1000.0f));
    float bank = m_spBird->GetOrientation().y;
    for (int i = 0; i < 4000; ++i)
    {
        m_spFlyer->Update(DT);
        const float next = m_spBird->GetOrientation().y;
        ASSERT_LE(std::fabs(next), 45.0f);
        ASSERT_LE(std::fabs(next - bank), 45.0f * DT + 1e-4f);
        bank = next;
    }
}

TEST_F(FlyerComponentTest, NoFlightInTheReducedModeOrWithoutAnOwner)
{
    const VisVector_cl start(5000.0f, 5000.0f, 1000.0f);
    m_spBird->SetPosition(start);
    GameFramework::Instance().SetReducedMode(true);
    m_spFlyer->Update(DT);
    EXPECT_EQ(m_spBird->GetPosition(), start);
    GameFramework::Instance().SetReducedMode(false);

    VSmartPtr<FlyerComponent> stray = new FlyerComponent();
    VisLogCapture log;
    stray->Update(DT);
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
              (std::vector<std::string>{"ERROR: FlyerComponent cannot find its owner actor. Panic!"}));
}

TEST_F(FlyerComponentTest, TheRecordIsOneZero)
{
    VArchive out;
    m_spFlyer->Serialize(out);
    VSmartPtr<IVObjectComponent> bare = new FlyerComponent();
    VArchive base;
    bare->IVObjectComponent::Serialize(base);
    ASSERT_EQ(out.GetBuffer().size(), base.GetBuffer().size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer().end() - 4, out.GetBuffer().end()),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    VArchive in(out.GetBuffer());
    VSmartPtr<FlyerComponent> loaded = new FlyerComponent();
    loaded->Serialize(in);
    EXPECT_EQ(in.GetBytesLeft(), 0u);
}
