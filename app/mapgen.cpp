// torvane-mapgen: writes the bundled sample map, "castle": 64 x 64 cells of 200 units (12800
// units a side) of rolling hills, a river that winds across the map from west to east with a
// shallow ford in the middle, and two raised castle sites on either bank.
//
//   torvane-mapgen FILE      writes the map to FILE (game/Maps/castle.trmap in the tree)
//
// Heights use only the library's own float arithmetic (its fast sine), so the same program
// writes the same bytes on every machine.

#include "entities/MathUtils.h"
#include "nimbral/MapArchive.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneFile.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <cstdio>

namespace
{
constexpr int SECTORS = 4;
constexpr float SECTOR_SIZE = 3200.0f;
constexpr int SAMPLES_PER_SECTOR = 32; // a sample every 100 units

float Square(float x)
{
    return x * x;
}

// Height at a world position: hills, a river valley with a ford, two castle mounds.
float HeightAt(float x, float y)
{
    using TorvaneBase::FastSin;
    float height = 260.0f + 180.0f * FastSin(x / 1700.0f) * FastSin(y / 2100.0f + 1.0f) +
                   90.0f * FastSin((x + y) / 900.0f);
    // The river: a valley along a curve across the map, shallow near the middle (the ford).
    const float riverY = 6400.0f + 1400.0f * FastSin(x / 2600.0f);
    const float distance = y > riverY ? y - riverY : riverY - y;
    if (distance < 900.0f)
    {
        const float depth = (x > 5600.0f && x < 7200.0f) ? 120.0f : 420.0f;
        const float t = 1.0f - distance / 900.0f;
        height -= depth * t * t;
    }
    // The castle sites: low flat-topped mounds, the defender's south of the river, the
    // attacker's camp north of it.
    const float siteA = Square(x - 3200.0f) + Square(y - 2600.0f);
    const float siteB = Square(x - 9600.0f) + Square(y - 10400.0f);
    if (siteA < 1200.0f * 1200.0f)
        height = height < 420.0f ? 420.0f : height;
    if (siteB < 1000.0f * 1000.0f)
        height = height < 360.0f ? 360.0f : height;
    return height;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: torvane-mapgen FILE\n");
        return 2;
    }
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = SECTORS;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = SECTOR_SIZE;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = SAMPLES_PER_SECTOR;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    const float spacing = SECTOR_SIZE / SAMPLES_PER_SECTOR;
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, HeightAt(static_cast<float>(x) * spacing, static_cast<float>(y) * spacing));
    VTerrainManager::GlobalManager().SetTerrain(terrain);
    // The terrain manager writes its chunk of the scene.
    TorvaneBase::TerrainManager::sm_singleton.JoinCallbacks();

    Nimbral::MapArchive map;
    map.SetEntry(Nimbral::MapArchive::SCENE_ENTRY, VSceneFile::SaveToBuffer());
    TorvaneBase::TerrainManager::sm_singleton.DeInit();
    if (!map.SaveToFile(argv[1]))
        return 1;
    std::printf("Wrote %s\n", argv[1]);
    return 0;
}
