#include "vision/VPointerMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// Keys of one run: the addresses of an array's elements, so they lie close together as the
// objects of a game do.
struct Keys_s
{
    std::vector<uint64_t> m_Objects = std::vector<uint64_t>(600);
    const void* operator[](size_t i) const { return &m_Objects[i]; }
};

// Every lookup, entry and removal against the library's map, over runs long enough to fill,
// grow, wrap around the table's end and empty it again; the keys come from a pool a few times
// the table's size, so runs of neighbours form and removals inside them move entries back.
TEST(PointerMapTest, AgreesWithANodeMapThroughEntriesAndRemovals)
{
    for (const size_t iPool : {3u, 17u, 40u, 600u})
    {
        Keys_s keys;
        VPointerMap<uint32_t> map;
        std::unordered_map<const void*, uint32_t> expected;
        std::mt19937 rng(static_cast<uint32_t>(iPool));
        for (uint32_t step = 0; step < 20000; ++step)
        {
            const void* pKey = keys[rng() % iPool];
            switch (rng() % 3)
            {
            case 0:
            {
                bool bNew = false;
                uint32_t& value = map.try_emplace(pKey, step, bNew);
                const auto [it, bExpectedNew] = expected.try_emplace(pKey, step);
                ASSERT_EQ(bNew, bExpectedNew) << iPool << " " << step;
                ASSERT_EQ(value, it->second) << iPool << " " << step;
                break;
            }
            case 1:
                ASSERT_EQ(map.erase(pKey), expected.erase(pKey) == 1) << iPool << " " << step;
                break;
            default:
                map[pKey] = step;
                expected[pKey] = step;
                break;
            }
            ASSERT_EQ(map.size(), expected.size()) << iPool << " " << step;
            // Every key of the pool is where the node map has it, or absent as there.
            if (step % 97 == 0)
                for (size_t i = 0; i < iPool; ++i)
                {
                    const auto it = expected.find(keys[i]);
                    const uint32_t* pFound = map.find(keys[i]);
                    ASSERT_EQ(pFound != nullptr, it != expected.end()) << iPool << " " << step << " " << i;
                    if (pFound)
                    {
                        ASSERT_EQ(*pFound, it->second) << iPool << " " << step << " " << i;
                    }
                }
        }
    }
}

// The null address is a key like another (an empty slot's key is null, so it is kept apart).
TEST(PointerMapTest, TheNullAddressIsAKeyAndClearingEmptiesAll)
{
    Keys_s keys;
    VPointerMap<uint8_t> map;
    EXPECT_EQ(map.find(nullptr), nullptr);
    EXPECT_FALSE(map.erase(nullptr));
    // Nothing to remove from a map that never had a table.
    EXPECT_FALSE(map.erase(keys[0]));
    EXPECT_EQ(map.size(), 0u);
    bool bNew = false;
    map.try_emplace(nullptr, 7, bNew);
    EXPECT_TRUE(bNew);
    map[keys[0]] = 1;
    ASSERT_NE(map.find(nullptr), nullptr);
    EXPECT_EQ(*map.find(nullptr), 7);
    EXPECT_EQ(map.try_emplace(nullptr, 9, bNew), 7);
    EXPECT_FALSE(bNew);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.erase(nullptr));
    EXPECT_EQ(map.find(nullptr), nullptr);
    EXPECT_EQ(map.size(), 1u);
    map[nullptr] = 3;
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(nullptr), nullptr);
    EXPECT_EQ(map.find(keys[0]), nullptr);
    map[keys[1]] = 4;
    EXPECT_EQ(*map.find(keys[1]), 4);
    EXPECT_EQ(map.find(keys[0]), nullptr);
}
} // namespace
