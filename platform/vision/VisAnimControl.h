#pragma once
// The engine's animation playback, as far as the game's pose drivers use it:
// - animation controls play one sequence: time, speed (negative plays backwards), looping and
//   paused states, and an event list; when playback passes an event's time the control sends
//   its listeners the animation-event message (ANIM_EVENT_MESSAGE, parameter a = the event id).
//   A control that reaches an end without looping stops there and pauses itself.
// - a normalising mixer blends the results of several controls; inputs ease in and out over a
//   time, and an input that has eased out to nothing frees its slot.
// - an animation configuration is what an entity renders with: a final skeletal result fed by a
//   mixer, or a vertex deformer fed by controls; it carries a flags word and a skinning mode.
// Controls and mixers advance when the engine's animation step runs (AdvanceAll, once a frame).

#include "vision/VisAnimSequenceSet.h"
#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>
#include <utility>
#include <vector>

class VDynamicMesh;

class VisAnimControl_cl : public VisTypedEngineObject_cl
{
public:
    static constexpr int ANIM_EVENT_MESSAGE = 0x10000;

    VisAnimControl_cl(const VisAnimSequence_cl* pSequence, float fSpeed);
    ~VisAnimControl_cl() override;

    const VisAnimSequence_cl* GetSequence() const { return m_pSequence; }
    float GetLength() const { return m_pSequence ? m_pSequence->GetLength() : 0.0f; }

    void Play(bool bReset)
    {
        if (bReset)
            m_fTime = m_fSpeed < 0.0f ? GetLength() : 0.0f;
        m_bPaused = false;
    }
    void Pause() { m_bPaused = true; }
    bool IsPaused() const { return m_bPaused; }
    void SetLooped(bool b) { m_bLooping = b; }
    bool IsLooped() const { return m_bLooping; }
    void SetSpeed(float f) { m_fSpeed = f; }
    float GetSpeed() const { return m_fSpeed; }
    void SetCurrentSequencePosition(float fFraction) { m_fTime = fFraction * GetLength(); }
    void SetCurrentSequenceTime(float fSeconds) { m_fTime = fSeconds; }
    float GetCurrentSequenceTime() const { return m_fTime; }

    // Adds an event at a time; with bUnique false the same pair may be listed twice.
    void AddEvent(float fTime, int iEventID, bool bUnique);
    // Removes every event of that id at that time.
    void RemoveEvent(float fTime, int iEventID);
    bool HasEvent(float fTime, int iEventID) const;
    int GetEventCount() const { return static_cast<int>(m_Events.size()); }

    void AddEventListener(VisTypedEngineObject_cl* pListener);
    void RemoveEventListener(VisTypedEngineObject_cl* pListener);

    // Advances playback by fSeconds of frame time, sending the events passed.
    void Advance(float fSeconds);
    // Advances every live control, in the order they were made.
    static void AdvanceAll(float fSeconds);

private:
    void Fire(float fFrom, float fTo);
    // Tells the listeners of the events the step passes, in list order.
    [[gnu::noinline]] void TellEvents(float fFrom, float fTo);

    struct Event_s
    {
        float m_fTime;
        int m_iID;
    };
    const VisAnimSequence_cl* m_pSequence;
    float m_fTime = 0.0f;
    float m_fSpeed;
    bool m_bLooping = false;
    bool m_bPaused = true;
    std::vector<Event_s> m_Events;
    // The events' times in ascending order: a step that passes none of them (most steps) is
    // told so by a search, without walking the events.
    std::vector<float> m_SortedTimes;
    std::vector<VisTypedEngineObject_cl*> m_Listeners;
};

class VisSkeletalAnimControl_cl : public VisAnimControl_cl
{
public:
    using VisAnimControl_cl::VisAnimControl_cl;
};

class VisVertexAnimControl_cl : public VisAnimControl_cl
{
public:
    using VisAnimControl_cl::VisAnimControl_cl;
};

class VisAnimNormalizeMixerNode_cl : public VisTypedEngineObject_cl
{
public:
    VisAnimNormalizeMixerNode_cl();
    ~VisAnimNormalizeMixerNode_cl() override;

