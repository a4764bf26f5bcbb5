// OnlineProfileLib: the profile and score screens sign up, log in, check names, submit scores,
// upload a screenshot and open the service's pages. The service answers on the main thread,
// through the profile client's per-frame update, by calling the HUD's functions with its texts
// as string values.

#include "network/SteamManager.h"
#include "nimbral/GameManager.h"
#include "online/JsonValue.h"
#include "online/OnlineProfile.h"
#include "online/WebBrowserManager.h"
#include "scenario/MapSettings.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptEntries.h"
#include "vision/VScriptLua.h"
#include "vision/VisError.h"

#include <memory>
#include <string>

namespace TorvaneBase
{
namespace
{
constexpr const char* STRING_MESSAGE = "Expected const char *";

OnlineProfile& Profile()
{
    return OnlineProfile::Instance();
}

int Nil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

std::unique_ptr<JsonValue> Text(const std::string& sText)
{
    return std::make_unique<JsonValue>(ToJsonString(sText));
}

int CreateUser(lua_State* L)
{
    const char* szEmail = Script::CheckString(L, 1, STRING_MESSAGE);
    const char* szUsername = Script::CheckString(L, 2, STRING_MESSAGE);
    const char* szPassword = Script::CheckString(L, 3, STRING_MESSAGE);
    Profile().CreateUser(szEmail, szUsername, szPassword);
    return Nil(L);
}

int IsLoggedIn(lua_State* L)
{
    lua_pushboolean(L, Profile().IsLoggedIn() ? 1 : 0);
    return 1;
}

int Login(lua_State* L)
{
    lua_pushboolean(L, Profile().Login() ? 1 : 0);
    return 1;
}

// The script's score record: the client's own with the score card added. The writer puts the
// members in key order and escapes every text, so no map name or card can break the record.
int SubmitScore(lua_State* L)
{
    const char* szMap = Script::CheckString(L, 1, STRING_MESSAGE);
    const int iTotal = Script::CheckInt(L, 2);
    const char* szScoreCard = Script::CheckString(L, 3, STRING_MESSAGE);
    if (!Profile().IsSteamRunning())
    {
        Vision::Error.Warning("Not logged into Steam, so cannot submit score!");
        return Nil(L);
    }
    const std::string sTicket = Profile().GetAuthSessionTicket();
    MapSettings_s settings;
    settings.LoadSettings(Nimbral::GameManager::Instance().GetCurrentMapName().AsChar(), 0);

    JsonObject score;
    score[u"total"] = Text(std::to_string(iTotal));
    JsonObject root;
    root[u"crc"] = Text(std::to_string(settings.m_iMapCRC));
    root[u"mapname"] = Text(szMap);
    root[u"score"] = std::make_unique<JsonValue>(std::move(score));
    root[u"scorecard"] = Text(szScoreCard);
    root[u"ticket"] = Text(sTicket);
    root[u"userguid"] = Text(Profile().GetUserID());
    root[u"version"] = Text("1");
    Profile().SetMostRecentMap(szMap);
    const JsonValue record(std::move(root));
    Profile().SubmitScoreJson(StringifyJsonUTF8(&record));
    return Nil(L);
}

int UploadScreenshot(lua_State* L)
{
    Profile().UploadScreenshot();
    return Nil(L);
}

int ShowScores(lua_State* L)
{
    Profile().BrowseToPageWithSession("scoretable.php");
    return Nil(L);
}

int ShowMaps(lua_State* L)
{
    Profile().BrowseToPageWithSession("maps.php");
    return Nil(L);
}

int ShowBrowser(lua_State* L)
{
    WebBrowserManager::ms_instance.ShowBrowser(Script::OptBool(L, 1, true));
    return Nil(L);
}

int ValidateUsername(lua_State* L)
{
    const char* szName = Script::CheckString(L, 1, STRING_MESSAGE);
    lua_pushboolean(L, Profile().ValidateUsername(szName) ? 1 : 0);
    return 1;
}

int ValidateEmail(lua_State* L)
{
    const char* szEmail = Script::CheckString(L, 1, STRING_MESSAGE);
    lua_pushboolean(L, Profile().ValidateEmail(szEmail) ? 1 : 0);
    return 1;
}
} // namespace

const luaL_Reg OnlineProfileLib_Entries[] = {
    {"CreateUser", CreateUser},
    {"IsLoggedIn", IsLoggedIn},
    {"Login", Login},
    {"SubmitScore", SubmitScore},
    {"UploadScreenshot", UploadScreenshot},
    {"ShowScores", ShowScores},
    {"ShowMaps", ShowMaps},
    {"ShowBrowser", ShowBrowser},
    {"ValidateUsername", ValidateUsername},
    {"ValidateEmail", ValidateEmail},
    {nullptr, nullptr},
};
} // namespace TorvaneBase
