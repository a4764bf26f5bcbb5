/*
 * Provides one shared manager, created on first use, whose terrain list is emptied before a new
 * terrain goes in.
 */
#include "vision/VTerrainManager.h"

VTerrainManager& VTerrainManager::GlobalManager()
{
    static VTerrainManager manager;
    return manager;
}

void VTerrainManager::SetTerrain(VEditableTerrain* pTerrain)
{
    m_Terrains.clear();
    if (pTerrain)
        m_Terrains.emplace_back(pTerrain);
}
