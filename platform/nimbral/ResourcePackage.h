#pragma once
// A list of resource files to ship or preload together, each filed under the engine resource
// manager that loads it ("Static/Dynamic Meshes", "Animations", "Textures", "Physics").
// A file is listed once per manager, in the order it was first added.

#include <string>
#include <utility>
#include <vector>

namespace Nimbral
{
class ResourcePackage
{
public:
    using Entry_t = std::pair<std::string, std::string>; // manager name, file

    // Adds a file; false when it is already listed under that manager or either name is empty.
    bool AddResource(const char* szManager, const char* szFile)
    {
        if (!szManager || !*szManager || !szFile || !*szFile)
            return false;
        Entry_t entry(szManager, szFile);
        for (const Entry_t& e : m_Entries)
            if (e == entry)
                return false;
        m_Entries.push_back(std::move(entry));
        return true;
    }
    const std::vector<Entry_t>& GetEntries() const { return m_Entries; }

private:
    std::vector<Entry_t> m_Entries;
};
} // namespace Nimbral
