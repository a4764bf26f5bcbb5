/*
 * Runs one multiplayer lobby, from creating or joining it to handing the game over to the network
 * peer. Service callbacks and peer messages update a record per member, and RefreshPlayerSlots
 * redraws the menu from those records. The host decides: a member asks for a colour or team by
 * P2P, the host answers by lobby chat, and the named member publishes the value as its member
 * data, which OnMemberDataChanged reads back into the records. m_iStartState tracks the start: 0
 * not ready, 1 startable, 2 peer created, 3 connecting.
 */
#include "network/SteamLobby.h"

#include "framework/LibraryStartup.h"
#include "network/SteamLobbyMessages.h"
#include "network/SteamManager.h"
#include "nimbral/ScriptTools.h"
#include "steam/SteamClient.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(SteamLobby, VisTypedEngineObject_cl, &g_TorvaneModule)

const uint32_t SteamLobby::PLAYER_COLOURS[COLOUR_COUNT] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                           0x00FFFF, 0xFF00FF, 0x6E6E6E, 0xEEEEEE};

using namespace SteamLobbyMessages;

namespace
{
// Parses a whole decimal integer; false for anything else (empty, sign only, trailing text).
bool ParseInt(const char* szText, int32_t& iValue)
{
    // strtol reads an empty text as 0 and leaves end on the terminator, so without this test ""
    // would pass as a valid 0.
    if (!szText || !*szText)
        return false;
    char* end = nullptr;
    const long v = std::strtol(szText, &end, 10);
    // A text without digits, such as "-", leaves end at its start, and "12x" stops at the x. Both
    // are refused, and iValue keeps the caller's default.
    if (*end || v < INT32_MIN || v > INT32_MAX)
        return false;
    iValue = static_cast<int32_t>(v);
    return true;
}

void Script(const char* szCode)
{
    Nimbral::ScriptTools::DoGlobalLuaString(szCode);
}
} // namespace

// Registers the callbacks first and then asks the service to create or join, so the events that
// follow the answer find their handlers. The lobby ID is not known here: OnLobbyCreated or
// OnLobbyEntered sets it. Without a client nothing is registered or requested.
SteamLobby::SteamLobby(SteamManager* pManager, bool bHost, uint64_t iLobbyID, const std::string& sPassword)
    : m_pManager(pManager), m_bHost(bHost)
{
    SteamClient* pClient = Client();
    if (!pClient)
        return;
    m_PersonaStateChange.Register(pClient, [this](PersonaStateChange_t* p) { OnPersonaStateChange(*p); });
    m_LobbyDataUpdate.Register(pClient, [this](LobbyDataUpdate_t* p) { OnLobbyDataUpdate(*p); });
    m_LobbyChatUpdate.Register(pClient, [this](LobbyChatUpdate_t* p) { OnLobbyChatUpdate(*p); });
    m_LobbyChatMsg.Register(pClient, [this](LobbyChatMsg_t* p) { OnLobbyChatMessage(*p); });
    m_P2PSessionRequest.Register(pClient,
                                 [this](P2PSessionRequest_t* p)
                                 {
                                     // A session is accepted only for someone in this lobby; other
                                     // requests go unanswered here.
                                     if (Client() && Client()->IsUserInSource(p->m_steamIDRemote, m_iLobbyID))
                                     {
                                         Client()->AcceptP2PSessionWithUser(p->m_steamIDRemote);
                                         Vision::Error.SystemMessage("SteamLobby : P2P Session Request");
                                     }
                                 });
    m_P2PSessionConnectFail.Register(pClient, [](P2PSessionConnectFail_t*)
                                     { Vision::Error.SystemMessage("Session connect failed with user"); });
    if (bHost)
    {
        m_LobbyCreated.Set(pClient, pClient->CreateLobby(k_ELobbyTypePublic, MAX_MEMBERS),
                           [this](LobbyCreated_t* p, bool bIOFailure) { OnLobbyCreated(*p, bIOFailure); });
        Script("HUD.Lobby.EnableLobbyHostControls(true)");
    }
    else
    {
        // Kept until OnJoinedOrCreated turns it into the generator for the exchange; it is not
        // passed to JoinLobby.
        m_sPassword = sPassword;
        m_LobbyEnter.Set(pClient, pClient->JoinLobby(iLobbyID),
                         [this](LobbyEnter_t* p, bool bIOFailure) { OnLobbyEntered(*p, bIOFailure); });
        Script("HUD.Lobby.EnableLobbyHostControls(false)");
    }
}

SteamLobby::~SteamLobby()
{
    SteamClient* pClient = Client();
    if (!pClient)
        return;
    // The kicks go out before LeaveLobby, because OnChatKick obeys the lobby's owner alone and a
    // host that has left can send the lobby nothing. They are chat messages and not service kicks,
    // so sending them does not itself shrink the member list under the loop.
    if (m_bHost && m_iLobbyID)
        for (int i = 0; i < pClient->GetNumLobbyMembers(m_iLobbyID); ++i)
        {
            const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
            if (member == LocalID())
                continue;
            // The kind is at byte 0 and the target's ID at 8, where OnChatKick reads it; bytes 4
            // to 7 stay zero.
            std::vector<uint8_t> kick(16, 0);
            PutI32(kick, 0, CHAT_KICK);
            PutU64(kick, 8, member);
            SendChat(kick);
        }
    m_pMapBuffer.reset();
    Script("HUD.Lobby.ResetEstateSelectionOverlay()");
    Script("HUD.Lobby.ClearChat()");
    if (m_iLobbyID)
        pClient->LeaveLobby(m_iLobbyID);
}

// Looks the client up anew on each call, so the result is null as soon as the manager has none.
// LocalID turns that into 0, SendChat and SendP2P into doing nothing.
SteamClient* SteamLobby::Client() const
{
    return m_pManager ? m_pManager->GetClient() : nullptr;
}

uint64_t SteamLobby::LocalID() const
{
    return Client() ? Client()->GetSteamID() : 0;
}

// The pointer leads into m_Members and dies when OnLobbyChatUpdate erases the member, so it must
// not be kept from one callback to the next. Null means there is no record at all.
const SteamLobby::MemberRecord_s* SteamLobby::FindRecord(uint64_t iSteamID) const
{
    auto it = m_Members.find(iSteamID);
    return it == m_Members.end() ? nullptr : &it->second;
}

// Asks the service each time instead of comparing with m_iHostID, which holds the owner met at
// entry. With no client or lobby the answer is false, so owner-only messages are then dropped.
bool SteamLobby::IsOwner(uint64_t iSteamID) const
{
    return Client() && m_iLobbyID && Client()->GetLobbyOwner(m_iLobbyID) == iSteamID;
}

// Decides who gets a slot, who counts for the start and who goes into the roster. The host goes by
// its own verdicts and members by the service's gate, so the two views need not change at the same
// moment.
bool SteamLobby::IsSeated(uint64_t iSteamID) const
{
    if (m_bHost)
        return HasProvedPassword(iSteamID);
    // A member knows who waits at the gate from the service.
    return Client() && Client()->IsLobbyMemberAdmitted(m_iLobbyID, iSteamID);
}

