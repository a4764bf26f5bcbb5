#pragma once
// A path finder over a flat grid mesh in a private data folder, for the path-finding tests.

#include "navigation/CollisionContext.h"
#include "navigation/Mesh.h"
#include "navigation/ObstacleSet.h"
#include "nimbral/FileManager.h"
#include "nimbral/GameManager.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace PathFindingTest
{
using namespace TorvaneBase;

class PathFinderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = std::filesystem::temp_directory_path() / ("torvane_pf_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Dir);
        Nimbral::FileManager::Instance().SetDataDirectory(m_Dir.string());
        Nimbral::GameManager::Instance().SetCurrentMapName("");
        Vision::Error.SetEchoToStderr(false);
        ASSERT_TRUE(Manager().Init());
    }
    void TearDown() override
    {
        Manager().DeInit();
        DoubleBufferedObstacleSet::SetThreadCreationHook(nullptr);
        DoubleBufferedObstacleSet::SetWorkerHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_Dir, ec);
    }

    static PathFindingManager& Manager() { return PathFindingManager::sm_singleton; }
    // A 20000 x 20000 grid mesh from (0, 0).
    static void LoadGrid() { Manager().LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(20000.0f, 20000.0f)); }
    static DoubleBufferedObstacleSet& Set() { return *Manager().GetAgent(0)->m_pObstacleSet; }

    // A clockwise square of half-size h around (x, y).
    static std::vector<IntegerPoint2D> Square(int32_t x, int32_t y, int32_t h)
    {
        return {{x - h, y - h}, {x - h, y + h}, {x + h, y + h}, {x + h, y - h}};
    }
    static Navigation::Obstacle* AddSquare(int32_t x, int32_t y, int32_t h)
    {
        const std::vector<IntegerPoint2D> s = Square(x, y, h);
        return Manager().AddObstacle(s.data(), int(s.size()));
    }
    // Whether the agent crossing the grid along y = 10000 from x = 1000 to 19000 is blocked.
    static bool Blocked()
    {
        VisVector_cl hit;
        const int32_t agent = 0;
        return Manager().TestLineCollision(hit, agent, 1000, 10000, 19000, 10000);
    }

    std::filesystem::path m_Dir;
};
} // namespace PathFindingTest
