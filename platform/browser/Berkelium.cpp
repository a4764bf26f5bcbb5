#include "browser/Berkelium.h"

#include "browser/ChromiumRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace Berkelium
{
namespace
{
struct Kit_s
{
    bool m_bInitialized = false;
    std::string m_sBrowser;
    std::string m_sHome;
    std::set<Window*> m_Windows; // ordered by address only to find them again; never iterated for logic
    int m_iNextRender = 0;
};

Kit_s& Kit()
{
    // Never destroyed: windows held by static owners close after every other static has gone.
    static Kit_s* s_pKit = new Kit_s();
    return *s_pKit;
}

std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (const wchar_t c : s)
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}
} // namespace

bool init(const std::wstring& sHomeDirectory, const std::wstring&)
{
    Kit_s& kit = Kit();
    kit.m_sBrowser = ChromiumRenderer::FindBrowser();
    if (kit.m_sBrowser.empty())
        return false;
    kit.m_sHome = sHomeDirectory.empty() ? std::string("/tmp") : Narrow(sHomeDirectory);
    kit.m_bInitialized = true;
    return true;
}

bool isInitialized()
{
    return Kit().m_bInitialized;
}

void update()
{
    // Windows may close from a delegate's notification: work on a copy of the list.
    const std::vector<Window*> windows(Kit().m_Windows.begin(), Kit().m_Windows.end());
    for (Window* pWindow : windows)
        if (Kit().m_Windows.count(pWindow))
            pWindow->poll();
}

void destroy()
{
    Kit().m_bInitialized = false;
    Kit().m_sBrowser.clear();
}

Window* Window::create(Context*)
{
    Window* pWindow = new Window();
    Kit().m_Windows.insert(pWindow);
    return pWindow;
}

Window::~Window()
{
    Kit().m_Windows.erase(this);
}

void Window::resize(int iWidth, int iHeight)
{
    m_iWidth = std::max(1, iWidth);
    m_iHeight = std::max(1, iHeight);
}

bool Window::navigateTo(const char* szURL, size_t iLength)
{
    const std::string sURL(szURL ? szURL : "", szURL ? iLength : 0);
    if (sURL.rfind("http://", 0) != 0 && sURL.rfind("https://", 0) != 0)
        return false;
    bool bCancel = false;
    if (m_pDelegate)
        m_pDelegate->onNavigationRequested(this, sURL, bCancel);
    if (bCancel)
        return false;
    m_sURL = sURL;
    if (!Kit().m_bInitialized)
        return false;
    m_pRenderer = std::make_unique<ChromiumRenderer>(
        Kit().m_sBrowser, Kit().m_sHome + "/torvane-browser-" + std::to_string(getpid()) + "-" +
                              std::to_string(Kit().m_iNextRender++));
    if (!m_pRenderer->Start(m_sURL, m_iWidth, m_iHeight))
    {
        if (m_pDelegate)
            m_pDelegate->onProvisionalLoadError(this, m_sURL, -1);
        m_pRenderer.reset();
        return false;
    }
    if (m_pDelegate)
    {
        m_pDelegate->onLoadingStateChanged(this, true);
        m_pDelegate->onStartLoading(this, m_sURL);
    }
    return true;
}

void Window::poll()
{
    if (!m_pRenderer)
        return;
    const ChromiumRenderer::State_e eState = m_pRenderer->Poll();
    if (eState == ChromiumRenderer::RUNNING)
        return;
    if (m_pDelegate && eState == ChromiumRenderer::DONE)
    {
        const Rect whole{0, 0, m_iWidth, m_iHeight};
        m_pDelegate->onPaint(this, m_pRenderer->GetPixels().data(), whole, 1, &whole, 0, 0, Rect{});
        m_pDelegate->onLoadingStateChanged(this, false);
        m_pDelegate->onLoad(this);
    }
    else if (m_pDelegate)
    {
        m_pDelegate->onProvisionalLoadError(this, m_sURL, -2);
        m_pDelegate->onLoadingStateChanged(this, false);
    }
    m_pRenderer.reset();
}

void Window::mouseMoved(int x, int y)
{
    m_InputLog.push_back("move " + std::to_string(x) + "," + std::to_string(y));
}

void Window::mouseButton(unsigned int iButton, bool bDown)
{
    m_InputLog.push_back("button " + std::to_string(iButton) + (bDown ? " down" : " up"));
}

void Window::mouseWheel(int dx, int dy)
{
    m_InputLog.push_back("wheel " + std::to_string(dx) + "," + std::to_string(dy));
}

void Window::textEvent(const wchar_t* szText, size_t iLength)
{
    m_InputLog.push_back("text " + Narrow(std::wstring(szText, iLength)));
}

void Window::keyEvent(bool bPressed, int, int iVirtualKey, int)
{
    m_InputLog.push_back("key " + std::to_string(iVirtualKey) + (bPressed ? " down" : " up"));
}
} // namespace Berkelium
