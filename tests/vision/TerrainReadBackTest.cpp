/*
 * Fills small terrains with computed heights and checks what is read back from them. One test
 * renders extreme heights to an image and checks the fourth byte of each pixel; the other sweeps
 * positions and compares the combined height and normal query with the two separate ones.
 */
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainReadBack.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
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
    // Samples alternate like a chessboard: (0, 0) gets -FLT_MAX and (1, 0) FLT_MAX, so the step
    // between direct neighbours is twice FLT_MAX, which is infinity in a float.
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, (x + y) % 2 ? FLT_MAX : -FLT_MAX);

    // 64 pixels of 4 bytes, preset to 7 so that a pixel the render skips fails the check for 255.
    std::vector<uint8_t> pixels(8 * 8 * 4, 7);
    Vision::ReadBackTopDownRender(*terrain,
                                  VisBoundingBox_cl(VisVector_cl(0, 0, 0), VisVector_cl(100, 100, 0)), 8, 8,
                                  -FLT_MAX, FLT_MAX, pixels.data());
    for (size_t i = 3; i < pixels.size(); i += 4)
        EXPECT_EQ(pixels[i], 255);
}

// The read-back takes height and normal from one look at the samples: both must be those the
// separate queries give, bit for bit, anywhere (between samples, on them, at and past the edges).
TEST(TerrainReadBackTest, HeightAndNormalTogetherAreTheSeparateQueries)
{
    VTerrainConfig config;
    config.m_iSectorCount[0] = 2;
    config.m_iSectorCount[1] = 3;
    config.m_vSectorSize[0] = 100.0f;
    config.m_vSectorSize[1] = 80.0f;
    config.m_iHeightSamplesPerSector[0] = 5;
    config.m_iHeightSamplesPerSector[1] = 4;
    config.m_iTilesPerSector[0] = config.m_iTilesPerSector[1] = 1;
    VSmartPtr<VEditableTerrain> terrain = VEditableTerrain::Create(config);
    // Uneven heights within -20 to 61.4: sample (1, 0) gets 37 % 23 = 14, so 14 * 3.7 - 20 = 31.8.
    for (int y = 0; y < terrain->GetSamplesY(); ++y)
        for (int x = 0; x < terrain->GetSamplesX(); ++x)
            terrain->SetHeightSample(x, y, static_cast<float>((x * 37 + y * 11) % 23) * 3.7f - 20.0f);
    // Compares bits, since == would take 0.0 and -0.0 as equal and a NaN as different from itself.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // The terrain spans 2 * 100 by 3 * 80 units, so the sweep starts 15 units outside and runs
    // past the far edges at 200 and 240.
    for (float y = -15.0f; y <= 255.0f; y += 6.3f)
        for (float x = -15.0f; x <= 215.0f; x += 4.9f)
        {
            const VLargePosition pos = terrain->GetConfig().ToLargePosition(VisVector_cl(x, y, 0.0f));
            float fHeight = 0.0f;
            VisVector_cl n;
            terrain->GetHeightAndNormalAtWorldPos(pos, fHeight, n);
            const VisVector_cl expected = terrain->GetNormalAtWorldPos(pos);
            ASSERT_TRUE(same(fHeight, terrain->GetHeightAtWorldPos(pos))) << x << ", " << y;
            ASSERT_TRUE(same(n.x, expected.x) && same(n.y, expected.y) && same(n.z, expected.z))
                << x << ", " << y;
        }
}
