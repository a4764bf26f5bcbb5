/*
 * Loads a decoration model's mesh and draws its instances, one at a time or in packed batches. The
 * factory accepts a file by its extension, builds the model and calls Reload, which loads the mesh
 * and lets UpdateParameter work out the bounds and the terrain-colour sampler that RenderBatch
 * relies on. An instancing pass has to be set before a Reload for its instance mesh buffer to be
 * made. Instance data goes through one buffer held by the decoration manager, which each batch
 * overwrites.
 */
#include "terrain/TerrainVegetation.h"

#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisRenderLoopHelper.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace TorvaneBase
{
TerrainDecorationEntityModelFactory TerrainDecorationEntityModelFactory::ms_instance;

TerrainVegetation::TerrainVegetation(const char* szFile, const ModelProperties_t& properties)
    : IVTerrainDecorationModel(szFile, properties)
{
}

TerrainVegetation::~TerrainVegetation() = default;

// Only neighbouring instances are joined; nothing is sorted. 600 instances of one sector give
// batches of 256, 256 and 88; sectors 3, 3, 5, 3 with the split on give counts 2, 1 and 1. Without
// the split, m_iSector is just the first instance's sector.
std::vector<TerrainVegetation::Batch_s>
TerrainVegetation::PlanBatches(const VTerrainDecorationInstance* const* ppInstances, int iCount,
                               bool bSplitOnSector)
{
    std::vector<Batch_s> batches;
    for (int i = 0; i < iCount; ++i)
    {
        const int32_t sector = ppInstances[i]->m_iSector;
        if (batches.empty() || batches.back().m_iCount == MAX_BATCH ||
            (bSplitOnSector && batches.back().m_iSector != sector))
            batches.push_back(Batch_s{i, 0, sector});
        ++batches.back().m_iCount;
    }
    return batches;
}

VSmartPtr<VDynamicMesh> TerrainVegetation::LoadMesh() const
{
    std::string file = m_sFilename.AsChar();
    // "/Models/tree.model" becomes "Models/tree.model", while a name beginning with two
    // backslashes is kept whole.
    if (!file.empty() && (file[0] == '/' || file[0] == '\\') && file.compare(0, 2, "\\\\") != 0)
        file.erase(0, 1);
    return VDynamicMesh::LoadDynamicMesh(file.c_str(), true, false);
}

// Returns 1 even when the mesh did not load; m_bValid tells the two cases apart. A pass given
// after this call needs another Reload to get its instance mesh buffer.
int TerrainVegetation::Reload()
{
    m_spMesh = LoadMesh();
    m_bValid = m_spMesh != nullptr;
    const GameFramework& framework = GameFramework::Instance();
    if (framework.IsReducedMode())
    {
        VisCallback_cl& changed = VTerrainDecorationModelManager::GlobalManager().m_OnModelChanged;
        VTerrainDecorationModelDataObject data(&changed, this);
        changed.TriggerCallbacks(&data);
    }
    // The headless mesh has no effect of its own, so no instancing technique is found here; one
    // given with SetInstancingPass gets its instance mesh buffer below.
    if (m_bValid && m_spInstancingPass)
    {
        m_spInstanceMeshBuffer = new VisMeshBuffer_cl(VisMBVertexDescriptor_t());
        m_spInstanceMeshBuffer->SetPrimitiveType(VisMeshBuffer_cl::MB_PRIMTYPE_INDEXED_TRILIST);
        // Position stream, plus bit 28 for the second (instance) stream the draws add.
        m_iStreamMask = 0x1u | (1u << 28);
    }
    UpdateParameter();
    return 1;
}

// Drops the instancing pass too, so a later Reload makes no instance mesh buffer until
// SetInstancingPass has been called again.
int TerrainVegetation::Unload()
{
    m_spMesh = nullptr;
    m_spInstanceMeshBuffer = nullptr;
    m_spInstancingPass = nullptr;
    m_spBoundTerrainColour = nullptr;
    m_bValid = false;
    return 1;
}

void TerrainVegetation::GetDebugText(VString& sText) const
{
    char text[64];
    std::snprintf(text, sizeof(text), "ID:%i%s", m_iModelID, m_bIgnored ? " (ignored)" : "");
    sText = text;
}

void TerrainVegetation::UpdateParameter()
{
    m_spMesh = LoadMesh();
    // Both are reset first, so a pass that is gone or lacks the sampler leaves the model untinted.
    // With no mesh, m_LocalBBox keeps its former value.
    m_bUsesTerrainColour = false;
    m_iTerrainColourSampler = -1;
    if (m_spMesh)
        m_LocalBBox = VisBoundingBox_cl(m_spMesh->GetBoundingBoxMin(), m_spMesh->GetBoundingBoxMax());
    // A sampler of the instancing pass named for the terrain colour reads the minimap picture.
    if (m_spInstancingPass)
    {
        const int sampler = m_spInstancingPass->GetSamplerIndexByName("TerrainColour");
        if (sampler >= 0)
        {
            m_iTerrainColourSampler = sampler;
            m_bUsesTerrainColour = true;
        }
    }
    m_iFlags &= ~0x10u;
}

VTextureObject* TerrainVegetation::GetTerrainColourTexture()
{
    const MiniMap* minimap = GameFramework::Instance().GetMiniMap();
    return minimap ? minimap->GetBaseTexture() : nullptr;
}

void TerrainVegetation::RenderBatch(const VTerrainDecorationInstance* const* ppInstances, int iCount,
                                    bool bHasContext)
{
    VisRenderLoopHelper_cl& helper = Vision::RenderLoopHelper;
    VTextureObject* colour = GetTerrainColourTexture();
    const bool bTinted = m_bUsesTerrainColour && bHasContext;
    const VEditableTerrain* terrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    const std::array<float, 4> tint = TerrainColourScale(terrain);
    if (!DrawsInstanced(m_spInstancingPass != nullptr, iCount))
    {
        // One by one: the engine's model rendering, tinted per sector as the batches are.
        int32_t iSector = -1;
        std::array<float, 4> lightmap = {1.0f, 1.0f, 0.0f, 0.0f};
        for (int i = 0; i < iCount; ++i)
        {
            // The first instance is tested by its position in the list, since its sector could
            // equal the starting -1. Later ones in the same sector reuse the transform.
            if (bTinted && (i == 0 || ppInstances[i]->m_iSector != iSector))
            {
                iSector = ppInstances[i]->m_iSector;
                // The surfaces read the picture through their own sampler: it is handed to them
                // only when it changed, which makes their passes upload again.
                if (m_spInstancingPass && colour != m_spBoundTerrainColour)
                {
                    m_spInstancingPass->SetSamplerTexture(m_iTerrainColourSampler, colour);
                    m_spInstancingPass->SetModified();
                    m_spBoundTerrainColour = colour;
                }
                if (m_spInstancingPass)
                    m_spInstancingPass->SetSingleParameterF(TERRAIN_COLOUR_CONSTANT, tint.data());
                lightmap = LightmapTransform(terrain, iSector);
            }
            helper.BeginMeshRendering();
            if (bTinted)
            {
                helper.BindMeshTexture(m_iTerrainColourSampler, m_spBoundTerrainColour);
                helper.SetLightmapTransform(lightmap);
            }
            helper.AddMeshStreams(m_spInstanceMeshBuffer);
            helper.RenderMeshes(m_spInstancingPass, VisMeshBuffer_cl::MB_PRIMTYPE_INDEXED_TRILIST, 0, 0, 0,
                                1);
            helper.EndMeshRendering();
        }
        return;
    }
    VTerrainDecorationModelManager& manager = VTerrainDecorationModelManager::GlobalManager();
    // Made by the first instanced draw and kept for later ones. It holds 256 x 48 = 12288 bytes,
    // exactly one full batch, so PlanBatches must not hand out more than MAX_BATCH.
    if (!manager.m_spInstanceBuffer)
        manager.m_spInstanceBuffer = new VisMeshBufferStore(static_cast<size_t>(MAX_BATCH) * INSTANCE_BYTES);
    // Sector breaks are asked for only when there is a picture to read; otherwise one batch may
    // span several sectors.
    const std::vector<Batch_s> batches = PlanBatches(ppInstances, iCount, bTinted && colour);
    for (const Batch_s& batch : batches)
    {
        // Each batch is written from the front of the buffer, so it has to be drawn before the
        // next one is packed.
        uint8_t* p = manager.m_spInstanceBuffer->GetData();
        for (int i = 0; i < batch.m_iCount; ++i)
            for (float value : ppInstances[batch.m_iFirst + i]->m_fTransform)
            {
                // Floats go out low byte first on every machine: 1.0f, bits 0x3F800000, is stored
                // as 00 00 80 3F.
                const uint32_t bits = std::bit_cast<uint32_t>(value);
                for (int b = 0; b < 4; ++b)
                    *p++ = static_cast<uint8_t>(bits >> (8 * b));
            }
        helper.BeginMeshRendering();
        if (bTinted)
        {
            m_spInstancingPass->SetSingleParameterF(TERRAIN_COLOUR_CONSTANT, tint.data());
            helper.SetLightmapTransform(LightmapTransform(terrain, batch.m_iSector));
            helper.BindMeshTexture(m_iTerrainColourSampler, colour);
        }
        helper.AddMeshStreams(m_spInstanceMeshBuffer);
        helper.RenderMeshes(m_spInstancingPass, VisMeshBuffer_cl::MB_PRIMTYPE_INDEXED_TRILIST, 0, 0, 0,
                            batch.m_iCount);
        helper.EndMeshRendering();
    }
}

std::array<float, 4> TerrainVegetation::TerrainColourScale(const VEditableTerrain* pTerrain)
{
    // The picture spans the whole terrain: a world x, y times these is its texture coordinate.
    if (!pTerrain)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    // Four sectors of 50 units make the terrain 200 wide, which gives 0.005. Counts and sizes must
    // not be zero, as they are divisors.
    const VTerrainConfig& config = pTerrain->GetConfig();
    return {1.0f / (static_cast<float>(config.m_iSectorCount[0]) * config.m_vSectorSize[0]),
            1.0f / (static_cast<float>(config.m_iSectorCount[1]) * config.m_vSectorSize[1]), 0.0f, 0.0f};
}

std::array<float, 4> TerrainVegetation::LightmapTransform(const VEditableTerrain* pTerrain, int32_t iSector)
{
    // No terrain and no such sector end in the same fallback, the one RenderBatch starts from.
    const VTerrainSector* pSector = pTerrain ? pTerrain->GetSector(iSector) : nullptr;
    return pSector ? pSector->GetLightmapTransform() : std::array<float, 4>{1.0f, 1.0f, 0.0f, 0.0f};
}

IVTerrainDecorationModel* TerrainDecorationEntityModelFactory::CreateModelInstance(
    const char* szFile, const IVTerrainDecorationModel::ModelProperties_t& properties)
{
    // The text after the last dot decides, in any letter case: "tree.v2.MODEL" is taken, while
    // "tree" and a null name are declined.
    const char* dot = szFile ? std::strrchr(szFile, '.') : nullptr;
    if (!dot || strcasecmp(dot + 1, "model") != 0)
        return nullptr;
    TerrainVegetation* model = new TerrainVegetation(szFile, properties);
    model->SetResourceTime(VTerrainManager::GlobalManager().GetResourceTime());
    // The result of Reload is not checked, so a model whose mesh failed to load is still returned,
    // with m_bValid false.
    model->Reload();
    return model;
}
} // namespace TorvaneBase
