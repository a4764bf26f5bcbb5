#pragma once
// The framework's path-following entity: an entity that flies along an engine path, carrying
// what is attached to it (a projectile). Headless, nothing flies: the entity keeps the path and
// the values it was given, so the game's shots can be read back. Its path is runtime state and
// is not part of its record.

#include "nimbral/HeavyEntity.h"
#include "vision/VisPath.h"

namespace Nimbral
{
class PathEntity : public HeavyEntity
{
    V_DECLARE_DYNCREATE(PathEntity)

public:
    // The label under which a carried object is attached.
    static constexpr const char* CARRIED_LABEL = "PathEntityChild";

    PathEntity() = default;

    void SetPath(const VisPath_cl& path) { m_Path = path; }
    const VisPath_cl& GetPath() const { return m_Path; }

    // The two switches: follow the path, and turn with it.
    bool m_bFollowPath = false;
    bool m_bAlignToPath = false;

    void ChangePathVelocity(float fSpeed, float fSecond)
    {
        m_fPathSpeed = fSpeed;
        m_fPathSecond = fSecond;
    }
    void SetRotationalVelocity(const VisVector_cl& vRotation) { m_vRotationalVelocity = vRotation; }
    // Horizontal and vertical launch speeds (metres per second) and the path fraction at the apex.
    void SetBallisticAcceleration(float fHorizontal, float fVertical, float fApexFraction)
    {
        m_fBallisticHorizontal = fHorizontal;
        m_fBallisticVertical = fVertical;
        m_fApexFraction = fApexFraction;
    }

    // Attaches the object to be carried at a position relative to the path entity.
    void AttachChild(VisObject3D_cl* pChild, const VisVector_cl& vLocalPosition)
    {
        Attach(pChild, CARRIED_LABEL);
        m_vChildLocalPosition = vLocalPosition;
    }

    float GetPathSpeed() const { return m_fPathSpeed; }
    float GetPathSecond() const { return m_fPathSecond; }
    const VisVector_cl& GetRotationalVelocity() const { return m_vRotationalVelocity; }
    float GetBallisticHorizontal() const { return m_fBallisticHorizontal; }
    float GetBallisticVertical() const { return m_fBallisticVertical; }
    float GetApexFraction() const { return m_fApexFraction; }
    const VisVector_cl& GetChildLocalPosition() const { return m_vChildLocalPosition; }

private:
    VisPath_cl m_Path;
    float m_fPathSpeed = 0.0f;
    float m_fPathSecond = 0.0f;
    VisVector_cl m_vRotationalVelocity;
    float m_fBallisticHorizontal = 0.0f;
    float m_fBallisticVertical = 0.0f;
    float m_fApexFraction = 0.0f;
    VisVector_cl m_vChildLocalPosition;
};
} // namespace Nimbral
