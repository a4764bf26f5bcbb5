/*
 * Checks a walkable area made of convex faces and derives from it what queries need. BuildTopology
 * finds border stretches and face neighbours, and BuildLocator a grid that CellAt uses to find the
 * face under a point. A shape prepared later gets a slot, whose index also picks the shape's entry
 * in each obstacle's expansions and among the kept set preparations, so slots must keep their
 * order. Obstacles are made and registered here, while collision and shortest-path queries are
 * handed to PathFinder.
 */
#include "navigation/Mesh.h"

#include "navigation/CollisionContext.h"
#include "navigation/Obstacle.h"
#include "navigation/ObstacleSet.h"
#include "navigation/Path.h"
#include "navigation/PathFinder.h"
#include "navigation/Root.h"
#include "navigation/Shape.h"
#include "navigation/TokFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <tuple>

namespace Navigation
{
namespace
{
// Meshes larger than this are refused; it bounds memory for hostile files.
constexpr size_t MAX_FACES = size_t(1) << 22;

// Describes one face edge so that edges on the same line agree in direction and offset, whichever
// way they run. The edge (6,3) to (2,1) has the difference (-4,-2); divided by its gcd 2 and
// flipped it becomes direction (2,1) with sign -1, offset 2*3 - 1*6 = 0, and ends at 2*2 + 1*1 = 5
// and 2*6 + 1*3 = 15.
struct DirEdge_s
{
    int64_t m_iDx, m_iDy, m_iOffset; // the line: canonical direction and offset
    int64_t m_iLo, m_iHi;            // parameters of the ends along the direction
    Point_s m_Lo, m_Hi;
    int m_iSign; // +1 when the edge runs along the canonical direction
    int32_t m_iFace;
};
} // namespace

Mesh::Mesh(Root& root) : m_pRoot(&root) {}

Mesh::~Mesh()
{
    // Obstacles left over are freed without touching sets (which must be gone already).
    for (auto& [serial, o] : m_Obstacles)
    {
        (void)serial;
        delete o;
    }
}

// Returns null, after a report, when the mesh is refused. In tolerant mode a face that is not
// strictly convex after clean-up is dropped, so later faces get a lower index than in the input;
// out-of-range coordinates refuse the whole mesh in either mode.
std::unique_ptr<Mesh> Mesh::Create(Root& root, std::vector<std::vector<Point_s>> faces, bool bTolerant)
{
    if (faces.size() > MAX_FACES)
    {
        root.Report("NonFatal", "Mesh refused: too many faces.");
        return nullptr;
    }
    std::unique_ptr<Mesh> mesh(new Mesh(root));
    for (size_t i = 0; i < faces.size(); ++i)
    {
        std::vector<Point_s>& f = faces[i];
        bool bInRange = true;
        for (const Point_s& p : f)
            bInRange = bInRange && InRange(p);
        if (bTolerant && bInRange)
        {
            f = RemoveCollinear(f);
            if (f.size() >= 3)
            {
                // Any winding is accepted from sources; faces are kept clockwise.
                int64_t area2 = 0;
                // Sums to twice the signed area, positive for counter-clockwise corners with y
                // pointing up: (0,0), (4,0), (0,4) gives 16 and is reversed.
                for (size_t k = 0; k < f.size(); ++k)
                {
                    const Point_s& a = f[k];
                    const Point_s& b = f[(k + 1) % f.size()];
                    area2 += int64_t(a.m_iX) * b.m_iY - int64_t(b.m_iX) * a.m_iY;
                }
                if (area2 > 0)
                    std::reverse(f.begin(), f.end());
            }
            if (!IsStrictlyConvexClockwise(f))
                continue;
        }
        else if (!bInRange || !IsStrictlyConvexClockwise(f))
        {
            const std::string sFace = std::to_string(i);
            const char* attributes[] = {"face", sFace.c_str(), nullptr};
            root.Report("NonFatal", "Mesh refused: a face is not a convex clockwise polygon within range.",
                        attributes);
            return nullptr;
        }
        mesh->m_Faces.push_back(std::move(f));
    }
    if (mesh->m_Faces.empty())
    {
        root.Report("NonFatal", "Mesh refused: no walkable face.");
        return nullptr;
    }
    mesh->BuildTopology();
    mesh->BuildLocator();
    return mesh;
}

void Mesh::BuildTopology()
{
    std::vector<DirEdge_s> edges;
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        const std::vector<Point_s>& c = m_Faces[f];
        for (size_t i = 0; i < c.size(); ++i)
        {
            const Point_s& p = c[i];
            const Point_s& q = c[(i + 1) % c.size()];
            int64_t dx = int64_t(q.m_iX) - p.m_iX, dy = int64_t(q.m_iY) - p.m_iY;
            // The smallest whole-number form makes edges of different length compare equal in
            // direction without rounding. Two equal corners would make g zero.
            const int64_t g = std::gcd(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
            dx /= g;
            dy /= g;
            int iSign = 1;
            if (dx < 0 || (dx == 0 && dy < 0))
            {
                dx = -dx;
                dy = -dy;
                iSign = -1;
            }
            const int64_t tp = dx * p.m_iX + dy * p.m_iY, tq = dx * q.m_iX + dy * q.m_iY;
            DirEdge_s e{dx, dy, dx * p.m_iY - dy * p.m_iX, 0, 0, {}, {}, iSign, int32_t(f)};
            if (tp < tq)
            {
                e.m_iLo = tp, e.m_iHi = tq, e.m_Lo = p, e.m_Hi = q;
            }
            else
            {
                e.m_iLo = tq, e.m_iHi = tp, e.m_Lo = q, e.m_Hi = p;
            }
            edges.push_back(e);
        }
    }
    // Puts edges of one line next to each other, ordered by their low end; the grouping and the
    // neighbour walk below both depend on it.
    std::sort(edges.begin(), edges.end(), [](const DirEdge_s& a, const DirEdge_s& b) {
        return std::tie(a.m_iDx, a.m_iDy, a.m_iOffset, a.m_iLo, a.m_iFace) <
               std::tie(b.m_iDx, b.m_iDy, b.m_iOffset, b.m_iLo, b.m_iFace);
    });
    m_Neighbours.assign(m_Faces.size(), {});
    m_Border.clear();
    struct Event_s
    {
        int64_t m_iT;
        Point_s m_Point;
        int m_iDelta;
    };
    std::vector<Event_s> events;
    std::vector<const DirEdge_s*> fwd, back;
    for (size_t i = 0; i < edges.size();)
    {
        size_t j = i;
        while (j < edges.size() && edges[j].m_iDx == edges[i].m_iDx && edges[j].m_iDy == edges[i].m_iDy &&
               edges[j].m_iOffset == edges[i].m_iOffset)
            ++j;
        // Border: where the edges running one way do not cancel those running the other way.
        events.clear();
        for (size_t k = i; k < j; ++k)
        {
            // An edge adds its sign at its low end and takes it back at its high end, so the sum
            // is zero again after the last event and no stretch stays open.
            events.push_back({edges[k].m_iLo, edges[k].m_Lo, edges[k].m_iSign});
            events.push_back({edges[k].m_iHi, edges[k].m_Hi, -edges[k].m_iSign});
        }
        std::stable_sort(events.begin(), events.end(),
                         [](const Event_s& a, const Event_s& b) { return a.m_iT < b.m_iT; });
        int iCover = 0;
        bool bOpen = false;
        int iOpenSign = 0;
        Point_s openAt{};
        for (size_t k = 0; k < events.size();)
        {
            const int64_t t = events[k].m_iT;
            const Point_s at = events[k].m_Point;
            // Changes at one place are summed before the sign is judged, so two edges 0..5 and
            // 5..10 running the same way give one border stretch 0..10, not two. The first event's
            // point serves for the others, as line and parameter fix it.
            while (k < events.size() && events[k].m_iT == t)
                iCover += events[k++].m_iDelta;
            const int iSign = iCover > 0 ? 1 : (iCover < 0 ? -1 : 0);
            // With a forward edge over 0..10 and a backward one over 4..6 the cover runs 1, 0, 1,
            // 0, so the stretches 0..4 and 6..10 are emitted. A stretch with negative cover is
            // emitted from its high end to its low one, so that a border piece keeps the direction
            // of the face edges it comes from.
            if (bOpen && iSign != iOpenSign)
            {
                if (iOpenSign > 0)
                    m_Border.emplace_back(openAt, at);
                else
                    m_Border.emplace_back(at, openAt);
                bOpen = false;
            }
            if (!bOpen && iSign != 0)
            {
                bOpen = true;
                iOpenSign = iSign;
                openAt = at;
            }
        }
        // Neighbours: stretches shared by edges running opposite ways.
        fwd.clear();
        back.clear();
        for (size_t k = i; k < j; ++k)
            (edges[k].m_iSign > 0 ? fwd : back).push_back(&edges[k]);
        for (size_t a = 0, b = 0; a < fwd.size() && b < back.size();)
        {
            const DirEdge_s& ea = *fwd[a];
            const DirEdge_s& eb = *back[b];
            // The strict comparison asks for a stretch of some length; edges that only meet in a
            // point do not make neighbours.
            if (std::max(ea.m_iLo, eb.m_iLo) < std::min(ea.m_iHi, eb.m_iHi) && ea.m_iFace != eb.m_iFace)
            {
                m_Neighbours[size_t(ea.m_iFace)].push_back(eb.m_iFace);
                m_Neighbours[size_t(eb.m_iFace)].push_back(ea.m_iFace);
            }
            // Moves on from the edge that ends first. As long as edges running the same way do not
            // overlap, the other list's next edge starts no earlier than its current one ends, so
            // it cannot meet the edge left behind.
            if (ea.m_iHi < eb.m_iHi)
                ++a;
            else
                ++b;
        }
        i = j;
    }
    for (auto& n : m_Neighbours)
    {
        std::sort(n.begin(), n.end());
        n.erase(std::unique(n.begin(), n.end()), n.end());
    }
}

// Stores for each grid cell the faces whose bounds touch it, as one flat item list plus start
// offsets. One pass counts, a running sum turns counts into offsets, and a second pass writes the
// faces. Counts 2, 0, 3 give starts 0, 2, 2, 5, so cell 1 is empty and cell 2 owns items 2 to 4.
void Mesh::BuildLocator()
{
    m_Bounds = Bounds_s();
    m_FaceBounds.clear();
    for (const auto& f : m_Faces)
    {
        Bounds_s b;
        for (const Point_s& p : f)
            b.Add(p);
        m_FaceBounds.push_back(b);
        m_Bounds.Add(b);
    }
    const double w = double(m_Bounds.m_iMaxX) - m_Bounds.m_iMinX + 1.0;
    const double h = double(m_Bounds.m_iMaxY) - m_Bounds.m_iMinY + 1.0;
    // Aims at about one grid cell per face: bounds of 1000 by 1000 with 100 faces give cells of
    // 100 and a 10 by 10 grid.
    double cell = std::sqrt(w * h / double(m_Faces.size()));
    // The last bound keeps either side to at most 2048 cells, however thin the mesh is; its + 1.0
    // makes up for the truncation to int32_t that follows.
    cell = std::max({cell, 16.0, std::max(w, h) / 2048.0 + 1.0});
    m_iLocCell = int32_t(cell);
    m_iLocCols = int((int64_t(m_Bounds.m_iMaxX) - m_Bounds.m_iMinX) / m_iLocCell + 1);
    m_iLocRows = int((int64_t(m_Bounds.m_iMaxY) - m_Bounds.m_iMinY) / m_iLocCell + 1);
    auto col = [&](int32_t x) { return int((int64_t(x) - m_Bounds.m_iMinX) / m_iLocCell); };
    auto row = [&](int32_t y) { return int((int64_t(y) - m_Bounds.m_iMinY) / m_iLocCell); };
    std::vector<uint32_t> counts(size_t(m_iLocCols) * size_t(m_iLocRows) + 1, 0);
    for (const Bounds_s& b : m_FaceBounds)
        for (int r = row(b.m_iMinY); r <= row(b.m_iMaxY); ++r)
            for (int c = col(b.m_iMinX); c <= col(b.m_iMaxX); ++c)
                ++counts[size_t(r) * size_t(m_iLocCols) + size_t(c)];
    m_LocStart.assign(counts.size(), 0);
    for (size_t i = 1; i < counts.size(); ++i)
        m_LocStart[i] = m_LocStart[i - 1] + counts[i - 1];
    m_LocItems.resize(m_LocStart.back());
    // Holds the next free place of each cell. Faces are written in rising index, so a cell's items
    // are in that order too, which decides the face CellAt picks.
    std::vector<uint32_t> fill(m_LocStart.begin(), m_LocStart.end() - 1);
    for (uint32_t f = 0; f < m_FaceBounds.size(); ++f)
    {
        const Bounds_s& b = m_FaceBounds[f];
        for (int r = row(b.m_iMinY); r <= row(b.m_iMaxY); ++r)
            for (int c = col(b.m_iMinX); c <= col(b.m_iMaxX); ++c)
                m_LocItems[fill[size_t(r) * size_t(m_iLocCols) + size_t(c)]++] = f;
    }
}

// Returns a face index, not the grid cell it computes on the way, or -1 off the mesh. A point on
// an edge shared by several faces gets the lowest-numbered of them.
int32_t Mesh::CellAt(const Point_s& p) const
{
    if (!m_Bounds.Contains(p))
        return -1;
    const size_t cell = size_t((int64_t(p.m_iY) - m_Bounds.m_iMinY) / m_iLocCell) * size_t(m_iLocCols) +
                        size_t((int64_t(p.m_iX) - m_Bounds.m_iMinX) / m_iLocCell);
    for (uint32_t k = m_LocStart[cell]; k < m_LocStart[cell + 1]; ++k)
    {
        const uint32_t f = m_LocItems[k];
        if (m_FaceBounds[f].Contains(p) && PointInsideOrOn(m_Faces[f], p))
            return int32_t(f);
    }
    return -1;
}

Position_s Mesh::PositionFor(int32_t x, int32_t y) const
{
    return Position_s{x, y, CellAt(Point_s{x, y})};
}

// Checks the face named in the position instead of looking one up, so a point on a shared edge is
// valid with either face.
bool Mesh::PositionIsValid(const Position_s& pos) const
{
    return pos.m_iCell >= 0 && size_t(pos.m_iCell) < m_Faces.size() &&
           PointInsideOrOn(m_Faces[size_t(pos.m_iCell)], pos.ToPoint());
}

// Draws offsets from a square and throws away those outside the circle: radius 10 gives a span of
// 21 and offsets -10 to 10, and (10,10) fails as 200 > 100. After 64 misses, or for an invalid
// centre or a radius that is not positive, the centre is returned. Nothing checks that the result
// can be reached from the centre.
Position_s Mesh::RandomPositionWithin(const Position_s& centre, int32_t iRadius) const
{
    if (iRadius <= 0 || !PositionIsValid(centre))
        return centre;
    const uint32_t span = uint32_t(iRadius) * 2u + 1u;
    for (int i = 0; i < 64; ++i)
    {
        const int64_t dx = int64_t(m_pRoot->NextRandom() % span) - iRadius;
        const int64_t dy = int64_t(m_pRoot->NextRandom() % span) - iRadius;
        if (dx * dx + dy * dy > int64_t(iRadius) * iRadius)
            continue;
        const int64_t x = centre.m_iX + dx, y = centre.m_iY + dy;
        if (x < -COORD_LIMIT || x > COORD_LIMIT || y < -COORD_LIMIT || y > COORD_LIMIT)
            continue;
        const Position_s p = PositionFor(int32_t(x), int32_t(y));
        if (p.m_iCell >= 0)
            return p;
    }
    return centre;
}

int Mesh::ShapeSlot(const Shape& shape) const
{
    for (size_t i = 0; i < m_Slots.size(); ++i)
        if (m_Slots[i].m_iShapeId == shape.GetId())
            return int(i);
    return -1;
}

void Mesh::KeepPrepared(std::shared_ptr<const ObstacleSet::Prepared_s> pPrepared)
{
    const std::lock_guard<std::mutex> lock(m_LastPreparedLock);
    if (m_LastPrepared.size() <= pPrepared->m_iSlot)
        m_LastPrepared.resize(pPrepared->m_iSlot + 1);
    // std::move alone only casts, so the index is read before the assignment empties pPrepared.
    m_LastPrepared[pPrepared->m_iSlot] = std::move(pPrepared);
}

// Hands out a shared pointer copied under the lock, so the caller's preparation stays alive when
// KeepPrepared replaces it.
std::shared_ptr<const ObstacleSet::Prepared_s> Mesh::LastPrepared(size_t iSlot) const
{
    const std::lock_guard<std::mutex> lock(m_LastPreparedLock);
    return iSlot < m_LastPrepared.size() ? m_LastPrepared[iSlot] : nullptr;
}

// For a layer without polygons a sixteenth of the mesh's longer side is used, but at least 64: an
// extent of 8000 gives 500, while one of 500 gives 31 and is raised to 64.
int32_t Mesh::RingSize(const Layer& layer) const
{
    if (!layer.GetPolys().empty())
        return layer.GetCellSize();
    const int64_t extent = std::max(int64_t(m_Bounds.m_iMaxX) - m_Bounds.m_iMinX,
                                    int64_t(m_Bounds.m_iMaxY) - m_Bounds.m_iMinY);
    return int32_t(std::clamp<int64_t>(extent / 16, 64, COORD_LIMIT));
}

// Sets up the slot of a shape once; later calls find it and return. Expanding by the reflected
// shape lets a query treat the moving shape as a point. An obstacle's new expansion goes to the
// end of its list, matching the index the slot takes when it is pushed.
bool Mesh::PrepareCollision(const Shape& shape)
{
    if (ShapeSlot(shape) >= 0)
        return true;
    Slot_s slot;
    slot.m_iShapeId = shape.GetId();
    slot.m_Shape = shape.GetCorners();
    std::vector<Polygon_s> border;
    border.reserve(m_Border.size());
    for (const auto& [a, b] : m_Border)
        border.push_back(ExpandByReflectedShape({a, b}, slot.m_Shape));
    slot.m_Border.Build(std::move(border));
    for (auto& [serial, o] : m_Obstacles)
    {
        (void)serial;
        o->m_Expanded.push_back(ExpandByReflectedShape(o->m_Outline, slot.m_Shape));
    }
    m_Slots.push_back(std::move(slot));
    return true;
}

bool Mesh::PreparePathfinding(const Shape& shape)
{
    PrepareCollision(shape);
    // Looked up only after PrepareCollision, whose push_back may move the slots and leave an
    // earlier reference dangling.
    Slot_s& slot = m_Slots[size_t(ShapeSlot(shape))];
    if (slot.m_bPath)
        return true;
    Scene scene;
    scene.m_Layers = {&slot.m_Border};
    scene.m_iRingSize = RingSize(slot.m_Border);
    slot.m_Graph.Build({&slot.m_Border.GetPolys()}, scene, [this](const Point_s& p) { return CellAt(p) >= 0; }, 1);
    slot.m_bPath = true;
    // It is also the graph of a set without obstacles: the first preparation of a set starts from
    // it (an empty set's is then a copy, and a small set's an update).
    if (!LastPrepared(size_t(ShapeSlot(shape))))
    {
        auto pEmpty = std::make_shared<ObstacleSet::Prepared_s>();
        pEmpty->m_iSlot = size_t(ShapeSlot(shape));
        pEmpty->m_bCollision = true;
        pEmpty->m_bPath = true;
        pEmpty->m_Layer.Build({});
        pEmpty->m_Graph = slot.m_Graph;
        KeepPrepared(std::move(pEmpty));
    }
    return true;
}

Obstacle* Mesh::Place(std::vector<Point_s> outline, const Position_s& pos, bool bHasShape)
{
    Obstacle* o = new Obstacle(this, NextSerial(), std::move(outline), pos, bHasShape);
    // One expansion per existing slot, in slot order; PrepareCollision adds those of later slots.
    o->m_Expanded.reserve(m_Slots.size());
    for (const Slot_s& s : m_Slots)
        o->m_Expanded.push_back(ExpandByReflectedShape(o->m_Outline, s.m_Shape));
    m_Obstacles[o->GetSerial()] = o;
    return o;
}

// Orders corner lists by content, x before y, so shapes with equal corners share one cache entry
// whatever their ids. The same outline started at another corner counts as different.
bool Mesh::PointsLess_s::operator()(const std::vector<Point_s>& a, const std::vector<Point_s>& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](const Point_s& p, const Point_s& q)
                                        { return p.m_iX != q.m_iX ? p.m_iX < q.m_iX : p.m_iY < q.m_iY; });
}

