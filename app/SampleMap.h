#pragma once
// The sample map's estates and water, shared by the map generator (the outlines of its
// "estate_map_info.dat", the water pieces of its scene) and the runner (the estate and logic
// layers of a new game), so that the shapes the lobby shows are the estates the game plays, and
// the water a player sees is the water the game's rules and its minimap know.

#include "entities/MathUtils.h"
#include "grid/Location.h"

#include <cstdint>

namespace SampleMap
{
// The river's middle line: y at a world x, winding across the map from west to east.
inline float RiverY(float x)
{
    return 6400.0f + 1400.0f * TorvaneBase::FastSin(x / 2600.0f);
}

// The ford: the river's shallow stretch, which units cross.
inline bool InFord(float x)
{
    return x > 5600.0f && x < 7200.0f;
}

// The water pieces. The river: boxes RIVER_STEP long from the map's west edge, RIVER_WIDTH
// across (the valley's wet part), each centred on the middle line at its own middle. The moat:
// MOAT_PIECES boxes of MOAT_BOX on a circle of MOAT_RADIUS round the castle mound.
constexpr float RIVER_STEP = 400.0f;
constexpr float RIVER_WIDTH = 900.0f;
constexpr int MOAT_PIECES = 16;
constexpr float MOAT_RADIUS = 1350.0f;
constexpr float MOAT_BOX = 360.0f;
constexpr float MOUND_X = 3200.0f;
constexpr float MOUND_Y = 2600.0f;

inline float RiverPieceCentreX(float x)
{
    return (static_cast<float>(static_cast<int>(x / RIVER_STEP)) + 0.5f) * RIVER_STEP;
}

// Moat piece i's centre.
inline float MoatPieceX(int i)
{
    return MOUND_X + MOAT_RADIUS * TorvaneBase::FastCos(6.2831853f * static_cast<float>(i) / MOAT_PIECES);
}
inline float MoatPieceY(int i)
{
    return MOUND_Y + MOAT_RADIUS * TorvaneBase::FastSin(6.2831853f * static_cast<float>(i) / MOAT_PIECES);
}

// The logic bits of a cell's water (the game's RIVER 16 and MOAT 128): a cell is water when its
// centre lies in a water piece; the ford is river water too. Needs the world's grid.
constexpr uint16_t LOGIC_RIVER = 16;
constexpr uint16_t LOGIC_MOAT = 128;
inline uint16_t WaterOfCell(int x, int y)
{
    const float cx = (static_cast<float>(x) + 0.5f) * TorvaneBase::Location::SIZE;
    const float cy = (static_cast<float>(y) + 0.5f) * TorvaneBase::Location::SIZE;
    uint16_t iBits = 0;
    const float riverY = RiverY(RiverPieceCentreX(cx));
    if (cx >= 0.0f && (cy > riverY ? cy - riverY : riverY - cy) < RIVER_WIDTH / 2.0f)
        iBits |= LOGIC_RIVER;
    for (int i = 0; i < MOAT_PIECES; ++i)
    {
        const float dx = cx - MoatPieceX(i), dy = cy - MoatPieceY(i);
        if ((dx < 0.0f ? -dx : dx) < MOAT_BOX / 2.0f && (dy < 0.0f ? -dy : dy) < MOAT_BOX / 2.0f)
            iBits |= LOGIC_MOAT;
    }
    return iBits;
}

// The estate a cell belongs to, by the estate IDs the game makes (0 the defender's castle, 1 the
// attacker's camp, 2 the village, 3 the forest): the castle site lies south of the river and west
// of the ford, the village south of it and east, the camp north of the river from the ford
// eastwards, the neutral forest north-west. Needs the world's grid (Location::SIZE).
inline int EstateOfCell(int x, int y)
{
    const float cx = (static_cast<float>(x) + 0.5f) * TorvaneBase::Location::SIZE;
    const float cy = (static_cast<float>(y) + 0.5f) * TorvaneBase::Location::SIZE;
    const float riverY = RiverY(cx);
    if (cy < riverY)
        return cx < 7200.0f ? 0 : 2;
    return cx >= 5600.0f ? 1 : 3;
}
} // namespace SampleMap
