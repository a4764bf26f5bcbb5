/*
 * Keeps the map's water pieces in three sets (rivers, pitches, moats), the sea settings and one
 * flow map, and feeds the registered water shader passes. Init hooks the manager to engine and
 * game callbacks, and OnHandleCallback routes each one: a renderer node switch refreshes the
 * per-view constants, a scene chunk saves or loads the pieces, and a loaded game hands the flow
 * map to the passes again. Pieces and sea settings travel in the map's water chunk through
 * SerializeWorldData, while the flow map has its own record in OnSerialize. DeInit must undo Init.
 */
#include "terrain/WaterManager.h"

#include "nimbral/FrameworkCallbacks.h"
#include "terrain/TerrainManager.h"
#include "terrain/WaterShaderPass.h"
#include "vision/VSceneChunkDataObject.h"
#include "vision/VSceneLoader.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
WaterManager WaterManager::ms_instance;

namespace
{
// The inverse of a 4 x 4 matrix by Gauss-Jordan elimination with partial pivoting; the
// identity when the matrix is singular.
VisMatrix4x4_cl Inverse(const VisMatrix4x4_cl& matrix)
{
    // The left four columns hold the matrix and the right four the identity. Row operations that
    // turn the left half into the identity turn the right half into the inverse.
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? matrix.At(r, c) : (c - 4 == r ? 1.0f : 0.0f);
    for (int col = 0; col < 4; ++col)
    {
        // Picks the row, from col down, with the largest absolute value in this column. That
        // avoids dividing by zero when a usable row exists and keeps rounding errors small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (a[pivot][col] == 0.0f)
            return VisMatrix4x4_cl();
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[col][c], a[pivot][c]);
        // Taken before the loop, since the loop overwrites a[col][col] with 1. A pivot of 4 scales
        // its row by 0.25.
        const float inv = 1.0f / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != col && a[r][col] != 0.0f)
            {
                // A copy is needed because the inner loop changes a[r][col] to zero when c reaches
                // col, and the later columns still need the old factor.
                const float f = a[r][col];
                for (int c = 0; c < 8; ++c)
                    a[r][c] -= f * a[col][c];
            }
    }
    VisMatrix4x4_cl result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.At(r, c) = a[r][c + 4];
    return result;
}
} // namespace

// Releases the pieces while the manager's other members still exist.
WaterManager::~WaterManager()
{
    m_Rivers.clear();
    m_Pitches.clear();
    m_Moats.clear();
}

void WaterManager::Init()
{
    VSceneLoader::OnCustomChunkSerialization.RegisterCallback(this);
    Vision::Callbacks.OnRendererNodeSwitched.RegisterCallback(this);
    Vision::Callbacks.OnVideoDeInitialized.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
}

// Takes off the same four callbacks that Init registered, and does so before the pieces are
// destroyed.
void WaterManager::DeInit()
{
    RemoveFlowMap();
    VSceneLoader::OnCustomChunkSerialization.DeregisterCallback(this);
    Vision::Callbacks.OnRendererNodeSwitched.DeregisterCallback(this);
    Vision::Callbacks.OnVideoDeInitialized.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    m_spViewContext = nullptr;
    DestroyAllRivers();
    DestroyAllMoats();
    DestroyAllPitches();
}

// The set holds the reference; the returned pointer is borrowed and stays good only while
// something still refers to the piece.
TiledMeshObject* WaterManager::Create(std::vector<VSmartPtr<TiledMeshObject>>& pieces)
{
    TiledMeshObject* piece = new TiledMeshObject();
    pieces.push_back(piece);
    return piece;
}

// Matches by address and drops the set's reference, so the piece lives on if someone else holds
// one. Returns false when the piece is not in this set.
bool WaterManager::Destroy(std::vector<VSmartPtr<TiledMeshObject>>& pieces, TiledMeshObject* pPiece)
{
    const auto it = std::find(pieces.begin(), pieces.end(), pPiece);
    if (it == pieces.end())
        return false;
    pieces.erase(it);
    return true;
}

void WaterManager::RemoveWaterShaderPass(WaterShaderPass* pPass)
{
    const auto it = std::find(m_WaterPasses.begin(), m_WaterPasses.end(), pPass);
    if (it != m_WaterPasses.end())
        m_WaterPasses.erase(it);
}

// Stores the map, then hands it to the passes registered now. With null, ApplyFlowMap returns at
// once and the passes keep what they have.
void WaterManager::SetFlowMap(Nimbral::EditableTexture* pFlowMap)
{
    m_spFlowMap = pFlowMap;
    for (WaterShaderPass* pass : m_WaterPasses)
        ApplyFlowMap(*pass);
}

void WaterManager::ReassignFlowMap()
{
    if (m_spFlowMap)
        SetFlowMap(m_spFlowMap);
}

