/*
 * Runs one machine's side of a peer-to-peer lockstep game over Steam, from connecting and loading
 * to play and the hunt for diverged entities. Update moves m_iState on once AllPeersReachedState
 * finds every m_iConnectionState high enough, and HandleMessage sets those values from the peers'
 * messages. The machine sends its own stage messages to itself too, so its entry in m_Peers
 * advances the same way. In play, OnSimulationTick announces turn frames, and the lowest one
 * announced limits how far the simulation runs. A sync frame switches to STATE_HUNT, and
 * EndFrameSync returns to play.
 */
#include "network/NetworkPeer.h"

#include "commands/Action.h"
#include "commands/ActionManager.h"
#include "commands/PacketBuffer.h"
#include "framework/GameFramework.h"
#include "network/ByteFields.h"
#include "network/SteamManager.h"
#include "network/SyncLog.h"
#include "nimbral/Framework.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/GameManager.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "os/WinApi.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "steam/SteamClient.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TorvaneBase
{
using ByteFields::GetI32;
using ByteFields::PutI32;

namespace
{
double Now()
{
    return Vision::Timer.GetTime();
}

uint32_t CurrentTick()
{
    return Nimbral::SimulationManager::Instance().GetCurrentTick();
}

bool LobbyShown()
{
    // The lobby HUD calls are made only while a lobby exists; Update asks to leave it when play
    // starts.
    return SteamManager::ms_instance.GetLobby() != nullptr;
}

// The smallest length each kind needs; kinds without a row are 0.
uint32_t MinimumLength(int32_t iKind)
{
    // These lengths let the handlers read fixed offsets without checks of their own: OnStateHash
    // reads byte 20, within the 24 required, and OnSyncFrame reads byte 9, within its 12. A
    // message that gains a field needs its row raised as well.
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
        // A kind not listed needs just its four-byte kind field. HandleMessage has already turned
        // away anything shorter, so this value rejects nothing.
        return 4;
    }
}
} // namespace

// Shows a peer's stage in the lobby; other values of k, and calls without a lobby, do nothing.
// OnConnectionStep passes 0 to 3 as the peer's connection state becomes 2 to 5, so k is that state
// minus 2.
void NetworkPeer::PeerInfo::ShowStatus(int32_t k)
{
    static const char* const KEYS[] = {"$MP_REMOTE_WAITING_FOR_CONNECTIONS ", "$MP_REMOTE_LOADING_GAME ",
                                       "$MP_REMOTE_FINISHED_LOADING ", "$MP_REMOTE_WAITING_TO_START "};
    if (k < 0 || k > 3 || !LobbyShown())
        return;
    if (k == 2)
        SetLoadPercent(100.0f);
    const std::string sID = std::to_string(static_cast<uint32_t>(m_iSteamID));
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerLoadStatusText", false, "ss", sID.c_str(),
                                       KEYS[k]);
}

void NetworkPeer::PeerInfo::SetLoadPercent(float fPercent)
{
    m_fLoadPercentage = fPercent;
    // The range test is negated as a whole so that NaN, which fails both comparisons, is also kept
    // from the script. That matters because a peer's percentage arrives as raw bits.
    if (!LobbyShown() || !(fPercent >= 0.0f && fPercent <= 100.0f))
        return;
    // The script gets the low 32 bits of the Steam ID as decimal text, as in ShowStatus, so both
    // calls name a player alike.
    const std::string sID = std::to_string(static_cast<uint32_t>(m_iSteamID));
    const bool bLocal = m_pOwner && m_iSteamID == m_pOwner->GetLocalSteamID();
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerLoadCircle", false, "sbff", sID.c_str(),
                                       true, fPercent / 100.0f, bLocal ? 0.0f : 0.75f);
}

// Builds a peer that joins no engine callbacks and has no Steam handlers. It moves only when its
// methods are called directly, and the destructor has no registrations to undo for it.
NetworkPeer::NetworkPeer() : m_pSync(std::make_unique<NetworkPeerSync>(this))
{
}

NetworkPeer::NetworkPeer(int32_t iPlayerCount, const MapSettings_s& map, SteamClient* pClient)
    : m_pClient(pClient), m_MapSettings(map), m_iPlayerCount(iPlayerCount),
      m_pSync(std::make_unique<NetworkPeerSync>(this))
{
    // Both clocks start now, so the first ping and the first connection resend wait their full
    // interval.
    m_fLastPingTime = Now();
    m_fLastConnectTime = Now();
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(this);
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    Vision::Callbacks.OnRenderHook.RegisterCallback(this);
    Vision::Callbacks.OnAfterSceneLoaded.RegisterCallback(this);
    m_bJoinedCallbacks = true;
    // The handlers capture this and are registered only with a client. Without one, Send logs a
    // failure for each message.
    if (pClient)
    {
        m_P2PSessionRequest.Register(pClient, [this](P2PSessionRequest_t* p)
                                     { OnP2PSessionRequest(p->m_steamIDRemote); });
        m_P2PSessionConnectFail.Register(pClient, [this](P2PSessionConnectFail_t* p)
                                         { OnP2PSessionConnectFail(p->m_steamIDRemote); });
        m_IPCFailure.Register(pClient, [this](IPCFailure_t*) { OnIPCFailure(); });
        m_SteamShutdown.Register(pClient, [this](SteamShutdown_t*) { OnSteamShutdown(); });
    }
    Vision::Error.SystemMessage("Starting network peer with %d players", iPlayerCount);
}

NetworkPeer::~NetworkPeer()
{
    if (m_bJoinedCallbacks)
    {
        // Leaving comes first, while the peer list and the state are intact, because the others
        // must be told the tick on which to eliminate this player. The run-to limit is lifted
        // next, since no further announcement would move it through this object.
        LeaveGame();
        Nimbral::SimulationManager::Instance().ClearRunToFrame();
        Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(this);
        Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
        Vision::Callbacks.OnAfterSceneLoaded.DeregisterCallback(this);
    }
}

void NetworkPeer::AddPlayer(uint64_t iSteamID, int32_t iColourIndex, int32_t iTeam, int32_t iSlot)
{
    auto pInfo = std::make_unique<PeerInfo>(this, iSteamID);
    // An index the table lacks gets the first colour rather than none at all.
    pInfo->m_iColour = PLAYER_COLOURS[(iColourIndex >= 0 && iColourIndex < 8) ? iColourIndex : 0];
    pInfo->m_iTeam = iTeam;
    pInfo->m_iPlayerIndex = iSlot;
    // Adding an id that is already present replaces its PeerInfo, so its connection state, ping
    // and timeout start afresh and a pointer FindPeer gave out earlier no longer holds.
    m_Peers[iSteamID] = std::move(pInfo);
    Vision::Error.SystemMessage("Adding player to our local game... index: %d, name: %s",
                                static_cast<int>(static_cast<uint32_t>(iSteamID)), GetPersonaName(iSteamID));
}

std::vector<NetworkPeer::PeerRecord_s> NetworkPeer::GetPlayers() const
{
    std::vector<PeerRecord_s> players;
    for (const auto& [id, pInfo] : m_Peers)
        players.push_back(PeerRecord_s{id, pInfo->m_iConnectionState});
    return players;
}

NetworkPeer::PeerInfo* NetworkPeer::FindPeer(uint64_t iSteamID) const
{
    const auto it = m_Peers.find(iSteamID);
    return it == m_Peers.end() ? nullptr : it->second.get();
}

