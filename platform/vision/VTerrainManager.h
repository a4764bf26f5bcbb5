#pragma once
// The engine's terrain resources: the terrains of the loaded scene (a scene holds at most
// one). The scene file loader puts the scene's terrain here; unloading a scene empties it.

#include "vision/VEditableTerrain.h"
#include "vision/VRefCounter.h"

#include <cstdint>
#include <vector>

class VTerrainManager
{
public:
    static VTerrainManager& GlobalManager();

    int GetResourceCount() const { return static_cast<int>(m_Terrains.size()); }
    VEditableTerrain* GetResourceByIndex(int iIndex) const
    {
        return iIndex >= 0 && iIndex < GetResourceCount() ? m_Terrains[static_cast<size_t>(iIndex)].GetPtr() : nullptr;
    }
    // Replaces the scene's terrain (null removes it).
    void SetTerrain(VEditableTerrain* pTerrain);
    void RemoveAllTerrains() { m_Terrains.clear(); }

    // The engine's resource clock, stamped into sectors when their render data is made.
    uint32_t GetResourceTime() const { return m_iResourceTime; }
    void AdvanceResourceTime() { ++m_iResourceTime; }

private:
    std::vector<VSmartPtr<VEditableTerrain>> m_Terrains;
    uint32_t m_iResourceTime = 1;
};
