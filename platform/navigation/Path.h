#pragma once
// A path found on a mesh: its positions and, per leg (between position i and i + 1), the id of
// the off-mesh connection it takes, -1 for a plain leg.

#include "navigation/NavGeometry.h"

#include <cstdint>
#include <vector>

namespace Navigation
{
class Path
{
public:
    Path(std::vector<Position_s> positions, std::vector<int32_t> legIds);

    int Size() const { return int(m_Positions.size()); }
    const Position_s& GetPosition(int i) const { return m_Positions[size_t(i)]; }
    const std::vector<Position_s>& GetPositions() const { return m_Positions; }
    // Connection id of leg i (0 <= i < Size() - 1); -1 for a plain leg.
    int32_t GetLegConnectionId(int i) const { return m_LegIds[size_t(i)]; }
    const std::vector<int32_t>& GetLegConnectionIds() const { return m_LegIds; }
    bool UsesConnections() const;
    // The sum of the legs' straight lengths (connection legs count their straight length too).
    double GetLength() const;

private:
    std::vector<Position_s> m_Positions;
    std::vector<int32_t> m_LegIds;
};
} // namespace Navigation
