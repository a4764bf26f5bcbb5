#include "EntityTestSupport.h"

#include "entities/GameEntity.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "framework/GameFramework.h"
#include "nimbral/Event.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/LockstepTransformComponent.h"
#include "players/Estate.h"
#include "players/Player.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

using namespace TorvaneBase;
using EntityTest::Recorded;
using RT = GameEntityManager::ReturnType_e;

namespace
{
std::map<const VisTypedEngineObject_cl*, std::string>& Names()
{
    static std::map<const VisTypedEngineObject_cl*, std::string> s_names;
    return s_names;
}
std::string& StopAt()
{
    static std::string s_stop;
    return s_stop;
}
// A group the next callback switches off, as a script would.
ScanGroup*& SwitchOff()
{
    static ScanGroup* s_pGroup = nullptr;
    return s_pGroup;
}

// A scan the next callback gives another function name, as a script would, and that name.
Scan*& RenameScan()
{
    static Scan* s_pScan = nullptr;
    return s_pScan;
}
std::string& RenameTo()
{
    static std::string s_name;
    return s_name;
}
// A scan the next callback runs again for an owner, as a script would.
std::pair<Scan*, GameEntity*>& Rerun()
{
    static std::pair<Scan*, GameEntity*> s_rerun;
    return s_rerun;
}

// RecordScan(entity, kind, index, count): records "name:kind:index/count"; returns 0 for the
// entity named by StopAt, else 1.
int LuaRecordScan(lua_State* L)
{
    const VisTypedEngineObject_cl* pEntity = VScriptResourceManager::Instance().GetNativeObject(L, 1);
    const std::string sName = Names().count(pEntity) ? Names()[pEntity] : "?";
    Recorded().push_back(sName + ":" + std::to_string(lua_tointeger(L, 2)) + ":" +
                         std::to_string(lua_tointeger(L, 3)) + "/" + std::to_string(lua_tointeger(L, 4)));
    if (SwitchOff())
        SwitchOff()->SetEnabled(false);
    if (Scan* pScan = std::exchange(RenameScan(), nullptr))
        pScan->SetFunction(RenameTo().c_str());
    if (const auto rerun = std::exchange(Rerun(), {}); rerun.first)
        rerun.first->Execute(rerun.second);
    lua_pushinteger(L, sName == StopAt() ? 0 : 1);
    return 1;
}

// Listens to an entity's events and notes, when it leaves the world, whether the scan still
// tracks it at that moment.
class TrackedWhenHeard : public VisTypedEngineObject_cl
{
public:
    TrackedWhenHeard(Scan* pScan, GameEntity* pEntity) : m_pScan(pScan), m_pEntity(pEntity) {}
    void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
    {
        if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT ||
            reinterpret_cast<const Nimbral::Event*>(iParamA)->GetEventID() != GameFramework::s_iEventOnRemoveFromWorld)
            return;
        const std::vector<GameEntity*> tracked = m_pScan->GetTrackedEntities();
        m_Heard.push_back(std::find(tracked.begin(), tracked.end(), m_pEntity) != tracked.end());
    }
    Scan* m_pScan;
    GameEntity* m_pEntity;
    std::vector<bool> m_Heard;
};

const char* const ARCHER_SCRIPT = R"(
function OnScan(self, e, kind, i, n) return RecordScan(e, kind, i, n) end
function OnOther(self, e, kind, i, n) return RecordScan(e, kind + 10, i, n) end
NotAFunction = 1
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <archer name="Archer" groups="Unit"><scripting path="scripts/archer.lua"/></archer>
  <hut name="Hut" groups="Building"/>
  <shed name="Shed" groups="Building, Wooden"/>
</definitions>)";

class ScanTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        lua_register(VScriptResourceManager::Instance().GetMasterState(), "RecordScan", &LuaRecordScan);
        Write("scripts/archer.lua", ARCHER_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
        Names().clear();
        StopAt().clear();
        SwitchOff() = nullptr;
        RenameScan() = nullptr;
        Rerun() = {};
        m_pArcher = Add("Archer", "archer", 10000.0f, 10000.0f);
        Recorded().clear();
    }

    GameEntity* Add(const char* szDefinition, const char* szName, float x, float y)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0), VisVector_cl());
        pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
        pEntity->SetStatic(false);
        pEntity->AddToWorld(nullptr);
        Names()[pEntity] = szName;
        return pEntity;
    }
    static void MoveTo(GameEntity* pEntity, float x, float y)
    {
        pEntity->GetLockstepTransform()->SetPosition(VisVector_cl(x, y, 0), true, true);
    }
    VSmartPtr<Scan> MakeScan(uint32_t iTypes)
    {
        VSmartPtr<Scan> spScan = new Scan("look");
        spScan->SetFunction("OnScan");
        spScan->SetMaxRange(1000.0f);
        spScan->SetTestTypes(static_cast<int32_t>(iTypes));
        spScan->AddGroupFilter("Building", RT::ALL);
        return spScan;
    }
    std::vector<std::string> Run(Scan* pScan)
    {
        Recorded().clear();
        pScan->Execute(m_pArcher);
        return Recorded();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntity* m_pArcher = nullptr;
};

using V = std::vector<std::string>;

