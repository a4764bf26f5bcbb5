/*
 * Traces the border of one estate's cells into closed contours, and reads and writes lists of
 * points. The building constructors hand over to Build, which samples the cells into a padded flag
 * grid, emits directed segments square by square, has JoinSegments link them into shapes and lets
 * Simplify thin each shape. The linking relies on the directions in the case table: one segment's
 * end must be the start of the next. Serialize goes through SerializePointLists, shared with the
 * triangle set, and stores the points but not the estate pointer.
 */
#include "scenario/EstateVectorOutline.h"

#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "players/Estate.h"
#include "terrain/TerrainManager.h"

#include <cmath>
#include <limits>

namespace TorvaneBase
{
namespace
{
// Square-local segment ends: (u, v) pairs, first point then second.
struct LocalSegment_s
{
    float u0, v0, u1, v1;
};
struct Case_s
{
    int m_iCount;
    LocalSegment_s m_Segments[2];
};
// Indexed by the square's case number. Direction matters as much as position: case 8 runs from
// (0.5, 0) to (0, 0.5) and its complement 7 runs the same line backwards, so JoinSegments can
// follow end to start across squares. Swapping the ends of one entry would break the chains
// through it.
constexpr Case_s CASES[16] = {
    {0, {}},
    {1, {{0.0f, 0.5f, 0.5f, 1.0f}}},
    {1, {{0.5f, 1.0f, 1.0f, 0.5f}}},
    {1, {{0.0f, 0.5f, 1.0f, 0.5f}}},
    {1, {{1.0f, 0.5f, 0.5f, 0.0f}}},
    {2, {{0.0f, 0.5f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.5f, 1.0f}}},
    {1, {{0.5f, 1.0f, 0.5f, 0.0f}}},
    {1, {{0.0f, 0.5f, 0.5f, 0.0f}}},
    {1, {{0.5f, 0.0f, 0.0f, 0.5f}}},
    {1, {{0.5f, 0.0f, 0.5f, 1.0f}}},
    {2, {{0.5f, 0.0f, 1.0f, 0.5f}, {0.5f, 1.0f, 0.0f, 0.5f}}},
    {1, {{0.5f, 0.0f, 1.0f, 0.5f}}},
    {1, {{1.0f, 0.5f, 0.0f, 0.5f}}},
    {1, {{1.0f, 0.5f, 0.5f, 1.0f}}},
    {1, {{0.5f, 1.0f, 0.0f, 0.5f}}},
    {0, {}},
};

bool Near(const EstatePoint_s& a, const EstatePoint_s& b)
{
    return std::fabs(a.x - b.x) <= EstateVectorOutline::POINT_TOLERANCE &&
           std::fabs(a.y - b.y) <= EstateVectorOutline::POINT_TOLERANCE;
}

// The direction from a to b, normalised unless it is shorter than the float epsilon.
EstatePoint_s Direction(const EstatePoint_s& a, const EstatePoint_s& b)
{
    EstatePoint_s d{b.x - a.x, b.y - a.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length >= std::numeric_limits<float>::epsilon())
    {
        d.x /= length;
        d.y /= length;
    }
    return d;
}
} // namespace

EstateVectorOutline::EstateVectorOutline(Estate* pEstate) : m_pEstate(pEstate)
{
    const EstateLayer* layer = TerrainManager::sm_singleton.GetEstateLayer();
    if (!pEstate || !layer)
        return;
    Build(pEstate->GetID(), Location::DIMENSION,
          [layer](int x, int y)
          { return layer->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y))); });
}

EstateVectorOutline::EstateVectorOutline(int64_t iEstateID, int iDimension, const CellValueFunc& cellValue)
{
    Build(iEstateID, iDimension, cellValue);
}

