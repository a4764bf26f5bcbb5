/*
 * Keeps the minimap's images up to date and converts between world, zoomed-map and screen
 * positions for drawing and clicking. Registered events arrive in OnHandleCallback, which rebuilds
 * the textures or redraws the terrain, estate or keep data the event touches. Update runs per
 * frame and handles the units, the overlay fade and the mouse. Pixels are painted into byte
 * buffers and then uploaded, and Render records the draw calls that place the images. The
 * generated flag must be set before RenderBaseMap, Update or Render does anything. MapToScreen and
 * ScreenToMap share camera point, heading and zoom, so a change to one needs the matching change
 * in the other.
 */
#include "environment/MiniMap.h"

#include "entities/EntityGroup.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/MathUtils.h"
#include "environment/DayManager.h"
#include "framework/GameFramework.h"
#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "grid/LogicLayer.h"
#include "grid/ShroudLayer.h"
#include "nimbral/Camera.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/InputManager.h"
#include "nimbral/TerrainModifiedDataObject.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/OccupationGrid.h"
#include "terrain/TerrainManager.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VTerrainReadBack.h"
#include "vision/VTerrainSector.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TorvaneBase
{
namespace
{
// Two pi over 360, so a turn of 90 degrees becomes about 1.571.
constexpr float DEG_TO_RAD = 6.28318531f / 360.0f;

// Null while there is no local player, so each caller tests the result before using it.
Nimbral::ScrollingCamController* LocalController()
{
    const Player* pLocal = PlayerManager::sm_singleton.GetLocalPlayer();
    return pLocal ? pLocal->GetCameraController() : nullptr;
}

// A dynamic_cast of null gives null, so a missing framework and one of another type both end up as
// a null camera.
Nimbral::Camera* MainCamera()
{
    auto* pFramework = dynamic_cast<GameFramework*>(Nimbral::Framework::GetInstance());
    return pFramework ? pFramework->GetMainCamera() : nullptr;
}

// Takes red, green, blue and stores them reversed, so iron's 123, 66, 2 is written as 2, 66, 123
// followed by the alpha. The pointer must have four writable bytes behind it.
void PutPixel(uint8_t* p, const uint8_t rgb[3], uint8_t iAlpha)
{
    p[0] = rgb[2];
    p[1] = rgb[1];
    p[2] = rgb[0];
    p[3] = iAlpha;
}
} // namespace

// The map starts hidden and without textures. The render hook is not joined here but in SetActive,
// so a hidden map gets no render calls.
MiniMap::MiniMap(float fRefreshInterval) : m_fRefreshInterval(fRefreshInterval)
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.RegisterCallback(this);
    Vision::Callbacks.OnVideoChanged.RegisterCallback(this);
    Vision::Callbacks.OnVideoDeInitialized.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    EstateManager::sm_instance.RegisterCallback(this);
}

MiniMap::~MiniMap()
{
    Nimbral::FrameworkCallbacks::OnTerrainChanged.DeregisterCallback(this);
    Vision::Callbacks.OnVideoChanged.DeregisterCallback(this);
    Vision::Callbacks.OnVideoDeInitialized.DeregisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
    EstateManager::sm_instance.DeregisterCallback(this);
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    DeInit();
}

bool MiniMap::Generate()
{
    VEditableTerrain* pTerrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    const int iSize = Location::DIMENSION;
    // Returns before anything is touched, so a call made without a terrain leaves earlier textures
    // and the generated flag as they were.
    if (!pTerrain || iSize <= 0)
        return false;
    const VTerrainConfig& config = pTerrain->GetConfig();
    // The kept sector images belong to the previous terrain and sector size. Dropping them makes
    // the next full RenderBaseMap read every sector back.
    ForgetReadBacks();
    const int iSide = iSize * m_iPixelsPerCell;
    // Pixels each sector covers in the base image. For example, 512 cells at 2 pixels per cell
    // give a side of 1024, and 8 sectors across make each one 128 pixels wide.
    m_fSectorPixelWidth = static_cast<float>(iSide) / static_cast<float>(config.m_iSectorCount[0]);
    m_fSectorPixelHeight = static_cast<float>(iSide) / static_cast<float>(config.m_iSectorCount[1]);
    m_spBase = VTextureObject::CreateEmpty2DTexture("Minimap", iSide, iSide);
    m_spUnits = VTextureObject::CreateEmpty2DTexture("MinimapUnits", iSize, iSize);
    m_spOverlay = VTextureObject::CreateEmpty2DTexture("MinimapOverlay", iSize, iSize);
    // All three textures or none: if one cannot be made, DeInit drops the others and clears the
    // generated flag.
    if (!m_spBase || !m_spUnits || !m_spOverlay)
    {
        DeInit();
        return false;
    }
    m_iSize = iSize;
    m_UnitPixels.assign(static_cast<size_t>(iSize) * static_cast<size_t>(iSize) * 4, 0);
    m_pTerrain = pTerrain;
    // Width and height are cut to whole pixels before multiplying, just as RenderSector and
    // DrawSector cut them, so the buffer matches the rows they write.
    m_SectorBitmap.assign(
        static_cast<size_t>(m_fSectorPixelWidth) * static_cast<size_t>(m_fSectorPixelHeight) * 4, 0);
    return true;
}