// The callback's name is read again for each call: a callback naming another function sends
// the rest of the batch there, and a name that is no function of the script calls nothing.
TEST_F(ScanTest, ACallbackRenamingItsScanSendsTheRestOfTheBatchToTheNewFunction)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    Add("Hut", "b", 10000.0f, 10100.0f);
    Add("Hut", "c", 10000.0f, 10500.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_STAY);
    RenameScan() = spScan;
    RenameTo() = "OnOther";
    EXPECT_EQ(Run(spScan), (V{"b:4:0/3", "a:14:1/3", "c:14:2/3"}));
    EXPECT_EQ(Run(spScan), (V{"b:14:0/3", "a:14:1/3", "c:14:2/3"}));

    RenameScan() = spScan;
    RenameTo() = "NotAFunction";
    EXPECT_EQ(Run(spScan), (V{"b:14:0/3"}));
    EXPECT_EQ(Run(spScan), V{});
    spScan->SetFunction("OnScan");
    EXPECT_EQ(Run(spScan), (V{"b:4:0/3", "a:4:1/3", "c:4:2/3"}));
    spScan->SetFunction("");
    EXPECT_EQ(Run(spScan), V{});
}

// A callback that runs its scan again: the new run's callbacks come at once, with the counts of
// the lists that run builds, and the first batch goes on by index through whatever the new run
// left (here nothing). A zero ends the batch it is given in.
TEST_F(ScanTest, ACallbackRunningItsScanAgainGetsTheNewBatchInsideItsOwn)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    Add("Hut", "b", 10000.0f, 10100.0f);
    Add("Hut", "c", 10000.0f, 10500.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_STAY);
    Rerun() = {spScan, m_pArcher};
    EXPECT_EQ(Run(spScan), (V{"b:4:0/3", "b:4:0/6", "b:4:1/6", "a:4:2/6", "a:4:3/6", "c:4:4/6", "c:4:5/6"}));
    Rerun() = {spScan, m_pArcher};
    StopAt() = "a";
    EXPECT_EQ(Run(spScan), (V{"b:4:0/3", "b:4:0/6", "b:4:1/6", "a:4:2/6"}));
    EXPECT_EQ(Run(spScan), (V{"b:4:0/3", "a:4:1/3"}));
    EXPECT_EQ(lua_gettop(VScriptResourceManager::Instance().GetMasterState()), 0);
}

// Entities at one distance are reported in identifier order, whatever order the query found
// them in.
TEST_F(ScanTest, EqualDistancesKeepIdentifierOrder)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    Add("Hut", "b", 9700.0f, 10000.0f);
    Add("Hut", "c", 10000.0f, 9700.0f);
    Add("Hut", "d", 10000.0f, 10200.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_STAY);
    EXPECT_EQ(Run(spScan),
              (V{"d:1:0/4", "a:1:1/4", "b:1:2/4", "c:1:3/4", "d:4:0/4", "a:4:1/4", "b:4:2/4", "c:4:3/4"}));
}

TEST_F(ScanTest, EnterExitAndStayInDistanceOrder)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    GameEntity* c = Add("Hut", "c", 12000.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT | Scan::ON_STAY);

    EXPECT_EQ(Run(spScan), (V{"b:1:0/2", "a:1:1/2", "b:4:0/2", "a:4:1/2"}));
    MoveTo(c, 10000.0f, 10500.0f);
    MoveTo(a, 13000.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1", "a:2:0/1", "b:4:0/2", "c:4:1/2"}));
    // Nothing changed: only the stay calls.
    EXPECT_EQ(Run(spScan), (V{"b:4:0/2", "c:4:1/2"}));
    EXPECT_EQ(spScan->GetTrackedEntities().size(), 2u);

    // An entity that leaves the world is dropped without an exit call.
    b->RemoveFromWorld();
    EXPECT_EQ(spScan->GetTrackedEntities().size(), 1u);
    EXPECT_EQ(Run(spScan), (V{"c:4:0/1"}));
    // Back in range, it enters again.
    b->AddToWorld(nullptr);
    EXPECT_EQ(Run(spScan), (V{"b:1:0/1", "b:4:0/2", "c:4:1/2"}));
}

// When the result changes, an entity found again stays listened to once, one that left is no
// longer listened to and one that came is: each tracked entity that leaves the world is dropped.
TEST_F(ScanTest, AChangedResultListensToWhatIsTrackedOnly)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    GameEntity* c = Add("Hut", "c", 12000.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    Run(spScan);
    MoveTo(b, 13000.0f, 10000.0f);
    MoveTo(c, 10000.0f, 10500.0f);
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1", "b:2:0/1"}));
    EXPECT_EQ(a->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(b->GetEventHandler()->GetListenerCount(), 0);
    EXPECT_EQ(c->GetEventHandler()->GetListenerCount(), 1);
    a->RemoveFromWorld();
    EXPECT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{c}));
    c->RemoveFromWorld();
    EXPECT_TRUE(spScan->GetTrackedEntities().empty());
    EXPECT_EQ(Run(spScan), V{});
}

