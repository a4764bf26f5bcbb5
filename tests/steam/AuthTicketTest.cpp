// Authentication tickets: their layout (a known answer computed apart, with Python's hmac and
// hashlib: HMAC-SHA-512 cut to 32 bytes), what the service refuses, and the wire between a game,
// the lobby service and a web service that asks whom a ticket names.

#include "TestSupport.h"

#include "steam/AuthTickets.h"
#include "steam/LobbyService.h"
#include "steam/SimNetwork.h"
#include "steam/SteamWire.h"
#include "vision/VisError.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr CSteamID USER = STEAM_ACCOUNT_ID_BASE + 7;

std::vector<uint8_t> FromHex(const std::string& sHex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
    return bytes;
}

AuthTickets KnownKey()
{
    uint8_t key[AuthTickets::KEY_BYTES];
    for (size_t i = 0; i < sizeof(key); ++i)
        key[i] = static_cast<uint8_t>(i);
    return AuthTickets(key);
}

CSteamID Check(const AuthTickets& tickets, const std::vector<uint8_t>& ticket)
{
    return tickets.Check(ticket.data(), ticket.size());
}

TEST(AuthTicketsTest, LayoutIsTheKnownAnswer)
{
    AuthTickets tickets = KnownKey();
    // "TVTK", user 0x0110000100000007, serial 1 (then 2), HMAC-SHA-512-256 under the key 00 01 .. 1f.
    EXPECT_EQ(tickets.Issue(USER),
              FromHex("5456544b07000000010010010100000000000000"
                      "e4b02ee713fe8c11eaf66f64ebac98632b3fd90d9e260ef9d35c203cc164e91b"));
    EXPECT_EQ(tickets.Issue(USER),
              FromHex("5456544b07000000010010010200000000000000"
                      "b7db619c6855c98ec8238ba76934d11513182382500f9ad4967254f8b6c4f8ef"));
}

TEST(AuthTicketsTest, OnlyALiveTicketOfThisServiceNamesItsUser)
{
    AuthTickets tickets;
    const std::vector<uint8_t> ticket = tickets.Issue(USER);
    ASSERT_EQ(ticket.size(), AuthTickets::TICKET_BYTES);
    EXPECT_EQ(Check(tickets, ticket), USER);

    AuthTickets other; // another service (another key) issued nothing of this
    EXPECT_EQ(Check(other, ticket), 0u);

    std::vector<uint8_t> otherUser = ticket; // the same ticket made out to another user
    otherUser[4] ^= 1;
    std::vector<uint8_t> badMac = ticket;
    badMac.back() ^= 0x80;
    std::vector<uint8_t> badMagic = ticket;
    badMagic[0] = 'X';
    // The former form: "TVTK", the account ID, a handle and an unkeyed checksum.
    const std::vector<uint8_t> minted = FromHex("5456544b0700000001001001010000008aca23e0");
    const std::vector<uint8_t> shorter(ticket.begin(), ticket.end() - 1);
    std::vector<uint8_t> longer = ticket;
    longer.push_back(0);
    for (const auto& bad : {otherUser, badMac, badMagic, minted, shorter, longer})
        EXPECT_EQ(Check(tickets, bad), 0u);
    EXPECT_EQ(tickets.Check(nullptr, 0), 0u);

    // Cancelled only by its own user, once.
    EXPECT_FALSE(tickets.Cancel(USER + 1, ticket.data(), ticket.size()));
    EXPECT_EQ(Check(tickets, ticket), USER);
    EXPECT_FALSE(tickets.Cancel(USER, badMac.data(), badMac.size()));
    EXPECT_TRUE(tickets.Cancel(USER, ticket.data(), ticket.size()));
    EXPECT_EQ(Check(tickets, ticket), 0u);
    EXPECT_FALSE(tickets.Cancel(USER, ticket.data(), ticket.size()));

    // A user who leaves takes its tickets with it; another user's stay.
    const std::vector<uint8_t> first = tickets.Issue(USER), second = tickets.Issue(USER);
    const std::vector<uint8_t> theirs = tickets.Issue(USER + 1);
    EXPECT_NE(first, second);
    tickets.Forget(USER);
    EXPECT_EQ(Check(tickets, first), 0u);
    EXPECT_EQ(Check(tickets, second), 0u);
    EXPECT_EQ(Check(tickets, theirs), USER + 1);
}

TEST(AuthTicketsTest, AUserHoldsAtMostItsLiveTickets)
{
    AuthTickets tickets;
    std::vector<uint8_t> kept;
    for (size_t i = 0; i < AuthTickets::MAX_LIVE_PER_USER; ++i)
    {
        kept = tickets.Issue(USER);
        ASSERT_EQ(kept.size(), AuthTickets::TICKET_BYTES) << i;
    }
    EXPECT_EQ(tickets.CountLive(USER), AuthTickets::MAX_LIVE_PER_USER);
    EXPECT_TRUE(tickets.Issue(USER).empty()); // one more is refused
    EXPECT_FALSE(tickets.Issue(USER + 1).empty());
    ASSERT_TRUE(tickets.Cancel(USER, kept.data(), kept.size()));
    EXPECT_FALSE(tickets.Issue(USER).empty());
}

