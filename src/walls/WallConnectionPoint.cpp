/*
 * Ties a wall point to the socket that owns it and switches the socket's line on and off.
 * SetPointData and SetOwner pair each link with a listener. ApplyState changes the flag and the
 * shown data without telling the owner; ConfirmChanges does that through the socket's NotifyOwner.
 * The event raised there comes back to HandleEvent, which sets the flags anew from the lines
 * really joined.
 */
#include "walls/WallConnectionPoint.h"

#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VArchive.h"
#include "walls/WallConnection.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

namespace TorvaneBase
{
using Nimbral::LightEntity;
V_IMPLEMENT_DYNCREATE(WallConnectionPoint, LightEntity, &g_TorvaneModule)

WallConnectionPoint::WallConnectionPoint()
{
    // The manager's list gets a marker here, before it has a point or an owner, so code walking
    // that list must expect both to be empty.
    WallManager::m_sInstance.AddConnectionPoint(this);
}

WallConnectionPoint::~WallConnectionPoint()
{
    WallManager::m_sInstance.RemoveConnectionPoint(this);
}

// The field is replaced before either point is called, so a point that calls back with the same
// pointer is stopped by the first test. The old point is held locally until its listener and back
// link are gone.
void WallConnectionPoint::SetPointData(WallPointData* pPoint)
{
    if (m_spPoint.GetPtr() == pPoint)
        return;
    VSmartPtr<WallPointData> spOld = m_spPoint;
    m_spPoint = pPoint;
    if (spOld)
    {
        spOld->GetEventHandler()->RemoveListener(this);
        // Each side hands the link back only while the other still holds it: one exchange.
        if (spOld->GetConnectionPoint() == this)
            spOld->SetConnectionPoint(nullptr);
    }
    if (pPoint)
    {
        if (pPoint->GetConnectionPoint() != this)
            pPoint->SetConnectionPoint(this);
        SetPosition(pPoint->GetPosition().XYZ());
        pPoint->GetEventHandler()->AddListener(this);
    }
}

// The early return keeps the same owner from being listened to twice. The old owner's listener is
// removed while the pointer to it is still held.
void WallConnectionPoint::SetOwner(WallConnection* pOwner)
{
    if (m_pOwner == pOwner)
        return;
    if (m_pOwner && m_pOwner->GetEventHandler())
        m_pOwner->GetEventHandler()->RemoveListener(this);
    m_pOwner = pOwner;
    if (m_pOwner && m_pOwner->GetEventHandler())
        m_pOwner->GetEventHandler()->AddListener(this);
}

// Only a change of state does any work: a second call with the same flag is ignored, even with
// another definition. Without an owner the flag is stored and nothing is shown or destroyed.
void WallConnectionPoint::ApplyState(bool bEnabled, const WallDefinition* pDefinition, Estate* pEstate)
{
    if (m_bEnabled == bEnabled)
        return;
    m_bEnabled = bEnabled;
    if (!m_pOwner)
        return;
    WallLineData* pLine = m_pOwner->GetLine();
    WallPointData* pExternal = m_pOwner->GetExternalPoint();
    WallPointData* pEmbedded = m_pOwner->GetEmbeddedPoint();
    WallManager& walls = WallManager::m_sInstance;
    if (bEnabled)
    {
        // Definitions go in first, so the renderables are created for data that already has them.
        if (pLine)
            pLine->SetDefinition(pDefinition);
        if (pExternal)
            pExternal->SetDefinition(pDefinition);
        if (pEmbedded)
            pEmbedded->SetDefinition(pDefinition);
        walls.CreateRenderableForData(pExternal, pEstate);
        walls.CreateRenderableForData(pEmbedded, pEstate);
        if (RenderableWallLine* pRenderable = walls.CreateRenderableForData(pLine, pEstate))
        {
            pRenderable->UpdateMesh();
            pRenderable->AddToWorld(pEstate);
        }
    }
    else
    {
        walls.DestroyLine(pLine);
        walls.DestroyPoint(pExternal);
        walls.DestroyPoint(pEmbedded);
    }
}

// Reports the current flag, whatever ApplyState last made of it. Without an owner nothing is sent.
void WallConnectionPoint::ConfirmChanges()
{
    if (m_pOwner)
        m_pOwner->NotifyOwner(m_bEnabled);
}

// Both links are cut through the setters rather than by clearing the fields, so the listeners go
// too, before the base class shuts down.
void WallConnectionPoint::DeInit()
{
    SetPointData(nullptr);
    SetOwner(nullptr);
    Nimbral::LightEntity::DeInit();
}

void WallConnectionPoint::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!pEvent)
        return;
    // Letting go of the point may drop the last reference to this marker.
    VSmartPtr<WallConnectionPoint> keepSelf = GetRefCount() > 0 ? this : nullptr;
    VisTypedEngineObject_cl* pSender = pEvent->GetSender();
    if (m_spPoint && pSender == m_spPoint.GetPtr() && WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
    {
        // The point is going away, and a marker has no use without one: it unlinks itself and then
        // leaves the entity manager.
        SetPointData(nullptr);
        Nimbral::EntityManager::Instance().RemoveEntity(this, 0);
    }
    else if (m_pOwner && pSender == m_pOwner && WallEvents::Is(pEvent, WallEvents::ON_STATE_MODIFIED))
    {
        // The state follows the graph, not the earlier request. Two lines at the external point,
        // the socket's own and one outside wall, give locked and enabled; with one line or no
        // external point both flags become false.
        const WallPointData* pExternal = m_pOwner->GetExternalPoint();
        const bool bAttached = pExternal && pExternal->GetNumLinesConnected() == 2;
        m_bLocked = bAttached;
        m_bEnabled = bAttached;
    }
}

void WallConnectionPoint::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    // Handling an event may drop the last reference to this entity: it lives to the end.
    VSmartPtr<WallConnectionPoint> keepSelf = GetRefCount() > 0 ? this : nullptr;
    if (const Nimbral::Event* pEvent = WallEvents::EventOf(iID, iParamA))
        HandleEvent(pEvent);
    Nimbral::LightEntity::MessageFunction(iID, iParamA, iParamB);
}

void WallConnectionPoint::Serialize(VArchive& ar)
{
    Nimbral::LightEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_bEnabled << m_bLocked;
        ar.WriteObject(m_spPoint);
        ar.WriteObject(m_pOwner);
        return;
    }
    // The read order must match the write order above. On a failed archive or a version below 1
    // the flags and links stay as they were.
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return;
    ar >> m_bEnabled >> m_bLocked;
    m_spPoint = ar.ReadObject<WallPointData>();
    m_pOwner = ar.ReadObject<WallConnection>();
    // The standing listeners belong to the links, also for links read from an archive.
    if (m_spPoint)
        m_spPoint->GetEventHandler()->AddListener(this);
    if (m_pOwner && m_pOwner->GetEventHandler())
        m_pOwner->GetEventHandler()->AddListener(this);
}

// Clears both links before the base class handles the failure, so the marker keeps no reference
// from a broken record.
void WallConnectionPoint::OnDeserializationFailed()
{
    m_spPoint = nullptr;
    m_pOwner = nullptr;
    Nimbral::LightEntity::OnDeserializationFailed();
}
} // namespace TorvaneBase