void SteamLobby::SendChat(const std::vector<uint8_t>& message)
{
    if (Client() && m_iLobbyID)
        Client()->SendLobbyChatMsg(m_iLobbyID, message.data(), static_cast<int>(message.size()));
}

void SteamLobby::SendP2P(uint64_t iTarget, const std::vector<uint8_t>& message)
{
    if (Client() && iTarget)
        Client()->SendP2PPacket(iTarget, message.data(), static_cast<uint32_t>(message.size()),
                                k_EP2PSendReliable);
}

// A kick followed by the host's going stays LEAVE_KICKED, while LEAVE_REMOVED followed by
// LEAVE_REFUSED becomes LEAVE_REFUSED. The manager is told on each call, even when the cause stays
// as it was.
void SteamLobby::RequestLeave(LeaveReason_e eReason)
{
    // The first cause given stands, except that a removal the refusal explains is a refusal.
    if (m_eLeaveReason == LEAVE_NONE || (m_eLeaveReason == LEAVE_REMOVED && eReason != LEAVE_NONE))
        m_eLeaveReason = eReason;
    Vision::Error.SystemMessage("SteamManager::LeaveLobby called");
    if (m_pManager)
        m_pManager->RequestLeaveLobby();
}

void SteamLobby::OnLobbyCreated(const LobbyCreated_t& result, bool bIOFailure)
{
    if (result.m_eResult != k_EResultOK || bIOFailure)
    {
        // m_iLobbyID stays unset on this path, so the lobby callbacks go on dropping events.
        Vision::Error.Warning("Failed to create lobby!");
        return;
    }
    // The ID comes first, since the calls below name the lobby by it.
    m_iLobbyID = result.m_ulSteamIDLobby;
    m_iHostID = LocalID();
    // Newcomers to a password lobby wait at the service's gate until their proof is accepted.
    if (NeedsPassword())
        Client()->SetLobbyGated(m_iLobbyID, true);
    Client()->SetLobbyData(m_iLobbyID, "Name", m_sLobbyName.c_str());
    BroadcastMapChange();
    Vision::Error.SystemMessage("Created lobby.");
    Script("GameMode.ChangeToMode(GameMode.Modes.MENU_MULTI_LOBBY)");
    Script("HUD.Lobby.SetHostStartButtonEnabled(false)");
    m_iStartState = 0;
    OnJoinedOrCreated();
}

// Brings a joiner up to date in an order that matters: the lobby ID, since OnLobbyDataUpdate drops
// events for another lobby; the lobby's data; each member's data, which fills the records; and
// last OnJoinedOrCreated, which looks for a colour and a team those records do not use.
void SteamLobby::OnLobbyEntered(const LobbyEnter_t& result, bool bIOFailure)
{
    if (bIOFailure)
    {
        Vision::Error.Warning("Failed to join lobby!");
        return;
    }
    // The call itself can succeed while the lobby turns us away, by its response code or its
    // locked flag. No lobby ID is taken then.
    if (result.m_EChatRoomEnterResponse != k_EChatRoomEnterResponseSuccess || result.m_bLocked)
    {
        Vision::Error.Warning("SteamLobby : The lobby did not let us in (response %u)",
                              result.m_EChatRoomEnterResponse);
        Script("GameMode.ChangeToMode(GameMode.Modes.MENU_MULTI_GAMESELECT);");
        RequestLeave(LEAVE_NOT_ENTERED);
        return;
    }
    Script("HUD.Lobby.HideGameSelect();");
    Script("GameMode.ChangeToMode(GameMode.Modes.MENU_MULTI_LOBBY)");
    m_iStartState = 0;
    m_iLobbyID = result.m_ulSteamIDLobby;
    // Remembered from entry, because once the host is gone the service may name another owner, and
    // OnLobbyChatUpdate still has to recognise who left.
    m_iHostID = Client()->GetLobbyOwner(m_iLobbyID);
    Vision::Error.SystemMessage("Joined lobby.");
    // The lobby's data has arrived with the entry: read it now as its update would.
    OnLobbyDataUpdate(LobbyDataUpdate_t{m_iLobbyID, m_iLobbyID, 1});
    for (int i = 0; i < Client()->GetNumLobbyMembers(m_iLobbyID); ++i)
        OnMemberDataChanged(Client()->GetLobbyMemberByIndex(m_iLobbyID, i));
    OnJoinedOrCreated();
}

// Last step of entry for both sides. The host and the members of an open lobby send their colour
// and team requests here, the host to itself, so one handler serves them alike. In a password
// lobby a joiner sends the first message of the exchange instead and returns.
void SteamLobby::OnJoinedOrCreated()
{
    // A password lobby: the proof comes first; the colour and team requests wait for the host's
    // acceptance, as the host gives nothing to a member it has not accepted.
    if (!m_bHost && std::string(Client()->GetLobbyData(m_iLobbyID, "RequiresPassword")) == "1")
    {
        RefreshPlayerSlots();
        Script("HUD.Lobby.OnPlayerJoined();");
        // The host would count a challenge made from an empty password as a guess, so none is
        // sent.
        if (m_sPassword.empty())
        {
            Vision::Error.Warning("SteamLobby : The lobby asks for a password, and we have none to give");
            RequestLeave(LEAVE_NO_PASSWORD);
            return;
        }
        // Session ID and scalar are drawn anew for each entry. They are kept in members together
        // with the share, since the session key can be derived from the owner's answer only with
        // the same three.
        PasswordProof::FillRandom(m_JoinSid.data(), m_JoinSid.size());
        m_JoinScalar = PasswordProof::RandomScalar();
        if (!PasswordProof::Multiply(m_JoinScalar,
                                     PasswordProof::Generator(m_sPassword, m_iLobbyID, LocalID(), m_JoinSid),
                                     m_JoinShare))
        {
            // Only a generator that is the identity fails here: no password maps to one.
            Vision::Error.Warning("SteamLobby : The lobby password could not be put to the owner; leaving");
            RequestLeave(LEAVE_OWNER_UNPROVED);
            return;
        }
        // Kind (4 bytes), session ID (16) and share (32) make 52 bytes. The scalar stays on this
        // machine.
        std::vector<uint8_t> challenge(4, 0);
        PutI32(challenge, 0, P2P_CHALLENGE);
        challenge.insert(challenge.end(), m_JoinSid.begin(), m_JoinSid.end());
        challenge.insert(challenge.end(), m_JoinShare.begin(), m_JoinShare.end());
        // State and time are set before the message goes out, so an answer finds the exchange
        // already open.
        m_eProof = PROOF_AWAITING_OWNER;
        m_dChallengeSentAt = Vision::Timer.GetTime();
        SendP2P(m_iHostID, challenge);
        return;
    }
    RefreshPlayerSlots();
    // FindFreeColour passes over the record of the ID it is given, so a colour this player already
    // has counts as free for it.
    RequestPlayerColor(FindFreeColour(0, LocalID()));
    std::vector<uint8_t> team(8, 0);
    PutI32(team, 0, P2P_TEAM_REQUEST);
    PutI32(team, 4, GetFreeTeam());
    SendP2P(Client()->GetLobbyOwner(m_iLobbyID), team);
    Script("HUD.Lobby.OnPlayerJoined();");
}

