#pragma once
// The lobby service over UDP on loopback (the hub), on a thread of its own, for tests whose
// players sign in to the profile service: their tickets come from it, and the profile service
// (given its port) asks it about each one. Its clients are made here and live as long as it.

#include "TestSupport.h"

#include "steam/EnetTransport.h"
#include "steam/SteamClient.h"
#include "steam/SteamHub.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

class TicketHub
{
public:
    TicketHub()
    {
        m_Hub.GetService().SetWarningFunction([](const std::string&) {}); // the hub thread must not log
        if (m_Hub.Start(0))
            m_Thread = std::thread([this] { m_Hub.Run(); });
    }
    ~TicketHub()
    {
        m_Clients.clear();
        m_Hub.Stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    TicketHub(const TicketHub&) = delete;
    TicketHub& operator=(const TicketHub&) = delete;

    // 0 when the hub could not start.
    uint16_t GetPort() const { return m_Thread.joinable() ? m_Hub.GetPort() : 0; }

    // A player connected to the hub (null when it does not answer in time), known by the key given
    // (the same key is the same ID on every hub), or by a fresh one.
    SteamClient* AddClient(const std::string& sName, const PlayerIdentity* pIdentity = nullptr)
    {
        auto pTransport = std::make_unique<EnetTransport>();
        const auto bound = TestSupport::Scaled(std::chrono::milliseconds(10000));
        if (!pTransport->Connect("127.0.0.1", GetPort(), sName, static_cast<uint32_t>(bound.count()), pIdentity))
            return nullptr;
        m_Clients.push_back(std::make_unique<SteamClient>(std::move(pTransport), sName));
        return m_Clients.back().get();
    }
    // The player leaves the hub (its tickets end there).
    void RemoveClient(SteamClient* pClient)
    {
        for (auto it = m_Clients.begin(); it != m_Clients.end(); ++it)
            if (it->get() == pClient)
            {
                m_Clients.erase(it);
                return;
            }
    }

private:
    SteamHub m_Hub;
    std::thread m_Thread;
    std::vector<std::unique_ptr<SteamClient>> m_Clients;
};
