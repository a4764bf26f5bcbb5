// The walkers over an entity's shapes (footprint hulls and footprint boxes), the layer writers
// that take an entity (footprints, obstacles, mesh, coverage) and the entity layer's lookup of
// the entity in a cell. Entities come from a small definition file written by the test; the
// map is 16 x 16 cells of 100 units.

#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/FootprintIterator.h"
#include "grid/LayerTemplate.h"
#include "grid/ObstacleIterator.h"
#include "nimbral/EntityManager.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/ConvexHull2D.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisError.h"
#include "vision/VisObject3D.h"

#include "../entities/EntityTestSupport.h"

#include "GridSizeKeeper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace TorvaneBase;

namespace
{
using Cells = std::vector<std::pair<int, int>>;

// Outlines are written clockwise seen from above (interior to the right of every edge).
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <block name="Block">
    <obstacle><points>
      <point x="-150" y="-150" z="0"/><point x="-150" y="150" z="0"/>
      <point x="150" y="150" z="0"/><point x="150" y="-150" z="0"/>
    </points></obstacle>
    <footprint><min x="-120" y="-120" z="0"/><max x="120" y="120" z="50"/></footprint>
  </block>
  <bar name="Bar">
    <obstacle><points>
      <point x="-250" y="-50" z="0"/><point x="-250" y="50" z="0"/>
      <point x="250" y="50" z="0"/><point x="250" y="-50" z="0"/>
    </points></obstacle>
    <footprint><min x="-220" y="-60" z="0"/><max x="220" y="60" z="50"/></footprint>
  </bar>
  <pair name="Pair">
    <obstacle><points>
      <point x="-300" y="-150" z="0"/><point x="-300" y="150" z="0"/>
      <point x="-50" y="150" z="0"/><point x="-50" y="-150" z="0"/>
    </points></obstacle>
    <obstacle><points>
      <point x="-50" y="-150" z="0"/><point x="-50" y="150" z="0"/>
      <point x="300" y="150" z="0"/><point x="300" y="-150" z="0"/>
    </points></obstacle>
    <footprint><min x="-120" y="-120" z="0"/><max x="120" y="120" z="50"/></footprint>
    <footprint>
      <position x="400" y="0" z="0"/>
      <rotation m11="0" m12="-1" m13="0" m21="1" m22="0" m23="0" m31="0" m32="0" m33="1"/>
      <min x="-60" y="-100" z="0"/><max x="60" y="100" z="50"/>
    </footprint>
  </pair>
  <quad name="Quad">
    <obstacle><points>
      <point x="-80" y="-80" z="0"/><point x="-80" y="80" z="0"/>
      <point x="80" y="80" z="0"/><point x="80" y="-80" z="0"/>
    </points></obstacle>
    <footprint><min x="-120" y="-120" z="0"/><max x="120" y="120" z="50"/></footprint>
  </quad>
  <shed name="Shed" groups="Building"/>
  <bare name="Bare"/>
</definitions>)";

class FootprintTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        ASSERT_TRUE(Location::SetSize(100.0f, 100.0f * 16.0f));
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
    }
    void TearDown() override
    {
        EntityFixture::TearDown();
    }

    // An entity presented and held in lockstep at (x, y), turned by the yaw in degrees.
    GameEntity* Place(const char* szDefinition, float x, float y, float fYaw = 0.0f)
    {
        GameEntity* pEntity = GameEntityManager::sm_singleton.Create(szDefinition, VisVector_cl(x, y, 0),
                                                                     VisVector_cl(fYaw, 0, 0));
        EXPECT_NE(pEntity, nullptr) << szDefinition;
        if (!pEntity)
            return nullptr;
        auto* pLockstep = new Nimbral::LockstepTransformComponent();
        pEntity->AddComponent(pLockstep);
        pLockstep->SetPosition(VisVector_cl(x, y, 0), false, false);
        pLockstep->SetOrientation(VisVector_cl(fYaw, 0, 0), false, false);
        return pEntity;
    }

    // A flat square mesh of half size h around the entity's origin.
    static void GiveSquareMesh(GameEntity* pEntity, float h)
    {
        VSmartPtr<VDynamicMesh> spMesh = new VDynamicMesh();
        spMesh->SetPositions({VisVector_cl(-h, -h, 0), VisVector_cl(h, -h, 0), VisVector_cl(h, h, 0),
                              VisVector_cl(-h, h, 0), VisVector_cl(0, 0, 40)});
        pEntity->SetMesh(spMesh);
    }

    Nimbral::ScopedSimulationTick m_Tick;
    // No world is loaded, so every layer made here warns; tests read the lines they expect.
    VisLogCapture m_Log;

