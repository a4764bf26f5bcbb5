/*
 * Switches the main camera to a controller that looks straight down on the terrain and back again,
 * and renders the same top view into a pixel buffer. Update polls the input and goes through
 * SetActive, which swaps controllers and clip distances; what it saves on entering is what it puts
 * back on leaving. RenderPicture works from the terrain alone and needs neither the camera nor the
 * active flag. Serialize keeps the flag together with the saved state, so that a game saved inside
 * the view has something to go back to after loading.
 */
#include "environment/FullMapView.h"

#include "framework/GameFramework.h"
#include "framework/LibraryStartup.h"
#include "grid/Location.h"
#include "nimbral/InputManager.h"
#include "nimbral/ScriptTools.h"
#include "terrain/TerrainManager.h"
#include "vision/VArchive.h"
#include "vision/VEditableTerrain.h"
#include "vision/VTerrainManager.h"
#include "vision/VTerrainReadBack.h"
#include "vision/VisRenderer.h"
#include "vision/VisTraceLineInfo.h"

#include <algorithm>
#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(FullMapView, VTypedObject, &g_TorvaneModule)

FullMapView::MouseRay FullMapView::s_fnMouseRay;

namespace
{
// Null when there is no framework or it is of another type, so callers check the result.
GameFramework* Framework()
{
    return dynamic_cast<GameFramework*>(Nimbral::Framework::GetInstance());
}
} // namespace

FullMapView::FullMapView() : m_spViewController(new Nimbral::CameraController())
{
}

// Half the width lies opposite half the view angle, so the height is half the width times the
// tangent of 90 - f/2 degrees. For a width of 10000, f = 90 gives 5000 and f = 60 about 8660. The
// angle must be above 0, where the height grows without bound.
float FullMapView::GetViewHeight(float fFovX, float fFovY, float fTerrainWidth)
{
    constexpr float DEG = 3.14159265f / 180.0f;
    const float f = std::min(fFovX, fFovY);
    return std::tan((90.0f - f / 2.0f) * DEG) * fTerrainWidth / 2.0f;
}

void FullMapView::Update()
{
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    if (!input.IsInitialized())
        return;
    // The toggle comes before the click test, so a click in the frame that opens the view already
    // counts, and one in the frame that closes it does not.
    if (input.GetState(INPUT_TOGGLE, false))
        SetActive(!m_bActive);
    if (!m_bActive || !input.WasPressedThisFrame(INPUT_CLICK))
        return;
    VisVector_cl vOrigin, vDirection;
    if (!s_fnMouseRay || !s_fnMouseRay(vOrigin, vDirection))
        return;
    VisTraceLineInfo_t hit;
    TerrainManager::sm_singleton.TraceLineFromMouseClosest(TRACE_LENGTH, hit, vOrigin, vDirection);
    if (!hit.detected)
        return;
    // Leaving comes first: the lines below ask the main camera for its controller and mean the
    // restored one, not the view's. If that one is no ScrollingCamController, the view just
    // closes.
    SetActive(false);
    GameFramework* pFramework = Framework();
    Nimbral::Camera* pCamera = pFramework ? pFramework->GetMainCamera() : nullptr;
    if (auto* pScrolling =
            pCamera ? dynamic_cast<Nimbral::ScrollingCamController*>(pCamera->GetController()) : nullptr)
    {
        pScrolling->SetPosition(hit.touchPoint);
        pScrolling->SetOrientation(90.0f, pScrolling->GetPitch());
    }
}

