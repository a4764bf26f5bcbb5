/*
 * Turns mouse movement and two clicks into a wall command. Update moves the cursor point through
 * two snapping passes, writes the result into the moving end of the pending change set and leaves
 * its verdict in m_bCanPlace, which Place relies on. The first accepted click builds the set in
 * StartLine, the second completes it in FinishLine and queues a WallAction. The pending line is
 * known only by the ids m_iCurrentLine and m_iCurrentEnd, looked up in m_Changes on use, so
 * ClearChanges resets set and ids together.
 */
#include "placement/WallBuilder.h"

#include "commands/ActionManager.h"
#include "commands/WallAction.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "entities/WallDefinition.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/Math.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/ScriptTools.h"
#include "placement/BuilderManager.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallConnectionRail.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallPreview.h"

#include <cmath>

namespace TorvaneBase
{
namespace
{
constexpr float PI = 3.14159265358979323846f;

// The segment a-b crosses the segment c-d in the ground plane (touching counts).
bool SegmentsCross2D(const VisVector_cl& a, const VisVector_cl& b, const VisVector_cl& c,
                     const VisVector_cl& d)
{
    // Twice the signed area of the triangle p, q, r: the sign tells on which side of the line p-q
    // the point r lies, and zero means it lies on that line.
    auto side = [](const VisVector_cl& p, const VisVector_cl& q, const VisVector_cl& r)
    { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    // Each segment's ends must lie on opposite sides of the other, or on it. With a (0,0), b
    // (10,0), c (5,-5) and d (5,5) the four values are 50, -50, -50 and 50, so they cross. d1 and
    // d2 are both zero when all four points share one line, or when c equals d; that is not
    // counted, since it gives no single crossing point.
    return ((d1 <= 0.0f && d2 >= 0.0f) || (d1 >= 0.0f && d2 <= 0.0f)) &&
           ((d3 <= 0.0f && d4 >= 0.0f) || (d3 >= 0.0f && d4 <= 0.0f)) && !(d1 == 0.0f && d2 == 0.0f);
}
} // namespace

WallBuilder::WallBuilder() = default;

WallBuilder::~WallBuilder()
{
    JoinCallbacks(false);
    m_pPreview.reset();
}

// The builder lives from the builder manager's Init to its DeInit; it hears the manager's
// changes and the game's unloading only while it is initialised.
void WallBuilder::JoinCallbacks(bool bJoin)
{
    // Makes repeated calls harmless: DeInit followed by the destructor leaves the callbacks once,
    // and a second Init does not register twice.
    if (bJoin == m_bJoined)
        return;
    m_bJoined = bJoin;
    if (bJoin)
    {
        BuilderManager::sm_singleton.OnBuilderChanged.RegisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
    }
    else
    {
        BuilderManager::sm_singleton.OnBuilderChanged.DeregisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    }
}

bool WallBuilder::Init()
{
    m_pPreview = std::make_unique<WallPreview>();
    JoinCallbacks(true);
    m_bInitialised = true;
    return true;
}

bool WallBuilder::DeInit()
{
    BaseBuilder::DeInit();
    JoinCallbacks(false);
    m_pPreview.reset();
    return true;
}

GameEntity* WallBuilder::GetProxy() const
{
    return nullptr; // the preview draws its own footprints
}

void WallBuilder::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    if (pData->m_pSender == &BuilderManager::sm_singleton.OnBuilderChanged)
    {
        // The last state seen is kept in m_bManagerHadBuilder, because only the step from no
        // builder to some builder clears the set. A change during which IsBuilding stays true, or
        // the end of building, leaves it alone here.
        const bool bHasBuilder = BuilderManager::sm_singleton.IsBuilding();
        if (bHasBuilder != m_bManagerHadBuilder && bHasBuilder)
            ClearChanges();
        m_bManagerHadBuilder = bHasBuilder;
    }
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        ClearChanges();
        if (m_pPreview)
            m_pPreview->Clear();
    }
}

void WallBuilder::ClearChanges()
{
    // The current line and end name entries of the set: they go with it, and so do the ends
    // it held.
    m_Changes.Clear();
    m_LockedEnds.clear();
    m_iCurrentLine = -1;
    m_iCurrentEnd = -1;
}