bool MiniMap::Init()
{
    if (!Generate())
        return false;
    // Must be set before RenderBaseMap, which returns at once while the flag is false.
    m_bGenerated = true;
    RenderBaseMap();
    UpdateUnits();
    return true;
}

void MiniMap::DeInit()
{
    // The active flag and the render hook are left alone, so a map that was shown carries on once
    // Init succeeds again.
    m_bGenerated = false;
    m_UnitPixels.clear();
    m_UnitPixels.shrink_to_fit();
    m_SectorBitmap.clear();
    ForgetReadBacks();
    m_spBase = nullptr;
    m_spUnits = nullptr;
    m_spOverlay = nullptr;
    m_pTerrain = nullptr;
    // A size of 0 also makes UpdateUnits return early.
    m_iSize = 0;
}

void MiniMap::SetActive(bool bActive)
{
    // Without this check a repeated call would register or deregister the render hook twice.
    if (bActive == m_bActive)
        return;
    m_bActive = bActive;
    if (bActive)
    {
        Vision::Callbacks.OnRenderHook.RegisterCallback(this);
        // Past the interval whatever its length, so the next Update redraws at once. With an
        // interval of 2 the timer starts at 3, and about 1 is left over after that redraw.
        m_fRefreshTimer = m_fRefreshInterval + 1.0f;
    }
    else
    {
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    }
}

// The lower bound also keeps zoom times size above zero, which the conversions from map to world
// and from click to terrain divide by.
void MiniMap::SetZoom(float fZoom)
{
    if (!(fZoom >= 1.0f)) // NaN too
        fZoom = 1.0f;
    if (fZoom >= 2.0f)
        fZoom = 2.0f;
    m_fZoom = fZoom;
}

void MiniMap::ShowEstates(bool bShow)
{
    // Set before the call below, because UpdateEstateOverlay does nothing while the flag is false.
    // Hiding leaves the image in place so that Update can fade it out.
    m_bShowEstates = bShow;
    if (bShow)
        UpdateEstateOverlay();
}

void MiniMap::Update(float fDeltaTime)
{
    if (!m_bGenerated || !m_bActive)
        return;
    m_fRefreshTimer += fDeltaTime;
    // An infinite or NaN frame time would stay in the timer for good. Resetting it to the interval
    // gives one redraw now and normal counting afterwards.
    if (!std::isfinite(m_fRefreshTimer))
        m_fRefreshTimer = m_fRefreshInterval;
    if (m_fRefreshTimer >= m_fRefreshInterval)
    {
        // One redraw however many intervals the frame spanned. A long stall is folded at once
        // rather than counted down; an interval that is not positive redraws every frame.
        if (m_fRefreshInterval > 0.0f && m_fRefreshTimer > m_fRefreshInterval * 1024.0f)
            m_fRefreshTimer = std::fmod(m_fRefreshTimer, m_fRefreshInterval);
        // Takes off whole intervals and keeps the remainder, so the redraw rhythm does not drift.
        // With an interval of 0.5 and a timer of 1.2 it goes to 0.7, then to 0.2 and stops.
        while (m_fRefreshTimer >= m_fRefreshInterval)
        {
            const float fNext = m_fRefreshTimer - m_fRefreshInterval;
            // Subtracting a zero or negative interval, or one too small to change the float, would
            // never bring the timer down. The reset to 0 ends the loop.
            if (!(fNext < m_fRefreshTimer))
            {
                m_fRefreshTimer = 0.0f;
                break;
            }
            m_fRefreshTimer = fNext;
        }
        UpdateUnits();
    }

    // Skipped for a frame time that is not finite, since std::clamp lets a NaN through and the
    // fade would never recover.
    if (std::isfinite(fDeltaTime))
    {
        if (m_bShowEstates && m_fOverlayAlpha < 1.0f)
            m_fOverlayAlpha += 3.0f * fDeltaTime;
        else if (!m_bShowEstates && m_fOverlayAlpha > 0.0f)
            m_fOverlayAlpha -= 3.0f * fDeltaTime;
        // The fade runs at 3 per second, so a full one takes a third of a second. At 0.1 seconds a
        // frame the alpha goes 0.3, 0.6, 0.9, and then 1.2 is cut to 1.
        m_fOverlayAlpha = std::clamp(m_fOverlayAlpha, 0.0f, 1.0f);
    }

    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    if (input.IsInitialized())
        HandleMouse(input.GetAnalogState(INPUT_MOUSE_X), input.GetAnalogState(INPUT_MOUSE_Y),
                    input.WasPressedThisFrame(INPUT_MAP_CLICK), input.GetAnalogState(INPUT_MOUSE_WHEEL));
}

