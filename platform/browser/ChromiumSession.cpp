#include "browser/ChromiumSession.h"

// The protocol's messages are read with the library's own JSON reader; the kit lives inside
// the library, which links it.
#include "online/JsonValue.h"
#include "os/ProcessFile.h"
#include "vision/VisError.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char** environ;

using TorvaneBase::JsonValue;

namespace Berkelium
{
namespace
{
bool IsExecutable(const std::string& sPath)
{
    return !sPath.empty() && access(sPath.c_str(), X_OK) == 0;
}

// The member as UTF-8 text, or empty when it is missing or not a string.
std::string Text(const JsonValue* pObject, const char* szKey)
{
    const JsonValue* pValue =
        pObject ? pObject->Find(TorvaneBase::ToJsonString(szKey), TorvaneBase::JSON_STRING) : nullptr;
    return pValue ? TorvaneBase::EncodeUTF8(pValue->GetString()) : std::string();
}

const JsonValue* Member(const JsonValue* pObject, const char* szKey, TorvaneBase::JsonType_e eType)
{
    return pObject ? pObject->Find(TorvaneBase::ToJsonString(szKey), eType) : nullptr;
}

double Number(const JsonValue* pObject, const char* szKey)
{
    const JsonValue* pValue = Member(pObject, szKey, TorvaneBase::JSON_NUMBER);
    return pValue ? pValue->GetNumber() : 0.0;
}

// A console argument as the console would show it.
std::u16string ArgumentText(const JsonValue& argument)
{
    if (const JsonValue* pValue = argument.Find(u"value"))
    {
        if (pValue->GetType() == TorvaneBase::JSON_STRING)
            return pValue->GetString();
        return pValue->Stringify();
    }
    for (const char16_t* szKey : {u"unserializableValue", u"description", u"type"})
        if (const JsonValue* pValue = argument.Find(szKey, TorvaneBase::JSON_STRING))
            return pValue->GetString();
    return std::u16string();
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int> s_iResponseBoundMs{ChromiumSession::DEFAULT_RESPONSE_BOUND_MS};

// The session's own script world, and the title watch that runs in it in the page's top
// document (a JSON string's contents): it names the title at the start and after every change
// of the document.
constexpr const char* WORLD = "torvane";
constexpr const char* TITLE_BINDING = "torvaneTitle";
constexpr const char* TITLE_WATCH =
    "(function(){if(window!==window.top)return;var name=torvaneTitle;var last=null;"
    "function look(){var t=document.title;if(t!==last){last=t;name(t);}}"
    "new MutationObserver(look).observe(document,{subtree:true,childList:true,characterData:true});"
    "look();})();";
// What the service's pages may say to the game: window.externalHost.postMessage(text). The
// binding that carries it is taken off the page's global object before any script of the page
// runs, so that only the one function stays.
constexpr const char* HOST_BINDING = "torvaneExternalHost";
constexpr const char* HOST_OBJECT =
    "(function(){var send=window.torvaneExternalHost;delete window.torvaneExternalHost;"
    "if(typeof send!=='function')return;"
    "Object.defineProperty(window,'externalHost',{value:Object.freeze({postMessage:function(m){"
    "send(String(m));}}),writable:false,configurable:false});})();";

int MoveAbove(int iFd, int iLowest)
{
    // The browser's two ends are moved onto 3 and 4 in the child: none of the pipes may sit
    // there already, or one move would overwrite the other.
    const int iMoved = fcntl(iFd, F_DUPFD_CLOEXEC, iLowest);
    close(iFd);
    return iMoved;
}

// Browsers killed and not yet reaped, with their profile folders. Reaping a browser and
// removing its folder (hundreds of small files) take a tenth of a second and more: one thread
// of the kit's own does it, so that closing a window never holds up a frame.
struct Reaper_s
{
    std::mutex m_Mutex;
    std::condition_variable m_Work;
    std::condition_variable m_Done;
    struct Ended_s
    {
        pid_t m_Pid;
        std::string m_sProfile;
        int m_iLock; // held until the folder is gone, so that no start takes it for a stale one
    };
    std::deque<Ended_s> m_Ended;
    bool m_bBusy = false;
    bool m_bStarted = false;
};

Reaper_s& Reaper()
{
    // Never destroyed: its thread waits on it until the process ends.
    static Reaper_s* s_pReaper = new Reaper_s();
    return *s_pReaper;
}

void Reap()
{
    Reaper_s& reaper = Reaper();
    std::unique_lock<std::mutex> lock(reaper.m_Mutex);
    while (true)
    {
        reaper.m_Work.wait(lock, [&] { return !reaper.m_Ended.empty(); });
        const auto [iPid, sProfile, iLock] = reaper.m_Ended.front();
        reaper.m_Ended.pop_front();
        reaper.m_bBusy = true;
        lock.unlock();
        int iStatus = 0;
        while (iPid > 0 && waitpid(iPid, &iStatus, 0) < 0 && errno == EINTR)
        {
        }
        std::error_code error;
        if (!sProfile.empty())
            std::filesystem::remove_all(sProfile, error);
        if (iLock >= 0)
            close(iLock);
        lock.lock();
        reaper.m_bBusy = false;
        reaper.m_Done.notify_all();
    }
}

void HandOver(pid_t iPid, const std::string& sProfile, int iLock)
{
    Reaper_s& reaper = Reaper();
    std::lock_guard<std::mutex> lock(reaper.m_Mutex);
    if (!reaper.m_bStarted)
    {
        std::thread(Reap).detach();
        reaper.m_bStarted = true;
    }
    reaper.m_Ended.push_back(Reaper_s::Ended_s{iPid, sProfile, iLock});
    reaper.m_Work.notify_one();
}

void CloseFd(int& iFd)
{
    if (iFd >= 0)
        close(iFd);
    iFd = -1;
}

// The folder opened and locked, or -1 when another holds it or it is not the folder at the
// path any more (removed, or replaced, between its making or finding and the lock).
int LockFolder(const std::string& sPath)
{
    const int iFd = open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    struct stat opened, named;
    if (flock(iFd, LOCK_EX | LOCK_NB) != 0 || fstat(iFd, &opened) != 0 || lstat(sPath.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
    {
        close(iFd);
        return -1;
    }
    return iFd;
}

// Whether a browser runs in the profile folder: Chromium's own lock names its process
// ("host-pid"), which must still be a browser of this folder (a number can be given again).
bool BrowserRunsIn(const std::string& sProfile)
{
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(sProfile + "/SingletonLock", error);
    if (error)
        return false;
    const std::string sTarget = link.string();
    const size_t iDash = sTarget.rfind('-');
    if (iDash == std::string::npos || iDash + 1 >= sTarget.size() ||
        sTarget.find_first_not_of("0123456789", iDash + 1) != std::string::npos ||
        sTarget.size() - iDash > 10)
        return false;
    const std::string sLine = OS::ReadProcessFile("/proc/" + sTarget.substr(iDash + 1) + "/cmdline");
    return sLine.find(std::string("--user-data-dir=") + sProfile + '\0') != std::string::npos;
}
} // namespace

ChromiumSession::~ChromiumSession()
{
    Stop();
}

std::string ChromiumSession::FindBrowser()
{
    if (const char* szBrowser = std::getenv("TORVANE_CHROMIUM"); szBrowser && IsExecutable(szBrowser))
        return szBrowser;
    const char* szPath = std::getenv("PATH");
    std::string sPath = szPath ? szPath : "/usr/bin:/bin";
    for (const char* szName : {"chromium", "chromium-browser"})
    {
        size_t iStart = 0;
        while (iStart <= sPath.size())
        {
            size_t iEnd = sPath.find(':', iStart);
            if (iEnd == std::string::npos)
                iEnd = sPath.size();
            const std::string sCandidate = sPath.substr(iStart, iEnd - iStart) + "/" + szName;
            if (iEnd > iStart && IsExecutable(sCandidate))
                return sCandidate;
            iStart = iEnd + 1;
        }
    }
    return std::string();
}

bool ChromiumSession::Start(const std::string& sBrowser, const std::string& sHome, int iWidth, int iHeight,
                            const std::optional<std::string>& reachableOrigin)
{
    Stop();
    // A start that removed the new folder as a stale one between its making and its lock only
    // costs another try.
    for (int iTry = 0; iTry < 3 && m_iProfileLock < 0; ++iTry)
    {
        std::string sTemplate =
            (sHome.empty() ? std::string("/tmp") : sHome) + "/" + PROFILE_PREFIX + "XXXXXX";
        if (!mkdtemp(sTemplate.data()))
            return false;
        m_iProfileLock = LockFolder(sTemplate);
        if (m_iProfileLock >= 0)
            m_sProfile = sTemplate;
        else
            rmdir(sTemplate.c_str());
    }
    const std::string sTemporary = m_sProfile + "/tmp";
    if (m_iProfileLock < 0 || mkdir(sTemporary.c_str(), 0700) != 0)
    {
        Stop();
        return false;
    }
    m_iResponseBoundMs = GetResponseBound();

    int commands[2] = {-1, -1}, events[2] = {-1, -1}, wake[2] = {-1, -1};
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(events, O_CLOEXEC) != 0 ||
        pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        for (int iFd : {commands[0], commands[1], events[0], events[1], wake[0], wake[1]})
            if (iFd >= 0)
                close(iFd);
        Stop();
        return false;
    }
    const int iBrowserReads = MoveAbove(commands[0], 10), iBrowserWrites = MoveAbove(events[1], 10);
    m_iCommandFd = commands[1];
    m_iEventFd = events[0];
    m_iWakeRead = wake[0];
    m_iWakeWrite = wake[1];

    std::vector<std::string> args = {
        sBrowser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        // Containers often give /dev/shm only a few megabytes.
        "--disable-dev-shm-usage", "--remote-debugging-pipe", "--user-data-dir=" + m_sProfile,
        "--window-size=" + std::to_string(iWidth) + "," + std::to_string(iHeight),
        // Without it the browser opens its start page, from the network.
        "about:blank"};
    if (reachableOrigin)
    {
        const std::string sRules = ReachableRules(*reachableOrigin);
        if (sRules == NOTHING_REACHABLE)
            Vision::Error.Warning(
                "Berkelium: the browser cannot be held to the origin \"%s\"; it reaches no address",
                reachableOrigin->c_str());
        // Straight to the origin: a proxy's name would not resolve either, and one would reach
        // everywhere for the page.
        args.insert(args.end() - 1, {"--host-resolver-rules=" + sRules, "--no-proxy-server"});
    }
    if (NeedsNoSandbox())
    {
        Vision::Error.Warning("Berkelium: the game runs as root, so the browser's pages run without its "
                              "sandbox; run the game as an ordinary user");
        args.insert(args.begin() + 1, "--no-sandbox");
    }
    std::vector<char*> argv;
    for (std::string& sArg : args)
        argv.push_back(sArg.data());
    argv.push_back(nullptr);
    // The browser's temporary files live in its profile and go with it, also when the browser is
    // killed before it could remove them.
    std::vector<std::string> environment;
    for (char** pVariable = environ; *pVariable; ++pVariable)
        if (std::strncmp(*pVariable, "TMPDIR=", 7) != 0)
            environment.emplace_back(*pVariable);
    environment.push_back("TMPDIR=" + sTemporary);
    std::vector<char*> envp;
    for (std::string& sVariable : environment)
        envp.push_back(sVariable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's chatter stays out of the game's output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, iBrowserReads, 3);
    posix_spawn_file_actions_adddup2(&actions, iBrowserWrites, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that closing the window ends the browser and its helpers and
    // nothing else; and no signal blocked or ignored, whatever the game did with its own.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    const int iResult =
        posix_spawn(&m_Pid, sBrowser.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(iBrowserReads);
    close(iBrowserWrites);
    if (iResult != 0)
    {
        m_Pid = -1;
        Stop();
        return false;
    }
    fcntl(m_iCommandFd, F_SETFL, O_NONBLOCK);
    fcntl(m_iEventFd, F_SETFL, O_NONBLOCK);
    m_Worker = std::thread([this] { Run(); });
    return true;
}

void ChromiumSession::Stop()
{
    if (m_Worker.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopping = true;
        }
        const char c = 1;
        (void)!write(m_iWakeWrite, &c, 1);
        m_Worker.join();
    }
    // Not reaped before this, so the group's number is still this browser's.
    if (m_Pid > 0)
        kill(-m_Pid, SIGKILL);
    CloseFd(m_iCommandFd);
    CloseFd(m_iEventFd);
    CloseFd(m_iWakeRead);
    CloseFd(m_iWakeWrite);
    if (m_Pid > 0 || !m_sProfile.empty())
        HandOver(m_Pid, m_sProfile, m_iProfileLock);
    else
        CloseFd(m_iProfileLock);
    m_iProfileLock = -1;
    m_Pid = -1;
    m_sProfile.clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bStopping = false;
    m_bGone = false;
    m_Commands.clear();
    m_Events.clear();
    m_sIn.clear();
    m_sOut.clear();
    m_iNextId = 1;
    m_Replies.clear();
    m_NavigationURLs.clear();
    m_Holding.clear();
    m_sTargetId.clear();
    m_sSessionId.clear();
    m_iSetupPending = -1;
    m_bReady = false;
    m_bFailed = false;
    m_sTitle.clear();
    m_bFramePending = false;
    m_sFrameData.clear();
    m_iFrameScrollX = 0;
    m_iFrameScrollY = 0;
    m_iAcksUnanswered = 0;
    m_bFrameMayBeDropped = false;
    m_bAwaitingFrame = false;
    m_iAwaitFrameMs = FRAME_AFTER_DOCUMENT_MS;
    m_iFrameRefreshMs = 0;
    m_sScreencast.clear();
    m_iPingId = 0;
    m_iPingSentMs = 0;
    m_iNextPingMs = 0;
    m_bUnresponsive = false;
    m_bNavigating = false;
    m_sNavigationRequestId.clear();
}

std::string ChromiumSession::ReachableRules(const std::string& sOrigin)
{
    std::string sText = sOrigin;
    for (char& c : sText)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t iHost = 0;
    int iPort = 0;
    if (sText.rfind("http://", 0) == 0)
    {
        iHost = 7;
        iPort = 80;
    }
    else if (sText.rfind("https://", 0) == 0)
    {
        iHost = 8;
        iPort = 443;
    }
    else
        return NOTHING_REACHABLE;
    // Only characters that stand for themselves in a rule: no separator of rules (',', space),
    // no wildcard, nothing the browser would write otherwise than given.
    size_t iAfter;
    if (iHost < sText.size() && sText[iHost] == '[')
    {
        iAfter = sText.find(']', iHost);
        if (iAfter == std::string::npos || iAfter == iHost + 1 ||
            sText.find_first_not_of("0123456789abcdef:.", iHost + 1) != iAfter)
            return NOTHING_REACHABLE;
        ++iAfter;
    }
    else
    {
        iAfter = std::min(sText.find(':', iHost), sText.size());
        if (iAfter == iHost ||
            sText.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_", iHost) < iAfter)
            return NOTHING_REACHABLE;
    }
    const std::string sHost = sText.substr(iHost, iAfter - iHost);
    if (iAfter < sText.size())
    {
        // The browser writes the port without its leading zeros.
        if (sText[iAfter] != ':' || iAfter + 1 == sText.size())
            return NOTHING_REACHABLE;
        iPort = 0;
        for (size_t i = iAfter + 1; i < sText.size(); ++i)
        {
            if (sText[i] < '0' || sText[i] > '9')
                return NOTHING_REACHABLE;
            iPort = iPort * 10 + (sText[i] - '0');
            if (iPort > 65535)
                return NOTHING_REACHABLE;
        }
        if (iPort < 1)
            return NOTHING_REACHABLE;
    }
    // A rule matches a host with its port too; the first that matches is taken.
    const std::string sHostPort = sHost + ":" + std::to_string(iPort);
    return "MAP " + sHostPort + " " + sHostPort + ", " + NOTHING_REACHABLE;
}

void ChromiumSession::SetResponseBound(int iMilliseconds)
{
    s_iResponseBoundMs = std::max(1, iMilliseconds);
}

int ChromiumSession::GetResponseBound()
{
    return s_iResponseBoundMs;
}

bool ChromiumSession::NeedsNoSandbox()
{
    return geteuid() == 0;
}

int ChromiumSession::RemoveStaleProfiles(const std::string& sHome)
{
    int iRemoved = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(sHome.empty() ? std::string("/tmp") : sHome, error), end;
         !error && it != end; it.increment(error))
    {
        const std::string sName = it->path().filename().string();
        struct stat info;
        // Only real folders of this user: a link or another user's folder of that name is not ours
        // to remove.
        if (sName.size() != std::strlen(PROFILE_PREFIX) + 6 || sName.rfind(PROFILE_PREFIX, 0) != 0 ||
            lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
            continue;
        const std::string sProfile = it->path().string();
        const int iLock = LockFolder(sProfile);
        if (iLock < 0)
            continue;
        // A browser whose game died and that has not ended yet, or a game that locks nothing.
        if (!BrowserRunsIn(sProfile))
        {
            std::error_code removeError;
            std::filesystem::remove_all(sProfile, removeError);
            iRemoved += removeError ? 0 : 1;
        }
        close(iLock);
    }
    return iRemoved;
}

void ChromiumSession::WaitForEnded()
{
    Reaper_s& reaper = Reaper();
    std::unique_lock<std::mutex> lock(reaper.m_Mutex);
    reaper.m_Done.wait(lock, [&] { return reaper.m_Ended.empty() && !reaper.m_bBusy; });
}

void ChromiumSession::Send(const std::string& sMethod, const std::string& sParams)
{
    if (m_iWakeWrite < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Nothing would ever send them.
        if (m_bGone)
            return;
        m_Commands.push_back(Command_s{sMethod, sParams, std::string()});
    }
    const char c = 1;
    (void)!write(m_iWakeWrite, &c, 1);
}

void ChromiumSession::SendNavigation(const std::string& sURL)
{
    std::string sQuoted;
    if (m_iWakeWrite < 0 || !Quote(sURL, sQuoted))
        return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_bGone)
            return;
        m_Commands.push_back(Command_s{"Page.navigate", "{\"url\":" + sQuoted + "}", sURL});
    }
    const char c = 1;
    (void)!write(m_iWakeWrite, &c, 1);
}

void ChromiumSession::TakeEvents(std::deque<BrowserEvent_s>& events)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    while (!m_Events.empty())
    {
        events.push_back(std::move(m_Events.front()));
        m_Events.pop_front();
    }
}

void ChromiumSession::Post(BrowserEvent_s event)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (event.m_eKind == BrowserEvent_s::FRAME)
    {
        // A newer frame makes one not yet taken worthless.
        for (auto it = m_Events.begin(); it != m_Events.end(); ++it)
            if (it->m_eKind == BrowserEvent_s::FRAME)
            {
                m_Events.erase(it);
                break;
            }
    }
    m_Events.push_back(std::move(event));
}

void ChromiumSession::Fail()
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    BrowserEvent_s event;
    event.m_eKind = BrowserEvent_s::CRASHED;
    Post(std::move(event));
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bGone = true;
    m_Commands.clear();
}

