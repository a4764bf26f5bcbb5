/*
 * Moves a camera after a controller that can be swapped, and saves and loads both. The scrolling
 * controller keeps two sets of values: the setters limit and store the targets, and Update eases
 * the current values towards them. Camera::Update lets the controller advance first, then takes
 * its position, either directly or gradually while a transition runs. The view direction is worked
 * out from the controller's angles on request.
 */
#include "nimbral/Camera.h"

#include "nimbral/FileManager.h"
#include "nimbral/Math.h"
#include "nimbral/ScrollingCameraNode.h"
#include "vision/VTypedObject.h"

#include <tinyxml2.h>

#include <cmath>

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(CameraController, VisTypedEngineObject_cl, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(ScrollingCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(FreelookCamController, CameraController, &g_VisionEngineModule)
V_IMPLEMENT_DYNCREATE(Camera, VisTypedEngineObject_cl, &g_VisionEngineModule)

namespace
{
// Shared by the controller and camera records, so raising it affects both, and the equality test
// then refuses records written with the earlier number.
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
        // With an unknown version the fields keep the values they had. The reading order must
        // match the writing order below.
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
    // The base fields must be read first, because the current values below are copied from them.
    CameraController::Serialize(ar);
    if (ar.IsLoading())
    {
        ar >> m_fZoom;
        // The eased values start on their targets, so a loaded camera does not glide in from its
        // former place.
        m_vCurrentOffset = m_vPosition;
        m_fCurrentYaw = m_fYaw;
        m_fCurrentPitch = m_fPitch;
        m_fCurrentZoom = m_fZoom;
    }
    else
        ar << m_fZoom;
}

bool ScrollingCamController::Settings_s::LoadFromXML(const char* szFile)
{
    tinyxml2::XMLDocument doc;
    const std::string sPath = FileManager::Instance().ResolveAbsolutePath(szFile ? szFile : "");
    // A file that cannot be loaded leaves the settings as they were.
    if (doc.LoadFile(sPath.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* pRoot = doc.FirstChildElement("camcontroller");
    const tinyxml2::XMLElement* pEasing = pRoot ? pRoot->FirstChildElement("easing") : nullptr;
    if (pEasing)
    {
        // A missing or non-numeric attribute leaves its variable untouched, so a file may set just
        // some of the rates. A file without an easing element still counts as loaded.
        pEasing->QueryFloatAttribute("offset", &m_fOffsetEase);
        pEasing->QueryFloatAttribute("yaw", &m_fYawEase);
        pEasing->QueryFloatAttribute("pitch", &m_fPitchEase);
        pEasing->QueryFloatAttribute("zoom", &m_fZoomEase);
    }
    return true;
}

void ScrollingCamController::SetZoomConstraints(float fMin, float fMax)
{
    m_fMinZoom = fMin;
    m_fMaxZoom = fMax;
    // Applies the new limits to the present target: a zoom of 50 under limits 10 to 30 becomes 30.
    // The view eases there rather than jumping.
    SetZoom(m_fZoom, false);
}

void ScrollingCamController::SetPitchConstraints(float fMin, float fMax)
{
    m_fMinPitch = fMin;
    m_fMaxPitch = fMax;
    SetPitch(m_fPitch, false);
}

void ScrollingCamController::SetOffset(const VisVector_cl& vOffset, bool bAtOnce)
{
    m_vPosition = vOffset;
    // Each axis is limited on its own, and only when its maximum is above its minimum; equal
    // values mean no limit on that axis.
    if (m_bConstraintsEnabled && m_fScrollMaxX > m_fScrollMinX)
        m_vPosition.x = Math::Clamp(m_vPosition.x, m_fScrollMinX, m_fScrollMaxX);
    if (m_bConstraintsEnabled && m_fScrollMaxY > m_fScrollMinY)
        m_vPosition.y = Math::Clamp(m_vPosition.y, m_fScrollMinY, m_fScrollMaxY);
    if (bAtOnce)
        m_vCurrentOffset = m_vPosition;
}

void ScrollingCamController::SetYaw(float fYaw, bool bAtOnce)
{
    // Yaw is stored as given, without wrapping, and Update eases over the plain difference: from
    // 350 to 370 is a turn of 20 degrees.
    m_fYaw = fYaw;
    if (bAtOnce)
        m_fCurrentYaw = m_fYaw;
}

void ScrollingCamController::SetPitch(float fPitch, bool bAtOnce)
{
    m_fPitch = m_bConstraintsEnabled && m_fMaxPitch > m_fMinPitch
                   ? Math::Clamp(fPitch, m_fMinPitch, m_fMaxPitch)
                   : fPitch;
    if (bAtOnce)
        m_fCurrentPitch = m_fPitch;
}

void ScrollingCamController::SetZoom(float fZoom, bool bAtOnce)
{
    m_fZoom =
        m_bConstraintsEnabled && m_fMaxZoom > m_fMinZoom ? Math::Clamp(fZoom, m_fMinZoom, m_fMaxZoom) : fZoom;
    if (bAtOnce)
        m_fCurrentZoom = m_fZoom;
}

bool ScrollingCamController::ApplyNode(const ScrollingCameraNode* pNode, bool bAtOnce)
{
    if (!pNode)
        return false;
    // Going through the setters keeps the node's values within the active constraints. The pitch
    // lock does not apply here, as it is tested only in Pitch.
    SetOffset(pNode->m_vPosition, bAtOnce);
    SetYaw(pNode->m_fYaw, bAtOnce);
    SetPitch(pNode->m_fPitch, bAtOnce);
    SetZoom(pNode->m_fZoom, bAtOnce);
    return true;
}

void ScrollingCamController::Pitch(float fDegrees)
{
    // Adds to the target, not to the eased value, so several calls within one frame add up in
    // full.
    if (!m_bPitchLocked)
        SetPitch(m_fPitch + fDegrees, false);
}

namespace
{
// The share of the remaining way covered in a frame of fDeltaTime at fRate per second.
float EaseShare(float fRate, float fDeltaTime)
{
    const float fShare = fRate * fDeltaTime;
    // At a rate of 5, a frame of 0.1 seconds covers half the way; one of 0.25 would give 1.25 and
    // is held to 1, so the value never overshoots. A rate of zero or less means no easing: the
    // target is reached at once.
    return fRate <= 0.0f || fShare >= 1.0f ? 1.0f : (fShare > 0.0f ? fShare : 0.0f);
}
} // namespace

void ScrollingCamController::Update(float fDeltaTime)
{
    // Each frame takes a share of what is left, so the motion slows as it nears the target: at a
    // share of one half, a distance of 100 shrinks to 50, then 25.
    m_vCurrentOffset += (m_vPosition - m_vCurrentOffset) * EaseShare(m_Settings.m_fOffsetEase, fDeltaTime);
    m_fCurrentYaw += (m_fYaw - m_fCurrentYaw) * EaseShare(m_Settings.m_fYawEase, fDeltaTime);
    m_fCurrentPitch += (m_fPitch - m_fCurrentPitch) * EaseShare(m_Settings.m_fPitchEase, fDeltaTime);
    m_fCurrentZoom += (m_fZoom - m_fCurrentZoom) * EaseShare(m_Settings.m_fZoomEase, fDeltaTime);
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
        // The time left in a transition is not part of the record.
        ar << CAMERA_ARCHIVE_VERSION << m_vPosition << m_bActive;
        ar.WriteObject(m_spController);
    }
}

void FreelookCamController::Move(float fSideways, float fForward)
{
    // Yaw 0 moves forward along +x and sideways along +y; at 90 degrees forward is +y. Pitch plays
    // no part, so looking up or down does not change the height.
    const float yaw = m_fYaw * 3.14159265f / 180.0f;
    m_vPosition.x += std::cos(yaw) * fForward - std::sin(yaw) * fSideways;
    m_vPosition.y += std::sin(yaw) * fForward + std::cos(yaw) * fSideways;
}

VisVector_cl Camera::GetDirection() const
{
    float fYaw = 0.0f, fPitch = 0.0f;
    // The scrolling controller's eased angles are used, so the direction matches what Update has
    // reached rather than the target. Without a controller both angles stay 0 and the result is
    // (1, 0, 0).
    if (const auto* pScrolling = dynamic_cast<const ScrollingCamController*>(m_spController.GetPtr()))
    {
        fYaw = pScrolling->GetCurrentYaw();
        fPitch = pScrolling->GetCurrentPitch();
    }
    else if (m_spController)
    {
        fYaw = m_spController->GetYaw();
        fPitch = m_spController->GetPitch();
    }
    const float yaw = fYaw * 3.14159265f / 180.0f;
    const float pitch = fPitch * 3.14159265f / 180.0f;
    // A vector of length one. Positive pitch looks down: at 90 degrees it is (0, 0, -1), apart
    // from rounding.
    return VisVector_cl(std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch));
}

void Camera::TransitionToController(CameraController* pController, float fSeconds)
{
    m_spController = pController;
    // The camera stays where it is until the next Update, which starts from that position. With
    // zero or negative seconds that Update puts it straight on the target.
    m_fTransitionLeft = fSeconds > 0.0f ? fSeconds : 0.0f;
}

void Camera::Update(float fDeltaTime)
{
    ++m_iUpdates;
    if (!m_spController)
        return;
    // Must come before the position is read, or the camera would trail its controller by a frame.
    m_spController->Update(fDeltaTime);
    const VisVector_cl target = m_spController->GetPosition();
    // Being strict, this also keeps the divisor above zero for any frame time that is not
    // negative. With 1 second left and frames of 0.25, the shares are 1/4, 1/3 and 1/2, and the
    // fourth frame lands on the target: an even pace if the target stands still.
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
