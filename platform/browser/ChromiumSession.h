#pragma once
// One headless Chromium process driven over its DevTools protocol: the live page of one
// browser window.
//
// The process is started with --remote-debugging-pipe: it reads commands on its descriptor 3
// and writes replies and events on its descriptor 4, each message one JSON text ended by a NUL
// byte. A worker thread owns both pipes. It attaches to the browser's one page and sets it up
// (page and script events, every request of the page held until the window decides on it, every
// new target attached paused so that it can be closed before it runs, title changes and the
// page's messages to the host reported), and only once the browser has confirmed all of that
// does it send the commands the window queued, in their order: no navigation can run before the
// requests are held. What the browser says becomes events the window takes on the main thread.
// The main thread never waits for the browser: commands are queued and events taken as they are
// there.
//
// The worker also asks the page a trivial question every PING_INTERVAL: a page whose script
// never yields cannot answer, and one left unanswered past the response bound is reported as
// unresponsive, and as responsive again when the answer comes. The browser holds every question
// to a page that is navigating until the new document has committed (fetched, and on a loaded
// machine its renderer slow to start): the bound counts only from then, so that a page that loads
// is not taken for a hung one.
//
// Screencast frames arrive as base64 PNG. The worker acknowledges each as it arrives, and decodes
// to 32-bit pixels (red first) only the newest of those read together. The browser sends no frame
// while MAX_FRAMES_UNACKNOWLEDGED wait for their acknowledgement: it drops what the page paints
// meanwhile and never sends it later, so a page that changed then and stopped would be shown as it
// was before, for good. Acknowledging at once makes that rare, and the worker notices when it may
// have happened: the browser answers each acknowledgement, and its answers and frames come in the
// order it dealt with them, so a frame that arrives while all but one of that many earlier ones
// are unanswered was sent at the limit. Should no frame follow once the browser takes frames
// again, the worker restarts the screencast, which sends the page as it is. Of the frames the
// window has not taken yet only the newest is kept.
//
// The browser and every process it starts form a process group of their own. Stop (and the
// destructor) kill that group, and only it, at once; the browser is then reaped and its profile
// folder removed off the caller's thread. Should this process die first, the browser sees its
// pipe close and ends itself.
//
// The profile folder holds everything of the browser: its temporary folder too (TMPDIR points
// inside it), so removing the folder removes all it wrote. The folder is locked (flock) for as
// long as its game may use it, until it is removed; a folder of this kind that nobody holds
// locked and no browser runs in was left by a game that was killed, and is removed by the next
// start of the kit (RemoveStaleProfiles).
//
// The renderers run in Chromium's sandbox, which needs an unprivileged user: only a game run as
// root starts the browser with --no-sandbox, and says so with a warning.
//
// A session started for one origin connects to that origin's host and port and to nothing else:
// every other name or address fails to resolve inside the browser (its host resolver rules), for
// the page, for any window it opens and for the browser itself, whatever the window decided on a
// request. Holding requests in the protocol cannot promise that alone: a window the page opens is
// closed through the protocol, which ends the hold on its requests before the window has gone.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace TorvaneBase
{
class JsonValue;
}

namespace Berkelium
{
// What the browser reported, in the order it did.
struct BrowserEvent_s
{
    enum Kind_e
    {
        NAVIGATION_REQUEST, // a document is about to be requested: m_sText URL, m_sRequestId, m_bFlag main
                            // frame
        LOADING,            // the page started (m_bFlag true) or stopped loading
        ADDRESS,            // the page's address changed: m_sText URL
        LOAD,               // the page has loaded
        TITLE,              // the page's title changed: m_sWide
        FRAME,              // the page painted: m_Pixels (m_iWidth x m_iHeight), scrolled to m_iScrollX, Y
        CONSOLE,            // a console message: m_sWide
        DIALOG,             // a script dialog (already dismissed): m_sWide its message
        LOAD_ERROR,         // the page's address could not be loaded: m_sText URL, m_iCode
        CREATED_WINDOW,     // the page opened a new window (already closed)
        CRASHED,            // the browser or its page is gone
        RESOURCE_REQUEST,   // anything else the page is about to request: m_sText URL, m_sRequestId
        UNRESPONSIVE,       // the page has left a question unanswered past the response bound
        RESPONSIVE,         // ... and has answered it
        EXTERNAL_HOST,      // the page's window.externalHost.postMessage: m_sWide its text
    };
    Kind_e m_eKind = LOADING;
    std::string m_sText;
    std::string m_sRequestId;
    std::u16string m_sWide;
    bool m_bFlag = false;
    int m_iCode = 0;
    std::vector<uint8_t> m_Pixels;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iScrollX = 0;
    int m_iScrollY = 0;
};

class ChromiumSession
{
public:
    // A frame wider or higher than this is refused: the web view is at most 1024 x 768.
    static constexpr int MAX_FRAME_SIDE = 8192;
    // A message longer than this means the browser is broken: the session ends.
    static constexpr size_t MAX_MESSAGE_BYTES = 64u << 20;
    // Chromium's number for a load that was stopped before it finished (its net::ERR_ABORTED).
    static constexpr int ERROR_ABORTED = -3;
    // A load error the browser named in a way not known here.
    static constexpr int ERROR_OTHER = -2;

