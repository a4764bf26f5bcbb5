#pragma once
// The outline of one estate as closed contours, for the map-selection screen: marching squares
// over the estate layer. Coordinates are map units, 0.0 at the grid's first corner and 1.0 at
// DIMENSION cells; a grid corner (x, y) sits at (x / D, y / D).
//
// Every square (x, y), from -1 to D on both axes so that a ring of outside squares closes
// contours at the map edge, is given a case number 8a + 4b + 2c + d from its corners a = (x, y),
// b = (x + 1, y), c = (x + 1, y + 1), d = (x, y + 1) (1 when the corner's cell holds the
// estate's ID). Each case gives at most two segments between edge midpoints, all keeping the
// inside on the same side; the saddles (5, 10) join the inside corners through the centre.
// Segments are chained end to start, then straight runs are reduced to their ends (never the
// contour's first and last point).
//
// Record (also the triangle set's): int32 version (1, read and not used); int32 list count;
// per list: int32 point count, then the points as two floats each. Reading appends; counts are
// bounded by the bytes that remain.

#include "vision/VArchive.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TorvaneBase
{
class Estate;

struct EstatePoint_s
{
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const EstatePoint_s&) const = default;
};

struct EstateVectorShape_s
{
    std::vector<EstatePoint_s> m_Points;
};

// Reads and writes lists of point lists in the record form above.
void SerializePointLists(VArchive& ar, std::vector<std::vector<EstatePoint_s>>& lists);

class EstateVectorOutline
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // Points closer than this in x and in y are the same point.
    static constexpr float POINT_TOLERANCE = 0.00001f;
    // The estate ID held by a cell; cells off the map are never asked.
    using CellValueFunc = std::function<int64_t(int x, int y)>;

    EstateVectorOutline() = default;
    // Reads the estate layer of the loaded map; no shapes without one.
    explicit EstateVectorOutline(Estate* pEstate);
    // The outline of the cells holding iEstateID on a D x D grid.
    EstateVectorOutline(int64_t iEstateID, int iDimension, const CellValueFunc& cellValue);

    const std::vector<EstateVectorShape_s>& GetShapes() const { return m_Shapes; }
    Estate* GetEstate() const { return m_pEstate; }

    void Serialize(VArchive& ar);

private:
    struct Segment_s
    {
        EstatePoint_s m_Start;
        EstatePoint_s m_End;
    };
    void Build(int64_t iEstateID, int iDimension, const CellValueFunc& cellValue);
    void JoinSegments(std::vector<Segment_s>& segments);
    static void Simplify(EstateVectorShape_s& shape);

    Estate* m_pEstate = nullptr;
    std::vector<EstateVectorShape_s> m_Shapes;
};
} // namespace TorvaneBase
