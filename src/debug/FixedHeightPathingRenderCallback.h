#pragma once
// Draws the path finder's debug lines in the 3-D view, 100 units above the terrain at each end
// so they show over the ground they lie on.

#include "pathfinding/PathingRenderCallback.h"

namespace TorvaneBase
{
class FixedHeightPathingRenderCallback : public PathingRenderCallback
{
public:
    // Lift of the line ends above the terrain, in world units.
    static constexpr float HEIGHT_ABOVE_TERRAIN = 100.0f;

    // The four colour values arrive blue first: c0 is blue, c1 green, c2 red, c3 alpha.
    void DrawLine(int iStartX, int iStartY, int iEndX, int iEndY, int iC0, int iC1, int iC2,
                  int iC3) override;
};
} // namespace TorvaneBase
