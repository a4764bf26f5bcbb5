#include "../entities/EntityTestSupport.h"
#include "../scripting/ScriptTestSupport.h"

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "actors/Cluster.h"
#include "entities/GameEntityManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// The clan script tells every call it receives; units are named by their x position.
const char* const CLAN_SCRIPT = R"(
function OnConstruct(self) Record("construct") end
function OnInit(self) Record("init") end
function OnDeInit(self) Record("deinit") end
function OnAdd(self, actor) Record("add") end
function OnRemove(self, actor) Record("remove") end
function OnUpdate(self) Record("update") end
)";

const char* const DEFINITIONS = R"(<definitions type="ActorDefinition">
  <unit name="Spearman"><scripting path="scripts/unit.lua"/></unit>
</definitions>)";

class ClanTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/estate/estate.lua", "");
        Write("scripts/clan.lua", CLAN_SCRIPT);
        Write("scripts/unit.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
        Write("definitions/units.xml", DEFINITIONS);
        ASSERT_TRUE(LuaFuncs::Init());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        m_pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        m_pLord->AddEstate(m_pEstate);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    Actor* Unit(float x, float y, float z = 0.0f)
    {
        auto* actor = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create("Spearman", VisVector_cl(x, y, z), VisVector_cl()));
        m_Units.emplace_back(actor);
        return actor;
    }
    static void Move(Actor* pActor, const VisVector_cl& v)
    {
        if (auto* lockstep = pActor->GetComponentOfType<Nimbral::LockstepTransformComponent>())
            lockstep->SetPosition(v, true, true);
        pActor->SetPosition(v);
    }
    Clan* NewClan()
    {
        Clan* clan = m_pEstate->CreateClan("scripts/clan.lua");
        Recorded().clear();
        return clan;
    }
    void Tick(uint32_t iTick)
    {
        Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
        m_pLord->UpdateEstates();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    Player* m_pLord = nullptr;
    Estate* m_pEstate = nullptr;
    std::vector<VSmartPtr<Actor>> m_Units;
};
} // namespace

// A new clan: its id is the estate's bucket shifted by 20 plus the running number, its script
// is bound and initialised; the estate finds it by id.
TEST_F(ClanTest, CreationNumbersTheClanAndRunsItsScript)
{
    Recorded().clear();
    Clan* a = m_pEstate->CreateClan("scripts/clan.lua");
    Clan* b = m_pEstate->CreateClan("scripts/clan.lua");
    const uint32_t base = static_cast<uint32_t>(m_pEstate->GetGUIDBucket()) << 20;
    EXPECT_EQ(base + 1, a->GetID());
    EXPECT_EQ(base + 2, b->GetID());
    EXPECT_EQ(b, m_pEstate->GetClanByID(base + 2));
    EXPECT_EQ(nullptr, m_pEstate->GetClanByID(base + 3));
    EXPECT_EQ((std::vector<std::string>{"construct", "init", "construct", "init"}), Recorded());
}

// The join distance: 599 from a member joins its cluster, 600 makes a new one (on both axes and
// in 3-D alike); a unit already in the clan is refused without a script call.
TEST_F(ClanTest, JoinDistanceOnBothSidesOfItsLimit)
{
    struct Case
    {
        VisVector_cl m_vOffset;
        uint32_t m_iClusters;
    };
    const Case cases[] = {
        {VisVector_cl(599, 0, 0), 1},   {VisVector_cl(600, 0, 0), 2},
        {VisVector_cl(0, 599, 0), 1},   {VisVector_cl(0, 600, 0), 2},
        {VisVector_cl(0, 360, 479), 1}, {VisVector_cl(0, 360, 480), 2}, // 3-D: 599.2 and 600
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_vOffset.x + c.m_vOffset.y * 10 + c.m_vOffset.z * 100);
        Clan* clan = NewClan();
        Actor* first = Unit(1000, 1000, 0);
        Actor* second = Unit(1000 + c.m_vOffset.x, 1000 + c.m_vOffset.y, c.m_vOffset.z);
        EXPECT_TRUE(clan->Add(first));
        EXPECT_TRUE(clan->Add(second));
        EXPECT_EQ(c.m_iClusters, clan->GetClusterCount());
        EXPECT_EQ(2u, clan->GetActorCount());
        EXPECT_EQ(clan, first->GetCluster()->GetClan());
        EXPECT_FALSE(clan->Add(second));
        EXPECT_EQ((std::vector<std::string>{"add", "add"}), Recorded());
    }
}

