#include "EntityTestSupport.h"

#include "entities/ConditionManager.h"
#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/QuadTreeNode.h"
#include "framework/GameFramework.h"
#include "nimbral/LockstepTransformComponent.h"
#include "nimbral/Math.h"
#include "nimbral/PropertyListComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

using namespace TorvaneBase;
using RT = GameEntityManager::ReturnType_e;

namespace
{
const char* const DEFINITIONS = R"(<definitions type="GenericEntityDefinition">
  <hut name="Hut" groups="Building"/>
  <tree name="Tree" groups="Nature"/>
  <wall name="Wall" groups="Building"><collisionplane><min x="0" y="0" z="0"/><max x="1" y="1" z="1"/></collisionplane></wall>
  <tower name="Tower" groups="Building"><collisionplane><min x="0" y="0" z="0"/><max x="2" y="2" z="2"/></collisionplane></tower>
</definitions>)";

class EntityQueryTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        Write("definitions/test.xml", DEFINITIONS);
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/test.xml");
        // 256 cells of 200 units.
        m_Manager.BuildQuadTree(0.0f, 0.0f, 51200.0f, 51200.0f);
    }
    void TearDown() override
    {
        EstateManager::sm_instance.Reset();
        PlayerManager::sm_singleton.Reset();
        EntityFixture::TearDown();
    }

    GameEntity* Add(const char* szDefinition, float x, float y, float z = 0.0f, Estate* pEstate = nullptr)
    {
        GameEntity* pEntity = m_Manager.Create(szDefinition, VisVector_cl(x, y, z), VisVector_cl());
        pEntity->AddToWorld(pEstate);
        return pEntity;
    }
    // A box of half size h around the entity (entity space).
    static void SetBox(GameEntity* pEntity, float h)
    {
        pEntity->SetCustomTraceBBox(VisBoundingBox_cl(VisVector_cl(-h, -h, -h), VisVector_cl(h, h, h)));
    }
    std::vector<GameEntity*> Spatial(const char* szGroup, SpatialTestInfo& info, GameEntityTest& test,
                                     RT eType, GameEntity** ppResult = nullptr)
    {
        std::vector<GameEntity*> out;
        GameEntity* pResult = m_Manager.GetEntitiesSpatial(out, szGroup, info, test, eType);
        if (ppResult)
            *ppResult = pResult;
        return out;
    }

    Nimbral::ScopedSimulationTick m_Tick;
    GameEntityManager& m_Manager = GameEntityManager::sm_singleton;
};