// Gives the expansions of a corner list around the origin, one per slot. The reference lasts only
// until a later call clears the full cache, so it has to be used at once.
const std::vector<Polygon_s>& Mesh::ShapeExpansions(const std::vector<Point_s>& corners)
{
    auto it = m_ShapeExpansions.find(corners);
    if (it == m_ShapeExpansions.end())
    {
        if (m_ShapeExpansions.size() >= MAX_SHAPE_EXPANSIONS)
            m_ShapeExpansions.clear();
        it = m_ShapeExpansions.emplace(corners, std::vector<Polygon_s>()).first;
    }
    // Slots are only ever added: an entry made before a new slot lacks only the last ones.
    std::vector<Polygon_s>& expansions = it->second;
    expansions.reserve(m_Slots.size());
    for (size_t i = expansions.size(); i < m_Slots.size(); ++i)
        expansions.push_back(ExpandByReflectedShape(corners, m_Slots[i].m_Shape));
    return expansions;
}

Obstacle* Mesh::PlaceObstacle(const Shape& shape, const Position_s& pos)
{
    if (!PositionIsValid(pos))
    {
        m_pRoot->Report("NonFatal", "Obstacle not placed: its position is not on the mesh.");
        return nullptr;
    }
    std::vector<Point_s> outline;
    outline.reserve(shape.GetCorners().size());
    for (const Point_s& c : shape.GetCorners())
    {
        const Point_s p{pos.m_iX + c.m_iX, pos.m_iY + c.m_iY};
        if (!InRange(p))
        {
            m_pRoot->Report("NonFatal", "Obstacle not placed: a corner lies beyond the coordinate range.");
            return nullptr;
        }
        outline.push_back(p);
    }
    const std::vector<Polygon_s>& expansions = ShapeExpansions(shape.GetCorners());
    Obstacle* o = new Obstacle(this, NextSerial(), std::move(outline), pos, true);
    o->m_Expanded.resize(m_Slots.size());
    // An expansion moves along with its outline, so the cached corners are only shifted by the
    // position instead of being expanded again: (-8,4) at (100,50) becomes (92,54). The bounds
    // have to be renewed afterwards.
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        Polygon_s& expanded = o->m_Expanded[i];
        expanded.m_Corners = expansions[i].m_Corners;
        for (Point_s& p : expanded.m_Corners)
        {
            p.m_iX += pos.m_iX;
            p.m_iY += pos.m_iY;
        }
        expanded.UpdateBounds();
    }
    m_Obstacles[o->GetSerial()] = o;
    return o;
}