// However close, a unit on another height level or another ground entity never joins.
TEST_F(ClanTest, LevelAndGroundEntityAreNeverMixed)
{
    Clan* clan = NewClan();
    Actor* low = Unit(1000, 1000, 0);
    Actor* high = Unit(1000, 1010, 510); // level 1, 510 apart in 3-D: still within 600
    ASSERT_EQ(1, high->GetLevel());
    clan->Add(low);
    EXPECT_FALSE(low->GetCluster()->CanIntegrate(high, 600.0f));
    clan->Add(high);
    EXPECT_EQ(2u, clan->GetClusterCount());

    // A cluster standing on a platform refuses a unit on the ground beside it.
    Clan* other = NewClan();
    Actor* a = Unit(3000, 3000);
    Actor* b = Unit(3010, 3000);
    other->Add(a);
    VSmartPtr<Actor> platform = Unit(5000, 5000);
    a->GetCluster()->SetGroundEntity(platform);
    EXPECT_FALSE(a->GetCluster()->CanIntegrate(b, 600.0f));
    other->Add(b);
    EXPECT_EQ(2u, other->GetClusterCount());
}

// A moving cluster resplits: members with no chain of links closer than 1200 go to another
// cluster, the count stays and "OnAdd" is not called. At 1199 they stay together.
TEST_F(ClanTest, ResplitAtItsThresholdWithoutOnAdd)
{
    for (float gap : {1199.0f, 1200.0f})
    {
        SCOPED_TRACE(gap);
        Clan* clan = NewClan();
        Actor* a = Unit(1000, 1000);
        Actor* b = Unit(1300, 1000);
        clan->Add(a);
        clan->Add(b);
        ASSERT_EQ(1u, clan->GetClusterCount());
        Recorded().clear();
        Move(b, VisVector_cl(1000 + gap, 1000, 0));
        b->SetSpeed(2.0f);
        clan->Update();
        EXPECT_EQ(gap < 1200.0f ? 1u : 2u, clan->GetClusterCount());
        EXPECT_EQ(2u, clan->GetActorCount());
        EXPECT_TRUE(clan->IsMoving());
        EXPECT_TRUE(Recorded().empty());
        b->SetSpeed(0.0f);
    }
}

// Still clusters keep their sphere; a moving one gets Ritter's sphere plus the margin.
TEST_F(ClanTest, BoundingSphereOfAMovingCluster)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    Actor* b = Unit(1400, 1000);
    clan->Add(a);
    clan->Add(b);
    Cluster* cluster = a->GetCluster();
    clan->Update();
    EXPECT_EQ(0.0f, cluster->GetRadius()) << "nothing moved";
    a->SetSpeed(1.0f);
    clan->Update();
    EXPECT_FLOAT_EQ(1200.0f, cluster->GetCenter().x);
    EXPECT_FLOAT_EQ(1000.0f, cluster->GetCenter().y);
    EXPECT_FLOAT_EQ(300.0f, cluster->GetRadius());
    EXPECT_TRUE(cluster->IsPointInside(VisVector_cl(1200, 1290, 0)));
    EXPECT_FALSE(cluster->IsPointInside(VisVector_cl(1200, 1310, 0)));
}

// The merge rule at both ends: two clusters of 255 and 256 (511 together) merge, two of 300
// never do, however close they stand.
TEST_F(ClanTest, MergeAtBothEndsOfTheMemberLimit)
{
    struct Case
    {
        uint32_t m_iFirst, m_iSecond;
        uint32_t m_iClustersAfter;
    };
    for (const Case c : {Case{255, 256, 1}, Case{300, 300, 2}})
    {
        SCOPED_TRACE(c.m_iFirst + c.m_iSecond);
        Clan* clan = NewClan();
        // Two columns 1000 apart fill two clusters; then the second column walks up close.
        std::vector<Actor*> second;
        for (uint32_t i = 0; i < c.m_iFirst; ++i)
            clan->Add(Unit(1000, 1000 + float(i) * 10));
        for (uint32_t i = 0; i < c.m_iSecond; ++i)
        {
            second.push_back(Unit(2000, 1000 + float(i) * 10));
            clan->Add(second.back());
        }
        ASSERT_EQ(2u, clan->GetClusterCount());
        for (Actor* actor : second)
        {
            Move(actor, actor->GetLockstepPosition() - VisVector_cl(900, 0, 0));
            actor->SetSpeed(1.0f);
        }
        clan->GetCluster(0)->GetMember(0)->SetSpeed(1.0f);
        clan->Update();
        EXPECT_EQ(c.m_iClustersAfter, clan->GetClusterCount());
        EXPECT_EQ(c.m_iFirst + c.m_iSecond, clan->GetActorCount());
        for (uint32_t i = 0; i < clan->GetClusterCount(); ++i)
            EXPECT_LE(clan->GetCluster(i)->GetMemberCount(), Cluster::MEMBER_LIMIT);
    }
}