TEST_F(EntityQueryTest, TreeDepthFollowsTheWorldWidth)
{
    const struct
    {
        float m_fWidth;
        int m_iDepth;
    } cases[] = {{0.0f, 0},   {400.0f, 0},   {401.0f, 1},   {800.0f, 1},
                 {801.0f, 2}, {51200.0f, 7}, {102400.0f, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(QuadTreeNode::DepthForWidth(c.m_fWidth), c.m_iDepth) << c.m_fWidth;

    // The built tree is complete: leftmost path of 7 levels, leaves 400 wide.
    const QuadTreeNode* pNode = m_Manager.GetQuadTreeRoot();
    int iDepth = 0;
    while (!pNode->IsLeaf())
    {
        pNode = pNode->GetChild(3);
        ++iDepth;
    }
    EXPECT_EQ(iDepth, 7);
    EXPECT_EQ(pNode->GetBox().m_vMax.x - pNode->GetBox().m_vMin.x, 400.0f);
    EXPECT_EQ(pNode->GetBox().m_vMax.x, 51200.0f);
}

TEST_F(EntityQueryTest, EntitiesAreListedWhereTheirBoxFitsAndOutsideNotAtAll)
{
    GameEntity* pLeaf = Add("Hut", 100.0f, 100.0f);
    // Across the middle of the world: two children of the root.
    GameEntity* pMiddle = m_Manager.Create("Hut", VisVector_cl(25600.0f, 1000.0f, 0.0f), VisVector_cl());
    SetBox(pMiddle, 50.0f);
    pMiddle->AddToWorld(nullptr);
    GameEntity* pOutside = Add("Hut", -5000.0f, 100.0f);

    const QuadTreeNode* pRoot = m_Manager.GetQuadTreeRoot();
    EXPECT_EQ(pMiddle->GetQuadTreeEntry(), pRoot);
    EXPECT_EQ(pRoot->GetCount(), 1u);
    auto* pLeafNode = static_cast<QuadTreeNode*>(pLeaf->GetQuadTreeEntry());
    ASSERT_NE(pLeafNode, nullptr);
    EXPECT_TRUE(pLeafNode->IsLeaf());
    EXPECT_EQ(pLeafNode->GetBox().m_vMin.x, 0.0f);
    EXPECT_EQ(pOutside->GetQuadTreeEntry(), nullptr);
    EXPECT_EQ(pOutside->GetQuadTreeSlot(), -1);
    // The child masks lead down to the leaf and only there.
    EXPECT_EQ(pRoot->GetChildMask(), 0x1);

    pLeaf->RemoveFromWorld();
    EXPECT_EQ(pRoot->GetChildMask(), 0x0);
    EXPECT_EQ(pLeafNode->GetCount(), 0u);

    // Touching counts as overlap: a point on the middle line stays at the root, the next float
    // beside it goes down.
    GameEntity* pOnLine = Add("Hut", 25600.0f, 3000.0f);
    EXPECT_EQ(pOnLine->GetQuadTreeEntry(), pRoot);
    GameEntity* pBeside = Add("Hut", std::nextafter(25600.0f, 30000.0f), 3000.0f);
    EXPECT_NE(pBeside->GetQuadTreeEntry(), pRoot);
    EXPECT_GE(static_cast<QuadTreeNode*>(pBeside->GetQuadTreeEntry())->GetBox().m_vMin.x, 25600.0f);
}

// A point goes down each level into the child whose column and row it lies in; on a line
// between children (either axis) it stays at that node, and outside the world nowhere.
TEST_F(EntityQueryTest, AnEntityGoesDownByItsColumnAndRowOnBothAxes)
{
    const float fAbove = std::nextafter(25600.0f, 30000.0f);
    const struct
    {
        const char* m_szName;
        float m_fX, m_fY;
        int m_iRootChild; // the root's child it goes into; -1: listed at the root; -2: nowhere
    } cases[] = {
        {"low x, low y", 1000.0f, 1000.0f, 0},
        {"high x, low y", 30100.0f, 1000.0f, 1},
        {"low x, high y", 1000.0f, 30100.0f, 2},
        {"high x, high y", 30100.0f, 30100.0f, 3},
        {"on the y middle line", 1000.0f, 25600.0f, -1},
        {"just above the y middle line", 1000.0f, fAbove, 2},
        {"on both middle lines", 25600.0f, 25600.0f, -1},
        {"on the far edge", 51200.0f, 51200.0f, 3},
        {"below the world in y", 1000.0f, -5000.0f, -2},
        {"beyond the world in x and y", 60000.0f, 60000.0f, -2},
    };
    const QuadTreeNode* pRoot = m_Manager.GetQuadTreeRoot();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        GameEntity* pEntity = Add("Hut", c.m_fX, c.m_fY);
        const auto* pNode = static_cast<const QuadTreeNode*>(pEntity->GetQuadTreeEntry());
        if (c.m_iRootChild == -2)
        {
            EXPECT_EQ(pNode, nullptr);
            continue;
        }
        ASSERT_NE(pNode, nullptr);
        if (c.m_iRootChild == -1)
        {
            EXPECT_EQ(pNode, pRoot);
            continue;
        }
        // A point off every line between nodes lies in one leaf, under the expected child of
        // the root.
        EXPECT_TRUE(pNode->IsLeaf());
        const QuadTreeNode* pTop = pNode;
        while (pTop->GetParent() != pRoot)
            pTop = pTop->GetParent();
        EXPECT_EQ(pTop, pRoot->GetChild(c.m_iRootChild));
        EXPECT_LE(pNode->GetBox().m_vMin.x, c.m_fX);
        EXPECT_GE(pNode->GetBox().m_vMax.x, c.m_fX);
        EXPECT_LE(pNode->GetBox().m_vMin.y, c.m_fY);
        EXPECT_GE(pNode->GetBox().m_vMax.y, c.m_fY);
    }
}

// A node on the way down tells so by its own bounds, at the very floats where the walk turns:
// a box touching a line between children stays above them, one beside it goes down; one
// touching the world's edge from outside is still inside. Wherever a node says the walk passes
// it, the walk from there ends where the walk from the root does.
TEST_F(EntityQueryTest, ANodeOnTheWayDownFindsWhatTheRootFinds)
{
    const float fMid = 25600.0f, fEnd = 51200.0f;
    const float fBelowMid = std::nextafter(fMid, 0.0f), fAboveMid = std::nextafter(fMid, fEnd);
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* m_szName;
        float m_fMin, m_fMax; // on the tested axis; the other keeps 1000 to 1100
        bool m_bLow, m_bHigh; // on the way of the root's low child, of its high child
    } cases[] = {
        {"inside the low half", 1000.0f, 1100.0f, true, false},
        {"up to the middle line", 25000.0f, fMid, false, false},
        {"up to the float below it", 25000.0f, fBelowMid, true, false},
        {"from the middle line", fMid, 26000.0f, false, false},
        {"from the float above it", fAboveMid, 26000.0f, false, true},
        {"touching the near edge from outside", -10.0f, 0.0f, true, false},
        {"short of the near edge", -10.0f, std::nextafter(0.0f, -1.0f), false, false},
        {"touching the far edge from outside", fEnd, fEnd + 10.0f, false, true},
        {"beyond the far edge", std::nextafter(fEnd, 60000.0f), fEnd + 10.0f, false, false},
        {"no number", fNaN, fNaN, false, false},
    };
    const QuadTreeNode* pRoot = m_Manager.GetQuadTreeRoot();
    std::vector<const QuadTreeNode*> nodes{pRoot};
    for (size_t i = 0; i < nodes.size(); ++i)
        for (int c = 0; c < 4 && !nodes[i]->IsLeaf(); ++c)
            nodes.push_back(nodes[i]->GetChild(c));
    for (int iAxis = 0; iAxis < 2; ++iAxis)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.m_szName) + (iAxis == 0 ? " in x" : " in y"));
            VisBoundingBox_cl box(VisVector_cl(1000.0f, 1000.0f, 0.0f), VisVector_cl(1100.0f, 1100.0f, 0.0f));
            box.m_vMin[iAxis] = c.m_fMin;
            box.m_vMax[iAxis] = c.m_fMax;
            // The walk starts at the root: it is on the way of every box of numbers.
            const bool bNumbers = !std::isnan(c.m_fMin);
            EXPECT_EQ(pRoot->IsOnWayDown(box), bNumbers);
            EXPECT_EQ(pRoot->GetChild(0)->IsOnWayDown(box), c.m_bLow);
            EXPECT_EQ(pRoot->GetChild(iAxis == 0 ? 1 : 2)->IsOnWayDown(box), c.m_bHigh);
            const QuadTreeNode* pFound = pRoot->FindNode(box);
            int iOnWay = 0;
            for (const QuadTreeNode* pNode : nodes)
                if (pNode->IsOnWayDown(box))
                {
                    ++iOnWay;
                    EXPECT_EQ(pNode->FindNode(box), pFound);
                }
            // The nodes on the way are the root and every node down to the one found, no other.
            int iLevels = 0;
            for (const QuadTreeNode* pNode = pFound; pNode && pNode != pRoot; pNode = pNode->GetParent())
                ++iLevels;
            EXPECT_EQ(iLevels > 0, c.m_bLow || c.m_bHigh);
            EXPECT_EQ(iOnWay, bNumbers ? 1 + iLevels : 0);
        }
}

