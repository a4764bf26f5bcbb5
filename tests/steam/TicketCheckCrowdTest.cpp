// The profile service asks the hub whom a player's ticket names. A local process that takes every
// connection the hub allows the service's address must not stop those questions: the service
// keeps one lasting connection of its own.

#include "TestSupport.h"

#include "HubTicketCheck.h"
#include "steam/EnetTransport.h"
#include "steam/SteamHub.h"
#include "steam/SteamWire.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes)
    {
        s.push_back(DIGITS[b >> 4]);
        s.push_back(DIGITS[b & 15]);
    }
    return s;
}

TEST(TicketCheckCrowdTest, TicketsAreCheckedWhileAStrangerHoldsEveryConnectionOfTheServiceAddress)
{
    constexpr size_t CAP = 6;
    const uint32_t iBoundMs = static_cast<uint32_t>(TestSupport::Scaled(std::chrono::seconds(5)).count());
    SteamHub hub;
    hub.GetService().SetWarningFunction([](const std::string&) {});
    hub.SetMaxConnectionsPerAddress(CAP);
    ASSERT_TRUE(hub.Start(0));
    std::thread serving([&] { hub.Run(); });
    struct StopAtEnd
    {
        SteamHub& m_Hub;
        std::thread& m_Thread;
        ~StopAtEnd()
        {
            m_Hub.Stop();
            m_Thread.join();
        }
    } stop{hub, serving};

    // The service starts with the hub: its connection comes up before any crowd.
    const ProfileService::HubTicketCheck check("127.0.0.1", hub.GetPort());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return check.IsConnected(); }, std::chrono::seconds(10)));
    // A player on another machine, with a ticket of its own.
    EnetTransport player;
    ASSERT_TRUE(player.Connect("127.0.0.1", hub.GetPort(), "Player", iBoundMs, nullptr, "127.0.0.20"));
    SteamWire::Writer ask;
    ask.U8(SteamWire::C_TICKET).U64(1);
    player.Send(std::move(ask.Bytes()), true);
    std::vector<uint8_t> ticket;
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            std::vector<std::vector<uint8_t>> frames;
            player.Poll(frames);
            for (const auto& f : frames)
            {
                SteamWire::Reader r(f.data(), f.size());
                uint8_t kind = 0;
                uint64_t call = 0;
                const uint8_t* p = nullptr;
                uint32_t n = 0;
                if (r.U8(kind) && kind == SteamWire::S_TICKET && r.U64(call) && r.Blob(p, n, SteamWire::MAX_TICKET))
                    ticket.assign(p, p + n);
            }
            return !ticket.empty();
        },
        std::chrono::seconds(10)));
    // A local process takes every place left to the service's address.
    std::vector<std::unique_ptr<EnetTransport>> crowd;
    for (size_t i = 0; i + 1 < CAP; ++i)
    {
        crowd.push_back(std::make_unique<EnetTransport>());
        ASSERT_TRUE(crowd.back()->Connect("127.0.0.1", hub.GetPort(), "Crowd", iBoundMs)) << i;
    }
    EnetTransport refused;
    ASSERT_FALSE(refused.Connect("127.0.0.1", hub.GetPort(), "Crowd", iBoundMs));
    // The player signs in meanwhile: the service still learns whom the ticket names, time and again,
    // and still refuses what names nobody.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(check(Hex(ticket)), std::to_string(player.GetLocalID())) << i;
    std::vector<uint8_t> forged = ticket;
    forged.back() ^= 1;
    EXPECT_EQ(check(Hex(forged)), "");
}
} // namespace
