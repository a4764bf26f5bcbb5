// The build test from a script: 100,000 GameLib.DoBuilderBuildTest calls while the scripted
// builder's preview (a 300 x 300 house) moves over a map of 128 x 128 cells of 200 units with 64
// houses on a grid 3,200 apart, as an interface script does when it weighs places for a
// building. Each call runs the whole placement test (estate cells, impassable cells, the estate
// under the position, the ground range, the overlap with every house within reach); the loop
// also moves the preview. Target: under 150 ms.
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "framework/LibraryStartup.h"
#include "grid/EstateLayer.h"
#include "nimbral/FileManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "placement/BuilderManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VScriptResourceManager.h"
#include "vision/VTerrainManager.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include "BenchFolder.h"
#include "ScriptLoop.h"

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

using namespace TorvaneBase;

namespace
{
// The footprint is centred on the entity's position and reaches 150 units to each side. The name
// House is repeated in the Create call and the script command below.
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <house name="House" groups="Building">
    <footprint><min x="-150" y="-150" z="0"/><max x="150" y="150" z="50"/></footprint>
  </house>
</definitions>)";

// The static's initialiser runs once. The framework may enter the benchmark several times while it
// settles the iteration count, and each entry then gets the same world and script state.
lua_State* World()
{
    static lua_State* s_pState = []
    {
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        const std::filesystem::path dir = BenchFolder::Path() / "placement_script";
        std::filesystem::create_directories(dir / "definitions");
        std::filesystem::create_directories(dir / "scripts/interface");
        // Each temporary stream closes at the end of its statement, so the files are complete on
        // disk before LoadDefinitions asks for them.
        std::ofstream(dir / "definitions/buildings.xml") << DEFINITIONS;
        std::ofstream(dir / "scripts/interface/cb_builder_manager.lua")
            << "function CheckSufficientResources() return 1 end\n";
        Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
        GameEntityManager& entities = GameEntityManager::sm_singleton;
        entities.LoadDefinitions("definitions/buildings.xml");

        // 4 sectors of 6,400 make 25,600 units a side, and 4 x 32 samples make 128, one for each
        // cell of 200.
        VTerrainConfig config;
        config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
        config.m_vSectorSize[0] = config.m_vSectorSize[1] = 6400.0f;
        config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 32;
        config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
        VEditableTerrain* pTerrain = VEditableTerrain::Create(config);
        // Heights run from 0 to 10: sample (2, 1) gets 17 % 11 = 6.
        for (int y = 0; y < pTerrain->GetSamplesY(); ++y)
            for (int x = 0; x < pTerrain->GetSamplesX(); ++x)
                pTerrain->SetHeightSample(x, y, static_cast<float>((x * 7 + y * 3) % 11));
        // The terrain is handed over before the managers are told that the world is loaded, and
        // the estate layer is fetched only after that.
        VTerrainManager::GlobalManager().SetTerrain(pTerrain);
        TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
        entities.OnAfterWorldLoaded();

        Player* pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        PlayerManager::sm_singleton.SetLocalPlayer(pLord);
        EstateManager::sm_instance.CreateEstate(); // 0: nobody's
        Estate* pEstate = EstateManager::sm_instance.CreateEstate();
        pLord->AddEstate(pEstate);
        pLord->SetPrimaryEstate(pEstate);
        EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
        // The whole map goes to the lord's estate, so the preview stands on his land wherever it
        // moves.
        for (int16_t y = 0; y < 128; ++y)
            for (int16_t x = 0; x < 128; ++x)
                pLayer->Set(Location(x, y), pEstate->GetID(), false, false);

        // Lives until the lambda returns, so placing the houses and the script command at the end
        // both run within it.
        Nimbral::ScopedSimulationTick tick;
        for (int i = 0; i < 64; ++i)
        {
            // Columns and rows run from 1,600 to 24,000, which leaves 1,600 to each edge. House 10
            // stands at (8,000, 4,800).
            const float x = 1600.0f + static_cast<float>(i % 8) * 3200.0f;
            const float y = 1600.0f + static_cast<float>(i / 8) * 3200.0f;
            GameEntity* pHouse =
                entities.Create("House", VisVector_cl(x, y, 0.0f), VisVector_cl(0.0f, 0.0f, 0.0f));
            auto* pLockstep = new Nimbral::LockstepTransformComponent();
            pHouse->AddComponent(pLockstep);
            // The position is set before the house is added to the world.
            pLockstep->SetPosition(VisVector_cl(x, y, 0.0f), false, false);
            pHouse->AddToWorld(pEstate);
        }
        BuilderManager::sm_singleton.Init();
        LuaFuncs::Init();
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        // Starts the scripted build whose preview the timed script fetches with GetBuildProxy; the
        // builder and the script functions have to be set up first.
        luaL_dostring(L, "GameLib.PlaceEntityScripted('House')");
        return L;
    }();
    return s_pState;
}

void BM_DoBuilderBuildTest(benchmark::State& state)
{
    // The 97 cells are made before the loop, so it creates no Location per call. Both coordinates
    // lie between 10 and 109, well inside the map: i = 3 gives (21, 69). The table starts at 0
    // because i % 97 can be 0. The assert makes a run fail if no place at all was free.
    RunScriptLoop(state, World(), R"(
        local proxy = GameLib.GetBuildProxy()
        local cells = {}
        for i = 0, 96 do cells[i] = Location(10 + (i * 37) % 100, 10 + (i * 53) % 100) end
        local valid = 0
        for i = 1, 100000 do
            proxy:SetLocation(cells[i % 97])
            if GameLib.DoBuilderBuildTest() then valid = valid + 1 end
        end
        assert(valid > 0, "some places are free")
    )");
}
BENCHMARK(BM_DoBuilderBuildTest)->Unit(benchmark::kMillisecond);
} // namespace
