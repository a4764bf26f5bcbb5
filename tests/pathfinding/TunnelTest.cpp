// Tunnels and reachability: tunnel slots and ids, restricted tunnels per player, the region
// search and its caches.

#include "PathFindingSupport.h"

#include "navigation/CollisionContext.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"

#include <random>

using namespace TorvaneBase;
using PathFindingTest::PathFinderFixture;

namespace
{
class TunnelFixture : public PathFinderFixture
{
protected:
    void SetUp() override
    {
        PathFinderFixture::SetUp();
        LoadGrid();
        // Players 1 and 2 share a team; player 3 stands alone.
        PlayerManager& players = PlayerManager::sm_singleton;
        for (const char* szName : {"Defender", "Ally", "Attacker"})
            players.CreatePlayer(szName, VColorRef(255, 255, 255));
        Team* pTeam = TeamManager::sm_singleton.CreateTeam(VString("Castle"));
        pTeam->AddMember(players.GetPlayerFromID(1));
        pTeam->AddMember(players.GetPlayerFromID(2));
    }
    void TearDown() override
    {
        TeamManager::sm_singleton.DestroyAllTeams();
        PlayerManager::sm_singleton.Reset();
        PathFinderFixture::TearDown();
    }

    // A wall across the whole map at x = 10000, in the front set: the halves are two regions.
    static void SplitMap()
    {
        const std::vector<IntegerPoint2D> wall = {{9900, -500}, {9900, 20500}, {10100, 20500}, {10100, -500}};
        ASSERT_NE(Manager().AddObstacle(wall.data(), int(wall.size())), nullptr);
        Exchange();
    }
    // Runs the schedule until the pending obstacles reach the front set.
    static void Exchange()
    {
        Manager().Tick(400);
        Manager().Tick(500);
    }
    static bool Across(int32_t iPlayer)
    {
        return Manager().CanNavigate(0, iPlayer, 5000.0f, 10000.0f, 15000.0f, 10000.0f, false, false);
    }
    static int32_t AddGate(bool bRestricted, int32_t iOwner, int32_t& iId)
    {
        return Manager().AddTunnel(9000, 10000, 11000, 10000, bRestricted, iOwner, 100, iId);
    }
};
} // namespace

TEST_F(TunnelFixture, ReachabilityTable)
{
    // Same region without any tunnel.
    EXPECT_TRUE(Manager().CanNavigate(0, 3, 5000.0f, 5000.0f, 8000.0f, 15000.0f, false, false));
    SplitMap();
    EXPECT_TRUE(Manager().CanNavigate(0, 3, 5000.0f, 5000.0f, 8000.0f, 15000.0f, false, false));
    EXPECT_FALSE(Across(0));

    int32_t iId = 0;
    const int32_t iGate = AddGate(true, 1, iId);
    ASSERT_EQ(iGate, 0);
    EXPECT_EQ(iId, 2);
    struct Row
    {
        int32_t player;
        bool reachable;
    };
    // The owner, an ally and player 0 pass a restricted tunnel; an enemy and an unknown ID do not.
    for (const Row& r : {Row{1, true}, Row{2, true}, Row{0, true}, Row{3, false}, Row{9, false}})
        EXPECT_EQ(Across(r.player), r.reachable) << r.player;

    // Unrestricted, every side passes; removed, nobody does.
    Manager().RemoveTunnel(iGate);
    int32_t iOpenId = 0;
    const int32_t iOpen = AddGate(false, 1, iOpenId);
    for (int32_t iPlayer : {0, 1, 3})
        EXPECT_TRUE(Across(iPlayer)) << iPlayer;
    Manager().RemoveTunnel(iOpen);
    for (int32_t iPlayer : {0, 1, 3})
        EXPECT_FALSE(Across(iPlayer)) << iPlayer;

    // An end off the mesh: -1, the id untouched, no slot taken, the caches left as they were.
    Manager().ClearNavigationCaches();
    int32_t iUntouched = 77;
    EXPECT_EQ(Manager().AddTunnel(9000, 10000, 11000, 20001, false, 0, 100, iUntouched), -1);
    EXPECT_EQ(Manager().AddTunnel(-1, 10000, 11000, 10000, false, 0, 100, iUntouched), -1);
    EXPECT_EQ(iUntouched, 77);
    EXPECT_EQ(Manager().GetTunnelCount(), 0);
    EXPECT_FALSE(Manager().AreCachesDirty());
    // The last cost accepted and the first refused.
    EXPECT_EQ(Manager().AddTunnel(9000, 10000, 11000, 10000, false, 0, 0, iUntouched), 0);
    VisLogCapture log;
    EXPECT_EQ(Manager().AddTunnel(9000, 10000, 11000, 10000, false, 0, -1, iUntouched), -1);
    EXPECT_TRUE(log.Contains("PathFindingManager::AddTunnel : Refused a tunnel of negative cost -1"));
    // Ends off the mesh and obstructed ends.
    EXPECT_FALSE(Manager().CanNavigate(0, 0, -5.0f, 10000.0f, 15000.0f, 10000.0f, false, false));
    EXPECT_FALSE(Manager().CanNavigate(0, 0, 10000.0f, 10000.0f, 15000.0f, 10000.0f, false, false));
}

