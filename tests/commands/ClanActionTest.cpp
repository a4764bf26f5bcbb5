#include "../scripting/ScriptTestSupport.h"
#include "GameCommandSupport.h"

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "commands/ClanAction.h"
#include "entities/TargetIndicatorComponent.h"
#include "pathfinding/PathFindingManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

#include <cstring>

using namespace TorvaneBase;
using namespace CommandTest;

namespace
{
class ClanActionTest : public GameCommandFixture
{
protected:
    void SetUp() override
    {
        GameCommandFixture::SetUp();
        Write("scripts/estate/clans/user_clan.lua", R"(
function OnInit(self) Record("user clan init") end
function OnAdd(self, actor) Record("add") end
function OnRemove(self, actor) Record("remove") end
function DoFunction(self, name, action) Record(name .. " " .. action:GetCommandID()) end
)");
        Write("scripts/soldier.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
        Write("definitions/units.xml", R"(<definitions type="ActorDefinition">
  <unit name="Soldier"><scripting path="scripts/soldier.lua"/></unit>
</definitions>)");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        ASSERT_TRUE(LuaFuncs::Init());
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        PathFindingManager::sm_singleton.LoadMesh(VVertex2f(-10000.0f, -10000.0f),
                                                  VVertex2f(10000.0f, 10000.0f));
        TerrainManager::sm_singleton.SetBounds(VVertex2f(-10000.0f, -10000.0f),
                                               VVertex2f(10000.0f, 10000.0f));
        Nimbral::SimulationManager::Instance().SetCurrentTick(50);
    }
    void TearDown() override
    {
        for (Estate* estate : m_Estates)
            estate->DestroyAllClans();
        GameCommandFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
    }

    Actor* Soldier(float x, float y, Estate* pEstate, bool bInWorld = true)
    {
        Nimbral::ScopedSimulationTick tick;
        auto* actor = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Soldier", VisVector_cl(x, y, 0.0f), VisVector_cl()));
        if (bInWorld)
            actor->AddToWorld(pEstate);
        return actor;
    }
    static int64_t GUID(const Actor* pActor) { return static_cast<int64_t>(pActor->GetUniqueID()); }
};

template <class T> T ReadAt(const std::vector<uint8_t>& bytes, size_t iOffset)
{
    T value;
    std::memcpy(&value, bytes.data() + iOffset, sizeof(T));
    return value;
}
} // namespace

// The wire form field by field: type 11, tick, issuer, clan, estate, x y z, count, GUIDs low
// word first, target, formation, stance, rotation, command. Read back whole.
TEST_F(ClanActionTest, WireLayoutFieldByField)
{
    VSmartPtr<ClanAction> action = new ClanAction(VisVector_cl(1.5f, -2.5f, 3.0f), 0x01020304u, 2u,
                                                  0x1122334455667788LL, 45.0f, 3, 7, 22);
    action->SetExecuteTick(900);
    action->SetIssuer(m_pP2);
    action->AddActorGUID(0x0000000100000002LL);
    action->AddActorGUID(5);
    const std::vector<uint8_t> bytes = Packed(*action);
    ASSERT_EQ(2u + 4 + 4 + 4 + 4 + 12 + 4 + 16 + 8 + 4 + 4 + 4 + 4, bytes.size());
    EXPECT_EQ(11, ReadAt<int16_t>(bytes, 0));
    EXPECT_EQ(900, ReadAt<int32_t>(bytes, 2));
    EXPECT_EQ(m_pP2->GetID(), ReadAt<uint32_t>(bytes, 6));
    EXPECT_EQ(0x01020304u, ReadAt<uint32_t>(bytes, 10));
    EXPECT_EQ(0x04, bytes[10]) << "little-endian";
    EXPECT_EQ(2u, ReadAt<uint32_t>(bytes, 14));
    EXPECT_EQ(1.5f, ReadAt<float>(bytes, 18));
    EXPECT_EQ(-2.5f, ReadAt<float>(bytes, 22));
    EXPECT_EQ(3.0f, ReadAt<float>(bytes, 26));
    EXPECT_EQ(2u, ReadAt<uint32_t>(bytes, 30));
    EXPECT_EQ(2u, ReadAt<uint32_t>(bytes, 34)) << "low word first";
    EXPECT_EQ(1u, ReadAt<uint32_t>(bytes, 38));
    EXPECT_EQ(5u, ReadAt<uint32_t>(bytes, 42));
    EXPECT_EQ(0x55667788u, ReadAt<uint32_t>(bytes, 50));
    EXPECT_EQ(0x11223344u, ReadAt<uint32_t>(bytes, 54));
    EXPECT_EQ(3, ReadAt<int32_t>(bytes, 58));
    EXPECT_EQ(7, ReadAt<int32_t>(bytes, 62));
    EXPECT_EQ(45.0f, ReadAt<float>(bytes, 66));
    EXPECT_EQ(22, ReadAt<int32_t>(bytes, 70));

    VSmartPtr<ClanAction> read = PackRoundTrip(*action);
    ASSERT_TRUE(read);
    EXPECT_EQ(action->GetActorGUIDs(), read->GetActorGUIDs());
    EXPECT_EQ(7, read->GetStanceID()) << "the wire keeps the stance";
    EXPECT_EQ(0x1122334455667788LL, read->GetTargetGUID());
    EXPECT_EQ(0x01020304u, read->GetClanID());
    EXPECT_EQ(-2.5f, read->GetPosition().y);
}

// The peer's unit count is checked against the bytes left: the count the record carries reads,
// one more is dropped with a warning before anything is reserved.
TEST_F(ClanActionTest, UnitCountIsBoundedByTheBytesLeft)
{
    VSmartPtr<ClanAction> action = new ClanAction(VisVector_cl(), 0, 0, 0, 0.0f, 0, 0, 0);
    action->AddActorGUID(1);
    action->AddActorGUID(2);
    std::vector<uint8_t> bytes = Packed(*action);
    // The 20 bytes after the GUIDs (target, formation, stance, rotation, command) let a count of
    // 2 + 2 pass the byte check; the fields then run short. A huge count fails at once.
    struct Case
    {
        uint32_t m_iCount;
        bool m_bRead;
    };
    for (const Case c : {Case{2, true}, Case{3, false}, Case{0xFFFFFFFFu, false}})
    {
        SCOPED_TRACE(c.m_iCount);
        std::memcpy(bytes.data() + 30, &c.m_iCount, 4);
        PacketBuffer buffer;
        buffer.CopyFrom(bytes.data(), static_cast<int32_t>(bytes.size()));
        VisLogCapture log;
        EXPECT_EQ(c.m_bRead, static_cast<bool>(Action::ReadRecord(buffer)));
        if (c.m_iCount == 0xFFFFFFFFu)
        {
            EXPECT_TRUE(
                log.Contains("ClanAction::Unpack : A clan order claims more units than it carries; dropped"));
        }
    }
}

// The archive keeps everything but the stance; a version of 0 reads nothing more.
TEST_F(ClanActionTest, ArchiveWithoutTheStance)
{
    VSmartPtr<ClanAction> action = new ClanAction(VisVector_cl(10, 20, 30), 4, 1, 99, 90.0f, 2, 5, 26);
    action->AddActorGUID(7);
    action->AddActorGUID(8);
    VSmartPtr<ClanAction> read = ArchiveRoundTrip(*action);
    ASSERT_TRUE(read);
    EXPECT_EQ(0, read->GetStanceID());
    EXPECT_EQ((std::vector<int64_t>{7, 8}), read->GetActorGUIDs());
    EXPECT_EQ(4u, read->GetClanID());
    EXPECT_EQ(1u, read->GetEstateID());
    EXPECT_EQ(30.0f, read->GetPosition().z);
    EXPECT_EQ(99, read->GetTargetGUID());
    EXPECT_EQ(2, read->GetFormationID());
    EXPECT_EQ(90.0f, read->GetRotation());
    EXPECT_EQ(26, read->GetCommandID());
    EXPECT_STREQ("Clan action at (10.000000, 20.000000)", read->Describe().AsChar());
}

// Merging puts the other command's units in front and folds only adjacent repeats; CanMerge
// compares tick, point (strictly within 0.0001), clan, estate, target and command only.
TEST_F(ClanActionTest, MergeAndCanMerge)
{
    struct MergeCase
    {
        std::vector<int64_t> m_Into, m_Other, m_Result;
    };
    const MergeCase merges[] = {
        {{2, 3}, {1, 2}, {1, 2, 3}},
        {{2, 1}, {1}, {1, 2, 1}},
        {{}, {4, 4, 5}, {4, 5}},
        {{6}, {}, {6}},
    };
    for (const MergeCase& c : merges)
    {
        VSmartPtr<ClanAction> into = new ClanAction(VisVector_cl(), 1, 0, 0, 0.0f, 0, 0, 22);
        VSmartPtr<ClanAction> other = new ClanAction(VisVector_cl(), 1, 0, 0, 0.0f, 0, 0, 22);
        for (int64_t g : c.m_Into)
            into->AddActorGUID(g);
        for (int64_t g : c.m_Other)
            other->AddActorGUID(g);
        into->Merge(other);
        EXPECT_EQ(c.m_Result, into->GetActorGUIDs());
    }

    struct CanCase
    {
        const char* m_szName;
        VisVector_cl m_vPosition;
        uint32_t m_iClan, m_iEstate;
        int64_t m_iTarget;
        int32_t m_iCommand, m_iTick, m_iFormation;
        bool m_bMerge;
    };
    const CanCase cases[] = {
        {"same", VisVector_cl(100, 100, 0), 1, 0, 9, 22, 10, 0, true},
        {"within", VisVector_cl(100.00009f, 100, 0), 1, 0, 9, 22, 10, 0, true},
        {"beyond", VisVector_cl(100.00011f, 100, 0), 1, 0, 9, 22, 10, 0, false},
        {"clan", VisVector_cl(100, 100, 0), 2, 0, 9, 22, 10, 0, false},
        {"estate", VisVector_cl(100, 100, 0), 1, 1, 9, 22, 10, 0, false},
        {"target", VisVector_cl(100, 100, 0), 1, 0, 8, 22, 10, 0, false},
        {"command", VisVector_cl(100, 100, 0), 1, 0, 9, 23, 10, 0, false},
        {"tick", VisVector_cl(100, 100, 0), 1, 0, 9, 22, 11, 0, false},
        {"formation is not compared", VisVector_cl(100, 100, 0), 1, 0, 9, 22, 10, 3, true},
    };
    VSmartPtr<ClanAction> base = new ClanAction(VisVector_cl(100, 100, 0), 1, 0, 9, 0.0f, 0, 0, 22);
    base->SetExecuteTick(10);
    for (const CanCase& c : cases)
    {
        VSmartPtr<ClanAction> other = new ClanAction(c.m_vPosition, c.m_iClan, c.m_iEstate, c.m_iTarget,
                                                     30.0f, c.m_iFormation, 4, c.m_iCommand);
        other->SetExecuteTick(c.m_iTick);
        EXPECT_EQ(c.m_bMerge, base->CanMerge(other)) << c.m_szName;
    }
    EXPECT_FALSE(base->CanMerge(nullptr));
}

// Clan id 0: a new clan of the estate's next id from the user clan script, the units added in
// order (a unit without an agent or named by no entity skipped), then "DoFunction" "OnAction".
// A second command for that clan id moves units from another clan; a missing estate or clan
// does nothing.
TEST_F(ClanActionTest, ExecuteMakesOrFindsTheClan)
{
    Estate* estate = m_Estates[0];
    Actor* a = Soldier(1000, 1000, estate);
    Actor* b = Soldier(1100, 1000, estate);
    Actor* outside = Soldier(1200, 1000, estate, false);
    ASSERT_NE(nullptr, a->GetAgent());
    ASSERT_EQ(nullptr, outside->GetAgent());
    const uint32_t expectedID =
        (static_cast<uint32_t>(estate->GetGUIDBucket()) << 20) + estate->GetNextClanNumber();

    VSmartPtr<ClanAction> create =
        new ClanAction(VisVector_cl(5000, 5000, 0), 0, estate->GetID(), 0, 0.0f, 0, 0, 22);
    create->AddActor(a);
    create->AddActor(outside);
    create->AddActorGUID(123456789);
    Run(create, m_pP1);
    EXPECT_EQ(expectedID, create->GetExecutedClanID());
    Clan* clan = estate->GetClanByID(expectedID);
    ASSERT_NE(nullptr, clan);
    EXPECT_EQ(1u, clan->GetActorCount());
    EXPECT_EQ((std::vector<std::string>{"user clan init", "add", "OnAction 22"}), Recorded());

    Clan* other = estate->CreateClan("scripts/estate/clans/user_clan.lua");
    other->Add(b);
    Recorded().clear();
    VSmartPtr<ClanAction> join =
        new ClanAction(VisVector_cl(), expectedID, estate->GetID(), 0, 0.0f, 0, 0, 5);
    join->AddActor(b);
    join->AddActor(a);
    Run(join, m_pP1);
    EXPECT_EQ(2u, clan->GetActorCount());
    EXPECT_EQ(0u, other->GetActorCount());
    EXPECT_EQ((std::vector<std::string>{"remove", "add", "OnAction 5"}), Recorded());

    Recorded().clear();
    const uint32_t clans = estate->GetClanCount();
    Run(new ClanAction(VisVector_cl(), 0, 77, 0, 0.0f, 0, 0, 5), m_pP1);
    Run(new ClanAction(VisVector_cl(), expectedID + 50, estate->GetID(), 0, 0.0f, 0, 0, 5), m_pP1);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(clans, estate->GetClanCount());
}

// The preview: only on the issuer's machine and only for the command ids 22 to 26 and 28; 23
// and 24 put every marker on the point; 28 centres the formation on the units themselves.
TEST_F(ClanActionTest, LocalFeedbackForTheIssuerAndItsCommands)
{
    Estate* estate = m_Estates[0];
    Actor* a = Soldier(1000, 1000, estate);
    Actor* b = Soldier(1200, 1000, estate);
    struct Case
    {
        int32_t m_iCommand;
        Player* m_pIssuer;
        size_t m_iMarkers;
    };
    const Case cases[] = {{21, m_pP1, 0}, {22, m_pP1, 2}, {26, m_pP1, 2}, {27, m_pP1, 0},
                          {28, m_pP1, 2}, {23, m_pP1, 2}, {22, m_pP2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_iCommand);
        VSmartPtr<ClanAction> action =
            new ClanAction(VisVector_cl(4000, 3000, 0), 0, estate->GetID(), 0, 0.0f, 0, 0, c.m_iCommand);
        action->SetIssuer(c.m_pIssuer);
        action->AddActor(a);
        action->AddActor(b);
        action->OnQueuedFrame();
        EXPECT_TRUE(action->IsQueuedFrameDone());
        ASSERT_EQ(c.m_iMarkers, action->GetMarkers().size());
        if (c.m_iMarkers == 0)
            continue;
        const VisVector_cl p0 = action->GetMarkers()[0].m_vPoint;
        const VisVector_cl p1 = action->GetMarkers()[1].m_vPoint;
        if (c.m_iCommand == 23)
        {
            EXPECT_EQ(4000.0f, p0.x);
            EXPECT_EQ(4000.0f, p1.x);
        }
        else
        {
            // Two slots 120 apart centred on the anchor: the command's point, or for 28 the
            // units' mean (1100, 1000).
            const float cx = c.m_iCommand == 28 ? 1100.0f : 4000.0f;
            EXPECT_FLOAT_EQ(cx - 60.0f, p0.x);
            EXPECT_FLOAT_EQ(cx + 60.0f, p1.x);
        }
    }
}

// The preview shows each listed unit's marker at its slot point, at the ground's height there: a
// unit without the marker component gets one, a unit with one keeps it and its target moves. The
// recorded points stay as they were.
TEST_F(ClanActionTest, ThePreviewShowsEachUnitsMarkerAtItsSlotOnTheGround)
{
    LoadWorld();
    // A slope along x: the two slots, 120 apart, stand at different heights.
    for (int y = 0; y < m_pTerrain->GetSamplesY(); ++y)
        for (int x = 0; x < m_pTerrain->GetSamplesX(); ++x)
            m_pTerrain->SetHeightSample(x, y, 1000.0f + 10.0f * static_cast<float>(x));
    Estate* estate = m_Estates[0];
    Actor* a = Soldier(1000, 1000, estate);
    Actor* b = Soldier(1200, 1000, estate);
    VSmartPtr<TargetIndicatorComponent> spHeld = new TargetIndicatorComponent();
    ASSERT_TRUE(b->AddComponent(spHeld));
    VSmartPtr<ClanAction> action =
        new ClanAction(VisVector_cl(4000, 3000, 0), 0, estate->GetID(), 0, 0.0f, 0, 0, 22);
    action->SetIssuer(m_pP1);
    action->AddActor(a);
    action->AddActor(b);
    // What this machine alone shows takes no id the peers hand out.
    const std::map<uint32_t, uint64_t> counters = Nimbral::GUIDManager::Instance().GetNextInBuckets();
    action->OnQueuedFrame();
    EXPECT_EQ(counters, Nimbral::GUIDManager::Instance().GetNextInBuckets());
    ASSERT_EQ(2u, action->GetMarkers().size());
    const Actor* units[] = {a, b};
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const ClanAction::Marker_s& marker = action->GetMarkers()[i];
        EXPECT_EQ(static_cast<int64_t>(units[i]->GetUniqueID()), marker.m_iGUID);
        EXPECT_FLOAT_EQ(4000.0f + (i == 0 ? -60.0f : 60.0f), marker.m_vPoint.x);
        EXPECT_FLOAT_EQ(TerrainManager::sm_singleton.GetHeightAtPosition(marker.m_vPoint), marker.m_vPoint.z);
        const TargetIndicatorComponent* pIndicator = units[i]->GetComponentOfType<TargetIndicatorComponent>();
        ASSERT_NE(nullptr, pIndicator);
        EXPECT_EQ(marker.m_vPoint, pIndicator->GetTarget());
        ASSERT_NE(nullptr, pIndicator->GetMarker());
        EXPECT_FLOAT_EQ(marker.m_vPoint.z + TargetIndicatorComponent::MARKER_HEIGHT,
                        pIndicator->GetMarker()->GetPosition().z);
        EXPECT_EQ(0xFFFFFFFFu, pIndicator->GetMarker()->GetVisibleBitmask());
    }
    EXPECT_GT(action->GetMarkers()[1].m_vPoint.z, action->GetMarkers()[0].m_vPoint.z + 1.0f)
        << "on the slope";
    EXPECT_EQ(spHeld, b->GetComponentOfType<TargetIndicatorComponent>()) << "the unit's own is reused";