// Serves two kinds of update: the member field holds the lobby's own ID when the lobby's data
// changed, and a member's ID when that member's data did. The slots are redrawn either way.
void SteamLobby::OnLobbyDataUpdate(const LobbyDataUpdate_t& update)
{
    Vision::Error.SystemMessage("SteamLobby::OnLobbyDataUpdate");
    if (update.m_ulSteamIDLobby != m_iLobbyID || !m_iLobbyID)
        return;
    SteamClient* pClient = Client();
    if (update.m_ulSteamIDMember == m_iLobbyID)
    {
        const std::string sDescription = pClient->GetLobbyData(m_iLobbyID, "MapBlurb");
        const std::string sChecksum = pClient->GetLobbyData(m_iLobbyID, "MapCRC");
        const std::string sFile = pClient->GetLobbyData(m_iLobbyID, "MapFilename");
        // The name and checksum are used together; while one is missing, the map stays as it is.
        if (!sChecksum.empty() && !sFile.empty())
        {
            Vision::Error.SystemMessage("CRC & Filename set");
            // An update comes for a change of any lobby data, so an unchanged name must not load
            // the map again.
            if (sFile != m_MapSettings.m_sBaseFileName)
            {
                // The name comes from another machine and LoadSettings looks the map up by it, so
                // it has to pass this test first. A refused name leaves the current map in place.
                if (!MapSettings_s::IsPlainFileName(sFile))
                {
                    Vision::Error.Warning(
                        "SteamLobby : Ignored the lobby's map name '%s': not a plain file name",
                        sFile.c_str());
                }
                else
                {
                    Vision::Error.SystemMessage("Calling LoadSettings");
                    // The checksum travels as decimal text. It is not read with ParseInt, because
                    // a value such as 4000000000 fits a uint32_t but not an int32_t.
                    const uint32_t iCRC =
                        static_cast<uint32_t>(std::strtoull(sChecksum.c_str(), nullptr, 10));
                    if (m_MapSettings.LoadSettings(sFile, iCRC))
                        ShowMap();
                    else
                    {
                        Vision::Error.SystemMessage("Requesting host to send us the map...");
                        if (!m_bHost)
                        {
                            std::vector<uint8_t> request(8, 0);
                            PutI32(request, 0, CHAT_MAP_REQUEST);
                            // OnChatMapRequest on the host compares this number with its own map's
                            // CRC and sends the map when they differ. The 1 fills the place of a
                            // checksum this machine cannot give.
                            PutI32(request, 4, 1);
                            m_bMapRequested = true;
                            SendChat(request);
                        }
                    }
                }
            }
        }
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetMapDescription", false, "s", sDescription);
        // The host is the source of these values and holds its own copies; reading them back could
        // let a late update overwrite a newer choice.
        if (!m_bHost)
        {
            const std::string sAssignment = pClient->GetLobbyData(m_iLobbyID, "EstateAssignment");
            if (!sAssignment.empty())
            {
                m_sEstateAssignment = sAssignment;
                Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.ParseEstateAssignmentString", false,
                                                   "s", sAssignment);
            }
            const std::string sOptions = pClient->GetLobbyData(m_iLobbyID, "GameOptions");
            if (!sOptions.empty())
                m_sGameOptions = sOptions;
            const std::string sLocked = pClient->GetLobbyData(m_iLobbyID, "Locked");
            if (!sLocked.empty())
            {
                // Stays 0 when the text is no number, so the icon then shows an open lobby.
                int32_t iLocked = 0;
                ParseInt(sLocked.c_str(), iLocked);
                Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetLobbyLockIcon(%s)",
                                                            iLocked == 1 ? "true" : "false");
            }
        }
    }
    else
        OnMemberDataChanged(update.m_ulSteamIDMember);
    RefreshPlayerSlots();
}

// Reads a member's published data into its record. An empty string means the member has not
// announced that value, so the record keeps what it had; an empty upload progress hides the bar.
void SteamLobby::OnMemberDataChanged(uint64_t iMember)
{
    SteamClient* pClient = Client();
    // A late update can still name someone who has left; it is dropped before a record is touched.
    if (!pClient || !pClient->IsUserInSource(iMember, m_iLobbyID))
        return;
    MemberRecord_s& record = Record(iMember);
    const std::string sPlayer = PlayerIDText(iMember);
    const std::string sReady = pClient->GetLobbyMemberData(m_iLobbyID, iMember, "Ready");
    if (!sReady.empty())
    {
        record.m_bReady = sReady == "true";
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerReady", false, "sb", sPlayer,
                                           record.m_bReady);
    }
    const std::string sColour = pClient->GetLobbyMemberData(m_iLobbyID, iMember, "Color");
    if (!sColour.empty())
    {
        int32_t iColour = -1;
        // The record's colour is later used as an index into PLAYER_COLOURS, so a value outside
        // the table must not get in. A negative colour in a record means none has been given.
        if (ParseInt(sColour.c_str(), iColour) && iColour >= 0 && iColour < COLOUR_COUNT)
            record.m_iColour = iColour;
        else
        {
            Vision::Error.Warning(
                "SteamLobby : Player %s announced the colour '%s'; a free one is used instead",
                sPlayer.c_str(), sColour.c_str());
            record.m_iColour = FindFreeColour(0, iMember);
        }
    }
    const std::string sTeam = pClient->GetLobbyMemberData(m_iLobbyID, iMember, "Team");
    if (!sTeam.empty())
    {
        int32_t iTeam = 0;
        // The upper bound is what GetFreeTeam can reach: n members hold at most n teams, so the
        // lowest free one is at most n + 1. Four members in teams 1, 2, 3 and 4 make it return 5.
        // A bad value leaves the record's team as it was.
        if (ParseInt(sTeam.c_str(), iTeam) && iTeam >= 0 && iTeam <= MAX_MEMBERS + 1)
            record.m_iTeam = iTeam;
        else
            Vision::Error.Warning("SteamLobby : Player %s announced the team '%s'; ignored", sPlayer.c_str(),
                                  sTeam.c_str());
    }
    const std::string sProgress = pClient->GetLobbyMemberData(m_iLobbyID, iMember, "MapUploadProgress");
    if (!sProgress.empty())
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerMapUploadBar", false, "sbf", sPlayer,
                                           true, std::strtof(sProgress.c_str(), nullptr));
    else
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerMapUploadBar", false, "sbf", sPlayer,
                                           false, 0.0f);
}

