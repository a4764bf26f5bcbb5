// The entity's collision-plane trace and its ragdoll switch. Definitions are a small file
// written by the test.

#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "nimbral/LightEntity.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// Two floors, one at height 0 and one at 100, both 200 wide around the entity.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <floors name="Floors">
    <collisionplane><min x="-100" y="-100" z="0"/><max x="100" y="100" z="0"/></collisionplane>
    <collisionplane><position x="0" y="0" z="100"/><min x="-100" y="-100" z="0"/><max x="100" y="100" z="0"/></collisionplane>
  </floors>
  <plain name="Plain"/>
</definitions>)";

// Each test starts with the two definitions above freshly written and loaded, and makes its own
// entities from them by name.
class EntityPhysicsTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The file has to exist before LoadDefinitions reads it, and both steps come before any
        // Create in a test body.
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the scope spans
    // loading, the test body and cleanup.
    Nimbral::ScopedSimulationTick m_Tick;
};
} // namespace

TEST_F(EntityPhysicsTest, TheNearestCollisionPlaneWins)
{
    // Placed at x = 500, the entity shifts both planes to world x 400 to 600. The traces at x =
    // 520 therefore hit only if the definition's boxes are taken relative to the entity.
    GameEntity* pFloors =
        GameEntityManager::sm_singleton.Create("Floors", VisVector_cl(500, 0, 0), VisVector_cl());
    ASSERT_NE(pFloors, nullptr);
    VisVector_cl vHit, vNormal;
    // From above the upper floor is met first; from below the lower one.
    ASSERT_TRUE(
        pFloors->TraceCollisionPlanes(VisVector_cl(520, 0, 500), VisVector_cl(520, 0, -500), vHit, &vNormal));
    EXPECT_EQ(vHit, VisVector_cl(520, 0, 100));
    EXPECT_EQ(vNormal, VisVector_cl(0, 0, 1));
    // The normal is optional and left out here. vHit still holds height 100 from the first trace,
    // so the expected 0 also proves that it was written again.
    ASSERT_TRUE(pFloors->TraceCollisionPlanes(VisVector_cl(520, 0, -500), VisVector_cl(520, 0, 500), vHit));
    EXPECT_EQ(vHit, VisVector_cl(520, 0, 0));
    // Beyond the boxes' edge (x 600 is the last inside) and a segment that stops short.
    EXPECT_TRUE(pFloors->TraceCollisionPlanes(VisVector_cl(600, 0, 500), VisVector_cl(600, 0, -500), vHit));
    // 601 is 101 from the entity, one past the box's half width of 100.
    EXPECT_FALSE(pFloors->TraceCollisionPlanes(VisVector_cl(601, 0, 500), VisVector_cl(601, 0, -500), vHit));
    // The segment ends at height 101, one above the upper floor, and so reaches neither plane.
    EXPECT_FALSE(pFloors->TraceCollisionPlanes(VisVector_cl(520, 0, 500), VisVector_cl(520, 0, 101), vHit));

    GameEntity* pPlain =
        GameEntityManager::sm_singleton.Create("Plain", VisVector_cl(500, 0, 0), VisVector_cl());
    // A definition without planes gives a miss.
    EXPECT_FALSE(pPlain->TraceCollisionPlanes(VisVector_cl(520, 0, 500), VisVector_cl(520, 0, -500), vHit));
    VSmartPtr<GameEntity> spBare = new GameEntity();
    // This entity is constructed directly and given no definition, which must also end in a plain
    // miss.
    EXPECT_FALSE(spBare->TraceCollisionPlanes(VisVector_cl(0, 0, 500), VisVector_cl(0, 0, -500), vHit));
}

TEST_F(EntityPhysicsTest, ARagdollAgainOnlyDropsItsAttachmentsAndGoes)
{
    GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Plain", VisVector_cl(), VisVector_cl());
    // The flag is set by hand because SetToRagdoll would refuse "Plain", as the next test shows.
    // The calls below then meet an entity already in ragdoll.
    pEntity->SetInRagdoll(true);
    VSmartPtr<Nimbral::LightEntity> spThing = new Nimbral::LightEntity();
    pEntity->Attach(spThing, "Stuff");
    pEntity->SetToRagdoll(true, false, 800);
    EXPECT_TRUE(pEntity->GetAttachments().empty());
    EXPECT_TRUE(pEntity->IsInRagdoll());
    // The repeated call sets up no physics pose; it only empties the attachments.
    EXPECT_EQ(pEntity->GetPhysicsPoseDriver(), nullptr);
    EXPECT_FALSE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));

    // Only the second argument differs from the call before, so it decides whether the entity is
    // queued for removal.
    pEntity->SetToRagdoll(true, true, 800);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pEntity));
    pEntity->SetToRagdoll(false);
    EXPECT_FALSE(pEntity->IsInRagdoll());
}

TEST_F(EntityPhysicsTest, NoRagdollWithoutAPhysicsDefinition)
{
    GameEntity* pEntity = GameEntityManager::sm_singleton.Create("Plain", VisVector_cl(), VisVector_cl());
    VisLogCapture log;
    // Starting outside ragdoll, the switch needs a physics definition; without one the flag and
    // the pose driver stay unset.
    pEntity->SetToRagdoll(true, false, 0);
    EXPECT_FALSE(pEntity->IsInRagdoll());
    EXPECT_EQ(pEntity->GetPoseDriver(), nullptr);
}
