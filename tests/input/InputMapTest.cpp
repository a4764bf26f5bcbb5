// The input map: names of the game inputs, the default bindings and input types, the input map
// file with its messages and summary, the device guess of MapControl, scripted inputs, the
// cursor dialog and the projected ground cursor.

#include "input/InputUtils.h"
#include "input/MouseDialog.h"
#include "input/ProjectedCursor.h"
#include "input/ScriptedInput.h"
#include "input/trInputDefinitions.h"

#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/InputEnumDict.h"
#include "nimbral/InputManager.h"
#include "nimbral/ScriptTools.h"
#include "os/CursorResources.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "../terrain/TerrainWorld.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The list lives in a function-local static, so Lua callbacks and test bodies reach the same lines
// without a global object. It outlives a single test, which is why SetUp empties it.
std::vector<std::string>& Recorded()
{
    static std::vector<std::string> s_lines;
    return s_lines;
}
// Lua calls this with the text at stack index 1. lua_tostring gives null when that value is
// neither a string nor a number, and "?" is then stored instead of building a std::string from
// null. The text is copied because Lua owns the pointer. Returning 0 tells Lua that there are no
// results.
int LuaRecord(lua_State* L)
{
    const char* szText = lua_tostring(L, 1);
    Recorded().push_back(szText ? szText : "?");
    return 0;
}

// The tests work on process-wide singletons, so the fixture prepares them before a test and resets
// them afterwards. Ids and counts expected below, such as 62 for the first scripted input, depend
// on that reset.
class InputMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        // The manager is sized directly, without InputUtils::Init, so a test starts with no
        // default bindings unless it calls Init itself. The file tests need this to count bindings
        // from zero. If this assertion fails, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(Input().Init(INP_TR_MAX));
        lua_register(VScriptResourceManager::Instance().GetMasterState(), "Record", &LuaRecord);
        Recorded().clear();
    }
    void TearDown() override
    {
        InputUtils::Reset();
        ScriptedInput::Reset();
        MouseDialog::ResetIDs();
        Input().Reset();
        Nimbral::ScriptTools::Reset();
    }
    static Nimbral::InputManager& Input() { return Nimbral::InputManager::Instance(); }
    // Looks in the generic control names first and turns to the PC names when that lookup gives
    // -1, so a test can name a pad button or a keyboard key without knowing which table holds it.
    static int Control(const char* szName)
    {
        const int iGeneric = Nimbral::InputEnumDict::GetValue_VInputDeviceControl(szName);
        return iGeneric != -1 ? iGeneric : Nimbral::InputEnumDict::GetValue_VInputDeviceControlPC(szName);
    }
    // Reads a map written by the test; the system messages it logged.
    std::vector<std::string> Read(const std::string& sContent, bool bExpected)
    {
        m_Dir.Write("gameplay_config/map.xml", sContent);
        // The capture starts after the file is written and ends with this method, so the returned
        // lines belong to one read. Messages of other log levels are left out of the result.
        VisLogCapture log;
        // A wrong result is recorded without stopping, so the caller still gets the lines to
        // compare.
        EXPECT_EQ(InputUtils::ReadInputMapXML("gameplay_config/map.xml"), bExpected);
        return log.GetTexts(VLogLevel_e::SystemMessage);
    }

    TestSupport::TempDir m_Dir;
};

const char* const PATH = "gameplay_config/map.xml";
// Builds the closing line that the reader logs. Bind failures are counted apart from XML errors:
// Summary(1, 4, 2) stands for one bound control, four elements refused while reading the file and
// two controls that could not be mapped.
std::string Summary(int iBound, int iErrors, int iFailures)
{
    return "InputUtils::ReadInputMapXML(): Bound " + std::to_string(iBound) +
           " controls successfully (Found " + std::to_string(iErrors) + " XML Errors and had " +
           std::to_string(iFailures) + " Bind Failures.)";
}

