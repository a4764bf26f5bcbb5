/*
 * Talks to the profile service for sign-up, login, name and e-mail checks, logout and scores. A
 * request packs its data as JSON and goes out in one of two ways: DoHttpPostRequest blocks until
 * the reply is handled, while ScheduleHttpPostRequest hands copies to the worker, whose result
 * comes back through Update on the main thread. Both lead to HandleTransfer, which passes a usable
 * reply to the request's response method; that method records session ids or a check's result, or
 * sets a HUD text. Init must come first, as it builds the service URL and registers the frame
 * callback.
 */
#include "online/OnlineProfile.h"

#include "network/SteamManager.h"
#include "nimbral/GameManager.h"
#include "nimbral/LocaleManager.h"
#include "nimbral/ScriptTools.h"
#include "online/CurlLibrary.h"
#include "online/JsonValue.h"
#include "online/OnlineWorker.h"
#include "scenario/MapSettings.h"
#include "steam/SteamClient.h"
#include "vision/VisCallback.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

namespace TorvaneBase
{
namespace
{
// These names go out as the form field "interface" and also label log lines.
// ScheduleHttpPostRequest keeps the bare pointer until the reply is handled, so a method name
// passed to it must live as long as a literal does.
constexpr const char* METHOD_CREATE_USER = "ITRProfile_tr3CreateUser";
constexpr const char* METHOD_LOGIN = "ITRProfile_tr3LoginByTicket";
constexpr const char* METHOD_CHECK_USERNAME = "ITRProfile_tr3CheckUsername";
constexpr const char* METHOD_CHECK_EMAIL = "ITRProfile_tr3CheckEmail";
constexpr const char* METHOD_LOGOUT = "ITRProfile_tr3Logout";
constexpr const char* METHOD_SUBMIT_SCORE = "ITRProfile_tr3UploadSinglePlayerScore";

// The authentication ticket buffer the service user's interface fills.
constexpr int TICKET_BUFFER_SIZE = 1024;

// Keeps the low byte of each character, so the result is exact only for characters up to 0xFF; a
// language code in ASCII letters passes unchanged.
std::string Narrow(const std::wstring& sText)
{
    std::string sOut;
    for (const wchar_t c : sText)
        sOut.push_back(static_cast<char>(c & 0xFF));
    return sOut;
}

// The text travels as an argument of the Lua function and not inside Lua source, so a message from
// the service may hold quotes or line breaks.
void RunStatusText(const char* szFunction, const std::string& sText)
{
    Nimbral::ScriptTools::RunLuaScript(nullptr, szFunction, false, "s", sText.c_str());
}
} // namespace

// Carries the worker's results to the main thread once per frame.
class OnlineFrameHandler : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl*) override { OnlineProfile::Instance().Update(); }
};

OnlineProfile OnlineProfile::m_sInstance;

OnlineProfile::OnlineProfile() : m_pWorker(std::make_unique<OnlineWorker>())
{
}

OnlineProfile::~OnlineProfile() = default;

bool OnlineProfile::Init()
{
    m_sServiceURL = m_Settings.m_sBaseURL +
                    "tr3/api/?lang=" + Narrow(Nimbral::LocaleManager::Instance().GetLanguageCode());
    // A second Init must not register a second handler; CleanUpHttp clears the pointer, so an Init
    // after it registers anew.
    if (!m_pFrameHandler)
    {
        m_pFrameHandler = std::make_unique<OnlineFrameHandler>();
        Vision::Callbacks.OnFrameUpdatePreRender.RegisterCallback(m_pFrameHandler.get());
    }
    // libcurl is opened and set up by the first transfer (see CurlLibrary.h).
    return true;
}

void OnlineProfile::DeInit()
{
    // A score sent as the game ended is still on its way: it is carried out first, under the
    // session and with the ticket it was sent with.
    Flush();
    // Logout sends its request over libcurl and blocks for the answer, so it has to come before
    // CleanUpHttp releases the library.
    Logout();
    CleanUpHttp();
}

