// The obstacle-set schedule: when updates start, how long they run, what a query sees tick by
// tick, and that the answers do not depend on the worker thread's timing.

#include "PathFindingSupport.h"

#include "navigation/Obstacle.h"
#include "vision/VArchive.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace TorvaneBase;
using PathFindingTest::PathFinderFixture;

// Below 800 obstacles the interval is 100 ticks and from 1500 on it is 150. Between the two it
// rises in a straight line and is rounded down: 814 gives 100 + 14 * 50 / 700 = 101, 1150 gives
// 125, and 1499 gives 149 because 49.93 loses its fraction. The rows sit on and beside both bends,
// so a change of rounding or of a limit shows up.
TEST(ObstacleScheduleIntervalTest, IntervalAtEachBoundaryOfItsRanges)
{
    const std::vector<std::pair<int32_t, int32_t>> rows = {{0, 100},    {799, 100},  {800, 100},  {801, 100},
                                                           {814, 101},  {1150, 125}, {1499, 149}, {1500, 150},
                                                           {1501, 150}, {50000, 150}};
    for (const auto& [n, interval] : rows)
        EXPECT_EQ(PathFindingManager::ComputeUpdateInterval(n), interval) << n;
}

// Two rules decide a start. Ten pending obstacles start an update on any tick; on a multiple of
// 400, tick 0 included, a single pending obstacle or the removal flag alone is enough. So 399 with
// 9 pending stays idle, 399 with 10 starts, and 1201 with 9 pending and the flag set still waits.
TEST_F(PathFinderFixture, StartConditionsOnAndOffMultiplesOf400)
{
    struct Row
    {
        uint32_t tick;
        int pending;
        bool removalFlag;
        bool starts;
    };
    const std::vector<Row> rows = {
        {399, 9, false, false}, {399, 10, false, true}, {401, 10, true, true},  {401, 0, true, false},
        {400, 1, false, true},  {400, 0, false, false}, {400, 0, true, true},   {0, 0, true, true},
        {800, 9, false, true},  {1200, 0, true, true},  {1201, 9, true, false},
    };
    for (const Row& r : rows)
    {
        // Each row loads its own grid and unloads it at the end, so pending obstacles, the flag
        // and a running update from one row can't decide the next.
        LoadGrid();
        for (int i = 0; i < r.pending; ++i)
            AddSquare(1000 + i * 600, 3000, 100);
        Manager().SetRemovalFlag(r.removalFlag);
        Manager().Tick(r.tick);
        PathFindingManager::PathFindingAgent_s* pAgent = Manager().GetAgent(0);
        EXPECT_EQ(!pAgent->m_bIdle, r.starts) << r.tick << " " << r.pending << " " << r.removalFlag;
        if (r.starts)
        {
            EXPECT_EQ(pAgent->m_iUpdateStartTick, r.tick);
            EXPECT_FALSE(Manager().GetRemovalFlag());
            // A start moves the whole pending-add set into the interim set, so additions made
            // during the update gather in an empty pending set. The interval is 100 because ten
            // obstacles at most are far below 800.
            EXPECT_EQ(Set().GetInterimSet()->Size(), r.pending);
            EXPECT_EQ(Set().GetPendingAddSet()->Size(), 0);
            EXPECT_EQ(Manager().GetUpdateInterval(), 100);
        }
        else
            EXPECT_EQ(Manager().GetRemovalFlag(), r.removalFlag);
        Manager().UnloadMesh();
    }
}

