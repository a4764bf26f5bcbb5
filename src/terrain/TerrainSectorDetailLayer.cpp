/*
 * Keeps a list of sprites and turns it into world-space quads on request. Adding, removing or
 * loading sprites only sets the dirty flag; Composite rebuilds the whole quad list and clears the
 * flag, so the quads lag behind the list until it runs. Loading builds a new list, which replaces
 * the old one only once the record has been read without failure.
 */
#include "terrain/TerrainSectorDetailLayer.h"

#include "framework/LibraryStartup.h"
#include "vision/VisShaders.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(TerrainSectorDetailLayer, VTypedObject, &g_TorvaneModule)

namespace
{
// Direct3D blend factor "one": the render loop adds every shape into the mask.
constexpr int32_t BLEND_ONE = 2;
} // namespace

TerrainSectorDetailLayer::TerrainSectorDetailLayer()
{
    CreateTargets(DEFAULT_RESOLUTION);
    VShaderEffectLib* library = Vision::Shaders.LoadShaderLibrary("shaders\\FixedFunctionShaders.ShaderLib");
    VSmartPtr<VCompiledTechnique> technique =
        Vision::Shaders.CreateTechnique(library, "PositionTexture", "", 0);
    // Without the technique the pass stays null, and users of GetRenderLoopPass must allow for
    // that. The hashes are computed last, after the state edits they have to cover.
    if (technique && technique->GetShaderCount() > 0)
    {
        m_spRenderLoopPass = technique->GetShader(0);
        VCompiledShaderPass::RenderState_s& state = m_spRenderLoopPass->GetRenderState();
        state.m_iSrcBlend = BLEND_ONE;
        state.m_iDestBlend = BLEND_ONE;
        state.m_iColorWriteMask = 0xF;
        m_spRenderLoopPass->ComputeStateHashes();
    }
}

void TerrainSectorDetailLayer::CreateTargets(int32_t iResolution)
{
    m_iResolution = iResolution;
    m_spMaskTarget = VTextureObject::CreateEmpty2DTexture("<td_sector>", iResolution, iResolution);
    m_spDepthTarget = VTextureObject::CreateEmpty2DTexture("<td_sector_ds>", iResolution, iResolution);
}

void TerrainSectorDetailLayer::AddSprite(DetailSprite* pSprite)
{
    m_Sprites.push_back(pSprite);
    m_bDirty = true;
}

bool TerrainSectorDetailLayer::RemoveSprite(const DetailSprite* pSprite)
{
    // Closes the gaps and keeps the order of the rest, which the saved record relies on. Entries
    // are matched by address, and a sprite added twice loses both.
    const auto end = std::remove(m_Sprites.begin(), m_Sprites.end(), pSprite);
    if (end == m_Sprites.end())
        return false;
    m_Sprites.erase(end, m_Sprites.end());
    m_bDirty = true;
    return true;
}

void TerrainSectorDetailLayer::Composite()
{
    static constexpr float UNIT[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    m_Quads.clear();
    for (const VSmartPtr<DetailSprite>& sprite : m_Sprites)
    {
        Quad_s quad{};
        quad.m_pShape = sprite->m_spShapeTexture;
        const VisMatrix3x3_cl& r = sprite->m_Rotation;
        for (int i = 0; i < 4; ++i)
        {
            // Scale, then rotate, then move. With size (4, 2), no rotation and position (10, 20),
            // corner 0 becomes (-2, -1) and then (8, 19); corner 2 ends at (12, 21).
            const float x = UNIT[i][0] * sprite->m_vSize.x;
            const float y = UNIT[i][1] * sprite->m_vSize.y;
            quad.m_fCorners[i][0] = r.At(0, 0) * x + r.At(0, 1) * y + sprite->m_vPosition.x;
            quad.m_fCorners[i][1] = r.At(1, 0) * x + r.At(1, 1) * y + sprite->m_vPosition.y;
        }
        m_Quads.push_back(quad);
    }
    ++m_iComposites;
    m_bDirty = false;
}

void TerrainSectorDetailLayer::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_iResolution << DetailSprite::NameOf(m_spColourTexture)
           << DetailSprite::NameOf(m_spSecondTexture);
        ar << static_cast<int32_t>(m_Sprites.size());
        for (const VSmartPtr<DetailSprite>& sprite : m_Sprites)
            ar.WriteObject(sprite);
        return;
    }
    int32_t version = 0, resolution = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    ar >> resolution;
    const VString colour = ar.ReadStringBinary();
    const VString second = ar.ReadStringBinary();
    if (ar.IsFailed())
        return;
    if (resolution < 1 || resolution > MAX_RESOLUTION)
    {
        ar.Fail("TerrainSectorDetailLayer: resolution out of range");
        return;
    }
    int32_t count = 0;
    ar >> count;
    // A reference takes at least one byte, an inline sprite at least 84.
    const size_t minBytes = version >= 2 ? 1 : 84;
    // The count is held against the bytes left before the loop uses it: with 840 bytes left, a
    // version 1 record may claim at most 10 sprites.
    if (ar.IsFailed() || count < 0 || static_cast<size_t>(count) > ar.GetBytesLeft() / minBytes)
    {
        ar.Fail("TerrainSectorDetailLayer: sprite count out of range");
        return;
    }
    // Sprites collect in a local list, so a record that fails part way leaves the old list,
    // targets and dirty flag as they were.
    std::vector<VSmartPtr<DetailSprite>> sprites;
    m_spColourTexture = DetailSprite::Load(colour);
    m_spSecondTexture = DetailSprite::Load(second);
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        if (version >= 2)
        {
            if (DetailSprite* sprite = ar.ReadObject<DetailSprite>())
                sprites.push_back(sprite);
            continue;
        }
        // Version 1 sprites take the layer's colour and second textures, so both must be loaded
        // before this loop.
        VSmartPtr<DetailSprite> sprite = new DetailSprite();
        sprite->SerializePlacement(ar);
        sprite->m_spShapeTexture = DetailSprite::Load(ar.ReadStringBinary());
        sprite->m_spColourTexture = m_spColourTexture;
        sprite->m_spSecondTexture = m_spSecondTexture;
        sprites.push_back(sprite);
    }
    if (ar.IsFailed())
        return;
    CreateTargets(resolution);
    m_Sprites = std::move(sprites);
    m_bDirty = true;
}
} // namespace TorvaneBase
