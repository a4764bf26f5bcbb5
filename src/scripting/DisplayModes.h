#pragma once
// The display modes the menus offer: the adapter's 32-bit modes, a size repeated by the mode
// right before it listed once, sorted by width, then height (a stable sort, so refresh rates of
// one size keep the adapter's order).

#include "vision/VisionEngine.h"

#include <vector>

namespace TorvaneBase
{
std::vector<VVideoMode_s> BuildDisplayModeList(const VisVideo_cl& video);
} // namespace TorvaneBase
