#include "vision/VisAnimControl.h"

#include "vision/VDynamicMesh.h"
#include "vision/VLeasedVector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Live controls and mixers in creation order: the animation step advances them in that order.
std::vector<VisAnimControl_cl*>& LiveControls()
{
    static std::vector<VisAnimControl_cl*> s_controls;
    return s_controls;
}
std::vector<VisAnimNormalizeMixerNode_cl*>& LiveMixers()
{
    static std::vector<VisAnimNormalizeMixerNode_cl*> s_mixers;
    return s_mixers;
}

// The step under way. Until a listener is about to hear of an event the step changes nothing
// but playback state, so it walks the live list in place; at that point it holds the controls
// it has yet to finish (the one advancing and those after it), as a listener may let go of or
// make controls, and goes on over the held ones. A step run from inside a step has its own.
struct Step_s
{
    size_t m_iCurrent = 0;
    std::vector<VSmartPtr<VisAnimControl_cl>>* m_pHeld = nullptr;
    bool m_bHolding = false;
};
Step_s* s_pStep = nullptr;

void HoldRestOfStep()
{
    Step_s* pStep = s_pStep;
    if (!pStep || pStep->m_bHolding)
        return;
    const std::vector<VisAnimControl_cl*>& live = LiveControls();
    pStep->m_pHeld->assign(live.begin() + static_cast<std::ptrdiff_t>(pStep->m_iCurrent), live.end());
    pStep->m_bHolding = true;
}
} // namespace

VisAnimControl_cl::VisAnimControl_cl(const VisAnimSequence_cl* pSequence, float fSpeed)
    : m_pSequence(pSequence), m_fSpeed(fSpeed)
{
    LiveControls().push_back(this);
}

VisAnimControl_cl::~VisAnimControl_cl()
{
    std::erase(LiveControls(), this);
}

void VisAnimControl_cl::AddEvent(float fTime, int iEventID, bool bUnique)
{
    if (bUnique && HasEvent(fTime, iEventID))
        return;
    m_Events.push_back({fTime, iEventID});
    // A time that is not a number is passed by no step: it is left out of the search.
    if (fTime == fTime)
        m_SortedTimes.insert(std::upper_bound(m_SortedTimes.begin(), m_SortedTimes.end(), fTime), fTime);
}

void VisAnimControl_cl::RemoveEvent(float fTime, int iEventID)
{
    std::erase_if(m_Events, [&](const Event_s& e) { return e.m_fTime == fTime && e.m_iID == iEventID; });
    m_SortedTimes.clear();
    for (const Event_s& e : m_Events)
        if (e.m_fTime == e.m_fTime)
            m_SortedTimes.push_back(e.m_fTime);
    std::sort(m_SortedTimes.begin(), m_SortedTimes.end());
}

bool VisAnimControl_cl::HasEvent(float fTime, int iEventID) const
{
    for (const Event_s& e : m_Events)
        if (e.m_fTime == fTime && e.m_iID == iEventID)
            return true;
    return false;
}

void VisAnimControl_cl::AddEventListener(VisTypedEngineObject_cl* pListener)
{
    if (pListener && std::find(m_Listeners.begin(), m_Listeners.end(), pListener) == m_Listeners.end())
        m_Listeners.push_back(pListener);
}

void VisAnimControl_cl::RemoveEventListener(VisTypedEngineObject_cl* pListener)
{
    std::erase(m_Listeners, pListener);
}

void VisAnimControl_cl::Fire(float fFrom, float fTo)
{
    // Forward: events in (from, to]; backward: events in [to, from). Most steps pass none: a
    // search says so, and the telling is a call of its own so that this stays small.
    const bool bForward = fTo >= fFrom;
    const auto first = bForward ? std::upper_bound(m_SortedTimes.begin(), m_SortedTimes.end(), fFrom)
                                : std::lower_bound(m_SortedTimes.begin(), m_SortedTimes.end(), fTo);
    if (first == m_SortedTimes.end() || (bForward ? !(*first <= fTo) : !(*first < fFrom)))
        return;
    TellEvents(fFrom, fTo);
}

void VisAnimControl_cl::TellEvents(float fFrom, float fTo)
{
    std::vector<int> ids;
    for (const Event_s& e : m_Events)
        if (fTo >= fFrom ? (e.m_fTime > fFrom && e.m_fTime <= fTo) : (e.m_fTime >= fTo && e.m_fTime < fFrom))
            ids.push_back(e.m_iID);
    if (ids.empty())
        return;
    HoldRestOfStep();
    VSmartPtr<VisAnimControl_cl> keep(this);
    for (int iID : ids)
    {
        const std::vector<VisTypedEngineObject_cl*> listeners = m_Listeners;
        for (VisTypedEngineObject_cl* pListener : listeners)
            if (std::find(m_Listeners.begin(), m_Listeners.end(), pListener) != m_Listeners.end())
                pListener->MessageFunction(ANIM_EVENT_MESSAGE, iID, 0);
    }
}

