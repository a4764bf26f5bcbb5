/*
 * Runs a fade from the frame-start callback, which the component holds for its whole lifetime.
 * StartFade sets up the tween and pushes a shader set on the owner's stack; the frame step then
 * advances the tween, writes the amount and, at the end, records the final state and calls
 * EndFade. The stack owns the pushed set and may delete it, so the component goes through
 * GetLiveFadeShaderSet before using its pointer.
 */
#include "entities/FadeComponent.h"

#include "entities/FadeShaderSet.h"
#include "entities/GameEntity.h"
#include "entities/ShaderAssignmentComponent.h"
#include "framework/LibraryStartup.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FadeComponent, IVObjectComponent, &g_TorvaneModule)

FadeComponent::FadeComponent()
{
    Vision::Callbacks.OnFrameStart.RegisterCallback(this);
}

FadeComponent::~FadeComponent()
{
    Vision::Callbacks.OnFrameStart.DeregisterCallback(this);
}

GameEntity* FadeComponent::GetOwnerEntity() const
{
    return dynamic_cast<GameEntity*>(GetOwner());
}

bool FadeComponent::StartFade(float fStart, float fEnd, float fSeconds, ShaderSet* pSet)
{
    GameEntity* pEntity = GetOwnerEntity();
    ShaderAssignmentComponent* pShaders = pEntity ? pEntity->GetShaderAssignment() : nullptr;
    if (!pShaders)
    {
        // StartFade takes ownership of pSet even when it fails, so the caller must not touch it
        // after a false return.
        delete pSet;
        return false;
    }
    // An earlier fade's set is popped first, because the pointer to it is overwritten below.
    EndFade();
    if (!pSet)
        pSet = new FadeShaderSet();
    m_EaseParams = Nimbral::Math::EaseParams{fStart, fEnd, fSeconds, 0.0f};
    m_pFadeShaderSet = pSet;
    m_iFadeShaderSetSerial = pSet->GetSerial();
    pShaders->PushShaderSet(pSet);
    m_bFading = true;
    return true;
}

ShaderSet* FadeComponent::GetLiveFadeShaderSet() const
{
    if (!m_pFadeShaderSet)
        return nullptr;
    GameEntity* pEntity = GetOwnerEntity();
    ShaderAssignmentComponent* pShaders = pEntity ? pEntity->GetShaderAssignment() : nullptr;
    // Contains must come first: the set may already be deleted, and its serial may be read only
    // once the stack is known to hold that address.
    if (pShaders && pShaders->Contains(m_pFadeShaderSet) &&
        m_pFadeShaderSet->GetSerial() == m_iFadeShaderSetSerial)
        return m_pFadeShaderSet;
    return nullptr;
}

void FadeComponent::ApplyFadeAmount(VisShaderSet_cl* pShaderSet)
{
    ShaderSet* pOwn = GetLiveFadeShaderSet();
    if (pOwn && pOwn->Holds(pShaderSet))
        pShaderSet->SetSingleParameterF("FadeAmount", {GetFadeAmount(), 0.0f, 0.0f, 0.0f});
}

void FadeComponent::EndFade()
{
    if (!m_pFadeShaderSet)
        return;
    if (ShaderSet* pOwn = GetLiveFadeShaderSet())
        GetOwnerEntity()->GetShaderAssignment()->PopShaderSet(pOwn);
    m_pFadeShaderSet = nullptr;
    m_iFadeShaderSetSerial = 0;
}

void FadeComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData->m_pSender != &Vision::Callbacks.OnFrameStart)
        return;
    GameEntity* pEntity = GetOwnerEntity();
    VisShaderSet_cl* pActive = pEntity ? pEntity->GetActiveShaderSet() : nullptr;
    // The tween does not advance on frames without an active shader set, so the fade waits for
    // one.
    if (!pActive || !m_bFading)
        return;
    // A model change empties the stack and deletes the fade's set with it: the fade goes on in a
    // fresh private copy of the new model's sets rather than in the shared ones.
    if (!GetLiveFadeShaderSet() && pEntity->GetShaderAssignment())
    {
        auto* pSet = new FadeShaderSet();
        m_pFadeShaderSet = pSet;
        m_iFadeShaderSetSerial = pSet->GetSerial();
        pEntity->GetShaderAssignment()->PushShaderSet(pSet);
        pActive = pEntity->GetActiveShaderSet();
    }
    m_bFading = Nimbral::Math::UpdateTween(m_EaseParams, Vision::Timer.GetTimeDifference());
    if (m_bFading)
        ApplyFadeAmount(pActive);
    else
    {
        m_iFadeState = m_EaseParams.m_fEnd >= 1.0f ? FADE_STATE_SHOWN : FADE_STATE_FADED_OUT;
        EndFade();
    }
    // An eased value of 0.25 gives an amount of 0.75, hidden; 0.5 gives 0.5, visible. The fade's
    // last frame gets here too.
    pEntity->SetFadeVisibility(GetFadeAmount() < VISIBILITY_THRESHOLD);
}
} // namespace TorvaneBase
