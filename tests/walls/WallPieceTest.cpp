// Wall pieces: the piece entity (damage states, obstacles by state, debris, perimeter nodes,
// footprint box, curve and cut range, its record) and what a standing piece files in the
// occupation grid and the height layer.

#include "WallPieceTestSupport.h"

#include "entities/EntityGroup.h"
#include "grid/ConvexHullIterator.h"
#include "nimbral/EventHandlerComponent.h"
#include "walls/WallEvents.h"
#include "vision/VScriptLua.h"
#include "vision/VScriptResourceManager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace TorvaneBase;
using namespace WallPieceTestSupport;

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
        ASSERT_NE(p, nullptr);
    LetGoOfLoadedLine(spLoaded);
}

// A loaded line takes its ends as laid: made dirty where it stands, it finds its length and ends
// unchanged and lays nothing again.
TEST_F(WallPieceTest, ALoadedLineTakesItsEndsAsLaid)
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
    const std::vector<GameEntity*> pieces = spLoaded->GetPieces();
    ASSERT_EQ(pieces.size(), 4u);
    for (GameEntity* p : pieces)
        p->SetPosition(VisVector_cl(0.0f, 0.0f, 0.0f));

    EntityTest::Recorded().clear();
    spLoaded->SetDirty(true);
    spLoaded->UpdateMesh();
    EXPECT_FALSE(spLoaded->IsDirty());
    EXPECT_EQ(std::count(EntityTest::Recorded().begin(), EntityTest::Recorded().end(), "Reassign:1"), 0);
    for (GameEntity* p : spLoaded->GetPieces())
        EXPECT_FLOAT_EQ(p->GetPosition().x, 0.0f) << "not laid again";

    LetGoOfLoadedLine(spLoaded);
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

// The wall elements' type records: the element is a plain typed object (counted), its lines and
// points derive from it, and the dispatcher it embeds is an engine object of the engine's own
// module. Each is made by its class name.
TEST_F(WallPieceTest, TheWallElementsTypeRecordsNameTheirParentsAndModules)
{
    struct Record
    {
        const char* m_szClass;
        const char* m_szParent;
        const VModule* m_pModule;
    };
    const Record records[] = {
        {"RenderableWallElement", "VTypedObject", &g_TorvaneModule},
        {"RenderableWallLine", "RenderableWallElement", &g_TorvaneModule},
        {"RenderableWallPoint", "RenderableWallElement", &g_TorvaneModule},
        {"RenderableWallElementEventDispatcher", "VisTypedEngineObject_cl", &g_VisionEngineModule},
    };
    const VTypeManager& types = Vision::GetTypeManager();
    for (const Record& r : records)
    {
        SCOPED_TRACE(r.m_szClass);
        const VType* pType = types.GetType(r.m_szClass);
        ASSERT_NE(pType, nullptr);
        ASSERT_NE(pType->m_pBaseClass, nullptr);
        EXPECT_STREQ(pType->m_pBaseClass->m_lpszClassName, r.m_szParent);
        EXPECT_EQ(pType->m_pModule, r.m_pModule);
        std::unique_ptr<VTypedObject> spMade(types.CreateObject(r.m_szClass));
        ASSERT_NE(spMade, nullptr);
        EXPECT_EQ(spMade->GetTypeId(), pType);
    }
    EXPECT_FALSE(types.GetType("RenderableWallElement")->IsDerivedFrom(VisTypedEngineObject_cl::GetClassTypeId()));
    // A dispatcher made alone has no owner and goes with its last reference.
    VSmartPtr<VisTypedEngineObject_cl> spAlone =
        static_cast<VisTypedEngineObject_cl*>(types.CreateObject("RenderableWallElementEventDispatcher"));
    EXPECT_EQ(static_cast<RenderableWallElementEventDispatcher*>(spAlone.GetPtr())->GetOwner(), nullptr);
    EXPECT_EQ(RenderableWallElement::OfSender(spAlone), nullptr);
}

