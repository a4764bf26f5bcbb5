// Tiled-mesh figures on a 256 x 256-cell map (51,200 units a side, 8 x 8 sectors of 6400 with a
// height sample every 100 units): PlaceOnTerrain of 1,000 river chunks into one mesh, and the
// removal of the middle chunk of 1,000.
//
// A river chunk is a 400 x 400 box that does not lie on the sample lines: it spans four sample
// lines each way, so it is a 6 x 6 grid (36 vertices, 50 triangles). 1,000 of them are 36,000
// vertices, well under the 65,536 one mesh may hold.

#include "terrain/TiledMesh.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace TorvaneBase;

namespace
{
constexpr int CHUNKS = 1000;
constexpr float CHUNK_SIZE = 400.0f;

void MakeTerrain()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    Vision::Error.SetEchoToStderr(false);
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 8;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = 6400.0f;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 64;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
    VEditableTerrain* terrain = VEditableTerrain::Create(config);
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, 300.0f + 200.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f));
    VTerrainManager::GlobalManager().SetTerrain(terrain);
}

// The river's i-th chunk: a winding line across the map, one chunk every 50 units.
VisVector_cl ChunkCentre(int i)
{
    const float x = 1050.0f + 49.0f * static_cast<float>(i);
    return VisVector_cl(x, 25650.0f + 8000.0f * std::sin(x / 6000.0f), 0.0f);
}

void PlaceRiver(TiledMesh& mesh)
{
    for (int i = 0; i < CHUNKS; ++i)
        mesh.PlaceOnTerrain(ChunkCentre(i), VisVector_cl(CHUNK_SIZE, CHUNK_SIZE, 0.0f));
}
} // namespace

static void BM_PlaceOnTerrainThousandRiverChunks(benchmark::State& state)
{
    MakeTerrain();
    for (auto _ : state)
    {
        VSmartPtr<TiledMesh> mesh = new TiledMesh();
        PlaceRiver(*mesh);
        benchmark::DoNotOptimize(mesh->GetVertexCount());
        state.counters["vertices"] = static_cast<double>(mesh->GetVertexCount());
    }
}
BENCHMARK(BM_PlaceOnTerrainThousandRiverChunks)->Unit(benchmark::kMillisecond);

static void BM_RemoveMiddleChunkOfThousand(benchmark::State& state)
{
    MakeTerrain();
    for (auto _ : state)
    {
        state.PauseTiming();
        VSmartPtr<TiledMesh> mesh = new TiledMesh();
        PlaceRiver(*mesh);
        TiledMeshChunk* middle = mesh->GetChunks()[CHUNKS / 2];
        state.ResumeTiming();
        mesh->RemoveChunk(middle);
        benchmark::DoNotOptimize(mesh->GetIndexCount());
        state.PauseTiming();
        mesh = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveMiddleChunkOfThousand)->Unit(benchmark::kMicrosecond);
