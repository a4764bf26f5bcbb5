// The engine path spline: lengths, evaluation by parameter, archive and debug drawing.

#include "vision/VisPath.h"
#include "vision/VArchive.h"
#include "vision/VisDebugRenderer.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

namespace
{
// Builds a node in the plane z = 0, with tangents that default to zero. The 6 comes back as
// m_iType in the archive test.
VisPathNode_cl Node(float x, float y, VisPathNode_cl::NodeType_e eType, VisVector_cl vIn = {},
                    VisVector_cl vOut = {})
{
    VisPathNode_cl node(VisVector_cl(x, y, 0.0f), vIn, vOut, 6);
    node.m_eNodeType = eType;
    return node;
}

VisPath_cl LinearPath()
{
    // Legs of 5 (a 3-4-5 triangle) and 10.
    VisPath_cl path;
    path.AddPathNode(Node(0, 0, VisPathNode_cl::LINEAR));
    path.AddPathNode(Node(3, 4, VisPathNode_cl::LINEAR));
    path.AddPathNode(Node(13, 4, VisPathNode_cl::LINEAR));
    return path;
}
} // namespace

TEST(VisPathTest, LinearLengthsAndEvenSpeedAlongTheLength)
{
    const VisPath_cl path = LinearPath();
    EXPECT_EQ(path.GetSegmentLength(0), 5.0f);
    EXPECT_EQ(path.GetSegmentLength(1), 10.0f);
    // Three nodes make two segments, so index 2 is just past the end; like a negative index it
    // measures 0.
    EXPECT_EQ(path.GetSegmentLength(2), 0.0f);
    EXPECT_EQ(path.GetSegmentLength(-1), 0.0f);
    EXPECT_EQ(path.GetLength(), 15.0f);
    // The expected position and unit tangent for a parameter t. With a length of 15, t = 1/3 is 5
    // units along, the joint at (3, 4), and t = 2/3 is 10 units, 5 into the second leg, so (8, 4).
    // The first leg's tangent is (3, 4) / 5 = (0.6, 0.8).
    struct Row
    {
        float t, x, y, tx, ty;
    };
    // Parameters run by length; outside [0, 1] they clamp; a node joint belongs to the leg before.
    for (const Row& r :
         {Row{0.0f, 0, 0, 0.6f, 0.8f}, Row{1.0f / 3.0f, 3, 4, 0.6f, 0.8f}, Row{2.0f / 3.0f, 8, 4, 1, 0},
          Row{1.0f, 13, 4, 1, 0}, Row{-2.0f, 0, 0, 0.6f, 0.8f}, Row{7.0f, 13, 4, 1, 0}})
    {
        VisVector_cl p, tangent;
        ASSERT_TRUE(path.EvalPointSmooth(r.t, p, &tangent));
        EXPECT_NEAR(p.x, r.x, 1e-5f) << r.t;
        EXPECT_NEAR(p.y, r.y, 1e-5f) << r.t;
        EXPECT_NEAR(tangent.x, r.tx, 1e-5f) << r.t;
        EXPECT_NEAR(tangent.y, r.ty, 1e-5f) << r.t;
    }
    VisPath_cl empty;
    VisVector_cl p;
    // A path without nodes has no point to give and returns false; with a single node, the
    // evaluation gives that node's position.
    EXPECT_FALSE(empty.EvalPoint(0.5f, p));
    empty.AddPathNode(Node(7, 8, VisPathNode_cl::LINEAR));
    ASSERT_TRUE(empty.EvalPoint(0.5f, p));
    EXPECT_EQ(p, VisVector_cl(7, 8, 0));
    EXPECT_EQ(empty.GetLength(), 0.0f);
}

