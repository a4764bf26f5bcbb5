// InputLib and IntersectionLib called from Lua: control mapping with its messages, scripted
// inputs up to the last id and one past it, input map files read through the file system's
// Windows spellings and refused outside the game's folders, the mouse and modifier switches, the
// latched cancel command, and the oriented-box test against a class's entities.

#include "ScriptTestSupport.h"

#include "../entities/EntityTestSupport.h"
#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "input/InputUtils.h"
#include "input/ScriptedInput.h"
#include "input/trInputDefinitions.h"
#include "nimbral/InputEnumDict.h"
#include "nimbral/InputManager.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// These tests call InputLib and IntersectionLib from Lua and compare the answers with the input
// manager, the scripted input table, the log and the selection manager. The fixture builds on the
// entity fixture and not on the script one, so it starts the Lua functions itself and brings its
// own Run. SetUp prepares input and the location grid before Lua, then loads the helpers the
// snippets use. The input settings are shared by the whole process, so TearDown restores or resets
// them before the entity fixture goes down.
class InputLibTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        ASSERT_TRUE(Input().Init(INP_TR_MAX));
        ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
        ASSERT_TRUE(LuaFuncs::Init());
        // The state is fetched only once LuaFuncs::Init has succeeded. The fixture borrows it from
        // the resource manager and does not close it.
        L = VScriptResourceManager::Instance().GetMasterState();
        // The snippets rely on helpers such as eq and expect_error, which plain Lua does not have,
        // so the prelude must run before them.
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
        // These two settings are static members and not part of the manager object, so they are
        // saved and written back separately.
        m_fDeadzone = Nimbral::InputManager::sm_fMouseDeadzoneEpsilon;
        m_fDoubleClick = Nimbral::InputManager::sm_fMouseDoubleClickTimeoutSecs;
    }
    void TearDown() override
    {
        Nimbral::InputManager::sm_fMouseDeadzoneEpsilon = m_fDeadzone;
        Nimbral::InputManager::sm_fMouseDoubleClickTimeoutSecs = m_fDoubleClick;
        // The mouse test leaves entity selection switched off.
        EntitySelectionManager::sm_instance.SetEnabled(true);
        InputUtils::Reset();
        ScriptedInput::Reset();
        Input().Reset();
        EntityFixture::TearDown();
    }
    // Runs a chunk and returns its error message, or an empty string when it succeeds, so that a
    // test can compare the result with "" and print the message on failure.
    std::string Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        // The text is copied before the pop, since Lua may free the string once it is off the
        // stack. An error value that is neither a string nor a number has no text, and then the
        // fixed message is used.
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }
    static Nimbral::InputManager& Input() { return Nimbral::InputManager::Instance(); }
    // Looks up a control's number by its name, so the tests compare bindings without fixed key
    // codes.
    static int Key(const char* szControl)
    {
        return Nimbral::InputEnumDict::GetValue_VInputDeviceControlPC(szControl);
    }

    lua_State* L = nullptr;
    float m_fDeadzone = 0.0f;
    float m_fDoubleClick = 0.0f;
};

