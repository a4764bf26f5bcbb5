#pragma once
// Renders one page with headless Chromium into 32-bit pixels (red first): a process of its own
// writes a screenshot of the page at the window's size, which is read once the process has
// ended. Bounded: a render not finished within RENDER_TIMEOUT_SECONDS is ended (that process
// only) and reported as failed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Berkelium
{
class ChromiumRenderer
{
public:
    // A page on loopback renders in well under a second; a cold start of the browser on a busy
    // machine takes several.
    static constexpr int RENDER_TIMEOUT_SECONDS = 60;

    enum State_e
    {
        IDLE,
        RUNNING,
        DONE,
        FAILED,
    };

    ChromiumRenderer(std::string sBrowser, std::string sWorkDirectory);
    ~ChromiumRenderer();
    ChromiumRenderer(const ChromiumRenderer&) = delete;
    ChromiumRenderer& operator=(const ChromiumRenderer&) = delete;

    bool Start(const std::string& sURL, int iWidth, int iHeight);
    // Advances a running render; returns the state.
    State_e Poll();
    const std::vector<uint8_t>& GetPixels() const { return m_Pixels; }
    const std::string& GetError() const { return m_sError; }

    // The browser to run: TORVANE_CHROMIUM, else "chromium" or "chromium-browser" on the PATH;
    // empty when none is found.
    static std::string FindBrowser();

private:
    void Kill();
    bool ReadPicture();

    std::string m_sBrowser;
    std::string m_sWorkDirectory;
    std::string m_sPicture;
    int m_iWidth = 0;
    int m_iHeight = 0;
    pid_t m_Pid = -1;
    State_e m_eState = IDLE;
    std::chrono::steady_clock::time_point m_Started;
    std::vector<uint8_t> m_Pixels;
    std::string m_sError;
};
} // namespace Berkelium
