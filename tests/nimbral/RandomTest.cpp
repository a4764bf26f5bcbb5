#include "nimbral/MTRandGenerator.h"

#include <gtest/gtest.h>

#include <random>

#include <vector>

TEST(RandomTest, MersenneTwisterReferenceSequence)
{
    // The reference values of MT19937 with its default seed 5489.
    Nimbral::MTRandGenerator rng("Gameplay");
    EXPECT_EQ("Gameplay", rng.GetName());
    EXPECT_EQ(3499211612u, rng.GetRandomInt());
    for (int i = 1; i < 9999; ++i)
        rng.GetRandomInt();
    EXPECT_EQ(4123659995u, rng.GetRandomInt());
    EXPECT_EQ(10000u, rng.GetDrawCount());
}

TEST(RandomTest, SameSeedSameSequenceAndReseedRestarts)
{
    Nimbral::MTRandGenerator a("A", 1234), b("B");
    b.SetSeed(1234);
    std::vector<uint32_t> first;
    for (int i = 0; i < 100; ++i)
    {
        const uint32_t x = a.GetRandomInt();
        EXPECT_EQ(x, b.GetRandomInt());
        first.push_back(x);
    }
    a.SetSeed(1234);
    for (uint32_t x : first)
        EXPECT_EQ(x, a.GetRandomInt());
}

TEST(RandomTest, BoundedDrawsStayInRangeAndCoverIt)
{
    Nimbral::MTRandGenerator rng("R", 77);
    struct Range
    {
        int m_iLow, m_iHigh;
    };
    for (Range r : {Range{0, 0}, Range{0, 1}, Range{-5, 5}, Range{10, 3}, Range{INT32_MIN, INT32_MAX}})
    {
        const int lo = std::min(r.m_iLow, r.m_iHigh), hi = std::max(r.m_iLow, r.m_iHigh);
        bool sawLo = false, sawHi = false;
        for (int i = 0; i < 2000; ++i)
        {
            const int v = rng.GetRandomInt(r.m_iLow, r.m_iHigh);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
            sawLo |= v == lo;
            sawHi |= v == hi;
        }
        if (static_cast<int64_t>(hi) - lo < 100)
        {
            EXPECT_TRUE(sawLo && sawHi) << lo << ".." << hi;
        }
    }
    for (int i = 0; i < 2000; ++i)
    {
        const float u = rng.GetRandomFloat();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        const float f = rng.GetRandomFloat(-3.0f, 2.0f);
        ASSERT_GE(f, -3.0f);
        ASSERT_LE(f, 2.0f);
    }
}

// Seeding waits for the first draw; the numbers are the twister's own from that seed, whatever
// seeds came before without a draw and wherever in a sequence the reseed falls.
TEST(RandomTest, DeferredSeedGivesTheTwistersSequence)
{
    Nimbral::MTRandGenerator rng("Gameplay");
    rng.GetRandomInt();
    for (uint32_t seed : {0u, 1u, 2u, 4800u, 0xFFFFFFFFu})
    {
        rng.SetSeed(seed + 7); // never drawn from
        rng.SetSeed(seed);
        EXPECT_EQ(seed, rng.GetSeed());
        EXPECT_EQ(0u, rng.GetDrawCount());
        std::mt19937 reference(seed);
        for (int i = 0; i < 700; ++i) // past one regeneration of the 624-word state
            ASSERT_EQ(static_cast<uint32_t>(reference()), rng.GetRandomInt())
                << "seed " << seed << ", draw " << i;
        EXPECT_EQ(700u, rng.GetDrawCount());
    }
}

// The state is built and turned word by word as draws need it: the numbers must be the
// twister's own across every seam of that, from a new generator and from a reseed that falls
// anywhere in a round (the first words read seed words far ahead, words from 227 on read words
// turned in this round, the last one reads the first word's new value).
TEST(RandomTest, WordByWordStateMatchesTheTwisterAcrossRounds)
{
    struct Case
    {
        uint32_t m_iSeed;
        int m_iDrawsBefore; // draws from another seed before the reseed
    };
    const Case cases[] = {{5489u, 0}, {0u, 1}, {1u, 226}, {2u, 227}, {3u, 228}, {4u, 396},
                          {5u, 397}, {6u, 623}, {7u, 624}, {8u, 625}, {0xFFFFFFFFu, 1248}};
    for (const Case& c : cases)
    {
        Nimbral::MTRandGenerator rng("R", 99);
        for (int i = 0; i < c.m_iDrawsBefore; ++i)
            rng.GetRandomInt();
        rng.SetSeed(c.m_iSeed);
        std::mt19937 reference(c.m_iSeed);
        for (int i = 0; i < 3 * 624 + 5; ++i)
            ASSERT_EQ(static_cast<uint32_t>(reference()), rng.GetRandomInt())
                << "seed " << c.m_iSeed << " after " << c.m_iDrawsBefore << " draws, draw " << i;
    }
    // A generator made with a seed draws from it at once, with no reseed.
    Nimbral::MTRandGenerator made("M", 31337u);
    std::mt19937 reference(31337u);
    for (int i = 0; i < 2 * 624 + 1; ++i)
        ASSERT_EQ(static_cast<uint32_t>(reference()), made.GetRandomInt()) << "draw " << i;
}
