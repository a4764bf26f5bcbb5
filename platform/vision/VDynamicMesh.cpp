#include "vision/VDynamicMesh.h"

#include "vision/VisError.h"

#include <cstring>

bool VDynamicMesh::SetVertices(const void* pData, int iVertexCount, int iStride, int iPositionOffset)
{
    const bool shapeOk = iVertexCount >= 0 && iPositionOffset >= 0 && iStride >= 12 &&
                         iPositionOffset <= iStride - 12 && (iVertexCount == 0 || pData != nullptr);
    if (!shapeOk)
    {
        Vision::Error.Warning(
            "VDynamicMesh::SetVertices : invalid vertex layout (count %d, stride %d, offset %d)",
            iVertexCount, iStride, iPositionOffset);
        return false;
    }
    const size_t bytes = static_cast<size_t>(iVertexCount) * static_cast<size_t>(iStride);
    m_VertexData.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + bytes);
    m_iVertexCount = iVertexCount;
    m_iStride = iStride;
    m_iPositionOffset = iPositionOffset;
    return true;
}

void VDynamicMesh::SetPositions(const std::vector<VisVector_cl>& positions)
{
    std::vector<float> packed;
    packed.reserve(positions.size() * 3);
    for (const VisVector_cl& p : positions)
    {
        packed.push_back(p.x);
        packed.push_back(p.y);
        packed.push_back(p.z);
    }
    SetVertices(packed.data(), static_cast<int>(positions.size()), 12, 0);
}

VisVector_cl VDynamicMesh::GetVertexPosition(int iIndex) const
{
    // Positions are in the machine's own float layout: the buffer is in memory, not a file.
    float xyz[3];
    std::memcpy(xyz, m_VertexData.data() + static_cast<size_t>(iIndex) * m_iStride + m_iPositionOffset,
                sizeof(xyz));
    return VisVector_cl(xyz[0], xyz[1], xyz[2]);
}
