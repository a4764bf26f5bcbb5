#pragma once
// The pose driver that animates an entity's skeleton (or vertex-animated mesh) with one named
// animation at a time: one animation control playing one sequence, the configuration the users
// render with, and a normalising mixer through which a change of animation blends over
// BLEND_SECONDS. One driver may serve several entities (its users): those then share one control
// and one timing. The end of a non-looping animation and the animation's events reach the users
// through the driver's event handler ("OnAnimationComplete", "OnAnimationChanged", event ids).
//
// Archive, version 2, after the base record: configuration, final result and deformer (a bool
// each: present; they are rebuilt from the mesh and animation), previous animation id (uint32)
// and its name when not 0, animation id and its name when not 0, type (int32), has control
// (bool), the control's state when present (time, speed as floats; looping, paused as bools),
// mixer present (bool), mixer input index (int32), mesh file name, shared, paused, reversed,
// complete (bools), user count (uint32, checked against the bytes left) and each user. Version 1
// (read only) is the same but for a vertex animation with a control, whose control state is
// followed by an inline vertex control of the same four values. Other versions are refused.

#include "nimbral/EventHandlerComponent.h"
#include "nimbral/PoseDriverComponent.h"
#include "vision/VDynamicMesh.h"
#include "vision/VisAnimControl.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class GameEntity;
struct AnimationEvent;

class VisionPoseDriver : public Nimbral::PoseDriverComponent
{
    V_DECLARE_DYNCREATE(VisionPoseDriver)

public:
    enum AnimType_e
    {
        ANIMTYPE_SKELETAL = 0,
        ANIMTYPE_VERTEX = 1,
    };
    // A change of animation blends over this long.
    static constexpr float BLEND_SECONDS = 0.4f;
    static constexpr float FRAMES_PER_SECOND = 40.0f;
    static constexpr int32_t ARCHIVE_VERSION = 2;
    // The configuration flags word of drivers in the shared pool.
    static constexpr int SHARED_CONFIG_FLAGS = 16;

    VisionPoseDriver();
    VisionPoseDriver(VDynamicMesh* pMesh, bool bShared);
    ~VisionPoseDriver() override;

    void Serialize(VArchive& ar) override;
    // Saved with each entity it drives (and with the pose manager's lists); the archive writes it
    // once and the other records name it.
    bool WantsSerialization() const override { return true; }
    // A driver still blending an entity on screen is saved as the pool driver it hands over to.
    const IVObjectComponent* GetSavedStandIn() const override;
    bool WantsDeserializationCallback(const VSerializationContext& context) override;
    // Once everything is read: the event handler, the owner, and the users it drives listening.
    void OnDeserializationCallback(const VSerializationContext& context) override;
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override;
    bool AddComponent(IVObjectComponent* pComponent);
    bool RemoveComponent(IVObjectComponent* pComponent);
    void SetOwner(VisTypedEngineObject_cl* pOwner) override;

    void SetupEventHandler();
    Nimbral::EventHandlerComponent* GetEventHandler() const { return m_spEventHandler; }

    // Playback.
    void Play();
    void Pause();
    bool IsPaused() const { return m_bPaused; }
    void Reset();
    void SetReversed(bool bReversed, bool bReset);
    bool IsReversed() const { return m_bReversed; }
    void SetLooping(bool bLooping);
    bool IsLooping() const;
    void SetSpeed(float fSpeed);
    float GetSpeed() const;
    void SetPosition(float fFraction);
    float GetPosition() const;
    bool Drive(float fSeconds);
    float GetLength() const;
    float GetTime() const;
    void SetFrame(unsigned int iFrame) { Drive(static_cast<float>(iFrame) / FRAMES_PER_SECOND); }
    unsigned int GetFrame() const { return static_cast<unsigned int>(GetTime() * FRAMES_PER_SECOND); }
    bool IsComplete() const { return m_bComplete; }
    int GetType() const { return m_eType; }
    bool IsShared() const { return m_bShared; }

