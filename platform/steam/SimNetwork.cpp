#include "steam/SimNetwork.h"

class SimNetwork::Transport : public SteamTransport
{
public:
    Transport(SimNetwork& network, uint32_t iConnection, size_t iClient)
        : m_Network(network), m_iConnection(iConnection), m_iClient(iClient)
    {
    }
    CSteamID GetLocalID() const override { return m_ID; }
    bool IsConnected() const override { return !m_bCut; }
    void Send(std::vector<uint8_t>&& frame, bool bReliable) override
    {
        if (!m_bCut)
            m_Network.Enqueue(m_iConnection, SERVICE, std::move(frame), bReliable);
    }
    bool MayHaveFrames() const override { return !m_Inbox.empty(); }
    // Nothing moves here until the clock does: a client waiting for an answer moves it.
    void Wait(uint32_t) override { m_Network.Advance(1); }
    void Poll(std::vector<std::vector<uint8_t>>& frames) override
    {
        for (std::vector<uint8_t>& f : m_Inbox)
            frames.push_back(std::move(f));
        m_Inbox.clear();
    }

    SimNetwork& m_Network;
    uint32_t m_iConnection;
    size_t m_iClient; // in m_Clients
    CSteamID m_ID = 0;
    bool m_bCut = false;
    std::vector<std::vector<uint8_t>> m_Inbox;
};

SimNetwork::SimNetwork()
    : m_Service([this](uint32_t iConnection, std::vector<uint8_t>&& frame, bool bReliable)
                { Enqueue(SERVICE, iConnection, std::move(frame), bReliable); })
{
}

SimNetwork::~SimNetwork() = default;

SteamClient* SimNetwork::AddClient(const std::string& sName, const std::string& sAddress)
{
    const uint32_t iConnection = m_iNextConnection++;
    if (!sAddress.empty())
        m_Service.SetAddress(iConnection, sAddress);
    auto pTransport = std::make_unique<Transport>(*this, iConnection, m_Clients.size());
    Transport* raw = pTransport.get();
    m_Transports[iConnection] = raw;
    raw->m_ID = m_Service.Introduce(iConnection, sName);
    m_Clients.push_back(std::make_unique<SteamClient>(std::move(pTransport), sName));
    m_Ready.push_back(0);
    return m_Clients.back().get();
}

void SimNetwork::CutOff(const SteamClient* pClient)
{
    for (auto& [iConnection, pTransport] : m_Transports)
        if (pClient && pTransport->m_ID == pClient->GetSteamID() && !pTransport->m_bCut)
        {
            pTransport->m_bCut = true;
            m_Service.Disconnect(iConnection);
        }
}

bool SimNetwork::Lose()
{
    // A small fixed-seed generator: the same losses on every run.
    m_iRandom = m_iRandom * 1103515245u + 12345u;
    return ((m_iRandom >> 16) % 100u) < m_iLossPercent;
}

void SimNetwork::Enqueue(uint32_t iFrom, uint32_t iTo, std::vector<uint8_t>&& data, bool bReliable)
{
    if (m_fnTap)
        m_fnTap(data);
    if (!bReliable && m_iLossPercent && Lose())
        return;
    uint64_t& last = m_LastDue[{iFrom, iTo}];
    uint64_t due = m_iNow + m_iLatency;
    if (due < last)
        due = last; // never overtake what this link already carries
    last = due;
    m_Queue.emplace(std::make_pair(due, m_iSequence++), Frame_s{iFrom, iTo, std::move(data)});
}

void SimNetwork::Advance(uint32_t iSteps)
{
    for (uint32_t s = 0; s < iSteps; ++s)
    {
        ++m_iNow;
        // Frames made while delivering (the service's answers) join the queue; with no latency
        // they are due now and go out in this same step.
        while (!m_Queue.empty() && m_Queue.begin()->first.first <= m_iNow)
        {
            Frame_s frame = std::move(m_Queue.begin()->second);
            m_Queue.erase(m_Queue.begin());
            if (frame.m_iTo == SERVICE)
            {
                auto it = m_Transports.find(frame.m_iFrom);
                if (it != m_Transports.end() && !it->second->m_bCut)
                    m_Service.HandleFrame(frame.m_iFrom, frame.m_Data.data(), frame.m_Data.size());
            }
            else
            {
                auto it = m_Transports.find(frame.m_iTo);
                if (it != m_Transports.end() && !it->second->m_bCut)
                {
                    it->second->m_Inbox.push_back(std::move(frame.m_Data));
                    m_Ready[it->second->m_iClient] = 1;
                }
            }
        }
    }
}

bool SimNetwork::RunReadyCallbacks()
{
    bool bQuiet = true;
    // By place, not by iterator: a handler may add a client.
    for (size_t i = 0; i < m_Clients.size(); ++i)
    {
        if (!m_Ready[i])
            continue;
        m_Ready[i] = 0;
        SteamClient& client = *m_Clients[i];
        client.RunCallbacks();
        // Still busy (a handler already inside its callbacks, or frames it took but did not run).
        if (client.HasWork())
            m_Ready[i] = 1;
        bQuiet = bQuiet && m_Queue.empty();
    }
    return bQuiet;
}

uint32_t SimNetwork::Settle(uint32_t iMaxSteps)
{
    uint32_t iSteps = 0;
    while (iSteps < iMaxSteps)
    {
        Advance(1);
        ++iSteps;
        RunReadyCallbacks();
        // Handlers may have sent more; one more round settles their answers.
        if (m_Queue.empty() && RunReadyCallbacks())
            break;
    }
    return iSteps;
}
