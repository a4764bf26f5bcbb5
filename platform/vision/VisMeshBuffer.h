#pragma once
// Engine mesh buffers: a vertex store and a 16-bit index store that keep their bytes on the
// CPU (nothing reaches a device), and the mesh buffer that says how many of them to draw and
// how a vertex is laid out. The headless renderer only keeps what it is given, so tests can
// read the geometry back byte by byte.

#include "vision/IVRender2DInterface.h"
#include "vision/VArchive.h"
#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"
#include "vision/VisVector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Where each stream of a vertex lies, in bytes from the vertex's start; -1 for a stream the
// layout does not have.
struct VisMBVertexDescriptor_t
{
    int16_t m_iStride = 0;
    int16_t m_iPosOfs = -1;
    int16_t m_iNormalOfs = -1;
    int16_t m_iTexCoordOfs = -1;
    int16_t m_iColorOfs = -1;
    bool operator==(const VisMBVertexDescriptor_t& o) const = default;
};

// The engine's simplest vertex: a position, a colour and one texture coordinate pair.
struct VisMBSimpleVertex_t
{
    float pos[3];
    VColorRef color;
    float texcoord0[2];

    static VisMBVertexDescriptor_t GetDescriptor()
    {
        VisMBVertexDescriptor_t descriptor;
        descriptor.m_iStride = static_cast<int16_t>(sizeof(VisMBSimpleVertex_t));
        descriptor.m_iPosOfs = static_cast<int16_t>(offsetof(VisMBSimpleVertex_t, pos));
        descriptor.m_iColorOfs = static_cast<int16_t>(offsetof(VisMBSimpleVertex_t, color));
        descriptor.m_iTexCoordOfs = static_cast<int16_t>(offsetof(VisMBSimpleVertex_t, texcoord0));
        return descriptor;
    }
};

// A block of device memory with a CPU copy: the vertex store and the index store alike.
class VisMeshBufferStore : public VRefCounter
{
public:
    explicit VisMeshBufferStore(size_t iBytes) : m_Data(iBytes, 0) {}
    size_t GetSize() const { return m_Data.size(); }
    uint8_t* GetData() { return m_Data.data(); }
    const uint8_t* GetData() const { return m_Data.data(); }

private:
    std::vector<uint8_t> m_Data;
};

class VisMeshBuffer_cl : public VRefCounter
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    static constexpr int32_t MB_PRIMTYPE_TRISTRIP = 1;
    static constexpr int32_t MB_PRIMTYPE_INDEXED_TRILIST = 2;
    // What an archive may ask for: a mesh buffer read from another player's map is bounded.
    static constexpr int32_t MAX_STRIDE = 256;

    explicit VisMeshBuffer_cl(const VisMBVertexDescriptor_t& descriptor) : m_Descriptor(descriptor) {}

    const VisMBVertexDescriptor_t& GetVertexDescriptor() const { return m_Descriptor; }
    void SetVertexBuffer(VisMeshBufferStore* pStore, int32_t iVertexCount)
    {
        m_spVertices = pStore;
        m_iVertexCount = iVertexCount;
    }
    void SetIndexBuffer(VisMeshBufferStore* pStore, int32_t iIndexCount)
    {
        m_spIndices = pStore;
        m_iIndexCount = iIndexCount;
    }
    void SetPrimitiveCount(int32_t iCount) { m_iPrimitiveCount = iCount; }
    void SetPrimitiveType(int32_t iType) { m_iPrimitiveType = iType; }

    VisMeshBufferStore* GetVertexBuffer() const { return m_spVertices; }
    VisMeshBufferStore* GetIndexBuffer() const { return m_spIndices; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    int32_t GetIndexCount() const { return m_iIndexCount; }
    int32_t GetPrimitiveCount() const { return m_iPrimitiveCount; }
    int32_t GetPrimitiveType() const { return m_iPrimitiveType; }
    // Index i of the index store as a 16-bit value (0 past the store).
    uint16_t GetIndex(int32_t i) const;

    // The vertex store's bytes to write (null without a store) until UnLockVertices.
    uint8_t* LockVertices()
    {
        ++m_iLocks;
        m_bLocked = true;
        return m_spVertices ? m_spVertices->GetData() : nullptr;
    }
    void UnLockVertices() { m_bLocked = false; }
    bool IsLocked() const { return m_bLocked; }
    // How many times the vertices were locked (rewritten).
    int GetLockCount() const { return m_iLocks; }
    // Vertex i read as a simple vertex (the layout must be VisMBSimpleVertex_t's).
    VisMBSimpleVertex_t GetSimpleVertex(int32_t i) const;

    // The texture drawn on the buffer and its render state (transparency mode and flags).
    void SetBaseTexture(VTextureObject* pTexture) { m_spTexture = pTexture; }
    VTextureObject* GetBaseTexture() const { return m_spTexture; }
    void SetDefaultRenderState(const VSimpleRenderState_t& state) { m_RenderState = state; }
    const VSimpleRenderState_t& GetDefaultRenderState() const { return m_RenderState; }

    // Archive form: int32 version (1), int16 stride and the four stream offsets, int32 primitive
    // type, int32 primitive count, int32 vertex count, the vertices' bytes (count x stride),
    // int32 index count, the indices (uint16 each). Reading bounds every count by the bytes
    // left and refuses a stride out of range (the archive fails, the buffer stays empty).
    void Serialize(VArchive& ar);

private:
    VisMBVertexDescriptor_t m_Descriptor;
    VSmartPtr<VisMeshBufferStore> m_spVertices;
    VSmartPtr<VisMeshBufferStore> m_spIndices;
    int32_t m_iVertexCount = 0;
    int32_t m_iIndexCount = 0;
    int32_t m_iPrimitiveCount = 0;
    int32_t m_iPrimitiveType = MB_PRIMTYPE_INDEXED_TRILIST;
    VSmartPtr<VTextureObject> m_spTexture;
    VSimpleRenderState_t m_RenderState;
    bool m_bLocked = false;
    int m_iLocks = 0;
};

// The scene object that draws a mesh buffer: its render order and visibility. Headless, it
// only keeps them; the count of live objects lets tests see objects go.
class VisMeshBufferObject_cl : public VRefCounter
{
public:
    explicit VisMeshBufferObject_cl(VisMeshBuffer_cl* pMesh) : m_spMesh(pMesh) { ++s_iLive; }
    ~VisMeshBufferObject_cl() override { --s_iLive; }
    VisMeshBuffer_cl* GetMeshBuffer() const { return m_spMesh; }
    void SetOrder(int iOrder, int iSubOrder)
    {
        m_iOrder = iOrder;
        m_iSubOrder = iSubOrder;
    }
    int GetOrder() const { return m_iOrder; }
    void SetVisibleBitmask(uint32_t iMask) { m_iVisibleMask = iMask; }
    uint32_t GetVisibleBitmask() const { return m_iVisibleMask; }
    static int GetLiveCount() { return s_iLive; }

private:
    VSmartPtr<VisMeshBuffer_cl> m_spMesh;
    int m_iOrder = 0;
    int m_iSubOrder = 0;
    uint32_t m_iVisibleMask = 0xFFFFFFFFu;
    static inline int s_iLive = 0;
};