void EstateVectorOutline::Build(int64_t iEstateID, int iDimension, const CellValueFunc& cellValue)
{
    const int d = iDimension;
    if (d <= 0)
        return;
    // The inside flags of every corner, with the outside ring, read once.
    const int w = d + 2;
    // One extra cell on each side, left at 0, lets the border squares look past the map without a
    // bounds test. For d = 2 the width is 4, and cell (0, 0) lands at index 1 * 4 + 1 = 5.
    std::vector<uint8_t> inside(static_cast<size_t>(w) * static_cast<size_t>(w), 0);
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x)
            inside[static_cast<size_t>(y + 1) * w + static_cast<size_t>(x + 1)] =
                cellValue(x, y) == iEstateID;
    auto at = [&](int x, int y)
    { return inside[static_cast<size_t>(y + 1) * w + static_cast<size_t>(x + 1)]; };

    const float scale = 1.0f / static_cast<float>(d);
    std::vector<Segment_s> segments;
    for (int y = -1; y < d; ++y)
        for (int x = -1; x < d; ++x)
        {
            // If only cell (0, 0) of a 2 x 2 grid is held, square (-1, -1) has it as corner c, so
            // the number is 2. Its segment runs from (-0.5, 0) to (0, -0.5), scaled by 0.5 to
            // (-0.25, 0) and (0, -0.25). Contours can therefore reach half a cell beyond the map.
            const int number = 8 * at(x, y) + 4 * at(x + 1, y) + 2 * at(x + 1, y + 1) + at(x, y + 1);
            const Case_s& c = CASES[number];
            for (int i = 0; i < c.m_iCount; ++i)
            {
                const LocalSegment_s& s = c.m_Segments[i];
                segments.push_back(
                    {{(static_cast<float>(x) + s.u0) * scale, (static_cast<float>(y) + s.v0) * scale},
                     {(static_cast<float>(x) + s.u1) * scale, (static_cast<float>(y) + s.v1) * scale}});
            }
        }
    JoinSegments(segments);
    for (EstateVectorShape_s& shape : m_Shapes)
        Simplify(shape);
}

void EstateVectorOutline::JoinSegments(std::vector<Segment_s>& segments)
{
    // Consumed segments are marked rather than erased, and every scan starts at the first one
    // still open: the same choice as rescanning the remaining list from its front. The chain's
    // own first segment stays open, so a closed contour ends by taking it (its end point last).
    std::vector<uint8_t> used(segments.size(), 0);
    size_t first = 0;
    while (true)
    {
        while (first < segments.size() && used[first])
            ++first;
        if (first >= segments.size())
            break;
        const size_t head = first;
        // The chain starts from the head's end, but that point is recorded only when the head
        // itself is taken. The single cell's four segments give (0.5, 0), (0, 0.5), (-0.5, 0) and
        // (0, -0.5) before scaling; the edge back to the first point is implied.
        EstatePoint_s current = segments[head].m_End;
        EstateVectorShape_s shape;
        for (size_t i = first; i < segments.size();)
        {
            if (!used[i] && Near(segments[i].m_Start, current))
            {
                current = segments[i].m_End;
                shape.m_Points.push_back(current);
                used[i] = 1;
                while (first < segments.size() && used[first])
                    ++first;
                i = first;
                continue;
            }
            ++i;
        }
        if (!shape.m_Points.empty())
            m_Shapes.push_back(std::move(shape));
        // A chain without points drops its head; so does an open one, whose head the next round
        // would take and find nothing after.
        used[head] = 1;
    }
}

void EstateVectorOutline::Simplify(EstateVectorShape_s& shape)
{
    std::vector<EstatePoint_s>& p = shape.m_Points;
    // After an erase i stays put, so the next point is measured against the same predecessor and a
    // long straight run shrinks to its two ends. With fewer than three points the loop does not
    // start.
    for (size_t i = 1; i + 1 < p.size();)
    {
        const EstatePoint_s in = Direction(p[i - 1], p[i]);
        const EstatePoint_s out = Direction(p[i], p[i + 1]);
        // These are directions, so the tolerance limits a change of heading and not a distance.
        if (Near(in, out))
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void SerializePointLists(VArchive& ar, std::vector<std::vector<EstatePoint_s>>& lists)
{
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        // A list is at least its count; a point two floats.
        const uint32_t count = ar.ReadCount(4);
        for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
        {
            const uint32_t points = ar.ReadCount(8);
            std::vector<EstatePoint_s> list(points);
            for (EstatePoint_s& point : list)
                ar >> point.x >> point.y;
            // A list cut short by a failed read is dropped; complete lists read before it stay.
            if (!ar.IsFailed())
                lists.push_back(std::move(list));
        }
    }
    else
    {
        ar << EstateVectorOutline::ARCHIVE_VERSION;
        ar.WriteCount(static_cast<uint32_t>(lists.size()));
        for (const std::vector<EstatePoint_s>& list : lists)
        {
            ar.WriteCount(static_cast<uint32_t>(list.size()));
            for (const EstatePoint_s& point : list)
                ar << point.x << point.y;
        }
    }
}

void EstateVectorOutline::Serialize(VArchive& ar)
{
    std::vector<std::vector<EstatePoint_s>> lists;
    if (ar.IsSaving())
        for (const EstateVectorShape_s& shape : m_Shapes)
            lists.push_back(shape.m_Points);
    SerializePointLists(ar, lists);
    if (ar.IsLoading())
        for (std::vector<EstatePoint_s>& list : lists)
            m_Shapes.push_back({std::move(list)});
}
} // namespace TorvaneBase