void MiniMap::HandleMouse(float fX, float fY, bool bPressed, float fWheel)
{
    if (!IsScreenPointInside(fX, fY))
        return;
    if (bPressed)
    {
        // Dividing by the zoomed side turns a map position into a fraction of the terrain. At zoom
        // 2 the side is 496, so a map x of 124 is 0.25, or world 250 on a terrain 1000 wide.
        const float S = m_fZoom * m_fSize;
        const VisVector_cl m = ScreenToMap(VisVector_cl(fX, fY, 0.0f));
        const float mx = m.x / S;
        const float my = m.y / S;
        Nimbral::ScrollingCamController* pController = LocalController();
        // With the map turned or the camera near an edge, part of the widget can show ground
        // outside the terrain. Clicks there are ignored.
        if (mx >= 0.0f && mx <= 1.0f && my >= 0.0f && my <= 1.0f && pController)
        {
            const float fExtent = TerrainManager::sm_singleton.GetDimension();
            pController->SetPosition(VisVector_cl(mx * fExtent, my * fExtent, 0.0f));
        }
    }
    // Comes after the click, so a click and a wheel step in the same frame use the zoom the user
    // saw. One step down from zoom 2 gives 1.5.
    if (fWheel != 0.0f && std::isfinite(fWheel))
        SetZoom(m_fZoom + fWheel * 0.5f);
}

// Each matching test overwrites the colour before it, so the order of the tests sets the priority.
// Bits 3 (stone and iron) end up grey, and bits 17 (stone and river) end up in the river colour.
// When no test matches, rgb is left unset and must not be read.
bool MiniMap::LogicColour(uint16_t iBits, uint8_t rgb[3])
{
    bool bColoured = false;
    auto set = [&](uint8_t r, uint8_t g, uint8_t b)
    {
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
        bColoured = true;
    };
    if (iBits & LOGIC_IRON)
        set(123, 66, 2);
    if (iBits & LOGIC_STONE)
        set(108, 108, 108);
    if (iBits & LOGIC_RIVER)
        set(63, 111, 129);
    if (iBits & LOGIC_PITCH)
        set(46, 66, 34);
    if (iBits & (LOGIC_FOREST_CONIFEROUS | LOGIC_FOREST_DECIDUOUS | LOGIC_FOREST_CANOPY))
        set(81, 112, 16);
    if (iBits & LOGIC_MOAT)
        set(7, 100, 120);
    return bColoured;
}

void MiniMap::RenderSector(const VEditableTerrain& terrain, const VTerrainSector& sector)
{
    const TerrainManager& manager = TerrainManager::sm_singleton;
    Vision::ReadBackTopDownRender(terrain, sector.GetDefaultBoundingBox(),
                                  static_cast<int>(m_fSectorPixelWidth),
                                  static_cast<int>(m_fSectorPixelHeight), manager.GetMinHeight(),
                                  manager.GetMaxHeight(), m_SectorBitmap.data());
}

