#pragma once
// Lays a coloured glow over an entity, drawn as a second pass during the render hook: it fades
// in quickly and out slowly. Scripts switch it on and off; wall pieces and placement previews
// get one. Presentation only: nothing of it is saved or compared.
//
// States: 0 off, 1 fading in, 2 on, 3 fading out. The component is on the render hook from the
// first SetActive while off until a fade-out reaches 0.

#include "vision/VColor.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

class VCompiledShaderPass;

namespace TorvaneBase
{
class HighlightComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(HighlightComponent)

public:
    enum State_e
    {
        STATE_OFF = 0,
        STATE_FADING_IN = 1,
        STATE_ON = 2,
        STATE_FADING_OUT = 3
    };
    // The render-hook stage the glow is drawn at.
    static constexpr int RENDER_HOOK_ENTRY = 512;
    static constexpr const char* SHADER_LIBRARY = "shaders/EntityHighlight.ShaderLib";
    // Default rates, per second: full strength in 0.2 s, gone in 1 s.
    static constexpr float DEFAULT_FADE_IN_RATE = 5.0f;
    static constexpr float DEFAULT_FADE_OUT_RATE = 1.0f;

    // bDepthGreater picks the technique drawn where the entity is hidden behind others.
    explicit HighlightComponent(bool bDepthGreater = false);
    ~HighlightComponent() override;

    // Joins the render hook when off, then fades in (true) or out (false).
    void SetActive(bool bActive);
    void SetColor(VColorRef colour) { m_Color = colour; }
    // Stored and written into the technique at once as "fExponent" = (exponent, 0, 0, 1).
    void SetExponent(float fExponent);
    // Rise and fall of the amount per second while fading.
    void SetFadeRates(float fIn, float fOut)
    {
        m_fFadeInRate = fIn;
        m_fFadeOutRate = fOut;
    }
    // The proxy's own state changes (it restarts a fade without passing SetActive).
    void SetState(int iState) { m_iState = iState; }
    void JoinRenderHook();

    VColorRef GetColor() const { return m_Color; }
    int GetState() const { return m_iState; }
    float GetAmount() const { return m_fAmount; }
    float GetExponent() const { return m_fExponent; }
    float GetFadeInRate() const { return m_fFadeInRate; }
    float GetFadeOutRate() const { return m_fFadeOutRate; }
    bool IsOnRenderHook() const { return m_bOnRenderHook; }
    VCompiledShaderPass* GetTechnique() const { return m_spTechnique; }

    // One fade step of dt seconds (what each render-hook call does before it draws).
    void Step(float fDt);
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    void LeaveRenderHook();

    VColorRef m_Color = VColorRef(0, 255, 0, 255);
    int m_iState = STATE_OFF;
    float m_fAmount = 0.0f;
    float m_fExponent = 1.0f;
    float m_fFadeInRate = DEFAULT_FADE_IN_RATE;
    float m_fFadeOutRate = DEFAULT_FADE_OUT_RATE;
    VSmartPtr<VCompiledShaderPass> m_spTechnique;
    bool m_bOnRenderHook = false;
};
} // namespace TorvaneBase