uint64_t NetworkPeer::GetLocalSteamID() const
{
    // Without a client the local id is 0, so an entry with id 0 would then count as this machine.
    return m_pClient ? m_pClient->GetSteamID() : 0;
}

const char* NetworkPeer::GetPersonaName(uint64_t iSteamID) const
{
    return m_pClient ? m_pClient->GetFriendPersonaName(iSteamID) : "";
}

void NetworkPeer::SendTimeoutFrame(uint64_t iTarget, int32_t iFrame, uint64_t iWatched)
{
    // Bytes 0 to 3 hold the kind, 4 to 7 the frame and 8 to 15 the watched player's id, low byte
    // first. OnTimeoutFrame reads them back from the same places.
    std::vector<uint8_t> bytes = Message(MSG_TIMEOUT_FRAME, 16);
    PutI32(bytes, 4, iFrame);
    for (size_t i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<uint8_t>(iWatched >> (8 * i));
    Send(iTarget, bytes, k_EP2PSendReliable);
}

// Records a frame directly, without the window check that OnTurnFrame makes. An unknown id gets a
// fresh entry, which from then on counts in the walks over m_Peers, AllPeersReachedState among
// them.
void NetworkPeer::SetPeerFrame(uint64_t iSteamID, int32_t iFrame)
{
    PeerInfo* pInfo = FindPeer(iSteamID);
    if (!pInfo)
    {
        m_Peers[iSteamID] = std::make_unique<PeerInfo>(this, iSteamID);
        pInfo = FindPeer(iSteamID);
    }
    pInfo->m_iFrame = iFrame;
}

uint32_t NetworkPeer::GetHighestAnnouncedFrame() const
{
    // Starting from the local tick keeps the result from falling behind this machine, even with no
    // peers. At tick 100 with peers at 104 and 96 it is 104.
    uint32_t iHighest = CurrentTick();
    for (const auto& [iSteamID, pInfo] : m_Peers)
        iHighest = std::max(iHighest, static_cast<uint32_t>(pInfo->m_iFrame));
    return iHighest;
}

// Tests for at least iState, not equality, so a peer that has moved on early does not hold up the
// others. MSG_CONNECT sets a peer to 2, MSG_FULLY_CONNECTED to 3, MSG_GAME_LOADED to 4 and
// MSG_ALL_LOADED to 5. This machine's own entry counts as well, and an empty list gives true.
bool NetworkPeer::AllPeersReachedState(int32_t iState) const
{
    for (const auto& [id, pInfo] : m_Peers)
        if (pInfo->m_iConnectionState < iState)
            return false;
    return true;
}

void NetworkPeer::SetState(int32_t iState)
{
    // An unchanged state stops here, so the status script runs only on a real change.
    if (iState == m_iState)
        return;
    m_iState = iState;
    const char* szText = "";
    switch (iState)
    {
    case STATE_CONNECTING:
        szText = "$MP_WAITING_FOR_CONNECTIONS ";
        break;
    case STATE_CONNECTED:
        szText = "$MP_WAITING_FOR_ALL_CONNECTED ";
        break;
    case STATE_LOADING:
        szText = "$MP_WAITING_FOR_GAME_LOAD ";
        break;
    case STATE_ALL_LOADED:
        szText = "$MP_WAITING_FOR_ALL_LOADED ";
        break;
    default:
        break;
    }
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetStatusText", false, "s", szText);
}

std::vector<uint8_t> NetworkPeer::Message(int32_t iKind, size_t iBytes)
{
    // The zero fill matters: senders write only the fields they need, and a flag left alone, such
    // as byte 20 of a state hash, must read as off.
    std::vector<uint8_t> bytes(iBytes, 0);
    PutI32(bytes, 0, iKind);
    return bytes;
}

void NetworkPeer::Send(uint64_t iTarget, const std::vector<uint8_t>& bytes, int32_t eSendType)
{
    // A failed send is logged and not repeated here. During the connection stage Update makes up
    // for it by calling InitiateConnections again.
    if (!m_pClient || !m_pClient->SendP2PPacket(iTarget, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                static_cast<EP2PSend>(eSendType)))
        Vision::Error.SystemMessage("Failed sending data to a client");
}

void NetworkPeer::SendToAll(const std::vector<uint8_t>& bytes, int32_t eSendType, bool bIncludeSelf)
{
    const uint64_t iMe = GetLocalSteamID();
    // This machine's entry is governed by bIncludeSelf alone, the others by IsActive. A message
    // sent to oneself takes the same path through HandleMessage as on the other machines.
    for (const auto& [id, pInfo] : m_Peers)
        if (id == iMe ? bIncludeSelf : pInfo->IsActive())
            Send(id, bytes, eSendType);
}

void NetworkPeer::InitiateConnections()
{
    m_bConnectionsInitiated = true;
    // Only the first call finds STATE_IDLE, so a resend does not switch the game mode again.
    if (m_iState == STATE_IDLE)
        Nimbral::ScriptTools::DoGlobalLuaString("GameMode.ChangeToMode(GameMode.Modes.MULTI_LOADING);");
    // A resend from STATE_CONNECTED drops back to STATE_CONNECTING. Update then passes that stage
    // again and repeats MSG_FULLY_CONNECTED, which also serves a peer that missed the first one.
    SetState(STATE_CONNECTING);
    m_fLastConnectTime = Now();
    for (const auto& [id, pInfo] : m_Peers)
    {
        // A peer at 3 has already reported hearing from everyone, so it needs no further connect
        // message.
        if (pInfo->m_iConnectionState < 3)
        {
            Vision::Error.Warning("NetworkPeer::InitiateConnections : Connecting to player '%s'",
                                  GetPersonaName(id));
            Send(id, Message(MSG_CONNECT, 4), k_EP2PSendReliable);
        }
        Vision::Error.Warning(
            "NetworkPeer::InitiateConnections : Sent off connection msg to '%s', moving onto next user",
            GetPersonaName(id));
    }
    Vision::Error.Warning("NetworkPeer::InitiateConnections : Nobody was left to connect with!");
}

void NetworkPeer::Update()
{
    const double fNow = Now();
    // InitiateConnections restarts m_fLastConnectTime, so resends stay at least
    // CONNECT_RESEND_SECONDS apart. They end once loading begins.
    if ((m_iState == STATE_CONNECTING || m_iState == STATE_CONNECTED) &&
        fNow - m_fLastConnectTime > CONNECT_RESEND_SECONDS)
    {
        Vision::Error.Warning("Still waiting on players to be ready to play, re-sending connection attempt");
        InitiateConnections();
    }
    switch (m_iState)
    {
    case STATE_IDLE:
        return;
    case STATE_CONNECTING:
        // A state of 2 means a connect message has come from that peer. Hearing everyone oneself
        // is not enough to go on, so this machine reports it and then waits in STATE_CONNECTED for
        // the same report from the others.
        if (AllPeersReachedState(2))
        {
            SetState(STATE_CONNECTED);
            Vision::Error.SystemMessage("Local client is now fully connected to all our peers");
            SendToAll(Message(MSG_FULLY_CONNECTED, 4), k_EP2PSendReliable, true);
        }
        return;
    case STATE_CONNECTED:
        if (AllPeersReachedState(3))
        {
            // Paused before the load, and released only when all peers are ready, so that no
            // machine simulates ticks ahead of the rest.
            Nimbral::SimulationManager::Instance().SetPaused(true);
            // Must come before the load: OnGameLoaded ignores the callback in any state but
            // STATE_LOADING.
            SetState(STATE_LOADING);
            m_iLoadStepCounter = 0;
            const std::string sPath =
                Nimbral::Framework::ResolveAbsolutePath(m_MapSettings.m_sMapPath.c_str());
            // A loader set in m_fnLoadMap replaces both the world load and the NewGame call.
            if (m_fnLoadMap)
                m_fnLoadMap(sPath.c_str());
            else if (Nimbral::GameManager::Instance().LoadWorld(sPath.c_str()))
                Nimbral::GameManager::Instance().NewGame();
        }
        return;
    case STATE_LOADING:
        // Loading is done in one call here; the game-loaded callback moves the state on.
        if (++m_iLoadStepCounter > 30)
        {
            m_iLoadStepCounter = 0;
            SendLoadProgress();
        }
        return;
    case STATE_LOADED:
        // This stage and the next form a second handshake like the one for connecting: first all
        // have loaded, then all know that all have loaded. With the first step alone, one machine
        // could start while another still waited for news of a third.
        if (AllPeersReachedState(4))
        {
            Vision::Error.SystemMessage("All players have loaded the map, according to this peer");
            SetState(STATE_ALL_LOADED);
            Vision::Error.SystemMessage(
                "Local now knows that all players are fully loaded... tell everyone to start the game");
            SendToAll(Message(MSG_ALL_LOADED, 4), k_EP2PSendReliable, true);
        }
        return;
    case STATE_ALL_LOADED:
        if (AllPeersReachedState(5))
        {
            Vision::Error.SystemMessage("All players have loaded the map and are ready, start the game");
            SetState(STATE_IN_GAME);
            Vision::Error.SystemMessage("SteamManager::LeaveLobby called");
            // The lobby has to last until here, because OnGameLoaded reads the estate assignment
            // and the game options from it.
            SteamManager::ms_instance.RequestLeaveLobby();
            if (VScriptInstance* pScript = GameFramework::Instance().GetGameScript())
                if (pScript->HasFunction("OnAfterGameLoaded"))
                    pScript->CallFunction("OnAfterGameLoaded", "");
            // The first turn is granted without an announcement from the peers. A run of
            // TURN_FRAME_TICKS ticks contains one multiple of that number, which is where
            // OnSimulationTick sends the first turn frame.
            m_iTurnFrame = static_cast<int32_t>(CurrentTick());
            Nimbral::SimulationManager::Instance().SetPaused(false);
            Nimbral::SimulationManager::Instance().RunToFrame(CurrentTick() + TURN_FRAME_TICKS);
        }
        return;
    case STATE_IN_GAME:
    {
        // Commands go out before a lockstep message that was held back. Both travel reliably and
        // in order, so a peer has these commands before the announcement that lets it run further.
        SendActions();
        if (m_bLockstepPending)
        {
            DoLockstepMessage();
            m_bLockstepPending = false;
        }
        UpdateGameSpeed();
        {
            const uint64_t iMe = GetLocalSteamID();
            // This machine's own entry is left out, so it does not time itself out.
            for (const auto& [id, pInfo] : m_Peers)
                if (id != iMe && pInfo->IsActive())
                    pInfo->m_pTimeout->Step();
        }
        if (fNow - m_fLastPingTime > PING_SECONDS)
        {
            m_fLastPingTime = fNow;
            // Sent unreliably because a lost ping is simply followed by the next one, while a
            // retransmitted one would inflate the measured time.
            SendToAll(Message(MSG_PING, 4), k_EP2PSendUnreliable, true);
        }
        m_pSync->PruneHashes();
        return;
    }
    case STATE_HUNT:
    {
        // Tried on each Update and not only when a ready notice arrives, since a peer dropping out
        // can be what completes the set.
        StartHashSearch();
        // A peer that falls silent during a hunt is given up as in play, so it cannot hold
        // the others in the hunt for ever.
        const uint64_t iMe = GetLocalSteamID();
        for (const auto& [id, pInfo] : m_Peers)
            if (id != iMe && pInfo->IsActive())
                pInfo->m_pTimeout->Step();
        return;
    }
    default:
        Vision::Error.SystemMessage("Unhandled game state in NetworkPeer::Update");
        return;
    }
}

void NetworkPeer::SendActions()
{
    ActionList& outgoing = ActionManager::Instance().GetOutgoingList();
    if (outgoing.IsEmpty())
        return;
    PacketBuffer buffer;
    buffer.Resize(BATCH_BUFFER_BYTES);
    // A batch starts with a one-byte kind, unlike the four-byte kind of the other messages. The
    // four-byte count follows, so the first command begins at byte 5; ReceiveActions depends on
    // this layout.
    buffer.Write(static_cast<uint8_t>(MSG_COMMAND_BATCH));
    buffer.Write(static_cast<int32_t>(outgoing.GetCount()));
    for (size_t i = 0; i < outgoing.GetCount(); ++i)
    {
        Action* pAction = outgoing.GetAt(i);
        Vision::Error.SystemMessage("Sending action: %s", pAction->GetDebugText().AsChar());
        pAction->Pack(buffer);
    }
    outgoing.Clear();
    // The batch comes back to this machine as well, and ReceiveActions then puts the commands into
    // the execution list. Local and remote commands thus take the same route, and nothing here
    // executes from the outgoing list.
    SendToAll(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize()), k_EP2PSendReliable,
              true);
}

