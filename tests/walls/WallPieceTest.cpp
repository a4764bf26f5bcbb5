// Wall pieces: the piece entity (damage states, obstacles by state, debris, perimeter nodes,
// curve and cut range, its record) and the renderable lines and points that lay pieces along
// committed wall lines.

#include "../entities/EntityTestSupport.h"
#include "../grid/GridSizeKeeper.h"
#include "../terrain/TerrainWorld.h"

#include "assets/ModelManager.h"
#include "entities/Node.h"
#include "entities/NodeGroup.h"
#include "entities/WallDefinition.h"
#include "grid/EntityLayer.h"
#include "grid/HeightLayer.h"
#include "navigation/ObstacleSet.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "os/CRuntime.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VType.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"
#include "walls/Wall.h"
#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallRenderables.h"
#include "walls/WallPointData.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace TorvaneBase;

namespace
{
// A piece 300 long (x -150..150), 150 wide, 660 high; the stairs model is 200 deep.
const char* const MODELS = R"(<models>
  <model name="piece"><lod path="models/piece.tmesh"/></model>
  <model name="stairs"><lod path="models/stairs.tmesh"/></model>
  <model name="bare"><lod path="models/bare.tmesh"/></model>
  <model name="wide"><lod path="models/wide.tmesh"/></model>
</models>)";
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <stone name="Stone" wall_height="660" wall_width="150" walkable="1">
    <model name="piece"/>
    <end_entity name="StoneEnd"/>
    <curve_entity name="StoneCurve"/>
  </stone>
  <plain name="Plain" wall_height="660" wall_width="150" walkable="0"><model name="piece"/></plain>
  <bare name="Bare" wall_height="660" wall_width="150" walkable="0"><model name="bare"/></bare>
  <broken name="Broken" wall_height="660" wall_width="150" walkable="1">
    <model name="piece"/>
    <end_entity name="NoSuchEnd"/>
    <curve_entity name="NoSuchCurve"/>
  </broken>
  <end name="StoneEnd" wall_height="660" wall_width="150" walkable="0"><model name="piece"/></end>
  <curve name="StoneCurve" wall_height="660" wall_width="150" walkable="1"><model name="piece"/></curve>
  <curve name="StoneWallCurve" wall_height="660" wall_width="150" walkable="1"><model name="piece"/></curve>
  <posted name="Posted" wall_height="660" wall_width="150" walkable="0">
    <model name="piece"/><end_entity name="Post"/>
  </posted>
  <filed name="Filed" wall_height="660" wall_width="600" walkable="0">
    <model name="wide"/><scripting path="scripts/filed.lua"/>
  </filed>
</definitions>)";
const char* const STAIRS = R"(<definitions type="GenericEntityDefinition">
  <stairs name="Stairs"><model name="stairs"/></stairs>
  <post name="Post"><model name="stairs"/></post>
</definitions>)";

class WallPieceTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        m_iPointCounter = WallPointData::m_sIDCounter;
        m_iLineCounter = WallLineData::m_sIDCounter;
        Write("models/piece.tmesh", "tmesh 1\nbbox -150 -75 0 150 75 660\nbone a -1\nbone b 0\nsurface s\n");
        Write("models/stairs.tmesh", "tmesh 1\nbbox -100 -100 0 100 100 300\nsurface s\n");
        // A piece model without bones: its mesh has no skeleton.
        Write("models/bare.tmesh", "tmesh 1\nbbox -150 -75 0 150 75 660\nsurface s\n");
        // A piece 400 long and 600 wide: its hull holds whole cells of 200.
        Write("models/wide.tmesh", "tmesh 1\nbbox -200 -300 0 200 300 660\nsurface s\n");
        // The filed piece's script gives it its cells in the entity layer while it stands.
        Write("scripts/filed.lua",
              "function DoFunction(self, name) if name == 'IsAttackable' then return 1 end end\n"
              "function OnAddToWorld(self) MarkCells(true) end\n"
              "function OnRemoveFromWorld(self) MarkCells(false) end\n");
        Write("definitions/models.xml", MODELS);
        Write("definitions/walls.xml", WALLS);
        Write("definitions/stairs.xml", STAIRS);
        ModelManager::Instance().JoinCallbacks();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/stairs.xml");
        ASSERT_TRUE(Finder().Init());
        Finder().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(40000.0f, 40000.0f));
        Walls().SetRenderableFactory(&m_Factory);
        Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "ReassignSlotAttachments", &LuaReassign);
        lua_register(L, "MarkCells", &LuaMarkCells);
    }
    void TearDown() override
    {
        Walls().Clear();
        Walls().SetRenderableFactory(nullptr);
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        Finder().DeInit();
        ModelManager::Instance().DeInit();
        Nimbral::SimulationManager::Instance().Reset();
        EntityFixture::TearDown();
        // Other wall tests count ids from where they found them.
        WallPointData::m_sIDCounter = m_iPointCounter;
        WallLineData::m_sIDCounter = m_iLineCounter;
    }
    static int LuaReassign(lua_State* L)
    {
        EntityTest::Recorded().push_back("Reassign:" + std::to_string(static_cast<int>(lua_tonumber(L, 1))));
        return 0;
    }

    // The piece s_pMarked takes (true) or gives back (false) the cells 46 to 53 each way in the
    // entity layer, as a game script marks its entity's cells.
    static inline GameEntity* s_pMarked = nullptr;
    static int LuaMarkCells(lua_State* L)
    {
        EntityLayer* pEntities = TerrainManager::sm_singleton.GetEntityLayer();
        const int64_t iValue =
            lua_toboolean(L, 1) && s_pMarked ? static_cast<int64_t>(s_pMarked->GetUniqueID()) : 0;
        for (int16_t y = 46; pEntities && y <= 53; ++y)
            for (int16_t x = 46; x <= 53; ++x)
                pEntities->Set(Location(x, y), iValue, false, false);
        return 0;
    }

    static WallManager& Walls() { return WallManager::m_sInstance; }
    static PathFindingManager& Finder() { return PathFindingManager::sm_singleton; }
    static int AllObstacles() { return Finder().GetAgent(0)->m_pObstacleSet->GetAllObstaclesSet()->Size(); }
    static bool Blocked(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        VisVector_cl hit;
        const int32_t agent = 0;
        return Finder().TestLineCollision(hit, agent, x0, y0, x1, y1);
    }
    static Wall* Piece(const char* szDefinition, const VisVector_cl& vAt)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, vAt, VisVector_cl(0, 0, 0));
        return pEntity && pEntity->IsOfType(Wall::GetClassTypeId()) ? static_cast<Wall*>(pEntity) : nullptr;
    }
    static const WallDefinition* Definition(const char* szName) { return FindWallDefinition(szName); }

    // Commits one line (x0, y0) -> (x1, y1) drawn with the definition; the new line's data.
    static WallLineData* Commit(const char* szDefinition, float x0, float y0, float x1, float y1,
                                bool bFlagA = false, bool bFlagB = false)
    {
        WallChanges set;
        set.SetDefinition(Definition(szDefinition));
        set.AddPointChange(PC(900001, x0, y0, bFlagA));
        set.AddPointChange(PC(900002, x1, y1, bFlagB));
        set.AddLineChange(LC(900003, 900001, 900002));
        const int64_t iNext = WallLineData::m_sIDCounter;
        Walls().CommitChanges(set, nullptr, true);
        return Walls().FindWallLine(iNext);
    }
    static WallChanges::PointChange PC(int64_t id, float x, float y, bool bFlag, int64_t lineId = -1)
    {
        WallChanges::PointChange c;
        c.m_iID = id;
        c.m_iLineID = lineId;
        c.m_vPosition = WallVector_s(x, y, 0.0f);
        c.m_bAllowConnectionPoint = bFlag;
        return c;
    }
    static WallChanges::LineChange LC(int64_t id, int64_t a, int64_t b)
    {
        WallChanges::LineChange c;
        c.m_iID = id;
        c.m_iFirstPoint = a;
        c.m_iSecondPoint = b;
        return c;
    }
    static RenderableWallLine* Renderable(const WallLineData* pLine)
    {
        return pLine ? Walls().GetRenderableLineForID(pLine->GetID()) : nullptr;
    }
    static std::vector<Wall*> Pieces(const WallLineData* pLine)
    {
        std::vector<Wall*> pieces;
        if (RenderableWallLine* pR = Renderable(pLine))
            for (GameEntity* p : pR->GetPieces())
                pieces.push_back(static_cast<Wall*>(p));
        return pieces;
    }

    WallPieceFactory m_Factory;
    int64_t m_iPointCounter = 0;
    int64_t m_iLineCounter = 0;
};

// ---------------------------------------------------------------------------------------------
// The piece

