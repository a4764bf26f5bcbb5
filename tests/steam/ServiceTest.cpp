// The service's guarantees, one table of cases run on both back ends: the in-process network
// and the hub over UDP on loopback.

#include "SimLobbies.h"
#include "TestSupport.h"

#include "steam/EnetTransport.h"
#include "steam/SimNetwork.h"
#include "steam/SteamCallbacks.h"
#include "steam/SteamHub.h"
#include "vision/VisError.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
// How long a client may take to reach the hub: a bound against hangs, stretched on a slow machine.
uint32_t ConnectBoundMs()
{
    return static_cast<uint32_t>(TestSupport::Scaled(std::chrono::seconds(5)).count());
}

// One back end with its clients, and a way to let it run until something holds.
class Backend
{
public:
    virtual ~Backend() = default;
    virtual SteamClient* AddClient(const std::string& sName) = 0;
    // Runs the network and every client's callbacks until the condition holds; false when it
    // never did within the bound.
    virtual bool RunUntil(const std::function<bool()>& fnDone) = 0;
    // Lets the network carry what is under way without running any client's callbacks.
    virtual void CarryWithoutCallbacks() = 0;
    virtual SimNetwork* Sim() { return nullptr; }

protected:
    std::vector<SteamClient*> m_Clients;
};

class SimBackend : public Backend
{
public:
    SteamClient* AddClient(const std::string& sName) override
    {
        m_Clients.push_back(m_Network.AddClient(sName));
        return m_Clients.back();
    }
    bool RunUntil(const std::function<bool()>& fnDone) override
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (fnDone())
                return true;
            m_Network.Advance(1);
            for (SteamClient* c : m_Clients)
                c->RunCallbacks();
        }
        return fnDone();
    }
    void CarryWithoutCallbacks() override { m_Network.Advance(50); }
    SimNetwork* Sim() override { return &m_Network; }

private:
    SimNetwork m_Network;
};

// A hub on a free loopback port, serving on a thread of its own from Start until Stop, which the
// end of the object makes sure of (also when a test ends early).
class HubThread
{
public:
    HubThread() = default;
    HubThread(const HubThread&) = delete;
    HubThread& operator=(const HubThread&) = delete;
    ~HubThread() { Stop(); }
    SteamHub* operator->() { return &m_Hub; }
    // False, with no thread started, when the hub could not listen.
    bool Start()
    {
        if (!m_Hub.Start(0))
            return false;
        m_Thread = std::thread([this] { m_Hub.Run(); });
        return true;
    }
    void Stop()
    {
        if (m_Thread.joinable())
        {
            m_Hub.Stop();
            m_Thread.join();
        }
    }

private:
    SteamHub m_Hub;
    std::thread m_Thread;
};

class EnetBackend : public Backend
{
public:
    EnetBackend()
    {
        m_Hub->GetService().SetWarningFunction([](const std::string&) {}); // the hub thread must not log
        EXPECT_TRUE(m_Hub.Start());
    }
    ~EnetBackend() override
    {
        m_Owned.clear();
        m_Hub.Stop();
    }
    SteamClient* AddClient(const std::string& sName) override
    {
        // Each client from a loopback address of its own, as players on machines of their own: the
        // hub paces a password lobby's gate by address.
        auto pTransport = std::make_unique<EnetTransport>();
        EXPECT_TRUE(pTransport->Connect("127.0.0.1", m_Hub->GetPort(), sName, ConnectBoundMs(), nullptr,
                                        "127.0.0." + std::to_string(10 + m_Owned.size())));
        m_Owned.push_back(std::make_unique<SteamClient>(std::move(pTransport), sName));
        m_Clients.push_back(m_Owned.back().get());
        return m_Clients.back();
    }
    bool RunUntil(const std::function<bool()>& fnDone) override
    {
        const auto deadline =
            std::chrono::steady_clock::now() + TestSupport::Scaled(std::chrono::seconds(10));
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (fnDone())
                return true;
            for (SteamClient* c : m_Clients)
                c->RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return fnDone();
    }
    void CarryWithoutCallbacks() override { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

private:
    HubThread m_Hub;
    std::vector<std::unique_ptr<SteamClient>> m_Owned;
};

// Collects what one client is told.
struct Listener
{
    explicit Listener(SteamClient* pClient) : m_pClient(pClient)
    {
        m_Data.Register(pClient, [this](LobbyDataUpdate_t* p) { m_DataUpdates.push_back(*p); });
        m_ChatUpdate.Register(pClient, [this](LobbyChatUpdate_t* p) { m_ChatUpdates.push_back(*p); });
        m_Chat.Register(pClient,
                        [this](LobbyChatMsg_t* p)
                        {
                            char buffer[STEAM_MAX_CHAT_MESSAGE];
                            CSteamID sender = 0;
                            const int n = m_pClient->GetLobbyChatEntry(
                                p->m_ulSteamIDLobby, static_cast<int>(p->m_iChatID), &sender, buffer,
                                sizeof(buffer), nullptr);
                            m_ChatTexts.emplace_back(sender, std::string(buffer, static_cast<size_t>(n)));
                        });
    }
    // Waits until the service has handled everything this owner sent before: a data change of
    // its own comes back only after them.
    void Sync(Backend& net, CSteamID lobby)
    {
        const size_t before = m_DataUpdates.size();
        m_pClient->SetLobbyData(lobby, "sync", std::to_string(++m_iSync).c_str());
        EXPECT_TRUE(net.RunUntil([&] { return m_DataUpdates.size() > before; }));
    }
    CSteamID CreateLobby(Backend& net)
    {
        CCallResult<LobbyCreated_t> result;
        CSteamID lobby = 0;
        result.Set(m_pClient, m_pClient->CreateLobby(k_ELobbyTypePublic, 8),
                   [&](LobbyCreated_t* p, bool)
                   { lobby = p->m_eResult == k_EResultOK ? p->m_ulSteamIDLobby : 0; });
        EXPECT_TRUE(net.RunUntil([&] { return lobby != 0; }));
        return lobby;
    }
    uint32_t Join(Backend& net, CSteamID lobby)
    {
        CCallResult<LobbyEnter_t> result;
        uint32_t response = 0;
        result.Set(m_pClient, m_pClient->JoinLobby(lobby),
                   [&](LobbyEnter_t* p, bool) { response = p->m_EChatRoomEnterResponse; });
        EXPECT_TRUE(net.RunUntil([&] { return response != 0; }));
        return response;
    }

    SteamClient* m_pClient;
    CCallback<LobbyDataUpdate_t> m_Data;
    CCallback<LobbyChatUpdate_t> m_ChatUpdate;
    CCallback<LobbyChatMsg_t> m_Chat;
    std::vector<LobbyDataUpdate_t> m_DataUpdates;
    std::vector<LobbyChatUpdate_t> m_ChatUpdates;
    std::vector<std::pair<CSteamID, std::string>> m_ChatTexts;
    int m_iSync = 0;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

class ServiceTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (std::string(GetParam()) == "sim")
            m_pNet = std::make_unique<SimBackend>();
        else
            m_pNet = std::make_unique<EnetBackend>();
    }
    Backend& Net() { return *m_pNet; }
    VisLogCapture m_Log;
    std::unique_ptr<Backend> m_pNet;
};

TEST_P(ServiceTest, UserIDsHaveUniqueNonZeroLowBits)
{
    std::set<uint32_t> low;
    for (int i = 0; i < 5; ++i)
    {
        SteamClient* c = Net().AddClient("user" + std::to_string(i));
        EXPECT_TRUE(c->BLoggedOn());
        EXPECT_NE(static_cast<uint32_t>(c->GetSteamID()), 0u);
        low.insert(static_cast<uint32_t>(c->GetSteamID()));
    }
    EXPECT_EQ(low.size(), 5u);
}

TEST_P(ServiceTest, PacketsToOneselfComeBackWhole)
{
    SteamClient* a = Net().AddClient("A");
    const std::vector<uint8_t> sent = Pattern(300, 1);
    ASSERT_TRUE(a->SendP2PPacket(a->GetSteamID(), sent.data(), static_cast<uint32_t>(sent.size()),
                                 k_EP2PSendReliable));
    uint32_t size = 0;
    ASSERT_TRUE(a->IsP2PPacketAvailable(&size));
    std::vector<uint8_t> got(size);
    CSteamID sender = 0;
    ASSERT_TRUE(a->ReadP2PPacket(got.data(), size, &size, &sender));
    EXPECT_EQ(got, sent);
    EXPECT_EQ(sender, a->GetSteamID());
}