    // Bones of the mesh's skeleton.
    int FindJoint(const char* szName, int iLOD = 0) const;
    int GetBoneCount() const;
    const char* GetBoneNameFromIndex(int iBone) const;
    int GetBoneParent(int iBone) const;
    // A bone's matrix in the final result's current object-space pose; identity without a pose
    // or for a bone outside it. The space and level-of-detail arguments are accepted and ignored:
    // there is one space and one level.
    VisMatrix4x4_cl GetBoneTransform(int iBone, int iSpace = 0, int iLOD = 0) const;
    VisVector_cl GetBonePosition(int iBone, int iSpace = 0, int iLOD = 0) const
    {
        return GetBoneTransform(iBone, iSpace, iLOD).GetTranslation();
    }
    // The root motion of the last frame; zero when the configuration gives none.
    VisVector_cl GetTranslationChange() const;
    // Animations carry no root rotation: always the identity.
    VisMatrix3x3_cl GetRotationChange() const { return VisMatrix3x3_cl(); }
    // Poses are not cached and there is a single level of detail: these succeed and change nothing.
    bool CachePose() { return true; }
    bool AddLOD(int iLOD, VisSkeleton_cl* pSkeleton)
    {
        (void)iLOD;
        (void)pSkeleton;
        return true;
    }
    bool SetLOD(int iLOD)
    {
        (void)iLOD;
        return true;
    }
    int GetNumLODs() const { return 1; }

    // Users.
    void AddUser(GameEntity* pEntity);
    void RemoveUser(GameEntity* pEntity);
    int HasUser(GameEntity* pEntity) const;
    GameEntity* GetUser(int i) const;
    int GetUserCount() const { return static_cast<int>(m_Users.size()); }
    void ValidateOwner();
    void PruneUsers();

    // Adds the event to the control's event list and lets the entity hear it.
    void AddAnimationEvent(GameEntity* pEntity, const AnimationEvent& event);

    // Switches to an animation; the new control, or null when its sequence is not found.
    VisAnimControl_cl* SetAnimation(uint32_t iAnimationID, bool bRandomStart);
    // Blends to the control of pSource (this driver itself for its own control).
    VisAnimControl_cl* ChangeAnimation(VisionPoseDriver* pSource);
    bool IsBlending() const;

    uint32_t GetAnimationID() const { return m_iAnimationID; }
    uint32_t GetPreviousAnimationID() const { return m_iPreviousAnimationID; }
    VisAnimControl_cl* GetAnimControl() const { return m_spControl; }
    VisAnimConfig_cl* GetAnimConfig() const { return m_spConfig; }
    VisAnimNormalizeMixerNode_cl* GetMixer() const { return m_spMixer; }
    int GetMixerInput() const { return m_iMixerInput; }
    VDynamicMesh* GetMesh() const { return m_spMesh; }

    static int GetCompleteEventID() { return s_iEventComplete; }
    static int GetChangedEventID() { return s_iEventChanged; }

private:
    // A random start's fraction of the length, 0 to 1 in steps of 1/32767.
    static float RandomPhase();
    void RefreshEventIDs();
    void AttachControl();
    void DetachControl();
    void RestartIfHeld();

    static inline int s_iEventComplete = -1;
    static inline int s_iEventChanged = -1;

    VSmartPtr<Nimbral::EventHandlerComponent> m_spEventHandler;
    VSmartPtr<VisAnimConfig_cl> m_spConfig;
    VSmartPtr<VisAnimFinalSkeletalResult_cl> m_spFinalResult;
    VSmartPtr<VisVertexAnimDeformer_cl> m_spDeformer;
    uint32_t m_iAnimationID = 0;
    uint32_t m_iPreviousAnimationID = 0;
    AnimType_e m_eType = ANIMTYPE_SKELETAL;
    VSmartPtr<VisAnimControl_cl> m_spControl;
    VSmartPtr<VisAnimNormalizeMixerNode_cl> m_spMixer;
    int m_iMixerInput = -1;
    VSmartPtr<VDynamicMesh> m_spMesh;
    bool m_bShared = false;
    bool m_bPaused = true;
    bool m_bReversed = false;
    bool m_bComplete = false;
    bool m_bEventHandlerSetUp = false;
    std::vector<VWeakPtr<GameEntity>> m_Users;
};
} // namespace TorvaneBase