void OnlineProfile::CleanUpHttp()
{
    OnlineProfile& self = m_sInstance;
    // No transfer may outlive the library it runs on.
    self.m_pWorker->Stop();
    // Tickets still in the set belong to requests whose completion has not run, and that
    // completion is what would have cancelled them.
    self.CancelRequestTickets();
    if (self.m_pFrameHandler)
    {
        Vision::Callbacks.OnFrameUpdatePreRender.DeregisterCallback(self.m_pFrameHandler.get());
        self.m_pFrameHandler.reset();
    }
    ReleaseCurl();
}

// Drops the session on this side only: no logout request is sent. The worker is stopped first so
// that no transfer is under way when its ticket is cancelled and the ids are cleared.
void OnlineProfile::Reset()
{
    m_pWorker->Stop();
    CancelTicket();
    CancelRequestTickets();
    m_sSessionID.clear();
    m_sUserID.clear();
    m_bLoginAccepted = false;
    m_sMostRecentMap.clear();
    m_bCheckResult = false;
}

// Runs the completions of finished requests on the calling thread, which must be the main one
// because the handlers change the session members and call Lua. OnlineFrameHandler calls it from
// the frame callback; Flush calls it itself, since that callback cannot fire while its loop holds
// the thread.
void OnlineProfile::Update()
{
    m_pWorker->RunCompletions();
}

bool OnlineProfile::HasPendingWork() const
{
    return !m_pWorker->IsIdle();
}