TEST_F(EntityQueryTest, HolesAreReusedOldestFirstAndTheSixthCompacts)
{
    std::vector<GameEntity*> huts;
    for (int i = 0; i < 10; ++i)
        huts.push_back(Add("Hut", 10.0f + i, 10.0f));
    auto* pNode = static_cast<QuadTreeNode*>(huts[0]->GetQuadTreeEntry());
    huts[3]->RemoveFromWorld();
    huts[1]->RemoveFromWorld();
    EXPECT_EQ(pNode->GetFreeSlots(), (std::vector<uint32_t>{3, 1}));
    huts[3]->AddToWorld(nullptr);
    EXPECT_EQ(huts[3]->GetQuadTreeSlot(), 3);
    huts[3]->RemoveFromWorld();

    for (int i : {0, 2, 4, 5})
        huts[static_cast<size_t>(i)]->RemoveFromWorld();
    // Six holes: compacted, order kept, slots renumbered.
    EXPECT_TRUE(pNode->GetFreeSlots().empty());
    ASSERT_EQ(pNode->GetItems().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(pNode->GetItems()[i], huts[6 + i]);
        EXPECT_EQ(huts[6 + i]->GetQuadTreeSlot(), static_cast<int32_t>(i));
    }
    for (size_t i = 6; i < 10; ++i)
        huts[i]->RemoveFromWorld();
    EXPECT_EQ(pNode->GetCount(), 0u);
    EXPECT_EQ(m_Manager.GetQuadTreeRoot()->GetChildMask(), 0);
}

// The collision-plane search reads lists of its own: through holes reused out of order, the
// compaction and a definition changed in place, it yields what the whole lists filtered by the
// flag yield, in the same order (the ground search takes the later of equal hits).
TEST_F(EntityQueryTest, TheCollisionPlaneSearchKeepsTheOrderOfTheWholeLists)
{
    std::vector<GameEntity*> entities;
    for (int i = 0; i < 12; ++i)
        entities.push_back(Add(i % 3 == 0 ? "Wall" : "Hut", 10.0f + i, 10.0f));
    SpatialTestInfo info;
    info.m_vPoint = VisVector_cl(10.0f, 10.0f, 0.0f);
    info.SetMaxRange(100.0f);
    auto expect = [&](const char* szStep)
    {
        GameEntityTest all;
        std::vector<GameEntity*> filtered;
        for (GameEntity* pEntity : Spatial("GameEntity", info, all, RT::ALL))
            if (pEntity->HasCollisionPlanes())
                filtered.push_back(pEntity);
        GameEntityTest planes;
        planes.m_bCollisionPlanesOnly = true;
        EXPECT_EQ(Spatial("GameEntity", info, planes, RT::ALL), filtered) << szStep;
        EXPECT_EQ(m_Manager.GetQuadTreeRoot()->GetPlaneCount(), filtered.size()) << szStep;
    };
    expect("listed in order");
    // A wall takes the hole a hut left before the walls listed after it.
    entities[1]->RemoveFromWorld();
    entities[9]->RemoveFromWorld();
    entities[9]->AddToWorld(nullptr);
    ASSERT_EQ(entities[9]->GetQuadTreeSlot(), 1);
    expect("a hole reused");
    // A hut becomes a wall where it is listed, a wall a hut and a wall a tower.
    entities[2]->SetDefinition(m_Manager.GetDefinition("Wall"));
    entities[6]->SetDefinition(m_Manager.GetDefinition("Hut"));
    entities[3]->SetDefinition(m_Manager.GetDefinition("Tower"));
    expect("definitions changed");
    for (int i : {4, 5, 7, 8, 10})
        entities[static_cast<size_t>(i)]->RemoveFromWorld();
    ASSERT_TRUE(static_cast<QuadTreeNode*>(entities[0]->GetQuadTreeEntry())->GetFreeSlots().empty());
    expect("compacted");
    for (GameEntity* pEntity : entities)
        pEntity->RemoveFromWorld();
    expect("empty");
}

