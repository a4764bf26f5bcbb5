#include "pathfinding/DoubleBufferedObstacleSet.h"

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Shape.h"
#include "pathfinding/PathingRenderCallback.h"
#include "vision/VisError.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>

namespace TorvaneBase
{
namespace
{
std::atomic<DoubleBufferedObstacleSet::CreationHook> s_pfnCreationHook{nullptr};
std::atomic<DoubleBufferedObstacleSet::WorkerHook> s_pfnWorkerHook{nullptr};

// The caller's options followed by extra pairs, as one null-terminated list.
std::vector<const char*> WithOptions(const char* const* pOptions, std::initializer_list<const char*> extra)
{
    std::vector<const char*> list;
    for (const char* const* p = pOptions; p && p[0]; p += 2)
    {
        list.push_back(p[0]);
        list.push_back(p[1]);
    }
    list.insert(list.end(), extra.begin(), extra.end());
    list.push_back(nullptr);
    return list;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return double(ms.count()) / 1000.0;
}
} // namespace

void DoubleBufferedObstacleSet::SetThreadCreationHook(CreationHook pfnHook)
{
    s_pfnCreationHook = pfnHook;
}

void DoubleBufferedObstacleSet::SetWorkerHook(WorkerHook pfnHook)
{
    s_pfnWorkerHook = pfnHook;
}

DoubleBufferedObstacleSet::DoubleBufferedObstacleSet(Navigation::Mesh* pMesh, const Navigation::Shape* pShape,
                                                     const char* const* pOptions)
    : m_pMesh(pMesh), m_pShape(pShape)
{
    const std::vector<const char*> plain = WithOptions(pOptions, {});
    const std::vector<const char*> interim = WithOptions(pOptions, {"warnOnImplicitStateChanges", "true"});
    // The worker may spread the preparation over a few threads: the prepared set is the same for
    // any count, and a large set then fits well inside the update interval.
    const unsigned iCores = std::thread::hardware_concurrency();
    const std::string sThreads = std::to_string(std::clamp(iCores / 2, 1u, 4u));
    const std::vector<const char*> prepared =
        WithOptions(pOptions, {"warnOnImplicitStateChanges", "true", "markForPreprocessing", "true",
                               "preparationThreads", sThreads.c_str()});
    m_pAll = pMesh->NewObstacleSet(plain.data());
    m_pPendingAdd = pMesh->NewObstacleSet(plain.data());
    m_pPendingRemoval = pMesh->NewObstacleSet(plain.data());
    m_pInterim = pMesh->NewObstacleSet(interim.data());
    m_pFront = pMesh->NewObstacleSet(prepared.data());
    m_pBack = pMesh->NewObstacleSet(prepared.data());

    m_pContextA = pMesh->NewContext();
    m_pContextB = pMesh->NewContext();
    m_pContextA->AddSet(m_pFront.get());
    m_pContextA->AddSet(m_pPendingAdd.get());
    m_pContextB->AddSet(m_pFront.get());
    m_pContextB->AddSet(m_pPendingAdd.get());
    m_pFlagged = pMesh->NewObstacleSet();
    m_pContextB->AddSet(m_pFlagged.get());

    // Obstacles stored with the mesh are part of the ground: prepared from the start, never pending.
    for (int i = 0; i < pMesh->GetStoredObstacleCount(); ++i)
        if (Navigation::Obstacle* pObstacle = pMesh->GetStoredObstacle(i))
        {
            m_pAll->Add(pObstacle);
            m_pFront->Add(pObstacle);
            m_pBack->Add(pObstacle);
        }
    m_pFront->PreparePathfinding(*pShape);
    m_pContextA->Prepare(*pShape);
}

DoubleBufferedObstacleSet::~DoubleBufferedObstacleSet()
{
    WaitUntilIdle();
    JoinWorker();
    // Destroyed in the set's order. Every obstacle is in the all-obstacles set; the other sets
    // go right after, so each only has its slots emptied as the obstacles go, in the same one
    // pass over them (destroyed first, each set visited every member it held).
    Navigation::ObstacleSet* const going[] = {m_pFront.get(),      m_pBack.get(),           m_pInterim.get(),
                                              m_pPendingAdd.get(), m_pPendingRemoval.get(), m_pFlagged.get()};
    m_pAll->DestroyMembers(going);
    m_pFront.reset();
    m_pBack.reset();
    m_pInterim.reset();
    m_pPendingAdd.reset();
    m_pPendingRemoval.reset();
    m_pContextA.reset();
    m_pContextB.reset();
    m_pFlagged.reset();
    // Obstacles held for destruction at an exchange that will not come are in the set above.
    m_RemovalList.clear();
    m_DestroyAtExchange.clear();
}

void DoubleBufferedObstacleSet::Lock()
{
    if (++m_iLockCount == 1)
        m_MainLock.lock();
}

void DoubleBufferedObstacleSet::Unlock()
{
    if (--m_iLockCount == 0)
        m_MainLock.unlock();
}

bool DoubleBufferedObstacleSet::IsBusy() const
{
    std::lock_guard<std::mutex> lock(m_BusyLock);
    return m_bBusy;
}

double DoubleBufferedObstacleSet::GetPreparationTime() const
{
    std::lock_guard<std::mutex> lock(m_BusyLock);
    return m_fPreparationTime;
}

void DoubleBufferedObstacleSet::WaitUntilIdle() const
{
    while (IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void DoubleBufferedObstacleSet::JoinWorker()
{
    if (m_Worker.joinable())
        m_Worker.join();
}

void DoubleBufferedObstacleSet::BeginUpdate()
{
    {
        std::lock_guard<std::mutex> lock(m_BusyLock);
        m_bBusy = true;
    }
    for (int i = 0; i < m_pPendingAdd->Size(); ++i)
    {
        Navigation::Obstacle* pObstacle = m_pPendingAdd->Get(i);
        m_pInterim->Add(pObstacle);
        m_pBack->Add(pObstacle);
    }
    m_pPendingAdd->Clear();
    for (int i = 0; i < m_pPendingRemoval->Size(); ++i)
    {
        Navigation::Obstacle* pObstacle = m_pPendingRemoval->Get(i);
        m_pBack->Remove(pObstacle);
        m_RemovalList.push_back(pObstacle);
    }
    m_pPendingRemoval->Clear();
    // The worker reads the back set in place: a save reading it meanwhile must find nothing
    // left to tidy.
    m_pBack->Compact();
    m_pContextA->AddSet(m_pInterim.get());
    m_pContextB->AddSet(m_pInterim.get());
}

void DoubleBufferedObstacleSet::Prepare()
{
    const auto start = std::chrono::steady_clock::now();
    m_pBack->PrepareCollision(*m_pShape);
    m_pBack->PreparePathfinding(*m_pShape);
    const double fSeconds = SecondsSince(start);
    std::lock_guard<std::mutex> lock(m_BusyLock);
    m_fPreparationTime = fSeconds;
    m_bBusy = false;
}

void DoubleBufferedObstacleSet::RunUpdate(std::shared_future<void> resume)
{
    resume.wait();
    if (WorkerHook pfnHook = s_pfnWorkerHook.load())
        pfnHook();
    Prepare();
}

bool DoubleBufferedObstacleSet::StartUpdate()
{
    return StartWorker(&DoubleBufferedObstacleSet::BeginUpdate);
}

bool DoubleBufferedObstacleSet::StartWorker(void (DoubleBufferedObstacleSet::*pfnBegin)())
{
    JoinWorker(); // the last worker has finished (its exchange came); let its thread go
    std::promise<void> resume;
    std::shared_future<void> resumed = resume.get_future().share();
    bool bCreated = false;
    for (int i = 0; i < THREAD_CREATION_ATTEMPTS && !bCreated; ++i)
    {
        CreationHook pfnHook = s_pfnCreationHook.load();
        if (pfnHook && !pfnHook())
            continue;
        try
        {
            // Created waiting, so the sets below are handed over before it may touch them.
            m_Worker = std::thread(&DoubleBufferedObstacleSet::RunUpdate, this, resumed);
            bCreated = true;
        }
        catch (const std::system_error&)
        {
        }
    }
    if (!bCreated)
    {
        Vision::Error.Warning(
            "DoubleBufferedObstacleSet::StartUpdate : Timed out while trying to CreateThread");
        return false;
    }
    (this->*pfnBegin)();
    resume.set_value();
    return true;
}

namespace
{
std::vector<Navigation::Obstacle*> Members(const Navigation::ObstacleSet& set)
{
    std::vector<Navigation::Obstacle*> members;
    for (int i = 0; i < set.Size(); ++i)
        members.push_back(set.Get(i));
    return members;
}

void Refill(Navigation::ObstacleSet& set, const std::vector<Navigation::Obstacle*>& members)
{
    set.Clear();
    for (Navigation::Obstacle* pObstacle : members)
        set.Add(pObstacle);
}
} // namespace

DoubleBufferedObstacleSet::Contents_s DoubleBufferedObstacleSet::GetContents() const
{
    Contents_s contents;
    contents.m_Front = Members(*m_pFront);
    contents.m_Back = Members(*m_pBack);
    contents.m_PendingAdd = Members(*m_pPendingAdd);
    contents.m_Interim = Members(*m_pInterim);
    contents.m_PendingRemoval = Members(*m_pPendingRemoval);
    contents.m_RemovalList = m_RemovalList;
    contents.m_Flagged = Members(*m_pFlagged);
    contents.m_All = Members(*m_pAll);
    contents.m_bUpdating = IsBusy() || !m_pInterim->Empty() || !m_RemovalList.empty();
    for (std::vector<Navigation::Obstacle*>* pList : {&contents.m_Back, &contents.m_All})
        std::erase_if(*pList,
                      [this](const Navigation::Obstacle* p)
                      {
                          return std::find(m_DestroyAtExchange.begin(), m_DestroyAtExchange.end(), p) !=
                                 m_DestroyAtExchange.end();
                      });
    return contents;
}

void DoubleBufferedObstacleSet::Restore(const Contents_s& contents)
{
    WaitUntilIdle();
    EnterMainLock();
    // Out of the contexts while they change: the interim set is in them only during an update.
    for (Navigation::CollisionContext* pContext : {m_pContextA.get(), m_pContextB.get()})
        pContext->RemoveSet(m_pInterim.get());
    Refill(*m_pAll, contents.m_All);
    Refill(*m_pFront, contents.m_Front);
    Refill(*m_pBack, contents.m_Back);
    Refill(*m_pPendingAdd, contents.m_PendingAdd);
    Refill(*m_pInterim, contents.m_Interim);
    Refill(*m_pPendingRemoval, contents.m_PendingRemoval);
    Refill(*m_pFlagged, contents.m_Flagged);
    m_RemovalList = contents.m_RemovalList;
    m_pFront->PreparePathfinding(*m_pShape);
    m_pContextA->Prepare(*m_pShape);
    if (contents.m_bUpdating)
    {
        m_pContextA->AddSet(m_pInterim.get());
        m_pContextB->AddSet(m_pInterim.get());
        if (!StartWorker(&DoubleBufferedObstacleSet::BeginRestoredUpdate))
        {
            BeginRestoredUpdate();
            Prepare();
        }
    }
    LeaveMainLock();
}

void DoubleBufferedObstacleSet::BeginRestoredUpdate()
{
    std::lock_guard<std::mutex> lock(m_BusyLock);
    m_bBusy = true;
}

void DoubleBufferedObstacleSet::RunUpdateHere()
{
    BeginUpdate();
    Prepare();
}

void DoubleBufferedObstacleSet::Swap()
{
    const auto start = std::chrono::steady_clock::now();
    // The finished worker's thread is let go at the next start (or destruction), not here:
    // a loaded machine may not have run its last instructions yet.
    EnterMainLock();
    for (Navigation::Obstacle* pObstacle : m_RemovalList)
    {
        m_pFront->Remove(pObstacle);
        pObstacle->Destroy();
    }
    m_RemovalList.clear();
    // Destroyed while the worker held them: out of the freshly prepared set before it becomes
    // the front (which then prepares again on its first query).
    for (Navigation::Obstacle* pObstacle : m_DestroyAtExchange)
        pObstacle->Destroy();
    m_DestroyAtExchange.clear();
    m_pContextA->RemoveSet(m_pFront.get());
    m_pContextA->RemoveSet(m_pInterim.get());
    m_pContextB->RemoveSet(m_pFront.get());
    m_pContextB->RemoveSet(m_pInterim.get());
    while (!m_pInterim->Empty())
    {
        Navigation::Obstacle* pObstacle = m_pInterim->Get(0);
        m_pFront->Add(pObstacle);
        m_pInterim->Remove(pObstacle);
    }
    std::swap(m_pFront, m_pBack);
    m_pContextA->AddSet(m_pFront.get());
    m_pContextA->Prepare(*m_pShape);
    m_pContextB->AddSet(m_pFront.get());
    LeaveMainLock();
    m_fExchangeTime = SecondsSince(start);
}

bool DoubleBufferedObstacleSet::IsBeingRemoved(const Navigation::Obstacle* pObstacle) const
{
    return std::find(m_RemovalList.begin(), m_RemovalList.end(), pObstacle) != m_RemovalList.end() ||
           std::find(m_DestroyAtExchange.begin(), m_DestroyAtExchange.end(), pObstacle) !=
               m_DestroyAtExchange.end();
}

void DoubleBufferedObstacleSet::DestroyObstacle(Navigation::Obstacle* pObstacle)
{
    if (!pObstacle || std::find(m_DestroyAtExchange.begin(), m_DestroyAtExchange.end(), pObstacle) !=
                          m_DestroyAtExchange.end())
        return;
    EnterMainLock();
    const auto it = std::find(m_RemovalList.begin(), m_RemovalList.end(), pObstacle);
    if (it != m_RemovalList.end())
        m_RemovalList.erase(it);
    if (IsBusy() && m_pBack->Includes(pObstacle))
    {
        // The worker reads the back set: take the obstacle out of everything else now.
        for (Navigation::ObstacleSet* pSet : {m_pFront.get(), m_pInterim.get(), m_pPendingAdd.get(),
                                              m_pPendingRemoval.get(), m_pFlagged.get()})
            pSet->Remove(pObstacle);
        m_DestroyAtExchange.push_back(pObstacle);
    }
    else
        pObstacle->Destroy();
    LeaveMainLock();
}

void DrawObstacleSet(const Navigation::ObstacleSet* pSet, int iRed, int iGreen, int iBlue,
                     PathingRenderCallback& callback)
{
    if (!pSet)
        return;
    for (int i = 0; i < pSet->Size(); ++i)
    {
        const Navigation::Obstacle* pObstacle = pSet->Get(i);
        const int n = pObstacle->GetShapeCornerCount();
        const int x = pObstacle->GetPosition().m_iX, y = pObstacle->GetPosition().m_iY;
        for (int c = 0; c < n; ++c)
        {
            const Navigation::Point_s a = pObstacle->GetShapeCorner(c);
            const Navigation::Point_s b = pObstacle->GetShapeCorner((c + 1) % n);
            callback.DrawLine(x + a.m_iX, y + a.m_iY, x + b.m_iX, y + b.m_iY, iRed, iGreen, iBlue, 255);
        }
    }
}
} // namespace TorvaneBase