void NetworkPeer::ReceiveActions(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    PacketBuffer buffer;
    int32_t iCount = 0;
    // Five bytes are the header alone, one for the kind and four for the count. Position 1 steps
    // over the kind byte.
    if (iLength < 5 || !buffer.CopyFrom(pData, static_cast<int32_t>(iLength)) || !buffer.SetPosition(1) ||
        !buffer.Read(iCount))
    {
        Vision::Error.Warning(
            "NetworkPeer::ReceiveActions : A command batch of %u bytes is too short; dropped", iLength);
        return;
    }
    // Whose name a command may carry: the player seated at the sender's place, or none when
    // that place holds no player.
    const PeerInfo* pSender = FindPeer(iSender);
    const Player* pPlayer =
        pSender ? PlayerManager::sm_singleton.GetPlayerByIndex(static_cast<uint32_t>(pSender->m_iPlayerIndex))
                : nullptr;
    const uint32_t iAllowedIssuer = pPlayer ? pPlayer->GetID() : 0;
    ActionManager& manager = ActionManager::Instance();
    for (int32_t i = 0; i < iCount; ++i)
    {
        // The announced count is checked against the data before each record: a count of 1000 over
        // three records ends after the third. A negative count never enters the loop.
        if (buffer.GetBytesLeft() <= 0)
        {
            Vision::Error.Warning("NetworkPeer::ReceiveActions : The batch announced %d commands but holds "
                                  "%d; the rest is ignored",
                                  iCount, i);
            return;
        }
        VSmartPtr<Action> spAction = Action::ReadRecord(buffer);
        // After a failed read the start of the next record is unknown, so the rest of the batch is
        // given up. Commands already added stay in the lists.
        if (!spAction)
        {
            Vision::Error.Warning("NetworkPeer::ReceiveActions : The batch ends early at command %d of %d", i,
                                  iCount);
            return;
        }
        if (spAction->GetIssuerID() != iAllowedIssuer)
        {
            Vision::Error.Warning("NetworkPeer::ReceiveActions : A command in the name of player %u from the "
                                  "peer of player %u is dropped",
                                  spAction->GetIssuerID(), iAllowedIssuer);
            // The record has been read in full, so the buffer stands at the next one and the batch
            // can go on.
            continue;
        }
        Vision::Error.SystemMessage("Receiving action: %s", spAction->GetDebugText().AsChar());
        Vision::Error.SystemMessage("Action received on %d, to be executed on %d",
                                    static_cast<int>(CurrentTick()), spAction->GetExecuteTick());
        manager.GetExecutionList().Add(spAction);
        manager.GetHistoryList().Add(spAction);
    }
}

