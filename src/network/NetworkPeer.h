#pragma once
// The lockstep peer of one network game on this machine. There is no server: every machine
// holds a peer with a record for every player (itself included), connects, loads the map in step
// with the others, starts on the same tick and then keeps the simulations in lockstep.
//
// Model of play: every command submitted on any machine goes out in one batch per network step
// to every peer, the sender included, and each machine queues only the copy it receives, so all
// run the same bytes on the same stamped tick. Every 10 ticks each peer announces its turn frame
// (after a state hash); nobody runs more than RUN_AHEAD_LIMIT ticks beyond the lowest frame an
// active peer announced, and a command is stamped 21 ticks after the tick it is made on, so
// its batch reaches everyone before anyone gets to that tick. Speed control keeps the peers
// close, so the limit rarely bites. Leaving players are eliminated on a tick announced ahead.
//
// Messages (channel 0, one per packet, little-endian, every one but the batch opens with its
// int32 kind; padding is sent as zero and ignored):
//   1  ping reply      4 bytes
//   3  hash request    16: int32 start, int32 end, uint8 search flag, 3 padding
//   5  connect         4
//   7  command batch   uint8 7, int32 count, the packed commands (no int32 kind)
//   8  leaving         exactly 4
//   9  ping            4
//   10 turn frame      8: int32 frame
//   11 fully connected exactly 4
//   12 state hash      24: int32 frame, int32 start, int32 end, int32 hash, uint8 search, 3 pad
//   13 sync frame      12: int32 frame, uint8 run-to, uint8 ready, 2 padding
//   14 timeout frame   16: int32 frame, uint64 Steam ID
//   15 game loaded     4
//   16 all loaded      4
//   17 load progress   8: float percentage
//   18 leave game      8: int32 tick
// A message shorter than its layout is dropped with a warning; nothing a peer sends can stop
// this machine.
//
// Frames a peer names (kinds 10, 12, 13, 14) steer everyone's run-ahead limit (and a leaving tick), so
// each is taken only within FRAME_WINDOW of where a peer in lockstep can be: a turn frame never
// goes back and is never more than the window beyond this machine's tick; a hash or sync frame
// lies within the window of this tick (a hash may also be as old as the hash cache); a time-out
// proposal is the named player's frame plus the elimination delay. Anything else is ignored,
// with one warning naming the peer (further ones are counted, not logged).
//
// Being put out: a peer that gives this player up sends it kind 14 naming this player itself
// (and again whenever it hears from it afterwards), so a player that was stopped longer than
// the give-up learns, when it resumes, that the game goes on without it (GetPutOutBy), instead
// of waiting for peers who no longer wait for it. Commands of a player given up are dropped.

#include "network/NetworkPeerSync.h"
#include "network/NetworkTimeout.h"
#include "scenario/MapSettings.h"
#include "steam/SteamCallbacks.h"
#include "steam/SteamTypes.h"
#include "vision/VisCallback.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SteamClient;

namespace TorvaneBase
{
class NetworkPeer;

class NetworkPeer : public IVisCallbackHandler_cl
{
public:
    static constexpr int32_t STATE_IDLE = 0;
    static constexpr int32_t STATE_CONNECTING = 1;
    static constexpr int32_t STATE_CONNECTED = 2;
    static constexpr int32_t STATE_LOADING = 3;
    static constexpr int32_t STATE_LOADED = 4;
    static constexpr int32_t STATE_ALL_LOADED = 5;
    static constexpr int32_t STATE_IN_GAME = 6;
    static constexpr int32_t STATE_HUNT = 7;
    static constexpr int32_t STATE_CLOSED = 8;

