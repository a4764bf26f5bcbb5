/*
 * Turns a hexadecimal ticket into the decimal ID of the user the hub names for it. The call
 * operator decodes the text and passes the bytes to Link::Ask, which queues a question and sleeps;
 * Link's own thread, running Keep, sends the queue, polls for replies and wakes the askers. The
 * two sides meet only in the outbox and the map of waiting calls, both guarded by one mutex. A
 * refusal, a timeout and a lost connection all come out as user 0, hence as an empty string.
 */
#include "HubTicketCheck.h"

#include "steam/EnetTransport.h"
#include "steam/SteamWire.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ProfileService
{
// Two digits make one byte, the high one first: "4a" gives 4 * 16 + 10 = 74. Empty text succeeds
// with no bytes, and a bad digit leaves sBytes partly filled, so its content counts only after
// true.
bool HubTicketCheck::DecodeHex(const std::string& sHex, size_t iMaxBytes, std::string& sBytes)
{
    // The even length is what keeps the inner loop's second digit inside the text.
    if (sHex.size() % 2 != 0 || sHex.size() / 2 > iMaxBytes)
        return false;
    sBytes.clear();
    for (size_t i = 0; i < sHex.size(); i += 2)
    {
        int iByte = 0;
        for (size_t k = i; k < i + 2; ++k)
        {
            const char c = sHex[k];
            const int iDigit = c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            if (iDigit < 0)
                return false;
            iByte = iByte * 16 + iDigit;
        }
        sBytes.push_back(static_cast<char>(iByte));
    }
    return true;
}

class HubTicketCheck::Link
{
public:
    Link(std::string sHost, uint16_t iPort, uint32_t iTimeoutMs)
        : m_sHost(std::move(sHost)), m_iPort(iPort), m_iTimeoutMs(iTimeoutMs)
    {
        m_Thread = std::thread([this] { Keep(); });
    }
    ~Link()
    {
        {
            // Set under the lock, so that the thread cannot test the flag, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStop = true;
        }
        m_Wake.notify_all();
        // The thread uses the members, so it must end before they are destroyed; a connection
        // attempt under way is waited out.
        m_Thread.join();
    }

    // The user the hub names for the ticket's bytes; 0 when it vouches for none or does not answer.
    uint64_t Ask(const std::string& sTicket)
    {
        // Taken before the lock, so that time spent waiting for the mutex counts towards the bound
        // as well.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_iTimeoutMs);
        std::unique_lock<std::mutex> lock(m_Mutex);
        const uint64_t call = m_iNextCall++;
        SteamWire::Writer question;
        question.U8(SteamWire::C_CHECK_TICKET)
            .U64(call)
            .Blob(reinterpret_cast<const uint8_t*>(sTicket.data()), sTicket.size());
        m_Outbox.push_back(std::move(question.Bytes()));
        m_Waiting[call] = WAITING;
        m_Wake.notify_all();
        m_Answered.wait_until(lock, deadline, [&] { return m_Waiting[call] != WAITING; });
        const uint64_t user = m_Waiting[call] == WAITING ? 0 : m_Waiting[call];
        // With its entry gone, an answer that comes after the timeout finds no asker and is
        // dropped.
        m_Waiting.erase(call);
        return user;
    }

    bool IsConnected() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_bConnected;
    }

private:
    // No user ID is this: the mark of a question not yet answered.
    static constexpr uint64_t WAITING = ~uint64_t{0};

    // The connection's own thread: connects (again, when lost), sends the questions and hands
    // each answer to the question that waits for it.
    void Keep()
    {
        std::unique_ptr<EnetTransport> pHub;
        std::vector<std::vector<uint8_t>> frames;
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_bStop)
        {
            if (!pHub || !pHub->IsConnected())
            {
                m_bConnected = false;
                // Connecting blocks, so the mutex is released: askers can still queue questions
                // and time out meanwhile.
                lock.unlock();
                pHub = std::make_unique<EnetTransport>();
                // Attempts short enough that stopping never waits long for one.
                const bool bUp =
                    pHub->Connect(m_sHost, m_iPort, "profile service", ConnectAttemptMs(m_iTimeoutMs));
                lock.lock();
                m_bConnected = bUp;
                if (!bUp)
                {
                    pHub.reset();
                    // Whoever waits would wait in vain: the hub cannot be asked.
                    AnswerAll(0);
                    // Only stopping cuts this pause short; a question queued during it stays in
                    // the outbox for the next attempt.
                    m_Wake.wait_for(lock, std::chrono::milliseconds(RECONNECT_MS), [this] { return m_bStop; });
                    continue;
                }
            }
            while (!m_Outbox.empty())
            {
                pHub->Send(std::move(m_Outbox.front()), true);
                m_Outbox.pop_front();
            }
            frames.clear();
            pHub->Poll(frames);
            for (const std::vector<uint8_t>& frame : frames)
            {
                SteamWire::Reader r(frame.data(), frame.size());
                uint8_t kind = 0;
                uint64_t call = 0, user = 0;
                // A frame counts only if it holds exactly the kind, the call and the user, with
                // nothing after them.
                if (!r.U8(kind) || kind != SteamWire::S_TICKET_USER || !r.U64(call) || !r.U64(user) || !r.AtEnd())
                    continue;
                const auto it = m_Waiting.find(call);
                // A user equal to the mark would look unanswered and leave its asker asleep until
                // the deadline, so it becomes 0.
                if (it != m_Waiting.end())
                    it->second = user == WAITING ? 0 : user;
            }
            if (!frames.empty())
                m_Answered.notify_all();
            if (!pHub->IsConnected())
            {
                // Lost with questions under way: they will not be answered.
                AnswerAll(0);
                continue;
            }
            // Nothing signals an incoming frame, so the 5 ms limit sets how soon an answer is
            // polled. The wait also releases the mutex, which lets askers in.
            m_Wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_bStop || !m_Outbox.empty(); });
        }
        lock.unlock();
        pHub.reset();
    }

    // The caller holds m_Mutex. The outbox is emptied too, since its askers are being answered
    // here; answers already received stay as they are.
    void AnswerAll(uint64_t user)
    {
        m_Outbox.clear();
        for (auto& [call, answer] : m_Waiting)
            if (answer == WAITING)
                answer = user;
        m_Answered.notify_all();
    }

    const std::string m_sHost;
    const uint16_t m_iPort;
    const uint32_t m_iTimeoutMs;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;     // the thread: a question to send, or stop
    std::condition_variable m_Answered; // the askers: an answer came
    std::deque<std::vector<uint8_t>> m_Outbox;
    std::map<uint64_t, uint64_t> m_Waiting; // by call: the answer, or WAITING
    uint64_t m_iNextCall = 1;
    bool m_bConnected = false;
    bool m_bStop = false;
    std::thread m_Thread;
};

