// Two runner processes meet and play through a hub on loopback while a stranger's client, which
// speaks the hub's own frames with no lobby code behind it, does its worst: it squats the
// lobby's name and answers challenges with nonsense, floods lobbies and data, joins the real
// lobby, guesses, asks again after its kick, ignores every kick, and holds many connections.

#include "RunnerProcesses.h"

#include "network/PasswordProof.h"
#include "steam/EnetTransport.h"
#include "steam/SteamWire.h"

#include <regex>

namespace
{
using namespace RunnerProcesses;
using namespace SteamWire;

// One raw connection to the hub: frames out, frames in, nothing interpreted but what a test asks.
class Stranger
{
public:
    // From the local address given (another loopback address than the players' 127.0.0.1: a
    // stranger on another machine), or from 127.0.0.1.
    bool Connect(uint16_t iPort, const std::string& sName, const std::string& sLocal = std::string())
    {
        const auto bound = TestSupport::Scaled(std::chrono::seconds(5));
        return m_Transport.Connect("127.0.0.1", iPort, sName, static_cast<uint32_t>(bound.count()), nullptr,
                                   sLocal);
    }
    CSteamID ID() const { return m_Transport.GetLocalID(); }
    void Send(Writer& w) { m_Transport.Send(std::move(w.Bytes()), true); }
    // Reads what came, until a frame passes the test or the (scaled) bound has passed; every frame
    // read is kept.
    const std::vector<uint8_t>* WaitFor(const std::function<bool(const std::vector<uint8_t>&)>& fnWanted,
                                        std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::Scaled(limit);
        size_t iChecked = 0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            Pump();
            for (; iChecked < m_Frames.size(); ++iChecked)
                if (fnWanted(m_Frames[iChecked]))
                    return &m_Frames[iChecked++];
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }
    void Pump()
    {
        std::vector<std::vector<uint8_t>> frames;
        m_Transport.Poll(frames);
        for (auto& f : frames)
            m_Frames.push_back(std::move(f));
    }
    void Forget() { m_Frames.clear(); }
    // Peer-to-peer packets received: (sender, bytes).
    std::vector<std::pair<CSteamID, std::vector<uint8_t>>> Packets() const
    {
        std::vector<std::pair<CSteamID, std::vector<uint8_t>>> out;
        for (const auto& f : m_Frames)
        {
            Reader r(f.data(), f.size());
            uint8_t kind = 0, send = 0;
            CSteamID sender = 0;
            const uint8_t* p = nullptr;
            uint32_t n = 0;
            if (r.U8(kind) && kind == S_P2P && r.U64(sender) && r.U8(send) && r.Blob(p, n, MAX_BLOB))
                out.emplace_back(sender, std::vector<uint8_t>(p, p + n));
        }
        return out;
    }
    CSteamID CreateLobby()
    {
        Writer w;
        w.U8(C_CREATE).U64(++m_iCall).I32(k_ELobbyTypePublic).I32(8);
        Send(w);
        const uint64_t call = m_iCall;
        const std::vector<uint8_t>* f = WaitFor(
            [call](const std::vector<uint8_t>& f)
            {
                Reader r(f.data(), f.size());
                uint8_t kind = 0;
                uint64_t c = 0;
                return r.U8(kind) && kind == S_CREATED && r.U64(c) && c == call;
            });
        if (!f)
            return 0;
        Reader r(f->data(), f->size());
        uint8_t kind = 0;
        uint64_t c = 0, lobby = 0;
        int32_t result = 0;
        r.U8(kind), r.U64(c), r.I32(result), r.U64(lobby);
        return lobby;
    }
    void SetData(uint8_t iKind, CSteamID lobby, const std::string& sKey, const std::string& sValue)
    {
        Writer w;
        w.U8(iKind).U64(lobby).Str(sKey).Str(sValue);
        Send(w);
    }
    uint32_t Join(CSteamID lobby)
    {
        Writer w;
        w.U8(C_JOIN).U64(++m_iCall).U64(lobby);
        Send(w);
        const uint64_t iCall = m_iCall;
        const std::vector<uint8_t>* f = WaitFor(
            [lobby, iCall](const std::vector<uint8_t>& f)
            {
                Reader r(f.data(), f.size());
                uint8_t kind = 0;
                uint64_t call = 0, id = 0;
                return r.U8(kind) && kind == S_ENTERED && r.U64(call) && call == iCall && r.U64(id) &&
                       id == lobby;
            });
        if (!f)
            return 0;
        Reader r(f->data(), f->size());
        uint8_t kind = 0;
        uint64_t call = 0, id = 0;
        uint32_t response = 0;
        r.U8(kind), r.U64(call), r.U64(id), r.U32(response);
        return response;
    }
    // A join and a leave sent without waiting for any answer (what comes is read by Pump).
    void SendJoin(CSteamID lobby)
    {
        Writer w;
        w.U8(C_JOIN).U64(++m_iCall).U64(lobby);
        Send(w);
    }
    void SendLeave(CSteamID lobby)
    {
        Writer w;
        w.U8(C_LEAVE).U64(lobby);
        Send(w);
    }
    // The lobbies listed under the name, with their owners.
    std::vector<std::pair<CSteamID, CSteamID>> List(const std::string& sName)
    {
        Writer w;
        w.U8(C_LIST).U64(++m_iCall).Str("Name").Str(sName).U32(0).U32(MAX_LIST);
        Send(w);
        const std::vector<uint8_t>* f = WaitFor([](const std::vector<uint8_t>& f) { return f[0] == S_LIST; });
        std::vector<std::pair<CSteamID, CSteamID>> out;
        if (!f)
            return out;
        Reader r(f->data(), f->size());
        uint8_t kind = 0;
        uint64_t call = 0;
        uint32_t total = 0, n = 0;
        r.U8(kind), r.U64(call), r.U32(total), r.U32(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            LobbySnapshot_s lobby;
            if (!ReadSnapshot(r, lobby))
                break;
            out.emplace_back(lobby.m_ID, lobby.m_Owner);
        }
        Forget();
        return out;
    }
    // Lists the lobbies under the name until one other than the one given is among them, or the
    // (scaled) bound has passed: the last such lobby listed and its owner, both 0 when none came.
    std::pair<CSteamID, CSteamID> FindListed(const std::string& sName, CSteamID except = 0)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + TestSupport::Scaled(std::chrono::seconds(20));
        std::pair<CSteamID, CSteamID> found{0, 0};
        while (!found.first && std::chrono::steady_clock::now() < deadline)
            for (const auto& [id, owner] : List(sName))
                if (id != except)
                    found = {id, owner};
        return found;
    }
    void P2P(CSteamID target, std::vector<uint8_t> bytes)
    {
        Writer w;
        w.U8(C_P2P).U64(target).U8(k_EP2PSendReliable).Blob(bytes.data(), bytes.size());
        Send(w);
    }
    size_t CountFrames(uint8_t iKind) const
    {
        size_t n = 0;
        for (const auto& f : m_Frames)
            n += !f.empty() && f[0] == iKind ? 1 : 0;
        return n;
    }

private:
    EnetTransport m_Transport;
    std::vector<std::vector<uint8_t>> m_Frames;
    uint64_t m_iCall = 0;
};

