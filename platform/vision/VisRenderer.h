#pragma once
// The renderer as the game sets it up: a deferred rendering node with its post-processing
// effects, the time-of-day object and the main context's settings. Nothing is drawn: every
// object keeps the calls it was given, by name and values, so tests can read them back.

#include "vision/VColor.h"
#include "vision/VRecordList.h"
#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"
#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// What a renderer object was told: each call's name and its numeric arguments, in order, the
// newest MAX_CALLS at most (the renderer hears several calls every frame).
class VisRecordedState
{
public:
    static constexpr size_t MAX_CALLS = 1024;
    struct Call
    {
        std::string m_sName;
        std::vector<float> m_Values;
        std::string m_sText;
    };
    void Record(const char* szName, std::vector<float> values, const char* szText = "")
    {
        VAppendRecord(m_Calls, Call{szName, std::move(values), szText ? szText : ""}, MAX_CALLS);
    }
    const std::vector<Call>& GetCalls() const { return m_Calls; }
    // The last call of that name, or null.
    const Call* FindCall(const char* szName) const;

private:
    std::vector<Call> m_Calls;
};

class VPostProcessingBaseComponent : public IVObjectComponent, public VisRecordedState
{
    V_DECLARE_DYNAMIC(VPostProcessingBaseComponent)

public:
    void SetActive(bool bActive)
    {
        m_bActive = bActive;
        Record("SetActive", {bActive ? 1.0f : 0.0f});
    }
    bool IsActive() const { return m_bActive; }

private:
    bool m_bActive = true;
};

class VPostProcessSSAO : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VPostProcessSSAO)
public:
    VPostProcessSSAO(float fRadius, int iSamples, int iBlur, bool bHalfRes, int iFilter)
    {
        Record("Create", {fRadius, float(iSamples), float(iBlur), bHalfRes ? 1.0f : 0.0f, float(iFilter)});
    }
    void SetParameter(int iIndex, float fValue) { Record("SetParameter", {float(iIndex), fValue}); }
    // The quality settings: the filter technique, the sample count and the blur passes.
    void SetQuality(int iFilterTechnique, int iSamples, int iBlurPasses)
    {
        Record("SetQuality", {float(iFilterTechnique), float(iSamples), float(iBlurPasses)});
    }
};

// The deferred renderer's dynamic lights.
class VDeferredShadingLights : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VDeferredShadingLights)
public:
    VDeferredShadingLights() { Record("Create", {}); }
};

class VDeferredShadingRimLight : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VDeferredShadingRimLight)
public:
    VDeferredShadingRimLight(VColorRef colour, float fWidth, float fStrength)
    {
        Record("Create",
               {float(colour.r), float(colour.g), float(colour.b), float(colour.a), fWidth, fStrength});
    }
};

class VPostProcessGlow : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VPostProcessGlow)
public:
    explicit VPostProcessGlow(int iDownscaleMode) : m_iDownscaleMode(iDownscaleMode)
    {
        Record("Create", {float(iDownscaleMode)});
    }
    void SetDownscaleMode(int iMode)
    {
        m_iDownscaleMode = iMode;
        Record("SetDownscaleMode", {float(iMode)});
    }
    int GetDownscaleMode() const { return m_iDownscaleMode; }
    void SetGlowParameters(float a, float b, float c) { Record("SetGlowParameters", {a, b, c}); }
    void SetBlurPasses(int iPasses) { Record("SetBlurPasses", {float(iPasses)}); }

private:
    int m_iDownscaleMode;
};

class VDeferredShadingDepthFog : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VDeferredShadingDepthFog)
public:
    VDeferredShadingDepthFog() { Record("Create", {}); }
};

class VPostProcessDepthOfField : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VPostProcessDepthOfField)
public:
    explicit VPostProcessDepthOfField(bool bEnabled) { Record("Create", {bEnabled ? 1.0f : 0.0f}); }
    void SetParams(float fFocus, float fRange, float fBlur) { Record("SetParams", {fFocus, fRange, fBlur}); }
};

