/*
 * Checks how the day time and the weather reach the lighting: the ambient colour, the sun and moon
 * lights, the light and sun shader passes, the material techniques, and the storm, rain and sky of
 * the current condition. Much of what is tested is process-wide, so a test sets up the renderer,
 * video or camera state it needs, fires the engine callbacks or calls the update methods by hand,
 * and puts shared state back at its end. The weather tests read data files written to a temporary
 * folder. Simulation ticks decide when lightning strikes, while frames fade the flash and move the
 * rain.
 */
#include "environment/LightManager.h"
#include "environment/WeatherManager.h"
#include "framework/LibraryStartup.h"

#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisRenderer.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
TEST(LightManagerTest, AmbientColourFollowsTheDayTime)
{
    struct Case_s
    {
        float t;
        uint32_t iColour;
    };
    // The rows for 0 and 1.5 differ on purpose: a sine of 0 still leaves a dim colour with alpha
    // 25, while the negative sine at 1.5 gives 0 in all four bytes, alpha included.
    const Case_s CASES[] = {
        {0.5f, 0xB27498B1u}, // alpha 178, red 116, green 152, blue 177
        {0.0f, 0x19101519u}, // alpha 25, red 16, green 21, blue 25
        {1.0f, 0x19101519u}, // sin(pi) is 0 again
        {1.5f, 0x00000000u}, // a negative factor counts as 0
    };
    for (const Case_s& c : CASES)
        EXPECT_EQ(LightManager::ComputeAmbientColour(c.t), c.iColour) << c.t;
}

TEST(LightManagerTest, ShadowQualityTable)
{
    struct Case_s
    {
        int iLevel, iCascades;
        float fFirstRange;
        int iMapSize, iMode;
    };
    // Levels 0 to 3 have their own rows. The levels 4, -1 and 7 lie outside the table and share
    // one fallback: two cascades from 8000 and a 2048 map, with mode 0. That fallback is not level
    // 0, which has one cascade and a range of 20000.
    const Case_s CASES[] = {
        {0, 1, 20000, 2048, 0}, {1, 2, 8000, 2048, 1},  {2, 2, 8000, 2048, 2}, {3, 2, 8000, 4096, 6},
        {4, 2, 8000, 2048, 0},  {-1, 2, 8000, 2048, 0}, {7, 2, 8000, 2048, 0},
    };
    for (const Case_s& c : CASES)
    {
        const LightManager::ShadowQuality_s q = LightManager::GetShadowQuality(c.iLevel);
        EXPECT_EQ(q.m_iCascades, c.iCascades) << c.iLevel;
        EXPECT_EQ(q.m_Ranges[0], c.fFirstRange) << c.iLevel;
        EXPECT_EQ(q.m_iMapSize, c.iMapSize) << c.iLevel;
        EXPECT_EQ(q.m_iMappingMode, c.iMode) << c.iLevel;
    }
}

TEST(LightManagerTest, LightsGetShadowMapsOnlyWhenTheDeviceProbeSucceeds)
{
    LightManager& lights = LightManager::sm_instance;
    lights.CreateLights();
    ASSERT_NE(lights.GetSun(), nullptr);
    auto* pShadow = lights.GetSun()->GetComponentOfType<VShadowMapComponentSpotDirectional>();
    ASSERT_NE(pShadow, nullptr);
    // Mode 1 belongs to level 1 alone in the quality table, so new lights start at that level
    // before anyone calls SetShadowQuality.
    EXPECT_EQ(pShadow->m_iMappingMode, 1);
    EXPECT_EQ(lights.GetMoon()->GetComponentOfType<VTimeOfDayComponent>()->m_iAttachmentKind, 1);
    // Reaches the component that already exists: pShadow was fetched before the call and must show
    // the 4096 map of level 3 without the lights being made again.
    lights.SetShadowQuality(3);
    EXPECT_EQ(pShadow->m_iMapSize, 4096);
    EXPECT_EQ(Vision::Lighting.GetLightCount(), 2u);

    // The second CreateLights runs without a release in between. The light count of 0 after the
    // single ReleaseLights below shows that the first pair is not left registered. pShadow belongs
    // to the first sun, so the component is looked up afresh from here on.
    Vision::Device.SetDepthStencilProbeFails(true);
    lights.CreateLights();
    // The device is shared by the whole test program, so the probe is restored straight after the
    // one call that needs it to fail.
    Vision::Device.SetDepthStencilProbeFails(false);
    EXPECT_EQ(lights.GetSun()->GetComponentOfType<VShadowMapComponentSpotDirectional>(), nullptr);
    lights.SetShadowQuality(0); // leaves a light without shadow map alone
    lights.ReleaseLights();
    EXPECT_EQ(Vision::Lighting.GetLightCount(), 0u);
    EXPECT_EQ(Vision::Lighting.m_GlobalAmbient[3], 1.0f);
}

