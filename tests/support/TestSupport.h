#pragma once
// Helpers shared by the test executables.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
// A fresh folder under the test's temporary folder, removed when the object dies.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // Writes a file (creating its folders) and returns its full path.
    std::filesystem::path Write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path m_Path;
};

struct ProcessResult
{
    int m_iExitCode = -1;
    std::string m_sOutput; // stdout and stderr together
};

// Runs a command line through the shell and collects its output.
ProcessResult RunProcess(const std::string& commandLine);

// Runs the torvane runner with the arguments, in a runtime folder of its own unless one is
// given (runners sharing a runtime folder see each other's single-instance guard).
ProcessResult RunRunner(const std::string& arguments, const std::string& runtimeDir = "");

// Waiting in tests. A test waits for a sign that something is ready (a line, a port, a file),
// never for a fixed time; the limits given here are bounds against hangs only, chosen so that
// an unloaded machine never comes near them. One setting stretches every bound for a slow or
// heavily loaded machine: the environment variable TORVANE_TEST_TIME_SCALE, a number from 1 to
// 100 (1 when unset; anything else is refused with a line on stderr and taken as 1).
// scripts/test.sh scales ctest's own time limit by it too.
constexpr const char* TIME_SCALE_VARIABLE = "TORVANE_TEST_TIME_SCALE";
constexpr double MAX_TIME_SCALE = 100.0;
// The scale a text gives, or 0 when it is not a number from 1 to MAX_TIME_SCALE.
double ParseTimeScale(const char* szText);
// The scale of this process (read once).
double TimeScale();
// A bound scaled by the setting.
std::chrono::milliseconds Scaled(std::chrono::milliseconds bound);
// Whole seconds of a scaled bound, for a process's own time-out option.
std::string ScaledSeconds(std::chrono::seconds bound);
// Looks at the condition every poll until it holds or the scaled bound has passed (then once
// more); returns whether it held.
bool WaitUntil(const std::function<bool()>& fnCondition, std::chrono::milliseconds bound,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20));

std::string SourceDir();
std::string RunnerPath();
std::string GuardProbePath();
std::string HugePageProbePath();
std::string MapGeneratorPath();
} // namespace TestSupport
