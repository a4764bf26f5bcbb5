#pragma once
// Internal to the navigation library: the size and the clamping of the uniform grid cells that
// both a layer's polygons and a graph's corners are filed in.

#include "navigation/NavGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Navigation
{
// Grid cells are sized so that each holds about one or two polygons, within limits that keep
// the cell tables small for sparse layers and the cells useful for dense ones.
constexpr int MAX_GRID_SIDE = 1024;
constexpr int32_t MIN_CELL_SIZE = 64;

inline int32_t ChooseCellSize(const Bounds_s& b, size_t iItems)
{
    const double w = double(b.m_iMaxX) - b.m_iMinX + 1.0;
    const double h = double(b.m_iMaxY) - b.m_iMinY + 1.0;
    double cell = std::sqrt(w * h / double(std::max<size_t>(iItems, 1)));
    cell = std::max(cell, double(MIN_CELL_SIZE));
    cell = std::max(cell, std::max(w, h) / MAX_GRID_SIDE + 1.0);
    return int32_t(std::min(cell, double(COORD_LIMIT) * 4.0));
}

inline int ClampCell(int64_t v, int n)
{
    return int(std::clamp<int64_t>(v, 0, n - 1));
}
} // namespace Navigation
