#pragma once
// The in-game web view: the player's profile page of the profile service, rendered off-screen
// into a texture that is drawn centred on the screen, with a spinning loading image and a
// shield over it while the page loads. While the page is shown the game's own input is off and
// the mouse and keys go to the browser.
//
// The page is at most 1024 x 768 and at most 80 % of the screen's height, in the 4:3 shape:
// height = min(trunc(0.8 x screen height), 768), width = min(trunc(height x 4 / 3), 1024). Its
// URL is the service's profile page with the user id, the session id, the page size ("WxH") and
// the language. The browser kit is started on the first showing and shut down when the video
// goes down.

#include "vision/VRefCounter.h"
#include "vision/VTextureObject.h"
#include "vision/VisCallback.h"
#include "vision/VisScreenMask.h"

#include <memory>
#include <string>

namespace TorvaneBase
{
class BrowserTextureWindow;

class WebBrowserManager : public IVisCallbackHandler_cl
{
public:
    static WebBrowserManager ms_instance;

    // Loading images are 96 x 96 pixels.
    static constexpr int LOADING_IMAGE_SIZE = 96;
    static constexpr int MAX_PAGE_WIDTH = 1024;
    static constexpr int MAX_PAGE_HEIGHT = 768;
    // A wheel notch scrolls the page by this many pixels.
    static constexpr int WHEEL_STEP = 20;

    ~WebBrowserManager() override;

    // Shows (true) or hides (false) the profile page.
    void ShowBrowser(bool bShow);
    // Starts the browser kit once; a failure is fatal to the web view.
    void Init();
    void Shutdown();
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    static void ComputePageSize(int iScreenWidth, int iScreenHeight, int& iWidth, int& iHeight);
    // The page's address: the service's base URL + "tr3/profile.php?u=...&s=...&res=WxH&lang=...".
    static std::string BuildProfileURL(const std::string& sBaseURL, const std::string& sUserID,
                                       const std::string& sSessionID, int iWidth, int iHeight,
                                       const std::string& sLanguage);

    bool IsInitialized() const { return m_bInitialized; }
    BrowserTextureWindow* GetWindow() const { return m_pWindow.get(); }
    VisScreenMask_cl* GetPageMask() const { return m_spPageMask; }
    VisScreenMask_cl* GetSpinnerMask() const { return m_spSpinnerMask; }
    VisScreenMask_cl* GetShieldMask() const { return m_spShieldMask; }

    // From the window's notifications.
    void SetLoadingShown(bool bShown);
    void SetPageLoaded();

    // The translation of a key's scan code to the one character it types, or 0 (for keys such as
    // the arrows and Shift that type nothing). US layout, no modifiers.
    static char TranslateScanCode(int iScanCode);

    // Tests: back to the state of a fresh process.
    void Reset();

private:
    void ForwardMouse();
    void JoinCallbacks(bool bJoin);

    std::unique_ptr<BrowserTextureWindow> m_pWindow;
    VSmartPtr<VisScreenMask_cl> m_spPageMask;
    VSmartPtr<VisScreenMask_cl> m_spSpinnerMask;
    VSmartPtr<VisScreenMask_cl> m_spShieldMask;
    VSmartPtr<VTextureObject> m_spSpinnerTexture;
    VSmartPtr<VTextureObject> m_spShieldTexture;
    bool m_bInitialized = false;
    bool m_bJoined = false;
    int m_iLastWheel = 0;
};
} // namespace TorvaneBase
