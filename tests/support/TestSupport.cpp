/*
 * Starts programs through the shell, makes throwaway folders and waits on conditions for the
 * tests. RunRunner goes through RunProcess and, when no runtime folder is given, a TempDir of its
 * own. WaitUntil and ScaledSeconds take their bounds through Scaled, which multiplies by the
 * factor TimeScale reads from the environment and keeps.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace TestSupport
{
TempDir::TempDir()
{
    std::random_device device;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;)
    {
        m_Path = base / ("tvtest-" + std::to_string(device()));
        // False means the folder was already there, so another number is drawn; the destructor
        // thus deletes only a folder made here.
        if (std::filesystem::create_directories(m_Path))
            break;
    }
}

TempDir::~TempDir()
{
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& content) const
{
    const std::filesystem::path path = m_Path / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

ProcessResult RunProcess(const std::string& commandLine)
{
    ProcessResult result;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.m_sOutput.append(buffer, got);
    const int status = pclose(pipe);
    // A process ended by a signal gives -1, as does a pipe that could not be opened.
    result.m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult RunRunner(const std::string& arguments, const std::string& runtimeDir)
{
    if (!runtimeDir.empty())
        return RunProcess("XDG_RUNTIME_DIR='" + runtimeDir + "' " + RunnerPath() + " " + arguments);
    // Lives until the runner has ended, so the folder is not removed under it.
    TempDir own;
    return RunProcess("XDG_RUNTIME_DIR='" + own.Path().string() + "' " + RunnerPath() + " " + arguments);
}

double ParseTimeScale(const char* szText)
{
    // Digits with an optional fraction, as scripts/test.sh reads it for ctest's limit.
    if (!szText || !std::isdigit(static_cast<unsigned char>(*szText)))
        return 0.0;
    const char* p = szText;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    // A point counts only with a digit behind it: "2.5" is read to its end, "2." stops at the
    // point and is refused.
    if (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])))
        for (++p; std::isdigit(static_cast<unsigned char>(*p));)
            ++p;
    if (*p != '\0')
        return 0.0;
    const double value = std::strtod(szText, nullptr);
    return value >= 1.0 && value <= MAX_TIME_SCALE ? value : 0.0;
}

double TimeScale()
{
    // Set on the first call only: later changes to the variable have no effect and the warning is
    // printed at most once.
    static const double s_dScale = []
    {
        const char* text = std::getenv(TIME_SCALE_VARIABLE);
        if (!text)
            return 1.0;
        const double value = ParseTimeScale(text);
        if (value == 0.0)
        {
            std::fprintf(stderr, "%s='%s' is not a number from 1 to %g: the bounds are not stretched\n",
                         TIME_SCALE_VARIABLE, text, MAX_TIME_SCALE);
            return 1.0;
        }
        return value;
    }();
    return s_dScale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds bound)
{
    // Rounded up, so 15 ms at a scale of 1.5 gives 23 ms.
    return std::chrono::milliseconds(
        static_cast<long long>(std::ceil(static_cast<double>(bound.count()) * TimeScale())));
}

std::string ScaledSeconds(std::chrono::seconds bound)
{
    return std::to_string(std::chrono::ceil<std::chrono::seconds>(Scaled(bound)).count());
}

bool WaitUntil(const std::function<bool()>& fnCondition, std::chrono::milliseconds bound,
               std::chrono::milliseconds poll)
{
    const auto deadline = std::chrono::steady_clock::now() + Scaled(bound);
    while (!fnCondition())
    {
        // The condition may have come true between the check above and the clock reading, hence
        // one more look.
        if (std::chrono::steady_clock::now() >= deadline)
            return fnCondition();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

std::string SourceDir()
{
    return TORVANE_SOURCE_DIR;
}

std::string RunnerPath()
{
    return TORVANE_RUNNER;
}

std::string GuardProbePath()
{
    return TORVANE_GUARD_PROBE;
}

std::string HugePageProbePath()
{
    return TORVANE_HUGEPAGE_PROBE;
}
} // namespace TestSupport

namespace TestSupport
{
std::string MapGeneratorPath()
{
    return TORVANE_MAPGEN;
}
} // namespace TestSupport