private:
    GridTestSupport::GridSizeKeeper m_GridSize;
};

template <class W> Cells Walk(W& walker, size_t limit = 10000)
{
    Cells cells;
    for (; !walker.IsEnd() && cells.size() < limit; walker.Next())
        cells.emplace_back(walker.GetLocation().x, walker.GetLocation().y);
    return cells;
}

// Every cell of the rectangle [x0, x1] x [y0, y1], row by row.
Cells Block(int x0, int y0, int x1, int y1)
{
    Cells cells;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            cells.emplace_back(x, y);
    return cells;
}

Cells Join(std::initializer_list<Cells> parts)
{
    Cells cells;
    for (const Cells& part : parts)
        cells.insert(cells.end(), part.begin(), part.end());
    return cells;
}

VSmartPtr<Layer> MakeLayer16()
{
    VSmartPtr<Layer> spLayer = new LayerTemplate<uint16_t>();
    spLayer->Init();
    return spLayer;
}

struct ShapeCase
{
    const char* name;
    const char* definition;
    float x, y, yaw;
    bool flag; // whole cells (obstacles) or centre test (footprints)
    Cells expected;
};
} // namespace

// ---- ObstacleIterator --------------------------------------------------------------------

TEST_F(FootprintTest, ObstacleIteratorVisitsCellsUnderTheHullsRowByRow)
{
    const ShapeCase cases[] = {
        // Hull 650..950 both ways.
        {"middle", "Block", 800, 800, 0, false, Block(6, 6, 9, 9)},
        {"middle, whole cells", "Block", 800, 800, 0, true, Block(7, 7, 8, 8)},
        // Hull x -170..130: its rectangle is clamped to the map.
        {"left edge", "Block", -20, 800, 0, false, Block(0, 6, 1, 9)},
        {"left edge, whole cells", "Block", -20, 800, 0, true, {{0, 7}, {0, 8}}},
        // Hull x -200..100: cell 1 touches the hull's edge at x = 100, and counts; cell 0
        // has its corners on that edge, so it is not a whole cell.
        {"left edge, touching", "Block", -50, 800, 0, false, Block(0, 6, 1, 9)},
        {"left edge, touching, whole cells", "Block", -50, 800, 0, true, {}},
        // Bar 550..1050 by 750..850, then standing upright.
        {"bar", "Bar", 800, 800, 0, false, Block(5, 7, 10, 8)},
        {"bar turned by 90", "Bar", 800, 800, 90, false, Block(7, 5, 8, 10)},
        {"bar turned by 45",
         "Bar",
         800,
         800,
         45,
         false,
         {{6, 5},
          {5, 6},
          {6, 6},
          {7, 6},
          {6, 7},
          {7, 7},
          {8, 7},
          {7, 8},
          {8, 8},
          {9, 8},
          {8, 9},
          {9, 9},
          {10, 9},
          {9, 10}}},
        // Two hulls: x 500..750 and 750..1100; cell 11 touches the second at x = 1100.
        {"two hulls", "Pair", 800, 800, 0, false, Block(5, 6, 11, 9)},
        // Cell 7 (700..800) straddles both hulls and lies inside neither.
        {"two hulls, whole cells",
         "Pair",
         800,
         800,
         0,
         true,
         {{6, 7}, {8, 7}, {9, 7}, {6, 8}, {8, 8}, {9, 8}}},
        {"far corner", "Block", 1580, 1580, 0, false, Block(14, 14, 15, 15)},
        {"wholly off the map", "Block", -5000, 800, 0, false, {}},
        {"wholly past the far side", "Block", 5000, 5000, 0, false, {}},
        {"no hulls", "Bare", 800, 800, 0, false, {}},
    };
    for (const ShapeCase& c : cases)
    {
        GameEntity* pEntity = Place(c.definition, c.x, c.y, c.yaw);
        ObstacleIterator it(pEntity, c.flag, 1.0f);
        EXPECT_EQ(Walk(it), c.expected) << c.name;
        EXPECT_TRUE(it.IsEnd()) << c.name;
        EXPECT_FALSE(it.GetLocation().IsValidMapLocation()) << c.name;
    }

    ObstacleIterator none(nullptr, false, 1.0f);
    EXPECT_TRUE(none.IsEnd());
}

