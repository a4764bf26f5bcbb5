#pragma once
// The game's view of the loaded world's terrain and the owner of the eleven map layers. Once
// a world has loaded it records the terrain's bounds and height range, fixes the grid size and
// creates the layers, then dispatches their pending changes on every simulation tick, in a
// fixed order, so that listeners see the same sequence of changes on every machine.
//
// No engine terrain exists yet: the world-load hook finds none and leaves set-up unfinished,
// so the layer slots stay null and heights read 0.

#include "grid/Layer.h"
#include "vision/VRefCounter.h"
#include "vision/VVertex2f.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

namespace Nimbral
{
class Camera;
}

namespace TorvaneBase
{
class ChannelLayer;
class ContextLayer;
class DebugLayer;
class EntityLayer;
class EstateLayer;
class LogicLayer;
class OccupancyLayer;
class ShroudLayer;
class SpreadLayer;
class TempLayer;

class TerrainManager : public IVisCallbackHandler_cl
{
public:
    // The layer slots, in the order the manager holds them.
    enum Layer_e
    {
        LAYER_LOGIC,
        LAYER_CONTEXT,
        LAYER_ESTATE,
        LAYER_SPREAD,
        LAYER_ENTITY,
        LAYER_HEIGHT,
        LAYER_CHANNEL,
        LAYER_TEMP,
        LAYER_DEBUG,
        LAYER_SHROUD,
        LAYER_OCCUPANCY,
        LAYER_COUNT
    };

    static TerrainManager sm_singleton;

    TerrainManager();

    // Joins the scene loader's custom-chunk callback, the engine's world-init and scene-loaded
    // callbacks, the framework's terrain-changed and simulation-tick callbacks (key 0).
    void JoinCallbacks();
    // JoinCallbacks; true.
    bool Init();
    // Releases the tint map and terrain information and leaves the five callbacks.
    void DeInit();

    // The world-load hook: false, doing nothing, when no terrain resource exists or set-up
    // has already finished.
    bool OnAfterWorldLoaded(bool bCreateBorders);
    // De-initialises and releases the layers (in the order shroud, debug, temp, channel, height,
    // entity, spread, context, logic, estate, occupancy) and clears set-up finished.
    void OnBeforeWorldUnloaded();

    // The layer step of the world-load hook, once the grid size is fixed: creates each missing
    // layer in the order estate, logic, context, spread, entity, height, channel, temp, debug,
    // shroud, occupancy and initialises it at once; a layer already held (one loaded from a
    // save game) stays and is not initialised again. The height layer arrives with line of
    // sight; until then its slot stays empty.
    void CreateLayers();
    // The simulation tick's layer work, run once set-up has finished: dispatches the logic
    // (not in the reduced mode), context and estate layers, updates the channel layer, then
    // dispatches the entity, height, temp, debug, shroud and occupancy layers. The spread
    // layer is never dispatched.
    void DispatchLayerChanges();
    void OnAfterGameUnloaded() {}

    // Per frame: the terrain sectors the camera sees (none without a terrain).
    void UpdateVisibleSectors(Nimbral::Camera* pCamera) { (void)pCamera; }

    // The terrain height under the position's x and y (z ignored); 0 while no terrain is loaded.
    float GetHeightAtPosition(const VisVector_cl& vPosition) const;

    // Set-up finished: set at the end of the world-load hook, cleared before the world unloads.
    bool IsLoaded() const { return m_bLoaded; }
    // Set-up in progress: true only while the world-load hook creates the layers.
    bool IsLoading() const { return m_bLoading; }

    const VVertex2f& GetMin() const { return m_vMin; }
    const VVertex2f& GetMax() const { return m_vMax; }
    // Records the terrain's bounds (the world-load hook does, from the terrain configuration).
    void SetBounds(const VVertex2f& vMin, const VVertex2f& vMax);
    // max x - min x.
    float GetDimension() const { return m_vMax.x - m_vMin.x; }
    // Lowest and highest height over all cell centres; FLT_MAX and -FLT_MAX until a world loads.
    const float& GetMinHeight() const { return m_fMinHeight; }
    const float& GetMaxHeight() const { return m_fMaxHeight; }

    // The layer of a slot; null while no world is loaded.
    Layer* GetLayer(Layer_e eLayer) const;
    LogicLayer* GetLogicLayer() const;
    ContextLayer* GetContextLayer() const;
    EstateLayer* GetEstateLayer() const;
    SpreadLayer* GetSpreadLayer() const;
    EntityLayer* GetEntityLayer() const;
    Layer* GetHeightLayer() const { return GetLayer(LAYER_HEIGHT); }
    ChannelLayer* GetChannelLayer() const;
    TempLayer* GetTempLayer() const;
    DebugLayer* GetDebugLayer() const;
    ShroudLayer* GetShroudLayer() const;
    OccupancyLayer* GetOccupancyLayer() const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    VSmartPtr<Layer> m_spLayers[LAYER_COUNT];
    VVertex2f m_vMin;
    VVertex2f m_vMax;
    float m_fMinHeight;
    float m_fMaxHeight;
    bool m_bLoaded = false;
    bool m_bLoading = false;
};
} // namespace TorvaneBase
