// The placement tests on the small fixture map: the order of the tests (so which cause is
// recorded), the estate, impassable, terrain-range and overlap rules at their boundaries, the
// ignore list, units in the way, the enemy radius and the cause that outlives a later success.

#include "PlacementTestSupport.h"

#include "nimbral/Framework.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TorvaneBase;
using namespace PlacementTest;
using BB = BaseBuilder;

namespace
{
class PlacementTestsTest : public MapFixture
{
};

// Each row places a tested entity (never in the world) at a cell's centre, or at a world x for
// the ground steps, and states the answer and the cause it leaves (the cause is cleared first).
TEST_F(PlacementTestsTest, OrderAndBoundariesOfEveryTest)
{
    // Obstacles in the world: a hut of the lord's, an attackable soldier and a deer of the rival,
    // and, in the rival's land, a hut standing on the impassable cell.
    GameEntity* pHut = MakeAtCell("Hut", 40, 15, true, m_pPrimary);
    MakeAtCell("Soldier", 45, 15, true, m_pRivalEstate);
    MakeAtCell("Deer", 50, 15, true, m_pRivalEstate);
    MakeAtCell("Hut", 70, 21, true, m_pRivalEstate);
    // A porch turned about, so its footprint lies 600 west of its origin: found by its box, not
    // by where the entity stands.
    Make("Porch", Centre(40), Centre(35), true, m_pPrimary, 180.0f);

    struct Row
    {
        const char* m_szName;
        const char* m_szDefinition;
        float x, y;
        int m_iFlags;
        bool m_bReduced;
        bool m_bIgnoreHut;
        bool m_bResult;
        BB::BuildFailureTypes_e m_eCause;
    };
    const float c15 = Centre(15);
    const Row rows[] = {
        {"free ground in the primary estate", "Hut", c15, c15, 0x7E, false, false, true, BB::NONE},
        // "Long" covers the centres of three cells in x: at 58 all are the lord's, at 59 the
        // third is the rival's although the cell under the position is the lord's.
        {"last footprint cell still own", "Long", Centre(58), c15, 0x7E, false, false, true, BB::NONE},
        {"a footprint cell in the rival's estate", "Long", Centre(59), c15, 0x7E, false, false, false,
         BB::ESTATE},
        {"the same in the reduced mode", "Long", Centre(59), c15, 0x7E, true, false, true, BB::NONE},
        {"no estate flag, rival's land", "Hut", Centre(65), Centre(30), 0x0A, false, false, true, BB::NONE},
        {"unowned land", "Hut", Centre(5), Centre(5), 0x7E, false, false, false, BB::ESTATE},
        {"second estate of the lord", "Hut", Centre(30), Centre(90), 0x7E, false, false, true, BB::NONE},
        {"second estate, primary asked", "Hut", Centre(30), Centre(90), 0x7E | 0x80, false, false, false,
         BB::ESTATE},
        {"primary estate, primary asked", "Hut", c15, c15, 0x7E | 0x80, false, false, true, BB::NONE},
        // Cells whose square meets the box count for the impassable walk: the hut at cell 21
        // touches cell 20, at cell 22 it does not.
        {"next to the impassable cell", "Hut", Centre(21), Centre(20), 0x7E, false, false, false,
         BB::TERRAIN},
        {"one cell further", "Hut", Centre(22), Centre(20), 0x7E, false, false, true, BB::NONE},
        {"impassable without the terrain flag", "Hut", Centre(21), Centre(20), 0x0C, false, false, true,
         BB::NONE},
        {"impassable in the reduced mode", "Hut", Centre(21), Centre(20), 0x0E, true, false, true, BB::NONE},
        // The ground steps: "Long" over x = 6000 spans the whole step.
        {"a rise of exactly 100", "Long", 5900.0f, Centre(45), 0x7E, false, false, true, BB::NONE},
        {"a rise of 100.5", "Long", 5900.0f, Centre(65), 0x7E, false, false, false, BB::TERRAIN},
        {"a rise of 100.5 without the terrain flag", "Long", 5900.0f, Centre(65), 0x0C, false, false, true,
         BB::NONE},
        {"a rise of 100.5 in the reduced mode", "Long", 5900.0f, Centre(65), 0x7E, true, false, false,
         BB::TERRAIN},
        // A hut 200 from the lord's hut: the footprints (300 wide) overlap.
        {"overlapping a hut", "Hut", Centre(41), c15, 0x7E, false, false, false, BB::ENTITY_OVERLAP},
        {"overlapping only what is ignored", "Hut", Centre(41), c15, 0x7E, false, true, true, BB::NONE},
        {"overlap without the overlap flag", "Hut", Centre(41), c15, 0x76, false, false, true, BB::NONE},
        {"touching edge to edge", "Hut", Centre(40) + 300.0f, c15, 0x7E, false, false, false,
         BB::ENTITY_OVERLAP},
        {"just clear of the hut", "Hut", Centre(40) + 301.0f, c15, 0x7E, false, false, true, BB::NONE},
        {"an attackable unit inside the footprint", "Hut", Centre(45), c15, 0x7E, false, false, false,
         BB::ENTITY_OVERLAP},
        {"a unit that cannot be attacked", "Hut", Centre(50), c15, 0x7E, false, false, true, BB::NONE},
        {"the porch's footprint, far from its origin", "Hut", Centre(40) - 600.0f - 249.0f, Centre(35), 0x7E,
         false, false, false, BB::ENTITY_OVERLAP},
        {"just west of the porch's footprint", "Hut", Centre(40) - 600.0f - 251.0f, Centre(35), 0x7E, false,
         false, true, BB::NONE},
        {"at the porch's origin", "Hut", Centre(40) + 100.0f, Centre(35), 0x7E, false, false, true, BB::NONE},
        // Estate, impassable and overlap all fail: the estate cells are walked first.
        {"everything fails: estate first", "Hut", Centre(70), Centre(20), 0x7E, false, false, false,
         BB::ESTATE},
        {"no estate flag: impassable next", "Hut", Centre(70), Centre(20), 0x0A, false, false, false,
         BB::TERRAIN},
        {"overlap alone", "Hut", Centre(70), Centre(20), 0x08, false, false, false, BB::ENTITY_OVERLAP},
    };
    Nimbral::Framework framework;
    for (const Row& row : rows)
    {
        framework.SetReducedMode(row.m_bReduced);
        GameEntity* pTested = Make(row.m_szDefinition, row.x, row.y, false);
        ASSERT_NE(pTested, nullptr);
        std::vector<GameEntity*> ignore{pHut};
        BB::ClearBuildTestFailureCause();
        EXPECT_EQ(BB::TestPlacement(m_pLord, pTested, "GameEntity", row.m_bIgnoreHut ? &ignore : nullptr,
                                    row.m_iFlags),
                  row.m_bResult)
            << row.m_szName;
        EXPECT_EQ(BB::GetLastBuildTestFailureCause(), row.m_eCause) << row.m_szName;
    }
}

TEST_F(PlacementTestsTest, TheCauseOutlivesALaterSuccessUntilCleared)
{
    GameEntity* pBad = MakeAtCell("Hut", 5, 5, false);
    GameEntity* pGood = MakeAtCell("Hut", 15, 15, false);
    EXPECT_FALSE(BB::TestPlacement(m_pLord, pBad, "GameEntity", nullptr, 0x7E));
    EXPECT_EQ(BB::GetLastBuildTestFailureCause(), BB::ESTATE);
    EXPECT_TRUE(BB::TestPlacement(m_pLord, pGood, "GameEntity", nullptr, 0x7E));
    EXPECT_EQ(BB::GetLastBuildTestFailureCause(), BB::ESTATE);
    BB::ClearBuildTestFailureCause();
    EXPECT_EQ(BB::GetLastBuildTestFailureCause(), BB::NONE);
}

// An entity already in the world is never its own obstacle, and a footprint reaching off the
// map fails both walks without a cause.
TEST_F(PlacementTestsTest, TheTestedEntityIgnoresItselfAndTheMapEdgeFailsWithoutCause)
{
    GameEntity* pPlaced = MakeAtCell("Hut", 30, 30, true, m_pPrimary);
    EXPECT_TRUE(BB::TestPlacement(m_pLord, pPlaced, "GameEntity", nullptr, 0x7E));

    GameEntity* pEdge = Make("Yard", 100.0f, 100.0f, false);
    for (int iFlags : {0x04, 0x02})
    {
        BB::SetBuildTestFailureCause(BB::WALL_ANGLE);
        EXPECT_FALSE(BB::TestPlacement(m_pLord, pEdge, "GameEntity", nullptr, iFlags)) << iFlags;
        EXPECT_EQ(BB::GetLastBuildTestFailureCause(), BB::WALL_ANGLE) << iFlags;
    }
    EXPECT_FALSE(BB::TestPlacement(nullptr, pPlaced, "GameEntity", nullptr, 0x7E));
    EXPECT_FALSE(BB::TestPlacement(m_pLord, nullptr, "GameEntity", nullptr, 0x7E));
}

// A unit's footprint (narrower than the height samples are apart) holds no sample: no slope to
// measure, so the terrain test passes instead of reading the empty range as a cliff.
TEST_F(PlacementTestsTest, ABoxBetweenHeightSamplesPassesTheTerrainTest)
{
    std::vector<Nimbral::OrientedBoundingBox> boxes{
        Nimbral::OrientedBoundingBox(VisBoundingBox_cl(VisVector_cl(-30, -30, 0), VisVector_cl(30, 30, 50)))};
    VisMatrix4x4_cl matrix;
    matrix.SetTranslation(VisVector_cl(Centre(15) + 20.0f, Centre(15) + 20.0f, 0.0f));
    EXPECT_TRUE(BB::TestBoxes(m_pLord, boxes, matrix, "GameEntity", nullptr, 0x02));
    EXPECT_EQ(BB::GetLastBuildTestFailureCause(), BB::NONE);
}

TEST_F(PlacementTestsTest, TestEntityChecksADefinitionNotYetPlaced)
{
    MakeAtCell("Hut", 40, 15, true, m_pPrimary);
    VisMatrix4x4_cl matrix;
    struct Row
    {
        const char* m_szDefinition;
        int x, y;
        bool m_bResult;
        BB::BuildFailureTypes_e m_eCause;
    };
    const Row rows[] = {
        {"Hut", 15, 15, true, BB::NONE},
        {"Hut", 41, 15, false, BB::ENTITY_OVERLAP},
        {"Hut", 5, 5, false, BB::ESTATE},
        {"Nothing", 15, 15, false, BB::NONE},
    };
    for (const Row& row : rows)
    {
        BB::ClearBuildTestFailureCause();
        matrix.SetTranslation(VisVector_cl(Centre(row.x), Centre(row.y), 0.0f));
        EXPECT_EQ(BB::TestEntity(row.m_szDefinition, m_pLord, matrix, "GameEntity"), row.m_bResult)
            << row.m_szDefinition << " " << row.x;
        EXPECT_EQ(BB::GetLastBuildTestFailureCause(), row.m_eCause) << row.m_szDefinition << " " << row.x;
    }
}

TEST_F(PlacementTestsTest, EnemyRadiusCountsUnitsNotAlliedToThePlayer)
{
    const VisVector_cl vHere(Centre(30), Centre(30), 0.0f);
    struct Row
    {
        const char* m_szName;
        Estate* m_pEstate; // the unit's; null: no estate
        float m_fDistance;
        bool m_bSetCause;
        bool m_bResult;
    };
    const Row rows[] = {
        {"own unit", m_pPrimary, 500.0f, true, false},
        {"ally's unit", m_pAllyEstate, 500.0f, true, false},
        {"rival's unit", m_pRivalEstate, 500.0f, true, true},
        {"rival's unit, cause not asked", m_pRivalEstate, 500.0f, false, true},
        {"unit without estate", nullptr, 500.0f, true, true},
        {"rival's unit on the radius", m_pRivalEstate, 1000.0f, true, true},
        {"rival's unit just outside", m_pRivalEstate, 1001.0f, true, false},
    };
    for (const Row& row : rows)
    {
        GameEntity* pUnit = Make("Deer", vHere.x + row.m_fDistance, vHere.y, true, row.m_pEstate);
        BB::ClearBuildTestFailureCause();
        EXPECT_EQ(BB::TestEnemyUnitInRadius(m_pLord, vHere, 1000.0f, nullptr, row.m_bSetCause), row.m_bResult)
            << row.m_szName;
        EXPECT_EQ(BB::GetLastBuildTestFailureCause(),
                  row.m_bResult && row.m_bSetCause ? BB::ENEMY_NEARBY : BB::NONE)
            << row.m_szName;
        // The ignore list hides it.
        std::vector<GameEntity*> ignore{pUnit};
        EXPECT_FALSE(BB::TestEnemyUnitInRadius(m_pLord, vHere, 1000.0f, &ignore, true)) << row.m_szName;
        pUnit->RemoveFromWorld();
    }
    Nimbral::Framework framework;
    framework.SetReducedMode(true);
    Make("Deer", vHere.x, vHere.y, true, m_pRivalEstate);
    EXPECT_FALSE(BB::TestEnemyUnitInRadius(m_pLord, vHere, 1000.0f, nullptr, true));
    framework.SetReducedMode(false);
    EXPECT_TRUE(BB::TestEnemyUnitInRadius(m_pLord, vHere, 1000.0f, nullptr, true));
    EXPECT_EQ(BB::GetEnemyDetectRadius(), 3000.0f);
}

// The same calls on the same map give the same answers: candidates come in the quadtree's
// order, whatever order the entities were created or allocated in.
TEST_F(PlacementTestsTest, AnswersDoNotDependOnCreationOrder)
{
    std::vector<std::vector<int>> answers;
    for (int iRun = 0; iRun < 2; ++iRun)
    {
        std::vector<GameEntity*> made;
        for (int i = 0; i < 12; ++i)
        {
            const int k = iRun == 0 ? i : 11 - i;
            made.push_back(
                MakeAtCell(k % 3 == 0 ? "Soldier" : "Hut", 20 + 3 * k, 50 + (k % 2), true, m_pPrimary));
        }
        std::vector<int> runAnswers;
        for (int x = 18; x < 58; ++x)
        {
            GameEntity* pTested = MakeAtCell("Long", x, 50, false);
            BB::ClearBuildTestFailureCause();
            runAnswers.push_back(BB::TestPlacement(m_pLord, pTested, "GameEntity", nullptr, 0x7E)
                                     ? -1
                                     : static_cast<int>(BB::GetLastBuildTestFailureCause()));
        }
        answers.push_back(runAnswers);
        for (GameEntity* pEntity : made)
            pEntity->RemoveFromWorld();
    }
    EXPECT_EQ(answers[0], answers[1]);
}
// Answers pinned over a crowded patch, taken before the overlap search was made fast: a grid of
// positions 90 units apart (so edges are met at odd offsets) for a straight "Long" and a turned
// two-box gate, among huts, turned longs and gates, porches, soldiers and deer, with one hut
// ignored, and a soldier and a gate just past the search range's edge. One character per answer:
// '.' placeable, else the cause's number; a row of the grid ends in '|'.
TEST_F(PlacementTestsTest, AnswersOverACrowdedPatchStayPinned)
{
    Write("definitions/gates.xml", R"(<definitions type="GenericEntityDefinition">
  <gate name="Gate" groups="Building">
    <footprint><position x="-300" y="0" z="0"/><min x="-100" y="-100" z="0"/><max x="100" y="100" z="50"/></footprint>
    <footprint><position x="300" y="0" z="0"/><min x="-100" y="-150" z="0"/><max x="100" y="150" z="50"/></footprint>
  </gate>
  <far name="Far" groups="Building">
    <footprint><position x="4100" y="0" z="0"/><min x="-100" y="-100" z="0"/><max x="100" y="100" z="50"/></footprint>
  </far>
</definitions>)");
    GameEntityManager::sm_singleton.LoadDefinitions("definitions/gates.xml");
    GameEntity* pIgnored = Make("Hut", 5200.0f, 5000.0f, true, m_pPrimary);
    Make("Hut", 4300.0f, 4400.0f, true, m_pPrimary);
    Make("Hut", 6100.0f, 4300.0f, true, m_pRivalEstate);
    Make("Long", 4700.0f, 5600.0f, true, m_pPrimary, 30.0f);
    Make("Long", 6000.0f, 5700.0f, true, m_pPrimary, 90.0f);
    Make("Gate", 5400.0f, 4300.0f, true, m_pPrimary, 45.0f);
    Make("Porch", 4500.0f, 5000.0f, true, m_pPrimary, 200.0f);
    Make("Porch", 6300.0f, 5100.0f, true, m_pPrimary, 0.0f);
    Make("Soldier", 5000.0f, 4700.0f, true, m_pRivalEstate);
    Make("Soldier", 5800.0f, 5300.0f, true, m_pPrimary);
    Make("Deer", 5600.0f, 4800.0f, true, m_pRivalEstate);
    Make("Hut", 4400.0f, 4900.0f, false);
    // A footprint 4,100 ahead of its origin: an obstacle only where the origin is within the
    // search range (a tested position west of it), never for one right on the footprint.
    Make("Far", 1000.0f, 5300.0f, true, m_pPrimary);

    struct Row
    {
        const char* m_szDefinition;
        float m_fYaw;
        int m_iFlags;
        const char* m_szAnswers;
    };
    const Row rows[] = {
        {"Long", 0.0f, 0x7E,
         "1111111.333333333333333333333..|"
         "1111111.333333333333333333333..|"
         "11111113333333333333333333333..|"
         "11111113333333333333333333333..|"
         "333333333.3333333333333333333..|"
         "333333333....3333333333333333..|"
         "33333333333333333333333333333..|"
         "333333333333333333333333.......|"
         "33333..3333333333333333........|"
         "33333..333333333333333.........|"
         "33333.......................333|"
         "33333.......................333|"
         "........3333................333|"
         "..3333333333....333333333...333|"
         ".33333333333....333333333333333|"
         ".3333333333333..333333333333333|"
         "333333333333333.333333333333...|"
         "3333333333333333.33333333333...|"
         "3333333333333333.33333333333...|"
         "3333333333333333.33333333333...|"
         "..33333333333333.33333333333...|"
         "....333333333333.33333333333...|"
         ".....3333333333..33333333333...|"},
        {"Gate", 30.0f, 0x7E,
         "1333....33333...3.333333.......|"
         "1311111.33333..333333333.......|"
         "3311111..333..3333333333.333...|"
         "33111113.....33333333333333333.|"
         "3311111333...33333333333333333.|"
         "33311133333.333333.3333.333333.|"
         "333.3333333.33333..33333333333.|"
         "....333333....33..33333333333..|"
         ".33.333333....3...333333.333333|"
         ".33333333....333...3333.....333|"
         "33333...333..333....33.....3333|"
         "33333...333...3..33........3333|"
         "33333..33333....3333333....3333|"
         ".33333333333....3333333.....333|"
         ".33333333333...33333333........|"
         "333333333333....333333333......|"
         "33333333333.....333333333333...|"
         "333333333333....3333333333333..|"
         "..333333333333..3333333333333..|"
         "....3333333333333333333333333..|"
         ".....333333333333333333333333..|"
         ".......3333333333333333333333..|"
         "..........33333.3333333333333..|"},
        {"Gate", 30.0f, 0x08,
         "3333....33333...3.333333.......|"
         "3333....33333..333333333.......|"
         "3333.....333..3333333333.333...|"
         "3333.333.....33333333333333333.|"
         "3333333333...33333333333333333.|"
         "33333333333.333333.3333.333333.|"
         "333.3333333.33333..33333333333.|"
         "....333333....33..33333333333..|"
         ".33.333333....3...333333.333333|"
         ".33333333....333...3333.....333|"
         "33333...333..333....33.....3333|"
         "33333...333...3..33........3333|"
         "33333..33333....3333333....3333|"
         ".33333333333....3333333.....333|"
         ".33333333333...33333333........|"
         "333333333333....333333333......|"
         "33333333333.....333333333333...|"
         "333333333333....3333333333333..|"
         "..333333333333..3333333333333..|"
         "....3333333333333333333333333..|"
         ".....333333333333333333333333..|"
         ".......3333333333333333333333..|"
         "..........33333.3333333333333..|"},
    };
    const std::vector<GameEntity*> ignore{pIgnored};
    for (const Row& row : rows)
    {
        GameEntity* pTested = Make(row.m_szDefinition, 0.0f, 0.0f, false, nullptr, row.m_fYaw);
        ASSERT_NE(pTested, nullptr);
        std::string sAnswers;
        for (float y = 4000.0f; y <= 6000.0f; y += 90.0f, sAnswers += '|')
            for (float x = 4000.0f; x <= 6700.0f; x += 90.0f)
            {
                pTested->SetPosition(VisVector_cl(x, y, 0.0f));
                pTested->GetLockstepTransform()->SetPosition(VisVector_cl(x, y, 0.0f), false, false);
                BB::ClearBuildTestFailureCause();
                sAnswers += BB::TestPlacement(m_pLord, pTested, "GameEntity", &ignore, row.m_iFlags)
                                ? '.'
                                : static_cast<char>('0' + BB::GetLastBuildTestFailureCause());
            }
        EXPECT_EQ(sAnswers, row.m_szAnswers) << row.m_szDefinition << " " << row.m_iFlags;
    }
}
} // namespace

// A caller's own candidate list: an empty slot is skipped, an entity out of reach is no
// obstacle, one under the box is.
TEST_F(PlacementTestsTest, TestBoxReadsOnlyTheCandidatesItIsGiven)
{
    GameEntity* pNear = MakeAtCell("Hut", 40, 15, true, m_pPrimary);
    GameEntity* pFar = MakeAtCell("Hut", 20, 15, true, m_pPrimary);
    const Nimbral::OrientedBoundingBox box(
        VisBoundingBox_cl(VisVector_cl(-30, -30, 0), VisVector_cl(30, 30, 50)));
    VisMatrix4x4_cl matrix;
    matrix.SetTranslation(VisVector_cl(Centre(40), Centre(15), 0.0f));
    EXPECT_TRUE(BB::TestBox(box, matrix, {nullptr, pFar}, BB::PLACEMENT_TEST_OVERLAP));
    EXPECT_FALSE(BB::TestBox(box, matrix, {nullptr, pFar, pNear}, BB::PLACEMENT_TEST_OVERLAP));
}