TEST_P(ServiceTest, ReliablePacketsArriveWholeAndInOrder)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    if (SimNetwork* sim = Net().Sim())
        sim->SetLatency(3);
    // Sizes around the boundaries: empty, one byte, the map chunk, the largest packet.
    const std::vector<size_t> sizes = {0, 1, 64, 102420, 7, STEAM_MAX_P2P_PACKET, 2, 102420};
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        const std::vector<uint8_t> p = Pattern(sizes[i], static_cast<uint8_t>(i));
        ASSERT_TRUE(
            b->SendP2PPacket(a->GetSteamID(), p.data(), static_cast<uint32_t>(p.size()), k_EP2PSendReliable))
            << sizes[i];
        if (SimNetwork* sim = Net().Sim(); sim && i == 3)
            sim->SetLatency(0); // a lower latency must not let later packets overtake
    }
    std::vector<std::vector<uint8_t>> got;
    ASSERT_TRUE(Net().RunUntil(
        [&]
        {
            uint32_t size = 0;
            while (a->IsP2PPacketAvailable(&size))
            {
                std::vector<uint8_t> buffer(size);
                CSteamID sender = 0;
                EXPECT_TRUE(a->ReadP2PPacket(buffer.data(), size, &size, &sender));
                EXPECT_EQ(sender, b->GetSteamID());
                got.push_back(std::move(buffer));
            }
            return got.size() == sizes.size();
        }));
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(got[i], Pattern(sizes[i], static_cast<uint8_t>(i))) << "packet " << i;
}

TEST_P(ServiceTest, PacketsBeyondTheLargestAreRefused)
{
    SteamClient* a = Net().AddClient("A");
    std::vector<uint8_t> big(STEAM_MAX_P2P_PACKET + 1);
    EXPECT_TRUE(a->SendP2PPacket(a->GetSteamID(), big.data(), STEAM_MAX_P2P_PACKET, k_EP2PSendReliable));
    EXPECT_FALSE(a->SendP2PPacket(a->GetSteamID(), big.data(), STEAM_MAX_P2P_PACKET + 1, k_EP2PSendReliable));
    EXPECT_FALSE(a->SendP2PPacket(a->GetSteamID(), big.data(), 8, k_EP2PSendReliable, 1)); // channel 0 only
}

TEST_P(ServiceTest, LobbyMembersDataChatAndOwnership)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    SteamClient* c = Net().AddClient("C");
    Listener la(a), lb(b), lc(c);
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_NE(lobby, 0u);
    EXPECT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    EXPECT_EQ(lc.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    ASSERT_TRUE(Net().RunUntil(
        [&] { return a->GetNumLobbyMembers(lobby) == 3 && b->GetNumLobbyMembers(lobby) == 3; }));
    // Member order is joining order, on every member.
    for (SteamClient* x : {a, b, c})
    {
        EXPECT_EQ(x->GetLobbyMemberByIndex(lobby, 0), a->GetSteamID());
        EXPECT_EQ(x->GetLobbyMemberByIndex(lobby, 1), b->GetSteamID());
        EXPECT_EQ(x->GetLobbyMemberByIndex(lobby, 2), c->GetSteamID());
        EXPECT_EQ(x->GetLobbyOwner(lobby), a->GetSteamID());
        EXPECT_STREQ(x->GetFriendPersonaName(b->GetSteamID()), "B");
    }
    // Lobby data: the owner's word only.
    EXPECT_FALSE(b->SetLobbyData(lobby, "Name", "hijack"));
    EXPECT_TRUE(a->SetLobbyData(lobby, "Name", "Keep"));
    b->SetLobbyMemberData(lobby, "Ready", "true");
    ASSERT_TRUE(Net().RunUntil(
        [&]
        {
            return std::string(c->GetLobbyData(lobby, "Name")) == "Keep" &&
                   std::string(c->GetLobbyMemberData(lobby, b->GetSteamID(), "Ready")) == "true" &&
                   std::string(a->GetLobbyMemberData(lobby, b->GetSteamID(), "Ready")) == "true";
        }));
    EXPECT_STREQ(a->GetLobbyMemberData(lobby, b->GetSteamID(), "Ready"), "true");
    // Chat reaches everybody, the sender too.
    const char text[] = "hello";
    ASSERT_TRUE(b->SendLobbyChatMsg(lobby, text, sizeof(text)));
    std::vector<uint8_t> tooLong(STEAM_MAX_CHAT_MESSAGE + 1);
    EXPECT_TRUE(b->SendLobbyChatMsg(lobby, tooLong.data(), STEAM_MAX_CHAT_MESSAGE));
    EXPECT_FALSE(b->SendLobbyChatMsg(lobby, tooLong.data(), STEAM_MAX_CHAT_MESSAGE + 1));
    ASSERT_TRUE(Net().RunUntil(
        [&]
        { return la.m_ChatTexts.size() == 2 && lb.m_ChatTexts.size() == 2 && lc.m_ChatTexts.size() == 2; }));
    for (Listener* l : {&la, &lb, &lc})
    {
        EXPECT_EQ(l->m_ChatTexts[0].first, b->GetSteamID());
        EXPECT_EQ(l->m_ChatTexts[0].second, std::string(text, sizeof(text)));
        EXPECT_EQ(l->m_ChatTexts[1].second.size(), STEAM_MAX_CHAT_MESSAGE);
    }
    // The owner leaves: the first remaining member owns the lobby, on every member.
    a->LeaveLobby(lobby);
    const auto left = [&](const Listener& l)
    { return !l.m_ChatUpdates.empty() && l.m_ChatUpdates.back().m_ulSteamIDUserChanged == a->GetSteamID(); };
    ASSERT_TRUE(Net().RunUntil([&] { return left(lb) && left(lc); }));
    EXPECT_EQ(b->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(c->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(b->GetLobbyOwner(lobby), b->GetSteamID());
    EXPECT_EQ(c->GetLobbyOwner(lobby), b->GetSteamID());
    EXPECT_EQ(lc.m_ChatUpdates.back().m_rgfChatMemberStateChange,
              static_cast<uint32_t>(k_EChatMemberStateChangeLeft));
    EXPECT_TRUE(b->SetLobbyData(lobby, "Name", "Mine now"));
}

TEST_P(ServiceTest, CallbacksRunOnlyInsideRunCallbacks)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    Listener la(a), lb(b);
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    ASSERT_TRUE(Net().RunUntil([&] { return a->GetNumLobbyMembers(lobby) == 2; }));
    const size_t before = la.m_ChatTexts.size();
    ASSERT_TRUE(b->SendLobbyChatMsg(lobby, "x", 1));
    Net().CarryWithoutCallbacks();
    uint32_t size = 0;
    a->IsP2PPacketAvailable(&size); // reading the network is not running callbacks
    EXPECT_EQ(la.m_ChatTexts.size(), before);
    ASSERT_TRUE(Net().RunUntil([&] { return la.m_ChatTexts.size() == before + 1; }));
}

TEST_P(ServiceTest, JoiningRefusalsAndTheLobbyList)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    Listener la(a), lb(b);
    EXPECT_EQ(lb.Join(Net(), STEAM_LOBBY_ID_BASE + 999),
              static_cast<uint32_t>(k_EChatRoomEnterResponseDoesntExist));
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_TRUE(a->SetLobbyMemberLimit(lobby, 1));
    la.Sync(Net(), lobby);
    EXPECT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseFull));
    ASSERT_TRUE(a->SetLobbyMemberLimit(lobby, 2));
    ASSERT_TRUE(a->SetLobbyJoinable(lobby, false));
    la.Sync(Net(), lobby);
    EXPECT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseNotAllowed));

    // Only public, joinable lobbies are listed.
    CCallResult<LobbyMatchList_t> list;
    uint32_t count = 99;
    list.Set(b, b->RequestLobbyList(), [&](LobbyMatchList_t* p, bool) { count = p->m_nLobbiesMatching; });
    ASSERT_TRUE(Net().RunUntil([&] { return count != 99; }));
    EXPECT_EQ(count, 0u);
    ASSERT_TRUE(a->SetLobbyJoinable(lobby, true));
    ASSERT_TRUE(a->SetLobbyData(lobby, "Name", "Open"));
    la.Sync(Net(), lobby);
    count = 99;
    list.Set(b, b->RequestLobbyList(), [&](LobbyMatchList_t* p, bool) { count = p->m_nLobbiesMatching; });
    ASSERT_TRUE(Net().RunUntil([&] { return count != 99; }));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(b->GetLobbyByIndex(0), lobby);
    EXPECT_STREQ(b->GetLobbyData(lobby, "Name"), "Open");
    EXPECT_EQ(b->GetNumLobbyMembers(lobby), 1);
}

