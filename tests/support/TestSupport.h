#pragma once
// Helpers shared by the test executables.

#include <filesystem>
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

std::string SourceDir();
std::string RunnerPath();
std::string GuardProbePath();
std::string MapGeneratorPath();
} // namespace TestSupport