void NetworkPeer::DoLockstepMessage()
{
    if (!ActionManager::Instance().GetOutgoingList().IsEmpty())
        Vision::Error.Warning("NetworkPeer::DoLockstepMessage : Tried to send a lockstep message, but we "
                              "still have actions to send!");
    // The count serves as the end of the range, so the hash covers the entities from 0 up to it,
    // the same range StartHashSearch asks for first.
    const auto iCount = static_cast<int32_t>(NetworkPeerSync::GetSyncEntities(-1, -1).size());
    const auto iTick = static_cast<int32_t>(CurrentTick());
    std::vector<uint8_t> hash = Message(MSG_STATE_HASH, 24);
    PutI32(hash, 4, iTick);
    PutI32(hash, 8, 0);
    PutI32(hash, 12, iCount);
    PutI32(hash, 16, m_pSync->GetLocalHash(0, iCount, iTick));
    // Steam may hold a buffered send back for more data. The plain reliable send of the turn frame
    // just below flushes it, so the hash does not linger.
    SendToAll(hash, k_EP2PSendReliableWithBuffering, true);
    std::vector<uint8_t> frame = Message(MSG_TURN_FRAME, 8);
    // Announces m_iTurnFrame and not the current tick, because this call may come from Update
    // after the message was held back.
    PutI32(frame, 4, m_iTurnFrame);
    SendToAll(frame, k_EP2PSendReliable, true);
}

void NetworkPeer::SendFinalHash(int32_t iFrame, int32_t iHash)
{
    std::vector<uint8_t> hash = Message(MSG_STATE_HASH, 24);
    PutI32(hash, 4, iFrame);
    // A range of -1 to -1 sets this hash apart from one over entities 0 to a count. Byte 20 stays
    // 0, so it is not marked as part of a search.
    PutI32(hash, 8, -1);
    PutI32(hash, 12, -1);
    PutI32(hash, 16, iHash);
    SendToAll(hash, k_EP2PSendReliable, true);
}

// The slowest active peer decides. With announcements of 120, 140 and 160 the simulation may run
// to 120 plus RUN_AHEAD_LIMIT, wherever this machine stands. When no peer is active, the old limit
// stays in force.
void NetworkPeer::RunToLowestAnnouncedFrame()
{
    bool bAny = false;
    uint32_t iLowest = 0;
    for (const auto& [id, pInfo] : m_Peers)
    {
        if (!pInfo->IsActive())
            continue;
        const uint32_t iFrame = static_cast<uint32_t>(pInfo->m_iFrame);
        // bAny lets the first active peer's frame in whatever its value; comparing with the
        // initial 0 alone would leave the lowest at 0.
        if (!bAny || iFrame < iLowest)
            iLowest = iFrame;
        bAny = true;
    }
    if (bAny)
        Nimbral::SimulationManager::Instance().RunToFrame(iLowest + RUN_AHEAD_LIMIT);
}

// Steers this machine towards the mean position of the other active peers. Each peer's last frame
// is moved on by its ping at 40 frames a second, so frame 90 with a ping of 250 ms counts as 100.
// Against a mean of 100, a turn frame of 110 gives 1 - 10/40 = 0.75, and one of 80 gives 1.5.
void NetworkPeer::UpdateGameSpeed()
{
    const uint64_t iMe = GetLocalSteamID();
    float fSum = 0.0f;
    int32_t n = 0;
    for (const auto& [id, pInfo] : m_Peers)
    {
        if (id == iMe || !pInfo->IsActive())
            continue;
        fSum += static_cast<float>(static_cast<uint32_t>(pInfo->m_iFrame)) +
                static_cast<float>(pInfo->m_iPing) / 1000.0f * 40.0f;
        ++n;
    }
    if (n == 0)
        return;
    const float fMean = fSum / static_cast<float>(n);
    // Forty frames ahead would give 0 and stop the simulation, so the lower bound keeps it
    // creeping on. Forty or more behind gives the upper bound of 2.
    const float fSpeed = std::clamp(1.0f - (static_cast<float>(m_iTurnFrame) - fMean) / 40.0f, 0.01f, 2.0f);
    Nimbral::SimulationManager::Instance().SetSpeed(fSpeed);
}

void NetworkPeer::LeaveGame()
{
    // Only a game in play needs an agreed tick for the departure. In the earlier stages nothing is
    // sent, and the state just returns to idle.
    if (m_iState == STATE_IN_GAME)
    {
        std::vector<uint8_t> bytes = Message(MSG_LEAVE_GAME, 8);
        // With a highest known frame of 104 the leave tick is 125. It lies ahead of every frame
        // announced so far, so that receivers can hold the elimination until their own simulation
        // gets there.
        PutI32(bytes, 4, static_cast<int32_t>(GetHighestAnnouncedFrame() + 21));
        SendToAll(bytes, k_EP2PSendReliable, false);
    }
    if (m_iState != STATE_IDLE)
        SetState(STATE_IDLE);
}

bool NetworkPeer::AcceptFrame(PeerInfo& sender, int32_t iKind, int64_t iFrame, int64_t iLowest,
                              int64_t iHighest)
{
    // Both ends are included. The 64-bit parameters matter to the callers' sums: at tick 10 a
    // window reaching further back gives a negative lower bound, where unsigned 32-bit arithmetic
    // would wrap to a huge one.
    if (iFrame >= iLowest && iFrame <= iHighest)
        return true;
    // Each refusal is counted but only the first is logged, so a peer that keeps repeating a bad
    // frame does not fill the log.
    if (sender.m_iIgnoredFrames++ == 0)
        Vision::Error.Warning(
            "NetworkPeer : '%s' sent frame %lld (kind %d), outside %lld to %lld around tick %u; "
            "ignored, as are further frames of this peer outside the window",
            GetPersonaName(sender.m_iSteamID), static_cast<long long>(iFrame), iKind,
            static_cast<long long>(iLowest), static_cast<long long>(iHighest), CurrentTick());
    return false;
}

void NetworkPeer::TellPutOut(PeerInfo& peer)
{
    const double fNow = Now();
    // Each message from a peer that was put out leads here, so the answers are kept at least
    // TELL_OUT_SECONDS apart.
    if (fNow - peer.m_fToldOutTime < TELL_OUT_SECONDS)
        return;
    peer.m_fToldOutTime = fNow;
    // The peer is named as the watched player in a message to itself, which takes its
    // OnTimeoutFrame into the part for the local id. The frame is its last one plus
    // ELIMINATION_DELAY, the form that the window check there expects.
    SendTimeoutFrame(peer.m_iSteamID, peer.m_iFrame + NetworkTimeout::ELIMINATION_DELAY, peer.m_iSteamID);
}

void NetworkPeer::RefreshTimeouts(uint64_t iSender)
{
    for (const auto& [id, pInfo] : m_Peers)
        if (id == iSender && pInfo->IsActive())
            pInfo->m_pTimeout->Refresh();
}

