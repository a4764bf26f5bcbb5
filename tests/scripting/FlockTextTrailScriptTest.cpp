// The FlockController, TextEntity and TrailComponent tables from Lua, read back natively.

#include "EntityScriptFixture.h"

#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "entities/TextEntity.h"
#include "entities/TrailComponent.h"

using namespace TorvaneBase;

namespace
{
// Steers a flock, sets a text and manages trails from Lua, then checks the native objects for the
// outcome. Each test makes its objects, publishes them with Global and passes a script to Run,
// whose empty result means that the script raised no error. SetUp has to load the definitions
// before Make can create a Bird or a Pole. In the expect_error calls a wrong value is reported
// under its position plus one, so flock.SetTurnSpeed(flock, "fast") gives 3, while a wrong native
// object is reported as 1 wherever it stands.
class FlockTextTrailScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", R"(<definitions type="GenericEntityDefinition">
            <bird name="Bird"/><pole name="Pole"/></definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
    GameEntity* Make(const char* szDefinition)
    {
        return GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(100, 100, 0),
                                                      VisVector_cl());
    }
};

TEST_F(FlockTextTrailScriptTest, AFlockIsSteeredFromScripts)
{
    VSmartPtr<FlockController> spFlock = new FlockController();
    GameEntity* pBird = Make("Bird");
    Global("flock", spFlock);
    Global("bird", pBird);
    // The refused calls come after the good ones, so the native checks below also show that a
    // failure leaves the earlier values alone. SetInfluences lacks its fourth weight here, at
    // position 5, and reports 6.
    EXPECT_EQ("", Run(R"(
        flock:AddMember(bird)
        eq(flock:SetTarget(Vector3(500, 600, 0)), nil, "nil")
        eq(flock:SetInfluences(1, 2, 3, 4), nil, "nil")
        eq(flock:SetSpeed(5, 6, 7), nil, "nil")
        eq(flock:SetTurnSpeed(9), nil, "nil")
        expect_error(3, "Expected float", flock.SetTurnSpeed, flock, "fast")
        expect_error(6, "Expected float", flock.SetInfluences, flock, 1, 2, 3)
        expect_error(1, "Expected native object of type GameEntity*", flock.AddMember, flock, 5)
        expect_error(1, "Expected native object of type FlockController*", FlockController.SetSpeed, bird, 1, 2, 3)
    )"));
    ASSERT_EQ(spFlock->GetMembers().size(), 1u);
    EXPECT_TRUE(spFlock->HasTarget());
    EXPECT_EQ(spFlock->GetTarget().x, 500.0f);
    // Four different weights reveal the argument order: the fourth is the target's, the third the
    // cohesion's.
    EXPECT_EQ(spFlock->GetTargetWeight(), 4.0f);
    EXPECT_EQ(spFlock->GetCohesionWeight(), 3.0f);
    EXPECT_EQ(spFlock->GetThirdSpeed(), 7.0f);
    EXPECT_EQ(spFlock->GetTurnRate(), 9.0f) << "a failed check changes nothing";
    // The second removal finds no such member and must still pass without an error.
    EXPECT_EQ("", Run("flock:RemoveMember(bird) flock:RemoveMember(bird)"));
    EXPECT_TRUE(spFlock->GetMembers().empty());
}

TEST_F(FlockTextTrailScriptTest, ATextIsSet)
{
    VSmartPtr<TextEntity> spText = new TextEntity();
    Global("text", spText);
    EXPECT_EQ("", Run(R"(
        text:SetText("The keep holds")
        expect_error(3, "Expected const char *", text.SetText, text, 5)
    )"));
    EXPECT_EQ(spText->GetText(), "The keep holds");
}

// Trails are numbered from 1; a number outside the list does nothing, none means every trail.
TEST_F(FlockTextTrailScriptTest, TrailsAreAddedSwitchedAndRemovedByNumber)
{
    GameEntity* pPole = Make("Pole");
    auto* pTrails = new TrailComponent();
    pPole->AddComponent(pTrails);
    // This one is not added to an entity, so AddTrail on it has to return 0, which is no valid
    // trail number.
    VSmartPtr<TrailComponent> spLoose = new TrailComponent();
    Global("trails", pTrails);
    Global("loose", spLoose);
    EXPECT_EQ("", Run(R"(
        eq(trails:AddTrail(Vector3(0, 0, 0), Vector3(0, 0, 100), 10, 1), 1, "first")
        eq(trails:AddTrail(Vector3(0, 0, 0), Vector3(0, 0, 50), 10, 1, nil, "trail.dds"), 2, "second")
        eq(loose:AddTrail(Vector3(0, 0, 0), Vector3(0, 0, 100), 10, 1), 0, "no owner")
        trails:SetEnabled(false, 2)
        trails:SetEnabled(false, 0)
        trails:SetEnabled(false, 3)
    )"));
    ASSERT_EQ(pTrails->GetTrailCount(), 2);
    // Number 0 was passed as well and must not be taken for a missing number, or this trail would
    // be off too.
    EXPECT_TRUE(pTrails->GetTrail(1)->m_bEnabled);
    EXPECT_FALSE(pTrails->GetTrail(2)->m_bEnabled);
    EXPECT_EQ("", Run("trails:SetEnabled(false)"));
    EXPECT_FALSE(pTrails->GetTrail(1)->m_bEnabled);
    EXPECT_EQ("", Run(R"(
        trails:RemoveTrail(1)
        trails:RemoveTrail(7)
        trails:ResetTrail(0)
        trails:ResetTrails()
        expect_error(4, "Expected VisVector_cl", trails.AddTrail, trails, Vector3(0, 0, 0), 1, 10, 1)
        expect_error(5, "Expected int", trails.AddTrail, trails, Vector3(0, 0, 0), Vector3(0, 0, 1), "ten", 1)
        expect_error(3, "Expected const char*", trails.AddTrailFromBones, trails, 3, 10, 1)
        expect_error(4, "Expected float", trails.AddTrailFromBoundingBox, trails, 10)
        expect_error(3, "Expected int", trails.RemoveTrail, trails)
        expect_error(1, "Expected native object of type TrailComponent *", TrailComponent.ResetTrails, 1)
    )"));
    // RemoveTrail(1) empties the segments but keeps the slot, so number 2 still means the same
    // trail; RemoveTrails below drops the slots as well.
    EXPECT_EQ(pTrails->GetTrailCount(), 2) << "a removed trail keeps its number";
    EXPECT_TRUE(pTrails->GetTrail(1)->m_Segments.empty());
    EXPECT_FALSE(pTrails->GetTrail(2)->m_Segments.empty());
    EXPECT_EQ("", Run("trails:RemoveTrails()"));
    EXPECT_EQ(pTrails->GetTrailCount(), 0);
}
} // namespace
