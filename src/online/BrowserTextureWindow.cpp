/*
 * Shows a web page in a texture and decides which addresses the page may load. The constructor
 * records the page's origin and sets the object as the window's delegate before it navigates,
 * because later requests are compared with that origin. Paints go through PaintToTexture, which
 * first moves scrolled texels and then uploads fresh rectangles, both through one scratch buffer.
 * Load notifications switch the loading display of WebBrowserManager; most others are only logged.
 */
#include "online/BrowserTextureWindow.h"

#include "online/WebBrowserManager.h"
#include "vision/VisError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace TorvaneBase
{
namespace
{
// Keeps only the low byte of each character, for log lines: U+0141 comes out as 'A' (0x41).
std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (const wchar_t c : s)
        out.push_back(static_cast<char>(c & 0xFF));
    return out;
}

// Negative sizes are refused first, since they could pass the edge tests. An empty rectangle
// passes, so PaintToTexture skips zero sizes itself.
bool Inside(const Berkelium::Rect& inner, const Berkelium::Rect& outer)
{
    return inner.width >= 0 && inner.height >= 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}
} // namespace

// Sizes of 0 or less become 1, so the scratch buffer is never empty. The URL stands between the
// two sizes in the parameter list.
BrowserTextureWindow::BrowserTextureWindow(int iWidth, const std::string& sURL, int iHeight)
    : m_iWidth(std::max(1, iWidth)), m_iHeight(std::max(1, iHeight)), m_sOrigin(GetOrigin(sURL))
{
    m_spTexture = VTextureObject::CreateEmpty2DTexture("<web_view>", m_iWidth, m_iHeight);
    // The extra row lets PaintToTexture pack a scrolled block inside the buffer that also holds
    // the texture copy.
    m_Scratch.assign(static_cast<size_t>(m_iHeight + 1) * static_cast<size_t>(m_iWidth), 0u);
    Berkelium::Context* pContext = Berkelium::Context::create();
    m_pWindow = Berkelium::Window::create(pContext);
    delete pContext;
    // Set before navigateTo, so that the first page's own request already reaches
    // onNavigationRequested.
    m_pWindow->setDelegate(this);
    m_pWindow->resize(m_iWidth, m_iHeight);
    m_pWindow->setTransparent(true);
    m_pWindow->focus();
    // What gets past the requests the kit holds (the first request of a window the page opens)
    // reaches nothing but the service.
    m_pWindow->restrictToOrigin(m_sOrigin);
    if (!m_pWindow->navigateTo(sURL.c_str(), sURL.size()))
        Vision::Error.Warning("Window::navigateTo returned false!");
}

BrowserTextureWindow::~BrowserTextureWindow()
{
    // The window goes first: it holds this object as its delegate, and its paints write to the
    // texture.
    delete m_pWindow;
    m_spTexture = nullptr;
}

Berkelium::Rect BrowserTextureWindow::IntersectRects(const Berkelium::Rect& a, const Berkelium::Rect& b)
{
    const int iLeft = std::max(a.x, b.x), iTop = std::max(a.y, b.y);
    const int iRight = std::min(a.right(), b.right()), iBottom = std::min(a.bottom(), b.bottom());
    if (iLeft >= iRight || iTop >= iBottom)
        return Berkelium::Rect{};
    return Berkelium::Rect{iLeft, iTop, iRight - iLeft, iBottom - iTop};
}

std::string BrowserTextureWindow::GetOrigin(const std::string& sURL)
{
    const size_t iScheme = sURL.find("://");
    if (iScheme == std::string::npos)
        return std::string();
    // The search starts behind "://" so that its slashes do not end the origin. Without a path,
    // query or fragment iEnd is npos and the whole URL is taken.
    const size_t iEnd = sURL.find_first_of("/?#", iScheme + 3);
    std::string sOrigin = sURL.substr(0, iEnd);
    for (char& c : sOrigin)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A user name before the host would let "http://service@elsewhere" pass for the service.
    if (sOrigin.find('@') != std::string::npos)
        return std::string();
    // The browser names every address without its scheme's default port: a service address
    // that writes it ("https://host:443/") is still the same origin.
    const size_t iColon = sOrigin.rfind(':');
    if (iColon > iScheme && sOrigin.find(']', iColon) == std::string::npos)
    {
        const std::string sScheme = sOrigin.substr(0, iScheme), sPort = sOrigin.substr(iColon + 1);
        if (sPort.empty() || (sScheme == "http" && sPort == "80") || (sScheme == "https" && sPort == "443"))
            sOrigin.erase(iColon);
    }
    return sOrigin;
}