void NetworkPeer::HandleMessage(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    if (!pData || iLength < 4)
    {
        Vision::Error.SystemMessage("Got garbage on server socket, too short");
        return;
    }
    // A batch has a one-byte kind, so its first four bytes also hold part of the count and cannot
    // be read as one number. No other kind may therefore have MSG_COMMAND_BATCH as its low byte.
    const int32_t iKind = pData[0] == MSG_COMMAND_BATCH ? MSG_COMMAND_BATCH : GetI32(pData);
    PeerInfo* pSender = FindPeer(iSender);
    if (!pSender)
    {
        WarnStranger(iKind);
        return;
    }
    pSender->m_fLastHeard = Now();
    // A player given up is out, whatever it still sends: its commands would run on the machines
    // that happen to get them in time and not on the others. It is told, so it stops.
    if (pSender->m_iConnectionState == 0 &&
        pSender->m_pTimeout->GetState() >= NetworkTimeout::NET_TIMEOUT_COORDINATING_FRAME)
    {
        TellPutOut(*pSender);
        return;
    }
    if (pData[0] == MSG_COMMAND_BATCH)
    {
        Vision::Error.SystemMessage("Receiving a client update!");
        ReceiveActions(pData, iLength, iSender);
        RefreshTimeouts(iSender);
        return;
    }
    if (iLength < MinimumLength(iKind))
    {
        Vision::Error.Warning("NetworkPeer : A message of kind %d is %u bytes, shorter than its %u; dropped",
                              iKind, iLength, MinimumLength(iKind));
        return;
    }
    // Borrows the sender entry and the message bytes, so a handler must copy what it needs after
    // this call. OnLeaveGame, for one, keeps just the id and the tick.
    const Incoming_s in{*pSender, iSender, GetPersonaName(iSender), pData, iLength, iKind};
    // Only an accepted message counts as a sign of life. A handler that returns false leaves the
    // sender's timeout untouched, so a peer sending nothing but refused frames can still be given
    // up.
    if (HandleKind(in))
        RefreshTimeouts(iSender);
}

void NetworkPeer::WarnStranger(int32_t iKind)
{
    if (iKind == MSG_CONNECT)
        Vision::Error.Warning("Received an init connection msg from an invalid user!");
    else if (iKind == MSG_LEAVE_GAME)
        Vision::Error.Warning("Received a leave game message from an invalid user!");
    else if (iKind == MSG_LEAVING)
        Vision::Error.Warning("Got a client leaving server msg, but couldn't find a matching client");
    else
        Vision::Error.Warning("NetworkPeer : A message of kind %d from a user outside the game is dropped",
                              static_cast<int>(static_cast<int8_t>(iKind & 0xFF)));
}

bool NetworkPeer::HandleKind(const Incoming_s& in)
{
    switch (in.m_iKind)
    {
    case MSG_PING:
        Send(in.m_iSender, Message(MSG_PING_REPLY, 4), k_EP2PSendUnreliable);
        return true;
    case MSG_PING_REPLY:
        // The reply carries no time of its own, so the round trip is taken from the last ping
        // sent. With that ping at 10.0 seconds and the reply at 10.125, the result is 125 ms.
        // UpdateGameSpeed uses it.
        in.m_Sender.m_iPing = static_cast<int32_t>((Now() - m_fLastPingTime) * 1000.0);
        Vision::Error.SystemMessage("Round-trip ping time to player %s: %d ms\n", in.m_szName, in.m_Sender.m_iPing);
        return true;
    case MSG_CONNECT:
    case MSG_LEAVING:
    case MSG_FULLY_CONNECTED:
    case MSG_GAME_LOADED:
    case MSG_ALL_LOADED:
    case MSG_LOAD_PROGRESS:
        return OnConnectionStep(in);
    case MSG_TURN_FRAME:
        return OnTurnFrame(in);
    case MSG_HASH_REQUEST:
        return OnHashRequest(in);
    case MSG_STATE_HASH:
        return OnStateHash(in);
    case MSG_SYNC_FRAME:
        return OnSyncFrame(in);
    case MSG_TIMEOUT_FRAME:
        return OnTimeoutFrame(in);
    case MSG_LEAVE_GAME:
        OnLeaveGame(in);
        return true;
    default:
        Vision::Error.Warning("Undefined message from client! %d",
                              static_cast<int>(static_cast<int8_t>(in.m_iKind & 0xFF)));
        return true;
    }
}

bool NetworkPeer::OnConnectionStep(const Incoming_s& in)
{
    PeerInfo& sender = in.m_Sender;
    switch (in.m_iKind)
    {
    case MSG_CONNECT:
        // Set outright, so a repeated connect message takes a peer from 3 back to 2. A peer that
        // resends has returned to STATE_CONNECTING itself and will report MSG_FULLY_CONNECTED
        // again.
        sender.m_iConnectionState = 2;
        sender.ShowStatus(0);
        Vision::Error.SystemMessage("Received an init connection message from '%s'", in.m_szName);
        return true;
    case MSG_LEAVING:
        // This kind and MSG_FULLY_CONNECTED must be exactly four bytes; the check in HandleMessage
        // catches only shorter ones.
        if (in.m_iLength != 4)
        {
            Vision::Error.SystemMessage("Bad leaving server msg");
            return false;
        }
        sender.m_iConnectionState = 0;
        Vision::Error.SystemMessage("Client leaving: '%s'", in.m_szName);
        return true;
    case MSG_FULLY_CONNECTED:
        if (in.m_iLength != 4)
        {
            Vision::Error.SystemMessage("Bad fully connected msg");
            return false;
        }
        sender.m_iConnectionState = 3;
        sender.ShowStatus(1);
        Vision::Error.SystemMessage("Client fully connected: '%s'", in.m_szName);
        return true;
    case MSG_GAME_LOADED:
        sender.m_iConnectionState = 4;
        sender.ShowStatus(2);
        sender.SetLoadPercent(100.0f);
        Vision::Error.SystemMessage("Client game loaded: '%s'", in.m_szName);
        return true;
    case MSG_ALL_LOADED:
        sender.m_iConnectionState = 5;
        sender.ShowStatus(3);
        // Gives the peer a starting frame. OnTurnFrame uses it as the lower bound for the peer's
        // first announcement, and RunToLowestAnnouncedFrame can count with it before one arrives.
        sender.m_iFrame = static_cast<int32_t>(CurrentTick());
        Vision::Error.SystemMessage("Client fully loaded: '%s'", in.m_szName);
        return true;
    default: // MSG_LOAD_PROGRESS
        // The float travels as its bits: 50.0 is 0x42480000, sent as the bytes 00 00 48 42 and
        // rebuilt by the cast.
        sender.SetLoadPercent(std::bit_cast<float>(GetI32(in.m_pData + 4)));
        return true;
    }
}

bool NetworkPeer::OnTurnFrame(const Incoming_s& in)
{
    // Never back (a replayed announcement would hold everyone), never beyond where a peer in
    // lockstep can be (a leaving player's elimination would be put off to a tick nobody reaches).
    const int32_t iFrame = GetI32(in.m_pData + 4);
    // The peer's last frame is itself inside the window, so repeating it is accepted. Widening the
    // tick to 64 bits first keeps the sum from wrapping.
    if (!AcceptFrame(in.m_Sender, in.m_iKind, iFrame, in.m_Sender.m_iFrame,
                     int64_t{CurrentTick()} + FRAME_WINDOW))
        return false;
    in.m_Sender.m_iFrame = iFrame;
    // In STATE_ALL_LOADED another machine may already be playing, so its announcements count there
    // too. During a hunt the run-to frame is the sync frame, and an announcement is only recorded.
    if (m_iState == STATE_ALL_LOADED || m_iState == STATE_IN_GAME)
        RunToLowestAnnouncedFrame();
    return true;
}

