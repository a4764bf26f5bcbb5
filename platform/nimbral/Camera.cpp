#include "nimbral/Camera.h"

#include "vision/VTypedObject.h"

#include <cmath>

namespace Nimbral
{
V_IMPLEMENT_DYNAMIC(CameraController, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(ScrollingCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(FreelookCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNAMIC(Camera, VisTypedEngineObject_cl, &g_VisionEngineModule)

void FreelookCamController::Move(float fSideways, float fForward)
{
    const float yaw = m_fYaw * 3.14159265f / 180.0f;
    m_vPosition.x += std::cos(yaw) * fForward - std::sin(yaw) * fSideways;
    m_vPosition.y += std::sin(yaw) * fForward + std::cos(yaw) * fSideways;
}

void Camera::TransitionToController(CameraController* pController, float fSeconds)
{
    m_spController = pController;
    m_fTransitionLeft = fSeconds > 0.0f ? fSeconds : 0.0f;
}

void Camera::Update(float fDeltaTime)
{
    ++m_iUpdates;
    if (!m_spController)
        return;
    m_spController->Update(fDeltaTime);
    const VisVector_cl target = m_spController->GetPosition();
    if (m_fTransitionLeft > fDeltaTime)
    {
        // Cover the share of the remaining way that this frame's time is of the time left.
        m_vPosition += (target - m_vPosition) * (fDeltaTime / m_fTransitionLeft);
        m_fTransitionLeft -= fDeltaTime;
    }
    else
    {
        m_vPosition = target;
        m_fTransitionLeft = 0.0f;
    }
}
} // namespace Nimbral
