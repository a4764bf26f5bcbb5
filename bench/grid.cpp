// Grid throughput: square-spread walks (the searches' inner loop), layer writes with change
// recording and dispatch (what scripts and shape writers do every tick), and the channel
// layer's full recalculation.

#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/Layer.h"
#include "grid/LayerTemplate.h"
#include "grid/SquareSpread.h"
#include "pathfinding/ConvexHull2D.h"
#include "terrain/TerrainManager.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

using namespace TorvaneBase;

namespace
{
// The sample game's map: 64 x 64 cells of 200 units.
struct MapSize
{
    MapSize()
    {
        Location::SetSize(200.0f, 200.0f * 64.0f);
        // No world is loaded here: keep the layers' creation warning off the figures.
        Vision::Error.SetEchoToStderr(false);
    }
};

class CountingListener : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        m_iAreas += static_cast<Layer::LayerDispatchChangesCallbackData*>(pData)->m_pChanges->size();
    }
    size_t m_iAreas = 0;
};
} // namespace

static void BM_SquareSpreadWalk(benchmark::State& state)
{
    MapSize map;
    const int radius = static_cast<int>(state.range(0));
    int64_t cells = 0;
    for (auto _ : state)
    {
        for (SquareSpread s(Location(32, 32), radius); !s.IsEnd(); s.Next())
        {
            benchmark::DoNotOptimize(s.GetLocation());
            ++cells;
        }
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SquareSpreadWalk)->Arg(4)->Arg(16)->Arg(64);

static void BM_SquareSpreadFromCorner(benchmark::State& state)
{
    MapSize map;
    int64_t cells = 0;
    for (auto _ : state)
    {
        for (SquareSpread s(Location(0, 0), 1000); !s.IsEnd(); s.Next())
            ++cells;
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SquareSpreadFromCorner);

// Merged writes over a 16 x 16 block, then one dispatch to a listener.
static void BM_LayerMergedWritesAndDispatch(benchmark::State& state)
{
    MapSize map;
    VSmartPtr<LayerTemplate<uint16_t>> layer = new LayerTemplate<uint16_t>();
    layer->Init();
    CountingListener listener;
    layer->GetChangeCallback().RegisterCallback(&listener);
    int64_t writes = 0;
    uint16_t value = 0;
    for (auto _ : state)
    {
        ++value;
        for (int16_t y = 8; y < 24; ++y)
            for (int16_t x = 8; x < 24; ++x)
                layer->Set(Location(x, y), value, true, true);
        layer->DispatchChanges();
        writes += 256;
    }
    layer->GetChangeCallback().DeregisterCallback(&listener);
    state.counters["writes/s"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerMergedWritesAndDispatch);

// Unmerged adds scattered over the map: one pending rectangle each.
static void BM_LayerScatteredAddsAndDispatch(benchmark::State& state)
{
    MapSize map;
    VSmartPtr<LayerTemplate<int64_t>> layer = new LayerTemplate<int64_t>();
    layer->Init();
    CountingListener listener;
    layer->GetChangeCallback().RegisterCallback(&listener);
    int64_t writes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 256; ++i)
            layer->Add(Location(static_cast<int16_t>((i * 37) % 64), static_cast<int16_t>((i * 11) % 64)), 1);
        layer->DispatchChanges();
        writes += 256;
    }
    layer->GetChangeCallback().DeregisterCallback(&listener);
    state.counters["writes/s"] = benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LayerScatteredAddsAndDispatch);

// A building footprint written through the hull walker.
static void BM_LayerApplyToHull(benchmark::State& state)
{
    MapSize map;
    VSmartPtr<LayerTemplate<uint8_t>> layer = new LayerTemplate<uint8_t>();
    layer->Init();
    ConvexHull2D hull;
    hull.SetPoints(std::vector<VisVector_cl>{{-500, -300, 0}, {-500, 300, 0}, {500, 300, 0}, {500, -300, 0}});
    VisMatrix4x4_cl m;
    m.SetTranslation(VisVector_cl(6400, 6400, 0));
    for (auto _ : state)
    {
        layer->ApplyToHull(hull, 1, LayerUpdateType::FLAG, &m);
        layer->DispatchChanges();
    }
}
BENCHMARK(BM_LayerApplyToHull);

// A full channel-layer recalculation on a 256 x 256 map with scattered sources: the six stages
// that six simulation ticks share, timed together.
static void BM_ChannelLayerFullRecalculation(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Location::SetSize(200.0f, 200.0f * 256.0f);
    TerrainManager& terrain = TerrainManager::sm_singleton;
    terrain.CreateLayers();
    ContextLayer* context = terrain.GetContextLayer();
    ChannelLayer* channel = terrain.GetChannelLayer();
    for (int16_t y = 5; y < 256; y += 23)
        for (int16_t x = 7; x < 256; x += 19)
            context->Set(Location(x, y), 1, true, true);
    context->DispatchChanges();
    for (int i = 0; i < 6; ++i)
        channel->Update();
    // Each round removes one source and puts it back, which requests a fresh recalculation.
    int64_t cells = 0;
    for (auto _ : state)
    {
        context->Set(Location(7, 5), 0, true, true);
        context->DispatchChanges();
        for (int i = 0; i < 6; ++i)
            channel->Update();
        state.PauseTiming();
        context->Set(Location(7, 5), 1, true, true);
        context->DispatchChanges();
        channel->Update();
        state.ResumeTiming();
        cells += 6 * 256 * 256;
    }
    terrain.OnBeforeWorldUnloaded();
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChannelLayerFullRecalculation)->Unit(benchmark::kMicrosecond);

namespace
{
// The largest grid a map can have in this game: 256 x 256 cells.
struct LargeMap
{
    LargeMap()
    {
        Location::SetSize(200.0f, 200.0f * 256.0f);
        Vision::Error.SetEchoToStderr(false);
    }
};
} // namespace

// One million writes at random cells (a fixed sequence), each recorded as a change and merged
// into the pending areas, then the dispatch of all of them, as one tick would.
static void BM_MillionRandomWritesAndDispatch(benchmark::State& state)
{
    LargeMap map;
    VSmartPtr<LayerTemplate<uint8_t>> layer = new LayerTemplate<uint8_t>();
    layer->Init();
    CountingListener listener;
    layer->GetChangeCallback().RegisterCallback(&listener);
    uint32_t random = 12345;
    for (auto _ : state)
    {
        for (int i = 0; i < 1000000; ++i)
        {
            random = random * 1664525u + 1013904223u;
            layer->Set(Location(static_cast<int16_t>((random >> 8) & 255), static_cast<int16_t>((random >> 16) & 255)),
                       static_cast<uint8_t>(random >> 24), true, true);
        }
        layer->DispatchChanges();
    }
    layer->GetChangeCallback().DeregisterCallback(&listener);
    state.counters["writes/s"] = benchmark::Counter(1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MillionRandomWritesAndDispatch)->Unit(benchmark::kMillisecond);

static void BM_FullMapSquareSpread(benchmark::State& state)
{
    LargeMap map;
    int64_t cells = 0;
    for (auto _ : state)
        for (SquareSpread s(Location(128, 128), 256); !s.IsEnd(); s.Next())
            ++cells;
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullMapSquareSpread)->Unit(benchmark::kMillisecond);
