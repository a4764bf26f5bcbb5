// A player's lasting identity: the key file in the user folder, the ID derived from its public
// key, and the hub's challenge that a client must sign to be admitted under that ID.

#include "TestSupport.h"

#include "steam/EnetTransport.h"
#include "steam/LobbyService.h"
#include "steam/PlayerIdentity.h"
#include "steam/SteamHub.h"
#include "steam/SteamWire.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using namespace SteamWire;

std::vector<uint8_t> FromHex(const std::string& sHex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& sBytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sBytes;
}

// The key file of the seed 00 01 .. 1f, as the format says, with its public key computed by an
// independent Ed25519 implementation (Python's cryptography package).
const char* const KAT_PUBLIC_KEY = "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8";
std::string KatKeyFile()
{
    std::string s = "TVID";
    s.push_back('\x01');
    for (int i = 0; i < 32; ++i)
        s.push_back(static_cast<char>(i));
    for (uint8_t b : FromHex(KAT_PUBLIC_KEY))
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(PlayerIdentityTest, KnownKeyGivesTheKnownIDAndLoginSignature)
{
    TestSupport::TempDir dir;
    const fs::path path = dir.Path() / "identity.key";
    WriteBytes(path, KatKeyFile());
    PlayerIdentity identity;
    std::string sError;
    ASSERT_TRUE(identity.LoadOrCreate(path.string(), sError)) << sError;
    EXPECT_EQ(std::vector<uint8_t>(identity.GetPublicKey().begin(), identity.GetPublicKey().end()),
              FromHex(KAT_PUBLIC_KEY));
    // BLAKE2b-256 of "TorvanePlayerID" and the key (Python's hashlib): 20 bits and 32 bits of it.
    EXPECT_EQ(identity.GetID(), 0x011420bc3c95ac47ull);
    PlayerIdentity::Nonce hubKey, nonce;
    hubKey.fill(0x11);
    nonce.fill(0x22);
    const PlayerIdentity::Signature signature = identity.SignLogin(hubKey, nonce);
    EXPECT_EQ(std::vector<uint8_t>(signature.begin(), signature.end()),
              FromHex("2d3ca53b8f740250d534ffb72d1bd7c8cbb8f80f629b5f887128b132ac37801c"
                      "be71fa68ab1f22a6f3371fdf805104c26966d37a3ed22286d5c73673a9fbea0b"));
    EXPECT_TRUE(PlayerIdentity::VerifyLogin(hubKey, nonce, identity.GetPublicKey(), signature.data()));
    // Bound to the hub and the connection: either changed, the signature proves nothing.
    PlayerIdentity::Nonce other = nonce;
    other[31] ^= 1;
    EXPECT_FALSE(PlayerIdentity::VerifyLogin(hubKey, other, identity.GetPublicKey(), signature.data()));
    EXPECT_FALSE(PlayerIdentity::VerifyLogin(other, nonce, identity.GetPublicKey(), signature.data()));
}

TEST(PlayerIdentityTest, TheKeyIsMadeOnceOwnerOnlyAndKept)
{
    TestSupport::TempDir dir;
    const fs::path path = dir.Path() / "identity.key";
    PlayerIdentity first;
    std::string sError;
    ASSERT_TRUE(first.LoadOrCreate(path.string(), sError)) << sError;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(path), PlayerIdentity::KEY_FILE_BYTES);
    EXPECT_FALSE(fs::exists(path.string() + ".new"));
    const std::string sBytes = ReadBytes(path);
    PlayerIdentity again;
    ASSERT_TRUE(again.LoadOrCreate(path.string(), sError)) << sError;
    EXPECT_EQ(again.GetID(), first.GetID());
    EXPECT_EQ(again.GetPublicKey(), first.GetPublicKey());
    EXPECT_EQ(ReadBytes(path), sBytes);
    // Another user folder is another player.
    PlayerIdentity other;
    ASSERT_TRUE(other.LoadOrCreate((dir.Path() / "other.key").string(), sError)) << sError;
    EXPECT_NE(other.GetID(), first.GetID());
    EXPECT_NE(static_cast<uint32_t>(first.GetID()), 0u);
}