// Across changed results the tracked list is each execution's results in GUID order: those
// that stay keep their entries, those that come (one between two that left) get their own, and
// what is tracked is what is listened to.
TEST_F(ScanTest, TheTrackedListFollowsTheResultsAsEntitiesStayComeAndGo)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    GameEntity* c = Add("Hut", "c", 12000.0f, 10000.0f);
    GameEntity* d = Add("Hut", "d", 10000.0f, 10200.0f);
    const std::vector<GameEntity*> huts{a, b, c, d};
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    const auto expectTracked = [&](const std::vector<GameEntity*>& expected)
    {
        EXPECT_EQ(spScan->GetTrackedEntities(), expected);
        for (GameEntity* pHut : huts)
            EXPECT_EQ(pHut->GetEventHandler()->GetListenerCount(),
                      std::count(expected.begin(), expected.end(), pHut))
                << Names()[pHut];
    };
    Run(spScan);
    expectTracked({a, b, d});
    // b and d leave, c comes between them.
    MoveTo(b, 13000.0f, 10000.0f);
    MoveTo(d, 13000.0f, 12000.0f);
    MoveTo(c, 10000.0f, 10500.0f);
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1", "b:2:0/2", "d:2:1/2"}));
    expectTracked({a, c});
    // a, the first, leaves and b comes back before c, which stays.
    MoveTo(a, 13000.0f, 14000.0f);
    MoveTo(b, 10000.0f, 10100.0f);
    EXPECT_EQ(Run(spScan), (V{"b:1:0/1", "a:2:0/1"}));
    expectTracked({b, c});
    EXPECT_EQ(Run(spScan), V{});
    expectTracked({b, c});
}

// An entity found by two group filters is tracked twice, and stays so while it is found.
TEST_F(ScanTest, AnEntityFoundTwiceStaysTrackedTwice)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Shed", "b", 10000.0f, 10100.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    ASSERT_TRUE(spScan->AddGroupFilter("Wooden", RT::CLOSEST));
    Run(spScan);
    EXPECT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{a, b, b}));
    MoveTo(a, 13000.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"a:2:0/1"}));
    EXPECT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{b, b}));
    EXPECT_EQ(b->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(Run(spScan), V{});
    EXPECT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{b, b}));
}

// An entity found again keeps its place among its listeners: one that started listening to it
// after the scan hears it leave the world after the scan has dropped it.
TEST_F(ScanTest, AnEntityFoundAgainKeepsItsPlaceAmongItsListeners)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    Run(spScan);
    VSmartPtr<TrackedWhenHeard> spLater = new TrackedWhenHeard(spScan, a);
    a->GetEventHandler()->AddListener(spLater);
    MoveTo(b, 13000.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"b:2:0/1"}));
    a->RemoveFromWorld();
    EXPECT_EQ(spLater->m_Heard, (std::vector<bool>{false}));
}

// A tracked entity whose GUID changed leaves the tracked list out of GUID order: the next
// changed result still listens to each entity it tracks once, and to none it dropped.
TEST_F(ScanTest, ATrackedListOutOfGuidOrderStillListensToWhatIsTrackedOnly)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    GameEntity* c = Add("Hut", "c", 12000.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    Run(spScan);
    ASSERT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{a, b}));
    ASSERT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(a, c->GetUniqueID() + 1));
    MoveTo(c, 10000.0f, 10500.0f);
    Run(spScan);
    EXPECT_EQ(a->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(b->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(c->GetEventHandler()->GetListenerCount(), 1);
    ASSERT_TRUE(Nimbral::EntityManager::Instance().SetEntityGUID(b, c->GetUniqueID() + 2));
    MoveTo(a, 13000.0f, 10000.0f);
    Run(spScan);
    EXPECT_EQ(a->GetEventHandler()->GetListenerCount(), 0);
    EXPECT_EQ(b->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(c->GetEventHandler()->GetListenerCount(), 1);
    EXPECT_EQ(spScan->GetTrackedEntities(), (std::vector<GameEntity*>{c, b}));
}

// A callback that runs its scan again: the inner execution adds its results to the outer one's
// working list, which it reports and tracks (twice), and empties the working lists, so the outer
// execution has nothing left to report as exited; the next change reports what left of the doubled
// list, once for each copy.
TEST_F(ScanTest, AnExecutionRunAgainByItsOwnCallbackLeavesNoExitsToReport)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    Add("Hut", "b", 10000.0f, 10100.0f);
    GameEntity* c = Add("Hut", "c", 12000.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_EXIT);
    EXPECT_EQ(Run(spScan), (V{"b:1:0/2", "a:1:1/2"}));
    MoveTo(c, 10000.0f, 10500.0f);
    MoveTo(a, 13000.0f, 10000.0f);
    Rerun() = {spScan, m_pArcher};
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1", "b:1:0/2", "c:1:1/2"}));
    EXPECT_EQ(spScan->GetTrackedEntities().size(), 4u);
    EXPECT_EQ(a->GetEventHandler()->GetListenerCount(), 0);
    EXPECT_EQ(c->GetEventHandler()->GetListenerCount(), 1);
    MoveTo(c, 12000.0f, 10000.0f);
    MoveTo(a, 10300.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1", "b:2:0/3", "c:2:1/3", "c:2:2/3"}));
    EXPECT_EQ(c->GetEventHandler()->GetListenerCount(), 0);
    // Run again for an owner far away, the scan finds what it tracks already and changes
    // nothing, but it still empties the working lists: no exit is left to report.
    GameEntity* pFar = Add("Hut", "far", 40000.0f, 40000.0f);
    MoveTo(c, 10000.0f, 10500.0f);
    MoveTo(a, 13000.0f, 10000.0f);
    Rerun() = {spScan, pFar};
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1"}));
    // Without a second run, a change reports both batches.
    MoveTo(c, 12000.0f, 10000.0f);
    MoveTo(a, 10300.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1", "c:2:0/1"}));
    MoveTo(c, 10000.0f, 10500.0f);
    MoveTo(a, 13000.0f, 10000.0f);
    EXPECT_EQ(Run(spScan), (V{"c:1:0/1", "a:2:0/1"}));
}

TEST_F(ScanTest, AZeroResultStopsTheExecutionsCallbacksButTheTrackedListIsReplaced)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    Add("Hut", "b", 10000.0f, 10100.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_STAY);
    StopAt() = "b";
    EXPECT_EQ(Run(spScan), (V{"b:1:0/2"}));
    EXPECT_EQ(spScan->GetTrackedEntities().size(), 2u);
    StopAt() = "a";
    EXPECT_EQ(Run(spScan), (V{"b:4:0/2", "a:4:1/2"}));
}

TEST_F(ScanTest, SettersThatChangeTheSearchReportEverythingAsEnteredAgain)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER);
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1"}));
    EXPECT_EQ(Run(spScan), V{});
    spScan->SetOffset(VisVector_cl(1, 0, 0));
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1"}));
    spScan->SetIgnoredPlayer(nullptr); // keeps the tracked list
    EXPECT_EQ(Run(spScan), V{});
    // The minimum above the maximum raises the maximum.
    spScan->SetMinRange(2000.0f);
    EXPECT_EQ(spScan->GetMaxRange(), 2000.0f);
    spScan->SetMaxRange(100.0f);
    EXPECT_EQ(spScan->GetMinRange(), 100.0f);
    // A negative maximum switches executions off.
    spScan->SetMaxRange(-1.0f);
    EXPECT_EQ(Run(spScan), V{});
    EXPECT_TRUE(spScan->GetTrackedEntities().empty());
}