void WaterManager::ApplyFlowMap(WaterShaderPass& pass)
{
    if (!m_spFlowMap)
        return;
    // A negative index means there is no such sampler; the terrain constant below is written
    // either way.
    if (pass.m_iFlowTextureSampler >= 0)
        pass.SetSamplerTexture(pass.m_iFlowTextureSampler, m_spFlowMap->GetGPUTexture());
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    const VVertex2f& vMin = terrain.GetMin();
    const VVertex2f& vMax = terrain.GetMax();
    // Size goes in the first two components and the minimum corner in the last two. A terrain from
    // (-100, -50) to (300, 150) gives (400, 200, -100, -50).
    pass.m_TerrainSizeAndOffset.Write(pass, vMax.x - vMin.x, vMax.y - vMin.y, vMin.x, vMin.y);
}

void WaterManager::UpdateWaterPasses(VDeferredRenderingSystem* pNode)
{
    // Only a view that has the required flag and lacks the excluded one may update the passes; for
    // others the constants of the last accepted view remain.
    VisRenderContext_cl* context = pNode ? pNode->GetReferenceContext() : nullptr;
    if (!context || (context->m_iRenderFlags & VIEW_FLAG_REQUIRED) == 0 ||
        (context->m_iRenderFlags & VIEW_FLAG_EXCLUDED))
        return;
    m_spViewContext = context;

    // Works on a copy, so the context's own matrix is unchanged. Negating row 2 before inverting
    // has the same effect as negating column 2 of the inverse.
    VisMatrix4x4_cl world = context->m_CameraWorldMatrix;
    for (int c = 0; c < 4; ++c)
        world.At(2, c) = -world.At(2, c);
    const VisMatrix4x4_cl inverse = Inverse(world);
    VisVector_cl corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = inverse.TransformPoint(
            VisVector_cl(pNode->m_fFarCorners[i][0], pNode->m_fFarCorners[i][1], pNode->m_fFarCorners[i][2]));

    // Without a time-of-day handler this default direction, straight down the z axis, is what the
    // passes receive.
    float sunDirection[4] = {0.0f, 0.0f, -1.0f, 1.0f};
    float sunColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const VTimeOfDay* timeOfDay = Vision::Renderer.GetTimeOfDayHandler();
    if (timeOfDay)
    {
        timeOfDay->GetSunDirection(sunDirection[0], sunDirection[1], sunDirection[2]);
        const uint32_t packed = timeOfDay->EvaluateSunColor(1.0f);
        // Bits 16 to 23 go to x, 8 to 15 to y and 0 to 7 to z. Normalizing drops the brightness
        // and keeps the proportions: 0xFF8000 unpacks to (255, 128, 0) and becomes about (0.89,
        // 0.45, 0).
        VisVector_cl colour(static_cast<float>((packed >> 16) & 0xFF),
                            static_cast<float>((packed >> 8) & 0xFF), static_cast<float>(packed & 0xFF));
        colour.Normalize();
        sunColour[0] = colour.x;
        sunColour[1] = colour.y;
        sunColour[2] = colour.z;
    }

    for (WaterShaderPass* pass : m_WaterPasses)
    {
        if (pass->m_iDepthTextureSampler >= 0)
            pass->SetSamplerTexture(pass->m_iDepthTextureSampler, pNode->GetDepthTexture());
        // Lets the shader turn pixel positions into 0 to 1 coordinates by multiplying: a width of
        // 1920 gives about 0.00052.
        pass->m_InvScreenSize.Write(*pass, 1.0f / static_cast<float>(context->m_iWidth),
                                    1.0f / static_cast<float>(context->m_iHeight), 0.0f, 0.0f);
        pass->m_ClipPlanes.Write(*pass, context->m_fNear, context->m_fFar, context->m_fFar - context->m_fNear,
                                 0.0f);
        if (const VTextureObject* normalMap = pass->GetSamplerTexture(pass->m_iNormalMapSampler))
            pass->m_NormalMapSize.Write(*pass, static_cast<float>(normalMap->GetTextureWidth()),
                                        static_cast<float>(normalMap->GetTextureHeight()), 0.0f, 0.0f);
        // With no handler the pass keeps its earlier sun colour, though the direction is still
        // written.
        if (timeOfDay)
            pass->m_SunColor.Write(*pass, sunColour[0], sunColour[1], sunColour[2], 0.0f);
        pass->m_SunDirection.Write(*pass, sunDirection[0], sunDirection[1], sunDirection[2], sunDirection[3]);
        pass->m_UpperLeftCorner.Write(*pass, corners[0].x, corners[0].y, corners[0].z, 1.0f);
        // Corner 0 is the origin, corner 3 lies to its right and corner 1 below it. Both vectors
        // keep their full length, so origin + u * right + v * down spans the far plane: u = 1, v =
        // 0 lands on corner 3.
        const VisVector_cl right = corners[3] - corners[0];
        const VisVector_cl down = corners[1] - corners[0];
        pass->m_RightDir.Write(*pass, right.x, right.y, right.z, 1.0f);
        pass->m_DownDir.Write(*pass, down.x, down.y, down.z, 1.0f);
        pass->SetModified();
    }
}

