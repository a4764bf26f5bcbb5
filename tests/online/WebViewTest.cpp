// The in-game web view: page size and address, the paint and scroll algorithm on a scripted page,
// navigation kept to the service, input forwarding, and the profile page of the real local
// service rendered by headless Chromium into the texture.
#include "online/BrowserTextureWindow.h"
#include "online/OnlineProfile.h"
#include "online/WebBrowserManager.h"

#include "TestSupport.h"
#include "browser/Berkelium.h"
#include "browser/ChromiumSession.h"
#include "nimbral/InputManager.h"
#include "vision/VInputCallbacks.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace TorvaneBase;
using namespace std::chrono_literals;

namespace
{
TEST(WebViewTest, PageSizeFollowsTheScreen)
{
    struct Case
    {
        int m_iScreenWidth, m_iScreenHeight, m_iWidth, m_iHeight;
    };
    const Case cases[] = {
        {1920, 1080, 1024, 768}, {1280, 720, 768, 576},
        {800, 600, 640, 480},    {1280, 960, 1024, 768}, // 0.8 x 960 is exactly the cap
        {1280, 959, 1022, 767},                          // the first height below it
        {1024, 768, 818, 614},   {0, 0, 0, 0},           // no video
    };
    for (const Case& c : cases)
    {
        int iWidth = -1, iHeight = -1;
        WebBrowserManager::ComputePageSize(c.m_iScreenWidth, c.m_iScreenHeight, iWidth, iHeight);
        EXPECT_EQ(iWidth, c.m_iWidth) << c.m_iScreenWidth << "x" << c.m_iScreenHeight;
        EXPECT_EQ(iHeight, c.m_iHeight) << c.m_iScreenWidth << "x" << c.m_iScreenHeight;
    }
}

TEST(WebViewTest, ProfileUrlCarriesIdsSizeWidthFirstAndLanguage)
{
    EXPECT_EQ(WebBrowserManager::BuildProfileURL("http://127.0.0.1:8080/", "U1", "S1", 1024, 768, "de"),
              "http://127.0.0.1:8080/tr3/profile.php?u=U1&s=S1&res=1024x768&lang=de");
}

TEST(WebViewTest, KeysTypeOnlyTheirCharacters)
{
    const std::pair<int, char> cases[] = {
        {0x1E, 'a'}, {0x10, 'q'},  {0x32, 'm'}, {0x02, '1'}, {0x0B, '0'},
        {0x39, ' '}, {0x1C, '\r'}, {0x35, '/'}, {0x2A, 0}, // Shift
        {0x1D, 0},                                         // Control
        {0x48, 0},                                         // an arrow
        {0x36, 0},                                         // right Shift, the first after the typing rows
        {-1, 0},     {0x100, 0},
    };
    for (const auto& [iScanCode, c] : cases)
        EXPECT_EQ(WebBrowserManager::TranslateScanCode(iScanCode), c) << iScanCode;
}

TEST(WebViewTest, OriginsAndLoggedUrls)
{
    EXPECT_EQ(BrowserTextureWindow::GetOrigin("HTTP://127.0.0.1:8080/tr3/profile.php?s=1"),
              "http://127.0.0.1:8080");
    EXPECT_EQ(BrowserTextureWindow::GetOrigin("http://127.0.0.1:8080@evil.example/"), "");
    EXPECT_EQ(BrowserTextureWindow::GetOrigin("about:blank"), "");
    // The browser leaves a scheme's default port out of the addresses it asks about.
    const std::pair<const char*, const char*> ports[] = {
        {"http://127.0.0.1:80/x", "http://127.0.0.1"},
        {"https://h.example:443/", "https://h.example"},
        {"http://h.example:443/", "http://h.example:443"},
        {"https://h.example:80", "https://h.example:80"},
        {"http://h.example:8080/", "http://h.example:8080"},
        {"http://h.example:/", "http://h.example"},
        {"http://[::1]:80/", "http://[::1]"},
        {"http://[::1]/", "http://[::1]"},
    };
    for (const auto& [szURL, szOrigin] : ports)
        EXPECT_EQ(BrowserTextureWindow::GetOrigin(szURL), szOrigin) << szURL;
    EXPECT_EQ(BrowserTextureWindow::WithoutQuery("http://h/p.php?s=secret#x"), "http://h/p.php");
}

// The browser of a view is held to the service's host and port by its resolver rules; an origin
// that cannot be written as such a rule leaves the browser nothing to reach.
TEST(WebViewTest, TheBrowserReachesTheOriginsHostAndPortAlone)
{
    const std::string sNothing = Berkelium::ChromiumSession::NOTHING_REACHABLE;
    auto only = [&](const std::string& sHostPort)
    { return "MAP " + sHostPort + " " + sHostPort + ", " + sNothing; };
    const std::pair<const char*, std::string> cases[] = {
        {"http://127.0.0.1:8080", only("127.0.0.1:8080")},
        {"HTTPS://Profiles.Example", only("profiles.example:443")}, // the scheme's port
        {"http://profiles.example", only("profiles.example:80")},
        {"http://a-b_c.example:1", only("a-b_c.example:1")}, // the lowest port
        {"http://h:65535", only("h:65535")},                 // the highest
        {"http://h:65536", sNothing},
        {"http://h:0", sNothing},
        {"http://h:008080", only("h:8080")}, // as the browser writes it
        {"http://[::1]:8080", only("[::1]:8080")},
        {"https://[::ffff:127.0.0.1]", only("[::ffff:127.0.0.1]:443")},
        {"http://[]:80", sNothing},
        {"http://[::1", sNothing},
        {"http://[::1]8080", sNothing},
        {"http://[::g]", sNothing},
        {"http://h:", sNothing},
        {"http://h:80a", sNothing},
        {"http://h:-80", sNothing},
        {"http://h/", sNothing},
        {"http://h:80/", sNothing},
        {"http://", sNothing},
        {"http://:80", sNothing},
        {"", sNothing},
        {"ftp://h", sNothing},
        {"http://u@h", sNothing},
        // A rule's own separators and wildcards.
        {"http://a,MAP * 127.0.0.1", sNothing},
        {"http://a b", sNothing},
        {"http://*", sNothing},
        {"http://h?", sNothing},
    };
    for (const auto& [szOrigin, sRules] : cases)
        EXPECT_EQ(Berkelium::ChromiumSession::ReachableRules(szOrigin), sRules) << szOrigin;
}

// A scripted page for the paint algorithm: a tall page whose pixels are a function of their page
// position, shown through the window at a scroll offset, and an optional inner box that scrolls
// on its own. Each step paints what a browser would: after a scroll only the uncovered strips.
class FakePage
{
public:
    FakePage(BrowserTextureWindow& window)
        : m_Window(window), m_iWidth(window.GetWidth()), m_iHeight(window.GetHeight())
    {
    }

