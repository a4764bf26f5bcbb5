/*
 * Implements the line side of the two-way link between wall lines and points. Attaching, replacing
 * and detaching end up in SetPoint, which updates the slot, tells the point, adjusts the listening
 * and raises the event. Loading bypasses it and fills the slots straight from the record. The wall
 * manager is told of changes to the layout and geometry, and it also carries out the teardown when
 * a free line loses a point. Ids come from one static counter that loading pushes past the ids it
 * reads.
 */
#include "walls/WallLineData.h"

#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventHandlerComponent.h"
#include "vision/VArchive.h"
#include "walls/WallEvents.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRecord.h"
#include "walls/WallSlots.h"

#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WallLineData, VTypedObject, &g_TorvaneModule)

int64_t WallLineData::m_sIDCounter = 0;

// Hands out the current value and then advances: a counter at 5 returns 5 and is left at 6.
int64_t TakeFreshWallID(int64_t& iCounter)
{
    const int64_t iID = iCounter;
    // Two's-complement wrap rather than overflow: the counter is never meant to get there.
    iCounter = static_cast<int64_t>(static_cast<uint64_t>(iCounter) + 1u);
    return iID;
}

// Keeps later fresh ids clear of loaded ones. With the counter at 5, reading 7 moves it to 8,
// while reading 3 leaves it at 5.
void RaiseWallIDCounter(int64_t& iCounter, int64_t iIDRead)
{
    if (iIDRead >= iCounter)
        iCounter = static_cast<int64_t>(static_cast<uint64_t>(iIDRead) + 1u);
}

const WallDefinition* FindWallDefinition(const char* szName)
{
    if (!szName || !*szName)
        return nullptr;
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szName);
    // The type is checked before the cast because the manager looks up definitions of other kinds
    // by name as well.
    return pDefinition && pDefinition->IsOfType(WallDefinition::GetClassTypeId())
               ? static_cast<const WallDefinition*>(pDefinition)
               : nullptr;
}

WallLineData::WallLineData()
{
    m_pEvents = WallEvents::AddHandler(this);
}

WallLineData::WallLineData(int64_t iID) : WallLineData()
{
    // The id is taken as given and the counter does not move, so the caller answers for its
    // uniqueness.
    m_iID = iID;
}

WallLineData::WallLineData(WallPointData* pA, WallPointData* pB) : WallLineData()
{
    m_iID = TakeFreshWallID(m_sIDCounter);
    AttachPoints(pA, pB);
}

WallLineData::~WallLineData() = default;

void WallLineData::Raise(const char* szEvent)
{
    WallEvents::Raise(m_pEvents, szEvent);
}

WallPointData* WallLineData::GetPoint(int iSlot) const
{
    return InSlot(m_spPoints, iSlot);
}

WallPointData* WallLineData::GetOtherPoint(const WallPointData* pPoint) const
{
    return m_spPoints[0].GetPtr() == pPoint ? m_spPoints[1].GetPtr() : m_spPoints[0].GetPtr();
}

WallPointData* WallLineData::GetPointSharedWithLine(const WallLineData* pOther) const
{
    if (!pOther)
        return nullptr;
    for (const VSmartPtr<WallPointData>& spPoint : m_spPoints)
        if (spPoint && (spPoint == pOther->m_spPoints[0] || spPoint == pOther->m_spPoints[1]))
            return spPoint;
    return nullptr;
}

int WallLineData::GetSlotOf(const WallPointData* pPoint) const
{
    return SlotOf(m_spPoints, pPoint);
}

void WallLineData::SetDefinition(const WallDefinition* pDefinition)
{
    m_pDefinition = pDefinition;
    for (const VSmartPtr<WallPointData>& spPoint : m_spPoints)
        if (spPoint)
            spPoint->SetDefinition(pDefinition);
}

void WallLineData::SetFinalized(bool bFinalized)
{
    if (m_bFinalized == bFinalized)
        return;
    // SetPoint passes no definition on, so a point attached after SetDefinition gets the line's
    // definition here at the latest.
    if (m_pDefinition)
        for (const VSmartPtr<WallPointData>& spPoint : m_spPoints)
            if (spPoint)
                spPoint->SetDefinition(m_pDefinition);
    // Listeners hear the change before it is stored: they still see the old state.
    Raise(WallEvents::ON_FINALIZED);
    m_bFinalized = bFinalized;
}

void WallLineData::SetPoint(int iSlot, WallPointData* pPoint)
{
    if (iSlot != 0 && iSlot != 1)
        return;
    // Besides saving work, this stops recursion: a point that calls back with the link already in
    // place ends here.
    if (m_spPoints[iSlot].GetPtr() == pPoint)
        return;
    WallManager::m_sInstance.NoteLayoutChanged();
    VSmartPtr<WallLineData> keepSelf = KeepAlive(this);
    // The local reference keeps the old point alive after the slot lets go, since DetachLine and
    // RemoveListener still need it.
    if (VSmartPtr<WallPointData> old = m_spPoints[iSlot])
    {
        // Cleared before the point is told, so a call back into this line no longer finds the
        // point in this slot.
        m_spPoints[iSlot] = nullptr;
        m_bComplete = false;
        old->DetachLine(this);
        old->GetEventHandler()->RemoveListener(this);
        Raise(WallEvents::ON_POINT_DETACHED);
    }
    m_spPoints[iSlot] = pPoint;
    // Set before AttachLine and the event, so the point and the listeners see the finished state
    // of the line.
    m_bComplete = m_spPoints[0] && m_spPoints[1];
    WallManager::m_sInstance.MarkLineGeometryChanged();
    if (pPoint)
    {
        pPoint->AttachLine(this);
        pPoint->GetEventHandler()->AddListener(this);
        Raise(WallEvents::ON_POINT_ATTACHED);
    }
}

