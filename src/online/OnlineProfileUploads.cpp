// The profile client's file uploads: a map (blocking, with progress lines or the caller's
// progress function) and a screenshot (on the worker, driving the transfer bar). Both post a
// multipart form with a file part and text parts, and read the service's XML reply:
//   <loginResponse><error>0</error><feedback>text</feedback></loginResponse>
// "error" 0 is success; any other integer is a refusal whose "feedback" is shown as a warning.
#include "nimbral/FileManager.h"
#include "nimbral/ScriptTools.h"
#include "online/OnlineProfile.h"
#include "online/OnlineWorker.h"
#include "vision/VisError.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>

namespace TorvaneBase
{
namespace
{
constexpr const char* SCREENSHOT_FILE = "profiles/screenshot1.jpg";

// Divides by fTotal, so a caller must first make sure it is above zero; both callers do. 512 of
// 2048 bytes prints 25 percent.
void ShowProgressLine(double fUploaded, double fTotal)
{
    Vision::Error.SystemMessage("Upload progress: %f/%f, %f percent", fUploaded, fTotal,
                                fUploaded / fTotal * 100.0);
}

void SetTransferBar(int iPercent, float fDelay)
{
    Nimbral::ScriptTools::RunLuaScript(nullptr, "HUD.SetTransferBarCurrentAndGoal", false, "iisf", iPercent,
                                       100, "Screenshot", fDelay);
}
} // namespace

// The form lists the file part first and "submit" last. A map adds "new" and "mapid" to the seven
// parts that both uploads share. The text is copied into the parts, while the file goes in as a
// path, so the file must still be there when the transfer reads it.
std::vector<HttpFormPart_s>
OnlineProfile::BuildUploadForm(const char* szFilePart, const std::string& sFilePath,
                               const std::string& sFileName, const std::string& sShortName,
                               const std::string& sLongName, const std::string& sDescription,
                               const std::string& sSessionID, bool bMap) const
{
    std::vector<HttpFormPart_s> parts;
    parts.push_back({szFilePart, sFilePath, "", true});
    parts.push_back({"filename", sFileName, "text/html", false});
    parts.push_back({"shortname", sShortName, "text/html", false});
    parts.push_back({"longname", sLongName, "text/html", false});
    parts.push_back({"description", sDescription, "text/html", false});
    if (bMap)
        parts.push_back({"new", "0", "text/html", false});
    parts.push_back({"sessionid", sSessionID, "text/html", false});
    if (bMap)
        parts.push_back({"mapid", m_sMapID, "text/html", false});
    parts.push_back({"submit", "send", "", false});
    return parts;
}

// Runs the whole transfer on the calling thread and has logged the outcome by the time it returns.
void OnlineProfile::UploadMap(const MapInformation_s& info, ProgressFunc pfnProgress)
{
    const std::vector<HttpFormPart_s> parts =
        BuildUploadForm("map", info.m_sFilePath, info.m_sFileName, info.m_sShortName, info.m_sLongName,
                        info.m_sDescription, m_sSessionID, true);
    // Bridges two opposite conventions: the transfer goes on while this returns true, whereas a
    // libcurl-style function goes on while it returns 0. The download figures and the user pointer
    // are passed as zero and null.
    const HttpProgressFunc fnProgress = [pfnProgress](double fTotal, double fUploaded)
    {
        if (pfnProgress)
            return pfnProgress(nullptr, 0.0, 0.0, fTotal, fUploaded) == 0;
        // libcurl reports a total of 0 until it knows the size; such calls print nothing, which
        // keeps the percentage from dividing by zero.
        if (fTotal > 0.0)
            ShowProgressLine(fUploaded, fTotal);
        return true;
    };
    const HttpResult_s result = HttpPostForm(GetMapUploadURL(), parts, m_Settings.m_Limits, fnProgress);
    if (!result.m_bPerformed)
    {
        // A "no handle" failure ends without a warning from here; other failures are logged with
        // the transfer's own text.
        if (result.m_sError != "no handle")
            Vision::Error.Warning("OnlineProfile: map upload failed: %s", result.m_sError.c_str());
        return;
    }
    OnMapUploadResponse(result.m_sReply);
}

void OnlineProfile::UploadScreenshot()
{
    // The headless engine draws nothing to save: whatever the file holds is sent, as after a
    // failed save.
    ScreenshotInformation_s info;
    info.m_sShortName = info.m_sLongName = info.m_sDescription = "screenshot1";
    info.m_sFilePath = Nimbral::FileManager::Instance().GetUserDirectory() + "/" + SCREENSHOT_FILE;
    info.m_sFileName = SCREENSHOT_FILE;
    UploadScreenshot(info);
}

// Returns as soon as the task is queued. The form, address and limits are copied here, so a logout
// or a settings change before the worker gets to the task doesn't alter what it sends.
void OnlineProfile::UploadScreenshot(const ScreenshotInformation_s& info)
{
    // The worker must already exist, since the pointer is used unchecked. The task may keep it raw
    // because the worker's destructor joins its thread before the object goes away.
    OnlineWorker* pWorker = m_pWorker.get();
    const std::vector<HttpFormPart_s> parts =
        BuildUploadForm("shot", info.m_sFilePath, info.m_sFileName, info.m_sShortName, info.m_sLongName,
                        info.m_sDescription, m_sSessionID, false);
    pWorker->Schedule(
        "the screenshot upload",
        [pWorker, parts, sURL = GetScreenshotUploadURL(), limits = m_Settings.m_Limits]
        {
            // Queued ahead of the transfer, so the bar is shown and set to 0 before any progress
            // step reaches it.
            pWorker->PostToMain(
                []
                {
                    Nimbral::ScriptTools::DoGlobalLuaString("HUD.ShowTransferBar()");
                    SetTransferBar(0, 0.0f);
                });
            // No real percentage equals -1, so the first report with a known total moves the bar
            // even at 0. The reference captured below stays valid because HttpPostForm returns
            // before this variable goes out of scope.
            int iLastPercent = -1;
            const HttpProgressFunc fnProgress = [pWorker, &iLastPercent](double fTotal, double fUploaded)
            {
                // Returning false cuts the transfer short, which lets Abort's join finish without
                // waiting for the full time-out.
                if (pWorker->IsAborting())
                    return false;
                if (fTotal <= 0.0)
                    return true;
                // The cast drops the fraction: 1999 of 2000 bytes is 99.95 and shows 99, so 100
                // appears only once everything has been sent.
                const int iPercent = static_cast<int>(fUploaded / fTotal * 100.0);
                // libcurl reports many times a second; the bar moves when the whole percent does.
                if (iPercent != iLastPercent)
                {
                    iLastPercent = iPercent;
                    pWorker->PostToMain(
                        [fUploaded, fTotal, iPercent]
                        {
                            ShowProgressLine(fUploaded, fTotal);
                            SetTransferBar(iPercent, 0.15f);
                        });
                }
                return true;
            };
            HttpResult_s result = HttpPostForm(sURL, parts, limits, fnProgress);
            pWorker->PostToMain(
                [result = std::move(result)]
                {
                    if (result.m_bPerformed)
                        OnlineProfile::Instance().OnScreenshotUploadResponse(result.m_sReply);
                    else if (result.m_sError != "no handle")
                        Vision::Error.Warning("OnlineProfile: screenshot upload failed: %s",
                                              result.m_sError.c_str());
                    // Runs after success, refusal and failure alike. Completions keep their order,
                    // so the bar is hidden after its last progress step.
                    Nimbral::ScriptTools::DoGlobalLuaString("HUD.HideTransferBar()");
                });
        });
}

void OnlineProfile::OnMapUploadResponse(const std::string& sReply)
{
    HandleUploadReply(sReply, "map upload", "Map uploaded successfully!");
}

void OnlineProfile::OnScreenshotUploadResponse(const std::string& sReply)
{
    HandleUploadReply(sReply, "screenshot upload", "Screenshot uploaded successfully!");
}

// Each way out logs one line. An error of "0" logs szSuccess; "3" with the feedback "Map too big"
// logs that text as a warning.
void OnlineProfile::HandleUploadReply(const std::string& sReply, const char* szWhat, const char* szSuccess)
{
    tinyxml2::XMLDocument doc;
    const tinyxml2::XMLElement* pRoot = nullptr;
    if (doc.Parse(sReply.data(), sReply.size()) == tinyxml2::XML_SUCCESS)
        pRoot = doc.FirstChildElement("loginResponse");
    const tinyxml2::XMLElement* pError = pRoot ? pRoot->FirstChildElement("error") : nullptr;
    // GetText gives null for an empty element, so <error/> ends in the same warning as unparsable
    // text, another root or a missing "error".
    const char* szError = pError ? pError->GetText() : nullptr;
    if (!szError)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply is not a loginResponse with an error code",
                              szWhat);
        return;
    }
    // The whole text must be one integer: "0x" or "1abc" is no answer the service gives.
    char* pEnd = nullptr;
    // strtol sets errno on overflow but never clears it; a stale ERANGE would turn a good code
    // into a refusal.
    errno = 0;
    const long iError = std::strtol(szError, &pEnd, 10);
    // The three tests catch text without digits, text left over after the number ("0x" stops at
    // the x, "0 " at the space) and a value too large for long.
    if (pEnd == szError || *pEnd != '\0' || errno == ERANGE)
    {
        Vision::Error.Warning("OnlineProfile: %s: the reply's error code is not an integer", szWhat);
        return;
    }
    if (iError != 0)
    {
        const tinyxml2::XMLElement* pFeedback = pRoot->FirstChildElement("feedback");
        const char* szFeedback = pFeedback ? pFeedback->GetText() : nullptr;
        // Passed through "%s" so that a percent sign in the service's text isn't read as a format.
        // Without feedback the warning is empty, but still logged.
        Vision::Error.Warning("%s", szFeedback ? szFeedback : "");
        return;
    }
    Vision::Error.SystemMessage("%s", szSuccess);
}
} // namespace TorvaneBase
