/*
 * Keeps a building socket's short wall line in step with the walls players attach to it. Outside
 * archive handling, SetWallData is where the external point, embedded point and line change hands,
 * so listeners, free flags and the marker's owner change with them. Events enter at
 * MessageFunction and go to HandleEvent, which tells them apart by sender. An attached outside
 * line is first only recorded and listened to; its finalized event shows the socket's data and
 * reports true to the owner, and a detach hides the data and reports false.
 */
#include "walls/WallConnection.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VArchive.h"
#include "vision/VScriptInstance.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

namespace TorvaneBase
{
using Nimbral::LightEntity;
V_IMPLEMENT_DYNCREATE(WallConnection, LightEntity, &g_TorvaneModule)

VisCallback_cl WallConnection::OnCreated;
VisCallback_cl WallConnection::OnRemoved;

WallConnection::WallConnection()
{
    m_pEvents = WallEvents::AddHandler(this);
}

WallConnection::~WallConnection() = default;

void WallConnection::SetOwner(GameEntity* pOwner)
{
    m_pOwner = pOwner;
}

GameEntity* WallConnection::GetOwner() const
{
    return m_pOwner.Get();
}

// Both points start at the socket's own position, so the new line has no length yet. The embedded
// point gets its real place from OnObject3DChanged when the socket next moves.
void WallConnection::CreateWallData()
{
    WallManager& walls = WallManager::m_sInstance;
    const WallVector_s vPosition(GetPosition());
    VSmartPtr<WallPointData> spExternal = walls.CreatePoint(vPosition);
    VSmartPtr<WallPointData> spEmbedded = walls.CreatePoint(vPosition);
    VSmartPtr<WallLineData> spLine = walls.CreateLine(spExternal, spEmbedded);
    SetWallData(spExternal, spEmbedded, spLine);
}

void WallConnection::RegisterData()
{
    WallManager& walls = WallManager::m_sInstance;
    walls.AddLine(m_spLine);
    walls.AddPoint(m_spExternal);
    walls.AddPoint(m_spEmbedded);
}

// Works in three steps: let go of the old data, swap the fields, then claim the new data. Old data
// becomes free again, and it is registered only when the external point has exactly one line, the
// socket's own. With two lines an outside wall is still joined there and that step is skipped.
void WallConnection::SetWallData(WallPointData* pExternal, WallPointData* pEmbedded, WallLineData* pLine)
{
    // The new data may be held only by the caller's temporaries: hold it through the release.
    VSmartPtr<WallPointData> spNewExternal = pExternal;
    VSmartPtr<WallPointData> spNewEmbedded = pEmbedded;
    VSmartPtr<WallLineData> spNewLine = pLine;
    // The calls below can release references to this socket, so it holds itself until the end. At
    // a count of zero no reference is taken, since dropping it would look like the last release.
    VSmartPtr<WallConnection> keepSelf = GetRefCount() > 0 ? this : nullptr;

    if (m_spExternal)
    {
        m_spExternal->SetFree(true);
        // The listener goes before the field is overwritten; afterwards the old point could no
        // longer be reached from here, and its events would keep coming.
        m_spExternal->GetEventHandler()->RemoveListener(this);
        if (WallConnectionPoint* pMarker = m_spExternal->GetConnectionPoint(); pMarker && pMarker->GetOwner())
            pMarker->SetOwner(nullptr);
    }
    if (m_spEmbedded)
    {
        // Undoes what the claiming step did to the embedded point: it may be freed and may carry a
        // connection point again.
        m_spEmbedded->SetFree(true);
        m_spEmbedded->AllowConnectionPoint(true);
    }
    if (m_spLine)
        m_spLine->SetFree(true);
    // Released data without an outside wall goes back to the graph, where it can be destroyed.
    if (m_spExternal && m_spExternal->GetNumLinesConnected() == 1)
        RegisterData();

    if (m_spOutsideLine)
        m_spOutsideLine->GetEventHandler()->RemoveListener(this);
    m_spExternal = spNewExternal;
    m_spEmbedded = spNewEmbedded;
    m_spLine = spNewLine;
    m_spOutsideLine = nullptr;

    if (m_spLine)
        m_spLine->SetFree(false);
    if (m_spExternal)
    {
        m_spExternal->SetFree(false);
        m_spExternal->GetEventHandler()->AddListener(this);
        m_spExternal->SetFinalized(true);
        if (WallConnectionPoint* pMarker = m_spExternal->GetConnectionPoint())
            pMarker->SetOwner(this);
        // The outside line is whichever of the point's two slots does not hold the socket's own
        // line. If slot 0 is the own line, slot 1 is taken, which is null when no wall is joined.
        WallLineData* pFirst = m_spExternal->GetLine(0);
        m_spOutsideLine = pFirst != m_spLine.GetPtr() ? pFirst : m_spExternal->GetLine(1);
    }
    if (m_spEmbedded)
    {
        m_spEmbedded->AllowConnectionPoint(false);
        m_spEmbedded->SetFree(false);
    }
}

// Each id is resolved separately, so a found point can be combined with a newly made one. The
// points come before the line because a new line is created from both. The local smart pointers
// keep new objects alive until the other overload has taken them.
void WallConnection::SetWallData(int64_t iExternalID, int64_t iEmbeddedID, int64_t iLineID)
{
    WallManager& walls = WallManager::m_sInstance;
    VSmartPtr<WallPointData> spExternal = walls.FindWallPoint(iExternalID);
    if (!spExternal)
        spExternal = walls.CreatePoint(WallVector_s(GetPosition()));
    VSmartPtr<WallPointData> spEmbedded = walls.FindWallPoint(iEmbeddedID);
    if (!spEmbedded)
        spEmbedded = walls.CreatePoint(GetTransformedEmbeddedPosition());
    VSmartPtr<WallLineData> spLine = walls.FindWallLine(iLineID);
    if (!spLine)
        spLine = walls.CreateLine(spExternal, spEmbedded);
    SetWallData(spExternal, spEmbedded, spLine);
}

// Rotation comes first, then the offset. With no rotation, an embedded position of (0, 0, 2) and a
// socket at (10, 5, 0) give (10, 5, 2).
WallVector_s WallConnection::GetTransformedEmbeddedPosition() const
{
    return WallVector_s(GetRotationMatrix().TransformPoint(m_vEmbeddedPosition.XYZ()) + GetPosition());
}

// Without a live owner this returns before the event is raised, so the marker listening to the
// socket hears nothing either. The definition name is read from the external point, so callers
// must set or clear that point's definition with this call in mind.
void WallConnection::NotifyOwner(bool bConnected)
{
    if (!m_pOwner.Get())
        return;
    const WallDefinition* pDefinition = m_spExternal ? m_spExternal->GetDefinition() : nullptr;
    const std::string sDefinition = pDefinition ? pDefinition->GetName() : std::string();
    if (VScriptInstance* pScript = m_pOwner.Get()->GetScriptInstance();
        pScript && pScript->HasFunction("OnWallConnectionChanged"))
    {
        // Holds the script instance through the call, which runs script code that might otherwise
        // release it.
        VSmartPtr<VScriptInstance> keep = pScript;
        pScript->CallFunction("OnWallConnectionChanged", "*sbs", m_sName.c_str(), bConnected,
                              sDefinition.c_str());
    }
    WallEvents::Raise(m_pEvents, WallEvents::ON_STATE_MODIFIED);
}

void WallConnection::EnableLinesAndPoints(bool bEnable)
{
    if (bEnable)
    {
        RegisterData();
        return;
    }
    WallManager& walls = WallManager::m_sInstance;
    walls.DestroyLine(m_spLine);
    walls.DestroyPoint(m_spExternal);
    walls.DestroyPoint(m_spEmbedded);
}

// Only the external point and the recorded outside line matter as senders; other events fall
// through. The socket holds itself because SetWallData and the owner's script can both run from
// here.
void WallConnection::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!pEvent)
        return;
    VSmartPtr<WallConnection> keepSelf = GetRefCount() > 0 ? this : nullptr;
    VisTypedEngineObject_cl* pSender = pEvent->GetSender();
    if (m_spExternal && pSender == m_spExternal.GetPtr())
    {
        if (WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
            SetWallData(nullptr, nullptr, nullptr);
        else if (WallEvents::Is(pEvent, WallEvents::ON_LINE_ATTACHED))
        {
            // Two lines mean the socket's own and one outside wall. Nothing is shown yet: the wall
            // may still be under construction, so the socket waits for that line's finalized
            // event.
            if (m_spExternal->GetNumLinesConnected() == 2)
            {
                WallLineData* pFirst = m_spExternal->GetLine(0);
                m_spOutsideLine = pFirst != m_spLine.GetPtr() ? pFirst : m_spExternal->GetLine(1);
                if (m_spOutsideLine)
                    m_spOutsideLine->GetEventHandler()->AddListener(this);
            }
        }
        else if (WallEvents::Is(pEvent, WallEvents::ON_LINE_DETACHED))
            OnExternalLineDetached();
    }
    else if (m_spOutsideLine && pSender == m_spOutsideLine.GetPtr() &&
             WallEvents::Is(pEvent, WallEvents::ON_FINALIZED))
        OnOutsideLineFinalized();
}