TEST_F(InputMapTest, NamesAreFoundWithoutRegardToCase)
{
    // The ids run on without gaps here: scripted input 000 is 62, so 099 is 62 + 99 = 161, and the
    // two end markers follow as 162 and 163. Case is ignored but spaces are not trimmed, so
    // "INP_QUIT " is unknown. Unknown, empty and null names give -1.
    const struct
    {
        const char* m_szName;
        int m_iID;
    } rows[] = {{"INP_NB_ENGINE_MAX", 33},
                {"INP_QUIT", 35},
                {"inp_quit", 35},
                {"Inp_Viewport_Up", 54},
                {"INP_TR_SCRIPTED_000", 62},
                {"INP_TR_SCRIPTED_099", 161},
                {"INP_TR_SCRIPTED_MAX", 162},
                {"INP_TR_MAX", 163},
                {"INP_TR_SCRIPTED_100", -1},
                {"INP_QUIT ", -1},
                {"", -1},
                {nullptr, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(InputUtils::GetInputID(row.m_szName), row.m_iID) << (row.m_szName ? row.m_szName : "null");
    EXPECT_STREQ(InputUtils::GetInputName(33), "INP_NB_ENGINE_MAX");
    EXPECT_STREQ(InputUtils::GetInputName(163), "INP_TR_MAX");
    // The ids just outside the named range of 33 to 163 give null, so a caller must check the
    // result before using it as text.
    EXPECT_EQ(InputUtils::GetInputName(32), nullptr);
    EXPECT_EQ(InputUtils::GetInputName(164), nullptr);
}

TEST_F(InputMapTest, InitSetsTypesAndDefaultBindings)
{
    Nimbral::Framework framework;
    // Reduced mode has to be set before InputUtils::Init, because Init decides whether to make the
    // cursor dialog.
    framework.SetReducedMode(true);
    ASSERT_TRUE(InputUtils::Init());
    struct Row
    {
        int m_iInput;
        int m_iSlot;
        int m_iKey; // -1: unbound
    };
    // Slots 0 and 1 hold the first and second key of an input. INP_VIEWPORT_LEFT has both, 104 and
    // 139, INP_QUIT has just the first, and INP_PAUSE has no key in slot 0.
    for (const Row& row :
         {Row{INP_QUIT, 0, 101}, Row{INP_QUIT, 1, -1}, Row{INP_VIEWPORT_LEFT, 0, 104},
          Row{INP_VIEWPORT_LEFT, 1, 139}, Row{INP_VIEWPORT_UP, 1, 161}, Row{INP_CONSOLE, 0, 171},
          Row{INP_PAUSE, 0, -1}, Row{INP_VIEWPORT_ROTATE_RIGHT, 0, 143}})
    {
        const Nimbral::InputManager::Binding_s* pBinding = Input().GetBinding(row.m_iInput, row.m_iSlot);
        // An empty slot is reported as a null binding, so these rows end here, before the pointer
        // is read.
        if (row.m_iKey < 0)
        {
            EXPECT_EQ(pBinding, nullptr) << row.m_iInput;
            continue;
        }
        ASSERT_NE(pBinding, nullptr) << row.m_iInput;
        EXPECT_EQ(pBinding->m_iControl, row.m_iKey) << row.m_iInput;
        EXPECT_EQ(pBinding->m_iDevice, Nimbral::InputEnumDict::DEVICE_KEYBOARD_PC);
    }
    // The two lists probe both sides of each change of type: 33 and 34, 50 and 51, 58 and 59, 161
    // and 162. Inserting an input into the enum shifts these ids, and the lists must then move
    // with it.
    for (int iInput : {34, 35, 36, 50, 59, 60, 61, 62, 161})
        EXPECT_EQ(Input().GetInputType(iInput), 2) << iInput;
    for (int iInput : {51, 58, 33, 162})
        EXPECT_EQ(Input().GetInputType(iInput), 0) << iInput;
    EXPECT_TRUE(Input().GetMouseSetup().m_bHideCursor)
        << "no dialog in the reduced mode: the pointer stays hidden";
    // Without a dialog the cursor calls must fail through their return values: -1 for no id, false
    // for no change and null for no cursor.
    EXPECT_EQ(InputUtils::AddMouseCursor("textures/gui/cursors/delete.png"), -1);
    EXPECT_FALSE(InputUtils::SetMouseCursor(0));
    EXPECT_EQ(InputUtils::GetMouseCursor(0), nullptr);
}

TEST_F(InputMapTest, AGoodFileBindsEveryControl)
{
    // The element name picks the slot: key is 0, key2 is 1, mouse is 2, joystick is 3 and
    // joystick2 is 4. Input names and element names are both matched without regard to case, as
    // inp_quit and KEY2 show.
    const std::vector<std::string> lines = Read(R"(<inputmap>
  <input name="inp_quit"><key>CT_KB_ESC</key><KEY2>CT_KB_Q</KEY2></input>
  <input name="INP_PAUSE"><mouse>CT_MOUSE_MIDDLE_BUTTON</mouse><joystick id="1">CT_PAD_START</joystick>
    <joystick2>CT_PAD_BACK</joystick2></input>
</inputmap>)",
                                                true);
    // A read without errors logs exactly two lines, the opening one and the summary. The five
    // bound controls are two keys, one mouse button and two pad buttons.
    EXPECT_EQ(lines, (std::vector<std::string>{"Parsing XML Input Map \"gameplay_config/map.xml\" :",
                                               Summary(5, 0, 0)}));
    struct Row
    {
        int m_iInput, m_iSlot, m_iDevice;
        const char* m_szControl;
        int m_iIndex;
    };
    // The last column is the device index. It comes from the id attribute, so CT_PAD_START gets 1,
    // while CT_PAD_BACK has no id and gets 0.
    for (const Row& row : {Row{INP_QUIT, 0, 0, "CT_KB_ESC", 0}, Row{INP_QUIT, 1, 0, "CT_KB_Q", 0},
                           Row{INP_PAUSE, 2, 1, "CT_MOUSE_MIDDLE_BUTTON", 0},
                           Row{INP_PAUSE, 3, 2, "CT_PAD_START", 1}, Row{INP_PAUSE, 4, 2, "CT_PAD_BACK", 0}})
    {
        const Nimbral::InputManager::Binding_s* pBinding = Input().GetBinding(row.m_iInput, row.m_iSlot);
        ASSERT_NE(pBinding, nullptr) << row.m_szControl;
        EXPECT_EQ(pBinding->m_iDevice, row.m_iDevice) << row.m_szControl;
        EXPECT_EQ(pBinding->m_iControl, Control(row.m_szControl)) << row.m_szControl;
        EXPECT_EQ(pBinding->m_iDeviceIndex, row.m_iIndex) << row.m_szControl;
    }
}

TEST_F(InputMapTest, ErrorsAreReportedCountedAndSkipped)
{
    // Four elements are XML errors: the unknown input, the unknown device "keyboard" and the
    // joystick ids 2 and -1. Two are bind failures: the unknown key and the empty key2. CT_PAD_X
    // is the one control bound. It follows a refused joystick element for the same slot, so it
    // also shows that an error skips one element and not the rest of the input.
    const std::vector<std::string> lines = Read(R"(<inputmap>
  <input name="INP_NOT_THERE"><key>CT_KB_A</key></input>
  <input name="INP_QUIT">
    <keyboard>CT_KB_A</keyboard>
    <joystick id="2">CT_PAD_A</joystick>
    <joystick2 id="-1">CT_PAD_B</joystick2>
    <joystick id="1">CT_PAD_X</joystick>
    <key>CT_KB_NOPE</key>
    <key2/>
  </input>
</inputmap>)",
                                                true);
    // The expected messages follow the order of the file. The unknown input gives one line and its
    // child key is never tried, while a failed bind gives three lines: the control lookup, the
    // mapping and the bind. The read still returns true, since errors in single elements do not
    // fail the file.
    const std::string R = "InputUtils::ReadInputMapXML()";
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Parsing XML Input Map \"gameplay_config/map.xml\" :",
            R + ": Error: Input config file: \"gameplay_config/map.xml\" has specified an invalid input "
                "\"INP_NOT_THERE\" (Skipping.)",
            R + ": Error: Input config file: \"gameplay_config/map.xml\" has an invalid device \"keyboard\" "
                "specified for input \"INP_QUIT\" (Skipping.)",
            R + ": Error: Input \"INP_QUIT\" : Invalid ID attribute \"2\" specified for a joystick.  "
                "(Skipping.)",
            R + ": Error: Input \"INP_QUIT\" : Invalid ID attribute \"-1\" specified for a joystick.  "
                "(Skipping.)",
            "Unknown Device Control: CT_KB_NOPE",
            "Control Mapping Failed: INPUT_DEVICE_KEYBOARD_PC   CT_KB_NOPE   to   INP_QUIT",
            "Bind: (INPUT_DEVICE_KEYBOARD_PC) CT_KB_NOPE   FAILED",
            "Unknown Device Control: ", "Control Mapping Failed: INPUT_DEVICE_KEYBOARD_PC      to   INP_QUIT",
            "Bind: (INPUT_DEVICE_KEYBOARD_PC)    FAILED", Summary(1, 4, 2)}));
    ASSERT_NE(Input().GetBinding(INP_QUIT, 3), nullptr);
    EXPECT_EQ(Input().GetBinding(INP_QUIT, 3)->m_iDeviceIndex, 1);
    // The refused joystick2 and the unknown key leave their slots empty, with no partial binding
    // behind.
    EXPECT_EQ(Input().GetBinding(INP_QUIT, 4), nullptr);
    EXPECT_EQ(Input().GetBinding(INP_QUIT, 0), nullptr);
}

