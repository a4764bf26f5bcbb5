#include "PathFindingSupport.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Formation.h"
#include "vision/VArchive.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include <cmath>
#include <vector>

using namespace TorvaneBase;
using PathFindingTest::PathFinderFixture;

namespace
{
using FormationTest = PathFinderFixture;

// The slot positions before centring: the layout's own grid plus the mean it was shifted by.
std::vector<std::pair<float, float>> Uncentred(const Formation& formation, float fMeanX, float fMeanY)
{
    std::vector<std::pair<float, float>> slots;
    for (uint32_t i = 1; i <= formation.GetSlotCount(); ++i)
        slots.emplace_back(formation.GetSlot(i)->m_vPosition.x + fMeanX,
                           formation.GetSlot(i)->m_vPosition.y + fMeanY);
    return slots;
}
} // namespace

// Layouts: full rows of `columns` slots `spacing` apart, a last short row centred (its first slot
// at ((columns - remainder + 1) / 2) x spacing), the whole grid centred on the origin. A
// definition of 0 columns lays out one column.
TEST_F(FormationTest, SlotLayoutsForCountsAndColumns)
{
    struct Case
    {
        uint32_t m_iCount, m_iColumns;
        std::vector<std::pair<float, float>> m_Slots;
    };
    const Case cases[] = {
        {3, 10, {{480, 0}, {600, 0}, {720, 0}}},
        {4, 2, {{0, 0}, {120, 0}, {0, 120}, {120, 120}}},
        {5, 2, {{0, 0}, {120, 0}, {0, 120}, {120, 120}, {120, 240}}},
        {3, 0, {{0, 0}, {0, 120}, {0, 240}}},
        {1, 1, {{0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_iCount * 100 + c.m_iColumns);
        Formation formation;
        formation.Setup(c.m_iCount, FormationDefinition_s{120.0f, c.m_iColumns, 0.0f, 0.0f, false});
        ASSERT_EQ(c.m_iCount, formation.GetSlotCount());
        float mx = 0, my = 0;
        for (const auto& [x, y] : c.m_Slots)
        {
            mx += x;
            my += y;
        }
        mx /= float(c.m_iCount);
        my /= float(c.m_iCount);
        EXPECT_EQ(c.m_Slots, Uncentred(formation, mx, my));
        for (uint32_t i = 1; i <= formation.GetSlotCount(); ++i)
            EXPECT_FALSE(formation.GetSlot(i)->m_bTaken);
    }

    // 23 in rows of 10: two full rows and a row of 3 at y 240 starting at x 480.
    Formation big;
    big.Setup(23, FormationDefinition_s{});
    float sx = 0, sy = 0;
    for (uint32_t i = 1; i <= 23; ++i)
    {
        sx += big.GetSlot(i)->m_vPosition.x;
        sy += big.GetSlot(i)->m_vPosition.y;
    }
    EXPECT_NEAR(0.0f, sx, 0.01f) << "centred";
    EXPECT_NEAR(0.0f, sy, 0.01f);
    const VisVector_cl first = big.GetSlot(1)->m_vPosition;
    EXPECT_FLOAT_EQ(480.0f, big.GetSlot(21)->m_vPosition.x - first.x);
    EXPECT_FLOAT_EQ(240.0f, big.GetSlot(21)->m_vPosition.y - first.y);
    EXPECT_FLOAT_EQ(720.0f, big.GetSlot(23)->m_vPosition.x - first.x);
    EXPECT_FLOAT_EQ(1080.0f, big.GetSlot(10)->m_vPosition.x - first.x);
}

// Jitter draws from the gameplay generator, x then y per slot, within its range; no jitter
// draws nothing. The same seed lays out the same grid.
TEST_F(FormationTest, JitterComesFromTheGameplayGenerator)
{
    Nimbral::ScopedSimulationTick tick;
    Nimbral::MTRandGenerator& rng = GameFramework::Instance().GetGameplayRNG();
    const FormationDefinition_s jittered{100.0f, 4, -10.0f, 10.0f, false};
    rng.SetSeed(77);
    const uint64_t before = rng.GetDrawCount();
    Formation a;
    a.Setup(8, jittered);
    EXPECT_EQ(16u, rng.GetDrawCount() - before);
    rng.SetSeed(77);
    Formation b;
    b.Setup(8, jittered);
    for (uint32_t i = 1; i <= 8; ++i)
    {
        EXPECT_EQ(a.GetSlot(i)->m_vPosition.x, b.GetSlot(i)->m_vPosition.x);
        EXPECT_EQ(a.GetSlot(i)->m_vPosition.y, b.GetSlot(i)->m_vPosition.y);
    }
    const uint64_t plain = rng.GetDrawCount();
    Formation c;
    c.Setup(8, FormationDefinition_s{});
    EXPECT_EQ(plain, rng.GetDrawCount());
}

// Registration refuses 0 columns with a warning; ids count from 1; 0 and unknown ids select
// nothing (the default stays).
TEST_F(FormationTest, RegistrationRefusesZeroColumns)
{
    VisLogCapture log;
    EXPECT_EQ(0, Manager().RegisterFormation(FormationDefinition_s{120.0f, 0, 0, 0, false}));
    EXPECT_TRUE(
        log.Contains("PathFindingManager::RegisterFormation : A formation needs at least one column"));
    const uint16_t first = Manager().RegisterFormation(FormationDefinition_s{150.0f, 1, 0, 0, true});
    const uint16_t second = Manager().RegisterFormation(FormationDefinition_s{90.0f, 5, 0, 0, false});
    EXPECT_EQ(first + 1, second);
    FormationDefinition_s definition;
    EXPECT_TRUE(Manager().GetFormationDefinition(first, definition));
    EXPECT_EQ(150.0f, definition.m_fSpacing);
    EXPECT_TRUE(definition.m_bFlag);
    FormationDefinition_s untouched;
    EXPECT_FALSE(Manager().GetFormationDefinition(0, untouched));
    EXPECT_FALSE(Manager().GetFormationDefinition(uint16_t(second + 1), untouched));
    EXPECT_EQ(120.0f, untouched.m_fSpacing);
    EXPECT_EQ(10u, untouched.m_iColumns);
}

// The nearest free slot under the matrix (the first of equals) is taken; none left gives 0.
TEST_F(FormationTest, NearestFreeSlot)
{
    Formation formation;
    formation.Setup(2, FormationDefinition_s{200.0f, 2, 0, 0, false}); // slots at x -100 and +100
    const VisMatrix4x4_cl matrix = Formation::MakePlacement(0.0f, VisVector_cl(1000, 1000, 0));
    EXPECT_EQ(1u, formation.GetNearestFreeSlot(VisVector_cl(1000, 1000, 0), matrix)) << "equal: the first";
    EXPECT_EQ(2u, formation.GetNearestFreeSlot(VisVector_cl(800, 1000, 0), matrix)) << "slot 1 is taken";
    EXPECT_EQ(0u, formation.GetNearestFreeSlot(VisVector_cl(1000, 1000, 0), matrix));
    formation.FreeSlot(2);
    EXPECT_EQ(2u, formation.GetNearestFreeSlot(VisVector_cl(5000, 1000, 0), matrix));

    // Rotated by 90 degrees the row stands along y.
    Formation turned;
    turned.Setup(2, FormationDefinition_s{200.0f, 2, 0, 0, false});
    const VisMatrix4x4_cl quarter = Formation::MakePlacement(90.0f, VisVector_cl(1000, 1000, 0));
    EXPECT_EQ(2u, turned.GetNearestFreeSlot(VisVector_cl(1000, 1100, 0), quarter));
}

// The slot position: free line gives the slot; a blocked line stops 20 units short of the hit;
// an anchor off the mesh (blocked without a hit point) gives the anchor; slot 0 or beyond the
// slots gives the anchor.
TEST_F(FormationTest, SlotPositionWithItsLineTestAndBackOff)
{
    LoadGrid();
    Formation formation;
    formation.Setup(2, FormationDefinition_s{2000.0f, 2, 0, 0, false}); // slots at x -1000 and +1000
    const VisMatrix4x4_cl matrix = Formation::MakePlacement(0.0f, VisVector_cl(10000, 10000, 0));
    const VisVector_cl free = formation.GetSlotPosition(1, matrix, 0);
    EXPECT_FLOAT_EQ(9000.0f, free.x);
    EXPECT_FLOAT_EQ(10000.0f, free.y);

    AddSquare(10600, 10000, 100); // its left edge at 10500, the agent's half-size 30 before it
    VisVector_cl hit;
    const int32_t agent = 0;
    ASSERT_TRUE(Manager().TestLineCollision(hit, agent, 10000, 10000, 11000, 10000));
    const VisVector_cl blocked = formation.GetSlotPosition(2, matrix, 0);
    EXPECT_FLOAT_EQ(hit.x - 20.0f, blocked.x);
    EXPECT_FLOAT_EQ(10000.0f, blocked.y);

    const VisMatrix4x4_cl offMesh = Formation::MakePlacement(0.0f, VisVector_cl(-5000, -5000, 0));
    const VisVector_cl off = formation.GetSlotPosition(1, offMesh, 0);
    EXPECT_EQ(-5000.0f, off.x) << "not the origin";
    EXPECT_EQ(-5000.0f, off.y);

    for (uint32_t slot : {0u, 3u})
    {
        const VisVector_cl anchor = formation.GetSlotPosition(slot, matrix, 0);
        EXPECT_EQ(10000.0f, anchor.x);
        EXPECT_EQ(10000.0f, anchor.y);
    }
}

// A slot on the anchor itself (a formation of one) has no direction to back off along: in the
// open and inside an obstacle's reach alike (where the line test is blocked without a hit point)
// the slot is the anchor, never a position made of a division by zero.
TEST_F(FormationTest, SlotOnTheAnchorHasNoDirection)
{
    LoadGrid();
    Formation formation;
    formation.Setup(1, FormationDefinition_s{120.0f, 1, 0, 0, false}); // one slot, on the anchor
    AddSquare(10600, 10000, 100);                                      // reach from x 10470
    for (float x : {10460.0f, 10500.0f})
    {
        SCOPED_TRACE(x);
        const VisMatrix4x4_cl matrix = Formation::MakePlacement(0.0f, VisVector_cl(x, 10000, 0));
        const VisVector_cl slot = formation.GetSlotPosition(1, matrix, 0);
        EXPECT_EQ(x, slot.x);
        EXPECT_EQ(10000.0f, slot.y);
        EXPECT_TRUE(std::isfinite(slot.z));
    }
}

// The formation's record reads back slot for slot; a version of 0 reads nothing more.
TEST_F(FormationTest, ArchiveRoundTrip)
{
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    VSmartPtr<Formation> formation = new Formation();
    formation->Setup(5, FormationDefinition_s{100.0f, 3, 0, 0, false});
    formation->GetNearestFreeSlot(VisVector_cl(), VisMatrix4x4_cl());
    VArchive out;
    out.WriteObject(formation);
    VArchive in(out.GetBuffer());
    VSmartPtr<Formation> read = in.ReadObject<Formation>();
    ASSERT_TRUE(in.Close());
    ASSERT_EQ(5u, read->GetSlotCount());
    for (uint32_t i = 1; i <= 5; ++i)
    {
        EXPECT_EQ(formation->GetSlot(i)->m_vPosition.x, read->GetSlot(i)->m_vPosition.x);
        EXPECT_EQ(formation->GetSlot(i)->m_vPosition.y, read->GetSlot(i)->m_vPosition.y);
        EXPECT_EQ(formation->GetSlot(i)->m_bTaken, read->GetSlot(i)->m_bTaken);
    }
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
}
