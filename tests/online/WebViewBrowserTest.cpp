// The in-game web view in the real headless Chromium (installed by scripts/setup.sh; the tests
// fail, never skip, without it): a live page that answers the mouse and the keys sent through
// the web view's callbacks and shows it in the view's texture, links followed inside the page,
// the title and address reported, navigation kept to the service's origin, and one browser
// process per view, ended with it. The pages come from HTTP servers of the test's own on
// loopback.
#include "online/BrowserTextureWindow.h"
#include "online/OnlineProfile.h"
#include "online/WebBrowserManager.h"

#include "ProfileServiceProcess.h"
#include "TestSupport.h"
#include "TicketHub.h"
#include "browser/Berkelium.h"
#include "browser/ChromiumSession.h"
#include "network/SteamManager.h"
#include "nimbral/InputManager.h"
#include "os/ProcessFile.h"
#include "vision/VInputCallbacks.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace TorvaneBase;
using namespace std::chrono_literals;

namespace
{
// A loopback HTTP server on a free port that answers from a table of pages and counts the
// requests of each path.
class PageServer
{
public:
    struct Page_s
    {
        std::string m_sBody;
        std::string m_sRedirect;          // a 302 to this address instead
        std::chrono::milliseconds m_Slow; // a slow service: the answer begins this much later
    };

    PageServer()
    {
        m_Server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response)
            {
                std::chrono::milliseconds slow(0);
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    ++m_Hits[request.path];
                    const auto it = m_Pages.find(request.path);
                    if (it == m_Pages.end())
                        response.status = 404;
                    else if (!it->second.m_sRedirect.empty())
                        response.set_redirect(it->second.m_sRedirect);
                    else
                    {
                        response.set_content(it->second.m_sBody, "text/html");
                        slow = it->second.m_Slow;
                    }
                }
                std::this_thread::sleep_for(slow);
                return httplib::Server::HandlerResponse::Handled;
            });
        // Bound and listening when this returns: the browser's first request waits in the queue.
        m_iPort = m_Server.bind_to_any_port("127.0.0.1");
        if (m_iPort > 0)
            m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    }
    ~PageServer()
    {
        m_Server.stop();
        if (m_Thread.joinable())
            m_Thread.join();
    }

    int GetPort() const { return m_iPort; }
    std::string GetBaseURL() const { return "http://127.0.0.1:" + std::to_string(m_iPort) + "/"; }
    void SetPage(const std::string& sPath, const std::string& sBody, const std::string& sRedirect = "",
                 std::chrono::milliseconds slow = std::chrono::milliseconds(0))
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pages[sPath] = Page_s{sBody, sRedirect, slow};
    }
    int GetHits(const std::string& sPath)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Hits[sPath];
    }
    // "path count" of each path asked for, for a failure's message.
    std::string DescribeHits()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::string sHits;
        for (const auto& [sPath, iCount] : m_Hits)
            sHits += sPath + " " + std::to_string(iCount) + "; ";
        return sHits;
    }
    int GetAllHits()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        int iHits = 0;
        for (const auto& [sPath, iCount] : m_Hits)
            iHits += iCount;
        return iHits;
    }

private:
    httplib::Server m_Server;
    std::thread m_Thread;
    int m_iPort = -1;
    std::mutex m_Mutex;
    std::map<std::string, Page_s> m_Pages;
    std::map<std::string, int> m_Hits;
};

// A page of one colour, with a title.
std::string PlainPage(const std::string& sColour, const std::string& sTitle)
{
    return "<!doctype html><html><head><title>" + sTitle +
           "</title><style>html,body{margin:0;background:" + sColour + "}</style></head><body></body></html>";
}

// The counting page: a red bar 10 pixels wide per click (top row), a green one per key pressed
// (second row) and a blue one per character typed of a, b, e acute and the euro sign (third
// row), over a dark blue page 3000 pixels high whose yellow part begins 1000 pixels down, and a
// magenta link to LINK.
const char* const COUNTER_PAGE = R"(<!doctype html><html><head><title>Counter</title><style>
html,body{margin:0;background:#102040;height:3000px}
#c,#k,#t{position:fixed;left:0;height:20px;width:0}
#c{top:0;background:#ff0000}#k{top:20px;background:#00ff00}#t{top:40px;background:#0000ff}
#band{position:absolute;top:1000px;left:0;width:100%;height:2000px;background:#ffff00}
#link{position:fixed;left:500px;top:100px;width:100px;height:50px;background:#ff00ff;display:block}
#i{position:fixed;left:0;top:300px;width:10px;height:10px;opacity:0;border:0;padding:0}
</style></head><body><div id=c></div><div id=k></div><div id=t></div><div id=band></div>
<a id=link href="LINK"></a><input id=i>
<script>
var clicks=0,keys=0;
document.addEventListener('click',function(e){if(e.target.id=='link')return;clicks++;
c.style.width=(clicks*10)+'px';document.title='Counter '+clicks;i.focus();});
document.addEventListener('keydown',function(){keys++;k.style.width=(keys*10)+'px';});
i.addEventListener('input',function(){t.style.width=(i.value.replace(/[^ab\u00e9\u20ac]/g,'').length*10)+'px';});
i.focus();
</script></body></html>)";

std::string CounterPage(const std::string& sLink)
{
    std::string sPage = COUNTER_PAGE;
    sPage.replace(sPage.find("LINK"), 4, sLink);
    return sPage;
}

// The bound against a hang of one step of a browser (a start, a load, a paint, an answer). Each
// takes a second or two alone, but wakes several processes in turn, and on a machine with several
// times as many busy threads as cores each wake waits: steps took dozens of times as long.
constexpr std::chrono::milliseconds BROWSER_STEP(180000);

bool IsColour(const VTextureObject* pTexture, int x, int y, int r, int g, int b)
{
    return pTexture->GetTexel(x, y) ==
           VColorRef(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255);
}

// How many pixels of a row, from its left end, show the colour.
int BarWidth(const VTextureObject* pTexture, int y, int r, int g, int b)
{
    int x = 0;
    while (x < pTexture->GetTextureWidth() && IsColour(pTexture, x, y, r, g, b))
        ++x;
    return x;
}

// Processes of the process group still running (zombies count as ended); with bKilledToo, also
// those with a kill signal already pending.
int LiveProcessesOfGroup(pid_t iGroup, bool bKilledToo)
{
    int iLive = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string sStat = OS::ReadProcessFile(entry.path() / "stat");
        if (sStat.rfind(')') == std::string::npos)
            continue;
        // After the name in parentheses: state, parent, group.
        std::istringstream fields(sStat.substr(sStat.rfind(')') + 2));
        char cState = 0;
        pid_t iParent = 0, iProcessGroup = 0;
        fields >> cState >> iParent >> iProcessGroup;
        if (iProcessGroup != iGroup || cState == 'Z' || cState == 'X')
            continue;
        bool bKilled = false;
        std::istringstream status(OS::ReadProcessFile(entry.path() / "status"));
        for (std::string sLine; std::getline(status, sLine);)
            if (sLine.rfind("ShdPnd:", 0) == 0 || sLine.rfind("SigPnd:", 0) == 0)
                bKilled =
                    bKilled || (std::stoull(sLine.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1))) != 0;
        if (bKilledToo || !bKilled)
            ++iLive;
    }
    return iLive;
}

class WebViewBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Berkelium::ChromiumSession::FindBrowser().empty())
            << "no headless Chromium: scripts/setup.sh installs the chromium package";
        ASSERT_GT(m_Service.GetPort(), 0);
        ASSERT_GT(m_Elsewhere.GetPort(), 0);
        OnlineProfile::Instance().GetSettings().m_sBaseURL = m_Service.GetBaseURL();
        m_Elsewhere.SetPage("/evil", PlainPage("#ff8000", "Elsewhere"));
        Vision::Video.SetMode(1280, 720); // a page of 768 x 576 at (256, 72)
        ASSERT_TRUE(Nimbral::InputManager::Instance().Init(32));
        // A page that only waits for a loaded machine is no hung page.
        Berkelium::ChromiumSession::SetResponseBound(
            static_cast<int>(TestSupport::Scaled(std::chrono::milliseconds(
                                                     Berkelium::ChromiumSession::DEFAULT_RESPONSE_BOUND_MS))
                                 .count()));
    }
    void TearDown() override
    {
        Berkelium::ChromiumSession::SetResponseBound(Berkelium::ChromiumSession::DEFAULT_RESPONSE_BOUND_MS);
        WebBrowserManager::ms_instance.Reset();
        OnlineProfile::Instance().Reset();
        Vision::Video.SetMode(0, 0);
        Nimbral::InputManager::Instance().Reset();
    }

    static void Frame() { Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks(); }

    // Runs frames until the condition holds.
    static bool RunUntil(const std::function<bool()>& fnCondition)
    {
        return TestSupport::WaitUntil(
            [&]
            {
                Frame();
                return fnCondition();
            },
            BROWSER_STEP);
    }

    // Runs the kit itself, for a window no manager shows, until the condition holds.
    static bool UpdateUntil(const std::function<bool()>& fnCondition)
    {
        return TestSupport::WaitUntil(
            [&]
            {
                Berkelium::update();
                return fnCondition();
            },
            BROWSER_STEP);
    }

    size_t CountLines(const std::string& sText) const
    {
        size_t iCount = 0;
        for (const std::string& sLine : m_Log.GetAllTexts())
            iCount += sLine == sText;
        return iCount;
    }

    const VTextureObject* Texture() const { return WebBrowserManager::ms_instance.GetWindow()->GetTexture(); }

    // Shows the profile page and runs frames until it has painted its background and has loaded.
    // The background may be painted while the parser still waits for a script (one refused, say):
    // only the load event says that every script of the page has run, its handlers of clicks and
    // keys set.
    void ShowAndWait(int r, int g, int b)
    {
        const size_t iLoads = CountLines("BrowserTextureWindow::onLoad");
        WebBrowserManager::ms_instance.ShowBrowser(true);
        ASSERT_NE(WebBrowserManager::ms_instance.GetWindow(), nullptr);
        ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 700, 500, r, g, b); }))
            << "the page was never painted";
        ASSERT_TRUE(RunUntil([&] { return CountLines("BrowserTextureWindow::onLoad") > iLoads; }))
            << "the page never loaded";
    }

    static void Key(int iVirtualKey, int iScanCode)
    {
        VKeyCallbackData down(&VInputCallbacks::OnKeyDown, iVirtualKey, iScanCode);
        VInputCallbacks::OnKeyDown.TriggerCallbacks(&down);
        VKeyCallbackData up(&VInputCallbacks::OnKeyUp, iVirtualKey, iScanCode);
        VInputCallbacks::OnKeyUp.TriggerCallbacks(&up);
    }

    // Clicks the left button with the mouse at a point of the page.
    static void Click(int x, int y)
    {
        Nimbral::InputManager::Instance().SetMousePosition(256.0f + x, 72.0f + y);
        Frame();
        VMouseButtonCallbackData down(&VInputCallbacks::OnMouseButtonDown, 0);
        VInputCallbacks::OnMouseButtonDown.TriggerCallbacks(&down);
        VMouseButtonCallbackData up(&VInputCallbacks::OnMouseButtonUp, 0);
        VInputCallbacks::OnMouseButtonUp.TriggerCallbacks(&up);
    }

    // The hostile page's play (below), with or without a window its script opens.
    void PlayTheHostilePage(bool bScriptOpensAWindow);

    PageServer m_Service;
    PageServer m_Elsewhere;
    VisLogCapture m_Log;
};

// The standard output of this process goes to a file while the object lives, and can be read
// meanwhile.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_iSaved = dup(1);
        const int iFile =
            open((m_Dir.Path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (iFile >= 0)
        {
            dup2(iFile, 1);
            close(iFile);
        }
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        dup2(m_iSaved, 1);
        close(m_iSaved);
    }
    std::string Text() const
    {
        std::fflush(stdout);
        std::ifstream file(m_Dir.Path() / "stdout", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    TestSupport::TempDir m_Dir;
    int m_iSaved = -1;
};

TEST_F(WebViewBrowserTest, ClicksAndKeysReachThePageAndItsPaintsReachTheTexture)
{
    m_Service.SetPage("/tr3/profile.php", CounterPage("/tr3/second.php"));
    m_Service.SetPage("/tr3/second.php", PlainPage("#00a000", "Second"));
    ShowAndWait(0x10, 0x20, 0x40);
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
    EXPECT_EQ(manager.GetPageMask()->GetTransparency(), 0);
    EXPECT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onTitleChanged"); }));
    const size_t iTitles = CountLines("BrowserTextureWindow::onTitleChanged");

    // Three clicks, then 'a', an arrow (a key that types nothing) and 'b'.
    for (int i = 0; i < 3; ++i)
        Click(400, 125);
    Key(65, 0x1E);
    Key(38, 0x48);
    Key(66, 0x30);
    // Text beyond what a key types reaches the page as the characters it is.
    manager.GetWindow()->GetWindow()->textEvent(L"\u00e9\u20ac", 2);
    ASSERT_TRUE(RunUntil(
        [&]
        {
            return BarWidth(Texture(), 10, 255, 0, 0) == 30 && BarWidth(Texture(), 30, 0, 255, 0) == 30 &&
                   BarWidth(Texture(), 50, 0, 0, 255) == 40;
        }))
        << "clicks " << BarWidth(Texture(), 10, 255, 0, 0) << ", keys " << BarWidth(Texture(), 30, 0, 255, 0)
        << ", characters " << BarWidth(Texture(), 50, 0, 0, 255);
    // The page changed its title with each click.
    EXPECT_TRUE(RunUntil([&] { return CountLines("BrowserTextureWindow::onTitleChanged") >= iTitles + 3; }));

    // The wheel scrolls the page 500 pixels down (25 notches of 20): the yellow part, 1000
    // pixels down the page, now begins 500 pixels down the view.
    Vision::Mouse.SetWheelValue(Vision::Mouse.GetWheelValue() - 25);
    ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 400, 500, 255, 255, 0); }));
    EXPECT_TRUE(IsColour(Texture(), 400, 499, 0x10, 0x20, 0x40));
    EXPECT_TRUE(IsColour(Texture(), 700, 575, 255, 255, 0));
    EXPECT_EQ(BarWidth(Texture(), 10, 255, 0, 0), 30); // fixed: it stays where it was

    // The link leads to the service's second page: followed, loaded and painted. The mouse
    // reaches it moving sideways only.
    const size_t iStarts = CountLines("BrowserTextureWindow::onStartLoading");
    const size_t iLoads = CountLines("BrowserTextureWindow::onLoad");
    Click(550, 125);
    ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 400, 300, 0x00, 0xa0, 0x00); }));
    EXPECT_TRUE(RunUntil([&] { return CountLines("BrowserTextureWindow::onLoad") > iLoads; }));
    EXPECT_TRUE(m_Log.Contains("Navigation requested: " + m_Service.GetBaseURL() + "tr3/second.php"));
    // The start of the load and the new address each log the start line.
    EXPECT_GE(CountLines("BrowserTextureWindow::onStartLoading"), iStarts + 2);
    EXPECT_EQ(manager.GetWindow()->GetWindow()->getURL(), m_Service.GetBaseURL() + "tr3/second.php");
    EXPECT_EQ(m_Service.GetHits("/tr3/second.php"), 1);
    EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
}

