// The wall graph on the tick and on the wire: committing 20-line edit sets into a graph of
// about 2,000 lines (the size of a large siege map's walls), and writing and reading such sets
// as the wall command carries them. Targets: 2,000 commits and 100,000 sets written and read
// per second.
#include "commands/PacketBuffer.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "walls/WallChanges.h"
#include "walls/WallManager.h"

#include <benchmark/benchmark.h>

using namespace TorvaneBase;

namespace
{
constexpr int LINES_PER_SET = 20;
constexpr int GRAPH_LINES = 2000;

const WallDefinition* Definition()
{
    static const WallDefinition* s_pDefinition = []
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        auto* pDefinition = new WallDefinition();
        pDefinition->SetName("BenchWall");
        GameEntityManager::sm_singleton.AddDefinition(pDefinition);
        return pDefinition;
    }();
    return s_pDefinition;
}

// A zig-zag run of LINES_PER_SET new lines starting at row iRow: corners of 90 degrees, so
// nothing merges, as a player's wall around a hill.
WallChanges RunSet(int iRow)
{
    WallChanges set;
    set.SetDefinition(Definition());
    const float y = static_cast<float>(iRow) * 1000.0f;
    for (int i = 0; i <= LINES_PER_SET; ++i)
    {
        WallChanges::PointChange point;
        point.m_iID = WallChanges::sm_iBuilderPointCounter++;
        point.m_vPosition = WallVector_s(static_cast<float>(i / 2) * 500.0f,
                                         y + static_cast<float>((i + 1) / 2 % 2) * 500.0f, 0.0f);
        set.AddPointChange(point);
        if (i == 0)
            continue;
        WallChanges::LineChange line;
        line.m_iID = WallChanges::sm_iBuilderLineCounter++;
        line.m_iFirstPoint = point.m_iID - 1;
        line.m_iSecondPoint = point.m_iID;
        set.AddLineChange(line);
    }
    return set;
}

void ResetGraph(int& iRow)
{
    WallManager::m_sInstance.Clear();
    Nimbral::ScopedSimulationTick tick;
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    iRow = 0;
    for (; iRow < GRAPH_LINES / LINES_PER_SET; ++iRow)
    {
        WallChanges set = RunSet(iRow);
        WallManager::m_sInstance.CommitChanges(set, nullptr, true);
    }
}

void BM_CommitTwentyLineSets(benchmark::State& state)
{
    int iRow = 0;
    ResetGraph(iRow);
    Nimbral::ScopedSimulationTick tick;
    for (auto _ : state)
    {
        // Keep the graph near its size: every 100 commits it is rebuilt, off the clock.
        if (iRow >= 2 * GRAPH_LINES / LINES_PER_SET)
        {
            state.PauseTiming();
            ResetGraph(iRow);
            state.ResumeTiming();
        }
        state.PauseTiming();
        WallChanges set = RunSet(iRow++);
        state.ResumeTiming();
        WallManager::m_sInstance.CommitChanges(set, nullptr, true);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = static_cast<double>(WallManager::m_sInstance.GetLines().size());
    WallManager::m_sInstance.Clear();
}
BENCHMARK(BM_CommitTwentyLineSets)->Unit(benchmark::kMicrosecond);

void BM_WriteReadSets(benchmark::State& state)
{
    const WallChanges set = RunSet(0);
    PacketBuffer buffer;
    for (auto _ : state)
    {
        buffer.SetPosition(0);
        set.Write(buffer);
        buffer.SetPosition(0);
        WallChanges received;
        const bool bRead = received.Read(buffer);
        benchmark::DoNotOptimize(bRead);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteReadSets);
} // namespace
