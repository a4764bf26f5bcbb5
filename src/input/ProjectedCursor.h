#pragma once
// The 3-D ground cursor: a decal projected onto the terrain under the mouse, optionally turned
// to face a look-at point, that scripts switch on for targeting. While on it follows the mouse
// from the engine's per-frame callback; its position (the last ground point under the mouse)
// stays readable while it is off. The decal keeps the rotation it was made with: a new look-at
// point shows once the decal is made again (a colour change does that).

#include "vision/VColor.h"
#include "vision/VRefCounter.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <string>

namespace TorvaneBase
{
// The projected decal as the engine would draw it; nothing is drawn headless, so its parameters
// are kept for the host and tests.
class ProjectedWallmark : public VisTypedEngineObject_cl
{
public:
    std::string m_sTexture;
    VisVector_cl m_vStart;
    VisVector_cl m_vEnd;
    VisVector_cl m_vPosition;
    float m_fRadius = 0.0f;
    float m_fDepth = 0.0f;
    int m_iTransparency = 0;
    VColorRef m_Colour;
    float m_fRotation = 0.0f;
    float m_fLifetime = 0.0f;
    float m_fFadeTime = 0.0f;
};

class ProjectedCursor : public IVisCallbackHandler_cl
{
public:
    static constexpr const char* TEXTURE = "textures/gui/cursors/target_area_icon.colour.dds";
    // The decal projects between these distances below and above the ground point.
    static constexpr float PROJECTION_REACH = 2000.0f;
    static constexpr float RADIUS = 1300.0f;
    static constexpr float DEPTH = 20000.0f;
    static constexpr int TRANSPARENCY = 2;
    static constexpr float TRACE_LENGTH = 100000.0f;

    static ProjectedCursor sm_instance;

    // On: follows the mouse every frame with a new decal; off: the decal goes.
    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    // Traces the ground under the mouse, moves the decal there, keeps the point as the position.
    void Update();
    // Makes the decal anew at the ground point under the mouse.
    void CreateWallmark();

    void SetColour(VColorRef colour) { m_Colour = colour; }
    VColorRef GetColour() const { return m_Colour; }
    void SetLookAt(bool bEnabled, const VisVector_cl& vPoint)
    {
        m_bLookAtEnabled = bEnabled;
        m_vLookAt = vPoint;
    }
    bool IsLookAtEnabled() const { return m_bLookAtEnabled; }
    const VisVector_cl& GetLookAt() const { return m_vLookAt; }
    const VisVector_cl& GetPosition() const { return m_vPosition; }

    // The decal, or null.
    ProjectedWallmark* GetDecal() const { return m_spDecal; }
    // Disposes of the decal and drops it.
    void RemoveDecal() { m_spDecal = nullptr; }

    // The engine's per-frame callback runs Update.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Back to the state at load (tests).
    void Reset();

private:
    // The ground point under the mouse; false without a hit (the point is left as it was).
    static bool TraceCursorPoint(VisVector_cl& vPoint);

    VColorRef m_Colour{255, 255, 255, 255};
    bool m_bEnabled = false;
    bool m_bRegistered = false;
    VSmartPtr<ProjectedWallmark> m_spDecal;
    VisVector_cl m_vPosition;
    bool m_bLookAtEnabled = false;
    VisVector_cl m_vLookAt;
};
} // namespace TorvaneBase
