#pragma once
// Moves a group of units together. A leading path runs from the group's centre to the
// destination; the formation grid rides along it (the placement matrix: the path's heading and
// position), every member walks its own path to its slot, members far from their slots get up
// to twice the speed, and at the destination every member takes the nearest slot of the
// formation shared by all groups of the request.
//
// States: 0 new; 1 members walking to their slots; 2 the leading path advancing. The first
// update forms up (in place, or some way down the leading path); 1 becomes 2 once every member
// stands on its slot; 2 becomes 1 when the leading path ends (the final form-up). The order
// ends when Update answers false: no members, no leader, no way, or nothing left to walk.
//
// The path finder updates the active orders once per "GameUpdateTick" in slot order; members
// run a FormationMovementChore. Members are in request order (the path finder sorts them by
// cluster, gait speed and GUID), so every machine hands out slots alike.

#include "pathfinding/Formation.h"
#include "vision/VArchive.h"
#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class Actor;
class Path;

class FormationMovementOrder : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(FormationMovementOrder)

public:
    static constexpr int32_t ARCHIVE_VERSION = 4;
    static constexpr uint8_t STATE_NEW = 0;
    static constexpr uint8_t STATE_MOVING_TO_SLOTS = 1;
    static constexpr uint8_t STATE_ADVANCING = 2;
    // The form-up point lies a fifth of the way along a long leading path, kept within these
    // bounds; a path shorter than the lower bound forms up at its end.
    static constexpr float FORM_UP_MIN = 1000.0f;
    static constexpr float FORM_UP_MAX = 2500.0f;
    // Laggards catch up at no more than this multiple of the order's speed.
    static constexpr float SPEED_FACTOR_CAP = 2.0f;

    struct Member_s
    {
        VSmartPtr<Actor> m_spActor;
        VSmartPtr<Path> m_spPath;
        uint32_t m_iSlot = 0;
        bool m_bInterrupted = false;
        float m_fSpeedFactor = 1.0f;
        VisVector_cl m_vTarget;
        int32_t m_iNode = -1;
    };

    // The archive factory's order.
    FormationMovementOrder();
    FormationMovementOrder(const VisVector_cl& vDestination, uint32_t iOwnerPlayerID, float fYaw,
                           const VisVector_cl& vStartCentre, Formation* pSharedFormation);
    ~FormationMovementOrder() override;

    // Gait speed in metres per second to world units per update.
    void SetSpeedFromGait(float fGaitSpeed);
    // Lays out the own formation and makes a member (and pushes its chore) per unit.
    void Setup(const FormationDefinition_s& definition, const std::vector<Actor*>& actors);
    // True while the order is still active.
    bool Update();
    void GeneratePath(const VisVector_cl& vTarget, int32_t iNode, uint32_t iMember);
    bool RemoveMember(Actor* pActor, bool bKeepSlot);
    Actor* GetCentralMember() const;
    void AssignSlots();
    void UpdateMatrixFromPath();
    Path* GetMemberPath(uint32_t iMember) const;

    uint32_t GetID() const { return m_iID; }
    void SetID(uint32_t iID) { m_iID = iID; }
    float GetSpeed() const { return m_fSpeed; }
    Path* GetLeadingPath() const { return m_spLeadingPath; }
    const VisMatrix4x4_cl& GetPlacement() const { return m_Placement; }
    float GetYaw() const { return m_fYaw; }
    const VisVector_cl& GetDestination() const { return m_vDestination; }
    uint8_t GetState() const { return m_iState; }
    bool IsSuspended() const { return m_bSuspended; }
    void SetSuspended(bool bSuspended) { m_bSuspended = bSuspended; }
    uint32_t GetLiveMemberCount() const { return m_iLiveMembers; }
    uint32_t GetMemberCount() const { return static_cast<uint32_t>(m_Members.size()); }
    Member_s* GetMember(uint32_t iIndex) { return iIndex < m_Members.size() ? &m_Members[iIndex] : nullptr; }
    const Member_s* GetMember(uint32_t iIndex) const
    {
        return iIndex < m_Members.size() ? &m_Members[iIndex] : nullptr;
    }
    Formation* GetOwnFormation() const { return m_spOwnFormation; }
    Formation* GetSharedFormation() const { return m_spSharedFormation; }
    void SetUseOrderSpeed(bool bUse) { m_bUseOrderSpeed = bUse; }
    void SetInPlace(bool bInPlace) { m_bInPlace = bInPlace; }
    bool IsInPlace() const { return m_bInPlace; }
    void SetKeepSlots(bool bKeep) { m_bKeepSlots = bKeep; }
    bool GetKeepSlots() const { return m_bKeepSlots; }

    // The profiling group and its elements, registered once.
    static void InitProfiling();

    // Record (after the base's): int32 version (4); uint32 id; float speed; leading path
    // reference; placement matrix (16 floats); float yaw; vector destination; uint8 state;
    // uint32 owner player id; bool suspended; own and shared formation references; uint32
    // member count, per member: actor and path references, uint32 slot, bool interrupted,
    // [3] float factor, [4] vector target and int32 node; uint32 live count; uint32 count copy;
    // bool use order speed; bool in place; [2] bool keep slots. A version below 1 reads nothing.
    void Serialize(VArchive& ar) override;

private:
    // The slot's position in the own formation under the placement matrix for the member.
    VisVector_cl SlotPosition(const Member_s& member, const VisMatrix4x4_cl& matrix) const;
    // The final form-up at the destination.
    void FormUpAtDestination();
    bool MemberPass();
    void Advance(float fDistance);

    uint32_t m_iID = 0;
    std::vector<Member_s> m_Members;
    float m_fSpeed = 0.0f;
    VSmartPtr<Path> m_spLeadingPath;
    VisMatrix4x4_cl m_Placement;
    float m_fYaw = 0.0f;
    VisVector_cl m_vDestination;
    uint8_t m_iState = STATE_NEW;
    uint32_t m_iOwnerPlayerID = 0;
    bool m_bSuspended = false;
    uint32_t m_iLiveMembers = 0;
    uint32_t m_iCountCopy = 0;
    VSmartPtr<Formation> m_spOwnFormation;
    VSmartPtr<Formation> m_spSharedFormation;
    bool m_bUseOrderSpeed = false;
    bool m_bInPlace = false;
    bool m_bKeepSlots = false;
};

// The mean position of the units present (w is 1); the origin when none is.
VisVector_cl ComputeActorCentroid(const std::vector<Actor*>& actors);
} // namespace TorvaneBase
