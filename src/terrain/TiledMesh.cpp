/*
 * Builds one triangle mesh out of separately placed pieces and draws it from the render hook. A
 * placement raises the vertex count, appends vertices, raises the triangle count, appends indices
 * and records both ranges in a chunk; the order matters, as each write relies on the count raised
 * before it. Data lies without gaps in byte stores that grow by doubling, and RemoveChunk closes
 * the gap it makes and renumbers what lies behind. The mesh owns its chunks, so pointers to them
 * end with removal, a completed load or destruction.
 */
#include "terrain/TiledMesh.h"

#include "framework/LibraryStartup.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TiledMesh, VisObject3D_cl, &g_TorvaneModule)

namespace
{
// Low byte first, so the bytes do not depend on the machine: 0x11223344 becomes 44 33 22 11. It
// leaves the caller's pointer in place, whereas StoreFloat moves it on by 4.
void StoreU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void StoreFloat(uint8_t*& p, float f)
{
    StoreU32(p, std::bit_cast<uint32_t>(f));
    p += 4;
}
void StoreU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t LoadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A texture's name as archived: one leading "/" or "\" dropped unless a "\" follows it.
std::string ArchivedTextureName(const VTextureObject* pTexture)
{
    // A slot without a texture gets an empty name, which keeps its place in the record and tells
    // loading to leave that slot alone.
    if (!pTexture)
        return std::string();
    std::string name = pTexture->GetFilename().AsChar();
    if (!name.empty() && (name[0] == '/' || name[0] == '\\') && !(name.size() > 1 && name[1] == '\\'))
        name.erase(0, 1);
    return name;
}
} // namespace

