#include "steam/EnetTransport.h"

#include "steam/SteamWire.h"
#include "vision/VisError.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace
{
std::mutex s_EnetMutex;
int s_iEnetUsers = 0;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool EnetAcquire()
{
    std::lock_guard<std::mutex> lock(s_EnetMutex);
    if (s_iEnetUsers == 0 && enet_initialize() != 0)
        return false;
    ++s_iEnetUsers;
    return true;
}

void EnetRelease()
{
    std::lock_guard<std::mutex> lock(s_EnetMutex);
    if (s_iEnetUsers > 0 && --s_iEnetUsers == 0)
        enet_deinitialize();
}

EnetTransport::~EnetTransport()
{
    Close();
}

void EnetTransport::Close()
{
    if (m_pPeer && m_pHost)
    {
        // What was sent last (a player's leaving, its last turn frame) still reaches the hub:
        // the disconnection waits for every queued packet to be acknowledged, for a short while.
        enet_peer_disconnect_later(m_pPeer, 0);
        ENetEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
        bool bClosed = false;
        while (!bClosed && std::chrono::steady_clock::now() < deadline)
        {
            if (enet_host_service(m_pHost, &event, 10) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                bClosed = true;
        }
        if (!bClosed)
            enet_peer_disconnect_now(m_pPeer, 0);
        m_pPeer = nullptr;
    }
    if (m_pHost)
    {
        enet_host_flush(m_pHost);
        enet_host_destroy(m_pHost);
        m_pHost = nullptr;
    }
    if (m_bInitialised)
        EnetRelease();
    m_bInitialised = false;
}

bool EnetTransport::Connect(const std::string& sHost, uint16_t iPort, const std::string& sName,
                            uint32_t iTimeoutMs, const PlayerIdentity* pIdentity, const std::string& sLocalAddress)
{
    Close();
    PlayerIdentity fresh;
    if (!pIdentity || !pIdentity->IsValid())
    {
        if (!fresh.MakeFresh())
        {
            Vision::Error.Warning("EnetTransport: no key could be made to prove to the hub");
            return false;
        }
        pIdentity = &fresh;
    }
    if (!EnetAcquire())
    {
        Vision::Error.Warning("EnetTransport: the network library could not be started");
        return false;
    }
    m_bInitialised = true;
    ENetAddress local{};
    if (!sLocalAddress.empty() && enet_address_set_host_ip(&local, sLocalAddress.c_str()) != 0)
    {
        Vision::Error.Warning("EnetTransport: '%s' is no local address", sLocalAddress.c_str());
        Close();
        return false;
    }
    m_pHost = enet_host_create(sLocalAddress.empty() ? nullptr : &local, 1, 2, 0, 0);
    ENetAddress address{};
    if (!m_pHost || enet_address_set_host(&address, sHost.c_str()) != 0)
    {
        Vision::Error.Warning("EnetTransport: cannot reach hub host '%s'", sHost.c_str());
        Close();
        return false;
    }
    m_pHost->maximumPacketSize = SteamWire::MAX_FRAME;
    address.port = iPort;
    ENetPeer* pPeer = enet_host_connect(m_pHost, &address, 2, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    ENetEvent event;
    bool bConnected = false;
    while (pPeer && std::chrono::steady_clock::now() < deadline)
    {
        if (enet_host_service(m_pHost, &event, 10) <= 0)
            continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            bConnected = true;
            m_pPeer = pPeer;
            enet_peer_timeout(pPeer, 0, ENET_TIMEOUT_MS, ENET_TIMEOUT_MS);
            m_iLastPollMs = m_iHeardMs = SteadyMs();
            m_iLastReceive = pPeer->lastReceiveTime;
            SteamWire::Writer hello;
            hello.U8(SteamWire::C_HELLO).Str(sName.substr(0, SteamWire::MAX_NAME));
            Send(std::move(hello.Bytes()), true);
        }
        else if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            SteamWire::Reader r(event.packet->data, event.packet->dataLength);
            uint8_t kind = 0;
            uint64_t id = 0;
            const uint8_t* pHubKey = nullptr;
            const uint8_t* pNonce = nullptr;
            if (r.U8(kind) && kind == SteamWire::S_WELCOME && r.U64(id) && r.AtEnd())
                m_ID = id;
            else if (kind == SteamWire::S_CHALLENGE && r.Raw(pHubKey, PlayerIdentity::NONCE_BYTES) &&
                     r.Raw(pNonce, PlayerIdentity::NONCE_BYTES) && r.AtEnd())
            {
                PlayerIdentity::Nonce hubKey, nonce;
                std::copy(pHubKey, pHubKey + hubKey.size(), hubKey.begin());
                std::copy(pNonce, pNonce + nonce.size(), nonce.begin());
                const PlayerIdentity::Signature signature = pIdentity->SignLogin(hubKey, nonce);
                SteamWire::Writer identify;
                identify.U8(SteamWire::C_IDENTIFY);
                identify.Bytes().insert(identify.Bytes().end(), pIdentity->GetPublicKey().begin(),
                                        pIdentity->GetPublicKey().end());
                identify.Bytes().insert(identify.Bytes().end(), signature.begin(), signature.end());
                Send(std::move(identify.Bytes()), true);
            }
            enet_packet_destroy(event.packet);
            if (m_ID)
                return true;
        }
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            break;
    }
    Vision::Error.Warning("EnetTransport: the hub at %s:%u did not answer%s", sHost.c_str(), iPort,
                          bConnected ? " the greeting" : "");
    m_pPeer = nullptr;
    Close();
    return false;
}

void EnetTransport::Send(std::vector<uint8_t>&& frame, bool bReliable)
{
    if (!m_pPeer || frame.size() > SteamWire::MAX_FRAME)
        return;
    ENetPacket* packet = enet_packet_create(
        frame.data(), frame.size(), bReliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet && enet_peer_send(m_pPeer, bReliable ? 0 : 1, packet) != 0)
        enet_packet_destroy(packet);
    enet_host_flush(m_pHost);
}

void EnetTransport::Poll(std::vector<std::vector<uint8_t>>& frames)
{
    if (!m_pHost)
        return;
    const int64_t iNow = SteadyMs();
    if (iNow - m_iLastPollMs > STALL_MS)
        m_iHeardMs = iNow;
    m_iLastPollMs = iNow;
    ENetEvent event;
    while (m_pHost && enet_host_service(m_pHost, &event, 0) > 0)
    {
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if (event.packet->dataLength <= SteamWire::MAX_FRAME)
                frames.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
        }
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            Vision::Error.Warning("EnetTransport: lost the connection to the hub");
            m_pPeer = nullptr;
        }
    }
    if (!m_pPeer)
        return;
    // Any datagram from the hub (an acknowledgement, a ping) counts as a word from it.
    if (m_pPeer->lastReceiveTime != m_iLastReceive)
    {
        m_iLastReceive = m_pPeer->lastReceiveTime;
        m_iHeardMs = iNow;
    }
    if (iNow - m_iHeardMs > HUB_SILENCE_MS)
    {
        Vision::Error.Warning("EnetTransport: lost the connection to the hub (nothing heard for %u s)",
                              HUB_SILENCE_MS / 1000);
        enet_peer_reset(m_pPeer);
        m_pPeer = nullptr;
    }
}
