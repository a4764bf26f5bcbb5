// The scrolling controller's shown values follow its targets by the settings' share per second,
// and the settings file sets those shares.

#include "nimbral/Camera.h"
#include "nimbral/FileManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(ScrollingCamControllerTest, ShownValuesEaseTowardsTheTargets)
{
    struct Case
    {
        float m_fRate, m_fDeltaTime, m_fShown;
    };
    // From a zoom of 4000 towards 6000: the share is rate x time, at most all of the way.
    const Case cases[] = {
        {8.0f, 0.0625f, 5000.0f}, {8.0f, 0.124f, 5984.0f}, {8.0f, 0.125f, 6000.0f}, {8.0f, 1.0f, 6000.0f},
        {0.0f, 0.01f, 6000.0f},   {-1.0f, 0.01f, 6000.0f}, {8.0f, 0.0f, 4000.0f},   {8.0f, -1.0f, 4000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_fRate << " " << c.m_fDeltaTime);
        VSmartPtr<Nimbral::ScrollingCamController> controller = new Nimbral::ScrollingCamController();
        controller->GetSettings().m_fZoomEase = c.m_fRate;
        controller->SetZoom(4000.0f, true);
        controller->SetZoom(6000.0f, false);
        EXPECT_EQ(controller->GetCurrentZoom(), 4000.0f) << "not at once";
        controller->Update(c.m_fDeltaTime);
        EXPECT_NEAR(controller->GetCurrentZoom(), c.m_fShown, 0.01f);
    }
}

TEST(ScrollingCamControllerTest, SettingsFileSetsTheSharesItNames)
{
    TestSupport::TempDir dir;
    dir.Write("gameplay_config/cam.xml", R"(<camcontroller><easing offset="2" zoom="x"/></camcontroller>)");
    Nimbral::FileManager::Instance().SetDataDirectory(dir.Path().string());
    Nimbral::ScrollingCamController::Settings_s settings;
    ASSERT_TRUE(settings.LoadFromXML("gameplay_config/cam.xml"));
    EXPECT_EQ(settings.m_fOffsetEase, 2.0f);
    EXPECT_EQ(settings.m_fZoomEase, 6.0f) << "a value that does not parse keeps the old one";
    EXPECT_EQ(settings.m_fYawEase, 10.0f);
    EXPECT_FALSE(settings.LoadFromXML("gameplay_config/none.xml"));
    Nimbral::FileManager::Instance().Reset();
}
} // namespace

// Limits hold only while the maximum lies above the minimum, and only while the constraints are
// on; a node moves the targets (at once or eased).
TEST(ScrollingCamControllerTest, LimitsNeedARangeAndTheConstraintsOn)
{
    VSmartPtr<Nimbral::ScrollingCamController> controller = new Nimbral::ScrollingCamController();
    controller->SetScrollConstraints(0, 100, 0, 100);
    controller->SetPitchConstraints(10, 80);
    controller->SetOffset(VisVector_cl(500, -5, 0), true);
    controller->SetPitch(90, true);
    EXPECT_EQ(controller->GetOffset(), VisVector_cl(100, 0, 0));
    EXPECT_EQ(controller->GetPitch(), 80.0f);
    // A limit with no range is no limit.
    controller->SetScrollConstraints(50, 50, 50, 50);
    controller->SetPitchConstraints(30, 30);
    controller->SetZoomConstraints(500, 500);
    controller->SetOffset(VisVector_cl(500, -5, 0), true);
    controller->SetPitch(90, true);
    controller->SetZoom(9000, true);
    EXPECT_EQ(controller->GetOffset(), VisVector_cl(500, -5, 0));
    EXPECT_EQ(controller->GetPitch(), 90.0f);
    EXPECT_EQ(controller->GetZoomDistance(), 9000.0f);
    // Off: the limits stand but do not hold.
    controller->SetScrollConstraints(0, 100, 0, 100);
    controller->SetConstraintsEnabled(false);
    controller->SetOffset(VisVector_cl(500, 500, 0), true);
    EXPECT_EQ(controller->GetOffset(), VisVector_cl(500, 500, 0));
}