// Takes mesh coordinates as x, y pairs, unlike PlaceObstacle, whose corners are relative to the
// position.
Obstacle* Mesh::PlaceOutline(int iCount, const int32_t* pCoords, const Position_s& pos)
{
    if (!PositionIsValid(pos) || !m_pRoot->OutlineIsValid(iCount, pCoords, pos.m_iX, pos.m_iY))
    {
        m_pRoot->Report("NonFatal", "Outline obstacle not placed: invalid outline or position off the mesh.");
        return nullptr;
    }
    std::vector<Point_s> c;
    for (int i = 0; i < iCount; ++i)
        c.push_back(Point_s{pCoords[2 * i], pCoords[2 * i + 1]});
    return Place(RemoveCollinear(c), pos, false);
}

// Tries the given centre, then the mean of the corners, then the corners in turn until one is on
// the mesh. Corners (0,0), (10,0), (0,11) have the mean (3,3), as the division drops fractions. If
// all fail, the last corner comes back with cell -1, so callers must check the cell.
Position_s Mesh::PositionForOutline(int iCount, const int32_t* pCoords, int32_t iCentreX, int32_t iCentreY) const
{
    Position_s p = PositionFor(iCentreX, iCentreY);
    if (p.m_iCell >= 0 || iCount <= 0 || !pCoords)
        return p;
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < iCount; ++i)
    {
        sx += pCoords[2 * i];
        sy += pCoords[2 * i + 1];
    }
    p = PositionFor(int32_t(sx / iCount), int32_t(sy / iCount));
    for (int i = 0; i < iCount && p.m_iCell < 0; ++i)
        p = PositionFor(pCoords[2 * i], pCoords[2 * i + 1]);
    return p;
}

