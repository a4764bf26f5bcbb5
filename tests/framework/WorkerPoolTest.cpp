#include "framework/WorkerPool.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

using TorvaneBase::WorkerPool;

namespace
{
struct PoolCount
{
    ~PoolCount() { WorkerPool::Instance().SetWorkerCount(0); }
};
} // namespace

// Every piece runs once, on a slot below the count; with one worker all on the caller. Runs one
// after another reuse the threads, and a count set again takes effect at the next run.
TEST(WorkerPoolTest, EveryPieceRunsOnceOnASlotBelowTheCount)
{
    PoolCount restore;
    WorkerPool& pool = WorkerPool::Instance();
    for (int iWorkers : {1, 2, 3, 8})
        for (size_t iPieces : {size_t(0), size_t(1), size_t(2), size_t(257)})
        {
            pool.SetWorkerCount(iWorkers);
            std::vector<std::atomic<int>> runs(iPieces);
            std::vector<int> slots(iPieces, -1);
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<bool> bOtherThread{false};
            pool.Run(iPieces,
                     [&](size_t i, int iSlot)
                     {
                         runs[i].fetch_add(1);
                         slots[i] = iSlot;
                         if (std::this_thread::get_id() != caller)
                             bOtherThread = true;
                     });
            for (size_t i = 0; i < iPieces; ++i)
            {
                EXPECT_EQ(1, runs[i].load()) << iWorkers << " workers, piece " << i;
                EXPECT_GE(slots[i], 0);
                EXPECT_LT(slots[i], iWorkers);
            }
            if (iWorkers == 1)
            {
                EXPECT_FALSE(bOtherThread.load());
            }
        }
}

// The count asked for, within 1 and the most; 0 or less, one per core.
// The workers do take pieces: while the caller's piece waits for another slot's, a worker runs
// it (a pool that started no thread would leave the caller waiting alone, every result still right).
TEST(WorkerPoolTest, TheWorkersTakePiecesWhileTheCallerIsBusy)
{
    PoolCount restore;
    WorkerPool& pool = WorkerPool::Instance();
    for (int iCount : {2, 3})
    {
        pool.SetWorkerCount(iCount);
        for (int iRun = 0; iRun < 3; ++iRun)
        {
            std::atomic<bool> bWorkerRan{false};
            bool bSeen = true;
            pool.Run(2,
                     [&](size_t, int iSlot)
                     {
                         if (iSlot != 0)
                             bWorkerRan = true;
                         else
                             bSeen = TestSupport::WaitUntil([&] { return bWorkerRan.load(); },
                                                            std::chrono::milliseconds(60000));
                     });
            ASSERT_TRUE(bSeen) << iCount << " workers, run " << iRun;
        }
    }
}

TEST(WorkerPoolTest, TheCountIsKeptWithinOneAndTheMost)
{
    PoolCount restore;
    WorkerPool& pool = WorkerPool::Instance();
    const struct
    {
        int m_iAsked, m_iGot;
    } CASES[] = {{1, 1}, {2, 2}, {WorkerPool::MAX_WORKERS, WorkerPool::MAX_WORKERS},
                 {WorkerPool::MAX_WORKERS + 1, WorkerPool::MAX_WORKERS}, {0, WorkerPool::CoreCount()},
                 {-1, WorkerPool::CoreCount()}};
    for (const auto& c : CASES)
    {
        pool.SetWorkerCount(c.m_iAsked);
        EXPECT_EQ(c.m_iGot, pool.GetWorkerCount()) << c.m_iAsked;
    }
    EXPECT_GE(WorkerPool::CoreCount(), 1);
    EXPECT_LE(WorkerPool::CoreCount(), WorkerPool::MAX_WORKERS);
}

// A child forked while the parent's workers sleep runs its own: the child's runs do not wait on
// the parent's sleeping workers, which the mutex and conditions it inherited still count (their
// wake-up never comes). Whether an inherited condition hangs depends on where the parent's
// workers were in their wait, so several children are forked.
TEST(WorkerPoolTest, AForkedChildRunsWithThreadsOfItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops a child forked from a threaded process as it starts a thread";
#endif
    PoolCount restore;
    WorkerPool& pool = WorkerPool::Instance();
    for (int iChild = 0; iChild < 8; ++iChild)
    {
        pool.SetWorkerCount(8);
        std::atomic<int> iRan{0};
        for (int iRun = 0; iRun < 20; ++iRun)
            pool.Run(64, [&](size_t, int) { iRan.fetch_add(1); });
        ASSERT_EQ(20 * 64, iRan.load());
        const pid_t child = ::fork();
        if (child == 0)
        {
            pool.SetWorkerCount(3);
            std::atomic<int> iChildRan{0};
            for (int iRun = 0; iRun < 2000; ++iRun)
                pool.Run(64, [&](size_t, int) { iChildRan.fetch_add(1); });
            ::_exit(iChildRan.load() == 2000 * 64 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int iStatus = 0;
        const bool bEnded = TestSupport::WaitUntil([&] { return ::waitpid(child, &iStatus, WNOHANG) == child; },
                                                   std::chrono::milliseconds(60000));
        if (!bEnded)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &iStatus, 0);
        }
        ASSERT_TRUE(bEnded) << "child " << iChild << " hung";
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iChild;
    }
}
