#include "entities/HighlightComponent.h"

#include "framework/LibraryStartup.h"
#include "vision/VCompiledShaderPass.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(HighlightComponent, IVObjectComponent, &g_TorvaneModule)

HighlightComponent::HighlightComponent(bool bDepthGreater)
{
    m_spTechnique = VCompiledShaderPass::CreateFromLibrary(
        SHADER_LIBRARY, bDepthGreater ? "EntityHighlightDepthGreater" : "EntityHighlight");
}

HighlightComponent::~HighlightComponent()
{
    LeaveRenderHook();
}

void HighlightComponent::JoinRenderHook()
{
    if (m_bOnRenderHook)
        return;
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    m_bOnRenderHook = true;
}

void HighlightComponent::LeaveRenderHook()
{
    if (!m_bOnRenderHook)
        return;
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    m_bOnRenderHook = false;
}

void HighlightComponent::SetActive(bool bActive)
{
    if (m_iState == STATE_OFF)
        JoinRenderHook();
    m_iState = bActive ? STATE_FADING_IN : STATE_FADING_OUT;
}

void HighlightComponent::SetExponent(float fExponent)
{
    m_fExponent = fExponent;
    if (m_spTechnique)
        m_spTechnique->SetConstant4("fExponent", fExponent, 0.0f, 0.0f, 1.0f);
}

void HighlightComponent::Step(float fDt)
{
    // The rates are the component's own fields (5 and 1 unless a caller set others), so that
    // the fade times a placement preview asks for take effect.
    switch (m_iState)
    {
    case STATE_OFF:
        m_fAmount = 0.0f;
        break;
    case STATE_FADING_IN:
        m_fAmount += fDt * m_fFadeInRate;
        if (m_fAmount >= 1.0f)
        {
            m_fAmount = 1.0f;
            m_iState = STATE_ON;
        }
        break;
    case STATE_ON:
        m_fAmount = 1.0f;
        break;
    case STATE_FADING_OUT:
        m_fAmount -= fDt * m_fFadeOutRate;
        if (m_fAmount <= 0.0f)
        {
            m_fAmount = 0.0f;
            m_iState = STATE_OFF;
            LeaveRenderHook();
        }
        break;
    default:
        break;
    }
}

void HighlightComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook || !m_spTechnique ||
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst != RENDER_HOOK_ENTRY)
        return;
    // Keep the component alive should the fade-out take it off the hook mid-call.
    VSmartPtr<HighlightComponent> keep(this);
    Step(Vision::Timer.GetTimeDifference());
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(VisBaseEntity_cl::GetClassTypeId()))
        return;
    auto* pEntity = static_cast<VisBaseEntity_cl*>(pOwner);
    if (!pEntity->WasVisibleInAnyLastFrame())
        return;
    // The engine packs a colour with red in the lowest byte: the constant is written blue
    // first, as the technique reads it.
    m_spTechnique->SetConstant4("HighlightColor", m_Color.b / 255.0f, m_Color.g / 255.0f, m_Color.r / 255.0f,
                                m_Color.a / 255.0f * m_fAmount);
    m_spTechnique->SetConstant4("fExponent", m_fExponent, 0.0f, 0.0f, 1.0f);
    if (pEntity->GetMesh())
        m_spTechnique->CountDraw();
}
} // namespace TorvaneBase
