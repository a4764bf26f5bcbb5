/*
 * Ties the engine's first terrain to the game's cell grid: it sizes the grid, owns the grid
 * layers, answers height and trace queries, edits heights and saves the result. OnAfterWorldLoaded
 * must run before most of this is useful, since it sets the bounds, layers and TerrainInfo that
 * turn cells into blocks of height samples. Height edits pass through WriteHeights, which locks a
 * block, fills it and tells the terrain-changed listeners. Edits made through ModifyTerrain are
 * also recorded, and OnSerialize replays them in order on loading. Engine and framework events
 * arrive at OnHandleCallback, where the simulation tick dispatches layer changes.
 */
#include "terrain/TerrainManager.h"

#include "grid/ChannelLayer.h"
#include "grid/ContextLayer.h"
#include "grid/DebugLayer.h"
#include "grid/EntityLayer.h"
#include "grid/EstateLayer.h"
#include "grid/HeightLayer.h"
#include "grid/LogicLayer.h"
#include "grid/OccupancyLayer.h"
#include "grid/ShroudLayer.h"
#include "grid/SpreadLayer.h"
#include "grid/TempLayer.h"
#include "nimbral/Camera.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/OrientedBoundingBox.h"
#include "nimbral/TerrainModifiedDataObject.h"
#include "terrain/BorderManager.h"
#include "terrain/TerrainSectorDetail.h"
#include "terrain/TerrainVegetation.h"
#include "terrain/TiledMesh.h"
#include "vision/VEditableTerrain.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneLoader.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace TorvaneBase
{
TerrainManager TerrainManager::sm_singleton;

namespace
{
constexpr const char* WRITER_WARNING =
    "ERROR: TerrainManager::SetHeightInArea - Terrain information could not be retrieved.";
constexpr const char* READER_WARNING =
    "ERROR: TerrainManager::GetAverageHeightAtLocation - Terrain information could not be retrieved.";

// The tint map's size as a "TERR" chunk creates it.
constexpr int32_t TINT_SIZE = 128;
constexpr int32_t TINT_CHANNELS = 4;
constexpr uint8_t TINT_INITIAL = 128;
// How many mouse hits the closest-hit trace considers.
constexpr int CLOSEST_TRACE_RESULTS = 10;

// Projects the horizontal offset from the box's centre onto its first two axes and compares each
// length with that axis's half extent. A point exactly on an edge counts as inside.
bool IsPointInBox2D(const Nimbral::OrientedBoundingBox& box, const VisVector_cl& vPoint)
{
    const float dx = vPoint.x - box.GetCenter().x;
    const float dy = vPoint.y - box.GetCenter().y;
    for (int axis = 0; axis < 2; ++axis)
    {
        const VisVector_cl& a = box.GetBasis(axis);
        const float along = dx * a.x + dy * a.y;
        const float extent = axis == 0 ? box.GetExtents().x : box.GetExtents().y;
        if (std::fabs(along) > extent)
            return false;
    }
    return true;
}

// The engine and framework callbacks the manager listens to, in the order it joins them.
std::array<VisCallback_cl*, 5> ListenedCallbacks()
{
    return {&VSceneLoader::OnCustomChunkSerialization, &Vision::Callbacks.OnWorldInit,
            &Vision::Callbacks.OnAfterSceneLoaded, &Nimbral::FrameworkCallbacks::OnTerrainChanged,
            &Nimbral::FrameworkCallbacks::OnSimulationTick};
}

// Whether the cell lies on the grid (a negative coordinate counts as far off).
bool IsOnGrid(const Location& cell)
{
    // The cast lets one comparison test both ends: -1 becomes 65535, which lies above the grid's
    // last cell.
    return static_cast<uint16_t>(cell.x) < static_cast<uint16_t>(Location::DIMENSION) &&
           static_cast<uint16_t>(cell.y) < static_cast<uint16_t>(Location::DIMENSION);
}

// Whether the terrain info maps cells to samples; the warning when it does not.
bool IsInfoUsable(const TerrainManager::TerrainInfo* pInfo, const char* szWarning)
{
    if (pInfo && pInfo->IsUsable())
        return true;
    Vision::Error.Warning("%s", szWarning);
    return false;
}

// The sum, lowest and highest of heights, added in the order given.
struct HeightRange
{
    void Add(float fHeight)
    {
        m_fSum += fHeight;
        m_fLowest = std::min(m_fLowest, fHeight);
        m_fHighest = std::max(m_fHighest, fHeight);
        ++m_iCount;
    }
    // The lowest and the highest to those asked for.
    void Report(float* pMin, float* pMax) const
    {
        if (pMin)
            *pMin = m_fLowest;
        if (pMax)
            *pMax = m_fHighest;
    }

    // The extremes start inverted so the first height replaces both. With nothing added they stay
    // that way, lowest above highest, and m_iCount stays 0.
    float m_fSum = 0.0f;
    float m_fLowest = FLT_MAX;
    float m_fHighest = -FLT_MAX;
    int m_iCount = 0;
};

// Reads a block of height samples: read(lock) sees them between lock and unlock. False when the
// terrain refuses the lock.
template <class F>
bool ReadHeights(VEditableTerrain& terrain, int32_t iX, int32_t iY, int32_t iW, int32_t iH, F&& read)
{
    VTerrainLockObject lock(iX, iY, iW, iH, VTerrainLockObject::LOCK_READ);
    if (!terrain.LockHeightValues(lock))
        return false;
    read(lock);
    terrain.UnlockHeightValues(lock);
    return true;
}

// Writes a block of height samples: write(lock) sets them, then the terrain-changed listeners
// hear which sectors changed. An empty block writes nothing (true); false when the terrain
// refuses the lock.
template <class F>
bool WriteHeights(VEditableTerrain& terrain, int32_t iX, int32_t iY, int32_t iW, int32_t iH, F&& write)
{
    if (iW <= 0 || iH <= 0)
        return true;
    VTerrainLockObject lock(iX, iY, iW, iH, VTerrainLockObject::LOCK_WRITE);
    if (!terrain.LockHeightValues(lock))
        return false;
    write(lock);
    // Unlocking returns the touched sectors. Listeners are called after it, one call per sector,
    // so they run with the write lock already given back.
    for (VTerrainSector* sector : terrain.UnlockHeightValues(lock))
    {
        Nimbral::TerrainModifiedDataObject data(&Nimbral::FrameworkCallbacks::OnTerrainChanged, sector,
                                                Nimbral::TerrainModifiedDataObject::CHANGE_HEIGHTS);
        Nimbral::FrameworkCallbacks::OnTerrainChanged.TriggerCallbacks(&data);
    }
    return true;
}

// The height-sample indices of a box's lowest and highest corners.
void SampleBoundsOf(const VEditableTerrain& terrain, const VisBoundingBox_cl& box, int32_t& iX0, int32_t& iY0,
                    int32_t& iX1, int32_t& iY1)
{
    terrain.GetConfig().GetHeightSampleIndicesAtPos(box.m_vMin, iX0, iY0);
    terrain.GetConfig().GetHeightSampleIndicesAtPos(box.m_vMax, iX1, iY1);
}

// Visits the height samples of an oriented box's axis-aligned bounds that lie inside the box in
// x and y, row by row: visit(sample x, sample y, point at the bounds' lowest z).
template <class F>
void WalkSamplesInBox(const VEditableTerrain& terrain, const Nimbral::OrientedBoundingBox& box, F&& visit)
{
    const VisBoundingBox_cl aabb = box.GetAxisAlignedBox();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    SampleBoundsOf(terrain, aabb, x0, y0, x1, y1);
    // The far index is left out: indices 10 to 14 give nx = 4 and samples 10 to 13.
    const int32_t nx = x1 - x0;
    const int32_t ny = y1 - y0;
    if (ny < 1)
        return;
    for (int32_t i = 0; i < ny; ++i)
        for (int32_t j = 0; j < nx; ++j)
        {
            // Spreads the points evenly over the bounds instead of asking the terrain for each
            // sample's position. For bounds from 0 to 8 and nx = 4, j = 1 tests x = 2.
            const VisVector_cl point(aabb.m_vMin.x + (aabb.m_vMax.x - aabb.m_vMin.x) * static_cast<float>(j) /
                                                         static_cast<float>(nx),
                                     aabb.m_vMin.y + (aabb.m_vMax.y - aabb.m_vMin.y) * static_cast<float>(i) /
                                                         static_cast<float>(ny),
                                     aabb.m_vMin.z);
            if (IsPointInBox2D(box, point))
                visit(x0 + j, y0 + i, point);
        }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Terrain info

TerrainManager::TerrainInfo::TerrainInfo(const VTerrainConfig& config, int32_t iDimension)
{
    // Works out one axis at a time. For example, 4 tiles per sector and 16 sectors give 64 tiles;
    // with 512 cells that is 8 cells per tile, and 32 samples per tile then give 4 samples per
    // cell, 2048 samples across and 0.25 cells per sample. The cell and sample divisions are
    // integer ones, so uneven layouts round down.
    auto axis = [&](int i, int32_t& tilesAcross, int32_t& cellsPerTile, int32_t& samplesPerTile,
                    int32_t& samplesPerCell, int32_t& samplesAcross, float& cellsPerSample)
    {
        tilesAcross = config.m_iTilesPerSector[i] * config.m_iSectorCount[i];
        cellsPerTile = tilesAcross > 0 ? iDimension / tilesAcross : 1;
        samplesPerTile = config.GetHeightSamplesPerTile(i);
        // A layout with more tiles than cells has no whole number of samples per cell; 0
        // marks the info unusable instead of dividing by zero.
        samplesPerCell = cellsPerTile > 0 ? samplesPerTile / cellsPerTile : 0;
        samplesAcross = samplesPerTile * tilesAcross;
        cellsPerSample = samplesPerTile > 0 ? static_cast<float>(cellsPerTile) / static_cast<float>(samplesPerTile) : 0.0f;
    };
    axis(0, m_iTilesAcrossX, m_iCellsPerTileX, m_iHeightSamplesPerTileX, m_iHeightSamplesPerCellX,
         m_iHeightSamplesAcrossX, m_fCellsPerHeightSampleX);
    axis(1, m_iTilesAcrossY, m_iCellsPerTileY, m_iHeightSamplesPerTileY, m_iHeightSamplesPerCellY,
         m_iHeightSamplesAcrossY, m_fCellsPerHeightSampleY);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

TerrainManager::TerrainManager() : m_fMinHeight(FLT_MAX), m_fMaxHeight(-FLT_MAX)
{
}

TerrainManager::~TerrainManager() = default;

bool TerrainManager::Init()
{
    JoinCallbacks();
    return true;
}

void TerrainManager::JoinCallbacks()
{
    for (VisCallback_cl* pCallback : ListenedCallbacks())
        pCallback->RegisterCallback(this);
}

void TerrainManager::DeInit()
{
    m_spTintMap = nullptr;
    m_spTerrainInfo = nullptr;
    // The headless framework has no game-end callback of its own: the vegetation factory
    // leaves with the manager.
    VTerrainDecorationModelManager::GlobalManager().UnregisterFactory(&TerrainDecorationEntityModelFactory::ms_instance);
    for (VisCallback_cl* pCallback : ListenedCallbacks())
        pCallback->DeregisterCallback(this);
}

VEditableTerrain* TerrainManager::GetTerrain()
{
    return VTerrainManager::GlobalManager().GetResourceByIndex(0);
}

// Builds everything that depends on the terrain's size, in order: bounds, grid size, layers,
// sector details, terrain info, height range and, when asked, borders. Returns false when there is
// no terrain or when a world is already loaded; OnBeforeWorldUnloaded clears that flag and allows
// the next load.
bool TerrainManager::OnAfterWorldLoaded(bool bCreateBorders)
{
    VTerrainManager& engineTerrains = VTerrainManager::GlobalManager();
    if (engineTerrains.GetResourceCount() == 0 || m_bLoaded)
        return false;
    VEditableTerrain* terrain = engineTerrains.GetResourceByIndex(0);
    if (!terrain)
        return false;

    m_bLoading = true;
    terrain->m_fDetailLevel = 0.4f;
    terrain->m_iSectorLoadBudget = 0;
    terrain->m_iDecorationBudget = 0;

    const VTerrainConfig& config = terrain->GetConfig();
    m_vPosition = config.m_vTerrainPos;
    m_vMin = VVertex2f(m_vPosition.x, m_vPosition.y);
    // Bounds run from the terrain's own corner, not from the origin: 8 sectors of 6400 starting at
    // -25600 end at 25600.
    m_vMax = VVertex2f(static_cast<float>(config.m_iSectorCount[0]) * config.m_vSectorSize[0] + m_vPosition.x,
                       static_cast<float>(config.m_iSectorCount[1]) * config.m_vSectorSize[1] + m_vPosition.y);

    Location::SetSize(100.0f * 2.0f, m_vMax.x - m_vMin.x);
    CreateLayers();
    CreateSectorDetails();
    m_spTerrainInfo = new TerrainInfo(config, Location::DIMENSION);

    // Takes the terrain's height at the middle of each cell, so a peak between two midpoints is
    // not in the range.
    HeightRange range;
    for (int16_t x = 0; x < Location::DIMENSION; ++x)
        for (int16_t y = 0; y < Location::DIMENSION; ++y)
            range.Add(GetHeightAtPosition(Location(x, y).GetMidPosition()));
    m_fMinHeight = range.m_fLowest;
    m_fMaxHeight = range.m_fHighest;

    if (bCreateBorders)
        BorderManager::sm_singleton.CreateBorders();
    m_bLoaded = true;
    m_bLoading = false;
    return true;
}

// Takes down what OnAfterWorldLoaded built, while the world still exists. The grid size stays
// until OnAfterWorldUnloaded, and the recorded modifications stay until OnAfterGameUnloaded.
void TerrainManager::OnBeforeWorldUnloaded()
{
    m_vMin = VVertex2f();
    m_vMax = VVertex2f();
    m_vPosition = VisVector_cl();
    DestroySectorDetails();
    BorderManager::sm_singleton.DestroyBorders();
    // These point at the engine's sectors, so the list must not outlive the world.
    m_VisibleSectors.clear();
    m_spTerrainInfo = nullptr;
    m_spTintMap = nullptr;
    m_Decals.clear();
    ReleaseLayers();
    m_bLoaded = false;
    // The next world starts as in a fresh process: no height range.
    m_fMinHeight = FLT_MAX;
    m_fMaxHeight = -FLT_MAX;
}

void TerrainManager::OnAfterWorldUnloaded()
{
    // Once the world's entities are gone (they leave by their cells): the next world is sized
    // from the grid's load-time defaults, as in a fresh process.
    Location::ResetSize();
}

void TerrainManager::ReleaseLayers()
{
    // The reverse of CREATION_ORDER in CreateLayers, except that the occupancy layer goes last in
    // both. Each slot stays filled until its layer's DeInit has returned, and layers later in the
    // list still exist at that moment. A new layer needs an entry in both tables.
    static constexpr Layer_e RELEASE_ORDER[LAYER_COUNT] = {LAYER_SHROUD, LAYER_DEBUG,   LAYER_TEMP,    LAYER_CHANNEL,
                                                           LAYER_HEIGHT, LAYER_ENTITY,  LAYER_SPREAD,  LAYER_CONTEXT,
                                                           LAYER_LOGIC,  LAYER_ESTATE, LAYER_OCCUPANCY};
    for (Layer_e eLayer : RELEASE_ORDER)
    {
        if (m_spLayers[eLayer])
        {
            Vision::TraceStep(m_spLayers[eLayer]->GetName());
            m_spLayers[eLayer]->DeInit();
        }
        m_spLayers[eLayer] = nullptr;
    }
}

// Drops what belongs to one game: detail textures, sector details, decals and recorded
// modifications. The layers and bounds are left alone; they go with the world.
void TerrainManager::OnAfterGameUnloaded()
{
    RemoveAllDetailTextures();
    for (const auto& detail : m_SectorDetails)
        detail->Clear();
    m_Decals.clear();
    m_Modifications.clear();
}

void TerrainManager::CreateLayers()
{
    struct Creation
    {
        Layer_e m_eSlot;
        Layer* (*m_pfnCreate)();
    };
    // The casts give every lambda the same return type; without them a lambda would return its own
    // layer class and could not convert to m_pfnCreate.
    static constexpr Creation CREATION_ORDER[] = {
        {LAYER_ESTATE, [] { return static_cast<Layer*>(new EstateLayer()); }},
        {LAYER_LOGIC, [] { return static_cast<Layer*>(new LogicLayer()); }},
        {LAYER_CONTEXT, [] { return static_cast<Layer*>(new ContextLayer()); }},
        {LAYER_SPREAD, [] { return static_cast<Layer*>(new SpreadLayer()); }},
        {LAYER_ENTITY, [] { return static_cast<Layer*>(new EntityLayer()); }},
        {LAYER_HEIGHT, [] { return static_cast<Layer*>(new HeightLayer()); }},
        {LAYER_CHANNEL, [] { return static_cast<Layer*>(new ChannelLayer()); }},
        {LAYER_TEMP, [] { return static_cast<Layer*>(new TempLayer()); }},
        {LAYER_DEBUG, [] { return static_cast<Layer*>(new DebugLayer()); }},
        {LAYER_SHROUD, [] { return static_cast<Layer*>(new ShroudLayer()); }},
        {LAYER_OCCUPANCY, [] { return static_cast<Layer*>(new OccupancyLayer()); }},
    };
    for (const Creation& creation : CREATION_ORDER)
    {
        // A filled slot is kept, so a second call creates only what is lacking.
        if (m_spLayers[creation.m_eSlot])
            continue;
        // The slot is filled before Init runs, so the layer can be found through the manager while
        // it initialises.
        m_spLayers[creation.m_eSlot] = creation.m_pfnCreate();
        Vision::TraceStep(m_spLayers[creation.m_eSlot]->GetName());
        m_spLayers[creation.m_eSlot]->Init();
    }
}

// Runs on each simulation tick while a world is loaded. The order is fixed: logic, context and
// estate go first, then the channel layer's own Update, then the rest. Logic is skipped in reduced
// mode, and the spread layer takes no part.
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

// Collects all sectors of the terrain; the camera only decides whether the list is refreshed, and
// without an active one the old list stays. TraceLineFromMouse searches only this list and finds
// nothing until it has been filled.
void TerrainManager::UpdateVisibleSectors(Nimbral::Camera* pCamera)
{
    if (!m_bLoaded || !pCamera || !pCamera->IsActive())
        return;
    m_VisibleSectors.clear();
    if (VEditableTerrain* terrain = GetTerrain())
        for (int32_t i = 0; i < terrain->GetSectorCount(); ++i)
            m_VisibleSectors.push_back(terrain->GetSector(i));
}

// ---------------------------------------------------------------------------------------------
// Callbacks

void TerrainManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    VisCallback_cl* sender = pData->m_pSender;
    if (sender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
    {
        // Ticks can arrive between worlds, when the layers have been released.
        if (m_bLoaded)
            DispatchLayerChanges();
    }
    else if (sender == &VSceneLoader::OnCustomChunkSerialization)
    {
        auto* chunk = dynamic_cast<VSceneChunkDataObject_cl*>(pData);
        if (!chunk)
            return;
        if (chunk->IsLoading())
        {
            if (chunk->GetChunkID() != TERRAIN_CHUNK_ID)
                return;
            VArchive ar(chunk->GetChunkData(), chunk->GetChunkSize());
            SerializeWorldData(ar);
            ar.Close();
        }
        else
        {
            // On saving, the record first goes into an archive in memory, since the chunk is
            // written from a finished buffer.
            VArchive ar;
            SerializeWorldData(ar);
            chunk->WriteChunk(TERRAIN_CHUNK_ID, ar.GetBuffer());
        }
    }
    else if (sender == &Vision::Callbacks.OnWorldInit)
    {
        // Registers the vegetation factory for the new world; DeInit takes it out again. Listeners
        // of m_OnSceneLoading are told after that, so the factory is already in place for them.
        VTerrainDecorationModelManager& decoration = VTerrainDecorationModelManager::GlobalManager();
        decoration.m_fSetting = 0.0f;
        decoration.RegisterFactory(&TerrainDecorationEntityModelFactory::ms_instance);
        m_OnSceneLoading.TriggerCallbacks();
    }
    else if (sender == &Vision::Callbacks.OnAfterSceneLoaded)
    {
        // SerializeWorldData only stores the tint map; it reaches the sectors here, once the scene
        // is loaded.
        ApplyTintMap();
        Location::SetSize(200.0f, m_vMax.x - m_vMin.x);
        const Nimbral::Framework* framework = Nimbral::Framework::GetInstance();
        if (framework && framework->IsReducedMode())
        {
            FillHeightLayer();
            if (Layer* height = GetLayer(LAYER_HEIGHT))
                height->Update();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tint map and scene chunk

void TerrainManager::ApplyTintMap()
{
    VEditableTerrain* terrain = GetTerrain();
    if (!terrain || !m_spTintMap)
        return;
    VTextureObject* texture = m_spTintMap->GetGPUTexture();
    const VTerrainConfig& config = terrain->GetConfig();
    const uint32_t now = VTerrainManager::GlobalManager().GetResourceTime();
    for (int32_t x = 0; x < config.m_iSectorCount[0]; ++x)
        for (int32_t y = 0; y < config.m_iSectorCount[1]; ++y)
        {
            // Sectors are numbered row by row: with 8 across, x = 3 and y = 2 is sector 3 + 2 * 8
            // = 19.
            VTerrainSector* sector = terrain->GetSector(x + y * config.m_iSectorCount[0]);
            sector->SetTintTexture(texture);
            // The texture is set twice, on the sector and on its render data, so a sector that has
            // no render data and is not loaded is loaded in between.
            if (!sector->HasRenderData() && !sector->IsLoaded())
                sector->EnsureLoaded(now);
            sector->SetRenderDataTintTexture(texture);
        }
}

// "TERR" chunk body (an engine archive named "TerrainManagerArchive"):
//   int32  version (1; a lower one ends the read)
//   bool   has tint map
//   the tint map's record (EditableTexture, whole texture), only when has tint map
// Reading replaces the tint map only when the whole record read soundly; without a tint map
// in the chunk the current one stays.
void TerrainManager::SerializeWorldData(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << WORLD_DATA_VERSION;
        ar << static_cast<bool>(m_spTintMap);
        if (m_spTintMap)
            m_spTintMap->Serialize(ar, -1, -1);
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    bool hasTint = false;
    ar >> hasTint;
    if (ar.IsFailed() || !hasTint)
        return;
    VSmartPtr<Nimbral::EditableTexture> tint = new Nimbral::EditableTexture(TINT_SIZE, TINT_SIZE, TINT_CHANNELS, TINT_INITIAL);
    tint->Serialize(ar, -1, -1);
    if (ar.IsFailed())
    {
        Vision::Error.Warning("TerrainManager: the terrain chunk's tint map is damaged; the tint map is unchanged");
        return;
    }
    m_spTintMap = tint;
}

// ---------------------------------------------------------------------------------------------
// Save game

// Terrain record of the save game:
//   int32   version (3)
//   int32   n, then n sector-detail records (sector order)
//   int32   m, then m TerrainModification records (order made)
//   objects Logic, Context, Estate, Entity, Height, Channel layers; Shroud from version 2
//   int32   k, then k decal entries (string key, mesh object) in key order
//   uint32  p, then p detail-texture placement records (version 3)
// The sector-detail, decal and placement parts are in TerrainManagerDetail.cpp.
void TerrainManager::OnSerialize(VArchive& ar)
{
    // The write sequence here and the read sequence below mirror each other by hand; a change to
    // one needs the other, and a new part also needs a higher version and a version test on
    // reading.
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        SerializeSectorDetails(ar);
        ar << static_cast<int32_t>(m_Modifications.size());
        for (TerrainModification& modification : m_Modifications)
            modification.Serialize(ar);
        for (Layer_e slot : {LAYER_LOGIC, LAYER_CONTEXT, LAYER_ESTATE, LAYER_ENTITY, LAYER_HEIGHT, LAYER_CHANNEL,
                             LAYER_SHROUD})
            ar.WriteObject(m_spLayers[slot]);
        SerializeDecals(ar);
        SerializeDetailPlacements(ar);
        return;
    }

    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    SerializeSectorDetails(ar);
    if (ar.IsFailed())
        return;
    int32_t modifications = 0;
    ar >> modifications;
    // Each record is 24 bytes: a count the archive cannot hold is a damaged archive.
    if (modifications < 0 || static_cast<size_t>(modifications) > ar.GetBytesLeft() / 24)
    {
        // With 240 bytes left, a count of 11 is refused because at most 10 records fit. The test
        // runs before the loop, so a damaged count cannot start a huge read.
        ar.Fail("TerrainManager: terrain modification count out of range");
        return;
    }
    // Applied in the order they were made, because a later edit may overlap an earlier one and has
    // to win.
    for (int32_t i = 0; i < modifications && !ar.IsFailed(); ++i)
    {
        TerrainModification modification;
        modification.Serialize(ar);
        if (ar.IsFailed())
            break;
        m_Modifications.push_back(modification);
        ApplyModification(modification);
    }

    // Replaces a slot only when an object was read; otherwise the current layer stays. The
    // assignment drops the slot's reference to its old layer, so pointers to it taken before
    // loading must be fetched again.
    auto readLayer = [&](Layer_e slot, const VType* pType)
    {
        VTypedObject* object = ar.ReadObject(pType);
        if (object && !ar.IsFailed())
            m_spLayers[slot] = static_cast<Layer*>(object);
    };
    readLayer(LAYER_LOGIC, LogicLayer::GetClassTypeId());
    readLayer(LAYER_CONTEXT, ContextLayer::GetClassTypeId());
    readLayer(LAYER_ESTATE, EstateLayer::GetClassTypeId());
    readLayer(LAYER_ENTITY, EntityLayer::GetClassTypeId());
    readLayer(LAYER_HEIGHT, HeightLayer::GetClassTypeId());
    readLayer(LAYER_CHANNEL, ChannelLayer::GetClassTypeId());
    // Both layers may just have been replaced, so the channel layer is joined to the context layer
    // now in its slot. This has to follow both reads.
    if (ChannelLayer* channel = GetChannelLayer())
        channel->JoinContextLayer(GetContextLayer());
    if (version >= 2)
        readLayer(LAYER_SHROUD, ShroudLayer::GetClassTypeId());

    SerializeDecals(ar);
    if (version >= 3 && !ar.IsFailed())
        SerializeDetailPlacements(ar);
}

// ---------------------------------------------------------------------------------------------
// Queries

float TerrainManager::GetHeightAtPosition(const VisVector_cl& vPosition) const
{
    // Returns 0 without a terrain, which a caller cannot tell from a real height of 0. The
    // position is first converted to the form the engine's height query takes.
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return 0.0f;
    return terrain->GetHeightAtWorldPos(terrain->GetConfig().ToLargePosition(vPosition));
}

VisVector_cl TerrainManager::GetNormalAtPosition(const VisVector_cl& vPosition) const
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return VisVector_cl();
    return terrain->GetNormalAtWorldPos(terrain->GetConfig().ToLargePosition(vPosition));
}

bool TerrainManager::TraceLine(const VisVector_cl& vStart, const VisVector_cl& vEnd, VisVector_cl& vHit,
                               VisVector_cl& vNormal) const
{
    vHit = VisVector_cl();
    vNormal = VisVector_cl();
    const VEditableTerrain* terrain = GetTerrain();
    VisTraceLineInfo_t info;
    if (!terrain || !terrain->GetAccurateTraceIntersection(vStart, vEnd, info))
        return false;
    vHit = info.touchPoint;
    vNormal = info.normal;
    return true;
}

int TerrainManager::TraceLineFromMouse(float fLength, VisTraceLineInfo_t* pResults, const VisVector_cl& vOrigin,
                                       const VisVector_cl& vDirection, int iMaxResults) const
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain || !pResults || iMaxResults <= 0 || m_VisibleSectors.empty())
        return 0;
    // The direction is not normalised here, so its length scales the reach: fLength 100 with a
    // direction of length 2 traces 200 units.
    const VisVector_cl end = vOrigin + vDirection * fLength;
    return terrain->TraceLineSectors(vOrigin, end, m_VisibleSectors.data(), static_cast<int>(m_VisibleSectors.size()),
                                     pResults, iMaxResults);
}

// Picks the nearest of up to CLOSEST_TRACE_RESULTS hits by distance. The search starts at fLength,
// so a hit at or beyond it does not count: with fLength 500 and distances 320, 140 and 600, best
// goes from 500 to 320 to 140. Without a hit, result is left untouched, so the caller should set
// it beforehand.
void TerrainManager::TraceLineFromMouseClosest(float fLength, VisTraceLineInfo_t& result, const VisVector_cl& vOrigin,
                                               const VisVector_cl& vDirection) const
{
    VisTraceLineInfo_t hits[CLOSEST_TRACE_RESULTS];
    const int count = TraceLineFromMouse(fLength, hits, vOrigin, vDirection, CLOSEST_TRACE_RESULTS);
    float best = fLength;
    int bestIndex = -1;
    for (int i = 0; i < count; ++i)
        if (hits[i].distance < best)
        {
            best = hits[i].distance;
            bestIndex = i;
        }
    if (bestIndex >= 0)
        result = hits[bestIndex];
}

// Takes the terrain height at each sample point inside the box. When no point qualifies, or there
// is no terrain, fMin stays FLT_MAX and fMax -FLT_MAX, so fMin > fMax means nothing was measured.
void TerrainManager::GetTerrainMinMaxInOBB(const Nimbral::OrientedBoundingBox& box, float& fMin, float& fMax) const
{
    fMin = FLT_MAX;
    fMax = -FLT_MAX;
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return;
    HeightRange range;
    WalkSamplesInBox(*terrain, box,
                     [&](int32_t, int32_t, const VisVector_cl& point)
                     { range.Add(GetHeightAtPosition(point)); });
    range.Report(&fMin, &fMax);
}

namespace
{
// Visits the points of a box walk: x from min x while x <= max x by the sample spacing in x,
// and for each x, y likewise.
template <class F> void WalkBox(const VEditableTerrain& terrain, const VisBoundingBox_cl& box, F&& visit)
{
    const float sx = terrain.GetConfig().m_vSampleSpacing[0];
    const float sy = terrain.GetConfig().m_vSampleSpacing[1];
    // Both ends are included when a step lands on them: with a spacing of 2, a box from 0 to 5
    // gives 0, 2 and 4, and one from 0 to 4 gives the same three. An inverted box gives no points.
    for (float x = box.m_vMin.x; x <= box.m_vMax.x; x += sx)
    {
        for (float y = box.m_vMin.y; y <= box.m_vMax.y; y += sy)
        {
            visit(VisVector_cl(x, y, box.m_vMin.z));
            // Adding a small step to a large float can return the same number: 16777216 + 1 is
            // still 16777216. A spacing of 0 ends here too.
            if (y + sy <= y) // a step too small to move on: stop rather than spin
                break;
        }
        if (x + sx <= x)
            break;
    }
}
} // namespace

// Averages heights at the points of WalkBox, which start at the box's own corner rather than on
// the stored samples. Returns 0 without a terrain or when the box holds no point.
float TerrainManager::GetAverageHeightOverAABB(VisBoundingBox_cl& box) const
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return 0.0f;
    float sum = 0.0f;
    int count = 0;
    WalkBox(*terrain, box, [&](const VisVector_cl& p) {
        sum += GetHeightAtPosition(p);
        ++count;
    });
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

float TerrainManager::GetLowestHeightInAABB(VisBoundingBox_cl& box) const
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return 0.0f;
    float lowest = FLT_MAX;
    bool any = false;
    WalkBox(*terrain, box, [&](const VisVector_cl& p) {
        lowest = std::min(lowest, GetHeightAtPosition(p));
        any = true;
    });
    return any ? lowest : 0.0f;
}

float TerrainManager::GetCentreHeightAtLocation(const Location& cell) const
{
    if (!IsOnGrid(cell) || !GetTerrain())
        return 0.0f;
    return GetHeightAtPosition(cell.GetMidPosition());
}

// Turns an area of cells into a block of height samples, with the area's max end left out. With 4
// samples per cell, cells (2,3) to (5,4) give iX 8, iY 12, iW 12 and iH 4. True does not mean the
// block has samples; an empty one is left to the callers or to WriteHeights. bWriter only chooses
// the warning.
bool TerrainManager::GetAreaBlock(const Area& area, bool bWriter, int32_t& iX, int32_t& iY, int32_t& iW,
                                  int32_t& iH) const
{
    if (!GetTerrain() || !IsInfoUsable(m_spTerrainInfo, bWriter ? WRITER_WARNING : READER_WARNING))
        return false;
    Area clamped = area;
    clamped.Clamp();
    const int32_t spcX = m_spTerrainInfo->m_iHeightSamplesPerCellX;
    const int32_t spcY = m_spTerrainInfo->m_iHeightSamplesPerCellY;
    iX = clamped.min.x * spcX;
    iY = clamped.min.y * spcY;
    iW = (clamped.max.x - clamped.min.x) * spcX;
    iH = (clamped.max.y - clamped.min.y) * spcY;
    return true;
}

// Averages the stored samples of the area. On any failure it returns 0 and leaves pMin and pMax
// unwritten; either may be null.
float TerrainManager::GetAverageHeightInArea(const Area& area, float* pMin, float* pMax) const
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetAreaBlock(area, false, x, y, w, h) || w <= 0 || h <= 0)
        return 0.0f;
    HeightRange range;
    const auto sum = [&](const VTerrainLockObject& lock)
    {
        for (float v : lock.m_Data)
            range.Add(v);
    };
    if (!ReadHeights(*GetTerrain(), x, y, w, h, sum))
        return 0.0f;
    range.Report(pMin, pMax);
    return range.m_fSum / static_cast<float>(w * h);
}

