#pragma once
// The engine's dynamic mesh, as far as the game reads it: one vertex buffer of fixed-size
// vertices with a stream of three float positions at a byte offset inside each vertex.

#include "vision/VRefCounter.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

class VDynamicMesh : public VRefCounter
{
public:
    VDynamicMesh() = default;

    // Takes a copy of the vertex bytes. Refused (false, with a warning, mesh unchanged) when
    // a vertex cannot hold its position at that offset or the bytes do not hold the count.
    bool SetVertices(const void* pData, int iVertexCount, int iStride, int iPositionOffset);
    // Convenience for tests and tools: tightly packed positions (stride 12, offset 0).
    void SetPositions(const std::vector<VisVector_cl>& positions);

    int GetNumOfVertices() const { return m_iVertexCount; }
    int GetStride() const { return m_iStride; }
    int GetPositionOffset() const { return m_iPositionOffset; }
    const uint8_t* GetVertexData() const { return m_VertexData.data(); }
    // The position of a vertex read through the position stream (0 <= iIndex < count).
    VisVector_cl GetVertexPosition(int iIndex) const;

private:
    std::vector<uint8_t> m_VertexData;
    int m_iVertexCount = 0;
    int m_iStride = 12;
    int m_iPositionOffset = 0;
};