    // What the screen shows at a window pixel.
    uint32_t Screen(int x, int y) const
    {
        if (Inside(x, y, m_Box))
            return Pixel(x + m_iBoxX + 5000, y + m_iBoxY);
        return Pixel(x + m_iScrollX, y + m_iScrollY);
    }

    void PaintAll()
    {
        const Berkelium::Rect whole{0, 0, m_iWidth, m_iHeight};
        Paint(whole, {whole}, 0, 0, Berkelium::Rect{});
    }

    // Scrolls the page (or the inner box) by (sx, sy) page pixels: the content moves by (-sx, -sy).
    void Scroll(int sx, int sy, bool bBox)
    {
        const Berkelium::Rect area = bBox ? m_Box : Berkelium::Rect{0, 0, m_iWidth, m_iHeight};
        if (bBox)
        {
            m_iBoxX += sx;
            m_iBoxY += sy;
        }
        else
        {
            m_iScrollX += sx;
            m_iScrollY += sy;
        }
        // The strips the move uncovers: a band along the entered edge in each direction.
        std::vector<Berkelium::Rect> exposed;
        const int ax = std::min(std::abs(sx), area.width), ay = std::min(std::abs(sy), area.height);
        if (ay > 0)
            exposed.push_back(Berkelium::Rect{area.x, sy > 0 ? area.bottom() - ay : area.y, area.width, ay});
        if (ax > 0)
            exposed.push_back(Berkelium::Rect{sx > 0 ? area.right() - ax : area.x, area.y, ax, area.height});
        Berkelium::Rect bounds = exposed.empty() ? Berkelium::Rect{} : exposed[0];
        for (const Berkelium::Rect& r : exposed)
        {
            const int l = std::min(bounds.x, r.x), t = std::min(bounds.y, r.y);
            bounds = Berkelium::Rect{l, t, std::max(bounds.right(), r.right()) - l,
                                     std::max(bounds.bottom(), r.bottom()) - t};
        }
        Paint(bounds, exposed, -sx, -sy, area);
    }

