// The world box of an entity with a lockstep transform follows the lockstep pose, whether the
// presented pose agrees with it or not, and follows every change of either.

#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "nimbral/LockstepTransformComponent.h"
#include "vision/VisObject3D.h"

#include <algorithm>
#include <cfloat>

using namespace TorvaneBase;

namespace
{
// The definition names no mesh; the test gives each hut its local box itself.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
</definitions>)";

// The box of the eight corners of the local box under the angles and position, one by one.
VisBoundingBox_cl CornerBox(const VisBoundingBox_cl& local, const VisVector_cl& vAngles, const VisVector_cl& vPosition)
{
    // Rotation first, then the translation written into the same matrix, so corners turn about the
    // entity's origin and not the world's.
    VisMatrix4x4_cl matrix = VisObject3D_cl::MakeRotationMatrix(vAngles);
    matrix.SetTranslation(vPosition);
    // Starts inside out, so the first corner replaces both limits on every axis.
    VisBoundingBox_cl box(VisVector_cl(FLT_MAX, FLT_MAX, FLT_MAX), VisVector_cl(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i choose maximum or minimum for x, y and z: i = 5 takes the
        // maximum x, minimum y and maximum z.
        const VisVector_cl corner((i & 1) ? local.m_vMax.x : local.m_vMin.x, (i & 2) ? local.m_vMax.y : local.m_vMin.y,
                                  (i & 4) ? local.m_vMax.z : local.m_vMin.z);
        const VisVector_cl p = matrix.TransformPoint(corner);
        for (int c = 0; c < 3; ++c)
        {
            box.m_vMin[c] = std::min(box.m_vMin[c], p[c]);
            box.m_vMax[c] = std::max(box.m_vMax[c], p[c]);
        }
    }
    return box;
}

// Adds only the definition; no players or estates are made here, so the base tear-down is enough.
class EntityWorldBoxTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
};

TEST_F(EntityWorldBoxTest, TheBoxFollowsTheLockstepPoseWhateverThePresentedPose)
{
    // Lopsided around the origin on every axis, so a wrong angle or a swapped sign moves the
    // limits instead of giving the same box again.
    const VisBoundingBox_cl local(VisVector_cl(-40, -300, 5), VisVector_cl(700, 25, 90));
    struct Case
    {
        const char* m_szName;
        VisVector_cl m_vPresentedAngles;
        VisVector_cl m_vLockstepAngles;
        VisVector_cl m_vLockstepPosition;
    };
    // Covers equal poses, poses that differ in one angle or another, and one pair a single float
    // step apart (37.5 and 37.500004), which a comparison with a tolerance would take as equal.
    const Case cases[] = {
        {"same angles", {37.5f, 0, 0}, {37.5f, 0, 0}, {3000, -2000, 12}},
        {"presented trails by a hair", {37.5f, 0, 0}, {37.500004f, 0, 0}, {3000, -2000, 12}},
        {"presented unturned", {0, 0, 0}, {-121, 0, 0}, {10, 20, 30}},
        {"pitch and roll differ", {80, 10, 0}, {80, 10, -7}, {-500, 500, 0}},
        {"pitch alone differs", {80, 10, 0}, {80, -4, 0}, {-500, 500, 0}},
        {"same angles, all three", {-135, 17, 263}, {-135, 17, 263}, {12800, 12800, 300}},
    };
    for (const Case& c : cases)
    {
        Nimbral::ScopedSimulationTick tick;
        // The entity is created at the origin with the presented angles. The lockstep component
        // added below then gets its own pose, so the two can disagree.
        GameEntity* entity = GameEntityManager::sm_singleton.Create("Hut", VisVector_cl(), c.m_vPresentedAngles);
        ASSERT_NE(entity, nullptr);
        entity->SetCustomTraceBBox(local);
        auto* lockstep = new Nimbral::LockstepTransformComponent();
        entity->AddComponent(lockstep);
        lockstep->SetPosition(c.m_vLockstepPosition, false, false);
        lockstep->SetOrientation(c.m_vLockstepAngles, false, false);
        VisBoundingBox_cl box;
        entity->GetWorldBoundingBox(box);
        // Worked out from the lockstep pose alone; the presented angles do not enter the expected
        // box.
        const VisBoundingBox_cl expected = CornerBox(local, c.m_vLockstepAngles, c.m_vLockstepPosition);
        for (int i = 0; i < 3; ++i)
        {
            // Compared without a tolerance: the entity's box has to match the corner-by-corner
            // result to the last bit of rounding.
            EXPECT_EQ(box.m_vMin[i], expected.m_vMin[i]) << c.m_szName << " axis " << i;
            EXPECT_EQ(box.m_vMax[i], expected.m_vMax[i]) << c.m_szName << " axis " << i;
        }
        // Turned apart afterwards, presented pose first, then the lockstep one: the box follows
        // the lockstep angles each time.
        entity->SetOrientation(VisVector_cl(c.m_vLockstepAngles.x + 90.0f, 0, 0));
        // The presented yaw is now 90 degrees off the lockstep one, 127.5 against 37.5 in the
        // first case, yet the earlier expected box must still hold.
        entity->GetWorldBoundingBox(box);
        EXPECT_EQ(box.m_vMax.x, expected.m_vMax.x) << c.m_szName;
        EXPECT_EQ(box.m_vMin.y, expected.m_vMin.y) << c.m_szName;
        // Changes yaw and the second angle together and sets the third to 0: 37.5 becomes -7.5. A
        // box kept from the earlier query would fail the checks below.
        const VisVector_cl turned(c.m_vLockstepAngles.x - 45.0f, 3, 0);
        lockstep->SetOrientation(turned, false, false);
        entity->GetWorldBoundingBox(box);
        const VisBoundingBox_cl again = CornerBox(local, turned, c.m_vLockstepPosition);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(box.m_vMin[i], again.m_vMin[i]) << c.m_szName << " turned, axis " << i;
            EXPECT_EQ(box.m_vMax[i], again.m_vMax[i]) << c.m_szName << " turned, axis " << i;
        }
        // Removed while the case's tick is still open, so the next case starts with a new entity.
        GameEntityManager::sm_singleton.Remove(entity, true, 0, false);
    }
}
} // namespace