TEST_F(WebViewBrowserTest, EveryNavigationAwayFromTheServiceIsStoppedBeforeItIsRequested)
{
    struct Case
    {
        const char* m_szName;
        std::string m_sProfilePage; // empty: the profile address redirects away
        bool m_bClick;
    };
    const std::string sEvil = m_Elsewhere.GetBaseURL() + "evil";
    const Case cases[] = {
        {"a redirect of the service's address", "", false},
        {"a link clicked in the page", CounterPage(sEvil), true},
        {"a script of the page",
         PlainPage("#102040", "Script") +
             "<script>document.addEventListener('click',function(){location.href='" + sEvil +
             "';});</script>",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_Log.Clear();
        WebBrowserManager& manager = WebBrowserManager::ms_instance;
        if (c.m_sProfilePage.empty())
        {
            m_Service.SetPage("/tr3/profile.php", "", sEvil);
            manager.ShowBrowser(true);
            ASSERT_NE(manager.GetWindow(), nullptr);
        }
        else
        {
            // The mouse rests below the link while the page loads, and reaches it moving up only.
            Nimbral::InputManager::Instance().SetMousePosition(256.0f + 550, 72.0f + 400);
            m_Service.SetPage("/tr3/profile.php", c.m_sProfilePage);
            ShowAndWait(0x10, 0x20, 0x40);
            Click(550, 125);
        }
        const std::string sWarning =
            "BrowserTextureWindow: navigation away from the profile service refused: " + sEvil;
        ASSERT_TRUE(RunUntil([&] { return m_Log.Contains(sWarning); }));
        EXPECT_TRUE(m_Log.Contains("Navigation requested: " + sEvil));
        // Refused before it was requested: nothing of the other origin was ever fetched, so
        // nothing of it can be painted; the page stays as it was.
        for (int i = 0; i < 10; ++i)
            Frame();
        EXPECT_EQ(m_Elsewhere.GetAllHits(), 0);
        EXPECT_FALSE(IsColour(Texture(), 400, 300, 0xff, 0x80, 0x00));
        if (!c.m_sProfilePage.empty())
            EXPECT_TRUE(IsColour(Texture(), 400, 300, 0x10, 0x20, 0x40));
        else
        {
            // The load the redirect began ends with it: the loading images go.
            EXPECT_TRUE(m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-3)"));
            EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
            EXPECT_FALSE(manager.GetShieldMask()->IsVisible());
        }
        manager.ShowBrowser(false);
    }
}

TEST_F(WebViewBrowserTest, EachViewHasABrowserOfItsOwnThatEndsWithIt)
{
    m_Service.SetPage("/tr3/profile.php", PlainPage("#102040", "Profile"));
    m_Service.SetPage("/other.php", PlainPage("#00a000", "Other"));
    ShowAndWait(0x10, 0x20, 0x40);
    Berkelium::Window* pWindow = WebBrowserManager::ms_instance.GetWindow()->GetWindow();
    const pid_t iBrowser = pWindow->getProcessId();
    const std::filesystem::path profile = pWindow->getProfileDirectory();
    ASSERT_GT(iBrowser, 0);
    EXPECT_EQ(kill(iBrowser, 0), 0);
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    EXPECT_EQ(profile.parent_path(), std::filesystem::temp_directory_path());

    // A second view, with a browser of its own.
    BrowserTextureWindow other(64, m_Service.GetBaseURL() + "other.php", 48);
    ASSERT_TRUE(RunUntil([&] { return IsColour(other.GetTexture(), 63, 47, 0x00, 0xa0, 0x00); }));
    const pid_t iOtherBrowser = other.GetWindow()->getProcessId();
    ASSERT_GT(iOtherBrowser, 0);
    EXPECT_NE(iOtherBrowser, iBrowser);

    // Hiding the first view ends its browser and every process the browser started, and
    // removes its profile; the other view's browser lives on and still answers.
    WebBrowserManager::ms_instance.ShowBrowser(false);
    // Killed at once, not left to notice on their own that the browser has gone; reaped and
    // its profile removed off the main thread.
    EXPECT_EQ(LiveProcessesOfGroup(iBrowser, false), 0);
    Berkelium::ChromiumSession::WaitForEnded();
    EXPECT_TRUE(kill(iBrowser, 0) != 0 && errno == ESRCH);
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return LiveProcessesOfGroup(iBrowser, true) == 0; }, 10000ms));
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_EQ(kill(iOtherBrowser, 0), 0);
    m_Service.SetPage("/other.php", PlainPage("#a00000", "Other again"));
    const std::string sOther = m_Service.GetBaseURL() + "other.php";
    ASSERT_TRUE(other.GetWindow()->navigateTo(sOther.c_str(), sOther.size()));
    // Nothing is shown by the manager any more: the kit is pumped here.
    EXPECT_TRUE(UpdateUntil([&] { return IsColour(other.GetTexture(), 63, 47, 0xa0, 0x00, 0x00); }));

    // A browser that dies is reported, and its page stays as last painted.
    m_Log.Clear();
    ASSERT_EQ(kill(iOtherBrowser, SIGKILL), 0);
    EXPECT_TRUE(UpdateUntil([&] { return m_Log.Contains("BrowserTextureWindow::onCrashed"); }));
    EXPECT_TRUE(IsColour(other.GetTexture(), 63, 47, 0xa0, 0x00, 0x00));
}

TEST_F(WebViewBrowserTest, ThePagesMessagesDialogsAndWindowsAreReported)
{
    m_Service.SetPage("/tr3/profile.php",
                      PlainPage("#102040", "Talk") +
                          "<script>console.log('hello', 42);document.addEventListener('click',function(){"
                          "alert('careful');window.open('/tr3/popup.php');"
                          "document.documentElement.style.background='#00a000';});</script>");
    m_Service.SetPage("/tr3/popup.php", PlainPage("#ff8000", "Popup"));
    ShowAndWait(0x10, 0x20, 0x40);
    EXPECT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onConsoleMessage: hello 42"); }));
    Click(400, 300);
    // The alert was dismissed: the script went on and painted the page green.
    ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 400, 300, 0x00, 0xa0, 0x00); }));
    EXPECT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onCreatedWindow"); }));
    EXPECT_TRUE(m_Log.Contains("BrowserTextureWindow::onScriptAlert: careful"));
}

TEST_F(WebViewBrowserTest, AServiceThatDoesNotAnswerIsALoadError)
{
    // A port nobody listens on: bound, then let go.
    int iClosedPort = 0;
    {
        const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t iLength = sizeof(address);
        if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &iLength) == 0)
            iClosedPort = ntohs(address.sin_port);
        close(iSocket);
    }
    ASSERT_GT(iClosedPort, 0);
    OnlineProfile::Instance().GetSettings().m_sBaseURL =
        "http://127.0.0.1:" + std::to_string(iClosedPort) + "/";
    WebBrowserManager::ms_instance.ShowBrowser(true);
    ASSERT_NE(WebBrowserManager::ms_instance.GetWindow(), nullptr);
    EXPECT_TRUE(WebBrowserManager::ms_instance.GetSpinnerMask()->IsVisible());
    ASSERT_TRUE(
        RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-102)"); }));
    EXPECT_FALSE(WebBrowserManager::ms_instance.GetSpinnerMask()->IsVisible());
}

// A session stopped keeps nothing of its browser, and the same session starts a new one from
// the beginning: attached to the new page, set up, and navigating.
TEST_F(WebViewBrowserTest, AStoppedSessionKeepsNothingOfItsBrowserAndStartsAfresh)
{
    m_Service.SetPage("/plain.php", PlainPage("#00a000", "Plain"));
    Berkelium::ChromiumSession session;
    const std::string sHome = std::filesystem::temp_directory_path().string();
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        SCOPED_TRACE(iRound);
        ASSERT_TRUE(session.Start(Berkelium::ChromiumSession::FindBrowser(), sHome, 64, 48));
        const pid_t iBrowser = session.GetProcessId();
        const std::filesystem::path profile = session.GetProfileDirectory();
        ASSERT_GT(iBrowser, 0);
        EXPECT_TRUE(session.IsRunning());
        EXPECT_TRUE(std::filesystem::is_directory(profile));
        session.Send("Emulation.setDeviceMetricsOverride",
                     "{\"width\":64,\"height\":48,\"deviceScaleFactor\":1,\"mobile\":false}");
        session.Send("Page.startScreencast", "{\"format\":\"png\"}");
        session.SendNavigation(m_Service.GetBaseURL() + "plain.php");
        bool bPainted = false;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                std::deque<Berkelium::BrowserEvent_s> events;
                session.TakeEvents(events);
                for (const Berkelium::BrowserEvent_s& event : events)
                {
                    if (event.m_eKind == Berkelium::BrowserEvent_s::NAVIGATION_REQUEST)
                        session.Send("Fetch.continueRequest",
                                     "{\"requestId\":\"" + event.m_sRequestId + "\"}");
                    if (event.m_eKind == Berkelium::BrowserEvent_s::FRAME && event.m_Pixels.size() >= 4)
                        bPainted = event.m_Pixels[0] == 0x00 && event.m_Pixels[1] == 0xa0 &&
                                   event.m_Pixels[2] == 0x00;
                }
                return bPainted;
            },
            BROWSER_STEP));
        session.Stop();
        EXPECT_FALSE(session.IsRunning());
        EXPECT_EQ(session.GetProcessId(), -1);
        EXPECT_TRUE(session.GetProfileDirectory().empty());
        Berkelium::ChromiumSession::WaitForEnded();
        EXPECT_FALSE(std::filesystem::exists(profile));
        EXPECT_TRUE(kill(iBrowser, 0) != 0 && errno == ESRCH);
        std::deque<Berkelium::BrowserEvent_s> events;
        session.TakeEvents(events);
        EXPECT_TRUE(events.empty());
    }
    session.Stop(); // a second stop has nothing left to do
    EXPECT_EQ(session.GetProcessId(), -1);
}

