// The wall build preview and the wall builder on the fixture map: ghost pieces and their cuts,
// the preview's height steps, the builder's checks on both sides of each limit, snapping to
// free wall ends and to the playing area's edge, the command a second click sends with the
// input lock, the mouse tip, and the refusals of a builder whose start failed.

#include "PlacementTestSupport.h"

#include "assets/ModelManager.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "commands/WallAction.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityProxy.h"
#include "entities/WallDefinition.h"
#include "nimbral/EntityManager.h"
#include "nimbral/ScriptTools.h"
#include "placement/WallBuilder.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"
#include "walls/WallConnection.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallConnectionRail.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallPreview.h"
#include "walls/WallRenderables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace PlacementTest;

namespace
{
using EntityTest::Recorded;

const char* const MODELS = R"(<models>
  <model name="ghost"><lod path="models/ghost.tmesh"/></model>
  <model name="ghost256"><lod path="models/ghost256.tmesh"/></model>
</models>)";

const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <straight name="Stone" wall_height="660" wall_width="150">
    <construction_model name="ghost"/><proxy_entity name="StoneProxy"/>
  </straight>
  <straight name="Timber" wall_height="660" wall_width="150">
    <construction_model name="ghost256"/><proxy_entity name="StoneProxy"/>
  </straight>
  <straight name="Laid" wall_height="660" wall_width="150"><model name="ghost"/></straight>
</definitions>)";

const char* const PROXIES = R"(<definitions type="GenericEntityDefinition">
  <proxy name="StoneProxy">
    <footprint><min x="-50" y="-50" z="0"/><max x="50" y="50" z="50"/></footprint>
  </proxy>
  <gate name="Gate"><model name="ghost"/>
    <footprint><min x="-300" y="-100" z="0"/><max x="300" y="100" z="50"/></footprint>
  </gate>
  <gate name="SocketGate"><model name="ghost"/>
    <footprint><min x="-300" y="-100" z="0"/><max x="300" y="100" z="50"/></footprint>
    <wallconnectionpoint><position x="-300" y="0" z="0"/><embedded_position x="75" y="0" z="0"/>
      <script_userdata value="west"/></wallconnectionpoint>
    <wallconnectionpoint><position x="300" y="0" z="0"/><embedded_position x="-75" y="0" z="0"/>
      <script_userdata value="east"/></wallconnectionpoint>
  </gate>
</definitions>)";

const char* const SCRIPT = R"(
function CheckSufficientResources(player, name, factor) if factor > 100 then return 0 end return 1 end
function OnEntityPlaceFailed() Record("OnEntityPlaceFailed") end
function OnEntityPlacedLocal(name) Record("OnEntityPlacedLocal " .. name) end
)";

const char* const HUD = R"(
HUD = {}
function HUD.UpdateMouseTipForWallBuilder(drawing, length, name)
  Record("tip " .. tostring(drawing) .. " " .. string.format("%.1f", length) .. " " .. name)
end
function HUD.SetMouseTipVisible(on) Record("tip visible " .. tostring(on)) end
)";

class WallToolFixture : public MapFixture
{
protected:
    void SetUp() override
    {
        MapFixture::SetUp();
        Write("models/ghost.tmesh", "tmesh 1\nbbox -150 -75 0 150 75 660\nsurface s\n");
        Write("models/ghost256.tmesh", "tmesh 1\nbbox -128 -75 0 128 75 660\nsurface s\n");
        Write("definitions/models.xml", MODELS);
        Write("definitions/walls.xml", WALLS);
        Write("definitions/proxies.xml", PROXIES);
        Write("scripts/interface/cb_builder_manager.lua", SCRIPT);
        ModelManager::Instance().JoinCallbacks();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/proxies.xml");
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        ASSERT_TRUE(Nimbral::ScriptTools::DoGlobalLuaString(HUD));
        m_pStone = static_cast<WallDefinition*>(GameEntityManager::sm_singleton.GetDefinition("Stone"));
        ASSERT_NE(m_pStone, nullptr);
        m_iPointCounter = WallChanges::sm_iBuilderPointCounter;
        m_iLineCounter = WallChanges::sm_iBuilderLineCounter;
        Vision::Message.ClearPrinted();
        Recorded().clear();
    }
    void TearDown() override
    {
        BuilderManager::sm_singleton.SetCurrentBuilder(nullptr);
        ActionManager::Instance().ClearLists();
        WallManager::m_sInstance.Clear();
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        ModelManager::Instance().DeInit();
        WallChanges::sm_iBuilderPointCounter = m_iPointCounter;
        WallChanges::sm_iBuilderLineCounter = m_iLineCounter;
        MapFixture::TearDown();
    }

    // A one-line plan from a to b, as the builder holds it.
    static WallChanges Plan(const VisVector_cl& a, const VisVector_cl& b, bool bClamped = false)
    {
        WallChanges changes;
        WallChanges::PointChange pa, pb;
        pa.m_iID = 500001;
        pa.m_vPosition = WallVector_s(a);
        pb.m_iID = 500002;
        pb.m_vPosition = WallVector_s(b);
        changes.AddPointChange(pa);
        changes.AddPointChange(pb);
        WallChanges::LineChange line;
        line.m_iID = 600001;
        line.m_iFirstPoint = pa.m_iID;
        line.m_iSecondPoint = pb.m_iID;
        line.m_bClampedToHeight = bClamped;
        changes.AddLineChange(line);
        return changes;
    }

