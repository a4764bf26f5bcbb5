/*
 * Turns the words of a console line into calls on the OnlineProfile singleton. Do tries the
 * subcommands in turn, with the word count and the number check as part of each condition, so an
 * incomplete line falls through to the usage text and a result of 0. LineForLog stands apart from
 * that path: it works on the raw line, before any splitting into arguments.
 */
#include "debug/ProfileVisionAction.h"

#include "framework/LibraryStartup.h"
#include "nimbral/GameManager.h"
#include "online/OnlineProfile.h"
#include "scenario/MapSettings.h"
#include "vision/VType.h"

#include <sstream>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ProfileVisionAction, VAction, &g_TorvaneModule)

namespace
{
VScriptActionRecord s_ProfileCommand(&g_TorvaneModule, ProfileVisionAction::GetClassTypeId(), "profile",
                                     "profile signup|login|logout|scores|submit|screenshot|upload");

// The whole word as a 32-bit integer; false for anything else.
bool ReadScore(const char* szText, int& iScore)
{
    char* pEnd = nullptr;
    // strtol reports overflow through errno and leaves it alone on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long iValue = std::strtol(szText, &pEnd, 10);
    // An unmoved pEnd means no digits and a character left over means trailing text: "12" passes,
    // "12x" does not. Where long has 64 bits, 3000000000 sets no ERANGE and is stopped by the
    // INT_MAX test.
    if (pEnd == szText || *pEnd != '\0' || errno == ERANGE || iValue < INT_MIN || iValue > INT_MAX)
        return false;
    iScore = static_cast<int>(iValue);
    return true;
}
} // namespace

void ProfileVisionAction::PrintUsage()
{
    Print("Interact with your online Torvane profile");
    Print("signup <email> <username> <password>     -  Sign up for a Torvane Profile");
    Print("login                                    -  Login to your profile");
    Print("logout                                   -  Logout of your profile");
    Print("scores                                   -  Show the scores page");
    Print("submit <totalscore>                      -  Submit a score to the scores page");
    Print("screenshot                               -  Submit a screenshot to the server");
    Print("upload                                   -  Upload the current map to the server");
}

int ProfileVisionAction::Do(const VArgList& args)
{
    OnlineProfile& profile = OnlineProfile::Instance();
    int iScore = 0;
    if (args.IsArgument(1, "signup") && args.GetArgCount() >= 4)
        profile.CreateUser(args.GetString(2), args.GetString(3), args.GetString(4));
    else if (args.IsArgument(1, "login"))
        profile.Login();
    else if (args.IsArgument(1, "logout"))
        profile.Logout();
    else if (args.IsArgument(1, "scores"))
        profile.BrowseToPageWithSession("scoretable.php");
    else if (args.IsArgument(1, "submit") && args.GetArgCount() >= 2 && ReadScore(args.GetString(2), iScore))
        profile.SubmitScore("map1", iScore);
    else if (args.IsArgument(1, "upload"))
    {
        const std::string sMap = Nimbral::GameManager::Instance().GetCurrentMapName().AsChar();
        MapInformation_s info;
        info.m_sShortName = "map99";
        // An empty map name is not resolved; the upload is then called with an empty path.
        info.m_sFilePath = sMap.empty() ? std::string() : MapSettings_s::ResolveMapPath(sMap);
        info.m_sFileName = sMap;
        profile.UploadMap(info);
    }
    else if (args.IsArgument(1, "screenshot"))
        profile.UploadScreenshot();
    else
    {
        PrintUsage();
        return 0;
    }
    return 1;
}
std::string ProfileVisionAction::LineForLog(const std::string& sLine)
{
    std::istringstream words(sLine);
    std::string command, sub;
    words >> command >> sub;
    // Splitting at whitespace and ignoring case catches "  PROFILE  SignUp a b c" too, which
    // becomes "PROFILE SignUp (arguments not shown)".
    if (strcasecmp(command.c_str(), "profile") == 0 && strcasecmp(sub.c_str(), "signup") == 0)
        return command + " " + sub + " (arguments not shown)";
    return sLine;
}
} // namespace TorvaneBase
