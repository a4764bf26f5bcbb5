// The small tables of an entity's attachments, called from Lua: the placement preview, the
// highlight's fades and the flag's transitions, read back natively.

#include "EntityScriptFixture.h"

#include "entities/FlagComponent.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityProxy.h"
#include "entities/HighlightComponent.h"
#include "nimbral/EntityManager.h"
#include "scripting/LuaFuncs.h"

using namespace TorvaneBase;

namespace
{
// The pole owns a flag and a highlight component, and the scripts reach all three as globals.
// Tests drive them from Lua and then read the native state, since a script that ran without error
// does not prove the call arrived.
class ComponentScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml",
              R"(<definitions type="GenericEntityDefinition"><hut name="Hut"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        // The components are attached to a live entity because the bindings reject a component
        // that has no owner, as the last test shows.
        m_pPole = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), VisVector_cl());
        m_spFlag = new FlagComponent();
        m_pPole->AddComponent(m_spFlag);
        m_spHighlight = new HighlightComponent();
        m_pPole->AddComponent(m_spHighlight);
        Global("flag", m_spFlag);
        Global("highlight", m_spHighlight);
        Global("pole", m_pPole);
    }
    void TearDown() override
    {
        // The fixture's references are dropped before the base tear-down, so they cannot keep the
        // components alive beyond it.
        m_spFlag = nullptr;
        m_spHighlight = nullptr;
        EntityFixture::TearDown();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntity* m_pPole = nullptr;
    // These references keep the components readable after RemoveComponent. The pole is held only
    // as a plain pointer.
    VSmartPtr<FlagComponent> m_spFlag;
    VSmartPtr<HighlightComponent> m_spHighlight;
};