TEST_F(InputMapTest, AWrongRootOrBrokenFileBindsNothing)
{
    // The first text is well formed but has the wrong root; the second never closes its root. Both
    // make the read return false, yet the summary is still logged with zero counts.
    for (const char* szContent : {"<keymap><input name=\"INP_QUIT\"><key>CT_KB_A</key></input></keymap>",
                                  "<inputmap><input name=\"INP_QUIT\"><key>CT_KB_A</key></input>"})
    {
        const std::vector<std::string> lines = Read(szContent, false);
        // The middle of the log is left open, so just the first and last lines are compared. Two
        // lines are required so that these are not the same line.
        ASSERT_GE(lines.size(), 2u) << szContent;
        EXPECT_EQ(lines.front(), "Parsing XML Input Map \"gameplay_config/map.xml\" :");
        EXPECT_EQ(lines.back(), Summary(0, 0, 0)) << szContent;
        // The broken file contains a complete input element before the error, and even that must
        // not be bound.
        EXPECT_EQ(Input().GetBindingCount(), 0u) << szContent;
    }
    VisLogCapture log;
    EXPECT_FALSE(InputUtils::ReadInputMapXML("gameplay_config/none.xml"));
    EXPECT_TRUE(log.GetAllTexts().empty()) << "a missing file is silent";
    (void)PATH;
}

