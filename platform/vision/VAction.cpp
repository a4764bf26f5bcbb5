/*
 * Reads console arguments as switches or words and sends action output to the engine log.
 */
#include "vision/VAction.h"

#include "vision/VisError.h"

#include <cstdlib>
#include <strings.h>

V_IMPLEMENT_DYNAMIC(VAction, VTypedObject, &g_VisionEngineModule)

bool VArgList::GetBool(int i) const
{
    const char* sz = GetString(i);
    if (strcasecmp(sz, "true") == 0 || strcasecmp(sz, "on") == 0 || strcasecmp(sz, "yes") == 0)
        return true;
    char* end = nullptr;
    const double f = std::strtod(sz, &end);
    // The whole word must be a number: "2" is true, while "0", "2x" and "" are false.
    return *sz && !*end && f != 0.0;
}

bool VArgList::IsArgument(int i, const char* szText) const
{
    return i >= 1 && i <= GetArgCount() && strcasecmp(GetString(i), szText) == 0;
}

void VAction::Print(const std::string& sLine)
{
    // Passed as an argument, so percent signs in the line stay plain text.
    Vision::Error.SystemMessage("%s", sLine.c_str());
}
