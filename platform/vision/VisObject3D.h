#pragma once
// The engine's placed object: a position, an orientation (yaw, pitch, roll in degrees) with its
// rotation matrix cached, and change flags. Every change of position or orientation is
// announced to the object itself through OnObject3DChanged, at once, so that subclasses keep
// their derived state (grid cell, quadtree entry) in step with the transform.

#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

class VisObject3D_cl : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(VisObject3D_cl)

public:
    // Change bits of OnObject3DChanged and of the pending change flags.
    static constexpr int VIS_OBJECT3D_POSCHANGED = 0x1;
    static constexpr int VIS_OBJECT3D_ORICHANGED = 0x2;
    static constexpr int VIS_OBJECT3D_ALLCHANGED = VIS_OBJECT3D_POSCHANGED | VIS_OBJECT3D_ORICHANGED;

    VisObject3D_cl() = default;

    // A number drawn anew (process-wide, never twice) whenever the position or orientation is
    // written, same value or not: one number stands for one pose, so a reader that kept a copy
    // of the pose knows it still holds while the number it kept with it is the object's.
    uint64_t GetPoseStamp() const { return m_iPoseStamp; }
    static uint64_t NextPoseStamp();

    const VisVector_cl& GetPosition() const { return m_vPosition; }
    void SetPosition(const VisVector_cl& vPosition);
    void SetPosition(float x, float y, float z) { SetPosition(VisVector_cl(x, y, z)); }
    void IncPosition(const VisVector_cl& vDelta) { SetPosition(m_vPosition + vDelta); }

    // Yaw about z, pitch about y, roll about x, in degrees.
    const VisVector_cl& GetOrientation() const { return m_vOrientation; }
    void SetOrientation(const VisVector_cl& vYawPitchRoll);
    void SetOrientation(float fYaw, float fPitch, float fRoll) { SetOrientation(VisVector_cl(fYaw, fPitch, fRoll)); }
    // Turns the object so that its local x axis (column 0 of the rotation) points along the
    // direction, without roll; a zero direction changes nothing.
    void SetDirection(const VisVector_cl& vDirection);

    // The rotation of the orientation (Rz(yaw) * Ry(pitch) * Rx(roll)) in the upper-left 3x3
    // part, kept up to date with every orientation change.
    const VisMatrix4x4_cl& GetRotationMatrix() const { return m_RotationMatrix; }
    // Rotation and translation together: object space to world space.
    VisMatrix4x4_cl GetWorldMatrix() const;

    // Changes waiting for the engine's next update pass (or set by hand: "mark it changed").
    int GetO3DChangeFlags() const { return m_iChangeFlags; }
    void SetO3DChangeFlags(int iFlags) { m_iChangeFlags |= iFlags; }
    void ClearO3DChangeFlags() { m_iChangeFlags = 0; }

    // Notification of a change; the bits say what changed. The base does nothing.
    virtual void OnObject3DChanged(int iFlags) { (void)iFlags; }
    // The position and orientation a save holds (and peers compare): the object's own, unless
    // what moves it is only this machine's view.
    virtual void GetSavedPose(VisVector_cl& vPosition, VisVector_cl& vOrientation) const
    {
        vPosition = m_vPosition;
        vOrientation = m_vOrientation;
    }

    // Record: the engine object's (components), int32 version (1), position, orientation.
    // Loading sets the transform without announcing it: the loaded object is not yet in the
    // world its change handlers look at.
    void Serialize(VArchive& ar) override;
    static constexpr int32_t OBJECT3D_ARCHIVE_VERSION = 1;

    // The rotation matrix of Euler angles in degrees.
    static VisMatrix4x4_cl MakeRotationMatrix(const VisVector_cl& vYawPitchRoll);

private:
    VisVector_cl m_vPosition;
    VisVector_cl m_vOrientation;
    VisMatrix4x4_cl m_RotationMatrix;
    int m_iChangeFlags = 0;
    uint64_t m_iPoseStamp = NextPoseStamp();
};
