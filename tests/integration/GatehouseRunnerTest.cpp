// The castle's gatehouse in the running sample game: the runner plays the bundled game and
// saves it; the saved game, loaded here, shows what the gate lets through. Its passage serves the
// defender's side, whose paths run through the gatehouse; the castle's wall ring, standing as
// wall pieces from the gatehouse round the keep, keeps the attacker out, and a closed gate shuts
// the defender out too.

#include "TestSupport.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityDefinitionAttachments.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/GameFramework.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/MapArchive.h"
#include "nimbral/SimulationManager.h"
#include "pathfinding/Path.h"
#include "pathfinding/PathFindingManager.h"
#include "pathfinding/TunnelComponent.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "terrain/TerrainManager.h"
#include "vision/VSceneFile.h"
#include "vision/VisError.h"
#include "walls/Wall.h"
#include "walls/WallChanges.h"
#include "walls/WallConnection.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"
#include "walls/WallRenderables.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
constexpr uint32_t DEFENDER = 1;
constexpr uint32_t ATTACKER = 2;
// Before and behind the gatehouse standing at (3200, 1500), facing north into the castle.
const VisVector_cl OUTSIDE(3200.0f, 800.0f, 0.0f);
const VisVector_cl INSIDE(3200.0f, 2000.0f, 0.0f);
// The defender draws the ring with the wall tool in the game's first ticks (by tick 67): it
// stands by then.
constexpr uint32_t SAVED_TICK = 100;

class GatehouseRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string save = (m_User.Path() / "gate.sgd").string();
        const TestSupport::ProcessResult run =
            TestSupport::RunRunner("--quiet --ticks " + std::to_string(SAVED_TICK) + " --user-dir '" +
                                   m_User.Path().string() + "' --save '" + save + "'");
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;

        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
        files.SetUserDirectory((m_User.Path() / "here").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
        // As the runner does: committed walls stand as pieces.
        WallManager::m_sInstance.SetRenderableFactory(&m_WallPieces);
        Nimbral::FrameworkParams params;
        ASSERT_TRUE(GameFramework::Instance().Init(params));
        Nimbral::GameManager& game = Nimbral::GameManager::Instance();
        game.SetSceneFunctions(&Nimbral::MapArchive::LoadMapScene, &VSceneFile::Unload);
        ASSERT_TRUE(game.LoadGame(save.c_str())) << game.GetLastError();
    }
    void TearDown() override
    {
        Nimbral::GameManager::Instance().UnloadWorld();
        GameFramework::Instance().DeInit();
        WallManager::m_sInstance.SetRenderableFactory(nullptr);
    }

    static GameEntity* FindGatehouse()
    {
        for (uint32_t i = 0; i < EstateManager::sm_instance.GetCount(); ++i)
            if (Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(i))
                for (GameEntity* pEntity : pEstate->GetMembers())
                    if (pEntity->GetDefinition() && pEntity->GetDefinition()->GetName() == "Gatehouse")
                        return pEntity;
        return nullptr;
    }
    // The player's path from before the gate to behind it, and whether it runs through the passage.
    // False without a path.
    static bool PathThroughGate(uint32_t iPlayer, float& fLength)
    {
        VSmartPtr<Path> spPath = PathFindingManager::sm_singleton.CreatePath(iPlayer);
        fLength = 0.0f;
        if (!spPath->Generate(0, OUTSIDE, INSIDE, -1, false, false))
            return false;
        fLength = spPath->GetLength();
        for (const Path::PathNode& node : spPath->GetNodes())
            if (node.m_spTunnel && node.m_spTunnel->GetName() == "passage")
                return true;
        return false;
    }

    // Checks a line's pieces against the stairs rule: a piece whose neighbour lies more than 100
    // lower is not level, and on a walkable wall it gets stairs beyond its end towards that
    // neighbour (towards the next piece when both lie lower and the piece is at least half
    // there). The number of pieces with stairs towards the previous piece and towards the next.
    struct StairsCount_s
    {
        int m_iTowardsPrevious = 0;
        int m_iTowardsNext = 0;
    };
    static StairsCount_s ExpectStairsByTheRule(const RenderableWallLine* pLine)
    {
        const std::vector<GameEntity*> pieces = pLine->GetPieces();
        const bool bWalkable = pLine->GetDefinition() && pLine->GetDefinition()->IsWalkable();
        StairsCount_s count;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            auto* pWall = static_cast<Wall*>(pieces[i]);
            if (!pWall)
                continue;
            const float z = pWall->GetPosition().z;
            const GameEntity* pPrevious = i >= 1 ? pieces[i - 1] : nullptr;
            const GameEntity* pNext = i + 1 < pieces.size() ? pieces[i + 1] : nullptr;
            const float dPrevious = pPrevious ? pPrevious->GetPosition().z - z : 0.0f;
            const float dNext = pNext ? pNext->GetPosition().z - z : 0.0f;
            EXPECT_EQ(pWall->IsLevel(), std::fabs(dPrevious) <= 100.0f && std::fabs(dNext) <= 100.0f)
                << "piece " << i << " at z " << z;
            const GameEntity* pLower = nullptr;
            if (bWalkable && dNext < -100.0f && pWall->GetCutEnd() >= 0.5f)
                pLower = pNext;
            else if (bWalkable && dPrevious < -100.0f)
                pLower = pPrevious;
            GameEntity* pStairs = pWall->GetStairs();
            EXPECT_EQ(pStairs != nullptr, pLower != nullptr) << "piece " << i << " at z " << z;
            if (!pStairs || !pLower)
                continue;
            ++(pLower == pNext ? count.m_iTowardsNext : count.m_iTowardsPrevious);
            EXPECT_EQ(pStairs->GetDefinition()->GetName(), "Stairs");
            EXPECT_TRUE(pStairs->IsInWorld());
            EXPECT_EQ(pStairs->GetEstate(), pWall->GetEstate());
            // Beyond the piece's end towards the lower neighbour: half the stairs' 900 less 400
            // plus half the piece's 150 from the piece's centre, along the line.
            const float dx = pStairs->GetPosition().x - pWall->GetPosition().x;
            const float dy = pStairs->GetPosition().y - pWall->GetPosition().y;
            const float nx = pLower->GetPosition().x - pWall->GetPosition().x;
            const float ny = pLower->GetPosition().y - pWall->GetPosition().y;
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 125.0f, 0.05f) << "piece " << i;
            EXPECT_GT(dx * nx + dy * ny, 0.0f) << "piece " << i << ": the stairs face the lower neighbour";
        }
        return count;
    }

    TestSupport::TempDir m_User;
    WallPieceFactory m_WallPieces;
};
} // namespace

