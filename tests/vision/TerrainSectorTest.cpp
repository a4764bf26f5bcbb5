// A terrain sector's model-to-lightmap transform: 0 to 1 across the sector, in x and y each by
// its own extent, and the identity for a sector of no extent.

#include "vision/VTerrainSector.h"

#include <gtest/gtest.h>

#include <array>

TEST(TerrainSectorTest, TheLightmapTransformSpansTheSectorAndIsTheIdentityWithoutExtent)
{
    VTerrainSector sector(nullptr, 1, 2);
    sector.SetDefaultBoundingBox(VisBoundingBox_cl(VisVector_cl(200, 400, 0), VisVector_cl(300, 800, 50)));
    const std::array<float, 4> t = sector.GetLightmapTransform();
    EXPECT_EQ((std::array<float, 4>{1.0f / 100.0f, 1.0f / 400.0f, -2.0f, -1.0f}), t);
    const std::array<float, 4> identity = {1.0f, 1.0f, 0.0f, 0.0f};
    for (const VisBoundingBox_cl& flat :
         {VisBoundingBox_cl(VisVector_cl(200, 400, 0), VisVector_cl(200, 800, 0)),
          VisBoundingBox_cl(VisVector_cl(200, 400, 0), VisVector_cl(300, 400, 0))})
    {
        sector.SetDefaultBoundingBox(flat);
        EXPECT_EQ(identity, sector.GetLightmapTransform());
    }
}