// Does nothing once the socket's own line is finalized, so a repeated event does not register the
// data or call the script again.
void WallConnection::OnOutsideLineFinalized()
{
    if (!m_spLine || m_spLine->IsFinalized())
        return;
    RegisterData();
    // The line takes over the wall definition that the external point carries, and passes it to
    // the embedded point. A line that already has a definition keeps it, and the embedded point is
    // then left alone too.
    if (!m_spLine->GetDefinition() && m_spExternal)
    {
        m_spLine->SetDefinition(m_spExternal->GetDefinition());
        if (m_spEmbedded)
            m_spEmbedded->SetDefinition(m_spExternal->GetDefinition());
    }
    Estate* pEstate = m_pOwner.Get() ? m_pOwner.Get()->GetEstate() : nullptr;
    WallManager& walls = WallManager::m_sInstance;
    walls.CreateRenderableForData(m_spExternal.GetPtr(), pEstate);
    walls.CreateRenderableForData(m_spEmbedded.GetPtr(), pEstate);
    if (RenderableWallLine* pRenderable = walls.CreateRenderableForData(m_spLine.GetPtr(), pEstate))
        pRenderable->UpdateMesh();
    NotifyOwner(true);
}

// Reached from HandleEvent only while an external point is held. If the socket's own line is
// missing or incomplete, the data is useless and is released whole. If no outside line was
// recorded, there is nothing to undo.
void WallConnection::OnExternalLineDetached()
{
    if (!m_spLine || !m_spLine->IsComplete())
    {
        SetWallData(nullptr, nullptr, nullptr);
        return;
    }
    if (!m_spOutsideLine)
        return;
    // The outside wall has gone: the socket's data goes back to being private.
    WallManager& walls = WallManager::m_sInstance;
    walls.DestroyRenderableForData(m_spLine.GetPtr());
    walls.DestroyRenderableForData(m_spExternal.GetPtr());
    walls.DestroyRenderableForData(m_spEmbedded.GetPtr());
    // The free flags are cleared before the destroy calls below, because data that is not free
    // stays intact when it is taken out of the manager.
    m_spLine->SetFree(false);
    m_spExternal->SetFree(false);
    if (m_spEmbedded)
        m_spEmbedded->SetFree(false);
    walls.DestroyLine(m_spLine);
    walls.DestroyPoint(m_spExternal);
    walls.DestroyPoint(m_spEmbedded);
    if (m_spExternal->IsFinalized())
        m_spExternal->SetFinalized(false);
    // Must come before the external point's definition is cleared below; otherwise the script
    // would get an empty name instead of that of the wall that went.
    NotifyOwner(false);
    m_spOutsideLine->GetEventHandler()->RemoveListener(this);
    m_spOutsideLine = nullptr;
    RegisterData();
    // Clearing the definitions lets the next wall bring its own, since OnOutsideLineFinalized
    // fills them in only when the line has none.
    m_spExternal->SetDefinition(nullptr);
    m_spLine->SetDefinition(nullptr);
}