// Redraws from scratch: clears the slots, then walks the members in the service's order and gives
// each seated one the next slot. The order must match GetMemberIndex, which counts the same way.
// It also fills in missing colours, makes the host's estate tokens and ends with the start button,
// so callers change the records first and call this last.
void SteamLobby::RefreshPlayerSlots()
{
    SteamClient* pClient = Client();
    if (!pClient || !m_iLobbyID)
        return;
    const uint64_t owner = pClient->GetLobbyOwner(m_iLobbyID);
    const int n = pClient->GetNumLobbyMembers(m_iLobbyID);
    Script("HUD.Lobby.ClearAllPlayerSlots()");
    const int32_t mine = GetMemberIndex(LocalID());
    // Each colour is first allowed in this player's picker, and the loop below then blocks those
    // that seated members hold. The other way round nothing would stay blocked.
    for (int32_t c = 0; c < COLOUR_COUNT; ++c)
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetSlotColorIDAllowed(%d, %d, true)", mine, c);
    int32_t iSeat = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        MemberRecord_s& record = Record(member);
        const std::string sName = pClient->GetFriendPersonaName(member);
        // The scripts know a player by the low 32 bits of the 64-bit ID; GetMemberByPlayerID finds
        // the way back.
        const uint32_t iPlayerID = static_cast<uint32_t>(member);
        Vision::Error.SystemMessage("%d %s: Team %d, PlayerIdx %d", i, sName.c_str(), record.m_iTeam,
                                    static_cast<int>(iPlayerID));
        if (!IsSeated(member))
        {
            // No slot until the password is proved; the host notes since when it waits.
            if (m_bHost && record.m_dSeenAt < 0.0)
                record.m_dSeenAt = Vision::Timer.GetTime();
            continue;
        }
        // Slots are the seats in member order: the player places of the game.
        const int32_t iSlot = iSeat++;
        // With members A, B and C, where B waits at the gate, A gets slot 0 and C slot 1.
        // StartGame puts this number in the roster, so the game starts with the seats of the
        // latest redraw.
        record.m_iSlot = iSlot;
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetPlayerSlot", false, "issiiibb", iSlot,
                                           PlayerIDText(member), sName, 16711680, record.m_iTeam, 16711680,
                                           record.m_bReady, m_bHost && member != owner);
        // Stored right away, so the members after this one in the loop find the colour taken.
        if (record.m_iColour < 0)
            record.m_iColour = FindFreeColour(0, member);
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetSlotSelectedColorID(%d, %d)", iSlot,
                                                    record.m_iColour);
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetSlotColorIDAllowed(%d, %d, false)", mine,
                                                    record.m_iColour);
        // 0 means no team yet. The free team is shown here but not stored in the record.
        if (record.m_iTeam == 0)
            Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetPlayerTeamWithColor(%d, %d, 0);",
                                                        static_cast<int>(iPlayerID), GetFreeTeam());
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetSlotColorPickerEnabled(%d, %s)", iSlot,
                                                    member == LocalID() ? "true" : "false");
        // The flag lives in the record, and OnLobbyChatUpdate drops record and token together, so
        // a member who comes back gets a new token.
        if (!record.m_bEstateTokenMade && m_bHost && iPlayerID != 0)
        {
            Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.CreateEstatePickerToken", false, "ss",
                                               PlayerIDText(member), PlayerIDText(member));
            record.m_bEstateTokenMade = true;
        }
    }
    Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.UpdateSlotColorPickerAppearance(%d)", mine);
    UpdateStartButton();
}

// Moves m_iStartState between 0 and 1 as the seated members become ready or stop being so; at
// least two must be seated. The script runs only on a change. States 2 and 3 are left alone, so a
// redraw during a start does not set it back.
void SteamLobby::UpdateStartButton()
{
    SteamClient* pClient = Client();
    const int n = pClient && m_iLobbyID ? pClient->GetNumLobbyMembers(m_iLobbyID) : 0;
    // Members still waiting at a password lobby's gate hold nothing up: the start closes the
    // lobby, and the service removes them then.
    bool bAllReady = true;
    int iSeated = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        if (!IsSeated(member))
            continue;
        ++iSeated;
        const MemberRecord_s* record = FindRecord(member);
        // A seated member without a record counts as not ready.
        bAllReady = bAllReady && record && record->m_bReady;
    }
    if (iSeated > 1 && bAllReady)
    {
        if (m_iStartState == 0)
        {
            m_iStartState = 1;
            Script("HUD.Lobby.SetHostStartButtonEnabled(true)");
        }
    }
    else if (m_iStartState == 1)
    {
        m_iStartState = 0;
        Script("HUD.Lobby.SetHostStartButtonEnabled(false)");
    }
}

// Announces in chat who came or went. For someone gone, the record is first read for an unfinished
// exchange and then erased, and the slots are redrawn from what is left.
void SteamLobby::OnLobbyChatUpdate(const LobbyChatUpdate_t& update)
{
    if (update.m_ulSteamIDLobby != m_iLobbyID || !m_iLobbyID)
        return;
    const uint64_t user = update.m_ulSteamIDUserChanged;
    std::string sText = Client()->GetFriendPersonaName(user);
    // The switch needs one exact state for its text, while the test below looks for bits. A change
    // with several bits set shows the bare name in chat, but still drops the record if one of them
    // means gone.
    switch (update.m_rgfChatMemberStateChange)
    {
    case k_EChatMemberStateChangeEntered:
        sText += " $X_MULTIPLAYER_PLAYERHASJOINED ";
        break;
    case k_EChatMemberStateChangeLeft:
        sText += " $X_MULTIPLAYER_PLAYERHASLEFT ";
        break;
    case k_EChatMemberStateChangeBanned:
        sText += " $MP_PLAYER_BANNED ";
        break;
    case k_EChatMemberStateChangeDisconnected:
        sText += " $X_LOGIN_PLAYER_HAS_DISCONNECTED ";
        break;
    case k_EChatMemberStateChangeKicked:
        sText += " $MP_PLAYER_KICKED ";
        break;
    default:
        break;
    }
    // Whoever is gone, by leaving, vanishing, a kick or a ban, loses the record, so a start
    // never waits for them.
    const uint32_t iGone = k_EChatMemberStateChangeLeft | k_EChatMemberStateChangeDisconnected |
                           k_EChatMemberStateChangeKicked | k_EChatMemberStateChangeBanned;
    if (update.m_rgfChatMemberStateChange & iGone)
    {
        Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.DeleteEstatePickerToken", false, "s",
                                           PlayerIDText(user));
        // A joiner that goes with an exchange begun and unanswered has had its guess: coming
        // back gets it no second one.
        const MemberRecord_s* record = FindRecord(user);
        // Has to come before the erase, as the record tells how far the exchange got. A member who
        // proved the password, or who sent no challenge, is not put on this list.
        if (m_bHost && record && record->m_bChallenged && !record->m_bPasswordProved)
            m_Refused.insert(user);
        m_Members.erase(user);
    }
    Vision::Error.SystemMessage("%s", sText.c_str());
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SystemAppendChatLine", false, "sbb",
                                       "<font color=\"#FAFAFA\">$MP_LOBBY_INFO</font>:" + sText, true, true);
    Script("HUD.Lobby.UpdateChat()");
    // A host that leaves kicks everyone first; one that vanishes cannot, so the members leave
    // on their own rather than stay in a lobby nobody can start.
    if ((update.m_rgfChatMemberStateChange & iGone) && user == m_iHostID && !m_bHost && m_pManager &&
        !m_pManager->GetNetworkPeer())
    {
        // Reached only before the game: once this machine has a network peer, the host's leaving
        // the lobby does not make it leave here.
        Vision::Error.SystemMessage("SteamLobby : The host has left the lobby");
        RequestLeave(LEAVE_HOST_GONE);
        Script("GameMode.ChangeToMode(GameMode.Modes.MENU_MULTI_GAMESELECT)");
        return;
    }
    RefreshPlayerSlots();
}

