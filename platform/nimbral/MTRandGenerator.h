#pragma once
// The framework's named random generator: a Mersenne Twister (MT19937), whose output the C++
// standard fixes bit for bit, with bounded draws of our own that use only integer and IEEE
// float arithmetic, so every machine draws the same numbers from the same seed.

#include <cstdint>
#include <random>
#include <string>

namespace Nimbral
{
class MTRandGenerator
{
public:
    static constexpr uint32_t DEFAULT_SEED = 5489u;

    explicit MTRandGenerator(const char* szName = "", uint32_t iSeed = DEFAULT_SEED);

    const std::string& GetName() const { return m_sName; }
    uint32_t GetSeed() const { return m_iSeed; }
    // The game reseeds every tick, and most ticks draw nothing: the twister's state (624 words)
    // is built from the seed only at the first draw after it, which gives the same numbers as
    // seeding at once.
    void SetSeed(uint32_t iSeed);

    // The next raw 32-bit draw.
    uint32_t GetRandomInt();
    // An integer in [iLow, iHigh], both included (bounds in either order).
    int GetRandomInt(int iLow, int iHigh);
    // A float in [0, 1], both included.
    float GetRandomFloat();
    // A float in [fLow, fHigh].
    float GetRandomFloat(float fLow, float fHigh);

    uint64_t GetDrawCount() const { return m_iDraws; }

private:
    std::string m_sName;
    uint32_t m_iSeed;
    uint64_t m_iDraws = 0;
    bool m_bSeedPending = false;
    std::mt19937 m_Engine;
};
} // namespace Nimbral
