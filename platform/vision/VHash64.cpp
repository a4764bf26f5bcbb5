/*
 * Hashes a byte stream in 32-byte stripes: each of four lanes takes one 64-bit word of a stripe,
 * and the digest folds the lanes into one value. Update carries bytes short of a stripe over in
 * m_Pending, so how the input is split between calls does not matter. Digest changes no state; it
 * mixes in the total length and the carried tail.
 */
#include "vision/VHash64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
constexpr uint64_t PRIME1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t PRIME2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t PRIME3 = 0x165667B19E3779F9ull;
constexpr uint64_t PRIME4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t PRIME5 = 0x27D4EB2F165667C5ull;

uint64_t Read64(const uint8_t* p)
{
    // Shifting bytes into place makes the result independent of the host's byte order and of p's
    // alignment.
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Round(uint64_t iAcc, uint64_t iInput)
{
    iAcc += iInput * PRIME2;
    return std::rotl(iAcc, 31) * PRIME1;
}

uint64_t MergeRound(uint64_t iAcc, uint64_t iLane)
{
    iAcc ^= Round(0, iLane);
    return iAcc * PRIME1 + PRIME4;
}

void Stripe(uint64_t* pLanes, const uint8_t* p)
{
    for (int i = 0; i < 4; ++i)
        pLanes[i] = Round(pLanes[i], Read64(p + 8 * i));
}
} // namespace

VHash64::VHash64(uint64_t iSeed) : m_iSeed(iSeed)
{
    m_Lanes[0] = iSeed + PRIME1 + PRIME2;
    m_Lanes[1] = iSeed + PRIME2;
    m_Lanes[2] = iSeed;
    // Unsigned arithmetic wraps, so a seed below PRIME1 is well defined here.
    m_Lanes[3] = iSeed - PRIME1;
}

void VHash64::Update(const uint8_t* pData, size_t iSize)
{
    if (!pData || iSize == 0)
        return;
    m_iTotal += iSize;
    if (m_iPending > 0)
    {
        // With 20 bytes pending and 50 new, take is 12; the loop below then hashes 32 and 6 stay
        // pending.
        const size_t take = std::min(STRIPE - m_iPending, iSize);
        std::memcpy(m_Pending + m_iPending, pData, take);
        m_iPending += take;
        pData += take;
        iSize -= take;
        if (m_iPending < STRIPE)
            return;
        Stripe(m_Lanes, m_Pending);
        m_iPending = 0;
    }
    // The lanes stay in registers through a long block: stored back each stripe, every round
    // would wait on memory, since the input bytes may alias them as far as the compiler knows.
    uint64_t lanes[4] = {m_Lanes[0], m_Lanes[1], m_Lanes[2], m_Lanes[3]};
    while (iSize >= STRIPE)
    {
        Stripe(lanes, pData);
        pData += STRIPE;
        iSize -= STRIPE;
    }
    std::copy(lanes, lanes + 4, m_Lanes);
    // Fewer than STRIPE bytes remain and m_Pending is empty by now, so the copy fits and
    // overwrites nothing.
    std::memcpy(m_Pending, pData, iSize);
    m_iPending = iSize;
}

uint64_t VHash64::Digest() const
{
    uint64_t h;
    // Below 32 bytes in total no stripe has run, so the lanes carry no input and the seed stands
    // in for them.
    if (m_iTotal >= STRIPE)
    {
        h = std::rotl(m_Lanes[0], 1) + std::rotl(m_Lanes[1], 7) + std::rotl(m_Lanes[2], 12) +
            std::rotl(m_Lanes[3], 18);
        for (int i = 0; i < 4; ++i)
            h = MergeRound(h, m_Lanes[i]);
    }
    else
        h = m_iSeed + PRIME5;
    h += m_iTotal;
    const uint8_t* p = m_Pending;
    size_t left = m_iPending;
    // A tail of 15 bytes goes in as one 8-byte word, one 4-byte word and three single bytes.
    for (; left >= 8; p += 8, left -= 8)
        h = std::rotl(h ^ Round(0, Read64(p)), 27) * PRIME1 + PRIME4;
    if (left >= 4)
    {
        h = std::rotl(h ^ (static_cast<uint64_t>(Read32(p)) * PRIME1), 23) * PRIME2 + PRIME3;
        p += 4;
        left -= 4;
    }
    for (; left > 0; ++p, --left)
        h = std::rotl(h ^ (static_cast<uint64_t>(*p) * PRIME5), 11) * PRIME1;
    // Right shifts bring high bits down, which the multiplications alone cannot do.
    h ^= h >> 33;
    h *= PRIME2;
    h ^= h >> 29;
    h *= PRIME3;
    h ^= h >> 32;
    return h;
}

uint64_t VHash64::Of(const uint8_t* pData, size_t iSize, uint64_t iSeed)
{
    VHash64 hash(iSeed);
    hash.Update(pData, iSize);
    return hash.Digest();
}
