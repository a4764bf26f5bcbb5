#include "terrain/WaterManager.h"

namespace TorvaneBase
{
WaterManager WaterManager::ms_instance;
} // namespace TorvaneBase
