/*
 * Keeps the wall graph, points joined by lines, in two maps keyed by id, next to the lists of
 * renderables that show it. A commit turns a change set into graph entries, first trying to merge
 * a lone new line into the walls it continues, and then creates and lays out renderables; a split
 * replaces a line by what is left on either side of a broken piece. Frame and tick callbacks drive
 * the layout walk, and the tick also empties the queue of lines to destroy. Cached look-ups depend
 * on bookkeeping: a changed line map marks the line index stale, and a changed renderable list
 * raises a revision. Loading checks a whole record before it touches any of this.
 */
#include "walls/WallManager.h"

#include "entities/GameEntity.h"
#include "entities/WallDefinition.h"
#include "framework/GameFramework.h"
#include "nimbral/GameManager.h"
#include "nimbral/SimulationManager.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VArchive.h"
#include "vision/VLeasedVector.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallChanges.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallEvents.h"
#include "walls/WallLineData.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>

namespace TorvaneBase
{
WallManager WallManager::m_sInstance;

namespace
{
// The engine's angle between two vectors, in degrees (NaN when either is zero).
float AngleBetweenDegrees(const VisVector_cl& a, const VisVector_cl& b)
{
    const float fLengths = a.GetLength() * b.GetLength();
    float c = a.Dot(b) / fLengths;
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos gives NaN. A
    // NaN from a zero vector passes through the clamp, as both of its comparisons fail.
    c = std::clamp(c, -1.0f, 1.0f);
    return std::acos(c) * (180.0f / 3.14159265358979323846f);
}

// A free wall end that a new line in direction dir may extend: one line, free, and the line
// running within the merge angle of dir (either way along it). Gives the line.
bool IsMergeableEnd(const WallPointData* pPoint, const VisVector_cl& dir, WallLineData*& pLineOut)
{
    pLineOut = nullptr;
    if (!pPoint || pPoint->GetNumLinesConnected() != 1 || !pPoint->IsFree())
        return false;
    // The single line may sit in either of the point's two slots.
    WallLineData* pLine = pPoint->GetLine(0) ? pPoint->GetLine(0) : pPoint->GetLine(1);
    if (!pLine->IsComplete())
        return false;
    const float fAngle = AngleBetweenDegrees(pLine->GetDirection(false), dir);
    // Angles near 0 and near 180 both pass, because the old line may have been drawn the other
    // way: at 180 the second test sees a difference of 0. The negated form turns away NaN from a
    // line or direction without length.
    if (!(fAngle <= WallManager::MERGE_ANGLE_DEGREES ||
          std::fabs(fAngle - 180.0f) <= WallManager::MERGE_ANGLE_DEGREES))
        return false;
    pLineOut = pLine;
    return true;
}

template <class T> T* Lookup(const std::map<int64_t, VSmartPtr<T>>& map, int64_t iID)
{
    // Uses find because operator[] would add an empty entry for an unknown id. The result is null
    // for a missing id.
    auto it = map.find(iID);
    return it == map.end() ? nullptr : it->second.GetPtr();
}
} // namespace

// Joins the senders whose events arrive in OnHandleCallback, which tells them apart by sender.
// LeaveCallbacks has to take back the same three.
void WallManager::JoinCallbacks()
{
    Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void WallManager::LeaveCallbacks()
{
    Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

// ---------------------------------------------------------------------------------------------
// Registry

WallPointData* WallManager::CreatePoint(const WallVector_s& vPosition)
{
    // The new object is in no map yet; AddPoint files it under its id.
    return new WallPointData(vPosition);
}

WallPointData* WallManager::CreatePoint(int64_t iID)
{
    // Null for an id already in use, so a caller naming its own id must check the result.
    return m_Points.contains(iID) ? nullptr : new WallPointData(iID);
}

WallLineData* WallManager::CreateLine(WallPointData* pA, WallPointData* pB)
{
    return new WallLineData(pA, pB);
}

WallLineData* WallManager::CreateLine(int64_t iID)
{
    return m_Lines.contains(iID) ? nullptr : new WallLineData(iID);
}

void WallManager::AddPoint(WallPointData* pPoint)
{
    // An entry already filed under the id stays as it is. The commit relies on this when it adds
    // points that were registered before.
    if (pPoint)
        m_Points.try_emplace(pPoint->GetID(), pPoint);
}

void WallManager::AddLine(WallLineData* pLine)
{
    // The second member is true only for a new entry, so adding a registered line again does not
    // cost an index rebuild.
    if (pLine && m_Lines.try_emplace(pLine->GetID(), pLine).second)
        m_LineIndex.MarkStale();
}

const WallLineIndex& WallManager::GetLineIndex()
{
    // Rebuilt on the first request after a change, so a run of added or removed lines costs one
    // rebuild.
    if (m_LineIndex.IsStale())
        m_LineIndex.Rebuild(m_Lines);
    return m_LineIndex;
}

WallPointData* WallManager::FindWallPoint(int64_t iID) const
{
    return Lookup(m_Points, iID);
}

WallLineData* WallManager::FindWallLine(int64_t iID) const
{
    return Lookup(m_Lines, iID);
}

void WallManager::DestroyPoint(WallPointData* pPoint)
{
    if (!pPoint)
        return;
    auto it = m_Points.find(pPoint->GetID());
    // Compares the object as well as the id, so that a different point carrying the same id cannot
    // push out the registered one.
    if (it == m_Points.end() || it->second.GetPtr() != pPoint)
        return;
    // The map may hold the last reference. Without this one the point could be gone after the
    // erase, before the lines below use it.
    VSmartPtr<WallPointData> keep = pPoint;
    m_Points.erase(it);
    // A point that is not free just leaves the map and keeps its data.
    if (pPoint->IsFree())
        pPoint->DeInit();
}

void WallManager::DestroyLine(WallLineData* pLine)
{
    if (!pLine)
        return;
    auto it = m_Lines.find(pLine->GetID());
    if (it == m_Lines.end() || it->second.GetPtr() != pLine)
        return;
    // Holds the line through the erase and the event below, as in DestroyPoint.
    VSmartPtr<WallLineData> keep = pLine;
    m_Lines.erase(it);
    m_LineIndex.MarkStale();
    if (!pLine->IsFree())
        return;
    // Raised while both ends and the definition are still set, so that listeners can read them;
    // they are cleared straight after.
    pLine->Raise(WallEvents::ON_DEINIT);
    pLine->SetPoint(0, nullptr);
    pLine->SetPoint(1, nullptr);
    pLine->m_pDefinition = nullptr;
}

// Puts the destruction off until the next simulation tick. The queue holds a reference, so the
// line lives until then even if nothing else keeps it.
void WallManager::DestroyLineOnFrame(WallLineData* pLine)
{
    if (!pLine)
        return;
    // The renderable line may report the same line on several frames: it is destroyed once.
    for (const VSmartPtr<WallLineData>& spQueued : m_LinesToDestroy)
        if (spQueued.GetPtr() == pLine)
            return;
    m_LinesToDestroy.emplace_back(pLine);
}

void WallManager::DestroyQueuedLines()
{
    std::vector<VSmartPtr<WallLineData>> lines;
    // The queue is emptied before the walk, so a line queued during a destruction goes into the
    // member list for the next tick and does not disturb this loop.
    lines.swap(m_LinesToDestroy);
    for (const VSmartPtr<WallLineData>& spLine : lines)
        DestroyLine(spLine);
}

void WallManager::AddConnectionPoint(WallConnectionPoint* pEntity)
{
    // The list holds plain pointers and each entity once, so one removal is enough.
    if (pEntity &&
        std::find(m_ConnectionPoints.begin(), m_ConnectionPoints.end(), pEntity) == m_ConnectionPoints.end())
        m_ConnectionPoints.push_back(pEntity);
}

void WallManager::RemoveConnectionPoint(WallConnectionPoint* pEntity)
{
    std::erase(m_ConnectionPoints, pEntity);
}

// ---------------------------------------------------------------------------------------------
// Renderables

RenderableWallPoint* WallManager::CreateRenderableForData(WallPointData* pPoint, Estate* pEstate)
{
    if (!pPoint)
        return nullptr;
    // An existing renderable is handed back as it is: its estate is not changed and no creation
    // callback runs. That makes repeated calls for the same data harmless.
    if (RenderableWallPoint* pExisting = GetRenderablePointForID(pPoint->GetID()))
        return pExisting;
    RenderableWallPoint* pRenderable = CreateRenderableWallPoint(pPoint, pEstate);
    if (pRenderable)
    {
        // Runs after the renderable has been listed and given its estate, so listeners can already
        // find it by id.
        WallPointCallbackDataObject data(&OnRenderablePointCreated, pEstate, pRenderable);
        OnRenderablePointCreated.TriggerCallbacks(&data);
    }
    return pRenderable;
}

RenderableWallLine* WallManager::CreateRenderableForData(WallLineData* pLine, Estate* pEstate)
{
    if (!pLine)
        return nullptr;
    if (RenderableWallLine* pExisting = GetRenderableLineForID(pLine->GetID()))
        return pExisting;
    RenderableWallLine* pRenderable = CreateRenderableWallLine(pLine, pEstate);
    if (pRenderable)
    {
        WallLineCallbackDataObject data(&OnRenderableLineCreated, pEstate, pRenderable);
        OnRenderableLineCreated.TriggerCallbacks(&data);
    }
    return pRenderable;
}

RenderableWallLine* WallManager::CreateRenderableWallLine(WallLineData* pLine, Estate* pEstate)
{
    // Without a factory the graph still works and simply has no renderables; callers must be ready
    // for null.
    if (!m_pRenderableFactory || !pLine)
        return nullptr;
    RenderableWallLine* pRenderable = m_pRenderableFactory->CreateRenderableLine(pLine);
    if (!pRenderable)
        return nullptr;
    AddRenderableWallLine(pRenderable);
    for (GameEntity* pPiece : pRenderable->GetPieces())
        if (pPiece)
            pPiece->SetEstate(pEstate);
    return pRenderable;
}

RenderableWallPoint* WallManager::CreateRenderableWallPoint(WallPointData* pPoint, Estate* pEstate)
{
    if (!m_pRenderableFactory || !pPoint)
        return nullptr;
    RenderableWallPoint* pRenderable = m_pRenderableFactory->CreateRenderablePoint(pPoint);
    if (!pRenderable)
        return nullptr;
    AddRenderableWallPoint(pRenderable);
    if (GameEntity* pEntity = pRenderable->GetEntity())
        pEntity->SetEstate(pEstate);
    return pRenderable;
}

void WallManager::DestroyRenderableForData(WallPointData* pPoint)
{
    if (pPoint)
        if (RenderableWallPoint* pRenderable = GetRenderablePointForID(pPoint->GetID()))
            RemoveRenderableWallPoint(pRenderable);
}

void WallManager::DestroyRenderableForData(WallLineData* pLine)
{
    if (pLine)
        if (RenderableWallLine* pRenderable = GetRenderableLineForID(pLine->GetID()))
            RemoveRenderableWallLine(pRenderable);
}

namespace
{
// Lists up to this long are scanned: a few entries cost less than the index's search and the
// checks around it.
constexpr size_t SCAN_LIMIT = 8;

// The scan the index stands in for.
template <typename T> T* ScanForID(const std::vector<VSmartPtr<T>>& list, int64_t iID)
{
    // Entries whose data has been let go are passed over. With two entries for one id, the first
    // in list order wins, and the index has to give the same answer.
    for (const VSmartPtr<T>& spRenderable : list)
        if (spRenderable->GetData() && spRenderable->GetData()->GetID() == iID)
            return spRenderable;
    return nullptr;
}
} // namespace

// Answers from a sorted vector of id and pointer pairs, built when first needed and built again
// once the list's revision has moved on. Short lists skip it. The index is only a cache, which is
// why a const method may refresh it; the answer has to match a plain scan of the list.
template <typename T>
T* WallManager::FindRenderable(const std::vector<VSmartPtr<T>>& list, RenderableIndex_s<T>& index,
                               int64_t iID) const
{
    if (list.size() <= SCAN_LIMIT)
        return ScanForID(list, iID);
    if (!index.m_bBuilt || index.m_iRevision != m_iRenderableRevision)
    {
        index.m_ByID.clear();
        for (const VSmartPtr<T>& spRenderable : list)
            if (spRenderable->GetData())
                index.m_ByID.emplace_back(spRenderable->GetData()->GetID(), spRenderable.GetPtr());
        // Stable, so that the first of an id in list order leads its run and unique keeps it.
        std::stable_sort(index.m_ByID.begin(), index.m_ByID.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Entries (7, A), (3, B), (7, C) sort to (3, B), (7, A), (7, C), and (7, C) is dropped. A
        // is also what the scan would find for 7.
        index.m_ByID.erase(std::unique(index.m_ByID.begin(), index.m_ByID.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; }),
                           index.m_ByID.end());
        index.m_iRevision = m_iRenderableRevision;
        index.m_bBuilt = true;
    }
    // Gives the first entry whose id is not below the wanted one, so the id is compared again:
    // searching for 5 among 3 and 7 lands on 7 and must end in null.
    const auto it = std::lower_bound(index.m_ByID.begin(), index.m_ByID.end(), iID,
                                     [](const auto& entry, int64_t iKey) { return entry.first < iKey; });
    T* pFound = it != index.m_ByID.end() && it->first == iID ? it->second : nullptr;
    // A renderable let go of its data without telling (a removal under way): scan, and build
    // the index again on the next look-up.
    if (pFound && !(pFound->GetData() && pFound->GetData()->GetID() == iID))
    {
        index.m_bBuilt = false;
        return ScanForID(list, iID);
    }
    // Holds the index to the scan's answer in builds with assertions; elsewhere the extra scan
    // disappears.
    assert(pFound == ScanForID(list, iID));
    return pFound;
}

RenderableWallPoint* WallManager::GetRenderablePointForID(int64_t iID) const
{
    return FindRenderable(m_RenderablePoints, m_PointsByID, iID);
}

RenderableWallLine* WallManager::GetRenderableLineForID(int64_t iID) const
{
    return FindRenderable(m_RenderableLines, m_LinesByID, iID);
}

void WallManager::AddRenderableWallPoint(RenderableWallPoint* pRenderable)
{
    // The revision rises only when the list really grew, so adding a known renderable does not
    // throw the index away.
    if (pRenderable && std::find(m_RenderablePoints.begin(), m_RenderablePoints.end(), pRenderable) ==
                           m_RenderablePoints.end())
    {
        m_RenderablePoints.emplace_back(pRenderable);
        NoteRenderablesChanged();
    }
}

void WallManager::AddRenderableWallLine(RenderableWallLine* pRenderable)
{
    if (pRenderable &&
        std::find(m_RenderableLines.begin(), m_RenderableLines.end(), pRenderable) == m_RenderableLines.end())
    {
        m_RenderableLines.emplace_back(pRenderable);
        NoteRenderablesChanged();
    }
}

void WallManager::RemoveRenderableWallLine(RenderableWallLine* pRenderable)
{
    auto it = std::find(m_RenderableLines.begin(), m_RenderableLines.end(), pRenderable);
    if (it == m_RenderableLines.end())
        return;
    // The list may hold the last reference, and the renderable is still needed through the
    // callbacks, DeInit and the erase.
    VSmartPtr<RenderableWallLine> keep = pRenderable;
    WallLineCallbackDataObject data(&OnRenderableLineRemoved, nullptr, pRenderable);
    // Listeners are told first, while the renderable is still listed and has not been torn down.
    OnRenderableLineRemoved.TriggerCallbacks(&data);
    pRenderable->DeInit();
    // The tear-down may have changed the list: find the entry again.
    std::erase(m_RenderableLines, keep);
    NoteRenderablesChanged();
}

void WallManager::RemoveRenderableWallPoint(RenderableWallPoint* pRenderable)
{
    auto it = std::find(m_RenderablePoints.begin(), m_RenderablePoints.end(), pRenderable);
    if (it == m_RenderablePoints.end())
        return;
    VSmartPtr<RenderableWallPoint> keep = pRenderable;
    WallPointCallbackDataObject data(&OnRenderablePointRemoved, nullptr, pRenderable);
    OnRenderablePointRemoved.TriggerCallbacks(&data);
    // The order matters: the event comes while the entity and data are still there, then the
    // entity goes, then the data. Until the erase below, the index may still name this entry under
    // its old id; FindRenderable notices the missing data and scans instead.
    pRenderable->RaiseDeInit();
    pRenderable->RemoveEntity();
    pRenderable->SetData(nullptr);
    std::erase(m_RenderablePoints, keep);
    NoteRenderablesChanged();
}

bool WallManager::IsLayoutHeld()
{
    // The state flag holds the layout in every mode. Without it, reduced mode never holds, and the
    // normal mode holds outside a simulation tick, so that changes seen on a frame wait for the
    // tick.
    if (Nimbral::GameManager::Instance().GetFirstStateFlag())
        return true;
    return !GameFramework::Instance().IsReducedMode() &&
           !Nimbral::SimulationManager::Instance().IsInSimulationTick();
}

void WallManager::UpdateDirtyRenderables()
{
    // Asking every line is only needed after the list changed. An empty list counts as reporting;
    // a single line that does not report makes the walk run on every call, even with the layout
    // held.
    if (m_iReportRevision != m_iRenderableRevision)
    {
        m_iReportRevision = m_iRenderableRevision;
        m_bLinesReport = std::all_of(m_RenderableLines.begin(), m_RenderableLines.end(),
                                     [](const VSmartPtr<RenderableWallLine>& spLine)
                                     { return spLine->ReportsLayoutChanges(); });
    }
    // Such a walk would do what the last one did, or, with the layout held, nothing.
    if (m_bLinesReport && m_iSettledStamp == m_iLayoutStamp)
        return;
    const bool bHeld = IsLayoutHeld();
    if (m_bLinesReport && bHeld)
        return;
    // Read before the walk so that changes made by the walk itself show. If the stamp goes from 5
    // to 6 on the way, nothing is settled and the next call walks again; if that one leaves it at
    // 6, then 6 is settled and later calls return early until the stamp moves.
    const uint64_t iStamp = m_iLayoutStamp;
    ++m_iLayoutWalks;
    // A mesh update may add or remove renderables: walk a copy.
    VLeasedVector<VSmartPtr<RenderableWallLine>> lines(m_UpdateScratch);
    // The copy also holds references, so a line removed by an earlier one's update is still there
    // when its turn comes.
    lines->assign(m_RenderableLines.begin(), m_RenderableLines.end());
    for (const VSmartPtr<RenderableWallLine>& spRenderable : *lines)
        spRenderable->UpdateMesh();
    // A walk that changed nothing finds the same at the same stamp: the inputs of every line's
    // way through UpdateMesh are what the stamp follows.
    if (!bHeld && m_iLayoutStamp == iStamp)
        m_iSettledStamp = iStamp;
}

// Ties a line's renderable to the renderables of its two end points. Those are looked up by id, so
// they must have been created before; an end without one is set to null. A null definition binds
// the ends and leaves the definitions alone.
void WallManager::BindRenderableEnds(RenderableWallLine* pRenderable, WallLineData* pLine,
                                     const WallDefinition* pDefinition)
{
    if (!pRenderable || !pLine)
        return;
    for (int i = 0; i < 2; ++i)
    {
        WallPointData* pPoint = pLine->GetPoint(i);
        RenderableWallPoint* pEnd = pPoint ? GetRenderablePointForID(pPoint->GetID()) : nullptr;
        pRenderable->SetPoint(i, pEnd);
        if (pEnd && pDefinition)
            pEnd->SetDefinition(pDefinition);
    }
    if (pDefinition)
        pRenderable->SetDefinition(pDefinition);
}

// ---------------------------------------------------------------------------------------------
// Commits

void WallManager::CommitChanges(WallChanges& changes, Estate* pEstate, bool bRenderables)
{
    if (changes.IsEmpty())
        return;
    // Ids in the set may be registered ones or mere names within the set. An object created for
    // such a name draws its own id, so newPoints and newLines are what link the name to the object
    // for the rest of the commit.
    const WallDefinition* pDefinition = changes.GetDefinition();
    PointMap newPoints;
    LineMap newLines;
    std::vector<VSmartPtr<WallPointData>> touchedPoints;
    std::vector<VSmartPtr<WallLineData>> touchedLines;
    auto resolvePoint = [&](int64_t iID) -> WallPointData*
    {
        // Registered ids are tried first, names made by this set second. Null when neither knows
        // the id.
        WallPointData* pPoint = FindWallPoint(iID);
        return pPoint ? pPoint : Lookup(newPoints, iID);
    };

    // Points named by the set: the registered one, or a new one with a fresh id.
    for (const WallChanges::PointChange& change : changes.GetPointChanges())
    {
        VSmartPtr<WallPointData> spPoint = FindWallPoint(change.m_iID);
        if (!spPoint)
            spPoint = CreatePoint(change.m_vPosition);
        newPoints[change.m_iID] = spPoint;
        AddPoint(spPoint);
    }

    // Has to run once the points exist and before the loops below: it takes the changes it has
    // dealt with out of the set, and the loops then pass them by.
    MergeCollinearLine(changes, pEstate, newPoints);

    for (const WallChanges::PointChange& change : changes.GetPointChanges())
    {
        WallPointData* pPoint = Lookup(newPoints, change.m_iID);
        if (!pPoint)
            continue;
        pPoint->SetDefinition(pDefinition);
        pPoint->SetPosition(change.m_vPosition);
        pPoint->AllowConnectionPoint(change.m_bAllowConnectionPoint);
        pPoint->SetFinalized(true);
        touchedPoints.emplace_back(pPoint);
    }

    for (const WallChanges::LineChange& change : changes.GetLineChanges())
    {
        WallPointData* pA = resolvePoint(change.m_iFirstPoint);
        WallPointData* pB = resolvePoint(change.m_iSecondPoint);
        VSmartPtr<WallLineData> spLine = FindWallLine(change.m_iID);
        if (!spLine)
            spLine = CreateLine(pA, pB);
        // The flag is only ever switched on here; a change without it leaves a registered line's
        // clamping as it was.
        if (change.m_bClampedToHeight)
            spLine->SetClampedToHeight(true);
        // The link is kept on both sides: the line names its points and each point names the line.
        // Setting one side alone would leave walks through the graph and the points' line counts
        // disagreeing.
        spLine->AttachPoints(pA, pB);
        if (pA)
            pA->AttachLine(spLine);
        if (pB)
            pB->AttachLine(spLine);
        spLine->SetDefinition(pDefinition);
        spLine->SetFinalized(true);
        AddLine(spLine);
        newLines[change.m_iID] = spLine;
        touchedLines.push_back(spLine);
    }

    // Points fastened to a line: how a wall started from an existing joint joins it.
    for (const WallChanges::PointChange& change : changes.GetPointChanges())
    {
        // A negative id means that the point is fastened to no line.
        if (change.m_iLineID < 0)
            continue;
        WallPointData* pPoint = resolvePoint(change.m_iID);
        WallLineData* pLine = FindWallLine(change.m_iLineID);
        if (!pLine)
            pLine = Lookup(newLines, change.m_iLineID);
        if (!pLine || !pPoint)
            continue;
        // The point takes the definition of the line it joins, replacing the one from the set
        // given to it above.
        pPoint->SetDefinition(pLine->GetDefinition());
        pPoint->AttachLine(pLine);
        pLine->AttachPoint(pPoint);
        // The point's other slot. That line now meets a neighbour at this joint, so its renderable
        // has to be laid out again as well.
        WallLineData* pOther = pPoint->GetLine(0) == pLine ? pPoint->GetLine(1) : pPoint->GetLine(0);
        if (pOther)
            touchedLines.emplace_back(pOther);
    }

    if (bRenderables && m_pRenderableFactory)
    {
        // Points come before lines, because BindRenderableEnds can only find end renderables that
        // already exist.
        for (const VSmartPtr<WallPointData>& spPoint : touchedPoints)
            if (RenderableWallPoint* pRenderable = CreateRenderableForData(spPoint, pEstate))
                pRenderable->SetDirty(true);
        std::vector<VSmartPtr<RenderableWallLine>> alreadyInWorld;
        for (const VSmartPtr<WallLineData>& spLine : touchedLines)
        {
            RenderableWallLine* pRenderable = CreateRenderableForData(spLine, pEstate);
            if (!pRenderable)
                continue;
            pRenderable->SetDirty(true);
            BindRenderableEnds(pRenderable, spLine, nullptr);
            for (int i = 0; i < 2; ++i)
                if (RenderableWallPoint* pEnd = pRenderable->GetPoint(i))
                    pEnd->SetDirty(true);
            if (pRenderable->IsInWorld())
                alreadyInWorld.emplace_back(pRenderable);
        }
        // Every listed line is laid out and added, not just the touched ones. The copy keeps the
        // loop steady if a layout changes the list.
        const std::vector<VSmartPtr<RenderableWallLine>> all = m_RenderableLines;
        for (const VSmartPtr<RenderableWallLine>& spRenderable : all)
        {
            spRenderable->UpdateMesh();
            spRenderable->AddToWorld(pEstate);
        }
        // Lines that stood in the world before this commit get their path finding shapes made
        // again. The pieces are asked for after the layout, so the shapes belong to the pieces the
        // line has now.
        for (const VSmartPtr<RenderableWallLine>& spRenderable : alreadyInWorld)
            for (GameEntity* pPiece : spRenderable->GetPieces())
                if (pPiece)
                    pPiece->CreatePathFindingShape();
    }

    // The queries that follow a wall command (gatehouses, the next wall) find the new lines.
    m_LineIndex.Rebuild(m_Lines);
    // The set is used up; committing it again returns at the first check.
    changes.Clear();
}

// Replaces a drawn line and the walls it continues with one line between the far ends. With a wall
// from F to A and a new line from A to B, the result is a line from F to B, and the old line and
// the change for A go away. If B also ends a wall running on to G, the result runs from F to G.
// Only a set with exactly one line is considered.
void WallManager::MergeCollinearLine(WallChanges& changes, Estate* pEstate, PointMap& newPoints)
{
    if (changes.GetLineChanges().size() != 1)
        return;
    // A copy, because the set is edited below and the id is still needed at the end.
    const WallChanges::LineChange change = changes.GetLineChanges().front();
    const int64_t a = change.m_iFirstPoint;
    const int64_t b = change.m_iSecondPoint;
    const VisVector_cl dir = changes.GetLineDirection(change.m_iID).XYZ();
    const WallDefinition* pDefinition = changes.GetDefinition();

    VSmartPtr<WallPointData> spA = FindWallPoint(a);
    VSmartPtr<WallPointData> spB = FindWallPoint(b);
    WallLineData* pLA = nullptr;
    WallLineData* pLB = nullptr;
    const bool bMergeA = IsMergeableEnd(spA, dir, pLA);
    bool bMergeB = IsMergeableEnd(spB, dir, pLB);
    // An end that the set has just made is looked up only after the merge test, since it has no
    // older wall to continue.
    if (!spA)
        spA = Lookup(newPoints, a);
    if (!spB)
        spB = Lookup(newPoints, b);
    if (!bMergeA && !bMergeB)
        return;
    VSmartPtr<WallLineData> spLA = pLA;
    VSmartPtr<WallLineData> spLB = pLB;
    // The far end of the old wall survives; an end that does not merge stands for itself.
    VSmartPtr<WallPointData> spFA = bMergeA ? spLA->GetOtherPoint(spA) : spA.GetPtr();
    VSmartPtr<WallPointData> spFB = bMergeB ? spLB->GetOtherPoint(spB) : spB.GetPtr();
    // A line drawn from one end of a wall back onto its own far end would merge into a line of
    // no length: such a set is committed as drawn.
    if (spFA && spFA == spFB)
        return;
    // Both ends on one line: that line is replaced once.
    if (bMergeA && bMergeB && spLA == spLB)
        bMergeB = false;

    VSmartPtr<WallLineData> spN = CreateLine(spFA, spFB);
    spN->SetDefinition(pDefinition);
    AddLine(spN);

    // The ends need their renderables before the new line's renderable can be bound to them.
    if (spFA && !GetRenderablePointForID(spFA->GetID()))
        CreateRenderableForData(spFA, pEstate);
    if (spFB && !GetRenderablePointForID(spFB->GetID()))
        CreateRenderableForData(spFB, pEstate);
    VSmartPtr<RenderableWallLine> spR = CreateRenderableForData(spN, pEstate);
    if (spR)
        BindRenderableEnds(spR, spN, spN->GetDefinition());

    // The old lines' pieces move to the new line, the first line's first: reused, not rebuilt.
    std::vector<GameEntity*> pieces;
    if (bMergeB)
        if (RenderableWallLine* pRB = GetRenderableLineForID(spLB->GetID()))
        {
            pRB->RemoveFromWorld();
            pieces = pRB->GetPieces();
        }
    if (bMergeA)
        if (RenderableWallLine* pRA = GetRenderableLineForID(spLA->GetID()))
        {
            pRA->RemoveFromWorld();
            const std::vector<GameEntity*> front = pRA->GetPieces();
            // With pieces a1, a2 on the first wall and b1, b2 on the second, the new line receives
            // a1, a2, b1, b2. This happens before the old lines are destroyed, while their
            // renderables can still be found through them.
            pieces.insert(pieces.begin(), front.begin(), front.end());
        }
    if (spR)
        spR->SetPieces(pieces);

    if (bMergeA)
    {
        // A point has just two line slots, so the old line is let go before its far point takes
        // the new one.
        DestroyLine(spLA);
        // Without this the commit would go on to position and finalize the middle point, which the
        // merged wall no longer uses.
        changes.RemovePointChange(a);
        spFA->SetFinalized(true);
        spFA->AttachLine(spN);
    }
    if (bMergeB)
    {
        DestroyLine(spLB);
        changes.RemovePointChange(b);
        spFB->SetFinalized(true);
        spFB->AttachLine(spN);
    }
    spN->SetFinalized(true);
    if (spR)
    {
        spR->SetDirty(true);
        spR->UpdateMesh();
        spR->AddToWorld(pEstate);
    }
    // The merged line stands for the drawn one. Left in the set, the change would make the commit
    // create a second line over it. The change for an end that did not merge stays, and the commit
    // finishes that point.
    changes.RemoveLineChange(change.m_iID);
}

// ---------------------------------------------------------------------------------------------
// Splits

void WallManager::SplitRenderableLineAtWall(RenderableWallLine* pRenderable, GameEntity* pPiece)
{
    if (!pRenderable || !pPiece || !pRenderable->GetData())
        return;
    // Callbacks and layout during the split could drop the last reference; the renderable and its
    // line are used until the end.
    VSmartPtr<RenderableWallLine> keep = pRenderable;
    VSmartPtr<WallLineData> spLine = pRenderable->GetData();
    // A copy, so that positions counted in it stay true while pieces are handed to new lines.
    const std::vector<GameEntity*> pieces = pRenderable->GetPieces();
    auto it = std::find(pieces.begin(), pieces.end(), pPiece);
    if (it == pieces.end())
        return;
    const size_t i = static_cast<size_t>(it - pieces.begin());

    // The ends that the break leaves bare, remembered when their points are free.
    std::vector<VSmartPtr<RenderableWallPoint>> bareEnds;
    for (int side = 0; side < 2; ++side)
    {
        const bool bBefore = side == 0;
        // With five pieces and the third broken, i is 2: the first two go to one new line and the
        // last two to another. If the first piece breaks, nothing lies before it, so only the
        // other four are carried over.
        const bool bAtEnd = bBefore ? i == 0 : i + 1 == pieces.size();
        if (bAtEnd)
        {
            RenderableWallPoint* pEnd = pRenderable->GetPoint(bBefore ? 0 : 1);
            // Collected before or between the side splits, but handled only after both, when the
            // points' connections are settled.
            if (pEnd && pEnd->GetData() && pEnd->GetData()->IsFree())
                bareEnds.emplace_back(pEnd);
            continue;
        }
        SplitOneSide(pRenderable, pPiece, pieces, bBefore);
    }
    // A count of two means that another wall also meets at this point: the broken line is detached
    // and the point's mesh redrawn for the neighbour alone. With a single line the point is left
    // as it is.
    for (const VSmartPtr<RenderableWallPoint>& spEnd : bareEnds)
        if (spEnd->GetData() && spEnd->GetData()->GetNumLinesConnected() == 2)
        {
            spEnd->GetData()->DetachLine(spLine);
            spEnd->UpdateMesh();
        }
}

// Builds the line that remains on one side of the broken piece, from the old end point to a new
// point beside the gap. The piece must be in pieces, which the caller has checked, and must have
// at least one neighbour on this side.
void WallManager::SplitOneSide(RenderableWallLine* pRenderable, GameEntity* pPiece,
                               const std::vector<GameEntity*>& pieces, bool bBefore)
{
    WallLineData* pLine = pRenderable->GetData();
    const WallDefinition* pDefinition = pRenderable->GetDefinition();
    Estate* pEstate = pPiece->GetEstate();
    const size_t i = static_cast<size_t>(std::find(pieces.begin(), pieces.end(), pPiece) - pieces.begin());

    const VisMatrix4x4_cl& rotation = pPiece->GetRotationMatrix();
    const VisVector_cl axis(rotation.At(0, 0), rotation.At(1, 0), rotation.At(2, 0));
    // The piece's x axis is taken to run from point 0 towards point 1. For a piece at x = 10 with
    // axis (1, 0, 0), the new point lies SPLIT_DISTANCE below 10 for the part before it and as far
    // above 10 for the part after it.
    const VisVector_cl position = pPiece->GetPosition() + axis * (bBefore ? -SPLIT_DISTANCE : SPLIT_DISTANCE);
    VSmartPtr<WallPointData> spN = CreatePoint(WallVector_s(position));
    VSmartPtr<WallPointData> spS = pLine->GetPoint(bBefore ? 0 : 1);
    // Frees the end's slot so that the new line can take the old one's place there.
    if (spS)
        spS->DetachLine(pLine);
    // The point order follows the old line, old end first before the gap and last after it, so the
    // remaining pieces still run from point 0 to point 1.
    VSmartPtr<WallLineData> spM = bBefore ? CreateLine(spS, spN) : CreateLine(spN, spS);
    spM->SetDefinition(pDefinition);
    spN->SetDefinition(pDefinition);
    if (spS)
        spS->SetDefinition(pDefinition);
    AddPoint(spN);
    AddLine(spM);

    // The new point gets its renderable here; the old end normally has one already and gets it
    // back. Both must exist before the line is bound to them.
    RenderableWallPoint* pRN = CreateRenderableForData(spN, pEstate);
    RenderableWallPoint* pRS = CreateRenderableForData(spS, pEstate);
    if (RenderableWallLine* pR2 = CreateRenderableForData(spM, pEstate))
    {
        BindRenderableEnds(pR2, spM, pDefinition);
        const std::vector<GameEntity*> part =
            bBefore ? std::vector<GameEntity*>(pieces.begin(), pieces.begin() + i)
                    : std::vector<GameEntity*>(pieces.begin() + i + 1, pieces.end());
        // The surviving pieces are handed over before the layout, so UpdateMesh starts from them
        // and not from an empty line.
        pR2->SetPieces(part);
        pR2->UpdateMesh();
        pR2->AddToWorld(pEstate);
    }
    // The points are redrawn after the line, when their new connection is in place.
    if (pRN)
        pRN->UpdateMesh();
    if (pRS)
        pRS->UpdateMesh();
    spM->SetFinalized(true);

    // The broken end can be joined again.
    VisBaseEntity_cl* pEntity = Nimbral::EntityManager::Instance().CreateEntity(
        "WallConnectionPoint", VisVector_cl(0.0f, 0.0f, 0.0f));
    // The type is checked before the cast. The entity was created at the origin and learns which
    // end it serves from the point data.
    if (pEntity && pEntity->IsOfType(WallConnectionPoint::GetClassTypeId()))
        static_cast<WallConnectionPoint*>(pEntity)->SetPointData(spN);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void WallManager::Clear()
{
    // A wall socket whose outside wall goes registers its own data again: repeat until both
    // maps stay empty.
    while (!m_Points.empty() || !m_Lines.empty())
    {
        while (!m_Points.empty())
        {
            const auto first = m_Points.begin();
            // Copied, because DestroyPoint may erase this entry and leave the iterator dangling.
            const int64_t iKey = first->first;
            if (WallPointData* pPoint = first->second)
                DestroyPoint(pPoint);
            m_Points.erase(iKey); // also an entry whose key is not its point's id
        }
        while (!m_Lines.empty())
        {
            const auto first = m_Lines.begin();
            const int64_t iKey = first->first;
            if (WallLineData* pLine = first->second)
                DestroyLine(pLine);
            // Does nothing when DestroyLine has already removed the entry. For an entry it
            // declined, this erase is what lets the loop end.
            m_Lines.erase(iKey);
        }
    }
    // The erase by key above goes past DestroyLine and its marking, so the index is marked here as
    // well.
    m_LineIndex.MarkStale();
    for (const VSmartPtr<RenderableWallLine>& spRenderable : m_RenderableLines)
    {
        // All pieces leave the world before the first renderable is torn down.
        for (GameEntity* pPiece : spRenderable->GetPieces())
            if (pPiece)
                pPiece->RemoveFromWorld();
        spRenderable->SetInWorld(false);
    }
    while (!m_RenderablePoints.empty())
    {
        // If the removal leaves the list as long as it was, the front entry is erased by hand, so
        // that the loop always moves on. The same guard follows for lines.
        const size_t iBefore = m_RenderablePoints.size();
        RemoveRenderableWallPoint(m_RenderablePoints.front());
        if (m_RenderablePoints.size() == iBefore)
        {
            m_RenderablePoints.erase(m_RenderablePoints.begin());
            NoteRenderablesChanged();
        }
    }
    while (!m_RenderableLines.empty())
    {
        const size_t iBefore = m_RenderableLines.size();
        RemoveRenderableWallLine(m_RenderableLines.front());
        if (m_RenderableLines.size() == iBefore)
        {
            m_RenderableLines.erase(m_RenderableLines.begin());
            NoteRenderablesChanged();
        }
    }
    // Copied and cleared first, so the loop does not walk a list that RemoveConnectionPoint may
    // edit while entities go.
    const std::vector<WallConnectionPoint*> entities = m_ConnectionPoints;
    m_ConnectionPoints.clear();
    for (WallConnectionPoint* pEntity : entities)
        Nimbral::EntityManager::Instance().RemoveEntity(pEntity, 0);
    // No tick of this game comes: the lines queued for its next one go with it, not into the next
    // game (the queue holds them).
    m_LinesToDestroy.clear();
    // Comes last, when nothing registered is left whose id a restarted counter could hand out
    // again.
    ResetIDCounters();
}

// Fit only for empty maps: with a point still registered, a new one could draw the same id, and
// AddPoint would silently leave it out.
void WallManager::ResetIDCounters()
{
    WallLineData::m_sIDCounter = 0;
    WallPointData::m_sIDCounter = 0;
    WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
    WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;
}

void WallManager::UpdatePerimeterNodes()
{
    for (const VSmartPtr<RenderableWallLine>& spRenderable : m_RenderableLines)
        for (GameEntity* pPiece : spRenderable->GetPieces())
            if (pPiece)
                pPiece->UpdatePerimeterNodes();
    for (const VSmartPtr<RenderableWallPoint>& spRenderable : m_RenderablePoints)
        if (GameEntity* pEntity = spRenderable->GetEntity())
            pEntity->UpdatePerimeterNodes();
}

void WallManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        UpdateDirtyRenderables();
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
    {
        // Queued lines go first, so that the layout which follows already works on the graph
        // without them.
        DestroyQueuedLines();
        // Renderables whose layout waited for a tick (changed on a frame or while loading).
        UpdateDirtyRenderables();
    }
}

// ---------------------------------------------------------------------------------------------
// Archive

void WallManager::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        ReadRecord(ar);
        return;
    }
    // ReadRecord reads the sections in exactly this order: lines, points, line renderables, point
    // renderables, connection points, queued lines. A change here needs its counterpart there and
    // a version to tell the records apart.
    ar << ARCHIVE_VERSION;
    ar.WriteCount(static_cast<uint32_t>(m_Lines.size()));
    for (const auto& [iID, spLine] : m_Lines)
    {
        // The id is written next to the object so that the reader can check that both agree.
        ar << iID;
        ar.WriteObject(spLine.GetPtr());
    }
    ar.WriteCount(static_cast<uint32_t>(m_Points.size()));
    for (const auto& [iID, spPoint] : m_Points)
    {
        ar << iID;
        ar.WriteObject(spPoint.GetPtr());
    }
    ar.WriteCount(static_cast<uint32_t>(m_RenderableLines.size()));
    for (const VSmartPtr<RenderableWallLine>& spRenderable : m_RenderableLines)
        ar.WriteObject(spRenderable.GetPtr());
    ar.WriteCount(static_cast<uint32_t>(m_RenderablePoints.size()));
    for (const VSmartPtr<RenderableWallPoint>& spRenderable : m_RenderablePoints)
        ar.WriteObject(spRenderable.GetPtr());
    ar.WriteCount(static_cast<uint32_t>(m_ConnectionPoints.size()));
    for (WallConnectionPoint* pEntity : m_ConnectionPoints)
        ar.WriteObject(pEntity);
    ar.WriteCount(static_cast<uint32_t>(m_LinesToDestroy.size()));
    for (const VSmartPtr<WallLineData>& spLine : m_LinesToDestroy)
        ar.WriteObject(spLine.GetPtr());
}

// Works in three steps: read everything into locals, check it, then register it. A false result
// leaves the manager as it was. On success points and lines are added to the maps, while the
// renderables, connection points and queue are replaced.
bool WallManager::ReadRecord(VArchive& ar)
{
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return false;
    auto refuse = [&ar](const char* szReason)
    {
        // Logs the reason, marks the archive as failed and gives false, so that a check can return
        // it directly.
        Vision::Error.Warning("WallManager::Serialize : %s; the walls are not loaded", szReason);
        ar.Fail("damaged wall graph");
        return false;
    };
    if (iVersion > ARCHIVE_VERSION)
        return refuse("Unknown record version");

    // Everything is read aside first and registered only once the whole record holds together.
    // An entry is at least its 8-byte id and an object tag.
    std::vector<std::pair<int64_t, VSmartPtr<WallLineData>>> lines(ar.ReadCount(9));
    for (auto& [iID, spLine] : lines)
    {
        ar >> iID;
        spLine = ar.ReadObject<WallLineData>();
    }
    std::vector<std::pair<int64_t, VSmartPtr<WallPointData>>> points(ar.ReadCount(9));
    for (auto& [iID, spPoint] : points)
    {
        ar >> iID;
        spPoint = ar.ReadObject<WallPointData>();
    }
    std::vector<VSmartPtr<RenderableWallLine>> renderableLines(ar.ReadCount(1));
    for (VSmartPtr<RenderableWallLine>& spRenderable : renderableLines)
        spRenderable = ar.ReadObject<RenderableWallLine>();
    std::vector<VSmartPtr<RenderableWallPoint>> renderablePoints(ar.ReadCount(1));
    for (VSmartPtr<RenderableWallPoint>& spRenderable : renderablePoints)
        spRenderable = ar.ReadObject<RenderableWallPoint>();
    std::vector<WallConnectionPoint*> connectionPoints(ar.ReadCount(1));
    std::vector<VSmartPtr<WallConnectionPoint>> heldConnectionPoints;
    for (WallConnectionPoint*& pEntity : connectionPoints)
    {
        pEntity = ar.ReadObject<WallConnectionPoint>();
        // The other list has plain pointers, as the manager keeps them; this one holds references
        // for the length of the call.
        heldConnectionPoints.emplace_back(pEntity);
    }
    std::vector<VSmartPtr<WallLineData>> linesToDestroy;
    // Records of version 1 end before the queue, which then stays empty.
    if (iVersion >= 2)
    {
        linesToDestroy.resize(ar.ReadCount(1));
        for (VSmartPtr<WallLineData>& spLine : linesToDestroy)
            spLine = ar.ReadObject<WallLineData>();
    }
    // One check after all reads is enough, because nothing has been registered up to here.
    if (ar.IsFailed())
        return false;

    // The links must stay inside the graph: a free object links only to registered ones.
    PointMap readPoints;
    LineMap readLines;
    for (const auto& [iID, spPoint] : points)
    {
        if (spPoint && spPoint->GetID() != iID)
            return refuse("A point is filed under another id");
        // If an id comes twice, the later object replaces the earlier one, and a link to the
        // earlier is then refused below.
        readPoints[iID] = spPoint;
    }
    for (const auto& [iID, spLine] : lines)
    {
        if (spLine && spLine->GetID() != iID)
            return refuse("A line is filed under another id");
        readLines[iID] = spLine;
    }
    // An object passes if it is not free, or is the very one filed in this record or in the
    // manager. Pointers are compared, so another object with a matching id does not pass.
    auto pointKnown = [&](const WallPointData* p)
    { return !p->IsFree() || Lookup(readPoints, p->GetID()) == p || FindWallPoint(p->GetID()) == p; };
    auto lineKnown = [&](const WallLineData* l)
    { return !l->IsFree() || Lookup(readLines, l->GetID()) == l || FindWallLine(l->GetID()) == l; };
    for (const auto& [iID, spLine] : lines)
        for (int i = 0; spLine && spLine->IsFree() && i < 2; ++i)
            if (const WallPointData* pPoint = spLine->GetPoint(i); pPoint && !pointKnown(pPoint))
                return refuse("A line names a point that is not in the graph");
    for (const auto& [iID, spPoint] : points)
        for (int i = 0; spPoint && spPoint->IsFree() && i < 2; ++i)
            if (const WallLineData* pLine = spPoint->GetLine(i); pLine && !lineKnown(pLine))
                return refuse("A point names a line that is not in the graph");

    // Assignment replaces a registered line that has the same id; AddLine would have kept the old
    // one. Null entries are skipped.
    for (auto& [iID, spLine] : readLines)
        if (spLine)
            m_Lines[iID] = spLine;
    // The map was written directly, without AddLine, so the index has to be told here.
    m_LineIndex.MarkStale();
    for (auto& [iID, spPoint] : readPoints)
        if (spPoint)
            m_Points[iID] = spPoint;
    m_RenderableLines.clear();
    for (VSmartPtr<RenderableWallLine>& spRenderable : renderableLines)
        if (spRenderable)
            m_RenderableLines.push_back(spRenderable);
    m_RenderablePoints.clear();
    for (VSmartPtr<RenderableWallPoint>& spRenderable : renderablePoints)
        if (spRenderable)
            m_RenderablePoints.push_back(spRenderable);
    // One call after both lists are filled makes the look-ups by id rebuild and the layout walk
    // ask the lines again.
    NoteRenderablesChanged();
    m_ConnectionPoints.clear();
    // Goes through the adding method, which drops null and repeated entries; the queue below is
    // filled in the same way.
    for (WallConnectionPoint* pEntity : connectionPoints)
        AddConnectionPoint(pEntity);
    m_LinesToDestroy.clear();
    for (VSmartPtr<WallLineData>& spLine : linesToDestroy)
        DestroyLineOnFrame(spLine);
    return true;
}
} // namespace TorvaneBase