    // A committed wall from a to b (its ends carry free-end markers).
    static void BuildWall(const VisVector_cl& a, const VisVector_cl& b)
    {
        WallChanges changes = Plan(a, b);
        changes.SetDefinition(
            GameEntityManager::sm_singleton.GetDefinition("Stone")
                ? static_cast<WallDefinition*>(GameEntityManager::sm_singleton.GetDefinition("Stone"))
                : nullptr);
        WallManager::m_sInstance.CommitChanges(changes, nullptr, false);
    }

    static std::vector<WallAction*> SentWalls()
    {
        std::vector<WallAction*> sent;
        const ActionList& list = ActionManager::Instance().GetHistoryList();
        for (size_t i = 0; i < list.GetCount(); ++i)
            if (auto* pWall = dynamic_cast<WallAction*>(list.GetAt(i)))
                sent.push_back(pWall);
        return sent;
    }

    WallDefinition* m_pStone = nullptr;
    int64_t m_iPointCounter = 0;
    int64_t m_iLineCounter = 0;
};

TEST_F(WallToolFixture, PreviewLaysGhostPiecesWithTheirCuts)
{
    struct Case
    {
        const char* m_szDefinition;
        float m_fLength;
        size_t m_iCount;
        float m_fFirstStart, m_fLastEnd;
        bool m_bLastCut;
    };
    const Case cases[] = {
        {"Stone", 1000.0f, 4, 10.0f / 300.0f, 1000.0f / 300.0f - 3.0f - 10.0f / 300.0f, true},
        {"Stone", 250.0f, 1, 10.0f / 300.0f, 250.0f / 300.0f - 10.0f / 300.0f, true},
        // 10 + 2 x 256: the last piece ends exactly 10 before B, whole, and is not dropped.
        {"Timber", 522.0f, 3, 10.0f / 256.0f, 1.0f, false},
        {"Stone", 0.0f, 0, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        WallPreview preview;
        preview.Start(
            static_cast<WallDefinition*>(GameEntityManager::sm_singleton.GetDefinition(c.m_szDefinition)));
        const VisVector_cl a(3000, 3000, 0);
        preview.Update(Plan(a, a + VisVector_cl(c.m_fLength, 0, 0)), true);
        if (c.m_iCount == 0)
        {
            EXPECT_TRUE(preview.GetRows().empty() || preview.GetRows().begin()->second.m_Ghosts.empty());
            continue;
        }
        ASSERT_EQ(1u, preview.GetRows().size());
        const std::vector<WallPreview::Ghost_s>& ghosts = preview.GetRows().begin()->second.m_Ghosts;
        ASSERT_EQ(c.m_iCount, ghosts.size()) << c.m_fLength;
        EXPECT_TRUE(ghosts.front().m_bCut);
        EXPECT_NEAR(c.m_fFirstStart, ghosts.front().m_fCutStart, 1e-5f);
        EXPECT_EQ(c.m_bLastCut, ghosts.back().m_bCut || c.m_iCount == 1);
        EXPECT_NEAR(c.m_fLastEnd, ghosts.back().m_fCutEnd, 1e-5f) << c.m_fLength;
        // Pieces follow the line from A, a piece length apart, the first centred half a piece in.
        const float P = std::string(c.m_szDefinition) == "Timber" ? 256.0f : 300.0f;
        for (size_t i = 0; i < ghosts.size(); ++i)
            EXPECT_FLOAT_EQ(3000.0f + P * (0.5f + static_cast<float>(i)),
                            ghosts[i].m_spEntity->GetPosition().x);
        if (ghosts.front().m_bCut)
        {
            EXPECT_NE(std::string::npos, ghosts.front().m_sTechnique.find("vMinMaxCutoff="));
        }
    }
}

TEST_F(WallToolFixture, PreviewReusesShrinksAndDropsPiecesAndTintsWhenRefused)
{
    WallPreview preview;
    preview.Start(m_pStone);
    ASSERT_NE(preview.GetCursor(), nullptr);
    EXPECT_EQ("StoneProxy", preview.GetCursor()->GetDefinition()->GetName());
    const VisVector_cl a(3000, 3000, 0);
    preview.Update(Plan(a, a + VisVector_cl(1000, 0, 0)), true);
    GameEntityProxy* pFirst = preview.GetRows().begin()->second.m_Ghosts[0].m_spEntity;
    GameEntityProxy* pLast = preview.GetRows().begin()->second.m_Ghosts[3].m_spEntity;
    preview.Update(Plan(a, a + VisVector_cl(400, 0, 0)), false);
    ASSERT_EQ(2u, preview.GetRows().begin()->second.m_Ghosts.size());
    EXPECT_EQ(pFirst, preview.GetRows().begin()->second.m_Ghosts[0].m_spEntity.GetPtr());
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pLast));
    WallChanges none;
    preview.Update(none, true);
    EXPECT_TRUE(preview.GetRows().empty());
    EXPECT_TRUE(Nimbral::EntityManager::Instance().IsPendingRemoval(pFirst));
    EXPECT_NE(preview.GetCursor(), nullptr);
    preview.Reset();
    EXPECT_EQ(preview.GetCursor(), nullptr);
}

