#pragma once
// The game's view of the loaded world's terrain and the owner of the eleven map layers. Once
// a world has loaded it records the terrain's bounds and height range, fixes the grid size and
// creates the layers, then dispatches their pending changes on every simulation tick, in a
// fixed order, so that listeners see the same sequence of changes on every machine.
//
// It also answers the terrain's heights, normals and traces, makes height edits (boxes and
// points are recorded as TerrainModification, saved with the game and re-applied on load;
// grid-area edits write the terrain directly), keeps the terrain tint (scene chunk "TERR")
// and writes and reads the terrain's record of the save game.
//
// Every engine terrain query first turns the world position into the engine's large-position
// form (sector index plus offset), as the engine expects.

#include "grid/Area.h"
#include "grid/Layer.h"
#include "nimbral/EditableTexture.h"
#include "terrain/TerrainModification.h"
#include "vision/VArchive.h"
#include "vision/VRefCounter.h"
#include "vision/VVertex2f.h"
#include "vision/VisBoundingBox.h"
#include "vision/VisCallback.h"
#include "vision/VisTraceLineInfo.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VEditableTerrain;
class VTerrainConfig;
class VTerrainSector;
struct VTerrainLockObject;

namespace Nimbral
{
class Camera;
class OrientedBoundingBox;
} // namespace Nimbral

namespace TorvaneBase
{
class ChannelLayer;
class ContextLayer;
class DebugLayer;
class EntityLayer;
class EstateLayer;
class HeightLayer;
class LogicLayer;
class OccupancyLayer;
class ShroudLayer;
class SpreadLayer;
class TempLayer;
class DetailSprite;
class GameEntity;
class TerrainSectorDetail;
class TiledMesh;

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

    enum HeightChangeCondition_e
    {
        HCC_ALWAYS = 0,
        HCC_RAISE_ONLY = 1,
        HCC_LOWER_ONLY = 2
    };

    // A side of one grid cell.
    enum Side_e
    {
        SIDE_MIN_X = 0,
        SIDE_MAX_X = 1,
        SIDE_MAX_Y = 2,
        SIDE_MIN_Y = 3
    };

    // The heights at the corners of an area's sample block: (first column, first row),
    // (last column, first row), (first column, last row), (last column, last row).
    struct CornerHeightSamples
    {
        float m_fHeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    // Grid cells to height samples, per axis, from the terrain layout and the grid dimension
    // D at world load. Grid cell (cx, cy) covers samples [cx * spcX, (cx + 1) * spcX) by
    // [cy * spcY, (cy + 1) * spcY), spc being the height samples per cell.
    class TerrainInfo : public VRefCounter
    {
    public:
        TerrainInfo(const VTerrainConfig& config, int32_t iDimension);
        // Every axis has at least one height sample per cell (the grid-area operations need it).
        bool IsUsable() const { return m_iHeightSamplesPerCellX >= 1 && m_iHeightSamplesPerCellY >= 1; }

        int32_t m_iTilesAcrossX, m_iTilesAcrossY;
        int32_t m_iCellsPerTileX, m_iCellsPerTileY;
        int32_t m_iHeightSamplesPerTileX, m_iHeightSamplesPerTileY;
        int32_t m_iHeightSamplesPerCellX, m_iHeightSamplesPerCellY;
        int32_t m_iHeightSamplesAcrossX, m_iHeightSamplesAcrossY;
        float m_fCellsPerHeightSampleX, m_fCellsPerHeightSampleY;
    };

    // One detail-texture placement: the sprite it made in each sector it touches (sector index,
    // sprite), in sector order, and its id (0 until the manager gives one). Record: uint32 id;
    // uint32 n; n x (uint32 sector index, DetailSprite reference). Reading keeps the stored id
    // and moves the id counter past it, so placements made after a load get ids above every
    // restored one (the manager refuses a stored id of 0 or one taken twice).
    class DetailSpriteInfoList : public VRefCounter
    {
    public:
        DetailSpriteInfoList();
        void Serialize(VArchive& ar);
        uint32_t m_iID;
        std::vector<std::pair<uint32_t, VSmartPtr<DetailSprite>>> m_Sprites;
    };

