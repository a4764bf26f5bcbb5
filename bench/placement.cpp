// The placement test of a 4 x 4-cell building (800 x 800 units) on a map of 128 x 128 cells that
// holds 1,000 buildings and 3,000 wall pieces: every test runs in full (estate cells,
// impassable cells, the estate under the position, the ground range, the overlap with every
// candidate within reach), as the preview does every frame and a script or the AI does for each
// place it weighs. Target: 50,000 tests per second.
// The counters say how many entities each test weighs for overlap ("candidates") and how many of
// them are wall pieces with the footprint box each piece makes for itself (the model's box grown
// by 80): a wall piece is found only where the entity quadtree lists it by its world bounds.
// The wall tool's mouse step on the same map: a 5,000-unit line being drawn (17 ghost pieces)
// beside the rows of wall pieces, snapped, tested piece by piece, priced and laid out again.
// Target: under 2 ms per frame.
#include "assets/ModelManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityTest.h"
#include "entities/SpatialTestInfo.h"
#include "framework/LibraryStartup.h"
#include "grid/EstateLayer.h"
#include "nimbral/FileManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "placement/BaseBuilder.h"
#include "placement/WallBuilder.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "walls/Wall.h"
#include "walls/WallPreview.h"

#include "BenchFolder.h"

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

using namespace TorvaneBase;

namespace
{
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hall name="Hall" groups="Building">
    <footprint><min x="-400" y="-400" z="0"/><max x="400" y="400" z="50"/></footprint>
  </hall>
  <house name="House" groups="Building">
    <footprint><min x="-150" y="-150" z="0"/><max x="150" y="150" z="50"/></footprint>
  </house>
</definitions>)";
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <piece name="Piece" wall_height="660" wall_width="150" walkable="0"><model name="piece"/>
    <construction_model name="piece"/><proxy_entity name="House"/>
  </piece>
</definitions>)";

struct World
{
    Player* m_pLord = nullptr;
    GameEntity* m_pTested = nullptr;
    size_t m_iWallPieces = 0;
    size_t m_iBuildings = 0;
};

GameEntity* Place(const char* szDefinition, float x, float y, float fYaw, Estate* pEstate, bool bInWorld)
{
    GameEntity* pEntity = GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0.0f),
                                                                 VisVector_cl(fYaw, 0.0f, 0.0f));
    if (!pEntity)
        return nullptr;
    auto* pLockstep = new Nimbral::LockstepTransformComponent();
    pEntity->AddComponent(pLockstep);
    pLockstep->SetPosition(VisVector_cl(x, y, 0.0f), false, false);
    pLockstep->SetOrientation(VisVector_cl(fYaw, 0.0f, 0.0f), false, false);
    // A wall piece makes its footprint box from its type, as a wall line lays it.
    if (pEntity->IsOfType(Wall::GetClassTypeId()))
        static_cast<Wall*>(pEntity)->SetWallType(Wall::WALL_STRAIGHT);
    if (bInWorld)
        pEntity->AddToWorld(pEstate);
    return pEntity;
}

const World& GetWorld()
{
    static const World s_world = []
    {
        World world;
        Vision::Error.SetEchoToStderr(false);
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        const std::filesystem::path dir = BenchFolder::Path() / "placement";
        std::filesystem::create_directories(dir / "definitions");
        std::ofstream(dir / "definitions/buildings.xml") << DEFINITIONS;
        std::ofstream(dir / "definitions/walls.xml") << WALLS;
        // The pieces' model: 300 long, 150 wide, 660 high (their bounds place them in the tree).
        std::filesystem::create_directories(dir / "models");
        std::ofstream(dir / "models/piece.tmesh") << "tmesh 1\nbbox -150 -75 0 150 75 660\nsurface s\n";
        std::ofstream(dir / "definitions/models.xml")
            << "<models><model name=\"piece\"><lod path=\"models/piece.tmesh\"/></model></models>";
        // The builder script affords every wall.
        std::filesystem::create_directories(dir / "scripts/interface");
        std::ofstream(dir / "scripts/interface/cb_builder_manager.lua")
            << "function CheckSufficientResources(player, name, factor) return 1 end\n";
        Nimbral::FileManager::Instance().SetDataDirectory(dir.string());
        ModelManager::Instance().JoinCallbacks();
        ModelManager::Instance().LoadDefinitions();
        GameEntityManager& entities = GameEntityManager::sm_singleton;
        entities.LoadDefinitions("definitions/buildings.xml");
        entities.LoadDefinitions("definitions/walls.xml");

        // 128 x 128 cells of 200 (one height sample per cell), gently rolling ground.
        VTerrainConfig config;
        config.m_iSectorCount[0] = config.m_iSectorCount[1] = 4;
        config.m_vSectorSize[0] = config.m_vSectorSize[1] = 6400.0f;
        config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 32;
        config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 4;
        VEditableTerrain* pTerrain = VEditableTerrain::Create(config);
        for (int y = 0; y < pTerrain->GetSamplesY(); ++y)
            for (int x = 0; x < pTerrain->GetSamplesX(); ++x)
                pTerrain->SetHeightSample(x, y, static_cast<float>((x * 7 + y * 3) % 11));
        VTerrainManager::GlobalManager().SetTerrain(pTerrain);
        TerrainManager::sm_singleton.OnAfterWorldLoaded(false);
        entities.OnAfterWorldLoaded();

        world.m_pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        PlayerManager::sm_singleton.SetLocalPlayer(world.m_pLord);
        EstateManager::sm_instance.CreateEstate(); // 0: nobody's
        Estate* pEstate = EstateManager::sm_instance.CreateEstate();
        world.m_pLord->AddEstate(pEstate);
        world.m_pLord->SetPrimaryEstate(pEstate);
        EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
        for (int16_t y = 0; y < 128; ++y)
            for (int16_t x = 0; x < 128; ++x)
                pLayer->Set(Location(x, y), pEstate->GetID(), false, false);

        // The tested hall stands at the centre of a clear square of 2,000 units; everything else
        // lies on grids around it: buildings 800 apart, wall pieces of 300 units in rows 600 apart.
        Nimbral::ScopedSimulationTick tick;
        const float fCentre = 12800.0f;
        auto clear = [&](float x, float y)
        { return std::abs(x - fCentre) < 1000.0f && std::abs(y - fCentre) < 1000.0f; };
        for (int i = 0; world.m_iBuildings < 1000; ++i)
        {
            const float x = 400.0f + static_cast<float>(i % 32) * 800.0f;
            const float y = 400.0f + static_cast<float>(i / 32) * 800.0f;
            if (clear(x, y))
                continue;
            if (Place("House", x, y, 0.0f, pEstate, true))
                ++world.m_iBuildings;
        }
        for (int i = 0; world.m_iWallPieces < 3000; ++i)
        {
            const float x = 550.0f + static_cast<float>(i % 80) * 300.0f;
            const float y = 200.0f + static_cast<float>(i / 80) * 600.0f;
            if (clear(x, y))
                continue;
            if (Place("Piece", x, y, 0.0f, pEstate, true))
                ++world.m_iWallPieces;
        }
        world.m_pTested = Place("Hall", fCentre, fCentre, 0.0f, nullptr, false);
        return world;
    }();
    return s_world;
}

