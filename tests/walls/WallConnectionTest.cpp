// Wall sockets of buildings, their markers, and the rails the wall builder slides along.

#include "WallTestSupport.h"

#include "TestSupport.h"
#include "entities/GameEntity.h"
#include "nimbral/FileManager.h"
#include "nimbral/ScriptTools.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisDebugRenderer.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionRail.h"

#include <lua.hpp>

namespace WallTest
{
namespace
{
// LuaRecord is a plain C function with no place for a context pointer, so its records go into a
// static that outlives each test. SetUp has to clear it, or the lines of an earlier test would
// turn up in a later expectation.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s_calls;
    return s_calls;
}

int LuaRecord(lua_State* L)
{
    // lua_tostring gives null for a value that is neither a string nor a number. The "?" below
    // then stands in, because a std::string must not be built from null. Returning 0 tells Lua
    // that the call has no results.
    const char* szText = lua_tostring(L, 1);
    Calls().push_back(szText ? szText : "?");
    return 0;
}

class WallConnectionTest : public WallFixture
{
protected:
    void SetUp() override
    {
        WallFixture::SetUp();
        // Each call of the building's callback becomes one text such as "west,true,Wall". The flag
        // needs tostring because Lua's .. operator joins strings and numbers but not booleans.
        m_Dir.Write("scripts/building.lua", "function OnWallConnectionChanged(self, name, connected, wall)\n"
                                            "  Record(name .. ',' .. tostring(connected) .. ',' .. wall)\n"
                                            "end\n");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        // The script calls Record as a global, so it is registered in the master state before a
        // test triggers a wall change.
        lua_register(VScriptResourceManager::Instance().GetMasterState(), "Record", &LuaRecord);
        Calls().clear();
    }
    void TearDown() override
    {
        WallFixture::TearDown();
        Nimbral::ScriptTools::Reset();
    }

    // A building with one socket at (1000, 0) whose embedded point lies 100 units inside.
    WallConnection* Socket()
    {
        auto& entities = Nimbral::EntityManager::Instance();
        m_pBuilding = static_cast<GameEntity*>(entities.CreateEntity("GameEntity", VisVector_cl(900, 0, 0)));
        m_pBuilding->SetScript("scripts/building.lua");
        auto* pSocket =
            static_cast<WallConnection*>(entities.CreateEntity("WallConnection", VisVector_cl(1000, 0, 0)));
        pSocket->CreateWallData();
        pSocket->SetOwner(m_pBuilding);
        pSocket->SetName("west");
        // The embedded position is an offset from the socket, not a world position: a socket at x
        // = 1000 with -100 has its embedded point at x = 900.
        pSocket->SetEmbeddedPosition(WallVector_s(-100, 0, 0));
        // OnCreated is raised by hand, and only after owner, name and offset are set, so a
        // listener is handed a fully set up socket.
        WallConnectionCallbackDataObject data(&WallConnection::OnCreated, pSocket, m_pBuilding);
        WallConnection::OnCreated.TriggerCallbacks(&data);
        return pSocket;
    }
    // Commits an outside wall from the socket's external point to (2000, 0); gives its line.
    WallLineData* OutsideWall(WallConnection* pSocket)
    {
        WallChanges set;
        set.SetDefinition(m_pDefinition);
        WallChanges::PointChange far;
        far.m_iID = 128000;
        far.m_vPosition = WallVector_s(2000, 0, 0);
        WallChanges::PointChange joint;
        // The joint carries the real id of the external point, so the commit fastens the wall to
        // that point instead of making a new one. The far point has only a builder name and gets a
        // fresh id. Point names and line names are separate, which is why 128000 can serve for
        // both.
        joint.m_iID = pSocket->GetExternalPoint()->GetID();
        joint.m_vPosition = pSocket->GetExternalPoint()->GetPosition();
        set.AddPointChange(joint);
        set.AddPointChange(far);
        WallChanges::LineChange line;
        line.m_iID = 128000;
        line.m_iFirstPoint = joint.m_iID;
        line.m_iSecondPoint = 128000;
        set.AddLineChange(line);
        // The counter holds the id the next line will take. It must be read before the commit,
        // which uses that id up and moves the counter on.
        const int64_t iLine = WallLineData::m_sIDCounter;
        Walls().CommitChanges(set, nullptr, true);
        return Walls().FindWallLine(iLine);
    }