TiledMesh::TiledMesh()
{
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

TiledMesh::~TiledMesh()
{
    // Taken off the hook first, so no draw can reach a mesh that is being torn down.
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    for (TiledMeshChunk* chunk : m_Chunks)
        delete chunk;
}

VisMBVertexDescriptor_t TiledMesh::GetVertexDescriptor()
{
    // The offsets have to match the order in which WriteVertices writes: four floats of position,
    // four of normal, two texture coordinates and a 4-byte colour, 44 bytes in all.
    VisMBVertexDescriptor_t descriptor;
    descriptor.m_iStride = VERTEX_BYTES;
    descriptor.m_iPosOfs = 0;
    descriptor.m_iNormalOfs = 16;
    descriptor.m_iTexCoordOfs = 32;
    descriptor.m_iColorOfs = 40;
    return descriptor;
}

// Makes room for iBytes behind the iUsed bytes already there. The capacity must end up above the
// total, so an exact fit grows too: capacity 100 with 90 used and 20 more needs 110 and becomes
// 200. iCapacity has to be at least 1, because doubling 0 would never end.
void TiledMesh::Reserve(VSmartPtr<VisMeshBufferStore>& spStore, int32_t& iCapacity, int32_t iUsed,
                        int32_t iBytes)
{
    const int64_t total = static_cast<int64_t>(iUsed) + iBytes;
    if (spStore && total < iCapacity)
        return;
    int64_t capacity = iCapacity;
    while (total >= capacity)
        capacity *= 2;
    VSmartPtr<VisMeshBufferStore> store = new VisMeshBufferStore(static_cast<size_t>(capacity));
    // Only the bytes in use are carried over. The mesh buffer still refers to the old store, so
    // the caller has to hand it the new one after writing.
    if (spStore && iUsed > 0)
        std::memcpy(store->GetData(), spStore->GetData(), static_cast<size_t>(iUsed));
    spStore = store;
    iCapacity = static_cast<int32_t>(capacity);
}

void TiledMesh::EnsureMeshBuffer()
{
    if (!m_spMeshBuffer)
        m_spMeshBuffer = new VisMeshBuffer_cl(GetVertexDescriptor());
}

bool TiledMesh::HasRoomFor(int64_t iVertices) const
{
    // Summed in 64 bits, so a huge grid cannot wrap past the check. A limit is needed because
    // WriteGridIndices cuts each index to 16 bits, and a vertex number above 65535 would come out
    // wrong.
    if (m_iVertexCount + iVertices <= MAX_VERTICES)
        return true;
    Vision::Error.Warning(
        "TiledMesh: a placement of %lld vertices would pass the mesh's %d vertices; refused",
        static_cast<long long>(iVertices), MAX_VERTICES);
    return false;
}

// Expects m_iFirstVertex at the start of the new range, m_iVertexCount already raised past it and
// the mesh buffer made. Minimum and maximum must differ on both axes, since the texture
// coordinates divide by the difference. With minimum 10, maximum 30, scale 4 and offset 0.5, x =
// 15 gives 0.25 * 4 + 0.5 = 1.5.
void TiledMesh::WriteVertices(const std::vector<TiledMeshPoint>& points, float fMinX, float fMinY,
                              float fMaxX, float fMaxY, float fScaleU, float fScaleV, float fOffsetU,
                              float fOffsetV)
{
    const int32_t bytes = static_cast<int32_t>(points.size()) * VERTEX_BYTES;
    const int32_t used = m_iFirstVertex * VERTEX_BYTES;
    Reserve(m_spVertexStore, m_iVertexCapacity, used, bytes);
    uint8_t* p = m_spVertexStore->GetData() + used;
    for (const TiledMeshPoint& point : points)
    {
        StoreFloat(p, point.x);
        StoreFloat(p, point.y);
        StoreFloat(p, point.z);
        StoreFloat(p, point.w);
        // The normal is a fixed (0, 0, 1), on sloping terrain as well.
        StoreFloat(p, 0.0f);
        StoreFloat(p, 0.0f);
        StoreFloat(p, 1.0f);
        StoreFloat(p, 1.0f);
        StoreFloat(p, (point.x - fMinX) / (fMaxX - fMinX) * fScaleU + fOffsetU);
        StoreFloat(p, (point.y - fMinY) / (fMaxY - fMinY) * fScaleV + fOffsetV);
        StoreU32(p, 0xFFFFFFFFu);
        p += 4;
    }
    m_iVertexBytesUsed = VERTEX_BYTES * m_iVertexCount;
    m_spMeshBuffer->SetVertexBuffer(m_spVertexStore, m_iVertexCount);
}

// Writes two triangles for each cell of a vertex grid stored row by row. a and b are the same
// column in neighbouring rows: for iFirst 4 and a 2 x 2 grid they are 4 and 6, giving 4, 5, 7 and
// 4, 7, 6. The caller must have raised m_iTriangleCount already, as the new index count is taken
// from it.
void TiledMesh::WriteGridIndices(int32_t iFirst, int32_t iCols, int32_t iRows)
{
    const int32_t indices = 6 * (iRows - 1) * (iCols - 1);
    Reserve(m_spIndexStore, m_iIndexCapacity, m_iIndexBytesUsed, indices * INDEX_BYTES);
    uint8_t* p = m_spIndexStore->GetData() + m_iIndexBytesUsed;
    for (int32_t i = 0; i + 1 < iRows; ++i)
        for (int32_t j = 0; j + 1 < iCols; ++j)
        {
            const int32_t a = iFirst + i * iCols + j;
            const int32_t b = iFirst + (i + 1) * iCols + j;
            for (int32_t index : {a, a + 1, b + 1, a, b + 1, b})
            {
                StoreU16(p, static_cast<uint16_t>(index));
                p += INDEX_BYTES;
            }
        }
    m_iIndexCount = 3 * m_iTriangleCount;
    // Bytes used always follow the count, so the next placement writes right behind it.
    m_iIndexBytesUsed = INDEX_BYTES * m_iIndexCount;
    m_spMeshBuffer->SetIndexBuffer(m_spIndexStore, m_iIndexCount);
    m_spMeshBuffer->SetPrimitiveCount(m_iTriangleCount);
}

TiledMeshChunk* TiledMesh::Place(const TiledMeshPoint& p00, const TiledMeshPoint& p01,
                                 const TiledMeshPoint& p10, const TiledMeshPoint& p11)
{
    // Refused before any member changes, so a null result leaves the mesh as it was.
    if (!HasRoomFor(4))
        return nullptr;
    m_iFirstVertex = m_iVertexCount;
    m_iVertexCount += 4;
    EnsureMeshBuffer();
    // With extents 0 to 1, scale 1 and offset 0, the texture coordinates equal the point's own x
    // and y: a point at (3, 2) gets (3, 2).
    WriteVertices({p00, p01, p10, p11}, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    // Has to be read before WriteGridIndices, which moves m_iIndexCount past the new indices.
    const int32_t firstIndex = m_iIndexCount;
    m_iTriangleCount += 2;
    WriteGridIndices(m_iFirstVertex, 2, 2);
    auto* chunk = new TiledMeshChunk{this, 4, m_iFirstVertex, p00, p10, firstIndex, 6};
    m_Chunks.push_back(chunk);
    return chunk;
}

TiledMeshChunk* TiledMesh::PlaceOnTerrain(const VisVector_cl& vCentre, const VisVector_cl& vSize,
                                          float fScaleU, float fScaleV, float fOffsetU, float fOffsetV)
{
    const VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    if (!terrain)
        return nullptr;
    const VisVector_cl half = vSize * 0.5f;
    const VisVector_cl vMin = vCentre - half;
    const VisVector_cl vMax = vCentre + half;
    const VTerrainConfig& config = terrain->GetConfig();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    config.GetHeightSampleIndicesAtPos(vMin, x0, y0);
    config.GetHeightSampleIndicesAtPos(vMax, x1, y1);
    // The grid runs from sample x0 to x1 + 1, with both ends moved onto the edges of the area. If
    // the corners fall on samples 2 and 5, with spacing 1 and the terrain at 0, there are five
    // columns: vMin.x, 3, 4, 5, vMax.x.
    const int32_t cols = x1 + 2 - x0;
    const int32_t rows = y1 + 2 - y0;
    // Once the 64-bit product has passed HasRoomFor, the plain cols * rows further down fits in 32
    // bits.
    if (cols < 2 || rows < 2 || !HasRoomFor(static_cast<int64_t>(cols) * rows))
        return nullptr;

    std::vector<TiledMeshPoint> points;
    points.reserve(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    for (int32_t y = y0; y < y1 + 2; ++y)
        for (int32_t x = x0; x < x1 + 2; ++x)
        {
            float px = static_cast<float>(x) * config.m_vSampleSpacing[0] + config.m_vTerrainPos.x;
            float py = static_cast<float>(y) * config.m_vSampleSpacing[1] + config.m_vTerrainPos.y;
            // The edges are set before the height is looked up, so border vertices get the height
            // of the place where they stand.
            if (x == x0)
                px = vMin.x;
            if (y == y0)
                py = vMin.y;
            if (x == x1 + 1)
                px = vMax.x;
            if (y == y1 + 1)
                py = vMax.y;
            points.push_back(
                {px, py, terrain->GetHeightAtWorldPos(VisVector_cl(px, py, 0.0f)) + TERRAIN_OFFSET, 1.0f});
        }

    m_iFirstVertex = m_iVertexCount;
    m_iVertexCount += cols * rows;
    EnsureMeshBuffer();
    WriteVertices(points, vMin.x, vMin.y, vMax.x, vMax.y, fScaleU, fScaleV, fOffsetU, fOffsetV);
    const int32_t firstIndex = m_iIndexCount;
    m_iTriangleCount += 2 * (rows - 1) * (cols - 1);
    WriteGridIndices(m_iFirstVertex, cols, rows);
    auto* chunk = new TiledMeshChunk{this,
                                     cols * rows,
                                     m_iFirstVertex,
                                     {vMin.x, vMin.y, vMin.z, 1.0f},
                                     {vMax.x, vMax.y, vMax.z, 1.0f},
                                     firstIndex,
                                     6 * (rows - 1) * (cols - 1)};
    m_Chunks.push_back(chunk);
    return chunk;
}

// Relies on vertices and indices being appended in the same order: whatever lies behind the
// removed indices refers to vertices behind the removed ones. After three Place calls on an empty
// mesh, removing the second moves the third from vertex 8 to 4 and from index 12 to 6, and its
// first triangle 8, 9, 11 becomes 4, 5, 7.
void TiledMesh::RemoveChunk(TiledMeshChunk* pChunk)
{
    if (!m_spVertexStore || !pChunk)
        return;
    // The pointer is only compared here; its fields are read once it is known to be in the list.
    const auto it = std::find(m_Chunks.begin(), m_Chunks.end(), pChunk);
    // A chunk of another mesh (or one already removed) names ranges that are not ours.
    if (it == m_Chunks.end())
        return;
    const int32_t removedVertices = pChunk->m_iVertexCount;
    const int32_t removedIndices = pChunk->m_iIndexCount;
    const int32_t firstVertex = pChunk->m_iFirstVertex;
    const int32_t firstIndex = pChunk->m_iFirstIndex;

    uint8_t* vertices = m_spVertexStore->GetData();
    const int32_t vertexTail = m_iVertexCount - (firstVertex + removedVertices);
    std::memmove(vertices + static_cast<size_t>(firstVertex) * VERTEX_BYTES,
                 vertices + static_cast<size_t>(firstVertex + removedVertices) * VERTEX_BYTES,
                 static_cast<size_t>(vertexTail) * VERTEX_BYTES);
    m_iVertexCount -= removedVertices;
    m_iVertexBytesUsed = VERTEX_BYTES * m_iVertexCount;
    if (m_iVertexCount > 0 && m_spMeshBuffer)
        m_spMeshBuffer->SetVertexBuffer(m_spVertexStore, m_iVertexCount);

    if (m_spIndexStore)
    {
        uint8_t* indices = m_spIndexStore->GetData();
        // Needs the old m_iIndexCount, so the counts are lowered after the loop. Copying upwards
        // works because each target lies before its source.
        const int32_t indexTail = m_iIndexCount - (firstIndex + removedIndices);
        for (int32_t i = 0; i < indexTail; ++i)
        {
            const uint8_t* from =
                indices + static_cast<size_t>(firstIndex + removedIndices + i) * INDEX_BYTES;
            StoreU16(indices + static_cast<size_t>(firstIndex + i) * INDEX_BYTES,
                     static_cast<uint16_t>(LoadU16(from) - static_cast<uint16_t>(removedVertices)));
        }
    }
    m_iTriangleCount -= removedIndices / 3;
    m_iIndexCount = 3 * m_iTriangleCount;
    m_iIndexBytesUsed = INDEX_BYTES * m_iIndexCount;
    if (m_iTriangleCount > 0 && m_spMeshBuffer)
    {
        m_spMeshBuffer->SetIndexBuffer(m_spIndexStore, m_iIndexCount);
        m_spMeshBuffer->SetPrimitiveCount(m_iTriangleCount);
    }

    m_Chunks.erase(it);
    // The remaining chunks follow their data, or a later removal would cut out the wrong ranges.
    for (TiledMeshChunk* chunk : m_Chunks)
    {
        if (chunk->m_iFirstIndex > firstIndex)
            chunk->m_iFirstIndex -= removedIndices;
        if (chunk->m_iFirstVertex > firstVertex)
            chunk->m_iFirstVertex -= removedVertices;
    }
    delete pChunk;
}

// Gives the vertex's fields in stored order, or zeros when i is out of range. The range is the
// store's size, which can exceed the vertices in use. The last value is the colour's raw bits;
// 0xFFFFFFFF read as a float is not a number, so compare its bits and not its value.
void TiledMesh::GetVertex(int32_t i, float (&values)[11]) const
{
    for (float& value : values)
        value = 0.0f;
    if (!m_spVertexStore || i < 0 || static_cast<size_t>(i + 1) * VERTEX_BYTES > m_spVertexStore->GetSize())
        return;
    const uint8_t* p = m_spVertexStore->GetData() + static_cast<size_t>(i) * VERTEX_BYTES;
    for (int k = 0; k < 11; ++k)
        values[k] = std::bit_cast<float>(LoadU32(p + 4 * k));
}

uint16_t TiledMesh::GetIndex(int32_t i) const
{
    // Index 0 is also a valid result, so a 0 alone does not show that i was out of range.
    if (!m_spIndexStore || i < 0 || static_cast<size_t>(i + 1) * INDEX_BYTES > m_spIndexStore->GetSize())
        return 0;
    return LoadU16(m_spIndexStore->GetData() + static_cast<size_t>(i) * INDEX_BYTES);
}

// Version 1 has no flag and always holds a mesh buffer, version 2 adds the flag, and version 3
// adds the sampler names and state bytes. Loading goes into locals first, so a failed record
// leaves the members as they were. Chunks are not saved.
void TiledMesh::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar << static_cast<bool>(m_spMeshBuffer);
        if (m_spMeshBuffer)
            m_spMeshBuffer->Serialize(ar);
        VisEffectConfig_cl::Write(ar, m_spShaderPass);
        const int slots = m_spShaderPass ? m_spShaderPass->GetSamplerCount() : 0;
        ar << static_cast<uint32_t>(slots);
        for (int i = 0; i < slots; ++i)
            ar << ArchivedTextureName(m_spShaderPass->GetSamplerTexture(i));
        // Without a pass a default state is written, so the record has the same fields either way.
        const VCompiledShaderPass::RenderState_s state =
            m_spShaderPass ? m_spShaderPass->GetRenderState() : VCompiledShaderPass::RenderState_s();
        ar << state.m_iStateBytes[0] << state.m_iStateBytes[1] << state.m_iStateBytes[2]
           << state.m_bStateFlag;
        ar << m_iVertexCount << m_iIndexCount << m_iTriangleCount;
        return;
    }

    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version <= 0)
        return;
    bool hasMeshBuffer = true;
    if (version >= 2)
        ar >> hasMeshBuffer;
    VSmartPtr<VisMeshBuffer_cl> meshBuffer;
    if (hasMeshBuffer)
    {
        meshBuffer = new VisMeshBuffer_cl(GetVertexDescriptor());
        meshBuffer->Serialize(ar);
    }
    VSmartPtr<VCompiledTechnique> technique = VisEffectConfig_cl::Read(ar);
    VSmartPtr<VCompiledShaderPass> pass = technique ? technique->GetShader(0) : nullptr;
    if (version >= 3)
    {
        const uint32_t slots = ar.ReadCount(4);
        for (uint32_t i = 0; i < slots && !ar.IsFailed(); ++i)
        {
            const VString name = ar.ReadStringBinary();
            // Names beyond the read pass's slots are skipped; an empty one leaves the slot be.
            if (pass && !name.IsEmpty() && static_cast<int>(i) < pass->GetSamplerCount())
                pass->SetSamplerTexture(static_cast<int>(i),
                                        Vision::TextureManager.Load2DTexture(name.AsChar()));
        }
        uint8_t bytes[3] = {0, 0, 0};
        bool flag = true;
        // Read even when there is no pass, since the counts that follow would otherwise start at
        // the wrong byte.
        ar >> bytes[0] >> bytes[1] >> bytes[2] >> flag;
        if (pass && !ar.IsFailed())
        {
            VCompiledShaderPass::RenderState_s& state = pass->GetRenderState();
            std::copy(bytes, bytes + 3, state.m_iStateBytes);
            state.m_bStateFlag = flag;
            pass->SetModified();
            pass->ComputeStateHashes();
        }
    }
    int32_t vertices = 0, indices = 0, triangles = 0;
    ar >> vertices >> indices >> triangles;
    if (ar.IsFailed())
        return;
    m_spMeshBuffer = meshBuffer;
    m_spShaderPass = pass;
    // The old chunks name ranges in the replaced buffers. Loaded geometry gets no chunks, so
    // RemoveChunk cannot take it out again.
    for (TiledMeshChunk* chunk : m_Chunks)
        delete chunk;
    m_Chunks.clear();
    // The restored buffers become the stores, so a later placement appends behind them; counts
    // that the buffers cannot back are taken down to what they hold.
    m_spVertexStore = meshBuffer ? meshBuffer->GetVertexBuffer() : nullptr;
    m_spIndexStore = meshBuffer ? meshBuffer->GetIndexBuffer() : nullptr;
    const int32_t heldVertices =
        m_spVertexStore ? static_cast<int32_t>(m_spVertexStore->GetSize() / VERTEX_BYTES) : 0;
    const int32_t heldIndices =
        m_spIndexStore ? static_cast<int32_t>(m_spIndexStore->GetSize() / INDEX_BYTES) : 0;
    m_iVertexCount = std::clamp(vertices, 0, heldVertices);
    // Ten claimed triangles over a buffer of 12 indices come down to 4. The index count then
    // follows from the triangles; the saved one is read only to get past it.
    m_iTriangleCount = std::clamp(triangles, 0, heldIndices / 3);
    m_iIndexCount = 3 * m_iTriangleCount;
    (void)indices;
    m_iVertexBytesUsed = VERTEX_BYTES * m_iVertexCount;
    m_iIndexBytesUsed = INDEX_BYTES * m_iIndexCount;
    // For a non-empty store the capacity ends as its own byte size: this may raise it to
    // INITIAL_CAPACITY, and the check below takes it back down.
    m_iVertexCapacity = std::max<int32_t>(
        INITIAL_CAPACITY, m_spVertexStore ? static_cast<int32_t>(m_spVertexStore->GetSize()) : 0);
    m_iIndexCapacity = std::max<int32_t>(
        INITIAL_CAPACITY, m_spIndexStore ? static_cast<int32_t>(m_spIndexStore->GetSize()) : 0);
    // A store smaller than its capacity would be written past: the next write grows it first.
    if (m_spVertexStore && m_spVertexStore->GetSize() < static_cast<size_t>(m_iVertexCapacity))
        m_iVertexCapacity = static_cast<int32_t>(m_spVertexStore->GetSize());
    if (m_spIndexStore && m_spIndexStore->GetSize() < static_cast<size_t>(m_iIndexCapacity))
        m_iIndexCapacity = static_cast<int32_t>(m_spIndexStore->GetSize());
    if (m_iVertexCapacity < 1)
        m_iVertexCapacity = INITIAL_CAPACITY;
    if (m_iIndexCapacity < 1)
        m_iIndexCapacity = INITIAL_CAPACITY;
}

void TiledMesh::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Vision::Callbacks.OnRenderHook)
        return;
    const auto* hook = dynamic_cast<VisRenderHookDataObject_cl*>(pData);
    if (!hook || hook->m_iEntryConst != RENDER_HOOK || !m_spMeshBuffer || !m_spShaderPass || !m_bVisible)
        return;
    VisRenderLoopHelper_cl& helper = Vision::RenderLoopHelper;
    helper.BeginMeshRendering();
    // The object's own position is not passed on; vertices from PlaceOnTerrain already hold world
    // positions.
    helper.SetMeshTransformationMatrix(VisMatrix4x4_cl());
    helper.ResetMeshStreams();
    for (int i = 0; i < m_spShaderPass->GetSamplerCount(); ++i)
        helper.BindMeshTexture(i, m_spShaderPass->GetSamplerTexture(i));
    helper.AddMeshStreams(m_spMeshBuffer);
    helper.RenderMeshes(m_spShaderPass, VisMeshBuffer_cl::MB_PRIMTYPE_INDEXED_TRILIST, 0, m_iTriangleCount,
                        m_iVertexCount);
    helper.EndMeshRendering();
}
} // namespace TorvaneBase
