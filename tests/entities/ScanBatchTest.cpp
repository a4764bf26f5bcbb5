#include "EntityTestSupport.h"

#include "entities/Condition.h"
#include "entities/GameEntity.h"
#include "entities/Scan.h"
#include "entities/ScanBatch.h"
#include "entities/ScanCandidateIndex.h"
#include "entities/ScannerComponent.h"
#include "framework/WorkerPool.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/SimulationManager.h"
#include "vision/VScriptLua.h"
#include "vision/VWorldWrites.h"
#include "vision/VisError.h"

#include "ChildProcess.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace TorvaneBase;
using RT = GameEntityManager::ReturnType_e;

namespace
{
// What the scans told: "tick owner entity kind index/count" a callback, GUIDs as numbers.
std::string& Told()
{
    static std::string s_told;
    return s_told;
}

// RecordScan(self, entity, kind, index, count): the test's own record, no write of the world.
int LuaRecordScan(lua_State* L)
{
    const auto& scripts = VScriptResourceManager::Instance();
    const VisTypedEngineObject_cl* pOwner = scripts.GetNativeObject(L, 1);
    const VisTypedEngineObject_cl* pEntity = scripts.GetNativeObject(L, 2);
    const auto guid = [](const VisTypedEngineObject_cl* p)
    { return p ? std::to_string(static_cast<const GameEntity*>(p)->GetUniqueID()) : std::string("?"); };
    Told() += std::to_string(Nimbral::SimulationManager::Instance().GetCurrentTick()) + " " + guid(pOwner) + " " +
              guid(pEntity) + " " + std::to_string(lua_tointeger(L, 3)) + " " + std::to_string(lua_tointeger(L, 4)) +
              "/" + std::to_string(lua_tointeger(L, 5)) + "\n";
    return 0;
}

// Shove(entity, how): a write of the world as a game's binding makes one, noted as theirs are.
// how 1 moves the entity far off, 2 takes it out of the world.
int LuaShove(lua_State* L)
{
    auto* pEntity = static_cast<GameEntity*>(VScriptResourceManager::Instance().GetNativeObject(L, 1));
    if (!pEntity)
        return 0;
    if (lua_tointeger(L, 2) == 1)
        pEntity->GetLockstepTransform()->SetPosition(VisVector_cl(40000.0f, 40000.0f, 0.0f), true, true);
    else if (pEntity->IsInWorld())
        pEntity->RemoveFromWorld();
    return 0;
}

// Writes 0 (none), 1 or 2 (Shove's how) on every entity a scan reports entering as its nearest.
const char* const ARCHER_SCRIPT = R"(
function OnScan(self, e, kind, i, n)
    RecordScan(self, e, kind, i, n)
    if Writes > 0 and kind == 1 and i == 0 then Shove(e, Writes) end
    return 1
end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <archer name="Archer" groups="Unit"><scripting path="scripts/archer.lua"/></archer>
  <hut name="Hut" groups="Building"/>
</definitions>)";

constexpr int ARCHERS = 96;
constexpr int HUTS = 240;
constexpr uint32_t TICKS = 60;

class ScanBatchTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Vision::Error.SetEchoToStderr(false);
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "RecordScan", &LuaRecordScan);
        const luaL_Reg noted[] = {{"Shove", &LuaShove}, {nullptr, nullptr}};
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        LUA_RegisterNoted(L, noted);
        lua_pop(L, 1);
        Write("scripts/archer.lua", ARCHER_SCRIPT);
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
    }

    static GameEntity* Add(const char* szDefinition, float x, float y, float fRank)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0), VisVector_cl());
        pEntity->AddComponent(new Nimbral::LockstepTransformComponent());
        pEntity->SetStatic(false);
        pEntity->AddToWorld(nullptr);
        Nimbral::PropertyListComponent* pList = pEntity->GetPropertyList();
        pList->AddProperty("m_iRank", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
        pList->SetFloat("m_iRank", fRank);
        return pEntity;
    }

    struct Played
    {
        std::string m_sTold;
        uint64_t m_iServed = 0;
    };

    // A skirmish of archers scanning every tick for huts of rank above 0 that drift about, the
    // archers' callbacks writing as asked; what the scans told, played with the workers given.
    // bRerank: between ticks a few huts also take a new rank, their property list let go and
    // attached again around it, so that nothing of the huts' lookups is remembered and every
    // index reads their lists afresh, on all threads at once.
    // bTwoScans: every archer has a second scan, due with its first, and its components change
    // between ticks (its property list let go and attached again), so that it keeps no answer
    // of which component is its script's: the two gatherings for it, side by side on two
    // threads, find its script instance afresh.
    static Played Play(int iWorkers, int iWrites, bool bRerank, bool bTwoScans = false)
    {
        WorkerPool::Instance().SetWorkerCount(iWorkers);
        // A skirmish this small would gather in its turns by default.
        ScanBatch::Instance().SetLeastBatch(16);
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_pushinteger(L, iWrites);
        lua_setglobal(L, "Writes");
        std::vector<GameEntity*> huts;
        for (int i = 0; i < HUTS; ++i)
            huts.push_back(Add("Hut", 8000.0f + static_cast<float>((i * 7919) % 4000),
                               8000.0f + static_cast<float>((i * 104729) % 4000), static_cast<float>(i % 4)));
        std::vector<VSmartPtr<Scan>> scans;
        std::vector<GameEntity*> archers;
        for (int i = 0; i < ARCHERS; ++i)
        {
            GameEntity* pArcher = Add("Archer", 9000.0f + 200.0f * static_cast<float>(i % 12),
                                      9000.0f + 200.0f * static_cast<float>(i / 12), 1.0f);
            archers.push_back(pArcher);
            if (bTwoScans)
            {
                VSmartPtr<Scan> spNear = new Scan("near");
                spNear->SetFunction("OnScan");
                spNear->SetMaxRange(600.0f);
                spNear->SetTestTypes(static_cast<int32_t>(Scan::ON_ENTER | Scan::ON_EXIT));
                spNear->AddGroupFilter("Building", RT::ALL);
                pArcher->GetScanner()->AddScan(spNear, i % 3);
                scans.push_back(spNear);
            }
            VSmartPtr<Scan> spScan = new Scan("look");
            spScan->SetFunction("OnScan");
            spScan->SetMaxRange(1200.0f);
            spScan->SetTestTypes(static_cast<int32_t>(Scan::ON_ENTER | Scan::ON_EXIT | Scan::ON_STAY));
            spScan->AddGroupFilter("Building", i % 5 == 0 ? RT::CLOSEST : RT::ALL);
            spScan->SetCondition(new Condition("m_iRank > 0"));
            pArcher->GetScanner()->AddScan(spScan, i % 3);
            pArcher->GetScanner()->SetScansEnabled(true);
            scans.push_back(spScan);
        }
        Told().clear();
        const uint64_t iServedBefore = ScanBatch::Instance().GetServedCount();
        Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
        for (uint32_t iTick = 0; iTick < TICKS; ++iTick)
        {
            // Between ticks a few huts drift, so scans see entities come and go.
            for (int i = 0; i < 12; ++i)
            {
                GameEntity* pHut = huts[static_cast<size_t>((iTick * 37 + static_cast<uint32_t>(i) * 11) % HUTS)];
                const VisVector_cl p = pHut->GetLockstepPosition();
                pHut->GetLockstepTransform()->SetPosition(
                    VisVector_cl(8000.0f + std::fmod(p.x - 8000.0f + 450.0f, 4000.0f), p.y, 0.0f), true, true);
            }
            for (GameEntity* pArcher : archers)
                if (bTwoScans)
                {
                    VSmartPtr<Nimbral::PropertyListComponent> spList = pArcher->GetPropertyList();
                    pArcher->RemoveComponent(spList);
                    pArcher->AddComponent(spList);
                }
            for (int i = 0; bRerank && i < 24; ++i)
            {
                GameEntity* pHut = huts[static_cast<size_t>((iTick * 53 + static_cast<uint32_t>(i) * 7) % HUTS)];
                VSmartPtr<Nimbral::PropertyListComponent> spList = pHut->GetPropertyList();
                pHut->RemoveComponent(spList);
                spList->SetFloat("m_iRank", static_cast<float>((iTick + static_cast<uint32_t>(i)) % 3));
                pHut->AddComponent(spList);
            }
            simulation.RunTick();
        }
        // What each scan tracks at the end, and how many listen to each hut.
        for (const VSmartPtr<Scan>& spScan : scans)
        {
            Told() += "tracks";
            for (const GameEntity* pEntity : spScan->GetTrackedEntities())
                Told() += " " + std::to_string(pEntity->GetUniqueID());
            Told() += "\n";
        }
        for (GameEntity* pHut : huts)
            Told() += "listeners " + std::to_string(pHut->GetEventHandler()->GetListenerCount()) + "\n";
        return {Told(), ScanBatch::Instance().GetServedCount() - iServedBefore};
    }

    // Play in a child process of its own, so each count starts from this same state.
    static Played PlayApart(int iWorkers, int iWrites, bool bRerank = false, bool bTwoScans = false)
    {
        const std::optional<std::string> sOut = TestSupport::RunInChild(
            [&]
            {
                const Played played = Play(iWorkers, iWrites, bRerank, bTwoScans);
                return std::to_string(played.m_iServed) + "\n" + played.m_sTold;
            });
        Played played;
        const size_t iLine = sOut ? sOut->find('\n') : std::string::npos;
        EXPECT_NE(iLine, std::string::npos) << "the child that played did not end well";
        if (iLine == std::string::npos)
            return played;
        played.m_iServed = std::stoull(sOut->substr(0, iLine));
        played.m_sTold = sOut->substr(iLine + 1);
        return played;
    }
};
} // namespace