// Waits for scheduled requests up to one total time-out, 60 seconds by default, then gives up the
// rest. A zero or negative limit still gets one round of completions before the abort.
void OnlineProfile::Flush()
{
    // Each transfer is bounded by the total time-out, and so is the wait for all of them: one
    // service that stalls must not hold a shutdown for a multiple of it.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::max(0L, m_Settings.m_Limits.m_iTotalTimeoutMs));
    for (;;)
    {
        Update();
        if (!HasPendingWork())
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The transfer under way is cut short (it reports itself as failed below); the ones that
    // never started are named.
    for (const std::string& sWhat : m_pWorker->Abort())
        Vision::Error.Warning("OnlineProfile: %s was not sent: the shutdown came first", sWhat.c_str());
    // Runs the completion of the transfer that was cut short, so its failure still reaches the log
    // and the HUD. Requests that never started have no completion to cancel their tickets, which
    // is why the set is emptied afterwards.
    Update();
    CancelRequestTickets();
}

bool OnlineProfile::IsSteamRunning() const
{
    return SteamManager::ms_instance.IsRunning() && SteamManager::ms_instance.GetClient();
}

bool OnlineProfile::MayCarryCredentials(const char* szWhat) const
{
    if (IsSecureOrLoopbackURL(m_sServiceURL))
        return true;
    Vision::Error.Warning(
        "OnlineProfile: %s refused: the service address is neither https nor on this machine", szWhat);
    return false;
}

std::string OnlineProfile::GetMapUploadURL() const
{
    return m_Settings.m_sMapUploadURL.empty() ? m_sServiceURL + "savemap.php" : m_Settings.m_sMapUploadURL;
}

std::string OnlineProfile::GetScreenshotUploadURL() const
{
    return m_Settings.m_sScreenshotUploadURL.empty() ? m_sServiceURL + "savecastleshot.php"
                                                     : m_Settings.m_sScreenshotUploadURL;
}

// Writes the pairs in the order given, unlike a JsonObject, which sorts by key. Values always
// become strings, so the pair steamid and 42 gives {"steamid":"42"}. iCount must not exceed the
// array, and 0 gives "{}".
std::string OnlineProfile::BuildJsonObject(const std::pair<const char*, std::string>* pPairs, int iCount)
{
    JsonObject members;
    std::string sOut = "{";
    for (int i = 0; i < iCount; ++i)
    {
        if (i)
            sOut += ',';
        // Each text written as a JSON string: quotation marks, backslashes and control
        // characters escaped, everything else kept as the caller's UTF-8.
        const JsonValue key(ToJsonString(pPairs[i].first));
        const JsonValue value(ToJsonString(pPairs[i].second));
        sOut += StringifyJsonUTF8(&key) + ":" + StringifyJsonUTF8(&value);
    }
    return sOut + "}";
}

void OnlineProfile::CancelTicket()
{
    CancelTicket(m_hTicket);
    m_hTicket = 0;
}

void OnlineProfile::CancelTicket(HAuthTicket hTicket)
{
    if (hTicket == 0)
        return;
    // Erased before the client is asked for: with no client the set must still shrink, or the loop
    // in CancelRequestTickets would never end.
    m_RequestTickets.erase(hTicket);
    if (SteamClient* pClient = SteamManager::ms_instance.GetClient())
        pClient->CancelAuthTicket(hTicket);
}

void OnlineProfile::CancelRequestTickets()
{
    // The handle is passed by value, so CancelTicket may erase the set element it came from. 0 is
    // never inserted, hence each pass removes one entry.
    while (!m_RequestTickets.empty())
        CancelTicket(*m_RequestTickets.begin());
}

// Returns the ticket as lower-case hex, two digits per byte (0xA7 becomes "a7"), or an empty
// string on failure. The handle stays in m_hTicket until ScheduleHttpPostRequest takes it over, or
// until the next fetch, Logout or Reset cancels it.
std::string OnlineProfile::GetAuthSessionTicket()
{
    // The ticket of the previous request has done its work: one ticket is live at a time.
    CancelTicket();
    SteamClient* pClient = SteamManager::ms_instance.GetClient();
    unsigned char buffer[TICKET_BUFFER_SIZE] = {};
    uint32_t iSize = 0;
    const HAuthTicket hTicket =
        pClient ? pClient->GetAuthSessionTicket(buffer, TICKET_BUFFER_SIZE, &iSize) : 0;
    if (hTicket == 0)
    {
        Vision::Error.Warning("Failed to get auth session ticket for local player!");
        return std::string();
    }
    m_hTicket = hTicket;
    static const char HEX[] = "0123456789abcdef";
    std::string sHex;
    for (uint32_t i = 0; i < iSize && i < TICKET_BUFFER_SIZE; ++i)
    {
        sHex.push_back(HEX[buffer[i] >> 4]);
        sHex.push_back(HEX[buffer[i] & 15]);
    }
    return sHex;
}

// Returns only after the transfer's outcome has been handled, so Login and the two Validate
// methods can read their result flag straight after the call.
void OnlineProfile::DoHttpPostRequest(const char* szMethod, const std::string& sJson, const std::string& sURL,
                                      ReplyHandler pfnHandler)
{
    Vision::Error.Warning("URL: %s", sURL.c_str());
    Vision::Error.Warning("Method: %s", szMethod);
    const HttpResult_s result = HttpPostForm(
        sURL, {{"interface", szMethod, "", false}, {"data", sJson, "", false}}, m_Settings.m_Limits);
    HandleTransfer(szMethod, result, pfnHandler);
}

void OnlineProfile::ScheduleHttpPostRequest(const char* szMethod, const std::string& sJson,
                                            ReplyHandler pfnHandler)
{
    Vision::Error.Warning("URL: %s", m_sServiceURL.c_str());
    Vision::Error.Warning("Method: %s", szMethod);
    // The ticket fetched for this request goes with it, and is cancelled once its reply has been
    // handled: a later request's ticket must not end it while it is still on its way.
    const HAuthTicket hTicket = std::exchange(m_hTicket, 0);
    if (hTicket)
        m_RequestTickets.insert(hTicket);
    // Everything the transfer needs is copied here, on the main thread.
    OnlineWorker* pWorker = m_pWorker.get();
    // The outer lambda runs on the worker and uses only its copies and the worker itself. The
    // inner one runs on the main thread from Update, where the profile's members may be touched;
    // it cancels the ticket last, when the reply no longer needs it.
    pWorker->Schedule(
        szMethod,
        [pWorker, sURL = m_sServiceURL, sMethod = std::string(szMethod), sJson, limits = m_Settings.m_Limits,
         szMethod, pfnHandler, hTicket]
        {
            HttpResult_s result =
                HttpPostForm(sURL, {{"interface", sMethod, "", false}, {"data", sJson, "", false}}, limits,
                             [pWorker](double, double) { return !pWorker->IsAborting(); });
            pWorker->PostToMain(
                [szMethod, result = std::move(result), pfnHandler, hTicket]
                {
                    OnlineProfile& self = OnlineProfile::Instance();
                    self.HandleTransfer(szMethod, result, pfnHandler);
                    self.CancelTicket(hTicket);
                });
        });
}

// Both request paths lead here, on the main thread. A handler sees only a non-empty reply from a
// transfer answered with 2xx; otherwise the handler pointer serves to tell which request failed.
void OnlineProfile::HandleTransfer(const char* szMethod, const HttpResult_s& result, ReplyHandler pfnHandler)
{
    if (!result.m_bPerformed)
    {
        if (result.m_sError == "no handle")
            return;
        Vision::Error.Warning("OnlineProfile::DoHttpPostRequest : Failed to perform HTTP request!");
        Vision::Error.Warning("OnlineProfile: %s: %s", szMethod, result.m_sError.c_str());
        // A sign-up or score upload that never reached the service still ends on screen.
        if (pfnHandler == &OnlineProfile::OnCreateUserResponse)
        {
            RunStatusText("HUD.Profile.SetStatusText", "$PROFILE_SIGNUP_FAIL ");
            Nimbral::ScriptTools::DoGlobalLuaString("HUD.Profile.ServerFailureReceived()");
        }
        else if (pfnHandler == &OnlineProfile::OnSubmitScoreResponse)
            RunStatusText("HUD.ScoreScreen.SetStatusText", "$PROFILE_SCORE_SUBMIT_FAIL ");
        return;
    }
    if (result.m_sReply.empty())
    {
        Vision::Error.Warning("OnlineProfile: %s: the service sent an empty reply", szMethod);
        if (pfnHandler == &OnlineProfile::OnSubmitScoreResponse)
            RunStatusText("HUD.ScoreScreen.SetStatusText", "$PROFILE_SCORE_SUBMIT_FAIL ");
        return;
    }
    (this->*pfnHandler)(result.m_sReply);
}

// The handlers look members up by name, so a valid JSON array or bare number is refused here just
// like broken text.
std::unique_ptr<JsonValue> OnlineProfile::ParseReply(const char* szMethod, const std::string& sReply)
{
    auto pReply = ParseJson(sReply);
    if (!pReply || pReply->GetType() != JSON_OBJECT)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply is not a JSON object", szMethod);
        return nullptr;
    }
    return pReply;
}