TEST_F(WallToolFixture, PreviewHeightSteps)
{
    struct Case
    {
        const char* m_szWhat;
        size_t m_iPiece; // raised with every piece after it
        float m_fStep;
        bool m_bPasses;
    };
    const Case cases[] = {
        {"a cliff inside the line", 1, 650.0f, false},
        {"just below a cliff inside the line", 1, 599.0f, true},
        {"a cliff's height exactly", 1, 600.0f, false},
        {"a step of 250 before the last piece", 3, 250.0f, false},
        {"a step of 250 inside the line", 2, 250.0f, true},
        {"a step of 200 before the last piece", 3, 200.0f, true},
    };
    for (const Case& c : cases)
    {
        WallPreview preview;
        preview.Start(m_pStone);
        preview.GetCursor()->SetPosition(VisVector_cl(3000, 3000, 0));
        const VisVector_cl a(3000, 3000, 0);
        preview.Update(Plan(a, a + VisVector_cl(1000, 0, 0)), true);
        const std::vector<WallPreview::Ghost_s>& ghosts = preview.GetRows().begin()->second.m_Ghosts;
        ASSERT_EQ(4u, ghosts.size());
        for (size_t i = c.m_iPiece; i < ghosts.size(); ++i)
        {
            VisVector_cl v = ghosts[i].m_spEntity->GetPosition();
            v.z = c.m_fStep;
            ghosts[i].m_spEntity->SetPosition(v);
        }
        EXPECT_EQ(c.m_bPasses, preview.TestPlacement(nullptr)) << c.m_szWhat;
    }
}

class WallBuilderTest : public WallToolFixture
{
protected:
    void SetUp() override
    {
        WallToolFixture::SetUp();
        m_Builder.Init();
        BuilderManager::sm_singleton.SetCurrentBuilder(&m_Builder);
        m_Builder.Start("Stone", 1, nullptr);
    }
    void TearDown() override
    {
        m_Builder.DeInit();
        WallToolFixture::TearDown();
    }
    // The mouse at a point, then a click there.
    void ClickAt(const VisVector_cl& v)
    {
        m_Builder.Update(v);
        m_Builder.Place(true);
    }
    WallBuilder m_Builder;
};

TEST_F(WallBuilderTest, LengthOnBothSidesOfTheMinimum)
{
    const VisVector_cl a(3000, 3000, 0);
    ClickAt(a);
    ASSERT_TRUE(m_Builder.IsLineInProgress());
    m_Builder.Update(a + VisVector_cl(199, 0, 0));
    EXPECT_FALSE(m_Builder.GetCanPlace());
    m_Builder.Place(true);
    EXPECT_EQ(std::vector<std::string>({"OnEntityPlaceFailed"}),
              std::vector<std::string>(Recorded().end() - 1, Recorded().end()));
    EXPECT_TRUE(SentWalls().empty());
    m_Builder.Update(a + VisVector_cl(200, 0, 0));
    EXPECT_TRUE(m_Builder.GetCanPlace());
}

TEST_F(WallBuilderTest, JointAngleOnBothSidesOfTheLimit)
{
    // A wall running south ends at (3000, 5000); the new line turns there.
    struct Case
    {
        float m_fTurn;
        bool m_bPasses;
    };
    for (const Case& c : {Case{99.9f, true}, Case{100.1f, false}, Case{0.0f, true}})
    {
        WallManager::m_sInstance.Clear();
        BuildWall(VisVector_cl(3000, 7000, 0), VisVector_cl(3000, 5000, 0));
        m_Builder.Reset();
        m_Builder.Start("Stone", 1, nullptr);
        ClickAt(VisVector_cl(3010, 5010, 0)); // snaps to the wall's end
        ASSERT_TRUE(m_Builder.IsLineInProgress());
        const float r = (270.0f + c.m_fTurn) * 3.14159265f / 180.0f;
        m_Builder.Update(VisVector_cl(3000 + 1500 * std::cos(r), 5000 + 1500 * std::sin(r), 0));
        EXPECT_EQ(c.m_bPasses, m_Builder.GetCanPlace()) << c.m_fTurn;
        if (!c.m_bPasses)
        {
            EXPECT_EQ(BaseBuilder::WALL_ANGLE, BaseBuilder::GetLastBuildTestFailureCause());
        }
    }
}