    void SetBox(const Berkelium::Rect& box) { m_Box = box; }

    bool TextureMatches(std::string& sWhere) const
    {
        const VTextureObject* pTexture = m_Window.GetTexture();
        for (int y = 0; y < m_iHeight; ++y)
            for (int x = 0; x < m_iWidth; ++x)
            {
                uint32_t iTexel;
                std::memcpy(&iTexel,
                            pTexture->GetTexels().data() + (static_cast<size_t>(y) * m_iWidth + x) * 4, 4);
                if (iTexel != Screen(x, y))
                {
                    sWhere = std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
            }
        return true;
    }

private:
    static uint32_t Pixel(int x, int y)
    {
        return static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    }
    static bool Inside(int x, int y, const Berkelium::Rect& r)
    {
        return x >= r.x && y >= r.y && x < r.right() && y < r.bottom();
    }

    void Paint(const Berkelium::Rect& bitmapRect, const std::vector<Berkelium::Rect>& rects, int dx, int dy,
               const Berkelium::Rect& scrollRect)
    {
        std::vector<uint32_t> bitmap(static_cast<size_t>(bitmapRect.width) * bitmapRect.height);
        for (int y = 0; y < bitmapRect.height; ++y)
            for (int x = 0; x < bitmapRect.width; ++x)
                bitmap[static_cast<size_t>(y) * bitmapRect.width + x] =
                    Screen(bitmapRect.x + x, bitmapRect.y + y);
        m_Window.PaintToTexture(reinterpret_cast<const unsigned char*>(bitmap.data()), bitmapRect,
                                rects.size(), rects.data(), dx, dy, scrollRect);
    }

    BrowserTextureWindow& m_Window;
    int m_iWidth, m_iHeight;
    int m_iScrollX = 0, m_iScrollY = 0;
    Berkelium::Rect m_Box{-1, -1, 0, 0};
    int m_iBoxX = 0, m_iBoxY = 0;
};

TEST(WebViewTest, ScrollPaintsEqualAFullRepaint)
{
    VisLogCapture log;
    BrowserTextureWindow window(64, "about:blank", 48); // nothing to load: the paints are the test's
    FakePage page(window);
    page.PaintAll();
    std::string sWhere;
    ASSERT_TRUE(page.TextureMatches(sWhere)) << sWhere;

    struct Step
    {
        int m_iX, m_iY;
        bool m_bBox;
    };
    const Step pageSteps[] = {
        {0, 7, false}, {0, -5, false}, {9, 0, false},  {-3, 0, false},  {4, -6, false}, {-2, 3, false},
        {0, 1, false}, {0, -1, false}, {0, 47, false}, {0, -48, false}, {70, 0, false}, // no shared content
    };
    const Step boxSteps[] = {{0, 4, true}, {0, -9, true}, {5, 0, true}, {-6, 2, true}, {0, 20, true}};
    for (const Step& step : pageSteps)
    {
        page.Scroll(step.m_iX, step.m_iY, step.m_bBox);
        EXPECT_TRUE(page.TextureMatches(sWhere))
            << "after scrolling " << step.m_iX << "," << step.m_iY << " at " << sWhere;
    }
    // An inner box scrolls on its own: only its rectangle moves.
    for (const Step& step : boxSteps)
    {
        page.Scroll(step.m_iX, step.m_iY, step.m_bBox);
        EXPECT_TRUE(page.TextureMatches(sWhere)) << "after scrolling " << step.m_iX << "," << step.m_iY
                                                 << (step.m_bBox ? " in the box" : "") << " at " << sWhere;
    }
}

TEST(WebViewTest, PaintsOutsideThePageAreSkipped)
{
    VisLogCapture log;
    BrowserTextureWindow window(8, "about:blank", 8);
    const uint32_t bitmap[16 * 16] = {};
    const Berkelium::Rect bitmapRect{0, 0, 16, 16};
    const Berkelium::Rect rects[] = {{4, 4, 5, 4}, {0, 0, 8, 8}};
    const int iBefore = window.GetTexture()->GetUploadCount();
    window.PaintToTexture(reinterpret_cast<const unsigned char*>(bitmap), bitmapRect, 2, rects, 0, 0,
                          Berkelium::Rect{});
    EXPECT_EQ(window.GetTexture()->GetUploadCount(), iBefore + 1);
    EXPECT_TRUE(log.Contains("BrowserTextureWindow: a painted rectangle outside the page was skipped"));
    // A scroll rectangle reaching past the window moves only what lies inside it.
    window.PaintToTexture(nullptr, bitmapRect, 0, nullptr, 0, 3, Berkelium::Rect{-4, -4, 40, 40});
    EXPECT_EQ(window.GetTexture()->GetUploadCount(), iBefore + 2);
}

TEST(WebViewTest, NavigationStaysWithTheService)
{
    VisLogCapture log;
    BrowserTextureWindow window(8, "http://127.0.0.1:8080/tr3/profile.php?u=1&s=SECRET", 8);
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/scoretable.php", false},
        {"HTTP://127.0.0.1:8080/maps.php?x=1", false},
        {"http://127.0.0.1:8081/tr3/profile.php", true},
        {"https://127.0.0.1:8080/", true},
        {"http://evil.example/", true},
        {"http://127.0.0.1:8080@evil.example/", true},
        {"javascript:alert(1)", true},
    };
    for (const auto& [szURL, bCancel] : cases)
    {
        bool bCancelled = false;
        window.onNavigationRequested(window.GetWindow(), szURL, bCancelled);
        EXPECT_EQ(bCancelled, bCancel) << szURL;
    }
    for (const std::string& sLine : log.GetAllTexts())
        EXPECT_EQ(sLine.find("SECRET"), std::string::npos) << sLine;
}

// What the browser's frames become: each frame is painted as the scroll since the previous
// frame plus the bands of rows that still differ, and the texture then equals the frame.
TEST(WebViewTest, FramesPaintTheirScrollAndOnlyTheRowsThatChanged)
{
    VisLogCapture log;
    const int W = 64, H = 48;
    BrowserTextureWindow window(W, "about:blank", H);
    // A page scrolled to (sx, sy) under a header of four fixed rows; one pixel may be marked.
    auto frame = [&](int sx, int sy, uint32_t iHeader, int iMarkX = -1, int iMarkY = -1)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                pixels[static_cast<size_t>(y) * W + x] = y < 4 ? iHeader
                                                               : static_cast<uint32_t>(x + sx) * 2654435761u ^
                                                                     static_cast<uint32_t>(y + sy) * 40503u;
        if (iMarkX >= 0)
            pixels[static_cast<size_t>(iMarkY) * W + iMarkX] ^= 0xFFu;
        return pixels;
    };
    struct Step
    {
        int m_iScrollX, m_iScrollY;
        uint32_t m_iHeader;
        int m_iMarkX, m_iMarkY;
        std::vector<Berkelium::Rect> m_Rects; // what must be painted; empty: not checked
    };
    const Step steps[] = {
        {0, 0, 1, -1, -1, {}},
        {0, 0, 1, -1, -1, {}},                            // nothing changed
        {0, 0, 1, 0, 47, {{0, 47, 1, 1}}},                // the first column of the last row
        {0, 0, 1, 63, 4, {{63, 4, 1, 1}, {0, 47, 1, 1}}}, // the last column; the mark below gone
        {0, 7, 1, -1, -1, {}},                            // down: the header stays, the rest moves
        {0, 2, 2, -1, -1, {}},                            // up, with a new header
        {9, 2, 2, -1, -1, {}},                            // right alone
        {4, 10, 2, 5, 20, {}},                            // both ways, and a change inside
        {-3, 10, 2, -1, -1, {}},                          // left
        {-3, 57, 2, -1, -1, {}},                          // further than the window is high
    };
    std::vector<uint32_t> previous;
    int iScrollX = 0, iScrollY = 0;
    std::vector<Berkelium::Rect> rects;
    const Berkelium::Rect whole{0, 0, W, H};
    for (const Step& step : steps)
    {
        const std::vector<uint32_t> next =
            frame(step.m_iScrollX, step.m_iScrollY, step.m_iHeader, step.m_iMarkX, step.m_iMarkY);
        int dx = 0, dy = 0;
        if (previous.empty())
            rects.assign(1, whole);
        else
        {
            dx = iScrollX - step.m_iScrollX;
            dy = iScrollY - step.m_iScrollY;
            if (std::abs(dx) >= W || std::abs(dy) >= H)
                dx = dy = 0;
            Berkelium::FindChangedRects(previous.data(), next.data(), W, H, dx, dy, rects);
        }
        const std::string sStep = std::to_string(step.m_iScrollX) + "," + std::to_string(step.m_iScrollY);
        if (!step.m_Rects.empty() || (previous == next))
        {
            ASSERT_EQ(rects.size(), step.m_Rects.size()) << sStep;
            for (size_t i = 0; i < rects.size(); ++i)
            {
                EXPECT_EQ(rects[i].x, step.m_Rects[i].x) << sStep;
                EXPECT_EQ(rects[i].y, step.m_Rects[i].y) << sStep;
                EXPECT_EQ(rects[i].width, step.m_Rects[i].width) << sStep;
                EXPECT_EQ(rects[i].height, step.m_Rects[i].height) << sStep;
            }
        }
        // A short scroll repaints only what it uncovered and what changed, far less than all.
        if ((dx != 0 || dy != 0) && std::abs(dx) < W / 4 && std::abs(dy) < H / 4)
        {
            int iArea = 0;
            for (const Berkelium::Rect& r : rects)
                iArea += r.width * r.height;
            EXPECT_LT(iArea, W * H / 2) << sStep;
        }
        window.PaintToTexture(reinterpret_cast<const unsigned char*>(next.data()), whole, rects.size(),
                              rects.data(), dx, dy, whole);
        ASSERT_EQ(std::memcmp(window.GetTexture()->GetTexels().data(), next.data(), next.size() * 4), 0)
            << sStep;
        previous = next;
        iScrollX = step.m_iScrollX;
        iScrollY = step.m_iScrollY;
    }
}