TEST_F(FootprintTest, ObstacleIteratorScalesCopiesAndReadsTheLockstepTransform)
{
    GameEntity* pBlock = Place("Block", 800, 800);
    // Half the size about the centre: 725..875.
    ObstacleIterator half(pBlock, false, 0.5f);
    EXPECT_EQ(Walk(half), Block(7, 7, 8, 8));

    // The walk copied hulls and matrix: moving the entity halfway through changes nothing.
    ObstacleIterator running(pBlock, false, 1.0f);
    Cells cells = Walk(running, 3);
    pBlock->GetLockstepTransform()->SetPosition(VisVector_cl(200, 200, 0), false, false);
    const Cells rest = Walk(running);
    cells.insert(cells.end(), rest.begin(), rest.end());
    EXPECT_EQ(cells, Block(6, 6, 9, 9));

    // The lockstep position counts, not the presented one.
    ObstacleIterator moved(pBlock, false, 1.0f);
    EXPECT_EQ(Walk(moved), Block(0, 0, 3, 3));

    // The entity's own hulls replace the definition's.
    GameEntity::FootprintHull_s own;
    own.m_pHull = std::make_unique<ConvexHull2D>();
    own.m_pHull->SetPoints(std::vector<VisVector_cl>{VisVector_cl(0, 0, 0), VisVector_cl(0, 50, 0),
                                                     VisVector_cl(50, 50, 0), VisVector_cl(50, 0, 0)});
    pBlock->GetOwnFootprintHulls().push_back(std::move(own));
    ObstacleIterator owned(pBlock, false, 1.0f);
    EXPECT_EQ(Walk(owned), Block(2, 2, 2, 2));

    // Without a lockstep component the world transform places the hulls.
    GameEntity* pPlain =
        GameEntityManager::sm_singleton.Create("Block", VisVector_cl(800, 800, 0), VisVector_cl());
    ObstacleIterator world(pPlain, false, 1.0f);
    EXPECT_EQ(Walk(world), Block(6, 6, 9, 9));
}

// ---- FootprintIterator -------------------------------------------------------------------

