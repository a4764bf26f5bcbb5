#pragma once
// An agent or obstacle shape: a strictly convex polygon of integer corners around its centre
// (the origin), running clockwise. Made by Root::NewShape, which refuses anything else.

#include "navigation/NavGeometry.h"

#include <cstdint>
#include <vector>

namespace Navigation
{
class Shape
{
public:
    Shape(uint32_t iId, std::vector<Point_s> corners) : m_iId(iId), m_Corners(std::move(corners)) {}

    // Unique for the root that made it; prepared data is filed under it.
    uint32_t GetId() const { return m_iId; }
    int GetCornerCount() const { return int(m_Corners.size()); }
    const Point_s& GetCorner(int i) const { return m_Corners[size_t(i)]; }
    const std::vector<Point_s>& GetCorners() const { return m_Corners; }

    // Checks a corner list (x0, y0, x1, y1, ...) as NewShape would.
    static bool CornersAreValid(int iCount, const int32_t* pCoords);

private:
    uint32_t m_iId;
    std::vector<Point_s> m_Corners;
};
} // namespace Navigation