// A walking entity's lockstep move settles its listing once the move is done: whatever the
// node's holes, it ends where taking it out and inserting it again puts it.
TEST_F(EntityQueryTest, ALockstepMoveListsTheEntityAsOutAndInAgainWould)
{
    struct Case_s
    {
        const char* szName;
        int iHolesBefore; // huts listed after the walker and taken out, oldest first
        VisVector_cl vTo;
        int32_t iSlot;                   // the walker's slot after the move, -1 when in no node
        std::vector<uint32_t> freeSlots; // of the walker's first node
        size_t iItems;                   // entries of the walker's first node
    };
    const Case_s CASES[] = {
        {"same node, no hole", 0, {30, 10, 0}, 0, {}, 4},
        {"same node, a hole", 1, {30, 10, 0}, 1, {0}, 4},
        {"same node, two holes", 2, {30, 10, 0}, 1, {2, 0}, 4},
        {"same node, the sixth hole compacts", 5, {30, 10, 0}, 1, {}, 2},
        {"another node", 0, {30000, 30000, 0}, 0, {0}, 4},
        {"outside the tree", 0, {-90000, 10, 0}, -1, {0}, 4},
    };
    for (const Case_s& c : CASES)
    {
        GameEntity* pWalker = Add("Hut", 10.0f, 10.0f);
        auto* pLockstep = new Nimbral::LockstepTransformComponent();
        pWalker->AddComponent(pLockstep);
        pWalker->SetStatic(false);
        std::vector<GameEntity*> huts;
        for (int i = 0; i < std::max(3, c.iHolesBefore + 1); ++i)
            huts.push_back(Add("Hut", 11.0f + i, 10.0f));
        auto* pNode = static_cast<QuadTreeNode*>(pWalker->GetQuadTreeEntry());
        ASSERT_NE(pNode, nullptr) << c.szName;
        for (int i = 0; i < c.iHolesBefore; ++i)
            huts[static_cast<size_t>(i)]->RemoveFromWorld();
        pLockstep->SetPosition(c.vTo, true, true);
        EXPECT_EQ(pWalker->GetQuadTreeSlot(), c.iSlot) << c.szName;
        EXPECT_EQ(pNode->GetFreeSlots(), c.freeSlots) << c.szName;
        EXPECT_EQ(pNode->GetItems().size(), c.iItems) << c.szName;
        if (c.iSlot >= 0)
        {
            auto* pNow = static_cast<QuadTreeNode*>(pWalker->GetQuadTreeEntry());
            ASSERT_NE(pNow, nullptr) << c.szName;
            EXPECT_EQ(pNow->GetItems()[static_cast<size_t>(c.iSlot)], pWalker) << c.szName;
            EXPECT_EQ(pNow == pNode, c.vTo.x < 100.0f) << c.szName;
        }
        else
            EXPECT_EQ(pWalker->GetQuadTreeEntry(), nullptr) << c.szName;
        // Found where it stands, once.
        SpatialTestInfo info;
        info.m_vPoint = c.vTo;
        info.SetMaxRange(5.0f);
        GameEntityTest test;
        EXPECT_EQ(Spatial("GameEntity", info, test, RT::ALL),
                  (c.iSlot >= 0 ? std::vector<GameEntity*>{pWalker} : std::vector<GameEntity*>{}))
            << c.szName;
        pWalker->RemoveFromWorld();
        for (GameEntity* pHut : huts)
            pHut->RemoveFromWorld();
        m_Manager.GetQuadTreeRoot()->Reset(true);
    }
}

TEST_F(EntityQueryTest, AnEntityMovedWithoutNoticeStillLeavesItsNode)
{
    GameEntity* pHut = Add("Hut", 100.0f, 100.0f);
    auto* pNode = static_cast<QuadTreeNode*>(pHut->GetQuadTreeEntry());
    // Moved far away without a lockstep change: its box no longer meets the listing node.
    pHut->SetPosition(VisVector_cl(40000.0f, 40000.0f, 0.0f));
    pHut->RemoveFromWorld();
    EXPECT_EQ(pNode->GetCount(), 0u);
    EXPECT_EQ(pHut->GetQuadTreeSlot(), -1);
    EXPECT_EQ(pHut->GetQuadTreeEntry(), nullptr);
}

TEST_F(EntityQueryTest, SearchYieldsListsInPreOrder)
{
    GameEntity* pRootEntity = m_Manager.Create("Hut", VisVector_cl(25600.0f, 25600.0f, 0.0f), VisVector_cl());
    SetBox(pRootEntity, 10.0f);
    pRootEntity->AddToWorld(nullptr);
    GameEntity* pChild3 = Add("Hut", 25700.0f, 25700.0f); // child 3's subtree
    GameEntity* pChild0 = Add("Hut", 25500.0f, 25500.0f); // child 0's subtree
    GameEntity* pChild1 = Add("Hut", 25700.0f, 25500.0f); // child 1's subtree
    SpatialTestInfo info;
    info.m_vPoint = VisVector_cl(25600.0f, 25600.0f, 0.0f);
    info.SetMaxRange(1000.0f);
    GameEntityTest test;
    EXPECT_EQ(Spatial("GameEntity", info, test, RT::ALL),
              (std::vector<GameEntity*>{pRootEntity, pChild0, pChild1, pChild3}));
}