Obstacle* Mesh::GetStoredObstacle(int i) const
{
    return i >= 0 && size_t(i) < m_Stored.size() ? m_Stored[size_t(i)] : nullptr;
}

// Storing an obstacle twice succeeds but keeps one entry. New ones go to the end, so earlier
// indexes still stand.
bool Mesh::StoreObstacle(Obstacle* pObstacle)
{
    if (!pObstacle || pObstacle->GetMesh() != this)
        return false;
    if (std::find(m_Stored.begin(), m_Stored.end(), pObstacle) == m_Stored.end())
        m_Stored.push_back(pObstacle);
    return true;
}

// Blanks stored entries instead of erasing them, so other indexes stay the same; GetStoredObstacle
// then returns null for the blank. The obstacle itself is not freed here.
void Mesh::ForgetObstacle(Obstacle* pObstacle)
{
    m_Obstacles.erase(pObstacle->GetSerial());
    for (Obstacle*& s : m_Stored)
        if (s == pObstacle)
            s = nullptr;
}

std::unique_ptr<ObstacleSet> Mesh::NewObstacleSet(const char* const* pOptions)
{
    return std::unique_ptr<ObstacleSet>(new ObstacleSet(this, NextSerial(), pOptions));
}

std::unique_ptr<CollisionContext> Mesh::NewContext()
{
    return std::unique_ptr<CollisionContext>(new CollisionContext(this));
}