TEST_F(ScanTest, EntityFiltersAndGroupFiltersStandSideBySide)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* far = Add("Hut", "far", 15000.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_STAY);
    EXPECT_TRUE(spScan->AddEntityFilter(a));
    EXPECT_FALSE(spScan->AddEntityFilter(a));
    EXPECT_TRUE(spScan->AddEntityFilter(far));
    EXPECT_FALSE(spScan->AddGroupFilter("building", RT::FIRST));
    // Found by the filter and by the group: twice.
    EXPECT_EQ(Run(spScan), (V{"a:4:0/2", "a:4:1/2"}));
    EXPECT_TRUE(spScan->RemoveGroupFilter("BUILDING"));
    EXPECT_EQ(Run(spScan), (V{"a:4:0/1"}));
}

TEST_F(ScanTest, IgnoredEntitiesArePrunedOnTheFifthTicksAndTheScanRegistersOnce)
{
    GameEntity* a = Add("Hut", "a", 10300.0f, 10000.0f);
    GameEntity* b = Add("Hut", "b", 10000.0f, 10100.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER);
    Run(spScan);
    auto& simulation = Nimbral::SimulationManager::Instance();
    const int iBefore = Nimbral::FrameworkCallbacks::OnSimulationTick.GetCallbackCount();
    simulation.SetCurrentTick(3);
    spScan->Ignore(a, 7);
    EXPECT_EQ(spScan->GetTrackedEntities(), std::vector<GameEntity*>{b}) << "dropped at once, no callback";
    spScan->RemoveIgnored(a);
    spScan->Ignore(a, 7);
    spScan->Ignore(b, 0);
    EXPECT_EQ(Nimbral::FrameworkCallbacks::OnSimulationTick.GetCallbackCount(), iBefore + 1);
    EXPECT_EQ(Run(spScan), V{});

    // Set at tick 3 for 7 ticks: still there at tick 5, gone at tick 10.
    for (uint32_t iTick = 4; iTick <= 9; ++iTick)
    {
        simulation.SetCurrentTick(iTick);
        simulation.RunTick();
    }
    EXPECT_TRUE(spScan->IsIgnored(a));
    simulation.SetCurrentTick(10);
    simulation.RunTick();
    EXPECT_FALSE(spScan->IsIgnored(a));
    EXPECT_TRUE(spScan->IsIgnored(b)) << "duration 0 lasts until removed";
    EXPECT_TRUE(spScan->IsRegisteredForPruning());
    Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1"}));
    spScan->RemoveAllIgnored();
    EXPECT_FALSE(spScan->IsRegisteredForPruning());
    EXPECT_EQ(Nimbral::FrameworkCallbacks::OnSimulationTick.GetCallbackCount(), iBefore);
}