TEST_F(TunnelFixture, SlotsAndIdsAreReusedLastFreedFirst)
{
    int32_t iId = 0;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Manager().AddTunnel(1000 + i * 100, 1000, 5000, 5000, false, 0, 10, iId), i);
    Manager().RemoveTunnel(0);
    Manager().RemoveTunnel(2);
    Manager().RemoveTunnel(2); // not in use any more: nothing
    EXPECT_EQ(Manager().AddTunnel(1000, 1000, 5000, 5000, false, 0, 10, iId), 2);
    EXPECT_EQ(iId, 4);
    EXPECT_EQ(Manager().AddTunnel(1000, 1000, 5000, 5000, false, 0, 10, iId), 0);
    EXPECT_EQ(iId, 2);
    EXPECT_EQ(Manager().GetTunnelCount(), 3);
    // Both contexts hold unrestricted tunnels, both ways, under ids +(i + 2) and -(i + 2).
    const auto& connections = Set().GetContextB()->GetConnections();
    int iInUse = 0;
    for (const auto& c : connections)
        if (c.m_bInUse)
        {
            ++iInUse;
            EXPECT_EQ(c.m_iIdBack, -c.m_iIdForward);
        }
    EXPECT_EQ(iInUse, 3);
}

TEST_F(TunnelFixture, PrepareContextGuardHoldsTheLockUntilItGoes)
{
    int32_t iId = 0;
    AddGate(true, 1, iId);
    auto count = []
    {
        return int(std::count_if(Set().GetContextA()->GetConnections().begin(),
                                 Set().GetContextA()->GetConnections().end(),
                                 [](const auto& c) { return c.m_bInUse; }));
    };
    {
        const PathFindingContextGuard guard = Manager().PrepareContext(0, 2);
        EXPECT_EQ(guard.Get(), Set().GetContextA());
        EXPECT_EQ(Set().GetLockCount(), 1);
        EXPECT_EQ(count(), 1);
    }
    EXPECT_EQ(Set().GetLockCount(), 0);
    {
        const PathFindingContextGuard guard = Manager().PrepareContext(0, 3);
        EXPECT_EQ(count(), 0);
    }
    EXPECT_EQ(Set().GetLockCount(), 0);
    EXPECT_EQ(Manager().PrepareContext(5, 0).Get(), nullptr);
    // Every way out of a query lets go: reachability, with and without obstacles ignored.
    Manager().CanNavigate(0, 3, -5.0f, 0.0f, 1000.0f, 1000.0f, false, false);
    Manager().CanNavigate(0, 3, 500.0f, 500.0f, 1000.0f, 1000.0f, false, true);
    Manager().CanNavigate(0, 3, 500.0f, 500.0f, 1000.0f, 1000.0f, true, false);
    EXPECT_EQ(Set().GetLockCount(), 0);
}

TEST_F(TunnelFixture, AllianceAndTeamChangesReachRestrictedTunnels)
{
    SplitMap();
    int32_t iId = 0;
    AddGate(true, 1, iId);
    EXPECT_FALSE(Across(3));
    Team* pTeam = TeamManager::sm_singleton.GetTeamByName(VString("Castle"));
    pTeam->AddMember(PlayerManager::sm_singleton.GetPlayerFromID(3));
    EXPECT_TRUE(Across(3));
    pTeam->RemoveMember(PlayerManager::sm_singleton.GetPlayerFromID(2));
    EXPECT_FALSE(Across(2));
}

TEST_F(TunnelFixture, ReachabilityUsesTheFrontSetOnly)
{
    const std::vector<IntegerPoint2D> wall = {{9900, -500}, {9900, 20500}, {10100, 20500}, {10100, -500}};
    ASSERT_NE(Manager().AddObstacle(wall.data(), int(wall.size())), nullptr);
    // Pending: lines are blocked at once, but reachability waits for the exchange.
    EXPECT_TRUE(Blocked());
    EXPECT_TRUE(Across(0));
    Exchange();
    EXPECT_FALSE(Across(0));
}