// Each element embeds its dispatcher, owned by it from construction; every event the element
// raises comes from the dispatcher, and a listener finds the element through the owner. A
// reference taken to the dispatcher and let go leaves the element whole.
TEST_F(WallPieceTest, EveryEventOfAWallElementComesFromItsDispatcher)
{
    for (VSmartPtr<RenderableWallElement> spElement :
         {VSmartPtr<RenderableWallElement>(new RenderableWallLine()),
          VSmartPtr<RenderableWallElement>(new RenderableWallPoint())})
    {
        RenderableWallElementEventDispatcher* pDispatcher = spElement->GetDispatcher();
        EXPECT_EQ(pDispatcher->GetOwner(), spElement.GetPtr());
        EXPECT_EQ(RenderableWallElement::OfSender(pDispatcher), spElement.GetPtr());
        EXPECT_EQ(spElement->GetEventHandler()->GetOwner(), pDispatcher);
        {
            VSmartPtr<VisTypedEngineObject_cl> spHeld = pDispatcher;
        }
        EXPECT_EQ(spElement->GetDispatcher()->GetOwner(), spElement.GetPtr()) << "still whole";
    }

    struct Heard : public VisTypedEngineObject_cl
    {
        void MessageFunction(int iID, intptr_t iParamA, intptr_t) override
        {
            if (const auto* pEvent = iID == Nimbral::EventHandlerComponent::MESSAGE_EVENT
                                         ? reinterpret_cast<const Nimbral::Event*>(iParamA)
                                         : nullptr)
                m_Events.emplace_back(pEvent->GetName().AsChar(), pEvent->GetSender());
        }
        std::vector<std::pair<std::string, VisTypedEngineObject_cl*>> m_Events;
    };
    WallLineData* pLine = Commit("Stone", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    const VSmartPtr<RenderableWallLine> spR = Renderable(pLine);
    ASSERT_NE(spR, nullptr);
    const VSmartPtr<RenderableWallPoint> spEnd = spR->GetPoint(1);
    ASSERT_NE(spEnd, nullptr);
    VSmartPtr<Heard> spHeard = new Heard();
    spEnd->GetEventHandler()->AddListener(spHeard);
    spR->GetEventHandler()->AddListener(spHeard);

    // The end moves: its renderable passes the move on, and its line hears it through the end's
    // dispatcher (laid again, longer).
    pLine->GetPoint(1)->SetPosition(WallVector_s(2600.0f, 3000.0f, 0.0f));
    EXPECT_EQ(Pieces(pLine).size(), 6u) << "the line heard its end";
    ASSERT_EQ(spHeard->m_Events.size(), 1u);
    EXPECT_EQ(spHeard->m_Events[0].first, "OnPositionChanged");
    EXPECT_EQ(spHeard->m_Events[0].second, spEnd->GetDispatcher());
    EXPECT_EQ(RenderableWallElement::OfSender(spHeard->m_Events[0].second), spEnd.GetPtr());

    // The line goes: its "OnDeInit" comes from its dispatcher, and its end lets go of it (and
    // it of its end: it listens no more).
    const int iListeners = spEnd->GetEventHandler()->GetListenerCount();
    Walls().RemoveRenderableWallLine(spR);
    EXPECT_EQ(spEnd->GetEventHandler()->GetListenerCount(), iListeners - 1);
    ASSERT_EQ(spHeard->m_Events.size(), 2u);
    EXPECT_EQ(spHeard->m_Events[1].first, "OnDeInit");
    EXPECT_EQ(spHeard->m_Events[1].second, spR->GetDispatcher());
    EXPECT_EQ(RenderableWallElement::OfSender(spHeard->m_Events[1].second), spR.GetPtr());
    EXPECT_EQ(spEnd->GetLine(0), nullptr);
    EXPECT_EQ(spEnd->GetLine(1), nullptr);
}

// A line's renderable as saves wrote it before the elements spoke through dispatchers: points
// 17 at (1700, 2900, 13) and 18 at (4100, 3300, 29), line 29 between them drawn "Plain", the
// line's renderable in the world and clean (never laid: its cached length the lowest float),
// its ends' renderables clean (17) and dirty (18). It reads whole, its links listen again (the
// data's events and the ends' reach the line), and it is written again byte for byte.
TEST_F(WallPieceTest, ALineRenderableSavedBeforeTheDispatchersReads)
{
    const std::string sHex =
        "5456415201000000011200000052656e64657261626c6557616c6c4c696e650100000000000000000000000100000001"
        "1300000052656e64657261626c6557616c6c506f696e740100000000000000000000000100000000010d00000057616c"
        "6c506f696e7444617461010000000000000002000000010c00000057616c6c4c696e6544617461010000000000000002"
        "0000001d0000000000000001030200000002020000000100000000000000020000000303000000000020804500404e45"
        "0000e841120000000000000000010105000000506c61696e01000105000000506c61696e000100000080d44400403545"
        "00005041110000000000000000010105000000506c61696e010005000000506c61696e03000000000000020100000001"
        "00000000000000000000000100000000030400000005000000506c61696e030000000000010303000000010000000005"
        "000000506c61696e00ffff7fff";
    std::vector<uint8_t> saved;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2)
        saved.push_back(static_cast<uint8_t>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
    VArchive in(saved);
    VSmartPtr<RenderableWallLine> spLine = in.ReadObject<RenderableWallLine>();
    ASSERT_TRUE(in.Close());
    ASSERT_NE(spLine, nullptr);
    EXPECT_TRUE(spLine->IsInWorld());
    EXPECT_FALSE(spLine->IsDirty());
    EXPECT_EQ(spLine->GetDefinition(), Definition("Plain"));
    EXPECT_EQ(spLine->GetCachedLength(), -3.4028235e38f);
    ASSERT_NE(spLine->GetData(), nullptr);
    EXPECT_EQ(spLine->GetData()->GetID(), 29);
    const VSmartPtr<RenderableWallPoint> ends[2] = {spLine->GetPoint(0), spLine->GetPoint(1)};
    ASSERT_TRUE(ends[0] && ends[1]);
    const int64_t iIDs[2] = {17, 18};
    const WallVector_s vAt[2] = {WallVector_s(1700.0f, 2900.0f, 13.0f), WallVector_s(4100.0f, 3300.0f, 29.0f)};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(ends[i]->GetData(), nullptr);
        EXPECT_EQ(ends[i]->GetData(), spLine->GetData()->GetPoint(i));
        EXPECT_EQ(ends[i]->GetData()->GetID(), iIDs[i]);
        EXPECT_TRUE(ends[i]->GetData()->GetPosition().SameXYZ(vAt[i]));
        EXPECT_EQ(ends[i]->GetLine(0), spLine.GetPtr());
        EXPECT_EQ(ends[i]->GetLine(1), nullptr);
        EXPECT_EQ(ends[i]->GetDefinition(), Definition("Plain"));
        EXPECT_EQ(ends[i]->IsDirty(), i == 1);
    }

    VArchive again;
    again.WriteObject(spLine);
    EXPECT_EQ(again.GetBuffer(), saved) << "written as it was read";

    // The line hears its data, and its end's dispatcher.
    WallEvents::Raise(spLine->GetData()->GetEventHandler(), WallEvents::ON_POINT_ATTACHED);
    EXPECT_FALSE(spLine->IsInWorld());
    EXPECT_TRUE(spLine->IsDirty());
    ends[1]->RaiseDeInit();
    EXPECT_EQ(spLine->GetPoint(1), nullptr);

    LetGoOfLoadedLine(spLine);
    ends[1]->SetData(nullptr);
    ends[1]->SetLine(0, nullptr);
}

