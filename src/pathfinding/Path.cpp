/*
 * Plans routes over the navigation mesh, tunnels included, and moves a traveller along them by
 * distance. Searches run through BuildSegment, and BuildNodes turns points into two parallel
 * lists: the engine path for geometry and m_Nodes for tunnels and distances. Advance then moves
 * along both, and SetCurrentNode raises the tunnel events. An obstacle change merely marks a path
 * under way as dirty; the next Advance tests the way ahead and re-plans if it is blocked. The path
 * is tied to one agent by index and generation, and both must match before a search uses that
 * agent.
 */
#include "pathfinding/Path.h"

#include "framework/LibraryStartup.h"
#include "navigation/Mesh.h"
#include "navigation/Path.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace TorvaneBase
{
using Nimbral::EventArgs;
V_IMPLEMENT_DYNCREATE(TunnelEventArgs, EventArgs, &g_TorvaneModule)
V_IMPLEMENT_DYNCREATE(Path, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// GetPosition returns this as the height on nodes of the ground-height kind. Advance recognises it
// by exact comparison and puts the node's own height back before it re-plans.
constexpr float GROUND_HEIGHT_Z = std::numeric_limits<float>::max();
// Control vertices of plain nodes; the legs are straight, so they only travel along.
const VisVector_cl CONTROL_VERTEX(-8.0f, 0.0f, 0.0f);
// The library's curve: section length and the two turn ratios.
constexpr int32_t CURVE_SECTION_LENGTH = 20;
constexpr float CURVE_TURN_RATIO_1 = 0.3f;
constexpr float CURVE_TURN_RATIO_2 = 0.4f;

PathFindingManager& Manager()
{
    return PathFindingManager::sm_singleton;
}

// Drops the fractions and the height, so that ends are compared and stored as the whole-number
// ground positions the mesh search works with.
VisVector_cl Truncated(const VisVector_cl& v)
{
    return VisVector_cl(float(PathFindingManager::TruncateToInt32(v.x)),
                        float(PathFindingManager::TruncateToInt32(v.y)), 0.0f);
}

int OnDisabledEventID()
{
    return Nimbral::EventDefinitionManager::Instance().GetEventID("OnDisabled");
}
} // namespace

TunnelEventArgs::TunnelEventArgs(TunnelComponent* pTunnel, bool bForward, int32_t iSegment)
    : m_spTunnel(pTunnel), m_bForward(bForward), m_iSegment(iSegment)
{
}

void TunnelEventArgs::Serialize(VArchive& ar)
{
    Nimbral::EventArgs::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spTunnel.GetPtr());
        ar << m_bForward << m_iSegment;
        return;
    }
    // Loading has to mirror the saving order above: version, tunnel, direction, segment.
    int32_t iVersion = 0;
    ar >> iVersion;
    m_spTunnel = ar.ReadObject<TunnelComponent>();
    ar >> m_bForward >> m_iSegment;
}

Path::Path(uint32_t iOwnerPlayerID) : m_iOwnerPlayerID(iOwnerPlayerID)
{
    AddComponent(new Nimbral::EventHandlerComponent());
    // If agent 0 exists, even a path that has not been generated yet hears its obstacle changes.
    ListenToAgent(0);
}

Path::~Path()
{
    // The agent was given a pointer to this path as its callback, so it has to be withdrawn before
    // the path is gone.
    LeaveAgent();
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        pHandler->RemoveEventDispatchers();
}

Nimbral::EventHandlerComponent* Path::GetEventHandler() const
{
    return GetComponentOfType<Nimbral::EventHandlerComponent>();
}

// Leaves the old agent first, so the path is registered with one agent at most. An index that
// names no agent leaves it with none and m_iAgentIndex at -1. The generation is stored beside the
// index because the index alone does not tell whether it still means the same agent.
void Path::ListenToAgent(int32_t iAgentIndex)
{
    LeaveAgent();
    if (PathFindingManager::PathFindingAgent_s* pAgent = Manager().GetAgent(iAgentIndex))
    {
        pAgent->m_OnObstaclesChanged.RegisterCallback(this);
        m_iAgentIndex = iAgentIndex;
        m_iAgentGeneration = Manager().GetAgentGeneration();
    }
}

void Path::LeaveAgent()
{
    // With another generation the index may name an agent this path never registered with, so
    // nothing is deregistered and the index is simply dropped.
    if (m_iAgentIndex >= 0 && m_iAgentGeneration == Manager().GetAgentGeneration())
        if (PathFindingManager::PathFindingAgent_s* pAgent = Manager().GetAgent(m_iAgentIndex))
            pAgent->m_OnObstaclesChanged.DeregisterCallback(this);
    m_iAgentIndex = -1;
}

// Empties the route but keeps start, end, heading, owner and the smoothing choice. Length and
// travelled distance both become 0, and Advance takes their equality as done, so a reset path
// reports itself finished. Without bLeaveAgent the path goes on hearing obstacle changes.
void Path::Reset(bool bLeaveAgent)
{
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        pHandler->RemoveEventDispatchers();
    m_iCurrentNode = -1;
    m_iKindOverride = 0;
    m_fLength = 0.0f;
    m_fTravelled = 0.0f;
    m_iStartConnection = -1;
    m_iEndConnection = -1;
    m_iCurrentTunnelConnection = -1;
    m_bDirty = false;
    m_iClearFrom = -1;
    m_Nodes.clear();
    m_bDistancesRise = false;
    m_EnginePath.Clear();
    if (bLeaveAgent)
        LeaveAgent();
}

