#pragma once
// Key/value option lists as the library takes them: a null-terminated array of C strings,
// key, value, key, value, ..., nullptr. A null list means no options.

#include <string>

namespace Navigation
{
// The value for 'szKey', or null when the list does not name it (the last occurrence wins).
const char* FindOption(const char* const* pOptions, const char* szKey);
bool OptionIsTrue(const char* const* pOptions, const char* szKey);
// Parses a decimal integer option; 'iDefault' when absent or malformed.
int OptionInt(const char* const* pOptions, const char* szKey, int iDefault);
} // namespace Navigation
