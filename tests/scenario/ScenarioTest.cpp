/*
 * Tests the life of a map's scenario: its events are read from a scene chunk, evaluated tick by
 * tick through Lua conditions, fired, saved and loaded again. Chunks and event records are written
 * byte by byte into an archive, read by the scenario manager, and a scenario is then started on
 * the events the manager holds. The Lua functions add words to a shared record, so the order of
 * calls can be compared as a list. The manager, the Lua state and the simulation clock are shared,
 * so a test that starts a second map or replays a game first clears the map data.
 */
#include "../entities/EntityTestSupport.h"

#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "scenario/Scenario.h"
#include "scenario/ScenarioDay.h"
#include "scenario/ScenarioEvent.h"
#include "scenario/ScenarioManager.h"
#include "vision/VArchive.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneLoader.h"
#include "vision/VisError.h"

#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// The scenario script: conditions read globals the tests set ("have", "want" by name).
const char* const SCENARIO_SCRIPT = R"(
function Value(name) return _G[name] or 0 end
function Keep(self) return Value("keepHealth"), 0 end
function Hold(self) return Value("held"), 20 end
function Half(self) return 1, 2 end
function Broken(self) error("no") end
function Fire(self) Record("fire") end
function WinGame(self) Record("win") end
function LoseGame(self) Record("lose") end
function OnInit(self) Record("init") end
function GiveInitialStartingGoods(self) Record("goods") end
Scenario = {}
function Scenario.OnObjectiveVisibilityChanged(self, id) Record("visible:" .. id) end
)";

// A version-8 event record built field by field.
struct EventSpec
{
    // The defaults describe an event without conditions that fires at the first evaluation and
    // calls Fire, so a test spells out just what differs.
    std::string m_sName = "e";
    std::vector<std::string> m_Functions{};
    std::string m_sActions = "Fire";
    std::vector<int32_t> m_Callbacks{};
    bool m_bObjective = false;
    bool m_bActive = true;
    // 0 is an objective that wins the scenario, 1 one that loses it; 2 is neither, so completing
    // it ends nothing. The field is written for objectives alone.
    int32_t m_iKind = 2;
    bool m_bShown = false;
    int32_t m_iID = -1;
    // A negative timer means no repeated evaluation; a positive one is the time in seconds between
    // two evaluations.
    float m_fTimer = -1.0f;
    uint32_t m_iDay = 0;
    // Mode 5 accepts any day, so m_iDay has no effect until a test changes the mode.
    int32_t m_iDayMode = 5;
};

// Writes the fields in the order the version 8 reader takes them. There are no field names or
// sizes in the record, so a field left out or moved would shift whatever follows it.
void WriteEvent(VArchive& ar, const EventSpec& e)
{
    ar << int32_t(8);
    ar.WriteStringBinary(e.m_sName);
    ar << static_cast<uint32_t>(e.m_Functions.size());
    for (const std::string& f : e.m_Functions)
        ar.WriteStringBinary(f);
    ar.WriteStringBinary(e.m_sActions);
    ar << static_cast<int32_t>(e.m_Callbacks.size());
    for (int32_t id : e.m_Callbacks)
        ar << id;
    ar << e.m_bObjective;
    // The description, a second string left empty, and the active, kind and shown values exist for
    // objectives alone. For a plain event the values in the spec are dropped here, while the ID
    // and the timer below are written either way.
    if (e.m_bObjective)
        ar << uint32_t(1) << uint8_t('d') << uint32_t(0) << e.m_bActive << e.m_iKind << e.m_bShown;
    ar << e.m_iID << e.m_fTimer << e.m_iDay << e.m_iDayMode << false << false;
}

// Builds a whole scene chunk: a header with the event count, the events, a block of map details
// and the script text.
void WriteChunk(VArchive& ar, const std::vector<EventSpec>& events, const std::string& script)
{
    ar << int32_t(1) << int32_t(0) << static_cast<int32_t>(events.size());
    for (const EventSpec& e : events)
        WriteEvent(ar, e);
    // The closing 2 of the map details is the value the scene chunk test reads back as
    // m_iMaxPlayers.
    ar << int32_t(4) << int32_t(0) << int32_t(0) << false << int32_t(0) << false << int32_t(2);
    // Length first, then raw bytes. The text may be precompiled code with zero bytes inside, so
    // nothing here may stop at a terminator.
    ar << static_cast<uint32_t>(script.size());
    for (char c : script)
        ar << static_cast<uint8_t>(c);
}

class ScenarioTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("scripts/scenario/scenario.lua", SCENARIO_SCRIPT);
    }
    void TearDown() override
    {
        // The scenario goes before the events it works on, and both before the base fixture is
        // taken down, because dropping events still reaches into the Lua state to clear the
        // functions they name.
        m_spScenario = nullptr;
        ScenarioManager::sm_singleton.ClearMapData();
        // The override is static and would otherwise carry the day condition test's last day into
        // later tests.
        ScenarioDay::SetCurrentDayOverride(-1);
        EntityFixture::TearDown();
    }

    // Loads a chunk with the events and starts a scenario on them, as a loaded game does.
    void Start(const std::vector<EventSpec>& events, const std::string& script = "")
    {
        // Writing and reading use separate archives, so the events pass through the same bytes a
        // map file would deliver. A failed ASSERT returns from Start alone, not from the calling
        // test.
        VArchive chunk;
        WriteChunk(chunk, events, script);
        VArchive in(chunk.GetBuffer());
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(in));
        m_spScenario = new Scenario();
        Nimbral::ScriptTools::BindScriptToObject(m_spScenario, "scripts/scenario/scenario.lua",
                                                 "OnConstruct|OnInit");
        // Files the manager's events with the scenario and marks them pending, so the chunk has to
        // be read before. The map's script text is not run here; a test that needs it calls
        // LoadMapScript or reads a save.
        m_spScenario->RegisterEvents();
        // Evaluation waits until the scenario is made active; in a game StartScenario does this.
        m_spScenario->SetInactive(false);
        // Binding the script has already run OnInit, which records "init". Clearing leaves the
        // tests with what their own ticks record.
        Recorded().clear();
    }
    // Moves the clock on by one and hands the tick straight to the scenario, without going through
    // the registered callbacks. The counter is raised first, so the first tick of a test is 1.
    void Tick()
    {
        Nimbral::SimulationManager::Instance().SetCurrentTick(++m_iTick);
        IVisCallbackDataObject_cl data(&Nimbral::FrameworkCallbacks::OnSimulationTick);
        m_spScenario->OnHandleCallback(&data);
    }
    // Sets a global in the master state, where Value() in the scenario script looks it up by name.
    // A name that was not set counts as 0 there.
    static void SetGlobal(const char* szName, double fValue)
    {
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_pushnumber(L, fValue);
        lua_setfield(L, LUA_GLOBALSINDEX, szName);
    }
    // The pointer belongs to the manager's list and must not be used after ClearMapData or a new
    // Start.
    ScenarioEvent* Event(size_t i) const { return ScenarioManager::sm_singleton.GetEvents()[i]; }

    Nimbral::ScopedSimulationTick m_Tick;
    // Kept apart from the simulation clock so that a test can put it back to 0 and replay the same
    // tick numbers.
    uint32_t m_iTick = 0;
    VSmartPtr<Scenario> m_spScenario;
};
} // namespace

