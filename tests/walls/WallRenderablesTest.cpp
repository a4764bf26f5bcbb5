// The renderable lines and points that lay wall pieces along committed wall lines: the layout,
// ends and joints, splits, moved lines, stairs at a step, records, and what they let go of.

#include "WallPieceTestSupport.h"

using namespace TorvaneBase;
using namespace WallPieceTestSupport;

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

// An end point moved is heard by its line at once: the pieces are laid again before any poll
// of the manager, longer and shorter.
TEST_F(WallPieceTest, ALineIsLaidAgainAtOnceWhenAnEndMoves)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    ASSERT_NE(pLine, nullptr);
    ASSERT_EQ(Pieces(pLine).size(), 4u);
    pLine->GetPoint(1)->SetPosition(WallVector_s(3000.0f, 3000.0f, 0.0f));
    const std::vector<Wall*> longer = Pieces(pLine);
    ASSERT_EQ(longer.size(), 7u);
    EXPECT_FLOAT_EQ(longer.back()->GetPosition().x, 1000.0f + 150.0f + 6.0f * 300.0f);
    pLine->GetPoint(0)->SetPosition(WallVector_s(2500.0f, 3000.0f, 0.0f));
    const std::vector<Wall*> shorter = Pieces(pLine);
    ASSERT_EQ(shorter.size(), 2u);
    EXPECT_FLOAT_EQ(shorter.front()->GetPosition().x, 2500.0f + 150.0f);
}

// An end taken from a line or given to it changes what both ends stand for (a free end or a
// joint): both are laid again.
TEST_F(WallPieceTest, ALineGivenOrTakenAnEndHasItsEndsLaidAgain)
{
    WallLineData* pLine = Commit("Stone", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    RenderableWallLine* pR = Renderable(pLine);
    ASSERT_NE(pR, nullptr);
    const VSmartPtr<RenderableWallPoint> ends[2] = {pR->GetPoint(0), pR->GetPoint(1)};
    ASSERT_TRUE(ends[0] && ends[1]);
    ASSERT_FALSE(ends[0]->IsDirty());
    ASSERT_FALSE(ends[1]->IsDirty());
    pR->SetPoint(0, nullptr);
    EXPECT_FALSE(ends[0]->IsDirty()) << "no longer the line's";
    EXPECT_TRUE(ends[1]->IsDirty()) << "the end it keeps";
    ends[1]->SetDirty(false);
    pR->SetPoint(0, ends[0]);
    EXPECT_TRUE(ends[0]->IsDirty());
    EXPECT_TRUE(ends[1]->IsDirty());
}

// A renderable bound to data finds its neighbours' renderables at once (before any layout),
// and lets go of them when unbound.
TEST_F(WallPieceTest, ARenderableBoundToDataFindsItsNeighboursAtOnce)
{
    WallLineData* pLine = Commit("Plain", 1000.0f, 3000.0f, 2000.0f, 3000.0f);
    ASSERT_NE(Renderable(pLine), nullptr);
    WallPointData* pEnd = pLine->GetPoint(1);
    VSmartPtr<RenderableWallPoint> spPoint = new RenderableWallPoint();
    spPoint->SetData(pEnd);
    EXPECT_EQ(spPoint->GetLine(0), Renderable(pLine));
    EXPECT_EQ(spPoint->GetLine(1), nullptr);
    VSmartPtr<RenderableWallLine> spLine = new RenderableWallLine();
    spLine->SetData(pLine);
    EXPECT_EQ(spLine->GetPoint(0), Walls().GetRenderablePointForID(pLine->GetPoint(0)->GetID()));
    EXPECT_EQ(spLine->GetPoint(1), Walls().GetRenderablePointForID(pEnd->GetID()));
    spPoint->SetData(nullptr);
    spLine->SetData(nullptr);
    EXPECT_EQ(spPoint->GetLine(0), nullptr);
    EXPECT_EQ(spLine->GetPoint(0), nullptr);
    EXPECT_EQ(spLine->GetPoint(1), nullptr);
}

// The manager finds its renderables by their data's ids (through an index once there are more
// than a few): a listed renderable that takes other data is found by the new id at once.
TEST_F(WallPieceTest, TheManagerFindsARenderableByTheDataItHoldsNow)
{
    std::vector<WallLineData*> lines;
    for (int i = 0; i < 9; ++i)
        lines.push_back(Commit("Plain", 1000.0f, 3000.0f + 1000.0f * static_cast<float>(i), 2000.0f,
                               3000.0f + 1000.0f * static_cast<float>(i)));
    WallLineData* pLine = lines.back();
    WallPointData* pEnd = pLine->GetPoint(1);
    const VSmartPtr<RenderableWallLine> spLine = Renderable(pLine);
    const VSmartPtr<RenderableWallPoint> spPoint = Walls().GetRenderablePointForID(pEnd->GetID());
    ASSERT_TRUE(spLine && spPoint);
    const VSmartPtr<WallPointData> spOtherEnd = new WallPointData(WallVector_s(9000.0f, 9000.0f, 0.0f));
    const VSmartPtr<WallLineData> spOtherLine = new WallLineData(WallLineData::m_sIDCounter + 100);
    spPoint->SetData(spOtherEnd);
    spLine->SetData(spOtherLine);
    EXPECT_EQ(Walls().GetRenderablePointForID(spOtherEnd->GetID()), spPoint.GetPtr());
    EXPECT_EQ(Walls().GetRenderableLineForID(spOtherLine->GetID()), spLine.GetPtr());
    EXPECT_EQ(Walls().GetRenderablePointForID(pEnd->GetID()), nullptr);
    EXPECT_EQ(Walls().GetRenderableLineForID(pLine->GetID()), nullptr);
    spPoint->SetData(pEnd);
    spLine->SetData(pLine);
    EXPECT_EQ(Walls().GetRenderablePointForID(pEnd->GetID()), spPoint.GetPtr());
    EXPECT_EQ(Walls().GetRenderableLineForID(pLine->GetID()), spLine.GetPtr());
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
    WallChanges set = RightAngle("Stone");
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
    set.AddPointChange(PC(pB->GetID(), 5000.0f, 5000.0f));
    set.AddPointChange(PC(910003, 5000.0f, 7000.0f));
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
            {
                EXPECT_NEAR(std::fmod(p->GetOrientation().x + 360.0f, 360.0f), c.m_fYaw, 1e-3f) << c.m_fYaw;
            }
        Walls().Clear();
    }
}

// A line's renderable torn down leaves the point it shares with another line bound to that
// other line and to nothing in the torn line's slot.
TEST_F(WallPieceTest, AJointOutlivesOneOfItsLinesRenderables)
{
    WallChanges set = RightAngle("Stone");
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
    WallChanges set = RightAngle("Broken");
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