TEST_F(WallBuilderTest, SnapsToFreeEndsWithinReachAndNeverToLockedOnes)
{
    BuildWall(VisVector_cl(3000, 5000, 0), VisVector_cl(3000, 3000, 0));
    struct Case
    {
        VisVector_cl m_vMouse;
        bool m_bLock;
        bool m_bSnaps;
    };
    const Case cases[] = {
        {VisVector_cl(3499, 3000, 0), false, true},   {VisVector_cl(3500, 3000, 0), false, false},
        {VisVector_cl(3100, 3000, 100), false, true}, {VisVector_cl(3100, 3000, 101), false, false},
        {VisVector_cl(3100, 3000, 0), true, false},
    };
    const WallPointData* pEnd = nullptr;
    for (const auto& [id, spPoint] : WallManager::m_sInstance.GetPoints())
        if (spPoint->GetPosition().y == 3000.0f)
            pEnd = spPoint;
    ASSERT_NE(pEnd, nullptr);
    ASSERT_NE(pEnd->GetConnectionPoint(), nullptr);
    for (const Case& c : cases)
    {
        pEnd->GetConnectionPoint()->LockConnection(c.m_bLock);
        m_Builder.Update(VisVector_cl(3800, 3800, 0)); // away: unsnapped
        m_Builder.Update(c.m_vMouse);
        EXPECT_EQ(c.m_bSnaps, m_Builder.GetSnappedPoint() != nullptr) << c.m_vMouse.x << " " << c.m_vMouse.z;
        if (c.m_bSnaps)
        {
            EXPECT_EQ(VisVector_cl(3000, 3000, 0), m_Builder.GetPosition());
        }
    }
}

// The ends a line is drawn from are the tool's to hold: the markers' own lock is state every
// peer saves and compares, and only the drawing machine has the line.
TEST_F(WallBuilderTest, TheToolHoldsItsLinesEndsItselfAndLetsGoWithTheLine)
{
    BuildWall(VisVector_cl(3000, 5000, 0), VisVector_cl(3000, 3000, 0));
    const WallPointData* pNear = nullptr;
    for (const auto& [id, spPoint] : WallManager::m_sInstance.GetPoints())
        if (spPoint->GetPosition().y == 3000.0f)
            pNear = spPoint;
    ASSERT_NE(pNear, nullptr);
    WallConnectionPoint* pMarker = pNear->GetConnectionPoint();
    ASSERT_NE(pMarker, nullptr);
    ClickAt(VisVector_cl(3010, 3010, 0));
    ASSERT_TRUE(m_Builder.IsLineInProgress());
    EXPECT_FALSE(pMarker->IsLocked());
    // The moving end leaves the start at once and is never caught by it again...
    m_Builder.Update(VisVector_cl(3100, 3000, 0));
    EXPECT_EQ(nullptr, m_Builder.GetSnappedPoint());
    EXPECT_EQ(VisVector_cl(3100, 3000, 0), m_Builder.GetPosition());
    // ...while the wall's other free end still is.
    m_Builder.Update(VisVector_cl(3050, 4950, 0));
    ASSERT_NE(nullptr, m_Builder.GetSnappedPoint());
    EXPECT_NE(pMarker, m_Builder.GetSnappedPoint());
    // A dropped line lets its start go.
    m_Builder.ClearChanges();
    m_Builder.Update(VisVector_cl(3800, 3800, 0));
    m_Builder.Update(VisVector_cl(3010, 3010, 0));
    EXPECT_EQ(pMarker, m_Builder.GetSnappedPoint());
    EXPECT_FALSE(pMarker->IsLocked());
}

TEST_F(WallBuilderTest, ClicksInTheEdgeBandAddAClampedSegmentOutToTheEdge)
{
    // The playing area ends at x = 20000 here; the lord owns the land up to it.
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0, 0), VVertex2f(20000, 20000));
    Paint(60, 10, 100, 30, m_pPrimary);
    ClickAt(VisVector_cl(19700, 3000, 0));
    EXPECT_EQ(WallBuilder::SNAP_EDGE, m_Builder.GetSnapMode());
    ASSERT_TRUE(m_Builder.IsLineInProgress()) << "can place " << m_Builder.GetCanPlace();
    const WallChanges& changes = m_Builder.GetChanges();
    ASSERT_EQ(2u, changes.GetLineChanges().size());
    const WallChanges::LineChange& extra = changes.GetLineChanges()[0];
    EXPECT_TRUE(extra.m_bClampedToHeight);
    EXPECT_EQ(20000.0f, changes.GetPointPosition(extra.m_iFirstPoint).x);
    EXPECT_EQ(19500.0f, changes.GetPointPosition(extra.m_iSecondPoint).x);
    EXPECT_FALSE(changes.FindPointChange(extra.m_iFirstPoint)->m_bAllowConnectionPoint);
    const WallChanges::LineChange& line = changes.GetLineChanges()[1];
    EXPECT_EQ(extra.m_iSecondPoint, line.m_iFirstPoint);
    EXPECT_FALSE(line.m_bClampedToHeight);
}

