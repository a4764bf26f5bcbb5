#include "environment/LightManager.h"

namespace TorvaneBase
{
LightManager LightManager::sm_instance;
} // namespace TorvaneBase
