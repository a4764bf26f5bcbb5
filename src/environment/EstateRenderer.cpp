/*
 * Turns the grid of estate ids into overlay textures, four estates to a texture, each with a
 * channel of its own. Refresh rebuilds m_Groups from nothing: BuildTexels maps cells to channel
 * values, which are uploaded and paired with the offsets of two blur passes. OnHandleCallback
 * drives it on game load, on a change of the estate layer and on a video change, while the render
 * hook leads to Draw. The layer subscription lasts from game load to unload or destruction.
 */
#include "environment/EstateRenderer.h"

#include "environment/BlurPostProcess.h"
#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
std::unique_ptr<EstateRenderer> EstateRenderer::sm_pCurrent;

void EstateRenderer::CreateCurrent()
{
    // If a renderer already exists, the new one is built and registered before the assignment
    // destroys the old one.
    sm_pCurrent = std::make_unique<EstateRenderer>();
}

void EstateRenderer::DestroyCurrent()
{
    sm_pCurrent.reset();
}

EstateRenderer::EstateRenderer()
{
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.RegisterCallback(this);
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    Vision::Callbacks.OnVideoChanged.RegisterCallback(this);
}

EstateRenderer::~EstateRenderer()
{
    // The callbacks were given this object's address, so each registration from the constructor
    // has to be undone before the object goes.
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameUnloaded.DeregisterCallback(this);
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    Vision::Callbacks.OnVideoChanged.DeregisterCallback(this);
    LeaveEstateLayer();
}

void EstateRenderer::LeaveEstateLayer()
{
    // Deregistering comes first because the callback is reached through the layer pointer. Without
    // a layer this does nothing, so it may be called repeatedly.
    if (m_spEstateLayer)
        m_spEstateLayer->GetChangeCallback().DeregisterCallback(this);
    m_spEstateLayer = nullptr;
}

void EstateRenderer::BuildTexels(const uint8_t* pEstateCells, int iSize,
                                 const std::array<Estate*, 4>& estates, std::vector<uint32_t>& texels)
{
    texels.assign(static_cast<size_t>(iSize) * static_cast<size_t>(iSize), 0u);
    // The channel of each estate ID, looked up once rather than per cell.
    uint32_t byId[256] = {};
    // Running downwards lets the lowest slot win if two estates share an ID. IDs of 256 and up
    // cannot occur in a byte cell and are skipped. With IDs 2 and 5 in slots 0 and 1, cells 2, 0,
    // 5 become CHANNEL_TEXELS[0], 0, CHANNEL_TEXELS[1].
    for (int i = 3; i >= 0; --i)
        if (estates[static_cast<size_t>(i)] && estates[static_cast<size_t>(i)]->GetID() < 256)
            byId[estates[static_cast<size_t>(i)]->GetID()] = CHANNEL_TEXELS[i];
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = byId[pEstateCells[i]];
}

