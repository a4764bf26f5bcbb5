#pragma once
// The framework's cameras: a camera follows its controller, and can glide from one controller
// to another over a time. Controllers: scrolling (the strategy view, with a zoom distance) and
// free-look (yaw, pitch and flying moves).

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

namespace Nimbral
{
class CameraController : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(CameraController)

public:
    // Position, then yaw and pitch.
    void Serialize(VArchive& ar) override;
    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetPosition(const VisVector_cl& vPosition) { m_vPosition = vPosition; }
    // Orientation as yaw and pitch in degrees.
    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    void SetOrientation(float fYaw, float fPitch)
    {
        m_fYaw = fYaw;
        m_fPitch = fPitch;
    }
    virtual void Update(float fDeltaTime) { (void)fDeltaTime; }

protected:
    VisVector_cl m_vPosition;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
};

class ScrollingCamController : public CameraController
{
    V_DECLARE_DYNCREATE(ScrollingCamController)

public:
    // The controller's record, then the zoom distance.
    void Serialize(VArchive& ar) override;
    float GetZoomDistance() const { return m_fZoom; }
    void SetZoomDistance(float fZoom) { m_fZoom = fZoom; }
    // Pitch locked: the view keeps its angle while it scrolls and zooms.
    void SetPitchLocked(bool bLocked) { m_bPitchLocked = bLocked; }
    bool IsPitchLocked() const { return m_bPitchLocked; }
    // The area the view may scroll over, in world units.
    void SetScrollConstraints(float fMinX, float fMaxX, float fMinY, float fMaxY)
    {
        m_fScrollMinX = fMinX;
        m_fScrollMaxX = fMaxX;
        m_fScrollMinY = fMinY;
        m_fScrollMaxY = fMaxY;
    }
    float GetScrollMinX() const { return m_fScrollMinX; }
    float GetScrollMaxX() const { return m_fScrollMaxX; }
    float GetScrollMinY() const { return m_fScrollMinY; }
    float GetScrollMaxY() const { return m_fScrollMaxY; }

private:
    float m_fZoom = 3000.0f;
    bool m_bPitchLocked = false;
    float m_fScrollMinX = 0.0f, m_fScrollMaxX = 0.0f, m_fScrollMinY = 0.0f, m_fScrollMaxY = 0.0f;
};

class FreelookCamController : public CameraController
{
    V_DECLARE_DYNCREATE(FreelookCamController)

public:
    void Yaw(float fDegrees) { m_fYaw += fDegrees; }
    void Pitch(float fDegrees) { m_fPitch += fDegrees; }
    // Flies along the view (forward) and sideways (right) by the given distances.
    void Move(float fSideways, float fForward);
};

class Camera : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Camera)

public:
    // Position, active flag and controller (an object reference).
    void Serialize(VArchive& ar) override;
    CameraController* GetController() const { return m_spController; }
    void SetController(CameraController* pController) { m_spController = pController; }
    // Glides to the controller over fSeconds, then follows it.
    void TransitionToController(CameraController* pController, float fSeconds);
    float GetTransitionTimeLeft() const { return m_fTransitionLeft; }

    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetPosition(const VisVector_cl& vPosition) { m_vPosition = vPosition; }
    bool IsActive() const { return m_bActive; }
    void SetActive(bool bActive) { m_bActive = bActive; }

    // The camera's own per-frame update and its update after physics.
    void Update(float fDeltaTime);
    void OnPostPhysicsUpdate() {}
    int GetUpdateCount() const { return m_iUpdates; }

private:
    VSmartPtr<CameraController> m_spController;
    VisVector_cl m_vPosition;
    float m_fTransitionLeft = 0.0f;
    bool m_bActive = true;
    int m_iUpdates = 0;
};
} // namespace Nimbral
