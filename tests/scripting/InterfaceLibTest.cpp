// GuiLib and RenderLib called from Lua on a started framework: build modes with the builder
// script's calls, the saved-games list of the game menu (recorded by the GUI stand-in), the
// minimap, cursors and their hot spots, the 3-D cursor and its decal, on-screen messages, and
// the tone-mapping curve read back from the renderer's post-process, with and without one.

#include "ScriptTestSupport.h"

#include "../entities/EntityTestSupport.h"
#include "TestSupport.h"
#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "input/InputUtils.h"
#include "input/MouseDialog.h"
#include "input/ProjectedCursor.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/GUIManager.h"
#include "nimbral/LocaleManager.h"
#include "placement/BuilderManager.h"
#include "vision/VCursor.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
using EntityTest::Recorded;

class InterfaceLibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", "function Init() return 1 end");
        m_Data.Write("locale/en.xml", "<strings></strings>");
        // Each callback only records its own name, so a test can compare the exact order of calls.
        // Record is registered further down, which is early enough because Lua looks a global up
        // when the function runs, not when it is loaded.
        m_Data.Write("scripts/interface/cb_builder_manager.lua",
                     "function OnStartDeleting() Record('OnStartDeleting') end\n"
                     "function OnStopDeleting() Record('OnStopDeleting') end\n"
                     "function OnStartRepairing() Record('OnStartRepairing') end\n"
                     "function OnStopRepairing() Record('OnStopRepairing') end\n");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        VisLogCapture quiet;
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
        // The state is fetched after Init and belongs to the resource manager; the fixture only
        // borrows it and must not close it.
        L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "Record", &EntityTest::LuaRecord);
        // Tests compare the whole record, so an entry left by start-up or by an earlier test would
        // make them fail.
        Recorded().clear();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
    }
    void TearDown() override
    {
        ProjectedCursor::sm_instance.Reset();
        BuilderManager::sm_singleton.Reset();
        Nimbral::GUIManager::Instance().Reset();
        GameFramework::Instance().DeInit();
        MouseDialog::ResetIDs();
        VCursor::Reset();
    }
    // Returns an empty string on success and the error message otherwise, so a test compares with
    // "" and a failure prints the Lua message. Values returned by a chunk would stay on the stack,
    // which is why tests pass results out through Lua globals.
    std::string Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        // The message is copied before the pop, since Lua may free the string once it is off the
        // stack. lua_tostring gives null for an error value that is neither a string nor a number,
        // hence the fallback text.
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }
    static MiniMap& Map() { return *GameFramework::Instance().GetMiniMap(); }
    static ProjectedCursor& Cursor() { return ProjectedCursor::sm_instance; }
    static VPostProcessToneMapping* ToneMapping()
    {
        return GameFramework::Instance().GetDeferredSystem()->GetPostProcess<VPostProcessToneMapping>();
    }
    // The last curve set: type, a, b, c, the tint's four channels, d.
    static std::vector<float> Tone()
    {
        const VisRecordedState::Call* pCall = ToneMapping()->FindCall("SetToneMapping");
        // With no curve recorded the result is empty, so a comparison fails instead of reading
        // through a null pointer. The post-process itself is not checked and must still be
        // attached.
        return pCall ? pCall->m_Values : std::vector<float>();
    }

    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    lua_State* L = nullptr;
};

// Changing mode ends the old one before starting the new: going from 2 to 3 gives OnStopDeleting,
// then OnStartRepairing. The refused 4 and -1 leave mode 3 in place, and 0 then gives
// OnStopRepairing. The string "1" is refused although Lua could convert it. The argument number in
// these errors is one more than the position in the call, so the first argument is reported as 2.
TEST_F(InterfaceLibTest, BuilderModesCallTheScriptAndRefuseOthers)
{
    EXPECT_EQ("", Run(R"lua(
        GuiLib.SetBuilderMode(GuiLib.BuilderModes.DELETING)
        eq(GuiLib.GetBuilderMode(), 2, "deleting")
        GuiLib.SetBuilderMode(GuiLib.BuilderModes.REPAIRING)
        GuiLib.SetBuilderMode(4)
        eq(GuiLib.GetBuilderMode(), 3, "a mode past the last is refused")
        GuiLib.SetBuilderMode(-1)
        GuiLib.SetBuilderMode(0)
        eq(GuiLib.GetBuilderMode(), 0, "none")
        expect_error(2, "Expected int", GuiLib.SetBuilderMode, "1")
        expect_error(2, "Expected int", GuiLib.SetBuilderMode)
    )lua"));
    // Comparing the full list also proves that the refused modes and the failed calls reached no
    // callback.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"OnStartDeleting", "OnStopDeleting", "OnStartRepairing",
                                                    "OnStopRepairing"}));
}