HubTicketCheck::HubTicketCheck(std::string sHost, uint16_t iPort, uint32_t iTimeoutMs)
    : m_pLink(std::make_shared<Link>(std::move(sHost), iPort, iTimeoutMs))
{
}

// Scales the attempt with the bound: 5000 gives 2000, and 600000 gives 240000. A bound of 1
// divides down to 0 and is raised to 1.
uint32_t HubTicketCheck::ConnectAttemptMs(uint32_t iTimeoutMs)
{
    // In 64 bits: the largest bound times CONNECT_ATTEMPT_MS passes 32.
    return static_cast<uint32_t>(
        std::max<uint64_t>(1, uint64_t{iTimeoutMs} * CONNECT_ATTEMPT_MS / TIMEOUT_MS));
}

bool HubTicketCheck::IsConnected() const
{
    return m_pLink->IsConnected();
}

std::string HubTicketCheck::operator()(const std::string& sTicketHex) const
{
    std::string sTicket;
    // Empty text is refused here because DecodeHex would accept it as zero bytes.
    if (sTicketHex.empty() || !DecodeHex(sTicketHex, SteamWire::MAX_TICKET, sTicket))
        return std::string();
    const uint64_t user = m_pLink->Ask(sTicket);
    return user ? std::to_string(user) : std::string();
}
} // namespace ProfileService
