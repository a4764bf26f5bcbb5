// The wall build preview's rows of ghost pieces: the height of a row on a line clamped to
// height, and a row that gets shorter. No terrain is loaded: the ground lies at 0 everywhere.

#include "../entities/EntityTestSupport.h"

#include "assets/ModelManager.h"
#include "entities/GameEntityManager.h"
#include "entities/GameEntityProxy.h"
#include "entities/WallDefinition.h"
#include "nimbral/EntityManager.h"
#include "nimbral/SimulationManager.h"
#include "walls/WallChanges.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallPreview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TorvaneBase;

namespace
{
// Ghost pieces 300 long.
const char* const MODELS = R"(<models>
  <model name="ghost"><lod path="models/ghost.tmesh"/></model>
</models>)";
const char* const WALLS = R"(<definitions type="WallDefinition" groups="Wall">
  <stone name="Stone" wall_height="660" wall_width="150"><construction_model name="ghost"/></stone>
</definitions>)";

class WallPreviewTest : public EntityTest::EntityFixture
{
protected:
    void SetUp() override
    {
        EntityFixture::SetUp();
        m_iPointCounter = WallPointData::m_sIDCounter;
        m_iLineCounter = WallLineData::m_sIDCounter;
        Write("models/ghost.tmesh", "tmesh 1\nbbox -150 -75 0 150 75 660\nsurface s\n");
        Write("definitions/models.xml", MODELS);
        Write("definitions/walls.xml", WALLS);
        ModelManager::Instance().JoinCallbacks();
        ASSERT_TRUE(ModelManager::Instance().LoadDefinitions());
        GameEntityManager::sm_singleton.LoadDefinitions("definitions/walls.xml");
        m_pStone = FindWallDefinition("Stone");
        ASSERT_NE(m_pStone, nullptr);
    }
    void TearDown() override
    {
        WallManager::m_sInstance.Clear();
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        ModelManager::Instance().DeInit();
        EntityFixture::TearDown();
        WallPointData::m_sIDCounter = m_iPointCounter;
        WallLineData::m_sIDCounter = m_iLineCounter;
    }

    static WallChanges::PointChange PointAt(int64_t iID, float x, float y, float z)
    {
        WallChanges::PointChange change;
        change.m_iID = iID;
        change.m_vPosition = WallVector_s(x, y, z);
        return change;
    }
    static WallChanges::LineChange LineOf(int64_t iID, int64_t iFirst, int64_t iSecond, bool bClamped)
    {
        WallChanges::LineChange change;
        change.m_iID = iID;
        change.m_iFirstPoint = iFirst;
        change.m_iSecondPoint = iSecond;
        change.m_bClampedToHeight = bClamped;
        return change;
    }
    // One planned line from (x0, 3000) to (x1, 3000).
    static WallChanges Plan(float x0, float x1)
    {
        WallChanges changes;
        changes.AddPointChange(PointAt(500001, x0, 3000, 0));
        changes.AddPointChange(PointAt(500002, x1, 3000, 0));
        changes.AddLineChange(LineOf(600001, 500001, 500002, false));
        return changes;
    }
    static std::vector<float> Heights(const WallPreview& preview, int64_t iLine)
    {
        std::vector<float> heights;
        const auto it = preview.GetRows().find(iLine);
        if (it != preview.GetRows().end())
            for (const WallPreview::Ghost_s& ghost : it->second.m_Ghosts)
                heights.push_back(ghost.m_spEntity ? ghost.m_spEntity->GetPosition().z : -1.0f);
        return heights;
    }

    const WallDefinition* m_pStone = nullptr;
    int64_t m_iPointCounter = 0;
    int64_t m_iLineCounter = 0;
};

// A line clamped to height from A (z 300) to B (z 100), 1000 long (four ghosts): where A joins
// two lines, in the plan alone or with a line of the wall graph, every ghost stands at A's
// height; where A holds this line only, at B's; a line not clamped follows the ground.
TEST_F(WallPreviewTest, AClampedRowTakesTheHeightOfItsJoinedEnd)
{
    // A wall point at A's place with one line of the graph, for the plan to name.
    WallManager& walls = WallManager::m_sInstance;
    WallPointData* pGraphA = walls.CreatePoint(WallVector_s(3000, 3000, 300));
    WallPointData* pOther = walls.CreatePoint(WallVector_s(3000, 2000, 300));
    walls.AddPoint(pGraphA);
    walls.AddPoint(pOther);
    walls.AddLine(walls.CreateLine(pOther, pGraphA));
    struct Case
    {
        const char* m_szWhat;
        bool m_bClamped;
        bool m_bPlannedJoin; // a second planned line starts at A
        bool m_bGraphJoin;   // A is the graph's point, which holds a line already
        float m_fHeight;
    };
    const Case cases[] = {
        {"joined in the plan", true, true, false, 300.0f},
        {"joined in the graph", true, false, true, 300.0f},
        {"a free end", true, false, false, 100.0f},
        {"not clamped", false, true, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        const int64_t iA = c.m_bGraphJoin ? pGraphA->GetID() : 500001;
        WallChanges changes;
        changes.AddPointChange(PointAt(iA, 3000, 3000, 300));
        changes.AddPointChange(PointAt(500002, 4000, 3000, 100));
        changes.AddLineChange(LineOf(600001, iA, 500002, c.m_bClamped));
        if (c.m_bPlannedJoin)
        {
            changes.AddPointChange(PointAt(500003, 3000, 4000, 0));
            changes.AddLineChange(LineOf(600002, 500003, iA, false));
        }
        WallPreview preview;
        preview.Start(m_pStone);
        preview.Update(changes, true);
        EXPECT_EQ(std::vector<float>(4, c.m_fHeight), Heights(preview, 600001)) << c.m_szWhat;
    }
}

// A row that gets shorter keeps its first ghosts and takes the others out of the game; grown
// again it makes new ones.
TEST_F(WallPreviewTest, AShortenedRowRemovesItsExtraGhosts)
{
    WallPreview preview;
    preview.Start(m_pStone);
    preview.Update(Plan(3000, 4000), true);
    ASSERT_EQ(Heights(preview, 600001).size(), 4u);
    std::vector<GameEntityProxy*> before;
    for (const WallPreview::Ghost_s& ghost : preview.GetRows().at(600001).m_Ghosts)
        before.push_back(ghost.m_spEntity);

    preview.Update(Plan(3000, 3400), true);
    const std::vector<WallPreview::Ghost_s>& ghosts = preview.GetRows().at(600001).m_Ghosts;
    ASSERT_EQ(ghosts.size(), 2u);
    const Nimbral::EntityManager& entities = Nimbral::EntityManager::Instance();
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(entities.IsPendingRemoval(before[i]), i >= 2) << i;
        if (i < 2)
        {
            EXPECT_EQ(ghosts[i].m_spEntity.GetPtr(), before[i]) << i;
        }
    }

    preview.Update(Plan(3000, 4000), true);
    const std::vector<WallPreview::Ghost_s>& grown = preview.GetRows().at(600001).m_Ghosts;
    ASSERT_EQ(grown.size(), 4u);
    for (size_t i = 2; i < 4; ++i)
    {
        ASSERT_NE(grown[i].m_spEntity, nullptr) << i;
        EXPECT_FALSE(entities.IsPendingRemoval(grown[i].m_spEntity)) << i;
    }
}
} // namespace
