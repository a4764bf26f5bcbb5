// The shape combinator: visible pieces of overlapping convex outlines, their reuse, the
// thickening of pieces, and the integer polygon helpers.

#include "pathfinding/ShapeCombinator.h"
#include "pathfinding/IntegerPolygon2D.h"
#include "pathfinding/SlotFreeList.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace TorvaneBase;

namespace
{
using P = std::vector<IntegerPoint2D>;

// Keeps the live pieces by slot and counts the calls.
class RecordingBackEnd : public IShapeCombinatorBackEnd
{
public:
    uint32_t AddShape(const PieceDescription_s& piece, bool bFlag) override
    {
        // Slot numbers come from the same free list that the first test checks, so a piece removed
        // and added again may get its old number back.
        const int32_t slot = m_Slots.Allocate();
        m_Live[slot] = {piece, bFlag};
        ++m_iAdds;
        return uint32_t(slot);
    }
    void RemoveShape(uint32_t iSlot) override
    {
        // erase returns the number of entries it dropped, so a second removal of one slot, or a
        // slot that was never handed out, fails the test here.
        EXPECT_EQ(m_Live.erase(int32_t(iSlot)), 1u) << "removed a piece that is not live";
        m_Slots.Release(int32_t(iSlot));
        ++m_iRemoves;
    }
    std::map<int32_t, std::pair<PieceDescription_s, bool>> m_Live;
    SlotFreeList m_Slots;
    int m_iAdds = 0, m_iRemoves = 0;
};

// Only a bare pointer to the flags is passed on, so a non-empty list needs one flag per corner. An
// empty list becomes a null pointer.
std::unique_ptr<IntegerPolygon2D> Poly(const P& corners, const std::vector<uint8_t>& flags = {})
{
    return std::make_unique<IntegerPolygon2D>(int(corners.size()), corners.data(),
                                              flags.empty() ? nullptr : flags.data());
}

// The corners run clockwise with y up, which gives the edges fixed indices that tests rely on: 0
// left, 1 top, 2 right, 3 bottom. Needs x0 < x1 and y0 < y1, or the winding turns round.
P Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

size_t PieceCount(const ShapeCombinator& c, int32_t slot)
{
    size_t n = 0;
    for (const auto& r : c.GetEdgeRecords(slot))
        n += r.m_Pieces.size();
    return n;
}
} // namespace

TEST(SlotFreeListTest, ReusesTheLastReleasedSlotFirst)
{
    SlotFreeList slots;
    EXPECT_EQ(slots.Allocate(), 0);
    EXPECT_EQ(slots.Allocate(), 1);
    EXPECT_EQ(slots.Allocate(), 2);
    slots.Release(0);
    slots.Release(2);
    // If this second release counted, the used count would drop to 0 and slot 2 could be handed
    // out twice. The allocations below rule that out by expecting 2, then 0, then the new slot 3.
    slots.Release(2); // not in use: nothing
    EXPECT_EQ(slots.GetUsedCount(), 1);
    EXPECT_EQ(slots.Allocate(), 2);
    EXPECT_EQ(slots.Allocate(), 0);
    EXPECT_EQ(slots.Allocate(), 3);
    EXPECT_EQ(slots.GetHighWaterCount(), 4u);
    EXPECT_TRUE(slots.IsInUse(3));
    EXPECT_FALSE(slots.IsInUse(4));
    EXPECT_FALSE(slots.IsInUse(-1));
}