TEST_F(ScenarioTest, EventRecordsOfEachVersion)
{
    struct Case
    {
        // The version written, followed by the values expected after reading. Written values
        // differ from the defaults (kind 1 against 2, ID 9 against -1), so a field that was
        // skipped or read too early shows up.
        int32_t m_iVersion;
        bool m_bActive;
        int32_t m_iKind;
        bool m_bShown;
        int32_t m_iID;
        float m_fTimer;
    };
    // An objective written with every field its version has: active true, kind 1, shown true.
    for (const Case& c : {Case{0, false, 2, false, -1, -1.0f}, Case{1, false, 2, false, 9, -1.0f},
                          Case{2, false, 2, false, 9, 3.0f}, Case{3, true, 2, false, 9, 3.0f},
                          Case{4, true, 2, false, 9, 3.0f}, Case{5, true, 1, false, 9, 3.0f},
                          Case{6, true, 1, true, 9, 3.0f}})
    {
        VArchive ar;
        // These old records hold one condition function and then the actions, with neither a name
        // nor a list in front. Strings are a length and their bytes.
        ar << c.m_iVersion << uint32_t(4) << uint8_t('K') << uint8_t('e') << uint8_t('e') << uint8_t('p');
        ar << uint32_t(4) << uint8_t('F') << uint8_t('i') << uint8_t('r') << uint8_t('e');
        ar << int32_t(1) << int32_t(3) << true << uint32_t(1) << uint8_t('d');
        // The order of the fields is not the order in which they were added: the string of version
        // 4 stands before the flag of version 3, and the ID of version 1 comes after them all.
        if (c.m_iVersion >= 4)
            ar << uint32_t(1) << uint8_t('i');
        if (c.m_iVersion >= 3)
            ar << true;
        if (c.m_iVersion >= 5)
            ar << int32_t(1);
        if (c.m_iVersion >= 6)
            ar << true;
        if (c.m_iVersion >= 1)
            ar << int32_t(9);
        if (c.m_iVersion >= 2)
            ar << 3.0f;
        VArchive in(ar.GetBuffer());
        VSmartPtr<ScenarioEvent> event = new ScenarioEvent();
        ASSERT_TRUE(event->ReadRecord(in)) << c.m_iVersion;
        // Nothing may be left over. A reader that took a field of the wrong version could still
        // get plausible values, but would end too early or too late.
        EXPECT_EQ(0u, in.GetBytesLeft()) << c.m_iVersion;
        ASSERT_EQ(1u, event->m_Conditions.size());
        EXPECT_EQ("Keep", event->m_Conditions[0].m_sFunction);
        EXPECT_EQ("Fire", event->m_sActions);
        EXPECT_EQ(std::vector<int32_t>{3}, event->m_CallbackIDs);
        EXPECT_EQ(c.m_bActive, event->m_bActive) << c.m_iVersion;
        EXPECT_EQ(c.m_iKind, event->m_iKind) << c.m_iVersion;
        EXPECT_EQ(c.m_bShown, event->m_bShown) << c.m_iVersion;
        EXPECT_EQ(c.m_iID, event->m_iObjectiveID) << c.m_iVersion;
        EXPECT_EQ(c.m_fTimer, event->m_fTimer) << c.m_iVersion;
        event->m_Conditions.clear(); // "Keep" and "Fire" are no globals to clear here
        event->m_sActions.clear();
    }

    // Old names: 255 bytes is the last length accepted, 256 the first refused.
    for (uint32_t length : {255u, 256u})
    {
        VArchive ar;
        ar << int32_t(0) << length;
        for (uint32_t i = 0; i < length; ++i)
            ar << uint8_t('a');
        // Completes the record with empty actions, no callbacks and no objective, so the length of
        // the name is the one thing that can make the reading fail.
        ar << uint32_t(0) << int32_t(0) << false;
        VisLogCapture log;
        VArchive in(ar.GetBuffer());
        VSmartPtr<ScenarioEvent> event = new ScenarioEvent();
        EXPECT_EQ(length == 255, event->ReadRecord(in)) << length;
        event->m_Conditions.clear();
    }
}

TEST_F(ScenarioTest, ProgressAndDayConditions)
{
    Start({EventSpec{.m_sName = "none"}, EventSpec{.m_sName = "two", .m_Functions = {"Keep", "Half"}},
           EventSpec{.m_sName = "broken", .m_Functions = {"Broken", "Half"}}});
    VScriptInstance* script = m_spScenario->GetScriptInstance();
    // With no conditions there is nothing to wait for, so the progress is full and not 0.
    EXPECT_EQ(1.0f, Event(0)->GetProgress(script)) << "no conditions";
    SetGlobal("keepHealth", 0);
    // The progress is the mean of the condition ratios: Keep gives 0 of 0, taken as 1, and Half
    // gives 1 of 2, so (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(0.75f, Event(1)->GetProgress(script)) << "target 0 is complete, 1 of 2 is a half";
    VisLogCapture log;
    // Broken comes first and adds nothing, and Half is then not called. Had the loop gone on, the
    // result would be 0.5 / 2 = 0.25.
    EXPECT_EQ(0.0f, Event(2)->GetProgress(script)) << "a failure stops the loop, the sum is still halved";
    EXPECT_TRUE(
        log.Contains("TorvaneBase::ScenarioEvent::GetProgress: Error running the scenario function: Broken"));

    // Each day mode against day 3.
    ScenarioEvent* event = Event(0);
    // Event 0 has no conditions, so its progress is 1 or 0 by the day alone and can be compared
    // with the same table.
    event->m_iDay = 3;
    // One row for each mode, with the event's day 3: before it, up to it, on it, from it on, after
    // it, any day. Row 6 is past the known modes and accepts no day.
    const bool expected[7][3] = {// days 2, 3, 4
                                 {true, false, false}, {true, true, false},  {false, true, false},
                                 {false, true, true},  {false, false, true}, {true, true, true},
                                 {false, false, false}};
    for (int32_t mode = 0; mode <= 6; ++mode)
        for (uint32_t day = 2; day <= 4; ++day)
        {
            event->m_iDayMode = mode;
            ScenarioDay::SetCurrentDayOverride(day);
            EXPECT_EQ(expected[mode][day - 2], event->CheckDayCondition()) << mode << " " << day;
            EXPECT_EQ(expected[mode][day - 2] ? 1.0f : 0.0f, event->GetProgress(script))
                << mode << " " << day;
        }
}

