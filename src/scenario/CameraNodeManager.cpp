#include "scenario/CameraNodeManager.h"

namespace TorvaneBase
{
CameraNodeManager CameraNodeManager::sm_singleton;
} // namespace TorvaneBase