TEST_F(FootprintTest, FootprintBoxesComeFromTheDefinition)
{
    GameEntity* pPair = Place("Pair", 800, 800);
    const auto& boxes = pPair->GetFootprintBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].GetCenter(), VisVector_cl(0, 0, 25));
    EXPECT_EQ(boxes[0].GetExtents(), VisVector_cl(120, 120, 25));
    // Turned by the rotation's columns and moved to the position.
    EXPECT_EQ(boxes[1].GetCenter(), VisVector_cl(400, 0, 25));
    EXPECT_EQ(boxes[1].GetExtents(), VisVector_cl(60, 100, 25));
    EXPECT_EQ(boxes[1].GetBasis(0), VisVector_cl(0, 1, 0));
    EXPECT_EQ(boxes[1].GetBasis(1), VisVector_cl(-1, 0, 0));

    EXPECT_TRUE(Place("Bare", 800, 800)->GetFootprintBoxes().empty());

    // A building without footprints stands on its mesh's box; anything else gets none.
    GameEntity* pShed = Place("Shed", 800, 800);
    EXPECT_TRUE(pShed->GetFootprintBoxes().empty()); // no mesh yet
    GiveSquareMesh(pShed, 80);
    pShed->ApplyDefinitionAttachments();
    ASSERT_EQ(pShed->GetFootprintBoxes().size(), 1u);
    FootprintIterator shedCells(pShed, true, 1.0f);
    EXPECT_EQ(Walk(shedCells), Block(7, 7, 8, 8));
    GameEntity* pBareMesh = Place("Bare", 800, 800);
    GiveSquareMesh(pBareMesh, 80);
    pBareMesh->ApplyDefinitionAttachments();
    EXPECT_TRUE(pBareMesh->GetFootprintBoxes().empty());

    // Applying again rebuilds the boxes instead of adding a second set.
    pPair->ApplyDefinitionAttachments();
    EXPECT_EQ(pPair->GetFootprintBoxes().size(), 2u);
}

TEST_F(FootprintTest, FootprintIteratorVisitsCellsUnderTheBoxesRowByRow)
{
    const ShapeCase cases[] = {
        // Box 680..920 both ways: centres 750 and 850 inside; every cell of 6..9 meets it.
        {"middle, centres", "Block", 800, 800, 0, true, Block(7, 7, 8, 8)},
        {"middle, meets", "Block", 800, 800, 0, false, Block(6, 6, 9, 9)},
        // Box x -170..70: the rectangle is not clamped, so cell -1 comes too.
        {"left edge, centres", "Block", -50, 800, 0, true, Block(-1, 7, 0, 8)},
        {"left edge, meets", "Block", -50, 800, 0, false, Block(-1, 6, 0, 9)},
        // Bar 580..1020 by 740..860, then standing upright.
        {"bar, centres", "Bar", 800, 800, 0, true, Block(6, 7, 9, 8)},
        {"bar, meets", "Bar", 800, 800, 0, false, Block(5, 7, 10, 8)},
        {"bar turned by 90, centres", "Bar", 800, 800, 90, true, Block(7, 6, 8, 9)},
        {"bar turned by 45, centres", "Bar", 800, 800, 45, true, {{6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {"bar turned by 45, meets",
         "Bar",
         800,
         800,
         45,
         false,
         {{6, 6}, {7, 6}, {6, 7}, {7, 7}, {8, 7}, {7, 8}, {8, 8}, {9, 8}, {8, 9}, {9, 9}}},
        // Two boxes: 680..920 square, and 1100..1300 by 740..860; their rows interleave.
        {"two boxes, centres",
         "Pair",
         800,
         800,
         0,
         true,
         {{7, 7}, {8, 7}, {11, 7}, {12, 7}, {7, 8}, {8, 8}, {11, 8}, {12, 8}}},
        // Cells 10 and 13 touch the second box's sides at x = 1100 and x = 1300.
        {"two boxes, meets", "Pair", 800, 800, 0, false,
         Join({Block(6, 6, 9, 6), Block(6, 7, 13, 8), Block(6, 9, 9, 9)})},
        {"no boxes", "Bare", 800, 800, 0, true, {}},
    };
    for (const ShapeCase& c : cases)
    {
        GameEntity* pEntity = Place(c.definition, c.x, c.y, c.yaw);
        FootprintIterator it(pEntity, c.flag, 1.0f);
        EXPECT_EQ(Walk(it), c.expected) << c.name;
        EXPECT_TRUE(it.IsEnd()) << c.name;
        // At the end the current cell stays the last one yielded.
        if (!c.expected.empty())
        {
            EXPECT_EQ(
                std::make_pair(static_cast<int>(it.GetLocation().x), static_cast<int>(it.GetLocation().y)),
                c.expected.back())
                << c.name;
        }
    }

    FootprintIterator none(nullptr, true, 1.0f);
    EXPECT_TRUE(none.IsEnd());
}

TEST_F(FootprintTest, FootprintIteratorScalesCopiesAndYieldsOffMapCells)
{
    GameEntity* pBlock = Place("Block", 800, 800);
    // Twice the extents: 560..1040, centres 650 to 950.
    FootprintIterator twice(pBlock, true, 2.0f);
    EXPECT_EQ(Walk(twice), Block(6, 6, 9, 9));

    FootprintIterator running(pBlock, false, 1.0f);
    Cells cells = Walk(running, 5);
    pBlock->GetLockstepTransform()->SetOrientation(VisVector_cl(45, 0, 0), false, false);
    const Cells rest = Walk(running);
    cells.insert(cells.end(), rest.begin(), rest.end());
    EXPECT_EQ(cells, Block(6, 6, 9, 9));

    // A box wholly off the map still yields its cells; the writers skip them.
    GameEntity* pGone = Place("Block", -5000, 800);
    FootprintIterator gone(pGone, true, 1.0f);
    const Cells offMap = Walk(gone);
    EXPECT_EQ(offMap.size(), 4u);
    for (auto [x, y] : offMap)
        EXPECT_FALSE(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)).IsValidMapLocation());
    VSmartPtr<Layer> spLayer = MakeLayer16();
    spLayer->UpdateFromFootprints(pGone, 1, LayerUpdateType::SET);
    EXPECT_TRUE(spLayer->IsValid());

    // On the map's edge only the on-map cells are written.
    GameEntity* pEdge = Place("Block", -50, 800);
    spLayer->UpdateFromFootprints(pEdge, 9, LayerUpdateType::SET);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool bUnder = x == 0 && (y == 7 || y == 8);
            EXPECT_EQ(spLayer->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y))),
                      bUnder ? 9 : 0)
                << x << "," << y;
        }
    ASSERT_EQ(spLayer->GetPendingChanges().size(), 1u);
    EXPECT_EQ(spLayer->GetPendingChanges()[0], Area(Location(0, 7), Location(1, 9)));
}