TEST_F(WallPieceTest, RestoredOverlappingPiecesLeaveSavedPathsAlone)
{
    // Two walkable pieces overlapping end to end, as a line's pieces do: the second one's
    // combined footprint splits the first again, which removes one of its obstacles.
    VSmartPtr<Path> spPath = Finder().CreatePath(0);
    ASSERT_TRUE(
        spPath->Generate(0, VisVector_cl(2000, 2000, 0), VisVector_cl(18000, 2000, 0), -1, false, false));
    ASSERT_FALSE(spPath->IsDirty());
    Finder().SetObstacleNoticesHeld(true);
    for (float x : {10000.0f, 10250.0f})
    {
        Wall* pWall = Piece("Stone", VisVector_cl(x, 10000, 0));
        ASSERT_NE(pWall, nullptr);
        pWall->SetWallType(Wall::WALL_STRAIGHT);
        pWall->AddToWorld(nullptr);
    }
    Finder().SetObstacleNoticesHeld(false);
    EXPECT_FALSE(spPath->IsDirty()) << "the rebuild of a loaded game's obstacles is no change";
    // Outside a restore the same placement tells the paths.
    Wall* pWall = Piece("Stone", VisVector_cl(10500, 10000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetWallType(Wall::WALL_STRAIGHT);
    pWall->AddToWorld(nullptr);
    EXPECT_TRUE(spPath->IsDirty());
}

TEST_F(WallPieceTest, DamageStateFollowsHealthAtBothThresholds)
{
    struct Case
    {
        float fHealth;
        int32_t iState;
    } const cases[] = {{100.0f, 0}, {60.0f, 0}, {37.5f, 0}, {37.4f, 1}, {10.0f, 1}, {9.9f, 2}, {0.0f, 2}};
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    for (const Case& c : cases)
    {
        pWall->SetHealth(c.fHealth, true);
        pWall->UpdateDamageState();
        EXPECT_EQ(pWall->GetDamageState(), c.iState) << c.fHealth;
    }
}

TEST_F(WallPieceTest, OnWallBreakFiresOncePerCrossingOfTheBreakThreshold)
{
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    VSmartPtr<EntityTest::EventRecorder> spRecorder = new EntityTest::EventRecorder();
    pWall->GetEventHandler()->AddListener(spRecorder);
    pWall->SetHealth(40.0f, true);
    auto breaks = []
    { return std::count(EntityTest::Recorded().begin(), EntityTest::Recorded().end(), "event:OnWallBreak"); };
    pWall->ModifyHealth(-2.5f); // 40 % -> 37.5 %: r reaches 0.75
    EXPECT_EQ(breaks(), 1);
    pWall->ModifyHealth(-1.0f);
    pWall->ModifyHealth(-5.0f);
    EXPECT_EQ(breaks(), 1) << "further hits below the threshold fire nothing";
    pWall->ModifyHealth(10.0f);
    EXPECT_EQ(breaks(), 1) << "healing fires nothing";
    pWall->ModifyHealth(-10.0f);
    EXPECT_EQ(breaks(), 2) << "a new crossing fires again";
}

// The spatial searches file an entity by its world box: a piece's box stands where the piece
// stands, not at its position moved by its own transform once more.
TEST_F(WallPieceTest, APiecesWorldBoxStandsWhereThePieceStands)
{
    Wall* pWall = Piece("Stone", VisVector_cl(2500, 1500, 0));
    ASSERT_NE(pWall, nullptr);
    VisBoundingBox_cl own, world;
    ASSERT_TRUE(pWall->GetBoundingBox(own));
    pWall->GetWorldBoundingBox(world);
    EXPECT_EQ(world.m_vMin, own.m_vMin);
    EXPECT_EQ(world.m_vMax, own.m_vMax);
    EXPECT_LE(world.m_vMin.x, 2500.0f);
    EXPECT_GE(world.m_vMax.x, 2500.0f);
    EXPECT_LE(world.m_vMin.y, 1500.0f);
    EXPECT_GE(world.m_vMax.y, 1500.0f);
    EXPECT_LT(world.m_vMax.x - world.m_vMin.x, 2000.0f);
}

// A piece remembers its last box: moved, turned, or brought back, it is filed where it stands
// now, never where it stood.
TEST_F(WallPieceTest, APiecesBoxFollowsItsPoseWhenMovedTurnedOrBroughtBack)
{
    Wall* pWall = Piece("Stone", VisVector_cl(2500, 1500, 0));
    ASSERT_NE(pWall, nullptr);
    auto place = [&](const VisVector_cl& vPosition, const VisVector_cl& vAngles)
    {
        Nimbral::ScopedSimulationTick tick;
        if (Nimbral::LockstepTransformComponent* pLockstep = pWall->GetLockstepTransform())
        {
            pLockstep->SetPosition(vPosition, true, true);
            pLockstep->SetOrientation(vAngles, true, true);
        }
        else
        {
            pWall->SetPosition(vPosition);
            pWall->SetOrientation(vAngles);
        }
    };
    auto box = [&]
    {
        VisBoundingBox_cl b;
        EXPECT_TRUE(pWall->GetBoundingBox(b));
        return b;
    };
    const VisBoundingBox_cl first = box();
    // Asked again standing still: the same box, and still a box.
    const VisBoundingBox_cl again = box();
    EXPECT_EQ(again.m_vMin, first.m_vMin);
    EXPECT_EQ(again.m_vMax, first.m_vMax);
    const float fLengthX = first.m_vMax.x - first.m_vMin.x, fLengthY = first.m_vMax.y - first.m_vMin.y;
    ASSERT_GT(std::fabs(fLengthX - fLengthY), 1.0f) << "a piece longer one way than the other";

    place(VisVector_cl(3500, 1500, 0), VisVector_cl(0, 0, 0));
    const VisBoundingBox_cl moved = box();
    EXPECT_NEAR(moved.m_vMin.x, first.m_vMin.x + 1000.0f, 0.01f);
    EXPECT_NEAR(moved.m_vMax.x, first.m_vMax.x + 1000.0f, 0.01f);
    EXPECT_EQ(moved.m_vMin.y, first.m_vMin.y);

    place(VisVector_cl(3500, 1500, 0), VisVector_cl(90, 0, 0));
    const VisBoundingBox_cl turned = box();
    EXPECT_NEAR(turned.m_vMax.x - turned.m_vMin.x, fLengthY, 0.01f);
    EXPECT_NEAR(turned.m_vMax.y - turned.m_vMin.y, fLengthX, 0.01f);

    place(VisVector_cl(2500, 1500, 0), VisVector_cl(0, 0, 0));
    const VisBoundingBox_cl back = box();
    EXPECT_EQ(back.m_vMin, first.m_vMin);
    EXPECT_EQ(back.m_vMax, first.m_vMax);
}

TEST_F(WallPieceTest, TheObstacleFollowsTheDamageState)
{
    // A piece across a corridor at y = 10000; a unit walks along x = 10000 through it.
    struct Case
    {
        const char* szDefinition;
        float fHealth;
        int iPlain;    // plain obstacles of the entity
        int iCombined; // combined slots
        bool bBlocked;
    } const cases[] = {
        {"Stone", 100.0f, 0, 1, true}, // walkable and intact: combined (its top can be walked)
        {"Plain", 100.0f, 1, 0, true}, // not walkable: plain
        {"Stone", 20.0f, 1, 0, true},  // damaged: plain
        {"Stone", 5.0f, 0, 0, false},  // breached: no obstacle, units pass through the gap
    };
    for (const Case& c : cases)
    {
        Wall* pWall = Piece(c.szDefinition, VisVector_cl(10000, 10000, 0));
        ASSERT_NE(pWall, nullptr);
        pWall->SetWallType(Wall::WALL_STRAIGHT);
        pWall->SetHealth(c.fHealth, true);
        pWall->UpdateDamageState();
        pWall->AddToWorld(nullptr);
        int iPlain = 0, iCombined = 0;
        for (const GameEntity::FootprintHull_s& hull : pWall->GetOwnFootprintHulls())
            (hull.m_iKind == 1 ? iCombined : iPlain) += 1;
        if (c.fHealth < 10.0f)
            iPlain = 0; // a breached piece keeps its hull but makes nothing of it
        EXPECT_EQ(iPlain, c.iPlain) << c.szDefinition << " " << c.fHealth;
        EXPECT_EQ(iCombined, c.iCombined) << c.szDefinition << " " << c.fHealth;
        EXPECT_EQ(Blocked(10000, 9000, 10000, 11000), c.bBlocked) << c.szDefinition << " " << c.fHealth;
        EXPECT_EQ(AllObstacles() > 0, c.bBlocked);
        pWall->RemoveFromWorld();
        for (uint32_t i = 1; i <= 400; ++i)
            Finder().Tick(i);
        EXPECT_EQ(AllObstacles(), 0);
    }
}

TEST_F(WallPieceTest, BreachingAPieceOpensTheGapAndRepairCloses)
{
    Wall* pWall = Piece("Plain", VisVector_cl(10000, 10000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetWallType(Wall::WALL_STRAIGHT);
    pWall->AddToWorld(nullptr);
    EXPECT_TRUE(Blocked(10000, 9000, 10000, 11000));
    pWall->ModifyHealth(-100.0f);
    EXPECT_EQ(pWall->GetDamageState(), Wall::DAMAGE_BREACHED);
    for (uint32_t i = 1; i <= 400; ++i)
        Finder().Tick(i);
    EXPECT_FALSE(Blocked(10000, 9000, 10000, 11000));
    pWall->ModifyHealth(50.0f);
    EXPECT_EQ(pWall->GetDamageState(), Wall::DAMAGE_INTACT);
    EXPECT_TRUE(Blocked(10000, 9000, 10000, 11000));
}

TEST_F(WallPieceTest, BreakAtZeroHealthKnocksHighBodiesLooseAndTheyComeToRest)
{
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    // Two bodies: one low (0), one high (500); with r = 0 the high one always falls, and the
    // low one only when the jitter lifts it.
    pWall->GetBodies().resize(2);
    pWall->GetBodies()[0].m_vRest = VisVector_cl(0, 0, -200);
    pWall->GetBodies()[0].m_vPosition = VisVector_cl(5000, 5000, 0);
    pWall->GetBodies()[1].m_vRest = VisVector_cl(0, 0, 500);
    pWall->GetBodies()[1].m_vPosition = VisVector_cl(5100, 5000, 500);
    Nimbral::SimulationManager::Instance().SetCurrentTick(1000);
    pWall->ModifyHealth(-100.0f);
    EXPECT_EQ(pWall->GetBodies()[1].m_iMotionType, 1);
    EXPECT_EQ(pWall->GetBodies()[0].m_iMotionType, 7) << "a body below the wall's foot never falls";
    ASSERT_EQ(pWall->GetReleasedBodies().count(1), 1u);
    EXPECT_EQ(pWall->GetReleasedBodies().at(1), 1000u);
    // Force 0.0 at the piece's own position: no push.
    EXPECT_EQ(pWall->GetBodies()[1].m_vImpulse.GetLength(), 0.0f);

    Nimbral::SimulationManager::Instance().SetCurrentTick(1250);
    pWall->ThinkFunction();
    EXPECT_TRUE(pWall->GetBodies()[1].m_bEnabled) << "250 ticks: still settling";
    Nimbral::SimulationManager::Instance().SetCurrentTick(1251);
    pWall->ThinkFunction();
    EXPECT_FALSE(pWall->GetBodies()[1].m_bEnabled);
    EXPECT_TRUE(pWall->GetReleasedBodies().empty());

    // A repair puts the bodies back whose height the health carries again.
    pWall->ModifyHealth(100.0f);
    EXPECT_EQ(pWall->GetBodies()[1].m_iMotionType, 7);
    EXPECT_TRUE(pWall->GetBodies()[1].m_bEnabled);
}

// Which bodies fall is drawn from the machine's own generator: after the same break under two
// seeds (seed 1 knocks body 1 loose, seed 3 neither) the records the machines compare are
// equal, while the saves keep each machine's debris and read it back.
TEST_F(WallPieceTest, DebrisStaysOutOfTheComparedRecord)
{
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetWallType(Wall::WALL_STRAIGHT);
    // Two bodies at the wall's foot: each falls when its draw is above the middle.
    pWall->GetBodies().resize(2);
    for (size_t i = 0; i < 2; ++i)
        pWall->GetBodies()[i].m_vPosition = VisVector_cl(5000.0f + 100.0f * static_cast<float>(i), 5000, 0);
    Nimbral::SimulationManager::Instance().SetCurrentTick(1000);
    auto record = [&](bool bComparing)
    {
        VArchive ar;
        ar.SetComparing(bComparing);
        ar.WriteObject(pWall);
        return ar.GetBuffer();
    };
    std::vector<uint8_t> compared[2], saved[2];
    const std::map<int32_t, uint32_t> fallen[2] = {{{1, 1000u}}, {}};
    const uint32_t seeds[2] = {1, 3};
    for (int i = 0; i < 2; ++i)
    {
        OS::SRand(seeds[i]);
        pWall->ModifyHealth(-pWall->GetHealth());
        EXPECT_EQ(pWall->GetReleasedBodies(), fallen[i]) << seeds[i];
        compared[i] = record(true);
        saved[i] = record(false);
        if (i == 0)
        {
            VArchive in(saved[i]);
            VSmartPtr<Wall> spLoaded = in.ReadObject<Wall>();
            ASSERT_TRUE(in.Close());
            ASSERT_NE(spLoaded, nullptr);
            EXPECT_EQ(spLoaded->GetReleasedBodies(), fallen[i]) << "a save keeps the debris";
            while (!spLoaded->GetGroups().empty())
                spLoaded->RemoveFromGroup(spLoaded->GetGroups().front());
        }
        // Repaired: every body back in place for the next break.
        pWall->ModifyHealth(pWall->GetMaxHealth());
        ASSERT_TRUE(pWall->GetReleasedBodies().empty());
    }
    EXPECT_EQ(compared[0], compared[1]);
    EXPECT_NE(saved[0], saved[1]);
}

TEST_F(WallPieceTest, ABreakMakesOneBodyPerBoneAndNoneWithoutASkeleton)
{
    struct Case
    {
        const char* szDefinition;
        size_t iBodies;
    } cases[] = {{"Plain", 2}, {"Bare", 0}};
    for (const Case& c : cases)
    {
        Wall* pWall = Piece(c.szDefinition, VisVector_cl(5000, 5000, 0));
        ASSERT_NE(pWall, nullptr);
        ASSERT_NE(pWall->GetMesh(), nullptr);
        EXPECT_EQ(pWall->GetMesh()->GetSkeleton() != nullptr, c.iBodies > 0) << c.szDefinition;
        pWall->AddToWorld(nullptr);
        pWall->ModifyHealth(-pWall->GetHealth());
        EXPECT_EQ(pWall->GetBodies().size(), c.iBodies) << c.szDefinition;
        // Debris or none, the breach is the same.
        EXPECT_EQ(pWall->GetDamageState(), Wall::DAMAGE_BREACHED) << c.szDefinition;
        EXPECT_FALSE(Blocked(5000, 4000, 5000, 6000)) << c.szDefinition;
        pWall->RemoveFromWorld();
    }
}

TEST_F(WallPieceTest, BreakWithForcePushesBodiesAwayFromTheHitWithinTheRadius)
{
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->GetBodies().resize(2);
    for (Wall::Body_s& body : pWall->GetBodies())
        body.m_vRest = VisVector_cl(0, 0, 600);
    pWall->GetBodies()[0].m_vPosition = VisVector_cl(5100, 5000, 600);
    pWall->GetBodies()[1].m_vPosition = VisVector_cl(5900, 5000, 600);
    pWall->SetHealth(0.0f, true);
    pWall->Break(VisVector_cl(5000, 5000, 600), 20000.0f, 800.0f);
    EXPECT_EQ(pWall->GetBodies()[0].m_iMotionType, 1);
    EXPECT_GT(pWall->GetBodies()[0].m_vImpulse.x, 19999.0f) << "pushed away from the point";
    EXPECT_EQ(pWall->GetBodies()[1].m_iMotionType, 7) << "900 away: outside the radius";
}

TEST_F(WallPieceTest, PerimeterNodesByType)
{
    struct Case
    {
        int32_t iType;
        float fCutEnd;
        int iCount;
        float fFirstX;
    } const cases[] = {
        {Wall::WALL_STRAIGHT, 1.0f, 12, -150.0f}, // steps of a sixth: 6 pairs
        {Wall::WALL_CUTOFF, 0.25f, 4, -150.0f},   // -150 and -100 before -75
        {Wall::WALL_CURVED, 1.0f, 6, 0.0f},       // steps of a third along the curve
    };
    for (const Case& c : cases)
    {
        Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
        ASSERT_NE(pWall, nullptr);
        if (c.iType == Wall::WALL_CUTOFF)
            pWall->SetCutRange(0.0f, c.fCutEnd);
        else if (c.iType == Wall::WALL_CURVED)
        {
            pWall->SetWallType(Wall::WALL_CURVED);
            pWall->SetCurve(VisVector_cl(-150, 0, 0), VisVector_cl(0, 0, 0), VisVector_cl(150, 0, 0));
        }
        else
            pWall->SetWallType(c.iType);
        NodeGroup& group = pWall->GetOwnNodeGroup();
        ASSERT_EQ(group.GetCount(), c.iCount) << c.iType;
        for (int i = 0; i < group.GetCount(); ++i)
            EXPECT_STREQ(group.GetNode(i)->GetName().AsChar(),
                         ("WN_PERIMETER_" + std::to_string(i + 1)).c_str());
        const Node* pFirst = group.GetNode(0);
        const Node* pSecond = group.GetNode(1);
        // Odd numbers on one face, even on the other: 1.8 times the half width out.
        EXPECT_NEAR(pFirst->GetPosition().y, -135.0f, 0.01f) << c.iType;
        EXPECT_NEAR(pSecond->GetPosition().y, 135.0f, 0.01f) << c.iType;
        if (c.iType != Wall::WALL_CURVED)
            EXPECT_FLOAT_EQ(pFirst->GetPosition().x, c.fFirstX);
        else
            EXPECT_NEAR(pFirst->GetPosition().x, -150.0f, 0.5f) << "bent onto the curve's start";
        // Facing out of each face: a quarter turn one way, three quarters the other.
        EXPECT_NEAR(pFirst->GetRotation()[3], 1.0f, 1e-4f);
        EXPECT_NEAR(pSecond->GetRotation()[3], -1.0f, 1e-4f);
    }
}

// The one footprint box of each type, in the piece's frame: the model's box (x -150..150,
// y -75..75, z 0..660) grown by 80 on every side; cut-off, its x range cut to the range's
// fractions of the grown length (460); curved, an empty box at the origin.
TEST_F(WallPieceTest, TheFootprintBoxFollowsTheType)
{
    struct Case
    {
        const char* m_szWhat;
        std::function<void(Wall*)> m_fnType;
        float m_fMinX, m_fMaxX, m_fHalfY;
    };
    const Case cases[] = {
        {"straight", [](Wall* p) { p->SetWallType(Wall::WALL_STRAIGHT); }, -230.0f, 230.0f, 155.0f},
        {"cut-off", [](Wall* p) { p->SetCutRange(0.25f, 0.5f); }, -115.0f, 0.0f, 155.0f},
        {"curved",
         [](Wall* p)
         {
             p->SetWallType(Wall::WALL_CURVED);
             p->SetCurve(VisVector_cl(-150, 0, 0), VisVector_cl(0, 0, 0), VisVector_cl(0, 150, 0));
         },
         0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
        ASSERT_NE(pWall, nullptr);
        c.m_fnType(pWall);
        ASSERT_EQ(pWall->GetFootprintBoxes().size(), 1u) << c.m_szWhat;
        const VisBoundingBox_cl box = pWall->GetFootprintBoxes()[0].GetAxisAlignedBox();
        EXPECT_NEAR(box.m_vMin.x, c.m_fMinX, 1e-3f) << c.m_szWhat;
        EXPECT_NEAR(box.m_vMax.x, c.m_fMaxX, 1e-3f) << c.m_szWhat;
        EXPECT_NEAR(box.m_vMax.y, c.m_fHalfY, 1e-3f) << c.m_szWhat;
        EXPECT_NEAR(box.m_vMin.y, -c.m_fHalfY, 1e-3f) << c.m_szWhat;
    }
}

TEST_F(WallPieceTest, ACutRangeHidesTheBonesBeyondIt)
{
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    const float xs[] = {-149.0f, -80.0f, -75.0f, 0.0f, 140.0f, -150.0f};
    for (float x : xs)
    {
        Wall::Body_s body;
        body.m_vRest = VisVector_cl(x, 0, 100);
        pWall->GetBodies().push_back(body);
    }
    pWall->SetCutRange(0.0f, 0.25f);
    EXPECT_EQ(pWall->GetHiddenBones(), (std::vector<int>{2, 3, 4, 5})) << "the open range -150..-75 stays";
    EXPECT_NE(pWall->GetCutOffTechnique().find("vMinMaxCutoff=0.0000,0.2500"), std::string::npos);
    VisBoundingBox_cl trace = pWall->GetCustomTraceBBox();
    EXPECT_FLOAT_EQ(trace.m_vMin.x, -150.0f);
    EXPECT_FLOAT_EQ(trace.m_vMax.x, -75.0f);
    pWall->SetWallType(Wall::WALL_STRAIGHT);
    EXPECT_TRUE(pWall->GetHiddenBones().empty());
    EXPECT_FALSE(pWall->HasCustomTraceBBox());
}

TEST_F(WallPieceTest, ANearlyStraightCurveIsStraight)
{
    struct Case
    {
        float fMiddleY;
        uint8_t iType;
    } const cases[] = {{0.0f, 0}, {9.9f, 0}, {10.0f, 1}, {60.0f, 1}};
    for (const Case& c : cases)
    {
        Wall* pWall = Piece("StoneCurve", VisVector_cl(5000, 5000, 0));
        ASSERT_NE(pWall, nullptr);
        pWall->SetWallType(Wall::WALL_CURVED);
        pWall->SetCurve(VisVector_cl(-150, 0, 0), VisVector_cl(0, c.fMiddleY, 0), VisVector_cl(150, 0, 0));
        ASSERT_NE(pWall->GetCurve(), nullptr);
        ASSERT_EQ(pWall->GetCurve()->GetPathNodeCount(), 3);
        EXPECT_EQ(pWall->GetCurve()->GetPathNode(1)->m_iType, c.iType) << c.fMiddleY;
        EXPECT_EQ(pWall->GetCurve()->GetPathNode(0)->m_iType, 0);
    }
}

TEST_F(WallPieceTest, StairsStandBeyondTheChosenEndAndGoWithThePiece)
{
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->AddToWorld(nullptr);
    // k = 200 / 2 - 400 + 300 / 2 = -150: side true puts them 150 beyond the piece's start.
    struct Case
    {
        bool bSide;
        float fX;
    } const cases[] = {{true, 5150.0f}, {false, 4850.0f}};
    for (const Case& c : cases)
    {
        pWall->CreateStairs(c.bSide);
        VSmartPtr<GameEntity> spStairs = pWall->GetStairs();
        ASSERT_NE(spStairs, nullptr);
        EXPECT_EQ(spStairs->GetDefinition()->GetName(), "Stairs");
        EXPECT_NEAR(spStairs->GetPosition().x, c.fX, 0.01f) << c.bSide;
        EXPECT_TRUE(spStairs->IsInWorld());
        pWall->RemoveStairs();
        EXPECT_EQ(pWall->GetStairs(), nullptr);
        EXPECT_FALSE(spStairs->IsInWorld());
        EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(spStairs));
    }
    // Stairs that leave the world on their own are let go.
    pWall->CreateStairs(true);
    VSmartPtr<GameEntity> spStairs = pWall->GetStairs();
    ASSERT_NE(spStairs, nullptr);
    spStairs->RemoveFromWorld();
    EXPECT_EQ(pWall->GetStairs(), nullptr);
}

TEST_F(WallPieceTest, APieceHeldByAWallSocketCannotBeDeleted)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    ASSERT_NE(pLine, nullptr);
    Wall* pPiece = Pieces(pLine)[0];
    EXPECT_TRUE(pPiece->CanDelete());
    pLine->SetFree(false);
    EXPECT_FALSE(pPiece->CanDelete());
    pLine->SetFree(true);
    Wall* pLoose = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pLoose, nullptr);
    EXPECT_TRUE(pLoose->CanDelete()) << "no renderable";
}

TEST_F(WallPieceTest, OnlyTheStoneCurveGetsCollisionPlanesAlongItsCurve)
{
    struct Case
    {
        const char* szDefinition;
        size_t iPlanes;
    } const cases[] = {{"StoneWallCurve", 5u}, {"StoneCurve", 0u}};
    for (const Case& c : cases)
    {
        Wall* pWall = Piece(c.szDefinition, VisVector_cl(5000, 5000, 0));
        ASSERT_NE(pWall, nullptr);
        pWall->SetWallType(Wall::WALL_CURVED);
        pWall->SetCurve(VisVector_cl(-150, 0, 0), VisVector_cl(0, 0, 0), VisVector_cl(150, 0, 0));
        ASSERT_EQ(pWall->GetCollisionPlanes().size(), c.iPlanes) << c.szDefinition;
        if (c.iPlanes == 0)
            continue;
        // t = 0.1 of a straight 300-unit curve, raised by 530.
        EXPECT_NEAR(pWall->GetCollisionPlanes()[0].GetCenter().x, -120.0f, 0.5f);
        EXPECT_FLOAT_EQ(pWall->GetCollisionPlanes()[0].GetCenter().z, 530.0f);
        EXPECT_FLOAT_EQ(pWall->GetCollisionPlanes()[0].GetExtents().x, 120.0f);
    }
}

TEST_F(WallPieceTest, AHitThatLeavesHealthBreaksNothing)
{
    Wall* pWall = Piece("Plain", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    // A body above the wall's top falls whenever the piece breaks, whatever the jitter.
    pWall->GetBodies().resize(1);
    pWall->GetBodies()[0].m_vRest = VisVector_cl(0, 0, 1000);
    pWall->GetBodies()[0].m_vPosition = VisVector_cl(5000, 5000, 1000);
    pWall->ModifyHealth(-10.0f);
    EXPECT_EQ(pWall->GetBodies()[0].m_iMotionType, 7);
    pWall->ModifyHealth(-90.0f);
    EXPECT_EQ(pWall->GetBodies()[0].m_iMotionType, 1);
}

TEST_F(WallPieceTest, ALineRenderableRecordRoundTrips)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    RenderableWallLine* pR = Renderable(pLine);
    ASSERT_NE(pR, nullptr);
    VArchive out;
    out.WriteObject(pR);
    VArchive in(out.GetBuffer());
    VSmartPtr<RenderableWallLine> spLoaded = in.ReadObject<RenderableWallLine>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spLoaded, nullptr);
    EXPECT_FLOAT_EQ(spLoaded->GetCachedLength(), 1000.0f);
    EXPECT_TRUE(spLoaded->IsInWorld());
    EXPECT_FALSE(spLoaded->IsDirty());
    EXPECT_EQ(spLoaded->GetDefinition(), Definition("Plain"));
    ASSERT_NE(spLoaded->GetData(), nullptr);
    EXPECT_EQ(spLoaded->GetData()->GetID(), pLine->GetID());
    const std::vector<GameEntity*> pieces = spLoaded->GetPieces();
    ASSERT_EQ(pieces.size(), 4u);
    for (GameEntity* p : pieces)
    {
        ASSERT_NE(p, nullptr);
        while (!p->GetGroups().empty())
            p->RemoveFromGroup(p->GetGroups().front());
    }
    spLoaded->SetPieces({});
    // The loaded elements and graph objects hold each other: let go.
    VSmartPtr<WallLineData> spData = spLoaded->GetData();
    VSmartPtr<WallPointData> ends[2] = {spData->GetPoint(0), spData->GetPoint(1)};
    for (const VSmartPtr<WallPointData>& spEnd : ends)
        if (spEnd)
        {
            spEnd->SetLine(0, nullptr);
            spEnd->SetLine(1, nullptr);
        }
    spData->SetPoint(0, nullptr);
    spData->SetPoint(1, nullptr);
    for (int i = 0; i < 2; ++i)
        if (RenderableWallPoint* pPoint = spLoaded->GetPoint(i))
        {
            pPoint->SetEntity(nullptr);
            pPoint->SetData(nullptr);
            for (int j = 0; j < 2; ++j)
                pPoint->SetLine(j, nullptr);
        }
    spLoaded->SetData(nullptr);
    spLoaded->SetPoint(0, nullptr);
    spLoaded->SetPoint(1, nullptr);
}

// The renderables' type records carry the wall elements' names and parents. A save that names
// them as older saves do ("WallPieceLine", "WallPiecePoint") reads into the same classes, which
// write themselves under their own names again.
TEST_F(WallPieceTest, RenderablesReadFromSavesUnderTheirOldNames)
{
    const VTypeManager& types = Vision::GetTypeManager();
    const VType* pElement = types.GetType("RenderableWallElement");
    ASSERT_NE(pElement, nullptr);
    EXPECT_TRUE(pElement->IsDerivedFrom(VTypedObject::GetClassTypeId()));
    for (const char* szName : {"RenderableWallLine", "RenderableWallPoint"})
    {
        ASSERT_NE(types.GetType(szName), nullptr) << szName;
        EXPECT_EQ(types.GetType(szName)->m_pBaseClass, pElement) << szName;
    }

    VSmartPtr<RenderableWallLine> spLine = new RenderableWallLine();
    spLine->SetInWorld(true);
    spLine->SetDirty(false);
    VSmartPtr<RenderableWallPoint> spPoint = new RenderableWallPoint();
    spPoint->SetDirty(false);
    VArchive out;
    out.WriteObject(spLine);
    out.WriteObject(spPoint);
    // The same record with the older class names (a name is written as its int32 length and
    // its characters).
    std::vector<uint8_t> old = out.GetBuffer();
    for (const auto& [sNew, sOld] :
         {std::pair<std::string, std::string>{"RenderableWallLine", "WallPieceLine"},
          {"RenderableWallPoint", "WallPiecePoint"}})
    {
        auto named = [](const std::string& sName)
        {
            std::vector<uint8_t> bytes(4);
            const auto iLength = static_cast<uint32_t>(sName.size());
            for (int i = 0; i < 4; ++i)
                bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(iLength >> (8 * i));
            bytes.insert(bytes.end(), sName.begin(), sName.end());
            return bytes;
        };
        const std::vector<uint8_t> from = named(sNew), to = named(sOld);
        const auto it = std::search(old.begin(), old.end(), from.begin(), from.end());
        ASSERT_NE(it, old.end()) << sNew;
        const auto at = old.erase(it, it + static_cast<std::ptrdiff_t>(from.size()));
        old.insert(at, to.begin(), to.end());
    }
    VArchive in(old);
    VSmartPtr<RenderableWallLine> spReadLine = in.ReadObject<RenderableWallLine>();
    VSmartPtr<RenderableWallPoint> spReadPoint = in.ReadObject<RenderableWallPoint>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spReadLine, nullptr);
    ASSERT_NE(spReadPoint, nullptr);
    EXPECT_EQ(spReadLine->GetTypeId(), RenderableWallLine::GetClassTypeId());
    EXPECT_EQ(spReadPoint->GetTypeId(), RenderableWallPoint::GetClassTypeId());
    EXPECT_TRUE(spReadLine->IsInWorld());
    EXPECT_FALSE(spReadLine->IsDirty());
    EXPECT_FALSE(spReadPoint->IsDirty());
    VArchive again;
    again.WriteObject(spReadLine);
    again.WriteObject(spReadPoint);
    EXPECT_EQ(again.GetBuffer(), out.GetBuffer());
}