// The scans gathered ahead on three workers tell every callback the single-threaded tick tells,
// in its order, whether the callbacks only read or write the world between scans (an entity
// moved off, or taken out of the world): a write makes the scans after it gather in their turn.
TEST_F(ScanBatchTest, ScansTellTheSameWithOneAndThreeWorkers)
{
    for (int iWrites : {0, 1, 2})
    {
        SCOPED_TRACE("writes " + std::to_string(iWrites));
        const Played one = PlayApart(1, iWrites);
        const Played three = PlayApart(3, iWrites);
        EXPECT_GT(one.m_sTold.size(), 1000u);
        EXPECT_EQ(one.m_iServed, 0u);
        EXPECT_GT(three.m_iServed, 0u);
        EXPECT_EQ(TestSupport::FirstLineApart(one.m_sTold, three.m_sTold), "");
    }
}

// Two scans of one archer are gathered side by side on two threads, each finding the archer's
// script instance while the archer keeps no answer of where it is: found without writing the
// archer (ThreadSanitizer reports a write there), they tell what the single-threaded tick tells.
TEST_F(ScanBatchTest, TwoScansOfOneArcherAreGatheredSideBySide)
{
    const Played one = PlayApart(1, 0, false, true);
    const Played three = PlayApart(3, 0, false, true);
    EXPECT_GT(one.m_sTold.size(), 1000u);
    EXPECT_GT(three.m_iServed, 0u);
    EXPECT_EQ(TestSupport::FirstLineApart(one.m_sTold, three.m_sTold), "");
}

// Huts ranked anew between ticks, their property lists attached again: the scans' indexes on
// every thread read those lists afresh side by side (and write nothing of the huts while they
// do), and tell what the single-threaded tick tells.
TEST_F(ScanBatchTest, ScansTellTheSameWhenPropertyListsAreAttachedAgainBetweenTicks)
{
    const Played one = PlayApart(1, 0, true);
    const Played three = PlayApart(3, 0, true);
    EXPECT_GT(one.m_sTold.size(), 1000u);
    EXPECT_GT(three.m_iServed, 0u);
    EXPECT_EQ(TestSupport::FirstLineApart(one.m_sTold, three.m_sTold), "");
}

// Callbacks that only read leave every batch standing: nearly every execution takes what was
// gathered for it (those of a scanner's first run, which draws its phase, gather in their turn).
TEST_F(ScanBatchTest, CallbacksThatOnlyReadLeaveTheBatchStanding)
{
    const Played three = PlayApart(3, 0);
    EXPECT_GE(three.m_iServed, static_cast<uint64_t>(ARCHERS) * (TICKS - 3) / 2);
}

