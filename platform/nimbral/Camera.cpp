#include "nimbral/Camera.h"

#include "vision/VTypedObject.h"

#include <cmath>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(CameraController, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(ScrollingCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(FreelookCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(Camera, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace
{
constexpr int32_t CAMERA_ARCHIVE_VERSION = 1;

// Reads a record's version; false (nothing more to read) for a version this code does not know.
bool ReadVersion(VArchive& ar)
{
    int32_t version = 0;
    ar >> version;
    return !ar.IsFailed() && version == CAMERA_ARCHIVE_VERSION;
}
} // namespace

void CameraController::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        if (ReadVersion(ar))
            ar >> m_vPosition >> m_fYaw >> m_fPitch;
    }
    else
    {
        ar << CAMERA_ARCHIVE_VERSION << m_vPosition << m_fYaw << m_fPitch;
    }
}

void ScrollingCamController::Serialize(VArchive& ar)
{
    CameraController::Serialize(ar);
    if (ar.IsLoading())
        ar >> m_fZoom;
    else
        ar << m_fZoom;
}

void Camera::Serialize(VArchive& ar)
{
    if (ar.IsLoading())
    {
        if (!ReadVersion(ar))
            return;
        ar >> m_vPosition >> m_bActive;
        m_spController = ar.ReadObject<CameraController>();
    }
    else
    {
        ar << CAMERA_ARCHIVE_VERSION << m_vPosition << m_bActive;
        ar.WriteObject(m_spController);
    }
}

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