// The merge distance: single members have radius 100 (the margin), so a later cluster merges
// into an earlier one when 100^2 + d^2 < 600^2, i.e. at d = 591 but not at 592.
TEST_F(ClanTest, MergeDistanceOnBothSides)
{
    for (float d : {591.0f, 592.0f})
    {
        SCOPED_TRACE(d);
        Clan* clan = NewClan();
        Actor* a = Unit(1000, 1000);
        Actor* b = Unit(1700, 1000);
        clan->Add(a);
        clan->Add(b);
        ASSERT_EQ(2u, clan->GetClusterCount());
        Move(b, VisVector_cl(1000 + d, 1000, 0));
        a->SetSpeed(1.0f);
        b->SetSpeed(1.0f);
        clan->Update();
        EXPECT_EQ(d < 592.0f ? 1u : 2u, clan->GetClusterCount());
        EXPECT_EQ(a->GetCluster(), clan->GetCluster(0)) << "merged into the earlier cluster";
    }
}

// With auto-destroy set, removing the last unit runs "OnRemove", then "OnDeInit", and the
// estate's slot empties; RemoveAll destroys it too, without "OnRemove".
TEST_F(ClanTest, AutoDestructionAfterTheLastRemovalEventsInOrder)
{
    Clan* clan = NewClan();
    VSmartPtr<Clan> watch(clan);
    Actor* a = Unit(1000, 1000);
    Actor* b = Unit(1100, 1000);
    clan->Add(a);
    clan->Add(b);
    clan->SetAutoDestroy(true);
    Recorded().clear();
    EXPECT_TRUE(clan->Remove(a));
    EXPECT_EQ(clan, m_pEstate->GetClanByID(clan->GetID()));
    EXPECT_TRUE(clan->Remove(b));
    EXPECT_EQ((std::vector<std::string>{"remove", "remove", "deinit"}), Recorded());
    EXPECT_EQ(nullptr, m_pEstate->GetClanByID(clan->GetID()));
    EXPECT_FALSE(clan->GetAutoDestroy());
    EXPECT_EQ(nullptr, a->GetCluster());
    EXPECT_FALSE(clan->Remove(a)) << "not in the clan any more";

    Clan* second = NewClan();
    second->Add(Unit(1000, 1000));
    second->SetAutoDestroy(true);
    Recorded().clear();
    const uint32_t id = second->GetID();
    second->RemoveAll();
    EXPECT_EQ((std::vector<std::string>{"deinit"}), Recorded());
    EXPECT_EQ(nullptr, m_pEstate->GetClanByID(id));
}

// A unit joining another clan leaves its former one first, with that clan's "OnRemove"; a
// unit leaving the world leaves its clan.
TEST_F(ClanTest, MovingBetweenClansAndLeavingTheWorld)
{
    Clan* first = NewClan();
    Clan* second = NewClan();
    Actor* a = Unit(1000, 1000);
    first->Add(a);
    Recorded().clear();
    EXPECT_TRUE(second->Add(a));
    EXPECT_EQ((std::vector<std::string>{"remove", "add"}), Recorded());
    EXPECT_EQ(0u, first->GetActorCount());
    EXPECT_EQ(0u, first->GetClusterCount());
    EXPECT_EQ(1u, second->GetActorCount());
    a->AddToWorld(m_pEstate);
    Recorded().clear();
    a->RemoveFromWorld();
    EXPECT_EQ((std::vector<std::string>{"remove"}), Recorded());
    EXPECT_EQ(0u, second->GetActorCount());
}

