#include "terrain/OccupationGrid.h"

#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/OrientedBoundingBox.h"
#include "players/EstateManager.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <limits>

using namespace TorvaneBase;

namespace
{
// A 51200-unit square terrain at the origin, 256 cells per side (200 units each), two players
// with grids, and a third player created after the rebuild (no grid).
class OccupationGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_iDimension = Location::DIMENSION;
        Location::DIMENSION = 256;
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(51200.0f, 51200.0f));
        m_pFirst = PlayerManager::sm_singleton.CreatePlayer("First", VColorRef(255, 0, 0));
        m_pSecond = PlayerManager::sm_singleton.CreatePlayer("Second", VColorRef(0, 0, 255));
        Grid().Regenerate();
        m_pLate = PlayerManager::sm_singleton.CreatePlayer("Late", VColorRef(0, 255, 0));
    }
    void TearDown() override
    {
        Grid().LeaveCallbacks();
        Grid().Clear();
        PlayerManager::sm_singleton.Reset();
        TerrainManager::sm_singleton.SetBounds(VVertex2f(), VVertex2f());
        Nimbral::GameManager::Instance().Reset();
        Location::DIMENSION = m_iDimension;
    }

    static OccupationGrid& Grid() { return OccupationGrid::ms_instance; }
    static uint8_t Count(const Player* pPlayer, int cx, int cy)
    {
        return Grid().GetGrid(pPlayer)[static_cast<size_t>(cy) * 256 + static_cast<size_t>(cx)];
    }
    static int Total(const Player* pPlayer)
    {
        int iTotal = 0;
        for (size_t i = 0; i < 256u * 256u; ++i)
            iTotal += Grid().GetGrid(pPlayer)[i];
        return iTotal;
    }
    // An axis-aligned box from its lower corner and size (z from 0 to 100).
    static Nimbral::OrientedBoundingBox Box(float x, float y, float w, float h)
    {
        const VisVector_cl axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        return Nimbral::OrientedBoundingBox(VisVector_cl(x + w / 2, y + h / 2, 50), axes,
                                            VisVector_cl(w / 2, h / 2, 50));
    }

    int16_t m_iDimension = 0;
    Player* m_pFirst = nullptr;
    Player* m_pSecond = nullptr;
    Player* m_pLate = nullptr;
};

TEST_F(OccupationGridTest, RebuildGivesEveryExistingPlayerAZeroGrid)
{
    EXPECT_EQ(Grid().GetSize(), 256);
    ASSERT_NE(Grid().GetGrid(m_pFirst), nullptr);
    ASSERT_NE(Grid().GetGrid(m_pSecond), nullptr);
    EXPECT_EQ(Grid().GetGrid(m_pLate), nullptr);
    EXPECT_EQ(Grid().GetGrid(nullptr), nullptr);
    EXPECT_EQ(Total(m_pFirst), 0);
}

TEST_F(OccupationGridTest, CellsOfPositionsClampToTheEdges)
{
    struct Case_s
    {
        float x, y;
        int32_t iIndex;
    };
    const Case_s CASES[] = {
        {51200, 51200, 65535}, // the far corner lands in the last cell
        {-10, 300, 256},       // beyond the left edge: column 0, row 1
        {0, 0, 0},
        {199.9f, 0, 0},
        {200, 0, 1},
        {1e9f, -1e9f, 255},
    };
    for (const Case_s& c : CASES)
        EXPECT_EQ(Grid().GetCellIndex(VisVector_cl(c.x, c.y, 0)), c.iIndex) << c.x << ", " << c.y;
}

TEST_F(OccupationGridTest, PositionUpdatesCountPerPlayerAndNeverLeaveTheByteRange)
{
    const VisVector_cl vPos(450, 250, 0); // cell (2, 1)
    Grid().UpdatePosition(vPos, +1, m_pFirst);
    Grid().UpdatePosition(vPos, +1, m_pFirst);
    Grid().UpdatePosition(vPos, -1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 2, 1), 1);
    EXPECT_EQ(Count(m_pSecond, 2, 1), 0);

    // Below 0 the update is dropped, not clamped.
    Grid().UpdatePosition(vPos, -2, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 2, 1), 1);
    for (int i = 0; i < 300; ++i)
        Grid().UpdatePosition(vPos, +1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 2, 1), 255);
    Grid().UpdatePosition(VisVector_cl(0, 0, 0), -1, m_pSecond);
    EXPECT_EQ(Count(m_pSecond, 0, 0), 0);
    EXPECT_EQ(Total(m_pSecond), 0);

    // Players without a grid change nothing.
    Grid().UpdatePosition(vPos, +1, m_pLate);
    Grid().UpdatePosition(vPos, +1, nullptr);
    EXPECT_EQ(Count(m_pFirst, 2, 1), 255);
}

