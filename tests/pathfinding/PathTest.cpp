// Tunnel components and paths: splicing tunnels into paths, tunnel events, heights, re-planning,
// archives and repeatable results.

#include "PathFindingSupport.h"

#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "pathfinding/Path.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using namespace TorvaneBase;
using PathFindingTest::PathFinderFixture;

namespace
{
constexpr float GROUND = std::numeric_limits<float>::max();

// Hears every event of an object: its name and, for tunnel events, direction and segment.
class Recorder : public VisTypedEngineObject_cl
{
public:
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            return;
        const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
        std::string s = pEvent->GetName();
        if (const auto* pArgs = dynamic_cast<const TunnelEventArgs*>(pEvent->GetArgs()))
            s += std::string(pArgs->m_bForward ? " fwd " : " back ") + std::to_string(pArgs->m_iSegment);
        m_Events.push_back(s);
    }
    std::vector<std::string> m_Events;
};

class PathFixture : public PathFinderFixture
{
protected:
    void SetUp() override
    {
        PathFinderFixture::SetUp();
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        LoadGrid();
    }
    void TearDown() override
    {
        m_spGate = nullptr;
        PathFinderFixture::TearDown();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
    }
    // A wall across the map at x = 10000 (made part of the front set when asked).
    static void SplitMap(bool bExchange = true)
    {
        const std::vector<IntegerPoint2D> wall = {{9900, -500}, {9900, 20500}, {10100, 20500}, {10100, -500}};
        ASSERT_NE(Manager().AddObstacle(wall.data(), int(wall.size())), nullptr);
        if (bExchange)
        {
            Manager().Tick(400);
            Manager().Tick(500);
        }
    }
    // A gate through the wall: (9000, 10000) -> (10000, 10000, 50) -> (11000, 10000).
    TunnelComponent* MakeGate(std::vector<uint8_t> kinds = {7, 2, 6}, bool bEnable = true)
    {
        m_spGate = new TunnelComponent();
        m_spGate->InitFromPoints(
            {VisVector_cl(9000.5f, 10000, 0), VisVector_cl(10000, 10000, 50), VisVector_cl(11000, 10000, 0)},
            kinds, 100, false);
        if (bEnable)
            m_spGate->SetEnabled(true);
        return m_spGate;
    }
    static std::vector<int32_t> LegIds(const Path& path)
    {
        std::vector<int32_t> ids;
        for (const Path::PathNode& node : path.GetNodes())
            ids.push_back(node.m_iConnectionId);
        return ids;
    }
    static std::vector<int> Kinds(const Path& path)
    {
        std::vector<int> kinds;
        for (const Path::PathNode& node : path.GetNodes())
            kinds.push_back(node.m_iKind);
        return kinds;
    }

    VSmartPtr<TunnelComponent> m_spGate;
};
} // namespace

TEST_F(PathFixture, TunnelKindsReverseAndDistancesAlong)
{
    struct Row
    {
        std::vector<uint8_t> forward, expectForward, expectReverse;
    };
    // Byte i of the reverse path is the leg walked back; too few bytes grow with 6, too many are cut.
    for (const Row& r : {Row{{9, 2, 6}, {9, 2, 6}, {2, 9, 6}}, Row{{9}, {9, 6, 6}, {6, 9, 6}},
                         Row{{1, 3, 5, 7}, {1, 3, 5}, {3, 1, 6}}})
    {
        VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
        spTunnel->InitFromPoints({VisVector_cl(0, 0, 0), VisVector_cl(10, 0, 0), VisVector_cl(10, 10, 0)},
                                 r.forward, 0, false);
        EXPECT_EQ(spTunnel->GetKinds(true), r.expectForward);
        EXPECT_EQ(spTunnel->GetKinds(false), r.expectReverse);
        EXPECT_EQ(spTunnel->GetPath(false).GetPathNode(0)->m_vPosition, VisVector_cl(10, 10, 0));
        // Beside the middle of the second leg: 10 + 5; on the reverse path the same spot is 5 along.
        EXPECT_FLOAT_EQ(spTunnel->GetDistanceAlong(true, VisVector_cl(13, 5, 0)), 15.0f);
        EXPECT_FLOAT_EQ(spTunnel->GetDistanceAlong(false, VisVector_cl(13, 5, 0)), 5.0f);
        // Before the start and past the end clamp to the ends.
        EXPECT_FLOAT_EQ(spTunnel->GetDistanceAlong(true, VisVector_cl(-4, 0, 0)), 0.0f);
        EXPECT_FLOAT_EQ(spTunnel->GetDistanceAlong(true, VisVector_cl(10, 30, 0)), 20.0f);
        EXPECT_FALSE(spTunnel->IsEnabled());
    }
    VSmartPtr<TunnelComponent> spShort = new TunnelComponent();
    spShort->InitFromPoints({VisVector_cl(3, 3, 0)}, {}, 0, false);
    EXPECT_EQ(spShort->GetDistanceAlong(true, VisVector_cl(3, 3, 0)), -1.0f);
    // Positions are floored.
    EXPECT_EQ(MakeGate({}, false)->GetPath(true).GetPathNode(0)->m_vPosition, VisVector_cl(9000, 10000, 0));
}

