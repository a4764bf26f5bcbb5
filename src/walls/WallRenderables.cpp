#include "walls/WallRenderables.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNAMIC(RenderableWallPoint, VisTypedEngineObject_cl, &g_TorvaneModule)
V_IMPLEMENT_DYNAMIC(RenderableWallLine, VisTypedEngineObject_cl, &g_TorvaneModule)
} // namespace TorvaneBase
