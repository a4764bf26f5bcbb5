/*
 * Keeps the scene's light in step with the time of day and prepares the shader passes and material
 * strings that use it. The LightManager singleton owns a sun and a moon light; at each frame start
 * it shows one of them and recomputes the ambient colour from the renderer's time-of-day object.
 * Deferred light passes enter themselves in the manager's list when made, which is how one call
 * reaches their specular registers. JoinCallbacks must have run for the frame work to happen, and
 * without both lights it does nothing. ShaderProvider stands apart and only turns surface settings
 * into a technique name and a parameter string.
 */
#include "environment/LightManager.h"

#include "entities/MathUtils.h"
#include "environment/WeatherManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisError.h"
#include "vision/VisRenderer.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TorvaneBase
{
LightManager LightManager::sm_instance;
// The engine makes both passes by class name for the effects of its shader libraries.
V_IMPLEMENT_DYNCREATE(DeferredLightShader, VDeferredLightExtShader, &g_TorvaneModule)
V_IMPLEMENT_DYNCREATE(SunTrackingShader, VCompiledShaderPass, &g_TorvaneModule)

namespace
{
// The base ambient colour, a pale sky blue: alpha 255, red 167, green 218, blue 254.
constexpr uint8_t AMBIENT_BASE[4] = {255, 167, 218, 254};
// Day time is a fraction of a day, so multiplying by PI makes one day half a sine wave: 0 at
// midnight, the peak at 0.5.
constexpr float PI = 3.14159265f;

// The names an effect declares for its pass: the engine's stand-in lists the samplers and the
// registers of an effect together, in the effect's order.
std::vector<std::string> DeclaredNames(const VCompiledShaderPass& pass)
{
    std::vector<std::string> names;
    for (int i = 0; i < pass.GetSamplerCount(); ++i)
        names.push_back(pass.GetSampler(i)->m_sName);
    return names;
}

// Does nothing for a missing light or for one without a shadow component, which is the case when
// the depth texture probe in CreateTimeOfDayLight failed.
void ApplyShadowQuality(VisLightSource_cl* pLight, const LightManager::ShadowQuality_s& quality)
{
    if (!pLight)
        return;
    auto* pShadow = pLight->GetComponentOfType<VShadowMapComponentSpotDirectional>();
    if (!pShadow)
        return;
    pShadow->m_iCascades = quality.m_iCascades;
    pShadow->m_CascadeRanges[0] = quality.m_Ranges[0];
    pShadow->m_CascadeRanges[1] = quality.m_Ranges[1];
    pShadow->m_iMapSize = quality.m_iMapSize;
    pShadow->m_iMappingMode = quality.m_iMappingMode;
}

// Text beyond 511 characters is cut off, still terminated. The arguments go through C varargs, so
// their types must match the format: %g needs a double, hence the casts at the callers.
std::string Format(const char* szFormat, auto... args)
{
    char szBuffer[512];
    std::snprintf(szBuffer, sizeof(szBuffer), szFormat, args...);
    return szBuffer;
}
} // namespace

// Levels 1 and 2 differ only in the mapping mode, and level 3 also doubles the map size. Level 0
// has a single cascade, so its second range is 0.
LightManager::ShadowQuality_s LightManager::GetShadowQuality(int iLevel)
{
    switch (iLevel)
    {
    case 0:
        return {1, {20000.0f, 0.0f}, 2048, 0};
    case 1:
        return {2, {8000.0f, 20000.0f}, 2048, 1};
    case 2:
        return {2, {8000.0f, 20000.0f}, 2048, 2};
    case 3:
        return {2, {8000.0f, 20000.0f}, 4096, 6};
    default:
        return {2, {8000.0f, 20000.0f}, 2048, 0};
    }
}

// Scales all four channels, alpha included, by sine * 0.6 + 0.1 and drops the fraction. At noon
// the factor is 0.7, giving alpha 178, red 116, green 152 and blue 177, packed as 0xB27498B1; at
// midnight it is 0.1, giving 0x19101519.
uint32_t LightManager::ComputeAmbientColour(float fDayTime)
{
    float k = FastSin(fDayTime * PI) * 0.6f + 0.1f;
    k = std::min(k, 1.0f);
    // Written as a negated test so that NaN also ends up as 0; converting NaN or a negative value
    // to unsigned would be undefined.
    if (!(k > 0.0f))
        k = 0.0f;
    uint32_t iColour = 0;
    for (int i = 0; i < 4; ++i)
    {
        const uint32_t iChannel = std::min<uint32_t>(255u, static_cast<uint32_t>(AMBIENT_BASE[i] * k));
        iColour |= iChannel << (24 - 8 * i);
    }
    return iColour;
}

const char* LightManager::GetTimeOfDayFile(int iCondition)
{
    switch (iCondition)
    {
    case WeatherManager::STORMY:
        return "effects/storm.VTimeOfDay";
    case WeatherManager::RAINY:
        return "effects/rain.VTimeOfDay";
    case WeatherManager::SUNNY:
        return "effects/sunny.VTimeOfDay";
    default:
        return "effects/clear.VTimeOfDay";
    }
}

// New lights start at shadow level 1 whatever was set before, so another level has to be applied
// after this call.
void LightManager::CreateLights()
{
    m_spSun = CreateTimeOfDayLight(LIGHT_SUN);
    m_spMoon = CreateTimeOfDayLight(LIGHT_MOON);
    const ShadowQuality_s quality = GetShadowQuality(1);
    ApplyShadowQuality(m_spSun, quality);
    ApplyShadowQuality(m_spMoon, quality);
}

VSmartPtr<VisLightSource_cl> LightManager::CreateTimeOfDayLight(int iKind)
{
    VSmartPtr<VisLightSource_cl> spLight = new VisLightSource_cl(3, 100.0f);
    spLight->m_bCastShadows[0] = spLight->m_bCastShadows[1] = true;
    spLight->m_bCorona = false;
    // Without a usable depth texture the light is still made, just with no shadow component.
    if (Vision::Device.ProbeDepthStencilTexture(1024, 512))
    {
        auto* pShadow = new VShadowMapComponentSpotDirectional();
        pShadow->m_bEnabled = true;
        pShadow->m_iFilterBitmask = 0xFFFFFFFFu;
        pShadow->m_iGeometryTypes = 5;
        pShadow->m_bSurfaceShadowShaders = true;
        spLight->AddComponent(pShadow);
    }
    auto* pTimeOfDay = new VTimeOfDayComponent();
    pTimeOfDay->m_iAttachmentKind = iKind;
    spLight->AddComponent(pTimeOfDay);
    return spLight;
}

// Takes the lights out of the scene before dropping the references. Once they are null,
// OnFrameStart returns early and leaves the ambient colour alone. Calling it again is harmless, as
// null lights are skipped.
void LightManager::ReleaseLights()
{
    if (m_spSun)
        m_spSun->RemoveFromScene();
    if (m_spMoon)
        m_spMoon->RemoveFromScene();
    m_spSun = nullptr;
    m_spMoon = nullptr;
    float* pAmbient = Vision::Lighting.m_GlobalAmbient;
    pAmbient[0] = pAmbient[1] = pAmbient[2] = 0.0f;
    pAmbient[3] = 1.0f;
}

void LightManager::SetShadowQuality(int iLevel)
{
    const ShadowQuality_s quality = GetShadowQuality(iLevel);
    ApplyShadowQuality(m_spSun, quality);
    ApplyShadowQuality(m_spMoon, quality);
}

// Fills the register with (a, b, a, a) on the passes that exist now; one compiled later starts at
// 1 until the next call.
void LightManager::SetSpecularMultiplier(float a, float b)
{
    for (DeferredLightShader* pShader : m_LightShaders)
        pShader->m_Registers.Set("fSpecularMultiplier", a, b, a, a);
}

void LightManager::LoadTimeOfDayForWeather()
{
    VSmartPtr<VTimeOfDay> spNew =
        Vision::ReadTimeOfDayFile(GetTimeOfDayFile(WeatherManager::ms_instance.GetWeather()));
    if (!spNew)
        return;
    const VTimeOfDay* pOld = Vision::Renderer.GetTimeOfDayHandler();
    // The time is copied out before the handler is replaced, since the old object may not survive
    // that. With no old object the day starts at midnight.
    const float fTime = pOld ? pOld->GetDayTime() : 0.0f;
    Vision::Renderer.SetTimeOfDayHandler(spNew);
    spNew->SetDayTime(fTime);
}

bool LightManager::IsDayTime() const
{
    const VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    if (!pTimeOfDay)
        return true;
    const float t = pTimeOfDay->GetDayTime();
    return pTimeOfDay->GetDayWindowStart() <= t && t < pTimeOfDay->GetDayWindowEnd();
}

void LightManager::JoinCallbacks()
{
    Vision::Callbacks.OnFrameStart.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
}

// Must undo both registrations of JoinCallbacks, so the two lists have to stay the same.
void LightManager::LeaveCallbacks()
{
    Vision::Callbacks.OnFrameStart.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
}

void LightManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    // One handler serves both callbacks, told apart by the sender's address.
    if (pData->m_pSender == &Vision::Callbacks.OnFrameStart)
        OnFrameStart();
    // The game is gone (the lobby and its peers with it): no day light lingers over what
    // is shown next.
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
        Vision::Lighting.m_iAmbientColour = AMBIENT_AFTER_GAME;
}

