// Password guessing at a gated lobby, paced by address: each stay at the gate is one exchange with
// the owner (one guess), one at a time from an address, and a stay that ends without admission
// makes the address wait before its next, longer each time. Run on the service with a clock of
// the test's own.

#include "steam/LobbyService.h"
#include "steam/SteamWire.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using namespace SteamWire;

struct GateService
{
    GateService()
        : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& f, bool)
                    { m_Sent[iConnection].push_back(std::move(f)); })
    {
        m_Service.SetWarningFunction([this](const std::string& sLine) { m_Warnings.push_back(sLine); });
        m_Service.SetClock([this] { return m_dNow; });
        Connect(OWNER, "10.0.0.1");
        Writer create;
        create.U8(C_CREATE).U64(1).I32(k_ELobbyTypePublic).I32(8);
        Send(OWNER, create);
        m_Lobby = STEAM_LOBBY_ID_BASE + 1;
        Writer gate;
        gate.U8(C_GATE).U64(m_Lobby).U8(1);
        Send(OWNER, gate);
    }
    // A new connection from the address (none: "").
    uint32_t Connect(uint32_t iConnection, const std::string& sAddress)
    {
        if (!sAddress.empty())
            m_Service.SetAddress(iConnection, sAddress);
        m_IDs[iConnection] = m_Service.Introduce(iConnection, "C" + std::to_string(iConnection));
        return iConnection;
    }
    bool Send(uint32_t iConnection, Writer& w)
    {
        return m_Service.HandleFrame(iConnection, w.Bytes().data(), w.Bytes().size());
    }
    CSteamID ID(uint32_t iConnection) { return m_IDs[iConnection]; }
    // The answer ENTERED carries for a join of the lobby (or of another).
    uint32_t Join(uint32_t iConnection, CSteamID lobby = 0)
    {
        Writer join;
        join.U8(C_JOIN).U64(7).U64(lobby ? lobby : m_Lobby);
        m_Sent[iConnection].clear();
        Send(iConnection, join);
        for (const auto& f : m_Sent[iConnection])
        {
            Reader r(f.data(), f.size());
            uint8_t kind = 0;
            uint64_t call = 0, id = 0;
            uint32_t response = 0;
            if (r.U8(kind) && kind == S_ENTERED && r.U64(call) && r.U64(id) && r.U32(response))
                return response;
        }
        return 0;
    }
    void Owner(uint8_t iKind, uint32_t iConnection)
    {
        Writer w;
        w.U8(iKind).U64(m_Lobby).U64(ID(iConnection));
        Send(OWNER, w);
    }
    void Leave(uint32_t iConnection)
    {
        Writer w;
        w.U8(C_LEAVE).U64(m_Lobby);
        Send(iConnection, w);
    }
    // One wrong guess from a new connection of the address: in at the gate, then refused.
    uint32_t Guess(const std::string& sAddress)
    {
        const uint32_t iConnection = Connect(m_iNext++, sAddress);
        const uint32_t iResponse = Join(iConnection);
        if (iResponse == k_EChatRoomEnterResponseSuccess)
            Owner(C_KICK, iConnection);
        return iResponse;
    }

    static constexpr uint32_t OWNER = 1;
    static constexpr uint32_t SUCCESS = k_EChatRoomEnterResponseSuccess;
    static constexpr uint32_t LIMITED = k_EChatRoomEnterResponseLimited;
    LobbyService m_Service;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> m_Sent;
    std::map<uint32_t, CSteamID> m_IDs;
    std::vector<std::string> m_Warnings;
    double m_dNow = 1000.0;
    CSteamID m_Lobby = 0;
    uint32_t m_iNext = 100;
};

// After each refusal the address waits: not a moment less (the last instant refused), and no more
// (the first instant let in), the wait doubling from 2 s up to 120 s.
TEST(GatePacingTest, EachRefusalDoublesTheWaitUpToItsCap)
{
    GateService g;
    const double WAITS[] = {2, 4, 8, 16, 32, 64, 120, 120, 120};
    ASSERT_EQ(g.Guess("10.0.0.66"), g.SUCCESS);
    for (double dWait : WAITS)
    {
        const double dRefusedAt = g.m_dNow;
        g.m_dNow = dRefusedAt + dWait - 0.001;
        EXPECT_EQ(g.Guess("10.0.0.66"), g.LIMITED) << dWait;
        g.m_dNow = dRefusedAt + dWait;
        EXPECT_EQ(g.Guess("10.0.0.66"), g.SUCCESS) << dWait;
    }
    EXPECT_NE(g.m_Warnings.back().find("from 10.0.0.66: its address must wait"), std::string::npos)
        << g.m_Warnings.back();
    // Meanwhile every other address came in at once.
    EXPECT_EQ(g.Guess("10.0.0.7"), g.SUCCESS);
}

