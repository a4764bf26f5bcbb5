/*
 * Turns the web view's calls on a Window into DevTools commands for that window's ChromiumSession,
 * and the session's queued events into delegate notifications. The session is created by
 * navigateTo(), which works only after init() has succeeded; size, transparency and focus set
 * earlier are kept in the window and sent once the browser runs. In the other direction update()
 * polls the windows, poll() drains the events through dispatch(), and frames pass through paint()
 * and FindChangedRects() before onPaint(). The set of live windows in Kit() is shared by all of
 * this: it tells whether a window survived a delegate's call.
 */
#include "browser/Berkelium.h"

#include "browser/ChromiumSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Berkelium
{
namespace
{
// Process-wide state. Window::create() and the destructor keep m_Windows equal to the windows
// alive, so a pointer can be looked up there before it is followed.
struct Kit_s
{
    // Set by init() once a browser is found and cleared by destroy(); navigateTo() refuses while
    // it is false.
    bool m_bInitialized = false;
    std::string m_sBrowser;
    std::string m_sHome;
    std::set<Window*> m_Windows; // ordered by address only to find them again; never iterated for logic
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

// Joins each surrogate pair into one wide character, which needs a 32-bit wchar_t as on Linux.
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is
// passed on unchanged.
std::wstring Widen(const std::u16string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        uint32_t iCode = s[i];
        if (iCode >= 0xD800 && iCode <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF)
            iCode = 0x10000 + ((iCode - 0xD800) << 10) + (s[++i] - 0xDC00u);
        out.push_back(static_cast<wchar_t>(iCode));
    }
    return out;
}

// Wide text as UTF-8; a character that is no Unicode scalar value becomes U+FFFD.
std::string EncodeUTF8(const std::wstring& s)
{
    std::string out;
    for (const wchar_t c : s)
    {
        // Where wchar_t is signed, the cast turns a negative value into one above 0x10FFFF, so the
        // next test catches it too.
        uint32_t iCode = static_cast<uint32_t>(c);
        if (iCode > 0x10FFFF || (iCode >= 0xD800 && iCode <= 0xDFFF))
            iCode = 0xFFFD;
        if (iCode < 0x80)
            out.push_back(static_cast<char>(iCode));
        else if (iCode < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (iCode >> 6)));
            out.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
        else if (iCode < 0x10000)
        {
            // Three bytes carry 4, 6 and 6 bits: U+20AC gives E0 | 02, 80 | 02 and 80 | 2C, which
            // is E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (iCode >> 12)));
            out.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | (iCode >> 18)));
            out.push_back(static_cast<char>(0x80 | ((iCode >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
        }
    }
    return out;
}

// The protocol's names and bits of the engine's buttons (0 left, 1 right, 2 middle).
const char* ButtonName(unsigned int iButton)
{
    static const char* const NAMES[] = {"left", "right", "middle"};
    return iButton < 3 ? NAMES[iButton] : "none";
}

// Zero stands for a button the protocol table lacks; mouseButton() relies on it to drop such a
// button before anything is sent.
int ButtonBit(unsigned int iButton)
{
    static const int BITS[] = {1, 2, 4};
    return iButton < 3 ? BITS[iButton] : 0;
}
} // namespace

bool init(const std::wstring& sHomeDirectory, const std::wstring&)
{
    Kit_s& kit = Kit();
    kit.m_sBrowser = ChromiumSession::FindBrowser();
    if (kit.m_sBrowser.empty())
        return false;
    // An empty home directory falls back to /tmp.
    kit.m_sHome = sHomeDirectory.empty() ? std::string("/tmp") : Narrow(sHomeDirectory);
    // What a game killed before it could end its browsers left behind (the pages' history holds
    // the profile page's address with its session id).
    ChromiumSession::RemoveStaleProfiles(kit.m_sHome);
    // Set last, so that after a start no window can launch a browser in the home folder before the
    // stale profiles there are removed.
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
    // A window deleted by an earlier window's delegate is still in the copy, so each pointer is
    // looked up in the live set before it is used.
    for (Window* pWindow : windows)
        if (Kit().m_Windows.count(pWindow))
            pWindow->poll();
}

void destroy()
{
    // Every session is reset before the single wait below, so that the wait covers them all. The
    // windows stay registered, since each one removes itself in its destructor.
    for (Window* pWindow : Kit().m_Windows)
        pWindow->m_pSession.reset();
    // Nothing of the browsers outlives the kit.
    ChromiumSession::WaitForEnded();
    Kit().m_bInitialized = false;
    Kit().m_sBrowser.clear();
}

// The caller owns the window and ends it with delete. Registering it here is what makes update()
// poll it; no browser is started yet.
Window* Window::create(Context*)
{
    Window* pWindow = new Window();
    Kit().m_Windows.insert(pWindow);
    return pWindow;
}

Window::~Window()
{
    // The window leaves the live set before its members, the session among them, are destroyed. A
    // dispatch() still on the stack then finds the pointer gone and returns without reading a
    // member.
    Kit().m_Windows.erase(this);
}

pid_t Window::getProcessId() const
{
    return m_pSession ? m_pSession->GetProcessId() : -1;
}

std::string Window::getProfileDirectory() const
{
    return m_pSession ? m_pSession->GetProfileDirectory() : std::string();
}

void Window::resize(int iWidth, int iHeight)
{
    m_iWidth = std::max(1, iWidth);
    m_iHeight = std::max(1, iHeight);
    // The stored frame has the old size, and comparing it with pixels of the new size would read
    // past its end. Without a frame, the next paint is reported whole.
    m_bHasFrame = false;
    if (m_pSession)
        sendMetrics();
}

// Needs a running session, as the other send methods do, so callers test m_pSession first. The
// screencast is stopped and started again because its size limits are given at the start.
void Window::sendMetrics()
{
    const std::string sWidth = std::to_string(m_iWidth), sHeight = std::to_string(m_iHeight);
    m_pSession->Send("Emulation.setDeviceMetricsOverride", "{\"width\":" + sWidth + ",\"height\":" + sHeight +
                                                               ",\"deviceScaleFactor\":1,\"mobile\":false}");
    // Frames come only when the page changes, as PNG so that an unchanged pixel is equal.
    m_pSession->Send("Page.stopScreencast", "{}");
    m_pSession->Send("Page.startScreencast", "{\"format\":\"png\",\"maxWidth\":" + sWidth +
                                                 ",\"maxHeight\":" + sHeight + ",\"everyNthFrame\":1}");
}

void Window::setTransparent(bool bTransparent)
{
    m_bTransparent = bTransparent;
    if (m_pSession)
        sendBackground();
}

void Window::sendBackground()
{
    // An empty parameter object clears the override, which gives the page the browser's default
    // background again.
    m_pSession->Send("Emulation.setDefaultBackgroundColorOverride",
                     m_bTransparent ? "{\"color\":{\"r\":0,\"g\":0,\"b\":0,\"a\":0}}" : "{}");
}

void Window::focus()
{
    // Remembered even without a browser; navigateTo() calls focus() again once one has started.
    m_bFocused = true;
    if (m_pSession)
        m_pSession->Send("Emulation.setFocusEmulationEnabled", "{\"enabled\":true}");
}

bool Window::navigateTo(const char* szURL, size_t iLength)
{
    // A null URL becomes an empty string whatever the length says, and then fails the scheme test.
    const std::string sURL(szURL ? szURL : "", szURL ? iLength : 0);
    if (sURL.rfind("http://", 0) != 0 && sURL.rfind("https://", 0) != 0)
        return false;
    std::string sQuoted;
    // Quote() serves as a test here: a URL it cannot quote is turned down before a browser is
    // started for it.
    if (!Kit().m_bInitialized || !ChromiumSession::Quote(sURL, sQuoted))
        return false;
    if (!m_pSession)
    {
        m_pSession = std::make_unique<ChromiumSession>();
        if (!m_pSession->Start(Kit().m_sBrowser, Kit().m_sHome, m_iWidth, m_iHeight, m_ReachableOrigin))
        {
            // Dropping the failed session lets the next navigateTo() try a fresh start. The
            // window's URL is left as it was.
            m_pSession.reset();
            if (m_pDelegate)
                m_pDelegate->onProvisionalLoadError(this, sURL, -1);
            return false;
        }
        // The new browser shares nothing with an earlier one, so there is no frame to compare
        // with, no mouse position sent and no button held. Size, background and focus go out
        // before the navigation, so that the page loads with them in force.
        m_bHasFrame = false;
        m_bMouseSent = false;
        m_iButtons = 0;
        sendMetrics();
        sendBackground();
        if (m_bFocused)
            focus();
    }
    m_sURL = sURL;
    m_pSession->SendNavigation(sURL);
    // Announcing the load here sets the flag that keeps the NAVIGATION_REQUEST event of the same
    // load from reporting its start a second time.
    if (!m_bLoadAnnounced)
    {
        m_bLoadAnnounced = true;
        if (m_pDelegate)
            m_pDelegate->onStartLoading(this, sURL);
    }
    return true;
}

void Window::log(std::string sEntry)
{
    // The oldest entry goes before the new one is added, so the log never holds more than
    // MAX_INPUT_LOG entries.
    if (m_InputLog.size() == MAX_INPUT_LOG)
        m_InputLog.pop_front();
    m_InputLog.push_back(std::move(sEntry));
}

// sMore is pasted into the JSON object as it is, so it must be empty or start with a comma and
// hold complete members. Position and buttons come from the window's state, which callers update
// first.
void Window::sendMouse(const char* szType, const std::string& sMore)
{
    m_pSession->Send("Input.dispatchMouseEvent",
                     std::string("{\"type\":\"") + szType + "\",\"x\":" + std::to_string(m_iMouseX) +
                         ",\"y\":" + std::to_string(m_iMouseY) +
                         ",\"buttons\":" + std::to_string(m_iButtons) + sMore + "}");
}

void Window::mouseMoved(int x, int y)
{
    log("move " + std::to_string(x) + "," + std::to_string(y));
    // The web view reports the mouse every frame: only a move is worth the browser's time.
    if (m_bMouseSent && x == m_iMouseX && y == m_iMouseY)
        return;
    // The position is stored without a session too, while m_bMouseSent stays false. The first move
    // after a browser starts is therefore sent even if the mouse has not moved since.
    m_iMouseX = x;
    m_iMouseY = y;
    if (!m_pSession)
        return;
    m_bMouseSent = true;
    sendMouse("mouseMoved", "");
}

void Window::mouseButton(unsigned int iButton, bool bDown)
{
    log("button " + std::to_string(iButton) + (bDown ? " down" : " up"));
    if (!m_pSession || ButtonBit(iButton) == 0)
        return;
    // The mask is changed before sending, so the message carries the buttons held after the event.
    // With left held (1), pressing right gives 3, and releasing left then leaves 2.
    if (bDown)
        m_iButtons |= ButtonBit(iButton);
    else
        m_iButtons &= ~ButtonBit(iButton);
    sendMouse(bDown ? "mousePressed" : "mouseReleased",
              std::string(",\"button\":\"") + ButtonName(iButton) + "\",\"clickCount\":1");
}

void Window::mouseWheel(int dx, int dy)
{
    log("wheel " + std::to_string(dx) + "," + std::to_string(dy));
    if (!m_pSession)
        return;
    // The protocol's positive deltas scroll towards the page's end, the wheel's towards its top.
    sendMouse("mouseWheel", ",\"deltaX\":" + std::to_string(-dx) + ",\"deltaY\":" + std::to_string(-dy));
}

void Window::textEvent(const wchar_t* szText, size_t iLength)
{
    const std::wstring sText(szText ? szText : L"", szText ? iLength : 0);
    log("text " + Narrow(sText));
    // Empty text and text that cannot be quoted are logged but not sent. The quoted form brings
    // its own quotation marks, so none are added around it below.
    std::string sQuoted;
    if (!m_pSession || sText.empty() || !ChromiumSession::Quote(EncodeUTF8(sText), sQuoted))
        return;
    m_pSession->Send("Input.dispatchKeyEvent",
                     "{\"type\":\"char\",\"text\":" + sQuoted + ",\"unmodifiedText\":" + sQuoted + "}");
}

void Window::keyEvent(bool bPressed, int iModifiers, int iVirtualKey, int)
{
    // The modifiers sent below are masked to the protocol's four bits: 18 (16 + 2) goes out as 2,
    // Control alone. The scan code is not used.
    log("key " + std::to_string(iVirtualKey) + (bPressed ? " down" : " up"));
    if (!m_pSession)
        return;
    // As the window system reports keys: the key itself, and the character it types as a text
    // event of its own.
    m_pSession->Send("Input.dispatchKeyEvent",
                     std::string("{\"type\":\"") + (bPressed ? "rawKeyDown" : "keyUp") +
                         "\",\"modifiers\":" + std::to_string(iModifiers & 15) +
                         ",\"windowsVirtualKeyCode\":" + std::to_string(iVirtualKey) + "}");
}

void Window::poll()
{
    if (!m_pSession)
        return;
    // The events are moved to a local queue, which stays intact while delegates call back into the
    // window. Once dispatch() returns false, the rest of them are dropped with the queue.
    std::deque<BrowserEvent_s> events;
    m_pSession->TakeEvents(events);
    for (BrowserEvent_s& event : events)
        if (!dispatch(event))
            return;
}

bool Window::dispatch(BrowserEvent_s& event)
{
    // Read once for each event, so a delegate exchanged during a notification takes over from the
    // next event.
    WindowDelegate* pDelegate = m_pDelegate;
    switch (event.m_eKind)
    {
    case BrowserEvent_s::RESOURCE_REQUEST:
    {
        // With no delegate this stays false and the request proceeds. The browser holds the
        // request until one of the two answers below is sent.
        bool bCancel = false;
        if (pDelegate)
            pDelegate->onResourceRequested(this, event.m_sText, bCancel);
        // The delegate may have deleted a window or called destroy(), which drops the session. The
        // live set is asked first, because m_pSession may be read only while the window exists.
        if (!Kit().m_Windows.count(this) || !m_pSession)
            return false;
        std::string sRequest;
        ChromiumSession::Quote(event.m_sRequestId, sRequest);
        m_pSession->Send(bCancel ? "Fetch.failRequest" : "Fetch.continueRequest",
                         "{\"requestId\":" + sRequest +
                             (bCancel ? ",\"errorReason\":\"BlockedByClient\"}" : "}"));
        break;
    }
    case BrowserEvent_s::UNRESPONSIVE:
        if (pDelegate)
            pDelegate->onUnresponsive(this);
        break;
    case BrowserEvent_s::RESPONSIVE:
        if (pDelegate)
            pDelegate->onResponsive(this);
        break;
    case BrowserEvent_s::EXTERNAL_HOST:
        if (pDelegate)
            pDelegate->onExternalHost(this, Widen(event.m_sWide));
        break;
    case BrowserEvent_s::NAVIGATION_REQUEST:
    {
        bool bCancel = false;
        if (pDelegate)
            pDelegate->onNavigationRequested(this, event.m_sText, bCancel);
        if (!Kit().m_Windows.count(this) || !m_pSession)
            return false;
        std::string sRequest;
        ChromiumSession::Quote(event.m_sRequestId, sRequest);
        // Aborted, as a click that leads nowhere: the page stays, with no error page over it.
        m_pSession->Send(bCancel ? "Fetch.failRequest" : "Fetch.continueRequest",
                         "{\"requestId\":" + sRequest + (bCancel ? ",\"errorReason\":\"Aborted\"}" : "}"));
        if (!event.m_bFlag || !pDelegate)
            break;
        // A load begun by navigateTo() is already announced, so only a navigation that started
        // some other way is reported here.
        if (!bCancel && !m_bLoadAnnounced)
        {
            m_bLoadAnnounced = true;
            pDelegate->onStartLoading(this, event.m_sText);
        }
        else if (bCancel && m_bLoadAnnounced)
        {
            // A navigation already shown as loading (a redirect's next address) ends here.
            m_bLoadAnnounced = false;
            pDelegate->onProvisionalLoadError(this, event.m_sText, ChromiumSession::ERROR_ABORTED);
        }
        break;
    }
    case BrowserEvent_s::LOADING:
        // Only changes are passed on: reports of true, true, false reach the delegate as one true
        // and one false.
        if (event.m_bFlag != m_bLoading)
        {
            m_bLoading = event.m_bFlag;
            if (pDelegate)
                pDelegate->onLoadingStateChanged(this, m_bLoading);
        }
        break;
    case BrowserEvent_s::ADDRESS:
        m_sURL = event.m_sText;
        if (pDelegate)
            pDelegate->onAddressBarChanged(this, m_sURL);
        break;
    case BrowserEvent_s::LOAD:
        // Cleared before the delegate is called, so that a navigateTo() made from inside onLoad()
        // is announced as a new load.
        m_bLoadAnnounced = false;
        if (pDelegate)
            pDelegate->onLoad(this);
        break;
    case BrowserEvent_s::TITLE:
        if (pDelegate)
            pDelegate->onTitleChanged(this, Widen(event.m_sWide));
        break;
    case BrowserEvent_s::FRAME:
        paint(event);
        break;
    case BrowserEvent_s::CONSOLE:
        if (pDelegate)
            pDelegate->onConsoleMessage(this, Widen(event.m_sWide));
        break;
    case BrowserEvent_s::DIALOG:
        if (pDelegate)
            pDelegate->onScriptAlert(this, Widen(event.m_sWide));
        break;
    case BrowserEvent_s::LOAD_ERROR:
        m_bLoadAnnounced = false;
        if (pDelegate)
            pDelegate->onProvisionalLoadError(this, event.m_sText, event.m_iCode);
        break;
    case BrowserEvent_s::CREATED_WINDOW:
        if (pDelegate)
            pDelegate->onCreatedWindow(this);
        break;
    case BrowserEvent_s::CRASHED:
        m_bLoadAnnounced = false;
        if (pDelegate)
            pDelegate->onCrashed(this);
        break;
    }
    // Tells poll() whether it may go on with this window, using the same order of tests as above.
    return Kit().m_Windows.count(this) != 0 && m_pSession;
}

void Window::paint(BrowserEvent_s& frame)
{
    // The frame at the window's size exactly: cut where larger, transparent where smaller.
    const size_t iRowBytes = static_cast<size_t>(m_iWidth) * 4;
    std::vector<uint8_t> pixels;
    if (frame.m_iWidth == m_iWidth && frame.m_iHeight == m_iHeight)
        pixels.swap(frame.m_Pixels);
    else
    {
        // Rows are copied one by one because the two strides differ. For an 800-wide frame in a
        // 640-wide window, 2560 bytes are taken from rows that lie 3200 bytes apart.
        pixels.assign(iRowBytes * m_iHeight, 0);
        const int iRows = std::min(m_iHeight, frame.m_iHeight), iColumns = std::min(m_iWidth, frame.m_iWidth);
        for (int y = 0; y < iRows; ++y)
            std::memcpy(pixels.data() + y * iRowBytes,
                        frame.m_Pixels.data() + static_cast<size_t>(y) * frame.m_iWidth * 4,
                        static_cast<size_t>(iColumns) * 4);
    }
    const Rect whole{0, 0, m_iWidth, m_iHeight};
    int dx = 0, dy = 0;
    if (!m_bHasFrame)
        m_Rects.assign(1, whole);
    else
    {
        // The page scrolled: its content moves the other way.
        dx = m_iScrollX - frame.m_iScrollX;
        // Scrolling down from 0 to 100 gives dy = -100, which moves the content up.
        dy = m_iScrollY - frame.m_iScrollY;
        // A jump of a whole window or more leaves none of the old content in view, so the frames
        // are compared in place with no scroll reported.
        if (std::abs(dx) >= m_iWidth || std::abs(dy) >= m_iHeight)
            dx = dy = 0;
        FindChangedRects(reinterpret_cast<const uint32_t*>(m_Frame.data()),
                         reinterpret_cast<const uint32_t*>(pixels.data()), m_iWidth, m_iHeight, dx, dy,
                         m_Rects);
    }
    m_bHasFrame = true;
    m_iScrollX = frame.m_iScrollX;
    m_iScrollY = frame.m_iScrollY;
    // The swap comes after the comparison, which needs the old frame, and before onPaint(), which
    // is given the new one.
    m_Frame.swap(pixels);
    // A scroll is reported even when no rectangle changed, since the delegate still has to move
    // its copy. A frame equal to the last one causes no call.
    if ((dx != 0 || dy != 0 || !m_Rects.empty()) && m_pDelegate)
        m_pDelegate->onPaint(this, m_Frame.data(), whole, m_Rects.size(), m_Rects.data(), dx, dy, whole);
}

void FindChangedRects(const uint32_t* pOld, const uint32_t* pNew, int iWidth, int iHeight, int dx, int dy,
                      std::vector<Rect>& rects)
{
    rects.clear();
    // Columns whose previous pixel moved in from (x - dx) on a row that moved in.
    const int iMovedLeft = std::max(0, dx), iMovedRight = std::min(iWidth, iWidth + dx);
    // Holds one row as it looks after the scroll and before painting. In a window 10 wide, dx = 3
    // fills columns 3 to 9 from old columns 0 to 6, and dx = -3 fills 0 to 6 from 3 to 9.
    std::vector<uint32_t> expected(static_cast<size_t>(iWidth));
    Rect band;
    bool bInBand = false;
    // The loop runs one row past the end; that extra row counts as unchanged and so closes a band
    // that reaches the bottom.
    for (int y = 0; y <= iHeight; ++y)
    {
        // These values mark an unchanged row. They match no band, because a band is at least one
        // column wide and its right edge is never 0.
        int iLeft = iWidth, iRight = -1;
        if (y < iHeight)
        {
            const uint32_t* pRow = pNew + static_cast<size_t>(y) * iWidth;
            const uint32_t* pStill = pOld + static_cast<size_t>(y) * iWidth;
            std::memcpy(expected.data(), pStill, static_cast<size_t>(iWidth) * 4);
            // With dy = -100 and a height of 480, row 0 comes from old row 100. Rows 380 to 479
            // would come from below the old frame, so they keep the pixels they had.
            const int iFrom = y - dy;
            if (iFrom >= 0 && iFrom < iHeight && iMovedLeft < iMovedRight)
                std::memcpy(expected.data() + iMovedLeft,
                            pOld + static_cast<size_t>(iFrom) * iWidth + (iMovedLeft - dx),
                            static_cast<size_t>(iMovedRight - iMovedLeft) * 4);
            if (std::memcmp(expected.data(), pRow, static_cast<size_t>(iWidth) * 4) != 0)
            {
                // The rows are known to differ, so both scans stop at a differing pixel and need
                // no bounds test.
                iLeft = 0;
                while (expected[iLeft] == pRow[iLeft])
                    ++iLeft;
                iRight = iWidth - 1;
                while (expected[iRight] == pRow[iRight])
                    --iRight;
            }
        }
        // A row joins the band above it only when it changed across the same columns, so that a
        // narrow change is not widened by a wide one next to it (a scroll's uncovered strip
        // under a fixed header stays a strip).
        const bool bSameColumns = bInBand && band.x == iLeft && band.right() == iRight + 1;
        // If rows 5 to 7 changed in columns 2 to 4 and row 8 in columns 2 to 9, row 8 closes the
        // band {2, 5, 3, 3} and opens {2, 8, 8, 1}.
        if (bInBand && !bSameColumns)
        {
            rects.push_back(band);
            bInBand = false;
        }
        // An unchanged row has already closed any open band above, so there is nothing left to
        // extend or start.
        if (iRight < 0)
            continue;
        if (bInBand)
            ++band.height;
        else
            band = Rect{iLeft, y, iRight + 1 - iLeft, 1};
        bInBand = true;
    }
}
} // namespace Berkelium
