// The siege-target searches on small hand-made maps: open ground (context 0), blocked cells
// (context 0x1) and the target estate's walls and stake traps with their proximity values set
// cell by cell, so every score and every step count is known.

#include "../entities/EntityTestSupport.h"
#include "../grid/GridSizeKeeper.h"
#include "../scripting/ScriptTestSupport.h"

#include "actors/Actor.h"
#include "actors/SiegeTargetSearch.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/ProximityLayer.h"
#include "grid/SpreadLayer.h"
#include "grid/TempLayer.h"
#include "nimbral/EntityManager.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "scripting/LuaFuncs.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"
#include "vision/VisError.h"

#include <string>
#include <vector>

using namespace TorvaneBase;
using EntityTest::Recorded;

namespace
{
// Walls are attackable; "Wall" refuses a melee slot, "OpenWall" offers one while the global
// Offer is not false. The walker answers "IsInRange" from the global InRange (a table of "x,y"
// target cells, or true).
const char* const WALL_SCRIPT = R"(
function DoFunction(self, name, actor, a, b, c)
  if name == "IsAttackable" then return 1 end
  if name == "GetMeleeSlot" then
    Record("slot refused " .. tostring(a) .. tostring(b) .. tostring(c))
    return 0
  end
end
)";

const char* const OPEN_WALL_SCRIPT = R"(
function DoFunction(self, name, actor, a, b, c)
  if name == "IsAttackable" then return 1 end
  if name == "GetMeleeSlot" then
    Record("slot offered " .. tostring(a) .. tostring(b) .. tostring(c))
    if Offer == false then return 0 end
    return 1
  end
end
)";

const char* const WALKER_SCRIPT = R"(
function DoChore(self, chore, id, phase) return 0 end
function DoFunction(self, name, from, to)
  if name == "IsInRange" then
    local key = math.floor(to.x / 200) .. "," .. math.floor(to.y / 200)
    Record("range " .. key)
    return InRange == true or (type(InRange) == "table" and InRange[key] == true)
  end
end
function ProbeAttackPoint(self, estate)
  local point, target = AILib.FindAttackPoint(Location(3, 4), Location(20, 4), estate, self)
  Record(tostring(point:IsValidMapLocation()) .. " " .. target.x .. "," .. target.y)
end
)";

const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <wall name="Wall" groups="Wall"><scripting path="scripts/wall.lua"/></wall>
  <wall name="OpenWall" groups="Wall"><scripting path="scripts/open_wall.lua"/></wall>
  <trap name="Trap" groups="StakeTrap"/>
  <hut name="Hut" groups="Building"/>
</definitions>)";

const char* const UNITS = R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit>
  <unit name="Mute"/>
</definitions>)";

} // namespace

namespace TorvaneBase
{
void PrintTo(const Location& cell, std::ostream* pStream)
{
    *pStream << "(" << cell.x << ", " << cell.y << ")";
}
} // namespace TorvaneBase