bool WallBuilder::IsLineInProgress() const
{
    // The ids alone are not enough: both must still name entries in the set. FinishLine renames
    // the end when it lands on an existing point, and from then on this returns false until the
    // next StartLine.
    return m_iCurrentLine >= 0 && m_iCurrentEnd >= 0 && m_Changes.FindLineChange(m_iCurrentLine) &&
           m_Changes.FindPointChange(m_iCurrentEnd);
}

WallChanges::PointChange* WallBuilder::CurrentEnd()
{
    // The pointer reaches into the change list and may go stale once a point is added, so callers
    // fetch it anew for each use.
    return IsLineInProgress() ? m_Changes.FindPointChange(m_iCurrentEnd) : nullptr;
}

void WallBuilder::DropSnap()
{
    m_spSnapped = nullptr;
}

bool WallBuilder::IsLockedByLine(const WallConnectionPoint* pMarker) const
{
    for (const VSmartPtr<WallConnectionPoint>& spLocked : m_LockedEnds)
        if (spLocked.GetPtr() == pMarker)
            return true;
    return false;
}

void WallBuilder::Start(const char* szDefinition, int iCount, Estate* pEstate)
{
    (void)iCount;
    m_pEstate = pEstate;
    ClearBuildTestFailureCause();
    GameEntityDefinition* pFound =
        szDefinition ? GameEntityManager::sm_singleton.GetDefinition(szDefinition) : nullptr;
    if (!pFound || !pFound->IsOfType(WallDefinition::GetClassTypeId()))
    {
        Vision::Error.Warning("WallBuilder::Start : Failed to load a definition for wall '%s'",
                              szDefinition ? szDefinition : "");
        return;
    }
    // The build class name stays empty: a script tells the wall tool by it.
    m_pDefinition = static_cast<const WallDefinition*>(pFound);
    if (!m_pPreview)
        m_pPreview = std::make_unique<WallPreview>();
    m_pPreview->Start(m_pDefinition);
    m_iCurrentLine = -1;
    m_iCurrentEnd = -1;
    DropSnap();
}

void WallBuilder::Stop()
{
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.SetMouseTipVisible", false, "b", false);
    Reset();
}

void WallBuilder::Reset()
{
    if (m_pPreview)
        m_pPreview->Reset();
    ClearChanges();
    m_pDefinition = nullptr;
    m_sBuildClassName.clear();
    DropSnap();
}

void WallBuilder::Update(const VisVector_cl& vPoint)
{
    // A builder whose start failed has no wall to draw.
    if (BuilderManager::IsBuilderLocked() || !m_pDefinition || !m_pPreview)
        return;
    m_bCanPlace = true;
    if (!Nimbral::Framework::InReducedMode())
        // Typed arguments: the definition name reaches the script as a string value, whatever
        // quotes or line breaks it holds.
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.UpdateMouseTipForWallBuilder", false, "bfs",
                                           IsLineInProgress(), m_Changes.GetTotalLength(),
                                           m_pDefinition->GetName().c_str());
    // Both start at the raw mouse point every frame. The snap passes change only m_vPosition, so
    // snaps do not add up from frame to frame and m_vTracePosition keeps the point the mouse gave.
    m_vTracePosition = vPoint;
    m_vPosition = vPoint;
    // The order matters: the free-end pass measures from the raw point, while the area and rail
    // pass starts from its result and may move it again.
    SnapToFreeEnd();
    SnapToAreaAndRails();
    if (WallChanges::PointChange* pEnd = CurrentEnd())
        pEnd->m_vPosition = WallVector_s(m_vPosition);
    // The cursor moves before the checks: they test it (and the walls near it) where it is now,
    // not where the last mouse step left it.
    if (GameEntityProxy* pCursor = m_pPreview->GetCursor())
        pCursor->SetPosition(m_vPosition);
    m_bCanPlace = CheckPlacement();
    m_pPreview->Update(m_Changes, m_bCanPlace);
}