TEST_F(PathFixture, EnablingRegistersOnceAndRestrictingReRegisters)
{
    TunnelComponent* pGate = MakeGate({}, false);
    VSmartPtr<Recorder> spRecorder = new Recorder();
    pGate->GetEventHandler()->AddListener(spRecorder);
    pGate->SetEnabled(true);
    pGate->SetEnabled(true);
    EXPECT_EQ(spRecorder->m_Events, (std::vector<std::string>{"OnEnabled"}));
    EXPECT_EQ(pGate->GetTunnelIndex(), 0);
    EXPECT_EQ(pGate->GetConnectionId(), 2);
    EXPECT_EQ(Manager().GetTunnelComponent(-2), pGate);
    EXPECT_FALSE(Manager().GetTunnel(0)->m_bRestricted);

    // Restricting an enabled tunnel registers it anew: first "OnDisabled", then "OnEnabled".
    pGate->SetRestrictedToOwner(true);
    pGate->SetRestrictedToOwner(true);
    EXPECT_EQ(spRecorder->m_Events, (std::vector<std::string>{"OnEnabled", "OnDisabled", "OnEnabled"}));
    EXPECT_TRUE(Manager().GetTunnel(pGate->GetTunnelIndex())->m_bRestricted);
    EXPECT_EQ(Manager().GetTunnel(pGate->GetTunnelIndex())->m_iOwnerPlayerID, 0);

    pGate->SetEnabled(false);
    EXPECT_EQ(spRecorder->m_Events.back(), "OnDisabled");
    EXPECT_EQ(Manager().GetTunnelComponent(2), nullptr);
    EXPECT_EQ(Manager().GetTunnelCount(), 0);
    EXPECT_EQ(pGate->GetConnectionId(), -1);

    // An end off the mesh keeps it disabled, silently.
    VSmartPtr<TunnelComponent> spOff = new TunnelComponent();
    spOff->Init(VisVector_cl(100, 100, 0), VisVector_cl(100, 20001, 0), 0, false);
    VSmartPtr<Recorder> spOffRecorder = new Recorder();
    spOff->GetEventHandler()->AddListener(spOffRecorder);
    spOff->SetEnabled(true);
    EXPECT_FALSE(spOff->IsEnabled());
    EXPECT_TRUE(spOffRecorder->m_Events.empty());

    Vision::DebugRenderer.Clear();
    pGate->DebugRender();
    ASSERT_EQ(Vision::DebugRenderer.GetLines().size(), 3u);
    EXPECT_EQ(Vision::DebugRenderer.GetLines()[0].m_Color, VColorRef(0, 0, 255));
    EXPECT_EQ(Vision::DebugRenderer.GetLines()[1].m_fWidth, 2.0f);
}

TEST_F(PathFixture, TunnelArchiveReadsVersionsTwoAndThree)
{
    TunnelComponent* pGate = MakeGate({9, 2, 6});
    pGate->SetName("gate");
    VArchive out;
    out.WriteObject(pGate);
    VArchive in(out.GetBuffer());
    VSmartPtr<TunnelComponent> spRead = in.ReadObject<TunnelComponent>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetName(), "gate");
    EXPECT_EQ(spRead->GetKinds(false), (std::vector<uint8_t>{2, 9, 6}));
    // Registered afresh after loading: a connection of its own beside the original's.
    EXPECT_TRUE(spRead->IsEnabled());
    EXPECT_EQ(spRead->GetConnectionId(), 3);
    EXPECT_EQ(Manager().GetTunnelComponent(3), spRead.GetPtr());
    spRead->SetEnabled(false);

    // Version 2: no kind bytes (every node reads 10), then two path records and an int to skip.
    VisPath_cl path = pGate->GetPath(true);
    VArchive v2;
    v2 << VisTypedEngineObject_cl::COMPONENT_ARCHIVE_VERSION;
    v2.WriteCount(0);
    v2 << int32_t(2) << "old" << false << int32_t(-1) << int32_t(-1) << int32_t(40) << true << uint32_t(0);
    for (int i = 0; i < 4; ++i)
        path.Serialize(v2);
    v2 << int32_t(0) << int32_t(12345);
    VArchive in2(v2.GetBuffer());
    VSmartPtr<TunnelComponent> spOld = new TunnelComponent();
    spOld->Serialize(in2);
    EXPECT_FALSE(in2.IsFailed());
    EXPECT_EQ(spOld->GetKinds(true), (std::vector<uint8_t>{10, 10, 10}));
    EXPECT_EQ(spOld->GetKinds(false), (std::vector<uint8_t>{10, 10, 10}));
    EXPECT_EQ(spOld->GetCost(), 40);
    EXPECT_TRUE(spOld->IsRestricted());
    int32_t iAfter = 0;
    in2 >> iAfter;
    EXPECT_EQ(iAfter, 12345);
}

