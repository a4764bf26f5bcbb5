// The proximity layer over a small walled castle: the initial distance map, the rebuild for an
// enemy and an allied attacker, the castle analysis with its lists and report, the name and the
// archive.

#include "../entities/EntityTestSupport.h"
#include "GridSizeKeeper.h"

#include "entities/GameEntity.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/ProximityLayer.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// The estate script answers the root the test sets in the global RootX / RootY (cells).
const char* const ESTATE_SCRIPT = R"(
function GetRootPosition(self)
  return Vector3((RootX or 10) * 200 + 100, (RootY or 10) * 200 + 100, 0)
end
)";

const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <straight name="WalkableStraight" class="GameEntity" walkable="1" wall_height="660" wall_width="150"/>
  <curved name="WalkableCurved" class="GameEntity" walkable="1" wall_height="660" wall_width="150"/>
  <cutoff name="CutOff" class="GameEntity" walkable="0" wall_height="660" wall_width="150"/>
  <straight name="Straight" class="GameEntity" walkable="0" wall_height="660" wall_width="150"/>
</definitions>)";

const char* const OTHERS = R"(<definitions type="GenericEntityDefinition">
  <gate name="Gate" groups="Gatehouses, Building"/>
  <hut name="Hut" groups="Building"/>
  <tower name="Tower" groups="SiegeTower"/>
  <moat name="Moat" groups="Moat"/>
  <ladder name="Ladder" groups="Ladder"><scripting path="scripts/ladder.lua"/></ladder>
</definitions>)";

// A ladder's top lands on the cell the global LadderTopX / LadderTopY names.
const char* const LADDER_SCRIPT = R"(
function DoFunction(self, name)
  if name == "GetTopEntryPoint" then
    return Vector3(LadderTopX * 200 + 100, LadderTopY * 200 + 100, 0)
  end
end
)";

constexpr int MAP = 32;
constexpr int ROOT = 10;
constexpr int RING = 3; // the castle wall runs at this Chebyshev distance from the root
const Location GATE(ROOT + RING, ROOT);

int Chebyshev(int ax, int ay, int bx, int by)
{
    return std::max(std::abs(ax - bx), std::abs(ay - by));
}

VisVector_cl Mid(int x, int y)
{
    return VisVector_cl(static_cast<float>(x * 200 + 100), static_cast<float>(y * 200 + 100), 0.0f);
}

class ProximityLayerTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * MAP));
        Write("scripts/estate/estate.lua", ESTATE_SCRIPT);
        Write("scripts/ladder.lua", LADDER_SCRIPT);
        Write("definitions/walls.xml", WALLS);
        Write("definitions/others.xml", OTHERS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/others.xml");
        TerrainManager::sm_singleton.CreateLayers();
        m_pContext = TerrainManager::sm_singleton.GetContextLayer();
        m_pEntities = TerrainManager::sm_singleton.GetEntityLayer();
        m_pEstates = TerrainManager::sm_singleton.GetEstateLayer();
        m_pDefender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef());
        m_pAttacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef());
        m_pCastle = EstateManager::sm_instance.CreateEstate();
        m_pCamp = EstateManager::sm_instance.CreateEstate();
        m_pDefender->AddEstate(m_pCastle);
        m_pAttacker->AddEstate(m_pCamp);
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        EntityFixture::TearDown();
    }

    static void SetGlobal(const char* szName, int iValue)
    {
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("%s = %d", szName, iValue);
    }
    void SetContext(int x, int y, int64_t iValue)
    {
        m_pContext->Set(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)), iValue, false, true);
    }
    // The castle wall: context bit 0x1 on every cell of the ring, the gate cell included.
    void BuildRing()
    {
        for (int y = ROOT - RING; y <= ROOT + RING; ++y)
            for (int x = ROOT - RING; x <= ROOT + RING; ++x)
                if (Chebyshev(x, y, ROOT, ROOT) == RING)
                    SetContext(x, y, 0x1);
    }
    // An entity of the estate standing on the cells (its position the first cell's centre,
    // unless given).
    GameEntity* Place(const char* szDefinition, Estate* pEstate, const std::vector<Location>& cells,
                      const VisVector_cl* pPosition = nullptr)
    {
        const VisVector_cl position = pPosition ? *pPosition : Mid(cells.front().x, cells.front().y);
        GameEntity* entity = GameEntityManager::sm_singleton.Create(szDefinition, position, VisVector_cl());
        EXPECT_NE(entity, nullptr) << szDefinition;
        if (!entity)
            return nullptr;
        entity->AddToWorld(pEstate);
        for (const Location& cell : cells)
        {
            m_pEntities->Set(cell, static_cast<int64_t>(entity->GetUniqueID()), false, true);
            m_pEstates->Set(cell, pEstate->GetID(), false, true);
        }
        return entity;
    }
    ProximityLayer* MakeLayer()
    {
        m_pCastle->CreateProximityLayer();
        return m_pCastle->GetProximityLayer();
    }
    static std::vector<std::string> Names(const std::vector<GameEntity*>& entities)
    {
        std::vector<std::string> names;
        for (GameEntity* entity : entities)
            names.push_back(entity->GetDefinition()->GetName() + "@" +
                            std::to_string(static_cast<int>(entity->GetPosition().x) / 200) + "," +
                            std::to_string(static_cast<int>(entity->GetPosition().y) / 200));
        return names;
    }
    int Value(int x, int y) const
    {
        return m_pCastle->GetProximityLayer()->GetCell(
            Location(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    }

    GridTestSupport::GridSizeKeeper m_Size;
    Nimbral::ScopedSimulationTick m_Tick;
    ContextLayer* m_pContext = nullptr;
    EntityLayer* m_pEntities = nullptr;
    EstateLayer* m_pEstates = nullptr;
    Player* m_pDefender = nullptr;
    Player* m_pAttacker = nullptr;
    Estate* m_pCastle = nullptr;
    Estate* m_pCamp = nullptr;
};
} // namespace