TEST(PlayerIdentityTest, ADamagedKeyFileIsAnErrorNamingItAndIsLeftAlone)
{
    const std::string good = KatKeyFile();
    const struct
    {
        const char* m_szWhat;
        std::string m_sBytes;
        const char* m_szCause;
    } CASES[] = {
        {"empty", "", "not the size of a key file"},
        {"one byte short", good.substr(0, good.size() - 1), "not the size of a key file"},
        {"one byte more", good + "x", "not the size of a key file"},
        {"another magic", "TVIX" + good.substr(4), "not a key file of this version"},
        {"another version", good.substr(0, 4) + '\x02' + good.substr(5), "not a key file of this version"},
        {"a seed byte changed", good.substr(0, 5) + '\x7f' + good.substr(6), "do not belong together"},
        {"a public key byte changed", good.substr(0, good.size() - 1) + '\x00', "do not belong together"},
    };
    for (const auto& c : CASES)
    {
        TestSupport::TempDir dir;
        const fs::path path = dir.Path() / "identity.key";
        WriteBytes(path, c.m_sBytes);
        PlayerIdentity identity;
        std::string sError;
        EXPECT_FALSE(identity.LoadOrCreate(path.string(), sError)) << c.m_szWhat;
        EXPECT_FALSE(identity.IsValid()) << c.m_szWhat;
        EXPECT_NE(sError.find("'" + path.string() + "' is damaged"), std::string::npos) << sError;
        EXPECT_NE(sError.find(c.m_szCause), std::string::npos) << c.m_szWhat << ": " << sError;
        EXPECT_EQ(ReadBytes(path), c.m_sBytes) << c.m_szWhat;
    }
    // Not a file at all: it cannot be read, and is not replaced either.
    TestSupport::TempDir dir;
    const fs::path folder = dir.Path() / "identity.key";
    fs::create_directories(folder);
    PlayerIdentity identity;
    std::string sError;
    EXPECT_FALSE(identity.LoadOrCreate(folder.string(), sError));
    EXPECT_NE(sError.find("'" + folder.string() + "' could not be read"), std::string::npos) << sError;
    EXPECT_TRUE(fs::is_directory(folder));
    // A folder where no file can be made.
    EXPECT_FALSE(identity.LoadOrCreate((dir.Path() / "missing" / "identity.key").string(), sError));
    EXPECT_NE(sError.find("could not be written"), std::string::npos) << sError;
}

// The lobby service as the hub runs it, its frames kept per connection.
struct IdentityService
{
    IdentityService()
        : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& f, bool)
                    { m_Sent[iConnection].push_back(std::move(f)); })
    {
        m_Service.SetWarningFunction([](const std::string&) {});
        m_Service.SetCloseFunction([this](uint32_t iConnection) { m_Closed.push_back(iConnection); });
        m_Service.RequireIdentity(true);
    }
    bool Send(uint32_t iConnection, Writer& w)
    {
        return m_Service.HandleFrame(iConnection, w.Bytes().data(), w.Bytes().size());
    }
    // HELLO; the challenge's hub key and nonce (false when none came).
    bool Hello(uint32_t iConnection, PlayerIdentity::Nonce& hubKey, PlayerIdentity::Nonce& nonce)
    {
        Writer hello;
        hello.U8(C_HELLO).Str("P" + std::to_string(iConnection));
        m_Sent[iConnection].clear();
        EXPECT_TRUE(Send(iConnection, hello));
        for (const auto& f : m_Sent[iConnection])
            if (f.size() == 65 && f[0] == S_CHALLENGE)
            {
                std::copy(f.begin() + 1, f.begin() + 33, hubKey.begin());
                std::copy(f.begin() + 33, f.end(), nonce.begin());
                return true;
            }
        return false;
    }
    // IDENTIFY with the key and signature given; the ID welcomed (0 when none).
    CSteamID Identify(uint32_t iConnection, const PlayerIdentity::PublicKey& key, const uint8_t* pSignature,
                      size_t iSignature = PlayerIdentity::SIGNATURE_BYTES)
    {
        Writer w;
        w.U8(C_IDENTIFY);
        w.Bytes().insert(w.Bytes().end(), key.begin(), key.end());
        w.Bytes().insert(w.Bytes().end(), pSignature, pSignature + iSignature);
        m_Sent[iConnection].clear();
        Send(iConnection, w);
        return Welcomed(iConnection);
    }
    CSteamID Welcomed(uint32_t iConnection)
    {
        for (const auto& f : m_Sent[iConnection])
        {
            Reader r(f.data(), f.size());
            uint8_t kind = 0;
            uint64_t id = 0;
            if (r.U8(kind) && kind == S_WELCOME && r.U64(id))
                return id;
        }
        return 0;
    }
    // HELLO and a true answer: the ID welcomed.
    CSteamID LogIn(uint32_t iConnection, const PlayerIdentity& identity)
    {
        PlayerIdentity::Nonce hubKey, nonce;
        if (!Hello(iConnection, hubKey, nonce))
            return 0;
        const PlayerIdentity::Signature signature = identity.SignLogin(hubKey, nonce);
        return Identify(iConnection, identity.GetPublicKey(), signature.data());
    }
    LobbyService m_Service;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> m_Sent;
    std::vector<uint32_t> m_Closed;
};

