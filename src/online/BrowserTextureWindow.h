#pragma once
// The in-game browser window's delegate: it copies what the browser paints into the texture
// "<web_view>" and logs the browser's notifications.
//
// Painting uploads only what changed. A paint may first scroll part of the page (dx, dy over a
// scroll rectangle): the content that stays visible is moved inside the texture, not
// repainted, through one scratch buffer of (height + 1) x width pixels allocated with the
// window. The texture is read into the buffer (one row in when dy <= 0), the shared rows are
// packed into one block — from the buffer's start first row first when dy <= 0, ending at row
// (shared bottom + 1) last row first when dy > 0 — so every write lands behind the reads still
// to come, and the block is uploaded at its new place. Then each copy rectangle of the bitmap is
// packed into the buffer and uploaded.
//
// The window follows navigation only within the profile service's origin (scheme, host and
// port of the page it was opened on): the browser asks before every document it would request,
// the first page's own, each address of a redirect, a link's, a form's or a script's, and any
// other destination is refused with a warning before anything of it is fetched or painted. The
// page's other requests (images, scripts, fetches) are held to the same origin, and the window's
// browser connects to no other host or port at all (a window the page opens included). A
// refusal that ends a load already shown as loading (a redirect away) hides the loading images
// again, as every failed load does: nothing would ever hide them otherwise.
// URLs are logged without their query, which carries the session id.

#include "browser/Berkelium.h"
#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TorvaneBase
{
class BrowserTextureWindow : public Berkelium::WindowDelegate
{
public:
    BrowserTextureWindow(int iWidth, const std::string& sURL, int iHeight);
    ~BrowserTextureWindow() override;
    BrowserTextureWindow(const BrowserTextureWindow&) = delete;
    BrowserTextureWindow& operator=(const BrowserTextureWindow&) = delete;

    Berkelium::Window* GetWindow() const { return m_pWindow; }
    VTextureObject* GetTexture() const { return m_spTexture; }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }

    // Called by the notifications; the masks are the manager's.
    void onAddressBarChanged(Berkelium::Window* pWindow, const std::string& sURL) override;
    void onStartLoading(Berkelium::Window* pWindow, const std::string& sURL) override;
    void onLoad(Berkelium::Window* pWindow) override;
    void onCrashed(Berkelium::Window* pWindow) override;
    void onProvisionalLoadError(Berkelium::Window* pWindow, const std::string& sURL, int iErrorCode) override;
    void onConsoleMessage(Berkelium::Window* pWindow, const std::wstring& sMessage) override;
    void onScriptAlert(Berkelium::Window* pWindow, const std::wstring& sMessage) override;
    void onNavigationRequested(Berkelium::Window* pWindow, const std::string& sURL, bool& bCancel) override;
    void onLoadingStateChanged(Berkelium::Window* pWindow, bool bLoading) override;
    void onTitleChanged(Berkelium::Window* pWindow, const std::wstring& sTitle) override;
    void onCreatedWindow(Berkelium::Window* pWindow) override;
    void onUnresponsive(Berkelium::Window* pWindow) override;
    // A line of its own on the standard output.
    void onResponsive(Berkelium::Window* pWindow) override;
    void onExternalHost(Berkelium::Window* pWindow, const std::wstring& sMessage) override;
    void onResourceRequested(Berkelium::Window* pWindow, const std::string& sURL, bool& bCancel) override;
    void onPaint(Berkelium::Window* pWindow, const unsigned char* pBitmap, const Berkelium::Rect& bitmapRect,
                 size_t iCopyRects, const Berkelium::Rect* pCopyRects, int dx, int dy,
                 const Berkelium::Rect& scrollRect) override;

    void PaintToTexture(const unsigned char* pBitmap, const Berkelium::Rect& bitmapRect, size_t iCopyRects,
                        const Berkelium::Rect* pCopyRects, int dx, int dy, const Berkelium::Rect& scrollRect);

    // The larger left and top, the smaller right and bottom; all zero when nothing is shared.
    static Berkelium::Rect IntersectRects(const Berkelium::Rect& a, const Berkelium::Rect& b);
    // "scheme://host:port" of a URL in lower case (the port only when written and not the
    // scheme's default), or empty.
    static std::string GetOrigin(const std::string& sURL);
    // The URL without its query and fragment, for the log.
    static std::string WithoutQuery(const std::string& sURL);

private:
    int m_iWidth;
    int m_iHeight;
    std::string m_sOrigin;
    std::vector<uint32_t> m_Scratch;
    VSmartPtr<VTextureObject> m_spTexture;
    Berkelium::Window* m_pWindow = nullptr;
};
} // namespace TorvaneBase
