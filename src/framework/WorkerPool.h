#pragma once
// The threads that share a tick's heavy reading with the simulation thread. The model: the
// simulation thread stays the only writer of game state. When it reaches work that only reads
// (a tick's due scans gathering their candidates), it hands the pieces out through Run, works on
// them itself alongside the workers, and goes on only when every piece is done; each piece writes
// its own result slot, and the simulation thread then applies the results in the order the game
// has always used. So no result depends on how many threads there are or which took which piece:
// one worker is the single-threaded tick, and a game played with any count hashes the same.
//
// The workers are made at the first Run that needs them and sleep between runs, so a game that
// never hands out work (or sets one worker) never starts a thread. A forked child starts its own.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace TorvaneBase
{
class WorkerPool
{
public:
    // Beyond this a count is cut back: more threads than this buy nothing on the machines
    // the game runs on, and each holds a stack.
    static constexpr int MAX_WORKERS = 64;

    static WorkerPool& Instance();

    // The threads that take pieces, the simulation thread included: 1 runs everything on it,
    // 0 or less means one per core. Not while a Run is under way.
    void SetWorkerCount(int iCount);
    int GetWorkerCount() const { return m_iCount; }
    // One per core, as the operating system counts them (1 when it cannot tell).
    static int CoreCount();

    // Calls job(iPiece, iSlot) for every piece below iPieces and returns when all are done.
    // iSlot (below GetWorkerCount(); 0 is the calling thread) names the thread running the piece,
    // so a job can keep scratch per thread. A piece must write nothing another piece reads.
    template <class Job> void Run(size_t iPieces, Job&& job)
    {
        if (iPieces == 0)
            return;
        // A run's pieces are claimed by a 32-bit count.
        if (m_iCount <= 1 || iPieces == 1 || iPieces > UINT32_MAX)
        {
            for (size_t i = 0; i < iPieces; ++i)
                job(i, 0);
            return;
        }
        RunErased(iPieces, [](void* pJob, size_t iPiece, int iSlot) { (*static_cast<Job*>(pJob))(iPiece, iSlot); },
                  &job);
    }

    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    using Erased_t = void (*)(void*, size_t, int);

    WorkerPool();
    void RunErased(size_t iPieces, Erased_t pfnJob, void* pJob);
    // Starts the threads the count asks for (again in a forked child, which has none).
    void StartThreads();
    void StopThreads();
    void ForgetForkedThreads();
    void WorkerMain(int iSlot);
    // Takes pieces of the run until none is left or the run is over.
    void TakePieces(uint32_t iRun, Erased_t pfnJob, void* pJob, size_t iPieces, int iSlot);

    int m_iCount = 1;
    std::vector<std::thread> m_Threads;
    pid_t m_iThreadsPid = 0;

    // Held apart so that a forked child can take new ones: the parent's copies may hold waiters
    // (its sleeping workers) or a lock that no thread of the child will ever give back, and a
    // broadcast on such a condition waits for them for ever.
    struct Sync_s
    {
        std::mutex m_Mutex;
        std::condition_variable m_Wake;
        std::condition_variable m_Done;
    };
    std::unique_ptr<Sync_s> m_pSync;
    bool m_bStop = false;

    // The current run, set under the mutex: its number, job and piece count. A worker copies
    // them when it wakes and then claims pieces from m_iClaim, whose high half is the run's
    // number: a worker that woke late, after its run ended and the next began, claims nothing
    // (the caller never waits for a worker that has not started, so a loaded machine's slow
    // wake-up costs no more than the pieces the caller then takes itself).
    uint32_t m_iRun = 0;
    Erased_t m_pfnJob = nullptr;
    void* m_pJob = nullptr;
    size_t m_iPieces = 0;
    std::atomic<uint64_t> m_iClaim{0};
    // Pieces finished in the current run.
    std::atomic<size_t> m_iFinished{0};
};
} // namespace TorvaneBase
