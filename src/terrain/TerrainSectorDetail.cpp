/*
 * Keeps the detail textures of one terrain sector as layers keyed by colour texture name, and
 * draws them with one shared shader pass. Engine callbacks drive the work: the simulation tick
 * composites the layers flagged dirty, and the render hook draws each layer from its mask target
 * and textures. When the pathfinder swaps its obstacles, the layer of removal marks leaves the map
 * and fades out by itself. The layers and any running fade are saved with the game.
 */
#include "terrain/TerrainSectorDetail.h"

#include "nimbral/FrameworkCallbacks.h"
#include "pathfinding/PathFindingManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VTerrainSector.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisRenderLoopHelper.h"
#include "vision/VisShaders.h"
#include "vision/VisionEngine.h"

#include <algorithm>

namespace TorvaneBase
{
TerrainSectorDetail::TerrainSectorDetail(VTerrainSector* pSector) : m_pSector(pSector)
{
    if (pSector)
        m_Bounds = pSector->GetDefaultBoundingBox();
    VSmartPtr<VCompiledTechnique> technique = Vision::Shaders.CreateTechnique(
        Vision::Shaders.LoadShaderLibrary(DETAIL_LIBRARY), DETAIL_TECHNIQUE, "", 0);
    // If the technique can't be had, the pass stays null and DrawLayer returns early; the layers
    // are still kept and saved.
    if (technique && technique->GetShaderCount() > 0)
        m_spDetailPass = technique->GetShader(0);
    Vision::Callbacks.OnVideoDeInitialized.RegisterCallback(this);
    Vision::Callbacks.OnVideoChanged.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    PathFindingManager::sm_singleton.m_OnObstaclesSwapped.RegisterCallback(this);
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
}

// Must undo each registration of the constructor, or a callback would later reach a destroyed
// object.
TerrainSectorDetail::~TerrainSectorDetail()
{
    Vision::Callbacks.OnVideoDeInitialized.DeregisterCallback(this);
    Vision::Callbacks.OnVideoChanged.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
    PathFindingManager::sm_singleton.m_OnObstaclesSwapped.DeregisterCallback(this);
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
}

// Only the colour's name picks the layer. pSecond counts on the call that creates it; later calls
// with the same colour get the layer as it stands.
TerrainSectorDetailLayer* TerrainSectorDetail::GetOrCreateLayer(VTextureObject* pColour,
                                                                VTextureObject* pSecond)
{
    VSmartPtr<TerrainSectorDetailLayer>& layer = m_Layers[DetailSprite::NameOf(pColour)];
    if (!layer)
    {
        layer = new TerrainSectorDetailLayer();
        layer->m_spColourTexture = pColour;
        layer->m_spSecondTexture = pSecond;
    }
    return layer;
}

TerrainSectorDetailLayer* TerrainSectorDetail::FindLayer(const VTextureObject* pColour) const
{
    // Uses find, as operator[] would insert a null layer that the loops over m_Layers then
    // dereference.
    const auto it = m_Layers.find(DetailSprite::NameOf(pColour));
    return it != m_Layers.end() ? it->second.GetPtr() : nullptr;
}

void TerrainSectorDetail::RemoveSprite(const DetailSprite* pSprite)
{
    for (auto& [name, layer] : m_Layers)
        if (layer->RemoveSprite(pSprite))
            return;
}

void TerrainSectorDetail::RemoveSprites(std::vector<const DetailSprite*> sprites)
{
    // Sorted only to be looked up: the layers keep their own order.
    std::sort(sprites.begin(), sprites.end());
    // As one at a time: a sprite leaves the first layer holding it, and one listed twice the
    // first two.
    std::vector<const DetailSprite*> unique;
    // left[i] is the number of layers unique[i] may still be taken from: A, B, A sorts to A, A, B
    // and gives unique {A, B}, left {2, 1}.
    std::vector<int> left;
    for (const DetailSprite* pSprite : sprites)
        if (!unique.empty() && unique.back() == pSprite)
            ++left.back();
        else
        {
            unique.push_back(pSprite);
            left.push_back(1);
        }
    std::vector<size_t> found;
    for (auto& [name, layer] : m_Layers)
    {
        layer->RemoveSpritesIf(
            [&](const DetailSprite* pSprite)
            {
                const auto it = std::lower_bound(unique.begin(), unique.end(), pSprite);
                if (it == unique.end() || *it != pSprite)
                    return false;
                const size_t i = static_cast<size_t>(it - unique.begin());
                if (left[i] == 0)
                    return false;
                // Only noted here: lowering left[i] at once would keep a second entry of the
                // sprite in this same layer.
                found.push_back(i);
                return true;
            });
        // A layer holding a sprite twice loses both entries at once.
        std::sort(found.begin(), found.end());
        // Each sprite is charged once per layer: found {0, 0, 1} becomes {0, 1}, turning left {2,
        // 1} into {1, 0}.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (size_t i : found)
            --left[i];
        found.clear();
    }
}

// However many changes a layer took since the last tick, it is composited once.
void TerrainSectorDetail::CompositeDirtyLayers()
{
    for (auto& [name, layer] : m_Layers)
        if (layer->m_bDirty)
            layer->Composite();
}

void TerrainSectorDetail::DrawLayer(const TerrainSectorDetailLayer& layer, float fAlpha)
{
    if (!m_spDetailPass)
        return;
    VCompiledShaderPass& pass = *m_spDetailPass;
    pass.GetRenderState().m_iColorWriteMask = 0xF;
    // The pass is shared, so alpha is set for every draw; otherwise full layers would inherit the
    // fading layer's value.
    pass.SetConstant("fAlpha", fAlpha);
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    // Scales with the terrain's x extent: 6400 gives 8, 3200 gives 4. The same factor serves both
    // components.
    const float e = (terrain.GetMax().x - terrain.GetMin().x) / 6400.0f * 8.0f;
    const float reg42[4] = {e, e, 0.0f, 0.0f};
    pass.SetSingleParameterF("c42", reg42);
    VisRenderLoopHelper_cl& helper = Vision::RenderLoopHelper;
    helper.BeginMeshRendering();
    helper.SetMeshTransformationMatrix(VisMatrix4x4_cl());
    helper.BindMeshTexture(SAMPLER_MASK, layer.GetMaskTarget());
    helper.BindMeshTexture(SAMPLER_COLOUR, layer.m_spColourTexture);
    helper.BindMeshTexture(SAMPLER_SECOND, layer.m_spSecondTexture);
    helper.BindMeshTexture(SAMPLER_WHITE, Vision::TextureManager.Load2DTexture("plainwhite"));
    helper.RenderMeshes(m_spDetailPass, 0, 0, 0, 0);
    helper.EndMeshRendering();
}

void TerrainSectorDetail::Draw()
{
    // Returning here also pauses a running fade, since the fade only advances when drawn.
    if (!TerrainManager::sm_singleton.GetDetailTexturesEnabled())
        return;
    for (const auto& [name, layer] : m_Layers)
        DrawLayer(*layer, 1.0f);
    if (!m_spFadingLayer)
        return;
    DrawLayer(*m_spFadingLayer, m_fFade);
    // Lowered after drawing, so the first frame shows full alpha. With steps of 0.25 the layer is
    // drawn at 1, 0.75, 0.5 and 0.25, then released.
    m_fFade -= Vision::Timer.GetTimeDifference();
    if (m_fFade <= 0.0f)
    {
        m_spFadingLayer = nullptr;
        m_fFade = 1.0f;
    }
}

void TerrainSectorDetail::StartFadingRemoveMark()
{
    // One fade runs at a time; marks placed meanwhile stay in the map at full alpha until a later
    // swap.
    if (m_spFadingLayer)
        return;
    const auto it = m_Layers.find(REMOVE_BUILDING_TEXTURE);
    if (it == m_Layers.end())
        return;
    // Takes a reference before the erase, which could otherwise destroy the layer. Marks placed
    // afterwards start a new layer.
    m_spFadingLayer = it->second;
    m_fFade = 1.0f;
    m_Layers.erase(it);
}

void TerrainSectorDetail::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << static_cast<int32_t>(m_Layers.size());
        for (const auto& [name, layer] : m_Layers)
        {
            ar << name;
            ar.WriteObject(layer);
        }
        ar.WriteObject(m_spFadingLayer);
        ar << m_fFade;
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (ar.IsFailed() || version < 1)
        return;
    int32_t count = 0;
    ar >> count;
    // An entry is at least a name's length and a reference's tag.
    if (ar.IsFailed() || count < 0 || static_cast<size_t>(count) > ar.GetBytesLeft() / 5)
    {
        ar.Fail("TerrainSectorDetail: layer count out of range");
        return;
    }
    // Read into locals and moved in only once the whole record has been read, so a failed read
    // leaves the current layers untouched.
    std::map<std::string, VSmartPtr<TerrainSectorDetailLayer>> layers;
    for (int32_t i = 0; i < count && !ar.IsFailed(); ++i)
    {
        std::string name;
        ar >> name;
        TerrainSectorDetailLayer* layer = ar.ReadObject<TerrainSectorDetailLayer>();
        // Null layers are dropped because the other methods dereference map entries unchecked.
        if (layer && !ar.IsFailed())
            layers[name] = layer;
    }
    VSmartPtr<TerrainSectorDetailLayer> fading;
    float fade = 1.0f;
    // Version 1 records end after the layers; reading on would eat into the next record. The
    // current fade is then kept.
    if (version >= 2)
    {
        fading = ar.ReadObject<TerrainSectorDetailLayer>();
        ar >> fade;
    }
    if (ar.IsFailed())
        return;
    m_Layers = std::move(layers);
    if (version >= 2)
    {
        m_spFadingLayer = fading;
        m_fFade = fade;
    }
}

// One handler serves several callbacks and tells them apart by the sender's address.
void TerrainSectorDetail::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    VisCallback_cl* sender = pData->m_pSender;
    if (sender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        CompositeDirtyLayers();
    else if (sender == &Vision::Callbacks.OnRenderHook)
    {
        const auto* hook = dynamic_cast<VisRenderHookDataObject_cl*>(pData);
        // Drawing at other render hook entries too would repeat the layers and run the fade down
        // too fast.
        if (hook && hook->m_iEntryConst == RENDER_HOOK)
            Draw();
    }
    else if (sender == &PathFindingManager::sm_singleton.m_OnObstaclesSwapped)
        StartFadingRemoveMark();
    else if (sender == &Vision::Callbacks.OnVideoChanged)
        for (auto& [name, layer] : m_Layers)
            layer->m_bDirty = true;
}
} // namespace TorvaneBase