void FullMapView::SetActive(bool bActive)
{
    m_bActive = bActive;
    GameFramework* pFramework = Framework();
    Nimbral::Camera* pCamera = pFramework ? pFramework->GetMainCamera() : nullptr;
    VDeferredRenderingSystem* pNode = pFramework ? pFramework->GetDeferredSystem() : nullptr;
    if (!pCamera || !pNode)
        return;
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    if (bActive)
    {
        // Taken before the transition puts the view controller in its place.
        m_spSavedController = pCamera->GetController();
        pCamera->TransitionToController(m_spViewController, 1.0f);
        float fFovX = 0.0f, fFovY = 0.0f;
        pNode->GetFinalFOV(fFovX, fFovY);
        const VisVector_cl c = terrain.GetTerrainCentre();
        const float h = GetViewHeight(fFovX, fFovY, terrain.GetMax().x - terrain.GetMin().x);
        m_spViewController->SetPosition(VisVector_cl(c.x, c.y, c.z + h));
        // Straight down, the map's y axis up on screen.
        m_spViewController->SetOrientation(90.0f, -90.0f);
        // Both distances must be read before SetClipRange replaces them.
        m_fSavedNear = pNode->GetNearClip();
        m_fSavedFar = pNode->GetFarClip();
        pNode->SetClipRange(NEAR_CLIP, FAR_CLIP);
        Nimbral::ScriptTools::RunLuaScript(SCRIPT_FILE, "OnEnteredFullMapView", false, "");
        const float z = m_spViewController->GetPosition().z;
        const float fMin = terrain.GetMinHeight();
        const float fMax = terrain.GetMaxHeight();
        if (VTimeOfDay* pTimeOfDay = Vision::Renderer.GetTimeOfDayHandler())
            pTimeOfDay->SetSetting("DepthValue", (z - fMin) * 1.5f);
        // Focus lies midway between the distances to the lowest and the highest ground, with the
        // height span as the range: a camera at 10000 over ground from 0 to 1000 gives 9500 and
        // 1000.
        VPostProcessDepthOfField* pDepth = pNode->GetPostProcess<VPostProcessDepthOfField>();
        if (pDepth && pDepth->IsActive())
            pDepth->SetParams(((z - fMin) + (z - fMax)) / 2.0f, std::fabs(fMax - fMin), 2.0f);
        return;
    }
    pCamera->TransitionToController(m_spSavedController, 1.0f);
    m_spSavedController = nullptr;
    pNode->SetClipRange(m_fSavedNear, m_fSavedFar);
    Nimbral::ScriptTools::RunLuaScript(SCRIPT_FILE, "OnExitedFullMapView", false, "");
}

std::vector<uint8_t> FullMapView::RenderPicture(int& iSide)
{
    iSide = 0;
    const VEditableTerrain* pTerrain = VTerrainManager::GlobalManager().GetResourceByIndex(0);
    const TerrainManager& terrain = TerrainManager::sm_singleton;
    if (!pTerrain || !(terrain.GetMax().x > terrain.GetMin().x) || Location::DIMENSION <= 0)
        return {};
    // The cap takes effect from 1024 cells a side; beyond that a cell gets fewer than 4 pixels.
    iSide = std::min(4096, Location::DIMENSION * 4);
    VisBoundingBox_cl area;
    area.m_vMin = VisVector_cl(terrain.GetMin().x, terrain.GetMin().y, 0.0f);
    area.m_vMax = VisVector_cl(terrain.GetMax().x, terrain.GetMax().y, 0.0f);
    std::vector<uint8_t> picture(static_cast<size_t>(iSide) * static_cast<size_t>(iSide) * 4);
    Vision::ReadBackTopDownRender(*pTerrain, area, iSide, iSide, terrain.GetMinHeight(),
                                  terrain.GetMaxHeight(), picture.data());
    // Swaps the first and third byte of each pixel, exchanging red and blue; green and alpha stay.
    for (size_t i = 0; i < picture.size(); i += 4)
        std::swap(picture[i], picture[i + 2]);
    return picture;
}

void FullMapView::Serialize(VArchive& ar)
{
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION << m_bActive;
        ar.WriteObject(m_spViewController);
        ar.WriteObject(m_spSavedController);
        ar << m_fSavedNear << m_fSavedFar;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed() || iVersion <= 0)
        return;
    bool bActive = false;
    ar >> bActive;
    VSmartPtr<Nimbral::CameraController> spView = ar.ReadObject<Nimbral::CameraController>();
    VSmartPtr<Nimbral::CameraController> spSaved = ar.ReadObject<Nimbral::CameraController>();
    float fNear = 0.0f, fFar = 0.0f;
    ar >> fNear >> fFar;
    // Everything is read into locals first, in the order it was written, so a failed archive
    // leaves the members as they were.
    if (ar.IsFailed())
        return;
    m_bActive = bActive;
    // A null view controller is not taken over, because SetActive uses it unchecked; the saved one
    // may be null, as it is outside the view.
    if (spView)
        m_spViewController = spView;
    m_spSavedController = spSaved;
    m_fSavedNear = fNear;
    m_fSavedFar = fFar;
}
} // namespace TorvaneBase
