#pragma once
// A fast 64-bit streaming hash of bytes (the XXH64 construction): what the runner's state hash
// and the desync checks compare between machines. It reads its input as explicit little-endian
// 64-bit words and uses only integer arithmetic, so the value is the same on every machine,
// compiler and build type, and the same whether the bytes arrive at once or in pieces.
// Not for security: anyone can make two inputs with the same value.

#include "vision/VArchive.h"

#include <cstddef>
#include <cstdint>

class VHash64 : public VArchiveSink
{
public:
    explicit VHash64(uint64_t iSeed = 0);

    void Update(const uint8_t* pData, size_t iSize);
    void Consume(const uint8_t* pData, size_t iSize) override { Update(pData, iSize); }
    // The hash of everything given so far; more may be given afterwards.
    uint64_t Digest() const;

    static uint64_t Of(const uint8_t* pData, size_t iSize, uint64_t iSeed = 0);

private:
    static constexpr size_t STRIPE = 32;
    uint64_t m_Lanes[4];
    uint64_t m_iSeed;
    uint64_t m_iTotal = 0;
    uint8_t m_Pending[STRIPE];
    size_t m_iPending = 0;
};