int ChromiumSession::Write(const std::string& sMethod, const std::string& sParams, bool bPage, Reply_e eReply,
                           const std::string& sURL, const std::string& sSession)
{
    const int iId = m_iNextId++;
    m_sOut += "{\"id\":" + std::to_string(iId) + ",";
    if (bPage)
    {
        std::string sQuoted;
        Quote(sSession.empty() ? m_sSessionId : sSession, sQuoted);
        m_sOut += "\"sessionId\":" + sQuoted + ",";
    }
    m_sOut += "\"method\":\"" + sMethod + "\",\"params\":" + sParams + "}";
    m_sOut.push_back('\0');
    if (eReply != REPLY_NONE)
        m_Replies[iId] = eReply;
    if (eReply == REPLY_NAVIGATION)
        m_NavigationURLs[iId] = sURL;
    return iId;
}

void ChromiumSession::FlushCommands()
{
    if (!m_bReady || m_bFailed)
        return;
    std::deque<Command_s> commands;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        commands.swap(m_Commands);
    }
    for (const Command_s& command : commands)
    {
        if (!command.m_sURL.empty())
            StartNavigating();
        // The page's navigation refused: it ends here, with nothing committed and no loading
        // stopped.
        else if (command.m_sMethod == "Fetch.failRequest" && !m_sNavigationRequestId.empty())
        {
            const std::unique_ptr<JsonValue> pParams = TorvaneBase::ParseJson(command.m_sParams);
            if (Text(pParams.get(), "requestId") == m_sNavigationRequestId)
                EndNavigating();
        }
        // Kept to start the same screencast again.
        if (command.m_sMethod == "Page.startScreencast")
            m_sScreencast = command.m_sParams;
        else if (command.m_sMethod == "Page.stopScreencast")
            m_sScreencast.clear();
        Write(command.m_sMethod, command.m_sParams, true,
              command.m_sURL.empty() ? REPLY_NONE : REPLY_NAVIGATION, command.m_sURL);
    }
}