TEST_F(ScanTest, ArchiveRoundTripsVersionFourAndReadsOlderVersions)
{
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER | Scan::ON_STAY);
    spScan->SetMinRange(50.0f);
    spScan->SetRangeDimensions(SpatialTestInfo::TEST_3D);
    spScan->SetOffset(VisVector_cl(10, 20, 30));
    spScan->SetTestBoundingBox(true);
    spScan->SetTestLineOfSight(true);
    spScan->SetCondition(new Condition("(m_fHealth>10)"));
    spScan->AddGroupFilter("Unit", RT::CLOSEST);
    VArchive out;
    out.WriteObject(spScan);
    VArchive in(out.GetBuffer());
    VSmartPtr<Scan> spRead = in.ReadObject<Scan>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetName(), "look");
    EXPECT_EQ(spRead->GetFunction(), "OnScan");
    EXPECT_EQ(spRead->GetTestTypes(), 5u);
    EXPECT_EQ(spRead->GetMinRange(), 50.0f);
    EXPECT_EQ(spRead->GetMaxRange(), 1000.0f);
    EXPECT_EQ(spRead->GetRangeDimensions(), SpatialTestInfo::TEST_3D);
    EXPECT_EQ(spRead->GetOffset(), VisVector_cl(10, 20, 30));
    EXPECT_TRUE(spRead->GetTestBoundingBox());
    EXPECT_TRUE(spRead->GetTestLineOfSight());
    ASSERT_TRUE(spRead->GetCondition());
    EXPECT_EQ(spRead->GetCondition()->GetTokens(), spScan->GetCondition()->GetTokens());
    ASSERT_EQ(spRead->GetGroupFilters().size(), 2u);
    EXPECT_EQ(spRead->GetGroupFilters()[1].m_sExpression, "Unit");
    EXPECT_EQ(spRead->GetGroupFilters()[1].m_iReturnType, RT::CLOSEST);
    EXPECT_TRUE(spRead->GetComponentOfType<Nimbral::EventHandlerComponent>());

    // Older records, written field by field.
    for (int32_t iVersion : {1, 2, 3})
    {
        SCOPED_TRACE(iVersion);
        VArchive old;
        old << uint8_t(1);
        old.WriteStringBinary("Scan");
        old << int32_t(1) << uint32_t(0); // the engine base: no saved components
        old << iVersion;
        old.WriteStringBinary("old");
        old.WriteStringBinary("OnOld");
        old << true << uint32_t(2) << 0.0f << 700.0f << int32_t(0);
        old.WriteObject(nullptr);
        old << VisVector_cl(0, 0, 0) << false;
        if (iVersion >= 2)
            old << true;
        old << uint32_t(1);
        old.WriteStringBinary("Building");
        old << int32_t(4) << uint32_t(0) << uint32_t(0) << uint32_t(0);
        if (iVersion >= 3)
        {
            old.WriteObject(nullptr);
            old.WriteObject(nullptr);
            old << true;
        }
        VArchive read(old.GetBuffer());
        VSmartPtr<Scan> spOld = read.ReadObject<Scan>();
        ASSERT_TRUE(read.Close());
        EXPECT_EQ(read.GetBytesLeft(), 0u);
        EXPECT_EQ(spOld->GetName(), "old");
        EXPECT_EQ(spOld->GetMaxRange(), 700.0f);
        EXPECT_EQ(spOld->GetTestLineOfSight(), iVersion >= 2);
        EXPECT_EQ(spOld->GetGroupFilters().size(), 1u);
    }

    // A count larger than the bytes left fails the load cleanly.
    VArchive bad;
    bad << uint8_t(1);
    bad.WriteStringBinary("Scan");
    bad << int32_t(1) << uint32_t(0) << int32_t(4);
    bad.WriteStringBinary("x");
    bad.WriteStringBinary("");
    bad << true << uint32_t(1) << 0.0f << 1.0f << int32_t(0);
    bad.WriteObject(nullptr);
    bad << VisVector_cl(0, 0, 0) << false << false << uint32_t(100000);
    VisLogCapture log;
    VArchive badIn(bad.GetBuffer());
    VSmartPtr<Scan> spBad = badIn.ReadObject<Scan>();
    EXPECT_FALSE(badIn.Close());
    EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u);
}

// The ignored player and estate are held weakly: once gone, the scan ignores nobody and its
// record names nobody (a plain pointer would be written from freed memory).
TEST_F(ScanTest, AnIgnoredPlayerOrEstateThatGoesAwayIsIgnoredNoMore)
{
    Add("Hut", "a", 10300.0f, 10000.0f);
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER);
    VSmartPtr<Player> spPlayer = new Player();
    VSmartPtr<Estate> spEstate = new Estate();
    spScan->SetIgnoredPlayer(spPlayer);
    spScan->SetIgnoredEstate(spEstate);
    EXPECT_EQ(spScan->GetIgnoredPlayer(), spPlayer.GetPtr());
    EXPECT_EQ(spScan->GetIgnoredEstate(), spEstate.GetPtr());
    spPlayer = nullptr;
    spEstate = nullptr;
    EXPECT_EQ(spScan->GetIgnoredPlayer(), nullptr);
    EXPECT_EQ(spScan->GetIgnoredEstate(), nullptr);
    EXPECT_EQ(Run(spScan), (V{"a:1:0/1"}));

    spScan->RemoveGroupFilters();
    spScan->ClearTrackedEntities();
    VArchive out;
    out.WriteObject(spScan);
    VArchive in(out.GetBuffer());
    VSmartPtr<Scan> spRead = in.ReadObject<Scan>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetIgnoredPlayer(), nullptr);
    EXPECT_EQ(spRead->GetIgnoredEstate(), nullptr);
}