// The names in the slots may be out of date after such a change. Changes of people outside the
// lobby are passed over.
void SteamLobby::OnPersonaStateChange(const PersonaStateChange_t& change)
{
    if (Client() && Client()->IsUserInSource(change.m_ulSteamID, m_iLobbyID))
        RefreshPlayerSlots();
}

// Fetches the entry the event points to and hands it on by its first byte, the kind. The entry
// points into the local buffer, so a handler must copy what it wants to keep. Each handler checks
// the length it needs before it reads a field.
void SteamLobby::OnLobbyChatMessage(const LobbyChatMsg_t& message)
{
    SteamClient* pClient = Client();
    if (!pClient || message.m_ulSteamIDLobby != m_iLobbyID || !m_iLobbyID)
        return;
    uint8_t buffer[4096];
    CSteamID sender = 0;
    const int iLength = pClient->GetLobbyChatEntry(m_iLobbyID, static_cast<int>(message.m_iChatID), &sender,
                                                   buffer, sizeof(buffer), nullptr);
    if (iLength < 1)
        return;
    const ChatEntry_s entry{*pClient, buffer, static_cast<size_t>(iLength), sender, IsOwner(sender), LocalID()};
    switch (static_cast<int8_t>(buffer[0]))
    {
    case CHAT_TEXT:
        return OnChatText(entry);
    case CHAT_KICK:
        return OnChatKick(entry);
    case CHAT_COLOUR:
        return OnChatColour(entry);
    case CHAT_START:
        return OnChatStart(entry);
    case CHAT_READY_FOR_CONNECTION:
        return OnChatReadyForConnection(entry);
    case CHAT_INITIATE_CONNECTIONS:
        return OnChatInitiateConnections(entry);
    case CHAT_MAP_REQUEST:
        return OnChatMapRequest(entry);
    case CHAT_TEAM:
        return OnChatTeam(entry);
    default:
        return;
    }
}

// The text starts at byte 16 and ends at a zero byte or, without one, at the end of the entry, so
// nothing past the message is read. "hello" comes from SendChatMessage as 22 bytes: 16 of header,
// 5 of text and the zero at byte 21.
void SteamLobby::OnChatText(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 16)
        return;
    size_t iEnd = 16;
    while (iEnd < entry.m_iLength && entry.m_pData[iEnd] != 0)
        ++iEnd;
    const std::string sText(reinterpret_cast<const char*>(entry.m_pData + 16), iEnd - 16);
    const MemberRecord_s* record = FindRecord(entry.m_iSender);
    // A sender without a colour yet is shown in white.
    const uint32_t iColour = record && record->m_iColour >= 0 && record->m_iColour < COLOUR_COUNT
                                 ? PLAYER_COLOURS[record->m_iColour]
                                 : 0xFFFFFF;
    char szColour[8];
    // Six digits with leading zeros: 0x00FF00 becomes "00FF00", where a plain %X would give
    // "FF00". The buffer has room for these and the terminator.
    std::snprintf(szColour, sizeof(szColour), "%06X", iColour);
    const std::string sLine = std::string("<font color=\"#") + szColour + "\">" +
                              entry.m_Client.GetFriendPersonaName(entry.m_iSender) + "</font>: " + sText;
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SystemAppendChatLine", false, "sbb", sLine, true, true);
    Script("HUD.Lobby.UpdateChat()");
}

// The whole lobby receives the message and logs it, but only the player it names leaves. From
// anyone but the owner it is dropped.
void SteamLobby::OnChatKick(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 16 || !entry.m_bFromOwner)
        return;
    const uint64_t target = GetU64(entry.m_pData + 8);
    Vision::Error.SystemMessage("Player '%s' kicked!", entry.m_Client.GetFriendPersonaName(target));
    if (target != entry.m_iMe)
        return;
    Script("HUD.Lobby.HideBack()");
    RequestLeave(LEAVE_KICKED);
    Script("GameMode.ChangeToMode(GameMode.Modes.MENU_MULTI_GAMESELECT)");
}

// The host's answer to a colour request. Member data can be set only by the member it belongs to,
// so the host names the colour in chat and the addressed member publishes it.
void SteamLobby::OnChatColour(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 16 || !entry.m_bFromOwner || GetU64(entry.m_pData + 8) != entry.m_iMe)
        return;
    int32_t iColour = GetI32(entry.m_pData + 4);
    if (iColour < 0 || iColour >= COLOUR_COUNT)
    {
        Vision::Error.Warning("SteamLobby : The host gave the colour %d; a free one is used instead", iColour);
        iColour = FindFreeColour(0, entry.m_iMe);
    }
    entry.m_Client.SetLobbyMemberData(m_iLobbyID, "Color", std::to_string(iColour).c_str());
}

// Turns the owner's start message into a network peer: settles the roster, creates the peer,
// enters the players and reports ready. A machine that already has a peer ignores a further start.
// The state 2 set at the end is what OnChatInitiateConnections asks for.
void SteamLobby::OnChatStart(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 8 || !entry.m_bFromOwner)
        return;
    Vision::Error.SystemMessage("Starting multiplayer game...");
    if (!m_pManager || m_pManager->GetNetworkPeer())
        return;
    const int32_t iCount = GetI32(entry.m_pData + 4);
    if (iCount < 1 || iCount > MAX_MEMBERS)
    {
        Vision::Error.Warning("SteamLobby : A start for %d players cannot be; ignored", iCount);
        return;
    }
    const std::vector<std::pair<uint64_t, MemberRecord_s>> roster = StartRoster(entry, iCount);
    NetworkPeer* pPeer = m_pManager->StartGame(iCount);
    // The roster is a copy, so Record can work on m_Members while this loop runs. Writing the
    // values back keeps this machine's records equal to what the peer was given.
    for (const auto& [id, record] : roster)
    {
        pPeer->AddPlayer(id, record.m_iColour, record.m_iTeam, record.m_iSlot);
        MemberRecord_s& mine = Record(id);
        mine.m_iColour = record.m_iColour;
        mine.m_iTeam = record.m_iTeam;
        mine.m_iSlot = record.m_iSlot;
    }
    // Looked up after the loop, so with a roster from the host this is the host's slot and not an
    // older one of this machine's.
    const MemberRecord_s* mine = FindRecord(entry.m_iMe);
    pPeer->SetLocalPlayerIndex(mine ? mine->m_iSlot : 0);
    std::vector<uint8_t> ready(4, 0);
    PutI32(ready, 0, CHAT_READY_FOR_CONNECTION);
    SendChat(ready);
    m_iStartState = 2;
}