TEST_F(ScenarioTest, EventsFireOnceObjectivesKeepEvaluatingAndTimersCount)
{
    // Two events fire at once and two stay at 0 of 20, so the timed ones are evaluated again and
    // again without firing.
    Start({EventSpec{.m_sName = "once"},
           EventSpec{.m_sName = "goal", .m_sActions = "Fire", .m_bObjective = true, .m_iKind = 2, .m_iID = 4},
           EventSpec{.m_sName = "half", .m_Functions = {"Hold"}, .m_sActions = "", .m_fTimer = 0.5f},
           EventSpec{.m_sName = "two", .m_Functions = {"Hold"}, .m_sActions = "", .m_fTimer = 2.0f}});
    Tick();
    EXPECT_EQ((std::vector<std::string>{"fire", "fire"}), Recorded());
    EXPECT_EQ(1, Event(1)->m_iFireTick);
    // Timed events were evaluated in the first tick; count the ticks to their next evaluation.
    std::vector<uint32_t> evaluatedHalf, evaluatedTwo;
    // Runs ticks 2 to 101. One is taken off the recorded tick because the first evaluation was on
    // tick 1, so the lists hold the ticks passed since then.
    for (int i = 0; i < 100; ++i)
    {
        Tick();
        if (Event(2)->m_iLastEvaluatedTick == m_iTick)
            evaluatedHalf.push_back(m_iTick - 1);
        if (Event(3)->m_iLastEvaluatedTick == m_iTick)
            evaluatedTwo.push_back(m_iTick - 1);
    }
    ASSERT_GE(evaluatedHalf.size(), 2u);
    // 0.5 seconds at 40 ticks a second are 20 ticks, and the second entry at 40 shows that the
    // countdown starts anew after each evaluation.
    EXPECT_EQ(20u, evaluatedHalf[0]);
    EXPECT_EQ(40u, evaluatedHalf[1]);
    ASSERT_GE(evaluatedTwo.size(), 1u);
    // 2 seconds would be 80 ticks by the same sum; the expected value is 81, one tick later. A
    // change in how the countdown is kept would show here first.
    EXPECT_EQ(81u, evaluatedTwo[0]);
    // Nothing fired again; the objective's fire tick did not move without a new evaluation.
    EXPECT_EQ((std::vector<std::string>{"fire", "fire"}), Recorded());
}

TEST_F(ScenarioTest, WinIsTestedBeforeLoseAndEachEndsTheScenarioOnce)
{
    EventSpec win{.m_sName = "win",
                  .m_Functions = {"Hold"},
                  .m_sActions = "",
                  .m_bObjective = true,
                  .m_iKind = 0,
                  .m_bShown = true,
                  .m_iID = 1};
    EventSpec lose{.m_sName = "lose",
                   .m_Functions = {"Keep"},
                   .m_sActions = "",
                   .m_bObjective = true,
                   .m_iKind = 1,
                   .m_iID = 2};
    // Win needs 20 and lose is complete as soon as it is evaluated, because Keep has a target of
    // 0. What "held" is set to then decides which of them ends the scenario.
    Start({win, lose});
    SetGlobal("held", 5);
    SetGlobal("keepHealth", 0);
    Tick();
    // The objective with m_bShown set reports its visibility before the outcome is decided. With 5
    // of 20 the win is open, so the lose is reached.
    EXPECT_EQ((std::vector<std::string>{"visible:1", "lose"}), Recorded()) << "lose: target 0 is complete";
    EXPECT_TRUE(m_spScenario->IsInactive());
    Tick();
    // The scenario is inactive after the outcome, so another tick must leave the two entries as
    // they are.
    EXPECT_EQ(2u, Recorded().size());

    ScenarioManager::sm_singleton.ClearMapData();
    Start({win, lose});
    SetGlobal("held", 20);
    Tick();
    // keepHealth is still 0, so the lose objective is complete as well; its missing entry shows
    // that the win ended the tick's test.
    EXPECT_EQ((std::vector<std::string>{"visible:1", "win"}), Recorded()) << "both complete: win first";
    EXPECT_EQ(1.0f, m_spScenario->GetObjectiveProgress(1, false));
    Tick();
    EXPECT_EQ(2u, Recorded().size());

    // No win objectives: never won.
    ScenarioManager::sm_singleton.ClearMapData();
    // An empty list of win objectives must not count as "all complete", or a map without them
    // would be won on its first tick.
    Start({EventSpec{.m_sName = "plain"}});
    Tick();
    EXPECT_FALSE(m_spScenario->IsInactive());
}