void ChromiumSession::WriteOut()
{
    // The pipe never blocks: a write it cannot take yet is tried again on the next round.
    if (m_sOut.empty())
        return;
    const ssize_t iWritten = write(m_iCommandFd, m_sOut.data(), m_sOut.size());
    if (iWritten > 0)
        m_sOut.erase(0, static_cast<size_t>(iWritten));
    else if (iWritten < 0 && errno != EAGAIN && errno != EINTR)
    {
        // The browser has gone: the signal that write raised is taken back (Run blocks it).
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
        Fail();
    }
}

void ChromiumSession::Run()
{
    // A write to a browser that has gone must not end the game with SIGPIPE: the signal stays
    // blocked on this thread, which alone writes to the browser, and is taken back after EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    Write("Target.getTargets", "{}", false, REPLY_TARGETS);
    std::vector<char> buffer(1 << 20);
    size_t iScanned = 0;
    while (!m_bFailed)
    {
        // First, so that a question or a restart they send is written in this round.
        const int iResponseWait = CheckResponse(), iRefreshWait = CheckFrameRefresh();
        const int iWait = iResponseWait < 0 || iRefreshWait < 0 ? std::max(iResponseWait, iRefreshWait)
                                                                : std::min(iResponseWait, iRefreshWait);
        pollfd fds[3] = {{m_iEventFd, POLLIN, 0},
                         {m_iWakeRead, POLLIN, 0},
                         {m_iCommandFd, static_cast<short>(m_sOut.empty() ? 0 : POLLOUT), 0}};
        if (poll(fds, 3, iWait) < 0)
        {
            if (errno == EINTR)
                continue;
            Fail();
            break;
        }
        if (fds[1].revents)
        {
            char drain[64];
            while (read(m_iWakeRead, drain, sizeof(drain)) > 0)
            {
            }
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStopping)
                return;
        }
        FlushCommands();
        WriteOut();
        if (m_bFailed)
            break;
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
        {
            const ssize_t iRead = read(m_iEventFd, buffer.data(), buffer.size());
            if (iRead == 0 || (iRead < 0 && errno != EAGAIN && errno != EINTR))
            {
                Fail();
                break;
            }
            if (iRead > 0)
            {
                m_sIn.append(buffer.data(), static_cast<size_t>(iRead));
                size_t iStart = 0, iEnd;
                while (!m_bFailed && (iEnd = m_sIn.find('\0', iScanned)) != std::string::npos)
                {
                    HandleMessage(m_sIn.substr(iStart, iEnd - iStart));
                    iStart = iScanned = iEnd + 1;
                }
                m_sIn.erase(0, iStart);
                iScanned = m_sIn.size();
                if (m_sIn.size() > MAX_MESSAGE_BYTES)
                    Fail();
                // Their acknowledgements go out first, so that the browser paints on meanwhile.
                if (!m_bFailed && m_bFramePending)
                    WriteOut();
                if (!m_bFailed)
                    DecodeFrame();
            }
        }
    }
}

