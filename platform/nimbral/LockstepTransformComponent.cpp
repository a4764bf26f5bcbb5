/*
 * Keeps an entity's simulated position and orientation and passes changes on to the object that
 * owns it. Both setters follow one order: the "before" notice, the new value with a fresh pose
 * stamp, the optional write to the owner, the "after" notice. A missing owner, or one that is no
 * VisObject3D_cl, skips the owner steps while the value is still stored.
 */
#include "nimbral/LockstepTransformComponent.h"

#include "vision/VisObject3D.h"

namespace Nimbral
{
V_IMPLEMENT_DYNCREATE(LockstepTransformComponent, IVObjectComponent, &g_VisionEngineModule)

uint64_t LockstepTransformComponent::s_iChanges = 0;

VisObject3D_cl* LockstepTransformComponent::GetOwnerObject() const
{
    VisTypedEngineObject_cl* pOwner = GetOwner();
    return pOwner && pOwner->IsOfType(VisObject3D_cl::GetClassTypeId()) ? static_cast<VisObject3D_cl*>(pOwner)
                                                                         : nullptr;
}

VisMatrix4x4_cl LockstepTransformComponent::GetMatrix() const
{
    VisMatrix4x4_cl m = VisObject3D_cl::MakeRotationMatrix(m_vOrientation);
    m.SetTranslation(m_vPosition);
    return m;
}

void LockstepTransformComponent::SetPosition(const VisVector_cl& vPosition, bool bNotify, bool bApply)
{
    VisObject3D_cl* pOwner = GetOwnerObject();
    if (pOwner && bNotify)
        pOwner->OnObject3DChanged(CHANGED_POSITION_BEFORE);
    // Stays between the two notices, so an owner handling the "before" bit can still read the old
    // position here.
    m_vPosition = vPosition;
    m_iPoseStamp = VisObject3D_cl::NextPoseStamp();
    ++s_iChanges;
    if (pOwner && bApply)
        pOwner->SetPosition(vPosition);
    if (pOwner && bNotify)
        pOwner->OnObject3DChanged(CHANGED_POSITION_AFTER);
}

void LockstepTransformComponent::SetOrientation(const VisVector_cl& vYawPitchRoll, bool bNotify, bool bApply)
{
    VisObject3D_cl* pOwner = GetOwnerObject();
    if (pOwner && bNotify)
        pOwner->OnObject3DChanged(CHANGED_ORIENTATION_BEFORE);
    m_vOrientation = vYawPitchRoll;
    // The stamp moves but s_iChanges does not, since that count covers positions.
    m_iPoseStamp = VisObject3D_cl::NextPoseStamp();
    if (pOwner && bApply)
        pOwner->SetOrientation(vYawPitchRoll);
    if (pOwner && bNotify)
        pOwner->OnObject3DChanged(CHANGED_ORIENTATION_AFTER);
}
} // namespace Nimbral