TEST_F(TunnelFixture, TunnelChainsAreFollowedWithoutRecursion)
{
    // Walls at x = 2000, 4000, ... 18000 cut the map into ten strips; one tunnel per wall.
    for (int32_t x = 2000; x < 20000; x += 2000)
    {
        const std::vector<IntegerPoint2D> wall = {
            {x - 100, -500}, {x - 100, 20500}, {x + 100, 20500}, {x + 100, -500}};
        ASSERT_NE(Manager().AddObstacle(wall.data(), int(wall.size())), nullptr);
    }
    Exchange();
    EXPECT_FALSE(Manager().CanNavigate(0, 0, 1000.0f, 500.0f, 19000.0f, 500.0f, false, false));
    int32_t iId = 0;
    // Added from the far end, so the search meets them out of order; one restricted to player 1.
    for (int32_t x = 18000; x >= 2000; x -= 2000)
        Manager().AddTunnel(x - 1000, 10000, x + 1000, 10000, x == 8000, 1, 50, iId);
    for (int32_t iPlayer : {0, 1, 2})
        EXPECT_TRUE(Manager().CanNavigate(0, iPlayer, 1000.0f, 500.0f, 19000.0f, 500.0f, false, false))
            << iPlayer;
    EXPECT_FALSE(Manager().CanNavigate(0, 3, 1000.0f, 500.0f, 19000.0f, 500.0f, false, false));
    EXPECT_TRUE(Manager().CanNavigate(0, 3, 9000.0f, 500.0f, 19000.0f, 500.0f, false, false));
}

TEST_F(TunnelFixture, CachesNeverChangeAnswers)
{
    std::mt19937 random(1234);
    auto pick = [&](int32_t lo, int32_t hi)
    { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::vector<Navigation::Obstacle*> obstacles;
    std::vector<int32_t> tunnels;
    uint32_t iTick = 400;
    for (int round = 0; round < 12; ++round)
    {
        // Random walls, some removed again; random tunnels, some restricted, some removed.
        for (int i = 0; i < 3; ++i)
        {
            const int32_t x = pick(1000, 19000), y = pick(1000, 19000);
            const bool bVertical = pick(0, 1) == 1;
            const int32_t h = pick(2000, 9000);
            const std::vector<IntegerPoint2D> wall =
                bVertical ? std::vector<IntegerPoint2D>{{x - 100, y - h},
                                                        {x - 100, y + h},
                                                        {x + 100, y + h},
                                                        {x + 100, y - h}}
                          : std::vector<IntegerPoint2D>{
                                {x - h, y - 100}, {x - h, y + 100}, {x + h, y + 100}, {x + h, y - 100}};
            if (Navigation::Obstacle* pObstacle = Manager().AddObstacle(wall.data(), int(wall.size())))
                obstacles.push_back(pObstacle);
        }
        if (!obstacles.empty() && pick(0, 2) == 0)
        {
            const size_t i = size_t(pick(0, int32_t(obstacles.size()) - 1));
            Manager().RemoveObstacle(obstacles[i], false);
            obstacles.erase(obstacles.begin() + std::ptrdiff_t(i));
        }
        for (int i = 0; i < 2; ++i)
        {
            int32_t iId = 0;
            const int32_t t =
                Manager().AddTunnel(pick(0, 20000), pick(0, 20000), pick(0, 20000), pick(0, 20000),
                                    pick(0, 1) == 1, pick(1, 3), pick(0, 500), iId);
            if (t >= 0)
                tunnels.push_back(t);
        }
        if (!tunnels.empty() && pick(0, 3) == 0)
        {
            const size_t i = size_t(pick(0, int32_t(tunnels.size()) - 1));
            Manager().RemoveTunnel(tunnels[i]);
            tunnels.erase(tunnels.begin() + std::ptrdiff_t(i));
        }
        Manager().Tick(iTick);
        Manager().Tick(iTick + 100);
        iTick += 400;
        // Few distinct positions, so the caches are hit often.
        for (int q = 0; q < 60; ++q)
        {
            const float fx = float(pick(0, 7) * 2500 + 700), fy = float(pick(0, 7) * 2500 + 700);
            const float tx = float(pick(0, 7) * 2500 + 700), ty = float(pick(0, 7) * 2500 + 700);
            const int32_t iPlayer = pick(0, 3);
            const bool bWarm = Manager().CanNavigate(0, iPlayer, fx, fy, tx, ty, false, false);
            Manager().ClearNavigationCaches();
            const bool bCold = Manager().CanNavigate(0, iPlayer, fx, fy, tx, ty, false, false);
            ASSERT_EQ(bWarm, bCold) << round << " " << q;
        }
    }
}
