// SettingsLib called from Lua on a started framework: each setting read back from the renderer
// node's post-processes, the engine terrain and the engine stand-ins; the machine facts.

#include "ScriptTestSupport.h"

#include "../terrain/TerrainWorld.h"
#include "TestSupport.h"
#include "framework/GameFramework.h"
#include "nimbral/EntityLODComponent.h"
#include "nimbral/FileManager.h"
#include "nimbral/Framework.h"
#include "nimbral/LocaleManager.h"
#include "os/SystemInfo.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <string>

using namespace TorvaneBase;

namespace
{
// Starts the whole framework on temporary directories, lets each test call SettingsLib from Lua
// through Run, then reads the result back in C++ from the engine objects. A setting thus counts as
// applied only when the object behind it has changed. Many of those objects are process-wide, so
// what a test changes there has to be put back before the next one.
class SettingsLibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before Init, and the language file before LoadLanguage, so that startup finds
        // its data directory already filled.
        m_Data.Write("scripts/game.lua", "function Init() return 1 end");
        m_Data.Write("locale/en.xml", "<strings></strings>");
        Nimbral::FileManager::Instance().SetDataDirectory(m_Data.Path().string());
        Nimbral::FileManager::Instance().SetUserDirectory((m_User.Path() / "user").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        // Lives until SetUp returns, so log messages from startup and from the prelude end up in
        // this capture.
        VisLogCapture quiet;
        ASSERT_TRUE(GameFramework::Instance().Init(m_Params));
        // Fetched only after Init has succeeded; Run uses L, so no chunk can run earlier. If Init
        // fails, the assertion leaves SetUp with L still null and the test body is skipped.
        L = VScriptResourceManager::Instance().GetMasterState();
        // The chunks below use eq and expect_error, which nothing else in this fixture defines.
        // Globals stay in the Lua state, so one run serves all later chunks of the test.
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
    }
    void TearDown() override
    {
        // These values sit in global objects that outlive the fixture. Without the reset, a
        // terrain, a scale of 1.5 or a gamma of 0.8 would carry over into later tests.
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        Nimbral::EntityLODComponent::m_fGlobalDistanceScaling = 1.0f;
        VisParticleGroupManager_cl::GlobalManager().SetGlobalFadeDistanceScaling(1.0f);
        Vision::Video.SetGamma(1.0f, 1.0f, 1.0f);
        TerrainManager::sm_singleton.SetDetailTexturesEnabled(true);
        GameFramework::Instance().DeInit();
    }
    // Compiles and runs a chunk and gives "" on success, otherwise the error text. Tests compare
    // with "" so that a failure prints the Lua message itself.
    std::string Run(const std::string& code)
    {
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        // An error value that is neither string nor number makes lua_tostring return null, from
        // which a std::string must not be built. The text is copied before the pop, as Lua may
        // free it afterwards.
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        lua_pop(L, 1);
        return error;
    }
    // Finds a component of the deferred system by its type. Callers use the result without a null
    // check, so the type must already be in the system.
    template <class T> static T* Effect()
    {
        return GameFramework::Instance().GetDeferredSystem()->GetPostProcess<T>();
    }
    // The last quality an ambient-occlusion call set: filter, samples, blur; empty for none.
    static std::vector<float> SSAOQuality()
    {
        const VisRecordedState::Call* pCall = Effect<VPostProcessSSAO>()->FindCall("SetQuality");
        return pCall ? pCall->m_Values : std::vector<float>();
    }

    // Members are destroyed after TearDown, so both directories still exist while the framework
    // shuts down.
    TestSupport::TempDir m_Data;
    TestSupport::TempDir m_User;
    Nimbral::FrameworkParams m_Params;
    // Borrowed from the script manager; the fixture never closes it.
    lua_State* L = nullptr;
};

