#pragma once
// The off-screen browser kit as the in-game web view calls it: start-up and pumping, contexts,
// windows that load a page and report what happens through a delegate, and input.
//
// A window renders its page with the system's headless Chromium (ChromiumRenderer): navigateTo
// starts the render in a process of its own, and update() delivers the finished page as one
// paint of the whole window, between the loading notifications, on the calling thread. Input
// is recorded (nothing is interactive in a headless render). Tests drive a window's delegate
// with scripted paints of their own.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Berkelium
{
class ChromiumRenderer;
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
    virtual void onStartLoading(Window*, const std::string& /*url*/) {}
    virtual void onLoad(Window*) {}
    virtual void onCrashed(Window*) {}
    virtual void onProvisionalLoadError(Window*, const std::string& /*url*/, int /*errorCode*/) {}
    virtual void onConsoleMessage(Window*, const std::wstring& /*message*/) {}
    // Before a navigation: setting cancel keeps the window where it is.
    virtual void onNavigationRequested(Window*, const std::string& /*url*/, bool& /*cancel*/) {}
    virtual void onLoadingStateChanged(Window*, bool /*isLoading*/) {}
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
    static Window* create(Context* pContext);
    ~Window();

    void setDelegate(WindowDelegate* pDelegate) { m_pDelegate = pDelegate; }
    WindowDelegate* getDelegate() const { return m_pDelegate; }
    void resize(int iWidth, int iHeight);
    void setTransparent(bool bTransparent) { m_bTransparent = bTransparent; }
    void focus() { m_bFocused = true; }
    // Starts loading the URL; false for an empty or non-web URL, or a navigation the delegate
    // cancelled.
    bool navigateTo(const char* szURL, size_t iLength);

    // Input, recorded in order ("move 1,2", "button 0 down", "wheel 0,20", "key 65 down",
    // "text A").
    void mouseMoved(int x, int y);
    void mouseButton(unsigned int iButton, bool bDown);
    void mouseWheel(int dx, int dy);
    void textEvent(const wchar_t* szText, size_t iLength);
    void keyEvent(bool bPressed, int iModifiers, int iVirtualKey, int iScanCode);
    const std::vector<std::string>& getInputLog() const { return m_InputLog; }

    int getWidth() const { return m_iWidth; }
    int getHeight() const { return m_iHeight; }
    const std::string& getURL() const { return m_sURL; }

    // Called by update(): delivers a finished render.
    void poll();

private:
    Window() = default;

    WindowDelegate* m_pDelegate = nullptr;
    int m_iWidth = 640;
    int m_iHeight = 480;
    bool m_bTransparent = false;
    bool m_bFocused = false;
    std::string m_sURL;
    std::unique_ptr<ChromiumRenderer> m_pRenderer;
    std::vector<std::string> m_InputLog;
};

// Starts the kit; the home folder is where renders keep their profile and pictures. False when
// no headless Chromium is found (the environment variable TORVANE_CHROMIUM names one, else
// "chromium" on the PATH).
bool init(const std::wstring& sHomeDirectory, const std::wstring& sSubprocessDirectory);
void update();
void destroy();
bool isInitialized();
} // namespace Berkelium
