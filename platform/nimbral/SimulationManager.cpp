#include "nimbral/SimulationManager.h"

#include "nimbral/FrameworkCallbacks.h"

#include <algorithm>

namespace Nimbral
{
SimulationManager* SimulationManager::sm_pInstance = nullptr;

SimulationManager& SimulationManager::MakeInstance()
{
    static SimulationManager s_instance;
    sm_pInstance = &s_instance;
    return s_instance;
}

SimulationFrequency* SimulationManager::AddSimulationFrequency(const char* szName, uint32_t iPeriod)
{
    if (SimulationFrequency* existing = GetSimulationFrequency(szName))
        return existing;
    m_Frequencies.push_back(std::make_unique<SimulationFrequency>(szName, iPeriod));
    ++m_iFrequencyRevision;
    return m_Frequencies.back().get();
}

SimulationFrequency* SimulationManager::GetSimulationFrequency(const char* szName) const
{
    for (const auto& frequency : m_Frequencies)
        if (frequency->GetName() == szName)
            return frequency.get();
    return nullptr;
}

void SimulationManager::SetSpeed(float fSpeed)
{
    m_fSpeed = std::clamp(fSpeed, 0.01f, 2.0f);
}

int SimulationManager::Advance(float fSeconds)
{
    if (m_bPaused || m_bHalted || fSeconds <= 0.0f)
        return 0;
    // Time is counted in double and compared against whole ticks, so no drift builds up.
    m_fAccumulated += static_cast<double>(fSeconds) * m_fSpeed;
    int ran = 0;
    while (m_fAccumulated >= TICK_SECONDS && !m_bPaused && !m_bHalted)
    {
        if (m_bRunToFrame && m_iCurrentTick > m_iRunToFrame)
        {
            // Held at the target: keep at most one tick owed, so a released peer does not
            // race through a backlog.
            m_fAccumulated = std::min(m_fAccumulated, static_cast<double>(TICK_SECONDS));
            break;
        }
        m_fAccumulated -= TICK_SECONDS;
        RunTick();
        ++ran;
    }
    return ran;
}

void SimulationManager::RunTick()
{
    const uint32_t tick = m_iCurrentTick;
    m_bInTick = true;
    // A handler may create a frequency: walk by index over those that existed at the start.
    const size_t count = m_Frequencies.size();
    for (size_t i = 0; i < count; ++i)
    {
        SimulationFrequency* frequency = m_Frequencies[i].get();
        if (tick % frequency->GetPeriod() == 0)
        {
            SimulationTickDataObject data(&frequency->m_Callback, tick);
            frequency->m_Callback.TriggerCallbacks(&data);
        }
    }
    SimulationTickDataObject data(&FrameworkCallbacks::OnSimulationTick, tick);
    FrameworkCallbacks::OnSimulationTick.TriggerCallbacks(&data);
    m_bInTick = false;
    ++m_iCurrentTick;
}

void SimulationManager::Reset()
{
    m_Frequencies.clear();
    ++m_iFrequencyRevision;
    m_iCurrentTick = 0;
    m_fAccumulated = 0.0;
    m_fSpeed = 1.0f;
    m_bInTick = false;
    m_bPaused = false;
    m_bHalted = false;
    m_bRunToFrame = false;
    m_iRunToFrame = 0;
}
} // namespace Nimbral