void VisAnimControl_cl::Advance(float fSeconds)
{
    const float fLength = GetLength();
    if (m_bPaused || !m_pSequence || fLength <= 0.0f)
        return;
    const float fFrom = m_fTime;
    float fTo = fFrom + fSeconds * m_fSpeed;
    if (fTo > fLength || fTo < 0.0f)
    {
        const bool bForward = fTo > fLength;
        const float fEnd = bForward ? fLength : 0.0f;
        if (!m_bLooping)
        {
            m_fTime = fEnd;
            m_bPaused = true;
            Fire(fFrom, fEnd);
            return;
        }
        // Wrap once per pass of the end, firing the events of each pass.
        Fire(fFrom, fEnd);
        float fRest = bForward ? fTo - fLength : -fTo;
        fRest = std::fmod(fRest, fLength);
        const float fStart = bForward ? 0.0f : fLength;
        fTo = bForward ? fRest : fLength - fRest;
        // The new pass starts at the other end: events there count once the pass moves past it.
        Fire(bForward ? -1.0f : fLength + 1.0f, fTo);
        (void)fStart;
        m_fTime = fTo;
        return;
    }
    m_fTime = fTo;
    Fire(fFrom, fTo);
}

void VisAnimControl_cl::AdvanceAll(float fSeconds)
{
    // The controls of the step are those live when it starts, in order; those it had to hold
    // (see Step_s) are let go of after the mixers' step, in order. The list's memory is kept
    // from one frame to the next; a step run from inside a step finds it taken and makes its own.
    static std::vector<VSmartPtr<VisAnimControl_cl>> s_controls;
    VLeasedVector<VSmartPtr<VisAnimControl_cl>> controls(s_controls);
    Step_s step;
    step.m_pHeld = &*controls;
    Step_s* const pOuter = std::exchange(s_pStep, &step);
    const std::vector<VisAnimControl_cl*>& live = LiveControls();
    const size_t iCount = live.size();
    for (size_t i = 0; i < iCount && !step.m_bHolding; ++i)
    {
        step.m_iCurrent = i;
        live[i]->Advance(fSeconds);
    }
    s_pStep = pOuter;
    // The held list starts with the control that was advancing when it was made.
    for (size_t k = 1; step.m_bHolding && k < controls->size(); ++k)
        (*controls)[k]->Advance(fSeconds);
    // A mixer's step calls no one and lets go of no mixer (at most of a control it eased out):
    // the live list is walked in place.
    const std::vector<VisAnimNormalizeMixerNode_cl*>& mixers = LiveMixers();
    for (size_t i = 0; i < mixers.size(); ++i)
        mixers[i]->Advance(fSeconds);
}

VisAnimNormalizeMixerNode_cl::VisAnimNormalizeMixerNode_cl()
{
    LiveMixers().push_back(this);
}

VisAnimNormalizeMixerNode_cl::~VisAnimNormalizeMixerNode_cl()
{
    std::erase(LiveMixers(), this);
}

int VisAnimNormalizeMixerNode_cl::AddMixerInput(VisAnimControl_cl* pControl, float fWeight)
{
    for (size_t i = 0; i < m_Inputs.size(); ++i)
        if (!m_Inputs[i].m_spControl)
        {
            m_Inputs[i] = Input_s{pControl, fWeight, {-1.0f, -1.0f, -1.0f, -1.0f}};
            return static_cast<int>(i);
        }
    m_Inputs.push_back(Input_s{pControl, fWeight, {-1.0f, -1.0f, -1.0f, -1.0f}});
    return static_cast<int>(m_Inputs.size()) - 1;
}

void VisAnimNormalizeMixerNode_cl::RemoveMixerInput(int iIndex)
{
    if (iIndex >= 0 && static_cast<size_t>(iIndex) < m_Inputs.size())
        m_Inputs[static_cast<size_t>(iIndex)] = Input_s{};
}

int VisAnimNormalizeMixerNode_cl::GetInputCount() const
{
    int n = 0;
    for (const Input_s& input : m_Inputs)
        n += input.m_spControl ? 1 : 0;
    return n;
}

