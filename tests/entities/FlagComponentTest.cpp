// The flag's steps per simulation tick, its events to the owner's script and its record.

#include "EntityTestSupport.h"

#include "entities/FlagComponent.h"
#include "entities/GameEntity.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VArchive.h"

using namespace TorvaneBase;

namespace
{
// Forwards each state event into the shared record list, so a test can compare both the value sent
// and how often it was sent.
const char* const SCRIPT = R"(
function OnFlagStateChanged(self, state) Record("state " .. state) end
)";

class FlagComponentTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/flag.lua", SCRIPT);
        m_spPole = new GameEntity();
        m_spPole->SetScript("scripts/flag.lua");
        m_spFlag = new FlagComponent();
        m_spPole->AddComponent(m_spFlag);
        m_spFlag->SetPoints(VisVector_cl(0, 0, 0), VisVector_cl(0, 0, 100));
        // Drops whatever attaching the flag or setting its points may have recorded; each test
        // then counts from an empty list.
        EntityTest::Recorded().clear();
    }

    // The flag comes off the pole while both smart pointers still hold their objects, and both are
    // released before the base fixture shuts down.
    void TearDown() override
    {
        m_spPole->RemoveAllComponents();
        m_spFlag = nullptr;
        m_spPole = nullptr;
        EntityFixture::TearDown();
    }

    // Fires the tick callback by hand n times. The index passed starts again at 0 on each call, so
    // a second call repeats earlier numbers.
    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Nimbral::SimulationTickDataObject data(&Nimbral::FrameworkCallbacks::OnSimulationTick, i);
            Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks(&data);
        }
    }

    VSmartPtr<GameEntity> m_spPole;
    VSmartPtr<FlagComponent> m_spFlag;
};
} // namespace

TEST_F(FlagComponentTest, RaisingTakesTheTransitionTimeAndTellsTheScriptOnce)
{
    EXPECT_EQ(m_spFlag->GetState(), FlagComponent::PAUSED);
    Ticks(10);
    EXPECT_EQ(m_spFlag->GetPosition(), 0.0f) << "paused until told";
    // Two seconds give a speed of 0.5 per second. The 40 ticks of 0.025 s make one second, so the
    // position is 0.5 and the pole stands at z 50 of 100.
    m_spFlag->SetTransitionTime(2.0f);
    m_spFlag->StartRaising();
    Ticks(40);
    EXPECT_NEAR(m_spFlag->GetPosition(), 0.5f, 1e-5f);
    EXPECT_NEAR(m_spPole->GetPosition().z, 50.0f, 1e-3f);
    // After 79 ticks the position is about 0.9875, still short of the top. Two more pass 1.0, the
    // second leaving room for float rounding.
    Ticks(39);
    EXPECT_FALSE(m_spFlag->IsRaised());
    Ticks(2);
    EXPECT_TRUE(m_spFlag->IsRaised());
    // Extra ticks at the top must not send the event again.
    Ticks(5);
    EXPECT_EQ(EntityTest::Recorded(), std::vector<std::string>{"state 0"});
    EXPECT_EQ(m_spPole->GetPosition(), VisVector_cl(0, 0, 100));
}

TEST_F(FlagComponentTest, SetAsRaisedIsSilentAndLoweringTellsTheScript)
{
    m_spFlag->SetAsRaised();
    EXPECT_TRUE(m_spFlag->IsRaised());
    EXPECT_EQ(m_spFlag->GetPosition(), 1.0f);
    Ticks(1);
    EXPECT_TRUE(EntityTest::Recorded().empty());
    EXPECT_EQ(m_spPole->GetPosition(), VisVector_cl(0, 0, 100));
    m_spFlag->SetTransitionTime(0.0f); // counts as one second
    EXPECT_EQ(m_spFlag->GetSpeed(), 1.0f);
    m_spFlag->StartLowering();
    // One second is 40 ticks; the 41st absorbs rounding.
    Ticks(41);
    EXPECT_TRUE(m_spFlag->IsLowered());
    EXPECT_EQ(EntityTest::Recorded(), std::vector<std::string>{"state 1"});
}

TEST_F(FlagComponentTest, PositionsAreClampedAndTheRecordRoundTrips)
{
    // The order matters: the last pair leaves the flag at 0.25, which is the position the record
    // is checked for below.
    const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {1.0f, 1.0f}, {-0.1f, 0.0f}, {0.25f, 0.25f}};
    for (const auto& [fIn, fOut] : cases)
    {
        m_spFlag->SetPosition(fIn);
        EXPECT_EQ(m_spFlag->GetPosition(), fOut) << fIn;
    }
    // Four seconds give the speed 1 / 4 = 0.25 expected after reading.
    m_spFlag->SetTransitionTime(4.0f);
    m_spFlag->StartLowering();
    VArchive out;
    out.WriteObject(m_spFlag.GetPtr());
    VArchive in(out.GetBuffer());
    VSmartPtr<FlagComponent> spRead = in.ReadObject<FlagComponent>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spRead, nullptr);
    EXPECT_EQ(spRead->GetState(), FlagComponent::LOWERING);
    EXPECT_EQ(spRead->GetPosition(), 0.25f);
    EXPECT_EQ(spRead->GetSpeed(), 0.25f);
    EXPECT_EQ(spRead->GetRaisedPoint(), VisVector_cl(0, 0, 100));
}