// After a restore, the marker is tied to this socket again and ConfirmChanges sends its enabled
// flag back through NotifyOwner, so the owner's script learns the restored state.
bool WallConnection::BaseInit()
{
    const bool bOk = Nimbral::LightEntity::BaseInit();
    if (IsRestored() && m_spExternal)
        if (WallConnectionPoint* pMarker = m_spExternal->GetConnectionPoint())
        {
            pMarker->SetOwner(this);
            pMarker->ConfirmChanges();
        }
    return bOk;
}

// The removal callback fires first, while listeners can still see the socket's data and owner.
void WallConnection::DeInit()
{
    VSmartPtr<WallConnection> keepSelf = GetRefCount() > 0 ? this : nullptr;
    WallConnectionCallbackDataObject data(&OnRemoved, this, m_pOwner.Get());
    OnRemoved.TriggerCallbacks(&data);
    if (m_spLine)
    {
        // The id and the line are saved now because SetWallData empties the fields. The id is -1
        // when there is no external point.
        const int64_t iExternalID = m_spExternal ? m_spExternal->GetID() : -1;
        VSmartPtr<WallLineData> spLine = m_spLine;
        SetWallData(nullptr, nullptr, nullptr);
        WallManager& walls = WallManager::m_sInstance;
        walls.DestroyLine(spLine);
        m_pOwner = nullptr;
        // The point is looked up by id because it may have gone with the line; if so, nothing is
        // found and nothing is done.
        if (WallPointData* pPoint = walls.FindWallPoint(iExternalID); pPoint && !pPoint->IsFinalized())
            pPoint->SetFinalized(true);
        walls.UpdateDirtyRenderables();
    }
    Nimbral::LightEntity::DeInit();
}

