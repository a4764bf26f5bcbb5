#pragma once
// Scene lighting: a sun and a moon light that follow the renderer's time-of-day object, their
// shadow maps at the quality scripts choose, the ambient colour that follows the day time, the
// time-of-day lighting file of the current weather (its day time carried over), and the
// specular multiplier that wet weather raises on every deferred light pass. Made after a world
// loads and released before it unloads; presentation only, nothing here is game state.

#include "vision/VDeferredLightExtShader.h"
#include "vision/VisCallback.h"
#include "vision/VisLighting.h"

#include <cstdint>
#include <string>
#include <vector>

class VDeferredRenderingSystem;

namespace TorvaneBase
{
class DeferredLightShader;

class LightManager : public IVisCallbackHandler_cl
{
public:
    static LightManager sm_instance;

    enum LightKind_e
    {
        LIGHT_SUN = 0,
        LIGHT_MOON = 1
    };

    // One row of the shadow-quality table.
    struct ShadowQuality_s
    {
        int m_iCascades;
        float m_Ranges[2];
        int m_iMapSize;
        int m_iMappingMode;
    };
    // Levels 0 (low) to 3 (ultra); any other level gets the fallback row.
    static ShadowQuality_s GetShadowQuality(int iLevel);
    // The packed ambient colour (0xAARRGGBB) at a day time: 10% of the base at midnight, 70%
    // at noon.
    static uint32_t ComputeAmbientColour(float fDayTime);
    // The time-of-day file of a weather condition ("effects/clear.VTimeOfDay", ...); the clear
    // file for a condition outside 0..3.
    static const char* GetTimeOfDayFile(int iCondition);

    void CreateLights();
    // A light at the origin following the sun (0) or the moon (1); with a shadow map when the
    // device can make the depth texture.
    VSmartPtr<VisLightSource_cl> CreateTimeOfDayLight(int iKind);
    void ReleaseLights();
    void SetShadowQuality(int iLevel);
    void SetSpecularMultiplier(float a, float b);
    // Installs the current weather's time-of-day object, keeping the day time. A file that
    // cannot be read leaves the current object in place.
    void LoadTimeOfDayForWeather();
    // Day when the time-of-day object's day window holds its day time.
    bool IsDayTime() const;

    // The packed ambient colour once a game has been unloaded: opaque black.
    static constexpr uint32_t AMBIENT_AFTER_GAME = 0xFF000000u;

    // Per world: the frame-start callback and the game's unloading.
    void JoinCallbacks();
    void LeaveCallbacks();

    VisLightSource_cl* GetSun() const { return m_spSun; }
    VisLightSource_cl* GetMoon() const { return m_spMoon; }
    const std::vector<DeferredLightShader*>& GetLightShaders() const { return m_LightShaders; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // The frame-start work: which light shows and the ambient colour.
    void OnFrameStart();

private:
    friend class DeferredLightShader;
    VSmartPtr<VisLightSource_cl> m_spSun;
    VSmartPtr<VisLightSource_cl> m_spMoon;
    // Observed, not owned: each pass adds itself when made and leaves when destroyed.
    std::vector<DeferredLightShader*> m_LightShaders;
};

// A deferred light pass made by the engine for the game's shader libraries; it carries the
// specular multiplier that wet weather raises.
class DeferredLightShader : public VDeferredLightExtShader
{
    V_DECLARE_DYNCREATE(DeferredLightShader)

public:
    // The G-buffer and shadow samplers and the registers the pass looks up once compiled.
    static constexpr int SAMPLER_COUNT = 4;
    static constexpr const char* SAMPLERS[SAMPLER_COUNT] = {"DiffuseBuffer", "NormalBuffer",
                                                            "DepthSpecBuffer", "ShadowTex"};
    static constexpr int REGISTER_COUNT = 7;
    static constexpr const char* REGISTERS[REGISTER_COUNT] = {
        "UpperLeftCorner",  "RightDir",       "DownDir", "TransformType",
        "ShadowParameters", "InvTexSizeMask", "LightDir"};

    DeferredLightShader();
    ~DeferredLightShader() override;
    // After compiling, with the names the technique declares (samplers and registers, in its
    // order): finds the samplers and registers above, installs PrepareFrame as the per-render
    // step, and starts the multiplier register, when the technique has one, at 1.
    void PostCompileFunction(const std::vector<std::string>& declared);
    // The same for a technique that declares only the multiplier register, or nothing.
    void PostCompileFunction(bool bHasSpecularRegister);
    // The same for a pass the engine made for an effect, with the names the effect declares.
    void PostCompileFunction() override;
    // The per-render step (always 0): once per global render tick, the inverse size of the
    // node's G-buffer 1 and the frustum corners. Nothing before PostCompileFunction, without
    // a node, or for a G-buffer of no size.
    int PrepareFrame(VDeferredRenderingSystem* pNode, uint64_t iRenderTick);

    // A sampler's index in the technique's declarations, -1 when it has none.
    int GetSamplerIndex(int iSampler) const { return m_SamplerIndices[iSampler]; }
    bool HasPrepareFrame() const { return m_bPrepareFrame; }
    uint32_t GetFrustumCornerUpdates() const { return m_iFrustumCornerUpdates; }
    VisShaderRegisters m_Registers;

private:
    int m_SamplerIndices[SAMPLER_COUNT] = {-1, -1, -1, -1};
    bool m_bPrepareFrame = false;
    bool m_bPrepared = false;
    uint64_t m_iLastRenderTick = 0;
    uint32_t m_iFrustumCornerUpdates = 0;
};

// The material effect a surface gets from the shader provider.
struct MaterialSurface_s
{
    int m_iTransparency = 0;
    int m_iLightingMode = 1;
    uint8_t m_iFlagByte = 0;
    bool m_bNormalMap = false;
    bool m_bSpecularMap = false;
    float m_Material[4] = {0, 0, 0, 0};
    uint32_t m_iAmbient = 0;
    float m_fAlphaTestThreshold = 0.0f;
    float m_fDepthBias = 0.0f;
    float m_fDepthBiasClamp = 0.0f;
    float m_fSlopeScaledDepthBias = 0.0f;
    // The model has an external lightmap texture.
    bool m_bExternalLightmap = false;
};

struct MaterialEffect_s
{
    bool m_bTranslucent = false;
    std::string m_sTechnique;
    std::string m_sParameters;
};

// Chooses the deferred-shading technique and its parameter string of a surface.
class ShaderProvider
{
public:
    static MaterialEffect_s CreateMaterialEffect(const MaterialSurface_s& surface, int iFlags);
};

// A pass that receives the sun direction every frame.
class SunTrackingShader : public VCompiledShaderPass, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(SunTrackingShader)

public:
    SunTrackingShader();
    ~SunTrackingShader() override;
    void PostCompileFunction(bool bHasSunRegister);
    // Looks the sun register up among the names the effect declares.
    void PostCompileFunction() override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    VisShaderRegisters m_Registers;
};
} // namespace TorvaneBase
