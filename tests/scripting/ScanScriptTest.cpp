// The Scan and ScanGroup class tables, called from Lua: settings that clear the tracked entities
// only on a change, the range coupling, the ignore list, filters and reference counts.

#include "EntityScriptFixture.h"

#include "entities/GameEntity.h"
#include "entities/Scan.h"
#include "entities/ScanGroup.h"
#include "entities/ScannerComponent.h"
#include "nimbral/FrameworkCallbacks.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VisError.h"

using namespace TorvaneBase;

namespace
{
// The two definitions sit in different groups, so a filter on one group can tell them apart: the
// archer runs the scans and the hut is what they find. The text is written to a file for each test
// because the loader takes a path.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <archer name="Archer" groups="Unit"/>
  <hut name="Hut" groups="Building"/>
</definitions>)";

// Gives each test the same small world, with an archer at x 10000, a hut at x 10300 and one scan
// that can see it. All three are also Lua globals, so scripts and C++ checks work on the same
// objects.
class ScanScriptTest : public ScriptTest::EntityScriptFixture
{
protected:
    // The order matters: the definitions are loaded before Add asks for them by name, and the quad
    // tree exists before entities enter the world.
    void SetUp() override
    {
        EntityScriptFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        // The tree spans 0 to 51200 on both axes, so the positions near 10000 lie well inside it.
        GameEntityManager::sm_singleton.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
        m_pArcher = Add("Archer", 10000.0f);
        m_pHut = Add("Hut", 10300.0f);
        m_spScan = new Scan("Watch");
        m_spScan->SetEnabled(true);
        m_spScan->SetTestTypes(Scan::ON_ENTER);
        m_spScan->SetMaxRange(1000.0f);
        // Only the hut belongs to "Building", so the archer that runs the scan cannot turn up in
        // its own result.
        m_spScan->AddGroupFilter("Building", GameEntityManager::ALL);
        Global("archer", m_pArcher);
        Global("hut", m_pHut);
        Global("scan", m_spScan);
    }
    void TearDown() override
    {
        // Dropped here rather than with the fixture object, whose members are destroyed only after
        // TearDown has ended. The fixture's reference is thus gone before the managers are reset.
        m_spScan = nullptr;
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }
    // Only x varies; y and z are the same for all entities. The distance between two of them is
    // therefore the difference of their x values, 300 for the archer and the hut, inside the
    // maximum range of 1000.
    GameEntity* Add(const char* szDefinition, float x)
    {
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create(
            szDefinition, VisVector_cl(x, 10000.0f, 0.0f), VisVector_cl());
        pEntity->AddToWorld(nullptr);
        return pEntity;
    }
    // Runs the scan for the archer and says whether the hut is tracked afterwards.
    bool Tracks()
    {
        // With the "Building" filter the hut is the sole candidate, so a list that is not empty
        // means the hut is in it.
        m_spScan->Execute(m_pArcher);
        return !m_spScan->GetTrackedEntities().empty();
    }

    // Declared first, so it is destroyed after the other members, including the scan pointer.
    Nimbral::ScopedSimulationTick m_Tick;
    GameEntity* m_pArcher = nullptr;
    GameEntity* m_pHut = nullptr;
    // The fixture's own counted reference to the scan. It is one of the two that the reference
    // count test expects.
    VSmartPtr<Scan> m_spScan;
};

