#pragma once
// The client of the profile web service: sign-up, login by the service user's authentication
// ticket, logout, name and e-mail checks, score uploads, map and screenshot uploads, and the
// service's pages opened with the session.
//
// Every request is an HTTP POST of a multipart form: "interface" names the service method and
// "data" holds a JSON object (UTF-8); replies are JSON objects. Uploads post a file part with
// text parts and get a small XML reply ("loginResponse" holding "error" and "feedback").
//
// Threads. Login, logout, the two checks and the map upload run on the calling (main) thread and
// return when their transfer has ended; the caller reads their result at once. Sign-up, the score
// upload and the screenshot upload run on the online worker: what they send is copied into the
// task on the main thread, and their replies, log lines and script calls are carried out on the
// main thread by Update (joined to the engine's per-frame callback by Init), in the order the
// worker produced them. Every transfer is bounded by the connect and total time-outs and the
// low-speed limit of the settings, so a silent service costs a blocking request at most the total
// time-out and never stalls the frame loop for a background one.
//
// Secrets. Passwords, tickets and session ids travel only in form bodies and in the page URLs
// handed to the overlay or the in-game browser; none of them is written to the log. Sign-up and
// login refuse a plain-http service unless it is on this machine (loopback). The authentication
// ticket of a background request (sign-up, score) is cancelled once its reply has been handled;
// the login's when a new one replaces it and when the session ends.
//
// Replies are checked before use: a reply that is not a JSON object, or that lacks a member the
// handler reads or carries it as another kind, is a failure with a warning naming the method and
// the member; nothing of it is applied.

#include "online/HttpTransfer.h"
#include "steam/SteamTypes.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

class IVisCallbackHandler_cl;

namespace TorvaneBase
{
class JsonValue;
class OnlineWorker;

struct MapInformation_s
{
    std::string m_sShortName;
    std::string m_sLongName;
    std::string m_sDescription;
    std::string m_sFilePath; // the map file to send
    std::string m_sFileName; // sent as a text field
};

struct ScreenshotInformation_s
{
    std::string m_sShortName;
    std::string m_sLongName;
    std::string m_sDescription;
    std::string m_sFilePath; // absolute path of the image
    std::string m_sFileName;
};

// The service's addresses and the transfers' bounds: settings with defaults, changed by the host
// program (and by tests) before Init.
struct OnlineProfileSettings_s
{
    // The service's site root, ending in "/". The local profile service listens here by default.
    std::string m_sBaseURL = "http://127.0.0.1:8080/";
    // Upload addresses; empty: the service URL (which ends with "?lang=" and the language) with
    // "savemap.php" or "savecastleshot.php" appended directly after it.
    std::string m_sMapUploadURL;
    std::string m_sScreenshotUploadURL;
    HttpLimits_s m_Limits;
};

class OnlineProfile
{
public:
    static OnlineProfile m_sInstance;
    static OnlineProfile& Instance() { return m_sInstance; }

    // Upload progress as libcurl reports it: user data, download total, downloaded, upload
    // total, uploaded; a non-zero result aborts the transfer.
    using ProgressFunc = int (*)(void* pUser, double fDownTotal, double fDown, double fUpTotal, double fUp);

    OnlineProfile();
    ~OnlineProfile();
    OnlineProfile(const OnlineProfile&) = delete;
    OnlineProfile& operator=(const OnlineProfile&) = delete;

    OnlineProfileSettings_s& GetSettings() { return m_Settings; }

    // Builds the service URL, initialises the HTTP library and joins the per-frame callback;
    // false when the HTTP library cannot be initialised.
    bool Init();
    // Flush, Logout, then CleanUpHttp: what was scheduled reaches the service before the session
    // ends (or is reported).
    void DeInit();
    // The HTTP library's global clean-up, only when Init initialised it (so it pairs with Init).
    static void CleanUpHttp();

    // Main thread, once per frame: carries out what the worker has finished.
    void Update();
    // Whether background work or its completions are still outstanding.
    bool HasPendingWork() const;
    // Waits for the background transfers scheduled so far and carries out their results, so that
    // nothing sent is dropped at shutdown. The wait is bounded by the total time-out of the
    // settings: past it the transfer under way is cut short (and reports its failure) and each
    // transfer not yet started is named in a warning, "OnlineProfile: <method> was not sent: the
    // shutdown came first".
    void Flush();

    void CreateUser(const std::string& sEmail, const std::string& sUsername, const std::string& sPassword);
    bool Login();
    bool ValidateUsername(const std::string& sName);
    bool ValidateEmail(const std::string& sEmail);
    // Asks the service to end the session and cancels the session's ticket. Without Steam,
    // nothing is posted.
    void Logout();
    void SubmitScore(const std::string& sMapName, int iScore);
    // Schedules a score upload whose JSON text the caller built (the script library's request).
    void SubmitScoreJson(const std::string& sJson);
    void BrowseToPageWithSession(const std::string& sPage);

