// The terrain manager's detail textures, sector details and decals, and their parts of the
// save-game record.
#include "terrain/TerrainManager.h"

#include "entities/GameEntity.h"
#include "entities/GameEntityDefinition.h"
#include "nimbral/OrientedBoundingBox.h"
#include "terrain/DetailSprite.h"
#include "terrain/TerrainSectorDetail.h"
#include "terrain/TiledMesh.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VisError.h"
#include "vision/VisShaders.h"

namespace TorvaneBase
{
uint32_t TerrainManager::sm_iNextDetailID = 1;

namespace
{
// The decal pass: the "PositionTexture" effect with a dimmed ambient and an alpha test,
// blended over the terrain by the texture's alpha.
constexpr const char* DECAL_LIBRARY = "shaders\\FixedFunctionShaders.ShaderLib";
constexpr const char* DECAL_PARAMETERS = "MaterialAmbient=0.25,0.25,0.25,0.0; fAlphaTestThreshold=0.8;";
constexpr int32_t BLEND_SRC_ALPHA = 5;
constexpr int32_t BLEND_INV_SRC_ALPHA = 6;

// Whether two boxes overlap in x and y (touching counts).
bool OverlapsXY(const VisBoundingBox_cl& a, const VisBoundingBox_cl& b)
{
    return !(a.m_vMax.x < b.m_vMin.x || b.m_vMax.x < a.m_vMin.x || a.m_vMax.y < b.m_vMin.y ||
             b.m_vMax.y < a.m_vMin.y);
}
} // namespace

TerrainManager::DetailSpriteInfoList::DetailSpriteInfoList() : m_iID(0)
{
}

void TerrainManager::DetailSpriteInfoList::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << m_iID << static_cast<uint32_t>(m_Sprites.size());
        for (const auto& [sector, sprite] : m_Sprites)
        {
            ar << sector;
            ar.WriteObject(sprite);
        }
        return;
    }
    uint32_t id = 0;
    ar >> id;
    // Each entry is a sector index and at least a reference's tag.
    const uint32_t count = ar.ReadCount(5);
    std::vector<std::pair<uint32_t, VSmartPtr<DetailSprite>>> sprites;
    for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        uint32_t sector = 0;
        ar >> sector;
        // An entry naming no sprite is dropped; one read from an archive that failed goes with
        // the whole list below.
        DetailSprite* sprite = ar.ReadObject<DetailSprite>();
        if (sprite)
            sprites.emplace_back(sector, sprite);
    }
    if (ar.IsFailed())
        return;
    m_iID = id;
    m_Sprites = std::move(sprites);
    if (id >= sm_iNextDetailID)
        sm_iNextDetailID = id + 1;
}

void TerrainManager::CreateSectorDetails()
{
    DestroySectorDetails();
    VEditableTerrain* terrain = GetTerrain();
    if (!terrain)
        return;
    for (int32_t i = 0; i < terrain->GetSectorCount(); ++i)
        m_SectorDetails.push_back(std::make_unique<TerrainSectorDetail>(terrain->GetSector(i)));
}

void TerrainManager::DestroySectorDetails()
{
    m_SectorDetails.clear();
}

uint32_t TerrainManager::TakeNextDetailID()
{
    // After a load the counter may have run past the largest id round to 0, and from there meet
    // ids restored placements hold: those are passed over. Fewer placements than ids exist, so
    // a free one is always found.
    while (sm_iNextDetailID == 0 || m_DetailPlacements.count(sm_iNextDetailID))
        ++sm_iNextDetailID;
    return sm_iNextDetailID++;
}

uint32_t TerrainManager::PlaceDetailTexture(VTextureObject* pShape, VTextureObject* pColour,
                                            VTextureObject* pSecond, const VisVector_cl& vPosition,
                                            const VisMatrix3x3_cl& rotation, const VVertex2f& vSize,
                                            const VisBoundingBox_cl& bounds)
{
    if (m_SectorDetails.empty())
        return 0;
    VSmartPtr<DetailSpriteInfoList> placement = new DetailSpriteInfoList();
    placement->m_iID = TakeNextDetailID();
    m_DetailPlacements[placement->m_iID] = placement;
    const VisBoundingBox_cl moved(bounds.m_vMin + vPosition, bounds.m_vMax + vPosition);
    for (size_t i = 0; i < m_SectorDetails.size(); ++i)
    {
        TerrainSectorDetail& detail = *m_SectorDetails[i];
        if (!OverlapsXY(moved, detail.GetBounds()))
            continue;
        VSmartPtr<DetailSprite> sprite = new DetailSprite();
        sprite->m_vPosition = vPosition;
        sprite->m_Rotation = rotation;
        sprite->m_vSize = vSize;
        sprite->m_Bounds = bounds;
        sprite->m_spColourTexture = pColour;
        sprite->m_spSecondTexture = pSecond;
        sprite->m_spShapeTexture = pShape;
        detail.GetOrCreateLayer(pColour, pSecond)->AddSprite(sprite);
        placement->m_Sprites.emplace_back(static_cast<uint32_t>(i), sprite);
    }
    return placement->m_iID;
}

