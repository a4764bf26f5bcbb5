/*
 * Keeps a chain of corners in order, turns it into straight segments on request, and tracks the
 * live rails in one shared list. The constructor and destructor maintain that list, so it follows
 * object lifetime. GetLineVector works the segments out afresh from the current corners at each
 * call, so no stored segment can go stale. Render draws from that result, and Serialize stores the
 * closed flag, the embed distance and the corner positions.
 */
#include "walls/WallConnectionRail.h"

#include "framework/LibraryStartup.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(WallConnectionRail, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
std::vector<WallConnectionRail*>& LiveRails()
{
    // Built on first use, so a rail constructed during static initialization still finds a working
    // list.
    static std::vector<WallConnectionRail*> s_rails;
    return s_rails;
}
} // namespace

WallConnectionRail::WallConnectionRail()
{
    LiveRails().push_back(this);
}

WallConnectionRail::~WallConnectionRail()
{
    std::erase(LiveRails(), this);
    for (WallConnectionRailPoint* pPoint : m_Points)
        delete pPoint;
}

const std::vector<WallConnectionRail*>& WallConnectionRail::GetLiveRails()
{
    // This is the list itself, not a copy: creating or destroying a rail while walking it
    // invalidates the caller's iterators.
    return LiveRails();
}

void WallConnectionRail::AddPoint(WallConnectionRailPoint* pPoint)
{
    if (pPoint)
        m_Points.push_back(pPoint);
}

void WallConnectionRail::RemovePoint(WallConnectionRailPoint* pPoint)
{
    auto it = std::find(m_Points.begin(), m_Points.end(), pPoint);
    if (it != m_Points.end())
        m_Points.erase(it);
}

std::vector<WallConnectionRail::RailLine_s> WallConnectionRail::GetLineVector() const
{
    std::vector<RailLine_s> lines;
    const size_t n = m_Points.size();
    // Four points give 4 segments when closed and 3 when open. The test for zero matters because n
    // is unsigned: 0 - 1 would wrap to a huge count.
    const size_t iSegments = m_bClosed ? n : (n > 0 ? n - 1 : 0);
    lines.reserve(iSegments);
    for (size_t i = 0; i < iSegments; ++i)
    {
        RailLine_s line;
        line.m_vStart = m_Points[i]->m_vPosition;
        // The modulo only acts on a closed rail's last segment: with n = 4 and i = 3 the end is
        // point 0.
        line.m_vEnd = m_Points[(i + 1) % n]->m_vPosition;
        VisVector_cl dir = line.m_vEnd.XYZ() - line.m_vStart.XYZ();
        dir.Normalize();
        line.m_vDirection = WallVector_s(dir);
        lines.push_back(line);
    }
    return lines;
}

void WallConnectionRail::Render() const
{
    const std::vector<RailLine_s> lines = GetLineVector();
    const size_t n = lines.size();
    // The direction turned a quarter in the ground plane: (1, 0) gives (0, -1), and (0, 1) gives
    // (1, 0).
    auto sideNormal = [](const RailLine_s& line)
    { return VisVector_cl(line.m_vDirection.y, -line.m_vDirection.x, 0.0f); };
    const VColorRef cyan(0, 255, 255, 255);
    const VColorRef green(0, 255, 0, 255);
    const VColorRef shade(0, 255, 0, 40);
    const VisVector_cl lift(0.0f, 0.0f, RENDER_LIFT);
    for (size_t i = 0; i < n; ++i)
    {
        const bool bHasPrevious = i > 0 || m_bClosed;
        const bool bHasNext = i + 1 < n || m_bClosed;
        VisVector_cl startNormal = sideNormal(lines[i]);
        VisVector_cl endNormal = startNormal;
        // At a shared corner both segments add their normals, so they arrive at the same offset
        // point and the green line stays joined. Normals (0, -1) and (1, 0) normalize to about
        // (0.71, -0.71). An open rail's two outer ends keep their own segment's normal.
        if (bHasPrevious)
            startNormal += sideNormal(lines[(i + n - 1) % n]);
        if (bHasNext)
            endNormal += sideNormal(lines[(i + 1) % n]);
        startNormal.Normalize();
        endNormal.Normalize();
        const VisVector_cl start = lines[i].m_vStart.XYZ();
        const VisVector_cl end = lines[i].m_vEnd.XYZ();
        const VisVector_cl a = start + startNormal * m_fEmbedDistance;
        const VisVector_cl b = end + endNormal * m_fEmbedDistance;
        Vision::DebugRenderer.RenderLine(start, end, cyan);
        Vision::DebugRenderer.RenderLine(start + lift, end + lift, cyan);
        Vision::DebugRenderer.RenderLine(a, b, green);
        Vision::DebugRenderer.RenderTriangle(a, b, a + lift, shade);
        Vision::DebugRenderer.RenderTriangle(a + lift, b, b + lift, shade);
        Vision::DebugRenderer.RenderLine(start + lift, a + lift, cyan);
        Vision::DebugRenderer.RenderLine(end + lift, b + lift, cyan);
    }
}

void WallConnectionRail::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_bClosed << m_fEmbedDistance;
        ar.WriteCount(static_cast<uint32_t>(m_Points.size()));
        for (const WallConnectionRailPoint* pPoint : m_Points)
            ar << pPoint->m_vPosition.XYZ();
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion < 1)
        return;
    ar >> m_bClosed >> m_fEmbedDistance;
    const uint32_t iCount = ar.ReadCount(12);
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        VisVector_cl v;
        ar >> v;
        // Only x, y and z are in the record, so a corner's w is not restored from it.
        AddPoint(new WallConnectionRailPoint{WallVector_s(v)});
    }
}
} // namespace TorvaneBase
