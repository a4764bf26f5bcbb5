#pragma once
// A folder of the benchmark process's own under the temporary folder, removed when the process
// ends: benchmarks running side by side never share a file, a save or the game's
// single-instance lock.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace BenchFolder
{
inline const std::filesystem::path& Path()
{
    static const struct Folder_s
    {
        std::filesystem::path m_Path;
        Folder_s()
        {
            std::string sTemplate = (std::filesystem::temp_directory_path() / "torvane-bench-XXXXXX").string();
            m_Path = ::mkdtemp(sTemplate.data()) ? std::filesystem::path(sTemplate) : std::filesystem::temp_directory_path();
        }
        ~Folder_s()
        {
            std::error_code error;
            if (m_Path != std::filesystem::temp_directory_path())
                std::filesystem::remove_all(m_Path, error);
        }
    } s_folder;
    return s_folder.m_Path;
}
} // namespace BenchFolder