TEST(LightManagerTest, FrameStartShowsSunOrMoonAndSetsTheAmbientColour)
{
    LightManager& lights = LightManager::sm_instance;
    lights.CreateLights();
    VSmartPtr<VTimeOfDay> spTime = new VTimeOfDay(0.5f, 0.25f, 0.75f);
    // OnFrameStart takes no argument: the day time reaches it through the renderer's handler,
    // which therefore has to be set before the loop.
    Vision::Renderer.SetTimeOfDayHandler(spTime);
    // Dawn is 0.25 and dusk 0.75. The day includes dawn and excludes dusk: 0.25 and 0.7499 show
    // the sun, 0.75 already shows the moon. Exactly one of the two lights has a full visibility
    // mask at a time.
    const float TIMES[] = {0.25f, 0.5f, 0.7499f, 0.75f, 0.1f};
    const bool DAY[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
    {
        spTime->SetDayTime(TIMES[i]);
        lights.OnFrameStart();
        EXPECT_EQ(lights.GetSun()->m_iVisibleBitmask, DAY[i] ? 0xFFFFFFFFu : 0u) << TIMES[i];
        EXPECT_EQ(lights.GetMoon()->m_iVisibleBitmask, DAY[i] ? 0u : 0xFFFFFFFFu) << TIMES[i];
        EXPECT_EQ(Vision::Lighting.m_iAmbientColour, LightManager::ComputeAmbientColour(TIMES[i]));
    }
    lights.ReleaseLights();
    Vision::Renderer.Reset();
}

TEST(LightManagerTest, UnloadingTheGameBlacksOutTheAmbientColourWhileJoined)
{
    LightManager& lights = LightManager::sm_instance;
    // A bright colour to start from, so that the black written by the unload handler can be told
    // from a colour nobody touched.
    Vision::Lighting.m_iAmbientColour = 0xB27498B1u;
    // Not joined (no world): the colour stays.
    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_EQ(Vision::Lighting.m_iAmbientColour, 0xB27498B1u);

    lights.JoinCallbacks();
    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_EQ(Vision::Lighting.m_iAmbientColour, 0xFF000000u);

    lights.LeaveCallbacks();
    // A third colour, neither the first one nor black, so a handler still registered after
    // LeaveCallbacks would be noticed.
    Vision::Lighting.m_iAmbientColour = 0x19101519u;
    Nimbral::FrameworkCallbacks::OnGameUnloaded.TriggerCallbacks();
    EXPECT_EQ(Vision::Lighting.m_iAmbientColour, 0x19101519u);
    Vision::Lighting.m_iAmbientColour = 0;
}

// PrepareFrame returns 0 whether it works or not, so the test judges it by the frustum corner
// counter and by the register values.
TEST(LightManagerTest, LightPassFindsItsInputsAndPreparesEachRenderTickOnce)
{
    DeferredLightShader pass;
    VSmartPtr<VDeferredRenderingSystem> spNode = new VDeferredRenderingSystem(nullptr, true, false, 0);
    Vision::Video.SetMode(1024, 512);
    // Before compiling there is no per-render step.
    EXPECT_EQ(pass.PrepareFrame(spNode, 1), 0);
    EXPECT_EQ(pass.GetFrustumCornerUpdates(), 0u);

    // Samplers are found by position in this list, which holds register names too: DiffuseBuffer
    // is at 2, DepthSpecBuffer at 5 and ShadowTex at 0. The pass's second sampler is not in the
    // list and gets -1. Register names that are missing here, such as UpperLeftCorner, get no
    // register.
    pass.PostCompileFunction(std::vector<std::string>{"ShadowTex", "InvTexSizeMask", "DiffuseBuffer",
                                                      "RightDir", "fSpecularMultiplier", "DepthSpecBuffer"});
    EXPECT_TRUE(pass.HasPrepareFrame());
    const int SAMPLERS[] = {2, -1, 5, 0};
    for (int i = 0; i < DeferredLightShader::SAMPLER_COUNT; ++i)
        EXPECT_EQ(pass.GetSamplerIndex(i), SAMPLERS[i]) << DeferredLightShader::SAMPLERS[i];
    EXPECT_TRUE(pass.m_Registers.Has("RightDir"));
    EXPECT_FALSE(pass.m_Registers.Has("UpperLeftCorner"));
    EXPECT_FALSE(pass.m_Registers.Has("ShadowTex")); // a sampler, not a register
    EXPECT_EQ(pass.m_Registers.Find("fSpecularMultiplier")->m_Values[3], 1.0f);

    // A null node is accepted and does no work; the counter stays at 0.
    EXPECT_EQ(pass.PrepareFrame(nullptr, 1), 0);
    EXPECT_EQ(pass.GetFrustumCornerUpdates(), 0u);
    struct Case_s
    {
        uint64_t m_iTick;
        // The last pair goes back from tick 8 to tick 7 and still counts as a new update, so the
        // pass compares with the last tick it prepared for inequality and does not ask for a
        // larger one.
        uint32_t m_iUpdates;
    } cases[] = {{7, 1}, {7, 1}, {8, 2}, {8, 2}, {7, 3}};
    for (const Case_s& c : cases)
    {
        EXPECT_EQ(pass.PrepareFrame(spNode, c.m_iTick), 0);
        EXPECT_EQ(pass.GetFrustumCornerUpdates(), c.m_iUpdates) << c.m_iTick;
    }
    const VisShaderRegisters::Register* pMask = pass.m_Registers.Find("InvTexSizeMask");
    ASSERT_NE(pMask, nullptr);
    EXPECT_EQ(pMask->m_Values[0], 1.0f / 1024.0f);
    EXPECT_EQ(pMask->m_Values[1], 1.0f / 512.0f);
    EXPECT_EQ(pMask->m_Values[2], 0.0f);

    // Without a video mode the buffers have no size: the mask keeps its value, no division.
    const int MODES[][2] = {{0, 0}, {1024, 0}, {0, 512}};
    // Starts at a tick other than the last one prepared, 7, and grows with each mode. A repeated
    // tick would be skipped and the mask would look unchanged for the wrong reason.
    uint64_t iTick = 9;
    for (const auto& mode : MODES)
    {
        Vision::Video.SetMode(mode[0], mode[1]);
        pass.PrepareFrame(spNode, iTick++);
        EXPECT_EQ(pass.m_Registers.Find("InvTexSizeMask")->m_Values[0], 1.0f / 1024.0f) << mode[0];
        EXPECT_EQ(pass.m_Registers.Find("InvTexSizeMask")->m_Values[1], 1.0f / 512.0f) << mode[1];
    }
    // Three updates from the cases and three from the modes. The corners are thus still updated
    // when a missing buffer size leaves the mask alone.
    EXPECT_EQ(pass.GetFrustumCornerUpdates(), 6u);
    Vision::Video.SetMode(0, 0);
}

TEST(ShaderProviderTest, TechniqueAndParametersPerMaterialKind)
{
    MaterialSurface_s fullbright;
    fullbright.m_iLightingMode = 0;
    // Bit 0x10 selects the VC technique. The value 0x0F below sets the four lower bits and gets
    // the plain one, so those bits do not take part.
    fullbright.m_iFlagByte = 0x10;
    fullbright.m_fAlphaTestThreshold = 0.5f;
    MaterialEffect_s e = ShaderProvider::CreateMaterialEffect(fullbright, 0);
    EXPECT_EQ(e.m_sTechnique, "InitialPass_FullbrightVC");
    EXPECT_EQ(e.m_sParameters, "MaterialAmbient=1.3,1.3,1.3,1.0;fAlphaTestThreshold=0.5,0.0,0.0,0.0;");
    fullbright.m_iFlagByte = 0x0F;
    EXPECT_EQ(ShaderProvider::CreateMaterialEffect(fullbright, 0).m_sTechnique, "InitialPass_Fullbright");

    MaterialSurface_s lit;
    lit.m_bNormalMap = true;
    lit.m_bSpecularMap = true;
    lit.m_bExternalLightmap = true;
    lit.m_Material[0] = 1.0f;
    lit.m_Material[2] = 0.5f;
    lit.m_Material[3] = 2.0f;
    // The channels are alpha, red, green, blue from the top byte down, so this is pure red and
    // comes out as 1,0,0. A fullbright surface does not use it and gets 1.3 in each colour
    // channel.
    lit.m_iAmbient = 0xFFFF0000u;
    lit.m_fDepthBias = 0.25f;
    // The material index in the parameters is one less than the second argument: 1 gives
    // gMaterialIndex=0 here, and 0 gives 255 below, as 0 - 1 does in an unsigned byte.
    e = ShaderProvider::CreateMaterialEffect(lit, 1);
    EXPECT_EQ(e.m_sTechnique, "InitialPass_Diff_Nrm_Spec_LightmapExternal");
    EXPECT_EQ(e.m_sParameters, "MaterialParams=1,0.0001,0.5,2;MaterialAmbient=1,0,0,1.0;"
                               "fAlphaTestThreshold=0,0.0,0.0,0.0;gMaterialIndex=0;DepthBias=0.25;");
    lit.m_bSpecularMap = false;
    lit.m_bExternalLightmap = false;
    EXPECT_EQ(ShaderProvider::CreateMaterialEffect(lit, 0).m_sTechnique, "InitialPass_Diff_Nrm");
    lit.m_bNormalMap = false;
    // A specular map adds to the technique name only together with a normal map; alone it leaves
    // InitialPass_Diff.
    lit.m_bSpecularMap = true;
    e = ShaderProvider::CreateMaterialEffect(lit, 0);
    EXPECT_EQ(e.m_sTechnique, "InitialPass_Diff");
    EXPECT_NE(e.m_sParameters.find("gMaterialIndex=255;"), std::string::npos);

    // Of the modes tried, 1, 3 and 5 are translucent, while 0 and 4 are not, so the rule is not a
    // simple comparison with 0.
    const int TRANSPARENCY[] = {0, 1, 3, 4, 5};
    const bool TRANSLUCENT[] = {false, true, true, false, true};
    for (int i = 0; i < 5; ++i)
    {
        lit.m_iTransparency = TRANSPARENCY[i];
        EXPECT_EQ(ShaderProvider::CreateMaterialEffect(lit, 0).m_bTranslucent, TRANSLUCENT[i])
            << TRANSPARENCY[i];
    }
}

// The weather with its data files in a temporary folder: the four time-of-day files, the two
// rain effects and a weather script that records what it is told.
class WeatherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* szName : {"clear", "storm", "rain", "sunny"})
            m_Dir.Write(std::string("effects/") + szName + ".VTimeOfDay",
                        std::string("VTimeOfDay 1\nname ") + szName + "\ndawn 0.2\ndusk 0.8\n");
        m_Dir.Write("particles/rain_light.vpfx", "rain");
        m_Dir.Write("particles/rain_heavy.vpfx", "rain");
        // The script keeps both histories in tables and hands them out as one comma-separated
        // string, because ScriptList fetches a single string result. A change is kept as old>new,
        // for example 0>3.
        m_Dir.Write("scripts/environment/cb_weather.lua", R"(
local lists = {changes = {}, strikes = {}}
function OnWeatherChanged(old, new) table.insert(lists.changes, old .. ">" .. new) end
function OnLightningStrike(value) table.insert(lists.strikes, value) end
function List(name) return table.concat(lists[name], ",") end
)");
        // Set before a test calls Init, since the weather asks for its files by relative paths
        // such as effects/clear.VTimeOfDay.
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.Path().string());
        // The node records the calls made on it, which lets the tests read back CreateSky and
        // DestroySky.
        m_spNode = new VDeferredRenderingSystem(nullptr, false, false, 0);
        Vision::Renderer.SetRendererNode(0, m_spNode);
    }
    void TearDown() override
    {
        // DeInit comes first, while the renderer, particle and file managers are still set up. It
        // also has to precede the sky switch, because switching the sky while a weather runs ends
        // that weather and begins it again.
        Weather().DeInit();
        Weather().SetSkyEnabled(false);
        Vision::Renderer.Reset();
        VisParticleGroupManager_cl::GlobalManager().Reset();
        Nimbral::FileManager::Instance().Reset();
        Nimbral::SimulationManager::Instance().Reset();
    }
    static WeatherManager& Weather() { return WeatherManager::ms_instance; }
    static std::string TimeOfDaySource()
    {
        const VTimeOfDay* pTime = Vision::Renderer.GetTimeOfDayHandler();
        // The file name comes from the handler's recorded Source call. Without a handler or such a
        // call the result is empty, which matches no expected file and so fails the comparison.
        const VisRecordedState::Call* pCall = pTime ? pTime->FindCall("Source") : nullptr;
        return pCall ? pCall->m_sText : "";
    }
    // Runs ticks as the framework does: reseed from the tick number, then the tick's handlers.
    static void Ticks(uint32_t iFrom, uint32_t iCount)
    {
        for (uint32_t i = 0; i < iCount; ++i)
        {
            // The tick number and the seed are both set before the callbacks, since the handlers
            // plan strikes from the tick and draw random numbers. A given tick thus starts from
            // the same seed however many numbers were drawn before it.
            Nimbral::SimulationManager::Instance().SetCurrentTick(iFrom + i);
            OS::SRand(iFrom + i);
            Nimbral::FrameworkCallbacks::OnSimulationTick.TriggerCallbacks();
        }
    }
    // Needs a weather that has been through Init, as the list lives in its script instance. Splits
    // the joined string at the commas: 0>0,0>3 gives 0>0 and 0>3.
    std::vector<std::string> ScriptList(const char* szName)
    {
        std::string sJoined;
        Weather().GetScriptInstance()->CallFunction("List", "s>s", szName, &sJoined);
        std::vector<std::string> values;
        size_t iStart = 0;
        // The last entry has no comma after it: find returns npos, min cuts that to the length,
        // and iStart then passes the length and ends the loop. The test for an empty string makes
        // an empty list give no entries instead of one empty entry.
        while (!sJoined.empty() && iStart <= sJoined.size())
        {
            const size_t iEnd = std::min(sJoined.find(',', iStart), sJoined.size());
            values.push_back(sJoined.substr(iStart, iEnd - iStart));
            iStart = iEnd + 1;
        }
        return values;
    }

    TestSupport::TempDir m_Dir;
    VSmartPtr<VDeferredRenderingSystem> m_spNode;
};

