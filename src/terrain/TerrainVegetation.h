#pragma once
// Vegetation: terrain decoration whose model file is an engine model ("*.model") becomes a
// TerrainVegetation, a dynamic mesh drawn for many instances at once. Above four instances a
// model with an instancing technique draws them instanced, in batches of at most 256 from the
// decoration manager's shared 256-instance buffer (48 bytes an instance: the three rows of its
// 3 x 4 transform); four or fewer are drawn one by one, where instancing does not pay off.
// A model whose material reads the terrain colour is tinted by the minimap's top-down picture
// of the terrain, drawn either way: its batches then also break where the instances change
// terrain sector, so each batch gets its own sector's model-to-lightmap transform, and drawn one
// by one each change of sector sets the picture (when it changed) and the sector's transform.
//
// The batching is a plain function of the instances (PlanBatches), so it is checked without
// drawing.

#include "vision/VDynamicMesh.h"
#include "vision/VTerrainDecorationModel.h"

class VEditableTerrain;

#include <array>
#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class TerrainVegetation : public IVTerrainDecorationModel
{
public:
    static constexpr int MAX_BATCH = 256;
    static constexpr int INSTANCE_BYTES = 48;
    // Instancing pays off only above this many instances.
    static constexpr int MIN_INSTANCED = 4;
    // The vertex constant register of the terrain-colour transform, and its name on a pass.
    static constexpr int TERRAIN_COLOUR_REGISTER = 49;
    static constexpr const char* TERRAIN_COLOUR_CONSTANT = "c49";

    struct Batch_s
    {
        int32_t m_iFirst = 0;
        int32_t m_iCount = 0;
        int32_t m_iSector = 0;
        bool operator==(const Batch_s& o) const = default;
    };

    TerrainVegetation(const char* szFile, const ModelProperties_t& properties);
    ~TerrainVegetation() override;

    // Batches of at most MAX_BATCH instances in order, a new one also where the sector changes
    // when bSplitOnSector is set.
    static std::vector<Batch_s> PlanBatches(const VTerrainDecorationInstance* const* ppInstances, int iCount,
                                            bool bSplitOnSector);
    static bool DrawsInstanced(bool bHasTechnique, int iCount)
    {
        return bHasTechnique && iCount > MIN_INSTANCED;
    }

    int Reload() override;
    int Unload() override;
    void GetDebugText(VString& sText) const override;
    void UpdateParameter() override;
    void RenderBatch(const VTerrainDecorationInstance* const* ppInstances, int iCount,
                     bool bHasContext) override;

    VDynamicMesh* GetMesh() const { return m_spMesh; }
    VCompiledShaderPass* GetInstancingPass() const { return m_spInstancingPass; }
    // The first pass of the mesh effect's technique for the inclusion tag "Instancing" (the
    // headless mesh carries no effect, so it is given by whoever knows one).
    void SetInstancingPass(VCompiledShaderPass* pPass) { m_spInstancingPass = pPass; }
    uint32_t GetStreamMask() const { return m_iStreamMask; }

private:
    // The model file with one leading "/" or "\" dropped unless it begins with "\\".
    VSmartPtr<VDynamicMesh> LoadMesh() const;
    // The minimap's base texture, or none.
    static VTextureObject* GetTerrainColourTexture();
    // Register 49: (1 / terrain width, 1 / terrain depth, 0, 0); all 0 without a terrain.
    static std::array<float, 4> TerrainColourScale(const VEditableTerrain* pTerrain);
    // The model-to-lightmap transform of a terrain sector (the identity for none).
    static std::array<float, 4> LightmapTransform(const VEditableTerrain* pTerrain, int32_t iSector);

    VSmartPtr<VDynamicMesh> m_spMesh;
    VSmartPtr<VisMeshBuffer_cl> m_spInstanceMeshBuffer;
    VSmartPtr<VCompiledShaderPass> m_spInstancingPass;
    uint32_t m_iStreamMask = 0;
    // The terrain-colour picture last handed to the surfaces for drawing one by one.
    VSmartPtr<VTextureObject> m_spBoundTerrainColour;
};

// Makes TerrainVegetation models of "*.model" files; declines every other file.
class TerrainDecorationEntityModelFactory : public IVTerrainDecorationModelFactory
{
public:
    static TerrainDecorationEntityModelFactory ms_instance;
    IVTerrainDecorationModel*
    CreateModelInstance(const char* szFile,
                        const IVTerrainDecorationModel::ModelProperties_t& properties) override;
};
} // namespace TorvaneBase
