#include "scenario/EstateMapInfo.h"
#include "scenario/EstateTriangleSet.h"
#include "scenario/EstateVectorOutline.h"

#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// A small estate layer drawn as text rows: a digit is the estate ID of the cell, '.' is 0.
struct Grid
{
    std::vector<std::string> m_Rows;
    int Dimension() const { return static_cast<int>(m_Rows.size()); }
    EstateVectorOutline::CellValueFunc Cells() const
    {
        return [this](int x, int y) -> int64_t
        {
            const char c = m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            return c == '.' ? 0 : c - '0';
        };
    }
};

// The area of a contour by the shoelace formula, in cells (sign by orientation).
double Area(const std::vector<EstatePoint_s>& points, int d)
{
    double area = 0.0;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const EstatePoint_s& a = points[i];
        const EstatePoint_s& b = points[(i + 1) % points.size()];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return area / 2.0 * d * d;
}

double TriangleArea(const EstateTriangleSet& set, int d)
{
    double total = 0.0;
    for (const std::vector<EstatePoint_s>& triangle : set.GetTriangles())
    {
        EXPECT_EQ(3u, triangle.size());
        total += std::fabs(Area(triangle, d));
    }
    return total;
}

EstatePoint_s P(float x, float y, int d)
{
    return {x * (1.0f / static_cast<float>(d)), y * (1.0f / static_cast<float>(d))};
}
} // namespace

TEST(EstateOutlineTest, OneCellIsADiamondRightBelowLeftAbove)
{
    const Grid grid{{"....", "..1.", "....", "...."}};
    const int d = grid.Dimension();
    const EstateVectorOutline outline(1, d, grid.Cells());
    ASSERT_EQ(1u, outline.GetShapes().size());
    const std::vector<EstatePoint_s> expected = {P(2.5f, 1, d), P(2, 1.5f, d), P(1.5f, 1, d), P(2, 0.5f, d)};
    EXPECT_EQ(expected, outline.GetShapes()[0].m_Points);
    const EstateTriangleSet triangles(outline);
    EXPECT_EQ(2u, triangles.GetTriangles().size());
    EXPECT_NEAR(0.5, TriangleArea(triangles, d), 1e-4);

    // An ID the layer does not hold: no shapes, no triangles.
    const EstateVectorOutline none(7, d, grid.Cells());
    EXPECT_TRUE(none.GetShapes().empty());
    EXPECT_TRUE(EstateTriangleSet(none).GetTriangles().empty());
}

TEST(EstateOutlineTest, EstatesAtTheMapEdgeCloseAndStraightRunsShrinkToTheirEnds)
{
    // Estate 1 fills the left two columns, touching three edges; estate 2 the right column.
    const Grid grid{{"11.2", "11.2", "11.2", "11.2"}};
    const int d = grid.Dimension();
    for (int64_t id : {1, 2})
    {
        const EstateVectorOutline outline(id, d, grid.Cells());
        ASSERT_EQ(1u, outline.GetShapes().size()) << id;
        const std::vector<EstatePoint_s>& points = outline.GetShapes()[0].m_Points;
        // Closed at the map edge: the contour's area is what the triangles cover, and it
        // reaches half a cell beyond the outermost cell centres (4 rows span 3.5 + 0.5 cells).
        const double area = std::fabs(Area(points, d));
        EXPECT_GT(area, 0.0) << id;
        EXPECT_NEAR(area, TriangleArea(EstateTriangleSet(outline), d), 1e-3) << id;
        float minY = 1.0f, maxY = 0.0f;
        for (const EstatePoint_s& p : points)
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        EXPECT_FLOAT_EQ(-0.5f / d, minY) << id;
        EXPECT_FLOAT_EQ(3.5f / d, maxY) << id;
        // Straight runs keep only their ends: no three consecutive inner points are collinear.
        for (size_t i = 1; i + 1 < points.size(); ++i)
        {
            const float cross = (points[i].x - points[i - 1].x) * (points[i + 1].y - points[i].y) -
                                (points[i].y - points[i - 1].y) * (points[i + 1].x - points[i].x);
            EXPECT_GT(std::fabs(cross), 1e-9f) << id << " point " << i;
        }
        EXPECT_LE(points.size(), 10u) << id;
    }
}