// The renderables' records by version: below 1 nothing is read or applied (the archive reads
// on), 1 is read, and a later one is refused with a warning and fails the archive.
TEST_F(WallPieceTest, RenderableRecordsAreReadOnlyInTheirVersions)
{
    const auto record = [](const char* szClass, int32_t iVersion)
    {
        VArchive ar;
        ar << static_cast<uint8_t>(1) << szClass; // a new object of a class not seen before
        ar << static_cast<int32_t>(1);            // the engine object's components: none
        ar.WriteCount(0);
        ar << static_cast<int32_t>(0) << iVersion; // element version, record version
        const bool bLine = std::string(szClass) == "RenderableWallLine";
        if (bLine)
        {
            // No points, no data; in the world, no pieces, "Plain", clean, 5 long.
            ar << static_cast<uint8_t>(0) << static_cast<uint8_t>(0) << static_cast<uint8_t>(0) << true;
            ar.WriteCount(0);
            ar << "Plain" << false << 5.0f;
        }
        else // no entity, no data, "Plain", no lines, clean
            ar << static_cast<uint8_t>(0) << static_cast<uint8_t>(0) << "Plain" << static_cast<uint8_t>(0)
               << static_cast<uint8_t>(0) << false;
        return ar.GetBuffer();
    };
    for (int32_t iVersion : {0, 1, 2})
    {
        SCOPED_TRACE(iVersion);
        VisLogCapture log;
        VArchive lineIn(record("RenderableWallLine", iVersion));
        VSmartPtr<RenderableWallLine> spLine = lineIn.ReadObject<RenderableWallLine>();
        VArchive pointIn(record("RenderableWallPoint", iVersion));
        VSmartPtr<RenderableWallPoint> spPoint = pointIn.ReadObject<RenderableWallPoint>();
        EXPECT_EQ(lineIn.Close(), iVersion < 2);
        EXPECT_EQ(pointIn.Close(), iVersion < 2);
        EXPECT_EQ(
            log.Contains("RenderableWallLine::Serialize : unknown record version 2; the line is not loaded"),
            iVersion == 2);
        EXPECT_EQ(log.Contains(
                      "RenderableWallPoint::Serialize : unknown record version 2; the point is not loaded"),
                  iVersion == 2);
        if (iVersion == 2)
            continue;
        ASSERT_NE(spLine, nullptr);
        ASSERT_NE(spPoint, nullptr);
        const bool bRead = iVersion == 1;
        EXPECT_EQ(spLine->IsInWorld(), bRead);
        EXPECT_EQ(spLine->IsDirty(), !bRead);
        EXPECT_EQ(spLine->GetDefinition(), bRead ? Definition("Plain") : nullptr);
        EXPECT_EQ(spLine->GetCachedLength() == 5.0f, bRead);
        EXPECT_EQ(spPoint->IsDirty(), !bRead);
        EXPECT_EQ(spPoint->GetDefinition(), bRead ? Definition("Plain") : nullptr);
    }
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

// ---------------------------------------------------------------------------------------------
// A standing piece that its line lays again (the line split by a removed piece, two lines merged,
// an end moved) leaves the occupation grid and the height layer where it stood and is filed
// where it stands: the grid is what a rebuild from the pieces gives, and the height layer what
// the pieces stamp afresh. The pieces are wide enough to hold whole cells (so a stamp changes
// heights as well as flags), and their script takes the cells under their hulls in the entity
// layer as they enter the world and gives them back as they leave, as a game's script does (a
// piece moved by a little still holds most of its cells).

class WallRefilingTest : public WallFilingTest
{
protected:
    void SetUp() override
    {
        WallFilingTest::SetUp();
        Write("definitions/marked.xml", R"(<definitions type="WallDefinition" groups="Wall">
  <marked name="Marked" wall_height="660" wall_width="600" walkable="0">
    <model name="wide"/><scripting path="scripts/marked.lua"/>
  </marked>
</definitions>)");
        Write("scripts/marked.lua",
              "function DoFunction(self, name) if name == 'IsAttackable' then return 1 end end\n"
              "function OnAddToWorld(self) MarkOwnCells(self, true) end\n"
              "function OnRemoveFromWorld(self) MarkOwnCells(self, false) end\n");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/marked.xml");
        ASSERT_NE(Definition("Marked"), nullptr);
        lua_register(VScriptResourceManager::Instance().GetMasterState(), "MarkOwnCells", &LuaMarkOwnCells);
    }

    // The piece gives back every cell of the entity layer it holds and, asked to, takes those
    // under its hulls where it stands that no other entity holds.
    static int LuaMarkOwnCells(lua_State* L)
    {
        GameEntity* pEntity = LUA_GetNativeObject<GameEntity>(L, 1);
        EntityLayer* pEntities = TerrainManager::sm_singleton.GetEntityLayer();
        if (!pEntity || !pEntities)
            return 0;
        const auto iGUID = static_cast<int64_t>(pEntity->GetUniqueID());
        for (int16_t y = 0; y < 128; ++y)
            for (int16_t x = 0; x < 128; ++x)
                if (pEntities->Get(Location(x, y)) == iGUID)
                    pEntities->Set(Location(x, y), 0, false, false);
        if (!lua_toboolean(L, 2))
            return 0;
        const VisMatrix4x4_cl matrix = pEntity->GetWorldMatrix();
        for (const ConvexHull2D* pHull : pEntity->GetFootprintHulls())
            for (ConvexHullIterator it(*pHull, &matrix); pHull && !it.IsEnd(); it.Next())
                if (pEntities->Get(it.GetLocation()) == 0)
                    pEntities->Set(it.GetLocation(), iGUID, false, false);
        return 0;
    }

    // Commits the set in the lord's estate.
    static void CommitIn(WallChanges& set, Estate* pEstate, const char* szDefinition = "Marked")
    {
        set.SetDefinition(Definition(szDefinition));
        Walls().CommitChanges(set, pEstate, true);
    }

    std::vector<uint8_t> Grid() const
    {
        const uint8_t* pGrid = OccupationGrid::ms_instance.GetGrid(m_pLord);
        return pGrid ? std::vector<uint8_t>(pGrid, pGrid + 128 * 128) : std::vector<uint8_t>();
    }
    static std::vector<int64_t> Heights()
    {
        std::vector<int64_t> heights;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                heights.push_back(Height(x, y));
        return heights;
    }

    // The cells (as "x,y") where the grid differs from a rebuild from the pieces, and where the
    // height layer differs from the ground (flat at 0) stamped afresh by every standing piece.
    // Leaves both as rebuilt.
    std::vector<std::string> Stale(std::vector<std::string>& heightCells) const
    {
        std::vector<std::string> gridCells;
        const std::vector<uint8_t> grid = Grid();
        OccupationGrid::ms_instance.Regenerate();
        const std::vector<uint8_t> rebuilt = Grid();
        for (size_t i = 0; i < rebuilt.size() && i < grid.size(); ++i)
            if (grid[i] != rebuilt[i])
                gridCells.push_back(std::to_string(i % 128) + "," + std::to_string(i / 128));
        if (grid.size() != rebuilt.size())
            gridCells.push_back("size");

        const std::vector<int64_t> heights = Heights();
        HeightLayer* pHeights = TerrainManager::sm_singleton.GetHeightLayer();
        for (int16_t y = 0; y < 128; ++y)
            for (int16_t x = 0; x < 128; ++x)
                pHeights->Set(Location(x, y), 0, false, false);
        for (const VSmartPtr<GameEntity>& spEntity :
             GameEntityManager::sm_singleton.FindGroup("GameEntity")->GetMembers())
            if (spEntity->IsOfType(Wall::GetClassTypeId()))
                pHeights->StampEntityHeight(spEntity, true);
        const std::vector<int64_t> fresh = Heights();
        heightCells.clear();
        for (size_t i = 0; i < fresh.size(); ++i)
            if (heights[i] != fresh[i])
                heightCells.push_back(std::to_string(i % 128) + "," + std::to_string(i / 128) + ":" +
                                      std::to_string(heights[i]) + "/" + std::to_string(fresh[i]));
        return gridCells;
    }
    // Pieces standing, cells counted and cells raised: the comparison has something to compare.
    int Raised() const
    {
        int iRaised = 0;
        for (int64_t iHeight : Heights())
            iRaised += (iHeight & HeightLayer::QuantiseSpan(660.0f)) != 0 ? 1 : 0;
        return iRaised;
    }
};

TEST_F(WallRefilingTest, APieceLaidAgainIsFiledWhereItStands)
{
    // A line 3000 long of pieces 400 long: seven whole pieces and a half one.
    WallChanges first;
    first.AddPointChange(PC(920001, 4000.0f, 10000.0f, -1, false));
    first.AddPointChange(PC(920002, 7000.0f, 10000.0f, -1, false));
    first.AddLineChange(LC(920003, 920001, 920002));
    const int64_t iLine = WallLineData::m_sIDCounter;
    CommitIn(first, m_pEstate);
    WallLineData* pLine = Walls().FindWallLine(iLine);
    ASSERT_NE(pLine, nullptr);
    const VSmartPtr<WallPointData> spEnd = pLine->GetPoint(1);
    std::vector<Wall*> pieces = Pieces(pLine);
    ASSERT_EQ(pieces.size(), 8u);
    ASSERT_TRUE(pieces[5]->IsInWorld());
    ASSERT_EQ(pieces[5]->GetEstate(), m_pEstate);
    ASSERT_TRUE(pieces[5]->IsAttackable());
    std::vector<std::string> heights;
    EXPECT_EQ(Stale(heights), std::vector<std::string>()) << "laid";
    EXPECT_EQ(heights, std::vector<std::string>()) << "laid";

    const auto expectFiled = [&](const char* szStep)
    {
        EXPECT_GT(Total(), 0) << szStep;
        EXPECT_GT(Raised(), 0) << szStep;
        EXPECT_EQ(Stale(heights), std::vector<std::string>()) << szStep << ": the occupation grid";
        EXPECT_EQ(heights, std::vector<std::string>()) << szStep << ": the height layer";
    };

    // Split: the sixth piece goes, and the pieces beyond it are laid again from the new end.
    const VisVector_cl vSeventh = pieces[6]->GetPosition();
    VSmartPtr<Wall> spSixth = pieces[5];
    GameEntityManager::sm_singleton.Remove(spSixth, true, 0, false);
    Nimbral::EntityManager::Instance().FreeRemovedEntities();
    spSixth = nullptr;
    ASSERT_EQ(Walls().FindWallLine(iLine), nullptr);
    ASSERT_EQ(spEnd->GetNumLinesConnected(), 1);
    WallLineData* pTail = spEnd->GetLine(0) ? spEnd->GetLine(0) : spEnd->GetLine(1);
    ASSERT_NE(pTail, nullptr);
    ASSERT_FALSE(Pieces(pTail).empty());
    ASSERT_TRUE(Pieces(pTail).front()->IsInWorld());
    ASSERT_FALSE(Pieces(pTail).front()->GetPosition() == vSeventh) << "the tail's pieces moved";
    expectFiled("split");

    // Merge: a line drawn on from the free end takes the tail's pieces.
    WallChanges on;
    on.AddPointChange(PC(920004, 8000.0f, 10000.0f, -1, false));
    on.AddLineChange(LC(920005, spEnd->GetID(), 920004));
    const int64_t iMerged = WallLineData::m_sIDCounter;
    CommitIn(on, m_pEstate);
    WallLineData* pMerged = Walls().FindWallLine(iMerged);
    ASSERT_NE(pMerged, nullptr);
    ASSERT_FALSE(Pieces(pMerged).empty());
    expectFiled("merged");

    // Move: the merged line's start moves on along it by less than a cell; every piece moves.
    const float fFirstX = Pieces(pMerged).front()->GetPosition().x;
    const WallVector_s vStart = pMerged->GetPoint(0)->GetPosition();
    pMerged->GetPoint(0)->SetPosition(WallVector_s(vStart.x + 130.0f, vStart.y, 0.0f));
    ASSERT_FLOAT_EQ(Pieces(pMerged).front()->GetPosition().x, fFirstX + 130.0f) << "laid again 130 on";
    expectFiled("moved");
}

// The entities at a line's points move with their points: a free end's end piece (here not a
// wall piece: it counts in the grid by its position) and a joint's curved piece are filed where
// they stand, each moved into another cell.
TEST_F(WallRefilingTest, AnEndPieceAndAJointMovedWithTheirPointsAreFiledWhereTheyStand)
{
    Write("definitions/capped.xml", R"(<definitions type="WallDefinition" groups="Wall">
  <capped name="Capped" wall_height="660" wall_width="600" walkable="0">
    <model name="wide"/><scripting path="scripts/marked.lua"/>
    <end_entity name="Cap"/><curve_entity name="CappedCurve"/>
  </capped>
  <curve name="CappedCurve" wall_height="660" wall_width="600" walkable="0">
    <model name="wide"/><scripting path="scripts/marked.lua"/>
  </curve>
</definitions>)");
    Write("definitions/caps.xml", R"(<definitions type="GenericEntityDefinition">
  <cap name="Cap"><model name="stairs"/><scripting path="scripts/cap.lua"/></cap>
</definitions>)");
    Write("scripts/cap.lua", "function DoFunction(self, name) if name == 'IsAttackable' then return 1 end end\n");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/capped.xml");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/caps.xml");
    ASSERT_NE(Definition("Capped"), nullptr);

    // (3000, 10000) to the joint at (5000, 10000), then on to (5000, 12000).
    WallChanges set;
    set.AddPointChange(PC(930001, 3000.0f, 10000.0f));
    set.AddPointChange(PC(930002, 5000.0f, 10000.0f));
    set.AddPointChange(PC(930003, 5000.0f, 12000.0f));
    set.AddLineChange(LC(930004, 930001, 930002));
    set.AddLineChange(LC(930005, 930002, 930003));
    const int64_t iFirstPoint = WallPointData::m_sIDCounter;
    CommitIn(set, m_pEstate, "Capped");
    RenderableWallPoint* pEnd = Walls().GetRenderablePointForID(iFirstPoint);
    RenderableWallPoint* pJoint = Walls().GetRenderablePointForID(iFirstPoint + 1);
    ASSERT_TRUE(pEnd && pJoint);
    const VSmartPtr<GameEntity> spCap = pEnd->GetEntity();
    const VSmartPtr<GameEntity> spCurve = pJoint->GetEntity();
    ASSERT_TRUE(spCap && spCurve);
    ASSERT_EQ(spCap->GetDefinition()->GetName(), "Cap");
    ASSERT_TRUE(spCurve->IsOfType(Wall::GetClassTypeId()));
    for (GameEntity* pEntity : {spCap.GetPtr(), spCurve.GetPtr()})
    {
        ASSERT_TRUE(pEntity->IsInWorld());
        ASSERT_EQ(pEntity->GetEstate(), m_pEstate);
        ASSERT_TRUE(pEntity->IsAttackable());
    }
    std::vector<std::string> heights;
    EXPECT_EQ(Stale(heights), std::vector<std::string>()) << "laid";
    EXPECT_EQ(heights, std::vector<std::string>()) << "laid";

    // The free end moves back a cell along its line, the joint a cell on: both entities stay.
    pEnd->GetData()->SetPosition(WallVector_s(2800.0f, 10000.0f, 0.0f));
    pJoint->GetData()->SetPosition(WallVector_s(5230.0f, 10000.0f, 0.0f));
    ASSERT_EQ(pEnd->GetEntity(), spCap.GetPtr());
    ASSERT_EQ(pJoint->GetEntity(), spCurve.GetPtr());
    ASSERT_FLOAT_EQ(spCap->GetPosition().x, 2950.0f);
    ASSERT_FLOAT_EQ(spCurve->GetPosition().x, 5230.0f);
    EXPECT_GT(Total(), 0);
    EXPECT_EQ(Stale(heights), std::vector<std::string>()) << "moved: the occupation grid";
    EXPECT_EQ(heights, std::vector<std::string>()) << "moved: the height layer";
}