    // Save-game record version; version 2 added the shroud layer, 3 the detail placements.
    static constexpr int32_t ARCHIVE_VERSION = 3;
    static constexpr int32_t WORLD_DATA_VERSION = 1;
    static constexpr uint32_t TERRAIN_CHUNK_ID = 0x54455252; // "TERR"
    // The quantised height range has this much headroom above the highest cell centre.
    static constexpr float HEIGHT_HEADROOM = 2000.0f;

    static TerrainManager sm_singleton;

    TerrainManager();
    ~TerrainManager() override;

    // Joins the scene loader's custom-chunk callback, the engine's world-init (fired before a
    // scene's contents are applied) and scene-loaded callbacks, the framework's terrain-changed
    // and simulation-tick callbacks (key 0).
    void JoinCallbacks();
    // JoinCallbacks; true.
    bool Init();
    // Releases the tint map and terrain information and leaves the five callbacks.
    void DeInit();

    // The world-load hook: false, doing nothing, when no terrain resource exists or set-up
    // has already finished.
    bool OnAfterWorldLoaded(bool bCreateBorders);
    // Zeroes the bounds, drops the terrain info, tint map and visible sectors, de-initialises
    // and releases the layers (in the order shroud, debug, temp, channel, height, entity,
    // spread, context, logic, estate, occupancy) and clears set-up finished.
    void OnBeforeWorldUnloaded();
    // After the world unloaded: the grid's size goes back to its load-time defaults.
    void OnAfterWorldUnloaded();
    // After a game unloads: the recorded height edits are forgotten.
    void OnAfterGameUnloaded();

    // The layer step of the world-load hook, once the grid size is fixed: creates each missing
    // layer in the order estate, logic, context, spread, entity, height, channel, temp, debug,
    // shroud, occupancy and initialises it at once; a layer already held (one loaded from a
    // save game) stays and is not initialised again.
    void CreateLayers();
    // The simulation tick's layer work, run once set-up has finished: dispatches the logic
    // (not in the reduced mode), context and estate layers, updates the channel layer, then
    // dispatches the entity, height, temp, debug, shroud and occupancy layers. The spread
    // layer is never dispatched.
    void DispatchLayerChanges();

    // Per frame: the terrain sectors the active camera sees. The headless scene has no
    // visibility culling, so an active camera sees every sector.
    void UpdateVisibleSectors(Nimbral::Camera* pCamera);
    const std::vector<VTerrainSector*>& GetVisibleTerrainSectors() const { return m_VisibleSectors; }

    // The save-game record (see the source for its layout).
    void OnSerialize(VArchive& ar);
    // The body of the "TERR" scene chunk: int32 version (1), bool has tint map, then the tint
    // map's own record when present.
    void SerializeWorldData(VArchive& ar);
    // Replaces the tint map; it reaches the terrain at the next scene-loaded callback.
    void SetTintMap(Nimbral::EditableTexture* pTintMap) { m_spTintMap = pTintMap; }
    Nimbral::EditableTexture* GetTintMap() const { return m_spTintMap; }
    // Gives the tint map's texture to every terrain sector.
    void ApplyTintMap();

    // Heights, normals and traces. Without a terrain: 0, zero vectors, no hit.
    float GetHeightAtPosition(const VisVector_cl& vPosition) const;
    VisVector_cl GetNormalAtPosition(const VisVector_cl& vPosition) const;
    bool TraceLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VisVector_cl& vHit, VisVector_cl& vNormal) const;
    // The ray from the camera through the cursor (origin and unit direction, as the camera's
    // screen conversion gives them) traced over length against the visible sectors only.
    int TraceLineFromMouse(float fLength, VisTraceLineInfo_t* pResults, const VisVector_cl& vOrigin,
                           const VisVector_cl& vDirection, int iMaxResults) const;
    // The nearest of up to 10 hits; the result is untouched when nothing is nearer than length.
    void TraceLineFromMouseClosest(float fLength, VisTraceLineInfo_t& result, const VisVector_cl& vOrigin,
                                   const VisVector_cl& vDirection) const;
    void GetTerrainMinMaxInOBB(const Nimbral::OrientedBoundingBox& box, float& fMin, float& fMax) const;
    float GetAverageHeightOverAABB(VisBoundingBox_cl& box) const;
    float GetLowestHeightInAABB(VisBoundingBox_cl& box) const;
    float GetCentreHeightAtLocation(const Location& cell) const;
    float GetAverageHeightInArea(const Area& area, float* pMin = nullptr, float* pMax = nullptr) const;
    float GetAverageHeightOnSideOfLocation(const Location& cell, Side_e eSide, float* pMin = nullptr,
                                           float* pMax = nullptr) const;
    void GetCornerHeightsInArea(const Area& area, CornerHeightSamples& corners) const;