bool Path::Generate(int32_t iAgentIndex, const VisVector_cl& vFrom, const VisVector_cl& vTo,
                    int32_t iStartConnection, bool bIgnoreObstacles, bool bSnapEnd)
{
    // The guard has to outlive the BuildSegment call, which works with the raw context pointer
    // taken from it. When obstacles are ignored it stays as constructed, with no prepared context.
    PathFindingContextGuard context;
    if (!bIgnoreObstacles)
        context = Manager().PrepareContext(iAgentIndex, int32_t(m_iOwnerPlayerID));
    ListenToAgent(iAgentIndex);
    return BuildSegment(vFrom, vTo, iStartConnection, -1, bSnapEnd, context.Get());
}

// Searches again for the agent the path already has, with obstacles in force and the end snapped.
// Without a current agent it returns false and leaves the route as it was; a failure inside
// BuildSegment comes after the reset and leaves the path empty, so a caller that needs the old
// route must copy it first.
bool Path::ReGenerate(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStartConnection,
                      int32_t iEndConnection)
{
    if (m_iAgentIndex < 0 || m_iAgentGeneration != Manager().GetAgentGeneration() ||
        !Manager().GetAgent(m_iAgentIndex))
        return false;
    const PathFindingContextGuard context =
        Manager().PrepareContext(m_iAgentIndex, int32_t(m_iOwnerPlayerID));
    return BuildSegment(vFrom, vTo, iStartConnection, iEndConnection, true, context.Get());
}

// Searches one segment and builds its nodes; any false return leaves the path empty, because the
// reset comes first. The ends are taken by value since callers pass m_vStart and m_vEnd
// themselves, which BuildNodes overwrites.
bool Path::BuildSegment(VisVector_cl vFrom, VisVector_cl vTo, int32_t iStart, int32_t iEnd, bool bSnapEnd,
                        Navigation::CollisionContext* pContext)
{
    Reset(false);
    vFrom = Truncated(vFrom);
    vTo = Truncated(vTo);
    // Ends are compared after truncation, so (10.2, 5) to (10.9, 5) is no route.
    if (vFrom.x == vTo.x && vFrom.y == vTo.y)
        return false;
    PathFindingManager& manager = Manager();
    const Navigation::Mesh* pMesh = manager.GetMesh();
    const PathFindingManager::PathFindingAgent_s* pAgent =
        m_iAgentIndex >= 0 && m_iAgentGeneration == manager.GetAgentGeneration()
            ? manager.GetAgent(m_iAgentIndex)
            : nullptr;
    if (!pMesh || !pAgent)
        return false;
    const Navigation::Shape& shape = *pAgent->m_pShape;

    // A start or end inside a tunnel searches from or to the tunnel's first node. The direction
    // it was walked in is found again below, so either sign names the tunnel here.
    VisVector_cl vSearchFrom = vFrom, vSearchTo = vTo;
    const TunnelComponent* pStartTunnel = iStart != -1 ? manager.GetTunnelComponent(iStart) : nullptr;
    const TunnelComponent* pEndTunnel = iEnd != -1 ? manager.GetTunnelComponent(iEnd) : nullptr;
    // An id without a tunnel becomes -1, meaning no connection. Any other is made positive, which
    // stands for the forward direction until a check below flips it.
    iStart = pStartTunnel ? std::abs(iStart) : -1;
    iEnd = pEndTunnel ? std::abs(iEnd) : -1;
    if (pStartTunnel)
        vSearchFrom = Truncated(pStartTunnel->GetPath(true).GetPathNode(0)->m_vPosition);
    if (pEndTunnel)
        vSearchTo = Truncated(pEndTunnel->GetPath(true).GetPathNode(0)->m_vPosition);

    const Navigation::Position_s from = PathFindingManager::MeshPositionFor(*pMesh, vSearchFrom.x, vSearchFrom.y);
    Navigation::Position_s to = PathFindingManager::MeshPositionFor(*pMesh, vSearchTo.x, vSearchTo.y);
    if (from.m_iCell < 0 || to.m_iCell < 0)
        return false;
    // An obstructed end is moved to the closest free position within SNAP_DISTANCE; a negative
    // cell means there is none, and the search gives up.
    if (bSnapEnd)
    {
        to = pMesh->ClosestUnobstructedPosition(shape, pContext, to, SNAP_DISTANCE);
        if (to.m_iCell < 0)
            return false;
    }
    std::unique_ptr<Navigation::Path> pPath = pMesh->ShortestPath(shape, pContext, from, to);
    if (!pPath)
        return false;

    std::vector<Navigation::Position_s> positions = pPath->GetPositions();
    std::vector<int32_t> ids = pPath->GetLegConnectionIds();
    // After a position and a leg id are added by hand, the library builds the path anew from both
    // lists and they are read back, which keeps them in step: ids[k] belongs to the leg from
    // position k to k + 1.
    auto rebuild = [&]()
    {
        pPath = pMesh->PathFromPositions(positions.data(), int(positions.size()), ids.data());
        if (!pPath)
            return false;
        positions = pPath->GetPositions();
        ids = pPath->GetLegConnectionIds();
        return true;
    };
    if (iEnd != -1)
    {
        if (ids.empty() || (ids.back() != -1 && ids.back() != iEnd && ids.back() != -iEnd))
        {
            const VisPath_cl& tunnel = pEndTunnel->GetPath(true);
            const VisVector_cl vLast = tunnel.GetPathNode(tunnel.GetPathNodeCount() - 1)->m_vPosition;
            positions.push_back(PathFindingManager::MeshPositionFor(*pMesh, vLast.x, vLast.y));
            ids.push_back(iEnd);
            if (!rebuild())
                return false;
        }
        else
            iEnd = -iEnd;
    }
    // The search began at the tunnel's first node. Unless the route goes through this tunnel
    // itself, the traveller has to come out at that first node, so the last node is put in front
    // and the tunnel is walked in reverse, shown by the negative id. With iStart 5, leg ids {-1}
    // become {-5, -1}.
    if (iStart != -1 && (ids.empty() || std::abs(ids.front()) != iStart))
    {
        const VisPath_cl& tunnel = pStartTunnel->GetPath(true);
        const VisVector_cl vLast = tunnel.GetPathNode(tunnel.GetPathNodeCount() - 1)->m_vPosition;
        positions.insert(positions.begin(), PathFindingManager::MeshPositionFor(*pMesh, vLast.x, vLast.y));
        ids.insert(ids.begin(), -iStart);
        iStart = -iStart;
        if (!rebuild())
            return false;
    }
    // A null result keeps the straight route, so smoothing cannot make a found route fail.
    // Positions and ids are replaced together, as the curve has its own number of legs.
    if (m_bSmooth && positions.size() > 3)
    {
        const Navigation::Path straight(positions, ids);
        if (std::unique_ptr<Navigation::Path> pCurved = pMesh->CurvedPath(
                shape, pContext, straight, CURVE_SECTION_LENGTH, CURVE_TURN_RATIO_1, CURVE_TURN_RATIO_2))
        {
            positions = pCurved->GetPositions();
            ids = pCurved->GetLegConnectionIds();
        }
    }
    // A route without positions still counts as success and leaves the path empty, with length 0.
    if (positions.empty())
        return true;
    std::vector<VisVector_cl> points;
    points.reserve(positions.size());
    for (const Navigation::Position_s& p : positions)
        points.emplace_back(float(p.m_iX), float(p.m_iY), 0.0f);
    // The requested ends go along rather than the tunnel ends used for the search, so that
    // BuildNodes can place the traveller part way through a start tunnel.
    BuildNodes(vFrom, vTo, iStart, iEnd, points, ids);
    return true;
}