void WallBuilder::SnapToFreeEnd()
{
    constexpr float SNAP_SQUARED = SNAP_RADIUS * SNAP_RADIUS;
    if (m_spSnapped && m_spSnapped->GetWallPoint())
    {
        const VisVector_cl d = m_spSnapped->GetWallPoint()->GetPosition().XYZ() - m_vPosition;
        // An end already caught stays caught until the mouse is 500 or more away, even if another
        // free end is nearer, so the line does not jump between two close ends. The end's line id
        // is cleared along with the snap.
        if (!(d.GetLengthSquared() < SNAP_SQUARED))
        {
            if (WallChanges::PointChange* pEnd = CurrentEnd())
                pEnd->m_iLineID = -1;
            DropSnap();
        }
    }
    else if (m_spSnapped)
        DropSnap(); // its point is gone

    if (!m_spSnapped)
    {
        WallConnectionPoint* pBest = nullptr;
        float fBest = SNAP_SQUARED;
        for (WallConnectionPoint* pMarker : WallManager::m_sInstance.GetConnectionPoints())
        {
            const WallPointData* pPoint = pMarker ? pMarker->GetWallPoint() : nullptr;
            if (!pPoint || pMarker->IsLocked() || IsLockedByLine(pMarker))
                continue;
            if (pPoint->GetDefinition() && pPoint->GetDefinition() != m_pDefinition)
                continue;
            const VisVector_cl vAt = pPoint->GetPosition().XYZ();
            // Height is checked apart from the distance, which counts all three axes: an end 50
            // away on the ground but 120 higher is only 130 off, yet refused.
            if (std::fabs(vAt.z - m_vPosition.z) > SNAP_HEIGHT_TOLERANCE)
                continue;
            // On equal distances the later marker wins.
            const float fDistance = (vAt - m_vPosition).GetLengthSquared();
            // The first test lets equal distances through, which alone would admit an end exactly
            // 500 away while fBest still holds its start value of 250,000; the second test shuts
            // that out.
            if (fDistance <= fBest && fDistance < SNAP_SQUARED)
            {
                fBest = fDistance;
                pBest = pMarker;
            }
        }
        if (pBest)
        {
            const WallPointData* pPoint = pBest->GetWallPoint();
            if (WallChanges::PointChange* pEnd = CurrentEnd())
            {
                pEnd->m_vPosition = pPoint->GetPosition();
                const WallLineData* pLine = pPoint->GetLine(0) ? pPoint->GetLine(0) : pPoint->GetLine(1);
                pEnd->m_iLineID = pLine ? pLine->GetID() : -1;
            }
            m_spSnapped = pBest;
        }
    }
    if (m_spSnapped)
        m_vPosition = m_spSnapped->GetWallPoint()->GetPosition().XYZ();
}

