#include "../terrain/TerrainWorld.h"

#include "grid/HeightLayer.h"
#include "grid/LineOfSightManager.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "terrain/TerrainManager.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>

using namespace TorvaneBase;

namespace
{
int g_iCollisionCalls = 0;
bool g_bCollides = false;
bool FakeLineCollision(int32_t, int32_t, int32_t, int32_t)
{
    ++g_iCollisionCalls;
    return g_bCollides;
}

// A flat world at height 0: low = high = 0, so the bands span 2000 units (15.75 per band).
class LineOfSightTest : public ::testing::Test
{
protected:
    // Loading the world sets the grid size from the terrain.
    GridTestSupport::GridSizeKeeper m_GridSize;

    void SetUp() override
    {
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
        TerrainManager::sm_singleton.FillHeightLayer();
        height = TerrainManager::sm_singleton.GetHeightLayer();
        height->DispatchChanges();
        los.Clear();
        los.SetLineCollisionTest(&FakeLineCollision);
        g_iCollisionCalls = 0;
        g_bCollides = false;
    }
    void TearDown() override
    {
        los.LeaveCallbacks();
        los.Clear();
        los.SetLineCollisionTest(nullptr);
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        TerrainManager::sm_singleton.OnAfterWorldUnloaded();
    }
    // A wall of cells across row iRow..: cells (x, y) for y in [y0, y1) take the value.
    void Ridge(int16_t x, int16_t y0, int16_t y1, int64_t value)
    {
        for (int16_t y = y0; y < y1; ++y)
            height->Set(Location(x, y), value, true, true);
    }

    LineOfSightManager& los = LineOfSightManager::Instance();
    HeightLayer* height = nullptr;
};
} // namespace

TEST_F(LineOfSightTest, QuantisationEndsAndClamping)
{
    EXPECT_EQ(HeightLayer::Quantise(0.0f), 0);
    EXPECT_EQ(HeightLayer::Quantise(2000.0f), 127);
    EXPECT_EQ(HeightLayer::Quantise(1000.0f), 63);
    EXPECT_FLOAT_EQ(HeightLayer::GetHeightOfValue(127), 2000.0f);
    EXPECT_FLOAT_EQ(HeightLayer::GetHeightOfValue(0x80 | 127), 2000.0f) << "the raised bit is not a height";
    // Outside the range the band is clamped, never wrapped into an unrelated band.
    EXPECT_EQ(HeightLayer::Quantise(-500.0f), 0);
    EXPECT_EQ(HeightLayer::Quantise(2500.0f), 127);
    EXPECT_EQ(HeightLayer::Quantise(1.0e9f), 127);
    EXPECT_EQ(HeightLayer::QuantiseSpan(-1.0f), 0);

    height->Set(Location(3, 4), 127, false, false);
    const VisVector_cl base = Location(3, 4).GetMidBasePosition();
    EXPECT_EQ(base, VisVector_cl(700.0f, 900.0f, 2000.0f));
    EXPECT_EQ(Location(5, 5).GetMidBasePosition().z, 0.0f);
}

TEST_F(LineOfSightTest, ATerrainEditRequantisesItsSectors)
{
    height->Set(Location(10, 10), 0x80 | 5, false, false);
    ASSERT_TRUE(TerrainManager::sm_singleton.SetHeightInArea(Area(Location(10, 10), Location(12, 12)), 1000.0f, true));
    // Samples of cells (10..11, 10..11) are at 1000; the centre of (10, 10) lies between samples
    // (10..11) x (10..11), all four 1000.
    EXPECT_EQ(height->Get(Location(10, 10)), 63) << "re-quantised, the raised mark overwritten";
    EXPECT_EQ(height->Get(Location(30, 30)), 0);
}

TEST_F(LineOfSightTest, CloseAndRaisedEyesSeeEachOtherWithoutAWalk)
{
    Ridge(20, 0, 128, 127); // a ridge that would block everything crossing column 20
    const uint64_t walks = los.GetWalkCount();
    EXPECT_TRUE(los.TestLineOfSightBetweenEyes(VisVector_cl(3960, 1000, 150), false, VisVector_cl(4060, 1000, 150), false));
    // Two actors on walls 2100 units apart: 2100 - 2000 = 100.
    EXPECT_TRUE(los.TestLineOfSightBetweenEyes(VisVector_cl(3000, 1000, 150), true, VisVector_cl(5100, 1000, 150), true));
    EXPECT_EQ(los.GetWalkCount(), walks);
    // 101 apart: walked, and the ridge blocks.
    EXPECT_FALSE(los.TestLineOfSightBetweenEyes(VisVector_cl(3960, 1000, 150), false, VisVector_cl(4061, 1000, 150), false));
    EXPECT_EQ(los.GetWalkCount(), walks + 1);
}

TEST_F(LineOfSightTest, RaisedEyesLookFromTheHigherHeight)
{
    // A ridge of band 20 (about 315 units) between the two.
    Ridge(20, 0, 128, 20);
    EXPECT_FALSE(los.TestLineOfSightBetweenEyes(VisVector_cl(1000, 1000, 150), false, VisVector_cl(8000, 1000, 150), false));
    // The looker on a wall at 400: both eyes take 400 and the line passes.
    EXPECT_TRUE(los.TestLineOfSightBetweenEyes(VisVector_cl(1000, 1000, 400), true, VisVector_cl(8000, 1000, 150), false));
}