TEST_F(WeatherTest, EachConditionBuildsItsObjectsAndLoadsItsTimeOfDayFile)
{
    // Switched on before Init so that the weather begun there and each one after it makes a sky.
    Weather().SetSkyEnabled(true);
    Weather().Init();
    struct Case_s
    {
        int iCondition;
        const char* szFile;
        const char* szRain;
        const char* szSky;
    };
    const Case_s CASES[] = {
        {WeatherManager::CLEAR, "effects/clear.VTimeOfDay", "", "textures/sky/day/skybox_clear_day"},
        {WeatherManager::STORMY, "effects/storm.VTimeOfDay", "particles/rain_heavy.vpfx",
         "textures/sky/day/skybox_storm_day"},
        {WeatherManager::RAINY, "effects/rain.VTimeOfDay", "particles/rain_light.vpfx",
         "textures/sky/day/skybox_storm_day"},
        {WeatherManager::SUNNY, "effects/sunny.VTimeOfDay", "", "textures/sky/day/skybox_clear_day"},
    };
    for (const Case_s& c : CASES)
    {
        // Set anew on each round because SetWeather loads another time-of-day file; the value must
        // be carried over from the handler that is current now.
        Vision::Renderer.GetTimeOfDayHandler()->SetDayTime(0.6f);
        Weather().SetWeather(c.iCondition);
        EXPECT_EQ(Weather().GetWeather(), c.iCondition);
        EXPECT_EQ(TimeOfDaySource(), c.szFile);
        // The new lighting file keeps the day time.
        EXPECT_FLOAT_EQ(Vision::Renderer.GetTimeOfDayHandler()->GetDayTime(), 0.6f);
        // rfind from position 0 is a prefix test, so whatever the recorded text holds after the
        // texture name does not matter.
        EXPECT_EQ(m_spNode->FindCall("CreateSky")->m_sText.rfind(c.szSky, 0), 0u) << c.iCondition;
        // Without a main camera no rain is made, whatever the weather.
        EXPECT_TRUE(VisParticleGroupManager_cl::GlobalManager().GetLiveInstances().empty());
        (void)c.szRain;
    }
    // The loop ends on SUNNY, so sunny weather is run by the same class as clear weather and
    // differs in its lighting file.
    EXPECT_NE(dynamic_cast<ClearWeather*>(Weather().GetCurrentWeather()), nullptr);
}