    TestSupport::TempDir m_Dir;
    GameEntity* m_pBuilding = nullptr;
};

TEST_F(WallConnectionTest, ASocketKeepsItsDataPrivate)
{
    WallConnection* pSocket = Socket();
    WallPointData* pExternal = pSocket->GetExternalPoint();
    WallPointData* pEmbedded = pSocket->GetEmbeddedPoint();
    ASSERT_TRUE(pExternal && pEmbedded && pSocket->GetLine());
    EXPECT_EQ(pSocket->GetLine()->GetPoint(0), pExternal);
    // None of the three is free. DestroyLine takes only free ends along, so this flag is what
    // keeps the socket's points when an outside wall is destroyed.
    EXPECT_FALSE(pExternal->IsFree());
    EXPECT_FALSE(pEmbedded->IsFree());
    EXPECT_FALSE(pSocket->GetLine()->IsFree());
    EXPECT_FALSE(pEmbedded->AllowsConnectionPoint());
    // Until a wall is built on it, the socket holds its points and line itself and the manager's
    // graph knows nothing of them.
    EXPECT_TRUE(Walls().GetPoints().empty());
    EXPECT_TRUE(Walls().GetLines().empty());
    // The external point is a joinable end: its marker belongs to the socket and is unlocked
    // by the point's own rule (one line).
    WallConnectionPoint* pMarker = pExternal->GetConnectionPoint();
    ASSERT_NE(pMarker, nullptr);
    EXPECT_EQ(pMarker->GetOwner(), pSocket);
    EXPECT_FALSE(pMarker->IsLocked());
    // An unlocked marker need not be enabled. The next test calls EnableLinesAndPoints(true)
    // before it expects an enabled one.
    EXPECT_FALSE(pMarker->IsEnabled());
    EXPECT_EQ(pEmbedded->GetConnectionPoint(), nullptr);

    // Moving the socket moves its points.
    pSocket->SetPosition(VisVector_cl(1000, 50, 0));
    EXPECT_EQ(pExternal->GetPosition().y, 50.0f);
    // The offset is kept through the move: 1000 - 100 is still 900, while y follows the socket to
    // 50.
    EXPECT_EQ(pEmbedded->GetPosition().x, 900.0f);
    EXPECT_EQ(pEmbedded->GetPosition().y, 50.0f);
}

TEST_F(WallConnectionTest, AnOutsideWallLocksEnablesAndTellsTheBuilding)
{
    WallConnection* pSocket = Socket();
    // Smart pointers, because the point and the line are still read after DestroyLine has changed
    // the graph.
    VSmartPtr<WallPointData> pExternal = pSocket->GetExternalPoint();
    VSmartPtr<WallLineData> pOwnLine = pSocket->GetLine();
    WallConnectionPoint* pMarker = pExternal->GetConnectionPoint();
    pSocket->EnableLinesAndPoints(true); // the builder snaps to the socket's end
    WallLineData* pOutside = OutsideWall(pSocket);
    ASSERT_NE(pOutside, nullptr);
    EXPECT_EQ(pSocket->GetOutsideLine(), pOutside);
    // One commit gives exactly one call. The last part is the name under which the wall definition
    // is stored.
    EXPECT_EQ(Calls(), std::vector<std::string>{"west,true,Wall"});
    // The external point now has two lines, the socket's own and the outside one, so the one-line
    // rule locks its marker.
    EXPECT_TRUE(pMarker->IsLocked());
    EXPECT_TRUE(pMarker->IsEnabled());
    // The commit reaches past the joint: the socket's own line takes over the wall's definition
    // and can now be found in the graph.
    EXPECT_EQ(pOwnLine->GetDefinition(), m_pDefinition);
    EXPECT_EQ(Walls().FindWallLine(pOwnLine->GetID()), pOwnLine.GetPtr());

    // The outside wall goes: the building hears false, the socket's data stays registered, whole
    // and without a definition, and the marker is released.
    Walls().DestroyLine(pOutside);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"west,true,Wall", "west,false,Wall"}));
    EXPECT_EQ(pSocket->GetOutsideLine(), nullptr);
    EXPECT_FALSE(pMarker->IsLocked());
    EXPECT_FALSE(pMarker->IsEnabled());
    EXPECT_EQ(Walls().FindWallLine(pOwnLine->GetID()), pOwnLine.GetPtr());
    EXPECT_EQ(Walls().FindWallPoint(pExternal->GetID()), pExternal.GetPtr());
    EXPECT_TRUE(pOwnLine->IsComplete());
    EXPECT_EQ(pOwnLine->GetDefinition(), nullptr);
    EXPECT_EQ(pExternal->GetDefinition(), nullptr);
    EXPECT_FALSE(pExternal->IsFinalized());
    // The line that remains is the socket's own.
    EXPECT_EQ(Walls().GetLines().size(), 1u);
}