TEST_F(PathFinderFixture, ExchangeComesOnTheIntervalsLastTickNeverEarlier)
{
    LoadGrid();
    AddSquare(10000, 10000, 500);
    int swaps = 0;
    struct Counter : IVisCallbackHandler_cl
    {
        int* pCount;
        void OnHandleCallback(IVisCallbackDataObject_cl*) override { ++*pCount; }
    } counter;
    // The callback counts through a pointer, which has to be set before the counter is registered.
    counter.pCount = &swaps;
    Manager().m_OnObstaclesSwapped.RegisterCallback(&counter);
    Manager().Tick(400);
    // With the worker finished, only the tick count can hold the exchange back. The update starts
    // at 400 with an interval of 100, so ticks 401 to 499 must not swap and tick 500 must.
    Set().WaitUntilIdle(); // the worker is done long before the exchange tick
    for (uint32_t tick = 401; tick < 500; ++tick)
        Manager().Tick(tick);
    EXPECT_EQ(swaps, 0);
    EXPECT_EQ(Set().GetInterimSet()->Size(), 1);
    Manager().Tick(500);
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(Manager().GetAgent(0)->m_bIdle);
    EXPECT_TRUE(Manager().AreCachesDirty());
    EXPECT_EQ(Set().GetInterimSet()->Size(), 0);
    // After the exchange both buffers hold the obstacle and the interim set is empty, so the query
    // context no longer needs to include the interim set.
    EXPECT_EQ(Set().GetFrontSet()->Size(), 1);
    EXPECT_EQ(Set().GetBackSet()->Size(), 1);
    EXPECT_FALSE(Set().GetContextA()->IncludesSet(Set().GetInterimSet()));
    // The counter is a local object registered by address, so it must be deregistered before it
    // goes out of scope.
    Manager().m_OnObstaclesSwapped.DeregisterCallback(&counter);
}

TEST_F(PathFinderFixture, TimelineOfOneQuery)
{
    LoadGrid();
    struct Step
    {
        uint32_t tick;
        int action; // 0 none, 1 add A, 2 remove A, 3 add B, 4 remove B (both deferred)
        bool blocked;
    };
    // The pointers outlive the single step because a later row removes what an earlier one added.
    Navigation::Obstacle* a = nullptr;
    Navigation::Obstacle* b = nullptr;
    // A: added, then removed while pending (acts at once), added again, exchanged into the front,
    // removed: it blocks until the exchange ending the following update. B: removed while interim.
    const std::vector<Step> steps = {
        {10, 1, true},   {11, 2, false},  {12, 1, true},   {400, 0, true},  {499, 0, true},  {500, 0, true},
        {510, 2, true},  {799, 0, true},  {800, 0, true},  {899, 0, true},  {900, 0, false}, {1000, 3, true},
        {1200, 0, true}, {1250, 4, true}, {1300, 0, true}, {1600, 0, true}, {1699, 0, true}, {1700, 0, false},
    };
    uint32_t tick = 1;
    for (const Step& s : steps)
    {
        // Every tick between two rows is run as well, since a skipped one could miss a start or an
        // exchange. The action comes after the row's own tick and before the query: the removal of
        // A at 510 is picked up by the update starting at 800 and shows at 900, while the removal
        // of B at 1250, in the middle of the update of 1200, has to wait for the one from 1600 to
        // 1700.
        for (; tick < s.tick; ++tick)
            Manager().Tick(tick);
        Manager().Tick(tick++);
        switch (s.action)
        {
        case 1:
            a = AddSquare(10000, 10000, 500);
            break;
        case 2:
            Manager().RemoveObstacle(a, false);
            Manager().SetRemovalFlag(true);
            break;
        case 3:
            b = AddSquare(12000, 10000, 500);
            break;
        case 4:
            Manager().RemoveObstacle(b, false);
            Manager().SetRemovalFlag(true);
            break;
        }
        EXPECT_EQ(Blocked(), s.blocked) << "tick " << s.tick;
    }
    // Deferred removals must end in the obstacles leaving the full set too, not just in the
    // queries passing.
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), 0);
}