// A line keeps the look-up of its ends' renderables: an end swapped in the graph alone (no
// renderable made or dropped) is looked up again and bound.
TEST_F(WallPieceTest, AnEndSwappedInTheGraphIsBoundAgain)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    WallLineData* pOther = Commit("Plain", 1000.0f, 9000.0f, 2000.0f, 9000.0f);
    RenderableWallLine* pR = Renderable(pLine);
    ASSERT_NE(pR, nullptr);
    VSmartPtr<WallPointData> spOwn = pLine->GetPoint(0);
    VSmartPtr<WallPointData> spSwapped = pOther->GetPoint(0);
    pR->RefreshPoints();
    ASSERT_EQ(pR->GetPoint(0), Walls().GetRenderablePointForID(spOwn->GetID()));
    const uint64_t iRevision = Walls().GetRenderableRevision();
    pLine->SetPoint(0, spSwapped);
    ASSERT_EQ(Walls().GetRenderableRevision(), iRevision);
    pR->RefreshPoints();
    EXPECT_NE(pR->GetPoint(0), nullptr);
    EXPECT_EQ(pR->GetPoint(0), Walls().GetRenderablePointForID(spSwapped->GetID()));
    pLine->SetPoint(0, spOwn);
    pR->RefreshPoints();
    EXPECT_EQ(pR->GetPoint(0), Walls().GetRenderablePointForID(spOwn->GetID()));
}

