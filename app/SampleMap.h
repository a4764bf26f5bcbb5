#pragma once
// The sample map's estates, shared by the map generator (the outlines of its
// "estate_map_info.dat") and the runner (the estate layer of a new game), so that the shapes the
// lobby shows are the estates the game plays.

#include "entities/MathUtils.h"
#include "grid/Location.h"

namespace SampleMap
{
// The estate a cell belongs to, by the estate IDs the game makes (0 the defender's castle, 1 the
// attacker's camp, 2 the village, 3 the forest): the castle site lies south of the river and west
// of the ford, the village south of it and east, the camp north of the river from the ford
// eastwards, the neutral forest north-west. Needs the world's grid (Location::SIZE).
inline int EstateOfCell(int x, int y)
{
    const float cx = (static_cast<float>(x) + 0.5f) * TorvaneBase::Location::SIZE;
    const float cy = (static_cast<float>(y) + 0.5f) * TorvaneBase::Location::SIZE;
    const float riverY = 6400.0f + 1400.0f * TorvaneBase::FastSin(cx / 2600.0f);
    if (cy < riverY)
        return cx < 7200.0f ? 0 : 2;
    return cx >= 5600.0f ? 1 : 3;
}
} // namespace SampleMap
