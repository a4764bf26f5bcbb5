/*
 * Runs queued tasks one at a time, in order, on a single background thread, and holds the work
 * they post until the main thread calls RunCompletions. One mutex guards both queues and the busy
 * and stopping flags, and it is released while a task or a completion runs.
 */
#include "online/OnlineWorker.h"

namespace TorvaneBase
{
OnlineWorker::~OnlineWorker()
{
    Stop();
}

void OnlineWorker::Schedule(std::string sWhat, std::function<void()> fnTask)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tasks.push_back(Task_s{std::move(sWhat), std::move(fnTask)});
    // True for the first task and again after a Join, so a stopped worker restarts on the next
    // Schedule.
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
    // Completions run unlocked because they may post or schedule more, which would deadlock on
    // this mutex; what they post waits for the next call.
    lock.unlock();
    for (auto& fnWork : ready)
        fnWork();
    return ready.size();
}

bool OnlineWorker::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // m_bBusy covers a task already taken off the queue but not yet finished.
    return m_Tasks.empty() && !m_bBusy && m_Completions.empty();
}

std::deque<OnlineWorker::Task_s> OnlineWorker::Join()
{
    std::deque<Task_s> dropped;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bStopping = true;
        dropped.swap(m_Tasks);
        m_Wake.notify_one();
    }
    // Joined without the lock, which Run needs in order to finish its current task and see
    // m_bStopping.
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStopping = false;
    return dropped;
}

void OnlineWorker::Stop()
{
    Join();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Completions.clear();
}

std::vector<std::string> OnlineWorker::Abort()
{
    // Set before Join so that the running task can notice it and end early.
    m_bAborting = true;
    std::vector<std::string> names;
    for (Task_s& task : Join())
        names.push_back(std::move(task.m_sWhat));
    m_bAborting = false;
    return names;
}

void OnlineWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait(lock, [this] { return m_bStopping || !m_Tasks.empty(); });
        if (m_bStopping)
            return;
        std::function<void()> fnTask = std::move(m_Tasks.front().m_fnRun);
        m_Tasks.pop_front();
        m_bBusy = true;
        lock.unlock();
        fnTask();
        lock.lock();
        m_bBusy = false;
    }
}
} // namespace TorvaneBase