// Expands points and leg ids into m_Nodes and the engine path, adding to both for every node so
// that one index serves both. A tunnel leg replaces its two end points by the tunnel's own nodes:
// 4 points with ids {-1, 7, -1} and a 3-node tunnel 7 give 1 + 3 + 1 = 5 nodes. Listeners are
// added without removing old ones, so callers reset the path first.
void Path::BuildNodes(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStart, int32_t iEnd,
                      const std::vector<VisVector_cl>& points, const std::vector<int32_t>& ids)
{
    PathFindingManager& manager = Manager();
    Nimbral::EventHandlerComponent* pHandler = GetEventHandler();
    m_iClearFrom = -1;
    m_Nodes.clear();
    m_EnginePath.Clear();
    // Plain nodes take the height of the last tunnel node before them, so the route goes on at the
    // level where it left the tunnel.
    float fZ = vFrom.z;
    for (size_t k = 0; k < points.size();)
    {
        const int32_t iLeg = k + 1 < points.size() && k < ids.size() ? ids[k] : -1;
        TunnelComponent* pTunnel = iLeg != -1 ? manager.GetTunnelComponent(iLeg) : nullptr;
        if (!pTunnel)
        {
            VisPathNode_cl node(VisVector_cl(points[k].x, points[k].y, fZ), CONTROL_VERTEX, CONTROL_VERTEX,
                                0);
            node.m_eNodeType = VisPathNode_cl::LINEAR;
            m_EnginePath.AddPathNode(node);
            m_Nodes.push_back(PathNode{});
            ++k;
            continue;
        }
        // The sign of the id is the direction. The tunnel has a path and kinds for each direction,
        // so j counts upward either way.
        const bool bForward = iLeg > 0;
        const VisPath_cl& tunnel = pTunnel->GetPath(bForward);
        const std::vector<uint8_t>& kinds = pTunnel->GetKinds(bForward);
        const int n = tunnel.GetPathNodeCount();
        for (int j = 0; j < n; ++j)
        {
            PathNode node;
            const bool bLast = j == n - 1;
            // The last tunnel node already counts as outside: plain kind and no tunnel, though it
            // keeps the connection id. Reaching it is what raises the exit event.
            node.m_iKind = bLast || size_t(j) >= kinds.size() ? PLAIN_KIND : kinds[size_t(j)];
            node.m_spTunnel = bLast ? nullptr : pTunnel;
            node.m_bForward = bForward;
            node.m_iConnectionId = iLeg;
            node.m_iTunnelIndex = j;
            m_Nodes.push_back(node);
            m_EnginePath.AddPathNode(*tunnel.GetPathNode(j));
            fZ = tunnel.GetPathNode(j)->m_vPosition.z;
        }
        if (pHandler)
            pHandler->ListenForEvent(pTunnel, OnDisabledEventID());
        // The tunnel's nodes stand for both end points of the leg, so the second point is skipped
        // as well.
        k += 2;
    }

    // Each node's distance is the sum of the segments before it: lengths 3, 4 and 5 give 0, 3, 7
    // and 12. The last value is the whole length, an equality that Serialize insists on when it
    // loads.
    float fSum = 0.0f;
    for (size_t i = 0; i < m_Nodes.size(); ++i)
    {
        m_Nodes[i].m_fDistance = fSum;
        if (i + 1 < m_Nodes.size())
        {
            m_Nodes[i].m_fSegmentLength = m_EnginePath.GetSegmentLength(int(i));
            fSum += m_Nodes[i].m_fSegmentLength;
        }
    }
    // Summed from the back, this is the pass-through length from each node to the end, its own
    // segment included. With lengths 3, 4 and 5 and pass-through nodes 1 and 2, the values are 9,
    // 9, 5 and 0.
    float fSkip = 0.0f;
    for (size_t i = m_Nodes.size(); i-- > 0;)
    {
        if (m_Nodes[i].m_iKind & KIND_PASS_THROUGH)
            fSkip += m_Nodes[i].m_fSegmentLength;
        m_Nodes[i].m_fSkipLength = fSkip;
    }
    NoteDistances();

    m_iStartConnection = iStart;
    m_iEndConnection = iEnd;
    m_iCurrentTunnelConnection = iStart;
    // SetCurrentNode does nothing while the length is 0, so the length is set first. The node
    // index of -1 makes a route that begins in a tunnel count as entering it, which raises
    // OnEnterTunnel.
    m_fLength = m_EnginePath.GetLength();
    m_iCurrentNode = -1;
    SetCurrentNode(0);
    if (iStart != -1)
        if (const TunnelComponent* pTunnel = manager.GetTunnelComponent(iStart))
        {
            // The nodes begin at the tunnel's end, but the traveller stands somewhere inside, so
            // the part of the tunnel already behind counts as travelled.
            m_fTravelled = pTunnel->GetDistanceAlong(iStart > 0, vFrom);
            UpdateCurrentNode();
        }
    m_vStart = vFrom;
    m_vEnd = vTo;
    // Runs again after start and end are stored, because on the last node the heading is taken
    // from them and the earlier call still saw the old values.
    UpdateHeading();
}

