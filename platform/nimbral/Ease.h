#pragma once
// The framework's tweens: a value eased from a start to an end over a duration. The curve is a
// smooth step (slow at both ends); callers use only the end value and the eased value.

namespace Nimbral
{
namespace Math
{
struct EaseParams
{
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
    float m_fDuration = 0.0f; // seconds; 0 or less ends at the first update
    float m_fElapsed = 0.0f;
};

// The eased value at the elapsed time.
inline float Ease(const EaseParams& params)
{
    if (params.m_fDuration <= 0.0f || params.m_fElapsed >= params.m_fDuration)
        return params.m_fEnd;
    const float t = params.m_fElapsed <= 0.0f ? 0.0f : params.m_fElapsed / params.m_fDuration;
    const float s = t * t * (3.0f - 2.0f * t);
    return params.m_fStart + (params.m_fEnd - params.m_fStart) * s;
}

// Advances the tween; true while it still runs after the step, false once it has ended.
inline bool UpdateTween(EaseParams& params, float fTimeStep)
{
    params.m_fElapsed += fTimeStep;
    return params.m_fDuration > 0.0f && params.m_fElapsed < params.m_fDuration;
}
} // namespace Math
} // namespace Nimbral
