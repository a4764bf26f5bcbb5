#pragma once
// The little-endian fields of the peers' and the lobby's messages, written into and read from a
// message's bytes at a given place; the caller has checked the message is long enough.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TorvaneBase::ByteFields
{
inline void PutI32(std::vector<uint8_t>& m, size_t iAt, int32_t iValue)
{
    const uint32_t u = static_cast<uint32_t>(iValue);
    for (size_t i = 0; i < 4; ++i)
        m[iAt + i] = static_cast<uint8_t>(u >> (8 * i));
}

inline void PutU64(std::vector<uint8_t>& m, size_t iAt, uint64_t iValue)
{
    for (size_t i = 0; i < 8; ++i)
        m[iAt + i] = static_cast<uint8_t>(iValue >> (8 * i));
}

inline int32_t GetI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t GetU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}
} // namespace TorvaneBase::ByteFields