// Searches the iCount - 1 segments between consecutive x, y pairs in a scratch path, collects
// their points and leg ids, then builds the nodes once for the whole route. This path is reset
// before the first search, so a failed segment leaves it empty and not half built.
bool Path::Generate(int32_t iAgentIndex, const float* pWaypoints, int iCount, int32_t iStartConnection,
                    bool bIgnoreObstacles)
{
    if (!pWaypoints || iCount < 2)
        return false;
    PathFindingContextGuard context;
    if (!bIgnoreObstacles)
        context = Manager().PrepareContext(iAgentIndex, int32_t(m_iOwnerPlayerID));
    ListenToAgent(iAgentIndex);
    Reset(false);

    VSmartPtr<Path> spScratch = new Path(m_iOwnerPlayerID);
    spScratch->m_bSmooth = m_bSmooth;
    spScratch->ListenToAgent(iAgentIndex);
    std::vector<VisVector_cl> waypoints;
    for (int i = 0; i < iCount; ++i)
        waypoints.emplace_back(pWaypoints[2 * i], pWaypoints[2 * i + 1], 0.0f);

    // The collected points are the searched points, a tunnel standing as its two ends with the
    // connection id on the leg between them, so the nodes are built exactly as for one segment.
    std::vector<VisVector_cl> points;
    std::vector<int32_t> ids;
    for (int i = 0; i + 1 < iCount; ++i)
    {
        const int32_t iStart = i == 0 ? iStartConnection : (ids.empty() ? -1 : ids.back());
        if (!spScratch->BuildSegment(waypoints[size_t(i)], waypoints[size_t(i) + 1], iStart, -1, true,
                                     context.Get()))
        {
            Vision::Error.Warning(
                "Path::Generate : Unable to generate path segment %d from (%f, %f) to (%f, %f)", i,
                double(waypoints[size_t(i)].x), double(waypoints[size_t(i)].y),
                double(waypoints[size_t(i) + 1].x), double(waypoints[size_t(i) + 1].y));
            return false;
        }
        const std::vector<PathNode>& nodes = spScratch->m_Nodes;
        bool bFirst = true;
        for (size_t j = 0; j < nodes.size(); ++j)
        {
            const PathNode& node = nodes[j];
            // Inner tunnel nodes come back from the tunnel's own path.
            if (node.m_iConnectionId != -1 && node.m_spTunnel && node.m_iTunnelIndex > 0)
                continue;
            // Of a four-node tunnel with id 7, nodes 0 and 3 are collected with ids 7 and -1: the
            // last node has no tunnel and so opens a plain leg.
            const int32_t iLeg = node.m_spTunnel ? node.m_iConnectionId : -1;
            // Segments A to B and B to C collect A, B, C with B once. Its id is overwritten
            // because the leg leaving B is known only from the second segment.
            if (bFirst && !points.empty())
                ids.back() = iLeg; // the previous segment's end is this one's start
            else
            {
                points.push_back(Truncated(spScratch->m_EnginePath.GetPathNode(int(j))->m_vPosition));
                ids.push_back(iLeg);
            }
            bFirst = false;
        }
        // The search may have snapped the end to a free position. The next segment has to start
        // there and not at the given waypoint, or the shared point would not fit both.
        waypoints[size_t(i) + 1] = points.back();
    }
    if (!points.empty())
        BuildNodes(points.front(), points.back(), iStartConnection, -1, points, ids);
    return true;
}

// Joins two points without a search, so neither mesh nor obstacles are consulted. The single leg
// carries iStartConnection: -1 gives two plain nodes, a tunnel's id gives that tunnel's nodes
// instead.
bool Path::GenerateDirect(const VisVector_cl& vFrom, const VisVector_cl& vTo, int32_t iStartConnection,
                          int32_t iEndConnection)
{
    Reset(false);
    BuildNodes(Truncated(vFrom), Truncated(vTo), iStartConnection, iEndConnection,
               {Truncated(vFrom), Truncated(vTo)}, {iStartConnection});
    return true;
}

// The event carries the node's index within its tunnel, not its index within the path.
void Path::RaiseTunnelEvent(const char* szEvent, const PathNode& node, int32_t iIndex)
{
    (void)iIndex;
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        pHandler->RaiseEvent(Nimbral::EventDefinitionManager::Instance().GetEventID(szEvent),
                             new TunnelEventArgs(node.m_spTunnel, node.m_bForward, node.m_iTunnelIndex));
}