TEST(WebViewTest, FramesAreBase64WithPaddingOnlyAtTheEnd)
{
    const std::pair<std::u16string, std::vector<uint8_t>> good[] = {
        {u"", {}},
        {u"TQ==", {'M'}},
        {u"TWE=", {'M', 'a'}},
        {u"TWFu", {'M', 'a', 'n'}},
        {u"+/9h", {0xFB, 0xFF, 0x61}},
    };
    for (const auto& [sText, expected] : good)
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(Berkelium::ChromiumSession::DecodeBase64(sText, bytes));
        EXPECT_EQ(bytes, expected);
    }
    const std::u16string bad[] = {u"TWF", u"TQ=a", u"T===", u"TW=u", u"TQ==TQ==", u"TW-u", u"TW\u00e9u"};
    for (const std::u16string& sBad : bad)
    {
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(Berkelium::ChromiumSession::DecodeBase64(sBad, bytes));
    }
}

// The web view's flow where no browser can run.
class WebViewFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::Video.SetMode(1280, 720);
        ASSERT_TRUE(Nimbral::InputManager::Instance().Init(32));
    }
    void TearDown() override
    {
        WebBrowserManager::ms_instance.Reset();
        Vision::Video.SetMode(0, 0);
        Nimbral::InputManager::Instance().Reset();
        unsetenv("TORVANE_CHROMIUM");
    }

    VisLogCapture m_Log;
};

