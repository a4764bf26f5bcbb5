#include "pathfinding/Path.h"

#include "framework/LibraryStartup.h"
#include "navigation/Mesh.h"
#include "navigation/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Path, VisTypedEngineObject_cl, &g_TorvaneModule)

void Path::Reset()
{
    m_Nodes.clear();
    m_iCurrentNode = -1;
    m_iKindOverride = 0;
    m_fLength = 0.0f;
    m_fTravelled = 0.0f;
}

bool Path::BuildSegment(int32_t iAgentIndex, bool bIgnoreObstacles, const VisVector_cl& vFrom,
                        const VisVector_cl& vTo, bool bSnapEnd, std::vector<VisVector_cl>& points)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    Navigation::Mesh* mesh = finder.GetMesh();
    PathFindingManager::PathFindingAgent_s* agent = finder.GetAgent(iAgentIndex);
    const int32_t fx = int32_t(vFrom.x), fy = int32_t(vFrom.y), tx = int32_t(vTo.x), ty = int32_t(vTo.y);
    if (!mesh || !agent || (fx == tx && fy == ty))
        return false;
    Navigation::Position_s from = mesh->PositionFor(fx, fy);
    Navigation::Position_s to = mesh->PositionFor(tx, ty);
    if (!mesh->PositionIsValid(from) || !mesh->PositionIsValid(to))
        return false;
    Navigation::CollisionContext* context =
        bIgnoreObstacles ? nullptr : finder.PrepareContext(iAgentIndex, int32_t(m_iOwnerPlayerID));
    if (bSnapEnd)
        to = mesh->ClosestUnobstructedPosition(*agent->m_pShape, context, to, SNAP_DISTANCE);
    std::unique_ptr<Navigation::Path> found;
    if (to.m_iCell >= 0)
        found = mesh->ShortestPath(*agent->m_pShape, context, from, to);
    if (!bIgnoreObstacles)
        finder.UnlockContext(iAgentIndex);
    if (!found || found->Size() < 1)
        return false;
    for (const Navigation::Position_s& p : found->GetPositions())
        points.emplace_back(float(p.m_iX), float(p.m_iY), vFrom.z);
    return true;
}

void Path::BuildNodes(const std::vector<VisVector_cl>& points, const VisVector_cl& vFrom,
                      const VisVector_cl& vTo)
{
    float distance = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
        {
            const float dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y,
                        dz = points[i].z - points[i - 1].z;
            distance += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        m_Nodes.push_back(Node_s{points[i], distance});
    }
    m_fLength = distance;
    m_fTravelled = 0.0f;
    m_iCurrentNode = 0;
    m_vStart = vFrom;
    m_vEnd = vTo;
    UpdateHeading();
}

bool Path::Generate(int32_t iAgentIndex, const VisVector_cl& vFrom, const VisVector_cl& vTo,
                    int32_t iStartConnection, bool bIgnoreObstacles, bool bSnapEnd)
{
    (void)iStartConnection;
    Reset();
    std::vector<VisVector_cl> points;
    const VisVector_cl from(std::trunc(vFrom.x), std::trunc(vFrom.y), 0.0f);
    const VisVector_cl to(std::trunc(vTo.x), std::trunc(vTo.y), 0.0f);
    if (!BuildSegment(iAgentIndex, bIgnoreObstacles, from, to, bSnapEnd, points))
        return false;
    BuildNodes(points, from, to);
    return true;
}

bool Path::Generate(int32_t iAgentIndex, const float* pWaypoints, int iCount, int32_t iStartConnection,
                    bool bIgnoreObstacles)
{
    (void)iStartConnection;
    Reset();
    if (!pWaypoints || iCount < 2)
        return false;
    std::vector<VisVector_cl> collected;
    VisVector_cl from(std::trunc(pWaypoints[0]), std::trunc(pWaypoints[1]), 0.0f);
    for (int i = 0; i + 1 < iCount; ++i)
    {
        const VisVector_cl to(std::trunc(pWaypoints[2 * (i + 1)]), std::trunc(pWaypoints[2 * (i + 1) + 1]),
                              0.0f);
        std::vector<VisVector_cl> points;
        if (!BuildSegment(iAgentIndex, bIgnoreObstacles, from, to, true, points))
        {
            Vision::Error.Warning(
                "Path::Generate : Unable to generate path segment %d from (%f, %f) to (%f, %f)", i,
                double(from.x), double(from.y), double(to.x), double(to.y));
            return false;
        }
        collected.insert(collected.end(), points.begin() + (collected.empty() ? 0 : 1), points.end());
        from = collected.back();
    }
    BuildNodes(collected, collected.front(), collected.back());
    return true;
}

