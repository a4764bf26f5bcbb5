#include "steam/SteamHub.h"

#include "steam/EnetTransport.h"
#include "vision/VisError.h"

#include <enet/enet.h>

#include <algorithm>

SteamHub::SteamHub()
    : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)
                { Send(iConnection, std::move(frame), bReliable); })
{
    m_Service.RequireIdentity(true);
    m_Service.SetCloseFunction(
        [this](uint32_t iConnection)
        {
            // Its ID went to a newer connection of the same key: the old link ends here.
            const auto it = m_Peers.find(iConnection);
            if (it == m_Peers.end())
                return;
            it->second->data = nullptr;
            enet_peer_disconnect_later(it->second, 0);
            m_Peers.erase(it);
        });
}

SteamHub::~SteamHub()
{
    if (m_pHost)
    {
        for (auto& [iConnection, pPeer] : m_Peers)
            enet_peer_disconnect_now(pPeer, 0);
        enet_host_flush(m_pHost);
        enet_host_destroy(m_pHost);
    }
    if (m_bInitialised)
        EnetRelease();
}

bool SteamHub::Start(uint16_t iPort, bool bAnyAddress)
{
    if (!EnetAcquire())
    {
        Vision::Error.Warning("SteamHub: the network library could not be started");
        return false;
    }
    m_bInitialised = true;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!bAnyAddress)
        enet_address_set_host(&address, "127.0.0.1");
    address.port = iPort;
    m_pHost = enet_host_create(&address, MAX_CLIENTS, 2, 0, 0);
    if (!m_pHost)
    {
        Vision::Error.Warning("SteamHub: cannot listen on port %u", iPort);
        return false;
    }
    // ENet refuses larger packets before buffering their fragments, so a client claiming a huge
    // size costs nothing.
    m_pHost->maximumPacketSize = SteamWire::MAX_FRAME;
    ENetAddress bound{};
    if (enet_socket_get_address(m_pHost->socket, &bound) == 0)
        m_iPort = bound.port;
    else
        m_iPort = iPort;
    return true;
}

void SteamHub::SetLink(uint32_t iDelayMs, uint32_t iJitterMs, float fLossPercent, uint32_t iSeed)
{
    m_iDelayMs = iDelayMs;
    m_iJitterMs = iJitterMs;
    m_fLoss = std::clamp(fLossPercent, 0.0f, 100.0f) / 100.0f;
    m_Random.seed(iSeed);
}

void SteamHub::Send(uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)
{
    if (!bReliable && m_fLoss > 0.0f && std::uniform_real_distribution<float>(0.0f, 1.0f)(m_Random) < m_fLoss)
    {
        ++m_iLost;
        return;
    }
    if (m_iDelayMs == 0 && m_iJitterMs == 0)
    {
        SendNow(iConnection, frame, bReliable);
        return;
    }
    const uint32_t iJitter =
        m_iJitterMs ? std::uniform_int_distribution<uint32_t>(0, m_iJitterMs)(m_Random) : 0;
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(m_iDelayMs + iJitter);
    if (bReliable)
    {
        Clock::time_point& last = m_LastReliable[iConnection];
        due = std::max(due, last);
        last = due;
    }
    m_Held.push_back(Held_s{due, iConnection, std::move(frame), bReliable});
}

uint32_t SteamHub::SendDue()
{
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto it = m_Held.begin(); it != m_Held.end();)
    {
        if (it->m_Due <= now)
        {
            SendNow(it->m_iConnection, it->m_Frame, it->m_bReliable);
            it = m_Held.erase(it);
        }
        else
        {
            next = std::min(next, it->m_Due);
            ++it;
        }
    }
    if (next == Clock::time_point::max())
        return UINT32_MAX;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
}

void SteamHub::SendNow(uint32_t iConnection, const std::vector<uint8_t>& frame, bool bReliable)
{
    auto it = m_Peers.find(iConnection);
    if (it == m_Peers.end())
        return;
    ENetPacket* packet = enet_packet_create(
        frame.data(), frame.size(), bReliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet && enet_peer_send(it->second, bReliable ? 0 : 1, packet) != 0)
        enet_packet_destroy(packet);
}

void SteamHub::Service(uint32_t iWaitMs)
{
    if (!m_pHost)
        return;
    ENetEvent event;
    iWaitMs = std::min(iWaitMs, SendDue());
    int iResult = enet_host_service(m_pHost, &event, iWaitMs);
    while (iResult > 0)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            size_t iSameAddress = 0;
            for (const auto& [iOther, pPeer] : m_Peers)
                iSameAddress += pPeer->address.host == event.peer->address.host ? 1 : 0;
            if (iSameAddress >= m_iPerAddress)
            {
                ++m_iRefused;
                char szAddress[64] = "?";
                enet_address_get_host_ip(&event.peer->address, szAddress, sizeof(szAddress));
                m_Service.Warn(std::string("SteamHub: refused a connection from ") + szAddress +
                               ": it holds " + std::to_string(iSameAddress) +
                               " connections, the most one address may");
                event.peer->data = nullptr;
                enet_peer_disconnect_now(event.peer, 0);
                break;
            }
            const uint32_t iConnection = m_iNextConnection++;
            event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(iConnection));
            enet_peer_timeout(event.peer, 0, CLIENT_TIMEOUT_MS, CLIENT_TIMEOUT_MS);
            m_Peers[iConnection] = event.peer;
            char szAddress[64] = "";
            enet_address_get_host_ip(&event.peer->address, szAddress, sizeof(szAddress));
            m_Service.SetAddress(iConnection, szAddress[0] ? szAddress : "?");
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
        {
            const uint32_t iConnection = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.peer->data));
            if (m_Peers.count(iConnection))
                m_Service.HandleFrame(iConnection, event.packet->data, event.packet->dataLength);
            enet_packet_destroy(event.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
        {
            const uint32_t iConnection = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.peer->data));
            m_Peers.erase(iConnection);
            m_Service.Disconnect(iConnection);
            event.peer->data = nullptr;
            break;
        }
        default:
            break;
        }
        iResult = enet_host_check_events(m_pHost, &event);
    }
    SendDue();
    enet_host_flush(m_pHost);
}

void SteamHub::Run()
{
    while (!m_bStop)
        Service(20);
}
