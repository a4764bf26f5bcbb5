#include "nimbral/EntityLODComponent.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(EntityLODComponent, IVObjectComponent, &g_VisionEngineModule)
} // namespace Nimbral