TEST_F(InterfaceLibTest, SavedGamesReachTheMenuAsArgumentsAndStayInsideTheGamesFolders)
{
    // Without the menu movie nothing is called.
    EXPECT_EQ("", Run("GuiLib.AddSavedGameToGui('early')"));
    // The movie is loaded only after the first call, and 'early' is missing from the expected list
    // below, so a name added without a menu is dropped rather than queued.
    Nimbral::ScaleformMovie* pMenu = Nimbral::GUIManager::Instance().LoadMovie("menus/game_menu");
    VisLogCapture log;
    // The raw string leaves escapes to Lua, so "..\\..\\secret" arrives with single backslashes.
    // Refused are names with ".." as a whole path part, even where the path would end up inside as
    // in a/../b, names with a leading slash or backslash, a drive prefix, and the empty name.
    // "..hidden" passes because its dots are only part of a longer name. The percent signs must
    // come through unchanged, which shows that the name is not used as a format string.
    EXPECT_EQ("", Run(R"lua(
        GuiLib.AddSavedGameToGui("castle %s %d 100%")
        GuiLib.AddSavedGameToGui("Saved Games\\week 1.sgd")
        GuiLib.AddSavedGameToGui("..\\..\\secret")
        GuiLib.AddSavedGameToGui("a/../b")
        GuiLib.AddSavedGameToGui("Saved Games/..")
        GuiLib.AddSavedGameToGui("/etc/passwd")
        GuiLib.AddSavedGameToGui("\\server\\share")
        GuiLib.AddSavedGameToGui("C:save.sgd")
        GuiLib.AddSavedGameToGui("")
        GuiLib.AddSavedGameToGui("..hidden")
        expect_error(2, "Expected const char*", GuiLib.AddSavedGameToGui, 5)
    )lua"));
    const std::vector<Nimbral::ScaleformMovie::Call_t> expected = {
        {"AddSavedGame", "castle %s %d 100%"},
        {"AddSavedGame", "Saved Games\\week 1.sgd"},
        {"AddSavedGame", "..hidden"},
    };
    EXPECT_EQ(pMenu->GetInvokes(), expected);
    EXPECT_TRUE(log.Contains("Lua: GuiLib_AddSavedGameToGui: refused saved game name '..\\..\\secret'"));
}

TEST_F(InterfaceLibTest, MiniMapZoomIsHeldBetweenOneAndTwoAndActivationRegistersOnce)
{
    // 0.9999 and 1.9999 sit just inside and outside the limits: the first is raised to 1, while
    // the second must come back unrounded. 2.7 is lowered to 2.
    struct Row
    {
        const char* m_szZoom;
        float m_fExpected;
    } rows[] = {{"0.5", 1.0f},       {"0.9999", 1.0f}, {"1", 1.0f},  {"1.5", 1.5f},
                {"1.9999", 1.9999f}, {"2", 2.0f},      {"2.7", 2.0f}};
    for (const Row& row : rows)
    {
        EXPECT_EQ("", Run(std::string("GuiLib.SetMiniMapZoom(") + row.m_szZoom + ")")) << row.m_szZoom;
        EXPECT_FLOAT_EQ(Map().GetZoom(), row.m_fExpected) << row.m_szZoom;
        // Run gives back only an error text, so the value goes through the global "zoom" and is
        // read from the stack, then popped to keep the stack level.
        ASSERT_EQ("", Run("zoom = GuiLib.GetMiniMapZoom()"));
        lua_getglobal(L, "zoom");
        EXPECT_EQ(static_cast<float>(lua_tonumber(L, -1)), row.m_fExpected) << row.m_szZoom;
        lua_pop(L, 1);
    }
    // Other code may already listen to this hook, so the test checks the change from this count
    // and not a fixed number.
    const int iBefore = Vision::Callbacks.OnRenderHook.GetCallbackCount();
    // The second activation must not register again: the count rises by one, and a single
    // deactivation brings it back to where it was.
    EXPECT_EQ("", Run("GuiLib.SetMiniMapActive(true) GuiLib.SetMiniMapActive(true)"));
    EXPECT_TRUE(Map().IsActive());
    EXPECT_EQ(Vision::Callbacks.OnRenderHook.GetCallbackCount(), iBefore + 1);
    // Activation leaves the timer one past the refresh interval, so the interval already counts as
    // elapsed.
    EXPECT_FLOAT_EQ(Map().GetRefreshTimer(), Map().GetRefreshInterval() + 1.0f);
    EXPECT_EQ("", Run("GuiLib.SetMiniMapActive(false)"));
    EXPECT_FALSE(Map().IsActive());
    EXPECT_EQ(Vision::Callbacks.OnRenderHook.GetCallbackCount(), iBefore);
    // Types are checked strictly: 0/0 is a Lua number but, being NaN, is refused as a float, and 1
    // is not taken for true. A missing bool is an error too, not false.
    EXPECT_EQ("", Run(R"lua(
        expect_error(2, "Expected float", GuiLib.SetMiniMapZoom, "2")
        expect_error(2, "Expected float", GuiLib.SetMiniMapZoom, 0/0)
        expect_error(2, "Expected bool", GuiLib.SetMiniMapActive, 1)
        expect_error(2, "Expected bool", GuiLib.ShowOnscreenMessages)
        GuiLib.ShowOnscreenMessages(false)
    )lua"));
    EXPECT_FALSE(Nimbral::GUIManager::Instance().GetOnscreenMessageDisplay());
    EXPECT_EQ("", Run("GuiLib.ShowOnscreenMessages(true)"));
    EXPECT_TRUE(Nimbral::GUIManager::Instance().GetOnscreenMessageDisplay());
}

TEST_F(InterfaceLibTest, CursorsTakeTheirHotSpotsAndBecomeCurrent)
{
    ASSERT_NE(InputUtils::GetMouseDialog(), nullptr);
    // The hot spot is optional when a cursor is added: "x" in its place raises no error, and plain
    // still gets an id. The setter is stricter and reports the argument that is wrong or missing.
    // An empty texture name gives -1, and an unknown id such as 999 gives false.
    EXPECT_EQ("", Run(R"lua(
        hand = GuiLib.AddMouseCursor("textures/gui/cursors/hand.png", 3, 4)
        plain = GuiLib.AddMouseCursor("textures/gui/cursors/attack.png", "x")
        eq(GuiLib.AddMouseCursor(""), -1, "no texture")
        eq(GuiLib.SetMouseCursorHotspot(plain, 7, 8), true, "hot spot")
        eq(GuiLib.SetMouseCursorHotspot(999, 7, 8), false, "no such cursor")
        eq(GuiLib.SetMouseCursor(hand), true, "current")
        eq(GuiLib.SetMouseCursor(999), false, "never registered")
        expect_error(2, "Expected const char *", GuiLib.AddMouseCursor, 5)
        expect_error(2, "Expected int", GuiLib.SetMouseCursorHotspot, "1", 2, 3)
        expect_error(3, "Expected int", GuiLib.SetMouseCursorHotspot, 1, nil, 3)
        expect_error(4, "Expected int", GuiLib.SetMouseCursorHotspot, 1, 2)
        expect_error(2, "Expected int", GuiLib.SetMouseCursor, true)
        expect_error(2, "Expected bool", GuiLib.ShowMouseCursor, "yes")
        GuiLib.ShowMouseCursor(false)
    )lua"));
    lua_getglobal(L, "hand");
    const int iHand = static_cast<int>(lua_tonumber(L, -1));
    lua_getglobal(L, "plain");
    const int iPlain = static_cast<int>(lua_tonumber(L, -1));
    // Both globals are still on the stack at this point, so two values are popped together.
    lua_pop(L, 2);
    VTextureObject* pHand = InputUtils::GetMouseCursor(iHand);
    VTextureObject* pPlain = InputUtils::GetMouseCursor(iPlain);
    ASSERT_NE(pHand, nullptr);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(VCursor::GetHotSpot(pHand).m_fX, 3.0f);
    EXPECT_EQ(VCursor::GetHotSpot(pHand).m_fY, 4.0f);
    EXPECT_EQ(VCursor::GetHotSpot(pPlain).m_fX, 7.0f);
    EXPECT_EQ(VCursor::GetHotSpot(pPlain).m_fY, 8.0f);
    // The later SetMouseCursor(999) failed, so hand must still be the current cursor.
    EXPECT_EQ(InputUtils::GetMouseDialog()->GetCurrentCursorID(), iHand);
    EXPECT_FALSE(InputUtils::IsMouseVisible());
    EXPECT_EQ("", Run("GuiLib.ShowMouseCursor(true)"));
    EXPECT_TRUE(InputUtils::IsMouseVisible());
}

TEST_F(InterfaceLibTest, The3DCursorSwitchesLooksAtAndRecolours)
{
    // Off: the name makes no decal.
    EXPECT_EQ("", Run("eq(GuiLib.Set3DCursor('x'), true, 'good name')"));
    EXPECT_EQ(Cursor().GetDecal(), nullptr);
    VisLogCapture log;
    // The decal first appears when the cursor is enabled; setting a name while it is off succeeds
    // without making one. The look-at point is required even when look-at is being switched off,
    // so leaving it out is an error for argument 3.
    EXPECT_EQ("", Run(R"lua(
        eq(GuiLib.Get3DCursor(), nil, "always nil")
        eq(GuiLib.Set3DCursor("anything"), true, "off: nothing to make")
        GuiLib.Set3DCursorLookat(true, Vector3(100, 200, 0))
        GuiLib.Set3DCursorEnabled(true)
        eq(GuiLib.Get3DCursorEnabled(), true, "on")
        local p = GuiLib.Get3DCursorPosition()
        local q = RenderLib.GetProjectedCursorPosition()
        eq(p.x == q.x and p.y == q.y and p.z == q.z, true, "one position")
        expect_error(2, "Expected const char *", GuiLib.Set3DCursor, 1)
        expect_error(2, "Expected bool", GuiLib.Set3DCursorEnabled, "on")
        expect_error(2, "Expected bool", GuiLib.Set3DCursorLookat, 1, Vector3())
        expect_error(3, "Expected VisVector_cl", GuiLib.Set3DCursorLookat, false)
        expect_error(2, "Expected bool", GuiLib.Set3DCursorHighlight)
    )lua"));
    EXPECT_TRUE(log.Contains("Setting 3D Cursor: ON"));
    EXPECT_TRUE(log.Contains("Setting 3D Cursor lookat point"));
    EXPECT_TRUE(Cursor().IsLookAtEnabled());
    EXPECT_EQ(Cursor().GetLookAt(), VisVector_cl(100, 200, 0));
    // The old decal is held while the new one is made, so a new one cannot take its address.
    VSmartPtr<ProjectedWallmark> pDecal = Cursor().GetDecal();
    ASSERT_NE(pDecal, nullptr);
    // The same name makes the decal anew; the current colour (white) does not.
    EXPECT_EQ("", Run("GuiLib.Set3DCursor('x')"));
    EXPECT_NE(Cursor().GetDecal(), pDecal);
    pDecal = Cursor().GetDecal();
    // Highlighting without a colour means white, and switching the highlight off goes back to
    // white whatever is passed, so 'red' is ignored without an error. Since white is already
    // current, the decal stays the same object.
    EXPECT_EQ("", Run("GuiLib.Set3DCursorHighlight(true) GuiLib.Set3DCursorHighlight(false, 'red')"));
    EXPECT_EQ(Cursor().GetDecal(), pDecal) << "white again: no new decal";
    // A colour that differs from the current one replaces the decal, and the new one carries that
    // colour.
    EXPECT_EQ("", Run("GuiLib.Set3DCursorHighlight(true, {r = 255, g = 0, b = 0, a = 255})"));
    ASSERT_NE(Cursor().GetDecal(), pDecal);
    EXPECT_EQ(Cursor().GetDecal()->m_Colour, VColorRef(255, 0, 0, 255));
    // Off: the look-at point stays for the next time; the cursor goes.
    EXPECT_EQ("", Run("GuiLib.Set3DCursorLookat(false, Vector3(5, 5, 5)) GuiLib.Set3DCursorEnabled(false)"));
    // The point (5, 5, 5) passed along with false is not stored, so (100, 200, 0) is still there.
    EXPECT_FALSE(Cursor().IsLookAtEnabled());
    EXPECT_EQ(Cursor().GetLookAt(), VisVector_cl(100, 200, 0));
    EXPECT_EQ(Cursor().GetDecal(), nullptr);
    EXPECT_TRUE(log.Contains("Setting 3D Cursor: OFF"));
    // A new colour while off makes no decal.
    EXPECT_EQ("", Run("GuiLib.Set3DCursorHighlight(true, {r = 0, g = 0, b = 255, a = 255})"));
    EXPECT_EQ(Cursor().GetDecal(), nullptr);
    // The colour is remembered although there is no decal to show it.
    EXPECT_EQ(Cursor().GetColour(), VColorRef(0, 0, 255, 255));
}

TEST_F(InterfaceLibTest, RenderLibDrivesTheProjectedCursor)
{
    VisLogCapture log;
    // The colour is set before the cursor is enabled, so the decal is made red and not recoloured
    // later; with three channels alpha becomes 255. The expression 0.5 < 1 is simply a bool passed
    // where an int belongs. The failed calls must leave the colour and look-at point as they were.
    EXPECT_EQ("", Run(R"lua(
        RenderLib.SetProjectedCursorColor(255, 0, 0)
        RenderLib.SetProjectedCursorEnabled(true)
        RenderLib.SetProjectedCursorLookat(true, Vector3(1, 2, 3))
        RenderLib.ProjectCursor()
        expect_error(2, "Expected int", RenderLib.SetProjectedCursorColor, "255", 0, 0)
        expect_error(3, "Expected int", RenderLib.SetProjectedCursorColor, 255)
        expect_error(4, "Expected int", RenderLib.SetProjectedCursorColor, 255, 0, 0.5 < 1)
        expect_error(2, "Expected bool", RenderLib.SetProjectedCursorEnabled, 0)
        expect_error(3, "Expected VisVector_cl", RenderLib.SetProjectedCursorLookat, true, 5)
    )lua"));
    ASSERT_NE(Cursor().GetDecal(), nullptr);
    EXPECT_EQ(Cursor().GetDecal()->m_Colour, VColorRef(255, 0, 0, 255)) << "red from its creation";
    EXPECT_EQ(Cursor().GetLookAt(), VisVector_cl(1, 2, 3));
    for (const char* szLine : {"Setting Projected Cursor color: 255 0 0", "Setting Projected Cursor: ON",
                               "Setting Projected Cursor lookat", "Projecting Cursor!"})
        EXPECT_TRUE(log.Contains(szLine)) << szLine;
    // Alpha given; channels beyond a byte are held at its ends.
    EXPECT_EQ("", Run("RenderLib.SetProjectedCursorColor(300, -5, 128, 64)"));
    EXPECT_EQ(Cursor().GetColour(), VColorRef(255, 0, 128, 64));
    EXPECT_TRUE(log.Contains("Setting Projected Cursor color: 300 -5 128"));
    EXPECT_EQ("", Run("RenderLib.SetProjectedCursorEnabled(false)"));
    EXPECT_FALSE(Cursor().IsEnabled());
}

TEST_F(InterfaceLibTest, ToneMapValuesKeepForNilAndTheKeepValue)
{
    // The framework made it with (3, 1, 1, 0, 0); the curve starts from those values.
    EXPECT_EQ("", Run("RenderLib.SetToneMapParams(nil, nil, 2.0)"));
    EXPECT_EQ(Tone(), (std::vector<float>{1, 1, 1, 2, 255, 255, 255, 255, 0}));
    // Puts a curve with different numbers in each place straight into the record, so the rows
    // below show which values are carried over. The first row keeps a = 1, b = 2 and d = 4 from
    // it, takes c = 2, and turns type 3 into 1.
    ToneMapping()->Record("SetToneMapping", {3, 1, 2, 3, 10, 20, 30, 40, 4});
    struct Row
    {
        const char* m_szArguments;
        std::vector<float> m_Expected; // type, a, b, c, tint, d
    };
    // The order of the rows matters, as each one starts from the curve the row before it left. For
    // a, b, c and d, the value -99999, nil, NaN or a non-number keeps the old value, while
    // -99998.9 is written like any other number. The tint differs: an explicit nil keeps it, but a
    // missing or non-table argument makes it white.
    const Row rows[] = {
        {"nil, nil, 2.0", {1, 1, 2, 2, 255, 255, 255, 255, 4}}, // absent tint: white
        {"5, 6, 7, {r = 1, g = 2, b = 3, a = 4}, 8", {1, 5, 6, 7, 1, 2, 3, 4, 8}},
        {"-99999.0, -99999, 'x', nil, -99999", {1, 5, 6, 7, 1, 2, 3, 4, 8}}, // nil tint keeps
        {"-99998.9, 0/0, 9, 'blue'", {1, -99998.9f, 6, 9, 255, 255, 255, 255, 8}},
        {"1, 2, 3, 4", {1, 1, 2, 3, 255, 255, 255, 255, 8}}, // no fifth: d kept, tint white
        {"", {1, 1, 2, 3, 255, 255, 255, 255, 8}},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ("", Run(std::string("RenderLib.SetToneMapParams(") + row.m_szArguments + ")"))
            << row.m_szArguments;
        EXPECT_EQ(Tone(), row.m_Expected) << row.m_szArguments;
    }
    // The getter leaves out type and tint. select("#") counts the results, which would reveal an
    // extra nil that the four assignments hide.
    EXPECT_EQ("", Run(R"lua(
        local a, b, c, d = RenderLib.GetToneMapParams()
        eq(a, 1, "a") eq(b, 2, "b") eq(c, 3, "c") eq(d, 8, "d")
        eq(select("#", RenderLib.GetToneMapParams()), 4, "four numbers")
    )lua"));
    // Without the post-process neither touches anything; the getter answers nil.
    VSmartPtr<VPostProcessToneMapping> spKept = ToneMapping();
    ASSERT_TRUE(GameFramework::Instance().GetDeferredSystem()->RemoveComponent(spKept));
    // As the first argument of eq the getter's results are cut to one value, so select checks
    // separately that it returns exactly one nil and not nothing.
    EXPECT_EQ("", Run("RenderLib.SetToneMapParams(9, 9, 9) eq(RenderLib.GetToneMapParams(), nil, 'none') "
                      "eq(select('#', RenderLib.GetToneMapParams()), 1, 'one nil')"));
    const VisRecordedState::Call* pLast = spKept->FindCall("SetToneMapping");
    ASSERT_NE(pLast, nullptr);
    // Index 1 is a, which the last row left at 1; a write from the call above would have made it
    // 9.
    EXPECT_EQ(pLast->m_Values[1], 1.0f) << "the removed post-process is not touched";
}

// Uses no fixture, so no framework is started and the bindings are set up by hand. The script
// state is reset first to drop what earlier tests left in it, and again at the end so that nothing
// carries over to later ones.
TEST(InterfaceLibWithoutFramework, NothingIsTouchedWithoutRendererOrMiniMap)
{
    VScriptResourceManager::Instance().Reset();
    ASSERT_TRUE(Location::SetSize(100.0f, 6400.0f));
    ASSERT_TRUE(LuaFuncs::Init());
    lua_State* L = VScriptResourceManager::Instance().GetMasterState();
    ASSERT_EQ("", ScriptTest::RunChunk(L, ScriptTest::PRELUDE));
    // An outcome is the number of results, a colon, then the value: "0:" means nothing was
    // returned and "1:nil" a single nil. Setters without a target do nothing and raise no error,
    // the getters answer nil, and the cursor calls give their usual failure values, -1 or false.
    const struct
    {
        const char* m_szCall;
        const char* m_szOutcome;
    } rows[] = {
        {"RenderLib.SetToneMapParams(1, 2, 3)", "0:"},
        {"RenderLib.GetToneMapParams()", "1:nil"},
        {"GuiLib.SetMiniMapZoom(1.5)", "0:"},
        {"GuiLib.SetMiniMapActive(true)", "0:"},
        {"GuiLib.GetMiniMapZoom()", "1:nil"},
        {"GuiLib.AddMouseCursor('textures/gui/cursors/hand.png')", "1:-1"},
        {"GuiLib.SetMouseCursor(0)", "1:false"},
        {"GuiLib.SetMouseCursorHotspot(0, 1, 1)", "1:false"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ScriptTest::Outcome(L, row.m_szCall), row.m_szOutcome) << row.m_szCall;
    VScriptResourceManager::Instance().Reset();
}
} // namespace
