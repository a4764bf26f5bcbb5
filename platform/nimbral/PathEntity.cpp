/*
 * Registers the path entity with the engine module for dynamic creation.
 */
#include "nimbral/PathEntity.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(PathEntity, HeavyEntity, &g_VisionEngineModule)
} // namespace Nimbral
