#pragma once
// The second bundled map, "siege4", shared by the map generator (its terrain and the outlines of
// its "estate_map_info.dat") and the runner (the lords, castles, armies and orders of a new game
// on it), so that what the lobby shows is what the game plays.
//
// 256 x 256 cells of 200 units (51,200 units a side). Four lords in two teams: the defenders
// (players 1 and 2) hold a castle each in the south, the attackers (players 3 and 4) a camp each
// in the north, straight across from the castle they besiege. The estates are the map's four
// quarters, by the estate IDs the game makes: 0 and 1 the western and eastern castle, 2 and 3 the
// western and eastern camp.

#include "entities/MathUtils.h"
#include "grid/Location.h"

namespace Siege4Map
{
constexpr const char* NAME = "siege4";
constexpr float SIDE = 51200.0f;
constexpr float HALF = SIDE / 2.0f;

struct Site_s
{
    float m_fX, m_fY;
};
// The keeps of the two castles (estates 0 and 1) and the barracks of the two camps (2 and 3).
constexpr Site_s KEEPS[2] = {{12800.0f, 12800.0f}, {38400.0f, 12800.0f}};
constexpr Site_s CAMPS[2] = {{12800.0f, 32000.0f}, {38400.0f, 32000.0f}};
// Where a camp's host forms up before its castle: north of the castle's northern wall (which
// runs 900 units north of the keep), with room for the column to arrive.
constexpr float FRONT_NORTH_OF_KEEP = 2100.0f;
constexpr float FRONT_EAST_OF_KEEP = 300.0f;
// The raised sites: castles on mounds of radius 2,000, camps on flats of radius 1,500.
constexpr float CASTLE_MOUND = 2000.0f;
constexpr float CAMP_FLAT = 1500.0f;

// The estate of a cell: the map's quarters. Needs the world's grid (Location::SIZE).
inline int EstateOfCell(int x, int y)
{
    const float cx = (static_cast<float>(x) + 0.5f) * TorvaneBase::Location::SIZE;
    const float cy = (static_cast<float>(y) + 0.5f) * TorvaneBase::Location::SIZE;
    return (cy < HALF ? 0 : 2) + (cx < HALF ? 0 : 1);
}

inline float Square(float x)
{
    return x * x;
}

// Height at a world position: long low hills, the castles on flat-topped mounds and the camps
// on levelled ground. Only the library's own float arithmetic (its fast sine), so every machine
// computes the same heights.
inline float HeightAt(float x, float y)
{
    using TorvaneBase::FastSin;
    float height = 240.0f + 160.0f * FastSin(x / 4100.0f) * FastSin(y / 3700.0f + 1.0f) +
                   60.0f * FastSin((x - y) / 2300.0f);
    for (const Site_s& keep : KEEPS)
        if (Square(x - keep.m_fX) + Square(y - keep.m_fY) < CASTLE_MOUND * CASTLE_MOUND)
            height = height < 460.0f ? 460.0f : height;
    for (const Site_s& camp : CAMPS)
        if (Square(x - camp.m_fX) + Square(y - camp.m_fY) < CAMP_FLAT * CAMP_FLAT)
            height = 300.0f;
    return height;
}
} // namespace Siege4Map
