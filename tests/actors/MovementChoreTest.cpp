#include "../entities/EntityTestSupport.h"
#include "UnitModelSupport.h"

#include "actors/Actor.h"
#include "actors/ChoreStack.h"
#include "actors/FollowPathChore.h"
#include "actors/GotoPositionChore.h"
#include "entities/GameEntityManager.h"
#include "network/NetworkPeer.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// "DoChore" keeps the bottom chore running and does nothing else.
const char* const SCRIPT = R"(
function DoChore(self, chore, id, phase) return 0 end
function DoFunction(self, what, flag) if what == "OnMoving" then Record("OnMoving " .. tostring(flag)) end end
)";

const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit>
</definitions>)";

// A chore that ends on its first run.
class QuickChore : public Chore
{
public:
    int Run() override
    {
        SetResult(RESULT_DONE);
        return RESULT_DONE;
    }
};

// A walker on a flat grid mesh from (-10000, -10000) to (10000, 10000), so the origin lies in
// the middle of the map; its one gait walks at 4 metres per second.
class MovementChoreTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/walker.lua", SCRIPT);
        Write("definitions/units.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        UnitModel::Load([this](const std::string& n, const std::string& c) { Write(n, c); });
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        PathFindingManager::sm_singleton.LoadMesh(VVertex2f(-10000.0f, -10000.0f),
                                                  VVertex2f(10000.0f, 10000.0f));
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-10000.0f, -10000.0f),
                                               VVertex2f(10000.0f, 10000.0f));
        Nimbral::SimulationManager::Instance().AddSimulationFrequency("GameUpdateTick", 1);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    }

    void TearDown() override
    {
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
        UnitModel::Unload();
    }

    Actor* MakeWalker(float x, float y)
    {
        Nimbral::ScopedSimulationTick tick;
        auto* actor = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Walker", VisVector_cl(x, y, 0), VisVector_cl()));
        UnitModel::Give(actor);
        actor->AddGait(UnitModel::Animation("units.walk"), 4.0f, false, false, -1);
        actor->AddToWorld(nullptr);
        EntityTest::Recorded().clear();
        return actor;
    }

    static void Push(Actor* pActor, Chore* pChore)
    {
        Nimbral::ScopedSimulationTick tick;
        pActor->GetChoreStack()->Push(pChore, Chore::PHASE_KEEP, Chore::DEFAULT_FLAGS);
    }

    static void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            Nimbral::SimulationManager::Instance().RunTick();
    }
    static uint32_t Tick() { return Nimbral::SimulationManager::Instance().GetCurrentTick(); }
};
} // namespace

// Arrival at once: within the tolerance, or on the same whole world unit even when the
// tolerance is smaller than the distance. No path is made and nothing walks.
TEST_F(MovementChoreTest, ArrivalAtOnce)
{
    struct Case
    {
        float m_fX, m_fY, m_fTargetX, m_fTargetY, m_fTolerance;
        bool m_bAtOnce;
    };
    const Case cases[] = {
        {1000.5f, 2000.9f, 1000.2f, 2000.1f, 0.0001f, true}, // same whole units
        {1000.0f, 2000.0f, 1003.0f, 2004.0f, 5.0f, true},    // exactly the tolerance away
        {1000.0f, 2000.0f, 1003.0f, 2004.0f, 4.99f, false},  // just beyond it
        {1000.5f, 2000.0f, 999.5f, 2000.0f, 0.0001f, false}, // one unit over: walks
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_fTolerance);
        Actor* actor = MakeWalker(c.m_fX, c.m_fY);
        VSmartPtr<GotoPositionChore> go =
            new GotoPositionChore(VisVector_cl(c.m_fTargetX, c.m_fTargetY, 0), 0, true, c.m_fTolerance);
        Push(actor, go);
        Ticks(1);
        EXPECT_EQ(c.m_bAtOnce, go->GetPath() == nullptr);
        EXPECT_EQ(c.m_bAtOnce ? Chore::RESULT_DONE : Chore::RESULT_RUNNING, go->GetResult());
        EXPECT_EQ(c.m_bAtOnce ? 1u : 3u, actor->GetChoreStack()->GetCount());
    }
}