namespace
{
Location Cell(int x, int y)
{
    return Location(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

VisVector_cl Mid(int x, int y)
{
    return VisVector_cl(static_cast<float>(x * 200 + 100), static_cast<float>(y * 200 + 100), 0.0f);
}

class SiegeTargetSearchTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Vision::Error.SetEchoToStderr(false);
        Write("scripts/estate/estate.lua",
              "function GetRootPosition(self) return Vector3(100, 100, 0) end\n");
        Write("scripts/wall.lua", WALL_SCRIPT);
        Write("scripts/open_wall.lua", OPEN_WALL_SCRIPT);
        Write("scripts/walker.lua", WALKER_SCRIPT);
        Write("definitions/others.xml", DEFINITIONS);
        Write("definitions/units.xml", UNITS);
        ASSERT_TRUE(LuaFuncs::Init());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/others.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
        m_pDefender = PlayerManager::sm_singleton.CreatePlayer("Defender", VColorRef());
        m_pAttacker = PlayerManager::sm_singleton.CreatePlayer("Attacker", VColorRef());
        m_pCastle = EstateManager::sm_instance.CreateEstate();
        m_pCamp = EstateManager::sm_instance.CreateEstate();
        m_pDefender->AddEstate(m_pCastle);
        m_pAttacker->AddEstate(m_pCamp);
        Nimbral::SimulationManager::Instance().SetCurrentTick(100);
        ASSERT_TRUE(PathFindingManager::sm_singleton.Init());
        MakeMap(64);
    }
    void TearDown() override
    {
        m_Walkers.clear();
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        PathFindingManager::sm_singleton.Reset();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        EntityFixture::TearDown();
        PathFindingManager::sm_singleton.DeInit();
    }

    // An open map of the size (cells of 200), a flat mesh over it, and the castle's proximity
    // layer with every cell at the value.
    void MakeMap(int iCells, uint8_t iProximity = 0)
    {
        const float fExtent = 200.0f * static_cast<float>(iCells);
        ASSERT_TRUE(Location::SetSize(200.0f, fExtent));
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        TerrainManager::sm_singleton.CreateLayers();
        PathFindingManager::sm_singleton.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(fExtent, fExtent));
        TerrainManager::sm_singleton.SetBounds(VVertex2f(0.0f, 0.0f), VVertex2f(fExtent, fExtent));
        m_pCastle->CreateProximityLayer();
        m_pProximity = m_pCastle->GetProximityLayer();
        ASSERT_NE(m_pProximity, nullptr);
        for (int y = 0; y < iCells; ++y)
            for (int x = 0; x < iCells; ++x)
                m_pProximity->Set(Cell(x, y), iProximity, false, false);
    }
    static void Block(int x, int y)
    {
        TerrainManager::sm_singleton.GetContextLayer()->Set(Cell(x, y), 0x1, false, true);
    }
    void Proximity(int x, int y, uint8_t iValue) { m_pProximity->Set(Cell(x, y), iValue, false, false); }

    // An entity of the estate on one blocked cell of the estate, with the damage taken.
    GameEntity* Place(const char* szDefinition, int x, int y, float fDamage = 0.0f, Estate* pEstate = nullptr)
    {
        pEstate = pEstate ? pEstate : m_pCastle;
        Nimbral::ScopedSimulationTick tick;
        GameEntity* entity = GameEntityManager::sm_singleton.Create(szDefinition, Mid(x, y), VisVector_cl());
        EXPECT_NE(entity, nullptr) << szDefinition;
        if (!entity)
            return nullptr;
        entity->AddToWorld(pEstate);
        entity->SetMaxHealth(1000.0f, 1000.0f);
        entity->SetHealth(1000.0f - fDamage, true);
        Block(x, y);
        TerrainManager::sm_singleton.GetEntityLayer()->Set(
            Cell(x, y), static_cast<int64_t>(entity->GetUniqueID()), false, true);
        TerrainManager::sm_singleton.GetEstateLayer()->Set(Cell(x, y), pEstate->GetID(), false, true);
        return entity;
    }
    // A further cell of the entity.
    static void Extend(GameEntity* pEntity, int x, int y)
    {
        Block(x, y);
        TerrainManager::sm_singleton.GetEntityLayer()->Set(
            Cell(x, y), static_cast<int64_t>(pEntity->GetUniqueID()), false, true);
        TerrainManager::sm_singleton.GetEstateLayer()->Set(Cell(x, y), pEntity->GetEstate()->GetID(), false,
                                                           true);
    }
    Actor* Walker(int x, int y, const char* szDefinition = "Walker")
    {
        Nimbral::ScopedSimulationTick tick;
        auto* actor = static_cast<Actor*>(
            GameEntityManager::sm_singleton.Create(szDefinition, Mid(x, y), VisVector_cl()));
        actor->AddToWorld(m_pCamp);
        actor->SetStatic(false);
        m_Walkers.emplace_back(actor);
        return actor;
    }
    static void SetLua(const std::string& sCode) { Nimbral::ScriptTools::DoGlobalLuaString(sCode.c_str()); }

