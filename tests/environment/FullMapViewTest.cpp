/*
 * Checks the view that shows the whole terrain from above: the height it picks, what it takes over
 * from the main camera and the renderer node, and what it gives back. The fixture starts the
 * framework on temporary data files, among them a script whose two functions report through a Lua
 * function into a list. Tests switch the view on and off and compare the camera's controller, the
 * clip range and that list.
 */
#include "environment/FullMapView.h"

#include "framework/GameFramework.h"
#include "nimbral/Camera.h"
#include "nimbral/FileManager.h"
#include "nimbral/LocaleManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Kept outside the fixture because LuaRecord is a plain C function and has no way to reach a
// fixture's members. It lives on between tests, so SetUp empties it.
std::vector<std::string>& Calls()
{
    static std::vector<std::string> s_Calls;
    return s_Calls;
}
// lua_tostring gives null for a value that is no string or number, and a std::string must not be
// built from null, hence the question mark. Returning 0 tells Lua that there are no results.
int LuaRecord(lua_State* L)
{
    Calls().push_back(lua_tostring(L, 1) ? lua_tostring(L, 1) : "?");
    return 0;
}

// A started framework on a 51200-unit terrain, with a main camera on a scrolling controller.
class FullMapViewTest : public ::testing::Test
{
protected:
    // The files and directories must be there before Init, which starts the framework from them.
    // Record is registered after Init in the master state, and must be there before a test toggles
    // the view with a camera.
    void SetUp() override
    {
        m_Data.Write("scripts/game.lua", "function Init() return 1 end");
        m_Data.Write("locale/en.xml", "<strings></strings>");
        m_Data.Write("scripts/interface/cb_full_map_view.lua", R"(
function OnEnteredFullMapView() Record("entered") end
function OnExitedFullMapView() Record("exited") end
)");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        VisLogCapture quiet;
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
        lua_register(VScriptResourceManager::Instance().GetMasterState(), "Record", &LuaRecord);
        Calls().clear();
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0, 0), VVertex2f(51200, 51200));
        m_spController = new Nimbral::ScrollingCamController();
        m_spCamera = new Nimbral::Camera();
        m_spCamera->SetController(m_spController);
    }
    // The camera and the terrain bounds are set on singletons, so both are cleared before the
    // framework ends.
    void TearDown() override
    {
        GameFramework::Instance().SetMainCamera(nullptr);
        TerrainManager::sm_singleton.SetBounds(VVertex2f(), VVertex2f());
        GameFramework::Instance().DeInit();
    }
    static VDeferredRenderingSystem* Node() { return GameFramework::Instance().GetDeferredSystem(); }

    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    VSmartPtr<Nimbral::ScrollingCamController> m_spController;
    VSmartPtr<Nimbral::Camera> m_spCamera;
};

// The height is half the width divided by the tangent of half the narrower angle: 25600 / tan(30°)
// is about 44340.5, and 25600 / tan(45°) is 25600. Swapping the angles must not change the choice.
TEST_F(FullMapViewTest, TheNarrowerAngleFitsTheTerrainWidth)
{
    EXPECT_NEAR(FullMapView::GetViewHeight(75.0f, 60.0f, 51200.0f), 44340.9f, 0.5f);
    EXPECT_NEAR(FullMapView::GetViewHeight(60.0f, 90.0f, 51200.0f), 44340.9f, 0.5f);
    EXPECT_NEAR(FullMapView::GetViewHeight(90.0f, 90.0f, 51200.0f), 25600.0f, 0.5f);
}

TEST_F(FullMapViewTest, TogglingTwiceRestoresControllerAndClipsAndCallsEachScriptOnce)
{
    GameFramework::Instance().SetMainCamera(m_spCamera);
    Node()->SetFOV(0.0f, 60.0f); // vertical 60, narrower than the horizontal
    Node()->SetClipRange(50.0f, 70000.0f);
    FullMapView* pView = GameFramework::Instance().GetFullMapView();
    pView->SetActive(true);
    EXPECT_TRUE(pView->IsActive());
    EXPECT_EQ(m_spCamera->GetController(), pView->GetViewController());
    EXPECT_NEAR(pView->GetViewController()->GetPosition().z, 44340.9f, 0.5f);
    // Half of the 51200 units, so the view stands over the middle of the terrain.
    EXPECT_EQ(pView->GetViewController()->GetPosition().x, 25600.0f);
    EXPECT_EQ(Node()->GetNearClip(), 100.0f);
    EXPECT_EQ(Node()->GetFarClip(), 200000.0f);
    pView->SetActive(false);
    EXPECT_EQ(m_spCamera->GetController(), m_spController.GetPtr());
    // The saved controller is let go once the camera has it back, and the clip range returns to
    // the values set before entering.
    EXPECT_EQ(pView->GetSavedController(), nullptr);
    EXPECT_EQ(Node()->GetNearClip(), 50.0f);
    EXPECT_EQ(Node()->GetFarClip(), 70000.0f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"entered", "exited"}));
}

// Without a camera there is nothing to take over, so neither script function is called, on
// entering or on leaving.
TEST_F(FullMapViewTest, WithoutAMainCameraOnlyTheFlagFlips)
{
    FullMapView* pView = GameFramework::Instance().GetFullMapView();
    pView->SetActive(true);
    EXPECT_TRUE(pView->IsActive());
    pView->SetActive(false);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(FullMapViewTest, RecordRoundTripsAndAShortOneChangesNothing)
{
    GameFramework::Instance().SetMainCamera(m_spCamera);
    VSmartPtr<FullMapView> spView = new FullMapView();
    spView->SetActive(true);
    VArchive out;
    out.WriteObject(spView);
    VArchive in(out.GetBuffer());
    VSmartPtr<FullMapView> spRead = static_cast<FullMapView*>(in.ReadObject(FullMapView::GetClassTypeId()));
    ASSERT_TRUE(spRead);
    EXPECT_TRUE(spRead->IsActive());
    EXPECT_NEAR(spRead->GetViewController()->GetPosition().z, spView->GetViewController()->GetPosition().z,
                1.0f);
    // Reading an active view enters it again, which includes saving the controller the camera had
    // at that moment.
    EXPECT_NE(spRead->GetSavedController(), nullptr);

    VArchive shortRecord;
    // The record stops after the active flag. The flag is true, yet the view must stay inactive,
    // as a part of a record is not applied.
    shortRecord << int32_t(1) << true;
    VArchive bad(shortRecord.GetBuffer());
    FullMapView fresh;
    fresh.Serialize(bad);
    EXPECT_FALSE(fresh.IsActive());
    // Leaves the view while the camera and the framework are still there.
    spView->SetActive(false);
}
} // namespace