TEST_F(ComponentScriptTest, BadArgumentsOfEveryEntry)
{
    auto* pProxy = static_cast<GameEntityProxy*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntityProxy", VisVector_cl()));
    ASSERT_NE(nullptr, pProxy);
    Global("proxy", pProxy);
    // The loops hand each function in a table the other component type and nothing else, so the
    // object check must come before any complaint about missing arguments. Strings are not
    // converted either: "2" is refused as a float. At the end "hut" must find the definition named
    // "Hut" despite the different case.
    EXPECT_EQ("", Run(R"lua(
        for name, f in pairs(FlagComponent) do
            expect_error(1, "Expected native object of type FlagComponent*", f, highlight)
        end
        for name, f in pairs(HighlightComponent) do
            expect_error(1, "Expected native object of type HighlightComponent *", f, flag)
        end
        expect_error(1, "Expected native object of type GameEntityProxy *", GameEntityProxy.SetDefinition, pole, "Hut")
        local cases = {
            {proxy.SetDefinition, 3, "Expected const char*", proxy, 1},
            {highlight.SetActive, 3, "Expected bool", highlight, nil},
            {highlight.SetColor, 3, "Expected VColorRef", highlight, 5},
            {highlight.SetExponent, 3, "Expected float", highlight, "2"},
            {flag.SetPoints, 3, "Expected VisVector_cl", flag, nil, Vector3(0, 0, 1)},
            {flag.SetPoints, 4, "Expected VisVector_cl", flag, Vector3(0, 0, 0), 1},
            {flag.SetPosition, 3, "Expected float", flag, nil},
            {flag.SetTransitionTime, 3, "Expected float", flag, true},
        }
        for _, c in ipairs(cases) do expect_error(c[2], c[3], c[1], c[4], c[5], c[6]) end
        proxy:SetDefinition("hut")
    )lua"));
    ASSERT_NE(nullptr, pProxy->GetDefinition());
    EXPECT_EQ("Hut", pProxy->GetDefinition()->GetName());
    // An unknown name raises no script error, but it clears the definition set before instead of
    // keeping it.
    EXPECT_EQ("", Run("proxy:SetDefinition('nothing')"));
    EXPECT_EQ(nullptr, pProxy->GetDefinition());
    // StartRaising and the other transitions were among the rejected calls, so the flag must still
    // be in its initial state.
    EXPECT_EQ(FlagComponent::PAUSED, m_spFlag->GetState());
}

TEST_F(ComponentScriptTest, FlagTransitionsAndPosition)
{
    // SetPoints takes the lowered point first. Position is a fraction between the two points, 0
    // lowered and 1 raised, and is clamped: 1.7 becomes 1 and -0.5 becomes 0. Right after
    // StartLowering the flag counts as neither raised nor lowered.
    EXPECT_EQ("", Run(R"lua(
        flag:SetPoints(Vector3(0, 0, 100), Vector3(0, 0, 500))
        flag:SetAsLowered()
        eq(flag:IsLowered(), true, "lowered")
        eq(flag:GetPosition(), 0, "at the bottom")
        flag:SetAsRaised()
        eq(flag:IsRaised(), true, "raised")
        eq(flag:GetPosition(), 1, "at the top")
        flag:StartLowering()
        eq(flag:IsRaised() or flag:IsLowered(), false, "on its way")
        flag:Pause()
        flag:SetPosition(1.7)
        eq(flag:GetPosition(), 1, "clamped")
        flag:SetPosition(-0.5)
        eq(flag:GetPosition(), 0, "clamped below")
        flag:StartRaising()
    )lua"));
    EXPECT_EQ(FlagComponent::RAISING, m_spFlag->GetState());
    EXPECT_EQ(VisVector_cl(0, 0, 500), m_spFlag->GetRaisedPoint());
    EXPECT_EQ(VisVector_cl(0, 0, 100), m_spFlag->GetLoweredPoint());
    struct Case
    {
        const char* m_szSeconds;
        float m_fSpeed;
    };
    // Speed is the reciprocal of the time: 0.5 seconds gives 2, and 4 seconds gives 0.25. Zero and
    // negative times give 1 instead of a division by zero or a negative speed. These results are
    // exact in binary, so EXPECT_EQ on floats holds.
    for (const Case& c : {Case{"0", 1.0f}, Case{"-1", 1.0f}, Case{"0.5", 2.0f}, Case{"4", 0.25f}})
    {
        EXPECT_EQ("", Run(std::string("flag:SetTransitionTime(") + c.m_szSeconds + ")"));
        EXPECT_EQ(c.m_fSpeed, m_spFlag->GetSpeed()) << c.m_szSeconds;
    }
}

TEST_F(ComponentScriptTest, HighlightFadesInAndOut)
{
    EXPECT_EQ("", Run(R"lua(
        highlight:SetColor({r = 10, g = 20, b = 30})
        highlight:SetExponent(3)
        highlight:SetActive(true)
    )lua"));
    // The Lua table carried no alpha, and the colour comes out with 255.
    EXPECT_EQ(VColorRef(10, 20, 30, 255), m_spHighlight->GetColor());
    EXPECT_EQ(3.0f, m_spHighlight->GetExponent());
    EXPECT_TRUE(m_spHighlight->IsOnRenderHook());
    EXPECT_EQ(HighlightComponent::STATE_FADING_IN, m_spHighlight->GetState());
    // A single step of 1.0 completes the fade, so the fading-in state has to be read before it.
    m_spHighlight->Step(1.0f);
    EXPECT_EQ(HighlightComponent::STATE_ON, m_spHighlight->GetState());
    EXPECT_EQ("", Run("highlight:SetActive(false)"));
    // Switching off passes through a fade as well; the highlight does not drop straight out of its
    // on state.
    EXPECT_EQ(HighlightComponent::STATE_FADING_OUT, m_spHighlight->GetState());
}

// Lua still holds both globals and can look up their methods after the removal. The call itself
// must fail with the same error as an object of the wrong type, and must leave the native
// component unchanged.
TEST_F(ComponentScriptTest, AComponentThatLeftItsOwnerReadsAsMissing)
{
    m_pPole->RemoveComponent(m_spFlag);
    m_pPole->RemoveComponent(m_spHighlight);
    EXPECT_EQ("", Run(R"lua(
        expect_error(1, "Expected native object of type FlagComponent*", flag.StartRaising, flag)
        expect_error(1, "Expected native object of type HighlightComponent *", highlight.SetActive, highlight, true)
    )lua"));
    EXPECT_EQ(FlagComponent::PAUSED, m_spFlag->GetState());
    EXPECT_FALSE(m_spHighlight->IsOnRenderHook());
}
} // namespace
