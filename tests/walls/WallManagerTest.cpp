// The wall manager: commits of edit sets (with the collinear merge), splits, the tick's
// destruction queue, its record, and the determinism of all of them.

#include "WallTestSupport.h"

#include "commands/PacketBuffer.h"
#include "entities/GameEntity.h"
#include "nimbral/FrameworkCallbacks.h"
#include "vision/VisError.h"
#include "walls/WallRenderables.h"

#include <cmath>
#include <random>

namespace WallTest
{
namespace
{
constexpr float kPi = 3.14159265358979f;

// A renderable line that only keeps what it is given: enough to follow pieces through merges
// and splits.
class FakeLine : public RenderableWallLine
{
public:
    explicit FakeLine(WallLineData* pLine) : m_spLine(pLine) {}
    // Returning false makes the manager call UpdateMesh on every poll, which the last test of the
    // suite counts.
    bool ReportsLayoutChanges() const override { return false; }
    WallLineData* GetData() const override { return m_spLine; }
    const WallDefinition* GetDefinition() const override { return m_pDefinition; }
    void SetDefinition(const WallDefinition* p) override { m_pDefinition = p; }
    bool IsInWorld() const override { return m_bInWorld; }
    void SetInWorld(bool b) override { m_bInWorld = b; }
    void SetDirty(bool) override {}
    void UpdateMesh() override { ++m_iMeshUpdates; }
    void AddToWorld(Estate*) override { m_bInWorld = true; }
    void RemoveFromWorld() override { m_bInWorld = false; }
    // Once the line is dropped, GetData gives null and a search by id no longer finds this
    // renderable.
    void DeInit() override
    {
        m_bInWorld = false;
        m_Pieces.clear();
        m_spLine = nullptr;
    }
    RenderableWallPoint* GetPoint(int i) const override { return m_spEnds[i]; }
    void SetPoint(int i, RenderableWallPoint* p) override { m_spEnds[i] = p; }
    // The pieces are raw pointers that are neither owned nor dereferenced here, so a test may pass
    // made-up addresses as long as only FakeLine handles them.
    std::vector<GameEntity*> GetPieces() const override { return m_Pieces; }
    void SetPieces(const std::vector<GameEntity*>& pieces) override { m_Pieces = pieces; }

    // A strong reference: the line's data lives at least until DeInit or until a test clears this
    // field.
    VSmartPtr<WallLineData> m_spLine;
    const WallDefinition* m_pDefinition = nullptr;
    bool m_bInWorld = false;
    int m_iMeshUpdates = 0;
    VSmartPtr<RenderableWallPoint> m_spEnds[2];
    std::vector<GameEntity*> m_Pieces;
};

// Stands in for a renderable joint without entity or mesh. SetData changes the point without
// telling the manager, so a test that rebinds one has to call NoteRenderablesChanged itself.
class FakePoint : public RenderableWallPoint
{
public:
    explicit FakePoint(WallPointData* pPoint) : m_spPoint(pPoint) {}
    WallPointData* GetData() const override { return m_spPoint; }
    void SetData(WallPointData* p) override { m_spPoint = p; }
    GameEntity* GetEntity() const override { return nullptr; }
    void RemoveEntity() override {}
    const WallDefinition* GetDefinition() const override { return m_pDefinition; }
    void SetDefinition(const WallDefinition* p) override { m_pDefinition = p; }
    bool IsDirty() const override { return m_bDirty; }
    void SetDirty(bool b) override { m_bDirty = b; }
    void UpdateMesh() override {}
    void RaiseDeInit() override {}

    VSmartPtr<WallPointData> m_spPoint;
    const WallDefinition* m_pDefinition = nullptr;
    bool m_bDirty = false;
};

class FakeFactory : public IWallRenderableFactory
{
public:
    RenderableWallPoint* CreateRenderablePoint(WallPointData* p) override { return new FakePoint(p); }
    RenderableWallLine* CreateRenderableLine(WallLineData* l) override { return new FakeLine(l); }
};

class WallManagerTest : public WallFixture
{
protected:
    void TearDown() override
    {
        WallFixture::TearDown();
        // The factory a test installs is a local of its body, so the manager must not carry the
        // pointer over into the next test.
        Walls().SetRenderableFactory(nullptr);
    }

