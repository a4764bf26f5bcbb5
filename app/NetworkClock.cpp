#include "NetworkClock.h"

#include "RunnerOutput.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace Runner
{
namespace
{
// The fastest the lockstep peer lets the game run.
constexpr float MAXIMUM_SPEED = 2.0f;
} // namespace

void NetworkClock::Start()
{
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_LastFrame = std::chrono::steady_clock::now();
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

void NetworkClock::Stop()
{
    if (!m_bStarted)
        return;
    m_bStarted = false;
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

float NetworkClock::FrameSeconds(bool bRealtime)
{
    const Nimbral::SimulationManager& simulation = Nimbral::SimulationManager::Instance();
    const bool bWaiting = simulation.IsPaused() || (simulation.HasRunToFrame() &&
                                                    simulation.GetCurrentTick() > simulation.GetRunToFrame());
    if (bWaiting || bRealtime)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto now = std::chrono::steady_clock::now();
    const float fWall = std::chrono::duration<float>(now - m_LastFrame).count();
    m_LastFrame = now;
    // At most a little less than one tick at the highest game speed (the peer may raise it
    // within the frame): never two ticks in a frame, so the hash trace sees every tick (a frame
    // stalled longer than that counts short).
    const float fStep = 0.999f * Nimbral::SimulationManager::TICK_SECONDS / MAXIMUM_SPEED;
    return (bWaiting || bRealtime) ? std::min(fWall, fStep) : fStep;
}

void NetworkClock::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
        return;
    const uint32_t iTick = static_cast<Nimbral::SimulationTickDataObject*>(pData)->m_iTick;
    const TorvaneBase::PlayerManager& players = TorvaneBase::PlayerManager::sm_singleton;
    for (uint32_t i = 0; i < players.GetCount(); ++i)
    {
        const TorvaneBase::Player* pPlayer = players.GetPlayerByIndex(i);
        if (pPlayer && pPlayer->IsDead() && m_OutPlayers.insert(pPlayer->GetID()).second)
        {
            Say("torvane: player %u '%s' is out of the game on tick %u\n", pPlayer->GetID(),
                pPlayer->GetName().AsChar(), iTick);
        }
    }
    if (iTick + 1 >= m_iEndTick)
        Nimbral::SimulationManager::Instance().SetHalted(true);
}
} // namespace Runner
