/*
 * Checks that SameBits compares two vectors by the bit patterns of their coordinates, without a
 * tolerance and whichever comes first.
 */
#include "vision/VisVector.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Kept answers are reused only for the same bits: a case per way two vectors can differ.
TEST(VisVectorTest, SameBitsComparesEveryCoordinateToTheBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The next float above 2, the smallest difference a coordinate can have there.
    const float next = std::nextafter(2.0f, 3.0f);
    struct Case_s
    {
        const char* m_szWhat;
        VisVector_cl m_vA, m_vB;
        bool m_bSame;
    };
    // The zero and NaN rows are where this parts from ==, which holds 0 and -0 equal and a NaN
    // unequal to itself.
    const Case_s cases[] = {
        {"equal", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, true},
        {"x one step apart", {1.0f, 2.0f, 3.0f}, {std::nextafter(1.0f, 2.0f), 2.0f, 3.0f}, false},
        {"y one step apart", {1.0f, 2.0f, 3.0f}, {1.0f, next, 3.0f}, false},
        {"z one step apart", {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, std::nextafter(3.0f, 4.0f)}, false},
        {"zeros of both signs", {0.0f, 0.0f, 0.0f}, {0.0f, -0.0f, 0.0f}, false},
        {"the same NaN", {nan, 1.0f, 1.0f}, {nan, 1.0f, 1.0f}, true},
        {"NaN against a number", {1.0f, nan, 1.0f}, {1.0f, 1.0f, 1.0f}, false},
    };
    for (const Case_s& c : cases)
    {
        EXPECT_EQ(SameBits(c.m_vA, c.m_vB), c.m_bSame) << c.m_szWhat;
        EXPECT_EQ(SameBits(c.m_vB, c.m_vA), c.m_bSame) << c.m_szWhat;
    }
}
} // namespace
