/*
 * Checks how a mesh made of placed chunks lays out its vertices and indices, grows and closes up
 * its buffers, goes through an archive and is drawn. Chunks are quads from four given points or
 * patches that follow the engine's terrain inside a box; both share the same stores, so the tests
 * follow each chunk's first vertex and index as others come and go. The patches need only an
 * installed engine terrain, so the terrain manager is not loaded here.
 */
#include "TerrainWorld.h"

#include "framework/LibraryStartup.h"
#include "terrain/TiledMesh.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace TorvaneBase;

namespace
{
// Heights rise 10 per sample along x and 1 per sample along y (samples 200 units apart).
float Ramp(int x, int y)
{
    return static_cast<float>(x * 10 + y);
}

// gtest builds the fixture, and with it the mesh, before SetUp and destroys it after TearDown. The
// mesh therefore outlives the terrain, shaders and textures it was used with.
class TiledMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        VTerrainManager::GlobalManager().SetTerrain(TerrainTest::MakeTerrain(6400.0f, Ramp));
    }
    void TearDown() override
    {
        VTerrainManager::GlobalManager().RemoveAllTerrains();
        Vision::Shaders.Reset();
        Vision::TextureManager.Reset();
        // Draws are collected globally, and leftovers would break the checks that expect an empty
        // list.
        Vision::RenderLoopHelper.Clear();
    }
    static float Height(float x, float y)
    {
        // Needs a terrain at index 0, so it cannot be used once RemoveAllTerrains has run.
        return VTerrainManager::GlobalManager().GetResourceByIndex(0)->GetHeightAtWorldPos(
            VisVector_cl(x, y, 0.0f));
    }
    VSmartPtr<TiledMesh> m_spMesh = new TiledMesh();
};

