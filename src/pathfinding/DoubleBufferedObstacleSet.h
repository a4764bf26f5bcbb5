#pragma once
// The obstacles of one path-finding agent, kept so that queries stay fast while obstacles come
// and go on any tick.
//
// The library answers quickly only for sets prepared for the agent shape, and preparing a large
// set is slow. So there are two prepared sets: the front set, which queries use, and the back
// set, which a worker thread prepares during an update; the exchange makes the back set the
// front. Obstacles added meanwhile wait in small unprepared sets that queries also see (the
// pending-add set, and the interim set for those taken into the running update), so a new
// obstacle blocks at once; a removal waits in the pending-removal set and leaves the front set
// at the exchange that ends the following update.
//
// Contexts: A (every query) holds the front, pending-add and, during an update, interim sets;
// B holds the same plus the flagged set of obstacles added with the separate flag, which
// therefore never block a query of A.
//
// Threads: the worker touches only the back set (which is in no context while it works), the
// preparation time and the busy flag. Everything else is the main thread's. The main lock is
// re-entrant and counted (queries nest cheaply); the busy lock guards the busy flag alone and
// is always taken after the main lock, for one read or write. The worker's result is the same
// whichever thread prepares, and when the exchange happens is decided by the ticks alone (the
// path finder's schedule), so thread timing never reaches the game.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Navigation
{
class CollisionContext;
class Mesh;
class Obstacle;
class ObstacleSet;
class Shape;
} // namespace Navigation

namespace TorvaneBase
{
class PathingRenderCallback;

class DoubleBufferedObstacleSet
{
public:
    // How often thread creation is tried in a row before an update gives up.
    static constexpr int THREAD_CREATION_ATTEMPTS = 1000;

    // pOptions: key/value list for the library's obstacle sets (null-terminated).
    DoubleBufferedObstacleSet(Navigation::Mesh* pMesh, const Navigation::Shape* pShape,
                              const char* const* pOptions);
    // Waits for a running worker before anything is freed.
    ~DoubleBufferedObstacleSet();
    DoubleBufferedObstacleSet(const DoubleBufferedObstacleSet&) = delete;
    DoubleBufferedObstacleSet& operator=(const DoubleBufferedObstacleSet&) = delete;

    // Counted entry and exit of the main lock (main thread only).
    void Lock();
    void Unlock();
    // Direct, re-entrant entry and exit.
    void EnterMainLock() { m_MainLock.lock(); }
    void LeaveMainLock() { m_MainLock.unlock(); }

    // Takes the pending changes into an update and starts the worker that prepares the back set.
    // False (after the warning, nothing changed) when no thread could be created.
    bool StartUpdate();
    // The same update with the preparation done here, on the calling thread, before it returns.
    void RunUpdateHere();
    bool IsBusy() const;
    // Sleeps 1 ms between looks until the worker has finished.
    void WaitUntilIdle() const;
    // The exchange; only once the worker has finished (busy false).
    void Swap();

    // The sets of a saved game, rebuilt from obstacles the set already owns (all in the
    // all-obstacles set), each list in its saved order: what a query then sees, and what the
    // next exchange brings, is what the saved game had. With bUpdating the update is running:
    // the interim set joins the contexts and a worker prepares the back set (here, when no
    // thread can be made). Only while idle.
    struct Contents_s
    {
        std::vector<Navigation::Obstacle*> m_Front, m_Back, m_PendingAdd, m_Interim, m_PendingRemoval,
            m_RemovalList, m_Flagged;
        bool m_bUpdating = false;
        // The all-obstacles set: Restore takes its order and must be given every obstacle.
        std::vector<Navigation::Obstacle*> m_All;
    };
    void Restore(const Contents_s& contents);
    // The same lists of the set as it stands. Obstacles destroyed while the worker held them
    // are left out: no query sees them and the exchange ends them.
    Contents_s GetContents() const;

    // Destroys an obstacle now. One that the running worker is preparing stops blocking at once
    // and is destroyed at the exchange, once the worker has let go of it.
    void DestroyObstacle(Navigation::Obstacle* pObstacle);
    // Whether the obstacle is taken out by the running update (destroyed at its exchange).
    bool IsBeingRemoved(const Navigation::Obstacle* pObstacle) const;

    Navigation::CollisionContext* GetContextA() const { return m_pContextA.get(); }
    Navigation::CollisionContext* GetContextB() const { return m_pContextB.get(); }
    Navigation::ObstacleSet* GetFrontSet() const { return m_pFront.get(); }
    Navigation::ObstacleSet* GetBackSet() const { return m_pBack.get(); }
    Navigation::ObstacleSet* GetInterimSet() const { return m_pInterim.get(); }
    Navigation::ObstacleSet* GetPendingAddSet() const { return m_pPendingAdd.get(); }
    Navigation::ObstacleSet* GetPendingRemovalSet() const { return m_pPendingRemoval.get(); }
    Navigation::ObstacleSet* GetAllObstaclesSet() const { return m_pAll.get(); }
    Navigation::ObstacleSet* GetFlaggedSet() const { return m_pFlagged.get(); }
    double GetPreparationTime() const;
    double GetExchangeTime() const { return m_fExchangeTime; }
    int GetLockCount() const { return m_iLockCount; }

    // Test hooks (null: none). The creation hook answers whether one thread creation succeeds;
    // the worker hook runs on the worker before it prepares (to make it slow).
    using CreationHook = bool (*)();
    using WorkerHook = void (*)();
    static void SetThreadCreationHook(CreationHook pfnHook);
    static void SetWorkerHook(WorkerHook pfnHook);

private:
    void BeginUpdate();
    void Prepare();
    void RunUpdate(std::shared_future<void> resume);
    void JoinWorker();
    // Creates the worker, runs pfnBegin, then lets the worker prepare; false (after the
    // warning, nothing begun) when no thread could be created.
    bool StartWorker(void (DoubleBufferedObstacleSet::*pfnBegin)());
    // The busy flag of an update whose sets Restore has laid out already.
    void BeginRestoredUpdate();

    Navigation::Mesh* m_pMesh;
    const Navigation::Shape* m_pShape;
    std::unique_ptr<Navigation::CollisionContext> m_pContextA;
    std::unique_ptr<Navigation::CollisionContext> m_pContextB;
    std::unique_ptr<Navigation::ObstacleSet> m_pFront;
    std::unique_ptr<Navigation::ObstacleSet> m_pBack;
    std::unique_ptr<Navigation::ObstacleSet> m_pInterim;
    std::vector<Navigation::Obstacle*> m_RemovalList;
    // Obstacles destroyed while the worker held them in the back set: destroyed at the exchange.
    std::vector<Navigation::Obstacle*> m_DestroyAtExchange;
    std::unique_ptr<Navigation::ObstacleSet> m_pPendingAdd;
    std::unique_ptr<Navigation::ObstacleSet> m_pPendingRemoval;
    std::unique_ptr<Navigation::ObstacleSet> m_pAll;
    std::unique_ptr<Navigation::ObstacleSet> m_pFlagged;
    int32_t m_iLockCount = 0;
    std::recursive_mutex m_MainLock;
    bool m_bBusy = false;
    mutable std::mutex m_BusyLock;
    double m_fPreparationTime = 0.0; // written by the worker under the busy lock
    double m_fExchangeTime = 0.0;
    std::thread m_Worker;
};

// Debug drawing of one set: every obstacle's outline in the colour, alpha 255.
void DrawObstacleSet(const Navigation::ObstacleSet* pSet, int iRed, int iGreen, int iBlue,
                     PathingRenderCallback& callback);
} // namespace TorvaneBase
