#pragma once
// A small world for the terrain tests: a heightfield terrain of 4 x 4 sectors installed as the
// engine's terrain, then the terrain manager's world-load hook.

#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"

#include <functional>

namespace TerrainTest
{
// Sectors of fSectorSize units with 32 samples each (spacing fSectorSize / 32), 4 tiles; along
// y iSamplesY samples a sector, when given another count.
inline VEditableTerrain* MakeTerrain(float fSectorSize, const std::function<float(int, int)>& height,
                                     int iSamplesY = 32)
{
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = fSectorSize;
    config.m_iHeightSamplesPerSector[0] = 32;
    config.m_iHeightSamplesPerSector[1] = iSamplesY;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, height(x, y));
    return terrain;
}

// The world of 25 600 units (grid 128 x 128 cells of 200, one sample per cell), loaded.
inline bool LoadWorld(const std::function<float(int, int)>& height)
{
    VTerrainManager::GlobalManager().SetTerrain(MakeTerrain(6400.0f, height));
    return TorvaneBase::TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
}
} // namespace TerrainTest
