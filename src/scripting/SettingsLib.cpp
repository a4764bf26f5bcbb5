// SettingsLib: the options menu's graphics settings, applied at once to the terrain, the
// renderer node's post-processes and the engine, and the machine facts the menu shows.

#include "framework/GameFramework.h"
#include "nimbral/EntityLODComponent.h"
#include "os/SystemInfo.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisLighting.h"
#include "vision/VisRenderer.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <cstdio>

namespace TorvaneBase
{
namespace
{
// The library is named once here, and the effect picked in SettingsSetTerrainShader must be one
// that it contains.
constexpr const char* TERRAIN_LIBRARY = "TerrainPlugin/Terrain.ShaderLib";

// Settings reach only the terrain at index 0. Callers test the result for null and report its
// absence to the script as false.
VEditableTerrain* EngineTerrain()
{
    return VTerrainManager::GlobalManager().GetResourceByIndex(0);
}

// Looks the effect up by its type on the deferred renderer node at each call, so no pointer is
// kept that could outlive a change of node. Null when there is no node; each caller tests for it
// and then leaves the setting unapplied.
template <class T> T* PostProcess()
{
    const VDeferredRenderingSystem* pNode = GameFramework::Instance().GetDeferredSystem();
    return pNode ? pNode->GetPostProcess<T>() : nullptr;
}

// The argument is read before the terrain is looked up, so it is checked even when there is no
// terrain to change. The script gets true when the value was stored.
int SettingsSetTerrainDetail(lua_State* L)
{
    const float fDetail = Script::CheckFloat(L, 1);
    VEditableTerrain* pTerrain = EngineTerrain();
    if (pTerrain)
        pTerrain->m_fDetailLevel = fDetail;
    lua_pushboolean(L, pTerrain != nullptr);
    return 1;
}

// SettingsLib.SetTerrainShader(TerrainShader): DIFFUSE 1, DIFFUSE_TINT 2, anything else the
// normal-mapped effect.
int SettingsSetTerrainShader(lua_State* L)
{
    const int iShader = Script::CheckInt(L, 1);
    VEditableTerrain* pTerrain = EngineTerrain();
    if (pTerrain)
    {
        // Only 1 and 2 are matched, so 0, 3 and numbers outside the enumeration all take the last
        // name and no value is rejected.
        const char* szEffect = iShader == 1   ? "DeferredTerrain"
                               : iShader == 2 ? "DeferredTerrain_Lightmap"
                                              : "DeferredTerrainNormal_Lightmap";
        // The text comes to 45 characters with these four numbers, well within the buffer, and
        // snprintf would cut a longer one short instead of running past the end.
        char szParameters[128];
        std::snprintf(szParameters, sizeof(szParameters), "MaterialParams=%.4f,%.4f,%.4f,%.4f; ", 1.0, 30.0,
                      0.0, 0.0);
        pTerrain->m_spDefaultEffect = Vision::Shaders.CreateTechnique(
            Vision::Shaders.LoadShaderLibrary(TERRAIN_LIBRARY), szEffect, szParameters);
    }
    // True says that a terrain was there to receive the effect; the outcome of loading the library
    // or creating the technique is not part of the answer.
    lua_pushboolean(L, pTerrain != nullptr);
    return 1;
}

int SettingsSetTerrainDetailTextures(lua_State* L)
{
    TerrainManager::sm_singleton.SetDetailTexturesEnabled(Script::CheckBool(L, 1));
    return 0;
}

// SettingsLib.SetBloom(level): off at 0; on at any other level, downscaled by mode 1 at level 1.
int SettingsSetBloom(lua_State* L)
{
    const int iLevel = Script::CheckInt(L, 1);
    if (VPostProcessGlow* pGlow = PostProcess<VPostProcessGlow>())
    {
        if (iLevel == 0)
            pGlow->SetActive(false);
        else
        {
            // The mode is set before the effect is switched on, so it does not become active with
            // the mode of an earlier level. Level 1 gives mode 1, level 2 gives mode 0.
            pGlow->SetDownscaleMode(iLevel == 1 ? 1 : 0);
            pGlow->SetActive(true);
        }
    }
    return 0;
}

// One body for the plain on/off settings: the effect type is fixed by the row in
// SettingsLib_Entries, so each row gets a function of its own. Another switchable effect needs
// only a row there.
template <class T> int SettingsSwitch(lua_State* L)
{
    const bool bOn = Script::CheckBool(L, 1);
    if (T* pEffect = PostProcess<T>())
        pEffect->SetActive(bOn);
    return 0;
}

// SettingsLib.SetSSAO(level): off at 0 and below; above, the level's filter, samples and blur.
int SettingsSetSSAO(lua_State* L)
{
    const int iLevel = Script::CheckInt(L, 1);
    VPostProcessSSAO* pSSAO = PostProcess<VPostProcessSSAO>();
    if (!pSSAO)
        return 0;
    pSSAO->SetActive(iLevel > 0);
    // Besides skipping the quality of a disabled effect, this return keeps the index below from
    // going negative: past it, the level is at least 1.
    if (iLevel <= 0)
        return 0;
    struct Quality_s
    {
        int m_iFilter, m_iSamples, m_iBlur;
    };
    // Indexed by level minus 1, in the order filter, samples, blur: level 2 reads the second row
    // and sets 3, 2, 3. Levels from 4 up use OTHER. A row added here needs the bound of 3 below
    // raised with it.
    static constexpr Quality_s LEVELS[] = {{0, 1, 1}, {3, 2, 3}, {2, 3, 3}};
    static constexpr Quality_s OTHER = {3, 1, 1};
    const Quality_s& quality = iLevel <= 3 ? LEVELS[iLevel - 1] : OTHER;
    pSSAO->SetQuality(quality.m_iFilter, quality.m_iSamples, quality.m_iBlur);
    return 0;
}

// The factor is a static member, shared by all the LOD components, and is stored as given, with no
// range applied here.
int SettingsSetLODScaling(lua_State* L)
{
    Nimbral::EntityLODComponent::m_fGlobalDistanceScaling = Script::CheckFloat(L, 1);
    return 0;
}

// One value goes to all three colour channels, so the setting brightens or darkens without tinting
// the picture.
int SettingsSetGamma(lua_State* L)
{
    const float fGamma = Script::CheckFloat(L, 1);
    Vision::Video.SetGamma(fGamma, fGamma, fGamma);
    return 0;
}

int SettingsSetParticleDistanceScaling(lua_State* L)
{
    VisParticleGroupManager_cl::GlobalManager().SetGlobalFadeDistanceScaling(Script::CheckFloat(L, 1));
    return 0;
}

// The figure is the machine's total physical memory in megabytes, not what is free at the moment,
// so it does not show how much other programs are using.
int SettingsGetAvailableRAM(lua_State* L)
{
    Script::PushInt(L, static_cast<int64_t>(OS::GetTotalPhysicalMemoryMB()));
    return 1;
}

int SettingsGetPixelShaderVersion(lua_State* L)
{
    Script::PushInt(L, Vision::Renderer.m_iPixelShaderVersion);
    return 1;
}

int SettingsGetVertexShaderVersion(lua_State* L)
{
    Script::PushInt(L, Vision::Renderer.m_iVertexShaderVersion);
    return 1;
}

int SettingsGetNumCPUs(lua_State* L)
{
    Script::PushInt(L, OS::GetProcessorCount());
    return 1;
}

// Hands on the number of megabytes held in the renderer's field; nothing is measured by the call.
int SettingsGetAvailableTextureMemory(lua_State* L)
{
    Script::PushInt(L, Vision::Renderer.m_iAvailableTextureMemoryMB);
    return 1;
}
} // namespace

// The null pair ends the list and must stay last, as a row placed after it would not be
// registered.
const luaL_Reg SettingsLib_Entries[] = {
    {"SetTerrainDetail", &SettingsSetTerrainDetail},
    {"SetTerrainShader", &SettingsSetTerrainShader},
    {"SetTerrainDetailTextures", &SettingsSetTerrainDetailTextures},
    {"SetBloom", &SettingsSetBloom},
    {"SetRimLight", &SettingsSwitch<VDeferredShadingRimLight>},
    {"SetSSAO", &SettingsSetSSAO},
    {"SetDOF", &SettingsSwitch<VPostProcessDepthOfField>},
    {"SetToneMapping", &SettingsSwitch<VPostProcessToneMapping>},
    {"SetLODScaling", &SettingsSetLODScaling},
    {"SetDynamicLights", &SettingsSwitch<VDeferredShadingLights>},
    {"SetGamma", &SettingsSetGamma},
    {"SetParticleDistanceScaling", &SettingsSetParticleDistanceScaling},
    {"GetAvailableRAM", &SettingsGetAvailableRAM},
    {"GetPixelShaderVersion", &SettingsGetPixelShaderVersion},
    {"GetVertexShaderVersion", &SettingsGetVertexShaderVersion},
    {"GetNumCPUs", &SettingsGetNumCPUs},
    {"GetAvailableTextureMemory", &SettingsGetAvailableTextureMemory},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