// A circle that holds a whole subtree takes its lists without testing each node: the lists and
// their order must be those of the node-by-node test, near and far, inside the world and out.
TEST_F(EntityQueryTest, SearchTakesWholeSubtreesAsTheNodeByNodeTestWould)
{
    // Entities over the world and on the nodes' lines, some with boxes wide enough to stay up.
    for (int i = 0; i < 400; ++i)
    {
        const float x = static_cast<float>((i * 7919) % 51200), y = static_cast<float>((i * 104729) % 51200);
        GameEntity* pHut = Add("Hut", x, y);
        if (i % 5 == 0)
            SetBox(pHut, static_cast<float>(50 * (i % 13)));
    }
    Add("Hut", 25600.0f, 25600.0f);
    Add("Hut", 12800.0f, 0.0f);
    const QuadTreeNode* pRoot = m_Manager.GetQuadTreeRoot();
    std::function<void(const QuadTreeNode*, const VisVector_cl&, float, std::vector<const std::vector<GameEntity*>*>&)>
        reference = [&](const QuadTreeNode* pNode, const VisVector_cl& c, float r,
                        std::vector<const std::vector<GameEntity*>*>& out)
    {
        if (!Nimbral::Math::IntersectAABBCircle(pNode->GetBox(), c, r))
            return;
        if (pNode->GetCount() > 0)
            out.push_back(&pNode->GetItems());
        if (!pNode->IsLeaf())
            for (int i = 0; i < 4; ++i)
                if (pNode->GetChildMask() & (1u << i))
                    reference(pNode->GetChild(i), c, r, out);
    };
    const VisVector_cl centres[] = {{25600.0f, 25600.0f, 0.0f}, {0.0f, 0.0f, 0.0f},       {51200.0f, 51200.0f, 0.0f},
                                    {12800.0f, 100.0f, 0.0f},   {-3000.0f, 9000.0f, 0.0f}, {60000.0f, 60000.0f, 0.0f},
                                    {3333.3f, 47000.7f, 500.0f}};
    const float radii[] = {0.0f,     1.0f,     200.0f,   400.0f,   1500.0f,  3000.0f, 12800.0f,
                           36203.9f, 72407.7f, 72407.8f, 90000.0f, -3000.0f, 1e30f};
    size_t iLongest = 0;
    for (const VisVector_cl& c : centres)
        for (float r : radii)
        {
            std::vector<const std::vector<GameEntity*>*> expected, actual;
            reference(pRoot, c, r, expected);
            pRoot->Search(actual, c, r);
            EXPECT_EQ(actual, expected) << "centre " << c.x << "," << c.y << " radius " << r;
            iLongest = std::max(iLongest, expected.size());
        }
    EXPECT_GT(iLongest, 300u) << "the far circles hold most of the tree";
}

TEST_F(EntityQueryTest, RangeSettersKeepTheBandOrdered)
{
    SpatialTestInfo info;
    info.SetMaxRange(-5.0f);
    EXPECT_EQ(info.GetMaxRange(), 0.0f);
    info.SetMinRange(300.0f);
    EXPECT_EQ(info.GetMaxRange(), 300.0f);
    info.SetMaxRange(500.0f);
    EXPECT_EQ(info.GetMaxRangeSquared(), 250000.0f);
    info.SetMaxRange(200.0f);
    EXPECT_EQ(info.GetMinRange(), 200.0f);
    EXPECT_EQ(info.GetMinRangeSquared(), 40000.0f);
}

TEST_F(EntityQueryTest, SpatialTestKindsAtTheirBoundaries)
{
    const struct
    {
        const char* m_szCase;
        int32_t m_iDimension;
        float m_fMin, m_fMax;
        bool m_bBox;
        VisVector_cl m_vOffset; // entity position relative to the point
        bool m_bPasses;
    } cases[] = {
        {"2D ignores height", SpatialTestInfo::TEST_2D, 0, 500, false, {100, 0, 1000}, true},
        {"3D counts height", SpatialTestInfo::TEST_3D, 0, 500, false, {100, 0, 1000}, false},
        {"3D last inside", SpatialTestInfo::TEST_3D, 0, 500, false, {300, 0, 400}, true},
        {"3D first outside", SpatialTestInfo::TEST_3D, 0, 500, false, {300, 0, 401}, false},
        {"horizontal 30 above", SpatialTestInfo::TEST_3D_HORIZONTAL, 0, 500, false, {100, 0, 30}, true},
        {"horizontal 31 above", SpatialTestInfo::TEST_3D_HORIZONTAL, 0, 500, false, {100, 0, 31}, false},
        {"horizontal 31 below", SpatialTestInfo::TEST_3D_HORIZONTAL, 0, 500, false, {100, 0, -31}, false},
        {"horizontal limit without range",
         SpatialTestInfo::TEST_3D_HORIZONTAL,
         0,
         0,
         false,
         {100, 0, 31},
         false},
        {"below the minimum", SpatialTestInfo::TEST_2D, 300, 500, false, {200, 0, 0}, false},
        {"below the minimum, box", SpatialTestInfo::TEST_2D, 300, 500, true, {200, 0, 0}, true},
        {"at the minimum", SpatialTestInfo::TEST_2D, 300, 500, false, {300, 0, 0}, true},
        {"box within reach", SpatialTestInfo::TEST_2D, 0, 500, true, {540, 0, 0}, true},
        {"box beyond reach", SpatialTestInfo::TEST_2D, 0, 500, true, {551, 0, 0}, false},
        {"box, 2D flattens height", SpatialTestInfo::TEST_2D, 0, 500, true, {540, 0, 5000}, true},
        {"box, 3D keeps height", SpatialTestInfo::TEST_3D, 0, 500, true, {540, 0, 5000}, false},
        {"range 0 accepts all", SpatialTestInfo::TEST_2D, 0, 0, false, {100000, 0, 0}, true},
    };
    const VisVector_cl vPoint(20000.0f, 20000.0f, 100.0f);
    for (const auto& c : cases)
    {
        GameEntity* pHut = m_Manager.Create(
            "Hut", VisVector_cl(vPoint.x + c.m_vOffset.x, vPoint.y + c.m_vOffset.y, vPoint.z + c.m_vOffset.z),
            VisVector_cl());
        SetBox(pHut, 50.0f);
        SpatialTestInfo info;
        info.m_vPoint = vPoint;
        info.m_iDimension = c.m_iDimension;
        info.SetMaxRange(c.m_fMax);
        info.SetMinRange(c.m_fMin);
        info.m_bTestBoundingBox = c.m_bBox;
        EXPECT_EQ(info.Test(pHut), c.m_bPasses) << c.m_szCase;
    }
}