TEST_P(ServiceTest, AKickedMemberIsRemovedAndKeptOut)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    SteamClient* c = Net().AddClient("C");
    Listener la(a), lb(b), lc(c);
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    ASSERT_EQ(lc.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    // Only the owner may kick.
    EXPECT_FALSE(b->KickLobbyMember(lobby, c->GetSteamID())); // the client knows better already
    ASSERT_TRUE(Net().RunUntil([&] { return a->GetNumLobbyMembers(lobby) == 3; }));
    ASSERT_TRUE(a->KickLobbyMember(lobby, c->GetSteamID()));
    ASSERT_TRUE(Net().RunUntil([&] { return !c->IsUserInSource(c->GetSteamID(), lobby); }));
    EXPECT_TRUE(Net().RunUntil(
        [&] { return a->GetNumLobbyMembers(lobby) == 2 && b->GetNumLobbyMembers(lobby) == 2; }));
    ASSERT_FALSE(la.m_ChatUpdates.empty());
    EXPECT_EQ(la.m_ChatUpdates.back().m_rgfChatMemberStateChange,
              static_cast<uint32_t>(k_EChatMemberStateChangeKicked));
    EXPECT_EQ(lc.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseBanned));
    // Another lobby of the same owner is open to it.
    SteamClient* d = Net().AddClient("D");
    Listener ld(d);
    const CSteamID other = ld.CreateLobby(Net());
    EXPECT_EQ(lc.Join(Net(), other), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
}

// A leave from someone who is no member, gone already or never let in, is told to no member:
// nothing changed, and a stranger repeating it would otherwise have the whole lobby sent to every
// member each time.
TEST_P(ServiceTest, ALeaveFromNoMemberIsToldToNobody)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* b = Net().AddClient("B");
    SteamClient* c = Net().AddClient("C");
    Listener la(a), lb(b);
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    b->LeaveLobby(lobby);
    ASSERT_TRUE(Net().RunUntil([&] { return la.m_ChatUpdates.size() == 2; })); // B came and went
    // Each leave below is handled once the service has answered what its sender asked next; the
    // owner's own data change then comes back after anything those leaves sent it.
    const auto handled = [&](SteamClient* x)
    {
        CCallResult<LobbyMatchList_t> list;
        bool bListed = false;
        list.Set(x, x->RequestLobbyList(), [&](LobbyMatchList_t*, bool) { bListed = true; });
        EXPECT_TRUE(Net().RunUntil([&] { return bListed; }));
    };
    b->LeaveLobby(lobby);
    handled(b);
    c->LeaveLobby(lobby);
    handled(c);
    la.Sync(Net(), lobby);
    EXPECT_EQ(la.m_ChatUpdates.size(), 2u);
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 1);
}

