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
};
} // namespace Nimbral