// Moves both points along with the socket: the external one to its position, the embedded one to
// the transformed position.
void WallConnection::OnObject3DChanged(int iFlags)
{
    Nimbral::LightEntity::OnObject3DChanged(iFlags);
    if (!(iFlags & VIS_OBJECT3D_POSCHANGED))
        return;
    if (m_spExternal)
        m_spExternal->SetPosition(WallVector_s(GetPosition()));
    if (m_spEmbedded)
        m_spEmbedded->SetPosition(GetTransformedEmbeddedPosition());
}

void WallConnection::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    // Handling an event may drop the last reference to this entity: it lives to the end.
    VSmartPtr<WallConnection> keepSelf = GetRefCount() > 0 ? this : nullptr;
    if (const Nimbral::Event* pEvent = WallEvents::EventOf(iID, iParamA))
        HandleEvent(pEvent);
    Nimbral::LightEntity::MessageFunction(iID, iParamA, iParamB);
}

void WallConnection::Serialize(VArchive& ar)
{
    Nimbral::LightEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_vEmbeddedPosition.XYZ();
        ar.WriteObject(m_spExternal);
        ar.WriteObject(m_spEmbedded);
        ar.WriteObject(m_spLine);
        ar.WriteObject(m_pOwner.Get());
        ar << m_sName;
        ar.WriteObject(m_spOutsideLine);
        return;
    }
    // Fields must be read in exactly the order they are written above. A failed archive or a
    // version below 1 stops the read.
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return;
    VisVector_cl vEmbedded;
    ar >> vEmbedded;
    m_vEmbeddedPosition = WallVector_s(vEmbedded);
    m_spExternal = ar.ReadObject<WallPointData>();
    m_spEmbedded = ar.ReadObject<WallPointData>();
    m_spLine = ar.ReadObject<WallLineData>();
    m_pOwner = ar.ReadObject<GameEntity>();
    ar >> m_sName;
    m_spOutsideLine = ar.ReadObject<WallLineData>();
    if (ar.IsFailed())
        return;
    // Listeners are not part of the record, so they are added again here. The embedded point needs
    // none, as HandleEvent ignores it.
    if (m_spExternal)
    {
        m_spExternal->GetEventHandler()->AddListener(this);
        if (WallConnectionPoint* pMarker = m_spExternal->GetConnectionPoint())
            pMarker->SetOwner(this);
    }
    if (m_spOutsideLine)
        m_spOutsideLine->GetEventHandler()->AddListener(this);
}

// Drops whatever a partial read left in the fields, so that no half-read link is used later.
void WallConnection::OnDeserializationFailed()
{
    m_spExternal = nullptr;
    m_spEmbedded = nullptr;
    m_spLine = nullptr;
    m_spOutsideLine = nullptr;
    m_pOwner = nullptr;
    Nimbral::LightEntity::OnDeserializationFailed();
}
} // namespace TorvaneBase
