// A game's browser in a process of its own, for the web view's tests that need one: to see the
// renderers of a browser started by another user, or to kill a game that has a browser running.
//
//   webview_probe sandbox HOME   starts a browser with its profile in HOME, waits for the first
//                                frame of its page, prints "nosandbox 0|1" (whether the browser
//                                was started without its sandbox), one "renderer PID SECCOMP" per
//                                renderer process (SECCOMP: the Seccomp field of its status),
//                                and "warning TEXT" for each warning logged; then ends it.
//   webview_probe hold HOME URL  starts a browser with its profile in HOME, loads URL, prints
//                                "profile DIR" once the page has loaded and a frame has been
//                                painted, and waits to be killed.
// Exit 0 when all went as said; 2 on a wrong command line, 1 on any other failure.
#include "TestSupport.h"
#include "browser/ChromiumSession.h"
#include "os/ProcessFile.h"
#include "vision/VisError.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

using Berkelium::BrowserEvent_s;
using Berkelium::ChromiumSession;

namespace
{
std::string ReadFile(const std::filesystem::path& path)
{
    return OS::ReadProcessFile(path);
}

// Runs the session, letting every request through, until a frame was painted and, with
// bNeedLoad, the page has loaded. Either may come first: a page that paints before its load event
// and never changes again paints nothing after it.
bool WaitForFrame(ChromiumSession& session, bool bNeedLoad)
{
    bool bLoaded = !bNeedLoad, bPainted = false;
    return TestSupport::WaitUntil(
        [&]
        {
            std::deque<BrowserEvent_s> events;
            session.TakeEvents(events);
            for (const BrowserEvent_s& event : events)
            {
                if (event.m_eKind == BrowserEvent_s::NAVIGATION_REQUEST ||
                    event.m_eKind == BrowserEvent_s::RESOURCE_REQUEST)
                {
                    std::string sRequest;
                    ChromiumSession::Quote(event.m_sRequestId, sRequest);
                    session.Send("Fetch.continueRequest", "{\"requestId\":" + sRequest + "}");
                }
                bLoaded = bLoaded || event.m_eKind == BrowserEvent_s::LOAD;
                bPainted = bPainted || event.m_eKind == BrowserEvent_s::FRAME;
            }
            return bLoaded && bPainted;
        },
        // As long as the test's own wait for a browser's step (WebViewBrowserTest).
        std::chrono::milliseconds(180000));
}

void StartScreencast(ChromiumSession& session)
{
    session.Send("Emulation.setDeviceMetricsOverride",
                 "{\"width\":64,\"height\":48,\"deviceScaleFactor\":1,\"mobile\":false}");
    session.Send("Page.startScreencast", "{\"format\":\"png\"}");
}
} // namespace

int main(int argc, char** argv)
{
    const std::string sMode = argc > 1 ? argv[1] : "";
    if (!((sMode == "sandbox" && argc == 3) || (sMode == "hold" && argc == 4)))
    {
        std::fprintf(stderr, "usage: webview_probe sandbox HOME | hold HOME URL\n");
        return 2;
    }
    VisLogCapture log;
    ChromiumSession session;
    if (!session.Start(ChromiumSession::FindBrowser(), argv[2], 64, 48))
    {
        std::fprintf(stderr, "the browser did not start\n");
        return 1;
    }
    StartScreencast(session);
    if (sMode == "hold")
    {
        session.SendNavigation(argv[3]);
        if (!WaitForFrame(session, true))
            return 1;
        std::printf("profile %s\n", session.GetProfileDirectory().c_str());
        std::fflush(stdout);
        while (true)
            pause();
    }
    if (!WaitForFrame(session, false))
    {
        std::fprintf(stderr, "the page never painted\n");
        return 1;
    }
    const pid_t iGroup = session.GetProcessId();
    const std::string sBrowserLine = ReadFile("/proc/" + std::to_string(iGroup) + "/cmdline");
    std::printf("nosandbox %d\n", sBrowserLine.find(std::string("--no-sandbox") + '\0') != std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string sPid = entry.path().filename().string();
        if (sPid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string sStat = ReadFile(entry.path() / "stat");
        const size_t iName = sStat.rfind(')');
        if (iName == std::string::npos)
            continue;
        std::istringstream fields(sStat.substr(iName + 2));
        char cState = 0;
        pid_t iParent = 0, iProcessGroup = 0;
        fields >> cState >> iParent >> iProcessGroup;
        if (iProcessGroup != iGroup ||
            ReadFile(entry.path() / "cmdline").find("--type=renderer") == std::string::npos)
            continue;
        std::string sSeccomp = "?";
        std::istringstream status(ReadFile(entry.path() / "status"));
        for (std::string sLine; std::getline(status, sLine);)
            if (sLine.rfind("Seccomp:", 0) == 0)
                sSeccomp = sLine.substr(sLine.find_first_not_of(" \t", 8));
        std::printf("renderer %s %s\n", entry.path().filename().c_str(), sSeccomp.c_str());
    }
    for (const std::string& sWarning : log.GetTexts(VLogLevel_e::Warning))
        std::printf("warning %s\n", sWarning.c_str());
    session.Stop();
    ChromiumSession::WaitForEnded();
    return 0;
}