TEST_F(ProximityLayerTest, InitMarksTheEnclosureAndCountsStepsBeyondIt)
{
    BuildRing();
    ProximityLayer* layer = MakeLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->IsInitialized());
    for (int y = 0; y < MAP; ++y)
        for (int x = 0; x < MAP; ++x)
        {
            const int steps = Chebyshev(x, y, ROOT, ROOT);
            const int expected = steps < RING ? 1 : 1 + steps - (RING - 1);
            ASSERT_EQ(expected, Value(x, y)) << x << "," << y;
        }
    // A second creation keeps the layer it has.
    m_pCastle->CreateProximityLayer();
    EXPECT_EQ(layer, m_pCastle->GetProximityLayer());
}

TEST_F(ProximityLayerTest, InitCapsDistancesAt254OnALargeMap)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 256));
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    TerrainManager::sm_singleton.CreateLayers();
    m_pContext = TerrainManager::sm_singleton.GetContextLayer();
    // A root in the corner shut in by three blocked cells: its enclosure is the one cell.
    SetGlobal("RootX", 0);
    SetGlobal("RootY", 0);
    SetContext(1, 0, 0x1);
    SetContext(0, 1, 0x1);
    SetContext(1, 1, 0x1);
    MakeLayer();
    EXPECT_EQ(1, Value(0, 0));
    EXPECT_EQ(2, Value(1, 1));
    EXPECT_EQ(253, Value(252, 0));
    EXPECT_EQ(254, Value(253, 100));
    EXPECT_EQ(254, Value(254, 3));
    EXPECT_EQ(254, Value(255, 255));
}

TEST_F(ProximityLayerTest, AnOpenEstateStopsItsInteriorFillPastTheLimit)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 128));
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    TerrainManager::sm_singleton.CreateLayers();
    SetGlobal("RootX", 64);
    SetGlobal("RootY", 64);
    ProximityLayer* layer = MakeLayer();
    auto countOnes = [layer]()
    { return std::count(layer->GetCells().begin(), layer->GetCells().end(), ProximityLayer::INTERIOR); };
    // The list is taken while it holds at most 2000 cells; the last cell taken adds up to 8.
    EXPECT_GT(countOnes(), 2000);
    EXPECT_LE(countOnes(), 2008);

    layer->Rebuild(Location(0, 0), m_pCamp, 50);
    EXPECT_GT(countOnes(), 50);
    EXPECT_LE(countOnes(), 58);
}