TEST_F(WallPieceTest, ANonWallDefinitionIsIgnored)
{
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetDefinition(GameEntityManager::sm_singleton.GetDefinition("Stairs"));
    EXPECT_EQ(pWall->GetDefinition(), GameEntityManager::sm_singleton.GetDefinition("Stone"));
}

TEST_F(WallPieceTest, ArchiveRoundTripReappliesTheType)
{
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetCutRange(0.0f, 0.5f);
    pWall->SetHealth(20.0f, true);
    pWall->UpdateDamageState();
    pWall->SetLevel(false);
    VArchive out;
    out.WriteObject(pWall);
    VArchive in(out.GetBuffer());
    VSmartPtr<Wall> spLoaded = in.ReadObject<Wall>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spLoaded, nullptr);
    EXPECT_EQ(spLoaded->GetWallType(), Wall::WALL_CUTOFF);
    EXPECT_FLOAT_EQ(spLoaded->GetCutEnd(), 0.5f);
    EXPECT_EQ(spLoaded->GetDamageState(), Wall::DAMAGE_DAMAGED);
    EXPECT_FALSE(spLoaded->IsLevel());
    // Re-applied: the shapes that are not in the record are there again.
    EXPECT_EQ(spLoaded->GetOwnNodeGroup().GetCount(), 6);
    EXPECT_FLOAT_EQ(spLoaded->GetCustomTraceBBox().m_vMax.x, 0.0f);

    // Written again, the loaded piece gives the same bytes.
    VArchive again;
    again.WriteObject(spLoaded);
    VArchive first;
    first.WriteObject(pWall);
    EXPECT_EQ(again.GetBuffer(), first.GetBuffer());
    while (!spLoaded->GetGroups().empty())
        spLoaded->RemoveFromGroup(spLoaded->GetGroups().front());
}

