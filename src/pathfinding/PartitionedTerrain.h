#pragma once
// The fallback walkable ground when a map brings no mesh file: a flat square grid over the
// terrain's extent, two triangles per cell. Grid point (i, j) is vertex i * (ny + 1) + j and
// cell (i, j) is c = i * ny + j, faces 2c and 2c + 1.

#include "navigation/iFaceVertexMesh.h"

#include <cstdint>

namespace TorvaneBase
{
class PartitionedTerrain : public Navigation::iFaceVertexMesh
{
public:
    // World units per cell edge: large cells keep the fallback mesh small.
    static constexpr int32_t CELL_SIZE = 2000;

    PartitionedTerrain(int32_t iOriginX, int32_t iOriginY, int32_t iCellsX, int32_t iCellsY)
        : m_iOriginX(iOriginX), m_iOriginY(iOriginY), m_iCellsX(iCellsX), m_iCellsY(iCellsY)
    {
    }

    int Faces() const override { return 2 * m_iCellsX * m_iCellsY; }
    int Vertices() const override { return (m_iCellsX + 1) * (m_iCellsY + 1); }
    int VertexIndex(int iFace, int iCorner) const override;
    int VertexX(int iVertex) const override { return (iVertex / (m_iCellsY + 1)) * m_iCellSize + m_iOriginX; }
    int VertexY(int iVertex) const override { return (iVertex % (m_iCellsY + 1)) * m_iCellSize + m_iOriginY; }
    float VertexZ(int iVertex) const override
    {
        (void)iVertex;
        return 0.0f;
    }
    int FaceAttribute(int iFace, int iAttribute) const override
    {
        (void)iFace;
        return iAttribute == 1 ? 0 : -1;
    }

private:
    int32_t m_iOriginX;
    int32_t m_iOriginY;
    int32_t m_iCellSize = CELL_SIZE;
    int32_t m_iCellsX;
    int32_t m_iCellsY;
};
} // namespace TorvaneBase
