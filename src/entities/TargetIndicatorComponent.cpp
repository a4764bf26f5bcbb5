/*
 * Marks a target position with a pulsing marker entity until the owner arrives there or leaves the
 * world. SetTarget makes or moves the marker; the render hook then checks the distance and
 * animates it. Both endings, arrival and the removal event, take away the marker first and then
 * detach the component from its owner. SetOwner moves the event listener from the old owner to the
 * new one.
 */
#include "entities/TargetIndicatorComponent.h"

#include "entities/MathUtils.h"
#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/HeavyEntity.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisBaseEntity.h"
#include "vision/VisionEngine.h"

#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TargetIndicatorComponent, IVObjectComponent, &g_TorvaneModule)

namespace
{
Nimbral::EventHandlerComponent* EventsOf(VisTypedEngineObject_cl* pObject)
{
    return pObject ? pObject->GetComponentOfType<Nimbral::EventHandlerComponent>() : nullptr;
}
} // namespace

TargetIndicatorComponent::TargetIndicatorComponent()
{
    AddComponent(new Nimbral::EventHandlerComponent());
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

TargetIndicatorComponent::~TargetIndicatorComponent()
{
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    RemoveMarker();
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(GetOwner()))
        pEvents->RemoveListener(this);
}

void TargetIndicatorComponent::SetTarget(const VisVector_cl& vTarget)
{
    m_vTarget = vTarget;
    // The marker is shown on this machine alone (the issuer's preview): it takes no shared id.
    if (!m_wpMarker)
    {
        // A marker that still exists is reused, so a second call just moves it.
        m_wpMarker = Nimbral::EntityManager::Instance().CreateLocalEntity("VisBaseEntity_cl", vTarget);
        if (VisBaseEntity_cl* pMade = m_wpMarker.Get())
            pMade->SetMesh(VDynamicMesh::LoadDynamicMesh(MARKER_MODEL, true, false));
    }
    VisBaseEntity_cl* pMarker = m_wpMarker.Get();
    if (!pMarker)
        return;
    // Undoes an earlier SetMarkerVisible(false): a new target shows the marker again.
    pMarker->SetVisibleBitmask(0xFFFFFFFFu);
    const VisVector_cl n = TerrainManager::sm_singleton.GetNormalAtPosition(vTarget);
    pMarker->SetPosition(vTarget + VisVector_cl(0.0f, 0.0f, MARKER_HEIGHT));
    // Looking from the point plus the side (n x (0, 1, 0)) towards the point: the marker faces
    // across the slope, then turns 45 degrees about the vertical.
    const VisVector_cl vSide(-n.z, 0.0f, n.x);
    // Flat ground, n = (0, 0, 1), gives a side of (-1, 0, 0), a yaw of 0 and a final 45 degrees.
    const float fYaw = std::atan2(-vSide.y, -vSide.x) * 180.0f / 3.14159265358979f;
    pMarker->SetOrientation(VisVector_cl(fYaw + 45.0f, 0.0f, 0.0f));
}

void TargetIndicatorComponent::SetMarkerVisible(bool bVisible)
{
    if (VisBaseEntity_cl* pMarker = m_wpMarker.Get())
        pMarker->SetVisibleBitmask(bVisible ? 0xFFFFFFFFu : 0u);
}

void TargetIndicatorComponent::RemoveMarker()
{
    if (VisBaseEntity_cl* pMarker = m_wpMarker.Get())
        Nimbral::EntityManager::Instance().RemoveEntity(pMarker, 0);
    // With the pointer cleared a repeated call does nothing, as when the destructor runs after an
    // ending has already removed the marker.
    m_wpMarker = nullptr;
}

void TargetIndicatorComponent::RemoveSelf()
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner)
        return;
    if (pOwner->IsOfType(Nimbral::HeavyEntity::GetClassTypeId()))
        static_cast<Nimbral::HeavyEntity*>(pOwner)->RemoveComponent(this);
    else
        pOwner->RemoveComponent(this);
}

void TargetIndicatorComponent::SetOwner(VisTypedEngineObject_cl* pOwner)
{
    // The old owner must be left before the base call replaces it, since GetOwner is the way to
    // its event handler. Its marker goes too, even when the same owner is set again.
    if (VisTypedEngineObject_cl* pOld = GetOwner())
    {
        if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pOld))
            pEvents->RemoveListener(this);
        RemoveMarker();
    }
    IVObjectComponent::SetOwner(pOwner);
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pOwner))
        pEvents->AddListener(this);
}

void TargetIndicatorComponent::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    // For an event message iParamA carries the address of the Event.
    if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT || !iParamA)
        return;
    const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
    if (pEvent->GetEventID() != GameFramework::s_iEventOnRemoveFromWorld)
        return;
    if (Nimbral::EventHandlerComponent* pEvents = EventsOf(pEvent->GetSender()))
        pEvents->RemoveListener(this);
    // Detaching may release the last reference to this component; keep holds it alive until the
    // method returns.
    VSmartPtr<TargetIndicatorComponent> keep(this);
    RemoveMarker();
    RemoveSelf();
}

void TargetIndicatorComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook)
        return;
    VisTypedEngineObject_cl* pOwner = GetOwner();
    if (!pOwner || !pOwner->IsOfType(VisObject3D_cl::GetClassTypeId()))
        return;
    const VisVector_cl d = m_vTarget - static_cast<VisObject3D_cl*>(pOwner)->GetPosition();
    // Squared length against a squared limit, height included, so no root is needed.
    if (d.x * d.x + d.y * d.y + d.z * d.z < ARRIVAL_DISTANCE_SQUARED)
    {
        // The component is held through its own removal here too.
        VSmartPtr<TargetIndicatorComponent> keep(this);
        RemoveMarker();
        RemoveSelf();
        return;
    }
    VisBaseEntity_cl* pMarker = m_wpMarker.Get();
    if (!pMarker)
        return;
    // The scale swings between about 0.7 and 1.3.
    const float fScale = 1.0f + 0.3f * FastSin(3.0f * static_cast<float>(Vision::Timer.GetTime()));
    pMarker->SetScaling(VisVector_cl(fScale, fScale, fScale));
}

void TargetIndicatorComponent::Serialize(VArchive& ar)
{
    IVObjectComponent::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_vTarget;
        ar.WriteObject(m_wpMarker.Get());
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    // A version of 0 or less ends the read with target and marker unchanged; a positive one is
    // read in the order the saving branch writes.
    if (iVersion <= 0)
        return;
    ar >> m_vTarget;
    m_wpMarker = ar.ReadObject<VisBaseEntity_cl>();
}
} // namespace TorvaneBase