// The service at its wire: connections 1 and 2 are players, 3 a web service.
struct TicketWire
{
    TicketWire()
        : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& f, bool)
                    { m_Sent[iConnection].push_back(std::move(f)); })
    {
        m_Service.SetWarningFunction([](const std::string&) {});
        for (uint32_t i = 1; i <= 3; ++i)
            m_Users[i] = m_Service.Introduce(i, "user");
        m_Sent.clear();
    }
    // The last frame sent to the connection after it sent this one.
    SteamWire::Reader Ask(uint32_t iConnection, SteamWire::Writer& w)
    {
        m_Sent[iConnection].clear();
        EXPECT_TRUE(m_Service.HandleFrame(iConnection, w.Bytes().data(), w.Bytes().size()));
        if (m_Sent[iConnection].empty())
            m_Last.clear();
        else
            m_Last = m_Sent[iConnection].back();
        return SteamWire::Reader(m_Last.data(), m_Last.size());
    }
    std::vector<uint8_t> Ticket(uint32_t iConnection)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::C_TICKET).U64(41);
        SteamWire::Reader r = Ask(iConnection, w);
        uint8_t kind = 0;
        uint64_t call = 0;
        const uint8_t* p = nullptr;
        uint32_t n = 0;
        EXPECT_TRUE(r.U8(kind) && kind == SteamWire::S_TICKET && r.U64(call) && call == 41 &&
                    r.Blob(p, n, SteamWire::MAX_TICKET) && r.AtEnd());
        return std::vector<uint8_t>(p, p + n);
    }
    CSteamID Whose(const std::vector<uint8_t>& ticket)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::C_CHECK_TICKET).U64(42).Blob(ticket.data(), ticket.size());
        SteamWire::Reader r = Ask(3, w);
        uint8_t kind = 0;
        uint64_t call = 0, user = 0;
        EXPECT_TRUE(r.U8(kind) && kind == SteamWire::S_TICKET_USER && r.U64(call) && call == 42 &&
                    r.U64(user) && r.AtEnd());
        return user;
    }
    void Cancel(uint32_t iConnection, const std::vector<uint8_t>& ticket)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::C_CANCEL_TICKET).Blob(ticket.data(), ticket.size());
        Ask(iConnection, w);
        EXPECT_TRUE(m_Last.empty()); // a cancellation is not answered
    }

    LobbyService m_Service;
    std::map<uint32_t, CSteamID> m_Users;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> m_Sent;
    std::vector<uint8_t> m_Last;
};

TEST(LobbyServiceTicketTest, IssuedCheckedCancelledAndEndedWithTheUser)
{
    TicketWire wire;
    const std::vector<uint8_t> ticket = wire.Ticket(1);
    ASSERT_EQ(ticket.size(), AuthTickets::TICKET_BYTES);
    EXPECT_EQ(wire.Whose(ticket), wire.m_Users[1]);
    std::vector<uint8_t> forged = ticket;
    forged[20] ^= 1;
    EXPECT_EQ(wire.Whose(forged), 0u);

    wire.Cancel(2, ticket); // not its own: nothing changes
    EXPECT_EQ(wire.Whose(ticket), wire.m_Users[1]);
    wire.Cancel(1, ticket);
    EXPECT_EQ(wire.Whose(ticket), 0u);

    const std::vector<uint8_t> next = wire.Ticket(1);
    EXPECT_EQ(wire.Whose(next), wire.m_Users[1]);
    wire.m_Service.Disconnect(1);
    EXPECT_EQ(wire.Whose(next), 0u);

    // Past the cap the answer carries no ticket.
    for (size_t i = 0; i < AuthTickets::MAX_LIVE_PER_USER; ++i)
        EXPECT_EQ(wire.Ticket(2).size(), AuthTickets::TICKET_BYTES);
    EXPECT_TRUE(wire.Ticket(2).empty());
}