std::vector<uint8_t> Message(int32_t iKind, size_t iSize, uint8_t iFill = 0x5A)
{
    std::vector<uint8_t> m(iSize, iFill);
    for (int i = 0; i < 4; ++i)
        m[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(iKind) >> (8 * i));
    return m;
}

// The opening of a password exchange as a joiner sends it: a session ID and a share made from a
// guess at the password, a true group element.
std::vector<uint8_t> Challenge(CSteamID lobby, CSteamID joiner)
{
    using namespace TorvaneBase::PasswordProof;
    std::vector<uint8_t> m = Message(12, 4 + SID_BYTES + ELEMENT_BYTES);
    const Sid sid{};
    Element share{};
    Multiply(RandomScalar(), Generator("a guess", lobby, joiner, sid), share);
    std::copy(share.begin(), share.end(), m.begin() + 4 + SID_BYTES);
    return m;
}

uint16_t Port(const std::string& sHub)
{
    return static_cast<uint16_t>(std::stoi(sHub.substr(sHub.rfind(':') + 1)));
}

std::string StateHash(const std::string& output)
{
    std::smatch match;
    return std::regex_search(output, match, std::regex("state hash ([0-9a-f]{16})")) ? match[1].str()
                                                                                     : std::string();
}

using StrangerHubTest = HubTest;