TEST_F(ScenarioTest, SavesKeepEventStatesAndForeignCountsLeaveDefaults)
{
    // Event a has no conditions and fires on the first tick; b stays at 0 of 20. The save thus
    // holds one fired and one evaluated but unfired event.
    Start({EventSpec{.m_sName = "a"}, EventSpec{.m_sName = "b", .m_Functions = {"Hold"}}});
    SetGlobal("held", 0);
    Tick();
    VArchive out;
    out.WriteObject(m_spScenario);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    Recorded().clear();
    {
        // A fresh map's events, then the save read over them.
        ScenarioManager::sm_singleton.ClearMapData();
        VArchive chunk;
        WriteChunk(chunk, {EventSpec{.m_sName = "a"}, EventSpec{.m_sName = "b", .m_Functions = {"Hold"}}},
                   "");
        VArchive chunkIn(chunk.GetBuffer());
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(chunkIn));
        VArchive in(bytes);
        VSmartPtr<Scenario> loaded = in.ReadObject<Scenario>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(loaded);
        // Reading binds the script again and so runs OnInit; the starting goods are not given a
        // second time.
        EXPECT_EQ((std::vector<std::string>{"init"}), Recorded());
        EXPECT_TRUE(Event(0)->m_bFired);
        EXPECT_FALSE(Event(1)->m_bFired);
        EXPECT_EQ(1u, Event(1)->m_iLastEvaluatedTick);
        // The saved scenario was active, the loaded one waits to be started. The equal bytes below
        // show that this difference is not part of the record.
        EXPECT_TRUE(loaded->IsInactive());
        VArchive again;
        again.WriteObject(loaded);
        EXPECT_EQ(bytes, again.GetBuffer());
        m_spScenario = loaded;
    }
    // A map with another number of events: defaults stay, reading goes on.
    ScenarioManager::sm_singleton.ClearMapData();
    VArchive chunk;
    WriteChunk(chunk, {EventSpec{.m_sName = "a"}}, "");
    VArchive chunkIn(chunk.GetBuffer());
    ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(chunkIn));
    VArchive in(bytes);
    VSmartPtr<Scenario> other = in.ReadObject<Scenario>();
    EXPECT_TRUE(in.Close());
    // The save holds two states and this map one event. State is matched by position, so a
    // differing count drops them all; event 0 would otherwise be marked as fired.
    EXPECT_FALSE(Event(0)->m_bFired);
    // The dropped states are still read to their end. If they were merely left, whatever follows
    // the scenario in a save would be read from the wrong place.
    EXPECT_EQ(0u, in.GetBytesLeft());
}

TEST_F(ScenarioTest, TheScriptTextIsFencedAndEventNamesAreClearedSafely)
{
    const std::string text = R"(
function Guarded(self) return (io == nil and os.execute == nil and os.remove == nil and os.rename == nil
  and package == nil and dofile == nil and loadfile == nil and _G.io == nil) and 1 or 0, 1 end
reachedIo = io ~= nil
)";
    // Start does not run the text; writing the scenario and reading it back does, so the checks
    // below hold for a loaded game.
    Start({EventSpec{.m_sName = "fence", .m_Functions = {"Guarded"}}}, text);
    VArchive out;
    out.WriteObject(m_spScenario);
    VArchive in(out.GetBuffer());
    VSmartPtr<Scenario> loaded = in.ReadObject<Scenario>();
    ASSERT_TRUE(in.Close());
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_getfield(L, LUA_GLOBALSINDEX, "reachedIo");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // Guarded answers 1 of 1 when each name it tests is nil. It runs here as an event condition,
    // long after the text itself, so the fence has to hold for the functions the text made as
    // well.
    EXPECT_EQ(1.0f, Event(0)->GetProgress(m_spScenario->GetScriptInstance()));

    // Dropping the events clears "Guarded" and the actions; names that are no identifiers are
    // left alone.
    for (const char* name : {"ok_name", "_x1"})
        EXPECT_TRUE(ScenarioEvent::IsLuaIdentifier(name)) << name;
    // The empty name, a leading digit, a dot, a whole statement, a reserved word and a space.
    // Names are used to clear globals, so anything but a plain name is refused.
    for (const char* name : {"", "1x", "a.b", "x = os.exit()", "end", "a b"})
        EXPECT_FALSE(ScenarioEvent::IsLuaIdentifier(name)) << name;
    // Both scenarios let go before the map data is cleared, so the events are really dropped and
    // the global they name goes with them.
    loaded = nullptr;
    m_spScenario = nullptr;
    ScenarioManager::sm_singleton.ClearMapData();
    lua_getfield(L, LUA_GLOBALSINDEX, "Guarded");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // A text that does not run is written out for the map's author, in the user directory.
    TestSupport::TempDir user;
    Nimbral::FileManager::Instance().SetUserDirectory(user.Path().string());
    ScenarioManager::sm_singleton.ClearMapData();
    Start({}, "this is not lua");
    VArchive out2;
    out2.WriteObject(m_spScenario);
    VArchive in2(out2.GetBuffer());
    VSmartPtr<Scenario> broken = in2.ReadObject<Scenario>();
    // A script that does not compile is no reason to refuse the save: the archive has to close
    // without an error.
    EXPECT_TRUE(in2.Close());
    EXPECT_TRUE(std::filesystem::exists(user.Path() / "invalid_scenario.lua"));
}

namespace
{
// Looks for a part of a line among the warnings, since the full messages hold paths and error
// texts that a test need not repeat.
bool Logged(const VisLogCapture& log, const std::string& sPart)
{
    for (const std::string& line : log.GetTexts(VLogLevel_e::Warning))
        if (line.find(sPart) != std::string::npos)
            return true;
    return false;
}

// The interpreter's precompiled form of a text.
std::string Precompiled(const char* szText)
{
    // Compiles the text without running it, so a global it would set stays unset. lua_dump
    // delivers the code in pieces through the callback, which appends them to the string passed as
    // ud and returns 0 to go on.
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    std::string bytes;
    EXPECT_EQ(0, luaL_loadstring(L, szText));
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud)
        {
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &bytes);
    // luaL_loadstring left the function on the stack of the shared state; it is taken off again so
    // that later stack indexes hold.
    lua_pop(L, 1);
    return bytes;
}
} // namespace