void LightManager::OnFrameStart()
{
    const VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    if (!pTimeOfDay || !m_spSun || !m_spMoon)
        return;
    const bool bDay = IsDayTime();
    // The masks are opposites, so exactly one of the two lights is visible in a frame.
    m_spSun->m_iVisibleBitmask = bDay ? 0xFFFFFFFFu : 0u;
    m_spMoon->m_iVisibleBitmask = bDay ? 0u : 0xFFFFFFFFu;
    Vision::Lighting.m_iAmbientColour = ComputeAmbientColour(pTimeOfDay->GetDayTime());
}

DeferredLightShader::DeferredLightShader()
{
    LightManager::sm_instance.m_LightShaders.push_back(this);
}

// The list holds plain pointers, so a pass has to leave it here, or SetSpecularMultiplier would
// write to a destroyed object.
DeferredLightShader::~DeferredLightShader()
{
    auto& shaders = LightManager::sm_instance.m_LightShaders;
    const auto it = std::find(shaders.begin(), shaders.end(), this);
    if (it != shaders.end())
        shaders.erase(it);
}

// An index is the name's position in the declared list: for DiffuseBuffer, LightDir, ShadowTex the
// sampler indices become 0, -1, -1, 2. Registers are declared only when the technique names them.
void DeferredLightShader::PostCompileFunction(const std::vector<std::string>& declared)
{
    const auto find = [&declared](const char* szName)
    {
        const auto it = std::find(declared.begin(), declared.end(), szName);
        return it == declared.end() ? -1 : static_cast<int>(it - declared.begin());
    };
    for (int i = 0; i < SAMPLER_COUNT; ++i)
        m_SamplerIndices[i] = find(SAMPLERS[i]);
    for (const char* szRegister : REGISTERS)
        if (find(szRegister) >= 0)
            m_Registers.Declare(szRegister);
    // Set ahead of the early return, so a pass without the multiplier still gets its per-render
    // step.
    m_bPrepareFrame = true;
    if (find("fSpecularMultiplier") < 0)
        return;
    m_Registers.Declare("fSpecularMultiplier");
    m_Registers.Set("fSpecularMultiplier", 1.0f, 1.0f, 1.0f, 1.0f);
}

