// One frame of a flock of 300 birds: every member's steering over all the others (alignment,
// separation, cohesion, target), then the moves. The birds start on a grid 50 apart, so every
// pair is within the neighbour range, the costliest case.

#include "entities/FlockController.h"
#include "framework/LibraryStartup.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace TorvaneBase;

namespace
{
void BM_FlockFrame(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const int iMembers = static_cast<int>(state.range(0));
    VSmartPtr<FlockController> spFlock = new FlockController();
    std::vector<VSmartPtr<GameEntity>> members;
    for (int i = 0; i < iMembers; ++i)
    {
        VSmartPtr<GameEntity> spBird = new GameEntity();
        spBird->SetPosition(static_cast<float>(i % 20) * 50.0f, static_cast<float>(i / 20) * 50.0f, 800.0f);
        spBird->SetOrientation(static_cast<float>(i * 7 % 360), 0.0f, 0.0f);
        members.push_back(spBird);
        spFlock->AddMember(spBird);
    }
    spFlock->SetTarget(VisVector_cl(100000.0f, 100000.0f, 0.0f));
    for (auto _ : state)
        spFlock->Update(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * iMembers);
    spFlock = nullptr;
    members.clear();
    Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
}
BENCHMARK(BM_FlockFrame)->Arg(300)->Unit(benchmark::kMicrosecond);
} // namespace