TEST_F(WeatherTest, CyclingAndTheScriptSeeOldAndNewConditions)
{
    Weather().Init();
    Weather().SetWeather(WeatherManager::SUNNY);
    Weather().CycleWeather();
    EXPECT_EQ(Weather().GetWeather(), WeatherManager::CLEAR);
    Weather().CycleWeather();
    Weather().CycleWeather();
    Weather().SetWeather(WeatherManager::RAINY);
    // Init itself reports 0>0. Cycling goes up by one and wraps from 3 to 0. Setting the condition
    // that already holds is still a change for the script, hence 2>2 at the end.
    EXPECT_EQ(ScriptList("changes"), (std::vector<std::string>{"0>0", "0>3", "3>0", "0>1", "1>2", "2>2"}));

    // Unknown conditions are refused; the rain goes on.
    VisLogCapture capture;
    Weather().SetWeather(4);
    Weather().SetWeather(-1);
    EXPECT_EQ(Weather().GetWeather(), WeatherManager::RAINY);
    EXPECT_EQ(capture.Count(VLogLevel_e::Warning), 2u);
    EXPECT_EQ(ScriptList("changes").size(), 6u);
}

TEST_F(WeatherTest, RainRaisesTheSpecularMultiplierUntilItEnds)
{
    // Weather changes are pushed to the light passes that exist at that moment, so the two passes
    // are made before the storm begins. The second is compiled without the register and must not
    // be given one.
    DeferredLightShader early;
    early.PostCompileFunction(true);
    DeferredLightShader without;
    without.PostCompileFunction(false);
    Weather().Init();
    Weather().SetWeather(WeatherManager::STORMY);
    // A storm sets 10 and 0.3 in the first two values, rain sets 5 in the first, and clear weather
    // brings them back to 1.
    EXPECT_EQ(early.m_Registers.Find("fSpecularMultiplier")->m_Values[0], 10.0f);
    EXPECT_EQ(early.m_Registers.Find("fSpecularMultiplier")->m_Values[1], 0.3f);
    EXPECT_FALSE(without.m_Registers.Has("fSpecularMultiplier"));
    // A pass made after the rain began starts at 1 until the next change.
    DeferredLightShader late;
    late.PostCompileFunction(true);
    EXPECT_EQ(late.m_Registers.Find("fSpecularMultiplier")->m_Values[0], 1.0f);
    Weather().SetWeather(WeatherManager::RAINY);
    EXPECT_EQ(late.m_Registers.Find("fSpecularMultiplier")->m_Values[0], 5.0f);
    Weather().SetWeather(WeatherManager::CLEAR);
    EXPECT_EQ(early.m_Registers.Find("fSpecularMultiplier")->m_Values[1], 1.0f);
}