TEST(HubIdentityTest, AClientIsWelcomedOnlyUnderTheIDOfTheKeyItSignsWith)
{
    PlayerIdentity player, thief;
    ASSERT_TRUE(player.MakeFresh());
    ASSERT_TRUE(thief.MakeFresh());
    IdentityService s;
    // Before it answers the challenge a client is nobody: what it asks is dropped.
    PlayerIdentity::Nonce hubKey, nonce1;
    ASSERT_TRUE(s.Hello(1, hubKey, nonce1));
    EXPECT_EQ(s.Welcomed(1), 0u);
    Writer create;
    create.U8(C_CREATE).U64(1).I32(k_ELobbyTypePublic).I32(8);
    EXPECT_FALSE(s.Send(1, create));
    EXPECT_EQ(s.m_Service.GetClientCount(), 0u);
    // Answers that prove nothing, each on a connection of its own.
    PlayerIdentity::Nonce otherHub = hubKey;
    otherHub[0] ^= 1;
    uint32_t iConnection = 10;
    const struct
    {
        const char* m_szWhat;
        std::function<PlayerIdentity::Signature(const PlayerIdentity::Nonce&)> m_fnSign;
    } REFUSED[] = {
        // The player's key, signed with another: taking an ID needs its key.
        {"another key's signature", [&](const PlayerIdentity::Nonce& n) { return thief.SignLogin(hubKey, n); }},
        // A signature recorded on another connection.
        {"another connection's signature", [&](const PlayerIdentity::Nonce&) { return player.SignLogin(hubKey, nonce1); }},
        // Made for another hub.
        {"another hub's signature", [&](const PlayerIdentity::Nonce& n) { return player.SignLogin(otherHub, n); }},
    };
    for (const auto& c : REFUSED)
    {
        PlayerIdentity::Nonce key, nonce;
        ++iConnection;
        ASSERT_TRUE(s.Hello(iConnection, key, nonce));
        EXPECT_EQ(key, hubKey);
        EXPECT_NE(nonce, nonce1) << "each connection its own nonce";
        const PlayerIdentity::Signature signature = c.m_fnSign(nonce);
        EXPECT_EQ(s.Identify(iConnection, player.GetPublicKey(), signature.data()), 0u) << c.m_szWhat;
        // The challenge is spent: the true signature now comes too late on this connection.
        const PlayerIdentity::Signature good = player.SignLogin(hubKey, nonce);
        EXPECT_EQ(s.Identify(iConnection, player.GetPublicKey(), good.data()), 0u) << c.m_szWhat;
    }
    // A short answer, and one with no HELLO before it.
    PlayerIdentity::Nonce key, nonce;
    ASSERT_TRUE(s.Hello(20, key, nonce));
    PlayerIdentity::Signature good = player.SignLogin(hubKey, nonce);
    EXPECT_EQ(s.Identify(20, player.GetPublicKey(), good.data(), good.size() - 1), 0u);
    EXPECT_EQ(s.Identify(21, player.GetPublicKey(), good.data()), 0u);
    EXPECT_EQ(s.m_Service.GetClientCount(), 0u);
    // The true answer: the ID of the key.
    const PlayerIdentity::Signature signature = player.SignLogin(hubKey, nonce1);
    EXPECT_EQ(s.Identify(1, player.GetPublicKey(), signature.data()), player.GetID());
    // Once in, another answer is dropped and changes nothing.
    EXPECT_EQ(s.Identify(1, thief.GetPublicKey(), thief.SignLogin(hubKey, nonce1).data()), 0u);
    EXPECT_EQ(s.m_Service.GetClientCount(), 1u);
}

