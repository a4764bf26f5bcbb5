#include "pathfinding/PathFindingManager.h"

#include "nimbral/FrameworkCallbacks.h"

namespace TorvaneBase
{
PathFindingManager PathFindingManager::sm_singleton;

bool PathFindingManager::Init()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    m_bJoined = true;
    m_bInitialized = true;
    return true;
}

void PathFindingManager::LeaveSimulationTick()
{
    if (!m_bJoined)
        return;
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    m_bJoined = false;
}

void PathFindingManager::Tick(uint32_t iTick)
{
    (void)iTick;
    if (!m_bInitialized)
        return;
    // Formation orders and obstacle-set updates exist only with a loaded mesh.
}

bool PathFindingManager::IsShapeValid(const IntegerPoint2D* pCorners, int iCount) const
{
    if (!pCorners || iCount < 1 || !m_bNavMeshLoaded)
        return false;
    // The mesh test itself arrives with the navigation mesh.
    return false;
}

void PathFindingManager::DeInit()
{
    LeaveSimulationTick();
    m_iRandomSeed = 0;
    m_bInitialized = false;
    m_bNavMeshLoaded = false;
}
} // namespace TorvaneBase
