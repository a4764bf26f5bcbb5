#include "environment/MiniMap.h"

#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TorvaneBase;

namespace
{
MiniMap& ShownMap(MiniMap& map)
{
    map.SetGenerated(true);
    map.SetActive(true);
    return map;
}

TEST(MiniMapTest, ShowingRedrawsOnTheNextFrameThenOncePerInterval)
{
    MiniMap map(2.0f);
    ShownMap(map);
    EXPECT_TRUE(Vision::Callbacks.OnRenderHook.IsRegistered(&map));

    // The timer is armed past the interval, so the first frame redraws.
    map.Update(0.0f);
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 1.0f);

    // 0.5 s frames: the timer reaches 2.0 after two more frames.
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 2u);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.0f);
    for (int i = 0; i < 3; ++i)
        map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 2u);
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 3u);
}

TEST(MiniMapTest, ALongFrameRedrawsOnceAndKeepsTheRemainder)
{
    MiniMap map(2.0f);
    ShownMap(map);
    map.Update(0.0f);
    const uint32_t iBefore = map.GetUnitsRevision();
    // 1.0 + 5.5 = 6.5: three intervals taken off, 0.5 left, one redraw.
    map.Update(5.5f);
    EXPECT_EQ(map.GetUnitsRevision(), iBefore + 1);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.5f);
}

TEST(MiniMapTest, NothingWhileHiddenOrNotGenerated)
{
    MiniMap map(2.0f);
    map.SetGenerated(true);
    map.Update(10.0f);
    EXPECT_EQ(map.GetUnitsRevision(), 0u);
    EXPECT_FLOAT_EQ(map.GetRefreshTimer(), 0.0f);

    MiniMap ungenerated(2.0f);
    ungenerated.SetActive(true);
    ungenerated.Update(10.0f);
    EXPECT_EQ(ungenerated.GetUnitsRevision(), 0u);

    // Hiding leaves the render hook and stops the refresh.
    ShownMap(map);
    map.SetActive(false);
    EXPECT_FALSE(Vision::Callbacks.OnRenderHook.IsRegistered(&map));
    map.Update(10.0f);
    EXPECT_EQ(map.GetUnitsRevision(), 0u);
}

TEST(MiniMapTest, ShowingTwiceDoesNotReArmTheTimer)
{
    MiniMap map(2.0f);
    ShownMap(map);
    map.Update(0.0f);
    map.SetActive(true);
    map.Update(0.5f);
    EXPECT_EQ(map.GetUnitsRevision(), 1u);
}

TEST(MiniMapTest, DeInitStopsTheRefreshAndDestructionLeavesTheRenderHook)
{
    {
        MiniMap map(2.0f);
        ShownMap(map);
        map.DeInit();
        EXPECT_FALSE(map.IsGenerated());
        map.Update(5.0f);
        EXPECT_EQ(map.GetUnitsRevision(), 0u);
    }
    EXPECT_EQ(Vision::Callbacks.OnRenderHook.GetCallbackCount(), 0);
}

TEST(MiniMapTest, GenerateFailsWithoutTerrain)
{
    MiniMap map(2.0f);
    EXPECT_FALSE(map.Generate());
    EXPECT_FALSE(map.IsGenerated());
}

// Odd frame times and intervals never hang the frame or poison the timer.
TEST(MiniMapTest, DegenerateTimesRedrawEveryFrameAtWorst)
{
    MiniMap zero(0.0f);
    ShownMap(zero);
    zero.Update(0.1f);
    zero.Update(0.1f);
    EXPECT_EQ(zero.GetUnitsRevision(), 2u);

    MiniMap normal(2.0f);
    ShownMap(normal);
    normal.Update(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    normal.Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    normal.Update(1e30f);
    EXPECT_TRUE(std::isfinite(normal.GetRefreshTimer()));
    EXPECT_LT(normal.GetRefreshTimer(), 2.0f);
}
} // namespace
