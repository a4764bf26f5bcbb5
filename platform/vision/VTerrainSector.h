#pragma once
// One sector of a heightfield terrain: its place in the sector grid, its world-space box, and
// the render state the game hands it (the tint texture). Headless: the "render data" is only
// the state that would be uploaded.

#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"
#include "vision/VisBoundingBox.h"

#include <array>
#include <cstdint>

class VEditableTerrain;

class VTerrainSector
{
public:
    // The engine kind of a static geometry instance that is a terrain sector.
    static constexpr int GEOMETRY_TYPE_TERRAIN_SECTOR = 2;

    VTerrainSector(VEditableTerrain* pTerrain, int32_t iX, int32_t iY) : m_pTerrain(pTerrain), m_iX(iX), m_iY(iY) {}

    VEditableTerrain* GetTerrain() const { return m_pTerrain; }
    int32_t GetIndexX() const { return m_iX; }
    int32_t GetIndexY() const { return m_iY; }
    int GetGeometryType() const { return GEOMETRY_TYPE_TERRAIN_SECTOR; }

    // The box over the sector's xy extent and its lowest and highest height sample.
    const VisBoundingBox_cl& GetDefaultBoundingBox() const { return m_Box; }
    void SetDefaultBoundingBox(const VisBoundingBox_cl& box) { m_Box = box; }

    // The tint texture, and the render data's copy of it: a sector gets render data when it
    // is first loaded, stamped with the engine's resource time.
    VTextureObject* GetTintTexture() const { return m_spTint; }
    void SetTintTexture(VTextureObject* pTexture) { m_spTint = pTexture; }
    bool HasRenderData() const { return m_bHasRenderData; }
    bool IsLoaded() const { return m_bLoaded; }
    void EnsureLoaded(uint32_t iResourceTime)
    {
        m_iLoadTime = iResourceTime;
        m_bLoaded = true;
        m_bHasRenderData = true;
    }
    // The model-to-lightmap texture transform: what carries a world x, y into the sector's own
    // texture space (0 to 1 across the sector), as (scale x, scale y, offset x, offset y) with
    // u = x * scale x + offset x and v alike. The identity while the sector has no extent.
    std::array<float, 4> GetLightmapTransform() const
    {
        const float fWidth = m_Box.m_vMax.x - m_Box.m_vMin.x;
        const float fDepth = m_Box.m_vMax.y - m_Box.m_vMin.y;
        if (!(fWidth > 0.0f) || !(fDepth > 0.0f))
            return {1.0f, 1.0f, 0.0f, 0.0f};
        return {1.0f / fWidth, 1.0f / fDepth, -m_Box.m_vMin.x / fWidth, -m_Box.m_vMin.y / fDepth};
    }
    VTextureObject* GetRenderDataTintTexture() const { return m_spRenderTint; }
    void SetRenderDataTintTexture(VTextureObject* pTexture) { m_spRenderTint = pTexture; }
    uint32_t GetLoadTime() const { return m_iLoadTime; }

private:
    VEditableTerrain* m_pTerrain;
    int32_t m_iX;
    int32_t m_iY;
    VisBoundingBox_cl m_Box;
    VSmartPtr<VTextureObject> m_spTint;
    VSmartPtr<VTextureObject> m_spRenderTint;
    uint32_t m_iLoadTime = 0;
    bool m_bLoaded = false;
    bool m_bHasRenderData = false;
};