    WallChanges Set() const
    {
        WallChanges set;
        set.SetDefinition(m_pDefinition);
        return set;
    }
    // A committed wall from (x0, y0) to (x1, y1); gives its line.
    WallLineData* Wall(float x0, float y0, float x1, float y1) const
    {
        return CommitLine(m_pDefinition, x0, y0, x1, y1);
    }
    static std::vector<int64_t> LineIDs()
    {
        std::vector<int64_t> ids;
        // The graph is walked in ascending id order, so the expected lists can be written in that
        // order too.
        for (const auto& entry : Walls().GetLines())
            ids.push_back(entry.first);
        return ids;
    }
    static std::vector<uint8_t> Record()
    {
        VArchive ar;
        // Serialize works in both directions. A default-constructed archive writes, while one
        // built from bytes reads.
        Walls().Serialize(ar);
        return ar.GetBuffer();
    }
};

TEST_F(WallManagerTest, ACommitBuildsFinalizedWallInThePartsOrder)
{
    WallChanges set = Set();
    set.AddPointChange(PC(128000, 0, 0));
    set.AddPointChange(PC(128001, 1000, 0));
    set.AddPointChange(PC(128002, 1000, 1000));
    set.AddLineChange(LC(128000, 128000, 128001));
    set.AddLineChange(LC(128001, 128001, 128002));
    set.GetLineChanges();
    WallChanges::LineChange clamped = LC(128002, 128002, 128000);
    clamped.m_bClampedToHeight = true;
    set.AddLineChange(clamped);
    Walls().CommitChanges(set, nullptr, false);

    // The commit empties the set but leaves its definition, so the same set can be filled again.
    EXPECT_TRUE(set.IsEmpty());
    EXPECT_EQ(set.GetDefinition(), m_pDefinition);
    // Fresh names became fresh ids, points and lines each in the order of their changes.
    ASSERT_EQ(Walls().GetPoints().size(), 3u);
    ASSERT_EQ(Walls().GetLines().size(), 3u);
    // Both counters start at 0 here, so the names 128000, 128001 and 128002 become the ids 0, 1
    // and 2.
    EXPECT_EQ(Walls().FindWallPoint(1)->GetPosition().x, 1000.0f);
    EXPECT_EQ(Walls().FindWallPoint(2)->GetPosition().y, 1000.0f);
    WallLineData* l1 = Walls().FindWallLine(1);
    EXPECT_EQ(l1->GetPoint(0), Walls().FindWallPoint(1));
    EXPECT_EQ(l1->GetPoint(1), Walls().FindWallPoint(2));
    EXPECT_TRUE(Walls().FindWallLine(2)->IsClampedToHeight());
    EXPECT_FALSE(l1->IsClampedToHeight());
    for (const auto& [id, line] : Walls().GetLines())
    {
        EXPECT_TRUE(line->IsFinalized());
        EXPECT_EQ(line->GetDefinition(), m_pDefinition);
    }
    for (const auto& [id, point] : Walls().GetPoints())
    {
        EXPECT_TRUE(point->IsFinalized());
        // The three lines close a triangle, so each point is a joint of two lines and its marker
        // is locked.
        EXPECT_EQ(point->GetNumLinesConnected(), 2);
        ASSERT_NE(point->GetConnectionPoint(), nullptr);
        EXPECT_TRUE(point->GetConnectionPoint()->IsLocked());
    }

    // An empty set changes nothing.
    WallChanges empty = Set();
    Walls().CommitChanges(empty, nullptr, true);
    EXPECT_EQ(Walls().GetLines().size(), 3u);
}

TEST_F(WallManagerTest, ACollinearLineMergesWithinTheAngleLimit)
{
    struct MergeCase
    {
        const char* m_szName;
        float m_fDegrees; // direction of the new line from the wall's end
        bool m_bFromEnd;  // the new line starts at the wall's end (else ends there)
        bool m_bMerges;
    };
    // Lines merge when their directions differ by less than 10 degrees, or by more than 170. The
    // cases sit 0.01 degrees to either side of both limits.
    const std::vector<MergeCase> cases = {
        {"straight on", 0.0f, true, true},
        {"5 degrees", 5.0f, true, true},
        {"just inside the limit", 9.99f, true, true},
        {"just outside the limit", 10.01f, true, false},
        {"11 degrees", 11.0f, true, false},
        {"folded back, 175 degrees", 175.0f, true, true},
        {"folded back, just inside", 170.01f, true, true},
        {"folded back, just outside", 169.99f, true, false},
        {"drawn towards the end, 5 degrees", 5.0f, false, true},
        {"drawn towards the end, 11 degrees", 11.0f, false, false},
    };
    for (const MergeCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // Each case needs a graph with one wall only, since leftovers would upset the counts
        // below.
        Walls().Clear();
        WallLineData* wall = Wall(0, 0, 1000, 0);
        ASSERT_NE(wall, nullptr);
        const int64_t iWall = wall->GetID();
        WallPointData* pStart = wall->GetPoint(0);
        WallPointData* pEnd = wall->GetPoint(1);
        const int64_t iEnd = pEnd->GetID();
        const float r = c.m_fDegrees * kPi / 180.0f;
        WallChanges set = Set();
        if (c.m_bFromEnd)
        {
            // The new point lies 1000 units from the wall's end at the given angle. 5 degrees
            // gives about (1996, 87), which carries the wall on; 175 degrees gives about (4, 87),
            // which runs back along it.
            set.AddPointChange(PC(128000, 1000 + 1000 * std::cos(r), 1000 * std::sin(r)));
            set.AddLineChange(LC(128000, iEnd, 128000));
        }
        else
        {
            // Here the line ends at the wall's end. For 5 degrees it starts at about (4, -87),
            // back near the wall's start, and still points 5 degrees off the wall. The limit thus
            // goes by the lines' directions, whichever end they share.
            set.AddPointChange(PC(128000, 1000 - 1000 * std::cos(r), -1000 * std::sin(r)));
            set.AddLineChange(LC(128000, 128000, iEnd));
        }
        // Read before the commit, because the new or merged line takes this id and moves the
        // counter on.
        const int64_t iNextLine = WallLineData::m_sIDCounter;
        Walls().CommitChanges(set, nullptr, false);
        EXPECT_TRUE(set.IsEmpty());
        if (c.m_bMerges)
        {
            // One longer line from the wall's far end; the joint and the old line are gone.
            ASSERT_EQ(LineIDs(), std::vector<int64_t>{iNextLine});
            WallLineData* merged = Walls().FindWallLine(iNextLine);
            // Which slot the kept point gets depends on the direction drawn, so any valid slot
            // will do. The point's own link back is checked as well.
            EXPECT_GE(merged->GetSlotOf(pStart), 0);
            EXPECT_TRUE(merged->IsComplete());
            EXPECT_EQ(Walls().FindWallPoint(iEnd), nullptr);
            EXPECT_EQ(Walls().GetPoints().size(), 2u);
            EXPECT_TRUE(merged->IsFinalized());
            EXPECT_GE(pStart->GetSlotOf(merged), 0);
        }
        else
        {
            // A joint: the new line shares the wall's end.
            EXPECT_EQ(LineIDs(), (std::vector<int64_t>{iWall, iNextLine}));
            EXPECT_EQ(Walls().FindWallPoint(iEnd)->GetNumLinesConnected(), 2);
        }
    }
}

TEST_F(WallManagerTest, NoMergeWithTwoLinesOrAtAHeldEnd)
{
    WallLineData* wall = Wall(0, 0, 1000, 0);
    const int64_t iEnd = wall->GetPoint(1)->GetID();
    WallChanges two = Set();
    two.AddPointChange(PC(128000, 2000, 0));
    two.AddPointChange(PC(128001, 2000, 500));
    two.AddLineChange(LC(128000, iEnd, 128000));
    // The first new line runs straight on from the wall and would merge alone. With two lines in
    // the set no merge takes place, which leaves 1 + 2 = 3 lines.
    two.AddLineChange(LC(128001, 128000, 128001));
    Walls().CommitChanges(two, nullptr, false);
    EXPECT_EQ(Walls().GetLines().size(), 3u);
    EXPECT_EQ(Walls().FindWallPoint(iEnd)->GetNumLinesConnected(), 2);

    Walls().Clear();
    wall = Wall(0, 0, 1000, 0);
    WallPointData* pEnd = wall->GetPoint(1);
    // An end that is not free, such as a socket's, has to survive, so the lines meet there in a
    // joint instead of merging across it.
    pEnd->SetFree(false);
    WallChanges one = Set();
    one.AddPointChange(PC(128000, 2000, 0));
    one.AddLineChange(LC(128000, pEnd->GetID(), 128000));
    Walls().CommitChanges(one, nullptr, false);
    EXPECT_EQ(Walls().GetLines().size(), 2u);
    // DestroyLine leaves points that are not free in the graph, so the flag is put back for the
    // cleanup.
    pEnd->SetFree(true);
}

TEST_F(WallManagerTest, AMergeBuildsRenderablesAndMovesThePieces)
{
    FakeFactory factory;
    // Installed before the first wall, so that this wall already gets a renderable.
    Walls().SetRenderableFactory(&factory);
    WallLineData* wall = Wall(0, 0, 1000, 0);
    auto* pOld = static_cast<FakeLine*>(Walls().GetRenderableLineForID(wall->GetID()));
    ASSERT_NE(pOld, nullptr);
    EXPECT_TRUE(pOld->IsInWorld());
    // These addresses are only carried along and compared. Nothing in this test may dereference
    // them.
    GameEntity* pieces[2] = {reinterpret_cast<GameEntity*>(0x10), reinterpret_cast<GameEntity*>(0x20)};
    pOld->SetPieces({pieces[0], pieces[1]});

    WallChanges set = Set();
    set.AddPointChange(PC(128000, 2000, 0));
    set.AddLineChange(LC(128000, wall->GetPoint(1)->GetID(), 128000));
    // Read before the commit, since the merged line will take this id.
    const int64_t iMerged = WallLineData::m_sIDCounter;
    Walls().CommitChanges(set, nullptr, false); // renderables off: the merge builds its own
    auto* pNew = static_cast<FakeLine*>(Walls().GetRenderableLineForID(iMerged));
    ASSERT_NE(pNew, nullptr);
    // The merged line takes over the pieces of the old one, in the same order.
    EXPECT_EQ(pNew->GetPieces(), (std::vector<GameEntity*>{pieces[0], pieces[1]}));
    EXPECT_TRUE(pNew->IsInWorld());
    EXPECT_EQ(pNew->GetDefinition(), m_pDefinition);
    EXPECT_NE(pNew->GetPoint(0), nullptr);
    EXPECT_NE(pNew->GetPoint(1), nullptr);
    // The pieces belong to the new line now (the real renderables hand them over).
    pOld->SetPieces({});
    pNew->SetPieces({});
}

TEST_F(WallManagerTest, APointChangeFastensToAnExistingLine)
{
    WallLineData* wall = Wall(0, 0, 1000, 0);
    WallPointData* pEnd = wall->GetPoint(1);
    // The builder names the existing joint and hands it the new line's id.
    WallChanges set = Set();
    set.AddPointChange(PC(128000, 1000, 1000));
    // The fourth value names the line this point is to be fastened to. It refers to the line
    // change of the same set, which at this moment has only a builder name.
    set.AddPointChange(PC(pEnd->GetID(), 1000, 0, 128000));
    // 128001 is not among the point changes, so the line starts with an empty second end. The
    // existing joint then fills slot 1. The line meets the wall at 90 degrees, so no merge gets in
    // the way.
    set.AddLineChange(LC(128000, 128000, 128001)); // second end names nothing
    Walls().CommitChanges(set, nullptr, false);
    // Ids only grow, so the last entry of the ordered map is the line just committed.
    const int64_t iNew = Walls().GetLines().rbegin()->first;
    WallLineData* pNew = Walls().FindWallLine(iNew);
    EXPECT_EQ(pEnd->GetNumLinesConnected(), 2);
    EXPECT_EQ(pNew->GetSlotOf(pEnd), 1);
    EXPECT_TRUE(pNew->IsComplete());
}

TEST_F(WallManagerTest, ASplitLeavesJoinableEndsEachSideOfThePiece)
{
    FakeFactory factory;
    Walls().SetRenderableFactory(&factory);
    WallLineData* wall = Wall(0, 0, 3000, 0);
    // The wall is used again after the split and its destruction, so a reference is held.
    VSmartPtr<WallLineData> keepWall = wall;
    WallPointData* pStart = wall->GetPoint(0);
    WallPointData* pEnd = wall->GetPoint(1);
    auto* pRenderable = static_cast<FakeLine*>(Walls().GetRenderableLineForID(wall->GetID()));
    ASSERT_NE(pRenderable, nullptr);
    pRenderable->SetDefinition(m_pDefinition);
    std::vector<GameEntity*> pieces;
    for (float x : {500.0f, 1500.0f, 2500.0f})
    {
        // These are real entities, because the split takes the broken piece's position to place
        // the new ends.
        auto* pPiece = static_cast<GameEntity*>(
            Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl(x, 0, 0)));
        ASSERT_NE(pPiece, nullptr);
        pieces.push_back(pPiece);
    }
    pRenderable->SetPieces(pieces);
    // Counted beforehand, so that only the markers added by the split are measured.
    const size_t iMarkers = Walls().GetConnectionPoints().size();

