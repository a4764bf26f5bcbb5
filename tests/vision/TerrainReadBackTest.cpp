#include "vision/VEditableTerrain.h"
#include "vision/VTerrainReadBack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

TEST(TerrainReadBackTest, HeightsWhoseDifferencesOverflowReadBackAsDefinedPixels)
{
    // Finite heights a loaded scene may hold, so far apart that slopes and ranges overflow.
    VTerrainConfig config;
    config.m_iSectorCount[0] = config.m_iSectorCount[1] = 1;
    config.m_vSectorSize[0] = config.m_vSectorSize[1] = 100.0f;
    config.m_iHeightSamplesPerSector[0] = config.m_iHeightSamplesPerSector[1] = 4;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 1;
    VSmartPtr<VEditableTerrain> terrain = VEditableTerrain::Create(config);
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, (x + y) % 2 ? FLT_MAX : -FLT_MAX);

    std::vector<uint8_t> pixels(8 * 8 * 4, 7);
    Vision::ReadBackTopDownRender(*terrain,
                                  VisBoundingBox_cl(VisVector_cl(0, 0, 0), VisVector_cl(100, 100, 0)), 8, 8,
                                  -FLT_MAX, FLT_MAX, pixels.data());
    for (size_t i = 3; i < pixels.size(); i += 4)
        EXPECT_EQ(pixels[i], 255);
}