    enum MessageKind_e : int32_t
    {
        MSG_PING_REPLY = 1,
        MSG_HASH_REQUEST = 3,
        MSG_CONNECT = 5,
        MSG_COMMAND_BATCH = 7,
        MSG_LEAVING = 8,
        MSG_PING = 9,
        MSG_TURN_FRAME = 10,
        MSG_FULLY_CONNECTED = 11,
        MSG_STATE_HASH = 12,
        MSG_SYNC_FRAME = 13,
        MSG_TIMEOUT_FRAME = 14,
        MSG_GAME_LOADED = 15,
        MSG_ALL_LOADED = 16,
        MSG_LOAD_PROGRESS = 17,
        MSG_LEAVE_GAME = 18,
    };

    // Turn frames fall on ticks divisible by this.
    static constexpr int32_t TURN_FRAME_TICKS = 10;
    // How far a peer may run beyond the lowest announced frame: two turn frames, so one late
    // announcement does not stall anybody.
    static constexpr int32_t RUN_AHEAD_LIMIT = 20;
    // A connection round not finished after this many seconds is sent again.
    static constexpr float CONNECT_RESEND_SECONDS = 10.0f;
    // Pings go out no more often than this (unreliably; a lost one is simply not answered).
    static constexpr float PING_SECONDS = 5.0f;
    // The first size of the batch buffer; it doubles as needed.
    static constexpr int32_t BATCH_BUFFER_BYTES = 1024;
    // How far a frame a peer names may lie beyond where a peer in lockstep can be: the run-ahead
    // limit plus two turn frames of slack for messages under way.
    static constexpr int32_t FRAME_WINDOW = RUN_AHEAD_LIMIT + 2 * TURN_FRAME_TICKS;
    // A player given up is told so again at most this often while it still sends.
    static constexpr double TELL_OUT_SECONDS = 1.0;

    // Player colours by the lobby's colour index, packed 0xAARRGGBB.
    static constexpr uint32_t PLAYER_COLOURS[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                                   0xFF00FFFFu, 0xFFFF00FFu, 0xFF6E6E6Eu, 0xFFEEEEEEu};

    // One player of the game as this machine knows it.
    class PeerInfo
    {
    public:
        PeerInfo(NetworkPeer* pOwner, uint64_t iSteamID)
            : m_iSteamID(iSteamID), m_pOwner(pOwner),
              m_pTimeout(std::make_unique<NetworkTimeout>(pOwner, iSteamID))
        {
        }

        // k: 0 waiting for connections, 1 loading, 2 finished loading, 3 waiting to start.
        void ShowStatus(int32_t k);
        void SetLoadPercent(float fPercent);
        bool IsActive() const { return m_iConnectionState >= 2; }

        uint64_t m_iSteamID = 0;
        double m_fLastHeard = 0.0;
        int32_t m_iFrame = 0;
        int32_t m_iPing = 0;
        bool m_bReadyToSearch = false;
        int32_t m_iPlayerIndex = 0;
        uint32_t m_iColour = 0;
        float m_fLoadPercentage = 0.0f;
        int32_t m_iTeam = 0;
        NetworkPeer* m_pOwner = nullptr;
        std::unique_ptr<NetworkTimeout> m_pTimeout;
        // Frames of this peer ignored as outside the window (only the first is logged).
        int32_t m_iIgnoredFrames = 0;
        // When this peer, given up, was last told it is out.
        double m_fToldOutTime = -1.0e9;
        // 0 left or timed out, 1 announced leaving, 2 connect arrived, 3 fully connected,
        // 4 map loaded, 5 knows all have loaded.
        int32_t m_iConnectionState = 0;
    };

    // What the lobby and the runner read of a player.
    struct PeerRecord_s
    {
        uint64_t m_iSteamID = 0;
        int32_t m_iConnectionState = 0;
    };

    NetworkPeer();
    // The peer the lobby's start message creates: the number of players announced and the map.
    // It talks over the client given (none: the peer only keeps its tables, for tests of callers).
    NetworkPeer(int32_t iPlayerCount, const MapSettings_s& map, SteamClient* pClient = nullptr);
    ~NetworkPeer() override;