uint32_t TerrainManager::PlaceDetailTexture(VTextureObject* pShape, VTextureObject* pColour,
                                            VTextureObject* pSecond, const Nimbral::OrientedBoundingBox& box,
                                            const VisVector_cl& vPosition, const VisVector_cl& vScale,
                                            const VisMatrix3x3_cl& rotation)
{
    VisMatrix4x4_cl matrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            matrix.At(r, c) = rotation.At(r, c);
    matrix.SetTranslation(vPosition);
    Nimbral::OrientedBoundingBox placed = box;
    placed *= matrix;
    float boxRotation[9];
    placed.GetRotation(boxRotation);
    VisMatrix3x3_cl placedRotation;
    for (int i = 0; i < 9; ++i)
        placedRotation.m[i] = boxRotation[i];
    // The box keeps half extents: the patch spans the whole box.
    const VVertex2f size(vScale.x * 2.0f * box.GetExtents().x, vScale.y * 2.0f * box.GetExtents().y);
    return PlaceDetailTexture(pShape, pColour, pSecond, placed.GetCenter(), placedRotation, size,
                              box.GetAABB());
}

void TerrainManager::PlaceDetailTexture(VTextureObject* pColour, VTextureObject* pSecond, GameEntity* pEntity,
                                        float fUnused)
{
    (void)fUnused;
    if (!pEntity || !pEntity->GetDefinition())
        return;
    const auto& infos = pEntity->GetDefinition()->GetFootprints();
    const auto& boxes = pEntity->GetFootprintBoxes();
    const VisMatrix4x4_cl& r = pEntity->GetRotationMatrix();
    VisMatrix3x3_cl rotation;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            rotation.At(i, c) = r.At(i, c);
    for (size_t i = 0; i < infos.size() && i < boxes.size(); ++i)
        if (!infos[i].m_sShapeTexture.empty())
            PlaceDetailTexture(Vision::TextureManager.Load2DTexture(infos[i].m_sShapeTexture.c_str()),
                               pColour, pSecond, boxes[i], pEntity->GetPosition(), pEntity->GetScaling(),
                               rotation);
}

void TerrainManager::RemoveDetailTexture(uint32_t iID)
{
    const auto it = m_DetailPlacements.find(iID);
    if (it == m_DetailPlacements.end())
        return;
    for (const auto& [sector, sprite] : it->second->m_Sprites)
        if (sector < m_SectorDetails.size())
            m_SectorDetails[sector]->RemoveSprite(sprite);
    m_DetailPlacements.erase(it);
}

void TerrainManager::RemoveAllDetailTextures()
{
    // Gathered by sector and removed with one pass over each sector's layers: one at a time,
    // each removal would search and close up its whole layer.
    std::vector<std::vector<const DetailSprite*>> bySector(m_SectorDetails.size());
    for (const auto& [id, placement] : m_DetailPlacements)
        for (const auto& [sector, sprite] : placement->m_Sprites)
            if (sector < m_SectorDetails.size())
                bySector[sector].push_back(sprite);
    for (size_t sector = 0; sector < bySector.size(); ++sector)
        if (!bySector[sector].empty())
            m_SectorDetails[sector]->RemoveSprites(std::move(bySector[sector]));
    m_DetailPlacements.clear();
    // Every game numbers its placements from 1, so peers that played other games before in the
    // same process still agree on the ids their entities save.
    sm_iNextDetailID = 1;
}