TEST_F(WallPieceTest, AWallRecordOfALaterVersionIsRefused)
{
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->SetCutRange(0.0f, 0.5f);
    VArchive out;
    out.WriteObject(pWall);
    std::vector<uint8_t> bytes = out.GetBuffer();
    // The wall's own record follows the entity's: find its version (1) followed by type 2.
    const uint8_t pattern[] = {1, 0, 0, 0, 2, 0, 0, 0};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(pattern), std::end(pattern));
    ASSERT_NE(it, bytes.end());
    for (uint8_t iVersion : {uint8_t(1), uint8_t(2)})
    {
        *it = iVersion;
        VArchive in(bytes);
        VSmartPtr<Wall> spLoaded = in.ReadObject<Wall>();
        const bool bOk = in.Close();
        EXPECT_EQ(bOk, iVersion == 1) << int(iVersion);
        if (iVersion == 1)
        {
            ASSERT_NE(spLoaded, nullptr);
            EXPECT_EQ(spLoaded->GetWallType(), Wall::WALL_CUTOFF);
            while (!spLoaded->GetGroups().empty())
                spLoaded->RemoveFromGroup(spLoaded->GetGroups().front());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Renderable lines and points

TEST_F(WallPieceTest, ALineIsLaidInPiecesOfTheModelLength)
{
    struct Case
    {
        float fLength;
        bool bFlagged; // both ends keep room for an end piece or joint
        size_t iSlots;
        int iPieces;
        float fFirstX; // centre of the first piece, from the line's start
        float fCut;    // cut end of the last piece (1 for straight)
    } const cases[] = {
        {1000.0f, false, 4, 4, 150.0f, 1.0f / 3.0f},
        {1000.0f, true, 3, 3, 300.0f, 1.0f / 3.0f},
        {900.0f, false, 4, 3, 150.0f, 1.0f}, // the fourth is made and removed again
        {12990.0f, false, 40, 40, 150.0f, 1.0f},
    };
    float y = 2000.0f;
    for (const Case& c : cases)
    {
        y += 1000.0f;
        const size_t iRemovals = Nimbral::EntityManager::Instance().GetPendingRemovals().size();
        WallLineData* pLine = Commit("Plain", 1000.0f, y, 1000.0f + c.fLength, y, c.bFlagged, c.bFlagged);
        ASSERT_NE(pLine, nullptr) << c.fLength;
        const std::vector<Wall*> pieces = Pieces(pLine);
        ASSERT_EQ(pieces.size(), c.iSlots) << c.fLength;
        // The piece of a slot left empty is taken out of the game.
        EXPECT_EQ(Nimbral::EntityManager::Instance().GetPendingRemovals().size() - iRemovals,
                  c.iSlots - static_cast<size_t>(c.iPieces))
            << c.fLength;
        int iPieces = 0;
        for (Wall* p : pieces)
            iPieces += p ? 1 : 0;
        EXPECT_EQ(iPieces, c.iPieces) << c.fLength;
        EXPECT_FLOAT_EQ(pieces[0]->GetPosition().x, 1000.0f + c.fFirstX);
        Wall* pLast = pieces[static_cast<size_t>(c.iPieces - 1)];
        EXPECT_FLOAT_EQ(pLast->GetPosition().x,
                        1000.0f + c.fFirstX + 300.0f * static_cast<float>(c.iPieces - 1));
        if (c.fCut < 1.0f)
        {
            EXPECT_EQ(pLast->GetWallType(), Wall::WALL_CUTOFF) << c.fLength;
            EXPECT_NEAR(pLast->GetCutEnd(), c.fCut, 1e-5f) << c.fLength;
        }
        else
            EXPECT_EQ(pLast->GetWallType(), Wall::WALL_STRAIGHT) << c.fLength;
        for (int i = 0; i + 1 < c.iPieces; ++i)
            EXPECT_EQ(pieces[static_cast<size_t>(i)]->GetWallType(), Wall::WALL_STRAIGHT);
        for (Wall* p : pieces)
            if (p)
            {
                EXPECT_TRUE(p->IsInWorld());
                EXPECT_TRUE(p->HasPathFindingShape());
            }
    }
    // The first case: the fourth piece's visible third ends exactly at the line's end.
    WallLineData* pLine = Commit("Plain", 1000.0f, 20000.0f, 2000.0f, 20000.0f);
    Wall* pLast = Pieces(pLine)[3];
    VisVector_cl vCentre;
    pLast->GetMeshCentre(vCentre);
    EXPECT_NEAR(vCentre.x, 2000.0f - 50.0f, 0.01f) << "the visible third runs 1900..2000";
}

TEST_F(WallPieceTest, ACommittedLineBlocksAndItsRemovalTakesPiecesAndObstacles)
{
    EXPECT_FALSE(Blocked(10000, 9000, 10000, 11000));
    WallLineData* pLine = Commit("Plain", 8000.0f, 10000.0f, 12000.0f, 10000.0f);
    ASSERT_NE(pLine, nullptr);
    EXPECT_TRUE(Blocked(10000, 9000, 10000, 11000));
    const std::vector<Wall*> pieces = Pieces(pLine);
    EXPECT_EQ(pieces.size(), 14u);
    std::vector<VSmartPtr<Wall>> held(pieces.begin(), pieces.end());
    Walls().DestroyRenderableForData(pLine);
    for (const VSmartPtr<Wall>& spPiece : held)
    {
        EXPECT_FALSE(spPiece->IsInWorld());
        EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(spPiece));
    }
    for (uint32_t i = 1; i <= 400; ++i)
        Finder().Tick(i);
    EXPECT_FALSE(Blocked(10000, 9000, 10000, 11000));
    EXPECT_EQ(AllObstacles(), 0);
}

TEST_F(WallPieceTest, ALineCommittedOffTheTickIsLaidOnTheNextTickAndStandsInTheWorld)
{
    // As the sample game's castle walls are built while the map loads: the line enters the
    // world before it has pieces.
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
    WallLineData* pLine = Commit("Plain", 8000.0f, 10000.0f, 12000.0f, 10000.0f);
    ASSERT_NE(pLine, nullptr);
    EXPECT_TRUE(Pieces(pLine).empty()) << "nothing is laid on a frame";
    Walls().UpdateDirtyRenderables();
    EXPECT_TRUE(Pieces(pLine).empty());
    EXPECT_FALSE(Blocked(10000, 9000, 10000, 11000));

    Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
    IVisCallbackDataObject_cl tick(&Nimbral::FrameworkCallbacks::OnSimulationTick);
    Walls().OnHandleCallback(&tick);
    const std::vector<Wall*> pieces = Pieces(pLine);
    ASSERT_EQ(pieces.size(), 14u);
    for (Wall* p : pieces)
        EXPECT_TRUE(p->IsInWorld());
    EXPECT_TRUE(Blocked(10000, 9000, 10000, 11000));
}

TEST_F(WallPieceTest, ALoneShortLineGoesOnTheNextTick)
{
    struct Case
    {
        float fLength;
        bool bQueued;
    } const cases[] = {{100.0f, true}, {101.0f, false}, {400.0f, true}};
    float y = 3000.0f;
    for (const Case& c : cases)
    {
        y += 1000.0f;
        // The third case: flagged ends leave 400 - 300 = 100.
        const bool bFlag = c.fLength == 400.0f;
        WallLineData* pLine = Commit("Plain", 1000.0f, y, 1000.0f + c.fLength, y, bFlag, bFlag);
        ASSERT_NE(pLine, nullptr);
        const auto& queued = Walls().GetLinesToDestroy();
        const bool bQueued =
            std::any_of(queued.begin(), queued.end(), [&](const auto& sp) { return sp.GetPtr() == pLine; });
        EXPECT_EQ(bQueued, c.bQueued) << c.fLength;
    }
}

TEST_F(WallPieceTest, EachLayoutAsksTheScriptsToReassignSlotAttachments)
{
    EntityTest::Recorded().clear();
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    ASSERT_NE(pLine, nullptr);
    const auto n = std::count(EntityTest::Recorded().begin(), EntityTest::Recorded().end(), "Reassign:1");
    EXPECT_EQ(n, 1);
    // Nothing changed: no layout, no call.
    Walls().UpdateDirtyRenderables();
    EXPECT_EQ(std::count(EntityTest::Recorded().begin(), EntityTest::Recorded().end(), "Reassign:1"), 1);
    pLine->GetPoint(1)->SetPosition(WallVector_s(2600.0f, 3000.0f, 0.0f));
    Walls().UpdateDirtyRenderables();
    EXPECT_EQ(std::count(EntityTest::Recorded().begin(), EntityTest::Recorded().end(), "Reassign:1"), 2);
}

TEST_F(WallPieceTest, ALineMovedWholeIsLaidAgainAtItsNewPlace)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    ASSERT_NE(pLine, nullptr);
    EXPECT_TRUE(Blocked(1500, 2500, 1500, 3500));
    // Both ends move by the same vector: the length stays, the place does not.
    pLine->GetPoint(0)->SetPosition(WallVector_s(1000.0f, 6000.0f, 0.0f));
    pLine->GetPoint(1)->SetPosition(WallVector_s(2000.0f, 6000.0f, 0.0f));
    Walls().UpdateDirtyRenderables();
    for (Wall* p : Pieces(pLine))
        EXPECT_FLOAT_EQ(p->GetPosition().y, 6000.0f);
    for (uint32_t i = 1; i <= 400; ++i)
        Finder().Tick(i);
    EXPECT_FALSE(Blocked(1500, 2500, 1500, 3500)) << "the old place is free";
    EXPECT_TRUE(Blocked(1500, 5500, 1500, 6500));
}