// A reply without a numeric "error" counts as an error, so success has to be stated by the service
// and is never assumed.
bool OnlineProfile::ReplyHasError(const char* szMethod, const JsonValue& reply)
{
    const JsonValue* pError = reply.Find(u"error", JSON_NUMBER);
    if (!pError)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply lacks the number \"error\"", szMethod);
        return true;
    }
    const double fError = std::trunc(pError->GetNumber());
    if (fError == 0.0) // also for -0.5 and 0.5: truncated toward zero
        return false;
    const JsonValue* pMessage = reply.Find(u"errormessage", JSON_STRING);
    Vision::Error.Warning("Error: %s", pMessage ? EncodeUTF8(pMessage->GetString()).c_str() : "");
    return true;
}

bool OnlineProfile::ReadString(const char* szMethod, const JsonValue& reply, const char* szMember,
                               std::string& sOut)
{
    const JsonValue* pValue = reply.Find(ToJsonString(szMember), JSON_STRING);
    if (!pValue)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply lacks the text \"%s\"", szMethod, szMember);
        return false;
    }
    sOut = EncodeUTF8(pValue->GetString());
    return true;
}

bool OnlineProfile::ReadBool(const char* szMethod, const JsonValue& reply, const char* szMember, bool& bOut)
{
    const JsonValue* pValue = reply.Find(ToJsonString(szMember), JSON_BOOL);
    if (!pValue)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply lacks the boolean \"%s\"", szMethod, szMember);
        return false;
    }
    bOut = pValue->GetBool();
    return true;
}

