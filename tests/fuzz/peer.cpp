// Messages between lockstep peers, handed to the peer as its network step hands them: the
// bundled castle map loaded as a game of two lords, a peer of four players (the two lords'
// seats 0 and 1, seat 5 where nobody sits, and this machine) in the state the first byte picks.
// Then records, each a sender byte (one of the three others, or a user outside the game), a
// 16-bit little-endian length and that many bytes of message.
// Promised: a message from outside the game, or shorter than its kind's layout, changes nothing;
// no message adds a player to the table; a command batch queues only commands in the name of
// the player seated at the sender's place, each in the execution and the history list alike.

#include "FuzzSupport.h"

#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "network/NetworkPeer.h"
#include "network/NetworkTimeout.h"
#include "nimbral/SimulationManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"

#include <algorithm>
#include <bit>
#include <tuple>

using namespace TorvaneBase;

namespace
{
constexpr const char* TARGET = "peer";
constexpr uint64_t SENDERS[4] = {101, 102, 103, 999}; // seats 0, 1 and 5; outside the game
constexpr int32_t STATES[4] = {NetworkPeer::STATE_CONNECTING, NetworkPeer::STATE_ALL_LOADED,
                               NetworkPeer::STATE_IN_GAME, NetworkPeer::STATE_HUNT};

// The load percentage by its bits: a NaN a peer sent compares equal to itself.
using PeerFields = std::tuple<uint64_t, int32_t, int32_t, int32_t, bool, int32_t, uint32_t, int32_t, int32_t,
                              std::map<uint64_t, int32_t>>;

struct Snapshot_s
{
    std::vector<PeerFields> m_Peers;
    size_t m_iPendingLeaves = 0;
    int32_t m_iState = 0;
    int32_t m_iTurnFrame = 0;
    int32_t m_iSyncFrame = 0;
    uint32_t m_iTick = 0;
    bool m_bRunTo = false;
    uint32_t m_iRunTo = 0;
    std::vector<const Action*> m_Execution;
    std::vector<const Action*> m_History;