TEST(IntegerPolygonTest, InsideIsStrictAndEntryEdgesFollowTheRules)
{
    // The corner vector is a temporary that dies at the end of this statement, so the checks below
    // rely on the polygon holding its own copy.
    const IntegerPolygon2D square(4, Rect(0, 0, 10, 10).data(), nullptr);
    struct InRow
    {
        IntegerPoint2D p;
        bool inside;
    };
    for (const InRow& r : {InRow{{5, 5}, true}, InRow{{1, 1}, true}, InRow{{0, 5}, false},
                           InRow{{10, 10}, false}, InRow{{11, 5}, false}})
        EXPECT_EQ(IsPointInsideConvexPolygon(r.p, square), r.inside) << r.p.x << "," << r.p.y;
    // A polygon without corners has no edge that could reject a point, and the expected answer is
    // true, even for a point far away.
    EXPECT_TRUE(IsPointInsideConvexPolygon({99, 99}, IntegerPolygon2D()));

    struct CrossRow
    {
        IntegerLine2D line;
        bool enters;
        IntegerLine2D edge;
    };
    const std::vector<CrossRow> rows = {
        {{-5, 5, 5, 5}, true, {0, 0, 0, 10}},   // through the left edge
        {{5, 15, 5, 5}, true, {0, 10, 10, 10}}, // through the top edge
        {{5, 5, 15, 5}, false, {}},             // starts inside: it only leaves
        {{-5, 10, 15, 10}, false, {}},          // along the top edge
        {{-5, -5, 5, 5},
         true,
         {0, 0, 0, 10}},              // through the corner (0, 0): the edge whose corner before is beyond
        {{-5, 15, 0, 10}, false, {}}, // ends on the corner
        {{-5, 5, 0, 5}, false, {}},   // ends on the edge
    };
    for (const CrossRow& r : rows)
    {
        IntegerLine2D edge;
        EXPECT_EQ(IntersectsConvexPolygon(edge, r.line, square), r.enters) << r.line.x0 << "," << r.line.y0;
        // The edge is compared only when the line enters. For the other rows its content is not
        // part of what is tested.
        if (r.enters)
        {
            EXPECT_EQ(edge, r.edge);
        }
    }
}