VisAnimControl_cl* VisAnimNormalizeMixerNode_cl::GetInput(int iIndex) const
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Inputs.size())
        return nullptr;
    return m_Inputs[static_cast<size_t>(iIndex)].m_spControl;
}

void VisAnimNormalizeMixerNode_cl::Ease(int iIndex, float fSeconds, float fTarget)
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Inputs.size())
        return;
    Input_s& input = m_Inputs[static_cast<size_t>(iIndex)];
    if (fSeconds <= 0.0f)
    {
        input.m_fWeight = fTarget;
        std::fill(std::begin(input.m_fEase), std::end(input.m_fEase), -1.0f);
        if (fTarget <= 0.0f)
            input = Input_s{};
        return;
    }
    input.m_fEase[0] = m_fClock;
    input.m_fEase[1] = m_fClock + fSeconds;
    input.m_fEase[2] = input.m_fWeight;
    input.m_fEase[3] = fTarget;
}

void VisAnimNormalizeMixerNode_cl::EaseIn(int iIndex, float fSeconds, bool bFromCurrent)
{
    (void)bFromCurrent;
    Ease(iIndex, fSeconds, 1.0f);
}

void VisAnimNormalizeMixerNode_cl::EaseOut(int iIndex, float fSeconds, bool bFromCurrent)
{
    (void)bFromCurrent;
    Ease(iIndex, fSeconds, 0.0f);
}

float VisAnimNormalizeMixerNode_cl::GetEaseValue(int iIndex) const
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Inputs.size())
        return 0.0f;
    return m_Inputs[static_cast<size_t>(iIndex)].m_fWeight;
}

void VisAnimNormalizeMixerNode_cl::GetEaseTimes(int iIndex, float out[4]) const
{
    for (int k = 0; k < 4; ++k)
        out[k] = (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Inputs.size())
                     ? -1.0f
                     : m_Inputs[static_cast<size_t>(iIndex)].m_fEase[k];
}

void VisAnimNormalizeMixerNode_cl::Advance(float fSeconds)
{
    m_fClock += fSeconds;
    for (Input_s& input : m_Inputs)
    {
        if (!input.m_spControl || input.m_fEase[0] == -1.0f)
            continue;
        const float fSpan = input.m_fEase[1] - input.m_fEase[0];
        const float t = fSpan > 0.0f ? (m_fClock - input.m_fEase[0]) / fSpan : 1.0f;
        if (t >= 1.0f)
        {
            input.m_fWeight = input.m_fEase[3];
            std::fill(std::begin(input.m_fEase), std::end(input.m_fEase), -1.0f);
            if (input.m_fWeight <= 0.0f)
                input = Input_s{};
        }
        else
            input.m_fWeight = input.m_fEase[2] + (input.m_fEase[3] - input.m_fEase[2]) * t;
    }
}

void VisAnimNormalizeMixerNode_cl::DisposeObject()
{
    m_Inputs.clear();
}

int VisVertexAnimDeformer_cl::AddVertexAnimControl(VisAnimControl_cl* pControl, float fWeight)
{
    (void)fWeight;
    m_Controls.emplace_back(pControl);
    return static_cast<int>(m_Controls.size()) - 1;
}

void VisVertexAnimDeformer_cl::RemoveVertexAnimControl(int iIndex)
{
    if (iIndex >= 0 && static_cast<size_t>(iIndex) < m_Controls.size())
        m_Controls.erase(m_Controls.begin() + iIndex);
}

VisAnimControl_cl* VisVertexAnimDeformer_cl::GetVertexAnimControl(int iIndex) const
{
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_Controls.size())
        return nullptr;
    return m_Controls[static_cast<size_t>(iIndex)];
}

int VisVertexAnimDeformer_cl::GetControlCount() const
{
    return static_cast<int>(m_Controls.size());
}

VSmartPtr<VisAnimConfig_cl> VisAnimConfig_cl::CreateSkeletalConfig(VDynamicMesh* pMesh)
{
    if (!pMesh || !pMesh->GetSkeleton())
        return nullptr;
    VSmartPtr<VisAnimConfig_cl> spConfig = new VisAnimConfig_cl();
    spConfig->m_spFinalResult = new VisAnimFinalSkeletalResult_cl();
    return spConfig;
}

VSmartPtr<VisAnimConfig_cl> VisAnimConfig_cl::CreateVertexConfig(VDynamicMesh* pMesh)
{
    if (!pMesh)
        return nullptr;
    VSmartPtr<VisAnimConfig_cl> spConfig = new VisAnimConfig_cl();
    spConfig->m_spDeformer = new VisVertexAnimDeformer_cl();
    return spConfig;
}
