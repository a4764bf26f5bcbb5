#pragma once
// The framework's pose drivers: a component that computes an entity's skeletal pose each
// frame and applies it to the entity's animation configuration. PhysicsPoseDriverComponent
// takes the pose from a ragdoll.

#include "vision/VisTypedEngineObject.h"

namespace Nimbral
{
class PoseDriverComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(PoseDriverComponent)

public:
    PoseDriverComponent() = default;

    // Whether the frame's think pass must update the pose and apply it.
    virtual bool NeedsUpdateAndApplyPoseToAnimConfig() const { return false; }
    virtual void Update() { ++m_iUpdateCount; }
    virtual void ApplyPoseToAnimConfig() { ++m_iApplyCount; }

    int GetUpdateCount() const { return m_iUpdateCount; }
    int GetApplyCount() const { return m_iApplyCount; }

private:
    int m_iUpdateCount = 0;
    int m_iApplyCount = 0;
};

class PhysicsPoseDriverComponent : public PoseDriverComponent
{
    V_DECLARE_DYNCREATE(PhysicsPoseDriverComponent)

public:
    PhysicsPoseDriverComponent() = default;

    // The driver's initialisation once it drives an entity.
    void Init() { m_bInitialised = true; }
    // The pose the ragdoll starts from (bones in object space; only the count is kept here).
    void SetStartPose(int iBoneCount) { m_iStartPoseBones = iBoneCount; }
    // The pose one step before, so that the ragdoll starts with the animation's motion.
    void SetPreviousPose(int iBoneCount, float fTimeStep)
    {
        m_iPreviousPoseBones = iBoneCount;
        m_fPreviousPoseTimeStep = fTimeStep;
    }

    // The framework's own tuning value of the driver (its meaning is the framework's).
    void SetSetting(float fValue) { m_fSetting = fValue; }
    float GetSetting() const { return m_fSetting; }

    VSmartPtr<VRefCounter> m_spObject; // the physics object it was made from
    float m_fSetting = 0.0f;
    bool m_bRagdollHierarchy = false;
    bool m_bInitialised = false;
    int m_iStartPoseBones = -1;
    int m_iPreviousPoseBones = -1;
    float m_fPreviousPoseTimeStep = 0.0f;
};
} // namespace Nimbral
