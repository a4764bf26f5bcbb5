#include "entities/HighlightComponent.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(HighlightComponent, IVObjectComponent, &g_TorvaneModule)
} // namespace TorvaneBase