TEST_F(ScenarioTest, TheScriptTextFindsNoWayRoundItsFence)
{
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    // Each route ends with "Reached" set when it got hold of the real globals or a loader.
    const struct
    {
        const char* m_szRoute;
        // A std::string because precompiled code may contain zero bytes, at which a plain
        // character pointer would end.
        std::string m_sText;
        const char* m_szRefusal; // the warning's part when the text is refused, or null
    } routes[] = {
        {"the environment's metatable",
         "local mt = getmetatable(_G)\n"
         "if type(mt) == 'table' and type(mt.__newindex) == 'table' then Reached = mt.__newindex.loadstring end",
         nullptr},
        {"the metatable's __index", "local mt = getmetatable(_G) if mt then Reached = mt.__index end", nullptr},
        {"a new metatable", "setmetatable(_G, nil) Reached = loadstring", "cannot change a protected metatable"},
        {"the blocked names",
         "for _, n in ipairs({'loadstring', 'load', 'setfenv', 'getfenv', 'newproxy', 'debug'}) do\n"
         "  if _G[n] ~= nil then Reached = n end end",
         nullptr},
        {"replacing a global the game's scripts call", "tostring = function(v) Reached = v end",
         "the scenario script cannot replace the global 'tostring'"},
        {"replacing a loader for the game's scripts", "loadstring = function() end",
         "the scenario script cannot replace the global 'loadstring'"},
        {"precompiled code", Precompiled("Reached = true"), "precompiled code is refused"},
    };
    for (const auto& route : routes)
    {
        SCOPED_TRACE(route.m_szRoute);
        ScenarioManager::sm_singleton.ClearMapData();
        Start({}, route.m_sText);
        VisLogCapture log;
        // The log is captured after Start, so the warnings counted below come from running the
        // text alone.
        m_spScenario->LoadMapScript();
        lua_getglobal(L, "Reached");
        EXPECT_TRUE(lua_isnil(L, -1)) << luaL_typename(L, -1);
        lua_pop(L, 1);
        // The Lua state is shared by the routes, so the marker is set back to nil; one route that
        // got through would otherwise fail those after it too.
        lua_pushnil(L);
        lua_setglobal(L, "Reached");
        // A refused route has to leave its warning. The others run to their end without an error
        // and simply find nothing, so for them even one warning is wrong.
        if (route.m_szRefusal)
            EXPECT_TRUE(Logged(log, route.m_szRefusal));
        else
            EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
    }
    // Both are C functions of the library. A replacement made by one of the texts above would be a
    // Lua function and fail this check.
    lua_getglobal(L, "tostring");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_getglobal(L, "loadstring");
    EXPECT_TRUE(lua_iscfunction(L, -1));
    lua_pop(L, 2);

    // What a text made it may make again (a map loaded twice), and the game's scripts see it.
    for (int i = 0; i < 2; ++i)
    {
        ScenarioManager::sm_singleton.ClearMapData();
        // The second round defines MapHelper again, which must not be taken for replacing a global
        // of the game. MapCount goes from 1 to 2 because plain values outlast ClearMapData.
        Start({}, "function MapHelper() return 1 end\nMapCount = (MapCount or 0) + 1");
        VisLogCapture log;
        m_spScenario->LoadMapScript();
        EXPECT_EQ(0u, log.Count(VLogLevel_e::Warning));
    }
    lua_getglobal(L, "MapCount");
    EXPECT_EQ(2, lua_tointeger(L, -1));
    lua_pop(L, 1);

    // Dropping a map's events clears the functions its text made, never a global of the game's
    // own that an event names.
    ScenarioManager::sm_singleton.ClearMapData();
    // The event names two library functions and one function made by the earlier text. Dropping it
    // has to tell them apart: MapHelper is cleared, print and tostring stay.
    Start({EventSpec{.m_sName = "names", .m_Functions = {"print", "MapHelper"}, .m_sActions = "tostring"}});
    m_spScenario = nullptr;
    ScenarioManager::sm_singleton.ClearMapData();
    for (const char* kept : {"print", "tostring"})
    {
        lua_getglobal(L, kept);
        EXPECT_TRUE(lua_iscfunction(L, -1)) << kept;
        lua_pop(L, 1);
    }
    lua_getglobal(L, "MapHelper");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(ScenarioTest, AFailedTextIsKeptInTheUserDirectoryAndNamedWithItsMap)
{
    // The working folder holds a file of the same name that is not the game's: untouched.
    const std::filesystem::path here = std::filesystem::current_path() / "invalid_scenario.lua";
    // The working folder may hold such a file already, so the state before is kept and compared
    // instead of expecting none.
    const bool bHadOne = std::filesystem::exists(here);
    TestSupport::TempDir user;
    Nimbral::FileManager::Instance().SetUserDirectory(user.Path().string());
    Nimbral::GameManager::Instance().SetCurrentMapName("Maps/ford.trmap");
    // An older file is in place, so the content check below shows that a new failure replaces it
    // and is not appended or skipped.
    user.Write("invalid_scenario.lua", "an older failure");
    VisLogCapture log;
    Start({}, "function Broken(");
    m_spScenario->LoadMapScript();
    EXPECT_TRUE(Logged(log, "The scenario script of the map 'Maps/ford.trmap' is refused, it does not compile: "
                            "scenario:1:"));
    EXPECT_TRUE(Logged(log, (user.Path() / "invalid_scenario.lua").string()));
    std::ifstream kept(user.Path() / "invalid_scenario.lua");
    EXPECT_EQ("function Broken(", std::string(std::istreambuf_iterator<char>(kept), {}));
    EXPECT_EQ(bHadOne, std::filesystem::exists(here));
    // No partly written file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(user.Path() / "invalid_scenario.lua.part"));

    // A text that never ends meets its instruction budget: the map's events are still filed
    // and the game goes on.
    log.Clear();
    ScenarioManager::sm_singleton.ClearMapData();
    // Without a budget the endless loop in the next text would never return from LoadMapScript.
    // The number is repeated in the expected warning.
    VScriptResourceManager::Instance().SetInstructionBudget(100000);
    Start({EventSpec{.m_sName = "a", .m_bObjective = true, .m_iKind = 0}}, "while true do end");
    m_spScenario->LoadMapScript();
    EXPECT_TRUE(Logged(log, "The scenario script of the map 'Maps/ford.trmap' is refused, it failed: scenario:1: "
                            "the script ran past its budget of 100000 instructions"));
    // The win objective was filed before the text ran, and the failure of the text does not take
    // it away.
    EXPECT_EQ(1u, m_spScenario->GetWinObjectives().size());
    // The map name is held by a shared manager and would turn up in later tests' messages.
    Nimbral::GameManager::Instance().SetCurrentMapName("");

    // Without a user directory nothing is written anywhere.
    Nimbral::FileManager::Instance().SetUserDirectory("");
    // The copy from the first part is removed, so that a file found below could only be a new one.
    std::filesystem::remove(user.Path() / "invalid_scenario.lua");
    Start({}, "function Broken(");
    m_spScenario->LoadMapScript();
    EXPECT_FALSE(std::filesystem::exists(user.Path() / "invalid_scenario.lua"));
    EXPECT_EQ(bHadOne, std::filesystem::exists(here));
}

TEST_F(ScenarioTest, TheManagerKeepsTheScenarioInSavesAndStartsItAfterLoading)
{
    VisLogCapture log;
    ScenarioManager& manager = ScenarioManager::sm_singleton;
    // Nothing has been set yet: starting without a scenario logs an error and returns, and the
    // test goes on.
    manager.StartScenario();
    EXPECT_TRUE(log.Contains("ERROR: No scenario found after game was loaded."));

    Start({EventSpec{.m_sName = "a"}});
    manager.SetScenario(m_spScenario);
    VArchive out;
    manager.OnSerialize(out);
    // The manager gives up its scenario, so what it has after reading can only come from the
    // archive. The fixture still holds the old one, which makes the comparison of addresses
    // reliable.
    manager.SetScenario(nullptr);
    VArchive in(out.GetBuffer());
    manager.OnSerialize(in);
    ASSERT_TRUE(in.Close());
    Scenario* loaded = manager.GetCurrentScenario();
    ASSERT_NE(nullptr, loaded);
    EXPECT_NE(m_spScenario.GetPtr(), loaded);
    EXPECT_TRUE(loaded->IsInactive());
    // Reading has run OnInit again; its entry is cleared so that the list shows what StartScenario
    // alone does.
    Recorded().clear();
    manager.StartScenario();
    EXPECT_EQ((std::vector<std::string>{"goods"}), Recorded());
    EXPECT_FALSE(loaded->IsInactive());
    // Outside the tool mode the scenario goes with the game; the map tools test below checks the
    // other case.
    manager.OnAfterGameUnloaded();
    EXPECT_EQ(nullptr, manager.GetCurrentScenario());
}

TEST_F(ScenarioTest, TheSceneChunkIsReadWhileAWorldLoadsAndDroppedWhenItUnloads)
{
    static_assert(ScenarioManager::CHUNK_ID == VSceneChunkDataObject_cl::MakeChunkID("SCNR"));
    ScenarioManager& manager = ScenarioManager::sm_singleton;
    VArchive chunk;
    WriteChunk(chunk, {EventSpec{.m_sName = "a"}, EventSpec{.m_sName = "b"}}, "x = 1");
    const std::vector<uint8_t> bytes = chunk.GetBuffer();
    // Sends a chunk through the scene loader's own callback list, so the manager receives it only
    // while it is registered there.
    auto replay = [&](uint32_t id, const std::vector<uint8_t>& data)
    {
        VSceneChunkDataObject_cl object(&VSceneLoader::OnCustomChunkSerialization, id, data.data(),
                                        data.size());
        VSceneLoader::OnCustomChunkSerialization.TriggerCallbacks(&object);
    };
    replay(ScenarioManager::CHUNK_ID, bytes);
    EXPECT_TRUE(manager.GetEvents().empty()) << "not listening before a world loads";

    manager.OnBeforeWorldLoaded();
    // Other parts of a scene pass through the same callback. A foreign ID is ignored even though
    // the bytes would read as a valid chunk.
    replay(VSceneChunkDataObject_cl::MakeChunkID("TERR"), bytes);
    EXPECT_TRUE(manager.GetEvents().empty());
    replay(ScenarioManager::CHUNK_ID, bytes);
    EXPECT_EQ(2u, manager.GetEvents().size());
    EXPECT_EQ("x = 1", manager.GetScriptText());
    EXPECT_EQ(2, manager.GetMapDetails().m_iMaxPlayers);

    // A damaged chunk adds nothing.
    VisLogCapture log;
    // The cut falls inside the five bytes of the script text, after both events were read whole.
    // Still 2 events are expected and not 4, so nothing may be taken over before the entire chunk
    // has been read.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
    replay(ScenarioManager::CHUNK_ID, cut);
    EXPECT_EQ(2u, manager.GetEvents().size());
    EXPECT_EQ("x = 1", manager.GetScriptText());

    // Unloading ends the registration as well as the data, so chunks that arrive between two
    // worlds are not read.
    manager.OnBeforeWorldUnloaded();
    EXPECT_FALSE(manager.IsRegistered());
    EXPECT_TRUE(manager.GetEvents().empty());
    EXPECT_TRUE(manager.GetScriptText().empty());
}

TEST_F(ScenarioTest, ANewGameScenarioRunsTheMapTextFilesItsEventsAndInitialises)
{
    ScenarioManager& manager = ScenarioManager::sm_singleton;
    VArchive chunk;
    WriteChunk(chunk,
               {EventSpec{.m_sName = "hold", .m_Functions = {"Hold"}, .m_bObjective = true, .m_iKind = 0,
                          .m_bShown = true, .m_iID = 4},
                EventSpec{.m_sName = "fire"}},
               "MapSays = 'hold the ford'");
    VArchive in(chunk.GetBuffer());
    ASSERT_TRUE(manager.ReadChunk(in));
    // Does in one call what Start does by hand and also runs the map's text. The manager keeps the
    // scenario.
    Scenario* scenario = manager.CreateNewGameScenario();
    ASSERT_NE(nullptr, scenario);
    EXPECT_EQ(scenario, manager.GetCurrentScenario());
    EXPECT_EQ((std::vector<std::string>{"init"}), Recorded());
    ASSERT_EQ(1u, scenario->GetWinObjectives().size());
    EXPECT_EQ(4, scenario->GetWinObjectives()[0]->m_iObjectiveID);
    EXPECT_TRUE(scenario->IsInactive()) << "it starts with the game";
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    lua_getglobal(L, "MapSays");
    EXPECT_STREQ("hold the ford", lua_tostring(L, -1));
    lua_pop(L, 1);

    Recorded().clear();
    manager.StartScenario();
    SetGlobal("held", 20);
    // Tick works on the fixture's scenario, so the manager's one is put there as well.
    m_spScenario = scenario;
    Tick();
    // The order within a tick: events fire first, both with the default action and therefore
    // twice, then shown objectives report themselves, and the outcome is tested last. The goods
    // come from StartScenario, before the tick.
    EXPECT_EQ((std::vector<std::string>{"goods", "fire", "fire", "visible:4", "win"}), Recorded());
    // The manager is shared and would keep the scenario beyond this test.
    manager.SetScenario(nullptr);
}

TEST_F(ScenarioTest, TheMapToolsMakeAScenarioWheneverAWorldLoadsAndKeepIt)
{
    ScenarioManager& manager = ScenarioManager::sm_singleton;
    GameFramework::Instance().SetReducedMode(true);
    manager.OnBeforeWorldLoaded();
    // Held here so that the later comparison is with a living object, whatever the manager does
    // with its own reference.
    VSmartPtr<Scenario> made = manager.GetCurrentScenario();
    ASSERT_NE(nullptr, made);
    EXPECT_NE(nullptr, made->GetScriptInstance()) << "the scenario script is bound";
    EXPECT_NE(nullptr, made->GetComponentOfType<Nimbral::EventHandlerComponent>());
    manager.OnAfterGameUnloaded();
    EXPECT_EQ(made.GetPtr(), manager.GetCurrentScenario()) << "kept in the map tools";
    // In the tools the scenario belongs to the world, not to the game: the game's unloading above
    // leaves it, the world's unloading drops it.
    manager.OnBeforeWorldUnloaded();
    EXPECT_EQ(nullptr, manager.GetCurrentScenario());

    GameFramework::Instance().SetReducedMode(false);
    manager.OnBeforeWorldLoaded();
    EXPECT_EQ(nullptr, manager.GetCurrentScenario()) << "a game's scenario comes with the game";
    manager.OnBeforeWorldUnloaded();
}

// An event whose record breaks off inside a damaged chunk names functions it never came to hold:
// dropping it leaves those functions (here the held event's) in place.
TEST_F(ScenarioTest, AnEventBrokenOffInADamagedChunkClearsNoFunction)
{
    ScenarioManager& manager = ScenarioManager::sm_singleton;
    VArchive held;
    WriteChunk(held,
               {EventSpec{.m_sName = "held", .m_Functions = {"HeldProgress"}, .m_sActions = "HeldActions"}},
               "");
    VArchive heldIn(held.GetBuffer());
    ASSERT_TRUE(manager.ReadChunk(heldIn));
    // Defines the two functions the held event names, so there is something that a wrong clearing
    // could remove.
    ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(
        "function HeldProgress() return 1 end function HeldActions() end"));

    VArchive damaged;
    // Written by hand because WriteChunk produces whole records. The header promises one event of
    // version 8, which names the same two functions as the held event.
    damaged << int32_t(1) << int32_t(0) << int32_t(1);
    damaged << int32_t(8);
    damaged.WriteStringBinary("broken");
    damaged << uint32_t(1);
    damaged.WriteStringBinary("HeldProgress");
    damaged.WriteStringBinary("HeldActions");
    damaged << int32_t(0) << false << int32_t(-1); // breaks off before its timer
    VisLogCapture log;
    VArchive damagedIn(damaged.GetBuffer());
    EXPECT_FALSE(manager.ReadChunk(damagedIn));
    // The single event is the one read before; the broken one was not added to it.
    EXPECT_EQ(1u, manager.GetEvents().size());
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    for (const char* name : {"HeldProgress", "HeldActions"})
    {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        EXPECT_TRUE(lua_isfunction(L, -1)) << name;
        lua_pop(L, 1);
    }
}

