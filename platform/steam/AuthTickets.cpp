/*
 * Issue packs a user and a fresh serial, signs them and records the serial under that user. Check
 * and Cancel both start with Read, which proves the bytes were signed with this key, and then look
 * in m_Live. A good signature is therefore not enough: the serial must also still be recorded.
 */
#include "steam/AuthTickets.h"

#include <sodium.h>

#include <cstring>

static_assert(AuthTickets::KEY_BYTES == crypto_auth_KEYBYTES && AuthTickets::MAC_BYTES == crypto_auth_BYTES);

namespace
{
constexpr uint8_t MAGIC[4] = {'T', 'V', 'T', 'K'};
} // namespace

AuthTickets::AuthTickets()
{
    // sodium_init may run any number of times, from any thread; it fails only when the system
    // gives no randomness, and then no ticket is issued at all.
    m_bReady = sodium_init() >= 0;
    if (m_bReady)
        crypto_auth_keygen(m_Key);
}

AuthTickets::AuthTickets(const uint8_t (&key)[KEY_BYTES])
{
    m_bReady = sodium_init() >= 0;
    std::memcpy(m_Key, key, KEY_BYTES);
}

AuthTickets::~AuthTickets()
{
    // Unlike a plain memset of a dying object, this wipe is not optimised away.
    sodium_memzero(m_Key, sizeof(m_Key));
}

std::vector<uint8_t> AuthTickets::Issue(CSteamID user)
{
    // This look-up creates an empty set for a new user, so a refusal has to erase it again.
    std::set<uint64_t>& live = m_Live[user];
    if (!m_bReady || live.size() >= MAX_LIVE_PER_USER)
    {
        if (live.empty())
            m_Live.erase(user);
        return {};
    }
    const uint64_t serial = m_iNextSerial++;
    std::vector<uint8_t> ticket(TICKET_BYTES);
    std::memcpy(ticket.data(), MAGIC, sizeof(MAGIC));
    for (int i = 0; i < 8; ++i)
    {
        // Lowest byte first on every machine: user 0x0102 puts 02 at offset 4 and 01 at offset 5.
        ticket[4 + i] = static_cast<uint8_t>(user >> (8 * i));
        ticket[12 + i] = static_cast<uint8_t>(serial >> (8 * i));
    }
    crypto_auth(ticket.data() + SIGNED_BYTES, ticket.data(), SIGNED_BYTES, m_Key);
    live.insert(serial);
    return ticket;
}

bool AuthTickets::Read(const uint8_t* pTicket, size_t iSize, CSteamID& user, uint64_t& serial) const
{
    // The size is tested before any byte is read, and the outputs stay untouched unless the MAC
    // matches.
    if (!m_bReady || !pTicket || iSize != TICKET_BYTES || std::memcmp(pTicket, MAGIC, sizeof(MAGIC)) != 0 ||
        crypto_auth_verify(pTicket + SIGNED_BYTES, pTicket, SIGNED_BYTES, m_Key) != 0)
        return false;
    user = 0;
    serial = 0;
    for (int i = 0; i < 8; ++i)
    {
        user |= static_cast<uint64_t>(pTicket[4 + i]) << (8 * i);
        serial |= static_cast<uint64_t>(pTicket[12 + i]) << (8 * i);
    }
    return true;
}

bool AuthTickets::Cancel(CSteamID user, const uint8_t* pTicket, size_t iSize)
{
    CSteamID owner = 0;
    uint64_t serial = 0;
    if (!Read(pTicket, iSize, owner, serial))
        return false;
    // Serials are never reused: another user's ticket is not among this user's.
    const auto it = m_Live.find(user);
    if (it == m_Live.end() || it->second.erase(serial) == 0)
        return false;
    // Dropping the emptied set keeps users without live tickets out of the map.
    if (it->second.empty())
        m_Live.erase(it);
    return true;
}

CSteamID AuthTickets::Check(const uint8_t* pTicket, size_t iSize) const
{
    CSteamID user = 0;
    uint64_t serial = 0;
    if (!Read(pTicket, iSize, user, serial))
        return 0;
    const auto it = m_Live.find(user);
    return it != m_Live.end() && it->second.count(serial) ? user : 0;
}

void AuthTickets::Forget(CSteamID user)
{
    // The counter is not reset, so old tickets stay dead even if the user returns and is issued
    // new ones.
    m_Live.erase(user);
}

size_t AuthTickets::CountLive(CSteamID user) const
{
    const auto it = m_Live.find(user);
    return it == m_Live.end() ? 0 : it->second.size();
}