// Reads the area's four outermost samples. The order is min x min y, max x min y, min x max y, max
// x max y, the same order the corner version of SetHeightInArea expects. corners stays unchanged
// if the block is empty or cannot be read.
void TerrainManager::GetCornerHeightsInArea(const Area& area, CornerHeightSamples& corners) const
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetAreaBlock(area, false, x, y, w, h) || w < 1 || h < 1)
        return;
    ReadHeights(*GetTerrain(), x, y, w, h,
                [&](VTerrainLockObject& lock)
                {
                    corners.m_fHeights[0] = lock.At(0, 0);
                    corners.m_fHeights[1] = lock.At(w - 1, 0);
                    corners.m_fHeights[2] = lock.At(0, h - 1);
                    corners.m_fHeights[3] = lock.At(w - 1, h - 1);
                });
}

// Averages the row or column of samples along one side of a cell. With 4 samples per cell, cell
// (2,3) covers sample columns 8 to 11 and rows 12 to 15, and SIDE_MAX_X averages column 11 over
// those rows.
float TerrainManager::GetAverageHeightOnSideOfLocation(const Location& cell, Side_e eSide, float* pMin,
                                                       float* pMax) const
{
    if (!IsOnGrid(cell))
        return 0.0f;
    VEditableTerrain* terrain = GetTerrain();
    if (!terrain || !IsInfoUsable(m_spTerrainInfo, READER_WARNING))
        return 0.0f;
    // Another side value names no samples: 0, min and max untouched.
    if (eSide < SIDE_MIN_X || eSide > SIDE_MIN_Y)
        return 0.0f;
    const int32_t spcX = m_spTerrainInfo->m_iHeightSamplesPerCellX;
    const int32_t spcY = m_spTerrainInfo->m_iHeightSamplesPerCellY;
    HeightRange range;
    const auto side = [&](VTerrainLockObject& lock)
    {
        if (eSide == SIDE_MIN_X || eSide == SIDE_MAX_X)
            for (int32_t row = 0; row < spcY; ++row)
                range.Add(lock.At(eSide == SIDE_MIN_X ? 0 : spcX - 1, row));
        else
            for (int32_t col = 0; col < spcX; ++col)
                range.Add(lock.At(col, eSide == SIDE_MIN_Y ? 0 : spcY - 1));
    };
    if (!ReadHeights(*terrain, cell.x * spcX, cell.y * spcY, spcX, spcY, side))
        return 0.0f;
    range.Report(pMin, pMax);
    return range.m_fSum / static_cast<float>(range.m_iCount);
}