    // The split builds the remaining parts and leaves the old line to the caller. DestroyLine has
    // to come second: it removes a free end that loses its last line, and by then both outer ends
    // have their new ones.
    Walls().SplitRenderableLineAtWall(pRenderable, pieces[1]);
    Walls().DestroyLine(wall);

    ASSERT_EQ(Walls().GetLines().size(), 2u);
    WallLineData* pBefore = pStart->GetLine(0);
    WallLineData* pAfter = pEnd->GetLine(0);
    ASSERT_TRUE(pBefore && pAfter);
    // The gap is centred on the broken piece at x = 1500, with each new end SPLIT_DISTANCE away
    // from it.
    EXPECT_EQ(pBefore->GetOtherPoint(pStart)->GetPosition().x, 1500.0f - WallManager::SPLIT_DISTANCE);
    EXPECT_EQ(pAfter->GetOtherPoint(pEnd)->GetPosition().x, 1500.0f + WallManager::SPLIT_DISTANCE);
    // The parts keep the wall's direction: the old start stays in slot 0 and the old end in slot
    // 1.
    EXPECT_EQ(pBefore->GetPoint(0), pStart);
    EXPECT_EQ(pAfter->GetPoint(1), pEnd);
    for (WallLineData* pPart : {pBefore, pAfter})
    {
        // The broken end is the one facing the gap: slot 1 of the part before it, slot 0 of the
        // part after it.
        WallPointData* pBroken = pPart == pBefore ? pBefore->GetPoint(1) : pAfter->GetPoint(0);
        ASSERT_NE(pBroken->GetConnectionPoint(), nullptr);
        EXPECT_EQ(pBroken->GetConnectionPoint()->GetPosition().x, pBroken->GetPosition().x);
        EXPECT_TRUE(pPart->IsFinalized());
        EXPECT_EQ(pPart->GetDefinition(), m_pDefinition);
    }
    // The two outer ends keep their markers, and each new end beside the gap adds one.
    EXPECT_EQ(Walls().GetConnectionPoints().size(), iMarkers + 2);
    // Pieces before the broken one go to the first part, those after it to the second. The broken
    // piece belongs to neither.
    EXPECT_EQ(static_cast<FakeLine*>(Walls().GetRenderableLineForID(pBefore->GetID()))->GetPieces(),
              std::vector<GameEntity*>{pieces[0]});
    EXPECT_EQ(static_cast<FakeLine*>(Walls().GetRenderableLineForID(pAfter->GetID()))->GetPieces(),
              std::vector<GameEntity*>{pieces[2]});

