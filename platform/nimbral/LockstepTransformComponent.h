#pragma once
// The lockstep transform of an entity: the position and orientation that the simulation tick
// moves and every machine agrees on, apart from the presented transform that may be smoothed.
// Each change is announced to the owner through OnObject3DChanged: a "before" bit while the
// old value still holds and an "after" bit once the new one does, so the owner can leave and
// rejoin what depends on it (the quadtree, the occupation grid, path-finding shapes).

#include "vision/VTickHeap.h"
#include "vision/VisMatrix.h"
#include "vision/VisObject3D.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>

namespace Nimbral
{
class LockstepTransformComponent : public IVObjectComponent
{
    V_DECLARE_DYNCREATE(LockstepTransformComponent)
    V_TICK_HEAP_OBJECT

public:
    // Change bits added to the owner's OnObject3DChanged.
    static constexpr int CHANGED_POSITION_AFTER = 0x80;
    static constexpr int CHANGED_ORIENTATION_AFTER = 0x100;
    static constexpr int CHANGED_POSITION_BEFORE = 0x200;
    static constexpr int CHANGED_ORIENTATION_BEFORE = 0x400;

    LockstepTransformComponent() = default;

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled)
    {
        m_bEnabled = bEnabled;
        ++s_iChanges;
    }
    // Counts the changes of every lockstep position of the process: a position set, a component
    // switched on or off, given to an owner or taken from one. A reader that copied lockstep
    // positions holds its copies for as long as the count stays.
    static uint64_t GetChangeCount() { return s_iChanges; }
    void SetOwner(VisTypedEngineObject_cl* pOwner) override
    {
        IVObjectComponent::SetOwner(pOwner);
        ++s_iChanges;
    }
    // The framework's second state flag: set while the presented orientation trails the
    // lockstep one (the owner then leaves its target angle alone).
    bool GetSecondStateFlag() const { return m_bSecondStateFlag; }
    void SetSecondStateFlag(bool bSet) { m_bSecondStateFlag = bSet; }

    const VisVector_cl& GetPosition() const { return m_vPosition; }
    const VisVector_cl& GetOrientation() const { return m_vOrientation; }
    // Drawn anew with every write of the lockstep position or orientation, as the object's own
    // pose stamp is (VisObject3D_cl::GetPoseStamp).
    uint64_t GetPoseStamp() const { return m_iPoseStamp; }
    // Lockstep rotation and position as one matrix.
    VisMatrix4x4_cl GetMatrix() const;

    // Sets the lockstep position; bNotify announces it to the owner (before and after), bApply
    // also moves the owner's presented position.
    void SetPosition(const VisVector_cl& vPosition, bool bNotify, bool bApply);
    void SetOrientation(const VisVector_cl& vYawPitchRoll, bool bNotify, bool bApply);

private:
    VisObject3D_cl* GetOwnerObject() const;

    VisVector_cl m_vPosition;
    VisVector_cl m_vOrientation;
    bool m_bEnabled = true;
    bool m_bSecondStateFlag = false;
    uint64_t m_iPoseStamp = VisObject3D_cl::NextPoseStamp();

    static uint64_t s_iChanges;
};
} // namespace Nimbral
