#include "HubTicketCheck.h"

#include "steam/EnetTransport.h"
#include "steam/SteamWire.h"

#include <chrono>
#include <thread>

namespace ProfileService
{
bool HubTicketCheck::DecodeHex(const std::string& sHex, size_t iMaxBytes, std::string& sBytes)
{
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

std::string HubTicketCheck::operator()(const std::string& sTicketHex) const
{
    std::string sTicket;
    if (sTicketHex.empty() || !DecodeHex(sTicketHex, SteamWire::MAX_TICKET, sTicket))
        return std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    EnetTransport hub;
    if (!hub.Connect(m_sHost, m_iPort, "profile service", TIMEOUT_MS))
        return std::string();
    constexpr uint64_t CALL = 1;
    SteamWire::Writer question;
    question.U8(SteamWire::C_CHECK_TICKET)
        .U64(CALL)
        .Blob(reinterpret_cast<const uint8_t*>(sTicket.data()), sTicket.size());
    hub.Send(std::move(question.Bytes()), true);
    std::vector<std::vector<uint8_t>> frames;
    while (hub.IsConnected() && std::chrono::steady_clock::now() < deadline)
    {
        frames.clear();
        hub.Poll(frames);
        for (const std::vector<uint8_t>& frame : frames)
        {
            SteamWire::Reader r(frame.data(), frame.size());
            uint8_t kind = 0;
            uint64_t call = 0, user = 0;
            if (r.U8(kind) && kind == SteamWire::S_TICKET_USER && r.U64(call) && call == CALL &&
                r.U64(user) && r.AtEnd())
                return user ? std::to_string(user) : std::string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string();
}
} // namespace ProfileService
