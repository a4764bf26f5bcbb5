#pragma once
// The game's side of the navigation library's refusals: every report becomes one entry of the
// engine's report (severity 1 for a warning, 2 for anything else) and the report dialog shows.

#include "navigation/iErrorHandler.h"

#include <string>

namespace TorvaneBase
{
class NavigationErrorHandler : public Navigation::iErrorHandler
{
public:
    int HandleError(const char* szType, const char* szDescription, const char* const* pAttributes) override;

    // The entry text for one report, lines separated by '\n'.
    static std::string FormatEntry(const char* szType, const char* szDescription,
                                   const char* const* pAttributes);
};
} // namespace TorvaneBase