// Records the sockets a callback reports.
class RemovalListener : public IVisCallbackHandler_cl
{
public:
    // The cast holds only because the listener is registered with OnRemoved alone, whose data
    // object is of this type.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        auto* pInfo = static_cast<WallConnectionCallbackDataObject*>(pData);
        m_Reports.emplace_back(pInfo->m_pConnection, pInfo->m_pOwner);
    }
    // Raw pointers: a reported socket may be gone once the removal is over, so the test looks only
    // at the owner.
    std::vector<std::pair<WallConnection*, GameEntity*>> m_Reports;
};

TEST_F(WallConnectionTest, RemovingTheSocketReleasesItsData)
{
    WallConnection* pSocket = Socket();
    // Keeps the line alive past its socket, so that its lost ends can be checked at the end.
    VSmartPtr<WallLineData> spLine = pSocket->GetLine();
    // Releasing nothing changes nothing.
    VSmartPtr<WallConnection> spEmpty = new WallConnection();
    spEmpty->SetWallData(nullptr, nullptr, nullptr);
    EXPECT_EQ(spEmpty->GetLine(), nullptr);
    EXPECT_TRUE(Walls().GetLines().empty());

    RemovalListener listener;
    WallConnection::OnRemoved.RegisterCallback(&listener);
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().RemoveEntity(pSocket, 0);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    // The listener is a local, so it has to leave the callback before it goes out of scope.
    WallConnection::OnRemoved.DeregisterCallback(&listener);
    ASSERT_EQ(listener.m_Reports.size(), 1u);
    EXPECT_EQ(listener.m_Reports[0].second, m_pBuilding);
    // The socket's line and both points went with it.
    EXPECT_TRUE(Walls().GetLines().empty());
    EXPECT_TRUE(Walls().GetPoints().empty());
    EXPECT_FALSE(spLine->IsComplete());
}

// A building pulled down before its socket: the socket forgets it, tells no one of a wall
// change, and its record names no owner.
TEST_F(WallConnectionTest, ASocketOutlivingItsBuildingLetsGoOfIt)
{
    WallConnection* pSocket = Socket();
    // Both the test and the record below use the socket after entities have been freed, so a
    // reference is held.
    VSmartPtr<WallConnection> keep = pSocket;
    ASSERT_EQ(pSocket->GetOwner(), m_pBuilding);
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().RemoveEntity(m_pBuilding, 0);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_EQ(pSocket->GetOwner(), nullptr);
    // The wall is still committed onto the socket's end. With no owner left there is no script to
    // call, so Calls() stays empty.
    OutsideWall(pSocket);
    EXPECT_TRUE(Calls().empty());
    VArchive out;
    out.WriteObject(pSocket);
    EXPECT_FALSE(out.IsFailed());
}

TEST_F(WallConnectionTest, RailSegments)
{
    struct RailCase
    {
        const char* m_szName;
        int m_iPoints;
        bool m_bClosed;
        size_t m_iSegments;
    };
    // An open rail of n points has n - 1 segments, a closed one has n because the last point leads
    // back to the first. No points give none in either case, and a single closed point gives one
    // segment of zero length.
    const std::vector<RailCase> cases = {
        {"closed, 4 points", 4, true, 4}, {"open, 4 points", 4, false, 3}, {"open, 1 point", 1, false, 0},
        {"closed, 1 point", 1, true, 1},  {"open, none", 0, false, 0},     {"closed, none", 0, true, 0},
    };
    for (const RailCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        VSmartPtr<WallConnectionRail> rail = new WallConnectionRail();
        EXPECT_EQ(rail->GetEmbedDistance(), 500.0f);
        rail->SetClosedShape(c.m_bClosed);
        // Points 0 to 3 lie at (0, 0), (1000, 0), (0, 1000) and (1000, 1000), so the first segment
        // runs along +x.
        for (int i = 0; i < c.m_iPoints; ++i)
            rail->AddPoint(new WallConnectionRailPoint{
                WallVector_s(i % 2 ? 1000.0f : 0.0f, i / 2 ? 1000.0f : 0.0f, 0.0f, 3.0f)});
        const std::vector<WallConnectionRail::RailLine_s> lines = rail->GetLineVector();
        EXPECT_EQ(lines.size(), c.m_iSegments);
        if (c.m_iPoints == 1 && c.m_bClosed)
        {
            EXPECT_TRUE(lines[0].m_vStart.SameXYZ(lines[0].m_vEnd));
        }
        if (c.m_iPoints >= 2)
        {
            // The start keeps the w of its point. The direction's w is 1, although both points
            // have w = 3 and their difference would be 0.
            EXPECT_EQ(lines[0].m_vStart.w, 3.0f);
            EXPECT_EQ(lines[0].m_vDirection.x, 1.0f);
            EXPECT_EQ(lines[0].m_vDirection.w, 1.0f);
        }
        EXPECT_NE(std::find(WallConnectionRail::GetLiveRails().begin(),
                            WallConnectionRail::GetLiveRails().end(), rail.GetPtr()),
                  WallConnectionRail::GetLiveRails().end());
    }
    // Each rail is dropped at the end of its pass, and a destroyed rail must have left the live
    // list.
    EXPECT_TRUE(WallConnectionRail::GetLiveRails().empty());
}