TEST_F(WallPieceTest, ALineLaidAgainInPlaceKeepsItsObstaclesAndAChangedOneMakesNew)
{
    struct Case
    {
        const char* szDefinition; // "Stone" makes combined obstacles, "Plain" plain ones
        float fLonger;            // how far the second end moves out before the layout
        bool bRemoved;            // the path finder was told an obstacle went
    } const cases[] = {
        {"Stone", 0.0f, false},
        {"Plain", 0.0f, false},
        {"Stone", 100.0f, true},
        {"Plain", 100.0f, true},
    };
    uint32_t iTick = 0;
    for (const Case& c : cases)
    {
        const std::string sCase = std::string(c.szDefinition) + " " + std::to_string(c.fLonger);
        WallLineData* pLine = Commit(c.szDefinition, 8000.0f, 10000.0f, 12000.0f, 10000.0f);
        ASSERT_NE(pLine, nullptr) << sCase;
        for (int i = 0; i < 400; ++i)
            Finder().Tick(++iTick);
        ASSERT_FALSE(Finder().GetRemovalFlag()) << sCase;
        const int iObstacles = AllObstacles();
        EXPECT_FALSE(Blocked(12090, 9000, 12090, 11000)) << sCase;

        RenderableWallLine* pR = Renderable(pLine);
        ASSERT_NE(pR, nullptr) << sCase;
        pLine->GetPoint(1)->SetPosition(WallVector_s(12000.0f + c.fLonger, 10000.0f, 0.0f));
        pR->SetPieces(pR->GetPieces());
        pR->SetDirty(true);
        Walls().UpdateDirtyRenderables();
        EXPECT_EQ(Finder().GetRemovalFlag(), c.bRemoved) << sCase;
        if (!c.bRemoved)
        {
            EXPECT_EQ(AllObstacles(), iObstacles) << sCase;
        }
        for (int i = 0; i < 400; ++i)
            Finder().Tick(++iTick);
        EXPECT_TRUE(Blocked(10000, 9000, 10000, 11000)) << sCase;
        EXPECT_EQ(Blocked(12090, 9000, 12090, 11000), c.fLonger > 0.0f) << sCase;
        Walls().Clear();
        for (int i = 0; i < 400; ++i)
            Finder().Tick(++iTick);
    }
}

// A line given its pieces again, laid in place or longer, with the path finder ticked on before
// and after, and then destroyed: once the path finder's exchange schedule is waited out (1,000
// ticks), no obstacle of it is left.
TEST_F(WallPieceTest, ALineGivenItsPiecesAgainLeavesNoObstacleOnceRemoved)
{
    struct Case
    {
        const char* szDefinition; // "Stone" makes combined obstacles, "Plain" plain ones
        float fLonger;
    } const cases[] = {{"Stone", 0.0f}, {"Plain", 0.0f}, {"Stone", 100.0f}, {"Plain", 100.0f}};
    uint32_t iTick = 0;
    for (const Case& c : cases)
    {
        const std::string sCase = std::string(c.szDefinition) + " " + std::to_string(c.fLonger);
        WallLineData* pLine = Commit(c.szDefinition, 8000.0f, 10000.0f, 12000.0f, 10000.0f);
        ASSERT_NE(pLine, nullptr) << sCase;
        for (int i = 0; i < 400; ++i)
            Finder().Tick(++iTick);
        RenderableWallLine* pR = Renderable(pLine);
        ASSERT_NE(pR, nullptr) << sCase;
        pLine->GetPoint(1)->SetPosition(WallVector_s(12000.0f + c.fLonger, 10000.0f, 0.0f));
        pR->SetPieces(pR->GetPieces());
        pR->SetDirty(true);
        Walls().UpdateDirtyRenderables();
        for (int i = 0; i < 150; ++i)
            Finder().Tick(++iTick);
        ASSERT_TRUE(Blocked(10000, 9000, 10000, 11000)) << sCase;
        Walls().DestroyRenderableForData(pLine);
        Walls().DestroyLine(pLine);
        for (int i = 0; i < 1000; ++i)
            Finder().Tick(++iTick);
        EXPECT_EQ(AllObstacles(), 0) << sCase;
        EXPECT_FALSE(Blocked(10000, 9000, 10000, 11000)) << sCase;
        EXPECT_FALSE(Blocked(12050, 9000, 12050, 11000)) << sCase;
    }
}

TEST_F(WallPieceTest, EndsGetEndPiecesAndAJointGetsACurvedPiece)
{
    // Two lines meeting at (5000, 5000) at a right angle.
    WallChanges set;
    set.SetDefinition(Definition("Stone"));
    set.AddPointChange(PC(910001, 3000.0f, 5000.0f, true));
    set.AddPointChange(PC(910002, 5000.0f, 5000.0f, true));
    set.AddPointChange(PC(910003, 5000.0f, 7000.0f, true));
    set.AddLineChange(LC(910004, 910001, 910002));
    set.AddLineChange(LC(910005, 910002, 910003));
    Walls().CommitChanges(set, nullptr, true);
    int iEnds = 0, iJoints = 0;
    for (const VSmartPtr<RenderableWallPoint>& spPoint : Walls().GetRenderablePoints())
    {
        GameEntity* pEntity = spPoint->GetEntity();
        ASSERT_NE(pEntity, nullptr);
        const std::string sName = pEntity->GetDefinition()->GetName();
        if (sName == "StoneEnd")
        {
            ++iEnds;
            // 150 into the line from the free end.
            const VisVector_cl p = spPoint->GetData()->GetPosition().XYZ();
            EXPECT_NEAR((pEntity->GetPosition() - p).GetLength(), 150.0f, 0.01f);
            // Into its line, from either end of it.
            const VisVector_cl inward =
                p.x == 3000.0f ? VisVector_cl(3150, 5000, 0) : VisVector_cl(5000, 6850, 0);
            EXPECT_NEAR((pEntity->GetPosition() - inward).GetLength(), 0.0f, 0.01f) << p.x << "," << p.y;
        }
        else if (sName == "StoneCurve")
        {
            ++iJoints;
            auto* pWall = static_cast<Wall*>(pEntity);
            EXPECT_EQ(pWall->GetWallType(), Wall::WALL_CURVED);
            ASSERT_NE(pWall->GetCurve(), nullptr);
            const VisVector_cl a = pWall->GetCurve()->GetPathNode(0)->m_vPosition;
            const VisVector_cl m = pWall->GetCurve()->GetPathNode(1)->m_vPosition;
            const VisVector_cl b = pWall->GetCurve()->GetPathNode(2)->m_vPosition;
            EXPECT_NEAR(a.x, -150.0f, 1e-3f);
            EXPECT_NEAR(a.y, 0.0f, 1e-3f);
            EXPECT_EQ(m.GetLength(), 0.0f);
            EXPECT_NEAR(b.x, 0.0f, 1e-3f);
            EXPECT_NEAR(b.y, 150.0f, 1e-3f);
            EXPECT_EQ(pWall->GetCurve()->GetPathNode(1)->m_iType, 1) << "a right angle bends";
            EXPECT_TRUE(pWall->IsInWorld());
        }
    }
    EXPECT_EQ(iEnds, 2);
    EXPECT_EQ(iJoints, 1);
}

// A free end that becomes a joint lets go of its end piece (no link back to the point, no
// listening), and a joint whose piece leaves the game lays a new one.
TEST_F(WallPieceTest, AWallPointLetsGoOfAPieceItNoLongerHolds)
{
    WallLineData* pLine = Commit("Stone", 3000.0f, 5000.0f, 5000.0f, 5000.0f, true, true);
    ASSERT_NE(pLine, nullptr);
    WallPointData* pB = pLine->GetPoint(1);
    VSmartPtr<RenderableWallPoint> spPoint = Walls().GetRenderablePointForID(pB->GetID());
    ASSERT_NE(spPoint, nullptr);
    VSmartPtr<GameEntity> spEnd = spPoint->GetEntity();
    ASSERT_NE(spEnd, nullptr);
    ASSERT_EQ(spEnd->GetDefinition()->GetName(), "StoneEnd");
    const int iListeners = spEnd->GetEventHandler()->GetListenerCount();

    WallChanges set;
    set.SetDefinition(Definition("Stone"));
    set.AddPointChange(PC(pB->GetID(), 5000.0f, 5000.0f, true));
    set.AddPointChange(PC(910003, 5000.0f, 7000.0f, true));
    set.AddLineChange(LC(910005, pB->GetID(), 910003));
    Walls().CommitChanges(set, nullptr, true);
    VSmartPtr<GameEntity> spJoint = spPoint->GetEntity();
    ASSERT_NE(spJoint, nullptr);
    ASSERT_EQ(spJoint->GetDefinition()->GetName(), "StoneCurve");
    EXPECT_EQ(static_cast<Wall*>(spEnd.GetPtr())->GetRenderable(), nullptr);
    EXPECT_EQ(spEnd->GetEventHandler()->GetListenerCount(), iListeners - 1);

    GameEntityManager::sm_singleton.Remove(spJoint, true, 0, false);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    GameEntity* pNew = spPoint->GetEntity();
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew, spJoint.GetPtr());
    EXPECT_EQ(static_cast<Wall*>(pNew)->GetWallType(), Wall::WALL_CURVED);
}