// ---------------------------------------------------------------------------------------------
// Edits

bool TerrainManager::ApplyModification(const TerrainModification& modification)
{
    VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return false;
    // An empty rectangle (a box thinner than one sample) writes nothing.
    return WriteHeights(*terrain, modification.m_iX, modification.m_iY, modification.m_iWidth,
                        modification.m_iHeight,
                        [&](VTerrainLockObject& lock)
                        { std::fill(lock.m_Data.begin(), lock.m_Data.end(), modification.m_fValue); });
}

// The route for edits that must survive a save: the list is what OnSerialize writes and replays.
// SetHeightInArea and SetHeightOnEdgeOfArea write heights directly and add nothing to it.
void TerrainManager::ModifyTerrain(const TerrainModification& modification)
{
    m_Modifications.push_back(modification);
    ApplyModification(modification);
}

void TerrainManager::SetTerrainHeightAtPoint(const VisVector_cl& vPosition, float fHeight)
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return;
    int32_t x = 0, y = 0;
    terrain->GetConfig().GetHeightSampleIndicesAtPos(vPosition, x, y);
    ModifyTerrain(TerrainModification(x, y, 1, 1, fHeight));
}

void TerrainManager::SetTerrainHeightInAABB(VisBoundingBox_cl& box, float fHeight)
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    SampleBoundsOf(*terrain, box, x0, y0, x1, y1);
    ModifyTerrain(TerrainModification(x0, y0, x1 - x0, y1 - y0, fHeight));
}

