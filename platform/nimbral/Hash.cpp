/*
 * Folds the text into the hash byte by byte; null hashes like the empty text.
 */
#include "nimbral/Hash.h"

namespace Nimbral
{
uint32_t Hash(const char* szText)
{
    uint32_t iHash = 2166136261u;
    if (!szText)
        return iHash;
    // Unsigned bytes keep values above 127 from being sign-extended before the xor.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szText); *p; ++p)
    {
        iHash ^= *p;
        iHash *= 16777619u;
    }
    return iHash;
}
} // namespace Nimbral