void DeferredLightShader::PostCompileFunction(bool bHasSpecularRegister)
{
    PostCompileFunction(bHasSpecularRegister ? std::vector<std::string>{"fSpecularMultiplier"}
                                             : std::vector<std::string>{});
}

void DeferredLightShader::PostCompileFunction()
{
    PostCompileFunction(DeclaredNames(*this));
}

int DeferredLightShader::PrepareFrame(VDeferredRenderingSystem* pNode, uint64_t iRenderTick)
{
    // The tick alone is not enough: m_iLastRenderTick starts at 0, so without m_bPrepared a first
    // render at tick 0 would be skipped.
    if (!m_bPrepareFrame || !pNode || (m_bPrepared && iRenderTick == m_iLastRenderTick))
        return 0;
    m_bPrepared = true;
    m_iLastRenderTick = iRenderTick;
    int iWidth = 0;
    int iHeight = 0;
    pNode->GetGBufferSize(1, iWidth, iHeight);
    // A buffer of no size (no video mode) has no inverse: the register keeps its last value.
    if (iWidth > 0 && iHeight > 0)
        m_Registers.Set("InvTexSizeMask", 1.0f / static_cast<float>(iWidth),
                        1.0f / static_cast<float>(iHeight), 0.0f, 0.0f);
    ++m_iFrustumCornerUpdates;
    return 0;
}

