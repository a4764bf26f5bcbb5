#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/wait.h>

namespace TestSupport
{
TempDir::TempDir()
{
    std::random_device device;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;)
    {
        m_Path = base / ("tvtest-" + std::to_string(device()));
        if (std::filesystem::create_directories(m_Path))
            break;
    }
}

TempDir::~TempDir()
{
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
    result.m_iExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ProcessResult RunRunner(const std::string& arguments, const std::string& runtimeDir)
{
    if (!runtimeDir.empty())
        return RunProcess("XDG_RUNTIME_DIR='" + runtimeDir + "' " + RunnerPath() + " " + arguments);
    TempDir own;
    return RunProcess("XDG_RUNTIME_DIR='" + own.Path().string() + "' " + RunnerPath() + " " + arguments);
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
} // namespace TestSupport

namespace TestSupport
{
std::string MapGeneratorPath()
{
    return TORVANE_MAPGEN;
}
} // namespace TestSupport
