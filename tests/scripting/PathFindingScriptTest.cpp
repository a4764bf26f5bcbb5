// PathFindingLib, Path and TunnelComponent as scripts use them, over a 20000 x 20000 grid mesh.

#include "ScriptTestSupport.h"

#include "actors/Actor.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VisError.h"

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace TorvaneBase;

namespace
{
// Scripts run against the real path-finding manager with one square mesh and no obstacles at
// first. Tests bind native objects as Lua globals, run checks written in Lua, and then look at the
// native side for reference counts, listeners and tunnels. Obstacles are added from C++. Objects
// that scripts let go of are released in a separate step, LUA_ProcessReleasedHolds, which the
// tests call themselves in place of a frame.
class PathFindingScriptTest : public ScriptTest::Fixture
{
protected:
    // The module is registered before any test creates an engine object, and the manager is
    // initialised before a mesh is loaded into it.
    void SetUp() override
    {
        ScriptTest::Fixture::SetUp();
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_Dir = std::filesystem::temp_directory_path() / ("torvane_pfs_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Dir);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.string());
        Nimbral::GameManager::Instance().SetCurrentMapName("");
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(Manager().Init());
        Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f));
        // A shorthand for the test scripts: a vector with z = 0.
        ASSERT_EQ("", Run("function V(x, y) return Vector3(x, y, 0) end"));
    }
    // The script side goes first, so paths still held by Lua globals can be released while the
    // manager exists. The manager and the module follow.
    void TearDown() override
    {
        ScriptTest::Fixture::TearDown();
        Manager().DeInit();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // cannot break the teardown.
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
    }
    static PathFindingManager& Manager() { return PathFindingManager::sm_singleton; }
    // A wall across the map at x = 10000, in the front set.
    static void SplitMap()
    {
        // The wall is 200 wide, from x = 9900 to 10100, and reaches 500 past the mesh at both
        // ends, so there is no gap along the map's edge to slip through.
        const std::vector<IntegerPoint2D> wall = {{9900, -500}, {9900, 20500}, {10100, 20500}, {10100, -500}};
        ASSERT_NE(Manager().AddObstacle(wall.data(), int(wall.size())), nullptr);
        // The ticks bring the new obstacle into the set the queries read; before them a query
        // could still find the map open.
        Manager().Tick(400);
        Manager().Tick(500);
    }

    std::filesystem::path m_Dir;
};

