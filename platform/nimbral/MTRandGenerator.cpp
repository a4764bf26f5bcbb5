#include "nimbral/MTRandGenerator.h"

#include <utility>

namespace Nimbral
{
MTRandGenerator::MTRandGenerator(const char* szName, uint32_t iSeed)
    : m_sName(szName ? szName : ""), m_iSeed(iSeed), m_Engine(iSeed)
{
}

void MTRandGenerator::SetSeed(uint32_t iSeed)
{
    m_iSeed = iSeed;
    m_iDraws = 0;
    m_bSeedPending = true;
}

uint32_t MTRandGenerator::GetRandomInt()
{
    if (m_bSeedPending)
    {
        m_Engine.seed(m_iSeed);
        m_bSeedPending = false;
    }
    ++m_iDraws;
    return static_cast<uint32_t>(m_Engine());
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
