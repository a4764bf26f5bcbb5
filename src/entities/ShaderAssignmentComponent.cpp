#include "entities/ShaderAssignmentComponent.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ShaderAssignmentComponent, IVObjectComponent, &g_TorvaneModule)
} // namespace TorvaneBase