TEST_F(EntityQueryTest, EntityFiltersByTable)
{
    Player* pLord = PlayerManager::sm_singleton.CreatePlayer("Lord", VColorRef());
    Player* pRival = PlayerManager::sm_singleton.CreatePlayer("Rival", VColorRef());
    Estate* pMine = EstateManager::sm_instance.CreateEstate();
    Estate* pTheirs = EstateManager::sm_instance.CreateEstate();
    pLord->AddEstate(pMine);
    pRival->AddEstate(pTheirs);
    GameEntity* pMineHut = Add("Hut", 100, 100, 0, pMine);
    GameEntity* pTheirHut = Add("Hut", 200, 100, 0, pTheirs);
    GameEntity* pWall = Add("Wall", 300, 100);
    GameEntity* pDying = Add("Hut", 400, 100);
    pDying->SetHealth(0.0f, false);
    GameEntity* pOutside = m_Manager.Create("Hut", VisVector_cl(500, 100, 0), VisVector_cl());
    m_Manager.Add(pOutside);
    pOutside->GetPropertyList()->SetFloat("m_fHealth", 5.0f);

    using V = std::vector<GameEntity*>;
    const struct
    {
        const char* m_szCase;
        std::function<void(GameEntityTest&)> m_Set;
        V m_Expected;
    } cases[] = {
        {"defaults", [](GameEntityTest&) {}, {pMineHut, pTheirHut, pWall}},
        {"excluded player", [&](GameEntityTest& t) { t.m_pExcludedPlayer = pLord; }, {pTheirHut, pWall}},
        {"required player", [&](GameEntityTest& t) { t.m_pRequiredPlayer = pRival; }, {pTheirHut}},
        {"excluded estate", [&](GameEntityTest& t) { t.m_pExcludedEstate = pTheirs; }, {pMineHut, pWall}},
        {"required estate", [&](GameEntityTest& t) { t.m_pRequiredEstate = pMine; }, {pMineHut}},
        {"dying kept",
         [](GameEntityTest& t) { t.m_bExcludeDying = false; },
         {pMineHut, pTheirHut, pWall, pDying}},
        {"outside kept",
         [](GameEntityTest& t) { t.m_bInWorldOnly = false; },
         {pMineHut, pTheirHut, pWall, pOutside}},
        {"collision planes", [](GameEntityTest& t) { t.m_bCollisionPlanesOnly = true; }, {pWall}},
        {"attackable", [](GameEntityTest& t) { t.m_bAttackableOnly = true; }, {}},
        {"excluded list",
         [&](GameEntityTest& t) {
             t.m_ExcludedEntities = {pWall, pMineHut};
         },
         {pTheirHut}},
        {"condition",
         [&](GameEntityTest& t) { t.m_spCondition = new Condition("(m_iEstateID==1)"); },
         {pTheirHut}},
    };
    for (const auto& c : cases)
    {
        GameEntityTest test;
        c.m_Set(test);
        std::vector<GameEntity*> out;
        m_Manager.GetEntities(out, "GameEntity", test, RT::ALL);
        // Group order is GUID order, and estates move GUIDs into their buckets.
        V expected = c.m_Expected;
        std::sort(expected.begin(), expected.end(),
                  [](GameEntity* a, GameEntity* b) { return a->GetUniqueID() < b->GetUniqueID(); });
        EXPECT_EQ(out, expected) << c.m_szCase;
    }
}

TEST_F(EntityQueryTest, ReturnTypesOfTheGroupQuery)
{
    GameEntity* a = Add("Hut", 100, 100);
    GameEntity* b = Add("Hut", 200, 100);
    Add("Tree", 300, 100);
    GameEntityTest test;
    std::vector<GameEntity*> out;
    EXPECT_EQ(m_Manager.GetEntities(out, "Building", test, RT::FIRST), a);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(m_Manager.GetEntity("Building", test, RT::ALL), b);
    EXPECT_EQ(m_Manager.GetEntity(1, "Building", test), b);
    EXPECT_EQ(m_Manager.GetEntity(2, "Building", test), nullptr);
    EXPECT_EQ(m_Manager.GetEntityIndex(b, "Building", test), 1);
    VSmartPtr<GameEntity> spBare = new GameEntity();
    EXPECT_EQ(m_Manager.GetEntityIndex(spBare, "Building", test), -1);

    VisLogCapture log;
    out.clear();
    EXPECT_EQ(m_Manager.GetEntities(out, "Building", test, RT::CLOSEST), b);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(
        log.GetTexts(VLogLevel_e::Warning),
        std::vector<std::string>(2, "Trying to use a spatial return type with a non-spatial entity search!"));
}

