#pragma once
// An invisible entity that steers a list of member entities (birds, fish) every frame, the way
// a flock moves: each member lines up with its neighbours, keeps away from the nearest, drifts
// toward the flock's centre and, while the flock has one, toward a target point. Scripts fill
// the flock in "InitFlock" and tune it with the setters below.
//
// Presentation only: the steering runs in the frame step, not the simulation tick, and moves
// the members' presented transform; their lockstep transform stays where the simulation put
// them, and that is what saves and compared states hold for them (GameEntity::GetSavedPose).
// For the same reason the compared state leaves out the members and the target's reached flag,
// which follow the frames a machine draws.

#include "entities/GameEntity.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class FlockController : public GameEntity
{
    V_DECLARE_DYNCREATE(FlockController)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // Neighbours farther apart than this (between lockstep positions) do not align or separate.
    static constexpr float NEIGHBOUR_DISTANCE = 10000.0f;
    // Keeps the separation finite for two members at one spot.
    static constexpr float SEPARATION_EPSILON = 0.0001f;
    // A steering vector's length times this is the speed before the speed limits.
    static constexpr float STEERING_TO_SPEED = 0.3f;
    // Within this (squared, on the ground plane) the target counts as reached.
    static constexpr float TARGET_REACHED_SQUARED = 1.0f;

    FlockController();
    ~FlockController() override;

    bool BaseInit() override;
    void DeInit() override;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Appends the entity (no duplicate test); RemoveMember takes out its first occurrence.
    void AddMember(GameEntity* pEntity);
    void RemoveMember(GameEntity* pEntity);
    // The target (x and y steer) and has-target on.
    void SetTarget(const VisVector_cl& vTarget);
    void SetInfluences(float fAlignment, float fSeparation, float fCohesion, float fTarget);
    void SetSpeed(float fMinimum, float fMaximum, float fThird);
    void SetTurnSpeed(float fRate);

    // One frame of fTimeDelta seconds: an empty flock asks its script for members ("InitFlock",
    // not in the reduced mode); then every member's steering is computed before any moves.
    void Update(float fTimeDelta);
    // The steering of one member: alignment and separation from its neighbours, cohesion
    // toward the centre, the target's pull, summed and turned a quarter turn in the ground
    // plane (the heading axis lies a quarter turn from the way a member flies). Clears the
    // has-target flag when the member is within a unit of the target.
    VisVector_cl ComputeSteering(const GameEntity& member);

    const std::vector<VSmartPtr<GameEntity>>& GetMembers() const { return m_Members; }
    bool HasTarget() const { return m_bHasTarget; }
    const VisVector_cl& GetTarget() const { return m_vTarget; }
    float GetMinSpeed() const { return m_fMinSpeed; }
    float GetMaxSpeed() const { return m_fMaxSpeed; }
    float GetThirdSpeed() const { return m_fThirdSpeed; }
    float GetAlignmentWeight() const { return m_fAlignmentWeight; }
    float GetSeparationWeight() const { return m_fSeparationWeight; }
    float GetCohesionWeight() const { return m_fCohesionWeight; }
    float GetTargetWeight() const { return m_fTargetWeight; }
    float GetTurnRate() const { return m_fTurnRate; }

    // The heading a member steers (its local x axis, which the set-direction aims) and the axis
    // it flies against (its local y axis: an entity's front is -y).
    static VisVector_cl GetHeading(const VisObject3D_cl& object);
    static VisVector_cl GetBackAxis(const VisObject3D_cl& object);

    // Record after the entity's: int32 version (1); int32 member count n; n object references;
    // bool has target; target (3 floats); minimum, maximum and third speed; alignment,
    // separation, cohesion and target weights; turn rate. Another version is read no further; a
    // member count the remaining bytes cannot hold fails the archive.
    void Serialize(VArchive& ar) override;
    // The members read take up their steering once every record has been read (their poses
    // are read by then).
    void OnDeserializationCallback(const VSerializationContext& context) override;

private:
    // What the steering reads of each member, gathered once a frame.
    struct Gathered_s
    {
        VisVector_cl m_vPosition;
        VisVector_cl m_vLockstep;
        // The heading on the ground plane, normalised.
        VisVector_cl m_vAlign;
        bool m_bShownAtLockstep = false;
    };
    void ReleaseMembers();
    void GatherMembers();
    VisVector_cl ComputeSteering(size_t iMember);

    std::vector<VSmartPtr<GameEntity>> m_Members;
    bool m_bHasTarget = false;
    VisVector_cl m_vTarget;
    float m_fMaxSpeed = 300.0f;
    float m_fMinSpeed = 200.0f;
    // Stored and archived for the scripts that set it; the steering does not use it.
    float m_fThirdSpeed = 0.3f;
    float m_fAlignmentWeight = 600.0f;
    float m_fSeparationWeight = 400000.0f;
    float m_fCohesionWeight = 800.0f;
    float m_fTargetWeight = 800.0f;
    // The share of the new direction blended into the heading each frame.
    float m_fTurnRate = 0.01f;
    bool m_bOnFrameStart = false;
    // Members read from a record that have not yet taken up their steering.
    bool m_bMembersRead = false;
    // A frame's gathered members, centre and steering vectors, kept to spare allocations.
    std::vector<Gathered_s> m_Gathered;
    VisVector_cl m_vCentre;
    std::vector<VisVector_cl> m_Steering;
};
} // namespace TorvaneBase
