#pragma once
// The off-screen browser kit as the in-game web view calls it: start-up and pumping, contexts,
// windows that show a live page and report what happens through a delegate, and input.
//
// Each window drives a headless Chromium of its own over the browser's DevTools protocol
// (ChromiumSession), started by its first navigation and ended with the window. Mouse, wheel,
// keys and text go to the page as they come; what the page paints arrives as screencast frames
// and is passed to the delegate as paints of only what changed, with a scroll of the window's
// content first when the page scrolled. Every document the page is about to request, the
// window's own first one included, and every other request of the page, is held until the
// delegate has decided on it; a refused one is never requested. Windows the page opens and
// workers it starts are closed. A window restricted to an origin has a browser that connects to
// no other host or port at all, whatever the page, a window it opened or the delegate does.
// Notifications reach the delegate inside update(), on the thread that calls it, never while a
// command is being queued. A delegate must not destroy its own window from inside one of its
// notifications.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Berkelium
{
class ChromiumSession;
struct BrowserEvent_s;
class Window;

// A rectangle in page pixels.
struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    Rect translate(int dx, int dy) const { return Rect{x + dx, y + dy, width, height}; }
};

class WindowDelegate
{
public:
    virtual ~WindowDelegate() = default;
    // The address shown for the page changed (a navigation committed, or the page changed its
    // own address).
    virtual void onAddressBarChanged(Window*, const std::string& /*url*/) {}
    // A navigation of the page began loading.
    virtual void onStartLoading(Window*, const std::string& /*url*/) {}
    virtual void onLoad(Window*) {}
    virtual void onProvisionalLoadError(Window*, const std::string& /*url*/, int /*errorCode*/) {}
    virtual void onConsoleMessage(Window*, const std::wstring& /*message*/) {}
    // A script's alert, confirm or prompt; the kit dismisses it (a prompt gets no value).
    virtual void onScriptAlert(Window*, const std::wstring& /*message*/) {}
    // Before a document is requested, for the page or a frame inside it: setting cancel stops
    // the request before anything is sent, and the window stays where it is.
    virtual void onNavigationRequested(Window*, const std::string& /*url*/, bool& /*cancel*/) {}
    virtual void onLoadingStateChanged(Window*, bool /*isLoading*/) {}
    virtual void onTitleChanged(Window*, const std::wstring& /*title*/) {}
    virtual void onCrashed(Window*) {}
    // The page opened a window of its own; the kit shows none and has closed it.
    virtual void onCreatedWindow(Window*) {}
    // The page has left a question of the kit unanswered for longer than the response bound (a
    // script that never yields), and has answered again.
    virtual void onUnresponsive(Window*) {}
    virtual void onResponsive(Window*) {}
    // The page called window.externalHost.postMessage with the text.
    virtual void onExternalHost(Window*, const std::wstring& /*message*/) {}
    // Before anything else than a document is requested (an image, a script, a fetch): setting
    // cancel stops the request before anything is sent.
    virtual void onResourceRequested(Window*, const std::string& /*url*/, bool& /*cancel*/) {}
    // Pixels are 32-bit, red first (the texture's order); bitmapRect is where the bitmap lies in
    // the page; copyRects lie inside it. A scroll (dx, dy) of scrollRect comes first.
    virtual void onPaint(Window*, const unsigned char* /*bitmap*/, const Rect& /*bitmapRect*/,
                         size_t /*numCopyRects*/, const Rect* /*copyRects*/, int /*dx*/, int /*dy*/,
                         const Rect& /*scrollRect*/)
    {
    }
};

class Context
{
public:
    static Context* create() { return new Context(); }
};

class Window
{
public:
    // The input log keeps this many of the latest entries.
    static constexpr size_t MAX_INPUT_LOG = 64;