    static std::vector<const Action*> Of(const ActionList& list)
    {
        std::vector<const Action*> actions;
        for (size_t i = 0; i < list.GetCount(); ++i)
            actions.push_back(list.GetAt(i));
        return actions;
    }
    static Snapshot_s Of(const NetworkPeer& peer)
    {
        Snapshot_s s;
        for (const auto& [id, pInfo] : peer.GetPeerTable())
            s.m_Peers.emplace_back(id, pInfo->m_iConnectionState, pInfo->m_iFrame, pInfo->m_iPing,
                                   pInfo->m_bReadyToSearch, pInfo->m_iPlayerIndex,
                                   std::bit_cast<uint32_t>(pInfo->m_fLoadPercentage), pInfo->m_iTeam,
                                   pInfo->m_pTimeout->GetState(), pInfo->m_pTimeout->GetTimeoutFrames());
        s.m_iPendingLeaves = peer.GetPendingLeaves().size();
        s.m_iState = peer.GetState();
        s.m_iTurnFrame = peer.GetTurnFrame();
        s.m_iSyncFrame = peer.GetSyncFrame();
        const Nimbral::SimulationManager& clock = Nimbral::SimulationManager::Instance();
        s.m_iTick = clock.GetCurrentTick();
        s.m_bRunTo = clock.HasRunToFrame();
        s.m_iRunTo = clock.GetRunToFrame();
        s.m_Execution = Of(ActionManager::Instance().GetExecutionList());
        s.m_History = Of(ActionManager::Instance().GetHistoryList());
        return s;
    }
    bool operator==(const Snapshot_s&) const = default;
};

int32_t KindOf(const uint8_t* p, size_t n)
{
    if (n >= 1 && p[0] == NetworkPeer::MSG_COMMAND_BATCH)
        return NetworkPeer::MSG_COMMAND_BATCH;
    return n < 4 ? -1 : static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// The layout lengths of the header's table.
uint32_t LayoutLength(int32_t iKind)
{
    switch (iKind)
    {
    case NetworkPeer::MSG_HASH_REQUEST:
    case NetworkPeer::MSG_TIMEOUT_FRAME:
        return 16;
    case NetworkPeer::MSG_TURN_FRAME:
    case NetworkPeer::MSG_LOAD_PROGRESS:
    case NetworkPeer::MSG_LEAVE_GAME:
        return 8;
    case NetworkPeer::MSG_STATE_HASH:
        return 24;
    case NetworkPeer::MSG_SYNC_FRAME:
        return 12;
    default:
        return 4;
    }
}

uint32_t SeatedPlayerID(const NetworkPeer& peer, uint64_t iSender)
{
    const NetworkPeer::PeerInfo* pInfo = peer.FindPeer(iSender);
    const Player* pPlayer =
        pInfo ? PlayerManager::sm_singleton.GetPlayerByIndex(static_cast<uint32_t>(pInfo->m_iPlayerIndex))
              : nullptr;
    return pPlayer ? pPlayer->GetID() : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
    FuzzSupport::StartBundledMatch(TARGET);
    Action::RegisterBuiltInTypes();
    const uint8_t iSelector = FuzzSupport::TakeSelector(pData, iSize);
    ActionManager::Instance().ClearLists();
    Nimbral::SimulationManager::Instance().MoveClock(400);
    {
        NetworkPeer peer(4, MapSettings_s{});
        peer.AddPlayer(SENDERS[0], 0, 1, 0);
        peer.AddPlayer(SENDERS[1], 1, 2, 1);
        peer.AddPlayer(SENDERS[2], 2, 1, 5);
        peer.AddPlayer(0, 3, 2, 2); // this machine (no service: ID 0)
        peer.SetState(STATES[iSelector & 3]);
        peer.SetTurnFrame(400);
        while (iSize >= 3)
        {
            const uint64_t iSender = SENDERS[pData[0] & 3];
            const size_t iLength = std::min<size_t>(pData[1] | pData[2] << 8, iSize - 3);
            const uint8_t* pMessage = pData + 3;
            pData += 3 + iLength;
            iSize -= 3 + iLength;

            const Snapshot_s before = Snapshot_s::Of(peer);
            const uint32_t iAllowed = SeatedPlayerID(peer, iSender);
            peer.HandleMessage(pMessage, static_cast<uint32_t>(iLength), iSender);
            const Snapshot_s after = Snapshot_s::Of(peer);

            std::vector<uint64_t> beforeIDs, afterIDs;
            for (const PeerFields& f : before.m_Peers)
                beforeIDs.push_back(std::get<0>(f));
            for (const PeerFields& f : after.m_Peers)
                afterIDs.push_back(std::get<0>(f));
            FUZZ_CHECK(TARGET, beforeIDs == afterIDs);

            const int32_t iKind = KindOf(pMessage, iLength);
            const bool bTooShort =
                iLength < 4 || (iKind != NetworkPeer::MSG_COMMAND_BATCH && iLength < LayoutLength(iKind));
            if (!peer.FindPeer(iSender) || bTooShort)
            {
                FUZZ_CHECK(TARGET, after == before);
                continue;
            }
            if (iKind != NetworkPeer::MSG_COMMAND_BATCH)
                continue;
            // Commands are only ever added, to both lists alike, in the seated player's name.
            FUZZ_CHECK(TARGET, after.m_Execution.size() >= before.m_Execution.size());
            FUZZ_CHECK(TARGET, after.m_Execution.size() - before.m_Execution.size() ==
                                   after.m_History.size() - before.m_History.size());
            for (size_t i = before.m_Execution.size(); i < after.m_Execution.size(); ++i)
            {
                FUZZ_CHECK(TARGET, after.m_Execution[i]->GetIssuerID() == iAllowed);
                FUZZ_CHECK(TARGET,
                           after.m_History[before.m_History.size() + (i - before.m_Execution.size())] ==
                               after.m_Execution[i]);
            }
        }
    }
    ActionManager::Instance().ClearLists();
    return 0;
}