TEST_F(TiledMeshTest, AQuadsVerticesAreLaidOutByteByByte)
{
    TiledMeshChunk* chunk = m_spMesh->Place({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    ASSERT_NE(nullptr, chunk);
    const uint8_t* bytes = m_spMesh->GetMeshBuffer()->GetVertexBuffer()->GetData();
    auto floatAt = [&](size_t at)
    {
        // Puts the value together from its lowest byte up, which pins the buffer to little-endian
        // order whatever the host uses.
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        return std::bit_cast<float>(bits);
    };
    // The second vertex: position, w, normal (0, 0, 1), 1.0, u and v (x and y), white.
    const size_t v = 44;
    // A vertex takes 44 bytes: 16 for the position with w, 12 for the normal, 4 for the single
    // 1.0, 8 for u and v, 4 for the colour. The second one therefore starts at byte 44.
    EXPECT_EQ(5.0f, floatAt(v + 0));
    EXPECT_EQ(6.0f, floatAt(v + 4));
    EXPECT_EQ(7.0f, floatAt(v + 8));
    EXPECT_EQ(8.0f, floatAt(v + 12));
    EXPECT_EQ(0.0f, floatAt(v + 16));
    EXPECT_EQ(0.0f, floatAt(v + 20));
    EXPECT_EQ(1.0f, floatAt(v + 24));
    EXPECT_EQ(1.0f, floatAt(v + 28));
    // A quad takes its raw x and y as texture coordinates, whereas a terrain chunk runs from 0 to
    // 1 across its box.
    EXPECT_EQ(5.0f, floatAt(v + 32));
    EXPECT_EQ(6.0f, floatAt(v + 36));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0xFF, bytes[v + 40 + i]);
    const VisMBVertexDescriptor_t layout = m_spMesh->GetMeshBuffer()->GetVertexDescriptor();
    EXPECT_EQ(44, layout.m_iStride);
    EXPECT_EQ(0, layout.m_iPosOfs);
    EXPECT_EQ(16, layout.m_iNormalOfs);
    EXPECT_EQ(32, layout.m_iTexCoordOfs);
    EXPECT_EQ(40, layout.m_iColorOfs);
    // Two triangles (p00, p01, p11) and (p00, p11, p10); the chunk spans first and third point.
    const uint16_t expected[6] = {0, 1, 3, 0, 3, 2};
    // Vertices keep the order of the arguments, so the diagonal shared by both triangles runs from
    // the first point to the fourth.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], m_spMesh->GetIndex(i));
    EXPECT_EQ(2, m_spMesh->GetMeshBuffer()->GetPrimitiveCount());
    EXPECT_EQ(9.0f, chunk->m_vUpper.x);
    EXPECT_EQ(12.0f, chunk->m_vUpper.w);
    EXPECT_EQ(1.0f, chunk->m_vLower.x);
    // 4 vertices of 44 bytes and 6 indices of 2 bytes.
    EXPECT_EQ(176, m_spMesh->GetVertexBytesUsed());
    EXPECT_EQ(12, m_spMesh->GetIndexBytesUsed());
}

// Samples lie every 200 units. The columns of a box: its two edges plus each sample line inside.
TEST_F(TiledMeshTest, ATerrainChunkFollowsTheSamplesInsideAndTheBoxOnItsBorder)
{
    struct Case
    {
        float m_fMinX, m_fMaxX;
        std::vector<float> m_Columns;
    } cases[] = {
        {1010.0f, 1190.0f, {1010.0f, 1190.0f}},                            // inside one sample cell
        {1010.0f, 1210.0f, {1010.0f, 1200.0f, 1210.0f}},                   // over one line
        {1010.0f, 1690.0f, {1010.0f, 1200.0f, 1400.0f, 1600.0f, 1690.0f}}, // over three lines
    };
    for (const Case& c : cases)
    {
        // A new mesh for each case makes the chunk start at vertex 0, which the row * cols + col
        // indexing below depends on.
        VSmartPtr<TiledMesh> mesh = new TiledMesh();
        // In y the box covers 2050 to 2150, between the sample lines at 2000 and 2200, so there
        // are always two rows and only the columns vary.
        const VisVector_cl centre((c.m_fMinX + c.m_fMaxX) / 2, 2100.0f, 0.0f);
        const VisVector_cl size(c.m_fMaxX - c.m_fMinX, 100.0f, 0.0f);
        TiledMeshChunk* chunk = mesh->PlaceOnTerrain(centre, size);
        ASSERT_NE(nullptr, chunk);
        const int32_t cols = static_cast<int32_t>(c.m_Columns.size());
        ASSERT_EQ(cols * 2, chunk->m_iVertexCount) << c.m_fMinX;
        // One strip of cols - 1 cells with two triangles each: five columns give 24 indices.
        EXPECT_EQ(6 * (cols - 1), chunk->m_iIndexCount);
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t col = 0; col < cols; ++col)
            {
                float v[11];
                mesh->GetVertex(row * cols + col, v);
                const float y = row == 0 ? 2050.0f : 2150.0f;
                EXPECT_EQ(c.m_Columns[static_cast<size_t>(col)], v[0]);
                EXPECT_EQ(y, v[1]);
                // The patch floats 15 units above the ground, also on the box's border, where the
                // height is interpolated between samples.
                EXPECT_EQ(Height(v[0], y) + 15.0f, v[2]);
                EXPECT_EQ(1.0f, v[3]);
                // In the second box the column at 1200 gets 190 / 200 = 0.95, so uneven columns do
                // not distort the texture.
                EXPECT_FLOAT_EQ((v[0] - c.m_fMinX) / (c.m_fMaxX - c.m_fMinX), v[8]);
            }
        EXPECT_EQ(1.0f, chunk->m_vUpper.w);
        EXPECT_EQ(c.m_fMaxX, chunk->m_vUpper.x);
    }
}

TEST_F(TiledMeshTest, NothingIsPlacedOnTerrainWithoutATerrain)
{
    VTerrainManager::GlobalManager().RemoveAllTerrains();
    EXPECT_EQ(nullptr, m_spMesh->PlaceOnTerrain(VisVector_cl(100, 100, 0), VisVector_cl(50, 50, 0)));
    EXPECT_EQ(0, m_spMesh->GetVertexCount());
}

