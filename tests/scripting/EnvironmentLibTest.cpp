/*
 * Drives the day cycle, the weather and the shadow setting through the script libraries, and
 * checks the results both in Lua and on the native managers. SetUp gives the renderer a time of
 * day object, and TearDown resets the renderer and the weather manager before the base fixture.
 * The managers are shared single instances, so what a script sets stays until something sets it
 * back.
 */
#include "ScriptTestSupport.h"

#include "environment/DayManager.h"
#include "environment/LightManager.h"
#include "environment/WeatherManager.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

using namespace TorvaneBase;

namespace
{
class EnvironmentLibTest : public ScriptTest::Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        m_spTime = new VTimeOfDay(0.5f, 0.25f, 0.75f);
        Vision::Renderer.SetTimeOfDayHandler(m_spTime);
    }
    void TearDown() override
    {
        Vision::Renderer.Reset();
        WeatherManager::ms_instance.DeInit();
        Fixture::TearDown();
    }
    VSmartPtr<VTimeOfDay> m_spTime;
};

TEST_F(EnvironmentLibTest, DayFunctionsReadAndSetTheCycle)
{
    EXPECT_EQ("", Run(R"(
        GameLib.SetTimeOfDay(3)
        GameLib.SetTimeOfDayPercent(0.9, true)
        eq(GameLib.GetTimeOfDay() > 0.8999 and GameLib.GetTimeOfDay() < 0.9001, true, "pushed at once")
        GameLib.SetTimeOfDayPercent(1.25)
        eq(GameLib.GetDayLength(), 60, "day length")
        local day, fraction = GameLib.GetDay()
        eq(day, 0, "day")
        GameLib.SetDaysPaused(true)
        eq(GameLib.GetDaysPaused(), true, "paused")
        GameLib.SetDaysPaused(false)
        eq(GameLib.IsShroudEnabled(), false, "no night yet")
        GameLib.IncTimeOfDay()
        GameLib.RebuildStaticShroud() -- no targets outside a world: nothing
    )"));
    // Read natively after the chunk: its IncTimeOfDay call ends at midnight, with a visual target
    // of 0. The earlier fraction of 1.25 did not count up the day, which the script still reads as
    // 0.
    EXPECT_EQ(DayManager::ms_instance.GetTimeOfDay(), DayManager::TIME_OF_DAY_MIDNIGHT);
    EXPECT_FLOAT_EQ(DayManager::ms_instance.GetVisualTarget(), 0.0f);
}

TEST_F(EnvironmentLibTest, WeatherAndShadowsPassThrough)
{
    VisLogCapture capture;
    EXPECT_EQ("", Run(R"(
        GameLib.SetWeather(GameLib.WeatherTypes.SUNNY)
        eq(GameLib.GetWeather(), 3, "sunny")
        GameLib.SetWeather(4) -- refused with a warning
        eq(GameLib.GetWeather(), 3, "still sunny")
        SettingsLib.SetShadows(SettingsLib.ShadowSetting.ULTRA)
        expect_error(2, "Expected int", GameLib.SetWeather, "rain")
    )"));
    EXPECT_TRUE(capture.Contains("WeatherManager::SetWeather : Unknown weather condition 4; Ignored."));
    // The script left the shared manager on sunny, since the refused value 4 changed nothing; this
    // puts clear weather back.
    WeatherManager::ms_instance.SetWeather(WeatherManager::CLEAR);
}
} // namespace
