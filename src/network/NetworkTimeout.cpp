/*
 * Follows the silence of one peer through a small state machine until the peer is heard again or
 * its player is eliminated. Step compares the real-time clock with the last sign of life and opens
 * the waiting dialog, then gives the peer up through SetInactive, which sends out this machine's
 * proposed tick. ReceiveTimeoutFrame collects proposals and CheckAgreement settles on one tick.
 * From there the simulation tick callback takes over, since the elimination has to fall on a
 * simulation tick and not on a moment of real time.
 */
#include "network/NetworkTimeout.h"

#include "network/NetworkPeer.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
// The clock starts at construction, so a peer that has not yet said anything gets the full waiting
// time as well.
NetworkTimeout::NetworkTimeout(NetworkPeer* pOwner, uint64_t iWatched)
    : m_fLastHeard(Vision::Timer.GetTime()), m_pOwner(pOwner), m_iWatched(iWatched)
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
}

NetworkTimeout::~NetworkTimeout()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
}

void NetworkTimeout::SetState(int32_t iState)
{
    // Repeating the current state does nothing, which lets Refresh be called over and over without
    // running the dialog script each time.
    if (iState == m_iState)
        return;
    m_iState = iState;
    const char* szName = m_pOwner->GetPersonaName(m_iWatched);
    switch (iState)
    {
    case NET_TIMEOUT_WAITING_FOR_PLAYER:
        Vision::Error.SystemMessage("NetworkTimeout::SetState : Switching to NET_TIMEOUT_WAITING_FOR_PLAYER");
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.OpenDialogBox", false, "bss", true,
                                           "$MP_TIMEOUT_WAIT ", szName);
        break;
    case NET_TIMEOUT_COORDINATING_FRAME:
        Vision::Error.SystemMessage("NetworkTimeout::SetState : Switching to NET_TIMEOUT_COORDINATING_FRAME");
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.OpenDialogBox", false, "bss", true, "$MP_TIMEOUT ",
                                           szName);
        break;
    case NET_TIMEOUT_INACTIVE:
    case NET_TIMEOUT_FINISHED:
        Vision::Error.SystemMessage(
            "NetworkTimeout::SetState : Switching to NET_TIMEOUT_INACTIVE or NET_TIMEOUT_FINISHED");
        Nimbral::ScriptTools::DoGlobalLuaString("HUD.CloseDialogBox();");
        break;
    // NET_TIMEOUT_AGREED has no case of its own: the dialog opened while coordinating stays up
    // until the player is eliminated.
    default:
        break;
    }
}

void NetworkTimeout::Step()
{
    const double fSilent = Vision::Timer.GetTime() - m_fLastHeard;
    const NetworkPeer::PeerInfo* pWatched = m_pOwner->FindPeer(m_iWatched);
    // These checks are separate and run in order, so one call can pass through several states. If
    // 31 seconds have gone by since the last sign of life, the dialog opens and the peer is given
    // up in the same step.
    if (m_iState == NET_TIMEOUT_INACTIVE && fSilent > WAIT_SECONDS && pWatched &&
        pWatched->m_iConnectionState != 1)
        SetState(NET_TIMEOUT_WAITING_FOR_PLAYER);
    if (m_iState == NET_TIMEOUT_WAITING_FOR_PLAYER && fSilent > GIVE_UP_SECONDS)
        SetInactive();
    // Agreement is tried again on each step because it also depends on the other peers' state: one
    // of them may fall silent or leave without any new proposal arriving here.
    if (m_iState == NET_TIMEOUT_COORDINATING_FRAME)
        CheckAgreement();
}

void NetworkTimeout::Refresh()
{
    m_fLastHeard = Vision::Timer.GetTime();
    SetState(NET_TIMEOUT_INACTIVE);
    // Proposals belong to one silence. Left in place, they would count towards the agreement the
    // next time this peer is given up.
    m_TimeoutFrames.clear();
}

