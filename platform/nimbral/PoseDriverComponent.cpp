/*
 * Registers the pose driver and its physics variant with the engine module.
 */
#include "nimbral/PoseDriverComponent.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(PoseDriverComponent, IVObjectComponent, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(PhysicsPoseDriverComponent, PoseDriverComponent, &g_VisionEngineModule)
} // namespace Nimbral
