/*
 * Shows a web page on top of the game by drawing a browser window's texture through a screen mask
 * and passing engine input on to it. ShowBrowser(true) starts the browser kit through Init if
 * needed, builds the masks and the window, and then JoinCallbacks hooks up the input and frame
 * events. From there OnHandleCallback sorts the events by sender: keys and buttons go straight to
 * the window, while the frame event runs ForwardMouse, which also pumps the kit. Hiding undoes
 * this but leaves the kit running, so m_bInitialized and m_bJoined are separate states. The kit is
 * stopped by Shutdown, when the video goes down, or by Reset.
 */
#include "online/WebBrowserManager.h"

#include "browser/Berkelium.h"
#include "entities/MathUtils.h"
#include "nimbral/InputManager.h"
#include "nimbral/LocaleManager.h"
#include "online/BrowserTextureWindow.h"
#include "online/OnlineProfile.h"
#include "vision/VInputCallbacks.h"
#include "vision/VisError.h"
#include "vision/VisionEngine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace TorvaneBase
{
namespace
{
constexpr const char* SPINNER_TEXTURE = "textures/gui/loading_profile.png";
constexpr const char* SHIELD_TEXTURE = "textures/gui/loading_profile_shield.png";
// The screen mask's flag bit 4, cleared for every mask of the web view.
constexpr uint32_t MASK_FLAG_BIT4 = 0x10u;

std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Builds one of the two loading images, centred by integer division: on a 1280 x 720 screen the 96
// pixel image lands at (592, 312). The visible bitmask starts at 0, so the image stays hidden
// until SetLoadingShown turns it on.
VSmartPtr<VisScreenMask_cl> MakeLoadingMask(VTextureObject* pTexture, int iOrder)
{
    const int iSize = WebBrowserManager::LOADING_IMAGE_SIZE;
    VSmartPtr<VisScreenMask_cl> spMask = new VisScreenMask_cl(0, 0, iSize, iSize, 32);
    spMask->SetTextureObject(pTexture);
    spMask->SetTargetSize(static_cast<float>(iSize), static_cast<float>(iSize));
    spMask->SetTransparency(2);
    spMask->SetFlags(spMask->GetFlags() & ~MASK_FLAG_BIT4);
    spMask->SetPos(static_cast<float>((Vision::Video.GetWidth() - iSize) / 2),
                   static_cast<float>((Vision::Video.GetHeight() - iSize) / 2));
    spMask->SetOrder(iOrder);
    spMask->SetVisibleBitmask(0);
    return spMask;
}
} // namespace

WebBrowserManager WebBrowserManager::ms_instance;

WebBrowserManager::~WebBrowserManager()
{
    JoinCallbacks(false);
}

// The page is hidden first, so that the window and its masks are gone before the kit is destroyed.
// The kit is destroyed only if Init got through, since otherwise there is nothing to stop.
void WebBrowserManager::Reset()
{
    ShowBrowser(false);
    Vision::Callbacks.OnVideoDeInitialized.DeregisterCallback(this);
    m_spSpinnerTexture = nullptr;
    m_spShieldTexture = nullptr;
    if (m_bInitialized)
        Berkelium::destroy();
    m_bInitialized = false;
    m_iLastWheel = 0;
}

// The height is capped first and the width derived from the capped height, which keeps the 4:3
// shape. A 720 line screen gives 576 and 576 x 1024 / 768 = 768; a 1080 line screen gives 864, cut
// to 768, and so 1024. The screen's width plays no part.
void WebBrowserManager::ComputePageSize(int iScreenWidth, int iScreenHeight, int& iWidth, int& iHeight)
{
    (void)iScreenWidth;
    iHeight = std::min(static_cast<int>(0.8 * iScreenHeight), MAX_PAGE_HEIGHT);
    iWidth = std::min(static_cast<int>(static_cast<double>(iHeight) * 1024.0 / 768.0), MAX_PAGE_WIDTH);
}

// The path is appended directly, so sBaseURL has to end with its own slash. A 768 x 576 page
// yields "res=768x576".
std::string WebBrowserManager::BuildProfileURL(const std::string& sBaseURL, const std::string& sUserID,
                                               const std::string& sSessionID, int iWidth, int iHeight,
                                               const std::string& sLanguage)
{
    return sBaseURL + "tr3/profile.php?u=" + sUserID + "&s=" + sSessionID + "&res=" + std::to_string(iWidth) +
           "x" + std::to_string(iHeight) + "&lang=" + sLanguage;
}

void WebBrowserManager::Init()
{
    if (m_bInitialized)
        return;
    Vision::Error.SystemMessage("Creating temporary directory for Berkelium...");
    std::error_code error;
    // The error_code form reports a failure through error instead of throwing. The start then goes
    // on with an empty path.
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (!error)
        Vision::Error.SystemMessage("Successfully created temporary directory for Berkelium");
    else
    {
        Vision::Error.Warning("Failed to create temporary directory for Berkelium!");
        temp.clear();
    }
    Vision::Error.SystemMessage("Initializing Berkelium...");
    if (!Berkelium::init(Widen(temp.string()), L"..\\chromium\\"))
    {
        Vision::Error.FatalError("Couldn't initialize Berkelium!");
        return;
    }
    Vision::Error.SystemMessage("Berkelium initialized successfully.");
    // Registered here and not in JoinCallbacks, because the video can go down while the page is
    // hidden and the kit must still be stopped then.
    Vision::Callbacks.OnVideoDeInitialized.RegisterCallback(this);
    // The loading images are presentation only: the headless engine keeps named textures.
    m_spShieldTexture =
        VTextureObject::CreateEmpty2DTexture(SHIELD_TEXTURE, LOADING_IMAGE_SIZE, LOADING_IMAGE_SIZE);
    m_spSpinnerTexture =
        VTextureObject::CreateEmpty2DTexture(SPINNER_TEXTURE, LOADING_IMAGE_SIZE, LOADING_IMAGE_SIZE);
    // Set last: after a failed start ShowBrowser gives up, OnHandleCallback ignores events, and a
    // later showing tries Init again.
    m_bInitialized = true;
}

// Hiding may be repeated or called with nothing shown: the resets do nothing on empty pointers and
// JoinCallbacks returns early, but the game's input is switched on in any case.
void WebBrowserManager::ShowBrowser(bool bShow)
{
    if (!bShow)
    {
        m_pWindow.reset();
        m_spPageMask = nullptr;
        m_spSpinnerMask = nullptr;
        m_spShieldMask = nullptr;
        JoinCallbacks(false);
        Nimbral::InputManager::Instance().EnableInput();
        return;
    }
    Init();
    if (!m_bInitialized)
        return;
    // Showing again while shown replaces the page (the old window would otherwise live on).
    if (m_pWindow)
        ShowBrowser(false);

    m_spShieldMask = MakeLoadingMask(m_spShieldTexture, 10);
    m_spSpinnerMask = MakeLoadingMask(m_spSpinnerTexture, 5);
    // Half of the 96 pixel image on both axes, so that it turns about its own middle.
    m_spSpinnerMask->SetRotationCenter(48.0f, 48.0f);
    m_spSpinnerMask->SetRotationAngle(0.0f);

    const int iScreenWidth = Vision::Video.GetWidth(), iScreenHeight = Vision::Video.GetHeight();
    int iWidth = 0, iHeight = 0;
    ComputePageSize(iScreenWidth, iScreenHeight, iWidth, iHeight);
    const OnlineProfile& profile = OnlineProfile::Instance();
    std::string sLanguage;
    // Keeps the low byte of each wide character, which loses nothing for ASCII codes such as "en".
    for (const wchar_t c : Nimbral::LocaleManager::Instance().GetLanguageCode())
        sLanguage.push_back(static_cast<char>(c & 0xFF));
    const std::string sURL = BuildProfileURL(profile.GetURL(), profile.GetUserID(), profile.GetSessionID(),
                                             iWidth, iHeight, sLanguage);
    // The URL sits between width and height in this constructor; swapping the two sizes would
    // still compile.
    m_pWindow = std::make_unique<BrowserTextureWindow>(iWidth, sURL, iHeight);

    m_spPageMask = new VisScreenMask_cl(0, 0, m_pWindow->GetWidth(), m_pWindow->GetHeight(), 32);
    m_spPageMask->SetTextureObject(m_pWindow->GetTexture());
    m_spPageMask->SetFiltering(true);
    m_spPageMask->SetTargetSize(static_cast<float>(iWidth), static_cast<float>(iHeight));
    m_spPageMask->SetOrder(15);
    // This transparency type holds while the page loads; SetPageLoaded changes it to 0.
    m_spPageMask->SetTransparency(2);
    m_spPageMask->SetFlags(m_spPageMask->GetFlags() & ~MASK_FLAG_BIT4);
    m_spPageMask->SetPos(static_cast<float>((iScreenWidth - iWidth) / 2),
                         static_cast<float>((iScreenHeight - iHeight) / 2));

    JoinCallbacks(true);
    // Takes the present wheel value as the base, so that turns made before the page was shown do
    // not scroll it on the first frame.
    m_iLastWheel = Vision::Mouse.GetWheelValue();
    Nimbral::InputManager::Instance().DisableInput();
}

// The m_bJoined check keeps the handler from being registered twice or removed when it was never
// added. Both directions walk the same list, so an event added there is also taken back.
void WebBrowserManager::JoinCallbacks(bool bJoin)
{
    if (bJoin == m_bJoined)
        return;
    VisCallback_cl* callbacks[] = {&VInputCallbacks::OnKeyDown, &VInputCallbacks::OnKeyUp,
                                   &VInputCallbacks::OnMouseButtonDown, &VInputCallbacks::OnMouseButtonUp,
                                   &Vision::Callbacks.OnFrameUpdatePreRender};
    for (VisCallback_cl* pCallback : callbacks)
    {
        if (bJoin)
            pCallback->RegisterCallback(this);
        else
            pCallback->DeregisterCallback(this);
    }
    m_bJoined = bJoin;
}

void WebBrowserManager::SetLoadingShown(bool bShown)
{
    const uint32_t iMask = bShown ? 0xFFFFFFFFu : 0u;
    if (m_spSpinnerMask)
        m_spSpinnerMask->SetVisibleBitmask(iMask);
    if (m_spShieldMask)
        m_spShieldMask->SetVisibleBitmask(iMask);
}

// Does nothing when the page has been hidden in the meantime, as the mask is gone by then.
void WebBrowserManager::SetPageLoaded()
{
    if (!m_spPageMask)
        return;
    m_spPageMask->SetTransparency(0);
    m_spPageMask->SetFlags(m_spPageMask->GetFlags() & ~MASK_FLAG_BIT4);
}

void WebBrowserManager::Shutdown()
{
    m_spShieldTexture = nullptr;
    m_spSpinnerTexture = nullptr;
    ShowBrowser(false);
    Berkelium::destroy();
}

// Looks the character up by position in two rows. The first literal is split after \x1b because
// the digits that follow would otherwise be read as part of the hex escape. Zero entries mark keys
// that type nothing, such as Ctrl (0x1D) and left Shift (0x2A).
char WebBrowserManager::TranslateScanCode(int iScanCode)
{
    // Set-1 scan codes of a US keyboard's typing keys.
    static const char* const ROWS[] = {"\0\x1b"
                                       "1234567890-=\b\t",
                                       "qwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./"};
    if (iScanCode >= 0x00 && iScanCode <= 0x0F)
        return ROWS[0][iScanCode];
    // The second row starts at 0x10: scan code 0x1E is entry 14, 'a'.
    if (iScanCode >= 0x10 && iScanCode <= 0x35)
        return ROWS[1][iScanCode - 0x10];
    if (iScanCode == 0x39)
        return ' ';
    return 0;
}

void WebBrowserManager::ForwardMouse()
{
    Berkelium::Window* pWindow = m_pWindow ? m_pWindow->GetWindow() : nullptr;
    if (pWindow && m_spPageMask)
    {
        float fMouseX = 0.0f, fMouseY = 0.0f, fMaskX = 0.0f, fMaskY = 0.0f;
        Nimbral::InputManager::Instance().GetMousePosition(fMouseX, fMouseY);
        m_spPageMask->GetPos(fMaskX, fMaskY);
        // The page expects positions from its own top left corner. With the mask at (256, 72) a
        // pointer at (300, 100) becomes (44, 28); left of or above the page the values are
        // negative.
        pWindow->mouseMoved(static_cast<int>(fMouseX - fMaskX), static_cast<int>(fMouseY - fMaskY));
        const int iWheel = Vision::Mouse.GetWheelValue();
        if (iWheel != m_iLastWheel)
        {
            // Passes on the change since the last frame: from 5 to 7 scrolls by 40.
            pWindow->mouseWheel(0, (iWheel - m_iLastWheel) * WHEEL_STEP);
            m_iLastWheel = iWheel;
        }
    }
    // Outside the window check, so the kit is pumped each frame even while there is no window to
    // send input to.
    Berkelium::update();
    // The angle follows a sine of the time, so the image swings back and forth within one full
    // turn either way instead of turning steadily.
    if (m_spSpinnerMask && m_spSpinnerMask->IsVisible())
        m_spSpinnerMask->SetRotationAngle(360.0f * FastSin(static_cast<float>(Vision::Timer.GetTime())));
}

void WebBrowserManager::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    if (!m_bInitialized)
        return;
    VisCallback_cl* pSender = pData->m_pSender;
    if (pSender == &Vision::Callbacks.OnVideoDeInitialized)
        return Shutdown();
    if (pSender == &Vision::Callbacks.OnFrameUpdatePreRender)
        return ForwardMouse();
    // Looked up after the video and frame events, which must be handled even without a window.
    Berkelium::Window* pWindow = m_pWindow ? m_pWindow->GetWindow() : nullptr;
    if (!pWindow)
        return;
    if (pSender == &VInputCallbacks::OnMouseButtonDown || pSender == &VInputCallbacks::OnMouseButtonUp)
    {
        const auto* pButton = static_cast<VMouseButtonCallbackData*>(pData);
        pWindow->mouseButton(pButton->m_iButton, pSender == &VInputCallbacks::OnMouseButtonDown);
    }
    else if (pSender == &VInputCallbacks::OnKeyDown)
    {
        const auto* pKey = static_cast<VKeyCallbackData*>(pData);
        pWindow->keyEvent(true, 0, pKey->m_iKeyCode, pKey->m_iScanCode);
        // A typing key sends two events: the key itself and then its character as text. Keys that
        // translate to 0, such as the arrows, send the key event alone.
        const char c = TranslateScanCode(pKey->m_iScanCode);
        if (c != 0)
        {
            // Passing through unsigned char avoids sign extension. The array has no terminator, so
            // the length goes along with it.
            const wchar_t text[1] = {static_cast<wchar_t>(static_cast<unsigned char>(c))};
            pWindow->textEvent(text, 1);
        }
    }
    else if (pSender == &VInputCallbacks::OnKeyUp)
    {
        const auto* pKey = static_cast<VKeyCallbackData*>(pData);
        pWindow->keyEvent(false, 0, pKey->m_iKeyCode, pKey->m_iScanCode);
    }
}
} // namespace TorvaneBase
