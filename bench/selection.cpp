// Selection figures: one frame of the selection manager while a marquee is open over 2,000
// units (a 50 x 40 grid, every one under the rectangle and answering its selection priority
// from its script), the hover pick under the cursor included.

#include "entities/EntitySelectionManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "nimbral/FileManager.h"
#include "nimbral/InputManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace TorvaneBase;

namespace
{
// 50 columns by 40 rows give the 2,000 units; the marquee's far corner is worked out from the same
// two numbers.
constexpr int COLUMNS = 50;
constexpr int ROWS = 40;

void SetUpUnits()
{
    // The benchmark library may call the function several times while it settles the iteration
    // count. Without this flag each call would put another 2,000 units on the same spots.
    static bool done = false;
    if (done)
        return;
    done = true;
    Vision::Error.SetEchoToStderr(false);
    Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
    const std::filesystem::path folder = BenchFolder::Path();
    std::filesystem::create_directories(folder / "scripts");
    std::filesystem::create_directories(folder / "definitions");
    std::ofstream(folder / "scripts" / "unit.lua") << "function CanSelect(self) return 1 end\n";
    std::ofstream(folder / "definitions" / "units.xml")
        << R"(<definitions type="GenericEntityDefinition"><unit name="Unit" groups="Actor">)"
        << R"(<scripting path="scripts/unit.lua"/></unit></definitions>)";
    Nimbral::FileManager::Instance().SetDataDirectory(folder.string());
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
    Nimbral::ScopedSimulationTick tick;
    // One mesh serves all units; its two points are opposite corners of a box 80 wide, 80 deep and
    // 100 high, standing on the unit's position.
    VSmartPtr<VDynamicMesh> mesh = new VDynamicMesh();
    mesh->SetPositions({VisVector_cl(-40, -40, 0), VisVector_cl(40, 40, 100)});
    for (int i = 0; i < COLUMNS * ROWS; ++i)
    {
        // Fills row by row: unit 51 is in column 1, row 1, at (200, 200), and the last, 1999, is
        // at (9800, 7800).
        const VisVector_cl position(static_cast<float>(i % COLUMNS) * 200.0f,
                                    static_cast<float>(i / COLUMNS) * 200.0f, 0.0f);
        GameEntity* entity = GameEntityManager::sm_singleton.Create("Unit", position, VisVector_cl());
        entity->SetMesh(mesh);
        entity->SetWasVisibleInLastFrames(true);
        entity->AddToWorld(nullptr);
    }
}

void BM_MarqueeOver2000Units(benchmark::State& state)
{
    SetUpUnits();
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    input.Init(64);
    EntitySelectionManager& selection = EntitySelectionManager::Instance();
    // The button goes down at (-500, -500), before the first unit, and the cursor then moves to
    // (10000, 8000), past the last. The input update between the two registers the press at the
    // starting corner. No release follows, so the marquee stays open through the loop.
    input.SetMousePosition(-500.0f, -500.0f);
    input.SetState(Nimbral::InputManager::INPUT_MOUSE_LEFT, true);
    input.Update(0.02f);
    input.SetMousePosition(COLUMNS * 200.0f, ROWS * 200.0f);
    selection.Update(); // opens the marquee
    size_t candidates = 0;
    for (auto _ : state)
    {
        selection.Update();
        candidates = selection.GetMarqueeCandidates().size();
    }
    // Should read 2,000; a smaller figure means that the frame measured had less work.
    state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_MarqueeOver2000Units)->Unit(benchmark::kMillisecond);
} // namespace