void MiniMap::RenderBaseMap()
{
    if (!m_bGenerated || !m_pTerrain)
        return;
    const int32_t iSectors = m_pTerrain->GetSectorCount();
    // Decided before the assign below, which empties every entry. The count is compared too
    // because the entries are looked up by sector index.
    const bool bReuse = ReadBacksCurrent() && m_ReadBacks.size() == static_cast<size_t>(iSectors);
    if (!bReuse)
        m_ReadBacks.assign(static_cast<size_t>(std::max(iSectors, 0)), {});
    for (int32_t i = 0; i < iSectors; ++i)
        if (const VTerrainSector* pSector = m_pTerrain->GetSector(i);
            pSector && pSector->GetTerrain() == m_pTerrain)
            DrawSector(*pSector, m_ReadBacks[static_cast<size_t>(i)], bReuse);
    // Nothing was read back, so the stored heights and range still describe the kept images.
    if (bReuse)
        return;
    // Kept only once every sector is in: a sector that could not be drawn leaves nothing to reuse.
    if (std::any_of(m_ReadBacks.begin(), m_ReadBacks.end(),
                    [](const std::vector<uint8_t>& r) { return r.empty(); }))
    {
        ForgetReadBacks();
        return;
    }
    const TerrainManager& manager = TerrainManager::sm_singleton;
    // The heights and range are stored together with the images they shaded, and ReadBacksCurrent
    // later compares the terrain with them.
    m_ReadBackHeights = m_pTerrain->GetHeights();
    m_fReadBackLow = manager.GetMinHeight();
    m_fReadBackHigh = manager.GetMaxHeight();
}

// Compares the terrain's whole height array and its height range with what RenderBaseMap stored.
// The sizes are checked first so that memcmp never reads past the shorter array.
bool MiniMap::ReadBacksCurrent() const
{
    if (m_ReadBacks.empty() || !m_pTerrain)
        return false;
    const TerrainManager& manager = TerrainManager::sm_singleton;
    const std::vector<float>& heights = m_pTerrain->GetHeights();
    // Bit for bit: the same bits give the same shading, and a NaN never equals itself.
    return heights.size() == m_ReadBackHeights.size() &&
           std::memcmp(heights.data(), m_ReadBackHeights.data(), heights.size() * sizeof(float)) == 0 &&
           std::memcmp(&m_fReadBackLow, &manager.GetMinHeight(), sizeof(float)) == 0 &&
           std::memcmp(&m_fReadBackHigh, &manager.GetMaxHeight(), sizeof(float)) == 0;
}

void MiniMap::ForgetReadBacks()
{
    m_ReadBacks.clear();
    m_ReadBackHeights.clear();
}

void MiniMap::RenderBaseMap(const VTerrainSector* pSector)
{
    // A sector of another terrain is refused, because its index would place it over an unrelated
    // part of this map.
    if (!m_bGenerated || !m_pTerrain || !pSector || pSector->GetTerrain() != m_pTerrain || !m_spBase)
        return;
    ForgetReadBacks();
    // DrawSector always stores a fresh read-back, so it is given a throwaway vector here.
    std::vector<uint8_t> unkept;
    DrawSector(*pSector, unkept, false);
}

void MiniMap::DrawSector(const VTerrainSector& sector, std::vector<uint8_t>& kept, bool bReuse)
{
    if (!m_spBase)
        return;
    // The size check catches an entry that is empty or was made for another sector size. Such an
    // entry is read back again.
    if (bReuse && kept.size() == m_SectorBitmap.size())
        std::copy(kept.begin(), kept.end(), m_SectorBitmap.begin());
    else
    {
        RenderSector(*m_pTerrain, sector);
        ++m_iSectorReadBacks;
        // Copied before the logic colours are painted, so the kept image holds only terrain
        // shading. Copying it later would leave old forest or water colours in place after the
        // cells change.
        kept = m_SectorBitmap;
    }
    const int x0 = static_cast<int>(static_cast<float>(sector.GetIndexX()) * m_fSectorPixelWidth);
    const int y0 = static_cast<int>(static_cast<float>(sector.GetIndexY()) * m_fSectorPixelHeight);
    const int iWidth = static_cast<int>(m_fSectorPixelWidth);
    const int iHeight = static_cast<int>(m_fSectorPixelHeight);
    const int ppc = m_iPixelsPerCell;
    const int iCells = static_cast<int>(m_fSectorPixelWidth / static_cast<float>(ppc));
    const LogicLayer* pLogic = TerrainManager::sm_singleton.GetLogicLayer();
    const size_t iArea = static_cast<size_t>(m_iSize) * static_cast<size_t>(m_iSize);
    // A layer of another size could not be indexed by this map's cells. The sector is then
    // uploaded with its plain shading.
    if (pLogic && pLogic->GetCells().size() == iArea)
    {
        const std::vector<uint16_t>& logic = pLogic->GetCells();
        for (int i = 0; i < iCells; ++i)
            for (int j = 0; j < iCells; ++j)
            {
                // The sector's first pixel divided by pixels per cell gives its first cell. Sector
                // 3 at 128 pixels wide starts at pixel 384, which is cell 192 at 2 pixels per
                // cell.
                const int cx = x0 / ppc + j;
                const int cy = y0 / ppc + i;
                if (cx >= m_iSize || cy >= m_iSize)
                    continue;
                uint8_t rgb[3];
                if (!LogicColour(logic[static_cast<size_t>(cy) * static_cast<size_t>(m_iSize) +
                                       static_cast<size_t>(cx)],
                                 rgb))
                    continue;
                for (int dy = 0; dy < ppc; ++dy)
                    for (int dx = 0; dx < ppc; ++dx)
                    {
                        const int px = j * ppc + dx;
                        const int py = i * ppc + dy;
                        // The cell count comes from the sector's width and is used for rows as
                        // well, so this keeps a sector that is less tall than wide from being
                        // written past its last row.
                        if (px < iWidth && py < iHeight)
                            PutPixel(&m_SectorBitmap[(static_cast<size_t>(py) * static_cast<size_t>(iWidth) +
                                                      static_cast<size_t>(px)) *
                                                     4],
                                     rgb, 255);
                    }
            }
    }
    m_spBase->UpdateRect(0, x0, y0, iWidth, iHeight, iWidth * 4, m_SectorBitmap.data());
    ++m_iBaseRevision;
}