TEST_F(TiledMeshTest, RemovingTheMiddleChunkRebasesTheThird)
{
    // The first chunk has 4 vertices and 6 indices. The middle one spans 1750 to 2250, 5 columns
    // by 5 rows, so 25 vertices and 96 indices. The third thus starts at vertex 29 and index 102.
    TiledMeshChunk* first = m_spMesh->PlaceOnTerrain(VisVector_cl(1100, 1100, 0), VisVector_cl(100, 100, 0));
    TiledMeshChunk* middle = m_spMesh->PlaceOnTerrain(VisVector_cl(2000, 2000, 0), VisVector_cl(500, 500, 0));
    TiledMeshChunk* third = m_spMesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    ASSERT_TRUE(first && middle && third);
    // Noted before the removal, because the middle chunk is not to be used after it and the third
    // chunk's start changes.
    const int32_t removedVertices = middle->m_iVertexCount;
    const int32_t removedIndices = middle->m_iIndexCount;
    const int32_t thirdVertex = third->m_iFirstVertex;
    const int32_t thirdIndex = third->m_iFirstIndex;
    m_spMesh->RemoveChunk(middle);
    // 29 - 25 = 4, and for the indices 102 - 96 = 6. The caller's pointer to the third chunk stays
    // valid, and its fields are updated in place.
    EXPECT_EQ(thirdVertex - removedVertices, third->m_iFirstVertex);
    EXPECT_EQ(thirdIndex - removedIndices, third->m_iFirstIndex);
    EXPECT_EQ(4, first->m_iVertexCount + 0); // the first stays where it was
    EXPECT_EQ(0, first->m_iFirstVertex);
    EXPECT_EQ(8, m_spMesh->GetVertexCount());
    EXPECT_EQ(4, m_spMesh->GetTriangleCount());
    EXPECT_EQ(12, m_spMesh->GetIndexCount());
    EXPECT_EQ(2, static_cast<int>(m_spMesh->GetChunks().size()));
    // The third's triangles still name its own vertices, which moved down with it.
    const uint16_t expected[6] = {4, 5, 7, 4, 7, 6};
    // Moving the indices down is not enough: their values must drop by 25 too, or the triangles
    // would point past the 8 vertices left.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], m_spMesh->GetIndex(third->m_iFirstIndex + i));
    float v[11];
    m_spMesh->GetVertex(third->m_iFirstVertex + 3, v);
    EXPECT_EQ(1.0f, v[0]);
    EXPECT_EQ(1.0f, v[1]);
    // Bytes used follow the count, so the next quad lands right behind the third.
    EXPECT_EQ(24, m_spMesh->GetIndexBytesUsed());
    TiledMeshChunk* fourth = m_spMesh->Place({5, 5, 0, 1}, {6, 5, 0, 1}, {5, 6, 0, 1}, {6, 6, 0, 1});
    EXPECT_EQ(12, fourth->m_iFirstIndex);
    // 8 vertices are in use, so the fourth quad's first index names vertex 8.
    EXPECT_EQ(8, m_spMesh->GetIndex(12));
    EXPECT_EQ(18, m_spMesh->GetMeshBuffer()->GetIndexCount());
}

TEST_F(TiledMeshTest, RemovingTheLastChunkEmptiesTheCounts)
{
    TiledMeshChunk* chunk = m_spMesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    m_spMesh->RemoveChunk(chunk);
    EXPECT_EQ(0, m_spMesh->GetVertexCount());
    EXPECT_EQ(0, m_spMesh->GetTriangleCount());
    EXPECT_EQ(0, m_spMesh->GetIndexCount());
    EXPECT_TRUE(m_spMesh->GetChunks().empty());
    // A chunk the mesh does not hold changes nothing.
    VSmartPtr<TiledMesh> other = new TiledMesh();
    TiledMeshChunk* foreign = other->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    m_spMesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    // The foreign chunk covers the same vertices and indices as the mesh's own, so the removal has
    // to go by which chunk it is and not by its range.
    m_spMesh->RemoveChunk(foreign);
    EXPECT_EQ(4, m_spMesh->GetVertexCount());
}

TEST_F(TiledMeshTest, StoresGrowPastTwiceTheirCapacityAtOnce)
{
    // 800 x 100 units: 6 columns by 2 rows is too small; take a box over 30 x 30 samples.
    TiledMeshChunk* chunk =
        m_spMesh->PlaceOnTerrain(VisVector_cl(3100, 3100, 0), VisVector_cl(5990, 5990, 0));
    ASSERT_NE(nullptr, chunk);
    // The box runs from 105 to 6095 and crosses 30 sample lines: 32 columns by 32 rows, 1024
    // vertices, 45056 bytes.
    const int32_t bytes = chunk->m_iVertexCount * 44;
    // Makes sure that a single doubling of 1024 bytes would be too little, so the growth has to go
    // further within one placement.
    ASSERT_GT(bytes, 2 * 1024);
    EXPECT_GT(m_spMesh->GetVertexCapacity(), bytes);
    EXPECT_LE(m_spMesh->GetVertexCapacity(), 2 * bytes);
    // Only a power of two, or zero, shares no bit with the number below it. Above 45056 and at
    // most 90112, that leaves 65536.
    EXPECT_EQ(0, m_spMesh->GetVertexCapacity() & (m_spMesh->GetVertexCapacity() - 1)); // 1024 doubled
    EXPECT_GT(m_spMesh->GetIndexCapacity(), chunk->m_iIndexCount * 2);
    float v[11];
    m_spMesh->GetVertex(chunk->m_iVertexCount - 1, v);
    EXPECT_EQ(3100.0f + 2995.0f, v[0]);
}

