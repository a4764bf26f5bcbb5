#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "entities/SpatialFilters.h"
#include "entities/SpatialTestInfo.h"
#include "nimbral/LockstepTransformComponent.h"

#include <cmath>

using namespace TorvaneBase;

namespace
{
class SpatialFiltersTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
</definitions>)");
        m_Manager.LoadDefinitions("definitions/test.xml");
        m_Manager.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntityManager& m_Manager = GameEntityManager::sm_singleton;
};
} // namespace

// Where the band applies it answers as the spatial test, at each edge of the band: the last
// distance taken and the first refused, flat and in space; where it does not (a height band,
// bounding boxes, no maximum) the test is asked instead.
TEST_F(SpatialFiltersTest, RangeBandAnswersAsTheSpatialTest)
{
    const float fBeyond = std::nextafter(1500.0f, 2000.0f);  // just past the maximum of 500
    const float fWithin = std::nextafter(1100.0f, 2000.0f);  // just past the minimum of 100
    const float fShort = std::nextafter(1100.0f, 0.0f);      // just short of it
    const struct
    {
        const char* m_szCase;
        int32_t m_iDimension;
        bool m_bBoxes;
        float m_fMax;
        bool m_bApplies;
    } modes[] = {
        {"flat", SpatialTestInfo::TEST_2D, false, 500.0f, true},
        {"in space", SpatialTestInfo::TEST_3D, false, 500.0f, true},
        {"height band", SpatialTestInfo::TEST_3D_HORIZONTAL, false, 500.0f, false},
        {"bounding boxes", SpatialTestInfo::TEST_2D, true, 500.0f, false},
        {"no maximum", SpatialTestInfo::TEST_2D, false, 0.0f, false},
    };
    const VisVector_cl positions[] = {
        {1500.0f, 1000.0f, 0.0f},   {fBeyond, 1000.0f, 0.0f}, {1100.0f, 1000.0f, 0.0f}, {fWithin, 1000.0f, 0.0f},
        {fShort, 1000.0f, 0.0f},    {1000.0f, 1000.0f, 0.0f}, {1400.0f, 1000.0f, 300.0f}, // 500 in space
        {1400.0f, 1000.0f, 301.0f}, {1000.0f, 1500.0f, -40.0f},
    };
    for (const VisVector_cl& vPosition : positions)
    {
        GameEntity* pEntity = m_Manager.Create("Hut", vPosition, VisVector_cl());
        pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
        pEntity->AddToWorld(nullptr);
        for (const auto& mode : modes)
        {
            SpatialTestInfo info;
            info.m_vPoint = VisVector_cl(1000.0f, 1000.0f, 0.0f);
            info.m_iDimension = mode.m_iDimension;
            info.m_bTestBoundingBox = mode.m_bBoxes;
            info.SetMaxRange(mode.m_fMax);
            info.SetMinRange(mode.m_fMax > 0.0f ? 100.0f : 0.0f);
            const RangeBand band(info);
            EXPECT_EQ(band.Applies(), mode.m_bApplies) << mode.m_szCase;
            if (band.Applies())
            {
                EXPECT_EQ(band.Holds(pEntity), info.Test(pEntity))
                    << mode.m_szCase << " at " << vPosition.x << ", " << vPosition.y << ", " << vPosition.z;
            }
        }
    }
    // The edges themselves, flat: the last taken and the first refused on each side.
    SpatialTestInfo info;
    info.m_vPoint = VisVector_cl(1000.0f, 1000.0f, 0.0f);
    info.SetMaxRange(500.0f);
    info.SetMinRange(100.0f);
    const RangeBand band(info);
    const struct
    {
        float m_fX;
        bool m_bHolds;
    } edges[] = {{1500.0f, true}, {fBeyond, false}, {1100.0f, true}, {fShort, false}};
    for (const auto& edge : edges)
    {
        GameEntity* pEntity = m_Manager.Create("Hut", VisVector_cl(edge.m_fX, 1000.0f, 0.0f), VisVector_cl());
        pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
        pEntity->AddToWorld(nullptr);
        EXPECT_EQ(band.Holds(pEntity), edge.m_bHolds) << edge.m_fX;
        EXPECT_EQ(info.Test(pEntity), edge.m_bHolds) << edge.m_fX;
    }
}

// The position read in line is the entity's lockstep position: its lockstep component's while
// that is enabled, its own without one or while it is switched off.
TEST_F(SpatialFiltersTest, PositionReadInLineIsTheLockstepPosition)
{
    GameEntity* pEntity = m_Manager.Create("Hut", VisVector_cl(100.0f, 200.0f, 3.0f), VisVector_cl());
    auto same = [pEntity](const char* szCase)
    {
        const VisVector_cl vExpected = pEntity->GetLockstepPosition();
        const VisVector_cl& vRead = LockstepPositionOf(pEntity);
        EXPECT_TRUE(vRead.x == vExpected.x && vRead.y == vExpected.y && vRead.z == vExpected.z)
            << szCase << ": " << vRead.x << ", " << vRead.y << ", " << vRead.z;
    };
    same("without a lockstep component");
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pEntity->AddComponent(pLockstep);
    pLockstep->SetPosition(VisVector_cl(700.0f, 800.0f, 9.0f), false, false);
    ASSERT_NE(pEntity->GetPosition().x, pLockstep->GetPosition().x);
    same("with one enabled");
    pLockstep->SetEnabled(false);
    same("with one switched off");
}
