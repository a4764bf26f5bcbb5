#pragma once
// A list of resource files to ship or preload together, each filed under the engine resource
// manager that loads it ("Static/Dynamic Meshes", "Animations", "Textures", "Physics"; none for
// a file only known to be missing). A file is listed once per manager, in the order it was
// first added.
//
// Two index forms hold the list, both versioned:
// - binary: "TRDX", u32 version (1), u32 name length + bytes, u32 count, then per entry the
//   manager and the file, each a u32 length + bytes; all integers little-endian. Every count
//   and length is checked against the bytes that remain before anything is taken.
// - XML: <resourcepackage version="1" name="..."><resource manager="..." file="..."/>...
// A pack (WritePack) holds the files themselves: "TRPK", u32 version (1), i32 compression
// level, u32 count, then per file a u32 name length + name and a u32 size + bytes. The level is
// kept for the loader; this build stores the bytes as they are.
// A read that fails leaves the package as it was.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Nimbral
{
class ResourcePackage
{
public:
    using Entry_t = std::pair<std::string, std::string>; // manager name, file

    static constexpr uint32_t FORMAT_VERSION = 1;
    static constexpr uint32_t PACK_VERSION = 1;

    const std::string& GetName() const { return m_sName; }
    void SetName(const char* szName) { m_sName = szName ? szName : ""; }

    // Adds a file; false when it is already listed under that manager or the file name is
    // empty. The manager may be empty: a missing file has none.
    bool AddResource(const char* szManager, const char* szFile);
    // Adds every entry of another package, in its order.
    void AddResources(const ResourcePackage& other);
    const std::vector<Entry_t>& GetEntries() const { return m_Entries; }
    int GetResourceCount() const { return static_cast<int>(m_Entries.size()); }
    void RemoveAllResources();
    // One entry per file: "\" becomes "/", and a file listed again (in any case, under any
    // manager) keeps only its first listing. Packs store each file once.
    void Flatten();

    // The index forms in memory; a false read leaves the package unchanged.
    std::string ToBinary() const;
    bool FromBinary(const std::string& sBytes);
    std::string ToXML() const;
    bool FromXML(const std::string& sText);
    // The same through the file manager (reads take data or user names, writes user names).
    bool ReadBinary(const char* szName);
    bool WriteBinary(const char* szName) const;
    bool ReadXML(const char* szName);
    bool WriteXML(const char* szName) const;

    // Writes the listed files into a pack through the file manager. Files whose extension is
    // in the ignored list (with or without the dot, without regard to case) are left out, and
    // so are files that cannot be read (each with a warning). False when the pack cannot be
    // written.
    bool WritePack(const char* szName, int iCompressionLevel,
                   const std::vector<std::string>& ignoredExtensions) const;
    // The files of a pack's bytes, in order; false (and nothing) for a damaged pack.
    static bool ReadPack(const std::string& sBytes, std::vector<std::pair<std::string, std::string>>& files,
                         int32_t* pCompressionLevel = nullptr);

    // Preloads the listed files: how many of them the file manager finds. Headless, nothing is
    // kept in memory; the package only remembers that it was loaded and how much.
    int Load(bool bBlocking);
    bool IsLoaded() const { return m_bLoaded; }
    int GetLoadedCount() const { return m_iLoadedCount; }

private:
    std::string m_sName;
    std::vector<Entry_t> m_Entries;
    bool m_bLoaded = false;
    int m_iLoadedCount = 0;
};
} // namespace Nimbral