TEST_F(SettingsLibTest, PostProcessesAreSwitchedAtOnce)
{
    // The test adds this component itself, because the last loop looks it up by type to check
    // SetDynamicLights.
    GameFramework::Instance().GetDeferredSystem()->AddComponent(new VDeferredShadingLights());
    struct Case
    {
        const char* m_szCall;
        bool m_bGlow;
        int m_iDownscale;
    };
    // The rows share one effect and run in order. The last sets 1 first, so that downscale 1 has
    // to change to 0 for -1, which leaves bloom on just as 2 does.
    const Case bloom[] = {
        {"SettingsLib.SetBloom(0)", false, 0},
        {"SettingsLib.SetBloom(1)", true, 1},
        {"SettingsLib.SetBloom(2)", true, 0},
        {"SettingsLib.SetBloom(1) SettingsLib.SetBloom(-1)", true, 0},
    };
    for (const Case& c : bloom)
    {
        ASSERT_EQ("", Run(c.m_szCall)) << c.m_szCall;
        EXPECT_EQ(Effect<VPostProcessGlow>()->IsActive(), c.m_bGlow) << c.m_szCall;
        EXPECT_EQ(Effect<VPostProcessGlow>()->GetDownscaleMode(), c.m_iDownscale) << c.m_szCall;
    }
    struct Level
    {
        int m_iLevel;
        bool m_bActive;
        std::vector<float> m_Quality;
    };
    // Quality is filter, samples, blur. Level 7 is on with {3, 1, 1}, not level 3's {2, 3, 3}, so
    // high levels are not clamped to 3. The two rows after it expect that same quality and
    // therefore depend on the order.
    const Level levels[] = {
        {1, true, {0, 1, 1}}, {2, true, {3, 2, 3}},  {3, true, {2, 3, 3}},
        {7, true, {3, 1, 1}}, {0, false, {3, 1, 1}}, {-4, false, {3, 1, 1}}, // off: the last quality stays
    };
    for (const Level& l : levels)
    {
        ASSERT_EQ("", Run("SettingsLib.SetSSAO(" + std::to_string(l.m_iLevel) + ")"));
        EXPECT_EQ(Effect<VPostProcessSSAO>()->IsActive(), l.m_bActive) << l.m_iLevel;
        EXPECT_EQ(SSAOQuality(), l.m_Quality) << l.m_iLevel;
    }
    // With both values tried, at least one pass must change each effect, whatever state it started
    // in.
    for (const bool bOn : {false, true})
    {
        const std::string sOn = bOn ? "true" : "false";
        ASSERT_EQ("",
                  Run("SettingsLib.SetRimLight(" + sOn + ") SettingsLib.SetDOF(" + sOn +
                      ") SettingsLib.SetToneMapping(" + sOn + ") SettingsLib.SetDynamicLights(" + sOn + ")"));
        EXPECT_EQ(Effect<VDeferredShadingRimLight>()->IsActive(), bOn);
        EXPECT_EQ(Effect<VPostProcessDepthOfField>()->IsActive(), bOn);
        EXPECT_EQ(Effect<VPostProcessToneMapping>()->IsActive(), bOn);
        EXPECT_EQ(Effect<VDeferredShadingLights>()->IsActive(), bOn);
    }
    // The number is the argument position in the error, and the script's first argument is
    // reported as 2. Types are not converted: 1 is no bool, and a missing argument is refused like
    // a wrong one.
    EXPECT_EQ("", Run(R"(
        expect_error(2, "Expected int", SettingsLib.SetBloom, true)
        expect_error(2, "Expected int", SettingsLib.SetSSAO)
        expect_error(2, "Expected bool", SettingsLib.SetRimLight, 1)
        expect_error(2, "Expected bool", SettingsLib.SetDOF)
        expect_error(2, "Expected bool", SettingsLib.SetToneMapping, "on")
        expect_error(2, "Expected bool", SettingsLib.SetDynamicLights, nil)
    )"));
}

TEST_F(SettingsLibTest, TerrainSettingsNeedATerrain)
{
    EXPECT_EQ("", Run(R"(
        eq(SettingsLib.SetTerrainDetail(0.7), false, "no terrain yet")
        eq(SettingsLib.SetTerrainShader(1), false, "no terrain yet")
    )"));
    // Heights play no part in these settings, so the ground is flat at 0.
    VTerrainManager::GlobalManager().SetTerrain(
        TerrainTest::MakeTerrain(6400.0f, [](int, int) { return 0.0f; }));
    VEditableTerrain* pTerrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    struct Case
    {
        int m_iShader;
        const char* m_szEffect;
    };
    // Shader 0 follows 2, so its effect must replace one already set. Both 0 and 3 end at the
    // normal-mapped lightmap technique.
    const Case cases[] = {{1, "DeferredTerrain"},
                          {2, "DeferredTerrain_Lightmap"},
                          {0, "DeferredTerrainNormal_Lightmap"},
                          {3, "DeferredTerrainNormal_Lightmap"}};
    for (const Case& c : cases)
    {
        ASSERT_EQ("", Run("eq(SettingsLib.SetTerrainShader(" + std::to_string(c.m_iShader) +
                          "), true, 'terrain')"));
        // Read again on every pass, since each call may put another effect in place.
        ASSERT_NE(pTerrain->m_spDefaultEffect, nullptr);
        const VCompiledShaderPass* pPass = pTerrain->m_spDefaultEffect->GetShader(0);
        ASSERT_NE(pPass, nullptr);
        EXPECT_STREQ(pPass->GetTechnique().AsChar(), c.m_szEffect) << c.m_iShader;
        // Compared as text, so the four decimals and the trailing "; " count too. It is the same
        // for every shader number.
        EXPECT_STREQ(pPass->GetParameterString().AsChar(), "MaterialParams=1.0000,30.0000,0.0000,0.0000; ");
    }
    EXPECT_EQ("", Run(R"(
        eq(SettingsLib.SetTerrainDetail(0.7), true, "a terrain")
        SettingsLib.SetTerrainDetailTextures(false)
        expect_error(2, "Expected float", SettingsLib.SetTerrainDetail, "x")
        expect_error(2, "Expected int", SettingsLib.SetTerrainShader)
        expect_error(2, "Expected bool", SettingsLib.SetTerrainDetailTextures, 0)
    )"));
    // Read after the whole chunk, so the refused calls must also have left 0.7 alone.
    EXPECT_FLOAT_EQ(pTerrain->m_fDetailLevel, 0.7f);
    EXPECT_FALSE(TerrainManager::sm_singleton.GetDetailTexturesEnabled());
}

TEST_F(SettingsLibTest, EngineScalesGammaAndMachineFacts)
{
    // Three different values, so a getter that read the wrong field would fail.
    Vision::Renderer.m_iPixelShaderVersion = 3;
    Vision::Renderer.m_iVertexShaderVersion = 2;
    Vision::Renderer.m_iAvailableTextureMemoryMB = 512;
    EXPECT_EQ("", Run(R"(
        SettingsLib.SetLODScaling(1.5)
        SettingsLib.SetGamma(0.8)
        SettingsLib.SetParticleDistanceScaling(0.25)
        eq(SettingsLib.GetPixelShaderVersion(), 3, "pixel shaders")
        eq(SettingsLib.GetVertexShaderVersion(), 2, "vertex shaders")
        eq(SettingsLib.GetAvailableTextureMemory(), 512, "texture memory")
        expect_error(2, "Expected float", SettingsLib.SetLODScaling)
        expect_error(2, "Expected float", SettingsLib.SetGamma, true)
        expect_error(2, "Expected float", SettingsLib.SetParticleDistanceScaling, "far")
    )"));
    // 1.5 and 0.25 are exact in binary and can be compared with EXPECT_EQ; 0.8 is not, so the
    // gamma check allows for rounding. One SetGamma number goes to every channel.
    EXPECT_EQ(Nimbral::EntityLODComponent::m_fGlobalDistanceScaling, 1.5f);
    for (const float fChannel : Vision::Video.m_fGamma)
        EXPECT_FLOAT_EQ(fChannel, 0.8f);
    EXPECT_EQ(VisParticleGroupManager_cl::GlobalManager().GetGlobalFadeDistanceScaling(), 0.25f);
    const uint64_t iMemory = OS::GetTotalPhysicalMemoryMB();
    EXPECT_GT(iMemory, 0u);
    // The expected values come from the machine, not from constants. With 16384 MB the chunk
    // contains 16384.000000, which Lua reads as the same number.
    EXPECT_EQ("", Run("eq(SettingsLib.GetAvailableRAM(), " + std::to_string(static_cast<float>(iMemory)) +
                      ", 'memory') eq(SettingsLib.GetNumCPUs(), " + std::to_string(OS::GetProcessorCount()) +
                      ", 'processors')"));
    // TearDown does not cover these fields. The test uses EXPECT throughout, so this point is
    // reached even after a failed check.
    Vision::Renderer.m_iPixelShaderVersion = 0;
    Vision::Renderer.m_iVertexShaderVersion = 0;
    Vision::Renderer.m_iAvailableTextureMemoryMB = 0;
}
} // namespace