TEST_F(GatehouseRunnerTest, TheDefenderPassesTheGateAndTheWallRingKeepsTheAttackerOut)
{
    PathFindingManager& finder = PathFindingManager::sm_singleton;
    GameEntity* pGatehouse = FindGatehouse();
    ASSERT_NE(pGatehouse, nullptr);
    ASSERT_NE(pGatehouse->GetEstate(), nullptr);
    EXPECT_EQ(pGatehouse->GetEstate()->GetPlayer()->GetID(), DEFENDER);
    EXPECT_GT(finder.GetObstacleCount(), 0) << "the buildings stand in the path finder";

    // The gatehouse itself blocks: no straight line leads through it.
    VisVector_cl hit;
    const int32_t agent = 0;
    EXPECT_TRUE(finder.TestLineCollision(hit, agent, int32_t(OUTSIDE.x), int32_t(OUTSIDE.y),
                                         int32_t(INSIDE.x), int32_t(INSIDE.y)));
    // Neither do the ring's sides: east and west of the keep, north of it, and beside the gate.
    const int32_t sides[][4] = {{3400, 2500, 4400, 2500},
                                {2000, 2500, 3000, 2500},
                                {3200, 3000, 3200, 4000},
                                {3700, 1000, 3700, 2000}};
    for (const auto& side : sides)
        EXPECT_TRUE(finder.TestLineCollision(hit, agent, side[0], side[1], side[2], side[3]))
            << side[0] << "," << side[1];

    float fDefender = 0.0f, fAttacker = 0.0f;
    EXPECT_TRUE(PathThroughGate(DEFENDER, fDefender));
    EXPECT_GT(fDefender, 0.0f);
    EXPECT_FALSE(PathThroughGate(ATTACKER, fAttacker)) << "the attacker has no way in";
    {
        Nimbral::ScopedSimulationTick tick;
        for (uint32_t i = SAVED_TICK + 1; i <= SAVED_TICK + 500; ++i)
            finder.Tick(i);
    }
    EXPECT_TRUE(
        finder.CanNavigate(0, int32_t(DEFENDER), OUTSIDE.x, OUTSIDE.y, INSIDE.x, INSIDE.y, false, false));
    EXPECT_FALSE(
        finder.CanNavigate(0, int32_t(ATTACKER), OUTSIDE.x, OUTSIDE.y, INSIDE.x, INSIDE.y, false, false));

    // A closed gate shuts the defender out as well.
    {
        Nimbral::ScopedSimulationTick tick;
        pGatehouse->SetTunnelsEnabled(false);
    }
    float fClosed = 0.0f;
    EXPECT_FALSE(PathThroughGate(DEFENDER, fClosed));
    EXPECT_FALSE(
        finder.CanNavigate(0, int32_t(DEFENDER), OUTSIDE.x, OUTSIDE.y, INSIDE.x, INSIDE.y, false, false));
}

