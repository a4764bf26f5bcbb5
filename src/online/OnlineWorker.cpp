#include "online/OnlineWorker.h"

namespace TorvaneBase
{
OnlineWorker::~OnlineWorker()
{
    Stop();
}

void OnlineWorker::Schedule(std::function<void()> fnTask)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tasks.push_back(std::move(fnTask));
    if (!m_Thread.joinable())
    {
        m_bStopping = false;
        m_Thread = std::thread([this] { Run(); });
    }
    m_Wake.notify_one();
}

void OnlineWorker::PostToMain(std::function<void()> fnWork)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Completions.push_back(std::move(fnWork));
}

size_t OnlineWorker::RunCompletions()
{
    // Asked on every frame and seldom holding anything: an empty queue is seen under the lock
    // before one is made to take the work (making a deque allocates).
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Completions.empty())
        return 0;
    std::deque<std::function<void()>> ready;
    ready.swap(m_Completions);
    lock.unlock();
    for (auto& fnWork : ready)
        fnWork();
    return ready.size();
}

bool OnlineWorker::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Tasks.empty() && !m_bBusy && m_Completions.empty();
}

void OnlineWorker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
        m_Tasks.clear();
        m_Wake.notify_one();
    }
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Completions.clear();
    m_bStopping = false;
}

void OnlineWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_bStopping || !m_Tasks.empty(); });
        if (m_bStopping)
            return;
        std::function<void()> fnTask = std::move(m_Tasks.front());
        m_Tasks.pop_front();
        m_bBusy = true;
        lock.unlock();
        fnTask();
        lock.lock();
        m_bBusy = false;
    }
}
} // namespace TorvaneBase