void WallBuilder::SnapToAreaAndRails()
{
    m_iSnapMode = SNAP_FREE;
    m_vSnapOffset = VisVector_cl();
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& vMin = terrain.GetMin();
    const VVertex2f& vMax = terrain.GetMax();
    // Without a playing area (no terrain) there is no edge to snap to.
    if (vMax.x > vMin.x && vMax.y > vMin.y)
    {
        // With vMax.x at 10,000 and the mouse at 9,700, the offset becomes 500 and the position
        // 10,000; StartLine and FinishLine subtract the offset to put the wall's own point at
        // 9,500. In a corner an x test and a y test both apply, giving an offset of 500 on each
        // axis.
        if (m_vPosition.x > vMax.x - EDGE_BAND)
        {
            m_iSnapMode = SNAP_EDGE;
            m_vSnapOffset.x += EDGE_BAND;
            m_vPosition.x = vMax.x;
        }
        if (m_vPosition.x < vMin.x + EDGE_BAND)
        {
            m_iSnapMode = SNAP_EDGE;
            m_vSnapOffset.x -= EDGE_BAND;
            m_vPosition.x = vMin.x;
        }
        if (m_vPosition.y > vMax.y - EDGE_BAND)
        {
            m_iSnapMode = SNAP_EDGE;
            m_vSnapOffset.y += EDGE_BAND;
            m_vPosition.y = vMax.y;
        }
        if (m_vPosition.y < vMin.y + EDGE_BAND)
        {
            m_iSnapMode = SNAP_EDGE;
            m_vSnapOffset.y -= EDGE_BAND;
            m_vPosition.y = vMin.y;
        }
    }

    const WallChanges::LineChange* pLine =
        IsLineInProgress() ? m_Changes.FindLineChange(m_iCurrentLine) : nullptr;
    const VisVector_cl vLineStart =
        pLine ? m_Changes.GetPointPosition(pLine->m_iFirstPoint).XYZ() : VisVector_cl();
    bool bFound = false;
    float fBest = 0.0f;
    VisVector_cl vBestPoint, vBestOffset;
    for (const WallConnectionRail* pRail : WallConnectionRail::GetLiveRails())
    {
        if (!pRail)
            continue;
        for (const WallConnectionRail::RailLine_s& rail : pRail->GetLineVector())
        {
            const VisVector_cl s = rail.m_vStart.XYZ();
            const VisVector_cl e = rail.m_vEnd.XYZ();
            const VisVector_cl vClosest = Nimbral::Math::ClosestPointOnLine(s, e, m_vPosition);
            const float fDistance = (vClosest - m_vPosition).GetLength();
            const bool bNear = fDistance <= SNAP_RADIUS && (!bFound || fDistance < fBest);
            // A line being drawn across a rail ends on it, however far the mouse has gone.
            if (!bNear && !(pLine && SegmentsCross2D(vLineStart, m_vPosition, s, e)))
                continue;
            const VisVector_cl d = rail.m_vDirection.XYZ();
            bFound = true;
            fBest = fDistance;
            vBestPoint = vClosest;
            // The direction turned by a quarter in the ground plane and scaled by the embed
            // distance: direction (1, 0) and distance 80 give the offset (0, -80).
            vBestOffset = VisVector_cl(d.y, -d.x, 0.0f) * pRail->GetEmbedDistance();
        }
    }
    if (bFound)
    {
        // A rail replaces an edge snap, offset included, so the later steps handle just one of the
        // two.
        m_iSnapMode = SNAP_RAIL;
        m_vPosition = vBestPoint;
        m_vSnapOffset = vBestOffset;
    }
}

bool WallBuilder::CheckPlacement()
{
    const bool bInProgress = IsLineInProgress();
    if (bInProgress && m_Changes.GetTotalLength() < MIN_LINE_LENGTH)
        return false;
    if (!m_pPreview->TestPlacement(m_spSnapped))
        return false;
    Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    if (!Nimbral::Framework::InReducedMode())
    {
        const float fCost = m_Changes.GetTotalLength() * WallChanges::RESOURCE_COST_PER_LENGTH;
        // The resources checked are those of the player who owns the local player's primary
        // estate; without such an owner the placement is refused. Reduced mode skips this whole
        // block.
        const Estate* pPrimary = pLocal ? pLocal->GetPrimaryEstate() : nullptr;
        const Player* pOwner = pPrimary ? pPrimary->GetPlayer() : nullptr;
        if (!pOwner)
            return false;
        if (!BuilderManager::CheckSufficientResources(pOwner->GetID(), m_pDefinition->GetName().c_str(),
                                                      fCost))
        {
            SetBuildTestFailureCause(UNAFFORDABLE);
            return false;
        }
    }
    if (bInProgress)
    {
        const WallChanges::LineChange* pLine = m_Changes.FindLineChange(m_iCurrentLine);
        // 100 degrees in radians, about 1.745, the unit the joint angles are compared in. A joint
        // of exactly 100 degrees is refused.
        constexpr float LIMIT = 2.0f * PI * MAX_JOINT_ANGLE_DEGREES / 360.0f;
        for (int64_t iPoint : {pLine->m_iFirstPoint, pLine->m_iSecondPoint})
            if (m_Changes.GetAngleAtPoint(iPoint) >= LIMIT)
            {
                SetBuildTestFailureCause(WALL_ANGLE);
                return false;
            }
    }
    GameEntityProxy* pCursor = m_pPreview->GetCursor();
    // The ground is measured only for a first click in the open. A start caught by a free end,
    // rail or edge skips it, as does a line in progress.
    if (!bInProgress && !m_spSnapped && m_iSnapMode == SNAP_FREE && pCursor)
    {
        const VisVector_cl vAt = pCursor->GetPosition();
        // Taken by value because the boxes are relative to the cursor: each copy is shifted to the
        // cursor's place, and the proxy's own boxes stay as they are.
        for (Nimbral::OrientedBoundingBox box : pCursor->GetFootprintBoxes())
        {
            box.SetCenter(box.GetCenter() + vAt);
            float fMin = 0.0f, fMax = 0.0f;
            TerrainManager::sm_singleton.GetTerrainMinMaxInOBB(box, fMin, fMax);
            // Ground from 75 to 130 under one box gives 55 and is refused, while exactly 50
            // passes.
            if (fMax - fMin > MAX_START_TERRAIN_RANGE)
            {
                SetBuildTestFailureCause(TERRAIN);
                return false;
            }
        }
    }
    for (const auto& [iID, row] : m_pPreview->GetRows())
        for (const WallPreview::Ghost_s& ghost : row.m_Ghosts)
            if (ghost.m_spEntity && TestEnemyUnitInRadius(pLocal, ghost.m_spEntity->GetPosition(),
                                                          GetEnemyDetectRadius(), nullptr, true))
                return false;
    return true;
}