TEST_F(ScanTest, DebugDrawingKeepsItsTextsAndShapes)
{
    Vision::DebugRenderer.Clear();
    VSmartPtr<Scan> spScan = MakeScan(Scan::ON_ENTER);
    spScan->SetMinRange(100.0f);
    spScan->DebugRender(VisVector_cl(0, 0, 0));
    ASSERT_EQ(Vision::DebugRenderer.GetTexts().size(), 1u);
    EXPECT_EQ(Vision::DebugRenderer.GetTexts()[0].m_sText, "look (MAX)");
    EXPECT_EQ(Vision::DebugRenderer.GetTexts()[0].m_vPosition.z, 1000.0f);
    EXPECT_EQ(Vision::DebugRenderer.GetLines().size(), 40u);
    Vision::DebugRenderer.Clear();
    spScan->SetRangeDimensions(SpatialTestInfo::TEST_3D);
    spScan->DebugRender(VisVector_cl(0, 0, 0));
    EXPECT_EQ(Vision::DebugRenderer.GetTexts().size(), 2u);
    EXPECT_EQ(Vision::DebugRenderer.GetSpheres().size(), 2u);
    Vision::DebugRenderer.Clear();
}

class ScannerTest : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        m_pTarget = Add("Hut", "t", 10100.0f, 10000.0f);
    }
    // A scan that tells one stay call per execution.
    VSmartPtr<Scan> Watcher(const char* szName)
    {
        VSmartPtr<Scan> spScan = new Scan(szName);
        spScan->SetFunction("OnScan");
        spScan->SetMaxRange(1000.0f);
        spScan->SetTestTypes(static_cast<int32_t>(Scan::ON_STAY));
        spScan->AddEntityFilter(m_pTarget);
        return spScan;
    }
    // Runs the scanner's update for each tick; returns the ticks on which a call was made.
    std::vector<uint32_t> Ticks(ScannerComponent* pScanner, uint32_t iFrom, uint32_t iTo)
    {
        std::vector<uint32_t> ran;
        for (uint32_t iTick = iFrom; iTick <= iTo; ++iTick)
        {
            Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
            Recorded().clear();
            pScanner->Update();
            if (!Recorded().empty())
                ran.push_back(iTick);
        }
        return ran;
    }
    GameEntity* m_pTarget = nullptr;
};

TEST_F(ScannerTest, FirstRunPhaseComesFromTheGameplayGeneratorAndRepeatsForOneSeed)
{
    auto phases = [&]()
    {
        GameFramework::Instance().GetGameplayRNG().SetSeed(1234);
        std::vector<int32_t> result;
        for (int i = 0; i < 6; ++i)
        {
            VSmartPtr<ScannerComponent> spScanner = new ScannerComponent();
            m_pArcher->RemoveComponent(m_pArcher->GetScanner());
            m_pArcher->AddComponent(spScanner);
            spScanner->AddScan(Watcher("w"), 40);
            Nimbral::SimulationManager::Instance().SetCurrentTick(100);
            spScanner->Update();
            result.push_back(spScanner->GetScanEntries()[0]->m_iLastRun);
        }
        return result;
    };
    const std::vector<int32_t> first = phases();
    EXPECT_EQ(phases(), first);
    for (int32_t iLastRun : first)
    {
        EXPECT_GE(iLastRun, 100);
        EXPECT_LE(iLastRun, 140);
    }
    EXPECT_GT(std::set<int32_t>(first.begin(), first.end()).size(), 1u);
}

TEST_F(ScannerTest, SchedulingFrequenciesAndDisabledEntries)
{
    ScannerComponent* pScanner = m_pArcher->GetScanner();
    VSmartPtr<Scan> spEvery = Watcher("every");
    pScanner->AddScan(spEvery, 0);
    // Frequency 0: every tick from the first.
    EXPECT_EQ(Ticks(pScanner, 10, 13), (std::vector<uint32_t>{10, 11, 12, 13}));
    pScanner->RemoveScan(spEvery);
    EXPECT_EQ(pScanner->GetScanEntries().size(), 1u) << "the slot is erased on the next update";
    EXPECT_EQ(Ticks(pScanner, 14, 14), std::vector<uint32_t>{});
    EXPECT_TRUE(pScanner->GetScanEntries().empty());

    VSmartPtr<Scan> spA = Watcher("a");
    VSmartPtr<Scan> spB = Watcher("b");
    pScanner->AddScan(spA, 20);
    pScanner->AddScan(spB, 30);
    pScanner->AddScan(spA, 5); // already scheduled: the old entry and frequency stay
    EXPECT_EQ(pScanner->GetScanEntries().size(), 2u);
    EXPECT_EQ(pScanner->GetScanEntries()[0]->m_iFrequency, 20u);
    pScanner->GetScanEntries()[0]->m_iLastRun = 100;
    pScanner->GetScanEntries()[1]->m_iLastRun = 100;
    pScanner->SetScanFrequency(spA, 10);
    EXPECT_EQ(pScanner->GetScanEntries()[1]->m_iFrequency, 30u);
    spB->SetEnabled(false);
    // The new frequency counts from the last run.
    EXPECT_EQ(Ticks(pScanner, 105, 125), (std::vector<uint32_t>{110, 120}));
    EXPECT_EQ(pScanner->GetScanEntries()[1]->m_iLastRun, 100) << "a disabled scan keeps its entry";
    spB->SetEnabled(true);
    spA->SetEnabled(false);
    // Its time has passed: it runs at once.
    EXPECT_EQ(Ticks(pScanner, 140, 140), std::vector<uint32_t>{140});
    EXPECT_EQ(pScanner->GetScan("B"), spB.GetPtr());
    EXPECT_EQ(pScanner->GetScan("c"), nullptr);
}