    // Breaking the first piece of a line leaves one new line.
    auto* pAfterRenderable = static_cast<FakeLine*>(Walls().GetRenderableLineForID(pAfter->GetID()));
    auto* pExtra = static_cast<GameEntity*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl(2900, 0, 0)));
    // The line now has pieces at 2500 and 2900. Breaking the first leaves nothing on its near
    // side, so only the far side is built again.
    pAfterRenderable->SetPieces({pieces[2], pExtra});
    VSmartPtr<WallLineData> keepAfter = pAfter;
    Walls().SplitRenderableLineAtWall(pAfterRenderable, pieces[2]);
    Walls().DestroyLine(pAfter);
    // Still two lines: the untouched first part and the one that replaces the second.
    EXPECT_EQ(Walls().GetLines().size(), 2u);
    ASSERT_NE(pEnd->GetLine(0), nullptr);
    // The remaining line begins SPLIT_DISTANCE beyond the broken piece, and its far end is the
    // same point as before.
    EXPECT_EQ(pEnd->GetLine(0)->GetOtherPoint(pEnd)->GetPosition().x, 2500.0f + WallManager::SPLIT_DISTANCE);
}

TEST_F(WallManagerTest, QueuedLinesAreDestroyedOnceOnTheNextTick)
{
    WallLineData* wall = Wall(0, 0, 1000, 0);
    VSmartPtr<WallLineData> keep = wall;
    Walls().DestroyLineOnFrame(wall);
    // Queuing the same line twice leaves one entry, so the tick does not try to destroy it a
    // second time.
    Walls().DestroyLineOnFrame(wall);
    EXPECT_EQ(Walls().GetLinesToDestroy().size(), 1u);
    // Destroyed meanwhile by other means: the queue still holds it safely.
    Walls().DestroyLine(wall);
    // The test gives up its reference, which leaves the queue to keep the line alive until the
    // tick.
    keep = nullptr;
    EXPECT_TRUE(Walls().GetLines().empty());
    // The tick is played by hand: the data object names OnSimulationTick as its sender, and the
    // manager then empties its queue.
    IVisCallbackDataObject_cl tick(&Nimbral::FrameworkCallbacks::OnSimulationTick);
    Walls().OnHandleCallback(&tick);
    EXPECT_TRUE(Walls().GetLinesToDestroy().empty());

    // This time the line is still registered when the tick comes, so the tick itself has to
    // destroy it.
    WallLineData* other = Wall(0, 0, 0, 1000);
    Walls().DestroyLineOnFrame(other);
    Walls().OnHandleCallback(&tick);
    EXPECT_TRUE(Walls().GetLines().empty());
}