// Moves to a node and raises the events for that change: exit before enter between tunnels, or a
// segment change within one. Nodes jumped over raise nothing, so going from node 1 to node 5 past
// a tunnel at node 3 is silent. A negative index leaves the path and sets the travelled distance
// to 0; an index past the end means the last node. Asking for the current node again just clears
// the kind override.
void Path::SetCurrentNode(int32_t iIndex)
{
    m_iKindOverride = 0;
    if (m_fLength <= 0.0f || m_Nodes.empty() || iIndex == m_iCurrentNode)
        return;
    m_iCurrentTunnelConnection = -1;
    if (iIndex < 0)
    {
        if (m_iCurrentNode >= 0 && m_Nodes[size_t(m_iCurrentNode)].m_spTunnel)
        {
            const PathNode old = m_Nodes[size_t(m_iCurrentNode)];
            RaiseTunnelEvent("OnExitTunnel", old, m_iCurrentNode);
        }
        m_iCurrentNode = -1;
        m_fTravelled = 0.0f;
        return;
    }
    const int32_t iLast = int32_t(m_Nodes.size()) - 1;
    iIndex = std::min(iIndex, iLast);
    // Copies: a listener may re-plan the path while it hears the event.
    const PathNode next = m_Nodes[size_t(iIndex)];
    if (m_iCurrentNode < 0)
    {
        if (next.m_spTunnel)
            RaiseTunnelEvent("OnEnterTunnel", next, iIndex);
    }
    else
    {
        const PathNode old = m_Nodes[size_t(m_iCurrentNode)];
        if (old.m_spTunnel != next.m_spTunnel)
        {
            if (old.m_spTunnel)
                RaiseTunnelEvent("OnExitTunnel", old, m_iCurrentNode);
            if (next.m_spTunnel)
                RaiseTunnelEvent("OnEnterTunnel", next, iIndex);
        }
        else if (next.m_spTunnel)
            RaiseTunnelEvent("OnTunnelSegmentChanged", next, iIndex);
    }
    if (size_t(iIndex) >= m_Nodes.size())
        return; // re-planned by a listener
    if (next.m_spTunnel)
    {
        // Stored signed, negative for reverse, the form in which BuildSegment takes a connection.
        const int32_t iId = next.m_spTunnel->GetConnectionId();
        m_iCurrentTunnelConnection = next.m_bForward ? iId : -iId;
    }
    m_iCurrentNode = iIndex;
    // This falls back to the start of the node; UpdateCurrentNode restores the finer distance
    // afterwards.
    m_fTravelled = next.m_fDistance;
    // A pass-through node before the last is not stopped on: the traveller jumps to the next node,
    // and the segment costs no steps. The override is set after the recursive call because that
    // call clears it; with several such nodes in a row the first one's kind stands at the end.
    if ((next.m_iKind & KIND_PASS_THROUGH) && iIndex != iLast)
    {
        SetCurrentNode(iIndex + 1);
        m_iKindOverride = next.m_iKind;
    }
    else
        UpdateHeading();
}

void Path::UpdateCurrentNode()
{
    if (m_Nodes.empty())
        return;
    const float t = m_fTravelled;
    if (t <= 0.0f)
        SetCurrentNode(0);
    else if (t >= m_fLength)
    {
        // The end is exact: past it the path is done, never further along than its length.
        SetCurrentNode(int32_t(m_Nodes.size()) - 1);
        m_fTravelled = m_fLength;
        return;
    }
    else
        SetCurrentNode(GetNodeAtDistance(t));
    // SetCurrentNode may have put the distance back to the node's start, so t is restored. A
    // pass-through jump that landed beyond t is kept: with nodes at 0, 10, 30 and 50 and node 1
    // pass-through, t = 12 ends at 30.
    if (m_fTravelled < t)
        m_fTravelled = t;
}

int32_t Path::GetNodeAtDistance(float fDistance) const
{
    if (m_Nodes.empty())
        return -1;
    // Several nodes may lie at distance 0, and the search below would give the last of them; the
    // start has to be the first.
    if (fDistance == 0.0f)
        return 0;
    if (fDistance >= m_fLength)
        return int32_t(m_Nodes.size()) - 1;
    // With rising distances the answer is the last node whose distance reaches the given one:
    // from a current node that reaches it, a few steps on find it where the search would.
    constexpr int32_t LOOK_ON = 4;
    const int32_t iCount = int32_t(m_Nodes.size());
    if (m_bDistancesRise && m_iCurrentNode >= 0 && m_iCurrentNode < iCount &&
        m_Nodes[size_t(m_iCurrentNode)].m_fDistance <= fDistance)
    {
        // Testing for the last node first keeps i + 1 inside the list. When four steps do not
        // settle it, the search below takes over.
        for (int32_t i = m_iCurrentNode; i < m_iCurrentNode + LOOK_ON; ++i)
            if (i + 1 == iCount || fDistance < m_Nodes[size_t(i) + 1].m_fDistance)
                return i;
    }
    // Finds the first node beyond the distance and steps one back: distances 0, 10 and 30 with 12
    // give node 1. A negative distance gives -1, which IsInTunnelAt checks for.
    auto it = std::upper_bound(m_Nodes.begin(), m_Nodes.end(), fDistance,
                               [](float d, const PathNode& node) { return d < node.m_fDistance; });
    return int32_t(it - m_Nodes.begin()) - 1;
}

// Notes whether the distances never fall, the condition for the short look-ahead in
// GetNodeAtDistance. The negated comparison makes a NaN count as a break, and the last test
// catches one in a single-node path, which has no neighbours to compare.
void Path::NoteDistances()
{
    m_bDistancesRise = std::adjacent_find(m_Nodes.begin(), m_Nodes.end(),
                                          [](const PathNode& a, const PathNode& b)
                                          { return !(a.m_fDistance <= b.m_fDistance); }) == m_Nodes.end() &&
                       (m_Nodes.empty() || m_Nodes.front().m_fDistance == m_Nodes.front().m_fDistance);
}

