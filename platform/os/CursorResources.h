#pragma once
// The game executable's cursor resources (numbers 150 to 175) and which one each cursor texture
// of the game's interface shows as the system pointer. Loading a resource stands for LoadImage
// of a 48 x 48 shared cursor from the executable's module: the same number always gives the same
// handle, and a number outside the executable's resources gives none.

#include "os/WinApi.h"

namespace OS
{
constexpr int CURSOR_RESOURCE_FIRST = 150;
constexpr int CURSOR_RESOURCE_LAST = 175;
// The resource of any texture path not in the table (the hand).
constexpr int CURSOR_RESOURCE_DEFAULT = 159;

// The resource shown for a cursor texture path (compared exactly, case and all).
int GetCursorResourceForTexture(const char* szTexturePath);
// The shared handle of a cursor resource, or null when the executable has none of that number.
HCURSOR LoadCursorResource(int iResource);
} // namespace OS