void BM_TestPlacementOfAHallAmongThousands(benchmark::State& state)
{
    const World& world = GetWorld();
    if (!world.m_pTested || world.m_iWallPieces != 3000 || world.m_iBuildings != 1000)
    {
        state.SkipWithError("the bench world could not be built");
        return;
    }
    int64_t iPassed = 0;
    for (auto _ : state)
    {
        const bool bPlaced = BaseBuilder::TestPlacement(world.m_pLord, world.m_pTested, "GameEntity", nullptr,
                                                        BaseBuilder::PLACEMENT_TEST_BUILDERS);
        iPassed += bPlaced ? 1 : 0;
        benchmark::DoNotOptimize(bPlaced);
    }
    if (iPassed != state.iterations())
        state.SkipWithError("the tested place should be free: every test must run in full");
    // The overlap candidates each test weighs (within reach of the hall), and how many are wall
    // pieces with their footprints.
    std::vector<GameEntity*> candidates;
    SpatialTestInfo info;
    info.m_vPoint = world.m_pTested->GetPosition();
    info.SetMaxRange(BaseBuilder::OVERLAP_SEARCH_RANGE);
    GameEntityTest test;
    GameEntityManager::sm_singleton.GetEntitiesSpatial(candidates, "GameEntity", info, test,
                                                       GameEntityManager::ALL);
    double fWalls = 0.0;
    for (const GameEntity* pEntity : candidates)
        if (pEntity->IsOfType(Wall::GetClassTypeId()) && !pEntity->GetFootprintBoxes().empty())
            fWalls += 1.0;
    state.counters["candidates"] = static_cast<double>(candidates.size());
    state.counters["wall_candidates"] = fWalls;
    state.SetItemsProcessed(state.iterations());
    state.counters["tests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TestPlacementOfAHallAmongThousands);

void BM_WallToolMouseStepOnALongLine(benchmark::State& state)
{
    const World& world = GetWorld();
    // Between the last row of houses and the one before it: the line's ghost pieces overlap
    // nothing, so every piece is tested in full.
    const float y = 24000.0f;
    WallBuilder builder;
    builder.Init();
    builder.Start("Piece", 1, nullptr);
    builder.Update(VisVector_cl(500.0f, y, 0.0f));
    builder.Place(true);
    if (!world.m_pLord || !builder.IsLineInProgress())
    {
        state.SkipWithError("the wall tool could not start a line");
        return;
    }
    int64_t iPlaceable = 0;
    int iStep = 0;
    for (auto _ : state)
    {
        // The mouse moves a little every frame at the line's far end.
        builder.Update(VisVector_cl(5500.0f - static_cast<float>(iStep++ % 2) * 10.0f, y, 0.0f));
        iPlaceable += builder.GetCanPlace() ? 1 : 0;
    }
    if (iPlaceable != state.iterations())
        state.SkipWithError("the line should be placeable: every test must run in full");
    const auto& rows = builder.GetPreview()->GetRows();
    state.counters["ghost_pieces"] =
        rows.empty() ? 0.0 : static_cast<double>(rows.begin()->second.m_Ghosts.size());
    builder.DeInit();
}
BENCHMARK(BM_WallToolMouseStepOnALongLine)->Unit(benchmark::kMicrosecond);
} // namespace