TEST_F(PathFixture, GenerationFailuresAndPlainPaths)
{
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    EXPECT_EQ(spPath->GetRefCount(), 1);
    // The same whole-unit point, off the mesh, and no way at all.
    EXPECT_FALSE(spPath->Generate(0, VisVector_cl(100.3f, 200.9f, 0), VisVector_cl(100.7f, 200.1f, 0), -1,
                                  false, false));
    EXPECT_FALSE(
        spPath->Generate(0, VisVector_cl(100, 200, 0), VisVector_cl(30000, 200, 0), -1, false, false));
    SplitMap();
    EXPECT_FALSE(
        spPath->Generate(0, VisVector_cl(5000, 200, 0), VisVector_cl(15000, 200, 0), -1, false, false));
    EXPECT_EQ(spPath->GetLength(), 0.0f);
    VisVector_cl p;
    EXPECT_FALSE(spPath->GetPosition(p));

    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(4000, 5000, 0), -1, false, false));
    EXPECT_EQ(spPath->GetLength(), 5000.0f);
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{-1, -1}));
    ASSERT_TRUE(spPath->GetPosition(p));
    EXPECT_EQ(p.z, GROUND); // plain nodes (kind 6) take the ground height
    EXPECT_FLOAT_EQ(spPath->GetHeading().x, 0.6f);

    // Past the end: clamped to the last node, then done without change.
    EXPECT_TRUE(spPath->Advance(2500.0f));
    EXPECT_EQ(spPath->GetCurrentNode(), 0);
    EXPECT_TRUE(spPath->Advance(1e9f));
    EXPECT_EQ(spPath->GetCurrentNode(), 1);
    EXPECT_EQ(spPath->GetTravelled(), spPath->GetLength());
    EXPECT_TRUE(spPath->Advance(10.0f));
    EXPECT_EQ(spPath->GetTravelled(), 5000.0f);

    // A step that is no finite number is ignored; the largest finite one is a step.
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(4000, 5000, 0), -1, false, false));
    for (const float step : {NAN, INFINITY, -INFINITY})
    {
        EXPECT_FALSE(spPath->Advance(step)) << step;
        EXPECT_EQ(spPath->GetTravelled(), 0.0f) << step;
        EXPECT_EQ(spPath->GetCurrentNode(), 0) << step;
    }
    EXPECT_TRUE(spPath->Advance(3.4028234663852886e38f));
    EXPECT_EQ(spPath->GetTravelled(), 5000.0f);

    // Ends that are no finite numbers, or lie past 32 bits, are off the mesh: no path.
    for (const float far : {NAN, INFINITY, -INFINITY, 2147483648.0f, -2147483904.0f})
    {
        EXPECT_FALSE(spPath->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(far, 5000, 0), -1, false, false))
            << far;
        EXPECT_FALSE(spPath->Generate(0, VisVector_cl(1000, far, 0), VisVector_cl(4000, 5000, 0), -1, false, false))
            << far;
    }
}

TEST_F(PathFixture, TunnelLegsAreSplicedWithEventsInOrder)
{
    SplitMap();
    MakeGate({7, 2, 6});
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    VSmartPtr<Recorder> spRecorder = new Recorder();
    spPath->GetEventHandler()->AddListener(spRecorder);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(5000, 10000, 0), VisVector_cl(15000, 10000, 0), -1, false, false));
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{-1, 2, 2, 2, -1}));
    EXPECT_EQ(Kinds(*spPath), (std::vector<int>{6, 7, 2, 6, 6}));
    EXPECT_TRUE(spRecorder->m_Events.empty());

    struct Row
    {
        float advance;
        int node;
        float z;
    };
    // Kind 7 passes at once to the next node and keeps the ground height (override 7); kind 2
    // takes the path's own height once the override is gone; the tunnel's last node is plain.
    for (const Row& r : {Row{3999.0f, 0, GROUND}, Row{1.0f, 2, GROUND}, Row{10.0f, 2, 0.0f},
                         Row{1500.0f, 3, GROUND}, Row{1e6f, 4, GROUND}})
    {
        spPath->Advance(r.advance);
        EXPECT_EQ(spPath->GetCurrentNode(), r.node) << r.advance;
        VisVector_cl p;
        spPath->GetPosition(p);
        if (r.z == GROUND)
            EXPECT_EQ(p.z, GROUND) << r.advance;
        else
            EXPECT_LT(p.z, 100.0f) << r.advance;
    }
    EXPECT_EQ(spRecorder->m_Events,
              (std::vector<std::string>{"OnEnterTunnel fwd 0", "OnTunnelSegmentChanged fwd 1",
                                        "OnExitTunnel fwd 1"}));
}

