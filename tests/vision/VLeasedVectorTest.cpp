#include "vision/VLeasedVector.h"

#include <gtest/gtest.h>

#include <memory>

// The lease takes the home's storage, a lease taken meanwhile finds the home empty, and each
// lets go of what it holds at its end while the larger storage goes home.
TEST(VLeasedVectorTest, BorrowsTheStorageAndHandsItBackEmpty)
{
    std::vector<std::shared_ptr<int>> home;
    home.reserve(8);
    const auto* pStorage = home.data();
    const auto spValue = std::make_shared<int>(7);
    {
        VLeasedVector<std::shared_ptr<int>> outer(home);
        EXPECT_EQ(pStorage, outer->data());
        EXPECT_EQ(0u, home.capacity());
        outer->push_back(spValue);
        {
            VLeasedVector<std::shared_ptr<int>> inner(home);
            EXPECT_TRUE(inner->empty());
            inner->assign(3, spValue);
            EXPECT_EQ(5, spValue.use_count());
        }
        // The inner list went home, emptied.
        EXPECT_EQ(2, spValue.use_count());
        EXPECT_GE(home.capacity(), 3u);
        EXPECT_TRUE(home.empty());
    }
    // The outer storage is the larger: it replaced the inner one at home.
    EXPECT_EQ(1, spValue.use_count());
    EXPECT_EQ(pStorage, home.data());
    EXPECT_TRUE(home.empty());
}
