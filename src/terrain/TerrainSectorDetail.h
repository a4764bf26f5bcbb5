#pragma once
// The detail textures of one terrain sector: one layer per colour texture, each compositing
// its sprites' shapes into a mask (on the simulation tick, only when dirty), and drawn over the
// sector's terrain with the pass "TerrainDetailPass_Deferred" at render stage 32 while detail
// textures are enabled. The remove-building mark: once the path finder has swapped in new
// obstacle sets, the layer of the mark's texture becomes the fading layer, drawn with an alpha
// that falls by each frame's time until it is gone after one second.
//
// Layers are keyed by the colour texture's file name (not by address), so the sector's record
// lists them in the same order on every machine.
//
// Record (version 2): int32 version; int32 n; n x (colour texture name, layer reference) in key
// order; the fading layer's reference (null allowed); float fade. Version 1 has no fading layer
// and fade.

#include "terrain/TerrainSectorDetailLayer.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisCallback.h"

#include <map>
#include <string>
#include <vector>

class VTerrainSector;

namespace TorvaneBase
{
class TerrainSectorDetail : public IVisCallbackHandler_cl
{
public:
    static constexpr int32_t ARCHIVE_VERSION = 2;
    static constexpr int RENDER_HOOK = 32;
    static constexpr const char* REMOVE_BUILDING_TEXTURE =
        "textures/environment/terrain/remove_building_01.colour.dds";
    static constexpr const char* DETAIL_LIBRARY = "TerrainPlugin/TerrainCursorDeferred.ShaderLib";
    static constexpr const char* DETAIL_TECHNIQUE = "TerrainDetailPass_Deferred";
    // The detail pass's samplers: the mask, the colour texture, the second texture, white.
    static constexpr int SAMPLER_MASK = 0;
    static constexpr int SAMPLER_COLOUR = 1;
    static constexpr int SAMPLER_SECOND = 3;
    static constexpr int SAMPLER_WHITE = 4;

    explicit TerrainSectorDetail(VTerrainSector* pSector);
    ~TerrainSectorDetail() override;
    TerrainSectorDetail(const TerrainSectorDetail&) = delete;
    TerrainSectorDetail& operator=(const TerrainSectorDetail&) = delete;

    const VisBoundingBox_cl& GetBounds() const { return m_Bounds; }
    VTerrainSector* GetSector() const { return m_pSector; }
    VCompiledShaderPass* GetDetailPass() const { return m_spDetailPass; }

    // The layer of a colour texture, made when missing.
    TerrainSectorDetailLayer* GetOrCreateLayer(VTextureObject* pColour, VTextureObject* pSecond);
    TerrainSectorDetailLayer* FindLayer(const VTextureObject* pColour) const;
    // Removes a sprite from the first layer holding it (that layer is marked dirty).
    void RemoveSprite(const DetailSprite* pSprite);
    // The same for each of many sprites, with one pass over each layer.
    void RemoveSprites(std::vector<const DetailSprite*> sprites);
    const std::map<std::string, VSmartPtr<TerrainSectorDetailLayer>>& GetLayers() const { return m_Layers; }
    TerrainSectorDetailLayer* GetFadingLayer() const { return m_spFadingLayer; }
    float GetFade() const { return m_fFade; }

    // After a game unloads: every layer goes (the fading layer stays).
    void Clear() { m_Layers.clear(); }
    // Composites every dirty layer.
    void CompositeDirtyLayers();
    // Draws the layers, then the fading layer (and lets it fade by the frame's time).
    void Draw();
    // The path finder swapped its obstacle sets: the remove-building mark starts fading.
    void StartFadingRemoveMark();

    void Serialize(VArchive& ar);
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    void DrawLayer(const TerrainSectorDetailLayer& layer, float fAlpha);

    VisBoundingBox_cl m_Bounds;
    VTerrainSector* m_pSector;
    VSmartPtr<VCompiledShaderPass> m_spDetailPass;
    std::map<std::string, VSmartPtr<TerrainSectorDetailLayer>> m_Layers;
    VSmartPtr<TerrainSectorDetailLayer> m_spFadingLayer;
    float m_fFade = 1.0f;
};
} // namespace TorvaneBase