TEST_F(InputMapTest, MapControlGuessesTheDeviceByPrefix)
{
    struct Row
    {
        const char* m_szControl;
        bool m_bResult;
        int m_iDevice;
    };
    // The prefixes CT_MOUSE_, CT_KB_ and CT_PAD_ lead to devices 1, 0 and 2. Unlike input names,
    // the prefix is case-sensitive, so ct_kb_p fails just like the unknown CT_JOY_A.
    for (const Row& row : {Row{"CT_MOUSE_LEFT_BUTTON", true, 1}, Row{"CT_KB_P", true, 0},
                           Row{"CT_PAD_Y", true, 2}, Row{"CT_JOY_A", false, -1}, Row{"ct_kb_p", false, -1}})
    {
        VisLogCapture log;
        EXPECT_EQ(InputUtils::MapControl(row.m_szControl, "INP_PAUSE"), row.m_bResult) << row.m_szControl;
        // MapControl files its binding under slot -1, apart from the slots 0 to 4 of the map file.
        // Bindings stay between rows, so the keyboard row must read back device 0 and not the
        // mouse binding made before it. The failing rows do not look at the binding, as an earlier
        // one may still be there.
        const Nimbral::InputManager::Binding_s* pBinding = Input().GetBinding(INP_PAUSE, -1);
        if (row.m_bResult)
        {
            ASSERT_NE(pBinding, nullptr);
            EXPECT_EQ(pBinding->m_iDevice, row.m_iDevice) << row.m_szControl;
        }
        else
        {
            EXPECT_EQ(
                log.GetTexts(VLogLevel_e::SystemMessage),
                (std::vector<std::string>{std::string("Unable to guess device for = ") + row.m_szControl}));
        }
    }
    VisLogCapture log;
    // Both unknown names are reported before the mapping gives up, so one call shows the two
    // mistakes together instead of stopping at the first.
    EXPECT_FALSE(InputUtils::MapInput("INP_NOPE", "INPUT_DEVICE_TOASTER", "CT_KB_P", 0, -1.0f, 0));
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::SystemMessage),
        (std::vector<std::string>{"Unknown Game Input: INP_NOPE", "Unknown Device: INPUT_DEVICE_TOASTER",
                                  "Control Mapping Failed: INPUT_DEVICE_TOASTER   CT_KB_P   to   INP_NOPE"}));
}