TEST_P(ServiceTest, AGatedLobbySeatsOnlyWhomItsOwnerAdmits)
{
    SteamClient* a = Net().AddClient("A");
    SteamClient* s = Net().AddClient("Stranger");
    SteamClient* b = Net().AddClient("B");
    SteamClient* c = Net().AddClient("C");
    Listener la(a), ls(s), lb(b), lc(c);
    const CSteamID lobby = la.CreateLobby(Net());
    ASSERT_TRUE(a->SetLobbyMemberLimit(lobby, 2));
    ASSERT_TRUE(a->SetLobbyGated(lobby, true));
    la.Sync(Net(), lobby);
    // The stranger comes first and waits without a seat: the player after it still gets in.
    ASSERT_EQ(ls.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    ASSERT_EQ(lb.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    EXPECT_FALSE(a->IsLobbyMemberAdmitted(lobby, s->GetSteamID()));
    EXPECT_FALSE(a->IsLobbyMemberAdmitted(lobby, b->GetSteamID()));
    EXPECT_TRUE(a->IsLobbyMemberAdmitted(lobby, a->GetSteamID()));
    ASSERT_TRUE(a->AdmitLobbyMember(lobby, b->GetSteamID()));
    ASSERT_TRUE(Net().RunUntil([&] { return b->IsLobbyMemberAdmitted(lobby, b->GetSteamID()); }));
    // Two seats, both taken: a newcomer is turned away, and admitting the waiting one finds no
    // seat for it, so it is let go.
    EXPECT_EQ(lc.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseFull));
    ASSERT_TRUE(a->AdmitLobbyMember(lobby, s->GetSteamID()));
    ASSERT_TRUE(Net().RunUntil([&] { return !s->IsUserInSource(s->GetSteamID(), lobby); }));
    EXPECT_TRUE(
        Net().RunUntil([&] { return a->GetLastRefusal().find("the lobby is full") != std::string::npos; }));
    // Closing the lobby sends away whoever still waits.
    ASSERT_TRUE(a->SetLobbyMemberLimit(lobby, 3));
    la.Sync(Net(), lobby);
    ASSERT_EQ(lc.Join(Net(), lobby), static_cast<uint32_t>(k_EChatRoomEnterResponseSuccess));
    ASSERT_TRUE(a->SetLobbyJoinable(lobby, false));
    ASSERT_TRUE(Net().RunUntil([&] { return !c->IsUserInSource(c->GetSteamID(), lobby); }));
    EXPECT_TRUE(Net().RunUntil([&] { return a->GetNumLobbyMembers(lobby) == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest, ::testing::Values("sim", "enet"),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

// The in-process network's own knobs.
TEST(SimNetworkTest, UnreliableLossSparesReliablePackets)
{
    SimNetwork net;
    SteamClient* a = net.AddClient("A");
    SteamClient* b = net.AddClient("B");
    net.SetUnreliableLoss(50);
    uint8_t byte = 0;
    for (int i = 0; i < 100; ++i)
    {
        a->SendP2PPacket(b->GetSteamID(), &byte, 1, k_EP2PSendUnreliable);
        a->SendP2PPacket(b->GetSteamID(), &byte, 1, k_EP2PSendReliable);
    }
    net.Settle();
    int got = 0;
    uint32_t size = 0;
    CSteamID sender = 0;
    while (b->IsP2PPacketAvailable(&size) && b->ReadP2PPacket(&byte, 1, &size, &sender))
        ++got;
    EXPECT_GE(got, 100); // every reliable packet
    EXPECT_LT(got, 190); // and far from every unreliable one
}

TEST(SimNetworkTest, ACutOffOwnerIsSeenAsDisconnectedAndReplaced)
{
    VisLogCapture log;
    SimNetwork net;
    SteamClient* a = net.AddClient("A");
    SteamClient* b = net.AddClient("B");
    Listener la(a), lb(b);
    const CSteamID lobby = SimLobbies::Host(net, a);
    SimLobbies::Join(net, b, lobby);
    ASSERT_EQ(b->GetNumLobbyMembers(lobby), 2);
    net.CutOff(a);
    net.Settle();
    EXPECT_FALSE(a->BLoggedOn());
    EXPECT_EQ(b->GetNumLobbyMembers(lobby), 1);
    EXPECT_EQ(b->GetLobbyOwner(lobby), b->GetSteamID());
    ASSERT_FALSE(lb.m_ChatUpdates.empty());
    EXPECT_EQ(lb.m_ChatUpdates.back().m_rgfChatMemberStateChange,
              static_cast<uint32_t>(k_EChatMemberStateChangeDisconnected));
}

// The service drops what it cannot read and goes on serving.
TEST(LobbyServiceTest, MalformedFramesAreDroppedAndServingGoesOn)
{
    VisLogCapture log;
    std::vector<std::vector<uint8_t>> sent;
    LobbyService service([&](uint32_t, std::vector<uint8_t>&& f, bool) { sent.push_back(std::move(f)); });
    const uint8_t stranger[] = {SteamWire::C_LIST, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(service.HandleFrame(7, stranger, sizeof(stranger))); // not introduced
    service.Introduce(7, "A");
    SteamWire::Writer ok;
    ok.U8(SteamWire::C_LIST).U64(1);
    std::vector<uint8_t> frame = ok.Bytes();
    const struct
    {
        const char* m_szName;
        std::vector<uint8_t> m_Frame;
    } BAD[] = {
        {"empty", {}},
        {"unknown kind", {200}},
        {"truncated", std::vector<uint8_t>(frame.begin(), frame.end() - 1)},
        {"trailing byte",
         [&]
         {
             auto f = frame;
             f.push_back(0);
             return f;
         }()},
        {"blob longer than the frame", {SteamWire::C_P2P, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"oversized", std::vector<uint8_t>(SteamWire::MAX_FRAME + 1, SteamWire::C_LIST)},
    };
    for (const auto& bad : BAD)
        EXPECT_FALSE(service.HandleFrame(7, bad.m_Frame.data(), bad.m_Frame.size())) << bad.m_szName;
    sent.clear();
    EXPECT_TRUE(service.HandleFrame(7, frame.data(), frame.size()));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], SteamWire::S_LIST);
    EXPECT_EQ(service.GetDroppedFrames(), 7u);
}

// A service with its frames kept per connection, for tests at the level of the wire.
struct WireService
{
    WireService()
        : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& f, bool)
                    { m_Sent[iConnection].push_back(std::move(f)); })
    {
        m_Service.SetWarningFunction([this](const std::string& sLine) { m_Warnings.push_back(sLine); });
    }
    bool Send(uint32_t iConnection, SteamWire::Writer& w)
    {
        return m_Service.HandleFrame(iConnection, w.Bytes().data(), w.Bytes().size());
    }
    CSteamID Create(uint32_t iConnection)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::C_CREATE).U64(1).I32(k_ELobbyTypePublic).I32(8);
        m_Sent[iConnection].clear();
        EXPECT_TRUE(Send(iConnection, w));
        for (const auto& f : m_Sent[iConnection])
            if (f[0] == SteamWire::S_CREATED)
            {
                SteamWire::Reader r(f.data(), f.size());
                uint8_t kind = 0;
                uint64_t call = 0, lobby = 0;
                int32_t result = 0;
                r.U8(kind);
                r.U64(call);
                r.I32(result);
                r.U64(lobby);
                return lobby;
            }
        return 0;
    }
    bool SetData(uint32_t iConnection, uint8_t iKind, CSteamID lobby, const std::string& sKey,
                 const std::string& sValue)
    {
        SteamWire::Writer w;
        w.U8(iKind).U64(lobby).Str(sKey).Str(sValue);
        m_Sent[iConnection].clear();
        EXPECT_TRUE(Send(iConnection, w));
        for (const auto& f : m_Sent[iConnection])
            if (f[0] == SteamWire::S_REFUSED)
                return false;
        return true;
    }
    LobbyService m_Service;
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> m_Sent;
    std::vector<std::string> m_Warnings;
};

TEST(LobbyServiceTest, LobbyAndMemberDataAreCappedAtTheirBounds)
{
    using namespace SteamWire;
    WireService w;
    w.m_Service.Introduce(1, "Owner");
    const CSteamID lobby = w.Create(1);
    ASSERT_NE(lobby, 0u);
    // Member data: bytes (keys and values) up to the cap, not one more.
    EXPECT_TRUE(w.SetData(1, C_MEMBER_DATA, lobby, "k", std::string(MAX_MEMBER_DATA_BYTES - 1, 'x')));
    EXPECT_FALSE(w.SetData(1, C_MEMBER_DATA, lobby, "k", std::string(MAX_MEMBER_DATA_BYTES, 'x')));
    // The refused one comes with the message and the lobby's state, which still holds the old value.
    ASSERT_EQ(w.m_Sent[1].size(), 2u);
    EXPECT_EQ(w.m_Sent[1][1][0], S_STATE);
    EXPECT_NE(std::string(w.m_Sent[1][0].begin(), w.m_Sent[1][0].end()).find("member data 'k' refused"),
              std::string::npos);
    EXPECT_TRUE(w.SetData(1, C_MEMBER_DATA, lobby, "k", "")); // erasing is always allowed
    for (uint32_t i = 0; i < MAX_MEMBER_DATA_KEYS; ++i)
        EXPECT_TRUE(w.SetData(1, C_MEMBER_DATA, lobby, "k" + std::to_string(i), "v")) << i;
    EXPECT_FALSE(w.SetData(1, C_MEMBER_DATA, lobby, "one more", "v"));
    EXPECT_TRUE(w.SetData(1, C_MEMBER_DATA, lobby, "k0", "changed")); // a held key may change
    // Lobby data: keys, then bytes.
    for (uint32_t i = 0; i < MAX_LOBBY_DATA_KEYS; ++i)
        EXPECT_TRUE(w.SetData(1, C_LOBBY_DATA, lobby, "k" + std::to_string(i), "v")) << i;
    EXPECT_FALSE(w.SetData(1, C_LOBBY_DATA, lobby, "one more", "v"));
    for (uint32_t i = 0; i < MAX_LOBBY_DATA_KEYS; ++i)
        w.SetData(1, C_LOBBY_DATA, lobby, "k" + std::to_string(i), "");
    const uint32_t iValue = MAX_LOBBY_DATA_BYTES / 8 - 2; // keys "a0".."a7" fill the cap exactly
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(w.SetData(1, C_LOBBY_DATA, lobby, "a" + std::to_string(i), std::string(iValue, 'x')))
            << i;
    EXPECT_FALSE(w.SetData(1, C_LOBBY_DATA, lobby, "b", "1"));
    // A refusal answers a well-formed frame: nothing was dropped.
    EXPECT_EQ(w.m_Service.GetDroppedFrames(), 0u);
}

TEST(LobbyServiceTest, DataForALobbyTheSenderIsNotInIsDroppedUnanswered)
{
    using namespace SteamWire;
    WireService w;
    w.m_Service.Introduce(1, "Owner");
    w.m_Service.Introduce(2, "Stranger");
    const CSteamID lobby = w.Create(1);
    ASSERT_NE(lobby, 0u);
    struct Case
    {
        const char* what;
        uint32_t iConnection;
        uint8_t iKind;
        CSteamID lobby;
        const char* szKey;
    };
    const Case cases[] = {
        {"a lobby that does not exist", 1, C_LOBBY_DATA, lobby + 1, "k"},
        {"member data in a lobby that does not exist", 1, C_MEMBER_DATA, lobby + 1, "k"},
        {"lobby data from a non-member", 2, C_LOBBY_DATA, lobby, "k"},
        {"member data from a non-member", 2, C_MEMBER_DATA, lobby, "k"},
        {"an empty key", 1, C_LOBBY_DATA, lobby, ""},
    };
    for (const Case& c : cases)
    {
        Writer frame;
        frame.U8(c.iKind).U64(c.lobby).Str(c.szKey).Str("v");
        w.m_Sent.clear();
        EXPECT_FALSE(w.Send(c.iConnection, frame)) << c.what;
        EXPECT_TRUE(w.m_Sent.empty()) << c.what;
    }
    EXPECT_TRUE(w.SetData(1, C_LOBBY_DATA, lobby, "k", "v")); // the owner's own lobby still takes it
}

TEST(LobbyServiceTest, KicksAndAdmissionsAtTheWire)
{
    using namespace SteamWire;
    WireService w;
    w.m_Service.Introduce(1, "Owner");
    w.m_Service.Introduce(2, "Member");
    w.m_Service.Introduce(3, "Other");
    const CSteamID lobby = w.Create(1);
    const auto send = [&](uint32_t iFrom, uint8_t iKind, uint64_t a, uint64_t b)
    {
        Writer f;
        f.U8(iKind).U64(a).U64(b);
        w.m_Sent[iFrom].clear();
        EXPECT_TRUE(w.Send(iFrom, f));
        for (const auto& sent : w.m_Sent[iFrom])
            if (sent[0] == S_REFUSED)
                return std::string(sent.begin() + 4, sent.end());
        return std::string();
    };
    Writer gate;
    gate.U8(C_GATE).U64(lobby).U8(1);
    ASSERT_TRUE(w.Send(1, gate));
    const CSteamID member = STEAM_ACCOUNT_ID_BASE + 2, other = STEAM_ACCOUNT_ID_BASE + 3;
    for (uint32_t c : {2u, 3u})
    {
        Writer join;
        join.U8(C_JOIN).U64(1).U64(lobby);
        ASSERT_TRUE(w.Send(c, join));
    }
    EXPECT_EQ(send(1, C_ADMIT, lobby, member), "");
    EXPECT_EQ(send(1, C_ADMIT, lobby, member), ""); // once admitted, again is nothing
    // Only the owner kicks or admits, and only another member.
    EXPECT_NE(send(2, C_KICK, lobby, other).find("only the lobby's owner"), std::string::npos);
    EXPECT_NE(send(2, C_ADMIT, lobby, other).find("only the lobby's owner"), std::string::npos);
    EXPECT_NE(send(1, C_KICK, lobby, STEAM_ACCOUNT_ID_BASE + 1).find("not another member"),
              std::string::npos);
    EXPECT_NE(send(1, C_KICK, lobby, STEAM_ACCOUNT_ID_BASE + 99).find("not another member"),
              std::string::npos);
    EXPECT_EQ(send(1, C_KICK, lobby, other), "");
    EXPECT_EQ(w.m_Service.GetDroppedFrames(), 0u);
}

TEST(LobbyServiceTest, TheListIsFilteredPagedAndFitsAFrame)
{
    using namespace SteamWire;
    WireService w;
    w.m_Service.Introduce(1, "Flooder");
    w.m_Service.Introduce(2, "Host");
    w.m_Service.Introduce(3, "Joiner");
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(w.SetData(1, C_LOBBY_DATA, w.Create(1), "Name", "Junk"));
    const CSteamID field = w.Create(2);
    ASSERT_TRUE(w.SetData(2, C_LOBBY_DATA, field, "Name", "Field"));
    // Lobbies as large as the caps let them be: together far beyond one frame.
    for (int i = 0; i < 12; ++i)
    {
        const CSteamID big = w.Create(1);
        w.SetData(1, C_LOBBY_DATA, big, "Name", "Big");
        for (int k = 0; k < 8; ++k)
            w.SetData(1, C_LOBBY_DATA, big, "v" + std::to_string(k),
                      std::string(MAX_LOBBY_DATA_BYTES / 8 - 200, 'x'));
    }
    const auto list = [&](const std::string& sKey, const std::string& sValue, uint32_t iStart, uint32_t iMax)
    {
        Writer req;
        req.U8(C_LIST).U64(9).Str(sKey).Str(sValue).U32(iStart).U32(iMax);
        w.m_Sent[3].clear();
        EXPECT_TRUE(w.Send(3, req));
        EXPECT_EQ(w.m_Sent[3].size(), 1u);
        const std::vector<uint8_t>& f = w.m_Sent[3].front();
        EXPECT_LE(f.size(), MAX_FRAME);
        Reader r(f.data(), f.size());
        uint8_t kind = 0;
        uint64_t call = 0;
        uint32_t total = 0, n = 0;
        r.U8(kind);
        r.U64(call);
        r.U32(total);
        r.U32(n);
        std::vector<CSteamID> ids;
        for (uint32_t i = 0; i < n; ++i)
        {
            LobbySnapshot_s lobby;
            EXPECT_TRUE(ReadSnapshot(r, lobby));
            ids.push_back(lobby.m_ID);
        }
        EXPECT_TRUE(r.AtEnd());
        return std::make_pair(total, ids);
    };
    const auto [iFieldTotal, fieldIDs] = list("Name", "Field", 0, MAX_LIST);
    EXPECT_EQ(iFieldTotal, 1u);
    EXPECT_EQ(fieldIDs, std::vector<CSteamID>{field});
    const auto [iAll, firstPage] = list("", "", 0, MAX_LIST);
    EXPECT_EQ(iAll, 313u);
    EXPECT_EQ(firstPage.size(), MAX_LIST);
    EXPECT_EQ(list("", "", 300, 1).second, std::vector<CSteamID>{field});
    EXPECT_EQ(list("", "", 299, 2).second.size(), 2u);
    // Big lobbies: as many as fit, the rest from where the page stopped.
    const auto [iBig, bigFirst] = list("Name", "Big", 0, MAX_LIST);
    EXPECT_EQ(iBig, 12u);
    ASSERT_LT(bigFirst.size(), 12u);
    ASSERT_GT(bigFirst.size(), 0u);
    EXPECT_EQ(list("Name", "Big", static_cast<uint32_t>(bigFirst.size()), MAX_LIST).second.size(),
              12u - bigFirst.size());
    // A bare request (no filter, no page) still works.
    Writer bare;
    bare.U8(C_LIST).U64(9);
    EXPECT_TRUE(w.Send(3, bare));
}

// A client naming the call whose list answer it holds is told LIST_SAME while that answer stands:
// not after another list reached it, after a lobby changed, or for a request the answer was not
// for; other clients asking the same list do not disturb it.
TEST(LobbyServiceTest, AHeldListAnswerIsToldTheSame)
{
    using namespace SteamWire;
    WireService w;
    w.m_Service.Introduce(1, "Host");
    w.m_Service.Introduce(2, "Browser");
    w.m_Service.Introduce(3, "Other");
    const CSteamID lobby = w.Create(1);
    ASSERT_TRUE(w.SetData(1, C_LOBBY_DATA, lobby, "Name", "Keep"));
    // The kind of the answer, or 0 when the request was dropped.
    const auto list = [&](uint32_t iConnection, uint64_t call, const std::string& sValue, uint64_t held)
    {
        Writer req;
        req.U8(C_LIST).U64(call).Str(sValue.empty() ? "" : "Name").Str(sValue).U32(0).U32(MAX_LIST);
        if (held != 0)
            req.U64(held);
        w.m_Sent[iConnection].clear();
        if (!w.Send(iConnection, req))
            return uint8_t{0};
        EXPECT_EQ(w.m_Sent[iConnection].size(), 1u);
        const std::vector<uint8_t>& f = w.m_Sent[iConnection].front();
        Reader r(f.data(), f.size());
        uint8_t kind = 0;
        uint64_t answered = 0;
        EXPECT_TRUE(r.U8(kind) && r.U64(answered));
        EXPECT_EQ(answered, call);
        EXPECT_TRUE(kind != S_LIST_SAME || r.AtEnd());
        return kind;
    };
    const struct
    {
        uint32_t m_iConnection;
        uint64_t m_Call;
        const char* m_szValue; // the name filter ("": none)
        uint64_t m_Held;
        uint8_t m_iExpected;
        bool m_bChangeFirst; // the host changes the lobby before the request
    } CASES[] = {
        {2, 5, "", 0, S_LIST, false},
        {2, 6, "", 5, S_LIST_SAME, false},
        {2, 7, "", 5, S_LIST, false}, // 6 was answered since
        {2, 8, "", 7, S_LIST_SAME, false},
        {2, 9, "", 8, S_LIST, true},
        {3, 1, "", 0, S_LIST, false}, // the same answer, to another client
        {2, 10, "", 9, S_LIST_SAME, false},
        {2, 11, "Keep", 10, S_LIST, false}, // another filter: another answer
        {3, 2, "", 1, S_LIST, false},       // the answer it holds was made again since
        {2, 12, "", 11, S_LIST, false},
        {2, 13, "", 0, S_LIST, false},
        {2, 14, "", 1, S_LIST, false}, // the least call a request may name
        {2, 15, "", 14, S_LIST_SAME, false},
    };
    int iChange = 0;
    for (const auto& c : CASES)
    {
        if (c.m_bChangeFirst)
        {
            ASSERT_TRUE(w.SetData(1, C_LOBBY_DATA, lobby, "Map", std::to_string(++iChange)));
        }
        EXPECT_EQ(list(c.m_iConnection, c.m_Call, c.m_szValue, c.m_Held), c.m_iExpected)
            << c.m_iConnection << " call " << c.m_Call;
    }
    // A request naming call 0 is malformed.
    Writer zero;
    zero.U8(C_LIST).U64(16).Str("").Str("").U32(0).U32(MAX_LIST).U64(0);
    EXPECT_FALSE(w.Send(2, zero));
}

// One address may hold only so many connections: the next is closed at once, a freed place is
// taken again.
TEST(SteamHubTest, ConnectionsPerAddressAreCapped)
{
    VisLogCapture log;
    std::atomic<int> refusals{0};
    HubThread hub;
    hub->GetService().SetWarningFunction(
        [&](const std::string& sLine)
        { refusals += sLine.find("refused a connection") != std::string::npos; });
    hub->SetMaxConnectionsPerAddress(3);
    ASSERT_TRUE(hub.Start());
    {
        std::vector<std::unique_ptr<EnetTransport>> held;
        for (int i = 0; i < 3; ++i)
        {
            held.push_back(std::make_unique<EnetTransport>());
            EXPECT_TRUE(held.back()->Connect("127.0.0.1", hub->GetPort(), "c", ConnectBoundMs())) << i;
        }
        // Given as long as a connection may take, so that only the hub's closing makes it fail.
        EnetTransport fourth;
        EXPECT_FALSE(fourth.Connect("127.0.0.1", hub->GetPort(), "c", ConnectBoundMs()));
        held.pop_back(); // a clean close frees its place
        // Until the hub has seen the close, a new connection is still refused (at once).
        bool connected = false;
        TestSupport::WaitUntil(
            [&]
            {
                EnetTransport again;
                connected = again.Connect("127.0.0.1", hub->GetPort(), "c", ConnectBoundMs());
                return connected;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(1));
        EXPECT_TRUE(connected);
    }
    hub.Stop();
    EXPECT_GE(hub->GetRefusedConnections(), 1u);
    EXPECT_EQ(refusals.load(), static_cast<int>(hub->GetRefusedConnections()));
}

// The hub outlives raw clients that send garbage, claim huge packets or vanish mid-message.
TEST(SteamHubTest, SurvivesBadAndVanishingClients)
{
    VisLogCapture log;
    std::atomic<int> warnings{0};
    HubThread hub;
    hub->GetService().SetWarningFunction([&](const std::string&) { ++warnings; });
    ASSERT_TRUE(hub.Start());
    ASSERT_TRUE(EnetAcquire());
    for (int round = 0; round < 20; ++round)
    {
        ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = hub->GetPort();
        ENetPeer* peer = enet_host_connect(host, &address, 2, 0);
        ENetEvent event;
        bool connected = false;
        TestSupport::WaitUntil(
            [&]
            {
                connected = enet_host_service(host, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
                return connected;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(0));
        ASSERT_TRUE(connected);
        const uint8_t garbage[] = {SteamWire::C_HELLO, 0xFF, 0xFF, 'x'};
        enet_peer_send(peer, 0, enet_packet_create(garbage, sizeof(garbage), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
        for (int i = 0; i < 10; ++i)
            enet_host_service(host, &event, 2);
        // A packet claiming more than the largest frame: refused before it is buffered.
        std::vector<uint8_t> huge(SteamWire::MAX_FRAME + 1000, SteamWire::C_P2P);
        enet_peer_send(peer, 0, enet_packet_create(huge.data(), huge.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
        if (round % 2)
            enet_peer_disconnect_now(peer, 0); // gone without waiting
        enet_host_destroy(host);               // gone mid-message
    }
    EnetRelease();
    // A well-behaved client still gets served.
    {
        auto transport = std::make_unique<EnetTransport>();
        ASSERT_TRUE(transport->Connect("127.0.0.1", hub->GetPort(), "late", ConnectBoundMs()));
        SteamClient client(std::move(transport), "late");
        Listener l(&client);
        CSteamID lobby = 0;
        CCallResult<LobbyCreated_t> created;
        created.Set(&client, client.CreateLobby(k_ELobbyTypePublic, 8),
                    [&](LobbyCreated_t* p, bool) { lobby = p->m_ulSteamIDLobby; });
        const auto deadline =
            std::chrono::steady_clock::now() + TestSupport::Scaled(std::chrono::seconds(10));
        while (!lobby && std::chrono::steady_clock::now() < deadline)
        {
            client.RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(lobby, 0u);
    }
    hub.Stop();
    EXPECT_GT(warnings.load(), 0); // the malformed greetings (oversized packets never got through)
    EXPECT_EQ(hub->GetService().GetLobbyCount(), 0u);
}

// Many clients at once, each hosting a lobby, all listed to one of them.
TEST(SteamHubTest, ServesManyClientsAtOnce)
{
    VisLogCapture log;
    HubThread hub;
    hub->GetService().SetWarningFunction([](const std::string&) {});
    ASSERT_TRUE(hub.Start());
    {
        std::vector<std::unique_ptr<SteamClient>> clients;
        std::vector<std::unique_ptr<CCallResult<LobbyCreated_t>>> results;
        int created = 0;
        constexpr int COUNT = 64;
        for (int i = 0; i < COUNT; ++i)
        {
            auto transport = std::make_unique<EnetTransport>();
            ASSERT_TRUE(
                transport->Connect("127.0.0.1", hub->GetPort(), "c" + std::to_string(i), ConnectBoundMs()));
            clients.push_back(std::make_unique<SteamClient>(std::move(transport), "c"));
            results.push_back(std::make_unique<CCallResult<LobbyCreated_t>>());
            results.back()->Set(clients.back().get(), clients.back()->CreateLobby(k_ELobbyTypePublic, 8),
                                [&](LobbyCreated_t* p, bool) { created += p->m_eResult == k_EResultOK; });
        }
        CCallResult<LobbyMatchList_t> list;
        uint32_t listed = 0;
        const auto deadline =
            std::chrono::steady_clock::now() + TestSupport::Scaled(std::chrono::seconds(20));
        while (created < COUNT && std::chrono::steady_clock::now() < deadline)
        {
            for (auto& c : clients)
                c->RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(created, COUNT);
        list.Set(clients[0].get(), clients[0]->RequestLobbyList(),
                 [&](LobbyMatchList_t* p, bool) { listed = p->m_nLobbiesMatching; });
        while (!listed && std::chrono::steady_clock::now() < deadline)
        {
            for (auto& c : clients)
                c->RunCallbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(listed, static_cast<uint32_t>(COUNT));
    }
    hub.Stop();
}
} // namespace

// A transport fed by the test with the service's frames; it keeps the frames the client sends.
class FeedTransport : public SteamTransport
{
public:
    CSteamID GetLocalID() const override { return 77; }
    bool IsConnected() const override { return true; }
    void Send(std::vector<uint8_t>&& frame, bool) override { m_Sent.push_back(std::move(frame)); }
    void Poll(std::vector<std::vector<uint8_t>>& frames) override
    {
        for (std::vector<uint8_t>& f : m_Queue)
            frames.push_back(std::move(f));
        m_Queue.clear();
    }
    std::vector<std::vector<uint8_t>> m_Queue;
    std::vector<std::vector<uint8_t>> m_Sent;
};

// A client on a transport of that kind.
class SteamClientTest : public ::testing::Test
{
protected:
    // Hands the client one frame of the service's and lets it read it.
    void Feed(SteamWire::Writer& w)
    {
        m_pFeed->m_Queue.push_back(w.Bytes());
        m_Client.RunCallbacks();
    }
    // A lobby of four with one member, its owner (5 unless given), named "Host".
    static SteamWire::LobbySnapshot_s Snapshot(CSteamID id, CSteamID owner = 5)
    {
        SteamWire::LobbySnapshot_s lobby;
        lobby.m_ID = id;
        lobby.m_Owner = owner;
        lobby.m_iLimit = 4;
        lobby.m_Members.push_back(SteamWire::Member_s{owner, "Host", {}});
        return lobby;
    }

    FeedTransport* m_pFeed = nullptr; // the client's own
    SteamClient m_Client{[this]
                         {
                             auto pFeed = std::make_unique<FeedTransport>();
                             m_pFeed = pFeed.get();
                             return pFeed;
                         }(),
                         "me"};
};

// A lobby list the client cannot read to its end changes no lobby it knows: the snapshots read
// before the fault are not kept either.
TEST_F(SteamClientTest, AListMalformedHalfwayChangesNoLobby)
{
    SteamWire::LobbySnapshot_s lobby = Snapshot(STEAM_LOBBY_ID_BASE + 1);
    auto list = [&](const std::string& sMap, bool bTrailingByte)
    {
        lobby.m_Data["map"] = sMap;
        SteamWire::Writer w;
        w.U8(SteamWire::S_LIST).U64(1).U32(1).U32(1);
        SteamWire::WriteSnapshot(w, lobby);
        if (bTrailingByte)
            w.U8(0);
        Feed(w);
    };
    list("castle.trmap", false);
    ASSERT_EQ(m_Client.GetLobbyByIndex(0), lobby.m_ID);
    VisLogCapture log;
    list("other.trmap", true);
    EXPECT_TRUE(log.Contains("SteamClient: dropped a malformed service frame (kind 108, 89 bytes)"))
        << ::testing::PrintToString(log.GetAllTexts());
    EXPECT_STREQ(m_Client.GetLobbyData(lobby.m_ID, "map"), "castle.trmap");
    list("other.trmap", false);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby.m_ID, "map"), "other.trmap");
}

// A list's count is checked, against the cap and the bytes that follow, before anything is made
// for it: a count of 0xFFFFFFFF once ended the client in a failed allocation. The cap itself is
// read, one past it is dropped, as is a count the bytes do not hold.
TEST_F(SteamClientTest, AListCountIsCheckedBeforeItIsTrusted)
{
    VisLogCapture log;
    const auto list = [&](uint32_t iCount, uint32_t iLobbies)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::S_LIST).U64(1).U32(iLobbies).U32(iCount);
        for (uint32_t i = 0; i < iLobbies; ++i)
        {
            SteamWire::LobbySnapshot_s lobby;
            lobby.m_ID = STEAM_LOBBY_ID_BASE + 1 + i;
            lobby.m_Owner = 5;
            lobby.m_iLimit = 4;
            SteamWire::WriteSnapshot(w, lobby);
        }
        log.Clear();
        Feed(w);
        for (const std::string& line : log.GetTexts(VLogLevel_e::Warning))
            if (line.find("SteamClient: dropped a malformed service frame") == 0)
                return false;
        return true;
    };
    const struct
    {
        uint32_t m_iCount, m_iLobbies;
        bool m_bRead;
    } CASES[] = {
        {SteamWire::MAX_LIST, SteamWire::MAX_LIST, true},
        {SteamWire::MAX_LIST + 1, SteamWire::MAX_LIST + 1, false},
        {0xFFFFFFFFu, 1, false},
        {0x7FFFFFFFu, 0, false},
        {3, 2, false},
        {0, 0, true},
    };
    for (const auto& c : CASES)
    {
        EXPECT_EQ(list(c.m_iCount, c.m_iLobbies), c.m_bRead) << c.m_iCount;
        // What is listed is the last list read: the whole cap's, until the empty one.
        const bool bFull = c.m_iCount != 0;
        EXPECT_EQ(m_Client.GetLobbyByIndex(SteamWire::MAX_LIST - 1),
                  bFull ? STEAM_LOBBY_ID_BASE + SteamWire::MAX_LIST : 0u)
            << c.m_iCount;
    }
}

// A list repeats most lobbies in the bytes the client last read them from; what the client holds
// of each is still the last word on it, whichever way it came.
TEST_F(SteamClientTest, AListedLobbyIsHeldAsItsLastWordSays)
{
    const auto snapshot = [](CSteamID owner, const std::string& sMap)
    {
        SteamWire::LobbySnapshot_s lobby = Snapshot(STEAM_LOBBY_ID_BASE + 1, owner);
        lobby.m_Data["map"] = sMap;
        return lobby;
    };
    const auto list = [&](const std::vector<SteamWire::LobbySnapshot_s>& lobbies)
    {
        SteamWire::Writer w;
        w.U8(SteamWire::S_LIST).U64(1).U32(static_cast<uint32_t>(lobbies.size()));
        w.U32(static_cast<uint32_t>(lobbies.size()));
        for (const auto& lobby : lobbies)
            SteamWire::WriteSnapshot(w, lobby);
        Feed(w);
    };
    const CSteamID lobby = STEAM_LOBBY_ID_BASE + 1;
    const CSteamID me = m_Client.GetSteamID();
    list({snapshot(5, "a")});
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "a");
    list({snapshot(5, "b")});
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "b");
    // The same lobby twice in one list, the later in the bytes held: the later holds.
    list({snapshot(5, "c"), snapshot(5, "b")});
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "b");
    // The client's own change, then the service's word in the bytes read before it.
    list({snapshot(me, "b")});
    ASSERT_TRUE(m_Client.SetLobbyData(lobby, "map", "mine"));
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "mine");
    list({snapshot(me, "b")});
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "b");
    // Gone, then listed again in the bytes it had.
    SteamWire::Writer gone;
    gone.U8(SteamWire::S_GONE).U64(lobby);
    Feed(gone);
    EXPECT_EQ(m_Client.GetNumLobbyMembers(lobby), 0);
    list({snapshot(me, "b")});
    EXPECT_EQ(m_Client.GetNumLobbyMembers(lobby), 1);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "b");
    // The service's word on the lobby alone, then the same list again: the list is the last word.
    SteamWire::Writer state;
    state.U8(SteamWire::S_STATE);
    SteamWire::WriteSnapshot(state, snapshot(me, "other"));
    Feed(state);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "other");
    list({snapshot(me, "b")});
    EXPECT_STREQ(m_Client.GetLobbyData(lobby, "map"), "b");
    // The client's own member data, then the same list again.
    m_Client.SetLobbyMemberData(lobby, "Ready", "1");
    EXPECT_STREQ(m_Client.GetLobbyMemberData(lobby, me, "Ready"), "1");
    list({snapshot(me, "b")});
    EXPECT_STREQ(m_Client.GetLobbyMemberData(lobby, me, "Ready"), "");
}