// An end entity of another kind than a wall piece, freed, leaves its point without an entity;
// a renderable point that goes leaves the line that was bound to it without that end.
TEST_F(WallPieceTest, AWallPointAndItsLineLetGoOfWhatGoes)
{
    WallLineData* pLine = Commit("Posted", 3000.0f, 5000.0f, 5000.0f, 5000.0f, true, true);
    ASSERT_NE(pLine, nullptr);
    RenderableWallLine* pR = Renderable(pLine);
    ASSERT_NE(pR, nullptr);
    VSmartPtr<RenderableWallPoint> spEnd = pR->GetPoint(1);
    ASSERT_NE(spEnd, nullptr);
    GameEntity* pPost = spEnd->GetEntity();
    ASSERT_NE(pPost, nullptr);
    ASSERT_FALSE(pPost->IsOfType(Wall::GetClassTypeId()));
    GameEntityManager::sm_singleton.Remove(pPost, true, 0, false);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_EQ(spEnd->GetEntity(), nullptr);

    Walls().RemoveRenderableWallPoint(spEnd);
    EXPECT_EQ(pR->GetPoint(1), nullptr);
    EXPECT_NE(pR->GetPoint(0), nullptr);
}

// Each piece of a line turns its x axis along the line: up the map (yaw 90) or back along x
// (yaw 180) as much as along it.
TEST_F(WallPieceTest, PiecesTurnAlongTheirLine)
{
    struct Case
    {
        float m_fX1, m_fY1;
        float m_fYaw;
    };
    for (const Case& c : {Case{6000, 5000, 0.0f}, Case{5000, 6000, 90.0f}, Case{4000, 5000, 180.0f}})
    {
        WallLineData* pLine = Commit("Plain", 5000.0f, 5000.0f, c.m_fX1, c.m_fY1);
        ASSERT_NE(pLine, nullptr) << c.m_fYaw;
        for (Wall* p : Pieces(pLine))
            if (p)
                EXPECT_NEAR(std::fmod(p->GetOrientation().x + 360.0f, 360.0f), c.m_fYaw, 1e-3f) << c.m_fYaw;
        Walls().Clear();
    }
}

// A line's renderable torn down leaves the point it shares with another line bound to that
// other line and to nothing in the torn line's slot.
TEST_F(WallPieceTest, AJointOutlivesOneOfItsLinesRenderables)
{
    WallChanges set;
    set.SetDefinition(Definition("Stone"));
    set.AddPointChange(PC(910001, 3000.0f, 5000.0f, true));
    set.AddPointChange(PC(910002, 5000.0f, 5000.0f, true));
    set.AddPointChange(PC(910003, 5000.0f, 7000.0f, true));
    set.AddLineChange(LC(910004, 910001, 910002));
    set.AddLineChange(LC(910005, 910002, 910003));
    const int64_t iFirst = WallLineData::m_sIDCounter;
    Walls().CommitChanges(set, nullptr, true);
    WallLineData* pKept = Walls().FindWallLine(iFirst);
    WallLineData* pTorn = Walls().FindWallLine(iFirst + 1);
    ASSERT_TRUE(pKept && pTorn);
    RenderableWallLine* pKeptR = Renderable(pKept);
    VSmartPtr<RenderableWallPoint> spJoint = Walls().GetRenderablePointForID(pKept->GetPoint(1)->GetID());
    ASSERT_NE(spJoint, nullptr);
    const int iKept = spJoint->GetLine(0) == pKeptR ? 0 : 1;
    ASSERT_EQ(spJoint->GetLine(iKept), pKeptR);
    ASSERT_EQ(spJoint->GetLine(1 - iKept), Renderable(pTorn));
    Walls().DestroyRenderableForData(pTorn);
    EXPECT_EQ(Walls().GetRenderablePointForID(pKept->GetPoint(1)->GetID()), spJoint.GetPtr());
    EXPECT_EQ(spJoint->GetLine(iKept), pKeptR);
    EXPECT_EQ(spJoint->GetLine(1 - iKept), nullptr);
}

TEST_F(WallPieceTest, MissingEndAndCurveEntitiesLeaveTheWallBareWithAWarning)
{
    WallChanges set;
    set.SetDefinition(Definition("Broken"));
    set.AddPointChange(PC(910001, 3000.0f, 5000.0f, true));
    set.AddPointChange(PC(910002, 5000.0f, 5000.0f, true));
    set.AddPointChange(PC(910003, 5000.0f, 7000.0f, true));
    set.AddLineChange(LC(910004, 910001, 910002));
    set.AddLineChange(LC(910005, 910002, 910003));
    VisLogCapture log;
    Walls().CommitChanges(set, nullptr, true);
    EXPECT_TRUE(log.Contains(
        "RenderableWallPoint::UpdateMesh : no end entity \"NoSuchEnd\"; the wall end stays bare"));
    EXPECT_TRUE(log.Contains(
        "RenderableWallPoint::UpdateMesh : no curve entity \"NoSuchCurve\"; the joint stays open"));
    for (const VSmartPtr<RenderableWallPoint>& spPoint : Walls().GetRenderablePoints())
        EXPECT_EQ(spPoint->GetEntity(), nullptr);
    int iPieces = 0;
    for (const VSmartPtr<RenderableWallLine>& spLine : Walls().GetRenderableLines())
        iPieces += static_cast<int>(spLine->GetPieces().size());
    EXPECT_GT(iPieces, 0) << "the lines stand without them";
}

TEST_F(WallPieceTest, ARemovedPieceSplitsItsLine)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 4000.0f, 3000.0f);
    ASSERT_NE(pLine, nullptr);
    const int64_t iID = pLine->GetID();
    const std::vector<Wall*> pieces = Pieces(pLine);
    ASSERT_EQ(pieces.size(), 11u);
    VSmartPtr<Wall> spMiddle = pieces[5];
    GameEntityManager::sm_singleton.Remove(spMiddle, true, 0, false);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_EQ(Walls().FindWallLine(iID), nullptr) << "the broken line goes";
    ASSERT_EQ(Walls().GetLines().size(), 2u);
    for (const auto& [iLineID, spLine] : Walls().GetLines())
    {
        RenderableWallLine* pR = Renderable(spLine);
        ASSERT_NE(pR, nullptr);
        int iOwned = 0;
        for (GameEntity* p : pR->GetPieces())
            if (p)
            {
                ++iOwned;
                EXPECT_EQ(static_cast<Wall*>(p)->GetRenderable(), pR);
                EXPECT_TRUE(p->IsInWorld());
            }
        EXPECT_GT(iOwned, 0) << "each side keeps pieces";
    }
    // The gap where the piece stood (centre x 2650) lets units through once its obstacle goes.
    for (uint32_t i = 1; i <= 400; ++i)
        Finder().Tick(i);
    EXPECT_FALSE(Blocked(2650, 2500, 2650, 3500));
    EXPECT_TRUE(Blocked(1500, 2500, 1500, 3500));
    EXPECT_TRUE(Blocked(3500, 2500, 3500, 3500));
}

TEST_F(WallPieceTest, TheSameCommitsGiveTheSamePieces)
{
    auto run = [this]
    {
        std::vector<std::string> out;
        Commit("Stone", 1000.0f, 3000.0f, 4321.5f, 3777.25f, true, false);
        Commit("Plain", 9000.0f, 9000.0f, 6000.0f, 12345.0f, false, true);
        for (const VSmartPtr<RenderableWallLine>& spLine : Walls().GetRenderableLines())
            for (GameEntity* p : spLine->GetPieces())
                if (p)
                {
                    const auto* w = static_cast<Wall*>(p);
                    char text[200];
                    std::snprintf(text, sizeof(text), "%llu %a %a %a %d %a",
                                  static_cast<unsigned long long>(w->GetUniqueID()),
                                  double(w->GetPosition().x), double(w->GetPosition().y),
                                  double(w->GetOrientation().x), w->GetWallType(), double(w->GetCutEnd()));
                    out.push_back(text);
                }
        return out;
    };
    const std::vector<std::string> first = run();
    TearDown();
    SetUp();
    const std::vector<std::string> second = run();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}
} // namespace

TEST_F(WallPieceTest, StairsFollowTheirPieceIntoItsEstate)
{
    Estate* pCastle = EstateManager::sm_instance.CreateEstate();
    Estate* pCamp = EstateManager::sm_instance.CreateEstate();
    // A piece without stairs joins an estate as any entity does.
    Wall* pBare = Piece("Stone", VisVector_cl(3000, 5000, 0));
    ASSERT_NE(pBare, nullptr);
    pBare->AddToWorld(pCastle);
    EXPECT_EQ(pBare->GetEstate(), pCastle);
    // A new line's piece gets its stairs while it is laid, before it enters the world.
    Wall* pWall = Piece("Stone", VisVector_cl(5000, 5000, 0));
    ASSERT_NE(pWall, nullptr);
    pWall->CreateStairs(true);
    GameEntity* pStairs = pWall->GetStairs();
    ASSERT_NE(pStairs, nullptr);
    EXPECT_EQ(pStairs->GetEstate(), nullptr);
    pWall->AddToWorld(pCastle);
    EXPECT_EQ(pStairs->GetEstate(), pCastle);
    // A new owner takes the stairs with the piece.
    pCamp->AddEntity(pWall);
    EXPECT_EQ(pWall->GetEstate(), pCamp);
    EXPECT_EQ(pStairs->GetEstate(), pCamp);
    pWall->RemoveFromWorld();
    pBare->RemoveFromWorld();
    EstateManager::sm_instance.Reset();
}