TEST(VisPathTest, CurvedSegmentsFollowTheirControlVertices)
{
    // Control vertices on the chord: the curve is the straight segment, measured by its chords.
    VisPath_cl straight;
    // Tangents are offsets from their node, so the control vertices lie at x = 30 and x = 90 - 30
    // = 60. Spaced in thirds, they make x grow evenly with the parameter: 45 at the half.
    straight.AddPathNode(Node(0, 0, VisPathNode_cl::BEZIER, {}, VisVector_cl(30, 0, 0)));
    straight.AddPathNode(Node(90, 0, VisPathNode_cl::BEZIER, VisVector_cl(-30, 0, 0), {}));
    EXPECT_NEAR(straight.GetLength(), 90.0f, 1e-3f);
    VisVector_cl p;
    straight.EvalPoint(0.5f, p);
    EXPECT_NEAR(p.x, 45.0f, 1e-3f);

    // A bulge: longer than its chord, through the control polygon's middle at the half.
    VisPath_cl bulge;
    // The control vertices are (0, 40) and (100, 40). At the half a cubic Bézier weighs its points
    // 1/8, 3/8, 3/8, 1/8, so y = 6/8 * 40 = 30 and x = 3/8 * 100 + 1/8 * 100 = 50.
    bulge.AddPathNode(Node(0, 0, VisPathNode_cl::BEZIER, {}, VisVector_cl(0, 40, 0)));
    bulge.AddPathNode(Node(100, 0, VisPathNode_cl::BEZIER, VisVector_cl(0, 40, 0), {}));
    EXPECT_GT(bulge.GetLength(), 100.0f);
    bulge.EvalPoint(0.5f, p);
    EXPECT_NEAR(p.x, 50.0f, 1e-3f);
    EXPECT_NEAR(p.y, 30.0f, 1e-3f);
    // The same nodes give the same bits every time.
    VisPath_cl again = bulge;
    again.AddPathNode(Node(100, 0, VisPathNode_cl::BEZIER));
    VisPath_cl copy;
    for (const VisPathNode_cl& node : again.GetPathNodes())
        copy.AddPathNode(node);
    // Compared exactly, not within a tolerance: a path rebuilt node by node must not differ even
    // by rounding.
    EXPECT_EQ(copy.GetLength(), again.GetLength());
}

TEST(VisPathTest, ArchiveRoundTripAndDamagedRecords)
{
    VisPath_cl path = LinearPath();
    path.SetKey("gate");
    VArchive out;
    path.Serialize(out);
    VArchive in(out.GetBuffer());
    VisPath_cl read;
    read.Serialize(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_EQ(read.GetKey(), "gate");
    ASSERT_EQ(read.GetPathNodeCount(), 3);
    EXPECT_EQ(read.GetLength(), 15.0f);
    EXPECT_EQ(read.GetPathNode(1)->m_eNodeType, VisPathNode_cl::LINEAR);
    EXPECT_EQ(read.GetPathNode(1)->m_iType, 6);

    // Cut short: the archive fails once and the path stays empty.
    std::vector<uint8_t> cut(out.GetBuffer().begin(), out.GetBuffer().end() - 6);
    VisLogCapture log;
    VArchive damaged(cut);
    // Starts with three nodes, so the zero expected below shows that a failed read clears the path
    // and does not merely leave it alone.
    VisPath_cl empty = LinearPath();
    empty.Serialize(damaged);
    EXPECT_TRUE(damaged.IsFailed());
    EXPECT_EQ(empty.GetPathNodeCount(), 0);
}

TEST(VisPathTest, DebugDrawingRecordsOneLinePerLegOrChord)
{
    // The renderer is global and keeps its recorded lines, so they are cleared before each count.
    Vision::DebugRenderer.Clear();
    LinearPath().DebugRender(VColorRef(0, 255, 0), 2.0f);
    ASSERT_EQ(Vision::DebugRenderer.GetLines().size(), 2u);
    EXPECT_EQ(Vision::DebugRenderer.GetLines()[1].m_vEnd, VisVector_cl(13, 4, 0));
    EXPECT_EQ(Vision::DebugRenderer.GetLines()[1].m_fWidth, 2.0f);
    VisPath_cl curve;
    curve.AddPathNode(Node(0, 0, VisPathNode_cl::BEZIER));
    curve.AddPathNode(Node(10, 0, VisPathNode_cl::BEZIER));
    Vision::DebugRenderer.Clear();
    curve.DebugRender(VColorRef(0, 255, 0), 1.0f);
    // Both tangents are zero and the curve is a straight line, yet it is drawn in chords: the node
    // type decides, not the shape.
    EXPECT_EQ(Vision::DebugRenderer.GetLines().size(), size_t(VisPath_cl::SEGMENT_SAMPLES));
}
