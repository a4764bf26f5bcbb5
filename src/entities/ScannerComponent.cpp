#include "entities/ScannerComponent.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ScannerComponent, IVObjectComponent, &g_TorvaneModule)
} // namespace TorvaneBase
