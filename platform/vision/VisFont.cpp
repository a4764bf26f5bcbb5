/*
 * Defines the global font table that callers share as Vision::Fonts.
 */
#include "vision/VisFont.h"

namespace Vision
{
VisFontResourceManager_cl Fonts;
}