    // Adds a player's record: its lobby colour index (outside 0..7 the first colour), team and
    // slot (its player index).
    void AddPlayer(uint64_t iSteamID, int32_t iColourIndex = 0, int32_t iTeam = 0, int32_t iSlot = 0);
    std::vector<PeerRecord_s> GetPlayers() const;
    PeerInfo* FindPeer(uint64_t iSteamID) const;
    const std::map<uint64_t, std::unique_ptr<PeerInfo>>& GetPeerTable() const { return m_Peers; }
    int32_t GetPlayerCount() const { return m_iPlayerCount; }
    const MapSettings_s& GetMapSettings() const { return m_MapSettings; }
    uint64_t GetLocalSteamID() const;
    // The player's name as the service knows it ("" for an unknown user).
    const char* GetPersonaName(uint64_t iSteamID) const;
    // Kind 14: the elimination tick this machine proposes for a silent peer.
    void SendTimeoutFrame(uint64_t iTarget, int32_t iFrame, uint64_t iWatched);
    // The peer who told this machine that it has been put out of the game; 0 while it is in.
    uint64_t GetPutOutBy() const { return m_iPutOutBy; }

    // Starts (or restarts) the connection round with every player not yet fully connected.
    void InitiateConnections();
    bool HasInitiatedConnections() const { return m_bConnectionsInitiated; }

    // The network step (30 a second).
    void Update();
    // One received packet.
    void HandleMessage(const uint8_t* pData, uint32_t iLength, uint64_t iSender);
    // Reads a command batch into the execution and history lists.
    void ReceiveActions(const uint8_t* pData, uint32_t iLength, uint64_t iSender);
    void DoLockstepMessage();
    // A hash of the whole game state at the end of play, as kind 12 {frame, -1, -1, hash} to
    // every peer and this machine: compared like the turn-frame hashes, it catches a desync
    // those (of actors and buildings only) cannot see.
    void SendFinalHash(int32_t iFrame, int32_t iHash);
    void RunToLowestAnnouncedFrame();
    void UpdateGameSpeed();
    void LeaveGame();
    bool AllPeersReachedState(int32_t iState) const;

    int32_t GetState() const { return m_iState; }
    void SetState(int32_t iState);
    // Whether the peer's state counts as a running network game.
    bool IsGameRunning() const { return m_iState != STATE_IDLE && m_iState != STATE_CLOSED; }
    int32_t GetTurnFrame() const { return m_iTurnFrame; }
    void SetTurnFrame(int32_t iFrame) { m_iTurnFrame = iFrame; }

    int32_t GetLocalPlayerIndex() const { return m_iLocalPlayerIndex; }
    void SetLocalPlayerIndex(int32_t iIndex) { m_iLocalPlayerIndex = iIndex; }
    bool GetDebugOverlay() const { return m_bDebugOverlay; }
    void SetDebugOverlay(bool bOn) { m_bDebugOverlay = bOn; }
    std::string GetStatusText() const;

    // Records the turn frame the peer of that Steam ID announced (a new Steam ID joins the table).
    void SetPeerFrame(uint64_t iSteamID, int32_t iFrame);
    // The largest of the current simulation tick and every peer's announced frame, all compared
    // as unsigned numbers.
    uint32_t GetHighestAnnouncedFrame() const;

    struct PendingLeave_s
    {
        uint64_t m_iSteamID;
        int32_t m_iTick;
    };
    const std::vector<PendingLeave_s>& GetPendingLeaves() const { return m_PendingLeaves; }

    // How the map is loaded when every peer is fully connected: by default the world of the
    // absolute map path and a new game on it. Tests replace it.
    using LoadMapFunc = std::function<bool(const char* szAbsolutePath)>;
    void SetLoadMapFunction(LoadMapFunc fn) { m_fnLoadMap = std::move(fn); }
    NetworkPeerSync& GetSync() { return *m_pSync; }

    // The desync hunt: halt on an agreed frame, compare hashes there, resume.
    void SyncFrameForHashCheck(int32_t iFrame);
    bool AllPeersReadyToSearch() const;
    void StartHashSearch();
    PeerInfo* GetFirstActivePeer() const;
    void EndFrameSync();
    int32_t GetSyncFrame() const { return m_iSyncFrame; }

