#include "nimbral/MTRandGenerator.h"

#include <algorithm>
#include <utility>

namespace Nimbral
{
MTRandGenerator::MTRandGenerator(const char* szName, uint32_t iSeed) : m_sName(szName ? szName : "")
{
    SetSeed(iSeed);
}

void MTRandGenerator::SetSeed(uint32_t iSeed)
{
    m_iSeed = iSeed;
    m_iDraws = 0;
    m_State[0] = iSeed;
    m_iSeeded = 1;
    m_iNext = 0;
}

uint32_t MTRandGenerator::GetRandomInt()
{
    const size_t i = m_iNext;
    // The words this turn reads: itself, the next one and the one SHIFT_WORDS ahead (all of the
    // seed in the first round; from the second on every word is there).
    const size_t iNeeded = std::min(STATE_WORDS, i + SHIFT_WORDS + 1);
    for (size_t k = m_iSeeded; k < iNeeded; ++k)
        m_State[k] = 1812433253u * (m_State[k - 1] ^ (m_State[k - 1] >> 30)) + static_cast<uint32_t>(k);
    m_iSeeded = std::max(m_iSeeded, iNeeded);
    const size_t iFollowing = i + 1 == STATE_WORDS ? 0 : i + 1;
    const size_t iShifted = i + SHIFT_WORDS < STATE_WORDS ? i + SHIFT_WORDS : i + SHIFT_WORDS - STATE_WORDS;
    const uint32_t y = (m_State[i] & 0x80000000u) | (m_State[iFollowing] & 0x7fffffffu);
    uint32_t z = m_State[iShifted] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    m_State[i] = z;
    m_iNext = iFollowing;
    ++m_iDraws;
    // Tempering.
    z ^= z >> 11;
    z ^= (z << 7) & 0x9d2c5680u;
    z ^= (z << 15) & 0xefc60000u;
    z ^= z >> 18;
    return z;
}

int MTRandGenerator::GetRandomInt(int iLow, int iHigh)
{
    if (iLow > iHigh)
        std::swap(iLow, iHigh);
    // Scale a 32-bit draw into the range with a 64-bit product: no division, no bias worth
    // a thought at game ranges, and the same result everywhere.
    const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(iHigh) - iLow) + 1;
    const uint64_t offset = (static_cast<uint64_t>(GetRandomInt()) * range) >> 32;
    return static_cast<int>(static_cast<int64_t>(iLow) + static_cast<int64_t>(offset));
}

float MTRandGenerator::GetRandomFloat()
{
    return static_cast<float>(static_cast<double>(GetRandomInt()) / 4294967295.0);
}

float MTRandGenerator::GetRandomFloat(float fLow, float fHigh)
{
    return fLow + (fHigh - fLow) * GetRandomFloat();
}
} // namespace Nimbral