// Lobby data is found by its whole key among few keys and many: keys that share their first
// bytes, have the same length or begin another key are told apart, and a key the lobby does not
// hold reads as "".
TEST_F(SteamClientTest, LobbyDataIsFoundByItsWholeKey)
{
    const CSteamID id = STEAM_LOBBY_ID_BASE + 1;
    const std::vector<std::string> KEYS = {"Map",        "MapFilename", "Mapx", "Max",  "Name", "N",
                                           "MaxPlayers", "Nam",         "b",    "\xff", "Mb"};
    const char* const ABSENT[] = {"M", "Ma", "MapFilenam", "MapFilenamf", "Mapy", "Namf", "", "c"};
    for (const size_t iKeys : {size_t{8}, size_t{9}, KEYS.size()})
    {
        SteamWire::LobbySnapshot_s lobby = Snapshot(id);
        for (size_t i = 0; i < iKeys; ++i)
            lobby.m_Data[KEYS[i]] = "v" + std::to_string(i);
        SteamWire::Writer w;
        w.U8(SteamWire::S_STATE);
        SteamWire::WriteSnapshot(w, lobby);
        Feed(w);
        for (size_t i = 0; i < KEYS.size(); ++i)
            EXPECT_EQ(std::string(m_Client.GetLobbyData(id, KEYS[i].c_str())),
                      i < iKeys ? "v" + std::to_string(i) : "")
                << iKeys << " keys, " << KEYS[i];
        for (const char* szKey : ABSENT)
            EXPECT_STREQ(m_Client.GetLobbyData(id, szKey), "") << iKeys << " keys, " << szKey;
        EXPECT_STREQ(m_Client.GetLobbyData(id, nullptr), "");
        EXPECT_STREQ(m_Client.GetLobbyData(id + 1, "Map"), "");
    }
}

