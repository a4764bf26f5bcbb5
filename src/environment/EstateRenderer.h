#pragma once
// The estate overlay: the terrain tinted with the colour of each estate's owner, soft at the
// borders. Four estates share one texture of the grid's size, one colour channel each, so one
// extra terrain draw covers four estates; a two-pass blur softens the channels and the overlay
// shader turns them into the owners' colours ("vEstateColor1" to "vEstateColor4").
//
// Texel of a cell (32 bits, 0xAARRGGBB, so bytes in memory blue, green, red, alpha): estate 1 of
// the group 0x00FF0000, estate 2 0x0000FF00, estate 3 0x000000FF, estate 4 0xFF000000, anything
// else 0. Nothing is drawn here: the textures keep their texels, the blur keeps its offsets, and
// each draw is counted, so tests and tools can read the overlay back.

#include "grid/EstateLayer.h"
#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace TorvaneBase
{
class Estate;
class EstateLayer;

class EstateRenderer : public IVisCallbackHandler_cl
{
public:
    static constexpr uint32_t CHANNEL_TEXELS[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};
    // Blur offsets in texels: softness across about a cell's width on either side.
    static constexpr float BLUR_TEXELS = 0.4f;
    static constexpr int64_t RENDER_HOOK_SORTING_KEY = 1000;

    // One group of four estates and its blurred texture.
    struct OverlayGroup_s
    {
        VSmartPtr<VTextureObject> m_spTexture;
        std::array<Estate*, 4> m_Estates = {nullptr, nullptr, nullptr, nullptr};
        // The two blur passes' sample offsets: (x, 0) then (0, y).
        float m_BlurSizes[2][2] = {{0, 0}, {0, 0}};
    };

    // The renderer of the current world, made before the world loads and destroyed before it
    // unloads; null between worlds.
    static EstateRenderer* GetCurrent() { return sm_pCurrent.get(); }
    static void CreateCurrent();
    static void DestroyCurrent();

    EstateRenderer();
    ~EstateRenderer() override;

    // Rebuilds every group's texture from the estate layer.
    void Refresh();
    // Setting it on refreshes at once; off stops drawing (the textures stay until a refresh).
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }

    const std::vector<OverlayGroup_s>& GetGroups() const { return m_Groups; }
    // The "vEstateColorN" constant of a group's slot: the owner's colour as floats, w 1;
    // (0, 0, 0, 1) for an empty slot or an estate without owner.
    static std::array<float, 4> GetColourConstant(const OverlayGroup_s& group, int iSlot);
    // The texels of one group over an estate grid of N x N cells.
    static void BuildTexels(const uint8_t* pEstateCells, int iSize, const std::array<Estate*, 4>& estates,
                            std::vector<uint32_t>& texels);
    // Terrain draws made (one per group per frame while enabled).
    uint32_t GetDrawCount() const { return m_iDrawCount; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

private:
    void Draw();
    void LeaveEstateLayer();

    static std::unique_ptr<EstateRenderer> sm_pCurrent;
    std::vector<OverlayGroup_s> m_Groups;
    bool m_bEnabled = true;
    // Held so that its change callback outlives our registration on it.
    VSmartPtr<EstateLayer> m_spEstateLayer;
    uint32_t m_iDrawCount = 0;
};
} // namespace TorvaneBase
