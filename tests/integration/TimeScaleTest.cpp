// The one setting that stretches the tests' bounds on a slow machine, read as scripts/test.sh
// reads it for ctest's limit, and the wait every process test uses.
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(TimeScaleTest, OnlyANumberFromOneToAHundredIsTaken)
{
    const struct
    {
        const char* m_szText;
        double m_dScale; // 0: refused
    } CASES[] = {
        {"1", 1.0},  {"0.99", 0.0}, {"0", 0.0},   {"100", 100.0}, {"100.01", 0.0}, {"2.5", 2.5},
        {"07", 7.0}, {"", 0.0},     {"abc", 0.0}, {"1e1", 0.0},   {"-2", 0.0},     {"2.", 0.0},
        {".5", 0.0}, {" 2", 0.0},   {"2 ", 0.0},  {"nan", 0.0},   {"inf", 0.0},    {"4x", 0.0},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(c.m_dScale, TestSupport::ParseTimeScale(c.m_szText)) << "'" << c.m_szText << "'";
    EXPECT_EQ(0.0, TestSupport::ParseTimeScale(nullptr));
}

TEST(TimeScaleTest, AWaitEndsWhenItsConditionHoldsOrItsBoundHasPassed)
{
    int iLooks = 0;
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return ++iLooks == 3; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(1)));
    EXPECT_EQ(3, iLooks);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(TestSupport::WaitUntil([] { return false; }, std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, TestSupport::Scaled(std::chrono::milliseconds(30)));
    EXPECT_GE(TestSupport::Scaled(std::chrono::milliseconds(30)), std::chrono::milliseconds(30));
}