// An index outside the list is clamped to the nearest node; -1 is returned when there is no route
// to measure.
float Path::GetNodeDistance(int32_t iIndex) const
{
    if (m_fLength <= 0.0f || m_Nodes.empty())
        return -1.0f;
    iIndex = std::clamp(iIndex, 0, int32_t(m_Nodes.size()) - 1);
    return m_Nodes[size_t(iIndex)].m_fDistance;
}

bool Path::IsInTunnelAt(float fDistance) const
{
    const int32_t i = GetNodeAtDistance(fDistance);
    return i >= 0 && m_Nodes[size_t(i)].m_spTunnel;
}

TunnelComponent* Path::GetCurrentTunnel() const
{
    return m_iCurrentNode >= 0 ? m_Nodes[size_t(m_iCurrentNode)].m_spTunnel.GetPtr() : nullptr;
}

// The heading is level and follows the current segment. On the last node, or before the first,
// there is no segment ahead, so the line from start to end serves.
void Path::UpdateHeading()
{
    VisVector_cl d;
    if (m_iCurrentNode >= 0 && size_t(m_iCurrentNode) + 1 < m_Nodes.size())
        d = m_EnginePath.GetPathNode(m_iCurrentNode + 1)->m_vPosition -
            m_EnginePath.GetPathNode(m_iCurrentNode)->m_vPosition;
    else
        d = m_vEnd - m_vStart;
    d.z = 0.0f;
    d.Normalize();
    m_vHeading = d;
}

// The engine path is evaluated by fraction of its length: 25 travelled of 100 asks for 0.25.
// Without a length the division has no meaning, so vOut stays untouched and the result is false.
bool Path::GetPosition(VisVector_cl& vOut) const
{
    if (m_fLength <= 0.0f)
        return false;
    m_EnginePath.EvalPointSmooth(m_fTravelled / m_fLength, vOut, nullptr);
    // The override comes first, so a traveller carried past a pass-through node keeps that node's
    // kind until the next SetCurrentNode.
    uint8_t iKind = m_iKindOverride;
    if (iKind == 0 && m_iCurrentNode >= 0)
        iKind = m_Nodes[size_t(m_iCurrentNode)].m_iKind;
    if (iKind & KIND_GROUND_HEIGHT)
        vOut.z = GROUND_HEIGHT_Z;
    return true;
}

// Asks the processor to load what a step will read, without changing any state. There are two
// stages because the second reads m_iCurrentNode and the node list itself, which the first has
// requested; stage 0 should therefore run some time ahead of the other.
void Path::PrefetchForStep(int iStage) const
{
    if (iStage == 0)
    {
        // The members follow the engine object's and the callback handler's.
        const char* pBegin = reinterpret_cast<const char*>(&m_EnginePath);
        const char* pEnd = reinterpret_cast<const char*>(this) + sizeof(Path);
        for (const char* p = pBegin; p < pEnd; p += 64)
            __builtin_prefetch(p);
        // Steps of 64 bytes from the first member can stop short of the block that holds the last
        // byte, so that one is requested separately.
        __builtin_prefetch(pEnd - 1);
        return;
    }
    if (m_iCurrentNode < 0 || size_t(m_iCurrentNode) >= m_Nodes.size())
        return;
    const size_t iNode = size_t(m_iCurrentNode);
    __builtin_prefetch(&m_Nodes[iNode]);
    if (iNode + 1 < m_Nodes.size())
        __builtin_prefetch(&m_Nodes[iNode + 1]);
    m_EnginePath.PrefetchAround(m_iCurrentNode);
}

// Moves on by fDistance and returns true, also when the path was already finished. False means
// that nothing moved: the step was not finite, or the way is blocked and both re-plans failed. A
// dirty path is checked before the step is added, so the traveller does not move along a leg that
// has just been blocked.
bool Path::Advance(float fDistance)
{
    // A step that is no number (or no finite one) is ignored: added, it would leave the path
    // nowhere.
    if (!std::isfinite(fDistance))
        return false;
    // A finished path stays done, also once an obstacle change has reset it.
    if (m_fTravelled == m_fLength)
        return true;
    if (m_fLength <= 0.0f)
        return false;
    if (m_bDirty)
    {
        VisVector_cl vHit;
        if (IsBlockedAhead(vHit))
        {
            VisVector_cl vHere;
            GetPosition(vHere);
            if (vHere.z == GROUND_HEIGHT_Z && m_iCurrentNode >= 0)
                vHere.z = m_EnginePath.GetPathNode(m_iCurrentNode)->m_vPosition.z;
            // Kept so a path whose re-plans both fail is still there for the next try.
            VisPath_cl keptEnginePath = m_EnginePath;
            std::vector<PathNode> keptNodes = m_Nodes;
            const int32_t iKeptNode = m_iCurrentNode, iKeptStart = m_iStartConnection,
                          iKeptEnd = m_iEndConnection, iKeptTunnel = m_iCurrentTunnelConnection;
            const uint8_t iKeptOverride = m_iKindOverride;
            const bool bKeptRise = m_bDistancesRise;
            const float fKeptLength = m_fLength, fKeptTravelled = m_fTravelled;
            const VisVector_cl vKeptStart = m_vStart, vKeptEnd = m_vEnd, vKeptHeading = m_vHeading;
            // The second attempt uses iKeptTunnel, as the first has already reset the member by
            // then. Start and end need no such care, since a failed search leaves them alone.
            if (!ReGenerate(m_vStart, m_vEnd, m_iStartConnection, m_iEndConnection) &&
                !ReGenerate(vHere, vHit, iKeptTunnel, -1))
            {
                m_EnginePath = keptEnginePath;
                m_Nodes = std::move(keptNodes);
                m_bDistancesRise = bKeptRise;
                m_iCurrentNode = iKeptNode;
                m_iStartConnection = iKeptStart;
                m_iEndConnection = iKeptEnd;
                m_iCurrentTunnelConnection = iKeptTunnel;
                m_iKindOverride = iKeptOverride;
                m_fLength = fKeptLength;
                m_fTravelled = fKeptTravelled;
                m_vStart = vKeptStart;
                m_vEnd = vKeptEnd;
                m_vHeading = vKeptHeading;
                // The failed re-plans removed the event listeners along with the nodes, so the
                // restored tunnels have to be listened to again.
                if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
                    for (const PathNode& node : m_Nodes)
                        if (node.m_spTunnel)
                            pHandler->ListenForEvent(node.m_spTunnel, OnDisabledEventID());
                // The resets cleared the mark; setting it again makes the next Advance test the
                // way and try once more.
                m_bDirty = true;
                return false;
            }
        }
        m_bDirty = false;
    }
    m_fTravelled += fDistance;
    UpdateCurrentNode();
    return true;
}