// A rail pulls the mouse onto it from within the snap reach (its distance included), and the
// line then runs its embed distance beside it, on the right of the rail's direction; a line
// being drawn across a rail ends on it from any distance.
TEST_F(WallBuilderTest, SnapsOntoARailWithinReachOrWhenTheLineCrossesIt)
{
    VSmartPtr<WallConnectionRail> spRail = new WallConnectionRail();
    spRail->SetEmbedDistance(150.0f);
    spRail->AddPoint(new WallConnectionRailPoint{WallVector_s(2000, 4000, 0)});
    spRail->AddPoint(new WallConnectionRailPoint{WallVector_s(4000, 4000, 0)});
    struct Case
    {
        VisVector_cl m_vMouse;
        bool m_bSnaps;
    };
    for (const Case& c : {Case{VisVector_cl(3000, 4500, 0), true}, Case{VisVector_cl(3000, 4501, 0), false},
                          Case{VisVector_cl(3000, 3500, 0), true}, Case{VisVector_cl(3000, 3499, 0), false}})
    {
        m_Builder.Update(c.m_vMouse);
        EXPECT_EQ(c.m_bSnaps ? WallBuilder::SNAP_RAIL : WallBuilder::SNAP_FREE, m_Builder.GetSnapMode())
            << c.m_vMouse.y;
        EXPECT_EQ(c.m_bSnaps ? VisVector_cl(3000, 4000, 0) : c.m_vMouse, m_Builder.GetPosition()) << c.m_vMouse.y;
        EXPECT_EQ(c.m_bSnaps ? VisVector_cl(0, -150, 0) : VisVector_cl(), m_Builder.GetSnapOffset()) << c.m_vMouse.y;
    }
    // From a start well south of the rail to a mouse well north of it.
    ClickAt(VisVector_cl(3000, 2000, 0));
    ASSERT_TRUE(m_Builder.IsLineInProgress());
    EXPECT_EQ(WallBuilder::SNAP_FREE, m_Builder.GetSnapMode());
    m_Builder.Update(VisVector_cl(3000, 6000, 0));
    EXPECT_EQ(WallBuilder::SNAP_RAIL, m_Builder.GetSnapMode());
    EXPECT_EQ(VisVector_cl(3000, 4000, 0), m_Builder.GetPosition());
    m_Builder.Update(VisVector_cl(7000, 6000, 0)); // passing east of the rail
    EXPECT_EQ(WallBuilder::SNAP_FREE, m_Builder.GetSnapMode());
}

// The band along the playing area's edge starts EDGE_BAND inside it: a mouse on the band's inner
// line stays where it is, one a little further out is moved onto the edge.
TEST_F(WallBuilderTest, TheEdgeBandStartsItsWidthInsideTheEdge)
{
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0, 0), VVertex2f(20000, 20000));
    struct Case
    {
        VisVector_cl m_vMouse, m_vSnapped;
    };
    for (const Case& c : {Case{{19500, 3000, 0}, {19500, 3000, 0}}, Case{{19500.5f, 3000, 0}, {20000, 3000, 0}},
                          Case{{500, 3000, 0}, {500, 3000, 0}}, Case{{499.5f, 3000, 0}, {0, 3000, 0}},
                          Case{{3000, 19500, 0}, {3000, 19500, 0}}, Case{{3000, 19500.5f, 0}, {3000, 20000, 0}},
                          Case{{3000, 500, 0}, {3000, 500, 0}}, Case{{3000, 499.5f, 0}, {3000, 0, 0}}})
    {
        m_Builder.Update(c.m_vMouse);
        EXPECT_EQ(c.m_vSnapped, m_Builder.GetPosition()) << c.m_vMouse.x << " " << c.m_vMouse.y;
        EXPECT_EQ(c.m_vSnapped == c.m_vMouse ? WallBuilder::SNAP_FREE : WallBuilder::SNAP_EDGE,
                  m_Builder.GetSnapMode());
    }
}

TEST_F(WallBuilderTest, SecondClickSendsOneCommandUnderTheInputLock)
{
    const VisVector_cl a(3000, 3000, 0);
    ClickAt(a);
    EXPECT_EQ("No current point, starting a new line!", Vision::Message.GetPrinted().back().m_sText);
    ClickAt(a + VisVector_cl(1000, 0, 0));
    EXPECT_EQ("Have a current point, finishing the line!", Vision::Message.GetPrinted().back().m_sText);
    EXPECT_EQ("OnEntityPlacedLocal Stone", Recorded().back());
    ASSERT_EQ(1u, SentWalls().size());
    EXPECT_TRUE(BuilderManager::IsBuilderLocked());
    EXPECT_FALSE(m_Builder.IsLineInProgress());
    EXPECT_TRUE(m_Builder.GetPreview()->GetRows().empty());
    const WallChanges& sent = SentWalls()[0]->GetChanges();
    ASSERT_EQ(1u, sent.GetLineChanges().size());
    EXPECT_FLOAT_EQ(1000.0f, sent.GetTotalLength());
    EXPECT_EQ("Stone", SentWalls()[0]->GetWallDefinitionName());
    EXPECT_EQ(m_pPrimary, SentWalls()[0]->GetEstate());

    // Locked: the mouse reaches nothing, a click starts nothing.
    m_Builder.Update(a + VisVector_cl(0, 500, 0));
    EXPECT_EQ(VisVector_cl(4000, 3000, 0), m_Builder.GetPosition());
    // The command's execution releases the lock.
    SentWalls()[0]->Execute();
    EXPECT_FALSE(BuilderManager::IsBuilderLocked());
}

