#include "steam/SteamHub.h"

#include "steam/EnetTransport.h"
#include "vision/VisError.h"

#include <enet/enet.h>

SteamHub::SteamHub()
    : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)
                { Send(iConnection, std::move(frame), bReliable); })
{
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

void SteamHub::Send(uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)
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
    int iResult = enet_host_service(m_pHost, &event, iWaitMs);
    while (iResult > 0)
    {
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
        {
            const uint32_t iConnection = m_iNextConnection++;
            event.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(iConnection));
            m_Peers[iConnection] = event.peer;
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
    enet_host_flush(m_pHost);
}

void SteamHub::Run()
{
    while (!m_bStop)
        Service(20);
}
