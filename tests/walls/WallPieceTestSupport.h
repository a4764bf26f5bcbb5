/*
 * Stands up the model, entity, wall, path-finding and script singletons on small files written at
 * test time, and takes them down again after each test. A test commits a line or a set of changes,
 * goes from the line's data by id to its renderable, and from there to the pieces it laid. The
 * definitions refer to models and to one another by name, so the XML strings and the files SetUp
 * writes have to agree. The scripts call back into C++ through two functions registered in the
 * master Lua state, which work on static state because they get no fixture object.
 */
#pragma once
// The fixture the wall piece tests share: piece, stairs and end-entity definitions over small
// models, a path-finding mesh of 40,000 units, the renderables that lay pieces installed, and
// helpers to commit a line and reach its renderable and pieces.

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
#include "vision/VDynamicMesh.h"
#include "vision/VType.h"
#include "vision/VisError.h"
#include "walls/Wall.h"
#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include "WallChangeBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace WallPieceTestSupport
{
using namespace TorvaneBase;
using WallTest::LC;
using WallTest::PC;

// A piece 300 long (x -150..150), 150 wide, 660 high; the stairs model is 200 deep.
inline const char* const MODELS = R"(<models>
  <model name="piece"><lod path="models/piece.tmesh"/></model>
  <model name="stairs"><lod path="models/stairs.tmesh"/></model>
  <model name="bare"><lod path="models/bare.tmesh"/></model>
  <model name="wide"><lod path="models/wide.tmesh"/></model>
</models>)";
// Each definition is a separate case: Stone names end and curve entities defined here, Plain names
// neither, Bare uses the mesh without bones, and Broken names two entities that are defined
// nowhere. Posted ends in Post, which comes from STAIRS and is not a wall definition. The
// wall_width of Filed, 600, matches the y extent of its model, -300 to 300.
inline const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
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
// Post borrows the stairs model, so it needs no mesh of its own. Renaming it would leave the
// end_entity of Posted in WALLS without a target.
inline const char* const STAIRS = R"(<definitions type="GenericEntityDefinition">
  <stairs name="Stairs"><model name="stairs"/></stairs>
  <post name="Post"><model name="stairs"/></post>
</definitions>)";