class VPostProcessToneMapping : public VPostProcessingBaseComponent
{
    V_DECLARE_DYNAMIC(VPostProcessToneMapping)
public:
    VPostProcessToneMapping(int iType, float a, float b, float c, float d)
    {
        Record("Create", {float(iType), a, b, c, d});
    }
    void SetVariable(const char* szName, const char* szValue)
    {
        Record("SetVariable", {}, (std::string(szName) + "=" + szValue).c_str());
    }
};

// The engine's time-of-day object: the day time and the settings the game makes.
class VTimeOfDay : public VisTypedEngineObject_cl, public VisRecordedState
{
    V_DECLARE_DYNAMIC(VTimeOfDay)
public:
    VTimeOfDay(float fDayTime, float fDawn, float fDusk)
        : m_fDayTime(fDayTime), m_fDawn(fDawn), m_fDusk(fDusk)
    {
        Record("Create", {fDayTime, fDawn, fDusk});
    }
    // The day window: day times from dawn up to (not including) dusk are day.
    float GetDayWindowStart() const { return m_fDawn; }
    float GetDayWindowEnd() const { return m_fDusk; }
    // The direction the sunlight travels at the current day time: the sun rises in the east
    // (+x) at 0.25, stands highest at noon and sets in the west at 0.75.
    void GetSunDirection(float& x, float& y, float& z) const;
    float GetDayTime() const { return m_fDayTime; }
    // The sun's colour for an amount of light (packed 0xAARRGGBB); the stand-in keeps one
    // colour and scales its red, green and blue by the amount.
    uint32_t EvaluateSunColor(float fAmount) const;
    void SetSunColor(uint32_t iColour) { m_iSunColour = iColour; }
    // Day times are kept within the day: 1.0 and above wrap to the next day's morning side.
    void SetDayTime(float fTime) { m_fDayTime = fTime >= 1.0f ? fTime - std::floor(fTime) : fTime; }
    void SetSetting(const char* szName, float fValue) { Record(szName, {fValue}); }

private:
    uint32_t m_iSunColour = 0xFFFFFFFFu;
    float m_fDayTime;
    float m_fDawn;
    float m_fDusk;
};

// A render context: what one view renders into (its size in pixels, clip planes, render flags)
// and the world matrix of its camera (camera space to world space).
class VisRenderContext_cl : public VRefCounter
{
public:
    int m_iRenderFlags = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fNear = 100.0f;
    float m_fFar = 100000.0f;
    VisMatrix4x4_cl m_CameraWorldMatrix;
};

// The deferred rendering node: its post-processes (as components), clip range, field of view.
class VDeferredRenderingSystem : public VisTypedEngineObject_cl, public VisRecordedState
{
    V_DECLARE_DYNCREATE(VDeferredRenderingSystem)
public:
    // For the type record (a node read from an archive): records nothing.
    VDeferredRenderingSystem() = default;
    VDeferredRenderingSystem(void* pContext, bool bA, bool bB, int iMultisample)
    {
        (void)pContext;
        Record("Create", {bA ? 1.0f : 0.0f, bB ? 1.0f : 0.0f, float(iMultisample)});
    }
    void SetClipRange(float fNear, float fFar)
    {
        m_fNear = fNear;
        m_fFar = fFar;
        Record("SetClipRange", {fNear, fFar});
    }
    float GetNearClip() const { return m_fNear; }
    float GetFarClip() const { return m_fFar; }
    // A field of view of 0 on one axis follows the other through the video mode's aspect.
    void SetFOV(float fX, float fY)
    {
        m_fFovX = fX;
        m_fFovY = fY;
        Record("SetFOV", {fX, fY});
    }
    // The final angles in degrees (a 4:3 screen without a video mode).
    void GetFinalFOV(float& fX, float& fY) const;
    void SetSetting(const char* szName, float fValue) { Record(szName, {fValue}); }
    void DestroySky() { Record("DestroySky", {}); }
    // The four skybox base names (day, dusk, dawn, night) and their extension, kept as one text.
    void CreateSky(const char* szDay, const char* szDusk, const char* szDawn, const char* szNight,
                   const char* szExt)
    {
        Record("CreateSky", {},
               (std::string(szDay) + ";" + szDusk + ";" + szDawn + ";" + szNight + "." + szExt).c_str());
    }
    template <class T> T* GetPostProcess() const { return GetComponentOfType<T>(); }
    // The node's reference context (its main view), the far-plane corners its view reports
    // (upper left, lower left, lower right, upper right; camera space, w 1) and its scene depth
    // texture. Set by the host; headless, nothing computes them.
    VisRenderContext_cl* GetReferenceContext() const { return m_spReferenceContext; }
    void SetReferenceContext(VisRenderContext_cl* pContext) { m_spReferenceContext = pContext; }
    float m_fFarCorners[4][4] = {};
    VTextureObject* GetDepthTexture() const { return m_spDepthTexture; }
    void SetDepthTexture(VTextureObject* pTexture) { m_spDepthTexture = pTexture; }
    // The size of a G-buffer in pixels: the node's buffers are made at the video mode's size
    // (0 x 0 while there is no mode).
    void GetGBufferSize(int iIndex, int& iWidth, int& iHeight) const;

private:
    VSmartPtr<VisRenderContext_cl> m_spReferenceContext;
    VSmartPtr<VTextureObject> m_spDepthTexture;
    float m_fNear = 100.0f;
    float m_fFar = 100000.0f;
    float m_fFovX = 90.0f;
    float m_fFovY = 0.0f;
};

