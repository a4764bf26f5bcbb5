/*
 * Checks a seeded 15-bit random generator against fixed values, and named mutexes by the
 * last-error code each creation leaves. The mutex test walks one name through four handles, so its
 * steps depend on their order.
 */
#include "os/CRuntime.h"
#include "os/WinApi.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CRuntimeTest, FifteenBitGeneratorSequence)
{
    OS::SRand(1);
    EXPECT_EQ(41, OS::Rand());
    EXPECT_EQ(18467, OS::Rand());
    EXPECT_EQ(6334, OS::Rand());
    OS::SRand(1);
    EXPECT_EQ(41, OS::Rand());

    // Every value lies in [0, 32767], so rand() / 32767 stays in [0, 1].
    OS::SRand(12345);
    for (int i = 0; i < 100000; ++i)
    {
        const int v = OS::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, OS::RAND_MAXIMUM);
    }
}

TEST(CRuntimeTest, EachThreadStartsAsIfSeededWithOne)
{
    int first = -1;
    // The new thread never calls SRand, so its own generator must give 41, as after SRand(1).
    // Joining first makes the read of first defined.
    std::thread([&] { first = OS::Rand(); }).join();
    EXPECT_EQ(41, first);
}

TEST(WinApiTest, NamedMutexExistsWhileAnyHolderRemains)
{
    const char* name = "Global\\{test-mutex}";
    HANDLE first = CreateMutexA(nullptr, 0, name);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    HANDLE second = CreateMutexA(nullptr, 0, name);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(first);
    // The second holder keeps it in existence.
    HANDLE third = CreateMutexA(nullptr, 0, name);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(second);
    CloseHandle(third);
    // With second and third closed no holder is left, so the name is created afresh.
    HANDLE fourth = CreateMutexA(nullptr, 0, name);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(fourth);
}
