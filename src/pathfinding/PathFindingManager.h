#pragma once
// The path finder: owner of the navigation mesh of the loaded world and the obstacles on it.
// So far its start-up (joined to the simulation tick, marked so the framework knows to leave
// it), its game-update tick, the seed of the navigation library's generator, and the
// shape-validity question that footprints ask; meshes, obstacles and paths grow here.

#include "vision/VVertex2f.h"
#include "pathfinding/IntegerPoint2D.h"
#include "vision/VisCallback.h"

#include <cstdint>

namespace TorvaneBase
{
class PathFindingManager : public IVisCallbackHandler_cl
{
public:
    static PathFindingManager sm_singleton;

    // Joins the framework's simulation-tick callback, marks itself joined and initialised.
    // False when the navigation library cannot be loaded (it is built in, so never so far).
    bool Init();
    bool IsInitialized() const { return m_bInitialized; }

    // Whether Init joined the simulation tick; at shutdown the framework leaves the callback
    // when it is set (LeaveSimulationTick leaves it and clears the mark).
    bool IsJoinedToSimulationTick() const { return m_bJoined; }
    void LeaveSimulationTick();

    // Once per game-update tick: formation orders and obstacle-set updates (none without a mesh).
    void Tick(uint32_t iTick);

    // The seed of the navigation library's generator, reseeded with the tick every tick so
    // random mesh positions are the same on every machine. Kept here until the library takes it.
    void SetNavigationRandomSeed(uint32_t iSeed) { m_iRandomSeed = iSeed; }
    uint32_t GetNavigationRandomSeed() const { return m_iRandomSeed; }

    bool IsNavMeshLoaded() const { return m_bNavMeshLoaded; }

    // Whether a polygon (corners in outline order) may stand on the mesh. Without a loaded
    // mesh no position is on it, so no shape is valid.
    bool IsShapeValid(const IntegerPoint2D* pCorners, int iCount) const;

    // Per world: the navigation mesh over the terrain's bounds, and its release. The mesh and its
    // obstacle sets come with the path finder; until then no mesh is loaded.
    void LoadMesh(const VVertex2f& vMin, const VVertex2f& vMax)
    {
        m_vMeshMin = vMin;
        m_vMeshMax = vMax;
    }
    void UnloadMesh() { m_bNavMeshLoaded = false; }
    // Applies the obstacle changes waiting for the next swap of the obstacle sets (none yet).
    void FlushObstacleUpdates() {}

    // Per game: empties the navigation caches and the formation orders (none yet).
    void Reset() {}
    // Back to the state at load: leaves the tick, not initialised, seed 0.
    void DeInit();

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override { (void)pData; }

private:
    VVertex2f m_vMeshMin;
    VVertex2f m_vMeshMax;
    uint32_t m_iRandomSeed = 0;
    bool m_bInitialized = false;
    bool m_bJoined = false;
    bool m_bNavMeshLoaded = false;
};
} // namespace TorvaneBase
