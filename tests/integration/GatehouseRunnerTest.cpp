// The castle's gatehouse in the running sample game: the runner plays the bundled game and
// saves it; the saved game, loaded here, shows what the gate lets through. Its passage serves the
// defender's side, whose paths run through the gatehouse; the castle's wall ring, standing as
// wall pieces from the gatehouse round the keep, keeps the attacker out, and a closed gate shuts
// the defender out too.

#include "TestSupport.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "entities/GameEntityManager.h"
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
#include "vision/VSceneFile.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

using namespace TorvaneBase;

namespace
{
constexpr uint32_t DEFENDER = 1;
constexpr uint32_t ATTACKER = 2;
// Before and behind the gatehouse standing at (3200, 1500), facing north into the castle.
const VisVector_cl OUTSIDE(3200.0f, 800.0f, 0.0f);
const VisVector_cl INSIDE(3200.0f, 2000.0f, 0.0f);

class GatehouseRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string save = (m_User.Path() / "gate.sgd").string();
        const TestSupport::ProcessResult run = TestSupport::RunRunner(
            "--quiet --ticks 100 --user-dir '" + m_User.Path().string() + "' --save '" + save + "'");
        ASSERT_EQ(0, run.m_iExitCode) << run.m_sOutput;

        Vision::Error.SetEchoToStderr(false);
        Nimbral::FileManager& files = Nimbral::FileManager::Instance();
        files.SetDataDirectory(std::string(TORVANE_SOURCE_DIR) + "/game");
        files.SetUserDirectory((m_User.Path() / "here").string());
        Nimbral::LocaleManager::Instance().LoadLanguage("en");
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

    TestSupport::TempDir m_User;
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
        for (uint32_t i = 101; i <= 600; ++i)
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