    // Adds a control's result with a weight; the index of its slot (a freed slot is reused).
    int AddMixerInput(VisAnimControl_cl* pControl, float fWeight);
    void RemoveMixerInput(int iIndex);
    // Number of inputs in use.
    int GetInputCount() const;
    VisAnimControl_cl* GetInput(int iIndex) const;
    // Eases the input's weight to 1 (in) or 0 (out) over the time.
    void EaseIn(int iIndex, float fSeconds, bool bFromCurrent);
    void EaseOut(int iIndex, float fSeconds, bool bFromCurrent);
    float GetEaseValue(int iIndex) const;
    // The four timing values of an input's ease (start, end, from weight, to weight); all -1
    // while it does not ease.
    void GetEaseTimes(int iIndex, float out[4]) const;
    void Advance(float fSeconds);
    // The engine's clean-up before release: drops every input.
    void DisposeObject();

private:
    struct Input_s
    {
        VSmartPtr<VisAnimControl_cl> m_spControl;
        float m_fWeight = 0.0f;
        float m_fEase[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    };
    void Ease(int iIndex, float fSeconds, float fTarget);
    std::vector<Input_s> m_Inputs;
    float m_fClock = 0.0f;
};

class VisAnimFinalSkeletalResult_cl : public VRefCounter
{
public:
    void SetSkeletalAnimInput(VisAnimNormalizeMixerNode_cl* pMixer) { m_spInput = pMixer; }
    VisAnimNormalizeMixerNode_cl* GetSkeletalAnimInput() const { return m_spInput; }
    // The last computed pose: one object-space matrix per bone; empty until a pose was computed
    // (this stand-in skins nothing, so only its users fill it).
    const std::vector<VisMatrix4x4_cl>& GetCurrentObjectSpaceResult() const { return m_ObjectSpaceResult; }
    void SetCurrentObjectSpaceResult(std::vector<VisMatrix4x4_cl> result) { m_ObjectSpaceResult = std::move(result); }

private:
    VSmartPtr<VisAnimNormalizeMixerNode_cl> m_spInput;
    std::vector<VisMatrix4x4_cl> m_ObjectSpaceResult;
};

class VisVertexAnimDeformer_cl : public VRefCounter
{
public:
    int AddVertexAnimControl(VisAnimControl_cl* pControl, float fWeight);
    void RemoveVertexAnimControl(int iIndex);
    VisAnimControl_cl* GetVertexAnimControl(int iIndex) const;
    int GetControlCount() const;

private:
    std::vector<VSmartPtr<VisAnimControl_cl>> m_Controls;
};

class VisAnimConfig_cl : public VRefCounter
{
public:
    // A configuration for a mesh's skeleton with its final result; null without a skeleton.
    static VSmartPtr<VisAnimConfig_cl> CreateSkeletalConfig(VDynamicMesh* pMesh);
    // A configuration with a vertex deformer.
    static VSmartPtr<VisAnimConfig_cl> CreateVertexConfig(VDynamicMesh* pMesh);

    VisAnimFinalSkeletalResult_cl* GetFinalResult() const { return m_spFinalResult; }
    VisVertexAnimDeformer_cl* GetVertexDeformer() const { return m_spDeformer; }
    void SetFlags(int iFlags) { m_iFlags = iFlags; }
    int GetFlags() const { return m_iFlags; }
    void SetSkinningMode(int iMode, int iUnused) { m_iSkinningMode = iMode, (void)iUnused; }
    int GetSkinningMode() const { return m_iSkinningMode; }
    // The root motion of the last frame; false when the animation gives none.
    bool GetOffsetDelta(VisVector_cl& vDelta) const
    {
        if (!m_bHasOffsetDelta)
            return false;
        vDelta = m_vOffsetDelta;
        return true;
    }
    void SetOffsetDelta(const VisVector_cl& vDelta)
    {
        m_vOffsetDelta = vDelta;
        m_bHasOffsetDelta = true;
    }

private:
    VSmartPtr<VisAnimFinalSkeletalResult_cl> m_spFinalResult;
    VSmartPtr<VisVertexAnimDeformer_cl> m_spDeformer;
    int m_iFlags = 0;
    int m_iSkinningMode = -1;
    VisVector_cl m_vOffsetDelta;
    bool m_bHasOffsetDelta = false;
};