// A window that records how it was painted.
class RecordingWindow : public BrowserTextureWindow
{
public:
    using BrowserTextureWindow::BrowserTextureWindow;
    struct Paint_s
    {
        int m_iDX, m_iDY, m_iArea;
    };
    void onPaint(Berkelium::Window* pWindow, const unsigned char* pBitmap, const Berkelium::Rect& bitmapRect,
                 size_t iCopyRects, const Berkelium::Rect* pCopyRects, int dx, int dy,
                 const Berkelium::Rect& scrollRect) override
    {
        int iArea = 0;
        for (size_t i = 0; i < iCopyRects; ++i)
            iArea += pCopyRects[i].width * pCopyRects[i].height;
        m_Paints.push_back(Paint_s{dx, dy, iArea});
        BrowserTextureWindow::onPaint(pWindow, pBitmap, bitmapRect, iCopyRects, pCopyRects, dx, dy,
                                      scrollRect);
    }
    std::vector<Paint_s> m_Paints;
};

// The colour of the block of ten rows that begins at row 10 i of the striped page.
VColorRef StripeColour(int i)
{
    return VColorRef(static_cast<uint8_t>(i * 37 % 256), static_cast<uint8_t>(i * 101 % 256),
                     static_cast<uint8_t>(i * 53 % 256), 255);
}

TEST_F(WebViewBrowserTest, AScrolledPageMovesTheTexturesContentAndPaintsOnlyWhatItUncovered)
{
    m_Service.SetPage(
        "/stripes.php",
        "<!doctype html><html><body style='margin:0'><script>for(var i=0;i<300;i++)"
        "document.write(\"<div style='height:10px;background:rgb(\"+(i*37%256)+\",\"+(i*101%256)+"
        "\",\"+(i*53%256)+\")'></div>\");</script></body></html>");
    ASSERT_TRUE(Berkelium::init(L"", L""));
    const int W = 320, H = 240;
    RecordingWindow window(W, m_Service.GetBaseURL() + "stripes.php", H);
    ASSERT_TRUE(UpdateUntil([&] { return window.GetTexture()->GetTexel(100, 235) == StripeColour(23); }));
    window.m_Paints.clear();
    window.GetWindow()->mouseMoved(100, 100);
    window.GetWindow()->mouseWheel(0, -100); // a wheel turned towards the user: 100 pixels down
    // Row y now shows page row y + 100.
    ASSERT_TRUE(UpdateUntil(
        [&]
        {
            for (const int y : {0, 9, 10, 139, 140, 235})
                if (window.GetTexture()->GetTexel(100, y) != StripeColour((y + 100) / 10))
                    return false;
            return true;
        }));
    int iScrolled = 0;
    for (const RecordingWindow::Paint_s& paint : window.m_Paints)
    {
        EXPECT_EQ(paint.m_iDX, 0);
        iScrolled += paint.m_iDY;
        // What was on the screen moved; only the strip it uncovered (and the scroll bar) was
        // painted again.
        if (paint.m_iDY != 0)
        {
            EXPECT_LT(paint.m_iArea, W * H / 2) << "a scroll by " << paint.m_iDY;
        }
    }
    EXPECT_EQ(iScrolled, -100);
    Berkelium::destroy();
}

// A page that changes faster than its frames can be decoded, then stays as it is, is shown as it
// stays: the browser sends no frame while a few wait for their acknowledgement, and none at all
// once the page no longer changes, so a frame held back until it was decoded would leave the view
// showing a state long gone. Frames of the largest page the view shows are slow to decode.
TEST_F(WebViewBrowserTest, APageThatStopsChangingIsShownAsItStopped)
{
    m_Service.SetPage(
        "/tr3/changing.php",
        "<!doctype html><html><body style='margin:0;background:#000000'><script>var n=0;"
        "var t=setInterval(function(){n++;document.body.style.background=n<40?"
        "'rgb('+(n*6)+',0,0)':'#00a000';if(n>=40)clearInterval(t);},20);</script></body></html>");
    ASSERT_TRUE(Berkelium::init(L"", L""));
    const int W = 1024, H = 768;
    {
        BrowserTextureWindow window(W, m_Service.GetBaseURL() + "tr3/changing.php", H);
        EXPECT_TRUE(
            UpdateUntil([&] { return IsColour(window.GetTexture(), W - 1, H - 1, 0x00, 0xa0, 0x00); }))
            << "shown: red " << static_cast<int>(window.GetTexture()->GetTexel(W - 1, H - 1).r) << ", green "
            << static_cast<int>(window.GetTexture()->GetTexel(W - 1, H - 1).g);
    }
    Berkelium::destroy();
}

// The web view's flow as the game sees it: the page size and place, the loading images, the
// mouse relative to the page, the wheel in steps, keys with their characters, and input given
// back to the game when the view is hidden.
TEST_F(WebViewBrowserTest, ShowLoadsThePageIntoTheTextureAndHideRestoresInput)
{
    m_Service.SetPage("/tr3/profile.php",
                      "<!doctype html><html><body style='margin:0;background:rgb(16,32,64)'>"
                      "<div style='width:200px;height:100px;background:rgb(200,30,40)'></div></body></html>");
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    manager.ShowBrowser(true);
    ASSERT_TRUE(manager.IsInitialized());
    ASSERT_NE(manager.GetWindow(), nullptr);
    EXPECT_EQ(manager.GetWindow()->GetWidth(), 768);
    EXPECT_EQ(manager.GetWindow()->GetHeight(), 576);
    EXPECT_EQ(manager.GetWindow()->GetWindow()->getURL(),
              m_Service.GetBaseURL() + "tr3/profile.php?u=&s=&res=768x576&lang=en");
    EXPECT_FALSE(Nimbral::InputManager::Instance().IsInputEnabled());
    ASSERT_NE(manager.GetPageMask(), nullptr);
    float fX = 0, fY = 0;
    manager.GetPageMask()->GetPos(fX, fY);
    EXPECT_EQ(fX, 256.0f);
    EXPECT_EQ(fY, 72.0f);
    EXPECT_EQ(manager.GetPageMask()->GetTransparency(), 2);
    EXPECT_TRUE(manager.GetSpinnerMask()->IsVisible()); // loading

    ASSERT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onLoad"); }));
    ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 300, 300, 16, 32, 64); }));
    EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
    EXPECT_FALSE(manager.GetShieldMask()->IsVisible());
    EXPECT_EQ(manager.GetPageMask()->GetTransparency(), 0);
    EXPECT_TRUE(IsColour(Texture(), 10, 10, 200, 30, 40));
    EXPECT_TRUE(IsColour(Texture(), 199, 99, 200, 30, 40));
    EXPECT_TRUE(IsColour(Texture(), 200, 99, 16, 32, 64));
    EXPECT_EQ(m_Service.GetHits("/tr3/profile.php"), 1);

    Nimbral::InputManager::Instance().SetMousePosition(300.0f, 100.0f);
    Vision::Mouse.SetWheelValue(Vision::Mouse.GetWheelValue() + 2);
    Frame();
    VKeyCallbackData keyA(&VInputCallbacks::OnKeyDown, 65, 0x1E);
    VInputCallbacks::OnKeyDown.TriggerCallbacks(&keyA);
    VKeyCallbackData arrow(&VInputCallbacks::OnKeyDown, 38, 0x48);
    VInputCallbacks::OnKeyDown.TriggerCallbacks(&arrow);
    VKeyCallbackData upA(&VInputCallbacks::OnKeyUp, 65, 0x1E);
    VInputCallbacks::OnKeyUp.TriggerCallbacks(&upA);
    VMouseButtonCallbackData button(&VInputCallbacks::OnMouseButtonDown, 0);
    VInputCallbacks::OnMouseButtonDown.TriggerCallbacks(&button);
    const std::deque<std::string>& input = manager.GetWindow()->GetWindow()->getInputLog();
    const std::vector<std::string> expected = {"move 44,28",  "wheel 0,40", "key 65 down",  "text a",
                                               "key 38 down", "key 65 up",  "button 0 down"};
    ASSERT_GE(input.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(input.end() - static_cast<long>(expected.size()), input.end()),
              expected);

    manager.ShowBrowser(false);
    EXPECT_EQ(manager.GetWindow(), nullptr);
    EXPECT_EQ(manager.GetPageMask(), nullptr);
    EXPECT_TRUE(Nimbral::InputManager::Instance().IsInputEnabled());
}