bool Mesh::Save(const char* szFormat, iOutputStream& stream) const
{
    if (!szFormat || std::strcmp(szFormat, "tok") != 0)
    {
        m_pRoot->Report("NonFatal", "Mesh not saved: unknown format.");
        return false;
    }
    std::vector<std::pair<std::vector<Point_s>, Position_s>> stored;
    // Blanks are skipped, so an obstacle behind one takes a lower place in the output than its
    // index here.
    for (const Obstacle* o : m_Stored)
        if (o)
            stored.emplace_back(o->GetOutline(), o->GetPosition());
    TokFormat::Write(m_Faces, stored, stream);
    return true;
}

bool Mesh::TestPointCollision(const Shape& shape, CollisionContext* pContext, const Position_s& pos) const
{
    return PathFinder::PointCollides(*this, shape, pContext, pos);
}

bool Mesh::FirstCollision(const Shape& shape, CollisionContext* pContext, const Position_s& from, int32_t iToX,
                          int32_t iToY, BlockingEdge_s& edge) const
{
    return PathFinder::FirstCollision(*this, shape, pContext, from, Point_s{iToX, iToY}, edge);
}

Position_s Mesh::ClosestUnobstructedPosition(const Shape& shape, CollisionContext* pContext, const Position_s& pos,
                                             int32_t iMaxDistance) const
{
    return PathFinder::Closest(*this, shape, pContext, pos, iMaxDistance);
}

