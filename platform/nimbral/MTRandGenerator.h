#pragma once
// The framework's named random generator: a Mersenne Twister (MT19937), whose output the C++
// standard fixes bit for bit, with bounded draws of our own that use only integer and IEEE
// float arithmetic, so every machine draws the same numbers from the same seed.

#include <cstdint>
#include <cstddef>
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
    // The game reseeds every tick and draws a few numbers at most: the twister's state (624
    // words) is built from the seed, and each word turned, only as far as the next draw needs
    // (draw k reads state words up to k + 397 in its first round), which gives the numbers of
    // seeding and turning the whole state at once.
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

    // The twister's parameters (the standard's mt19937).
    static constexpr size_t STATE_WORDS = 624;
    static constexpr size_t SHIFT_WORDS = 397;

private:
    std::string m_sName;
    uint32_t m_iSeed;
    uint64_t m_iDraws = 0;
    // Words [0, m_iSeeded) hold their values from the seed (or later rounds); m_iNext is the
    // word the next draw turns and tempers. Each word is turned in order, in place, so a word
    // read below m_iNext is already of this round and one above it of the last, as the
    // standard's whole-state turn reads them.
    uint32_t m_State[STATE_WORDS];
    size_t m_iSeeded = 0;
    size_t m_iNext = 0;
};
} // namespace Nimbral
