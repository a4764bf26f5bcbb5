#include "entities/FadeComponent.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FadeComponent, IVObjectComponent, &g_TorvaneModule)
} // namespace TorvaneBase
