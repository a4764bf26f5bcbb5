/*
 * Holds the dynamic-creation macro for LightEntity, whose own methods are inline.
 */
#include "nimbral/LightEntity.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(LightEntity, VisBaseEntity_cl, &g_VisionEngineModule)
} // namespace Nimbral