TEST(EstateOutlineTest, AHoleIsASecondContourLeftEmpty)
{
    const Grid grid{{".....", ".111.", ".1.1.", ".111.", "....."}};
    const int d = grid.Dimension();
    const EstateVectorOutline outline(1, d, grid.Cells());
    ASSERT_EQ(2u, outline.GetShapes().size());
    const double outer = std::fabs(Area(outline.GetShapes()[0].m_Points, d));
    const double inner = std::fabs(Area(outline.GetShapes()[1].m_Points, d));
    const double big = std::max(outer, inner);
    const double small = std::min(outer, inner);
    EXPECT_GT(small, 0.0);
    EXPECT_NEAR(big - small, TriangleArea(EstateTriangleSet(outline), d), 1e-3);
}

TEST(EstateOutlineTest, RecordsRoundTripAndRefuseCountsBeyondTheData)
{
    const Grid grid{{".....", ".111.", ".1.1.", ".111.", "....."}};
    EstateVectorOutline outline(1, grid.Dimension(), grid.Cells());
    EstateTriangleSet triangles(outline);

    VArchive out;
    outline.Serialize(out);
    triangles.Serialize(out);
    VArchive in(out.GetBuffer());
    EstateVectorOutline outlineBack;
    EstateTriangleSet trianglesBack;
    outlineBack.Serialize(in);
    trianglesBack.Serialize(in);
    ASSERT_FALSE(in.IsFailed());
    ASSERT_EQ(outline.GetShapes().size(), outlineBack.GetShapes().size());
    EXPECT_EQ(outline.GetShapes()[1].m_Points, outlineBack.GetShapes()[1].m_Points);
    EXPECT_EQ(triangles.GetTriangles(), trianglesBack.GetTriangles());

    // Map info: one entry with a keep, one without; written, read, written again the same.
    VArchive info;
    info << int32_t(1) << int32_t(2);
    info << uint32_t(0) << true << VisVector_cl(0.25f, 0.5f, 0.0f) << uint32_t(3);
    triangles.Serialize(info);
    info << uint32_t(1) << false << uint32_t(0);
    EstateTriangleSet().Serialize(info);
    VArchive infoIn(info.GetBuffer());
    EstateMapInfo mapInfo;
    mapInfo.Serialize(infoIn);
    ASSERT_FALSE(infoIn.IsFailed());
    ASSERT_EQ(2u, mapInfo.GetEntries().size());
    EXPECT_EQ(nullptr, mapInfo.GetEntries()[0].m_pEstate) << "no game loaded";
    EXPECT_TRUE(mapInfo.GetEntries()[0].m_bHasKeep);
    EXPECT_EQ(VisVector_cl(0.25f, 0.5f, 0.0f), mapInfo.GetEntries()[0].m_vKeepPosition);
    EXPECT_EQ(3u, mapInfo.GetEntries()[0].m_iDefaultOwner);
    EXPECT_EQ(triangles.GetTriangles(), mapInfo.GetEntries()[0].m_Triangles.GetTriangles());
    EXPECT_FALSE(mapInfo.GetEntries()[1].m_bHasKeep);
    VArchive again;
    mapInfo.Serialize(again);
    EXPECT_EQ(info.GetBuffer(), again.GetBuffer());

    // Counts beyond the bytes left: the point count of a list, the entries of a map info.
    VisLogCapture log;
    VArchive huge;
    huge << int32_t(1) << int32_t(1) << int32_t(1000) << 1.0f << 2.0f;
    VArchive hugeIn(huge.GetBuffer());
    EstateTriangleSet refused;
    refused.Serialize(hugeIn);
    EXPECT_TRUE(hugeIn.IsFailed());
    EXPECT_TRUE(refused.GetTriangles().empty());
    VArchive many;
    many << int32_t(1) << int32_t(1000000) << uint32_t(0);
    VArchive manyIn(many.GetBuffer());
    EstateMapInfo none;
    none.Serialize(manyIn);
    EXPECT_TRUE(manyIn.IsFailed());
    EXPECT_TRUE(none.GetEntries().empty());
}