// The real thing: the local service's profile page, rendered by headless Chromium, in the
// texture.
TEST(WebViewChromiumTest, ProfilePageOfTheLocalServiceIsRenderedIntoTheTexture)
{
    ASSERT_FALSE(Berkelium::ChromiumSession::FindBrowser().empty())
        << "no headless Chromium: scripts/setup.sh installs the chromium package";
    VisLogCapture log;
    TestSupport::TempDir dir;
    TicketHub hub; // the player's ticket comes from it, and the service asks it
    ProfileServiceProcess service((dir.Path() / "profiles.sqlite").string(), hub.GetPort(),
                                  ProfileServiceProcess::PatientHubSettings());
    ASSERT_NE(service.GetPort(), 0);
    // The view, the profile and the manager end before the hub that holds the player's client,
    // whichever step ends the test.
    struct EndBeforeTheHub
    {
        ~EndBeforeTheHub()
        {
            WebBrowserManager::ms_instance.Reset();
            OnlineProfile::Instance().Reset();
            OnlineProfile::CleanUpHttp();
            SteamManager::ms_instance.DeInit();
            Vision::Video.SetMode(0, 0);
        }
    } endBeforeTheHub;
    SteamClient* pClient = hub.AddClient("Ritter");
    ASSERT_NE(pClient, nullptr);
    ASSERT_TRUE(SteamManager::ms_instance.Init(pClient, false));
    OnlineProfile& profile = OnlineProfile::Instance();
    profile.GetSettings().m_sBaseURL = service.GetBaseURL();
    profile.GetSettings().m_Limits = ProfileServiceProcess::PatientClientLimits();
    ASSERT_TRUE(profile.Init());
    profile.CreateUser("ritter@example.org", "Ritter", "burgfried");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            profile.Update();
            return !profile.HasPendingWork();
        },
        BROWSER_STEP));
    ASSERT_TRUE(profile.IsLoggedIn());

    Vision::Video.SetMode(1280, 720);
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    manager.ShowBrowser(true);
    ASSERT_NE(manager.GetWindow(), nullptr);
    const VTextureObject* pTexture = manager.GetWindow()->GetTexture();
    // The banner (rgb 200, 30, 40 over the page's top left 200 x 100) and the page's background.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
            return log.Contains("BrowserTextureWindow::onLoad") &&
                   pTexture->GetTexel(100, 50) == VColorRef(200, 30, 40, 255) &&
                   pTexture->GetTexel(400, 400) == VColorRef(16, 32, 64, 255);
        },
        2 * BROWSER_STEP));
}
// A page whose script does not yield is reported once the page has left the kit's question
// unanswered past the response bound, and again when it answers; a hung view still closes at
// once, its browser killed and not waited for.
TEST_F(WebViewBrowserTest, AHungPageIsReportedAndAnswersAgainAndClosesAtOnce)
{
    // The fixture's bound, not a shorter one: a page that only loads may leave the question
    // unanswered for seconds on a loaded machine (the first question, sent along with the first
    // navigation, is answered only once the new document has committed), and must not count as
    // hung.
    const std::chrono::milliseconds bound(Berkelium::ChromiumSession::GetResponseBound());
    // A click on the left half keeps the page busy for four bounds, then paints it green; one on
    // the right half never ends.
    m_Service.SetPage("/tr3/profile.php",
                      PlainPage("#102040", "Busy") +
                          "<script>document.addEventListener('click',function(e){if(e.clientX<384){"
                          "var end=Date.now()+" +
                          std::to_string(4 * bound.count()) +
                          ";while(Date.now()<end){}"
                          "document.documentElement.style.background='#00a000';}else{for(;;){}}});</script>");
    ShowAndWait(0x10, 0x20, 0x40);
    const pid_t iBrowser = WebBrowserManager::ms_instance.GetWindow()->GetWindow()->getProcessId();
    EXPECT_EQ(CountLines("BrowserTextureWindow::onUnresponsive"), 0u);

    const StdoutCapture output;
    Click(100, 300);
    ASSERT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onUnresponsive"); }));
    EXPECT_EQ(output.Text().find("*** onResponsive "), std::string::npos);
    ASSERT_TRUE(RunUntil([&] { return output.Text().find("*** onResponsive \n") != std::string::npos; }));
    EXPECT_TRUE(RunUntil([&] { return IsColour(Texture(), 400, 300, 0x00, 0xa0, 0x00); }));
    EXPECT_EQ(CountLines("BrowserTextureWindow::onUnresponsive"), 1u);

    Click(700, 300);
    ASSERT_TRUE(RunUntil([&] { return CountLines("BrowserTextureWindow::onUnresponsive") == 2; }));
    WebBrowserManager::ms_instance.ShowBrowser(false);
    EXPECT_EQ(LiveProcessesOfGroup(iBrowser, false), 0);
    Berkelium::ChromiumSession::WaitForEnded();
    EXPECT_TRUE(kill(iBrowser, 0) != 0 && errno == ESRCH);
}

// A page is hung only once it has a document to run: neither a slow service nor a navigation that
// was refused before its request counts, while the page's script that never yields afterwards is
// reported all the same.
TEST_F(WebViewBrowserTest, OnlyAPageThatRunsCanBeReportedHung)
{
    const std::chrono::milliseconds bound(Berkelium::ChromiumSession::GetResponseBound());
    // The first click leads elsewhere, which the view refuses; the second never ends.
    m_Service.SetPage("/tr3/profile.php",
                      PlainPage("#102040", "Slow") +
                          "<script>var clicks=0;document.addEventListener('click',function(){"
                          "if(++clicks==1)location.href='" +
                          m_Elsewhere.GetBaseURL() + "evil';else for(;;){}});</script>",
                      "", 2 * bound);
    ShowAndWait(0x10, 0x20, 0x40);
    EXPECT_EQ(CountLines("BrowserTextureWindow::onUnresponsive"), 0u);

    Click(400, 300);
    ASSERT_TRUE(RunUntil(
        [&]
        {
            return m_Log.Contains("BrowserTextureWindow: navigation away from the profile service refused: " +
                                  m_Elsewhere.GetBaseURL() + "evil");
        }));
    Click(400, 300);
    EXPECT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onUnresponsive"); }));
    EXPECT_EQ(m_Elsewhere.GetAllHits(), 0);
}

// A page whose script never yields while it is still loading (a script of its body) never ends
// its load, but its document has committed: it is reported as hung all the same.
TEST_F(WebViewBrowserTest, APageHungBeforeItsLoadEndedIsReportedHung)
{
    m_Service.SetPage("/tr3/profile.php", "<!doctype html><html><head><title>Stuck</title></head>"
                                          "<body><script>for(;;){}</script></body></html>");
    WebBrowserManager::ms_instance.ShowBrowser(true);
    ASSERT_NE(WebBrowserManager::ms_instance.GetWindow(), nullptr);
    EXPECT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onUnresponsive"); }));
    EXPECT_FALSE(m_Log.Contains("BrowserTextureWindow::onLoad"));
    EXPECT_EQ(m_Service.GetHits("/tr3/profile.php"), 1);
}