TEST_F(StrangerHubTest, PlayersMeetAndPlayWhileAStrangerDoesItsWorst)
{
    StartHub();
    const uint16_t iPort = Port(m_sHub);
    // The squatter: a lobby named like the real one, made first, claiming a password.
    Stranger squatter;
    ASSERT_TRUE(squatter.Connect(iPort, "Squatter"));
    const CSteamID squat = squatter.CreateLobby();
    ASSERT_NE(squat, 0u);
    squatter.SetData(C_LOBBY_DATA, squat, "Name", "Field");
    squatter.SetData(C_LOBBY_DATA, squat, "RequiresPassword", "1");
    // The flooder: 300 lobbies before the real one, and one lobby stuffed with data.
    Stranger flooder;
    ASSERT_TRUE(flooder.Connect(iPort, "Flooder"));
    CSteamID stuffed = 0;
    for (int i = 0; i < 300; ++i)
    {
        stuffed = flooder.CreateLobby();
        ASSERT_NE(stuffed, 0u);
        flooder.SetData(C_LOBBY_DATA, stuffed, "Name", "Junk");
    }
    for (int i = 0; i < 256; ++i)
        flooder.SetData(C_LOBBY_DATA, stuffed, "v" + std::to_string(i), std::string(8000, 'x'));
    for (int i = 0; i < 64; ++i)
        flooder.SetData(C_MEMBER_DATA, stuffed, "m" + std::to_string(i), std::string(8000, 'x'));
    ASSERT_TRUE(flooder.WaitFor([](const std::vector<uint8_t>& f) { return f[0] == S_REFUSED; }));
    // More connections from the same address, held all game long.
    std::vector<std::unique_ptr<Stranger>> crowd;
    for (int i = 0; i < 40; ++i)
    {
        crowd.push_back(std::make_unique<Stranger>());
        ASSERT_TRUE(crowd.back()->Connect(iPort, "Crowd")) << i;
    }

    // Alice waits while the strangers below do their worst before Bob comes.
    auto alice = StartWaitingHost("Alice", {"--host-lobby", "Field", "--lobby-password", "s3cret-pass",
                                            "--start-when-ready", "--ticks", "40"});
    ASSERT_TRUE(alice->WaitForOutput("torvane: hosting lobby", std::chrono::seconds(30))) << alice->Output();
    const auto listed = squatter.FindListed("Field", squat);
    const CSteamID real = listed.first, aliceID = listed.second;
    ASSERT_NE(real, 0u);
    ASSERT_NE(aliceID, 0u);

    // The guesser joins the real lobby, gets the owner's proof, answers with a guess: refused,
    // then removed by the hub whatever it does; coming back is refused. It asks for the proof as
    // soon as it is in: the owner gives a joiner only so long to prove the password, and a list
    // of the flooder's lobbies read in between could take all of it on a busy machine.
    // Each stranger at the gate comes from a machine of its own: the hub paces guesses by address.
    Stranger guesser;
    ASSERT_TRUE(guesser.Connect(iPort, "Guesser", "127.0.0.3"));
    ASSERT_EQ(guesser.Join(real), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    guesser.P2P(aliceID, Challenge(real, guesser.ID()));
    ASSERT_TRUE(guesser.WaitFor([](const std::vector<uint8_t>& f) { return f[0] == S_P2P; }));
    guesser.P2P(aliceID, Message(15, 36));
    ASSERT_TRUE(
        guesser.WaitFor([&](const std::vector<uint8_t>&) { return guesser.CountFrames(S_GONE) > 0; }));
    const auto packets = guesser.Packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].second[0], 13); // the owner's proof
    EXPECT_EQ(packets[1].second[0], 14); // the refusal, before the removal
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(guesser.Join(real), static_cast<uint32_t>(k_EChatRoomEnterResponseBanned));
    // Another asks for the owner's proof fifty times at once: one answer to test a guess
    // against, then the refusal, then nothing more.
    Stranger asker;
    ASSERT_TRUE(asker.Connect(iPort, "Asker", "127.0.0.4"));
    ASSERT_EQ(asker.Join(real), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    for (int i = 0; i < 50; ++i)
        asker.P2P(aliceID, Challenge(real, asker.ID()));
    ASSERT_TRUE(asker.WaitFor([&](const std::vector<uint8_t>&) { return asker.CountFrames(S_GONE) > 0; }));
    std::vector<int> answers;
    for (const auto& [sender, bytes] : asker.Packets())
        answers.push_back(bytes[0]);
    EXPECT_EQ(answers, (std::vector<int>{13, 14}));
    // A second stranger joins and says nothing: it waits without a seat and holds up nobody.
    Stranger silent;
    ASSERT_TRUE(silent.Connect(iPort, "Silent", "127.0.0.5"));
    ASSERT_EQ(silent.Join(real), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    silent.SetData(C_MEMBER_DATA, real, "Ready", "true");

    // Bob finds two lobbies named "Field", tries the squatter's, which cannot prove the
    // password, and plays in Alice's.
    auto bob =
        StartRunner("Bob", {"--join-lobby", "Field", "--lobby-password", "s3cret-pass", "--ticks", "40"});
    // The squatter answers Bob's challenge with nonsense, and is never answered.
    const std::vector<uint8_t>* challenge = squatter.WaitFor(
        [](const std::vector<uint8_t>& f) { return f[0] == S_P2P && f.size() > 14 && f[14] == 12; },
        std::chrono::seconds(30));
    ASSERT_NE(challenge, nullptr) << bob->Output();
    CSteamID bobID = 0;
    for (int i = 0; i < 8; ++i)
        bobID |= static_cast<CSteamID>((*challenge)[1 + static_cast<size_t>(i)]) << (8 * i);
    squatter.P2P(bobID, Message(13, 68));
    EXPECT_EQ(alice->Wait(std::chrono::seconds(60)), 0) << alice->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(60)), 0) << bob->Output();
    const std::string a = alice->Output(), b = bob->Output();
    EXPECT_NE(b.find("torvane: 2 lobbies are named 'Field'"), std::string::npos) << b;
    EXPECT_NE(
        b.find("torvane: the owner of lobby " + std::to_string(squat) + " did not prove our lobby password"),
        std::string::npos)
        << b;
    EXPECT_NE(a.find("torvane: the game starts with 2 players"), std::string::npos) << a;
    EXPECT_NE(b.find("torvane: the game starts with 2 players"), std::string::npos) << b;
    EXPECT_FALSE(StateHash(a).empty());
    EXPECT_EQ(StateHash(a), StateHash(b));
    squatter.Pump();
    for (const auto& [sender, bytes] : squatter.Packets())
        EXPECT_NE(bytes[0], 15) << "the squatter got an answer to test guesses against";
    // The password crossed nothing: it is in no frame a stranger saw.
    for (Stranger* s : {&squatter, &guesser, &asker, &silent})
    {
        s->Pump();
        for (const auto& [sender, bytes] : s->Packets())
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("s3cret"), std::string::npos);
    }
    EXPECT_EQ(a.find("s3cret"), std::string::npos);
}

