/*
 * Reads mesh geometry out of byte stores and moves a whole buffer to and from an archive. Saving
 * writes the layout, the counts, the vertex bytes and then the indices, which it fetches through
 * GetIndex. Loading reads the same order into locals and fresh stores and installs them at the
 * end, so a refused record leaves the buffer as it was.
 */
#include "vision/VisMeshBuffer.h"

#include <cstring>

uint16_t VisMeshBuffer_cl::GetIndex(int32_t i) const
{
    // The limit is the store's size, not m_iIndexCount: a 6-byte store answers for i = 0 to 2, and
    // i = 3 needs 8 bytes and yields 0.
    if (!m_spIndices || i < 0 || static_cast<size_t>(i) * 2 + 2 > m_spIndices->GetSize())
        return 0;
    const uint8_t* p = m_spIndices->GetData() + static_cast<size_t>(i) * 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void VisMeshBuffer_cl::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        const int32_t stride = m_Descriptor.m_iStride;
        // Without a store the written count is 0 too, so the count always matches the bytes that
        // follow it.
        const int32_t vertexBytes = m_spVertices ? m_iVertexCount * stride : 0;
        const int32_t indexCount = m_spIndices ? m_iIndexCount : 0;
        ar << ARCHIVE_VERSION << m_Descriptor.m_iStride << m_Descriptor.m_iPosOfs << m_Descriptor.m_iNormalOfs
           << m_Descriptor.m_iTexCoordOfs << m_Descriptor.m_iColorOfs << m_iPrimitiveType << m_iPrimitiveCount
           << (vertexBytes > 0 ? m_iVertexCount : 0);
        // The stores hold floats and 16-bit values already in little-endian order.
        if (vertexBytes > 0)
            ar.Write(m_spVertices->GetData(), static_cast<size_t>(vertexBytes));
        ar << indexCount;
        for (int32_t i = 0; i < indexCount; ++i)
            ar << GetIndex(i);
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    VisMBVertexDescriptor_t descriptor;
    int32_t type = 0, primitives = 0, vertices = 0;
    ar >> descriptor.m_iStride >> descriptor.m_iPosOfs >> descriptor.m_iNormalOfs >>
        descriptor.m_iTexCoordOfs >> descriptor.m_iColorOfs >> type >> primitives >> vertices;
    if (ar.IsFailed())
        return;
    // The stride is tested first, so the division never sees zero, and dividing avoids a product
    // that could overflow. With 100 bytes left and a stride of 24, 4 vertices pass and 5 are
    // refused.
    if (descriptor.m_iStride < 1 || descriptor.m_iStride > MAX_STRIDE || vertices < 0 ||
        static_cast<size_t>(vertices) > ar.GetBytesLeft() / static_cast<size_t>(descriptor.m_iStride))
    {
        ar.Fail("VisMeshBuffer_cl: vertex layout or count out of range");
        return;
    }
    VSmartPtr<VisMeshBufferStore> vertexStore =
        new VisMeshBufferStore(static_cast<size_t>(vertices) * descriptor.m_iStride);
    if (vertices > 0)
        ar.Read(vertexStore->GetData(), vertexStore->GetSize());
    int32_t indices = 0;
    ar >> indices;
    if (ar.IsFailed() || indices < 0 || static_cast<size_t>(indices) > ar.GetBytesLeft() / 2)
    {
        ar.Fail("VisMeshBuffer_cl: index count out of range");
        return;
    }
    VSmartPtr<VisMeshBufferStore> indexStore = new VisMeshBufferStore(static_cast<size_t>(indices) * 2);
    if (indices > 0)
        ar.Read(indexStore->GetData(), indexStore->GetSize());
    if (ar.IsFailed())
        return;
    // Nothing above has touched a member yet.
    m_Descriptor = descriptor;
    m_iPrimitiveType = type;
    m_iPrimitiveCount = primitives;
    SetVertexBuffer(vertexStore, vertices);
    SetIndexBuffer(indexStore, indices);
}

VisMBSimpleVertex_t VisMeshBuffer_cl::GetSimpleVertex(int32_t i) const
{
    VisMBSimpleVertex_t vertex{};
    const size_t iStride = sizeof(VisMBSimpleVertex_t);
    // Steps by the size of the simple vertex, not the descriptor's stride; outside the store the
    // vertex is all zeros.
    if (!m_spVertices || i < 0 || (static_cast<size_t>(i) + 1) * iStride > m_spVertices->GetSize())
        return vertex;
    std::memcpy(&vertex, m_spVertices->GetData() + static_cast<size_t>(i) * iStride, iStride);
    return vertex;
}