bool NetworkPeer::OnHashRequest(const Incoming_s& in)
{
    if (!in.m_Sender.IsActive())
    {
        Vision::Error.Warning("NetworkPeer : A hash request from '%s', who is not in play, is ignored",
                              in.m_szName);
        return false;
    }
    const uint8_t* pData = in.m_pData;
    const int32_t iStart = GetI32(pData + 4);
    const int32_t iEnd = GetI32(pData + 8);
    const uint8_t iSearch = pData[12];
    const auto iTick = static_cast<int32_t>(CurrentTick());
    // The hash is taken at whatever tick this machine is on. The reply therefore names that tick
    // along with the range, and returns the search flag in byte 20, so the asker can tell what the
    // value stands for.
    const int32_t iHash = m_pSync->GetLocalHash(iStart, iEnd, iTick);
    Vision::Error.Warning("Server requested the hash of the entities %d to %d, which is %d, on frame %d %s",
                          iStart, iEnd, iHash, iTick, iSearch ? "[binary search]" : "");
    std::vector<uint8_t> reply = Message(MSG_STATE_HASH, 24);
    PutI32(reply, 4, iTick);
    PutI32(reply, 8, iStart);
    PutI32(reply, 12, iEnd);
    PutI32(reply, 16, iHash);
    reply[20] = iSearch;
    Send(in.m_iSender, reply, k_EP2PSendReliable);
    return true;
}

bool NetworkPeer::OnStateHash(const Incoming_s& in)
{
    const uint8_t* pData = in.m_pData;
    // Hashes are taken as far back as CACHE_TICKS, because a slower peer reports on ticks this
    // machine has already passed.
    if (!AcceptFrame(in.m_Sender, in.m_iKind, GetI32(pData + 4),
                     int64_t{CurrentTick()} - NetworkPeerSync::CACHE_TICKS, int64_t{CurrentTick()} + FRAME_WINDOW))
        return false;
    m_pSync->HandleHashMessage(GetI32(pData + 4), GetI32(pData + 8), GetI32(pData + 12), GetI32(pData + 16),
                               pData[20] != 0, in.m_iSender);
    return true;
}

bool NetworkPeer::OnSyncFrame(const Incoming_s& in)
{
    Vision::Error.Warning("Received MsgSyncFrameForHashCheck_s msg");
    PeerInfo& sender = in.m_Sender;
    const uint8_t* pData = in.m_pData;
    const int32_t iFrame = GetI32(pData + 4);
    // A run-to frame already behind would never be reached: the hunt would hold everyone; one
    // far ahead would lift the run-ahead limit until then.
    if (sender.IsActive() &&
        !AcceptFrame(sender, in.m_iKind, iFrame, int64_t{CurrentTick()} - (pData[9] ? FRAME_WINDOW : 0),
                     int64_t{CurrentTick()} + FRAME_WINDOW))
        return false;
    if (!sender.IsActive() || (!pData[9] && iFrame < static_cast<int32_t>(CurrentTick())))
    {
        Vision::Error.Warning("NetworkPeer : A sync frame %d from '%s' is ignored (sender not in play, or the "
                              "frame behind the current tick %u)",
                              iFrame, in.m_szName, CurrentTick());
        return false;
    }
    // Byte 9 has to be tested first: OnSimulationTick sets both bytes in a ready notice, and the
    // other order would read it as a fresh order to run.
    if (pData[9])
    {
        Vision::Error.Warning("This peer is ready to start searching.");
        sender.m_bReadyToSearch = true;
        StartHashSearch();
    }
    else if (pData[8])
        SyncFrameForHashCheck(iFrame);
    return true;
}

bool NetworkPeer::OnTimeoutFrame(const Incoming_s& in)
{
    uint64_t iNamed = 0;
    for (int i = 0; i < 8; ++i)
        iNamed |= static_cast<uint64_t>(in.m_pData[8 + i]) << (8 * i);
    PeerInfo* pNamed = FindPeer(iNamed);
    if (!pNamed)
    {
        Vision::Error.Warning("NetworkPeer : A time-out frame names a player outside the game; dropped");
        return false;
    }
    // A proposal is the named player's last frame plus the elimination delay.
    const int32_t iFrame = GetI32(in.m_pData + 4);
    const int64_t iTick = CurrentTick();
    // The named player may be behind or ahead of this machine, so the window runs from the lower
    // to the higher of the two positions, widened at both ends. At tick 1000 with the named player
    // at 960, a proposal of 960 plus ELIMINATION_DELAY falls inside.
    if (!AcceptFrame(in.m_Sender, in.m_iKind, iFrame,
                     std::min<int64_t>(iTick, pNamed->m_iFrame) - FRAME_WINDOW + NetworkTimeout::ELIMINATION_DELAY,
                     std::max<int64_t>(iTick, pNamed->m_iFrame) + FRAME_WINDOW + NetworkTimeout::ELIMINATION_DELAY))
        return false;
    if (iNamed != GetLocalSteamID())
    {
        pNamed->m_pTimeout->ReceiveTimeoutFrame(iFrame, in.m_iSender);
        return true;
    }
    // Only a player still in the game can say the game goes on without this one.
    if (in.m_Sender.IsActive() && m_iPutOutBy == 0)
    {
        // The first sender to say so is kept and later ones do not replace it; 0 means nobody has.
        m_iPutOutBy = in.m_iSender;
        Vision::Error.Warning("NetworkPeer : '%s' has put this player out of the game (not heard from for "
                              "%.0f seconds); the game goes on without it",
                              in.m_szName, NetworkTimeout::GIVE_UP_SECONDS);
    }
    return true;
}

void NetworkPeer::OnLeaveGame(const Incoming_s& in)
{
    const int32_t iTick = GetI32(in.m_pData + 4);
    Vision::Error.Warning("Player '%s' is leaving the game", in.m_szName);
    if (iTick < static_cast<int32_t>(CurrentTick()))
        Vision::Error.Warning("NetworkPeer : The leave tick %d of '%s' is already behind the current tick %u",
                              iTick, in.m_szName, CurrentTick());
    // The elimination is only queued. Done on arrival, it would fall on a different tick on each
    // machine and their game states would part. A tick already behind is queued as well and dealt
    // with on the next tick in play.
    m_PendingLeaves.push_back(PendingLeave_s{in.m_iSender, iTick});
    in.m_Sender.m_pTimeout->SetState(NetworkTimeout::NET_TIMEOUT_INACTIVE);
    const std::string sLine = std::string("<font color=\"#C0804A\">") + in.m_szName +
                              "</font> <font color=\"#FFF0C0\">$X_LOGIN_PLAYER_HAS_DISCONNECTED</font>";
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Messages.Add", false, "sfbb", sLine.c_str(), 10.0f, false,
                                       true);
    // A state of 1 is below every stage that AllPeersReachedState is asked for, yet not 0.
    // OnSimulationTick eliminates the player only while the state is not 0, so setting 0 here
    // would lose the elimination.
    in.m_Sender.m_iConnectionState = 1;
    // Called after the state change, so that the limit is worked out from the peers that still
    // count as active.
    RunToLowestAnnouncedFrame();
}