    // Another player's order shows nothing here.
    Actor* c = Soldier(1400, 1000, estate);
    VSmartPtr<ClanAction> theirs =
        new ClanAction(VisVector_cl(4000, 3000, 0), 0, estate->GetID(), 0, 0.0f, 0, 0, 22);
    theirs->SetIssuer(m_pP2);
    theirs->AddActor(c);
    theirs->OnQueuedFrame();
    EXPECT_EQ(nullptr, c->GetComponentOfType<TargetIndicatorComponent>());
}

// The slot point is tested with the unit's own path-finding agent on the line from the anchor.
// In front of an obstacle a unit of agent 0 stops 20 short of where its agent meets it; the path
// finder knows no other agent, so for a unit of another agent the line is blocked without a hit
// point and its point is the anchor.
TEST_F(ClanActionTest, ThePreviewTestsEachSlotWithTheUnitsOwnAgent)
{
    Estate* estate = m_Estates[0];
    Actor* a = Soldier(1000, 1000, estate);
    Actor* b = Soldier(1200, 1000, estate);
    // Slots at x 3940 and 4060; a square of half-size 20 at x 4100 reaches, for an agent of
    // half-size 30, back to x 4050.
    const IntegerPoint2D square[] = {{4080, 2980}, {4080, 3020}, {4120, 3020}, {4120, 2980}};
    ASSERT_NE(nullptr, PathFindingManager::sm_singleton.AddObstacle(square, 4));
    struct Case
    {
        int32_t m_iAgentOfB;
        float m_fExpectedX;
    };
    for (const Case& c : {Case{0, 4030.0f}, Case{1, 4000.0f}})
    {
        SCOPED_TRACE(c.m_iAgentOfB);
        b->GetAgent()->m_iAgentIndex = c.m_iAgentOfB;
        VSmartPtr<ClanAction> action =
            new ClanAction(VisVector_cl(4000, 3000, 0), 0, estate->GetID(), 0, 0.0f, 0, 0, 22);
        action->SetIssuer(m_pP1);
        action->AddActor(a);
        action->AddActor(b);
        action->OnQueuedFrame();
        ASSERT_EQ(2u, action->GetMarkers().size());
        EXPECT_FLOAT_EQ(3940.0f, action->GetMarkers()[0].m_vPoint.x) << "a's line is free";
        EXPECT_FLOAT_EQ(c.m_fExpectedX, action->GetMarkers()[1].m_vPoint.x);
        EXPECT_FLOAT_EQ(3000.0f, action->GetMarkers()[1].m_vPoint.y);
    }
    b->GetAgent()->m_iAgentIndex = 0;
}