// ---- layer writers -----------------------------------------------------------------------

TEST_F(FootprintTest, EntityWritersApplyEveryUpdateType)
{
    // The Quad entity covers cells (7..8, 7..8) with each of its shapes: footprint centres
    // (box 680..920), obstacle hull (720..880) and mesh hull (720..880).
    GameEntity* pQuad = Place("Quad", 800, 800);
    GiveSquareMesh(pQuad, 80);
    const Location a(7, 7), b(8, 7), c(7, 8), d(8, 8), outside(6, 6);

    struct TypeCase
    {
        LayerUpdateType type;
        int64_t expected[4]; // a, b, c, d
        size_t pending;      // recorded Areas
    };
    // Before: a 6, b 3, c 0, d 65535; the value is 6.
    const TypeCase types[] = {
        {LayerUpdateType::SET, {6, 6, 6, 6}, 1},
        {LayerUpdateType::FLAG, {6, 7, 6, 65535}, 1},
        {LayerUpdateType::UNFLAG, {0, 1, 0, 65529}, 1},
        // 65535 + 6 is refused by the 16-bit cell: nothing recorded for d.
        {LayerUpdateType::ADD, {12, 9, 6, 65535}, 3},
        // Below 0 wraps.
        {LayerUpdateType::SUBTRACT, {0, 65533, 65530, 65529}, 4},
        {LayerUpdateType::CLEAR_IF_VALUE, {0, 3, 0, 65535}, 1},
        {LayerUpdateType::SET_IF_CLEAR, {6, 3, 6, 65535}, 1},
        {static_cast<LayerUpdateType>(7), {6, 3, 0, 65535}, 0},
    };
    const char* const writers[] = {"footprints", "obstacles", "mesh"};
    for (const char* szWriter : writers)
        for (const TypeCase& t : types)
        {
            VSmartPtr<Layer> spLayer = MakeLayer16();
            spLayer->Set(a, 6, false, false);
            spLayer->Set(b, 3, false, false);
            spLayer->Set(d, 65535, false, false);
            spLayer->Set(outside, 1, false, false);
            const std::string sWriter(szWriter);
            if (sWriter == "footprints")
                spLayer->UpdateFromFootprints(pQuad, 6, t.type);
            else if (sWriter == "obstacles")
                spLayer->UpdateFromObstacles(pQuad, 6, t.type);
            else
                spLayer->ApplyFromMesh(pQuad, 6, t.type);
            const std::string label = sWriter + " type " + std::to_string(static_cast<int>(t.type));
            EXPECT_EQ(spLayer->Get(a), t.expected[0]) << label;
            EXPECT_EQ(spLayer->Get(b), t.expected[1]) << label;
            EXPECT_EQ(spLayer->Get(c), t.expected[2]) << label;
            EXPECT_EQ(spLayer->Get(d), t.expected[3]) << label;
            EXPECT_EQ(spLayer->Get(outside), 1) << label;
            EXPECT_EQ(spLayer->GetPendingChanges().size(), t.pending) << label;
        }

    // Adders and subtracters record one Area per cell, in the walk's order.
    VSmartPtr<Layer> spLayer = MakeLayer16();
    spLayer->UpdateFromObstacles(pQuad, 1, LayerUpdateType::ADD);
    const std::vector<Area> perCell = {Area(a, Location(8, 8)), Area(b, Location(9, 8)),
                                       Area(c, Location(8, 9)), Area(d, Location(9, 9))};
    EXPECT_EQ(spLayer->GetPendingChanges(), perCell);
    spLayer->DispatchChanges();
    // Setters merge into one Area.
    spLayer->UpdateFromFootprints(pQuad, 1, LayerUpdateType::SET);
    EXPECT_EQ(spLayer->GetPendingChanges(), std::vector<Area>{Area(a, Location(9, 9))});
}