// A key with a zero byte comes only in a malformed frame; it is never the C text it starts with,
// and the keys around it are still found.
TEST_F(SteamClientTest, AKeyWithAZeroByteIsNotItsStart)
{
    const CSteamID id = STEAM_LOBBY_ID_BASE + 1;
    const struct
    {
        std::vector<std::string> m_Keys; // each holds "v" and its place
        const char* m_szLooked;
        const char* m_szExpected;
    } CASES[] = {
        {{std::string("Map\0x", 5)}, "Map", ""},
        {{std::string("Map\0x", 5), "Map"}, "Map", "v1"},
        {{std::string("Map\0x", 5), "Mapx"}, "Mapx", "v1"},
        {{std::string("\0", 1), "a"}, "", ""},
        {{std::string("\0", 1), "a"}, "a", "v1"},
        {{"", std::string("\0", 1)}, "", "v0"},
    };
    for (const auto& c : CASES)
    {
        SteamWire::LobbySnapshot_s lobby = Snapshot(id);
        for (size_t i = 0; i < c.m_Keys.size(); ++i)
            lobby.m_Data[c.m_Keys[i]] = "v" + std::to_string(i);
        SteamWire::Writer w;
        w.U8(SteamWire::S_STATE);
        SteamWire::WriteSnapshot(w, lobby);
        Feed(w);
        EXPECT_STREQ(m_Client.GetLobbyData(id, c.m_szLooked), c.m_szExpected)
            << ::testing::PrintToString(c.m_Keys) << " " << c.m_szLooked;
    }
}

