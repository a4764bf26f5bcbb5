#pragma once
// A volumetric light cone (a shaft of light under a lamp or through a window). Nothing is drawn:
// the cone keeps the settings it is given so tests and tools can read them back.

#include "vision/VColor.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <string>

class VolumetricCone_cl : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(VolumetricCone_cl)

public:
    VolumetricCone_cl() = default;
    // The three numbers are the engine's own: base radius, tip distance and fade length.
    VolumetricCone_cl(const VisVector_cl& vPosition, const VisVector_cl& vDirection, float fRadius,
                      float fDistance, float fFade)
        : m_vPosition(vPosition), m_vDirection(vDirection), m_fRadius(fRadius), m_fDistance(fDistance),
          m_fFade(fFade)
    {
    }

    void SetStartDistance(float fDistance, bool bUpdate)
    {
        m_fStartDistance = fDistance;
        m_bStartDistanceUpdated = bUpdate;
    }
    void SetLocalPosition(const VisVector_cl& v) { m_vPosition = v; }
    void SetLocalOrientation(const VisVector_cl& v) { m_vOrientation = v; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    // Stops the cone from being drawn at all.
    void DisposeObject() { m_bDisposed = true; }

    // Record: int32 version (1); vectors position, direction, orientation; floats radius,
    // distance, fade, angle x, angle y, width factor; colour; string texture; floats density,
    // start distance, start size, length; bool enabled.
    void Serialize(VArchive& ar) override;

    VisVector_cl m_vPosition;
    VisVector_cl m_vDirection = VisVector_cl(1, 0, 0);
    VisVector_cl m_vOrientation;
    float m_fRadius = 0.5f;
    float m_fDistance = 10.0f;
    float m_fFade = 10.0f;
    float m_fAngleX = 0.0f;
    float m_fAngleY = 0.0f;
    float m_fWidthFactor = 0.0f;
    VColorRef m_Colour = VColorRef(255, 255, 255, 255);
    std::string m_sTexture;
    float m_fDensity = 0.0f;
    float m_fStartDistance = 0.0f;
    bool m_bStartDistanceUpdated = false;
    float m_fStartSize = 0.0f;
    float m_fLength = 0.0f;
    bool m_bEnabled = true;
    bool m_bDisposed = false;
};