std::string TerrainManager::GetDecalKey(const VTextureObject* pTexture)
{
    std::string key = pTexture ? pTexture->GetFilename().AsChar() : "";
    if (!key.empty() && (key[0] == '/' || key[0] == '\\') &&
        !(key.size() > 1 && key[0] == '\\' && key[1] == '\\'))
        key.erase(0, 1);
    return key;
}

void TerrainManager::PlaceDecal(VTextureObject* pTexture, const VisVector_cl& vCentre,
                                const VisVector_cl& vSize)
{
    const std::string key = GetDecalKey(pTexture);
    VSmartPtr<TiledMesh>& mesh = m_Decals[key];
    if (!mesh)
    {
        mesh = new TiledMesh();
        VShaderEffectLib* library = Vision::Shaders.LoadShaderLibrary(DECAL_LIBRARY);
        if (!library)
            Vision::Error.Warning("Failed to load shader library FixedFunctionShaders.ShaderLib");
        VSmartPtr<VCompiledTechnique> technique =
            Vision::Shaders.CreateTechnique(library, "PositionTexture", DECAL_PARAMETERS, 2);
        if (VCompiledShaderPass* pass = technique ? technique->GetShader(0) : nullptr)
        {
            pass->SetSamplerTexture(0, pTexture);
            VCompiledShaderPass::RenderState_s& state = pass->GetRenderState();
            state.m_iColorWriteMask = 0xF;
            state.m_iSrcBlend = BLEND_SRC_ALPHA;
            state.m_iDestBlend = BLEND_INV_SRC_ALPHA;
            state.m_iStateBytes[0] = 255;
            state.m_iStateBytes[1] = static_cast<uint8_t>(BLEND_SRC_ALPHA);
            state.m_iStateBytes[2] = static_cast<uint8_t>(BLEND_INV_SRC_ALPHA);
            state.m_bStateFlag = false;
            pass->SetModified();
            pass->ComputeStateHashes();
            mesh->SetShaderPass(pass);
        }
    }
    mesh->PlaceOnTerrain(vCentre, vSize);
}

// Sector details: int32 n, then n records in sector order. A save of another world may hold
// more records than this world has sectors: the archive is refused rather than misread.
void TerrainManager::SerializeSectorDetails(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << static_cast<int32_t>(m_SectorDetails.size());
        for (const auto& detail : m_SectorDetails)
            detail->Serialize(ar);
        return;
    }
    int32_t count = 0;
    ar >> count;
    if (ar.IsFailed())
        return;
    if (count < 0 || static_cast<size_t>(count) > m_SectorDetails.size())
    {
        ar.Fail("TerrainManager: the saved game holds more terrain sectors than this world has");
        return;
    }
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i)
        m_SectorDetails[static_cast<size_t>(i)]->Serialize(ar);
}

// Decals: int32 k, then k x (string key, TiledMesh reference) in key order.
void TerrainManager::SerializeDecals(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << static_cast<int32_t>(m_Decals.size());
        for (const auto& [key, mesh] : m_Decals)
        {
            ar << key;
            ar.WriteObject(mesh);
        }
        return;
    }
    int32_t count = 0;
    ar >> count;
    if (ar.IsFailed() || count < 0 || static_cast<size_t>(count) > ar.GetBytesLeft() / 5)
    {
        ar.Fail("TerrainManager: decal count out of range");
        return;
    }
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        std::string key;
        ar >> key;
        TiledMesh* mesh = ar.ReadObject<TiledMesh>();
        if (mesh && !ar.IsFailed())
            m_Decals[key] = mesh;
    }
}

// Placements: uint32 p, then p placement records in ascending id order.
void TerrainManager::SerializeDetailPlacements(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << static_cast<uint32_t>(m_DetailPlacements.size());
        for (const auto& [id, placement] : m_DetailPlacements)
            placement->Serialize(ar);
        return;
    }
    // A record is at least an id and a count.
    const uint32_t count = ar.ReadCount(8);
    for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        VSmartPtr<DetailSpriteInfoList> placement = new DetailSpriteInfoList();
        placement->Serialize(ar);
        if (ar.IsFailed())
            return;
        // 0 names no placement, and one id names one: either would leave sprites no removal
        // reaches.
        if (placement->m_iID == 0 || m_DetailPlacements.count(placement->m_iID))
        {
            ar.Fail("TerrainManager: a detail placement's id is 0 or taken twice");
            return;
        }
        m_DetailPlacements[placement->m_iID] = placement;
    }
}
} // namespace TorvaneBase