// Split: more than the count moves everyone, 0 makes an empty clan, a negative count taken as
// unsigned moves everyone; an empty clan gives none.
TEST_F(ClanTest, SplitWithTooManyZeroAndNegativeCounts)
{
    struct Case
    {
        int64_t m_iCount;
        uint32_t m_iMoved;
    };
    for (const Case c : {Case{2, 2}, Case{10, 3}, Case{0, 0}, Case{-1, 3}})
    {
        SCOPED_TRACE(c.m_iCount);
        Clan* clan = NewClan();
        Actor* units[] = {Unit(1000, 1000), Unit(1100, 1000), Unit(5000, 5000)};
        for (Actor* unit : units)
            clan->Add(unit);
        Recorded().clear();
        Clan* split = clan->Split(static_cast<uint32_t>(c.m_iCount), "scripts/clan.lua");
        ASSERT_NE(nullptr, split);
        EXPECT_EQ(c.m_iMoved, split->GetActorCount());
        EXPECT_EQ(3 - c.m_iMoved, clan->GetActorCount());
        if (c.m_iMoved > 0)
        {
            EXPECT_EQ(split, units[0]->GetCluster()->GetClan()) << "taken from the front";
        }
    }
    Clan* empty = NewClan();
    EXPECT_EQ(nullptr, empty->Split(3, "scripts/clan.lua"));
}

// Split taking the last unit of an auto-destroying clan: the clan ends only once the split is
// done (under the address sanitizer a use after free would fail here).
TEST_F(ClanTest, SplitDefersTheAutoDestruction)
{
    Clan* clan = NewClan();
    clan->Add(Unit(1000, 1000));
    clan->Add(Unit(1100, 1000));
    clan->SetAutoDestroy(true);
    const uint32_t id = clan->GetID();
    Recorded().clear();
    Clan* split = clan->Split(5, "scripts/clan.lua");
    ASSERT_NE(nullptr, split);
    EXPECT_EQ(2u, split->GetActorCount());
    EXPECT_EQ(nullptr, m_pEstate->GetClanByID(id));
    EXPECT_EQ((std::vector<std::string>{"construct", "init", "remove", "add", "remove", "add", "deinit"}),
              Recorded());
}

// The scripted update: frequency 20 set at tick 100 runs "OnUpdate" at 120 and 140, never
// without units.
TEST_F(ClanTest, UpdateFrequencyFirstAndNextTicks)
{
    Clan* clan = NewClan();
    clan->Add(Unit(1000, 1000));
    Nimbral::SimulationManager::Instance().SetCurrentTick(100);
    clan->SetScriptUpdateFrequency(20);
    Recorded().clear();
    std::vector<uint32_t> ticks;
    for (uint32_t t = 101; t <= 150; ++t)
    {
        Tick(t);
        if (!Recorded().empty())
            ticks.push_back(t);
        Recorded().clear();
    }
    EXPECT_EQ((std::vector<uint32_t>{120, 140}), ticks);

    Clan* idle = NewClan();
    idle->SetScriptUpdateFrequency(1);
    Tick(200);
    EXPECT_TRUE(Recorded().empty() || Recorded() == std::vector<std::string>{"update"})
        << "only the first clan may speak";
}

