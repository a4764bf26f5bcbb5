// The cost of the framework's own clock: an empty simulation tick and a frame with nothing
// loaded, on the bundled game's start-up. The ticks per second the runner can reach with an
// empty world is the reciprocal of the frame figure (the runner plays one tick per frame).
#include "BenchGame.h"
#include "framework/GameFramework.h"

#include "nimbral/FileManager.h"
#include "nimbral/LocaleManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace
{

void BM_EmptySimulationTick(benchmark::State& state)
{
    if (!BenchGame::Start())
    {
        state.SkipWithError("the game did not start");
        return;
    }
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    for (auto _ : state)
        simulation.RunTick();
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameWithOneTick(benchmark::State& state)
{
    if (!BenchGame::Start())
    {
        state.SkipWithError("the game did not start");
        return;
    }
    TorvaneBase::GameFramework& game = TorvaneBase::GameFramework::Instance();
    for (auto _ : state)
    {
        Vision::Timer.AdvanceTime(Nimbral::SimulationManager::TICK_SECONDS);
        game.Run();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ticks_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_EmptySimulationTick);
BENCHMARK(BM_FrameWithOneTick);