    GridTestSupport::GridSizeKeeper m_Size;
    Nimbral::ScopedSimulationTick m_Tick;
    Player* m_pDefender = nullptr;
    Player* m_pAttacker = nullptr;
    Estate* m_pCastle = nullptr;
    Estate* m_pCamp = nullptr;
    ProximityLayer* m_pProximity = nullptr;
    std::vector<VSmartPtr<Actor>> m_Walkers;
};
} // namespace

// A stake trap in the flood's way ends the search with its cell, although a wall with a better
// score was met before it.
TEST_F(SiegeTargetSearchTest, StakeTrapReturnedBeforeABetterWall)
{
    Place("Wall", 5, 6);  // first neighbour: 1 step, score 12
    Place("Trap", 9, 5);  // four steps east
    Place("Wall", 5, 30); // never reached before the trap
    EXPECT_EQ(Cell(9, 5), SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle));
    // Without the trap the better wall wins.
    TerrainManager::sm_singleton.GetEntityLayer()->Set(Cell(9, 5), 0, false, true);
    EXPECT_EQ(Cell(5, 6), SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle));
}

// Scores: damage + 10 per step + 100 per proximity + 2 per cell of distance from the start,
// lowest wins, ties to the cell met first. The near wall at (1, 5) lies 4 steps and 4 cells from
// the start (5, 5): 48 plus its damage and proximity. The far wall at (5, 7) lies 2 cells away
// but behind a barrier along row 6 (x 0 to 9): 12 steps, 124 plus its damage.
TEST_F(SiegeTargetSearchTest, WallScoresAndTiesInFloodOrder)
{
    struct Case
    {
        float m_fNearDamage;
        uint8_t m_iNearProximity;
        float m_fFarDamage;
        Location m_Expected;
    };
    const Case cases[] = {
        {0.0f, 0, 0.0f, Cell(1, 5)},  // 48 against 124
        {76.0f, 0, 0.0f, Cell(1, 5)}, // 124 against 124: the first met
        {77.0f, 0, 0.0f, Cell(5, 7)}, // 125 against 124
        {0.0f, 1, 24.0f, Cell(1, 5)}, // 148 against 148: the first met
        {0.0f, 1, 23.0f, Cell(5, 7)}, // 148 against 147
        {76.9f, 0, 0.9f, Cell(1, 5)}, // damage is truncated: 124 against 124
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.m_fNearDamage << " " << int(c.m_iNearProximity) << " " << c.m_fFarDamage);
        MakeMap(64);
        for (int x = 0; x <= 9; ++x)
            Block(x, 6);
        Place("Wall", 1, 5, c.m_fNearDamage);
        Proximity(1, 5, c.m_iNearProximity);
        Place("Wall", 5, 7, c.m_fFarDamage);
        EXPECT_EQ(c.m_Expected, SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle));
    }
}

// Only the target estate's attackable walls in the world count: another estate's wall, or a
// wall cell the estate layer gives to another estate, is passed over; without any, INVALID.
TEST_F(SiegeTargetSearchTest, WallTargetOnlyOfTheEstate)
{
    Place("Wall", 5, 6, 0.0f, m_pCamp);
    EXPECT_EQ(Location::INVALID, SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle));
    Place("Wall", 7, 5);
    TerrainManager::sm_singleton.GetEstateLayer()->Set(Cell(7, 5), m_pCamp->GetID(), false, true);
    EXPECT_EQ(Location::INVALID, SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle));
    EXPECT_EQ(Location::INVALID, SiegeTargetSearch::FindWallTarget(Cell(5, 5), nullptr));
}