// The walk: the go-to chore pushes a path-following chore and moves on to phase 1; each tick the
// unit goes speed x 100 / 40 world units along the path; at the end both chores end with 1 and
// the unit is released from moving exactly once.
TEST_F(MovementChoreTest, StepPerTickAndArrival)
{
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    VSmartPtr<GotoPositionChore> go =
        new GotoPositionChore(VisVector_cl(1100.0f, 1000.0f, 0), 0, true, 0.0001f);
    Push(actor, go);
    Ticks(1);
    ASSERT_EQ(3u, actor->GetChoreStack()->GetCount());
    EXPECT_EQ(1, go->GetPhase());
    auto* follow = static_cast<FollowPathChore*>(actor->GetChoreStack()->GetTop());
    ASSERT_TRUE(follow->IsOfType(FollowPathChore::GetClassTypeId()));
    EXPECT_EQ(4.0f, actor->GetSpeed()) << "the gait started with the walk";
    EXPECT_EQ(100.0f, go->GetPath()->GetLength());

    for (int i = 1; i <= 9; ++i)
    {
        Ticks(1);
        EXPECT_FLOAT_EQ(1000.0f + 10.0f * float(i), actor->GetLockstepPosition().x);
    }
    EXPECT_NEAR(90.0f, actor->GetTargetAngle(), 1e-3) << "heading +x";
    Ticks(1); // the last step reaches the end
    EXPECT_EQ(1100.0f, actor->GetLockstepPosition().x);
    EXPECT_EQ(Chore::RESULT_DONE, follow->GetResult());
    EXPECT_EQ(2u, actor->GetChoreStack()->GetCount());
    Ticks(1);
    EXPECT_EQ(Chore::RESULT_DONE, go->GetResult());
    EXPECT_EQ(1u, actor->GetChoreStack()->GetCount());
    EXPECT_FALSE(actor->FlaggedToMove());
    EXPECT_TRUE(actor->IsIdle());
    EXPECT_EQ((std::vector<std::string>{"OnMoving true", "OnMoving false"}), EntityTest::Recorded());
}

// A target no path reaches: the go-to chore's warning through the unit's log line, and failure.
TEST_F(MovementChoreTest, UnreachableTargetWarns)
{
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    VSmartPtr<GotoPositionChore> go =
        new GotoPositionChore(VisVector_cl(50000.0f, 1000.0f, 0), 0, true, 0.0001f);
    Push(actor, go);
    VisLogCapture log;
    Ticks(1);
    EXPECT_EQ(Chore::RESULT_FAILED, go->GetResult());
    EXPECT_EQ(1u, actor->GetChoreStack()->GetCount());
    EXPECT_EQ(
        (std::vector<std::string>{"[ACTOR WARNING] (100)(Walker UID:" + std::to_string(actor->GetUniqueID()) +
                                  ") : GotoPositionChore: Unable to path from (1000.000000, 1000.000000, "
                                  "0.000000) to (50000.000000, 1000.000000, 0.000000)"}),
        log.GetAllTexts());
}

// A unit that does not move gives up after 10000 ticks from its phase start: still running on
// the last tick allowed, failed with the warning on the next.
TEST_F(MovementChoreTest, GivingUpAfterTheTimeLimit)
{
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    actor->AddGait(UnitModel::Animation("units.walk"), 0.0f, false, false, 0);
    VSmartPtr<Path> path = new Path(0);
    ASSERT_TRUE(path->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(3000, 1000, 0), -1, false, true));
    VSmartPtr<FollowPathChore> follow = new FollowPathChore(path, 0.0001f);
    Push(actor, follow);
    Ticks(1);
    const uint32_t start = follow->GetPhaseStartTick();
    EXPECT_EQ(Chore::RESULT_RUNNING, follow->GetResult());
    Nimbral::SimulationManager::Instance().SetCurrentTick(start + FollowPathChore::STUCK_TICKS);
    VisLogCapture log;
    Ticks(1);
    EXPECT_EQ(Chore::RESULT_RUNNING, follow->GetResult());
    EXPECT_TRUE(log.GetAllTexts().empty());
    Ticks(1);
    EXPECT_EQ(Chore::RESULT_FAILED, follow->GetResult());
    EXPECT_EQ((std::vector<std::string>{"FollowPathChore timed out after 10000 ticks, assuming stuck!"}),
              log.GetAllTexts());
    EXPECT_EQ(1000.0f, actor->GetLockstepPosition().x);
}

