#pragma once
// The obstacle map the path-finder and path benchmarks share: a 51,200-unit square map (256 x
// 256 cells of 200 units) with 2,000 buildings and 3,000 wall pieces at random places, the
// density of a large castle map late in a game.

#include "pathfinding/IntegerPoint2D.h"
#include "pathfinding/PathFindingManager.h"
#include "vision/VisError.h"

#include <cstdint>
#include <random>
#include <vector>

namespace ObstacleMap
{
constexpr int32_t MAP = 51200;
constexpr int BUILDINGS = 2000;
constexpr int WALL_PIECES = 3000;

// A building (a square 200 to 600 a side) or a wall piece (40 x 300, along x or y), clockwise,
// at least 1000 from the map's edge.
inline std::vector<TorvaneBase::IntegerPoint2D> RandomObstacle(std::mt19937& rng, bool bWall)
{
    std::uniform_int_distribution<int32_t> pos(1000, MAP - 1000);
    const int32_t x = pos(rng), y = pos(rng);
    int32_t hx, hy;
    if (bWall)
    {
        const bool bAlongX = rng() % 2 == 0;
        hx = bAlongX ? 150 : 20;
        hy = bAlongX ? 20 : 150;
    }
    else
        hx = hy = std::uniform_int_distribution<int32_t>(100, 300)(rng);
    return {{x - hx, y - hy}, {x - hx, y + hy}, {x + hx, y + hy}, {x + hx, y - hy}};
}

// The path finder, quiet, with the map's grid mesh loaded and nothing on it.
inline TorvaneBase::PathFindingManager& Start()
{
    Vision::Error.SetEchoToStderr(false);
    TorvaneBase::PathFindingManager& manager = TorvaneBase::PathFindingManager::sm_singleton;
    if (!manager.IsInitialized())
        manager.Init();
    manager.LoadMesh(VVertex2f(0.0f, 0.0f), VVertex2f(float(MAP), float(MAP)));
    return manager;
}

// The buildings, then the wall pieces, added to the path finder (not yet exchanged); the
// obstacles it took.
inline std::vector<Navigation::Obstacle*> AddObstacles(TorvaneBase::PathFindingManager& manager,
                                                       std::mt19937& rng)
{
    std::vector<Navigation::Obstacle*> added;
    for (int i = 0; i < BUILDINGS + WALL_PIECES; ++i)
        if (Navigation::Obstacle* pObstacle =
                manager.AddObstacle(RandomObstacle(rng, i >= BUILDINGS).data(), 4))
            added.push_back(pObstacle);
    return added;
}
} // namespace ObstacleMap