namespace
{
GameEntity*& FarOwner()
{
    static GameEntity* s_pFar = nullptr;
    return s_pFar;
}

// RunLookFromAfar(self): runs the owner's scan again from inside its callback, for an owner far
// from everything. A scan's run writes nothing a gathering reads, so this one notes no write and
// what was gathered for the tick still holds after it; the run finds nothing new, changes
// nothing, and empties the scan's working lists.
int LuaRunLookFromAfar(lua_State* L)
{
    auto* pOwner = static_cast<GameEntity*>(VScriptResourceManager::Instance().GetNativeObject(L, 1));
    if (Scan* pScan = pOwner ? pOwner->GetScanner()->GetScan("look") : nullptr)
        pScan->Execute(FarOwner());
    return 0;
}
} // namespace

// An archer told of the nearest hut it sees come runs its scan again then and there: the exits
// and stays the outer run tells after that are those of the lists the inner run emptied (none),
// as the single-threaded tick tells, not those gathered ahead for the outer run, which still hold.
TEST_F(ScanBatchTest, ACallbackThatRunsItsScanAgainLeavesNoGatheredExitsOrStays)
{
    FarOwner() = Add("Hut", 50000.0f, 50000.0f, 0.0f);
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_register(L, "RunLookFromAfar", &LuaRunLookFromAfar);
    // The archers' script is loaded already: the record it calls first runs the scan again.
    ASSERT_EQ(luaL_dostring(L, R"(
local record = RecordScan
function RecordScan(self, e, kind, i, n)
    record(self, e, kind, i, n)
    if kind == 1 and i == 0 then RunLookFromAfar(self) end
end
)"),
              0);
    const Played one = PlayApart(1, 0);
    const Played three = PlayApart(3, 0);
    EXPECT_GT(one.m_sTold.size(), 1000u);
    EXPECT_GT(three.m_iServed, 0u);
    EXPECT_EQ(TestSupport::FirstLineApart(one.m_sTold, three.m_sTold), "");
}

// The pool's gatherings are kept from batch to batch, each slot taken by whichever scan comes at
// its place: a gathering lists only what left its own scan, never what a scan gathered there
// before it left (stopping to listen to an entity the scan still tracks would lose its events).
TEST_F(ScanBatchTest, AGatheringKeptFromAnotherScanListsOnlyWhatLeftItsOwn)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_pushinteger(L, 0);
    lua_setglobal(L, "Writes");
    GameEntity* pArcher = Add("Archer", 9000.0f, 9000.0f, 1.0f);
    GameEntity* pGoes = Add("Hut", 9500.0f, 9000.0f, 1.0f);
    GameEntity* pStays = Add("Hut", 9000.0f, 9500.0f, 1.0f);
    VSmartPtr<Scan> spScan = new Scan("look");
    spScan->SetFunction("OnScan");
    spScan->SetMaxRange(1200.0f);
    spScan->SetTestTypes(static_cast<int32_t>(Scan::ON_ENTER | Scan::ON_EXIT));
    spScan->AddGroupFilter("Building", RT::ALL);
    spScan->SetCondition(new Condition("m_iRank > 0"));
    pArcher->GetScanner()->AddScan(spScan, 0);
    pArcher->GetScanner()->SetScansEnabled(true);
    Nimbral::SimulationManager::Instance().RunTick();
    pGoes->GetLockstepTransform()->SetPosition(VisVector_cl(20000.0f, 20000.0f, 0.0f), true, true);

    Scan::Ahead_s ahead;
    ahead.m_Left = {pStays};
    Scan::AheadScratch_s scratch;
    scratch.m_pIndex = &ScanCandidateIndex::Instance();
    spScan->GatherAhead(pArcher, ahead, scratch);
    ASSERT_TRUE(ahead.m_bReady);
    ASSERT_TRUE(ahead.m_bChanged);
    EXPECT_EQ(ahead.m_Left, std::vector<GameEntity*>{pGoes});
}