TEST_F(PathFinderFixture, ImmediateRemovalWhileTheWorkerPreparesWaitsForTheExchange)
{
    LoadGrid();
    // The lambda captures nothing, so the flag it polls has static storage. A static is
    // initialised only once per process, hence the explicit reset on the next line.
    static std::atomic<bool> release{false};
    release = false;
    DoubleBufferedObstacleSet::SetWorkerHook(
        []
        {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    Navigation::Obstacle* a = AddSquare(10000, 10000, 500);
    Manager().Tick(400);
    ASSERT_TRUE(Set().IsBusy());
    Manager().RemoveObstacle(a, true);
    // Removal at once has two halves: queries stop seeing the obstacle immediately, but it stays
    // in the back set while the worker is held in the hook. Only the exchange at tick 500 takes it
    // out of the sets.
    EXPECT_FALSE(Blocked());
    EXPECT_TRUE(Set().GetBackSet()->Includes(a)) << "the worker still reads it";
    // The worker can't leave the hook until this is set, so it has to come before anything that
    // may wait for the worker.
    release = true;
    for (uint32_t tick = 401; tick <= 500; ++tick)
        Manager().Tick(tick);
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(Set().GetAllObstaclesSet()->Size(), 0);
    EXPECT_EQ(Set().GetFrontSet()->Size(), 0);
}

namespace
{
enum class WorkerMode
{
    AtOnce,
    Late,
    NoThread
};

// One scripted game: obstacles added and removed on set ticks, three queries every tick.
std::vector<int> ScriptedRun(WorkerMode mode)
{
    PathFindingManager& manager = PathFindingManager::sm_singleton;
    manager.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
    std::vector<Navigation::Obstacle*> live;
    std::vector<int> answers;
    const int32_t agent = 0;
    for (uint32_t tick = 1; tick <= 1300; ++tick)
    {
        // Reseeding with the tick makes the random position below depend only on the tick and the
        // obstacle sets, so a difference between two runs points to the sets.
        manager.SetNavigationRandomSeed(tick);
        manager.Tick(tick);
        // Late and NoThread run the same script without this wait; what sets them apart is the
        // hook the caller installs beforehand.
        if (mode == WorkerMode::AtOnce && !manager.GetAgent(0)->m_bIdle)
            manager.GetAgent(0)->m_pObstacleSet->WaitUntilIdle();
        if (tick % 7 == 0)
        {
            const int32_t x = int32_t(1000 + (tick * 37) % 18000), y = int32_t(1000 + (tick * 53) % 18000);
            const std::vector<IntegerPoint2D> s = {
                {x - 150, y - 150}, {x - 150, y + 150}, {x + 150, y + 150}, {x + 150, y - 150}};
            if (Navigation::Obstacle* o = manager.AddObstacle(s.data(), 4))
                live.push_back(o);
        }
        if (tick % 11 == 0 && live.size() > 3)
        {
            // The same index is used to remove and to erase, which holds because the list doesn't
            // change size in between. With four obstacles live at tick 33, index 33 % 4 = 1 goes
            // in both lines.
            manager.RemoveObstacle(live[tick % live.size()], false);
            live.erase(live.begin() + std::ptrdiff_t(tick % live.size()));
            manager.SetRemovalFlag(true);
        }
        VisVector_cl hit;
        for (int32_t q = 0; q < 3; ++q)
        {
            const int32_t y = 2000 + int32_t((tick + uint32_t(q) * 97) % 16000);
            // A free line is recorded as -1 and the hit is not read, so a value left over from an
            // earlier query never enters the answers.
            answers.push_back(manager.TestLineCollision(hit, agent, 500, y, 19500, 19500 - y) ? int(hit.x)
                                                                                              : -1);
        }
        const VisVector_cl r =
            manager.GenerateRandomPositionLocally(VisVector_cl(10000.0f, 10000.0f, 0.0f), 3000);
        answers.push_back(int(r.x));
    }
    manager.UnloadMesh();
    return answers;
}
} // namespace

TEST_F(PathFinderFixture, AnswersDoNotDependOnTheWorkersTiming)
{
    const std::vector<int> atOnce = ScriptedRun(WorkerMode::AtOnce);

    DoubleBufferedObstacleSet::SetWorkerHook([]
                                             { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
    const std::vector<int> late = ScriptedRun(WorkerMode::Late);
    DoubleBufferedObstacleSet::SetWorkerHook(nullptr);

    static std::atomic<int> attempts{0};
    attempts = 0;
    // Returning false makes each attempt to create a thread fail, so this run has to reach the
    // same answers with no worker thread at all.
    DoubleBufferedObstacleSet::SetThreadCreationHook(
        []
        {
            ++attempts;
            return false;
        });
    VisLogCapture log;
    const std::vector<int> noThread = ScriptedRun(WorkerMode::NoThread);
    DoubleBufferedObstacleSet::SetThreadCreationHook(nullptr);

    EXPECT_EQ(late, atOnce);
    EXPECT_EQ(noThread, atOnce);
    // Each refused update logs two warnings, the two texts checked below, so half the count is the
    // number of updates. Each of them must have used up all its attempts.
    const size_t updates = log.Count(VLogLevel_e::Warning) / 2;
    EXPECT_GT(updates, 2u);
    EXPECT_EQ(size_t(attempts.load()), updates * size_t(DoubleBufferedObstacleSet::THREAD_CREATION_ATTEMPTS));
    EXPECT_TRUE(
        log.Contains("DoubleBufferedObstacleSet::StartUpdate : Timed out while trying to CreateThread"));
    EXPECT_TRUE(
        log.Contains("PathFindingManager::UpdateObstacleSets : Failed to start obstacle update thread!"));
}

TEST_F(PathFinderFixture, ThreadCreationGivesUpOnlyAfterItsLastAttempt)
{
    static std::atomic<int> failures{0};
    static std::atomic<int> failuresWanted{0};
    // The counter is compared before it is raised. With 999 failures wanted, attempt 1000 compares
    // 999 >= 999 and succeeds; with 1000 wanted, that attempt fails too and the update is refused.
    // The limit is therefore exactly 1000 attempts.
    DoubleBufferedObstacleSet::SetThreadCreationHook([] { return failures++ >= failuresWanted; });
    for (const auto& [wanted, started] : std::vector<std::pair<int, bool>>{{999, true}, {1000, false}})
    {
        failures = 0;
        failuresWanted = wanted;
        LoadGrid();
        AddSquare(10000, 10000, 500);
        VisLogCapture log;
        EXPECT_EQ(Set().StartUpdate(), started) << wanted;
        EXPECT_EQ(
            log.Contains("DoubleBufferedObstacleSet::StartUpdate : Timed out while trying to CreateThread"),
            !started);
        // Refused: nothing moved.
        EXPECT_EQ(Set().GetPendingAddSet()->Size(), started ? 0 : 1);
        Manager().UnloadMesh();
    }
}

TEST_F(PathFinderFixture, UnloadAndResetWaitForARunningWorker)
{
    static std::atomic<bool> finished{false};
    finished = false;
    DoubleBufferedObstacleSet::SetWorkerHook(
        []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
    LoadGrid();
    for (int i = 0; i < 10; ++i)
        AddSquare(1000 + i * 600, 3000, 100);
    // Tick 7 is no multiple of 400, so it takes the ten pending obstacles to start the worker. The
    // hook sets its flag only after 50 ms, so the flag is set at the end only if the teardown
    // waited.
    Manager().Tick(7);
    ASSERT_FALSE(Manager().GetAgent(0)->m_bIdle);
    Manager().Reset();
    Manager().UnloadMesh();
    EXPECT_TRUE(finished);
}

TEST_F(PathFinderFixture, FlushStartsAnUpdateTheFirstTickExchanges)
{
    LoadGrid();
    Manager().FlushObstacleUpdates();
    EXPECT_TRUE(Manager().GetAgent(0)->m_bIdle) << "nothing to flush";
    AddSquare(10000, 10000, 500);
    Manager().FlushObstacleUpdates();
    EXPECT_FALSE(Manager().GetAgent(0)->m_bIdle);
    // An interval of 0 lets the very next tick exchange, instead of one 100 ticks later.
    EXPECT_EQ(Manager().GetUpdateInterval(), 0);
    Manager().Tick(1);
    EXPECT_TRUE(Manager().GetAgent(0)->m_bIdle);
    EXPECT_EQ(Set().GetFrontSet()->Size(), 1);
    EXPECT_TRUE(Blocked());
}

// Saved inside an exchange window and loaded, the sets come back as they were: an obstacle
// removed but not yet exchanged (its entity gone, so nothing places it again) blocks until the
// exchange, one added meanwhile waits unprepared in the pending-add set, and the exchange comes
// on the saved update's tick. Saved again at once, the record is the same.
TEST_F(PathFinderFixture, ALoadedGameKeepsItsObstacleSetsThroughTheExchangeWindow)
{
    LoadGrid();
    Navigation::Obstacle* pRemoved = AddSquare(10000, 10000, 500);
    const std::vector<IntegerPoint2D> kept = Square(4000, 4000, 300);
    Manager().AddObstacle(kept.data(), int(kept.size()));
    // Flush and one tick bring both obstacles into the front set, so the removal that follows is a
    // deferred one rather than the immediate removal of a pending obstacle.
    Manager().FlushObstacleUpdates();
    Manager().Tick(1);
    Manager().RemoveObstacle(pRemoved, false);
    Manager().SetRemovalFlag(true);
    Manager().Tick(400);
    ASSERT_FALSE(Manager().GetAgent(0)->m_bIdle);
    const std::vector<IntegerPoint2D> added = Square(7000, 7000, 200);
    Manager().AddObstacle(added.data(), int(added.size()));
    Manager().Tick(401);
    ASSERT_TRUE(Blocked());

    VArchive out;
    Manager().Serialize(out);
    const std::vector<uint8_t> record = out.GetBuffer();
    // A new world, its entities placing their obstacles again (the removed one has none).
    Manager().UnloadMesh();
    LoadGrid();
    Manager().AddObstacle(added.data(), int(added.size()));
    Manager().AddObstacle(kept.data(), int(kept.size()));
    VArchive in(record);
    Manager().Serialize(in);
    ASSERT_TRUE(in.Close());
    // The flush after loading must not start an update of its own: the start tick stays 400 and
    // the added obstacle stays pending.
    Manager().FlushObstacleUpdates();

    PathFindingManager::PathFindingAgent_s* pAgent = Manager().GetAgent(0);
    EXPECT_FALSE(pAgent->m_bIdle);
    EXPECT_EQ(400u, pAgent->m_iUpdateStartTick);
    EXPECT_EQ(2, Set().GetFrontSet()->Size()) << "the removed obstacle and the kept one";
    EXPECT_EQ(1, Set().GetBackSet()->Size());
    EXPECT_EQ(1, Set().GetPendingAddSet()->Size());
    EXPECT_FALSE(Set().GetPendingAddSet()->IsPreparedForCollision(*pAgent->m_pShape));
    // Two obstacles were placed again, yet three are counted: the removed one comes from the
    // record alone.
    EXPECT_EQ(3, Manager().GetObstacleCount());
    VArchive again;
    Manager().Serialize(again);
    EXPECT_EQ(record, again.GetBuffer());

    for (uint32_t iTick = 402; iTick < 500; ++iTick)
    {
        Manager().Tick(iTick);
        ASSERT_TRUE(Blocked()) << "tick " << iTick;
    }
    Manager().Tick(500);
    EXPECT_TRUE(pAgent->m_bIdle);
    EXPECT_FALSE(Blocked());
    EXPECT_EQ(2, Manager().GetObstacleCount());
}

// Loaded, each saved obstacle claims the live one placed again with its outline, also among
// several at one position and when they come back in another order: the record saved again
// at once is the same, and nothing is placed twice.
TEST_F(PathFinderFixture, ALoadedGameMatchesObstaclesSharingAPosition)
{
    LoadGrid();
    // The first and last outlines are identical and the second shares their centre with a larger
    // size, so neither position nor order can tell them apart. The twins must each claim a
    // different live obstacle, or the count below would not stay at 4.
    const std::vector<std::vector<IntegerPoint2D>> outlines = {
        Square(6000, 6000, 300), Square(6000, 6000, 500), Square(9000, 4000, 300), Square(6000, 6000, 300)};
    for (const std::vector<IntegerPoint2D>& outline : outlines)
        Manager().AddObstacle(outline.data(), int(outline.size()));
    Manager().FlushObstacleUpdates();
    Manager().Tick(1);
    VArchive out;
    Manager().Serialize(out);
    const std::vector<uint8_t> record = out.GetBuffer();

    Manager().UnloadMesh();
    LoadGrid();
    for (auto it = outlines.rbegin(); it != outlines.rend(); ++it)
        Manager().AddObstacle(it->data(), int(it->size()));
    VArchive in(record);
    Manager().Serialize(in);
    ASSERT_TRUE(in.Close());
    Manager().FlushObstacleUpdates();
    EXPECT_EQ(4, Manager().GetObstacleCount());
    VArchive again;
    Manager().Serialize(again);
    EXPECT_EQ(record, again.GetBuffer());
}