// A roster for every player takes the place of this machine's own records; a start without one
// (or with one that names a stranger) uses the records, as before.
std::vector<std::pair<uint64_t, SteamLobby::MemberRecord_s>> SteamLobby::StartRoster(const ChatEntry_s& entry,
                                                                                      int32_t iCount) const
{
    std::vector<std::pair<uint64_t, MemberRecord_s>> roster;
    // The exact length tells whether a roster came along: 8 bytes of header, then iCount entries
    // with the ID at 0, colour at 8, team at 12 and slot at 16. A bare 8-byte start, or entries
    // that do not fit the count, falls through to the records.
    if (entry.m_iLength == 8 + static_cast<size_t>(iCount) * START_ENTRY_BYTES)
        for (int32_t i = 0; i < iCount; ++i)
        {
            const uint8_t* pEntry = entry.m_pData + 8 + static_cast<size_t>(i) * START_ENTRY_BYTES;
            MemberRecord_s record;
            record.m_iColour = GetI32(pEntry + 8);
            record.m_iTeam = GetI32(pEntry + 12);
            record.m_iSlot = GetI32(pEntry + 16);
            const uint64_t id = GetU64(pEntry);
            // One unknown ID discards the whole roster and not just its entry, so the game does
            // not begin with part of the host's list.
            if (!entry.m_Client.IsUserInSource(id, m_iLobbyID))
            {
                Vision::Error.Warning("SteamLobby : The start names a player not in the lobby; the members' "
                                      "own data is used");
                roster.clear();
                break;
            }
            roster.emplace_back(id, record);
        }
    if (roster.empty())
        for (const auto& [id, record] : m_Members)
            roster.emplace_back(id, record);
    return roster;
}

// The host gathers these reports, and the one that completes the seated members sets off the
// connections. m_bInitiatePosted keeps a repeated report from posting the signal twice.
void SteamLobby::OnChatReadyForConnection(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 4 || !m_bHost || !entry.m_Client.IsUserInSource(entry.m_iSender, m_iLobbyID))
        return;
    Vision::Error.SystemMessage("Received ReadyForConnection msg");
    Record(entry.m_iSender).m_bReadyForConnection = true;
    if (!AllReadyForConnection() || m_bInitiatePosted)
        return;
    m_bInitiatePosted = true;
    Vision::Error.SystemMessage("All players ReadyForConnections, posting InitiateConnections.");
    std::vector<uint8_t> initiate(4, 0);
    PutI32(initiate, 0, CHAT_INITIATE_CONNECTIONS);
    SendChat(initiate);
}

// Connects the players that OnChatStart entered. Asking for state 2 makes the signal do nothing
// before this machine has its peer, and moving to 3 makes a second signal do nothing.
void SteamLobby::OnChatInitiateConnections(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 4 || !entry.m_bFromOwner || m_iStartState != 2 || !m_pManager ||
        !m_pManager->GetNetworkPeer())
        return;
    Vision::Error.SystemMessage("Receiving InitiateConnections signal.");
    Vision::Error.SystemMessage("Players registered with this client:");
    NetworkPeer* pPeer = m_pManager->GetNetworkPeer();
    for (const NetworkPeer::PeerRecord_s& p : pPeer->GetPlayers())
        Vision::Error.SystemMessage("%d: %s %s", static_cast<int>(static_cast<uint32_t>(p.m_iSteamID)),
                                    entry.m_Client.GetFriendPersonaName(p.m_iSteamID),
                                    p.m_iConnectionState >= 2 ? "[active]" : "[inactive]");
    pPeer->InitiateConnections();
    m_iStartState = 3;
}

// Sends the first chunk of the map, at offset 0; further ones follow as P2P_CHUNK_ACK comes back.
// A value equal to the host's CRC means the member already has this map.
void SteamLobby::OnChatMapRequest(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 8 || !m_bHost || entry.m_iSender == entry.m_iMe ||
        !entry.m_Client.IsUserInSource(entry.m_iSender, m_iLobbyID))
        return;
    const uint32_t iValue = static_cast<uint32_t>(GetI32(entry.m_pData + 4));
    if (iValue == m_MapSettings.m_iMapCRC)
        return;
    Vision::Error.Warning("Multiplayer CRC mismatch: %X != %X. Host sending map file.", m_MapSettings.m_iMapCRC,
                          iValue);
    SendMapChunk(entry.m_iSender, m_MapSettings.m_sMapPath, 0);
}

// Works as OnChatColour does, with another layout: here the member's ID is at 4 and the team at
// 12, while a colour message has the colour at 4 and the ID at 8.
void SteamLobby::OnChatTeam(const ChatEntry_s& entry)
{
    if (entry.m_iLength < 16 || !entry.m_bFromOwner || GetU64(entry.m_pData + 4) != entry.m_iMe)
        return;
    const int32_t iTeam = GetI32(entry.m_pData + 12);
    if (iTeam < 0 || iTeam > MAX_MEMBERS + 1)
    {
        Vision::Error.Warning("SteamLobby : The host gave the team %d; ignored", iTeam);
        return;
    }
    entry.m_Client.SetLobbyMemberData(m_iLobbyID, "Team", std::to_string(iTeam).c_str());
}

