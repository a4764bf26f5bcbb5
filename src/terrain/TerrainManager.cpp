#include "terrain/TerrainManager.h"

#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/DebugLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/LogicLayer.h"
#include "grid/OccupancyLayer.h"
#include "grid/ShroudLayer.h"
#include "grid/SpreadLayer.h"
#include "grid/TempLayer.h"
#include "nimbral/Framework.h"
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
    {
        if (m_spLayers[eLayer])
            m_spLayers[eLayer]->DeInit();
        m_spLayers[eLayer] = nullptr;
    }
    m_bLoaded = false;
}

void TerrainManager::CreateLayers()
{
    struct Creation
    {
        Layer_e m_eSlot;
        Layer* (*m_pfnCreate)();
    };
    static constexpr Creation CREATION_ORDER[] = {
        {LAYER_ESTATE, [] { return static_cast<Layer*>(new EstateLayer()); }},
        {LAYER_LOGIC, [] { return static_cast<Layer*>(new LogicLayer()); }},
        {LAYER_CONTEXT, [] { return static_cast<Layer*>(new ContextLayer()); }},
        {LAYER_SPREAD, [] { return static_cast<Layer*>(new SpreadLayer()); }},
        {LAYER_ENTITY, [] { return static_cast<Layer*>(new EntityLayer()); }},
        {LAYER_HEIGHT, nullptr},
        {LAYER_CHANNEL, [] { return static_cast<Layer*>(new ChannelLayer()); }},
        {LAYER_TEMP, [] { return static_cast<Layer*>(new TempLayer()); }},
        {LAYER_DEBUG, [] { return static_cast<Layer*>(new DebugLayer()); }},
        {LAYER_SHROUD, [] { return static_cast<Layer*>(new ShroudLayer()); }},
        {LAYER_OCCUPANCY, [] { return static_cast<Layer*>(new OccupancyLayer()); }},
    };
    for (const Creation& creation : CREATION_ORDER)
    {
        if (m_spLayers[creation.m_eSlot] || !creation.m_pfnCreate)
            continue;
        m_spLayers[creation.m_eSlot] = creation.m_pfnCreate();
        m_spLayers[creation.m_eSlot]->Init();
    }
}

void TerrainManager::DispatchLayerChanges()
{
    const Nimbral::Framework* framework = Nimbral::Framework::GetInstance();
    const bool bReduced = framework && framework->IsReducedMode();
    auto dispatch = [this](Layer_e eLayer)
    {
        if (m_spLayers[eLayer])
            m_spLayers[eLayer]->DispatchChanges();
    };
    if (!bReduced)
        dispatch(LAYER_LOGIC);
    dispatch(LAYER_CONTEXT);
    dispatch(LAYER_ESTATE);
    if (ChannelLayer* channel = GetChannelLayer())
        channel->Update();
    dispatch(LAYER_ENTITY);
    dispatch(LAYER_HEIGHT);
    dispatch(LAYER_TEMP);
    dispatch(LAYER_DEBUG);
    dispatch(LAYER_SHROUD);
    dispatch(LAYER_OCCUPANCY);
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

Layer* TerrainManager::GetLayer(Layer_e eLayer) const
{
    return eLayer >= 0 && eLayer < LAYER_COUNT ? m_spLayers[eLayer].GetPtr() : nullptr;
}

// Each slot holds only its own class (CreateLayers fills them), so the casts are exact.
LogicLayer* TerrainManager::GetLogicLayer() const
{
    return static_cast<LogicLayer*>(m_spLayers[LAYER_LOGIC].GetPtr());
}
ContextLayer* TerrainManager::GetContextLayer() const
{
    return static_cast<ContextLayer*>(m_spLayers[LAYER_CONTEXT].GetPtr());
}
EstateLayer* TerrainManager::GetEstateLayer() const
{
    return static_cast<EstateLayer*>(m_spLayers[LAYER_ESTATE].GetPtr());
}
SpreadLayer* TerrainManager::GetSpreadLayer() const
{
    return static_cast<SpreadLayer*>(m_spLayers[LAYER_SPREAD].GetPtr());
}
EntityLayer* TerrainManager::GetEntityLayer() const
{
    return static_cast<EntityLayer*>(m_spLayers[LAYER_ENTITY].GetPtr());
}
ChannelLayer* TerrainManager::GetChannelLayer() const
{
    return static_cast<ChannelLayer*>(m_spLayers[LAYER_CHANNEL].GetPtr());
}
TempLayer* TerrainManager::GetTempLayer() const
{
    return static_cast<TempLayer*>(m_spLayers[LAYER_TEMP].GetPtr());
}
DebugLayer* TerrainManager::GetDebugLayer() const
{
    return static_cast<DebugLayer*>(m_spLayers[LAYER_DEBUG].GetPtr());
}
ShroudLayer* TerrainManager::GetShroudLayer() const
{
    return static_cast<ShroudLayer*>(m_spLayers[LAYER_SHROUD].GetPtr());
}
OccupancyLayer* TerrainManager::GetOccupancyLayer() const
{
    return static_cast<OccupancyLayer*>(m_spLayers[LAYER_OCCUPANCY].GetPtr());
}

void TerrainManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // Every callback the manager joins concerns a loaded terrain: scene chunks, scene loading,
    // terrain edits, and on the simulation tick the dispatch of the layers' changes, which runs
    // only once set-up has finished. Set-up cannot finish before the world-load hook finds a
    // terrain and creates the layers, so until then there is nothing to do.
    if (pData && pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick && m_bLoaded)
        DispatchLayerChanges();
}
} // namespace TorvaneBase