TEST_F(WallManagerTest, TheRecordKeepsEveryIdAndLink)
{
    Wall(0, 0, 1000, 0);
    WallLineData* second = Wall(0, 1000, 1000, 1000);
    WallChanges join = Set();
    join.AddPointChange(PC(128000, 2000, 2000));
    // The line runs from (1000, 1000) to (2000, 2000). At 45 degrees it is well outside the merge
    // limit, so the graph has three lines and five points.
    join.AddLineChange(LC(128000, second->GetPoint(1)->GetID(), 128000));
    Walls().CommitChanges(join, nullptr, false);
    WallLineData* queued = Walls().GetLines().begin()->second;
    // Gives the record a queue that is not empty, so the queue's restoring is checked too.
    Walls().DestroyLineOnFrame(queued);
    const std::vector<uint8_t> bytes = Record();

    // Links are kept as ids, because loading creates new objects and pointers could not be
    // compared.
    std::map<int64_t, std::pair<int64_t, int64_t>> before;
    for (const auto& [id, line] : Walls().GetLines())
        before[id] = {line->GetPoint(0)->GetID(), line->GetPoint(1)->GetID()};
    const size_t iPoints = Walls().GetPoints().size();
    Walls().Clear();
    // A callback without data must leave the cleared graph as it is.
    Walls().OnHandleCallback(nullptr);
    EXPECT_TRUE(Walls().GetLines().empty());
    EXPECT_TRUE(Walls().GetPoints().empty());
    EXPECT_TRUE(Walls().GetConnectionPoints().empty());
    { // the removed markers go with the frame
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }

    VArchive in(bytes);
    Walls().Serialize(in);
    ASSERT_TRUE(in.Close());
    std::map<int64_t, std::pair<int64_t, int64_t>> after;
    for (const auto& [id, line] : Walls().GetLines())
    {
        after[id] = {line->GetPoint(0)->GetID(), line->GetPoint(1)->GetID()};
        // Each end has to be the very object registered under its id. An equal copy would break
        // the graph at the next change.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Walls().FindWallPoint(line->GetPoint(i)->GetID()), line->GetPoint(i));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(Walls().GetPoints().size(), iPoints);
    ASSERT_EQ(Walls().GetLinesToDestroy().size(), 1u);
    // The queued line was the first of the graph, and the loaded queue must name the same id.
    EXPECT_EQ(Walls().GetLinesToDestroy()[0]->GetID(), before.begin()->first);
    EXPECT_EQ(Walls().GetConnectionPoints().size(), iPoints);
    // Written again, the loaded graph gives the same bytes.
    EXPECT_EQ(Record(), bytes);
}

TEST_F(WallManagerTest, ADamagedRecordIsRefusedWhole)
{
    Wall(0, 0, 1000, 0);
    Wall(0, 1000, 1000, 1000);
    // A record whose line names a point the record does not register.
    VArchive orphan;
    orphan << WallManager::ARCHIVE_VERSION;
    // A current record holds six lists. The first, the lines, has one entry made of an id and the
    // object; the other five are empty, so the line's points are not registered anywhere.
    orphan.WriteCount(1);
    WallLineData* line = Walls().GetLines().begin()->second;
    orphan << line->GetID();
    orphan.WriteObject(line);
    for (int i = 0; i < 5; ++i)
        orphan.WriteCount(0);
    VArchive newer;
    // Nothing follows the version, so the refusal has to rest on the version alone.
    newer << static_cast<int32_t>(WallManager::ARCHIVE_VERSION + 1);
    VArchive oldest;
    oldest << static_cast<int32_t>(1);
    // Version 1 has five lists, one fewer than now, because it had no destruction queue.
    for (int i = 0; i < 5; ++i)
        oldest.WriteCount(0);

    // The graph had to stand until here, since the orphan record was written from one of its
    // lines.
    Walls().Clear();
    struct RecordCase
    {
        const char* m_szName;
        const std::vector<uint8_t>& m_Bytes;
        bool m_bAccepted;
    };
    const std::vector<RecordCase> cases = {
        {"a line naming an unregistered point", orphan.GetBuffer(), false},
        {"a newer version", newer.GetBuffer(), false},
        {"version 1 without the queue", oldest.GetBuffer(), true},
    };
    for (const RecordCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // One capture for each case, so a warning counts only for the record that caused it.
        VisLogCapture log;
        VArchive in(c.m_Bytes);
        Walls().Serialize(in);
        EXPECT_EQ(in.Close(), c.m_bAccepted);
        // This holds for refused records too: a load that fails part of the way must leave nothing
        // behind in the graph.
        EXPECT_TRUE(Walls().GetLines().empty());
        EXPECT_TRUE(Walls().GetPoints().empty());
        if (!c.m_bAccepted)
        {
            EXPECT_FALSE(log.GetTexts(VLogLevel_e::Warning).empty());
        }
    }
}

// Random walls: new runs, runs from existing free ends (often collinear, so they merge) and
// corners. The sequence depends only on the seed.
void RandomCommits(int iCommits, uint32_t iSeed, const WallDefinition* pDefinition)
{
    // The standard fixes the output of mt19937 for a given seed but not that of its distributions.
    // That is why pick takes a plain remainder.
    std::mt19937 random(iSeed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    for (int i = 0; i < iCommits; ++i)
    {
        WallChanges set;
        set.SetDefinition(pDefinition);
        // The names come from the builder's counters and are moved on by hand at the end of the
        // pass, as no builder is running here.
        const int64_t iPointName = WallChanges::sm_iBuilderPointCounter;
        const int64_t iLineName = WallChanges::sm_iBuilderLineCounter;
        // A free end to start from, when there is one and the dice say so.
        int64_t iStart = -1;
        // Drawn even when a free end replaces it below, so the number of draws here does not
        // depend on the graph. The positions lie on a grid of 100 units, from 0 to 3900.
        VisVector_cl start(static_cast<float>(pick(40) * 100), static_cast<float>(pick(40) * 100), 0.0f);
        // Two sets in three look for a free end, and each end met is taken with a chance of one in
        // four. The number of draws here depends on the graph, so two runs whose graphs differ
        // once soon drift apart.
        if (pick(3) != 0)
            for (const auto& [id, point] : WallManager::m_sInstance.GetPoints())
                if (point->GetNumLinesConnected() == 1 && pick(4) == 0)
                {
                    iStart = id;
                    start = point->GetPosition().XYZ();
                    break;
                }
        WallChanges::PointChange first;
        // An existing end is named by its id and gets the wall fastened to it, while a new start
        // gets the first fresh name.
        first.m_iID = iStart >= 0 ? iStart : iPointName;
        first.m_vPosition = WallVector_s(start);
        set.AddPointChange(first);
        const int iSegments = 1 + pick(3);
        int64_t iPrevious = first.m_iID;
        VisVector_cl at = start;
        for (int s = 0; s < iSegments; ++s)
        {
            // A step is 0 to 800 units in x and -200, 0 or 200 in y. Both can be 0, so segments
            // without length are among the input.
            at += VisVector_cl(static_cast<float>(pick(5) * 200), static_cast<float>((pick(3) - 1) * 200),
                               0.0f);
            WallChanges::PointChange next;
            // The first name is set aside for the start, so the points that follow begin at 1.
            // With a counter of 128000 the first segment ends at 128001.
            next.m_iID = iPointName + 1 + s;
            next.m_vPosition = WallVector_s(at);
            set.AddPointChange(next);
            WallChanges::LineChange line;
            line.m_iID = iLineName + s;
            line.m_iFirstPoint = iPrevious;
            line.m_iSecondPoint = next.m_iID;
            set.AddLineChange(line);
            iPrevious = next.m_iID;
        }
        // The start's name is counted even when an existing end was used, so no set repeats a name
        // of an earlier one.
        WallChanges::sm_iBuilderPointCounter += iSegments + 1;
        WallChanges::sm_iBuilderLineCounter += iSegments;
        // Every set goes over the wire first, as it does inside the wall command.
        PacketBuffer buffer;
        set.Write(buffer);
        // Reading starts at the current position, so the buffer is wound back after writing.
        buffer.SetPosition(0);
        WallChanges received;
        received.Read(buffer);
        // Declared in the loop body, so the tick lasts for the commit and ends with the pass.
        Nimbral::ScopedSimulationTick tick;
        WallManager::m_sInstance.CommitChanges(received, nullptr, true);
    }
}

TEST_F(WallManagerTest, TheSameCommitsGiveTheSameBytes)
{
    RandomCommits(500, 7, m_pDefinition);
    const std::vector<uint8_t> first = Record();
    // Makes sure that the comparison below is about a graph of some size and not about two nearly
    // empty ones.
    EXPECT_GT(Walls().GetLines().size(), 100u);

    Walls().Clear();
    {
        Nimbral::ScopedSimulationTick tick;
        // Whatever could carry over into the second run goes back to its start: entities, GUIDs,
        // the id counters and the builder names. One of them left out could change the bytes
        // without any fault in the commits.
        Nimbral::EntityManager::Instance().Reset();
    }
    Nimbral::GUIDManager::Instance().Reset();
    WallPointData::m_sIDCounter = 0;
    WallLineData::m_sIDCounter = 0;
    WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
    WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;
    RandomCommits(500, 7, m_pDefinition);
    EXPECT_EQ(Record(), first);
}

TEST_F(WallManagerTest, AReloadKeepsTheNextIds)
{
    auto pointIDs = []
    {
        std::vector<int64_t> ids;
        for (const auto& entry : Walls().GetPoints())
            ids.push_back(entry.first);
        return ids;
    };
    RandomCommits(200, 11, m_pDefinition);
    const std::vector<uint8_t> saved = Record();
    // The three commits that follow move the name counters on, so their values are kept here and
    // put back before the replay.
    const int64_t iPointNames = WallChanges::sm_iBuilderPointCounter;
    const int64_t iLineNames = WallChanges::sm_iBuilderLineCounter;
    // These commits set the expected result: what the game would build if it simply played on
    // without a reload.
    RandomCommits(3, 12, m_pDefinition);
    const std::vector<int64_t> continuedLines = LineIDs();
    const std::vector<int64_t> continuedPoints = pointIDs();

    Walls().Clear();
    {
        Nimbral::ScopedSimulationTick tick;
        Nimbral::EntityManager::Instance().FreeRemovedEntities();
    }
    // As in a fresh process: the counters start from nothing and the load raises them.
    WallPointData::m_sIDCounter = 0;
    WallLineData::m_sIDCounter = 0;
    VArchive in(saved);
    Walls().Serialize(in);
    ASSERT_TRUE(in.Close());
    WallChanges::sm_iBuilderPointCounter = iPointNames;
    WallChanges::sm_iBuilderLineCounter = iLineNames;
    // Replayed on the loaded graph with the same seed. The ids match only if the load has raised
    // the counters to where they stood and the free ends are met in the same order.
    RandomCommits(3, 12, m_pDefinition);
    EXPECT_EQ(LineIDs(), continuedLines);
    EXPECT_EQ(pointIDs(), continuedPoints);
}
} // namespace
} // namespace WallTest