TEST_F(WeatherTest, StormStrikesOnItsFirstTickThenEvery100To299Ticks)
{
    Weather().Init();
    Weather().SetWeather(WeatherManager::STORMY);
    auto* pStorm = dynamic_cast<StormyWeather*>(Weather().GetCurrentWeather());
    ASSERT_NE(pStorm, nullptr);
    Ticks(1000, 1);
    EXPECT_EQ(pStorm->GetStrikeCount(), 1u);
    const int64_t iNext = pStorm->GetNextStrikeTick();
    // The strike at tick 1000 plans the next one 100 to 299 ticks later, which gives the bounds
    // 1100 and 1299.
    EXPECT_GE(iNext, 1100);
    EXPECT_LE(iNext, 1299);
    ASSERT_NE(pStorm->GetLightning(), nullptr);
    // Runs the ticks from 1001 to the one before iNext. For iNext 1150 that is 149 ticks, 1001 to
    // 1149, none of which may strike.
    Ticks(1001, static_cast<uint32_t>(iNext - 1001));
    EXPECT_EQ(pStorm->GetStrikeCount(), 1u);
    Ticks(static_cast<uint32_t>(iNext), 1);
    EXPECT_EQ(pStorm->GetStrikeCount(), 2u);
    EXPECT_EQ(ScriptList("strikes").size(), 2u);
}