// Between runs a scanner sleeps, and every change of its entries wakes it: the runs come on the
// ticks they come on without sleep.
TEST_F(ScannerTest, ASleepingScannerWakesForEveryChangeOfItsEntries)
{
    ScannerComponent* pScanner = m_pArcher->GetScanner();
    VSmartPtr<Scan> spA = Watcher("a");
    VSmartPtr<Scan> spB = Watcher("b");
    pScanner->AddScan(spA, 10);
    pScanner->GetScanEntries()[0]->m_iLastRun = 100;
    EXPECT_EQ(Ticks(pScanner, 101, 125), (std::vector<uint32_t>{110, 120}));
    // Asleep until 130: a scan added with frequency 0 runs on every tick from the next.
    pScanner->AddScan(spB, 0);
    EXPECT_EQ(Ticks(pScanner, 126, 127), (std::vector<uint32_t>{126, 127}));
    pScanner->RemoveScan(spB);
    EXPECT_EQ(Ticks(pScanner, 128, 131), (std::vector<uint32_t>{130}));
    // Asleep until 140: a new frequency counts from the last run, 130.
    pScanner->SetScanFrequency(spA, 3);
    EXPECT_EQ(Ticks(pScanner, 132, 134), (std::vector<uint32_t>{133}));
    // A disabled scan whose time passes keeps the scanner awake: enabled, it runs at once.
    spA->SetEnabled(false);
    EXPECT_EQ(Ticks(pScanner, 135, 140), std::vector<uint32_t>{});
    spA->SetEnabled(true);
    EXPECT_EQ(Ticks(pScanner, 141, 144), (std::vector<uint32_t>{141, 144}));
    // A group added while asleep draws its phase at the next update.
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    spGroup->Add(spB);
    pScanner->AddScanGroup(spGroup, 0);
    EXPECT_EQ(Ticks(pScanner, 145, 145), std::vector<uint32_t>{145});
    EXPECT_EQ(pScanner->GetScanGroupEntries()[0]->m_iLastRun, 145);
    pScanner->RemoveScanGroups();
    pScanner->RemoveScans();
    EXPECT_EQ(Ticks(pScanner, 146, 160), std::vector<uint32_t>{});
    EXPECT_TRUE(pScanner->GetScanEntries().empty());
}

TEST_F(ScannerTest, GroupsRunAfterScansAndAGroupSwitchedOffSkipsItsOtherScans)
{
    ScannerComponent* pScanner = m_pArcher->GetScanner();
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    spGroup->SetName("Guards");
    VSmartPtr<Scan> spFirst = Watcher("first");
    VSmartPtr<Scan> spSecond = Watcher("second");
    spGroup->Add(spFirst);
    spGroup->Add(spSecond);
    VisLogCapture log;
    spGroup->Add(spFirst);
    EXPECT_TRUE(log.Contains("ScanGroup::Add : Scan already exists! aborting..."));
    pScanner->AddScanGroup(spGroup, 0);
    EXPECT_EQ(pScanner->GetScanGroup("guards"), spGroup.GetPtr());
    EXPECT_EQ(Ticks(pScanner, 1, 1), std::vector<uint32_t>{1});
    EXPECT_EQ(Recorded().size(), 2u);
    // The first scan's callback switches the group off: the second is skipped.
    SwitchOff() = spGroup;
    Ticks(pScanner, 2, 2);
    SwitchOff() = nullptr;
    EXPECT_EQ(Recorded().size(), 1u);
    EXPECT_EQ(Ticks(pScanner, 3, 3), std::vector<uint32_t>{})
        << "a disabled group keeps its entry, runs nothing";
    EXPECT_EQ(pScanner->GetScanGroupEntries().size(), 1u);
}

TEST_F(ScannerTest, ALoadedScannerResumesWithoutDrawingNewPhases)
{
    ScannerComponent* pScanner = m_pArcher->GetScanner();
    VSmartPtr<Scan> spScan = Watcher("w");
    pScanner->AddScan(spScan, 10);
    pScanner->AddScanGroup(new ScanGroup(), 7);
    pScanner->SetScansEnabled(true);
    Ticks(pScanner, 50, 50);
    const int32_t iLastRun = pScanner->GetScanEntries()[0]->m_iLastRun;
    pScanner->GetScanGroupEntries()[0]->m_iLastRun = 44;
    // Entities have records of their own in a save game: keep them out of this one.
    spScan->RemoveEntityFilters();
    spScan->ClearTrackedEntities();

    VArchive out;
    out.WriteObject(pScanner);
    m_pArcher->RemoveComponent(pScanner);
    VArchive in(out.GetBuffer());
    VSmartPtr<ScannerComponent> spLoaded = in.ReadObject<ScannerComponent>();
    ASSERT_TRUE(spLoaded);
    m_pArcher->AddComponent(spLoaded);
    ASSERT_TRUE(in.Close());
    EXPECT_TRUE(Nimbral::FrameworkCallbacks::OnSimulationTick.IsRegistered(spLoaded));
    spLoaded->GetScanEntries()[0]->m_spScan->AddEntityFilter(m_pTarget);
    ASSERT_EQ(spLoaded->GetScanEntries().size(), 1u);
    EXPECT_EQ(spLoaded->GetScanEntries()[0]->m_iLastRun, iLastRun);
    EXPECT_EQ(spLoaded->GetScanEntries()[0]->m_iFrequency, 10u);
    EXPECT_EQ(spLoaded->GetScanGroupEntries()[0]->m_iLastRun, 44);
    EXPECT_EQ(spLoaded->GetScanGroupEntries()[0]->m_iFrequency, 7u);
    const uint64_t iDraws = GameFramework::Instance().GetGameplayRNG().GetDrawCount();
    EXPECT_EQ(Ticks(spLoaded, 51, static_cast<uint32_t>(iLastRun) + 10),
              std::vector<uint32_t>{static_cast<uint32_t>(iLastRun) + 10});
    EXPECT_EQ(GameFramework::Instance().GetGameplayRNG().GetDrawCount(), iDraws);

    // A count larger than the bytes left fails the load cleanly.
    VArchive bad;
    bad << uint8_t(1);
    bad.WriteStringBinary("ScannerComponent");
    bad << int32_t(1) << uint32_t(0) << int32_t(1) << uint32_t(5000);
    VisLogCapture log;
    VArchive badIn(bad.GetBuffer());
    VSmartPtr<ScannerComponent> spBad = badIn.ReadObject<ScannerComponent>();
    EXPECT_FALSE(badIn.Close());
}

