/*
 * Looks up settings in a null-terminated array of alternating keys and values, read as text, flag
 * or int.
 */
#include "navigation/NavOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Navigation
{
const char* FindOption(const char* const* pOptions, const char* szKey)
{
    const char* szFound = nullptr;
    if (!pOptions)
        return nullptr;
    // Runs to the end so the last duplicate key wins; a trailing key without a value is ignored.
    for (int i = 0; pOptions[i] && pOptions[i + 1]; i += 2)
        if (std::strcmp(pOptions[i], szKey) == 0)
            szFound = pOptions[i + 1];
    return szFound;
}

bool OptionIsTrue(const char* const* pOptions, const char* szKey)
{
    const char* v = FindOption(pOptions, szKey);
    return v && std::strcmp(v, "true") == 0;
}

int OptionInt(const char* const* pOptions, const char* szKey, int iDefault)
{
    const char* v = FindOption(pOptions, szKey);
    if (!v || !*v)
        return iDefault;
    char* end = nullptr;
    // strtol never clears errno, so a stale error would reject a good number.
    errno = 0;
    const long l = std::strtol(v, &end, 10);
    // Trailing text rejects the whole value: "12x" gives iDefault, not 12.
    if (errno != 0 || *end != '\0' || l < INT_MIN || l > INT_MAX)
        return iDefault;
    return int(l);
}
} // namespace Navigation
