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

WorkerPool::WorkerPool() : m_iCount(CoreCount()) {}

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
    m_iCount = iWanted;
}

void WorkerPool::ForgetForkedThreads()
{
    // A forked child holds the parent's thread objects but none of its threads: they can be
    // neither joined nor detached, so their objects are let go of unfreed.
    if (m_Threads.empty() || m_iThreadsPid == ::getpid())
        return;
    new std::vector<std::thread>(std::move(m_Threads));
    m_Threads.clear();
}

void WorkerPool::StartThreads()
{
    ForgetForkedThreads();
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
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStop = true;
    }
    m_Wake.notify_all();
    for (std::thread& thread : m_Threads)
        thread.join();
    m_Threads.clear();
    m_bStop = false;
}

void WorkerPool::TakePieces(int iSlot)
{
    for (size_t i = m_iNext.fetch_add(1, std::memory_order_relaxed); i < m_iPieces;
         i = m_iNext.fetch_add(1, std::memory_order_relaxed))
        m_pfnJob(m_pJob, i, iSlot);
}

void WorkerPool::WorkerMain(int iSlot)
{
    uint64_t iSeen = 0;
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [&] { return m_bStop || m_iRun != iSeen; });
        if (m_bStop)
            return;
        iSeen = m_iRun;
        lock.unlock();
        TakePieces(iSlot);
        lock.lock();
        if (--m_iBusy == 0)
            m_Done.notify_one();
    }
}

void WorkerPool::RunErased(size_t iPieces, Erased_t pfnJob, void* pJob)
{
    StartThreads();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_pfnJob = pfnJob;
        m_pJob = pJob;
        m_iPieces = iPieces;
        m_iNext.store(0, std::memory_order_relaxed);
        m_iBusy = static_cast<int>(m_Threads.size());
        ++m_iRun;
    }
    m_Wake.notify_all();
    TakePieces(0);
    // Every worker leaves the run before the next may start: one still taking pieces would read
    // the next run's job with this run's counter.
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [&] { return m_iBusy == 0; });
    m_pfnJob = nullptr;
    m_pJob = nullptr;
}
} // namespace TorvaneBase
