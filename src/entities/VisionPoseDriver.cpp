#include "entities/VisionPoseDriver.h"

#include "framework/LibraryStartup.h"

namespace TorvaneBase
{
using Nimbral::PoseDriverComponent;
V_IMPLEMENT_DYNCREATE(VisionPoseDriver, PoseDriverComponent, &g_TorvaneModule)
} // namespace TorvaneBase
