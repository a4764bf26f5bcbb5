#pragma once
// The read-back of a top-down render of the terrain, as a headless engine gives it: no scene is
// drawn; each pixel is a shading of the heightfield under its centre. Low ground is grass
// (96, 128, 64), the highest ground rock (160, 136, 128), blended by the height's place in
// [fLow, fHigh]; the colour is lit at half ambient plus half the diffuse light of one sun from
// the south-west at 55 degrees (direction (1, 1, 2) normalised), as the render's fixed ambient
// of 0.5 and the default sun would give. Bytes per pixel: blue, green, red, alpha 255; rows run
// along world y from the area's minimum. A function of heights and normals only, so every run
// and every machine reads back the same pixels.

#include "vision/VisBoundingBox.h"

#include <cstdint>

class VEditableTerrain;

namespace Vision
{
void ReadBackTopDownRender(const VEditableTerrain& terrain, const VisBoundingBox_cl& area, int iWidth,
                           int iHeight, float fLow, float fHigh, uint8_t* pBgra);
} // namespace Vision