TEST_F(ProximityLayerTest, RebuildForAnEnemyClosesTheGateBuilding)
{
    BuildRing();
    Place("Gate", m_pCastle, {GATE});
    ProximityLayer* layer = MakeLayer();
    const Location start(25, ROOT);
    layer->Rebuild(start, m_pCamp);

    for (int y = ROOT - 2; y <= ROOT + 2; ++y)
        for (int x = ROOT - 2; x <= ROOT + 2; ++x)
            EXPECT_EQ(1, Value(x, y)) << x << "," << y;
    // The gate is castle ground, the wall beside it untouched, the cell outside it the frontier.
    EXPECT_EQ(2, Value(GATE.x, GATE.y));
    EXPECT_EQ(255, Value(GATE.x, GATE.y + 1));
    EXPECT_EQ(255, Value(ROOT - RING, ROOT));
    ASSERT_FALSE(layer->GetFrontier().empty());
    EXPECT_TRUE(layer->GetFrontier().front() == Location(GATE.x + 1, ROOT));
    EXPECT_EQ(3, Value(14, 10));
    EXPECT_EQ(4, Value(15, 10));
    EXPECT_EQ(4, Value(15, 11));
    EXPECT_EQ(9, Value(20, 10));
    EXPECT_EQ(8, Value(14, 5));
    EXPECT_EQ(8, Value(19, 15));
    // The start is visited by the attacker fill but keeps its 255.
    EXPECT_EQ(255, Value(start.x, start.y));
    EXPECT_EQ(13, Value(start.x - 1, start.y + 1));
}

TEST_F(ProximityLayerTest, RebuildForAnAllyPassesThroughTheGateBuilding)
{
    BuildRing();
    Place("Gate", m_pCastle, {GATE});
    Estate* friendly = EstateManager::sm_instance.CreateEstate();
    m_pDefender->AddEstate(friendly);
    ProximityLayer* layer = MakeLayer();
    layer->Rebuild(Location(25, ROOT), friendly);
    EXPECT_EQ(1, Value(ROOT, ROOT));
    EXPECT_EQ(1, Value(ROOT + 2, ROOT));
    EXPECT_EQ(3, Value(GATE.x, GATE.y));
    EXPECT_EQ(4, Value(GATE.x + 1, GATE.y));
    EXPECT_EQ(5, Value(GATE.x + 2, GATE.y));
    EXPECT_EQ(255, Value(GATE.x, GATE.y + 1));

    // Without an owner the attacker counts as an enemy: the gate closes again.
    Estate* stray = EstateManager::sm_instance.CreateEstate();
    layer->Rebuild(Location(25, ROOT), stray);
    EXPECT_EQ(2, Value(GATE.x, GATE.y));
    EXPECT_EQ(3, Value(GATE.x + 1, GATE.y));
}