void WaterManager::ReadPieces(VArchive& ar, std::vector<VSmartPtr<TiledMeshObject>>& pieces)
{
    // Each reference takes at least one byte: a count the chunk cannot hold fails the archive.
    const uint32_t count = ar.ReadCount(1);
    for (uint32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        TiledMeshObject* piece = ar.ReadObject<TiledMeshObject>();
        // Destroy erases one entry per call, so a piece listed twice would survive it; a repeated
        // reference is therefore skipped. The check also covers pieces that were in the set before
        // loading.
        if (piece && !ar.IsFailed() && std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
            pieces.push_back(piece);
    }
}

void WaterManager::SerializeWorldData(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << WORLD_DATA_VERSION;
        // The loading branch reads the sets in this same order, then the sea values, so a change
        // here needs the matching change there and a new version.
        for (const auto* pieces : {&m_Rivers, &m_Pitches, &m_Moats})
        {
            ar.WriteCount(static_cast<uint32_t>(pieces->size()));
            for (const VSmartPtr<TiledMeshObject>& piece : *pieces)
                ar.WriteObject(piece);
        }
        ar << m_bSeaEnabled << m_fSeaHeight;
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version <= 0)
        return;
    // A damaged chunk (maps come from other players) adds nothing: the sets change only once
    // the whole record has been read.
    std::vector<VSmartPtr<TiledMeshObject>> rivers = m_Rivers, pitches = m_Pitches, moats = m_Moats;
    // The copies already contain the current pieces, so loaded ones are appended to them.
    ReadPieces(ar, rivers);
    ReadPieces(ar, pitches);
    ReadPieces(ar, moats);
    // Version 1 records end after the moats; for those the current sea settings are carried
    // through unchanged.
    bool seaEnabled = m_bSeaEnabled;
    float seaHeight = m_fSeaHeight;
    if (version >= 2)
        ar >> seaEnabled >> seaHeight;
    if (ar.IsFailed())
        return;
    m_Rivers = std::move(rivers);
    m_Pitches = std::move(pitches);
    m_Moats = std::move(moats);
    m_bSeaEnabled = seaEnabled;
    m_fSeaHeight = seaHeight;
}

void WaterManager::OnSerialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        // The flag tells the reader whether a flow map record follows.
        ar << ARCHIVE_VERSION << static_cast<bool>(m_spFlowMap);
        if (m_spFlowMap)
            m_spFlowMap->Serialize(ar, -1, -1);
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    bool present = false;
    ar >> present;
    if (ar.IsFailed() || !present)
        return;
    // The texture is created at its fixed size first and then filled from the archive. It replaces
    // the current map only after a full read; otherwise the smart pointer releases it and the old
    // map stays.
    VSmartPtr<Nimbral::EditableTexture> flowMap =
        new Nimbral::EditableTexture(FLOW_MAP_SIZE, FLOW_MAP_SIZE, FLOW_MAP_CHANNELS, 0);
    flowMap->Serialize(ar, -1, -1);
    if (!ar.IsFailed())
        SetFlowMap(flowMap);
}

void WaterManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    VisCallback_cl* sender = pData->m_pSender;
    // Callbacks are told apart by the address of their sender, so each one registered in Init
    // needs a branch here.
    if (sender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
        SetFlowMap(m_spFlowMap);
    else if (sender == &Vision::Callbacks.OnRendererNodeSwitched)
    {
        if (auto* node = dynamic_cast<VisRendererNodeDataObject_cl*>(pData))
            UpdateWaterPasses(node->m_pRendererNode);
    }
    else if (sender == &Vision::Callbacks.OnVideoDeInitialized)
        m_spViewContext = nullptr;
    else if (sender == &VSceneLoader::OnCustomChunkSerialization)
    {
        auto* chunk = dynamic_cast<VSceneChunkDataObject_cl*>(pData);
        if (!chunk)
            return;
        if (chunk->IsLoading())
        {
            // The callback also arrives for chunks with other IDs, which are left alone.
            if (chunk->GetChunkID() != WATER_CHUNK_ID)
                return;
            VArchive ar(chunk->GetChunkData(), chunk->GetChunkSize());
            SerializeWorldData(ar);
            // SerializeWorldData returns quietly on a failed read, so the result of Close is what
            // brings up the warning.
            if (!ar.Close())
                Vision::Error.Warning("WaterManager: the map's water chunk is damaged (%s)",
                                      ar.GetFailReason().c_str());
        }
        else
        {
            // The record is built in memory and then written as one chunk, even when all three
            // sets are empty, because the sea settings are part of it.
            VArchive ar;
            SerializeWorldData(ar);
            chunk->WriteChunk(WATER_CHUNK_ID, ar.GetBuffer());
        }
    }
}
} // namespace TorvaneBase
