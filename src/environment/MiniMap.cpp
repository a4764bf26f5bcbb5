#include "environment/MiniMap.h"

#include "vision/VisionEngine.h"

#include <cmath>

namespace TorvaneBase
{
MiniMap::MiniMap(float fRefreshInterval) : m_fRefreshInterval(fRefreshInterval)
{
}

MiniMap::~MiniMap()
{
    DeInit();
    Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
}

bool MiniMap::Generate()
{
    // The base image is rendered from the terrain, and no terrain exists yet.
    return false;
}

void MiniMap::DeInit()
{
    m_bGenerated = false;
}

void MiniMap::SetActive(bool bActive)
{
    if (bActive == m_bActive)
        return;
    m_bActive = bActive;
    if (bActive)
    {
        Vision::Callbacks.OnRenderHook.RegisterCallback(this);
        m_fRefreshTimer = m_fRefreshInterval + 1.0f;
    }
    else
    {
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
    }
}

void MiniMap::Update(float fDeltaTime)
{
    if (!m_bGenerated || !m_bActive)
        return;
    m_fRefreshTimer += fDeltaTime;
    if (!std::isfinite(m_fRefreshTimer))
        m_fRefreshTimer = m_fRefreshInterval;
    if (!(m_fRefreshTimer >= m_fRefreshInterval))
        return;
    // One redraw however many intervals the frame spanned. A long stall is folded at once
    // rather than counted down; an interval that is not positive redraws every frame.
    if (m_fRefreshInterval > 0.0f && m_fRefreshTimer > m_fRefreshInterval * 1024.0f)
        m_fRefreshTimer = std::fmod(m_fRefreshTimer, m_fRefreshInterval);
    while (m_fRefreshTimer >= m_fRefreshInterval)
    {
        const float fNext = m_fRefreshTimer - m_fRefreshInterval;
        if (!(fNext < m_fRefreshTimer))
        {
            m_fRefreshTimer = 0.0f;
            break;
        }
        m_fRefreshTimer = fNext;
    }
    UpdateUnits();
}

void MiniMap::UpdateUnits()
{
    ++m_iUnitsRevision;
}
} // namespace TorvaneBase
