#pragma once
// A surface built up chunk by chunk and drawn in one call: each placement appends a quad
// (Place) or a grid that follows the terrain's height samples inside a box (PlaceOnTerrain) to
// one growing vertex store and one growing 16-bit index store. Water pieces own one each;
// decals keep one per texture.
//
// One vertex is 44 bytes: position (3 floats) at 0; a fourth float at 12 (the point's w, not a
// stream); normal (0, 0, 1) at 16; the float 1.0 at 28 (not a stream); u, v at 32; colour
// 0xFFFFFFFF at 40. Chunks lie back to back in both stores in placement order, and every index
// of a chunk points into its own vertex range. Indices are 16-bit, so a mesh holds at most
// 65536 vertices: a placement that would pass that is refused with a warning (null).
//
// The stores start at 1024 bytes and double whenever a write would reach their capacity, so
// repeated placements cost amortised constant time per vertex. The mesh owns its chunk records:
// RemoveChunk frees the one it removes, destruction frees the rest.
//
// Archive record (version 3): int32 version; bool has mesh buffer (from 2; version 1 means
// true); the mesh buffer's own record when present; the effect of the shader pass (library,
// effect, parameters); from 3: uint32 texture slot count, one texture name per slot (a leading
// "/" or "\" not followed by "\" dropped), three render-state bytes and the render-state flag;
// then int32 vertex count, index count and triangle count. The chunk list is not archived: a
// restored mesh adopts the restored buffers as its stores, so later placements append to them.

#include "vision/VCompiledShaderPass.h"
#include "vision/VisCallback.h"
#include "vision/VisMeshBuffer.h"
#include "vision/VisObject3D.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class TiledMesh;

// A point with a fourth component, as the placements take them.
struct TiledMeshPoint
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

struct TiledMeshChunk
{
    TiledMesh* m_pMesh = nullptr;
    int32_t m_iVertexCount = 0;
    int32_t m_iFirstVertex = 0;
    TiledMeshPoint m_vLower;
    TiledMeshPoint m_vUpper;
    int32_t m_iFirstIndex = 0;
    int32_t m_iIndexCount = 0;
};

class TiledMesh : public VisObject3D_cl, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(TiledMesh)

public:
    static constexpr int32_t ARCHIVE_VERSION = 3;
    static constexpr int32_t VERTEX_BYTES = 44;
    static constexpr int32_t INDEX_BYTES = 2;
    static constexpr int32_t INITIAL_CAPACITY = 1024;
    static constexpr int32_t MAX_VERTICES = 65536;
    // Terrain chunks float this far above the terrain so they do not fight with it for depth.
    static constexpr float TERRAIN_OFFSET = 15.0f;
    // The render-hook stage the mesh draws at.
    static constexpr int RENDER_HOOK = 0x8000;

    TiledMesh();
    ~TiledMesh() override;

    // A grid following the terrain inside centre +/- size / 2; null without a terrain.
    TiledMeshChunk* PlaceOnTerrain(const VisVector_cl& vCentre, const VisVector_cl& vSize,
                                   float fScaleU = 1.0f, float fScaleV = 1.0f, float fOffsetU = 0.0f,
                                   float fOffsetV = 0.0f);
    // One quad of four points given row by row (p00, p01, p10, p11).
    TiledMeshChunk* Place(const TiledMeshPoint& p00, const TiledMeshPoint& p01, const TiledMeshPoint& p10,
                          const TiledMeshPoint& p11);
    // Takes a chunk's vertices and indices out of the stores and frees the chunk.
    void RemoveChunk(TiledMeshChunk* pChunk);

    void SetShaderPass(VCompiledShaderPass* pPass) { m_spShaderPass = pPass; }
    VCompiledShaderPass* GetShaderPass() const { return m_spShaderPass; }
    VisMeshBuffer_cl* GetMeshBuffer() const { return m_spMeshBuffer; }
    int32_t GetVertexCount() const { return m_iVertexCount; }
    int32_t GetTriangleCount() const { return m_iTriangleCount; }
    int32_t GetIndexCount() const { return m_iIndexCount; }
    int32_t GetVertexBytesUsed() const { return m_iVertexBytesUsed; }
    int32_t GetIndexBytesUsed() const { return m_iIndexBytesUsed; }
    int32_t GetVertexCapacity() const { return m_iVertexCapacity; }
    int32_t GetIndexCapacity() const { return m_iIndexCapacity; }
    const std::vector<TiledMeshChunk*>& GetChunks() const { return m_Chunks; }
    bool IsVisible() const { return m_bVisible; }
    void SetVisible(bool bVisible) { m_bVisible = bVisible; }
    uint64_t GetUniqueID() const { return m_iUniqueID; }
    void SetUniqueID(uint64_t iID) { m_iUniqueID = iID; }

    // Vertex i's 11 floats (colour as its bit pattern), and index i; zeros past the store.
    void GetVertex(int32_t i, float (&values)[11]) const;
    uint16_t GetIndex(int32_t i) const;

    static VisMBVertexDescriptor_t GetVertexDescriptor();

    void Serialize(VArchive& ar) override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    // Makes room for iBytes more in a store (see the header comment); false only on overflow.
    static void Reserve(VSmartPtr<VisMeshBufferStore>& spStore, int32_t& iCapacity, int32_t iUsed,
                        int32_t iBytes);
    void EnsureMeshBuffer();
    // Writes the points as vertices after the existing ones.
    void WriteVertices(const std::vector<TiledMeshPoint>& points, float fMinX, float fMinY, float fMaxX,
                       float fMaxY, float fScaleU, float fScaleV, float fOffsetU, float fOffsetV);
    // Appends the triangles of a cols x rows grid whose first vertex is iFirst.
    void WriteGridIndices(int32_t iFirst, int32_t iCols, int32_t iRows);
    // False, with a warning, when iVertices more would pass the 16-bit index range.
    bool HasRoomFor(int64_t iVertices) const;

    VSmartPtr<VisMeshBuffer_cl> m_spMeshBuffer;
    VSmartPtr<VisMeshBufferStore> m_spVertexStore;
    VSmartPtr<VisMeshBufferStore> m_spIndexStore;
    VSmartPtr<VCompiledShaderPass> m_spShaderPass;
    int32_t m_iVertexCount = 0;
    int32_t m_iTriangleCount = 0;
    int32_t m_iFirstVertex = 0;
    int32_t m_iIndexCount = 0;
    int32_t m_iVertexBytesUsed = 0;
    int32_t m_iIndexBytesUsed = 0;
    int32_t m_iVertexCapacity = INITIAL_CAPACITY;
    int32_t m_iIndexCapacity = INITIAL_CAPACITY;
    bool m_bVisible = true;
    std::vector<TiledMeshChunk*> m_Chunks;
    uint64_t m_iUniqueID = 0;
};
} // namespace TorvaneBase
