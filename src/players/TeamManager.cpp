#include "players/TeamManager.h"

namespace TorvaneBase
{
TeamManager TeamManager::sm_singleton;
} // namespace TorvaneBase