    static Window* create(Context* pContext);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void setDelegate(WindowDelegate* pDelegate) { m_pDelegate = pDelegate; }
    WindowDelegate* getDelegate() const { return m_pDelegate; }
    void resize(int iWidth, int iHeight);
    // A transparent window shows what the page leaves unpainted as transparent pixels.
    void setTransparent(bool bTransparent);
    void focus();
    // Starts loading the URL, starting the window's browser first; false for an empty or
    // non-web URL, or a browser that cannot be started.
    bool navigateTo(const char* szURL, size_t iLength);
    // The browser the window starts from now on connects to this origin ("scheme://host:port",
    // the port left out when it is the scheme's) and to nothing else: any other address fails to
    // resolve, as a load error (-105) for the page. An origin that cannot be given to the browser
    // leaves it nothing to reach. A browser already running is not changed.
    void restrictToOrigin(const std::string& sOrigin) { m_ReachableOrigin = sOrigin; }

    // Input. Coordinates are page pixels; buttons are numbered as the engine does (0 left,
    // 1 right, 2 middle); a wheel's positive y scrolls the page up; modifiers are the protocol's
    // bits (Alt 1, Control 2, Meta 4, Shift 8); a key event carries the Windows virtual key.
    void mouseMoved(int x, int y);
    void mouseButton(unsigned int iButton, bool bDown);
    void mouseWheel(int dx, int dy);
    void textEvent(const wchar_t* szText, size_t iLength);
    void keyEvent(bool bPressed, int iModifiers, int iVirtualKey, int iScanCode);
    // What the window was given, latest last ("move 1,2", "button 0 down", "wheel 0,20",
    // "key 65 down", "text A").
    const std::deque<std::string>& getInputLog() const { return m_InputLog; }

    int getWidth() const { return m_iWidth; }
    int getHeight() const { return m_iHeight; }
    const std::string& getURL() const { return m_sURL; }
    // The window's browser process (-1 before the first navigation and after the kit is
    // destroyed) and its profile folder.
    pid_t getProcessId() const;
    std::string getProfileDirectory() const;

    // Called by update(): delivers what the browser reported.
    void poll();

private:
    friend void destroy();
    Window() = default;

    void log(std::string sEntry);
    void sendMetrics();
    void sendBackground();
    void sendMouse(const char* szType, const std::string& sMore);
    // Returns false when the notification destroyed the window.
    bool dispatch(BrowserEvent_s& event);
    void paint(BrowserEvent_s& frame);

    WindowDelegate* m_pDelegate = nullptr;
    int m_iWidth = 640;
    int m_iHeight = 480;
    bool m_bTransparent = false;
    bool m_bFocused = false;
    std::string m_sURL;
    std::unique_ptr<ChromiumSession> m_pSession;
    std::optional<std::string> m_ReachableOrigin; // none: the browser may reach any address
    std::deque<std::string> m_InputLog;
    int m_iMouseX = 0;
    int m_iMouseY = 0;
    bool m_bMouseSent = false;
    int m_iButtons = 0; // the protocol's bits of the buttons held
    // A navigation of the page has been reported as loading and not yet as loaded or failed.
    bool m_bLoadAnnounced = false;
    bool m_bLoading = false;
    // The last frame painted: what the delegate's copy of the page holds.
    std::vector<uint8_t> m_Frame;
    bool m_bHasFrame = false;
    int m_iScrollX = 0;
    int m_iScrollY = 0;
    std::vector<Rect> m_Rects;
};

// The rectangles where a frame differs from the previous one once that has scrolled by
// (dx, dy) within the window: content moved out of the window is gone, and the strips the
// scroll uncovers still hold the previous frame's pixels until painted. Bands of adjacent rows
// that changed across the same columns, top to bottom. Both frames are iWidth x iHeight.
void FindChangedRects(const uint32_t* pOld, const uint32_t* pNew, int iWidth, int iHeight, int dx, int dy,
                      std::vector<Rect>& rects);

// Starts the kit; the home folder is where the browsers keep their profile folders, and where
// the profile folders that games killed earlier left are removed. False when no headless
// Chromium is found (the environment variable TORVANE_CHROMIUM names one, else "chromium" on
// the PATH).
bool init(const std::wstring& sHomeDirectory, const std::wstring& sSubprocessDirectory);
void update();
// Ends every window's browser, and waits until every browser ended so far is reaped and its
// profile folder removed; the windows stay until their owners destroy them.
void destroy();
bool isInitialized();
} // namespace Berkelium
