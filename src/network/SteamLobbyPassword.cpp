// SteamLobby: the password proof on both sides (the joiner's challenge, the owner's proof, the
// member's answer, the verdict), its deadlines, and a member's leaving once the service drops it.

#include "network/SteamLobby.h"

#include "network/SteamLobbyMessages.h"
#include "network/SteamManager.h"
#include "steam/SteamClient.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <vector>

namespace TorvaneBase
{
using namespace SteamLobbyMessages;

bool SteamLobby::HasProvedPassword(uint64_t iSteamID) const
{
    if (!NeedsPassword() || iSteamID == LocalID())
        return true;
    const MemberRecord_s* record = FindRecord(iSteamID);
    return record && record->m_bPasswordProved;
}

void SteamLobby::OnPasswordAccepted()
{
    Vision::Error.SystemMessage("SteamLobby : The host accepted our lobby password");
    m_eProof = PROOF_ACCEPTED;
    RefreshPlayerSlots();
    RequestPlayerColor(FindFreeColour(0, LocalID()));
    std::vector<uint8_t> team(8, 0);
    PutI32(team, 0, P2P_TEAM_REQUEST);
    PutI32(team, 4, GetFreeTeam());
    SendP2P(m_iHostID, team);
}

void SteamLobby::OnJoinerChallenge(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    constexpr uint32_t SIZE = 4 + PasswordProof::SID_BYTES + PasswordProof::ELEMENT_BYTES;
    if (!m_bHost || !NeedsPassword() || iLength < SIZE || m_Refused.count(iSender) ||
        !Client()->IsUserInSource(iSender, m_iLobbyID) || iSender == LocalID())
        return;
    MemberRecord_s& record = Record(iSender);
    if (record.m_bPasswordProved)
        return;
    if (record.m_bChallenged)
    {
        // One exchange per joiner: each is one guess at the password.
        RefusePassword(iSender, "asked for a second proof");
        return;
    }
    PasswordProof::Sid sid;
    PasswordProof::Element joinerShare, ownerShare;
    std::copy(pData + 4, pData + 4 + sid.size(), sid.begin());
    std::copy(pData + 4 + sid.size(), pData + SIZE, joinerShare.begin());
    const PasswordProof::Scalar y = PasswordProof::RandomScalar();
    PasswordProof::SessionKey isk;
    if (!PasswordProof::Multiply(y, PasswordProof::Generator(m_sPassword, m_iLobbyID, iSender, sid),
                                 ownerShare) ||
        !PasswordProof::DeriveSessionKey(y, joinerShare, sid, joinerShare, ownerShare, isk))
    {
        RefusePassword(iSender, "sent a share that is no group element");
        return;
    }
    record.m_bChallenged = true;
    record.m_ExpectedProof = PasswordProof::Prove(isk, PasswordProof::ROLE_MEMBER, m_iLobbyID, iSender);
    const PasswordProof::Proof proof =
        PasswordProof::Prove(isk, PasswordProof::ROLE_OWNER, m_iLobbyID, iSender);
    // Made whole at its size, then filled: growing a 4-byte vector by inserts here is what GCC 12's
    // -Warray-bounds misreads (a false alarm, but a build prints no warning).
    std::vector<uint8_t> reply(4 + ownerShare.size() + proof.size(), 0);
    PutI32(reply, 0, P2P_OWNER_PROOF);
    std::copy(ownerShare.begin(), ownerShare.end(), reply.begin() + 4);
    std::copy(proof.begin(), proof.end(), reply.begin() + 4 + static_cast<ptrdiff_t>(ownerShare.size()));
    SendP2P(iSender, reply);
}

void SteamLobby::OnOwnerProof(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    if (m_bHost || iSender != m_iHostID || m_eProof != PROOF_AWAITING_OWNER ||
        iLength < 4 + PasswordProof::ELEMENT_BYTES + PasswordProof::PROOF_BYTES)
        return;
    PasswordProof::Element ownerShare;
    std::copy(pData + 4, pData + 4 + ownerShare.size(), ownerShare.begin());
    const uint8_t* pProof = pData + 4 + ownerShare.size();
    PasswordProof::SessionKey isk;
    if (!PasswordProof::DeriveSessionKey(m_JoinScalar, ownerShare, m_JoinSid, m_JoinShare, ownerShare, isk) ||
        !PasswordProof::SameProof(
            PasswordProof::Prove(isk, PasswordProof::ROLE_OWNER, m_iLobbyID, LocalID()).data(), pProof))
    {
        // Whoever owns this lobby does not know the password: not the lobby we were asked to
        // join, whatever its name. It gets no answer from us.
        Vision::Error.Warning(
            "SteamLobby : The lobby's owner did not prove the password we were given (a wrong "
            "password, or not the lobby meant); leaving");
        RequestLeave(LEAVE_OWNER_UNPROVED);
        return;
    }
    const PasswordProof::Proof answer =
        PasswordProof::Prove(isk, PasswordProof::ROLE_MEMBER, m_iLobbyID, LocalID());
    std::vector<uint8_t> reply(4 + answer.size(), 0);
    PutI32(reply, 0, P2P_MEMBER_PROOF);
    std::copy(answer.begin(), answer.end(), reply.begin() + 4);
    m_eProof = PROOF_AWAITING_VERDICT;
    SendP2P(m_iHostID, reply);
}

void SteamLobby::OnMemberProof(const uint8_t* pData, uint32_t iLength, uint64_t iSender)
{
    if (!m_bHost || !NeedsPassword() || iLength < 4 + PasswordProof::PROOF_BYTES ||
        m_Refused.count(iSender) || !Client()->IsUserInSource(iSender, m_iLobbyID) || iSender == LocalID())
        return;
    MemberRecord_s& record = Record(iSender);
    if (record.m_bPasswordProved)
        return;
    if (!record.m_bChallenged)
    {
        RefusePassword(iSender, "answered a challenge it was never given");
        return;
    }
    if (!PasswordProof::SameProof(record.m_ExpectedProof.data(), pData + 4))
    {
        RefusePassword(iSender, "gave a wrong lobby password");
        return;
    }
    record.m_bPasswordProved = true;
    Vision::Error.SystemMessage("SteamLobby : Player %s gave the lobby password",
                                PlayerIDText(iSender).c_str());
    Client()->AdmitLobbyMember(m_iLobbyID, iSender);
    std::vector<uint8_t> accepted(4, 0);
    PutI32(accepted, 0, P2P_PASSWORD_ACCEPTED);
    SendP2P(iSender, accepted);
    RefreshPlayerSlots();
}

void SteamLobby::RefusePassword(uint64_t iMember, const char* szWhy)
{
    Vision::Error.Warning("SteamLobby : Player %s %s; refused", PlayerIDText(iMember).c_str(), szWhy);
    // The refusal first: the service carries it to the joiner before it carries out the kick.
    std::vector<uint8_t> refused(4, 0);
    PutI32(refused, 0, P2P_PASSWORD_REFUSED);
    SendP2P(iMember, refused);
    Client()->KickLobbyMember(m_iLobbyID, iMember);
    m_Members.erase(iMember);
    m_Refused.insert(iMember);
}

void SteamLobby::Update()
{
    SteamClient* pClient = Client();
    if (!pClient || !m_iLobbyID || (m_pManager && m_pManager->GetNetworkPeer()))
        return;
    const double dNow = Vision::Timer.GetTime();
    if (m_bHost)
    {
        if (!NeedsPassword())
            return;
        std::vector<uint64_t> late;
        for (int i = 0; i < pClient->GetNumLobbyMembers(m_iLobbyID); ++i)
        {
            const uint64_t member = pClient->GetLobbyMemberByIndex(m_iLobbyID, i);
            const MemberRecord_s* record = FindRecord(member);
            if (record && !HasProvedPassword(member) && record->m_dSeenAt >= 0.0 &&
                dNow - record->m_dSeenAt > PROOF_WAIT_SECONDS)
                late.push_back(member);
        }
        for (uint64_t member : late)
            RefusePassword(member, "did not prove the lobby password in time");
        return;
    }
    if ((m_eProof == PROOF_AWAITING_OWNER || m_eProof == PROOF_AWAITING_VERDICT) &&
        dNow - m_dChallengeSentAt > PROOF_WAIT_SECONDS && m_eLeaveReason == LEAVE_NONE)
    {
        Vision::Error.Warning("SteamLobby : The lobby's owner did not answer our password proof; leaving");
        RequestLeave(m_eProof == PROOF_AWAITING_OWNER ? LEAVE_OWNER_UNPROVED : LEAVE_REFUSED);
        return;
    }
    // Removed by the service (a kick it carried out): nothing more will come from this lobby.
    // A packet still waiting may say why (a refusal), so it is read first.
    uint32_t iWaiting = 0;
    if (!pClient->IsUserInSource(LocalID(), m_iLobbyID) && !pClient->IsP2PPacketAvailable(&iWaiting) &&
        m_eLeaveReason == LEAVE_NONE)
    {
        Vision::Error.Warning("SteamLobby : We are no longer in the lobby");
        RequestLeave(LEAVE_REMOVED);
    }
}
} // namespace TorvaneBase