    // Recorded edits.
    void ModifyTerrain(const TerrainModification& modification);
    void SetTerrainHeightAtPoint(const VisVector_cl& vPosition, float fHeight);
    void SetTerrainHeightInAABB(VisBoundingBox_cl& box, float fHeight);
    void SetTerrainHeightInOBB(Nimbral::OrientedBoundingBox& box, float fHeight);
    const std::vector<TerrainModification>& GetTerrainModifications() const { return m_Modifications; }
    // Direct grid-area edits (not recorded).
    bool SetHeightInArea(const Area& area, float fHeight, bool bAbsolute);
    bool SetHeightInArea(const Area& area, const CornerHeightSamples& corners);
    bool SetHeightOnEdgeOfArea(const Area& area, float fHeight, HeightChangeCondition_e eCondition);

    // Quantises the terrain height at every cell centre into the height layer, keeping cells
    // an entity has raised (bit 0x80). Does not dispatch.
    void FillHeightLayer();

    // Set-up finished: set at the end of the world-load hook, cleared before the world unloads.
    bool IsLoaded() const { return m_bLoaded; }
    // Set-up in progress: true only while the world-load hook creates the layers.
    bool IsLoading() const { return m_bLoading; }

    const VisVector_cl& GetPosition() const { return m_vPosition; }
    const VVertex2f& GetMin() const { return m_vMin; }
    const VVertex2f& GetMax() const { return m_vMax; }
    void GetSize(VVertex2f& vMin, VVertex2f& vMax) const
    {
        vMin = m_vMin;
        vMax = m_vMax;
    }
    // Records the terrain's bounds (the world-load hook does, from the terrain configuration).
    void SetBounds(const VVertex2f& vMin, const VVertex2f& vMax);
    // max x - min x.
    float GetDimension() const { return m_vMax.x - m_vMin.x; }
    VisVector_cl GetTerrainCentre() const
    {
        return VisVector_cl((m_vMin.x + m_vMax.x) / 2.0f, (m_vMin.y + m_vMax.y) / 2.0f, 0.0f);
    }
    // Lowest and highest height over all cell centres; FLT_MAX and -FLT_MAX until a world loads.
    const float& GetMinHeight() const { return m_fMinHeight; }
    const float& GetMaxHeight() const { return m_fMaxHeight; }
    TerrainInfo* GetTerrainInfo() const { return m_spTerrainInfo; }
    void SetDetailTexturesEnabled(bool bEnabled) { m_bDetailTexturesEnabled = bEnabled; }
    bool GetDetailTexturesEnabled() const { return m_bDetailTexturesEnabled; }

    // Detail textures (see TerrainSectorDetail). A placement becomes a sprite in every sector
    // its bounds (moved by the position) touch in x and y; it returns the placement's id, or 0
    // (which no placement has) without a loaded world.
    uint32_t PlaceDetailTexture(VTextureObject* pShape, VTextureObject* pColour, VTextureObject* pSecond,
                                const VisVector_cl& vPosition, const VisMatrix3x3_cl& rotation, const VVertex2f& vSize,
                                const VisBoundingBox_cl& bounds);
    // The same for an oriented box (in its own space) placed by a position, scale and rotation.
    uint32_t PlaceDetailTexture(VTextureObject* pShape, VTextureObject* pColour, VTextureObject* pSecond,
                                const Nimbral::OrientedBoundingBox& box, const VisVector_cl& vPosition,
                                const VisVector_cl& vScale, const VisMatrix3x3_cl& rotation);
    // Under each footprint box of an entity that names its shape texture (ids not kept).
    void PlaceDetailTexture(VTextureObject* pColour, VTextureObject* pSecond, GameEntity* pEntity, float fUnused);
    // Removes a placement's sprites from their sectors; an unknown id does nothing.
    void RemoveDetailTexture(uint32_t iID);
    void RemoveAllDetailTextures();
    const std::map<uint32_t, VSmartPtr<DetailSpriteInfoList>>& GetDetailPlacements() const
    {
        return m_DetailPlacements;
    }
    const std::vector<std::unique_ptr<TerrainSectorDetail>>& GetSectorDetails() const { return m_SectorDetails; }
    // Where the id counter stands: the next placement gets this id unless it is 0 or taken.
    static uint32_t GetNextDetailID() { return sm_iNextDetailID; }

