/*
 * Steps a per-thread 32-bit state with wrapping unsigned arithmetic; from seed 1 the first Rand
 * gives 41.
 */
#include "os/CRuntime.h"

namespace OS
{
namespace
{
thread_local uint32_t t_iRandState = RAND_FIRST_SEED;
}

void SRand(uint32_t iSeed)
{
    t_iRandState = iSeed;
}

int Rand()
{
    t_iRandState = t_iRandState * 214013u + 2531011u;
    return static_cast<int>((t_iRandState >> 16) & 0x7FFFu);
}
} // namespace OS