void ChromiumSession::HandleMessage(const std::string& sMessage)
{
    // Anything that is not one of the protocol's objects is passed over.
    const std::unique_ptr<JsonValue> pMessage = TorvaneBase::ParseJson(sMessage);
    if (!pMessage || pMessage->GetType() != TorvaneBase::JSON_OBJECT)
        return;
    if (const JsonValue* pId = Member(pMessage.get(), "id", TorvaneBase::JSON_NUMBER))
        return HandleReply(static_cast<int>(pId->GetNumber()), *pMessage);
    const std::string sMethod = Text(pMessage.get(), "method");
    const std::string sSession = Text(pMessage.get(), "sessionId");
    // Only the page's own session and the browser itself are listened to.
    if (sMethod.empty() || (!sSession.empty() && sSession != m_sSessionId))
        return;
    static const JsonValue s_none{TorvaneBase::JsonObject()};
    const JsonValue* pParams = Member(pMessage.get(), "params", TorvaneBase::JSON_OBJECT);
    HandleEvent(sMethod, pParams ? *pParams : s_none);
}

void ChromiumSession::HandleReply(int iId, const JsonValue& message)
{
    const auto it = m_Replies.find(iId);
    if (it == m_Replies.end())
        return;
    const Reply_e eReply = it->second;
    m_Replies.erase(it);
    const bool bError = message.Find(u"error") != nullptr;
    const JsonValue* pResult = Member(&message, "result", TorvaneBase::JSON_OBJECT);
    switch (eReply)
    {
    case REPLY_TARGETS:
    {
        // The browser was started with one page, about:blank.
        static const JsonValue s_none{TorvaneBase::JsonArray()};
        const JsonValue* pTargets = Member(pResult, "targetInfos", TorvaneBase::JSON_ARRAY);
        for (const auto& pTarget : (pTargets ? pTargets : &s_none)->GetArray())
            if (Text(pTarget.get(), "type") == "page")
            {
                m_sTargetId = Text(pTarget.get(), "targetId");
                break;
            }
        std::string sTarget;
        if (bError || m_sTargetId.empty() || !Quote(m_sTargetId, sTarget))
            return Fail();
        Write("Target.attachToTarget", "{\"targetId\":" + sTarget + ",\"flatten\":true}", false,
              REPLY_ATTACH);
        return;
    }
    case REPLY_ATTACH:
        m_sSessionId = Text(pResult, "sessionId");
        if (bError || m_sSessionId.empty())
            return Fail();
        // Every new target (a window the page opens, a worker) waits for its debugger before it
        // runs, and is closed soon after: a window would be shown nowhere and would follow no rule
        // of the view.
        Write("Target.setAutoAttach",
              "{\"autoAttach\":true,\"waitForDebuggerOnStart\":true,\"flatten\":true}", false, REPLY_SETUP);
        Write("Target.setAutoAttach",
              "{\"autoAttach\":true,\"waitForDebuggerOnStart\":true,\"flatten\":true}", true, REPLY_SETUP);
        Write("Page.enable", "{}", true, REPLY_SETUP);
        Write("Runtime.enable", "{}", true, REPLY_SETUP);
        // The browser reports no title a page sets after it has committed: a script of the
        // session's own, in a world of its own that the page cannot see, watches the document
        // and names each new title.
        Write("Runtime.addBinding",
              std::string("{\"name\":\"") + TITLE_BINDING + "\",\"executionContextName\":\"" + WORLD + "\"}",
              true, REPLY_SETUP);
        Write("Page.addScriptToEvaluateOnNewDocument",
              std::string("{\"source\":\"") + TITLE_WATCH + "\",\"worldName\":\"" + WORLD + "\"}", true,
              REPLY_SETUP);
        Write("Runtime.addBinding", std::string("{\"name\":\"") + HOST_BINDING + "\"}", true, REPLY_SETUP);
        Write("Page.addScriptToEvaluateOnNewDocument", std::string("{\"source\":\"") + HOST_OBJECT + "\"}",
              true, REPLY_SETUP);
        // Every request, of the page or of a frame in it (documents, images, scripts, fetches),
        // waits for the window's decision before it is made; redirects are held again at each new
        // address.
        Write("Fetch.enable", "{\"patterns\":[{\"urlPattern\":\"*\",\"requestStage\":\"Request\"}]}", true,
              REPLY_SETUP);
        m_iSetupPending = 9;
        return;
    case REPLY_SETUP:
        // A page that could navigate without its documents being held is never used.
        if (bError)
            return Fail();
        if (--m_iSetupPending == 0)
        {
            m_bReady = true;
            m_iNextPingMs = NowMs();
            FlushCommands();
        }
        return;
    case REPLY_PING:
        if (iId != m_iPingId)
            return;
        // Any answer, an error too (a page between two documents has nothing to evaluate in),
        // shows that the page's thread is free again.
        m_iPingId = 0;
        m_iNextPingMs = NowMs() + PING_INTERVAL_MS;
        if (m_bUnresponsive)
        {
            m_bUnresponsive = false;
            BrowserEvent_s event;
            event.m_eKind = BrowserEvent_s::RESPONSIVE;
            Post(std::move(event));
        }
        return;
    case REPLY_NAVIGATION:
    {
        const std::string sURL = m_NavigationURLs[iId];
        m_NavigationURLs.erase(iId);
        const std::string sErrorText = Text(pResult, "errorText");
        if (bError || !sErrorText.empty())
            EndNavigating();
        // A navigation stopped on purpose (refused, or replaced by a newer one) is not an error.
        if (!bError && (sErrorText.empty() || NetErrorCode(sErrorText) == ERROR_ABORTED))
            return;
        BrowserEvent_s event;
        event.m_eKind = BrowserEvent_s::LOAD_ERROR;
        event.m_sText = sURL;
        event.m_iCode = bError ? ERROR_OTHER : NetErrorCode(sErrorText);
        Post(std::move(event));
        return;
    }
    case REPLY_HOLD:
    {
        const auto [sTargetId, sSession] = m_Holding[iId];
        m_Holding.erase(iId);
        std::string sTarget;
        Quote(sTargetId, sTarget);
        // Closed at once if its requests could not be held.
        if (!bError)
            Write("Runtime.runIfWaitingForDebugger", "{}", true, REPLY_NONE, std::string(), sSession);
        Write("Target.closeTarget", "{\"targetId\":" + sTarget + "}", false, REPLY_NONE);
        return;
    }
    case REPLY_FRAME_ACK:
        --m_iAcksUnanswered;
        // The browser takes frames again: one that the page paints from now on comes.
        if (m_bFrameMayBeDropped && m_iFrameRefreshMs == 0)
            m_iFrameRefreshMs = NowMs() + FRAME_REFRESH_QUIET_MS;
        return;
    case REPLY_NONE:
        return;
    }
}