void NetworkTimeout::SetInactive()
{
    // The state changes before anything is sent, because CheckAgreement ignores proposals, this
    // machine's own included, in any other state.
    SetState(NET_TIMEOUT_COORDINATING_FRAME);
    m_iAgreedTick = -1;
    NetworkPeer::PeerInfo* pWatched = m_pOwner->FindPeer(m_iWatched);
    // A peer last seen at frame 1200 is proposed for 1500. Without a record the count starts from
    // 0, giving 300.
    const int32_t iFrame = (pWatched ? pWatched->m_iFrame : 0) + ELIMINATION_DELAY;
    for (const auto& [id, pInfo] : m_pOwner->GetPeerTable())
        if (id != m_iWatched)
            m_pOwner->SendTimeoutFrame(id, iFrame, m_iWatched);
    // The player given up is told too: should it only have been stopped, it learns when it
    // resumes that the game goes on without it, instead of waiting for it.
    m_pOwner->SendTimeoutFrame(m_iWatched, iFrame, m_iWatched);
    if (pWatched)
        pWatched->m_fToldOutTime = Vision::Timer.GetTime();
    Vision::Error.Warning("Player '%s' being set to inactive.", m_pOwner->GetPersonaName(m_iWatched));
    if (pWatched)
        pWatched->m_iConnectionState = 0;
}

void NetworkTimeout::ReceiveTimeoutFrame(int32_t iFrame, uint64_t iSender)
{
    Vision::Error.SystemMessage("Received timeout frame %d for '%s' from SteamID %d", iFrame,
                                m_pOwner->GetPersonaName(m_iWatched),
                                static_cast<int>(static_cast<uint32_t>(iSender)));
    // Proposals are stored in any state, so one that arrives before this machine gives up is there
    // when it does. A second one from the same sender replaces the first.
    m_TimeoutFrames[iSender] = iFrame;
    CheckAgreement();
}

void NetworkTimeout::CheckAgreement()
{
    // Only a machine that has given the peer up itself agrees: its own proposal is required.
    if (m_iState != NET_TIMEOUT_COORDINATING_FRAME)
        return;
    // Peers whose own watcher is no longer inactive are not waited for; otherwise two silent peers
    // would block each other's agreement. Each active record must have its m_pTimeout set.
    for (const auto& [id, pInfo] : m_pOwner->GetPeerTable())
        if (pInfo->IsActive() && pInfo->m_pTimeout->GetState() == NET_TIMEOUT_INACTIVE &&
            !m_TimeoutFrames.contains(id))
            return;
    Vision::Error.SystemMessage("We have received a scheduled timeout frame from all players");
    uint32_t iLargest = 0;
    // With proposals of 1500, 1498 and 1503, the result is 1503. The maximum does not depend on
    // the order of arrival, so machines holding the same proposals reach the same tick.
    for (const auto& [id, iFrame] : m_TimeoutFrames)
        iLargest = std::max(iLargest, static_cast<uint32_t>(iFrame));
    m_iAgreedTick = static_cast<int32_t>(iLargest);
    Vision::Error.SystemMessage("Timeout tick has been agreed to be %d", m_iAgreedTick);
    m_pOwner->DoLockstepMessage();
    Nimbral::SimulationManager::Instance().SetSpeed(1.0f);
    SetState(NET_TIMEOUT_AGREED);
    if (m_iAgreedTick < static_cast<int32_t>(Nimbral::SimulationManager::Instance().GetCurrentTick()))
        Vision::Error.Warning(
            "NetworkTimeout : The agreed tick %d of '%s' is already behind the current tick %u",
            m_iAgreedTick, m_pOwner->GetPersonaName(m_iWatched),
            Nimbral::SimulationManager::Instance().GetCurrentTick());
}

void NetworkTimeout::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick ||
        m_iState != NET_TIMEOUT_AGREED)
        return;
    // A tick already passed is taken on the next one rather than never: the player must go.
    const auto iTick = static_cast<int32_t>(static_cast<Nimbral::SimulationTickDataObject*>(pData)->m_iTick);
    if (iTick < m_iAgreedTick)
        return;
    Vision::Error.Warning("User '%s' has timed out!", m_pOwner->GetPersonaName(m_iWatched));
    if (const NetworkPeer::PeerInfo* pWatched = m_pOwner->FindPeer(m_iWatched))
        if (Player* pPlayer =
                PlayerManager::sm_singleton.GetPlayerByIndex(static_cast<uint32_t>(pWatched->m_iPlayerIndex)))
            pPlayer->Eliminate();
    // Reached even when the record or the player no longer exists, so that the elimination is
    // attempted once and the dialog closes.
    SetState(NET_TIMEOUT_FINISHED);
}
} // namespace TorvaneBase