TEST_F(PathFixture, StartAndEndConnectionsSpliceAsTheTunnelLies)
{
    SplitMap();
    TunnelComponent* pGate = MakeGate({9, 2, 6});
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    const VisVector_cl inside(10000, 10020, 0);

    // Inside the gate heading on east: the search from its first node takes the gate forward.
    // The place is short of the middle node, but the first node (kind 9) is passed at once.
    ASSERT_TRUE(spPath->Generate(0, inside, VisVector_cl(15000, 10000, 0), 2, false, false));
    EXPECT_EQ(spPath->GetStartConnection(), 2);
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{2, 2, 2, -1}));
    EXPECT_LT(pGate->GetDistanceAlong(true, inside), spPath->GetNodes()[1].m_fDistance);
    EXPECT_EQ(spPath->GetTravelled(), spPath->GetNodes()[1].m_fDistance);
    EXPECT_EQ(spPath->GetCurrentNode(), 1);
    EXPECT_EQ(spPath->GetCurrentTunnelConnection(), 2);

    // Inside heading back west: the gate's reverse path is put in front, start connection -2.
    ASSERT_TRUE(spPath->Generate(0, inside, VisVector_cl(5000, 10000, 0), 2, false, false));
    EXPECT_EQ(spPath->GetStartConnection(), -2);
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{-2, -2, -2, -1}));
    EXPECT_EQ(Kinds(*spPath), (std::vector<int>{2, 9, 6, 6}));
    EXPECT_EQ(spPath->GetNodes()[0].m_bForward, false);
    EXPECT_FLOAT_EQ(spPath->GetTravelled(), pGate->GetDistanceAlong(false, VisVector_cl(10000, 10020, 0)));
    EXPECT_EQ(spPath->GetCurrentTunnelConnection(), -2);

    // An end connection whose last library leg is plain: the path ends at the gate's first node.
    ASSERT_TRUE(spPath->ReGenerate(VisVector_cl(5000, 10000, 0), VisVector_cl(11000, 10000, 0), -1, 2));
    EXPECT_EQ(spPath->GetEndConnection(), -2);
    EXPECT_EQ(spPath->GetEnginePath().GetPathNode(1)->m_vPosition, VisVector_cl(9000, 10000, 0));
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{-1, -1}));

    // A direct path through the gate's id splices the whole gate without any search.
    ASSERT_TRUE(spPath->GenerateDirect(VisVector_cl(9000, 10000, 0), VisVector_cl(11000, 10000, 0), 2, -1));
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{2, 2, 2}));
}

TEST_F(PathFixture, RestrictedTunnelsOpenPathsForTheirSideOnly)
{
    SplitMap();
    int32_t iId = 0;
    // A raw tunnel of player 1's without a component: its leg is a straight jump.
    ASSERT_EQ(Manager().AddTunnel(9000, 10000, 11000, 10000, true, 1, 0, iId), 0);
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(5000, 10000, 0), VisVector_cl(15000, 10000, 0), -1, false, false));
    VSmartPtr<Path> spEnemy = Manager().CreatePath(3);
    EXPECT_FALSE(
        spEnemy->Generate(0, VisVector_cl(5000, 10000, 0), VisVector_cl(15000, 10000, 0), -1, false, false));
    EXPECT_EQ(Set().GetLockCount(), 0);
}

TEST_F(PathFixture, ObstacleChangesDirtyOrResetPathsAndReplanAhead)
{
    VSmartPtr<Path> spWalking = Manager().CreatePath(0);
    VSmartPtr<Path> spDone = Manager().CreatePath(0);
    ASSERT_TRUE(spWalking->Generate(0, VisVector_cl(1000, 10000, 0), VisVector_cl(19000, 10000, 0), -1, false,
                                    false));
    ASSERT_TRUE(
        spDone->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(2000, 1000, 0), -1, false, false));
    spWalking->Advance(1000.0f);
    spDone->Advance(1e6f);
    // A block on the way ahead: it counts for paths at once, before any exchange.
    ASSERT_NE(AddSquare(10000, 10000, 500), nullptr);
    EXPECT_TRUE(spWalking->IsDirty());
    EXPECT_EQ(spDone->GetLength(), 0.0f);
    EXPECT_TRUE(spDone->Advance(5.0f)); // still done

    VisVector_cl hit;
    EXPECT_TRUE(spWalking->IsBlockedAhead(hit));
    EXPECT_TRUE(spWalking->Advance(10.0f));
    EXPECT_FALSE(spWalking->IsDirty());
    EXPECT_FALSE(spWalking->IsBlockedAhead(hit));
    EXPECT_GT(spWalking->GetNodes().size(), 2u);
    EXPECT_FLOAT_EQ(spWalking->GetTravelled(), 10.0f); // re-planned from the stored start

    // Both re-plans failing (the unit is walled in where it stands) keeps the path and its dirty
    // flag for the next try.
    VSmartPtr<Path> spStuck = Manager().CreatePath(0);
    ASSERT_TRUE(
        spStuck->Generate(0, VisVector_cl(1000, 15000, 0), VisVector_cl(3000, 15000, 0), -1, false, false));
    spStuck->Advance(100.0f);
    ASSERT_NE(AddSquare(1500, 15000, 700), nullptr);
    const float fLength = spStuck->GetLength();
    EXPECT_FALSE(spStuck->Advance(10.0f));
    EXPECT_TRUE(spStuck->IsDirty());
    EXPECT_EQ(spStuck->GetLength(), fLength);
    EXPECT_EQ(spStuck->GetTravelled(), 100.0f);
}

