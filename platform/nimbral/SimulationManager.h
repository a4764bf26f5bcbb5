#pragma once
// The framework's simulation clock: the current tick and whether a tick is being run now.

#include <cstdint>

namespace Nimbral
{
class SimulationManager
{
public:
    static SimulationManager& Instance();

    uint32_t GetCurrentTick() const { return m_iCurrentTick; }
    bool IsInSimulationTick() const { return m_bInTick; }

    // The clock's own bookkeeping, also used by tests that play a tick by hand.
    void SetCurrentTick(uint32_t iTick) { m_iCurrentTick = iTick; }
    void SetInSimulationTick(bool bInTick) { m_bInTick = bInTick; }
    void Reset();

private:
    uint32_t m_iCurrentTick = 0;
    bool m_bInTick = false;
};

// Marks a simulation tick as running while it lives.
class ScopedSimulationTick
{
public:
    ScopedSimulationTick() : m_bWas(SimulationManager::Instance().IsInSimulationTick())
    {
        SimulationManager::Instance().SetInSimulationTick(true);
    }
    ~ScopedSimulationTick() { SimulationManager::Instance().SetInSimulationTick(m_bWas); }
    ScopedSimulationTick(const ScopedSimulationTick&) = delete;
    ScopedSimulationTick& operator=(const ScopedSimulationTick&) = delete;

private:
    bool m_bWas;
};
} // namespace Nimbral