    // The browser sends no frame while this many wait for their acknowledgement: two or three, by
    // its version. The lower is taken; a frame taken for one sent at the limit costs no more than
    // a restart of the screencast that was not needed.
    static constexpr int MAX_FRAMES_UNACKNOWLEDGED = 2;
    // A frame the browser may have dropped is asked for again when no other has come this long
    // after the browser took frames again: a page still changing sends one sooner.
    static constexpr int FRAME_REFRESH_QUIET_MS = 100;
    // A document the page committed or loaded paints at least once, but the browser may not send
    // it: its screencast follows a renderer of a new process only from the first paint after it
    // has found it, which on a loaded machine can come after the document's only paint. When no
    // frame has come this long after the commit or the load, the screencast is started again, and
    // again at twice the wait (up to FRAME_AFTER_DOCUMENT_MAX_MS) until one comes.
    static constexpr int FRAME_AFTER_DOCUMENT_MS = 500;
    static constexpr int FRAME_AFTER_DOCUMENT_MAX_MS = 8000;

    // The page is asked this often whether it answers.
    static constexpr int PING_INTERVAL_MS = 1000;
    // An unanswered question is a hung page after this long, unless SetResponseBound says
    // otherwise.
    static constexpr int DEFAULT_RESPONSE_BOUND_MS = 5000;
    // The host resolver rule that leaves nothing reachable.
    static constexpr const char* NOTHING_REACHABLE = "MAP * ~NOTFOUND";
    // The start of the name of every profile folder.
    static constexpr const char* PROFILE_PREFIX = "torvane-browser-";

    ChromiumSession() = default;
    ~ChromiumSession();
    ChromiumSession(const ChromiumSession&) = delete;
    ChromiumSession& operator=(const ChromiumSession&) = delete;

    // Starts the browser with a fresh profile folder inside sHome, its window iWidth x iHeight;
    // false when it cannot be started. With an origin, the browser reaches that one alone
    // (ReachableRules).
    bool Start(const std::string& sBrowser, const std::string& sHome, int iWidth, int iHeight,
               const std::optional<std::string>& reachableOrigin = std::nullopt);
    // The browser's host resolver rules that leave only the origin's host and port reachable
    // ("scheme://host" or "scheme://host:port", http or https, the host ASCII letters, digits, '.',
    // '-' and '_' or an address in brackets, the port 1 to 65535): that host and port map to
    // themselves, every other to a name that is never found. Anything else leaves nothing
    // reachable.
    static std::string ReachableRules(const std::string& sOrigin);
    // The response bound of the sessions started from now on (a machine too loaded to answer
    // within the default would report pages that only wait for it). At least 1 ms.
    static void SetResponseBound(int iMilliseconds);
    static int GetResponseBound();
    // Removes the profile folders in sHome that no game holds and no browser runs in; returns
    // how many it removed.
    static int RemoveStaleProfiles(const std::string& sHome);
    // Whether the browser must run without its sandbox: the sandbox refuses a root user.
    static bool NeedsNoSandbox();
    // Ends the worker and kills the browser's process group at once; the process is reaped and
    // the profile folder removed by a thread of the kit's own. Idempotent.
    void Stop();
    // Waits until every browser stopped so far has been reaped and its folder removed.
    static void WaitForEnded();
    bool IsRunning() const { return m_Pid > 0; }

    // Queues a command for the page: sParams is the JSON object of its parameters. A navigation
    // (Page.navigate) names its URL so that a failure can be reported with it.
    void Send(const std::string& sMethod, const std::string& sParams);
    void SendNavigation(const std::string& sURL);
    // Moves the events reported since the last call to the end of the list.
    void TakeEvents(std::deque<BrowserEvent_s>& events);

    pid_t GetProcessId() const { return m_Pid; }
    const std::string& GetProfileDirectory() const { return m_sProfile; }