void MiniMap::UpdateUnits()
{
    // Counted before the checks, so the revision also moves on a call that finds no texture.
    ++m_iUnitsRevision;
    if (!m_spUnits || m_iSize <= 0)
        return;
    // Cleared first so that cells the units have left become transparent. If the occupation grid
    // has another size, the image is uploaded empty.
    std::fill(m_UnitPixels.begin(), m_UnitPixels.end(), uint8_t(0));
    const OccupationGrid& grid = OccupationGrid::ms_instance;
    const size_t iArea = static_cast<size_t>(m_iSize) * static_cast<size_t>(m_iSize);
    if (grid.GetSize() == m_iSize)
    {
        const PlayerManager& players = PlayerManager::sm_singleton;
        const Player* pLocal = players.GetLocalPlayer();
        const bool bNight = DayManager::ms_instance.IsNight();
        const ShroudLayer* pShroudLayer = TerrainManager::sm_singleton.GetShroudLayer();
        // Null when the layer is absent or of another size, and in that case no units are hidden
        // at night.
        const int16_t* pShroud = pShroudLayer && pShroudLayer->GetCells().size() == iArea
                                     ? pShroudLayer->GetCells().data()
                                     : nullptr;
        // Players are painted in index order without blending, so in a cell shared by several the
        // highest index shows.
        for (uint32_t p = 0; p < players.GetCount(); ++p)
        {
            const Player* pPlayer = players.GetPlayerByIndex(p);
            const uint8_t* pCounts = grid.GetGrid(pPlayer);
            if (!pCounts)
                continue;
            const VColorRef colour = pPlayer->GetColor();
            const uint8_t rgb[3] = {colour.r, colour.g, colour.b};
            const bool bHide = bNight && pPlayer != pLocal && pShroud;
            for (size_t i = 0; i < iArea; ++i)
            {
                // At night, other players' units are left out where the shroud value is 0. The
                // local player's units are drawn regardless.
                if (!pCounts[i] || (bHide && pShroud[i] == 0))
                    continue;
                PutPixel(&m_UnitPixels[i * 4], rgb, UNIT_ALPHA);
            }
        }
    }
    m_spUnits->UpdateRect(0, 0, 0, m_iSize, m_iSize, m_iSize * 4, m_UnitPixels.data());
}

void MiniMap::UpdateEstateOverlay()
{
    if (!m_bShowEstates || !m_spOverlay)
        return;
    const size_t iArea = static_cast<size_t>(m_iSize) * static_cast<size_t>(m_iSize);
    // Starts with alpha 0 throughout, so cells without an owner show the terrain beneath.
    std::vector<uint8_t> image(iArea * 4, 0);
    const EstateLayer* pLayer = TerrainManager::sm_singleton.GetEstateLayer();
    if (pLayer && pLayer->GetCells().size() == iArea)
    {
        const EstateManager& estates = EstateManager::sm_instance;
        const std::vector<uint8_t>& cells = pLayer->GetCells();
        for (size_t i = 0; i < iArea; ++i)
        {
            // The cell value is used as an estate ID, and values at or above the estate count name
            // no estate. With 20 estates, a cell of 255 is skipped.
            if (cells[i] >= estates.GetCount())
                continue;
            const Estate* pEstate = estates.GetEstateFromID(cells[i]);
            const Player* pOwner = pEstate ? pEstate->GetPlayer() : nullptr;
            if (!pOwner)
                continue;
            const VColorRef colour = pOwner->GetColor();
            const uint8_t rgb[3] = {colour.r, colour.g, colour.b};
            PutPixel(&image[i * 4], rgb, OVERLAY_ALPHA);
        }
    }
    m_spOverlay->UpdateRect(0, 0, 0, m_iSize, m_iSize, m_iSize * 4, image.data());
}