TEST_F(ProximityLayerTest, AnalyzeFromOutsideListsTheExposedWallsAndGateNearestFirst)
{
    BuildRing();
    // Four walls of the castle, one per side but the gate's; each stands on its side's cells.
    auto side = [](int x0, int y0, int dx, int dy, int count)
    {
        std::vector<Location> cells;
        for (int i = 0; i < count; ++i)
        {
            const Location cell(static_cast<int16_t>(x0 + dx * i), static_cast<int16_t>(y0 + dy * i));
            if (cell != GATE)
                cells.push_back(cell);
        }
        return cells;
    };
    const VisVector_cl west = Mid(ROOT - RING, ROOT), north = Mid(ROOT, ROOT + RING);
    const VisVector_cl south = Mid(ROOT, ROOT - RING), east = Mid(ROOT + RING, ROOT + 1);
    Place("WalkableStraight", m_pCastle, side(ROOT - RING, ROOT - RING, 0, 1, 7), &west);
    Place("WalkableCurved", m_pCastle, side(ROOT - RING + 1, ROOT + RING, 1, 0, 6), &north);
    Place("CutOff", m_pCastle, side(ROOT - RING + 1, ROOT - RING, 1, 0, 6), &south);
    GameEntity* eastWall = Place("Straight", m_pCastle, side(ROOT + RING, ROOT - RING + 1, 0, 1, 5), &east);
    Place("Gate", m_pCastle, {GATE});
    // A siege tower and a moat of the castle out in the field, each on a blocked cell.
    SetContext(20, 20, 0x2);
    SetContext(2, 2, 0x2);
    Place("Tower", m_pCastle, {Location(20, 20)});
    Place("Moat", m_pCastle, {Location(2, 2)});
    // The camp's own hut on a blocked cell is not the castle's: not listed.
    SetContext(25, 25, 0x2);
    m_pEstates->Set(Location(25, 25), 1, false, true);

    ProximityLayer* layer = MakeLayer();
    const Location start(ROOT - RING - 2, ROOT + 1); // west of the castle
    layer->Rebuild(start, m_pCamp);
    VisLogCapture log;
    layer->Analyze(start, m_pCamp);

    EXPECT_EQ((std::vector<std::string>{"WalkableStraight@7,10", "WalkableCurved@10,13", "CutOff@10,7",
                                        "Straight@13,11"}),
              Names(layer->GetWalls()));
    EXPECT_EQ((std::vector<std::string>{"WalkableStraight@7,10", "WalkableCurved@10,13"}),
              Names(layer->GetWalkableWalls()));
    EXPECT_EQ((std::vector<std::string>{"WalkableStraight@7,10", "Straight@13,11"}),
              Names(layer->GetDockableWalls()));
    EXPECT_EQ((std::vector<std::string>{"Gate@13,10"}), Names(layer->GetGatehouses()));
    EXPECT_EQ((std::vector<std::string>{"Tower@20,20"}), Names(layer->GetSiegeTowers()));
    EXPECT_EQ((std::vector<std::string>{"Moat@2,2"}), Names(layer->GetMoats()));
    EXPECT_TRUE(layer->GetLadders().empty());
    EXPECT_EQ(0, layer->GetNumProximity1FreeTiles());
    EXPECT_EQ(0, layer->GetNumProximity2FreeTiles());
    EXPECT_EQ((std::vector<std::string>{
                  "InvasionTask.AnalyzeState : Obtaining layers...",
                  "-------------------------------------------------------",
                  "          : Exposed Proximity 1 (access to keep): 0",
                  "          : Exposed Proximity 2 (access to castle edge): 0",
                  "          : Exposed Walls: 4",
                  "          : Exposed Walkable Walls: 2",
                  "          : Exposed Dockable Walls: 2",
                  "          : Exposed Gatehouses: 1",
                  "          : Exposed Ladders: 0",
                  "          : Exposed Siege Towers: 1",
                  "          : Exposed Moats: 1",
                  "-------------------------------------------------------",
              }),
              log.GetTexts(VLogLevel_e::SystemMessage));

    // A wall that dies after the analysis is skipped by the accessors, not handed out.
    {
        Nimbral::ScopedSimulationTick tick;
        GameEntityManager::sm_singleton.Remove(eastWall, true, 0, false);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_EQ(3u, layer->GetWalls().size());
    EXPECT_EQ((std::vector<std::string>{"WalkableStraight@7,10"}), Names(layer->GetDockableWalls()));
}

TEST_F(ProximityLayerTest, AGateOwnedByAnAllyOfTheAttackerOpensTheKeep)
{
    BuildRing();
    ProximityLayer* layer = MakeLayer();
    const Location start(25, ROOT);
    // The camp's own gate in the castle wall (blocked, but without the closing bit): the
    // analysis walks through it to the keep.
    SetContext(GATE.x, GATE.y, 0x2);
    Place("Gate", m_pCamp, {GATE});
    m_pEstates->Set(GATE, m_pCastle->GetID(), false, true);
    layer->Rebuild(start, m_pCamp);
    layer->Analyze(start, m_pCamp);
    EXPECT_TRUE(layer->GetGatehouses().empty());
    // The gate cell is castle ground; of the keep only the three cells beside it are counted
    // (cells of value 1 are not walked on).
    EXPECT_EQ(1, layer->GetNumProximity2FreeTiles());
    EXPECT_EQ(3, layer->GetNumProximity1FreeTiles());

    // The same gate when the attacker has no owner: closed, and listed as the castle's (it
    // stands on the castle's cell).
    m_pAttacker->RemoveEstate(m_pCamp);
    layer->Analyze(start, m_pCamp);
    EXPECT_EQ(0, layer->GetNumProximity1FreeTiles());
    EXPECT_EQ(0, layer->GetNumProximity2FreeTiles());
    EXPECT_EQ(1u, layer->GetGatehouses().size());
}

TEST_F(ProximityLayerTest, ALadderOfAnotherEstateLeadingInsideIsListedOnce)
{
    BuildRing();
    ProximityLayer* layer = MakeLayer();
    const Location start(25, ROOT);
    // The camp's ladder leans on the east wall from outside: its cell is blocked and the camp's.
    const Location foot(GATE.x + 1, ROOT + 2);
    SetContext(foot.x, foot.y, 0x2);
    SetGlobal("LadderTopX", ROOT + 2);
    SetGlobal("LadderTopY", ROOT + 2);
    GameEntity* ladder = Place("Ladder", m_pCamp, {foot});
    layer->Rebuild(start, m_pCamp);
    layer->Analyze(start, m_pCamp);
    EXPECT_EQ(std::vector<GameEntity*>{ladder}, layer->GetLadders());

    // A top that lands outside the castle gives nothing.
    m_pEstates->Set(Location(ROOT + 2, ROOT + 2), m_pCamp->GetID(), false, true);
    layer->Analyze(start, m_pCamp);
    EXPECT_TRUE(layer->GetLadders().empty());
}

TEST_F(ProximityLayerTest, NamesAndViewability)
{
    VSmartPtr<ProximityLayer> orphan = new ProximityLayer();
    EXPECT_STREQ("Proximity (NULL)", orphan->GetName());
    EXPECT_FALSE(orphan->IsViewableByLocalPlayer());
    ProximityLayer* layer = MakeLayer();
    EXPECT_STREQ("Proximity (Estate1)", layer->GetName());
    EXPECT_FALSE(layer->IsViewableByLocalPlayer());
    PlayerManager::sm_singleton.SetLocalPlayer(m_pDefender);
    EXPECT_TRUE(layer->IsViewableByLocalPlayer());
    PlayerManager::sm_singleton.SetLocalPlayer(m_pAttacker);
    EXPECT_FALSE(layer->IsViewableByLocalPlayer());
    // De-initialising forgets the estate.
    VSmartPtr<ProximityLayer> keep = layer;
    layer->DeInit();
    EXPECT_STREQ("Proximity (NULL)", layer->GetName());
    EXPECT_EQ(nullptr, layer->GetEstate());
}

TEST_F(ProximityLayerTest, ArchiveRoundTripKeepsCellsAndEstate)
{
    BuildRing();
    ProximityLayer* layer = MakeLayer();
    layer->Rebuild(Location(25, ROOT), m_pCamp);
    VArchive out;
    out.WriteObject(m_pCastle);
    out.WriteObject(layer);
    const std::vector<uint8_t> bytes = out.GetBuffer();
    {
        VArchive in(bytes);
        Estate* estate = in.ReadObject<Estate>();
        ProximityLayer* loaded = in.ReadObject<ProximityLayer>();
        ASSERT_FALSE(in.IsFailed());
        ASSERT_NE(loaded, nullptr);
        VSmartPtr<Estate> keepEstate = estate;
        VSmartPtr<ProximityLayer> keepLayer = loaded;
        EXPECT_EQ(estate, loaded->GetEstate());
        EXPECT_EQ(estate->GetProximityLayer(), loaded);
        EXPECT_EQ(layer->GetCells(), loaded->GetCells());
        EXPECT_STREQ("Proximity (Estate1)", loaded->GetName());
        estate->DeInit();
    }
    // Cut anywhere inside the cells, the record fails without a crash.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 70);
    VisLogCapture log;
    VArchive in(cut);
    VSmartPtr<Estate> estate = in.ReadObject<Estate>();
    EXPECT_TRUE(in.IsFailed());
    if (estate)
        estate->DeInit();
}

TEST_F(ProximityLayerTest, AttackerDistancesStopAt253)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 256));
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    TerrainManager::sm_singleton.CreateLayers();
    m_pContext = TerrainManager::sm_singleton.GetContextLayer();
    m_pEntities = TerrainManager::sm_singleton.GetEntityLayer();
    m_pEstates = TerrainManager::sm_singleton.GetEstateLayer();
    // The keep in the corner, shut in but for a gate building at (1, 0).
    SetGlobal("RootX", 0);
    SetGlobal("RootY", 0);
    SetContext(1, 0, 0x1);
    SetContext(0, 1, 0x1);
    SetContext(1, 1, 0x1);
    Place("Gate", m_pCastle, {Location(1, 0)});
    ProximityLayer* layer = MakeLayer();
    layer->Rebuild(Location(255, 255), m_pCamp);
    EXPECT_EQ(2, Value(1, 0));
    EXPECT_EQ(3, Value(2, 0));
    // 3 + steps from (2, 0), until the cap.
    EXPECT_EQ(252, Value(251, 0));
    EXPECT_EQ(253, Value(252, 0));
    EXPECT_EQ(253, Value(253, 0));
    EXPECT_EQ(253, Value(254, 7));
}

