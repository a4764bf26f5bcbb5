// The highlight's fade in and out on the render hook, its colour constant, and the placement
// preview's restart rules.

#include "EntityTestSupport.h"

#include "entities/GameEntityProxy.h"
#include "entities/HighlightComponent.h"
#include "entities/OutlineComponent.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
// The fixture puts one highlight on an entity that counts as visible and plays rendered frames by
// hand, so a test decides how much time passes and which stage of the hook fires.
class HighlightComponentTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // Time left over from an earlier test would otherwise count towards the first fade step.
        Vision::Timer.Reset();
        m_spOwner = new GameEntity();
        m_spOwner->SetWasVisibleInLastFrames(true);
        m_spHighlight = new HighlightComponent();
        m_spOwner->AddComponent(m_spHighlight);
    }

    void TearDown() override
    {
        // The highlight is detached while the fixture's pointers still hold it and its owner, and
        // the base fixture is torn down after both are let go.
        m_spOwner->RemoveAllComponents();
        m_spHighlight = nullptr;
        m_spOwner = nullptr;
        EntityFixture::TearDown();
    }

    // One rendered frame of dt seconds at the given render-hook stage.
    static void Frame(float fDt, int iStage = HighlightComponent::RENDER_HOOK_ENTRY)
    {
        // The clock has to move before the hook fires, because the fade takes its step from the
        // timer inside the callback.
        Vision::Timer.AdvanceTime(fDt);
        Vision::Timer.Update();
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iStage);
        Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
    }

    bool OnHook() const { return Vision::Callbacks.OnRenderHook.IsRegistered(m_spHighlight.GetPtr()); }

    VSmartPtr<GameEntity> m_spOwner;
    VSmartPtr<HighlightComponent> m_spHighlight;
};
} // namespace

TEST_F(HighlightComponentTest, FadesInQuicklyOutSlowlyAndLeavesTheHook)
{
    Frame(0.1f);
    // Until SetActive is called the component is not on the hook, so a frame leaves its amount at
    // 0.
    EXPECT_FALSE(OnHook());
    EXPECT_EQ(m_spHighlight->GetAmount(), 0.0f);

    m_spHighlight->SetActive(true);
    EXPECT_TRUE(OnHook());
    Frame(0.1f);
    // The default fade in gains 5 a second: 0.1 s * 5 = 0.5.
    EXPECT_NEAR(m_spHighlight->GetAmount(), 0.5f, 1e-6f);
    EXPECT_EQ(m_spHighlight->GetState(), HighlightComponent::STATE_FADING_IN);
    Frame(0.1f, 0x8000); // another stage: nothing moves
    EXPECT_NEAR(m_spHighlight->GetAmount(), 0.5f, 1e-6f);
    Frame(0.1f);
    EXPECT_EQ(m_spHighlight->GetAmount(), 1.0f);
    EXPECT_EQ(m_spHighlight->GetState(), HighlightComponent::STATE_ON);

    m_spHighlight->SetActive(false);
    Frame(0.5f);
    // The default fade out loses 1 a second: 1.0 - 0.5 s * 1 = 0.5, five times slower than the way
    // in.
    EXPECT_NEAR(m_spHighlight->GetAmount(), 0.5f, 1e-6f);
    // Back on during the fade-out: up from where it is, registered once.
    m_spHighlight->SetActive(true);
    // The fading component is still on the hook here. A second registration would step it twice a
    // frame, and the next frame would reach 1.0 instead of 0.5 + 0.05 * 5 = 0.75.
    EXPECT_EQ(Vision::Callbacks.OnRenderHook.GetCallbackCount(), 1);
    Frame(0.05f);
    EXPECT_NEAR(m_spHighlight->GetAmount(), 0.75f, 1e-6f);
    m_spHighlight->SetActive(false);
    Frame(0.7f);
    // 0.75 - 0.7 leaves 0.05, so the component still needs the hook. The next 0.1 s would
    // overshoot to -0.05, and the amount stops at exactly 0.
    EXPECT_TRUE(OnHook());
    Frame(0.1f);
    EXPECT_EQ(m_spHighlight->GetState(), HighlightComponent::STATE_OFF);
    EXPECT_EQ(m_spHighlight->GetAmount(), 0.0f);
    EXPECT_FALSE(OnHook());

    // Off while off: on the hook for one frame, then gone.
    m_spHighlight->SetActive(false);
    EXPECT_TRUE(OnHook());
    Frame(0.01f);
    EXPECT_FALSE(OnHook());
}

TEST_F(HighlightComponentTest, TheFadeRatesAreTheComponentsOwn)
{
    // Each fade now fits in one frame: 0.1 s * 10 = 1 in, 0.25 s * 4 = 1 out. The default rates
    // would stop at 0.5 and 0.75.
    m_spHighlight->SetFadeRates(10.0f, 4.0f);
    m_spHighlight->SetActive(true);
    Frame(0.1f);
    EXPECT_EQ(m_spHighlight->GetState(), HighlightComponent::STATE_ON);
    m_spHighlight->SetActive(false);
    Frame(0.25f);
    EXPECT_EQ(m_spHighlight->GetState(), HighlightComponent::STATE_OFF);
}