// Looking ahead passes over legs found clear before that no addition since came near; the
// answer and the hit point must be those of testing every leg, whatever comes and goes.
TEST_F(PathFixture, LookingAheadAnswersAsTestingEveryLeg)
{
    std::mt19937 random(5);
    auto pick = [&](int32_t lo, int32_t hi)
    { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const auto EveryLeg = [](Path& path, VisVector_cl& vHit)
    {
        if (path.GetTravelled() == path.GetLength() || path.GetCurrentNode() < 0 ||
            path.GetCurrentNode() + 1 >= path.GetNodeCount())
            return false;
        const int32_t agent = 0;
        VisVector_cl p;
        path.GetPosition(p);
        const VisPath_cl& engine = path.GetEnginePath();
        const VisVector_cl& next = engine.GetPathNode(path.GetCurrentNode() + 1)->m_vPosition;
        if (Manager().TestLineCollision(vHit, agent, int32_t(p.x), int32_t(p.y), int32_t(next.x),
                                        int32_t(next.y)))
            return true;
        for (int i = path.GetCurrentNode() + 1; i + 1 < path.GetNodeCount(); ++i)
        {
            if (path.GetNodes()[size_t(i)].m_spTunnel)
                continue;
            const VisVector_cl& a = engine.GetPathNode(i)->m_vPosition;
            const VisVector_cl& b = engine.GetPathNode(i + 1)->m_vPosition;
            if (Manager().TestLineCollision(vHit, agent, int32_t(a.x), int32_t(a.y), int32_t(b.x),
                                            int32_t(b.y)))
                return true;
        }
        return false;
    };
    std::vector<Navigation::Obstacle*> obstacles;
    for (int i = 0; i < 40; ++i)
        if (Navigation::Obstacle* o = AddSquare(pick(1000, 19000), pick(1000, 19000), pick(100, 600)))
            obstacles.push_back(o);
    std::vector<VSmartPtr<Path>> paths;
    for (int i = 0; i < 30; ++i)
    {
        VSmartPtr<Path> spPath = Manager().CreatePath(0);
        if (spPath->Generate(0, VisVector_cl(float(pick(0, 20000)), float(pick(0, 20000)), 0),
                             VisVector_cl(float(pick(0, 20000)), float(pick(0, 20000)), 0), -1, false, true))
            paths.push_back(spPath);
    }
    ASSERT_GT(paths.size(), 20u);
    int blocked = 0, looks = 0;
    for (uint32_t round = 1; round <= 40; ++round)
    {
        // A few additions each round; now and then more than the additions a path looks back on.
        const int additions = round % 15 == 0 ? int(PathFindingManager::RECENT_ADDITIONS) + 10 : pick(0, 3);
        for (int k = 0; k < additions; ++k)
        {
            const bool bSmall = k >= 3;
            if (Navigation::Obstacle* o =
                    AddSquare(pick(1000, 19000), pick(1000, 19000), bSmall ? 2 : pick(50, 400)))
                obstacles.push_back(o);
        }
        if (pick(0, 1) == 0 && !obstacles.empty())
        {
            const size_t victim = size_t(pick(0, int32_t(obstacles.size()) - 1));
            Manager().RemoveObstacle(obstacles[victim], false);
            obstacles.erase(obstacles.begin() + std::ptrdiff_t(victim));
        }
        Manager().Tick(round * 100);
        for (VSmartPtr<Path>& spPath : paths)
        {
            VisVector_cl expectedHit(-1, -1, -1), hit(-1, -1, -1);
            const bool bExpected = EveryLeg(*spPath, expectedHit);
            ASSERT_EQ(spPath->IsBlockedAhead(hit), bExpected) << round;
            ASSERT_EQ(hit, expectedHit) << round;
            ++looks;
            blocked += bExpected ? 1 : 0;
            spPath->Advance(float(pick(0, 600)));
            if (spPath->IsFinished() || spPath->GetLength() == 0.0f)
                spPath->Generate(0, VisVector_cl(float(pick(0, 20000)), float(pick(0, 20000)), 0),
                                 VisVector_cl(float(pick(0, 20000)), float(pick(0, 20000)), 0), -1, false,
                                 true);
        }
    }
    EXPECT_GT(blocked, 20);
    EXPECT_LT(blocked, looks / 2);
}

TEST_F(PathFixture, WaypointsJoinSegmentsAndNameTheOneThatFails)
{
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    const float points[] = {1000, 1000, 4000, 5000, 4000, 9000};
    ASSERT_TRUE(spPath->Generate(0, points, 3, -1, false));
    EXPECT_EQ(spPath->GetLength(), 9000.0f);
    EXPECT_EQ(spPath->GetNodes().size(), 3u);
    EXPECT_FALSE(spPath->Generate(0, points, 1, -1, false));

    VisLogCapture log;
    const float far[] = {5000, 5000, 8000, 5000, 25000, 5000};
    EXPECT_FALSE(spPath->Generate(0, far, 3, -1, false));
    EXPECT_TRUE(log.Contains("Path::Generate : Unable to generate path segment 1 from (8000.000000, "
                             "5000.000000) to (25000.000000, 5000.000000)"));
    EXPECT_EQ(spPath->GetLength(), 0.0f);

    // Through the gate: the gate's nodes come back once, between its two ends.
    SplitMap();
    MakeGate({9, 2, 6});
    const float across[] = {5000, 10000, 15000, 10000, 15000, 12000};
    ASSERT_TRUE(spPath->Generate(0, across, 3, -1, false));
    EXPECT_EQ(LegIds(*spPath), (std::vector<int32_t>{-1, 2, 2, 2, -1, -1}));
}

TEST_F(PathFixture, ArchiveRoundTripAndTunnelShutdown)
{
    SplitMap();
    MakeGate({9, 2, 6});
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(5000, 10000, 0), VisVector_cl(15000, 10000, 0), -1, false, false));
    spPath->Advance(4500.0f);
    VArchive out;
    out.WriteObject(spPath.GetPtr());
    VArchive in(out.GetBuffer());
    VSmartPtr<Path> spRead = in.ReadObject<Path>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetLength(), spPath->GetLength());
    EXPECT_EQ(spRead->GetTravelled(), spPath->GetTravelled());
    EXPECT_EQ(spRead->GetCurrentNode(), spPath->GetCurrentNode());
    EXPECT_EQ(LegIds(*spRead), LegIds(*spPath));
    EXPECT_EQ(Kinds(*spRead), Kinds(*spPath));
    EXPECT_EQ(spRead->GetAgentIndex(), 0);
    VisVector_cl a, b;
    spRead->GetPosition(a);
    spPath->GetPosition(b);
    EXPECT_EQ(a, b);
    ASSERT_TRUE(spRead->GetNodes()[1].m_spTunnel);

    // The gate shuts: the walking path re-plans from where it is and finds no way.
    m_spGate->SetEnabled(false);
    EXPECT_EQ(spPath->GetLength(), 0.0f);

    // A damaged record leaves an empty path.
    VisLogCapture log;
    std::vector<uint8_t> cut(out.GetBuffer().begin(),
                             out.GetBuffer().begin() + std::ptrdiff_t(out.GetBuffer().size() / 2));
    VArchive damaged(cut);
    VSmartPtr<Path> spDamaged = damaged.ReadObject<Path>();
    damaged.Close();
    EXPECT_TRUE(damaged.IsFailed());
}