// The distance fill lowers a cell again whenever a neighbour offers a shorter way, so a value
// pushed past the cap by one cell is pulled back by its neighbours at the cap: only a cell
// whose every open neighbour lies nearer the frontier keeps what it got first. Here the far
// edge of the map is closed but for one such cell, one step past the last uncapped ring.
TEST_F(ProximityLayerTest, AttackerDistanceCapHoldsInADeadEndPastIt)
{
    ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * 256));
    TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
    TerrainManager::sm_singleton.CreateLayers();
    m_pContext = TerrainManager::sm_singleton.GetContextLayer();
    m_pEntities = TerrainManager::sm_singleton.GetEntityLayer();
    m_pEstates = TerrainManager::sm_singleton.GetEstateLayer();
    // The keep at (4, 4), walled in with a gate building at (5, 4): the frontier is (6, 4).
    SetGlobal("RootX", 4);
    SetGlobal("RootY", 4);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{3, 4}, {4, 3}, {4, 5}, {5, 3}, {5, 4}, {5, 5}})
        SetContext(x, y, 0x1);
    Place("Gate", m_pCastle, {Location(5, 4)});
    // Row 255 lies 251 steps from the frontier; only (100, 255) stays open.
    for (int x = 0; x < 256; ++x)
        if (x != 100)
            SetContext(x, 255, 0x1);
    ProximityLayer* layer = MakeLayer();
    layer->Rebuild(Location(128, 128), m_pCamp);
    EXPECT_EQ(3, Value(6, 4));
    EXPECT_EQ(252, Value(100, 253));
    EXPECT_EQ(253, Value(100, 254));
    EXPECT_EQ(253, Value(100, 255));
    EXPECT_EQ(ProximityLayer::UNTOUCHED, Value(101, 255));
}