TEST_F(EntityQueryTest, RandomDrawsOverTheWholeOutVectorAndRepeatsForOneSeed)
{
    std::vector<GameEntity*> huts;
    for (int i = 0; i < 5; ++i)
        huts.push_back(Add("Hut", 100.0f * (i + 1), 100.0f));
    auto draw = [&](uint32_t iSeed)
    {
        GameFramework::Instance().GetGameplayRNG().SetSeed(iSeed);
        std::vector<GameEntity*> picks;
        for (int i = 0; i < 8; ++i)
        {
            // Three entries put in by the caller, two members of the group.
            std::vector<GameEntity*> out = {huts[0], huts[1], huts[2]};
            GameEntityTest test;
            test.m_ExcludedEntities = {huts[0], huts[1], huts[2]};
            picks.push_back(m_Manager.GetEntities(out, "Building", test, RT::RANDOM));
        }
        return picks;
    };
    const std::vector<GameEntity*> first = draw(77);
    EXPECT_EQ(draw(77), first);
    std::set<GameEntity*> seen(first.begin(), first.end());
    EXPECT_GT(seen.size(), 2u);
    EXPECT_TRUE(seen.count(huts[0]) || seen.count(huts[1]) || seen.count(huts[2]));
}

TEST_F(EntityQueryTest, SpatialReturnTypesRankByThreeDimensionalDistanceAndKeepTheFirstOnTies)
{
    // Equal 3-D distance 500 for the first two, in quadtree order.
    GameEntity* pWest = Add("Hut", 19500.0f, 20000.0f);
    GameEntity* pEast = Add("Hut", 20500.0f, 20000.0f);
    // 100 away horizontally, 1000 above: inside a 2-D range of 500, but furthest in 3-D.
    GameEntity* pHigh = Add("Hut", 20100.0f, 20000.0f, 1000.0f);
    GameEntity* pTree = Add("Tree", 20010.0f, 20000.0f);
    SpatialTestInfo info;
    info.m_vPoint = VisVector_cl(20000.0f, 20000.0f, 0.0f);
    info.SetMaxRange(600.0f);
    GameEntityTest test;
    GameEntity* pResult = nullptr;
    const std::vector<GameEntity*> all = Spatial("Building", info, test, RT::ALL);
    ASSERT_EQ(all.size(), 3u);
    Spatial("Building", info, test, RT::FURTHEST, &pResult);
    EXPECT_EQ(pResult, pHigh);
    pHigh->RemoveFromWorld();
    Spatial("Building", info, test, RT::CLOSEST, &pResult);
    EXPECT_EQ(pResult, all[0] == pHigh ? all[1] : all[0]);
    Spatial("Building", info, test, RT::FURTHEST, &pResult);
    EXPECT_EQ(pResult, all[0] == pHigh ? all[1] : all[0]);
    EXPECT_TRUE(pResult == pWest || pResult == pEast);
    Spatial("GameEntity", info, test, RT::CLOSEST, &pResult);
    EXPECT_EQ(pResult, pTree);
    Spatial("gameentity", info, test, RT::FIRST, &pResult);
    EXPECT_NE(pResult, nullptr);
    // A type outside the enumeration appends and picks nothing.
    EXPECT_EQ(Spatial("Building", info, test, static_cast<RT>(7), &pResult).size(), 2u);
    EXPECT_EQ(pResult, nullptr);
    // Nothing collected: the out vector stays as it was.
    info.m_vPoint = VisVector_cl(-90000.0f, -90000.0f, 0.0f);
    std::vector<GameEntity*> out = {pTree};
    EXPECT_EQ(m_Manager.GetEntitiesSpatial(out, "Building", info, test, RT::RANDOM), nullptr);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(EntityQueryTest, TheLineOfSightSwitchAsksFromTheSource)
{
    GameEntity* pViewer = Add("Tree", 20000.0f, 20000.0f);
    GameEntity* pHut = Add("Hut", 20300.0f, 20000.0f);
    SpatialTestInfo info;
    info.m_vPoint = VisVector_cl(20000.0f, 20000.0f, 0.0f);
    info.SetMaxRange(500.0f);
    info.m_bTestLineOfSight = true;
    GameEntityTest test;
    // Without a viewer nothing is seen; over open ground the viewer sees the hut.
    EXPECT_TRUE(Spatial("Building", info, test, RT::ALL).empty());
    info.m_pLineOfSightSource = pViewer;
    EXPECT_EQ(Spatial("Building", info, test, RT::ALL), std::vector<GameEntity*>{pHut});
}
} // namespace

// Conditions of the same tokens share a key, however they were made; another text, or a token
// replaced, gives another.
TEST_F(EntityQueryTest, ConditionsOfTheSameTokensShareTheirKey)
{
    VSmartPtr<Condition> spFirst = new Condition("(m_iEstateID==1)");
    VSmartPtr<Condition> spSecond = new Condition("( m_iEstateID == 1 )");
    VSmartPtr<Condition> spCopy = new Condition(*spFirst);
    VSmartPtr<Condition> spOther = new Condition("(m_iEstateID==2)");
    // Tokens "1" and "2" against "12": their texts joined are alike, the lists are not.
    VSmartPtr<Condition> spSplit = new Condition("(A==12)");
    VSmartPtr<Condition> spJoined = new Condition("(A==1)");
    spJoined->SetToken(3, "12");
    VSmartPtr<Condition> spEmpty = new Condition("");
    EXPECT_NE(spFirst->GetProgramKey(), 0u);
    EXPECT_EQ(spSecond->GetProgramKey(), spFirst->GetProgramKey());
    EXPECT_EQ(spCopy->GetProgramKey(), spFirst->GetProgramKey());
    EXPECT_NE(spOther->GetProgramKey(), spFirst->GetProgramKey());
    EXPECT_EQ(spJoined->GetProgramKey(), spSplit->GetProgramKey());
    spCopy->SetToken(3, "2");
    EXPECT_EQ(spCopy->GetProgramKey(), spOther->GetProgramKey());
    EXPECT_NE(spEmpty->GetProgramKey(), spFirst->GetProgramKey());
}