TEST(IntegerPolygonTest, AppendConvexQuadOnlyForStrictlyConvexClockwiseQuads)
{
    std::vector<IntegerPolygon2D> list;
    // The coordinates are cut to integers, not rounded: a becomes (0, 0) and b becomes (0, 10),
    // where rounding would give (1, 0) and (0, 11).
    const float a[2] = {0.9f, 0.2f}, b[2] = {0.0f, 10.7f}, c[2] = {10.0f, 10.0f}, d[2] = {10.0f, 0.0f};
    AppendConvexQuad(a, b, c, d, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetCorners(), (P{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
    AppendConvexQuad(d, c, b, a, list); // counter-clockwise
    const float c2[2] = {5.0f, 5.0f};
    AppendConvexQuad(a, b, c2, d, list); // reflex corner
    AppendConvexQuad(a, a, c, d, list);  // repeated corner
    const float cOnLine[2] = {0.0f, 20.0f};
    AppendConvexQuad(a, b, cOnLine, d, list); // collinear corners
    // The refused quads must append nothing, so the list still holds just the one from the first
    // call.
    EXPECT_EQ(list.size(), 1u);
}

TEST(ThickenPieceTest, OutlinesAndAnchors)
{
    struct Row
    {
        IntegerLine2D edge;
        EdgeParameter_s s, e;
        P corners;
        IntegerPoint2D anchor;
    };
    // In these rows the anchor lies one unit from the piece's start on both axes, in the direction
    // of travel, with a zero difference counted as positive. The start (10, 0) heading for (0, 0)
    // gives (9, 1), and (10, 10) heading for (0, 0) gives (9, 9).
    const std::vector<Row> rows = {
        {{0, 0, 10, 0}, {0, 1}, {1, 1}, {{0, 0}, {0, 1}, {10, 2}, {11, 2}, {11, 0}}, {1, 1}},
        {{0, 0, 0, 10}, {0, 1}, {1, 1}, {{0, 0}, {0, 11}, {2, 11}, {2, 10}, {1, 0}}, {1, 1}},
        // A zero-length piece: a 2 x 2 square.
        {{0, 0, 10, 10}, {1, 2}, {1, 2}, {{5, 5}, {5, 7}, {7, 7}, {7, 5}}, {6, 6}},
        // Running toward negative x: mirrored in x, order reversed to keep the winding.
        {{10, 0, 0, 0}, {0, 1}, {1, 1}, {{-1, 0}, {-1, 2}, {0, 2}, {10, 1}, {10, 0}}, {9, 1}},
        // Parameters truncate toward zero: 10 * 1/3 = 3.
        {{0, 0, 10, 0}, {1, 3}, {2, 3}, {{3, 0}, {3, 1}, {6, 2}, {7, 2}, {7, 0}}, {4, 1}},
        // Mirrored on both axes: the order stays.
        {{10, 10, 0, 0}, {0, 1}, {1, 1}, {{10, 10}, {10, 9}, {0, -1}, {-1, -1}, {-1, 0}, {9, 10}}, {9, 9}},
    };
    for (const Row& r : rows)
    {
        P corners;
        IntegerPoint2D anchor;
        ThickenPiece(PieceDescription_s{r.edge, r.s, r.e}, corners, anchor);
        P expected = r.corners;
        EXPECT_EQ(corners, expected) << r.edge.x0 << "," << r.edge.y0 << " " << r.s.m_iNum << "/"
                                     << r.s.m_iDen;
        EXPECT_EQ(anchor, r.anchor);
    }
}

TEST(ShapeCombinatorTest, NestedPolygonsEmitNothing)
{
    RecordingBackEnd backEnd;
    ShapeCombinator combinator(&backEnd);
    const int32_t outer = combinator.AddPolygon(Poly(Rect(0, 0, 100, 100)));
    EXPECT_EQ(backEnd.m_Live.size(), 4u);
    const int32_t inner = combinator.AddPolygon(Poly(Rect(20, 20, 50, 50)));
    EXPECT_EQ(PieceCount(combinator, inner), 0u);
    EXPECT_EQ(backEnd.m_Live.size(), 4u);
    // Removal has to cut the remaining polygons again: the inner square had no pieces to fall back
    // on, so its four must be made now. The back end then trades four pieces for four and its
    // count stays the same.
    combinator.RemovePolygon(outer);
    EXPECT_EQ(PieceCount(combinator, inner), 4u) << "the inner outline shows once the outer one goes";
    EXPECT_EQ(backEnd.m_Live.size(), 4u);
}

TEST(ShapeCombinatorTest, EqualSquaresLeaveTheFirstsPiecesAlone)
{
    RecordingBackEnd backEnd;
    ShapeCombinator combinator(&backEnd);
    const int32_t first = combinator.AddPolygon(Poly(Rect(0, 0, 100, 100)));
    // A copy, not a reference, because the later calls change the live map and the slots from this
    // moment are needed for comparison.
    const auto firstPieces = backEnd.m_Live;
    const int32_t second = combinator.AddPolygon(Poly(Rect(0, 0, 100, 100)));
    EXPECT_EQ(backEnd.m_iRemoves, 0);
    combinator.RemovePolygon(second);
    EXPECT_EQ(backEnd.m_Live.size(), firstPieces.size());
    for (const auto& [slot, piece] : firstPieces)
        EXPECT_EQ(backEnd.m_Live.count(slot), 1u);
    // With the duplicate back in place, removing the first square must hand the whole outline
    // over: one piece per edge, running from parameter 0/1 to 1/1.
    const int32_t again = combinator.AddPolygon(Poly(Rect(0, 0, 100, 100)));
    combinator.RemovePolygon(first);
    EXPECT_EQ(PieceCount(combinator, again), 4u);
    for (const auto& record : combinator.GetEdgeRecords(again))
    {
        ASSERT_EQ(record.m_Pieces.size(), 1u);
        EXPECT_EQ(record.m_Pieces[0].m_Start, (EdgeParameter_s{0, 1}));
        EXPECT_EQ(record.m_Pieces[0].m_End, (EdgeParameter_s{1, 1}));
    }
}

TEST(ShapeCombinatorTest, EdgesTouchingAtOneParameterLeaveAZeroLengthPiece)
{
    RecordingBackEnd backEnd;
    ShapeCombinator combinator(&backEnd);
    combinator.AddPolygon(Poly(Rect(0, 0, 10, 10)));
    combinator.AddPolygon(Poly(Rect(10, 0, 20, 10)));
    // A thin bar across both squares: its long edges leave the first square where they enter
    // the second.
    const int32_t bar = combinator.AddPolygon(Poly(Rect(-5, 5, 25, 6)));
    // One such piece is expected on each long edge of the bar. The edges span x = -5 to 25, so the
    // shared side at x = 10 is at parameter 15/30, where the first square's hidden range ends and
    // the second's begins.
    int zeroLength = 0;
    for (const auto& record : combinator.GetEdgeRecords(bar))
        for (const auto& piece : record.m_Pieces)
            if (piece.m_Start == piece.m_End)
            {
                ++zeroLength;
                P corners;
                IntegerPoint2D anchor;
                ThickenPiece(backEnd.m_Live.at(piece.m_iBackEndSlot).first, corners, anchor);
                ASSERT_EQ(corners.size(), 4u);
                EXPECT_EQ(corners[2].x - corners[0].x, 2);
                EXPECT_EQ(corners[2].y - corners[0].y, 2);
                // The top edge runs toward positive x, so its square starts at x = 10. The bottom
                // edge runs the other way and its square is mirrored, ending at x = 10. Hence
                // either corner may match.
                EXPECT_TRUE(corners[0].x == 10 || corners[2].x == 10) << "at the shared corner";
            }
    EXPECT_EQ(zeroLength, 2);
}

TEST(ShapeCombinatorTest, UnchangedPiecesKeepTheirBackEndSlots)
{
    RecordingBackEnd backEnd;
    ShapeCombinator combinator(&backEnd);
    const int32_t a = combinator.AddPolygon(Poly(Rect(0, 0, 100, 100)));
    combinator.AddPolygon(Poly(Rect(50, 50, 150, 150)));
    // Clears what the two large squares cost, so the counts below belong to the small square
    // alone.
    backEnd.m_iAdds = backEnd.m_iRemoves = 0;
    // A small square across A's bottom edge only: A is cut again, and only its bottom edge changes.
    combinator.AddPolygon(Poly(Rect(20, -10, 30, 10)));
    EXPECT_EQ(backEnd.m_iRemoves, 1);
    // A's bottom edge splits into two pieces, either side of x = 20 to 30. The small square adds
    // its left, right and bottom edges, while its top at y = 10 lies inside A and adds nothing.
    EXPECT_EQ(backEnd.m_iAdds, 2 + 3);
    EXPECT_EQ(combinator.GetEdgeRecords(a)[3].m_Pieces.size(), 2u);
}

TEST(ShapeCombinatorTest, FlagsTravelWithTheirEdgesPieces)
{
    RecordingBackEnd backEnd;
    ShapeCombinator combinator(&backEnd);
    combinator.AddPolygon(Poly(Rect(0, 0, 10, 10), {0, 1, 0, 1}));
    ASSERT_EQ(backEnd.m_Live.size(), 4u);
    // Works because the back end starts empty and hands out slots 0 to 3: with pieces added in
    // edge order, slot n belongs to edge n, and the odd edges carry the flag.
    for (const auto& [slot, piece] : backEnd.m_Live)
        EXPECT_EQ(piece.second, slot % 2 == 1);
    VisLogCapture log(false);
    combinator.RemovePolygon(7);
    EXPECT_TRUE(log.Contains("ShapeCombinator::RemovePolygon : No polygon in slot 7"));
}

namespace
{
// A random convex polygon, clockwise, around (cx, cy).
P RandomConvex(std::mt19937& rng, int32_t cx, int32_t cy)
{
    // The standard fixes the engine's sequence but not how distributions use it, so a seed can
    // give different shapes with another standard library.
    std::uniform_int_distribution<int32_t> d(-400, 400);
    std::vector<IntegerPoint2D> pts;
    for (int i = 0; i < 7; ++i)
        pts.push_back({cx + d(rng), cy + d(rng)});
    // Monotone chain hull, then reversed to clockwise.
    std::sort(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    auto cross = [](const IntegerPoint2D& o, const IntegerPoint2D& a, const IntegerPoint2D& b)
    { return int64_t(a.x - o.x) * (b.y - o.y) - int64_t(a.y - o.y) * (b.x - o.x); };
    // Both chains are built in one buffer, so it is sized at twice the points and cut down at the
    // end.
    P hull(pts.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i)
    {
        // Popping on zero as well as on right turns drops collinear and repeated points, which
        // leaves strictly convex corners and no zero-length edges.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    // t keeps the second pass from popping into the finished lower chain; its last point is where
    // the upper chain starts.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i)
    {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0)
            --k;
        hull[k++] = pts[i - 1];
    }
    // The upper chain ends on the point the lower one began with, so the last entry is a repeat
    // and is dropped.
    hull.resize(k - 1);
    std::reverse(hull.begin(), hull.end());
    return hull;
}

bool StrictlyInside(double x, double y, const P& poly, double margin)
{
    for (size_t i = 0; i < poly.size(); ++i)
    {
        const IntegerPoint2D& a = poly[i];
        const IntegerPoint2D& b = poly[(i + 1) % poly.size()];
        const double ex = b.x - a.x, ey = b.y - a.y;
        // Signed distance from the edge's line, negative on the inner side of a clockwise outline.
        // For the left edge (0, 0) to (0, 10) and the point (5, 5) it is -50 / 10 = -5. A positive
        // margin asks for that much depth; a negative one also accepts points slightly outside.
        const double side = (ex * (y - a.y) - ey * (x - a.x)) / std::sqrt(ex * ex + ey * ey);
        if (side > -margin)
            return false;
    }
    return true;
}
} // namespace

TEST(ShapeCombinatorTest, PiecesCoverTheUnionsBoundaryAndNothingInside)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 rng(seed);
        RecordingBackEnd backEnd;
        ShapeCombinator combinator(&backEnd);
        std::map<int32_t, P> polygons;
        std::uniform_int_distribution<int32_t> centre(0, 800);
        for (int i = 0; i < 9; ++i)
        {
            // One long band across the others, wider than the combinator's buckets reach.
            const P p = i == 4 ? Rect(-30000, 300 + int32_t(seed) * 10, 40000, 520)
                               : RandomConvex(rng, centre(rng), centre(rng));
            // Keyed by the slot the combinator returns, so the outlines here can be matched with
            // its edge records and dropped along with the polygon.
            polygons[combinator.AddPolygon(Poly(p))] = p;
        }
        // Remove a few, so re-splitting on removal is covered too.
        for (int32_t slot : {2, 5})
        {
            combinator.RemovePolygon(slot);
            polygons.erase(slot);
        }
        // Counts the pieces reachable through the edge records. Comparing it with the back end's
        // total at the end exposes pieces that were replaced or removed but never released.
        size_t live = 0;
        for (const auto& [slot, poly] : polygons)
        {
            const auto& records = combinator.GetEdgeRecords(slot);
            for (size_t e = 0; e < poly.size(); ++e)
            {
                const IntegerPoint2D& a = poly[e];
                const IntegerPoint2D& b = poly[(e + 1) % poly.size()];
                const auto at = [&](double t)
                { return std::make_pair(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)); };
                for (const auto& piece : records[e].m_Pieces)
                {
                    ++live;
                    ASSERT_TRUE(backEnd.m_Live.count(piece.m_iBackEndSlot));
                    const double s = double(piece.m_Start.m_iNum) / double(piece.m_Start.m_iDen);
                    const double t = double(piece.m_End.m_iNum) / double(piece.m_End.m_iDen);
                    ASSERT_LE(s, t);
                    // The midpoint stands for the whole piece; for a zero-length piece it is the
                    // point itself.
                    const auto [mx, my] = at((s + t) / 2);
                    for (const auto& [other, op] : polygons)
                        if (other != slot)
                        {
                            // The positive margin lets a piece run along another polygon's
                            // boundary; only a point more than 1e-6 deep counts as inside.
                            EXPECT_FALSE(StrictlyInside(mx, my, op, 1e-6))
                                << "seed " << seed << " piece inside";
                        }
                }
                // Every sampled boundary point outside all other polygons lies on a piece.
                for (int k = 1; k < 64; ++k)
                {
                    const double t = k / 64.0;
                    const auto [x, y] = at(t);
                    bool hidden = false;
                    // Here the margin is negative, so points on another outline, or within 1e-6 of
                    // it, are skipped as well. Where outlines coincide, the piece may belong to
                    // the other polygon.
                    for (const auto& [other, op] : polygons)
                        if (other != slot && StrictlyInside(x, y, op, -1e-6))
                            hidden = true;
                    if (hidden)
                        continue;
                    bool covered = false;
                    // The 1e-9 slack absorbs the rounding from turning fractions into doubles, so
                    // a sample right at the end of a piece still counts as covered.
                    for (const auto& piece : records[e].m_Pieces)
                        if (double(piece.m_Start.m_iNum) / double(piece.m_Start.m_iDen) <= t + 1e-9 &&
                            t - 1e-9 <= double(piece.m_End.m_iNum) / double(piece.m_End.m_iDen))
                            covered = true;
                    EXPECT_TRUE(covered)
                        << "seed " << seed << " slot " << slot << " edge " << e << " t " << t;
                }
            }
        }
        EXPECT_EQ(live, backEnd.m_Live.size()) << "no piece left behind in the back end";
    }
}