TEST_F(WallBuilderTest, TheSameMouseStepsSendTheSameBytes)
{
    // A line from a free wall end, turned at a corner and ended in the edge band: every kind of
    // point the tool makes, packed as the command goes to the peers.
    TerrainManager::sm_singleton.SetBounds(VVertex2f(0, 0), VVertex2f(20000, 20000));
    Paint(60, 10, 100, 30, m_pPrimary);
    std::vector<uint8_t> runs[2];
    const int64_t iPointIDs = WallPointData::m_sIDCounter;
    const int64_t iLineIDs = WallLineData::m_sIDCounter;
    for (std::vector<uint8_t>& bytes : runs)
    {
        // Both runs start from the same graph ids and builder names, as two peers do.
        WallManager::m_sInstance.Clear();
        WallPointData::m_sIDCounter = iPointIDs;
        WallLineData::m_sIDCounter = iLineIDs;
        ActionManager::Instance().ClearLists();
        BuilderManager::SetBuilderLocked(false);
        WallChanges::sm_iBuilderPointCounter = m_iPointCounter;
        WallChanges::sm_iBuilderLineCounter = m_iLineCounter;
        BuildWall(VisVector_cl(16000, 3000, 0), VisVector_cl(18000, 3000, 0));
        m_Builder.Reset();
        m_Builder.Start("Stone", 1, nullptr);
        ClickAt(VisVector_cl(18050, 3020, 0));
        ClickAt(VisVector_cl(19800, 3000, 0));
        ASSERT_EQ(1u, SentWalls().size());
        PacketBuffer buffer;
        ASSERT_TRUE(SentWalls()[0]->Pack(buffer));
        bytes.assign(buffer.GetData(), buffer.GetData() + buffer.GetSize());
        EXPECT_EQ(2u, SentWalls()[0]->GetChanges().GetLineChanges().size());
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(WallBuilderTest, MouseTipCarriesTheNameAsAString)
{
    auto* pOdd = new WallDefinition();
    const std::string sName = "Odd\"wall\\\n]] end";
    pOdd->SetName(sName.c_str());
    GameEntityManager::sm_singleton.AddDefinition(pOdd);
    m_Builder.Start(sName.c_str(), 1, nullptr);
    ASSERT_EQ(pOdd, m_Builder.GetDefinition());
    Recorded().clear();
    m_Builder.Update(VisVector_cl(3000, 3000, 0));
    ASSERT_FALSE(Recorded().empty());
    EXPECT_EQ("tip false 0.0 " + sName, Recorded().front());
    m_Builder.Stop();
    EXPECT_EQ("tip visible false", Recorded().back());
}

TEST_F(WallBuilderTest, FailedStartRefusesClicksAndIgnoresTheMouse)
{
    VisLogCapture log;
    m_Builder.Start("Hut", 1, nullptr);
    EXPECT_TRUE(log.Contains("WallBuilder::Start : Failed to load a definition for wall 'Hut'"));
    m_Builder.Reset();
    m_Builder.Start("Nothing", 1, nullptr);
    Recorded().clear();
    m_Builder.Update(VisVector_cl(3000, 3000, 0));
    EXPECT_TRUE(Recorded().empty());
    m_Builder.Place(true);
    EXPECT_EQ(std::vector<std::string>{"OnEntityPlaceFailed"}, Recorded());
    EXPECT_TRUE(SentWalls().empty());
}

TEST_F(WallBuilderTest, ClearingTheChangesEndsTheLine)
{
    ClickAt(VisVector_cl(3000, 3000, 0));
    ASSERT_TRUE(m_Builder.IsLineInProgress());
    m_Builder.ClearChanges();
    EXPECT_FALSE(m_Builder.IsLineInProgress());
    EXPECT_TRUE(m_Builder.GetChanges().IsEmpty());
    // The next click starts a new line rather than finishing a dropped one.
    ClickAt(VisVector_cl(3000, 3500, 0));
    EXPECT_TRUE(m_Builder.IsLineInProgress());
    EXPECT_TRUE(SentWalls().empty());
}

// The gate (600 wide: a circle of 300) at (5000, 5000), among free wall lines.
// A wall standing in the world: its pieces (the "Laid" model, 300 long and 150 wide) stand in
// the lord's primary estate with their footprint boxes, the model's box grown by 80 on every
// side (310 wide).
class StandingWallTest : public WallBuilderTest
{
protected:
    void SetUp() override
    {
        WallBuilderTest::SetUp();
        WallManager::m_sInstance.SetRenderableFactory(&m_Factory);
    }
    void TearDown() override
    {
        WallManager::m_sInstance.Clear();
        WallManager::m_sInstance.SetRenderableFactory(nullptr);
        WallBuilderTest::TearDown();
    }
    void Stand(const VisVector_cl& a, const VisVector_cl& b)
    {
        WallChanges changes = Plan(a, b);
        changes.SetDefinition(FindWallDefinition("Laid"));
        WallManager::m_sInstance.CommitChanges(changes, m_pPrimary, true);
    }
    WallPieceFactory m_Factory;
};

// A hut (300 x 300) beside a wall along y = 5000: overlapping the wall's footprint, or just
// touching its edge 155 from the wall's line, it is refused for the overlap; a unit further it
// passes.
TEST_F(StandingWallTest, ABuildingOnAWallIsRefusedForTheOverlap)
{
    Stand(VisVector_cl(4000, 5000, 0), VisVector_cl(7000, 5000, 0));
    struct Case
    {
        float m_fAside;
        bool m_bPasses;
    };
    for (const Case& c : {Case{0.0f, false}, Case{305.0f, false}, Case{306.0f, true}, Case{-305.0f, false},
                          Case{-306.0f, true}})
    {
        GameEntity* pHut = Make("Hut", 5500, 5000 + c.m_fAside, false);
        BaseBuilder::ClearBuildTestFailureCause();
        EXPECT_EQ(c.m_bPasses, BaseBuilder::TestPlacement(m_pLord, pHut, "GameEntity", nullptr,
                                                          BaseBuilder::PLACEMENT_TEST_BUILDERS))
            << c.m_fAside;
        EXPECT_EQ(c.m_bPasses ? BaseBuilder::NONE : BaseBuilder::ENTITY_OVERLAP,
                  BaseBuilder::GetLastBuildTestFailureCause())
            << c.m_fAside;
    }
}

// The wall tool's line across a standing wall is refused for the overlap; the same line beyond
// the wall's end may be drawn. (A mouse step judges the ghost pieces the step before laid.)
TEST_F(StandingWallTest, AWallDrawnAcrossAWallIsRefused)
{
    Stand(VisVector_cl(5000, 3000, 0), VisVector_cl(5000, 7000, 0));
    struct Case
    {
        float m_fY;
        bool m_bPasses;
    };
    for (const Case& c : {Case{5000.0f, false}, Case{8000.0f, true}})
    {
        m_Builder.Reset();
        m_Builder.Start("Stone", 1, nullptr);
        BaseBuilder::ClearBuildTestFailureCause();
        ClickAt(VisVector_cl(4000, c.m_fY, 0));
        ASSERT_TRUE(m_Builder.IsLineInProgress()) << c.m_fY;
        m_Builder.Update(VisVector_cl(5990, c.m_fY, 0));
        m_Builder.Update(VisVector_cl(6000, c.m_fY, 0));
        EXPECT_EQ(c.m_bPasses, m_Builder.GetCanPlace()) << c.m_fY;
        EXPECT_EQ(c.m_bPasses ? BaseBuilder::NONE : BaseBuilder::ENTITY_OVERLAP,
                  BaseBuilder::GetLastBuildTestFailureCause())
            << c.m_fY;
    }
}

class DoWallIntersectionTest : public WallToolFixture
{
protected:
    struct Snapshot
    {
        std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>> m_Lines;
        std::vector<std::pair<int64_t, VisVector_cl>> m_Points;
        bool operator==(const Snapshot&) const = default;
    };
    static Snapshot Graph()
    {
        Snapshot s;
        for (const auto& [id, spLine] : WallManager::m_sInstance.GetLines())
            s.m_Lines.push_back({id, {spLine->GetPoint(0)->GetID(), spLine->GetPoint(1)->GetID()}});
        for (const auto& [id, spPoint] : WallManager::m_sInstance.GetPoints())
            s.m_Points.push_back({id, spPoint->GetPosition().XYZ()});
        return s;
    }
    static void Line(float x0, float y0, float x1, float y1, const WallDefinition* pDefinition = nullptr)
    {
        WallManager& walls = WallManager::m_sInstance;
        WallPointData* a = walls.CreatePoint(WallVector_s(x0, y0, 0));
        WallPointData* b = walls.CreatePoint(WallVector_s(x1, y1, 0));
        walls.AddPoint(a);
        walls.AddPoint(b);
        WallLineData* pLine = walls.CreateLine(a, b);
        pLine->SetDefinition(pDefinition);
        walls.AddLine(pLine);
    }
    static WallConnection* Socket(GameEntity* pGate, const char* szName)
    {
        const GameEntityDefinitionAttachments* pHolder = pGate->GetDefinitionAttachments();
        if (pHolder)
            for (const VSmartPtr<WallConnection>& spSocket : pHolder->GetWallConnections())
                if (spSocket && spSocket->GetName() == szName)
                    return spSocket;
        return nullptr;
    }
};

TEST_F(DoWallIntersectionTest, MoreThanTwoCrossingsAreRefusedAndChangeNothing)
{
    struct Case
    {
        const char* m_szWhat;
        std::vector<float> m_Lines;
    };
    const Case cases[] = {
        {"three lines", {4000, 5000, 4800, 5000, 5000, 4000, 5000, 4800, 6000, 5100, 5200, 5100}},
        {"one line twice, another once", {4000, 5000, 6000, 5000, 5000, 4000, 5000, 4800}},
    };
    for (const Case& c : cases)
    {
        WallManager::m_sInstance.Clear();
        for (size_t i = 0; i < c.m_Lines.size(); i += 4)
            Line(c.m_Lines[i], c.m_Lines[i + 1], c.m_Lines[i + 2], c.m_Lines[i + 3]);
        GameEntity* pGate = Make("Gate", 5000, 5000, false, nullptr, 10.0f);
        ASSERT_NE(pGate->GetMesh(), nullptr);
        const Snapshot before = Graph();
        EXPECT_TRUE(WallBuilder::IsEntityIntersectingWalls(pGate)) << c.m_szWhat;
        EXPECT_FALSE(WallBuilder::DoWallIntersection(pGate, false)) << c.m_szWhat;
        EXPECT_TRUE(before == Graph()) << c.m_szWhat;
        EXPECT_EQ(VisVector_cl(5000, 5000, 0), pGate->GetPosition()) << c.m_szWhat;
        EXPECT_FLOAT_EQ(10.0f, pGate->GetOrientation().x) << c.m_szWhat;
    }
}

TEST_F(DoWallIntersectionTest, AGateWithoutSocketsIsFittedOntoTheLineAlone)
{
    Line(4000, 5100, 6000, 5100);
    GameEntity* pGate = Make("Gate", 5000, 5000, false, nullptr, 10.0f);
    pGate->SetEstate(m_pPrimary);
    const Snapshot before = Graph();
    EXPECT_TRUE(WallBuilder::DoWallIntersection(pGate, false));
    EXPECT_EQ(VisVector_cl(5000, 5100, 0), pGate->GetPosition());
    EXPECT_FLOAT_EQ(0.0f, pGate->GetOrientation().x);
    EXPECT_TRUE(before == Graph());
}
// A line crossed twice is cut at the gate: each half keeps its own far end and joins the socket
// on its own side, in either direction of the line.
TEST_F(DoWallIntersectionTest, EachHalfOfACutLineJoinsTheSocketOnItsSide)
{
    for (const bool bWestToEast : {true, false})
    {
        WallManager::m_sInstance.Clear();
        if (bWestToEast)
            Line(4000, 5000, 6000, 5000);
        else
            Line(6000, 5000, 4000, 5000);
        GameEntity* pGate = Make("SocketGate", 5000, 5000, false, nullptr, 0.0f);
        pGate->SetEstate(m_pPrimary);
        pGate->CreateWallConnections();
        ASSERT_TRUE(WallBuilder::DoWallIntersection(pGate, false)) << bWestToEast;
        // The far end of each line that reaches an old end, by that end's x.
        std::map<float, float> joins;
        for (const auto& [id, spLine] : WallManager::m_sInstance.GetLines())
        {
            const float x0 = spLine->GetPoint(0)->GetPosition().x;
            const float x1 = spLine->GetPoint(1)->GetPosition().x;
            if (x0 == 4000.0f || x0 == 6000.0f)
                joins[x0] = x1;
            else if (x1 == 4000.0f || x1 == 6000.0f)
                joins[x1] = x0;
        }
        ASSERT_EQ(2u, joins.size()) << bWestToEast;
        EXPECT_FLOAT_EQ(4700.0f, joins[4000.0f]) << bWestToEast;
        EXPECT_FLOAT_EQ(5300.0f, joins[6000.0f]) << bWestToEast;
    }
}
// The walk for the walls near a point goes through a gate: reaching it by one socket, it goes
// on from the gate's other sockets, so the pieces beyond the gate count as near as well, as
// long as the other socket lies within the radius.
TEST_F(DoWallIntersectionTest, NearWallsReachThroughAGateToItsOtherSocket)
{
    WallPieceFactory factory;
    WallManager::m_sInstance.SetRenderableFactory(&factory);
    // Laid as pieces of its model.
    Line(4000, 5000, 6000, 5000, FindWallDefinition("Laid"));
    GameEntity* pGate = Make("SocketGate", 5000, 5000, false, nullptr, 0.0f);
    pGate->SetEstate(m_pPrimary);
    pGate->CreateWallConnections();
    ASSERT_TRUE(WallBuilder::DoWallIntersection(pGate, false));
    WallConnection* pEast = Socket(pGate, "east");
    WallConnection* pWest = Socket(pGate, "west");
    ASSERT_TRUE(pEast && pWest && pEast->GetExternalPoint() && pWest->GetExternalPoint());
    // A piece of the wall that ends at the west socket.
    GameEntity* pBeyond = nullptr;
    for (int i = 0; i < 2 && !pBeyond; ++i)
        if (const WallLineData* pLine = pWest->GetExternalPoint()->GetLine(i);
            pLine && pLine != pWest->GetLine())
            if (RenderableWallLine* pRenderable =
                    WallManager::m_sInstance.GetRenderableLineForID(pLine->GetID()))
                for (GameEntity* pPiece : pRenderable->GetPieces())
                    pBeyond = pBeyond ? pBeyond : pPiece;
    ASSERT_NE(pBeyond, nullptr);
    const VisVector_cl vEast = pEast->GetExternalPoint()->GetPosition().XYZ();
    struct Case
    {
        float m_fRadius;
        bool m_bBeyond;
    };
    // The west socket lies 600 from the east one.
    for (const Case& c : {Case{601.0f, true}, Case{599.0f, false}})
    {
        std::vector<GameEntity*> near;
        WallPreview::CollectNearWalls(pEast->GetExternalPoint(), near, vEast, c.m_fRadius);
        EXPECT_NE(std::find(near.begin(), near.end(), pGate), near.end()) << c.m_fRadius;
        EXPECT_EQ(c.m_bBeyond, std::find(near.begin(), near.end(), pBeyond) != near.end()) << c.m_fRadius;
    }
    WallManager::m_sInstance.Clear();
    WallManager::m_sInstance.SetRenderableFactory(nullptr);
}
} // namespace