float MiniMap::ScreenHeight() const
{
    return static_cast<float>(Vision::Video.GetHeight());
}

bool MiniMap::IsScreenPointInside(float fX, float fY) const
{
    const float H = ScreenHeight();
    // Screen y grows downwards, so the bottom margin is taken from the height. On a screen 1080
    // high the widget spans x from 30 to 278 and y from 824 to 1072.
    return m_fLeftMargin < fX && fX < m_fLeftMargin + m_fSize && H - (m_fSize + m_fBottomMargin) < fY &&
           fY < H - m_fBottomMargin;
}

VisVector_cl MiniMap::WorldToMap(const VisVector_cl& vWorld) const
{
    const float fExtent = TerrainManager::sm_singleton.GetDimension();
    // Also true for a NaN extent; without it, a terrain of zero size would cause a division by
    // zero.
    if (!(fExtent > 0.0f))
        return VisVector_cl();
    const float S = m_fZoom * m_fSize;
    return VisVector_cl(vWorld.x / fExtent * S, vWorld.y / fExtent * S, 0.0f);
}

VisVector_cl MiniMap::MapToWorld(const VisVector_cl& vMap) const
{
    const float fExtent = TerrainManager::sm_singleton.GetDimension();
    const float S = m_fZoom * m_fSize;
    return VisVector_cl(vMap.x / S * fExtent, vMap.y / S * fExtent, 0.0f);
}

// The map point shown at the widget's centre. Near the terrain's edge it stops following the
// camera, so the map stops scrolling instead of moving mostly out of view.
VisVector_cl MiniMap::CameraMapPoint() const
{
    const Nimbral::ScrollingCamController* pController = LocalController();
    VisVector_cl c = pController ? WorldToMap(pController->GetPosition()) : VisVector_cl();
    const float S = m_fZoom * m_fSize;
    const float fLow = 0.3f * m_fSize;
    // At zoom 2 the limits are 74.4 and 421.6, at zoom 1 they are 74.4 and 173.6. std::clamp needs
    // the low limit not to exceed the high one, which holds because SetZoom never goes below 1.
    const float fHigh = S - 0.3f * m_fSize;
    c.x = std::clamp(c.x, fLow, fHigh);
    c.y = std::clamp(c.y, fLow, fHigh);
    return c;
}

// Prefers the main camera's controller, then the local player's. The final 90 means no turn,
// because the conversions subtract 90 from the heading.
float MiniMap::CameraHeadingDegrees() const
{
    const Nimbral::Camera* pCamera = MainCamera();
    const Nimbral::CameraController* pController = pCamera ? pCamera->GetController() : nullptr;
    if (!pController)
        if (const Nimbral::ScrollingCamController* pLocal = LocalController())
            return pLocal->GetYaw();
    return pController ? pController->GetYaw() : 90.0f;
}

VisVector_cl MiniMap::MapToScreen(const VisVector_cl& vMap) const
{
    const VisVector_cl c = CameraMapPoint();
    float rx = vMap.x - c.x;
    // Reversed because map y points up while screen y points down.
    float ry = c.y - vMap.y;
    if (m_eMode == MODE_TURNING)
    {
        // A heading of 180 gives a quarter turn: a point 10 to the right of the camera point,
        // offset (10, 0), moves to about (0, 10), which is below it on screen.
        const float a = (CameraHeadingDegrees() - 90.0f) * DEG_TO_RAD;
        const float cs = FastCos(a);
        const float sn = FastSin(a);
        const float x = rx * cs - ry * sn;
        const float y = rx * sn + ry * cs;
        rx = x;
        ry = y;
    }
    // The camera point itself has offset 0 and lands on the widget's centre, x 154 and y 948 on a
    // screen 1080 high.
    return VisVector_cl(rx + m_fLeftMargin + m_fSize / 2.0f,
                        ry + ScreenHeight() - m_fBottomMargin - m_fSize / 2.0f, 0.0f);
}