    // Decals: one tiled mesh per texture (keyed by its file name less one leading "/" or ""
    // unless the name begins with "\"); each decal adds a terrain-following piece to its mesh.
    void PlaceDecal(VTextureObject* pTexture, const VisVector_cl& vCentre, const VisVector_cl& vSize);
    static std::string GetDecalKey(const VTextureObject* pTexture);
    const std::map<std::string, VSmartPtr<TiledMesh>>& GetDecals() const { return m_Decals; }

    // The layer of a slot; null while no world is loaded.
    Layer* GetLayer(Layer_e eLayer) const;
    LogicLayer* GetLogicLayer() const;
    ContextLayer* GetContextLayer() const;
    EstateLayer* GetEstateLayer() const;
    SpreadLayer* GetSpreadLayer() const;
    EntityLayer* GetEntityLayer() const;
    HeightLayer* GetHeightLayer() const;
    ChannelLayer* GetChannelLayer() const;
    TempLayer* GetTempLayer() const;
    DebugLayer* GetDebugLayer() const;
    ShroudLayer* GetShroudLayer() const;
    OccupancyLayer* GetOccupancyLayer() const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override
    {
        (void)pCallback;
        return 0;
    }

    // Triggered (without data) each time a scene is about to load.
    VisCallback_cl m_OnSceneLoading;

private:
    // The engine terrain of the loaded scene, or null.
    static VEditableTerrain* GetTerrain();
    // Applies a modification to the terrain; false when the terrain refuses the rectangle.
    bool ApplyModification(const TerrainModification& modification);
    // The sample block of a clamped area: false (with the reader's or writer's warning) when
    // there is no editable terrain or no usable terrain info.
    bool GetAreaBlock(const Area& area, bool bWriter, int32_t& iX, int32_t& iY, int32_t& iW, int32_t& iH) const;
    void ReleaseLayers();
    // Sector details for every engine sector (world load) and their removal (world unload).
    void CreateSectorDetails();
    void DestroySectorDetails();
    // The sector-detail, decal and placement parts of the save-game record.
    void SerializeSectorDetails(VArchive& ar);
    void SerializeDecals(VArchive& ar);
    void SerializeDetailPlacements(VArchive& ar);
    // The id of a new placement: the counter's, passing over 0 and the ids in use.
    uint32_t TakeNextDetailID();

    VSmartPtr<Layer> m_spLayers[LAYER_COUNT];
    VSmartPtr<Nimbral::EditableTexture> m_spTintMap;
    VSmartPtr<TerrainInfo> m_spTerrainInfo;
    std::vector<VTerrainSector*> m_VisibleSectors;
    std::vector<TerrainModification> m_Modifications;
    VisVector_cl m_vPosition;
    VVertex2f m_vMin;
    VVertex2f m_vMax;
    float m_fMinHeight;
    float m_fMaxHeight;
    bool m_bLoaded = false;
    bool m_bLoading = false;
    bool m_bDetailTexturesEnabled = true;
    std::vector<std::unique_ptr<TerrainSectorDetail>> m_SectorDetails;
    std::map<uint32_t, VSmartPtr<DetailSpriteInfoList>> m_DetailPlacements;
    std::map<std::string, VSmartPtr<TiledMesh>> m_Decals;
    // Ids start at 1, so 0 can mean "none" (no world) without naming a real placement.
    static uint32_t sm_iNextDetailID;
};
} // namespace TorvaneBase