void WallLineData::AttachPoint(WallPointData* pPoint)
{
    if (!pPoint || GetSlotOf(pPoint) >= 0)
        return;
    const int iSlot = FreeSlot(m_spPoints);
    if (iSlot >= 0)
        SetPoint(iSlot, pPoint); // a line has two ends; a third point is ignored
}

void WallLineData::AttachPoints(WallPointData* pA, WallPointData* pB)
{
    PlacePair(m_spPoints, pA, pB, [this](int iSlot, WallPointData* pPoint) { SetPoint(iSlot, pPoint); });
}

// Passing none as the new point simply detaches the old one.
void WallLineData::ReplacePoint(WallPointData* pOld, WallPointData* pNew)
{
    const int iSlot = GetSlotOf(pOld);
    if (iSlot >= 0)
        SetPoint(iSlot, pNew);
}

void WallLineData::DetachPoint(int iSlot)
{
    SetPoint(iSlot, nullptr);
}

void WallLineData::DetachPoint(WallPointData* pPoint)
{
    const int iSlot = GetSlotOf(pPoint);
    if (iSlot >= 0)
        SetPoint(iSlot, nullptr);
}

void WallLineData::DetachPoints()
{
    SetPoint(0, nullptr);
    SetPoint(1, nullptr);
}

float WallLineData::GetLength2D() const
{
    if (!m_bComplete)
        return 0.0f;
    const float dx = m_spPoints[1]->GetPosition().x - m_spPoints[0]->GetPosition().x;
    const float dy = m_spPoints[1]->GetPosition().y - m_spPoints[0]->GetPosition().y;
    // Height is ignored: ends 300 apart in x and 400 in y give 500, however far apart they are in
    // z.
    return std::sqrt(dx * dx + dy * dy);
}

VisVector_cl WallLineData::GetDirection(bool bFlatten) const
{
    if (!m_bComplete)
        return VisVector_cl();
    VisVector_cl v = m_spPoints[1]->GetPosition().XYZ() - m_spPoints[0]->GetPosition().XYZ();
    // Flattening has to come before normalizing to keep unit length: (3, 4, 12) becomes (0.6, 0.8,
    // 0), whereas zeroing z afterwards would leave a vector of length 5/13.
    if (bFlatten)
        v.z = 0.0f;
    v.Normalize();
    return v;
}

void WallLineData::HandleEvent(const Nimbral::Event* pEvent)
{
    if (!WallEvents::Is(pEvent, WallEvents::ON_DEINIT) || !m_bFree)
        return;
    for (const VSmartPtr<WallPointData>& spPoint : m_spPoints)
    {
        // The sender is compared because the line listens to both its points, and the cast gives
        // both sides of the comparison the same type.
        if (spPoint && static_cast<VisTypedEngineObject_cl*>(spPoint.GetPtr()) == pEvent->GetSender())
        {
            // Teardown may release the last outside reference, so this one holds the line until
            // the call has returned. The loop must not go on afterwards, as the slots may have
            // changed.
            VSmartPtr<WallLineData> keepSelf = KeepAlive(this);
            WallManager::m_sInstance.DestroyLine(this);
            return;
        }
    }
}

void WallLineData::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    (void)iParamB;
    if (const Nimbral::Event* pEvent = WallEvents::EventOf(iID, iParamA))
        HandleEvent(pEvent);
}

void WallLineData::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_iID << m_bComplete;
        WriteWallLinks(ar, m_spPoints);
        ar << m_bEditorSerialized;
        WriteWallDefinitionName(ar, m_pDefinition);
        ar << m_bClampedToHeight << m_bFree << m_bFinalized;
        return;
    }
    int32_t iVersion = 0;
    if (!ReadWallRecordVersion(ar, ARCHIVE_VERSION, iVersion, "wall line record of an unknown version"))
        return;
    ar >> m_iID >> m_bComplete;
    // The id the renderables are looked up by.
    WallManager::m_sInstance.NoteRenderablesChanged();
    ReadWallLinks(ar, m_spPoints, this);
    ar >> m_bEditorSerialized;
    // The name is only read here and resolved at the end, so a record that fails midway leaves the
    // definition as it was.
    const VString sDefinition = ar.ReadStringBinary();
    ar >> m_bClampedToHeight >> m_bFree;
    // Lines saved before the flag existed were all built wall.
    m_bFinalized = true;
    if (iVersion >= 2)
        ar >> m_bFinalized;
    // Values from a failed read must not reach the shared id counter, which every later line draws
    // from.
    if (ar.IsFailed())
        return;
    RaiseWallIDCounter(m_sIDCounter, m_iID);
    m_pDefinition = FindWallDefinition(sDefinition.AsChar());
}

void WallLineData::OnDeserializationFailed()
{
    m_spPoints[0] = nullptr;
    m_spPoints[1] = nullptr;
    // The slots were emptied without SetPoint, which normally reports both changes, so they are
    // reported by hand. No detach call or event goes to the points.
    WallManager::m_sInstance.MarkLineGeometryChanged();
    WallManager::m_sInstance.NoteLayoutChanged();
}
} // namespace TorvaneBase
