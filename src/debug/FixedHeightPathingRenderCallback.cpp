/*
 * Turns each flat line of the path finder into a 3-D one by looking up the terrain height at its
 * two ends.
 */
#include "debug/FixedHeightPathingRenderCallback.h"

#include "terrain/TerrainManager.h"
#include "vision/VisDebugRenderer.h"

#include <cstdint>

namespace TorvaneBase
{
void FixedHeightPathingRenderCallback::DrawLine(int iStartX, int iStartY, int iEndX, int iEndY, int iC0,
                                                int iC1, int iC2, int iC3)
{
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    VisVector_cl vStart(float(iStartX), float(iStartY), 0.0f);
    VisVector_cl vEnd(float(iEndX), float(iEndY), 0.0f);
    vStart.z = terrain.GetHeightAtPosition(vStart) + HEIGHT_ABOVE_TERRAIN;
    vEnd.z = terrain.GetHeightAtPosition(vEnd) + HEIGHT_ABOVE_TERRAIN;
    // The colour is built red first, so c0 to c2 of 10, 20, 30 give red 30, green 20, blue 10.
    const VColorRef color{uint8_t(iC2), uint8_t(iC1), uint8_t(iC0), uint8_t(iC3)};
    Vision::DebugRenderer.RenderLine(vStart, vEnd, color, 1.0f);
}
} // namespace TorvaneBase