TEST_F(TiledMeshTest, APlacementPastTheSixteenBitIndexRangeIsRefused)
{
    // One chunk over the whole terrain: 129 x 129 samples plus borders, 131 x 131 vertices.
    VSmartPtr<TiledMesh> mesh = new TiledMesh();
    int placed = 0;
    VisLogCapture log;
    // The box from 500 to 5500 crosses 25 sample lines, so a chunk has 27 by 27 = 729 vertices. 89
    // chunks make 64881; a 90th would make 65610, and its null ends the loop.
    while (mesh->PlaceOnTerrain(VisVector_cl(3000, 3000, 0), VisVector_cl(5000, 5000, 0)))
        ++placed;
    const auto warnings = log.GetTexts(VLogLevel_e::Warning);
    EXPECT_EQ(65536 / (27 * 27), placed);
    EXPECT_LE(mesh->GetVertexCount(), 65536);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("refused"));
    // Exactly up to the limit is accepted: quads fill what is left to 65536.
    while (mesh->GetVertexCount() + 4 <= 65536)
        ASSERT_NE(nullptr, mesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}));
    EXPECT_EQ(nullptr, mesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}));
}

TEST_F(TiledMeshTest, TheArchiveRestoresBufferPassTexturesStateAndCounts)
{
    // The effect has to be defined before a technique is made from it; it names the two samplers
    // filled below.
    Vision::Shaders.DefineEffect("Decal", {"VCompiledShaderPass", {"BaseTexture", "Second"}, true});
    VSmartPtr<VCompiledTechnique> technique = Vision::Shaders.CreateTechnique(
        Vision::Shaders.LoadShaderLibrary("shaders/Lib.ShaderLib"), "Decal", "a=1;");
    VCompiledShaderPass* pass = technique->GetShader(0);
    pass->SetSamplerTexture(0, Vision::TextureManager.Load2DTexture("/textures/mud.dds"));
    // The paths differ in kind: after reading, the first has lost its leading slash, while the
    // double backslash of this one is kept.
    pass->SetSamplerTexture(1, Vision::TextureManager.Load2DTexture("\\\\server\\grass.dds"));
    pass->GetRenderState().m_iStateBytes[0] = 255;
    pass->GetRenderState().m_iStateBytes[1] = 5;
    pass->GetRenderState().m_iStateBytes[2] = 6;
    pass->GetRenderState().m_bStateFlag = false;
    m_spMesh->SetShaderPass(pass);
    m_spMesh->PlaceOnTerrain(VisVector_cl(1100, 1100, 0), VisVector_cl(300, 300, 0));

    VArchive out;
    out.WriteObject(m_spMesh);
    VArchive in(out.GetBuffer());
    VSmartPtr<TiledMesh> read = in.ReadObject<TiledMesh>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(m_spMesh->GetVertexCount(), read->GetVertexCount());
    EXPECT_EQ(m_spMesh->GetIndexCount(), read->GetIndexCount());
    EXPECT_EQ(m_spMesh->GetTriangleCount(), read->GetTriangleCount());
    ASSERT_NE(nullptr, read->GetMeshBuffer());
    // Compares just the bytes in use, 44 a vertex, and not the spare capacity behind them.
    EXPECT_EQ(0,
              std::memcmp(m_spMesh->GetMeshBuffer()->GetVertexBuffer()->GetData(),
                          read->GetMeshBuffer()->GetVertexBuffer()->GetData(), 44u * read->GetVertexCount()));
    ASSERT_NE(nullptr, read->GetShaderPass());
    EXPECT_EQ("Decal", std::string(read->GetShaderPass()->GetTechnique().AsChar()));
    EXPECT_EQ("textures/mud.dds",
              std::string(read->GetShaderPass()->GetSamplerTexture(0)->GetFilename().AsChar()));
    EXPECT_EQ("\\\\server\\grass.dds",
              std::string(read->GetShaderPass()->GetSamplerTexture(1)->GetFilename().AsChar()));
    EXPECT_EQ(5, read->GetShaderPass()->GetRenderState().m_iStateBytes[1]);
    EXPECT_FALSE(read->GetShaderPass()->GetRenderState().m_bStateFlag);
    // Geometry and counts come back but the chunks do not, so restored parts can no longer be
    // removed one by one.
    EXPECT_TRUE(read->GetChunks().empty());
    // A restored mesh appends behind what it restored.
    const int32_t before = read->GetVertexCount();
    TiledMeshChunk* more = read->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    EXPECT_EQ(before, more->m_iFirstVertex);
    // The last six indices belong to the new quad, and the first of them must name its own first
    // vertex.
    EXPECT_EQ(before, read->GetIndex(read->GetIndexCount() - 6));
}