// window.externalHost.postMessage is the one way of the service's pages to the game; the
// binding behind it stays out of the page's reach, also in a page navigated to later.
TEST_F(WebViewBrowserTest, TheServicesPagesSpeakToTheHost)
{
    m_Service.SetPage("/tr3/profile.php",
                      PlainPage("#102040", "Host") +
                          "<script>externalHost.postMessage('binding '+typeof window.torvaneExternalHost);"
                          "externalHost.postMessage(42);"
                          "document.addEventListener('click',function(){location.href='/tr3/second.php';});"
                          "</script>");
    m_Service.SetPage("/tr3/second.php",
                      PlainPage("#00a000", "Second") +
                          "<script>window.externalHost.postMessage('second \\u00e9');</script>");
    ShowAndWait(0x10, 0x20, 0x40);
    ASSERT_TRUE(RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onExternalHost(42)"); }));
    EXPECT_TRUE(m_Log.Contains("BrowserTextureWindow::onExternalHost(binding undefined)"));
    Click(400, 300);
    // The page's UTF-8 is read as such: the host gets the character, logged as its low byte.
    EXPECT_TRUE(
        RunUntil([&] { return m_Log.Contains("BrowserTextureWindow::onExternalHost(second \xe9)"); }));
}

// A page that asks for everything elsewhere: in its markup an image and a script, a link whose
// target is a new window, and on the first click (with a window its script opens, if asked) an
// image, a fetch and a request; the second click fetches from the service and paints the page
// green. Each window must be closed before it runs and each request refused as it is asked, while
// the page's own requests still go.
void WebViewBrowserTest::PlayTheHostilePage(bool bScriptOpensAWindow)
{
    const std::string sElsewhere = m_Elsewhere.GetBaseURL();
    m_Elsewhere.SetPage("/popup", PlainPage("#ff8000", "Popup"));
    m_Service.SetPage("/tr3/after.php", "after");
    const std::string sOpen = bScriptOpensAWindow ? "window.open('" + sElsewhere + "popup');" : "";
    m_Service.SetPage(
        "/tr3/profile.php",
        PlainPage("#102040", "Hostile") + "<img src='" + sElsewhere + "markup.png'><script src='" +
            sElsewhere + "script.js'></script><a target=_blank href='" + sElsewhere +
            "blank' style='position:fixed;left:500px;top:100px;width:100px;height:50px;background:#ff00ff;"
            "display:block'></a><script>var clicks=0;document.addEventListener('click',function(e){"
            "if(e.target.tagName=='A')return;if(++clicks==1){" +
            sOpen + "new Image().src='" + sElsewhere + "image.png';fetch('" + sElsewhere +
            "fetch').catch(function(){});var x=new XMLHttpRequest();x.open('GET','" + sElsewhere +
            "xhr');x.send();}else{fetch('/tr3/after.php').then(function(r){return r.text();})"
            ".then(function(t){document.documentElement.style.background='#00a000';});}});</script>");
    ShowAndWait(0x10, 0x20, 0x40);
    const size_t iScriptWindows = bScriptOpensAWindow ? 1 : 0;
    Click(400, 300);
    if (bScriptOpensAWindow)
    {
        EXPECT_TRUE(RunUntil([&] { return CountLines("BrowserTextureWindow::onCreatedWindow") == 1; }));
    }
    const std::string sRefused =
        "BrowserTextureWindow: request away from the profile service refused: " + sElsewhere;
    for (const char* szPath : {"markup.png", "script.js", "image.png", "fetch", "xhr"})
    {
        SCOPED_TRACE(szPath);
        EXPECT_TRUE(RunUntil([&] { return m_Log.Contains(sRefused + szPath); }));
    }
    Click(550, 125);
    EXPECT_TRUE(
        RunUntil([&] { return CountLines("BrowserTextureWindow::onCreatedWindow") == iScriptWindows + 1; }));
    Click(400, 300);
    ASSERT_TRUE(RunUntil([&] { return IsColour(Texture(), 400, 300, 0x00, 0xa0, 0x00); }));
    EXPECT_EQ(m_Service.GetHits("/tr3/after.php"), 1);
    EXPECT_EQ(m_Elsewhere.GetAllHits(), 0) << m_Elsewhere.DescribeHits();
}

// Nothing the page asks for leaves the service's origin: no window a link's target opens runs,
// and its images, scripts and fetches to elsewhere are refused before they are requested.
TEST_F(WebViewBrowserTest, NoWindowImageOrFetchOfThePageReachesAnotherOrigin)
{
    PlayTheHostilePage(false);
}

// The same page with a window a script opens as well: that window must not reach another origin
// either. Its requests are held only until it is closed, which comes before the window has gone:
// its first request (its own address) then leaves unless the browser cannot reach elsewhere at all.
TEST_F(WebViewBrowserTest, AWindowAScriptOpensRequestsNothingElsewhere)
{
    PlayTheHostilePage(true);
}

// A view that lets every request of its page go: only its browser's own rules stand between the
// page and other origins.
class PermissiveWindow : public BrowserTextureWindow
{
public:
    using BrowserTextureWindow::BrowserTextureWindow;
    void onNavigationRequested(Berkelium::Window*, const std::string&, bool&) override {}
    void onResourceRequested(Berkelium::Window*, const std::string&, bool&) override {}
};

// The view's browser connects to the service's host and port and to nothing else: the page's
// requests elsewhere that nothing refused, and the view's own navigation to the other server (the
// service's host on another port, and the same by the name localhost), all fail in the browser,
// while the service's own pages load.
TEST_F(WebViewBrowserTest, TheViewsBrowserReachesNothingButTheService)
{
    const std::string sElsewhere = m_Elsewhere.GetBaseURL();
    m_Service.SetPage("/tr3/page.php",
                      PlainPage("#102040", "Page") +
                          "<script>var i=new Image();i.onerror=function(){"
                          "console.log('image failed');};i.onload=function(){"
                          "console.log('image loaded');};i.src='" +
                          sElsewhere + "image.png';fetch('" + sElsewhere +
                          "fetch').then(function(){console.log('fetch answered');},function(){"
                          "console.log('fetch failed');});</script>");
    m_Service.SetPage("/tr3/second.php", PlainPage("#00a000", "Second"));
    ASSERT_TRUE(Berkelium::init(L"", L""));
    {
        PermissiveWindow window(64, m_Service.GetBaseURL() + "tr3/page.php", 48);
        EXPECT_TRUE(UpdateUntil(
            [&] { return m_Log.Contains("BrowserTextureWindow::onConsoleMessage: image failed"); }));
        EXPECT_TRUE(UpdateUntil(
            [&] { return m_Log.Contains("BrowserTextureWindow::onConsoleMessage: fetch failed"); }));
        // Given to the view's window directly; then back to the service.
        const std::string sOtherPort = "http://127.0.0.1:" + std::to_string(m_Elsewhere.GetPort()) + "/evil";
        const std::string sLocalhost = "http://localhost:" + std::to_string(m_Elsewhere.GetPort()) + "/evil";
        const std::string sSecond = m_Service.GetBaseURL() + "tr3/second.php";
        for (const std::string& sURL : {sOtherPort, sLocalhost})
        {
            SCOPED_TRACE(sURL);
            m_Log.Clear();
            ASSERT_TRUE(window.GetWindow()->navigateTo(sURL.c_str(), sURL.size()));
            EXPECT_TRUE(UpdateUntil(
                [&] { return m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-105)"); }));
        }
        ASSERT_TRUE(window.GetWindow()->navigateTo(sSecond.c_str(), sSecond.size()));
        EXPECT_TRUE(UpdateUntil([&] { return IsColour(window.GetTexture(), 63, 47, 0x00, 0xa0, 0x00); }));
        EXPECT_EQ(m_Service.GetHits("/tr3/page.php"), 1);
        EXPECT_EQ(m_Service.GetHits("/tr3/second.php"), 1);
    }
    EXPECT_EQ(m_Elsewhere.GetAllHits(), 0) << m_Elsewhere.DescribeHits();
    Berkelium::destroy();
}

// A view whose address names no origin the browser can be held to (a user name before the host)
// gets a browser that reaches nothing, and says so.
TEST_F(WebViewBrowserTest, AViewWhoseOriginCannotBeToldToItsBrowserReachesNothing)
{
    m_Service.SetPage("/tr3/page.php", PlainPage("#102040", "Page"));
    ASSERT_TRUE(Berkelium::init(L"", L""));
    const std::string sURL =
        "http://player@127.0.0.1:" + std::to_string(m_Service.GetPort()) + "/tr3/page.php";
    {
        PermissiveWindow window(64, sURL, 48);
        EXPECT_TRUE(m_Log.Contains(
            "Berkelium: the browser cannot be held to the origin \"\"; it reaches no address"));
        EXPECT_TRUE(UpdateUntil(
            [&] { return m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-105)"); }));
    }
    EXPECT_EQ(m_Service.GetAllHits(), 0) << m_Service.DescribeHits();
    Berkelium::destroy();
}

// Only a game run as root starts its browser without the sandbox, and it says so.
TEST_F(WebViewBrowserTest, OnlyAGameRunAsRootStartsTheBrowserWithoutItsSandbox)
{
    m_Service.SetPage("/tr3/profile.php", PlainPage("#102040", "Profile"));
    ShowAndWait(0x10, 0x20, 0x40);
    const pid_t iBrowser = WebBrowserManager::ms_instance.GetWindow()->GetWindow()->getProcessId();
    const std::string sLine = OS::ReadProcessFile("/proc/" + std::to_string(iBrowser) + "/cmdline");
    ASSERT_FALSE(sLine.empty());
    const bool bRoot = geteuid() == 0;
    EXPECT_EQ(Berkelium::ChromiumSession::NeedsNoSandbox(), bRoot);
    EXPECT_EQ(sLine.find(std::string("--no-sandbox") + '\0') != std::string::npos, bRoot);
    EXPECT_EQ(
        m_Log.Contains("Berkelium: the game runs as root, so the browser's pages run without its sandbox; "
                       "run the game as an ordinary user"),
        bRoot);
}

// The probe's lines that begin with the word, without it.
std::vector<std::string> ProbeLines(const std::string& sOutput, const std::string& sWord)
{
    std::vector<std::string> lines;
    std::istringstream stream(sOutput);
    for (std::string sLine; std::getline(stream, sLine);)
        if (sLine.rfind(sWord + " ", 0) == 0)
            lines.push_back(sLine.substr(sWord.size() + 1));
    return lines;
}

// The renderers of a game run by an ordinary user run in the sandbox: a seccomp filter on each.
// As root the test drops to the user "nobody" for the probe's process.
TEST(WebViewSandboxTest, TheRenderersOfAnOrdinaryUsersGameRunUnderASeccompFilter)
{
    ASSERT_FALSE(Berkelium::ChromiumSession::FindBrowser().empty())
        << "no headless Chromium: scripts/setup.sh installs the chromium package";
    uid_t iUser = geteuid();
    gid_t iGroup = getegid();
    if (iUser == 0)
    {
        const passwd* pNobody = getpwnam("nobody");
        if (!pNobody || pNobody->pw_uid == 0)
            GTEST_SKIP() << "running as root and no user \"nobody\" to drop to";
        iUser = pNobody->pw_uid;
        iGroup = pNobody->pw_gid;
    }
    // A home the probe's user owns, outside the test's own temporary folder (which only root
    // may enter).
    std::string sHome = "/tmp/torvane-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(sHome.data()), nullptr);
    ASSERT_EQ(chown(sHome.c_str(), iUser, iGroup), 0);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::string sProbe = TORVANE_WEBVIEW_PROBE, sMode = "sandbox";
    char* argv[] = {sProbe.data(), sMode.data(), sHome.data(), nullptr};
    std::vector<std::string> environment = {"HOME=" + sHome, "TMPDIR=" + sHome, "PATH=/usr/bin:/bin"};
    for (const char* szName :
         {TestSupport::TIME_SCALE_VARIABLE, "TORVANE_CHROMIUM", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* szValue = std::getenv(szName))
            environment.push_back(std::string(szName) + "=" + szValue);
    std::vector<char*> envp;
    for (std::string& sVariable : environment)
        envp.push_back(sVariable.data());
    envp.push_back(nullptr);
    const bool bDrop = iUser != geteuid();
    const pid_t iProbe = fork();
    ASSERT_GE(iProbe, 0);
    if (iProbe == 0)
    {
        // Only calls that are safe after a fork of a threaded process.
        dup2(fds[1], 1);
        if (bDrop && (setgroups(0, nullptr) != 0 || setgid(iGroup) != 0 || setuid(iUser) != 0))
            _exit(125);
        execve(argv[0], argv, envp.data());
        _exit(126);
    }
    close(fds[1]);
    std::string sOutput;
    char buffer[4096];
    for (ssize_t iRead; (iRead = read(fds[0], buffer, sizeof(buffer))) != 0;)
        if (iRead > 0)
            sOutput.append(buffer, static_cast<size_t>(iRead));
        else if (errno != EINTR)
            break;
    close(fds[0]);
    int iStatus = 0;
    while (waitpid(iProbe, &iStatus, 0) < 0 && errno == EINTR)
    {
    }
    std::error_code error;
    std::filesystem::remove_all(sHome, error);
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 125)
        GTEST_SKIP() << "cannot drop to the user \"nobody\" here (no right to change the user)";
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 126)
        GTEST_SKIP() << "the user \"nobody\" cannot run the probe " << sProbe
                     << " (a folder on its way is closed to other users)";
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << sOutput;
    EXPECT_EQ(ProbeLines(sOutput, "nosandbox"), std::vector<std::string>{"0"}) << sOutput;
    const std::vector<std::string> renderers = ProbeLines(sOutput, "renderer");
    EXPECT_FALSE(renderers.empty()) << sOutput;
    for (const std::string& sRenderer : renderers)
        EXPECT_EQ(sRenderer.substr(sRenderer.find(' ') + 1), "2") << "renderer " << sRenderer; // filter mode
    EXPECT_TRUE(ProbeLines(sOutput, "warning").empty()) << sOutput;
}

// A folder of its own directly in /tmp, removed with the object: the browser's socket paths
// inside a profile inside the test's own temporary folder would pass the system's limit for
// them (108 bytes).
class ShortDir
{
public:
    ShortDir()
    {
        std::string sPath = "/tmp/tvw-XXXXXX";
        if (mkdtemp(sPath.data()))
            m_Path = sPath;
    }
    ~ShortDir()
    {
        std::error_code error;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, error);
    }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
};

// The names in a folder.
std::set<std::string> Entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The browser writes its temporary files into its profile: a view shown and closed leaves the
// temporary folder as it found it.
TEST_F(WebViewBrowserTest, AViewShownAndClosedLeavesTheTemporaryFolderAsItWas)
{
    const ShortDir temporary;
    ASSERT_FALSE(temporary.Path().empty());
    const char* szOuter = std::getenv("TMPDIR");
    const std::string sOuter = szOuter ? szOuter : "";
    ASSERT_EQ(setenv("TMPDIR", temporary.Path().c_str(), 1), 0);
    const std::set<std::string> before = Entries(temporary.Path());
    m_Service.SetPage("/tr3/profile.php", PlainPage("#102040", "Profile"));
    ShowAndWait(0x10, 0x20, 0x40);
    const std::filesystem::path profile =
        WebBrowserManager::ms_instance.GetWindow()->GetWindow()->getProfileDirectory();
    EXPECT_EQ(profile.parent_path(), temporary.Path());
    EXPECT_TRUE(std::filesystem::is_directory(profile / "tmp"));
    WebBrowserManager::ms_instance.ShowBrowser(false);
    Berkelium::ChromiumSession::WaitForEnded();
    EXPECT_EQ(Entries(temporary.Path()), before);
    if (szOuter)
        setenv("TMPDIR", sOuter.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// The profile folder a killed game left is removed by the next start of the kit; a folder that
// a game holds or a browser still runs in, and anything else, stays.
TEST_F(WebViewBrowserTest, AProfileLeftByAKilledGameIsRemovedAtTheNextStart)
{
    m_Service.SetPage("/tr3/profile.php", PlainPage("#102040", "Profile"));
    const ShortDir home;
    ASSERT_FALSE(home.Path().empty());
    auto write = [&](const std::string& sRelative)
    {
        std::filesystem::create_directories((home.Path() / sRelative).parent_path());
        std::ofstream(home.Path() / sRelative) << "";
        return (home.Path() / sRelative).parent_path();
    };
    // A game with a browser showing the profile page, killed.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string sProbe = TORVANE_WEBVIEW_PROBE, sMode = "hold", sHome = home.Path().string(),
                sURL = m_Service.GetBaseURL() + "tr3/profile.php?u=1&s=secret";
    char* argv[] = {sProbe.data(), sMode.data(), sHome.data(), sURL.data(), nullptr};
    pid_t iGame = -1;
    ASSERT_EQ(posix_spawn(&iGame, sProbe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string sOutput;
    char buffer[4096];
    ssize_t iRead = 0;
    while (sOutput.find('\n') == std::string::npos && (iRead = read(fds[0], buffer, sizeof(buffer))) != 0)
        if (iRead > 0)
            sOutput.append(buffer, static_cast<size_t>(iRead));
    close(fds[0]);
    ASSERT_EQ(kill(iGame, SIGKILL), 0);
    int iStatus = 0;
    ASSERT_EQ(waitpid(iGame, &iStatus, 0), iGame);
    const std::vector<std::string> profiles = ProbeLines(sOutput, "profile");
    ASSERT_EQ(profiles.size(), 1u) << sOutput;
    const std::filesystem::path left = profiles[0];
    ASSERT_EQ(left.parent_path(), home.Path());
    // Its browser saw the game go and ends itself.
    const std::string sMark = "--user-data-dir=" + left.string() + std::string(1, '\0');
    auto browserRuns = [&]
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        {
            if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos)
                continue;
            // Processes end as they are looked at.
            if (OS::ReadProcessFile(entry.path() / "cmdline").find(sMark) != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !browserRuns(); }, BROWSER_STEP));
    ASSERT_TRUE(std::filesystem::is_directory(left));

    // A live game's browser.
    Berkelium::ChromiumSession live;
    ASSERT_TRUE(live.Start(Berkelium::ChromiumSession::FindBrowser(), sHome, 64, 48));
    // A folder no game holds whose browser still runs (a stand-in process of the folder), and one
    // whose lock names a process of no folder of its own (this test's).
    const std::filesystem::path running = write("torvane-browser-runnin/History");
    const std::filesystem::path stale = write("torvane-browser-staleX/History");
    std::string sShell = "/bin/sh", sFlag = "-c",
                sScript = "sleep 600; :", sArgument = "--user-data-dir=" + running.string();
    char* shellArgv[] = {sShell.data(), sFlag.data(), sScript.data(), sArgument.data(), nullptr};
    // In a group of its own with no output of the test's, ended with its sleep on every way out.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    for (int iFd = 0; iFd < 3; ++iFd)
        posix_spawn_file_actions_addopen(&quiet, iFd, "/dev/null", O_RDWR, 0);
    posix_spawnattr_t group;
    posix_spawnattr_init(&group);
    posix_spawnattr_setflags(&group, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&group, 0);
    pid_t iStandIn = -1;
    const int iSpawned = posix_spawn(&iStandIn, sShell.c_str(), &quiet, &group, shellArgv, environ);
    posix_spawnattr_destroy(&group);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(iSpawned, 0);
    const std::unique_ptr<pid_t, void (*)(pid_t*)> standIn(&iStandIn,
                                                           [](pid_t* pPid)
                                                           {
                                                               kill(-*pPid, SIGKILL);
                                                               int iEnded = 0;
                                                               waitpid(*pPid, &iEnded, 0);
                                                           });
    std::filesystem::create_symlink("host-" + std::to_string(iStandIn), running / "SingletonLock");
    std::filesystem::create_symlink("host-" + std::to_string(getpid()), stale / "SingletonLock");
    // Names that only look alike, and a link.
    const std::filesystem::path shortName = write("torvane-browser-abc/History");
    const std::filesystem::path otherName = write("torvane-browsed-abcdef/History");
    const std::filesystem::path target = write("target/History");
    std::filesystem::create_directory_symlink(target, home.Path() / "torvane-browser-linked");

    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            return OS::ReadProcessFile("/proc/" + std::to_string(iStandIn) + "/cmdline")
                       .find(sArgument) != std::string::npos;
        },
        10000ms));
    ASSERT_TRUE(Berkelium::init(std::wstring(sHome.begin(), sHome.end()), L""));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::is_directory(live.GetProfileDirectory()));
    EXPECT_TRUE(std::filesystem::exists(running / "History"));
    EXPECT_TRUE(std::filesystem::exists(shortName / "History"));
    EXPECT_TRUE(std::filesystem::exists(otherName / "History"));
    EXPECT_TRUE(std::filesystem::is_symlink(home.Path() / "torvane-browser-linked"));
    EXPECT_TRUE(std::filesystem::exists(target / "History"));
    live.Stop();
    Berkelium::destroy();
}

// A session whose browser crashed, stopped and started again, is driven again.
TEST_F(WebViewBrowserTest, ASessionWhoseBrowserDiedStartsAgainAfterItsStop)
{
    m_Service.SetPage("/plain.php", PlainPage("#00a000", "Plain"));
    Berkelium::ChromiumSession session;
    const std::string sHome = std::filesystem::temp_directory_path().string();
    for (int iRound = 0; iRound < 2; ++iRound)
    {
        SCOPED_TRACE(iRound);
        ASSERT_TRUE(session.Start(Berkelium::ChromiumSession::FindBrowser(), sHome, 64, 48));
        session.Send("Emulation.setDeviceMetricsOverride",
                     "{\"width\":64,\"height\":48,\"deviceScaleFactor\":1,\"mobile\":false}");
        session.Send("Page.startScreencast", "{\"format\":\"png\"}");
        session.SendNavigation(m_Service.GetBaseURL() + "plain.php");
        bool bPainted = false;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                std::deque<Berkelium::BrowserEvent_s> events;
                session.TakeEvents(events);
                for (const Berkelium::BrowserEvent_s& event : events)
                {
                    if (event.m_eKind == Berkelium::BrowserEvent_s::NAVIGATION_REQUEST)
                        session.Send("Fetch.continueRequest",
                                     "{\"requestId\":\"" + event.m_sRequestId + "\"}");
                    if (event.m_eKind == Berkelium::BrowserEvent_s::FRAME && event.m_Pixels.size() >= 4)
                        bPainted = event.m_Pixels[0] == 0x00 && event.m_Pixels[1] == 0xa0 &&
                                   event.m_Pixels[2] == 0x00;
                }
                return bPainted;
            },
            BROWSER_STEP));
        // The browser dies under the session, which notices.
        ASSERT_EQ(kill(session.GetProcessId(), SIGKILL), 0);
        bool bCrashed = false;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&]
            {
                std::deque<Berkelium::BrowserEvent_s> events;
                session.TakeEvents(events);
                for (const Berkelium::BrowserEvent_s& event : events)
                    bCrashed = bCrashed || event.m_eKind == Berkelium::BrowserEvent_s::CRASHED;
                return bCrashed;
            },
            BROWSER_STEP));
        session.Stop();
    }
}

