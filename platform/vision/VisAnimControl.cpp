#include "vision/VisAnimControl.h"

#include "vision/VDynamicMesh.h"
#include "vision/VLeasedVector.h"

#include <algorithm>
#include <cmath>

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
}

void VisAnimControl_cl::RemoveEvent(float fTime, int iEventID)
{
    std::erase_if(m_Events, [&](const Event_s& e) { return e.m_fTime == fTime && e.m_iID == iEventID; });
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
    // Forward: events in (from, to]; backward: events in [to, from).
    std::vector<int> ids;
    for (const Event_s& e : m_Events)
        if (fTo >= fFrom ? (e.m_fTime > fFrom && e.m_fTime <= fTo) : (e.m_fTime >= fTo && e.m_fTime < fFrom))
            ids.push_back(e.m_iID);
    // Most steps pass no event: nothing to tell, and no listener that could let go of this control.
    if (ids.empty())
        return;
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
    // Held while they advance (an event's listener may let go of a control). The lists' memory is
    // kept from one frame to the next; a step run from inside a step finds them taken and makes
    // its own. They are let go of as before: the mixers first, then the controls, each in order.
    static std::vector<VSmartPtr<VisAnimControl_cl>> s_controls;
    static std::vector<VSmartPtr<VisAnimNormalizeMixerNode_cl>> s_mixers;
    VLeasedVector<VSmartPtr<VisAnimControl_cl>> controls(s_controls);
    controls->assign(LiveControls().begin(), LiveControls().end());
    for (VisAnimControl_cl* p : *controls)
        p->Advance(fSeconds);
    VLeasedVector<VSmartPtr<VisAnimNormalizeMixerNode_cl>> mixers(s_mixers);
    mixers->assign(LiveMixers().begin(), LiveMixers().end());
    for (VisAnimNormalizeMixerNode_cl* p : *mixers)
        p->Advance(fSeconds);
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