void NetworkPeer::OnSimulationTick(uint32_t iTick)
{
    if (m_iState == STATE_HUNT)
    {
        Vision::Error.Warning("Waiting to reach sync frame %d, currently on %u", m_iSyncFrame, iTick);
        if (static_cast<int32_t>(iTick) == m_iSyncFrame)
        {
            Vision::Error.Warning(
                "Peer has reached sync-frame, now alerting other peers that we are ready to binary search!");
            // Ends the tenfold speed that SyncFrameForHashCheck set for the run to this frame.
            Nimbral::SimulationManager::Instance().SetSpeed(1.0f);
            std::vector<uint8_t> bytes = Message(MSG_SYNC_FRAME, 12);
            PutI32(bytes, 4, static_cast<int32_t>(iTick));
            bytes[8] = 1;
            // Byte 9 says ready. The notice goes to this machine too, so its own m_bReadyToSearch
            // is set in OnSyncFrame like those of the others.
            bytes[9] = 1;
            SendToAll(bytes, k_EP2PSendReliable, true);
        }
        // During a hunt no turn frames are announced and no leaves are carried out; a leave that
        // falls due waits for the next tick in play.
        return;
    }
    if (m_iState != STATE_IN_GAME)
        return;
    if (iTick % TURN_FRAME_TICKS == 0)
    {
        m_iTurnFrame = static_cast<int32_t>(iTick);
        // Unsent commands must precede the announcement of this turn. If there are some, the
        // message is put off to the next Update, which sends both in the right order.
        if (ActionManager::Instance().GetOutgoingList().IsEmpty())
            DoLockstepMessage();
        else
            m_bLockstepPending = true;
    }
    for (size_t i = 0; i < m_PendingLeaves.size();)
    {
        // A leave is due once its tick is reached or passed, so late ones are still carried out.
        // With leaves at 125 and 130, tick 125 handles the first and keeps the second.
        if (m_PendingLeaves[i].m_iTick > static_cast<int32_t>(iTick))
        {
            ++i;
            continue;
        }
        // A state of 0 means the player is already out, for example after a second leave message,
        // and must not be eliminated twice. The queue entry is removed either way.
        if (PeerInfo* pInfo = FindPeer(m_PendingLeaves[i].m_iSteamID);
            pInfo && pInfo->m_iConnectionState != 0)
        {
            pInfo->m_iConnectionState = 0;
            if (Player* pPlayer = PlayerManager::sm_singleton.GetPlayerByIndex(
                    static_cast<uint32_t>(pInfo->m_iPlayerIndex)))
                pPlayer->Eliminate();
        }
        // There is no step forward here because the erase moves the next entry into place i.
        m_PendingLeaves.erase(m_PendingLeaves.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void NetworkPeer::OnGameLoaded()
{
    // Only the load that Update began counts. A game loaded in any other state keeps its teams and
    // players as they are.
    if (m_iState != STATE_LOADING)
        return;
    TeamManager::sm_singleton.DestroyAllTeams();
    // In player order, not by Steam ID: the service hands out IDs in the order the players
    // happened to connect, and teams are named and ordered as they are made, which the game
    // state holds. The same game must make the same teams whoever reached the hub first.
    std::vector<const PeerInfo*> ordered;
    for (const auto& [id, pInfo] : m_Peers)
        ordered.push_back(pInfo.get());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PeerInfo* a, const PeerInfo* b)
                     { return a->m_iPlayerIndex < b->m_iPlayerIndex; });
    for (const PeerInfo* pInfo : ordered)
    {
        const uint64_t id = pInfo->m_iSteamID;
        Player* pPlayer =
            PlayerManager::sm_singleton.GetPlayerByIndex(static_cast<uint32_t>(pInfo->m_iPlayerIndex));
        if (!pPlayer)
            continue;
        pPlayer->SetName(GetPersonaName(id));
        if (pInfo->m_iPlayerIndex < 8)
        {
            // The colour is packed with alpha in the top byte, then red, green and blue.
            // 0xFF8040C0 gives red 0x80, green 0x40, blue 0xC0 and alpha 0xFF.
            const uint32_t c = pInfo->m_iColour;
            pPlayer->SetColor(VColorRef(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                        static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)));
        }
        Vision::Error.SystemMessage("Player '%s' being assigned to team %d", pPlayer->GetName().AsChar(),
                                    pInfo->m_iTeam);
        if (Team* pTeam =
                TeamManager::sm_singleton.CreateTeam(static_cast<uint32_t>(pInfo->m_iTeam), VString("")))
            pTeam->AddMember(pPlayer);
    }
    const SteamLobby* pLobby = SteamManager::ms_instance.GetLobby();
    const std::string sEstates = pLobby ? pLobby->GetEstateAssignment() : std::string();
    const std::string sOptions = pLobby ? pLobby->GetGameOptions() : std::string();
    Nimbral::ScriptTools::RunLuaScript(nullptr, "GameSettings.AssignEstates", false, "s", sEstates.c_str());
    Nimbral::ScriptTools::RunLuaScript(nullptr, "GameSettings.Apply", false, "s", sOptions.c_str());
    Nimbral::SimulationManager::Instance().SetPaused(true);
    // Sent only after teams, names and settings are in place, because the peers take it to mean
    // this machine is finished. Its own copy raises its entry to 4, without which Update would
    // wait in STATE_LOADED.
    SendToAll(Message(MSG_GAME_LOADED, 4), k_EP2PSendReliable, true);
    SetState(STATE_LOADED);
}

void NetworkPeer::SyncFrameForHashCheck(int32_t iFrame)
{
    if (SyncLog::IsTraceActive())
        SyncLog::Instance().LogGlobal("HASH MISMATCH, RUNNING TO FRAME %d", iFrame);
    // Among several orders the latest frame wins: while hunting for 200, orders for 180 or 200 are
    // dropped and one for 220 takes over. Machines that get the orders in a different sequence
    // still end at the same frame.
    if (m_iState == STATE_HUNT && m_iSyncFrame >= iFrame)
        return;
    Vision::Error.Warning("NetworkPeer::SyncFrameForHashCheck(%d)", iFrame);
    Nimbral::SimulationManager& sim = Nimbral::SimulationManager::Instance();
    if (iFrame == static_cast<int32_t>(CurrentTick()))
        Vision::Error.Warning("Already at frame, halting");
    else
        Vision::Error.Warning("Running to frame %d", iFrame);
    sim.RunToFrame(static_cast<uint32_t>(iFrame));
    m_iSyncFrame = iFrame;
    // Assigned directly and not through SetState, so no status text goes to the lobby script. From
    // here Update does its hunt work only, and OnSimulationTick watches for m_iSyncFrame.
    m_iState = STATE_HUNT;
    // The high speed shortens the way to the sync frame; the run-to frame set above is what ends
    // the run there.
    sim.SetSpeed(10.0f);
}

// With no active peer the answer is true, which lets StartHashSearch go on and end the hunt.
bool NetworkPeer::AllPeersReadyToSearch() const
{
    // A peer that has left is not waited for: it would hold the hunt for ever.
    for (const auto& [id, pInfo] : m_Peers)
        if (pInfo->IsActive() && !pInfo->m_bReadyToSearch)
            return false;
    return true;
}

NetworkPeer::PeerInfo* NetworkPeer::GetFirstActivePeer() const
{
    for (const auto& [id, pInfo] : m_Peers)
        if (pInfo->IsActive())
            return pInfo.get();
    return nullptr;
}

