#pragma once
// The online client's background thread: transfers that must not stall the frame loop run here,
// one after another in the order they were scheduled, and everything they produce for the game
// (log lines, reply handling, script calls) is posted back and carried out on the main thread by
// RunCompletions, in the order it was posted. The worker never touches the scripts, the log or
// the client's fields itself.
//
// Each task carries a name ("the score upload"), so that a task that never ran can be reported
// by it; a running task's transfer asks IsAborting and ends early when Abort says so.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    void Schedule(std::string sWhat, std::function<void()> fnTask);
    // From the worker: fnWork runs on the main thread at the next RunCompletions.
    void PostToMain(std::function<void()> fnWork);
    // Main thread: carries out what the worker posted so far; returns how many ran.
    size_t RunCompletions();
    // Tasks scheduled and not finished, plus completions waiting.
    bool IsIdle();
    // Lets the running task end (its transfer is bounded by its time-outs), drops tasks not yet
    // started and joins the thread. Completions still waiting are dropped too.
    void Stop();
    // Ends the work at once: the running task is asked to end its transfer (IsAborting), tasks
    // not yet started are dropped and the thread is joined. Completions stay, for RunCompletions.
    // Returns the names of the dropped tasks, in the order they were scheduled.
    std::vector<std::string> Abort();
    // For a running task's transfer: true while Abort waits for it.
    bool IsAborting() const { return m_bAborting; }

private:
    void Run();

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    struct Task_s
    {
        std::string m_sWhat;
        std::function<void()> m_fnRun;
    };
    // Joins the thread; the tasks not started are handed back.
    std::deque<Task_s> Join();

    std::deque<Task_s> m_Tasks;
    std::deque<std::function<void()>> m_Completions;
    std::thread m_Thread;
    bool m_bStopping = false;
    bool m_bBusy = false;
    std::atomic<bool> m_bAborting{false};
};
} // namespace TorvaneBase