MaterialEffect_s ShaderProvider::CreateMaterialEffect(const MaterialSurface_s& surface, int iFlags)
{
    MaterialEffect_s effect;
    // Only transparency 0 and 4 get a technique here; other values return flagged translucent with
    // both strings empty.
    if (surface.m_iTransparency != 0 && surface.m_iTransparency != 4)
    {
        effect.m_bTranslucent = true;
        return effect;
    }
    // Unlit surfaces get a fixed ambient of 1.3 and ignore the material values, the depth biases
    // and iFlags.
    if (surface.m_iLightingMode == 0)
    {
        effect.m_sTechnique =
            (surface.m_iFlagByte & 0x10) ? "InitialPass_FullbrightVC" : "InitialPass_Fullbright";
        effect.m_sParameters = Format("MaterialAmbient=%g,%g,%g,1.0;fAlphaTestThreshold=%g,0.0,0.0,0.0;", 1.3,
                                      1.3, 1.3, static_cast<double>(surface.m_fAlphaTestThreshold));
    }
    else
    {
        // A specular map counts only together with a normal map; on its own the surface gets plain
        // InitialPass_Diff.
        if (surface.m_bNormalMap)
            effect.m_sTechnique =
                surface.m_bSpecularMap ? "InitialPass_Diff_Nrm_Spec" : "InitialPass_Diff_Nrm";
        else
            effect.m_sTechnique = "InitialPass_Diff";
        // An exact 0 in the second material value is replaced by 0.0001, so the shader is not
        // handed a zero there.
        const float fSecond = surface.m_Material[1] == 0.0f ? 0.0001f : surface.m_Material[1];
        // Red, green and blue are unpacked to 0..1 and the top byte is ignored: 0x00FF8000 becomes
        // 1, 0.501961, 0.
        const uint32_t c = surface.m_iAmbient;
        effect.m_sParameters = Format(
            "MaterialParams=%g,%g,%g,%g;MaterialAmbient=%g,%g,%g,1.0;fAlphaTestThreshold=%g,0.0,0.0,0.0;"
            "gMaterialIndex=%i;",
            static_cast<double>(surface.m_Material[0]), static_cast<double>(fSecond),
            static_cast<double>(surface.m_Material[2]), static_cast<double>(surface.m_Material[3]),
            static_cast<double>(((c >> 16) & 0xFF) / 255.0f), static_cast<double>(((c >> 8) & 0xFF) / 255.0f),
            static_cast<double>((c & 0xFF) / 255.0f), static_cast<double>(surface.m_fAlphaTestThreshold),
            (iFlags & 1) ? 0 : 255);
        // Each bias is written only when it is not 0, so the string otherwise leaves that
        // parameter unmentioned.
        if (surface.m_fDepthBias != 0.0f)
            effect.m_sParameters += Format("DepthBias=%g;", static_cast<double>(surface.m_fDepthBias));
        if (surface.m_fDepthBiasClamp != 0.0f)
            effect.m_sParameters +=
                Format("DepthBiasClamp=%g;", static_cast<double>(surface.m_fDepthBiasClamp));
        if (surface.m_fSlopeScaledDepthBias != 0.0f)
            effect.m_sParameters +=
                Format("SlopeScaledDepthBias=%g;", static_cast<double>(surface.m_fSlopeScaledDepthBias));
    }
    // Appended last because it extends whichever technique was chosen, lit or unlit, as in
    // InitialPass_Diff_Nrm_LightmapExternal.
    if (surface.m_bExternalLightmap)
        effect.m_sTechnique += "_LightmapExternal";
    return effect;
}

SunTrackingShader::SunTrackingShader()
{
    Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
}

// Pairs with the constructor; otherwise the callback would keep a pointer to a destroyed pass.
SunTrackingShader::~SunTrackingShader()
{
    Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
}

void SunTrackingShader::PostCompileFunction(bool bHasSunRegister)
{
    if (bHasSunRegister)
        m_Registers.Declare("vSunDir");
}

void SunTrackingShader::PostCompileFunction()
{
    const std::vector<std::string> declared = DeclaredNames(*this);
    PostCompileFunction(std::find(declared.begin(), declared.end(), "vSunDir") != declared.end());
}

// The pass registers for a single callback, so the sender needs no check. Without a time-of-day
// object the register keeps its last value.
void SunTrackingShader::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    (void)pData;
    const VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    if (!pTimeOfDay)
        return;
    float x = 0, y = 0, z = 0;
    pTimeOfDay->GetSunDirection(x, y, z);
    m_Registers.Set("vSunDir", x, y, z, 0.0f);
}
} // namespace TorvaneBase