std::string BrowserTextureWindow::WithoutQuery(const std::string& sURL)
{
    return sURL.substr(0, sURL.find_first_of("?#"));
}

void BrowserTextureWindow::onAddressBarChanged(Berkelium::Window*, const std::string&)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onStartLoading");
}

void BrowserTextureWindow::onStartLoading(Berkelium::Window*, const std::string&)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onStartLoading");
    WebBrowserManager::ms_instance.SetLoadingShown(true);
}

void BrowserTextureWindow::onLoad(Berkelium::Window*)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onLoad");
    WebBrowserManager::ms_instance.SetLoadingShown(false);
    WebBrowserManager::ms_instance.SetPageLoaded();
}

void BrowserTextureWindow::onCrashed(Berkelium::Window*)
{
    Vision::Error.Warning("BrowserTextureWindow::onCrashed");
}

void BrowserTextureWindow::onProvisionalLoadError(Berkelium::Window*, const std::string&, int iErrorCode)
{
    // Only the code is logged, as the URL's query can carry the session id. Unlike onLoad, this
    // does not mark the page as loaded.
    Vision::Error.Warning("BrowserTextureWindow::onProvisionalLoadError(%d)", iErrorCode);
    WebBrowserManager::ms_instance.SetLoadingShown(false);
}

void BrowserTextureWindow::onConsoleMessage(Berkelium::Window*, const std::wstring& sMessage)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onConsoleMessage: %s", Narrow(sMessage).c_str());
}

void BrowserTextureWindow::onScriptAlert(Berkelium::Window*, const std::wstring& sMessage)
{
    Vision::Error.Warning("BrowserTextureWindow::onScriptAlert: %s", Narrow(sMessage).c_str());
}

void BrowserTextureWindow::onNavigationRequested(Berkelium::Window*, const std::string& sURL, bool& bCancel)
{
    Vision::Error.SystemMessage("Navigation requested: %s", WithoutQuery(sURL).c_str());
    const std::string sOrigin = GetOrigin(sURL);
    if (sOrigin.empty() || sOrigin != m_sOrigin)
    {
        Vision::Error.Warning("BrowserTextureWindow: navigation away from the profile service refused: %s",
                              WithoutQuery(sURL).c_str());
        bCancel = true;
    }
}

void BrowserTextureWindow::onLoadingStateChanged(Berkelium::Window*, bool bLoading)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onLoadingStateChanged: %s",
                                bLoading ? "started" : "stopped");
}

void BrowserTextureWindow::onTitleChanged(Berkelium::Window*, const std::wstring&)
{
    Vision::Error.SystemMessage("BrowserTextureWindow::onTitleChanged");
}

void BrowserTextureWindow::onCreatedWindow(Berkelium::Window*)
{
    Vision::Error.Warning("BrowserTextureWindow::onCreatedWindow");
}

void BrowserTextureWindow::onUnresponsive(Berkelium::Window*)
{
    Vision::Error.Warning("BrowserTextureWindow::onUnresponsive");
}

void BrowserTextureWindow::onResponsive(Berkelium::Window*)
{
    std::fputs("*** onResponsive \n", stdout);
    std::fflush(stdout);
}

void BrowserTextureWindow::onExternalHost(Berkelium::Window*, const std::wstring& sMessage)
{
    Vision::Error.Warning("BrowserTextureWindow::onExternalHost(%s)", Narrow(sMessage).c_str());
}

void BrowserTextureWindow::onResourceRequested(Berkelium::Window*, const std::string& sURL, bool& bCancel)
{
    // The same test as for navigation, but allowed requests are not logged.
    const std::string sOrigin = GetOrigin(sURL);
    if (sOrigin.empty() || sOrigin != m_sOrigin)
    {
        Vision::Error.Warning("BrowserTextureWindow: request away from the profile service refused: %s",
                              WithoutQuery(sURL).c_str());
        bCancel = true;
    }
}

void BrowserTextureWindow::onPaint(Berkelium::Window*, const unsigned char* pBitmap,
                                   const Berkelium::Rect& bitmapRect, size_t iCopyRects,
                                   const Berkelium::Rect* pCopyRects, int dx, int dy,
                                   const Berkelium::Rect& scrollRect)
{
    PaintToTexture(pBitmap, bitmapRect, iCopyRects, pCopyRects, dx, dy, scrollRect);
}

