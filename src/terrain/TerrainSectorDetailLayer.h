#pragma once
// The detail sprites of one terrain sector that share a colour texture, composited into one
// 256 x 256 mask seen from straight above the sector; the sector draws the colour and second
// textures over its terrain through that mask. The layer is composited again only when dirty
// (a sprite added or removed, the layer read from a save, the display reset).
//
// The headless renderer draws nothing: compositing works out each sprite's quad over the
// sector, as the render loop would draw it with the additive "PositionTexture" pass, and keeps
// the quads, so the mask's content can be checked.
//
// Sprites are kept in the order they were added (not by address), so a layer's record is the
// same on every machine.
//
// Record (version 2): the typed object's (nothing); int32 version; int32 resolution; colour and
// second texture file names; int32 n; n DetailSprite references. Version 1 held n inline sprites
// instead (placement, then the shape texture's name; the layer's colour and second textures).

#include "terrain/DetailSprite.h"
#include "vision/VCompiledShaderPass.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class TerrainSectorDetailLayer : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(TerrainSectorDetailLayer)

public:
    static constexpr int32_t ARCHIVE_VERSION = 2;
    static constexpr int32_t DEFAULT_RESOLUTION = 256;
    // A resolution read from a save is kept to what a mask target may be.
    static constexpr int32_t MAX_RESOLUTION = 4096;

    // One composited sprite: its four corners (x, y) in world space, in the order (-0.5, -0.5),
    // (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5) of the unit square, and its shape texture.
    struct Quad_s
    {
        float m_fCorners[4][2];
        const VTextureObject* m_pShape;
    };

    TerrainSectorDetailLayer();

    // Makes both targets at the resolution.
    void CreateTargets(int32_t iResolution);
    int32_t GetResolution() const { return m_iResolution; }
    VTextureObject* GetMaskTarget() const { return m_spMaskTarget; }
    VTextureObject* GetDepthTarget() const { return m_spDepthTarget; }

    void AddSprite(DetailSprite* pSprite);
    // True (and dirty set) when the layer held the sprite.
    bool RemoveSprite(const DetailSprite* pSprite);
    // Removes every sprite the predicate takes, in one pass, keeping the others' order; true
    // (and dirty set) when any went.
    template <typename Pred> bool RemoveSpritesIf(Pred pred)
    {
        const auto end = std::remove_if(m_Sprites.begin(), m_Sprites.end(),
                                        [&pred](const VSmartPtr<DetailSprite>& sp) { return pred(sp.GetPtr()); });
        if (end == m_Sprites.end())
            return false;
        m_Sprites.erase(end, m_Sprites.end());
        m_bDirty = true;
        return true;
    }
    const std::vector<VSmartPtr<DetailSprite>>& GetSprites() const { return m_Sprites; }

    VSmartPtr<VTextureObject> m_spColourTexture;
    VSmartPtr<VTextureObject> m_spSecondTexture;
    bool m_bDirty = false;

    // Redraws the mask: the render loop's pass over every sprite, then dirty cleared.
    void Composite();
    const std::vector<Quad_s>& GetCompositedQuads() const { return m_Quads; }
    int GetCompositeCount() const { return m_iComposites; }
    VCompiledShaderPass* GetRenderLoopPass() const { return m_spRenderLoopPass; }

    void Serialize(VArchive& ar) override;

private:
    int32_t m_iResolution = DEFAULT_RESOLUTION;
    VSmartPtr<VTextureObject> m_spMaskTarget;
    VSmartPtr<VTextureObject> m_spDepthTarget;
    VSmartPtr<VCompiledShaderPass> m_spRenderLoopPass;
    std::vector<VSmartPtr<DetailSprite>> m_Sprites;
    std::vector<Quad_s> m_Quads;
    int m_iComposites = 0;
};
} // namespace TorvaneBase