TEST_F(FootprintTest, EntityWritersFollowScaleShapeAndNullEntities)
{
    VSmartPtr<Layer> spLayer = MakeLayer16();
    spLayer->UpdateFromFootprints(nullptr, 1, LayerUpdateType::SET);
    spLayer->UpdateFromObstacles(nullptr, 1, LayerUpdateType::SET);
    spLayer->ApplyFromMesh(nullptr, 1, LayerUpdateType::SET);
    // An entity without a mesh gives nothing to the mesh writer.
    GameEntity* pBar = Place("Bar", 800, 800, 90);
    spLayer->ApplyFromMesh(pBar, 1, LayerUpdateType::SET);
    EXPECT_TRUE(spLayer->IsValid());

    // The obstacle writer takes the cells that meet the hulls (not only whole ones), scaled.
    spLayer->UpdateFromObstacles(pBar, 1, LayerUpdateType::FLAG);
    spLayer->UpdateFromObstacles(pBar, 2, LayerUpdateType::FLAG, 0.5f); // 775..825 by 675..925
    spLayer->UpdateFromFootprints(pBar, 4, LayerUpdateType::FLAG);
    spLayer->UpdateFromFootprints(pBar, 8, LayerUpdateType::FLAG, 1.5f); // 710..890 by 470..1130
    Cells ones, twos, fours, eights;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const int64_t v = spLayer->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y)));
            if (v & 1)
                ones.emplace_back(x, y);
            if (v & 2)
                twos.emplace_back(x, y);
            if (v & 4)
                fours.emplace_back(x, y);
            if (v & 8)
                eights.emplace_back(x, y);
        }
    EXPECT_EQ(ones, Block(7, 5, 8, 10));
    EXPECT_EQ(twos, Block(7, 6, 8, 9));
    EXPECT_EQ(fours, Block(7, 6, 8, 9));
    EXPECT_EQ(eights, Block(7, 5, 8, 10));

    // The mesh writer places the mesh's hull by the world transform.
    GameEntity* pMeshed = Place("Bare", 250, 1450);
    GiveSquareMesh(pMeshed, 80);
    VSmartPtr<Layer> spMeshLayer = MakeLayer16();
    spMeshLayer->ApplyFromMesh(pMeshed, 5, LayerUpdateType::SET);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            const bool bUnder = (x == 1 || x == 2 || x == 3) && (y == 13 || y == 14 || y == 15);
            EXPECT_EQ(spMeshLayer->Get(Location(static_cast<int16_t>(x), static_cast<int16_t>(y))),
                      bUnder ? 5 : 0)
                << x << "," << y;
        }
}