int ChromiumSession::CheckFrameRefresh()
{
    if (m_iFrameRefreshMs == 0 || m_bFailed)
        return -1;
    const int64_t iNow = NowMs();
    if (iNow < m_iFrameRefreshMs)
        return static_cast<int>(m_iFrameRefreshMs - iNow);
    m_iFrameRefreshMs = 0;
    m_bFrameMayBeDropped = false;
    // Started again, the screencast sends the page as it is, changed or not.
    if (!m_sScreencast.empty())
    {
        Write("Page.stopScreencast", "{}", true, REPLY_NONE);
        Write("Page.startScreencast", m_sScreencast, true, REPLY_NONE);
    }
    if (!m_bAwaitingFrame || m_sScreencast.empty())
        return -1;
    // The browser may not have found the new renderer yet: asked again, less often each time.
    m_iAwaitFrameMs = std::min(2 * m_iAwaitFrameMs, FRAME_AFTER_DOCUMENT_MAX_MS);
    m_iFrameRefreshMs = iNow + m_iAwaitFrameMs;
    return m_iAwaitFrameMs;
}

void ChromiumSession::AwaitDocumentFrame()
{
    if (m_sScreencast.empty())
        return;
    m_bAwaitingFrame = true;
    m_iAwaitFrameMs = FRAME_AFTER_DOCUMENT_MS;
    const int64_t iDue = NowMs() + m_iAwaitFrameMs;
    // A sooner refresh (a frame sent at the limit) stays as it is.
    if (m_iFrameRefreshMs == 0 || iDue < m_iFrameRefreshMs)
        m_iFrameRefreshMs = iDue;
}

