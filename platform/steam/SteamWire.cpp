/*
 * Turns lobby messages into little-endian bytes and back, and keeps the sorted key/value lists
 * that snapshots carry. Writer appends to its own growing buffer, while Reader walks a borrowed
 * one and checks the bytes left before each access, so its position never passes the end.
 * WriteSnapshot and ReadSnapshot build on these and must name the same fields in the same order,
 * because nothing in the bytes identifies a field. A false from any read means the frame is
 * unusable; outputs may already be partly filled by then.
 */
#include "steam/SteamWire.h"

#include <algorithm>
#include <cstring>

namespace SteamWire
{
Writer& Writer::U8(uint8_t v)
{
    m_Data.push_back(v);
    return *this;
}

Writer& Writer::U32(uint32_t v)
{
    // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        m_Data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::U64(uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        m_Data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

Writer& Writer::Str(const std::string& s)
{
    // Cut to what the 16-bit length can express, so that the prefix always agrees with the bytes
    // after it. A length of 300 (0x012C) is written as 2C 01.
    const size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    m_Data.push_back(static_cast<uint8_t>(n));
    m_Data.push_back(static_cast<uint8_t>(n >> 8));
    m_Data.insert(m_Data.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    return *this;
}

Writer& Writer::Blob(const uint8_t* p, size_t n)
{
    U32(static_cast<uint32_t>(n));
    // An empty blob is just a zero length, and p is not touched, so it may be null.
    if (n)
        m_Data.insert(m_Data.end(), p, p + n);
    return *this;
}

bool Reader::U8(uint8_t& v)
{
    // Cannot wrap round, since m_iPos never exceeds m_n; the form m_iPos + n > m_n could overflow
    // for a large n.
    if (m_n - m_iPos < 1)
        return false;
    v = m_p[m_iPos++];
    return true;
}

bool Reader::U32(uint32_t& v)
{
    if (m_n - m_iPos < 4)
        return false;
    // Spelt out byte by byte, which the compiler turns into one load on a little-endian machine.
    const uint8_t* p = m_p + m_iPos;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
        static_cast<uint32_t>(p[3]) << 24;
    m_iPos += 4;
    return true;
}

bool Reader::I32(int32_t& v)
{
    uint32_t u = 0;
    if (!U32(u))
        return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool Reader::U64(uint64_t& v)
{
    if (m_n - m_iPos < 8)
        return false;
    const uint8_t* p = m_p + m_iPos;
    v = static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16 |
        static_cast<uint64_t>(p[3]) << 24 | static_cast<uint64_t>(p[4]) << 32 |
        static_cast<uint64_t>(p[5]) << 40 | static_cast<uint64_t>(p[6]) << 48 |
        static_cast<uint64_t>(p[7]) << 56;
    m_iPos += 8;
    return true;
}

bool Reader::Str(std::string& s, uint32_t iMax)
{
    if (m_n - m_iPos < 2)
        return false;
    const uint32_t n = m_p[m_iPos] | (static_cast<uint32_t>(m_p[m_iPos + 1]) << 8);
    // The first check left at least two bytes, so subtracting the prefix cannot wrap. A prefix of
    // 5 with 4 bytes behind it fails here, with the position still before the prefix.
    if (n > iMax || m_n - m_iPos - 2 < n)
        return false;
    s.assign(reinterpret_cast<const char*>(m_p + m_iPos + 2), n);
    m_iPos += 2 + n;
    return true;
}

bool Reader::Blob(const uint8_t*& p, uint32_t& n, uint32_t iMax)
{
    if (!U32(n))
        return false;
    // The length is already consumed when this refuses, so after a failure the reader stands four
    // bytes on and the frame cannot be resumed.
    if (n > iMax || m_n - m_iPos < n)
        return false;
    p = m_p + m_iPos;
    m_iPos += n;
    return true;
}

bool Reader::Raw(const uint8_t*& p, size_t n)
{
    if (m_n - m_iPos < n)
        return false;
    p = m_p + m_iPos;
    m_iPos += n;
    return true;
}

bool Reader::Match(const uint8_t* p, size_t n)
{
    // Testing n first keeps memcmp from being given a null p for an empty match, which succeeds.
    if (m_n - m_iPos < n || (n && std::memcmp(m_p + m_iPos, p, n) != 0))
        return false;
    m_iPos += n;
    return true;
}

Data::iterator Data::LowerBound(std::string_view key)
{
    // Binary search for the first key not less than the one sought: its place if present, else
    // where it must be inserted. This relies on m_Items staying sorted.
    return std::lower_bound(m_Items.begin(), m_Items.end(), key,
                            [](const value_type& item, std::string_view k) { return item.first < k; });
}

Data::const_iterator Data::find(std::string_view key) const
{
    // The cast only lends the non-const search to a const method; nothing is changed.
    auto it = const_cast<Data*>(this)->LowerBound(key);
    return it != m_Items.end() && it->first == key ? const_iterator(it) : end();
}

std::string& Data::operator[](std::string_view key)
{
    auto it = LowerBound(key);
    if (it == m_Items.end() || it->first != key)
        it = m_Items.emplace(it, std::string(key), std::string());
    return it->second;
}

size_t Data::erase(std::string_view key)
{
    auto it = LowerBound(key);
    if (it == m_Items.end() || it->first != key)
        return 0;
    m_Items.erase(it);
    return 1;
}

const Member_s* LobbySnapshot_s::FindMember(CSteamID id) const
{
    // The result points into m_Members and lasts only until that vector is changed.
    for (const Member_s& m : m_Members)
        if (m.m_ID == id)
            return &m;
    return nullptr;
}

Member_s* LobbySnapshot_s::FindMember(CSteamID id)
{
    for (Member_s& m : m_Members)
        if (m.m_ID == id)
            return &m;
    return nullptr;
}

int32_t LobbySnapshot_s::CountSeated() const
{
    int32_t n = 0;
    for (const Member_s& m : m_Members)
        n += m.m_bAdmitted ? 1 : 0;
    return n;
}

size_t DataBytes(const Data& data)
{
    size_t n = 0;
    // Length prefixes are not counted: the key "map" with the value "arena" takes 8 bytes.
    for (const auto& [key, value] : data)
        n += key.size() + value.size();
    return n;
}

namespace
{
void WriteData(Writer& w, const Data& data)
{
    w.U32(static_cast<uint32_t>(data.size()));
    for (const auto& [key, value] : data)
        w.Str(key).Str(value);
}

bool ReadData(Reader& r, Data& data)
{
    uint32_t n = 0;
    // The count is bounded before the loop, so a forged one cannot drive it past MAX_LIST rounds.
    if (!r.U32(n) || n > MAX_LIST)
        return false;
    for (uint32_t i = 0; i < n; ++i)
    {
        std::string key, value;
        if (!r.Str(key, STEAM_MAX_DATA_KEY) || !r.Str(value, STEAM_MAX_DATA_VALUE))
            return false;
        // Going through the key lookup restores sorted order whatever order the sender used, and a
        // repeated key keeps its last value.
        data[key] = value;
    }
    return true;
}
} // namespace

void WriteSnapshot(Writer& w, const LobbySnapshot_s& lobby)
{
    w.U64(lobby.m_ID)
        .U64(lobby.m_Owner)
        .I32(lobby.m_iLimit)
        .I32(lobby.m_iType)
        .U8(lobby.m_bJoinable ? 1 : 0)
        .U8(lobby.m_bGated ? 1 : 0);
    WriteData(w, lobby.m_Data);
    w.U32(static_cast<uint32_t>(lobby.m_Members.size()));
    for (const Member_s& m : lobby.m_Members)
    {
        w.U64(m.m_ID).Str(m.m_sName).U8(m.m_bAdmitted ? 1 : 0);
        WriteData(w, m.m_Data);
    }
}

bool ReadSnapshot(Reader& r, LobbySnapshot_s& lobby)
{
    uint8_t joinable = 0, gated = 0;
    uint32_t n = 0;
    // The || chain reads strictly left to right and stops at the first failure, which makes this
    // order the wire order.
    if (!r.U64(lobby.m_ID) || !r.U64(lobby.m_Owner) || !r.I32(lobby.m_iLimit) || !r.I32(lobby.m_iType) ||
        !r.U8(joinable) || !r.U8(gated) || !ReadData(r, lobby.m_Data) || !r.U32(n) || n > MAX_LIST)
        return false;
    lobby.m_bJoinable = joinable != 0;
    lobby.m_bGated = gated != 0;
    lobby.m_Members.clear();
    for (uint32_t i = 0; i < n; ++i)
    {
        Member_s m;
        uint8_t admitted = 0;
        if (!r.U64(m.m_ID) || !r.Str(m.m_sName, MAX_NAME) || !r.U8(admitted) || !ReadData(r, m.m_Data))
            return false;
        m.m_bAdmitted = admitted != 0;
        lobby.m_Members.push_back(std::move(m));
    }
    return true;
}
} // namespace SteamWire
