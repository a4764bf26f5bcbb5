#include "entities/ScanSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Stand-ins for entities: the sorts only carry the pointers along, never read through them.
struct alignas(64) Token
{
    char m_Bytes[64];
};
Token g_Tokens[400];

GameEntity* Entity(size_t i)
{
    return reinterpret_cast<GameEntity*>(&g_Tokens[i]);
}

// The order the sorts must give: std::stable_sort by the key's own <.
template <class U, class Less> ScanSort::Keyed<U> Expected(ScanSort::Keyed<U> keyed, Less less)
{
    std::stable_sort(keyed.begin(), keyed.end(), [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    return keyed;
}

// Keys from a few distinct values, so that ties are many and spread out.
template <class U> ScanSort::Keyed<U> Keys(size_t iCount, const std::vector<U>& values, uint32_t iSeed)
{
    ScanSort::Keyed<U> keyed;
    for (size_t i = 0; i < iCount; ++i)
    {
        iSeed = iSeed * 1664525u + 1013904223u;
        keyed.emplace_back(values[(iSeed >> 8) % values.size()], Entity(i));
    }
    return keyed;
}
} // namespace

// The byte sort gives std::stable_sort's order, ties in their order, at every length (across
// the switch from insertion at INSERTION_MAX) and whichever bytes the keys differ in.
TEST(ScanSortTest, SortsAsTheStableSortDoes)
{
    const struct
    {
        const char* m_szCase;
        std::vector<uint64_t> m_Values;
    } cases[] = {
        {"all equal", {7}},
        {"lowest byte only", {1, 2, 3, 255}},
        {"highest byte only", {uint64_t(1) << 56, uint64_t(2) << 56, uint64_t(255) << 56}},
        {"low and high bytes", {0, 1, uint64_t(1) << 63, (uint64_t(1) << 63) | 1, ~uint64_t(0)}},
        {"middle bytes and ties", {0x10000, 0x20000, 0x10001, 0x1000000, 0x10000}},
    };
    for (const auto& c : cases)
        for (size_t iCount : {size_t(0), size_t(1), size_t(2), ScanSort::INSERTION_MAX, ScanSort::INSERTION_MAX + 1,
                              size_t(300)})
        {
            ScanSort::Keyed<uint64_t> keyed = Keys(iCount, c.m_Values, 12345u), scratch;
            const ScanSort::Keyed<uint64_t> expected = Expected(keyed, std::less<uint64_t>());
            ScanSort::SortKeyed(keyed, scratch);
            EXPECT_EQ(keyed, expected) << c.m_szCase << ", " << iCount << " keys";

            std::vector<uint32_t> narrow;
            for (uint64_t iValue : c.m_Values)
                narrow.push_back(static_cast<uint32_t>(iValue ^ (iValue >> 32)));
            ScanSort::Keyed<uint32_t> keyed32 = Keys(iCount, narrow, 777u), scratch32;
            const ScanSort::Keyed<uint32_t> expected32 = Expected(keyed32, std::less<uint32_t>());
            ScanSort::SortKeyed(keyed32, scratch32);
            EXPECT_EQ(keyed32, expected32) << c.m_szCase << ", " << iCount << " 32-bit keys";
        }
}

// A GUID's key orders as the GUID does read as a signed number, at both ends and across 0.
TEST(ScanSortTest, GuidKeysOrderAsSignedGuids)
{
    const int64_t values[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1, -1, 0, 1,
                              std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max()};
    for (int64_t a : values)
        for (int64_t b : values)
            EXPECT_EQ(ScanSort::SignedOrderKey(static_cast<uint64_t>(a)) <
                          ScanSort::SignedOrderKey(static_cast<uint64_t>(b)),
                      a < b)
                << a << " against " << b;
}

// The distance sort gives std::stable_sort's order by the float keys, ties in their order, on
// keys from 0 to infinity; a list holding a key that is no number, below 0 or -0 takes the
// stable sort by the floats, so it too comes out as that sort leaves it.
TEST(ScanSortTest, SortsDistancesAsTheStableSortDoes)
{
    const float fInfinity = std::numeric_limits<float>::infinity();
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const float fLeast = std::numeric_limits<float>::denorm_min();
    const struct
    {
        const char* m_szCase;
        std::vector<float> m_Values;
    } cases[] = {
        {"all equal", {4.0f}},
        {"zero, the least above it and infinity", {0.0f, fLeast, 1.0f, fInfinity}},
        {"close values and ties", {1.0f, std::nextafter(1.0f, 2.0f), 2.5e6f, 2.5e6f, 9.0e6f}},
        {"one below zero", {-1.0f, 0.0f, 3.0f}},
        {"negative zero among zeros", {-0.0f, 0.0f, 1.0f}},
        {"not a number", {fNaN, 2.0f, 1.0f}},
    };
    std::vector<uint64_t> keys;
    std::vector<GameEntity*> scratch;
    for (const auto& c : cases)
        for (size_t iCount : {size_t(0), size_t(1), size_t(2), size_t(17), size_t(300)})
        {
            ScanSort::Keyed<float> keyed = Keys(iCount, c.m_Values, 4242u);
            std::vector<GameEntity*> entities;
            std::map<const GameEntity*, float> values;
            for (const auto& entry : keyed)
            {
                entities.push_back(entry.second);
                values[entry.second] = entry.first;
            }
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            const auto key = [&values](const GameEntity* pEntity) { return values.at(pEntity); };
            ScanSort::StableByFloat(entities, key, keys, scratch);
            ASSERT_EQ(entities.size(), keyed.size()) << c.m_szCase << ", " << iCount << " keys";
            for (size_t i = 0; i < entities.size(); ++i)
                EXPECT_EQ(entities[i], keyed[i].second) << c.m_szCase << ", " << iCount << " keys, at " << i;
        }
}