TEST_F(FootprintTest, EstateLayerFootprintFlagsAssignTheEstate)
{
    GameEntity* pQuad = Place("Quad", 800, 800);
    VSmartPtr<EstateLayer> spEstates = new EstateLayer();
    spEstates->Init();
    spEstates->Set(Location(7, 7), 1, false, false);
    spEstates->UpdateFromFootprints(pQuad, 3, LayerUpdateType::FLAG);
    for (const Location& cell : {Location(7, 7), Location(8, 7), Location(7, 8), Location(8, 8)})
        EXPECT_EQ(spEstates->Get(cell), 3);
    spEstates->UpdateFromFootprints(pQuad, 1, LayerUpdateType::UNFLAG);
    for (const Location& cell : {Location(7, 7), Location(8, 7), Location(7, 8), Location(8, 8)})
        EXPECT_EQ(spEstates->Get(cell), 0);
}

TEST_F(FootprintTest, PercentageOfAreaCoveredByEntity)
{
    VSmartPtr<Layer> spLayer = MakeLayer16();
    spLayer->Set(Location(7, 7), 3, false, false);
    spLayer->Set(Location(8, 7), 1, false, false);
    spLayer->Set(Location(6, 6), 3, false, false); // outside the box

    // Mesh box 720..880: the cells 7..8 both ways.
    GameEntity* pQuad = Place("Quad", 800, 800);
    GiveSquareMesh(pQuad, 80);
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pQuad, 3), 0.25f);
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pQuad, 1), 0.5f);
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pQuad, 4), 0.0f);
    // Every cell carries all bits of 0.
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pQuad, 0), 1.0f);

    // Turned by 45 the box (corners 800 +/- 113) meets 12 cells of 6..9: not the four corners.
    GameEntity* pTurned = Place("Bare", 800, 800, 45);
    GiveSquareMesh(pTurned, 80);
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pTurned, 1), 2.0f / 12.0f);

    // On the corner the box is clamped to the map: cells 0..1 both ways.
    GameEntity* pCorner = Place("Bare", 50, 50);
    GiveSquareMesh(pCorner, 80);
    spLayer->Set(Location(1, 1), 1, false, false);
    EXPECT_FLOAT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pCorner, 1), 0.25f);

    // A box that meets no cell, an entity without a box, and no entity give 0.
    GameEntity* pGone = Place("Bare", -5000, 800);
    GiveSquareMesh(pGone, 80);
    EXPECT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(pGone, 0), 0.0f);
    EXPECT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(Place("Bare", 800, 800), 0), 0.0f);
    EXPECT_EQ(spLayer->GetPercentageOfAreaCoveredByEntity(nullptr, 0), 0.0f);
}

// ---- EntityLayer::GetEntity ----------------------------------------------------------------

