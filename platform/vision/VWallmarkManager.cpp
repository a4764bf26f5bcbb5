/*
 * Hands out the one wallmark manager, built on first call.
 */
#include "vision/VWallmarkManager.h"

VWallmarkManager& VWallmarkManager::GlobalManager()
{
    static VWallmarkManager s_Manager;
    return s_Manager;
}