std::vector<int64_t> WallBuilder::Place(bool bNewClick)
{
    // A call that is not a new click does nothing and reports nothing, so holding on after the
    // first click cannot finish the line.
    if (!bNewClick)
        return {};
    // A builder whose start failed has nothing to place: the click is refused.
    if (!m_pDefinition || !m_pPreview || !m_bCanPlace)
    {
        BuilderManager::SetEntityPlaceFailed();
        return {};
    }
    if (IsLineInProgress())
    {
        BuilderManager::SetEntityPlaceLocal(m_pDefinition->GetName().c_str());
        Vision::Message.Print(0, 0, "Have a current point, finishing the line!");
        FinishLine();
    }
    else
    {
        Vision::Message.Print(0, 0, "No current point, starting a new line!");
        StartLine();
    }
    return {};
}

WallChanges::PointChange WallBuilder::MakePoint(const VisVector_cl& vPosition,
                                                bool bAllowConnectionPoint) const
{
    WallChanges::PointChange change;
    change.m_iID = TakeFreshWallID(WallChanges::sm_iBuilderPointCounter);
    change.m_vPosition = WallVector_s(vPosition);
    change.m_bAllowConnectionPoint = bAllowConnectionPoint;
    return change;
}

void WallBuilder::AddExtraLine(int64_t iFirst, int64_t iSecond)
{
    WallChanges::LineChange extra;
    extra.m_iID = TakeFreshWallID(WallChanges::sm_iBuilderLineCounter);
    extra.m_iFirstPoint = iFirst;
    extra.m_iSecondPoint = iSecond;
    extra.m_bClampedToHeight = true;
    m_Changes.AddLineChange(extra);
}

void WallBuilder::StartLine()
{
    WallChanges::PointChange start = MakePoint(m_vPosition, true);
    WallChanges::LineChange line;
    line.m_iID = TakeFreshWallID(WallChanges::sm_iBuilderLineCounter);
    // Replaces the estate given to Start: the command is issued for the estate where the wall
    // begins. If there is none here, FinishLine falls back to the estate at the end point.
    m_pEstate = EstateManager::sm_instance.GetEstateAtPos(m_vPosition);
    if (m_spSnapped && m_spSnapped->GetWallPoint())
    {
        // Taking over the existing point's id joins the new line to that point instead of laying a
        // second one on top of it.
        start.m_iID = m_spSnapped->GetWallPoint()->GetID();
        start.m_vPosition = m_spSnapped->GetWallPoint()->GetPosition();
        // Held by this line: its moving end neither stays on it nor comes back to it.
        m_LockedEnds.push_back(m_spSnapped);
        DropSnap();
    }
    else if (m_iSnapMode == SNAP_EDGE || m_iSnapMode == SNAP_RAIL)
    {
        WallChanges::PointChange extra;
        // At the edge the wall's point moves 500 inward and the extra point stays on the edge; at
        // a rail the wall's point stays on the rail and the extra one lies off it by the offset.
        // Either way the extra segment runs from the extra point to the start.
        if (m_iSnapMode == SNAP_EDGE)
        {
            start.m_vPosition = WallVector_s(m_vPosition - m_vSnapOffset);
            extra = MakePoint(m_vPosition, false);
        }
        else
            extra = MakePoint(m_vPosition + m_vSnapOffset, false);
        m_Changes.AddPointChange(extra);
        AddExtraLine(extra.m_iID, start.m_iID);
    }
    m_Changes.AddPointChange(start);
    // The end begins on top of the start, so the line has no length until Update moves it.
    WallChanges::PointChange end = MakePoint(start.m_vPosition.XYZ(), true);
    line.m_iFirstPoint = start.m_iID;
    line.m_iSecondPoint = end.m_iID;
    m_Changes.AddLineChange(line);
    m_Changes.AddPointChange(end);
    m_iCurrentLine = line.m_iID;
    m_iCurrentEnd = end.m_iID;
    m_Changes.SetDefinition(m_pDefinition);
}

