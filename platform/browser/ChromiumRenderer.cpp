/*
 * Takes a screenshot of a page by running a browser as a child process and turns the picture into
 * raw pixels. Start launches the child and returns at once; the caller then repeats Poll, which
 * reaps the child without blocking and has ReadPicture decode the file it left. The steps share
 * m_Pid, which is above zero only while a child is still to be reaped, and m_eState, which Poll
 * moves out of RUNNING once. A new Start, the time limit and the destructor all end a running
 * child through Kill.
 */
#include "browser/ChromiumRenderer.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace Berkelium
{
namespace
{
bool IsExecutable(const std::string& sPath)
{
    return !sPath.empty() && access(sPath.c_str(), X_OK) == 0;
}
} // namespace

ChromiumRenderer::ChromiumRenderer(std::string sBrowser, std::string sWorkDirectory)
    : m_sBrowser(std::move(sBrowser)), m_sWorkDirectory(std::move(sWorkDirectory))
{
}

ChromiumRenderer::~ChromiumRenderer()
{
    // Comes before the folder is removed, as a browser still running could write into it.
    Kill();
    // The render's profile and picture are of no use afterwards.
    std::error_code error;
    // With an error code the removal reports failure instead of throwing out of the destructor.
    std::filesystem::remove_all(m_sWorkDirectory, error);
}

std::string ChromiumRenderer::FindBrowser()
{
    if (const char* szBrowser = std::getenv("TORVANE_CHROMIUM"); szBrowser && IsExecutable(szBrowser))
        return szBrowser;
    const char* szPath = std::getenv("PATH");
    std::string sPath = szPath ? szPath : "/usr/bin:/bin";
    // The name is the outer loop: every PATH folder is tried for "chromium" before any is tried
    // for "chromium-browser".
    for (const char* szName : {"chromium", "chromium-browser"})
    {
        size_t iStart = 0;
        // For "/usr/bin:/bin" the first colon is at 8, giving "/usr/bin/chromium"; iStart becomes
        // 9, the second entry ends at 13, and iStart 14 ends the loop. Empty entries are skipped.
        while (iStart <= sPath.size())
        {
            size_t iEnd = sPath.find(':', iStart);
            if (iEnd == std::string::npos)
                iEnd = sPath.size();
            const std::string sCandidate = sPath.substr(iStart, iEnd - iStart) + "/" + szName;
            if (iEnd > iStart && IsExecutable(sCandidate))
                return sCandidate;
            iStart = iEnd + 1;
        }
    }
    return std::string();
}

void ChromiumRenderer::Kill()
{
    // The guard matters: kill() with -1 would signal every process this user may signal.
    if (m_Pid > 0)
    {
        kill(m_Pid, SIGKILL);
        int iStatus = 0;
        // Blocks until the killed child is reaped, so that no zombie stays behind.
        waitpid(m_Pid, &iStatus, 0);
        m_Pid = -1;
    }
}

bool ChromiumRenderer::Start(const std::string& sURL, int iWidth, int iHeight)
{
    Kill();
    m_Pixels.clear();
    m_sError.clear();
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    std::error_code error;
    std::filesystem::create_directories(m_sWorkDirectory + "/profile", error);
    m_sPicture = m_sWorkDirectory + "/page.png";
    // ReadPicture goes by the file alone, so an earlier render's picture must not be there to be
    // taken for this one's.
    std::filesystem::remove(m_sPicture, error);

    std::vector<std::string> args = {m_sBrowser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--hide-scrollbars",
                                     "--disable-dev-shm-usage",
                                     "--run-all-compositor-stages-before-draw",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--user-data-dir=" + m_sWorkDirectory + "/profile",
                                     "--window-size=" + std::to_string(iWidth) + "," +
                                         std::to_string(iHeight),
                                     "--screenshot=" + m_sPicture};
    // The browser refuses to start its sandbox as root (containers and CI run as root).
    if (geteuid() == 0)
        args.push_back("--no-sandbox");
    args.push_back(sURL);
    // These pointers lead into the strings of args, which must not change or grow until the spawn
    // is done.
    std::vector<char*> argv;
    for (std::string& sArg : args)
        argv.push_back(sArg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's chatter stays out of the game's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int iResult = posix_spawn(&m_Pid, m_sBrowser.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (iResult != 0)
    {
        // After a failed spawn the value of m_Pid is unspecified, and Kill must not act on it.
        m_Pid = -1;
        m_eState = FAILED;
        m_sError = "the browser could not be started";
        return false;
    }
    m_Started = std::chrono::steady_clock::now();
    m_eState = RUNNING;
    return true;
}

ChromiumRenderer::State_e ChromiumRenderer::Poll()
{
    if (m_eState != RUNNING)
        return m_eState;
    int iStatus = 0;
    // WNOHANG makes this return 0 while the browser is still running.
    const pid_t iDone = waitpid(m_Pid, &iStatus, WNOHANG);
    if (iDone == 0)
    {
        if (std::chrono::steady_clock::now() - m_Started > std::chrono::seconds(RENDER_TIMEOUT_SECONDS))
        {
            Kill();
            m_eState = FAILED;
            m_sError = "the render did not finish in time";
        }
        return m_eState;
    }
    // The reaped child's number can be given to another process, which a later Kill would hit. The
    // exit status is not consulted: a readable picture alone decides between DONE and FAILED.
    m_Pid = -1;
    if (ReadPicture())
        m_eState = DONE;
    else
        m_eState = FAILED;
    return m_eState;
}

// On failure m_sError says why and m_Pixels stays empty, as Start left it.
bool ChromiumRenderer::ReadPicture()
{
    FILE* pFile = std::fopen(m_sPicture.c_str(), "rb");
    if (!pFile)
    {
        m_sError = "the browser wrote no picture";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool bRead = false;
    if (png_image_begin_read_from_stdio(&image, pFile))
    {
        // Set between the two libpng calls: it makes the second convert any PNG to four bytes a
        // pixel, and PNG_IMAGE_SIZE depends on it.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> picture(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, picture.data(), 0, nullptr))
        {
            // The window's size exactly: a larger picture is cut, a smaller one padded with zero.
            m_Pixels.assign(static_cast<size_t>(m_iWidth) * m_iHeight * 4, 0);
            const int iRows = std::min<int>(m_iHeight, static_cast<int>(image.height));
            const int iColumns = std::min<int>(m_iWidth, static_cast<int>(image.width));
            // Copied row by row because the widths may differ. With an 800x600 window and a
            // 1000x500 picture, 500 rows of 3200 bytes are copied, the source advancing 4000 bytes
            // a row; the last 100 rows stay zero.
            for (int y = 0; y < iRows; ++y)
                std::copy_n(picture.data() + static_cast<size_t>(y) * image.width * 4,
                            static_cast<size_t>(iColumns) * 4,
                            m_Pixels.data() + static_cast<size_t>(y) * m_iWidth * 4);
            bRead = true;
        }
    }
    if (!bRead)
        m_sError = std::string("the picture cannot be read: ") + image.message;
    // Releases what libpng still holds if reading stopped after the header; the file remains ours
    // to close.
    png_image_free(&image);
    std::fclose(pFile);
    return bRead;
}
} // namespace Berkelium