TEST_F(InputLibTest, MapControlBindsAndReportsFailures)
{
    VisLogCapture log;
    EXPECT_EQ("", Run(R"lua(
        eq(InputLib.MapControl("INP_QUIT", "CT_KB_F10"), true, "bound")
        eq(InputLib.MapControl("INP_NOT_THERE", "CT_KB_F10"), false, "unknown input")
        expect_error(2, "Expected const char *", InputLib.MapControl, 5, "CT_KB_F10")
        expect_error(3, "Expected const char *", InputLib.MapControl, "INP_PAUSE")
    )lua"));
    // The control is bound in some slot of the input, and nothing is bound after a bad call.
    bool bBound = false;
    // The test does not settle which slot MapControl uses, so it searches several of them.
    // INP_PAUSE was named only in a call without a control and must be empty in each.
    for (int iSlot = -1; iSlot < 5; ++iSlot)
    {
        const Nimbral::InputManager::Binding_s* pBinding = Input().GetBinding(INP_QUIT, iSlot);
        // An unbound slot gives a null pointer, so the pointer is tested before the control is
        // read.
        bBound = bBound || (pBinding && pBinding->m_iControl == Key("CT_KB_F10"));
        EXPECT_EQ(Input().GetBinding(INP_PAUSE, iSlot), nullptr) << iSlot;
    }
    EXPECT_TRUE(bBound);
    // A bad first argument ends the reading at once, so the good control name after it is also
    // logged as <NULL>. When only the control is missing, the input's name still appears.
    for (const char* szLine :
         {"Unknown Game Input: INP_NOT_THERE",
          "Lua: MapControl(INP_NOT_THERE, CT_KB_F10): Input Mapping Failed.",
          "Lua: MapControl(<NULL>, <NULL>): Input Mapping Failed (Bad parameter(s)).",
          "Lua: MapControl(INP_PAUSE, <NULL>): Input Mapping Failed (Bad parameter(s))."})
        EXPECT_TRUE(log.Contains(szLine)) << szLine;
}

TEST_F(InputLibTest, ScriptedInputsKeepTheirCodesUpToTheLastId)
{
    VisLogCapture log;
    // The raw string needs its own delimiter because the Lua code contains a closing bracket
    // followed by a quote, which would end a plain one. Two inputs are made by name and 98 in the
    // loop, from 3 to 100, which fills all hundred places. The calls that fail in between use up
    // no place.
    EXPECT_EQ("", Run(R"lua(
        eq(InputLib.CreateScriptedInput("Record('down')", "Record('up')", true, false, true),
           "INP_TR_SCRIPTED_000", "first")
        eq(InputLib.CreateScriptedInput(nil, "Record('up only')"), "INP_TR_SCRIPTED_001", "release only")
        eq(InputLib.CreateScriptedInput(), nil, "nothing to run")
        eq(InputLib.CreateScriptedInput(5, false), nil, "no string")
        for i = 3, 100 do
            assert(InputLib.CreateScriptedInput("x = " .. i), "input " .. i)
        end
        eq(InputLib.CreateScriptedInput("x = 101"), nil, "one past the last")
    )lua"));
    const auto& entries = ScriptedInput::GetEntries();
    // Checked before the entry is fetched, because at() throws when the key is missing.
    ASSERT_EQ(entries.count(62), 1u);
    const ScriptedInput::Entry_s& first = entries.at(62).front();
    EXPECT_STREQ(first.m_sPressCode.AsChar(), "Record('down')");
    EXPECT_STREQ(first.m_sReleaseCode.AsChar(), "Record('up')");
    // The three switches after the code strings are Control, Alt and Shift in that order; the
    // script passed true, false, true.
    EXPECT_TRUE(first.m_bControl);
    EXPECT_FALSE(first.m_bAlt);
    EXPECT_TRUE(first.m_bShift);
    EXPECT_STREQ(entries.at(63).front().m_sReleaseCode.AsChar(), "Record('up only')");
    // The ids start at 62, so the hundredth is 62 + 99 = 161.
    EXPECT_EQ(entries.count(161), 1u) << "the hundredth input has the last id";
    EXPECT_TRUE(log.Contains("Lua: CreateScriptedInput(\"<NULL>\", \"<NULL>\"): Failed."));
    EXPECT_TRUE(log.Contains("Lua: CreateScriptedInput(\"x = 101\", \"<NULL>\"): Failed."));
}

TEST_F(InputLibTest, InputMapFilesAreReadByTheirWindowsSpellingAndStayInsideTheGame)
{
    // The file is stored with capitals and a forward slash but asked for in lower case with a
    // backslash. It holds one good entry, one with an unknown input and one with an unknown
    // control; the last two are skipped and reading still succeeds.
    Write("Gameplay_Config/Keys.XML", R"(<inputmap>
  <input name="INP_QUIT"><key>CT_KB_Q</key></input>
  <input name="INP_NOT_THERE"><key>CT_KB_A</key></input>
  <input name="INP_PAUSE"><key>CT_KB_NOPE</key></input>
</inputmap>)");
    // This file really exists, so its failure comes from its content. The path through ".." would
    // lead to it as well, which makes that refusal one of the name and not of a missing file.
    Write("broken.xml", "<inputmap><input name=");
    VisLogCapture log;
    // The raw string keeps both backslashes, and Lua then reads each pair as one. The log lines
    // further down are ordinary C++ strings in which a pair also means one.
    EXPECT_EQ("", Run(R"lua(
        eq(InputLib.ReadInputMapXML("gameplay_config\\keys.xml"), true, "errors are skipped")
        eq(InputLib.ReadInputMapXML("broken.xml"), false, "not well-formed")
        eq(InputLib.ReadInputMapXML("missing.xml"), false, "missing")
        eq(InputLib.ReadInputMapXML("gameplay_config\\..\\broken.xml"), false, "..")
        eq(InputLib.ReadInputMapXML("/etc/passwd"), false, "absolute")
        eq(InputLib.ReadInputMapXML("C:\\keys.xml"), false, "drive")
        expect_error(2, "Expected const char *", InputLib.ReadInputMapXML, nil)
    )lua"));
    // A control read from a file is expected in slot 0, unlike the MapControl test, which searches
    // the slots.
    const Nimbral::InputManager::Binding_s* pBinding = Input().GetBinding(INP_QUIT, 0);
    ASSERT_NE(pBinding, nullptr);
    EXPECT_EQ(pBinding->m_iControl, Key("CT_KB_Q"));
    for (const char* szLine :
         {"Lua: ReadInputMapXML(broken.xml): Failed!", "Lua: ReadInputMapXML(missing.xml): Failed!",
          "Lua: ReadInputMapXML(gameplay_config\\..\\broken.xml): Failed!",
          "Lua: ReadInputMapXML(/etc/passwd): Failed!", "Lua: ReadInputMapXML(C:\\keys.xml): Failed!"})
        EXPECT_TRUE(log.Contains(szLine)) << szLine;
    // The entries that were skipped do not count as a failure of the whole file.
    EXPECT_FALSE(log.Contains("Lua: ReadInputMapXML(gameplay_config\\keys.xml): Failed!"));
    EXPECT_FALSE(log.Contains("Parsing XML Input Map \"gameplay_config\\..\\broken.xml\" :"))
        << "a refused name is never read";
}

TEST_F(InputLibTest, MouseSwitchesModifiersAndCancelPassThrough)
{
    // Both 6.5 and 0.25 are exact in binary, so they come back equal after passing through single
    // precision. The loop shows that no switch takes the number 1 for true.
    EXPECT_EQ("", Run(R"lua(
        InputLib.SetMouseViewScroll(true)  eq(InputLib.GetMouseViewScroll(), true, "scroll")
        InputLib.SetMousePositionLocked(true) eq(InputLib.GetMousePositionLocked(), true, "locked")
        InputLib.SetMouseDeadzonePixels(6.5) eq(InputLib.GetMouseDeadzonePixels(), 6.5, "dead zone")
        InputLib.SetMouseDoubleClickSecs(0.25) eq(InputLib.GetMouseDoubleClickSecs(), 0.25, "double click")
        InputLib.SetInputEnabled(false) eq(InputLib.GetInputEnabled(), false, "input off")
        InputLib.SetInputEnabled(true) eq(InputLib.GetInputEnabled(), true, "input on")
        InputLib.SetEntitySelectionEnabled(false) eq(InputLib.GetEntitySelectionEnabled(), false, "selection")
        InputLib.EnableScriptedInputModeUpdate(true)
        for _, name in ipairs({"SetMouseViewScroll", "SetMousePositionLocked", "SetInputEnabled",
                               "SetEntitySelectionEnabled", "EnableScriptedInputModeUpdate"}) do
            expect_error(2, "Expected bool", InputLib[name], 1)
        end
        expect_error(2, "Expected float", InputLib.SetMouseDeadzonePixels, "6")
        expect_error(2, "Expected float", InputLib.SetMouseDoubleClickSecs)
    )lua"));
    // Read after the refused calls, so these lines also show that a refusal leaves the earlier
    // setting alone.
    EXPECT_TRUE(InputUtils::IsMouseViewScrollEnabled());
    EXPECT_TRUE(Input().IsMousePositionLocked());
    EXPECT_EQ(Nimbral::InputManager::sm_fMouseDeadzoneEpsilon, 6.5f);
    EXPECT_EQ(Nimbral::InputManager::sm_fMouseDoubleClickTimeoutSecs, 0.25f);
    EXPECT_FALSE(EntitySelectionManager::sm_instance.IsEnabled());
    EXPECT_TRUE(InputUtils::IsScriptedInputMode());
    // Setting the three back to false tests the other direction, so a setter that could only
    // switch on would be noticed.
    EXPECT_EQ("", Run("InputLib.SetMouseViewScroll(false) InputLib.SetMousePositionLocked(false) "
                      "InputLib.EnableScriptedInputModeUpdate(false)"));
    EXPECT_FALSE(InputUtils::IsMouseViewScrollEnabled());
    EXPECT_FALSE(Input().IsMousePositionLocked());
    EXPECT_FALSE(InputUtils::IsScriptedInputMode());

    // Each modifier reads its own key.
    struct Row
    {
        int m_iKey;
        const char* m_szExpected; // Control, Alt, Shift
    } rows[] = {{Nimbral::InputManager::INPUT_CONTROL, "true false false"},
                {Nimbral::InputManager::INPUT_ALT, "false true false"},
                {Nimbral::InputManager::INPUT_SHIFT, "false false true"}};
    for (const Row& row : rows)
    {
        // The step of 0.025 s is one tick at 40 ticks a second. It comes before the key is
        // pressed, so the script reads the state that was set last.
        Input().Update(0.025f);
        Input().SetState(row.m_iKey, true);
        // The three answers are joined into one text, so a modifier that reacts to a wrong key
        // shows up in the same comparison.
        EXPECT_EQ("", Run(std::string("eq(tostring(InputLib.IsControlKeyPressed()) .. ' ' .. "
                                      "tostring(InputLib.IsAltKeyPressed()) .. ' ' .. "
                                      "tostring(InputLib.IsShiftKeyPressed()), '") +
                          row.m_szExpected + "', 'keys')"))
            << row.m_iKey;
        // The key is released so that the next row finds only its own key pressed.
        Input().SetState(row.m_iKey, false);
    }

    // The command is latched from C++ and cleared from Lua, and the last check shows that the
    // clearing reached the manager itself.
    Input().SetLatchedCancelCommand(true);
    EXPECT_EQ(
        "",
        Run("eq(InputLib.GetLatchedCancelCommand(), true, 'latched') InputLib.ClearLatchedCancelCommand() "
            "eq(InputLib.GetLatchedCancelCommand(), false, 'cleared')"));
    EXPECT_FALSE(Input().GetLatchedCancelCommand());
}

TEST_F(InputLibTest, OrientedBoxMeetsTheEntitiesOfAClass)
{
    Write("definitions/buildings.xml", R"(<definitions type="GenericEntityDefinition">
  <tower name="Tower" groups="Building"/>
</definitions>)");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/buildings.xml");
    GameEntity* pTower =
        GameEntityManager::sm_singleton.Create("Tower", VisVector_cl(1000, 1000, 0), VisVector_cl());
    ASSERT_NE(pTower, nullptr);
    // The box is given relative to the entity, so at position 1000, 1000 it covers 900 to 1100 on
    // both ground axes.
    pTower->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-100, -100, 0), VisVector_cl(100, 100, 300)));
    pTower->AddToWorld(nullptr);
    // Each row gives the position, the turn in degrees and the class name that complete the call.
    // In the first row the bar spans 1250 - 200 = 1050 to 1450 along x and overlaps the tower's
    // 900 to 1100; turned by 90 degrees it starts at 1240 and misses. In height the bar's 0 to 100
    // lies within the tower's 0 to 300, so the ground position alone decides. The last row names a
    // different class far away from the tower.
    struct Row
    {
        const char* m_szCall;
        bool m_bResult;
    } rows[] = {
        // A 400-long, 20-wide bar; its end reaches the tower (900 to 1100) when it points at it.
        {"Vector3(1250, 1000, 0), 0, 'Tower'", true},   // along x: 1050 to 1450
        {"Vector3(1250, 1000, 0), 90, 'Tower'", false}, // turned across: x 1240 to 1260
        {"Vector3(1000, 1250, 0), 90, 'Tower'", true},  // turned toward it from the north
        {"Vector3(1000, 1250, 0), 0, 'Tower'", false},  // lying east-west north of it
        {"Vector3(1300, 1000, 0), 0, 'NoSuchGroup'", false},
        {"Vector3(5000, 5000, 0), 0, 'GameEntity'", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ("", Run(std::string("eq(IntersectionLib.OBBvsEntities(BoundingBox(Vector3(-200, -10, 0), "
                                      "Vector3(200, 10, 100)), ") +
                          row.m_szCall + "), " + (row.m_bResult ? "true" : "false") + ", 'hit')"))
            << row.m_szCall;
    // The four Lua arguments are numbered 2 to 5. In each call those before the wrong one are
    // right, so the reported number belongs to the argument under test.
    EXPECT_EQ("", Run(R"lua(
        local box, p = BoundingBox(Vector3(), Vector3(1, 1, 1)), Vector3()
        expect_error(2, "Expected VisBoundingBox_cl", IntersectionLib.OBBvsEntities, p, p, 0, "Tower")
        expect_error(3, "Expected VisVector_cl", IntersectionLib.OBBvsEntities, box, box, 0, "Tower")
        expect_error(4, "Expected float", IntersectionLib.OBBvsEntities, box, p, "0", "Tower")
        expect_error(5, "Expected const char *", IntersectionLib.OBBvsEntities, box, p, 0)
    )lua"));
}
} // namespace