TEST_F(WeatherTest, FlashFadesAndTheLightGoesInTheFrameTheCountdownDropsBelowZero)
{
    Weather().Init();
    Weather().SetWeather(WeatherManager::STORMY);
    auto* pStorm = dynamic_cast<StormyWeather*>(Weather().GetCurrentWeather());
    Ticks(10, 1);
    ASSERT_NE(pStorm->GetLightning(), nullptr);
    // 0.35 s of 0.05 s frames: 7 frames bring the countdown to 0 (still lit at 0).
    for (int i = 0; i < 7; ++i)
        pStorm->UpdateFrame(0.05f);
    ASSERT_NE(pStorm->GetLightning(), nullptr);
    // The eighth frame takes the countdown below 0 and removes the light. No sun or moon is made
    // in this test, so the light count falls to 0.
    pStorm->UpdateFrame(0.05f);
    EXPECT_EQ(pStorm->GetLightning(), nullptr);
    EXPECT_EQ(Vision::Lighting.GetLightCount(), 0u);
}

TEST_F(WeatherTest, StrikesAreTheSameOnTwoRunsWhateverTheFramesDraw)
{
    std::vector<std::string> runs[2];
    for (int iRun = 0; iRun < 2; ++iRun)
    {
        Weather().Init();
        Weather().SetWeather(WeatherManager::STORMY);
        auto* pStorm = dynamic_cast<StormyWeather*>(Weather().GetCurrentWeather());
        for (uint32_t iTick = 500; iTick < 2000; ++iTick)
        {
            Ticks(iTick, 1);
            // The second run draws a different number of frames between ticks.
            for (int f = 0; f < (iRun == 0 ? 1 : 3); ++f)
                pStorm->UpdateFrame(0.01f);
            // Until the loop ends the list holds strike ticks alone, so its size is the number of
            // strikes seen so far. The script's values are appended after the loop for that
            // reason; adding them earlier would spoil the comparison.
            if (pStorm->GetStrikeCount() > runs[iRun].size())
                runs[iRun].push_back(std::to_string(iTick));
        }
        const std::vector<std::string> values = ScriptList("strikes");
        runs[iRun].insert(runs[iRun].end(), values.begin(), values.end());
        Weather().DeInit();
    }
    // Even with the longest gap of 299, strikes fall at 500, 799, 1098, 1397, 1696 and 1995, so a
    // run gives at least 12 entries.
    EXPECT_GE(runs[0].size(), 10u); // five strikes or more, each with its tick and value
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(WeatherTest, SaveRecordKeepsConditionAndSky)
{
    Weather().SetWeather(WeatherManager::SUNNY);
    Weather().SetSkyEnabled(true);
    VArchive out;
    Weather().OnSerialize(out);
    // Both saved values are changed before reading, so a read that did nothing would show up in
    // the two checks below.
    Weather().SetWeather(WeatherManager::CLEAR);
    Weather().SetSkyEnabled(false);
    VArchive in(out.GetBuffer());
    Weather().OnSerialize(in);
    EXPECT_EQ(Weather().GetWeather(), WeatherManager::SUNNY);
    EXPECT_TRUE(Weather().IsSkyEnabled());

    const int32_t CONDITIONS[] = {3, 4, -1};
    const bool FAILS[] = {false, true, true};
    for (int i = 0; i < 3; ++i)
    {
        VArchive rec;
        // A record built by hand in the order the weather reads it: a 32-bit zero, the condition,
        // then the sky flag. Conditions outside 0 to 3 must mark the archive as failed and leave
        // the current weather in place.
        rec << int32_t(0) << CONDITIONS[i] << false;
        VArchive bad(rec.GetBuffer());
        VisLogCapture capture;
        Weather().OnSerialize(bad);
        EXPECT_EQ(bad.IsFailed(), FAILS[i]) << CONDITIONS[i];
        EXPECT_EQ(Weather().GetWeather(), WeatherManager::SUNNY);
    }
}
} // namespace

