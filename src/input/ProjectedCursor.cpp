#include "input/ProjectedCursor.h"

namespace TorvaneBase
{
ProjectedCursor ProjectedCursor::sm_instance;
} // namespace TorvaneBase
