#include "walls/WallRenderables.h"

namespace TorvaneBase
{
// Interfaces only: their records serve type tests (archives refuse anything else in their
// place) and belong to no module, since nothing can be made of them by name.
V_IMPLEMENT_DYNAMIC(RenderableWallPoint, VisTypedEngineObject_cl, nullptr)
V_IMPLEMENT_DYNAMIC(RenderableWallLine, VisTypedEngineObject_cl, nullptr)
} // namespace TorvaneBase