TEST(SteamClientTicketTest, ATicketComesFromTheServiceAndIsCancelledThere)
{
    VisLogCapture log;
    SimNetwork net;
    net.SetLatency(3); // the answer is some steps away: the call waits for it
    SteamClient* pClient = net.AddClient("Ritter");
    net.Settle();
    uint8_t buffer[1024] = {};
    uint32_t iSize = 0;
    const HAuthTicket hTicket = pClient->GetAuthSessionTicket(buffer, sizeof(buffer), &iSize);
    ASSERT_NE(hTicket, 0u);
    ASSERT_EQ(iSize, AuthTickets::TICKET_BYTES);
    EXPECT_EQ(net.GetService().GetTickets().Check(buffer, iSize), pClient->GetSteamID());
    EXPECT_EQ(pClient->GetActiveAuthTickets().size(), 1u);

    // A buffer too small for the ticket gets none, and the ticket is not left live.
    uint8_t small[AuthTickets::TICKET_BYTES - 1];
    EXPECT_EQ(pClient->GetAuthSessionTicket(small, sizeof(small), &iSize), 0u);
    EXPECT_EQ(iSize, 0u);

    pClient->CancelAuthTicket(hTicket);
    EXPECT_TRUE(pClient->GetActiveAuthTickets().empty());
    net.Settle();
    EXPECT_EQ(net.GetService().GetTickets().Check(buffer, AuthTickets::TICKET_BYTES), 0u);
    EXPECT_EQ(net.GetService().GetTickets().CountLive(pClient->GetSteamID()), 0u);

    // Cut off from the service, no ticket can be had (and the call does not wait for one).
    net.CutOff(pClient);
    EXPECT_EQ(pClient->GetAuthSessionTicket(buffer, sizeof(buffer), &iSize), 0u);
}
// A link the test drives: it keeps what the client sends and hands over what the test queues; it
// drops while the client waits, and comes back when the test says.
class ScriptedTransport : public SteamTransport
{
public:
    CSteamID GetLocalID() const override { return USER; }
    bool IsConnected() const override { return m_bConnected; }
    void Send(std::vector<uint8_t>&& frame, bool) override
    {
        m_Sent.push_back(std::move(frame));
        if (m_fnAnswer)
            m_fnAnswer(m_Sent.back());
    }
    void Poll(std::vector<std::vector<uint8_t>>& frames) override
    {
        for (std::vector<uint8_t>& frame : m_Queue)
            frames.push_back(std::move(frame));
        m_Queue.clear();
    }
    void Wait(uint32_t) override { m_bConnected = false; }

    bool m_bConnected = true;
    std::vector<std::vector<uint8_t>> m_Sent, m_Queue;
    std::function<void(const std::vector<uint8_t>&)> m_fnAnswer; // the service's part, when set
};

std::vector<uint8_t> TicketAnswer(uint64_t call, const std::vector<uint8_t>& ticket)
{
    SteamWire::Writer answer;
    answer.U8(SteamWire::S_TICKET).U64(call).Blob(ticket.data(), ticket.size());
    return answer.Bytes();
}

std::vector<uint8_t> Cancellation(const std::vector<uint8_t>& ticket)
{
    SteamWire::Writer cancel;
    cancel.U8(SteamWire::C_CANCEL_TICKET).Blob(ticket.data(), ticket.size());
    return cancel.Bytes();
}

// A ticket that arrives after its caller gave up is handed to nobody: it is cancelled at once.
TEST(SteamClientTicketTest, ATicketThatComesTooLateIsCancelled)
{
    VisLogCapture log;
    auto pOwned = std::make_unique<ScriptedTransport>();
    ScriptedTransport& link = *pOwned;
    SteamClient client(std::move(pOwned), "Ritter");
    uint8_t buffer[1024];
    uint32_t iSize = 0;
    EXPECT_EQ(client.GetAuthSessionTicket(buffer, sizeof(buffer), &iSize), 0u);
    ASSERT_EQ(link.m_Sent.size(), 1u);
    SteamWire::Reader request(link.m_Sent[0].data(), link.m_Sent[0].size());
    uint8_t kind = 0;
    uint64_t call = 0;
    ASSERT_TRUE(request.U8(kind) && kind == SteamWire::C_TICKET && request.U64(call) && request.AtEnd());

    link.m_bConnected = true;
    const std::vector<uint8_t> late(AuthTickets::TICKET_BYTES, 0x5A);
    link.m_Queue.push_back(TicketAnswer(call, late));
    client.RunCallbacks();
    ASSERT_EQ(link.m_Sent.size(), 2u);
    EXPECT_EQ(link.m_Sent[1], Cancellation(late));
    EXPECT_TRUE(client.GetActiveAuthTickets().empty());

    // An answer to an earlier call that arrives while the next call waits is not taken for its
    // answer (and is cancelled too).
    const std::vector<uint8_t> stale(AuthTickets::TICKET_BYTES, 0x11), fresh(AuthTickets::TICKET_BYTES, 0x22);
    link.m_fnAnswer = [&](const std::vector<uint8_t>& frame)
    {
        SteamWire::Reader r(frame.data(), frame.size());
        uint8_t iKind = 0;
        uint64_t iCall = 0;
        if (r.U8(iKind) && iKind == SteamWire::C_TICKET && r.U64(iCall))
        {
            link.m_Queue.push_back(TicketAnswer(iCall - 1, stale));
            link.m_Queue.push_back(TicketAnswer(iCall, fresh));
        }
    };
    link.m_Sent.clear();
    ASSERT_NE(client.GetAuthSessionTicket(buffer, sizeof(buffer), &iSize), 0u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + iSize), fresh);
    client.RunCallbacks();
    ASSERT_EQ(link.m_Sent.size(), 2u);
    EXPECT_EQ(link.m_Sent[1], Cancellation(stale));
    EXPECT_EQ(client.GetActiveAuthTickets().size(), 1u);
}
} // namespace