void Path::UpdateCurrentNode()
{
    if (m_Nodes.empty())
        return;
    int32_t node = 0;
    if (m_fTravelled >= m_fLength)
        node = int32_t(m_Nodes.size()) - 1;
    else
        while (size_t(node + 1) < m_Nodes.size() && m_Nodes[size_t(node + 1)].m_fDistance <= m_fTravelled)
            ++node;
    if (node != m_iCurrentNode)
    {
        m_iCurrentNode = node;
        UpdateHeading();
    }
}

void Path::UpdateHeading()
{
    VisVector_cl from = m_vStart, to = m_vEnd;
    if (m_iCurrentNode >= 0 && size_t(m_iCurrentNode + 1) < m_Nodes.size())
    {
        from = m_Nodes[size_t(m_iCurrentNode)].m_vPosition;
        to = m_Nodes[size_t(m_iCurrentNode + 1)].m_vPosition;
    }
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    m_vHeading = length > 0.0f ? VisVector_cl(dx / length, dy / length, 0.0f) : VisVector_cl();
}

bool Path::Advance(float fDistance)
{
    if (m_fLength > 0.0f && m_fTravelled == m_fLength)
        return true;
    if (m_fLength <= 0.0f)
        return false;
    m_fTravelled = std::min(m_fTravelled + fDistance, m_fLength);
    UpdateCurrentNode();
    return true;
}

uint8_t Path::GetCurrentNodeKind() const
{
    return m_iCurrentNode >= 0 ? KIND_PLAIN : 0;
}

bool Path::GetPosition(VisVector_cl& vOut) const
{
    if (m_fLength <= 0.0f || m_iCurrentNode < 0)
        return false;
    const Node_s& a = m_Nodes[size_t(m_iCurrentNode)];
    if (size_t(m_iCurrentNode + 1) >= m_Nodes.size())
        vOut = a.m_vPosition;
    else
    {
        const Node_s& b = m_Nodes[size_t(m_iCurrentNode + 1)];
        const float span = b.m_fDistance - a.m_fDistance;
        const float t = span > 0.0f ? (m_fTravelled - a.m_fDistance) / span : 0.0f;
        vOut = VisVector_cl(a.m_vPosition.x + (b.m_vPosition.x - a.m_vPosition.x) * t,
                            a.m_vPosition.y + (b.m_vPosition.y - a.m_vPosition.y) * t,
                            a.m_vPosition.z + (b.m_vPosition.z - a.m_vPosition.z) * t);
    }
    const uint8_t kind = m_iKindOverride ? m_iKindOverride : GetCurrentNodeKind();
    if (kind & KIND_GROUND_HEIGHT)
        vOut.z = FLT_MAX;
    return true;
}

void Path::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version < 1)
            return;
        const uint32_t count = ar.ReadCount(16);
        m_Nodes.assign(count, Node_s{});
        for (Node_s& node : m_Nodes)
            ar >> node.m_vPosition >> node.m_fDistance;
        ar >> m_iCurrentNode >> m_fLength >> m_fTravelled >> m_vStart >> m_vEnd >> m_vHeading >>
            m_iOwnerPlayerID;
        if (m_iCurrentNode >= int32_t(m_Nodes.size()))
            m_iCurrentNode = int32_t(m_Nodes.size()) - 1;
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteCount(uint32_t(m_Nodes.size()));
        for (const Node_s& node : m_Nodes)
            ar << node.m_vPosition << node.m_fDistance;
        ar << m_iCurrentNode << m_fLength << m_fTravelled << m_vStart << m_vEnd << m_vHeading
           << m_iOwnerPlayerID;
    }
}
} // namespace TorvaneBase