TEST_F(InputMapTest, ScriptedInputsStopAtTheHundredth)
{
    // Takes ids 62 to 160. The next call gets the hundredth and last one, 161, whose name ends in
    // 099 because the names count from 000.
    for (int i = 0; i < 99; ++i)
        ASSERT_NE(ScriptedInput::GetNextDedicatedScriptInputID("x = 1", nullptr, false, false, false),
                  nullptr);
    EXPECT_STREQ(ScriptedInput::GetNextDedicatedScriptInputID("x = 1", nullptr, false, false, false),
                 "INP_TR_SCRIPTED_099");
    // Asking twice shows that a full pool keeps returning null and repeats its warning on each
    // call.
    for (int i = 0; i < 2; ++i)
    {
        VisLogCapture log;
        EXPECT_EQ(ScriptedInput::GetNextDedicatedScriptInputID("x = 1", nullptr, false, false, false),
                  nullptr);
        EXPECT_EQ(log.GetTexts(VLogLevel_e::SystemMessage),
                  (std::vector<std::string>{
                      "Warning: TorvaneBase::ScriptedInput::GetNextDedicatedScriptInputID: Already assigned "
                      "maximum "
                      "number of Scripted Inputs (100) -- Edit trInputDefinitions to increase."}));
    }
    VisLogCapture log;
    // The id 62 is valid here, so it is the two null texts that make this call fail.
    EXPECT_EQ(ScriptedInput::ConnectInputToScript(nullptr, nullptr, 62, false, false, false), nullptr);
    EXPECT_EQ(ScriptedInput::ConnectInputToScript("x = 1", nullptr, 61, false, false, false), nullptr);
    // The upper limit is exclusive: 161 is accepted below and 162 is refused, although the message
    // names both ends as "62 to 162".
    EXPECT_EQ(ScriptedInput::ConnectInputToScript("x = 1", nullptr, 162, false, false, false), nullptr);
    // Connecting by id works although the pool is used up and 161 was already handed out. One text
    // is enough, here the release text.
    EXPECT_STREQ(ScriptedInput::ConnectInputToScript(nullptr, "x = 1", 161, false, false, false),
                 "INP_TR_SCRIPTED_099");
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::SystemMessage),
        (std::vector<std::string>{
            "Warning: TorvaneBase::ScriptedInput::ConnectInputToScript: NULL passed for both script code "
            "fields; "
            "aborting.",
            "Warning: TorvaneBase::ScriptedInput::ConnectInputToScript: Input ID: 61 is outside of valid "
            "Scripted "
            "input range of 62 to 162.  Aborting.",
            "Warning: TorvaneBase::ScriptedInput::ConnectInputToScript: Input ID: 162 is outside of valid "
            "Scripted input range of 62 to 162.  Aborting."}));
}

// The arguments are the press text, the release text and three modifier flags, of which the last
// is Shift. The order of the three calls fixes the ids 62, 63 and 64 used below.
TEST_F(InputMapTest, ScriptedInputsRunTheirTextsWithTheirModifiers)
{
    // 62: needs Shift; 63: plain, release text only; 64: both texts.
    ScriptedInput::GetNextDedicatedScriptInputID("Record('shift down')", "Record('shift up')", false, false,
                                                 true);
    ScriptedInput::GetNextDedicatedScriptInputID(nullptr, "Record('plain up')", false, false, false);
    ScriptedInput::GetNextDedicatedScriptInputID("Record('both down')", "Record('both up')", false, false,
                                                 false);
    // Plays one frame: the manager is advanced first, then the listed states are set, then the
    // scripts look at them. Setting the states after ScriptedInput::Update would let the scripts
    // see a press or release one frame late.
    auto frame = [&](std::initializer_list<std::pair<int, bool>> states)
    {
        Input().Update(0.025f);
        for (const auto& [iID, bDown] : states)
            Input().SetState(iID, bDown);
        ScriptedInput::Update();
    };
    frame({{62, true}, {63, true}});
    frame({{62, false}, {63, false}});
    // Input 62 was pressed and released without Shift, so it stays silent. Input 63 has no press
    // text, which leaves its release text as the single line.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"plain up"})) << "no Shift: neither of input 62's texts";
    Recorded().clear();
    // Shift is pressed together with 62 and 64. The flags must match exactly, so 62 now runs both
    // texts and 64, which asks for no modifier, runs neither.
    frame({{Nimbral::InputManager::INPUT_SHIFT, true}, {62, true}, {64, true}});
    frame({{62, false}, {64, false}});
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"shift down", "shift up"}))
        << "with Shift, the plain input 64 does not match";
}