void WallBuilder::FinishLine()
{
    // Neither pointer is tested for null: the caller must have checked IsLineInProgress, as Place
    // does.
    WallChanges::LineChange* pLine = m_Changes.FindLineChange(m_iCurrentLine);
    WallChanges::PointChange* pEnd = m_Changes.FindPointChange(m_iCurrentEnd);
    if (m_spSnapped && m_spSnapped->GetWallPoint())
    {
        WallPointData* pPoint = m_spSnapped->GetWallPoint();
        if (pPoint->GetNumLinesConnected() > 0)
            pEnd->m_iLineID = pLine->m_iID;
        // Entry and line change to the existing point's id together; with only one of them
        // changed, the line would name a point the set does not hold.
        pEnd->m_iID = pPoint->GetID();
        pLine->m_iSecondPoint = pPoint->GetID();
        DropSnap();
    }
    if (m_iSnapMode == SNAP_EDGE || m_iSnapMode == SNAP_RAIL)
    {
        const VisVector_cl vEnd = pEnd->m_vPosition.XYZ();
        // Read after the renaming above, so the extra segment attaches to the existing point when
        // the end was caught by one.
        const int64_t iEnd = pEnd->m_iID;
        WallChanges::PointChange extra;
        if (m_iSnapMode == SNAP_EDGE)
        {
            pEnd->m_vPosition = WallVector_s(vEnd - m_vSnapOffset);
            extra = MakePoint(vEnd, false);
        }
        else
            extra = MakePoint(vEnd + m_vSnapOffset, false);
        m_Changes.AddPointChange(extra); // pEnd and pLine may move with the list from here
        // Runs outward from the end to the extra point, the mirror of StartLine's inward segment,
        // so the whole wall keeps one direction.
        AddExtraLine(iEnd, extra.m_iID);
    }
    // Locked before the command is queued, so the unlocking that follows the command cannot come
    // first and leave the lock on.
    BuilderManager::SetBuilderLocked(true);
    Estate* pEstate = m_pEstate ? m_pEstate : EstateManager::sm_instance.GetEstateAtPos(m_vPosition);
    ActionManager::Instance().AddAction(new WallAction(m_Changes, pEstate, m_pDefinition->GetName().c_str()));
    // Only the pending line goes; the definition stays, so the next accepted click begins another
    // line.
    ClearChanges();
    m_pPreview->Clear();
}

void WallBuilder::Render()
{
    if (!m_pPreview || !IsLineInProgress())
        return;
    // Only the row of the moving line is drawn: rows are keyed by line id, and an extra segment
    // carries another id.
    const auto it = m_pPreview->GetRows().find(m_iCurrentLine);
    if (it == m_pPreview->GetRows().end())
        return;
    const VColorRef colour = m_bCanPlace ? VColorRef(0, 180, 0, 255) : VColorRef(140, 0, 0, 255);
    for (const WallPreview::Ghost_s& ghost : it->second.m_Ghosts)
        if (ghost.m_spEntity)
            DrawFootprint(ghost.m_spEntity, colour);
}
} // namespace TorvaneBase