// The managers outlive a test, while the factory and the saved counters belong to one test's
// object. A derived fixture that overrides SetUp or TearDown must call this SetUp first and this
// TearDown last.
class WallPieceTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        // Saved before the first ASSERT_TRUE: a failed assertion leaves SetUp early, yet gtest
        // still runs TearDown, which writes these values back.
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
        // The model names in this file are the ones the wall and stairs definitions refer to, so
        // the models are loaded before either of those.
        Write("definitions/models.xml", MODELS);
        Write("definitions/walls.xml", WALLS);
        Write("definitions/stairs.xml", STAIRS);
        ModelManager::Instance().JoinCallbacks();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/stairs.xml");
        ASSERT_TRUE(Finder().Init());
        // The mesh covers 0 to 40000 on both axes, so test coordinates should be positive; the
        // right angle below, from 3000 to 7000, lies well inside.
        Finder().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(40000.0f, 40000.0f));
        // The wall manager is given a bare pointer to a member of this fixture, so TearDown has to
        // take it back before the object dies.
        Walls().SetRenderableFactory(&m_Factory);
        // Left on after SetUp, so the test body runs as if inside a simulation tick.
        Nimbral::SimulationManager::Instance().SetInSimulationTick(true);
        lua_State* L = VScriptResourceManager::Instance().GetMasterState();
        lua_register(L, "ReassignSlotAttachments", &LuaReassign);
        lua_register(L, "MarkCells", &LuaMarkCells);
    }
    void TearDown() override
    {
        // Teardown goes roughly backwards through SetUp: lines first, then the factory, the
        // entities, the path finder and the models, so each layer goes before the ones it was
        // built on.
        Walls().Clear();
        Walls().SetRenderableFactory(nullptr);
        {
            // The block keeps the tick scope to the entity reset alone; it ends before the path
            // finder is taken down.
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
    // Records the first argument as a whole number, so a call with 7 leaves "Reassign:7". An
    // argument that is not a number is recorded as 0. Returning 0 tells Lua there are no results.
    static int LuaReassign(lua_State* L)
    {
        EntityTest::Recorded().push_back("Reassign:" + std::to_string(static_cast<int>(lua_tonumber(L, 1))));
        return 0;
    }

    // The piece s_pMarked takes (true) or gives back (false) the cells 46 to 53 each way in the
    // entity layer, as a game script marks its entity's cells.
    static inline GameEntity* s_pMarked = nullptr;
    // The script passes only the flag and not its entity, so a test must set s_pMarked before the
    // piece is added to the world; while it is null, even MarkCells(true) writes 0.
    static int LuaMarkCells(lua_State* L)
    {
        EntityLayer* pEntities = TerrainManager::sm_singleton.GetEntityLayer();
        const int64_t iValue =
            lua_toboolean(L, 1) && s_pMarked ? static_cast<int64_t>(s_pMarked->GetUniqueID()) : 0;
        // Both bounds are inclusive: 8 by 8, or 64 cells, get the same value. Testing pEntities in
        // the condition skips the loop when there is no entity layer.
        for (int16_t y = 46; pEntities && y <= 53; ++y)
            for (int16_t x = 46; x <= 53; ++x)
                pEntities->Set(Location(x, y), iValue, false, false);
        return 0;
    }

    static WallManager& Walls() { return WallManager::m_sInstance; }
    static PathFindingManager& Finder() { return PathFindingManager::sm_singleton; }
    // Counts for agent 0, the same agent that Blocked asks about, so the two can be compared.
    static int AllObstacles() { return Finder().GetAgent(0)->m_pObstacleSet->GetAllObstaclesSet()->Size(); }
    static bool Blocked(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        VisVector_cl hit;
        const int32_t agent = 0;
        return Finder().TestLineCollision(hit, agent, x0, y0, x1, y1);
    }
    // Creates one piece directly, with no line behind it. The type check guards the cast: a
    // definition that makes something other than a Wall gives null, though its entity has been
    // created.
    static Wall* Piece(const char* szDefinition, const VisVector_cl& vAt)
    {
        GameEntity* pEntity =
            GameEntityManager::sm_singleton.Create(szDefinition, vAt, VisVector_cl(0, 0, 0));
        return pEntity && pEntity->IsOfType(Wall::GetClassTypeId()) ? static_cast<Wall*>(pEntity) : nullptr;
    }
    static const WallDefinition* Definition(const char* szName) { return FindWallDefinition(szName); }

    // Commits one line (x0, y0) -> (x1, y1) drawn with the definition, its ends allowing no
    // connection point unless asked; the new line's data.
    static WallLineData* Commit(const char* szDefinition, float x0, float y0, float x1, float y1,
                                bool bFlagA = false, bool bFlagB = false)
    {
        return WallTest::CommitLine(Definition(szDefinition), x0, y0, x1, y1, bFlagA, bFlagB);
    }
    // Accepts null, so the result of a commit can be passed straight in.
    static RenderableWallLine* Renderable(const WallLineData* pLine)
    {
        return pLine ? Walls().GetRenderableLineForID(pLine->GetID()) : nullptr;
    }
    // Empty both when the line has no renderable and when the renderable has no pieces. The cast
    // is unchecked, so use it only on lines whose pieces are all Wall objects.
    static std::vector<Wall*> Pieces(const WallLineData* pLine)
    {
        std::vector<Wall*> pieces;
        if (RenderableWallLine* pR = Renderable(pLine))
            for (GameEntity* p : pR->GetPieces())
                pieces.push_back(static_cast<Wall*>(p));
        return pieces;
    }

    // Two lines drawn with the definition, meeting at (5000, 5000) at a right angle: (3000, 5000)
    // to the joint, then on to (5000, 7000).
    static WallChanges RightAngle(const char* szDefinition)
    {
        // Only builds the set; the caller applies it. Lines name their points by id, and both use
        // 910002, which makes it one joint rather than two ends at the same place. Each line is
        // 2000 long.
        WallChanges set;
        set.SetDefinition(Definition(szDefinition));
        set.AddPointChange(PC(910001, 3000.0f, 5000.0f));
        set.AddPointChange(PC(910002, 5000.0f, 5000.0f));
        set.AddPointChange(PC(910003, 5000.0f, 7000.0f));
        set.AddLineChange(LC(910004, 910001, 910002));
        set.AddLineChange(LC(910005, 910002, 910003));
        return set;
    }

    // A line's renderable read from an archive, its points' renderables and the graph objects
    // read with it hold each other: lets every link go.
    static void LetGoOfLoadedLine(RenderableWallLine* pLoaded)
    {
        // Copied before anything is cut, because the line's own links are cleared at the end and
        // the points must still be reachable until then.
        const VSmartPtr<RenderableWallPoint> points[2] = {pLoaded->GetPoint(0), pLoaded->GetPoint(1)};
        // Leaving a group shortens the list, so the loop takes the front one until none is left.
        // This comes before SetPieces, after which the pieces can no longer be reached from the
        // line.
        for (GameEntity* p : pLoaded->GetPieces())
            while (p && !p->GetGroups().empty())
                p->RemoveFromGroup(p->GetGroups().front());
        pLoaded->SetPieces({});
        if (const VSmartPtr<WallLineData> spData = pLoaded->GetData())
        {
            const VSmartPtr<WallPointData> ends[2] = {spData->GetPoint(0), spData->GetPoint(1)};
            for (const VSmartPtr<WallPointData>& spEnd : ends)
                if (spEnd)
                {
                    // Both slots are cleared without asking which one holds this line.
                    spEnd->SetLine(0, nullptr);
                    spEnd->SetLine(1, nullptr);
                }
            spData->SetPoint(0, nullptr);
            spData->SetPoint(1, nullptr);
        }
        for (const VSmartPtr<RenderableWallPoint>& spPoint : points)
            if (spPoint)
            {
                spPoint->SetEntity(nullptr);
                spPoint->SetData(nullptr);
                // A point may let go of pLoaded here, and pLoaded is still used below, so the
                // caller must hold its own reference throughout.
                spPoint->SetLine(0, nullptr);
                spPoint->SetLine(1, nullptr);
            }
        pLoaded->SetData(nullptr);
        pLoaded->SetPoint(0, nullptr);
        pLoaded->SetPoint(1, nullptr);
    }

    WallPieceFactory m_Factory;
    int64_t m_iPointCounter = 0;
    int64_t m_iLineCounter = 0;
};

} // namespace WallPieceTestSupport