TEST_F(OccupationGridTest, AMoveLeavesWhatAStepDownAndAStepUpLeave)
{
    // The first player's grid takes the move, the second's the two updates it stands for, from
    // the same counts: at the ends of the byte range, in one cell and in two.
    const VisVector_cl vFrom(450, 250, 0);                             // cell (2, 1)
    const VisVector_cl vSameCell(599, 399, 0), vNextCell(650, 250, 0); // (2, 1) and (3, 1)
    struct Case_s
    {
        int iFrom, iTo;
        bool bSameCell;
    };
    const Case_s CASES[] = {
        {0, 0, true},  {1, 1, true},    {254, 254, true}, {255, 255, true},  {0, 0, false},
        {1, 0, false}, {0, 255, false}, {1, 254, false},  {255, 255, false}, {255, 0, false},
    };
    // A player without a grid changes nothing (and has none after).
    Grid().MovePosition(vFrom, vNextCell, m_pLate);
    Grid().MovePosition(vFrom, vNextCell, nullptr);
    EXPECT_EQ(Grid().GetGrid(m_pLate), nullptr);
    for (const Case_s& c : CASES)
    {
        Grid().Regenerate();
        const VisVector_cl& vTo = c.bSameCell ? vSameCell : vNextCell;
        for (Player* pPlayer : {m_pFirst, m_pSecond})
        {
            for (int i = 0; i < c.iFrom; ++i)
                Grid().UpdatePosition(vFrom, +1, pPlayer);
            if (!c.bSameCell)
                for (int i = 0; i < c.iTo; ++i)
                    Grid().UpdatePosition(vTo, +1, pPlayer);
        }
        Grid().MovePosition(vFrom, vTo, m_pFirst);
        Grid().UpdatePosition(vFrom, -1, m_pSecond);
        Grid().UpdatePosition(vTo, +1, m_pSecond);
        for (int cx : {2, 3})
            EXPECT_EQ(Count(m_pFirst, cx, 1), Count(m_pSecond, cx, 1))
                << c.iFrom << " " << c.iTo << " " << c.bSameCell << " column " << cx;
    }
}

TEST_F(OccupationGridTest, FootprintSamplesOnePointPerCellAndNeverLeavesTheByteRange)
{
    // 600 x 400 from (1000, 2000): samples at x = 1200, 1400, 1600 and y = 2200, 2400,
    // all inside (the box edge included).
    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), +1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 6);
    for (int cx : {6, 7, 8})
        for (int cy : {11, 12})
            EXPECT_EQ(Count(m_pFirst, cx, cy), 1) << cx << ", " << cy;

    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), -1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 0);

    // Footprints keep the byte range as positions do: 0 - 1 stays 0, 255 + 1 stays 255, and
    // only the samples that would leave the range are dropped.
    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), -1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 0);
    for (int i = 0; i < 254; ++i)
        Grid().UpdatePosition(VisVector_cl(1300, 2300, 0), +1, m_pFirst); // cell (6, 11)
    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), +1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 6, 11), 255);
    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), +1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 6, 11), 255);
    EXPECT_EQ(Count(m_pFirst, 7, 11), 2);
    Grid().UpdateFootprint(Box(1000, 2000, 600, 400), -1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 6, 11), 254);
    EXPECT_EQ(Count(m_pFirst, 7, 11), 1);
}

TEST_F(OccupationGridTest, SmallBoxesSampleOnePointThatMayFallOutside)
{
    // Smaller than a cell: the one sample is the lower corner plus one cell size, outside.
    Grid().UpdateFootprint(Box(1000, 1000, 50, 50), +1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 0);
    // 200 wide exactly: the sample lies on the far edge, which counts as inside.
    Grid().UpdateFootprint(Box(1000, 1000, 200, 200), +1, m_pFirst);
    EXPECT_EQ(Count(m_pFirst, 6, 6), 1);
    EXPECT_EQ(Total(m_pFirst), 1);
}

