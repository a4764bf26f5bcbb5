/*
 * Shares a run's numbered pieces between the calling thread and sleeping workers, which claim them
 * from one atomic counter. RunErased publishes the run under the mutex, wakes the workers and
 * joins in through the same TakePieces loop; whoever finishes the last piece signals the caller.
 * Runs must not overlap or nest here, since a second one would overwrite the published job and
 * counters.
 */
#include "framework/WorkerPool.h"

#include <algorithm>
#include <unistd.h>

namespace TorvaneBase
{
WorkerPool& WorkerPool::Instance()
{
    static WorkerPool s_instance;
    return s_instance;
}

WorkerPool::WorkerPool() : m_iCount(CoreCount()), m_pSync(std::make_unique<Sync_s>()) {}

WorkerPool::~WorkerPool()
{
    StopThreads();
}

int WorkerPool::CoreCount()
{
    const unsigned iCores = std::thread::hardware_concurrency();
    return iCores == 0 ? 1 : std::min(static_cast<int>(iCores), MAX_WORKERS);
}

void WorkerPool::SetWorkerCount(int iCount)
{
    const int iWanted = iCount <= 0 ? CoreCount() : std::min(iCount, MAX_WORKERS);
    if (iWanted == m_iCount)
        return;
    StopThreads();
    // No thread starts here; the next RunErased brings the threads to this count.
    m_iCount = iWanted;
}

void WorkerPool::ForgetForkedThreads()
{
    // A forked child holds the parent's thread objects but none of its threads: they can be
    // neither joined nor detached, so their objects are let go of unfreed, and so are the mutex
    // and conditions they slept on.
    if (m_Threads.empty() || m_iThreadsPid == ::getpid())
        return;
    // Destroying a std::thread that is still joinable ends the process, so the vector is moved to
    // the heap and never deleted.
    new std::vector<std::thread>(std::move(m_Threads));
    m_Threads.clear();
    (void)m_pSync.release();
    m_pSync = std::make_unique<Sync_s>();
}

void WorkerPool::StartThreads()
{
    ForgetForkedThreads();
    // The caller is slot 0, so a count of 4 needs 3 threads, in slots 1 to 3.
    if (static_cast<int>(m_Threads.size()) == m_iCount - 1)
        return;
    StopThreads();
    m_iThreadsPid = ::getpid();
    m_bStop = false;
    for (int iSlot = 1; iSlot < m_iCount; ++iSlot)
        m_Threads.emplace_back(&WorkerPool::WorkerMain, this, iSlot);
}

void WorkerPool::StopThreads()
{
    ForgetForkedThreads();
    if (m_Threads.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_pSync->m_Mutex);
        // Set under the mutex so that a worker between its test and its sleep cannot miss the
        // wake-up.
        m_bStop = true;
    }
    m_pSync->m_Wake.notify_all();
    for (std::thread& thread : m_Threads)
        thread.join();
    m_Threads.clear();
    m_bStop = false;
}

void WorkerPool::TakePieces(uint32_t iRun, Erased_t pfnJob, void* pJob, size_t iPieces, int iSlot)
{
    uint64_t iClaim = m_iClaim.load(std::memory_order_acquire);
    for (;;)
    {
        // The low half is the next piece: run 3 at piece 5 reads 0x0000000300000005.
        const size_t iPiece = static_cast<size_t>(iClaim & 0xFFFFFFFFu);
        if (static_cast<uint32_t>(iClaim >> 32) != iRun || iPiece >= iPieces)
            return;
        // A failed exchange reloads iClaim, so run and piece are tested again before another try.
        if (!m_iClaim.compare_exchange_weak(iClaim, iClaim + 1, std::memory_order_acq_rel))
            continue;
        pfnJob(pJob, iPiece, iSlot);
        if (m_iFinished.fetch_add(1, std::memory_order_acq_rel) + 1 == iPieces)
        {
            // Under the mutex, so the caller cannot miss it between its test and its wait.
            std::lock_guard<std::mutex> lock(m_pSync->m_Mutex);
            m_pSync->m_Done.notify_one();
        }
        iClaim = m_iClaim.load(std::memory_order_acquire);
    }
}

void WorkerPool::WorkerMain(int iSlot)
{
    uint32_t iSeen = 0;
    std::unique_lock<std::mutex> lock(m_pSync->m_Mutex);
    for (;;)
    {
        m_pSync->m_Wake.wait(lock, [&] { return m_bStop || m_iRun != iSeen; });
        if (m_bStop)
            return;
        iSeen = m_iRun;
        // Copied while locked, because the next run may replace the fields once the lock is
        // released.
        const Erased_t pfnJob = m_pfnJob;
        void* const pJob = m_pJob;
        const size_t iPieces = m_iPieces;
        lock.unlock();
        TakePieces(iSeen, pfnJob, pJob, iPieces, iSlot);
        lock.lock();
    }
}

void WorkerPool::RunErased(size_t iPieces, Erased_t pfnJob, void* pJob)
{
    StartThreads();
    uint32_t iRun = 0;
    {
        std::lock_guard<std::mutex> lock(m_pSync->m_Mutex);
        iRun = ++m_iRun;
        m_pfnJob = pfnJob;
        m_pJob = pJob;
        m_iPieces = iPieces;
        m_iFinished.store(0, std::memory_order_relaxed);
        m_iClaim.store(static_cast<uint64_t>(iRun) << 32, std::memory_order_release);
    }
    m_pSync->m_Wake.notify_all();
    TakePieces(iRun, pfnJob, pJob, iPieces, 0);
    std::unique_lock<std::mutex> lock(m_pSync->m_Mutex);
    // The job lives in the caller's frame, so returning before the last piece finishes would leave
    // workers with a dangling pointer.
    m_pSync->m_Done.wait(lock, [&] { return m_iFinished.load(std::memory_order_acquire) == iPieces; });
}
} // namespace TorvaneBase
