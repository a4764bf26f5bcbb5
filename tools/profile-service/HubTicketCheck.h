#pragma once
// The profile service's check of an authentication ticket: the lobby service (the hub) issued it
// and alone can say whom it names, so the hub is asked. The hub answers with the user of a live
// ticket it issued, and 0 for anything else: a ticket it did not issue (minted or altered), one its
// user cancelled, or one of a user no longer connected.
//
// Every question goes over one lasting connection, made when the check is made and kept open (and
// made again when it is lost) by a thread of its own. The hub caps the connections one address may
// hold; a connection for each question would have to win a place among whatever else holds them
// from the service's address, and a local process holding them all would stop every sign-in. The
// lasting one holds its place. Questions from several requests at once share it, each waiting for
// its own answer (matched by its call number) up to the question bound (TIMEOUT_MS unless set).

#include <cstdint>
#include <memory>
#include <string>

namespace ProfileService
{
class HubTicketCheck
{
public:
    // How long one question may take unless the service is told otherwise (--hub-timeout); a hub
    // that does not answer in time refuses the ticket. A player waits for it at a sign-in.
    static constexpr uint32_t TIMEOUT_MS = 5000;
    // The bounds --hub-timeout takes: ten minutes is far past any sign-in a player would wait for.
    static constexpr uint32_t MIN_TIMEOUT_MS = 1;
    static constexpr uint32_t MAX_TIMEOUT_MS = 600000;
    // One attempt to connect (and prove a key) takes at most CONNECT_ATTEMPT_MS of every TIMEOUT_MS
    // of the question bound (2 s of the default): a question that waits for a connection still
    // has time left once it is made. After a failed attempt the next waits RECONNECT_MS.
    static constexpr uint32_t CONNECT_ATTEMPT_MS = 2000;
    static constexpr uint32_t RECONNECT_MS = 500;

    // Starts connecting to the hub at once. iTimeoutMs bounds each question (the service takes
    // MIN_TIMEOUT_MS to MAX_TIMEOUT_MS from its command line).
    HubTicketCheck(std::string sHost, uint16_t iPort, uint32_t iTimeoutMs = TIMEOUT_MS);

    // The bound of one attempt to connect, for a question bound of iTimeoutMs.
    static uint32_t ConnectAttemptMs(uint32_t iTimeoutMs);

    // The decimal ID of the user the ticket (hexadecimal text) names, or empty when the hub does
    // not vouch for it (or cannot be asked). Safe to call from several threads at once.
    std::string operator()(const std::string& sTicketHex) const;

    // Whether the lasting connection is up (tests wait for it before crowding the hub).
    bool IsConnected() const;

    // The bytes of hexadecimal text (either letter case), at most iMaxBytes of them; false for
    // anything else.
    static bool DecodeHex(const std::string& sHex, size_t iMaxBytes, std::string& sBytes);

private:
    class Link;
    // Shared by the copies the service's handlers hold; the last one closes the connection.
    std::shared_ptr<Link> m_pLink;
};
} // namespace ProfileService
