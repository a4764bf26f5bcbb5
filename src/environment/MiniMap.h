#pragma once
// The map widget in the bottom-left corner: a top-down image of the terrain made once per world
// (sector by sector, coloured by resource, water, pitch and forest cells), an image of every
// player's units redrawn once per refresh interval (not every frame: the redraw reads every
// player's occupation grid), an estate-ownership overlay that fades in and out, keep icons and a
// camera marker. A click scrolls the local player's camera there; the wheel zooms. In mode 1 the
// map turns with the camera. The framework owns the one instance.
//
// Images are 32 bits per pixel with the bytes blue, green, red, alpha. Positions in the zoomed
// image are world x and y divided by the terrain's x extent times S = zoom x size (the terrain's
// minimum corner is not subtracted); the image's y axis points up on screen. Nothing is drawn:
// the textures keep their pixels and the widget's 2-D draws are kept as recorded state.

#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"
#include "vision/VisRenderer.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

class VTerrainSector;
class VEditableTerrain;

namespace TorvaneBase
{
class MiniMap : public IVisCallbackHandler_cl
{
public:
    enum EMiniMapMode
    {
        MODE_FIXED = 0,
        MODE_TURNING = 1
    };

    // Logic bits that colour the base image, in the order they are tested (later wins).
    static constexpr uint16_t LOGIC_STONE = 1, LOGIC_IRON = 2, LOGIC_PITCH = 8, LOGIC_RIVER = 16,
                              LOGIC_FOREST_CONIFEROUS = 32, LOGIC_FOREST_DECIDUOUS = 64, LOGIC_MOAT = 128,
                              LOGIC_FOREST_CANOPY = 512;
    // The framework's input number of the map click, and the analog inputs the host feeds with
    // the mouse's screen position and wheel steps.
    static constexpr int INPUT_MAP_CLICK = 18;
    static constexpr int INPUT_MOUSE_X = 16;
    static constexpr int INPUT_MOUSE_Y = 17;
    static constexpr int INPUT_MOUSE_WHEEL = 20;
    static constexpr uint8_t UNIT_ALPHA = 150;
    static constexpr uint8_t OVERLAY_ALPHA = 35;
    static constexpr int64_t RENDER_HOOK_SORTING_KEY = 99;

    explicit MiniMap(float fRefreshInterval);
    ~MiniMap() override;

    // Makes the textures for the current map size. False while there is no terrain.
    bool Generate();
    // Generate, then on success the base image of every sector and the units.
    bool Init();
    // Releases textures and pixels; the map is no longer generated.
    void DeInit();

    bool IsGenerated() const { return m_bGenerated; }
    // Set by the owner after a successful Generate.
    void SetGenerated(bool bGenerated) { m_bGenerated = bGenerated; }

    bool IsActive() const { return m_bActive; }
    // Shows or hides the widget. Showing joins the render hook and arms the refresh timer so
    // that the next Update redraws the units; hiding leaves the render hook.
    void SetActive(bool bActive);

    // Per frame with the engine timer's frame time, while generated and shown: the units every
    // interval, the overlay's fade, the mouse (click and wheel) over the widget.
    void Update(float fDeltaTime);
    // A click (bPressed) or wheel steps at a screen point; what Update does with the mouse.
    void HandleMouse(float fX, float fY, bool bPressed, float fWheel);
    // Redraws the units image.
    void UpdateUnits();
    // Redraws the estate overlay image (only while estates are shown).
    void UpdateEstateOverlay();
    // Redraws the terrain image of every sector / of one sector; nothing before generation.
    // The image of every sector reuses the terrain's last read-back while the terrain's heights
    // and height range are what they were then (the map is drawn after the world loads and
    // again after the game loads); the logic colours are laid on afresh each time.
    void RenderBaseMap();
    void RenderBaseMap(const VTerrainSector* pSector);
    // The widget's 2-D drawing, kept as recorded state.
    void Render();

    uint32_t GetBaseRevision() const { return m_iBaseRevision; }
    // Counts the sectors read back from the terrain (a reused read-back does not count).
    uint32_t GetSectorReadBacks() const { return m_iSectorReadBacks; }
    float GetRefreshInterval() const { return m_fRefreshInterval; }
    float GetRefreshTimer() const { return m_fRefreshTimer; }
    // Bumped by every redraw of the units image.
    uint32_t GetUnitsRevision() const { return m_iUnitsRevision; }