// First the open map, where lengths are plain straight-line distances, then the same map cut in
// two by a wall.
TEST_F(PathFindingScriptTest, LibraryAnswersReachabilityAndMakesPaths)
{
    // One path is carried through all steps, so their order counts. From x = 1000, Advance(4000)
    // puts it at 5000. Reset keeps that distance while the path is on node 0 and sets it to 0 from
    // the last node. Advancing by 1e6 stops at the end. The length goes from 9000 by 2000 to 7000,
    // then ShortenByPercentage(1000) takes off 1000 units, not a percentage, giving 6000. Points
    // outside 0 to size - 1 come back as the zero vector.
    EXPECT_EQ("", Run(R"lua(
        -- The mesh runs from 0 to 20000; x and y are truncated, so -0.9 is still on it.
        eq(PathFindingLib.IsPositionValid(V(-0.9, 5000)), true, "-0.9")
        eq(PathFindingLib.IsPositionValid(V(-1, 5000)), false, "-1")
        eq(PathFindingLib.CanNavigate(V(1000, 1000), V(18000, 18000)), true, "open map")

        local path = PathFindingLib.CreatePath(V(1000, 1000), V(10000, 1000), 2)
        eq(path:IsValid(), true, "valid")
        eq(path:GetLength(), 9000, "length")
        eq(PathFindingLib.GetDistance(V(1000, 1000), V(10000, 1000)), 9000, "scratch distance")
        eq(path:GetSize(), 2, "size")
        eq(path:GetPoint(0), V(1000, 1000), "first point")
        eq(path:GetPoint(1), V(10000, 1000), "last point")
        eq(path:GetPoint(-1), V(0, 0), "point -1")
        eq(path:GetPoint(2), V(0, 0), "point size")
        eq(path:GetStart(), V(1000, 1000), "start")
        eq(path:GetEnd(), V(10000, 1000), "end")
        eq(path:GetHeading(), Vector3(1, 0, 0), "heading")

        path:Advance(4000)
        eq(path:GetDistance(), 4000, "travelled")
        eq(path:GetPosition().x, 5000, "position")
        path:Reverse()
        eq(path:GetDistance(), 4000, "Reverse changes nothing")
        eq(path:GetStart(), V(1000, 1000), "Reverse keeps the start")
        path:Reset()
        eq(path:GetDistance(), 4000, "Reset on node 0 keeps the distance")
        path:Advance(1e6)
        eq(path:IsFinished(), true, "finished")
        path:Reset()
        eq(path:GetDistance(), 0, "Reset from the last node")
        eq(path:IsFinished(), false, "not finished")
        path:Advance(1e6)

        path:ShortenByDistance(2000)
        eq(path:GetLength(), 7000, "shortened by a distance")
        path:ShortenByPercentage(1000)
        eq(path:GetLength(), 6000, "the percentage is a distance too")
        path:ReGenerate(V(1000, 2000), V(1000, 5000), true)
        eq(path:GetLength(), 3000, "re-generated")

        -- The missing object of the size queries is 0, not a report.
        eq(Path.GetLength(nil), 0, "GetLength(nil)")
        eq(Path.GetDistance(nil), 0, "GetDistance(nil)")
        eq(Path.GetSize(nil), 0, "GetSize(nil)")

        local empty = PathFindingLib.CreatePath(V(1000, 1000), V(1000, 1000))
        eq(empty:IsValid(), false, "from equal to to")
        eq(empty:GetPosition(), V(0, 0), "empty position")
        eq(PathFindingLib.AddTunnel(V(-5, 0), V(100, 100)), -1, "tunnel end off the mesh")
        local p = PathFindingLib.GenerateRandomPositionLocally(V(5000, 5000), 300)
        eq(math.abs(p.x - 5000) <= 300 and math.abs(p.y - 5000) <= 300, true, "random position near")
    )lua"));

    // Two regions: unreachable and no valid path, until a script tunnel joins them.
    SplitMap();
    // Both points lie on y = 10000 with the wall between them. An unreachable target has distance
    // 0, so 0 alone does not mean "already there"; with obstacles ignored the result is 15000 -
    // 5000 = 10000. The tunnel from 9000 to 11000 spans the wall. It gets index 0, so the tunnel
    // refused with -1 earlier used up no index.
    EXPECT_EQ("", Run(R"lua(
        eq(PathFindingLib.CanNavigate(V(5000, 10000), V(15000, 10000)), false, "split")
        eq(PathFindingLib.CreatePath(V(5000, 10000), V(15000, 10000)):IsValid(), false, "no path")
        eq(PathFindingLib.GetDistance(V(5000, 10000), V(15000, 10000)), 0, "no distance")
        eq(PathFindingLib.GetDistance(V(5000, 10000), V(15000, 10000), 0, true), 10000, "ignoring obstacles")
        eq(PathFindingLib.AddTunnel(V(9000, 10000), V(11000, 10000)), 0, "first tunnel index")
        eq(PathFindingLib.CanNavigate(V(5000, 10000), V(15000, 10000), 3), true, "through the tunnel")
    )lua"));
}

// Wrong types must be reported with the right position and type name, for library functions as
// well as for methods.
TEST_F(PathFindingScriptTest, BadArgumentsAreReportedByPosition)
{
    VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
    SetGlobal("tunnel", spTunnel);
    // The tunnel stands in as a native object of the wrong type where a path is expected, and the
    // path where a tunnel is expected. In method calls the object itself takes the first place, so
    // the first value after it is reported as 3: path.Advance(path, "far") complains about 3.
    EXPECT_EQ("", Run(R"lua(
        expect_error(2, "Expected VisVector_cl", PathFindingLib.CreatePath, 5, V(1, 1))
        expect_error(3, "Expected VisVector_cl", PathFindingLib.CanNavigate, V(1, 1), "to")
        expect_error(3, "Expected int", PathFindingLib.GenerateRandomPositionLocally, V(1, 1), "far")
        expect_error(1, "Expected native object of type Path*", PathFindingLib.DestroyPath, tunnel)
        expect_error(1, "Expected native object of type Actor *",
                     PathFindingLib.GetClosestUnobstructedPositionForActor, nil, V(1, 1))
        expect_error(1, "Expected native object of type Path*", Path.Advance, tunnel, 5)
        local path = PathFindingLib.CreatePath(V(1000, 1000), V(2000, 1000))
        expect_error(3, "Expected float", path.Advance, path, "far")
        expect_error(3, "Expected int", path.GetPoint, path)
        expect_error(1, "Expected native object of type TunnelComponent *", TunnelComponent.GetName, path)
        expect_error(3, "Expected int", tunnel.InitFromPoints, tunnel, nil, true, V(1, 1))
        expect_error(4, "Expected bool", tunnel.InitFromPoints, tunnel, 5, nil, V(1, 1))
    )lua"));
}

// Compares a path that native code also holds with one that belongs to the script alone.
TEST_F(PathFindingScriptTest, DestroyingAPathLetsGoOfTheScriptsHoldOnly)
{
    ASSERT_EQ("", Run(R"lua(
        kept = PathFindingLib.CreatePath(V(1000, 1000), V(2000, 1000))
        dropped = PathFindingLib.CreatePath(V(1000, 3000), V(2000, 3000))
    )lua"));
    lua_getglobal(L, "kept");
    // A strong reference, so this path has to survive the script's DestroyPath.
    VSmartPtr<Path> spHolder = LUA_GetNativeObject<Path>(L, -1); // a chore walking it
    lua_getglobal(L, "dropped");
    // A weak reference, so the test can see the path go without keeping it alive itself.
    VWeakPtr<Path> wpDropped = LUA_GetNativeObject<Path>(L, -1);
    lua_pop(L, 2);
    ASSERT_TRUE(spHolder);
    ASSERT_TRUE(wpDropped.Get());

    ASSERT_EQ("", Run("PathFindingLib.DestroyPath(kept) PathFindingLib.DestroyPath(dropped)"));
    // DestroyPath marks the script's hold as released; the reference is given up in this step.
    LUA_ProcessReleasedHolds();          // the frame step
    EXPECT_EQ(wpDropped.Get(), nullptr); // nothing else held it
    // The one reference left is spHolder's.
    EXPECT_EQ(spHolder->GetRefCount(), 1);
    EXPECT_FALSE(spHolder->HasScriptHold());
    // Again, and after the proxy is gone: the holder's reference stays the only one.
    ASSERT_EQ("", Run("PathFindingLib.DestroyPath(kept) kept = nil dropped = nil"));
    // Collects the two proxies. If the second DestroyPath or the collected proxy released the hold
    // once more, the count would drop to 0 and the path would be deleted while spHolder still
    // points to it.
    FullCollect();
    LUA_ProcessReleasedHolds();
    EXPECT_EQ(spHolder->GetRefCount(), 1);
    // Still a working path: from x = 1000 to 2000.
    EXPECT_FLOAT_EQ(spHolder->GetLength(), 1000.0f);

    // A path the script never destroys dies with its proxy.
    ASSERT_EQ("", Run("left = PathFindingLib.CreatePath(V(1000, 1000), V(2000, 1000))"));
    lua_getglobal(L, "left");
    VWeakPtr<Path> wpLeft = LUA_GetNativeObject<Path>(L, -1);
    lua_pop(L, 1);
    ASSERT_EQ("", Run("left = nil"));
    // Collecting the proxy and letting go of the native object are two steps, and both are needed
    // before the weak pointer reads null.
    FullCollect();
    LUA_ProcessReleasedHolds();
    EXPECT_EQ(wpLeft.Get(), nullptr);
}

// Sets tunnels up through both script entries and checks the native component after each.
TEST_F(PathFindingScriptTest, TunnelComponentsAreSetUpFromScripts)
{
    VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
    spTunnel->SetName("Gate");
    SetGlobal("tunnel", spTunnel);
    // The first call has a cost and a flag but no position, so it returns nothing. In the second
    // the string "stop" ends the list, and the vector after it is ignored.
    EXPECT_EQ("", Run(R"lua(
        eq(tunnel:GetName(), "Gate", "name")
        -- Positions are read up to the first value that is not a vector.
        eq(select("#", tunnel:InitFromPoints(40, false)), 0, "no position, no result")
        eq(select("#", tunnel:InitFromPoints(40, true, V(1000.7, 1000), V(2000, 1000), "stop", V(3000, 1000))),
           1, "one result")
    )lua"));
    // Two nodes: the point at x = 3000 came after the string.
    EXPECT_EQ(spTunnel->GetPath(true).GetPathNodeCount(), 2);
    // The script passed 1000.7; the fraction is cut off.
    EXPECT_EQ(spTunnel->GetPath(true).GetPathNode(0)->m_vPosition, VisVector_cl(1000, 1000, 0));
    EXPECT_EQ(spTunnel->GetKinds(true), (std::vector<uint8_t>{6, 6}));
    EXPECT_EQ(spTunnel->GetCost(), 40);
    EXPECT_TRUE(spTunnel->IsRestricted());

    EXPECT_EQ("", Run("tunnel:SetRestrictedToOwner(false) tunnel:SetEnabled(true)"));
    EXPECT_FALSE(spTunnel->IsRestricted());
    ASSERT_TRUE(spTunnel->IsEnabled());
    // An enabled tunnel is registered with the manager, and its connection id leads back to the
    // same component.
    EXPECT_EQ(Manager().GetTunnelComponent(spTunnel->GetConnectionId()), spTunnel.GetPtr());
    EXPECT_EQ("", Run("tunnel:SetEnabled(false)"));
    // Disabling takes the tunnel out of the manager again, although the component itself lives on.
    EXPECT_EQ(Manager().GetTunnelCount(), 0);

    VSmartPtr<TunnelComponent> spPlain = new TunnelComponent();
    SetGlobal("plain", spPlain);
    EXPECT_EQ("", Run("eq(plain:Init(V(100, 100), V(500, 100)), nil, 'Init')"));
    // GetPath(false) runs the other way, so its first node is the second position given to Init.
    // With true, as above, it starts at the first one.
    EXPECT_EQ(spPlain->GetPath(false).GetPathNode(0)->m_vPosition, VisVector_cl(500, 100, 0));
    // Init takes two positions and nothing else, so the cost stays 0 and the tunnel is open to
    // everyone.
    EXPECT_EQ(spPlain->GetCost(), 0);
    EXPECT_FALSE(spPlain->IsRestricted());
}

TEST_F(PathFindingScriptTest, ClosestPositionForAnActorHasASecondResultFalse)
{
    VSmartPtr<Actor> spActor = new Actor();
    SetGlobal("actor", spActor);
    // Without a path-finding shape the result is a single false, not a position followed by false.
    // A script can therefore test the first value.
    EXPECT_EQ("", Run(R"lua(
        eq(select("#", PathFindingLib.GetClosestUnobstructedPositionForActor(actor, V(1, 1))), 1, "no agent")
        eq(PathFindingLib.GetClosestUnobstructedPositionForActor(actor, V(1, 1)), false, "no agent")
    )lua"));
    // The shape is what the entry needs to give a position: the same call returned false before it
    // existed.
    ASSERT_TRUE(spActor->CreatePathFindingShape());
    const std::vector<IntegerPoint2D> block = {{4000, 4000}, {4000, 6000}, {6000, 6000}, {6000, 4000}};
    // No Tick comes between adding the block and the query, unlike in SplitMap, so the expected
    // position relies on the query seeing the obstacle without one.
    ASSERT_NE(Manager().AddObstacle(block.data(), int(block.size())), nullptr);
    // The point (5000, 5500) is 500 from the side at y = 6000, 1000 from the left and right sides
    // and 1500 from the one at y = 4000. It moves out to y = 6000 plus the unit's 30, which is
    // 6030. A free point comes back unchanged.
    EXPECT_EQ("", Run(R"lua(
        local p, second = PathFindingLib.GetClosestUnobstructedPositionForActor(actor, V(5000, 5500))
        eq(second, false, "second")
        eq(p, V(5000, 6030), "to the nearest side, clear of the unit's half-size")
        local q, again = PathFindingLib.GetClosestUnobstructedPositionForActor(actor, V(1000, 1000), 5)
        eq(q, V(1000, 1000), "free already")
        eq(again, false, "second again")
    )lua"));
    // Removed while the manager is still running, because TearDown shuts the manager down.
    spActor->DeletePathFindingShape();
}
// Every entry's checks not shown above: values as their position + 1, objects as argument 1.
TEST_F(PathFindingScriptTest, BadArgumentsOfEveryEntry)
{
    VSmartPtr<TunnelComponent> spTunnel = new TunnelComponent();
    SetGlobal("tunnel", spTunnel);
    // The loops call each method with an object of the wrong type and other arguments that often
    // do not fit either. The error still names argument 1, so the object is checked before the
    // values. The length of 1000 at the end shows that the rejected calls left the path unchanged.
    EXPECT_EQ("", Run(R"lua(
        local PATH = "Expected native object of type Path*"
        local TUNNEL = "Expected native object of type TunnelComponent *"
        expect_error(2, "Expected VisVector_cl", PathFindingLib.AddTunnel, nil, V(1, 1))
        expect_error(3, "Expected VisVector_cl", PathFindingLib.AddTunnel, V(1, 1), 7)
        expect_error(2, "Expected VisVector_cl", PathFindingLib.GenerateRandomPositionLocally, 1, 5)
        expect_error(2, "Expected VisVector_cl", PathFindingLib.CanNavigate, {}, V(1, 1))
        expect_error(3, "Expected VisVector_cl", PathFindingLib.CreatePath, V(1, 1))
        expect_error(2, "Expected VisVector_cl", PathFindingLib.GetDistance, "from", V(1, 1))
        expect_error(3, "Expected VisVector_cl", PathFindingLib.GetDistance, V(1, 1), nil)
        expect_error(2, "Expected VisVector_cl", PathFindingLib.IsPositionValid, 3)
        expect_error(1, "Expected native object of type Actor *",
                     PathFindingLib.GetClosestUnobstructedPositionForActor, tunnel, V(1, 1))
        local path = PathFindingLib.CreatePath(V(1000, 1000), V(2000, 1000))
        for _, name in ipairs({"Advance", "ReGenerate", "GetPoint", "IsFinished", "IsValid", "ShortenByDistance",
                               "ShortenByPercentage", "Reset", "Reverse", "GetStart", "GetEnd", "GetHeading",
                               "GetPosition"}) do
            expect_error(1, PATH, Path[name], tunnel, 1)
        end
        expect_error(3, "Expected VisVector_cl", path.ReGenerate, path, 1, V(1, 1))
        expect_error(4, "Expected VisVector_cl", path.ReGenerate, path, V(1, 1))
        expect_error(3, "Expected float", path.ShortenByDistance, path, "x")
        expect_error(3, "Expected float", path.ShortenByPercentage, path)
        expect_error(3, "Expected int", path.GetPoint, path, "0")
        for _, name in ipairs({"Init", "InitFromPoints", "SetEnabled", "SetRestrictedToOwner", "GetName"}) do
            expect_error(1, TUNNEL, TunnelComponent[name], path, V(1, 1), V(2, 2))
        end
        expect_error(3, "Expected VisVector_cl", tunnel.Init, tunnel, 1, V(1, 1))
        expect_error(4, "Expected VisVector_cl", tunnel.Init, tunnel, V(1, 1))
        expect_error(3, "Expected bool", tunnel.SetEnabled, tunnel, 1)
        expect_error(3, "Expected bool", tunnel.SetRestrictedToOwner, tunnel)
        eq(path:GetLength(), 1000, "nothing acted")
    )lua"));
    // The refused SetEnabled and AddTunnel calls must have left nothing behind in the manager.
    EXPECT_FALSE(spTunnel->IsEnabled());
    EXPECT_EQ(Manager().GetTunnelCount(), 0);
}

// GetDistance's scratch path is gone when the call returns: the agent's listeners are those
// of before; a path the script keeps outlives ticks and obstacle swaps and stays usable, and
// dropped it goes at the next frame step.
TEST_F(PathFindingScriptTest, ScratchAndKeptPathsLifetime)
{
    // Taken as a base value, because other listeners may already be registered with this agent.
    const int iListeners = Manager().GetAgent(0)->m_OnObstaclesChanged.GetCallbackCount();
    ASSERT_EQ("", Run("eq(PathFindingLib.GetDistance(V(1000, 1000), V(4000, 1000)), 3000, 'distance')"));
    EXPECT_EQ(iListeners, Manager().GetAgent(0)->m_OnObstaclesChanged.GetCallbackCount());

    ASSERT_EQ("", Run("kept = PathFindingLib.CreatePath(V(1000, 1000), V(4000, 1000))"));
    // Each living path listens for obstacle changes, so the count tells how many paths exist
    // without a pointer to them.
    EXPECT_EQ(iListeners + 1, Manager().GetAgent(0)->m_OnObstaclesChanged.GetCallbackCount());
    lua_getglobal(L, "kept");
    // Weak on purpose: a strong pointer here would keep the path alive and hide a release that
    // comes too early.
    VWeakPtr<Path> wpKept = LUA_GetNativeObject<Path>(L, -1);
    lua_pop(L, 1);
    // Ticks at 200, 400 and 600, each followed by a full collection and the release step. The Lua
    // global must be enough to carry the path through all three.
    for (uint32_t iTick = 1; iTick <= 3; ++iTick)
    {
        Manager().Tick(iTick * 200);
        FullCollect();
        LUA_ProcessReleasedHolds();
    }
    ASSERT_NE(wpKept.Get(), nullptr);
    EXPECT_EQ("", Run("kept:Advance(1000) eq(kept:GetDistance(), 1000, 'still usable')"));
    ASSERT_EQ("", Run("kept = nil"));
    // The collector may run in the middle of any script, so it just notes the release. The path is
    // still there until the next line but one lets it go.
    FullCollect();
    EXPECT_NE(wpKept.Get(), nullptr) << "never inside the collector";
    LUA_ProcessReleasedHolds();
    EXPECT_EQ(wpKept.Get(), nullptr);
    // The dropped path has also taken its listener away; one left behind would be called for a
    // path that is gone.
    EXPECT_EQ(iListeners, Manager().GetAgent(0)->m_OnObstaclesChanged.GetCallbackCount());
}
} // namespace
