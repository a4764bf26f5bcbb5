#include "scripting/GameFileName.h"

namespace TorvaneBase::Script
{
bool IsGameFileName(const char* szName)
{
    if (!szName || !*szName || *szName == '/' || *szName == '\\')
        return false;
    for (const char* p = szName; *p; ++p)
    {
        if (*p == ':')
            return false;
        // ".." as a whole segment, between separators or at either end.
        const bool bSegmentStart = p == szName || p[-1] == '/' || p[-1] == '\\';
        if (bSegmentStart && p[0] == '.' && p[1] == '.' && (p[2] == '\0' || p[2] == '/' || p[2] == '\\'))
            return false;
    }
    return true;
}
} // namespace TorvaneBase::Script