void EstateRenderer::Refresh()
{
    // Cleared before the checks, so a disabled overlay or a missing layer leaves no outdated
    // groups behind.
    m_Groups.clear();
    const EstateManager& estates = EstateManager::sm_instance;
    const EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
    const int iSize = Location::DIMENSION;
    // BuildTexels reads one cell per texel without a bound of its own, so the layer must hold
    // exactly iSize * iSize cells.
    if (!m_bEnabled || estates.GetCount() == 0 || !pLayer ||
        pLayer->GetCells().size() != static_cast<size_t>(iSize) * static_cast<size_t>(iSize))
        return;
    std::vector<uint32_t> texels;
    std::vector<uint8_t> bytes;
    // Six estates make two groups: indices 0 to 3, then 4 and 5 in slots 0 and 1 of the second.
    for (uint32_t iFirst = 0; iFirst < estates.GetCount(); iFirst += 4)
    {
        OverlayGroup_s group;
        for (uint32_t i = 0; i < 4 && iFirst + i < estates.GetCount(); ++i)
            group.m_Estates[i] = estates.GetEstateByIndex(iFirst + i);
        BuildTexels(pLayer->GetCells().data(), iSize, group.m_Estates, texels);
        // Little-endian, value by value: the texture's bytes are blue, green, red, alpha.
        bytes.resize(texels.size() * 4);
        // A texel of 0x11223344 is stored as the bytes 44, 33, 22, 11 on any machine.
        for (size_t i = 0; i < texels.size(); ++i)
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + static_cast<size_t>(b)] = static_cast<uint8_t>(texels[i] >> (8 * b));
        VSmartPtr<VTextureObject> spSource =
            VTextureObject::CreateEmpty2DTexture("<layer_view>", iSize, iSize);
        // Groups finished earlier in this call are kept.
        if (!spSource)
            return;
        spSource->UpdateRect(0, 0, 0, iSize, iSize, iSize * 4, bytes.data());
        // The blur is the shader's: a horizontal then a vertical pass, made for this texture
        // only; the result keeps the channels it was given and the passes' offsets.
        const float fOffset = BLUR_TEXELS / static_cast<float>(iSize);
        const VSmartPtr<BlurPostProcess> spPasses[2] = {new BlurPostProcess(fOffset, 0.0f),
                                                        new BlurPostProcess(0.0f, fOffset)};
        for (int p = 0; p < 2; ++p)
        {
            spPasses[p]->Apply();
            group.m_BlurSizes[p][0] = spPasses[p]->GetSizeX();
            group.m_BlurSizes[p][1] = spPasses[p]->GetSizeY();
        }
        group.m_spTexture = spSource;
        m_Groups.push_back(group);
    }
}

void EstateRenderer::SetEnabled(bool bEnabled)
{
    // The flag has to be set first, because Refresh stops early while it is off. Disabling keeps
    // the groups until the next Refresh, but Draw ignores them.
    m_bEnabled = bEnabled;
    if (bEnabled)
        Refresh();
}

std::array<float, 4> EstateRenderer::GetColourConstant(const OverlayGroup_s& group, int iSlot)
{
    // A slot outside 0 to 3, an empty slot and an estate without an owner all end in opaque black.
    // Otherwise each colour byte is scaled to 0..1, so 128 gives about 0.502.
    const Estate* pEstate = iSlot >= 0 && iSlot < 4 ? group.m_Estates[static_cast<size_t>(iSlot)] : nullptr;
    const Player* pOwner = pEstate ? pEstate->GetPlayer() : nullptr;
    if (!pOwner)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    const VColorRef colour = pOwner->GetColor();
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f};
}

void EstateRenderer::Draw()
{
    if (!m_bEnabled)
        return;
    m_iDrawCount += static_cast<uint32_t>(m_Groups.size());
}

void EstateRenderer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    VisCallback_cl* pSender = pData->m_pSender;
    if (pSender == &Vision::Callbacks.OnRenderHook)
        Draw();
    else if (pSender == &Nimbral::FrameworkCallbacks::OnGameUnloaded)
    {
        LeaveEstateLayer();
        m_Groups.clear();
    }
    else if (pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
    {
        // Refresh asks the terrain manager for the layer itself, so it does not depend on the
        // subscription made below.
        Refresh();
        // Drops the previous layer first, so a second load without an unload leaves no
        // registration on the old one.
        LeaveEstateLayer();
        m_spEstateLayer = TerrainManager::sm_singleton.GetEstateLayer();
        if (m_spEstateLayer)
            m_spEstateLayer->GetChangeCallback().RegisterCallback(this);
    }
    else if ((m_spEstateLayer && pSender == &m_spEstateLayer->GetChangeCallback()) ||
             pSender == &Vision::Callbacks.OnVideoChanged)
        Refresh();
}

int64_t EstateRenderer::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Vision::Callbacks.OnRenderHook ? RENDER_HOOK_SORTING_KEY : 0;
}
} // namespace TorvaneBase