TEST_F(WallConnectionTest, RailEditsRecordsAndDrawing)
{
    VSmartPtr<WallConnectionRail> rail = new WallConnectionRail();
    auto* pA = new WallConnectionRailPoint{WallVector_s(0, 0, 0)};
    WallConnectionRailPoint stranger{WallVector_s(5, 5, 5)};
    rail->AddPoint(pA);
    rail->AddPoint(new WallConnectionRailPoint{WallVector_s(1000, 0, 0)});
    // Removing a point the rail does not hold has to leave the rail alone. This one is a local, so
    // the rail must not delete it either.
    rail->RemovePoint(&stranger);
    EXPECT_EQ(rail->GetPoints().size(), 2u);
    rail->SetEmbedDistance(250.0f);

    Vision::DebugRenderer.Clear();
    rail->Render();
    ASSERT_EQ(Vision::DebugRenderer.GetLines().size(), 5u);
    EXPECT_EQ(Vision::DebugRenderer.GetTriangles().size(), 2u);
    // The embedded line runs 250 units to the right of the rail (its side normal is (dy, -dx)).
    EXPECT_EQ(Vision::DebugRenderer.GetLines()[2].m_vStart, VisVector_cl(0, -250, 0));
    EXPECT_EQ(Vision::DebugRenderer.GetTriangles()[0].m_Color.a, 40);

    VArchive out;
    out.WriteObject(rail);
    // RemovePoint hands the point back to the caller, hence the delete. The record was written
    // before, so the copy still has both points.
    rail->RemovePoint(pA);
    delete pA;
    VArchive in(out.GetBuffer());
    VSmartPtr<WallConnectionRail> copy = in.ReadObject<WallConnectionRail>();
    ASSERT_TRUE(in.Close());
    ASSERT_EQ(copy->GetPoints().size(), 2u);
    EXPECT_EQ(copy->GetPoints()[1]->m_vPosition.x, 1000.0f);
    EXPECT_EQ(copy->GetEmbedDistance(), 250.0f);
}
} // namespace
} // namespace WallTest

namespace WallTest
{
namespace
{
TEST_F(WallConnectionTest, ClearingTheGraphLeavesNothingOfASocketsWall)
{
    WallConnection* pSocket = Socket();
    pSocket->EnableLinesAndPoints(true);
    ASSERT_NE(OutsideWall(pSocket), nullptr);
    // An outside wall running between two sockets' ends, whose going re-registers both.
    WallConnection* pOther = static_cast<WallConnection*>(
        Nimbral::EntityManager::Instance().CreateEntity("WallConnection", VisVector_cl(3000, 0, 0)));
    // This socket gets neither owner nor name, so no building hears of its wall.
    pOther->CreateWallData();
    pOther->EnableLinesAndPoints(true);
    WallChanges set;
    set.SetDefinition(m_pDefinition);
    for (WallConnection* p : {pSocket, pOther})
    {
        WallChanges::PointChange end;
        end.m_iID = p->GetExternalPoint()->GetID();
        end.m_vPosition = p->GetExternalPoint()->GetPosition();
        set.AddPointChange(end);
    }
    WallChanges::LineChange bridge;
    bridge.m_iID = 128100;
    bridge.m_iFirstPoint = set.GetPointChanges()[0].m_iID;
    bridge.m_iSecondPoint = set.GetPointChanges()[1].m_iID;
    set.AddLineChange(bridge);
    Walls().CommitChanges(set, nullptr, true);
    ASSERT_NE(pOther->GetOutsideLine(), nullptr);

    // A socket's line and points stay registered when its outside wall goes, as shown further up.
    // Clear therefore also has to remove what is registered while it is destroying lines.
    Walls().Clear();
    EXPECT_TRUE(Walls().GetLines().empty());
    EXPECT_TRUE(Walls().GetPoints().empty());
}
} // namespace
} // namespace WallTest