// Records one 1 by 1 modification for each sample inside the box, since a rectangle cannot
// describe a turned box. Twenty by twenty samples add up to 400 records to the save game and lock
// the terrain as many times.
void TerrainManager::SetTerrainHeightInOBB(Nimbral::OrientedBoundingBox& box, float fHeight)
{
    const VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return;
    WalkSamplesInBox(*terrain, box,
                     [&](int32_t iX, int32_t iY, const VisVector_cl&)
                     { ModifyTerrain(TerrainModification(iX, iY, 1, 1, fHeight)); });
}

bool TerrainManager::SetHeightInArea(const Area& area, float fHeight, bool bAbsolute)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetAreaBlock(area, true, x, y, w, h))
        return false;
    if (w <= 0 || h <= 0)
        return true;
    // A relative change flattens the area too: with an average of 120 and fHeight 5, every sample
    // becomes 125 whatever it was before. The average is taken before the write lock.
    const float value = bAbsolute ? fHeight : GetAverageHeightInArea(area) + fHeight;
    return WriteHeights(*GetTerrain(), x, y, w, h,
                        [&](VTerrainLockObject& lock)
                        { std::fill(lock.m_Data.begin(), lock.m_Data.end(), value); });
}

bool TerrainManager::SetHeightInArea(const Area& area, const CornerHeightSamples& corners)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetAreaBlock(area, true, x, y, w, h))
        return false;
    const float* c = corners.m_fHeights;
    const auto interpolate = [&](VTerrainLockObject& lock)
    {
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j)
            {
                // t and u start at 0 and stay below 1, so corner 0 falls on the first sample and
                // the others one sample beyond the block. With w = 4 and a first row from 0 to 8,
                // the samples get 0, 2, 4 and 6.
                const float t = static_cast<float>(j) / static_cast<float>(w);
                const float u = static_cast<float>(i) / static_cast<float>(h);
                lock.At(j, i) = (1.0f - t) * (1.0f - u) * c[0] + t * (1.0f - u) * c[1] +
                                (1.0f - t) * u * c[2] + t * u * c[3];
            }
    };
    return WriteHeights(*GetTerrain(), x, y, w, h, interpolate);
}

