#include "browser/ChromiumSession.h"

// The protocol's messages are read with the library's own JSON reader; the kit lives inside
// the library, which links it.
#include "online/JsonValue.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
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
    std::deque<std::pair<pid_t, std::string>> m_Ended;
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
        const auto [iPid, sProfile] = reaper.m_Ended.front();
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
        lock.lock();
        reaper.m_bBusy = false;
        reaper.m_Done.notify_all();
    }
}

void HandOver(pid_t iPid, const std::string& sProfile)
{
    Reaper_s& reaper = Reaper();
    std::lock_guard<std::mutex> lock(reaper.m_Mutex);
    if (!reaper.m_bStarted)
    {
        std::thread(Reap).detach();
        reaper.m_bStarted = true;
    }
    reaper.m_Ended.emplace_back(iPid, sProfile);
    reaper.m_Work.notify_one();
}

void CloseFd(int& iFd)
{
    if (iFd >= 0)
        close(iFd);
    iFd = -1;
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

bool ChromiumSession::Start(const std::string& sBrowser, const std::string& sHome, int iWidth, int iHeight)
{
    Stop();
    std::string sTemplate = (sHome.empty() ? std::string("/tmp") : sHome) + "/torvane-browser-XXXXXX";
    if (!mkdtemp(sTemplate.data()))
        return false;
    m_sProfile = sTemplate;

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
        sBrowser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        // Containers often give /dev/shm only a few megabytes.
        "--disable-dev-shm-usage", "--remote-debugging-pipe", "--user-data-dir=" + m_sProfile,
        "--window-size=" + std::to_string(iWidth) + "," + std::to_string(iHeight),
        // Without it the browser opens its start page, from the network.
        "about:blank"};
    std::vector<char*> argv;
    for (std::string& sArg : args)
        argv.push_back(sArg.data());
    argv.push_back(nullptr);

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
    const int iResult = posix_spawn(&m_Pid, sBrowser.c_str(), &actions, &attributes, argv.data(), environ);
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
        HandOver(m_Pid, m_sProfile);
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
    m_sTargetId.clear();
    m_sSessionId.clear();
    m_iSetupPending = -1;
    m_bReady = false;
    m_bFailed = false;
    m_sTitle.clear();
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
                           const std::string& sURL)
{
    const int iId = m_iNextId++;
    m_sOut += "{\"id\":" + std::to_string(iId) + ",";
    if (bPage)
    {
        std::string sSession;
        Quote(m_sSessionId, sSession);
        m_sOut += "\"sessionId\":" + sSession + ",";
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
        Write(command.m_sMethod, command.m_sParams, true,
              command.m_sURL.empty() ? REPLY_NONE : REPLY_NAVIGATION, command.m_sURL);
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
        pollfd fds[3] = {{m_iEventFd, POLLIN, 0},
                         {m_iWakeRead, POLLIN, 0},
                         {m_iCommandFd, static_cast<short>(m_sOut.empty() ? 0 : POLLOUT), 0}};
        if (poll(fds, 3, -1) < 0)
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
        // The pipe never blocks: a write it cannot take yet is tried again on the next round.
        if (!m_sOut.empty())
        {
            const ssize_t iWritten = write(m_iCommandFd, m_sOut.data(), m_sOut.size());
            if (iWritten > 0)
                m_sOut.erase(0, static_cast<size_t>(iWritten));
            else if (iWritten < 0 && errno != EAGAIN && errno != EINTR)
            {
                const timespec none{0, 0};
                sigtimedwait(&pipeSignal, nullptr, &none);
                Fail();
                break;
            }
        }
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
        Write("Target.setDiscoverTargets", "{\"discover\":true}", false, REPLY_SETUP);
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
        // Every document, of the page or of a frame in it, waits for the window's decision
        // before it is requested; redirects are held again at each new address.
        Write("Fetch.enable",
              "{\"patterns\":[{\"urlPattern\":\"*\",\"resourceType\":\"Document\",\"requestStage\":"
              "\"Request\"}]}",
              true, REPLY_SETUP);
        m_iSetupPending = 6;
        return;
    case REPLY_SETUP:
        // A page that could navigate without its documents being held is never used.
        if (bError)
            return Fail();
        if (--m_iSetupPending == 0)
        {
            m_bReady = true;
            FlushCommands();
        }
        return;
    case REPLY_NAVIGATION:
    {
        const std::string sURL = m_NavigationURLs[iId];
        m_NavigationURLs.erase(iId);
        const std::string sErrorText = Text(pResult, "errorText");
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
    case REPLY_NONE:
        return;
    }
}

void ChromiumSession::HandleEvent(const std::string& sMethod, const JsonValue& params)
{
    BrowserEvent_s event;
    if (sMethod == "Fetch.requestPaused")
    {
        event.m_eKind = BrowserEvent_s::NAVIGATION_REQUEST;
        event.m_sRequestId = Text(&params, "requestId");
        event.m_sText = Text(Member(&params, "request", TorvaneBase::JSON_OBJECT), "url");
        event.m_bFlag = Text(&params, "frameId") == m_sTargetId;
        if (event.m_sRequestId.empty())
            return;
    }
    else if (sMethod == "Page.frameStartedLoading" || sMethod == "Page.frameStoppedLoading")
    {
        if (Text(&params, "frameId") != m_sTargetId)
            return;
        event.m_eKind = BrowserEvent_s::LOADING;
        event.m_bFlag = sMethod == "Page.frameStartedLoading";
    }
    else if (sMethod == "Page.frameNavigated")
    {
        const JsonValue* pFrame = Member(&params, "frame", TorvaneBase::JSON_OBJECT);
        if (!pFrame || Text(pFrame, "id") != m_sTargetId)
            return;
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
        event.m_eKind = BrowserEvent_s::LOAD;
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
        const JsonValue* pTitle = Member(&params, "payload", TorvaneBase::JSON_STRING);
        if (!pTitle || Text(&params, "name") != TITLE_BINDING || pTitle->GetString() == m_sTitle)
            return;
        m_sTitle = pTitle->GetString();
        event.m_eKind = BrowserEvent_s::TITLE;
        event.m_sWide = m_sTitle;
    }
    else if (sMethod == "Target.targetCreated")
    {
        // A window the page opens would be shown nowhere and would follow no rule of the view.
        const JsonValue* pInfo = Member(&params, "targetInfo", TorvaneBase::JSON_OBJECT);
        std::string sTarget;
        if (Text(pInfo, "type") != "page" || Text(pInfo, "openerId") != m_sTargetId ||
            !Quote(Text(pInfo, "targetId"), sTarget))
            return;
        Write("Target.closeTarget", "{\"targetId\":" + sTarget + "}", false, REPLY_NONE);
        event.m_eKind = BrowserEvent_s::CREATED_WINDOW;
    }
    else
        return;
    Post(std::move(event));
}

void ChromiumSession::HandleFrame(const JsonValue& params)
{
    const JsonValue* pData = Member(&params, "data", TorvaneBase::JSON_STRING);
    const JsonValue* pMetadata = Member(&params, "metadata", TorvaneBase::JSON_OBJECT);
    BrowserEvent_s event;
    event.m_eKind = BrowserEvent_s::FRAME;
    std::vector<uint8_t> picture;
    if (pData && DecodeBase64(pData->GetString(), picture) &&
        DecodePNG(picture, event.m_Pixels, event.m_iWidth, event.m_iHeight))
    {
        event.m_iScrollX = static_cast<int>(std::lround(Number(pMetadata, "scrollOffsetX")));
        event.m_iScrollY = static_cast<int>(std::lround(Number(pMetadata, "scrollOffsetY")));
        Post(std::move(event));
    }
    const double fAck = Number(&params, "sessionId");
    Write("Page.screencastFrameAck", "{\"sessionId\":" + std::to_string(static_cast<long long>(fAck)) + "}",
          true, REPLY_NONE);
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
