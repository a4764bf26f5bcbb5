#pragma once
// The framework's string hash: 32-bit FNV-1a over the bytes of the text. Stable across
// machines and runs, so maps ordered by it iterate alike everywhere. Distinct texts can share
// a hash; whoever keys by it must also compare the text.

#include <cstdint>
#include <string>

namespace Nimbral
{
uint32_t Hash(const char* szText);
inline uint32_t Hash(const std::string& sText)
{
    return Hash(sText.c_str());
}
} // namespace Nimbral
