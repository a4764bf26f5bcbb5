// Animation figures with 2,000 animated entities: one simulation tick of animation work (the
// engine's animation step over one tick's time, the animation clocks with the completions and
// queue changes they bring, and every entity asking whether its animation is complete), and
// one frame of PoseManager::Update with the shared pool full and every entity on screen
// blending.

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/FileManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VisAnimControl.h"
#include "vision/VisError.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace TorvaneBase;

namespace
{
constexpr int ENTITY_COUNT = 2000;

void WriteFile(const std::filesystem::path& path, const char* szText)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << szText;
}

// A data folder with one unit model and four animations, loaded once.
void SetUpAssets()
{
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::filesystem::path dir = BenchFolder::Path() / "data";
    WriteFile(dir / "models/unit.tmesh", "tmesh 1\nbone root -1\nbone hand 0\nsurface body\n");
    WriteFile(dir / "anims/unit.tanim", "tanim 1\nsequence Idle skeletal 2.0\nsequence Walk skeletal 1.0\n"
                                        "sequence Attack skeletal 0.5\nsequence Die skeletal 1.5\n");
    WriteFile(
        dir / "definitions/models.xml",
        R"(<models><model name="unit"><lod path="models/unit.tmesh"/><animation name="*"/></model></models>)");
    WriteFile(dir / "definitions/animations.xml", R"(<animations>
        <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="walk" sequence="Walk" file="anims/unit.tanim"/>
        <animation name="attack" sequence="Attack" file="anims/unit.tanim"/>
        <animation name="die" sequence="Die" file="anims/unit.tanim"/></animations>)");
    Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
    ModelManager::Instance().LoadDefinitions();
    AnimationManager::sm_singleton.LoadDefinitions();
    PoseManager::Instance().Init();
}

std::vector<VSmartPtr<GameEntity>> MakeEntities(bool bShared, bool bVisible)
{
    std::vector<VSmartPtr<GameEntity>> entities;
    for (int i = 0; i < ENTITY_COUNT; ++i)
    {
        VSmartPtr<GameEntity> sp = new GameEntity();
        sp->SetModel(1u);
        sp->SetWasVisibleInLastFrames(bVisible);
        sp->SetAnimationQueueLooping(true);
        sp->PlayAnimation(1 + static_cast<unsigned>(i % 4), true, bShared, true);
        sp->QueueAnimation(1 + static_cast<unsigned>((i + 1) % 4), true, bShared, true);
        entities.push_back(sp);
    }
    return entities;
}

void BM_AnimationTick(benchmark::State& state)
{
    SetUpAssets();
    Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    simulation.SetInSimulationTick(true);
    std::vector<VSmartPtr<GameEntity>> entities = MakeEntities(false, false);
    for (VSmartPtr<GameEntity>& sp : entities)
        sp->ResetAnimationCounter();
    uint32_t iTick = 0;
    for (auto _ : state)
    {
        simulation.SetCurrentTick(++iTick);
        VisAnimControl_cl::AdvanceAll(0.025f);
        GameEntity::UpdateAnimationClocks();
        int iComplete = 0;
        for (VSmartPtr<GameEntity>& sp : entities)
            if (sp->AnimationComplete(1.0f))
            {
                sp->ResetAnimationCounter();
                ++iComplete;
            }
        benchmark::DoNotOptimize(iComplete);
    }
    for (VSmartPtr<GameEntity>& sp : entities)
        PoseManager::Instance().ReleaseEntity(sp);
    simulation.SetInSimulationTick(false);
}
BENCHMARK(BM_AnimationTick)->Unit(benchmark::kMicrosecond);

void BM_PoseManagerUpdateFullPool(benchmark::State& state)
{
    SetUpAssets();
    // Every entity from the pool (the pool fills and then shares), then every one of them, on
    // screen, changes animation: 2,000 hand-overs blending at once.
    std::vector<VSmartPtr<GameEntity>> entities = MakeEntities(true, true);
    for (int i = 0; i < ENTITY_COUNT; ++i)
        entities[static_cast<size_t>(i)]->PlayAnimation(1 + static_cast<unsigned>((i + 2) % 4), true, true,
                                                        true);
    state.counters["pool"] = static_cast<double>(PoseManager::Instance().GetPool().size());
    state.counters["handovers"] = static_cast<double>(PoseManager::Instance().GetHandOvers().size());
    for (auto _ : state)
        PoseManager::Instance().Update();
    for (VSmartPtr<GameEntity>& sp : entities)
        PoseManager::Instance().ReleaseEntity(sp);
}
BENCHMARK(BM_PoseManagerUpdateFullPool)->Unit(benchmark::kMicrosecond);
} // namespace