TEST_F(InputMapTest, CursorsHaveIdsAndResources)
{
    ASSERT_TRUE(InputUtils::Init());
    MouseDialog* pDialog = InputUtils::GetMouseDialog();
    ASSERT_NE(pDialog, nullptr);
    EXPECT_FALSE(Input().GetMouseSetup().m_bHideCursor);
    EXPECT_TRUE(InputUtils::IsMouseVisible());
    // The first window notification installs the default cursor as id 0.
    pDialog->OnWindowNotification();
    EXPECT_EQ(pDialog->GetCurrentCursorID(), 0);
    // A second notification must not register the default cursor again. The first cursor added
    // below gets id 1, which shows that no id was used up.
    pDialog->OnWindowNotification();
    // Reads the resource number behind a cursor handle, which here points to an int. A null handle
    // becomes -1, so a missing cursor shows up as a failed comparison and not as a crash.
    auto resource = [](HCURSOR h) { return h ? *static_cast<int*>(h) : -1; };
    EXPECT_EQ(resource(InputUtils::GetSystemCursor()), 159);

    struct Row
    {
        const char* m_szPath;
        int m_iID;
        int m_iResource;
    };
    // Ids are handed out in order, while the resource depends on the file. Hand.png has the same
    // resource 159 as the default cursor but still gets an id of its own, 3.
    for (const Row& row :
         {Row{"textures/gui/cursors/delete.png", 1, 155}, Row{"textures/gui/cursors/repair.png", 2, 170},
          Row{"textures/gui/cursors/Hand.png", 3, 159}, Row{"textures/gui/cursors/move_wall.png", 4, 175},
          Row{"textures/gui/cursors/test/move_cat_cant_outrange.png", 5, 165}})
    {
        EXPECT_EQ(InputUtils::AddMouseCursor(row.m_szPath), row.m_iID) << row.m_szPath;
        EXPECT_TRUE(InputUtils::SetMouseCursor(row.m_iID)) << row.m_szPath;
        EXPECT_EQ(resource(InputUtils::GetSystemCursor()), row.m_iResource) << row.m_szPath;
        EXPECT_EQ(pDialog->GetCurrentCursor(), InputUtils::GetMouseCursor(row.m_iID));
    }
    // The current id again: true, nothing touched; an id never registered: false, nothing changed.
    EXPECT_TRUE(InputUtils::SetMouseCursor(5));
    EXPECT_FALSE(InputUtils::SetMouseCursor(6));
    EXPECT_FALSE(InputUtils::SetMouseCursor(-1));
    EXPECT_EQ(pDialog->GetCurrentCursorID(), 5);
    VisLogCapture log;
    EXPECT_EQ(InputUtils::AddMouseCursor(nullptr), -1);
    EXPECT_EQ(log.GetTexts(VLogLevel_e::Warning),
              (std::vector<std::string>{
                  "TorvaneBase::MouseDialog::AddCursor: Could not add cursor from texture: '[NULL]'"}));
    // The valid resource numbers run from 150 to 175, both included; the numbers next to either
    // end give null.
    EXPECT_EQ(OS::LoadCursorResource(149), nullptr);
    EXPECT_EQ(OS::LoadCursorResource(176), nullptr);
    EXPECT_NE(OS::LoadCursorResource(150), nullptr);
    EXPECT_NE(OS::LoadCursorResource(175), nullptr);
}