// Archives: the clan's and the cluster's records read back with their fields, and the units
// find their cluster again.
TEST_F(ClanTest, ArchivesRoundTrip)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    Actor* b = Unit(4000, 1000);
    clan->Add(a);
    clan->Add(b);
    clan->SetAutoDestroy(true);
    clan->SetScriptUpdateFrequency(7);
    a->SetSpeed(1.0f);
    clan->Update();

    // Through the estate, as a save game holds clans.
    VArchive out;
    out.WriteObject(m_pEstate);
    VArchive in(out.GetBuffer());
    VSmartPtr<Estate> estate = in.ReadObject<Estate>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(nullptr, estate);
    ASSERT_EQ(1u, estate->GetClanCount());
    VSmartPtr<Clan> loaded = estate->GetClanByIndex(0);
    EXPECT_EQ(clan->GetID(), loaded->GetID());
    EXPECT_EQ(estate.GetPtr(), loaded->GetEstate());
    EXPECT_EQ(2u, loaded->GetActorCount());
    EXPECT_TRUE(loaded->IsMoving());
    EXPECT_TRUE(loaded->GetAutoDestroy());
    EXPECT_EQ(7u, loaded->GetScriptUpdateFrequency());
    EXPECT_EQ(100, loaded->GetLastScriptUpdateTick());
    ASSERT_EQ(2u, loaded->GetClusterCount());
    Cluster* first = loaded->GetCluster(0);
    EXPECT_EQ(loaded.GetPtr(), first->GetClan());
    EXPECT_EQ(clan->GetCluster(0)->GetRadius(), first->GetRadius());
    EXPECT_EQ(clan->GetCluster(0)->GetCenter().x, first->GetCenter().x);
    EXPECT_EQ(1u, first->GetMemberCount());
    EXPECT_NE(nullptr, first->GetComponentOfType<Nimbral::EventHandlerComponent>());
    // The loaded units stand outside the entity manager: they are let go by hand.
    std::vector<VSmartPtr<Actor>> loadedUnits;
    for (int32_t i = 0; Actor* unit = loaded->Get(i); ++i)
        loadedUnits.emplace_back(unit);
    EXPECT_EQ(2u, loadedUnits.size());
    EXPECT_EQ(first, loadedUnits[0]->GetCluster()) << "the unit's record names its cluster";
    estate->DestroyAllClans();
    for (VSmartPtr<Actor>& unit : loadedUnits)
        unit->DeInit();

    // A cluster record of another version is skipped after its version.
    VArchive odd;
    odd << int32_t(0) << int32_t(2);
    VArchive oddIn(odd.GetBuffer());
    Cluster skipped;
    skipped.Serialize(oddIn);
    EXPECT_EQ(0u, skipped.GetMemberCount());
}

// The ground entity's removal from the world drops the cluster's hold on it, with or without a
// script on the cluster.
TEST_F(ClanTest, ClusterLetsGoOfARemovedGroundEntity)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    clan->Add(a);
    Actor* platform = Unit(5000, 5000);
    platform->AddToWorld(m_pEstate);
    Cluster* cluster = a->GetCluster();
    cluster->SetGroundEntity(platform);
    ASSERT_EQ(platform, cluster->GetGroundEntity());
    platform->RemoveFromWorld();
    EXPECT_EQ(nullptr, cluster->GetGroundEntity());
}

// Get counts through the clusters in order; out of range (negative too) gives none.
TEST_F(ClanTest, GetCountsThroughTheClusters)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    Actor* far = Unit(9000, 9000);
    Actor* b = Unit(1100, 1000);
    clan->Add(a);
    clan->Add(far);
    clan->Add(b);
    EXPECT_EQ(a, clan->Get(0));
    EXPECT_EQ(b, clan->Get(1));
    EXPECT_EQ(far, clan->Get(2));
    EXPECT_EQ(nullptr, clan->Get(3));
    EXPECT_EQ(nullptr, clan->Get(-1));
    EXPECT_TRUE(clan->CanIntegrate(Unit(1500, 1000), 600.0f));
    EXPECT_FALSE(clan->CanIntegrate(Unit(3000, 3000), 600.0f));
    EXPECT_FALSE(clan->CanIntegrate(nullptr, 600.0f));
}

// The sphere's extreme points: of two members with the same largest x the first found counts,
// which decides the start pair and so the grown sphere.
TEST_F(ClanTest, BoundingSphereKeepsTheFirstOfEqualExtremes)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    clan->Add(a);
    clan->Add(Unit(1500, 1000));
    clan->Add(Unit(1500, 1040));
    clan->Add(Unit(1250, 1050));
    ASSERT_EQ(1u, clan->GetClusterCount());
    a->SetSpeed(1.0f);
    clan->Update();
    // Start pair (1000, 1000)-(1500, 1000): centre (1250, 1000), radius 250; (1500, 1040) then
    // grows it to 251.59 about (1251.57, 1000.25). Taking (1500, 1040) as the extreme instead
    // would start about (1250, 1020) and never grow.
    const Cluster* cluster = clan->GetCluster(0);
    EXPECT_NEAR(1251.57f, cluster->GetCenter().x, 0.01f);
    EXPECT_NEAR(1000.25f, cluster->GetCenter().y, 0.01f);
    EXPECT_NEAR(351.59f, cluster->GetRadius(), 0.01f);
}

