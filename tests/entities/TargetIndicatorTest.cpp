// The troop-navigation marker: shown at the target, pulsing, gone on arrival and when the unit
// leaves the world, and following the unit's selection.

#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "entities/MathUtils.h"
#include "entities/TargetIndicatorComponent.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
const char* const DEFINITIONS =
    R"(<definitions type="GenericEntityDefinition"><unit name="Unit"/></definitions>)";

class TargetIndicatorTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        Write(TargetIndicatorComponent::MARKER_MODEL, "tmesh 1\nbbox -40 -40 0 40 40 10\nsurface marker\n");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        m_pUnit = GameEntityManager::sm_singleton.Create("Unit", VisVector_cl(0, 0, 0), VisVector_cl());
        m_pUnit->AddToWorld(nullptr);
        m_pIndicator = new TargetIndicatorComponent();
        m_pUnit->AddComponent(m_pIndicator);
    }

    static void Frame()
    {
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, 0);
        Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
    }

    TargetIndicatorComponent* Indicator() const
    {
        return m_pUnit->GetComponentOfType<TargetIndicatorComponent>();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntity* m_pUnit = nullptr;
    TargetIndicatorComponent* m_pIndicator = nullptr;
};
} // namespace

TEST_F(TargetIndicatorTest, TheMarkerGoesWithTheIndicatorOnArrival)
{
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    VisBaseEntity_cl* pMarker = m_pIndicator->GetMarker();
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(pMarker->GetPosition().z, 25.0f);
    EXPECT_EQ(pMarker->GetVisibleBitmask(), 0xFFFFFFFFu);
    Frame();
    EXPECT_EQ(Indicator(), m_pIndicator);
    // sqrt(10) away is not yet there; a little closer is.
    m_pUnit->SetPosition(VisVector_cl(300 - 3.1623f, 0, 0));
    Frame();
    EXPECT_EQ(Indicator(), m_pIndicator);
    m_pUnit->SetPosition(VisVector_cl(300 - 3.16f, 0, 0));
    Frame();
    EXPECT_EQ(Indicator(), nullptr);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pMarker));
}

// The marker wears its model and pulses: every render-hook call scales it by 1 + 0.3 sin(3 t) of
// the frame clock's time t.
TEST_F(TargetIndicatorTest, TheMarkerHasItsModelAndPulsesWithTheClock)
{
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    VisBaseEntity_cl* pMarker = m_pIndicator->GetMarker();
    ASSERT_NE(pMarker->GetMesh(), nullptr);
    EXPECT_EQ(pMarker->GetMesh()->GetFilename(), TargetIndicatorComponent::MARKER_MODEL);
    for (const float fStep : {0.5f, 0.25f})
    {
        Vision::Timer.AdvanceTime(fStep);
        Vision::Timer.Update();
        Frame();
        const float fScale = 1.0f + 0.3f * FastSin(3.0f * static_cast<float>(Vision::Timer.GetTime()));
        EXPECT_EQ(pMarker->GetScaling(), VisVector_cl(fScale, fScale, fScale)) << Vision::Timer.GetTime();
        EXPECT_NE(fScale, 1.0f);
    }
    Vision::Timer.Reset();
}

TEST_F(TargetIndicatorTest, LeavingTheWorldTakesTheIndicatorAlong)
{
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    VisBaseEntity_cl* pMarker = m_pIndicator->GetMarker();
    m_pUnit->RemoveFromWorld();
    EXPECT_EQ(Indicator(), nullptr);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pMarker));
}

TEST_F(TargetIndicatorTest, TheMarkerFollowsTheSelection)
{
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    m_pUnit->OnSelect(true);
    m_pUnit->OnDeselect();
    EXPECT_EQ(m_pIndicator->GetMarker()->GetVisibleBitmask(), 0u);
    m_pUnit->OnSelect(true);
    EXPECT_EQ(m_pIndicator->GetMarker()->GetVisibleBitmask(), 0xFFFFFFFFu);
    m_pUnit->OnDeselect();
    m_pIndicator->SetTarget(VisVector_cl(400, 0, 0));
    EXPECT_EQ(m_pIndicator->GetMarker()->GetVisibleBitmask(), 0xFFFFFFFFu);
}

// The marker is shown on one machine only (the issuer's preview of an order): it takes an id of
// the local bucket and leaves the shared counters as they were, so the next game entity gets
// the id it gets on every peer. Freed before its indicator (the entity manager frees every
// entity in id order when a game ends), it is gone for the indicator too, which then touches
// nothing when its unit leaves.
TEST_F(TargetIndicatorTest, TheMarkerTakesNoSharedIdAndMayBeFreedFirst)
{
    Nimbral::GUIDManager& guids = Nimbral::GUIDManager::Instance();
    const std::map<uint32_t, uint64_t> counters = guids.GetNextInBuckets();
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    VisBaseEntity_cl* pMarker = m_pIndicator->GetMarker();
    ASSERT_NE(pMarker, nullptr);
    EXPECT_TRUE(Nimbral::GUIDManager::IsLocalGUID(pMarker->GetUniqueID()));
    EXPECT_EQ(guids.GetNextInBuckets(), counters);
    EXPECT_EQ(Nimbral::EntityManager::Instance().SearchEntityByGUID(pMarker->GetUniqueID()), pMarker);

    Nimbral::EntityManager::Instance().RemoveEntity(pMarker, 0);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_EQ(m_pIndicator->GetMarker(), nullptr);
    m_pIndicator->SetMarkerVisible(false);
    m_pUnit->RemoveFromWorld();
    EXPECT_EQ(Indicator(), nullptr);
}

// An indicator moved to another unit lets go of the marker its old unit showed: an order given
// before the frame step frees that marker makes a marker of its own, which still stands after
// the free.
TEST_F(TargetIndicatorTest, AnIndicatorMovedToAnotherUnitShowsANewMarkerPastTheOldOnesFree)
{
    m_pIndicator->SetTarget(VisVector_cl(300, 0, 0));
    VisBaseEntity_cl* pOld = m_pIndicator->GetMarker();
    ASSERT_NE(pOld, nullptr);
    GameEntity* pOther = GameEntityManager::sm_singleton.Create("Unit", VisVector_cl(0, 100, 0), VisVector_cl());
    pOther->AddToWorld(nullptr);
    VSmartPtr<TargetIndicatorComponent> keep(m_pIndicator);
    m_pUnit->RemoveComponent(m_pIndicator);
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pOld));
    pOther->AddComponent(m_pIndicator);
    m_pIndicator->SetTarget(VisVector_cl(400, 100, 0));
    VisBaseEntity_cl* pNew = m_pIndicator->GetMarker();
    ASSERT_NE(pNew, nullptr);
    EXPECT_FALSE(Nimbral::EntityManager::Instance().IsPendingRemoval(pNew));
    Vision::FreeRemovedEntities();
    ASSERT_EQ(m_pIndicator->GetMarker(), pNew);
    EXPECT_EQ(pNew->GetVisibleBitmask(), 0xFFFFFFFFu);
    EXPECT_EQ(pNew->GetPosition().x, 400.0f);
}