TEST_F(InputMapTest, ProjectedCursorTurnsToItsLookAtPoint)
{
    // Flat ground at height 0 makes the decal heights below easy to predict. The terrain has to be
    // in place before OnAfterWorldLoaded is called.
    VTerrainManager::GlobalManager().SetTerrain(
        TerrainTest::MakeTerrain(6400.0f, [](int, int) { return 0.0f; }));
    ASSERT_TRUE(TerrainManager::sm_singleton.OnAfterWorldLoaded(false));
    ProjectedCursor& cursor = ProjectedCursor::sm_instance;
    const VisVector_cl vAt(5000.0f, 5000.0f, 0.0f);
    Input().SetMousePosition(vAt.x, vAt.y);
    struct Row
    {
        float dx, dy, m_fRotation;
    };
    // The rotation is the angle in degrees from the positive x axis to the look-at point. An
    // offset of (0, 1000) gives 90 and (0, -1000) gives -90.
    for (const Row& row :
         {Row{1000, 0, 0.0f}, Row{0, 1000, 90.0f}, Row{-1000, 0, 180.0f}, Row{0, -1000, -90.0f}})
    {
        cursor.SetLookAt(true, vAt + VisVector_cl(row.dx, row.dy, 0.0f));
        // Switching off and on makes a new decal, so each row is checked with the rotation set at
        // creation.
        cursor.SetEnabled(false);
        cursor.SetEnabled(true);
        ASSERT_NE(cursor.GetDecal(), nullptr);
        EXPECT_NEAR(std::fabs(cursor.GetDecal()->m_fRotation), std::fabs(row.m_fRotation), 0.5f)
            << row.dx << " " << row.dy;
        // This checks the sign, which the comparison of absolute values leaves open. For the half
        // turn both 180 and -180 are right, and since they lie 360 apart the tolerance is 360.5
        // there.
        EXPECT_NEAR(cursor.GetDecal()->m_fRotation, row.m_fRotation,
                    row.m_fRotation == 180.0f ? 360.5f : 0.5f);
        EXPECT_NEAR(cursor.GetDecal()->m_vStart.z, -2000.0f, 0.5f);
        EXPECT_EQ(cursor.GetDecal()->m_fRadius, 1300.0f);
    }
    // Enabling again makes no second decal; the decal follows the mouse with its rotation.
    ProjectedWallmark* pDecal = cursor.GetDecal();
    cursor.SetEnabled(true);
    EXPECT_EQ(cursor.GetDecal(), pDecal);
    Input().SetMousePosition(6000.0f, 5000.0f);
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    EXPECT_NEAR(cursor.GetPosition().x, 6000.0f, 0.5f);
    EXPECT_NEAR(pDecal->m_vPosition.z, 2000.0f, 0.5f);
    // Off: no decal, no following; an update on request still moves the position.
    cursor.SetEnabled(false);
    EXPECT_EQ(cursor.GetDecal(), nullptr);
    Input().SetMousePosition(7000.0f, 5000.0f);
    // The frame callback no longer moves a disabled cursor, so x stays at 6000 although the mouse
    // is at 7000. The direct Update then takes over the new position.
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    EXPECT_NEAR(cursor.GetPosition().x, 6000.0f, 0.5f);
    cursor.Update();
    EXPECT_NEAR(cursor.GetPosition().x, 7000.0f, 0.5f);
    // The fixture's TearDown does not touch the cursor or the terrain, so they are put back here.
    // The terrain manager is told of the unload while the terrain is still set.
    cursor.Reset();
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    VTerrainManager::GlobalManager().SetTerrain(nullptr);
}
} // namespace

namespace
{
TEST_F(InputMapTest, TheSampleGamesInputMapBindsWithoutErrors)
{
    // Replaces the temporary directory with the game's own data. The next SetUp sets the directory
    // again, so nothing has to be restored.
    Nimbral::FileManager::Instance().SetDataDirectory(TestSupport::SourceDir() + "/game");
    VisLogCapture log;
    EXPECT_TRUE(InputUtils::ReadInputMapXML(InputUtils::INPUT_MAP_FILE));
    const std::vector<std::string> lines = log.GetTexts(VLogLevel_e::SystemMessage);
    ASSERT_FALSE(lines.empty());
    // The number of bound controls is left out of the comparison, so adding a binding to the
    // game's map does not break this test.
    EXPECT_NE(lines.back().find("controls successfully (Found 0 XML Errors and had 0 Bind Failures.)"),
              std::string::npos)
        << lines.back();
    // Two lines mean the opening line and the summary, with no message about a single element
    // between them.
    EXPECT_EQ(lines.size(), 2u);
}
} // namespace
