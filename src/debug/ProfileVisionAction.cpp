#include "debug/ProfileVisionAction.h"

#include "framework/LibraryStartup.h"
#include "online/OnlineProfile.h"
#include "vision/VType.h"
#include "vision/VisError.h"

#include <strings.h>

#include <sstream>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ProfileVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_ProfileCommand(&g_TorvaneModule, ProfileVisionAction::GetClassTypeId(), "profile",
                                     "profile signup|login|logout|scores|submit|screenshot|upload");

// The requests the profile client does not make yet: the command is understood and reported,
// never with its arguments.
void NotYetAvailable(const char* szRequest)
{
    Vision::Error.Warning("ProfileVisionAction : the online profile client cannot %s yet.", szRequest);
}
} // namespace

int ProfileVisionAction::Do(const VArgList& args)
{
    const int iCount = args.GetArgCount();
    if (iCount < 1)
    {
        PrintUsage();
        return 0;
    }
    if (args.IsArgument(1, "signup"))
    {
        if (iCount < 4)
        {
            PrintUsage();
            return 0;
        }
        NotYetAvailable("sign up");
        return 1;
    }
    if (args.IsArgument(1, "login"))
    {
        NotYetAvailable("log in");
        return 1;
    }
    if (args.IsArgument(1, "logout"))
    {
        OnlineProfile::Instance().Logout();
        return 1;
    }
    if (args.IsArgument(1, "scores"))
    {
        NotYetAvailable("show the scores page");
        return 1;
    }
    if (args.IsArgument(1, "submit"))
    {
        if (iCount < 2)
        {
            PrintUsage();
            return 0;
        }
        NotYetAvailable("submit a score");
        return 1;
    }
    if (args.IsArgument(1, "upload"))
    {
        NotYetAvailable("upload a map");
        return 1;
    }
    if (args.IsArgument(1, "screenshot"))
    {
        NotYetAvailable("upload a screenshot");
        return 1;
    }
    PrintUsage();
    return 0;
}

void ProfileVisionAction::PrintUsage()
{
    static const char* const LINES[] = {
        "Interact with your online Torvane profile",
        "signup <email> <username> <password>     -  Sign up for a Torvane Profile",
        "login                                    -  Login to your profile",
        "logout                                   -  Logout of your profile",
        "scores                                   -  Show the scores page",
        "submit <totalscore>                      -  Submit a score to the scores page",
        "screenshot                               -  Submit a screenshot to the server",
        "upload                                   -  Upload the current map to the server",
    };
    for (const char* szLine : LINES)
        VAction::Print(szLine);
}

std::string ProfileVisionAction::LineForLog(const std::string& sLine)
{
    std::istringstream words(sLine);
    std::string command, sub;
    words >> command >> sub;
    if (strcasecmp(command.c_str(), "profile") == 0 && strcasecmp(sub.c_str(), "signup") == 0)
        return command + " " + sub + " (arguments not shown)";
    return sLine;
}
} // namespace TorvaneBase