void ChromiumSession::HandleEvent(const std::string& sMethod, const JsonValue& params)
{
    BrowserEvent_s event;
    if (sMethod == "Fetch.requestPaused")
    {
        event.m_eKind = Text(&params, "resourceType") == "Document" ? BrowserEvent_s::NAVIGATION_REQUEST
                                                                    : BrowserEvent_s::RESOURCE_REQUEST;
        event.m_sRequestId = Text(&params, "requestId");
        event.m_sText = Text(Member(&params, "request", TorvaneBase::JSON_OBJECT), "url");
        event.m_bFlag = Text(&params, "frameId") == m_sTargetId;
        if (event.m_sRequestId.empty())
            return;
        // A link, a script or a redirect: the page's own navigation.
        if (event.m_eKind == BrowserEvent_s::NAVIGATION_REQUEST && event.m_bFlag)
        {
            StartNavigating();
            m_sNavigationRequestId = event.m_sRequestId;
        }
    }
    else if (sMethod == "Page.frameStartedLoading" || sMethod == "Page.frameStoppedLoading")
    {
        if (Text(&params, "frameId") != m_sTargetId)
            return;
        event.m_eKind = BrowserEvent_s::LOADING;
        event.m_bFlag = sMethod == "Page.frameStartedLoading";
        // A navigation that failed or was refused ends with its loading.
        if (!event.m_bFlag)
            EndNavigating();
    }
    else if (sMethod == "Page.frameNavigated")
    {
        const JsonValue* pFrame = Member(&params, "frame", TorvaneBase::JSON_OBJECT);
        if (!pFrame || Text(pFrame, "id") != m_sTargetId)
            return;
        EndNavigating();
        AwaitDocumentFrame();
        event.m_eKind = BrowserEvent_s::ADDRESS;
        event.m_sText = Text(pFrame, "url") + Text(pFrame, "urlFragment");
    }
    else if (sMethod == "Page.navigatedWithinDocument")
    {
        if (Text(&params, "frameId") != m_sTargetId)
            return;
        event.m_eKind = BrowserEvent_s::ADDRESS;
        event.m_sText = Text(&params, "url");
    }
    else if (sMethod == "Page.loadEventFired")
    {
        AwaitDocumentFrame();
        event.m_eKind = BrowserEvent_s::LOAD;
    }
    else if (sMethod == "Page.screencastFrame")
        return HandleFrame(params);
    else if (sMethod == "Runtime.consoleAPICalled")
    {
        event.m_eKind = BrowserEvent_s::CONSOLE;
        const JsonValue* pArguments = Member(&params, "args", TorvaneBase::JSON_ARRAY);
        for (size_t i = 0; pArguments && i < pArguments->GetArray().size(); ++i)
            event.m_sWide += (i ? u" " : u"") + ArgumentText(*pArguments->GetArray()[i]);
    }
    else if (sMethod == "Page.javascriptDialogOpening")
    {
        // Dismissed at once: a dialog nobody answers would stop the page's scripts for good.
        Write("Page.handleJavaScriptDialog", "{\"accept\":false}", true, REPLY_NONE);
        event.m_eKind = BrowserEvent_s::DIALOG;
        if (const JsonValue* pMessage = Member(&params, "message", TorvaneBase::JSON_STRING))
            event.m_sWide = pMessage->GetString();
    }
    else if (sMethod == "Inspector.targetCrashed")
        event.m_eKind = BrowserEvent_s::CRASHED;
    else if (sMethod == "Target.detachedFromTarget")
    {
        if (Text(&params, "sessionId") != m_sSessionId)
            return;
        return Fail();
    }
    else if (sMethod == "Runtime.bindingCalled")
    {
        const JsonValue* pPayload = Member(&params, "payload", TorvaneBase::JSON_STRING);
        const std::string sName = Text(&params, "name");
        if (!pPayload)
            return;
        if (sName == HOST_BINDING)
        {
            event.m_eKind = BrowserEvent_s::EXTERNAL_HOST;
            event.m_sWide = pPayload->GetString();
        }
        else
        {
            if (sName != TITLE_BINDING || pPayload->GetString() == m_sTitle)
                return;
            m_sTitle = pPayload->GetString();
            event.m_eKind = BrowserEvent_s::TITLE;
            event.m_sWide = m_sTitle;
        }
    }
    else if (sMethod == "Target.attachedToTarget")
        return HandleAttached(params);
    else
        return;
    Post(std::move(event));
}