// An address with no failure may have a few stays at once (players behind one router), and one
// once a stay of its failed; the wait is that address's at that lobby alone; a connection of no
// address (the in-process network's) is not paced; an admission forgives the address.
TEST(GatePacingTest, StaysAtOnceAreCappedAndAnAdmissionForgives)
{
    GateService g;
    for (uint32_t c = 10; c < 10 + LobbyService::GATE_STAYS_AT_ONCE; ++c)
        EXPECT_EQ(g.Join(g.Connect(c, "10.0.0.66")), g.SUCCESS) << c;
    const uint32_t b = g.Connect(20, "10.0.0.66");
    EXPECT_EQ(g.Join(b), g.LIMITED);
    EXPECT_NE(g.m_Warnings.back().find("4 users from its address wait at the gate"), std::string::npos)
        << g.m_Warnings.back();
    EXPECT_EQ(g.Join(10), g.SUCCESS); // already in: no second stay
    // Three fail: when their wait is over, the address still has one at the gate, its most now.
    g.Owner(C_KICK, 10);
    g.Owner(C_KICK, 11);
    g.Owner(C_KICK, 12);
    g.m_dNow += 8.0; // the third failure's wait
    EXPECT_EQ(g.Join(b), g.LIMITED);
    g.Owner(C_KICK, 13);
    g.m_dNow += 16.0;
    EXPECT_EQ(g.Join(b), g.SUCCESS);
    EXPECT_EQ(g.Join(g.Connect(21, "10.0.0.66")), g.LIMITED);
    // The owner admits it: the address may come again at once, and its failures are forgotten.
    g.Owner(C_ADMIT, b);
    const uint32_t d = g.Connect(22, "10.0.0.66");
    EXPECT_EQ(g.Join(d), g.SUCCESS);
    g.Owner(C_KICK, d);
    const double dRefused = g.m_dNow;
    g.m_dNow = dRefused + 1.999;
    EXPECT_EQ(g.Guess("10.0.0.66"), g.LIMITED);
    g.m_dNow = dRefused + 2.0; // the first wait, not the second: the admission reset the count
    EXPECT_EQ(g.Guess("10.0.0.66"), g.SUCCESS);

    // Another lobby of the same owner's is not paced for the address.
    Writer create;
    create.U8(C_CREATE).U64(2).I32(k_ELobbyTypePublic).I32(8);
    g.Send(g.OWNER, create);
    const CSteamID second = STEAM_LOBBY_ID_BASE + 2;
    Writer gate;
    gate.U8(C_GATE).U64(second).U8(1);
    g.Send(g.OWNER, gate);
    EXPECT_EQ(g.Join(g.Connect(23, "10.0.0.66"), second), g.SUCCESS);
    // Without an address, nothing is paced.
    for (uint32_t c = 30; c < 40; ++c)
        EXPECT_EQ(g.Join(g.Connect(c, "")), g.SUCCESS) << c;
}

// However a stay ends without admission, it counts: refused, left, gone, sent away at the start.
// Ungating the lobby admits whoever waits, which counts as admission.
TEST(GatePacingTest, EveryEndOfAStayWithoutAdmissionCounts)
{
    const struct
    {
        const char* m_szWhat;
        std::function<void(GateService&, uint32_t)> m_fnEnd;
        bool m_bPaced;
    } CASES[] = {
        {"kicked by the owner", [](GateService& g, uint32_t c) { g.Owner(C_KICK, c); }, true},
        {"left", [](GateService& g, uint32_t c) { g.Leave(c); }, true},
        {"disconnected", [](GateService& g, uint32_t c) { g.m_Service.Disconnect(c); }, true},
        {"sent away as the lobby closed",
         [](GateService& g, uint32_t)
         {
             Writer w;
             w.U8(C_JOINABLE).U64(g.m_Lobby).U8(0);
             g.Send(g.OWNER, w);
             w = Writer();
             w.U8(C_JOINABLE).U64(g.m_Lobby).U8(1);
             g.Send(g.OWNER, w);
         },
         true},
        {"admitted as the gate opened",
         [](GateService& g, uint32_t)
         {
             Writer w;
             w.U8(C_GATE).U64(g.m_Lobby).U8(0);
             g.Send(g.OWNER, w);
             w = Writer();
             w.U8(C_GATE).U64(g.m_Lobby).U8(1);
             g.Send(g.OWNER, w);
         },
         false},
    };
    for (const auto& c : CASES)
    {
        GateService g;
        const uint32_t iFirst = g.Connect(10, "10.0.0.66");
        ASSERT_EQ(g.Join(iFirst), g.SUCCESS) << c.m_szWhat;
        c.m_fnEnd(g, iFirst);
        EXPECT_EQ(g.Join(g.Connect(11, "10.0.0.66")), c.m_bPaced ? g.LIMITED : g.SUCCESS) << c.m_szWhat;
    }
}
} // namespace