VisVector_cl MiniMap::ScreenToMap(const VisVector_cl& vScreen) const
{
    // Undoes MapToScreen in reverse order: first the centre offset, then the turn, then the camera
    // point and the y flip.
    float rx = vScreen.x - (m_fLeftMargin + m_fSize / 2.0f);
    float ry = vScreen.y - (ScreenHeight() - m_fBottomMargin - m_fSize / 2.0f);
    if (m_eMode == MODE_TURNING)
    {
        // The inverse of the same 2 x 2 matrix: the fast sine and cosine are not exactly on
        // the unit circle, so divide by the determinant rather than transpose.
        const float a = (CameraHeadingDegrees() - 90.0f) * DEG_TO_RAD;
        const float cs = FastCos(a);
        const float sn = FastSin(a);
        const float det = cs * cs + sn * sn;
        const float x = (rx * cs + ry * sn) / det;
        const float y = (ry * cs - rx * sn) / det;
        rx = x;
        ry = y;
    }
    const VisVector_cl c = CameraMapPoint();
    return VisVector_cl(rx + c.x, c.y - ry, 0.0f);
}

// Stores positions rather than entities, so the icons stay where the keeps were at the last
// rebuild. Without a Keep group the list ends up empty.
void MiniMap::RebuildKeeps()
{
    m_KeepPositions.clear();
    if (const EntityGroup* pGroup = GameEntityManager::sm_singleton.FindGroup("Keep"))
        for (const VSmartPtr<GameEntity>& spEntity : pGroup->GetMembers())
            m_KeepPositions.push_back(spEntity->GetPosition());
}

void MiniMap::Render()
{
    if (!m_bGenerated || !m_bActive)
        return;
    // One frame's drawing: what the widget shows now.
    m_Drawing = VisRecordedState();
    const float H = ScreenHeight();
    const float S = m_fZoom * m_fSize;
    m_Drawing.Record("BeginOverlay", {});
    m_Drawing.Record("ClipRect", {m_fLeftMargin, H - (m_fSize + m_fBottomMargin), m_fLeftMargin + m_fSize,
                                  H - m_fBottomMargin});
    m_Drawing.Record("FillRect", {10, 10, 10, 255});
    // The turned map is no longer an upright rectangle, so each corner is converted on its own.
    // The ClipRect recorded above bounds what sticks out of the widget.
    const VisVector_cl corners[4] = {MapToScreen(VisVector_cl(0, 0, 0)), MapToScreen(VisVector_cl(S, 0, 0)),
                                     MapToScreen(VisVector_cl(0, S, 0)), MapToScreen(VisVector_cl(S, S, 0))};
    std::vector<float> quad;
    for (const VisVector_cl& v : corners)
    {
        quad.push_back(v.x);
        quad.push_back(v.y);
    }
    m_Drawing.Record("DrawBase", quad, "Minimap");
    // The second test keeps the overlay drawn while it fades out after being switched off.
    if (m_bShowEstates || m_fOverlayAlpha > 0.0f)
    {
        std::vector<float> overlay = quad;
        // The fade goes in as a ninth value after the four corners, scaled to 0 to 255 and cut to
        // a whole number, so 0.5 becomes 127.
        overlay.push_back(static_cast<float>(static_cast<int>(m_fOverlayAlpha * 255.0f)));
        m_Drawing.Record("DrawOverlay", overlay, "MinimapOverlay");
    }
    m_Drawing.Record("DrawUnits", quad, "MinimapUnits");
    for (const VisVector_cl& vKeep : m_KeepPositions)
    {
        const VisVector_cl p = MapToScreen(WorldToMap(vKeep));
        m_Drawing.Record("DrawKeep", {p.x - 9.0f, p.y - 12.0f, p.x + 9.0f, p.y + 12.0f},
                         "textures/gui/minimap_keep.png");
    }
    // This is always the widget's centre, even where the camera point is clamped near an edge.
    const VisVector_cl c = MapToScreen(CameraMapPoint());
    m_Drawing.Record("CameraMarker", {c.x, c.y, 12.8f * m_fZoom, 40.0f});
    m_Drawing.Record("EndOverlay", {});
}

