#pragma once
// Exact 2-D integer geometry shared by the navigation library: points, convex polygons,
// Minkowski sums, segment-against-polygon tests and direction coverage. Coordinates are
// 32-bit integers limited to +-COORD_LIMIT so that every cross product fits in 64 bits and
// every comparison of two such products fits in 128 bits; nothing here rounds.
//
// Orientation: x to the right, y up; polygons run clockwise, their interior on the right of
// every edge. A point is "inside" a polygon only strictly; touching an edge is free.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Navigation
{
// World coordinates beyond this are refused: 2^24 keeps differences below 2^26, cross products
// below 2^53 (exact in a double too) and products of two crosses inside 128 bits.
constexpr int32_t COORD_LIMIT = 1 << 24;
// Shape corners are relative to the shape's centre; an agent larger than this is no agent.
constexpr int32_t SHAPE_LIMIT = 1 << 20;
// More corners than this make neither a shape nor a face; it bounds the cost of every test.
constexpr int MAX_CORNERS = 64;

struct Point_s
{
    int32_t m_iX = 0;
    int32_t m_iY = 0;

    bool operator==(const Point_s& o) const { return m_iX == o.m_iX && m_iY == o.m_iY; }
    bool operator!=(const Point_s& o) const { return !(*this == o); }
};

struct Bounds_s
{
    int32_t m_iMinX = 0, m_iMinY = 0, m_iMaxX = -1, m_iMaxY = -1;

    bool IsEmpty() const { return m_iMaxX < m_iMinX; }
    bool Overlaps(const Bounds_s& o) const
    {
        return m_iMinX <= o.m_iMaxX && o.m_iMinX <= m_iMaxX && m_iMinY <= o.m_iMaxY && o.m_iMinY <= m_iMaxY;
    }
    bool Contains(const Point_s& p) const
    {
        return p.m_iX >= m_iMinX && p.m_iX <= m_iMaxX && p.m_iY >= m_iMinY && p.m_iY <= m_iMaxY;
    }
    // Inline: the sight-line walks build a box for every line they try.
    void Add(const Point_s& p)
    {
        if (IsEmpty())
        {
            m_iMinX = m_iMaxX = p.m_iX;
            m_iMinY = m_iMaxY = p.m_iY;
            return;
        }
        m_iMinX = p.m_iX < m_iMinX ? p.m_iX : m_iMinX;
        m_iMaxX = p.m_iX > m_iMaxX ? p.m_iX : m_iMaxX;
        m_iMinY = p.m_iY < m_iMinY ? p.m_iY : m_iMinY;
        m_iMaxY = p.m_iY > m_iMaxY ? p.m_iY : m_iMaxY;
    }
    void Add(const Bounds_s& b);
};

// (b - a) x (c - a): positive when c lies left of the line a->b.
inline int64_t Cross(const Point_s& a, const Point_s& b, const Point_s& c)
{
    return (int64_t(b.m_iX) - a.m_iX) * (int64_t(c.m_iY) - a.m_iY) -
           (int64_t(b.m_iY) - a.m_iY) * (int64_t(c.m_iX) - a.m_iX);
}
inline int64_t CrossVec(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}
// Which half turn the direction (x, y) lies in: 0 for angles [0, pi), 1 for [pi, 2 pi), -1 for
// the zero vector. Within one half, the cross product orders directions by angle.
inline int AngleHalf(int64_t x, int64_t y)
{
    if (x == 0 && y == 0)
        return -1;
    return (y > 0 || (y == 0 && x > 0)) ? 0 : 1;
}
inline int64_t DistanceSquared(const Point_s& a, const Point_s& b)
{
    const int64_t dx = int64_t(b.m_iX) - a.m_iX, dy = int64_t(b.m_iY) - a.m_iY;
    return dx * dx + dy * dy;
}
inline double Distance(const Point_s& a, const Point_s& b)
{
    return std::sqrt(double(DistanceSquared(a, b)));
}

// A convex polygon, clockwise, without repeated or collinear corners, with its bounds.
struct Polygon_s
{
    std::vector<Point_s> m_Corners;
    Bounds_s m_Bounds;

    void UpdateBounds();
};

bool InRange(const Point_s& p, int32_t limit = COORD_LIMIT);

// Drops repeated corners and corners collinear with their neighbours (cyclically); the
// result keeps the order of the survivors.
std::vector<Point_s> RemoveCollinear(const std::vector<Point_s>& corners);
// True for at least 3 corners forming a strictly convex clockwise polygon (no repeats, no
// collinear corners, one turn).
bool IsStrictlyConvexClockwise(const std::vector<Point_s>& corners);
// The convex hull, clockwise, without collinear corners; starts at the lowest-then-leftmost
// point so the result does not depend on the input order.
std::vector<Point_s> ConvexHull(std::vector<Point_s> points);
// Minkowski sum of a convex polygon (or segment or point) placed at 'offset' with the
// reflection of 'shape' (corners relative to the shape's centre): the region where the
// shape's centre would overlap the polygon.
Polygon_s ExpandByReflectedShape(const std::vector<Point_s>& polygon, const std::vector<Point_s>& shape);

// Strictly inside a clockwise convex polygon.
bool PointInside(const Polygon_s& poly, const Point_s& p);
// Inside or on the boundary.
bool PointInsideOrOn(const std::vector<Point_s>& corners, const Point_s& p);

// An exact parameter num/den along a segment, den > 0.
struct Fraction_s
{
    int64_t m_iNum = 0;
    int64_t m_iDen = 1;
};
int CompareFractions(const Fraction_s& a, const Fraction_s& b);

// Whether the segment a->b passes through the polygon's interior. On true, 'entry' is the
// first parameter in [0, 1] inside the closed interior region and 'edge' the index of the
// edge it enters through (the edge the start is least deep behind when the start is inside;
// lowest index on ties).
bool SegmentEntersInterior(const Point_s& a, const Point_s& b, const Polygon_s& poly);
bool SegmentFirstEntry(const Point_s& a, const Point_s& b, const Polygon_s& poly, Fraction_s& entry,
                       int& edge);

// Whether the line through 'from' and corner 'k' of a convex polygon keeps the whole polygon on
// one side (the corner's neighbours are not strictly on opposite sides): only then can a
// shortest path bend at, end at or leave from that corner.
inline bool IsTangentAt(const Point_s& from, const Point_s& corner, const Point_s& prev, const Point_s& next)
{
    const int64_t a = Cross(from, corner, prev);
    const int64_t b = Cross(from, corner, next);
    return !((a > 0 && b < 0) || (a < 0 && b > 0));
}

// Whether the segment from corner 'corner' of a convex polygon (neighbours 'prev' and 'next') to
// 'to' starts into the polygon, strictly inside the corner's angle: then it enters the interior.
inline bool HeadsInside(const Point_s& corner, const Point_s& to, const Point_s& prev, const Point_s& next)
{
    return Cross(prev, corner, to) < 0 && Cross(corner, next, to) < 0;
}

// The open cone of directions from 'origin' whose rays enter a convex polygon's interior, as its
// two bounding direction vectors (counter-clockwise from 'm_Right' to 'm_Left'). False when the
// origin lies strictly inside.
struct Cone_s
{
    int64_t m_iRightX, m_iRightY, m_iLeftX, m_iLeftY;
};
bool ShadowCone(const Point_s& origin, const Polygon_s& poly, Cone_s& cone);
// Whether every direction lies strictly inside at least one cone: then every ray from the
// origin enters one of the polygons.
bool ConesCoverAllDirections(const std::vector<Cone_s>& cones);

// When both sides of a shadow cone run through corners of its polygon, the chord between those
// corners lies in the polygon, so a segment from the origin into the open cone that ends
// strictly beyond the chord's line enters the interior: a one-product test instead of a walk
// round the polygon. 'm_iOriginSide' is 0 when the cone has no such chord.
struct ConeChord_s
{
    Point_s m_Right, m_Left;
    int m_iOriginSide = 0; // sign of Cross(m_Right, m_Left, origin)
};
ConeChord_s MakeConeChord(const Point_s& origin, const Polygon_s& poly, const Cone_s& cone);
inline bool StrictlyInsideCone(const Cone_s& cone, int64_t dx, int64_t dy)
{
    return CrossVec(cone.m_iRightX, cone.m_iRightY, dx, dy) > 0 &&
           CrossVec(dx, dy, cone.m_iLeftX, cone.m_iLeftY) > 0;
}
// For an end p whose direction from the origin lies strictly inside the cone: true only when the
// segment from the origin to p surely enters the polygon's interior.
inline bool BeyondChord(const ConeChord_s& chord, const Point_s& p)
{
    if (chord.m_iOriginSide == 0)
        return false;
    const int64_t side = Cross(chord.m_Right, chord.m_Left, p);
    return chord.m_iOriginSide > 0 ? side < 0 : side > 0;
}

// A polygon that blocked a sight line from an origin, with the cone it shadows from there.
struct Shadow_s
{
    Cone_s m_Cone;
    ConeChord_s m_Chord;
    const Polygon_s* m_pPoly;

    // Whether the polygon blocks the line from the origin 'e' to 'p' (direction (dx, dy)): the
    // chord answers at once where it can, the exact test otherwise.
    bool Hides(const Point_s& e, const Point_s& p, int64_t dx, int64_t dy) const
    {
        return StrictlyInsideCone(m_Cone, dx, dy) &&
               (BeyondChord(m_Chord, p) || SegmentEntersInterior(e, p, *m_pPoly));
    }
};
} // namespace Navigation

namespace Navigation
{
// A position on a mesh: integer world coordinates and the face ("cell") they lie in; cell -1
// means off the mesh.
struct Position_s
{
    int32_t m_iX = 0;
    int32_t m_iY = 0;
    int32_t m_iCell = -1;

    Point_s ToPoint() const { return Point_s{m_iX, m_iY}; }
    bool operator==(const Position_s& o) const
    {
        return m_iX == o.m_iX && m_iY == o.m_iY && m_iCell == o.m_iCell;
    }
};

// The edge of an expanded obstacle (or of the expanded mesh border) that stopped a movement.
struct BlockingEdge_s
{
    int32_t m_iStartX = 0, m_iStartY = 0, m_iEndX = 0, m_iEndY = 0;
};
} // namespace Navigation
