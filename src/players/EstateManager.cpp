#include "players/EstateManager.h"

namespace TorvaneBase
{
EstateManager EstateManager::sm_instance;
} // namespace TorvaneBase