namespace
{
// The initial fill as stepping from cell to cell does it, on plain arrays: the interior over
// open context ground (no squeezing between two blocked straight neighbours) while the list
// holds at most the limit, then step distances over the same list.
struct ReferenceFill_s
{
    std::vector<uint8_t> m_Cells;
    std::vector<std::pair<int, int>> m_Region;
};

ReferenceFill_s ReferenceInit(const std::vector<uint16_t>& context, int iSide, int iRootX, int iRootY)
{
    // Off the map, or past the context layer's cells (one made for a smaller map), reads open.
    auto at = [&](int x, int y)
    {
        const size_t i = size_t(x) + size_t(y) * size_t(iSide);
        return x >= 0 && y >= 0 && x < iSide && y < iSide && i < context.size() ? context[i] : 0;
    };
    ReferenceFill_s f;
    f.m_Cells.assign(size_t(iSide * iSide), ProximityLayer::UNTOUCHED);
    f.m_Cells[size_t(iRootX + iRootY * iSide)] = ProximityLayer::INTERIOR;
    f.m_Region.push_back({iRootX, iRootY});
    const auto& dx = ProximityLayer::DIRECTION_DX;
    const auto& dy = ProximityLayer::DIRECTION_DY;
    for (size_t i = 0; i < f.m_Region.size() && f.m_Region.size() <= ProximityLayer::INIT_INTERIOR_LIMIT; ++i)
    {
        const auto [x, y] = f.m_Region[i];
        for (size_t d = 0; d < 8; ++d)
        {
            const int nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || ny < 0 || nx >= iSide || ny >= iSide || at(nx, ny) != 0)
                continue;
            if (d % 2 == 1 && at(x + dx[(d + 7) % 8], y + dy[(d + 7) % 8]) != 0 &&
                at(x + dx[(d + 1) % 8], y + dy[(d + 1) % 8]) != 0)
                continue;
            uint8_t& cell = f.m_Cells[size_t(nx + ny * iSide)];
            if (cell != ProximityLayer::UNTOUCHED)
                continue;
            cell = ProximityLayer::INTERIOR;
            f.m_Region.push_back({nx, ny});
        }
    }
    for (size_t i = 0; i < f.m_Region.size(); ++i)
    {
        const auto [x, y] = f.m_Region[i];
        const int distance =
            std::min<int>(f.m_Cells[size_t(x + y * iSide)] + 1, ProximityLayer::INIT_DISTANCE_CAP);
        for (size_t d = 0; d < 8; ++d)
        {
            const int nx = x + dx[d], ny = y + dy[d];
            if (nx < 0 || ny < 0 || nx >= iSide || ny >= iSide ||
                f.m_Cells[size_t(nx + ny * iSide)] <= distance)
                continue;
            f.m_Cells[size_t(nx + ny * iSide)] = uint8_t(distance);
            f.m_Region.push_back({nx, ny});
        }
    }
    return f;
}
} // namespace