TEST_F(GatehouseRunnerTest, WallPiecesGetStairsWhereTheirNeighbourLiesLower)
{
    // The ring stands on the castle mound's flat top and its gentle southern slope: no two
    // neighbouring pieces lie more than 100 apart, so every piece is level and none has stairs.
    WallManager& walls = WallManager::m_sInstance;
    int iRingPieces = 0;
    for (const auto& spLine : walls.GetRenderableLines())
    {
        const StairsCount_s count = ExpectStairsByTheRule(spLine);
        EXPECT_EQ(count.m_iTowardsPrevious + count.m_iTowardsNext, 0);
        for (GameEntity* pPiece : spLine->GetPieces())
            iRingPieces += pPiece ? 1 : 0;
    }
    EXPECT_GE(iRingPieces, 30) << "the ring stands as pieces";

    // A stone wall run across the river north of the castle (its bed at y 7720 there), down one
    // steep bank and up the other: the pieces above a step get the sample game's stairs, facing
    // down on both banks.
    GameEntity* pGatehouse = FindGatehouse();
    ASSERT_NE(pGatehouse, nullptr);
    Nimbral::ScopedSimulationTick tick;
    WallChanges set;
    set.SetDefinition(FindWallDefinition("StoneWallStraight"));
    const float ends[2][2] = {{3200.0f, 6970.0f}, {3200.0f, 8470.0f}};
    for (const auto& end : ends)
    {
        WallChanges::PointChange point;
        point.m_iID = WallChanges::sm_iBuilderPointCounter++;
        VisVector_cl position(end[0], end[1], 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        point.m_vPosition = WallVector_s(position);
        set.AddPointChange(point);
    }
    WallChanges::LineChange line;
    line.m_iID = WallChanges::sm_iBuilderLineCounter++;
    line.m_iFirstPoint = WallChanges::sm_iBuilderPointCounter - 2;
    line.m_iSecondPoint = WallChanges::sm_iBuilderPointCounter - 1;
    set.AddLineChange(line);
    const int64_t iNext = WallLineData::m_sIDCounter;
    walls.CommitChanges(set, pGatehouse->GetEstate(), true);
    WallLineData* pLine = walls.FindWallLine(iNext);
    ASSERT_NE(pLine, nullptr);
    RenderableWallLine* pRenderable = walls.GetRenderableLineForID(pLine->GetID());
    ASSERT_NE(pRenderable, nullptr);
    const StairsCount_s count = ExpectStairsByTheRule(pRenderable);
    EXPECT_GE(count.m_iTowardsNext, 1) << "down the southern bank";
    EXPECT_GE(count.m_iTowardsPrevious, 1) << "down the northern bank";
}

// The ring the wall tool drew is joined to the gatehouse: each socket's end carries the socket's
// own short line into the gatehouse and the wall's first or last line, and the socket's embedded
// end lies inside the gatehouse, between the socket and the gatehouse's middle.
TEST_F(GatehouseRunnerTest, TheDrawnRingIsJoinedToBothSocketsOfTheGatehouse)
{
    GameEntity* pGatehouse = FindGatehouse();
    ASSERT_NE(pGatehouse, nullptr);
    const GameEntityDefinitionAttachments* pHolder = pGatehouse->GetDefinitionAttachments();
    ASSERT_NE(pHolder, nullptr);
    ASSERT_EQ(2u, pHolder->GetWallConnections().size());
    const float fCentre = pGatehouse->GetPosition().x;
    for (const VSmartPtr<WallConnection>& spSocket : pHolder->GetWallConnections())
    {
        ASSERT_TRUE(spSocket && spSocket->GetExternalPoint() && spSocket->GetEmbeddedPoint());
        const float fExternal = spSocket->GetExternalPoint()->GetPosition().x - fCentre;
        const float fEmbedded = spSocket->GetEmbeddedPoint()->GetPosition().x - fCentre;
        SCOPED_TRACE(spSocket->GetName());
        EXPECT_FLOAT_EQ(300.0f, std::fabs(fExternal));
        EXPECT_FLOAT_EQ(225.0f, std::fabs(fEmbedded));
        EXPECT_GT(fExternal * fEmbedded, 0.0f) << "on the socket's side of the middle";
        EXPECT_EQ(2, spSocket->GetExternalPoint()->GetNumLinesConnected());
    }
}