std::vector<uint8_t> MiniMap::ComposePicture(int& iSide) const
{
    iSide = 0;
    if (!m_bGenerated || !m_spBase)
        return {};
    iSide = m_spBase->GetTextureWidth();
    const std::vector<uint8_t>& base = m_spBase->GetTexels();
    const std::vector<uint8_t>& overlay = m_spOverlay->GetTexels();
    std::vector<uint8_t> picture(base.size());
    const int ppc = m_iPixelsPerCell;
    // While estates are shown the picture uses the overlay at full strength and ignores a fade-in
    // still under way. Once they are hidden it follows the fade.
    const float fOverlayAlpha = m_bShowEstates ? 1.0f : m_fOverlayAlpha;
    auto blend = [](float fBelow, uint8_t iAbove, float fAlpha)
    { return fBelow + (iAbove - fBelow) * fAlpha; };
    for (int y = 0; y < iSide; ++y)
        for (int x = 0; x < iSide; ++x)
        {
            const size_t i =
                (static_cast<size_t>(y) * static_cast<size_t>(iSide) + static_cast<size_t>(x)) * 4;
            // The overlay and units have one pixel per cell, so base pixel (5, 3) at 2 pixels per
            // cell reads cell (2, 1).
            const size_t c =
                (static_cast<size_t>(y / ppc) * static_cast<size_t>(m_iSize) + static_cast<size_t>(x / ppc)) *
                4;
            // Blue, green, red, alpha in; red, green, blue, alpha out.
            float rgb[3] = {static_cast<float>(base[i + 2]), static_cast<float>(base[i + 1]),
                            static_cast<float>(base[i])};
            for (const std::vector<uint8_t>* pLayer : {&overlay, &m_UnitPixels})
            {
                if (c + 3 >= pLayer->size())
                    continue;
                // A unit pixel's 150 becomes about 0.588, so 200 over a base of 100 gives 158.8,
                // stored as 158.
                const float fAlpha = (*pLayer)[c + 3] / 255.0f * (pLayer == &overlay ? fOverlayAlpha : 1.0f);
                for (int k = 0; k < 3; ++k)
                    rgb[k] = blend(rgb[k], (*pLayer)[c + 2 - static_cast<size_t>(k)], fAlpha);
            }
            for (int k = 0; k < 3; ++k)
                picture[i + static_cast<size_t>(k)] = static_cast<uint8_t>(std::clamp(rgb[k], 0.0f, 255.0f));
            picture[i + 3] = 255;
        }
    return picture;
}

void MiniMap::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    VisCallback_cl* pSender = pData->m_pSender;
    // Tested before the generated flag, because this event is what creates the textures when there
    // are none yet.
    if (pSender == &Vision::Callbacks.OnVideoChanged)
    {
        if (Init())
            TerrainManager::sm_singleton.ApplyTintMap();
        return;
    }
    if (!m_bGenerated)
        return;
    // The textures and render objects belong to the video system going down: they are made
    // again when it comes back.
    if (pSender == &Vision::Callbacks.OnVideoDeInitialized)
    {
        // Done before the active test below, so a hidden map lets go of its textures too.
        DeInit();
        return;
    }
    // While hidden, the events below are dropped. Keep positions are gathered only on the
    // game-loaded event, so the map must already be shown when it arrives.
    if (!m_bActive)
        return;
    if (pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
    {
        UpdateEstateOverlay();
        RebuildKeeps();
    }
    else if (pSender == &EstateManager::sm_instance)
    {
        // Estate events are skipped while this flag is set. The game-loaded branch above redraws
        // the overlay without testing it.
        if (!Nimbral::GameManager::Instance().GetFirstStateFlag())
            UpdateEstateOverlay();
    }
    else if (pSender == &Vision::Callbacks.OnRenderHook)
        Render();
    else if (pSender == &Nimbral::FrameworkCallbacks::OnTerrainChanged)
    {
        const auto* pChange = dynamic_cast<const Nimbral::TerrainModifiedDataObject*>(pData);
        // The cast gives null for data of another type, and other change numbers leave the terrain
        // image alone.
        if (pChange && (pChange->m_iChange == 3 || pChange->m_iChange == 4))
        {
            // A named sector redraws only itself but drops all kept read-backs. Without one, the
            // full redraw reuses them if the heights have not changed.
            if (pChange->m_pSector)
                RenderBaseMap(pChange->m_pSector);
            else
                RenderBaseMap();
        }
    }
}

int64_t MiniMap::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Vision::Callbacks.OnRenderHook ? RENDER_HOOK_SORTING_KEY : 0;
}
} // namespace TorvaneBase