// Walls scattered at several densities, roots anywhere (the map's edges and corners among them),
// on maps from small to large enough for the interior limit and the distance cap: the cells and
// the region list, in order, are those of the reference fill.
TEST_F(ProximityLayerTest, InitMatchesTheStepByStepFill)
{
    struct Case_s
    {
        int m_iSide, m_iPercent, m_iRootX, m_iRootY;
        int m_iLayersSide = 0; // the map the layers were made for, when another
    } CASES[] = {{MAP, 0, 0, 0},        {MAP, 15, 10, 10},           {MAP, 35, MAP - 1, 5},
                 {MAP, 60, 7, MAP - 1}, {MAP, 35, MAP - 1, MAP - 1}, {128, 5, 64, 64},
                 {128, 25, 0, 127},     {256, 10, 200, 3},           {64, 20, 3, 20, MAP}};
    uint32_t iSeed = 1;
    auto next = [&iSeed]
    {
        iSeed = iSeed * 1103515245u + 12345u;
        return (iSeed >> 16) & 0x7FFF;
    };
    for (const Case_s& c : CASES)
    {
        ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * float(c.m_iLayersSide ? c.m_iLayersSide : c.m_iSide)));
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.CreateLayers();
        m_pContext = TerrainManager::sm_singleton.GetContextLayer();
        ASSERT_TRUE(Location::SetSize(200.0f, 200.0f * float(c.m_iSide)));
        for (int y = 0; y < c.m_iSide; ++y)
            for (int x = 0; x < c.m_iSide; ++x)
                if (int(next() % 100) < c.m_iPercent && (x != c.m_iRootX || y != c.m_iRootY))
                    SetContext(x, y, (next() % 2) ? 0x1 : 0x8000);
        SetGlobal("RootX", c.m_iRootX);
        SetGlobal("RootY", c.m_iRootY);
        Estate* pEstate = EstateManager::sm_instance.CreateEstate();
        m_pDefender->AddEstate(pEstate);
        pEstate->CreateProximityLayer();
        ProximityLayer* layer = pEstate->GetProximityLayer();
        ASSERT_NE(layer, nullptr);
        const ReferenceFill_s expected =
            ReferenceInit(m_pContext->GetCells(), c.m_iSide, c.m_iRootX, c.m_iRootY);
        const std::string sCase = std::to_string(c.m_iSide) + " cells, " + std::to_string(c.m_iPercent) + "%";
        ASSERT_TRUE(layer->GetCells() == expected.m_Cells) << sCase;
        const std::vector<Location>& region = layer->GetRegion();
        ASSERT_EQ(region.size(), expected.m_Region.size()) << sCase;
        for (size_t i = 0; i < region.size(); ++i)
            ASSERT_TRUE(region[i].x == expected.m_Region[i].first &&
                        region[i].y == expected.m_Region[i].second)
                << sCase << ", entry " << i;
    }
}