namespace
{
// Ticks on which each event was evaluated, from the tick after iFrom to iTo.
using Evaluations = std::vector<std::vector<uint32_t>>;
} // namespace

TEST_F(ScenarioTest, ALoadedGameEvaluatesOnTheTicksOfTheGamePlayedStraight)
{
    // Timers of several lengths, a callback's event, an objective set aside and taken up again:
    // saved at ticks inside every countdown and with an activation pending, the loaded game
    // evaluates on the same ticks.
    const std::vector<EventSpec> events = {
        EventSpec{.m_sName = "half", .m_Functions = {"Hold"}, .m_sActions = "", .m_fTimer = 0.5f},
        EventSpec{.m_sName = "two", .m_Functions = {"Hold"}, .m_sActions = "", .m_fTimer = 2.0f},
        EventSpec{.m_sName = "called", .m_Functions = {"Hold"}, .m_sActions = "", .m_Callbacks = {1}},
        EventSpec{.m_sName = "goal",
                  .m_Functions = {"Half"},
                  .m_sActions = "",
                  .m_bObjective = true,
                  .m_iKind = 2,
                  .m_iID = 3,
                  .m_fTimer = 0.75f},
    };
    constexpr uint32_t END = 200;
    // Plays up to tick iTo and notes for each event the ticks on which it was evaluated. It goes
    // on from the current tick and appends, so a game can be played in two parts with a save
    // between them and still give one list.
    auto play = [&](uint32_t iTo, Evaluations& seen)
    {
        seen.resize(events.size());
        while (m_iTick < iTo)
        {
            Tick();
            for (size_t i = 0; i < events.size(); ++i)
                if (Event(i)->m_iLastEvaluatedTick == m_iTick)
                    seen[i].push_back(m_iTick);
            // The objective is set aside and taken up again: its activation is pending at 97.
            if (m_iTick == 40)
                m_spScenario->SetObjectiveActive(3, false);
            else if (m_iTick == 97)
                m_spScenario->SetObjectiveActive(3, true);
        }
    };
    // The uninterrupted game is the reference. No tick numbers are written down, so the test holds
    // the loaded game to this one and not to a fixed timing.
    Evaluations straight;
    Start(events);
    SetGlobal("held", 0);
    play(END, straight);
    // Makes sure that the two second timer has run down more than once, otherwise the comparison
    // would say little about restarted countdowns.
    ASSERT_GE(straight[1].size(), 3u);
    const float straightProgress = m_spScenario->GetObjectiveProgress(3, false);

    // 1 is just after the first evaluation, 13 lies inside the shortest countdown of 20 ticks, 50
    // falls in the time the objective is set aside, and at 97 its activation is waiting for the
    // next tick.
    for (const uint32_t saveAt : {1u, 2u, 13u, 50u, 97u})
    {
        SCOPED_TRACE(saveAt);
        ScenarioManager::sm_singleton.ClearMapData();
        // Back to 0 so that the split game has the same tick numbers as the straight one and the
        // lists can be compared directly.
        m_iTick = 0;
        Evaluations split;
        Start(events);
        play(saveAt, split);
        VArchive out;
        out.WriteObject(m_spScenario);
        m_spScenario = nullptr;
        ScenarioManager::sm_singleton.ClearMapData();
        VArchive chunk;
        WriteChunk(chunk, events, "");
        VArchive chunkIn(chunk.GetBuffer());
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(chunkIn));
        VArchive in(out.GetBuffer());
        m_spScenario = in.ReadObject<Scenario>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(m_spScenario);
        // The stored progress answers before anything is evaluated again.
        EXPECT_EQ(0.5f, m_spScenario->GetObjectiveProgress(3, false));
        m_spScenario->SetInactive(false);
        play(END, split);
        // Covers the ticks before and after the save in one comparison, for each of the four
        // events.
        EXPECT_EQ(straight, split);
        EXPECT_EQ(straightProgress, m_spScenario->GetObjectiveProgress(3, false));
    }
}

