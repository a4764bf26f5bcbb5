#include "environment/FullMapView.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FullMapView, VTypedObject, &g_TorvaneModule)
} // namespace TorvaneBase