TEST(HubIdentityTest, TheSameKeyOnANewConnectionTakesItsIDOver)
{
    PlayerIdentity owner, player;
    ASSERT_TRUE(owner.MakeFresh());
    ASSERT_TRUE(player.MakeFresh());
    IdentityService s;
    ASSERT_EQ(s.LogIn(1, owner), owner.GetID());
    ASSERT_EQ(s.LogIn(2, player), player.GetID());
    Writer create;
    create.U8(C_CREATE).U64(1).I32(k_ELobbyTypePublic).I32(8);
    ASSERT_TRUE(s.Send(1, create));
    const CSteamID lobby = STEAM_LOBBY_ID_BASE + 1;
    Writer join;
    join.U8(C_JOIN).U64(1).U64(lobby);
    ASSERT_TRUE(s.Send(2, join));
    // The player comes back on a new connection before its old one was found dead.
    s.m_Sent[1].clear();
    EXPECT_EQ(s.LogIn(3, player), player.GetID());
    EXPECT_EQ(s.m_Closed, std::vector<uint32_t>{2});
    EXPECT_EQ(s.m_Service.GetClientCount(), 2u);
    // The old connection left the lobby as disconnected, and is nobody now.
    bool bLeft = false;
    for (const auto& f : s.m_Sent[1])
    {
        Reader r(f.data(), f.size());
        uint8_t kind = 0;
        uint64_t id = 0, user = 0;
        bLeft = bLeft || (r.U8(kind) && kind == S_CHAT_UPDATE && r.U64(id) && r.U64(user) && user == player.GetID());
    }
    EXPECT_TRUE(bLeft);
    Writer leave;
    leave.U8(C_LEAVE).U64(lobby);
    EXPECT_FALSE(s.Send(2, leave));
    EXPECT_TRUE(s.Send(3, leave));
}

// A hub on a free loopback port, serving on a thread of its own until the object ends.
class HubOnThread
{
public:
    explicit HubOnThread(uint16_t iPort = 0)
    {
        m_Hub.GetService().SetWarningFunction([](const std::string&) {});
        m_bStarted = m_Hub.Start(iPort);
        if (m_bStarted)
            m_Thread = std::thread([this] { m_Hub.Run(); });
    }
    ~HubOnThread()
    {
        m_Hub.Stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    bool Started() const { return m_bStarted; }
    uint16_t Port() const { return m_Hub.GetPort(); }

private:
    SteamHub m_Hub;
    std::thread m_Thread;
    bool m_bStarted = false;
};

TEST(HubIdentityTest, APlayerKeepsItsIDAcrossReconnectsAndHubRestarts)
{
    const uint32_t iBoundMs = static_cast<uint32_t>(TestSupport::Scaled(std::chrono::seconds(5)).count());
    TestSupport::TempDir dir;
    const std::string sKey = (dir.Path() / "identity.key").string();
    PlayerIdentity player;
    std::string sError;
    ASSERT_TRUE(player.LoadOrCreate(sKey, sError)) << sError;
    CSteamID first = 0;
    for (int iHub = 0; iHub < 2; ++iHub)
    {
        HubOnThread hub;
        ASSERT_TRUE(hub.Started());
        for (int iVisit = 0; iVisit < 2; ++iVisit)
        {
            // Read from its file each time, as a new run of the game does.
            PlayerIdentity again;
            ASSERT_TRUE(again.LoadOrCreate(sKey, sError)) << sError;
            EnetTransport link;
            ASSERT_TRUE(link.Connect("127.0.0.1", hub.Port(), "Player", iBoundMs, &again));
            if (!first)
                first = link.GetLocalID();
            EXPECT_EQ(link.GetLocalID(), player.GetID()) << "hub " << iHub << ", visit " << iVisit;
        }
        // Without the key, another client is another ID.
        EnetTransport stranger;
        ASSERT_TRUE(stranger.Connect("127.0.0.1", hub.Port(), "Player", iBoundMs));
        EXPECT_NE(stranger.GetLocalID(), first);
        EXPECT_NE(stranger.GetLocalID(), 0u);
    }
}
} // namespace
