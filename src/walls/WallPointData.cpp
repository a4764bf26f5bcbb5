/*
 * Keeps one joint of the wall graph: its position, up to two lines in two slots, and the marker
 * entity that shows it. Edits to the slots run through SetLine or StoreLine, which tell the line,
 * listen to its events, move the manager's layout stamp and raise the matching event;
 * UpdateConnectionPoint then adjusts the marker. When a line announces its tear-down, HandleEvent
 * empties that slot and may have the manager destroy the point. Loading and its failure path write
 * the fields directly instead.
 */
#include "walls/WallPointData.h"

#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VArchive.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallRecord.h"
#include "walls/WallSlots.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WallPointData, VTypedObject, &g_TorvaneModule)

int64_t WallPointData::m_sIDCounter = 0;

WallPointData::WallPointData()
{
    m_pEvents = WallEvents::AddHandler(this);
}

WallPointData::WallPointData(int64_t iID) : WallPointData()
{
    // Takes the id as given and leaves the counter alone; only the constructor from a position
    // draws a fresh id.
    m_iID = iID;
}

WallPointData::WallPointData(const WallVector_s& vPosition) : WallPointData()
{
    m_iID = TakeFreshWallID(m_sIDCounter);
    m_vPosition = vPosition;
}

WallPointData::~WallPointData() = default;

void WallPointData::Raise(const char* szEvent)
{
    WallEvents::Raise(m_pEvents, szEvent);
}

void WallPointData::SetPosition(const WallVector_s& vPosition)
{
    // An unchanged position ends here, so it neither makes the line index stale nor wakes
    // listeners. Otherwise the index and the marker are brought up to date before the event, and
    // handlers see the new state.
    if (m_vPosition.SameXYZ(vPosition))
        return;
    m_vPosition = vPosition;
    WallManager::m_sInstance.MarkLineGeometryChanged();
    if (m_spConnectionPoint)
        m_spConnectionPoint->SetPosition(m_vPosition.XYZ());
    Raise(WallEvents::ON_POSITION_CHANGED);
}

void WallPointData::AllowConnectionPoint(bool bAllow)
{
    if (m_bAllowConnectionPoint == bAllow)
        return;
    m_bAllowConnectionPoint = bAllow;
    UpdateConnectionPoint();
}

void WallPointData::SetFinalized(bool bFinalized)
{
    if (m_bFinalized == bFinalized)
        return;
    m_bFinalized = bFinalized;
    UpdateConnectionPoint();
}

WallLineData* WallPointData::GetLine(int iSlot) const
{
    return InSlot(m_spLines, iSlot);
}

int WallPointData::GetNumLinesConnected() const
{
    return (m_spLines[0] ? 1 : 0) + (m_spLines[1] ? 1 : 0);
}

int WallPointData::GetSlotOf(const WallLineData* pLine) const
{
    return SlotOf(m_spLines, pLine);
}

void WallPointData::SetLine(int iSlot, WallLineData* pLine)
{
    if (iSlot != 0 && iSlot != 1)
        return;
    if (m_spLines[iSlot].GetPtr() == pLine)
        return;
    WallManager::m_sInstance.NoteLayoutChanged();
    // Whatever the neighbours do in their handlers, this point lives to the end of the call.
    VSmartPtr<WallPointData> keepSelf = KeepAlive(this);
    if (VSmartPtr<WallLineData> old = m_spLines[iSlot])
    {
        // The slot is emptied before the line is told: should the line call DetachLine back, it no
        // longer finds itself here and the recursion ends. The local reference keeps the line
        // alive through the calls below.
        m_spLines[iSlot] = nullptr;
        old->DetachPoint(this);
        old->GetEventHandler()->RemoveListener(this);
        Raise(WallEvents::ON_LINE_DETACHED);
    }
    StoreLine(iSlot, pLine);
    UpdateConnectionPoint();
}

// Expects an empty slot, which both callers ensure. The line is stored before AttachPoint, so a
// call back into AttachLine finds it already placed and returns.
void WallPointData::StoreLine(int iSlot, WallLineData* pLine)
{
    m_spLines[iSlot] = pLine;
    WallManager::m_sInstance.NoteLayoutChanged();
    if (!pLine)
        return;
    pLine->AttachPoint(this);
    pLine->GetEventHandler()->AddListener(this);
    Raise(WallEvents::ON_LINE_ATTACHED);
}

void WallPointData::AttachLine(WallLineData* pLine)
{
    if (!pLine || GetSlotOf(pLine) >= 0)
        return;
    const int iSlot = FreeSlot(m_spLines);
    if (iSlot < 0)
        return; // a joint carries two lines at most; a third is ignored
    VSmartPtr<WallPointData> keepSelf = KeepAlive(this);
    StoreLine(iSlot, pLine);
    UpdateConnectionPoint();
}

void WallPointData::AttachLines(WallLineData* pA, WallLineData* pB)
{
    PlacePair(m_spLines, pA, pB, [this](int iSlot, WallLineData* pLine) { SetLine(iSlot, pLine); });
}

void WallPointData::DetachLine(WallLineData* pLine)
{
    const int iSlot = GetSlotOf(pLine);
    if (iSlot >= 0)
        SetLine(iSlot, nullptr);
}

void WallPointData::DetachLine(int iSlot)
{
    SetLine(iSlot, nullptr);
}

void WallPointData::DetachLines()
{
    SetLine(0, nullptr);
    SetLine(1, nullptr);
}