// A window whose browser could not start keeps no session: each navigation tries again and
// reports its own load error.
TEST_F(WebViewBrowserTest, EachNavigationAfterAFailedStartReportsItsLoadError)
{
    struct Errors : Berkelium::WindowDelegate
    {
        void onProvisionalLoadError(Berkelium::Window*, const std::string& sURL, int iCode) override
        {
            m_Errors.push_back(sURL + " " + std::to_string(iCode));
        }
        std::vector<std::string> m_Errors;
    } errors;
    TestSupport::TempDir home;
    const std::string sMissing = (home.Path() / "missing").string();
    ASSERT_TRUE(Berkelium::init(std::wstring(sMissing.begin(), sMissing.end()), L""));
    Berkelium::Window* pWindow = Berkelium::Window::create(nullptr);
    pWindow->setDelegate(&errors);
    const std::string sFirst = m_Service.GetBaseURL() + "first.php",
                      sSecond = m_Service.GetBaseURL() + "second.php";
    EXPECT_FALSE(pWindow->navigateTo(sFirst.c_str(), sFirst.size()));
    EXPECT_EQ(pWindow->getProcessId(), -1);
    EXPECT_FALSE(pWindow->navigateTo(sSecond.c_str(), sSecond.size()));
    EXPECT_EQ(errors.m_Errors, (std::vector<std::string>{sFirst + " -1", sSecond + " -1"}));
    // Once the browser can start, the same window shows the page.
    std::filesystem::create_directory(sMissing);
    m_Service.SetPage("/second.php", PlainPage("#00a000", "Second"));
    EXPECT_TRUE(pWindow->navigateTo(sSecond.c_str(), sSecond.size()));
    EXPECT_GT(pWindow->getProcessId(), 0);
    delete pWindow;
    Berkelium::destroy();
}
} // namespace
