// The wall graph on the tick and on the wire: committing 20-line edit sets into a graph of
// about 2,000 lines (the size of a large siege map's walls), and writing and reading such sets
// as the wall command carries them. Targets: 2,000 commits and 100,000 sets written and read
// per second.
// Wall pieces: laying out and removing 200 lines of 2,000 units (about 1,400 pieces of 300
// units, with their obstacles), and laying all 200 out again. Targets: a line laid out with its
// obstacles in under 1 ms; all 200 laid out again in under 20 ms.
// Line queries: the lines within a gatehouse's circle on a graph of 2,000 lines spread over the
// map. Target: 100,000 queries per second.
#include "assets/ModelManager.h"
#include "commands/PacketBuffer.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/DoubleBufferedObstacleSet.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallLineQueries.h"
#include "walls/WallManager.h"
#include "walls/WallRenderables.h"

#include "BenchFolder.h"

#include <ctime>
#include <filesystem>
#include <fstream>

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

constexpr int PIECE_LINES = 200;
constexpr float PIECE_LINE_LENGTH = 2000.0f;

// A wall definition with a 300-unit piece model, the piece factory, and a path-finding mesh
// under the lines.
const WallDefinition* PieceDefinition()
{
    static const WallDefinition* s_pDefinition = []
    {
        Definition();
        const std::filesystem::path dir = BenchFolder::Path() / "walldata";
        std::filesystem::create_directories(dir / "models");
        std::filesystem::create_directories(dir / "definitions");
        std::ofstream(dir / "models/piece.tmesh") << "tmesh 1\nbbox -150 -75 0 150 75 660\nsurface s\n";
        std::ofstream(dir / "definitions/models.xml")
            << R"(<models><model name="piece"><lod path="models/piece.tmesh"/></model></models>)";
        std::ofstream(dir / "definitions/pieces.xml")
            << R"(<definitions type="WallDefinition"><w name="BenchPiece" wall_height="660" wall_width="150"
                  walkable="1"><model name="piece"/></w></definitions>)";
        Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
        ModelManager::Instance().LoadDefinitions();
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/pieces.xml");
        PathFindingManager::sm_singleton.Init();
        PathFindingManager::sm_singleton.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(40000.0f, 40000.0f));
        return FindWallDefinition("BenchPiece");
    }();
    return s_pDefinition;
}

WallPieceFactory s_Factory;

// The calling thread's own processor time: the layout's cost without the obstacle worker's.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Line i of the grid: 10 columns of 20 rows, apart enough that none merge.
WallLineData* CommitPieceLine(int i)
{
    WallChanges set;
    set.SetDefinition(PieceDefinition());
    const float x = 1000.0f + static_cast<float>(i % 10) * 2500.0f;
    const float y = 1000.0f + static_cast<float>(i / 10) * 1000.0f;
    for (int end = 0; end < 2; ++end)
    {
        WallChanges::PointChange point;
        point.m_iID = WallChanges::sm_iBuilderPointCounter++;
        point.m_vPosition = WallVector_s(x + static_cast<float>(end) * PIECE_LINE_LENGTH, y, 0.0f);
        point.m_bAllowConnectionPoint = false;
        set.AddPointChange(point);
    }
    WallChanges::LineChange line;
    line.m_iID = WallChanges::sm_iBuilderLineCounter++;
    line.m_iFirstPoint = WallChanges::sm_iBuilderPointCounter - 2;
    line.m_iSecondPoint = WallChanges::sm_iBuilderPointCounter - 1;
    set.AddLineChange(line);
    const int64_t iNext = WallLineData::m_sIDCounter;
    WallManager::m_sInstance.CommitChanges(set, nullptr, true);
    return WallManager::m_sInstance.FindWallLine(iNext);
}

int CountPieces()
{
    int n = 0;
    for (const auto& spLine : WallManager::m_sInstance.GetRenderableLines())
        for (GameEntity* p : spLine->GetPieces())
            n += p ? 1 : 0;
    return n;
}

// The removed pieces are freed and their obstacles leave the path finder, off the clock.
void Settle(uint32_t& iTick)
{
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    for (int i = 0; i < 200; ++i)
        PathFindingManager::sm_singleton.Tick(++iTick);
    // The obstacle worker's rebuild is not the layout's cost: let it finish first.
    PathFindingManager::sm_singleton.GetAgent(0)->m_pObstacleSet->WaitUntilIdle();
}