bool OnlineProfile::ApplyLoginReply(const char* szMethod, const JsonValue& reply)
{
    // Both ids are read into locals first, so a reply lacking one leaves the stored session
    // untouched. An empty user id is accepted, an empty session id is not.
    std::string sSession, sUser;
    if (!ReadString(szMethod, reply, "sessionguid", sSession) ||
        !ReadString(szMethod, reply, "userguid", sUser))
        return false;
    if (sSession.empty())
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply's \"sessionguid\" is empty", szMethod);
        return false;
    }
    m_bLoginAccepted = true;
    m_sSessionID = sSession;
    m_sUserID = sUser;
    return true;
}

void OnlineProfile::CreateUser(const std::string& sEmail, const std::string& sUsername,
                               const std::string& sPassword)
{
    if (!IsSteamRunning())
    {
        Vision::Error.Warning("Not logged into Steam, so cannot sign up!");
        return;
    }
    if (!MayCarryCredentials("Sign-up"))
        return;
    const std::string sSteamID = std::to_string(SteamManager::ms_instance.GetClient()->GetSteamID());
    const std::string sTicket = GetAuthSessionTicket();
    const std::pair<const char*, std::string> pairs[] = {{"email", sEmail},
                                                         {"password", sPassword},
                                                         {"steamid", sSteamID},
                                                         {"username", sUsername},
                                                         {"ticket", sTicket}};
    ScheduleHttpPostRequest(METHOD_CREATE_USER, BuildJsonObject(pairs, 5),
                            &OnlineProfile::OnCreateUserResponse);
}

// Each way out sets a status text and calls one of two HUD functions, so the HUD learns the end of
// the sign-up whichever branch runs.
void OnlineProfile::OnCreateUserResponse(const std::string& sReply)
{
    const auto pReply = ParseReply(METHOD_CREATE_USER, sReply);
    if (!pReply)
    {
        RunStatusText("HUD.Profile.SetStatusText", "$PROFILE_SIGNUP_FAIL ");
        Nimbral::ScriptTools::DoGlobalLuaString("HUD.Profile.ServerFailureReceived()");
        return;
    }
    if (ReplyHasError(METHOD_CREATE_USER, *pReply))
    {
        const JsonValue* pMessage = pReply->Find(u"errormessage", JSON_STRING);
        RunStatusText("HUD.Profile.SetStatusText", (pMessage ? EncodeUTF8(pMessage->GetString()) : "") + " ");
        Nimbral::ScriptTools::DoGlobalLuaString("HUD.Profile.ServerFailureReceived()");
        return;
    }
    // The session the sign-up opened is checked before the player is told of success.
    if (!ApplyLoginReply(METHOD_CREATE_USER, *pReply))
    {
        RunStatusText("HUD.Profile.SetStatusText", "$PROFILE_SIGNUP_FAIL ");
        Nimbral::ScriptTools::DoGlobalLuaString("HUD.Profile.ServerFailureReceived()");
        return;
    }
    RunStatusText("HUD.Profile.SetStatusText", "$PROFILE_SIGNUP_SUCCESS ");
    Nimbral::ScriptTools::DoGlobalLuaString("HUD.Profile.ServerConfirmationReceived()");
}

