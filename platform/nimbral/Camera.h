#pragma once
// The framework's cameras: a camera follows its controller, and can glide from one controller
// to another over a time. Controllers: scrolling (the strategy view, with a zoom distance) and
// free-look (yaw, pitch and flying moves).

#include "vision/VArchive.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

namespace Nimbral
{
class ScrollingCameraNode;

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
    // The settings file's values: how fast the shown view follows its targets, as the share of
    // the remaining way covered per second (0 or less: at once).
    struct Settings_s
    {
        float m_fOffsetEase = 8.0f;
        float m_fYawEase = 10.0f;
        float m_fPitchEase = 10.0f;
        float m_fZoomEase = 6.0f;
        // Reads <camcontroller><easing offset="" yaw="" pitch="" zoom=""/></camcontroller> from
        // a data file; attributes that are missing or do not parse keep their values. False when
        // the file cannot be read.
        bool LoadFromXML(const char* szFile);
    };

    // The controller's record, then the zoom distance. The targets are saved; the eased values
    // start at them after loading.
    void Serialize(VArchive& ar) override;
    float GetZoomDistance() const { return m_fZoom; }
    void SetZoomDistance(float fZoom) { SetZoom(fZoom, true); }
    // Moves the targets to the node's view (at once, or eased by Update); false without a node.
    bool ApplyNode(const ScrollingCameraNode* pNode, bool bAtOnce);
    // Scroll, zoom and pitch limits apply only while the constraints are on (at start).
    void SetConstraintsEnabled(bool bEnabled) { m_bConstraintsEnabled = bEnabled; }
    bool AreConstraintsEnabled() const { return m_bConstraintsEnabled; }
    // Pitch locked: the view keeps its angle while it scrolls and zooms.
    void SetPitchLocked(bool bLocked) { m_bPitchLocked = bLocked; }
    bool IsPitchLocked() const { return m_bPitchLocked; }
    // The area the view may scroll over, in world units (none while the maximum is not above
    // the minimum); later offsets are kept inside it.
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
    // Zoom and pitch limits (none while the maximum is not above the minimum); the targets are
    // clamped into them at once.
    void SetZoomConstraints(float fMin, float fMax);
    void SetPitchConstraints(float fMin, float fMax);
    float GetMinZoom() const { return m_fMinZoom; }
    float GetMaxZoom() const { return m_fMaxZoom; }
    float GetMinPitch() const { return m_fMinPitch; }
    float GetMaxPitch() const { return m_fMaxPitch; }

    // The targets: the point looked at (offset), yaw and pitch in degrees, zoom distance. With
    // bAtOnce the shown value jumps there too; otherwise Update eases it there.
    void SetOffset(const VisVector_cl& vOffset, bool bAtOnce);
    void SetYaw(float fYaw, bool bAtOnce);
    void SetPitch(float fPitch, bool bAtOnce);
    void SetZoom(float fZoom, bool bAtOnce);
    const VisVector_cl& GetOffset() const { return m_vPosition; }
    // The shown (eased) values.
    const VisVector_cl& GetCurrentOffset() const { return m_vCurrentOffset; }
    float GetCurrentYaw() const { return m_fCurrentYaw; }
    float GetCurrentPitch() const { return m_fCurrentPitch; }
    float GetCurrentZoom() const { return m_fCurrentZoom; }

    // Steps of the targets: turn by degrees, pitch by degrees (not while pitch-locked), zoom by
    // a distance, move the offset by a world vector.
    void Rotate(float fDegrees) { SetYaw(m_fYaw + fDegrees, false); }
    void Pitch(float fDegrees);
    void Zoom(float fDistance) { SetZoom(m_fZoom + fDistance, false); }
    void Move(const VisVector_cl& vDelta) { SetOffset(m_vPosition + vDelta, false); }

    Settings_s& GetSettings() { return m_Settings; }
    // Eases the shown values towards the targets.
    void Update(float fDeltaTime) override;

private:
    float m_fZoom = 3000.0f;
    bool m_bPitchLocked = false;
    bool m_bConstraintsEnabled = true;
    float m_fScrollMinX = 0.0f, m_fScrollMaxX = 0.0f, m_fScrollMinY = 0.0f, m_fScrollMaxY = 0.0f;
    float m_fMinZoom = 0.0f, m_fMaxZoom = 0.0f, m_fMinPitch = 0.0f, m_fMaxPitch = 0.0f;
    VisVector_cl m_vCurrentOffset;
    float m_fCurrentYaw = 0.0f;
    float m_fCurrentPitch = 0.0f;
    float m_fCurrentZoom = 3000.0f;
    Settings_s m_Settings;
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
    // The unit vector the camera looks along, from its controller's shown yaw and pitch (pitch
    // down positive); along x without a controller.
    VisVector_cl GetDirection() const;
    bool IsActive() const { return m_bActive; }
    void SetActive(bool bActive) { m_bActive = bActive; }

    // The camera's own per-frame update and its update after physics.
    void Update(float fDeltaTime);
    void OnPostPhysicsUpdate() {}
    int GetUpdateCount() const { return m_iUpdates; }
    // What the camera sees is worked out again after a jump (counted; nothing is drawn).
    void ReComputeVisibility() { ++m_iVisibilityComputations; }
    int GetVisibilityComputations() const { return m_iVisibilityComputations; }

private:
    VSmartPtr<CameraController> m_spController;
    VisVector_cl m_vPosition;
    float m_fTransitionLeft = 0.0f;
    bool m_bActive = true;
    int m_iUpdates = 0;
    int m_iVisibilityComputations = 0;
};
} // namespace Nimbral