TEST_F(ScenarioTest, EventStatesOfTheFirstVersionReadAsBeforeAndTheNewestRoundTrips)
{
    Start({EventSpec{.m_sName = "timed", .m_Functions = {"Half"}, .m_sActions = "", .m_fTimer = 2.0f}});
    // Version 1: fired, active, visible, last evaluated tick, fire tick, and nothing of the
    // countdown (the all-events evaluation after such a load restarts it).
    VArchive old;
    old << int32_t(1) << true << true << false << uint32_t(7) << int32_t(5);
    VArchive oldIn(old.GetBuffer());
    ScenarioEvent* event = Event(0);
    // A value the record does not contain. It has to be unchanged after reading, which shows that
    // version 1 does not touch the countdown.
    event->m_fRemaining = 1.25f;
    event->SerializeState(oldIn);
    EXPECT_TRUE(oldIn.Close());
    EXPECT_EQ(7u, event->m_iLastEvaluatedTick);
    EXPECT_EQ(5, event->m_iFireTick);
    EXPECT_EQ(1.25f, event->m_fRemaining);

    event->m_fRemaining = 0.625f;
    event->m_fProgress = 0.5f;
    event->m_Conditions[0] = {"Half", 1.0f, 2.0f, 0.5f};
    VArchive out;
    event->SerializeState(out);
    ScenarioEvent copy;
    // The state is read over an event whose conditions are already there, as a map's chunk would
    // have supplied them, so the copy gets its one condition first.
    copy.m_Conditions.resize(1);
    VArchive in(out.GetBuffer());
    copy.SerializeState(in);
    EXPECT_TRUE(in.Close());
    // 0.625 and 0.5 are exact in binary, so comparing the floats for equality is sound.
    EXPECT_EQ(0.625f, copy.m_fRemaining);
    EXPECT_EQ(0.5f, copy.m_fProgress);
    EXPECT_EQ(2.0f, copy.m_Conditions[0].m_fTarget);
    EXPECT_EQ(0.5f, copy.m_Conditions[0].m_fRatio);
}