// Colour and team requests need a member whose password is proved, so a joiner at the gate gets
// neither. The password messages are not held to bMember here: the cases below check them against
// m_iHostID and m_eProof or pass them to their handlers.
void SteamLobby::OnP2PMessage(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    SteamClient* pClient = Client();
    if (!pClient || !pData || iLength < 4 || !m_iLobbyID)
        return;
    const int32_t iKind = GetI32(pData);
    const bool bMember = pClient->IsUserInSource(iSender, m_iLobbyID);
    switch (iKind)
    {
    case P2P_COLOUR_REQUEST:
    {
        if (iLength < 8 || !m_bHost || !bMember || !HasProvedPassword(iSender))
            return;
        int32_t iColour = GetI32(pData + 4);
        MemberRecord_s& record = Record(iSender);
        // A colour out of range leaves the choice to the host. A new wish is searched from that
        // colour upwards: with 2 and 3 held by others and 4 free, asking for 2 gives 4. The colour
        // the sender already has is confirmed as it is.
        if (iColour < 0 || iColour >= COLOUR_COUNT)
            iColour = FindFreeColour(0, iSender);
        else if (iColour != record.m_iColour)
            iColour = FindFreeColour(iColour, iSender);
        if (iColour >= COLOUR_COUNT)
            iColour = FindFreeColour(0, iSender); // past the last colour: start over from the first
        // Stored at once, so the next request finds the colour taken even before this member's
        // data has come back.
        record.m_iColour = iColour;
        std::vector<uint8_t> reply(16, 0);
        PutI32(reply, 0, CHAT_COLOUR);
        PutI32(reply, 4, iColour);
        PutU64(reply, 8, iSender);
        SendChat(reply);
        return;
    }
    case P2P_TEAM_REQUEST:
    {
        if (iLength < 8 || !m_bHost || !bMember || !HasProvedPassword(iSender))
            return;
        int32_t iTeam = GetI32(pData + 4);
        // Asking for -1, 0 or a team past MAX_TEAM leaves the choice to the host.
        if (iTeam == -1 || iTeam < 1 || iTeam > MAX_TEAM)
            iTeam = GetFreeTeam();
        std::vector<uint8_t> reply(16, 0);
        PutI32(reply, 0, CHAT_TEAM);
        PutU64(reply, 4, iSender);
        PutI32(reply, 12, iTeam);
        SendChat(reply);
        return;
    }
    case P2P_MAP_CHUNK:
        // Chunk messages have one fixed size, so another length is dropped before ReceiveMapChunk
        // reads it.
        if (iLength != CHUNK_MESSAGE)
            return;
        ReceiveMapChunk(pData, iSender);
        return;
    case P2P_CHUNK_ACK:
    {
        if (iLength < 8 || !m_bHost || !bMember)
            return;
        const int32_t iOffset = GetI32(pData + 4);
        // Keeps the sum passed to SendMapChunk within an int32_t; a larger offset would overflow
        // it.
        if (iOffset < 0 || iOffset > INT32_MAX - static_cast<int32_t>(CHUNK_DATA))
            return;
        // The member acknowledges the chunk at iOffset, so the next starts CHUNK_DATA further on:
        // after offset 0 comes CHUNK_DATA, then twice that. One chunk goes out per
        // acknowledgement, so the receiver sets the pace.
        SendMapChunk(iSender, m_MapSettings.m_sMapPath, iOffset + static_cast<int32_t>(CHUNK_DATA));
        return;
    }
    case P2P_CHALLENGE:
        OnJoinerChallenge(pData, iLength, iSender);
        return;
    case P2P_OWNER_PROOF:
        OnOwnerProof(pData, iLength, iSender);
        return;
    case P2P_MEMBER_PROOF:
        OnMemberProof(pData, iLength, iSender);
        return;
    case P2P_PASSWORD_ACCEPTED:
        // The owner we met: by now the service may have told us of the lobby again, or not.
        if (m_bHost || iSender != m_iHostID || m_eProof != PROOF_AWAITING_VERDICT)
            return;
        OnPasswordAccepted();
        return;
    case P2P_PASSWORD_REFUSED:
        // Read from the owner we met: the kick that follows may already have taken the lobby
        // from the service's view of us.
        if (m_bHost || iSender != m_iHostID || m_eProof == PROOF_NONE)
            return;
        Vision::Error.Warning("SteamLobby : The host refused our lobby password");
        Nimbral::ScriptTools::RunLuaScript(
            nullptr, "HUD.Lobby.SystemAppendChatLine", false, "sbb",
            "<font color=\"#FAFAFA\">$MP_LOBBY_INFO</font>: $MP_WRONG_PASSWORD", true, true);
        RequestLeave(LEAVE_REFUSED);
        return;
    default:
        return;
    }
}

void SteamLobby::SendKick(uint64_t iMember)
{
    // The kick message, for every member's screen, then the service's kick, which the target
    // cannot ignore.
    std::vector<uint8_t> kick(16, 0);
    PutI32(kick, 0, CHAT_KICK);
    PutU64(kick, 8, iMember);
    SendChat(kick);
    // A target of 0, which GetMemberByPlayerID returns for an unknown player, and this machine's
    // own ID do not reach the service's kick.
    if (m_bHost && Client() && iMember && iMember != LocalID())
        Client()->KickLobbyMember(m_iLobbyID, iMember);
}

// Returns the first colour from iStart upwards that no other member's record holds. The scan
// starts over after each step, since a record already passed may hold the new candidate. With 0, 1
// and 3 held by others, a start at 0 gives 2. The result can run past the last colour, so a caller
// that starts above 0 has to begin again from 0 then.
int32_t SteamLobby::FindFreeColour(int32_t iStart, uint64_t iSteamID) const
{
    int32_t iCandidate = iStart;
    bool bTaken = true;
    while (bTaken)
    {
        bTaken = false;
        for (const auto& [id, record] : m_Members)
            if (id != iSteamID && record.m_iColour == iCandidate)
            {
                ++iCandidate;
                bTaken = true;
                break;
            }
    }
    return iCandidate;
}

// Returns the lowest team from 1 upwards that no lobby member's record holds; 0 is kept for having
// no team. Members in teams 1 and 3 give 2. Unlike FindFreeColour, it counts the asking member's
// own team as taken. Without a client or lobby it returns 1.
int32_t SteamLobby::GetFreeTeam() const
{
    SteamClient* pClient = Client();
    const int n = pClient && m_iLobbyID ? pClient->GetNumLobbyMembers(m_iLobbyID) : 0;
    int32_t iCandidate = 1;
    bool bTaken = n > 0;
    while (bTaken)
    {
        bTaken = false;
        for (int i = 0; i < n; ++i)
        {
            const MemberRecord_s* record = FindRecord(pClient->GetLobbyMemberByIndex(m_iLobbyID, i));
            if (record && record->m_iTeam == iCandidate)
            {
                ++iCandidate;
                bTaken = true;
                break;
            }
        }
    }
    return iCandidate;
}

// Publishes the state and leaves the record alone: m_bReady changes when the data comes back
// through OnMemberDataChanged. Without the map the call does nothing but warn.
void SteamLobby::SetReady(bool bReady)
{
    if (!m_MapSettings.m_bFound)
    {
        Vision::Error.Warning("SteamLobby::SetReady : Tried to go 'ready', but we don't have the game map!");
        return;
    }
    Client()->SetLobbyMemberData(m_iLobbyID, "Ready", bReady ? "true" : "false");
    if (m_bHost)
        Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetDragEnabled(%s);",
                                                    bReady ? "false" : "true");
}