void BM_LayOutAndRemovePieceLines(benchmark::State& state)
{
    PieceDefinition();
    WallManager::m_sInstance.Clear();
    WallManager::m_sInstance.SetRenderableFactory(&s_Factory);
    Nimbral::ScopedSimulationTick tick;
    uint32_t iTick = 0;
    int iPieces = 0;
    for (auto _ : state)
    {
        std::vector<VSmartPtr<WallLineData>> lines;
        for (int i = 0; i < PIECE_LINES; ++i)
            lines.emplace_back(CommitPieceLine(i));
        iPieces = CountPieces();
        for (const VSmartPtr<WallLineData>& spLine : lines)
            WallManager::m_sInstance.DestroyLine(spLine);
        state.PauseTiming();
        Settle(iTick);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PIECE_LINES);
    state.counters["pieces"] = iPieces;
    WallManager::m_sInstance.Clear();
    WallManager::m_sInstance.SetRenderableFactory(nullptr);
}
BENCHMARK(BM_LayOutAndRemovePieceLines)->Unit(benchmark::kMillisecond);

void BM_RefreshAllPieceLines(benchmark::State& state)
{
    PieceDefinition();
    WallManager::m_sInstance.Clear();
    WallManager::m_sInstance.SetRenderableFactory(&s_Factory);
    Nimbral::ScopedSimulationTick tick;
    for (int i = 0; i < PIECE_LINES; ++i)
        CommitPieceLine(i);
    uint32_t iTick = 0;
    double fMainSeconds = 0.0;
    for (auto _ : state)
    {
        // Every line laid out again: its pieces reused, moved, re-cut and their obstacles made anew.
        state.PauseTiming();
        for (const auto& spLine : WallManager::m_sInstance.GetRenderableLines())
        {
            spLine->SetPieces(spLine->GetPieces());
            spLine->SetDirty(true);
        }
        Settle(iTick);
        state.ResumeTiming();
        const double fStart = ThreadSeconds();
        WallManager::m_sInstance.UpdateDirtyRenderables();
        fMainSeconds += ThreadSeconds() - fStart;
    }
    state.counters["pieces"] = CountPieces();
    state.counters["main_thread_ms"] = 1000.0 * fMainSeconds / static_cast<double>(state.iterations());
    WallManager::m_sInstance.Clear();
    WallManager::m_sInstance.SetRenderableFactory(nullptr);
}
BENCHMARK(BM_RefreshAllPieceLines)->Unit(benchmark::kMillisecond);

void BM_WallLinesInRadius(benchmark::State& state)
{
    Definition();
    WallManager::m_sInstance.Clear();
    // 2,000 lines of 600 units in a 40 by 50 lattice over the map, turned every other one, as
    // the walls of many castles; each commit rebuilds the index, the last one leaves it fresh.
    Nimbral::ScopedSimulationTick tick;
    for (int i = 0; i < GRAPH_LINES; ++i)
    {
        WallChanges set;
        set.SetDefinition(Definition());
        const float x = 300.0f + static_cast<float>(i % 40) * 620.0f;
        const float y = 300.0f + static_cast<float>(i / 40) * 500.0f;
        WallChanges::PointChange a, b;
        a.m_iID = WallChanges::sm_iBuilderPointCounter++;
        b.m_iID = WallChanges::sm_iBuilderPointCounter++;
        a.m_vPosition = WallVector_s(x, y, 0.0f);
        b.m_vPosition =
            i % 2 ? WallVector_s(x + 600.0f, y, 0.0f) : WallVector_s(x + 420.0f, y + 420.0f, 0.0f);
        set.AddPointChange(a);
        set.AddPointChange(b);
        WallChanges::LineChange line;
        line.m_iID = WallChanges::sm_iBuilderLineCounter++;
        line.m_iFirstPoint = a.m_iID;
        line.m_iSecondPoint = b.m_iID;
        set.AddLineChange(line);
        WallManager::m_sInstance.CommitChanges(set, nullptr, false);
    }
    std::vector<WallLineHit_s> hits;
    uint32_t iStep = 0;
    size_t iFound = 0;
    for (auto _ : state)
    {
        // A gatehouse's circle (radius 600) dragged over the map.
        iStep = iStep * 1664525u + 1013904223u;
        const VisVector_cl centre(static_cast<float>(iStep % 25000u),
                                  static_cast<float>((iStep >> 16) % 25000u), 0.0f);
        hits.clear();
        GetWallLinesInRadius(centre, 600.0f, hits);
        iFound += hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = static_cast<double>(WallManager::m_sInstance.GetLines().size());
    state.counters["found/query"] = static_cast<double>(iFound) / static_cast<double>(state.iterations());
    WallManager::m_sInstance.Clear();
}
BENCHMARK(BM_WallLinesInRadius);
} // namespace