// An entity keeps the answers of the conditions asked of it, and every change of any property
// list (a value set, an entry added, retyped or loaded, the list let go or a new one attached)
// is answered anew; an answer that warned is never kept, so each evaluation warns again.
TEST_F(EntityQueryTest, AnEntityAnswersAConditionAnewAfterAnyChangeOfItsProperties)
{
    GameEntity* pHut = Add("Hut", 100, 100);
    VSmartPtr<Condition> spOne = new Condition("(m_iEstateID==1)");
    VSmartPtr<Condition> spSameText = new Condition("(m_iEstateID==1)");
    VSmartPtr<Condition> spMissing = new Condition("(Missing==1)");
    Nimbral::PropertyListComponent* pList = pHut->GetPropertyList();
    ASSERT_NE(pList, nullptr);
    ASSERT_FALSE(pHut->PassesCondition(*spOne));
    // Five conditions asked in turn, more than are kept: each keeps its own answer.
    std::vector<VSmartPtr<Condition>> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(new Condition(("(m_iEstateID+1==" + std::to_string(i) + ")").c_str()));
    for (int iRound = 0; iRound < 2; ++iRound)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(pHut->PassesCondition(*values[i]), i == 0) << iRound << " " << i;

    const auto Typed = [](Nimbral::PropertyListComponent::PropertyType_e eType)
    {
        Nimbral::PropertyListComponent::Property_s property;
        property.m_eType = eType;
        property.m_sValue = "1";
        return property;
    };
    VArchive saved;
    {
        VSmartPtr<Nimbral::PropertyListComponent> spSaved = new Nimbral::PropertyListComponent();
        spSaved->AddProperty("m_iEstateID", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
        spSaved->SetFloat("m_iEstateID", 1.0f);
        spSaved->Serialize(saved);
    }
    const struct
    {
        const char* m_szCase;
        std::function<void()> m_Change;
        bool m_bPasses;
        size_t m_iWarnings;
    } steps[] = {
        {"set as a number", [&] { pList->SetFloat("m_iEstateID", 1.0f); }, true, 0},
        {"set from a text", [&] { pList->SetFromString("m_iEstateID", "3"); }, false, 0},
        {"retyped as a text",
         [&] { pList->SetProperty("m_iEstateID", Typed(Nimbral::PropertyListComponent::PROPERTY_STRING)); },
         false, 1},
        {"retyped as a flag",
         [&] { pList->SetProperty("m_iEstateID", Typed(Nimbral::PropertyListComponent::PROPERTY_BOOL)); },
         false, 0},
        {"flag set", [&] { pList->SetBool("m_iEstateID", true); }, true, 0},
        {"retyped as an integer",
         [&] { pList->SetProperty("m_iEstateID", Typed(Nimbral::PropertyListComponent::PROPERTY_INT)); },
         false, 0},
        {"integer set", [&] { pList->SetInt("m_iEstateID", 1); }, true, 0},
        {"another entry added",
         [&] { pList->AddProperty("Other", Nimbral::PropertyListComponent::PROPERTY_NUMBER); }, true, 0},
        {"integer set again", [&] { pList->SetInt("m_iEstateID", 0); }, false, 0},
        {"loaded",
         [&]
         {
             VArchive in(saved.GetBuffer());
             pList->Serialize(in);
         },
         true, 0},
        {"let go",
         [&]
         {
             pHut->RemoveComponent(pList);
             pList = nullptr;
         },
         false, 0},
        {"a new one attached",
         [&]
         {
             pList = new Nimbral::PropertyListComponent();
             pList->AddProperty("m_iEstateID", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
             pList->SetFloat("m_iEstateID", 1.0f);
             pHut->AddComponent(pList);
         },
         true, 0},
    };
    for (const auto& step : steps)
    {
        // Asked once before the change, so an answer is kept.
        pHut->PassesCondition(*spOne);
        step.m_Change();
        VisLogCapture log;
        EXPECT_EQ(pHut->PassesCondition(*spOne), step.m_bPasses) << step.m_szCase;
        EXPECT_EQ(pHut->PassesCondition(*spSameText), step.m_bPasses) << step.m_szCase;
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 2 * step.m_iWarnings) << step.m_szCase;
    }
    // Unresolved: the answer is false and every asking warns.
    for (int i = 0; i < 2; ++i)
    {
        VisLogCapture log;
        EXPECT_FALSE(pHut->PassesCondition(*spMissing));
        EXPECT_EQ(log.Count(VLogLevel_e::Warning), 1u);
    }
    pList->AddProperty("Missing", Nimbral::PropertyListComponent::PROPERTY_NUMBER);
    pList->SetFloat("Missing", 1.0f);
    VisLogCapture log;
    EXPECT_TRUE(pHut->PassesCondition(*spMissing));
    EXPECT_EQ(log.Count(VLogLevel_e::Warning), 0u);
}