void BrowserTextureWindow::PaintToTexture(const unsigned char* pBitmap, const Berkelium::Rect& bitmapRect,
                                          size_t iCopyRects, const Berkelium::Rect* pCopyRects, int dx,
                                          int dy, const Berkelium::Rect& scrollRect)
{
    if (!m_spTexture)
        return;
    const Berkelium::Rect window{0, 0, m_iWidth, m_iHeight};
    // The scroll comes before the copy rectangles, which are already placed for the scrolled page;
    // moving texels afterwards would shift the fresh pixels too.
    if (dx != 0 || dy != 0)
    {
        // Only the part of the scroll inside the window can move (a browser's rectangle that
        // reaches outside would read and write past the texture).
        const Berkelium::Rect scroll = IntersectRects(scrollRect, window);
        // The source texels whose target also lies in the scroll area. In a 4 x 3 window scrolled
        // whole by dy = 1, rows 0 and 1 are shared and go to rows 1 and 2.
        const Berkelium::Rect shared = IntersectRects(scroll.translate(-dx, -dy), scroll);
        if (shared.width > 0 && shared.height > 0)
        {
            // The copy leaves one row of the buffer free: the first when dy <= 0, the last when dy
            // > 0.
            uint32_t* pCopy = m_Scratch.data() + (dy <= 0 ? m_iWidth : 0);
            std::memcpy(pCopy, m_spTexture->GetTexels().data(),
                        static_cast<size_t>(m_iWidth) * m_iHeight * 4);
            const size_t iRowBytes = static_cast<size_t>(shared.width) * 4;
            uint32_t* pBlock;
            if (dy <= 0)
            {
                // Packed row r ends at or before (r + 1) * m_iWidth, and its source starts no
                // earlier than that, so no unread row is overwritten.
                pBlock = m_Scratch.data();
                for (int r = 0; r < shared.height; ++r)
                    std::memmove(pBlock + static_cast<size_t>(r) * shared.width,
                                 pCopy + static_cast<size_t>(shared.y + r) * m_iWidth + shared.x, iRowBytes);
            }
            else
            {
                // The 4 x 3 example starts the block at 4 * 3 - 4 * 2 = 4: row 1 moves from texel
                // 4 to 8, then row 0 from 0 to 4. Taking row 0 first would overwrite row 1 before
                // it is read.
                pBlock = m_Scratch.data() + (static_cast<size_t>(m_iWidth) * (shared.y + shared.height + 1) -
                                             static_cast<size_t>(shared.width) * shared.height);
                for (int r = shared.height - 1; r >= 0; --r)
                    std::memmove(pBlock + static_cast<size_t>(r) * shared.width,
                                 pCopy + static_cast<size_t>(shared.y + r) * m_iWidth + shared.x, iRowBytes);
            }
            m_spTexture->UpdateRect(0, shared.x + dx, shared.y + dy, shared.width, shared.height,
                                    static_cast<int>(iRowBytes), pBlock);
        }
    }
    // A null bitmap skips the uploads, but a scroll has still been applied above.
    for (size_t i = 0; pBitmap && i < iCopyRects; ++i)
    {
        const Berkelium::Rect& rect = pCopyRects[i];
        // The bitmap bounds guard the read; the window bounds guard the texture and the scratch
        // buffer.
        if (!Inside(rect, bitmapRect) || !Inside(rect, window))
        {
            Vision::Error.Warning("BrowserTextureWindow: a painted rectangle outside the page was skipped");
            continue;
        }
        if (rect.width == 0 || rect.height == 0)
            continue;
        for (int r = 0; r < rect.height; ++r)
        {
            // Offsets count from the bitmap's own corner. With bitmapRect at (10, 20) and 50 wide,
            // a rectangle at (12, 21) starts at byte (1 * 50 + 2) * 4 = 208.
            const unsigned char* pSource =
                pBitmap + (static_cast<size_t>(rect.y - bitmapRect.y + r) * bitmapRect.width +
                           (rect.x - bitmapRect.x)) *
                              4;
            std::memcpy(m_Scratch.data() + static_cast<size_t>(r) * rect.width, pSource,
                        static_cast<size_t>(rect.width) * 4);
        }
        m_spTexture->UpdateRect(0, rect.x, rect.y, rect.width, rect.height, rect.width * 4, m_Scratch.data());
    }
}
} // namespace TorvaneBase