namespace
{
// The clan command and the formation requests as scripts make them.
class ClanScriptTest : public ClanActionTest
{
protected:
    void SetUp() override
    {
        ClanActionTest::SetUp();
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
    }
    std::string Run(const std::string& code) { return ScriptTest::RunChunk(L, code); }
    void SetGlobal(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        ScriptTest::SetGlobalObject(L, szName, pObject);
    }
    template <class T> T* Global(const char* szName)
    {
        lua_getglobal(L, szName);
        T* pObject = LUA_GetNativeObject<T>(L, -1);
        lua_pop(L, 1);
        return pObject;
    }
    lua_State* L = nullptr;
};
} // namespace

// A script's clan command: its fields read back through its table and from the execution list
// in the wire form; stamped when made; nothing queued or run before Broadcast, then it runs on
// its tick; broadcast again, it is refused with the warning and runs once.
TEST_F(ClanScriptTest, ClanCommandFromAScript)
{
    Estate* estate = m_Estates[0];
    Actor* a = Soldier(1000, 1000, estate);
    Actor* b = Soldier(1100, 1000, estate);
    GameEntity* target = Place("Tower", 3000, 3000, m_Estates[2]);
    SetGlobal("a", a);
    SetGlobal("b", b);
    SetGlobal("target", target);
    ASSERT_EQ("", Run("ESTATE = " + std::to_string(estate->GetID())));
    ASSERT_EQ("", Run(R"(
        order = ActionLib.CreateClanAction(0, ESTATE, Vector3(4000, 3000, 5), 90, 2, 4, target, 22)
        order:AddActor(a)
        order:AddActor(b)
        order:AddActor(a)
        eq(order:GetPosition(), Vector3(4000, 3000, 5), "position")
        eq(order:GetTarget(), target, "target")
        eq(order:GetRotation(), 90, "rotation")
        eq(order:GetFormationID(), 2, "formation")
        eq(order:GetStanceID(), 4, "stance")
        eq(order:GetCommandID(), 22, "command")
        eq(order:GetPlayer():GetName(), "Alda", "issuer")
        plain = ActionLib.CreateClanAction(0, ESTATE, Vector3(1, 2, 3))
        eq(plain:GetTarget(), nil, "no target")
        eq(plain:GetRotation(), 0, "rotation default")
        eq(plain:GetFormationID(), 0, "formation default")
        eq(plain:GetStanceID(), 0, "stance default")
        eq(plain:GetCommandID(), 0, "command default")
    )"));
    ClanAction* pOrder = Global<ClanAction>("order");
    ASSERT_NE(nullptr, pOrder);
    EXPECT_EQ((std::vector<int64_t>{GUID(a), GUID(b), GUID(a)}), pOrder->GetActorGUIDs())
        << "no duplicate test";
    EXPECT_EQ(51, pOrder->GetExecuteTick()) << "stamped when made";
    EXPECT_EQ(0u, ActionManager::Instance().GetExecutionList().GetCount());
    RunTick(51);
    EXPECT_TRUE(Recorded().empty()) << "nothing runs before Broadcast";
    EXPECT_EQ(0u, estate->GetClanCount());

    Nimbral::SimulationManager::Instance().SetCurrentTick(60);
    ASSERT_EQ(
        "", Run("order = ActionLib.CreateClanAction(0, ESTATE, Vector3(4000, 3000, 5), 90, 2, 4, target, 22) "
                "order:AddActor(a) order:AddActor(b) ActionLib.Broadcast(order)"));
    ActionList& list = ActionManager::Instance().GetExecutionList();
    ASSERT_EQ(1u, list.GetCount());
    ASSERT_TRUE(list.GetAt(0)->IsOfType(ClanAction::GetClassTypeId()));
    const VSmartPtr<ClanAction> read = PackRoundTrip(*static_cast<ClanAction*>(list.GetAt(0)));
    ASSERT_TRUE(read);
    EXPECT_EQ(0u, read->GetClanID());
    EXPECT_EQ(estate->GetID(), read->GetEstateID());
    EXPECT_EQ(VisVector_cl(4000, 3000, 5), read->GetPosition());
    EXPECT_EQ(90.0f, read->GetRotation());
    EXPECT_EQ(2, read->GetFormationID());
    EXPECT_EQ(4, read->GetStanceID());
    EXPECT_EQ(static_cast<int64_t>(target->GetUniqueID()), read->GetTargetGUID());
    EXPECT_EQ(22, read->GetCommandID());
    EXPECT_EQ((std::vector<int64_t>{GUID(a), GUID(b)}), read->GetActorGUIDs());
    EXPECT_EQ(61, read->GetExecuteTick());
    EXPECT_EQ(m_pP1->GetID(), read->GetIssuer() ? read->GetIssuer()->GetID() : 0u);

    VisLogCapture log;
    ASSERT_EQ("", Run("ActionLib.Broadcast(order)"));
    EXPECT_EQ(1u, list.GetCount());
    const std::vector<std::string> warnings = log.GetTexts(VLogLevel_e::Warning);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(0u, warnings[0].find("ActionManager::AddAction : Command already submitted, not queued again"))
        << warnings[0];
    RunTick(61);
    EXPECT_EQ((std::vector<std::string>{"user clan init", "add", "add", "OnAction 22"}), Recorded());
    ASSERT_EQ(1u, estate->GetClanCount());
    EXPECT_EQ(2u, estate->GetClanByID(Global<ClanAction>("order")->GetExecutedClanID())->GetActorCount());
}

// Every entry's checks, and no command made after a failed one.
TEST_F(ClanScriptTest, ClanCommandBadArguments)
{
    SetGlobal("a", Soldier(1000, 1000, m_Estates[0]));
    SetGlobal("estate", m_Estates[0]);
    EXPECT_EQ("", Run(R"(
        expect_error(2, "Expected int", ActionLib.CreateClanAction, "0", 1, Vector3(1, 1, 1))
        expect_error(3, "Expected int", ActionLib.CreateClanAction, 0, nil, Vector3(1, 1, 1))
        expect_error(4, "Expected VisVector_cl", ActionLib.CreateClanAction, 0, 1, 5)
        local order = ActionLib.CreateClanAction(0, 1, Vector3(1, 1, 1), "r", "f", "s", estate, "c")
        eq(order:GetRotation(), 0, "optional values keep their defaults")
        eq(order:GetTarget(), nil, "an estate is no target")
        eq(order:GetCommandID(), 0, "command")
        local ORDER = "Expected native object of type ClanAction*"
        for _, name in ipairs({"GetPosition", "GetTarget", "GetRotation", "GetFormationID", "GetStanceID",
                               "GetCommandID"}) do
            expect_error(1, ORDER, ClanAction[name], a)
        end
        expect_error(1, ORDER, ClanAction.AddActor, estate, a)
        expect_error(1, "Expected native object of type Actor*", order.AddActor, order, estate)
        expect_error(1, "Expected native object of type Action *", ActionLib.Broadcast, estate)
    )"));
    EXPECT_EQ(0u, ActionManager::Instance().GetExecutionList().GetCount());
}

// A command kept in a global lives across ticks and stays usable; dropped unbroadcast, it is
// freed at the next frame step and never reaches the lists.
TEST_F(ClanScriptTest, AScriptsCommandLivesWhileTheScriptKeepsIt)
{
    ASSERT_EQ("", Run("ESTATE = " + std::to_string(m_Estates[0]->GetID())));
    ASSERT_EQ("", Run("kept = ActionLib.CreateClanAction(0, ESTATE, Vector3(1, 1, 1), 0, 0, 0, nil, 9) "
                      "dropped = ActionLib.CreateClanAction(0, ESTATE, Vector3(1, 1, 1))"));
    VWeakPtr<ClanAction> wpKept = Global<ClanAction>("kept");
    VWeakPtr<ClanAction> wpDropped = Global<ClanAction>("dropped");
    ASSERT_TRUE(wpKept.Get() && wpDropped.Get());
    ASSERT_EQ("", Run("dropped = nil"));
    for (uint32_t iTick = 51; iTick < 55; ++iTick)
    {
        RunTick(iTick);
        lua_gc(L, LUA_GCCOLLECT, 0);
        LUA_ProcessReleasedHolds();
    }
    EXPECT_EQ(nullptr, wpDropped.Get());
    ASSERT_NE(nullptr, wpKept.Get());
    EXPECT_EQ("", Run("eq(kept:GetCommandID(), 9, 'still usable')"));
    EXPECT_EQ(0u, ActionManager::Instance().GetHistoryList().GetCount());
    ASSERT_EQ("", Run("kept = nil"));
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_NE(nullptr, wpKept.Get()) << "never inside the collector";
    LUA_ProcessReleasedHolds();
    EXPECT_EQ(nullptr, wpKept.Get());
}

// A place in formation is a request of the tick with the script's values (defaults: formation
// 0, both flags false); the function returns nothing.
TEST_F(ClanScriptTest, GotoFormationPositionQueuesARequest)
{
    Actor* a = Soldier(1000, 1000, m_Estates[0]);
    Actor* b = Soldier(1200, 1000, m_Estates[0]);
    Actor* bare = Soldier(1400, 1000, m_Estates[0], false);
    ASSERT_TRUE(a->HasPathFindingShape());
    ASSERT_FALSE(bare->HasPathFindingShape());
    SetGlobal("a", a);
    SetGlobal("b", b);
    SetGlobal("bare", bare);
    ASSERT_EQ("", Run(R"(
        eq(select("#", GameLib.CreateGotoFormationPositionChore(a, Vector3(5000, 6000, 0), 90)), 0, "no result")
        GameLib.CreateGotoFormationPositionChore(b, Vector3(5000, 6000, 0), 45)
        GameLib.CreateGotoFormationPositionChore(a, Vector3(7000, 6000, 0), 30, 3, true, true)
        GameLib.CreateGotoFormationPositionChore(bare, Vector3(7000, 6000, 0), 30)
    )"));
    ASSERT_EQ(2u, PathFindingManager::sm_singleton.GetFormationRequestCount())
        << "a unit without a shape asks nothing";
    const FormationRequest_s* pFirst = PathFindingManager::sm_singleton.GetFormationRequest(0);
    EXPECT_EQ(VisVector_cl(5000, 6000, 0), pFirst->m_vDestination);
    EXPECT_EQ(90.0f, pFirst->m_fHeading) << "the first heading of a merged request";
    EXPECT_EQ(0, pFirst->m_iFormationID);
    EXPECT_FALSE(pFirst->m_bTogether);
    EXPECT_FALSE(pFirst->m_bSecond);
    ASSERT_EQ(2u, pFirst->m_Actors.size());
    EXPECT_EQ(b, pFirst->m_Actors[1].GetPtr());
    const FormationRequest_s* pSecond = PathFindingManager::sm_singleton.GetFormationRequest(1);
    EXPECT_EQ(3, pSecond->m_iFormationID);
    EXPECT_TRUE(pSecond->m_bTogether);
    EXPECT_TRUE(pSecond->m_bSecond);
    EXPECT_EQ(30.0f, pSecond->m_fHeading);

    EXPECT_EQ("", Run(R"(
        local ACTOR = "Expected native object of type Actor*"
        expect_error(1, ACTOR, GameLib.CreateGotoFormationPositionChore, nil, Vector3(1, 1, 0), 0)
        expect_error(1, ACTOR, GameLib.CreateGotoFormationPositionChore, Vector3(1, 1, 0), Vector3(1, 1, 0), 0)
        expect_error(3, "Expected VisVector_cl", GameLib.CreateGotoFormationPositionChore, a, 5, 0)
        expect_error(4, "Expected float", GameLib.CreateGotoFormationPositionChore, a, Vector3(1, 1, 0))
    )"));
    EXPECT_EQ(2u, PathFindingManager::sm_singleton.GetFormationRequestCount());
    PathFindingManager::sm_singleton.Reset(); // the requests hold the units
}
