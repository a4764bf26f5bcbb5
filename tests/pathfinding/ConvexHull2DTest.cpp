// The footprint polygon: outline building, rounding of each accessor, containment, overlap,
// entry-edge intersection, scaling and generation from vertices and meshes.

#include "pathfinding/ConvexHull2D.h"
#include "nimbral/OrientedBoundingBox.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using namespace TorvaneBase;

namespace
{
using Pts = std::vector<std::array<float, 2>>;

std::vector<VisVector_cl> Vec(const Pts& pts)
{
    std::vector<VisVector_cl> out;
    for (const auto& p : pts)
        out.emplace_back(p[0], p[1], 0.0f);
    return out;
}

// Drops z, so comparisons made through this helper say nothing about height. The floats are
// compared exactly, without a tolerance.
Pts Flat(const std::vector<VisVector_cl>& v)
{
    Pts out;
    for (const VisVector_cl& p : v)
        out.push_back({p.x, p.y});
    return out;
}

// Goes through SetPoints, which neither sorts nor wraps: the outline keeps the order and starting
// corner given here, and may even be concave.
ConvexHull2D Hull(const Pts& pts)
{
    ConvexHull2D h;
    h.SetPoints(Vec(pts));
    return h;
}

// Clockwise seen from above, starting at the lower-left corner.
ConvexHull2D Square(float x0, float y0, float x1, float y1)
{
    return Hull({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

// Sets nothing but the translation, so the tests rely on a default-built matrix being the
// identity: (3, 2) under Translation(100, 50) must land on (103, 52).
VisMatrix4x4_cl Translation(float x, float y)
{
    VisMatrix4x4_cl m;
    m.SetTranslation(VisVector_cl(x, y, 0.0f));
    return m;
}

// A quarter turn counter-clockwise: (x, y) -> (-y, x).
VisMatrix4x4_cl QuarterTurn()
{
    // Only the upper-left 2x2 part is written; the rest comes from the default matrix. (10, 0)
    // becomes (0, 10).
    VisMatrix4x4_cl m;
    m.At(0, 0) = 0.0f;
    m.At(0, 1) = -1.0f;
    m.At(1, 0) = 1.0f;
    m.At(1, 1) = 0.0f;
    return m;
}

// The order matters as much as the corners: clockwise from the lower left is the order
// GenerateFromVertices must produce, and the comparisons are element by element.
const Pts SQUARE_CORNERS = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
} // namespace

TEST(ConvexHull2DTest, ConstructionAndRebuildEdges)
{
    ConvexHull2D empty;
    EXPECT_EQ(empty.GetNumPoints(), 0u);
    EXPECT_EQ(empty.GetEdgeCount(), 0u);
    EXPECT_EQ(empty.GetCenter(), VisVector_cl(0, 0, 0));

    ConvexHull2D h = Hull({{0, 0}, {0, 4}, {6, 4}, {6, 0}});
    ASSERT_EQ(h.GetEdgeCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const ConvexHull2D::Edge e = h.GetEdge(i);
        EXPECT_EQ(e.m_iStart, i);
        // The last edge closes the outline: for i = 3 the end is (3 + 1) % 4 = 0.
        EXPECT_EQ(e.m_iEnd, (i + 1) % 4);
        EXPECT_FALSE(e.m_bOpen);
    }
    EXPECT_EQ(h.GetCenter(), VisVector_cl(3, 2, 0));
    const VisMatrix4x4_cl t = Translation(100, 50);
    // The matrix is applied to the centre on the way out: 3 + 100 and 2 + 50.
    EXPECT_EQ(h.GetCenter(&t), VisVector_cl(103, 52, 0));

    // SetPoints keeps the points as given, unrounded.
    ConvexHull2D raw = Hull({{0.25f, -0.75f}, {1.5f, 2.5f}});
    EXPECT_EQ(Flat(raw.Points()), (Pts{{0.25f, -0.75f}, {1.5f, 2.5f}}));

    // The copy is independent.
    ConvexHull2D copy = h;
    // Opened after the copy was taken, so a flag shared between the two hulls would show up in
    // copy.
    h.SetEdgeOpen(1, true);
    EXPECT_TRUE(h.IsEdgeOpen(1));
    EXPECT_FALSE(copy.IsEdgeOpen(1));
    EXPECT_EQ(copy.GetNumPoints(), 4u);

    ConvexHull2D ints;
    ints.SetPoints(std::vector<IntegerPoint2D>{{-3, 2}, {5, 7}, {5, 2}});
    EXPECT_EQ(Flat(ints.Points()), (Pts{{-3, 2}, {5, 7}, {5, 2}}));
    EXPECT_EQ(ints.GetEdgeCount(), 3u);
}

// A bad edge index must neither change the hull nor read past its edges: setters do nothing,
// IsEdgeOpen answers false and GetEdge gives an edge from 0 to 0.
TEST(ConvexHull2DTest, EdgeIndicesOutOfRangeAreRefusedWithAWarning)
{
    ConvexHull2D h = Square(0, 0, 10, 10);
    VisLogCapture log;
    // Four edges have the indices 0 to 3, so 4 is the first one past the end; -1 covers the other
    // side.
    h.SetEdgeOpen(4, true);
    h.SetEdgeOpen(-1, true);
    EXPECT_FALSE(h.IsEdgeOpen(7));
    const ConvexHull2D::Edge e = h.GetEdge(9);
    EXPECT_EQ(e.m_iStart, 0u);
    EXPECT_EQ(e.m_iEnd, 0u);
    // One warning for each of the four calls above: two SetEdgeOpen, one IsEdgeOpen and one
    // GetEdge. The capture has to exist before them.
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(h.IsEdgeOpen(i));
}

TEST(ConvexHull2DTest, GiftWrappingOfSquareCornersInAnyOrder)
{
    // Must start in ascending order: next_permutation returns false once it wraps round to the
    // sorted order, so any other start would visit fewer than 4! = 24 orders.
    std::vector<int> order = {0, 1, 2, 3};
    int permutations = 0;
    do
    {
        std::vector<VisVector_cl> vertices;
        for (int i : order)
            vertices.emplace_back(SQUARE_CORNERS[i][0], SQUARE_CORNERS[i][1], 0.0f);
        // An interior point and a duplicate corner change nothing.
        vertices.emplace_back(5.0f, 5.0f, 0.0f);
        // The duplicate is the second corner of the current order, so over the whole loop each
        // corner is doubled in turn.
        vertices.push_back(vertices[1]);
        ConvexHull2D h;
        h.GenerateFromVertices(vertices);
        // The result must not depend on the input order: whichever corner comes first, wrapping
        // starts at (0, 0) and goes clockwise.
        EXPECT_EQ(Flat(h.Points()), SQUARE_CORNERS) << "permutation " << permutations;
        EXPECT_EQ(h.GetEdgeCount(), 4u);
        EXPECT_EQ(h.GetCenter(), VisVector_cl(5, 5, 0));
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 24);
}

// Inputs that enclose no area must still end the wrapping and give an outline without repeated
// points.
TEST(ConvexHull2DTest, GiftWrappingDegenerateInputs)
{
    struct Case
    {
        const char* name;
        Pts input;
        Pts expected;
    };
    const Case cases[] = {
        {"collinear keeps the outer two", {{0, 0}, {5, 5}, {10, 10}}, {{0, 0}, {10, 10}}},
        {"collinear middle first", {{5, 0}, {0, 0}, {10, 0}}, {{0, 0}, {10, 0}}},
        {"identical points", {{3, 4}, {3, 4}, {3, 4}}, {{3, 4}}},
        {"single point", {{-2, 7}}, {{-2, 7}}},
        // Start: smallest truncated x, then y; -0.5 and 0.4 both truncate to 0, so y decides.
        {"start by truncated x then y", {{0.4f, 1}, {-0.5f, 3}, {5, 2}}, {{0.4f, 1}, {-0.5f, 3}, {5, 2}}},
        {"triangle", {{10, 0}, {0, 0}, {0, 10}}, {{0, 0}, {0, 10}, {10, 0}}},
    };
    for (const Case& c : cases)
    {
        ConvexHull2D h;
        h.GenerateFromVertices(Vec(c.input));
        EXPECT_EQ(Flat(h.Points()), c.expected) << c.name;
        // There are as many edges as points even below a triangle: two points give an edge there
        // and one back, a single point gives one edge onto itself.
        EXPECT_EQ(h.GetEdgeCount(), c.expected.size()) << c.name;
    }
    ConvexHull2D one;
    one.GenerateFromVertices(Vec({{3, 4}, {3, 4}}));
    // The two equal vertices fold into point 0, whose only edge ends at (0 + 1) % 1 = 0.
    EXPECT_EQ(one.GetEdge(0).m_iStart, 0u);
    EXPECT_EQ(one.GetEdge(0).m_iEnd, 0u);

    // An empty vertex list leaves the hull as it was.
    ConvexHull2D kept = Square(0, 0, 10, 10);
    kept.GenerateFromVertices({});
    EXPECT_EQ(Flat(kept.Points()), SQUARE_CORNERS);
}

TEST(ConvexHull2DTest, GiftWrappingWithABox)
{
    const Nimbral::OrientedBoundingBox box(
        VisBoundingBox_cl(VisVector_cl(-1, -1, -1), VisVector_cl(5, 11, 1)));
    ConvexHull2D h;
    // The box reaches from -1 to 5 in x, so both corners at x = 10 are left out before wrapping.
    // That makes (2, 5), an interior point of the full square, a corner of what remains.
    h.GenerateFromVertices(Vec({{10, 10}, {0, 0}, {2, 5}, {0, 10}, {10, 0}}), &box);
    EXPECT_EQ(Flat(h.Points()), (Pts{{0, 0}, {0, 10}, {2, 5}}));

    // Nothing in the box: no points and no edges, the centre kept.
    ConvexHull2D all = Square(0, 0, 10, 10);
    const Nimbral::OrientedBoundingBox far(
        VisBoundingBox_cl(VisVector_cl(100, 100, -1), VisVector_cl(200, 200, 1)));
    // Unlike an empty vertex list, which leaves the hull alone, a list whose vertices all fall
    // outside the box clears points and edges. The centre (5, 5) is still that of the old square.
    all.GenerateFromVertices(Vec({{0, 0}, {1, 1}}), &far);
    EXPECT_EQ(all.GetNumPoints(), 0u);
    EXPECT_EQ(all.GetEdgeCount(), 0u);
    EXPECT_EQ(all.GetCenter(), VisVector_cl(5, 5, 0));
}

TEST(ConvexHull2DTest, AccessorRounding)
{
    // Floor for GetPoints (vectors), truncation for GetLineForEdge, IsPointInside of a vector
    // and the integer GetPoints after the transform.
    ConvexHull2D h = Hull({{-0.5f, -1.5f}, {-0.5f, 10.7f}, {10.7f, 10.7f}, {10.7f, -1.5f}});

    std::vector<VisVector_cl> floored;
    h.GetPoints(floored);
    // Flooring goes towards minus infinity: -0.5 becomes -1, -1.5 becomes -2 and 10.7 becomes 10.
    EXPECT_EQ(Flat(floored), (Pts{{-1, -2}, {-1, 10}, {10, 10}, {10, -2}}));

    // Truncation goes towards zero instead, so the same corner (-0.5, -1.5) that floors to (-1,
    // -2) is (0, -1) here.
    EXPECT_EQ(h.GetLineForEdge(0), (IntegerLine2D{0, -1, 0, 10}));
    EXPECT_EQ(h.GetLineForEdge(3), (IntegerLine2D{10, -1, 0, -1}));
    // Index 4 is past the last edge, and the answer is a default line.
    EXPECT_EQ(h.GetLineForEdge(4), (IntegerLine2D{}));
    const VisMatrix4x4_cl shift = Translation(-0.25f, 0.0f);
    // -0.5 - 0.25 = -0.75 truncates to 0. Had the point been floored before the shift, -1 - 0.25 =
    // -1.25 would give -1.
    EXPECT_EQ(h.GetLineForEdge(0, &shift), (IntegerLine2D{0, -1, 0, 10}));

    // The integer form floors first (the vector overload), then truncates what the matrix made.
    std::vector<IntegerPoint2D> ints;
    h.GetPoints(ints);
    EXPECT_EQ(ints, (std::vector<IntegerPoint2D>{{-1, -2}, {-1, 10}, {10, 10}, {10, -2}}));
    ints.clear();
    const VisMatrix4x4_cl half = Translation(0.5f, 0.5f);
    h.GetPoints(ints, &half);
    // -1 + 0.5 = -0.5 truncates to 0, and 10 + 0.5 = 10.5 to 10. Without the flooring first, 10.7
    // + 0.5 = 11.2 would give 11.
    EXPECT_EQ(ints, (std::vector<IntegerPoint2D>{{0, -1}, {0, 10}, {10, 10}, {10, -1}}));

    // (-0.5, 5) truncates to (0, 5): on the left edge of this square, so outside.
    ConvexHull2D sq = Square(0, 0, 10, 10);
    EXPECT_FALSE(sq.IsPointInside(VisVector_cl(-0.5f, 5.0f, 0.0f)));
    // 0.9 truncates to 0 and so lies on the left edge as well; 1.9 in the next check becomes 1,
    // the first column inside.
    EXPECT_TRUE(sq.IsPointInside(VisVector_cl(0.9f, 5.0f, 0.0f)) == false);
    EXPECT_TRUE(sq.IsPointInside(VisVector_cl(1.9f, 9.9f, 0.0f)));
}

TEST(ConvexHull2DTest, GetPointsUnderAMatrixWrapsTheFlooredOutlineAgain)
{
    // Given starting at the lower-right corner; under a matrix the outline starts lower-left.
    ConvexHull2D h = Hull({{10.7f, 0.2f}, {0.2f, 0.2f}, {0.2f, 10.7f}, {10.7f, 10.7f}});
    std::vector<VisVector_cl> plain;
    h.GetPoints(plain);
    // Without a matrix the corners are only floored: the start at the lower right and the given
    // order remain.
    EXPECT_EQ(Flat(plain), (Pts{{10, 0}, {0, 0}, {0, 10}, {10, 10}}));

    std::vector<VisVector_cl> moved;
    const VisMatrix4x4_cl t = Translation(100.25f, 200.0f);
    h.GetPoints(moved, &t);
    // The fraction of the matrix survives because flooring comes before the move: 0.2 becomes 0,
    // then 100.25. The outline now starts at the lower-left corner.
    EXPECT_EQ(Flat(moved), (Pts{{100.25f, 200}, {100.25f, 210}, {110.25f, 210}, {110.25f, 200}}));

    std::vector<VisVector_cl> turned;
    const VisMatrix4x4_cl q = QuarterTurn();
    h.GetPoints(turned, &q);
    // Wrapping happens before the turn and is not repeated after it. The list therefore starts at
    // the image of (0, 0), not at (-10, 0), the lower-left corner of the turned square.
    EXPECT_EQ(Flat(turned), (Pts{{0, 0}, {-10, 0}, {-10, 10}, {0, 10}}));

    std::vector<VisVector_cl> none;
    // With no points there is no corner to start wrapping from, so nothing may be added.
    ConvexHull2D().GetPoints(none, &t);
    EXPECT_TRUE(none.empty());
}

TEST(ConvexHull2DTest, AKeptFlooredOutlinePlacesAsGetPointsDoes)
{
    // A definition wraps its obstacle's outline once and places it for every building: the
    // corners must be those GetPoints gives under the same matrix, appended after what is there.
    const std::vector<ConvexHull2D> hulls = {
        Hull({{10.7f, 0.2f}, {0.2f, 0.2f}, {0.2f, 10.7f}, {10.7f, 10.7f}}),
        Hull({{-0.5f, -1.5f}, {-0.5f, 10.7f}, {10.7f, 10.7f}, {10.7f, -1.5f}}),
        // Flooring folds the two near corners into one and leaves a collinear middle point.
        Hull({{0.2f, 0.2f}, {0.7f, 0.4f}, {5.0f, 0.0f}, {10.0f, 0.0f}, {10.0f, 10.0f}}),
        ConvexHull2D(),
    };
    // The fractional shifts of both signs matter, since the placed corners are integers: a
    // difference in when rounding happens would show here.
    const std::vector<VisMatrix4x4_cl> matrices = {Translation(100.25f, 200.0f), QuarterTurn(),
                                                   Translation(-0.75f, 0.5f)};
    for (size_t h = 0; h < hulls.size(); ++h)
    {
        std::vector<VisVector_cl> outline;
        // Taken once for each hull, outside the matrix loop, so the same outline has to serve all
        // the placements.
        hulls[h].GetFlooredOutline(outline);
        for (size_t m = 0; m < matrices.size(); ++m)
        {
            // The point (7, 7) is already in both lists; a function that cleared its output
            // instead of appending would lose it.
            std::vector<IntegerPoint2D> expected = {{7, 7}};
            hulls[h].GetPoints(expected, &matrices[m]);
            std::vector<IntegerPoint2D> placed = {{7, 7}};
            ConvexHull2D::PlaceOutline(outline, matrices[m], placed);
            EXPECT_EQ(placed, expected) << "hull " << h << ", matrix " << m;
        }
    }
}

// Containment is strict: points on an edge or a corner count as outside. Other checks build on
// this, such as the one for hull containment and the stepping out of a hull.
TEST(ConvexHull2DTest, PointContainment)
{
    const ConvexHull2D sq = Square(0, 0, 10, 10);
    struct Case
    {
        IntegerPoint2D p;
        bool inside;
    };
    const Case cases[] = {
        {{5, 5}, true},   {{1, 1}, true},   {{9, 9}, true},       {{0, 5}, false},   {{10, 5}, false},
        {{5, 0}, false},  {{5, 10}, false}, {{0, 0}, false},      {{10, 10}, false}, {{11, 5}, false},
        {{-1, 5}, false}, {{5, -1}, false}, {{-50000, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sq.IsPointInside(c.p), c.inside) << c.p.x << ", " << c.p.y;

    const VisMatrix4x4_cl t = Translation(100, 0);
    // The matrix moves the hull, not the point: the square now covers x from 100 to 110, so 105 is
    // inside and 5 no longer is.
    EXPECT_TRUE(sq.IsPointInside(IntegerPoint2D{105, 5}, &t));
    EXPECT_FALSE(sq.IsPointInside(IntegerPoint2D{5, 5}, &t));

    // A hull without points contains every point.
    EXPECT_TRUE(ConvexHull2D().IsPointInside(IntegerPoint2D{123, -456}));

    // Map-sized coordinates: products beyond 32 bits still decide correctly.
    const ConvexHull2D big = Square(0, 0, 60000, 60000);
    // 60000 * 59999 is about 3.6 billion, more than a signed 32-bit integer holds. The points
    // tested lie one unit inside and one unit outside the right edge.
    EXPECT_TRUE(big.IsPointInside(IntegerPoint2D{59999, 59999}));
    EXPECT_FALSE(big.IsPointInside(IntegerPoint2D{60001, 59999}));
}

TEST(ConvexHull2DTest, ScalingAboutTheCentre)
{
    ConvexHull2D h = Hull({{4, 4}, {4, 6}, {6, 6}, {6, 4}});
    // Replaces the whole first outline, so three points remain to be scaled.
    h.SetPoints(Vec({{6, 5}, {4, 4}, {4, 6}}));
    h.SetCenter(VisVector_cl(5, 5, 0));
    h.ScalePoints(2.0f);
    // Each coordinate moves away from the centre: 5 + (6 - 5) * 2 = 7 and 5 + (4 - 5) * 2 = 3. The
    // order of the points is kept; scaling does not wrap them again.
    EXPECT_EQ(Flat(h.Points()), (Pts{{7, 5}, {3, 3}, {3, 7}}));
    EXPECT_EQ(h.GetCenter(), VisVector_cl(5, 5, 0));

    // Results are floored: 0.5 about 0 gives 1.5 -> 1 and -1.5 -> -2.
    ConvexHull2D f = Hull({{3, -3}, {-3, 3}});
    f.SetCenter(VisVector_cl(0, 0, 0));
    f.ScalePoints(0.5f);
    EXPECT_EQ(Flat(f.Points()), (Pts{{1, -2}, {-2, 1}}));
    EXPECT_EQ(f.GetEdgeCount(), 2u);
}

// Touching counts as overlap here, whereas a point on the edge counts as outside for
// IsPointInside. Code that swaps one check for the other changes what happens at shared borders.
TEST(ConvexHull2DTest, Overlap)
{
    const ConvexHull2D a = Square(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        ConvexHull2D b;
        bool overlaps;
    };
    // The gap of 10.5 against 10 must be seen, so points are not floored first. For the diamonds
    // compare x + y: the square reaches 20 at its corner, the first diamond's near edge lies at 21
    // and the second's at 19.
    const Case cases[] = {
        {"inside", Square(2, 2, 4, 4), true},
        {"crossing", Square(5, 5, 15, 15), true},
        {"sharing an edge", Square(10, 0, 20, 10), true},
        {"sharing a corner", Square(10, 10, 20, 20), true},
        {"gap along x", Square(10.5f, 0, 20, 10), false},
        {"gap along y", Square(0, -5, 10, -0.5f), false},
        // Only the diamond's own edge separates: the bounding boxes overlap.
        {"gap along a diagonal", Hull({{13, 8}, {8, 13}, {13, 18}, {18, 13}}), false},
        {"diamond over the corner", Hull({{12, 7}, {7, 12}, {12, 17}, {17, 12}}), true},
        {"empty", ConvexHull2D(), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ConvexHull2D::Overlaps(a, nullptr, c.b, nullptr), c.overlaps) << c.name;
        // The answer must be the same both ways. In the diagonal gap the separating edge belongs
        // to the diamond, so the edges of both hulls have to be tried.
        EXPECT_EQ(ConvexHull2D::Overlaps(c.b, nullptr, a, nullptr), c.overlaps) << c.name << " (swapped)";
    }
    const VisMatrix4x4_cl far = Translation(100, 0);
    const VisMatrix4x4_cl alsoFar = Translation(95, 0);
    EXPECT_FALSE(ConvexHull2D::Overlaps(a, &far, a, nullptr));
    // The squares cover x from 100 to 110 and from 95 to 105, so they share 100 to 105. Each hull
    // is placed by its own matrix.
    EXPECT_TRUE(ConvexHull2D::Overlaps(a, &far, a, &alsoFar));
    const VisMatrix4x4_cl q = QuarterTurn();
    // The turn carries the square to x from -10 to 0, exactly onto the other one; the next check
    // leaves a gap of 0.5.
    EXPECT_TRUE(ConvexHull2D::Overlaps(a, &q, Square(-10, 0, 0, 10), nullptr));
    EXPECT_FALSE(ConvexHull2D::Overlaps(a, &q, Square(0.5f, 0, 10, 10), nullptr));

    // A reset hull has no points and no edges, and overlaps nothing.
    ConvexHull2D reset = Square(0, 0, 10, 10);
    // An edge is opened first so that Reset has a flag to clear as well as points.
    reset.SetEdgeOpen(1, true);
    reset.Reset();
    EXPECT_EQ(reset.GetNumPoints(), 0u);
    EXPECT_EQ(reset.GetEdgeCount(), 0u);
    EXPECT_FALSE(reset.IsEdgeOpen(1));
    const ConvexHull2D::Edge none = reset.GetEdge(0);
    EXPECT_EQ(none.m_iStart, 0u);
    EXPECT_EQ(none.m_iEnd, 0u);
    EXPECT_FALSE(none.m_bOpen);
    EXPECT_FALSE(ConvexHull2D::Overlaps(reset, nullptr, a, nullptr));
    EXPECT_FALSE(ConvexHull2D::Overlaps(a, nullptr, reset, nullptr));
}

// A hull is contained only if its points are strictly inside, so it does not contain itself.
TEST(ConvexHull2DTest, HullContainment)
{
    const ConvexHull2D big = Square(0, 0, 10, 10);
    EXPECT_TRUE(big.ContainsHull(nullptr, Square(2, 2, 4, 4), nullptr));
    EXPECT_FALSE(big.ContainsHull(nullptr, big, nullptr)) << "corners lie on its own edges";
    EXPECT_FALSE(big.ContainsHull(nullptr, Square(8, 8, 12, 12), nullptr));
    EXPECT_FALSE(big.ContainsHull(nullptr, Square(0, 2, 4, 4), nullptr)) << "touching the edge";
    // An empty hull has no point that could lie outside and so counts as contained, although it
    // overlaps nothing.
    EXPECT_TRUE(big.ContainsHull(nullptr, ConvexHull2D(), nullptr));

    const VisMatrix4x4_cl t = Translation(20, 0);
    EXPECT_FALSE(big.ContainsHull(nullptr, Square(2, 2, 4, 4), &t));
    // Moving both hulls alike restores the answer of the unmoved pair; moving only the small one,
    // as above, puts it at x from 22 to 24.
    EXPECT_TRUE(big.ContainsHull(&t, Square(2, 2, 4, 4), &t));
    // The other hull's points are floored before they are placed: (0.5, 0.5) becomes (0, 0).
    EXPECT_FALSE(big.ContainsHull(nullptr, Square(0.5f, 0.5f, 4, 4), nullptr));
}

// Only a crossing from outside to inside counts, and the edge reported is the one entered through.
// A segment that starts inside and leaves therefore reports nothing.
TEST(ConvexHull2DTest, IntersectionReportsTheEntryEdge)
{
    const ConvexHull2D sq = Square(0, 0, 10, 10);
    struct Case
    {
        const char* name;
        IntegerLine2D segment;
        bool crosses;
        IntegerLine2D edge;
    };
    // Edges are reported in the outline's clockwise direction, hence the bottom as 10, 0 to 0, 0.
    // The lower-left corner belongs to both the left and the bottom edge, and the left one is
    // expected. A segment may start on an edge and count, but not end on one.
    const Case cases[] = {
        {"enters through the left side", {-5, 5, 5, 5}, true, {0, 0, 0, 10}},
        {"passes right through", {-5, 5, 15, 5}, true, {0, 0, 0, 10}},
        {"enters through the bottom", {5, -5, 5, 5}, true, {10, 0, 0, 0}},
        {"enters through the top", {5, 15, 5, 5}, true, {0, 10, 10, 10}},
        {"through the lower-left corner", {-5, -5, 5, 5}, true, {0, 0, 0, 10}},
        {"starts inside and leaves", {5, 5, 15, 5}, false, {}},
        {"stops short", {-5, 5, -1, 5}, false, {}},
        {"ends on the edge", {-5, 5, 0, 5}, false, {}},
        {"starts on the edge going in", {0, 5, 5, 5}, true, {0, 0, 0, 10}},
        {"misses", {-5, 20, 15, 20}, false, {}},
        {"runs along an edge", {0, -5, 0, 15}, false, {}},
    };
    for (const Case& c : cases)
    {
        // A straight segment enters a convex outline at most once, so the three return types must
        // agree in every case.
        for (ConvexHull2D::ReturnType_e type :
             {ConvexHull2D::RETURN_NEAREST, ConvexHull2D::RETURN_FARTHEST, ConvexHull2D::RETURN_FIRST})
        {
            // The nines match no edge of the square, so an output left unwritten cannot pass for a
            // right answer.
            IntegerLine2D out{9, 9, 9, 9};
            EXPECT_EQ(sq.Intersects(c.segment, out, type), c.crosses) << c.name << " type " << type;
            if (c.crosses)
            {
                EXPECT_EQ(out, c.edge) << c.name << " type " << type;
            }
        }
    }
    IntegerLine2D out;
    const VisMatrix4x4_cl t = Translation(100, 0);
    EXPECT_TRUE(sq.Intersects({95, 5, 105, 5}, out, ConvexHull2D::RETURN_NEAREST, &t));
    EXPECT_EQ(out, (IntegerLine2D{100, 0, 100, 10}));
    EXPECT_FALSE(sq.Intersects({-5, 5, 5, 5}, out, ConvexHull2D::RETURN_NEAREST, &t));
    // A miss must overwrite the edge left by the successful call before it with a default line.
    EXPECT_EQ(out, (IntegerLine2D{}));
    EXPECT_FALSE(ConvexHull2D().Intersects({-5, 5, 5, 5}, out, ConvexHull2D::RETURN_NEAREST));
}

TEST(ConvexHull2DTest, IntersectionWithTwoEntryEdgesKeepsItsAnswer)
{
    // A U-shaped outline (not convex) that a segment enters twice: at x = 0 and at x = 7.
    const ConvexHull2D u = Hull({{0, 0}, {0, 10}, {3, 10}, {3, 3}, {7, 3}, {7, 10}, {10, 10}, {10, 0}});
    // At y = 5 the segment enters the left arm at x = 0, leaves it at 3, enters the right arm at 7
    // and leaves at 10. The return type now decides which entry is reported, measured from the
    // segment's start at x = -5.
    const IntegerLine2D segment{-5, 5, 15, 5};
    IntegerLine2D out;
    EXPECT_TRUE(u.Intersects(segment, out, ConvexHull2D::RETURN_NEAREST));
    EXPECT_EQ(out, (IntegerLine2D{0, 0, 0, 10}));
    EXPECT_TRUE(u.Intersects(segment, out, ConvexHull2D::RETURN_FARTHEST));
    EXPECT_EQ(out, (IntegerLine2D{7, 3, 7, 10}));
    // Edge 0 is also the nearest entry in this outline, so RETURN_FIRST and RETURN_NEAREST agree
    // here.
    EXPECT_TRUE(u.Intersects(segment, out, ConvexHull2D::RETURN_FIRST));
    EXPECT_EQ(out, (IntegerLine2D{0, 0, 0, 10}));
}

TEST(ConvexHull2DTest, MakePointValidStepsOutOfTheHull)
{
    const ConvexHull2D sq = Square(0, 0, 10, 10);
    VisVector_cl p(5, 5, 3);
    sq.MakePointValid(p, VisVector_cl(1, 0, 1));
    // The step is repeated until the point is no longer inside. Five steps lead from x = 5 to x =
    // 10, which is on the edge and so already outside; z takes the same five steps, from 3 to 8.
    EXPECT_EQ(p, VisVector_cl(10, 5, 8));

    VisVector_cl outside(20, 5, 0);
    sq.MakePointValid(outside, VisVector_cl(1, 0, 0));
    EXPECT_EQ(outside, VisVector_cl(20, 5, 0));

    // Neither a zero step nor a hull without points loops for ever.
    VisVector_cl stuck(5, 5, 0);
    // A zero step can never leave the square, so the point has to come back unchanged.
    sq.MakePointValid(stuck, VisVector_cl(0, 0, 0));
    EXPECT_EQ(stuck, VisVector_cl(5, 5, 0));
    // A hull without points contains every point, so no number of steps would get out of it.
    ConvexHull2D().MakePointValid(stuck, VisVector_cl(1, 0, 0));
    EXPECT_EQ(stuck, VisVector_cl(5, 5, 0));

    const VisMatrix4x4_cl t = Translation(100, 0);
    VisVector_cl placed(105, 5, 0);
    sq.MakePointValid(placed, VisVector_cl(0, -2, 0), &t);
    // From y = 5 the steps give 3, 1 and -1. The point at 1 is still inside the placed square, and
    // the walk stops at the first one outside, without going back to the edge.
    EXPECT_EQ(placed, VisVector_cl(105, -1, 0));
}

TEST(ConvexHull2DTest, GenerationFromAModel)
{
    // Vertices of 20 bytes: a 8-byte prefix, then the position.
    const float positions[][3] = {{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}, {5, 5, 0}, {7.9f, 3.3f, 1}};
    std::vector<uint8_t> bytes;
    for (const auto& p : positions)
    {
        uint8_t v[20] = {};
        // Three floats fill bytes 8 to 19, the rest of the 20-byte vertex.
        std::memcpy(v + 8, p, 12);
        bytes.insert(bytes.end(), v, v + 20);
    }
    VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
    // The arguments are the data, six vertices, the stride of 20 and the position's offset of 8; a
    // wrong offset would read the zeroed prefix as coordinates.
    ASSERT_TRUE(mesh->SetVertices(bytes.data(), 6, 20, 8));

    ConvexHull2D h;
    h.GenerateFromModel(mesh, nullptr, VisVector_cl(2.0f, 0.55f, 1.0f));
    // x scaled by 2, y by 0.55 and floored: 10 * 0.55 = 5.5 -> 5.
    EXPECT_EQ(Flat(h.Points()), (Pts{{0, 0}, {0, 5}, {20, 5}, {20, 0}}));
    // Four of the vertices have z = 5, yet the footprint must be flat.
    for (const VisVector_cl& p : h.Points())
        EXPECT_EQ(p.z, 0.0f);

    // The box applies to the scaled, floored points.
    const Nimbral::OrientedBoundingBox box(
        VisBoundingBox_cl(VisVector_cl(-1, -1, -1), VisVector_cl(11, 6, 1)));
    ConvexHull2D boxed;
    boxed.GenerateFromModel(mesh, &box, VisVector_cl(1.0f, 0.5f, 1.0f));
    // Unscaled, the corners at y = 10 would miss a box that ends at 6; halved to 5 they are in.
    // Their z of 5 is outside the box's -1 to 1, so height must be dropped before the box is
    // applied.
    EXPECT_EQ(Flat(boxed.Points()), (Pts{{0, 0}, {0, 5}, {10, 5}, {10, 0}}));

    ConvexHull2D untouched = Square(0, 0, 1, 1);
    // Without a mesh the hull keeps its four points.
    untouched.GenerateFromModel(nullptr, nullptr, VisVector_cl(1, 1, 1));
    EXPECT_EQ(untouched.GetNumPoints(), 4u);

    VisLogCapture log;
    // A stride of 10 bytes cannot hold a 12-byte position. The call is refused with one warning,
    // and the mesh keeps its earlier six vertices.
    EXPECT_FALSE(mesh->SetVertices(bytes.data(), 6, 10, 0));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    EXPECT_EQ(mesh->GetNumOfVertices(), 6);
}

TEST(ConvexHull2DTest, ValidityNeedsPointsAndTheNavigationMesh)
{
    // Having no points is enough to be invalid. The square below has points, so its result depends
    // on no navigation mesh being loaded in the test process.
    EXPECT_FALSE(ConvexHull2D().IsValid());
    // Without a loaded navigation mesh no shape stands on it.
    EXPECT_FALSE(Square(0, 0, 10, 10).IsValid());
}

TEST(ConvexHull2DTest, DebugRenderDrawsTheOutlineAtAHeight)
{
    // The renderer is shared by the whole process, so lines left by an earlier test would upset
    // the count below. The clearing at the end is skipped when ASSERT_EQ fails, which makes this
    // one necessary.
    Vision::DebugRenderer.Clear();
    const VisMatrix4x4_cl t = Translation(100, 0);
    Hull({{0, 0}, {0, 10}, {10, 0}}).DebugRender(VColorRef(255, 0, 0), 42.0f, &t);
    const auto& lines = Vision::DebugRenderer.GetLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].m_vStart, VisVector_cl(100, 0, 42));
    EXPECT_EQ(lines[0].m_vEnd, VisVector_cl(100, 10, 42));
    // The last line closes the outline, from the third point (10, 0) back to the first, both moved
    // by 100 in x and drawn at height 42.
    EXPECT_EQ(lines[2].m_vStart, VisVector_cl(110, 0, 42));
    EXPECT_EQ(lines[2].m_vEnd, VisVector_cl(100, 0, 42));
    for (const auto& line : lines)
    {
        // DebugRender was given no width, so 1 is what a caller gets by default.
        EXPECT_EQ(line.m_fWidth, 1.0f);
        EXPECT_EQ(line.m_Color, VColorRef(255, 0, 0));
    }
    Vision::DebugRenderer.Clear();
}
