#pragma once
// The online client's background thread: transfers that must not stall the frame loop run here,
// one after another in the order they were scheduled, and everything they produce for the game
// (log lines, reply handling, script calls) is posted back and carried out on the main thread by
// RunCompletions, in the order it was posted. The worker never touches the scripts, the log or
// the client's fields itself.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace TorvaneBase
{
class OnlineWorker
{
public:
    OnlineWorker() = default;
    ~OnlineWorker();
    OnlineWorker(const OnlineWorker&) = delete;
    OnlineWorker& operator=(const OnlineWorker&) = delete;

    // Runs the task on the worker thread (started on first use).
    void Schedule(std::function<void()> fnTask);
    // From the worker: fnWork runs on the main thread at the next RunCompletions.
    void PostToMain(std::function<void()> fnWork);
    // Main thread: carries out what the worker posted so far; returns how many ran.
    size_t RunCompletions();
    // Tasks scheduled and not finished, plus completions waiting.
    bool IsIdle();
    // Lets the running task end (its transfer is bounded by its time-outs), drops tasks not yet
    // started and joins the thread. Completions still waiting are dropped too.
    void Stop();

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;
    std::deque<std::function<void()>> m_Completions;
    std::thread m_Thread;
    bool m_bStopping = false;
    bool m_bBusy = false;
};
} // namespace TorvaneBase