namespace WallTest
{
namespace
{
TEST_F(WallManagerTest, ALongWallSurvivesTheRecord)
{
    WallChanges set = Set();
    // One unbroken chain. Writing a line also brings in its points and their lines, so this is
    // where a record that nested them would go deepest.
    const int kLines = 3000;
    // Runs up to and including kLines: 3001 points for 3000 lines. Line i joins points i - 1 and
    // i, and y switches between 0 and 300, so the neighbours meet at right angles.
    for (int i = 0; i <= kLines; ++i)
    {
        set.AddPointChange(
            PC(128000 + i, static_cast<float>(i) * 300.0f, static_cast<float>(i % 2) * 300.0f));
        if (i > 0)
            set.AddLineChange(LC(128000 + i, 128000 + i - 1, 128000 + i));
    }
    Walls().CommitChanges(set, nullptr, false);
    ASSERT_EQ(Walls().GetLines().size(), static_cast<size_t>(kLines));
    const std::vector<uint8_t> bytes = Record();
    Walls().Clear();
    VArchive in(bytes);
    Walls().Serialize(in);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(Walls().GetLines().size(), static_cast<size_t>(kLines));
}
} // namespace
} // namespace WallTest

namespace WallTest
{
namespace
{
TEST_F(WallManagerTest, ClearEmptiesEverything)
{
    FakeFactory factory;
    Walls().SetRenderableFactory(&factory);
    Wall(0, 0, 1000, 0);
    WallLineData* second = Wall(0, 1000, 0, 2000);
    Walls().DestroyLineOnFrame(second);
    // A weak pointer watches the line without keeping it alive. After Clear it shows whether the
    // queue was the last to hold it.
    const VWeakPtr<WallLineData> wpSecond(second);
    // These checks show that each list had something in it beforehand, since empty ones would
    // prove nothing below.
    ASSERT_FALSE(Walls().GetRenderableLines().empty());
    ASSERT_FALSE(Walls().GetRenderablePoints().empty());
    ASSERT_FALSE(Walls().GetConnectionPoints().empty());
    Walls().Clear();
    EXPECT_TRUE(Walls().GetLines().empty());
    EXPECT_TRUE(Walls().GetPoints().empty());
    EXPECT_TRUE(Walls().GetRenderableLines().empty());
    EXPECT_TRUE(Walls().GetRenderablePoints().empty());
    EXPECT_TRUE(Walls().GetConnectionPoints().empty());
    // No tick of the cleared game comes: its queue goes too, and with it the line it held.
    EXPECT_TRUE(Walls().GetLinesToDestroy().empty());
    EXPECT_FALSE(wpSecond.IsValid());
}
} // namespace
} // namespace WallTest