    // The simulation tick, the game-loaded callback and the render hook.
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;
    // After the other handlers of a tick (the commands run first), before the late ones.
    int64_t GetCallbackSortingKey(VisCallback_cl* pCallback) override;
    void OnSimulationTick(uint32_t iTick);
    void OnGameLoaded();
    // Kind 17 with how far this machine's map load has come, to the others and to its own record.
    void SendLoadProgress();
    // Service callbacks: sessions are accepted only from players of this game.
    void OnP2PSessionRequest(uint64_t iRemote);
    void OnP2PSessionConnectFail(uint64_t iRemote);
    void OnIPCFailure();
    void OnSteamShutdown();

private:
    void Send(uint64_t iTarget, const std::vector<uint8_t>& bytes, int32_t eSendType);
    void SendToAll(const std::vector<uint8_t>& bytes, int32_t eSendType, bool bIncludeSelf);
    static std::vector<uint8_t> Message(int32_t iKind, size_t iBytes);
    void SendActions();
    void RefreshTimeouts(uint64_t iSender);
    // Whether the frame lies in [iLowest, iHighest]; if not, the first time for this peer, a
    // warning naming it.
    bool AcceptFrame(PeerInfo& sender, int32_t iKind, int64_t iFrame, int64_t iLowest, int64_t iHighest);
    // A peer given up that still sends is told (again) that it is out.
    void TellPutOut(PeerInfo& peer);

    // A received packet past the checks every kind shares (length, sender, put out), with what
    // its handler reads of it.
    struct Incoming_s
    {
        PeerInfo& m_Sender;
        uint64_t m_iSender;
        const char* m_szName; // the sender's persona name
        const uint8_t* m_pData;
        uint32_t m_iLength; // at least the kind's minimum
        int32_t m_iKind;
    };
    // A packet from a user outside the peer table: its warning.
    void WarnStranger(int32_t iKind);
    // The kind's own handling; each returns false for a packet dropped (no time-out refreshed).
    bool HandleKind(const Incoming_s& in);
    bool OnConnectionStep(const Incoming_s& in); // connect, leaving, connected, loaded, progress
    bool OnTurnFrame(const Incoming_s& in);
    bool OnHashRequest(const Incoming_s& in);
    bool OnStateHash(const Incoming_s& in);
    bool OnSyncFrame(const Incoming_s& in);
    bool OnTimeoutFrame(const Incoming_s& in);
    void OnLeaveGame(const Incoming_s& in);

    SteamClient* m_pClient = nullptr;
    MapSettings_s m_MapSettings;
    int32_t m_iPlayerCount = 0;
    int32_t m_iState = STATE_IDLE;
    std::map<uint64_t, std::unique_ptr<PeerInfo>> m_Peers; // ordered by Steam ID, unsigned
    bool m_bLockstepPending = false;
    int32_t m_iTurnFrame = 0;
    int32_t m_iLocalPlayerIndex = 0;
    bool m_bDebugOverlay = false;
    double m_fLastPingTime = 0.0;
    double m_fLastConnectTime = 0.0;
    int32_t m_iLoadStepCounter = 0;
    int32_t m_iSyncFrame = 0;
    std::vector<PendingLeave_s> m_PendingLeaves;
    bool m_bConnectionsInitiated = false;
    bool m_bJoinedCallbacks = false;
    uint64_t m_iPutOutBy = 0;
    std::unique_ptr<NetworkPeerSync> m_pSync;
    CCallback<P2PSessionRequest_t> m_P2PSessionRequest;
    CCallback<P2PSessionConnectFail_t> m_P2PSessionConnectFail;
    CCallback<IPCFailure_t> m_IPCFailure;
    CCallback<SteamShutdown_t> m_SteamShutdown;
    LoadMapFunc m_fnLoadMap;
};
} // namespace TorvaneBase
