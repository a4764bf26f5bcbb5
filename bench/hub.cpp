// Messages through the hub on loopback: a hub in its own thread and two clients over UDP (ENet),
// reliable peer-to-peer packets of 64 bytes (a lobby or command message) and of 100 KB (a map
// chunk). Round trip: one packet there and its echo back. Throughput: a burst of packets from
// one client to the other, counted as messages (and bytes) per second.
#include "steam/EnetTransport.h"
#include "steam/SteamClient.h"
#include "steam/SteamHub.h"
#include "vision/VisError.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Loopback
{
    Loopback()
    {
        Vision::Error.SetEchoToStderr(false);
        m_Hub.GetService().SetWarningFunction([](const std::string&) {});
        m_Hub.Start(0);
        m_Thread = std::thread([this] { m_Hub.Run(); });
        for (auto* client : {&m_pA, &m_pB})
        {
            auto transport = std::make_unique<EnetTransport>();
            transport->Connect("127.0.0.1", m_Hub.GetPort(), "bench", 5000);
            *client = std::make_unique<SteamClient>(std::move(transport), "bench");
        }
    }
    ~Loopback()
    {
        m_pA.reset();
        m_pB.reset();
        m_Hub.Stop();
        m_Thread.join();
    }
    // Reads one packet on the client, waiting as long as it takes. The other client is kept
    // serviced meanwhile: a large packet leaves its sender a window of fragments at a time.
    static void Receive(SteamClient& client, SteamClient& other, std::vector<uint8_t>& buffer,
                        CSteamID& sender)
    {
        uint32_t size = 0;
        while (!client.IsP2PPacketAvailable(&size))
            other.RunCallbacks();
        client.ReadP2PPacket(buffer.data(), static_cast<uint32_t>(buffer.size()), &size, &sender);
    }

    SteamHub m_Hub;
    std::thread m_Thread;
    std::unique_ptr<SteamClient> m_pA;
    std::unique_ptr<SteamClient> m_pB;
};

void BM_HubRoundTrip(benchmark::State& state)
{
    Loopback net;
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> message(size, 1), buffer(STEAM_MAX_P2P_PACKET);
    CSteamID sender = 0;
    for (auto _ : state)
    {
        net.m_pA->SendP2PPacket(net.m_pB->GetSteamID(), message.data(), static_cast<uint32_t>(size),
                                k_EP2PSendReliable);
        Loopback::Receive(*net.m_pB, *net.m_pA, buffer, sender);
        net.m_pB->SendP2PPacket(sender, buffer.data(), static_cast<uint32_t>(size), k_EP2PSendReliable);
        Loopback::Receive(*net.m_pA, *net.m_pB, buffer, sender);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HubRoundTrip)->Arg(64)->Arg(102400)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HubThroughput(benchmark::State& state)
{
    Loopback net;
    const size_t size = static_cast<size_t>(state.range(0));
    const int burst = size > 1024 ? 20 : 1000;
    std::vector<uint8_t> message(size, 2), buffer(STEAM_MAX_P2P_PACKET);
    CSteamID sender = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < burst; ++i)
            net.m_pA->SendP2PPacket(net.m_pB->GetSteamID(), message.data(), static_cast<uint32_t>(size),
                                    k_EP2PSendReliable);
        for (int i = 0; i < burst; ++i)
            Loopback::Receive(*net.m_pB, *net.m_pA, buffer, sender);
    }
    state.SetItemsProcessed(state.iterations() * burst);
    state.SetBytesProcessed(state.iterations() * burst * static_cast<int64_t>(size));
}
BENCHMARK(BM_HubThroughput)->Arg(64)->Arg(102400)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
