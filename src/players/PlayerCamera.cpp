// The player's camera: its controller and the per-frame steering from mouse and keys. Frame
// work, presentation only: nothing here changes the simulated state.

#include "players/Player.h"

#include "environment/MiniMap.h"
#include "framework/GameFramework.h"
#include "input/InputUtils.h"
#include "input/trInputDefinitions.h"
#include "nimbral/InputManager.h"
#include "placement/BaseBuilder.h"
#include "placement/BuilderManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <cmath>
#include <cstring>

namespace TorvaneBase
{
namespace
{
// Whether the last frame turned the view with the mouse, and the cursor's visibility from
// before that turn began: one view is steered at a time.
bool s_bRotating = false;
bool s_bMouseWasVisible = true;

bool Held(Nimbral::InputManager& input, int iID)
{
    return input.GetState(iID);
}
} // namespace

void Player::CreateCameraController()
{
    m_spCameraController = new Nimbral::ScrollingCamController();
    if (m_spCamera)
        m_spCamera->TransitionToController(m_spCameraController, 0.0f);
    m_spCameraController->SetZoomConstraints(MIN_ZOOM, MAX_ZOOM);
    m_spCameraController->SetPitchConstraints(MIN_PITCH, MAX_PITCH);
    m_spCameraController->Rotate(INITIAL_TURN);
    m_spCameraController->GetSettings().LoadFromXML(CAMERA_SETTINGS_FILE);
}

void Player::UpdateCamera()
{
    if (!m_spCamera || GameFramework::Instance().IsReducedMode() || Vision::GetConsoleManager()->IsActive())
        return;
    Nimbral::CameraController* pBase = m_spCamera->GetController();
    if (!pBase || !pBase->IsOfType(Nimbral::ScrollingCamController::GetClassTypeId()))
        return;
    auto* pController = static_cast<Nimbral::ScrollingCamController*>(pBase);
    // Frame time at the game speed; a stopped game (speed 0 or less) moves no camera rather than
    // dividing by zero.
    const float fSpeed = Vision::Timer.GetSlowMotionTimeScale();
    if (!(fSpeed > 0.0f))
        return;
    const float dt = Vision::Timer.GetTimeDifference() / fSpeed;
    Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    float fMouseX = 0.0f, fMouseY = 0.0f;
    input.GetMousePosition(fMouseX, fMouseY);
    const bool bFast = Held(input, Nimbral::InputManager::INPUT_SHIFT);
    const bool bModifier =
        Held(input, Nimbral::InputManager::INPUT_CONTROL) || Held(input, Nimbral::InputManager::INPUT_ALT);
    const bool bViewScroll = InputUtils::IsMouseViewScrollEnabled();

    // 1. Zoom: the wheel while no builder but the wall tool is active and the mouse is off the
    // minimap, then the keys.
    if (bViewScroll)
    {
        const BaseBuilder* pBuilder = BuilderManager::sm_singleton.GetCurrentBuilder();
        const MiniMap* pMiniMap = GameFramework::Instance().GetMiniMap();
        const bool bWheel = (!pBuilder || std::strcmp(pBuilder->GetName(), "Wall") == 0) &&
                            !(pMiniMap && pMiniMap->IsScreenPointInside(fMouseX, fMouseY));
        const float w = input.GetMouseWheelDelta();
        if (bWheel && w != 0.0f && !Held(input, Nimbral::InputManager::INPUT_CONTROL))
            pController->Zoom(-w * WHEEL_ZOOM);
        const float fStep = bFast ? KEY_ZOOM_FAST : KEY_ZOOM;
        if (Held(input, INP_VIEWPORT_ZOOM_IN))
            pController->Zoom(-fStep);
        else if (Held(input, INP_VIEWPORT_ZOOM_OUT))
            pController->Zoom(fStep);
    }

    // 2. Turning with the mouse: nothing else moves in such a frame.
    if (input.GetMouseInputIsPressed(MOUSE_ROTATE_INPUT))
    {
        if (!s_bRotating)
        {
            s_bMouseWasVisible = InputUtils::IsMouseVisible();
            InputUtils::SetMouseVisible(false);
            input.InitMouse(true, true, false);
            input.SetMousePositionLocked(true);
            s_bRotating = true;
        }
        float fYaw = input.GetAnalogState(Nimbral::InputManager::INPUT_MOUSE_DELTA_X) * MOUSE_YAW * dt;
        if (fYaw > MOUSE_YAW_CAP)
            fYaw = MOUSE_YAW_CAP;
        pController->Rotate(fYaw);
        if (Held(input, Nimbral::InputManager::INPUT_ALT))
            pController->Pitch(-input.GetAnalogState(Nimbral::InputManager::INPUT_MOUSE_DELTA_Y) *
                               MOUSE_PITCH * dt);
        return;
    }
    if (s_bRotating)
    {
        InputUtils::SetMouseVisible(s_bMouseWasVisible);
        input.SetMousePositionLocked(false);
        s_bRotating = false;
    }

    // 3. Scrolling at the window's edges and with the keys (the keys not under a modifier).
    const float fLeft = 1.0f, fTop = 1.0f;
    const float fRight = static_cast<float>(Vision::Video.GetWidth()) - 1.0f;
    const float fBottom = static_cast<float>(Vision::Video.GetHeight()) - 1.0f;
    const bool bEdges = bViewScroll && Vision::Video.HasMode();
    const bool bKeys = !bModifier;
    float dx = 0.0f, dy = 0.0f;
    if ((bEdges && fMouseX <= fLeft) || (bKeys && Held(input, INP_VIEWPORT_LEFT)))
        dx = 1.0f;
    if ((bEdges && fMouseX >= fRight) || (bKeys && Held(input, INP_VIEWPORT_RIGHT)))
        dx -= 1.0f;
    if ((bEdges && fMouseY <= fTop) || (bKeys && Held(input, INP_VIEWPORT_UP)))
        dy = 1.0f;
    if ((bEdges && fMouseY >= fBottom) || (bKeys && Held(input, INP_VIEWPORT_DOWN)))
        dy -= 1.0f;
    if (dx != 0.0f || dy != 0.0f)
    {
        VisVector_cl forward = m_spCamera->GetDirection();
        forward.z = 0.0f;
        forward.Normalize();
        const VisVector_cl right = forward.Cross(VisVector_cl(0.0f, 0.0f, 1.0f));
        const float fLength = std::sqrt(dx * dx + dy * dy);
        dx /= fLength;
        dy /= fLength;
        const float fScroll = (bFast ? 2.0f : 1.0f) * SCROLL_SPEED;
        pController->Move((right * dx + forward * dy) * (fScroll * dt * pController->GetCurrentZoom()));
        // The view keeps to the ground: the target's height follows the terrain under it.
        VisVector_cl vTarget = pController->GetOffset();
        vTarget.z = TerrainManager::sm_singleton.GetHeightAtPosition(vTarget);
        pController->SetOffset(vTarget, false);
    }

    // 4. The rotation keys: a fixed step per frame, so turning follows the frame rate.
    const float fStep = bFast ? KEY_ROTATION_FAST : KEY_ROTATION;
    float fRotation = 0.0f;
    if (bKeys && Held(input, INP_VIEWPORT_ROTATE_LEFT))
        fRotation -= fStep;
    if (bKeys && Held(input, INP_VIEWPORT_ROTATE_RIGHT))
        fRotation += fStep;
    pController->Rotate(fRotation);
}
} // namespace TorvaneBase