std::unique_ptr<Path> Mesh::ShortestPath(const Shape& shape, CollisionContext* pContext, const Position_s& from,
                                         const Position_s& to) const
{
    return PathFinder::Shortest(*this, shape, pContext, from, to);
}

std::unique_ptr<Path> Mesh::CurvedPath(const Shape& /*shape*/, CollisionContext* /*pContext*/, const Path& basePath,
                                       int32_t /*iSectionLength*/, float /*fTurnRatio1*/,
                                       float /*fTurnRatio2*/) const
{
    return std::make_unique<Path>(basePath.GetPositions(), basePath.GetLegConnectionIds());
}

// Checks that the positions are on the mesh, but not that the legs between them are free of
// obstacles.
std::unique_ptr<Path> Mesh::PathFromPositions(const Position_s* pPositions, int iCount, const int32_t* pLegIds) const
{
    if (!pPositions || iCount < 1)
    {
        m_pRoot->Report("NonFatal", "Path not built: no positions.");
        return nullptr;
    }
    std::vector<Position_s> positions(pPositions, pPositions + iCount);
    for (const Position_s& p : positions)
        if (!PositionIsValid(p))
        {
            m_pRoot->Report("NonFatal", "Path not built: a position is not on the mesh.");
            return nullptr;
        }
    std::vector<int32_t> ids;
    // There is one leg fewer than positions: 3 positions read 2 ids, a single one reads none.
    // Without pLegIds the path gets an empty id list.
    if (pLegIds)
        ids.assign(pLegIds, pLegIds + (iCount - 1));
    return std::make_unique<Path>(std::move(positions), std::move(ids));
}
} // namespace Navigation
