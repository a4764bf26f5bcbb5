#pragma once
// The lobby service's authentication tickets: a user asks the service for one, hands it to a web
// service (the profile service), and the web service asks the lobby service who the ticket names.
// Only the lobby service can say: a ticket it did not issue, one a user has cancelled, and one of
// a user who has left the service are worth nothing.
//
// A ticket is TICKET_BYTES bytes, little-endian:
//    4  "TVTK"
//    8  the user's ID
//    8  the ticket's serial (the service's count of tickets issued, from 1)
//   32  HMAC-SHA-512-256 (libsodium's crypto_auth) of the 20 bytes above, under the service's key
// The key is drawn at random when the service starts and never leaves it (it is written nowhere):
// nobody can mint a ticket, and a ticket is good only with the service that issued it, while it
// runs. The serial makes each ticket distinct, so one can be cancelled while the others stay.
//
// A ticket is live from its issue until its user cancels it or leaves the service. A user holds at
// most MAX_LIVE_PER_USER live tickets (one more is refused until one is cancelled), so what the
// service remembers stays bounded whatever a client asks of it.

#include "steam/SteamTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class AuthTickets
{
public:
    static constexpr size_t KEY_BYTES = 32;
    static constexpr size_t MAC_BYTES = 32;
    static constexpr size_t SIGNED_BYTES = 20; // magic, user, serial
    static constexpr size_t TICKET_BYTES = SIGNED_BYTES + MAC_BYTES;
    // The game keeps one ticket per request under way and cancels it after; a handful is plenty.
    static constexpr size_t MAX_LIVE_PER_USER = 16;

    // A fresh random key.
    AuthTickets();
    // A given key (known-answer tests).
    explicit AuthTickets(const uint8_t (&key)[KEY_BYTES]);
    ~AuthTickets();
    AuthTickets(const AuthTickets&) = delete;
    AuthTickets& operator=(const AuthTickets&) = delete;

    // A new live ticket of the user; empty when the user holds its maximum already (or the
    // cryptography library could not start).
    std::vector<uint8_t> Issue(CSteamID user);
    // Ends one of the user's own live tickets; false when the bytes are not one.
    bool Cancel(CSteamID user, const uint8_t* pTicket, size_t iSize);
    // The user a live ticket was issued to; 0 for anything else (not issued here, altered,
    // cancelled, or its user gone).
    CSteamID Check(const uint8_t* pTicket, size_t iSize) const;
    // The user left the service: its tickets end.
    void Forget(CSteamID user);
    size_t CountLive(CSteamID user) const;

private:
    // The user and serial of a ticket this service signed (its MAC checked), or false.
    bool Read(const uint8_t* pTicket, size_t iSize, CSteamID& user, uint64_t& serial) const;

    bool m_bReady = false;
    unsigned char m_Key[KEY_BYTES] = {};
    uint64_t m_iNextSerial = 1;
    std::map<CSteamID, std::set<uint64_t>> m_Live; // by user: serials issued and not cancelled
};