// Interrupted while walking: without resume the walk ends as a success when the interruption
// is over, and so does the go-to chore; with resume it walks on from where it stands.
TEST_F(MovementChoreTest, AnInterruptionWithoutResumeEndsTheWalk)
{
    for (bool bResume : {false, true})
    {
        SCOPED_TRACE(bResume);
        Actor* actor = MakeWalker(1000.0f, 1000.0f);
        VSmartPtr<GotoPositionChore> go =
            new GotoPositionChore(VisVector_cl(2000.0f, 1000.0f, 0), 0, true, 0.0001f);
        go->SetCanResume(bResume);
        Push(actor, go);
        Ticks(3);
        auto* follow = static_cast<FollowPathChore*>(actor->GetChoreStack()->GetTop());
        ASSERT_TRUE(follow->IsOfType(FollowPathChore::GetClassTypeId()));
        {
            Nimbral::ScopedSimulationTick tick;
            actor->GetChoreStack()->Interrupt(new QuickChore(), Chore::DEFAULT_FLAGS);
        }
        Ticks(2); // the interrupting chore ends, then the marker restores the unit
        EXPECT_EQ(bResume ? Chore::RESULT_RUNNING : Chore::RESULT_DONE, follow->GetResult());
        const float stopped = actor->GetLockstepPosition().x;
        Ticks(2);
        if (bResume)
        {
            EXPECT_GT(actor->GetLockstepPosition().x, stopped);
            EXPECT_EQ(follow, actor->GetChoreStack()->GetTop());
        }
        else
        {
            EXPECT_EQ(stopped, actor->GetLockstepPosition().x);
            EXPECT_EQ(Chore::RESULT_DONE, go->GetResult());
            EXPECT_EQ(1u, actor->GetChoreStack()->GetCount());
        }
    }
}

// The point-list form walks its points even from the origin, where its (0, 0, 0) target would
// have counted as arrived.
TEST_F(MovementChoreTest, APointListWalksFromTheOrigin)
{
    Actor* actor = MakeWalker(0.5f, 0.5f);
    VSmartPtr<GotoPositionChore> go =
        new GotoPositionChore(std::vector<VisVector_cl>{{0, 0, 0}, {200, 0, 0}, {200, 200, 0}});
    Push(actor, go);
    Ticks(1);
    ASSERT_NE(nullptr, go->GetPath());
    EXPECT_EQ(400.0f, go->GetPath()->GetLength());
    Ticks(50);
    EXPECT_EQ(200.0f, actor->GetLockstepPosition().x);
    EXPECT_EQ(200.0f, actor->GetLockstepPosition().y);
    EXPECT_EQ(Chore::RESULT_DONE, go->GetResult());
}

// Records: the go-to chore (version 1) and the path-following chore (version 3, and version 1
// with its dropped bool) keep what they hold.
TEST_F(MovementChoreTest, ArchivesKeepTheirFields)
{
    VSmartPtr<Path> path = new Path(0);
    ASSERT_TRUE(path->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(3000, 1000, 0), -1, false, true));
    VSmartPtr<FollowPathChore> follow = new FollowPathChore(path, 2.5f);
    follow->SetTimeBudget(77);
    VSmartPtr<GotoPositionChore> go = new GotoPositionChore(VisVector_cl(3000, 1000, 5), 9, true, 1.5f);
    VArchive out;
    out.WriteObject(follow);
    out.WriteObject(go);
    VArchive in(out.GetBuffer());
    VSmartPtr<FollowPathChore> follow2 = in.ReadObject<FollowPathChore>();
    VSmartPtr<GotoPositionChore> go2 = in.ReadObject<GotoPositionChore>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(follow2 && go2);
    EXPECT_EQ(2.5f, follow2->GetTolerance());
    ASSERT_NE(nullptr, follow2->GetPath());
    EXPECT_EQ(2000.0f, follow2->GetPath()->GetLength());
    EXPECT_EQ(3000.0f, go2->GetTarget().x);
    EXPECT_EQ(5.0f, go2->GetTarget().z);
    EXPECT_EQ(9u, go2->GetTag());
    EXPECT_EQ(1.5f, go2->GetTolerance());

    VString text;
    follow2->Describe(text);
    EXPECT_STREQ("FollowPathChore(3000, 1000), phase: -3, res: 0", text.AsChar());
    go2->Describe(text);
    EXPECT_STREQ("GotoPositionChore(3000.000000, 1000.000000), phase: -3, res: 0", text.AsChar());
    FollowPathChore empty;
    empty.Describe(text);
    EXPECT_STREQ("FollowPathChore(NULL Path), phase: -3, res: 0", text.AsChar());
}