TEST_F(HighlightComponentTest, TheColourIsWrittenBlueFirstAndOnlyForAVisibleOwner)
{
    m_spHighlight->SetColor(VColorRef(255, 0, 0, 128));
    m_spHighlight->SetExponent(3.0f);
    m_spHighlight->SetActive(true);
    Frame(0.1f);
    const auto colour = m_spHighlight->GetTechnique()->GetConstant4("HighlightColor");
    // The constant holds blue, green, red, alpha, so pure red shows up at index 2. Alpha is the
    // colour's own, scaled by the fade amount: 128/255 * 0.5.
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_EQ(colour[2], 1.0f);
    EXPECT_NEAR(colour[3], 128.0f / 255.0f * 0.5f, 1e-6f);
    EXPECT_EQ(m_spHighlight->GetTechnique()->GetConstant4("fExponent")[0], 3.0f);

    m_spOwner->SetWasVisibleInLastFrames(false);
    // Blue has no red part, so index 2 would drop to 0 if the constant were written for the hidden
    // owner. It keeps the 1.0 of the earlier red.
    m_spHighlight->SetColor(VColorRef(0, 0, 255, 255));
    Frame(0.1f);
    EXPECT_EQ(m_spHighlight->GetAmount(), 1.0f) << "the fade goes on";
    EXPECT_EQ(m_spHighlight->GetTechnique()->GetConstant4("HighlightColor")[2], 1.0f) << "nothing drawn";
}

TEST_F(HighlightComponentTest, APreviewRestartsItsHighlightOnlyForAnotherColour)
{
    auto* pProxy = static_cast<GameEntityProxy*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntityProxy", VisVector_cl(0, 0, 0)));
    ASSERT_NE(pProxy, nullptr);
    HighlightComponent* pHighlight = pProxy->GetHighlightComponent();
    ASSERT_NE(pHighlight, nullptr);
    const VColorRef red(255, 0, 0, 255), blue(0, 0, 255, 255);
    // The two times arrive as rates, one over each: 1 / 0.5 s = 2 for the fade in and 1 / 2 s =
    // 0.5 for the fade out.
    pProxy->SetHighlighted(true, red, 0.5f, 2.0f);
    EXPECT_EQ(pHighlight->GetFadeInRate(), 2.0f);
    EXPECT_EQ(pHighlight->GetFadeOutRate(), 0.5f);
    EXPECT_EQ(pHighlight->GetExponent(), 2.0f);
    // Step is called directly, without timer or hook: 0.25 s * 2 = 0.5.
    pHighlight->Step(0.25f);
    EXPECT_NEAR(pHighlight->GetAmount(), 0.5f, 1e-6f);
    // The exponent serves as a marker: a restart sets it back to 2, so a 1 that survives the next
    // call shows there was none.
    pHighlight->SetExponent(1.0f);
    pProxy->SetHighlighted(true, red, 0.1f, 0.1f);
    EXPECT_EQ(pHighlight->GetExponent(), 1.0f) << "the same colour changes nothing";
    EXPECT_EQ(pHighlight->GetFadeInRate(), 2.0f);
    pProxy->SetHighlighted(true, blue, 0.0f, 0.0f);
    EXPECT_EQ(pHighlight->GetColor(), blue);
    EXPECT_EQ(pHighlight->GetExponent(), 2.0f);
    EXPECT_EQ(pHighlight->GetFadeInRate(), 2.0f) << "times of 0 keep the rates";
    // Switching off works with the colour unchanged, and the state turns at once, before any step.
    pProxy->SetHighlighted(false, blue, 0.0f, 0.0f);
    EXPECT_EQ(pHighlight->GetState(), HighlightComponent::STATE_FADING_OUT);
}

TEST_F(HighlightComponentTest, TheOutlineDrawsAtItsOwnStage)
{
    VSmartPtr<OutlineComponent> spOutline = new OutlineComponent();
    m_spOwner->AddComponent(spOutline);
    // Blue is full and alpha 0, which tells the outline's rules apart below: blue goes first as in
    // the highlight, but alpha is written as 1 whatever the colour says.
    spOutline->SetColor(VColorRef(10, 20, 255, 0));
    spOutline->JoinRenderHook();
    // This frame fires the highlight's stage, which the outline must ignore although it is on the
    // same hook.
    Frame(0.1f);
    EXPECT_EQ(spOutline->GetTechnique()->GetDrawCount(), 0);
    Frame(0.1f, OutlineComponent::RENDER_HOOK_ENTRY);
    EXPECT_EQ(spOutline->GetTechnique()->GetDrawCount(), 1);
    const auto colour = spOutline->GetTechnique()->GetConstant4("OutlineColor");
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    m_spOwner->RemoveComponent(spOutline);
}
