#pragma once
// This machine's view of one lobby, as its host (the owner) or as a member. The host picks the
// map and publishes it with the game settings as lobby data; members check they have the map
// (or fetch it from the host in chunks), pick colours and teams through the host, go ready and
// chat; the host starts the game, and the start protocol creates the lockstep peer everywhere:
//   host: chat 4 (start, member count) -> everyone: peer made, chat 5 (ready for connection)
//   host, once every member said 5: chat 6 (initiate connections) -> everyone: connection round
// Only the owner's word counts for kick, colour, start, initiate and team messages; everyone
// else's are ignored. The lobby screen is drawn by the interface scripts' HUD.Lobby functions;
// texts from other players reach them only as string values, never as script source.
//
// The lobby password never crosses the network: the lobby data says only whether one is needed
// ("RequiresPassword"), and both sides prove they know it by a key exchange (PasswordProof, which
// gives the layout of every value) over peer-to-peer, once per joiner:
//   joiner -> owner  12  int32 12, 16-byte session ID, 32-byte joiner share Ya      (52 bytes)
//   owner -> joiner  13  int32 13, 32-byte owner share Yb, 32-byte owner proof      (68 bytes)
//   joiner -> owner  15  int32 15, 32-byte member proof                             (36 bytes)
//   owner -> joiner  16  int32 16: accepted   or   14  int32 14: refused             (4 bytes)
// A joiner whose owner cannot prove the password (a squatter of the lobby's name) leaves without
// answering. The host gates a password lobby at the service: a joiner waits there without a seat,
// slot, colour or team until its proof is accepted and the host admits it; a wrong proof, a
// second exchange, a share that is no group element, or no proof within PROOF_WAIT_SECONDS gets
// the refusal and a kick the service carries out (the kicked user cannot come back to the
// lobby). The refusal is sent before the kick, so the joiner reads a refusal, not a kick; until
// the kick has taken effect, whatever else a refused joiner sends gets nothing.
//
// Chat messages (first byte the kind, little-endian; shorter than the layout: ignored):
//   0  int32 0, 12 zero bytes, text, zero byte      anyone         chat line
//   1  int32 1, 4 zero bytes, u64 target           owner          target leaves
//   3  int32 3, int32 colour, u64 target           owner          target sets "Color"
//   4  int32 4, int32 member count                 owner          peer created
//   5  int32 5                                     member         host counts
//   6  int32 6                                     owner          connection round
//   7  int32 7, uint32 checksum field (1)          member         host sends the map
//  10  int32 10, u64 target, int32 team            owner          target sets "Team"
// Peer-to-peer messages while no game runs (first int32 the kind):
//   2  int32 wanted colour (member -> owner)        8  map chunk, 102420 bytes (owner -> member)
//   9  int32 offset acknowledged (member -> owner)  11 int32 wanted team, -1 any (member -> owner)
//  12, 13, 14, 15, 16  the password proof above
// Map chunk (kind 8): int32 8, 102400 data bytes (the first "length" valid, the rest zero),
// int32 total size, int32 offset, int32 length, uint32 map checksum.
//
// The password proof is in SteamLobbyPassword.cpp, the map and its transfer in SteamLobbyMap.cpp,
// the message kinds and field helpers in SteamLobbyMessages.h.