TEST_F(WebViewFlowTest, BrowserThatCannotStartLeavesTheLoadingImagesHidden)
{
    TestSupport::TempDir dir;
    const auto path = dir.Write("not-a-browser", "neither a program nor a script\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    setenv("TORVANE_CHROMIUM", path.c_str(), 1);
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    manager.ShowBrowser(true);
    ASSERT_NE(manager.GetWindow(), nullptr);
    EXPECT_TRUE(m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-1)"));
    EXPECT_TRUE(m_Log.Contains("Window::navigateTo returned false!"));
    EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
    EXPECT_FALSE(manager.GetShieldMask()->IsVisible());
    EXPECT_NE(manager.GetPageMask(), nullptr);
}

TEST_F(WebViewFlowTest, HidingWhenNothingIsShownOnlyRestoresInput)
{
    Nimbral::InputManager::Instance().DisableInput();
    WebBrowserManager::ms_instance.ShowBrowser(false);
    EXPECT_TRUE(Nimbral::InputManager::Instance().IsInputEnabled());
    EXPECT_FALSE(WebBrowserManager::ms_instance.IsInitialized());
}

TEST_F(WebViewFlowTest, NoBrowserIsAFatalErrorAndNothingIsShown)
{
    const std::string sPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("TORVANE_CHROMIUM", "/nonexistent/browser", 1);
    setenv("PATH", "/nonexistent", 1);
    WebBrowserManager::ms_instance.ShowBrowser(true);
    setenv("PATH", sPath.c_str(), 1);
    EXPECT_TRUE(m_Log.Contains("Couldn't initialize Berkelium!"));
    EXPECT_EQ(WebBrowserManager::ms_instance.GetWindow(), nullptr);
    EXPECT_TRUE(Nimbral::InputManager::Instance().IsInputEnabled());
}

// The browser drops what a page paints while a few frames wait for their acknowledgement, and
// never sends it later: a page that changed then and stopped is asked for again, once the browser
// takes frames again, and shown as it stopped. The stand-in browser paints three colours at once
// and drops the last. In its second mode the screencast loses a new document's only paint (it has
// not found the document's renderer yet): the document is asked for again after its commit and
// load, again until a frame comes, and shown. Once the page is shown nothing more is asked for: a
// screencast started again and again would cost the browser a full frame each time, for good.
TEST(WebViewTest, APaintTheBrowserDroppedAtItsLimitIsShownAtLast)
{
    const char* szBrowser = std::getenv("TORVANE_CHROMIUM");
    const std::string sBrowser = szBrowser ? szBrowser : "";
    ASSERT_EQ(setenv("TORVANE_CHROMIUM", TORVANE_FRAME_LIMIT_BROWSER, 1), 0);
    struct Mode_s
    {
        const char* m_szName;
        long m_iMostStarts; // the window's own screencast and the restarts the mode needs
    };
    // At the limit one restart sends the dropped paint; a new renderer is missed by the first
    // restart after the commit and found by the second.
    for (const Mode_s& mode : {Mode_s{"limit", 2}, Mode_s{"new-renderer", 3}})
    {
        SCOPED_TRACE(mode.m_szName);
        ASSERT_EQ(setenv("TORVANE_FRAME_LIMIT_MODE", mode.m_szName, 1), 0);
        VisLogCapture log;
        ASSERT_TRUE(Berkelium::init(L"", L""));
        {
            BrowserTextureWindow window(64, "http://127.0.0.1:1/tr3/profile.php", 48);
            const auto shown = [&] { return window.GetTexture()->GetTexel(63, 47); };
            // How often the stand-in was sent the command (it tells each as a console message).
            const auto sent = [&](const std::string& sCommand)
            {
                const std::vector<std::string> lines = log.GetAllTexts();
                return std::count(lines.begin(), lines.end(),
                                  "BrowserTextureWindow::onConsoleMessage: " + sCommand);
            };
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&]
                {
                    Berkelium::update();
                    return shown() == VColorRef(0, 0, 255, 255);
                },
                60000ms))
                << "shown: " << static_cast<int>(shown().r) << ", " << static_cast<int>(shown().g) << ", "
                << static_cast<int>(shown().b);
            const long iStarts = sent("Page.startScreencast");
            EXPECT_LE(iStarts, mode.m_iMostStarts);
            // The session asks the page a question PING_INTERVAL_MS after the last was answered.
            // Enough of them answered since the page was shown, it has gone on for longer than
            // any restart it could still hold would wait: its wait after a document doubles from
            // FRAME_AFTER_DOCUMENT_MS at each restart, and this play ends in the third wait.
            const long iQuestions = sent("Runtime.evaluate");
            const long iLongestWaitMs = 4 * Berkelium::ChromiumSession::FRAME_AFTER_DOCUMENT_MS;
            const long iMoreQuestions = 2 + iLongestWaitMs / Berkelium::ChromiumSession::PING_INTERVAL_MS;
            EXPECT_TRUE(TestSupport::WaitUntil(
                [&]
                {
                    Berkelium::update();
                    return sent("Runtime.evaluate") >= iQuestions + iMoreQuestions;
                },
                60000ms));
            EXPECT_EQ(sent("Page.startScreencast"), iStarts);
        }
        Berkelium::destroy();
    }
    unsetenv("TORVANE_FRAME_LIMIT_MODE");
    if (szBrowser)
        setenv("TORVANE_CHROMIUM", sBrowser.c_str(), 1);
    else
        unsetenv("TORVANE_CHROMIUM");
}
} // namespace