bool OnlineProfile::Login()
{
    if (!IsSteamRunning() || !MayCarryCredentials("Login"))
        return false;
    const std::pair<const char*, std::string> pairs[] = {{"ticket", GetAuthSessionTicket()}};
    // Cleared before sending because HandleTransfer may never reach OnLoginResponse: a failed
    // transfer then reads as a failed login and not as the result of an earlier one.
    m_bLoginAccepted = false;
    DoHttpPostRequest(METHOD_LOGIN, BuildJsonObject(pairs, 1), m_sServiceURL,
                      &OnlineProfile::OnLoginResponse);
    return m_bLoginAccepted;
}

void OnlineProfile::OnLoginResponse(const std::string& sReply)
{
    const auto pReply = ParseReply(METHOD_LOGIN, sReply);
    if (!pReply || ReplyHasError(METHOD_LOGIN, *pReply))
        return;
    ApplyLoginReply(METHOD_LOGIN, *pReply);
}

// True only for a name the service calls both valid and available. Steam not running, a failed
// transfer or an incomplete reply give false too, so false does not prove the name is taken.
bool OnlineProfile::ValidateUsername(const std::string& sName)
{
    if (!IsSteamRunning())
        return false;
    const std::pair<const char*, std::string> pairs[] = {{"username", sName}};
    m_bCheckResult = false;
    DoHttpPostRequest(METHOD_CHECK_USERNAME, BuildJsonObject(pairs, 1), m_sServiceURL,
                      &OnlineProfile::OnValidateUsernameResponse);
    return m_bCheckResult;
}

void OnlineProfile::OnValidateUsernameResponse(const std::string& sReply)
{
    const auto pReply = ParseReply(METHOD_CHECK_USERNAME, sReply);
    bool bValid = false, bAvailable = false;
    if (!pReply || ReplyHasError(METHOD_CHECK_USERNAME, *pReply) ||
        !ReadBool(METHOD_CHECK_USERNAME, *pReply, "valid", bValid) ||
        !ReadBool(METHOD_CHECK_USERNAME, *pReply, "available", bAvailable))
        return;
    Vision::Error.SystemMessage("Requested username is %svalid and %savailable.", bValid ? "" : "not ",
                                bAvailable ? "" : "not ");
    m_bCheckResult = bValid && bAvailable;
}

// Shares m_bCheckResult with ValidateUsername, which works because both block until their own
// reply is handled. True means the service reported the address as found.
bool OnlineProfile::ValidateEmail(const std::string& sEmail)
{
    if (!IsSteamRunning())
        return false;
    const std::pair<const char*, std::string> pairs[] = {{"email", sEmail}};
    m_bCheckResult = false;
    DoHttpPostRequest(METHOD_CHECK_EMAIL, BuildJsonObject(pairs, 1), m_sServiceURL,
                      &OnlineProfile::OnValidateEmailResponse);
    return m_bCheckResult;
}

void OnlineProfile::OnValidateEmailResponse(const std::string& sReply)
{
    const auto pReply = ParseReply(METHOD_CHECK_EMAIL, sReply);
    bool bFound = false;
    if (!pReply || ReplyHasError(METHOD_CHECK_EMAIL, *pReply) ||
        !ReadBool(METHOD_CHECK_EMAIL, *pReply, "found", bFound))
        return;
    Vision::Error.SystemMessage("Requested email is %sfound.", bFound ? "" : "not ");
    m_bCheckResult = bFound;
}

void OnlineProfile::Logout()
{
    // The session's ticket ends with the session, whatever the service answers.
    CancelTicket();
    // Without a session there is nothing for the service to end (and a shutdown without a
    // profile service would otherwise fail a request every time).
    if (!IsSteamRunning() || !IsLoggedIn())
        return;
    const std::pair<const char*, std::string> pairs[] = {{"userguid", m_sUserID},
                                                         {"sessionguid", m_sSessionID}};
    DoHttpPostRequest(METHOD_LOGOUT, BuildJsonObject(pairs, 2), m_sServiceURL,
                      &OnlineProfile::OnLogoutResponse);
}

