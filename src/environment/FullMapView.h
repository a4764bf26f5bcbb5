#pragma once
// The camera mode that shows the whole terrain from straight above. A toggle input switches it;
// while it is on, a click on the terrain leaves it and moves the player's camera there. Entering
// keeps the main camera's controller and the renderer's clip distances, and leaving gives them
// back; the interface scripts hear both ("scripts/interface/cb_full_map_view.lua"). Created by
// the framework at start-up and saved with the game as an object reference.

#include "nimbral/Camera.h"
#include "vision/VRefCounter.h"
#include "vision/VTypedObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace TorvaneBase
{
class FullMapView : public VTypedObject, public VRefCounter
{
    V_DECLARE_DYNCREATE(FullMapView)

public:
    static constexpr int INPUT_TOGGLE = 45;
    static constexpr int INPUT_CLICK = 19;
    static constexpr float NEAR_CLIP = 100.0f;
    static constexpr float FAR_CLIP = 200000.0f;
    static constexpr float TRACE_LENGTH = 200000.0f;
    static constexpr const char* SCRIPT_FILE = "scripts/interface/cb_full_map_view.lua";
    static constexpr int32_t ARCHIVE_VERSION = 1;

    // The ray under the mouse (origin, unit direction); the host sets how it is found.
    using MouseRay = std::function<bool(VisVector_cl& vOrigin, VisVector_cl& vDirection)>;

    FullMapView();

    bool IsActive() const { return m_bActive; }
    // Per frame, after the input step: the toggle, and a click on the terrain while on.
    void Update();
    // Enters or leaves the view; without a main camera or renderer node only the flag changes.
    void SetActive(bool bActive);
    // The camera height over the terrain centre that fits the terrain's width into the
    // narrower of the two view angles (degrees).
    static float GetViewHeight(float fFovX, float fFovY, float fTerrainWidth);

    // The view's picture: the whole terrain from straight above, 4 pixels per grid cell (at
    // most 4096 on a side), red, green, blue, alpha bytes, rows from the terrain's minimum y.
    // Empty without a terrain.
    static std::vector<uint8_t> RenderPicture(int& iSide);

    Nimbral::CameraController* GetViewController() const { return m_spViewController; }
    Nimbral::CameraController* GetSavedController() const { return m_spSavedController; }
    static void SetMouseRay(MouseRay fnRay) { s_fnMouseRay = std::move(fnRay); }

    // Version 1, active, view controller, saved controller, saved near and far clip.
    void Serialize(VArchive& ar) override;

private:
    static MouseRay s_fnMouseRay;
    bool m_bActive = false;
    float m_fSavedNear = 0.0f;
    float m_fSavedFar = 0.0f;
    VSmartPtr<Nimbral::CameraController> m_spViewController;
    VSmartPtr<Nimbral::CameraController> m_spSavedController;
};
} // namespace TorvaneBase