// Checks the seated members first and gives up before anything has changed if one is not ready;
// then it closes the lobby and sends the roster. The peer is not created here but in OnChatStart,
// when the message is received.
void SteamLobby::StartGame()
{
    if (!m_bHost)
        return;
    SteamClient* pClient = Client();
    // Whoever still waits at the gate is no player: closing the lobby below makes the service
    // remove them before the start message reaches anyone.
    int n = 0;
    for (int i = 0; i < pClient->GetNumLobbyMembers(m_iLobbyID); ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        if (!IsSeated(member))
            continue;
        ++n;
        const MemberRecord_s* record = FindRecord(member);
        if (!record || !record->m_bReady)
        {
            Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetStatusText", false, "s",
                                               "$MP_STATUS_PLAYERS_NOT_READY ");
            return;
        }
    }
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.Lobby.SetStatusText", false, "s",
                                       "$MP_STATUS_START_GAME ");
    pClient->SetLobbyJoinable(m_iLobbyID, false);
    // The player count, then the host's roster: each seated member's ID, colour, team and slot.
    // Colours and teams reach the game state, and each machine's own view of the members' data
    // can lag behind or settle a clash of colours its own way: every machine starts from the
    // host's.
    std::vector<uint8_t> start(8, 0);
    PutI32(start, 0, CHAT_START);
    // StartRoster takes the roster only when its entries fit this count, so the loop below has to
    // write one entry for each member counted above.
    PutI32(start, 4, n);
    for (int i = 0; i < pClient->GetNumLobbyMembers(m_iLobbyID); ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        const MemberRecord_s* record = FindRecord(member);
        if (!IsSeated(member) || !record)
            continue;
        const size_t at = start.size();
        start.resize(at + START_ENTRY_BYTES);
        PutU64(start, at, member);
        // A member still without a colour gets a free one, so no entry carries a negative colour.
        PutI32(start, at + 8, record->m_iColour >= 0 ? record->m_iColour : FindFreeColour(0, member));
        PutI32(start, at + 12, record->m_iTeam);
        PutI32(start, at + 16, record->m_iSlot);
    }
    SendChat(start);
}

void SteamLobby::KickPlayer(uint32_t iPlayerID)
{
    SendKick(GetMemberByPlayerID(iPlayerID));
}

// Only sends the new team; the member it names publishes it in OnChatTeam, and the record follows
// from that. A member without a record counts as team 0 and so moves to 1.
void SteamLobby::CycleTeam(uint32_t iPlayerID)
{
    if (!m_bHost)
    {
        Vision::Error.Warning("Tried to change teams while not the lobby owner!");
        return;
    }
    const uint64_t member = GetMemberByPlayerID(iPlayerID);
    const MemberRecord_s* record = FindRecord(member);
    const int32_t iTeam = record ? record->m_iTeam : 0;
    const int32_t iNew = iTeam + 1 > MAX_TEAM ? iTeam - 7 : iTeam + 1;
    std::vector<uint8_t> message(16, 0);
    PutI32(message, 0, CHAT_TEAM);
    PutU64(message, 4, member);
    PutI32(message, 12, iNew);
    SendChat(message);
}

// Tells the service through the lobby's type and the members through the "Locked" data, from which
// OnLobbyDataUpdate draws their icon.
void SteamLobby::ToggleGameLocked()
{
    if (!m_bHost)
        return;
    m_bLocked = !m_bLocked;
    Client()->SetLobbyType(m_iLobbyID, m_bLocked ? k_ELobbyTypePrivate : k_ELobbyTypePublic);
    Client()->SetLobbyData(m_iLobbyID, "Locked", m_bLocked ? "1" : "0");
    Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetLobbyLockIcon(%s)",
                                                m_bLocked ? "true" : "false");
}

// Marks the picked colour on screen at once, but the host has the last word: its CHAT_COLOUR
// answer may name another, which shows once the member data has come back.
void SteamLobby::RequestPlayerColor(int32_t iColour)
{
    const MemberRecord_s* mine = FindRecord(LocalID());
    Nimbral::ScriptTools::DoGlobalLuaStringArgs("HUD.Lobby.SetSlotSelectedColorID(%d, %d)",
                                                mine ? mine->m_iSlot : 0, iColour);
    std::vector<uint8_t> request(8, 0);
    PutI32(request, 0, P2P_COLOUR_REQUEST);
    PutI32(request, 4, iColour);
    SendP2P(Client()->GetLobbyOwner(m_iLobbyID), request);
}

void SteamLobby::SendChatMessage(const std::string& sText)
{
    std::string sSent = sText;
    if (sSent.size() >= MAX_CHAT_TEXT)
    {
        Vision::Error.Warning("Tried to send a chat message over %d bytes!", static_cast<int>(MAX_CHAT_TEXT));
        sSent.resize(MAX_CHAT_TEXT);
    }
    // The header, the text and one zero byte as terminator. The vector is filled with zeros, so
    // only the text has to be copied in.
    std::vector<uint8_t> message(16 + sSent.size() + 1, 0);
    std::memcpy(message.data() + 16, sSent.data(), sSent.size());
    SendChat(message);
}

// Compares the low 32 bits of each member's ID, so 0x0110000100000007 is found by 7. Returns 0
// when nobody matches, after logging who is there.
uint64_t SteamLobby::GetMemberByPlayerID(uint32_t iPlayerID) const
{
    SteamClient* pClient = Client();
    const int n = pClient && m_iLobbyID ? pClient->GetNumLobbyMembers(m_iLobbyID) : 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        if (static_cast<uint32_t>(member) == iPlayerID)
            return member;
    }
    Vision::Error.Warning("Could not find lobby member with ID %d. These are the players in the lobby:",
                          static_cast<int>(iPlayerID));
    for (int i = 0; i < n; ++i)
        Vision::Error.Warning(
            "%d", static_cast<int>(static_cast<uint32_t>(pClient->GetLobbyMemberByIndex(m_iLobbyID, i))));
    return 0;
}

// Returns the seat a member holds, or -1 for one who waits at the gate or is not in the lobby. It
// counts as RefreshPlayerSlots does, so the result is the slot drawn there.
int32_t SteamLobby::GetMemberIndex(uint64_t iSteamID) const
{
    SteamClient* pClient = Client();
    const int n = pClient && m_iLobbyID ? pClient->GetNumLobbyMembers(m_iLobbyID) : 0;
    // Counted among the seated only: whoever waits at the gate holds no slot, and moves no one's.
    int32_t iSeat = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
        if (!IsSeated(member))
            continue;
        if (member == iSteamID)
            return iSeat;
        ++iSeat;
    }
    return -1;
}

// Goes through the records and not the lobby's list, so a member who has left, and whose record is
// gone, is not waited for.
bool SteamLobby::AllReadyForConnection() const
{
    // Whoever waited at the gate when the game started has no part in it to wait for.
    for (const auto& [id, record] : m_Members)
        if (!record.m_bReadyForConnection && IsSeated(id))
            return false;
    return true;
}

// Both sides keep the text, but only the host publishes it. A member's copy is replaced by the
// next "GameOptions" that arrives non-empty with the lobby's data.
void SteamLobby::SetGameOptionsString(const std::string& sText)
{
    m_sGameOptions = sText;
    if (m_bHost && Client())
        Client()->SetLobbyData(m_iLobbyID, "GameOptions", sText.c_str());
}

// Shared in the same way as the game options; on arrival, a member also passes the text to its
// menu scripts.
void SteamLobby::SetEstateAssignmentString(const std::string& sText)
{
    m_sEstateAssignment = sText;
    if (m_bHost && Client())
        Client()->SetLobbyData(m_iLobbyID, "EstateAssignment", sText.c_str());
}
} // namespace TorvaneBase