// No adder keeps one scan or group twice, so a record holding one twice is damaged and refused;
// two different ones, the last case accepted, read back.
TEST_F(ScannerTest, RecordsHoldingTheSameScanTwiceAreRefused)
{
    VSmartPtr<Scan> spA = new Scan("a");
    VSmartPtr<Scan> spB = new Scan("b");
    VSmartPtr<ScanGroup> spG = new ScanGroup();
    VSmartPtr<ScanGroup> spH = new ScanGroup();
    struct Case
    {
        const char* m_szName;
        bool m_bScanner;
        std::vector<VTypedObject*> m_Groups;
        std::vector<VTypedObject*> m_Scans;
        bool m_bAccepted;
    };
    const Case cases[] = {
        {"group of two scans", false, {}, {spA, spB}, true},
        {"group of one scan twice", false, {}, {spA, spA}, false},
        {"scanner of two scans", true, {}, {spA, spB}, true},
        {"scanner of one scan twice", true, {}, {spA, spA}, false},
        {"scanner of two groups", true, {spG, spH}, {}, true},
        {"scanner of one group twice", true, {spG, spG}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // The record alone, read in place.
        VArchive out;
        out << int32_t(1) << uint32_t(0) << int32_t(1); // no components; version 1
        if (c.m_bScanner)
        {
            for (const std::vector<VTypedObject*>* pList : {&c.m_Groups, &c.m_Scans})
            {
                out << static_cast<uint32_t>(pList->size());
                for (VTypedObject* pObject : *pList)
                {
                    out << int32_t(1);
                    out.WriteObject(pObject);
                    out << int32_t(-1) << uint32_t(10);
                }
            }
            out << true;
        }
        else
        {
            out.WriteStringBinary("g");
            out << true << static_cast<uint32_t>(c.m_Scans.size());
            for (VTypedObject* pObject : c.m_Scans)
            {
                out << int32_t(0);
                out.WriteObject(pObject);
            }
        }
        VisLogCapture log;
        VArchive in(out.GetBuffer());
        VSmartPtr<VisTypedEngineObject_cl> spRead;
        if (c.m_bScanner)
            spRead = new ScannerComponent();
        else
            spRead = new ScanGroup();
        spRead->Serialize(in);
        VTypedObject* pRead = spRead.GetPtr();
        EXPECT_EQ(in.Close(), c.m_bAccepted) << in.GetFailReason();
        if (!c.m_bAccepted)
        {
            EXPECT_GE(log.Count(VLogLevel_e::Warning), 1u);
            continue;
        }
        ASSERT_NE(pRead, nullptr);
        if (c.m_bScanner)
        {
            auto* pScanner = static_cast<ScannerComponent*>(pRead);
            EXPECT_EQ(pScanner->GetScanEntries().size() + pScanner->GetScanGroupEntries().size(), 2u);
        }
        else
        {
            EXPECT_EQ(static_cast<ScanGroup*>(pRead)->GetScans().size(), 2u);
        }
    }
}

TEST_F(ScannerTest, ScanGroupArchiveKeepsOrderAndRefusesCorruptCounts)
{
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    spGroup->SetName("Watch");
    spGroup->SetEnabled(false);
    spGroup->Add(new Scan("one"));
    spGroup->Add(new Scan("two"));
    VArchive out;
    out.WriteObject(spGroup);
    VArchive in(out.GetBuffer());
    VSmartPtr<ScanGroup> spRead = in.ReadObject<ScanGroup>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(spRead);
    EXPECT_EQ(spRead->GetName(), "Watch");
    EXPECT_FALSE(spRead->IsEnabled());
    std::vector<std::string> names;
    for (const auto& entry : spRead->GetScans())
        names.push_back(entry.second->GetName());
    EXPECT_EQ(names, (V{"one", "two"}));

    VArchive bad;
    bad << uint8_t(1);
    bad.WriteStringBinary("ScanGroup");
    bad << int32_t(1) << uint32_t(0) << int32_t(1);
    bad.WriteStringBinary("x");
    bad << true << uint32_t(1000);
    VisLogCapture log;
    VArchive badIn(bad.GetBuffer());
    VSmartPtr<ScanGroup> spBad = badIn.ReadObject<ScanGroup>();
    EXPECT_FALSE(badIn.Close());
}
} // namespace