TEST_F(TiledMeshTest, OlderRecordsReadAsTheirVersionSays)
{
    // Version 1: a mesh buffer always, no textures or render state.
    VisMeshBuffer_cl buffer(TiledMesh::GetVertexDescriptor());
    VArchive v1;
    // The record holds the version, the buffer, three strings and three counts. Version 2 puts a
    // flag before the buffer, and version 3 adds textures and render state ahead of the counts.
    v1 << int32_t(1);
    buffer.Serialize(v1);
    v1 << ""
       << ""
       << "";
    v1 << int32_t(0) << int32_t(0) << int32_t(0);
    VArchive in1(v1.GetBuffer());
    VSmartPtr<TiledMesh> mesh1 = new TiledMesh();
    mesh1->Serialize(in1);
    EXPECT_FALSE(in1.IsFailed());
    // No failure and nothing left over means that the reader took exactly the fields of this
    // version.
    EXPECT_EQ(0u, in1.GetBytesLeft());
    EXPECT_NE(nullptr, mesh1->GetMeshBuffer());
    EXPECT_EQ(nullptr, mesh1->GetShaderPass());

    // Version 0 changes nothing.
    m_spMesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    VArchive v0;
    v0 << int32_t(0) << int32_t(12345);
    VArchive in0(v0.GetBuffer());
    m_spMesh->Serialize(in0);
    EXPECT_EQ(4u, in0.GetBytesLeft()); // nothing after the version is read
    EXPECT_EQ(4, m_spMesh->GetVertexCount());
    EXPECT_EQ(1u, m_spMesh->GetChunks().size());

    // Version 3 naming textures for an effect that makes no pass: the names are read and skipped.
    VArchive v3;
    v3 << int32_t(3) << false << ""
       << ""
       << "";
    // The number of names, the names, three state bytes and a flag. They must be consumed even
    // without a pass to take them, or the counts behind them would be read from the wrong place.
    v3 << uint32_t(2) << "a.dds"
       << "b.dds" << uint8_t(1) << uint8_t(2) << uint8_t(3) << true;
    v3 << int32_t(0) << int32_t(0) << int32_t(0);
    VArchive in3(v3.GetBuffer());
    VSmartPtr<TiledMesh> mesh3 = new TiledMesh();
    mesh3->Serialize(in3);
    EXPECT_FALSE(in3.IsFailed());
    EXPECT_EQ(0u, in3.GetBytesLeft());
    EXPECT_EQ(nullptr, mesh3->GetShaderPass());

    // Version 2 without a mesh buffer releases it.
    VArchive v2;
    v2 << int32_t(2) << false << ""
       << ""
       << "" << int32_t(0) << int32_t(0) << int32_t(0);
    VArchive in2(v2.GetBuffer());
    // The fixture's mesh still has the buffer of the quad placed above, so the null below comes
    // from reading this record.
    m_spMesh->Serialize(in2);
    EXPECT_FALSE(in2.IsFailed());
    EXPECT_EQ(nullptr, m_spMesh->GetMeshBuffer());
}

// The conditions are met one after another, and a draw appears only once buffer, pass, stage and
// visibility come together.
TEST_F(TiledMeshTest, ItDrawsOnlyAtItsHookWithBufferPassAndVisibility)
{
    auto hook = [](int iEntry)
    {
        // The mesh is reached through the global render callback, as no test code calls its
        // drawing directly.
        VisRenderHookDataObject_cl data(&Vision::Callbacks.OnRenderHook, iEntry);
        Vision::Callbacks.OnRenderHook.TriggerCallbacks(&data);
    };
    hook(0x8000);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetDraws().empty()); // no buffer
    m_spMesh->Place({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1});
    hook(0x8000);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetDraws().empty()); // no pass
    m_spMesh->SetShaderPass(VCompiledShaderPass::CreateFromLibrary("lib", "fx"));
    hook(32);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetDraws().empty()); // another stage
    m_spMesh->SetVisible(false);
    hook(0x8000);
    EXPECT_TRUE(Vision::RenderLoopHelper.GetDraws().empty());
    m_spMesh->SetVisible(true);
    hook(0x8000);
    // One draw after five hook calls, so the earlier ones left nothing queued.
    ASSERT_EQ(1u, Vision::RenderLoopHelper.GetDraws().size());
    const auto& draw = Vision::RenderLoopHelper.GetDraws()[0];
    EXPECT_EQ(2, draw.m_iPrimitiveCount);
    EXPECT_EQ(4, draw.m_iVertexCount);
    EXPECT_EQ(m_spMesh->GetMeshBuffer(), draw.m_pMesh);
    EXPECT_EQ(VisMatrix4x4_cl(), draw.m_Transform);
}
} // namespace