// Tests the rest of the current leg, then the later legs in order, and gives the first hit in
// vHit. The current leg is tested on every call because its start moves with the traveller; later
// legs are skipped when they lie in a tunnel or are known to be clear.
bool Path::IsBlockedAhead(VisVector_cl& vHit)
{
    if (m_fTravelled == m_fLength || m_iAgentIndex < 0 || m_iCurrentNode < 0)
        return false;
    const int32_t iLast = int32_t(m_Nodes.size()) - 1;
    if (m_iCurrentNode >= iLast)
        return false;
    PathFindingManager& manager = Manager();
    const int32_t iAgent = m_iAgentIndex;
    VisVector_cl vHere;
    GetPosition(vHere);
    const VisVector_cl& vNext = m_EnginePath.GetPathNode(m_iCurrentNode + 1)->m_vPosition;
    if (manager.TestLineCollision(vHit, iAgent, int32_t(vHere.x), int32_t(vHere.y), int32_t(vNext.x),
                                  int32_t(vNext.y)))
        return true;
    // A leg found clear before stays clear unless an obstacle was added near it since (removals
    // only ever clear the way), so only such legs go to the path finder again.
    const bool bKnown = m_iClearFrom >= 0 && m_iClearGeneration == manager.GetAgentGeneration();
    // Read before the legs are tested, so an obstacle added after this point counts as new on the
    // next call.
    const uint32_t iAdditions = manager.GetAdditionCount(iAgent);
    for (int32_t i = m_iCurrentNode + 1; i < iLast; ++i)
    {
        if (m_Nodes[size_t(i)].m_spTunnel)
            continue;
        const VisVector_cl& a = m_EnginePath.GetPathNode(i)->m_vPosition;
        const VisVector_cl& b = m_EnginePath.GetPathNode(i + 1)->m_vPosition;
        const int32_t ax = int32_t(a.x), ay = int32_t(a.y), bx = int32_t(b.x), by = int32_t(b.y);
        // Legs before m_iClearFrom were not part of the run that made the note, so they are tested
        // even when nothing was added.
        if (bKnown && i >= m_iClearFrom && !manager.MayBlockSince(iAgent, m_iClearAdditions, ax, ay, bx, by))
            continue;
        if (manager.TestLineCollision(vHit, iAgent, ax, ay, bx, by))
            return true;
    }
    // Reached only when no tested leg was blocked, so a partly tested route leaves no note.
    // BuildNodes and Reset set m_iClearFrom to -1, because the indices mean nothing for other
    // nodes.
    m_iClearFrom = m_iCurrentNode + 1;
    m_iClearAdditions = iAdditions;
    m_iClearGeneration = manager.GetAgentGeneration();
    return false;
}

void Path::ShortenByDistance(float fDistance)
{
    if (m_Nodes.empty())
        return;
    // A cut longer than the path counts as the whole path, a negative one as no cut.
    fDistance = std::clamp(fDistance, 0.0f, m_fLength);
    SetCurrentNode(0);
    Advance(m_fLength - fDistance);
    VisVector_cl p;
    GetPosition(p);
    // The new end may lie inside a tunnel, so the tunnel reached there goes along as the end
    // connection.
    ReGenerate(m_vStart, p, m_iStartConnection, m_iCurrentTunnelConnection);
}

// A path under way is only marked, so several obstacle changes between two steps cost one check in
// Advance. A finished or empty path has nothing to re-plan and is emptied, but it stays registered
// with its agent and still reports itself finished.
void Path::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    (void)pData;
    if (m_fLength > 0.0f && m_fTravelled != m_fLength)
        m_bDirty = true;
    else
        Reset(false);
}

void Path::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT && iParamA)
    {
        const auto* pEvent = reinterpret_cast<const Nimbral::Event*>(iParamA);
        const VisTypedEngineObject_cl* pSender = pEvent->GetSender();
        if (pEvent->GetName() == "OnDisabled" && pSender &&
            pSender->IsOfType(TunnelComponent::GetClassTypeId()))
        {
            // Re-planning can raise tunnel events whose listeners may let go of this path; the
            // extra reference holds it until the work here is done.
            VSmartPtr<Path> keep(this);
            if (m_fLength > 0.0f && m_fTravelled != m_fLength)
            {
                VisVector_cl vHere;
                GetPosition(vHere);
                // A disabled tunnel is handled at once, unlike an obstacle change, which waits for
                // the next Advance.
                ReGenerate(vHere, m_vEnd, m_iStartConnection, m_iEndConnection);
            }
            else
                Reset(false);
        }
    }
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