TEST_F(LineOfSightTest, RidgesBlockAndRaisedCellsAskThePathFinder)
{
    const VisVector_cl from(1000, 3000, 150), to(9000, 3000, 150);
    EXPECT_TRUE(los.TestStraightLine(from, to));
    EXPECT_EQ(g_iCollisionCalls, 0) << "no raised cell, no path finder";

    los.Clear();
    Ridge(25, 0, 128, 0x80); // raised but at ground height
    g_bCollides = true;
    EXPECT_FALSE(los.TestStraightLine(from, to));
    EXPECT_EQ(g_iCollisionCalls, 1);

    los.Clear();
    g_bCollides = false;
    EXPECT_TRUE(los.TestStraightLine(from, to));

    // A height block after raised cells: blocked without asking.
    los.Clear();
    Ridge(35, 0, 128, 50);
    g_iCollisionCalls = 0;
    EXPECT_FALSE(los.TestStraightLine(from, to));
    EXPECT_EQ(g_iCollisionCalls, 0);
    // High enough above the ridge (band 50 = 787 units) the line passes again.
    los.Clear();
    EXPECT_TRUE(los.TestStraightLine(VisVector_cl(1000, 3000, 900), VisVector_cl(9000, 3000, 900)));
}

TEST_F(LineOfSightTest, TheCacheIsReusedPerCellAndBandAndClearedOnHeightChanges)
{
    los.JoinCallbacks();
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    EXPECT_TRUE(los.TestStraightLine(VisVector_cl(1010, 1010, 100), VisVector_cl(5010, 1010, 100)));
    const uint64_t walks = los.GetWalkCount();
    // Same cells and bands, other exact positions: answered from the cache, even after the
    // heights changed but before they were dispatched.
    Ridge(15, 0, 128, 127);
    EXPECT_TRUE(los.TestStraightLine(VisVector_cl(1190, 1100, 450), VisVector_cl(5150, 1190, 20)));
    EXPECT_EQ(los.GetWalkCount(), walks);
    EXPECT_EQ(los.GetCacheSize(), 1u);
    // Another band is another line.
    EXPECT_FALSE(los.TestStraightLine(VisVector_cl(1190, 1100, 550), VisVector_cl(5150, 1190, 20)));
    EXPECT_EQ(los.GetWalkCount(), walks + 1);
    // The dispatched change empties the cache: the first line walks again and is now blocked.
    height->DispatchChanges();
    EXPECT_EQ(los.GetCacheSize(), 0u);
    EXPECT_FALSE(los.TestStraightLine(VisVector_cl(1010, 1010, 100), VisVector_cl(5010, 1010, 100)));
    EXPECT_EQ(los.GetWalkCount(), walks + 2);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_EQ(los.GetCacheSize(), 0u);
}

TEST_F(LineOfSightTest, LinesThatWouldShareAFoldedKeyKeepTheirOwnAnswers)
{
    // With D = 128 a folded key adds 2^22 both for the target two rows further and for the
    // start one 500-unit band higher: these two lines would have shared one answer.
    Ridge(50, 10, 11, 127); // blocks row 10 at column 50 only
    const VisVector_cl fromA(2100, 2100, 100), toA(20100, 2100, 100);  // cells (10,10) -> (100,10)
    const VisVector_cl fromB(2100, 2100, 600), toB(20100, 1700, 100);  // cells (10,10) -> (100,8)
    EXPECT_FALSE(los.TestStraightLine(fromA, toA));
    EXPECT_TRUE(los.TestStraightLine(fromB, toB));
    EXPECT_EQ(los.GetCacheSize(), 2u);
    EXPECT_NE(LineOfSightManager::MakeKey(fromA, toA), LineOfSightManager::MakeKey(fromB, toB));
}

TEST_F(LineOfSightTest, TheTrimKeepsYoungEntriesAndErasesOldOnesInKeyOrder)
{
    // 5001 answers computed at tick 0 (lines from distinct cells).
    for (int i = 0; i < 5001; ++i)
    {
        const float x = 100.0f + 200.0f * static_cast<float>(i % 100);
        const float y = 100.0f + 200.0f * static_cast<float>(i / 100);
        los.TestStraightLine(VisVector_cl(x, y, 100), VisVector_cl(x, y, 100));
    }
    ASSERT_EQ(los.GetCacheSize(), 5001u);
    los.TrimCache(40);
    EXPECT_EQ(los.GetCacheSize(), 5001u) << "all younger than 100 ticks";
    los.TrimCache(100);
    EXPECT_EQ(los.GetCacheSize(), 5001u) << "0 + 100 is not below 100";
    const LineOfSightManager::LineKey_s first = los.GetCache().begin()->first;
    const LineOfSightManager::LineKey_s second = std::next(los.GetCache().begin())->first;
    los.TrimCache(120);
    EXPECT_EQ(los.GetCacheSize(), 5000u) << "stops at 5000";
    EXPECT_EQ(los.GetCache().count(first), 0u) << "the lowest key goes first";
    EXPECT_EQ(los.GetCache().count(second), 1u);
}

TEST_F(LineOfSightTest, ANonFinitePositionIsBlockedAndNotCached)
{
    EXPECT_FALSE(los.TestStraightLine(VisVector_cl(NAN, 0, 0), VisVector_cl(100, 100, 0)));
    EXPECT_EQ(los.GetCacheSize(), 0u);
}
