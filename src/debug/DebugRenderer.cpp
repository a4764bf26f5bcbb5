#include "debug/DebugRenderer.h"

namespace TorvaneBase
{
DebugRenderer DebugRenderer::sm_instance;
} // namespace TorvaneBase