namespace
{
// 500 requests over 50 ticks with obstacles and tunnels coming and going: a digest of every
// point, length and leg id.
std::vector<float> RunScenario(PathFindingManager& manager)
{
    std::mt19937 random(77);
    auto pick = [&](int32_t lo, int32_t hi)
    { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<float> digest;
    std::vector<Navigation::Obstacle*> obstacles;
    std::vector<int32_t> tunnels;
    VSmartPtr<Path> spPath = manager.CreatePath(0);
    for (uint32_t tick = 1; tick <= 1000; tick += 20)
    {
        const int32_t x = pick(1000, 19000), y = pick(1000, 19000);
        const int32_t h = pick(100, 800);
        const std::vector<IntegerPoint2D> square = {
            {x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
        if (Navigation::Obstacle* pObstacle = manager.AddObstacle(square.data(), 4))
            obstacles.push_back(pObstacle);
        if (pick(0, 2) == 0 && !obstacles.empty())
        {
            manager.RemoveObstacle(obstacles.front(), false);
            obstacles.erase(obstacles.begin());
        }
        int32_t iId = 0;
        const int32_t t = manager.AddTunnel(pick(0, 20000), pick(0, 20000), pick(0, 20000), pick(0, 20000),
                                            pick(0, 1) == 1, pick(0, 3), pick(0, 300), iId);
        if (t >= 0)
            tunnels.push_back(t);
        if (pick(0, 3) == 0 && !tunnels.empty())
        {
            manager.RemoveTunnel(tunnels.front());
            tunnels.erase(tunnels.begin());
        }
        for (int i = 0; i < 10; ++i)
        {
            const VisVector_cl from(float(pick(0, 20000)), float(pick(0, 20000)), 0.0f);
            const VisVector_cl to(float(pick(0, 20000)), float(pick(0, 20000)), 0.0f);
            VSmartPtr<Path> spOther = manager.CreatePath(uint32_t(pick(0, 3)));
            const bool bOk = spOther->Generate(0, from, to, -1, false, true);
            digest.push_back(bOk ? 1.0f : 0.0f);
            digest.push_back(spOther->GetLength());
            for (int n = 0; n < spOther->GetEnginePath().GetPathNodeCount(); ++n)
            {
                digest.push_back(spOther->GetEnginePath().GetPathNode(n)->m_vPosition.x);
                digest.push_back(spOther->GetEnginePath().GetPathNode(n)->m_vPosition.y);
                digest.push_back(float(spOther->GetNodes()[size_t(n)].m_iConnectionId));
            }
        }
        for (uint32_t k = tick; k < tick + 20; ++k)
            manager.Tick(k);
    }
    return digest;
}
} // namespace

TEST_F(PathFixture, RequestsGiveTheSameAnswersWhateverTheWorkerTiming)
{
    const std::vector<float> first = RunScenario(Manager());
    EXPECT_GT(first.size(), 2000u);
    for (bool bSlowWorker : {false, true})
    {
        Manager().DeInit();
        ASSERT_TRUE(Manager().Init());
        LoadGrid();
        DoubleBufferedObstacleSet::SetWorkerHook(
            bSlowWorker ? +[] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); } : nullptr);
        EXPECT_EQ(RunScenario(Manager()), first) << bSlowWorker;
    }
}

namespace
{
// The offset of the first run of bytes equal to the float's, searched from iFrom.
size_t FindFloat(const std::vector<uint8_t>& bytes, float fValue, size_t iFrom)
{
    uint8_t pattern[4];
    std::memcpy(pattern, &fValue, 4);
    for (size_t i = iFrom; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], pattern, 4) == 0)
            return i;
    return bytes.size();
}

