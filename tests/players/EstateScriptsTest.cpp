/*
 * Runs an estate's tasks, controllers and occurrences from small Lua scripts and checks which
 * script functions get called and in what order. The scripts call Record, and the tests compare
 * Recorded() with the expected list, clearing it before the step under test. Tick drives the work:
 * it sets the simulation tick and updates the estates of m_pLord, so an estate has to be added to
 * that player to be updated. The last two tests write objects to a VArchive, read them back and
 * compare state and bytes.
 */
#include "../entities/EntityTestSupport.h"

#include "nimbral/Event.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/PropertyListComponent.h"
#include "players/Estate.h"
#include "players/EstateController.h"
#include "players/EstateManager.h"
#include "players/EstateTask.h"
#include "players/Occurrence.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// A task answering a fixed value from "OnUpdate" (or lacking it), telling its other calls.
std::string TaskScript(const std::string& sUpdate)
{
    // sUpdate is appended as Lua source, so a caller may pass an OnUpdate, globals before it, or
    // an empty string for a task without OnUpdate.
    return "function OnConstruct(self) Record('construct') end\n"
           "function OnInit(self) Record('init') end\n"
           "function OnDeserialization(self) Record('deserialization') end\n"
           "function OnDeInit(self) Record('deinit') end\n" +
           sUpdate;
}

const char* const OCCURRENCE_SCRIPT = R"(
function OnInit(self) Record("init") end
function OnStart(self) Record("start") end
function OnStop(self) Record("stop") end
function DoFunction(self, name) Record("do:" .. name) end
)";

// Each test starts with one player owning one estate whose own script is empty, so whatever is
// recorded comes from the scripts the test adds.
class EstateScriptsTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // The estate script has to exist before CreateEstate below, which compiles it.
        Write("scripts/estate/estate.lua", "");
        ASSERT_TRUE(LuaFuncs::Init());
        m_pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        m_pLord->AddEstate(m_pEstate);
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }
    void Tick(uint32_t iTick)
    {
        // Set before the update, because controllers work out from it whether they are due and
        // when to run next.
        Nimbral::SimulationManager::Instance().SetCurrentTick(iTick);
        m_pLord->UpdateEstates();
    }

    Nimbral::ScopedSimulationTick m_Tick;
    Player* m_pLord = nullptr;
    Estate* m_pEstate = nullptr;
};
} // namespace

// Each case adds one task and ticks twice. An answer of 1 keeps the task, giving update twice; 0,
// 2 or a missing OnUpdate ends it on the first tick with OnDeInit, and the second tick finds
// nothing to call. A paused task is neither asked nor ended, though its script would answer 0.
TEST_F(EstateScriptsTest, TasksRunUntilTheirUpdateAnswersAnythingButOne)
{
    struct Case
    {
        const char* m_szName;
        std::string m_sUpdate;
        bool m_bPause;
        bool m_bKept;
    };
    const Case cases[] = {
        {"keeps", "function OnUpdate(self) Record('update') return 1 end", false, true},
        {"zero", "function OnUpdate(self) Record('update') return 0 end", false, false},
        {"two", "function OnUpdate(self) Record('update') return 2 end", false, false},
        {"silent", "", false, false},
        {"paused", "function OnUpdate(self) Record('update') return 0 end", true, true},
    };
    for (const Case& c : cases)
    {
        // Each case has its own file, since a script that was already compiled would not be read
        // again within the same game.
        Write(std::string("scripts/") + c.m_szName + ".lua", TaskScript(c.m_sUpdate));
        Recorded().clear();
        EstateTask* task =
            m_pEstate->AddNamedTask(c.m_szName, (std::string("scripts/") + c.m_szName + ".lua").c_str());
        // OnConstruct and OnInit have both run when AddNamedTask returns, so pausing afterwards
        // cannot hold them back.
        EXPECT_EQ((std::vector<std::string>{"construct", "init"}), Recorded()) << c.m_szName;
        task->SetPaused(c.m_bPause);
        Recorded().clear();
        Tick(1);
        Tick(2);
        std::vector<std::string> expected;
        if (c.m_bKept && !c.m_bPause)
            expected = {"update", "update"};
        else if (!c.m_bKept)
            expected = c.m_sUpdate.empty() ? std::vector<std::string>{"deinit"}
                                           : std::vector<std::string>{"update", "deinit"};
        EXPECT_EQ(expected, Recorded()) << c.m_szName;
        EXPECT_EQ(c.m_bKept, m_pEstate->GetTaskByName(c.m_szName) != nullptr) << c.m_szName;
        EXPECT_EQ(c.m_bKept ? 1u : 0u, m_pEstate->GetTaskCount()) << c.m_szName;
        // Looked up again by name: the task pointer from above may refer to a task the estate has
        // already ended.
        if (EstateTask* kept = m_pEstate->GetTaskByName(c.m_szName))
        {
            kept->SetPaused(false);
            Write(std::string("scripts/") + c.m_szName + ".lua", TaskScript(""));
            m_pEstate->RemoveAllOccurrences();
            // Removing the estate deletes its tasks without "OnDeInit".
            Recorded().clear();
            EstateManager::sm_instance.RemoveEstate(m_pEstate);
            EXPECT_EQ(std::vector<std::string>{}, Recorded());
            // The kept task went with the old estate. A fresh one lets the next case count from 0,
            // and it must belong to m_pLord for Tick to update it.
            m_pEstate = EstateManager::sm_instance.CreateEstate();
            m_pLord->AddEstate(m_pEstate);
        }
    }

    // Two tasks of one name: the name reaches the later one, both run; ending either clears the
    // name's entry.
    Write("scripts/a.lua", "function OnUpdate(self) Record('a') return 1 end");
    Write("scripts/b.lua", "function OnUpdate(self) Record('b') return 0 end");
    EstateTask* first = m_pEstate->AddNamedTask("twin", "scripts/a.lua");
    EstateTask* second = m_pEstate->AddNamedTask("twin", "scripts/b.lua");
    EXPECT_EQ(second, m_pEstate->GetTaskByName("twin"));
    EXPECT_EQ(nullptr, m_pEstate->GetTaskByName(nullptr));
    Recorded().clear();
    Tick(3);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), Recorded());
    // The first task is still there, as the count of 1 shows, but can no longer be found by name.
    EXPECT_EQ(nullptr, m_pEstate->GetTaskByName("twin"));
    EXPECT_EQ(1u, m_pEstate->GetTaskCount());
    (void)first;
}