// The flood handles queue entries 0 to 10001. On a snake of one-cell corridors (rows 0, 3, 6,
// ... joined at alternate ends) the queue runs along the corridor: entry 10001 is the cell
// (197, 114), entry 10002 the cell (198, 114). A wall beside the first is found, one beside the
// second is not.
TEST_F(SiegeTargetSearchTest, FloodCapAtEntry10001)
{
    for (int iWallX : {197, 198})
    {
        SCOPED_TRACE(iWallX);
        MakeMap(256);
        for (int y = 0; y < 256; ++y)
        {
            const int k = y / 3;
            if (y % 3 == 0)
                continue;
            const int connector = k % 2 == 0 ? 255 : 0;
            for (int x = 0; x < 256; ++x)
                if (x != connector)
                    Block(x, y);
        }
        Place("Wall", iWallX, 115);
        const Location found = SiegeTargetSearch::FindWallTarget(Cell(0, 0), m_pCastle);
        EXPECT_EQ(iWallX == 197 ? Cell(197, 115) : Location::INVALID, found);
        EXPECT_EQ(Cell(197, 114), m_pProximity->GetRegion()[SiegeTargetSearch::FLOOD_LAST_INDEX]);
    }
}

// Each search stamps with a fresh id and counts steps in the temp layer.
TEST_F(SiegeTargetSearchTest, FloodStampsAndStepCounts)
{
    SpreadLayer* spread = TerrainManager::sm_singleton.GetSpreadLayer();
    const uint16_t before = spread->GetCurrentID();
    Place("Wall", 5, 9);
    SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle);
    EXPECT_EQ(before + 1, spread->GetCurrentID());
    EXPECT_TRUE(spread->IsVisited(Cell(5, 9), spread->GetCurrentID()));
    EXPECT_EQ(4, TerrainManager::sm_singleton.GetTempLayer()->Get(Cell(5, 9)));
    EXPECT_EQ(0, TerrainManager::sm_singleton.GetTempLayer()->Get(Cell(5, 5)));
}

// The melee search asks each wall once for a slot ("GetMeleeSlot", the actor, true, true,
// false); a wall that refuses is not chosen and not asked again. A better cell of the chosen
// wall lowers the best score without asking again, which keeps a later wall out.
TEST_F(SiegeTargetSearchTest, MeleeTargetAsksEachWallOnce)
{
    // Scores against the reference (8, 7): 5 per step, 20 per cell of distance.
    Actor* walker = Walker(5, 5);
    GameEntity* refusing = Place("Wall", 5, 7);     // 2 steps, 3 away: 70, refuses
    Extend(refusing, 5, 8);                         // 3 steps: 75, not asked again
    GameEntity* offering = Place("OpenWall", 8, 5); // 3 steps, 2 away: 55, offers
    Extend(offering, 8, 6);                         // 4 steps, 1 away: 40, the same wall
    Place("OpenWall", 9, 6);                        // 5 steps, 1 away: 45, not better than 40
    Recorded().clear();
    EXPECT_EQ(offering, SiegeTargetSearch::FindMeleeWallTarget(walker, m_pCastle, Cell(8, 7)));
    EXPECT_EQ((std::vector<std::string>{"slot refused truetruefalse", "slot offered truetruefalse"}),
              Recorded());

    // Nobody offers a slot: each wall asked once, none chosen.
    SetLua("Offer = false");
    Recorded().clear();
    EXPECT_EQ(nullptr, SiegeTargetSearch::FindMeleeWallTarget(walker, m_pCastle, Cell(8, 7)));
    EXPECT_EQ(3u, Recorded().size());
    EXPECT_EQ(nullptr, SiegeTargetSearch::FindMeleeWallTarget(nullptr, m_pCastle, Cell(8, 7)));
}

// The melee search weighs each wall by its distance from the reference, not from the actor:
// of two walls that offer a slot, the one beside the reference wins over the one beside the
// actor. From the actor at (5, 5) with the reference (20, 5): the near wall (5, 7) scores
// 2 steps and 15 cells (310), the far one (19, 6) 15 steps and 1 cell (95).
TEST_F(SiegeTargetSearchTest, MeleeTargetIsTheWallNearestTheReference)
{
    Actor* walker = Walker(5, 5);
    GameEntity* near = Place("OpenWall", 5, 7);
    GameEntity* beside = Place("OpenWall", 19, 6);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(beside, SiegeTargetSearch::FindMeleeWallTarget(walker, m_pCastle, Cell(20, 5)));
    // Measured from a reference beside the actor instead, the near wall wins.
    EXPECT_EQ(near, SiegeTargetSearch::FindMeleeWallTarget(walker, m_pCastle, Cell(5, 6)));
}