void PutFloat(std::vector<uint8_t>& bytes, size_t iAt, float fValue)
{
    std::memcpy(&bytes[iAt], &fValue, 4);
}

bool Reads(const std::vector<uint8_t>& bytes)
{
    VArchive in(bytes);
    VSmartPtr<Path> spRead = in.ReadObject<Path>();
    return in.Close() && spRead;
}
} // namespace

// A record whose length does not match its nodes (none with a length, or a length other than
// the last node's distance), or whose measures no world has, is refused; the path's own records,
// empty or not, are read back.
TEST_F(PathFixture, RecordsWhoseLengthDisagreesWithTheirNodesAreRefused)
{
    VSmartPtr<Path> spEmpty = Manager().CreatePath(0);
    VArchive emptyOut;
    emptyOut.WriteObject(spEmpty.GetPtr());
    const std::vector<uint8_t> empty = emptyOut.GetBuffer();
    EXPECT_TRUE(Reads(empty));
    // The empty record: no nodes, current node -1, kind override 0, then the length 0.
    const uint8_t noNodes[] = {0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00};
    const auto at = std::search(empty.begin(), empty.end(), std::begin(noNodes), std::end(noNodes));
    ASSERT_NE(at, empty.end());
    const size_t lengthAt = size_t(at - empty.begin()) + sizeof(noNodes);
    for (const float length : {std::numeric_limits<float>::denorm_min(), 1.0f, 4500.0f})
    {
        std::vector<uint8_t> bad = empty;
        PutFloat(bad, lengthAt, length);
        EXPECT_FALSE(Reads(bad)) << length;
    }

    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(1000, 1000, 0), VisVector_cl(9000, 7000, 0), -1, false, false));
    spPath->Advance(100.0f);
    VArchive out;
    out.WriteObject(spPath.GetPtr());
    const std::vector<uint8_t> good = out.GetBuffer();
    EXPECT_TRUE(Reads(good));
    // The length comes after the nodes, just before the distance travelled.
    size_t lengthAt2 = 0;
    for (size_t from = 0;; from = lengthAt2 + 1)
    {
        lengthAt2 = FindFloat(good, spPath->GetLength(), from);
        ASSERT_LT(lengthAt2, good.size());
        if (FindFloat(good, spPath->GetTravelled(), lengthAt2 + 4) == lengthAt2 + 4)
            break;
    }
    const float length = spPath->GetLength();
    for (const float wrong : {std::nextafter(length, 0.0f), std::nextafter(length, 1e9f), 0.0f,
                              std::numeric_limits<float>::quiet_NaN()})
    {
        std::vector<uint8_t> bad = good;
        PutFloat(bad, lengthAt2, wrong);
        EXPECT_FALSE(Reads(bad)) << wrong;
    }

    // The distance travelled lies within the length; the start is a position on some map.
    const size_t travelledAt = lengthAt2 + 4, startXAt = lengthAt2 + 8;
    struct Case
    {
        size_t m_iAt;
        float m_fValue;
        bool m_bRead;
    } const CASES[] = {
        {travelledAt, length, true},
        {travelledAt, std::nextafter(length, 1e9f), false},
        {travelledAt, 0.0f, true},
        {travelledAt, -std::numeric_limits<float>::denorm_min(), false},
        {startXAt, 2147483520.0f, true},
        {startXAt, 2147483648.0f, false},
        {startXAt, -2147483520.0f, true},
        {startXAt, std::numeric_limits<float>::quiet_NaN(), false},
        {startXAt, std::numeric_limits<float>::infinity(), false},
    };
    for (const Case& c : CASES)
    {
        std::vector<uint8_t> changed = good;
        PutFloat(changed, c.m_iAt, c.m_fValue);
        EXPECT_EQ(c.m_bRead, Reads(changed)) << c.m_iAt << " " << c.m_fValue;
    }

    // The last field but one is the agent index: one that names no agent reads as none, the
    // first agent, and so writes back as it reads again.
    std::vector<uint8_t> foreign = good;
    const int32_t unknown = 99;
    std::memcpy(&foreign[foreign.size() - 5], &unknown, 4);
    VArchive in(foreign);
    VSmartPtr<Path> spForeign = in.ReadObject<Path>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spForeign);
    EXPECT_EQ(0, spForeign->GetAgentIndex());

    // Connection ids come from records too: the lowest, which has no positive counterpart,
    // names no tunnel.
    EXPECT_EQ(nullptr, Manager().GetTunnelComponent(std::numeric_limits<int32_t>::min()));
    Manager().RemoveTunnelComponent(std::numeric_limits<int32_t>::min());
}

