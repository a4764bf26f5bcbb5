#include "network/PasswordProof.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace TorvaneBase
{
namespace PasswordProof
{
namespace
{
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotr(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// SHA-256 over a message given in pieces, so HMAC needs no copies.
class Hasher
{
public:
    void Add(const uint8_t* p, size_t n)
    {
        m_iTotal += n;
        while (n)
        {
            const size_t iTake = std::min(n, sizeof(m_Block) - m_iUsed);
            std::memcpy(m_Block + m_iUsed, p, iTake);
            m_iUsed += iTake;
            p += iTake;
            n -= iTake;
            if (m_iUsed == sizeof(m_Block))
            {
                Compress();
                m_iUsed = 0;
            }
        }
    }
    Digest Finish()
    {
        const uint64_t iBits = m_iTotal * 8;
        const uint8_t one = 0x80, zero = 0;
        Add(&one, 1);
        while (m_iUsed != 56)
            Add(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<uint8_t>(iBits >> (56 - 8 * i));
        Add(length, 8);
        Digest out{};
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b)
                out[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(m_State[i] >> (24 - 8 * b));
        return out;
    }

private:
    void Compress()
    {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (static_cast<uint32_t>(m_Block[4 * i]) << 24) |
                   (static_cast<uint32_t>(m_Block[4 * i + 1]) << 16) |
                   (static_cast<uint32_t>(m_Block[4 * i + 2]) << 8) | m_Block[4 * i + 3];
        for (int i = 16; i < 64; ++i)
        {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3], e = m_State[4],
                 f = m_State[5], g = m_State[6], h = m_State[7];
        for (int i = 0; i < 64; ++i)
        {
            const uint32_t t1 =
                h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        m_State[0] += a;
        m_State[1] += b;
        m_State[2] += c;
        m_State[3] += d;
        m_State[4] += e;
        m_State[5] += f;
        m_State[6] += g;
        m_State[7] += h;
    }

    uint32_t m_State[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t m_Block[64] = {};
    size_t m_iUsed = 0;
    uint64_t m_iTotal = 0;
};

// An HMAC whose key pads are prepared once and used for many messages.
class Hmac
{
public:
    Hmac(const uint8_t* pKey, size_t iKeySize)
    {
        uint8_t key[64] = {};
        if (iKeySize > sizeof(key))
        {
            const Digest d = Sha256(pKey, iKeySize);
            std::memcpy(key, d.data(), d.size());
        }
        else if (iKeySize)
            std::memcpy(key, pKey, iKeySize);
        for (size_t i = 0; i < sizeof(key); ++i)
        {
            m_Inner[i] = static_cast<uint8_t>(key[i] ^ 0x36);
            m_Outer[i] = static_cast<uint8_t>(key[i] ^ 0x5c);
        }
    }
    Digest Of(const uint8_t* p, size_t n, const uint8_t* p2 = nullptr, size_t n2 = 0) const
    {
        Hasher inner;
        inner.Add(m_Inner, sizeof(m_Inner));
        inner.Add(p, n);
        if (n2)
            inner.Add(p2, n2);
        const Digest d = inner.Finish();
        Hasher outer;
        outer.Add(m_Outer, sizeof(m_Outer));
        outer.Add(d.data(), d.size());
        return outer.Finish();
    }

private:
    uint8_t m_Inner[64];
    uint8_t m_Outer[64];
};
} // namespace

Digest Sha256(const uint8_t* pData, size_t iSize)
{
    Hasher h;
    h.Add(pData, iSize);
    return h.Finish();
}

Digest HmacSha256(const uint8_t* pKey, size_t iKeySize, const uint8_t* pData, size_t iSize)
{
    return Hmac(pKey, iKeySize).Of(pData, iSize);
}

Digest Pbkdf2Sha256(const std::string& sPassword, const std::string& sSalt, uint32_t iRounds)
{
    const Hmac prf(reinterpret_cast<const uint8_t*>(sPassword.data()), sPassword.size());
    const uint8_t block[4] = {0, 0, 0, 1};
    Digest u = prf.Of(reinterpret_cast<const uint8_t*>(sSalt.data()), sSalt.size(), block, sizeof(block));
    Digest out = u;
    for (uint32_t i = 1; i < iRounds; ++i)
    {
        u = prf.Of(u.data(), u.size());
        for (size_t b = 0; b < out.size(); ++b)
            out[b] ^= u[b];
    }
    return out;
}

Digest DeriveLobbyKey(const std::string& sPassword, const std::string& sLobbyName)
{
    return Pbkdf2Sha256(sPassword, "torvane lobby password:" + sLobbyName, KEY_ROUNDS);
}

Digest Prove(const Digest& key, Role_e eRole, uint64_t iLobbyID, uint64_t iJoinerID,
             const uint8_t* pChallenge)
{
    // role, lobby ID and joiner ID little-endian, then the challenge
    uint8_t message[1 + 8 + 8 + CHALLENGE_BYTES];
    message[0] = eRole;
    for (int i = 0; i < 8; ++i)
    {
        message[1 + i] = static_cast<uint8_t>(iLobbyID >> (8 * i));
        message[9 + i] = static_cast<uint8_t>(iJoinerID >> (8 * i));
    }
    std::memcpy(message + 17, pChallenge, CHALLENGE_BYTES);
    return HmacSha256(key.data(), key.size(), message, sizeof(message));
}

bool SameDigest(const uint8_t* a, const uint8_t* b)
{
    uint8_t diff = 0;
    for (size_t i = 0; i < 32; ++i)
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

void FillRandom(uint8_t* pOut, size_t iSize)
{
    std::random_device device;
    for (size_t i = 0; i < iSize; i += 4)
    {
        const uint32_t v = device();
        for (size_t b = 0; b < 4 && i + b < iSize; ++b)
            pOut[i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}
} // namespace PasswordProof
} // namespace TorvaneBase