// The static search takes walls at most two proximity steps above the actor's cell and stake
// traps at any proximity, the first (in diamond order) the actor's script calls in range.
TEST_F(SiegeTargetSearchTest, StaticTargetWithinProximityAndRange)
{
    Actor* walker = Walker(10, 10);
    Proximity(10, 10, 5);
    Place("Wall", 10, 9); // ring 1, first: proximity 8 is too far out
    Proximity(10, 9, 8);
    GameEntity* limit = Place("Wall", 11, 10); // ring 1: proximity 7, the last accepted
    Proximity(11, 10, 7);
    GameEntity* trap = Place("Trap", 10, 8); // ring 2, proximity 200
    Proximity(10, 8, 200);
    SetLua("InRange = true");
    Recorded().clear();
    EXPECT_EQ(limit, SiegeTargetSearch::FindStaticWallTarget(walker, m_pCastle));
    EXPECT_EQ((std::vector<std::string>{"range 11,10"}), Recorded());
    SetLua("InRange = {['10,8'] = true}");
    EXPECT_EQ(trap, SiegeTargetSearch::FindStaticWallTarget(walker, m_pCastle));
    SetLua("InRange = false");
    EXPECT_EQ(nullptr, SiegeTargetSearch::FindStaticWallTarget(walker, m_pCastle));
    // A unit without a script says nothing is in range.
    Actor* mute = Walker(10, 11, "Mute");
    EXPECT_EQ(nullptr, SiegeTargetSearch::FindStaticWallTarget(mute, m_pCastle));
}

// Without a cell answering "IsInRange" there is no attack point: INVALID, and the script gets
// the target back as second result. With cells in range the point lies in the proximity band
// (10 to 17 above the nearer of target and origin) on open ground next to water.
TEST_F(SiegeTargetSearchTest, AttackPointNeedsRangeAndTheBand)
{
    Actor* walker = Walker(20, 4);
    MakeMap(64, 30);
    Proximity(3, 4, 2);
    ChannelLayer* channels = TerrainManager::sm_singleton.GetChannelLayer();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            channels->Set(Cell(x, y), 3, false, true);
    // The band [12, 20): only these cells qualify.
    Proximity(8, 4, 12);
    Proximity(9, 4, 19);
    Proximity(10, 4, 20);
    Proximity(11, 4, 11);
    SetLua("InRange = false");
    Recorded().clear();
    EXPECT_EQ(Location::INVALID,
              SiegeTargetSearch::FindAttackPoint(Cell(3, 4), Cell(20, 4), m_pCastle, walker));
    EXPECT_EQ(2u, Recorded().size()) << "asked for the two band cells only";

    SetLua("InRange = true");
    {
        Nimbral::ScopedSimulationTick tick;
        for (int i = 0; i < 10; ++i)
        {
            const Location point =
                SiegeTargetSearch::FindAttackPoint(Cell(3, 4), Cell(20, 4), m_pCastle, walker);
            EXPECT_TRUE(point == Cell(8, 4) || point == Cell(9, 4));
        }
    }
    // Through the script binding: two results, the second the target.
    SetLua("InRange = false");
    Recorded().clear();
    walker->GetScriptInstance()->CallFunction("ProbeAttackPoint", "*o",
                                              static_cast<VisTypedEngineObject_cl*>(m_pCastle));
    EXPECT_EQ("false 3,4", Recorded().back());
}

