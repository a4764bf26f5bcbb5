#pragma once
// The C runtime's rand and srand as the game's runtime had them: a 15-bit linear congruential
// generator (x = x * 214013 + 2531011, result (x >> 16) & 0x7FFF), one state per thread,
// starting as if seeded with 1. Game code uses these, never the host C library's rand,
// whose sequence differs between machines.

#include <cstdint>

namespace OS
{
constexpr int RAND_MAXIMUM = 32767;
// The seed the generator starts from before any SRand.
constexpr uint32_t RAND_FIRST_SEED = 1;

void SRand(uint32_t iSeed);
int Rand();
} // namespace OS