    // The browser to run: TORVANE_CHROMIUM, else "chromium" or "chromium-browser" on the PATH;
    // empty when none is found.
    static std::string FindBrowser();
    // A JSON string of UTF-8 text (false when the text is not UTF-8).
    static bool Quote(const std::string& sText, std::string& sQuoted);
    // Base64 (the standard alphabet, padded) to bytes; false on any other character or length.
    static bool DecodeBase64(const std::u16string& sText, std::vector<uint8_t>& bytes);
    // A PNG picture to 32-bit pixels, red first; false when it is not one or is too large.
    static bool DecodePNG(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, int& iWidth,
                          int& iHeight);
    // Chromium's number for a load error named "net::ERR_..."; ERROR_OTHER for names not known.
    static int NetErrorCode(const std::string& sErrorText);

private:
    struct Command_s
    {
        std::string m_sMethod;
        std::string m_sParams;
        std::string m_sURL; // of a navigation
    };
    enum Reply_e
    {
        REPLY_NONE,
        REPLY_TARGETS,
        REPLY_ATTACH,
        REPLY_SETUP,
        REPLY_NAVIGATION,
        REPLY_PING,
        REPLY_HOLD,
        REPLY_FRAME_ACK,
    };

    void Run();
    void HandleMessage(const std::string& sMessage);
    void HandleReply(int iId, const TorvaneBase::JsonValue& message);
    void HandleEvent(const std::string& sMethod, const TorvaneBase::JsonValue& params);
    // Acknowledges the frame and keeps it as the one to decode.
    void HandleFrame(const TorvaneBase::JsonValue& params);
    // Decodes the frame kept last, if any, and passes it to the window.
    void DecodeFrame();
    // Restarts the screencast when a frame may have been dropped, or a new document has shown
    // nothing yet, and none came since; returns how long poll may wait until then (-1: no limit).
    int CheckFrameRefresh();
    // The page committed or loaded a document: a frame of it is due.
    void AwaitDocumentFrame();
    // bPage: to the page's session, or to sSession when one is given; else to the browser.
    int Write(const std::string& sMethod, const std::string& sParams, bool bPage, Reply_e eReply,
              const std::string& sURL = std::string(), const std::string& sSession = std::string());
    void FlushCommands();
    // Writes what the pipe takes of the commands written; a browser gone fails the session.
    void WriteOut();
    void Post(BrowserEvent_s event);
    void Fail();
    // Sends the next question to the page or notices one left unanswered; returns how long
    // poll may wait for the next of these (-1: no limit).
    int CheckResponse();
    void HandleAttached(const TorvaneBase::JsonValue& params);
    // The page began a navigation, or it committed or ended: the response bound waits meanwhile.
    void StartNavigating();
    void EndNavigating();

    pid_t m_Pid = -1;
    std::string m_sProfile;
    int m_iProfileLock = -1; // the profile folder, locked for as long as this session may use it
    int m_iCommandFd = -1;   // our end of the browser's descriptor 3
    int m_iEventFd = -1;     // our end of the browser's descriptor 4
    int m_iWakeRead = -1;
    int m_iWakeWrite = -1;
    std::thread m_Worker;

    // Shared with the worker.
    std::mutex m_Mutex;
    std::deque<Command_s> m_Commands;
    std::deque<BrowserEvent_s> m_Events;
    bool m_bStopping = false;
    bool m_bGone = false; // the worker has ended: commands are dropped

    // The worker's own.
    std::string m_sIn;
    std::string m_sOut;
    int m_iNextId = 1;
    std::map<int, Reply_e> m_Replies;
    std::map<int, std::string> m_NavigationURLs;
    // Windows the page opened whose requests are being held, by the command that holds them:
    // their target and session.
    std::map<int, std::pair<std::string, std::string>> m_Holding;
    std::string m_sTargetId;
    std::string m_sSessionId;
    int m_iSetupPending = -1; // setup replies still awaited; -1 before setup was sent
    bool m_bReady = false;
    bool m_bFailed = false;
    std::u16string m_sTitle;
    // The newest frame not yet decoded: its base64 PNG and scroll offset.
    bool m_bFramePending = false;
    std::u16string m_sFrameData;
    int m_iFrameScrollX = 0;
    int m_iFrameScrollY = 0;
    int m_iAcksUnanswered = 0;
    bool m_bFrameMayBeDropped = false; // the last frame came at the limit
    bool m_bAwaitingFrame = false;     // no frame came since the page committed or loaded a document
    int m_iAwaitFrameMs = FRAME_AFTER_DOCUMENT_MS; // the wait before the next restart for it
    int64_t m_iFrameRefreshMs = 0;     // when to ask again for the page as it is; 0 when not due
    std::string m_sScreencast;         // the parameters of the screencast running; empty when none
    int m_iResponseBoundMs = DEFAULT_RESPONSE_BOUND_MS;
    int m_iPingId = 0; // the question awaiting its answer; 0 when none
    int64_t m_iPingSentMs = 0;
    int64_t m_iNextPingMs = 0;
    bool m_bUnresponsive = false;
    bool m_bNavigating = false;         // the page navigates and has not committed yet
    std::string m_sNavigationRequestId; // the document request of that navigation held last
};
} // namespace Berkelium
