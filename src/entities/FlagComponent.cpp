/*
 * Moves a position between 0 (lowered) and 1 (raised) and places the owner on the line between the
 * two points. The state picks the direction, and each simulation tick calls Update with a fixed
 * step, so progress depends on the tick count and not on frame time. Arrival switches the state
 * and then calls the owner's script.
 */
#include "entities/FlagComponent.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VArchive.h"
#include "vision/VScriptComponent.h"
#include "vision/VScriptInstance.h"
#include "vision/VisObject3D.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FlagComponent, IVObjectComponent, &g_TorvaneModule)

FlagComponent::FlagComponent()
{
    if (GameFramework::Instance().IsReducedMode())
        return;
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    m_bRegistered = true;
}

FlagComponent::~FlagComponent()
{
    if (m_bRegistered)
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

void FlagComponent::SetPoints(const VisVector_cl& vLowered, const VisVector_cl& vRaised)
{
    m_vLoweredPoint = vLowered;
    m_vRaisedPoint = vRaised;
    Update(0.0f);
}

void FlagComponent::SetPosition(float fPosition)
{
    m_fPosition = std::clamp(fPosition, 0.0f, 1.0f);
}

void FlagComponent::SetTransitionTime(float fSeconds)
{
    // Four seconds give a speed of 0.25, or 0.00625 per tick of 0.025 s: about 160 ticks from end
    // to end.
    m_fSpeed = 1.0f / (fSeconds > 0.0f ? fSeconds : 1.0f);
}

void FlagComponent::Update(float fDt)
{
    if (m_iFlagState == RAISING)
    {
        m_fPosition = std::clamp(m_fPosition + m_fSpeed * fDt, 0.0f, 1.0f);
        // The exact comparison works because the clamp returns 1.0f itself once the sum reaches or
        // passes it.
        if (m_fPosition == 1.0f)
        {
            // Set before the event, so the script is passed the new state and a StartLowering it
            // calls is not overwritten.
            m_iFlagState = RAISED;
            RaiseStateEvent();
        }
    }
    else if (m_iFlagState == LOWERING)
    {
        m_fPosition = std::clamp(m_fPosition - m_fSpeed * fDt, 0.0f, 1.0f);
        if (m_fPosition == 0.0f)
        {
            m_iFlagState = LOWERED;
            RaiseStateEvent();
        }
    }
    // Runs in all states, so a paused flag still follows SetPosition: at 0.25 between heights 0
    // and 100 it stands at 25.
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (pOwner && pOwner->IsOfType(VisObject3D_cl::GetClassTypeId()))
        static_cast<VisObject3D_cl*>(pOwner)->SetPosition(m_vLoweredPoint +
                                                          (m_vRaisedPoint - m_vLoweredPoint) * m_fPosition);
}

void FlagComponent::RaiseStateEvent()
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    VScriptComponent* pScript = pOwner ? pOwner->GetComponentOfType<VScriptComponent>() : nullptr;
    VScriptInstance* pInstance = pScript ? pScript->GetScriptInstance() : nullptr;
    if (pInstance && pInstance->HasFunction("OnFlagStateChanged"))
        pInstance->CallFunction("OnFlagStateChanged", "*i", static_cast<int>(m_iFlagState));
}

void FlagComponent::Serialize(VArchive& ar)
{
    IVObjectComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        // The raised point comes before the lowered one, the reverse of SetPoints; the load below
        // must keep the same order.
        ar << ARCHIVE_VERSION << m_vRaisedPoint << m_vLoweredPoint << m_iFlagState << m_fPosition << m_fSpeed;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion >> m_vRaisedPoint >> m_vLoweredPoint >> m_iFlagState >> m_fPosition >> m_fSpeed;
}

void FlagComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        Update(TICK_SECONDS);
}
} // namespace TorvaneBase