bool TerrainManager::SetHeightOnEdgeOfArea(const Area& area, float fHeight, HeightChangeCondition_e eCondition)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!GetAreaBlock(area, true, x, y, w, h))
        return false;
    VEditableTerrain* terrain = GetTerrain();
    // The four strips (x, y, width, height): the first and the far row over the columns, then
    // the first and the far column over the rows. The far corner sample belongs to none.
    const int32_t strips[4][4] = {{x, y, w, 1}, {x, y + h, w, 1}, {x, y, 1, h}, {x + w, y, 1, h}};
    // Every strip's current values are read before any is written, so the conditions compare
    // against the terrain as it was.
    std::vector<float> before[4];
    // A refused read ends the method before anything is written; a refused write further down
    // leaves the earlier strips written.
    for (int s = 0; s < 4; ++s)
    {
        const int32_t* b = strips[s];
        if (b[2] <= 0 || b[3] <= 0)
            continue;
        if (!ReadHeights(*terrain, b[0], b[1], b[2], b[3],
                         [&](const VTerrainLockObject& read) { before[s] = read.m_Data; }))
            return false;
    }
    // The sample at (x, y) lies in the first and third strips. Both hold its old value, so both
    // writes give the same result.
    for (int s = 0; s < 4; ++s)
    {
        const auto condition = [&](VTerrainLockObject& lock)
        {
            for (size_t i = 0; i < lock.m_Data.size(); ++i)
            {
                const float current = before[s][i];
                bool write = true;
                // With fHeight 50 and samples of 40 and 60, raise-only leaves 50 and 60,
                // lower-only 40 and 50, and any other condition 50 and 50.
                if (eCondition == HCC_RAISE_ONLY)
                    write = current < fHeight;
                else if (eCondition == HCC_LOWER_ONLY)
                    write = current > fHeight;
                // Unchanged samples are written too, from the saved copy, so the result does not
                // rest on what the write lock's buffer held.
                lock.m_Data[i] = write ? fHeight : current;
            }
        };
        const int32_t* b = strips[s];
        if (!WriteHeights(*terrain, b[0], b[1], b[2], b[3], condition))
            return false;
    }
    return true;
}

