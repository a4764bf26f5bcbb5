#pragma once
// The profile service's check of an authentication ticket: the lobby service (the hub) issued it
// and alone can say whom it names, so the hub is asked, over a connection of the service's own
// for each question (an idle service then holds no connection the hub would have to keep). The
// hub answers with the user of a live ticket it issued, and 0 for anything else: a ticket it did
// not issue (minted or altered), one its user cancelled, or one of a user no longer connected.

#include <cstdint>
#include <string>

namespace ProfileService
{
class HubTicketCheck
{
public:
    // How long one question may take, connecting included; a hub that does not answer in time
    // refuses the ticket.
    static constexpr uint32_t TIMEOUT_MS = 5000;

    HubTicketCheck(std::string sHost, uint16_t iPort) : m_sHost(std::move(sHost)), m_iPort(iPort) {}

    // The decimal ID of the user the ticket (hexadecimal text) names, or empty when the hub does
    // not vouch for it (or cannot be asked).
    std::string operator()(const std::string& sTicketHex) const;

    // The bytes of hexadecimal text (either letter case), at most iMaxBytes of them; false for
    // anything else.
    static bool DecodeHex(const std::string& sHex, size_t iMaxBytes, std::string& sBytes);

private:
    std::string m_sHost;
    uint16_t m_iPort;
};
} // namespace ProfileService
