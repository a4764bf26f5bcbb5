/*
 * Builds clockwise convex polygons and decides where points, segments and rays stand against them,
 * in integers except for one depth measure. ExpandByReflectedShape reduces a moving shape to its
 * centre, so the later tests deal only with points and lines. Its result passes through ConvexHull
 * and UpdateBounds, and the polygon tests rely on both the winding and the box: after a change of
 * corners, UpdateBounds must run before any test. For sight lines, ShadowCone gives the directions
 * a polygon hides, MakeConeChord derives a shortcut from that cone, and ConesCoverAllDirections
 * tells whether a set of cones leaves no way out.
 */
#include "navigation/NavGeometry.h"

#include <algorithm>
#include <cmath>

namespace Navigation
{
void Bounds_s::Add(const Bounds_s& b)
{
    // An empty default box holds the corners (0, 0) and (-1, -1); adding them as points would
    // stretch this box to the world origin.
    if (b.IsEmpty())
        return;
    Add(Point_s{b.m_iMinX, b.m_iMinY});
    Add(Point_s{b.m_iMaxX, b.m_iMaxY});
}

void Polygon_s::UpdateBounds()
{
    // Add only ever grows a box, so start from an empty one or corners since removed would still
    // count.
    m_Bounds = Bounds_s();
    for (const Point_s& p : m_Corners)
        m_Bounds.Add(p);
}

// Both limits are inclusive. Comparing with -limit avoids negating the coordinate, which would
// overflow for the smallest 32-bit value.
bool InRange(const Point_s& p, int32_t limit)
{
    return p.m_iX >= -limit && p.m_iX <= limit && p.m_iY >= -limit && p.m_iY <= limit;
}

// The result can have fewer than three corners: points all on one line shrink to two, a repeated
// single point to one. Callers must check the size before treating it as a polygon.
std::vector<Point_s> RemoveCollinear(const std::vector<Point_s>& corners)
{
    std::vector<Point_s> out;
    for (const Point_s& p : corners)
    {
        if (!out.empty() && out.back() == p)
            continue;
        out.push_back(p);
    }
    // The list is cyclic, so a last corner equal to the first is a repeat too.
    while (out.size() > 1 && out.front() == out.back())
        out.pop_back();
    // Repeat until stable: removing one corner can make its neighbours collinear.
    bool bChanged = true;
    while (bChanged && out.size() >= 3)
    {
        bChanged = false;
        for (size_t i = 0; i < out.size() && out.size() >= 3; ++i)
        {
            const size_t n = out.size();
            const Point_s& prev = out[(i + n - 1) % n];
            const Point_s& next = out[(i + 1) % n];
            // Zero also catches a spike that doubles back on itself, and a repeat left behind when
            // such a spike's tip is erased.
            if (Cross(prev, out[i], next) == 0)
            {
                out.erase(out.begin() + long(i));
                bChanged = true;
                // The next corner has moved into slot i, so look at i again; at i = 0 the unsigned
                // wrap is undone by the loop's ++i. Corner i - 1 has a new neighbour but was
                // already passed, which is why another sweep follows.
                --i;
            }
        }
    }
    return out;
}

// A right turn at every corner is not enough: a five-pointed star drawn in one stroke passes that
// test but goes round twice. One turn flips the sign of dx and of dy at most twice each, two turns
// four times, so the flips are counted as well.
bool IsStrictlyConvexClockwise(const std::vector<Point_s>& c)
{
    const size_t n = c.size();
    if (n < 3 || n > size_t(MAX_CORNERS))
        return false;
    int iXChanges = 0, iYChanges = 0;
    int64_t iPrevDx = 0, iPrevDy = 0;
    // Seed the sign trackers with the last edge so the count is cyclic.
    {
        const Point_s& a = c[n - 1];
        const Point_s& b = c[0];
        iPrevDx = int64_t(b.m_iX) - a.m_iX;
        iPrevDy = int64_t(b.m_iY) - a.m_iY;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const Point_s& a = c[i];
        const Point_s& b = c[(i + 1) % n];
        const Point_s& d = c[(i + 2) % n];
        if (a == b || Cross(a, b, d) >= 0)
            return false;
        const int64_t dx = int64_t(b.m_iX) - a.m_iX, dy = int64_t(b.m_iY) - a.m_iY;
        // Axis-parallel edges keep the last non-zero sign. If the seed edge itself has a zero
        // delta, one flip goes uncounted: the square (0,0), (0,2), (2,2), (2,0) counts two in x
        // and one in y. A double turn still counts at least three and is refused.
        if (dx != 0)
        {
            if (iPrevDx != 0 && ((dx > 0) != (iPrevDx > 0)))
                ++iXChanges;
            iPrevDx = dx;
        }
        if (dy != 0)
        {
            if (iPrevDy != 0 && ((dy > 0) != (iPrevDy > 0)))
                ++iYChanges;
            iPrevDy = dy;
        }
    }
    return iXChanges <= 2 && iYChanges <= 2;
}

std::vector<Point_s> ConvexHull(std::vector<Point_s> pts)
{
    std::sort(pts.begin(), pts.end(),
              [](const Point_s& a, const Point_s& b)
              { return a.m_iX != b.m_iX ? a.m_iX < b.m_iX : a.m_iY < b.m_iY; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // One or two distinct points come back as they are, so a point or a segment is a valid, if
    // degenerate, result.
    if (pts.size() < 3)
        return pts;
    // Monotone chain, counter-clockwise, collinear points dropped.
    std::vector<Point_s> h(pts.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) <= 0)
            --k;
        h[k++] = pts[i];
    }
    // Walks back along the upper side. The bound t keeps the pops from eating into the finished
    // lower chain. For collinear input only the two end points survive.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i)
    {
        while (k >= t && Cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0)
            --k;
        h[k++] = pts[i - 1];
    }
    // The walk back ends on the starting point, so the last entry repeats the first.
    h.resize(k - 1);
    std::reverse(h.begin(), h.end()); // clockwise
    // Start at the lowest, then leftmost corner.
    size_t iStart = 0;
    for (size_t i = 1; i < h.size(); ++i)
        if (h[i].m_iY < h[iStart].m_iY || (h[i].m_iY == h[iStart].m_iY && h[i].m_iX < h[iStart].m_iX))
            iStart = i;
    // Edge indices depend on the first corner, and ties between edges go to the lowest index, so a
    // fixed start keeps those answers stable. The lowest-leftmost rule also picks the same corner
    // after a translation.
    std::rotate(h.begin(), h.begin() + long(iStart), h.end());
    return h;
}

// The centre c puts shape corner s on polygon corner p when c = p - s, so the hull of all such
// differences is the blocked region. A square from 0 to 10 and a shape with corners at +-2 give a
// square from -2 to 12. Inputs within COORD_LIMIT and SHAPE_LIMIT keep the 32-bit subtraction from
// overflowing.
Polygon_s ExpandByReflectedShape(const std::vector<Point_s>& polygon, const std::vector<Point_s>& shape)
{
    std::vector<Point_s> sums;
    sums.reserve(polygon.size() * shape.size());
    for (const Point_s& p : polygon)
        for (const Point_s& s : shape)
            sums.push_back(Point_s{p.m_iX - s.m_iX, p.m_iY - s.m_iY});
    Polygon_s out;
    out.m_Corners = ConvexHull(std::move(sums));
    out.UpdateBounds();
    return out;
}

bool PointInside(const Polygon_s& poly, const Point_s& p)
{
    if (poly.m_Corners.size() < 3 || !poly.m_Bounds.Contains(p))
        return false;
    const size_t n = poly.m_Corners.size();
    // Each edge from the corner before it, without a division per corner.
    const Point_s* c = poly.m_Corners.data();
    // j trails i by one and starts at the last corner, which closes the ring. A zero product means
    // the point is on the edge's line, hence not strictly inside.
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (Cross(c[j], c[i], p) >= 0)
            return false;
    return true;
}

bool PointInsideOrOn(const std::vector<Point_s>& c, const Point_s& p)
{
    const size_t n = c.size();
    if (n < 3)
        return false;
    // Only a point strictly left of an edge is refused, so a point on an edge shared by two
    // polygons passes for both.
    for (size_t i = 0; i < n; ++i)
        if (Cross(c[i], c[(i + 1) % n], p) > 0)
            return false;
    return true;
}

int CompareFractions(const Fraction_s& a, const Fraction_s& b)
{
    // Cross-multiplying keeps the order only because both denominators are positive: 1/2 against
    // 2/3 compares 3 with 4 and gives -1.
    const __int128 l = (__int128)a.m_iNum * b.m_iDen;
    const __int128 r = (__int128)b.m_iNum * a.m_iDen;
    return l < r ? -1 : (l > r ? 1 : 0);
}

namespace
{
// Cyrus-Beck clipping of the segment against the open interior, in exact fractions.
bool Clip(const Point_s& a, const Point_s& b, const Polygon_s& poly, Fraction_s& lower, int& lowerEdge,
          bool& bHasLower)
{
    // At parameter t the point a + t(b - a) has the cross product A + tB against an edge, and is
    // inside that edge while this is negative. Each edge thus bounds t from below or above, and
    // the segment enters when the bounds leave an open range that meets the segment.
    const std::vector<Point_s>& c = poly.m_Corners;
    const size_t n = c.size();
    if (n < 3)
        return false;
    // Quick rejection on bounds.
    const int32_t minX = std::min(a.m_iX, b.m_iX), maxX = std::max(a.m_iX, b.m_iX);
    const int32_t minY = std::min(a.m_iY, b.m_iY), maxY = std::max(a.m_iY, b.m_iY);
    if (maxX <= poly.m_Bounds.m_iMinX || minX >= poly.m_Bounds.m_iMaxX || maxY <= poly.m_Bounds.m_iMinY ||
        minY >= poly.m_Bounds.m_iMaxY)
        return false;
    const int64_t sx = int64_t(b.m_iX) - a.m_iX, sy = int64_t(b.m_iY) - a.m_iY;
    bHasLower = false;
    bool bHasUpper = false;
    Fraction_s upper;
    lowerEdge = -1;
    for (size_t i = 0; i < n; ++i)
    {
        const Point_s& p = c[i];
        const Point_s& q = c[(i + 1) % n];
        const int64_t dx = int64_t(q.m_iX) - p.m_iX, dy = int64_t(q.m_iY) - p.m_iY;
        const int64_t A = CrossVec(dx, dy, int64_t(a.m_iX) - p.m_iX, int64_t(a.m_iY) - p.m_iY);
        const int64_t B = CrossVec(dx, dy, sx, sy);
        if (B == 0)
        {
            // Parallel to this edge, so the whole segment is on one side of it. A zero-length
            // segment takes this path for every edge and ends with no lower bound if it lies
            // inside.
            if (A >= 0)
                return false;
            continue;
        }
        if (B < 0)
        {
            // Heading inwards. For the square from 0 to 10 and the segment (-5,5) to (15,5), the
            // left edge gives A = 50, B = -200, so entry is at 1/4, where x is 0. The strict
            // comparison keeps the lowest edge index when entry is through a corner.
            const Fraction_s f{A, -B};
            if (!bHasLower || CompareFractions(f, lower) > 0)
            {
                lower = f;
                lowerEdge = int(i);
                bHasLower = true;
            }
        }
        else
        {
            const Fraction_s f{-A, B};
            if (!bHasUpper || CompareFractions(f, upper) < 0)
            {
                upper = f;
                bHasUpper = true;
            }
        }
        // Equal bounds mean the line only touches a corner, which is free.
        if (bHasLower && bHasUpper && CompareFractions(lower, upper) >= 0)
            return false;
    }
    if (bHasLower && lower.m_iNum >= lower.m_iDen)
        return false; // enters at or after the end
    if (bHasUpper && upper.m_iNum <= 0)
        return false; // leaves at or before the start
    return true;
}
} // namespace

bool SegmentEntersInterior(const Point_s& a, const Point_s& b, const Polygon_s& poly)
{
    // A closed segment misses the open interior of a convex polygon exactly when a line parallel
    // to the segment or to one of the polygon's edges separates them: the segment's own line
    // keeps every corner on one side, or some edge has both ends of the segment on or outside
    // it. That needs only cross products, no intersection parameters.
    const int32_t minX = std::min(a.m_iX, b.m_iX), maxX = std::max(a.m_iX, b.m_iX);
    const int32_t minY = std::min(a.m_iY, b.m_iY), maxY = std::max(a.m_iY, b.m_iY);
    if (maxX <= poly.m_Bounds.m_iMinX || minX >= poly.m_Bounds.m_iMaxX || maxY <= poly.m_Bounds.m_iMinY ||
        minY >= poly.m_Bounds.m_iMaxY)
        return false;
    const std::vector<Point_s>& c = poly.m_Corners;
    const size_t n = c.size();
    if (n < 3)
        return false;
    // For a single point every side would be zero and this test would wrongly report a miss; the
    // edge test below decides that case alone.
    if (a != b)
    {
        bool bLeft = false, bRight = false;
        for (const Point_s& p : c)
        {
            const int64_t side = Cross(a, b, p);
            bLeft |= side > 0;
            bRight |= side < 0;
        }
        // Needed for lines that cut past a corner: (-4,8) to (2,14) overlaps the box of the square
        // from 0 to 10 and has no edge with both ends outside, yet every corner lies to its right.
        if (!bLeft || !bRight)
            return false;
    }
    for (size_t i = 0; i < n; ++i)
    {
        const Point_s& p = c[i];
        const Point_s& q = c[i + 1 == n ? 0 : i + 1];
        if (Cross(p, q, a) >= 0 && Cross(p, q, b) >= 0)
            return false;
    }
    return true;
}

bool SegmentFirstEntry(const Point_s& a, const Point_s& b, const Polygon_s& poly, Fraction_s& entry,
                       int& edge)
{
    Fraction_s lower;
    bool bHasLower;
    // Clip may already have changed 'edge' when it fails, so the outputs mean something only on
    // true.
    if (!Clip(a, b, poly, lower, edge, bHasLower))
        return false;
    // A start on the boundary gives exactly 0 and keeps the edge found. A negative bound means the
    // entry line lies behind the start.
    if (bHasLower && lower.m_iNum >= 0)
    {
        entry = lower;
        return true;
    }
    // The start is already inside: the blocking edge is the one it is least deep behind.
    entry = Fraction_s{0, 1};
    const std::vector<Point_s>& c = poly.m_Corners;
    const size_t n = c.size();
    double fBest = 0.0;
    edge = -1;
    for (size_t i = 0; i < n; ++i)
    {
        const Point_s& p = c[i];
        const Point_s& q = c[(i + 1) % n];
        // The product divided by the edge length is the distance to the edge's line. From (2,5) in
        // the square from 0 to 10 the depths are 2, 5, 8 and 5, so the left edge wins. Rounding
        // here can affect only the choice of edge, not the entry parameter.
        const double fDepth = -double(Cross(p, q, a)) / Distance(p, q);
        if (edge < 0 || fDepth < fBest)
        {
            fBest = fDepth;
            edge = int(i);
        }
    }
    return true;
}

bool ShadowCone(const Point_s& origin, const Polygon_s& poly, Cone_s& cone)
{
    const std::vector<Point_s>& c = poly.m_Corners;
    const size_t n = c.size();
    if (n < 3)
        return false;
    // An origin outside the closed bounds is neither inside nor on an edge.
    const bool bNear = poly.m_Bounds.Contains(origin);
    if (bNear && PointInside(poly, origin))
        return false;
    // On an edge (not at a corner) the cone is the whole half-plane on the inner side.
    for (size_t i = 0; i < n && bNear; ++i)
    {
        const Point_s& p = c[i];
        const Point_s& q = c[i + 1 == n ? 0 : i + 1];
        // The two ends of this edge lie in opposite directions from the origin, so their product
        // is zero and the sweep below would report no cone; this case must come first.
        if (origin != p && origin != q && Cross(p, q, origin) == 0)
        {
            const int64_t dx = int64_t(q.m_iX) - p.m_iX, dy = int64_t(q.m_iY) - p.m_iY;
            const int64_t ox = int64_t(origin.m_iX), oy = int64_t(origin.m_iY);
            const int64_t t = (ox - p.m_iX) * dx + (oy - p.m_iY) * dy;
            // A zero product only puts the origin on the edge's line; the projection t places it
            // between the two ends.
            if (t > 0 && t < dx * dx + dy * dy)
            {
                cone = Cone_s{-dx, -dy, dx, dy};
                return true;
            }
        }
    }
    if (!bNear)
    {
        // No corner lies at the origin: the first corner starts both sides.
        int64_t rx = int64_t(c[0].m_iX) - origin.m_iX, ry = int64_t(c[0].m_iY) - origin.m_iY;
        int64_t lx = rx, ly = ry;
        for (size_t i = 1; i < n; ++i)
        {
            const int64_t vx = int64_t(c[i].m_iX) - origin.m_iX, vy = int64_t(c[i].m_iY) - origin.m_iY;
            // Comparing by cross product is sound because, seen from outside a convex polygon, all
            // corners fit within less than half a turn. From (-10,5) the square from 0 to 10 gives
            // right (10,-5) and left (10,5).
            if (CrossVec(rx, ry, vx, vy) < 0)
            {
                rx = vx;
                ry = vy;
            }
            if (CrossVec(lx, ly, vx, vy) > 0)
            {
                lx = vx;
                ly = vy;
            }
        }
        if (CrossVec(rx, ry, lx, ly) <= 0)
            return false;
        cone = Cone_s{rx, ry, lx, ly};
        return true;
    }
    bool bHave = false;
    int64_t rx = 0, ry = 0, lx = 0, ly = 0;
    for (const Point_s& p : c)
    {
        const int64_t vx = int64_t(p.m_iX) - origin.m_iX, vy = int64_t(p.m_iY) - origin.m_iY;
        // The origin sits on this corner. A zero vector has no direction, and as the first bound
        // it would never be replaced, since its product with anything is zero.
        if (vx == 0 && vy == 0)
            continue;
        if (!bHave)
        {
            rx = lx = vx;
            ry = ly = vy;
            bHave = true;
            continue;
        }
        if (CrossVec(rx, ry, vx, vy) < 0)
        {
            rx = vx;
            ry = vy;
        }
        if (CrossVec(lx, ly, vx, vy) > 0)
        {
            lx = vx;
            ly = vy;
        }
    }
    if (!bHave || CrossVec(rx, ry, lx, ly) <= 0)
        return false;
    cone = Cone_s{rx, ry, lx, ly};
    return true;
}

bool ConesCoverAllDirections(const std::vector<Cone_s>& cones)
{
    if (cones.empty())
        return false;
    auto covered = [&](int64_t ex, int64_t ey)
    {
        for (const Cone_s& k : cones)
            if (CrossVec(k.m_iRightX, k.m_iRightY, ex, ey) > 0 &&
                CrossVec(ex, ey, k.m_iLeftX, k.m_iLeftY) > 0)
                return true;
        return false;
    };
    // Testing the cone sides is enough: if some direction is uncovered, the edge of the uncovered
    // range is itself a side of some cone and lies in no open cone. Two half-planes back to back
    // therefore fail, as a ray can slip out between them.
    for (const Cone_s& k : cones)
        if (!covered(k.m_iRightX, k.m_iRightY) || !covered(k.m_iLeftX, k.m_iLeftY))
            return false;
    return true;
}
ConeChord_s MakeConeChord(const Point_s& origin, const Polygon_s& poly, const Cone_s& cone)
{
    ConeChord_s chord;
    const int64_t rx = int64_t(origin.m_iX) + cone.m_iRightX, ry = int64_t(origin.m_iY) + cone.m_iRightY;
    const int64_t lx = int64_t(origin.m_iX) + cone.m_iLeftX, ly = int64_t(origin.m_iY) + cone.m_iLeftY;
    bool bRight = false, bLeft = false;
    for (const Point_s& p : poly.m_Corners)
    {
        bRight |= p.m_iX == rx && p.m_iY == ry;
        bLeft |= p.m_iX == lx && p.m_iY == ly;
    }
    // The half-plane cone of an origin on an edge has sides that reach no corner, so it yields the
    // default chord with side 0, and callers fall back to the exact test.
    if (!bRight || !bLeft || poly.m_Corners.size() < 3)
        return chord;
    // Narrowing is lossless here, as both sums were matched to 32-bit corners first.
    chord.m_Right = Point_s{int32_t(rx), int32_t(ry)};
    chord.m_Left = Point_s{int32_t(lx), int32_t(ly)};
    // For the origin (-10,5) and the chord (0,0) to (0,10) the product is 100, so the side is 1;
    // an end at (5,5) gives -50 and counts as beyond the chord.
    const int64_t side = Cross(chord.m_Right, chord.m_Left, origin);
    chord.m_iOriginSide = side > 0 ? 1 : (side < 0 ? -1 : 0);
    return chord;
}
} // namespace Navigation