// A script without OnEvent causes no warning; one whose OnEvent answers 0 does, with the event's
// name in the text.
TEST_F(EstateScriptsTest, TaskEventsWarnOnlyWhenTheScriptSaysUnhandled)
{
    Write("scripts/deaf.lua", "");
    Write("scripts/ear.lua", "function OnEvent(self, event) return 0 end");
    EstateTask* deaf = m_pEstate->AddTask("scripts/deaf.lua");
    EstateTask* ear = m_pEstate->AddTask("scripts/ear.lua");
    const int id = Nimbral::EventDefinitionManager::Instance().GetEventID("OnHarvest");
    // The messages carry the event as a bare pointer in an integer, so this smart pointer has to
    // keep it alive across both calls.
    VSmartPtr<Nimbral::Event> event = new Nimbral::Event(id, m_pEstate);
    VisLogCapture log;
    deaf->MessageFunction(7, reinterpret_cast<intptr_t>(event.GetPtr()), 0);
    EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
    ear->MessageFunction(7, reinterpret_cast<intptr_t>(event.GetPtr()), 0);
    EXPECT_TRUE(log.Contains("EstateTask::MessageFunction : Event 'OnHarvest' was not handled!"));
}

// The number Update returns is the wait in ticks until the next call: answering 3 on tick 100
// makes the controller due on 103, and answering 0 there switches it off, so 104 to 110 stay
// silent.
TEST_F(EstateScriptsTest, ControllersAskWhenTheyAreDueAgainAndStopAtZero)
{
    // Lua tables count from 1, and calls is raised before the lookup, so the first call answers 3
    // and the second 0.
    Write("scripts/controller.lua", R"(
answers = {3, 0}
calls = 0
function Update(self) calls = calls + 1; Record("update") return answers[calls] end
)");
    VSmartPtr<EstateController> controller = new EstateController();
    controller->SetEstate(m_pEstate);
    controller->SetScriptInstance(Nimbral::ScriptTools::CreateScriptInstance("scripts/controller.lua"));
    controller->SetEnabled(true);
    m_pEstate->AddController(controller);
    Recorded().clear();
    std::vector<uint32_t> calledOn;
    for (uint32_t tick = 100; tick <= 110; ++tick)
    {
        const size_t before = Recorded().size();
        Tick(tick);
        if (Recorded().size() != before)
            calledOn.push_back(tick);
    }
    EXPECT_EQ((std::vector<uint32_t>{100, 103}), calledOn);
    EXPECT_FALSE(controller->IsEnabled());

    // A controller without a script is never called and stays as it is.
    VSmartPtr<EstateController> bare = new EstateController();
    bare->SetEnabled(true);
    m_pEstate->AddController(bare);
    Tick(111);
    EXPECT_TRUE(bare->IsEnabled());
}

