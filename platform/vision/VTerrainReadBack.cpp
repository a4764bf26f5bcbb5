/*
 * Fills a BGRA image pixel by pixel from the terrain's height and normal under each one. The
 * height chooses the blend of the ground colours, the normal the light, and ToByte cuts each
 * product down to a byte. The caller's buffer must hold iWidth * iHeight * 4 bytes.
 */
#include "vision/VTerrainReadBack.h"

#include "vision/VEditableTerrain.h"

#include <algorithm>
#include <cmath>

namespace
{
// A loaded heightfield may hold heights far enough apart that their differences overflow: such
// a shade is not a number and its pixel is black rather than an undefined conversion.
uint8_t ToByte(float fValue)
{
    return std::isfinite(fValue) ? static_cast<uint8_t>(std::clamp(fValue, 0.0f, 255.0f)) : 0;
}
} // namespace

namespace Vision
{
void ReadBackTopDownRender(const VEditableTerrain& terrain, const VisBoundingBox_cl& area, int iWidth,
                           int iHeight, float fLow, float fHigh, uint8_t* pBgra)
{
    constexpr float LIGHT[3] = {0.40824829f, 0.40824829f, 0.81649658f};
    const float fRange = fHigh - fLow;
    for (int py = 0; py < iHeight; ++py)
    {
        // The half moves the sample to the pixel's centre: 4 rows over y 0 to 100 sample 12.5,
        // 37.5, 62.5 and 87.5.
        const float y = area.m_vMin.y + (static_cast<float>(py) + 0.5f) / static_cast<float>(iHeight) *
                                            (area.m_vMax.y - area.m_vMin.y);
        for (int px = 0; px < iWidth; ++px)
        {
            const float x = area.m_vMin.x + (static_cast<float>(px) + 0.5f) / static_cast<float>(iWidth) *
                                                (area.m_vMax.x - area.m_vMin.x);
            float fHeight = 0.0f;
            VisVector_cl n;
            terrain.GetHeightAndNormalAtWorldPos(
                terrain.GetConfig().ToLargePosition(VisVector_cl(x, y, 0.0f)), fHeight, n);
            const float fLit = 0.5f + 0.5f * std::max(0.0f, n.x * LIGHT[0] + n.y * LIGHT[1] + n.z * LIGHT[2]);
            // An empty or reversed range would divide by zero or flip the blend, so everything
            // then counts as low ground.
            const float f = fRange > 0.0f ? std::clamp((fHeight - fLow) / fRange, 0.0f, 1.0f) : 0.0f;
            uint8_t* p =
                pBgra + (static_cast<size_t>(py) * static_cast<size_t>(iWidth) + static_cast<size_t>(px)) * 4;
            // With f 0.5 and fLit 0.5 the pixel is 48, 66, 64.
            p[0] = ToByte((64.0f + 64.0f * f) * fLit);
            p[1] = ToByte((128.0f + 8.0f * f) * fLit);
            p[2] = ToByte((96.0f + 64.0f * f) * fLit);
            p[3] = 255;
        }
    }
}
} // namespace Vision
