#include "pathfinding/PartitionedTerrain.h"

namespace TorvaneBase
{
int PartitionedTerrain::VertexIndex(int iFace, int iCorner) const
{
    const int c = iFace / 2;
    const int b = c + c / m_iCellsY; // the vertex of the cell's grid point (i, j)
    const int ny = m_iCellsY;
    if (iFace % 2 == 0)
    {
        const int corners[3] = {b, b + ny + 2, b + ny + 1};
        return corners[iCorner];
    }
    const int corners[3] = {b, b + 1, b + ny + 2};
    return corners[iCorner];
}
} // namespace TorvaneBase