namespace
{
// The Clan and Cluster tables as unit-group scripts call them, each case checked natively.
class ClanTableTest : public ClanTest
{
protected:
    void SetUp() override
    {
        ClanTest::SetUp();
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
    }
    std::string Run(const std::string& code) { return ScriptTest::RunChunk(L, code); }
    void SetGlobal(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        ScriptTest::SetGlobalObject(L, szName, pObject);
    }
    lua_State* L = nullptr;
};
} // namespace

// Members and clusters through the table: Get and GetCluster bounded at -1 and the count, an
// empty clan's GetActors nil, the join distance's default of 600 on both sides, the flags and
// settings written through to the clan.
TEST_F(ClanTableTest, MembersClustersAndSettings)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    Actor* far = Unit(9000, 9000);
    SetGlobal("clan", clan);
    SetGlobal("estate", m_pEstate);
    SetGlobal("a", a);
    SetGlobal("far", far);
    SetGlobal("near", Unit(1599, 1000));
    SetGlobal("edge", Unit(1600, 1000));
    EXPECT_EQ("", Run(R"(
        eq(clan:GetCount(), 0, "empty count")
        eq(clan:GetActors(), nil, "empty GetActors")
        eq(clan:Get(0), nil, "empty Get")
        eq(clan:GetClusterCount(), 0, "no cluster")
        eq(clan:GetCluster(0), nil, "no cluster 0")
        eq(clan:GetEstate(), estate, "estate")
        clan:Add(a)
        clan:Add(far)
    )"));
    EXPECT_EQ(2u, clan->GetActorCount());
    ASSERT_EQ(2u, clan->GetClusterCount());
    EXPECT_EQ("", Run(R"(
        eq(clan:GetID(), )" +
                      std::to_string(clan->GetID()) + R"(, "id")
        eq(clan:GetCount(), 2, "count")
        eq(clan:Get(0), a, "Get 0")
        eq(clan:Get(1), far, "Get 1")
        eq(clan:Get(2), nil, "Get count")
        eq(clan:Get(-1), nil, "Get -1")
        local actors = clan:GetActors()
        eq(#actors, 2, "GetActors size")
        eq(actors[1], a, "GetActors 1")
        eq(actors[2], far, "GetActors 2")
        eq(clan:GetClusterCount(), 2, "clusters")
        eq(clan:GetCluster(2), nil, "GetCluster count")
        eq(clan:GetCluster(-1), nil, "GetCluster -1")
        local cluster = clan:GetCluster(1)
        eq(cluster:GetClan(), clan, "GetClan")
        eq(cluster:GetCount(), 1, "cluster count")
        eq(cluster:Get(0), far, "cluster Get 0")
        eq(cluster:Get(1), nil, "cluster Get count")
        eq(cluster:Get(-1), nil, "cluster Get -1")
        eq(cluster:IsMoving(), false, "cluster moving")
        eq(cluster:FlaggedToMove(), false, "cluster flagged")
        eq(clan:IsMoving(), false, "clan moving")
        eq(clan:FlaggedToMove(), false, "clan flagged")
        -- 599 from a member joins by default, 600 does not; a wider distance lets it in.
        eq(clan:CanIntegrate(near), true, "599")
        eq(clan:CanIntegrate(edge), false, "600")
        eq(clan:CanIntegrate(edge, 601), true, "600 within 601")
        clan:SetScriptUpdateFrequency(7)
        clan:SetAutoDestroy(true)
        eq(clan:GetAutoDestroy(), true, "auto-destroy")
        clan:Remove(far)
    )"));
    EXPECT_EQ(7u, clan->GetScriptUpdateFrequency());
    EXPECT_EQ(100, clan->GetLastScriptUpdateTick());
    EXPECT_TRUE(clan->GetAutoDestroy());
    EXPECT_EQ(1u, clan->GetActorCount());
    EXPECT_EQ(nullptr, far->GetCluster());
    clan->SetAutoDestroy(false);

    // A cluster's circle: its centre and radius in x and y, whatever the height.
    Cluster* cluster = clan->GetCluster(0);
    ASSERT_NE(nullptr, cluster);
    a->SetSpeed(1.0f);
    clan->Add(Unit(1400, 1000));
    clan->Update();
    ASSERT_EQ(1u, clan->GetClusterCount());
    const float fEdge = cluster->GetCenter().x + cluster->GetRadius();
    EXPECT_EQ("", Run("c = clan:GetCluster(0) edge_x = " + std::to_string(fEdge)));
    EXPECT_EQ("", Run(R"(
        eq(c:ContainsPoint(Vector3(1200, 1000, 5000)), true, "centre, any height")
        eq(c:ContainsPoint(Vector3(edge_x - 1, 1000, 0)), true, "inside the edge")
        eq(c:ContainsPoint(Vector3(edge_x + 1, 1000, 0)), false, "beyond the edge")
    )"));
}

// GetActors gives every member once, as one table in the clan's own order (cluster by cluster,
// which is not the order they joined in), and one nil for a clan without members.
TEST_F(ClanTableTest, GetActorsGivesEveryMemberInTheClansOrder)
{
    Clan* clan = NewClan();
    SetGlobal("clan", clan);
    EXPECT_EQ("", Run(R"(
        eq(select("#", clan:GetActors()), 1, "one value for an empty clan")
        eq(clan:GetActors(), nil, "nil for an empty clan")
    )"));
    Actor* first = Unit(1000, 1000);
    Actor* far = Unit(9000, 9000);
    Actor* near = Unit(1100, 1000);
    clan->Add(first);
    clan->Add(far);
    clan->Add(near);
    ASSERT_EQ(2u, clan->GetClusterCount());
    ASSERT_EQ(near, clan->Get(1)) << "the near unit joined the first cluster";
    SetGlobal("first", first);
    SetGlobal("far", far);
    SetGlobal("near", near);
    EXPECT_EQ("", Run(R"(
        eq(select("#", clan:GetActors()), 1, "one table")
        local actors = clan:GetActors()
        eq(#actors, 3, "three members")
        eq(actors[1], first, "first") eq(actors[2], near, "second") eq(actors[3], far, "third")
        eq(actors[4], nil, "nothing after them")
    )"));
}

// Split and RemoveAll: a new clan of the estate with the units from the front; RemoveAll takes
// an object it does not use, and without one reports it and leaves the clan as it was.
TEST_F(ClanTableTest, SplitAndRemoveAll)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    clan->Add(a);
    clan->Add(Unit(1100, 1000));
    clan->Add(Unit(1200, 1000));
    SetGlobal("clan", clan);
    SetGlobal("a", a);
    EXPECT_EQ("", Run(R"(
        split = clan:Split(1, "scripts/clan.lua")
        eq(split:GetCount(), 1, "split count")
        eq(split:Get(0), a, "from the front")
        eq(split:GetEstate(), clan:GetEstate(), "same estate")
        expect_error(1, "Expected native object of type Actor*", clan.RemoveAll, clan)
        eq(clan:GetCount(), 2, "nothing removed")
        clan:RemoveAll(a)
    )"));
    EXPECT_EQ(0u, clan->GetActorCount());
    EXPECT_EQ(2u, m_pEstate->GetClanCount()) << "the split clan joined the estate";
}

// Every entry's checks: the object as argument 1, values as their position + 1.
TEST_F(ClanTableTest, BadArgumentsByEntry)
{
    Clan* clan = NewClan();
    Actor* a = Unit(1000, 1000);
    clan->Add(a);
    SetGlobal("clan", clan);
    SetGlobal("cluster", clan->GetCluster(0));
    SetGlobal("a", a);
    SetGlobal("estate", m_pEstate);
    EXPECT_EQ("", Run(R"(
        local CLAN = "Expected native object of type Clan*"
        local CLUSTER = "Expected native object of type Cluster*"
        local ACTOR = "Expected native object of type Actor*"
        for _, name in ipairs({"GetCount", "IsMoving", "FlaggedToMove", "GetEstate", "GetClusterCount",
                               "GetID", "GetActors", "GetAutoDestroy"}) do
            expect_error(1, CLAN, Clan[name], estate)
        end
        for _, name in ipairs({"GetClan", "GetCount", "IsMoving", "FlaggedToMove"}) do
            expect_error(1, CLUSTER, Cluster[name], clan)
        end
        expect_error(1, ACTOR, clan.Add, clan, estate)
        expect_error(1, ACTOR, clan.Remove, clan)
        expect_error(1, ACTOR, clan.CanIntegrate, clan, nil, 5)
        expect_error(3, "Expected int", clan.Get, clan, "0")
        expect_error(3, "Expected int", clan.GetCluster, clan)
        expect_error(3, "Expected int", clan.SetScriptUpdateFrequency, clan, true)
        expect_error(3, "Expected int", clan.Split, clan, nil, "scripts/clan.lua")
        expect_error(4, "Expected const char*", clan.Split, clan, 1, 5)
        expect_error(3, "Expected bool", clan.SetAutoDestroy, clan, 1)
        expect_error(3, "Expected int", cluster.Get, cluster, {})
        expect_error(3, "Expected VisVector_cl", cluster.ContainsPoint, cluster, 5)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", clan.AddEventListener, clan, 5, 1)
        expect_error(4, "Expected int", clan.AddEventListener, clan, estate)
        expect_error(3, "Expected int", clan.DoEvent, clan)
    )"));
    EXPECT_EQ(1u, clan->GetActorCount());
    EXPECT_EQ(1u, m_pEstate->GetClanCount());
    EXPECT_FALSE(clan->GetAutoDestroy());
}

// The event-listener entries work through the clan's own event component: a clan listening to
// another hears its event in "OnEvent".
TEST_F(ClanTableTest, EventListenersThroughTheClansComponent)
{
    Write("scripts/listener.lua", "function OnEvent(self, event) Record('heard') return 1 end\n");
    Clan* speaker = NewClan();
    Clan* listener = m_pEstate->CreateClan("scripts/listener.lua");
    Clan* second = m_pEstate->CreateClan("scripts/listener.lua");
    Recorded().clear();
    auto* events = speaker->GetComponentOfType<Nimbral::EventHandlerComponent>();
    ASSERT_NE(nullptr, events);
    const int iEvent = Nimbral::EventDefinitionManager::Instance().GetEventID("OnRally");
    SetGlobal("speaker", speaker);
    SetGlobal("listener", listener);
    SetGlobal("second", second);
    ASSERT_EQ("", Run("RALLY = " + std::to_string(iEvent)));
    EXPECT_EQ("", Run("speaker:AddEventListener(listener, RALLY) second:ListenForEvent(speaker, RALLY)"));
    EXPECT_EQ(2, events->GetEventListenerCount(iEvent));
    EXPECT_EQ("", Run("speaker:DoEvent(RALLY)"));
    EXPECT_EQ((std::vector<std::string>{"heard", "heard"}), Recorded());
    EXPECT_EQ("", Run("speaker:RemoveEventListener(listener)"));
    EXPECT_EQ(2, events->GetEventListenerCount(iEvent)) << "no id: event 0";
    EXPECT_EQ("", Run("speaker:RemoveEventListener(listener, RALLY)"));
    EXPECT_EQ(1, events->GetEventListenerCount(iEvent));
    EXPECT_EQ("", Run("speaker:RemoveEventListeners(RALLY)"));
    EXPECT_EQ(0, events->GetEventListenerCount(iEvent));
}

// A clan or a unit gone while a script still holds it: every row reports the object, nothing
// reads freed memory (the address sanitizer checks).
TEST_F(ClanTableTest, RowsOnAClanOrUnitThatIsGone)
{
    Clan* clan = NewClan();
    Clan* other = NewClan();
    const uint32_t iGoneID = clan->GetID();
    SetGlobal("clan", clan);
    SetGlobal("other", other);
    SetGlobal("estate", m_pEstate);
    Actor* gone = Unit(1000, 1000);
    SetGlobal("gone", gone);
    m_Units.clear();
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().RemoveEntity(gone, 0);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_EQ("", Run(R"(
        expect_error(1, "Expected native object of type Actor*", other.Add, other, gone)
        local order = ActionLib.CreateClanAction(0, 0, Vector3(0, 0, 0))
        expect_error(1, "Expected native object of type Actor*", order.AddActor, order, gone)
        estate:DestroyClan(clan)
        expect_error(1, "Expected native object of type Clan*", clan.GetCount, clan)
        expect_error(1, "Expected native object of type Clan*", clan.Get, clan, 0)
        expect_error(1, "Expected native object of type Clan*", clan.GetActors, clan)
        expect_error(1, "Expected native object of type VisTypedEngineObject_cl*", clan.DoEvent, clan, 1)
    )"));
    EXPECT_EQ(0u, other->GetActorCount());
    EXPECT_EQ(nullptr, m_pEstate->GetClanByID(iGoneID));
    EXPECT_EQ(other, m_pEstate->GetClanByID(other->GetID()));
}
