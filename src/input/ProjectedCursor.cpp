/*
 * Follows the mouse with a terrain decal. SetEnabled ties the object to the pre-render callback
 * and creates the decal; each callback then runs Update, which traces the cursor ray and moves the
 * decal. The last hit is kept in m_vPosition, which also serves as the fallback when a new decal
 * is made.
 */
#include "input/ProjectedCursor.h"

#include "entities/EntitySelectionManager.h"
#include "entities/MathUtils.h"
#include "nimbral/InputManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VisionEngine.h"

#include <cmath>

namespace TorvaneBase
{
ProjectedCursor ProjectedCursor::sm_instance;

bool ProjectedCursor::TraceCursorPoint(VisVector_cl& vPoint)
{
    // The headless view's ray through the cursor, traced against the whole terrain.
    const Nimbral::InputManager& input = Nimbral::InputManager::Instance();
    VisVector_cl vStart, vEnd;
    EntitySelectionManager::GetMouseRay(input.GetMouseX(), input.GetMouseY(), vStart, vEnd);
    VisVector_cl vHit, vNormal;
    if (!TerrainManager::sm_singleton.TraceLine(vStart, vEnd, vHit, vNormal))
        return false;
    vPoint = vHit;
    return true;
}

void ProjectedCursor::SetEnabled(bool bEnabled)
{
    // Repeating the current state does nothing, so the callback is not registered twice and an
    // existing decal is not rebuilt.
    if (bEnabled == m_bEnabled)
        return;
    m_bEnabled = bEnabled;
    if (bEnabled)
    {
        Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(this);
        m_bRegistered = true;
        CreateWallmark();
        return;
    }
    m_spDecal = nullptr;
    if (m_bRegistered)
    {
        Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(this);
        m_bRegistered = false;
    }
}

void ProjectedCursor::CreateWallmark()
{
    m_spDecal = nullptr;
    VisVector_cl vPoint = m_vPosition;
    // The result can be ignored: on a miss vPoint keeps the last known position.
    TraceCursorPoint(vPoint);
    float fRotation = 0.0f;
    if (m_bLookAtEnabled)
    {
        VisVector_cl d = m_vLookAt - vPoint;
        const float fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A look-at point equal to the ground point has length 0 and is left undivided.
        if (fLength > 0.0f)
            d = VisVector_cl(d.x / fLength, d.y / fLength, d.z / fLength);
        // Radians to degrees: a direction along +y gives about 90.
        fRotation = FastAtan2(d.y, d.x) * 360.0f / (2.0f * 3.14159265358979323846f);
    }
    VSmartPtr<ProjectedWallmark> spDecal = new ProjectedWallmark();
    spDecal->m_sTexture = TEXTURE;
    spDecal->m_vStart = vPoint - VisVector_cl(0.0f, 0.0f, PROJECTION_REACH);
    spDecal->m_vEnd = vPoint + VisVector_cl(0.0f, 0.0f, PROJECTION_REACH);
    // For ground at z 100 the projection runs from -1900 to 2100, and the position is its upper
    // end.
    spDecal->m_vPosition = vPoint + VisVector_cl(0.0f, 0.0f, PROJECTION_REACH);
    spDecal->m_fRadius = RADIUS;
    spDecal->m_fDepth = DEPTH;
    spDecal->m_iTransparency = TRANSPARENCY;
    spDecal->m_Colour = m_Colour;
    spDecal->m_fRotation = fRotation;
    spDecal->m_fLifetime = -1.0f;
    spDecal->m_fFadeTime = 0.0f;
    m_spDecal = spDecal;
}

void ProjectedCursor::Update()
{
    VisVector_cl vPoint;
    if (!TraceCursorPoint(vPoint))
        return;
    // After RemoveDecal there is nothing to move, but the position is still tracked.
    if (m_spDecal)
        m_spDecal->m_vPosition = vPoint + VisVector_cl(0.0f, 0.0f, PROJECTION_REACH);
    m_vPosition = vPoint;
}

void ProjectedCursor::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (pData && pData->m_pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        Update();
}

void ProjectedCursor::Reset()
{
    // Goes first because it also deregisters the callback.
    SetEnabled(false);
    m_spDecal = nullptr;
    m_Colour = VColorRef(255, 255, 255, 255);
    m_vPosition = VisVector_cl();
    m_bLookAtEnabled = false;
    m_vLookAt = VisVector_cl();
}
} // namespace TorvaneBase