// Filing the events marks them all pending; a loaded scenario takes the saved schedule instead,
// so its first tick evaluates what the saved game's next tick would have. A version 1 record
// carries no schedule: everything is evaluated on the first tick, as before.
TEST_F(ScenarioTest, ALoadedScenarioEvaluatesOnTheTicksTheSavedOneWould)
{
    const std::vector<EventSpec> events = {EventSpec{.m_sName = "a"},
                                           EventSpec{.m_sName = "b", .m_Functions = {"Hold"}}};
    Start(events);
    SetGlobal("held", 0);
    Tick();
    Tick();
    // b has no timer and no callback, so nothing asks for it again after the first tick. That
    // makes it the probe for a wrong extra evaluation.
    ASSERT_EQ(1u, Event(1)->m_iLastEvaluatedTick) << "evaluated on the first tick only";
    VArchive out;
    out.WriteObject(m_spScenario);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    // The record ends with the schedule: nothing pending, not skipped, no callbacks.
    ASSERT_GE(bytes.size(), 6u);
    // The test depends on this length and content, because the version 1 record further down is
    // made by cutting these six bytes off.
    ASSERT_EQ(std::vector<uint8_t>(6, 0), std::vector<uint8_t>(bytes.end() - 6, bytes.end()));

    // Loads a record over a fresh copy of the map's events and makes the scenario active. The tick
    // counter goes on, so an evaluation after the load has a number different from 1.
    const auto load = [&](const std::vector<uint8_t>& record)
    {
        ScenarioManager::sm_singleton.ClearMapData();
        VArchive chunk;
        WriteChunk(chunk, events, "");
        VArchive chunkIn(chunk.GetBuffer());
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(chunkIn));
        VArchive in(record);
        m_spScenario = in.ReadObject<Scenario>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(m_spScenario);
        m_spScenario->SetInactive(false);
    };
    load(bytes);
    ASSERT_EQ(1u, Event(1)->m_iLastEvaluatedTick);
    Tick();
    // Filing the events alone would have made b pending and moved this to the current tick; the
    // saved schedule prevents it.
    EXPECT_EQ(1u, Event(1)->m_iLastEvaluatedTick);

    // Another map's events: the states are dropped, and the schedule with them.
    {
        ScenarioManager::sm_singleton.ClearMapData();
        VArchive chunk;
        // One event against the two in the save, so neither the states nor the schedule fit and b
        // starts as on a new map.
        WriteChunk(chunk, {EventSpec{.m_sName = "b", .m_Functions = {"Hold"}}}, "");
        VArchive chunkIn(chunk.GetBuffer());
        ASSERT_TRUE(ScenarioManager::sm_singleton.ReadChunk(chunkIn));
        VArchive in(bytes);
        m_spScenario = in.ReadObject<Scenario>();
        ASSERT_TRUE(in.Close());
        ASSERT_TRUE(m_spScenario);
        m_spScenario->SetInactive(false);
        Tick();
        EXPECT_EQ(m_iTick, Event(0)->m_iLastEvaluatedTick) << "filed events are all pending";
    }

    // Version 1: the same record without the schedule.
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 6);
    // The archive version, the number of events and the version of the first state stand side by
    // side in the record. Searching for the three together finds the right place where a single
    // small number could match elsewhere.
    const int32_t head[] = {Scenario::ARCHIVE_VERSION, 2, ScenarioEvent::STATE_VERSION};
    std::vector<uint8_t> pattern;
    // Spells the numbers as four bytes each, lowest byte first, as the archive stores them. The
    // version is lowered below by overwriting its lowest byte alone.
    for (int32_t v : head)
        for (int i = 0; i < 4; ++i)
            pattern.push_back(static_cast<uint8_t>(v >> (8 * i)));
    const auto at = std::search(old.begin(), old.end(), pattern.begin(), pattern.end());
    ASSERT_NE(old.end(), at);
    *at = 1;
    load(old);
    Tick();
    // Without a schedule b is evaluated again on the first tick, although its saved state says it
    // already was on tick 1.
    EXPECT_EQ(m_iTick, Event(1)->m_iLastEvaluatedTick);
}
