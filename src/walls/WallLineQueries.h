#pragma once
// Questions about the registered wall lines that placing a building across walls asks (a
// gatehouse joining a wall): which lines a circle touches, their mean direction, the wall
// pieces that belong to them, and where the building has to stand and turn to sit across
// them. The queries read the wall manager and change nothing in the graph; only the fit moves
// the building (and the current builder), and puts both back when it fails.

#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class GameEntity;
class WallLineData;

// One line found by GetWallLinesInRadius.
struct WallLineHit_s
{
    WallLineData* line = nullptr; // registered, not owned
    // Crossings of the line with the circle, 0 to 2; 0 for a line lying inside.
    uint16_t hitCount = 0;
    VisVector_cl firstHit;  // zero when there is none
    VisVector_cl secondHit; // zero when there is none
    bool inside = false;    // both ends lie within the radius
};

// Appends, in ascending line id, every complete registered line with both ends inside the
// radius (3-D distance) or crossing the circle (in the ground plane).
void GetWallLinesInRadius(const VisVector_cl& vCentre, float fRadius, std::vector<WallLineHit_s>& out);
// The direction, in degrees in (-180, 180], of the sum of the lines' flat unit directions
// (point 0 to point 1); 0 when they cancel out.
float GetMeanWallDirection(const std::vector<WallLineHit_s>& hits);
// Appends the level wall pieces of each line's renderable, then its two end pieces.
void GetWallEntitiesOfLines(std::vector<GameEntity*>& out, const std::vector<WallLineHit_s>& hits);
// Stands the entity across the crossing lines (one: on the line nearest the origin; two
// meeting at a joint: on their bisector; none: where it is), turned along them, and runs the
// builders' placement test ignoring the lines' own pieces. With bUseBuilder the current
// builder (when there is one) gives the origin and follows the entity. Three or more crossing
// lines, two without a joint or a failed test put everything back and give false.
bool FitEntityToWallLines(GameEntity* pEntity, bool bUseBuilder, const std::vector<WallLineHit_s>& hits);
} // namespace TorvaneBase