void ChromiumSession::HandleAttached(const JsonValue& params)
{
    const JsonValue* pInfo = Member(&params, "targetInfo", TorvaneBase::JSON_OBJECT);
    const std::string sTargetId = Text(pInfo, "targetId");
    std::string sTarget;
    if (!Quote(sTargetId, sTarget))
        return;
    // The page itself: attached by this session (the event comes before the reply that names
    // the session), or met again by the browser's own attaching, which leaves it running.
    if (sTargetId == m_sTargetId)
        return;
    // A window the page opened. Waiting, it would also hold the page, which shares its process:
    // all its requests are held first, then it runs, and is closed (HandleReply). Closing it ends
    // that hold at once while the window goes only a little later, so its first request (its own
    // address) can still leave then: the browser's resolver rules (Start) keep it from any origin
    // but the one the session was started for. A worker the page starts is left waiting for good;
    // the browser's own targets are left alone.
    const std::string sSession = Text(&params, "sessionId");
    const JsonValue* pWaiting = Member(&params, "waitingForDebugger", TorvaneBase::JSON_BOOL);
    if (Text(pInfo, "type") != "page" || sSession.empty())
        return;
    if (pWaiting && pWaiting->GetBool())
    {
        const int iId =
            Write("Fetch.enable", "{\"patterns\":[{\"urlPattern\":\"*\",\"requestStage\":\"Request\"}]}",
                  true, REPLY_HOLD, std::string(), sSession);
        m_Holding[iId] = {sTargetId, sSession};
    }
    else
        Write("Target.closeTarget", "{\"targetId\":" + sTarget + "}", false, REPLY_NONE);
    BrowserEvent_s event;
    event.m_eKind = BrowserEvent_s::CREATED_WINDOW;
    Post(std::move(event));
}

void ChromiumSession::StartNavigating()
{
    m_bNavigating = true;
}

void ChromiumSession::EndNavigating()
{
    if (!m_bNavigating)
        return;
    m_bNavigating = false;
    m_sNavigationRequestId.clear();
    // A question sent before counts from here.
    if (m_iPingId != 0)
        m_iPingSentMs = std::max(m_iPingSentMs, NowMs());
}

