#include "vision/VEditableTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{
// One sector of 1,000 units with 8 x 8 samples, flat at height 0.
VSmartPtr<VEditableTerrain> MakeFlat()
{
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 1;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = 1000.0f;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 8;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 1;
    return VEditableTerrain::Create(config);
}

bool SameResult(const VisTraceLineInfo_t& a, const VisTraceLineInfo_t& b)
{
    return a.detected == b.detected && std::memcmp(&a.distance, &b.distance, sizeof(float)) == 0 &&
           std::memcmp(&a.touchPoint, &b.touchPoint, sizeof(VisVector_cl)) == 0 &&
           std::memcmp(&a.normal, &b.normal, sizeof(VisVector_cl)) == 0 && a.pSector == b.pSector;
}

// A slanted ray over the middle of the terrain, hitting it at about x = 500.
const VisVector_cl RAY_START(100.0f, 500.0f, 400.0f);
const VisVector_cl RAY_END(900.0f, 500.0f, -400.0f);
} // namespace

// The cursor's ray is traced again on every frame: a trace asked again answers as the first did,
// and every way a height changes is seen by the next trace, as a fresh terrain would see it.
TEST(TerrainTraceTest, ATraceAskedAgainAnswersAsATraceOfTheTerrainAsItIsNow)
{
    struct Case_s
    {
        const char* m_szChange;
        std::function<void(VEditableTerrain&)> m_Change;
    };
    const std::vector<Case_s> cases = {
        {"one sample", [](VEditableTerrain& t) { t.SetHeightSample(4, 4, 120.0f); }},
        {"a write lock",
         [](VEditableTerrain& t)
         {
             VTerrainLockObject lock(3, 3, 3, 3, VTerrainLockObject::LOCK_WRITE);
             ASSERT_TRUE(t.LockHeightValues(lock));
             for (float& h : lock.m_Data)
                 h = 80.0f;
             t.UnlockHeightValues(lock);
         }},
    };
    for (const Case_s& c : cases)
    {
        VSmartPtr<VEditableTerrain> terrain = MakeFlat();
        VisTraceLineInfo_t first, again;
        ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, first)) << c.m_szChange;
        ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, again)) << c.m_szChange;
        EXPECT_TRUE(SameResult(first, again)) << c.m_szChange;

        c.m_Change(*terrain);
        VisTraceLineInfo_t changed;
        ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, changed)) << c.m_szChange;
        EXPECT_LT(changed.distance, first.distance) << c.m_szChange;

        // The same heights on a terrain that never traced before.
        VSmartPtr<VEditableTerrain> fresh = MakeFlat();
        c.m_Change(*fresh);
        VisTraceLineInfo_t expected;
        ASSERT_TRUE(fresh->GetAccurateTraceIntersection(RAY_START, RAY_END, expected)) << c.m_szChange;
        expected.pSector = changed.pSector; // each terrain has its own sectors
        EXPECT_TRUE(SameResult(changed, expected)) << c.m_szChange;
    }
}

// A read lock changes nothing; a ray that differs in any one coordinate is traced anew (each
// of these moves the hit), and the first ray asked again after it is answered as before.
TEST(TerrainTraceTest, OnlyTheSameSegmentIsAnsweredFromTheLastTrace)
{
    VSmartPtr<VEditableTerrain> terrain = MakeFlat();
    terrain->SetHeightSample(4, 4, 300.0f);
    VisTraceLineInfo_t first;
    ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, first));
    VTerrainLockObject lock(0, 0, 2, 2, VTerrainLockObject::LOCK_READ);
    ASSERT_TRUE(terrain->LockHeightValues(lock));
    terrain->UnlockHeightValues(lock);
    VisTraceLineInfo_t again;
    ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, again));
    EXPECT_TRUE(SameResult(first, again));

    const VisVector_cl x(30.0f, 0.0f, 0.0f), y(0.0f, 30.0f, 0.0f), z(0.0f, 0.0f, 30.0f);
    const std::pair<VisVector_cl, VisVector_cl> moved[] = {
        {RAY_START + x, RAY_END}, {RAY_START + y, RAY_END}, {RAY_START + z, RAY_END},
        {RAY_START, RAY_END + x}, {RAY_START, RAY_END + y}, {RAY_START, RAY_END + z},
        // The whole ray shifted: both ends differ in the same coordinate.
        {RAY_START + x, RAY_END + x}, {RAY_START + y, RAY_END + y},
    };
    for (size_t i = 0; i < std::size(moved); ++i)
    {
        const auto& [start, end] = moved[i];
        VSmartPtr<VEditableTerrain> fresh = MakeFlat();
        fresh->SetHeightSample(4, 4, 300.0f);
        VisTraceLineInfo_t expected, got;
        ASSERT_TRUE(fresh->GetAccurateTraceIntersection(start, end, expected)) << i;
        ASSERT_TRUE(terrain->GetAccurateTraceIntersection(start, end, got)) << i;
        expected.pSector = got.pSector; // each terrain has its own sectors
        EXPECT_TRUE(SameResult(got, expected)) << i;
        EXPECT_FALSE(SameResult(got, first)) << i;
        ASSERT_TRUE(terrain->GetAccurateTraceIntersection(RAY_START, RAY_END, again)) << i;
        EXPECT_TRUE(SameResult(first, again)) << i;
    }
}

// A miss leaves the caller's result as it was, also when the miss is answered from the last trace.
TEST(TerrainTraceTest, AMissAskedAgainStillLeavesTheResultAlone)
{
    VSmartPtr<VEditableTerrain> terrain = MakeFlat();
    const VisVector_cl above(100.0f, 100.0f, 500.0f), alsoAbove(900.0f, 900.0f, 400.0f);
    for (int i = 0; i < 2; ++i)
    {
        VisTraceLineInfo_t result;
        result.distance = 42.0f;
        result.detected = true;
        EXPECT_FALSE(terrain->GetAccurateTraceIntersection(above, alsoAbove, result)) << i;
        EXPECT_EQ(result.distance, 42.0f) << i;
        EXPECT_TRUE(result.detected) << i;
    }
    // A height raised into the ray's way turns the kept miss into a hit.
    terrain->SetHeightSample(4, 4, 1000.0f);
    VisTraceLineInfo_t hit;
    EXPECT_TRUE(terrain->GetAccurateTraceIntersection(above, alsoAbove, hit));
}