    const EMiniMapMode& GetMode() const { return m_eMode; }
    void SetMode(const EMiniMapMode& eMode) { m_eMode = eMode; }
    float GetZoom() const { return m_fZoom; }
    // Clamped into [1, 2].
    void SetZoom(float fZoom);
    float GetSize() const { return m_fSize; }
    void ShowEstates(bool bShow);
    bool IsShowingEstates() const { return m_bShowEstates; }
    float GetOverlayAlpha() const { return m_fOverlayAlpha; }

    // Inside the widget rectangle (borders excluded); the screen is 0 high without video.
    bool IsScreenPointInside(float fX, float fY) const;
    // World x, y to the zoomed image and back (the world z is 0).
    VisVector_cl WorldToMap(const VisVector_cl& vWorld) const;
    VisVector_cl MapToWorld(const VisVector_cl& vMap) const;
    // The zoomed image to the screen, turned with the camera in mode 1, and its exact inverse.
    VisVector_cl MapToScreen(const VisVector_cl& vMap) const;
    VisVector_cl ScreenToMap(const VisVector_cl& vScreen) const;

    VTextureObject* GetBaseTexture() const { return m_spBase; }
    VTextureObject* GetUnitsTexture() const { return m_spUnits; }
    VTextureObject* GetOverlayTexture() const { return m_spOverlay; }
    const std::vector<VisVector_cl>& GetKeepPositions() const { return m_KeepPositions; }
    const VisRecordedState& GetDrawing() const { return m_Drawing; }
    // The three images composed into one picture of the base image's side, red, green, blue,
    // alpha bytes per pixel: the overlay at its alpha over the base, then the units (each cell
    // a square of pixels per cell). Empty before generation.
    std::vector<uint8_t> ComposePicture(int& iSide) const;

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;

private:
    // Colour of a cell by its Logic bits; false to keep the rendered terrain.
    static bool LogicColour(uint16_t iBits, uint8_t rgb[3]);
    // The top-down render of one sector, read back into the sector bitmap: a shading of the
    // terrain's heights and normals.
    void RenderSector(const VEditableTerrain& terrain, const VTerrainSector& sector);
    // The sector's image into the sector bitmap (kept: its read-back, reused when bReuse, or
    // made and kept), coloured by the logic bits and uploaded into the base texture.
    void DrawSector(const VTerrainSector& sector, std::vector<uint8_t>& kept, bool bReuse);
    // True while the kept read-backs show the terrain as it is now.
    bool ReadBacksCurrent() const;
    void ForgetReadBacks();
    void RebuildKeeps();
    // The camera controller's position in the zoomed image, clamped, and the heading.
    VisVector_cl CameraMapPoint() const;
    float CameraHeadingDegrees() const;
    float ScreenHeight() const;

    bool m_bGenerated = false;
    bool m_bActive = false;
    float m_fRefreshInterval;
    float m_fRefreshTimer = 0.0f;
    VSmartPtr<VTextureObject> m_spBase;
    VSmartPtr<VTextureObject> m_spUnits;
    VSmartPtr<VTextureObject> m_spOverlay;
    VEditableTerrain* m_pTerrain = nullptr;
    // The read-back of one sector: width x height x 4 bytes.
    std::vector<uint8_t> m_SectorBitmap;
    float m_fZoom = 2.0f;
    float m_fSize = 248.0f;
    float m_fSectorPixelWidth = 0.0f;
    float m_fSectorPixelHeight = 0.0f;
    EMiniMapMode m_eMode = MODE_TURNING;
    float m_fLeftMargin = 30.0f;
    float m_fBottomMargin = 8.0f;
    bool m_bShowEstates = false;
    float m_fOverlayAlpha = 0.0f;
    std::vector<VisVector_cl> m_KeepPositions;
    int m_iPixelsPerCell = 2;
    std::vector<uint8_t> m_UnitPixels;
    int m_iSize = 0;
    uint32_t m_iUnitsRevision = 0;
    uint32_t m_iBaseRevision = 0;
    uint32_t m_iSectorReadBacks = 0;
    // The last read-back of every sector (by sector index) and the heights and height range it
    // was made from. Empty when a sector was redrawn alone since: the kept images may then mix
    // two terrains.
    std::vector<std::vector<uint8_t>> m_ReadBacks;
    std::vector<float> m_ReadBackHeights;
    float m_fReadBackLow = 0.0f;
    float m_fReadBackHigh = 0.0f;
    VisRecordedState m_Drawing;
};
} // namespace TorvaneBase