// Sixty strangers sit at a password lobby's gate and keep leaving and joining again, so none is
// ever sent away for taking too long: the two players who know the password are seated without
// them, start, and play the same game.
TEST_F(StrangerHubTest, PlayersStartWhileStrangersKeepRejoiningAtTheGate)
{
    StartHub({"--max-per-address", "128"});
    const uint16_t iPort = Port(m_sHub);
    auto alice = StartWaitingHost("Alice", {"--host-lobby", "Gate", "--lobby-password", "s3cret-pass",
                                            "--start-when-ready", "--ticks", "40"});
    ASSERT_TRUE(alice->WaitForOutput("torvane: hosting lobby", std::chrono::seconds(30))) << alice->Output();
    Stranger lister;
    ASSERT_TRUE(lister.Connect(iPort, "Lister"));
    const CSteamID lobby = lister.FindListed("Gate").first;
    ASSERT_NE(lobby, 0u);
    // Each stranger goes and comes back about once a second from its first join on, however long
    // the others take to come: well within the time a joiner has to prove the password.
    struct Waiting
    {
        std::unique_ptr<Stranger> m_pStranger;
        std::chrono::steady_clock::time_point m_Turned;
    };
    std::vector<Waiting> crowd;
    const auto turn = [&]
    {
        const auto now = std::chrono::steady_clock::now();
        for (Waiting& w : crowd)
        {
            if (now - w.m_Turned >= std::chrono::seconds(1))
            {
                w.m_Turned = now;
                w.m_pStranger->SendLeave(lobby);
                w.m_pStranger->SendJoin(lobby);
            }
            w.m_pStranger->Pump();
            w.m_pStranger->Forget();
        }
    };
    for (int i = 0; i < 60; ++i)
    {
        auto pStranger = std::make_unique<Stranger>();
        // Each from a machine of its own: the hub lets one address only a few at a gate at once.
        ASSERT_TRUE(pStranger->Connect(iPort, "Waiting", "127.0.1." + std::to_string(10 + i))) << i;
        ASSERT_EQ(pStranger->Join(lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess)) << i;
        pStranger->SetData(C_MEMBER_DATA, lobby, "Ready", "true");
        crowd.push_back(Waiting{std::move(pStranger), std::chrono::steady_clock::now()});
        turn();
    }
    auto bob =
        StartRunner("Bob", {"--join-lobby", "Gate", "--lobby-password", "s3cret-pass", "--ticks", "40"});
    const auto bobStarted = std::chrono::steady_clock::now();
    while (!(alice->HasEnded() && bob->HasEnded()) &&
           std::chrono::steady_clock::now() < bobStarted + TestSupport::Scaled(std::chrono::seconds(120)))
    {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(alice->Wait(std::chrono::seconds(10)), 0) << alice->Output();
    EXPECT_EQ(bob->Wait(std::chrono::seconds(10)), 0) << bob->Output();
    const std::string a = alice->Output(), b = bob->Output();
    EXPECT_NE(a.find("torvane: the game starts with 2 players"), std::string::npos) << a;
    EXPECT_NE(b.find("torvane: the game starts with 2 players"), std::string::npos) << b;
    // Seated after the host, whoever waited ahead of him: the second player, on the second team.
    for (const std::string* out : {&a, &b})
    {
        EXPECT_NE(out->find("Player 'Alice' being assigned to team 1"), std::string::npos) << *out;
        EXPECT_NE(out->find("Player 'Bob' being assigned to team 2"), std::string::npos) << *out;
    }
    EXPECT_FALSE(StateHash(a).empty());
    EXPECT_EQ(StateHash(a), StateHash(b));
}

TEST_F(StrangerHubTest, OneAddressHoldsNoMoreConnectionsThanTheHubAllows)
{
    StartHub({"--max-per-address", "4"});
    std::vector<std::unique_ptr<Stranger>> held;
    for (int i = 0; i < 4; ++i)
    {
        held.push_back(std::make_unique<Stranger>());
        EXPECT_TRUE(held.back()->Connect(Port(m_sHub), "Crowd")) << i;
    }
    Stranger fifth;
    EXPECT_FALSE(fifth.Connect(Port(m_sHub), "Crowd"));
    EXPECT_TRUE(m_pHub->WaitForOutput("refused a connection from 127.0.0.1", std::chrono::seconds(10)))
        << m_pHub->Output();
}

TEST(StrangerHubOptionsTest, BadConnectionCapsAreRefused)
{
    const std::string hub = (fs::path(TestSupport::RunnerPath()).parent_path() / "torvane-hub").string();
    for (const char* value : {"0", "257", "x"})
    {
        const TestSupport::ProcessResult r =
            TestSupport::RunProcess(hub + " --port 0 --max-per-address " + value);
        EXPECT_EQ(r.m_iExitCode, 2) << value;
        EXPECT_NE(r.m_sOutput.find(std::string("--max-per-address wants a whole number from 1 to 256, not '") +
                                   value + "'"),
                  std::string::npos)
            << r.m_sOutput;
    }
}
} // namespace