// Creation runs OnInit, Start runs OnStart, and deletion runs OnStop, whether the occurrence is
// removed by itself or with its estate. Tasks differ: they go with the estate without OnDeInit.
TEST_F(EstateScriptsTest, OccurrencesKeepTheirNumbersAndAlwaysStopOnDeletion)
{
    Write("scripts/plague.lua", OCCURRENCE_SCRIPT);
    VisLogCapture log;
    Recorded().clear();
    Occurrence* plague = m_pEstate->CreateOccurrence("scripts/plague.lua", 7.9f, 120.0f, -3.0f);
    EXPECT_TRUE(log.Contains("DYNPROPS : true"));
    EXPECT_EQ((std::vector<std::string>{"init"}), Recorded());
    auto* properties = plague->GetComponentOfType<Nimbral::PropertyListComponent>();
    ASSERT_NE(nullptr, properties);
    EXPECT_EQ(7.9f, properties->GetFloat("m_iClassID"));
    EXPECT_EQ(120.0f, properties->GetFloat("m_iLifetime"));
    EXPECT_EQ(-3.0f, properties->GetFloat("m_iPopularity"));
    // The property keeps 7.9 as given, while the lookup matches 7 and not 8: the fraction is
    // dropped, not rounded.
    EXPECT_EQ(plague, m_pEstate->GetOccurrenceByClassID(7));
    EXPECT_EQ(nullptr, m_pEstate->GetOccurrenceByClassID(8));
    EXPECT_EQ(m_pEstate, plague->GetEstate());

    Recorded().clear();
    plague->Start();
    // The game-loaded callback arrives in the script through DoFunction, with a function name as
    // its argument.
    Nimbral::FrameworkCallbacks::OnGameLoaded.TriggerCallbacks();
    EXPECT_EQ((std::vector<std::string>{"start", "do:OnAfterGameLoaded"}), Recorded());

    // Deleting stops it, started or not.
    Occurrence* feast = m_pEstate->CreateOccurrence("scripts/plague.lua", 2, 1, 1);
    Recorded().clear();
    m_pEstate->RemoveOccurrence(feast);
    EXPECT_EQ((std::vector<std::string>{"stop"}), Recorded());
    EXPECT_EQ(1u, m_pEstate->GetOccurrenceCount());
    m_pEstate->RemoveOccurrence(feast);
    EXPECT_EQ(1u, m_pEstate->GetOccurrenceCount());
    Recorded().clear();
    EstateManager::sm_instance.RemoveEstate(m_pEstate);
    EXPECT_EQ((std::vector<std::string>{"stop"}), Recorded());
    m_pEstate = nullptr;
}

TEST_F(EstateScriptsTest, ScriptsReachTasksAndOccurrences)
{
    Write("scripts/plague.lua", OCCURRENCE_SCRIPT);
    Write("scripts/work.lua", "function OnUpdate(self) return 1 end");
    Write("scripts/estate/estate.lua", R"(
function Update(self)
  local task = self:AddNamedTask("work", "scripts/work.lua")
  task:SetPaused(true)
  Record(tostring(self:GetTaskByName("work") ~= nil) .. ":" .. tostring(task:GetEstate():GetID()))
  local o = self:CreateOccurrence("scripts/plague.lua", 4, 10, 1)
  o:Start()
  Record(tostring(self:GetOccurrenceCount()) .. ":" .. tostring(self:GetOccurrenceByClassID(4) ~= nil))
  self:RemoveAllOccurrences()
end
)");
    // The fixture's estate already compiled the old estate script: edits count from a new game.
    Nimbral::ScriptTools::ClearCompiledScripts();
    // The new estate has to come after the cache is cleared; otherwise it would run the empty
    // script and Tick(20) would record nothing.
    EstateManager::sm_instance.RemoveEstate(m_pEstate);
    m_pEstate = EstateManager::sm_instance.CreateEstate();
    m_pLord->AddEstate(m_pEstate);
    Recorded().clear();
    Tick(20);
    // In order: the task is found in estate 0, the occurrence is created and started, one is
    // counted and found, and RemoveAllOccurrences stops it.
    EXPECT_EQ((std::vector<std::string>{"true:0", "init", "start", "1:true", "stop"}), Recorded());
    EXPECT_TRUE(m_pEstate->GetTaskByName("work")->IsPaused());
}

