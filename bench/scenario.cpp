// One scenario tick over 200 events: each with one progress function in the scenario script,
// all re-evaluated together (the all-events callback pending, as after a day change), then the
// objectives' visibility and the win and lose tests.

#include "scenario/Scenario.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "scenario/ScenarioManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
constexpr int EVENTS = 200;

void BM_ScenarioTick200Events(benchmark::State& state)
{
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::filesystem::path dir = BenchFolder::Path() / "data";
    std::filesystem::create_directories(dir / "scripts" / "scenario");
    std::ofstream(dir / "scripts" / "scenario" / "scenario.lua") << R"(
stock = 3
function Stock(self) return stock, 10 end
function Fire(self) end
function WinGame(self) end
function LoseGame(self) end
)";
    Nimbral::FileManager::Instance().SetDataDirectory(dir.string());

    // 200 events: half objectives (win, kind 0, never complete), all on the same function.
    VArchive chunk;
    chunk << int32_t(1) << int32_t(0) << int32_t(EVENTS);
    for (int i = 0; i < EVENTS; ++i)
    {
        chunk << int32_t(8);
        chunk.WriteStringBinary("event" + std::to_string(i));
        chunk << uint32_t(1);
        chunk.WriteStringBinary("Stock");
        chunk.WriteStringBinary("Fire");
        chunk << int32_t(0) << (i % 2 == 0);
        if (i % 2 == 0)
            chunk << uint32_t(0) << uint32_t(0) << true << int32_t(0) << true;
        chunk << int32_t(i) << -1.0f << uint32_t(0) << int32_t(5) << false << false;
    }
    chunk << int32_t(4) << int32_t(0) << int32_t(0) << false << int32_t(0) << false << int32_t(2)
          << uint32_t(0);
    VArchive in(chunk.GetBuffer());
    ScenarioManager::sm_singleton.ReadChunk(in);

    VSmartPtr<Scenario> scenario = new Scenario();
    Nimbral::ScriptTools::BindScriptToObject(scenario, "scripts/scenario/scenario.lua", "OnConstruct|OnInit");
    scenario->RegisterEvents();
    scenario->SetInactive(false);
    Nimbral::ScopedSimulationTick tick;
    IVisCallbackDataObject_cl data(&Nimbral::FrameworkCallbacks::OnSimulationTick);
    uint32_t t = 0;
    for (auto _ : state)
    {
        Nimbral::SimulationManager::Instance().SetCurrentTick(++t);
        scenario->SetObjectiveActive(0, false);
        scenario->SetObjectiveActive(0, true); // marks every event for evaluation
        scenario->OnHandleCallback(&data);
    }
    scenario = nullptr;
    ScenarioManager::sm_singleton.ClearMapData();
}
} // namespace

BENCHMARK(BM_ScenarioTick200Events)->Unit(benchmark::kMicrosecond);
