// torvane-mapgen: writes the bundled sample map, "castle": 64 x 64 cells of 200 units (12800
// units a side) of rolling hills, a river that winds across the map from west to east with a
// shallow ford in the middle, and two raised castle sites on either bank. Its walking mesh
// ("world.tok") leaves out the river's deep cells, so units cross at the ford.
//
//   torvane-mapgen FILE      writes the map to FILE (game/Maps/castle.trmap in the tree)
//
// Heights use only the library's own float arithmetic (its fast sine), so the same program
// writes the same bytes on every machine.

#include "entities/MathUtils.h"
#include "grid/ContextLayer.h"
#include "grid/Location.h"
#include "nimbral/MapArchive.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneFile.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
constexpr int SECTORS = 4;
constexpr float SECTOR_SIZE = 3200.0f;
constexpr int SAMPLES_PER_SECTOR = 32; // a sample every 100 units

float Square(float x)
{
    return x * x;
}

// How far a world position lies from the river's middle line.
float RiverDistance(float x, float y)
{
    const float riverY = 6400.0f + 1400.0f * TorvaneBase::FastSin(x / 2600.0f);
    return y > riverY ? y - riverY : riverY - y;
}

bool InFord(float x)
{
    return x > 5600.0f && x < 7200.0f;
}

// Height at a world position: hills, a river valley with a ford, two castle mounds.
float HeightAt(float x, float y)
{
    using TorvaneBase::FastSin;
    float height = 260.0f + 180.0f * FastSin(x / 1700.0f) * FastSin(y / 2100.0f + 1.0f) +
                   90.0f * FastSin((x + y) / 900.0f);
    // The river: a valley along a curve across the map, shallow near the middle (the ford).
    const float distance = RiverDistance(x, y);
    if (distance < 900.0f)
    {
        const float depth = InFord(x) ? 120.0f : 420.0f;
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

// The walking mesh: cells whose centre lies in the deep river are impassable. Empty when the
// mesh could not be written.
std::string BuildWalkingMesh(const std::string& sScratchPath)
{
    using namespace TorvaneBase;
    // The terrain's world set-up fixes the grid (64 cells of 200) and makes the layers.
    TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
    ContextLayer* context = TerrainManager::sm_singleton.GetContextLayer();
    for (int16_t y = 0; y < Location::DIMENSION; ++y)
        for (int16_t x = 0; x < Location::DIMENSION; ++x)
        {
            const float cx = (static_cast<float>(x) + 0.5f) * Location::SIZE;
            const float cy = (static_cast<float>(y) + 0.5f) * Location::SIZE;
            if (RiverDistance(cx, cy) < 400.0f && !InFord(cx))
                context->Set(Location(x, y), 0x8000, false, false);
        }
    PathFindingManager& pathFinder = PathFindingManager::sm_singleton;
    if (!pathFinder.Init())
        return std::string();
    pathFinder.BuildAndSaveMeshAroundTerrainObstructions(sScratchPath.c_str());
    pathFinder.DeInit();
    std::ifstream in(sScratchPath, std::ios::binary);
    std::string mesh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(sScratchPath.c_str());
    return mesh;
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
    const std::string mesh = BuildWalkingMesh(std::string(argv[1]) + ".tok");
    if (mesh.empty())
        return 1;
    map.SetEntry("world.tok", std::vector<uint8_t>(mesh.begin(), mesh.end()));
    TorvaneBase::TerrainManager::sm_singleton.DeInit();
    if (!map.SaveToFile(argv[1]))
        return 1;
    std::printf("Wrote %s\n", argv[1]);
    return 0;
}