TEST_F(FootprintTest, EntityLayerFindsLiveEntitiesAndWarnsOnStaleOnes)
{
    VSmartPtr<EntityLayer> spLayer = new EntityLayer();
    spLayer->Init();
    GameEntity* pLive = Place("Quad", 800, 800);
    GameEntity* pDoomed = Place("Block", 350, 450);
    const int64_t iLive = static_cast<int64_t>(pLive->GetUniqueID());
    const int64_t iDoomed = static_cast<int64_t>(pDoomed->GetUniqueID());
    spLayer->UpdateFromFootprints(pLive, iLive, LayerUpdateType::SET);
    spLayer->Set(Location(3, 4), iDoomed, true, true);
    spLayer->Set(Location(0, 0), -5, true, true);
    m_Log.Clear();

    EXPECT_EQ(spLayer->GetEntity(Location(7, 8)), pLive);
    EXPECT_EQ(spLayer->GetEntity(Location(3, 4)), pDoomed);
    EXPECT_EQ(spLayer->GetEntity(Location(5, 5)), nullptr);  // holds 0
    EXPECT_EQ(spLayer->GetEntity(Location(0, 0)), nullptr);  // negative
    EXPECT_EQ(spLayer->GetEntity(Location(-1, 3)), nullptr); // off the map
    EXPECT_EQ(m_Log.Count(VLogLevel_e::Warning), 0u);

    Nimbral::EntityManager::Instance().RemoveEntity(pDoomed, 0);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    EXPECT_EQ(spLayer->GetEntity(Location(3, 4)), nullptr);
    EXPECT_EQ(spLayer->GetEntity(Location(3, 4)), nullptr);
    const std::string sWarning = "EntityLayer::GetEntity : GUID " + std::to_string(iDoomed) +
                                 " found at Location(3, 4) yet Entity is NULL!";
    EXPECT_EQ(m_Log.GetTexts(VLogLevel_e::Warning), (std::vector<std::string>{sWarning, sWarning}));
    EXPECT_EQ(spLayer->GetEntity(Location(8, 7)), pLive);
}

// ---- the ground-plane box tests the walkers rest on ----------------------------------------

TEST(OrientedBoxGroundPlane, IgnoresHeightsAndCountsTouching)
{
    const Nimbral::OrientedBoundingBox cell(
        VisBoundingBox_cl(VisVector_cl(100, 100, 0), VisVector_cl(200, 200, 0)));
    Nimbral::OrientedBoundingBox box(
        VisBoundingBox_cl(VisVector_cl(-50, -50, 500), VisVector_cl(50, 50, 600)));
    VisMatrix4x4_cl move;
    move.SetTranslation(VisVector_cl(250, 150, 0));
    box *= move; // 200..300 by 100..200, high above the ground
    EXPECT_EQ(box.GetCenter(), VisVector_cl(250, 150, 550));
    EXPECT_TRUE(box.Intersects2D(cell)); // sides touch at x = 200
    EXPECT_TRUE(cell.Intersects2D(box));
    EXPECT_TRUE(box.IsPointInBox2D(VisVector_cl(200, 100, 0))); // a corner, at ground level
    EXPECT_FALSE(box.IsPointInBox2D(VisVector_cl(199, 150, 550)));
    EXPECT_FALSE(box.IsPointInBox(VisVector_cl(250, 150, 0))); // in 3-D the height counts

    // Turned by 45 degrees about its centre the box's corner reaches x = 250 - 70.7.
    Nimbral::OrientedBoundingBox turned(
        VisBoundingBox_cl(VisVector_cl(-50, -50, 0), VisVector_cl(50, 50, 0)));
    VisMatrix4x4_cl turn = VisObject3D_cl::MakeRotationMatrix(VisVector_cl(45, 0, 0));
    turn.SetTranslation(VisVector_cl(250, 250, 0));
    turned *= turn;
    EXPECT_NEAR(turned.GetAABB().m_vMin.x, 250.0f - 70.71f, 0.01f);
    EXPECT_FALSE(turned.Intersects2D(cell)); // (200, 200) lies outside the diamond
    EXPECT_TRUE(turned.IsPointInBox2D(VisVector_cl(185, 250, 0)));
    EXPECT_FALSE(turned.IsPointInBox2D(VisVector_cl(200, 200, 0)));
}
