#include "terrain/TerrainManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "vision/VSceneLoader.h"
#include "vision/VisionEngine.h"

#include <cfloat>

namespace TorvaneBase
{
TerrainManager TerrainManager::sm_singleton;

TerrainManager::TerrainManager() : m_fMinHeight(FLT_MAX), m_fMaxHeight(-FLT_MAX)
{
}

bool TerrainManager::Init()
{
    JoinCallbacks();
    return true;
}

void TerrainManager::JoinCallbacks()
{
    VSceneLoader::OnCustomChunkSerialization.RegisterCallback(this);
    Vision::Callbacks.OnWorldInit.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void TerrainManager::DeInit()
{
    VSceneLoader::OnCustomChunkSerialization.DeregisterCallback(this);
    Vision::Callbacks.OnWorldInit.DeregisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

bool TerrainManager::OnAfterWorldLoaded(bool bCreateBorders)
{
    (void)bCreateBorders;
    // The engine offers no terrain resource yet, so there is nothing to set up.
    return false;
}

void TerrainManager::OnBeforeWorldUnloaded()
{
    static constexpr Layer_e RELEASE_ORDER[LAYER_COUNT] = {LAYER_SHROUD, LAYER_DEBUG,   LAYER_TEMP,    LAYER_CHANNEL,
                                                           LAYER_HEIGHT, LAYER_ENTITY,  LAYER_SPREAD,  LAYER_CONTEXT,
                                                           LAYER_LOGIC,  LAYER_ESTATE, LAYER_OCCUPANCY};
    for (Layer_e eLayer : RELEASE_ORDER)
        m_spLayers[eLayer] = nullptr;
    m_bLoaded = false;
}

float TerrainManager::GetHeightAtPosition(const VisVector_cl& vPosition) const
{
    (void)vPosition;
    return 0.0f;
}

void TerrainManager::SetBounds(const VVertex2f& vMin, const VVertex2f& vMax)
{
    m_vMin = vMin;
    m_vMax = vMax;
}

VisTypedEngineObject_cl* TerrainManager::GetLayer(Layer_e eLayer) const
{
    return eLayer >= 0 && eLayer < LAYER_COUNT ? m_spLayers[eLayer].GetPtr() : nullptr;
}

void TerrainManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // Every callback the manager joins concerns a loaded terrain: scene chunks, scene loading,
    // terrain edits, and on the simulation tick the dispatch of the layers' changes, which runs
    // only once set-up has finished. Set-up cannot finish before the world-load hook finds a
    // terrain and creates the layers, so until then there is nothing to do.
    (void)pData;
}
} // namespace TorvaneBase