// In a network game with the trace on, a walking tick writes its step, position and direction
// lines, and the angle line only when the heading changes.
TEST_F(MovementChoreTest, WalkingTicksLeaveTheirTraceLinesInOrder)
{
    auto peer = std::make_unique<NetworkPeer>();
    peer->SetState(NetworkPeer::STATE_IN_GAME);
    SteamManager::ms_instance.SetNetworkPeer(std::move(peer));
    SyncLog::Instance().SetEnabled(true);
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    Push(actor, new GotoPositionChore(VisVector_cl(1100.0f, 1000.0f, 0), 0, true, 0.0001f));
    Ticks(1);
    SyncLog::Instance().Clear();
    Ticks(2);
    std::vector<std::string> trace;
    if (const std::vector<SyncLog::Entry_s>* entries =
            SyncLog::Instance().GetEntityTrace(actor->GetUniqueID()))
        for (const SyncLog::Entry_s& entry : *entries)
            if (entry.m_sText.rfind("FollowPathChore", 0) == 0)
                trace.push_back(entry.m_sText);
    EXPECT_EQ((std::vector<std::string>{
                  "FollowPathChore: fStep=10.000000, bResult=true, pathLength=100, pathSize=2, "
                  "pathDistance=10.000000",
                  "FollowPathChore updating position (1010.000000, 1000.000000, 0.000000)",
                  "FollowPathChore path direction (1.000000, 0.000000)",
                  "FollowPathChore updating angle (90.000000)",
                  "FollowPathChore: fStep=10.000000, bResult=true, pathLength=100, pathSize=2, "
                  "pathDistance=20.000000",
                  "FollowPathChore updating position (1020.000000, 1000.000000, 0.000000)",
                  "FollowPathChore path direction (1.000000, 0.000000)",
              }),
              trace);
    SyncLog::Instance().Reset();
    SteamManager::ms_instance.SetNetworkPeer(nullptr);
}

// With the path finder's debug drawing on, every walking tick draws the path being followed in
// green, two wide; off, nothing is drawn.
TEST_F(MovementChoreTest, TheFollowedPathIsDrawnWhileDebugDrawingIsOn)
{
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    Push(actor, new GotoPositionChore(VisVector_cl(1100.0f, 1000.0f, 0), 0, true, 0.0001f));
    Ticks(2);
    EXPECT_TRUE(Vision::DebugRenderer.GetLines().empty());

    PathFindingManager::sm_singleton.SetDebug(true);
    Ticks(1);
    PathFindingManager::sm_singleton.SetDebug(false);
    const auto& lines = Vision::DebugRenderer.GetLines();
    ASSERT_FALSE(lines.empty());
    for (const VisDebugRenderer_cl::Line_s& line : lines)
    {
        EXPECT_EQ(line.m_Color, VColorRef(0, 255, 0, 255));
        EXPECT_EQ(line.m_fWidth, 2.0f);
    }
    EXPECT_EQ(lines.front().m_vStart.x, 1000.0f);
    EXPECT_EQ(lines.back().m_vEnd.x, 1100.0f);
    Vision::DebugRenderer.Clear();
}

// Whether a unit can get somewhere: around a building that blocks the straight line, yes; off
// the mesh, no; on the same whole unit, yes; a static unit or one without an agent, never.
TEST_F(MovementChoreTest, CanNavigateTo)
{
    const IntegerPoint2D square[] = {{1400, 800}, {1400, 1200}, {1600, 1200}, {1600, 800}};
    ASSERT_NE(nullptr, PathFindingManager::sm_singleton.AddObstacle(square, 4));
    Actor* actor = MakeWalker(1000.0f, 1000.0f);
    EXPECT_FALSE(actor->CanNavigateTo(2000.0f, 1000.0f, false)) << "a static unit";
    actor->SetStatic(false);
    VisVector_cl hit;
    EXPECT_TRUE(actor->TestCollisionTo(VisVector_cl(2000, 1000, 0), hit)) << "the straight line is blocked";
    EXPECT_TRUE(actor->CanNavigateTo(2000.0f, 1000.0f, false));
    EXPECT_FALSE(actor->CanNavigateTo(50000.0f, 1000.0f, false));
    EXPECT_TRUE(actor->CanNavigateTo(1000.7f, 1000.2f, false));
    {
        Nimbral::ScopedSimulationTick tick;
        actor->DeletePathFindingShape();
    }
    EXPECT_FALSE(actor->CanNavigateTo(2000.0f, 1000.0f, false));
    EXPECT_FALSE(actor->TestCollisionTo(VisVector_cl(2000, 1000, 0), hit));
}