class VDynamicMesh;

// The data of the renderer-node callback (Vision::Callbacks.OnRendererNodeSwitched): the node
// that is about to render.
class VisRendererNodeDataObject_cl : public IVisCallbackDataObject_cl
{
public:
    VisRendererNodeDataObject_cl(VisCallback_cl* pSender, VDeferredRenderingSystem* pNode)
        : IVisCallbackDataObject_cl(pSender), m_pRendererNode(pNode)
    {
    }
    VDeferredRenderingSystem* m_pRendererNode;
};

// The application's shader provider: makes a model's lighting shaders when its mesh loads.
class IVisShaderProvider_cl
{
public:
    virtual ~IVisShaderProvider_cl() = default;
    virtual void CreateLightingShaderForModel(VDynamicMesh* pMesh) = 0;
};

// The engine renderer: which node renders, the time-of-day handler, the application's shader
// provider (not owned), global switches.
class VisRenderer_cl : public VisRecordedState
{
public:
    void SetShaderProvider(IVisShaderProvider_cl* pProvider) { m_pShaderProvider = pProvider; }
    IVisShaderProvider_cl* GetShaderProvider() const { return m_pShaderProvider; }
    void SetRendererNode(int iIndex, VDeferredRenderingSystem* pNode)
    {
        if (iIndex == 0)
            m_spNode = pNode;
    }
    VDeferredRenderingSystem* GetRendererNode(int iIndex) const
    {
        return iIndex == 0 ? m_spNode.GetPtr() : nullptr;
    }
    void SetTimeOfDayHandler(VTimeOfDay* pTimeOfDay) { m_spTimeOfDay = pTimeOfDay; }
    VTimeOfDay* GetTimeOfDayHandler() const { return m_spTimeOfDay; }
    void SetUseHardwareOcclusion(bool bUse)
    {
        m_bHardwareOcclusion = bUse;
        Record("SetUseHardwareOcclusion", {bUse ? 1.0f : 0.0f});
    }
    bool GetUseHardwareOcclusion() const { return m_bHardwareOcclusion; }
    void SetMainContextFOV(float fX, float fY) { Record("MainContextSetFOV", {fX, fY}); }
    void Reset();

    // What the device reports; the host sets them (headless: none).
    int m_iPixelShaderVersion = 0;
    int m_iVertexShaderVersion = 0;
    int m_iAvailableTextureMemoryMB = 0;

private:
    VSmartPtr<VDeferredRenderingSystem> m_spNode;
    VSmartPtr<VTimeOfDay> m_spTimeOfDay;
    IVisShaderProvider_cl* m_pShaderProvider = nullptr;
    bool m_bHardwareOcclusion = true;
};

namespace Vision
{
extern VisRenderer_cl Renderer;
}
