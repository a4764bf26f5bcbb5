/*
 * Keeps an object's position, its yaw, pitch and roll, and the rotation matrix derived from them
 * in step. Both setters store the value, take a new pose stamp, set the pending flag and only then
 * call OnObject3DChanged, so a handler reads the finished state. SetDirection goes through
 * SetOrientation, while loading writes the fields directly and must refresh the stamp and matrix
 * itself.
 */
#include "vision/VisObject3D.h"

#include "vision/VArchive.h"

#include <atomic>
#include <cmath>

V_IMPLEMENT_DYNCREATE(VisObject3D_cl, VisTypedEngineObject_cl, &g_VisionEngineModule)

uint64_t VisObject3D_cl::NextPoseStamp()
{
    // Relaxed order is enough because only uniqueness matters, across threads too. The first stamp
    // is 1, so 0 is never handed out.
    static std::atomic<uint64_t> s_iStamp{0};
    return s_iStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

void VisObject3D_cl::SetPosition(const VisVector_cl& vPosition)
{
    m_vPosition = vPosition;
    m_iPoseStamp = NextPoseStamp();
    m_iChangeFlags |= VIS_OBJECT3D_POSCHANGED;
    OnObject3DChanged(VIS_OBJECT3D_POSCHANGED);
}

void VisObject3D_cl::SetOrientation(const VisVector_cl& vYawPitchRoll)
{
    m_vOrientation = vYawPitchRoll;
    m_iPoseStamp = NextPoseStamp();
    // Must precede the notification, or a handler would read the old rotation.
    m_RotationMatrix = MakeRotationMatrix(vYawPitchRoll);
    m_iChangeFlags |= VIS_OBJECT3D_ORICHANGED;
    OnObject3DChanged(VIS_OBJECT3D_ORICHANGED);
}

void VisObject3D_cl::SetDirection(const VisVector_cl& vDirection)
{
    if (vDirection.GetLengthSquared() == 0.0f)
        return;
    const float fToDeg = 180.0f / 3.14159265358979f;
    // Using the length on the ground keeps a vertical direction valid: (0, 0, 1) gives yaw 0 and
    // pitch -90, and -sin(-90) puts column 0 back at z = 1.
    const float fGround = std::sqrt(vDirection.x * vDirection.x + vDirection.y * vDirection.y);
    // Column 0 of Rz(yaw) * Ry(pitch) is (cos yaw cos pitch, sin yaw cos pitch, -sin pitch).
    SetOrientation(std::atan2(vDirection.y, vDirection.x) * fToDeg, std::atan2(-vDirection.z, fGround) * fToDeg,
                   0.0f);
}

VisMatrix4x4_cl VisObject3D_cl::GetWorldMatrix() const
{
    VisMatrix4x4_cl world = m_RotationMatrix;
    world.SetTranslation(m_vPosition);
    return world;
}

VisMatrix4x4_cl VisObject3D_cl::MakeRotationMatrix(const VisVector_cl& vYawPitchRoll)
{
    // Degrees to radians in float, as the engine computed it.
    const float fToRad = 3.14159265358979f / 180.0f;
    const float yaw = vYawPitchRoll.x * fToRad, pitch = vYawPitchRoll.y * fToRad, roll = vYawPitchRoll.z * fToRad;
    // An angle of zero, of either sign, has the very cosine 1 and sine itself the library gives:
    // the pitch and roll of a unit on the ground need no call.
    const auto cosSin = [](float fAngle, float& fCos, float& fSin)
    {
        if (fAngle == 0.0f)
        {
            fCos = 1.0f;
            fSin = fAngle;
            return;
        }
        fCos = std::cos(fAngle);
        fSin = std::sin(fAngle);
    };
    float cy, sy, cp, sp, cr, sr;
    cosSin(yaw, cy, sy);
    cosSin(pitch, cp, sp);
    cosSin(roll, cr, sr);
    // Starts as identity, so filling the 3x3 part leaves the translation zero and the bottom row
    // 0, 0, 0, 1.
    VisMatrix4x4_cl m;
    // Rz(yaw) * Ry(pitch) * Rx(roll)
    m.At(0, 0) = cy * cp;
    m.At(0, 1) = cy * sp * sr - sy * cr;
    m.At(0, 2) = cy * sp * cr + sy * sr;
    m.At(1, 0) = sy * cp;
    m.At(1, 1) = sy * sp * sr + cy * cr;
    m.At(1, 2) = sy * sp * cr - cy * sr;
    m.At(2, 0) = -sp;
    m.At(2, 1) = cp * sr;
    m.At(2, 2) = cp * cr;
    return m;
}

void VisObject3D_cl::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsSaving())
    {
        // Asks the virtual GetSavedPose rather than the members, so a subclass can save another
        // pose than the one it shows.
        VisVector_cl vPosition, vOrientation;
        GetSavedPose(vPosition, vOrientation);
        ar.WriteValues(OBJECT3D_ARCHIVE_VERSION, vPosition.x, vPosition.y, vPosition.z, vOrientation.x,
                       vOrientation.y, vOrientation.z);
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (ar.IsFailed())
        return;
    if (iVersion != OBJECT3D_ARCHIVE_VERSION)
    {
        ar.Fail("unknown 3-D object version");
        return;
    }
    ar >> m_vPosition >> m_vOrientation;
    // The matrix is not in the record, and copies kept under the old stamp no longer hold.
    m_iPoseStamp = NextPoseStamp();
    m_RotationMatrix = MakeRotationMatrix(m_vOrientation);
    m_iChangeFlags = 0;
}