// The node holding a distance, looked for on from the current node, is the one a search of the
// node list gives: from every current node, at every node's distance and the floats either side
// of it, for distances that rise, that stay level (two nodes at one distance) and, in a record
// read back, that fall (then only the search answers).
TEST_F(PathFixture, TheNodeAtADistanceIsTheSearchedOneFromAnyCurrentNode)
{
    VSmartPtr<Path> spPath = Manager().CreatePath(0);
    const float points[] = {1000, 1000, 4000, 5000, 4000, 9000, 8000, 9000, 8000, 2000, 12000, 2000};
    ASSERT_TRUE(spPath->Generate(0, points, 6, -1, false));
    ASSERT_EQ(spPath->GetNodes().size(), 6u);
    VArchive out;
    out.WriteObject(spPath.GetPtr());
    const std::vector<uint8_t> good = out.GetBuffer();
    // The third node's record: version 1, distance 9000, segment length 4000.
    const auto nodeAt = [&good]
    {
        uint8_t pattern[12];
        const int32_t iVersion = 1;
        const float fDistance = 9000.0f, fSegment = 4000.0f;
        std::memcpy(pattern, &iVersion, 4);
        std::memcpy(pattern + 4, &fDistance, 4);
        std::memcpy(pattern + 8, &fSegment, 4);
        return size_t(std::search(good.begin(), good.end(), std::begin(pattern), std::end(pattern)) - good.begin());
    }();
    ASSERT_LT(nodeAt, good.size());
    const auto readWithThirdAt = [&](float fDistance)
    {
        std::vector<uint8_t> bytes = good;
        PutFloat(bytes, nodeAt + 4, fDistance);
        VArchive in(bytes);
        VSmartPtr<Path> spRead = in.ReadObject<Path>();
        EXPECT_TRUE(in.Close() && spRead) << fDistance;
        return spRead;
    };
    const auto searched = [](const Path& path, float fDistance)
    {
        const std::vector<Path::PathNode>& nodes = path.GetNodes();
        if (fDistance == 0.0f)
            return 0;
        if (fDistance >= path.GetLength())
            return int(nodes.size()) - 1;
        const auto it = std::upper_bound(nodes.begin(), nodes.end(), fDistance,
                                         [](float d, const Path::PathNode& node) { return d < node.m_fDistance; });
        return int(it - nodes.begin()) - 1;
    };
    struct Case
    {
        const char* m_szWhat;
        VSmartPtr<Path> m_spPath;
    } const CASES[] = {
        {"rising", spPath},
        {"rising, read back", readWithThirdAt(9000.0f)},
        {"level", readWithThirdAt(5000.0f)},
        {"falling", readWithThirdAt(4000.0f)},
        {"falling below the start", readWithThirdAt(-1.0f)},
    };
    for (const Case& c : CASES)
    {
        ASSERT_TRUE(c.m_spPath) << c.m_szWhat;
        Path& path = *c.m_spPath;
        std::vector<float> probes = {-1.0f, path.GetLength(), path.GetLength() + 1.0f,
                                     std::numeric_limits<float>::quiet_NaN()};
        for (const Path::PathNode& node : path.GetNodes())
            for (const float f : {node.m_fDistance, std::nextafter(node.m_fDistance, -1e9f),
                                  std::nextafter(node.m_fDistance, 1e9f), node.m_fDistance + 500.0f})
                probes.push_back(f);
        for (int32_t iCurrent = -1; iCurrent < path.GetNodeCount(); ++iCurrent)
        {
            path.SetCurrentNode(iCurrent);
            ASSERT_EQ(iCurrent, path.GetCurrentNode()) << c.m_szWhat;
            for (const float f : probes)
                EXPECT_EQ(searched(path, f), path.GetNodeAtDistance(f))
                    << c.m_szWhat << " from node " << iCurrent << " at " << f;
        }
    }
    // A new route gives new nodes: the answers follow them.
    const float shorter[] = {1000, 1000, 1000, 9000, 9000, 9000};
    ASSERT_TRUE(spPath->Generate(0, shorter, 3, -1, false));
    for (int32_t iCurrent = 0; iCurrent < spPath->GetNodeCount(); ++iCurrent)
    {
        spPath->SetCurrentNode(iCurrent);
        for (const float f : {0.0f, 7999.0f, 8000.0f, 8001.0f, 15999.0f})
            EXPECT_EQ(searched(*spPath, f), spPath->GetNodeAtDistance(f)) << iCurrent << " " << f;
    }
}