namespace WallTest
{
namespace
{
TEST_F(WallManagerTest, BreakingALinesOnlyPieceReleasesItsJoints)
{
    FakeFactory factory;
    Walls().SetRenderableFactory(&factory);
    WallLineData* wall = Wall(0, 0, 1000, 0);
    VSmartPtr<WallLineData> keepWall = wall;
    WallPointData* pJoint = wall->GetPoint(1);
    WallChanges corner = Set();
    corner.AddPointChange(PC(128000, 1000, 1000));
    // The second wall leaves at 90 degrees, so it does not merge and pJoint becomes a real joint
    // of two lines.
    corner.AddLineChange(LC(128000, pJoint->GetID(), 128000));
    Walls().CommitChanges(corner, nullptr, true);
    ASSERT_EQ(pJoint->GetNumLinesConnected(), 2);
    auto* pRenderable = static_cast<FakeLine*>(Walls().GetRenderableLineForID(wall->GetID()));
    auto* pPiece = static_cast<GameEntity*>(
        Nimbral::EntityManager::Instance().CreateEntity("GameEntity", VisVector_cl(500, 0, 0)));
    // With a single piece, nothing remains on either side of the break, so the split has no new
    // line to build.
    pRenderable->SetPieces({pPiece});
    const size_t iLines = Walls().GetLines().size();

    Walls().SplitRenderableLineAtWall(pRenderable, pPiece);
    EXPECT_EQ(Walls().GetLines().size(), iLines); // no new lines on either side
    // The old line has not been destroyed yet, so it is the split itself that loosens the joint.
    // From here on the neighbouring wall has an end with one line that can be built on.
    EXPECT_EQ(pJoint->GetSlotOf(wall), -1);       // the joint let go of the broken line
    EXPECT_EQ(pJoint->GetNumLinesConnected(), 1);
    EXPECT_EQ(wall->GetPoint(0)->GetSlotOf(wall), 0); // a plain end keeps it until it goes
    pRenderable->SetPieces({});
}

// The scan the manager's look-up by id must agree with: the first renderable in list order
// whose data has the id.
template <typename T> T* ScanFor(const std::vector<VSmartPtr<T>>& list, int64_t iID)
{
    for (const VSmartPtr<T>& spRenderable : list)
        if (spRenderable->GetData() && spRenderable->GetData()->GetID() == iID)
            return spRenderable;
    return nullptr;
}

// Renderables are found by their data's id from a kept index: after each change of what the
// answer depends on (a renderable listed or unlisted, a second one for the same data, one that
// takes other data, one that drops its data unannounced, the lists emptied) every id of the
// graph, and one of none, is answered as a fresh scan answers it.
TEST_F(WallManagerTest, RenderablesAreFoundByIdAsAScanFindsThem)
{
    FakeFactory factory;
    Walls().SetRenderableFactory(&factory);
    // Enough walls that the lists are long: short ones are scanned, long ones indexed.
    std::vector<VSmartPtr<WallLineData>> keep;
    // The walls are parallel and 2000 units apart, so they share no points and do not merge: 12
    // line and 24 point renderables.
    for (int i = 0; i < 12; ++i)
        keep.emplace_back(Wall(0, 2000.0f * static_cast<float>(i), 1000, 2000.0f * static_cast<float>(i)));
    WallLineData* first = keep[0];
    WallLineData* second = keep[1];
    const auto expectAsScan = [&](const char* szAfter)
    {
        // -1 and 1 << 30 belong to nothing in the graph, and the answer for them has to be null.
        std::vector<int64_t> ids = {-1, 0, 1 << 30};
        for (const VSmartPtr<WallLineData>& spLine : keep)
            for (int i = 0; i < 2; ++i)
            {
                ids.push_back(spLine->GetID());
                ids.push_back(spLine->GetPoint(i)->GetID());
            }
        for (int64_t iID : ids)
        {
            EXPECT_EQ(Walls().GetRenderableLineForID(iID), ScanFor(Walls().GetRenderableLines(), iID))
                << szAfter << ", line " << iID;
            EXPECT_EQ(Walls().GetRenderablePointForID(iID), ScanFor(Walls().GetRenderablePoints(), iID))
                << szAfter << ", point " << iID;
        }
    };
    expectAsScan("built");
    RenderableWallLine* pOriginal = Walls().GetRenderableLineForID(first->GetID());
    ASSERT_NE(pOriginal, nullptr);

    // A second renderable of the same line: the first listed still answers.
    VSmartPtr<FakeLine> spTwin = new FakeLine(first);
    // Listed after the original, so by list order the original keeps answering.
    Walls().AddRenderableWallLine(spTwin);
    expectAsScan("a twin listed");
    EXPECT_EQ(Walls().GetRenderableLineForID(first->GetID()), pOriginal);
    // The first one unlisted: its twin answers.
    Walls().RemoveRenderableWallLine(pOriginal);
    expectAsScan("the first unlisted");
    EXPECT_EQ(Walls().GetRenderableLineForID(first->GetID()), spTwin.GetPtr());
    // The twin drops its line without telling: it no longer answers for it.
    spTwin->m_spLine = nullptr;
    expectAsScan("the twin dropped its line");
    EXPECT_EQ(Walls().GetRenderableLineForID(first->GetID()), nullptr);

    // A point renderable taking another point (and telling) answers for that one.
    WallPointData* pFrom = second->GetPoint(0);
    WallPointData* pTo = second->GetPoint(1);
    RenderableWallPoint* pMoved = Walls().GetRenderablePointForID(pFrom->GetID());
    ASSERT_NE(pMoved, nullptr);
    VSmartPtr<WallPointData> keepFrom = pFrom;
    pMoved->SetData(pTo);
    // FakePoint::SetData tells no one, and the index cannot notice new data by itself. Without
    // this call the renderable could not be relied on to be found under pTo's id.
    Walls().NoteRenderablesChanged();
    // Two renderables now show pTo, and as with the twin, the first in the list has to answer.
    expectAsScan("a point renderable rebound");
    EXPECT_EQ(Walls().GetRenderablePointForID(pFrom->GetID()), nullptr);

    // Taken before Clear, which may leave pTo pointing at nothing.
    const int64_t iTo = pTo->GetID();
    Walls().Clear();
    for (int64_t iID : {first->GetID(), second->GetID(), iTo})
    {
        EXPECT_EQ(Walls().GetRenderableLineForID(iID), nullptr) << "cleared, " << iID;
        EXPECT_EQ(Walls().GetRenderablePointForID(iID), nullptr) << "cleared, " << iID;
    }
}

// A line that does not say it reports its changes (ReportsLayoutChanges) is walked on every
// poll, on a frame or a tick, changed or not: the manager cannot tell what it would do.
TEST_F(WallManagerTest, ALineThatDoesNotReportItsChangesIsUpdatedOnEveryPoll)
{
    FakeFactory factory;
    Walls().SetRenderableFactory(&factory);
    WallLineData* wall = Wall(0, 0, 1000, 0);
    auto* pLine = static_cast<FakeLine*>(Walls().GetRenderableLineForID(wall->GetID()));
    ASSERT_NE(pLine, nullptr);
    // Covers a frame and a tick, each change between them and two ticks in a row, so a poll
    // skipped because nothing changed since the last would be noticed.
    for (const bool bTick : {false, true, true, false})
    {
        Nimbral::SimulationManager::Instance().SetInSimulationTick(bTick);
        // Building the wall may already have updated the mesh, so the test counts the difference:
        // exactly one update for each poll.
        const int iBefore = pLine->m_iMeshUpdates;
        Walls().UpdateDirtyRenderables();
        EXPECT_EQ(pLine->m_iMeshUpdates, iBefore + 1) << (bTick ? "on a tick" : "on a frame");
    }
    // The flag belongs to the shared simulation manager, so it is put back for the tests that
    // follow.
    Nimbral::SimulationManager::Instance().SetInSimulationTick(false);
}
} // namespace
} // namespace WallTest