// The ladder place: open cells of proximity below 5 without a wall, scored by the squared
// distance d^2 from the target: 28 - d^2 inside 25 cells, d^2 - 25 beyond, lowest wins; a cell
// at exactly 25 ends the search at once.
TEST_F(SiegeTargetSearchTest, LadderRuleAndEarlyReturn)
{
    struct Case
    {
        std::vector<Location> m_Cells; // proximity 0, every other cell 255
        Location m_Centre;
        Location m_Expected;
    };
    const Location target = Cell(10, 10);
    const Case cases[] = {
        // 26 cells (651) walked first, 24 (-548) beats it.
        {{Cell(34, 10), Cell(36, 10)}, Cell(40, 10), Cell(34, 10)},
        // 24 walked first keeps its place against 26.
        {{Cell(34, 10), Cell(36, 10)}, target, Cell(34, 10)},
        // Exactly 25 (15, 20) ends the search though 24 was kept before it.
        {{Cell(34, 10), Cell(25, 30)}, target, Cell(25, 30)},
        // Exactly 25 walked first ends the search before the 24.
        {{Cell(34, 10), Cell(35, 10)}, Cell(40, 10), Cell(35, 10)},
        // Equal scores: the first walked.
        {{Cell(34, 10), Cell(10, 34)}, target, Cell(34, 10)},
        {{}, target, Location::INVALID},
    };
    Actor* walker = Walker(40, 40);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_Expected.x << "," << c.m_Expected.y);
        MakeMap(64, 255);
        for (const Location& cell : c.m_Cells)
            m_pProximity->Set(cell, 0, false, false);
        EXPECT_EQ(c.m_Expected,
                  SiegeTargetSearch::FindInitialLadderLocation(c.m_Centre, target, m_pCastle, walker));
    }
    // Proximity 4 qualifies, 5 does not; a wall on the cell rules it out.
    MakeMap(64, 255);
    Proximity(34, 10, 5);
    Proximity(36, 10, 4);
    EXPECT_EQ(Cell(36, 10), SiegeTargetSearch::FindInitialLadderLocation(target, target, m_pCastle, walker));
    Proximity(34, 10, 0);
    Place("Wall", 34, 10);
    TerrainManager::sm_singleton.GetContextLayer()->Set(Cell(34, 10), 0, false, true);
    EXPECT_EQ(Cell(36, 10), SiegeTargetSearch::FindInitialLadderLocation(target, target, m_pCastle, walker));
}

// The assault start: with use-A, the first cell around A beyond proximity 6 on open ground;
// with use-buildings, the first building of the estate around C; else the ring walk around C
// beyond ring 6 takes the first low cell far enough from B, or the lowest cell it met.
TEST_F(SiegeTargetSearchTest, StartAttackingCastleInItsSteps)
{
    Actor* walker = Walker(40, 40);
    const Location off = Location::INVALID;
    MakeMap(64, 3);
    Proximity(30, 30, 7); // the first cell of ring 2 around (32, 32) in mode 0 is (30, 30)
    EXPECT_EQ(Cell(30, 30), SiegeTargetSearch::StartAttackingCastle(walker, 0, Cell(32, 32), off, off, off,
                                                                    false, true, m_pCastle));
    // Use-A off: the ring walk around the actor's cell; p = 3 is below 9 and the actor's own
    // proximity 3 is above 2, so nothing is considered: the actor's cell.
    EXPECT_EQ(Cell(40, 40), SiegeTargetSearch::StartAttackingCastle(walker, 0, Cell(32, 32), off, off, off,
                                                                    false, false, m_pCastle));
    // A building of the estate within 15 of C.
    GameEntity* hut = Place("Hut", 20, 22);
    (void)hut;
    EXPECT_EQ(Cell(20, 22), SiegeTargetSearch::StartAttackingCastle(walker, 0, off, off, Cell(20, 20),
                                                                    Cell(1, 1), true, false, m_pCastle));
    // The ring walk: every cell 14 (considered, not low enough to end the walk) except one low
    // cell of 9 at ring 8, 9 or more cells from B: that cell at once. The actor's own cell
    // reads 14 too, so cells below 9 are not considered.
    MakeMap(64, 14);
    Proximity(12, 20, 9);
    EXPECT_EQ(Cell(12, 20), SiegeTargetSearch::StartAttackingCastle(
                                walker, 0, off, Cell(40, 40), Cell(20, 20), off, false, false, m_pCastle));
    // The same cell too near B is only remembered as the lowest; a cell below 9 is passed over.
    Proximity(12, 20, 20);
    Proximity(12, 21, 11);
    Proximity(12, 22, 8);
    EXPECT_EQ(Cell(12, 21), SiegeTargetSearch::StartAttackingCastle(
                                walker, 0, off, Cell(13, 21), Cell(20, 20), off, false, false, m_pCastle));
}