// The poll of every frame and tick walks the lines only when something they read changed since
// a walk that changed nothing. After each kind of change, made on a frame (layout held) and
// polled on the next tick, the poll leaves nothing to do: a walk made by hand over every line
// changes no piece and no flag, and the poll after it walks nothing.
TEST_F(WallPieceTest, ThePollLaysEveryChangeAndThenRestsUntilTheNext)
{
    WallLineData* pLine = Commit("Stone", 3000.0f, 5000.0f, 5000.0f, 5000.0f, true, true);
    WallLineData* pOther = Commit("Stone", 3000.0f, 9000.0f, 5000.0f, 9000.0f, true, true);
    ASSERT_NE(pLine, nullptr);
    ASSERT_NE(pOther, nullptr);
    // Where every piece stands, what it is, and every renderable's flag.
    const auto snapshot = []
    {
        std::vector<float> state;
        for (const VSmartPtr<RenderableWallLine>& spLine : Walls().GetRenderableLines())
        {
            state.push_back(spLine->IsDirty() ? 1.0f : 0.0f);
            for (GameEntity* pPiece : spLine->GetPieces())
                if (pPiece)
                {
                    const VisVector_cl p = pPiece->GetPosition(), o = pPiece->GetOrientation();
                    state.insert(state.end(), {p.x, p.y, p.z, o.x, static_cast<float>(static_cast<Wall*>(pPiece)->GetWallType())});
                }
        }
        for (const VSmartPtr<RenderableWallPoint>& spPoint : Walls().GetRenderablePoints())
        {
            state.push_back(spPoint->IsDirty() ? 1.0f : 0.0f);
            if (GameEntity* pEntity = spPoint->GetEntity())
                state.insert(state.end(), {pEntity->GetPosition().x, pEntity->GetPosition().y, pEntity->GetOrientation().x});
        }
        return state;
    };
    WallPointData* pFar = nullptr;
    // Each change made on a frame (the layout held) unless it takes pieces out of the game,
    // which only a tick may.
    struct Case
    {
        const char* szChange;
        bool bOnFrame;
        std::function<void()> change;
    } const cases[] = {
        {"nothing", true, [] {}},
        {"a line marked dirty", true, [&] { Renderable(pLine)->SetDirty(true); }},
        {"a point marked dirty", true, [&] { Renderable(pLine)->GetPoint(1)->SetDirty(true); }},
        {"an end moved", true, [&] { pLine->GetPoint(1)->SetPosition(WallVector_s(5600.0f, 5000.0f, 0.0f)); }},
        {"an end swapped for another line's", true,
         [&]
         {
             pFar = pLine->GetPoint(1);
             pLine->SetPoint(1, pOther->GetPoint(1));
         }},
        {"the end swapped back", true, [&] { pLine->SetPoint(1, pFar); }},
        {"a line's renderable gone", false, [&] { Walls().DestroyRenderableForData(pOther); }},
        {"a line's renderable back", true, [&] { Walls().CreateRenderableForData(pOther, nullptr); }},
    };
    auto& simulation = Nimbral::SimulationManager::Instance();
    for (const Case& c : cases)
    {
        simulation.SetInSimulationTick(!c.bOnFrame);
        c.change();
        simulation.SetInSimulationTick(false);
        const std::vector<float> before = snapshot();
        const uint64_t iWalks = Walls().GetLayoutWalkCount();
        Walls().UpdateDirtyRenderables();
        EXPECT_EQ(Walls().GetLayoutWalkCount(), iWalks) << c.szChange << ": a held layout walks nothing";
        EXPECT_EQ(snapshot(), before) << c.szChange;
        simulation.SetInSimulationTick(true);
        Walls().UpdateDirtyRenderables();
        const std::vector<float> polled = snapshot();
        const uint64_t iStamp = Walls().GetLayoutStamp();
        for (const VSmartPtr<RenderableWallLine>& spLine : Walls().GetRenderableLines())
            spLine->UpdateMesh();
        EXPECT_EQ(snapshot(), polled) << c.szChange;
        EXPECT_EQ(Walls().GetLayoutStamp(), iStamp) << c.szChange;
        // One more walk may be needed to find that nothing is left; after it the poll rests.
        Walls().UpdateDirtyRenderables();
        const uint64_t iSettled = Walls().GetLayoutWalkCount();
        Walls().UpdateDirtyRenderables();
        EXPECT_EQ(Walls().GetLayoutWalkCount(), iSettled) << c.szChange << ": at rest the poll walks nothing";
    }
}

// While the game manager holds its first state flag the scene is not updated: a line asked for
// inside a tick then waits for the first tick after the flag is let go.
TEST_F(WallPieceTest, NoLineIsLaidWhileTheGameManagerHoldsItsFirstStateFlag)
{
    auto& game = Nimbral::GameManager::Instance();
    game.SetFirstStateFlag(true);
    WallLineData* pLine = Commit("Plain", 8000.0f, 10000.0f, 12000.0f, 10000.0f);
    ASSERT_NE(pLine, nullptr);
    Walls().UpdateDirtyRenderables();
    EXPECT_TRUE(Pieces(pLine).empty()) << "held on a tick";
    game.SetFirstStateFlag(false);
    Walls().UpdateDirtyRenderables();
    EXPECT_EQ(Pieces(pLine).size(), 14u);
}

// ---------------------------------------------------------------------------------------------
// What a standing piece files: its footprint in its owner's occupation grid, its height in the
// height layer. A loaded world of 128 x 128 cells of 200 on flat ground at 0 (so a cell's
// ground band is 0 and a piece 660 high stamps band trunc(660 / 2000 * 127) = 41).

class WallFilingTest : public WallPieceTest
{
protected:
    void SetUp() override
    {
        WallPieceTest::SetUp();
        ASSERT_TRUE(TerrainTest::LoadWorld([](int, int) { return 0.0f; }));
        m_pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef(0, 0, 255));
        m_pEstate = EstateManager::sm_instance.CreateEstate();
        m_pLord->AddEstate(m_pEstate);
        OccupationGrid::ms_instance.SetSize(Location::DIMENSION);
        OccupationGrid::ms_instance.Regenerate();
    }
    void TearDown() override
    {
        WallPieceTest::TearDown();
        OccupationGrid::ms_instance.Clear();
        s_pMarked = nullptr;
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().SetTerrain(nullptr);
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
    }
    static int64_t Height(int x, int y)
    {
        return TerrainManager::sm_singleton.GetHeightLayer()->Get(
            Location(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    }
    uint8_t Occupied(int x, int y) const
    {
        const uint8_t* pGrid = OccupationGrid::ms_instance.GetGrid(m_pLord);
        return pGrid ? pGrid[static_cast<size_t>(y) * 128 + static_cast<size_t>(x)] : 255;
    }
    int Total() const
    {
        const uint8_t* pGrid = OccupationGrid::ms_instance.GetGrid(m_pLord);
        int iTotal = 0;
        for (size_t i = 0; pGrid && i < 128u * 128u; ++i)
            iTotal += pGrid[i];
        return iTotal;
    }

    GridTestSupport::GridSizeKeeper m_Size;
    Player* m_pLord = nullptr;
    Estate* m_pEstate = nullptr;
};

// A piece at (10000, 10000) along x: its hull (x 9750..10250, y 9730..10270) holds cells 49 and
// 50 whole and meets 48 to 51; its footprint box (x 9720..10280, y 9620..10380) counts in the
// grid at cells x 49..50, y 49..51. Cut to its first half (hull x 9750..10050, box x
// 9720..10000) it holds and counts column 49 only and meets column 50; removed, it leaves
// nothing behind.
TEST_F(WallFilingTest, APiecesCellsCarryItsHeightAndFootprintWhileItStands)
{
    Wall* pWall = Piece("Filed", VisVector_cl(10000, 10000, 0));
    ASSERT_NE(pWall, nullptr);
    s_pMarked = pWall;
    pWall->SetWallType(Wall::WALL_STRAIGHT);
    ASSERT_EQ(pWall->GetFootprintBoxes().size(), 1u);
    const int64_t iRaised = HeightLayer::QuantiseSpan(660.0f) | HeightLayer::RAISED_FLAG;
    ASSERT_EQ(iRaised, 41 | 0x80);

    pWall->AddToWorld(m_pEstate);
    struct Cell
    {
        int x, y;
        int64_t iHeight;
        uint8_t iOccupied;
    };
    for (const Cell& c :
         {Cell{49, 49, iRaised, 1}, Cell{50, 50, iRaised, 1}, Cell{50, 51, 0x80, 1}, Cell{48, 50, 0x80, 0},
          Cell{51, 48, 0x80, 0}, Cell{52, 50, 0, 0}, Cell{50, 52, 0, 0}})
    {
        EXPECT_EQ(Height(c.x, c.y), c.iHeight) << "laid: " << c.x << ", " << c.y;
        EXPECT_EQ(Occupied(c.x, c.y), c.iOccupied) << "laid: " << c.x << ", " << c.y;
    }
    EXPECT_EQ(Total(), 6);

    // The line lays the piece again as its cut-off last piece.
    pWall->SetCutRange(0.0f, 0.5f);
    pWall->CreatePathFindingShape();
    for (const Cell& c : {Cell{49, 49, iRaised, 1}, Cell{49, 51, 0x80, 1}, Cell{50, 50, 0x80, 0},
                          Cell{51, 50, 0, 0}, Cell{48, 50, 0x80, 0}})
    {
        EXPECT_EQ(Height(c.x, c.y), c.iHeight) << "cut: " << c.x << ", " << c.y;
        EXPECT_EQ(Occupied(c.x, c.y), c.iOccupied) << "cut: " << c.x << ", " << c.y;
    }
    EXPECT_EQ(Total(), 3);

    pWall->RemoveFromWorld();
    for (int16_t y = 46; y <= 53; ++y)
        for (int16_t x = 46; x <= 53; ++x)
            EXPECT_EQ(Height(x, y), 0) << "removed: " << x << ", " << y;
    EXPECT_EQ(Total(), 0);
}

// A loaded world whose ground steps up by 120 between the height samples at x = 9800 and
// x = 10000 (samples 200 apart).
class WallStepTest : public WallPieceTest
{
protected:
    void SetUp() override
    {
        WallPieceTest::SetUp();
        ASSERT_TRUE(TerrainTest::LoadWorld([](int x, int) { return x >= 50 ? 120.0f : 0.0f; }));
    }
    void TearDown() override
    {
        WallPieceTest::TearDown();
        TerrainManager::sm_singleton.OnBeforeWorldUnloaded();
        VTerrainManager::GlobalManager().SetTerrain(nullptr);
    }
    GridTestSupport::GridSizeKeeper m_Size;
};

// A line across the step: the pieces either side (centres 9750 and 10050) differ by 120 and are
// not level; only a walkable wall gets stairs, on the higher piece towards the lower one.
TEST_F(WallStepTest, OnlyAWalkableWallGetsStairsAtAStep)
{
    for (const char* szDefinition : {"Stone", "Plain"})
    {
        const bool bWalkable = std::string(szDefinition) == "Stone";
        WallLineData* pLine = Commit(szDefinition, 9000.0f, 5000.0f, 11000.0f, 5000.0f);
        ASSERT_NE(pLine, nullptr) << szDefinition;
        const std::vector<Wall*> pieces = Pieces(pLine);
        ASSERT_GE(pieces.size(), 5u) << szDefinition;
        ASSERT_FLOAT_EQ(pieces[2]->GetPosition().x, 9750.0f);
        EXPECT_FLOAT_EQ(pieces[3]->GetPosition().z - pieces[2]->GetPosition().z, 120.0f);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            if (!pieces[i])
                continue;
            EXPECT_EQ(pieces[i]->IsLevel(), i != 2 && i != 3) << szDefinition << " " << i;
            EXPECT_EQ(pieces[i]->GetStairs() != nullptr, bWalkable && i == 3) << szDefinition << " " << i;
        }
        Walls().Clear();
    }
}