// Checks values read from an archive before they are converted to whole numbers or used as
// distances. LIMIT is the largest float below 2 to the power of 31; the next float up would no
// longer fit a signed 32-bit integer.
bool Path::HasSoundMeasures() const
{
    // Positions go to the path finder as 32-bit whole numbers.
    constexpr float LIMIT = 2147483520.0f;
    auto inRange = [](float f) { return std::fabs(f) <= LIMIT; }; // false for NaN too
    // Heights stay floats (and may be the ground marker); only x and y are converted.
    auto onMap = [&](const VisVector_cl& v) { return inRange(v.x) && inRange(v.y); };
    for (int i = 0; i < m_EnginePath.GetPathNodeCount(); ++i)
    {
        const VisPathNode_cl& node = *m_EnginePath.GetPathNode(i);
        if (!onMap(node.m_vPosition) || !onMap(node.m_vControlVertexIn) || !onMap(node.m_vControlVertexOut) ||
            !std::isfinite(node.m_vPosition.z))
            return false;
    }
    // The engine path measures itself as it is read; the length is that measure, which is also
    // what the nodes' distances add up to.
    if (m_EnginePath.GetLength() != m_fLength)
        return false;
    for (const PathNode& node : m_Nodes)
        if (!inRange(node.m_fDistance) || !inRange(node.m_fSegmentLength) || !inRange(node.m_fSkipLength))
            return false;
    // Both comparisons are false for a NaN, so such a travelled distance is refused too.
    return onMap(m_vStart) && onMap(m_vEnd) && m_fTravelled >= 0.0f && m_fTravelled <= m_fLength;
}

// Both halves have to name the fields in the same order. Agent registration, event listeners and
// the notes on clear legs are not written; loading renews the first two and leaves the notes
// empty, so the first check tests each leg ahead outside the tunnels.
void Path::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        m_EnginePath.Serialize(ar);
        ar << uint16_t(m_Nodes.size());
        for (const PathNode& node : m_Nodes)
        {
            ar << int32_t(1) << node.m_fDistance << node.m_fSegmentLength << node.m_fSkipLength
               << node.m_iKind;
            ar.WriteObject(node.m_spTunnel.GetPtr());
            ar << node.m_bForward << node.m_iConnectionId << node.m_iTunnelIndex;
        }
        ar << m_iCurrentNode << m_iKindOverride << m_fLength << m_fTravelled << m_vStart << m_vEnd
           << m_vHeading;
        ar << m_iStartConnection << m_iEndConnection << m_iCurrentTunnelConnection << m_bSmooth
           << m_iOwnerPlayerID;
        const bool bHasAgent = m_iAgentIndex >= 0;
        // The index follows only when there is an agent, so a reader needs this flag to know
        // whether to expect it.
        ar << bHasAgent;
        if (bHasAgent)
            ar << m_iAgentIndex;
        ar << m_bDirty;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion < 1)
        return;
    Reset(false);
    m_EnginePath.Serialize(ar);
    uint16_t iCount = 0;
    ar >> iCount;
    // The count is held against the bytes left before the list is resized, so a damaged count
    // cannot claim memory for nodes the record does not hold: 1000 nodes need at least 22000
    // bytes.
    if (size_t(iCount) * 22 > ar.GetBytesLeft())
    {
        ar.Fail("path nodes");
        return;
    }
    m_Nodes.resize(iCount);
    for (PathNode& node : m_Nodes)
    {
        int32_t iNodeVersion = 0;
        ar >> iNodeVersion >> node.m_fDistance >> node.m_fSegmentLength >> node.m_fSkipLength >> node.m_iKind;
        node.m_spTunnel = ar.ReadObject<TunnelComponent>();
        ar >> node.m_bForward >> node.m_iConnectionId >> node.m_iTunnelIndex;
    }
    // The rising flag is not part of the record and is derived from the distances just read, which
    // need not rise.
    NoteDistances();
    ar >> m_iCurrentNode >> m_iKindOverride >> m_fLength >> m_fTravelled >> m_vStart >> m_vEnd >> m_vHeading;
    ar >> m_iStartConnection >> m_iEndConnection >> m_iCurrentTunnelConnection >> m_bSmooth >>
        m_iOwnerPlayerID;
    bool bHasAgent = false;
    int32_t iAgent = 0;
    ar >> bHasAgent;
    if (bHasAgent)
        ar >> iAgent;
    ar >> m_bDirty;
    // The length is the last node's distance (both are the same sum of the segment lengths),
    // and a path without nodes has none: any other length would send the next node choice or
    // shortening outside the node list. Such a record is refused.
    const bool bLengthMatches =
        m_Nodes.empty() ? m_fLength == 0.0f && m_fTravelled == 0.0f : m_fLength == m_Nodes.back().m_fDistance;
    // The checks run only while the archive has not failed, so the first cause is the one
    // reported.
    if (!ar.IsFailed() && !bLengthMatches)
        ar.Fail("path length does not match its nodes");
    else if (!ar.IsFailed() && !HasSoundMeasures())
        ar.Fail("path with a position or distance no world has");
    // A damaged record, or nodes that do not match the engine path, leave an empty path.
    if (ar.IsFailed() || int(m_Nodes.size()) != m_EnginePath.GetPathNodeCount() ||
        m_iCurrentNode >= int32_t(m_Nodes.size()) || m_iCurrentNode < -1)
    {
        // The refused path ends up empty and listening to agent 0, much like a newly made one, so
        // it can still be generated.
        Reset(false);
        ListenToAgent(0);
        return;
    }
    // An index that names no agent counts as none, so that the path read back writes what it
    // reads again.
    ListenToAgent(bHasAgent && Manager().GetAgent(iAgent) ? iAgent : 0);
    // Without this the loaded path would not learn that one of its tunnels was disabled.
    if (Nimbral::EventHandlerComponent* pHandler = GetEventHandler())
        for (const PathNode& node : m_Nodes)
            if (node.m_spTunnel)
                pHandler->ListenForEvent(node.m_spTunnel, OnDisabledEventID());
}
} // namespace TorvaneBase
