#pragma once
// One cell of the map grid, by column x and row y. Cell (0, 0) sits at the world origin and
// cells run along world x and y. The grid's size is process-wide: SIZE (cell edge in world
// units) and DIMENSION (cells per map side) have load-time defaults (100, 256) and are fixed
// once per world load by SetSize. x and y packed as one 32-bit value (x low, y high) is the
// archive form and what equality compares.

#include "vision/VArchive.h"
#include "vision/VTypedObject.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace TorvaneBase
{
class Location : public VTypedObject
{
    V_DECLARE_DYNCREATE(Location)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;

    static float SIZE;
    static int16_t DIMENSION;
    static uint32_t AREA;
    static const Location INVALID;

    // The 7 by 7 block around a cell: the 3 by 3 block (index 4 is the cell itself), then the
    // rings at distance 2 and 3, each from its top-left corner along +x, then -y, -x and +y.
    static constexpr int NEIGHBOUR_COUNT = 49;
    static const int8_t NEIGHBOUR_DX[NEIGHBOUR_COUNT];
    static const int8_t NEIGHBOUR_DY[NEIGHBOUR_COUNT];

    Location() = default;
    Location(int16_t ix, int16_t iy, float fDivisor = 1.0f) : x(ix), y(iy), m_fDivisor(fDivisor) {}
    explicit Location(const VisVector_cl& vPosition, float fDivisor = 1.0f);
    Location(const Location& other) : VTypedObject(), x(other.x), y(other.y), m_fDivisor(other.m_fDivisor) {}
    Location& operator=(const Location& other)
    {
        x = other.x;
        y = other.y;
        m_fDivisor = other.m_fDivisor;
        return *this;
    }

    // The cell holding a world position: truncate, divide by the cell edge, truncate again,
    // so cell 0 spans from just above -SIZE to just below +SIZE.
    void SetFromPosition(const VisVector_cl& vPosition);
    static int16_t WorldToCell(float fCoordinate, float fCellEdge);

    // The cell's minimum corner, z 0.
    VisVector_cl GetPosition() const;
    // The cell's centre, z 0. The half edge is SIZE / 2 whatever the divisor.
    VisVector_cl GetMidPosition() const;
    // The cell's centre with the ground height the height layer holds for it as z; z 0 while
    // no height layer exists.
    VisVector_cl GetMidBasePosition() const;

    // Octile distance in cells: hi - lo + lo * 1.414.
    float GetTileDistanceTo(const Location& other) const;
    // Integer approximation of the straight-line distance in cells.
    float GetApproxDistanceTo(const Location& other) const;
    // The neighbour at a table index, 0 to 48 (the caller guarantees the range).
    Location GetNeighbour(int iIndex) const
    {
        return Location(static_cast<int16_t>(x + NEIGHBOUR_DX[iIndex]), static_cast<int16_t>(y + NEIGHBOUR_DY[iIndex]));
    }

    // On the map: 0 <= x, y < DIMENSION; negative coordinates count as off the map.
    bool IsValidMapLocation() const
    {
        return static_cast<uint16_t>(x) < static_cast<uint16_t>(DIMENSION) &&
               static_cast<uint16_t>(y) < static_cast<uint16_t>(DIMENSION);
    }
    void Clamp();

    uint32_t GetPacked() const { return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16); }
    void SetPacked(uint32_t iPacked)
    {
        x = static_cast<int16_t>(iPacked & 0xFFFFu);
        y = static_cast<int16_t>(iPacked >> 16);
    }
    bool operator==(const Location& other) const { return GetPacked() == other.GetPacked(); }
    bool operator!=(const Location& other) const { return !(*this == other); }

    float GetDivisor() const { return m_fDivisor; }

    // Fixes the grid for a terrain: refuses (false, nothing changed) unless the extent is a
    // whole multiple of the cell size. An extent that gives no cells or more cells per side
    // than a 16-bit coordinate holds is refused too, rather than sizing every layer wrongly.
    static bool SetSize(float fCellSize, float fExtent);
    // The load-time defaults again: a world's unload leaves the next world the grid a fresh
    // process gives it.
    static void ResetSize();

    void Serialize(VArchive& ar) override;
    // The archive form shared with LocationOffset: version 1, then x (or dx) in the low and
    // y (or dy) in the high half of one 32-bit value. Reading gives false, and leaves iPacked
    // alone, for another version or a failed read.
    static bool SerializePacked(VArchive& ar, uint32_t& iPacked);

    int16_t x = 0;
    int16_t y = 0;

private:
    float m_fDivisor = 1.0f;
};

VArchive& operator>>(VArchive& ar, Location*& pLocation);
} // namespace TorvaneBase