WallConnectionPoint* WallPointData::GetConnectionPoint() const
{
    return m_spConnectionPoint;
}

// The marker is locked unless exactly one line is attached: with 0 or 2 lines it is locked, with 1
// it is open. Withdrawing a flag returns early and leaves an existing marker as it was.
void WallPointData::UpdateConnectionPoint()
{
    // A point being torn down makes no new marker: the old one has just left with the point.
    if (!m_bFinalized || !m_bAllowConnectionPoint || m_bDeInit)
        return;
    if (!m_spConnectionPoint)
    {
        VisBaseEntity_cl* pEntity = Nimbral::EntityManager::Instance().CreateEntity(
            "WallConnectionPoint", VisVector_cl(0.0f, 0.0f, 0.0f));
        auto* pMarker = pEntity && pEntity->IsOfType(WallConnectionPoint::GetClassTypeId())
                            ? static_cast<WallConnectionPoint*>(pEntity)
                            : nullptr;
        if (!pMarker)
            return;
        // The new entity is not stored here; the field has to be filled through SetConnectionPoint
        // during this call, which is why it is tested again below.
        pMarker->SetPointData(this);
    }
    if (m_spConnectionPoint)
        m_spConnectionPoint->LockConnection(GetNumLinesConnected() != 1);
}

void WallPointData::SetConnectionPoint(WallConnectionPoint* pEntity)
{
    if (m_spConnectionPoint.GetPtr() == pEntity)
        return;
    VSmartPtr<WallConnectionPoint> old = m_spConnectionPoint;
    // Stored before either entity is told, so a call back with the same entity ends at the first
    // check.
    m_spConnectionPoint = pEntity;
    if (old)
        old->SetPointData(nullptr);
    if (pEntity)
        pEntity->SetPointData(this);
}

void WallPointData::DeInit()
{
    VSmartPtr<WallPointData> keepSelf = KeepAlive(this);
    // Set before the slots are emptied, because each SetLine ends in UpdateConnectionPoint, which
    // must not create a marker now. The event goes out while the lines are still attached, so
    // listeners can still read them.
    m_bDeInit = true;
    Raise(WallEvents::ON_DEINIT);
    SetLine(0, nullptr);
    SetLine(1, nullptr);
    SetConnectionPoint(nullptr);
    m_pDefinition = nullptr;
}

void WallPointData::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!WallEvents::Is(pEvent, WallEvents::ON_DEINIT))
        return;
    for (int i = 0; i < 2; ++i)
    {
        if (m_spLines[i] &&
            static_cast<VisTypedEngineObject_cl*>(m_spLines[i].GetPtr()) == pEvent->GetSender())
        {
            VSmartPtr<WallPointData> keepSelf = KeepAlive(this);
            SetLine(i, nullptr);
            // A free point goes with its last line. With lines in both slots, the first tear-down
            // leaves a count of 1 and the point stays; the second leaves 0 and it is destroyed. A
            // point that is not free stays registered without lines.
            if (GetNumLinesConnected() == 0 && m_bFree)
                WallManager::m_sInstance.DestroyPoint(this);
            return;
        }
    }
}

void WallPointData::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    if (const Nimbral::Event* pEvent = WallEvents::EventOf(iID, iParamA))
        HandleEvent(pEvent);
}

// Reading must follow the order of writing exactly. A new field belongs at the end behind a
// version test, as with m_bFinalized, which keeps its present value when an older record is read.
void WallPointData::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        WriteWallLinks(ar, m_spLines);
        ar << m_vPosition.XYZ();
        ar << m_iID;
        ar.WriteObject(m_spConnectionPoint.GetPtr());
        ar << m_bAllowConnectionPoint << m_bEditorSerialized;
        WriteWallDefinitionName(ar, m_pDefinition);
        ar << m_bFree << m_bFinalized;
        return;
    }
    int32_t iVersion = 0;
    if (!ReadWallRecordVersion(ar, ARCHIVE_VERSION, iVersion, "wall point record of an unknown version"))
        return;
    ReadWallLinks(ar, m_spLines, this);
    VisVector_cl vPosition;
    ar >> vPosition;
    m_vPosition = WallVector_s(vPosition);
    ar >> m_iID;
    // The id the renderables are looked up by.
    WallManager::m_sInstance.NoteRenderablesChanged();
    m_spConnectionPoint = ar.ReadObject<WallConnectionPoint>();
    ar >> m_bAllowConnectionPoint >> m_bEditorSerialized;
    const VString sDefinition = ar.ReadStringBinary();
    ar >> m_bFree;
    if (iVersion >= 2)
        ar >> m_bFinalized;
    if (ar.IsFailed())
        return;
    // Reached only when the whole record was read, so a broken one cannot move the counter.
    // Raising it keeps later fresh ids from repeating a loaded one.
    RaiseWallIDCounter(m_sIDCounter, m_iID);
    m_pDefinition = FindWallDefinition(sDefinition.AsChar());
}

void WallPointData::OnDeserializationFailed()
{
    // A half-read graph is dropped whole: cut the links that would keep it alive in a circle.
    m_spLines[0] = nullptr;
    m_spLines[1] = nullptr;
    m_spConnectionPoint = nullptr;
    // The slots were cleared without SetLine, so no event is raised and the stamp has to be moved
    // by hand.
    WallManager::m_sInstance.NoteLayoutChanged();
}
} // namespace TorvaneBase
