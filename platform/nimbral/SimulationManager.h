#pragma once
// The framework's simulation clock. Simulation ticks run at 40 per second (0.025 s each) from
// accumulated frame time; each tick first fires the frequencies whose period divides the tick
// number, in creation order, then the framework's simulation-tick callback. The in-tick flag
// is set for the whole tick, so state-changing code can tell it runs where it should.
// The clock is virtual: the host (the runner, a test) advances it, so a run is the same
// whether it plays in real time or as fast as the machine allows.

#include "vision/VisCallback.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Nimbral
{
class SimulationFrequency
{
public:
    SimulationFrequency(const char* szName, uint32_t iPeriod)
        : m_sName(szName), m_iPeriod(iPeriod ? iPeriod : 1)
    {
    }

    const std::string& GetName() const { return m_sName; }
    uint32_t GetPeriod() const { return m_iPeriod; }
    // Triggered with a SimulationTickDataObject on every tick that is a multiple of the period.
    VisCallback_cl m_Callback;

private:
    std::string m_sName;
    uint32_t m_iPeriod;
};

class SimulationTickDataObject : public IVisCallbackDataObject_cl
{
public:
    SimulationTickDataObject(VisCallback_cl* pSender, uint32_t iTick)
        : IVisCallbackDataObject_cl(pSender), m_iTick(iTick)
    {
    }
    uint32_t m_iTick;
};

class SimulationManager
{
public:
    static constexpr float TICK_SECONDS = 0.025f;

    // Inline: asked for on every tick by every unit, task and script call; the object is made
    // on the first request and lives to the end of the process, as a function's static would.
    static SimulationManager& Instance()
    {
        SimulationManager* pInstance = sm_pInstance;
        return pInstance ? *pInstance : MakeInstance();
    }

    // Creates a frequency, or returns the one of that name already made.
    SimulationFrequency* AddSimulationFrequency(const char* szName, uint32_t iPeriod);
    SimulationFrequency* GetSimulationFrequency(const char* szName) const;
    // Changes whenever a frequency is made or all are dropped: a frequency found by name holds
    // for as long as it stays.
    uint64_t GetFrequencyRevision() const { return m_iFrequencyRevision; }

    uint32_t GetCurrentTick() const { return m_iCurrentTick; }
    bool IsInSimulationTick() const { return m_bInTick; }

    // Halted: the clock stops where it stands (at a replay's end) until it is released; unlike
    // a pause, the time that passes meanwhile is not owed afterwards.
    void SetHalted(bool bHalted)
    {
        m_bHalted = bHalted;
        if (bHalted)
            m_fAccumulated = 0.0;
    }
    bool IsHalted() const { return m_bHalted; }
    // Moves the clock to a tick with no time owed (a replay starts so).
    void MoveClock(uint32_t iTick)
    {
        m_iCurrentTick = iTick;
        m_fAccumulated = 0.0;
    }

    // Paused: time passes but no tick runs.
    void SetPaused(bool bPaused) { m_bPaused = bPaused; }
    bool IsPaused() const { return m_bPaused; }
    // Game speed: simulated seconds per real second, clamped to [0.01, 2.0].
    void SetSpeed(float fSpeed);
    float GetSpeed() const { return m_fSpeed; }

    // Run-to target: the tick of that number is the last to run until the target moves on
    // (the lockstep peer's run-ahead limit, a desync hunt's halt).
    void RunToFrame(uint32_t iFrame)
    {
        m_iRunToFrame = iFrame;
        m_bRunToFrame = true;
    }
    void ClearRunToFrame() { m_bRunToFrame = false; }
    bool HasRunToFrame() const { return m_bRunToFrame; }
    uint32_t GetRunToFrame() const { return m_iRunToFrame; }

    // Adds frame time and runs every tick now due; returns how many ran.
    int Advance(float fSeconds);
    // Runs one tick at once.
    void RunTick();

    // The clock's own bookkeeping, also used by tests that play a tick by hand.
    void SetCurrentTick(uint32_t iTick) { m_iCurrentTick = iTick; }
    void SetInSimulationTick(bool bInTick) { m_bInTick = bInTick; }
    // Back to the empty state: tick 0, no frequencies, no time owed.
    void Reset();

private:
    static SimulationManager& MakeInstance();
    static SimulationManager* sm_pInstance;

    std::vector<std::unique_ptr<SimulationFrequency>> m_Frequencies;
    uint64_t m_iFrequencyRevision = 0;
    uint32_t m_iCurrentTick = 0;
    double m_fAccumulated = 0.0;
    float m_fSpeed = 1.0f;
    bool m_bInTick = false;
    bool m_bPaused = false;
    bool m_bHalted = false;
    bool m_bRunToFrame = false;
    uint32_t m_iRunToFrame = 0;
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
