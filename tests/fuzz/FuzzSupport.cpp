#include "FuzzSupport.h"

#include "vision/VisError.h"

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport
{
void QuietLog()
{
    Vision::Error.SetEchoToStderr(false);
}

void Fail(const char* szTarget, const char* szWhat)
{
    std::fprintf(stderr, "fuzz_%s: broken promise: %s\n", szTarget, szWhat);
    std::fflush(stderr);
    std::abort();
}

void ExpectSameBytes(const char* szTarget, const char* szWhat, const uint8_t* pA, size_t iA, const uint8_t* pB,
                     size_t iB)
{
    size_t i = 0;
    while (i < iA && i < iB && pA[i] == pB[i])
        ++i;
    if (i == iA && i == iB)
        return;
    std::fprintf(stderr, "fuzz_%s: %s: sizes %zu and %zu, first difference at byte %zu\n", szTarget, szWhat, iA, iB,
                 i);
    Fail(szTarget, szWhat);
}
} // namespace FuzzSupport