// The client names the call whose list answer it holds in its next request; told LIST_SAME, it
// holds that answer's lobbies as the answer says, also when one of them changed since it came.
TEST_F(SteamClientTest, AListToldTheSameIsTheListHeld)
{
    const auto request = [&]
    {
        m_pFeed->m_Sent.clear();
        const SteamAPICall_t call = m_Client.RequestLobbyList();
        EXPECT_EQ(m_pFeed->m_Sent.size(), 1u);
        return call;
    };
    const auto named = [&]() -> uint64_t
    {
        SteamWire::Reader r(m_pFeed->m_Sent.back().data(), m_pFeed->m_Sent.back().size());
        uint8_t kind = 0;
        uint64_t call = 0, held = 0;
        uint32_t iStart = 0, iMax = 0;
        std::string sKey, sValue;
        EXPECT_TRUE(r.U8(kind) && r.U64(call) && r.Str(sKey, 255) && r.Str(sValue, 255) && r.U32(iStart) &&
                    r.U32(iMax));
        if (!r.AtEnd())
        {
            EXPECT_TRUE(r.U64(held) && r.AtEnd());
        }
        return held;
    };
    SteamWire::LobbySnapshot_s lobby = Snapshot(STEAM_LOBBY_ID_BASE + 1);
    lobby.m_Data["map"] = "listed";
    int iAnswers = 0;
    uint32_t iLastCount = 0;
    const auto answer = [&](SteamAPICall_t call, uint8_t iKind)
    {
        CCallResult<LobbyMatchList_t> result;
        result.Set(&m_Client, call,
                   [&](LobbyMatchList_t* p, bool)
                   {
                       ++iAnswers;
                       iLastCount = p->m_nLobbiesMatching;
                   });
        SteamWire::Writer w;
        w.U8(iKind).U64(call);
        if (iKind == SteamWire::S_LIST)
        {
            w.U32(1).U32(1);
            SteamWire::WriteSnapshot(w, lobby);
        }
        Feed(w);
    };
    // Nothing held yet: nothing named.
    const SteamAPICall_t first = request();
    EXPECT_EQ(named(), 0u);
    answer(first, SteamWire::S_LIST);
    EXPECT_EQ(iAnswers, 1);
    const SteamAPICall_t second = request();
    EXPECT_EQ(named(), first);
    // The lobby changes while the request is under way; the answer stands for the list as it was.
    lobby.m_Data["map"] = "changed";
    SteamWire::Writer state;
    state.U8(SteamWire::S_STATE);
    SteamWire::WriteSnapshot(state, lobby);
    Feed(state);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby.m_ID, "map"), "changed");
    answer(second, SteamWire::S_LIST_SAME);
    EXPECT_EQ(iAnswers, 2);
    EXPECT_EQ(iLastCount, 1u);
    EXPECT_EQ(m_Client.GetLobbyByIndex(0), lobby.m_ID);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby.m_ID, "map"), "listed");
    // Held as it came: told the same again.
    const SteamAPICall_t third = request();
    EXPECT_EQ(named(), second);
    answer(third, SteamWire::S_LIST_SAME);
    EXPECT_EQ(iAnswers, 3);
    EXPECT_STREQ(m_Client.GetLobbyData(lobby.m_ID, "map"), "listed");
    EXPECT_EQ(request(), third + 1);
    EXPECT_EQ(named(), third);

    // A client that holds no list answer cannot take LIST_SAME: dropped, nothing answered.
    auto ownedFresh = std::make_unique<FeedTransport>();
    FeedTransport* freshFeed = ownedFresh.get();
    SteamClient fresh(std::move(ownedFresh), "fresh");
    const SteamAPICall_t call = fresh.RequestLobbyList();
    bool bAnswered = false;
    CCallResult<LobbyMatchList_t> result;
    result.Set(&fresh, call, [&](LobbyMatchList_t*, bool) { bAnswered = true; });
    VisLogCapture log;
    SteamWire::Writer same;
    same.U8(SteamWire::S_LIST_SAME).U64(call);
    freshFeed->m_Queue.push_back(same.Bytes());
    fresh.RunCallbacks();
    EXPECT_FALSE(bAnswered);
    EXPECT_TRUE(log.Contains("SteamClient: dropped a malformed service frame (kind 112, 9 bytes)"))
        << ::testing::PrintToString(log.GetAllTexts());
}