// Each function of both class tables is called with a wrong object, then single entries with one
// wrong argument each. The totals of 30 and 9 pin the size of the tables, so a new script entry
// needs its count raised here.
TEST_F(ScanScriptTest, BadArgumentsOfEveryEntry)
{
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    Global("group", spGroup);
    // A row holds the function, the argument number expected in the error, the message and up to
    // three arguments. Object mismatches report 1, even when the object is not the first argument;
    // plain values report 3 for the first after the object and 4 for the second. A nil at the end
    // of a row is simply absent from the table and is read back as nil. The space before the
    // asterisk differs between entries and belongs to the expected text.
    EXPECT_EQ("", Run(R"lua(
        local scanSelf = "Expected native object of type Scan *"
        local count = 0
        for name, f in pairs(Scan) do
            expect_error(1, scanSelf, f, nil)
            expect_error(1, scanSelf, f, group)
            count = count + 1
        end
        eq(count, 30, "Scan entries")
        count = 0
        for name, f in pairs(ScanGroup) do
            expect_error(1, "Expected native object of type ScanGroup *", f, scan)
            count = count + 1
        end
        eq(count, 9, "ScanGroup entries")
        local entity = "Expected native object of type GameEntity*"
        local cases = {
            {scan.Execute, 1, "Expected native object of type GameEntity *", scan, nil},
            {scan.SetEnabled, 3, "Expected bool", scan, 1},
            {scan.SetCondition, 3, "Expected const char *", scan, 1},
            {scan.SetFunction, 3, "Expected const char *", scan, nil},
            {scan.SetTestTypes, 3, "Expected int", scan, "1"},
            {scan.SetMinRange, 3, "Expected float", scan, nil},
            {scan.SetMaxRange, 3, "Expected float", scan, true},
            {scan.SetRangeDimensions, 3, "Expected int", scan, nil},
            {scan.SetOffset, 3, "Expected VisVector_cl", scan, 1},
            {scan.SetTestBoundingBox, 3, "Expected bool", scan, nil},
            {scan.SetTestLineOfSight, 3, "Expected bool", scan, 0},
            {scan.AddEntityFilter, 1, entity, scan, scan},
            {scan.AddGroupFilter, 3, "Expected const char*", scan, 1, 4},
            {scan.AddGroupFilter, 4, "Expected int", scan, "Unit", nil},
            {scan.RemoveEntityFilter, 1, entity, scan, nil},
            {scan.RemoveGroupFilter, 3, "Expected const char*", scan, nil},
            {scan.Ignore, 1, entity, scan, "hut", 5},
            {scan.RemoveIgnored, 1, entity, scan, nil},
            {scan.IsIgnored, 1, entity, scan, group},
            {scan.SetIgnoredPlayer, 1, "Expected native object of type Player*", scan, hut},
            {scan.SetIgnoredEstate, 1, "Expected native object of type Estate*", scan, nil},
            {group.Execute, 1, "Expected native object of type GameEntity *", group, scan},
            {group.SetEnabled, 3, "Expected bool", group, nil},
            {group.SetName, 3, "Expected const char*", group, 1},
            {group.Add, 1, "Expected native object of type Scan *", group, hut},
            {group.Remove, 1, "Expected native object of type Scan *", group, nil},
            {group.Contains, 1, "Expected native object of type Scan *", group, group},
        }
        for _, c in ipairs(cases) do
            expect_error(c[2], c[3], c[1], c[4], c[5], c[6])
        end
    )lua"));
    // Nothing was changed by the failed calls.
    EXPECT_TRUE(m_spScan->IsEnabled());
    EXPECT_EQ(1000.0f, m_spScan->GetMaxRange());
    // One row passes the valid name "Unit" with a nil count. A size of 2 would mean that the
    // filter was added before all arguments had been checked.
    EXPECT_EQ(1u, m_spScan->GetGroupFilters().size());
    EXPECT_TRUE(m_spScan->GetIgnoreList().empty());
    EXPECT_TRUE(spGroup->GetScans().empty());
}

TEST_F(ScanScriptTest, SettingsClearTheTrackedEntitiesOnlyWhenTheyChange)
{
    // A pair of script calls for one setting: the first must leave the tracked entities alone, the
    // second must clear them.
    struct Case
    {
        const char* m_szSame;
        const char* m_szChanged;
    };
    // The first call mostly repeats the value set at the top of the loop. The last row differs:
    // SetFunction does give a new name, yet the list must survive, while a new condition clears
    // it. That row stays last because the loop does not reset the condition.
    const Case cases[] = {
        {"scan:SetEnabled(true)", "scan:SetEnabled(false)"},
        {"scan:SetTestTypes(GameLib.ScanTestTypes.ON_ENTER)", "scan:SetTestTypes(3)"},
        {"scan:SetOffset(Vector3(0, 0, 0))", "scan:SetOffset(Vector3(0, 0, 1))"},
        {"scan:SetTestBoundingBox(false)", "scan:SetTestBoundingBox(true)"},
        {"scan:SetTestLineOfSight(false)", "scan:SetTestLineOfSight(true)"},
        {"scan:SetRangeDimensions(0)", "scan:SetRangeDimensions(1)"},
        {"scan:SetMaxRange(1000)", "scan:SetMaxRange(999)"},
        {"scan:SetMinRange(0)", "scan:SetMinRange(1)"},
        {"scan:SetFunction('Other')", "scan:SetCondition('(m_fHealth>0)')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szChanged);
        // Puts back what the previous row changed. Otherwise a row such as the disabled scan would
        // spoil the ones after it.
        m_spScan->SetEnabled(true);
        m_spScan->SetTestTypes(Scan::ON_ENTER);
        m_spScan->SetOffset(VisVector_cl());
        m_spScan->SetTestBoundingBox(false);
        m_spScan->SetTestLineOfSight(false);
        m_spScan->SetRangeDimensions(0);
        m_spScan->SetMinRange(0.0f);
        m_spScan->SetMaxRange(1000.0f);
        // Stops the test if nothing is tracked, since the check for an empty list below would then
        // pass without proving anything.
        ASSERT_TRUE(Tracks());
        EXPECT_EQ("", Run(c.m_szSame));
        EXPECT_FALSE(m_spScan->GetTrackedEntities().empty()) << c.m_szSame;
        EXPECT_EQ("", Run(c.m_szChanged));
        EXPECT_TRUE(m_spScan->GetTrackedEntities().empty());
    }
    // The minimum never ends up above the maximum; the value set last wins and drags the other
    // along. From 100 to 500, a maximum of 50 pulls the minimum down to 50, and a minimum of 800
    // then pushes the maximum up to 800.
    EXPECT_EQ("", Run(R"lua(
        eq(scan:IsEnabled(), true, "enabled")
        scan:SetMinRange(100) scan:SetMaxRange(500)
        scan:SetMaxRange(50)
        eq(scan:GetMinRange(), 50, "the maximum lowers the minimum")
        scan:SetMinRange(800)
        eq(scan:GetMaxRange(), 800, "the minimum raises the maximum")
        scan:SetFunction("OnWatch")
        scan:ClearTrackedEntities()
    )lua"));
    EXPECT_EQ("OnWatch", std::string(m_spScan->GetFunction().c_str()));
}

TEST_F(ScanScriptTest, FiltersIgnoreListAndItsRestartAndExpiry)
{
    auto& simulation = Nimbral::SimulationManager::Instance();
    // A fixed start tick makes the expiry predictable: ignoring for 7 ticks from tick 3 would end
    // at tick 10.
    simulation.SetCurrentTick(3);
    EXPECT_EQ("", Run(R"lua(
        scan:AddEntityFilter(hut)
        scan:AddGroupFilter("Unit", GameLib.SearchReturnTypes.CLOSEST)
        scan:RemoveGroupFilter("UNIT")
        scan:Ignore(hut, 7)
        eq(scan:IsIgnored(hut), true, "ignored")
        eq(scan:IsIgnored(archer), false, "not ignored")
    )lua"));
    EXPECT_EQ(1u, m_spScan->GetEntityFilters().size());
    // "UNIT" removed the filter added as "Unit", so group names match regardless of case. What
    // remains is the "Building" filter from SetUp.
    ASSERT_EQ(1u, m_spScan->GetGroupFilters().size());
    // The timed entry for the hut needs pruning later, so the scan has to be registered by now.
    EXPECT_TRUE(m_spScan->IsRegisteredForPruning());
    // Ignored again at tick 8: the period restarts there, so tick 10 keeps it and 15 drops it.
    simulation.SetCurrentTick(8);
    // Without the restart the hut would be dropped at tick 10, which is why that tick is tested
    // next. The archer is ignored without a period to show that pruning passes over such entries.
    EXPECT_EQ("", Run("scan:Ignore(hut, 7) scan:Ignore(archer)"));
    simulation.SetCurrentTick(10);
    simulation.RunTick();
    EXPECT_TRUE(m_spScan->IsIgnored(m_pHut));
    simulation.SetCurrentTick(15);
    simulation.RunTick();
    EXPECT_FALSE(m_spScan->IsIgnored(m_pHut));
    EXPECT_TRUE(m_spScan->IsIgnored(m_pArcher)) << "no tick count: until removed";
    EXPECT_EQ("", Run(R"lua(
        scan:RemoveIgnored(archer)
        eq(scan:IsIgnored(archer), false, "removed")
        scan:Ignore(hut) scan:RemoveAllIgnored()
        scan:RemoveEntityFilter(hut)
        scan:RemoveFilters()
    )lua"));
    // RemoveAllIgnored has emptied the list, and with it the registration ends.
    EXPECT_FALSE(m_spScan->IsRegisteredForPruning());
    EXPECT_TRUE(m_spScan->GetEntityFilters().empty());
    EXPECT_TRUE(m_spScan->GetGroupFilters().empty());
}

TEST_F(ScanScriptTest, IgnoredPlayerAndEstateAreWeak)
{
    Player* pPlayer = PlayerManager::sm_singleton.CreatePlayer("P", VColorRef());
    VSmartPtr<Estate> spEstate = EstateManager::sm_instance.CreateEstate();
    Global("player", pPlayer);
    Global("estate", spEstate);
    EXPECT_EQ("", Run("scan:SetIgnoredPlayer(player) scan:SetIgnoredEstate(estate)"));
    EXPECT_EQ(pPlayer, m_spScan->GetIgnoredPlayer());
    EXPECT_EQ(spEstate.GetPtr(), m_spScan->GetIgnoredEstate());
    // The manager and the local pointer both let go of the estate. If the scan counted as a
    // holder, the estate would live on and the getter would still return it; instead it reads
    // null.
    EstateManager::sm_instance.Reset();
    spEstate = nullptr;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(nullptr, m_spScan->GetIgnoredEstate());
}

TEST_F(ScanScriptTest, ReferenceCountsToDestructionAndNoFurther)
{
    Scan* pLoose = new Scan("Loose");
    // Watches the scan without counting as a holder, so the first AddReference from the script
    // returns 1.
    VWeakPtr<Scan> wpLoose(pLoose);
    // Made by a script factory: held for the script, outside the count.
    LUA_PushObjectProxy(L, pLoose, true);
    lua_setglobal(L, "loose");
    // The scanner's hold: a script can give back only what it took.
    m_pArcher->GetScanner()->AddScan(m_spScan, 5);
    VisLogCapture log;
    // The fixture and the scanner hold the scan, so AddReference gives 3 and held is 2. The first
    // RemoveReference returns to 2; the second finds nothing taken by the script, returns 0 and
    // releases nothing. The loose scan has no other counted holder and goes 1, 2, 1, 0.
    EXPECT_EQ("", Run(R"lua(
        local held = scan:AddReference() - 1
        eq(scan:RemoveReference(), held, "back to the holders' count")
        eq(scan:RemoveReference(), 0, "no reference taken: refused")
        eq(loose:AddReference(), 1, "the count after the increment")
        eq(loose:AddReference(), 2, "twice")
        eq(loose:RemoveReference(), 1, "once back")
        eq(loose:RemoveReference(), 0, "destroyed")
    )lua"));
    EXPECT_TRUE(log.Contains("Warning: Lua: Scan::RemoveReference: scan 'Watch' holds no reference taken by "
                             "AddReference; nothing released."));
    EXPECT_TRUE(m_pArcher->GetScanner()->ContainsScan(m_spScan));
    // The fixture's pointer and the scanner's are both intact after the refused release.
    EXPECT_EQ(2, m_spScan->GetRefCount());
    LUA_ProcessReleasedHolds();
    EXPECT_EQ(nullptr, wpLoose.Get());
    // The global still exists after the scan is gone. Looking up the method through it works, but
    // the call reports a type error instead of reaching the deleted object.
    EXPECT_EQ("", Run(R"lua(
        expect_error(1, "Expected native object of type Scan *", loose.AddReference, loose)
    )lua"));
}

TEST_F(ScanScriptTest, FactoriesMakeScansTheScriptHolds)
{
    // The factories count arguments from 2, so the name is 2 and the test types are 5. The "Plain"
    // scan shows that range dimensions, offset and condition may be left out.
    EXPECT_EQ("", Run(R"lua(
        expect_error(2, "Expected const char*", GameLib.CreateScan, 1, "f", 10, 1)
        expect_error(3, "Expected const char*", GameLib.CreateScan, "n", nil, 10, 1)
        expect_error(4, "Expected float", GameLib.CreateScan, "n", "f", "10", 1)
        expect_error(5, "Expected int", GameLib.CreateScan, "n", "f", 10, nil)
        expect_error(2, "Expected const char*", GameLib.CreateScanGroup, nil)
        made = GameLib.CreateScan("Made", "OnMade", 2500, 5, 1, Vector3(0, 0, 10), "(m_fHealth>0)")
        plain = GameLib.CreateScan("Plain", "OnPlain", 100, 1)
        archer:AddScan(made, 4)
        guards = GameLib.CreateScanGroup("Guards")
        eq(guards:GetName(), "Guards", "group name")
    )lua"));
    // The scan was named "Made", so the scanner's lookup ignores case.
    Scan* pMade = m_pArcher->GetScanner()->GetScan("made");
    ASSERT_NE(nullptr, pMade);
    EXPECT_EQ("OnMade", std::string(pMade->GetFunction().c_str()));
    EXPECT_EQ(2500.0f, pMade->GetMaxRange());
    EXPECT_EQ(5u, pMade->GetTestTypes());
    EXPECT_EQ(1, pMade->GetRangeDimensions());
    EXPECT_EQ(VisVector_cl(0, 0, 10), pMade->GetOffset());
    EXPECT_NE(nullptr, pMade->GetCondition());
    EXPECT_TRUE(pMade->HasScriptHold());
    // The single count is the scanner's, taken by AddScan.
    EXPECT_EQ(1, pMade->GetRefCount()) << "the script's hold is apart from the count";
    // The proxies go: the scanner keeps its scan, the unheld one is deleted at the frame step.
    lua_pushnil(L);
    lua_setglobal(L, "made");
    lua_pushnil(L);
    lua_setglobal(L, "plain");
    // Clearing the globals only makes the proxies collectable. The full collection releases them,
    // and the holds are processed after it.
    lua_gc(L, LUA_GCCOLLECT, 0);
    LUA_ProcessReleasedHolds();
    // The pointer may still be used here because the scanner's reference keeps the scan alive.
    EXPECT_EQ(pMade, m_pArcher->GetScanner()->GetScan("Made"));
    EXPECT_FALSE(pMade->HasScriptHold());
}

// Adding the same scan twice and removing it once leaves the group without it, so a duplicate is
// not stored a second time.
TEST_F(ScanScriptTest, GroupsHoldScans)
{
    VSmartPtr<ScanGroup> spGroup = new ScanGroup();
    Global("group", spGroup);
    EXPECT_EQ("", Run(R"lua(
        group:SetName("Guards")
        eq(group:GetName(), "Guards", "name")
        group:SetEnabled(false)
        eq(group:IsEnabled(), false, "disabled")
        group:SetEnabled(true)
        group:Add(scan)
        group:Add(scan)
        eq(group:Contains(scan), true, "contains")
        group:Execute(archer)
        group:Remove(scan)
        eq(group:Contains(scan), false, "removed")
        group:Add(scan)
        group:RemoveAll()
        eq(group:Contains(scan), false, "all removed")
        scan:Execute(archer)
    )lua"));
    // Leaving the group, by Remove or RemoveAll, does not end the scan: the fixture still holds it
    // and it runs on its own.
    EXPECT_FALSE(m_spScan->GetTrackedEntities().empty());
}
} // namespace