namespace
{
// AILib as the attacker's scripts call it, on a small castle: a wall, an offering wall and a
// hut of the castle's estate.
class AILibTest : public SiegeTargetSearchTest
{
protected:
    void SetUp() override
    {
        SiegeTargetSearchTest::SetUp();
        L = VScriptResourceManager::Instance().GetMasterState();
        ASSERT_EQ("", Run(ScriptTest::PRELUDE));
        ASSERT_EQ("", Run("function at(loc) return loc.x .. ',' .. loc.y end"));
    }
    std::string Run(const std::string& code) { return ScriptTest::RunChunk(L, code); }
    void SetGlobal(const char* szName, VisTypedEngineObject_cl* pObject)
    {
        ScriptTest::SetGlobalObject(L, szName, pObject);
    }
    static std::string At(const Location& cell)
    {
        return std::to_string(cell.x) + "," + std::to_string(cell.y);
    }
    lua_State* L = nullptr;
};
} // namespace

// Each search from a script gives what the native search gives on the same castle; the wall
// search's third argument changes nothing; the attack point comes with the target unchanged.
TEST_F(AILibTest, SearchesFromScriptsOnAFixtureCastle)
{
    Actor* walker = Walker(10, 10);
    GameEntity* wall = Place("Wall", 11, 10);
    Proximity(10, 10, 5);
    Proximity(11, 10, 7);
    GameEntity* open = Place("OpenWall", 8, 5);
    Place("Hut", 20, 22);
    SetGlobal("walker", walker);
    SetGlobal("castle", m_pCastle);
    SetGlobal("wall", wall);
    SetGlobal("open", open);
    SetLua("InRange = true");

    const Location wallTarget = SiegeTargetSearch::FindWallTarget(Cell(5, 5), m_pCastle);
    ASSERT_TRUE(wallTarget.IsValidMapLocation());
    ASSERT_EQ(wall, SiegeTargetSearch::FindStaticWallTarget(walker, m_pCastle));
    ASSERT_EQ(open, SiegeTargetSearch::FindMeleeWallTarget(walker, m_pCastle, Cell(8, 7)));
    const Location ladder =
        SiegeTargetSearch::FindInitialLadderLocation(Cell(10, 10), Cell(11, 10), m_pCastle, walker);
    const Location start = SiegeTargetSearch::StartAttackingCastle(
        walker, 0, Cell(32, 32), Cell(1, 1), Cell(20, 20), Cell(2, 2), true, false, m_pCastle);
    ASSERT_EQ(
        "", Run("WALL = '" + At(wallTarget) + "' LADDER = '" + At(ladder) + "' START = '" + At(start) + "'"));
    EXPECT_EQ("", Run(R"(
        eq(at(AILib.FindWallTarget(Location(5, 5), castle)), WALL, "wall target")
        eq(at(AILib.FindWallTarget(Location(5, 5), castle, true)), WALL, "the third argument changes nothing")
        eq(AILib.FindStaticWallTarget(walker, castle), wall, "static target")
        eq(AILib.FindMeleeWallTarget(walker, castle, Location(8, 7)), open, "melee target")
        eq(at(AILib.FindInitialLadderLocation(Location(10, 10), Location(11, 10), castle, walker)), LADDER, "ladder")
        eq(at(AILib.StartAttackingCastle(walker, 0, Location(32, 32), Location(1, 1), Location(20, 20),
                                         Location(2, 2), true, false, castle)), START, "assault start")
        eq(select("#", AILib.FindAttackPoint(Location(3, 4), Location(20, 4), castle, walker)), 2, "two results")
        local _, target = AILib.FindAttackPoint(Location(3, 4), Location(20, 4), castle, walker)
        eq(at(target), "3,4", "the target unchanged")
    )"));
    SetLua("InRange = false");
    EXPECT_EQ("", Run("eq(AILib.FindStaticWallTarget(walker, castle), nil, 'nothing in range')"));
}

// Every entry's checks: values as their position + 1, native objects as argument 1.
TEST_F(AILibTest, BadArgumentsByEntry)
{
    SetGlobal("walker", Walker(10, 10));
    SetGlobal("castle", m_pCastle);
    SpreadLayer* spread = TerrainManager::sm_singleton.GetSpreadLayer();
    const uint16_t before = spread->GetCurrentID();
    EXPECT_EQ("", Run(R"(
        local ACTOR = "Expected native object of type Actor*"
        local ESTATE = "Expected native object of type Estate*"
        local L0 = Location(1, 1)
        expect_error(2, "Expected Location", AILib.FindWallTarget, Vector3(1, 1, 0), castle)
        expect_error(1, ESTATE, AILib.FindWallTarget, L0, walker)
        expect_error(1, ACTOR, AILib.FindStaticWallTarget, castle, castle)
        expect_error(1, ESTATE, AILib.FindStaticWallTarget, walker, nil)
        expect_error(1, ACTOR, AILib.FindMeleeWallTarget, nil, castle, L0)
        expect_error(1, ESTATE, AILib.FindMeleeWallTarget, walker, walker, L0)
        expect_error(4, "Expected Location", AILib.FindMeleeWallTarget, walker, castle, 5)
        expect_error(2, "Expected Location", AILib.FindAttackPoint, nil, L0, castle, walker)
        expect_error(3, "Expected Location", AILib.FindAttackPoint, L0, "x", castle, walker)
        expect_error(1, ESTATE, AILib.FindAttackPoint, L0, L0, nil, walker)
        expect_error(1, ACTOR, AILib.FindAttackPoint, L0, L0, castle, castle)
        expect_error(2, "Expected Location", AILib.FindInitialLadderLocation, 1, L0, castle, walker)
        expect_error(3, "Expected Location", AILib.FindInitialLadderLocation, L0, {}, castle, walker)
        expect_error(1, ESTATE, AILib.FindInitialLadderLocation, L0, L0, walker, walker)
        expect_error(1, ACTOR, AILib.FindInitialLadderLocation, L0, L0, castle)
        expect_error(1, ACTOR, AILib.StartAttackingCastle, castle, 0, L0, L0, L0, L0, true, true, castle)
        expect_error(3, "Expected int", AILib.StartAttackingCastle, walker, "0", L0, L0, L0, L0, true, true, castle)
        expect_error(4, "Expected Location", AILib.StartAttackingCastle, walker, 0, nil, L0, L0, L0, true, true, castle)
        expect_error(7, "Expected Location", AILib.StartAttackingCastle, walker, 0, L0, L0, L0, 3, true, true, castle)
        expect_error(8, "Expected bool", AILib.StartAttackingCastle, walker, 0, L0, L0, L0, L0, 1, true, castle)
        expect_error(9, "Expected bool", AILib.StartAttackingCastle, walker, 0, L0, L0, L0, L0, true, nil, castle)
        expect_error(1, ESTATE, AILib.StartAttackingCastle, walker, 0, L0, L0, L0, L0, true, true)
    )"));
    EXPECT_EQ(before, spread->GetCurrentID()) << "no search ran";
}

// A unit gone while the script holds it is reported, never searched for.
TEST_F(AILibTest, AUnitThatIsGone)
{
    Actor* gone = Walker(10, 10);
    SetGlobal("gone", gone);
    SetGlobal("castle", m_pCastle);
    m_Walkers.clear();
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().RemoveEntity(gone, 0);
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    EXPECT_EQ("", Run(R"(
        expect_error(1, "Expected native object of type Actor*", AILib.FindStaticWallTarget, gone, castle)
        expect_error(1, "Expected native object of type Actor*", AILib.FindAttackPoint,
                     Location(1, 1), Location(2, 2), castle, gone)
    )"));
}