TEST_F(OccupationGridTest, TurnedBoxesCountOnlySamplesInsideInThePlane)
{
    // A bar 800 x 40 turned by 45 degrees around (5000, 5000). Its bounds run from about 4703
    // to 5297, so the samples are 4903 and 5103 on each axis; only the two on the bar's
    // diagonal lie inside it.
    const float s = 0.70710678f;
    const VisVector_cl axes[3] = {{s, s, 0}, {-s, s, 0}, {0, 0, 1}};
    const Nimbral::OrientedBoundingBox box(VisVector_cl(5000, 5000, 0), axes, VisVector_cl(400, 20, 1000));
    Grid().UpdateFootprint(box, +1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 2);
    EXPECT_EQ(Count(m_pFirst, 24, 24), 1);
    EXPECT_EQ(Count(m_pFirst, 25, 25), 1);
}

TEST_F(OccupationGridTest, BrokenBoxesAreIgnored)
{
    const VisVector_cl axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Largest edge 100001: refused; exactly 100000: sampled.
    Grid().UpdateFootprint(Box(0, 0, 100001, 200), +1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 0);
    Grid().UpdateFootprint(Box(0, 0, 100000, 200), +1, m_pFirst);
    EXPECT_GT(Total(m_pFirst), 0);
    Grid().Regenerate();

    // Inverted bounds (a negative half extent).
    Grid().UpdateFootprint(Nimbral::OrientedBoundingBox(VisVector_cl(1000, 1000, 0), axes, VisVector_cl(-300, 300, 10)),
                           +1, m_pFirst);
    // Not a number.
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    Grid().UpdateFootprint(Nimbral::OrientedBoundingBox(VisVector_cl(fNaN, 1000, 0), axes, VisVector_cl(300, 300, 10)),
                           +1, m_pFirst);
    Grid().UpdateFootprint(Box(1000, 1000, 600, 600), +1, m_pLate);
    EXPECT_EQ(Total(m_pFirst), 0);
}

TEST_F(OccupationGridTest, WithoutTerrainNothingIsCounted)
{
    TerrainManager::sm_singleton.SetBounds(VVertex2f(), VVertex2f());
    EXPECT_EQ(Grid().GetCellIndex(VisVector_cl(100, 100, 0)), -1);
    Grid().UpdatePosition(VisVector_cl(100, 100, 0), +1, m_pFirst);
    Grid().UpdateFootprint(Box(0, 0, 600, 600), +1, m_pFirst);
    EXPECT_EQ(Total(m_pFirst), 0);
}

TEST_F(OccupationGridTest, CallbacksRebuildExceptEstateChangesWhileTheGameHoldsBack)
{
    Grid().JoinCallbacks();
    EXPECT_EQ(Grid().GetGrid(m_pLate), nullptr);

    Nimbral::GameManager::Instance().SetFirstStateFlag(true);
    EstateManager::sm_instance.TriggerCallbacks();
    EXPECT_EQ(Grid().GetGrid(m_pLate), nullptr);

    Nimbral::GameManager::Instance().SetFirstStateFlag(false);
    EstateManager::sm_instance.TriggerCallbacks();
    EXPECT_NE(Grid().GetGrid(m_pLate), nullptr);

    Grid().UpdatePosition(VisVector_cl(0, 0, 0), +1, m_pFirst);
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    EXPECT_EQ(Total(m_pFirst), 0);
    Grid().UpdatePosition(VisVector_cl(0, 0, 0), +1, m_pFirst);
    Vision::Callbacks.OnAfterSceneLoaded.TriggerCallbacks();
    EXPECT_EQ(Total(m_pFirst), 0);

    Grid().LeaveCallbacks();
    Grid().UpdatePosition(VisVector_cl(0, 0, 0), +1, m_pFirst);
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    EXPECT_EQ(Total(m_pFirst), 1);
}

// The grids are rebuilt after every other game-loaded handler with a lower key.
TEST_F(OccupationGridTest, RebuildsLastOnGameLoaded)
{
    EXPECT_EQ(Grid().GetCallbackSortingKey(&Nimbral::FrameworkCallbacks::OnGameLoaded), 5000);
    EXPECT_EQ(Grid().GetCallbackSortingKey(&EstateManager::sm_instance), 0);
}

TEST_F(OccupationGridTest, ClearFreesEveryGrid)
{
    Grid().Clear();
    EXPECT_EQ(Grid().GetGrid(m_pFirst), nullptr);
    Grid().UpdatePosition(VisVector_cl(0, 0, 0), +1, m_pFirst);
    EXPECT_EQ(Grid().GetGrid(m_pFirst), nullptr);
}
} // namespace