#include "framework/GameFramework.h"
#include "nimbral/Camera.h"

namespace
{
TEST_F(WeatherTest, RainFollowsTheCameraAndASkySwitchMakesNewRainWithoutSky)
{
    VSmartPtr<Nimbral::Camera> spCamera = new Nimbral::Camera();
    spCamera->SetPosition(VisVector_cl(1000, 2000, 500));
    // Rain is made only when there is a main camera, so it is set before the weather changes.
    GameFramework::Instance().SetMainCamera(spCamera);
    Weather().SetSkyEnabled(true);
    Weather().Init();
    Weather().SetWeather(WeatherManager::RAINY);
    auto* pRain = dynamic_cast<RainyWeather*>(Weather().GetCurrentWeather());
    ASSERT_NE(pRain, nullptr);
    // Held by a smart pointer so that the first effect outlives its replacement. It can then still
    // be asked whether it finished, and its address cannot be reused by the new effect, which the
    // pointer comparison below relies on.
    VSmartPtr<VisParticleEffect_cl> spFirst = pRain->GetRain();
    ASSERT_TRUE(spFirst);
    EXPECT_EQ(spFirst->GetFile(), "particles/rain_light.vpfx");
    spCamera->SetPosition(VisVector_cl(3000, 4000, 500));
    pRain->UpdateFrame(0.1f);
    // The rain takes the camera's x and y and stays 300 above it: 500 + 300 = 800.
    EXPECT_EQ(spFirst->GetPosition(), VisVector_cl(3000, 4000, 800));

    // The end step still sees the sky on and destroys it; the new begin makes none.
    const size_t iSkies = m_spNode->GetCalls().size();
    Weather().SetSkyEnabled(false);
    EXPECT_TRUE(spFirst->IsFinished());
    ASSERT_NE(pRain->GetRain(), nullptr);
    EXPECT_NE(pRain->GetRain(), spFirst.GetPtr());
    std::vector<std::string> calls;
    for (size_t i = iSkies; i < m_spNode->GetCalls().size(); ++i)
        calls.push_back(m_spNode->GetCalls()[i].m_sName);
    EXPECT_EQ(calls, (std::vector<std::string>{"DestroySky"}));
    // The framework is shared with other tests, some of which expect no rain because there is no
    // main camera.
    GameFramework::Instance().SetMainCamera(nullptr);
}

TEST(SunTrackingShaderTest, TheSunDirectionFollowsTheDayTimeEveryFrame)
{
    VSmartPtr<VTimeOfDay> spTime = new VTimeOfDay(0.5f, 0.25f, 0.75f);
    Vision::Renderer.SetTimeOfDayHandler(spTime);
    SunTrackingShader withRegister;
    withRegister.PostCompileFunction(true);
    SunTrackingShader without;
    without.PostCompileFunction(false);
    // The passes take no call of their own here; they hear the frame callback and read the day
    // time from the renderer's handler.
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    const VisShaderRegisters::Register* pSun = withRegister.m_Registers.Find("vSunDir");
    ASSERT_NE(pSun, nullptr);
    // Noon: straight down.
    EXPECT_NEAR(pSun->m_Values[2], -1.0f, 1e-6f);
    EXPECT_EQ(pSun->m_Values[3], 0.0f);
    EXPECT_FALSE(without.m_Registers.Has("vSunDir"));
    Vision::Renderer.Reset();
}
// The engine makes both passes by class name for the effects of its shader libraries: the light
// pass joins the light manager's list with its multiplier at 1, the sun pass finds its register
// and follows the sun.
TEST(SunTrackingShaderTest, TheEngineMakesBothPassesByClassNameForAnEffect)
{
    // Passes are made from their class names, so the module that holds those classes has to be
    // registered before the first technique is created.
    ASSERT_TRUE(Vision::GetTypeManager().RegisterModule(&g_TorvaneModule));
    VisShaderManager_cl::EffectDefinition_s light;
    light.m_sPassClass = "DeferredLightShader";
    light.m_Samplers = {"DiffuseBuffer", "fSpecularMultiplier"};
    Vision::Shaders.DefineEffect("Light", light);
    VisShaderManager_cl::EffectDefinition_s sun;
    sun.m_sPassClass = "SunTrackingShader";
    sun.m_Samplers = {"BaseTexture", "vSunDir"};
    Vision::Shaders.DefineEffect("Sun", sun);
    VShaderEffectLib* library = Vision::Shaders.LoadShaderLibrary("shaders\\Lights.ShaderLib");
    {
        // The inner block limits the life of the techniques. They own the passes, and a pass
        // leaves the light manager's list when it is destroyed, which the check after the block
        // depends on.
        VSmartPtr<VCompiledTechnique> lightTechnique = Vision::Shaders.CreateTechnique(library, "Light", "");
        VSmartPtr<VCompiledTechnique> sunTechnique = Vision::Shaders.CreateTechnique(library, "Sun", "");
        ASSERT_TRUE(lightTechnique && sunTechnique);
        auto* pLight = dynamic_cast<DeferredLightShader*>(lightTechnique->GetShader(0));
        auto* pSun = dynamic_cast<SunTrackingShader*>(sunTechnique->GetShader(0));
        ASSERT_TRUE(pLight && pSun);
        // The exact type must be the game's class, not the engine base it derives from; IsOfType
        // then confirms that the base is still recognised.
        EXPECT_EQ(pLight->GetTypeId(), DeferredLightShader::GetClassTypeId());
        EXPECT_TRUE(pLight->IsOfType(VDeferredLightExtShader::GetClassTypeId()));
        EXPECT_TRUE(pSun->IsOfType(VCompiledShaderPass::GetClassTypeId()));
        const auto& passes = LightManager::sm_instance.GetLightShaders();
        EXPECT_NE(std::find(passes.begin(), passes.end(), pLight), passes.end());
        EXPECT_EQ(pLight->GetSamplerIndex(0), 0);
        EXPECT_EQ(pLight->m_Registers.Find("fSpecularMultiplier")->m_Values[0], 1.0f);
        VSmartPtr<VTimeOfDay> spTime = new VTimeOfDay(0.5f, 0.25f, 0.75f);
        Vision::Renderer.SetTimeOfDayHandler(spTime);
        Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
        ASSERT_TRUE(pSun->m_Registers.Has("vSunDir"));
        EXPECT_NEAR(pSun->m_Registers.Find("vSunDir")->m_Values[2], -1.0f, 1e-6f);
    }
    // Gone with their techniques.
    EXPECT_TRUE(LightManager::sm_instance.GetLightShaders().empty());
    Vision::Renderer.Reset();
    Vision::Shaders.Reset();
    // Comes last, after the techniques are gone and the shader manager is reset, so that nothing
    // made from the module's classes is still in use.
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
}
} // namespace