// Copies the terrain into the height layer, one quantised height from each cell's middle. Cells
// flagged RAISED_FLAG keep the value they have.
void TerrainManager::FillHeightLayer()
{
    Layer* height = GetLayer(LAYER_HEIGHT);
    if (!height)
        return;
    for (int16_t x = 0; x < Location::DIMENSION; ++x)
        for (int16_t y = 0; y < Location::DIMENSION; ++y)
        {
            const Location cell(x, y);
            const int64_t q = HeightLayer::Quantise(GetHeightAtPosition(cell.GetMidPosition()));
            if (!height->IsFlagged(cell, HeightLayer::RAISED_FLAG))
                height->Set(cell, q, true, true);
        }
}

// ---------------------------------------------------------------------------------------------
// Layers and bounds

void TerrainManager::SetBounds(const VVertex2f& vMin, const VVertex2f& vMax)
{
    // Changes the bounds alone: the grid size, layers and terrain info are not rebuilt.
    // OccupationGrid turns positions into cells with the manager's bounds.
    m_vMin = vMin;
    m_vMax = vMax;
}

// The range test lets callers pass a value that names no slot; they get null, as for an empty
// slot.
Layer* TerrainManager::GetLayer(Layer_e eLayer) const
{
    return eLayer >= 0 && eLayer < LAYER_COUNT ? m_spLayers[eLayer].GetPtr() : nullptr;
}

// Each slot holds only its own class (CreateLayers and the save-game reader fill them), so the
// casts are exact.
LogicLayer* TerrainManager::GetLogicLayer() const
{
    // An empty slot gives null, before CreateLayers and after ReleaseLayers, so callers have to
    // test the result.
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
// This slot is neither dispatched on the tick nor stored in the save game.
SpreadLayer* TerrainManager::GetSpreadLayer() const
{
    return static_cast<SpreadLayer*>(m_spLayers[LAYER_SPREAD].GetPtr());
}
EntityLayer* TerrainManager::GetEntityLayer() const
{
    return static_cast<EntityLayer*>(m_spLayers[LAYER_ENTITY].GetPtr());
}
HeightLayer* TerrainManager::GetHeightLayer() const
{
    return static_cast<HeightLayer*>(m_spLayers[LAYER_HEIGHT].GetPtr());
}
ChannelLayer* TerrainManager::GetChannelLayer() const
{
    return static_cast<ChannelLayer*>(m_spLayers[LAYER_CHANNEL].GetPtr());
}
// Dispatched on the tick but not part of the save game, like the debug and occupancy layers.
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
} // namespace TorvaneBase