int ChromiumSession::CheckResponse()
{
    if (!m_bReady || m_bFailed)
        return -1;
    const int64_t iNow = NowMs();
    if (m_iPingId == 0)
    {
        if (iNow < m_iNextPingMs)
            return static_cast<int>(m_iNextPingMs - iNow);
        m_iPingId = Write("Runtime.evaluate", "{\"expression\":\"0\",\"silent\":true}", true, REPLY_PING);
        m_iPingSentMs = iNow;
    }
    // The question waits in the browser until the navigation has committed.
    if (m_bUnresponsive || m_bNavigating)
        return -1;
    const int64_t iDeadline = m_iPingSentMs + m_iResponseBoundMs;
    if (iNow < iDeadline)
        return static_cast<int>(iDeadline - iNow);
    m_bUnresponsive = true;
    BrowserEvent_s event;
    event.m_eKind = BrowserEvent_s::UNRESPONSIVE;
    Post(std::move(event));
    return -1;
}

void ChromiumSession::HandleFrame(const JsonValue& params)
{
    // Sent at the limit: what the page paints until an acknowledgement is dealt with is dropped.
    m_bFrameMayBeDropped = m_iAcksUnanswered + 1 >= MAX_FRAMES_UNACKNOWLEDGED;
    m_iFrameRefreshMs = 0;
    m_bAwaitingFrame = false;
    const double fAck = Number(&params, "sessionId");
    Write("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(static_cast<long long>(fAck)) + "}",
          true, REPLY_FRAME_ACK);
    ++m_iAcksUnanswered;
    const JsonValue* pData = Member(&params, "data", TorvaneBase::JSON_STRING);
    // One that cannot be a frame leaves the last good one to be shown.
    if (!pData)
        return;
    const JsonValue* pMetadata = Member(&params, "metadata", TorvaneBase::JSON_OBJECT);
    m_bFramePending = true;
    m_sFrameData = pData->GetString();
    m_iFrameScrollX = static_cast<int>(std::lround(Number(pMetadata, "scrollOffsetX")));
    m_iFrameScrollY = static_cast<int>(std::lround(Number(pMetadata, "scrollOffsetY")));
}

void ChromiumSession::DecodeFrame()
{
    if (!m_bFramePending)
        return;
    m_bFramePending = false;
    BrowserEvent_s event;
    event.m_eKind = BrowserEvent_s::FRAME;
    std::vector<uint8_t> picture;
    if (DecodeBase64(m_sFrameData, picture) &&
        DecodePNG(picture, event.m_Pixels, event.m_iWidth, event.m_iHeight))
    {
        event.m_iScrollX = m_iFrameScrollX;
        event.m_iScrollY = m_iFrameScrollY;
        Post(std::move(event));
    }
    m_sFrameData.clear();
}

bool ChromiumSession::Quote(const std::string& sText, std::string& sQuoted)
{
    TorvaneBase::JsonString sWide;
    if (!TorvaneBase::DecodeUTF8(sText, sWide))
        return false;
    const JsonValue value(std::move(sWide));
    sQuoted = TorvaneBase::StringifyJsonUTF8(&value);
    return true;
}

bool ChromiumSession::DecodeBase64(const std::u16string& sText, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (sText.size() % 4 != 0)
        return false;
    bytes.reserve(sText.size() / 4 * 3);
    for (size_t i = 0; i < sText.size(); i += 4)
    {
        uint32_t iGroup = 0;
        int iPadding = 0;
        for (size_t j = 0; j < 4; ++j)
        {
            const char16_t c = sText[i + j];
            int iDigit;
            if (c >= u'A' && c <= u'Z')
                iDigit = c - u'A';
            else if (c >= u'a' && c <= u'z')
                iDigit = c - u'a' + 26;
            else if (c >= u'0' && c <= u'9')
                iDigit = c - u'0' + 52;
            else if (c == u'+')
                iDigit = 62;
            else if (c == u'/')
                iDigit = 63;
            else if (c == u'=' && i + 4 == sText.size() && j >= 2)
                iDigit = -1;
            else
                return false;
            // Padding only at the very end, and nothing after it.
            if (iDigit < 0)
                ++iPadding;
            else if (iPadding > 0)
                return false;
            iGroup = (iGroup << 6) | static_cast<uint32_t>(iDigit < 0 ? 0 : iDigit);
        }
        bytes.push_back(static_cast<uint8_t>(iGroup >> 16));
        if (iPadding < 2)
            bytes.push_back(static_cast<uint8_t>(iGroup >> 8));
        if (iPadding < 1)
            bytes.push_back(static_cast<uint8_t>(iGroup));
    }
    return true;
}

bool ChromiumSession::DecodePNG(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels, int& iWidth,
                                int& iHeight)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool bRead = false;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) && image.width >= 1 &&
        image.height >= 1 && image.width <= MAX_FRAME_SIDE && image.height <= MAX_FRAME_SIDE)
    {
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        bRead = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
        iWidth = static_cast<int>(image.width);
        iHeight = static_cast<int>(image.height);
    }
    png_image_free(&image);
    if (!bRead)
        pixels.clear();
    return bRead;
}

int ChromiumSession::NetErrorCode(const std::string& sErrorText)
{
    static const std::pair<const char*, int> CODES[] = {
        {"net::ERR_FAILED", -2},
        {"net::ERR_ABORTED", ERROR_ABORTED},
        {"net::ERR_TIMED_OUT", -7},
        {"net::ERR_BLOCKED_BY_CLIENT", -20},
        {"net::ERR_CONNECTION_CLOSED", -100},
        {"net::ERR_CONNECTION_RESET", -101},
        {"net::ERR_CONNECTION_REFUSED", -102},
        {"net::ERR_NAME_NOT_RESOLVED", -105},
        {"net::ERR_ADDRESS_UNREACHABLE", -109},
        {"net::ERR_INVALID_RESPONSE", -320},
        {"net::ERR_EMPTY_RESPONSE", -324},
    };
    for (const auto& [szName, iCode] : CODES)
        if (sErrorText == szName)
            return iCode;
    return ERROR_OTHER;
}
} // namespace Berkelium