#include "network/PasswordProof.h"
#include "scenario/EstateMapInfo.h"
#include "scenario/MapSettings.h"
#include "steam/SteamCallbacks.h"
#include "vision/VisTypedEngineObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TorvaneBase
{
class SteamManager;

class SteamLobby : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(SteamLobby)

public:
    static constexpr int32_t MAX_MEMBERS = 8;
    static constexpr int32_t COLOUR_COUNT = 8;
    static constexpr int32_t MAX_TEAM = 8;
    static constexpr size_t MAX_CHAT_TEXT = 2048;
    static constexpr uint32_t CHUNK_DATA = 102400;
    static constexpr uint32_t CHUNK_MESSAGE = 102420;
    // The largest map a member accepts to receive: far above any real map, far below what a
    // hostile size could make it allocate.
    static constexpr int32_t MAX_MAP_BYTES = 256 * 1024 * 1024;
    static constexpr size_t MAX_PASSWORD = 256;
    // How long a joiner has to prove the password, and how long a joiner waits for the owner's
    // proof, before the other side gives up on it.
    static constexpr double PROOF_WAIT_SECONDS = 10.0;
    // Why this machine left (or is leaving) a lobby, for whoever drives the lobby.
    enum LeaveReason_e
    {
        LEAVE_NONE = 0,
        LEAVE_REMOVED,        // the service no longer holds us in the lobby (kicked, or no seat)
        LEAVE_REFUSED,        // the host refused our password
        LEAVE_OWNER_UNPROVED, // the owner did not prove the password: not the lobby we meant
        LEAVE_NO_PASSWORD,    // the lobby asks a password and we were given none
        LEAVE_NOT_ENTERED,    // the service did not let us in
        LEAVE_HOST_GONE,      // the host left
        LEAVE_KICKED,         // the host's kick message named us
    };
    // The player colour table, 0xRRGGBB by colour index.
    static const uint32_t PLAYER_COLOURS[COLOUR_COUNT];

    struct MemberRecord_s
    {
        bool m_bReady = false;
        int32_t m_iColour = -1;
        bool m_bReadyForConnection = false;
        int32_t m_iTeam = 0;
        bool m_bEstateTokenMade = false;
        int32_t m_iSlot = 0;
        bool m_bPasswordProved = false; // host's view; members without a password need none
        bool m_bChallenged = false;     // host: the owner's share and proof went out
        PasswordProof::Proof m_ExpectedProof{}; // host: the member proof that exchange calls for
        double m_dSeenAt = -1.0; // host: engine time the member was first seen waiting
    };

    SteamLobby() = default; // created by class name: an empty lobby, attached to nothing
    // Host: asks the service for a public lobby of 8. Member: joins the lobby of that ID with the
    // password given (empty when the lobby asks none).
    SteamLobby(SteamManager* pManager, bool bHost, uint64_t iLobbyID,
               const std::string& sPassword = std::string());
    ~SteamLobby() override;

    void SelectMap(const std::string& sMapFileName);
    void ShowMap();
    void BroadcastMapChange();
    void SetReady(bool bReady);
    void StartGame();
    void KickPlayer(uint32_t iPlayerID);
    void CycleTeam(uint32_t iPlayerID);
    void ToggleGameLocked();
    void RequestPlayerColor(int32_t iColour);
    void SendChatMessage(const std::string& sText);
    uint64_t GetMemberByPlayerID(uint32_t iPlayerID) const;
    // The member's slot: its place among the seated members in Steam's order; -1 for none.
    int32_t GetMemberIndex(uint64_t iSteamID) const;
    int32_t GetFreeTeam() const;
    int32_t FindFreeColour(int32_t iStart, uint64_t iSteamID) const;
    void RefreshPlayerSlots();
    void UpdateStartButton();
    void OnJoinedOrCreated();
    void OnMemberDataChanged(uint64_t iMember);
    bool AllReadyForConnection() const;
    void SetGameOptionsString(const std::string& sText);
    void SetEstateAssignmentString(const std::string& sText);

    // Steam handlers (public for the manager's packet pump and for tests).
    void OnLobbyCreated(const LobbyCreated_t& result, bool bIOFailure);
    void OnLobbyEntered(const LobbyEnter_t& result, bool bIOFailure);
    void OnLobbyDataUpdate(const LobbyDataUpdate_t& update);
    void OnLobbyChatUpdate(const LobbyChatUpdate_t& update);
    void OnLobbyChatMessage(const LobbyChatMsg_t& message);
    void OnPersonaStateChange(const PersonaStateChange_t& change);
    void OnP2PMessage(const uint8_t* pData, uint32_t iLength, uint64_t iSender);

    // Once per network step, before the packets are read: the proof deadlines on both sides, and
    // on a member, whether the service still holds us in the lobby.
    void Update();

    // Host: sends the chunk of the map file at the offset to the target.
    void SendMapChunk(uint64_t iTarget, const std::string& sMapPath, int32_t iOffset);

    bool IsHost() const { return m_bHost; }
    uint64_t GetLobbyID() const { return m_iLobbyID; }
    const std::string& GetLobbyName() const { return m_sLobbyName; }
    void SetLobbyName(const std::string& sName) { m_sLobbyName = sName.substr(0, 32); }
    void SetPassword(const std::string& sPassword) { m_sPassword = sPassword; }
    const MapSettings_s& GetMapSettings() const { return m_MapSettings; }
    // The estates of the selected map, from its "estate_map_info.dat"; none when the map has no
    // such record (or no map is selected).
    EstateMapInfo* GetEstateMapInfo() const { return m_spEstateMapInfo; }
    int32_t GetStartState() const { return m_iStartState; }
    bool IsLocked() const { return m_bLocked; }
    const std::string& GetGameOptions() const { return m_sGameOptions; }
    const std::string& GetEstateAssignment() const { return m_sEstateAssignment; }
    const std::map<uint64_t, MemberRecord_s>& GetMembers() const { return m_Members; }
    LeaveReason_e GetLeaveReason() const { return m_eLeaveReason; }
    // A joiner of a password lobby: whether the host has accepted our proof.
    bool IsPasswordAccepted() const { return m_eProof == PROOF_ACCEPTED; }
    bool IsReceivingMap() const { return m_bMapRequested; }
    // Whether the member holds a seat: on the host, proved (or no password asked); on a member,
    // admitted by the service. Whoever waits at a password lobby's gate has no slot and no part
    // in the game.
    bool IsSeated(uint64_t iSteamID) const;

private:
    SteamClient* Client() const;
    uint64_t LocalID() const;
    MemberRecord_s& Record(uint64_t iSteamID) { return m_Members[iSteamID]; }
    const MemberRecord_s* FindRecord(uint64_t iSteamID) const;
    bool IsOwner(uint64_t iSteamID) const;
    bool NeedsPassword() const { return m_bHost && !m_sPassword.empty(); }
    bool HasProvedPassword(uint64_t iSteamID) const;
    void SendChat(const std::vector<uint8_t>& message);
    void SendP2P(uint64_t iTarget, const std::vector<uint8_t>& message);
    void RequestLeave(LeaveReason_e eReason = LEAVE_NONE);
    void RefusePassword(uint64_t iMember, const char* szWhy);
    void OnJoinerChallenge(const uint8_t* pData, uint32_t iLength, uint64_t iSender);
    void OnOwnerProof(const uint8_t* pData, uint32_t iLength, uint64_t iSender);
    void OnPasswordAccepted();
    void SendKick(uint64_t iMember);
    void LoadEstateMapInfo();
    void ReceiveMapChunk(const uint8_t* pData, uint64_t iSender);
    void StoreReceivedMap();
    void OnMemberProof(const uint8_t* pData, uint32_t iLength, uint64_t iSender);

    // A lobby chat entry as read, with what the kinds' handlers ask of its sender. Each handler
    // ignores an entry shorter than its kind's layout.
    struct ChatEntry_s
    {
        SteamClient& m_Client;
        const uint8_t* m_pData;
        size_t m_iLength; // at least 1: the kind
        uint64_t m_iSender;
        bool m_bFromOwner;
        uint64_t m_iMe; // the local user
    };
    void OnChatText(const ChatEntry_s& entry);
    void OnChatKick(const ChatEntry_s& entry);
    void OnChatColour(const ChatEntry_s& entry);
    void OnChatStart(const ChatEntry_s& entry);
    std::vector<std::pair<uint64_t, MemberRecord_s>> StartRoster(const ChatEntry_s& entry, int32_t iCount) const;
    void OnChatReadyForConnection(const ChatEntry_s& entry);
    void OnChatInitiateConnections(const ChatEntry_s& entry);
    void OnChatMapRequest(const ChatEntry_s& entry);
    void OnChatTeam(const ChatEntry_s& entry);

    SteamManager* m_pManager = nullptr;
    std::string m_sLobbyName;
    std::string m_sPassword; // never logged, published or sent but by the joiner to the host
    MapSettings_s m_MapSettings;
    VSmartPtr<EstateMapInfo> m_spEstateMapInfo;
    uint64_t m_iLobbyID = 0;
    std::map<uint64_t, MemberRecord_s> m_Members;
    int32_t m_iStartState = 0;
    bool m_bLocked = false;
    std::unique_ptr<std::vector<uint8_t>> m_pMapBuffer;
    bool m_bMapRequested = false;
    std::string m_sGameOptions;
    std::string m_sEstateAssignment;
    bool m_bHost = false;
    uint64_t m_iHostID = 0; // the owner we met; when it goes, so do we
    bool m_bInitiatePosted = false;
    // The password proof, as the joiner sees it.
    enum Proof_e
    {
        PROOF_NONE,           // none asked (no password, or the host)
        PROOF_AWAITING_OWNER, // our challenge is out
        PROOF_AWAITING_VERDICT,
        PROOF_ACCEPTED,
    };
    Proof_e m_eProof = PROOF_NONE;
    PasswordProof::Sid m_JoinSid{};
    PasswordProof::Scalar m_JoinScalar{};
    PasswordProof::Element m_JoinShare{};
    double m_dChallengeSentAt = 0.0;
    // Host: joiners refused here, kept past the removal of their records, so that none gets a
    // second exchange while the service's kick is under way.
    std::set<uint64_t> m_Refused;
    LeaveReason_e m_eLeaveReason = LEAVE_NONE;

    CCallback<PersonaStateChange_t> m_PersonaStateChange;
    CCallback<LobbyDataUpdate_t> m_LobbyDataUpdate;
    CCallback<LobbyChatUpdate_t> m_LobbyChatUpdate;
    CCallback<LobbyChatMsg_t> m_LobbyChatMsg;
    CCallback<P2PSessionRequest_t> m_P2PSessionRequest;
    CCallback<P2PSessionConnectFail_t> m_P2PSessionConnectFail;
    CCallResult<LobbyCreated_t> m_LobbyCreated;
    CCallResult<LobbyEnter_t> m_LobbyEnter;
};
} // namespace TorvaneBase
