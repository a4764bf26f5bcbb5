// Portals: a unit whose step passes through a portal's quadrilateral lands on the portal's exit
// point; steps beside it, short of it or along its plane leave the unit alone, and the
// quadrilateral and exit turn with the portal.

#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "debug/DebugRenderer.h"
#include "entities/GameEntityManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "scenario/Portal.h"
#include "terrain/TerrainManager.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// A door 200 wide and 200 high standing across the x axis at x = 1000, its exit 500 beyond it.
class PortalCrossingTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        UnitModel::DefineWalker([this](const std::string& n, const std::string& c) { Write(n, c); });
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-10000.0f, -10000.0f),
                                               VVertex2f(10000.0f, 10000.0f));
        m_spDoor = new Portal();
        m_spDoor->SetPosition(VisVector_cl(1000.0f, 0.0f, 0.0f));
        m_spDoor->SetCorners(VisVector_cl(0, -100, 0), VisVector_cl(0, 100, 0), VisVector_cl(0, 100, 200),
                             VisVector_cl(0, -100, 200));
        m_spDoor->SetDestination(VisVector_cl(500.0f, 0.0f, 0.0f));
        m_pWalker = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(0, 0, 0), VisVector_cl()));
        m_pWalker->AddToWorld(nullptr);
        Vision::Message.ClearPrinted();
    }
    void TearDown() override
    {
        m_spDoor = nullptr;
        Vision::DebugRenderer.Clear();
        Vision::Message.ClearPrinted();
        EntityFixture::TearDown();
    }

    // Places the unit without a step, then steps it; where it ends.
    VisVector_cl Step(const VisVector_cl& vFrom, const VisVector_cl& vTo)
    {
        Nimbral::LockstepTransformComponent* lockstep = m_pWalker->GetLockstep();
        lockstep->SetPosition(vFrom, false, true);
        lockstep->SetPosition(vTo, true, true);
        EXPECT_EQ(m_pWalker->GetPosition(), lockstep->GetPosition()) << "drawn where it stands";
        return lockstep->GetPosition();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    VSmartPtr<Portal> m_spDoor;
    Actor* m_pWalker = nullptr;
};
} // namespace

TEST_F(PortalCrossingTest, OnlyAStepThroughTheDoorLeadsToItsExit)
{
    struct Case
    {
        const char* m_szName;
        VisVector_cl m_vFrom, m_vTo;
        bool m_bThrough;
    };
    const VisVector_cl exit(1500.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"through", {900, 0, 50}, {1100, 0, 50}, true},
        {"back through", {1100, 50, 50}, {900, 50, 50}, true},
        {"ending on the door", {900, 0, 50}, {1000, 0, 50}, true},
        {"stopping short", {900, 0, 50}, {999.5f, 0, 50}, false},
        {"beside it", {900, 101, 50}, {1100, 101, 50}, false},
        {"over it", {900, 0, 201}, {1100, 0, 201}, false},
        {"along its plane", {1000, -300, 50}, {1000, 300, 50}, false},
        {"parallel to it", {900, -50, 50}, {900, 50, 50}, false},
    };
    // The on-screen note of a move shows only with the portal overlay on, and only for a move.
    for (bool bOverlay : {false, true})
    {
        DebugRenderer::Instance().SetFlags(bOverlay ? DebugRenderer::DRAW_PORTALS : 0);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_szName) + (bOverlay ? " with the overlay" : ""));
            Vision::Message.ClearPrinted();
            const VisVector_cl end = Step(c.m_vFrom, c.m_vTo);
            EXPECT_EQ(end, c.m_bThrough ? exit : c.m_vTo);
            const bool bNote = bOverlay && c.m_bThrough;
            ASSERT_EQ(Vision::Message.GetPrinted().size(), bNote ? 1u : 0u);
            if (bNote)
            {
                EXPECT_EQ(Vision::Message.GetPrinted().front().m_sText, "Intersected portal plane!");
            }
        }
    }
    DebugRenderer::Instance().SetFlags(0);
}

// Turned a quarter round, the door stands across the y axis and its exit lies 500 up y.
TEST_F(PortalCrossingTest, TheDoorAndItsExitTurnWithThePortal)
{
    m_spDoor->SetOrientation(VisVector_cl(90.0f, 0.0f, 0.0f));
    EXPECT_NEAR(m_spDoor->GetWorldCorner(0).x, 1100.0f, 1e-3f);
    EXPECT_NEAR(m_spDoor->GetWorldCorner(0).y, 0.0f, 1e-3f);
    EXPECT_EQ(Step(VisVector_cl(900, 50, 50), VisVector_cl(1100, 50, 50)), VisVector_cl(1100, 50, 50))
        << "the old way through now runs beside the door";
    const VisVector_cl end = Step(VisVector_cl(1000, -100, 50), VisVector_cl(1000, 100, 50));
    EXPECT_NEAR(end.x, 1000.0f, 1e-3f);
    EXPECT_NEAR(end.y, 500.0f, 1e-3f);
}

TEST_F(PortalCrossingTest, ADoorOnOneLineMovesNobody)
{
    m_spDoor->SetCorners(VisVector_cl(0, -100, 0), VisVector_cl(0, 0, 0), VisVector_cl(0, 100, 0),
                         VisVector_cl(0, 200, 0));
    EXPECT_EQ(Step(VisVector_cl(900, 0, 0), VisVector_cl(1100, 0, 0)), VisVector_cl(1100, 0, 0));
    EXPECT_TRUE(Vision::Message.GetPrinted().empty());
}

// The portal draws on its own render-hook entry only: its two triangles in translucent blue and a
// green line from the door's middle to the exit.
TEST_F(PortalCrossingTest, TheDoorDrawsItselfOnItsRenderHookEntry)
{
    VisRenderHookDataObject_cl other(&Vision::Callbacks.OnRenderHook, VRH_GROUND_OVERLAYS);
    m_spDoor->OnHandleCallback(&other);
    EXPECT_TRUE(Vision::DebugRenderer.GetTriangles().empty());

    VisRenderHookDataObject_cl own(&Vision::Callbacks.OnRenderHook, Portal::RENDER_HOOK_ENTRY);
    m_spDoor->OnHandleCallback(&own);
    const auto& triangles = Vision::DebugRenderer.GetTriangles();
    ASSERT_EQ(triangles.size(), 2u);
    for (const auto& triangle : triangles)
        EXPECT_EQ(triangle.m_Color, VColorRef(0, 0, 255, 100));
    EXPECT_EQ(triangles[1].m_vCorners[2], VisVector_cl(1000, -100, 200));
    ASSERT_EQ(Vision::DebugRenderer.GetLines().size(), 1u);
    const auto& line = Vision::DebugRenderer.GetLines().front();
    EXPECT_EQ(line.m_vStart, VisVector_cl(1000, 0, 100));
    EXPECT_EQ(line.m_vEnd, VisVector_cl(1500, 0, 0));
    EXPECT_EQ(line.m_Color, VColorRef(0, 255, 0, 255));
    EXPECT_EQ(line.m_fWidth, 1.0f);
}
