// The in-game web view: page size and address, the paint and scroll algorithm on a scripted page,
// navigation kept to the service, input forwarding, and the profile page of the real local
// service rendered by headless Chromium into the texture.
#include "online/BrowserTextureWindow.h"
#include "online/OnlineProfile.h"
#include "online/WebBrowserManager.h"

#include "ProfileServiceProcess.h"
#include "TestSupport.h"
#include "TicketHub.h"
#include "browser/Berkelium.h"
#include "browser/ChromiumRenderer.h"
#include "network/SteamManager.h"
#include "nimbral/InputManager.h"
#include "steam/SimNetwork.h"
#include "vision/VInputCallbacks.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(BrowserTextureWindow::WithoutQuery("http://h/p.php?s=secret#x"), "http://h/p.php");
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

// The web view's whole flow with a browser of the test's own (a process that writes a picture
// of the profile page's banner), so that it runs on any machine.
class WebViewFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TORVANE_CHROMIUM", TORVANE_FAKE_BROWSER, 1);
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

    // Runs frames until the page has loaded (the loading images hidden again).
    bool WaitForLoad()
    {
        return TestSupport::WaitUntil(
            [this]
            {
                Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
                return m_Log.Contains("BrowserTextureWindow::onLoad") ||
                       m_Log.Contains("BrowserTextureWindow::onProvisionalLoadError(-2)");
            },
            TestSupport::Scaled(60000ms));
    }

    VisLogCapture m_Log;
};

TEST_F(WebViewFlowTest, ShowLoadsThePageIntoTheTextureAndHideRestoresInput)
{
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    m_Log.Clear();
    manager.ShowBrowser(true);
    ASSERT_TRUE(manager.IsInitialized());
    ASSERT_NE(manager.GetWindow(), nullptr);
    EXPECT_EQ(manager.GetWindow()->GetWidth(), 768);
    EXPECT_EQ(manager.GetWindow()->GetHeight(), 576);
    EXPECT_EQ(manager.GetWindow()->GetWindow()->getURL(),
              OnlineProfile::Instance().GetURL() + "tr3/profile.php?u=&s=&res=768x576&lang=en");
    EXPECT_FALSE(Nimbral::InputManager::Instance().IsInputEnabled());
    ASSERT_NE(manager.GetPageMask(), nullptr);
    float fX = 0, fY = 0;
    manager.GetPageMask()->GetPos(fX, fY);
    EXPECT_EQ(fX, 256.0f);
    EXPECT_EQ(fY, 72.0f);
    EXPECT_EQ(manager.GetPageMask()->GetTransparency(), 2);
    EXPECT_TRUE(manager.GetSpinnerMask()->IsVisible()); // loading

    ASSERT_TRUE(WaitForLoad());
    EXPECT_TRUE(m_Log.Contains("BrowserTextureWindow::onLoad"));
    EXPECT_FALSE(manager.GetSpinnerMask()->IsVisible());
    EXPECT_FALSE(manager.GetShieldMask()->IsVisible());
    EXPECT_EQ(manager.GetPageMask()->GetTransparency(), 0);
    const VTextureObject* pTexture = manager.GetWindow()->GetTexture();
    EXPECT_EQ(pTexture->GetTexel(10, 10), VColorRef(200, 30, 40, 255));
    EXPECT_EQ(pTexture->GetTexel(300, 300), VColorRef(16, 32, 64, 255));

    // Input goes to the page: the mouse relative to the page, the wheel in steps, keys and text.
    Nimbral::InputManager::Instance().SetMousePosition(300.0f, 100.0f);
    Vision::Mouse.SetWheelValue(Vision::Mouse.GetWheelValue() + 2);
    Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
    VKeyCallbackData keyA(&VInputCallbacks::OnKeyDown, 65, 0x1E);
    VInputCallbacks::OnKeyDown.TriggerCallbacks(&keyA);
    VKeyCallbackData arrow(&VInputCallbacks::OnKeyDown, 38, 0x48);
    VInputCallbacks::OnKeyDown.TriggerCallbacks(&arrow);
    VKeyCallbackData upA(&VInputCallbacks::OnKeyUp, 65, 0x1E);
    VInputCallbacks::OnKeyUp.TriggerCallbacks(&upA);
    VMouseButtonCallbackData button(&VInputCallbacks::OnMouseButtonDown, 0);
    VInputCallbacks::OnMouseButtonDown.TriggerCallbacks(&button);
    const std::vector<std::string>& input = manager.GetWindow()->GetWindow()->getInputLog();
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

// The real thing: the local service's profile page, rendered by headless Chromium (installed by
// scripts/setup.sh), in the texture.
TEST(WebViewChromiumTest, ProfilePageOfTheLocalServiceIsRenderedIntoTheTexture)
{
    ASSERT_FALSE(Berkelium::ChromiumRenderer::FindBrowser().empty())
        << "no headless Chromium: scripts/setup.sh installs the chromium package";
    VisLogCapture log;
    TestSupport::TempDir dir;
    TicketHub hub; // the player's ticket comes from it, and the service asks it
    ProfileServiceProcess service((dir.Path() / "profiles.sqlite").string(), hub.GetPort());
    ASSERT_NE(service.GetPort(), 0);
    SteamClient* pClient = hub.AddClient("Ritter");
    ASSERT_NE(pClient, nullptr);
    ASSERT_TRUE(SteamManager::ms_instance.Init(pClient, false));
    OnlineProfile& profile = OnlineProfile::Instance();
    profile.GetSettings().m_sBaseURL = service.GetBaseURL();
    ASSERT_TRUE(profile.Init());
    profile.CreateUser("ritter@example.org", "Ritter", "burgfried");
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            profile.Update();
            return !profile.HasPendingWork();
        },
        TestSupport::Scaled(60000ms)));
    ASSERT_TRUE(profile.IsLoggedIn());

    Vision::Video.SetMode(1280, 720);
    WebBrowserManager& manager = WebBrowserManager::ms_instance;
    manager.ShowBrowser(true);
    ASSERT_NE(manager.GetWindow(), nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&]
        {
            Vision::Callbacks.OnFrameUpdatePreRender.TriggerCallbacks();
            return log.Contains("BrowserTextureWindow::onLoad") ||
                   log.Contains("BrowserTextureWindow::onProvisionalLoadError(-2)");
        },
        TestSupport::Scaled(120000ms)));
    ASSERT_TRUE(log.Contains("BrowserTextureWindow::onLoad"));
    const VTextureObject* pTexture = manager.GetWindow()->GetTexture();
    // The banner (rgb 200, 30, 40 over the page's top left 200 x 100) and the page's background.
    EXPECT_EQ(pTexture->GetTexel(100, 50), VColorRef(200, 30, 40, 255));
    EXPECT_EQ(pTexture->GetTexel(400, 400), VColorRef(16, 32, 64, 255));
    manager.Reset();
    profile.Reset();
    OnlineProfile::CleanUpHttp();
    SteamManager::ms_instance.DeInit();
    Vision::Video.SetMode(0, 0);
}
} // namespace