// A listed lobby's data is read without a search; once the client forgets the lobby, the list
// still names it, and reading it finds nothing.
TEST_F(SteamClientTest, AListedLobbyForgottenReadsAsUnknown)
{
    SteamWire::Writer w;
    w.U8(SteamWire::S_LIST).U64(1).U32(2).U32(2);
    for (const char* szMap : {"a", "b"})
    {
        SteamWire::LobbySnapshot_s lobby = Snapshot(STEAM_LOBBY_ID_BASE + 1 + (*szMap - 'a'));
        lobby.m_Data["map"] = szMap;
        SteamWire::WriteSnapshot(w, lobby);
    }
    Feed(w);
    const CSteamID first = m_Client.GetLobbyByIndex(0);
    const CSteamID second = m_Client.GetLobbyByIndex(1);
    EXPECT_STREQ(m_Client.GetLobbyData(second, "map"), "b");
    EXPECT_STREQ(m_Client.GetLobbyData(first, "map"), "a"); // not the lobby taken from the list last
    SteamWire::Writer gone;
    gone.U8(SteamWire::S_GONE).U64(first);
    Feed(gone);
    EXPECT_EQ(m_Client.GetLobbyByIndex(0), first);
    EXPECT_STREQ(m_Client.GetLobbyData(first, "map"), "");
    EXPECT_EQ(m_Client.GetNumLobbyMembers(first), 0);
    EXPECT_EQ(m_Client.GetLobbyByIndex(1), second);
    EXPECT_STREQ(m_Client.GetLobbyData(second, "map"), "b");
}

// A callback hears the records of its kind while registered, and neither after it unregisters
// nor once it is gone (the registry must not keep a destroyed callback); a call result hears the
// one record of its call and is then dropped.
TEST_F(SteamClientTest, CallbacksHearTheirKindOnlyWhileRegistered)
{
    SteamCallbackRegistry& registry = CallbackRegistryOf(m_Client);
    LobbyDataUpdate_t record{};
    int iHeard = 0;
    const auto deliver = [&]
    { registry.Dispatch(LobbyDataUpdate_t::k_iCallback, k_uAPICallInvalid, false, &record); };
    {
        CCallback<LobbyDataUpdate_t> callback;
        callback.Register(&m_Client, [&](LobbyDataUpdate_t*) { ++iHeard; });
        deliver();
        EXPECT_EQ(1, iHeard);
        callback.Unregister();
        deliver();
        EXPECT_EQ(1, iHeard);
        callback.Register(&m_Client, [&](LobbyDataUpdate_t*) { ++iHeard; });
        deliver();
        EXPECT_EQ(2, iHeard);
    }
    deliver();
    EXPECT_EQ(2, iHeard);

    CCallResult<LobbyDataUpdate_t> result;
    int iResults = 0;
    result.Set(&m_Client, 77, [&](LobbyDataUpdate_t*, bool) { ++iResults; });
    registry.Dispatch(LobbyDataUpdate_t::k_iCallback, 76, false, &record);
    EXPECT_EQ(0, iResults);
    registry.Dispatch(LobbyDataUpdate_t::k_iCallback, 77, false, &record);
    registry.Dispatch(LobbyDataUpdate_t::k_iCallback, 77, false, &record);
    EXPECT_EQ(1, iResults);
    EXPECT_FALSE(result.IsActive());
}

// A client that ends before the objects registered on it (its owner ended it first, as a test's
// hub does when an assertion ends the test before the manager's tear-down) leaves them nothing to
// reach: their own end, and unregistering or cancelling meanwhile, touch no part of it.
TEST(SteamClientLifetimeTest, RegistrationsThatOutliveTheirClientReachNothingOfIt)
{
    CCallback<LobbyDataUpdate_t> callback;
    CCallback<LobbyChatMsg_t> unregistered;
    CCallResult<LobbyEnter_t> result;
    CCallResult<LobbyCreated_t> cancelled;
    {
        SimNetwork network;
        SteamClient* pClient = network.AddClient("Ritter");
        callback.Register(pClient, [](LobbyDataUpdate_t*) {});
        unregistered.Register(pClient, [](LobbyChatMsg_t*) {});
        result.Set(pClient, 41, [](LobbyEnter_t*, bool) {});
        cancelled.Set(pClient, 43, [](LobbyCreated_t*, bool) {});
        ASSERT_TRUE(result.IsActive());
    } // the network ends its clients
    EXPECT_FALSE(result.IsActive());
    unregistered.Unregister();
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.IsActive());
} // the rest end here: under the address sanitizer a reach into the ended client fails the test