// The ids are cleared only when the service confirms; after a failed transfer or an error reply
// they stay as they were.
void OnlineProfile::OnLogoutResponse(const std::string& sReply)
{
    const auto pReply = ParseReply(METHOD_LOGOUT, sReply);
    if (!pReply || ReplyHasError(METHOD_LOGOUT, *pReply))
        return;
    Vision::Error.SystemMessage("Logged out of profile server.");
    m_sSessionID.clear();
    m_sUserID.clear();
}

void OnlineProfile::SubmitScore(const std::string& sMapName, int iScore)
{
    if (!IsSteamRunning())
    {
        Vision::Error.Warning("Not logged into Steam, so cannot submit score!");
        return;
    }
    const std::string sTicket = GetAuthSessionTicket();
    MapSettings_s settings;
    // The settings are loaded under the game manager's current map name while "mapname" comes from
    // the caller, so checksum and name agree only while the scored map is the current one.
    settings.LoadSettings(Nimbral::GameManager::Instance().GetCurrentMapName().AsChar(), 0);

    JsonObject score;
    // The total is sent as text, 1500 as "1500", which also keeps it clear of the number writer's
    // six significant digits.
    score[u"total"] = std::make_unique<JsonValue>(ToJsonString(std::to_string(iScore)));
    JsonObject root;
    root[u"score"] = std::make_unique<JsonValue>(std::move(score));
    root[u"ticket"] = std::make_unique<JsonValue>(ToJsonString(sTicket));
    root[u"mapname"] = std::make_unique<JsonValue>(ToJsonString(sMapName));
    // JsonString has to be spelled out: a bare u"1" decays to a pointer, which converts to bool in
    // preference to a string, and the member would be written as true.
    root[u"version"] = std::make_unique<JsonValue>(JsonString(u"1"));
    root[u"userguid"] = std::make_unique<JsonValue>(ToJsonString(m_sUserID));
    root[u"crc"] = std::make_unique<JsonValue>(ToJsonString(std::to_string(settings.m_iMapCRC)));
    m_sMostRecentMap = sMapName;
    // Members leave in key order whatever the order of the assignments above: crc, mapname, score,
    // ticket, userguid, version.
    const JsonValue request(std::move(root));
    SubmitScoreJson(StringifyJsonUTF8(&request));
}

// Sends a finished JSON text. A ticket inside it has to be the one in m_hTicket, since that handle
// is tied to this request and cancelled once its reply has been handled.
void OnlineProfile::SubmitScoreJson(const std::string& sJson)
{
    ScheduleHttpPostRequest(METHOD_SUBMIT_SCORE, sJson, &OnlineProfile::OnSubmitScoreResponse);
}

void OnlineProfile::OnSubmitScoreResponse(const std::string& sReply)
{
    const auto pReply = ParseJson(sReply);
    if (!pReply || pReply->GetType() != JSON_OBJECT)
    {
        RunStatusText("HUD.ScoreScreen.SetStatusText", "$PROFILE_SCORE_SUBMIT_FAIL ");
        Vision::Error.Warning("Failed to parse response: %s", sReply.c_str());
        return;
    }
    if (ReplyHasError(METHOD_SUBMIT_SCORE, *pReply))
    {
        RunStatusText("HUD.ScoreScreen.SetStatusText", "$PROFILE_SCORE_SUBMIT_FAIL ");
        return;
    }
    Vision::Error.SystemMessage("Successfully submitted score");
    RunStatusText("HUD.ScoreScreen.SetStatusText", "$PROFILE_SCORE_SUBMITTED ");
}

// sPage is joined to the base address with no separator and must have no query part of its own,
// because "?sessionid=" follows it. Without a Steam client nothing happens.
void OnlineProfile::BrowseToPageWithSession(const std::string& sPage)
{
    SteamClient* pClient = SteamManager::ms_instance.GetClient();
    if (!pClient)
        return;
    pClient->ActivateGameOverlayToWebPage(
        (m_Settings.m_sBaseURL + sPage + "?sessionid=" + m_sSessionID).c_str());
}
} // namespace TorvaneBase