    // Blocks until the transfer has ended; pfnProgress null gives the default progress lines.
    void UploadMap(const MapInformation_s& info, ProgressFunc pfnProgress = nullptr);
    // Uploads "profiles/screenshot1.jpg" of the user folder as the screenshot.
    void UploadScreenshot();
    void UploadScreenshot(const ScreenshotInformation_s& info);

    bool IsLoggedIn() const { return !m_sSessionID.empty(); }
    const std::string& GetSessionID() const { return m_sSessionID; }
    const std::string& GetUserID() const { return m_sUserID; }
    const std::string& GetURL() const { return m_Settings.m_sBaseURL; }
    const std::string& GetServiceURL() const { return m_sServiceURL; }
    const std::string& GetMostRecentMap() const { return m_sMostRecentMap; }
    // For a score upload built by its caller (SubmitScoreJson).
    void SetMostRecentMap(const std::string& sMapName) { m_sMostRecentMap = sMapName; }
    // Whether the service user's client has started (requests that carry a ticket need it).
    bool IsSteamRunning() const;
    std::string GetMapUploadURL() const;
    std::string GetScreenshotUploadURL() const;

    // The JSON text of one object of string members, in the given order.
    static std::string BuildJsonObject(const std::pair<const char*, std::string>* pPairs, int iCount);
    // A fresh ticket as hexadecimal text (the previous one cancelled), empty on failure.
    std::string GetAuthSessionTicket();

    // Back to the state of a fresh process (tests): logged out, worker stopped, settings kept.
    void Reset();

    // An upload's XML reply (outside data) read and told in exactly one log line: szSuccess, the
    // service's feedback for a refusal, or a warning naming szWhat for a reply that is no answer.
    static void HandleUploadReply(const std::string& sReply, const char* szWhat, const char* szSuccess);

private:
    using ReplyHandler = void (OnlineProfile::*)(const std::string& sReply);
    struct Request_s;

    // One blocking request on the calling thread; the handler runs on that thread.
    void DoHttpPostRequest(const char* szMethod, const std::string& sJson, const std::string& sURL,
                           ReplyHandler pfnHandler);
    // The same on the worker; the handler runs on the main thread.
    void ScheduleHttpPostRequest(const char* szMethod, const std::string& sJson, ReplyHandler pfnHandler);
    void HandleTransfer(const char* szMethod, const HttpResult_s& result, ReplyHandler pfnHandler);

    void OnCreateUserResponse(const std::string& sReply);
    void OnLoginResponse(const std::string& sReply);
    void OnValidateUsernameResponse(const std::string& sReply);
    void OnValidateEmailResponse(const std::string& sReply);
    void OnLogoutResponse(const std::string& sReply);
    void OnSubmitScoreResponse(const std::string& sReply);
    void OnMapUploadResponse(const std::string& sReply);
    void OnScreenshotUploadResponse(const std::string& sReply);

    // The reply as a JSON object, or null with a warning naming the method.
    std::unique_ptr<JsonValue> ParseReply(const char* szMethod, const std::string& sReply);
    // Whether the reply reports an error (a warning with its message); a reply without a
    // numeric "error" counts as one.
    bool ReplyHasError(const char* szMethod, const JsonValue& reply);
    // Reads the members a handler needs, with their kinds; false, with a warning, when one is
    // missing or of another kind.
    bool ReadString(const char* szMethod, const JsonValue& reply, const char* szMember, std::string& sOut);
    bool ReadBool(const char* szMethod, const JsonValue& reply, const char* szMember, bool& bOut);
    bool ApplyLoginReply(const char* szMethod, const JsonValue& reply);

    bool MayCarryCredentials(const char* szWhat) const;
    // The current ticket (m_hTicket), or one given.
    void CancelTicket();
    void CancelTicket(HAuthTicket hTicket);
    // The tickets of background requests whose replies never came back (the worker stopped).
    void CancelRequestTickets();
    std::vector<HttpFormPart_s> BuildUploadForm(const char* szFilePart, const std::string& sFilePath,
                                                const std::string& sFileName, const std::string& sShortName,
                                                const std::string& sLongName, const std::string& sDescription,
                                                const std::string& sSessionID, bool bMap) const;

    std::string m_sSessionID;
    std::string m_sUserID;
    bool m_bLoginAccepted = false;
    std::string m_sServiceURL;
    std::string m_sMapID; // sent with map uploads; nothing assigns it
    std::string m_sMostRecentMap;
    bool m_bCheckResult = false;
    OnlineProfileSettings_s m_Settings;
    HAuthTicket m_hTicket = 0;
    std::set<HAuthTicket> m_RequestTickets; // of background requests on their way
    std::unique_ptr<OnlineWorker> m_pWorker;
    std::unique_ptr<IVisCallbackHandler_cl> m_pFrameHandler;
};
} // namespace TorvaneBase