void NetworkPeer::StartHashSearch()
{
    if (m_iState != STATE_HUNT || !AllPeersReadyToSearch())
        return;
    Vision::Error.Warning("All players ready to search, sending off initial message to all players");
    // Clearing the flags makes the search start once. Update calls this method again on its next
    // pass, which then stops at AllPeersReadyToSearch until the peers report anew.
    for (const auto& [id, pInfo] : m_Peers)
        pInfo->m_bReadyToSearch = false;
    std::vector<uint8_t> request = Message(MSG_HASH_REQUEST, 16);
    PutI32(request, 4, 0);
    PutI32(request, 8, static_cast<int32_t>(NetworkPeerSync::GetSyncEntities(-1, -1).size()));
    // Marks the request as part of the search; OnHashRequest returns the mark in byte 20 of its
    // reply.
    request[12] = 1;
    const PeerInfo* pTarget = GetFirstActivePeer();
    const uint64_t iMe = GetLocalSteamID();
    // Waiting counts only the replies asked for here.
    m_pSync->ClearWaiting();
    // The first active peer is the hub: it asks all other active peers, and each of them asks only
    // the hub. With A first among A, B and C, A asks B and C, while B and C each ask A. With no
    // active peer this branch runs too and asks nobody.
    if (!pTarget || pTarget->m_iSteamID == iMe)
    {
        for (const auto& [id, pInfo] : m_Peers)
            if (id != iMe && pInfo->IsActive())
            {
                m_pSync->SetWaiting(id, 1);
                Send(id, request, k_EP2PSendReliable);
            }
    }
    else
    {
        m_pSync->SetWaiting(pTarget->m_iSteamID, 1);
        Send(pTarget->m_iSteamID, request, k_EP2PSendReliable);
    }
    // Nobody was asked, as when this is the only peer still active, so no reply would come to end
    // the hunt.
    if (!m_pSync->IsWaitingForHashes())
        EndFrameSync();
}

void NetworkPeer::EndFrameSync()
{
    Vision::Error.Warning("NetworkPeer::EndFrameSync");
    Nimbral::SimulationManager& sim = Nimbral::SimulationManager::Instance();
    sim.ClearRunToFrame();
    for (const auto& [id, pInfo] : m_Peers)
        pInfo->m_bReadyToSearch = false;
    m_iState = STATE_IN_GAME;
    // The frame last announced dates from before the hunt. Taking the current tick and announcing
    // it at once gives the peers a fresh frame without waiting for the next multiple of
    // TURN_FRAME_TICKS.
    m_iTurnFrame = static_cast<int32_t>(CurrentTick());
    DoLockstepMessage();
    sim.SetSpeed(1.0f);
}

void NetworkPeer::OnP2PSessionRequest(uint64_t iRemote)
{
    // Sessions are accepted only from players in m_Peers, so a player must be added before that
    // player's request arrives.
    if (!FindPeer(iRemote) || !m_pClient)
        return;
    m_pClient->AcceptP2PSessionWithUser(iRemote);
    Vision::Error.SystemMessage("NetworkHost : P2P Session Request");
}

void NetworkPeer::OnP2PSessionConnectFail(uint64_t iRemote)
{
    Vision::Error.SystemMessage("Session connect failed with user '%s'", GetPersonaName(iRemote));
}

void NetworkPeer::OnIPCFailure()
{
    // The flag is shared by all peer objects for the life of the process, so a later failure
    // raises no second box. MessageBoxA holds the calling thread until it is dismissed.
    static bool s_bNoticed = false;
    if (s_bNoticed)
        return;
    s_bNoticed = true;
    Vision::Error.Warning("Steam IPC Failure, shutting down");
    MessageBoxA(nullptr, "Connection to Steam Lost, Exiting", "Steam Connection Error", 0);
}

void NetworkPeer::OnSteamShutdown()
{
    static bool s_bNoticed = false;
    if (s_bNoticed)
        return;
    s_bNoticed = true;
    Vision::Error.Warning("Steam shutdown request!");
}

std::string NetworkPeer::GetStatusText() const
{
    std::string s = "Player status:\r\n";
    for (const auto& [id, pInfo] : m_Peers)
    {
        s += GetPersonaName(id);
        // The texts cover the stages before play, so a peer at 0 or 1 is listed by name alone.
        switch (pInfo->m_iConnectionState)
        {
        case 2:
            s += " is connected, and waiting for everyone else to connect";
            break;
        case 3:
            s += " is fully connected, and is now waiting for the map to load (loaded percentage: " +
                 std::to_string(static_cast<int>(pInfo->m_fLoadPercentage)) + ")";
            break;
        case 4:
            s += " has loaded the map, and is waiting for everyone else to finish loading";
            break;
        case 5:
            s += " is waiting for the game to start";
            break;
        default:
            break;
        }
        s += "\r\n";
    }
    return s;
}

void NetworkPeer::SendLoadProgress()
{
    // A machine that is not in its own peer list has no entry to update and sends nothing.
    PeerInfo* pMe = FindPeer(GetLocalSteamID());
    if (!pMe)
        return;
    const float fPercent = Nimbral::GameManager::Instance().GetLoadedPercentage();
    std::vector<uint8_t> bytes = Message(MSG_LOAD_PROGRESS, 8);
    PutI32(bytes, 4, std::bit_cast<int32_t>(fPercent));
    // Not sent to itself, since the line after the send sets the local entry directly.
    SendToAll(bytes, k_EP2PSendReliable, false);
    pMe->SetLoadPercent(fPercent);
}

void NetworkPeer::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!pData)
        return;
    // All registrations of this object arrive here, and the sender's address tells them apart. The
    // cast to SimulationTickDataObject holds only for this sender, so the comparison must come
    // first.
    if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnSimulationTick)
        OnSimulationTick(static_cast<Nimbral::SimulationTickDataObject*>(pData)->m_iTick);
    else if (pData->m_pSender == &Nimbral::FrameworkCallbacks::OnGameLoaded)
        OnGameLoaded();
    else if (pData->m_pSender == &Vision::Callbacks.OnAfterSceneLoaded && m_iState == STATE_LOADING)
        SendLoadProgress(); // the map's scene is in: the others see it, not 0 until the end
    else if (pData->m_pSender == &Vision::Callbacks.OnRenderHook && m_bDebugOverlay)
    {
        if (m_iState != STATE_IN_GAME)
            Vision::Message.Print(200, 550, GetStatusText().c_str());
        Vision::Message.Print(
            100, 185,
            VString::Printf("Speed: %f",
                            static_cast<double>(Nimbral::SimulationManager::Instance().GetSpeed()))
                .AsChar());
        // Peers are listed 15 apart from 200 down, so the third one stands at 230.
        int y = 200;
        const uint64_t iMe = GetLocalSteamID();
        for (const auto& [id, pInfo] : m_Peers)
        {
            Vision::Message.Print(100, y,
                                  VString::Printf("[%s] %s (%d): L:%d {ping:%d} %s",
                                                  pInfo->IsActive() ? "*" : " ", GetPersonaName(id),
                                                  static_cast<int>(static_cast<uint32_t>(id)),
                                                  pInfo->m_iFrame, pInfo->m_iPing, id == iMe ? "(me)" : "")
                                      .AsChar());
            y += 15;
        }
    }
}
} // namespace TorvaneBase

namespace TorvaneBase
{
// Gives the simulation tick a key of its own and 0 to the other callbacks, so the special ordering
// touches only this peer's place among the tick's listeners.
int64_t NetworkPeer::GetCallbackSortingKey(VisCallback_cl* pCallback)
{
    return pCallback == &Nimbral::FrameworkCallbacks::OnSimulationTick ? 100 : 0;
}
} // namespace TorvaneBase