// Covers a paused named task, a running unnamed one and an occurrence; equal bytes on the second
// write mean loading changed nothing the record holds.
TEST_F(EstateScriptsTest, LoadedTasksAndOccurrencesComeBackAndSaveTheSameBytes)
{
    Write("scripts/task.lua",
          TaskScript("level = 0\nfunction OnUpdate(self) level = level + 1 return 1 end"));
    Write("scripts/plague.lua", OCCURRENCE_SCRIPT);
    m_pEstate->AddNamedTask("work", "scripts/task.lua")->SetPaused(true);
    m_pEstate->AddTask("scripts/task.lua");
    m_pEstate->CreateOccurrence("scripts/plague.lua", 5, 60, 2);
    Tick(1);
    // Both survive the tick: the paused task is not asked and the other answers 1.
    ASSERT_EQ(2u, m_pEstate->GetTaskCount());
    // Without an owner the record holds the estate and what hangs from it alone.
    m_pEstate->SetPlayer(nullptr);

    VArchive out;
    out.WriteObject(m_pEstate);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    // Loading runs OnInit and OnDeserialization for each task but not OnConstruct, so no construct
    // is expected below.
    Recorded().clear();
    {
        VArchive in(bytes);
        VSmartPtr<Estate> loaded = in.ReadObject<Estate>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(loaded);
        // The estate's own script is empty: what is heard comes from the occurrence (read
        // first, only "OnInit"), then the two tasks.
        EXPECT_EQ((std::vector<std::string>{"init", "init", "deserialization", "init", "deserialization"}),
                  Recorded());
        EXPECT_EQ(2u, loaded->GetTaskCount());
        ASSERT_NE(nullptr, loaded->GetTaskByName("work"));
        EXPECT_TRUE(loaded->GetTaskByName("work")->IsPaused());
        EXPECT_EQ(loaded.GetPtr(), loaded->GetTaskByName("work")->GetEstate());
        ASSERT_NE(nullptr, loaded->GetOccurrenceByClassID(5));
        EXPECT_EQ(loaded.GetPtr(), loaded->GetOccurrenceByClassID(5)->GetEstate());
        VArchive again;
        again.WriteObject(loaded);
        EXPECT_EQ(bytes, again.GetBuffer());
        // This estate came out of the archive and not from CreateEstate, so the test shuts it down
        // itself before the smart pointer lets go.
        loaded->DeInit();
    }
}

// A saved controller is asked on the ticks the unsaved one would have been; a version 1 record
// (which kept neither its flag nor its due tick) comes back switched off.
TEST_F(EstateScriptsTest, ALoadedControllerKeepsItsScheduleAndAnOldRecordComesBackOff)
{
    Write("scripts/controller.lua", R"(
calls = 0
function Update(self) calls = calls + 1; Record("update") return 3 end
)");
    // SetEstate is not called in this test, so the estate is written as a null reference of one
    // byte, which the offsets further down rely on.
    VSmartPtr<EstateController> controller = new EstateController();
    controller->SetScriptInstance(Nimbral::ScriptTools::CreateScriptInstance("scripts/controller.lua"));
    controller->SetEnabled(true);
    m_pEstate->AddController(controller);
    Tick(100);
    ASSERT_EQ(103u, controller->GetNextTick());

    VArchive out;
    out.WriteObject(controller);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    {
        VArchive in(bytes);
        VSmartPtr<EstateController> loaded = in.ReadObject<EstateController>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->IsEnabled());
        EXPECT_EQ(103u, loaded->GetNextTick());
        VArchive again;
        again.WriteObject(loaded);
        EXPECT_EQ(bytes, again.GetBuffer());
    }

    // The same record as version 1 wrote it: no flag and due tick after the script's name.
    const std::string sName = "scripts/controller.lua";
    const auto name = std::search(bytes.begin(), bytes.end(), sName.begin(), sName.end());
    ASSERT_NE(bytes.end(), name);
    const size_t iNameEnd = static_cast<size_t>(name - bytes.begin()) + sName.size();
    // Before the name: its uint32 length, the estate's null reference, the int32 version.
    const size_t iVersion = static_cast<size_t>(name - bytes.begin()) - 4 - 1 - 4;
    // Confirms that the offset lands on the version's lowest byte before anything is patched.
    ASSERT_EQ(EstateController::ARCHIVE_VERSION, static_cast<int32_t>(bytes[iVersion]));
    std::vector<uint8_t> old(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(iNameEnd));
    // Leaves out 5 bytes, one for the flag and four for the due tick, and keeps whatever follows.
    old.insert(old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(iNameEnd + 5), bytes.end());
    // Changing the lowest byte is enough for a small little-endian version number.
    old[iVersion] = 1;
    VArchive in(old);
    VSmartPtr<EstateController> loaded = in.ReadObject<EstateController>();
    ASSERT_TRUE(in.Close());
    ASSERT_TRUE(loaded);
    ASSERT_NE(nullptr, loaded->GetScriptInstance());
    EXPECT_FALSE(loaded->IsEnabled());
    EXPECT_EQ(0u, loaded->GetNextTick());
}
